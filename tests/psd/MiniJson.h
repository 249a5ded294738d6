// A small JSON reader for what the PSD reader script prints (objects, arrays, strings without
// escapes beyond \" \\ \/ \uXXXX of ASCII, numbers, true, false, null).
#pragma once
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// One parsed value; kind says which member holds it: b for Bool, number for Number, text for
// String, items for Array, fields for Object, and none for Null.
struct JsonValue
{
    enum Kind
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    } kind = Null;
    bool b = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    // A std::map keeps keys sorted, not in their order in the text, and a repeated key keeps the
    // last value, since Value assigns into the map.
    std::map<std::string, JsonValue> fields;

    const JsonValue& operator[](const std::string& key) const
    {
        // A missing key returns this shared Null value instead of throwing, so lookups such as
        // v["a"]["b"] can be chained through absent keys.
        static const JsonValue none;
        const auto it = fields.find(key);
        return it == fields.end() ? none : it->second;
    }
    // Uses at, so an index past the end throws std::out_of_range.
    const JsonValue& operator[](size_t i) const { return items.at(i); }
    bool Has(const std::string& key) const { return fields.count(key) != 0; }
    // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    int Int() const { return static_cast<int>(number); }
};

class CJsonReader
{
public:
    // Parses exactly one value; anything but whitespace after it throws, so text such as [1] 2 is
    // refused.
    static JsonValue Parse(const std::string& text)
    {
        CJsonReader r(text);
        JsonValue v = r.Value();
        r.Space();
        if (r.m_pos != text.size())
            throw std::runtime_error("trailing text in JSON");
        return v;
    }

private:
    // Holds a reference to the text, so the string must outlive the reader; Parse keeps the reader
    // inside its own call.
    explicit CJsonReader(const std::string& t) : m_text(t) {}

    void Space()
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }
    // Skips whitespace first, so every token check ignores spaces, and throws at the end of the
    // text instead of returning a marker value.
    char Peek()
    {
        Space();
        if (m_pos >= m_text.size())
            throw std::runtime_error("unexpected end of JSON");
        return m_text[m_pos];
    }
    void Expect(char c)
    {
        if (Peek() != c)
            throw std::runtime_error(std::string("expected ") + c);
        ++m_pos;
    }
    // Does not skip whitespace itself; Value calls it only after Peek has already done so.
    bool Word(const char* w)
    {
        const size_t n = std::char_traits<char>::length(w);
        if (m_text.compare(m_pos, n, w) == 0) {
            m_pos += n;
            return true;
        }
        return false;
    }
    std::string Str()
    {
        Expect('"');
        std::string out;
        while (m_pos < m_text.size() && m_text[m_pos] != '"') {
            char c = m_text[m_pos++];
            if (c == '\\') {
                const char e = m_text.at(m_pos++);
                if (e == 'u') {
                    out += static_cast<char>(std::strtol(m_text.substr(m_pos, 4).c_str(), nullptr, 16));
                    m_pos += 4;
                    continue;
                }
                c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
            out += c;
        }
        // Steps past the closing quote; if the text ran out first, the position is now past the
        // end and the next Peek throws.
        ++m_pos;
        return out;
    }
    // Chooses by the first non-space character: braces and brackets read members until the closing
    // mark, a quote reads a string, then the three literal words, and anything else goes to
    // strtod, which must consume at least one character.
    JsonValue Value()
    {
        JsonValue v;
        const char c = Peek();
        if (c == '{') {
            v.kind = JsonValue::Object;
            ++m_pos;
            // The empty case is checked first so the loop can demand a key or value after every
            // comma, which also refuses a trailing comma.
            if (Peek() == '}') {
                ++m_pos;
                return v;
            }
            for (;;) {
                std::string key = Str();
                Expect(':');
                v.fields[key] = Value();
                if (Peek() == ',') {
                    ++m_pos;
                    continue;
                }
                Expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Array;
            ++m_pos;
            if (Peek() == ']') {
                ++m_pos;
                return v;
            }
            for (;;) {
                v.items.push_back(Value());
                if (Peek() == ',') {
                    ++m_pos;
                    continue;
                }
                Expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = JsonValue::String;
            v.text = Str();
            return v;
        }
        if (Word("true")) {
            v.kind = JsonValue::Bool;
            v.b = true;
            return v;
        }
        if (Word("false")) {
            v.kind = JsonValue::Bool;
            return v;
        }
        if (Word("null"))
            return v;
        char* end = nullptr;
        v.kind = JsonValue::Number;
        // strtod reads from the current position and sets end to the first character it did not
        // use; the position moves there.
        v.number = std::strtod(m_text.c_str() + m_pos, &end);
        if (end == m_text.c_str() + m_pos)
            throw std::runtime_error("bad JSON value");
        m_pos = static_cast<size_t>(end - m_text.c_str());
        return v;
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

// The resource scripts: tokens, the blocks of a script (string tables, single-file resources,
// BEGIN ... END blocks, whose dialogs DialogTemplates.cpp builds), the lookups by number and
// language, and the program's own embedded set.
#include "platform/Resources.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "platform/ResourceData.h"

namespace {

// Set by OverrideProgramResources and checked by ProgramResources on every call. It is not owned,
// so whatever it points to must outlive its use.
const CResourceSet* g_pOverride = nullptr;

// Splits a script into ResourceToken values one at a time and keeps the current line so each token
// records where it began. ParseScript drains it fully before interpreting anything.
class CTokenizer
{
public:
    explicit CTokenizer(const std::string& text) : m_text(text) {}

    // Next token; false at the end of the text. Throws on an unterminated string.
    bool Next(ResourceToken& tok)
    {
        // Skipping first makes tok.line the line where this token starts, not where the previous
        // one ended.
        SkipSpaceAndComments();
        if (m_pos >= m_text.size())
            return false;
        // Reset because string text is appended character by character, and the previous token's
        // text would otherwise carry over.
        tok = ResourceToken{};
        tok.line = m_line;
        const char c = m_text[m_pos];
        if (c == '"') {
            tok.kind = ResourceToken::String;
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size())
                    throw std::runtime_error("unterminated string at line " + std::to_string(tok.line));
                char ch = m_text[m_pos++];
                // A doubled quote is one literal quote, so "say ""hi""" yields say "hi". A single
                // quote ends the string.
                if (ch == '"') {
                    if (m_pos < m_text.size() && m_text[m_pos] == '"') { // "" is a quote
                        tok.text += '"';
                        ++m_pos;
                        continue;
                    }
                    break;
                }
                // A backslash escape. An unknown one keeps both characters, so \q stays as
                // backslash followed by q. A backslash that is the last character of the text
                // falls through, and the next pass throws as unterminated.
                if (ch == '\\' && m_pos < m_text.size()) {
                    char e = m_text[m_pos++];
                    switch (e) {
                    case 'n':
                        tok.text += '\n';
                        break;
                    case 't':
                        tok.text += '\t';
                        break;
                    case 'r':
                        tok.text += '\r';
                        break;
                    case '0':
                        tok.text += '\0';
                        break;
                    case '\\':
                        tok.text += '\\';
                        break;
                    case '"':
                        tok.text += '"';
                        break;
                    default:
                        tok.text += '\\';
                        tok.text += e;
                        break;
                    }
                    continue;
                }
                // A string may span lines. Counting them keeps the line numbers of later tokens
                // right.
                if (ch == '\n')
                    ++m_line;
                tok.text += ch;
            }
            return true;
        }
        // A number starts with a digit, or with '-' directly followed by a digit. A lone '-'
        // becomes punctuation.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '-' && m_pos + 1 < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos + 1])))) {
            tok.kind = ResourceToken::Number;
            size_t start = m_pos;
            ++m_pos;
            // Letters are taken too, so hex such as 0x1F stays one token.
            while (m_pos < m_text.size() && std::isalnum(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            tok.text = m_text.substr(start, m_pos - start);
            // Base 0 lets strtol read the prefix: 0x1F gives 31, a leading 0 reads as octal, and
            // trailing letters such as the L of 10L are ignored.
            tok.value = std::strtol(tok.text.c_str(), nullptr, 0);
            return true;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            tok.kind = ResourceToken::Identifier;
            size_t start = m_pos;
            while (m_pos < m_text.size() &&
                   (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
                ++m_pos;
            tok.text = m_text.substr(start, m_pos - start);
            return true;
        }
        // Anything else is a single character of punctuation, such as ',', '|' or '{'.
        tok.kind = ResourceToken::Punct;
        tok.text = std::string(1, c);
        ++m_pos;
        return true;
    }

    int Line() const { return m_line; }

private:
    // Skips whitespace, // comments and everything from a '#' to the end of its line, counting
    // each newline passed.
    void SkipSpaceAndComments()
    {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++m_pos;
            } else if ((c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/') || c == '#') {
                // A comment, or a preprocessor line (#include, #pragma): nothing we use.
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
            } else {
                break;
            }
        }
    }

    // Held by reference, so the text must outlive the tokenizer, which holds for the local
    // tokenizer in ParseScript.
    const std::string& m_text;
    size_t m_pos = 0;
    int m_line = 1;
};

// Only LANG_RUSSIAN is recognized; any other name maps to English.
int LanguageFromName(const std::string& name)
{
    if (name == "LANG_RUSSIAN")
        return LANGID_RUSSIAN;
    return LANGID_ENGLISH;
}

// These mark where a body opens and closes; ParseScript counts them to track nesting depth.
bool IsBegin(const ResourceToken& t)
{
    return t.kind == ResourceToken::Identifier && (t.text == "BEGIN" || t.text == "{");
}
bool IsEnd(const ResourceToken& t)
{
    return t.kind == ResourceToken::Identifier && t.text == "END";
}

} // namespace

// Tokenizes the whole text up front, then walks the tokens with index i, dispatching on LANGUAGE,
// STRINGTABLE, single-file resources and BEGIN ... END blocks; any other token is an error. Every
// failure, including one thrown by BuildDialog, lands in the catch with error set, and entries
// added before the failure stay in the set.
bool CResourceSet::ParseScript(const std::string& text, std::string& error)
{
    try {
        CTokenizer tz(text);
        std::vector<ResourceToken> toks;
        ResourceToken t;
        while (tz.Next(t))
            toks.push_back(t);

        // The current language: each following string table and block takes it until the next
        // LANGUAGE statement. It starts as English for each script.
        int lang = LANGID_ENGLISH;
        size_t i = 0;
        std::vector<ResourceBlock> dlgInits;
        // Throws when the script ends where a token is still required, so every toks[k] read after
        // need(k) is in range.
        auto need = [&](size_t k) {
            if (k >= toks.size())
                throw std::runtime_error("unexpected end of script");
        };
        while (i < toks.size()) {
            const ResourceToken& tok = toks[i];
            if (tok.kind == ResourceToken::Identifier && tok.text == "LANGUAGE") {
                need(i + 1);
                lang = LanguageFromName(toks[i + 1].text);
                // Skips LANGUAGE and its name. Each following comma is skipped together with the
                // sublanguage token after it.
                i += 2;
                while (i < toks.size() && toks[i].kind == ResourceToken::Punct && toks[i].text == ",")
                    i += 2; // ", SUBLANG_..."
                continue;
            }
            if (tok.kind == ResourceToken::Identifier && tok.text == "STRINGTABLE") {
                ++i;
                while (i < toks.size() && !IsBegin(toks[i]))
                    ++i; // optional attributes
                need(i);
                ++i;
                // Entries are "id [,] text" until END. A later entry with the same language and id
                // replaces an earlier one.
                while (true) {
                    need(i);
                    if (IsEnd(toks[i])) {
                        ++i;
                        break;
                    }
                    if (toks[i].kind != ResourceToken::Number)
                        throw std::runtime_error("string number expected at line " + std::to_string(toks[i].line));
                    int id = static_cast<int>(toks[i].value);
                    ++i;
                    if (i < toks.size() && toks[i].kind == ResourceToken::Punct && toks[i].text == ",")
                        ++i;
                    need(i);
                    if (toks[i].kind != ResourceToken::String)
                        throw std::runtime_error("string text expected at line " + std::to_string(toks[i].line));
                    m_strings[{lang, id}] = toks[i].text;
                    ++i;
                }
                continue;
            }
            // "<number> <TYPE> "file"": a resource held in a file of its own (an icon).
            if (tok.kind == ResourceToken::Number && i + 2 < toks.size() &&
                toks[i + 1].kind == ResourceToken::Identifier && toks[i + 2].kind == ResourceToken::String) {
                // This form is tested before the block form; the string as third token is what
                // tells the two apart. A later declaration of the same type and number replaces an
                // earlier one.
                m_files[{toks[i + 1].text, static_cast<int>(tok.value)}] = toks[i + 2].text;
                i += 3;
                continue;
            }
            // "<number> <TYPE> header... BEGIN body END", the body possibly nested.
            if (tok.kind == ResourceToken::Number && i + 1 < toks.size() &&
                toks[i + 1].kind == ResourceToken::Identifier) {
                ResourceBlock block;
                block.id = static_cast<int>(tok.value);
                block.type = toks[i + 1].text;
                block.langId = lang;
                i += 2;
                while (i < toks.size() && !IsBegin(toks[i])) {
                    // Header statements (CAPTION, STYLE, FONT...) are kept as one token list,
                    // with a line break marker between statements.
                    block.header.push_back(toks[i]);
                    ++i;
                }
                need(i);
                ++i;
                // Starts at 1 for the BEGIN just consumed. Nested BEGIN/END raise and lower it,
                // and the loop stops at the END that brings it back to 0. A block with no closing
                // END throws through need.
                int depth = 1;
                // Line of the last token added to the body. It starts at -1 so the first body
                // token always opens a statement.
                int line = -1;
                while (depth > 0) {
                    need(i);
                    const ResourceToken& b = toks[i];
                    if (IsBegin(b)) {
                        ++depth;
                    } else if (IsEnd(b)) {
                        --depth;
                    }
                    // The BEGIN and END tokens themselves are left out of the body.
                    if (depth > 0 && !IsBegin(b) && !IsEnd(b)) {
                        if (b.line != line) {
                            // A statement continues on the next line when this one ends with
                            // a comma or "|".
                            bool continues =
                                !block.body.empty() && !block.body.back().empty() &&
                                block.body.back().back().kind == ResourceToken::Punct &&
                                (block.body.back().back().text == "," || block.body.back().back().text == "|");
                            // A new line opens a new statement unless the previous one ended in
                            // ',' or '|'. For example, CONTROL "",1,"Button", followed on the next
                            // line by BS_CHECKBOX | WS_TABSTOP,7,7,50,10 stays one statement.
                            if (!continues)
                                block.body.emplace_back();
                            line = b.line;
                        }
                        block.body.back().push_back(b);
                    }
                    ++i;
                }
                // BuildDialog and the DLGINIT copy read block before it is moved into m_blocks
                // below, so this order matters.
                if (block.type == "DIALOGEX" || block.type == "DIALOG")
                    m_dialogs.push_back(BuildDialog(block));
                else if (block.type == "DLGINIT")
                    dlgInits.push_back(block);
                m_blocks.push_back(std::move(block));
                continue;
            }
            throw std::runtime_error("unexpected '" + tok.text + "' at line " + std::to_string(tok.line));
        }
        // DLGINIT blocks are applied only after the whole script is walked, so every dialog of
        // this script is already in m_dialogs, whatever order the blocks appear in.
        for (const ResourceBlock& init : dlgInits)
            ApplyDialogInit(init);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

std::optional<std::string> CResourceSet::FindString(int id, int langId) const
{
    // Key order is (language, id). There is no fallback to another language.
    auto it = m_strings.find({langId, id});
    if (it == m_strings.end())
        return std::nullopt;
    return it->second;
}

const DialogTemplate* CResourceSet::FindDialog(int id, int langId) const
{
    // Linear scan. With two templates of the same number and language, the first one parsed wins.
    for (const DialogTemplate& d : m_dialogs)
        if (d.id == id && d.langId == langId)
            return &d;
    return nullptr;
}

std::string CResourceSet::FindFileResource(const std::string& type, int id) const
{
    // Keyed by type and number only, so single-file resources do not depend on the LANGUAGE
    // statement.
    auto it = m_files.find({type, id});
    return it == m_files.end() ? std::string() : it->second;
}

const ResourceBlock* CResourceSet::FindBlock(const std::string& type, int id, int langId) const
{
    for (const ResourceBlock& b : m_blocks)
        if (b.id == id && b.langId == langId && b.type == type)
            return &b;
    return nullptr;
}

const unsigned char* FindEmbeddedFile(const std::string& name, std::size_t& size)
{
    std::size_t count = 0;
    const EmbeddedResource* res = EmbeddedResources(count);
    // Exact name match in build order. size is set to 0 on a miss.
    for (std::size_t k = 0; k < count; ++k)
        if (name == res[k].name) {
            size = res[k].size;
            return res[k].data;
        }
    size = 0;
    return nullptr;
}

const CResourceSet& ProgramResources()
{
    // Checked on every call, so an override set after the first call still takes effect.
    if (g_pOverride)
        return *g_pOverride;
    // Built once, on the first call made without an override. If a script fails, the exception
    // leaves the initializer, the static stays uninitialized, and the next call tries again.
    static const CResourceSet set = [] {
        CResourceSet s;
        std::size_t count = 0;
        const EmbeddedResource* res = EmbeddedResources(count);
        for (std::size_t k = 0; k < count; ++k) {
            std::string name = res[k].name;
            // Only files ending in .rc are parsed, in the order the build listed them. Each adds
            // to the same set, and a later script replaces strings with the same language and
            // number.
            if (name.size() < 3 || name.substr(name.size() - 3) != ".rc")
                continue;
            std::string error;
            if (!s.ParseScript(std::string(reinterpret_cast<const char*>(res[k].data), res[k].size), error))
                throw std::runtime_error(std::string("resources/").append(name).append(": ").append(error));
        }
        return s;
    }();
    return set;
}

void OverrideProgramResources(const CResourceSet* resources)
{
    // Stores the pointer without taking ownership. nullptr makes ProgramResources fall back to the
    // embedded set.
    g_pOverride = resources;
}

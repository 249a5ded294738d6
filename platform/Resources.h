// Program resources: string tables and dialog templates, one resource script per language,
// embedded at build time. Lookups are by number and language id (1033 English, 1049 Russian).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

constexpr int LANGID_ENGLISH = 1033;
constexpr int LANGID_RUSSIAN = 1049;

// One token of a resource script: a quoted string (unescaped), a number, an identifier or a
// punctuation character (",", "|", "(", ")").
struct ResourceToken
{
    enum Kind { String, Number, Identifier, Punct } kind;
    std::string text;
    long value = 0;  // for Number
    int line = 0;
};

// A parsed block of a resource script that is not a string table (DIALOGEX and the like):
// its header tokens (the part before BEGIN) and the tokens of its body, one vector per line.
struct ResourceBlock
{
    int id = 0;
    std::string type;                              // "DIALOGEX", "DIALOG", ...
    int langId = LANGID_ENGLISH;
    std::vector<ResourceToken> header;             // tokens after the type up to BEGIN
    std::vector<std::vector<ResourceToken>> body;  // statements inside BEGIN ... END
};

// Everything the scripts hold, by language.
class CResourceSet
{
public:
    // Parses one script text; returns false with a message when it is malformed.
    bool ParseScript(const std::string& text, std::string& error);

    // The string-table text; nullopt when the number has none in that language.
    std::optional<std::string> FindString(int id, int langId) const;
    const ResourceBlock* FindBlock(const std::string& type, int id, int langId) const;
    const std::vector<ResourceBlock>& Blocks() const { return m_blocks; }

private:
    std::map<std::pair<int, int>, std::string> m_strings;  // (langId, id) -> text
    std::vector<ResourceBlock> m_blocks;
};

// The program's own resources, parsed from the embedded scripts on first use.
const CResourceSet& ProgramResources();

// Replaces the program's resources, for tests that check behaviour with a missing template
// or text; nullptr restores the embedded set.
void OverrideProgramResources(const CResourceSet* resources);

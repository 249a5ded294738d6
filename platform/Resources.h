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
    enum Kind
    {
        String,
        Number,
        Identifier,
        Punct
    } kind;
    std::string text;
    long value = 0; // for Number
    int line = 0;
};

// A parsed block of a resource script that is not a string table (DIALOGEX and the like):
// its header tokens (the part before BEGIN) and the tokens of its body, one vector per line.
struct ResourceBlock
{
    int id = 0;
    std::string type; // "DIALOGEX", "DIALOG", ...
    int langId = LANGID_ENGLISH;
    std::vector<ResourceToken> header;            // tokens after the type up to BEGIN
    std::vector<std::vector<ResourceToken>> body; // statements inside BEGIN ... END
};

// One control of a dialog template. Positions and sizes are in dialog units.
struct DialogItemTemplate
{
    std::string className; // "Button", "Edit", "Static", "ComboBox", "msctls_trackbar32",
                           // "msctls_progress32", "SysLink" (or as the script names it)
    std::string text;      // text, or the resource number of an icon
    int id = -1;
    unsigned long style = 0;
    unsigned long exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

// A dialog template (DIALOGEX / DIALOG) with the initial items of its combo boxes (DLGINIT).
struct DialogTemplate
{
    int id = 0;
    int langId = LANGID_ENGLISH;
    int x = 0, y = 0, cx = 0, cy = 0;
    unsigned long style = 0;
    unsigned long exStyle = 0;
    std::string caption;
    int fontSize = 8;
    std::string fontName = "MS Shell Dlg";
    std::vector<DialogItemTemplate> items;                // in template order, which is the tab order
    std::map<int, std::vector<std::string>> initialItems; // control id -> combo items

    const DialogItemTemplate* FindItem(int controlId) const;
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
    // The dialog template; nullptr when the number has none in that language.
    const DialogTemplate* FindDialog(int id, int langId) const;
    // The file name of a single-file resource ("128 ICON \"Voxtrel.png\""); empty when none.
    std::string FindFileResource(const std::string& type, int id) const;

private:
    // Both in DialogTemplates.cpp. BuildDialog throws std::runtime_error with the script line
    // on a malformed header or control statement, or an unknown symbol.
    static DialogTemplate BuildDialog(const ResourceBlock& block);
    void ApplyDialogInit(const ResourceBlock& block);

    std::map<std::pair<int, int>, std::string> m_strings; // (langId, id) -> text
    std::vector<ResourceBlock> m_blocks;
    std::vector<DialogTemplate> m_dialogs;
    std::map<std::pair<std::string, int>, std::string> m_files; // (type, id) -> file name
};

// The bytes of a file that the build embedded from resources/; nullptr when there is none.
const unsigned char* FindEmbeddedFile(const std::string& name, std::size_t& size);

// The program's own resources, parsed from the embedded scripts on first use.
const CResourceSet& ProgramResources();

// Replaces the program's resources, for tests that check behaviour with a missing template
// or text; nullptr restores the embedded set.
void OverrideProgramResources(const CResourceSet* resources);

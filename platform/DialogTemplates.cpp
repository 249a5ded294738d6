// Dialog templates from the resource scripts: the DIALOGEX / DIALOG header (position, size,
// STYLE, EXSTYLE, CAPTION, FONT), one control per body statement (LTEXT, PUSHBUTTON, EDITTEXT,
// CONTROL...) with its style expression over the statement's default styles, and the combo-box
// items of DLGINIT blocks.
#include "platform/Resources.h"

#include <cctype>
#include <map>
#include <stdexcept>

#include "platform/WinDefs.h"

namespace {

// Maps the identifiers a script may use to their values, built once on first use. Lookup is by
// exact, case-sensitive name; any other identifier is an unknown value to SymbolValue.
const std::map<std::string, long>& Symbols()
{
    static const std::map<std::string, long> symbols = {
        {"IDOK", 1},
        {"IDCANCEL", 2},
        {"IDC_STATIC", -1},
        {"CB_ADDSTRING", 0x403},
#define VX_SYMBOL(name) {#name, static_cast<long>(name)}
        VX_SYMBOL(WS_OVERLAPPED),
        VX_SYMBOL(WS_POPUP),
        VX_SYMBOL(WS_CHILD),
        VX_SYMBOL(WS_MINIMIZE),
        VX_SYMBOL(WS_VISIBLE),
        VX_SYMBOL(WS_DISABLED),
        VX_SYMBOL(WS_CLIPSIBLINGS),
        VX_SYMBOL(WS_CLIPCHILDREN),
        VX_SYMBOL(WS_MAXIMIZE),
        VX_SYMBOL(WS_CAPTION),
        VX_SYMBOL(WS_BORDER),
        VX_SYMBOL(WS_DLGFRAME),
        VX_SYMBOL(WS_VSCROLL),
        VX_SYMBOL(WS_HSCROLL),
        VX_SYMBOL(WS_SYSMENU),
        VX_SYMBOL(WS_THICKFRAME),
        VX_SYMBOL(WS_GROUP),
        VX_SYMBOL(WS_TABSTOP),
        VX_SYMBOL(WS_MINIMIZEBOX),
        VX_SYMBOL(WS_MAXIMIZEBOX),
        VX_SYMBOL(WS_EX_DLGMODALFRAME),
        VX_SYMBOL(WS_EX_TRANSPARENT),
        VX_SYMBOL(WS_EX_CONTEXTHELP),
        VX_SYMBOL(WS_EX_CLIENTEDGE),
        VX_SYMBOL(WS_EX_STATICEDGE),
        VX_SYMBOL(WS_EX_APPWINDOW),
        VX_SYMBOL(DS_SETFONT),
        VX_SYMBOL(DS_MODALFRAME),
        VX_SYMBOL(DS_FIXEDSYS),
        VX_SYMBOL(DS_NOIDLEMSG),
        VX_SYMBOL(DS_CENTER),
        VX_SYMBOL(DS_CONTEXTHELP),
        VX_SYMBOL(DS_SHELLFONT),
        VX_SYMBOL(SS_LEFT),
        VX_SYMBOL(SS_CENTER),
        VX_SYMBOL(SS_RIGHT),
        VX_SYMBOL(SS_ICON),
        VX_SYMBOL(SS_BLACKRECT),
        VX_SYMBOL(SS_GRAYRECT),
        VX_SYMBOL(SS_WHITERECT),
        VX_SYMBOL(SS_BLACKFRAME),
        VX_SYMBOL(SS_GRAYFRAME),
        VX_SYMBOL(SS_WHITEFRAME),
        VX_SYMBOL(SS_SIMPLE),
        VX_SYMBOL(SS_LEFTNOWORDWRAP),
        VX_SYMBOL(SS_ETCHEDHORZ),
        VX_SYMBOL(SS_NOPREFIX),
        VX_SYMBOL(SS_NOTIFY),
        VX_SYMBOL(SS_CENTERIMAGE),
        VX_SYMBOL(SS_SUNKEN),
        VX_SYMBOL(BS_PUSHBUTTON),
        VX_SYMBOL(BS_DEFPUSHBUTTON),
        VX_SYMBOL(BS_CHECKBOX),
        VX_SYMBOL(BS_AUTOCHECKBOX),
        VX_SYMBOL(BS_RADIOBUTTON),
        VX_SYMBOL(BS_3STATE),
        VX_SYMBOL(BS_AUTO3STATE),
        VX_SYMBOL(BS_GROUPBOX),
        VX_SYMBOL(BS_AUTORADIOBUTTON),
        VX_SYMBOL(BS_LEFTTEXT),
        VX_SYMBOL(BS_MULTILINE),
        VX_SYMBOL(ES_LEFT),
        VX_SYMBOL(ES_CENTER),
        VX_SYMBOL(ES_RIGHT),
        VX_SYMBOL(ES_MULTILINE),
        VX_SYMBOL(ES_PASSWORD),
        VX_SYMBOL(ES_AUTOVSCROLL),
        VX_SYMBOL(ES_AUTOHSCROLL),
        VX_SYMBOL(ES_READONLY),
        VX_SYMBOL(ES_NUMBER),
        VX_SYMBOL(CBS_SIMPLE),
        VX_SYMBOL(CBS_DROPDOWN),
        VX_SYMBOL(CBS_DROPDOWNLIST),
        VX_SYMBOL(CBS_SORT),
        VX_SYMBOL(TBS_AUTOTICKS),
        VX_SYMBOL(TBS_VERT),
        VX_SYMBOL(TBS_HORZ),
        VX_SYMBOL(TBS_BOTH),
        VX_SYMBOL(TBS_NOTICKS),
        VX_SYMBOL(PBS_SMOOTH),
        VX_SYMBOL(PBS_VERTICAL),
#undef VX_SYMBOL
    };
    return symbols;
}

// Splits a statement at its top-level commas (the statement keyword is not included).
std::vector<std::vector<ResourceToken>> SplitArguments(const std::vector<ResourceToken>& toks, size_t from = 0)
{
    // Starts with one empty argument so that tokens before the first comma have a place; each
    // comma token opens a new one. Example: a, b | c, d gives [a], [b | c], [d]. A trailing comma
    // leaves an empty last argument.
    std::vector<std::vector<ResourceToken>> args(1);
    for (size_t k = from; k < toks.size(); ++k) {
        if (toks[k].kind == ResourceToken::Punct && toks[k].text == ",")
            args.emplace_back();
        else
            args.back().push_back(toks[k]);
    }
    // No tokens at all give no arguments rather than one empty argument, so the callers' size
    // checks see 0.
    if (args.size() == 1 && args[0].empty())
        args.clear();
    return args;
}

long SymbolValue(const ResourceToken& t)
{
    // A number token carries its value already parsed, and an identifier must be in the symbol
    // table. Strings, punctuation and unknown names throw with their line.
    if (t.kind == ResourceToken::Number)
        return t.value;
    if (t.kind == ResourceToken::Identifier) {
        auto it = Symbols().find(t.text);
        if (it != Symbols().end())
            return it->second;
    }
    throw std::runtime_error("unknown value '" + t.text + "' at line " + std::to_string(t.line));
}

long EvaluateNumber(const std::vector<ResourceToken>& expr)
{
    // Only a minus sign before a single value is accepted. Example: -1 gives 0 - 1 as unsigned,
    // the all-ones value, which converts back to -1.
    if (expr.size() == 2 && expr[0].kind == ResourceToken::Punct && expr[0].text == "-")
        // Negated as an unsigned value, so that the most negative number wraps to itself
        // instead of overflowing.
        return static_cast<long>(0UL - static_cast<unsigned long>(SymbolValue(expr[1])));
    // Anything longer, such as 1 + 2, throws. An empty argument, as from two commas in a row,
    // throws without a line because no token is left to give one.
    if (expr.size() != 1)
        throw std::runtime_error(expr.empty() ? std::string("value expected")
                                              : "single value expected at line " + std::to_string(expr[0].line));
    return SymbolValue(expr[0]);
}

// A style expression "A | B | NOT C" applied over the defaults: NOT clears a bit.
unsigned long EvaluateStyle(const std::vector<ResourceToken>& expr, unsigned long defaults)
{
    unsigned long set = 0, cleared = 0;
    bool negate = false;
    for (const ResourceToken& t : expr) {
        // Bars are skipped rather than required, so values written side by side are ORed as well.
        if (t.kind == ResourceToken::Punct && t.text == "|")
            continue;
        // NOT applies only to the one value after it. A NOT at the end of the expression changes
        // nothing.
        if (t.kind == ResourceToken::Identifier && t.text == "NOT") {
            negate = true;
            continue;
        }
        // The mask keeps only the low 32 bits, so a negative value such as -1 cannot set bits
        // above them where long is wider.
        const unsigned long v = static_cast<unsigned long>(SymbolValue(t)) & 0xFFFFFFFFUL;
        if (negate)
            cleared |= v;
        else
            set |= v;
        negate = false;
    }
    // Clears are applied last, so a NOT wins over a set of the same bit wherever it stands.
    // Example: defaults WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP with SS_NOTIFY | NOT WS_GROUP
    // keep the first three, add SS_NOTIFY and drop WS_GROUP. An empty expression returns the
    // defaults.
    return (defaults | set) & ~cleared;
}

// Compares case-insensitively against the known classes and returns the known spelling, so button
// and BUTTON both become Button and later code can compare exact names. A name that matches none
// is returned as written.
std::string CanonicalClass(const std::string& name)
{
    static const char* known[] = {
        "Button", "Edit", "Static", "ComboBox", "ListBox", "ScrollBar", "msctls_trackbar32", "msctls_progress32",
        "SysLink"};
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* k : known) {
        std::string kl;
        for (const char* p = k; *p; ++p)
            kl += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        if (kl == lower)
            return k;
    }
    return name;
}

std::string TextArgument(const std::vector<ResourceToken>& arg)
{
    // Exactly one string or number token is accepted. A number's text is returned as written, not
    // its value.
    if (arg.size() == 1 && arg[0].kind == ResourceToken::String)
        return arg[0].text;
    if (arg.size() == 1 && arg[0].kind == ResourceToken::Number)
        return arg[0].text; // an icon's resource number
    throw std::runtime_error(arg.empty() ? std::string("text expected")
                                         : "text expected at line " + std::to_string(arg[0].line));
}

DialogItemTemplate ParseControl(const std::vector<ResourceToken>& statement)
{
    // The statement must not be empty: its first token is the keyword and the rest are split into
    // arguments.
    const ResourceToken& kw = statement.front();
    if (kw.kind != ResourceToken::Identifier)
        throw std::runtime_error("control statement expected at line " + std::to_string(kw.line));
    auto args = SplitArguments(statement, 1);
    DialogItemTemplate item;
    // Every control is a visible child unless its style expression clears one of these bits with
    // NOT.
    const unsigned long child = WS_CHILD | WS_VISIBLE;
    // Reads four arguments from first on as x, y, cx and cy, each a single value. Fewer than four
    // throws.
    auto place = [&](size_t first) {
        if (args.size() < first + 4)
            throw std::runtime_error("position and size expected at line " + std::to_string(kw.line));
        item.x = static_cast<int>(EvaluateNumber(args[first]));
        item.y = static_cast<int>(EvaluateNumber(args[first + 1]));
        item.cx = static_cast<int>(EvaluateNumber(args[first + 2]));
        item.cy = static_cast<int>(EvaluateNumber(args[first + 3]));
    };
    // text, id, x, y, cx, cy [, style [, exstyle]]
    auto textual = [&](const char* cls, unsigned long defaults) {
        if (args.size() < 6)
            throw std::runtime_error(kw.text + ": too few arguments at line " + std::to_string(kw.line));
        item.className = cls;
        item.text = TextArgument(args[0]);
        item.id = static_cast<int>(EvaluateNumber(args[1]));
        place(2);
        // Example: LTEXT "Name:", IDC_STATIC, 7, 7, 40, 8 has six arguments. That gives id -1,
        // style WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP and exStyle 0.
        item.style = args.size() > 6 ? EvaluateStyle(args[6], child | defaults) : (child | defaults);
        item.exStyle = args.size() > 7 ? EvaluateStyle(args[7], 0) : 0;
    };
    // id, x, y, cx, cy [, style [, exstyle]]
    auto untitled = [&](const char* cls, unsigned long defaults) {
        if (args.size() < 5)
            throw std::runtime_error(kw.text + ": too few arguments at line " + std::to_string(kw.line));
        item.className = cls;
        item.id = static_cast<int>(EvaluateNumber(args[0]));
        place(1);
        // Example: EDITTEXT 100, 10, 20, 80, 14, ES_NUMBER adds ES_NUMBER on top of WS_CHILD |
        // WS_VISIBLE | ES_LEFT | WS_BORDER | WS_TABSTOP.
        item.style = args.size() > 5 ? EvaluateStyle(args[5], child | defaults) : (child | defaults);
        item.exStyle = args.size() > 6 ? EvaluateStyle(args[6], 0) : 0;
    };
    // Keywords are matched exactly and case-sensitively. Radio buttons, group boxes and texts get
    // no WS_TABSTOP by default, while push buttons, check boxes, edits and combo boxes do.
    const std::string& k = kw.text;
    if (k == "LTEXT")
        textual("Static", SS_LEFT | WS_GROUP);
    else if (k == "RTEXT")
        textual("Static", SS_RIGHT | WS_GROUP);
    else if (k == "CTEXT")
        textual("Static", SS_CENTER | WS_GROUP);
    else if (k == "PUSHBUTTON")
        textual("Button", BS_PUSHBUTTON | WS_TABSTOP);
    else if (k == "DEFPUSHBUTTON")
        textual("Button", BS_DEFPUSHBUTTON | WS_TABSTOP);
    else if (k == "AUTOCHECKBOX")
        textual("Button", BS_AUTOCHECKBOX | WS_TABSTOP);
    else if (k == "CHECKBOX")
        textual("Button", BS_CHECKBOX | WS_TABSTOP);
    else if (k == "AUTORADIOBUTTON")
        textual("Button", BS_AUTORADIOBUTTON);
    else if (k == "RADIOBUTTON")
        textual("Button", BS_RADIOBUTTON);
    else if (k == "GROUPBOX")
        textual("Button", BS_GROUPBOX);
    else if (k == "EDITTEXT")
        untitled("Edit", ES_LEFT | WS_BORDER | WS_TABSTOP);
    else if (k == "COMBOBOX")
        untitled("ComboBox", CBS_SIMPLE | WS_TABSTOP);
    else if (k == "ICON") {
        // ICON icon, id, x, y [, cx, cy [, style]]
        if (args.size() < 4)
            throw std::runtime_error("ICON: too few arguments at line " + std::to_string(kw.line));
        // ICON has no class of its own: it is a Static with SS_ICON whose text is the icon's name
        // or resource number.
        item.className = "Static";
        item.text = TextArgument(args[0]);
        item.id = static_cast<int>(EvaluateNumber(args[1]));
        item.x = static_cast<int>(EvaluateNumber(args[2]));
        item.y = static_cast<int>(EvaluateNumber(args[3]));
        // The size is read only when both cx and cy are given, and the style argument only after
        // both.
        if (args.size() >= 6) {
            item.cx = static_cast<int>(EvaluateNumber(args[4]));
            item.cy = static_cast<int>(EvaluateNumber(args[5]));
        }
        item.style = args.size() > 6 ? EvaluateStyle(args[6], child | SS_ICON) : (child | SS_ICON);
    } else if (k == "CONTROL") {
        // CONTROL text, id, class, style, x, y, cx, cy [, exstyle]
        if (args.size() < 8)
            throw std::runtime_error("CONTROL: too few arguments at line " + std::to_string(kw.line));
        item.text = TextArgument(args[0]);
        item.id = static_cast<int>(EvaluateNumber(args[1]));
        // The class may be written in any case or given as a number token, whose text is then used
        // unchanged.
        item.className = CanonicalClass(TextArgument(args[2]));
        // CONTROL has no class defaults: its style expression applies over WS_CHILD | WS_VISIBLE
        // only, and it comes before the position.
        item.style = EvaluateStyle(args[3], child);
        place(4);
        item.exStyle = args.size() > 8 ? EvaluateStyle(args[8], 0) : 0;
    } else {
        // An unknown keyword ends the whole dialog's build; no statement is skipped.
        throw std::runtime_error("unknown control statement '" + k + "' at line " + std::to_string(kw.line));
    }
    return item;
}

} // namespace

// Splits the header into statements, then applies the header statements in order, then parses one
// control per body statement. Any malformed piece throws, so no partial template is returned.
DialogTemplate CResourceSet::BuildDialog(const ResourceBlock& block)
{
    DialogTemplate d;
    d.id = block.id;
    d.langId = block.langId;
    // Header: "x, y, cx, cy" followed by STYLE, EXSTYLE, CAPTION and FONT statements.
    std::vector<std::vector<ResourceToken>> statements(1);
    // A statement starts at these keywords only when they are identifiers, so a CAPTION string
    // reading STYLE stays in the caption. Example: 0, 0, 200, 100 STYLE WS_POPUP CAPTION "About"
    // gives a rectangle, a STYLE and a CAPTION statement.
    for (const ResourceToken& t : block.header) {
        if (t.kind == ResourceToken::Identifier && (t.text == "STYLE" || t.text == "EXSTYLE" || t.text == "CAPTION" ||
                                                    t.text == "FONT" || t.text == "MENU" || t.text == "CLASS"))
            statements.emplace_back();
        statements.back().push_back(t);
    }
    auto rect = SplitArguments(statements[0]);
    // A header that begins with a keyword leaves the first statement empty and throws here.
    // Arguments after the fourth are ignored.
    if (rect.size() < 4)
        throw std::runtime_error("dialog " + std::to_string(block.id) + ": position and size expected");
    d.x = static_cast<int>(EvaluateNumber(rect[0]));
    d.y = static_cast<int>(EvaluateNumber(rect[1]));
    d.cx = static_cast<int>(EvaluateNumber(rect[2]));
    d.cy = static_cast<int>(EvaluateNumber(rect[3]));
    // A STYLE statement replaces this default rather than adding to it, since it is evaluated over
    // 0. When a keyword appears twice, the later statement wins.
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    for (size_t s = 1; s < statements.size(); ++s) {
        const auto& st = statements[s];
        // Each later statement begins with the keyword that opened it. MENU and CLASS match none
        // of the branches below and are skipped; splitting at them only keeps their tokens out of
        // the statement before.
        const std::string& kw = st.front().text;
        std::vector<ResourceToken> rest(st.begin() + 1, st.end());
        if (kw == "STYLE")
            d.style = EvaluateStyle(rest, 0);
        else if (kw == "EXSTYLE")
            d.exStyle = EvaluateStyle(rest, 0);
        else if (kw == "CAPTION")
            d.caption = TextArgument(rest);
        else if (kw == "FONT") {
            auto args = SplitArguments(rest);
            // Arguments after the size and the face name are ignored.
            if (args.size() < 2)
                throw std::runtime_error("FONT: size and name expected at line " + std::to_string(st.front().line));
            d.fontSize = static_cast<int>(EvaluateNumber(args[0]));
            d.fontName = TextArgument(args[1]);
        }
    }
    // Items keep the body's statement order.
    for (const auto& statement : block.body)
        d.items.push_back(ParseControl(statement));
    return d;
}

const DialogItemTemplate* DialogTemplate::FindItem(int controlId) const
{
    // With duplicate ids the first item wins. The pointer points into items and stays valid only
    // while that vector is not changed.
    for (const DialogItemTemplate& item : items)
        if (item.id == controlId)
            return &item;
    return nullptr;
}

void CResourceSet::ApplyDialogInit(const ResourceBlock& block)
{
    // Each statement: control id, message (CB_ADDSTRING), "item text".
    DialogTemplate* target = nullptr;
    // The dialog must already be in m_dialogs with the same id and language. The loop does not
    // stop at a match, so the last of several matches wins.
    for (DialogTemplate& d : m_dialogs)
        if (d.id == block.id && d.langId == block.langId)
            target = &d;
    if (!target)
        throw std::runtime_error("DLGINIT " + std::to_string(block.id) + " without its dialog");
    for (const auto& statement : block.body) {
        auto args = SplitArguments(statement);
        // Each entry needs exactly three arguments, the third a single string token.
        if (args.size() != 3 || args[2].size() != 1 || args[2][0].kind != ResourceToken::String)
            throw std::runtime_error("DLGINIT entry expected at line " + std::to_string(statement.front().line));
        // The control id is the key. operator[] creates its list on first use, and texts are
        // appended in statement order with duplicates kept.
        target->initialItems[static_cast<int>(EvaluateNumber(args[0]))].push_back(args[2][0].text);
    }
}

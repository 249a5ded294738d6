/*
 * Runs the language chooser: the combo box is filled from the localized language list split on ";"
 * and shown with m_nLanguage selected, and the data exchange stores the chosen index back into
 * m_nLanguage when the user presses OK. SplitString is a general tokenizer used here for that
 * list.
 */
#include "ui/LangDlg.h"

#include "common/Texts.h"
#include "platform/Platform.h"

namespace {
constexpr int IDD_LANGUAGE = 142;
constexpr int IDC_LANGUAGE_LIST = 1055;
} // namespace

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters)
{
    std::vector<std::string> tokens;
    if (text.find(delimiters) == std::string::npos)
        return tokens;
    // Leading and repeated delimiters are skipped, so ";;English;Deutsch;" yields exactly
    // "English" and "Deutsch", with no empty tokens.
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        const size_t end = text.find_first_of(delimiters, start);
        tokens.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
    }
    return tokens;
}

CLangDlg::CLangDlg(CWnd* parent) : CDialog(IDD_LANGUAGE, parent) {}

CLangDlg::~CLangDlg() = default;

int CLangDlg::DoModal()
{
    return LocalizedDoModal();
}

const CMessageMap* CLangDlg::GetMessageMap() const
{
    static const TMessageMap<CLangDlg> map(CDialog::GetMessageMap());
    return &map;
}

void CLangDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_CBIndex(pDX, IDC_LANGUAGE_LIST, m_nLanguage);
}

bool CLangDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (auto* list = dynamic_cast<CComboBox*>(GetDlgItem(IDC_LANGUAGE_LIST))) {
        // The insertion index follows the list order, so each entry's index is the value the combo
        // box hands back.
        int index = 0;
        for (const std::string& name : SplitString(LoadLocalizedString(IDS_LANGUAGES), ";"))
            list->InsertString(index++, name);
        // A language outside the list (an edited profile) leaves nothing selected.
        list->SetCurSel(m_nLanguage);
    }
    return true;
}

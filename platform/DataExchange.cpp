// The data exchange of a dialog: UpdateData's run over DoDataExchange, and the DDX_ helpers
// that move a field into its control or read it back, refusing text that is not a number.
#include "platform/DataExchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/DialogWindow.h"
#include "platform/Language.h"
#include "platform/Platform.h"
#include "platform/QtControls.h"
#include "platform/Resources.h"

namespace {

// Ends a data exchange that refused a value (CDataExchange::Fail); UpdateData catches it.
struct DataExchangeFailure
{
};

} // namespace

// Exchanges nothing by default; a dialog overrides it with one DDX_ call per control, and
// UpdateData runs it.
void CDialog::DoDataExchange(CDataExchange*) {}

bool CDialog::UpdateData(bool saveAndValidate)
{
    // A dialog without its window has no controls to exchange with, so nothing runs and false is
    // returned.
    if (!m_pImpl->window)
        return false;
    CDataExchange dx(this, saveAndValidate);
    // Only a refusal is caught here: the logic_error that PrepareCtrl throws for an unknown id
    // leaves UpdateData. Fields exchanged before the refused control keep their new values.
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailure&) {
        return false;
    }
    return true;
}

void CDataExchange::Fail()
{
    // The throw unwinds out of DoDataExchange, so the DDX_ calls after the refused control do not
    // run.
    throw DataExchangeFailure{};
}

QWidget* CDataExchange::PrepareCtrl(int id)
{
    QWidget* w = m_pDlgWnd->m_pImpl->Control(id);
    if (!w)
        throw std::logic_error("data exchange with a control the dialog does not have: " + std::to_string(id));
    return w;
}

namespace {

// The refusal's text from the program's string tables, in the interface language.
[[noreturn]] void Refuse(CDataExchange* pDX, QWidget* w, int textId)
{
    // A missing string shows an empty message instead of failing. The control gets the focus, and
    // a line edit has all its text selected, so typing replaces the bad entry.
    AfxMessageBox(ProgramResources().FindString(textId, CurrentLanguageId()).value_or(std::string()),
                  MB_OK | MB_ICONWARNING);
    w->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->selectAll();
    pDX->Fail();
}

void SetTextIfDifferent(QWidget* w, const std::string& text)
{
    // A control whose text already matches is not written to, so an unchanged field leaves its
    // widget as it is.
    if (GetWidgetText(w) != text)
        SetWidgetText(w, text);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

void DDX_Text(CDataExchange* pDX, int id, std::string& value)
{
    QWidget* w = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = GetWidgetText(w);
    else
        SetTextIfDifferent(w, value);
}

void DDX_Text(CDataExchange* pDX, int id, int& value)
{
    QWidget* w = pDX->PrepareCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        SetTextIfDifferent(w, std::to_string(value));
        return;
    }
    // A whole number with optional blanks around it; anything else, or a number out of
    // range, is refused.
    const std::string text = GetWidgetText(w);
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno only on overflow, so a value left over from an earlier call would refuse a
    // good number.
    errno = 0;
    const long parsed = std::strtol(begin, &end, 10);
    // end != begin refuses empty or blank-only text. The range check matters where long is wider
    // than int: "3000000000" parses but is refused. strtol skips leading blanks, and the loop then
    // allows only blanks after the number: "42 " is taken, "42x" is refused.
    bool ok = end != begin && errno == 0 && parsed >= INT_MIN && parsed <= INT_MAX;
    if (ok)
        for (const char* p = end; *p; ++p)
            if (!IsBlank(*p))
                ok = false;
    if (!ok)
        Refuse(pDX, w, IDS_DDX_ENTER_INTEGER);
    value = static_cast<int>(parsed);
}

void DDX_Text(CDataExchange* pDX, int id, double& value)
{
    QWidget* w = pDX->PrepareCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        char buffer[64];
        // %.15g prints at most 15 significant digits, so 0.1 shows as "0.1" and not as
        // 0.10000000000000001.
        std::snprintf(buffer, sizeof buffer, "%.15g", value);
        SetTextIfDifferent(w, buffer);
        return;
    }
    const std::string text = GetWidgetText(w);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(begin, &end);
    // isfinite refuses "inf" and "nan", which strtod accepts. errno catches out-of-range text such
    // as "1e400".
    bool ok = end != begin && errno == 0 && std::isfinite(parsed);
    if (ok)
        for (const char* p = end; *p; ++p)
            if (!IsBlank(*p))
                ok = false;
    if (!ok)
        Refuse(pDX, w, IDS_DDX_ENTER_NUMBER);
    value = parsed;
}

void DDX_Check(CDataExchange* pDX, int id, int& value)
{
    // A control that is not a button is skipped without failing the exchange.
    auto* b = qobject_cast<QAbstractButton*>(pDX->PrepareCtrl(id));
    if (!b)
        return;
    auto* box = qobject_cast<QCheckBox*>(b);
    if (pDX->m_bSaveAndValidate) {
        // A tristate check box reads 0, 1 or 2. Any other button reads 1 when checked and 0 when
        // not.
        value = box ? (box->checkState() == Qt::Checked            ? 1
                       : box->checkState() == Qt::PartiallyChecked ? 2
                                                                   : 0)
                    : (b->isChecked() ? 1 : 0);
    } else if (box && value == 2 && box->isTristate()) {
        box->setCheckState(Qt::PartiallyChecked);
    } else {
        b->setChecked(value != 0);
    }
}

void DDX_Radio(CDataExchange* pDX, int id, int& value)
{
    pDX->PrepareCtrl(id);
    // Radio groups are found by the id of their first button. The value is the button's position
    // in that list.
    auto it = pDX->m_pDlgWnd->m_pImpl->radioGroups.find(id);
    if (it == pDX->m_pDlgWnd->m_pImpl->radioGroups.end())
        throw std::logic_error("radio exchange with a control that starts no radio group: " + std::to_string(id));
    const std::vector<QAbstractButton*>& buttons = it->second;
    if (pDX->m_bSaveAndValidate) {
        value = -1;
        for (size_t k = 0; k < buttons.size(); ++k)
            if (buttons[k]->isChecked()) {
                value = static_cast<int>(k);
                break;
            }
        return;
    }
    QButtonGroup* group = buttons.empty() ? nullptr : buttons.front()->group();
    const bool exclusive = group && group->exclusive();
    // An exclusive group will not uncheck its checked button, so exclusivity is turned off while
    // writing. This lets a value that matches no button, such as -1, clear every button; the
    // group's setting is then restored.
    if (group)
        group->setExclusive(false);
    for (size_t k = 0; k < buttons.size(); ++k)
        buttons[k]->setChecked(static_cast<int>(k) == value);
    if (group)
        group->setExclusive(exclusive);
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index)
{
    auto* combo = qobject_cast<QComboBox*>(pDX->PrepareCtrl(id));
    if (!combo)
        return;
    if (pDX->m_bSaveAndValidate) {
        index = combo->currentIndex();
    } else {
        // Signals are blocked so that setting the selection does not run the combo's change
        // handlers. An index out of range selects nothing.
        QSignalBlocker block(combo);
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    QWidget* w = pDX->PrepareCtrl(id);
    CDialog::Impl& d = *pDX->m_pDlgWnd->m_pImpl;
    // A control object that is already bound is left alone, so repeated UpdateData calls bind it
    // only once.
    if (control.GetWidget() == w)
        return;
    d.kept.erase(id);
    control.SubclassWidget(w, id);
    control.SetParentWnd(pDX->m_pDlgWnd);
    // Only the object's address is stored under the id.
    d.bound[id] = &control;
}

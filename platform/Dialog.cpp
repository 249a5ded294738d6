// The dialog: its modal run, its window made from the template (the controls come from the
// factory in DialogControls.cpp, their signals are wired in DialogNotifications.cpp), the radio
// groups, the default buttons, the control objects behind GetDlgItem and the window's end.
#include "platform/Dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include "platform/App.h"
#include "platform/DialogControls.h"
#include "platform/DialogWindow.h"
#include "platform/Language.h"
#include "platform/ModalCursor.h"
#include "platform/Platform.h"
#include "platform/QtControls.h"
#include "platform/Resources.h"

namespace {

// The installed text source, replaced by store() and read by load() at each report. A null source
// means the fixed fallback text below.
std::atomic<HandlerFailureTextSource> g_handlerFailureTextSource{nullptr};

// Tells the user that a handler failed; false when even that failed.
bool ReportHandlerFailure(const std::exception_ptr& error) noexcept
{
    // Everything runs inside the try, including the program's text source and the message box. An
    // exception thrown while reporting therefore becomes a false result instead of escaping a
    // noexcept function.
    try {
        const HandlerFailureTextSource source = g_handlerFailureTextSource.load();
        AfxMessageBox(source ? source(error) : std::string("The command could not be completed!"),
                      MB_OK | MB_ICONERROR);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void SetHandlerFailureTextSource(HandlerFailureTextSource source)
{
    g_handlerFailureTextSource.store(source);
}

CDialog::CDialog(int templateId, CWnd* parent)
    : m_nIDTemplate(templateId), m_pParentWnd(parent), m_pImpl(std::make_unique<Impl>())
{
}

// The bound and kept control objects are let go before the window and its widgets are deleted.
CDialog::~CDialog()
{
    ReleaseWindow();
    if (m_pImpl->window)
        delete m_pImpl->window.data();
}

int CDialog::DoModal()
{
    return LocalizedDoModal();
}

int CDialog::LocalizedDoModal()
{
    const DialogTemplate* t = ProgramResources().FindDialog(m_nIDTemplate, CurrentLanguageId());
    // Returns -1 before anything is touched in three cases: the template is missing in the current
    // language, there is no widget application, or this object already has a window.
    if (!t || !qobject_cast<QApplication*>(QCoreApplication::instance()) || HasWindow())
        return -1;
    ApplyToolkitLanguage();

    // The owner: the parent window, else the application's main window (unless that is this
    // dialog); disabled for the run when it was enabled.
    QWidget* owner = nullptr;
    if (m_pParentWnd && m_pParentWnd->GetWidget())
        owner = m_pParentWnd->GetWidget()->window();
    else if (AfxGetApp() && AfxGetApp()->m_pMainWnd && AfxGetApp()->m_pMainWnd != this &&
             AfxGetApp()->m_pMainWnd->GetWidget())
        owner = AfxGetApp()->m_pMainWnd->GetWidget()->window();
    // The owner can be deleted during the nested loop; the guard becomes null then, so the
    // re-enabling and activation after the run are skipped.
    QPointer<QWidget> ownerGuard(owner);
    const CModalCursorLift lift;
    // Records whether this run disabled the owner, so an owner that was already disabled stays
    // disabled afterwards.
    bool disabledOwner = false;
    if (owner && owner->isEnabled()) {
        owner->setEnabled(false);
        disabledOwner = true;
    }

    m_nModalResult = -1;
    m_pImpl->failed = false;
    // While inModal is set, DestroyWindow leaves deleting the window to this run.
    m_pImpl->inModal = true;
    try {
        CreateFromTemplate(*t);
        // Set only after the controls exist and before OnInitDialog. An EndDialog inside
        // OnInitDialog clears it, so the loop is never entered.
        m_pImpl->continueModal = true;
        m_pImpl->notify = true;
        const bool focusFirst = OnInitDialog();
        // The window may already be gone if OnInitDialog called DestroyWindow.
        if (m_pImpl->window && m_pImpl->continueModal) {
            if (focusFirst) {
                // order is template order, so the first enabled, visible tab stop in the template
                // gets the focus.
                for (QWidget* w : m_pImpl->order)
                    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden()) {
                        w->setFocus(Qt::TabFocusReason);
                        break;
                    }
            }
            if (owner) {
                // Centred on the owner, but kept on its screen.
                const QRect o = owner->frameGeometry();
                // Example: owner frame at (0,0) sized 800x600, centre (400,300), dialog 200x100
                // gives a top left of (300,250).
                QPoint topLeft = o.center() - QPoint(m_pImpl->window->width() / 2, m_pImpl->window->height() / 2);
                if (const QScreen* screen = owner->screen()) {
                    const QRect area = screen->availableGeometry();
                    // QRect::right() is one pixel inside the edge, hence the +1. With an area 1920
                    // wide from 0 and a window 200 wide, x is kept within 0..1720. A window wider
                    // than the area is pinned to the area's left edge by the outer max.
                    topLeft.setX(
                        std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - m_pImpl->window->width())));
                    topLeft.setY(
                        std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - m_pImpl->window->height())));
                }
                m_pImpl->window->move(topLeft);
            }
            m_pImpl->window->show();
            m_pImpl->window->raise();
            m_pImpl->window->activateWindow();
            QEventLoop loop;
            // Published so that EndDialog and DestroyWindow can exit this loop from handlers.
            m_pImpl->loop = &loop;
            // Its buttons start commands of their own, even when a command opened it.
            const CNestedCommands commands;
            // Checked again because an exit() issued before exec() would not stop the loop.
            if (m_pImpl->continueModal)
                loop.exec(QEventLoop::DialogExec);
            m_pImpl->loop = nullptr;
        }
        if (m_pImpl->window)
            m_pImpl->window->hide();
    } catch (...) {
        // The run ends here, but not unnoticed.
        m_pImpl->failed = true;
        // An exception from creation, OnInitDialog or the loop ends the run with -1. Whether the
        // report itself succeeded makes no difference here.
        ReportHandlerFailure(std::current_exception());
    }
    // Cleared again because the exception path skips the earlier reset, which would leave a
    // pointer to the destroyed local loop.
    m_pImpl->loop = nullptr;
    if (m_pImpl->failed)
        m_nModalResult = -1;

    if (disabledOwner && ownerGuard)
        ownerGuard->setEnabled(true);
    if (ownerGuard)
        ownerGuard->activateWindow();

    // inModal is still true here, so DestroyWindow sends WM_DESTROY and releases the controls but
    // leaves the widget for the delete below.
    if (HasWindow())
        DestroyWindow();
    m_pImpl->inModal = false;
    if (m_pImpl->window) // left over by a DestroyWindow from inside one of its own events
        delete m_pImpl->window.data();
    return m_nModalResult;
}

bool CDialog::CreateFromTemplate(const DialogTemplate& t)
{
    Impl& d = *m_pImpl;
    d.tmpl = &t;
    d.context = std::make_unique<QObject>();
    auto* window = new CDialogWindow(this);
    d.window = window;
    // Example: template 101 gives the object name "dialog101".
    window->setObjectName(QStringLiteral("dialog%1").arg(t.id));
    // CustomizeWindowHint drops the default decorations, so only the hints the template's style
    // adds below appear.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint;
    if (t.style & WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    window->setWindowFlags(flags);
    window->setWindowModality(Qt::ApplicationModal);
    window->setWindowTitle(ToQString(t.caption));

    const QFont font = DialogFont(t);
    window->setFont(font);
    const QFontMetrics fm(font);
    // Base units: the mean width of the 52 letters, halved with rounding, and the font height.
    // Example: an advance of 312 gives (12+1)/2 = 6. The max(1, ...) keeps the units from reaching
    // zero.
    const int alphabet = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    d.baseX = std::max(1, (alphabet / 26 + 1) / 2);
    d.baseY = std::max(1, fm.height());
    // Example: with baseX 6 and baseY 13, a template of 200x80 dialog units becomes 300x130
    // pixels.
    window->setFixedSize(MulDiv(t.cx, d.baseX, 4), MulDiv(t.cy, d.baseY, 8));
    SubclassWidget(window, 0); // the dialog's own window: its title is its text

    if (t.style & WS_SYSMENU)
        d.sysMenu = std::make_unique<CMenu>();

    QButtonGroup* group = nullptr;
    int groupFirst = 0;
    // Each item's rectangle is in dialog units and is mapped with the base units just computed, so
    // this loop must follow them.
    for (const DialogItemTemplate& item : t.items) {
        CRect r(item.x, item.y, item.x + item.cx, item.y + item.cy);
        MapDialogRect(&r);
        QWidget* w = CreateDialogControl(item, window, font, r);
        // The dialog window sees every control's events through its event filter.
        w->installEventFilter(window);

        // Radio groups run from a control with WS_GROUP to the next one.
        if (item.style & WS_GROUP)
            group = nullptr;
        if (IsRadioItem(item)) {
            if (!group) {
                group = new QButtonGroup(window);
                group->setExclusive(true);
                // Groups are keyed by the id of their first radio button in template order.
                groupFirst = item.id;
            }
            // IsRadioItem matches exactly the items that MakeButton turns into a QRadioButton, so
            // the cast holds.
            auto* rb = static_cast<QAbstractButton*>(w);
            group->addButton(rb);
            d.radioGroups[groupFirst].push_back(rb);
        }

        d.order.push_back(w);
        d.styles[w] = item.style;
        // When ids repeat, the first control keeps the id. IDC_STATIC items are not looked up by
        // id.
        if (item.id != IDC_STATIC && !d.controls.count(item.id))
            d.controls[item.id] = w;
    }
    // Connected only once every control exists.
    ConnectNotifications();
    return true;
}

void CDialog::DispatchFromWindow(const MessageArgs& args)
{
    // A message handled while no other is (in this modal run) is a command of the user's.
    const CCommandScope command;
    // An exception must not unwind through the toolkit's event loop. The user is told, and the
    // dialog stays with what the handler left; only when not even that can be done does it end
    // the run with -1.
    try {
        SendMessage(args);
    } catch (...) {
        // When the user has been told, the dialog stays open. Only a failed report ends the run.
        if (ReportHandlerFailure(std::current_exception()))
            return;
        m_pImpl->failed = true;
        m_nModalResult = -1;
        m_pImpl->continueModal = false;
        // No loop is running yet when this happens inside OnInitDialog. The cleared continueModal
        // then keeps the loop from being entered.
        if (m_pImpl->loop)
            m_pImpl->loop->exit();
    }
}

void CDialog::DispatchCommand(int id, int code)
{
    MessageArgs args;
    args.message = WM_COMMAND;
    args.id = id;
    args.code = code;
    DispatchFromWindow(args);
}

void CDialog::PressEnter(QWidget* focus)
{
    int id = 0;
    // A focused push button is clicked itself. Otherwise the default button's id is used. Example:
    // focus in an edit with no default button gives BN_CLICKED for IDOK.
    if (auto* pb = qobject_cast<QPushButton*>(focus); pb && focus != m_pImpl->window)
        id = ControlId(pb);
    else
        id = GetDefID();
    // An id without a control is still dispatched; only a disabled control gives a beep.
    if (QWidget* ctrl = m_pImpl->Control(id); ctrl && !ctrl->isEnabled()) {
        MessageBeep();
        return;
    }
    DispatchCommand(id, BN_CLICKED);
}

void CDialog::PressEscape()
{
    if (QWidget* ctrl = m_pImpl->Control(IDCANCEL); ctrl && !ctrl->isEnabled()) {
        MessageBeep();
        return;
    }
    // Sent even when the template has no Cancel button, so OnUnmappedCommand still reaches
    // OnCancel.
    DispatchCommand(IDCANCEL, BN_CLICKED);
}

int CDialog::GetDefID() const
{
    // The first default push button in template order wins.
    for (QWidget* w : m_pImpl->order)
        if (auto* pb = qobject_cast<QPushButton*>(w); pb && pb->isDefault())
            return ControlId(pb);
    return IDOK;
}

void CDialog::NextDlgCtrl() const
{
    if (m_pImpl->window)
        m_pImpl->window->Navigate(true);
}

void CDialog::PrevDlgCtrl() const
{
    if (m_pImpl->window)
        m_pImpl->window->Navigate(false);
}

CWnd* CDialog::FindWndForWidget(QWidget* widget) const
{
    const int id = ControlId(widget);
    // Rejects a widget that is not the one registered under its id, such as a second control with
    // a repeated id or a foreign widget.
    if (m_pImpl->Control(id) != widget)
        return nullptr;
    // Looked up in the same order as GetDlgItem, but no object is created.
    if (auto it = m_pImpl->bound.find(id); it != m_pImpl->bound.end())
        return it->second;
    if (auto it = m_pImpl->kept.find(id); it != m_pImpl->kept.end())
        return it->second.get();
    return nullptr;
}

bool CDialog::OnInitDialog()
{
    // Combo boxes get the template's initial items first, then the fields go to the controls.
    if (const DialogTemplate* t = m_pImpl->tmpl) {
        // Two passes: all items are added first. Adding to an empty QComboBox selects index 0, so
        // the second pass clears the selection of non-editable boxes until the data exchange sets
        // one.
        for (const auto& [id, items] : t->initialItems)
            if (auto* combo = qobject_cast<QComboBox*>(m_pImpl->Control(id)))
                for (const std::string& text : items)
                    combo->addItem(ToQString(text));
        for (const auto& [id, items] : t->initialItems)
            if (auto* combo = qobject_cast<QComboBox*>(m_pImpl->Control(id)); combo && !combo->isEditable())
                combo->setCurrentIndex(-1);
    }
    // Runs after the combo boxes are filled, so exchanged selections can match their items.
    UpdateData(false);
    return true;
}

void CDialog::OnOK()
{
    // A failed validation leaves the dialog open.
    if (!UpdateData(true))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int result)
{
    m_nModalResult = result;
    m_pImpl->continueModal = false;
    if (m_pImpl->loop)
        m_pImpl->loop->exit();
}

void CDialog::OnUnmappedCommand(int id, int code)
{
    if (id == ID_HELP) {
        if (CWinApp* app = AfxGetApp())
            app->OnHelp();
        return;
    }
    // Only clicks reach OK and Cancel; other notification codes are ignored.
    if (code != BN_CLICKED)
        return;
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

void CDialog::OnClose()
{
    // A dialog's close command is its Cancel.
    SendCommand(IDCANCEL, BN_CLICKED);
}

CWnd* CDialog::GetDlgItem(int id) const
{
    QWidget* w = m_pImpl->Control(id);
    if (!w)
        return nullptr;
    if (auto it = m_pImpl->bound.find(id); it != m_pImpl->bound.end())
        return it->second;
    if (auto it = m_pImpl->kept.find(id); it != m_pImpl->kept.end())
        return it->second.get();
    std::unique_ptr<CWnd> wnd;
    // The object's class follows the widget's type. Link labels are QLabels too, so the vxLink
    // property is tested before the QLabel case.
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w))
        wnd = std::make_unique<CButton>();
    else if (qobject_cast<QLineEdit*>(w))
        wnd = std::make_unique<CEdit>();
    else if (qobject_cast<QComboBox*>(w))
        wnd = std::make_unique<CComboBox>();
    else if (qobject_cast<QSlider*>(w))
        wnd = std::make_unique<CSliderCtrl>();
    else if (qobject_cast<QProgressBar*>(w))
        wnd = std::make_unique<CProgressCtrl>();
    else if (w->property("vxLink").toBool())
        wnd = std::make_unique<CLinkCtrl>();
    else if (qobject_cast<QLabel*>(w))
        wnd = std::make_unique<CStatic>();
    else
        wnd = std::make_unique<CWnd>();
    wnd->SubclassWidget(w, id);
    wnd->SetParentWnd(const_cast<CDialog*>(this));
    CWnd* raw = wnd.get();
    // Kept until ReleaseWindow, so repeated calls for an id return the same object.
    m_pImpl->kept[id] = std::move(wnd);
    return raw;
}

void CDialog::SetDlgItemText(int id, const std::string& text)
{
    // May create and keep a control object, as GetDlgItem does.
    if (CWnd* w = GetDlgItem(id))
        w->SetWindowText(text);
}

std::string CDialog::GetDlgItemText(int id) const
{
    CWnd* w = GetDlgItem(id);
    return w ? w->GetWindowText() : std::string();
}

CMenu* CDialog::GetSystemMenu(bool)
{
    return m_pImpl->window ? m_pImpl->sysMenu.get() : nullptr;
}

void CDialog::MapDialogRect(RECT* rect) const
{
    if (!rect)
        return;
    // Example: with baseX 6 and baseY 13, a left of 10 becomes 15 and a top of 8 becomes 13.
    rect->left = MulDiv(rect->left, m_pImpl->baseX, 4);
    rect->right = MulDiv(rect->right, m_pImpl->baseX, 4);
    rect->top = MulDiv(rect->top, m_pImpl->baseY, 8);
    rect->bottom = MulDiv(rect->bottom, m_pImpl->baseY, 8);
}

CSize CDialog::GetBaseUnits() const
{
    return CSize{m_pImpl->baseX, m_pImpl->baseY};
}

const DialogTemplate* CDialog::GetTemplate() const
{
    return m_pImpl->window ? m_pImpl->tmpl : nullptr;
}

void CDialog::ReleaseWindow()
{
    Impl& d = *m_pImpl;
    d.notify = false;
    // Bound objects belong to the program and are only detached. The kept ones are owned here and
    // are destroyed by the clear.
    for (auto& [id, wnd] : d.bound)
        wnd->Detach();
    d.bound.clear();
    d.kept.clear();
    d.context.reset(); // no control reaches this dialog any more
    d.order.clear();
    d.controls.clear();
    d.styles.clear();
    d.radioGroups.clear();
    d.sysMenu.reset();
    d.tmpl = nullptr;
    if (d.window)
        d.window->Forget();
}

BOOL CDialog::DestroyWindow()
{
    if (!m_pImpl->window)
        return false;
    // Sent while the controls still exist, so WM_DESTROY handlers can still read them.
    MessageArgs destroy;
    destroy.message = WM_DESTROY;
    SendMessage(destroy);
    ReleaseWindow();
    CDialogWindow* window = m_pImpl->window;
    Detach();
    window->hide();
    // Outside a modal run nothing else deletes the window.
    if (!m_pImpl->inModal)
        delete window; // inside a modal run the run deletes it once the loop has returned
    m_pImpl->continueModal = false;
    // Ends the nested loop when the window is destroyed from one of its own handlers.
    if (m_pImpl->loop)
        m_pImpl->loop->exit();
    return true;
}

#include "platform/Dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QWidget>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/App.h"
#include "platform/Language.h"
#include "platform/ModalCursor.h"
#include "platform/Platform.h"
#include "platform/QtControls.h"
#include "platform/Resources.h"

const char* const kDdxIntegerRefusal = "Please enter an integer.";
const char* const kDdxNumberRefusal = "Please enter a number.";

namespace {

struct DataExchangeFailure
{
};

int MulDiv(int value, int numerator, int denominator)
{
    const long long p = static_cast<long long>(value) * numerator;
    return static_cast<int>(p >= 0 ? (p + denominator / 2) / denominator : -((-p + denominator / 2) / denominator));
}

int ControlId(const QObject* widget)
{
    bool ok = false;
    const int id = widget ? widget->objectName().toInt(&ok) : 0;
    return ok ? id : 0;
}

std::string LowerCase(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsRadio(const DialogItemTemplate& item)
{
    const unsigned long type = item.style & BS_TYPEMASK;
    return LowerCase(item.className) == "button" && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
}

// The dialog fonts of the templates name the platform's UI fonts; other machines get the
// nearest sans-serif face with the same metrics where one is installed.
QFont DialogFont(const DialogTemplate& t)
{
    static const bool substituted = [] {
        const QStringList faces = {"Microsoft Sans Serif", "Liberation Sans", "Arimo", "Arial", "Helvetica",
                                   "DejaVu Sans"};
        for (const char* name : {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2"})
            QFont::insertSubstitutions(QString::fromLatin1(name), faces);
        return true;
    }();
    (void)substituted;
    QFont font(ToQString(t.fontName));
    font.setStyleHint(QFont::SansSerif);
    qreal dpi = 96.0;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    // Point size to character height in pixels, rounded as the platform does. The platform's
    // dialog face is narrow (a mean character width of 6 pixels at 8 points and 96 dpi); the
    // substitute is made no wider, so that texts sized for it fit their controls. The base
    // units then come from the substitute as it is drawn.
    int pixels = std::max(1, MulDiv(t.fontSize, static_cast<int>(std::lround(dpi)), 72));
    const double platformMean = 6.0 * t.fontSize / 8.0 * dpi / 96.0;
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    for (; pixels > 6; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetricsF(font).horizontalAdvance(alphabet) / 52.0 <= platformMean)
            break;
    }
    font.setPixelSize(pixels);
    return font;
}

// Returns the platform's WM_CHAR character of a key press, or 0 when the key has none.
unsigned CharacterOf(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return 0;
    case Qt::Key_Backspace:
        return VK_BACK;
    default:
        break;
    }
    if ((e->modifiers() & Qt::ControlModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
        return static_cast<unsigned>(e->key() - Qt::Key_A + 1);
    const QString text = e->text();
    if (text.isEmpty())
        return 0;
    return text.at(0).unicode();
}

unsigned VirtualKeyOf(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_F1: return VK_F1;
    case Qt::Key_F4: return VK_F4;
    default: return VK_OTHER;
    }
}

}  // namespace

// ---------------------------------------------------------------- the dialog's window

class CDialogWindow : public QWidget
{
public:
    explicit CDialogWindow(CDialog* dialog) : m_pDialog(dialog) {}

    void Navigate(bool next) { focusNextPrevChild(next); }
    void Forget() { m_pDialog = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_pDialog && event->type() == QEvent::KeyPress) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget)
                return HandleKey(widget, static_cast<QKeyEvent*>(event));
        }
        return QWidget::eventFilter(watched, event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (!m_pDialog || !HandleKey(this, event))
            QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        // The dialog ends through EndDialog or DestroyWindow only; the close box asks for the
        // close command like the system menu's Close item.
        event->ignore();
        if (!m_pDialog)
            return;
        MessageArgs args;
        args.message = WM_SYSCOMMAND;
        args.nCode = SC_CLOSE;
        m_pDialog->DispatchFromWindow(args);
    }

    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool HandleKey(QWidget* target, QKeyEvent* e);

    CDialog* m_pDialog;
};

struct CDialog::Impl
{
    const DialogTemplate* tmpl = nullptr;
    QPointer<CDialogWindow> window;
    std::unique_ptr<QObject> context;  // owns every signal connection to this dialog
    std::vector<QWidget*> order;       // controls in template order
    std::map<int, QWidget*> controls;  // first control with each id
    std::map<QWidget*, unsigned long> styles;
    std::map<int, CWnd*> bound;
    mutable std::map<int, std::unique_ptr<CWnd>> kept;
    std::map<int, std::vector<QAbstractButton*>> radioGroups;  // first id -> buttons
    std::unique_ptr<CMenu> sysMenu;
    QEventLoop* loop = nullptr;
    bool continueModal = false;
    bool notify = false;
    bool inModal = false;
    bool failed = false;
    int baseX = 6;
    int baseY = 13;
    int pendingScroll = SB_THUMBTRACK;

    QWidget* Control(int id) const
    {
        auto it = controls.find(id);
        return it == controls.end() ? nullptr : it->second;
    }
};

bool CDialogWindow::HandleKey(QWidget* target, QKeyEvent* e)
{
    CDialog* dialog = m_pDialog;
    CWnd* wnd = target == this ? nullptr : dialog->FindWndForWidget(target);
    MSG msg;
    msg.message = WM_KEYDOWN;
    msg.wParam = VirtualKeyOf(e);
    msg.shift = (e->modifiers() & Qt::ShiftModifier) != 0;
    if (wnd && wnd->PreTranslateMessage(&msg))
        return true;
    // The dialog's keyboard interface.
    switch (msg.wParam) {
    case VK_TAB:
        Navigate(!msg.shift);
        return true;
    case VK_RETURN:
        if (auto* combo = qobject_cast<QComboBox*>(target); combo && combo->view() && combo->view()->isVisible())
            return false;
        dialog->PressEnter(target);
        return true;
    case VK_ESCAPE:
        dialog->PressEscape();
        return true;
    case VK_F1: {
        // The standard help command.
        MessageArgs help;
        help.message = WM_COMMAND;
        help.id = ID_HELP;
        dialog->DispatchFromWindow(help);
        return true;
    }
    case VK_F4:
        if (!(e->modifiers() & Qt::AltModifier))
            break;
        {
            // Alt+F4 is the window's close command, also where no window manager provides it.
            MessageArgs close;
            close.message = WM_SYSCOMMAND;
            close.nCode = SC_CLOSE;
            dialog->DispatchFromWindow(close);
        }
        return true;
    default:
        break;
    }
    const unsigned ch = CharacterOf(e);
    if (ch == 0 || target == this)
        return false;
    if (auto* edit = qobject_cast<QLineEdit*>(target); edit && edit->property("vxNumber").toBool()) {
        // A digits-only edit refuses every other printable character.
        if (ch >= 0x20 && (ch < '0' || ch > '9')) {
            MessageBeep();
            return true;
        }
    }
    if (!wnd)
        return false;
    wnd->TakeDefaultRequest();
    wnd->OnChar(ch, 1, 0);
    return !wnd->TakeDefaultRequest();
}

void CDialogWindow::contextMenuEvent(QContextMenuEvent* event)
{
    CMenu* menu = m_pDialog ? m_pDialog->GetSystemMenu(false) : nullptr;
    if (!menu || menu->Items().empty()) {
        event->ignore();
        return;
    }
    QMenu popup(this);
    for (const CMenu::Item& item : menu->Items()) {
        if (item.flags & MF_SEPARATOR) {
            popup.addSeparator();
            continue;
        }
        QAction* action = popup.addAction(ToQString(item.text));
        action->setData(item.id);
    }
    QAction* chosen = popup.exec(event->globalPos());
    if (chosen && m_pDialog) {
        MessageArgs args;
        args.message = WM_SYSCOMMAND;
        args.nCode = chosen->data().toUInt();
        m_pDialog->DispatchFromWindow(args);
    }
}

// ---------------------------------------------------------------- CDialog

CDialog::CDialog(int templateId, CWnd* parent)
    : m_nIDTemplate(templateId), m_pParentWnd(parent), m_pImpl(std::make_unique<Impl>())
{
}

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
    if (!t || !qobject_cast<QApplication*>(QCoreApplication::instance()) || HasWindow())
        return -1;

    // The owner: the parent window, else the application's main window (unless that is this
    // dialog); disabled for the run when it was enabled.
    QWidget* owner = nullptr;
    if (m_pParentWnd && m_pParentWnd->GetWidget())
        owner = m_pParentWnd->GetWidget()->window();
    else if (AfxGetApp() && AfxGetApp()->m_pMainWnd && AfxGetApp()->m_pMainWnd != this &&
             AfxGetApp()->m_pMainWnd->GetWidget())
        owner = AfxGetApp()->m_pMainWnd->GetWidget()->window();
    QPointer<QWidget> ownerGuard(owner);
    const CModalCursorLift lift;
    bool disabledOwner = false;
    if (owner && owner->isEnabled()) {
        owner->setEnabled(false);
        disabledOwner = true;
    }

    m_nModalResult = -1;
    m_pImpl->failed = false;
    m_pImpl->inModal = true;
    try {
        CreateFromTemplate(*t);
        m_pImpl->continueModal = true;
        m_pImpl->notify = true;
        const bool focusFirst = OnInitDialog();
        if (m_pImpl->window && m_pImpl->continueModal) {
            if (focusFirst) {
                for (QWidget* w : m_pImpl->order)
                    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden()) {
                        w->setFocus(Qt::TabFocusReason);
                        break;
                    }
            }
            if (owner) {
                // Centred on the owner, but kept on its screen.
                const QRect o = owner->frameGeometry();
                QPoint topLeft = o.center() - QPoint(m_pImpl->window->width() / 2, m_pImpl->window->height() / 2);
                if (const QScreen* screen = owner->screen()) {
                    const QRect area = screen->availableGeometry();
                    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - m_pImpl->window->width())));
                    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - m_pImpl->window->height())));
                }
                m_pImpl->window->move(topLeft);
            }
            m_pImpl->window->show();
            m_pImpl->window->raise();
            m_pImpl->window->activateWindow();
            QEventLoop loop;
            m_pImpl->loop = &loop;
            if (m_pImpl->continueModal)
                loop.exec(QEventLoop::DialogExec);
            m_pImpl->loop = nullptr;
        }
        if (m_pImpl->window)
            m_pImpl->window->hide();
    } catch (...) {
        m_pImpl->failed = true;
    }
    m_pImpl->loop = nullptr;
    if (m_pImpl->failed)
        m_nModalResult = -1;

    if (disabledOwner && ownerGuard)
        ownerGuard->setEnabled(true);
    if (ownerGuard)
        ownerGuard->activateWindow();

    if (HasWindow())
        DestroyWindow();
    m_pImpl->inModal = false;
    if (m_pImpl->window)  // left over by a DestroyWindow from inside one of its own events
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
    window->setObjectName(QStringLiteral("dialog%1").arg(t.id));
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
    const int alphabet = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    d.baseX = std::max(1, (alphabet / 26 + 1) / 2);
    d.baseY = std::max(1, fm.height());
    window->setFixedSize(MulDiv(t.cx, d.baseX, 4), MulDiv(t.cy, d.baseY, 8));
    SubclassWidget(window, 0);  // the dialog's own window: its title is its text

    if (t.style & WS_SYSMENU)
        d.sysMenu = std::make_unique<CMenu>();

    QButtonGroup* group = nullptr;
    int groupFirst = 0;
    for (const DialogItemTemplate& item : t.items) {
        const std::string cls = LowerCase(item.className);
        const unsigned long style = item.style;
        QWidget* w = nullptr;
        CRect r(item.x, item.y, item.x + item.cx, item.y + item.cy);
        MapDialogRect(&r);
        bool fixedHeight = true;

        if (cls == "button") {
            const unsigned long type = style & BS_TYPEMASK;
            if (type == BS_GROUPBOX) {
                w = new QGroupBox(ToQString(item.text), window);
            } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
                auto* b = new QCheckBox(ToQString(item.text), window);
                b->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
                w = b;
            } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
                auto* b = new QRadioButton(ToQString(item.text), window);
                b->setAutoExclusive(false);
                w = b;
            } else {
                auto* b = new QPushButton(ToQString(item.text), window);
                b->setAutoDefault(false);
                b->setDefault(type == BS_DEFPUSHBUTTON);
                w = b;
            }
        } else if (cls == "edit") {
            auto* e = new QLineEdit(window);
            e->setFrame((style & WS_BORDER) != 0 || (item.exStyle & WS_EX_CLIENTEDGE) != 0);
            e->setReadOnly((style & ES_READONLY) != 0);
            if (style & ES_PASSWORD)
                e->setEchoMode(QLineEdit::Password);
            if (style & ES_NUMBER)
                e->setProperty("vxNumber", true);
            const unsigned long align = style & 0x3;
            e->setAlignment(align == ES_CENTER ? Qt::AlignHCenter : align == ES_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
            e->setText(ToQString(item.text));
            w = e;
        } else if (cls == "static") {
            const unsigned long type = style & SS_TYPEMASK;
            auto* label = new QLabel(window);
            label->setTextFormat(Qt::PlainText);
            if (type == SS_ICON) {
                bool isNumber = false;
                const int iconId = ToQString(item.text).toInt(&isNumber);
                std::size_t size = 0;
                const std::string file = isNumber ? ProgramResources().FindFileResource("ICON", iconId) : std::string();
                const unsigned char* data = file.empty() ? nullptr : FindEmbeddedFile(file, size);
                QPixmap pixmap;
                if (data && pixmap.loadFromData(data, static_cast<uint>(size)))
                    label->setPixmap(pixmap.scaled(QSize(32, 32), Qt::KeepAspectRatio, Qt::SmoothTransformation));
                label->setProperty("vxIcon", ToQString(item.text));
            } else if (type == SS_BLACKRECT || type == SS_GRAYRECT || type == SS_WHITERECT) {
                label->setAutoFillBackground(true);
                QPalette pal = label->palette();
                pal.setColor(QPalette::Window, type == SS_BLACKRECT ? QColor(Qt::black)
                                               : type == SS_GRAYRECT ? QColor(Qt::gray) : QColor(Qt::white));
                label->setPalette(pal);
            } else if (type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_WHITEFRAME) {
                label->setFrameStyle(QFrame::Box | QFrame::Plain);
            } else if (type == SS_ETCHEDHORZ) {
                label->setFrameStyle(QFrame::HLine | QFrame::Sunken);
            } else {
                label->setText(ToQString(item.text));
                label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
                Qt::Alignment h = type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
                label->setAlignment(h | ((style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
            }
            if (style & SS_SUNKEN)
                label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            if ((item.exStyle & (WS_EX_STATICEDGE | WS_EX_CLIENTEDGE)) && type != SS_BLACKRECT)
                label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            w = label;
        } else if (cls == "combobox") {
            auto* c = new QComboBox(window);
            c->setEditable((style & 0x3) == CBS_DROPDOWN || (style & 0x3) == CBS_SIMPLE);
            if (style & CBS_SORT)
                c->setInsertPolicy(QComboBox::InsertAlphabetically);
            fixedHeight = false;  // the template's height is that of the dropped-down list
            w = c;
        } else if (cls == "msctls_trackbar32") {
            auto* s = new QSlider((style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, window);
            s->setRange(0, 100);  // the platform's trackbar range until the program sets one
            s->setPageStep(20);
            s->setTickPosition((style & TBS_NOTICKS) ? QSlider::NoTicks
                               : (style & TBS_BOTH) ? QSlider::TicksBothSides : QSlider::TicksBelow);
            w = s;
        } else if (cls == "msctls_progress32") {
            auto* p = new QProgressBar(window);
            p->setRange(0, 100);
            p->setValue(0);
            p->setTextVisible(false);
            p->setOrientation((style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
            w = p;
        } else if (cls == "syslink") {
            auto* label = new QLabel(window);
            label->setProperty("vxLink", true);
            label->setTextFormat(Qt::RichText);
            label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            label->setOpenExternalLinks(false);
            SetWidgetText(label, item.text);
            w = label;
        } else {
            w = new QWidget(window);
        }

        w->setObjectName(QString::number(item.id));
        w->setProperty("vxClass", ToQString(item.className));
        w->setFont(font);
        if (fixedHeight)
            w->setGeometry(r.left, r.top, r.Width(), r.Height());
        else
            w->setGeometry(r.left, r.top, r.Width(), w->sizeHint().height());
        w->setEnabled((style & WS_DISABLED) == 0);
        // Focus: tab stops take the keyboard focus by Tab; other controls only by click.
        const bool focusable = cls == "button" || cls == "edit" || cls == "combobox" || cls == "msctls_trackbar32" ||
                               cls == "syslink";
        const bool groupBox = cls == "button" && (style & BS_TYPEMASK) == BS_GROUPBOX;
        if ((style & WS_TABSTOP) && !groupBox)
            w->setFocusPolicy(Qt::StrongFocus);
        else if (focusable && !groupBox)
            w->setFocusPolicy(Qt::ClickFocus);
        else
            w->setFocusPolicy(Qt::NoFocus);
        w->setVisible((style & WS_VISIBLE) != 0);
        w->installEventFilter(window);

        // Radio groups run from a control with WS_GROUP to the next one.
        if (style & WS_GROUP)
            group = nullptr;
        if (IsRadio(item)) {
            if (!group) {
                group = new QButtonGroup(window);
                group->setExclusive(true);
                groupFirst = item.id;
            }
            auto* rb = static_cast<QAbstractButton*>(w);
            group->addButton(rb);
            d.radioGroups[groupFirst].push_back(rb);
        }

        d.order.push_back(w);
        d.styles[w] = style;
        if (item.id != IDC_STATIC && !d.controls.count(item.id))
            d.controls[item.id] = w;
    }
    // Notifications from the controls to the dialog.
    QObject* ctx = d.context.get();
    for (QWidget* w : d.order) {
        const int id = ControlId(w);
        auto send = [this, id](int code) {
            if (!m_pImpl->notify)
                return;
            MessageArgs args;
            args.message = WM_COMMAND;
            args.id = id;
            args.code = code;
            DispatchFromWindow(args);
        };
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            QObject::connect(b, &QAbstractButton::clicked, ctx, [send] { send(BN_CLICKED); });
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            QObject::connect(e, &QLineEdit::textChanged, ctx, [send] { send(EN_CHANGE); });
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            QObject::connect(c, &QComboBox::activated, ctx, [send] {
                send(CBN_SELCHANGE);
                send(CBN_SELENDOK);
            });
        } else if (auto* s = qobject_cast<QSlider*>(w)) {
            QObject::connect(s, &QAbstractSlider::actionTriggered, ctx, [this](int action) {
                switch (action) {
                case QAbstractSlider::SliderSingleStepAdd: m_pImpl->pendingScroll = SB_LINEDOWN; break;
                case QAbstractSlider::SliderSingleStepSub: m_pImpl->pendingScroll = SB_LINEUP; break;
                case QAbstractSlider::SliderPageStepAdd: m_pImpl->pendingScroll = SB_PAGEDOWN; break;
                case QAbstractSlider::SliderPageStepSub: m_pImpl->pendingScroll = SB_PAGEUP; break;
                case QAbstractSlider::SliderToMinimum: m_pImpl->pendingScroll = SB_TOP; break;
                case QAbstractSlider::SliderToMaximum: m_pImpl->pendingScroll = SB_BOTTOM; break;
                default: m_pImpl->pendingScroll = SB_THUMBTRACK; break;
                }
            });
            auto scroll = [this, id, s](unsigned code) {
                if (!m_pImpl->notify)
                    return;
                MessageArgs args;
                args.message = s->orientation() == Qt::Horizontal ? WM_HSCROLL : WM_VSCROLL;
                args.nCode = code;
                args.nPos = static_cast<unsigned>(s->value());
                args.pWnd = GetDlgItem(id);
                args.id = id;
                DispatchFromWindow(args);
            };
            QObject::connect(s, &QAbstractSlider::valueChanged, ctx, [this, scroll] {
                const unsigned code = static_cast<unsigned>(m_pImpl->pendingScroll);
                m_pImpl->pendingScroll = SB_THUMBTRACK;
                scroll(code);
            });
            QObject::connect(s, &QAbstractSlider::sliderReleased, ctx, [scroll] { scroll(SB_ENDSCROLL); });
        } else if (auto* label = qobject_cast<QLabel*>(w); label && label->property("vxLink").toBool()) {
            QObject::connect(label, &QLabel::linkActivated, ctx, [this, id](const QString&) {
                if (!m_pImpl->notify)
                    return;
                NMHDR header;
                header.hwndFrom = GetDlgItem(id);
                header.idFrom = id;
                header.code = NM_CLICK;
                LRESULT result = 0;
                MessageArgs args;
                args.message = WM_NOTIFY;
                args.id = id;
                args.code = NM_CLICK;
                args.pNMHDR = &header;
                args.pResult = &result;
                DispatchFromWindow(args);
            });
        }
    }
    return true;
}

void CDialog::DispatchFromWindow(const MessageArgs& args)
{
    // An exception must not unwind through the toolkit's event loop: it ends the run with -1.
    try {
        SendMessage(args);
    } catch (...) {
        m_pImpl->failed = true;
        m_nModalResult = -1;
        m_pImpl->continueModal = false;
        if (m_pImpl->loop)
            m_pImpl->loop->exit();
    }
}

void CDialog::PressEnter(QWidget* focus)
{
    int id = 0;
    if (auto* pb = qobject_cast<QPushButton*>(focus); pb && focus != m_pImpl->window)
        id = ControlId(pb);
    else
        id = GetDefID();
    if (QWidget* ctrl = m_pImpl->Control(id); ctrl && !ctrl->isEnabled()) {
        MessageBeep();
        return;
    }
    MessageArgs args;
    args.message = WM_COMMAND;
    args.id = id;
    args.code = BN_CLICKED;
    DispatchFromWindow(args);
}

void CDialog::PressEscape()
{
    if (QWidget* ctrl = m_pImpl->Control(IDCANCEL); ctrl && !ctrl->isEnabled()) {
        MessageBeep();
        return;
    }
    MessageArgs args;
    args.message = WM_COMMAND;
    args.id = IDCANCEL;
    args.code = BN_CLICKED;
    DispatchFromWindow(args);
}

int CDialog::GetDefID() const
{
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
    if (m_pImpl->Control(id) != widget)
        return nullptr;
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
        for (const auto& [id, items] : t->initialItems)
            if (auto* combo = qobject_cast<QComboBox*>(m_pImpl->Control(id)))
                for (const std::string& text : items)
                    combo->addItem(ToQString(text));
        for (const auto& [id, items] : t->initialItems)
            if (auto* combo = qobject_cast<QComboBox*>(m_pImpl->Control(id)); combo && !combo->isEditable())
                combo->setCurrentIndex(-1);
    }
    UpdateData(false);
    return true;
}

void CDialog::OnOK()
{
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

void CDialog::DoDataExchange(CDataExchange*) {}

bool CDialog::UpdateData(bool saveAndValidate)
{
    if (!m_pImpl->window)
        return false;
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailure&) {
        return false;
    }
    return true;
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
    m_pImpl->kept[id] = std::move(wnd);
    return raw;
}

void CDialog::SetDlgItemText(int id, const std::string& text)
{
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
    for (auto& [id, wnd] : d.bound)
        wnd->Detach();
    d.bound.clear();
    d.kept.clear();
    d.context.reset();  // no control reaches this dialog any more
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
    MessageArgs destroy;
    destroy.message = WM_DESTROY;
    SendMessage(destroy);
    ReleaseWindow();
    CDialogWindow* window = m_pImpl->window;
    Detach();
    window->hide();
    if (!m_pImpl->inModal)
        delete window;  // inside a modal run the run deletes it once the loop has returned
    m_pImpl->continueModal = false;
    if (m_pImpl->loop)
        m_pImpl->loop->exit();
    return true;
}

// ---------------------------------------------------------------- data exchange

void CDataExchange::Fail()
{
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

[[noreturn]] void Refuse(CDataExchange* pDX, QWidget* w, const char* text)
{
    AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    w->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->selectAll();
    pDX->Fail();
}

void SetTextIfDifferent(QWidget* w, const std::string& text)
{
    if (GetWidgetText(w) != text)
        SetWidgetText(w, text);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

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
    errno = 0;
    const long parsed = std::strtol(begin, &end, 10);
    bool ok = end != begin && errno == 0 && parsed >= INT_MIN && parsed <= INT_MAX;
    if (ok)
        for (const char* p = end; *p; ++p)
            if (!IsBlank(*p))
                ok = false;
    if (!ok)
        Refuse(pDX, w, kDdxIntegerRefusal);
    value = static_cast<int>(parsed);
}

void DDX_Text(CDataExchange* pDX, int id, double& value)
{
    QWidget* w = pDX->PrepareCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", value);
        SetTextIfDifferent(w, buffer);
        return;
    }
    const std::string text = GetWidgetText(w);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(begin, &end);
    bool ok = end != begin && errno == 0 && std::isfinite(parsed);
    if (ok)
        for (const char* p = end; *p; ++p)
            if (!IsBlank(*p))
                ok = false;
    if (!ok)
        Refuse(pDX, w, kDdxNumberRefusal);
    value = parsed;
}

void DDX_Check(CDataExchange* pDX, int id, int& value)
{
    auto* b = qobject_cast<QAbstractButton*>(pDX->PrepareCtrl(id));
    if (!b)
        return;
    auto* box = qobject_cast<QCheckBox*>(b);
    if (pDX->m_bSaveAndValidate) {
        value = box ? (box->checkState() == Qt::Checked ? 1 : box->checkState() == Qt::PartiallyChecked ? 2 : 0)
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
        QSignalBlocker block(combo);
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    QWidget* w = pDX->PrepareCtrl(id);
    CDialog::Impl& d = *pDX->m_pDlgWnd->m_pImpl;
    if (control.GetWidget() == w)
        return;
    d.kept.erase(id);
    control.SubclassWidget(w, id);
    control.SetParentWnd(pDX->m_pDlgWnd);
    d.bound[id] = &control;
}

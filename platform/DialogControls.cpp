// The control factory of the dialog runtime: one table row per control class of the templates
// (maker, focus, height), the makers that turn a template item's text and styles into the
// widget's state, and the dialog font.
#include "platform/DialogControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "platform/DialogWindow.h"
#include "platform/QtControls.h"
#include "platform/WinDefs.h"

namespace {

std::string LowerCase(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsGroupBox(const DialogItemTemplate& item)
{
    return LowerCase(item.className) == "button" && (item.style & BS_TYPEMASK) == BS_GROUPBOX;
}

QWidget* MakeButton(const DialogItemTemplate& item, QWidget* parent)
{
    const unsigned long type = item.style & BS_TYPEMASK;
    if (type == BS_GROUPBOX)
        return new QGroupBox(ToQString(item.text), parent);
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
        auto* b = new QCheckBox(ToQString(item.text), parent);
        b->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        return b;
    }
    if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        // The dialog groups its radio buttons itself (from WS_GROUP to WS_GROUP).
        auto* b = new QRadioButton(ToQString(item.text), parent);
        b->setAutoExclusive(false);
        return b;
    }
    auto* b = new QPushButton(ToQString(item.text), parent);
    b->setAutoDefault(false);
    b->setDefault(type == BS_DEFPUSHBUTTON);
    return b;
}

QWidget* MakeEdit(const DialogItemTemplate& item, QWidget* parent)
{
    const unsigned long style = item.style;
    auto* e = new QLineEdit(parent);
    e->setFrame((style & WS_BORDER) != 0 || (item.exStyle & WS_EX_CLIENTEDGE) != 0);
    e->setReadOnly((style & ES_READONLY) != 0);
    if (style & ES_PASSWORD)
        e->setEchoMode(QLineEdit::Password);
    if (style & ES_NUMBER)
        e->setProperty("vxNumber", true);
    const unsigned long align = style & 0x3;
    e->setAlignment(align == ES_CENTER ? Qt::AlignHCenter : align == ES_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
    e->setText(ToQString(item.text));
    return e;
}

// The icon of an SS_ICON static: the item's text is the icon's resource number.
void ShowIcon(QLabel* label, const DialogItemTemplate& item)
{
    bool isNumber = false;
    const int iconId = ToQString(item.text).toInt(&isNumber);
    std::size_t size = 0;
    const std::string file = isNumber ? ProgramResources().FindFileResource("ICON", iconId) : std::string();
    const unsigned char* data = file.empty() ? nullptr : FindEmbeddedFile(file, size);
    QPixmap pixmap;
    if (data && pixmap.loadFromData(data, static_cast<uint>(size)))
        label->setPixmap(pixmap.scaled(QSize(32, 32), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label->setProperty("vxIcon", ToQString(item.text));
}

QWidget* MakeStatic(const DialogItemTemplate& item, QWidget* parent)
{
    const unsigned long style = item.style;
    const unsigned long type = style & SS_TYPEMASK;
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (type == SS_ICON) {
        ShowIcon(label, item);
    } else if (type == SS_BLACKRECT || type == SS_GRAYRECT || type == SS_WHITERECT) {
        label->setAutoFillBackground(true);
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, type == SS_BLACKRECT  ? QColor(Qt::black)
                                       : type == SS_GRAYRECT ? QColor(Qt::gray)
                                                             : QColor(Qt::white));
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
    return label;
}

QWidget* MakeComboBox(const DialogItemTemplate& item, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setEditable((item.style & 0x3) == CBS_DROPDOWN || (item.style & 0x3) == CBS_SIMPLE);
    if (item.style & CBS_SORT)
        c->setInsertPolicy(QComboBox::InsertAlphabetically);
    return c;
}

QWidget* MakeTrackbar(const DialogItemTemplate& item, QWidget* parent)
{
    const unsigned long style = item.style;
    auto* s = new QSlider((style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    s->setRange(0, 100); // the platform's trackbar range until the program sets one
    s->setPageStep(20);
    s->setTickPosition((style & TBS_NOTICKS) ? QSlider::NoTicks
                       : (style & TBS_BOTH)  ? QSlider::TicksBothSides
                                             : QSlider::TicksBelow);
    return s;
}

QWidget* MakeProgress(const DialogItemTemplate& item, QWidget* parent)
{
    auto* p = new QProgressBar(parent);
    p->setRange(0, 100);
    p->setValue(0);
    p->setTextVisible(false);
    p->setOrientation((item.style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
    return p;
}

QWidget* MakeLink(const DialogItemTemplate& item, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setProperty("vxLink", true);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setOpenExternalLinks(false);
    SetWidgetText(label, item.text);
    return label;
}

QWidget* MakePlain(const DialogItemTemplate&, QWidget* parent)
{
    return new QWidget(parent);
}

struct ControlClass
{
    const char* name; // lower case
    QWidget* (*make)(const DialogItemTemplate& item, QWidget* parent);
    bool focusable;   // takes the focus by click, and by Tab as a tab stop
    bool fixedHeight; // false: the widget's own height, not the template's
};

constexpr ControlClass kControlClasses[] = {
    {"button", MakeButton, true, true},
    {"edit", MakeEdit, true, true},
    {"static", MakeStatic, false, true},
    {"combobox", MakeComboBox, true, false}, // the template's height is that of the dropped-down list
    {"msctls_trackbar32", MakeTrackbar, true, true},
    {"msctls_progress32", MakeProgress, false, true},
    {"syslink", MakeLink, true, true},
};

// Any other class: a plain widget that only a tab stop makes focusable.
constexpr ControlClass kUnknownClass = {"", MakePlain, false, true};

const ControlClass& ClassOf(const DialogItemTemplate& item)
{
    const std::string name = LowerCase(item.className);
    for (const ControlClass& c : kControlClasses)
        if (name == c.name)
            return c;
    return kUnknownClass;
}

} // namespace

bool IsRadioItem(const DialogItemTemplate& item)
{
    const unsigned long type = item.style & BS_TYPEMASK;
    return LowerCase(item.className) == "button" && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
}

QWidget* CreateDialogControl(const DialogItemTemplate& item, QWidget* parent, const QFont& font, const RECT& rect)
{
    const ControlClass& kind = ClassOf(item);
    const unsigned long style = item.style;
    QWidget* w = kind.make(item, parent);

    w->setObjectName(QString::number(item.id));
    w->setProperty("vxClass", ToQString(item.className));
    w->setFont(font);
    const int height = kind.fixedHeight ? rect.bottom - rect.top : w->sizeHint().height();
    w->setGeometry(rect.left, rect.top, rect.right - rect.left, height);
    w->setEnabled((style & WS_DISABLED) == 0);
    // Focus: tab stops take the keyboard focus by Tab; other controls only by click.
    const bool groupBox = IsGroupBox(item);
    if ((style & WS_TABSTOP) && !groupBox)
        w->setFocusPolicy(Qt::StrongFocus);
    else if (kind.focusable && !groupBox)
        w->setFocusPolicy(Qt::ClickFocus);
    else
        w->setFocusPolicy(Qt::NoFocus);
    w->setVisible((style & WS_VISIBLE) != 0);
    return w;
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

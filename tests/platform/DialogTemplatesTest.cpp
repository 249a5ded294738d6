// Every dialog template opens in English and in Russian with exactly the controls that the
// dialogs' tables list: id, kind, text, visibility, state and place (dialog units turned into
// pixels with the dialog font's base units). A screenshot of each is kept as a test artefact
// and checked for clipped or overlapping texts.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>

#include <QRegularExpression>

#include <set>
#include <sstream>
#include <vector>

#include "DialogTestUtil.h"
#include "platform/Platform.h"
#include "platform/Resources.h"

namespace {

// One row of a dialog table after parsing; any flag the row leaves out keeps its default of false,
// so a control is expected visible, enabled and editable unless the row says otherwise.
struct ExpectedControl
{
    // The table's kind word, compared as a string with what KindOf reports for the widget.
    std::string kind;
    // Control id; the unnumbered controls carry -1, which FindControl and the tests compare
    // against IDC_STATIC.
    int id = 0;
    std::string text;
    bool hidden = false;
    bool disabled = false;
    bool readOnly = false;
    // Place and size in dialog units: horizontal values are later scaled by base.cx / 4 and
    // vertical ones by base.cy / 8.
    int x = 0, y = 0, cx = 0, cy = 0;
};

// One template in one language: the caption and size that the opened window must have, plus the
// raw table that ParseControls turns into ExpectedControl rows.
struct TemplateCase
{
    int id;
    // UI_ENGLISH or UI_RUSSIAN; it picks the language scope for the window tests and the
    // "-en"/"-ru" or "_en"/"_ru" suffix in names.
    int language;
    const char* caption;
    // Window size in dialog units, compared with the window's width and height after the same
    // scaling the controls get.
    int cx, cy;
    const char* controls; // one control a line: kind id [hidden] [disabled] [readonly] "text" x,y,cx,cy
};

// Reads the table one line at a time, in table order; for example `push 1027 hidden disabled
// "Integral views" 278,148,48,14` gives kind push, id 1027, hidden and disabled set, that text,
// and x=278, y=148, cx=48, cy=14.
std::vector<ExpectedControl> ParseControls(const char* table)
{
    std::vector<ExpectedControl> result;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        // Each raw table starts with a line break right after its opening delimiter, so its first
        // line is empty and is skipped here, as is any line of spaces only.
        if (line.find_first_not_of(' ') == std::string::npos)
            continue;
        ExpectedControl c;
        std::istringstream in(line);
        in >> c.kind >> c.id;
        std::string word;
        // Flag words are read until the next non-blank character is the opening quote; a word that
        // is none of the three flags is read and ignored.
        while (in >> std::ws && in.peek() != '"' && in >> word) {
            if (word == "hidden")
                c.hidden = true;
            else if (word == "disabled")
                c.disabled = true;
            else if (word == "readonly")
                c.readOnly = true;
        }
        // Drops the opening quote; getline then reads up to the closing quote, so a text may hold
        // spaces but no quote, and "" gives an empty text.
        in.get();
        std::getline(in, c.text, '"');
        char comma;
        in >> c.x >> comma >> c.y >> comma >> c.cx >> comma >> c.cy;
        result.push_back(c);
    }
    return result;
}

// The tables of the dialogs, written out as the program's dialogs are meant to be.
const TemplateCase kTemplates[] = {
    {100, UI_ENGLISH, "About Voxtrel", 235, 100, R"T(
icon -1 "" 11,17,20,20
static -1 "Voxtrel Version 4.0" 40,10,119,8
static -1 "Developed by" 40,25,119,8
defpush 1 "OK" 178,79,50,14
static -1 hidden "and" 115,40,13,8
static -1 "This program uses the FreeImage library" 40,68,126,8
link 1016 "<a>Author's home page</a>" 40,53,74,9
link 1014 "<a>The Voxtrel team</a>" 40,39,75,9
link 1015 hidden "<a>The Voxtrel team</a>" 135,39,60,9
)T"},
    {100, UI_RUSSIAN, "About Voxtrel", 235, 104, R"T(
icon -1 "" 11,17,20,20
static -1 "Voxtrel 4.0" 40,10,119,8
static -1 "Разработчики" 40,25,119,8
defpush 1 "Закрыть" 178,83,50,14
static -1 hidden "и" 127,40,8,8
static -1 "Программа использует библиотеку FreeImage" 40,68,157,8
link 1016 "<a>Сайт автора программы</a>" 40,54,87,9
link 1014 "<a>Команда Voxtrel</a>" 40,39,81,9
link 1015 hidden "<a>Команда Voxtrel</a>" 141,39,78,9
)T"},
    {102, UI_ENGLISH, "Voxtrel", 374, 343, R"T(
static -1 "Image:" 7,7,28,8
static 1001 "" 7,19,175,8
frame 1038 hidden "" 7,30,132,84
push 1000 "Open..." 143,30,37,14
push 1051 "Batch..." 143,48,37,14
static -1 "Depth map:" 196,7,38,8
static 1003 "" 194,19,173,8
frame 1039 hidden "" 192,30,132,84
push 1002 "Open..." 328,30,37,14
push 1031 "Smooth..." 328,48,37,14
push 1052 "Batch..." 328,66,37,14
group -1 "Settings" 7,124,360,136
static -1 "Number of views:" 18,140,56,8
edit 1004 "" 206,137,44,14
static -1 "Parallax, % of image width:" 15,159,91,8
slider 1066 "" 105,156,99,15
edit 1006 "" 206,156,44,14
static -1 "Stereo window position, %:" 14,179,85,8
slider 1029 "" 105,176,99,15
edit 1024 readonly "" 206,176,44,14
check 1033 "Delete temporary files" 15,198,83,10
check 1019 "&Preview images" 15,214,65,10
push 1009 "&Anaglyph image..." 7,269,64,14
push 1047 "ChromaDepth..." 7,288,64,14
push 1036 "ViewMaster" 75,269,64,14
push 1044 "Cross eyed" 143,269,64,14
push 1007 "Lenticular &views" 75,288,64,14
edit 1005 hidden "" 346,133,12,14
check 1008 hidden "Auto parallax calculation" 212,262,93,10
edit 1017 hidden "" 299,285,14,14
combo 1010 hidden "" 315,169,44,72
push 1027 hidden disabled "Integral views" 278,148,48,14
push 1018 "Help" 305,311,30,12
push 1028 "About" 337,311,30,12
static -1 hidden "Viewing angle, degrees:" 269,133,76,8
static -1 hidden "Save as:" 281,173,31,8
progress 1011 "" 7,328,360,8
static -1 hidden "Depth map smoothing, px:" 213,287,83,8
static 1022 "Ready" 7,311,163,12
push 1045 hidden disabled "LC Shutter" 329,148,38,14
check 1046 "Fill the gaps" 105,198,107,10
push 1057 hidden "Test" 309,189,50,14
check 1058 hidden "Save lenticular views as multilayered PSD" 213,273,147,10
push 1059 "Load project" 173,311,64,12
push 1061 "Save project" 239,311,64,12
push 1065 "Split to layers..." 143,288,64,14
check 1068 "Preview" 143,104,41,10
check 1069 "Preview" 328,104,41,10
radio 1083 "Copy pixels (quick algortithm)" 117,210,107,10
radio 1084 "Blooring" 117,222,41,10
radio 1085 "Mirror pixels" 117,234,53,10
radio 1086 "In-paint tool (consumes a much time ~1 hour)" 117,246,157,10
)T"},
    {102, UI_RUSSIAN, "Voxtrel", 402, 358, R"T(
static -1 "Изображение:" 7,6,65,8
static 1001 "" 7,17,187,8
frame 1038 hidden "" 7,27,140,90
push 1000 "Открыть..." 151,27,44,14
push 1051 "Пакет..." 151,45,44,14
static -1 "Карта глубины:" 207,6,60,8
static 1003 "" 207,17,188,8
frame 1039 hidden "" 207,27,140,90
push 1002 "Открыть..." 351,27,44,14
push 1031 "Сгладить" 351,45,44,14
push 1052 "Пакет..." 351,63,44,14
group -1 "Установки" 7,129,388,143
static -1 "Число ракурсов:" 17,147,58,8
edit 1004 "" 220,144,42,14
static -1 "Параллакс, % от ширины:" 17,165,94,8
slider 1066 "" 117,162,98,15
edit 1006 "" 220,162,42,14
static -1 "Положение стереоокна, %:" 17,183,101,8
slider 1029 "" 117,180,98,15
edit 1024 "" 220,180,42,14
check 1033 "Удалить временные файлы" 17,201,110,10
check 1019 "Предпросмотр" 17,216,66,10
push 1009 "Анаглиф..." 7,283,76,14
push 1047 "ChromaDepth..." 7,301,76,14
push 1036 "Параллельный просмотр" 86,283,108,14
push 1044 "Перекрестный просмотр" 197,283,108,14
push 1007 "Стереоракурсы" 86,301,108,14
edit 1005 hidden "" 306,207,13,14
check 1008 hidden "Авто" 357,209,32,10
edit 1017 hidden "" 381,194,13,14
radio 1020 hidden "Серый" 369,138,18,10
radio 1021 hidden "Цветной" 369,149,17,10
combo 1010 hidden "" 337,154,16,72
push 1027 hidden disabled "Интегральное стерео" 369,166,6,14
push 1018 "Справка" 309,326,34,12
push 1028 "О программе" 345,326,50,12
static -1 hidden "Угол обзора, град.:" 282,212,23,8
static -1 hidden "Сохранить как :" 313,156,15,8
progress 1011 "" 7,344,388,7
static -1 hidden "Сглаживание карты глубины, px:" 357,196,17,8
static 1022 "Ready" 7,326,159,12
push 1045 hidden disabled "Ж/к затвор" 379,166,6,14
check 1046 "Дорисовать разрывы" 135,201,101,10
push 1057 hidden "Test" 293,191,28,9
check 1058 hidden "Сохранить стереоракурсы в многослойном  PSD" 327,210,22,10
push 1059 "Загрузить проект" 169,326,68,12
push 1061 "Сохранить проект" 239,326,68,12
push 1065 "Разделить на слои..." 197,301,108,14
check 1068 "Просмотр" 151,107,48,10
check 1069 "Просмотр" 351,107,48,10
radio 1083 "Копирование пикселей (быстрый алгоритм)" 145,217,165,10
radio 1084 "Размытие областей" 145,230,82,10
radio 1085 "Отражение областей" 145,243,88,10
radio 1086 "Дорисовка текстуры (требует много времени ~1 часа)" 145,256,203,10
)T"},
    {132, UI_ENGLISH, "Segmentation Smoothing", 291, 78, R"T(
defpush 1 "Close" 234,57,50,14
static -1 "Outline image level:" 7,10,62,8
slider 1028 "" 75,7,100,15
edit 1026 disabled "" 180,7,20,14
push 1027 "Create outline image" 207,7,77,14
static -1 "Smoothing degree:" 7,35,60,8
edit 1030 "" 80,32,25,14
push 1029 "Smooth depth map" 117,32,77,14
push 1032 "Open depth map" 206,32,78,14
)T"},
    {132, UI_RUSSIAN, "Сглаживание сегментов", 313, 78, R"T(
defpush 1 "Закрыть" 256,57,50,14
static -1 "Уровень контуров:" 7,10,66,8
slider 1028 "" 75,7,100,15
edit 1026 disabled "" 180,7,20,14
push 1027 "Создать контур" 207,7,99,14
static -1 "Степень сглаживания:" 7,35,76,8
edit 1030 "" 85,32,25,14
push 1029 "Сгладить карту глубины" 114,32,94,14
push 1032 "Открыть карту глубины" 212,32,94,14
)T"},
    {133, UI_ENGLISH, "Image Preview", 540, 394, R"T(
push 2 "Close" 483,373,50,14
static -1 "File name:" 7,379,33,8
static 1037 "...................." 43,379,234,8
frame 1040 hidden "" 7,7,470,370
push 1042 "Zoom &In" 483,7,50,14
push 1043 "Zoom &Out" 483,23,50,14
)T"},
    {133, UI_RUSSIAN, "Просмотр изображения", 540, 394, R"T(
push 2 "Закрыть" 483,373,50,14
static -1 "Файл:" 7,379,22,8
static 1037 "...................." 43,379,234,8
frame 1040 hidden "" 7,7,470,370
push 1042 "Увеличить" 483,7,50,14
push 1043 "Уменьшить" 483,23,50,14
)T"},
    {137, UI_ENGLISH, "ChromaDepth", 227, 55, R"T(
static -1 "ChromaDepth front colour:" 7,10,84,8
slider 1049 "" 93,7,100,15
edit 1048 disabled "" 195,7,25,14
progress 1050 hidden "" 7,35,123,14
defpush 1 "Save" 135,35,40,14
push 2 "Close" 180,35,40,14
)T"},
    {137, UI_RUSSIAN, "ChromaDepth", 227, 55, R"T(
static -1 "Цвет переднего плана:" 7,10,79,8
slider 1049 "" 93,7,100,15
edit 1048 disabled "" 195,7,25,14
progress 1050 hidden "" 7,35,123,14
defpush 1 "Сохранить" 134,35,46,14
push 2 "Закрыть" 184,35,36,14
)T"},
    {142, UI_ENGLISH, "Switch Language", 186, 57, R"T(
defpush 1 "OK" 75,36,50,14
push 2 "Cancel" 129,36,50,14
static -1 "Program language:" 7,9,60,8
combo 1055 "" 80,7,99,51
rect -1 "" 7,28,172,1
)T"},
    {142, UI_RUSSIAN, "Переключение языка", 186, 57, R"T(
defpush 1 "Принять" 75,36,50,14
push 2 "Отменить" 129,36,50,14
static -1 "Язык программы:" 7,9,63,8
combo 1055 "" 80,7,99,52
rect -1 "" 7,28,172,1
)T"},
    {143, UI_ENGLISH, "Anaglyph", 158, 74, R"T(
radio 1020 "Grey Red-Cyan" 7,7,69,10
radio 1056 "Halfcolour Red-Cyan" 7,21,81,10
radio 1021 "Colour Red-Cyan" 7,35,75,10
defpush 1 "Save" 47,53,50,14
push 2 "Close" 101,53,50,14
)T"},
    {143, UI_RUSSIAN, "Анаглиф", 158, 74, R"T(
radio 1020 "Серый красно-голубой" 7,7,90,10
radio 1056 "Полуцветной красно-голубой" 7,21,115,10
radio 1021 "Цветной красно-голубой" 7,35,99,10
defpush 1 "Сохранить" 47,53,50,14
push 2 "Закрыть" 101,53,50,14
)T"},
    {145, UI_ENGLISH, "Layers number", 184, 57, R"T(
defpush 1 "OK" 73,36,50,14
push 2 "Cancel" 127,36,50,14
static -1 "Layers number:" 7,10,51,8
edit 1067 "" 65,7,40,14
)T"},
    {145, UI_RUSSIAN, "Число слоёв", 184, 57, R"T(
defpush 1 "Сохранить" 73,36,50,14
push 2 "Закрыть" 127,36,50,14
static -1 "Число слоёв:" 7,10,45,8
edit 1067 "" 65,7,40,14
)T"},
};

// Scales dialog units to pixels, rounding halves up for non-negative values: 100 units high with
// base.cy 13 gives (1300 + 4) / 8 = 163, where the exact value is 162.5.
int MulDivRound(int value, int numerator, int denominator)
{
    return (value * numerator + denominator / 2) / denominator;
}

// Returns the text a control shows, or the empty string for controls with none, such as sliders,
// combos and progress bars, matching the "" in the tables. Links are QLabels, so the vxLink check
// must come before the QLabel branch to return the stored markup with its <a> tags, which the
// tables also carry.
QString WidgetText(QWidget* w)
{
    if (w->property("vxLink").toBool())
        return w->property("vxMarkup").toString();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    return QString();
}

// The kind of control as the tables name it.
std::string KindOf(QWidget* w)
{
    // QPushButton, QCheckBox and QRadioButton are separate QAbstractButton subclasses, so the
    // order of these three checks does not matter; a default button reports as defpush.
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->isDefault() ? "defpush" : "push";
    if (qobject_cast<QCheckBox*>(w))
        return "check";
    if (qobject_cast<QRadioButton*>(w))
        return "radio";
    if (qobject_cast<QGroupBox*>(w))
        return "group";
    if (qobject_cast<QLineEdit*>(w))
        return "edit";
    if (qobject_cast<QComboBox*>(w))
        return "combo";
    if (auto* s = qobject_cast<QSlider*>(w))
        return s->orientation() == Qt::Horizontal && s->tickPosition() == QSlider::NoTicks ? "slider" : "slider?";
    if (qobject_cast<QProgressBar*>(w))
        return "progress";
    // Several table kinds come out as QLabel; they are told apart in this order: link property,
    // icon property, box frame, auto-filled background, else plain static. A label with both a box
    // frame and a filled background therefore counts as frame.
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->property("vxLink").toBool())
            return "link";
        if (l->property("vxIcon").isValid())
            return "icon";
        if (l->frameShape() == QFrame::Box)
            return "frame";
        if (l->autoFillBackground())
            return "rect";
        return "static";
    }
    // "?" matches no table kind, so a widget of any other class fails the kind check.
    return "?";
}

// The control the table means: by id, and for the unnumbered ones (-1) by kind and text.
QWidget* FindControl(QWidget* window, const ExpectedControl& c)
{
    // Controls are found by object name equal to the decimal id among direct children only, so
    // every unnumbered control shares the name "-1". A numbered id returns its first match; an
    // unnumbered one returns the first with the same kind and text, so two such rows with equal
    // kind and text would both resolve to one widget.
    const auto all = window->findChildren<QWidget*>(QString::number(c.id), Qt::FindDirectChildrenOnly);
    for (QWidget* w : all)
        if (c.id != IDC_STATIC || (KindOf(w) == c.kind && WidgetText(w) == QString::fromStdString(c.text)))
            return w;
    return nullptr;
}

// For example id 102 in Russian gives "102-ru"; it names the screenshot file and the printed case.
std::string CaseName(const TemplateCase& t)
{
    return std::to_string(t.id) + (t.language == UI_RUSSIAN ? "-ru" : "-en");
}

// What CTest shows for a case: the template and its language, not the struct's raw bytes.
void PrintTo(const TemplateCase& t, std::ostream* os)
{
    *os << "template " << CaseName(t);
}

// Empty fixture; each test below runs once per entry of kTemplates through
// INSTANTIATE_TEST_SUITE_P.
class DialogTemplates : public ::testing::TestWithParam<TemplateCase>
{
};

TEST_P(DialogTemplates, OpensWithEveryControlOfItsTable)
{
    const TemplateCase& t = GetParam();
    // The scope object lives until the end of the test body, so it covers DoModal and the onInit
    // callback.
    CLanguageScope language(t.language);
    const std::vector<ExpectedControl> expected = ParseControls(t.controls);
    CProbeDialog dlg(t.id);
    bool initialised = false;
    // The callback runs inside DoModal and captures by reference; the flag shows afterwards that
    // it ran at all, since otherwise none of its checks would have been made.
    dlg.onInit = [&](CProbeDialog& d) {
        initialised = true;
        QWidget* window = d.Window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle().toStdString(), t.caption);
        // The same base units scale both the window size and every control, so a table and a
        // window agree only if both use the dialog font's units.
        const CSize base = d.GetBaseUnits();
        EXPECT_EQ(window->width(), MulDivRound(t.cx, base.cx, 4));
        EXPECT_EQ(window->height(), MulDivRound(t.cy, base.cy, 8));
        // Exactly the listed controls, no more.
        EXPECT_EQ(window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
                  static_cast<qsizetype>(expected.size()));
        for (const ExpectedControl& c : expected) {
            // Labels every failure inside the loop with the control's id and text, since many rows
            // share id -1.
            SCOPED_TRACE("control " + std::to_string(c.id) + " \"" + c.text + "\"");
            QWidget* w = FindControl(window, c);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(KindOf(w), c.kind);
            EXPECT_EQ(WidgetText(w).toStdString(), c.text);
            // isHidden is true only for widgets hidden explicitly, so it gives the table's hidden
            // flag even before the dialog itself is on screen.
            EXPECT_EQ(w->isHidden(), c.hidden);
            EXPECT_EQ(w->isEnabled(), !c.disabled);
            // The readonly flag is checked only for line edits; on other kinds it is parsed and
            // not checked.
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                EXPECT_EQ(e->isReadOnly(), c.readOnly);
            }
            // Each edge is rounded from its own sum of dialog units and the size is the difference
            // of edges, so controls whose edges meet in the table also meet in pixels, with no
            // one-pixel gaps or overlaps from rounding sizes separately.
            const int left = MulDivRound(c.x, base.cx, 4);
            const int top = MulDivRound(c.y, base.cy, 8);
            const int right = MulDivRound(c.x + c.cx, base.cx, 4);
            const int bottom = MulDivRound(c.y + c.cy, base.cy, 8);
            EXPECT_EQ(w->x(), left);
            EXPECT_EQ(w->y(), top);
            EXPECT_EQ(w->width(), right - left);
            if (c.kind != "combo") { // a combo box's height in the template is its list's
                EXPECT_EQ(w->height(), bottom - top);
            }
            // Numbered controls must also give the same text through the dialog's GetDlgItem
            // lookup, not only through the Qt widget.
            if (c.id != IDC_STATIC) {
                EXPECT_EQ(d.GetDlgItem(c.id)->GetWindowText(), c.text);
            }
        }
        // Ends the modal loop with IDOK, which DoModal must return below.
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(initialised);
    // After DoModal returns, the dialog must no longer have a window.
    EXPECT_FALSE(dlg.HasWindow());
}

// Texts must be readable: every visible text fits its control, and no two visible texts
// overlap. The rendering is kept under the build folder for people to look at.
TEST_P(DialogTemplates, RendersWithoutClippedOrOverlappingTexts)
{
    // Uses onShown rather than onInit, so the grab and the measurements see the window as it is
    // laid out and painted.
    const TemplateCase& t = GetParam();
    CLanguageScope language(t.language);
    CProbeDialog dlg(t.id);
    std::vector<std::string> problems;
    dlg.onShown = [&](CProbeDialog& d) {
        QWidget* window = d.Window();
        // mkpath creates the nested folder when missing; save returns false if the file cannot be
        // written, which fails the test.
        const QString dir = QStringLiteral(VOXTREL_ARTIFACT_DIR) + "/dialogs";
        QDir().mkpath(dir);
        EXPECT_TRUE(window->grab().save(dir + "/" + QString::fromStdString(CaseName(t)) + ".png"));

        // A visible text with its control's place, kept for the overlap check after every control
        // has been measured.
        struct TextBox
        {
            QRect rect;
            QString text;
        };
        std::vector<TextBox> boxes;
        for (QWidget* w : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Hidden controls are left out of both the clipping and the overlap checks.
            if (w->isHidden())
                continue;
            QString text = WidgetText(w);
            // Anchor tags are stripped so that only the text a link displays is measured.
            if (w->property("vxLink").toBool())
                text.remove(QRegularExpression("</?a>"));
            // Controls without text, such as edits, sliders and frames, take no part in either
            // check.
            if (text.isEmpty())
                continue;
            QString shown = text;
            // The ampersand marks a mnemonic and is not drawn, so "&Preview images" is measured as
            // "Preview images".
            shown.remove('&');
            const QFontMetrics fm(w->font());
            // The room for text starts as the whole width; check boxes and radio buttons use the
            // style's contents rectangle, which leaves out the indicator.
            int available = w->width();
            if (auto* b = qobject_cast<QCheckBox*>(w)) {
                QStyleOptionButton option;
                // initFrom copies the widget's rectangle, state and font into the option, so the
                // style computes the contents rectangle for this control's geometry.
                option.initFrom(b);
                available = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, b).width();
            } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
                QStyleOptionButton option;
                option.initFrom(r);
                available = r->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, r).width();
            } else if (qobject_cast<QPushButton*>(w)) {
                available -= 4; // the button's frame
            }
            const int needed = fm.horizontalAdvance(shown);
            auto* label = qobject_cast<QLabel*>(w);
            // A word-wrapping label that is too wide on one line is clipped only if its wrapped
            // height exceeds the label's height. Any other text is clipped if it is too wide or if
            // the font is more than 2 pixels taller than the control.
            if (label && label->wordWrap() && needed > available) {
                const QRect wrapped = fm.boundingRect(QRect(0, 0, available, 10000), Qt::TextWordWrap, shown);
                if (wrapped.height() > w->height())
                    problems.push_back("clipped: " + shown.toStdString());
            } else if (needed > available || fm.height() > w->height() + 2) {
                problems.push_back("clipped: " + shown.toStdString() + " (" + std::to_string(needed) + " px in " +
                                   std::to_string(available) + ")");
            }
            // Group boxes enclose other controls by design, so they are checked for clipping but
            // kept out of the overlap pairs.
            if (!qobject_cast<QGroupBox*>(w))
                boxes.push_back({w->geometry(), shown});
        }
        // Compares every pair once; QRect's right and bottom edges are inclusive, so controls that
        // only touch edge to edge do not count as overlapping.
        for (size_t a = 0; a < boxes.size(); ++a)
            for (size_t b = a + 1; b < boxes.size(); ++b)
                if (boxes[a].rect.intersects(boxes[b].rect))
                    problems.push_back("overlap: " + boxes[a].text.toStdString() + " / " + boxes[b].text.toStdString());
        // Problems are reported after DoModal returns, each through its own ADD_FAILURE, so one
        // run lists every clipped or overlapping text rather than stopping at the first.
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    for (const std::string& p : problems)
        ADD_FAILURE() << p;
}

// Names each case like "T102_ru"; GoogleTest parameter names allow only letters, digits and
// underscores, hence the underscore rather than CaseName's hyphen.
INSTANTIATE_TEST_SUITE_P(AllTemplates, DialogTemplates, ::testing::ValuesIn(kTemplates),
                         [](const ::testing::TestParamInfo<TemplateCase>& info) {
                             return "T" + std::to_string(info.param.id) +
                                    (info.param.language == UI_RUSSIAN ? "_ru" : "_en");
                         });

// Reads the loaded resources directly without opening windows. Sets drop order and duplicates, so
// the many -1 items count once and only the set of ids is compared.
TEST(DialogTemplates, EveryTemplateExistsInBothLanguagesWithTheSameControlIds)
{
    for (int id : {100, 102, 132, 133, 137, 142, 143, 145}) {
        const DialogTemplate* en = ProgramResources().FindDialog(id, LANGID_ENGLISH);
        const DialogTemplate* ru = ProgramResources().FindDialog(id, LANGID_RUSSIAN);
        // ASSERT stops the whole test at the first template that is missing in either language.
        ASSERT_NE(en, nullptr) << id;
        ASSERT_NE(ru, nullptr) << id;
        std::set<int> enIds, ruIds;
        for (const auto& item : en->items)
            enIds.insert(item.id);
        for (const auto& item : ru->items)
            ruIds.insert(item.id);
        if (id == 102) { // the Russian main dialog has two further hidden radio buttons
            ruIds.erase(1020);
            ruIds.erase(1021);
        }
        EXPECT_EQ(enIds, ruIds) << id;
    }
}

TEST(DialogTemplates, TabOrderFollowsTheTemplateAndRussianPutsChromaDepthAfterCrossEyed)
{
    // Returns the five bottom buttons of dialog 102 in the order their items appear in the
    // template, which is the order the test expects Tab to follow.
    auto order = [](int language) {
        std::vector<int> ids;
        const DialogTemplate* t =
            ProgramResources().FindDialog(102, language == UI_RUSSIAN ? LANGID_RUSSIAN : LANGID_ENGLISH);
        for (const auto& item : t->items)
            if (item.id == 1009 || item.id == 1047 || item.id == 1036 || item.id == 1044 || item.id == 1007)
                ids.push_back(item.id);
        return ids;
    };
    EXPECT_EQ(order(UI_ENGLISH), (std::vector<int>{1009, 1047, 1036, 1044, 1007}));
    // In Russian, 1047 comes after 1044 instead of right after 1009.
    EXPECT_EQ(order(UI_RUSSIAN), (std::vector<int>{1009, 1036, 1044, 1047, 1007}));

    // In the window the focus chain follows the template: Tab from "ViewMaster" goes on.
    CLanguageScope language(UI_RUSSIAN);
    CProbeDialog dlg(102);
    dlg.onInit = [](CProbeDialog& d) {
        // Focus starts on 1044; NextDlgCtrl must then move it to 1047, the next of these buttons
        // in the Russian template's order.
        d.Control(1044)->setFocus();
        d.NextDlgCtrl();
        EXPECT_EQ(d.Window()->focusWidget(), d.Control(1047));
        d.EndDialog(IDOK);
    };
    // The return value is not checked here; the focus expectation inside the callback is what this
    // part of the test adds.
    dlg.DoModal();
}

// Checks style bits and font names straight from the two templates of dialog 102, where English
// and Russian differ on purpose or must agree.
TEST(DialogTemplates, MainDialogStylesOfEditsSlidersAndStatusLine)
{
    const DialogTemplate* en = ProgramResources().FindDialog(102, LANGID_ENGLISH);
    const DialogTemplate* ru = ProgramResources().FindDialog(102, LANGID_RUSSIAN);
    EXPECT_TRUE(en->FindItem(1024)->style & ES_READONLY);
    // Edit 1024 is read-only in English only; in Russian it takes digits only instead.
    EXPECT_FALSE(ru->FindItem(1024)->style & ES_READONLY);
    EXPECT_TRUE(ru->FindItem(1024)->style & ES_NUMBER);
    EXPECT_TRUE(en->FindItem(1011)->style & WS_BORDER);
    EXPECT_FALSE(ru->FindItem(1011)->style & WS_BORDER);
    EXPECT_TRUE(en->exStyle & WS_EX_APPWINDOW);
    EXPECT_TRUE(en->style & WS_MINIMIZEBOX);
    EXPECT_FALSE(en->style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(en->style & WS_THICKFRAME);
    EXPECT_EQ(en->fontName, "MS Sans Serif");
    EXPECT_EQ(ru->fontName, "MS Shell Dlg");
    EXPECT_TRUE(ru->style & DS_FIXEDSYS);
    // These checks hold for both languages alike.
    for (const DialogTemplate* t : {en, ru}) {
        const unsigned long status = t->FindItem(1022)->style;
        // SS_TYPEMASK isolates the static's type from its other style bits, so the status line
        // must be exactly the left-aligned, non-wrapping type.
        EXPECT_EQ(status & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
        EXPECT_TRUE(status & SS_CENTERIMAGE);
        EXPECT_TRUE(status & SS_SUNKEN);
        // 1083 starts a new group, the one the radio buttons of the fill method belong to, and is
        // not itself a tab stop.
        EXPECT_TRUE(t->FindItem(1083)->style & WS_GROUP);
        EXPECT_FALSE(t->FindItem(1083)->style & WS_TABSTOP);
        EXPECT_TRUE(t->FindItem(1066)->style & TBS_NOTICKS);
        EXPECT_TRUE(t->FindItem(1004)->style & WS_TABSTOP);
        // at() throws if item 1010 has no initial entries, which GoogleTest reports as a failure;
        // the combo's list must hold exactly these three entries, in this order.
        EXPECT_EQ(t->initialItems.at(1010), (std::vector<std::string>{"BMP", "PNG", "TIFF"}));
    }
}

} // namespace

// "Split to layers...": the layer-count dialog driven from inside its modal loop, the command's
// checks and limits, and the written document read back by psd-tools.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DialogTestUtil.h"
#include "MiniJson.h"
#include "RecordedReport.h"
#include "TestUtil.h"
#include "common/PixelAccess.h"
#include "common/Progress.h"
#include "engine/DepthBands.h"
#include "platform/Dialog.h"
#include "platform/FileDialogs.h"
#include "platform/TestSeam.h"
#include "psd/LayersNumberDlg.h"
#include "psd/SplitToLayers.h"
#include "ui/VoxtrelDlg.h"

namespace {

namespace fs = std::filesystem;

// The open layer-count dialog: the visible window holding edit 1067.
QWidget* CountWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QLineEdit*>("1067"))
            return w;
    return nullptr;
}

void Click(QWidget* window, int id)
{
    auto* button = window->findChild<QAbstractButton*>(QString::number(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

// What the count dialog showed when it opened.
struct CountDialogSeen
{
    bool seen = false;
    std::string shown; // the edit's text
    std::string caption;
};

// Answers the next count dialog: types each text in turn and presses button after it (a refused
// text leaves the dialog open for the next one).
void AnswerCountDialog(CountDialogSeen& seen, const std::vector<std::string>& typed, int button = IDOK)
{
    QTimer::singleShot(0, [&seen, typed, button] {
        QWidget* window = CountWindow();
        if (!window)
            return;
        seen.seen = true;
        auto* edit = window->findChild<QLineEdit*>("1067");
        seen.shown = edit->text().toStdString();
        seen.caption = window->windowTitle().toStdString();
        for (const std::string& text : typed) {
            edit->setText(QString::fromStdString(text));
            Click(window, button);
        }
    });
}

// Channel text of psd-tools (rows from the top) as values at (x, reader row).
std::vector<uint8_t> Unhex(const std::string& text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

JsonValue ReadPsd(const std::string& path)
{
    int exitCode = 0;
    const std::string json =
        RunCommand(SystemPython() + " '" + PSD_TEST_SCRIPT_DIR + "/read_psd.py' '" + path + "'", exitCode);
    EXPECT_EQ(exitCode, 0) << json;
    return exitCode == 0 ? CJsonReader::Parse(json) : JsonValue();
}

// Picture and depth map of the scene: a far left third (depth 20), a middle third (120) and a
// near right third (220), with a small nearer square in the far part.
int PhotoValue(int x, int y, int k)
{
    return (x * 5 + y * 11 + k * 70) & 0xFF;
}

int SceneDepth(int x, int y)
{
    if (x >= 4 && x < 8 && y >= 6 && y < 10)
        return 220;
    return x < 16 ? 20 : x < 32 ? 120 : 220;
}

class SplitToLayers : public ::testing::Test
{
protected:
    // The progress bar after a run: at its start, with a range it can show as a bar.
    void ExpectEmptyProgressBar()
    {
        int lower = 0, upper = 0;
        dlg.m_progress.GetRange(lower, upper);
        EXPECT_LT(lower, upper);
        EXPECT_EQ(dlg.m_progress.GetPos(), lower);
    }

    void SetUp() override
    {
        g_nLanguage = UI_ENGLISH;
        g_nLayerCount = 3;
        dlg.m_editParallax.SetWindowText("10");
        dlg.m_nViews = 1;
        dlg.m_bFillGaps = FALSE;
        dlg.m_nGapFillMethod = GAPFILL_COPY_PIXELS;
        dlg.m_bBatchImages = FALSE;
        // The status line as a widget, so that every text it shows is seen.
        status.setObjectName("status");
        dlg.m_stStatus.Attach(&status, 1000);
        QObject::connect(&status, &QLineEdit::textChanged,
                         [this](const QString& text) { statusTexts.push_back(text.toStdString()); });
    }
    void TearDown() override { dlg.m_stStatus.Detach(); }

    // Writes the picture and makes it and the depth map the opened inputs.
    void Inputs(const BitmapPtr& photo, const BitmapPtr& depth)
    {
        image = dir.File("photo.tif");
        ASSERT_TRUE(FreeImage_Save(FIF_TIFF, photo.get(), image.c_str(), 0));
        g_strImagePath = image;
        dlg.m_nImageWidth = static_cast<int>(FreeImage_GetWidth(photo.get()));
        dlg.m_nImageHeight = static_cast<int>(FreeImage_GetHeight(photo.get()));
        dlg.m_nDepthWidth = static_cast<int>(FreeImage_GetWidth(depth.get()));
        dlg.m_nDepthHeight = static_cast<int>(FreeImage_GetHeight(depth.get()));
        if (g_pDepthMap)
            FreeImage_Unload(g_pDepthMap);
        g_pDepthMap = FreeImage_Clone(depth.get());
        g_nDepthChannels = 1;
        dlg.GetDepthRange(g_pDepthMap);
    }

    void Scene(int w = W, int h = H)
    {
        photo = MakeBitmap(w, h, 24, PhotoValue);
        depth = MakeBitmap(w, h, 8, [](int x, int y, int) { return SceneDepth(x, y); });
        Inputs(photo, depth);
    }

    // Runs the command with typed in the count dialog and savePath (nullopt: Cancel) in the
    // save dialog.
    CountDialogSeen Run(const std::string& typed, const std::optional<std::string>& savePath = std::nullopt,
                        int button = IDOK)
    {
        script.fileDialogAnswers.push_back(savePath);
        CountDialogSeen seen;
        AnswerCountDialog(seen, {typed}, button);
        dlg.OnBnClickedSplitToLayers();
        EXPECT_TRUE(seen.seen);
        script.fileDialogAnswers.clear();
        return seen;
    }

    static constexpr int W = 48;
    static constexpr int H = 20;
    CProcessStateSnapshot state;
    CModalScript script;
    ScopedModalScript use{script};
    CVoxtrelDlg dlg;
    CTempDir dir;
    std::string image;
    BitmapPtr photo, depth;
    QLineEdit status;
    std::vector<std::string> statusTexts;
};

} // namespace

TEST(LayersNumber, OpensFromItsTemplateAndExchangesTheCount)
{
    CLanguageScope english(UI_ENGLISH);
    CModalScript script;
    ScopedModalScript use(script);
    CLayersNumber dlg;
    EXPECT_EQ(dlg.m_nLayers, 0);
    dlg.m_nLayers = 5;
    CountDialogSeen seen;
    // A text that is not a whole number is refused by the exchange and the dialog stays open.
    AnswerCountDialog(seen, {"two", "12"});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(seen.seen);
    EXPECT_EQ(seen.shown, "5");
    EXPECT_EQ(seen.caption, "Layers number");
    EXPECT_EQ(dlg.m_nLayers, 12);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Please enter an integer.");
}

TEST(LayersNumber, CancelKeepsTheFieldAndRussianHasItsCaption)
{
    CLanguageScope russian(UI_RUSSIAN);
    CLayersNumber dlg;
    dlg.m_nLayers = 4;
    CountDialogSeen seen;
    AnswerCountDialog(seen, {"9"}, IDCANCEL);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(seen.caption, "Число слоёв");
    EXPECT_EQ(dlg.m_nLayers, 4);
}

TEST(LayerThresholds, BandsCoverTheRangeWithHalvesRoundedUp)
{
    struct Case
    {
        int min, max, layers;
        std::vector<int> thresholds;
    };
    const Case cases[] = {
        {100, 103, 3, {100, 101, 103, 104}}, // 1.33 and 2.67
        {10, 15, 4, {10, 12, 13, 15, 16}},   // 1.5, 3, 4.5, 6
        {0, 255, 1, {0, 256}},
        {7, 7, 1, {7, 8}},
        {40, 90, 0, {40}},
        {40, 90, -2, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeLayerThresholds(c.min, c.max, c.layers), c.thresholds)
            << c.min << ".." << c.max << " / " << c.layers;

    // Never more layers than whole pixels of parallax plus one, nor than depth levels.
    EXPECT_EQ(MaxLayerCount(10.3, 0, 255), 12);
    EXPECT_EQ(MaxLayerCount(-10.3, 0, 255), 12); // a negative parallax moves as far
    EXPECT_EQ(MaxLayerCount(10.0, 0, 255), 11);
    EXPECT_EQ(MaxLayerCount(50.0, 100, 103), 4);
    EXPECT_EQ(MaxLayerCount(0.4, 0, 255), 2);
    EXPECT_EQ(MaxLayerCount(1e12, 0, 255), 256);
}

// The split without a dialog: the layers of the given thresholds with the engine's band
// operations, the progress told layer by layer, and the same document as the command writes.
TEST_F(SplitToLayers, WrittenWithoutTheDialogAsTheCommandWritesIt)
{
    Scene();
    dlg.m_nViews = 2;
    dlg.m_bFillGaps = TRUE;
    dlg.m_nGapFillMethod = GAPFILL_MIRROR_PIXELS;
    Run("2", dir.File("command.psd"));
    ASSERT_TRUE(script.messages.empty());

    LayerSplitInputs in;
    in.source = photo.get();
    in.depthMap = depth.get();
    in.width = W;
    in.height = H;
    in.thresholds = MakeLayerThresholds(20, 220, 2);
    in.markingShift = 2; // half of 4.8 pixels
    in.fillGaps = true;
    in.gapFillMethod = GAPFILL_MIRROR_PIXELS;
    in.outputPath = dir.File("direct.psd");
    in.splitBand = SplitDepthBand;
    in.markBand = [](FIBITMAP* m1, FIBITMAP* m2, FIBITMAP* d, int w, int h, int c, int& x0, int& x1, int& y0, int& y1,
                     int shift) { MarkBandBoundaries(m1, m2, d, w, h, c, x0, x1, y0, y1, shift); };
    CRecordedReport report;
    const LayerSplitResult result = WriteDepthLayers(in, report);
    EXPECT_EQ(result.outcome, LayerSplitOutcome::Written);
    EXPECT_EQ(result.layersMarked, 2);
    EXPECT_EQ(report.calls, (std::vector<std::string>{"range 0 2", "status Layer #1", "alive", "step",
                                                      "status Layer #2", "alive", "step", "pos 0"}));
    EXPECT_EQ(FileContent(dir.File("direct.psd")), FileContent(dir.File("command.psd")));

    // No layers: no file and nothing told but the empty bar.
    in.thresholds = {20};
    in.outputPath = dir.File("none.psd");
    report.calls.clear();
    EXPECT_EQ(WriteDepthLayers(in, report).outcome, LayerSplitOutcome::Written);
    EXPECT_EQ(report.calls, (std::vector<std::string>{"range 0 1", "pos 0"}));
    EXPECT_FALSE(fs::exists(dir.File("none.psd")));
}

TEST_F(SplitToLayers, CancelledCountChangesNothing)
{
    Scene();
    const CountDialogSeen seen = Run("7", dir.File("never.psd"), IDCANCEL);
    EXPECT_EQ(seen.shown, "3");
    EXPECT_EQ(g_nLayerCount, 3);
    EXPECT_TRUE(script.fileDialogs.empty());
    EXPECT_TRUE(statusTexts.empty());
}

TEST_F(SplitToLayers, RefusalsBeforeTheSaveDialogKeepTheTypedCount)
{
    Scene();
    dlg.m_bBatchImages = TRUE;
    Run("5");
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "No batch processing");
    EXPECT_EQ(g_nLayerCount, 5);

    dlg.m_bBatchImages = FALSE;
    dlg.m_bBusy = TRUE;
    Run("4");
    EXPECT_EQ(script.beeps, 1);
    EXPECT_EQ(g_nLayerCount, 4);
    EXPECT_TRUE(dlg.m_bBusy);
    dlg.m_bBusy = FALSE;

    // The inputs' checks: no depth map.
    FreeImage_Unload(g_pDepthMap);
    g_pDepthMap = nullptr;
    Run("2");
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[1].text, "No image!");
    EXPECT_EQ(g_nLayerCount, 2);

    // A negative count makes no band: the command ends before asking for a file.
    Scene();
    Run("-3");
    EXPECT_EQ(g_nLayerCount, -3);
    EXPECT_TRUE(script.fileDialogs.empty());
    EXPECT_EQ(script.messages.size(), 2u);
    EXPECT_TRUE(statusTexts.empty());
}

TEST_F(SplitToLayers, CountAboveTheLimitIsLoweredAndOfferedNextTime)
{
    // 0..255 and a parallax of 10.3 pixels: 12 layers at most.
    photo = MakeBitmap(103, 8, 24, PhotoValue);
    depth = MakeBitmap(103, 8, 8, [](int x, int y, int) { return (x * 37 + y * 101) % 256; });
    Inputs(photo, depth);
    ASSERT_EQ(dlg.m_nDepthMin, 0);
    ASSERT_EQ(dlg.m_nDepthMax, 255);
    Run("20"); // the save dialog is cancelled
    EXPECT_EQ(g_nLayerCount, 12);
    EXPECT_EQ(dlg.m_dShift, 10.3);
    ASSERT_EQ(script.fileDialogs.size(), 1u);
    EXPECT_TRUE(script.fileDialogs[0].save);
    EXPECT_EQ(script.fileDialogs[0].title, "Save image");
    EXPECT_EQ(script.fileDialogs[0].filter, std::string("Image files (*.tif;*.psd)\0*.tif;*.psd\0", 38));
    EXPECT_EQ(script.fileDialogs[0].initialPath, "");
    EXPECT_FALSE(dlg.m_bBusy);
    EXPECT_TRUE(statusTexts.empty());
    EXPECT_TRUE(fs::is_empty(dir.Path()) || !fs::exists(dir.File("photo.psd")));

    const CountDialogSeen seen = Run("12", std::string()); // an empty name ends it as well
    EXPECT_EQ(seen.shown, "12");
    EXPECT_FALSE(dlg.m_bBusy);
    EXPECT_TRUE(statusTexts.empty());
}

// "Fill the gaps" off and one view: each layer is the whole picture, transparent behind its band,
// opaque inside it, half-transparent in front of it (more so on the marked columns beside it), with
// the band's depths as user mask.
TEST_F(SplitToLayers, LayersHoldTheirBandsWhenNothingIsFilled)
{
    Scene();
    Run("3", dir.File("scene.tif"));
    EXPECT_TRUE(script.messages.empty());
    EXPECT_FALSE(fs::exists(dir.File("scene.tif")));
    const std::vector<std::string> expectedStatus{"Layer #1", "Layer #2", "Layer #3", "Done"};
    EXPECT_EQ(statusTexts, expectedStatus);
    EXPECT_FALSE(dlg.m_bBusy);
    EXPECT_EQ(dlg.m_pSourceBitmap, nullptr);
    EXPECT_EQ(dlg.m_progress.GetPos(), 0);
    EXPECT_EQ(g_nLayerCount, 3);
    EXPECT_EQ(dlg.m_nWorkWidth, W);
    EXPECT_EQ(dlg.m_dShift, 0.0); // one view: no marking shift

    const JsonValue doc = ReadPsd(dir.File("scene.psd"));
    EXPECT_EQ(doc["width"].Int(), W);
    EXPECT_EQ(doc["height"].Int(), H);
    EXPECT_EQ(doc["mode"].Int(), 3);
    EXPECT_EQ(doc["resolution"][0].number, 300.0 * 65536);
    ASSERT_EQ(doc["layers"].items.size(), 3u);

    // Depth 20..220 in three layers: [20, 87), [87, 154), [154, 221).
    const int bands[4] = {20, 87, 154, 221};
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const JsonValue& layer = doc["layers"][k - 1];
        EXPECT_EQ(layer["name"].text, "Layer " + std::to_string(k));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(layer["bbox"][i].Int(), i < 2 ? 0 : (i == 2 ? W : H));
            EXPECT_EQ(layer["mask"][i].Int(), i < 2 ? 0 : (i == 2 ? W : H));
        }
        const auto alpha = Unhex(layer["channels"]["-1"].text);
        const auto mask = Unhex(layer["channels"]["-2"].text);
        ASSERT_EQ(alpha.size(), size_t(W * H));
        ASSERT_EQ(mask.size(), size_t(W * H));
        for (int c = 0; c < 3; ++c) {
            std::vector<uint8_t> plane;
            for (int row = 0; row < H; ++row)
                for (int x = 0; x < W; ++x)
                    plane.push_back(static_cast<uint8_t>(PhotoValue(x, H - 1 - row, 2 - c)));
            EXPECT_EQ(layer["channels"][std::to_string(c)].text, HexOf(plane)) << "colour " << c;
        }
        int marked = 0;
        for (int row = 0; row < H; ++row) {
            const int y = H - 1 - row; // bitmap scan line
            for (int x = 0; x < W; ++x) {
                const int d = SceneDepth(x, y);
                const int a = alpha[row * W + x];
                const bool inBand = d >= bands[k - 1] && d < bands[k];
                EXPECT_EQ(mask[row * W + x], inBand ? d : 0) << x << "," << y;
                if (d < bands[k - 1]) {
                    EXPECT_EQ(a, 0) << x << "," << y;
                } else if (inBand) {
                    EXPECT_EQ(a, 255) << x << "," << y;
                } else if (a == 127) {
                    ++marked;
                    // Marked only right beside a band pixel of its row.
                    bool beside = false;
                    for (int dx = -2; dx <= 2; ++dx)
                        if (x + dx >= 0 && x + dx < W && SceneDepth(x + dx, y) >= bands[k - 1] &&
                            SceneDepth(x + dx, y) < bands[k])
                            beside = true;
                    EXPECT_TRUE(beside) << x << "," << y;
                } else {
                    EXPECT_EQ(a, 70) << x << "," << y;
                }
            }
        }
        // The nearest layer has nothing in front; the others are marked beside their band edges.
        if (k == 3)
            EXPECT_EQ(marked, 0);
        else
            EXPECT_GE(marked, H);
        if (k == 1) {
            for (int row = 0; row < H; ++row)
                EXPECT_EQ(alpha[row * W + 16], 127) << row; // the middle third's first column
        }
    }
}

// With "Fill the gaps" on and two views (marking shift P / 2), no marked pixel is left
// half-transparent: each is filled from its row's band pixels, and its user mask gets a depth of
// the band; pixels outside the marked ones keep the picture.
TEST_F(SplitToLayers, FilledLayersExtendTheirBandsBehindNearerObjects)
{
    Scene();
    dlg.m_nViews = 2;
    dlg.m_bFillGaps = TRUE;
    dlg.m_nGapFillMethod = GAPFILL_COPY_PIXELS;
    Run("2", dir.File("filled"));
    EXPECT_TRUE(script.messages.empty());
    EXPECT_DOUBLE_EQ(dlg.m_dShift, 2.4); // half of 4.8 pixels

    const JsonValue doc = ReadPsd(dir.File("filled.psd"));
    ASSERT_EQ(doc["layers"].items.size(), 2u);
    // [20, 121) and [121, 221): the far layer holds the left and middle thirds.
    const JsonValue& far = doc["layers"][0];
    const auto alpha = Unhex(far["channels"]["-1"].text);
    const auto mask = Unhex(far["channels"]["-2"].text);
    const auto red = Unhex(far["channels"]["0"].text);
    int filled = 0;
    for (int row = 0; row < H; ++row) {
        const int y = H - 1 - row;
        for (int x = 0; x < W; ++x) {
            const int i = row * W + x;
            const int d = SceneDepth(x, y);
            EXPECT_NE(alpha[i], 127) << x << "," << y;
            if (d >= 121 && alpha[i] == 255) {
                ++filled;
                // Copied along the row from the nearest band pixel on one side.
                int left = x, right = x;
                while (left >= 0 && SceneDepth(left, y) >= 121)
                    --left;
                while (right < W && SceneDepth(right, y) >= 121)
                    ++right;
                const bool fromLeft = left >= 0 && red[i] == PhotoValue(left, y, 2);
                const bool fromRight = right < W && red[i] == PhotoValue(right, y, 2);
                EXPECT_TRUE(fromLeft || fromRight) << x << "," << y;
                EXPECT_GE(mask[i], 20) << x << "," << y;
                EXPECT_LT(mask[i], 121) << x << "," << y;
            } else {
                EXPECT_EQ(red[i], PhotoValue(x, y, 2)) << x << "," << y;
                EXPECT_EQ(mask[i], d < 121 ? d : 0) << x << "," << y;
            }
        }
    }
    // The square and the near third each hide a band edge: their pixels beside it are filled.
    EXPECT_GT(filled, 2 * H);
}

// The depth map smaller than the picture covers it from scan line 0: the layers are the
// picture's scan lines 0..dh - 1, the rows that the masks and the depth map address.
TEST_F(SplitToLayers, DifferentSizesCoverThePictureFromScanLineZero)
{
    const int pw = 40, ph = 30, dw = 36, dh = 26;
    photo = MakeBitmap(pw, ph, 24, PhotoValue);
    depth = MakeBitmap(dw, dh, 8, [](int x, int, int) { return x < 18 ? 50 : 200; });
    Inputs(photo, depth);
    script.messageBoxAnswers = {IDOK}; // go on with different sizes
    Run("1", dir.File("corner.psd"));
    ASSERT_EQ(script.messages.size(), 1u); // only the question on the sizes
    EXPECT_EQ(dlg.m_nWorkWidth, dw);
    EXPECT_EQ(dlg.m_nWorkHeight, dh);

    const JsonValue doc = ReadPsd(dir.File("corner.psd"));
    EXPECT_EQ(doc["width"].Int(), dw);
    EXPECT_EQ(doc["height"].Int(), dh);
    ASSERT_EQ(doc["layers"].items.size(), 1u);
    const JsonValue& layer = doc["layers"][0];
    // The reader's rows run from the top: its row r is scan line dh - 1 - r.
    std::vector<uint8_t> blue;
    for (int row = 0; row < dh; ++row)
        for (int x = 0; x < dw; ++x)
            blue.push_back(static_cast<uint8_t>(PhotoValue(x, dh - 1 - row, 0)));
    EXPECT_EQ(layer["channels"]["2"].text, HexOf(blue));
    // One layer holds every depth: opaque throughout, its mask the depth map.
    EXPECT_EQ(layer["channels"]["-1"].text, std::string(2 * dw * dh, 'f'));
    std::vector<uint8_t> depths;
    for (int row = 0; row < dh; ++row)
        for (int x = 0; x < dw; ++x)
            depths.push_back(x < 18 ? 50 : 200);
    EXPECT_EQ(layer["channels"]["-2"].text, HexOf(depths));
}

TEST_F(SplitToLayers, NoLayersWritesNoFileButEndsDone)
{
    Scene();
    Run("0", dir.File("empty.psd"));
    EXPECT_EQ(script.fileDialogs.size(), 1u);
    EXPECT_FALSE(fs::exists(dir.File("empty.psd")));
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(statusTexts, std::vector<std::string>{"Done"});
    EXPECT_FALSE(dlg.m_bBusy);
    ExpectEmptyProgressBar(); // not the range 0..0 of a busy indicator
}

TEST_F(SplitToLayers, ExistingDocumentIsReplacedOnlyWhenConfirmedAndOnlyWhole)
{
    Scene();
    const std::string document = dir.File("scene.psd");
    {
        std::FILE* f = std::fopen(document.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("old", f);
        std::fclose(f);
    }
    // "scene" was confirmed in the dialog, scene.psd is what would be replaced: asked again.
    const std::string question = "The file " + document + " already exists. Replace it?";
    script.messageBoxAnswers = {IDCANCEL};
    Run("2", dir.File("scene"));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, question);
    EXPECT_EQ(script.messages[0].type & 0xF, MB_OKCANCEL);
    EXPECT_EQ(FileContent(document), "old");
    EXPECT_TRUE(statusTexts.empty());
    EXPECT_FALSE(dlg.m_bBusy);

    Run("2", dir.File("scene")); // OK
    EXPECT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(ReadPsd(document)["layers"].items.size(), 2u);
    EXPECT_EQ(statusTexts.back(), "Done");

    // The name confirmed in the dialog is not asked about twice. A disk that fills up leaves the
    // previous document byte for byte, and the command does not claim to be done.
    const std::string previous = FileContent(document);
    {
        CFileSizeLimit limit(100);
        ASSERT_TRUE(limit.Active());
        Run("3", document);
    }
    ASSERT_EQ(script.messages.size(), 3u);
    EXPECT_EQ(script.messages[2].text, "Couldn't write the file " + document + "!");
    EXPECT_EQ(FileContent(document), previous);
    EXPECT_EQ(statusTexts.back(), "Couldn't write the file " + document + "!");
    EXPECT_FALSE(dlg.m_bBusy);

    // A folder that does not exist is refused in the save dialog, before anything is computed.
    const std::string missingFolder = dir.File("no such folder") + "/out.tif";
    const size_t statusCount = statusTexts.size();
    Run("2", missingFolder);
    ASSERT_EQ(script.messages.size(), 4u);
    EXPECT_EQ(script.messages[3].text,
              dir.File("no such folder") +
                  "\nDirectory not found.\nPlease verify the correct directory name was given.");
    EXPECT_EQ(statusTexts.size(), statusCount);
    EXPECT_FALSE(dlg.m_bBusy);
    // No temporary is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 2); // the picture and the document
}

// The document is never written over the picture it is made from, however the name is typed.
TEST_F(SplitToLayers, DocumentNeverReplacesThePicture)
{
    Scene();
    const std::string picture = dir.File("scene.psd"); // TIFF bytes under a document's name
    fs::rename(image, picture);
    g_strImagePath = picture;
    const std::string pictureBytes = FileContent(picture);
    Run("2", dir.File("scene.tif"));
    EXPECT_TRUE(script.messages.empty()) << script.messages[0].text;
    EXPECT_EQ(FileContent(picture), pictureBytes);
    EXPECT_EQ(ReadPsd(dir.File("2scene.psd"))["layers"].items.size(), 2u);
}

TEST_F(SplitToLayers, UnreadablePictureEndsCleanly)
{
    Scene();
    g_strImagePath = dir.File("gone.tif");
    // A bar left full by an earlier command is emptied all the same.
    dlg.m_progress.SetRange32(0, 10);
    dlg.m_progress.SetPos(10);
    Run("2", dir.File("gone.psd"));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Couldn't load bitmap!");
    EXPECT_FALSE(fs::exists(dir.File("gone.psd")));
    EXPECT_FALSE(dlg.m_bBusy);
    EXPECT_EQ(dlg.m_pSourceBitmap, nullptr);
    // The run does not claim to be done.
    EXPECT_EQ(statusTexts, std::vector<std::string>{"Couldn't load bitmap!"});
    ExpectEmptyProgressBar();
}

// The layers' packed pixels outgrow the memory: the user is told, nothing is written and
// everything held is given back.
TEST_F(SplitToLayers, RunningOutOfMemoryEndsWithTheMessage)
{
    const int w = 1000, h = 1000;
    photo = MakeBitmap(w, h, 24, PhotoValue);
    depth = MakeBitmap(w, h, 8, [](int x, int y, int) { return (x + y) % 256; });
    Inputs(photo, depth);
    dlg.m_editParallax.SetWindowText("50"); // 500 pixels: up to 256 layers of 5 MB each
    SKIP_WITH_ADDRESS_SANITIZER();
    {
        CAddressSpaceLimit limit(size_t(256) << 20);
        ASSERT_TRUE(limit.Active());
        Run("256", dir.File("huge.psd"));
    }
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "Not enough memory for an image of this size!");
    EXPECT_FALSE(fs::exists(dir.File("huge.psd")));
    EXPECT_FALSE(dlg.m_bBusy);
    EXPECT_EQ(dlg.m_pSourceBitmap, nullptr);
    ExpectEmptyProgressBar();
    ASSERT_FALSE(statusTexts.empty());
    EXPECT_EQ(statusTexts.back(), "Not enough memory for an image of this size!");
}

// A window that counts its paints and notes the key and user events it is given.
class CountingWindow : public QWidget
{
public:
    int paints = 0;
    int others = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        else if (e->type() == QEvent::KeyPress || e->type() == QEvent::User)
            ++others;
        return QWidget::event(e);
    }
};

// Between layers the windows are painted (the status counts the layers on the screen) and
// nothing else reaches them: a key pressed during the split waits until it has ended.
TEST_F(SplitToLayers, WindowsArePaintedBetweenLayersAndTakeNothingElse)
{
    Scene();
    CountingWindow window;
    window.resize(80, 40);
    window.show();
    for (int i = 0; i < 100 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    int paintsAtFirstLayer = -1, paintsAtDone = -1, othersAtDone = -1;
    QObject::connect(&status, &QLineEdit::textChanged, [&](const QString& text) {
        if (text == "Layer #1") {
            paintsAtFirstLayer = window.paints;
            QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
            QCoreApplication::postEvent(&window, new QEvent(QEvent::User));
        } else if (text == "Done") {
            paintsAtDone = window.paints;
            othersAtDone = window.others;
        }
    });
    Run("3", dir.File("painted.psd"));
    ASSERT_GE(paintsAtFirstLayer, 0);
    EXPECT_GE(paintsAtDone - paintsAtFirstLayer, 3); // once per layer at least
    EXPECT_EQ(othersAtDone, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.others, 2);
}

// A negative parallax moves the views as far the other way: the layers are the same.
TEST_F(SplitToLayers, NegativeParallaxSplitsLikeItsMagnitude)
{
    Scene();
    dlg.m_nViews = 3;
    dlg.m_bFillGaps = TRUE;
    dlg.m_nGapFillMethod = GAPFILL_BLURRING;
    Run("3", dir.File("positive.psd"));
    dlg.m_editParallax.SetWindowText("-10");
    Run("3", dir.File("negative.psd"));
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(g_nLayerCount, 3);
    EXPECT_DOUBLE_EQ(dlg.m_dShift, -4.8);
    const JsonValue positive = ReadPsd(dir.File("positive.psd"));
    const JsonValue negative = ReadPsd(dir.File("negative.psd"));
    ASSERT_EQ(negative["layers"].items.size(), 3u);
    for (int k = 0; k < 3; ++k)
        for (const char* id : {"0", "1", "2", "-1", "-2"})
            EXPECT_EQ(negative["layers"][k]["channels"][id].text, positive["layers"][k]["channels"][id].text)
                << "layer " << k + 1 << " channel " << id;
    // The marking reached past the first column beside the band.
    const auto alpha = Unhex(positive["layers"][0]["channels"]["-1"].text);
    EXPECT_EQ(alpha[H / 2 * W + 17], 255);
}

// In-painting takes its patches from the picture's part that the layers cover, also when the
// depth map is the smaller one: no marked pixel stays unfilled.
TEST_F(SplitToLayers, InpaintingFillsWhenTheDepthMapIsSmaller)
{
    photo = MakeBitmap(W + 6, H + 4, 24, PhotoValue);
    depth = MakeBitmap(W, H, 8, [](int x, int y, int) { return SceneDepth(x, y); });
    Inputs(photo, depth);
    script.messageBoxAnswers = {IDOK};
    dlg.m_nViews = 2;
    dlg.m_bFillGaps = TRUE;
    dlg.m_nGapFillMethod = GAPFILL_INPAINTING;
    Run("3", dir.File("inpainted.psd"));
    ASSERT_EQ(script.messages.size(), 1u); // the question on the sizes
    const JsonValue doc = ReadPsd(dir.File("inpainted.psd"));
    ASSERT_EQ(doc["layers"].items.size(), 3u);
    for (int k = 0; k < 2; ++k) {
        const auto alpha = Unhex(doc["layers"][k]["channels"]["-1"].text);
        EXPECT_EQ(std::count(alpha.begin(), alpha.end(), 127), 0) << "layer " << k + 1;
        EXPECT_GT(std::count(alpha.begin(), alpha.end(), 255), 0);
    }
}

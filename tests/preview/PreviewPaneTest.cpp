// The preview pane in a real (offscreen) window: loading, zoom steps, fitting, scrolling and
// what it draws, read back pixel by pixel from the window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWindow>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <memory>

#include "TestUtil.h"
#include "platform/PaintDC.h"
#include "platform/Platform.h"
#include "platform/TestSeam.h"
#include "preview/PreviewPane.h"

namespace {

// Pixel (x, t) of a test picture, t counted from the top: every pixel of a picture up to
// 4096 x 4096 has its own colour.
QRgb PictureColour(int x, int t)
{
    return qRgb(((x >> 8) & 15) | ((t >> 8) << 4), t & 255, x & 255);
}

BitmapPtr MakePicture(int w, int h)
{
    return MakeBitmap(w, h, 24, [h](int x, int y, int k) {
        const QRgb c = PictureColour(x, h - 1 - y);
        return k == 0 ? qBlue(c) : k == 1 ? qGreen(c) : qRed(c);
    });
}

std::string WritePicture(const CTempDir& dir, const std::string& name, int w, int h)
{
    std::string path = dir.File(name);
    BitmapPtr b = MakePicture(w, h);
    EXPECT_TRUE(FreeImage_Save(FIF_BMP, b.get(), path.c_str(), 0));
    return path;
}

QRgb ButtonFace()
{
    const COLORREF c = GetSysColor(COLOR_BTNFACE);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Lets the window system show the window, so that paints happen at once.
void WaitExposed(QWidget* w)
{
    QElapsedTimer timer;
    timer.start();
    while (!(w->windowHandle() && w->windowHandle()->isExposed()) && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

// A shown top-level window with one pane whose client area starts as cw x ch.
class PaneFixture : public ::testing::Test
{
protected:
    void Open(int cw, int ch)
    {
        m_top = std::make_unique<QWidget>();
        m_top->resize(cw + 40, ch + 40);
        m_host.Attach(m_top.get(), 0);
        m_top->show();
        WaitExposed(m_top.get());
        ASSERT_TRUE(m_pane.Create("PREVIEW_PANE", nullptr, WS_CHILD | WS_VISIBLE,
                                  RECT{10, 10, 10 + cw + 4, 10 + ch + 4}, &m_host, 9999));
        RECT rc;
        m_pane.GetClientRect(&rc);
        ASSERT_EQ(rc.right, cw);
        ASSERT_EQ(rc.bottom, ch);
    }

    void TearDown() override
    {
        m_pane.DestroyWindow();
        m_host.Detach();
        m_top.reset();
    }

    // Gives the window the size whose client area is cw x ch with the bars now shown, and
    // paints it.
    void KeepClient(int cw, int ch)
    {
        RECT client;
        m_pane.GetClientRect(&client);
        QWidget* w = m_pane.GetWidget();
        w->resize(w->width() + cw - client.right, w->height() + ch - client.bottom);
        m_pane.RedrawWindow();
        m_pane.GetClientRect(&client);
        ASSERT_EQ(client.right, cw);
        ASSERT_EQ(client.bottom, ch);
    }

    // The client area as drawn.
    QImage Grab()
    {
        RECT rc;
        m_pane.GetClientRect(&rc);
        const POINT o = m_pane.GetClientOrigin();
        return m_pane.GetWidget()->grab().toImage().copy(o.x, o.y, rc.right, rc.bottom);
    }

    // Compares every client pixel with expected(x, y); reports the first few mismatches.
    void ExpectDrawn(const std::function<QRgb(int, int)>& expected)
    {
        const QImage img = Grab();
        int bad = 0;
        for (int y = 0; y < img.height() && bad < 5; ++y)
            for (int x = 0; x < img.width() && bad < 5; ++x) {
                const QRgb got = img.pixel(x, y) | 0xFF000000u;
                const QRgb want = expected(x, y) | 0xFF000000u;
                if (got != want) {
                    ++bad;
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", expected " << want;
                }
            }
    }

    QScrollBar* Bar(int bar)
    {
        return m_pane.GetWidget()->findChild<QScrollBar*>(bar == SB_HORZ ? "hscroll" : "vscroll");
    }

    void ExpectState(double zoom, int x, int y)
    {
        EXPECT_DOUBLE_EQ(m_pane.GetZoom(), zoom);
        EXPECT_EQ(m_pane.GetScrollX(), x);
        EXPECT_EQ(m_pane.GetScrollY(), y);
    }

    CTempDir m_dir;
    CWnd m_host;
    std::unique_ptr<QWidget> m_top;
    CPreviewPane m_pane;
};

// Destination pixel i of n showing a span of m source pixels takes source pixel
// floor((2i + 1) m / 2n), the one under its centre.
int Nearest(int i, int n, int m)
{
    return static_cast<int>((2LL * i + 1) * m / (2LL * n));
}

} // namespace

TEST_F(PaneFixture, LargeImageZoomSequence)
{
    Open(700, 500);
    const std::string path = WritePicture(m_dir, "large.bmp", 3000, 2000);
    ASSERT_TRUE(m_pane.LoadFile(path));
    EXPECT_TRUE(m_pane.IsFitToWindow());
    ExpectState(700.0 / 3000.0, 0, 0);
    EXPECT_FALSE(m_pane.IsScrollBarShown(SB_HORZ));
    EXPECT_FALSE(m_pane.IsScrollBarShown(SB_VERT));
    // Fitted: 700 x 466 at (0, 16), the rest button face.
    ExpectDrawn([](int x, int y) {
        if (y < 16 || y >= 16 + 466)
            return ButtonFace();
        return PictureColour(Nearest(x, 700, 3000), Nearest(y - 16, 466, 2000));
    });

    m_pane.ZoomIn();
    ExpectState(1.0, 1150, 821);
    EXPECT_FALSE(m_pane.IsFitToWindow());
    EXPECT_TRUE(m_pane.IsScrollBarShown(SB_HORZ));
    EXPECT_TRUE(m_pane.IsScrollBarShown(SB_VERT));
    SCROLLINFO si;
    m_pane.GetScrollInfo(SB_HORZ, &si);
    EXPECT_EQ(si.nMax, 2999);
    EXPECT_EQ(si.nPage, 700u);
    EXPECT_EQ(si.nPos, 1150);
    m_pane.GetScrollInfo(SB_VERT, &si);
    EXPECT_EQ(si.nMax, 1999);
    EXPECT_EQ(si.nPage, 500u);
    EXPECT_EQ(si.nPos, 821);
    KeepClient(700, 500);
    // Unscaled from the origin: rows counted from the top although stored bottom-up.
    ExpectDrawn([](int x, int y) { return PictureColour(1150 + x, 821 + y); });

    m_pane.ZoomIn();
    ExpectState(2.0, 2650, 1892);
    // Twice enlarged: the source origin is the scroll origin in image pixels.
    ExpectDrawn([](int x, int y) { return PictureColour(1325 + x / 2, 946 + y / 2); });

    m_pane.ZoomOut();
    ExpectState(1.0, 1150, 821);
    m_pane.ZoomOut();
    EXPECT_TRUE(m_pane.IsFitToWindow());
    EXPECT_EQ(m_pane.GetScrollX(), 0);
    EXPECT_EQ(m_pane.GetScrollY(), 0);
    EXPECT_FALSE(m_pane.IsScrollBarShown(SB_HORZ));
    KeepClient(700, 500);
    EXPECT_DOUBLE_EQ(m_pane.GetZoom(), 700.0 / 3000.0);
    m_pane.ZoomOut();
    EXPECT_TRUE(m_pane.IsFitToWindow());
    ExpectState(700.0 / 3000.0, 0, 0);
}

TEST_F(PaneFixture, SmallImageZoomSequence)
{
    Open(700, 500);
    ASSERT_TRUE(m_pane.LoadFile(WritePicture(m_dir, "small.bmp", 100, 80)));
    EXPECT_FALSE(m_pane.IsFitToWindow());
    ExpectState(1.0, 0, 0);
    // Unscaled and centred at (300, 210).
    ExpectDrawn([](int x, int y) {
        if (x < 300 || x >= 400 || y < 210 || y >= 290)
            return ButtonFace();
        return PictureColour(x - 300, y - 210);
    });

    m_pane.ZoomIn();
    EXPECT_TRUE(m_pane.IsFitToWindow());
    ExpectState(6.25, 0, 0);
    // Fitted enlargement limited by the height: 625 x 500 at (37, 0).
    ExpectDrawn([](int x, int y) {
        if (x < 37 || x >= 37 + 625)
            return ButtonFace();
        return PictureColour(Nearest(x - 37, 625, 100), Nearest(y, 500, 80));
    });

    m_pane.ZoomIn();
    EXPECT_FALSE(m_pane.IsFitToWindow());
    ExpectState(2.0, 0, 0);
    EXPECT_FALSE(m_pane.IsScrollBarShown(SB_HORZ));
    EXPECT_FALSE(m_pane.IsScrollBarShown(SB_VERT));
    ExpectDrawn([](int x, int y) {
        if (x < 250 || x >= 450 || y < 170 || y >= 330)
            return ButtonFace();
        return PictureColour((x - 250) / 2, (y - 170) / 2);
    });

    m_pane.ZoomOut();
    ExpectState(1.0, 0, 0);
    m_pane.ZoomOut();
    ExpectState(1.0, 0, 0);
    EXPECT_FALSE(m_pane.IsFitToWindow());
}

TEST_F(PaneFixture, ImageOfTheWindowsSizeIsNotFitted)
{
    Open(700, 500);
    ASSERT_TRUE(m_pane.LoadFile(WritePicture(m_dir, "exact.bmp", 700, 500)));
    EXPECT_FALSE(m_pane.IsFitToWindow());
    ExpectState(1.0, 0, 0);
    EXPECT_FALSE(m_pane.IsScrollBarShown(SB_HORZ));
    EXPECT_FALSE(m_pane.IsScrollBarShown(SB_VERT));
    ExpectDrawn([](int x, int y) { return PictureColour(x, y); });
}

TEST_F(PaneFixture, ScrollRequestsFromTheBars)
{
    Open(700, 500);
    ASSERT_TRUE(m_pane.LoadFile(WritePicture(m_dir, "large.bmp", 3000, 2000)));
    m_pane.ZoomIn();
    KeepClient(700, 500);
    ASSERT_EQ(m_pane.GetScrollX(), 1150);

    // Each request as the bar sends it, and the horizontal origin after it.
    struct Step
    {
        QAbstractSlider::SliderAction action;
        int x;
    };
    const Step steps[] = {
        {QAbstractSlider::SliderPageStepAdd, 1170}, // a page is 20 pixels, not the window
        {QAbstractSlider::SliderPageStepSub, 1150},
        {QAbstractSlider::SliderSingleStepAdd, 1151},
        {QAbstractSlider::SliderSingleStepSub, 1150},
        {QAbstractSlider::SliderToMinimum, 1149}, // "to the start" is one pixel
        {QAbstractSlider::SliderToMaximum, 1150}, // "to the end" likewise
    };
    for (const Step& s : steps) {
        Bar(SB_HORZ)->triggerAction(s.action);
        EXPECT_EQ(m_pane.GetScrollX(), s.x) << s.action;
        EXPECT_EQ(m_pane.GetScrollPos(SB_HORZ), s.x);
        EXPECT_EQ(Bar(SB_HORZ)->value(), s.x);
        EXPECT_EQ(m_pane.GetScrollY(), 821);
    }
    Bar(SB_VERT)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(m_pane.GetScrollY(), 841);

    // Dragging the thumb sets the origin; the drawing follows.
    Bar(SB_HORZ)->setSliderPosition(2000);
    EXPECT_EQ(m_pane.GetScrollX(), 2000);
    ExpectDrawn([](int x, int y) { return PictureColour(2000 + x, 841 + y); });

    // Clamped to 0 .. W*z - cw and 0 .. H*z - ch.
    m_pane.SendScroll(SB_HORZ, SB_THUMBTRACK, 5000);
    EXPECT_EQ(m_pane.GetScrollX(), 2300);
    m_pane.SendScroll(SB_VERT, SB_THUMBPOSITION, 4000);
    EXPECT_EQ(m_pane.GetScrollY(), 1500);
    m_pane.SendScroll(SB_VERT, SB_PAGEDOWN, 0);
    EXPECT_EQ(m_pane.GetScrollY(), 1500);
    ExpectDrawn([](int x, int y) { return PictureColour(2300 + x, 1500 + y); });
    m_pane.SendScroll(SB_HORZ, SB_THUMBTRACK, 10);
    m_pane.SendScroll(SB_HORZ, SB_PAGELEFT, 0);
    EXPECT_EQ(m_pane.GetScrollX(), 0);
    m_pane.SendScroll(SB_HORZ, SB_ENDSCROLL, 0);
    EXPECT_EQ(m_pane.GetScrollX(), 0);
}

TEST_F(PaneFixture, ZoomInKeepsTheCentreAndClampsAtTheEdges)
{
    Open(700, 500);
    ASSERT_TRUE(m_pane.LoadFile(WritePicture(m_dir, "large.bmp", 3000, 2000)));
    m_pane.ZoomIn();
    KeepClient(700, 500);
    m_pane.SendScroll(SB_HORZ, SB_THUMBTRACK, 2300);
    m_pane.SendScroll(SB_VERT, SB_THUMBTRACK, 1500);
    m_pane.ZoomIn();
    // (2300 + 350) * 2 - 350 = 4950 and (1500 + 250) * 2 - 250 = 3250: the point at the
    // centre stays there.
    ExpectState(2.0, 4950, 3250);
    m_pane.ZoomIn();
    ExpectState(3.0, 7600, 5000); // (4950 + 350) * 3 / 2 - 350, (3250 + 250) * 3 / 2 - 250
    m_pane.ZoomIn();
    ExpectState(4.0, 10250, 6750);                    // (7600 + 350) * 4 / 3 - 350, (5000 + 250) * 4 / 3 - 250
    m_pane.SendScroll(SB_HORZ, SB_THUMBTRACK, 11300); // the right and bottom edges
    m_pane.SendScroll(SB_VERT, SB_THUMBTRACK, 7500);
    m_pane.ZoomOut();
    // (11300 + 350) * 3 / 4 - 350 = 8387 > 9000 - 700, and 5562 > 6000 - 500: clamped.
    ExpectState(3.0, 8300, 5500);
    m_pane.SendScroll(SB_HORZ, SB_THUMBTRACK, 0);
    m_pane.SendScroll(SB_VERT, SB_THUMBTRACK, 10);
    m_pane.ZoomOut();
    // (0 + 350) * 2 / 3 - 350 < 0 becomes 0; (10 + 250) * 2 / 3 - 250 likewise.
    ExpectState(2.0, 0, 0);
}

TEST_F(PaneFixture, HandedOverThumbnailNeverScrolls)
{
    Open(200, 150);
    m_pane.Clear();
    EXPECT_FALSE(m_pane.SetImage(nullptr));
    BitmapPtr thumb = MakePicture(120, 90);
    ASSERT_TRUE(m_pane.SetImage(thumb.release()));
    EXPECT_FALSE(m_pane.IsFitToWindow());
    EXPECT_TRUE(m_pane.GetFileName().empty());
    ExpectDrawn([](int x, int y) {
        if (x < 40 || x >= 160 || y < 30 || y >= 120)
            return ButtonFace();
        return PictureColour(x - 40, y - 30);
    });
    m_pane.ZoomIn(); // fitted enlargement, 5/3
    m_pane.ZoomIn(); // 2.0 about the centre: (100 * 2 / (5/3) - 100, 75 * 2 / (5/3) - 75)
    m_pane.ZoomIn();
    ExpectState(3.0, 80, 60); // (20 + 100) * 3 / 2 - 100, (15 + 75) * 3 / 2 - 75
    EXPECT_FALSE(m_pane.IsScrollBarShown(SB_HORZ));
    EXPECT_FALSE(m_pane.IsScrollBarShown(SB_VERT));

    // A larger bitmap is fitted.
    m_pane.Clear();
    ASSERT_TRUE(m_pane.SetImage(MakePicture(400, 150).release()));
    EXPECT_TRUE(m_pane.IsFitToWindow());
    EXPECT_DOUBLE_EQ(m_pane.GetZoom(), 0.5);
}

TEST_F(PaneFixture, FailedLoadsAreReportedAndLeaveTheRightState)
{
    Open(700, 500);
    const std::string good = WritePicture(m_dir, "large.bmp", 3000, 2000);
    ASSERT_TRUE(m_pane.LoadFile(good));

    CModalScript script;
    ScopedModalScript use(script);
    // An empty name changes nothing.
    EXPECT_FALSE(m_pane.LoadFile(""));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "CPreviewPane::LoadFile(): no file name provided");
    EXPECT_NE(m_pane.GetBitmap(), nullptr);
    EXPECT_EQ(m_pane.GetFileName(), good);

    // A missing file and a name without a known format: two messages each, pane empty, name
    // kept.
    for (const std::string& bad : {m_dir.File("missing.png"), m_dir.File("noformat.xyz")}) {
        script.messages.clear();
        EXPECT_FALSE(m_pane.LoadFile(bad));
        ASSERT_EQ(script.messages.size(), 2u);
        EXPECT_EQ(script.messages[0].text, "File " + bad + " could not be opened.");
        EXPECT_EQ(script.messages[1].text, "The image is very big for viewer!");
        EXPECT_EQ(script.messages[0].type, MB_OK);
        EXPECT_EQ(m_pane.GetBitmap(), nullptr);
        EXPECT_EQ(m_pane.GetFileName(), bad);
    }

    // The stale size of the previous image still steers a zoom step, but nothing is drawn.
    m_pane.ZoomIn();
    ExpectState(2.0, 350, 250);
    EXPECT_TRUE(m_pane.IsScrollBarShown(SB_HORZ));
    ExpectDrawn([](int, int) { return ButtonFace(); });
}

TEST_F(PaneFixture, DestroyingTheWindowEmptiesThePane)
{
    Open(700, 500);
    ASSERT_TRUE(m_pane.LoadFile(WritePicture(m_dir, "small.bmp", 100, 80)));
    m_pane.ZoomIn();
    m_pane.ZoomIn();
    ASSERT_DOUBLE_EQ(m_pane.GetZoom(), 2.0);
    // The parent goes away with its children, as a closing dialog does.
    m_host.Detach();
    m_top.reset();
    EXPECT_FALSE(m_pane.HasWindow());
    EXPECT_EQ(m_pane.GetBitmap(), nullptr);
    EXPECT_TRUE(m_pane.GetFileName().empty());
    EXPECT_TRUE(m_pane.IsFitToWindow());
    ExpectState(1.0, 0, 0);

    // A new window on the same object starts from there.
    Open(700, 500);
    ASSERT_TRUE(m_pane.LoadFile(WritePicture(m_dir, "large.bmp", 3000, 2000)));
    EXPECT_TRUE(m_pane.IsFitToWindow());
    EXPECT_DOUBLE_EQ(m_pane.GetZoom(), 700.0 / 3000.0);
}

namespace {

// A 16-bit sample of pixel (x, t), t counted from the top: the high byte differs from pixel to
// pixel and the low byte is noise that must not show.
uint16_t DeepSample(int x, int t)
{
    return static_cast<uint16_t>(((x * 40 + t * 11) << 8) | (255 - x * 30));
}

// A bitmap of 6 x 4 pixels of the given type whose channel k of pixel (x, t) is sample(x, t, k).
BitmapPtr MakeDeepBitmap(FREE_IMAGE_TYPE type, int channels, uint16_t (*sample)(int x, int t, int k))
{
    constexpr int w = 6;
    constexpr int h = 4;
    BitmapPtr b(FreeImage_AllocateT(type, w, h));
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(b.get(), y));
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < channels; ++k)
                line[x * channels + k] = sample(x, h - 1 - y, k);
    }
    return b;
}

} // namespace

// 16-bit grey is drawn as the loaders read it (the high byte of each value), not as the 5-5-5
// colours its bits would make; 16 bits per colour channel likewise; 1-bit files keep their palette.
TEST_F(PaneFixture, DeepAndOneBitFilesAreDrawnAsTheLoadersReadThem)
{
    Open(100, 80);
    using Expected = QRgb (*)(int x, int t);
    struct Case
    {
        const char* file;
        FREE_IMAGE_FORMAT format;
        BitmapPtr bitmap;
        Expected expected;
    };
    auto grey = [](int x, int t, int) { return DeepSample(x, t); };
    // Red, green and blue of FreeImage's 16-bit colour types, alpha last (never drawn).
    auto colour = [](int x, int t, int k) {
        const uint16_t s = DeepSample(x, t);
        return static_cast<uint16_t>(k == 0 ? s : k == 1 ? 0xFFFF - s : k == 2 ? s / 2 : 0x1234);
    };
    Case cases[] = {
        {"grey16.png", FIF_PNG, MakeDeepBitmap(FIT_UINT16, 1, grey),
         [](int x, int t) {
             const int v = DeepSample(x, t) >> 8;
             return qRgb(v, v, v);
         }},
        {"grey16.tif", FIF_TIFF, MakeDeepBitmap(FIT_UINT16, 1, grey),
         [](int x, int t) {
             const int v = DeepSample(x, t) >> 8;
             return qRgb(v, v, v);
         }},
        {"rgb48.png", FIF_PNG, MakeDeepBitmap(FIT_RGB16, 3, colour),
         [](int x, int t) {
             const int s = DeepSample(x, t);
             return qRgb(s >> 8, (0xFFFF - s) >> 8, (s / 2) >> 8);
         }},
        {"rgba64.png", FIF_PNG, MakeDeepBitmap(FIT_RGBA16, 4, colour),
         [](int x, int t) {
             const int s = DeepSample(x, t);
             return qRgb(s >> 8, (0xFFFF - s) >> 8, (s / 2) >> 8);
         }},
        {"mono.bmp", FIF_BMP, BitmapPtr(FreeImage_Allocate(6, 4, 1)),
         [](int x, int t) { return x == 1 && t == 3 ? qRgb(200, 150, 100) : qRgb(10, 20, 30); }},
    };
    // The 1-bit picture: two colours of its own, and pixel 1 of the bottom line in the second.
    FIBITMAP* mono = cases[4].bitmap.get();
    for (int y = 0; y < 4; ++y)
        FreeImage_GetScanLine(mono, y)[0] = y == 0 ? 0x40 : 0;
    RGBQUAD* palette = FreeImage_GetPalette(mono);
    palette[0] = RGBQUAD{30, 20, 10, 0};
    palette[1] = RGBQUAD{100, 150, 200, 0};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = m_dir.File(c.file);
        ASSERT_TRUE(FreeImage_Save(c.format, c.bitmap.get(), path.c_str(), 0));
        ASSERT_TRUE(m_pane.LoadFile(path));
        // 6 x 4, unscaled and centred at (47, 38).
        ExpectDrawn([&c](int x, int y) {
            if (x < 47 || x >= 53 || y < 38 || y >= 42)
                return ButtonFace();
            return c.expected(x - 47, y - 38);
        });
    }

    // A bitmap handed over is drawn the same way.
    m_pane.Clear();
    ASSERT_TRUE(m_pane.SetImage(MakeDeepBitmap(FIT_UINT16, 1, grey).release()));
    ExpectDrawn([&cases](int x, int y) {
        if (x < 47 || x >= 53 || y < 38 || y >= 42)
            return ButtonFace();
        return cases[0].expected(x - 47, y - 38);
    });
}

namespace {

// Turns the mouse wheel over widget w as the window system does: angle deltas in eighths of a
// degree, 120 to a notch, positive upward and to the left.
void Wheel(QWidget* w, QPoint angleDelta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &event);
}

} // namespace

// The wheel scrolls by the 20-pixel page step per wheel line (three to a notch), vertically, or
// sideways when tilted or turned with Shift held; within the range, and only where a bar is shown.
TEST_F(PaneFixture, WheelScrollsByThePageStepWithinTheRange)
{
    ASSERT_EQ(QApplication::wheelScrollLines(), 3);
    Open(700, 500);
    ASSERT_TRUE(m_pane.LoadFile(WritePicture(m_dir, "large.bmp", 3000, 2000)));
    QWidget* pane = m_pane.GetWidget();
    Wheel(pane, {0, -120}); // fitted: no bar, nothing to scroll
    ExpectState(700.0 / 3000.0, 0, 0);
    m_pane.ZoomIn();
    KeepClient(700, 500);
    ExpectState(1.0, 1150, 821);

    struct Step
    {
        const char* what;
        QWidget* over;
        QPoint delta;
        Qt::KeyboardModifiers modifiers;
        int x, y;
    } steps[] = {
        {"a notch down", pane, {0, -120}, Qt::NoModifier, 1150, 881},
        {"a notch up", pane, {0, 120}, Qt::NoModifier, 1150, 821},
        {"half a notch", pane, {0, -60}, Qt::NoModifier, 1150, 821},
        {"the other half", pane, {0, -60}, Qt::NoModifier, 1150, 881},
        {"half, then back: the half is dropped", pane, {0, -60}, Qt::NoModifier, 1150, 881},
        {"... so a notch up is a whole one", pane, {0, 120}, Qt::NoModifier, 1150, 821},
        {"with Shift: sideways", pane, {0, -120}, Qt::ShiftModifier, 1210, 821},
        {"tilted right", pane, {-120, 0}, Qt::NoModifier, 1270, 821},
        {"tilted left", pane, {120, 0}, Qt::NoModifier, 1210, 821},
        {"over the vertical bar", Bar(SB_VERT), {0, -240}, Qt::NoModifier, 1210, 941},
        {"far up: the top", pane, {0, 120 * 50}, Qt::NoModifier, 1210, 0},
        {"far down: the bottom", pane, {0, -120 * 50}, Qt::NoModifier, 1210, 1500},
        {"far right: the end", pane, {0, -120 * 50}, Qt::ShiftModifier, 2300, 1500},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Wheel(s.over, s.delta, s.modifiers);
        ExpectState(1.0, s.x, s.y);
        EXPECT_EQ(Bar(SB_HORZ)->value(), s.x);
        EXPECT_EQ(Bar(SB_VERT)->value(), s.y);
    }
    ExpectDrawn([](int x, int y) { return PictureColour(2300 + x, 1500 + y); });

    // An image that fits unscaled shows no bars: the wheel leaves it alone.
    ASSERT_TRUE(m_pane.LoadFile(WritePicture(m_dir, "small.bmp", 100, 80)));
    Wheel(pane, {0, -120});
    Wheel(pane, {0, -120}, Qt::ShiftModifier);
    ExpectState(1.0, 0, 0);
}

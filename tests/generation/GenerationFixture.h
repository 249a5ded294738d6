// A main dialog ready to generate from a small photograph and depth map in a temporary folder,
// with the modal seam installed, every status text recorded and any preview dialog closed.
#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

#include "DialogTestUtil.h"
#include "TestUtil.h"
#include "platform/TestSeam.h"
#include "ui/VoxtrelDlg.h"

// The open preview dialog's window: the modal window holding the zoom buttons.
inline QWidget* OpenPreviewWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QWidget*>("1042"))
            return w;
    return nullptr;
}

inline BitmapPtr TestPhoto(int w, int h)
{
    return MakeBitmap(w, h, 24, [](int x, int y, int k) { return (x * 7 + y * 13 + k * 50) % 256; });
}

inline BitmapPtr TestDepth(int w, int h)
{
    return MakeBitmap(w, h, 8, [w](int x, int, int) { return x * 255 / (w - 1); });
}

inline void SaveImage(const BitmapPtr& b, const std::string& path)
{
    ASSERT_TRUE(FreeImage_Save(FreeImage_GetFIFFromFilename(path.c_str()), b.get(), path.c_str(), 0)) << path;
}

struct ImageFacts
{
    bool tiff = false;
    int width = 0;
    int height = 0;
};

// Format and size of a written file, read without trusting its name.
inline ImageFacts ReadFacts(const std::string& path)
{
    ImageFacts facts;
    facts.tiff = FreeImage_GetFileType(path.c_str(), 0) == FIF_TIFF;
    BitmapPtr b(FreeImage_Load(FIF_TIFF, path.c_str(), 0));
    if (b) {
        facts.width = static_cast<int>(FreeImage_GetWidth(b.get()));
        facts.height = static_cast<int>(FreeImage_GetHeight(b.get()));
    }
    return facts;
}

class GenerationTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 20;

    void SetUp() override
    {
        image = dir.File("photo.tif");
        depth = dir.File("depth.png");
        SaveImage(TestPhoto(kWidth, kHeight), image);
        SaveImage(TestDepth(kWidth, kHeight), depth);
        g_strImagePath = image;
        g_strDepthPath = depth;
        g_pDepthMap = FreeImage_Load(FIF_PNG, depth.c_str(), 0);
        dlg.m_nImageWidth = dlg.m_nDepthWidth = kWidth;
        dlg.m_nImageHeight = dlg.m_nDepthHeight = kHeight;
        dlg.m_editParallax.SetWindowText("10");
        dlg.m_bPreviewImages = FALSE;

        // A line edit reports every text set on it, so the status texts are seen in order even
        // when nothing is dispatched between two of them.
        dlg.m_stStatus.SetWindowText("before");
        dlg.m_stStatus.Attach(&statusLine, 1031);
        QObject::connect(&statusLine, &QLineEdit::textChanged,
                         [this](const QString& text) { statusTexts.push_back(text.toStdString()); });

        // Any preview dialog is closed as soon as it shows.
        QObject::connect(&previewCloser, &QTimer::timeout, [this] {
            if (QWidget* window = OpenPreviewWindow()) {
                ++previewsClosed;
                statusAtPreview = dlg.m_stStatus.GetWindowText();
                busyAtPreview = dlg.m_bBusy;
                window->findChild<QAbstractButton*>("2")->click();
            }
        });
        previewCloser.start(20);
    }
    void TearDown() override
    {
        previewCloser.stop();
        dlg.m_stStatus.Detach();
    }
    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const ShownMessage& m : script.messages)
            texts.push_back(m.text);
        return texts;
    }

    CProcessStateSnapshot state; // puts every process-wide variable back after the test
    CLanguageScope english{0};
    CTempDir dir;
    std::string image, depth;
    QLineEdit statusLine;
    QTimer previewCloser;
    CVoxtrelDlg dlg;
    CModalScript script;
    ScopedModalScript use{script};
    std::vector<std::string> statusTexts;
    int previewsClosed = 0;
    std::string statusAtPreview;
    BOOL busyAtPreview = FALSE;
};

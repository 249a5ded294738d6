// voxtrel-viewer: the stand-in multi-view viewer that ships beside the program. The program starts
// it with the interface language and the view files as arguments of their own ("--language=ru
// --views 3 a.tif b.tif c.tif"); the external viewer's one-argument list ("3,a.tif,b.tif,c.tif,")
// is read too. It shows the views one at a time: arrow keys or the slider step through them,
// "Play" swings back and forth automatically.
#include <FreeImage.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>
#include <vector>

#include "ViewerArguments.h"
#include "decoding/LibraryMessages.h"

namespace {

// The file as a displayable image; a null image when it cannot be read.
QImage LoadView(const std::string& path)
{
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
    if (fif == FIF_UNKNOWN)
        fif = FreeImage_GetFIFFromFilename(path.c_str());
    if (fif == FIF_UNKNOWN)
        return QImage();
    FIBITMAP* loaded = FreeImage_Load(fif, path.c_str(), 0);
    if (!loaded)
        return QImage();
    FIBITMAP* rgb = FreeImage_ConvertTo32Bits(loaded);
    FreeImage_Unload(loaded);
    if (!rgb)
        return QImage();
    const int w = static_cast<int>(FreeImage_GetWidth(rgb));
    const int h = static_cast<int>(FreeImage_GetHeight(rgb));
    QImage image(w, h, QImage::Format_RGB32);
    // FreeImage keeps the bottom row first; its 32-bit pixels are B, G, R, A in memory as
    // Qt's RGB32 is on little-endian machines.
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(h - 1 - y), FreeImage_GetScanLine(rgb, y), static_cast<size_t>(w) * 4);
    FreeImage_Unload(rgb);
    return image;
}

class CViewerWindow : public QWidget
{
public:
    CViewerWindow(const std::vector<std::string>& files, bool russian) : m_files(files), m_bRussian(russian)
    {
        setWindowTitle(Text(ViewerText::Title));
        m_picture = new QLabel;
        m_picture->setAlignment(Qt::AlignCenter);
        m_picture->setMinimumSize(320, 240);
        m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        m_caption = new QLabel;
        m_slider = new QSlider(Qt::Horizontal);
        m_slider->setRange(0, static_cast<int>(m_files.size()) - 1);
        m_slider->setFocusPolicy(Qt::NoFocus);
        m_play = new QPushButton(Text(ViewerText::Play));
        m_play->setCheckable(true);
        m_play->setFocusPolicy(Qt::NoFocus);

        auto* controls = new QHBoxLayout;
        controls->addWidget(m_play);
        controls->addWidget(m_slider, 1);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_picture, 1);
        layout->addWidget(m_caption);
        layout->addLayout(controls);

        m_images.reserve(m_files.size());
        for (const std::string& f : m_files)
            m_images.push_back(LoadView(f));

        connect(m_slider, &QSlider::valueChanged, this, [this](int i) { Show(i); });
        connect(m_play, &QPushButton::toggled, this, [this](bool on) {
            m_play->setText(Text(on ? ViewerText::Stop : ViewerText::Play));
            if (on)
                m_timer.start(150);
            else
                m_timer.stop();
        });
        connect(&m_timer, &QTimer::timeout, this, [this] { Swing(); });
        resize(800, 600);
        Show(0);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Right)
            m_slider->setValue(m_slider->value() + 1);
        else if (event->key() == Qt::Key_Left)
            m_slider->setValue(m_slider->value() - 1);
        else if (event->key() == Qt::Key_Space)
            m_play->toggle();
        else
            QWidget::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        Show(m_current);
    }

private:
    QString Text(ViewerText text) const { return QString::fromUtf8(GetViewerText(text, m_bRussian)); }

    // Back and forth between the first and the last view.
    void Swing()
    {
        const int last = static_cast<int>(m_files.size()) - 1;
        if (last <= 0)
            return;
        int next = m_current + m_direction;
        if (next < 0 || next > last) {
            m_direction = -m_direction;
            next = m_current + m_direction;
        }
        m_slider->setValue(next);
    }

    void Show(int index)
    {
        if (index < 0 || index >= static_cast<int>(m_files.size()))
            return;
        m_current = index;
        const QString name = QString::fromStdString(m_files[static_cast<size_t>(index)]);
        const QImage& image = m_images[static_cast<size_t>(index)];
        if (image.isNull()) {
            m_picture->setPixmap(QPixmap());
            m_picture->setText(Text(ViewerText::CannotOpen).arg(name));
        } else {
            m_picture->setPixmap(
                QPixmap::fromImage(image).scaled(m_picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        m_caption->setText(Text(ViewerText::ViewOf).arg(index + 1).arg(m_files.size()).arg(name));
    }

    std::vector<std::string> m_files;
    std::vector<QImage> m_images;
    QLabel* m_picture;
    QLabel* m_caption;
    QSlider* m_slider;
    QPushButton* m_play;
    QTimer m_timer;
    bool m_bRussian;
    int m_current = 0;
    int m_direction = 1;
};

} // namespace

int main(int argc, char** argv)
{
    // The arguments as the program gave them, bytes unchanged, taken before the application
    // object removes what it reads as its own options.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    QApplication app(argc, argv);
    FreeImage_Initialise(FALSE);
    // The views carry the photo's Exif tags; the TIFF library would name every one it does not
    // know on the terminal.
    QuietImageLibrary();
    ViewerArguments parsed;
    if (!ParseViewerCommandLine(arguments, parsed)) {
        QMessageBox::warning(nullptr, QString::fromUtf8(GetViewerText(ViewerText::Title, parsed.russian)),
                             QString::fromUtf8(GetViewerText(ViewerText::Usage, parsed.russian)));
        FreeImage_DeInitialise();
        return 1;
    }
    int result;
    {
        CViewerWindow window(parsed.files, parsed.russian);
        window.show();
        result = app.exec();
    }
    FreeImage_DeInitialise();
    return result;
}

// Opening the source image and the depth map, and their thumbnails.
#include <FreeImage.h>

#include "common/Bitmap.h"
#include "common/ImageFiles.h"
#include "common/Paths.h"
#include "common/Texts.h"
#include "platform/FileDialogs.h"
#include "platform/Platform.h"
#include "ui/Preview.h"
#include "ui/VoxtrelDlg.h"

namespace {

// Load flags: the image keeps CMYK TIFF and PSD files in their inks (TIFF_CMYK, PSD_CMYK);
// the depth map takes the defaults, which turn CMYK into RGB (LoadDepthMapFile).
constexpr int kImageLoadFlags = 1;

// The longer side of a thumbnail: landscape files fill the pane's width, the others its height.
constexpr int kLandscapeThumbnail = 206;
constexpr int kPortraitThumbnail = 142;

const char* ColourModeText(int colourType)
{
    switch (colourType) {
    case FIC_RGB:
        return "24b RGB";
    case FIC_PALETTE:
        return "8b PALETTE";
    case FIC_RGBALPHA:
        return "32b RGBALPHA";
    case FIC_CMYK:
        return "32b CMYK";
    default:
        return "8b Greyscale";
    }
}

// The open dialog of both "Open..." buttons; nullopt when the user cancelled.
std::optional<std::string> AskImageFile(CWnd* owner, const char* folderKey)
{
    std::string filter = LoadLocalizedString(IDS_OPEN_FILTER);
    PrepareFileFilter(filter);
    return RunFileDialog(owner, false, LoadLocalizedString(IDS_OPEN_IMAGE), filter, std::string(),
                         OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER, folderKey);
}

} // namespace

void CVoxtrelDlg::OnBnClickedOpenImage()
{
    // Choosing a single image ends batch mode, whatever the user does in the dialog.
    m_bBatchImages = FALSE;
    if (const auto path = AskImageFile(this, "image"))
        LoadSourceImage(*path);
}

void CVoxtrelDlg::OnBnClickedOpenDepthMap()
{
    if (const auto path = AskImageFile(this, "depth map"))
        LoadDepthMap(*path);
}

void CVoxtrelDlg::ShowFileThumbnail(CPreviewPane& pane, FIBITMAP* bitmap, BOOL enabled, FIBITMAP*& thumbnail)
{
    pane.Clear();
    if (!enabled)
        return;
    bool shown = false;
    {
        CWaitCursor wait;
        const bool wider = FreeImage_GetWidth(bitmap) > FreeImage_GetHeight(bitmap);
        thumbnail = FreeImage_MakeThumbnail(bitmap, wider ? kLandscapeThumbnail : kPortraitThumbnail, TRUE);
        // The pane owns the thumbnail from here on.
        shown = pane.SetImage(thumbnail) != FALSE;
    }
    if (!shown)
        AfxMessageBox("Image can not be displayed. Lenticular views may be generated.", MB_OK);
}

bool CVoxtrelDlg::LoadSourceImage(const std::string& path)
{
    if (path.empty())
        return false;
    // The file is described from a bitmap of its own and becomes the current image only once it
    // has been found usable: a file that fails leaves the previous image current in every
    // respect (path, sizes, colour mode, label, status line, thumbnail).
    LoadResult loaded = LOAD_OK;
    const BitmapPtr image(LoadByName(path, kImageLoadFlags, &loaded));
    if (!image) {
        ShowLoadFailure(loaded, path, IDS_CANNOT_LOAD_BITMAP);
        return false;
    }
    const int bpp = static_cast<int>(FreeImage_GetBPP(image.get()));
    // 32-bit integer and floating-point samples are not colour channels either.
    const bool bytes = FreeImage_GetImageType(image.get()) == FIT_BITMAP;
    const int channels = bytes ? ChannelsForBpp(static_cast<unsigned>(bpp)) : 0;
    if (channels == 0) {
        ShowLocalizedMessage(IDS_WRONG_COLOUR_MODE);
        return false;
    }
    g_strImagePath = path;
    m_stImageFile.SetWindowText(GetFileName(path));
    m_nImageWidth = static_cast<int>(FreeImage_GetWidth(image.get()));
    m_nImageHeight = static_cast<int>(FreeImage_GetHeight(image.get()));
    m_nImageBpp = bpp;
    g_nImageColourType = static_cast<int>(FreeImage_GetColorType(image.get()));
    m_stStatus.SetWindowText(ColourModeText(g_nImageColourType));
    g_nImageChannels = channels;
    UpdateData(true);
    ShowFileThumbnail(g_paneImage, image.get(), m_bImageThumbnail, m_pImageThumbnail);
    // The builders load the image again by its path; the bitmap is released here.
    return true;
}

bool CVoxtrelDlg::ReplaceDepthMap(const std::string& path)
{
    // 16-bit grey and 1-bit maps arrive as 8-bit grey; other layouts are refused here, so
    // that no run computes from a map it cannot read. The map loaded before is released only
    // once the new one has loaded: a file that fails leaves it current.
    LoadResult loaded = LOAD_OK;
    FIBITMAP* map = LoadDepthMapFile(path, &loaded);
    if (!map) {
        ShowLoadFailure(loaded, path, IDS_CANNOT_LOAD_BITMAP);
        return false;
    }
    if (g_pDepthMap)
        ReleaseBitmap(g_pDepthMap);
    g_pDepthMap = map;
    g_strDepthPath = path;
    g_strDepthBase = RemoveFileExtension(path);
    m_stDepthFile.SetWindowText(GetFileName(path));
    GetDepthRange(g_pDepthMap);
    m_nDepthWidth = static_cast<int>(FreeImage_GetWidth(g_pDepthMap));
    m_nDepthHeight = static_cast<int>(FreeImage_GetHeight(g_pDepthMap));
    m_nDepthBpp = static_cast<int>(FreeImage_GetBPP(g_pDepthMap));
    return true;
}

bool CVoxtrelDlg::LoadDepthMap(const std::string& path)
{
    if (path.empty() || !ReplaceDepthMap(path))
        return false;
    UpdateData(true);
    ShowFileThumbnail(g_paneDepth, g_pDepthMap, m_bDepthThumbnail, m_pDepthThumbnail);
    return true;
}

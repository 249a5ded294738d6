// Batch processing: the output of one command for every image of the batch folder. The folder
// listing, the order of the images and the search for their depth maps are
// generation/BatchListing.h; this is the run over them, which moves the current image, depth map
// and thumbnails from file to file.
#include <string>
#include <vector>

#include "common/Paths.h"
#include "common/Texts.h"
#include "generation/BatchListing.h"
#include "generation/OutputNames.h"
#include "ui/Preview.h"
#include "ui/VoxtrelDlg.h"

namespace {

// A thumbnail that cannot be made leaves its pane empty without a word: the builder that
// loads the same file next reports it, once.
void ShowThumbnail(CPreviewPane& pane, bool show, const std::string& path)
{
    if (show) {
        pane.LoadFile(path, false);
        pane.UpdateScrollBars();
    } else {
        pane.Clear();
    }
}

} // namespace

int CVoxtrelDlg::CountBatchImages()
{
    return ::CountBatchImages(g_strBatchImageFolder);
}

bool CVoxtrelDlg::RunBatch(int mode, const std::string& chosenPath, const std::string& extension)
{
    const std::string base = GetFileDirectory(chosenPath) + GetFileBaseName(chosenPath);
    const bool layered = m_nGapFillMethod != GAPFILL_COPY_PIXELS && m_bFillGaps;
    const int total = CountBatchImages();
    int number = 0;
    // The pair made last: a photo passed over (no depth map) or stopped at does not become
    // current, so that what stays current after the run (and a project saved then) names files
    // that can be opened. The pair current before the run when none is made.
    std::string madeImage = g_strImagePath, madeDepth = g_strDepthPath, madeFileName = g_strBatchFileName;

    const bool completed = [&] {
        // The images are numbered in the order of their names, as the user sees the folder;
        // the file system's own order is arbitrary.
        for (const std::string& fileName : BatchImageNames(g_strBatchImageFolder)) {
            // Results written into the image folder by this run are not images of the batch.
            if (IsRunResult(m_results, g_strBatchImageFolder + fileName))
                continue;

            g_strBatchFileName = fileName;
            ++number;
            // A file added since the count would run past the numbers the user was shown.
            if (number > total)
                break;
            m_stStatus.SetWindowText(fileName + " " + std::to_string(number) + "/" + std::to_string(total));

            g_strImagePath = g_strBatchImageFolder + fileName;
            ShowThumbnail(g_paneImage, m_bImageThumbnail, g_strImagePath);
            const std::string baseName = GetFileBaseName(g_strImagePath);
            const std::string depthPath = FindBatchDepthMap(g_strBatchDepthFolder, baseName);
            if (depthPath.empty()) {
                // No depth map of any extension: the photo is named, its number stays unused,
                // and the run goes on with the next one.
                g_strDepthPath = g_strBatchDepthFolder + baseName + kBatchDepthExtensions.back();
                g_paneDepth.Clear();
                ShowLocalizedMessage(IDS_NO_BATCH_DEPTH_MAP, fileName);
                continue;
            }
            g_strDepthPath = depthPath;
            ShowThumbnail(g_paneDepth, m_bDepthThumbnail, g_strDepthPath);

            // The names were confirmed before the run; the inputs of the batch are in
            // m_aRunInputs.
            const std::vector<std::string> names =
                BatchOutputNames(mode, layered, base, number, m_nViews, extension,
                                 [this](const std::string& name) { return ResultFileName(name); });
            // One failure, one message: an input that exists but cannot be loaded ends the run.
            // The layered generator starts no viewer in batch mode.
            if (!WriteOutputs(mode, layered, names, FormatOutputName("%s%.04d-", base.c_str(), number),
                              IDS_BATCH_VIEWPOINT))
                return false;
            // An output that cannot be written (a full disk, most likely) ends the batch: the
            // user has been told, and every later file would fail the same way.
            if (!m_results.failed.empty())
                break;
            madeImage = g_strImagePath;
            madeDepth = g_strDepthPath;
            madeFileName = g_strBatchFileName;
        }
        return true;
    }();

    if (g_strImagePath != madeImage || g_strDepthPath != madeDepth) {
        g_strImagePath = madeImage;
        g_strDepthPath = madeDepth;
        g_strBatchFileName = madeFileName;
        ShowThumbnail(g_paneImage, m_bImageThumbnail, g_strImagePath);
        ShowThumbnail(g_paneDepth, m_bDepthThumbnail, g_strDepthPath);
    }
    return completed;
}

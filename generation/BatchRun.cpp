// Batch processing: the output of one command for every image of the batch folder.
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/Bitmap.h"
#include "common/ImageFiles.h"
#include "common/OutputFiles.h"
#include "common/Paths.h"
#include "common/Texts.h"
#include "generation/OutputNames.h"
#include "preview/PreviewPane.h"
#include "ui/VoxtrelDlg.h"

namespace {

// Image extensions the batch accepts and counts, and the depth-map extensions in the order they
// are tried.
constexpr std::array<const char*, 6> kImageExtensions{".jpg", ".tif", ".bmp", ".png", ".jpeg", ".tiff"};
constexpr std::array<const char*, 6> kDepthExtensions{".tif", ".png", ".jpg", ".bmp", ".jpeg", ".tiff"};

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    const std::string other(b);
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool IsImageFileName(const std::string& name)
{
    const std::string extension = GetFileExtension(name);
    return std::any_of(kImageExtensions.begin(), kImageExtensions.end(),
                       [&](const char* e) { return EqualsIgnoringCase(extension, e); });
}

// A listed entry that is a file (not a folder); entries whose type cannot be read are passed over.
bool IsListedFile(const std::filesystem::directory_entry& entry)
{
    std::error_code error;
    const bool folder = entry.is_directory(error);
    return !error && !folder;
}

// The first depth map of base name n in folder that loads as the builders load it, trying the
// extensions in order. When none does: the first one that exists, so that the builder names
// the reason it cannot be used; the last candidate when none exists.
std::string FindBatchDepthMap(const std::string& folder, const std::string& baseName)
{
    std::string candidate;
    std::string firstExisting;
    for (const char* extension : kDepthExtensions) {
        candidate = folder + baseName + extension;
        if (!FileExists(candidate))
            continue; // nothing to load: spares the library a failed open
        if (firstExisting.empty())
            firstExisting = candidate;
        BitmapPtr trial(LoadDepthMapFile(candidate));
        if (trial)
            return candidate;
    }
    return firstExisting.empty() ? candidate : firstExisting;
}

bool IsRunResult(const CVoxtrelDlg::ResultFiles& results, const std::string& path)
{
    const std::string name = GetFileName(path);
    auto isPath = [&](const std::string& result) {
        return EqualsIgnoringCase(GetFileName(result), name.c_str()) && IsSameFile(result, path);
    };
    return std::any_of(results.written.begin(), results.written.end(), isPath) ||
           std::any_of(results.failed.begin(), results.failed.end(), isPath);
}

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

std::vector<std::string> BatchInputFiles()
{
    std::vector<std::string> files;
    auto collect = [&files](const std::string& folder, auto isInput) {
        std::error_code error;
        std::filesystem::directory_iterator it(folder, error);
        if (error)
            return;
        for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (IsListedFile(*it) && isInput(name))
                files.push_back(folder + name);
            if (error)
                break;
        }
    };
    collect(g_strBatchImageFolder, IsImageFileName);
    collect(g_strBatchDepthFolder, [](const std::string& name) {
        const std::string extension = GetFileExtension(name);
        return std::any_of(kDepthExtensions.begin(), kDepthExtensions.end(),
                           [&](const char* e) { return EqualsIgnoringCase(extension, e); });
    });
    return files;
}

int CVoxtrelDlg::CountBatchImages()
{
    std::error_code error;
    std::filesystem::directory_iterator it(g_strBatchImageFolder, error);
    if (error)
        return 0;
    int count = 0;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (IsListedFile(*it) && IsImageFileName(it->path().filename().string()))
            ++count;
        if (error)
            break;
    }
    return count;
}

bool CVoxtrelDlg::RunBatch(int mode, const std::string& chosenPath, const std::string& extension)
{
    const std::string base = GetFileDirectory(chosenPath) + GetFileBaseName(chosenPath);
    const bool layered = m_nGapFillMethod != GAPFILL_COPY_PIXELS && m_bFillGaps;
    const int total = CountBatchImages();
    int number = 0;

    std::error_code error;
    std::filesystem::directory_iterator it(g_strBatchImageFolder, error);
    if (error)
        return true;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        const std::string fileName = it->path().filename().string();
        if (!IsListedFile(*it) || !IsImageFileName(fileName))
            continue;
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
        g_strDepthPath = FindBatchDepthMap(g_strBatchDepthFolder, GetFileBaseName(g_strImagePath));
        ShowThumbnail(g_paneDepth, m_bDepthThumbnail, g_strDepthPath);

        // The names were confirmed before the run; the inputs of the batch are in m_aRunInputs.
        const std::vector<std::string> names = BatchOutputNames(*this, mode, layered, base, number, extension);
        // One failure, one message: the first input that cannot be loaded ends the run. The
        // layered generator starts no viewer in batch mode.
        if (!WriteOutputs(mode, layered, names, FormatOutputName("%s%.04d-", base.c_str(), number),
                          IDS_BATCH_VIEWPOINT))
            return false;
        // An output that cannot be written (a full disk, most likely) ends the batch: the user
        // has been told, and every later file would fail the same way.
        if (!m_results.failed.empty())
            break;
    }
    return true;
}

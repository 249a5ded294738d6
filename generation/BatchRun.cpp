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
// the reason it cannot be used; empty when none exists.
std::string FindBatchDepthMap(const std::string& folder, const std::string& baseName)
{
    std::string firstExisting;
    for (const char* extension : kDepthExtensions) {
        std::string candidate = folder + baseName + extension;
        if (!FileExists(candidate))
            continue; // nothing to load: spares the library a failed open
        if (firstExisting.empty())
            firstExisting = candidate;
        BitmapPtr trial(LoadDepthMapFile(candidate));
        if (trial)
            return candidate;
    }
    return firstExisting;
}

// Names in the order a file manager shows them: without regard to the case of the letters A to
// Z, names equal so compared by their bytes.
bool ComesBefore(const std::string& a, const std::string& b)
{
    const auto folded = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : static_cast<unsigned char>(c);
    };
    const size_t common = std::min(a.size(), b.size());
    for (size_t k = 0; k < common; ++k)
        if (folded(a[k]) != folded(b[k]))
            return folded(a[k]) < folded(b[k]);
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b; // byte by byte, as unsigned values
}

// The names of the image files of the batch image folder, in the order they are numbered.
std::vector<std::string> BatchImageNames()
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(g_strBatchImageFolder, error);
    if (error)
        return names;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (IsListedFile(*it) && IsImageFileName(name))
            names.push_back(name);
        if (error)
            break;
    }
    std::sort(names.begin(), names.end(), ComesBefore);
    return names;
}

bool IsRunResult(const CResultFiles& results, const std::string& path)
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

    // The images are numbered in the order of their names, as the user sees the folder; the
    // file system's own order is arbitrary.
    for (const std::string& fileName : BatchImageNames()) {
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
            // No depth map of any extension: the photo is named, its number stays unused, and
            // the run goes on with the next one.
            g_strDepthPath = g_strBatchDepthFolder + baseName + kDepthExtensions.back();
            g_paneDepth.Clear();
            ShowLocalizedMessage(IDS_NO_BATCH_DEPTH_MAP, fileName);
            continue;
        }
        g_strDepthPath = depthPath;
        ShowThumbnail(g_paneDepth, m_bDepthThumbnail, g_strDepthPath);

        // The names were confirmed before the run; the inputs of the batch are in m_aRunInputs.
        const std::vector<std::string> names = BatchOutputNames(*this, mode, layered, base, number, extension);
        // One failure, one message: an input that exists but cannot be loaded ends the run. The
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

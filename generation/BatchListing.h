// The batch folders as the batch run reads them: which files are images and depth maps, the
// order the images are numbered in, the depth map of an image, every file a run reads, and
// which files of a folder the run itself has written.
#pragma once
#include <array>
#include <string>
#include <vector>

class CResultFiles;

// Image extensions the batch accepts and counts, and the depth-map extensions in the order they
// are tried; compared without regard to case.
inline constexpr std::array<const char*, 6> kBatchImageExtensions{".jpg", ".tif", ".bmp", ".png", ".jpeg", ".tiff"};
inline constexpr std::array<const char*, 6> kBatchDepthExtensions{".tif", ".png", ".jpg", ".bmp", ".jpeg", ".tiff"};

// The files of imageFolder (not folders) with an image extension; 0 when it cannot be listed.
int CountBatchImages(const std::string& imageFolder);

// Their names (name and extension), in the order they are numbered: without regard to the case
// of the letters A to Z, names equal so compared by their bytes. Empty when the folder cannot
// be listed.
std::vector<std::string> BatchImageNames(const std::string& imageFolder);

// The first depth map of that base name in depthFolder that loads as the builders load it,
// trying the extensions in order. When none does: the first one that exists, so that the
// builder names the reason it cannot be used; empty when none exists.
std::string FindBatchDepthMap(const std::string& depthFolder, const std::string& baseName);

// The files a batch run reads: the images of imageFolder and the depth maps of depthFolder, by
// their extensions. No output may be written over one of them.
std::vector<std::string> BatchInputFiles(const std::string& imageFolder, const std::string& depthFolder);

// Whether path is a file the run has written or tried to write (its name, without regard to
// case, and the same file on disk).
bool IsRunResult(const CResultFiles& results, const std::string& path);

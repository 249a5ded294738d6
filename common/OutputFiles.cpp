// Output names that leave the inputs alone, and the question before replacing a file.
#include "common/OutputFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/Paths.h"
#include "common/Texts.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b)
{
    // Case is folded byte by byte through tolower, so only single-byte letters match across case;
    // the bytes of a multi-byte UTF-8 letter must be equal.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool Exists(const std::string& path)
{
    std::error_code error;
    // symlink_status does not follow a link, so a dangling link still counts as an existing name;
    // a missing path or an error gives false.
    return fs::exists(fs::symlink_status(path, error));
}

bool SameFileOnDisk(const std::string& a, const std::string& b)
{
    std::error_code error;
    // A name with no file on disk gives false here, through either the comparison or the error
    // check.
    return fs::equivalent(a, b, error) && !error;
}

} // namespace

bool IsSameFile(const std::string& a, const std::string& b)
{
    // Spelling is tested first, so two names differing only in case match even when neither file
    // exists yet.
    return EqualIgnoringCase(a, b) || SameFileOnDisk(a, b);
}

std::string AvoidTakenNames(std::string name, const std::function<bool(const std::string&)>& taken)
{
    // Only the file name gets the prefix and the folder is kept: with scene.tif taken, the next
    // try is 2scene.tif, then 22scene.tif. The loop stops after 255 prefixes even if the name is
    // still taken.
    for (int renamed = 0; renamed < 255 && taken(name); ++renamed)
        name = GetFileDirectory(name) + "2" + GetFileName(name);
    return name;
}

std::string AvoidInputs(std::string name, const std::vector<std::string>& inputs)
{
    return AvoidTakenNames(std::move(name), [&inputs](const std::string& candidate) {
        // A name with no file behind it can only meet an input by its spelling.
        const bool onDisk = Exists(candidate);
        return std::any_of(inputs.begin(), inputs.end(), [&](const std::string& input) {
            return EqualIgnoringCase(candidate, input) || (onDisk && SameFileOnDisk(candidate, input));
        });
    });
}

std::optional<WrittenFile> RecordWrittenFile(const std::string& path)
{
    // Taken right after the write, so IsStillWritten can later tell whether the same file is still
    // at this path.
    const std::optional<FileIdentity> identity = GetFileIdentity(path);
    if (!identity)
        return std::nullopt;
    return WrittenFile{path, *identity};
}

bool IsStillWritten(const WrittenFile& file)
{
    // A removed file gives no identity, and an empty optional never equals the recorded identity,
    // so it counts as not written.
    return GetFileIdentity(file.path) == file.identity;
}

bool ConfirmReplacing(const std::vector<std::string>& names, const std::string& confirmed)
{
    for (const std::string& name : names) {
        // Skipped: the name already confirmed in the dialog, by spelling or as the same file on
        // disk, and names with no file to replace.
        if (name == confirmed || !Exists(name) || SameFileOnDisk(name, confirmed))
            continue;
        // Only the first name left is asked about, and its answer covers the whole list.
        return AfxMessageBox(FormatText(LoadLocalizedString(IDS_REPLACE_FILE), name), MB_OKCANCEL) == IDOK;
    }
    return true;
}

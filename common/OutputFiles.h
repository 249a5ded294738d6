// Names of the files a run writes: never one of the files the run reads, and no file replaced
// without the user's word.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileIdentity.h"

// Whether a and b name the same file: equal names, compared without regard to case, or two
// names of one file on disk (the same device and inode: a link, "..", another spelling).
bool IsSameFile(const std::string& a, const std::string& b);

// name, or, when it names one of inputs, name with "2" in front of its file name
// (folder/2scene.tif), as many times as it takes to name none of them.
std::string AvoidInputs(std::string name, const std::vector<std::string>& inputs);

// The same "2" rule for any test of a name: name, or the first of folder/2scene.tif,
// folder/22scene.tif, ... for which taken is false. After 255 renames (no file name is longer)
// the last name is returned as it is.
std::string AvoidTakenNames(std::string name, const std::function<bool(const std::string&)>& taken);

// A file the program wrote: its name and the file on disk that the name held just after.
struct WrittenFile
{
    std::string path;
    FileIdentity identity;
};

// The record of the file now at path; nullopt when there is none.
std::optional<WrittenFile> RecordWrittenFile(const std::string& path);

// Whether file.path still holds the file that was written there: not removed, not replaced by
// another file or a link since.
bool IsStillWritten(const WrittenFile& file);

// Asks "The file %s already exists. Replace it?" (OK/Cancel) about the first of names that
// exists and is not the file confirmed in the save dialog, which has asked about that one
// already. True when there is no such file or the user answers OK: the run may then replace
// every one of names.
bool ConfirmReplacing(const std::vector<std::string>& names, const std::string& confirmed);

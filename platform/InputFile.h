// Opening files that come from outside the program (images, project and settings files):
// regular files only. The file is opened without blocking, so that a pipe with no writer or a
// device never stalls the window, and what it is gets checked on the open descriptor, so that
// nothing can be swapped in between the check and the read.
#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

enum class InputFileStatus
{
    Ok,
    Missing,    // no such file, or it cannot be opened
    NotRegular, // a folder, pipe, socket or device
    TooLarge,   // longer than the caller's limit
    ReadError,  // the read itself failed
};

struct InputFileCloser
{
    void operator()(std::FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};
using InputFilePtr = std::unique_ptr<std::FILE, InputFileCloser>;

// path opened for reading in binary mode, positioned at its start, when it is a regular file;
// null otherwise, with *status (when given) saying why. The stream blocks normally once opened.
InputFilePtr OpenInputFile(const std::string& path, InputFileStatus* status = nullptr);

// The whole content of the regular file at path into bytes, read once; a file of more than
// maxBytes bytes is refused with TooLarge before anything is read. bytes is cleared on failure.
InputFileStatus ReadInputFile(const std::string& path, size_t maxBytes, std::string& bytes);

// The size in bytes of an open stream's file; -1 when it cannot be told.
long long InputFileSize(std::FILE* file);

// Which file an open stream reads (its device and inode) and which content: the file's size and
// modification time, the same as long as nothing writes the file.
struct InputFileVersion
{
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long writtenNs = 0;
    bool operator==(const InputFileVersion&) const = default;
};
// nullopt when it cannot be told.
std::optional<InputFileVersion> GetInputFileVersion(std::FILE* file);

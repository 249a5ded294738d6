// Decoding an outside image file with the image library, as the decoder program does it for the
// program: the file's headers checked first, the memory the decode may take bounded by what the
// file can honestly hold, the format the name gives tried first and the content's format (among
// the five the program promises) after it, and a bitmap the reader completed only by guessing,
// or larger than the file can hold, refused. Runs in the calling process: the program itself
// runs it in the decoder program.
#pragma once
#include <FreeImage.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "decoding/ImageHeaders.h"

// Why a decode gave no bitmap.
enum class DecodeVerdict : std::int32_t
{
    Ok = 0,
    Unreadable = 1, // an unknown format, or the reader gave up
    TooLarge = 2,   // the picture needs more memory than can be had
    Damaged = 3,    // the file cannot hold what it declares, or the reader had to make up pixels
};

// The memory the decode may take, within a budget fixed before it starts (DecodeBudget): set
// for each attempt from what the file can hold in the attempt's format, then from what its
// header declares.
class IDecodeMemory
{
public:
    virtual ~IDecodeMemory() = default;
    // From now on the decode may take at most bytes (never more than the budget).
    virtual void LimitTo(std::uint64_t bytes) = 0;
    // True once an allocation was refused for the limit.
    virtual bool Refused() const = 0;
};

struct DecodeRequest
{
    FREE_IMAGE_FORMAT named = FIF_UNKNOWN; // the format the file's name gives
    int flags = 0;                         // the reader's load flags
    std::uint64_t obtainableMemory = std::numeric_limits<std::uint64_t>::max();
};

struct LibraryBitmapDeleter
{
    void operator()(FIBITMAP* bitmap) const
    {
        if (bitmap)
            FreeImage_Unload(bitmap);
    }
};
using LibraryBitmap = std::unique_ptr<FIBITMAP, LibraryBitmapDeleter>;

struct DecodeResult
{
    DecodeVerdict verdict = DecodeVerdict::Unreadable;
    LibraryBitmap bitmap;                   // set when verdict is Ok
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN; // the format that read it
};

// The bitmap of file. memory (when given) is told the budget as soon as the headers give one.
DecodeResult DecodeImageFile(IImageBytes& file, const DecodeRequest& request, IDecodeMemory* memory = nullptr);

// The most memory the decode of file may take in any of the formats it may try: the smaller of
// the memory that can be had and what the file's data can honestly fill.
std::uint64_t DecodeBudget(IImageBytes& file, const DecodeRequest& request);

// The memory a decode may take for a picture of pictureBytes from a file of fileBytes: the bitmap,
// the reader's own buffers (a progressive JPEG's coefficients, a Photoshop file's channels, a raw
// file's planes) and a conversion; copies of the file's bytes (a WebP reader holds the whole
// file twice, a TIFF file's tags are kept by the library and again as the bitmap's metadata, and
// the reply copies them once more); and a few megabytes of tables that do not grow with either
// (the GIF reader's string table, the JPEG 2000 and camera raw decoders' own state).
std::uint64_t DecodeMemoryFor(std::uint64_t pictureBytes, std::uint64_t fileBytes);

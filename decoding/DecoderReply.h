// The decoder's reply: the bitmap it decoded, laid out in the shared memory the program gave it.
// The decoder writes it (WriteDecoderReply); the program reads it as outside input
// (ParseDecoderReply checks every field against the memory's size before anything of it is
// used) and makes a bitmap of it (MakeReplyBitmap).
//
// The memory starts with a fixed header page (ReplyHeader); every section it names (the pixels,
// a thumbnail's pixels, the colour profile, the metadata) lies after that page. The decoder sets
// memoryRefused as soon as an allocation is refused, so that the program can still tell why it
// ended when it dies before its reply is complete.
#pragma once
#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoding/DecodeImage.h"

namespace decoder_reply {

constexpr std::uint32_t kMagic = 0x52445856; // "VXDR"
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 4096;
// Sections start on this boundary (the library's own bitmaps start on 16 bytes).
constexpr std::uint64_t kSectionAlignment = 16;
// The most the smaller sections may hold: far above any real profile or metadata block.
constexpr std::uint64_t kMostProfileBytes = 64ull << 20;
constexpr std::uint64_t kMostMetadataBytes = 64ull << 20;
constexpr std::uint32_t kMostMetadataTags = 1u << 16;
constexpr std::uint32_t kMostTextBytes = 1u << 16; // a tag's key or description

enum State : std::uint32_t
{
    kStateNone = 0, // the program clears the header page before each job
    kStateDone = 3, // the reply is complete
};

struct Section
{
    std::uint64_t offset;
    std::uint64_t size;
};

// One bitmap as the library holds it (the pixels in a section of their own).
struct ImageRecord
{
    std::int32_t type;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bpp;
    std::uint32_t pitch;
    std::uint32_t masks[3]; // red, green, blue
    std::uint8_t info[40];  // the library's BITMAPINFOHEADER
    std::uint32_t hasPixels;
    std::uint32_t paletteEntries;
    RGBQUAD palette[256];
    std::uint32_t transparent;
    std::uint32_t transparencyCount;
    std::uint8_t transparency[256];
    std::uint32_t hasBackground;
    RGBQUAD background;
    Section pixels;
};

struct ReplyHeader
{
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t state;         // State
    std::uint32_t memoryRefused; // 1 once an allocation was refused for the memory limit
    std::int32_t verdict;        // DecodeVerdict
    std::int32_t format;         // the format that read the file
    std::uint32_t hasBitmap;
    std::uint32_t hasThumbnail;
    ImageRecord image;
    ImageRecord thumbnail;
    std::uint32_t profileFlags;
    std::uint32_t reserved;
    Section profile;
    Section metadata; // tags, each as a MetadataTagRecord followed by key, description and value
};
static_assert(sizeof(ReplyHeader) <= kHeaderBytes, "the header fits its page");

struct MetadataTagRecord
{
    std::int32_t model;
    std::uint32_t id;
    std::uint32_t type;
    std::uint32_t count;
    std::uint32_t length; // bytes of the value
    std::uint32_t keyBytes;
    std::uint32_t descriptionBytes;
    std::uint32_t reserved;
};

// Where the decoder puts the sections of its reply.
class IReplySpace
{
public:
    virtual ~IReplySpace() = default;
    // The section of the shared memory that holds [data, data + size) already (the library
    // decoded into it); false when those bytes lie elsewhere.
    virtual bool Locate(const void* data, std::uint64_t size, Section& section) = 0;
    // A new section with a copy of size bytes (data null: only room); false when it cannot be
    // had. Returns where the section's bytes are written.
    virtual std::uint8_t* Place(const void* data, std::uint64_t size, Section& section) = 0;
};

// The decoder's side: the header at base (kHeaderBytes of the shared memory) made complete for
// result, whose bitmap's sections are located or placed in space. Tags the program would drop
// (see ParseDecoderReply) and a profile larger than it takes are left out. False when a section
// cannot be had (the header then says TooLarge).
bool WriteDecoderReply(ReplyHeader& header, const DecodeResult& result, IReplySpace& space);

// One metadata tag of a checked reply.
struct ReplyTag
{
    FREE_IMAGE_MDMODEL model;
    std::string key;
    std::string description;
    std::uint16_t id;
    FREE_IMAGE_MDTYPE type;
    std::uint32_t count;
    std::uint32_t length;
    const std::uint8_t* value;
};

// A checked reply: a copy of its header and the sections, each inside the memory.
struct ParsedReply
{
    ReplyHeader header;
    const std::uint8_t* pixels = nullptr;
    const std::uint8_t* thumbnailPixels = nullptr;
    const std::uint8_t* profile = nullptr;
    std::vector<ReplyTag> tags;
};

// Reads the reply in data (size bytes) to a load with requestFlags: false when anything in it is
// out of place (a field of an impossible value, a section outside the memory or overlapping the
// header, sizes that do not agree) or when it does not answer the request: a bitmap without
// pixels answers only the header-only request (FIF_LOAD_NOPIXELS), and a thumbnail always has
// them. A metadata tag the library could not hold as it stands is dropped, not refused, and so is
// the rest of the metadata after a record that runs past its section. The reply's verdict and
// memoryRefused are only read by this when it returns true.
bool ParseDecoderReply(const std::uint8_t* data, std::uint64_t size, int requestFlags, ParsedReply& reply);

// The bitmap of a checked reply whose verdict is Ok. With borrowPixels, its pixels are those of
// the reply's memory (which must outlive it); otherwise they are copied. Null when the library
// cannot allocate it, or when the reply describes a bitmap the library does not make.
FIBITMAP* MakeReplyBitmap(const ParsedReply& reply, bool borrowPixels);

} // namespace decoder_reply

// What an image file says about its own pixels, read from its headers before the image library
// decodes any of it: a picture larger than the memory this process can obtain, and a file whose
// sections, offsets or counts run past its end or cannot hold the pixels it declares.
#pragma once
#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// The bytes a FIT_BITMAP-style bitmap of that size needs for its pixels (rows padded to 32
// bits); UINT64_MAX when the product does not fit in 64 bits.
unsigned long long BitmapPixelBytes(unsigned width, unsigned height, unsigned bpp);

// Read-only access to the bytes of a file (or of a part of one).
class IImageBytes
{
public:
    virtual ~IImageBytes() = default;
    virtual std::uint64_t Size() const = 0;
    // n bytes from offset into out; false when the bytes end first or cannot be read.
    virtual bool Read(std::uint64_t offset, void* out, size_t n) = 0;
};

// Bytes held in memory (not copied: they must outlive the object).
class CMemoryImageBytes : public IImageBytes
{
public:
    CMemoryImageBytes(const void* data, size_t size) : m_pData(static_cast<const std::uint8_t*>(data)), m_nSize(size) {}
    std::uint64_t Size() const override { return m_nSize; }
    bool Read(std::uint64_t offset, void* out, size_t n) override;

private:
    const std::uint8_t* m_pData;
    size_t m_nSize;
};

enum class HeaderVerdict
{
    Plausible, // nothing in the headers speaks against decoding (or they are not this format's)
    TooLarge,  // the picture needs more than the memory given
    Damaged,   // a section, offset or count runs past the end, or the data cannot hold the picture
};

// The verdict on file as the image library's reader of format would read it. obtainableMemory is
// the most one picture may take. A file of no bytes is Damaged. Readers that check no signature
// (DDS, WBMP, Targa, CUT, Koala, Photo CD, PICT past its preamble) are followed as they read
// whatever bytes they get; for the others, bytes that do not start the way the format's files do
// are Plausible, as are formats the check does not know: the library itself refuses what it
// cannot read. Reads only headers and tables, except for a Photoshop file's run-length rows,
// which are walked once (without decoding) to make sure each row's run lengths stay within the
// row's bytes, a PICT file's opcodes up to its picture, and the first bytes of each JPEG-coded
// strip of a TIFF file. A TIFF file's picture must fit in what its strips can fill
// (PictureBytesBound); a BMP file with a longer info header is judged as the library reads it
// through BmpAsLibraryReadsIt.
HeaderVerdict CheckImageHeader(FREE_IMAGE_FORMAT format, IImageBytes& file, std::uint64_t obtainableMemory);

// The most bytes of pixels (as BitmapPixelBytes counts them) that the data of file can fill in
// the bitmap the image library makes of it as format, with any load flags but GIF_PLAYBACK: no
// file the library reads completely gives more. Plain and run-length data count by their bytes,
// compressed data by its coding's greatest ratio; codings without one (JPEG 2000, WebP, JPEG XR,
// arithmetic-coded JPEG, JBIG and some others in TIFF and OpenEXR files) by the picture their
// header declares, which their decoder never exceeds. 0 for bytes the reader makes no bitmap of
// (another format's, a header the reader refuses). UINT64_MAX only for a TIFF directory with a
// field of a type the check does not read, and for formats the check does not know. A file
// whose headers declare more cannot hold its picture. Reads headers and tables only (PICT's
// opcodes, WebP's chunks, and the first bytes of each JPEG-coded TIFF strip).
std::uint64_t PictureBytesBound(FREE_IMAGE_FORMAT format, IImageBytes& file);

// FIF_BMP, FIF_PNG, FIF_JPEG, FIF_TIFF or FIF_PSD when the first bytes of file carry that
// format's whole signature as the library's own check of the format accepts it ("BM" or "BA";
// FF D8; the 8 bytes of PNG; classic or big TIFF in either byte order, camera raw files that
// start so included; "8BPS"); FIF_UNKNOWN for anything else.
FREE_IMAGE_FORMAT PromisedFormatOfContent(IImageBytes& file);

// A BMP file whose info header is one of the longer ones of later Windows versions (52, 56,
// 108 or 124 bytes), which the library refuses, as the library reads it: a view of the same
// bytes in which the info header is the 40-byte one, followed by the colour masks when the
// compression is bit fields (as the library expects them after a 40-byte header), then the rest
// of the file from the end of the original header on, with the pixel-data offset (and the
// file's size) in the file header moved by the bytes left out. Null when file is not a BMP, its
// info header is one the library reads as it is, or the header or the offset cannot be such a
// file's (cut short, pixels said to start inside the headers). The view copies only the
// headers: file must outlive it.
std::unique_ptr<IImageBytes> BmpAsLibraryReadsIt(IImageBytes& file);

// Writing, checking and reading the decoder's reply.
#include "decoding/DecoderReply.h"

#include <cstring>
#include <limits>

// The library exports this without declaring it in its header: a bitmap of the given type with
// no pixels, as its readers make when only the header is asked for.
extern "C" FIBITMAP* DLL_CALLCONV FreeImage_AllocateHeaderT(BOOL header_only, FREE_IMAGE_TYPE type, int width,
                                                            int height, int bpp, unsigned red_mask, unsigned green_mask,
                                                            unsigned blue_mask);

namespace decoder_reply {

namespace {

// The largest 64-bit value; ImageFits uses it to make sure that pitch times height cannot wrap.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The image library's models of metadata, first to last.
constexpr int kFirstModel = FIMD_COMMENTS;
// Models from kFirstModel through kLastModel are the only ones MetadataBytes walks and
// TagRecordSound admits.
constexpr int kLastModel = FIMD_EXIF_RAW;

// Rows are padded to a whole number of 32-bit words. For example, width 3 at 24 bpp gives (72 +
// 31) / 32 = 3 words, which is 12 bytes. ImageFits checks width and bpp before calling this, so
// the product stays far below overflow.
std::uint64_t StandardPitch(std::uint64_t width, std::uint64_t bpp)
{
    return (width * bpp + 31) / 32 * 4;
}

// The bits per pixel the library gives each image type.
bool BppFitsType(std::int32_t type, std::uint32_t bpp)
{
    // The bpp is checked against the type before StandardPitch and PaletteEntriesOf use it, so
    // only pairs the library makes reach them.
    switch (type) {
    case FIT_BITMAP:
        return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
    case FIT_UINT16:
    case FIT_INT16:
        return bpp == 16;
    case FIT_UINT32:
    case FIT_INT32:
    case FIT_FLOAT:
        return bpp == 32;
    case FIT_DOUBLE:
    case FIT_RGBA16:
        return bpp == 64;
    case FIT_COMPLEX:
    case FIT_RGBAF:
        return bpp == 128;
    case FIT_RGB16:
        return bpp == 48;
    case FIT_RGBF:
        return bpp == 96;
    default:
        return false;
    }
}

// Only FIT_BITMAP at 8 bpp or fewer has a palette. For example, 1 bpp gives 2 entries and 8 bpp
// gives 256. Both the writer and the checker derive the count here, so they agree.
std::uint32_t PaletteEntriesOf(std::int32_t type, std::uint32_t bpp)
{
    return type == FIT_BITMAP && bpp <= 8 ? 1u << bpp : 0u;
}

// The bytes of one value of a metadata type; 0 for a type the library does not know.
std::uint32_t TagTypeWidth(std::uint32_t type)
{
    // TagRecordSound needs this width so that count times width can be matched against the stored
    // length. A width of 0 refuses the tag.
    switch (type) {
    case FIDT_BYTE:
    case FIDT_ASCII:
    case FIDT_SBYTE:
    case FIDT_UNDEFINED:
        return 1;
    case FIDT_SHORT:
    case FIDT_SSHORT:
        return 2;
    case FIDT_LONG:
    case FIDT_SLONG:
    case FIDT_FLOAT:
    case FIDT_IFD:
    case FIDT_PALETTE:
        return 4;
    case FIDT_RATIONAL:
    case FIDT_SRATIONAL:
    case FIDT_DOUBLE:
    case FIDT_LONG8:
    case FIDT_SLONG8:
    case FIDT_IFD8:
        return 8;
    default:
        return 0;
    }
}

// The header is read out of the record by copying it. The static_assert keeps the record's field
// exactly as large as the library's header.
BITMAPINFOHEADER InfoOf(const ImageRecord& record)
{
    BITMAPINFOHEADER info;
    static_assert(sizeof info == sizeof record.info, "the library's info header");
    std::memcpy(&info, record.info, sizeof info);
    return info;
}

// Whether the library can hold a tag of this record as it stands: a known model and type, a
// length of count values, a key (its key and description are C strings to the library). A tag
// the library keeps that fails this (a tag of no type, as its Exif reader makes of an entry of
// type 0) is left out of the reply; one in a reply is dropped, never the picture.
bool TagRecordSound(const MetadataTagRecord& record)
{
    // For example, an FIDT_SHORT tag with count 3 must have length 6. The count is widened to 64
    // bits before the product so that a large count cannot wrap to a matching length.
    const std::uint32_t width = TagTypeWidth(record.type);
    return record.model >= kFirstModel && record.model <= kLastModel && record.id <= 0xffff && width != 0 &&
           static_cast<std::uint64_t>(record.count) * width == record.length && record.keyBytes != 0 &&
           record.keyBytes <= kMostTextBytes && record.descriptionBytes <= kMostTextBytes && record.reserved == 0;
}

// True only when a zero byte lies inside the text. Such a key or description would be cut short as
// a C string, so ReadTags drops that tag. Empty text never holds one.
bool HoldsZero(const std::uint8_t* text, std::uint32_t bytes)
{
    return bytes != 0 && std::memchr(text, 0, bytes) != nullptr;
}

// --- Writing

bool WriteImage(ImageRecord& record, FIBITMAP* dib, IReplySpace& space, bool mayLocate)
{
    // Clearing first leaves the pixel section and any unset fields at zero. This covers the
    // transparency fields of non-palette images, which ImageFits requires to be zero.
    std::memset(&record, 0, sizeof record);
    record.type = FreeImage_GetImageType(dib);
    record.width = FreeImage_GetWidth(dib);
    record.height = FreeImage_GetHeight(dib);
    record.bpp = FreeImage_GetBPP(dib);
    record.pitch = FreeImage_GetPitch(dib);
    record.masks[0] = FreeImage_GetRedMask(dib);
    record.masks[1] = FreeImage_GetGreenMask(dib);
    record.masks[2] = FreeImage_GetBlueMask(dib);
    // The library's info header is copied as it stands. ImageFits later checks it against width,
    // height and bpp, and MakeImage checks it against what the library derives.
    std::memcpy(record.info, FreeImage_GetInfoHeader(dib), sizeof record.info);
    record.hasPixels = FreeImage_HasPixels(dib) ? 1 : 0;
    record.paletteEntries = PaletteEntriesOf(record.type, record.bpp);
    // The palette is copied only for palettized bitmaps, and only as many entries as
    // PaletteEntriesOf gives.
    if (const RGBQUAD* palette = FreeImage_GetPalette(dib); palette && record.paletteEntries != 0)
        std::memcpy(record.palette, palette, record.paletteEntries * sizeof(RGBQUAD));
    if (record.type == FIT_BITMAP && record.bpp <= 8) {
        record.transparent = FreeImage_IsTransparent(dib) ? 1 : 0;
        const unsigned count = FreeImage_GetTransparencyCount(dib);
        const BYTE* table = FreeImage_GetTransparencyTable(dib);
        if (table && count != 0) {
            // The table is capped at 256 entries, the most that ImageFits accepts on the reading
            // side.
            record.transparencyCount = count < 256 ? count : 256;
            std::memcpy(record.transparency, table, record.transparencyCount);
        }
    }
    if (FreeImage_HasBackgroundColor(dib)) {
        record.hasBackground = 1;
        FreeImage_GetBackgroundColor(dib, &record.background);
    }
    // A header-only bitmap gets no pixel section. Its offset and size stay zero, which is what
    // ImageFits demands when hasPixels is 0.
    if (!record.hasPixels)
        return true;
    // The pixel bytes are the pitch times the rows. For example, pitch 12 and height 2 give 24
    // bytes.
    const std::uint64_t bytes = static_cast<std::uint64_t>(record.pitch) * record.height;
    const BYTE* bits = FreeImage_GetBits(dib);
    // When mayLocate is set, the space is first asked to Locate the bits and fill in the section;
    // otherwise, or when that fails, Place is used. A null result from Place means the reply has
    // no room.
    if (mayLocate && space.Locate(bits, bytes, record.pixels))
        return true;
    return space.Place(bits, bytes, record.pixels) != nullptr;
}

void Append(std::vector<std::uint8_t>& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// The tags of dib the program can take back, as many as the reply holds.
std::vector<std::uint8_t> MetadataBytes(FIBITMAP* dib)
{
    // The count of tags and the byte total are capped by kMostMetadataTags and kMostMetadataBytes.
    // Tags past either cap are skipped, while smaller later tags may still fit.
    std::vector<std::uint8_t> out;
    std::uint32_t tags = 0;
    for (int model = kFirstModel; model <= kLastModel; ++model) {
        // The library keeps empty models too, and its search of one gives a tag that is none.
        if (FreeImage_GetMetadataCount(static_cast<FREE_IMAGE_MDMODEL>(model), dib) == 0)
            continue;
        FITAG* tag = nullptr;
        // A model whose search cannot start is passed over without closing anything.
        FIMETADATA* search = FreeImage_FindFirstMetadata(static_cast<FREE_IMAGE_MDMODEL>(model), dib, &tag);
        if (!search)
            continue;
        // The first tag comes from FindFirstMetadata. Every `continue` below jumps to the loop's
        // condition, so the search still moves on to the next tag.
        do {
            const char* key = FreeImage_GetTagKey(tag);
            const char* description = FreeImage_GetTagDescription(tag);
            const void* value = FreeImage_GetTagValue(tag);
            MetadataTagRecord record{};
            record.model = model;
            record.id = FreeImage_GetTagID(tag);
            record.type = FreeImage_GetTagType(tag);
            record.count = FreeImage_GetTagCount(tag);
            // A tag with no value is written with length 0, so no bytes are read through a null
            // value.
            record.length = value ? FreeImage_GetTagLength(tag) : 0;
            const std::size_t keyBytes = key ? std::strlen(key) : 0;
            const std::size_t descriptionBytes = description ? std::strlen(description) : 0;
            // Over-long keys or descriptions are checked before the cast to 32 bits, so the stored
            // byte counts never wrap.
            if (keyBytes > kMostTextBytes || descriptionBytes > kMostTextBytes)
                continue;
            record.keyBytes = static_cast<std::uint32_t>(keyBytes);
            record.descriptionBytes = static_cast<std::uint32_t>(descriptionBytes);
            // The bytes this tag adds are the fixed record, then the key, the description and the
            // value, in that order, which is the layout ReadTags expects.
            const std::uint64_t bytes =
                sizeof record + static_cast<std::uint64_t>(keyBytes) + descriptionBytes + record.length;
            // out.size() never exceeds kMostMetadataBytes, so the subtraction cannot wrap.
            if (!TagRecordSound(record) || tags >= kMostMetadataTags || bytes > kMostMetadataBytes - out.size())
                continue;
            Append(out, &record, sizeof record);
            Append(out, key, record.keyBytes);
            Append(out, description, record.descriptionBytes);
            Append(out, value, record.length);
            ++tags;
        } while (FreeImage_FindNextMetadata(search, &tag));
        FreeImage_FindCloseMetadata(search);
    }
    return out;
}

// --- Checking

bool SectionInside(const Section& section, std::uint64_t size)
{
    // An empty section must also sit at offset 0. ParseDecoderReply relies on a size of 0 to mean
    // that nothing is there.
    if (section.size == 0)
        return section.offset == 0;
    // A section must start after the header, on the alignment, and end inside the reply. The size
    // is compared with size minus offset so that offset plus size cannot wrap. For example, in a
    // reply of 100 bytes, offset 64 with size 40 is refused because 40 is greater than 36.
    return section.offset >= kHeaderBytes && section.offset % kSectionAlignment == 0 && section.offset <= size &&
           section.size <= size - section.offset;
}

bool ImageFits(const ImageRecord& record, std::uint64_t size, bool pixelsRequired)
{
    // Width and height must be nonzero and fit a signed 32-bit value, because MakeImage casts them
    // to int and the info header holds them as LONG.
    if (!BppFitsType(record.type, record.bpp) || record.width == 0 || record.height == 0 ||
        record.width > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
        record.height > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    const std::uint64_t pitch = StandardPitch(record.width, record.bpp);
    // Only the library's standard padding is accepted, so the pixel size below and the pitch of
    // the bitmap MakeImage allocates can agree.
    if (pitch != record.pitch)
        return false;
    const BITMAPINFOHEADER info = InfoOf(record);
    if (info.biSize != sizeof(BITMAPINFOHEADER) || info.biWidth != static_cast<LONG>(record.width) ||
        info.biHeight != static_cast<LONG>(record.height) || info.biPlanes != 1 || info.biBitCount != record.bpp)
        return false;
    const std::uint32_t entries = PaletteEntriesOf(record.type, record.bpp);
    // For example, a 4-bpp bitmap must carry 16 palette entries with biClrUsed 16, and
    // biClrImportant may not exceed 16.
    if (record.paletteEntries != entries || info.biClrUsed != entries || info.biClrImportant > entries)
        return false;
    // Each flag is 0 or 1, and the transparency table cannot exceed its 256 entries.
    if (record.transparent > 1 || record.transparencyCount > 256 || record.hasBackground > 1 || record.hasPixels > 1)
        return false;
    // Transparency is allowed only on palettized bitmaps, matching what WriteImage writes.
    if ((record.type != FIT_BITMAP || record.bpp > 8) && (record.transparent != 0 || record.transparencyCount != 0))
        return false;
    if (pixelsRequired && !record.hasPixels)
        return false;
    // A picture without pixels must carry an empty section.
    if (!record.hasPixels)
        return record.pixels.offset == 0 && record.pixels.size == 0;
    // Guards pitch times height against wrapping before the product is compared with the section
    // size.
    if (record.height != 0 && pitch > kMax / record.height)
        return false;
    // The section must hold exactly the rows: neither more nor less.
    return record.pixels.size == pitch * record.height && record.pixels.size != 0 && SectionInside(record.pixels, size);
}

// The tags of the metadata section: a tag the library could not hold is dropped, and a record
// that runs past the section drops the rest; neither refuses the picture.
void ReadTags(const std::uint8_t* data, std::uint64_t size, std::vector<ReplyTag>& tags)
{
    // `at` never passes `size`, so `size - at` cannot wrap. Each record is copied out of the byte
    // stream rather than read in place.
    std::uint64_t at = 0;
    while (tags.size() < kMostMetadataTags && size - at >= sizeof(MetadataTagRecord)) {
        MetadataTagRecord record;
        std::memcpy(&record, data + at, sizeof record);
        at += sizeof record;
        const std::uint64_t bytes =
            static_cast<std::uint64_t>(record.keyBytes) + record.descriptionBytes + record.length;
        // A record whose key, description and value run past the section ends the reading. The
        // tags already read are kept.
        if (bytes > size - at)
            return;
        const std::uint8_t* key = data + at;
        const std::uint8_t* description = key + record.keyBytes;
        // `at` moves past the whole record before its checks, so a dropped tag leaves the next
        // record in step.
        at += bytes;
        if (!TagRecordSound(record) || HoldsZero(key, record.keyBytes) ||
            HoldsZero(description, record.descriptionBytes))
            continue;
        ReplyTag tag;
        tag.model = static_cast<FREE_IMAGE_MDMODEL>(record.model);
        tag.key.assign(reinterpret_cast<const char*>(key), record.keyBytes);
        tag.description.assign(reinterpret_cast<const char*>(description), record.descriptionBytes);
        tag.id = static_cast<std::uint16_t>(record.id);
        tag.type = static_cast<FREE_IMAGE_MDTYPE>(record.type);
        tag.count = record.count;
        tag.length = record.length;
        // The value points into the reply's bytes rather than being copied, so those bytes must
        // stay readable for as long as the tags are used.
        tag.value = description + record.descriptionBytes;
        tags.push_back(std::move(tag));
    }
}

// --- Making the bitmap

FIBITMAP* MakeImage(const ImageRecord& record, const std::uint8_t* pixels, bool borrowPixels)
{
    // The bitmap is made in one of three ways: header only, wrapping the reply's pixels, or
    // allocating and copying them. All three paths meet the same checks afterwards.
    const auto type = static_cast<FREE_IMAGE_TYPE>(record.type);
    const int width = static_cast<int>(record.width);
    const int height = static_cast<int>(record.height);
    const int bpp = static_cast<int>(record.bpp);
    LibraryBitmap dib;
    if (!record.hasPixels) {
        dib.reset(FreeImage_AllocateHeaderT(TRUE, type, width, height, bpp, record.masks[0], record.masks[1],
                                            record.masks[2]));
    } else if (borrowPixels) {
        // With its copy flag FALSE, the library uses the reply's pixel bytes where they lie. Those
        // bytes must then outlive the bitmap.
        dib.reset(FreeImage_ConvertFromRawBitsEx(FALSE, const_cast<BYTE*>(pixels), type, width, height,
                                                 static_cast<int>(record.pitch), record.bpp, record.masks[0],
                                                 record.masks[1], record.masks[2], FALSE));
    } else {
        dib.reset(FreeImage_AllocateT(type, width, height, bpp, record.masks[0], record.masks[1], record.masks[2]));
        // The copy is made only when the library's pitch matches the record's. Otherwise the
        // section's size would not fit the allocated rows, and the bitmap is discarded.
        if (dib && FreeImage_GetPitch(dib.get()) == record.pitch)
            std::memcpy(FreeImage_GetBits(dib.get()), pixels, record.pixels.size);
        else
            dib.reset();
    }
    // Every path must come out with the record's pitch and bpp, or no bitmap is returned.
    if (!dib || FreeImage_GetPitch(dib.get()) != record.pitch || FreeImage_GetBPP(dib.get()) != record.bpp)
        return nullptr;
    // The fields the library derives from the size must be what it derived; the resolution and
    // the count of important colours are the file's.
    BITMAPINFOHEADER* made = FreeImage_GetInfoHeader(dib.get());
    const BITMAPINFOHEADER given = InfoOf(record);
    // The compression, the image size and the colours used are fields the library derives from
    // type and size. A reply that gives other values is refused rather than overwriting them.
    if (!made || made->biCompression != given.biCompression || made->biSizeImage != given.biSizeImage ||
        made->biClrUsed != given.biClrUsed)
        return nullptr;
    // Only the fields the file itself decides are carried over onto the library's header.
    made->biXPelsPerMeter = given.biXPelsPerMeter;
    made->biYPelsPerMeter = given.biYPelsPerMeter;
    made->biClrImportant = given.biClrImportant;
    if (record.paletteEntries != 0) {
        RGBQUAD* palette = FreeImage_GetPalette(dib.get());
        if (!palette)
            return nullptr;
        std::memcpy(palette, record.palette, record.paletteEntries * sizeof(RGBQUAD));
    }
    if (record.type == FIT_BITMAP && record.bpp <= 8) {
        if (record.transparencyCount != 0)
            FreeImage_SetTransparencyTable(dib.get(), const_cast<BYTE*>(record.transparency),
                                           static_cast<int>(record.transparencyCount));
        // The flag is set for every palettized bitmap, so false is also carried over.
        FreeImage_SetTransparent(dib.get(), record.transparent ? TRUE : FALSE);
    }
    if (record.hasBackground) {
        RGBQUAD background = record.background;
        FreeImage_SetBackgroundColor(dib.get(), &background);
    }
    return dib.release();
}

} // namespace

// The image is written first, then the thumbnail, the profile and the metadata, each only while
// the earlier parts were placed. If any part finds no room, the whole reply becomes TooLarge with
// no sections.
bool WriteDecoderReply(ReplyHeader& header, const DecodeResult& result, IReplySpace& space)
{
    header.verdict = static_cast<std::int32_t>(result.verdict);
    header.format = result.format;
    header.hasBitmap = 0;
    header.hasThumbnail = 0;
    header.profileFlags = 0;
    header.profile = {};
    header.metadata = {};
    // Only an Ok result carries a bitmap into the reply.
    FIBITMAP* dib = result.verdict == DecodeVerdict::Ok ? result.bitmap.get() : nullptr;
    if (dib) {
        bool placed = WriteImage(header.image, dib, space, true);
        if (FIBITMAP* thumbnail = FreeImage_GetThumbnail(dib); placed && thumbnail && FreeImage_HasPixels(thumbnail)) {
            placed = WriteImage(header.thumbnail, thumbnail, space, false);
            header.hasThumbnail = placed ? 1 : 0;
        }
        if (const FIICCPROFILE* profile = FreeImage_GetICCProfile(dib); placed && profile) {
            // The profile's flags are kept even when its data is left out.
            header.profileFlags = profile->flags;
            // A profile larger than any real one is left out, as the program would refuse it.
            if (profile->data && profile->size > 0 && static_cast<std::uint64_t>(profile->size) <= kMostProfileBytes)
                placed =
                    space.Place(profile->data, static_cast<std::uint64_t>(profile->size), header.profile) != nullptr;
        }
        if (placed) {
            const std::vector<std::uint8_t> metadata = MetadataBytes(dib);
            if (!metadata.empty())
                placed = space.Place(metadata.data(), metadata.size(), header.metadata) != nullptr;
        }
        // Sections already placed are forgotten, so the header names none of them.
        if (!placed) {
            header.verdict = static_cast<std::int32_t>(DecodeVerdict::TooLarge);
            header.hasThumbnail = 0;
            header.profile = {};
            header.metadata = {};
            dib = nullptr;
        }
    }
    header.hasBitmap = dib ? 1 : 0;
    if (!dib) {
        std::memset(&header.image, 0, sizeof header.image);
        std::memset(&header.thumbnail, 0, sizeof header.thumbnail);
    }
    // These fields are written after everything else. ParseDecoderReply accepts only a header
    // carrying all three.
    header.magic = kMagic;
    header.version = kVersion;
    header.state = kStateDone;
    // False only when an Ok result could not fit, which is the case turned into TooLarge above.
    return dib != nullptr || result.verdict != DecodeVerdict::Ok;
}

bool ParseDecoderReply(const std::uint8_t* data, std::uint64_t size, int requestFlags, ParsedReply& reply)
{
    // The output is reset first, so a refused reply leaves nothing from an earlier one.
    reply = ParsedReply{};
    if (!data || size < kHeaderBytes)
        return false;
    ReplyHeader& header = reply.header;
    std::memcpy(&header, data, sizeof header);
    // Every flag must be 0 or 1, the verdict must be one of the four, and the reserved field must
    // be zero.
    if (header.magic != kMagic || header.version != kVersion || header.state != kStateDone ||
        header.memoryRefused > 1 || header.verdict < static_cast<std::int32_t>(DecodeVerdict::Ok) ||
        header.verdict > static_cast<std::int32_t>(DecodeVerdict::Damaged) || header.hasBitmap > 1 ||
        header.hasThumbnail > 1 || header.reserved != 0)
        return false;
    const bool ok = header.verdict == static_cast<std::int32_t>(DecodeVerdict::Ok);
    // A bitmap must come exactly with an Ok verdict.
    if (header.hasBitmap != (ok ? 1u : 0u))
        return false;
    // Any other verdict is accepted only with no thumbnail, profile or metadata.
    if (!ok)
        return header.hasThumbnail == 0 && header.profile.size == 0 && header.metadata.size == 0;
    // Pixels unless only the header was asked for; the readers that cannot read the header alone
    // give the pixels even then.
    if (!ImageFits(header.image, size, (requestFlags & FIF_LOAD_NOPIXELS) == 0))
        return false;
    // These are pointers into data, so the reply bytes must outlive their use in MakeReplyBitmap.
    reply.pixels = header.image.hasPixels ? data + header.image.pixels.offset : nullptr;
    if (header.hasThumbnail) {
        if (!ImageFits(header.thumbnail, size, true))
            return false;
        reply.thumbnailPixels = data + header.thumbnail.pixels.offset;
    }
    // The profile flags must fit a WORD, as MakeReplyBitmap stores them there. The size must fit
    // the long that FreeImage_CreateICCProfile takes.
    if (header.profileFlags > 0xffff || !SectionInside(header.profile, size) ||
        header.profile.size > kMostProfileBytes ||
        header.profile.size > static_cast<std::uint64_t>(std::numeric_limits<long>::max()))
        return false;
    reply.profile = header.profile.size ? data + header.profile.offset : nullptr;
    if (!SectionInside(header.metadata, size) || header.metadata.size > kMostMetadataBytes)
        return false;
    // Unsound tags are dropped inside ReadTags; they never refuse the reply.
    if (header.metadata.size)
        ReadTags(data + header.metadata.offset, header.metadata.size, reply.tags);
    return true;
}

// Builds the library bitmap from a reply that ParseDecoderReply accepted. A failure at any step
// unloads everything and returns null.
FIBITMAP* MakeReplyBitmap(const ParsedReply& reply, bool borrowPixels)
{
    const ReplyHeader& header = reply.header;
    if (!header.hasBitmap)
        return nullptr;
    LibraryBitmap dib(MakeImage(header.image, reply.pixels, borrowPixels));
    if (!dib)
        return nullptr;
    if (header.hasThumbnail) {
        // The thumbnail's pixels are always copied, never borrowed.
        LibraryBitmap thumbnail(MakeImage(header.thumbnail, reply.thumbnailPixels, false));
        if (!thumbnail || !FreeImage_SetThumbnail(dib.get(), thumbnail.get()))
            return nullptr;
    }
    if (reply.profile) {
        if (!FreeImage_CreateICCProfile(dib.get(), const_cast<std::uint8_t*>(reply.profile),
                                        static_cast<long>(header.profile.size)))
            return nullptr;
    }
    // The flags are set on the profile the bitmap gives, including when no profile bytes came.
    if (FIICCPROFILE* profile = FreeImage_GetICCProfile(dib.get()))
        profile->flags = static_cast<WORD>(header.profileFlags);
    for (const ReplyTag& tag : reply.tags) {
        FITAG* made = FreeImage_CreateTag();
        if (!made)
            return nullptr;
        // The steps stop at the first failure. An empty description is not set, and a zero-length
        // value is not set.
        const bool set = FreeImage_SetTagKey(made, tag.key.c_str()) &&
                         (tag.description.empty() || FreeImage_SetTagDescription(made, tag.description.c_str())) &&
                         FreeImage_SetTagID(made, tag.id) && FreeImage_SetTagType(made, tag.type) &&
                         FreeImage_SetTagCount(made, tag.count) && FreeImage_SetTagLength(made, tag.length) &&
                         (tag.length == 0 || FreeImage_SetTagValue(made, tag.value)) &&
                         FreeImage_SetMetadata(tag.model, dib.get(), tag.key.c_str(), made);
        // The tag made here is deleted whether or not it was set.
        FreeImage_DeleteTag(made);
        // A tag the library refuses here drops the whole bitmap, unlike ReadTags, which drops only
        // that tag.
        if (!set)
            return nullptr;
    }
    return dib.release();
}

} // namespace decoder_reply

// The layer and mask information, the channel image data and the merged image of a PSD
// document, all packed by the row packer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/Parallel.h"
#include "psd/PsdStreamIo.h"
#include "psd/PsdWriter.h"
#include "psd/RlePacker.h"

namespace {

// The reservation in WriteLayerAndMaskInfo is sized from this. It covers the most WriteLayerRecord
// can push for one layer: nChannels (at most 4), plus one for transparency, plus one for a user
// mask.
constexpr int MAX_CHANNELS_PER_LAYER = 6; // 4 colour, transparency, user mask

// Returns null instead of throwing when memory runs out. A request for zero elements still
// allocates one, so a zero-row or zero-width caller gets a usable pointer rather than a null its
// memory check would treat as a failure.
template <class T> std::unique_ptr<T[]> TryAllocate(size_t n)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[n > 0 ? n : 1]);
}

// Geometry of a DIB whose pixels are read as channels.
struct DibView
{
    // Points at the first stored row, which is the picture's bottom row, because DIB rows are
    // bottom-up.
    const uint8_t* pPixels = nullptr;
    // Padded bytes per stored row of the whole DIB, not of the rectangle being read.
    size_t nStride = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    // 1, 3 or 4, once ViewDib has accepted the DIB.
    int nBytesPerPixel = 0;
};

// PSD_ERR_ARGUMENT unless dib is 8, 24 or 32 bits and holds the rectangle.
PsdStatus ViewDib(const void* dib, int left, int top, int right, int bottom, DibView& view)
{
    if (!dib)
        return PSD_ERR_ARGUMENT;
    const DibInfo info = ReadDibHeader(dib);
    // Only whole-byte pixels are accepted, so each channel is a single byte at a fixed offset
    // within every pixel.
    if (info.nBitCount != 8 && info.nBitCount != 24 && info.nBitCount != 32)
        return PSD_ERR_ARGUMENT;
    // Rows and columns outside the DIB would be read from beyond its block.
    if (left < 0 || top < 0 || right < left || bottom < top || right > info.nWidth || bottom > info.nHeight)
        return PSD_ERR_ARGUMENT;
    view.pPixels = DibPixels(dib);
    // The stride comes from the DIB's full width. Example: width 3 at 24 bits gives ((72 + 31) /
    // 32) * 4 = 12 bytes, three of them padding.
    view.nStride = DibStride(info.nWidth, info.nBitCount);
    view.nWidth = info.nWidth;
    view.nHeight = info.nHeight;
    view.nBytesPerPixel = info.nBitCount / 8;
    return PSD_OK;
}

// Packs the channels of one DIB. Rows are packed in batches: the rows of a batch are shared
// out in groups over the threads, each group into its own slot of worst-case size, and the
// slots then go to the output buffer in row order, so the bytes are those of a row-by-row
// pass whatever the number of threads. While one batch is packed, the one before it is
// written, so the file output overlaps the packing. Memory stays at two batches, about 4 MB
// each at most.
class CChannelPacker
{
public:
    // m_nRowsPerGroup aims for a slot of about 64 KB, clamped to 1..16 rows. Example: if m_nWorst
    // were 5000, 65536 / 5000 gives 13 rows and a 65000-byte slot. m_pPacked holds two batches of
    // 64 slots. m_pGather holds one row of width bytes per group.
    explicit CChannelPacker(int width)
        : m_nWidth(static_cast<size_t>(width)), m_nWorst(RleWorstCase(static_cast<size_t>(width))),
          m_nRowsPerGroup(std::clamp<size_t>(65536 / std::max<size_t>(m_nWorst, 1), 1, 16)),
          m_nSlot(m_nRowsPerGroup * m_nWorst), m_pPacked(TryAllocate<uint8_t>(2 * GROUPS_PER_BATCH * m_nSlot)),
          m_pGather(TryAllocate<uint8_t>(GROUPS_PER_BATCH * m_nWidth))
    {
    }

    // Either buffer may be null after construction, so callers must check this before calling
    // Pack.
    bool IsValid() const { return m_pPacked && m_pGather; }

    // Packs rows top to bottom - 1 of the channel at byteIndex of every pixel, the picture's
    // top row first, storing each row's byte count big-endian in counts. Returns the bytes
    // produced. A row whose byte count does not fit the 16-bit table sets overflow.
    uint64_t Pack(const DibView& view, int byteIndex, int left, int top, int bottom, uint8_t* counts, CRleOutput& out,
                  bool& overflow)
    {
        const int groupRows = static_cast<int>(m_nRowsPerGroup);
        const int batchRows = static_cast<int>(GROUPS_PER_BATCH) * groupRows;
        // Rounds up. Example: 13 rows per group gives batchRows 832, and 1000 rows make (1000 +
        // 831) / 832 = 2 batches.
        const int batches = (bottom - top + batchRows - 1) / batchRows;
        Batch batch[2];
        uint64_t total = 0;
        overflow = false;

        // Hands a packed batch to the output in row order.
        auto emit = [&](Batch& done) {
            // Groups are appended in index order, so the output matches a single row-by-row pass.
            // A group that overflowed still has its bytes appended, and overflow is reported after
            // the step.
            for (int g = 0; g < done.nGroups; ++g) {
                overflow = overflow || done.aTooLong[g];
                out.Append(done.pPacked + m_nSlot * static_cast<size_t>(g), done.aUsed[g]);
                total += done.aUsed[g];
            }
        };

        // Step b packs batch b and, as one more iteration of the same loop, emits batch b - 1.
        for (int b = 0; b <= batches; ++b) {
            Batch* packing = nullptr;
            if (b < batches) {
                packing = &batch[b % 2];
                // Batches alternate between the two halves of m_pPacked and the two Batch structs.
                // The batch being emitted and the batch being packed therefore never share bytes.
                packing->pPacked = m_pPacked.get() + (b % 2) * GROUPS_PER_BATCH * m_nSlot;
                packing->nFirst = top + b * batchRows;
                packing->nLast = std::min(bottom, packing->nFirst + batchRows);
                packing->nGroups = (packing->nLast - packing->nFirst + groupRows - 1) / groupRows;
            }
            Batch* previous = b > 0 ? &batch[(b - 1) % 2] : nullptr;
            const int groups = packing ? packing->nGroups : 0;
            const int offset = previous ? 1 : 0;
            // When there is a previous batch, index 0 emits it; every other index packs one group
            // of the current batch.
            ParallelFor(0, groups + offset, [&](int i) {
                if (i < offset)
                    emit(*previous);
                else
                    PackGroup(view, byteIndex, left, top, counts, *packing, i - offset);
            });
            // An output error or an oversized row stops packing early. total then covers only what
            // was emitted, and the caller acts on overflow or the stream status.
            if (out.Status() != PSD_OK || overflow)
                break;
        }
        return total;
    }

private:
    // Fixes the sizes of aUsed, aTooLong, the gather buffer and each half of m_pPacked.
    static constexpr size_t GROUPS_PER_BATCH = 64;

    struct Batch
    {
        uint8_t* pPacked = nullptr;
        int nFirst = 0;
        int nLast = 0;
        int nGroups = 0;
        size_t aUsed[GROUPS_PER_BATCH] = {};
        bool aTooLong[GROUPS_PER_BATCH] = {};
    };

    void PackGroup(const DibView& view, int byteIndex, int left, int top, uint8_t* counts, Batch& batch, int g)
    {
        // Each group owns its slot, its gather row and the counts entries of its own rows. Groups
        // packed in parallel therefore write disjoint bytes.
        uint8_t* dst = batch.pPacked + m_nSlot * static_cast<size_t>(g);
        uint8_t* row = m_pGather.get() + m_nWidth * static_cast<size_t>(g);
        const int y0 = batch.nFirst + g * static_cast<int>(m_nRowsPerGroup);
        const int y1 = std::min(batch.nLast, y0 + static_cast<int>(m_nRowsPerGroup));
        size_t n = 0;
        bool tooLong = false;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* samples = Samples(view, byteIndex, left, y, row);
            const size_t produced = PackRleRow(samples, m_nWidth, dst + n);
            // A count above 0xFFFF is stored truncated on the next line but flagged here, and
            // Pack's caller then abandons the channel.
            tooLong = tooLong || produced > 0xFFFF;
            // counts is indexed from top, so the entry for row top lands at offset 0.
            psdio::Store16(counts + 2 * static_cast<size_t>(y - top), static_cast<uint16_t>(produced));
            n += produced;
        }
        batch.aUsed[g] = n;
        batch.aTooLong[g] = tooLong;
    }

    // The samples of row y (from the picture's top), gathered into row for multi-byte pixels.
    const uint8_t* Samples(const DibView& view, int byteIndex, int left, int y, uint8_t* row) const
    {
        // Picture row y is stored row nHeight - 1 - y. Example: height 10, y = 0 reads stored row
        // 9, the last row in the block.
        const uint8_t* line = view.pPixels + view.nStride * static_cast<size_t>(view.nHeight - 1 - y);
        const int k = view.nBytesPerPixel;
        // For 8-bit DIBs byteIndex is ignored and the row is read in place without gathering.
        if (k == 1)
            return line + left;
        // byteIndex selects the byte within each pixel. Callers pass k - c, so c = 1 reads the
        // pixel's last byte.
        const uint8_t* p = line + static_cast<size_t>(left) * k + byteIndex;
        for (size_t x = 0; x < m_nWidth; ++x)
            row[x] = p[x * k];
        return row;
    }

    size_t m_nWidth;
    size_t m_nWorst;
    size_t m_nRowsPerGroup;
    size_t m_nSlot;
    std::unique_ptr<uint8_t[]> m_pPacked;
    std::unique_ptr<uint8_t[]> m_pGather;
};

// Bytes per pixel: 8 bits gives 1, 24 gives 3, 32 gives 4. Any other depth gives bitCount / 8,
// e.g. 0 for 1-bit.
int DibChannels(const void* dib)
{
    return ReadDibHeader(dib).nBitCount / 8;
}

} // namespace

PsdStatus GetBlendModeKey(uint8_t index, char key[4])
{
    // Each entry has 5 chars only for the literal's terminator; four are copied and key is not
    // terminated. Indices 17 to 20 give the same keys as 3 to 6.
    static constexpr char keys[21][5] = {"norm", "dark", "lite", "hue ", "sat ", "colr", "lum ",
                                         "mul ", "scrn", "diss", "over", "hLit", "sLit", "diff",
                                         "div ", "idiv", "smud", "hue ", "sat ", "colr", "lum "};
    if (index > 20)
        return PSD_ERR_ARGUMENT;
    std::memcpy(key, keys[index], 4);
    return PSD_OK;
}

PsdStatus WriteLayerAndMaskInfo(PsdWriterState& state)
{
    // The layer count is written as a 16-bit field below, hence the 0x7FFF limit.
    if (!state.pStream || !state.pLayers || state.nLayers <= 0 || state.nLayers > 0x7FFF)
        return PSD_ERR_ARGUMENT;
    // Two length placeholders are written and patched at the end: the whole section's length, then
    // the layer info length nested inside it.
    int sectionStart = 0, infoStart = 0;
    if (const PsdStatus s = psdio::Tell(state, sectionStart))
        return s;
    if (const PsdStatus s = psdio::PutZeros(state, 4))
        return s;
    if (const PsdStatus s = psdio::Tell(state, infoStart))
        return s;
    if (const PsdStatus s = psdio::PutZeros(state, 4))
        return s;
    if (const PsdStatus s = psdio::Put16(state, static_cast<uint16_t>(state.nLayers)))
        return s;

    // Reserving here lets an allocation failure come back as PSD_ERR_MEMORY.
    try {
        state.aChannelPositions.clear();
        state.aChannelPositions.reserve(MAX_CHANNELS_PER_LAYER * static_cast<size_t>(state.nLayers));
        state.aRects.clear();
        state.aRects.reserve(static_cast<size_t>(state.nLayers));
    } catch (const std::bad_alloc&) {
        return PSD_ERR_MEMORY;
    }
    state.nChannelCursor = 0;
    state.nRectCursor = 0;

    PsdStatus status = PSD_OK;
    // The first pass writes every record with zeroed channel entries and collects their positions
    // and rectangles. The second pass writes channel data and fills those entries. Both consume
    // the vectors in the same layer order, which is why the cursors are reset between passes.
    for (int i = 0; i < state.nLayers && status == PSD_OK; ++i)
        status = WriteLayerRecord(state, state.pLayers[i]);
    state.nChannelCursor = 0;
    state.nRectCursor = 0;
    for (int i = 0; i < state.nLayers && status == PSD_OK; ++i)
        status = WriteLayerChannels(state, state.pLayers[i]);
    // Assigning empty vectors releases their memory, not just their contents.
    state.aChannelPositions = {};
    state.aRects = {};
    if (status != PSD_OK)
        return status;

    int end = 0;
    if (const PsdStatus s = psdio::Tell(state, end))
        return s;
    // Each length counts from just after its own field to the shared end. Example: sectionStart
    // 100, infoStart 104, end 1104 gives 996 and 1000.
    if (const PsdStatus s = psdio::PatchLength(state, infoStart, static_cast<uint32_t>(end - (infoStart + 4)), end))
        return s;
    return psdio::PatchLength(state, sectionStart, static_cast<uint32_t>(end - (sectionStart + 4)), end);
}

PsdStatus WriteLayerRecord(PsdWriterState& state, const LayerRecord& layer)
{
    using psdio::Store16;
    using psdio::Store32;
    const PsdRect& rl = layer.rcLayer;
    const PsdRect& rm = layer.rcMask;

    uint8_t head[18];
    // The order is top, left, bottom, right. Negative coordinates are stored as their
    // two's-complement bits.
    Store32(head + 0, static_cast<uint32_t>(rl.top));
    Store32(head + 4, static_cast<uint32_t>(rl.left));
    Store32(head + 8, static_cast<uint32_t>(rl.bottom));
    Store32(head + 12, static_cast<uint32_t>(rl.right));
    // This count must equal the entries WriteLayerChannels patches for the layer: transparency
    // when bHasTransparency, nChannels colour entries, and the mask when pMaskDib is set.
    const int channels = state.nChannels + (layer.bHasTransparency ? 1 : 0) + (layer.pMaskDib ? 1 : 0);
    Store16(head + 16, static_cast<uint16_t>(channels));
    if (const PsdStatus s = psdio::Put(state, head, sizeof head))
        return s;

    // Each entry is a 6-byte placeholder (2-byte id, 4-byte length) whose position is kept for
    // PatchChannelInfo.
    for (int c = 0; c < channels; ++c) {
        int position = 0;
        if (const PsdStatus s = psdio::Tell(state, position))
            return s;
        state.aChannelPositions.push_back(position);
        if (const PsdStatus s = psdio::PutZeros(state, 6))
            return s;
    }

    uint8_t blend[12] = {'8', 'B', 'I', 'M'};
    // Index 0 yields "norm".
    if (GetBlendModeKey(0, reinterpret_cast<char*>(blend + 4)) != PSD_OK)
        return PSD_ERR_WRITE;
    blend[8] = static_cast<uint8_t>(layer.nOpacity & 0xFF);
    blend[9] = 0; // clipping: base
    // Bit 0 is set when the layer has no transparency; bit 1 marks it hidden.
    blend[10] = static_cast<uint8_t>((layer.bHasTransparency ? 0 : 0x01) | (layer.bHidden ? 0x02 : 0));
    blend[11] = 0;
    if (const PsdStatus s = psdio::Put(state, blend, sizeof blend))
        return s;

    int extraStart = 0;
    if (const PsdStatus s = psdio::Tell(state, extraStart))
        return s;
    if (const PsdStatus s = psdio::PutZeros(state, 4))
        return s;

    // Layer mask data, blending ranges and name, staged in one block.
    uint8_t extra[4 + 20 + 4 + 40 + 260] = {};
    size_t n = 0;
    if (layer.pMaskDib) {
        // Mask data: its 20-byte length, the rectangle, default colour, flags and two zero bytes
        // left from the initialiser.
        Store32(extra + n, 20);
        Store32(extra + n + 4, static_cast<uint32_t>(rm.top));
        Store32(extra + n + 8, static_cast<uint32_t>(rm.left));
        Store32(extra + n + 12, static_cast<uint32_t>(rm.bottom));
        Store32(extra + n + 16, static_cast<uint32_t>(rm.right));
        extra[n + 20] = 0; // default colour
        extra[n + 21] = 1; // position relative to the layer
        n += 24;
    } else {
        Store32(extra + n, 0);
        n += 4;
    }
    Store32(extra + n, 40);
    n += 4;
    // Composite grey and four channels: source and destination ranges of black 0..0, white 255..255.
    for (int i = 0; i < 5; ++i) {
        static constexpr uint8_t range[8] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};
        std::memcpy(extra + n, range, 8);
        n += 8;
    }
    // strnlen keeps the read inside szName even without a terminator.
    const size_t nameLength = strnlen(layer.szName, sizeof layer.szName) % 256;
    extra[n] = static_cast<uint8_t>(nameLength);
    std::memcpy(extra + n + 1, layer.szName, nameLength);
    // The length byte and the name are padded together. Example: "Layer 1" takes (1 + 7 + 3) / 4 *
    // 4 = 8 bytes, and "abc" takes 4.
    n += (1 + nameLength + 3) / 4 * 4; // padded with zeros to a multiple of 4
    if (const PsdStatus s = psdio::Put(state, extra, static_cast<int>(n)))
        return s;

    int end = 0;
    if (const PsdStatus s = psdio::Tell(state, end))
        return s;
    if (const PsdStatus s = psdio::PatchLength(state, extraStart, static_cast<uint32_t>(end - (extraStart + 4)), end))
        return s;

    PsdWriterState::LayerRects rects;
    // Rectangles are kept relative to the layer's own origin. They are the areas later read from
    // the layer and mask DIBs, so those DIBs must start at the layer's top-left and be at least
    // that large.
    rects.rcChannels = {0, 0, rl.right - rl.left, rl.bottom - rl.top};
    rects.rcMask = {0, 0, rm.right - rm.left, rm.bottom - rm.top};
    state.aRects.push_back(rects);
    return PSD_OK;
}

PsdStatus WriteLayerChannels(PsdWriterState& state, LayerRecord& layer)
{
    // Refuses a call with no matching record written by WriteLayerRecord.
    if (state.nRectCursor >= state.aRects.size())
        return PSD_ERR_ARGUMENT;
    const PsdWriterState::LayerRects rects = state.aRects[state.nRectCursor++];
    const PsdRect& rc = rects.rcChannels;

    // Channels are patched in record order: transparency (id -1), colour, then mask (id -2).
    if (layer.bHasTransparency) {
        if (!layer.pTransparencyDib) {
            void* dib = nullptr;
            // A missing transparency DIB becomes a fully opaque one of canvas size, stored in the
            // layer so FreeLayerRecords releases it. Only a memory failure aborts. Otherwise the
            // DIB stays missing and the entry gets length 0 with no data.
            const PsdStatus s = CreateFilledDib(&dib, layer.rcCanvas.right - layer.rcCanvas.left,
                                                layer.rcCanvas.bottom - layer.rcCanvas.top, 8, 255);
            if (s == PSD_ERR_MEMORY)
                return s;
            if (s == PSD_OK)
                layer.pTransparencyDib = dib;
        }
        int32_t length[4] = {};
        if (layer.pTransparencyDib) {
            if (DibChannels(layer.pTransparencyDib) != 1)
                return PSD_ERR_ARGUMENT;
            if (const PsdStatus s =
                    WriteRleChannels(state, layer.pTransparencyDib, rc.left, rc.top, rc.right, rc.bottom, length))
                return s;
        }
        static constexpr int16_t id = -1;
        if (const PsdStatus s = PatchChannelInfo(state, length, &id, 1))
            return s;
    }

    {
        int32_t lengths[4] = {};
        if (layer.pImageDib) {
            // Every colour entry of the record must get its channel.
            if (DibChannels(layer.pImageDib) != state.nChannels)
                return PSD_ERR_ARGUMENT;
            if (const PsdStatus s =
                    WriteRleChannels(state, layer.pImageDib, rc.left, rc.top, rc.right, rc.bottom, lengths))
                return s;
        }
        // Channels are written from each pixel's last byte to its first, and the ids follow that
        // order. Grey uses only the first id of otherIds.
        static constexpr int16_t cmykIds[4] = {3, 2, 1, 0};
        static constexpr int16_t otherIds[4] = {0, 1, 2, 0};
        const int16_t* ids = state.nMode == 4 ? cmykIds : otherIds;
        if (const PsdStatus s = PatchChannelInfo(state, lengths, ids, state.nChannels))
            return s;
    }

    if (layer.pMaskDib) {
        if (DibChannels(layer.pMaskDib) != 1)
            return PSD_ERR_ARGUMENT;
        const PsdRect& rm = rects.rcMask;
        int32_t length[4] = {};
        if (const PsdStatus s = WriteRleChannels(state, layer.pMaskDib, rm.left, rm.top, rm.right, rm.bottom, length))
            return s;
        static constexpr int16_t id = -2;
        if (const PsdStatus s = PatchChannelInfo(state, length, &id, 1))
            return s;
    }
    return PSD_OK;
}

// Each channel is written as a compression value of 1, a table of 2 * h row byte counts first
// written as zeros, then the packed rows. The table is filled in afterwards.
PsdStatus WriteRleChannels(PsdWriterState& state, const void* dib, int left, int top, int right, int bottom,
                           int32_t* lengths)
{
    if (!state.pStream || !lengths)
        return PSD_ERR_ARGUMENT;
    DibView view;
    if (const PsdStatus s = ViewDib(dib, left, top, right, bottom, view))
        return s;
    const int k = view.nBytesPerPixel;
    const int w = right - left;
    const int h = bottom - top;

    // One counts table serves every channel, because Pack overwrites all h entries each time.
    auto counts = TryAllocate<uint8_t>(2 * static_cast<size_t>(h));
    CChannelPacker packer(w);
    CRleOutput out(state);
    if (!counts || !packer.IsValid() || !out.IsValid())
        return PSD_ERR_MEMORY;

    for (int c = 1; c <= k; ++c) {
        if (const PsdStatus s = psdio::Put16(state, 1))
            return s;
        int countsAt = 0;
        if (const PsdStatus s = psdio::Tell(state, countsAt))
            return s;
        if (const PsdStatus s = psdio::PutZeros(state, 2 * h))
            return s;
        bool overflow = false;
        const uint64_t packed = packer.Pack(view, k - c, left, top, bottom, counts.get(), out, overflow);
        // Returns before the table is rewritten, leaving zeros in the file.
        if (overflow)
            return PSD_ERR_ARGUMENT; // a row too long for its 16-bit byte count
        if (const PsdStatus s = out.Flush())
            return s;
        int end = 0;
        if (const PsdStatus s = psdio::Tell(state, end))
            return s;
        if (const PsdStatus s = psdio::MoveTo(state, countsAt))
            return s;
        if (const PsdStatus s = psdio::Put(state, counts.get(), 2 * h))
            return s;
        if (const PsdStatus s = psdio::MoveTo(state, end))
            return s;
        // Compression field plus table plus packed rows. Example: h = 100 and 3000 packed bytes
        // give 2 + 200 + 3000 = 3202.
        lengths[c - 1] = static_cast<int32_t>(2 + 2 * static_cast<uint64_t>(h) + packed);
    }
    return PSD_OK;
}

PsdStatus PatchChannelInfo(PsdWriterState& state, const int32_t* lengths, const int16_t* ids, int count)
{
    // The stream is returned to this position afterwards, so writing continues where the channel
    // data ended.
    int back = 0;
    if (const PsdStatus s = psdio::Tell(state, back))
        return s;
    for (int i = 0; i < count; ++i) {
        if (state.nChannelCursor >= state.aChannelPositions.size())
            return PSD_ERR_ARGUMENT;
        if (const PsdStatus s = psdio::MoveTo(state, state.aChannelPositions[state.nChannelCursor++]))
            return s;
        uint8_t entry[6];
        psdio::Store16(entry, static_cast<uint16_t>(ids[i]));
        psdio::Store32(entry + 2, static_cast<uint32_t>(lengths[i]));
        if (const PsdStatus s = psdio::Put(state, entry, sizeof entry))
            return s;
    }
    return psdio::MoveTo(state, back);
}

// The composite must cover the whole canvas and have one byte per document channel: 8-bit grey,
// 24-bit RGB or 32-bit CMYK.
PsdStatus WriteMergedImageData(PsdWriterState& state, const void* composite)
{
    if (!state.pStream || !state.pLayers)
        return PSD_ERR_ARGUMENT;
    DibView view;
    if (const PsdStatus s = ViewDib(composite, 0, 0, state.nColumns, state.nRows, view))
        return s;
    const int k = view.nBytesPerPixel;
    if (k != state.nChannels)
        return PSD_ERR_ARGUMENT;
    // One compression value and one table of rows * k counts serve all channels. Channel c's
    // counts start at 2 * rows * (c - 1).
    if (const PsdStatus s = psdio::Put16(state, 1))
        return s;

    const size_t rows = static_cast<size_t>(state.nRows);
    auto counts = TryAllocate<uint8_t>(2 * rows * k);
    CChannelPacker packer(state.nColumns);
    CRleOutput out(state);
    if (!counts || !packer.IsValid() || !out.IsValid())
        return PSD_ERR_MEMORY;

    int countsAt = 0;
    if (const PsdStatus s = psdio::Tell(state, countsAt))
        return s;
    if (const PsdStatus s = psdio::PutZeros(state, static_cast<int>(2 * rows * k)))
        return s;
    for (int c = 1; c <= k; ++c) {
        bool overflow = false;
        packer.Pack(view, k - c, 0, 0, state.nRows, counts.get() + 2 * rows * (c - 1), out, overflow);
        if (overflow)
            return PSD_ERR_ARGUMENT;
        // Stops at the first output error instead of packing the remaining channels.
        if (out.Status() != PSD_OK)
            return out.Status();
    }
    if (const PsdStatus s = out.Flush())
        return s;
    if (const PsdStatus s = psdio::MoveTo(state, countsAt))
        return s;
    // The table is written last, once every channel's counts are known.
    return psdio::Put(state, counts.get(), static_cast<int>(2 * rows * k));
}

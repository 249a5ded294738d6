// The layered PSD document: driver, header, colour mode data, image resources, white
// composite, and the release of layer records.
#include <cstring>
#include <memory>

#include "platform/SafeFile.h"
#include "psd/PsdStreamIo.h"
#include "psd/PsdWriter.h"

namespace {

struct DibDeleter
{
    void operator()(void* dib) const { FreeDib(dib); }
};
using DibPtr = std::unique_ptr<void, DibDeleter>;

// One image resource block: signature, id, empty name, size, data, pad byte when odd.
PsdStatus PutResource(PsdWriterState& state, uint16_t id, const uint8_t* data, uint32_t size)
{
    uint8_t head[12] = {'8', 'B', 'I', 'M'};
    psdio::Store16(head + 4, id);
    head[6] = 0; // name length
    head[7] = 0; // pads the name to an even length
    psdio::Store32(head + 8, size);
    if (const PsdStatus s = psdio::Put(state, head, sizeof head))
        return s;
    if (const PsdStatus s = psdio::Put(state, data, static_cast<int>(size)))
        return s;
    if (size % 2 != 0)
        return psdio::PutZeros(state, 1);
    return PSD_OK;
}

// The white merged image in the document's channels.
PsdStatus MakeComposite(const PsdWriterState& state, DibPtr& composite)
{
    void* dib = nullptr;
    if (state.nMode == 1) {
        if (const PsdStatus s = CreateFilledDib(&dib, state.nColumns, state.nRows, 8, 255))
            return s;
        composite.reset(dib);
        return PSD_OK;
    }
    if (const PsdStatus s = CreateFilledDib(&dib, state.nColumns, state.nRows, 24, 255))
        return s;
    DibPtr rgb(dib);
    if (state.nMode == 3) {
        composite = std::move(rgb);
        return PSD_OK;
    }
    void* wide = nullptr;
    if (const PsdStatus s = ConvertDib24To32(&wide, rgb.get(), 255))
        return s;
    composite.reset(wide);
    return PSD_OK;
}

} // namespace

bool WriteLayeredPsd(const char* path, LayerRecord* layers, int count)
{
    if (count == 0 || !layers)
        return true;
    // A path the stream cannot hold would be cut short and the document would land under
    // another name; refuse it instead.
    if (!path || std::strlen(path) > static_cast<size_t>(CFileByteStream::MAX_PATH_LENGTH))
        return false;
    // The document is written into a temporary file in path's folder, which the stream opens by
    // the name the atomic file gives it, and replaces the file of that name only once complete,
    // so a failed write leaves the previous document as it was.
    CAtomicFile file(path);
    if (!file.Open())
        return false;
    auto stream = std::make_unique<CFileByteStream>(file.TemporaryPath().c_str());
    const PsdStatus status = WritePsdDocument(stream.get(), layers, count);
    stream.reset();
    return status == PSD_OK && file.Commit();
}

bool FreeLayerRecords(LayerRecord** layers, int count)
{
    if (count == 0 || !layers)
        return false;
    LayerRecord* array = *layers;
    if (array) {
        for (int i = 0; i < count; ++i) {
            LayerRecord& r = array[i];
            if (r.pImageDib) {
                FreeDib(r.pImageDib);
                r.pImageDib = nullptr;
            }
            if (r.pMaskDib) {
                FreeDib(r.pMaskDib);
                r.pMaskDib = nullptr;
            }
            if (r.pTransparencyDib) {
                FreeDib(r.pTransparencyDib);
                r.pTransparencyDib = nullptr;
            }
        }
        delete[] array;
    }
    *layers = nullptr;
    return true;
}

PsdStatus WritePsdDocument(CFileByteStream* stream, LayerRecord* layers, int count)
{
    if (count == 0 || !layers)
        return PSD_OK;
    if (!stream || count < 0)
        return PSD_ERR_ARGUMENT;

    PsdWriterState state;
    state.pStream = stream;
    state.pLayers = layers;
    state.nLayers = count;
    const LayerRecord& first = layers[0];
    state.nColumns = first.rcCanvas.right - first.rcCanvas.left;
    state.nRows = first.rcCanvas.bottom - first.rcCanvas.top;
    switch (first.nColourKind) {
    case LAYER_RGB:
        state.nMode = 3;
        state.nChannels = 3;
        break;
    case LAYER_CMYK:
        state.nMode = 4;
        state.nChannels = 4;
        break;
    case LAYER_GREY:
        state.nMode = 1;
        state.nChannels = 1;
        break;
    default:
        return PSD_ERR_ARGUMENT;
    }
    state.nDepth = 8;
    state.nResolution = first.nResolution;
    for (int i = 0; i < count; ++i)
        if (layers[i].bTarget)
            state.nTargetLayer = static_cast<uint16_t>(i);

    stream->Open(STREAM_CREATE);
    if (const PsdStatus s = stream->GetLastError())
        return s;

    if (const PsdStatus s = WritePsdHeader(state))
        return s;
    if (const PsdStatus s = WriteColourModeData(state))
        return s;
    if (const PsdStatus s = WriteImageResources(state))
        return s;
    if (const PsdStatus s = WriteLayerAndMaskInfo(state))
        return s;

    DibPtr composite;
    if (const PsdStatus s = MakeComposite(state, composite))
        return s;
    if (const PsdStatus s = WriteMergedImageData(state, composite.get()))
        return s;
    composite.reset();

    // What the file's buffer still holds must reach the disk before the document counts as
    // written: a full disk shows up here.
    stream->Flush();
    if (const PsdStatus s = stream->GetLastError())
        return s;
    stream->Close();
    return stream->GetLastError();
}

PsdStatus WritePsdHeader(PsdWriterState& state)
{
    uint8_t h[26] = {'8', 'B', 'P', 'S'};
    psdio::Store16(h + 4, 1);
    psdio::Store16(h + 12, state.nChannels);
    psdio::Store32(h + 14, static_cast<uint32_t>(state.nRows));
    psdio::Store32(h + 18, static_cast<uint32_t>(state.nColumns));
    psdio::Store16(h + 22, state.nDepth);
    psdio::Store16(h + 24, state.nMode);
    return psdio::Put(state, h, sizeof h);
}

PsdStatus WriteColourModeData(PsdWriterState& state)
{
    return psdio::Put32(state, 0);
}

PsdStatus WriteImageResources(PsdWriterState& state)
{
    int start = 0;
    if (const PsdStatus s = psdio::Tell(state, start))
        return s;
    if (const PsdStatus s = psdio::PutZeros(state, 4))
        return s;

    // One IPTC-IIM dataset: record 2, dataset 0 (record version), length 2, value 2.
    static constexpr uint8_t iptc[7] = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
    if (const PsdStatus s = PutResource(state, 0x0404, iptc, sizeof iptc))
        return s;

    // Horizontal and vertical resolution as 16.16 fixed point, pixels per inch, in inches.
    uint8_t resolution[16] = {};
    for (int i = 0; i < 2; ++i) {
        uint8_t* p = resolution + 8 * i;
        psdio::Store16(p, static_cast<uint16_t>(state.nResolution & 0xFFFF));
        psdio::Store16(p + 4, 1);
        psdio::Store16(p + 6, 1);
    }
    if (const PsdStatus s = PutResource(state, 0x03ED, resolution, sizeof resolution))
        return s;

    uint8_t target[2];
    psdio::Store16(target, state.nTargetLayer);
    if (const PsdStatus s = PutResource(state, 0x0400, target, sizeof target))
        return s;

    // Every layer in group 0.
    std::vector<uint8_t> groups(2 * static_cast<size_t>(state.nLayers), 0);
    if (const PsdStatus s = PutResource(state, 0x0402, groups.data(), static_cast<uint32_t>(groups.size())))
        return s;

    int end = 0;
    if (const PsdStatus s = psdio::Tell(state, end))
        return s;
    return psdio::PatchLength(state, start, static_cast<uint32_t>(end - (start + 4)), end);
}

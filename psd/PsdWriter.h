// The layered PSD writer: layer records, the document driver and its section writers.
//
// Documents are PSD version 1, 8 bits per channel, every channel RLE-compressed (PackBits
// with runs of 2 to 73 and literals of 1 to 72 samples), every multi-byte number big-endian.
// Sections in file order: header, colour mode data (empty), image resources (IPTC,
// resolution, layer state, layer groups), layer and mask information, and a white merged
// image. The writer runs on one thread; a write touches nothing but its own stream and the
// records it is given.
//
// Every section writer returns the stream's failure as its own status, so a file that cannot
// be created or a disk that fills up ends the write with an error instead of a silent success.
#pragma once
#include <cstdint>
#include <vector>

#include "psd/ByteStream.h"
#include "psd/PackedDib.h"

struct PsdRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

using LayerColourKind = int;
enum : int
{
    LAYER_RGB = 0,  // mode RGB, 3 channels, 24-bit image DIBs (blue, green, red)
    LAYER_GREY = 1, // mode Grayscale, 1 channel, 8-bit image DIBs
    LAYER_CMYK = 2, // mode CMYK, 4 channels, 32-bit image DIBs (255 - ink, C M Y K)
};

// One layer of a document. The three DIBs are packed DIBs owned by the record and released by
// FreeLayerRecords. Record 0 decides the document: its canvas size, colour kind and
// resolution.
struct LayerRecord
{
    PsdRect rcCanvas;                 // the document canvas; size of a made-up transparency
    void* pImageDib = nullptr;        // colour pixels; null gives empty colour channels
    PsdRect rcLayer;                  // the layer's bounds; size of colour and transparency
    void* pTransparencyDib = nullptr; // 8-bit; null with bHasTransparency: opaque, made by the writer
    void* pMaskDib = nullptr;         // 8-bit user mask; null: the layer has none
    PsdRect rcMask;                   // the user mask's bounds
    char szName[256] = {};
    int32_t nOpacity = 255;          // the low byte is written
    int32_t nColourKind = LAYER_RGB; // a LayerColourKind
    int32_t bHasTransparency = 0;
    uint8_t bHidden = 0;
    uint8_t bTarget = 0;     // the last record with it set is the target layer
    int32_t nResolution = 0; // pixels per inch
};

// The state of one document write.
struct PsdWriterState
{
    CFileByteStream* pStream = nullptr;
    LayerRecord* pLayers = nullptr;
    int nLayers = 0;
    uint16_t nMode = 0; // 3 RGB, 4 CMYK, 1 Grayscale
    uint16_t nChannels = 0;
    uint16_t nDepth = 8;
    int32_t nRows = 0;
    int32_t nColumns = 0;
    int32_t nResolution = 0;
    uint16_t nTargetLayer = 0;

    // While the layer and mask information is written: the file positions of the reserved
    // channel entries (taken back in the order they were reserved) and each layer's channel
    // and mask rectangles.
    struct LayerRects
    {
        PsdRect rcChannels;
        PsdRect rcMask;
    };
    std::vector<int> aChannelPositions;
    size_t nChannelCursor = 0;
    std::vector<LayerRects> aRects;
    size_t nRectCursor = 0;
};

// Writes count layers to path as one document. True exactly when the whole document was
// written; false when a section failed, the file could not be created or written, or path (or
// the temporary beside it, a few characters longer) is null or longer than
// CFileByteStream::MAX_PATH_LENGTH. The document replaces a file of that name only once it is
// complete; on false that file keeps its bytes. count 0 (or a null array) writes no file and
// returns true. The records are not freed; a missing transparency may be added to
// a record.
bool WriteLayeredPsd(const char* path, LayerRecord* layers, int count);

// Releases every record's DIBs and the array (allocated with new LayerRecord[count]) and
// sets *layers to null. count 0 frees nothing and returns false; a negative count releases
// only the array.
bool FreeLayerRecords(LayerRecord** layers, int count);

// The document driver: opens stream for creation and writes every section.
PsdStatus WritePsdDocument(CFileByteStream* stream, LayerRecord* layers, int count);

PsdStatus WritePsdHeader(PsdWriterState& state);
PsdStatus WriteColourModeData(PsdWriterState& state);
PsdStatus WriteImageResources(PsdWriterState& state);

PsdStatus WriteLayerAndMaskInfo(PsdWriterState& state);
PsdStatus WriteLayerRecord(PsdWriterState& state, const LayerRecord& layer);
// The 4-byte key of blend mode index (0 "norm" ... 20); PSD_ERR_ARGUMENT above 20.
PsdStatus GetBlendModeKey(uint8_t index, char key[4]);
PsdStatus WriteLayerChannels(PsdWriterState& state, LayerRecord& layer);
// Packs every channel of dib over the rectangle (channel byte k - 1 first, down to byte 0)
// and stores one length per channel in lengths (room for 4). PSD_ERR_ARGUMENT when the DIB is
// missing, not 8, 24 or 32 bits, or smaller than the rectangle.
PsdStatus WriteRleChannels(PsdWriterState& state, const void* dib, int left, int top, int right, int bottom,
                           int32_t* lengths);
PsdStatus PatchChannelInfo(PsdWriterState& state, const int32_t* lengths, const int16_t* ids, int count);
PsdStatus WriteMergedImageData(PsdWriterState& state, const void* composite);

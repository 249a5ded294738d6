// One pick of the in-painting: the target patch gathered around the chosen front point, the
// candidate patches of the ring around the search centre, and the paste of the best one into
// the working window.
//
// Patch geometry: a patch of side s centred at (x, y) covers the columns x - s / 2 to
// x - s / 2 + s - 1 and the same rows. The target and the candidates are compared on the
// sampling grid (offsets 0, step, 2 step ... below s); the paste uses every offset.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The largest patch side.
constexpr int kInpaintMaxSide = 128;

// The working window of one call: (u, v) is image position (originX + u, originY + v); mask is
// W bytes per row, pixels W * channels bytes per row. Every front point, 3 x 3 neighbourhood,
// patch and candidate of one call lies inside the window, so it is indexed without bounds tests.
struct InpaintWindow
{
    int W = 0;
    int H = 0;
    int channels = 1;
    uint8_t* mask = nullptr;
    uint8_t* pixels = nullptr;
};

// The window's "not known" flags: bit u of row v is set where the mask is not 255. During the
// passes a mask value changes only from gap to in-painted, neither of them known, so the flags
// are built once per call and serve every pick. Rows are padded so that a 64-bit read at any
// column stays inside.
struct InpaintWindowFlags
{
    size_t stride = 0; // bytes per row
    std::vector<uint8_t> bad;

    void Build(const InpaintWindow& window);
};

// Calls visit(x, y) for every candidate centre of the square ring between Chebyshev distance
// margin and margin + side around (cx, cy), in the search order: the strip above the centre,
// then the strip below it (columns outer, rows inner in both), then the strips on the left and
// on the right (rows outer). The left and right strips leave out their first and last rows:
// those positions lie in the strips above and below, and a second try never changes the
// choice, which needs a strictly smaller distance.
template <class Visit> void ForEachRingPosition(int cx, int cy, int side, int margin, Visit&& visit)
{
    const int reach = margin + side;
    for (int x = cx - reach; x <= cx + reach; ++x)
        for (int y = cy - reach; y <= cy - margin; ++y)
            visit(x, y);
    for (int x = cx - reach; x <= cx + reach; ++x)
        for (int y = cy + margin; y <= cy + reach; ++y)
            visit(x, y);
    for (int y = cy - margin + 1; y <= cy + margin - 1; ++y)
        for (int x = cx - reach; x <= cx - margin; ++x)
            visit(x, y);
    for (int y = cy - margin + 1; y <= cy + margin - 1; ++y)
        for (int x = cx + margin; x <= cx + reach; ++x)
            visit(x, y);
}

// The working state of one pick's search. Different objects may search one window at once as
// long as nobody writes to it meanwhile.
class CPatchSearch
{
public:
    // Gathers the target patch around (x, y): the grid samples with mask above 220 are valid.
    // Returns their count.
    int GatherTargetPatch(const InpaintWindow& window, int x, int y, int side, int step);

    // Tries every candidate of the ring around (cx, cy) against the target patch last gathered.
    // The choice is that of trying them one by one in ring order and accepting a candidate only
    // when its mean absolute difference per channel is strictly below the best so far, starting
    // from 3000000.0: a candidate needs mask 255 at its centre and wherever the target patch is
    // valid. Returns true when a candidate was accepted; its centre is BestX(), BestY(). flags
    // are the window's flags, or null. A large search shares its candidates out among threads
    // unless shareOut is false.
    bool SearchCandidatePatches(const InpaintWindow& window, const InpaintWindowFlags* flags, int cx, int cy, int side,
                                int margin, int step, bool shareOut = true);

    // The bytes a search of this shape compares at most: candidates x target rows x row bytes.
    static long long SearchWork(int side, int margin, int step, int channels);
    // True when a search of this shape shares its candidates out among threads; a small one
    // tries them one by one on the caller's thread.
    static bool IsLargeSearch(int side, int margin, int step, int channels);

    int BestX() const { return m_nBestX; }
    int BestY() const { return m_nBestY; }

    // The target patch packed for the kernel: per grid row, the sample bytes (zero where not
    // valid) and a byte mask of the valid samples' channel bytes, each row padded to 16 bytes,
    // and the valid samples as bits.
    static constexpr int kMaxGrid = 47;                                // samples per grid row (side 47, step 1)
    static constexpr int kMaxRowBytes = (kMaxGrid * 4 + 15) / 16 * 16; // 192
    struct PackedTarget
    {
        alignas(16) uint8_t values[kMaxGrid][kMaxRowBytes];
        alignas(16) uint8_t valid[kMaxGrid][kMaxRowBytes];
        uint64_t validBits[kMaxGrid];
        int rows[kMaxGrid]; // grid rows that hold a valid sample
        int rowCount = 0;
        int rowBytes = 0;
        int validCount = 0;
    };

    // The part of the window that the candidates of one search cover, split by column phase:
    // plane p holds the region's columns p, p + step, p + 2 step ..., so that the grid samples
    // of any candidate lie side by side in one plane row. bad has bit q of a plane row set
    // where the mask of plane column q is not 255.
    struct SearchRegion
    {
        int left = 0;
        int top = 0;
        int rows = 0;
        int planeCols = 0;
        size_t pixelStride = 0;
        size_t flagStride = 0;       // bytes
        std::vector<uint8_t> pixels; // step planes of rows x pixelStride
        std::vector<uint8_t> bad;    // step planes of rows x flagStride
    };

    // Where the kernel reads candidates: a search region's planes, or the window itself when
    // the grid step is 1 (the window's rows hold the samples side by side already).
    struct SearchView
    {
        const uint8_t* pixels = nullptr;
        const uint8_t* bad = nullptr;
        size_t pixelStride = 0; // bytes per row
        size_t flagStride = 0;
        size_t pixelPlane = 0; // bytes per column phase
        size_t flagPlane = 0;
        int left = 0;
        int top = 0;
    };

    struct ChunkResult
    {
        bool found;
        int64_t sum;
        int x;
        int y;
    };
    struct Position
    {
        int x;
        int y;
    };

private:
    void UseSearchView(const InpaintWindow& window, const InpaintWindowFlags* flags, int cx, int cy, int reach,
                       int side, int step);
    void BuildSearchRegion(const InpaintWindow& window, int left, int top, int size, int step);

    PackedTarget m_target;
    SearchRegion m_region;
    SearchView m_view;
    std::vector<Position> m_aCandidates;
    std::vector<ChunkResult> m_aChunkResults;
    int m_nBestX = 0;
    int m_nBestY = 0;
};

// Pastes the patch centred at (bestX, bestY) centred at (x, y): where the best patch is known
// (mask 255), gap pixels take its values and mask 244, pixels with mask 244 (and 255 when
// blendKnown) are blended with a radial weight. Returns true when a gap pixel was filled.
bool ApplyBestPatch(const InpaintWindow& window, int bestX, int bestY, int x, int y, int side, bool blendKnown);

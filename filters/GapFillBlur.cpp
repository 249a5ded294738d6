// The blurring gap filler: the known area grows into the gaps ring by ring, each gap pixel
// taking the rounded mean of its known neighbours.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/PixelAccess.h"
#include "filters/GapFillers.h"

namespace {

constexpr int kGap = 127;
constexpr int kKnownThreshold = 220;
constexpr int kRing = 254;
constexpr int kKnown = 255;

// Neighbour order matters: within a ring, pixels are reached and filled in this order, and a
// pixel filled earlier in the ring already counts as known for the later ones.
constexpr int kNeighbourDx[8] = {-1, 0, +1, 0, -1, -1, +1, +1};
constexpr int kNeighbourDy[8] = {0, -1, 0, +1, +1, -1, +1, -1};

struct Point
{
    int x, y;
};

class CBlurFiller
{
public:
    CBlurFiller(FIBITMAP* image, FIBITMAP* mask, int channels) : m_image(image), m_mask(mask), m_nChannels(channels)
    {
    }

    void Run(int x0, int x1, int y0, int y1)
    {
        std::vector<Point> ring;
        FirstRing(x0, x1, y0, y1, ring);
        for (const Point& p : ring)
            SetMask(p.x, p.y, kKnown);

        std::vector<Point> next;
        while (!ring.empty()) {
            next.clear();
            for (const Point& p : ring) {
                for (int k = 0; k < 8; ++k) {
                    const int qx = p.x + kNeighbourDx[k];
                    const int qy = p.y + kNeighbourDy[k];
                    if (Mask(qx, qy) != kGap)
                        continue;
                    if (FillWithMean(qx, qy, [](int m) { return m > kKnownThreshold; })) {
                        SetMask(qx, qy, kKnown);
                        next.push_back({qx, qy});
                    }
                }
            }
            ring.swap(next);
        }
    }

private:
    // Only pixels known before the call feed this ring: its own pixels stay marked as ring
    // pixels until the whole ring is done, so the scan order cannot change any value.
    void FirstRing(int x0, int x1, int y0, int y1, std::vector<Point>& ring)
    {
        // Outside the mask nothing reads as a gap, so the scan can stay on the mask.
        const int xa = std::max(x0, 0);
        const int xb = std::min(x1, static_cast<int>(m_mask.Width()) - 1);
        const int ya = std::max(y0, 0);
        const int yb = std::min(y1, static_cast<int>(m_mask.Height()) - 1);
        if (xa > xb || ya > yb)
            return;
        for (int y = ya; y <= yb; ++y) {
            uint8_t* line = m_mask.Line(y);
            int x = xa;
            while (x <= xb) {
                const void* hit = std::memchr(line + x, kGap, static_cast<size_t>(xb - x + 1));
                if (!hit)
                    break;
                x = static_cast<int>(static_cast<const uint8_t*>(hit) - line);
                if (FillWithMean(x, y, [](int m) { return m == kKnown; })) {
                    line[x] = kRing;
                    ring.push_back({x, y});
                }
                ++x;
            }
        }
    }

    // Writes the rounded mean of the neighbours whose mask passes isKnown; false when none does.
    template <class Known>
    bool FillWithMean(int x, int y, Known isKnown)
    {
        int sum[4] = {0, 0, 0, 0};
        int n = 0;
        for (int k = 0; k < 8; ++k) {
            const int nx = x + kNeighbourDx[k];
            const int ny = y + kNeighbourDy[k];
            if (!isKnown(Mask(nx, ny)))
                continue;
            int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
            m_image.GetPixelValues(nx, ny, c0, c1, c2, c3, m_nChannels);
            sum[0] += c0;
            sum[1] += c1;
            sum[2] += c2;
            sum[3] += c3;
            ++n;
        }
        if (n == 0)
            return false;
        m_image.SetPixelValues(x, y, Mean(sum[0], n), Mean(sum[1], n), Mean(sum[2], n), Mean(sum[3], n),
                               m_nChannels);
        return true;
    }

    // Half away from zero, as RoundToInt(sum / n): the sums are whole numbers and n is at most
    // 8, so a true half is exact in double precision and nothing else comes near one.
    static int Mean(int sum, int n)
    {
        const int v = sum >= 0 ? (2 * sum + n) / (2 * n) : -((-2 * sum + n) / (2 * n));
        return std::clamp(v, 0, 255);
    }

    int Mask(int x, int y) const { return m_mask.Inside(x, y) ? m_mask.Line(y)[x] : 0; }
    void SetMask(int x, int y, int v) const { m_mask.Line(y)[x] = static_cast<uint8_t>(v); }

    CPixelAccess m_image;
    CPixelAccess m_mask;
    int m_nChannels;
};

}  // namespace

void FillGapsBlur(int x0, int x1, int y0, int y1, int width, int height, int channels, FIBITMAP* image,
                  FIBITMAP* mask)
{
    // A mask of another depth holds no 127 that a palette-index read would report, so there is
    // nothing to fill.
    if (!image || !mask || FreeImage_GetBPP(mask) != 8 || !FreeImage_HasPixels(mask))
        return;
    CBlurFiller(image, mask, channels).Run(x0, x1, y0, y1);
}

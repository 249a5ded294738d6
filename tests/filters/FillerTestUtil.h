// Fixtures for the gap-filler tests: small images and masks written as text, random cases, and
// step-by-step reference fillers built only on the one-pixel access functions, against which
// the fast fillers are compared byte for byte.
#pragma once
#include <FreeImage.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/TestUtil.h"
#include "common/PixelAccess.h"

namespace filler_test {

// One character per mask value: K known 255, G gap 127, R ring 254, I in-painted 244,
// F in front 70, '.' behind 0. rows[y] is scan line y.
inline int MaskCode(char c)
{
    switch (c) {
    case 'K':
        return 255;
    case 'G':
        return 127;
    case 'R':
        return 254;
    case 'I':
        return 244;
    case 'F':
        return 70;
    default:
        return 0;
    }
}

inline BitmapPtr MakeMask(const std::vector<std::string>& rows)
{
    const int w = static_cast<int>(rows[0].size());
    const int h = static_cast<int>(rows.size());
    return MakeBitmap(w, h, 8, [&](int x, int y, int) { return MaskCode(rows[y][x]); });
}

// values[y * w + x] is the grey value of pixel (x, y).
inline BitmapPtr MakeGrey(int w, int h, const std::vector<int>& values)
{
    return MakeBitmap(w, h, 8, [&](int x, int y, int) { return values[y * w + x]; });
}

inline int At(FIBITMAP* b, int x, int y)
{
    int v = 0;
    GetMaskValue(b, x, y, v);
    return v;
}

// The grey values (or mask values) of scan line y.
inline std::vector<int> Row(FIBITMAP* b, int y)
{
    std::vector<int> r(FreeImage_GetWidth(b));
    for (int x = 0; x < static_cast<int>(r.size()); ++x)
        r[static_cast<size_t>(x)] = At(b, x, y);
    return r;
}

// A random image and a mask of known pixels with gap blobs and a sprinkling of the other mask
// values, so that runs end on every kind of pixel.
struct Case
{
    BitmapPtr image;
    BitmapPtr mask;
};

inline Case RandomCase(int w, int h, int bpp, unsigned seed, double gapShare, int blobWidth = 7, int blobHeight = 3)
{
    std::mt19937 rng(seed);
    Case c;
    c.image = MakeBitmap(w, h, bpp, [&](int, int, int) { return static_cast<int>(rng() % 256); });
    std::vector<int> m(static_cast<size_t>(w) * h, 255);
    std::uniform_real_distribution<double> u(0, 1);
    // Horizontal slivers and small rectangles of gap.
    const int blobs = static_cast<int>(gapShare * w * h * 4 / ((blobWidth + 1) * (blobHeight + 1))) + 1;
    for (int i = 0; i < blobs; ++i) {
        const int bx = static_cast<int>(rng() % w), by = static_cast<int>(rng() % h);
        const int bw = 1 + static_cast<int>(rng() % blobWidth), bh = 1 + static_cast<int>(rng() % blobHeight);
        for (int y = by; y < std::min(h, by + bh); ++y)
            for (int x = bx; x < std::min(w, bx + bw); ++x)
                m[y * w + x] = 127;
    }
    const int others[] = {0, 70, 244, 254};
    for (auto& v : m)
        if (u(rng) < 0.03)
            v = others[rng() % 4];
    c.mask = MakeBitmap(w, h, 8, [&](int x, int y, int) { return m[y * w + x]; });
    return c;
}

// ---- Reference fillers, one pixel-function call per access ----

inline int Mask(FIBITMAP* mask, int x, int y)
{
    int v;
    GetMaskValue(mask, x, y, v);
    return v;
}

template <bool Mirror>
inline void OracleRowForward(int x0, int x1, int y, int width, int ch, FIBITMAP* image, FIBITMAP* mask)
{
    int x = x0;
    while (x <= x1) {
        if (Mask(mask, x, y) == 255 && Mask(mask, x + 1, y) == 127) {
            int e = x + 1;
            while (e <= x1) {
                ++e;
                if (Mask(mask, e, y) != 127)
                    break;
            }
            int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
            GetPixelValues(image, x, y, c0, c1, c2, c3, ch);
            int s = x;
            for (int i = x + 1; i < e; ++i) {
                if (Mirror) {
                    if (s - 1 >= 0 && Mask(mask, s - 1, y) == 255)
                        --s;
                    GetPixelValues(image, s, y, c0, c1, c2, c3, ch);
                }
                SetPixelValues(image, i, y, c0, c1, c2, c3, ch);
                SetMaskValue(mask, i, y, 255);
            }
            x = e + 1;
        } else {
            ++x;
        }
    }
}

template <bool Mirror>
inline void OracleRowBackward(int x0, int x1, int y, int width, int ch, FIBITMAP* image, FIBITMAP* mask)
{
    int x = x1;
    while (x >= x0) {
        if (Mask(mask, x, y) == 255 && Mask(mask, x - 1, y) == 127) {
            int e = x - 1;
            while (e >= x0) {
                --e;
                if (Mask(mask, e, y) != 127)
                    break;
            }
            int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
            GetPixelValues(image, x, y, c0, c1, c2, c3, ch);
            int s = x;
            for (int i = x - 1; i > e; --i) {
                if (Mirror) {
                    if (s + 1 <= width - 1 && Mask(mask, s + 1, y) == 255)
                        ++s;
                    GetPixelValues(image, s, y, c0, c1, c2, c3, ch);
                }
                SetPixelValues(image, i, y, c0, c1, c2, c3, ch);
                SetMaskValue(mask, i, y, 255);
            }
            x = e - 1;
        } else {
            --x;
        }
    }
}

// What the mirror passes left open with a known pixel on its left (a trailing run whose anchor
// ended an earlier run) takes that pixel's values.
inline void OracleFinishRow(int x0, int x1, int y, int ch, FIBITMAP* image, FIBITMAP* mask)
{
    for (int x = x0; x <= x1; ++x) {
        if (Mask(mask, x, y) != 255)
            continue;
        int c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        GetPixelValues(image, x, y, c0, c1, c2, c3, ch);
        for (int i = x + 1; i <= x1 && Mask(mask, i, y) == 127; ++i) {
            SetPixelValues(image, i, y, c0, c1, c2, c3, ch);
            SetMaskValue(mask, i, y, 255);
        }
    }
}

template <bool Mirror>
inline void OracleAlongRows(int x0, int x1, int y0, int y1, int width, int ch, FIBITMAP* image, FIBITMAP* mask)
{
    const int a = std::max(x0 - 1, 0), b = std::min(x1 + 1, width - 1);
    for (int y = y0; y <= y1; ++y)
        OracleRowForward<Mirror>(a, b, y, width, ch, image, mask);
    for (int y = y0; y <= y1; ++y)
        OracleRowBackward<Mirror>(a, b, y, width, ch, image, mask);
    if (Mirror)
        for (int y = y0; y <= y1; ++y)
            OracleFinishRow(a, b, y, ch, image, mask);
}

inline bool OracleMean(int x, int y, int ch, FIBITMAP* image, FIBITMAP* mask, bool firstRing)
{
    static const int dx[8] = {-1, 0, 1, 0, -1, -1, 1, 1};
    static const int dy[8] = {0, -1, 0, 1, 1, -1, 1, -1};
    double sum[4] = {0, 0, 0, 0};
    int n = 0;
    for (int k = 0; k < 8; ++k) {
        const int m = Mask(mask, x + dx[k], y + dy[k]);
        if (firstRing ? m != 255 : m <= 220)
            continue;
        int c[4] = {0, 0, 0, 0};
        GetPixelValues(image, x + dx[k], y + dy[k], c[0], c[1], c[2], c[3], ch);
        for (int i = 0; i < 4; ++i)
            sum[i] += c[i];
        ++n;
    }
    if (n == 0)
        return false;
    int v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = std::clamp(RoundToInt(sum[i] / n), 0, 255);
    SetPixelValues(image, x, y, v[0], v[1], v[2], v[3], ch);
    return true;
}

inline void OracleBlur(int x0, int x1, int y0, int y1, int ch, FIBITMAP* image, FIBITMAP* mask)
{
    static const int dx[8] = {-1, 0, 1, 0, -1, -1, 1, 1};
    static const int dy[8] = {0, -1, 0, 1, 1, -1, 1, -1};
    std::deque<std::pair<int, int>> list;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (Mask(mask, x, y) == 127 && OracleMean(x, y, ch, image, mask, true)) {
                SetMaskValue(mask, x, y, 254);
                list.emplace_back(x, y);
            }
    for (auto [x, y] : list)
        SetMaskValue(mask, x, y, 255);
    while (!list.empty()) {
        const size_t n = list.size();
        for (size_t i = 0; i < n; ++i) {
            const auto [px, py] = list[i];
            for (int k = 0; k < 8; ++k) {
                const int qx = px + dx[k], qy = py + dy[k];
                if (Mask(mask, qx, qy) == 127 && OracleMean(qx, qy, ch, image, mask, false)) {
                    SetMaskValue(mask, qx, qy, 255);
                    list.emplace_back(qx, qy);
                }
            }
        }
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

} // namespace filler_test

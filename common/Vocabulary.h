// The terms every layer shares: output modes, anaglyph kinds, gap-filling methods, save formats,
// the values of the 8-bit view masks, a bitmap's channel count and the test whether a loop may
// use a bitmap's scan lines in place of the pixel functions. Plain values only: no window, no
// library call.
#pragma once

enum OutputMode
{
    OUTPUT_VIEWS = 0,
    OUTPUT_ANAGLYPH = 1,
    OUTPUT_VIEWMASTER = 2,
    OUTPUT_CROSS_EYED = 3,
    OUTPUT_CHROMADEPTH = 4,
};

enum AnaglyphKind
{
    ANAGLYPH_GREY = 0,
    ANAGLYPH_HALF_COLOUR = 1,
    ANAGLYPH_COLOUR = 2,
};

enum GapFillMethod
{
    GAPFILL_COPY_PIXELS = 0,
    GAPFILL_BLURRING = 1,
    GAPFILL_MIRROR_PIXELS = 2,
    GAPFILL_INPAINTING = 3,
};

enum SaveFormat
{
    SAVE_BMP = 0,
    SAVE_PNG = 1,
    SAVE_TIFF = 2,
};

// The file-name extension (without the dot) of a save format, TIFF's for any other value. It
// only names the files: every result is written as TIFF.
constexpr const char* SaveFormatExtension(int saveFormat)
{
    switch (saveFormat) {
    case SAVE_BMP:
        return "bmp";
    case SAVE_PNG:
        return "png";
    default:
        return "tif";
    }
}

// Values of the 8-bit view masks.
constexpr int MASK_BEHIND = 0;
constexpr int MASK_IN_FRONT = 70;
constexpr int MASK_GAP = 127;
constexpr int MASK_KNOWN_THRESHOLD = 220; // a value above it counts as known
constexpr int MASK_INPAINTED = 244;
constexpr int MASK_BLUR_RING = 254;
constexpr int MASK_KNOWN = 255;

// The channels the pixel functions (common/PixelAccess.h) read from a bitmap of bpp bits per
// pixel: 1 for 8 bits (a grey level or mask value), 3 for 24, 4 for 32. Every other depth gives
// 0: no step reads such a bitmap as channels, and a caller refuses it.
constexpr int ChannelsForBpp(unsigned bpp)
{
    switch (bpp) {
    case 8:
        return 1;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

// What a loop does with a bitmap's scan lines.
enum class LineAccess
{
    Read,      // reads channel values only
    ReadWrite, // also writes them
};

// True when the channel values the pixel functions read (and write) for `channels` channels of a
// bitmap of bpp bits are the first bytes of each pixel of its scan lines, pixel x at byte
// x * bpp / 8, so that a loop may use the scan lines instead: 8 bits with one channel, 24 with
// three, 32 with four. Three channels of a 32-bit pixel read as its first three bytes, but
// writing them clears the fourth byte, so that pair counts for reading only. bpp is that of a
// bitmap of colour bytes (CPixelAccess::Bpp(), which is 0 for any other); whether the rows and
// columns used lie inside the bitmap is for the caller to check.
constexpr bool IsDirectLayout(unsigned bpp, int channels, LineAccess access = LineAccess::ReadWrite)
{
    if (bpp == 32 && channels == 3)
        return access == LineAccess::Read;
    return channels > 0 && ChannelsForBpp(bpp) == channels;
}

// Packing one layer's FreeImage bitmaps into the packed DIBs of a LayerRecord.
//
// The colour kind comes from the colour type the caller passes (the FREE_IMAGE_COLOR_TYPE of
// the source as loaded, not of the bitmap given), the bit depth and channel count for reading
// from the bitmap itself. Every DIB is bottom-up like the bitmap (DIB row y is bitmap scan line
// y), carries the bitmap's horizontal resolution in both resolution fields, and is allocated
// with new uint8_t[]: running out of memory throws std::bad_alloc to the caller. An out pointer
// is set as soon as its block exists.
#pragma once
#include <FreeImage.h>

// The colour-image DIB (24-bit blue, green, red for RGB and RGBA sources; 8-bit values as
// stored for 8-bit images; 32-bit 255 - ink for CMYK) and the 8-bit transparency: the mask's
// value, times the image's alpha / 255 for RGBA sources. A null or empty image makes
// nothing; a kind with no colour DIB still gets its transparency.
void PackLayerDibs(FIBITMAP* image, FIBITMAP* mask, void** imageDib, void** transparencyDib, int colourType);

// An 8-bit DIB of channel 0 of every pixel of mask. A null or empty mask makes nothing.
void PackMaskDib(FIBITMAP* mask, void** maskDib);

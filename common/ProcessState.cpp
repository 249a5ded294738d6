/*
 * Defines the shared state's starting values: grey anaglyphs, three layers, an RGB source of three
 * channels, one depth channel, empty paths and no bitmaps.
 */
#include "common/ProcessState.h"

#include "common/Vocabulary.h"

int g_nAnaglyphKind = ANAGLYPH_GREY;
int g_nChromaFrontColour = 255;
int g_nLayerCount = 3;
std::string g_strImagePath;
std::string g_strDepthPath;
std::string g_strDepthBase;
std::string g_strBatchImageFolder;
std::string g_strBatchDepthFolder;
std::string g_strBatchFileName;
FIBITMAP* g_pDepthMap = nullptr;
FIBITMAP* g_pSourceImage = nullptr;
int g_nImageColourType = FIC_RGB;
int g_nImageChannels = 3;
int g_nDepthChannels = 1;

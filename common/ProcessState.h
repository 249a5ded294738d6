// The process-wide state that the main dialog's operations share with the option dialogs: the
// paths of the current image and depth map, the batch folders, the loaded depth map, the
// source's layout and the choices of the option dialogs. The main dialog itself (g_pMainDlg) is
// declared with its class in ui/VoxtrelDlg.h.
#pragma once
#include <FreeImage.h>

#include <string>

extern int g_nAnaglyphKind;      // AnaglyphKind (common/Vocabulary.h)
extern int g_nChromaFrontColour; // hue in degrees of depth 255
extern int g_nLayerCount;
extern std::string g_strImagePath;
extern std::string g_strDepthPath;
extern std::string g_strDepthBase;
extern std::string g_strBatchImageFolder;
extern std::string g_strBatchDepthFolder;
extern std::string g_strBatchFileName; // the batch file being processed (name and extension)
extern FIBITMAP* g_pDepthMap;
extern FIBITMAP* g_pSourceImage; // the image while it is being described
extern int g_nImageColourType;   // FREE_IMAGE_COLOR_TYPE of the source
extern int g_nImageChannels;
extern int g_nDepthChannels;

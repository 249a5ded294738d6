#include "ui/VoxtrelDlg.h"

CVoxtrelDlg* g_pMainDlg = nullptr;
int g_nAnaglyphKind = ANAGLYPH_GREY;
int g_nChromaFrontColour = 255;
int g_nLayerCount = 3;
std::string g_strImagePath;
std::string g_strDepthPath;
std::string g_strDepthBase;
std::string g_strBatchImageFolder;
std::string g_strBatchDepthFolder;
FIBITMAP* g_pDepthMap = nullptr;
int g_nImageColourType = FIC_RGB;
int g_nImageChannels = 3;
int g_nDepthChannels = 1;

CVoxtrelDlg::CVoxtrelDlg(CWnd* parent) : CDialog(102, parent) {}

CVoxtrelDlg::~CVoxtrelDlg() = default;

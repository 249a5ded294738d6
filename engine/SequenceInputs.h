// The inputs of a view sequence decoded once: while a CSequenceInputs lives, the one-view
// builder takes the photograph and the depth map from it, decoding each file only for the
// first view that needs it instead of once per view (implemented in engine/ViewBuilder.cpp).
// The bitmaps stay with the scope; the builder reads them and never hands them on.
#pragma once
#include <FreeImage.h>

#include <string>

#include "common/Bitmap.h"
#include "common/ImageFiles.h"

class CVoxtrelDlg;

class CSequenceInputs
{
public:
    // Opens the scope for dlg (one at a time); the bitmaps are released with it.
    explicit CSequenceInputs(CVoxtrelDlg& dlg);
    ~CSequenceInputs();
    CSequenceInputs(const CSequenceInputs&) = delete;
    CSequenceInputs& operator=(const CSequenceInputs&) = delete;

    // The source as LoadBuilderSource gives it, loaded on first use; a later call for the same
    // path sets again what the load set (m_nImageBpp, g_nImageColourType, g_nImageChannels).
    // Null, with the user told, when it cannot be used.
    FIBITMAP* Source(const std::string& imagePath);
    // The depth map as LoadDepthMapFile gives it, loaded on first use. Null when it cannot be
    // loaded: *result says why (the caller tells the user).
    FIBITMAP* DepthMap(const std::string& depthPath, LoadResult* result);
    // The depth map of depthPath if it has been loaded already, else null.
    FIBITMAP* LoadedDepthMap(const std::string& depthPath) const;

private:
    CVoxtrelDlg& m_dlg;
    std::string m_strSourcePath;
    BitmapPtr m_source;
    int m_nSourceBpp = 0;
    int m_nSourceColourType = 0;
    int m_nSourceChannels = 0;
    std::string m_strDepthPath;
    BitmapPtr m_depth;
};

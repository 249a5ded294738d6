// The inputs of a view sequence decoded once: while a CSequenceInputs lives, the one-view
// builder takes the photograph and the depth map from it, decoding each file only for the
// first view that needs it instead of once per view (implemented in engine/ViewBuilder.cpp).
// The bitmaps stay with the scope; the builder reads them and never hands them on.
#pragma once
#include <FreeImage.h>

#include <string>

#include "common/Bitmap.h"
#include "common/ImageFiles.h"
#include "engine/BuilderSource.h"

class CProgressReport;

class CSequenceInputs
{
public:
    // Opens the scope in holder, the builder's pointer to the open inputs (one at a time): holder
    // points to it while it lives and is null again after. The bitmaps are released with it.
    explicit CSequenceInputs(CSequenceInputs*& holder);
    ~CSequenceInputs();
    CSequenceInputs(const CSequenceInputs&) = delete;
    CSequenceInputs& operator=(const CSequenceInputs&) = delete;

    // The source as LoadBuilderSourceImage gives it, loaded on first use and then kept for the
    // same path, with its description. Without a bitmap (the user has been told through report)
    // when it cannot be used; its description then tells what the load found.
    const BuilderSource& Source(const std::string& imagePath, CProgressReport& report);
    // The depth map as LoadDepthMapFile gives it, loaded on first use. Null when it cannot be
    // loaded: *result says why (the caller tells the user).
    FIBITMAP* DepthMap(const std::string& depthPath, LoadResult* result);
    // The depth map of depthPath if it has been loaded already, else null.
    FIBITMAP* LoadedDepthMap(const std::string& depthPath) const;

private:
    CSequenceInputs*& m_holder;
    std::string m_strSourcePath;
    BuilderSource m_source;
    std::string m_strDepthPath;
    BitmapPtr m_depth;
};

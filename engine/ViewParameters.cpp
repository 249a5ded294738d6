// The numbers every generation starts from: parallax and stereo window in pixels, the per-view
// shift table, and the depth range of the current depth map.
#include <algorithm>
#include <cmath>

#include "common/Conversions.h"
#include "common/PixelAccess.h"
#include "common/Texts.h"
#include "engine/GenerationLimits.h"
#include "platform/Platform.h"
#include "ui/VoxtrelDlg.h"

bool CVoxtrelDlg::PrepareViewParameters()
{
    UpdateData(true); // its result does not matter: the checks below decide
    // The typed text is read afresh: a fraction such as "2.5" reaches the generation even though
    // the whole-percent field only holds 2.
    m_dParallaxPercent = StringToDouble(m_editParallax.GetWindowText());

    if (!m_bBatchImages) {
        if (!g_pDepthMap) {
            ShowLocalizedMessage(IDS_NO_IMAGE);
            return false;
        }
        // Only two known sizes can differ: an image that could not be loaded has none (0 x 0),
        // and the builder that loads it will say so. A run under way (the layered generator
        // checks again) has had its answer before the file was chosen: the question comes once
        // per command.
        const bool sizesKnown = m_nImageWidth > 0 && m_nImageHeight > 0 && m_nDepthWidth > 0 && m_nDepthHeight > 0;
        if (sizesKnown && !m_bBusy && (m_nImageWidth != m_nDepthWidth || m_nImageHeight != m_nDepthHeight)) {
            if (AfxMessageBox(LoadLocalizedString(IDS_DIFFERENT_SIZES), MB_OKCANCEL) != IDOK)
                return false;
        }
    }
    // The numbers can come from anywhere: a pasted text, the settings file, a project. Only what
    // the controls can hold goes on, so that every shift and band count stays in range: a
    // parallax of at most 100 % either way (a negative one mirrors the views), a stereo window
    // of 0 to 100 % and 1 to kMaxViews views.
    if (m_dParallaxPercent == 0.0 || !std::isfinite(m_dParallaxPercent) ||
        std::fabs(m_dParallaxPercent) > kParallaxPercentMax) {
        ShowLocalizedMessage(IDS_ENTER_PARALLAX);
        return false;
    }
    if (m_nStereoWindowPercent < 0 || m_nStereoWindowPercent > kStereoWindowPercentMax) {
        ShowLocalizedMessage(IDS_ENTER_STEREO_WINDOW);
        return false;
    }
    if (m_nViews < 1 || m_nViews > kMaxViews) {
        AfxMessageBox(FormatNumber(LoadLocalizedString(IDS_ENTER_VIEWS), kMaxViews), MB_OK);
        return false;
    }

    const double parallax = m_nImageWidth * m_dParallaxPercent / 100.0;
    m_dShift = parallax;
    m_dWindowShift = m_nStereoWindowPercent * parallax / 100.0;
    m_dHalfStep = parallax * 0.5;

    // Views are spaced by the parallax and centred on the source view. Entries beyond the
    // current count keep what earlier requests left there.
    const int views = m_nViews;
    if (m_aViewShifts.size() < static_cast<size_t>(views))
        m_aViewShifts.resize(static_cast<size_t>(views), 0.0);
    for (int i = 0; i < views; ++i) {
        const int k = i - views / 2;
        double shift = 2.0 * k * m_dHalfStep;
        if (views % 2 == 0)
            shift += m_dHalfStep;
        m_aViewShifts[static_cast<size_t>(i)] = shift;
    }
    return true;
}

void CVoxtrelDlg::GetDepthRange(FIBITMAP* depthMap)
{
    m_nDepthBpp = depthMap ? static_cast<int>(FreeImage_GetBPP(depthMap)) : 0;
    switch (m_nDepthBpp) {
    case 32:
        g_nDepthChannels = 4;
        break;
    case 24:
        g_nDepthChannels = 3;
        break;
    case 8:
        g_nDepthChannels = 1;
        break;
    default:
        break;
    }
    m_nDepthMax = 0;
    m_nDepthMin = 255;
    if (!depthMap)
        return;

    const CPixelAccess depth(depthMap);
    const int w = static_cast<int>(FreeImage_GetWidth(depthMap));
    const int h = static_cast<int>(FreeImage_GetHeight(depthMap));
    const int channels = g_nDepthChannels;
    const int stride = m_nDepthBpp / 8;
    const bool direct = depth.Bpp() == static_cast<unsigned>(m_nDepthBpp) && IsDirectLayout(depth.Bpp(), channels);
    int lo = 255, hi = 0;
    for (int y = 0; y < h; ++y) {
        if (direct) {
            const uint8_t* line = depth.Line(y);
            for (int x = 0; x < w; ++x) {
                const int v = line[x * stride];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            int c0 = -1, c1 = 0, c2 = 0, c3 = 0;
            depth.GetPixelValues(x, y, c0, c1, c2, c3, channels);
            if (c0 < 0)
                continue; // a pixel that cannot be read does not count
            lo = std::min(lo, c0);
            hi = std::max(hi, c0);
        }
    }
    m_nDepthMin = lo;
    m_nDepthMax = hi;
}

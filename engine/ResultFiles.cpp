// Result files of a run: where they are written and which of them were.
#include "common/OutputFiles.h"
#include "common/PixelAccess.h"
#include "ui/VoxtrelDlg.h"

bool CVoxtrelDlg::SaveResult(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType)
{
    if (!bitmap)
        return false;
    const bool written = SaveResultImage(bitmap, path, bpp, colourType);
    (written ? m_results.written : m_results.failed).push_back(path);
    return written;
}

std::string CVoxtrelDlg::ResultFileName(const std::string& name) const
{
    std::vector<std::string> inputs = m_aRunInputs;
    inputs.push_back(g_strImagePath);
    inputs.push_back(g_strDepthPath);
    return AvoidInputs(name, inputs);
}

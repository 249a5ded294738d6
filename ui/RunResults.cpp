// The result files of the main dialog's runs.
#include "common/OutputFiles.h"
#include "ui/DialogProgress.h"
#include "ui/VoxtrelDlg.h"

// The progress report is bound to this dialog only for the length of the save.
bool CVoxtrelDlg::SaveResult(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType)
{
    CDialogProgress report(*this);
    return m_results.Save(bitmap, path, bpp, colourType, report);
}

std::string CVoxtrelDlg::ResultFileName(const std::string& name) const
{
    // A copy, so m_aRunInputs stays as it is; the picture and depth map join it as names the
    // result must not take.
    std::vector<std::string> inputs = m_aRunInputs;
    inputs.push_back(g_strImagePath);
    inputs.push_back(g_strDepthPath);
    return AvoidInputs(name, inputs);
}

// The main dialog's depth-map tools, run by the smoothing dialog: each gives the file step of
// filters/DepthMapFilters.h the photograph's layout as recorded when it was opened (m_nImageBpp,
// g_nImageColourType) and the dialog's status line and progress bar.
#include "common/OutputFiles.h"
#include "filters/DepthMapFilters.h"
#include "ui/DialogProgress.h"
#include "ui/VoxtrelDlg.h"

namespace {

PhotoLayout RecordedPhoto(const CVoxtrelDlg& dlg)
{
    return {dlg.m_nImageBpp, g_nImageColourType};
}

} // namespace

bool CVoxtrelDlg::MakeGradientFile(const std::string& sourcePath, const std::string& outputPath)
{
    CDialogProgress report(*this);
    return ::MakeGradientFile(sourcePath, outputPath, RecordedPhoto(*this), report);
}

bool CVoxtrelDlg::MakeLaplacianFile(const std::string& sourcePath, const std::string& outputPath)
{
    CDialogProgress report(*this);
    return ::MakeLaplacianFile(sourcePath, outputPath, RecordedPhoto(*this), report);
}

bool CVoxtrelDlg::MakeOutlineFile(const std::string& laplacianPath, const std::string& gradientPath,
                                  const std::string& outputPath, int level)
{
    CDialogProgress report(*this);
    return ::MakeOutlineFile(laplacianPath, gradientPath, outputPath, level, RecordedPhoto(*this), report);
}

bool CVoxtrelDlg::SmoothDepthBySegments(const std::string& outlinePath, const std::string& depthPath,
                                        const std::string& outputPath)
{
    CDialogProgress report(*this);
    return ::SmoothDepthBySegments(outlinePath, depthPath, outputPath, report);
}

void CVoxtrelDlg::DeleteSegmentationTempFiles(const std::vector<WrittenFile>& temporaries)
{
    ::DeleteSegmentationTempFiles(temporaries);
}

// The main dialog's composers: the anaglyph, the side-by-side pair and the ChromaDepth image.
// Each reads the dialog's fields and the process-wide state into the engine's parameters
// (engine/Composers.h), calls it with the dialog's status line and progress bar as the report,
// and keeps what it leaves behind.
#include "common/ImageFiles.h"
#include "common/Progress.h"
#include "engine/Composers.h"
#include "platform/Platform.h"
#include "ui/DialogProgress.h"
#include "ui/VoxtrelDlg.h"

namespace {

// A result that could not be composed: the status line keeps what the user was told, and the
// run must not claim to be done.
bool KeepFailure(CVoxtrelDlg& dlg, const CDialogProgress& report)
{
    if (!report.LastMessage().empty())
        dlg.m_stStatus.SetWindowText(report.LastMessage());
    return false;
}

} // namespace

bool CVoxtrelDlg::MakeAnaglyph(const std::string& outputPath, FIBITMAP* left, FIBITMAP* right, int kind)
{
    CDialogProgress report(*this);
    const ComposedSize size = MakeAnaglyphFile(outputPath, BitmapPtr(left), BitmapPtr(right), kind,
                                               {m_nImageBpp, g_nImageColourType}, m_dResolution, m_results, report);
    m_nWorkWidth = size.width;
    m_nWorkHeight = size.height;
    return size.composed || KeepFailure(*this, report);
}

bool CVoxtrelDlg::MakeViewMaster(const std::string& outputPath, FIBITMAP* left, FIBITMAP* right)
{
    CDialogProgress report(*this);
    return MakeSideBySideFile(outputPath, BitmapPtr(left), BitmapPtr(right), {m_nImageBpp, g_nImageColourType},
                              m_results, report) ||
           KeepFailure(*this, report);
}

void CVoxtrelDlg::MaxOfThree(double a, double b, double c)
{
    m_dValue = LargestOfThree(a, b, c);
}

void CVoxtrelDlg::HsvToRgb(double hue, double saturation, double value)
{
    HsvToRgbValues(hue, saturation, value, m_dRed, m_dGreen, m_dBlue);
}

bool CVoxtrelDlg::MakeChromaDepth(const std::string& outputPath, int frontColour)
{
    CDialogProgress report(*this);
    const bool cmyk = g_nImageColourType == FIC_CMYK;
    ChromaDepthInputs inputs = LoadChromaDepthInputs(g_strImagePath, g_strDepthPath, cmyk, report);
    // A file that cannot be read at all is told in fixed English texts, in either language.
    switch (inputs.status) {
    case ChromaDepthInputs::Status::Loaded:
        break;
    case ChromaDepthInputs::Status::ImageUnreadable:
        AfxMessageBox("Couldn't load bitmap!", MB_OK);
        return false;
    case ChromaDepthInputs::Status::DepthMapUnreadable:
        AfxMessageBox("Couldn't load DepthMap bitmap!", MB_OK);
        return false;
    case ChromaDepthInputs::Status::Refused:
        return false;
    }
    CWaitCursor wait;
    return MakeChromaDepthFile(outputPath, std::move(inputs), frontColour, cmyk, m_results, report);
}

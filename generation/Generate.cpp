// The generation driver: from a command to written output files.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "common/Conversions.h"
#include "common/Paths.h"
#include "common/Texts.h"
#include "engine/ViewerLauncher.h"
#include "generation/OutputNames.h"
#include "platform/App.h"
#include "platform/FileDialogs.h"
#include "platform/Platform.h"
#include "ui/VoxtrelDlg.h"

namespace {

std::string ToLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool SamePathIgnoringCase(const std::string& a, const std::string& b)
{
    return ToLower(a) == ToLower(b);
}

}  // namespace

void CVoxtrelDlg::OnBnClickedViewMaster()
{
    Generate(OUTPUT_VIEWMASTER);
}

void CVoxtrelDlg::OnBnClickedCrossEyed()
{
    Generate(OUTPUT_CROSS_EYED);
}

void CVoxtrelDlg::OnBnClickedLenticularViews()
{
    Generate(OUTPUT_VIEWS);
}

void CVoxtrelDlg::Generate(int mode)
{
    // The builders dispatch messages while they work, so a second command can arrive mid-run.
    if (m_bBusy) {
        MessageBeep();
        return;
    }
    CWaitCursor wait;

    if (!PrepareViewParameters())
        return;

    std::string filter = LoadLocalizedString(IDS_SAVE_FILTER);
    PrepareFileFilter(filter);
    const std::optional<std::string> chosen =
        RunFileDialog(this, true, LoadLocalizedString(IDS_SAVE_IMAGE), filter, std::string(),
                      OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST);
    if (!chosen || chosen->empty())
        return;

    m_bBusy = TRUE;
    // Cleared however the run ends, so that an exception cannot lock out every later command.
    struct BusyReset
    {
        BOOL& busy;
        ~BusyReset() { busy = FALSE; }
    } busyReset{m_bBusy};
    const std::string extension = SaveFormatExtension(m_nSaveFormat);
    const bool layered = m_nGapFillMethod != GAPFILL_COPY_PIXELS && m_bFillGaps;
    const std::string folder = GetFileDirectory(*chosen);
    const std::string baseName = GetFileBaseName(*chosen);

    // A builder that cannot load an input has told the user; the run stops there, with no
    // further view, no viewer and no preview of a file that was not made.
    if (m_bBatchImages) {
        if (!RunBatch(mode, *chosen, extension))
            return;
    } else if (mode != OUTPUT_VIEWS) {
        // The typed extension gives way to the save format's; the inputs are never overwritten.
        std::string name = folder + baseName + "." + extension;
        if (SamePathIgnoringCase(name, g_strImagePath) || SamePathIgnoringCase(name, g_strDepthPath))
            name = folder + "2" + baseName + "." + extension;

        m_stStatus.SetWindowText(LoadLocalizedString(OutputStatusTextId(mode)));
        bool made = false;
        if (mode == OUTPUT_CHROMADEPTH)
            made = MakeChromaDepth(name, g_nChromaFrontColour);
        else if (layered)
            made = MakeLayeredViewpoints(name, g_strImagePath, g_strDepthPath, mode);
        else
            made = MakeViewpoint(name, g_strImagePath, g_strDepthPath, mode, 0);
        if (!made)
            return;

        if (m_bPreviewImages)
            ShowImagePreview(name);
    } else {
        const std::string prefix = folder + baseName;
        if (layered) {
            // Numbers, writes and announces the views and starts the viewer itself.
            if (!MakeLayeredViewpoints(prefix, g_strImagePath, g_strDepthPath, OUTPUT_VIEWS))
                return;
        } else {
            const int views = m_nViews;
            std::vector<std::string> viewerList{IntToString(views)};
            for (int v = 1; v <= views; ++v) {
                m_stStatus.SetWindowText(FormatNumber(LoadLocalizedString(IDS_CREATING_VIEWPOINT), v));
                const std::string name = FormatOutputName("%s%.03d.%s", prefix.c_str(), v, extension.c_str());
                if (!MakeViewpoint(name, g_strImagePath, g_strDepthPath, OUTPUT_VIEWS, v - 1))
                    return;
                viewerList.push_back(name);
            }
            if (m_bPreviewImages) {
                CViewerLauncher launcher(AfxGetApp());
                launcher.Launch(CViewerLauncher::GetViewerPath(), viewerList);
            }
        }
    }

    m_stStatus.SetWindowText(LoadLocalizedString(IDS_DONE));
    m_bBusy = FALSE;
}

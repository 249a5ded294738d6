// The generation driver: the main dialog's output buttons and Generate, from a command to
// written output files. The names come from generation/OutputNames.h; the output step of one
// image is WriteOutputs (ui/OutputStep.cpp), the batch branch RunBatch (ui/BatchRun.cpp).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/Conversions.h"
#include "common/OutputFiles.h"
#include "common/Paths.h"
#include "common/Texts.h"
#include "engine/GenerationLimits.h"
#include "engine/ViewerLauncher.h"
#include "generation/BatchListing.h"
#include "generation/OutputNames.h"
#include "platform/App.h"
#include "platform/FileDialogs.h"
#include "platform/Memory.h"
#include "platform/Platform.h"
#include "ui/VoxtrelDlg.h"

namespace {

// Ends the run's record of its inputs however the run ends.
struct RunInputsReset
{
    std::vector<std::string>& inputs;
    ~RunInputsReset() { inputs.clear(); }
};

} // namespace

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
    const bool layered = m_nGapFillMethod != GAPFILL_COPY_PIXELS && m_bFillGaps;
    // The layered generator holds every view of a sequence at once: a count whose views cannot
    // be in memory together is refused before the file is asked for. (In a batch the files'
    // sizes are not known yet; the generator checks each.)
    if (mode == OUTPUT_VIEWS && layered && !m_bBatchImages &&
        LayeredViewsBytes(std::min(m_nImageWidth, m_nDepthWidth), std::min(m_nImageHeight, m_nDepthHeight), m_nImageBpp,
                          m_nViews, 2) > GetObtainableMemory()) {
        AfxMessageBox(FormatNumber(LoadLocalizedString(IDS_VIEWS_OUT_OF_MEMORY), m_nViews), MB_OK);
        return;
    }

    std::string filter = LoadLocalizedString(IDS_SAVE_FILTER);
    PrepareFileFilter(filter);
    const std::optional<std::string> chosen =
        RunFileDialog(this, true, LoadLocalizedString(IDS_SAVE_IMAGE), filter, std::string(),
                      OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, "output");
    if (!chosen || chosen->empty())
        return;

    const std::string extension = SaveFormatExtension(m_nSaveFormat);
    const std::string folder = GetFileDirectory(*chosen);
    const std::string baseName = GetFileBaseName(*chosen);

    // Every name the run writes, kept off the files it reads. The save dialog has asked about
    // the name typed there; a file the run would replace under another name is asked about here.
    RunInputsReset inputsReset{m_aRunInputs};
    const ResultNameRule resultName = [this](const std::string& name) { return ResultFileName(name); };
    std::vector<std::string> names;
    if (m_bBatchImages) {
        // The image and depth map opened before stay protected too: the current paths move
        // from file to file during the batch, and the names must not change under the run.
        m_aRunInputs = BatchInputFiles(g_strBatchImageFolder, g_strBatchDepthFolder);
        m_aRunInputs.push_back(g_strImagePath);
        m_aRunInputs.push_back(g_strDepthPath);
        const std::string base = folder + baseName;
        const int total = CountBatchImages();
        for (int number = 1; number <= total; ++number)
            for (std::string& name : BatchOutputNames(mode, layered, base, number, m_nViews, extension, resultName))
                names.push_back(std::move(name));
    } else if (mode != OUTPUT_VIEWS) {
        // The typed extension gives way to the save format's.
        names.push_back(ResultFileName(folder + baseName + "." + extension));
    } else {
        names = SequenceOutputNames(folder + baseName, m_nViews, extension, resultName);
    }
    if (!ConfirmReplacing(names, *chosen))
        return;

    m_bBusy = TRUE;
    // Cleared however the run ends, so that an exception cannot lock out every later command.
    struct BusyReset
    {
        CVoxtrelDlg& dlg;
        ~BusyReset() { dlg.EndBusy(); }
    } busyReset{*this};
    m_results.Clear();

    // A builder that cannot load an input has told the user; the run stops there, with no
    // further view, no viewer and no preview of a file that was not made.
    if (m_bBatchImages) {
        if (!RunBatch(mode, *chosen, extension))
            return;
    } else {
        if (!WriteOutputs(mode, layered, names, folder + baseName, IDS_CREATING_VIEWPOINT))
            return;
        if (mode != OUTPUT_VIEWS) {
            // Only a file this run wrote: after a failed write the name may still hold an old one.
            if (m_bPreviewImages && m_results.written == std::vector<std::string>{names.front()})
                ShowImagePreview(names.front());
        } else if (!layered && m_bPreviewImages && m_results.written == names) {
            // The viewer is shown the whole sequence or nothing; the layered generator starts
            // it itself.
            std::vector<std::string> viewerList{IntToString(static_cast<int>(names.size()))};
            viewerList.insert(viewerList.end(), names.begin(), names.end());
            CViewerLauncher launcher(AfxGetApp());
            launcher.Launch(CViewerLauncher::GetViewerPath(), viewerList);
        }
    }

    // A run that could not write its output does not claim to be done.
    if (!m_results.failed.empty()) {
        m_stStatus.SetWindowText(FormatText(LoadLocalizedString(IDS_CANNOT_WRITE_FILE), m_results.failed.front()));
        return;
    }
    m_stStatus.SetWindowText(LoadLocalizedString(IDS_DONE));
}

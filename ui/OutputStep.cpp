// The output step of one image, shared by the single run (Generate, ui/Generation.cpp) and the
// batch run (RunBatch, ui/BatchRun.cpp): the builder of the mode for each name, with its status
// text.
#include <string>
#include <vector>

#include "common/Conversions.h"
#include "common/Progress.h"
#include "common/Texts.h"
#include "engine/ResultFiles.h"
#include "engine/SequenceInputs.h"
#include "generation/OutputNames.h"
#include "ui/VoxtrelDlg.h"

bool CVoxtrelDlg::WriteOutputs(int mode, bool layered, const std::vector<std::string>& names,
                               const std::string& sequencePrefix, int viewStatusId)
{
    if (mode != OUTPUT_VIEWS) {
        const std::string& name = names.front();
        m_stStatus.SetWindowText(LoadLocalizedString(OutputStatusTextId(mode)));
        if (mode == OUTPUT_CHROMADEPTH)
            return MakeChromaDepth(name, g_nChromaFrontColour);
        if (layered)
            return MakeLayeredViewpoints(name, g_strImagePath, g_strDepthPath, mode);
        return MakeViewpoint(name, g_strImagePath, g_strDepthPath, mode, 0);
    }
    if (layered)
        return MakeLayeredViewpoints(sequencePrefix, g_strImagePath, g_strDepthPath, OUTPUT_VIEWS);
    // Each view is encoded and written in the background while the next is made; every write
    // has ended and is recorded in m_results when this returns.
    CProgressReport report;
    CResultWriting writing(m_results, report);
    // The photograph and the depth map are decoded for the first view and read by the others.
    CSequenceInputs inputs(m_pSequenceInputs);
    for (int v = 1; v <= static_cast<int>(names.size()); ++v) {
        m_stStatus.SetWindowText(FormatNumber(LoadLocalizedString(viewStatusId), v));
        if (!MakeViewpoint(names[static_cast<size_t>(v - 1)], g_strImagePath, g_strDepthPath, OUTPUT_VIEWS, v - 1))
            return false;
        // A full disk fails every view after the first that failed: one message is enough.
        if (!m_results.failed.empty())
            break;
    }
    return true;
}

// Result files of a run: where they are written and which of them were.
#include "engine/ResultFiles.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "common/OutputFiles.h"
#include "common/PixelAccess.h"
#include "common/Texts.h"
#include "ui/VoxtrelDlg.h"

bool CVoxtrelDlg::SaveResult(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType)
{
    if (!bitmap)
        return false;
    if (m_pResultWriting)
        return m_pResultWriting->Add(bitmap, path, bpp, colourType);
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

CResultWriting::CResultWriting(CVoxtrelDlg& dlg) : m_dlg(dlg)
{
    m_dlg.m_pResultWriting = this;
}

CResultWriting::~CResultWriting()
{
    Finish();
    m_dlg.m_pResultWriting = nullptr;
}

int CResultWriting::MaxWritesInFlight()
{
    // Each write encodes on one thread and holds its view until the file is complete. Making a
    // view takes a small part of the time its file takes to encode, so all cores but one encode
    // (the one left makes the next views); at most eight full-size views are held at once.
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    return static_cast<int>(std::clamp(cores - 1, 1U, 8U));
}

bool CResultWriting::Add(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType)
{
    while (!m_writes.empty() && m_writes.front().done.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        RecordOldest();
    while (static_cast<int>(m_writes.size()) >= MaxWritesInFlight())
        RecordOldest();
    std::future<bool> done;
    try {
        done = std::async(std::launch::async, WriteResultImage, bitmap, path, bpp, colourType);
    } catch (const std::system_error&) {
        // No thread to be had: this file is written here and now.
        std::promise<bool> writtenHere;
        writtenHere.set_value(WriteResultImage(bitmap, path, bpp, colourType));
        done = writtenHere.get_future();
    }
    m_writes.push_back({path, std::move(done)});
    return m_bAllWritten;
}

bool CResultWriting::Finish()
{
    while (!m_writes.empty())
        RecordOldest();
    return m_bAllWritten;
}

void CResultWriting::RecordOldest()
{
    Write write = std::move(m_writes.front());
    m_writes.pop_front();
    const bool written = write.done.get();
    (written ? m_dlg.m_results.written : m_dlg.m_results.failed).push_back(write.path);
    if (!written) {
        m_bAllWritten = false;
        if (!m_bReported)
            ShowLocalizedMessage(IDS_CANNOT_WRITE_FILE, write.path);
        m_bReported = true;
    }
}

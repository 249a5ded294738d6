// Result files of a run: which of them were written, in the foreground or in the background.
#include "engine/ResultFiles.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "common/PixelAccess.h"
#include "common/Progress.h"
#include "common/Texts.h"

bool CResultFiles::Save(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType, CProgressReport& report)
{
    if (!bitmap)
        return false;
    if (m_pWriting)
        return m_pWriting->Add(bitmap, path, bpp, colourType);
    const bool saved = SaveResultImage(bitmap, path, bpp, colourType, report);
    (saved ? written : failed).push_back(path);
    return saved;
}

void CResultFiles::Clear()
{
    written.clear();
    failed.clear();
}

CResultWriting::CResultWriting(CResultFiles& files, CProgressReport& report) : m_files(files), m_report(report)
{
    m_files.m_pWriting = this;
}

CResultWriting::~CResultWriting()
{
    // Every write has ended and is recorded before the files are let go. Nothing thrown on the
    // way (telling a failure can throw) may leave a destructor: above all while the stack unwinds
    // from another exception, that would end the process.
    while (!m_writes.empty()) {
        try {
            RecordOldest();
        } catch (...) {
            m_bAllWritten = false;
        }
    }
    m_files.m_pWriting = nullptr;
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
    // A write that ended in an exception (the worker's, which get() rethrows) is a file that
    // could not be written.
    bool written = false;
    try {
        written = write.done.get();
    } catch (...) {
        written = false;
    }
    (written ? m_files.written : m_files.failed).push_back(write.path);
    if (!written) {
        m_bAllWritten = false;
        if (!m_bReported) {
            m_bReported = true;
            m_report.Message(IDS_CANNOT_WRITE_FILE, write.path);
        }
    }
}

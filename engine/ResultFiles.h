// The result files of a run: which were written and which failed, and, while a view sequence
// runs, the background writing that encodes each file while the next view is made. The files
// are the same as written one after another in the foreground.
#pragma once
#include <FreeImage.h>

#include <deque>
#include <future>
#include <string>
#include <vector>

class CProgressReport;
class CResultWriting;

class CResultFiles
{
public:
    // Writes bitmap to path (SaveResultImage's file; takes ownership of the bitmap) and records
    // it as written or failed; a failure is told through report. While a CResultWriting is
    // open on these files, hands the bitmap to it instead and returns at once: false then means
    // that a write of the sequence has failed so far and the sequence should end there.
    bool Save(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType, CProgressReport& report);
    // Forgets what earlier runs wrote.
    void Clear();

    std::vector<std::string> written;
    std::vector<std::string> failed;

private:
    friend class CResultWriting;
    CResultWriting* m_pWriting = nullptr;
};

class CResultWriting
{
public:
    // Opens background writing for files (one at a time). The destructor waits for every write
    // and records it as Finish does; it lets no exception out (one thrown while telling a failure
    // is dropped, the write still recorded as failed). The first failure is told through report.
    CResultWriting(CResultFiles& files, CProgressReport& report);
    ~CResultWriting();
    CResultWriting(const CResultWriting&) = delete;
    CResultWriting& operator=(const CResultWriting&) = delete;

    // Starts writing bitmap to path (takes ownership of the bitmap). At most MaxWritesInFlight
    // writes run at once; beyond that it waits for the oldest. The writes that have ended
    // meanwhile are recorded first. False when one of the writes recorded so far failed.
    bool Add(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType);
    // Waits for every write and records each, in the order they were added, as written or
    // failed (a write that ended in an exception failed); the first failure of the run is told
    // (one message, as when the sequence stops at the first file that cannot be written).
    // Returns whether every write of this scope succeeded.
    bool Finish();

    static int MaxWritesInFlight();

private:
    struct Write
    {
        std::string path;
        std::future<bool> done;
    };
    void RecordOldest();

    CResultFiles& m_files;
    CProgressReport& m_report;
    std::deque<Write> m_writes;
    bool m_bAllWritten = true;
    bool m_bReported = false;
};

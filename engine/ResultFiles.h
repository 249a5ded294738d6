// Writing the view files of a sequence in the background: while one lives, the main dialog's
// SaveResult hands each file to a writer thread and returns, so that the next view is made
// while the files before it are encoded. The files are the same as written in the foreground.
#pragma once
#include <FreeImage.h>

#include <deque>
#include <future>
#include <string>

class CVoxtrelDlg;

class CResultWriting
{
public:
    // Opens background writing for dlg (one at a time); Finish is called by the destructor.
    explicit CResultWriting(CVoxtrelDlg& dlg);
    ~CResultWriting();
    CResultWriting(const CResultWriting&) = delete;
    CResultWriting& operator=(const CResultWriting&) = delete;

    // Starts writing bitmap to path (SaveResultImage's file; takes ownership of the bitmap).
    // At most MaxWritesInFlight writes run at once; beyond that it waits for the oldest. The
    // writes that have ended meanwhile are recorded first. False when one of the writes
    // recorded so far failed: the sequence should end there.
    bool Add(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType);
    // Waits for every write and records each, in the order they were added, in the dialog's
    // m_results as written or failed; the first failure of the run is reported to the user (one
    // message, as when the sequence stops at the first file that cannot be written). Returns
    // whether every write of this scope succeeded.
    bool Finish();

    static int MaxWritesInFlight();

private:
    struct Write
    {
        std::string path;
        std::future<bool> done;
    };
    void RecordOldest();

    CVoxtrelDlg& m_dlg;
    std::deque<Write> m_writes;
    bool m_bAllWritten = true;
    bool m_bReported = false;
};

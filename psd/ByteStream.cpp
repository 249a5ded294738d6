// The file byte stream of the PSD writer.
#include "psd/ByteStream.h"

#include <climits>
#include <cstring>

#include <sys/types.h>

namespace {

// 64-bit positions where the platform has them, so that a position beyond 2 GB is seen as
// such instead of wrapping.
#if defined(_WIN32)
int64_t TellFile(std::FILE* f)
{
    return _ftelli64(f);
}
int SeekFile(std::FILE* f, int64_t offset, int origin)
{
    return _fseeki64(f, offset, origin);
}
#else
int64_t TellFile(std::FILE* f)
{
    return ftello(f);
}
int SeekFile(std::FILE* f, int64_t offset, int origin)
{
    return fseeko(f, static_cast<off_t>(offset), origin);
}
#endif

// Maps a StreamMode to its fopen mode string; STREAM_CLOSED or any unknown value gives null, which
// Open reports as a failed open, not an argument error.
const char* FileModeOf(int mode)
{
    switch (mode) {
    case STREAM_READ:
        return "rb";
    case STREAM_UPDATE:
        return "r+b";
    case STREAM_CREATE:
        return "w+b";
    default:
        return nullptr;
    }
}

} // namespace

CFileByteStream::CFileByteStream(const char* path)
{
    // A path exactly MAX_PATH_LENGTH long still fits, since the buffer holds one more byte for the
    // terminator.
    if (path && std::strlen(path) <= static_cast<size_t>(MAX_PATH_LENGTH))
        std::strcpy(m_szPath, path);
    else
        m_nLastError = PSD_ERR_ARGUMENT;
}

CFileByteStream::~CFileByteStream()
{
    // The result of fclose is not checked here, so a caller that must know the last bytes were
    // written calls Close and reads GetLastError before destroying the stream.
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
        m_nLastError = PSD_OK;
    }
    m_nMode = STREAM_CLOSED;
}

void CFileByteStream::Open(int mode)
{
    m_nLastError = PSD_OK;
    // A refused path or a stream already open is an argument error; a file already held stays
    // open.
    if (m_szPath[0] == '\0' || IsOpen()) {
        m_nLastError = PSD_ERR_ARGUMENT;
        return;
    }
    const char* fileMode = FileModeOf(mode);
    std::FILE* f = fileMode ? std::fopen(m_szPath, fileMode) : nullptr;
    if (!f) {
        // Only a read open has its own code, so a caller can tell a missing input from a failed
        // create or update.
        m_nLastError = mode == STREAM_READ ? PSD_ERR_OPEN_READ : PSD_ERR_OPEN;
        return;
    }
    m_pFile = f;
    m_nMode = mode;
}

void CFileByteStream::Write(const void* data, int length)
{
    m_nLastError = PSD_OK;
    if (!IsOpenForWriting() || !data || length < 0) {
        m_nLastError = PSD_ERR_ARGUMENT;
        return;
    }
    if (length == 0)
        return;
    // fwrite returns 1 only when the whole block was written, so a short write is PSD_ERR_WRITE.
    if (std::fwrite(data, static_cast<size_t>(length), 1, m_pFile) != 1)
        m_nLastError = PSD_ERR_WRITE;
}

void CFileByteStream::Flush()
{
    m_nLastError = PSD_OK;
    if (!IsOpenForWriting()) {
        m_nLastError = PSD_ERR_ARGUMENT;
        return;
    }
    if (std::fflush(m_pFile) != 0)
        m_nLastError = PSD_ERR_WRITE;
}

int CFileByteStream::Read(void* buffer, int length)
{
    m_nLastError = PSD_OK;
    if (!IsOpenForReading() || !buffer || length < 0) {
        m_nLastError = PSD_ERR_ARGUMENT;
        return 0;
    }
    // Element size 1 counts bytes. A length of 0 reads nothing, so it is PSD_ERR_READ unless the
    // end of the file has already been reached.
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(length), m_pFile);
    if (got > 0 || std::feof(m_pFile))
        return length;
    m_nLastError = PSD_ERR_READ;
    return 0;
}

void CFileByteStream::Close()
{
    if (m_pFile) {
        // The last buffered bytes are written here: losing them is a failed write.
        if (std::fclose(m_pFile) != 0 && m_nMode != STREAM_READ)
            m_nLastError = PSD_ERR_WRITE;
        m_pFile = nullptr;
    }
    m_nMode = STREAM_CLOSED;
}

void CFileByteStream::Delete()
{
    m_nLastError = PSD_OK;
    if (m_szPath[0] == '\0') {
        m_nLastError = PSD_ERR_ARGUMENT;
        return;
    }
    // Runs even on a closed stream; a write error set by Close stays in place when remove succeeds
    // and is replaced by PSD_ERR_DELETE when it fails.
    Close();
    if (std::remove(m_szPath) != 0)
        m_nLastError = PSD_ERR_DELETE;
}

int CFileByteStream::CurrentPosition() const
{
    const int64_t pos = TellFile(m_pFile);
    // A position beyond INT_MAX becomes -1 instead of wrapping, which Size and Seek report as
    // PSD_ERR_SEEK.
    if (pos < 0 || pos > INT_MAX)
        return -1;
    return static_cast<int>(pos);
}

int CFileByteStream::Size()
{
    m_nLastError = PSD_OK;
    if (!IsOpen()) {
        m_nLastError = PSD_ERR_ARGUMENT;
        return 0;
    }
    // Seeks to the end to read the length, then rewinds whatever the outcome, so any earlier
    // position is lost.
    SeekFile(m_pFile, 0, SEEK_END);
    const int size = CurrentPosition();
    SeekFile(m_pFile, 0, SEEK_SET);
    if (size < 0) {
        m_nLastError = PSD_ERR_SEEK;
        return 0;
    }
    return size;
}

int CFileByteStream::Seek(int offset, int origin)
{
    m_nLastError = PSD_OK;
    if (!IsOpen()) {
        m_nLastError = PSD_ERR_ARGUMENT;
        return 0;
    }
    // Maps the interface's origins 0, 1, 2 to the stdio constants, so the interface does not
    // depend on their values.
    static constexpr int origins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) {
        m_nLastError = PSD_ERR_SEEK;
        return 0;
    }
    // The new position is read back with CurrentPosition, so a seek that lands beyond INT_MAX is
    // reported as PSD_ERR_SEEK.
    SeekFile(m_pFile, offset, origins[origin]);
    const int pos = CurrentPosition();
    if (pos < 0) {
        m_nLastError = PSD_ERR_SEEK;
        return 0;
    }
    return pos;
}

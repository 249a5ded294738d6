// The byte stream every PSD document is written through, and the writer's status codes.
//
// Operations never throw; each records its outcome in the stream (GetLastError), and every
// operation except Close and GetPath resets it first, so the code describes that one call.
#pragma once
#include <cstdint>
#include <cstdio>

// Status codes shared by the PSD writer and its stream.
using PsdStatus = int;
enum : int
{
    PSD_OK = 0,
    PSD_ERR_ARGUMENT = 101,  // bad argument, or the stream is in the wrong mode
    PSD_ERR_MEMORY = 102,    // a buffer could not be allocated (writer only)
    PSD_ERR_OPEN = 200,      // opening for update or creation failed
    PSD_ERR_OPEN_READ = 201, // opening for reading failed
    PSD_ERR_READ = 202,
    PSD_ERR_WRITE = 203, // also: a blend-mode index outside the writer's table
    PSD_ERR_DELETE = 204,
    PSD_ERR_SEEK = 208, // a bad origin, or the position could not be read
};

using StreamMode = int;
enum : int
{
    STREAM_CLOSED = 0,
    STREAM_READ = 1,   // "rb"
    STREAM_UPDATE = 2, // "r+b": read and write an existing file
    STREAM_CREATE = 3, // "w+b": create or truncate, read and write
};

class CByteStream
{
public:
    virtual ~CByteStream() = default;
    virtual void Open(int mode) = 0;
    virtual void Write(const void* data, int length) = 0;
    virtual void Flush() = 0;
    virtual int Read(void* buffer, int length) = 0;
    virtual void Close() = 0;
    virtual void Delete() = 0;
    virtual int Size() = 0;
    virtual int Seek(int offset, int origin) = 0;
    virtual const char* GetPath() = 0;
};

// A stream over a buffered binary file. Invariant: m_nMode == STREAM_CLOSED exactly when
// m_pFile is null. The object owns its file: destroying it closes a file still open.
class CFileByteStream : public CByteStream
{
public:
    static constexpr int MAX_PATH_LENGTH = 512;

    // A path longer than MAX_PATH_LENGTH is refused: the path stays empty, the last error is
    // PSD_ERR_ARGUMENT and every later Open fails. A null path is refused the same way.
    explicit CFileByteStream(const char* path);
    ~CFileByteStream() override;
    CFileByteStream(const CFileByteStream&) = delete;
    CFileByteStream& operator=(const CFileByteStream&) = delete;

    void Open(int mode) override;
    // Writes length bytes at the current position in one block. A length of 0 writes nothing
    // and succeeds; a negative length is refused.
    void Write(const void* data, int length) override;
    void Flush() override;
    // The result is length when at least one byte was read or the file ended; else 0.
    int Read(void* buffer, int length) override;
    // Leaves the last error as it was, unless closing a stream open for writing fails
    // (PSD_ERR_WRITE: the bytes still buffered did not reach the file).
    void Close() override;
    void Delete() override;
    // The file's length; the position is left at the start of the file.
    int Size() override;
    // origin 0 start, 1 current, 2 end. The result is the new position from the start of the
    // file; a position that does not fit in an int is reported as PSD_ERR_SEEK with result 0.
    int Seek(int offset, int origin) override;
    const char* GetPath() override { return m_szPath; }

    PsdStatus GetLastError() const { return m_nLastError; }
    StreamMode GetMode() const { return m_nMode; }

private:
    bool IsOpen() const { return m_pFile && m_nMode != STREAM_CLOSED; }
    bool IsOpenForWriting() const { return m_pFile && (m_nMode == STREAM_UPDATE || m_nMode == STREAM_CREATE); }
    bool IsOpenForReading() const { return m_pFile && (m_nMode == STREAM_READ || m_nMode == STREAM_UPDATE); }
    // The current position, or -1 when it cannot be read or does not fit in an int.
    int CurrentPosition() const;

    char m_szPath[MAX_PATH_LENGTH + 1] = {};
    std::FILE* m_pFile = nullptr;
    StreamMode m_nMode = STREAM_CLOSED;
    PsdStatus m_nLastError = PSD_OK;
};

// The decoder's large blocks, in the shared memory it replies in. Once armed, every block of
// kLargeBlock bytes or more that the decoder or the libraries under it allocate comes from the
// shared memory the program gave (the image library's bitmap among them, so the reply points at
// the pixels where they were decoded, without a copy), up to a limit: the decode's memory budget.
// Smaller blocks come from the C library's allocator as before.
//
// The memory is one file: its first page holds the reply's header, the blocks follow. The program
// keeps the file between decodes, so its pages exist already and cost no fresh page faults.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "decoding/DecodeImage.h"
#include "decoding/DecoderReply.h"

class CSlabHeap : public decoder_reply::IReplySpace, public IDecodeMemory
{
public:
    static constexpr std::size_t kLargeBlock = 128 * 1024;
    // The reply's header page, before the blocks.
    static constexpr std::uint64_t kHeaderPage = decoder_reply::kHeaderBytes;

    static CSlabHeap& Instance();

    // Maps the first page of the shared memory file fd (growing the file to a page when it is
    // shorter); large blocks come from the file from now on, up to ceiling bytes. False when it
    // cannot be mapped.
    bool Arm(int fd, std::uint64_t ceiling);
    decoder_reply::ReplyHeader* Header() const;
    // The address space of the blocks: bytes at most, all of the decode's budget. Call once,
    // before the first large block. False when it cannot be had.
    bool Reserve(std::uint64_t bytes);

    // IDecodeMemory
    void LimitTo(std::uint64_t bytes) override;
    bool Refused() const override;
    // Tells the reply that an allocation was refused (also one of the C library's allocator).
    void NoteRefusal();

    // IReplySpace
    bool Locate(const void* data, std::uint64_t size, decoder_reply::Section& section) override;
    std::uint8_t* Place(const void* data, std::uint64_t size, decoder_reply::Section& section) override;

    // The allocator, safe on any thread. Allocate gives null (and notes the refusal) beyond the
    // limit. Owns tells (without the lock: the C library's free asks it for every block) whether
    // a block is from this heap's range; Free and UsableSize end the process on a pointer there
    // that is not a block in use.
    void* Allocate(std::size_t bytes);
    void Free(void* block);
    bool Owns(const void* block) const;
    std::size_t UsableSize(const void* block) const;

private:
    struct Block;
    Block* BlockOf(const void* payload) const;
    void* AllocateLocked(std::size_t bytes);
    void Unlink(Block* block);
    void Link(Block* block);
    bool Extend(std::uint64_t end);
    void Populate(std::uint8_t* from, std::uint8_t* to);

    int m_nFd = -1;
    // m_pBase and m_nMapped stay as they are from Reserve on; the rest but m_bRefused is guarded
    // by the heap's lock.
    std::uint8_t* m_pBase = nullptr; // the header page, then the blocks
    std::uint64_t m_nMapped = 0;     // bytes mapped at m_pBase
    std::uint64_t m_nFileSize = 0;   // bytes of the file
    std::uint64_t m_nCeiling = 0;    // never more blocks than this
    std::uint64_t m_nLimit = 0;      // the limit now
    std::uint8_t* m_pTop = nullptr;  // the end of the last block
    std::uint64_t m_nLastSize = 0;   // the size of the block that ends at m_pTop
    std::uint8_t* m_pPopulated = nullptr;
    Block* m_pFree = nullptr;
    std::atomic<bool> m_bRefused{false};
};

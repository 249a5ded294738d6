// A first-fit allocator of large blocks over the shared memory file, and the C library's
// allocation functions replaced by ones that use it once it is armed.
#include "tools/decoder/SlabHeap.h"

#include "decoding/ReplyMemory.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// The C library's own allocator, under the names it exports for replacements to call.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __libc_malloc(size_t bytes);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t bytes);
void* __libc_realloc(void* block, size_t bytes);
void* __libc_memalign(size_t alignment, size_t bytes);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

constexpr std::uint64_t kBlockHeader = 64;
constexpr std::uint64_t kPage = 4096; // the system's page, the unit of populating
constexpr std::uint32_t kBlockMagic = 0x534c4142;
// The file grows in steps of this many bytes.
constexpr std::uint64_t kGrowStep = 8ull << 20;

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
CSlabHeap* g_pArmed = nullptr;

struct CLock
{
    CLock() { pthread_mutex_lock(&g_lock); }
    ~CLock() { pthread_mutex_unlock(&g_lock); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;
};

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step)
{
    return (value + step - 1) / step * step;
}

} // namespace

struct CSlabHeap::Block
{
    std::uint64_t size;     // with this header
    std::uint64_t prevSize; // of the block just below; 0 for the first
    std::uint32_t magic;
    std::uint32_t free;
    Block* nextFree;
    Block* prevFree;
    std::uint8_t padding[kBlockHeader - 40];
};

CSlabHeap& CSlabHeap::Instance()
{
    static CSlabHeap heap;
    return heap;
}

bool CSlabHeap::Arm(int fd, std::uint64_t ceiling)
{
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0)
        return false;
    m_nFileSize = static_cast<std::uint64_t>(size);
    if (m_nFileSize < kHeaderPage) {
        if (ftruncate(fd, static_cast<off_t>(kHeaderPage)) != 0)
            return false;
        m_nFileSize = kHeaderPage;
    }
    void* base = mmap(nullptr, kHeaderPage, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED)
        return false;
    m_nFd = fd;
    m_pBase = static_cast<std::uint8_t*>(base);
    m_nMapped = kHeaderPage;
    m_nCeiling = ceiling;
    m_nLimit = 0;
    m_pTop = m_pBase + kHeaderPage;
    m_pPopulated = m_pTop;
    return true;
}

decoder_reply::ReplyHeader* CSlabHeap::Header() const
{
    return reinterpret_cast<decoder_reply::ReplyHeader*>(m_pBase);
}

bool CSlabHeap::Reserve(std::uint64_t bytes)
{
    CLock lock;
    if (!m_pBase || m_pTop != m_pBase + kHeaderPage)
        return false;
    bytes = std::min(bytes, m_nCeiling);
    const std::uint64_t mapped = kHeaderPage + RoundUp(bytes, kPage);
    // Where the file's huge pages (the program makes them) map whole.
    std::uint8_t* base = MapReplyMemory(m_nFd, mapped);
    if (!base)
        return false;
    munmap(m_pBase, m_nMapped);
    m_pBase = base;
    m_nMapped = mapped;
    m_nCeiling = bytes;
    m_nLimit = bytes;
    m_pTop = m_pBase + kHeaderPage;
    m_pPopulated = m_pTop;
    g_pArmed = this;
    return true;
}

void CSlabHeap::LimitTo(std::uint64_t bytes)
{
    CLock lock;
    m_nLimit = std::min(bytes, m_nCeiling);
}

bool CSlabHeap::Refused() const
{
    return m_bRefused.load(std::memory_order_relaxed);
}

void CSlabHeap::NoteRefusal()
{
    // From any thread, with the lock held or not (the C library's allocator refuses unlocked).
    m_bRefused.store(true, std::memory_order_relaxed);
    if (m_pBase)
        std::atomic_ref<std::uint32_t>(Header()->memoryRefused).store(1, std::memory_order_relaxed);
}

bool CSlabHeap::Owns(const void* block) const
{
    // The reserved range, which stays as it is from Reserve on (before which the heap gives no
    // block), holds no other allocator's blocks: the exact check (below the top, a block's
    // header) needs the lock and is Free's and UsableSize's.
    const auto* p = static_cast<const std::uint8_t*>(block);
    return m_pBase && p >= m_pBase + kHeaderPage + kBlockHeader && p < m_pBase + m_nMapped;
}

CSlabHeap::Block* CSlabHeap::BlockOf(const void* payload) const
{
    // Nothing is read above the top: the file may end there.
    auto* block =
        reinterpret_cast<Block*>(const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(payload)) - kBlockHeader);
    if (reinterpret_cast<std::uint8_t*>(block) >= m_pTop || block->magic != kBlockMagic || block->free)
        __builtin_trap(); // not a block in use: the heap is broken, the decode ends as damaged
    return block;
}

std::size_t CSlabHeap::UsableSize(const void* payload) const
{
    CLock lock;
    return static_cast<std::size_t>(BlockOf(payload)->size - kBlockHeader);
}

void CSlabHeap::Unlink(Block* block)
{
    if (block->prevFree)
        block->prevFree->nextFree = block->nextFree;
    else
        m_pFree = block->nextFree;
    if (block->nextFree)
        block->nextFree->prevFree = block->prevFree;
    block->nextFree = block->prevFree = nullptr;
}

void CSlabHeap::Link(Block* block)
{
    block->free = 1;
    block->prevFree = nullptr;
    block->nextFree = m_pFree;
    if (m_pFree)
        m_pFree->prevFree = block;
    m_pFree = block;
}

bool CSlabHeap::Extend(std::uint64_t end)
{
    if (end <= m_nFileSize)
        return true;
    const std::uint64_t grown = std::min(RoundUp(end, kGrowStep), m_nMapped);
    if (grown < end || ftruncate(m_nFd, static_cast<off_t>(grown)) != 0)
        return false;
    m_nFileSize = grown;
    return true;
}

void CSlabHeap::Populate(std::uint8_t* from, std::uint8_t* to)
{
    // One call maps every page of a new block; faulting them in one by one as the library first
    // writes them costs several times more.
    if (to <= m_pPopulated)
        return;
    std::uint8_t* start = std::max(from, m_pPopulated);
    start = m_pBase + (static_cast<std::uint64_t>(start - m_pBase) / kPage) * kPage;
    madvise(start, static_cast<size_t>(to - start), MADV_POPULATE_WRITE);
    m_pPopulated = to;
}

void* CSlabHeap::AllocateLocked(std::size_t bytes)
{
    static_assert(sizeof(Block) == kBlockHeader, "a block header keeps the blocks 64-byte aligned");
    if (bytes > m_nCeiling)
        return nullptr;
    const std::uint64_t need = RoundUp(bytes + kBlockHeader, kBlockHeader);
    for (Block* block = m_pFree; block; block = block->nextFree) {
        if (block->size < need)
            continue;
        Unlink(block);
        if (block->size - need >= kLargeBlock) {
            auto* rest = reinterpret_cast<Block*>(reinterpret_cast<std::uint8_t*>(block) + need);
            rest->size = block->size - need;
            rest->prevSize = need;
            rest->magic = kBlockMagic;
            auto* after = reinterpret_cast<std::uint8_t*>(rest) + rest->size;
            if (after < m_pTop)
                reinterpret_cast<Block*>(after)->prevSize = rest->size;
            else
                m_nLastSize = rest->size;
            Link(rest);
            block->size = need;
        }
        block->free = 0;
        return reinterpret_cast<std::uint8_t*>(block) + kBlockHeader;
    }
    const std::uint64_t used = static_cast<std::uint64_t>(m_pTop - (m_pBase + kHeaderPage));
    const std::uint64_t end = static_cast<std::uint64_t>(m_pTop - m_pBase) + need;
    if (used + need > m_nLimit || end > m_nMapped || !Extend(end))
        return nullptr;
    auto* block = reinterpret_cast<Block*>(m_pTop);
    Populate(m_pTop, m_pTop + need);
    block->size = need;
    block->prevSize = m_nLastSize;
    block->magic = kBlockMagic;
    block->free = 0;
    block->nextFree = block->prevFree = nullptr;
    m_pTop += need;
    m_nLastSize = need;
    return reinterpret_cast<std::uint8_t*>(block) + kBlockHeader;
}

void* CSlabHeap::Allocate(std::size_t bytes)
{
    CLock lock;
    void* block = AllocateLocked(bytes);
    if (!block)
        NoteRefusal();
    return block;
}

void CSlabHeap::Free(void* payload)
{
    CLock lock;
    Block* block = BlockOf(payload);
    auto* after = reinterpret_cast<std::uint8_t*>(block) + block->size;
    if (after < m_pTop) {
        auto* next = reinterpret_cast<Block*>(after);
        if (next->free) {
            Unlink(next);
            block->size += next->size;
            next->magic = 0;
        }
    }
    if (block->prevSize != 0) {
        auto* previous = reinterpret_cast<Block*>(reinterpret_cast<std::uint8_t*>(block) - block->prevSize);
        if (previous->free) {
            Unlink(previous);
            previous->size += block->size;
            block->magic = 0;
            block = previous;
        }
    }
    after = reinterpret_cast<std::uint8_t*>(block) + block->size;
    if (after >= m_pTop) {
        m_pTop = reinterpret_cast<std::uint8_t*>(block);
        m_nLastSize = block->prevSize;
        block->magic = 0;
        return;
    }
    reinterpret_cast<Block*>(after)->prevSize = block->size;
    Link(block);
}

bool CSlabHeap::Locate(const void* data, std::uint64_t size, decoder_reply::Section& section)
{
    CLock lock;
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (!m_pBase || size == 0 || p < m_pBase + kHeaderPage || p > m_pTop ||
        size > static_cast<std::uint64_t>(m_pTop - p))
        return false;
    section.offset = static_cast<std::uint64_t>(p - m_pBase);
    section.size = size;
    return section.offset % decoder_reply::kSectionAlignment == 0;
}

std::uint8_t* CSlabHeap::Place(const void* data, std::uint64_t size, decoder_reply::Section& section)
{
    if (size == 0 || size > SIZE_MAX - kBlockHeader)
        return nullptr;
    void* block = nullptr;
    {
        CLock lock;
        // The reply's own sections may go past the limit of the decode that made them.
        const std::uint64_t limit = m_nLimit;
        m_nLimit = m_nCeiling;
        block = AllocateLocked(static_cast<size_t>(size));
        m_nLimit = limit;
    }
    if (!block)
        return nullptr;
    if (data)
        std::memcpy(block, data, static_cast<size_t>(size));
    section.offset = static_cast<std::uint64_t>(static_cast<std::uint8_t*>(block) - m_pBase);
    section.size = size;
    return static_cast<std::uint8_t*>(block);
}

// --- The C library's allocation functions. Until the heap is armed (in the decoder's server, and
// in a decoding process before its budget is known) they are the C library's own.

namespace {

bool Large(size_t bytes)
{
    return g_pArmed && bytes >= CSlabHeap::kLargeBlock;
}

void* Noted(void* block)
{
    if (!block && g_pArmed) {
        g_pArmed->NoteRefusal();
        errno = ENOMEM;
    }
    return block;
}

} // namespace

extern "C" {

void* malloc(size_t bytes)
{
    return Noted(Large(bytes) ? g_pArmed->Allocate(bytes) : __libc_malloc(bytes));
}

void free(void* block)
{
    if (!block)
        return;
    if (g_pArmed && g_pArmed->Owns(block))
        g_pArmed->Free(block);
    else
        __libc_free(block);
}

void* calloc(size_t count, size_t bytes)
{
    if (bytes != 0 && count > SIZE_MAX / bytes) {
        errno = ENOMEM;
        return nullptr;
    }
    const size_t total = count * bytes;
    if (!Large(total))
        return Noted(__libc_calloc(count, bytes));
    void* block = g_pArmed->Allocate(total);
    if (block)
        std::memset(block, 0, total); // the file's pages hold an earlier decode
    return Noted(block);
}

void* realloc(void* block, size_t bytes)
{
    if (!block)
        return malloc(bytes);
    if (!(g_pArmed && g_pArmed->Owns(block)))
        return Noted(__libc_realloc(block, bytes));
    if (bytes == 0) {
        free(block);
        return nullptr;
    }
    const size_t usable = g_pArmed->UsableSize(block);
    if (bytes <= usable)
        return block;
    void* moved = malloc(bytes);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, usable);
    free(block);
    return moved;
}

void* memalign(size_t alignment, size_t bytes)
{
    if (Large(bytes) && alignment <= 64)
        return Noted(g_pArmed->Allocate(bytes));
    return Noted(__libc_memalign(alignment, bytes));
}

int posix_memalign(void** out, size_t alignment, size_t bytes)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* block = memalign(alignment, bytes);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}

void* aligned_alloc(size_t alignment, size_t bytes)
{
    return memalign(alignment, bytes);
}

void* valloc(size_t bytes)
{
    return Noted(__libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), bytes));
}

void* pvalloc(size_t bytes)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return Noted(__libc_memalign(page, RoundUp(bytes, page)));
}

size_t malloc_usable_size(void* block)
{
    if (!block)
        return 0;
    if (g_pArmed && g_pArmed->Owns(block))
        return g_pArmed->UsableSize(block);
    using UsableSizeFunction = size_t (*)(void*);
    static UsableSizeFunction library = reinterpret_cast<UsableSizeFunction>(dlsym(RTLD_NEXT, "malloc_usable_size"));
    return library ? library(block) : 0;
}

} // extern "C"

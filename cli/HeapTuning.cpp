#include "HeapTuning.h"

#include <cstdlib> // defines the C library macros tested below

#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

void preferHugePagesForHeap()
{
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    constexpr std::size_t kReserve = std::size_t(24) << 20;
    // Keep large blocks on the heap and keep freed memory there, so that what
    // is advised below is what later allocations use.
    mallopt(M_MMAP_THRESHOLD, int(std::size_t(32) << 20)); // the largest glibc takes
    mallopt(M_TRIM_THRESHOLD, int(kReserve * 4));
    void *block = std::malloc(kReserve);
    if (!block)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(block) + kReserve;
    if (begin < end)
        madvise(reinterpret_cast<void *>(begin), (end - begin) & ~(kHuge - 1), MADV_HUGEPAGE);
    std::free(block);
}
#else
void preferHugePagesForHeap()
{
}
#endif

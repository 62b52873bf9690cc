#include "app/driver.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#endif

// The stages create and release picture-sized buffers one after another.
// Served from the heap and kept there, a released buffer's pages are reused
// by the next one instead of being returned to the system and faulted in
// again. The heap is made big enough for the whole run in one step, and on
// Linux its memory is offered to the kernel as huge pages: a run touches
// about 22 MiB, some 5500 small pages whose first-touch faults cost several
// milliseconds (more in a virtual machine), against a dozen huge ones.
void prepareHeap() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#if defined(__linux__)
    // One untouched block that grows the heap past what the run needs.
    void* block = std::malloc(32 << 20);
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(block);
    const std::uintptr_t huge = 2u << 20;
    const std::uintptr_t from = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t to = end & ~(huge - 1);
    // Only advice: without it (or on an older kernel) the run is the same.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
#endif
}


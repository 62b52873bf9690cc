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

#include "common/parallel.h"

// The stages create and release picture-sized buffers one after another.
// Served from the heap and kept there, a released buffer's pages are reused
// by the next one instead of being returned to the system and faulted in
// again. The heap is made big enough for the whole run in one step, and on
// Linux its memory is offered to the kernel as huge pages: a run touches
// about 22 MiB, some 5500 small pages whose first-touch faults cost several
// milliseconds (more in a virtual machine), against a dozen huge ones.
void prepareHeap() {
#if defined(__GLIBC__)
    // One heap for every thread: a pool thread's first allocation would map
    // an arena of its own (unmapping parts of it flushes the other cores'
    // TLBs), and its buffers would take fresh pages, not the warmed ones. The
    // threads allocate a few hundred times a run, so the shared lock costs
    // nothing.
    mallopt(M_ARENA_MAX, 1);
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

// A page the process touches first costs a fault, and where the system gives
// back freed memory to a host (a virtual machine that has been idle for a
// moment), a host fault too: some milliseconds per 2 MiB, taken one after
// another inside the stages that first write each buffer. Touched here by
// all the threads at once, the same pages cost about one fault's time; the
// block goes back to the heap, which keeps it (see prepareHeap), and the
// buffers are made from it. With one thread there is nothing to overlap.
void warmHeap(WorkerPool& pool) {
#if defined(__GLIBC__) && defined(__linux__)
    if (pool.size() < 2) return;
    // About what the run's buffers take of the heap at their peak (during
    // the tracing), so that touching it all adds nothing to the peak.
    constexpr std::size_t WarmBytes = std::size_t{20} << 20;
    auto* block = static_cast<volatile unsigned char*>(std::malloc(WarmBytes));
    if (block == nullptr) return;
    constexpr std::size_t Page = 4096, Part = std::size_t{2} << 20;
    constexpr int Parts = static_cast<int>(WarmBytes / Part);
    parallelForSlots(pool, Parts, Parts, [&](int, int begin, int end) {
        for (std::size_t at = begin * Part; at < end * Part; at += Page) block[at] = 0;
    });
    std::free(const_cast<unsigned char*>(block));
#else
    (void)pool;
#endif
}


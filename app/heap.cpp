#include "app/heap.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#endif

#include "common/common.h"
#include "common/parallel.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "trace/fast/fast_trace.h"
#include "trace/trace.h"

namespace {

constexpr std::size_t Page = 4096, HugePage = std::size_t{2} << 20;

}  // namespace

std::size_t runPeakBytes(int workers) {
    constexpr std::size_t Texels = std::size_t{TextureSize} * TextureSize;
    const std::size_t buffers[] = {
        TerrainPolygons * sizeof(Polygon),            // the mesh
        TerrainPolygons / 2 * sizeof(Cube),           // its cube levels, as they grow
        std::size_t{MapWidth} * MapHeight,            // the height map
        4 * 3 * Texels + 3 * Texels,                  // the surface images
        3 * std::size_t{PixelCount} * sizeof(float),  // the ColorBuffer
        std::size_t{PixelCount} * sizeof(float),      // the DepthBuffer
        fastroute::tracingBytes(TerrainPolygons, workers),
    };
    std::size_t sum = 0;
    for (const std::size_t bytes : buffers) sum += bytes;
    return sum;
}

// The stages create and release picture-sized buffers one after another.
// Served from the heap and kept there (no buffer is mapped on its own, the
// heap is never trimmed), a released buffer's pages are reused by the next
// one instead of being returned to the system and faulted in again. The heap
// is made big enough for the whole run in one step, and on Linux its memory
// is offered to the kernel as huge pages: a run touches some 20 MiB (the
// peak of runPeakBytes, and the effects' pictures after it), about 5000 small
// pages whose first-touch faults cost several milliseconds (more in a virtual
// machine), against a dozen huge ones.
void prepareHeap() {
#if defined(__GLIBC__)
    constexpr int TopPad = 16 << 20;
    // One heap for every thread: a pool thread's first allocation would map
    // an arena of its own (unmapping parts of it flushes the other cores'
    // TLBs), and its buffers would take fresh pages, not the warmed ones. The
    // threads allocate a few hundred times a run, so the shared lock costs
    // nothing.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_TOP_PAD, TopPad);
#if defined(__linux__)
    // One untouched block of the run's peak on the cores it may run on and
    // the top pad again, for the gaps that the buffers leave between them:
    // the heap grows past what the run needs. (More workers than cores, as
    // LANDSCAPE_THREADS may ask, grow it further as they need.) If the system
    // does not grant it, the run is the same without.
    void* block = std::malloc(runPeakBytes(workerCountFor(nullptr)) + TopPad);
    if (block == nullptr) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(block);
    const std::uintptr_t huge = HugePage;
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
// another inside the stages that first write each buffer. Faulted in by all
// the pool's threads at once, the same pages cost about one fault's time.
// The kernel does it (MADV_POPULATE_WRITE) without writing to the memory, so
// the threads can fault in the free top of the heap while the caller goes on
// allocating from it; the buffers are then made from those pages (see
// prepareHeap). A kernel without it gets the block touched, before the
// caller goes on. With one thread there is nothing to overlap.
HeapWarming::HeapWarming(WorkerPool& workers) : pool(workers) {
#if defined(__GLIBC__) && defined(__linux__)
    if (pool.size() < 2) return;
    // What the run's buffers take of the heap at their peak, up to the next
    // huge page: with the gaps between them they reach about that far, and
    // a huge page first touched in the tracing stage can cost as much as
    // warming all of them.
    const std::size_t warmBytes = (runPeakBytes(pool.size()) + HugePage - 1) / HugePage * HugePage;
#if defined(MADV_POPULATE_WRITE)
    // A page that is there already tells whether the kernel knows the advice.
    const int probe = 0;
    const auto known = reinterpret_cast<std::uintptr_t>(&probe) & ~(Page - 1);
    if (madvise(reinterpret_cast<void*>(known), Page, MADV_POPULATE_WRITE) == 0) {
        // The heap's free top, where it puts the next buffers: from the top
        // of the heap down by the top's size.
        const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0)) - mallinfo2().keepcost;
        from = reinterpret_cast<unsigned char*>((top + Page - 1) & ~(Page - 1));
        end = from + warmBytes;
        int parts = 1;
        while (warmEdge(parts) < end) ++parts;
        pool.start(
            parts, parts,
            [](void* context, int, int begin, int last) {
                const auto& warming = *static_cast<const HeapWarming*>(context);
                unsigned char* const at = warming.warmEdge(begin);
                // Only advice: a range it cannot fault in stays as it was.
                madvise(at, static_cast<std::size_t>(warming.warmEdge(last) - at),
                        MADV_POPULATE_WRITE);
            },
            this);
        started = true;
        return;
    }
#endif
    auto* touched = static_cast<volatile unsigned char*>(std::malloc(warmBytes));
    if (touched == nullptr) return;
    const int parts = static_cast<int>(warmBytes / HugePage);
    parallelForSlots(pool, parts, parts, [&](int, int begin, int last) {
        for (std::size_t at = begin * HugePage; at < last * HugePage; at += Page) touched[at] = 0;
    });
    std::free(const_cast<unsigned char*>(touched));
#endif
}

unsigned char* HeapWarming::warmEdge(int part) const {
    // Part 0 up to the first huge page, each other part one of them, the last
    // up to the end: no two threads fault in the same huge page.
    const auto huge = (reinterpret_cast<std::uintptr_t>(from) + HugePage - 1) & ~(HugePage - 1);
    return part == 0
               ? from
               : std::min(end, reinterpret_cast<unsigned char*>(huge + (part - 1) * HugePage));
}

void HeapWarming::finish() {
    if (!started) return;
    started = false;
    pool.finish();
}

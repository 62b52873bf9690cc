// Setting up the C library's heap for the run's buffers (see heap.cpp).
#pragma once

#include <cstddef>

#include "common/parallel.h"

// About what the run's buffers take of the heap at their peak, during the
// tracing stage, with a pool of `workers`.
std::size_t runPeakBytes(int workers);

// Makes the heap big enough for the run in one step; called first thing by
// main.
void prepareHeap();
// Faults in the heap's pages that the run will use, on the pool's threads
// while the caller goes on (reading the inputs needs neither), until
// finish() or the destructor, after which the pool takes other work again.
// Nothing on one thread.
struct HeapWarming {
    explicit HeapWarming(WorkerPool& pool);
    ~HeapWarming() { finish(); }
    HeapWarming(const HeapWarming&) = delete;
    HeapWarming& operator=(const HeapWarming&) = delete;
    void finish();
    // Where part `part` of the pages begins.
    unsigned char* warmEdge(int part) const;

    WorkerPool& pool;
    // The pages being faulted in.
    unsigned char* from = nullptr;
    unsigned char* end = nullptr;
    bool started = false;
};

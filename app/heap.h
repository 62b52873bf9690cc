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
// Touches the heap's pages that the run will use on all of the pool's threads
// at once; nothing on one thread.
void warmHeap(WorkerPool& pool);

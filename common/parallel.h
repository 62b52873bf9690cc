// Splitting independent work over the machine's cores.
//
// Every caller hands over work items whose results do not depend on which
// thread computes them or in which order, so the output is the same for any
// number of workers.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

// The number of workers: LANDSCAPE_THREADS when set to a positive number,
// otherwise the cores this process may run on.
inline int workerCount() {
    if (const char* forced = std::getenv("LANDSCAPE_THREADS")) {
        const int n = std::atoi(forced);
        if (n > 0) return std::min(n, 256);
    }
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// No more workers than give each at least minPerWorker items: starting a
// thread costs about as much as a few dozen rows of a cheap filter.
inline int workersFor(int count, int workers, int minPerWorker) {
    return std::max(1, std::min(workers, count / minPerWorker));
}

// Calls body(begin, end) on consecutive chunks covering [0, count), spread
// over up to `workers` threads (the calling thread takes the first chunk).
template <class Body>
void parallelFor(int count, int workers, Body&& body) {
    workers = std::max(1, std::min(workers, count));
    if (workers == 1) {
        if (count > 0) body(0, count);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(workers - 1));
    const auto chunk = [&](int w) { return static_cast<int>(static_cast<long long>(count) * w / workers); };
    for (int w = 1; w < workers; ++w)
        threads.emplace_back([&body, &chunk, w] { body(chunk(w), chunk(w + 1)); });
    body(chunk(0), chunk(1));
    for (auto& t : threads) t.join();
}

template <class Body>
void parallelFor(int count, Body&& body) {
    parallelFor(count, workerCount(), static_cast<Body&&>(body));
}

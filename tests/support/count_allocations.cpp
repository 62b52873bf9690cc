/*
 * Replaces the global operator new and delete with malloc and free, counting allocations
 * atomically; the array form forwards, so it counts once.
 */
#include "tests/support/count_allocations.h"

#include <cstdlib>
#include <new>

std::atomic<long> allocationCount{0};

void* operator new(std::size_t size) {
    ++allocationCount;
    // malloc(0) may return null without having failed.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// Counts the allocations of the whole test program: link
// count_allocations.cpp into a test executable, which replaces the global
// operator new there.
#pragma once

#include <atomic>

extern std::atomic<long> allocationCount;

// Allocations made while body runs.
template <class Body>
long allocationsDuring(Body&& body) {
    const long before = allocationCount.load();
    body();
    return allocationCount.load() - before;
}

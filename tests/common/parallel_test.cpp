// The worker pool: every index done exactly once for any number of threads,
// refused thread starts, exceptions, nested calls, shares taken over from a
// thread held up, and the thread-count text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/parallel.h"

namespace {

// Marks each index of [0, count) once; returns false on a second visit.
struct Coverage {
    explicit Coverage(int count) : hits(static_cast<std::size_t>(count)) {}
    std::vector<std::atomic<int>> hits;
    bool once() const {
        for (const auto& h : hits)
            if (h.load() != 1) return false;
        return true;
    }
};

TEST(WorkerPool, EveryIndexOnceForAnyPoolSize) {
    for (const int workers : {1, 2, 3, 7, 16}) {
        WorkerPool pool(workers);
        EXPECT_EQ(pool.size(), workers);
        for (const int count : {0, 1, 5, 16, 400, 1001}) {
            // Many pieces in a row: the threads must never mix two of them up.
            for (int round = 0; round < 50; ++round) {
                Coverage c(count);
                parallelFor(pool, count, [&](int begin, int end) {
                    for (int i = begin; i < end; ++i) c.hits[static_cast<std::size_t>(i)]++;
                });
                ASSERT_TRUE(c.once()) << workers << " workers, count " << count;
            }
        }
    }
}

// The parts depend on the count and the number of parts alone.
TEST(WorkerPool, PartsAreCutByIndex) {
    WorkerPool pool(4);
    std::mutex m;
    std::set<std::pair<int, int>> parts;
    parallelFor(pool, 10, 3, [&](int begin, int end) {
        const std::lock_guard lock(m);
        parts.insert({begin, end});
    });
    EXPECT_EQ(parts, (std::set<std::pair<int, int>>{{0, 3}, {3, 6}, {6, 10}}));
}

// A starter that the system refuses after `allowed` threads.
ThreadStarter refusingAfter(int allowed, int& calls) {
    return [allowed, &calls](std::function<void()> work) {
        if (calls++ >= allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(work));
    };
}

// After a refusal the pool keeps half of the threads it got.
TEST(WorkerPool, RefusedThreadsLeaveTheWorkToTheOthers) {
    for (const int allowed : {0, 1, 5}) {
        int calls = 0;
        WorkerPool pool(8, refusingAfter(allowed, calls));
        EXPECT_EQ(pool.size(), 1 + allowed / 2);
        EXPECT_EQ(calls, allowed + 1) << "no further start after the first refusal";
        Coverage c(1000);
        parallelFor(pool, 1000, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) c.hits[static_cast<std::size_t>(i)]++;
        });
        EXPECT_TRUE(c.once()) << allowed;
    }
}

TEST(WorkerPool, AnExceptionOfAPartReachesTheCallerAfterAllParts) {
    WorkerPool pool(4);
    std::atomic<int> ended{0};
    EXPECT_THROW(parallelFor(pool, 4,
                             [&](int begin, int) {
                                 ++ended;
                                 if (begin == 2) throw std::runtime_error("part 2");
                             }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 4);
    // The pool still works afterwards.
    Coverage c(100);
    parallelFor(pool, 100, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) c.hits[static_cast<std::size_t>(i)]++;
    });
    EXPECT_TRUE(c.once());
}

TEST(WorkerPool, WorkAfterRetiringRunsOnTheCallingThread) {
    WorkerPool pool(4);
    pool.retire();
    const auto caller = std::this_thread::get_id();
    Coverage c(100);
    parallelFor(pool, 100, [&](int begin, int end) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        for (int i = begin; i < end; ++i) c.hits[static_cast<std::size_t>(i)]++;
    });
    EXPECT_TRUE(c.once());
}

TEST(WorkerPool, ANestedCallRunsInPlace) {
    WorkerPool pool(4);
    Coverage c(40 * 10);
    parallelFor(pool, 40, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            parallelFor(pool, 10, [&](int b, int e) {
                for (int j = b; j < e; ++j) c.hits[static_cast<std::size_t>(10 * i + j)]++;
            });
    });
    EXPECT_TRUE(c.once());
}

// Shares: every index once, in runs of at most the step, whatever the pool.
TEST(Shares, EveryIndexOnceInRunsOfAtMostTheStep) {
    for (const int workers : {1, 2, 3, 7, 16}) {
        WorkerPool pool(workers);
        for (const int count : {0, 1, 5, 16, 600, 1001})
            for (const int step : {1, 3, 64})
                for (int round = 0; round < 20; ++round) {
                    Coverage c(count);
                    std::atomic<bool> runsFit{true};
                    parallelForShares(pool, count, step, [&](int slot, int begin, int end) {
                        if (slot < 0 || slot >= pool.size() || begin >= end || end - begin > step)
                            runsFit = false;
                        for (int i = begin; i < end; ++i) c.hits[static_cast<std::size_t>(i)]++;
                    });
                    ASSERT_TRUE(c.once()) << workers << " workers, count " << count << ", step " << step;
                    ASSERT_TRUE(runsFit.load());
                }
    }
}

// One thread takes the runs in order, each right after the last.
TEST(Shares, OneThreadGoesThroughInOrder) {
    WorkerPool pool(1);
    std::vector<std::pair<int, int>> runs;
    parallelForShares(pool, 10, 4, [&](int, int begin, int end) { runs.push_back({begin, end}); });
    EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{0, 4}, {4, 8}, {8, 10}}));
}

// A thread held up in the first item of its share: the others take the rest
// of that share, or the held one would wait for ever.
TEST(Shares, TheShareOfAHeldThreadIsTakenByTheOthers) {
    WorkerPool pool(4);
    constexpr int Count = 400;
    std::atomic<int> done{0};
    bool othersFinished = false;
    parallelForShares(pool, Count, 1, [&](int, int begin, int) {
        if (begin == 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (done.load() < Count - 1 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            othersFinished = done.load() == Count - 1;
        }
        ++done;
    });
    EXPECT_TRUE(othersFinished);
    EXPECT_EQ(done.load(), Count);
}

// The threads started per call: same coverage and exception rules.
TEST(ParallelFor, PerCallThreadsCoverEveryIndexAndPassExceptions) {
    for (const int workers : {1, 2, 7, 40}) {
        Coverage c(333);
        parallelFor(333, workers, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) c.hits[static_cast<std::size_t>(i)]++;
        });
        EXPECT_TRUE(c.once()) << workers;
    }
    EXPECT_THROW(parallelFor(8, 4, [](int begin, int) { if (begin > 0) throw std::runtime_error("x"); }),
                 std::runtime_error);
    parallelFor(0, 4, [](int, int) { FAIL() << "no part for no work"; });
}

TEST(WorkerCount, TakesOnlyAWholeNumberFromOneTo256) {
    const int cores = workerCountFor(nullptr);
    EXPECT_GE(cores, 1);
    const std::pair<const char*, int> cases[] = {
        {"1", 1},          {"15", 15},        {"256", 256},   {"257", cores}, {"0", cores},
        {"-3", cores},     {"", cores},       {"4x", cores},  {" 4", cores},  {"+4", cores},
        {"99999999999999999999", cores},      {"abc", cores}, {"2.5", cores},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(workerCountFor(text), expected) << '"' << text << '"';
}

}  // namespace

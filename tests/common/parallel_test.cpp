// The worker pool: every index done exactly once for any number of threads,
// refused thread starts, exceptions, nested and concurrent calls and their
// slots, started work, two passes in one piece, shares taken over from a
// thread held up, and the thread-count text.
#include <gtest/gtest.h>

#include <algorithm>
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
        if (calls++ >= allowed)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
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

// Which thread is in each slot: a part takes its slot and must find it free,
// a part nested in it must find it held by its own thread.
struct SlotOwners {
    explicit SlotOwners(const WorkerPool& pool) : owner(static_cast<std::size_t>(pool.size())) {}
    std::vector<std::atomic<std::thread::id>> owner;
    std::atomic<int> clashes{0};
    void enter(int slot) {
        std::thread::id free{};
        if (!owner[static_cast<std::size_t>(slot)].compare_exchange_strong(
                free, std::this_thread::get_id()))
            ++clashes;
    }
    void leave(int slot) { owner[static_cast<std::size_t>(slot)].store(std::thread::id{}); }
    void nested(int slot) {
        if (owner[static_cast<std::size_t>(slot)].load() != std::this_thread::get_id()) ++clashes;
    }
};

// Some work that keeps a part busy for a moment, so that parts overlap.
void busyFor(std::chrono::microseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// A call from inside a part, on any thread, gets that part's own slot, so
// that slot scratch is never used by two parts at once: parts, and shares
// of one run or many.
TEST(WorkerPool, ANestedCallKeepsTheSlotOfItsPart) {
    WorkerPool pool(4);
    SlotOwners slots(pool);
    std::atomic<int> inner{0};
    const auto nested = [&](int slot, int items) {
        slots.nested(slot);
        busyFor(std::chrono::microseconds(20));
        inner += items;
    };
    for (int round = 0; round < 20; ++round)
        parallelForSlots(pool, 16, 16, [&](int slot, int, int) {
            slots.enter(slot);
            parallelForSlots(pool, 4, 4, [&](int nestedSlot, int, int) {
                EXPECT_EQ(nestedSlot, slot);
                nested(nestedSlot, 1);
            });
            for (const int count : {3, 40})
                parallelForShares(pool, count, 4, [&](int nestedSlot, int begin, int end) {
                    EXPECT_EQ(nestedSlot, slot);
                    nested(nestedSlot, end - begin);
                });
            slots.leave(slot);
        });
    EXPECT_EQ(slots.clashes.load(), 0);
    EXPECT_EQ(inner.load(), 20 * 16 * (4 + 43));
}

// Calls from two outside threads at once take the pool in turn: no slot is
// used by two of their parts at the same time.
TEST(WorkerPool, CallsFromTwoThreadsTakeThePoolInTurn) {
    WorkerPool pool(3);
    SlotOwners slots(pool);
    std::atomic<int> parts{0};
    const auto caller = [&] {
        for (int round = 0; round < 30; ++round)
            parallelForSlots(pool, 6, 6, [&](int slot, int, int) {
                slots.enter(slot);
                busyFor(std::chrono::microseconds(50));
                ++parts;
                slots.leave(slot);
            });
    };
    std::thread other(caller);
    caller();
    other.join();
    EXPECT_EQ(slots.clashes.load(), 0);
    EXPECT_EQ(parts.load(), 2 * 30 * 6);
}

// Work started on the pool runs on its threads while the caller goes on:
// each part waits until the caller, back from start, says go (a start that
// made the caller take part would leave them waiting). The caller's own
// calls meanwhile run in place on slot 0.
TEST(WorkerPool, StartedWorkRunsWhileTheCallerGoesOn) {
    WorkerPool pool(4);
    struct Started {
        std::atomic<bool> go{false};
        std::atomic<int> waitedOut{0};
        Coverage c{6};
    } started;
    pool.start(
        6, 6,
        [](void* context, int, int begin, int end) {
            auto& s = *static_cast<Started*>(context);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!s.go.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            if (!s.go.load()) ++s.waitedOut;
            for (int i = begin; i < end; ++i) s.c.hits[static_cast<std::size_t>(i)]++;
        },
        &started);
    std::vector<int> slots;
    parallelForSlots(pool, 4, 4, [&](int slot, int, int) { slots.push_back(slot); });
    EXPECT_EQ(slots, std::vector<int>(4, 0));
    started.go = true;
    pool.finish();
    EXPECT_TRUE(started.c.once());
    EXPECT_EQ(started.waitedOut.load(), 0);
}

// Until the started work is finished, another thread's call waits: its parts
// find every started part done and no slot taken.
TEST(WorkerPool, AnotherThreadsCallWaitsForStartedWork) {
    WorkerPool pool(3);
    struct Started {
        explicit Started(const WorkerPool& pool) : slots(pool) {}
        SlotOwners slots;
        std::atomic<int> done{0};
    } started(pool);
    for (int round = 0; round < 10; ++round) {
        started.done = 0;
        pool.start(
            6, 6,
            [](void* context, int slot, int, int) {
                auto& s = *static_cast<Started*>(context);
                s.slots.enter(slot);
                busyFor(std::chrono::microseconds(200));
                ++s.done;
                s.slots.leave(slot);
            },
            &started);
        std::atomic<int> early{0};
        std::thread other([&] {
            parallelForSlots(pool, 6, 6, [&](int slot, int, int) {
                if (started.done.load() != 6) ++early;
                started.slots.enter(slot);
                started.slots.leave(slot);
            });
        });
        busyFor(std::chrono::microseconds(300));
        pool.finish();
        other.join();
        EXPECT_EQ(early.load(), 0);
    }
    EXPECT_EQ(started.slots.clashes.load(), 0);
}

// finish rethrows what a started part threw, after all parts; a pool without
// threads runs the parts in start.
TEST(WorkerPool, StartedWorkPassesExceptionsAndRunsAloneInStart) {
    WorkerPool pool(3);
    std::atomic<int> parts{0};
    pool.start(
        8, 8,
        [](void* context, int, int begin, int) {
            ++*static_cast<std::atomic<int>*>(context);
            if (begin == 5) throw std::runtime_error("part 5");
        },
        &parts);
    EXPECT_THROW(pool.finish(), std::runtime_error);
    EXPECT_EQ(parts.load(), 8);
    pool.finish();  // nothing started: nothing to do

    WorkerPool alone(1);
    parts = 0;
    alone.start(
        8, 8, [](void* context, int, int, int) { ++*static_cast<std::atomic<int>*>(context); },
        &parts);
    EXPECT_EQ(parts.load(), 8);
    alone.finish();
}

// parallelForSlotsWhile: the parts and what the caller does meanwhile both
// done, the caller's own calls in place; when that throws, the exception
// comes once every part has ended.
TEST(WorkerPool, PartsRunWhileTheCallerDoesSomethingElse) {
    for (const int workers : {1, 4}) {
        WorkerPool pool(workers);
        for (const bool fails : {false, true}) {
            Coverage c(200);
            std::vector<int> slots;
            const auto run = [&] {
                parallelForSlotsWhile(
                    pool, 200, 50,
                    [&](int, int begin, int end) {
                        busyFor(std::chrono::microseconds(20));
                        for (int i = begin; i < end; ++i) c.hits[static_cast<std::size_t>(i)]++;
                    },
                    [&] {
                        parallelForSlots(pool, 3, 3,
                                         [&](int slot, int, int) { slots.push_back(slot); });
                        if (fails) throw std::runtime_error("meanwhile");
                    });
            };
            if (fails)
                EXPECT_THROW(run(), std::runtime_error);
            else
                run();
            EXPECT_TRUE(c.once()) << workers << " workers";
            EXPECT_EQ(slots, std::vector<int>(3, 0));
        }
    }
}

// Two passes as one piece: each item once in each pass, and a part of the
// second finds the first pass done over its range and `reach` either side,
// though some of the first pass's parts are slow.
TEST(TwoPasses, TheSecondPassFindsTheFirstDoneWithinReach) {
    for (const int workers : {1, 3, 8}) {
        WorkerPool pool(workers);
        for (const int reach : {0, 5, 40}) {
            constexpr int Count = 200;
            Coverage firstPass(Count), secondPass(Count);
            std::atomic<int> early{0};
            parallelForTwoPasses(
                pool, Count, 50, reach,
                [&](int, int begin, int end) {
                    if (begin % 28 == 0) busyFor(std::chrono::microseconds(300));
                    for (int i = begin; i < end; ++i) firstPass.hits[static_cast<std::size_t>(i)]++;
                },
                [&](int, int begin, int end) {
                    for (int i = std::max(0, begin - reach); i < std::min(Count, end + reach); ++i)
                        if (firstPass.hits[static_cast<std::size_t>(i)].load() != 1) ++early;
                    for (int i = begin; i < end; ++i)
                        secondPass.hits[static_cast<std::size_t>(i)]++;
                });
            EXPECT_TRUE(firstPass.once() && secondPass.once())
                << workers << " workers, reach " << reach;
            EXPECT_EQ(early.load(), 0) << workers << " workers, reach " << reach;
        }
    }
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
                    ASSERT_TRUE(c.once())
                        << workers << " workers, count " << count << ", step " << step;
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

TEST(WorkerCount, TakesOnlyAWholeNumberFromOneTo256) {
    const int cores = workerCountFor(nullptr);
    EXPECT_GE(cores, 1);
    const std::pair<const char*, int> cases[] = {
        {"1", 1},
        {"15", 15},
        {"256", 256},
        {"257", cores},
        {"0", cores},
        {"-3", cores},
        {"", cores},
        {"4x", cores},
        {" 4", cores},
        {"+4", cores},
        {"99999999999999999999", cores},
        {"abc", cores},
        {"2.5", cores},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(workerCountFor(text), expected) << '"' << text << '"';
}

}  // namespace

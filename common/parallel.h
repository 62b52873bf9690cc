// Splitting independent work over the machine's cores.
//
// Every caller hands over work items whose results do not depend on which
// thread computes them or in which order, so the output is the same for any
// number of workers. The work is cut into parts by index alone: part p of
// `parts` covers [count * p / parts, count * (p + 1) / parts).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The number of workers: LANDSCAPE_THREADS when it holds a whole number from
// 1 to 256 (anything else is ignored), otherwise the cores this process may
// run on.
int workerCount();
// The same rule for a given LANDSCAPE_THREADS text (null when unset).
int workerCountFor(const char* forced);
// Whether such a text is a whole number from 1 to 256.
bool isWorkerCount(const char* text);

// Starts one thread running `work`; may throw (std::system_error when the
// system refuses another thread).
using ThreadStarter = std::function<std::thread(std::function<void()> work)>;

// The first element of part p when [0, count) is cut into `parts` parts.
inline int partBegin(int count, int parts, int p) {
    return static_cast<int>(static_cast<long long>(count) * p / parts);
}

// Threads started once and kept for the whole run, woken for each piece of
// work. A thread that cannot be started is done without: the pool then keeps
// half of the threads it got (the system is at its limit, and the run still
// needs memory) and works on those, down to the calling thread alone.
struct WorkerPool {
    // Up to workers - 1 threads besides the caller's.
    explicit WorkerPool(int workers = workerCount(), const ThreadStarter& start = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Threads that take part in the work, the calling one included.
    int size() const { return workers; }

    // Lets the threads end once no more work will come, so that they do so
    // while the caller goes on; the destructor then only collects them.
    // Work handed over afterwards runs on the calling thread alone.
    void retire();

    // Calls call(context, slot, begin, end) for each of `parts` parts of
    // [0, count), on the pool's threads and the calling one (each claims the
    // next part when done with one), and returns when all are done. slot,
    // from 0 to size() - 1, names the thread, so that parts running at the
    // same time never share one. The first exception a part throws is
    // rethrown here once every part has ended. A call from inside a part runs
    // its parts in place, on that part's slot; a call from another thread
    // while one runs waits for it to end.
    using Call = void (*)(void* context, int slot, int begin, int end);
    void run(int count, int parts, Call call, void* context);

    // run in two halves, for work that the pool's threads do while the
    // caller goes on: start hands the parts over and returns; finish, from
    // the same thread, takes those still unclaimed, waits for the rest and
    // rethrows as run does. In between the pool is the caller's: its own
    // calls run in place on slot 0, which no started part takes before
    // finish, and other threads' calls wait. Without threads start runs the
    // parts itself.
    void start(int count, int parts, Call call, void* context);
    void finish();

    struct Shared;

  private:
    // The slot of the part the calling thread runs now, or -1 for none.
    int slotOfCaller() const;
    // Takes the pool for the threads and gives true, or runs the parts on
    // the calling thread (in place of its part, or alone on slot 0 holding
    // the pool) and gives false.
    bool takeForThreads(int count, int parts, Call call, void* context, bool alone);

    std::unique_ptr<Shared> shared;
    std::vector<std::thread> threads;
    int workers = 1;
};

// Calls body(begin, end) for consecutive parts covering [0, count), one part
// per thread of the pool (at most `workers` parts).
template <class Body>
void parallelFor(WorkerPool& pool, int count, int workers, Body&& body) {
    const int parts = std::max(1, std::min({pool.size(), workers, count}));
    if (count <= 0) return;
    if (parts == 1) {
        body(0, count);
        return;
    }
    using Target = std::remove_reference_t<Body>;
    pool.run(
        count, parts,
        [](void* context, int, int begin, int end) {
            (*static_cast<Target*>(context))(begin, end);
        },
        const_cast<void*>(static_cast<const void*>(&body)));
}

// Calls body(slot, begin, end) for `parts` consecutive parts covering
// [0, count), claimed by the pool's threads one after another: more parts
// than threads even out threads that the system runs late. Scratch indexed
// by slot (pool.size() of them) is never used by two parts at once.
template <class Body>
void parallelForSlots(WorkerPool& pool, int count, int parts, Body&& body) {
    parts = std::max(1, std::min(parts, count));
    if (count <= 0) return;
    using Target = std::remove_reference_t<Body>;
    pool.run(
        count, parts,
        [](void* context, int slot, int begin, int end) {
            (*static_cast<Target*>(context))(slot, begin, end);
        },
        const_cast<void*>(static_cast<const void*>(&body)));
}

// Two passes over `parts` parts of [0, count) as one piece of work: the
// calls first(slot, begin, end), then second(slot, begin, end). A part of
// the second pass waits only for the first pass's parts that overlap its own
// range widened by `reach` on each side (what it reads of the first's
// results), so the threads go on without all meeting in between. The first
// pass's parts are all claimed before any of the second's, and never wait.
template <class First, class Second>
void parallelForTwoPasses(WorkerPool& pool, int count, int parts, int reach, First&& first,
                          Second&& second) {
    parts = std::max(1, std::min(parts, count));
    if (count <= 0) return;
    std::vector<std::atomic<bool>> done(static_cast<std::size_t>(parts));
    parallelForSlots(pool, 2 * parts, 2 * parts, [&](int slot, int firstPart, int lastPart) {
        for (int i = firstPart; i < lastPart; ++i) {
            const int p = i % parts;
            const int begin = partBegin(count, parts, p), end = partBegin(count, parts, p + 1);
            if (i < parts) {
                first(slot, begin, end);
                done[static_cast<std::size_t>(p)].store(true, std::memory_order_release);
                continue;
            }
            // From a part at or before the first one that reaches the range.
            const int from = std::max(
                0, static_cast<int>(static_cast<long long>(begin - reach) * parts / count) - 1);
            for (int q = from; q < parts && partBegin(count, parts, q) < end + reach; ++q)
                if (partBegin(count, parts, q + 1) > begin - reach)
                    while (!done[static_cast<std::size_t>(q)].load(std::memory_order_acquire))
                        std::this_thread::yield();
            second(slot, begin, end);
        }
    });
}

// parallelForSlots on the pool's threads while the calling thread runs
// meanwhile() (its own calls on the pool run in place), which then takes
// the parts still unclaimed; returns when both are done.
template <class Body, class Meanwhile>
void parallelForSlotsWhile(WorkerPool& pool, int count, int parts, Body&& body,
                           Meanwhile&& meanwhile) {
    parts = std::max(1, std::min(parts, count));
    if (count <= 0) {
        meanwhile();
        return;
    }
    using Target = std::remove_reference_t<Body>;
    pool.start(
        count, parts,
        [](void* context, int slot, int begin, int end) {
            (*static_cast<Target*>(context))(slot, begin, end);
        },
        const_cast<void*>(static_cast<const void*>(&body)));
    try {
        meanwhile();
    } catch (...) {
        // The parts use body: they must end before it goes. What they throw
        // comes second.
        try {
            pool.finish();
        } catch (...) {
        }
        throw;
    }
    pool.finish();
}

// [0, count) cut into one share of consecutive items per thread, from which
// runs are taken in order, and which a thread done with its own can take from.
struct Shares {
    struct alignas(64) Range {
        std::atomic<std::uint64_t> packed;  // end << 32 | begin
    };
    std::vector<Range> ranges;
};
Shares sharesOf(int count, int shares);
// The next run of at most step items from the front of share s; false when
// the share is empty.
bool takeRun(Shares& shares, int s, int step, int& begin, int& end);
// Moves the later half of the largest share left into share s, which is
// empty; false when every share is.
bool stealHalf(Shares& shares, int s);

// Calls body(slot, begin, end) for runs of at most `step` items covering
// [0, count) once. Each thread works through a share of consecutive items in
// order, so that it mostly gets a run right after its last one; a thread
// whose share is done takes the later half of the largest share left, so that
// a thread the system runs late holds up no one for long. A pool of one
// thread calls the body in place, on slot 0, its only one (so that the
// compiler can inline it).
template <class Body>
void parallelForShares(WorkerPool& pool, int count, int step, Body&& body) {
    if (count <= 0) return;
    step = std::max(1, step);
    if (pool.size() == 1) {
        for (int begin = 0; begin < count; begin += step)
            body(0, begin, std::min(count, begin + step));
        return;
    }
    const int parts = std::min(pool.size(), (count + step - 1) / step);
    Shares shares = sharesOf(count, parts);
    parallelForSlots(pool, parts, parts, [&](int slot, int first, int last) {
        for (int own = first; own < last; ++own) {
            int begin = 0, end = 0;
            do {
                while (takeRun(shares, own, step, begin, end)) body(slot, begin, end);
            } while (stealHalf(shares, own));
        }
    });
}

template <class Body>
void parallelFor(WorkerPool& pool, int count, Body&& body) {
    parallelFor(pool, count, pool.size(), static_cast<Body&&>(body));
}

// No more parts than give each at least minPerWorker items.
inline int workersFor(int count, int workers, int minPerWorker) {
    return std::max(1, std::min(workers, count / minPerWorker));
}

// One T per slot of a pool, made on the heap when its slot first asks for it
// (a thread's stack pages are returned when it ends, which costs a TLB
// shootdown on every core; the heap's stay).
template <class T>
struct SlotScratch {
    explicit SlotScratch(const WorkerPool& pool) : items(static_cast<std::size_t>(pool.size())) {}
    T& operator[](int slot) {
        auto& item = items[static_cast<std::size_t>(slot)];
        if (!item) item = std::make_unique<T>();
        return *item;
    }
    std::vector<std::unique_ptr<T>> items;
};

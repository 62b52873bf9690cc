#include "common/parallel.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__linux__)
#include <sched.h>
#endif

bool isWorkerCount(const char* text) {
    int n = 0;
    const char* end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, n);
    return error == std::errc() && last == end && n >= 1 && n <= 256;
}

int workerCountFor(const char* forced) {
    if (forced && isWorkerCount(forced)) return std::atoi(forced);
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int workerCount() { return workerCountFor(std::getenv("LANDSCAPE_THREADS")); }

// How the pool's threads and the caller meet.
//
// Each piece of work gets a new generation number. Its parts are claimed
// through `ticket`, which holds the generation in its upper half and the next
// unclaimed part in its lower half, so a thread that woke late for a finished
// piece can never claim a part of the next one: its claim names the old
// generation and fails. The job's fields are atomics for the same reason: a
// late thread may read them while the next piece is being set up, but only
// acts on them after a successful claim, and the caller renews the ticket
// before it changes them.
namespace {

// Watches `ready` for about 50 microseconds; whether it became true.
template <class Ready>
bool spinUntil(Ready&& ready) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::microseconds(50);
    for (;;) {
        for (int i = 0; i < 64; ++i)
            if (ready()) return true;
        if (Clock::now() > until) return false;
    }
}

}  // namespace

struct WorkerPool::Shared {
    std::mutex mutex;
    std::condition_variable wake;      // new work or the end
    std::condition_variable finished;  // the last part of a piece ended
    // Each on a cache line of its own: a thread reading the generation must
    // not lose its copy whenever a part is claimed or finished.
    alignas(64) std::atomic<std::uint32_t> generation{0};
    alignas(64) std::atomic<std::uint64_t> ticket{0};
    alignas(64) std::atomic<int> unfinished{0};
    alignas(64) std::atomic<WorkerPool::Call> call{nullptr};
    std::atomic<void*> context{nullptr};
    std::atomic<int> count{0};
    std::atomic<int> parts{0};
    // The pool is taken by one outside caller at a time (parts that call
    // it again run in place): busy while taken, owner the thread that took
    // it, idle for the callers that wait.
    std::atomic<bool> busy{false};
    std::atomic<std::thread::id> owner{};
    std::condition_variable idle;
    // The generation that the owner started and has not finished (start).
    bool pending = false;
    std::uint32_t started = 0;
    bool stopping = false;  // guarded by mutex
    std::atomic<bool> retired{false};
    int kept = 1 << 30;        // guarded by mutex: threads from this index on leave
    std::exception_ptr error;  // guarded by mutex

    // Claims and runs parts of generation g on this slot until none is left.
    void work(std::uint32_t g, int slot) {
        // Sequentially consistent throughout: if any of these reads sees the
        // next piece's field, the ticket read after them sees its ticket.
        const auto job = call.load();
        void* const data = context.load();
        const int n = count.load();
        const int total = parts.load();
        std::uint64_t t = ticket.load();
        for (;;) {
            if (static_cast<std::uint32_t>(t >> 32) != g) return;
            const auto p = static_cast<int>(t & 0xffffffffu);
            if (p >= total) return;
            if (!ticket.compare_exchange_weak(t, t + 1)) continue;
            try {
                job(data, slot, partBegin(n, total, p), partBegin(n, total, p + 1));
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!error) error = std::current_exception();
            }
            if (unfinished.fetch_sub(1) == 1) {
                const std::lock_guard lock(mutex);
                finished.notify_all();
            }
            t = ticket.load();
        }
    }

    void take() {
        if (busy.exchange(true, std::memory_order_acquire)) {
            std::unique_lock lock(mutex);
            idle.wait(lock, [&] { return !busy.exchange(true, std::memory_order_acquire); });
        }
        owner.store(std::this_thread::get_id());
    }
    void give() {
        owner.store(std::thread::id{});
        {
            const std::lock_guard lock(mutex);
            busy.store(false, std::memory_order_release);
        }
        idle.notify_all();
    }

    // Hands a piece to the pool's threads; gives its generation.
    std::uint32_t publish(int count, int parts, Call job, void* data);
    // Claims what is left of generation g on slot 0, then waits for the
    // other parts; gives the first exception a part threw.
    std::exception_ptr complete(std::uint32_t g);

    // A pool thread: sleeps until each new generation. It does not watch for
    // one first: the run's pieces come 0.1 to 2 ms apart, so a watch of any
    // length that pays for its cycles would almost never see one arrive, and
    // each thread's watch after every piece only cost CPU time.
    void serve(int index) {
        std::uint32_t seen = 0;
        for (;;) {
            std::unique_lock lock(mutex);
            const auto leaving = [&] { return stopping || index >= kept; };
            wake.wait(lock, [&] { return leaving() || generation.load() != seen; });
            if (leaving()) return;
            seen = generation.load();
            lock.unlock();
            work(seen, index + 1);
        }
    }
};

WorkerPool::WorkerPool(int requested, const ThreadStarter& start)
    : shared(std::make_unique<Shared>()) {
    Shared* const s = shared.get();
    bool refused = false;
    try {
        threads.reserve(static_cast<std::size_t>(std::max(0, requested - 1)));
        for (int w = 0; w + 1 < requested; ++w) {
            const auto body = [s, w] { s->serve(w); };
            if (start)
                threads.push_back(start(body));
            else
                threads.emplace_back(body);
        }
    } catch (const std::system_error&) {
        refused = true;  // a thread limit, or no memory for another stack
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    if (refused) {
        // The system is at its limit: give half of the threads back, so that
        // the run keeps room for its buffers (every stack holds address space).
        const std::size_t keep = threads.size() / 2;
        {
            const std::lock_guard lock(s->mutex);
            s->kept = static_cast<int>(keep);
        }
        s->wake.notify_all();
        for (std::size_t w = keep; w < threads.size(); ++w) threads[w].join();
        threads.resize(keep);
    }
    workers = 1 + static_cast<int>(threads.size());
}

void WorkerPool::retire() {
    shared->retired.store(true);
    {
        const std::lock_guard lock(shared->mutex);
        shared->stopping = true;
    }
    shared->wake.notify_all();
}

WorkerPool::~WorkerPool() {
    retire();
    for (auto& t : threads) t.join();
}

int WorkerPool::slotOfCaller() const {
    const std::thread::id me = std::this_thread::get_id();
    if (shared->owner.load() == me) return 0;
    for (std::size_t w = 0; w < threads.size(); ++w)
        if (threads[w].get_id() == me) return static_cast<int>(w) + 1;
    return -1;
}

namespace {

void runInPlace(int count, int parts, WorkerPool::Call call, void* context, int slot) {
    for (int p = 0; p < parts; ++p)
        call(context, slot, partBegin(count, parts, p), partBegin(count, parts, p + 1));
}

}  // namespace

std::uint32_t WorkerPool::Shared::publish(int count, int parts, Call job, void* data) {
    // The new ticket first: from then on no late claim of the last piece can
    // succeed, so the fields may change.
    const std::uint32_t g = generation.load() + 1;
    ticket.store(static_cast<std::uint64_t>(g) << 32);
    call.store(job);
    context.store(data);
    this->count.store(count);
    this->parts.store(parts);
    unfinished.store(parts);
    {
        const std::lock_guard lock(mutex);
        generation.store(g);
    }
    wake.notify_all();
    return g;
}

std::exception_ptr WorkerPool::Shared::complete(std::uint32_t g) {
    work(g, 0);
    // The other threads' last parts often end within the watch, and the
    // caller then goes on without waiting to be woken.
    spinUntil([&] { return unfinished.load(std::memory_order_acquire) == 0; });
    std::exception_ptr failure;
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return unfinished.load(std::memory_order_acquire) == 0; });
    std::swap(failure, error);
    return failure;
}

namespace {

struct Give {
    WorkerPool::Shared& s;
    ~Give() { s.give(); }
};

}  // namespace

bool WorkerPool::takeForThreads(int count, int parts, Call call, void* context, bool alone) {
    // Called from inside a part (the pool's threads run nothing else, and
    // the caller that has taken the pool is inside its own call or has
    // started one): that part's slot is this thread's alone until it returns.
    if (const int slot = slotOfCaller(); slot >= 0) {
        runInPlace(count, parts, call, context, slot);
        return false;
    }
    shared->take();
    if (alone || threads.empty() || shared->retired.load()) {
        const Give give{*shared};
        runInPlace(count, parts, call, context, 0);
        return false;
    }
    return true;
}

void WorkerPool::run(int count, int parts, Call call, void* context) {
    if (count <= 0 || parts <= 0 || !takeForThreads(count, parts, call, context, parts == 1))
        return;
    const Give give{*shared};
    if (const std::exception_ptr error =
            shared->complete(shared->publish(count, parts, call, context)))
        std::rethrow_exception(error);
}

void WorkerPool::start(int count, int parts, Call call, void* context) {
    if (count <= 0 || parts <= 0 || !takeForThreads(count, parts, call, context, false)) return;
    shared->started = shared->publish(count, parts, call, context);
    shared->pending = true;
}

void WorkerPool::finish() {
    Shared& s = *shared;
    if (!s.pending || s.owner.load() != std::this_thread::get_id()) return;
    s.pending = false;
    const std::exception_ptr error = s.complete(s.started);
    s.give();
    if (error) std::rethrow_exception(error);
}

namespace {

std::uint64_t packRange(int begin, int end) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(end)) << 32 |
           static_cast<std::uint32_t>(begin);
}
int rangeBegin(std::uint64_t packed) { return static_cast<int>(packed & 0xffffffffu); }
int rangeEnd(std::uint64_t packed) { return static_cast<int>(packed >> 32); }

}  // namespace

Shares sharesOf(int count, int shares) {
    Shares out{std::vector<Shares::Range>(static_cast<std::size_t>(shares))};
    for (int s = 0; s < shares; ++s)
        out.ranges[static_cast<std::size_t>(s)].packed.store(
            packRange(partBegin(count, shares, s), partBegin(count, shares, s + 1)));
    return out;
}

bool takeRun(Shares& shares, int s, int step, int& begin, int& end) {
    auto& range = shares.ranges[static_cast<std::size_t>(s)].packed;
    std::uint64_t r = range.load();
    for (;;) {
        const int b = rangeBegin(r), e = rangeEnd(r);
        if (b >= e) return false;
        const int next = std::min(e, b + step);
        if (range.compare_exchange_weak(r, packRange(next, e))) {
            begin = b;
            end = next;
            return true;
        }
    }
}

bool stealHalf(Shares& shares, int s) {
    for (;;) {
        std::size_t victim = 0;
        std::uint64_t seen = 0;
        int most = 0;
        for (std::size_t v = 0; v < shares.ranges.size(); ++v) {
            const std::uint64_t r = shares.ranges[v].packed.load();
            if (rangeEnd(r) - rangeBegin(r) > most) {
                most = rangeEnd(r) - rangeBegin(r);
                victim = v;
                seen = r;
            }
        }
        if (most == 0) return false;
        // The owner goes on at the front; the later half, rounded up (a
        // single item too: its owner may be the one running late), moves.
        const int b = rangeBegin(seen), e = rangeEnd(seen), cut = e - (most + 1) / 2;
        if (shares.ranges[victim].packed.compare_exchange_strong(seen, packRange(b, cut))) {
            shares.ranges[static_cast<std::size_t>(s)].packed.store(packRange(cut, e));
            return true;
        }
    }
}

#include "platform/ParallelFor.h"

#include "platform/HelperThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace vl {

namespace {

struct TJob {
    const std::function<void(size_t, size_t)> *Body = nullptr;
    size_t Count = 0, Grain = 1, Ranges = 0;
    std::atomic<size_t> Next{0};
    std::atomic<size_t> Done{0};
    std::mutex Mutex;
    std::condition_variable Finished;
};

// Claims ranges until none is left; true when this thread finished the last.
void RunRanges(TJob &job)
{
    for (;;) {
        const size_t r = job.Next.fetch_add(1, std::memory_order_relaxed);
        if (r >= job.Ranges)
            return;
        const size_t begin = r * job.Grain;
        (*job.Body)(begin, std::min(job.Count, begin + job.Grain));
        if (job.Done.fetch_add(1, std::memory_order_acq_rel) + 1 == job.Ranges) {
            std::lock_guard lock(job.Mutex);
            job.Finished.notify_all();
        }
    }
}

std::atomic<int> gHelpersForTesting{-1};

class TPool {
public:
    // Started by the first caller; its helpers run at that caller's nice
    // value (a new thread takes its creator's).
    TPool()
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const int helpers = int(std::min(7u, cores - 1));
        FNice = ThreadNice();
        for (int i = 0; i < helpers; ++i) {
            // The helpers live as long as the process (it ends them at its
            // exit, wherever they wait); fewer than planned still serve.
            try {
                StartHelperThread([this] { Serve(); }).detach();
                ++FThreads;
            } catch (const std::system_error &) {
                break;
            }
        }
    }

    int Helpers() const
    {
        const int testing = gHelpersForTesting.load(std::memory_order_relaxed);
        return testing >= 0 ? std::min(testing, FThreads) : FThreads;
    }
    int Nice() const { return FNice; }

    void Post(const std::shared_ptr<TJob> &job, size_t helpers)
    {
        {
            std::lock_guard lock(FMutex);
            FJobs.push_back(job);
        }
        if (helpers >= size_t(FThreads))
            FWake.notify_all(); // one call wakes them all
        else
            for (size_t i = 0; i < helpers; ++i)
                FWake.notify_one();
    }

private:
    void Serve()
    {
        std::unique_lock lock(FMutex);
        for (;;) {
            FWake.wait(lock, [this] { return !FJobs.empty(); });
            const std::shared_ptr<TJob> job = FJobs.front();
            if (job->Next.load(std::memory_order_relaxed) >= job->Ranges) {
                FJobs.pop_front(); // every range taken: the job's threads finish it
                continue;
            }
            lock.unlock();
            RunRanges(*job);
            lock.lock();
        }
    }

    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::shared_ptr<TJob>> FJobs;
    int FThreads = 0;
    int FNice = 0;
};

TPool &Pool()
{
    // Never destroyed: a helper may still wait on it while the process ends.
    static TPool *const pool = new TPool;
    return *pool;
}

} // namespace

void ParallelFor(size_t count, size_t grain, const std::function<void(size_t begin, size_t end)> &body)
{
    grain = std::max<size_t>(grain, 1);
    const size_t ranges = (count + grain - 1) / grain;
    if (ranges == 0)
        return;
    TPool *pool = nullptr;
    if (ranges >= 2 && gHelpersForTesting.load(std::memory_order_relaxed) != 0
        && std::thread::hardware_concurrency() > 1) {
        pool = &Pool();
        if (pool->Helpers() == 0 || ThreadNice() != pool->Nice())
            pool = nullptr;
    }
    if (!pool) {
        for (size_t begin = 0; begin < count; begin += grain)
            body(begin, std::min(count, begin + grain));
        return;
    }
    auto job = std::make_shared<TJob>();
    job->Body = &body;
    job->Count = count;
    job->Grain = grain;
    job->Ranges = ranges;
    pool->Post(job, std::min(ranges - 1, size_t(pool->Helpers())));
    RunRanges(*job);
    std::unique_lock lock(job->Mutex);
    job->Finished.wait(lock, [&] { return job->Done.load(std::memory_order_acquire) == job->Ranges; });
}

void SetParallelHelpersForTesting(int helpers)
{
    gHelpersForTesting = helpers;
}

} // namespace vl

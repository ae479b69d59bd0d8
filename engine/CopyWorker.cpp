#include "engine/CopyWorker.h"

#include <algorithm>
#include <chrono>


namespace vl {

std::shared_ptr<TCopyWorker> TCopyWorker::Create()
{
    std::shared_ptr<TCopyWorker> worker(new TCopyWorker);
    worker->Start();
    return worker;
}

bool TCopyWorker::Give(const std::shared_ptr<TThread> &AJob, int AWaitMs)
{
    if (!AJob || AJob->Started())
        return false;
    {
        std::unique_lock<std::mutex> lock(FJobLock);
        // The file before may have told its owner it is done a moment
        // before the worker is free again.
        FJobChanged.wait_for(lock, std::chrono::milliseconds(AWaitMs),
                             [this] { return !FBusy || FStop || Cancelled(); });
        if (FBusy || FStop || Cancelled())
            return false;
        // Started from now on for its owner's WaitFor, before the worker
        // has even woken up.
        if (!AJob->ClaimForRunHere())
            return false;
        FJob = AJob;
        FBusy = true;
        FOffered.store(true, std::memory_order_release);
    }
    FJobChanged.notify_all();
    return true;
}

bool TCopyWorker::Idle() const
{
    std::lock_guard<std::mutex> lock(FJobLock);
    return !FBusy && !FStop && !Cancelled();
}

bool TCopyWorker::Finished() const
{
    std::lock_guard<std::mutex> lock(FJobLock);
    return FStop || Cancelled();
}

void TCopyWorker::Stop()
{
    {
        std::lock_guard<std::mutex> lock(FJobLock);
        FStop = true;
    }
    FJobChanged.notify_all();
}

void TCopyWorker::AbandonWorker()
{
    Abandon();
    Stop();
}

void TCopyWorker::Execute()
{
    // A run hands files over every few microseconds: a worker that looks
    // for the next one a moment before it sleeps spares both sides the
    // wake-up. How long it looks follows what looking gained: on a busy
    // machine the walk, which offers the files, is often off its processor,
    // the next file comes late, and a worker that kept looking (or yielded
    // to others) would take processor time the walk needs. (Measured: a
    // fixed look with yields made a run of small files three times slower
    // beside programs that use every processor.)
    constexpr int kMostSpinUs = 50;
    int spinUs = kMostSpinUs;
    for (;;) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        bool offered = FOffered.load(std::memory_order_acquire);
        if (!offered && spinUs > 0) {
            FLooking.store(true, std::memory_order_release);
            const auto until = start + std::chrono::microseconds(spinUs);
            for (unsigned glance = 1; !(offered = FOffered.load(std::memory_order_acquire)); ++glance) {
                if (glance % 16 == 0 && Clock::now() >= until)
                    break;
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            FLooking.store(false, std::memory_order_release);
            spinUs = offered ? std::min(kMostSpinUs, spinUs + 10) : spinUs / 2;
        }
        std::shared_ptr<TThread> job;
        {
            std::unique_lock<std::mutex> lock(FJobLock);
            FJobChanged.wait(lock, [this] { return FJob || FStop || Cancelled(); });
            if (!FJob)
                return;
            job = std::move(FJob);
            FJob.reset();
            FOffered.store(false, std::memory_order_relaxed);
        }
        // Asleep without looking: looking again pays where the file came
        // within the longest look.
        if (!offered && spinUs == 0 && Clock::now() - start < std::chrono::microseconds(kMostSpinUs))
            spinUs = 10;
        job->RunHere();
        // Let go of the file before the next one: its owner decides how
        // long it lives.
        job.reset();
        {
            std::lock_guard<std::mutex> lock(FJobLock);
            FBusy = false;
        }
        FJobChanged.notify_all();
        // Given up while this file hung: the run has a new worker by now.
        if (Cancelled())
            return;
    }
}

} // namespace vl

#include "engine/CopyWorker.h"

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
    // A run hands files over every few microseconds: a worker looks for
    // the next one a moment before it sleeps (without yielding: beside
    // programs that use every processor, yields made a run of small files
    // three times slower).
    TBriefLook look;
    for (;;) {
        FLooking.store(true, std::memory_order_release);
        const bool offered = look.For([this] { return FOffered.load(std::memory_order_acquire); });
        FLooking.store(false, std::memory_order_release);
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
        if (!offered)
            look.Slept(true);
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

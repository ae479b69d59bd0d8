// One worker thread that copies file after file for a run: the run hands it
// one copy thread object at a time (created, not started), and the worker
// runs that object's body on its own thread. Everything the run supervises
// stays with the per-file object (Done, pause gate, cancel, abandonment,
// progress), so the owner's waits do not change; only the thread creation
// per file is gone.
//
// A file that hangs is abandoned together with the worker serving it: the
// worker ends once that file's body returns, and the run hands the next
// file to a new worker.
#pragma once

#include "platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vl {

class TCopyWorker : public TThread {
public:
    // Created and started. The running worker holds a reference of its
    // own: it ends only through Stop or AbandonWorker.
    static std::shared_ptr<TCopyWorker> Create();

    // Hands AJob (created, not started, owned by the same thread as the
    // worker) to the worker, which runs its body at once. False, with AJob
    // untouched, when the worker is busy with another file, stopped or
    // abandoned.
    // AWaitMs: how long to wait for a worker whose file has just ended.
    bool Give(const std::shared_ptr<TThread> &AJob, int AWaitMs = 1000);
    // Whether the worker is waiting for a file.
    bool Idle() const;
    // Whether it is looking for its next file at this moment (not asleep):
    // a file handed to it now needs no wake-up.
    bool Looking() const { return FLooking.load(std::memory_order_acquire); }
    // Stopped or given up: it takes no more files.
    bool Finished() const;
    // Lets the worker end once the file it serves is done.
    void Stop();
    // Gives up the worker with the file it serves (that file must be
    // abandoned by its owner too): it ends when that file's body returns.
    void AbandonWorker();

protected:
    void Execute() override;

private:
    TCopyWorker() = default;

    mutable std::mutex FJobLock;
    std::condition_variable FJobChanged;
    std::shared_ptr<TThread> FJob;
    bool FBusy = false;
    bool FStop = false;
    std::atomic<bool> FOffered{false}; // FJob is set (read without the lock)
    std::atomic<bool> FLooking{false};
};

} // namespace vl

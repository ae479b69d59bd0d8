/*
 * Runs one job at a time on a lazily created worker that its owner and the worker share through a
 * reference-counted state. Two counters carry the protocol under one mutex: Start raises Started
 * and leaves the work, the worker takes it, runs it unlocked and sets Finished to match, and Wait
 * sleeps until then. Equal counters mean idle.
 */
#include "platform/HelperThreads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <system_error>
#include <utility>

namespace vl {

int ThreadNice()
{
    // -1 is also a valid nice value, so only errno tells a failure.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(gettid())); // this thread's own
    return errno == 0 ? nice : 0;
}

std::thread StartHelperThread(std::function<void()> ABody)
{
    // A new thread inherits its creator's mask, so signals are blocked before it exists; the
    // destructor restores the mask even if std::thread throws.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    struct TRestore {
        sigset_t &Old;
        ~TRestore() { pthread_sigmask(SIG_SETMASK, &Old, nullptr); }
    } restore{old};
    return std::thread(std::move(ABody));
}

struct TAheadWork::TState {
    void Run()
    {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            Changed.wait(lock, [&] { return Stop || Started != Finished; });
            if (Stop) {
                // Work asked for and not begun is of no use now.
                Finished = Started;
                Changed.notify_all();
                return;
            }
            const uint64_t job = Started;
            std::function<void()> work = std::move(Work);
            Work = nullptr;
            lock.unlock();
            work();
            work = nullptr; // what it owns goes on this thread, not under the lock
            lock.lock();
            Finished = job;
            Changed.notify_all();
        }
    }

    // Read on the creating thread; the worker inherits the same value.
    const int Nice = ThreadNice();
    std::mutex Lock;
    std::condition_variable Changed;
    uint64_t Started = 0;
    uint64_t Finished = 0;
    bool Stop = false;
    std::function<void()> Work;
    std::thread Worker;
};

TAheadWork::~TAheadWork()
{
    if (!F)
        return;
    bool busy;
    {
        std::unique_lock<std::mutex> lock(F->Lock);
        F->Stop = true;
        busy = !F->Changed.wait_for(lock, std::chrono::seconds(2), [&] { return F->Started == F->Finished; });
    }
    F->Changed.notify_all();
    // A detached worker's closure still holds the state, which therefore outlives the owner.
    if (busy)
        F->Worker.detach();
    else
        F->Worker.join();
}

uint64_t TAheadWork::Start(std::function<void()> AWork)
{
    if (FNoThread || std::thread::hardware_concurrency() < 2)
        return 0;
    if (!F) {
        try {
            auto state = std::make_shared<TState>();
            state->Worker = StartHelperThread([state] { state->Run(); });
            F = std::move(state);
        } catch (const std::system_error &) {
            FNoThread = true;
            return 0;
        }
    }
    if (F->Nice != ThreadNice())
        return 0;
    uint64_t job;
    {
        std::lock_guard<std::mutex> lock(F->Lock);
        if (F->Started != F->Finished)
            return 0;
        // Numbers start at 1, leaving 0 for "not started".
        job = ++F->Started;
        F->Work = std::move(AWork);
    }
    F->Changed.notify_all();
    return job;
}

bool TAheadWork::Wait(uint64_t AJob)
{
    if (!F || AJob == 0)
        return false;
    std::unique_lock<std::mutex> lock(F->Lock);
    // After Start has returned 1 and then 2, Wait(1) gives false and Wait(2) blocks until Finished
    // is 2.
    if (F->Started != AJob)
        return false;
    F->Changed.wait(lock, [&] { return F->Finished == AJob; });
    return true;
}

} // namespace vl

// Threads the process keeps to do work for another thread (the status of a
// folder's entries, the names of the next folder): they take no signals and
// serve only callers at their own priority.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace vl {

// The calling thread's own nice value (Linux keeps one per thread).
int ThreadNice();

// Starts ABody on a new thread that takes no signals, so that the
// program's handlers run where they expect, on the threads that asked for
// them; it runs at the caller's nice value (a new thread takes its
// creator's). Throws std::system_error where no thread can be had.
std::thread StartHelperThread(std::function<void()> ABody);

// One piece of work at a time on a helper thread of its own, for an owner
// that has what it will need next read while it works on what it has. The
// thread shares its state with its owner, so that work still inside the
// file system when the owner goes (a network folder that does not answer)
// can end alone: work must own what it touches.
class TAheadWork {
public:
    TAheadWork() = default;
    // Waits up to two seconds for the work under way; work that does not
    // end by then is left to end alone, and work not begun yet is not done.
    ~TAheadWork();
    TAheadWork(const TAheadWork &) = delete;
    TAheadWork &operator=(const TAheadWork &) = delete;

    // Starts AWork; its number, or 0 where none starts: one core, no
    // thread to be had, a caller at another priority than the thread's,
    // work under way.
    uint64_t Start(std::function<void()> AWork);
    // Waits for work AJob to end; false where other work was started since.
    bool Wait(uint64_t AJob);

private:
    struct TState;
    std::shared_ptr<TState> F;
    bool FNoThread = false;
};

} // namespace vl

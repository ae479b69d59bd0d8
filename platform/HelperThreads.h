// Threads the process keeps to do work for another thread (the status of a
// folder's entries, the names of the next folder): they take no signals and
// serve only callers at their own priority.
#pragma once

#include <functional>
#include <thread>

namespace vl {

// The calling thread's own nice value (Linux keeps one per thread).
int ThreadNice();

// Starts ABody on a new thread that takes no signals, so that the
// program's handlers run where they expect, on the threads that asked for
// them; it runs at the caller's nice value (a new thread takes its
// creator's). Throws std::system_error where no thread can be had.
std::thread StartHelperThread(std::function<void()> ABody);

} // namespace vl

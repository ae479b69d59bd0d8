// Short batches of independent system calls (the status of every entry of a
// folder) spread over the cores: a walk asks the file system about each
// file, and one thread alone waits out each answer in turn.
#pragma once

#include <cstddef>
#include <functional>

namespace vl {

// Runs body(begin, end) over [0, count) in ranges of at most grain items,
// on the calling thread and on the helpers of a pool the process keeps
// (one fewer than the cores, at most 7), and returns when every range is
// done. A range runs on one thread; ranges run in no set order. Counts of
// less than two ranges, and a machine of one core, run on the calling
// thread alone, and so do callers at another nice value than the thread
// that started the pool (helpers run at that one), so that no work runs at
// a priority its caller does not have. body must not throw.
void ParallelFor(size_t count, size_t grain, const std::function<void(size_t begin, size_t end)> &body);

// Tests only: the number of helpers of the pool (0 keeps every range on
// the calling thread); -1 is the machine's own choice again.
void SetParallelHelpersForTesting(int helpers);

} // namespace vl

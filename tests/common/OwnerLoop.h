#pragma once
// A wait in the owner thread's own loop, for tests of workers that post
// their results to it.

#include "platform/Thread.h"

#include <QElapsedTimer>

#include <functional>

namespace vl::test {

// Runs the owner thread's loop (posted closures and events) until
// ACondition holds (true) or AMs have passed (false).
inline bool OwnerLoopUntil(const std::function<bool()> &ACondition, int AMs = 60000)
{
    QElapsedTimer t;
    t.start();
    WaitUntil([&] { return ACondition() || t.elapsed() > AMs; }, 10);
    return ACondition();
}

} // namespace vl::test

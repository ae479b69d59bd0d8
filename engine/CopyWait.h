// The owning thread's wait for a copy thread that reports through a
// progress box (TCopyThread::SetProgressBox) instead of its handler: the
// one wait loop of the backup, restore and verify runs.
#pragma once

#include "core/Progress.h"
#include "engine/ExtFileTools.h"

#include <cstdint>
#include <functional>

namespace vl {

// How often a wait lets the windows have their events (the progress
// window's pause and cancel buttons among them) when nothing else wakes it.
constexpr int kCopyWaitEventsMs = 10;

// Milliseconds of a monotonic clock.
int64_t CopyWaitTick();

// The windows' events, unless a wait of this thread gave them less than
// kCopyWaitEventsMs ago: a run of small files ends a wait every few
// microseconds, and the events must not cost more than the copies.
void ProcessMessagesNowAndThen();

// Waits for AThread (started) until it is done (true) or ATurn gives up
// (false). On every turn, and once more when the thread is done, the
// newest report in ABox goes to AProgress as the thread's handler would
// get it: a step not seen yet as its negative amount (ASpeedLimit false),
// then the bytes done in it. While the thread works, ATurn(now) then says
// how long the loop may sleep before its next turn (ms, at most
// kCopyWaitEventsMs are taken; negative: give up), and the windows get
// their events now and then (ProcessMessagesNowAndThen).
bool WaitForBoxedCopy(TThread &AThread, TCopyProgressBox &ABox, const TFileProgressEvent &AProgress,
                      const std::function<int64_t(int64_t ANow)> &ATurn);

} // namespace vl

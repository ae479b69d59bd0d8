#include "engine/CopyWait.h"

#include "platform/Thread.h"

#include <algorithm>
#include <chrono>

namespace vl {

namespace {

// The owning thread's last events of a wait, over all its waits.
thread_local int64_t tLastEventsTick = 0;

} // namespace

int64_t CopyWaitTick()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ProcessMessagesNowAndThen()
{
    const int64_t now = CopyWaitTick();
    if (now - tLastEventsTick < kCopyWaitEventsMs)
        return;
    tLastEventsTick = now;
    ProcessMessages();
}

bool WaitForBoxedCopy(TThread &AThread, TCopyProgressBox &ABox, const TFileProgressEvent &AProgress,
                      const std::function<int64_t(int64_t ANow)> &ATurn)
{
    uint64_t seenStep = 0;
    for (;;) {
        // Done is read first: the reports it left before are in the box.
        const bool done = AThread.Done();
        TCopyProgress p;
        if (ABox.Take(p)) {
            if (p.Step != seenStep) {
                seenStep = p.Step;
                AProgress(p.Action, -p.Amount, false);
            }
            if (p.Count >= 0)
                AProgress(p.Action, p.Count, p.SpeedLimit);
        }
        if (done)
            return true;
        const int64_t sleep = ATurn(CopyWaitTick());
        if (sleep < 0)
            return false;
        ProcessMessagesNowAndThen();
        AThread.WaitFor(int(std::min<int64_t>(sleep, kCopyWaitEventsMs)));
    }
}

} // namespace vl

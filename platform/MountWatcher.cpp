/*
 * Keeps one descriptor on the mount table open and judges a change by comparing its whole text
 * with the last reading, not by the kernel's notice alone. The constructor's reading is the
 * baseline, so mounts already there run no callback. WaitAndPoll() only puts a wait in front of
 * Poll(), which does the comparing.
 */
#include "platform/MountWatcher.h"

#include "platform/FileNames.h"
#include "platform/Volumes.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vl {

TMountWatcher::TMountWatcher() : FFileName(VolumeSources().MountInfoFile)
{
    FFd = ::open(EncodeFileName(FFileName).constData(), O_RDONLY | O_CLOEXEC);
    FLast = ReadTable();
}

TMountWatcher::~TMountWatcher()
{
    if (FFd >= 0)
        ::close(FFd);
}

QByteArray TMountWatcher::ReadTable()
{
    QByteArray data;
    if (FFd < 0 || ::lseek(FFd, 0, SEEK_SET) != 0)
        return data;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(FFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buf, n);
    }
    return data;
}

bool TMountWatcher::Poll()
{
    if (FFd < 0)
        return false;
    // Taking the notice clears it, so the notifier does not fire again for
    // the same change.
    pollfd p{FFd, POLLPRI, 0};
    ::poll(&p, 1, 0);
    // Read after the notice is taken: a mount that lands in between raises a new notice instead of
    // being lost.
    QByteArray table = ReadTable();
    if (table == FLast)
        return false;
    // Stored before the callbacks run, so one that calls Poll() itself compares with the new table
    // and does not repeat the round.
    FLast = std::move(table);
    // A callback may add or remove callbacks: run a copy.
    const auto callbacks = FCallbacks;
    // A callback removed during this round still gets its call; one added waits for the next
    // change.
    for (const auto &entry : callbacks)
        entry.second();
    return true;
}

bool TMountWatcher::WaitAndPoll(int ATimeoutMs)
{
    if (FFd < 0)
        return false;
    pollfd p{FFd, POLLPRI, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, ATimeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && Poll();
}

int TMountWatcher::AddCallback(std::function<void()> ACallback)
{
    const int id = FNextId++;
    FCallbacks.emplace_back(id, std::move(ACallback));
    return id;
}

void TMountWatcher::RemoveCallback(int AId)
{
    for (auto it = FCallbacks.begin(); it != FCallbacks.end(); ++it) {
        if (it->first == AId) {
            FCallbacks.erase(it);
            return;
        }
    }
}

} // namespace vl

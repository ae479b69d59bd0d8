// Notice of mount changes: one watcher of the mount table, shared by every
// window that follows media coming and going.
//
// The kernel flags the open mount table (/proc/self/mountinfo) with
// POLLPRI when a file system is mounted or unmounted; a GUI hands Handle()
// to a socket notifier of the exception kind and calls Poll() when it
// fires. Poll() reads the table again and runs the callbacks only when the
// text really changed, so a stray wake-up does nothing. The table read is
// the one of TVolumeSources (platform/Volumes.h), which tests replace by a
// plain file: such a file never raises POLLPRI, so a test calls Poll()
// after it changed the file.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace vl {

class TMountWatcher {
public:
    // Opens the mount table of VolumeSources() and reads it once.
    TMountWatcher();
    ~TMountWatcher();
    TMountWatcher(const TMountWatcher &) = delete;
    TMountWatcher &operator=(const TMountWatcher &) = delete;

    // The open table to wait on for POLLPRI; -1 when it could not be opened.
    int Handle() const { return FFd; }
    // The file watched.
    const QString &FileName() const { return FFileName; }

    // Reads the table again; when it differs from the last reading, runs
    // every callback in the order added and returns true.
    bool Poll();
    // Waits up to ATimeoutMs for the kernel's notice, then Poll(); false at
    // once when nothing changed in that time (for a program without an
    // event loop).
    bool WaitAndPoll(int ATimeoutMs);

    // Adds a callback; the number removes it again.
    int AddCallback(std::function<void()> ACallback);
    void RemoveCallback(int AId);

private:
    QByteArray ReadTable();

    QString FFileName;
    int FFd = -1;
    QByteArray FLast;
    int FNextId = 1;
    std::vector<std::pair<int, std::function<void()>>> FCallbacks;
};

} // namespace vl

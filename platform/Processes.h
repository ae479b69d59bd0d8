// Which programs run: the processes of this user as /proc shows them, and
// whether a profile folder of a mail client is in use.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace vl {

// True when a process of this user runs whose name matches AName ignoring
// case: its executable's file name, or its comm, when ByPath is false; its
// executable's full path when ByPath is true. Zombies do not run.
bool IsProcessRunning(const QString &AName, bool ByPath);
// Full path of the process's executable (" (deleted)" of a replaced file
// left off); empty when it cannot be read.
QString ProcessImagePath(int64_t APid);

// True when a process runs that holds the profile folder AProfileDir: its
// ".parentlock" carries a lock of another process (asked with F_GETLK
// only, which also sees a client in a sandbox, and never takes the lock),
// or its "lock" link names "<host>:+<pid>" (or "<host>:<pid>") of a live
// process of this host.
bool IsProfileInUse(const QString &AProfileDir);

// The process names that count as Thunderbird ("thunderbird",
// "thunderbird-bin").
QStringList ThunderbirdProcessNames();
// Replaces them; an empty list brings the defaults back. Tests use their
// own names so that a mail client of the machine does not disturb them.
void SetThunderbirdProcessNames(const QStringList &ANames);
// True when Thunderbird runs: a process of this user with one of
// ThunderbirdProcessNames, or AProfileDir (when given) in use.
bool IsThunderbirdRunning(const QString &AProfileDir);

} // namespace vl

// Which programs run: the processes of this user as /proc shows them, and
// whether a profile folder of a mail client is in use.
#pragma once

#include <QString>

#include <cstdint>

namespace vl {

// True when a process of this user runs whose name matches AName ignoring
// case: its executable's file name, or its comm, when ByPath is false; its
// executable's full path when ByPath is true.
bool IsProcessRunning(const QString &AName, bool ByPath);
// Full path of the process's executable; empty when it cannot be read.
QString ProcessImagePath(int64_t APid);

} // namespace vl

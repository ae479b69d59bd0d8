// Folders that only this user may enter: the runtime folder of the per-user
// services and the temporary folder of runs.
#pragma once

#include <QString>

namespace vl {

// Creates Path with mode 0700 unless it exists; true when it is a real
// folder (no symlink) owned by this user with no group or world access.
// With FixOwnMode, an own folder that grants group or world access is
// narrowed to 0700 instead of refused. Error tells why a folder was refused.
bool EnsurePrivateFolder(const QString &Path, QString &Error, bool FixOwnMode = false);

// The private runtime folder of the per-user services (single instance,
// scheduling agent): $XDG_RUNTIME_DIR/velkor (only an absolute value
// counts), else /tmp/velkor-<uid>; created and checked by
// EnsurePrivateFolder. Where another user holds /tmp/velkor-<uid> (or it
// is no private folder of this user), /tmp/velkor-<uid>.XXXXXX made by
// mkdtemp, named by the link $XDG_STATE_HOME/velkor/runtime-<host>; such a
// recorded folder, while valid, comes before /tmp/velkor-<uid>, so every
// process of the user agrees. Empty with Error, which says how to mend it,
// when no folder can be used.
QString InstanceFolder(QString &Error);

} // namespace vl

// Folders that only this user may enter: the single-instance folder and the
// temporary folder of runs.
#pragma once

#include <QString>

namespace vl {

// Creates Path with mode 0700 unless it exists; true when it is a real
// folder (no symlink) owned by this user with no group or world access.
// With FixOwnMode, an own folder that grants group or world access is
// narrowed to 0700 instead of refused. Error tells why a folder was refused.
bool EnsurePrivateFolder(const QString &Path, QString &Error, bool FixOwnMode = false);

} // namespace vl

// Folders a cleanup never works on, whatever its task file or window says:
// a cleanup deletes everything its selection matches, so a folder that
// holds the system, the user's own files or the program's settings would
// lose them. The check runs on the open folder before anything is scanned
// or deleted, and the run then works only through that open folder.
#pragma once

#include <QString>

#include <cstdint>

namespace vl {

class TPinnedDir;

// Opens the cleanup folder ADir (an absolute path, a network path through
// its mount) once. ADir may be or pass through a link the user chose: it is
// resolved here, once, and from then on the folder is reached only through
// AFolder, never by its path again.
uint32_t OpenCleanupFolder(const QString &ADir, TPinnedDir &AFolder);

// Why a cleanup of the open folder AFolder is refused, or empty when it may
// run; ADir names it in the message. Folders are compared by device and
// inode, so a link to a protected folder, a bind mount of it or
// "/home/u/../u" counts as that folder. Refused: the root folder; a
// top-level system folder ("/usr", "/etc", "/tmp", ...; a folder below them
// is allowed); the home folder ($HOME and the account's home in the
// password database) and every folder above it; a folder that is or holds
// the settings folder, the folder of the program settings file, the task
// folder or the program folder.
QString RefusedCleanupFolder(const QString &ADir, const TPinnedDir &AFolder);

} // namespace vl

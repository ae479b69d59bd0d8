// Folders a cleanup never works on, whatever its task file or window says:
// a cleanup deletes everything its selection matches, so a folder that
// holds the system, the user's own files or the program's settings would
// lose them. The check runs before anything is scanned or deleted.
#pragma once

#include <QString>

namespace vl {

// Why a cleanup of ADir (an absolute path, a network path or a path made
// usable by ConnectDestinationAs) is refused, or empty when it may run. ADir
// is compared with links and "." and ".." resolved, so a link to a
// protected folder or "/home/u/../u" counts as that folder. Refused: the
// root folder; a top-level system folder ("/usr", "/etc", "/tmp", ...; a
// folder below them is allowed); the home folder and every folder above
// it; a folder that is or holds the settings folder, the folder of the
// program settings file, the task folder or the program folder.
QString RefusedCleanupFolder(const QString &ADir);

} // namespace vl

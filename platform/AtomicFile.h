// Whole-file reads and atomic whole-file writes for the files the user
// keeps (task, settings, link files). Results are error numbers of
// platform/SysErrors.h.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vl {

// Reads the whole file. ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when it
// does not exist; a folder gives ERROR_DIRECTORY.
uint32_t ReadFileBytes(const QString &path, QByteArray &data);

// The largest task or settings file the program reads: far above any real
// one, far below what would exhaust the memory.
inline constexpr qint64 kMaxKeptFileSize = qint64(16) << 20;

// Reads a file the program keeps (task and settings files): only a regular
// file (links followed), of at most maxSize bytes. The open never waits (a
// pipe without a writer); anything else at the name gives
// ERROR_BAD_FILE_TYPE, a folder ERROR_DIRECTORY, a larger file
// ERROR_FILE_TOO_LARGE, all without reading it.
uint32_t ReadRegularFileBytes(const QString &path, QByteArray &data, qint64 maxSize = kMaxKeptFileSize);

// Writes data through a temporary file in the same folder that is flushed
// and then renamed over the target, so the target is either the old or the
// complete new file, never a truncated one; the folder is flushed too.
// Symbolic links are followed to the file they finally name. An existing
// file keeps its mode bits within keptModeMask and its owner (its group
// where allowed); a new one gets newFileMode before the umask. A file
// without the owner's write bit, one the caller may not write, or one of
// another owner that the caller cannot give back to that owner, is never
// replaced (ERROR_ACCESS_DENIED), not even by root.
uint32_t WriteFileAtomically(const QString &path, const QByteArray &data, uint32_t newFileMode = 0666,
                             uint32_t keptModeMask = 07777);

// Replaces the existing regular file path (links followed) with data, as
// the program's own update of a file it keeps (run statistics): the file
// keeps exactly its mode, also without write bits, its owner, its group,
// its access ACL and its user xattrs. The new content is written into a
// new file of the folder that no name leads to while it is written
// (O_TMPFILE; where the file system has none, a new name with a random
// part, created exclusively), so nothing anyone put into the folder is
// ever opened, written through or waited on. It is flushed, given the
// rights and renamed over the file, so a kill leaves the whole old or new
// file under its name. Rights that the new file cannot get exactly (an
// owner or a group the caller cannot give, an ACL or xattr that does not
// stick) leave the file as it was (ERROR_ACCESS_DENIED or the cause): the
// new file never grants more than the old one. The owner may update a file
// without write bits; others only one they may write. A name that does not
// name a regular file gives ERROR_BAD_FILE_TYPE (ERROR_DIRECTORY for a
// folder).
uint32_t UpdateFileKeepingMode(const QString &path, const QByteArray &data);
// For tests: called at each step of UpdateFileKeepingMode (1 new file
// open, 2 written, 3 flushed and given the rights, 4 renamed) with the new
// file's name (empty while it has none); a test may end the process there.
void SetUpdateStepHook(void (*hook)(int step, const QByteArray &tempPath));

// The existing regular file (links followed) may be replaced by
// WriteFileAtomically: it has the owner's write bit and the caller may
// write it.
bool MayReplaceFile(const QString &path);

} // namespace vl

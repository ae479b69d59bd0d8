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
// keeps exactly its mode, also without write bits, its owner and its
// group. The new content is written under the fixed name
// "." + name + ".update.tmp" beside it (created owner-only), flushed, given
// the mode and renamed over the file, so a kill leaves the whole old or
// new file under its name and at most that one leftover, which the next
// update of the file replaces. A leftover that is no regular file of the
// caller's with one link is never opened for writing (ERROR_ACCESS_DENIED).
// The owner may update a file without write bits; others only one they
// may write.
uint32_t UpdateFileKeepingMode(const QString &path, const QByteArray &data);
// The fixed temporary name UpdateFileKeepingMode uses for path (links not
// followed).
QString UpdateTempFileName(const QString &path);
// For tests: called at each step of UpdateFileKeepingMode (1 temporary file
// open, 2 written, 3 flushed and given the mode, 4 renamed) with the
// temporary file's path; a test may end the process there.
void SetUpdateStepHook(void (*hook)(int step, const QByteArray &tempPath));

// The existing regular file (links followed) may be replaced by
// WriteFileAtomically: it has the owner's write bit and the caller may
// write it.
bool MayReplaceFile(const QString &path);

} // namespace vl

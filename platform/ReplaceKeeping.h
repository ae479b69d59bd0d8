// ReplaceKeepingOld (FileSystem.h) with the step that failed: for callers
// that tell the user which step it was.
#pragma once

#include <QString>

#include <cstdint>

namespace vl {

// The steps of a replace that keeps the old file: the old file gets the
// keep name (a second link; a copy, on disk before it gets that name,
// where the file system takes no links or the keep name lies on another
// one), then the new file takes the final name in one step. At every
// instant the final name holds the whole old or the whole new file, and
// the old one has the keep name before the new one takes its own, so a
// kill at any moment loses neither and leaves nothing a later run would
// take for a temporary file.
enum class TReplaceStep { rsNone, rsKeep, rsReplace };

// As ReplaceKeepingOld; on failure nothing has changed and *failedStep
// (when given) tells which step failed.
uint32_t ReplaceKeepingOld(const QString &newPath, const QString &finalPath, const QString &keepPath,
                           TReplaceStep *failedStep);

// As ReplaceKeepingOld, but a file under keepPath is replaced: the old
// file's second name (or copy) is made under keepTemp, a free name in
// keepPath's folder that the caller has chosen, and then takes keepPath in
// one step (rename(2)), so keepPath names the earlier file or the old one
// at every instant, never nothing. Where the file system cannot replace in
// one step this fails at rsKeep and the earlier file stays. When only the
// last step fails, keepPath holds the old file (which also keeps its own
// name). A kill may leave keepTemp behind: the caller records it.
uint32_t ReplaceKeepingOldOver(const QString &newPath, const QString &finalPath, const QString &keepPath,
                               const QString &keepTemp, TReplaceStep *failedStep);

} // namespace vl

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

} // namespace vl

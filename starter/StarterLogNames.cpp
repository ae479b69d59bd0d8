#include "starter/StarterSettings.h"

#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/TaskFiles.h"
#include "core/XlFileUtils.h"

namespace vl::StarterMain {

namespace {

bool StartsWithDest(const QString &AName)
{
    return AName.startsWith(QStringLiteral("%dest%"), Qt::CaseInsensitive);
}

} // namespace

QString TaskLogFileName(const QString &TaskFile, const QString &LogDir)
{
    if (TaskFile.isEmpty() || !XlFileExists(TaskFile, true))
        return QString();
    QString name = ExpandedTaskLogName(TaskFile);
    if (name.isEmpty())
        name = QString::fromUtf8(kMainProgramName) + QStringLiteral(".log");
    if (HasAbsolutePath(name) || StartsWithDest(name))
        return name;
    // The main program writes a relative log below the folder "/logdir:"
    // gives it, when that folder is there.
    const QString folder = !LogDir.isEmpty() && XlDirectoryExists(LogDir, true) ? LogDir : GetLogFolder();
    return JoinPath(folder, name);
}

} // namespace vl::StarterMain

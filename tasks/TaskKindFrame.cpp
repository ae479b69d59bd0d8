#include "tasks/TaskKindFrame.h"

#include "tasks/TaskFileCommon.h"
#include "tasks/TaskRuns.h"

#include "backup/BackupForm.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/TaskFileCheck.h"
#include "core/Translate.h"

#include <limits>

namespace vl {

TTaskKindFrame::TTaskKindFrame(TBackupForm &ABackupForm) : BuForm(ABackupForm) {}

TTaskKindFrame::~TTaskKindFrame() = default;

bool TTaskKindFrame::SaveTaskAs()
{
    return SaveTaskThroughDialog(FileCommands());
}

void TTaskKindFrame::SaveClick()
{
    SaveTaskCommand(FileCommands());
}

bool TTaskKindFrame::WriteReportTail(const QString &AStatusLine, int APageResult, bool AStatusToMail,
                                     bool ACheckMode)
{
    BuForm.WriteErrorSummary();
    const QString end =
        kRunInfoMark + Tr("End") + QStringLiteral(": ") + FormatDateTime(QStringLiteral("ddddd tt"), Now());
    BuForm.WriteToLog(1, end);
    BuForm.AddToMail(MailMode, end);
    BuForm.WriteToLog(1, AStatusLine);
    if (AStatusToMail)
        BuForm.AddToMail(MailMode, AStatusLine);
    if (!(APageResult & prLogShown))
        return false;
    BuForm.FlushLogFile(1);
    BuForm.ProtView(ACheckMode, false);
    return true;
}

int TTaskKindFrame::AskToSaveChanges()
{
    return AskToSaveTask(FileCommands());
}

bool TTaskKindFrame::LoadThroughDialog()
{
    return LoadTaskThroughDialog(FileCommands());
}

QStringList MissingSelectionKeys(const TMemIniFile &AIni, const QString &ASection, int ALastAgeMode, bool AModeRequired)
{
    QStringList missing;
    constexpr int kNone = std::numeric_limits<int>::min();
    const int mode = AIni.ReadInteger(ASection, QStringLiteral("Mode"), kNone);
    const bool absent = !AIni.ValueExists(ASection, QStringLiteral("Mode"));
    if (absent ? AModeRequired : (mode == kNone || mode < 0 || mode > ALastAgeMode))
        missing << QStringLiteral("Mode");
    if (AIni.ReadInteger(ASection, QStringLiteral("FilterMode"), 0) != 0
        && !AIni.ValueExists(ASection, QStringLiteral("Filter")))
        missing << QStringLiteral("Filter");
    return missing;
}

void RefuseMissingKeys(const QString &AFileName, const QStringList &AMissing)
{
    if (!AMissing.isEmpty())
        throw ETaskFileInvalid(AFileName,
                               GuardedFormat(Tr("missing or invalid key: %s"), AMissing.join(QStringLiteral(", "))));
}

} // namespace vl

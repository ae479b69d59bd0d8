// The destination directory of a run: the cycle subfolder of an alternating
// schedule with its archive-bit switches, the command line's special mode,
// the backup-mode line and the time of the last full backup.
#include "backup/run/RunContext.h"

#include "backup/run/TimeStampFile.h"
#include "core/Format.h"
#include "core/NetShares.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "engine/FtpUtils.h"

namespace vl {

// Builds the subfolder name from the step kind, the step number and, unless the mode is normal, a
// letter for the kind of backup. AMFull is tested first, so it wins if ABDiff is set too. With
// StepMode 1, NumZyk 14 and AktZyk 3, an incremental step gives BD03I.
QString TBackupRun::CycleFolderName(const TSchedule &ASched, bool AMFull, bool ABDiff)
{
    QString name = ASched.StepMode == 1 ? QStringLiteral("BD") : QStringLiteral("BW");
    // The width follows the cycle length, not the current step, so the number has the same width
    // throughout a cycle: step 7 of 120 becomes 007.
    name += IntToStrZeroPad(ASched.NumZyk < 100 ? 2 : 3, ASched.AktZyk);
    if (ASched.SchedMode != TSchedMode::smNormal)
        name += AMFull ? QStringLiteral("F") : ABDiff ? QStringLiteral("D") : QStringLiteral("I");
    return name;
}

QString TBackupRun::CycleStepText(const TSchedule &ASched)
{
    if (ASched.StepMode != 1)
        return Tr("week") + QLatin1Char(' ') + QString::number(ASched.AktZyk);
    if (ASched.NumZyk % 7 != 0)
        return Tr("day") + QLatin1Char(' ') + QString::number(ASched.AktZyk);
    // A cycle of whole weeks starts on a Monday: the step names its weekday.
    const int step = ASched.AktZyk - 1;
    // The double modulo keeps the index within 1 to 7 even if AktZyk is 0: step is then -1, which
    // gives 7.
    const QString day = LongWeekDayName((step % 7 + 7) % 7 + 1);
    if (ASched.NumZyk == 7)
        return day;
    // In a 14-day cycle AktZyk 10 gives step 9: week 9 / 7 + 1 = 2, weekday index 3, so the text
    // is "2. " and the name of the third weekday.
    return QString::number(step / 7 + 1) + QStringLiteral(". ") + day;
}

// Reads ASpecMode as bits: 2 switches the use of the archive bit, 1 its reset, so 3 sets both.
// Both switches are overwritten in Task, whatever it held before.
void TBackupRun::ApplySpecialMode(int ASpecMode)
{
    Task.UseArchivCB.SetChecked((ASpecMode & 2) != 0);
    Task.ResArchivCB.SetChecked((ASpecMode & 1) != 0);
    if (ASpecMode > 1 && Task.IsFileMethod())
        Task.ClearDest = true;
}

void TBackupRun::ApplyCycleStep(bool AMFull, bool ABDiff)
{
    if (AMFull) {
        // Must be tested before the switch is cleared below. A task that did not use the archive
        // bit keeps its own ClearDest for the full step.
        if (Task.UseArchivCB.Checked())
            Task.ClearDest = false;
        Task.UseArchivCB.SetChecked(false);
        Task.ResArchivCB.SetChecked(true);
    } else {
        Task.ClearDest = Task.IsFileMethod();
        Task.UseArchivCB.SetChecked(true);
        // A differential step leaves the archive bits set, so the next one picks up the same files
        // again; an incremental step resets them.
        Task.ResArchivCB.SetChecked(!ABDiff);
    }
}

QString TBackupRun::ArchiveBitLine() const
{
    const QString caption = Tr("Archive bit:");
    QString s;
    if (Task.UseArchivCB.Checked()) {
        s = caption + QLatin1Char(' ') + Tr("Use");
        if (Task.ResArchivCB.Checked())
            s += QStringLiteral(" + ") + Tr("Reset");
        if (Task.cbArchFile.Checked())
            s += QStringLiteral(" (") + Tr("Only files with archive bit set") + QLatin1Char(')');
    } else if (Task.IsFileMethod()) {
        s = Tr("Compare timestamps");
        if (Task.ResArchivCB.Checked())
            s += QStringLiteral(" (") + caption + QLatin1Char(' ') + Tr("Reset") + QLatin1Char(')');
    }
    return s;
}

// Settles BaseDir, then the mode line, then LastFullTime. The order matters: the switches applied
// first decide ClearDest, and the time stamp is read from the final BaseDir.
void TBackupRun::SetUpCycleFolder(TRunContext &R)
{
    R.BaseDir = R.DestDir;
    R.CycleFolderFailed = false;
    R.CycleDesc.clear();
    // Without a schedule entry task stays null, and the run writes straight into DestDir.
    const TAutoTask *task = R.Nr > 0 ? (R.AutoTask ? R.AutoTask : ScheduleEntry(R.Nr)) : nullptr;
    if (R.Nr < 1 && Request.SpecMode > 0)
        ApplySpecialMode(Request.SpecMode);
    else if (task && task->SchedProps.StepMode >= 1) {
        const TSchedule &sched = task->SchedProps;
        if (sched.SchedMode != TSchedMode::smNormal)
            ApplyCycleStep(R.MFull, R.BDiff);
        const QString folder = CycleFolderName(sched, R.MFull, R.BDiff);
        if (Task.BuFtp && R.FTP) {
            if (R.FTP->ForceDir(folder)) {
                R.FtpBaseDir = R.FTP->GetCurrentDir();
                R.BaseDir = WithTrailingSlash(R.BaseDir) + folder;
            } else {
                WriteErrorToLog(QStringLiteral("B"), GuardedFormat(Tr("Could not create directory: \"%s\""), folder),
                                R.FTP->GetIndyError(), QString());
                // BaseDir gets the folder even on failure, so that the status set at the end names
                // the directory that could not be created.
                R.BaseDir = WithTrailingSlash(R.BaseDir) + folder;
                R.CycleFolderFailed = true;
            }
        } else {
            R.BaseDir = WithTrailingDelimiter(R.BaseDir) + folder;
            if (!ForceDestDirectory(R.BaseDir, QStringLiteral("B"), false))
                R.CycleFolderFailed = true;
        }
        R.CycleDesc = QStringLiteral(" (") + CycleStepText(sched) + QLatin1Char(')');
    }

    const QString caption = Tr("Backup mode");
    QString line = caption + QStringLiteral(": ");
    if (Task.IsFileMethod())
        line += R.ModeName + QStringLiteral(" ") + Tr("to") + QStringLiteral(" \"") + ShareDisplayPath(R.BaseDir)
                + QLatin1Char('"');
    else
        line += Tr("Create new zip archives");

    // Zero stays in place when ClearDest is off or the folder failed.
    R.LastFullTime = 0;
    if (Task.ClearDest && !R.CycleFolderFailed) {
        if (Task.BuFtp && R.FTP)
            R.LastFullTime = ReadFtpTimeStamp(*R.FTP);
        else
            R.LastFullTime = ReadTimeStampFile(WithTrailingDelimiter(R.BaseDir));
    }

    AddToMail(Task.MailMode, QStringLiteral("  ") + line);
    WriteToLog(1, QStringLiteral("  ") + line);
    if (CurrentLogMode() == 3 && !Task.ClearDest && (R.BackupMode == 0 || Task.IsZipMethod())) {
        const QString bits = ArchiveBitLine();
        // Indents by the two leading spaces, the caption and ": ", so the text lines up below the
        // mode: an 11-letter caption gives 15 spaces.
        if (!bits.isEmpty())
            WriteToLog(1, QString(caption.length() + 4, QLatin1Char(' ')) + bits);
    }

    ProgressWindow().SetLockStatus(0);
    // The completion writes the failure line for BaseDir; the source loop
    // is skipped.
    if (R.CycleFolderFailed && R.StatusText.isEmpty())
        SetDirNotCreatedStatus(R, R.BaseDir);
}

} // namespace vl

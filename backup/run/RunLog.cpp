// The run log of a task: the run log file, the temporary log of one run
// (mail attachment, print-out), the numbered errors with their summary and
// the error log VlErrors.log.
#include "backup/run/BackupRun.h"
#include "backup/run/LogWriter.h"
#include "backup/run/MainServices.h"

#include "core/DateTime.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "core/StringUtils.h"
#include "core/SystemUtils.h"
#include "core/MessageService.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "platform/Thread.h"
#include "ui/ListWindows.h"
#include "ui/TextViewer.h"

#include <QElapsedTimer>

#include <algorithm>

namespace vl {

namespace {


constexpr int kMaxSummaryEntries = 100;
// Names tried for the temporary log before giving up.
constexpr int kMaxTempNameTries = 1000;
constexpr int kErrorLogAttempts = 2;
constexpr int kErrorLogPauseMs = 2000;
constexpr uint32_t kEventLogOpenError = 0xC000000D;

const QString kErrorPrefix = QStringLiteral("  *** ");
const QString kDetailPrefix = QStringLiteral("      -> ");
const QString kSummaryPrefix = QStringLiteral("      => ");

// A line of message mode MsgMode goes into a file of mode FileMode when the
// file's level reaches the line's, or when a short log with the warnings
// option meets a warning line.
bool LevelAdmits(int FileMode, int MsgMode)
{
    if ((FileMode & 3) >= (MsgMode & 3))
        return true;
    return (FileMode & TBackupTaskModel::kLogWarnings) != 0 && (FileMode & 3) == 1 && (MsgMode & TBackupTaskModel::kLogWarnings) != 0;
}

QString TempLogFolder()
{
    return WithTrailingDelimiter(ChooseTempFolder(VlSettings.Directories.TempDir));
}

} // namespace

int TBackupRun::OpenLogFile(int APm, const QString &ALogName, bool MailLog)
{
    // A log still open from an earlier run is given up without further lines.
    if (fProt)
        fProt->Close();
    CloseTempLog();

    int mode;
    bool startAnew;
    if (Request.CmdProtMode >= 0) {
        mode = Request.CmdProtMode % 10;
        startAnew = Request.CmdProtMode > 10;
    } else {
        mode = APm;
        startAnew = (APm & TBackupTaskModel::kLogStartAnew) != 0;
    }
    LogOpenMode = APm;
    ActMode = mode & 7;
    Task.ErrorSummary = (mode & TBackupTaskModel::kLogSummary) != 0;
    const bool tempWanted = MailLog || (mode & TBackupTaskModel::kLogPrint) != 0;
    if (tempWanted)
        TempMode = ActMode != 0 ? ActMode : 1;

    uint32_t result = ERROR_SUCCESS;
    MainLogError = 0;
    if (ActMode > 0) {
        QString name;
        if (ALogName.isEmpty())
            name = ProgramLogName;
        else if (HasAbsolutePath(ALogName))
            name = ALogName;
        else
            name = WithTrailingDelimiter(GetLogFolder()) + ALogName;
        MakeDirs(ParentDirectory(name)); // a failure shows when the file is opened

        // A log that another program holds open is continued in a sibling.
        // The lock taken at opening decides, not a look before it: a run
        // started at the same instant may take the name in between.
        const int64_t limit =
            int64_t(VlSettings.LogSettings.LogSize) * (VlSettings.LogSettings.DecimalSizes ? 1000 : 1024);
        if (!fProt)
            fProt = std::make_unique<TLogWriter>();
        QString candidate = name;
        QString movedTo;
        for (int n = 1;; ++n) {
            result = fProt->Open(candidate, TLogWriter::omAppend);
            if (result == ERROR_SUCCESS && !startAnew && !fProt->Created() && fProt->Size() > limit) {
                // Moved aside while we hold it, so no other run writes
                // into the name meanwhile; the name then starts afresh.
                const QString dated = InsertNameSuffix(
                    candidate, QLatin1Char(' ') + FormatDateTime(QStringLiteral("yyyy-mm-dd"), Now()));
                if (MoveNoReplace(candidate, dated) == ERROR_SUCCESS) {
                    movedTo = dated;
                    result = fProt->Open(candidate, TLogWriter::omAppend);
                }
            }
            // A log held by another run, or one that exists but cannot be
            // written (another account's), is continued in a sibling.
            const bool taken = result == ERROR_SHARING_VIOLATION
                               || (result != ERROR_SUCCESS && result != ERROR_FILENAME_EXCED_RANGE
                                   && PathExists(candidate, false));
            if (!taken || n >= kMaxTempNameTries)
                break;
            candidate = InsertSuffixWithExt(name, QLatin1Char('-') + QString::number(n), QStringLiteral(".log"));
        }
        Task.LastLogFile = candidate;
        if (result == ERROR_SUCCESS && startAnew)
            result = fProt->StartAnew();
        if (result == ERROR_SUCCESS && !movedTo.isEmpty()) {
            fProt->WriteLine(GuardedFormat(Tr("Continuation of \"%s\""), movedTo));
            fProt->WriteLine(QString());
        }
        if (result != ERROR_SUCCESS) {
            MainLogError = result;
            ActMode = 0;
        }
    }

    TempProt = false;
    TempLogName.clear();
    LogHeader.clear();

    if (result == ERROR_SUCCESS && tempWanted) {
        // Runs started in the same second must not share (and later delete)
        // one temporary log: the name is taken exclusively, with a number
        // added only when it is in use.
        QString folder;
        try {
            folder = TempLogFolder();
        } catch (const ETempFolderError &e) {
            // No temporary log (and so no log to mail) rather than one in a
            // folder other users can reach.
            WriteToLog(1, QStringLiteral("  *** ") + e.Message());
            LogErrorList.clear();
            LogErrorListOpen = true;
            return int(result);
        }
        const QString base = folder + VlSettings.LogSettings.MailLogPrefix +
                             FormatDateTime(QStringLiteral(" yy-mm-dd hh-nn-ss"), Now());
        if (!fMail)
            fMail = std::make_unique<TLogWriter>();
        QString name = base + QStringLiteral(".log");
        result = fMail->Open(name, TLogWriter::omCreateNew);
        for (int n = 1; result == ERROR_FILE_EXISTS && n < kMaxTempNameTries; ++n) {
            name = base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".log");
            result = fMail->Open(name, TLogWriter::omCreateNew);
        }
        if (result == ERROR_SUCCESS) {
            TempLogName = name;
            TempProt = true;
        }
    }

    LogErrorList.clear();
    LogErrorListOpen = true;
    return int(result);
}

void TBackupRun::CheckLogError(int ErrorCode, bool Prompt)
{
    if (ErrorCode <= 0)
        return;
    const QString text = Tr("Error opening log file!") + QStringLiteral("\r\n") + SystemErrorText(uint32_t(ErrorCode)) +
                         QStringLiteral("\r\n") + Task.LastLogFile;
    if (Prompt)
        ShowErrorBox(text, 0);
    else if (EventLogAvailable)
        // The system log has no message resources: the entry carries its text.
        WriteEventLog(QStringLiteral("Velkor"), eltError, 1, kEventLogOpenError,
                      text.split(QStringLiteral("\r\n")));
}

void TBackupRun::InitLog(const QString &Action)
{
    LogTime = false;
    LogHeader = ProgramInfo.InternalName + BitnessText() + QStringLiteral(" (") +
                ProgramVersionNumber(4, QStringLiteral("0.0.0.0")) + QStringLiteral(") [") +
                QStringLiteral("%1").arg(ActMode, 2, 16, QLatin1Char('0')).toUpper() + QStringLiteral("] - ") + Action;
    WriteToLog(1, LogHeader);
    WriteToLog(2, QStringLiteral("  ") + Tr("Operating system: ") + WindowsVersionText());
}

void TBackupRun::BeginLog(TDateTime dt, const QString &Desc)
{
    LogBegin = QStringLiteral("  ==> ") + Tr("Start: ") + FormatDateTime(QStringLiteral("ddddd tt"), dt) +
               QStringLiteral(" - ") + Desc;
    WriteToLog(1, LogBegin);
}

bool TBackupRun::LogWants(int Mode) const
{
    return (fProt && fProt->IsOpen() && LevelAdmits(ActMode, Mode)) ||
           (TempProt && fMail && fMail->IsOpen() && LevelAdmits(TempMode, Mode));
}

void TBackupRun::WriteToLog(int Mode, const QString &AMsg)
{
    // A copy's completion is due before this line (CopyPipeline.cpp).
    if (LogHold) {
        LogHold->push_back([this, Mode, AMsg] { WriteToLog(Mode, AMsg); });
        return;
    }
    QString line = AMsg;
    if (CurrentLogMode() == 3 && LogTime && !AMsg.isEmpty()) {
        int blanks = 0;
        while (blanks < 4 && blanks < AMsg.size() && AMsg.at(blanks) == QLatin1Char(' '))
            ++blanks;
        line = FormatDateTime(QStringLiteral("  hh:nn:ss.zzz:"), Now()) + QLatin1Char(' ') + AMsg.mid(blanks);
    }
    // At level verbose a long run is watched while it goes on.
    const bool flushNow = CurrentLogMode() == 3;
    // Write errors are ignored line by line; each file is written regardless
    // of the other.
    if (fProt && fProt->IsOpen() && LevelAdmits(ActMode, Mode)) {
        fProt->WriteLine(line);
        if (flushNow)
            fProt->Flush();
    }
    if (TempProt && fMail && fMail->IsOpen() && LevelAdmits(TempMode, Mode)) {
        fMail->WriteLine(line);
        if (flushNow)
            fMail->Flush();
    }
}

void TBackupRun::WriteErrorToLog(int Mode, const QString &GMsg, const QString &AMsg, const QString &EMsg1,
                                  const QString &EMsg2)
{
    if (LogHold) {
        LogHold->push_back([=, this] { WriteErrorToLog(Mode, GMsg, AMsg, EMsg1, EMsg2); });
        return;
    }
    QString line;
    if (CurrentLogMode() > 1 && Mode <= CurrentLogMode() && Task.ErrorSummary && LogErrorListOpen) {
        const qsizetype i = LogErrorList.size();
        LogErrorList.append(QString());
        const QString number = QLatin1Char('(') + QString::number(i + 1) + QLatin1Char(')');
        if (Task.ShowErrors) {
            if (i == 0)
                OpenStatusList(TStatusListPos::spTopRight, Host.TaskCaption(), Tr("Summary of errors:"));
            AddStatusListLine(number + QLatin1Char(' ') + AMsg);
        }
        QString entry = number;
        if (!GMsg.isEmpty())
            entry += QLatin1Char(' ') + GMsg;
        entry += QStringLiteral(": ") + AMsg;
        LogErrorList[i] = entry;
        line = kErrorPrefix + entry;
    } else {
        line = kErrorPrefix + AMsg;
    }
    WriteToLog(Mode, line);
    if (CurrentLogMode() > 1 || (ActMode & TBackupTaskModel::kLogWarnings) != 0) {
        for (const QString &detail : {EMsg1, EMsg2})
            if (!detail.isEmpty())
                WriteToLog(Mode, kDetailPrefix + detail);
    }
}

void TBackupRun::WriteErrorToLog(int Mode, const QString &GMsg, const QString &AMsg, int ErrCode)
{
    QString detail;
    if (ErrCode != 0)
        detail = GuardedFormat(Tr("System error: %s"), SystemErrorText(uint32_t(ErrCode)));
    WriteErrorToLog(Mode, GMsg, AMsg, detail, QString());
}

void TBackupRun::WriteErrorSummary()
{
    LogTime = false;
    if (!LogErrorListOpen || !Task.ErrorSummary || LogErrorList.isEmpty())
        return;
    WriteToLog(2, kErrorPrefix + Tr("Summary of errors:"));
    const qsizetype shown = std::min<qsizetype>(LogErrorList.size(), kMaxSummaryEntries);
    for (qsizetype i = 0; i < shown; ++i)
        WriteToLog(2, kSummaryPrefix + LogErrorList.at(i));
    if (LogErrorList.size() > kMaxSummaryEntries)
        WriteToLog(2, kSummaryPrefix + GuardedFormat(Tr("%u more errors"),
                                                     unsigned(LogErrorList.size() - kMaxSummaryEntries)));
}

void TBackupRun::FlushLogFile(int Mode)
{
    if (CurrentLogMode() >= Mode && fProt)
        fProt->Flush();
}

void TBackupRun::ReleaseLogFile(int Mode)
{
    if (CurrentLogMode() >= Mode && fProt)
        fProt->Close();
}

void TBackupRun::ReopenLogFile(int Mode)
{
    if (CurrentLogMode() >= Mode && fProt)
        fProt->Reopen();
}

void TBackupRun::CloseTempLog()
{
    if (fMail)
        fMail->Close();
    TempProt = false;
}

void TBackupRun::AddErrorLogEntry(const QString &ACause)
{
    if (ProgExitCode == 0 || BuMainForm().IsPortable())
        return;
    const QString errorLogName = WithTrailingDelimiter(GetLogFolder()) + QStringLiteral("VlErrors.log");
    TLogWriter errorLog;
    for (int attempt = 1; attempt <= kErrorLogAttempts; ++attempt) {
        if (errorLog.Open(errorLogName, TLogWriter::omAppend) == ERROR_SUCCESS)
            break;
        if (attempt < kErrorLogAttempts) {
            QElapsedTimer pause;
            pause.start();
            WaitUntil([&pause] { return pause.hasExpired(kErrorLogPauseMs); }, 100);
        }
    }
    if (errorLog.IsOpen()) {
        errorLog.WriteLine(LogHeader);
        errorLog.WriteLine(LogBegin);
        errorLog.WriteLine(kErrorPrefix + TaskErrorText(ProgExitCode));
        if (!ACause.isEmpty())
            errorLog.WriteLine(kErrorPrefix + ACause);
        errorLog.WriteLine(QString());
        errorLog.Close();
    }
}

void TBackupRun::CloseLogFile(bool ErrorLog)
{
    if (fProt && !fProt->FileName().isEmpty())
        Request.JobLogFile = fProt->FileName();
    if (ErrorLog && ProgExitCode != 0 && !BuMainForm().IsPortable()) {
        // An aborted run is no failure.
        const QString notCounted = ProgExitCode != 5 ? BuMainForm().CountFailedRun() : QString();
        if (!notCounted.isEmpty())
            WriteToLog(1, kErrorPrefix + notCounted);
        AddErrorLogEntry(Request.JobFailCause);
    }

    // The print is of the temporary log, which is complete once closed; a
    // print that did not happen says why in the run log, still open.
    CloseTempLog();
    const int printMode = ErrorLog ? Task.TaskProtMode : LogOpenMode;
    if ((printMode & TBackupTaskModel::kLogPrint) != 0 && !TempLogName.isEmpty()) {
        QString whyNot;
        if (!PrintTextFile(TempLogName, VlSettings.PrinterSettings, 0, &whyNot))
            WriteToLog(1, kErrorPrefix + GuardedFormat(Tr("The log was not printed: %s"), whyNot));
    }

    if (ActMode > 0 && fProt) {
        fProt->WriteLine(QString());
        fProt->Close();
    }
    ActMode = 0;
    TempMode = 0;

    if (!TempLogName.isEmpty()) {
        RemoveFile(TempLogName);
        TempLogName.clear();
    }

    LogErrorList.clear();
    LogErrorListOpen = false;
    if (Task.ShowErrors)
        CloseStatusList();
}

} // namespace vl

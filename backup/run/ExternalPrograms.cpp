#include "backup/run/ExternalPrograms.h"
#include "backup/run/RunContext.h"

#include "backup/run/BackupRun.h"
#include "core/Destinations.h"
#include "core/Drives.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "engine/ShellTemplate.h"
#include "engine/WinExecute.h"
#include "platform/FileNames.h"
#include "platform/SysErrors.h"
#include "platform/System.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace vl {

namespace {

const QLatin1String kLogMarker("  ### ");
const QLatin1String kPasswordPlaceholder("%password%");
const QLatin1String kLogfilePlaceholder("%logfile%");

// Linux has no higher signal numbers (SIGRTMAX).
constexpr uint32_t kMaxSignal = 64;

QString NoTrailingSlash(const QString &s)
{
    QString r = s;
    while (r.size() > 1 && r.endsWith(QLatin1Char('/')))
        r.chop(1);
    return r;
}

QString ExtProgTaskFolder()
{
    return NoTrailingSlash(VlSettings.Directories.TaskDir);
}

// Splits off the program token (double quotes, blank separator); ACommand
// keeps the rest.
QString TakeProgram(QString &ACommand)
{
    return SplitNextQuotedToken(ACommand, QLatin1Char(' '), QLatin1Char('"'));
}

// A path as one word for /bin/sh: as it is when it holds nothing the shell
// reads specially, else in single quotes with its bytes kept.
QString ShellWord(const QString &APath)
{
    for (QChar c : APath) {
        if (!(c.isLetterOrNumber() || QStringLiteral("/._-+,:@").contains(c)))
            return DecodeFileName(ShellQuote(EncodeFileName(APath)));
    }
    return APath;
}

bool IsExecutable(const QString &APath)
{
    const QFileInfo info(APath);
    return info.isFile() && ::access(EncodeFileName(APath).constData(), X_OK) == 0;
}

// The date and time placeholders (no cycles: counter 0), each replaced by
// a marker of its value, in the order and with the values of
// ExpandDateTimePlaceHolders. All values come from one expansion, so they
// agree across midnight.
void PutDateTimeMarkers(TShellTemplate &ACommand)
{
    QList<QLatin1String> entries;
    for (QLatin1String e : DatePlaceHolders)
        entries << e;
    for (QLatin1String e : TimePlaceHolders)
        entries << e;
    QList<QLatin1String> present;
    for (QLatin1String e : entries)
        if (ACommand.Text.contains(e, Qt::CaseInsensitive))
            present << e;
    if (present.isEmpty())
        return;
    // The values hold no U+E002, and the entries no text of each other.
    const QChar sep(0xE002);
    QString probe;
    for (QLatin1String e : present)
        probe += QString(e) + sep;
    const QStringList values = ExpandDateTimePlaceHolders(probe, 0).split(sep);
    for (qsizetype k = 0; k < present.size(); ++k) {
        const QString value = values.size() == present.size() + 1 ? values[k]
                                                                   : ExpandDateTimePlaceHolders(present[k], 0);
        if (ACommand.Text.contains(present[k], Qt::CaseInsensitive))
            ACommand.Text.replace(present[k], ACommand.Marker(value), Qt::CaseInsensitive);
    }
}

// %NAME% environment variables as ExpandEnvironmentVars pairs them, each
// replaced by a marker of its value.
void PutEnvironmentMarkers(TShellTemplate &ACommand)
{
    const QString s = ACommand.Text;
    const QChar percent = QLatin1Char('%');
    for (qsizetype from = 0;;) {
        const qsizetype open = s.indexOf(percent, from);
        const qsizetype close = open < 0 ? -1 : s.indexOf(percent, open + 1);
        if (close < 0)
            break;
        const QString name = s.mid(open + 1, close - open - 1);
        if (!name.isEmpty() && !name.contains(QLatin1Char('='))) {
            const QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
            if (!value.isEmpty())
                ACommand.Text.replace(s.mid(open, close - open + 1), ACommand.Marker(value), Qt::CaseInsensitive);
        }
        from = close + 1;
    }
}

// The command line as a shell template: the user's text with a marker for
// every value a placeholder stands for, so no value is ever read as shell
// code. The password is APassword here; APasswordIndex receives the index
// of its value (-1 without "%password%"). With AEnvironment, %NAME%
// environment variables are expanded too.
TShellTemplate ExpandCommand(const TBackupRun &AForm, const QString &ACommand, const QString &AStatus,
                             const QString &APassword, bool AEnvironment, int *APasswordIndex = nullptr)
{
    TShellTemplate t;
    t.Text = TShellTemplate::Escape(ACommand);
    int passwordIndex = -1;
    const auto apply = [&t](QLatin1String AName, const auto &AValue) {
        if (!t.Text.contains(AName, Qt::CaseInsensitive))
            return -1;
        t.Text.replace(AName, t.Marker(AValue()), Qt::CaseInsensitive);
        return t.LastIndex();
    };
    const auto &p = ExecPlaceHolders;
    apply(p[0], [&] { return AForm.Task.ActTaskName; });
    apply(p[1], [&] { return ResolvedVolumePath(AForm.Run().BaseDest, false); });
    apply(p[2], [&] { return AForm.Task.IsZipMethod() ? AForm.Request.ZipName : QString(); });
    apply(p[3], [] { return SystemDirectory(); });
    apply(p[4], [] { return ExtProgTaskFolder(); });
    apply(p[5], [] { return NoTrailingSlash(ProgramPath); });
    apply(p[6], [] { return LogonUserName(); });
    passwordIndex = apply(p[7], [&] { return APassword; });
    apply(p[8], [&] { return AForm.Task.LastLogFile; });
    apply(p[9], [&] { return AStatus; });
    PutDateTimeMarkers(t);
    if (AEnvironment)
        PutEnvironmentMarkers(t);
    if (APasswordIndex)
        *APasswordIndex = passwordIndex;
    return t;
}

// CheckExternalCommand for the program token itself (quotes removed).
bool CheckExternalProgram(const QString &program, bool &IsConsole, int &Kind)
{
    Kind = kExtCmdProgram;
    IsConsole = false;
    if (program.isEmpty())
        return false;
    const QString ext = ExtensionOf(LastPathElement(program)).toLower();
    if (ext == QLatin1String("sh"))
        Kind = kExtCmdScript;
    else if (ext == QLatin1String("desktop"))
        Kind = kExtCmdShortcut;
    const QString path = ExternalProgramPath(program, Kind);
    IsConsole = !path.isEmpty() && IsConsoleProgram(path);
    if (Kind != kExtCmdProgram || program.contains(QLatin1Char('/')))
        return QFileInfo(path).isFile();
    // A bare name is what the shell finds: a builtin or a program in PATH.
    return CheckCommandProgram(ShellWord(program), ExtProgTaskFolder()) == 0;
}

// Releases the run log for a program that writes into it; reopens it on
// every way out.
class TLogRelease {
public:
    TLogRelease(TBackupRun &AForm, bool AActive) : FForm(AForm), FActive(AActive)
    {
        if (FActive)
            FForm.ReleaseLogFile(1);
    }
    ~TLogRelease()
    {
        if (FActive)
            FForm.ReopenLogFile(1);
    }
    TLogRelease(const TLogRelease &) = delete;
    TLogRelease &operator=(const TLogRelease &) = delete;

private:
    TBackupRun &FForm;
    bool FActive;
};

} // namespace

// ---------------------------------------------------------------------------
// Free functions

QString ExternalProgramPath(const QString &AProgram, int Kind)
{
    if (AProgram.isEmpty())
        return QString();
    if (AProgram.startsWith(QLatin1String("~/")))
        return CanonicalPath(WithTrailingDelimiter(UserProfileDirectory()), AProgram.mid(2));
    if (AProgram.contains(QLatin1Char('/')) || Kind != kExtCmdProgram)
        return CanonicalPath(WithTrailingDelimiter(ExtProgTaskFolder()), AProgram);
    return QStandardPaths::findExecutable(AProgram);
}

bool CheckExternalCommand(const QString &ACommand, bool &IsConsole, int &Kind)
{
    QString rest = ACommand;
    return CheckExternalProgram(TakeProgram(rest), IsConsole, Kind);
}

TExtProgOutcome ClassifyExtProgResult(uint32_t AResult, bool ABefore, int32_t AErrorLevel, uint32_t &ACode)
{
    if (AResult == 0) {
        ACode = 0;
        return TExtProgOutcome::eoSuccess;
    }
    if (AResult == WAIT_TIMEOUT) {
        ACode = WAIT_TIMEOUT;
        return TExtProgOutcome::eoTimeOut;
    }
    if (!(AResult & kExitCodeBit)) {
        ACode = AResult;
        return TExtProgOutcome::eoStartError;
    }
    // The whole code: masking it could turn a failure into 0.
    ACode = AResult & ~kExitCodeBit;
    if (ACode > 128 && ACode <= 128 + kMaxSignal)
        return TExtProgOutcome::eoSignal;
    const bool accepted = ABefore ? int64_t(ACode) < int64_t(AErrorLevel) : (AErrorLevel & kIgnoreErrorLevel) != 0;
    return accepted ? TExtProgOutcome::eoAccepted : TExtProgOutcome::eoErrorLevel;
}

bool PostProgramMayRun(int32_t AConditions, bool ACancelled, bool AHadErrors, bool ANothingBackedUp)
{
    return !((ACancelled && (AConditions & kSkipAfterCancel)) || (AHadErrors && (AConditions & kSkipAfterErrors))
             || (ANothingBackedUp && (AConditions & kSkipAfterIdle)));
}

QString InsertShellPassword(const QString &ACommand, const QString &AMarker, const QString &APassword)
{
    if (AMarker.isEmpty())
        return ACommand;
    TShellTemplate t;
    const QString marker = t.Marker(APassword);
    QStringList parts;
    for (const QString &part : ACommand.split(AMarker, Qt::KeepEmptyParts, Qt::CaseInsensitive))
        parts << TShellTemplate::Escape(part);
    return t.Quoted(parts.join(marker));
}

// ---------------------------------------------------------------------------
// TBackupRun

QString TBackupRun::ExpandExecPlaceHolders(const QString &ACommand, const QString &AStatus) const
{
    const TShellTemplate t = ExpandCommand(*this, ACommand, AStatus, QLatin1String(kPasswordPrompt), false);
    return t.Plain(t.Text);
}

void TBackupRun::StopExternalProgramWait()
{
    ExtProgWaitStopped = true;
    CancelProcessWait();
}

void TBackupRun::RunExternalProgram(const TExternalProg &Prog, TInteraction IaMode, int AStatus,
                                     TExtProgResult &Result)
{
    Result = TExtProgResult();
    if (Prog.Command.isEmpty() || !(Prog.Wait & kWaitRun))
        return;
    const bool before = AStatus < 0;
    const QString title = before ? Tr("External program before backup") : Tr("External program after backup");
    const QString status = before ? QString() : QString::number(AStatus);
    const bool prompt = IaMode == TInteraction::iaPrompt || IaMode == TInteraction::iaErrorPrompt;

    // Every value stands as a marker in the command until the shell text is
    // built, where it becomes a literal word; shown and logged texts give
    // the values as they are, the password as its prompt text.
    int passwordIndex = -1;
    TShellTemplate cmd =
        ExpandCommand(*this, Prog.Command, status, QLatin1String(kPasswordPrompt), true, &passwordIndex);
    const QString shown = Task.CmdEnc == 1 ? Tr("Hidden command line") : cmd.Plain(cmd.Text);
    if (passwordIndex >= 0) {
        QByteArray pwd;
        const QString question = GuardedFormat(Tr("Executing the external program:\r\n%s\r\nrequires a password!"),
                                               Task.CmdEnc == 1 ? shown : ExpandExecPlaceHolders(Prog.Command, status));
        if (EnterAnsiPassword(title, question, false, pwd) != mrOk) {
            Result.State = TExtProgState::epFailed;
            return;
        }
        cmd.Values[passwordIndex] = AnsiToPassword(pwd);
    }
    const bool writesLog = Prog.Command.contains(kLogfilePlaceholder, Qt::CaseInsensitive);
    const bool elevated = (Prog.Wait & kWaitAsAdmin) && !IsProcessElevated();

    // The program is the user's first token: a value in it is part of its
    // path, never a split into more words.
    QString restText = cmd.Text;
    QString program = cmd.Plain(TakeProgram(restText));
    bool isConsole = false;
    int kind = kExtCmdProgram;
    if (!CheckExternalProgram(program, isConsole, kind)) {
        Result.State = TExtProgState::epNotFound;
        WriteToLog(1, kLogMarker + GuardedFormat(Tr("External program not found:%s%s"), QStringLiteral(" "), shown));
        if (prompt)
            ShowErrorBox(GuardedFormat(Tr("External program not found:%s%s"), QStringLiteral("\r\n"), shown), 0);
        return;
    }
    WriteToLog(3, kLogMarker + GuardedFormat(Tr("Starting external program: %s"), shown));

    QString rest = cmd.Quoted(restText);
    QString command = cmd.Quoted(cmd.Text);
    if (kind != kExtCmdProgram || program.contains(QLatin1Char('/'))) {
        program = ExternalProgramPath(program, kind);
        // A script without execute bit is read by the shell; one with it
        // runs by its path, so its "#!" line chooses the interpreter.
        if (kind == kExtCmdScript && !IsExecutable(program)) {
            rest = (ShellWord(program) + QLatin1Char(' ') + rest).trimmed();
            program = QStringLiteral("/bin/sh");
        }
        command = (ShellWord(program) + QLatin1Char(' ') + rest).trimmed();
    }

    const QString workDir = ExtProgTaskFolder();
    const int32_t timeout = (Prog.Wait & kWaitTimeoutMask) * 1000;
    ExtProgWaitStopped = false;
    uint32_t v = 0;
    {
        TLogRelease release(*this, writesLog);
        if (elevated) {
            // An elevated start of a file that is no program would open it
            // in the desktop's opener as root.
            if (kind != kExtCmdShortcut && program.contains(QLatin1Char('/')) && !IsExecutable(program))
                v = ERROR_ACCESS_DENIED;
            else
                v = ShellExecuteAndWait(program, rest, workDir, false, timeout, true);
        } else if (kind == kExtCmdShortcut) {
            v = ShellExecuteAndWait(program, QString(), workDir, false, 0, false);
        } else {
            uint8_t flags = 0;
            QStringList output;
            QStringList *outputList = nullptr;
            if (isConsole && (Prog.Wait & kWaitShowConsole)) {
                flags = epCaptureOutput | epCaptureErrors | epShowOutput;
            } else if (isConsole) {
                flags = epCaptureOutput;
                outputList = &output; // read and discarded
            }
            v = ExecuteConsoleProcess(command, workDir, flags, timeout, false, outputList);
        }
    }

    uint32_t code = 0;
    const QString errorHead = GuardedFormat(Tr("Error executing:%s%s"), QStringLiteral(" "), shown);
    const QString errorBoxHead = GuardedFormat(Tr("Error executing:%s%s"), QStringLiteral("\r\n"), shown);
    switch (ClassifyExtProgResult(v, before, Prog.ErrorLevel, code)) {
    case TExtProgOutcome::eoSuccess:
        Result = {TExtProgState::epDone, 0};
        WriteToLog(1, kLogMarker + GuardedFormat(Tr("External program was successful: %s"), shown));
        break;
    case TExtProgOutcome::eoAccepted:
        Result = {TExtProgState::epDone, int32_t(code)};
        WriteToLog(1, kLogMarker
                          + GuardedFormat(Tr("External program (%s) returned accepted errorlevel: %u"), shown, code));
        break;
    case TExtProgOutcome::eoErrorLevel: {
        Result = {TExtProgState::epErrorLevel, int32_t(code)};
        const QString detail = GuardedFormat(Tr("Returned errorlevel = %u"), code);
        WriteToLog(1, kLogMarker + errorHead + QStringLiteral(" -> ") + detail);
        if (prompt)
            ShowErrorBox(errorBoxHead + QStringLiteral("\r\n") + detail, 0);
        break;
    }
    case TExtProgOutcome::eoSignal: {
        Result = {TExtProgState::epFailed, int32_t(code)};
        const QString detail = GuardedFormat(Tr("Terminated by signal %u"), code - 128);
        WriteToLog(1, kLogMarker + errorHead + QStringLiteral(" -> ") + detail);
        if (prompt)
            ShowErrorBox(errorBoxHead + QStringLiteral("\r\n") + detail, 0);
        break;
    }
    case TExtProgOutcome::eoTimeOut: {
        Result = {TExtProgState::epFailed, int32_t(WAIT_TIMEOUT)};
        // The wait was ended because the run was cancelled (a signal to
        // end): no time-out, and nothing to ask.
        if (ExtProgWaitStopped
            && (Request.BuStatus == TBuStatus::bsCanceled || Request.BuStatus == TBuStatus::bsCancelAll)) {
            WriteToLog(1, QStringLiteral("  *** ") + Tr("Canceled by user"));
            break;
        }
        const QString text = GuardedFormat(Tr("Time out executing external program: %s"), shown);
        WriteToLog(1, kLogMarker + text);
        if (Prog.Wait & kWaitIgnoreTimeout)
            Result.State = TExtProgState::epDone;
        else if (prompt && ConfirmBox(text + QStringLiteral("\r\n") + Tr("Continue backup?")))
            Result.State = TExtProgState::epDone;
        break;
    }
    case TExtProgOutcome::eoStartError: {
        Result = {TExtProgState::epFailed, int32_t(code)};
        const QString detail = SystemErrorText(code);
        WriteToLog(1, kLogMarker + errorHead + QStringLiteral(" -> ") + detail);
        if (prompt)
            ShowErrorBox(errorBoxHead + QStringLiteral("\r\n") + detail, 0);
        break;
    }
    }
}

void TBackupRun::ShowExtProgPrompt(const QString &AHint, const QString &APrompt)
{
    IProgressWindow &window = ProgressWindow();
    window.SetDestination(Run().BaseDest);
    window.UpdatePrompt(TSourceSelection::ssNoSrc, AHint, APrompt, 0);
    window.SetLockStatus(2);
}

} // namespace vl

/*
 * Runs the external commands a task may have before and after its backup and turns their outcome
 * into a result, log lines and error boxes. RunExternalProgram drives it: it expands the
 * placeholders, asks for a password if needed, checks that the program exists, starts it and has
 * ClassifyExtProgResult sort the returned value. Until just before the start, a sentinel stands
 * where the password belongs, so texts for the log and the screen can be built from the same
 * string. The run log is released while a program that names it is running and is reopened before
 * the outcome is logged.
 */
#include "backup/ExternalPrograms.h"
#include "backup/RunContext.h"

#include "backup/BackupForm.h"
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
// This and the next name are searched for in the command as the user wrote it, to decide whether
// to ask for a password and whether to release the log.
const QLatin1String kPasswordPlaceholder("%password%");
const QLatin1String kLogfilePlaceholder("%logfile%");

// Stands for the password while the command line is expanded: it holds no
// "%", so no expansion can touch it or pair with it, and the password
// itself goes in only at the very end.
const QString kPasswordSentinel = QStringLiteral("\uE000velkor-password\uE001");

// Linux has no higher signal numbers (SIGRTMAX).
constexpr uint32_t kMaxSignal = 64;

// Keeps a lone "/" intact, since the loop stops at one character: "/data//" becomes "/data", but
// "/" stays "/".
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
// reads specially.
QString ShellWord(const QString &APath)
{
    // One character outside letters, digits and this short list is enough to quote the whole path:
    // "/opt/run.sh" stays bare, "/opt/my run.sh" is quoted.
    for (QChar c : APath) {
        if (!(c.isLetterOrNumber() || QStringLiteral("/._-+,:@").contains(c)))
            return QString::fromUtf8(ShellQuote(APath.toUtf8()));
    }
    return APath;
}

bool IsExecutable(const QString &APath)
{
    const QFileInfo info(APath);
    // The file test comes first because X_OK also succeeds on directories, where it means
    // permission to enter.
    return info.isFile() && ::access(EncodeFileName(APath).constData(), X_OK) == 0;
}

// The placeholders of a command line, APassword standing for "%password%".
QString ExpandCommand(const TBackupForm &AForm, const QString &ACommand, const QString &AStatus,
                      const QString &APassword)
{
    QString s = ACommand;
    // The value is a callable that runs only if the name occurs, so lookups such as the volume
    // path are made only for commands that use them.
    const auto apply = [&s](QLatin1String AName, const auto &AValue) {
        if (s.contains(AName, Qt::CaseInsensitive))
            s.replace(AName, AValue(), Qt::CaseInsensitive);
    };
    // The indexes tie each value to its position in ExecPlaceHolders, so both must be changed
    // together. Replacement runs from first to last, which means text inserted by an earlier step
    // is searched for the later names too.
    const auto &p = ExecPlaceHolders;
    apply(p[0], [&] { return AForm.ActTaskName; });
    apply(p[1], [&] { return ResolvedVolumePath(AForm.Run().BaseDest, false); });
    apply(p[2], [&] { return AForm.IsZipMethod() ? AForm.ZipName : QString(); });
    apply(p[3], [] { return SystemDirectory(); });
    apply(p[4], [] { return ExtProgTaskFolder(); });
    apply(p[5], [] { return NoTrailingSlash(ProgramPath); });
    apply(p[6], [] { return LogonUserName(); });
    apply(p[7], [&] { return APassword; });
    apply(p[8], [&] { return AForm.LastLogFile; });
    apply(p[9], [&] { return AStatus; });
    return ExpandDateTimePlaceHolders(s, 0);
}

// The command line with the password sentinel, placeholders and %NAME%
// environment variables expanded.
QString ExpandForRun(const TBackupForm &AForm, const QString &ACommand, const QString &AStatus)
{
    // Environment variables come last, so they are also expanded inside the values the
    // placeholders brought in.
    return ExpandEnvironmentVars(ExpandCommand(AForm, ACommand, AStatus, kPasswordSentinel));
}

// Makes the form for log and screen, with the prompt text in place of the sentinel.
QString ShowPassword(const QString &ACommand)
{
    return QString(ACommand).replace(kPasswordSentinel, QLatin1String(kPasswordPrompt));
}

// Releases the run log for a program that writes into it; reopens it on
// every way out.
class TLogRelease {
public:
    // With AActive false the object does nothing, so the caller can create it unconditionally.
    TLogRelease(TBackupForm &AForm, bool AActive) : FForm(AForm), FActive(AActive)
    {
        if (FActive)
            FForm.ReleaseLogFile(1);
    }
    ~TLogRelease()
    {
        if (FActive)
            FForm.ReopenLogFile(1);
    }
    // A copy would reopen the log a second time, so copying is ruled out.
    TLogRelease(const TLogRelease &) = delete;
    TLogRelease &operator=(const TLogRelease &) = delete;

private:
    TBackupForm &FForm;
    bool FActive;
};

} // namespace

// ---------------------------------------------------------------------------
// Free functions

QString ExternalProgramPath(const QString &AProgram, int Kind)
{
    if (AProgram.isEmpty())
        return QString();
    // The home prefix is resolved here because no shell sees this path: "~/bin/job" becomes
    // bin/job below the user's profile directory.
    if (AProgram.startsWith(QLatin1String("~/")))
        return CanonicalPath(WithTrailingDelimiter(UserProfileDirectory()), AProgram.mid(2));
    // Relative paths, and scripts and desktop files even without a slash, are looked up from the
    // task folder: "job.sh" means the one in TaskDir. A bare program name goes on to the search in
    // PATH, which gives an empty string if nothing is found.
    if (AProgram.contains(QLatin1Char('/')) || Kind != kExtCmdProgram)
        return CanonicalPath(WithTrailingDelimiter(ExtProgTaskFolder()), AProgram);
    return QStandardPaths::findExecutable(AProgram);
}

// Splits a copy, so the caller's command stays whole. Kind and IsConsole are set on every way out,
// also when the result is false.
bool CheckExternalCommand(const QString &ACommand, bool &IsConsole, int &Kind)
{
    QString rest = ACommand;
    const QString program = TakeProgram(rest);
    Kind = kExtCmdProgram;
    IsConsole = false;
    if (program.isEmpty())
        return false;
    // Only the last path element counts, so a dot in a folder name can't pass for an extension.
    // Lower case makes "JOB.SH" a script as well.
    const QString ext = ExtensionOf(LastPathElement(program)).toLower();
    if (ext == QLatin1String("sh"))
        Kind = kExtCmdScript;
    else if (ext == QLatin1String("desktop"))
        Kind = kExtCmdShortcut;
    const QString path = ExternalProgramPath(program, Kind);
    // A shell builtin has no path and therefore counts as no console program, although the check
    // below may accept it.
    IsConsole = !path.isEmpty() && IsConsoleProgram(path);
    // For anything named by path, being a regular file is enough. A missing execute bit is dealt
    // with by RunExternalProgram, which can hand a script to the shell.
    if (Kind != kExtCmdProgram || program.contains(QLatin1Char('/')))
        return QFileInfo(path).isFile();
    // A bare name is what the shell finds: a builtin or a program in PATH.
    return CheckCommandProgram(ShellWord(program), ExtProgTaskFolder()) == 0;
}

// AResult carries three kinds of value in one number: 0 or WAIT_TIMEOUT, an exit code marked with
// kExitCodeBit, or an unmarked system error. The tests must keep this order, since the mark is
// removed only after the unmarked values are sorted out.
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
    // Shells report death by signal n as 128 + n, so 137 means signal 9. The range is 129 to 192;
    // 193 and above are ordinary exit codes. Signals are sorted out before the error level is
    // looked at, so no setting accepts them.
    if (ACode > 128 && ACode <= 128 + kMaxSignal)
        return TExtProgOutcome::eoSignal;
    // Before the backup AErrorLevel is a limit: with 4, exit code 3 is accepted and 4 is not.
    // Afterwards only its kIgnoreErrorLevel flag counts. Comparing in 64 bits keeps a negative
    // level from turning into a huge unsigned one.
    const bool accepted = ABefore ? int64_t(ACode) < int64_t(AErrorLevel) : (AErrorLevel & kIgnoreErrorLevel) != 0;
    return accepted ? TExtProgOutcome::eoAccepted : TExtProgOutcome::eoErrorLevel;
}

bool PostProgramMayRun(int32_t AConditions, bool ACancelled, bool AHadErrors, bool ANothingBackedUp)
{
    // A condition blocks the program only if its flag is set and the event took place; with
    // AConditions 0 the program may run.
    return !((ACancelled && (AConditions & kSkipAfterCancel)) || (AHadErrors && (AConditions & kSkipAfterErrors))
             || (ANothingBackedUp && (AConditions & kSkipAfterIdle)));
}

// Follows the shell's quoting while copying the command, because the password needs a different
// escape in each context. Inserted text goes straight to the result and is not scanned again, so
// quotes in the password can't disturb the tracked state.
QString InsertShellPassword(const QString &ACommand, const QString &AMarker, const QString &APassword)
{
    // An empty marker would match at every position without moving forward, and the loop would not
    // end.
    if (AMarker.isEmpty())
        return ACommand;
    enum { Plain, InSingle, InDouble } state = Plain;
    QString result;
    for (qsizetype i = 0; i < ACommand.size();) {
        if (ACommand.mid(i, AMarker.size()).compare(AMarker, Qt::CaseInsensitive) == 0) {
            switch (state) {
            case Plain: result += QString::fromUtf8(ShellQuote(APassword.toUtf8())); break;
            // Inside single quotes nothing can be escaped, so the quote is closed, an escaped one
            // added and a new one opened: it's becomes it'\''s.
            case InSingle: result += QString(APassword).replace(QLatin1Char('\''), QLatin1String("'\\''")); break;
            case InDouble:
                for (QChar c : APassword) {
                    // These four characters keep a special meaning inside double quotes: a$b is
                    // written as a\$b.
                    if (QStringLiteral("\\\"$`").contains(c))
                        result += QLatin1Char('\\');
                    result += c;
                }
                break;
            }
            i += AMarker.size();
            continue;
        }
        const QChar c = ACommand[i];
        result += c;
        ++i;
        // Must come before the backslash test, since a backslash is an ordinary character in
        // single quotes and only the next quote ends them.
        if (state == InSingle) {
            if (c == QLatin1Char('\''))
                state = Plain;
        } else if (c == QLatin1Char('\\') && i < ACommand.size()) {
            // Copied here without a look at its meaning, so an escaped quote doesn't switch the
            // state.
            result += ACommand[i]; // the escaped character, whatever it is
            ++i;
        } else if (c == QLatin1Char('"')) {
            state = state == InDouble ? Plain : InDouble;
        } else if (c == QLatin1Char('\'') && state == Plain) {
            // Reached only for a quote outside double quotes; within them a single quote is plain
            // text.
            state = InSingle;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// TBackupForm

QString TBackupForm::ExpandExecPlaceHolders(const QString &ACommand, const QString &AStatus) const
{
    // For display only: the prompt text stands for the password, and %NAME% environment variables
    // stay as written.
    return ExpandCommand(*this, ACommand, AStatus, QLatin1String(kPasswordPrompt));
}

// RunExternalProgram clears the flag before each start, so it speaks only of the latest program.
void TBackupForm::StopExternalProgramWait()
{
    ExtProgWaitStopped = true;
    CancelProcessWait();
}

void TBackupForm::RunExternalProgram(const TExternalProg &Prog, TInteraction IaMode, int AStatus,
                                     TExtProgResult &Result)
{
    // Reset first, so a command that is empty or not switched on leaves the default result and
    // nothing from an earlier run.
    Result = TExtProgResult();
    if (Prog.Command.isEmpty() || !(Prog.Wait & kWaitRun))
        return;
    // A negative AStatus marks the call before the backup, when there is no status yet and its
    // placeholder becomes empty.
    const bool before = AStatus < 0;
    const QString title = before ? Tr("External program before backup") : Tr("External program after backup");
    const QString status = before ? QString() : QString::number(AStatus);
    const bool prompt = IaMode == TInteraction::iaPrompt || IaMode == TInteraction::iaErrorPrompt;

    // The password stays out of every text that is shown or logged: those
    // are built from the sentinel form, and the password replaces the
    // sentinel only in the text handed to the shell.
    const QString expanded = ExpandForRun(*this, Prog.Command, status);
    // With CmdEnc 1 this replacement text goes into every message below, including the password
    // question.
    const QString shown = CmdEnc == 1 ? Tr("Hidden command line") : ShowPassword(expanded);
    QString password;
    if (Prog.Command.contains(kPasswordPlaceholder, Qt::CaseInsensitive)) {
        QByteArray pwd;
        const QString question = GuardedFormat(Tr("Executing the external program:\r\n%s\r\nrequires a password!"),
                                               CmdEnc == 1 ? shown : ExpandExecPlaceHolders(Prog.Command, status));
        // If the question is cancelled, the program counts as failed and is not started.
        if (EnterAnsiPassword(title, question, false, pwd) != mrOk) {
            Result.State = TExtProgState::epFailed;
            return;
        }
        password = AnsiToPassword(pwd);
    }
    const bool writesLog = Prog.Command.contains(kLogfilePlaceholder, Qt::CaseInsensitive);
    // A process that already has the rights takes the normal path, which can capture output.
    const bool elevated = (Prog.Wait & kWaitAsAdmin) && !IsProcessElevated();

    bool isConsole = false;
    int kind = kExtCmdProgram;
    // Checked with the sentinel still in place, so the password plays no part in finding the
    // program.
    if (!CheckExternalCommand(expanded, isConsole, kind)) {
        Result.State = TExtProgState::epNotFound;
        WriteToLog(1, kLogMarker + GuardedFormat(Tr("External program not found:%s%s"), QStringLiteral(" "), shown));
        if (prompt)
            ShowErrorBox(GuardedFormat(Tr("External program not found:%s%s"), QStringLiteral("\r\n"), shown), 0);
        return;
    }
    WriteToLog(3, kLogMarker + GuardedFormat(Tr("Starting external program: %s"), shown));

    // Two forms are prepared: program and rest for ShellExecuteAndWait, the single line in command
    // for the shell.
    QString rest = expanded;
    QString program = TakeProgram(rest);
    QString command = expanded;
    // A bare name is left as typed, so the shell itself finds the builtin or the program in PATH.
    if (kind != kExtCmdProgram || program.contains(QLatin1Char('/'))) {
        program = ExternalProgramPath(program, kind);
        // A script without execute bit is read by the shell; one with it
        // runs by its path, so its "#!" line chooses the interpreter.
        if (kind == kExtCmdScript && !IsExecutable(program)) {
            // For "job.sh -a" in /tasks, rest becomes "/tasks/job.sh -a" and command "/bin/sh
            // /tasks/job.sh -a".
            rest = (ShellWord(program) + QLatin1Char(' ') + rest).trimmed();
            program = QStringLiteral("/bin/sh");
        }
        command = (ShellWord(program) + QLatin1Char(' ') + rest).trimmed();
    }
    // Done after all splitting and quoting, so blanks or quotes in the password can't shift the
    // word limits.
    command = InsertShellPassword(command, kPasswordSentinel, password);
    rest = InsertShellPassword(rest, kPasswordSentinel, password);

    const QString workDir = ExtProgTaskFolder();
    // The masked bits hold seconds and the calls take milliseconds: 30 becomes 30000.
    const int32_t timeout = (Prog.Wait & kWaitTimeoutMask) * 1000;
    ExtProgWaitStopped = false;
    uint32_t v = 0;
    {
        // The enclosing block ends right after the start, so the log is open again before the
        // outcome is written below.
        TLogRelease release(*this, writesLog);
        if (elevated) {
            // An elevated start of a file that is no program would open it
            // in the desktop's opener as root.
            if (kind != kExtCmdShortcut && program.contains(QLatin1Char('/')) && !IsExecutable(program))
                v = ERROR_ACCESS_DENIED;
            else
                v = ShellExecuteAndWait(program, rest, workDir, false, timeout, true);
        } else if (kind == kExtCmdShortcut) {
            // A desktop file gets neither arguments nor the task's time limit.
            v = ShellExecuteAndWait(program, QString(), workDir, false, 0, false);
        } else {
            uint8_t flags = 0;
            QStringList output;
            QStringList *outputList = nullptr;
            if (isConsole && (Prog.Wait & kWaitShowConsole)) {
                flags = epCaptureOutput | epCaptureErrors | epShowOutput;
            } else if (isConsole) {
                // Without a console view the output is still captured, into a list nobody reads.
                flags = epCaptureOutput;
                outputList = &output; // read and discarded
            }
            v = ExecuteConsoleProcess(command, workDir, flags, timeout, false, outputList);
        }
    }

    uint32_t code = 0;
    // The same text twice: on one line for the log, with a line break for the error box.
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
        // The message names the signal, while Result keeps the full code: 137 is shown as signal
        // 9.
        const QString detail = GuardedFormat(Tr("Terminated by signal %u"), code - 128);
        WriteToLog(1, kLogMarker + errorHead + QStringLiteral(" -> ") + detail);
        if (prompt)
            ShowErrorBox(errorBoxHead + QStringLiteral("\r\n") + detail, 0);
        break;
    }
    case TExtProgOutcome::eoTimeOut: {
        Result = {TExtProgState::epFailed, int32_t(WAIT_TIMEOUT)};
        const QString text = GuardedFormat(Tr("Time out executing external program: %s"), shown);
        WriteToLog(1, kLogMarker + text);
        // A timeout can still count as done, either by the task's setting without a question or by
        // the user's consent. The code remains WAIT_TIMEOUT in both cases.
        if (Prog.Wait & kWaitIgnoreTimeout)
            Result.State = TExtProgState::epDone;
        else if (prompt && ConfirmBox(text + QStringLiteral("\r\n") + Tr("Continue backup?")))
            Result.State = TExtProgState::epDone;
        break;
    }
    case TExtProgOutcome::eoStartError: {
        Result = {TExtProgState::epFailed, int32_t(code)};
        // Here the code is a system error number and not an exit code, so it can be turned into
        // readable text.
        const QString detail = SystemErrorText(code);
        WriteToLog(1, kLogMarker + errorHead + QStringLiteral(" -> ") + detail);
        if (prompt)
            ShowErrorBox(errorBoxHead + QStringLiteral("\r\n") + detail, 0);
        break;
    }
    }
}

// The prompt belongs to no source entry, hence ssNoSrc; the destination comes from the current
// run.
void TBackupForm::ShowExtProgPrompt(const QString &AHint, const QString &APrompt)
{
    IProgressWindow &window = ProgressWindow();
    window.SetDestination(Run().BaseDest);
    window.UpdatePrompt(TSourceSelection::ssNoSrc, AHint, APrompt, 0);
    window.SetLockStatus(2);
}

QString TBackupForm::GetSourceVolumeName() const
{
    // The first source entry stands for the whole task, and without this check there would be no
    // entry 0 to read. An unreadable label gives an empty name too.
    if (SelectedDirBox.Count() == 0)
        return QString();
    QString label;
    if (!GetVolumeLabel(ResolvedVolumePath(SelectedDirBox.Objects(0).SPath, false), label))
        return QString();
    return label;
}

} // namespace vl

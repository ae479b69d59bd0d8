// The command line, the unattended run of groups and the runs of the main
// program under a group's account.
#include "starter/StarterMain.h"
#include "starter/AppDialog.h"

#include "core/CommandLine.h"
#include "core/DateTime.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "engine/Mailer.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "platform/VisibleText.h"
#include "ui/ChoiceDialogs.h"

#include <QFile>

#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <thread>

namespace vl::StarterMain {

namespace {

// Turns the command line into settings, runs backup groups unattended or from the window, and
// starts the main program as a child under each group's account. An unattended run calls
// ParseCommandLine first, then CheckForce, which walks the named groups through RunGroup. RunGroup
// builds the child's command line, starts one or more processes and polls them until they end.
// Results travel back through Report and NoteFailure into three shared members: LogList collects
// the lines, ErrCount decides on the error mail and ExitCode keeps the first failure. The log
// file, the stderr line and the mail are built from these, so they come after the groups and
// before any shutdown or suspend.
const QString kErrorMark = QStringLiteral("  *** ");
const QString kInfoMark = QStringLiteral("  ==> ");
const QString kTaskIndent = QStringLiteral("      ");
const QString kMainProgram = QString::fromUtf8(kMainProgramName);

QString NowText()
{
    return FormatDateTime(QStringLiteral("c"), Now());
}

} // namespace

// ---- Command line -----------------------------------------------------------

void TMainForm::ParseCommandLine(const QStringList &Args)
{
    CommandLineWarnings.clear();
    for (const QString &arg : Args) {
        if (!IsSwitchArgument(arg)) {
            // Must be tested before ConfigList grows: only the first plain argument becomes
            // LastTask. With the arguments Home and Work, LastTask is "Home" and ConfigList is
            // "Home,Work", which CheckForce splits at the commas again.
            if (LastTask.isEmpty() && ConfigList.isEmpty())
                LastTask = arg;
            if (!ConfigList.isEmpty())
                ConfigList += QLatin1Char(',');
            ConfigList += arg;
            continue;
        }
        const QString sw = arg.mid(1);
        // A working copy: IsOptionWithValue leaves the switch's value in it. The later tests set
        // it back to the whole switch first, so none depends on what an earlier call left there.
        QString value = sw;
        // A lone "/" or "-" (or "/:x") would abbreviate every switch.
        if (sw.isEmpty() || sw.startsWith(QLatin1Char(':'))) {
            CommandLineWarnings << UnknownSwitchWarning(arg);
        } else if (IsOptionAbbrev(sw, QStringLiteral("force"))) {
            Force = true;
        } else if (IsOptionAbbrev(sw, QStringLiteral("term"))) {
            TermProgs = true;
        } else if (IsOptionWithValue(value, QStringLiteral("logmode"))) {
            bool ok = false;
            const int n = value.trimmed().toInt(&ok);
            // An empty value turns the log on, as does a number other than 0. "/logmode:0" turns
            // it off, and "/logmode:abc" only warns and keeps WriteLog.
            if (ok || value.trimmed().isEmpty())
                WriteLog = !ok || n != 0;
            else
                CommandLineWarnings << NotANumberWarning(arg, value, QStringLiteral("logmode"));
        } else if (IsOptionAbbrev(sw, QStringLiteral("prompt"))) {
            ActPrompt = true;
        } else if (IsOptionAbbrev(sw, QStringLiteral("lockscreen"))) {
            FLockScreen = true;
        } else if (IsOptionAbbrev(sw, QStringLiteral("dark"))) {
            UseDarkMode = true;
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("end"))) {
            // Empty is caught first, because an empty text would pass as an abbreviation of the
            // first word tested. Where two words share a beginning, the one tested first wins, so
            // lockdown goes before logoff.
            if (value.isEmpty()) {
                CommandLineWarnings << UnknownValueWarning(arg, value);
            } else if (IsOptionAbbrev(value, QStringLiteral("shutdown"))) {
                LogOffMode = TDownMode::dmShutdown;
            } else if (IsOptionAbbrev(value, QStringLiteral("lockdown"))) {
                // The same end mode as shutdown; the difference is the lock request, which
                // CheckForce makes before the groups run.
                LogOffMode = TDownMode::dmShutdown;
                FLockScreen = true;
            } else if (IsOptionAbbrev(value, QStringLiteral("logoff"))) {
                LogOffMode = TDownMode::dmLogOff;
            } else if (IsOptionAbbrev(value, QStringLiteral("restart"))) {
                LogOffMode = TDownMode::dmRestart;
            } else if (IsOptionAbbrev(value, QStringLiteral("poweroff"))) {
                LogOffMode = TDownMode::dmPowerOff;
            } else {
                CommandLineWarnings << UnknownValueWarning(arg, value);
            }
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("suspend"))) {
            if (!value.isEmpty() && IsOptionAbbrev(value, QStringLiteral("standby")))
                SuspendMode = TSuspendMode::smStandby;
            else if (!value.isEmpty() && IsOptionAbbrev(value, QStringLiteral("hibernate")))
                SuspendMode = TSuspendMode::smHibernate;
            else
                CommandLineWarnings << UnknownValueWarning(arg, value);
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("ini"))) {
            IniArg = value;
        } else if (value = sw; IsOptionWithValue(value, QStringLiteral("lang"))) {
            // Velkor's switch: the starter has no language of its own.
            CommandLineWarnings << GuardedFormat(
                Tr("Switch \"%s\" ignored: VlStarter shows its texts in the language chosen in Velkor"), arg);
        } else if (value = sw; !IsOptionWithValue(value, QStringLiteral("erractions"))) {
            // "/erractions:" is for the backup program: the starter options
            // of a task carry it. Any other switch is a typo.
            CommandLineWarnings << UnknownSwitchWarning(arg);
        }
    }
    PrintCommandLineWarnings("VlStarter", CommandLineWarnings);
}

// ---- Unattended run -----------------------------------------------------------

bool TMainForm::CheckForce()
{
    const bool result = Force;
    if (VlPath.isEmpty()) {
        ShowErrorBox(GuardedFormat(Tr("\"%s\" not found on this system!"), kMainProgram), 0);
        // Without the main program nothing can be started, but only an unattended run turns that
        // into an exit code.
        if (Force)
            NoteFailure(5);
        return result;
    }
    if (!Force)
        return false;

    // Set when the choice cannot be shown: no group runs, and the failure
    // is logged and mailed like any other error.
    QString noChoice;
    if (ActPrompt && !PasswordsCanBeAsked()) {
        // Nobody can answer: the run must not go on as if Cancel was chosen
        // by a user, nor end the session unasked.
        noChoice = Tr("The choice of the action after the backups cannot be shown without a display.");
        WriteServiceLog(noChoice);
        // Both modes are cleared, so the steps at the end of this method leave the session and the
        // system alone.
        LogOffMode = TDownMode::dmNone;
        SuspendMode = TSuspendMode::smNone;
    } else if (ActPrompt) {
        QString names = ConfigList;
        names.replace(QLatin1Char(','), QStringLiteral(", "));
        const QStringList buttons{Tr("Only backup"),      Tr("Backup + Standby"), Tr("Backup + Hibernate"),
                                  Tr("Backup + Logoff"),  Tr("Backup + Restart"), Tr("Backup + Shutdown")};
        const int choice = SelectChoice(kMainProgram,
                                        Tr("Start configurated backups as different user:") + QLatin1Char('\n') + names,
                                        TMsgDlgType::mtConfirmation, TFontStyles{TFontStyle::fsBold}, buttons,
                                        Tr("Terminate all running programs before starting backups"), 200,
                                        int(buttons.size()));
        // A negative choice is a cancel. It returns before the log is begun, so no log, mail or
        // exit code comes from it, and true still says the call was dealt with.
        if (choice < 0)
            return true;
        // The check box replaces what "/term" had set. The button's index sits in the low byte and
        // the check box in a separate bit: index 3 with the box checked gives TermProgs true and,
        // after the mask, case 3, the logoff.
        TermProgs = (choice & kChoiceOptionChecked) != 0;
        switch (choice & 0xff) {
        case 1: SuspendMode = TSuspendMode::smStandby; break;
        case 2: SuspendMode = TSuspendMode::smHibernate; break;
        case 3: LogOffMode = TDownMode::dmLogOff; break;
        case 4: LogOffMode = TDownMode::dmRestart; break;
        case 5: LogOffMode = TDownMode::dmShutdown; break;
        default: break;
        }
    }

    // Has to come before the first Report, since it empties LogList. ErrCount starts at zero here
    // for the same reason: everything counted from now on belongs to this run.
    BeginRunLog();
    ErrCount = 0;
    if (!noChoice.isEmpty())
        Report(false, noChoice);
    if (TermProgs && noChoice.isEmpty())
        TerminatePrograms(false);
    if (FLockScreen && noChoice.isEmpty()) {
        QString detail;
        // A failed lock is only logged. It raises neither ErrCount nor ExitCode, and the backups
        // go ahead.
        if (const uint32_t err = RequestPowerAction(TPowerAction::LockSession, false, &detail))
            LogList << kErrorMark + Tr("The screen could not be locked: %1")
                                        .arg(detail.isEmpty() ? SystemErrorMessage(err) : detail);
    }

    // An empty rest skips the loop when the choice could not be shown, while the end line, the
    // log, the stderr line and the mail below still take place.
    QString rest = noChoice.isEmpty() ? ConfigList : QString();
    while (!rest.isEmpty()) {
        const QString name = SplitNextToken(rest, QLatin1Char(','));
        int index = -1;
        for (size_t i = 0; i < Groups.size(); ++i) {
            // Group names are compared without regard to case, and the first match is taken if two
            // groups have the same name.
            if (Groups[i]->Desc.compare(name, Qt::CaseInsensitive) == 0) {
                index = int(i);
                break;
            }
        }
        if (index < 0) {
            // A wrong name counts as an error and sets the exit code, but the groups after it
            // still run.
            Report(false, Tr("Unknown group: ") + name);
            continue;
        }
        AddGroupLogLine(*Groups[size_t(index)]);
        // False comes only from a password that was not given, and it ends the whole list.
        // RunGroup has already counted it, so the line is added straight to LogList and not
        // through Report, which would count it twice.
        if (!RunGroup(index, false)) {
            LogList << kErrorMark + Tr("Canceled by user");
            break;
        }
    }

    LogList << kInfoMark + Tr("End") + QStringLiteral(": ") + NowText();
    // Announced before it happens, because the log is written and mailed before the power action.
    // An end mode goes before a suspend mode if both are set, in the same order as the calls at
    // the end.
    switch (LogOffMode) {
    case TDownMode::dmShutdown:
    case TDownMode::dmPowerOff: LogList << kInfoMark + Tr("The system will be shut down!"); break;
    case TDownMode::dmRestart: LogList << kInfoMark + Tr("The system will be restarted!"); break;
    case TDownMode::dmLogOff: LogList << kInfoMark + Tr("The user will be logged off!"); break;
    default:
        if (SuspendMode == TSuspendMode::smStandby)
            LogList << kInfoMark + Tr("The system will enter the standby state!");
        else if (SuspendMode == TSuspendMode::smHibernate)
            LogList << kInfoMark + Tr("The system will enter the hibernate state!");
        break;
    }

    // Clearing WriteLog here makes the stderr line below say that no log file was written, and not
    // name one that could not be opened.
    if (WriteLog && !WriteRunLog())
        WriteLog = false;

    // Without a display nobody sees a box: a failed run tells the caller
    // what failed and where to look, in one line on stderr.
    if (ExitCode != 0 && !PasswordsCanBeAsked()) {
        QString what;
        // The first marked line gives the reason. For the groups Home and Work where Work is
        // unknown, "  *** Unknown group: Work" loses its six-character mark and the output reads
        // "VlStarter: Home,Work: exit code 5 - Unknown group: Work - " followed by the log file.
        for (const QString &line : LogList) {
            if (line.startsWith(kErrorMark)) {
                what = line.mid(kErrorMark.size()).trimmed();
                break;
            }
        }
        QString out = QStringLiteral("VlStarter: ") + ConfigList + QStringLiteral(": ") + Tr("exit code")
                      + QLatin1Char(' ') + QString::number(ExitCode);
        if (!what.isEmpty())
            out += QStringLiteral(" - ") + what;
        out += QStringLiteral(" - ") + (WriteLog ? Tr("log file: ") + LogName : Tr("no log file written"));
        std::fputs(EncodeFileName(out + QLatin1Char('\n')).constData(), stderr);
        std::fflush(stderr);
    }

    // Depends on ErrCount and not on ExitCode: a program that could not be ended causes a mail
    // even though every backup went well and the exit code is 0.
    if (MailData.Enabled && ErrCount > 0)
        SendErrorMail(MailData);

    // Last of all, since the session or the whole system may go away with it; anything placed
    // after this might not get done.
    if (LogOffMode != TDownMode::dmNone)
        ShutdownAfterRun(LogOffMode);
    else if (SuspendMode != TSuspendMode::smNone)
        SuspendAfterRun(SuspendMode);
    return true;
}

void TMainForm::BeginRunLog()
{
    LogList.clear();
    LogList << ProgramInfo.InternalName + BitnessText() + QStringLiteral(" (") +
                   ProgramVersionCaption(4, QStringLiteral("0.0.0.0")) + QLatin1Char(')');
    LogList << kInfoMark + Tr("Start: ") + NowText();
}

void TMainForm::AddGroupLogLine(const TTaskProperties &AGroup)
{
    LogList << QStringLiteral("  ->  ") + Tr("Backup group:") + QLatin1Char(' ') + AGroup.Desc + QStringLiteral(" - ") +
                   Tr("User name: ") + AGroup.User;
}

// Appends the collected lines to the log file, followed by an empty line that separates the runs.
// False means the file could not be opened, even at the second try two seconds later; the reason
// then goes to the service log.
bool TMainForm::WriteRunLog()
{
    QFile log(LogName);
    // The run log names accounts and tasks: the owner's only.
    const auto mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text;
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    bool open = log.open(mode, perms);
    if (!open) {
        // Another run may hold it a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        open = log.open(mode, perms);
    }
    if (!open) {
        WriteServiceLog(Tr("The run log \"%1\" cannot be written: %2").arg(LogName, log.errorString()));
        return false;
    }
    // The permissions given to open() take effect only when it creates the file, so a log that
    // already exists needs this step of its own.
    NarrowToOwner(log.handle());
    QByteArray text;
    // One line each, whatever the task and group names in them hold.
    for (const QString &line : LogList)
        text += VisibleText(line).toUtf8() + '\n';
    text += '\n';
    log.write(text);
    log.close();
    return true;
}

// The counterpart of CheckForce for a single group started from the window. Errors appear in boxes
// and in the log, but neither the exit code nor the mail is involved. AIndex must be a valid index
// into Groups.
void TMainForm::RunGroupInteractive(int AIndex)
{
    // The window's run goes into the run log as well, so that "Show
    // VlStarter log file" shows it.
    BeginRunLog();
    AddGroupLogLine(*Groups.at(size_t(AIndex)));
    if (!RunGroup(AIndex, true))
        LogList << kErrorMark + Tr("Canceled by user");
    LogList << kInfoMark + Tr("End") + QStringLiteral(": ") + NowText();
    if (!LogName.isEmpty())
        WriteRunLog();
}

// Both ways put a marked line into LogList. Interactive also shows it in a box; unattended counts
// it and sets exit code 5 if none is set yet. A caller with a more exact code must therefore call
// NoteFailure before this.
void TMainForm::Report(bool Interactive, const QString &AText)
{
    if (Interactive) {
        LogList << kErrorMark + AText;
        ShowErrorBox(AText, 0);
        return;
    }
    LogList << kErrorMark + AText;
    ++ErrCount;
    NoteFailure(5);
}

void TMainForm::NoteFailure(int ACode)
{
    // The first failure in run order is the program's result.
    if (ExitCode == 0)
        ExitCode = ACode >= 1 && ACode <= 6 ? ACode : 5;
}

// ---- Groups ---------------------------------------------------------------------

QString TMainForm::GroupCommandLine(int AIndex) const
{
    return GroupCommandLine(*Groups.at(size_t(AIndex)));
}

// Builds the part that all tasks of the group share. RunGroup appends the task files, and for
// parallel runs the delay and instance switches too. Optional switches are left out when their
// setting is empty or off.
QString TMainForm::GroupCommandLine(const TTaskProperties &group) const
{
    QString cmd = ChildCommandWord(VlPath) + QStringLiteral(" /startapp:vlstarter") +
                  ChildCommandSwitch(QStringLiteral("prompt"), StatusPromptValue(group.Status));
    if (!AIniPath.isEmpty())
        cmd += ChildCommandSwitch(QStringLiteral("ini"), AIniPath);
    if (!group.AltLogDir.isEmpty())
        cmd += ChildCommandSwitch(QStringLiteral("logdir"), group.AltLogDir);
    if (group.NoSplash)
        cmd += QStringLiteral(" /hide");
    if (!group.PlaySound)
        cmd += QStringLiteral(" /nosound");
    if (group.RunAs)
        cmd += QStringLiteral(" /elevate");
    if (StatusAddsWait(group.Status))
        cmd += ChildCommandSwitch(QStringLiteral("wait"), QString::number(group.Delay));
    cmd += QStringLiteral(" /force /noaction");
    return cmd;
}

// Returns false only if the password was not given. A group without checked tasks, a failed start
// and a failed backup all return true after being reported, so the caller goes on with its next
// group.
bool TMainForm::RunGroup(int AIndex, bool Interactive)
{
    // A copy: while the run waits, the window may store or replace groups.
    const TTaskProperties group = *Groups.at(size_t(AIndex));
    // Holds the positions in the full task list and not a new count, because the parallel run
    // derives the delay and the instance number from them.
    QList<int> enabled;
    for (int i = 0; i < group.Tasks.size(); ++i) {
        if (group.IsChecked(i))
            enabled << i;
    }
    // Without a task file the main program would run all its own schedule
    // entries: nothing starts.
    if (enabled.isEmpty()) {
        Report(Interactive, Tr("No backup tasks specified!"));
        return true;
    }

    // An empty account is the own one, and root starts any account without
    // one: no password is needed then.
    QString pwd;
    if (!group.User.isEmpty() && ::geteuid() != 0) {
        // The stored password is used only if the group does not ask for one and it is not empty;
        // otherwise the user is asked.
        if (!group.PwdPrompt && !group.Pwd.isEmpty()) {
            pwd = group.Pwd;
        } else if (!QueryPasswordAt(
                       kDefaultPos, Form.Caption(),
                       GuardedFormat(Tr("Enter the password for user \"%s\"\r\nto start the the backups of group \"%s\""),
                                     group.User, group.Desc),
                       pwd)) {
            // Counted without a log line, as CheckForce adds "Canceled by user" when it sees the
            // false result. In the window a cancel is no error.
            if (!Interactive) {
                // Unattended nobody could answer: the group did not run.
                ++ErrCount;
                NoteFailure(5);
            }
            return false;
        }
    }

    // Lives until the method returns and so spans the starts and the waiting on both paths below.
    // It is created after the password question, so a canceled or empty group does not get this
    // far.
    TRunScope running(*this);
    const QString base = GroupCommandLine(group);
    const QString taskLabel = Tr("Backup task");
    // Used for parallel and single runs alike; codes of zero or less are not reported. NoteFailure
    // goes first because Report would otherwise set 5: with code 3 the exit code becomes 3 and
    // Report's own call changes nothing. In the window, code 4 is passed over without box or log
    // line if Status is 2 or more.
    const auto reportResult = [&](int ACode, const QString &AText) {
        if (ACode <= 0)
            return;
        if (!Interactive) {
            NoteFailure(ACode);
            Report(false, AText);
        } else if (!(ACode == 4 && group.Status >= 2)) {
            Report(true, AText);
        }
    };

    // One process for each checked task. All are started first and then waited for together.
    if (group.ParProc) {
        // The children belong to this run: the window may change its groups
        // meanwhile without losing them.
        struct TChild {
            QString File;
            TProcessHandle Handle;
        };
        std::vector<TChild> children;
        for (const int i : enabled) {
            const QString file = group.TaskFile(i);
            LogList << kTaskIndent + taskLabel + QStringLiteral(": ") + file;
            QString cmd = base;
            // Both values follow the position in the full list. With tasks 0 and 2 checked and a
            // StartDelay of 10, the first child gets no delay and instance 1, the other a delay of
            // 20 and instance 3.
            if (group.StartDelay > 0 && i > 0)
                cmd += ChildCommandSwitch(QStringLiteral("delay"), QString::number(i * group.StartDelay));
            cmd += ChildCommandSwitch(QStringLiteral("xinst"), QString::number(i + 1));
            cmd += QLatin1Char(' ') + ChildCommandWord(file);
            TProcessHandle handle;
            QString err;
            if (StartInstance(group.User, pwd, cmd, handle, err)) {
                children.push_back({file, std::move(handle)});
            } else {
                // A child that does not start is reported and the others still get their turn. The
                // specific code must be noted before Report puts in its general 5.
                if (!Interactive)
                    NoteFailure(kRunStartFailed);
                Report(Interactive, err);
            }
            // ProcessMessages may be unset, so it is tested before each call. It lets the window
            // handle its events while this method keeps control.
            if (ProcessMessages)
                ProcessMessages();
        }
        bool running = true;
        while (running) {
            // Assumes that all are done until a child proves otherwise; the loop ends after a full
            // pass without an active one. The short wait inside PollInstance keeps it from
            // spinning.
            running = false;
            for (TChild &child : children) {
                if (!child.Handle)
                    continue;
                QString err;
                const int code = PollInstance(child.Handle, err);
                if (code == kRunStillActive) {
                    running = true;
                    continue;
                }
                // An empty handle marks the child as finished, so later passes skip it and its
                // result is reported just once. The task file is added to the text because several
                // children may fail.
                child.Handle.reset();
                reportResult(code, err + QStringLiteral(" - ") + taskLabel + QStringLiteral(": ") + child.File);
            }
            if (ProcessMessages)
                ProcessMessages();
        }
        return true;
    }

    // All checked tasks go to a single process, which yields one result for the whole group.
    QString cmd = base;
    for (const int i : enabled) {
        const QString file = group.TaskFile(i);
        cmd += QLatin1Char(' ') + ChildCommandWord(file);
        LogList << kTaskIndent + taskLabel + QStringLiteral(": ") + file;
    }
    QString err;
    // A failed start comes back as a code with its text too, so this path needs no separate
    // handling for it.
    const int code = RunAndWait(group.User, pwd, cmd, err);
    reportResult(code, err);
    return true;
}

// ---- Children -------------------------------------------------------------------

bool TMainForm::StartInstance(const QString &User, const QString &Pwd, const QString &CmdLine,
                              TProcessHandle &Handle, QString &ErrText)
{
    ErrText.clear();
    QString domain, name;
    SplitAccount(User, domain, name);
    try {
        // No account name means the child runs under the present one, and neither the password nor
        // the display hand-over is needed.
        if (name.isEmpty()) {
            Handle = StartProcess(CmdLine, QString());
            return true;
        }
        // Where this session has an X11 display, the child of the other
        // account gets it with a private copy of its cookie, so "Edit" can
        // show the task window; without one it runs headless as before.
        TOtherUserDisplay display;
        QString noDisplay;
        // display has to stay alive until the process is started, as its script part goes in front
        // of the command and its environment is passed along. If there is none, the reason in
        // noDisplay is not reported and the start goes on without it.
        if (OtherUserDisplay(display, noDisplay))
            Handle = StartProcessAsUser(name, domain, Pwd, display.Script + CmdLine, QString(), display.Environment);
        else
            Handle = StartProcessAsUser(name, domain, Pwd, CmdLine, QString());
        return true;
    } catch (const Exception &e) {
        ErrText = Tr("Error on starting Velkor: %1").arg(e.Message());
    } catch (const std::exception &e) {
        ErrText = Tr("Error on starting Velkor: %1").arg(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// Waits briefly for the child and sorts the result into four cases: still active, ended with 0,
// ended with an exit code, or failed without one. ErrText is empty in the first two and filled in
// the others.
int TMainForm::PollInstance(TProcessHandle &Handle, QString &ErrText)
{
    ErrText.clear();
    const uint32_t result = WaitForProcess(Handle, 100, false);
    if (result == WAIT_TIMEOUT)
        return kRunStillActive;
    if (result == 0)
        return 0;
    // This bit tells an exit code from a system error number. With the bit set and 4 in the low
    // byte, the mask gives 4; without the bit the value is looked up as a system error.
    if (result & kExitCodeBit) {
        const int code = int(result & 0xff);
        ErrText = GuardedFormat(Tr("Error reported by Velkor: %s"), TaskErrorText(code));
        return code;
    }
    ErrText = GuardedFormat(Tr("Error on executing Velkor: %s"), SystemErrorMessage(result));
    return kRunNoExitCode;
}

// Blocks until the child has ended, but runs the window's events between polls. The returned code
// is the child's own or one of the kRun values for a failed start or a missing exit code; ErrText
// belongs to it.
int TMainForm::RunAndWait(const QString &User, const QString &Pwd, const QString &CmdLine, QString &ErrText)
{
    TProcessHandle handle;
    if (!StartInstance(User, Pwd, CmdLine, handle, ErrText))
        return kRunStartFailed;
    for (;;) {
        const int code = PollInstance(handle, ErrText);
        if (code != kRunStillActive)
            return code;
        if (ProcessMessages)
            ProcessMessages();
    }
}

// Ends the programs that have windows. If they cannot be listed, that is a notice and not an
// error: nothing is counted and the run continues.
void TMainForm::TerminatePrograms(bool Interactive)
{
    QList<TAppWindow> windows;
    if (!ListAppWindows(windows)) {
        QString text;
        switch (AppWindowSystem()) {
        case TAppWindowSystem::awX11:
            text = Tr("The window manager does not list the running programs: no program was terminated.");
            break;
        case TAppWindowSystem::awWaylandOnly:
            text = Tr("Running programs cannot be listed under Wayland: no program was terminated.");
            break;
        default:
            text = Tr("No X11 display answers: running programs cannot be listed and no program was terminated.");
            break;
        }
        if (Interactive)
            ShowInfoBox(text, 0);
        else
            LogList << kInfoMark + text;
        return;
    }
    const QList<TEndResult> results = EndAppPrograms(windows, ProgramEndWaits);
    // results and windows run in parallel, so index i means the same program in both. The caption
    // and machine name are taken from windows on that ground, and neither list may be sorted or
    // filtered on its own.
    for (qsizetype i = 0; i < results.size(); ++i) {
        const TEndResult &r = results[i];
        const QString name = r.ImagePath.isEmpty() ? windows[i].Caption : r.ImagePath;
        QString detail;
        // The continue statements here belong to the for loop: closed and terminated programs are
        // done with, and unknown outcomes are passed over. Only eoFailed leaves the switch and
        // reaches the failure texts below.
        switch (r.Outcome) {
        case TEndOutcome::eoClosed:
            if (!Interactive)
                LogList << kTaskIndent + Tr("Program closed: ") + name;
            continue;
        case TEndOutcome::eoTerminated:
            if (!Interactive)
                LogList << kTaskIndent + Tr("Program terminated: ") + name;
            continue;
        case TEndOutcome::eoFailed: break;
        default: continue;
        }
        switch (r.Failure) {
        case TEndFailure::efNoProcess: detail = Tr("The window does not name its process."); break;
        case TEndFailure::efOtherMachine:
            detail = GuardedFormat(Tr("The program runs on another computer (%s)."), windows[i].Machine);
            break;
        case TEndFailure::efOtherUser: detail = SystemErrorMessage(ERROR_ACCESS_DENIED); break;
        case TEndFailure::efSignal: detail = SystemErrorMessage(ErrnoToError(r.Errno)); break;
        default: detail = Tr("The program did not end."); break;
        }
        const QString message = GuardedFormat(Tr("Terminating of \"%s\" failed:"), name);
        if (Interactive) {
            ShowErrorBox(message + QLatin1Char('\n') + detail, 0);
            continue;
        }
        LogList << kErrorMark + message << kTaskIndent + detail;
        // Counted for the error mail; the exit code tells how the backups
        // went.
        ++ErrCount;
    }
}

// Sends LogList as the message body and does nothing without a mailer. The mailer object outlasts
// this call, so headers and body are cleared before they are filled.
void TMainForm::SendErrorMail(const MailDlg::TMailData &AData)
{
    if (!mMailer)
        return;
    TmMailer &mailer = *mMailer;
    mailer.Subject = AData.Subject.isEmpty() ? Tr("VlStarter error report") : AData.Subject;
    mailer.Recipients.SetEMailAddresses(AData.Recipients);
    mailer.Host = AData.SMTP;
    mailer.Port = AData.Port;
    mailer.UserId = AData.Username;
    mailer.Password = AData.Password;
    mailer.SetSecureTransfer(AData.SecureMode);
    mailer.HeloName = kMainProgram;
    mailer.SetLogname(GetLogFolder() + QStringLiteral("VlSmtp.log"));
    mailer.SetWriteLogFile(AData.WriteLog);
    // A Sender with "@" is taken as the address. Otherwise it is only the display name and ReplyTo
    // supplies the address: with the Sender "Backup server", the mail comes from the ReplyTo
    // address under that name. The Sender header below uses whichever address was chosen.
    if (AData.Sender.contains(QLatin1Char('@')))
        mailer.From = TEmailAddressItem(AData.Sender, QStringLiteral("VlStarter"));
    else
        mailer.From = TEmailAddressItem(AData.ReplyTo, AData.Sender);
    mailer.ClearExtraHeaders();
    mailer.AddExtraHeader(QStringLiteral("User-Agent"), ProgVersName);
    mailer.AddExtraHeader(QStringLiteral("Sender"), mailer.From.Address);
    mailer.AddExtraHeader(QStringLiteral("Reply-To"), AData.ReplyTo);
    mailer.ClearBody();
    // The count picks the wording: 1 gives "1 error:" and 3 gives "3 errors:".
    mailer.AddToBody(Tr("VlStarter error report") + QStringLiteral(" - ") +
                     CountText(QString(), Tr("1 error"), Tr("%u errors"), ErrCount) + QLatin1Char(':'));
    mailer.AddToBody(QString());
    // One line each, the names in them escaped as in the log.
    for (const QString &line : LogList)
        mailer.AddToBody(VisibleText(line));
    // A report that cannot be sent must not end the run; it is noted where
    // an unattended program's messages go.
    bool sent = false;
    QString failure;
    // A false result and an exception end in the same service log line. The text is the mailer's
    // first error or the exception's message, and stays empty if neither gives one.
    try {
        sent = mailer.Send();
        if (!sent && !mailer.ErrorList().isEmpty())
            failure = mailer.ErrorList().constFirst().ErrMsg;
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    if (!sent)
        WriteServiceLog(Tr("The error report could not be sent: %1").arg(failure));
    // Switched off again because the setting would otherwise stay on in the mailer for its next
    // use.
    mailer.SetWriteLogFile(false);
}

} // namespace vl::StarterMain

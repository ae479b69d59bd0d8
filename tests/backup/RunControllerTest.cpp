// The ways into a run and out of it: task files that cannot be run, runs
// that end before the backup, the lock file, unexpected errors, and the
// small helpers of the run entry (zip name, command text, external flags).
#include "backup/editor/BackupForm.h"
#include "RunJobFixture.h"

#include "backup/run/BackupEngine.h"
#include "backup/run/RunContext.h"

#include "common/MessageRecorder.h"
#include "core/DateTime.h"
#include "core/XlFileUtils.h"
#include "core/Exceptions.h"
#include "core/StringUtils.h"
#include "core/WindowServices.h"
#include "platform/FileLock.h"
#include "platform/SysErrors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <stdexcept>

namespace vl::test {
namespace {

QByteArray Utf16LE(const QString &AText)
{
    QByteArray b;
    for (QChar c : AText) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

class RunControllerTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        EventLogAvailable = true;
    }
    QString DefaultLog() const
    {
        return QString::fromUtf8(ReadIfExists(ProgramLogName)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    QString Events() const { return QString::fromUtf8(ReadIfExists(Logs + QStringLiteral("/events.txt"))); }
    QString LockPath() const { return SettingsFolder + QLatin1String(kLockFileName); }
};

// ---- Task files that cannot be run ----

TEST_F(RunControllerTest, MissingTaskFileEndsWithExitCode1AndReportsByInteraction)
{
    Main.AutoTasks[2].TaskName = QStringLiteral("Nightly");
    const QString path = Tasks + QStringLiteral("/missing.buj");
    const QString box = QStringLiteral("File\r\n\"") + path + QStringLiteral("\"\r\nnot found!");
    struct TCase {
        int Nr;
        TInteraction Ia;
        QString Box; // empty: no box
        QString Desc;
    };
    const TCase cases[] = {
        {0, TInteraction::iaPrompt, box, QStringLiteral("Backup task: missing.buj")},
        {3, TInteraction::iaDelay, QStringLiteral("Automatic backup 3: ") + box,
         QStringLiteral("Automatic backup 3: Nightly")},
        {3, TInteraction::iaQuietError, QStringLiteral("Automatic backup 3: ") + box,
         QStringLiteral("Automatic backup 3: Nightly")},
        {3, TInteraction::iaQuiet, QString(), QStringLiteral("Automatic backup 3: Nightly")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.Ia));
        QFile::remove(ProgramLogName);
        QFile::remove(Logs + QStringLiteral("/events.txt"));
        TMessageRecorder boxes;
        const TRun r = Run(path, c.Nr, c.Ia);
        EXPECT_EQ(r.Result, TBuResult::brError);
        EXPECT_EQ(r.Exit, 1);
        EXPECT_EQ(Main.FailedTask(), c.Nr);
        const QString log = DefaultLog();
        EXPECT_TRUE(LineStarting(log, QStringLiteral("  ==> ")).endsWith(QStringLiteral(" - ") + c.Desc)) << log.toStdString();
        EXPECT_TRUE(LineStarting(log, QStringLiteral("  *** ")).endsWith(QStringLiteral(" - File not found: ") + path))
            << log.toStdString();
        EXPECT_EQ(boxes.Texts, c.Box.isEmpty() ? QStringList() : QStringList{c.Box});
        EXPECT_EQ(Events().contains(QStringLiteral("0xC000000E")), c.Box.isEmpty()) << Events().toStdString();
    }
}

TEST_F(RunControllerTest, UnreadableTaskFileIsAnInvalidConfiguration)
{
    const QString path = Tasks + QStringLiteral("/damaged.buj");
    WriteBytes(path, "no task here\r\n");
    const TRun r = Run(path, 0, TInteraction::iaQuiet);
    EXPECT_EQ(r.Result, TBuResult::brError);
    EXPECT_EQ(r.Exit, 6);
    const QString log = DefaultLog();
    EXPECT_TRUE(HasLine(log, QStringLiteral("  *** Invalid task configuration: ") + path)) << log.toStdString();
    // The cause the loader reported comes after it.
    EXPECT_TRUE(LineStarting(log, QStringLiteral("  --> ")).contains(QStringLiteral("damaged or incomplete")))
        << log.toStdString();
    EXPECT_TRUE(Events().contains(QStringLiteral("0xC0000015: Invalid task configuration: ") + path))
        << Events().toStdString();
}

// A box that fails the way a lost display does.
class TFailingBoxes : public TMessageRecorder {
public:
    TModalResult ShowMessageForm(QPoint, const QString &, int32_t, TMsgDialogType, TMsgDlgBtn,
                                 TDefaultMonitor) override
    {
        throw std::runtime_error("display gone");
    }
    TModalResult PositionedMessageDlg(const QString &, const QString &, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn,
                                      QPoint, int32_t, TDefaultMonitor) override
    {
        throw std::runtime_error("display gone");
    }
};

TEST_F(RunControllerTest, LoaderThatThrowsIsAnInvalidConfiguration)
{
    const QString path = Tasks + QStringLiteral("/damaged.buj");
    WriteBytes(path, "no task here\r\n");
    {
        // The loader reports the damage in a box; a start that shows its
        // boxes, as a quiet one answers them without the service.
        TFailingBoxes boxes;
        const TRun r = Run(path, 0, TInteraction::iaDelay);
        EXPECT_EQ(r.Result, TBuResult::brError);
        EXPECT_EQ(r.Exit, 6);
    }
    const QString log = DefaultLog();
    EXPECT_TRUE(HasLine(log, QStringLiteral("  *** Invalid task configuration: ") + path)) << log.toStdString();
    EXPECT_TRUE(HasLine(log, QStringLiteral("  --> display gone"))) << log.toStdString();
}

// ---- Runs that end before the backup ----

TEST_F(RunControllerTest, UnconfiguredTaskWritesOneLineAndLeavesTheLockAlone)
{
    struct TCase {
        const char *Name;
        std::function<void(TBackupForm &)> Setup;
        const char *Reason;
    };
    const TCase cases[] = {
        {"nodest", [](TBackupForm &f) { f.BuZiel.SetText(QString()); }, "no destination"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString task = MakeTask(QString::fromLatin1(c.Name), c.Setup);
        // A lock file left behind by a killed run: a run that never starts
        // must not take it over.
        WriteBytes(LockPath(), Utf16LE(QStringLiteral("old.buj")));
        ProgExitCode = 0;
        TBackupForm form;
        EXPECT_EQ(form.DoBackupJob(0, TInteraction::iaQuiet, TThreadPriority::tpNormal, task), TBuResult::brError);
        EXPECT_EQ(ProgExitCode, 6);
        EXPECT_EQ(ReadBytes(LockPath()), Utf16LE(QStringLiteral("old.buj")));
        const QString log = QString::fromUtf8(ReadIfExists(TaskLog(task)));
        const QStringList lines = log.mid(log.indexOf(QStringLiteral("  ==> "))).split(QStringLiteral("\r\n"),
                                                                                       Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4) << log.toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("  *** Invalid task configuration: ") + task + QStringLiteral(" - ")
                                + QLatin1String(c.Reason));
        // The log that was begun ends as every run's does.
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("  ==> End: "))) << lines[2].toStdString();
        EXPECT_TRUE(lines[3].startsWith(QStringLiteral("  Status: Invalid task configuration! - Elapsed time: ")))
            << lines[3].toStdString();
        QFile::remove(LockPath());
    }
}

// A form runs one task after another (schedules, the command line): each
// run starts from a fresh run object, whatever the last one left.
TEST_F(RunControllerTest, EachRunOfAFormStartsFromAFreshRunObject)
{
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("twice"));
    TBackupForm form;
    ProgExitCode = 0;
    ASSERT_EQ(form.DoBackupJob(0, TInteraction::iaQuiet, TThreadPriority::tpNormal, task), TBuResult::brOK);
    EXPECT_EQ(form.Run().Count.CopiedCount, 4);
    form.Run().ErrorCnt = 3;
    form.Run().WarningCnt = 2;
    form.Run().SyncDelCount = 7;
    form.Run().Count.ErrorCount = 5;
    form.Run().Encrypt = true;
    // Work a run ended by an exception may have left queued: it must not
    // delete the source in the next run.
    ASSERT_TRUE(form.LastRun().EngineState);
    TBackupRun::TEngineState::TCommit leftover;
    leftover.Path = Src + QStringLiteral("/top.txt");
    leftover.DeleteSource = true;
    form.LastRun().EngineState->Commits.push_back(leftover);
    ProgExitCode = 0;
    EXPECT_EQ(form.DoBackupJob(0, TInteraction::iaQuiet, TThreadPriority::tpNormal, task), TBuResult::brOK);
    EXPECT_EQ(ProgExitCode, 0);
    const TBackupRun::TRunContext &R = form.Run();
    EXPECT_EQ(R.Count.CopiedCount, 0); // update mode: nothing new
    EXPECT_EQ(R.Count.ErrorCount, 0);
    EXPECT_EQ(R.Count.WarningCount, 0);
    EXPECT_EQ(R.ErrorCnt, 0);
    EXPECT_EQ(R.SyncDelCount, 0);
    EXPECT_FALSE(R.Encrypt);
    EXPECT_EQ(R.BaseDir, Dest);
    EXPECT_TRUE(XlFileExists(Src + QStringLiteral("/top.txt"), false));
}

// A job started while another job's run is under way (a schedule firing
// while the window's run waits) gets a run of its own: the run under way
// goes on whole and ends with its own result, log and statistics.
TEST_F(RunControllerTest, AJobStartedDuringARunLeavesThatRunWhole)
{
    class TNestingForm : public TBackupForm {
    public:
        std::function<void()> OnRunStart;
        void SaveDirCounters() override
        {
            if (std::function<void()> nested = std::exchange(OnRunStart, {}))
                nested();
            TBackupForm::SaveDirCounters();
        }
    };
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("nested"));
    TNestingForm form;
    TBuResult inner = TBuResult::brError;
    form.OnRunStart = [&] { inner = form.DoBackupJob(0, TInteraction::iaQuiet, TThreadPriority::tpNormal, task); };
    ProgExitCode = 0;
    const TBuResult outer = form.DoBackupJob(0, TInteraction::iaQuiet, TThreadPriority::tpNormal, task);
    EXPECT_EQ(inner, TBuResult::brOK);
    EXPECT_EQ(outer, TBuResult::brOK);
    EXPECT_EQ(ProgExitCode, 0);
    // Both jobs counted their run in the task file.
    TBackupForm reread;
    ASSERT_TRUE(reread.LoadTask(task, true, TInteraction::iaNone));
    EXPECT_EQ(reread.BackupCount, 3);
}

TEST_F(RunControllerTest, MostDetailedLogNamesTheAttributesOfEveryNewCopy)
{
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("detailed"), [](TBackupForm &f) { f.TaskProtMode = 3; });
    const TRun r = Run(task);
    ASSERT_EQ(r.Result, TBuResult::brOK) << r.Log.toStdString();
    const QStringList lines = r.Log.split(QLatin1Char('\n'));
    for (const QString &name : {QStringLiteral("top.txt"), QStringLiteral("two.bin")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
            return line.contains(QStringLiteral(" -> Attributes of \""))
                   && line.contains(name + QStringLiteral("\" were changed to -a--"));
        })) << r.Log.toStdString();
    }
}

TEST_F(RunControllerTest, CancelledEncryptionPasswordEndsWithExitCode5)
{
    const QString task = MakeTask(QStringLiteral("enc"), [](TBackupForm &f) {
        f.cbEncrypt.SetChecked(true);
        f.cbFixPwd.SetChecked(false);
    });
    // The headless password service answers Cancel.
    const TRun r = Run(task, 0, TInteraction::iaQuiet);
    EXPECT_EQ(r.Result, TBuResult::brError);
    EXPECT_EQ(r.Exit, 5);
    EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  *** Canceled by user"))) << r.Log.toStdString();
    EXPECT_FALSE(r.Log.contains(QStringLiteral("  ==> End"))) << r.Log.toStdString();
}

// ---- The lock file ----

TEST_F(RunControllerTest, LockLeftBehindIsTakenOverAndRemoved)
{
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("lock"));
    WriteBytes(LockPath(), Utf16LE(QStringLiteral("/tasks/killed.buj")));
    const TRun r = Run(task); // checks that no lock file is left
    EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  *** Lock file of an interrupted run was removed: /tasks/killed.buj")))
        << r.Log.toStdString();
}

TEST_F(RunControllerTest, LockHeldByARunningBackupStaysUntouched)
{
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("held"));
    const QByteArray owner = Utf16LE(QStringLiteral("/tasks/running.buj"));
    WriteBytes(LockPath(), owner);
    // Another open file holding the lock, as a running backup does.
    const int fd = ::open(LockPath().toUtf8().constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(TryLockRange(fd, 0, 10, true), 0u);
    ProgExitCode = 0;
    {
        TBackupForm form;
        form.DoBackupJob(0, TInteraction::iaQuiet, TThreadPriority::tpNormal, task);
    }
    EXPECT_EQ(ReadBytes(LockPath()), owner);
    EXPECT_FALSE(QString::fromUtf8(ReadIfExists(TaskLog(task))).contains(QStringLiteral("Lock file")));
    ::close(fd);
}

// A progress window that notes whether the lock file is there while the
// run shows its progress.
class TLockWatch : public THeadlessProgressWindow {
public:
    TLockWatch() { SetProgressWindow(this); }
    ~TLockWatch() override { SetProgressWindow(nullptr); }
    void ShowProgress(IRunControl *, const QString &, const QString &, const QString &, TProgressOptions, int32_t,
                      int32_t, bool) override
    {
        LockHeld = LockFileExists(SettingsFolder);
    }
    bool LockHeld = false;
};

// Settings named in a folder a fresh account does not have yet: the run
// makes the folder, the owner's only, and holds its lock there.
TEST_F(RunControllerTest, AMissingSettingsFolderIsMadeForTheLock)
{
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("fresh"));
    SettingsFolder = Settings + QStringLiteral("/fresh/velkor/");
    TLockWatch watch;
    const TRun r = Run(task);
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_TRUE(watch.LockHeld);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(SettingsFolder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// ---- Unexpected errors ----

// A progress window whose display fails the way a full disk or a broken
// component would; records the status page.
class TFailingProgress : public THeadlessProgressWindow {
public:
    explicit TFailingProgress(std::function<void()> AFail) : FFail(std::move(AFail)) { SetProgressWindow(this); }
    ~TFailingProgress() override { SetProgressWindow(nullptr); }
    void ShowProgress(IRunControl *, const QString &, const QString &, const QString &, TProgressOptions, int32_t,
                      int32_t, bool) override
    {
        FFail();
    }
    TModalResult ShowStatus(TResultStatus Mode, const QString &, const QString &AStatus1, const QString &AStatus2,
                            TColor AColor, int32_t) override
    {
        Pages << QStringLiteral("%1|%2|%3|%4").arg(int(Mode)).arg(AStatus1, AStatus2).arg(AColor);
        return prNoAction;
    }
    QStringList Pages;

private:
    std::function<void()> FFail;
};

TEST_F(RunControllerTest, ExceptionInsideAPhaseEndsWithExitCode4)
{
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("boom"));
    struct TCase {
        const char *Name;
        std::function<void()> Fail;
        QString Text;
    };
    const TCase cases[] = {
        {"io", [] { throw EInOutError(QStringLiteral("write"), ERROR_DISK_FULL); }, SystemErrorText(ERROR_DISK_FULL)},
        {"std", [] { throw std::runtime_error("broken"); }, QStringLiteral("broken")},
        {"other", [] { throw 42; }, QStringLiteral("Unknown error")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TFailingProgress progress(c.Fail);
        const TRun r = Run(task, 0, TInteraction::iaDelay);
        EXPECT_EQ(r.Result, TBuResult::brError);
        EXPECT_EQ(r.Exit, 4);
        EXPECT_TRUE(HasLine(r.Log, QStringLiteral("  *** Unexpected error during backup (") + c.Text + QLatin1Char(')')))
            << r.Log.toStdString();
        EXPECT_EQ(progress.Pages,
                  QStringList{QStringLiteral("%1||Unexpected error during backup|255").arg(int(TResultStatus::psError))});
    }
}

// A status window whose display fails (the scan before the run uses it).
class TFailingStatusWindow : public THeadlessStatusWindow {
public:
    TFailingStatusWindow() { SetStatusWindow(this); }
    ~TFailingStatusWindow() override { SetStatusWindow(nullptr); }
    void ShowStatus(QPoint, const QString &, const QString &, bool, int32_t) override
    {
        throw std::runtime_error("scan display broken");
    }
};

TEST_F(RunControllerTest, ExceptionBeforeTheTaskLogIsOpenIsLoggedToTheDefaultLog)
{
    WriteTree(Src, SampleTree());
    const QString task = MakeTask(QStringLiteral("scan"), [](TBackupForm &f) { f.ScanDirs = true; });
    TFailingStatusWindow status;
    const TRun r = Run(task, 0, TInteraction::iaDelay);
    EXPECT_EQ(r.Result, TBuResult::brError);
    EXPECT_EQ(r.Exit, 4);
    const QString log = DefaultLog();
    EXPECT_TRUE(HasLine(log, QStringLiteral("  *** Unexpected error during backup (scan display broken)")))
        << log.toStdString();
}

// ---- Helpers of the run entry ----

TEST_F(RunControllerTest, ZipNameFromPatternOrCommandLine)
{
    TBackupForm f;
    const QString today = FormatDateTime(QStringLiteral("yyyy-mm-dd"), Now());
    const struct {
        QString Pattern, Name;
    } cases[] = {
        {QString(), QStringLiteral("VL-Zip-") + today + QStringLiteral(".zip")},
        {QStringLiteral("Data"), QStringLiteral("Data.zip")},
        {QStringLiteral("Data.ZIP"), QStringLiteral("Data.ZIP")},
        {QStringLiteral("Data."), QStringLiteral("Data.zip")},
        {QStringLiteral("Data.tar"), QStringLiteral("Data.tar.zip")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(f.MakeZipName(c.Pattern), c.Name) << c.Pattern.toStdString();

    // A zip name from the command line wins over the task's pattern.
    const QString task = MakeTask(QStringLiteral("zip"), [](TBackupForm &t) { t.BuZiel.SetText(QString()); });
    TBackupForm form;
    form.CmdZip = QStringLiteral("FromCmd");
    form.DoBackupJob(0, TInteraction::iaQuiet, TThreadPriority::tpNormal, task);
    EXPECT_EQ(form.ZipName, QStringLiteral("FromCmd.zip"));
}

TEST_F(RunControllerTest, CommandLineForLog)
{
    TBackupForm f;
    const QString cmd = QStringLiteral("/bin/notify [%status%]");
    const struct {
        int Enc, Status;
        QString Text;
    } cases[] = {
        {1, 5, QStringLiteral("Hidden command line")},
        {1, -2, QStringLiteral("Hidden command line")},
        {0, -2, cmd},
        {0, -1, QStringLiteral("/bin/notify []")},
        {0, 5, QStringLiteral("/bin/notify [5]")},
    };
    for (const auto &c : cases) {
        f.CmdEnc = c.Enc;
        EXPECT_EQ(f.LastRun().CommandLineForLog(cmd, c.Status), c.Text) << c.Enc << " " << c.Status;
    }
}

TEST_F(RunControllerTest, ExtActive)
{
    EXPECT_TRUE(TBackupForm::ExtActive(0x2000, 0));
    EXPECT_TRUE(TBackupForm::ExtActive(0, 0x2001));
    EXPECT_FALSE(TBackupForm::ExtActive(0x1FFF, 0x4000));
}

} // namespace
} // namespace vl::test

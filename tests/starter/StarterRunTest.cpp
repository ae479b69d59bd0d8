// Unattended and interactive runs of groups against a stand-in main
// program: the run log, the counted errors, the exit code, the children's
// command lines, the after-run actions (dry run) and the error mail.
#include "common/MessageRecorder.h"
#include "common/PasswordAnswers.h"
#include "common/TestUtils.h"
#include "core/MessageService.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/ProgramTexts.h"
#include "mail/SmtpPeer.h"
#include "starter/FakeVelkor.h"
#include "starter/StarterMain.h"
#include "ui/ChoiceDialogs.h"
#include "ui/ListDialogViews.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::StarterMain;

namespace {

// The file's bytes; empty when it was never written.
QByteArray ReadIfThere(const QString &AFile)
{
    // Checking first keeps a missing file away from ReadBytes, so callers can treat "never
    // written" and "empty" alike.
    return QFile::exists(AFile) ? test::ReadBytes(AFile) : QByteArray();
}

struct TRunFixture {
    test::TFakeVelkor Fake;
    // The blank and the dollar sign are deliberate: every task path built from this folder must
    // reach the child as one unsplit, unexpanded argument.
    QString TaskDir = test::MakeTempDir(QStringLiteral("tasks $x"));
    TMainForm Form;

    TRunFixture()
    {
        Form.VlPath = Fake.Program;
        Form.LogName = TaskDir + QStringLiteral("/VlStarter.log");
        // With Force set, CheckForce runs the groups named in ConfigList unattended. Tests that
        // want the interactive path call RunGroup(index, true) directly instead.
        Form.Force = true;
    }
    QString Task(const QString &AName) const { return TaskDir + QLatin1Char('/') + AName; }
    // The mail settings, sending through APeer's account.
    MailDlg::TMailData &MailThrough(const test::TSmtpPeer &APeer)
    {
        MailDlg::TMailData &m = Form.MailData;
        m.SMTP = APeer.Host;
        m.Port = APeer.Port;
        m.Username = APeer.User;
        m.Password = APeer.Password;
        return m;
    }
    // Adds a group with (file name, enabled) pairs and returns it for further settings. The form
    // owns the group through a unique_ptr, so the reference survives later AddGroup calls, but not
    // the removal of the group itself.
    TTaskProperties &AddGroup(const QString &AName, const QList<std::pair<QString, bool>> &ATasks, bool AParallel = false)
    {
        auto g = std::make_unique<TTaskProperties>(AName);
        g->ParProc = AParallel;
        for (const auto &[file, on] : ATasks)
            g->AddTask(Task(file), on);
        // After the move g is empty, so the result has to come from the list's last element.
        Form.Groups.push_back(std::move(g));
        return *Form.Groups.back();
    }
    // The lines after the title, with the times cut off.
    QStringList Lines() const
    {
        // The title at index 0 is skipped, and an empty log gives an empty list because the loop
        // starts at 1. The start and end lines are cut back to their fixed prefix, so that whole
        // runs can be compared exactly whatever the time.
        QStringList lines;
        for (qsizetype i = 1; i < Form.LogList.size(); ++i) {
            QString l = Form.LogList[i];
            if (l.startsWith(QStringLiteral("  ==> Start: ")))
                l = QStringLiteral("  ==> Start: ");
            else if (l.startsWith(QStringLiteral("  ==> End: ")))
                l = QStringLiteral("  ==> End: ");
            lines << l;
        }
        return lines;
    }
};

QString ErrorLine(int ACode)
{
    // The text comes from the program's own TaskErrorText, so the tests check that the right code
    // is reported, not how it is worded.
    return QStringLiteral("  *** Error reported by Velkor: ") + TaskErrorText(ACode);
}

} // namespace

// A sequential group is one child that gets all enabled tasks, so two groups make two calls
// although three tasks run. The disabled entry must show up neither in the log nor on the command
// line.
TEST(StarterRun, SequentialGroupLogsEachTaskAndTheFirstFailure)
{
    TRunFixture f;
    f.AddGroup(QStringLiteral("Seq"), {{QStringLiteral("a b.buj"), true},
                                       {QStringLiteral("off.buj"), false},
                                       {QStringLiteral("exit3.buj"), true}});
    f.AddGroup(QStringLiteral("Two"), {{QStringLiteral("exit4.buj"), true}});
    // Lower-case "seq" must find the group "Seq": names are compared without regard to case, and
    // the log shows the group's own spelling.
    f.Form.ConfigList = QStringLiteral("seq,Two");
    ASSERT_TRUE(f.Form.CheckForce());

    EXPECT_EQ(f.Lines(), (QStringList{QStringLiteral("  ==> Start: "),
                                      QStringLiteral("  ->  Backup group: Seq - User name: "),
                                      QStringLiteral("      Backup task: ") + f.Task(QStringLiteral("a b.buj")),
                                      QStringLiteral("      Backup task: ") + f.Task(QStringLiteral("exit3.buj")),
                                      ErrorLine(3),
                                      QStringLiteral("  ->  Backup group: Two - User name: "),
                                      QStringLiteral("      Backup task: ") + f.Task(QStringLiteral("exit4.buj")),
                                      ErrorLine(4),
                                      QStringLiteral("  ==> End: ")}));
    EXPECT_EQ(f.Form.ErrCount, 2);
    // The codes are 3 from the first group and 4 from the second. The later, higher one must not
    // replace the first.
    EXPECT_EQ(f.Form.ExitCode, 3) << "the first failure in run order";
    const QList<QStringList> calls = f.Fake.Calls();
    ASSERT_EQ(calls.size(), 2);
    // The switches come before the task files, and the tasks keep their order in the group. The
    // delay prompt and the wait of 5 result from a group whose settings were left as created.
    EXPECT_EQ(calls[0], (QStringList{QStringLiteral("/startapp:vlstarter"), QStringLiteral("/prompt:delay"),
                                     QStringLiteral("/nosound"), QStringLiteral("/wait:5"), QStringLiteral("/force"),
                                     QStringLiteral("/noaction"), f.Task(QStringLiteral("a b.buj")),
                                     f.Task(QStringLiteral("exit3.buj"))}));
}

TEST(StarterRun, ParallelGroupStartsOneChildPerTaskWithDelayAndInstance)
{
    TRunFixture f;
    TTaskProperties &g = f.AddGroup(QStringLiteral("Par"), {{QStringLiteral("t0.buj"), true},
                                                            {QStringLiteral("t 1.buj"), true},
                                                            {QStringLiteral("off.buj"), false},
                                                            {QStringLiteral("exit6.buj"), true}},
                                    true);
    // The delay is multiplied by the task's position in the list, and the instance number is that
    // position plus one. Disabled entries keep their place: t0 at 0 gets no delay switch and
    // instance 1, "t 1" at 1 gets 10 and 2, off.buj at 2 is skipped, exit6 at 3 gets 30 and 4.
    g.StartDelay = 10;
    // Status 0 is what turns the prompt switch into quiet in the expected command lines below.
    g.Status = 0;
    f.Form.ConfigList = QStringLiteral("Par");
    // While the run waits the window may change or drop the group: the
    // children stay with the run.
    bool sawRunning = false;
    // Called while the run waits, possibly several times, so sawRunning keeps a true once seen.
    // Emptying the task list here proves that the run does not go back to the group for its
    // children: the error line below must still name exit6.buj.
    f.Form.ProcessMessages = [&f, &sawRunning] {
        sawRunning = sawRunning || f.Form.Running;
        if (!f.Form.Groups.empty())
            f.Form.Groups[0]->ClearTasks();
    };
    ASSERT_TRUE(f.Form.CheckForce());
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(f.Form.Running);

    // The children run side by side and may be recorded in any order, so the calls are looked up
    // by their instance switch. QMap returns its keys sorted, which makes the comparison below
    // independent of timing.
    QMap<QString, QStringList> byInstance;
    for (const QStringList &call : f.Fake.Calls()) {
        for (const QString &a : call) {
            if (a.startsWith(QStringLiteral("/xinst:")))
                byInstance[a] = call;
        }
    }
    ASSERT_EQ(byInstance.keys(), (QStringList{QStringLiteral("/xinst:1"), QStringLiteral("/xinst:2"),
                                              QStringLiteral("/xinst:4")}));
    const QStringList base{QStringLiteral("/startapp:vlstarter"), QStringLiteral("/prompt:quiet"),
                           QStringLiteral("/nosound"), QStringLiteral("/force"), QStringLiteral("/noaction")};
    // Takes the tail by value and puts the switches common to all three children in front of it.
    const auto expected = [&base](QStringList ATail) { return base + ATail; };
    EXPECT_EQ(byInstance[QStringLiteral("/xinst:1")],
              expected({QStringLiteral("/xinst:1"), f.Task(QStringLiteral("t0.buj"))}));
    EXPECT_EQ(byInstance[QStringLiteral("/xinst:2")],
              expected({QStringLiteral("/delay:10"), QStringLiteral("/xinst:2"), f.Task(QStringLiteral("t 1.buj"))}));
    EXPECT_EQ(byInstance[QStringLiteral("/xinst:4")],
              expected({QStringLiteral("/delay:30"), QStringLiteral("/xinst:4"), f.Task(QStringLiteral("exit6.buj"))}));
    // Unlike in a sequential run, the error line itself names the task, since results of parallel
    // children can arrive in any order.
    EXPECT_TRUE(f.Form.LogList.contains(ErrorLine(6) + QStringLiteral(" - Backup task: ") +
                                        f.Task(QStringLiteral("exit6.buj"))));
    EXPECT_EQ(f.Form.ErrCount, 1);
    EXPECT_EQ(f.Form.ExitCode, 6);
}

// A group without an enabled entry would start the main program without a
// task file, which runs all of its own schedule entries.
TEST(StarterRun, GroupWithoutEnabledEntryStartsNothing)
{
    // Both ways of starting must refuse. "Off" has an entry that is disabled and "Empty" has none
    // at all; each counts as one error, and the exit code is 5 because no child supplied one.
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "sequential");
        TRunFixture f;
        f.AddGroup(QStringLiteral("Off"), {{QStringLiteral("a.buj"), false}}, parallel);
        f.AddGroup(QStringLiteral("Empty"), {}, parallel);
        f.Form.ConfigList = QStringLiteral("Off,Empty");
        ASSERT_TRUE(f.Form.CheckForce());
        EXPECT_TRUE(f.Fake.Calls().isEmpty());
        EXPECT_EQ(f.Form.LogList.count(QStringLiteral("  *** No backup tasks specified!")), 2);
        EXPECT_EQ(f.Form.ErrCount, 2);
        EXPECT_EQ(f.Form.ExitCode, 5);

        // The recorder is created only now, so it holds just the boxes of the interactive start.
        // The log is cleared for the same reason, while ErrCount keeps the 2 from the unattended
        // run and must not grow.
        test::TMessageRecorder boxes;
        f.Form.LogList.clear();
        EXPECT_TRUE(f.Form.RunGroup(0, true));
        EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("No backup tasks specified!")});
        // From the window: a box, and a line for the run log, counted for
        // no error mail.
        EXPECT_EQ(f.Form.LogList, QStringList{QStringLiteral("  *** No backup tasks specified!")});
        EXPECT_EQ(f.Form.ErrCount, 2);
        EXPECT_TRUE(f.Fake.Calls().isEmpty());
    }
}

TEST(StarterRun, UnknownGroupsAndForceAlone)
{
    // Both groups exist and would succeed, so the single child and the exit code 5 can only come
    // from the name that was not found.
    TRunFixture f;
    f.AddGroup(QStringLiteral("A"), {{QStringLiteral("ok.buj"), true}});
    f.AddGroup(QStringLiteral("B"), {{QStringLiteral("ok.buj"), true}});
    // " B" with its blank is no group's name.
    f.Form.ConfigList = QStringLiteral("A, B");
    ASSERT_TRUE(f.Form.CheckForce());
    // The list is split at the comma without trimming. Of the two blanks in the expected line one
    // belongs to the message and one to the name.
    EXPECT_TRUE(f.Form.LogList.contains(QStringLiteral("  *** Unknown group:  B")));
    EXPECT_EQ(f.Fake.Calls().size(), 1);
    EXPECT_EQ(f.Form.ExitCode, 5);

    // Force without a group list is not an error: the run is opened and closed in the log, nothing
    // starts, and the exit code stays 0 although a runnable group exists.
    TRunFixture alone;
    alone.AddGroup(QStringLiteral("A"), {{QStringLiteral("ok.buj"), true}});
    ASSERT_TRUE(alone.Form.CheckForce());
    EXPECT_EQ(alone.Lines(), (QStringList{QStringLiteral("  ==> Start: "), QStringLiteral("  ==> End: ")}));
    EXPECT_TRUE(alone.Fake.Calls().isEmpty());
    EXPECT_EQ(alone.Form.ExitCode, 0);
}

// Without a display the password question is answered Cancel: that group
// did not run, which is an error, and the remaining groups do not run.
// (Root needs no password: the cases run as an ordinary account.)
TEST(StarterRun, CancelledPasswordCountsAsErrorUnattended)
{
    // The folders are made here: the child may not write below the test's
    // root.
    TRunFixture f;
    TTaskProperties &g = f.AddGroup(QStringLiteral("Other"), {{QStringLiteral("ok.buj"), true}});
    // An account other than the current one is what makes the group need a password. "Later" has
    // none, so it would run without a question if the cancel did not stop the list.
    g.User = QStringLiteral("someone");
    f.AddGroup(QStringLiteral("Later"), {{QStringLiteral("ok.buj"), true}});
    f.Form.ConfigList = QStringLiteral("Other,Later");
    // A second, untouched fixture for the interactive half, so that its zero error count and exit
    // code are not mixed with those of the unattended run.
    TRunFixture i;
    TTaskProperties &ig = i.AddGroup(QStringLiteral("Other"), {{QStringLiteral("ok.buj"), true}});
    ig.User = QStringLiteral("someone");
    test::RunUnprivileged([&] {
        test::TPasswordAnswers answers; // Cancel
        ASSERT_TRUE(f.Form.CheckForce());
        // Answers are indexed right below, so this has to be an ASSERT. Inside the lambda it
        // leaves only the lambda, not the test function.
        ASSERT_EQ(answers.Questions.size(), 1);
        EXPECT_TRUE(answers.Questions[0].contains(QStringLiteral("\"someone\"")));
        EXPECT_TRUE(f.Form.LogList.contains(QStringLiteral("  *** Canceled by user")));
        EXPECT_FALSE(f.Form.LogList.contains(QStringLiteral("  ->  Backup group: Later - User name: ")));
        EXPECT_EQ(f.Form.ErrCount, 1);
        EXPECT_EQ(f.Form.ExitCode, 5);

        // Interactive: the user's own choice, no error.
        EXPECT_FALSE(i.Form.RunGroup(0, true));
        EXPECT_EQ(i.Form.ErrCount, 0);
        EXPECT_EQ(i.Form.ExitCode, 0);
    });
}

// A fixed password is used as it stands only when the group does not ask;
// an empty one is always asked for, naming the account and the group.
TEST(StarterRun, FixedPasswordIsUsedWithoutQuestion)
{
    // Prompt and Pwd are the group's settings, Questions is how often the password dialog must
    // appear.
    struct TCase {
        bool Prompt;
        QString Pwd;
        int Questions;
    };
    // A stored "pw" without the prompt flag is used silently, the same password with the flag is
    // asked for once, and an empty password is asked for once even without the flag.
    for (const TCase &c : {TCase{false, QStringLiteral("pw"), 0}, TCase{true, QStringLiteral("pw"), 1},
                           TCase{false, QString(), 1}}) {
        SCOPED_TRACE(testing::Message() << c.Prompt << ' ' << c.Pwd.toStdString());
        // Made outside the lambda, because the temporary folders must exist before the privileges
        // are given up.
        TRunFixture f;
        test::RunUnprivileged([&] {
            TTaskProperties &g = f.AddGroup(QStringLiteral("G"), {{QStringLiteral("ok.buj"), true}});
            // The start fails for this account whatever password is used, so the three cases
            // differ only in the number of questions and share the checks on the error below.
            g.User = QStringLiteral("nosuchaccount-vl");
            g.Pwd = c.Pwd;
            g.PwdPrompt = c.Prompt;
            test::TPasswordAnswers answers;
            answers.Answer = mrOk;
            answers.Typed = QStringLiteral("typed");
            f.Form.ConfigList = QStringLiteral("G");
            ASSERT_TRUE(f.Form.CheckForce());
            EXPECT_EQ(answers.Questions.size(), c.Questions);
            // In the case without a question this loop checks nothing. Only the end of the
            // question is compared; what stands before the bar is left open.
            for (const QString &q : answers.Questions)
                EXPECT_TRUE(q.endsWith(QStringLiteral(
                    "|Enter the password for user \"nosuchaccount-vl\"\r\nto start the the backups of group \"G\"")))
                    << q.toStdString();
            // The account does not exist: a start failure, counted.
            EXPECT_EQ(f.Form.ErrCount, 1);
            EXPECT_EQ(f.Form.LogList.filter(QStringLiteral("  *** Error on starting Velkor: ")).size(), 1)
                << f.Form.LogList.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(f.Form.ExitCode, 5);
        });
    }
}

// RunGroup(0, true) reports a failed child in a box, unless the group's Status means that the
// child has already shown that result itself. In neither case does it touch the error count or the
// exit code.
TEST(StarterRun, InteractiveResultsAreBoxesExceptStatusShownByTheChild)
{
    struct TCase {
        int Status;
        const char *Task;
        bool Box;
    };
    // Code 4 gives a box with Status 1 but none with 2 or 4. Status 2 hides code 4 only: with
    // exit3.buj the box is back. A successful task shows nothing.
    for (const TCase &c : {TCase{1, "exit4.buj", true}, TCase{2, "exit4.buj", false}, TCase{4, "exit4.buj", false},
                           TCase{2, "exit3.buj", true}, TCase{0, "ok.buj", false}}) {
        SCOPED_TRACE(testing::Message() << c.Status << ' ' << c.Task);
        for (const bool parallel : {false, true}) {
            TRunFixture f;
            TTaskProperties &g = f.AddGroup(QStringLiteral("G"), {{QString::fromLatin1(c.Task), true}}, parallel);
            g.Status = c.Status;
            test::TMessageRecorder boxes;
            // True although the child may have failed: the result says that the group was dealt
            // with, not that the backup succeeded. Only a cancelled password question gives false
            // in these tests.
            EXPECT_TRUE(f.Form.RunGroup(0, true));
            EXPECT_EQ(boxes.Texts.size(), c.Box ? 1 : 0) << boxes.Texts.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(f.Form.ErrCount, 0);
            EXPECT_EQ(f.Form.ExitCode, 0) << "interactive starts end with 0";
        }
    }
}

TEST(StarterRun, AfterRunActionsAnnounceWhatHappens)
{
    // A null Announcement marks the case where neither a log line nor a request may appear;
    // Request is then unused.
    struct TCase {
        TDownMode Down;
        TSuspendMode Suspend;
        const char *Announcement;
        const char *Request;
    };
    // Shutdown and power-off end in the same request. When both a down mode and a suspend mode are
    // set, as in the third case, the down mode wins and no suspend request follows.
    const std::vector<TCase> cases{
        {TDownMode::dmShutdown, TSuspendMode::smNone, "The system will be shut down!", "PowerOff("},
        {TDownMode::dmPowerOff, TSuspendMode::smNone, "The system will be shut down!", "PowerOff("},
        {TDownMode::dmPowerOff, TSuspendMode::smStandby, "The system will be shut down!", "PowerOff("},
        {TDownMode::dmRestart, TSuspendMode::smNone, "The system will be restarted!", "Reboot("},
        {TDownMode::dmLogOff, TSuspendMode::smNone, "The user will be logged off!", "TerminateSession("},
        {TDownMode::dmNone, TSuspendMode::smStandby, "The system will enter the standby state!", "Suspend("},
        {TDownMode::dmNone, TSuspendMode::smHibernate, "The system will enter the hibernate state!", "Hibernate("},
        {TDownMode::dmNone, TSuspendMode::smNone, nullptr, nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Down) << '/' << int(c.Suspend));
        TRunFixture f;
        const QString dryRun = f.TaskDir + QStringLiteral("/power");
        // Has to be set before the run. The requests to the system then go to this file, one per
        // line, and the test reads them back from there. Without it the run would ask the real
        // system to power off, restart or log off.
        test::TScopedEnv env{{"VELKOR_POWER_DRYRUN", dryRun}};
        f.Form.LogOffMode = c.Down;
        f.Form.SuspendMode = c.Suspend;
        // No group is configured; the after-run action is carried out even when there was nothing
        // to run.
        ASSERT_TRUE(f.Form.CheckForce());
        // The announcement is written after the end line, so it is the last entry. Without an
        // action the end line stays last.
        const QString last = f.Form.LogList.last();
        const QStringList requests = QString::fromUtf8(ReadIfThere(dryRun)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (c.Announcement) {
            EXPECT_EQ(last, QStringLiteral("  ==> ") + QString::fromLatin1(c.Announcement));
            ASSERT_EQ(requests.size(), 1);
            EXPECT_TRUE(requests[0].startsWith(QString::fromLatin1(c.Request))) << requests[0].toStdString();
        } else {
            EXPECT_TRUE(last.startsWith(QStringLiteral("  ==> End: ")));
            EXPECT_TRUE(requests.isEmpty());
        }
    }
}

TEST(StarterRun, TerminateAndLockAreNeverSilent)
{
    TRunFixture f;
    const QString dryRun = f.TaskDir + QStringLiteral("/power");
    test::TScopedEnv env{{"VELKOR_POWER_DRYRUN", dryRun}};
    f.Form.TermProgs = true;
    f.Form.FLockScreen = true;
    ASSERT_TRUE(f.Form.CheckForce());
    // Guards the access to index 2 below: 0 is the title, 1 the start line, and 2 the note about
    // the programs, which is therefore written before any backup would start.
    ASSERT_GE(f.Form.LogList.size(), 3);
    // Only these words are checked, because both possible explanations, no X11 display and
    // Wayland, contain them. The test thus passes in either environment.
    EXPECT_TRUE(f.Form.LogList[2].contains(QStringLiteral("cannot be listed"))) << f.Form.LogList[2].toStdString();
    EXPECT_TRUE(ReadIfThere(dryRun).startsWith("LockSession("));
    // Programs that could not be terminated are mentioned in the log but are no error, so they
    // cause neither an error mail nor a failing exit code.
    EXPECT_EQ(f.Form.ErrCount, 0);
}

TEST(StarterRun, TerminateWithoutAnX11DisplaySaysWhyOnce)
{
    const QString noDisplay =
        QStringLiteral("  ==> No X11 display answers: running programs cannot be listed and no program was terminated.");
    const QString wayland =
        QStringLiteral("  ==> Running programs cannot be listed under Wayland: no program was terminated.");
    const struct {
        const char *Display;
        const char *Wayland;
        const QString &Line;
    } cases[] = {
        {nullptr, nullptr, noDisplay},
        // A DISPLAY that no server answers: a socket path that does not exist.
        {"/nonexistent/x11-socket:0", nullptr, noDisplay},
        {nullptr, "wayland-velkor-test", wayland},
        {"/nonexistent/x11-socket:0", "wayland-velkor-test", wayland},
    };
    // When no X11 server answers, WAYLAND_DISPLAY decides the wording: with it set the Wayland
    // line is expected, whether or not DISPLAY holds a dead address.
    for (const auto &c : cases) {
        test::TScopedEnv env{{"DISPLAY", c.Display}, {"WAYLAND_DISPLAY", c.Wayland}};
        TMainForm form;
        form.TerminatePrograms(false);
        // The whole list is compared, so a second line would fail. The form is fresh and
        // TerminatePrograms is called directly, hence no title or start line. The null checks
        // matter because a null char pointer must not be streamed.
        EXPECT_EQ(form.LogList, QStringList{c.Line}) << (c.Display ? c.Display : "-") << " "
                                                     << (c.Wayland ? c.Wayland : "-");
        EXPECT_EQ(form.ErrCount, 0);
    }
}

TEST(StarterRun, RunLogIsAppendedInUtf8)
{
    TRunFixture f;
    f.Form.WriteLog = true;
    f.AddGroup(QString::fromUtf8("Gr\xc3\xbcn"), {{QStringLiteral("exit2.buj"), true}});
    // The group name differs from its definition in case, including the umlaut, so the comparison
    // has to fold more than ASCII letters. The log is still expected to carry the spelling of the
    // definition.
    f.Form.ConfigList = QString::fromUtf8("gr\xc3\x9c" "N");
    ASSERT_TRUE(f.Form.CheckForce());
    // Copied before the second run, because each run starts its LogList anew; the file is the only
    // place that holds both.
    const QStringList first = f.Form.LogList;
    ASSERT_TRUE(f.Form.CheckForce());
    // Two runs in order, each closed by an empty line.
    const QString expected = first.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                             f.Form.LogList.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    EXPECT_EQ(QString::fromUtf8(test::ReadBytes(f.Form.LogName)), expected);
    EXPECT_TRUE(first.contains(QString::fromUtf8("  ->  Backup group: Gr\xc3\xbcn - User name: ")));
    EXPECT_TRUE(first.contains(ErrorLine(2)));
}

TEST(StarterRun, MissingMainProgramStartsNothing)
{
    for (const bool force : {true, false}) {
        TRunFixture f;
        // An empty path stands for a main program that was not found.
        f.Form.VlPath.clear();
        f.Form.Force = force;
        f.AddGroup(QStringLiteral("A"), {{QStringLiteral("ok.buj"), true}});
        f.Form.ConfigList = QStringLiteral("A");
        test::TMessageRecorder boxes;
        // CheckForce returns the Force setting here: true means that the call was an unattended
        // run and is finished, false that the window can go on. The box appears in both cases, but
        // only the unattended one ends with 5.
        EXPECT_EQ(f.Form.CheckForce(), force);
        EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("\"Velkor\" not found on this system!")});
        // The check comes before the log is opened, so not even a title or start line exists.
        EXPECT_TRUE(f.Form.LogList.isEmpty());
        EXPECT_EQ(f.Form.ExitCode, force ? 5 : 0);
    }
}

// The choice before the run cannot be shown without a display: the run
// does not go on as if someone had answered, nor ends the session; the
// failure is logged and mailed like any counted error.
TEST(StarterRun, PromptThatCannotBeShownIsACountedError)
{
    VL_START_SMTP(peer, test::StartSmtpPeer({}));
    TRunFixture f;
    const QString dryRun = f.TaskDir + QStringLiteral("/power");
    test::TScopedEnv env{{"VELKOR_POWER_DRYRUN", dryRun}};
    // Asks for the after-run choice before the backups. No answering object is created in this
    // test, which is what makes the dialog impossible to show; PromptChoiceSetsTheAfterRunAction
    // creates one and gets the dialog.
    f.Form.ActPrompt = true;
    f.Form.WriteLog = true;
    // A shutdown is preset on purpose: it must not be carried out when the question about it
    // failed.
    f.Form.LogOffMode = TDownMode::dmShutdown;
    f.AddGroup(QStringLiteral("A"), {{QStringLiteral("ok.buj"), true}});
    f.Form.ConfigList = QStringLiteral("A");
    // The fixture does not run FormCreate, so the mailer is supplied by hand.
    f.Form.mMailer = std::make_unique<TmMailer>();
    MailDlg::TMailData &m = f.MailThrough(*peer);
    m.Sender = QStringLiteral("me@example.com");
    m.Recipients = QStringLiteral("admin@example.com");
    m.Enabled = true;
    EXPECT_TRUE(f.Form.CheckForce());

    const QString reason =
        QStringLiteral("  *** The choice of the action after the backups cannot be shown without a display.");
    // The start and end lines frame the reason alone. The group line is missing because the
    // failure ends the run before the first group.
    EXPECT_EQ(f.Lines(), (QStringList{QStringLiteral("  ==> Start: "), reason, QStringLiteral("  ==> End: ")}));
    EXPECT_TRUE(f.Fake.Calls().isEmpty());
    EXPECT_EQ(f.Form.ErrCount, 1);
    EXPECT_EQ(f.Form.ExitCode, 5);
    EXPECT_TRUE(QString::fromUtf8(ReadIfThere(f.Form.LogName)).contains(reason + QLatin1Char('\n')));
    // Message numbers start at 1, so the count is asserted before Message(1) is read.
    ASSERT_EQ(peer->MessageCount(), 1);
    EXPECT_TRUE(test::BodyLines(peer->Message(1)).contains(reason));
    EXPECT_FALSE(QFile::exists(dryRun)) << "nobody chose to shut down";
}

TEST(StarterRun, ErrorMailOnlyAfterErrors)
{
    VL_START_SMTP(peer, test::StartSmtpPeer({}));
    // One complete run with its own fixture but a shared mail server, so the message count carries
    // over between calls. The log is returned by value because the form ends with the lambda.
    const auto run = [&peer](const char *ATask) {
        TRunFixture f;
        f.AddGroup(QStringLiteral("M"), {{QString::fromLatin1(ATask), true}});
        f.Form.ConfigList = QStringLiteral("M");
        f.Form.ProgVersName = QStringLiteral("VlStarter (Version 4.4)");
        f.Form.mMailer = std::make_unique<TmMailer>();
        MailDlg::TMailData &m = f.MailThrough(*peer);
        // The sender is a plain name without an address. The From header must then combine this
        // name with the ReplyTo address, as checked below.
        m.Sender = QStringLiteral("Starter box");
        m.ReplyTo = QStringLiteral("reply@example.com");
        // One string, split at the comma into two envelope recipients; the blank after the comma
        // must not become part of the second address.
        m.Recipients = QStringLiteral("admin@example.com, second@example.com");
        m.Subject = QStringLiteral("Backup trouble");
        m.Enabled = true;
        EXPECT_TRUE(f.Form.CheckForce());
        return f.Form.LogList;
    };
    run("ok.buj");
    EXPECT_EQ(peer->MessageCount(), 0);
    const QStringList log = run("exit5.buj");
    ASSERT_EQ(peer->MessageCount(), 1);
    const QJsonObject msg = peer->Message(1);
    EXPECT_EQ(test::Header(msg, "Subject"), QStringLiteral("Backup trouble"));
    EXPECT_EQ(test::Rcpts(msg), (QStringList{QStringLiteral("admin@example.com"), QStringLiteral("second@example.com")}));
    EXPECT_TRUE(test::Header(msg, "From").contains(QStringLiteral("Starter box")));
    EXPECT_TRUE(test::Header(msg, "From").contains(QStringLiteral("reply@example.com")));
    EXPECT_EQ(test::Header(msg, "User-Agent"), QStringLiteral("VlStarter (Version 4.4)"));
    const QStringList body = test::BodyLines(msg);
    ASSERT_FALSE(body.isEmpty());
    // The first body line counts the errors, in the singular for one. All that follows must equal
    // the run log from its title to its last line, so the mail is composed after the log is
    // complete and sending adds no line to it.
    EXPECT_EQ(body[0], QStringLiteral("VlStarter error report - 1 error:"));
    EXPECT_EQ(body.mid(1), log);
}

// The window takes the main program's settings folder and log folder:
// the mail protocol and relative task log names go where the main
// program keeps its logs, else into the settings folder.
TEST(StarterRun, LogsGoToTheMainProgramsLogFolder)
{
    VL_START_SMTP(peer, test::StartSmtpPeer({}));
    const QString settings = AppDataDirectory() + QStringLiteral("/Velkor6/");
    const QString logs = test::MakeTempDir(QStringLiteral("main logs"));
    // Both are program-wide settings that the window changes and later tests would inherit. The
    // loop uses only EXPECT checks, so a failure still reaches the lines that restore them; an
    // ASSERT in it would skip them.
    const QString oldSettings = vl::SettingsFolder, oldLogDir = VlSettings.Directories.LogDir;
    for (const QString &configured : {logs, QString()}) {
        SCOPED_TRACE(configured.toStdString());
        // The file must be written before FormCreate reads it. The first round names a log folder
        // in ProtDir, the second leaves the entry out and must fall back to the settings folder.
        test::PutFile(settings + QStringLiteral("Velkor.ini"),
                      configured.isEmpty() ? QByteArray("[Config]\n") : "[Config]\nProtDir=" + configured.toUtf8() + "\n");
        const QString expected = configured.isEmpty() ? settings : configured + QLatin1Char('/');
        // A protocol left by an earlier run would make the existence check at the end of the loop
        // pass without proving anything.
        QFile::remove(expected + QStringLiteral("VlSmtp.log"));

        TRunFixture f;
        f.Form.FormCreate({});
        EXPECT_EQ(f.Form.SettingsFolder, settings);
        EXPECT_EQ(GetLogFolder(), expected);
        // A log name without a folder, to be resolved against the log folder and not against the
        // folder of the task file.
        test::PutFile(f.Task(QStringLiteral("rel.buj")), "[Global]\r\nLogName=rel.log\r\n");
        // Both sides are cleaned so that a doubled or differently written separator does not count
        // as a difference.
        EXPECT_EQ(QDir::cleanPath(f.Form.TaskLogFileName(f.Task(QStringLiteral("rel.buj")))),
                  QDir::cleanPath(expected + QStringLiteral("rel.log")));

        f.Form.VlPath = f.Fake.Program;
        f.Form.Force = true;
        f.AddGroup(QStringLiteral("M"), {{QStringLiteral("exit5.buj"), true}});
        f.Form.ConfigList = QStringLiteral("M");
        MailDlg::TMailData &m = f.MailThrough(*peer);
        m.Sender = QStringLiteral("me@example.com");
        m.Recipients = QStringLiteral("admin@example.com");
        m.Enabled = true;
        m.WriteLog = true;
        EXPECT_TRUE(f.Form.CheckForce());
        EXPECT_TRUE(QFile::exists(expected + QStringLiteral("VlSmtp.log")));
    }
    // One error mail per round; the server is shared by both.
    EXPECT_EQ(peer->MessageCount(), 2);
    vl::SettingsFolder = oldSettings;
    VlSettings.Directories.LogDir = oldLogDir;
}

namespace {

// Answers the choice dialog with one button (-1: Cancel) and the option
// box; keeps the question.
class TChoiceAnswer : public THeadlessListDialogViews {
public:
    // Registers itself as the view for list dialogs while it exists. The destructor sets none
    // instead of restoring an earlier one, so two such objects must not overlap.
    TChoiceAnswer() { SetListDialogViews(this); }
    ~TChoiceAnswer() override { SetListDialogViews(nullptr); }
    // A raw pointer to this object is registered, and a copy's destructor would remove it while
    // the original is still in use.
    TChoiceAnswer(const TChoiceAnswer &) = delete;
    TChoiceAnswer &operator=(const TChoiceAnswer &) = delete;

    // Called in place of showing the dialog. The state is read first, then the option is set, and
    // the click comes last because it gives the answer and must find the option in place.
    void ExecuteSelectDialog(TSelectDialog &ADialog) override
    {
        Caption = ADialog.stCaption.Caption();
        Answers = ADialog.AnswerCount();
        Focus = ADialog.FocusButton();
        ADialog.cbOption.SetChecked(Option);
        (Button < 0 ? ADialog.CancelBtn() : *ADialog.Buttons[size_t(Button)]).Click();
    }
    // An index into the dialog's buttons, used without a range check: with six answers 0 to 5 are
    // valid.
    int Button = -1;
    bool Option = false;
    QString Caption;
    int Answers = 0;
    // Neither a button index nor the -1 used for Cancel above, so a dialog that never came up
    // cannot pass for one with a known focus.
    int Focus = -2;
};

} // namespace

TEST(StarterRun, PromptChoiceSetsTheAfterRunAction)
{
    struct TCase {
        int Button;
        bool Option;
        TDownMode Down;
        TSuspendMode Suspend;
        int Children;
    };
    // Cancel starts no child, and its option must be ignored although it is ticked. Button 0 runs
    // the backups without any action afterwards; buttons 1 to 5 stand for standby, hibernate, log
    // off, restart and shutdown.
    const std::vector<TCase> cases{
        {-1, true, TDownMode::dmNone, TSuspendMode::smNone, 0},
        {0, true, TDownMode::dmNone, TSuspendMode::smNone, 1},
        {1, false, TDownMode::dmNone, TSuspendMode::smStandby, 1},
        {2, false, TDownMode::dmNone, TSuspendMode::smHibernate, 1},
        {3, false, TDownMode::dmLogOff, TSuspendMode::smNone, 1},
        {4, true, TDownMode::dmRestart, TSuspendMode::smNone, 1},
        {5, false, TDownMode::dmShutdown, TSuspendMode::smNone, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Button);
        TRunFixture f;
        // The choices really trigger their actions at the end of the run, so the dry run is needed
        // here even though the file is not read.
        test::TScopedEnv env{{"VELKOR_POWER_DRYRUN", f.TaskDir + QStringLiteral("/power")}};
        f.Form.ActPrompt = true;
        f.AddGroup(QStringLiteral("A"), {{QStringLiteral("ok.buj"), true}});
        // A group with nothing enabled gives an error of its own. It makes the exit code 5
        // whenever the run takes place, which sets it apart from the 0 after Cancel, while only A
        // adds a child.
        f.AddGroup(QStringLiteral("B"), {{QStringLiteral("off.buj"), false}});
        f.Form.ConfigList = QStringLiteral("A,B");
        test::TPasswordAnswers someone; // a user is there to answer
        TChoiceAnswer choice;
        choice.Button = c.Button;
        choice.Option = c.Option;
        EXPECT_TRUE(f.Form.CheckForce());
        EXPECT_EQ(choice.Caption, QStringLiteral("Start configurated backups as different user:\nA, B"));
        EXPECT_EQ(choice.Answers, 6);
        // The answers have the indexes 0 to 5, so 6 is the button after them.
        EXPECT_EQ(choice.Focus, 6) << "the focus is on Cancel";
        EXPECT_EQ(f.Form.LogOffMode, c.Down);
        EXPECT_EQ(f.Form.SuspendMode, c.Suspend);
        // The option box carries over to TermProgs only with a real answer: button 0 with the box
        // ticked gives true, Cancel with the box ticked gives false.
        EXPECT_EQ(f.Form.TermProgs, c.Button >= 0 && c.Option);
        EXPECT_EQ(f.Fake.Calls().size(), c.Children);
        // A cancelled choice is the user's: nothing ran, nothing failed.
        EXPECT_EQ(f.Form.ExitCode, c.Button < 0 ? 0 : 5);
    }
}

// Unattended, what cannot be written or sent is noted where the program's
// messages go, not dropped.
TEST(StarterRun, UnsentReportAndUnwritableLogAreNoted)
{
    TRunFixture f;
    f.AddGroup(QStringLiteral("M"), {{QStringLiteral("exit2.buj"), true}});
    f.Form.ConfigList = QStringLiteral("M");
    f.Form.mMailer = std::make_unique<TmMailer>();
    f.Form.MailData.SMTP = QStringLiteral("127.0.0.1");
    // The port is only looked up, with no mail server started on it, so the connection fails and
    // the report cannot be sent.
    f.Form.MailData.Port = test::FreePort();
    f.Form.MailData.Recipients = QStringLiteral("admin@example.com");
    f.Form.MailData.Sender = QStringLiteral("me@example.com");
    f.Form.MailData.Enabled = true;
    f.Form.WriteLog = true;
    // The folder is never created, so opening the log for writing fails.
    f.Form.LogName = f.TaskDir + QStringLiteral("/no such folder/VlStarter.log");
    QStringList noted;
    // The sink refers to the local list, so it has to be removed before the test ends. Only an
    // EXPECT stands between setting and removing it, so a failure there does not skip the removal.
    SetServiceLogSink([&noted](const QString &ALine) { noted << ALine; });
    EXPECT_TRUE(f.Form.CheckForce());
    SetServiceLogSink({});
    EXPECT_EQ(noted.filter(QStringLiteral("The error report could not be sent: ")).size(), 1) << noted.join(u'|').toStdString();
    EXPECT_EQ(noted.filter(QStringLiteral("cannot be written")).size(), 1) << noted.join(u'|').toStdString();
    // After the failed write the form switches its log off, which fits the single note expected
    // above.
    EXPECT_FALSE(f.Form.WriteLog);
    EXPECT_EQ(f.Form.ExitCode, 2) << "the run's result stays";
}

// The VlStarter program as a user or a scheduler starts it: no display,
// its settings in a temporary folder, a stand-in main program in the
// current folder (found before the one beside VlStarter), power actions as
// a dry run.
#include "common/SessionEnd.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "core/ProgramTexts.h"
#include "starter/FakeVelkor.h"
#include "starter/StarterMain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace vl;
using namespace vl::StarterMain;

namespace {

// The file's bytes; empty when it was never written.
QByteArray ReadIfThere(const QString &AFile)
{
    return QFile::exists(AFile) ? test::ReadBytes(AFile) : QByteArray();
}

struct TProgramFixture {
    test::TFakeVelkor Fake;
    QString Dir = test::MakeTempDir(QStringLiteral("prog"));
    QString TaskDir = test::MakeTempDir(QStringLiteral("task $dir"));
    QString IniName = Dir + QStringLiteral("/set tings/VlStarter.ini");
    QString DryRun = Dir + QStringLiteral("/power");
    QString Stderr;
    QString Cwd = Fake.Dir; // where the stand-in is found first

    TProgramFixture() { QDir().mkpath(Dir + QStringLiteral("/set tings")); }

    QString Task(const QString &AName) const { return TaskDir + QLatin1Char('/') + AName; }

    // Writes the groups the way the window saves them.
    void WriteGroups(std::vector<std::unique_ptr<TTaskProperties>> AGroups)
    {
        TMainForm form;
        form.IniName = IniName;
        form.Groups = std::move(AGroups);
        for (const auto &g : form.Groups) {
            for (int i = 0; i < g->Tasks.size(); ++i)
                test::PutFile(g->TaskFile(i), "[Global]\n");
        }
        form.SaveSettings();
    }

    QProcess *Start(QStringList AArgs)
    {
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        env.insert(QStringLiteral("VELKOR_POWER_DRYRUN"), DryRun);
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(Cwd);
        AArgs.prepend(QStringLiteral("/ini:") + IniName);
        p->start(QStringLiteral(VL_STARTER_BIN), AArgs);
        return p;
    }
    // The exit code, -1 when it did not end in time.
    int Run(const QStringList &AArgs)
    {
        std::unique_ptr<QProcess> p(Start(AArgs));
        if (!p->waitForFinished(60000)) {
            p->kill();
            p->waitForFinished();
            return -1;
        }
        Stderr = QString::fromUtf8(p->readAllStandardError());
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }
    // The run log's lines with the times cut off.
    QStringList Log() const
    {
        QStringList lines;
        for (QString l : QString::fromUtf8(test::ReadBytes(Dir + QStringLiteral("/set tings/VlStarter.log")))
                             .split(QLatin1Char('\n'))) {
            if (l.startsWith(QStringLiteral("  ==> Start: ")) || l.startsWith(QStringLiteral("  ==> End: ")))
                l = l.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':');
            lines << l;
        }
        return lines;
    }
};

std::unique_ptr<TTaskProperties> Group(const QString &AName, const QStringList &AFiles, bool AParallel = false)
{
    auto g = std::make_unique<TTaskProperties>(AName);
    g->ParProc = AParallel;
    for (const QString &f : AFiles)
        g->AddTask(f, true);
    return g;
}

QStringList ProcCmdline(qint64 APid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(APid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    for (const QByteArray &a : f.readAll().split('\0'))
        args << QString::fromUtf8(a);
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    return args;
}

} // namespace

TEST(StarterProgram, SequentialThenParallelGroup)
{
    TProgramFixture f;
    std::vector<std::unique_ptr<TTaskProperties>> groups;
    groups.push_back(Group(QStringLiteral("Seq"), {f.Task(QStringLiteral("ok.buj")), f.Task(QStringLiteral("exit3.buj"))}));
    auto par = Group(QStringLiteral("Par"), {f.Task(QStringLiteral("hold a.buj")), f.Task(QStringLiteral("hold $b.buj")),
                                             f.Task(QStringLiteral("hold c.buj"))},
                     true);
    par->StartDelay = 10;
    par->Status = 2;
    groups.push_back(std::move(par));
    f.WriteGroups(std::move(groups));

    std::unique_ptr<QProcess> p(f.Start({QStringLiteral("/force"), QStringLiteral("/logmode:1"), QStringLiteral("Seq"),
                                         QStringLiteral("par")}));
    // The parallel children run at once and wait to be released: read
    // their command lines from the system meanwhile.
    QMap<QString, QStringList> byInstance;
    QDeadlineTimer deadline(30000);
    while (byInstance.size() < 3 && !deadline.hasExpired()) {
        for (const QString &file : QDir(f.Fake.Runs).entryList({QStringLiteral("*.args")}, QDir::Files)) {
            const QStringList cmd = ProcCmdline(file.section(QLatin1Char('.'), 0, 0).toLongLong());
            for (const QString &a : cmd) {
                if (a.startsWith(QStringLiteral("/xinst:")))
                    byInstance[a] = cmd;
            }
        }
        QThread::msleep(50);
    }
    f.Fake.Release();
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 3) << "the first failure: the sequential group's";

    ASSERT_EQ(byInstance.size(), 3);
    const QString prog = f.Fake.Program;
    const QStringList base{QStringLiteral("/startapp:vlstarter"), QStringLiteral("/prompt:wait"),
                           QStringLiteral("/ini:") + f.Dir + QStringLiteral("/set tings/"), QStringLiteral("/nosound"),
                           QStringLiteral("/force"), QStringLiteral("/noaction")};
    // The shell runs the script: its command line is the interpreter, the
    // script, then the arguments.
    const auto expected = [&](QStringList ATail) { return QStringList{prog} + base + ATail; };
    EXPECT_EQ(byInstance[QStringLiteral("/xinst:1")].mid(1),
              expected({QStringLiteral("/xinst:1"), f.Task(QStringLiteral("hold a.buj"))}));
    EXPECT_EQ(byInstance[QStringLiteral("/xinst:2")].mid(1),
              expected({QStringLiteral("/delay:10"), QStringLiteral("/xinst:2"), f.Task(QStringLiteral("hold $b.buj"))}));
    EXPECT_EQ(byInstance[QStringLiteral("/xinst:3")].mid(1),
              expected({QStringLiteral("/delay:20"), QStringLiteral("/xinst:3"), f.Task(QStringLiteral("hold c.buj"))}));

    const QStringList log = f.Log();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("VlStarter"))) << log[0].toStdString();
    EXPECT_EQ(log.mid(1), (QStringList{QStringLiteral("  ==> Start:"), QStringLiteral("  ->  Backup group: Seq - User name: "),
                                       QStringLiteral("      Backup task: ") + f.Task(QStringLiteral("ok.buj")),
                                       QStringLiteral("      Backup task: ") + f.Task(QStringLiteral("exit3.buj")),
                                       QStringLiteral("  *** Error reported by Velkor: ") + TaskErrorText(3),
                                       QStringLiteral("  ->  Backup group: Par - User name: "),
                                       QStringLiteral("      Backup task: ") + f.Task(QStringLiteral("hold a.buj")),
                                       QStringLiteral("      Backup task: ") + f.Task(QStringLiteral("hold $b.buj")),
                                       QStringLiteral("      Backup task: ") + f.Task(QStringLiteral("hold c.buj")),
                                       QStringLiteral("  ==> End:"), QString(), QString()}));
}

TEST(StarterProgram, ExitCodesLogAndDryRunActions)
{
    struct TCase {
        const char *Name;
        QStringList Args;
        int Exit;
        QString LastLine; // of the run log before its empty line
        QString Request;  // first dry-run request, or empty
        QString Error;    // an error line of the run log, or empty
        int Children;     // runs of the main program
    };
    const std::vector<TCase> cases{
        {"force alone", {QStringLiteral("/force")}, 0, QStringLiteral("  ==> End:"), {}, {}, 0},
        {"unknown group", {QStringLiteral("/f"), QStringLiteral("Nope")}, 5, QStringLiteral("  ==> End:"), {},
         QStringLiteral("  *** Unknown group: Nope"), 0},
        {"poweroff", {QStringLiteral("/force"), QStringLiteral("/end:poweroff"), QStringLiteral("Ok")}, 0,
         QStringLiteral("  ==> The system will be shut down!"), QStringLiteral("PowerOff("), {}, 1},
        {"hibernate", {QStringLiteral("/force"), QStringLiteral("/suspend:h"), QStringLiteral("Ok")}, 0,
         QStringLiteral("  ==> The system will enter the hibernate state!"), QStringLiteral("Hibernate("), {}, 1},
        {"failing task", {QStringLiteral("/force"), QStringLiteral("Bad"), QStringLiteral("Ok")}, 6,
         QStringLiteral("  ==> End:"), {}, QStringLiteral("  *** Error reported by Velkor: ") + TaskErrorText(6), 2},
        {"nothing enabled", {QStringLiteral("/force"), QStringLiteral("Off")}, 5, QStringLiteral("  ==> End:"), {},
         QStringLiteral("  *** No backup tasks specified!"), 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TProgramFixture f;
        std::vector<std::unique_ptr<TTaskProperties>> groups;
        groups.push_back(Group(QStringLiteral("Ok"), {f.Task(QStringLiteral("ok.buj"))}));
        groups.push_back(Group(QStringLiteral("Bad"), {f.Task(QStringLiteral("exit6.buj"))}));
        auto off = Group(QStringLiteral("Off"), {f.Task(QStringLiteral("ok.buj"))});
        off->Tasks = QStringList{f.Task(QStringLiteral("ok.buj")) + QStringLiteral("|0")};
        groups.push_back(std::move(off));
        f.WriteGroups(std::move(groups));
        EXPECT_EQ(f.Run(QStringList{QStringLiteral("/logmode:1")} + c.Args), c.Exit) << f.Stderr.toStdString();
        const QStringList log = f.Log();
        ASSERT_GE(log.size(), 3);
        EXPECT_EQ(log[log.size() - 3], c.LastLine);
        const QByteArray requests = ReadIfThere(f.DryRun);
        if (c.Request.isEmpty()) {
            EXPECT_TRUE(requests.isEmpty()) << requests.constData();
        } else {
            EXPECT_TRUE(requests.startsWith(c.Request.toUtf8())) << requests.constData();
        }
        EXPECT_EQ(log.filter(QStringLiteral("  *** ")), c.Error.isEmpty() ? QStringList() : QStringList{c.Error});
        EXPECT_EQ(f.Fake.Calls().size(), c.Children);
        // Nobody sees a window: a failed run says what failed and where
        // the log is in one line on stderr; a good one says nothing.
        const QStringList said = f.Stderr.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (c.Exit == 0) {
            EXPECT_TRUE(said.isEmpty()) << f.Stderr.toStdString();
        } else {
            ASSERT_EQ(said.size(), 1) << f.Stderr.toStdString();
            EXPECT_TRUE(said[0].startsWith(QStringLiteral("VlStarter: ")));
            EXPECT_TRUE(said[0].contains(QStringLiteral(": exit code %1 - ").arg(c.Exit))) << said[0].toStdString();
            EXPECT_TRUE(said[0].contains(c.Error.mid(6))) << said[0].toStdString();
            EXPECT_TRUE(said[0].endsWith(QStringLiteral(" - log file: ") + f.Dir + QStringLiteral("/set tings/VlStarter.log")))
                << said[0].toStdString();
        }
    }
}

// Typos on the command line are named on stderr and change nothing; a run
// that writes no log says so in its stderr line.
TEST(StarterProgram, TyposAreNamedAndAFailedRunWithoutLogSaysSo)
{
    TProgramFixture f;
    std::vector<std::unique_ptr<TTaskProperties>> groups;
    groups.push_back(Group(QStringLiteral("Ok"), {f.Task(QStringLiteral("ok.buj"))}));
    f.WriteGroups(std::move(groups));
    EXPECT_EQ(f.Run({QStringLiteral("/force"), QStringLiteral("/frobnicate"), QStringLiteral("/end:shutdwon"),
                     QStringLiteral("Nope")}),
              5);
    EXPECT_EQ(f.Stderr.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("VlStarter: Unknown switch \"/frobnicate\" ignored (--help lists the switches)"),
                           QStringLiteral("VlStarter: Unknown value \"shutdwon\" of switch \"/end:shutdwon\" ignored"),
                           QStringLiteral("VlStarter: Nope: exit code 5 - Unknown group: Nope - no log file written")}));
    EXPECT_TRUE(ReadIfThere(f.DryRun).isEmpty());
    EXPECT_FALSE(QFile::exists(f.Dir + QStringLiteral("/set tings/VlStarter.log")));
    EXPECT_TRUE(f.Fake.Calls().isEmpty());
}

// Without a display the window cannot be shown: the program says so and
// fails instead of ending silently.
TEST(StarterProgram, InteractiveStartWithoutDisplayFails)
{
    TProgramFixture f;
    f.WriteGroups({});
    const int code = f.Run({QStringLiteral("Ok")});
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
    EXPECT_TRUE(f.Stderr.contains(QStringLiteral("without a display"))) << f.Stderr.toStdString();
    EXPECT_TRUE(f.Fake.Calls().isEmpty());
}

// The main program beside VlStarter, found when the current folder has
// none, reports the failure of a task it cannot read.
TEST(StarterProgram, RealMainProgramReportsTheTaskError)
{
    TProgramFixture f;
    f.Cwd = test::MakeTempDir(QStringLiteral("cwd"));
    const QString damaged = f.Task(QStringLiteral("damaged.buj"));
    std::vector<std::unique_ptr<TTaskProperties>> groups;
    groups.push_back(Group(QStringLiteral("Real"), {damaged}));
    groups.back()->Status = 0;
    f.WriteGroups(std::move(groups));
    test::WriteBytes(damaged, "\x7f" "ELF binary data\x01\x02");
    EXPECT_EQ(f.Run({QStringLiteral("/force"), QStringLiteral("/logmode:1"), QStringLiteral("Real")}), 6)
        << f.Stderr.toStdString();
    EXPECT_TRUE(f.Log().contains(QStringLiteral("  *** Error reported by Velkor: ") + TaskErrorText(6)))
        << f.Log().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(f.Fake.Calls().isEmpty());
}

// A log-out ends the window by SIGTERM or SIGHUP: its settings are saved as
// by the close box, and the program ends normally.
TEST(StarterProgram, TheWindowEndedByTheSessionSavesItsSettings)
{
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TProgramFixture f;
        test::WriteBytes(f.IniName, "[Config]\nTaskCount=0\nLastDir=/kept\n");
        EXPECT_EQ(test::EndWindowBySignal(QStringLiteral(VL_STARTER_BIN), {QStringLiteral("/ini:") + f.IniName}, f.Cwd, sig),
                  QString());
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(f.IniName);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Unicode"), QStringLiteral("Program"), QString()), QStringLiteral("VlStarter"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Config"), QStringLiteral("LastDir"), QString()), QStringLiteral("/kept"));
    }
}

// One window per settings file: a second would save its groups over the
// first's. The lock goes with the window.
TEST(StarterProgram, OneWindowPerSettingsFile)
{
    TProgramFixture f;
    auto first = std::make_unique<TMainForm>();
    first->IniName = f.IniName;
    ASSERT_TRUE(first->LockSettingsForWindow());
    TMainForm second;
    second.IniName = f.IniName;
    EXPECT_FALSE(second.LockSettingsForWindow());
    EXPECT_TRUE(second.SettingsInUseText().contains(f.IniName));
    // A first start: the settings folder is made for the lock.
    TMainForm other;
    other.IniName = f.Dir + QStringLiteral("/first start/other.ini");
    EXPECT_TRUE(other.LockSettingsForWindow());
    TMainForm otherAgain;
    otherAgain.IniName = other.IniName;
    EXPECT_FALSE(otherAgain.LockSettingsForWindow());
    first.reset();
    EXPECT_TRUE(second.LockSettingsForWindow());
}

// "--help", "-h" and "--version" of the four programs, as a terminal user
// types them: no display, answered on stdout with exit code 0, and nothing
// started (no settings, no instance socket, no agent).
#include "common/TestUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vl::test;

namespace {

struct TProgramRun {
    int Exit = -1;
    QString Out, Err;
    QStringList Written; // files the start left below its private folders
};

// The program with an environment of its own: PATH and nothing of a
// display; HOME and the XDG folders empty folders of the test.
TProgramRun RunProgram(const QString &AExe, const QStringList &AArgs)
{
    TProgramRun run;
    QTemporaryDir root;
    EXPECT_TRUE(root.isValid());
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    AddSanitizerOptions(env);
    const QString r = root.path();
    for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                            "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString dir = r + QLatin1Char('/') + QString::fromLatin1(var);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QString::fromLatin1(var), dir);
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(r + QStringLiteral("/HOME"));
    p.start(AExe, AArgs);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << AExe.toStdString() << " did not end";
    }
    run.Out = QString::fromUtf8(p.readAllStandardOutput());
    run.Err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitStatus() == QProcess::NormalExit)
        run.Exit = p.exitCode();
    QDirIterator it(r, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (!it.fileInfo().isDir())
            run.Written << f.mid(r.size());
    }
    return run;
}

const char *const kExitCodes[] = {"0   ok",
                                  "1   task not found",
                                  "2   destination path not found",
                                  "3   source directory not found",
                                  "4   errors during backup",
                                  "5   the backup was aborted by the user or due to an error",
                                  "6   invalid task configuration"};

struct TProgram {
    const char *Exe;
    const char *Title;       // first line of --help
    const char *VersionLine; // first line of --version
    QStringList HelpHolds;   // more texts of --help
};

const TProgram kPrograms[] = {
    {VELKOR_BIN, "Velkor - ", "Velkor " VL_PROJECT_VERSION,
     {QStringLiteral("/force"), QStringLiteral("/prompt:MODE"), QStringLiteral("EXIT STATUS"),
      QStringLiteral("$XDG_CONFIG_HOME/Velkor6/")}},
    {VLSTARTER_BIN, "VlStarter - ", "VlStarter " VL_STARTER_PROJECT_VERSION " (Velkor " VL_PROJECT_VERSION ")",
     {QStringLiteral("/force"), QStringLiteral("VlStarter.log"), QStringLiteral("EXIT STATUS")}},
    {MORVANE_BIN, "Morvane - ", "Morvane " VL_MORVANE_PROJECT_VERSION " (Velkor " VL_PROJECT_VERSION ")",
     {QStringLiteral("/force"), QStringLiteral("/exclude:LIST"), QStringLiteral("EXIT STATUS")}},
    {VL_SCHEDULER_AGENT, "VlScheduler - ", "VlScheduler (Velkor " VL_PROJECT_VERSION ")",
     {QStringLiteral("agent.log"), QStringLiteral("EXIT STATUS")}},
};

} // namespace

TEST(InfoSwitchesTest, HelpAndVersionAnswerWithoutStartingAnything)
{
    const struct {
        QStringList Args;
        bool Version;
    } cases[] = {
        {{QStringLiteral("--help")}, false},
        {{QStringLiteral("-h")}, false},
        {{QStringLiteral("--version")}, true},
        // Asked among other arguments, the answer still comes before a run.
        {{QStringLiteral("/force"), QStringLiteral("nothing.buj"), QStringLiteral("--help")}, false},
    };
    for (const TProgram &prog : kPrograms) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(prog.Exe) + " " + c.Args.join(QLatin1Char(' ')).toStdString());
            const TProgramRun run = RunProgram(QString::fromUtf8(prog.Exe), c.Args);
            EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
            EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
            EXPECT_TRUE(run.Written.isEmpty()) << run.Written.join(QLatin1Char(' ')).toStdString();
            const QString first = run.Out.section(QLatin1Char('\n'), 0, 0);
            if (c.Version) {
                EXPECT_EQ(first, QString::fromUtf8(prog.VersionLine));
                EXPECT_EQ(run.Out.section(QLatin1Char('\n'), 1, 1),
                          QStringLiteral("Copyright (C) 2002-2026 The Velkor developers"));
                EXPECT_TRUE(run.Out.contains(QStringLiteral("GPL-3.0-or-later")));
                continue;
            }
            EXPECT_TRUE(first.startsWith(QString::fromUtf8(prog.Title))) << first.toStdString();
            for (const QString &text : prog.HelpHolds)
                EXPECT_TRUE(run.Out.contains(text)) << text.toStdString();
            EXPECT_TRUE(run.Out.contains(QStringLiteral("--help, -h")));
        }
    }
}

// Velkor's usage names every exit code as the README gives them.
TEST(InfoSwitchesTest, VelkorHelpListsTheExitCodes)
{
    const TProgramRun run = RunProgram(QStringLiteral(VELKOR_BIN), {QStringLiteral("--help")});
    ASSERT_EQ(run.Exit, 0);
    for (const char *line : kExitCodes)
        EXPECT_TRUE(run.Out.contains(QStringLiteral("  ") + QString::fromUtf8(line) + QLatin1Char('\n'))) << line;
}

// "--version > /dev/full" is a failure, not a silent success.
TEST(InfoSwitchesTest, UnwritableOutputFails)
{
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELKOR_BIN), {QStringLiteral("--version")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
}

// The agent takes no arguments: a typo starts no daemon, says what it was
// and ends 2 without touching the user's folders.
TEST(InfoSwitchesTest, TheAgentRefusesAnUnknownArgument)
{
    for (const QString &arg : {QStringLiteral("--frobnicate"), QStringLiteral("/force")}) {
        SCOPED_TRACE(arg.toStdString());
        const TProgramRun run = RunProgram(QStringLiteral(VL_SCHEDULER_AGENT), {arg});
        EXPECT_EQ(run.Exit, 2) << run.Err.toStdString();
        EXPECT_EQ(run.Err, QStringLiteral("VlScheduler: unknown argument \"") + arg
                               + QStringLiteral("\" (--help lists the options)\n"));
        EXPECT_TRUE(run.Written.isEmpty()) << run.Written.join(QLatin1Char(' ')).toStdString();
    }
}

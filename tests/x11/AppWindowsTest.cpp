// The task-bar windows of an X11 desktop and VlStarter's "/term", on a real
// X server with a window manager: bare X clients (x11_window_client) map
// windows with the properties desktop programs set, and close, stay or die
// as the case needs.
#include "common/TestUtils.h"
#include "engine/WinExecute.h"
#include "platform/AppWindows.h"
#include "platform/SysErrors.h"
#include "starter/StarterMain.h"
#include "x11/X11Desktop.h"

#include <QFileInfo>
#include <QHash>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

using namespace vl;
using namespace vl::test;

namespace {

const QString kClient = QFileInfo(QStringLiteral(VL_X11_CLIENT)).canonicalFilePath();

class AppWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Desktop = std::make_unique<TX11Desktop>(MakeTempDir(QStringLiteral("env")));
        const QString failure = Desktop->Start();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        Env.Set("DISPLAY", Desktop->Display());
        Env.Set("XAUTHORITY", Desktop->AuthorityFile());
        Env.Set("WAYLAND_DISPLAY", nullptr);
    }
    void TearDown() override
    {
        for (auto &p : Processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        }
        Desktop.reset();
    }

    QProcess &Start(const QString &AProgram, const QStringList &AArgs)
    {
        Processes.push_back(std::make_unique<QProcess>());
        QProcess &p = *Processes.back();
        p.setProcessEnvironment(Desktop->Environment());
        p.start(AProgram, AArgs);
        EXPECT_TRUE(p.waitForStarted()) << AProgram.toStdString();
        return p;
    }

    // Starts a client and waits until the server has its window.
    QProcess &StartClient(const QString &ATitle, const QStringList &AArgs = {})
    {
        QProcess &p = Start(QStringLiteral(VL_X11_CLIENT), QStringList{QStringLiteral("--title"), ATitle} + AArgs);
        QByteArray out;
        EXPECT_TRUE(PollFor([&] {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
            return out.contains('\n') || p.state() == QProcess::NotRunning;
        }) && out.startsWith("ready "))
            << "client \"" << ATitle.toStdString() << "\" did not map its window: "
            << p.readAllStandardError().toStdString();
        WindowIds.insert(ATitle, QString::fromLatin1(out.mid(6).trimmed()));
        return p;
    }

    // Raises the window of the client with ATitle, as a program does.
    void Raise(const QString &ATitle)
    {
        QProcess &p = Start(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), WindowIds.value(ATitle)});
        ASSERT_TRUE(p.waitForFinished(kJourneyWaitMs));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // The listed windows once one with ACaption is among them.
    QList<TAppWindow> WaitListed(const QString &ACaption) const
    {
        QList<TAppWindow> windows;
        const bool listed = PollFor([&] {
            return ListAppWindows(windows)
                   && std::any_of(windows.begin(), windows.end(),
                                  [&](const TAppWindow &w) { return w.Caption == ACaption; });
        });
        EXPECT_TRUE(listed) << "\"" << ACaption.toStdString() << "\" is not listed";
        return windows;
    }

    static QStringList Captions(const QList<TAppWindow> &AWindows)
    {
        QStringList out;
        for (const TAppWindow &w : AWindows)
            out << w.Caption;
        return out;
    }

    std::unique_ptr<TX11Desktop> Desktop;
    TScopedEnv Env;
    std::vector<std::unique_ptr<QProcess>> Processes;
    QHash<QString, QString> WindowIds; // client title -> its window's id
};

bool Running(const QProcess &AProcess)
{
    return AProcess.state() == QProcess::Running;
}

} // namespace

TEST_F(AppWindowsTest, ListsTaskBarWindowsTopmostFirstWithCaptionAndProcess)
{
    struct TCase {
        QString Title;
        QStringList Args;
        QStringList Listed; // the captions this client adds to the list
    };
    const QString plain = QStringLiteral("Plain \u2602 window");
    const std::vector<TCase> cases = {
        {QStringLiteral("Dialog window"), {QStringLiteral("--type"), QStringLiteral("dialog")}, {QStringLiteral("Dialog window")}},
        {QStringLiteral("Skipped window"), {QStringLiteral("--skip-taskbar")}, {}},
        {QStringLiteral("Utility window"), {QStringLiteral("--type"), QStringLiteral("utility")}, {}},
        {QStringLiteral("Untyped window"), {QStringLiteral("--type"), QStringLiteral("none")}, {QStringLiteral("Untyped window")}},
        {QStringLiteral("Transient window"), {QStringLiteral("--transient")}, {QStringLiteral("Transient window owner")}},
        {QStringLiteral("Docked window"), {QStringLiteral("--type"), QStringLiteral("dock")}, {}},
        // Last: once it is listed, the window manager has managed the others.
        {plain, {}, {plain}},
    };
    QHash<QString, qint64> pids; // listed caption -> its client
    for (const TCase &c : cases) {
        const qint64 pid = StartClient(c.Title, c.Args).processId();
        for (const QString &caption : c.Listed)
            pids.insert(caption, pid);
    }
    WaitListed(plain);

    // Raised last is topmost: the list starts with it.
    Raise(QStringLiteral("Dialog window"));
    Raise(QStringLiteral("Untyped window"));
    QList<TAppWindow> windows;
    EXPECT_TRUE(PollFor([&] {
        return ListAppWindows(windows)
               && Captions(windows).mid(0, 2)
                      == QStringList{QStringLiteral("Untyped window"), QStringLiteral("Dialog window")};
    })) << Captions(windows).join(QStringLiteral(" | ")).toStdString();
    QStringList listed = Captions(windows);
    listed.sort();
    QStringList expected = pids.keys();
    expected.sort();
    EXPECT_EQ(listed, expected);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    for (const TAppWindow &w : windows) {
        EXPECT_EQ(w.Pid, pids.value(w.Caption)) << w.Caption.toStdString();
        EXPECT_EQ(w.Machine, QString::fromLocal8Bit(host));
        EXPECT_NE(w.Handle, 0u);
    }
}

TEST_F(AppWindowsTest, TerminateProgramsClosesWindowsAndReportsWhatItMayNotEnd)
{
    // A process of another user (as root: nobody's) that a window claims.
    QProcess *stranger = nullptr;
    if (geteuid() == 0) {
        stranger = &Start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                      QStringLiteral("--clear-groups"), QStringLiteral("sleep"),
                                                      QStringLiteral("600")});
        const QString exe = QStringLiteral("/proc/%1/exe").arg(stranger->processId());
        ASSERT_TRUE(PollFor([&] { return QFileInfo(exe).symLinkTarget().endsWith(QStringLiteral("/sleep")); }));
    }

    struct TCase {
        QString Title;
        QStringList Args;
        bool Ends;
        QStringList Log;
    };
    const QString failed = QStringLiteral("  *** Terminating of \"%1\" failed:");
    std::vector<TCase> cases = {
        {QStringLiteral("Cooperating"), {}, true, {QStringLiteral("      Program closed: ") + kClient}},
        // The starter itself and what it runs under stay.
        {QStringLiteral("Own window"), {QStringLiteral("--pid"), QString::number(getpid())}, false, {}},
        {QStringLiteral("Parent window"), {QStringLiteral("--pid"), QString::number(getppid())}, false, {}},
        // A window that names no process is asked through the window
        // manager as well.
        {QStringLiteral("Nameless process"), {QStringLiteral("--pid"), QStringLiteral("none")}, true,
         {QStringLiteral("      Program closed: Nameless process")}},
        {QStringLiteral("Remote window"), {QStringLiteral("--machine"), QStringLiteral("elsewhere.invalid")}, false,
         {failed.arg(QStringLiteral("Remote window")),
          QStringLiteral("      The program runs on another computer (elsewhere.invalid).")}},
    };
    if (stranger)
        cases.push_back({QStringLiteral("Stranger's window"), {QStringLiteral("--pid"), QString::number(stranger->processId())},
                         false,
                         {failed.arg(QFileInfo(QStringLiteral("/proc/%1/exe").arg(stranger->processId())).symLinkTarget()),
                          QStringLiteral("      ") + SystemErrorMessage(ERROR_ACCESS_DENIED)}});
    else
        std::cout << "[          ] not root: no process of another user to claim\n";

    std::vector<QProcess *> clients;
    // What the log says of each window, in any order: the stacking
    // order the window manager gives new windows is its own choice.
    QStringList expectedLog;
    int expectedErrors = 0;
    for (const TCase &c : cases) {
        clients.push_back(&StartClient(c.Title, c.Args));
        if (!c.Log.isEmpty())
            expectedLog << c.Log.join(QLatin1Char('\n'));
        expectedErrors += c.Log.isEmpty() || c.Ends ? 0 : 1;
    }
    WaitListed(cases.back().Title);

    StarterMain::TMainForm form;
    // Generous bounds: each wait ends as soon as the programs have ended.
    form.ProgramEndWaits = {kJourneyWaitMs, kJourneyWaitMs, kJourneyWaitMs};
    form.TerminatePrograms(false);

    QStringList log;
    for (qsizetype i = 0; i < form.LogList.size(); ++i) {
        // A failure takes two lines.
        QString entry = form.LogList[i];
        if (entry.startsWith(QStringLiteral("  *** ")) && i + 1 < form.LogList.size())
            entry += QLatin1Char('\n') + form.LogList[++i];
        log << entry;
    }
    log.sort();
    expectedLog.sort();
    EXPECT_EQ(log, expectedLog);
    EXPECT_EQ(form.ErrCount, expectedErrors);
    // What "/term" could not end is no failed backup.
    EXPECT_EQ(form.ExitCode, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].Ends) {
            EXPECT_TRUE(clients[i]->waitForFinished(kJourneyWaitMs)) << cases[i].Title.toStdString();
            EXPECT_EQ(clients[i]->exitStatus(), QProcess::NormalExit) << cases[i].Title.toStdString();
            EXPECT_EQ(clients[i]->exitCode(), 0) << cases[i].Title.toStdString();
        } else {
            EXPECT_TRUE(Running(*clients[i])) << cases[i].Title.toStdString();
        }
    }
    if (stranger) {
        EXPECT_TRUE(Running(*stranger));
    }
    QList<TAppWindow> left;
    ASSERT_TRUE(ListAppWindows(left));
    EXPECT_FALSE(Captions(left).contains(QStringLiteral("Cooperating")));
    EXPECT_TRUE(Captions(left).contains(QStringLiteral("Own window")));
}

TEST_F(AppWindowsTest, ProgramsThatStayAfterTheWaitAreKilled)
{
    const struct {
        QString Title;
        QStringList Args;
    } cases[] = {
        {QStringLiteral("Stays open"), {QStringLiteral("--ignore-close")}},
        {QStringLiteral("Stays after SIGTERM"), {QStringLiteral("--ignore-close"), QStringLiteral("--ignore-term")}},
    };
    std::vector<QProcess *> clients;
    for (const auto &c : cases)
        clients.push_back(&StartClient(c.Title, c.Args));
    // No process to signal: it stays and is reported.
    QProcess &nameless = StartClient(QStringLiteral("Nameless, stays"),
                                     {QStringLiteral("--pid"), QStringLiteral("none"), QStringLiteral("--ignore-close")});
    WaitListed(QStringLiteral("Nameless, stays"));
    WaitListed(cases[1].Title);

    StarterMain::TMainForm form;
    // Short waits for programs that never close; the last is only a bound.
    form.ProgramEndWaits = {200, 200, kJourneyWaitMs};
    form.TerminatePrograms(false);

    QStringList log = form.LogList;
    log.sort();
    EXPECT_EQ(log, (QStringList{QStringLiteral("      Program terminated: ") + kClient,
                                QStringLiteral("      Program terminated: ") + kClient,
                                QStringLiteral("      The window does not name its process."),
                                QStringLiteral("  *** Terminating of \"Nameless, stays\" failed:")}));
    EXPECT_EQ(form.ErrCount, 1);
    EXPECT_EQ(form.ExitCode, 0);
    EXPECT_TRUE(Running(nameless));
    for (size_t i = 0; i < clients.size(); ++i) {
        EXPECT_TRUE(clients[i]->waitForFinished(kJourneyWaitMs)) << cases[i].Title.toStdString();
        EXPECT_EQ(clients[i]->exitStatus(), QProcess::CrashExit) << cases[i].Title.toStdString();
    }
}

TEST_F(AppWindowsTest, EmptyDesktopListsNothingAndAMissingWindowListIsSaid)
{
    QList<TAppWindow> windows{TAppWindow()};
    EXPECT_TRUE(ListAppWindows(windows));
    EXPECT_TRUE(windows.isEmpty());

    // A window manager that keeps no list (the one here rewrites it only
    // when a window comes or goes).
    for (const char *property : {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"}) {
        QProcess &p = Start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-remove"),
                                                      QLatin1String(property)});
        ASSERT_TRUE(p.waitForFinished(kJourneyWaitMs));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    QString why;
    EXPECT_FALSE(ListAppWindows(windows, &why));
    EXPECT_FALSE(why.isEmpty());
    StarterMain::TMainForm form;
    form.TerminatePrograms(false);
    EXPECT_EQ(form.LogList, QStringList{QStringLiteral(
                                "  ==> The window manager does not list the running programs: no program was terminated.")});
    EXPECT_EQ(form.ErrCount, 0);
}

namespace {

// The desktop lets in its own clients only: a program elsewhere that took
// the same display number, a window manager say, cannot join it and drive
// its window manager out.
TEST_F(AppWindowsTest, OnlyClientsWithTheDesktopsCookieJoinIt)
{
    const auto rootQuery = [this](const QString &AAuthority) {
        QProcessEnvironment env = Desktop->Environment();
        env.insert(QStringLiteral("XAUTHORITY"), AAuthority);
        QProcess xprop;
        xprop.setProcessEnvironment(env);
        xprop.setProcessChannelMode(QProcess::MergedChannels);
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        EXPECT_TRUE(xprop.waitForFinished(kJourneyWaitMs));
        return xprop.exitStatus() == QProcess::NormalExit && xprop.exitCode() == 0;
    };
    EXPECT_TRUE(rootQuery(Desktop->AuthorityFile()));
    EXPECT_FALSE(rootQuery(MakeTempDir(QStringLiteral("stranger")) + QStringLiteral("/xauthority")));
}

} // namespace

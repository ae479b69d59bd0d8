// Windows on a real X server with a window manager. The control panel
// opens again where the user left it, start after start: the window
// manager frames the window only after it is shown, so a place read with
// the frame and set without it would move the window by its title bar at
// every start. The task windows fit a 1024 x 700 screen, title bar and
// frame included. The X tools come with scripts/install-deps: a machine
// without them fails the test rather than passing it unseen.
#include "blackbox/ForceRun.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "tasks/CleanUpTaskWriter.h"
#include "tasks/RestoreTaskWriter.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace vl;
using namespace Qt::StringLiterals;

namespace {

// A program of the X tools with a bounded wait; its output, empty when it
// failed or did not end in time.
QString RunTool(const QProcessEnvironment &AEnv, const QString &AProgram, const QStringList &AArgs, int ATimeoutMs = 20000)
{
    QProcess p;
    p.setProcessEnvironment(AEnv);
    p.start(AProgram, AArgs);
    if (!p.waitForFinished(ATimeoutMs)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

// Ends a helper process started by the test.
void Stop(QProcess &AProcess)
{
    if (AProcess.state() == QProcess::NotRunning)
        return;
    AProcess.terminate();
    if (!AProcess.waitForFinished(5000)) {
        AProcess.kill();
        AProcess.waitForFinished();
    }
}

// The client area's top-left corner on the screen, as xwininfo reports it.
QPoint ClientCorner(const QProcessEnvironment &AEnv, const QString &AWindow)
{
    const QString info = RunTool(AEnv, u"xwininfo"_s, {u"-id"_s, AWindow});
    const auto x = QRegularExpression(u"Absolute upper-left X:\\s*(-?\\d+)"_s).match(info);
    const auto y = QRegularExpression(u"Absolute upper-left Y:\\s*(-?\\d+)"_s).match(info);
    return x.hasMatch() && y.hasMatch() ? QPoint(x.captured(1).toInt(), y.captured(1).toInt()) : QPoint(-1000, -1000);
}

// The outer frame of a window (client area and the window manager's
// borders and title bar) on the screen; an empty rectangle when unknown.
QRect FrameOf(const QProcessEnvironment &AEnv, const QString &AWindow)
{
    const QString info = RunTool(AEnv, u"xwininfo"_s, {u"-id"_s, AWindow});
    const auto width = QRegularExpression(u"\\n\\s*Width:\\s*(\\d+)"_s).match(info);
    const auto height = QRegularExpression(u"\\n\\s*Height:\\s*(\\d+)"_s).match(info);
    const auto extents = QRegularExpression(u"=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"_s)
                             .match(RunTool(AEnv, u"xprop"_s, {u"-id"_s, AWindow, u"_NET_FRAME_EXTENTS"_s}));
    if (!width.hasMatch() || !height.hasMatch() || !extents.hasMatch())
        return QRect();
    const QPoint corner = ClientCorner(AEnv, AWindow);
    const int left = extents.captured(1).toInt(), right = extents.captured(2).toInt();
    const int top = extents.captured(3).toInt(), bottom = extents.captured(4).toInt();
    return QRect(corner.x() - left, corner.y() - top, width.captured(1).toInt() + left + right,
                 height.captured(1).toInt() + top + bottom);
}

// An X server with a screen of ASize ("1280x800") and a window manager on
// it, for one test; both end with the object. Env is the program's
// environment on that screen; Error says what failed to start.
struct TXScreen {
    QProcess Xvfb, Wm;
    QProcessEnvironment Env;
    QString Error;

    TXScreen(const QProcessEnvironment &ABase, const QString &ASize)
    {
        for (const char *tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                Error = QLatin1String(tool) + u" is not installed (scripts/install-deps installs it)"_s;
                return;
            }
        // The X server picks a free display and names it.
        // Without -noreset the server starts afresh when its last client
        // leaves, dropping a window manager still connecting.
        Xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-noreset"_s, u"-screen"_s, u"0"_s, ASize + u"x24"_s,
                              u"-nolisten"_s, u"tcp"_s});
        QString display;
        QElapsedTimer clock;
        clock.start();
        while (!display.contains(u'\n') && clock.elapsed() < 20000 && Xvfb.state() != QProcess::NotRunning) {
            Xvfb.waitForReadyRead(500);
            display += QString::fromLatin1(Xvfb.readAllStandardOutput());
        }
        display = display.trimmed();
        if (display.isEmpty()) {
            Error = u"Xvfb did not start"_s;
            return;
        }
        Env = ABase;
        Env.insert(u"DISPLAY"_s, u":"_s + display);
        Env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        Wm.setProcessEnvironment(Env);
        Wm.start(u"openbox"_s, {});
        // The window manager is up once it has claimed the screen.
        clock.restart();
        while (!RunTool(Env, u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).contains(u"window id"_s)
               && clock.elapsed() < 20000)
            QThread::msleep(100);
    }
    ~TXScreen()
    {
        Stop(Wm);
        Stop(Xvfb);
    }
};

} // namespace

TEST(WindowPlaceX11Test, ControlPanelReopensWhereItWasLeft)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString envRoot = root.filePath(u"env"_s);
    const QString logs = root.filePath(u"logs"_s);
    test::MakeRunEnvironment(envRoot);
    QDir().mkpath(logs);
    TXScreen screen(test::RunEnvironment(envRoot, logs), u"1280x800"_s);
    ASSERT_EQ(screen.Error, QString());
    const QProcessEnvironment &env = screen.Env;
    QElapsedTimer clock;

    // Settings with a backup task, so the panel opens on it and nothing
    // else asks first.
    const QString settings = root.filePath(u"settings"_s);
    QDir().mkpath(settings);
    const QString task = settings + u"/Daily.buj"_s;
    test::WriteBytes(task, "[Global]\r\nDestination=" + root.filePath(u"dest"_s).toUtf8() + "\r\n");
    const QString ini = settings + u"/Velkor.ini"_s;
    test::WriteBytes(ini, "[Config]\r\nLeft=70\r\nTop=70\r\nWidth=860\r\nHeight=500\r\nNoSplash=1\r\n"
                          "[MyBackup]\r\nCount=1\r\nTask0="
                              + task.toUtf8() + "\r\n[Backup]\r\nLastFile=" + task.toUtf8() + "\r\n");
    test::WriteBytes(settings + u"/Velkor.cfg"_s, "[Updates]\r\nAutoUpdate=0\r\n");

    const QPoint wanted(40, 40);
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        QProcess velkor;
        velkor.setProcessEnvironment(env);
        velkor.setWorkingDirectory(envRoot + u"/home"_s);
        velkor.start(QStringLiteral(VELKOR_BIN), {u"/ini:"_s + ini});
        const QString window =
            RunTool(env, u"xdotool"_s, {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--name"_s, u"Control Panel"_s})
                .section(u'\n', 0, 0)
                .trimmed();
        ASSERT_FALSE(window.isEmpty()) << velkor.readAllStandardError().toStdString();
        if (start == 1) {
            // The user moves the window once.
            RunTool(env, u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, window, QString::number(wanted.x()),
                                        QString::number(wanted.y())});
        }
        // The window manager may still be placing it: the corner settles.
        QPoint corner = ClientCorner(env, window);
        clock.restart();
        while (corner != wanted && clock.elapsed() < 5000) {
            QThread::msleep(100);
            corner = ClientCorner(env, window);
        }
        EXPECT_EQ(corner, wanted);
        RunTool(env, u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, window, u"key"_s, u"Escape"_s});
        EXPECT_EQ(test::FinishRun(velkor), 0);
        EXPECT_EQ(QPoint(ReadIniInteger(ini, u"Config"_s, u"Left"_s, -1), ReadIniInteger(ini, u"Config"_s, u"Top"_s, -1)),
                  wanted);
    }
}

// On a 1024 x 700 screen each task window opened from its task file lies
// wholly on the screen, frame and title bar included.
TEST(WindowPlaceX11Test, TaskWindowsFitASmallScreen)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString envRoot = root.filePath(u"env"_s);
    const QString logs = root.filePath(u"logs"_s);
    test::MakeRunEnvironment(envRoot);
    QDir().mkpath(logs);
    TXScreen screen(test::RunEnvironment(envRoot, logs), u"1024x700"_s);
    ASSERT_EQ(screen.Error, QString());
    const QRect area(0, 0, 1024, 700);

    // Settings with a backup task, so nothing else asks first.
    const QString settings = root.filePath(u"settings"_s);
    QDir().mkpath(settings);
    const QString backup = root.filePath(u"backup"_s);
    QDir().mkpath(backup);
    const QString task = settings + u"/Daily.buj"_s;
    test::WriteBytes(task, "[Global]\r\nDestination=" + backup.toUtf8() + "\r\n");
    const QString ini = settings + u"/Velkor.ini"_s;
    test::WriteBytes(ini, "[Config]\r\nNoSplash=1\r\n[MyBackup]\r\nCount=1\r\nTask0=" + task.toUtf8()
                              + "\r\n[Backup]\r\nLastFile=" + task.toUtf8() + "\r\n");
    test::WriteBytes(settings + u"/Velkor.cfg"_s, "[Updates]\r\nAutoUpdate=0\r\n");

    const struct {
        QStringList Args;
        QString Title;
    } windows[] = {
        {{test::WriteCleanUpTask(settings + u"/Cln.cuj"_s, backup)}, u"Clean up backup directory"_s},
        {{test::WriteRestoreTask(settings + u"/Rst.rsj"_s, backup, root.filePath(u"restored"_s))},
         u"Restore files from backup"_s},
        {{u"/edit"_s, task}, u"Configure backup task"_s},
    };
    for (const auto &w : windows) {
        SCOPED_TRACE(w.Title.toStdString());
        QProcess velkor;
        velkor.setProcessEnvironment(screen.Env);
        velkor.setWorkingDirectory(envRoot + u"/home"_s);
        velkor.start(QStringLiteral(VELKOR_BIN), QStringList{u"/ini:"_s + ini} + w.Args);
        const QString window = RunTool(screen.Env, u"xdotool"_s,
                                       {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--name"_s, w.Title})
                                   .section(u'\n', 0, 0)
                                   .trimmed();
        EXPECT_FALSE(window.isEmpty()) << velkor.readAllStandardError().toStdString();
        if (!window.isEmpty()) {
            // The window manager may still be placing and framing it.
            QRect frame = FrameOf(screen.Env, window);
            QElapsedTimer clock;
            clock.start();
            while (!area.contains(frame) && clock.elapsed() < 5000) {
                QThread::msleep(100);
                frame = FrameOf(screen.Env, window);
            }
            EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                              << frame.height();
        }
        Stop(velkor);
    }
}

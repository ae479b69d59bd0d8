// The control panel on a real X server with a window manager: where the
// user left it, it opens again, start after start. The window manager
// frames the window only after it is shown, so a place read with the
// frame and set without it would move the window by its title bar at
// every start. The X tools come with scripts/install-deps: a machine
// without them fails the test rather than passing it unseen.
#include "blackbox/ForceRun.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"

#include <QElapsedTimer>
#include <QPoint>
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

} // namespace

TEST(WindowPlaceX11Test, ControlPanelReopensWhereItWasLeft)
{
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            FAIL() << tool << " is not installed (scripts/install-deps installs it)";

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString envRoot = root.filePath(u"env"_s);
    const QString logs = root.filePath(u"logs"_s);
    test::MakeRunEnvironment(envRoot);
    QDir().mkpath(logs);

    // The X server picks a free display and names it.
    QProcess xvfb;
    xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s, u"-nolisten"_s, u"tcp"_s});
    QString display;
    QElapsedTimer clock;
    clock.start();
    while (!display.contains(u'\n') && clock.elapsed() < 20000 && xvfb.state() != QProcess::NotRunning) {
        xvfb.waitForReadyRead(500);
        display += QString::fromLatin1(xvfb.readAllStandardOutput());
    }
    display = display.trimmed();
    if (display.isEmpty()) {
        Stop(xvfb);
        FAIL() << "Xvfb did not start";
    }
    QProcessEnvironment env = test::RunEnvironment(envRoot, logs);
    env.insert(u"DISPLAY"_s, u":"_s + display);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    QProcess wm;
    wm.setProcessEnvironment(env);
    wm.start(u"openbox"_s, {});
    // The window manager is up once it has claimed the screen.
    clock.restart();
    while (!RunTool(env, u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).contains(u"window id"_s)
           && clock.elapsed() < 20000)
        QThread::msleep(100);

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
    Stop(wm);
    Stop(xvfb);
}

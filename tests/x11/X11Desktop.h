// A desktop of its own for one journey: an X server (Xvfb, on a display
// number it picks itself, so journeys run in parallel; it lets in only
// clients with its own cookie, so a program elsewhere that guessed the
// same display number, a window manager say, never joins), a window manager
// (openbox), a session bus with its accessibility bus, and the Velkor
// program started on it with a private home and XDG tree. The journey drives
// the program as a user does: it finds windows by title (xdotool), finds the
// controls in them through the accessibility bus (ui_probe.py) and clicks
// them, and presses keys. Everything started here ends with the object, also
// when a journey fails half-way.
#pragma once

#include "common/PrivateBus.h"
#include "common/TestUtils.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vl::test {

// The generous bound of every wait of a journey.
inline constexpr int kJourneyWaitMs = 60000;


class TX11Desktop {
public:
    // AEnvRoot holds the home and XDG folders of the program; the screen
    // has AScreen's size.
    explicit TX11Desktop(const QString &AEnvRoot, QSize AScreen = QSize(1280, 1024));
    ~TX11Desktop();
    TX11Desktop(const TX11Desktop &) = delete;
    TX11Desktop &operator=(const TX11Desktop &) = delete;

    // Starts the X server, the window manager and the buses; an empty text
    // when all runs, else what failed (a missing tool names its package).
    QString Start();
    // Starts the X server alone (Start starts it first); an empty text when
    // it runs, else what failed.
    QString StartServer();

    // The display name, the authority file that lets a client in, and the
    // environment of programs on this desktop (both set there).
    const QString &Display() const { return FDisplay; }
    const QString &AuthorityFile() const { return FAuthority; }
    const QProcessEnvironment &Environment() const { return FEnv; }

    // Starts Velkor with AArgs; its windows show on this desktop.
    void StartVelkor(const QStringList &AArgs);
    QProcess &Velkor() { return *FVelkor; }
    // The window manager's process (a journey may hold it up, as a slow
    // one is).
    qint64 WindowManagerPid() const { return FWm ? FWm->processId() : 0; }
    // Waits for Velkor to end; its exit code, -1 when it did not end in time
    // (it is killed then).
    int WaitVelkorEnd();

    // The visible windows whose title contains ATitle.
    QStringList Windows(const QString &ATitle) const;
    // Waits until a window with ATitle shows; its id, empty after the bound.
    QString WaitWindow(const QString &ATitle) const;
    // Waits until no window with ATitle shows.
    bool WaitWindowGone(const QString &ATitle) const;
    // The centre "x y" of a showing control of role ARole (as the
    // accessibility bus names it: "push button", "check box", ...) whose
    // name starts with AName, in a window with ATitle, from the window's
    // top left corner; empty when none.
    QString FindControl(const QString &ATitle, const QString &ARole, const QString &AName) const;
    // Waits for such a control (a list of files, say); the names of its
    // items as it shows them, empty when it did not show.
    QStringList Items(const QString &ATitle, const QString &ARole, const QString &AName) const;
    // Waits for the control, activates its window and clicks it.
    bool Click(const QString &ATitle, const QString &ARole, const QString &AName) const;
    // Activates the window with ATitle and presses AKeys (xdotool names:
    // "Return", "Escape").
    bool Key(const QString &ATitle, const QString &AKeys) const;
    // Types AText into the focused control of the window with ATitle.
    bool Type(const QString &ATitle, const QString &AText) const;
    // Asks the window manager to close the window with ATitle, as its close
    // box or a task bar's close does (_NET_CLOSE_WINDOW): the manager sends
    // the window's client its close request.
    bool CloseByWindowManager(const QString &ATitle) const;

private:
    // Runs a tool of the desktop (xdotool, xprop) and gives its output;
    // false when it failed.
    bool Tool(const QString &AProgram, const QStringList &AArgs, QString *AOut = nullptr) const;
    bool Activate(const QString &AWindow) const;
    void Stop(std::unique_ptr<QProcess> &AProcess);

    QString FRoot;
    QSize FScreen;
    QString FDisplay;
    QString FAuthority;
    QByteArray FCookie;
    QString FBusAddress;
    QProcessEnvironment FEnv;
    std::unique_ptr<QProcess> FXvfb, FWm, FVelkor;
    TPrivateBus FBus;
};

} // namespace vl::test

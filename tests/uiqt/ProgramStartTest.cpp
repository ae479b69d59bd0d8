// Program start: the display probe picks Qt windows or the headless
// services, and a headless run shows its progress only on a terminal.
#include "ui/qt/QtMainWindowServices.h"
#include "ui/qt/QtStyles.h"
#include "ui/qt/ReadableColours.h"
#include "ui/qt/StyleOutlines.h"

#include <QApplication>
#include <QDBusArgument>
#include <QStyle>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace vl;

namespace {

// Checks the program's start from outside and the Qt look from inside. RunScript forks the
// scripted program with chosen display variables, collects both output streams through ReadAll and
// returns them with the raw wait status, which stays -1 if the pipes or the terminal could not be
// set up. The start tests compare such runs. The other tests work in this process on styles,
// palettes, colours, monitors and launcher messages; the style test changes the application's look
// and has to bring it back.
struct TRunResult {
    std::string Out;
    std::string Err;
    int Status = -1;
};

// Up to the end of the output; the bound only keeps a hung program from
// holding the suite (a slow or sanitized start takes seconds).
std::string ReadAll(int fd)
{
    std::string out;
    pollfd p{fd, POLLIN, 0};
    // The limit of 120000 ms applies to each wait for more data, not to the whole run. A timeout
    // gives 0 and an error -1, and both end the loop with what has been read so far.
    while (poll(&p, 1, 120000) > 0) {
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        // The two kinds of stderr end differently: a pipe whose writers are gone reads 0, while a
        // pseudo-terminal master on Linux fails with EIO once the other side is closed. Both count
        // as the end.
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    return out;
}

// Runs the scripted program with stderr on a pseudo-terminal or a pipe and
// the display variables given (nullptr: unset).
TRunResult RunScript(bool ATerminal, const char *AQpa, const char *ADisplay)
{
    // Only one of the two stderr channels is opened per run; the descriptors of the other stay at
    // -1.
    int outPipe[2], errPipe[2] = {-1, -1};
    int master = -1, slave = -1;
    if (pipe(outPipe) != 0)
        return {};
    if (ATerminal) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave side can be opened only after grantpt and unlockpt have succeeded.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return {};
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    } else if (pipe(errPipe) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(ATerminal ? slave : errPipe[1], 2);
        // The variables are changed after the fork, so the test process keeps its own.
        // WAYLAND_DISPLAY is removed in every run; otherwise a desktop session around the tests
        // could supply a display.
        unsetenv("WAYLAND_DISPLAY");
        ADisplay ? setenv("DISPLAY", ADisplay, 1) : unsetenv("DISPLAY");
        AQpa ? setenv("QT_QPA_PLATFORM", AQpa, 1) : unsetenv("QT_QPA_PLATFORM");
        execl(VL_PROGRESS_SCRIPT, VL_PROGRESS_SCRIPT, static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, and 127 fails the callers' check for status 0.
        _exit(127);
    }
    // The parent has to close its copies of the write ends, or ReadAll would never see the end of
    // the output and would sit out its timeout.
    close(outPipe[1]);
    if (ATerminal)
        close(slave);
    else
        close(errPipe[1]);
    TRunResult result;
    result.Out = ReadAll(outPipe[0]);
    result.Err = ReadAll(ATerminal ? master : errPipe[0]);
    // The wait comes after the reading: a child that fills a pipe blocks until someone reads, so
    // waiting first could hang both sides.
    waitpid(pid, &result.Status, 0);
    close(outPipe[0]);
    close(ATerminal ? master : errPipe[0]);
    return result;
}

} // namespace

TEST(ProgramStartTest, WithoutADisplayTheRunIsHeadlessAndShowsProgressOnlyOnATerminal)
{
    // A stale DISPLAY that nobody answers counts as none.
    const TRunResult onTerminal = RunScript(true, nullptr, ":97");
    // WEXITSTATUS has a meaning only when WIFEXITED is true, hence the order. The captured stderr
    // is printed on failure to show why the start failed.
    ASSERT_TRUE(WIFEXITED(onTerminal.Status) && WEXITSTATUS(onTerminal.Status) == 0) << onTerminal.Err;
    EXPECT_EQ(onTerminal.Out, "headless\n");
    // A terminal may rewrite line ends on the way, so its output is searched for pieces. The piped
    // run below can be compared whole, since it must be empty.
    EXPECT_NE(onTerminal.Err.find("Scripted => /backup"), std::string::npos) << onTerminal.Err;
    EXPECT_NE(onTerminal.Err.find(" 50% /home/user/file50"), std::string::npos) << onTerminal.Err;
    EXPECT_NE(onTerminal.Err.find(" 99% /home/user/file100"), std::string::npos) << onTerminal.Err;

    const TRunResult onPipe = RunScript(false, nullptr, nullptr);
    ASSERT_TRUE(WIFEXITED(onPipe.Status) && WEXITSTATUS(onPipe.Status) == 0) << onPipe.Err;
    EXPECT_EQ(onPipe.Out, "headless\n");
    EXPECT_EQ(onPipe.Err, "");
}

TEST(ProgramStartTest, AnAnsweringPlatformGetsTheWindows)
{
    // The offscreen platform needs no display server, so the windows are chosen even though
    // DISPLAY is unset.
    const TRunResult run = RunScript(false, "offscreen", nullptr);
    ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0) << run.Err;
    EXPECT_EQ(run.Out, "gui\n");
}

TEST(QtStylesTest, DarkAndBackToTheStartLook)
{
    // The start look is recorded before the manager exists, so the later comparison is with the
    // untouched application.
    const QString startStyle = StyleName(QApplication::style());
    const QColor startWindow = QApplication::palette().color(QPalette::Window);
    TQtStyleManager manager;
    QString error;
    ASSERT_TRUE(manager.TrySetStyle(kDarkStyleName, error)) << error.toStdString();
    EXPECT_EQ(manager.ActiveStyleName(), kDarkStyleName);
    EXPECT_EQ(StyleName(QApplication::style()).toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(53, 53, 53));
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::Text),
              MakeDarkPalette().color(QPalette::Disabled, QPalette::Text));

    ASSERT_TRUE(manager.TrySetStyle(kSystemStyleName, error));
    EXPECT_EQ(StyleName(QApplication::style()), startStyle);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), startWindow);

    // An unknown name has to fail with a message that contains it and leave the system style
    // active.
    EXPECT_FALSE(manager.TrySetStyle(QStringLiteral("Chrome"), error));
    EXPECT_TRUE(error.contains(QStringLiteral("Chrome")));
    EXPECT_EQ(manager.ActiveStyleName(), kSystemStyleName);
}

// The dark palette's texts read 4.5:1 where they stand: selected rows,
// the hint in an empty field, and disabled texts on the page and in a
// field.
TEST(QtStylesTest, DarkTextsReadOnTheirBackgrounds)
{
    const QPalette dark = MakeDarkPalette();
    // Each entry names a colour group, a text role and the role painted behind it. Selected rows
    // appear twice because a palette keeps separate colours for active and inactive windows.
    const struct {
        QPalette::ColorGroup Group;
        QPalette::ColorRole Text, Back;
    } pairs[] = {
        {QPalette::Active, QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::Inactive, QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::Active, QPalette::PlaceholderText, QPalette::Base},
        {QPalette::Disabled, QPalette::WindowText, QPalette::Window},
        {QPalette::Disabled, QPalette::Text, QPalette::Base},
        {QPalette::Disabled, QPalette::ButtonText, QPalette::Button},
    };
    for (const auto &p : pairs)
        EXPECT_GE(ContrastRatio(dark.color(p.Group, p.Text), dark.color(p.Group, p.Back)), 4.5)
            << p.Group << " " << p.Text << " on " << p.Back;
    // A light palette's selection is made readable too.
    QPalette light;
    // White on this blue reads about 3.7:1 by the WCAG formula, below the required 4.5, so the
    // selection colours have to change while the Window colour stays as it was.
    light.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    light.setColor(QPalette::HighlightedText, Qt::white);
    const QPalette readable = WithReadableSelection(light);
    EXPECT_GE(ContrastRatio(readable.color(QPalette::HighlightedText), readable.color(QPalette::Highlight)), 4.5);
    EXPECT_EQ(readable.color(QPalette::Window), light.color(QPalette::Window));
}

TEST(QtStylesTest, ColoursAndMonitors)
{
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(1, 2, 3));
    EXPECT_EQ(ToQColor(RGBColor(10, 20, 30), palette), QColor(10, 20, 30));
    // clWindow is looked up in the palette and gives its Base colour, not its Window colour; a
    // plain RGB value passes through unchanged.
    EXPECT_EQ(ToQColor(clWindow, palette), QColor(1, 2, 3));
    const TMonitorList monitors = CurrentMonitors();
    // Stops the test here on an empty list, on which first() must not be called.
    ASSERT_FALSE(monitors.isEmpty());
    EXPECT_FALSE(monitors.first().WorkArea.isEmpty());
    EXPECT_EQ(monitors.first().Dpi, DesignDpi);
}

TEST(LauncherEntryTest, ProgressShowsOnlyWhileARunShowsIt)
{
    struct TCase {
        int32_t State;
        uint32_t Position, Max;
        bool Visible;
        double Progress; // < 0: no progress key
    };
    // The fraction is Position / Max, so 25 of 100 gives 0.25. With a Max of 0 there is no
    // fraction: progress stays visible but the key is left out. The last two states hide the
    // progress although their numbers are valid.
    const TCase cases[] = {
        {tbsNormal, 25, 100, true, 0.25},
        {tbsPaused, 100, 100, true, 1.0},
        {tbsNormal, 5, 0, true, -1},
        {tbsNoProgress, 25, 100, false, -1},
        {tbsIndeterminate, 25, 100, false, -1},
    };
    for (const TCase &c : cases) {
        const QDBusMessage m = LauncherEntryMessage(c.State, c.Position, c.Max);
        // Guards the at(0) and at(1) calls below, which need both arguments to exist.
        ASSERT_EQ(m.arguments().size(), 2);
        EXPECT_EQ(m.arguments().at(0).toString(), kLauncherAppUri);
        // The message has not travelled over the bus, so the argument is still a plain map; in a
        // received message it would arrive as a QDBusArgument.
        const QVariantMap props = m.arguments().at(1).toMap();
        EXPECT_EQ(props.value(QStringLiteral("progress-visible")).toBool(), c.Visible) << c.State;
        if (c.Progress < 0)
            EXPECT_FALSE(props.contains(QStringLiteral("progress"))) << c.State;
        else
            EXPECT_DOUBLE_EQ(props.value(QStringLiteral("progress")).toDouble(), c.Progress);
    }
}

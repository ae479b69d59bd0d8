#include "x11/X11Desktop.h"

#include "blackbox/ForceRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace vl::test {

namespace {

constexpr int kToolTimeoutMs = 20000;

// A window title as a POSIX extended regular expression that matches it
// literally (xdotool search takes one).
QString LiteralPattern(const QString &AText)
{
    QString out;
    for (const QChar c : AText) {
        if (QStringLiteral(".[]()*+?{}|^$\\").contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";

// One entry of an X authority file: ACookie for display ANumber (empty:
// the server reads its cookies from the file whatever number they name)
// at any address.
QByteArray AuthorityEntry(const QByteArray &ANumber, const QByteArray &ACookie)
{
    QByteArray entry;
    const auto field = [&entry](const QByteArray &AData) {
        entry.append(char(AData.size() >> 8)).append(char(AData.size() & 0xFF)).append(AData);
    };
    entry.append(char(0xFF)).append(char(0xFF)); // any address family
    field(QByteArray());
    field(ANumber);
    field(QByteArray(kCookieName));
    field(ACookie);
    return entry;
}

// Writes AEntries to the owner-only file AFile; false when it failed.
bool WriteAuthority(const QString &AFile, const QByteArray &AEntries)
{
    QFile file(AFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    return file.write(AEntries) == AEntries.size() && file.flush();
}

} // namespace

TX11Desktop::TX11Desktop(const QString &AEnvRoot, QSize AScreen) : FRoot(AEnvRoot), FScreen(AScreen)
{
    MakeRunEnvironment(FRoot);
    FEnv = RunEnvironment(FRoot, FRoot + QStringLiteral("/tmp"));
}

TX11Desktop::~TX11Desktop()
{
    Stop(FVelkor);
    Stop(FWm);
    // The accessibility bus and its registry end with the session bus.
    FBus.Stop();
    Stop(FXvfb);
}

void TX11Desktop::Stop(std::unique_ptr<QProcess> &AProcess)
{
    if (!AProcess)
        return;
    if (AProcess->state() != QProcess::NotRunning) {
        AProcess->kill();
        AProcess->waitForFinished(kToolTimeoutMs);
    }
    AProcess.reset();
}

QString TX11Desktop::StartServer()
{
    // A cookie of this desktop's own: the server lets in no client without
    // it. Without one any program that picked the same display number
    // (checking for a free one just before this server took it) would
    // join this desktop, its window manager driving this one's out.
    FCookie.resize(16);
    for (char &byte : FCookie)
        byte = char(QRandomGenerator::system()->bounded(256));
    FAuthority = FRoot + QStringLiteral("/xauthority");
    if (!WriteAuthority(FAuthority, AuthorityEntry(QByteArray(), FCookie)))
        return QStringLiteral("cannot write ") + FAuthority;

    // The server picks a free display itself and names it on its output.
    FXvfb = std::make_unique<QProcess>();
    FXvfb->setProcessEnvironment(FEnv);
    FXvfb->setProcessChannelMode(QProcess::SeparateChannels);
    FXvfb->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-auth"),
                                          FAuthority, QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("%1x%2x24").arg(FScreen.width()).arg(FScreen.height()),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                          // A server that starts afresh when its last client leaves drops a
                                          // client still connecting then: the window manager at the desktop's
                                          // start, while a tool's quick look ends.
                                          QStringLiteral("-noreset")});
    QByteArray out;
    const bool named = PollFor([&] {
        FXvfb->waitForReadyRead(100);
        out += FXvfb->readAllStandardOutput();
        return out.contains('\n') || FXvfb->state() == QProcess::NotRunning;
    });
    bool ok = false;
    const int display = out.trimmed().toInt(&ok);
    if (!named || !ok)
        return QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(FXvfb->readAllStandardError());
    FDisplay = QStringLiteral(":%1").arg(display);
    FEnv.insert(QStringLiteral("DISPLAY"), FDisplay);
    // The clients find the cookie under the display's number.
    if (!WriteAuthority(FAuthority, AuthorityEntry(QByteArray::number(display), FCookie)
                                        + AuthorityEntry(QByteArray(), FCookie)))
        return QStringLiteral("cannot write ") + FAuthority;
    FEnv.insert(QStringLiteral("XAUTHORITY"), FAuthority);
    return QString();
}

QString TX11Desktop::Start()
{
    // The journeys need these; scripts/install-deps installs them.
    for (const auto &[tool, package] : {std::pair{"Xvfb", "xvfb"}, {"openbox", "openbox"}, {"xdotool", "xdotool"},
                                        {"xprop", "x11-utils"}, {"dbus-daemon", "dbus-daemon"}}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is missing: install the package %2 (scripts/install-deps)")
                .arg(QLatin1String(tool), QLatin1String(package));
    }

    if (const QString why = StartServer(); !why.isEmpty())
        return why;

    if (const QString why = FBus.Start(FEnv); !why.isEmpty())
        return why;
    FBusAddress = FBus.Address();
    FEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FBusAddress);

    FWm = std::make_unique<QProcess>();
    FWm->setProcessEnvironment(FEnv);
    FWm->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FWm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // The window manager is up once it has announced itself on the root.
    if (!PollFor([this] {
            QString o;
            return FWm->state() == QProcess::NotRunning
                   || (Tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                            &o)
                       && o.contains(QStringLiteral("window id")));
        })
        || FWm->state() == QProcess::NotRunning) {
        // It says why in its log in the cache folder (and on its standard
        // output, not its error output).
        QFile log(FEnv.value(QStringLiteral("XDG_CACHE_HOME")) + QStringLiteral("/openbox/openbox.log"));
        const QString said = log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.read(4096)).trimmed() : QString();
        return (FWm->state() == QProcess::NotRunning
                    ? QStringLiteral("openbox ended at its start (exit %1, %2)")
                          .arg(FWm->exitCode())
                          .arg(FWm->exitStatus() == QProcess::NormalExit ? QStringLiteral("normal")
                                                                         : QStringLiteral("crashed"))
                    : QStringLiteral("openbox did not announce itself"))
               + (said.isEmpty() ? QString() : QStringLiteral(": ") + said);
    }

    // The program registers with the accessibility bus at its start only.
    QString probeOut;
    if (!Tool(QStringLiteral(VL_PYTHON3), {QStringLiteral(VL_UI_PROBE), QStringLiteral("ready")}, &probeOut))
        return QStringLiteral("the accessibility bus does not answer (packages at-spi2-core, gir1.2-atspi-2.0, "
                              "python3-gi: scripts/install-deps): ")
               + probeOut;
    return QString();
}

void TX11Desktop::StartVelkor(const QStringList &AArgs)
{
    QProcessEnvironment env = FEnv;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Controls are found through the accessibility bus.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    FVelkor = std::make_unique<QProcess>();
    FVelkor->setProcessEnvironment(env);
    FVelkor->setWorkingDirectory(FRoot + QStringLiteral("/home"));
    FVelkor->setProcessChannelMode(QProcess::MergedChannels);
    FVelkor->start(QStringLiteral(VELKOR_BIN), AArgs);
}

int TX11Desktop::WaitVelkorEnd()
{
    if (!FVelkor->waitForFinished(kJourneyWaitMs)) {
        FVelkor->kill();
        FVelkor->waitForFinished();
        ADD_FAILURE() << "Velkor did not end in time";
        return -1;
    }
    EXPECT_EQ(FVelkor->exitStatus(), QProcess::NormalExit) << FVelkor->readAll().toStdString();
    return FVelkor->exitCode();
}

bool TX11Desktop::Tool(const QString &AProgram, const QStringList &AArgs, QString *AOut) const
{
    QProcess p;
    p.setProcessEnvironment(FEnv);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(AProgram, AArgs);
    if (!p.waitForFinished(kToolTimeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (AOut)
        *AOut = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QStringList TX11Desktop::Windows(const QString &ATitle) const
{
    QString out;
    Tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                     LiteralPattern(ATitle)},
         &out);
    QStringList ids;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        bool ok = false;
        line.trimmed().toULongLong(&ok);
        if (ok)
            ids << line.trimmed();
    }
    return ids;
}

QString TX11Desktop::WaitWindow(const QString &ATitle) const
{
    QStringList ids;
    PollFor([&] {
        ids = Windows(ATitle);
        return !ids.isEmpty();
    });
    return ids.value(0);
}

bool TX11Desktop::WaitWindowGone(const QString &ATitle) const
{
    return PollFor([&] { return Windows(ATitle).isEmpty(); });
}

QString TX11Desktop::FindControl(const QString &ATitle, const QString &ARole, const QString &AName) const
{
    QString out;
    if (!Tool(QStringLiteral(VL_PYTHON3), {QStringLiteral(VL_UI_PROBE), QStringLiteral("find"), ATitle, ARole, AName},
              &out))
        return QString();
    return out.trimmed();
}

QStringList TX11Desktop::Items(const QString &ATitle, const QString &ARole, const QString &AName) const
{
    QString out;
    PollFor([&] {
        return Tool(QStringLiteral(VL_PYTHON3), {QStringLiteral(VL_UI_PROBE), QStringLiteral("items"), ATitle, ARole, AName},
                    &out);
    });
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool TX11Desktop::Activate(const QString &AWindow) const
{
    return Tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), AWindow});
}

bool TX11Desktop::Click(const QString &ATitle, const QString &ARole, const QString &AName) const
{
    QString at;
    if (!PollFor([&] {
            at = FindControl(ATitle, ARole, AName);
            return !at.isEmpty();
        })) {
        ADD_FAILURE() << "no " << ARole.toStdString() << " \"" << AName.toStdString() << "\" in the window \""
                      << ATitle.toStdString() << "\"";
        return false;
    }
    const QString window = WaitWindow(ATitle);
    const QStringList xy = at.split(QLatin1Char(' '));
    // The point is taken from the window's place as the X server has it:
    // the program hears late where a slow window manager put a window it
    // just showed, and the screen point it names then misses the control.
    return !window.isEmpty() && Activate(window) && xy.size() == 2
           && Tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                               QStringLiteral("--sync"), xy[0], xy[1], QStringLiteral("click"),
                                               QStringLiteral("1")});
}

bool TX11Desktop::Key(const QString &ATitle, const QString &AKeys) const
{
    const QString window = WaitWindow(ATitle);
    return !window.isEmpty() && Activate(window)
           && Tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), AKeys});
}

bool TX11Desktop::Type(const QString &ATitle, const QString &AText) const
{
    const QString window = WaitWindow(ATitle);
    return !window.isEmpty() && Activate(window)
           && Tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                               AText});
}

bool TX11Desktop::CloseByWindowManager(const QString &ATitle) const
{
    bool ok = false;
    const QString window = WaitWindow(ATitle);
    const xcb_window_t id = xcb_window_t(window.toULong(&ok));
    if (!ok)
        return false;
    int screenNo = 0;
    QByteArray cookie = FCookie;
    xcb_auth_info_t auth{};
    auth.namelen = int(sizeof kCookieName - 1);
    auth.name = const_cast<char *>(kCookieName);
    auth.datalen = int(cookie.size());
    auth.data = cookie.data();
    xcb_connection_t *conn =
        xcb_connect_to_display_with_auth_info(FDisplay.toLocal8Bit().constData(), &auth, &screenNo);
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNo && screens.rem; ++i)
        xcb_screen_next(&screens);
    static const char kName[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(sizeof kName - 1), kName), nullptr);
    if (atom && screens.rem) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = atom->atom;
        event.data.data32[0] = XCB_CURRENT_TIME;
        // Source indication 2: a pager or task bar, which the manager obeys.
        event.data.data32[1] = 2;
        xcb_send_event(conn, 0, screens.data->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        // The round trip makes sure the server has the request.
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    }
    const bool sent = atom && screens.rem && !xcb_connection_has_error(conn);
    std::free(atom);
    xcb_disconnect(conn);
    return sent;
}

} // namespace vl::test

#include "platform/AppWindows.h"

#include "platform/Display.h"
#include "platform/FileNames.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QSet>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace vl {

namespace {

// What is read from the server stays bounded: items of a window list,
// 32-bit words of a text, atoms of a state or type list.
constexpr uint32_t kMaxWindows = 4096;
constexpr uint32_t kMaxTextWords = 1024;
constexpr uint32_t kMaxAtoms = 64;
// How often a process that has no pidfd is looked at while waiting.
constexpr int kPollStepMs = 50;

struct TFreeReply {
    void operator()(void *p) const { std::free(p); }
};
using TPropertyReply = std::unique_ptr<xcb_get_property_reply_t, TFreeReply>;

// The atoms used here, interned in one round trip.
enum TAtom {
    atClientListStacking, atClientList, atWmPid, atWmName, atUtf8String, atWmState, atSkipTaskbar, atWmWindowType,
    atTypeDesktop, atTypeDock, atTypeToolbar, atTypeMenu, atTypeUtility, atTypeSplash, atTypeDialog, atTypeNormal,
    atTypeDropdownMenu, atTypePopupMenu, atTypeTooltip, atTypeNotification, atTypeCombo, atTypeDnd, atCloseWindow,
    atCount
};

constexpr const char *kAtomNames[atCount] = {
    "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_STATE",
    "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND", "_NET_CLOSE_WINDOW",
};

// The X11 client library's calls used here, from the linked library.
struct TXcbLib {
#define VL_XCB_FUNCTIONS(F)                                                                                          \
    F(connect) F(disconnect) F(connection_has_error) F(get_setup) F(setup_roots_iterator) F(screen_next)             \
    F(intern_atom) F(intern_atom_reply) F(get_property) F(get_property_reply) F(get_property_value)                  \
    F(get_property_value_length) F(send_event) F(flush)
#define VL_XCB_MEMBER(name) decltype(&::xcb_##name) name = nullptr;
    VL_XCB_FUNCTIONS(VL_XCB_MEMBER)
#undef VL_XCB_MEMBER
};

const TXcbLib &Xcb()
{
    static const TXcbLib lib = [] {
        TXcbLib l;
#define VL_XCB_LINK(name) l.name = &::xcb_##name;
        VL_XCB_FUNCTIONS(VL_XCB_LINK)
#undef VL_XCB_LINK
        return l;
    }();
    return lib;
}
#undef VL_XCB_FUNCTIONS

class TXConnection {
public:
    TXConnection() = default;
    ~TXConnection()
    {
        if (FConn)
            Xcb().disconnect(FConn);
    }
    TXConnection(const TXConnection &) = delete;
    TXConnection &operator=(const TXConnection &) = delete;

    // Connects to $DISPLAY; a server that does not answer in a short time
    // is not waited for (a stale DISPLAY of a TCP host would block).
    bool Open(QString *why)
    {
        QString reason;
        if (!X11DisplayAnswers(&reason)) {
            if (why)
                *why = reason;
            return false;
        }
        int screen = 0;
        FConn = Xcb().connect(nullptr, &screen);
        if (Xcb().connection_has_error(FConn)) {
            if (why)
                *why = QStringLiteral("DISPLAY=%1: the connection failed").arg(qEnvironmentVariable("DISPLAY"));
            return false;
        }
        xcb_screen_iterator_t it = Xcb().setup_roots_iterator(Xcb().get_setup(FConn));
        for (int i = 0; i < screen && it.rem > 0; ++i)
            Xcb().screen_next(&it);
        if (it.rem <= 0) {
            if (why)
                *why = QStringLiteral("DISPLAY=%1: no such screen").arg(qEnvironmentVariable("DISPLAY"));
            return false;
        }
        FRoot = it.data->root;
        xcb_intern_atom_cookie_t cookies[atCount];
        for (int i = 0; i < atCount; ++i)
            cookies[i] = Xcb().intern_atom(FConn, 0, uint16_t(qstrlen(kAtomNames[i])), kAtomNames[i]);
        for (int i = 0; i < atCount; ++i) {
            std::unique_ptr<xcb_intern_atom_reply_t, TFreeReply> r(Xcb().intern_atom_reply(FConn, cookies[i], nullptr));
            FAtoms[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        return true;
    }

    xcb_connection_t *Get() const { return FConn; }
    xcb_window_t Root() const { return FRoot; }
    xcb_atom_t Atom(TAtom a) const { return FAtoms[a]; }

    xcb_get_property_cookie_t Ask(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint32_t words) const
    {
        return Xcb().get_property(FConn, 0, w, property, type, 0, words);
    }
    // The reply of Ask; null when the window or the property is missing or
    // not of the asked format.
    TPropertyReply Reply(xcb_get_property_cookie_t cookie, uint8_t format) const
    {
        TPropertyReply r(Xcb().get_property_reply(FConn, cookie, nullptr));
        if (!r || r->type == XCB_ATOM_NONE || r->format != format)
            return nullptr;
        return r;
    }

private:
    xcb_connection_t *FConn = nullptr;
    xcb_window_t FRoot = XCB_WINDOW_NONE;
    xcb_atom_t FAtoms[atCount] = {};
};

QList<uint32_t> Words(const TPropertyReply &r)
{
    QList<uint32_t> out;
    if (!r)
        return out;
    const auto *data = static_cast<const uint32_t *>(Xcb().get_property_value(r.get()));
    const int n = Xcb().get_property_value_length(r.get()) / 4;
    for (int i = 0; i < n; ++i)
        out.append(data[i]);
    return out;
}

QString Text(const TPropertyReply &r, xcb_atom_t utf8)
{
    if (!r)
        return QString();
    QByteArray bytes(static_cast<const char *>(Xcb().get_property_value(r.get())), Xcb().get_property_value_length(r.get()));
    // A text property may hold several texts separated by NULs.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);
    return r->type == utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// Is a window of this type list shown in a task bar? The first type the
// list names that the window manager standard knows decides; none means
// normal.
bool TaskBarType(const TXConnection &x, const QList<uint32_t> &types)
{
    for (const uint32_t t : types) {
        for (int a = atTypeDesktop; a <= atTypeDnd; ++a) {
            if (t != XCB_ATOM_NONE && t == x.Atom(TAtom(a)))
                return a == atTypeNormal || a == atTypeDialog;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Processes

QByteArray ReadProcFile(qint64 pid, const char *name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(64 * 1024);
}

// The fields of /proc/<pid>/stat after the command name: state, ppid, ...
QList<QByteArray> StatFields(qint64 pid)
{
    const QByteArray stat = ReadProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 1).trimmed().split(' ');
}

// This process and the chain of processes it runs under.
QSet<qint64> OwnProcessChain()
{
    QSet<qint64> chain{1};
    qint64 pid = getpid();
    for (int step = 0; pid > 1 && step < 4096 && !chain.contains(pid); ++step) {
        chain.insert(pid);
        const QList<QByteArray> f = StatFields(pid);
        pid = f.size() > 1 ? f[1].toLongLong() : 0;
    }
    return chain;
}

// The real and effective user of the process are ours.
bool OwnedByUs(qint64 pid)
{
    for (const QByteArray &line : ReadProcFile(pid, "status").split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool okReal = false, okEffective = false;
        const uint real = ids.value(0).toUInt(&okReal);
        const uint effective = ids.value(1).toUInt(&okEffective);
        return okReal && okEffective && real == geteuid() && effective == geteuid();
    }
    return false;
}

QString ExecutableOf(qint64 pid)
{
    char buf[PATH_MAX];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t n = readlink(link.constData(), buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf)
        return QString();
    return DecodeFileName(buf, n);
}

QString HostName()
{
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(buf);
}

// A window whose WM_CLIENT_MACHINE names another machine has a pid of that
// machine. The short and the full name of this one both count as this one.
bool ThisMachine(const QString &machine, const QString &host)
{
    if (machine.isEmpty() || machine.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const auto first = [](const QString &s) { return s.section(QLatin1Char('.'), 0, 0); };
    return machine.compare(host, Qt::CaseInsensitive) == 0
           || (!host.isEmpty() && (first(machine).compare(host, Qt::CaseInsensitive) == 0
                                   || machine.compare(first(host), Qt::CaseInsensitive) == 0));
}

// A process held by a pidfd where the kernel offers one, so a signal can
// never reach a later process that was given the same number.
class TProcessRef {
public:
    explicit TProcessRef(qint64 pid) : FPid(pid) {}
    ~TProcessRef()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TProcessRef(const TProcessRef &) = delete;
    TProcessRef &operator=(const TProcessRef &) = delete;

    // 0, or ESRCH when the process is gone, or another errno.
    int Open()
    {
        FFd = int(syscall(SYS_pidfd_open, pid_t(FPid), 0));
        if (FFd >= 0)
            return 0;
        const int err = errno;
        if (err != ENOSYS && err != EPERM)
            return err;
        // No pidfds here: fall back to the number.
        return ::kill(pid_t(FPid), 0) == 0 || errno == EPERM ? 0 : errno;
    }
    int Fd() const { return FFd; }

    bool Ended() const
    {
        if (FFd >= 0) {
            struct pollfd p = {FFd, POLLIN, 0};
            return ::poll(&p, 1, 0) > 0;
        }
        if (::kill(pid_t(FPid), 0) != 0 && errno == ESRCH)
            return true;
        return StatFields(FPid).value(0) == "Z";
    }

    // 0, or the errno; a process that has ended counts as signalled.
    int Signal(int sig) const
    {
        const long r = FFd >= 0 ? syscall(SYS_pidfd_send_signal, FFd, sig, nullptr, 0) : ::kill(pid_t(FPid), sig);
        return r == 0 || errno == ESRCH ? 0 : errno;
    }

private:
    qint64 FPid;
    int FFd = -1;
};

struct TPending {
    int Index; // of the first window of the process
    std::unique_ptr<TProcessRef> Process;
};

// Waits until every pending process has ended or ms have passed; removes
// the ended ones and calls onEnded for each.
template <class F>
void WaitForEnd(std::vector<TPending> &pending, int ms, F onEnded)
{
    const QDeadlineTimer deadline(qMax(ms, 0));
    for (;;) {
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->Process->Ended()) {
                onEnded(it->Index);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        if (pending.empty() || deadline.hasExpired())
            return;
        std::vector<struct pollfd> fds;
        bool withoutFd = false;
        for (const TPending &p : pending) {
            if (p.Process->Fd() >= 0)
                fds.push_back({p.Process->Fd(), POLLIN, 0});
            else
                withoutFd = true;
        }
        int timeout = int(qMin<qint64>(deadline.remainingTime(), INT_MAX));
        if (withoutFd)
            timeout = qMin(timeout, kPollStepMs);
        if (::poll(fds.data(), nfds_t(fds.size()), timeout) < 0 && errno != EINTR)
            return;
    }
}

} // namespace

TAppWindowSystem AppWindowSystem()
{
    if (X11DisplayAnswers())
        return TAppWindowSystem::awX11;
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? TAppWindowSystem::awNone : TAppWindowSystem::awWaylandOnly;
}

bool ListAppWindows(QList<TAppWindow> &Windows, QString *why)
{
    Windows.clear();
    TXConnection x;
    if (!x.Open(why))
        return false;

    // Bottom to top, as the window manager stacks them; without it, the
    // order of mapping. A desktop without windows has an empty list.
    TPropertyReply list = x.Reply(x.Ask(x.Root(), x.Atom(atClientListStacking), XCB_ATOM_WINDOW, kMaxWindows), 32);
    if (!list)
        list = x.Reply(x.Ask(x.Root(), x.Atom(atClientList), XCB_ATOM_WINDOW, kMaxWindows), 32);
    if (!list) {
        if (why)
            *why = QStringLiteral("the window manager lists no windows");
        return false;
    }
    const QList<uint32_t> clients = Words(list);

    for (auto w = clients.crbegin(); w != clients.crend(); ++w) {
        const xcb_get_property_cookie_t state = x.Ask(*w, x.Atom(atWmState), XCB_ATOM_ATOM, kMaxAtoms);
        const xcb_get_property_cookie_t type = x.Ask(*w, x.Atom(atWmWindowType), XCB_ATOM_ATOM, kMaxAtoms);
        const xcb_get_property_cookie_t transient = x.Ask(*w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
        const xcb_get_property_cookie_t netName = x.Ask(*w, x.Atom(atWmName), x.Atom(atUtf8String), kMaxTextWords);
        const xcb_get_property_cookie_t name = x.Ask(*w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kMaxTextWords);
        const xcb_get_property_cookie_t pid = x.Ask(*w, x.Atom(atWmPid), XCB_ATOM_CARDINAL, 1);
        const xcb_get_property_cookie_t machine =
            x.Ask(*w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, kMaxTextWords);

        const bool skip = Words(x.Reply(state, 32)).contains(x.Atom(atSkipTaskbar));
        const bool shownType = TaskBarType(x, Words(x.Reply(type, 32)));
        const QList<uint32_t> owner = Words(x.Reply(transient, 32));
        const bool isTransient = !owner.isEmpty() && owner[0] != XCB_WINDOW_NONE;
        TAppWindow a;
        a.Handle = *w;
        a.Caption = Text(x.Reply(netName, 8), x.Atom(atUtf8String));
        const QString plainName = Text(x.Reply(name, 8), x.Atom(atUtf8String));
        if (a.Caption.isEmpty())
            a.Caption = plainName;
        a.Pid = Words(x.Reply(pid, 32)).value(0);
        a.Machine = Text(x.Reply(machine, 8), x.Atom(atUtf8String));
        if (!skip && shownType && !isTransient)
            Windows.append(a);
    }
    return true;
}

// Waits until the windows (indexes into Windows) have left the window
// manager's list or the deadline has passed; calls onGone for each that
// left.
template <class F>
void WaitForWindowsGone(TXConnection &x, const QList<TAppWindow> &Windows, QList<int> indexes,
                        const QDeadlineTimer &deadline, F onGone)
{
    while (!indexes.isEmpty()) {
        TPropertyReply list = x.Reply(x.Ask(x.Root(), x.Atom(atClientList), XCB_ATOM_WINDOW, kMaxWindows), 32);
        const QList<uint32_t> clients = Words(list);
        for (auto it = indexes.begin(); it != indexes.end();) {
            if (list && !clients.contains(uint32_t(Windows[*it].Handle))) {
                onGone(*it);
                it = indexes.erase(it);
            } else {
                ++it;
            }
        }
        if (indexes.isEmpty() || deadline.hasExpired())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(
            qMin<qint64>(deadline.remainingTime(), kPollStepMs)));
    }
}

QList<TEndResult> EndAppPrograms(const QList<TAppWindow> &Windows, const TEndWaits &Waits)
{
    QList<TEndResult> results(Windows.size());
    const QSet<qint64> ownChain = OwnProcessChain();
    const QString host = HostName();
    QHash<qint64, int> firstWindow;
    std::vector<TPending> pending;
    // Windows that name no process: they can only be asked to close, and
    // fail unless they leave the window list in time.
    QList<int> nameless;

    for (int i = 0; i < Windows.size(); ++i) {
        const TAppWindow &w = Windows[i];
        TEndResult &r = results[i];
        if (!ThisMachine(w.Machine, host)) {
            r.Outcome = TEndOutcome::eoFailed;
            r.Failure = TEndFailure::efOtherMachine;
            continue;
        }
        if (w.Pid <= 0) {
            r.Outcome = TEndOutcome::eoFailed;
            r.Failure = TEndFailure::efNoProcess;
            nameless << i;
            continue;
        }
        if (ownChain.contains(w.Pid) || firstWindow.contains(w.Pid))
            continue; // eoSkipped
        firstWindow.insert(w.Pid, i);
        r.ImagePath = ExecutableOf(w.Pid);
        auto process = std::make_unique<TProcessRef>(w.Pid);
        if (const int err = process->Open()) {
            if (err == ESRCH) {
                r.Outcome = TEndOutcome::eoGone;
            } else {
                r.Outcome = TEndOutcome::eoFailed;
                r.Failure = TEndFailure::efSignal;
                r.Errno = err;
            }
            continue;
        }
        // Looked at after the process is held: what /proc says is then
        // about this very process while it lives.
        const bool ours = OwnedByUs(w.Pid);
        if (process->Ended()) {
            r.Outcome = TEndOutcome::eoGone;
        } else if (!ours) {
            r.Outcome = TEndOutcome::eoFailed;
            r.Failure = TEndFailure::efOtherUser;
        } else {
            pending.push_back({i, std::move(process)});
        }
    }
    if (pending.empty() && nameless.isEmpty())
        return results;

    QSet<qint64> closing;
    for (const TPending &p : pending)
        closing.insert(Windows[p.Index].Pid);
    const auto setOutcome = [&results](TEndOutcome outcome) {
        return [&results, outcome](int index) { results[index].Outcome = outcome; };
    };

    // Every window of the process is asked, so a program with several
    // windows may end by itself.
    TXConnection x;
    if (x.Open(nullptr) && x.Atom(atCloseWindow) != XCB_ATOM_NONE) {
        for (int i = 0; i < Windows.size(); ++i) {
            const TAppWindow &w = Windows[i];
            if (!nameless.contains(i) && (!closing.contains(w.Pid) || !ThisMachine(w.Machine, host)))
                continue;
            xcb_client_message_event_t ev = {};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = xcb_window_t(w.Handle);
            ev.type = x.Atom(atCloseWindow);
            ev.data.data32[0] = XCB_CURRENT_TIME;
            ev.data.data32[1] = 2; // asked for by a pager or task bar, as the user would
            Xcb().send_event(x.Get(), 0, x.Root(),
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&ev));
        }
        Xcb().flush(x.Get());
        const QDeadlineTimer deadline(qMax(Waits.CloseMs, 0));
        WaitForEnd(pending, Waits.CloseMs, setOutcome(TEndOutcome::eoClosed));
        WaitForWindowsGone(x, Windows, nameless, deadline, [&results](int index) {
            results[index] = TEndResult{TEndOutcome::eoClosed, TEndFailure::efNone, 0, QString()};
        });
    }

    for (const int sig : {SIGTERM, SIGKILL}) {
        for (auto it = pending.begin(); it != pending.end();) {
            if (const int err = it->Process->Signal(sig)) {
                results[it->Index].Outcome = TEndOutcome::eoFailed;
                results[it->Index].Failure = TEndFailure::efSignal;
                results[it->Index].Errno = err;
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        WaitForEnd(pending, sig == SIGTERM ? Waits.TermMs : Waits.KillMs, setOutcome(TEndOutcome::eoTerminated));
    }
    for (const TPending &p : pending) {
        results[p.Index].Outcome = TEndOutcome::eoFailed;
        results[p.Index].Failure = TEndFailure::efStillRunning;
    }
    return results;
}

} // namespace vl

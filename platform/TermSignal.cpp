#include "platform/TermSignal.h"

#include <QObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vl {

namespace {

int gPipe[2] = {-1, -1};
// Written once by the handler and never read: it stays readable, so every
// poll that watches it wakes, in whatever thread it runs.
int gWake[2] = {-1, -1};
std::atomic<int> gWakeFd{-1};
std::atomic<bool> gTerminated{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");
std::function<void()> gHandler;
QSocketNotifier *gNotifier = nullptr;

void OnSignal(int)
{
    // Only async-signal-safe calls here: one byte into the pipe.
    const int saved = errno;
    const char byte = 1;
    if (!gTerminated.exchange(true) && gWake[1] >= 0) {
        [[maybe_unused]] const ssize_t w = ::write(gWake[1], &byte, 1);
    }
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool CatchTerminateSignals(std::initializer_list<int> Signals)
{
    if (gPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gPipe) != 0)
            return false;
    }
    if (gWake[0] < 0 && ::pipe2(gWake, O_NONBLOCK | O_CLOEXEC) == 0)
        gWakeFd = gWake[0];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (Signals.size() == 0)
        return ::sigaction(SIGTERM, &action, nullptr) == 0;
    bool ok = true;
    for (int sig : Signals)
        ok = ::sigaction(sig, &action, nullptr) == 0 && ok;
    return ok;
}

bool WatchTerminateSignal(QObject *Context, std::function<void()> Handler, std::initializer_list<int> Signals)
{
    gHandler = std::move(Handler);
    if (!CatchTerminateSignals(Signals))
        return false;
    delete gNotifier;
    // A signal caught before is still in the pipe: the notifier reports it
    // as soon as the event loop runs.
    gNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, Context);
    QObject::connect(gNotifier, &QObject::destroyed, [] { gNotifier = nullptr; });
    QObject::connect(gNotifier, &QSocketNotifier::activated, [] {
        char buffer[16];
        while (::read(gPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (gHandler)
            gHandler();
    });
    return true;
}

bool TerminationRequested()
{
    return gTerminated.load();
}

int TerminationWakeFd()
{
    return gWakeFd.load();
}

bool PauseUnlessTerminated(int AMs)
{
    if (TerminationRequested())
        return false;
    pollfd fd{TerminationWakeFd(), POLLIN, 0};
    // Without a watched signal (fd -1) poll just waits.
    while (::poll(&fd, 1, AMs) < 0 && errno == EINTR) {
    }
    return !TerminationRequested();
}

} // namespace vl

#include "platform/TermSignal.h"

#include <QObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vl {

namespace {

int gPipe[2] = {-1, -1};
std::function<void()> gHandler;
QSocketNotifier *gNotifier = nullptr;

void OnSignal(int)
{
    // Only async-signal-safe calls here: one byte into the pipe.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool WatchTerminateSignal(QObject *Context, std::function<void()> Handler, std::initializer_list<int> Signals)
{
    gHandler = std::move(Handler);
    if (gPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gPipe) != 0)
            return false;
    }
    delete gNotifier;
    gNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, Context);
    QObject::connect(gNotifier, &QObject::destroyed, [] { gNotifier = nullptr; });
    QObject::connect(gNotifier, &QSocketNotifier::activated, [] {
        char buffer[16];
        while (::read(gPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (gHandler)
            gHandler();
    });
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

} // namespace vl

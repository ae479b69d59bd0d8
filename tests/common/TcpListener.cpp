/*
 * Builds loopback sockets for tests on top of BindLoopback, which lets the system choose the port
 * and reads it back. The functions that return a descriptor give -1 on failure, and the two that
 * choose a port then leave it 0. The listener classes own their descriptors and close them on
 * destruction.
 */
#include "common/TcpListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vl::test {

namespace {

sockaddr_in Loopback(uint16_t APort)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(APort);
    return a;
}

} // namespace

int BindLoopback(uint16_t &APort, int AFlags)
{
    APort = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | AFlags, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    // Binding to port 0 makes the system pick a free one; getsockname then overwrites the address
    // with the real port, so it must come after bind.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    APort = ntohs(a.sin_port);
    return fd;
}

int ListenLoopback(uint16_t &APort, int ABacklog, int AFlags)
{
    const int fd = BindLoopback(APort, AFlags);
    if (fd >= 0 && ::listen(fd, ABacklog) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    // BindLoopback may have succeeded before listen failed, so the port it stored is cleared
    // again.
    APort = 0;
    ADD_FAILURE() << "no listening socket";
    return -1;
}

int ConnectLoopback(uint16_t APort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback(APort);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Port is declared before FFd, so its initial 0 is in place before ListenLoopback fills it in.
// SOCK_NONBLOCK lets SomeoneConnected return at once.
TListener::TListener() : FFd(ListenLoopback(Port, 4, SOCK_NONBLOCK)) {}

TListener::~TListener()
{
    if (FFd >= 0)
        ::close(FFd);
}

// Takes one waiting connection off the queue and closes it, so after a single client the first
// call gives true and the next one false.
bool TListener::SomeoneConnected()
{
    const int c = ::accept(FFd, nullptr, nullptr);
    if (c >= 0)
        ::close(c);
    return c >= 0;
}

TFullListener::TFullListener() : FFd(ListenLoopback(Port, 0))
{
    if (FFd < 0)
        return;
    const sockaddr_in a = Loopback(Port);
    for (int &fd : FFillers) {
        // Non-blocking, because a connect that finds the queue full would otherwise hang the
        // constructor itself.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        (void)::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    }
    // A backlog of 0 holds one connection: once the first one is made,
    // the queue is full (generous bound for a loaded machine).
    pollfd p{FFillers[0], POLLOUT, 0};
    // A connecting socket becomes writable once its connection is made.
    if (::poll(&p, 1, 30000) != 1)
        ADD_FAILURE() << "the accept queue did not fill";
}

TFullListener::~TFullListener()
{
    for (int fd : FFillers)
        if (fd >= 0)
            ::close(fd);
    if (FFd >= 0)
        ::close(FFd);
}

uint16_t ClosedPort()
{
    uint16_t port = 0;
    (void)BindLoopback(port); // never closed: see the header
    return port;
}

} // namespace vl::test

// A listening socket on 127.0.0.1 that tells whether anyone connected: the
// counterpart of tests that must refuse before they connect; and a port
// that refuses every connection.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace vl::test {

class TListener {
public:
    TListener()
    {
        FFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FFd < 0 || bind(FFd, reinterpret_cast<sockaddr *>(&a), len) != 0 || listen(FFd, 4) != 0
            || getsockname(FFd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            ADD_FAILURE() << "no listening socket";
        Port = ntohs(a.sin_port);
    }
    ~TListener() { close(FFd); }
    TListener(const TListener &) = delete;
    TListener &operator=(const TListener &) = delete;
    bool SomeoneConnected()
    {
        const int c = accept(FFd, nullptr, nullptr);
        if (c >= 0)
            close(c);
        return c >= 0;
    }
    uint16_t Port = 0;

private:
    int FFd = -1;
};

// A port on 127.0.0.1 that nobody listens on: bound, never listened, and
// kept bound for the rest of the test process, so that no test running in
// parallel can take it and answer.
inline uint16_t ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    else if (fd >= 0)
        close(fd);
    return port;
}

} // namespace vl::test

// Sockets on 127.0.0.1 for tests of network clients: a listening socket
// that tells whether anyone connected (the counterpart of tests that must
// refuse before they connect), one whose accept queue is full (a connect
// hangs as with an unreachable host), and a port that refuses every
// connection.
#pragma once

#include <cstdint>

namespace vl::test {

// A socket bound to a port of 127.0.0.1 that the system picks (APort), or
// -1. SOCK_CLOEXEC is always added to AFlags.
int BindLoopback(uint16_t &APort, int AFlags = 0);
// BindLoopback, listening with ABacklog; -1 (with a test failure) when
// that fails.
int ListenLoopback(uint16_t &APort, int ABacklog, int AFlags = 0);
// A socket connected to 127.0.0.1:APort, or -1.
int ConnectLoopback(uint16_t APort);

class TListener {
public:
    TListener();
    ~TListener();
    TListener(const TListener &) = delete;
    TListener &operator=(const TListener &) = delete;
    bool SomeoneConnected();
    uint16_t Port = 0;

private:
    int FFd = -1;
};

// A listening socket whose accept queue is full: the system drops further
// connection requests, so a connect stays unanswered until it is given up.
class TFullListener {
public:
    TFullListener();
    ~TFullListener();
    TFullListener(const TFullListener &) = delete;
    TFullListener &operator=(const TFullListener &) = delete;
    uint16_t Port = 0;

private:
    int FFd = -1;
    int FFillers[3] = {-1, -1, -1};
};

// A port on 127.0.0.1 that nobody listens on: bound, never listened, and
// kept bound for the rest of the test process, so that no test running in
// parallel can take it and answer.
uint16_t ClosedPort();

} // namespace vl::test

// A forked child process for tests that need another process to hold a
// lock, carry a name or simply live.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vl::test {

// A forked helper that runs until it is destroyed. The child does its
// setup, reports on a pipe and then blocks on a second pipe; closing it
// ends the child.
class TForkedHelper {
public:
    // ASetup runs in the child (async-signal-safe calls only); false ends
    // the child before it reports.
    template <typename F> explicit TForkedHelper(F ASetup)
    {
        int ready[2], hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
            return;
        Pid = ::fork();
        if (Pid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            if (!ASetup())
                ::_exit(2);
            char c = 'r';
            if (::write(ready[1], &c, 1) != 1)
                ::_exit(3);
            while (::read(hold[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        Hold = hold[1];
        char c = 0;
        Ready = Pid > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    virtual ~TForkedHelper() { Stop(); }
    TForkedHelper(const TForkedHelper &) = delete;
    TForkedHelper &operator=(const TForkedHelper &) = delete;

    // Ends the child and collects it.
    void Stop()
    {
        if (Hold >= 0)
            ::close(Hold);
        Hold = -1;
        if (Pid > 0)
            ::waitpid(Pid, nullptr, 0);
        Pid = -1;
    }

    pid_t Pid = -1;
    bool Ready = false;

private:
    int Hold = -1;
};

} // namespace vl::test

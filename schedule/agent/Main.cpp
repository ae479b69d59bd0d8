// VlScheduler: the scheduling agent of one user (schedule/AgentCore.h).
#include "schedule/AgentCore.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace {

int gQuitPipe[2] = {-1, -1};

void OnQuitSignal(int)
{
    const char byte = 1;
    (void)!::write(gQuitPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A client that hangs up early must not end the agent.
    ::signal(SIGPIPE, SIG_IGN);

    // SIGTERM (the user manager stopping the unit), SIGINT and SIGHUP end
    // the agent through its event loop, so the state is saved.
    if (::pipe2(gQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    QSocketNotifier quit(gQuitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    vl::TSchedulerAgent agent;
    QString error;
    switch (agent.Start(error)) {
    case vl::TSchedulerAgent::TStartResult::srAlreadyRunning:
        return 0;
    case vl::TSchedulerAgent::TStartResult::srFailed:
        std::fprintf(stderr, "VlScheduler: %s\n", error.toLocal8Bit().constData());
        return 1;
    case vl::TSchedulerAgent::TStartResult::srServing:
        break;
    }
    const int rc = app.exec();
    agent.Shutdown();
    return rc;
}

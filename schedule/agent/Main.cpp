// VlScheduler: the scheduling agent of one user (schedule/AgentCore.h).
#include "platform/ProgramUsage.h"
#include "platform/System.h"
#include "platform/TermSignal.h"
#include "schedule/AgentCore.h"

#include <QCoreApplication>

#include <signal.h>

#include <cstdio>

int main(int argc, char **argv)
{
    // Answered before the agent's socket or state is touched.
    if (const int rc = vl::AnswerInfoSwitches(argc, argv, vl::kProgramUsage, "VlScheduler (Velkor " VL_VERSION ")");
        rc >= 0)
        return rc;
    // The agent takes no arguments: a typo ("--stop", "--frobnicate")
    // starts no daemon.
    if (argc > 1) {
        std::fprintf(stderr, "VlScheduler: unknown argument \"%s\" (--help lists the options)\n", argv[1]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    // A client that hangs up early must not end the agent.
    ::signal(SIGPIPE, SIG_IGN);

    // SIGTERM (the user manager stopping the unit), SIGINT and SIGHUP end
    // the agent through its event loop, so the state is saved.
    if (!vl::WatchTerminateSignal(&app, [] { QCoreApplication::quit(); }, {SIGTERM, SIGINT, SIGHUP}))
        return 1;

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

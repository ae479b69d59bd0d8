#include "platform/HelperThreads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace vl {

int ThreadNice()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(gettid())); // this thread's own
    return errno == 0 ? nice : 0;
}

std::thread StartHelperThread(std::function<void()> ABody)
{
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    struct TRestore {
        sigset_t &Old;
        ~TRestore() { pthread_sigmask(SIG_SETMASK, &Old, nullptr); }
    } restore{old};
    return std::thread(std::move(ABody));
}

} // namespace vl

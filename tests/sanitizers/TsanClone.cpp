// Linked into every executable of a ThreadSanitizer build, nowhere else.
//
// Qt starts processes with clone(CLONE_VM | CLONE_VFORK): the child runs in
// the parent's memory until it calls exec. ThreadSanitizer's clone handling
// then marks "ignore synchronisation" on the state it shares with the
// parent's thread (as it does for any child of a multi-threaded fork), so
// every mutex of that thread goes unseen from then on and each later
// hand-over between threads is reported as a data race. Without CLONE_VM
// the child changes its own copy; CLONE_VFORK still holds the parent until
// the child has called exec, and the child reports its start through a pipe,
// not through shared memory, so processes start as before.
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int __interceptor_clone(int (*AFn)(void *), void *AStack, int AFlags, void *AArg, ...);

extern "C" int clone(int (*AFn)(void *), void *AStack, int AFlags, void *AArg, ...)
{
    va_list rest;
    va_start(rest, AArg);
    pid_t *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    if ((AFlags & CLONE_VM) && (AFlags & CLONE_VFORK) && !(AFlags & CLONE_THREAD))
        AFlags &= ~CLONE_VM;
    return __interceptor_clone(AFn, AStack, AFlags, AArg, parentTid, tls, childTid);
}

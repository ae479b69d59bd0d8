// Loaded into the program by tests (LD_PRELOAD). When a file is about to
// take the name VL_PROBE_NAME (the last element of a rename's, exchange's
// or link's target), it appends to VL_PROBE_REPORT one line
// "<target exists> <source locked>" (0 or 1 each; locked: another open
// file holds a lock on it), then ends the program by SIGKILL when
// VL_PROBE_KILL is set: the moment a new file takes a name is where a kill
// must never find the name empty. With VL_PROBE_MAKE another program
// makes a file of its own under that name just before (the value is its
// content), once.
//
// With VL_PROBE_DIR, every rename, link or deletion of a name directly in
// that folder (absolute paths) is a step: VL_PROBE_REPORT gets a line
// "step <n> <name>" for each, and with VL_PROBE_KILL_AT=<n> the program is
// ended by SIGKILL before step n: a test walks every step of a run. With
// VL_PROBE_MKDIR set, making a folder there is a step too, taken right
// after the folder is made (a kill then finds it made and nothing more).
//
// It also stands in for file systems that lack what a program may rely on
// (vfat, exFAT): with VL_PROBE_NO_LINKS=<errno> a second name for a file
// that has one fails with that error number (1: EPERM, as there; a
// nameless file still gets its first name, unless VL_PROBE_NO_NAMELESS_LINKS
// is set too, as on FUSE disks that take no hard link at all), with
// VL_PROBE_NO_EXCHANGE an exchange of two names fails with EINVAL.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {

bool Watched(const char *APath)
{
    const char *want = getenv("VL_PROBE_NAME");
    if (!want || !APath)
        return false;
    const char *slash = strrchr(APath, '/');
    return strcmp(slash ? slash + 1 : APath, want) == 0;
}

void Probe(int AFromDir, const char *AFrom, int AToDir, const char *ATo)
{
    if (!Watched(ATo))
        return;
    struct stat st;
    static std::atomic<bool> made{false};
    if (const char *content = getenv("VL_PROBE_MAKE"); content && !made.exchange(true)) {
        const int fd = openat(AToDir, ATo, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!write(fd, content, strlen(content));
            close(fd);
        }
    }
    const bool exists = fstatat(AToDir, ATo, &st, AT_SYMLINK_NOFOLLOW) == 0;
    bool locked = false;
    const int fd = openat(AFromDir, AFrom, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        locked = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        close(fd);
    }
    if (const char *report = getenv("VL_PROBE_REPORT")) {
        const int out = open(report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (out >= 0) {
            char line[8] = {exists ? '1' : '0', ' ', locked ? '1' : '0', '\n'};
            (void)!write(out, line, 4);
            close(out);
        }
    }
    if (getenv("VL_PROBE_KILL"))
        raise(SIGKILL);
}

// A step in VL_PROBE_DIR (see above) about to change the name APath.
void Step(const char *APath)
{
    const char *dir = getenv("VL_PROBE_DIR");
    if (!dir || !APath || APath[0] != '/')
        return;
    const char *slash = strrchr(APath, '/');
    const size_t length = strlen(dir);
    if (size_t(slash - APath) != length || strncmp(APath, dir, length) != 0)
        return;
    static int steps = 0;
    ++steps;
    if (const char *report = getenv("VL_PROBE_REPORT")) {
        const int out = open(report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (out >= 0) {
            char line[512];
            const int n = snprintf(line, sizeof line, "step %d %s\n", steps, slash + 1);
            if (n > 0)
                (void)!write(out, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
            close(out);
        }
    }
    const char *killAt = getenv("VL_PROBE_KILL_AT");
    if (killAt && atoi(killAt) == steps)
        raise(SIGKILL);
}

// The error number a link from AFrom is refused with, 0 for none.
int LinkRefused(int AFromDir, const char *AFrom, int AFlags)
{
    const char *refused = getenv("VL_PROBE_NO_LINKS");
    if (!refused)
        return 0;
    struct stat st;
    const int follow = (AFlags & AT_SYMLINK_FOLLOW) ? 0 : AT_SYMLINK_NOFOLLOW;
    if (fstatat(AFromDir, AFrom, &st, follow) == 0 && st.st_nlink == 0 && !getenv("VL_PROBE_NO_NAMELESS_LINKS"))
        return 0;
    return atoi(refused);
}

template <typename F> F Next(const char *AName)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, AName));
}

} // namespace

extern "C" {

int rename(const char *AFrom, const char *ATo)
{
    Probe(AT_FDCWD, AFrom, AT_FDCWD, ATo);
    Step(ATo);
    return Next<int (*)(const char *, const char *)>("rename")(AFrom, ATo);
}

int renameat(int AFromDir, const char *AFrom, int AToDir, const char *ATo)
{
    Probe(AFromDir, AFrom, AToDir, ATo);
    Step(ATo);
    return Next<int (*)(int, const char *, int, const char *)>("renameat")(AFromDir, AFrom, AToDir, ATo);
}

int renameat2(int AFromDir, const char *AFrom, int AToDir, const char *ATo, unsigned AFlags)
{
    if ((AFlags & RENAME_EXCHANGE) && getenv("VL_PROBE_NO_EXCHANGE")) {
        errno = EINVAL;
        return -1;
    }
    Probe(AFromDir, AFrom, AToDir, ATo);
    Step(ATo);
    return Next<int (*)(int, const char *, int, const char *, unsigned)>("renameat2")(AFromDir, AFrom, AToDir, ATo,
                                                                                      AFlags);
}

int link(const char *AFrom, const char *ATo)
{
    if (const int err = LinkRefused(AT_FDCWD, AFrom, 0)) {
        errno = err;
        return -1;
    }
    Probe(AT_FDCWD, AFrom, AT_FDCWD, ATo);
    Step(ATo);
    return Next<int (*)(const char *, const char *)>("link")(AFrom, ATo);
}

int linkat(int AFromDir, const char *AFrom, int AToDir, const char *ATo, int AFlags)
{
    if (const int err = LinkRefused(AFromDir, AFrom, AFlags)) {
        errno = err;
        return -1;
    }
    Probe(AFromDir, AFrom, AToDir, ATo);
    Step(ATo);
    return Next<int (*)(int, const char *, int, const char *, int)>("linkat")(AFromDir, AFrom, AToDir, ATo, AFlags);
}

int mkdir(const char *APath, mode_t AMode)
{
    const int made = Next<int (*)(const char *, mode_t)>("mkdir")(APath, AMode);
    const int err = errno;
    if (made == 0 && getenv("VL_PROBE_MKDIR"))
        Step(APath);
    errno = err;
    return made;
}

int mkdirat(int ADir, const char *APath, mode_t AMode)
{
    const int made = Next<int (*)(int, const char *, mode_t)>("mkdirat")(ADir, APath, AMode);
    const int err = errno;
    if (made == 0 && getenv("VL_PROBE_MKDIR"))
        Step(APath);
    errno = err;
    return made;
}

int unlink(const char *APath)
{
    Step(APath);
    return Next<int (*)(const char *)>("unlink")(APath);
}

int unlinkat(int ADir, const char *APath, int AFlags)
{
    if (!(AFlags & AT_REMOVEDIR))
        Step(APath);
    return Next<int (*)(int, const char *, int)>("unlinkat")(ADir, APath, AFlags);
}

} // extern "C"

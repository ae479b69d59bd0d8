// vl_timed OUT PROGRAM [ARG...]: runs PROGRAM and writes "<seconds> <peak
// RSS in KiB>" of that process to OUT; exits with its exit code (128 + the
// signal when killed), or 125 when it could not run or time it. The time
// runs from the fork to the end of the process, as a shell times a command
// it starts, so the program is measured as the reference tools are, without
// the start of a wrapper.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: vl_timed OUT PROGRAM [ARG...]\n");
        return 125;
    }
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("vl_timed: fork");
        return 125;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        std::perror("vl_timed: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("vl_timed: wait4");
        return 125;
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const double seconds = double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9;
    FILE *out = std::fopen(argv[1], "w");
    if (!out || std::fprintf(out, "%.6f %ld\n", seconds, usage.ru_maxrss) < 0 || std::fclose(out) != 0) {
        std::perror("vl_timed: the result file");
        return 125;
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

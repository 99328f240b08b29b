// A piece of a test run in a forked child, so that what it sets for the process (resource
// limits, signal dispositions, a failing exit) ends with it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

// Run body in a forked child; its exit code, or -1 when it did not exit.
inline int child_run(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

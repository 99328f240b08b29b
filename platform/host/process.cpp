// The process around the front ends: its standard descriptors, the signals that end a
// run, and the exit code.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/host/host.h"
#include "platform/machine.h"

namespace {

volatile std::sig_atomic_t caught = 0;

// The first signal is noted for the front end to end the run cleanly; a second one means
// the user will not wait, and ends the process as the signal would.
void on_signal(int sig)
{
    if (caught == 0) {
        caught = sig;
        return;
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

// No SA_RESTART: a write blocked on a FIFO or an open waiting for its reader gives up, so
// the run can end.
void host_process_start()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
#ifdef __EMSCRIPTEN__
    // emscripten starts with a umask of 0777, which would make every new file unreadable
    // (mode 000) in the page's folder and on node's disk: take a shell's usual one.
    umask(022);
#endif
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
}

int host_signal_caught()
{
    return caught;
}

void host_signal_note(int sig)
{
    if (caught == 0)
        caught = sig;
}

int host_exit_code(int code)
{
    int why = machine_console_error();
    if (std::fflush(stdout) != 0 && why == 0)
        why = errno;
    if (why == 0 && std::ferror(stdout))
        why = EIO;
    if (why != 0) {
        std::fprintf(stderr, "nethop: cannot write standard output: %s\n", std::strerror(why));
        if (code == 0)
            code = HOST_EXIT_WRITE;
    }
    if (caught != 0)
        code = 128 + caught;
    return code;
}

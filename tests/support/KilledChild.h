#pragma once

#include <functional>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing {

// Runs work in a child process and kills it (SIGKILL, as a power cut or "kill -9" would) at the
// moment work calls its argument, mid-transaction. Returns true when the child got that far and
// was killed there; the child never returns into the test.
inline bool runAndKill(const std::function<void(const std::function<void()> &killHere)> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        close(fds[0]);
        work([fd = fds[1]] {
            const char byte = 1;
            if (write(fd, &byte, 1) == 1) {
                for (;;)
                    pause();
            }
        });
        _exit(3); // work ended without reaching the point
    }
    close(fds[1]);
    pollfd wait{fds[0], POLLIN, 0};
    char byte = 0;
    const bool reached = poll(&wait, 1, 60000) == 1 && read(fds[0], &byte, 1) == 1;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    return reached && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace testing

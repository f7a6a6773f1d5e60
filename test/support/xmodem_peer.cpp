// Host side of the console transfer tests: a peer program run on the far end of the console.
#include "test/support/xmodem_peer.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace xmpeer {

int holdSlave(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) makeRaw(fd);
    return fd;
}

void makeRaw(int fd) {
    termios t{};
    // A descriptor that is not a terminal fails here and is left as it was.
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

void closeFd(int fd) {
    if (fd >= 0) ::close(fd);
}

int start(const std::string &command, const std::string &path, const std::string &errFile) {
    pid_t pid = fork();
    // The parent returns here, with -1 if the fork failed, which finish() turns into -1; the rest
    // runs in the child.
    if (pid != 0) return pid;
    setsid();
    int tty = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (tty < 0 || err < 0) _exit(127);
    dup2(tty, 0);
    // The terminal carries the peer's input and output, while error messages go to the file so
    // that they can't mix with the transferred bytes.
    dup2(tty, 1);
    dup2(err, 2);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    _exit(127);
}

int finish(int pid, int seconds) {
    if (pid <= 0) return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        // The deadline is checked after the poll, so even with 0 seconds a peer that has already
        // ended gives its exit status.
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    // Waits for the killed child so that it does not stay a zombie.
    waitpid(pid, &status, 0);
    return -1;
}

}  // namespace xmpeer

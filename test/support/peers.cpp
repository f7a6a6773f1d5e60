/*
 * Runs host commands and server processes for tests, and keeps the temporary folders they work in.
 * Commands, polling and stopping go through hostWait, which gives up the simulated CPU when the
 * caller is a task and otherwise just calls. A PeerProcess is started, then polled with waitTcp or
 * waitFile until it serves, and ended by stop or its destructor. TempDir folders are listed in one
 * locked set, from which removeTempDirs deletes those whose destructors have not run.
 */
#include "test/support/peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "host/os/internal/host_kernel.h"

namespace qeltest {

namespace {

bool onTask() {
    return taskIdSelf() != 0 && !intContext();
}

template <class F>
auto hostWait(F &&fn) {
    // Blocking on the host while holding the simulated CPU would keep the other tasks from
    // running. Off a task, or in interrupt context, there is no task to step aside, so the
    // function is called directly.
    return onTask() ? host::blockingHostCall(fn) : fn();
}

}  // namespace

CommandResult runCommand(const std::string &command) {
    return hostWait([&] {
        CommandResult r;
        // The parentheses make the redirection cover a whole list: for "a; b" the errors of both
        // are collected, not just those of b.
        std::string full = "(" + command + ") 2>&1";
        FILE *p = ::popen(full.c_str(), "r");
        if (p == nullptr) return r;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
        int st = ::pclose(p);
        // This is the shell's own status: a program it cannot find gives 127, while -1 means that
        // the shell did not exit normally.
        r.status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
        return r;
    });
}

bool haveProgram(const std::string &name) {
    return runCommand("command -v " + name + " || test -x /usr/sbin/" + name).status == 0;
}

std::string sourceDir() {
    const char *s = std::getenv("QEL_SOURCE_DIR");
    return s != nullptr ? s : std::filesystem::current_path().string();
}

namespace {

// The folders of the TempDirs that are there, for removeTempDirs. Never destroyed, as the
// program ends without static destructors.
std::mutex tempDirsLock;
std::set<std::string> &tempDirs() {
    static auto *dirs = new std::set<std::string>;
    return *dirs;
}

void removeFolder(const std::string &path) {
    // With an error code remove_all reports failure without throwing, which matters as destructors
    // call this.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

}  // namespace

TempDir::TempDir(const char *prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so the template must be a writable string.
    char *p = ::mkdtemp(tmpl.data());
    // The fallback is the shared /tmp itself. It is never entered in the set, and the destructor
    // leaves it alone.
    path_ = p != nullptr ? p : "/tmp";
    if (p == nullptr) return;
    std::lock_guard<std::mutex> g(tempDirsLock);
    tempDirs().insert(path_);
}

TempDir::~TempDir() {
    if (path_ == "/tmp") return;
    removeFolder(path_);
    std::lock_guard<std::mutex> g(tempDirsLock);
    tempDirs().erase(path_);
}

void removeTempDirs() {
    std::lock_guard<std::mutex> g(tempDirsLock);
    for (const std::string &path : tempDirs()) removeFolder(path);
    tempDirs().clear();
}

std::string readHostFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as "", the same as an empty one.
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool writeHostFile(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

int freePort(bool udp) {
    int s = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (s < 0) return -1;
    // The zeroed port asks the kernel to pick a free one, which getsockname then reads back. The
    // socket is closed again, so another process could take the port before the caller uses it.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

PeerProcess::~PeerProcess() {
    stop();
}

bool PeerProcess::start(const std::vector<std::string> &argv, const std::string &logFile) {
    if (argv.empty()) return false;
    // Built before the fork, as the child of a program with several threads should not allocate
    // memory. The pointers borrow from argv; execv does not search PATH, so argv[0] must be a
    // path.
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return false;
    // The child leads a process group of its own, so that stop can signal it together with the
    // processes it starts. If execv fails the child exits with 127, but start has returned true by
    // then: only the waits show whether the peer works.
    if (pid == 0) {
        int out = ::open(logFile.empty() ? "/dev/null" : logFile.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        if (in >= 0) ::dup2(in, 0);
        ::setpgid(0, 0);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    pid_ = pid;
    return true;
}

bool PeerProcess::waitTcp(int port, int seconds) const {
    return hostWait([&] {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            ::close(s);
            if (ok) return true;
            // A peer that has already ended will not begin to listen, so the wait fails at once
            // and not after all its seconds.
            if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    });
}

bool PeerProcess::waitFile(const std::string &path, int seconds) const {
    return hostWait([&] {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::error_code ec;
            // On an error file_size returns the largest value, which is above 0, so the error code
            // has to be checked as well.
            if (std::filesystem::file_size(path, ec) > 0 && !ec) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    });
}

void PeerProcess::stop() {
    if (pid_ <= 0) return;
    pid_t pid = pid_;
    // Cleared first, so that a second stop, such as the destructor's, does nothing.
    pid_ = -1;
    hostWait([&] {
        ::kill(-pid, SIGTERM);
        // Allows 100 * 20 ms, about 2 seconds, for an orderly end before SIGKILL. The waitpid also
        // reaps the child.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return 0;
    });
}

}  // namespace qeltest

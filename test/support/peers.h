// Test fixtures for independent peers: host commands (dosfstools, mtools), server processes
// (an FTP server, tftpd, a fixture rsh daemon) on loopback ports chosen here, temporary folders.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qeltest {

struct CommandResult {
    int status = -1;     // the exit status, or -1 when the command could not run or was killed
    std::string output;  // standard output and standard error together
};

// Runs `command` with /bin/sh; the calling task leaves the simulated CPU meanwhile.
CommandResult runCommand(const std::string &command);

// Whether a program exists on the host (checked on PATH and in /usr/sbin).
bool haveProgram(const std::string &name);

// The source tree (QEL_SOURCE_DIR, set by CTest; else the working folder).
std::string sourceDir();

// A fresh folder under /tmp (PREFIX-XXXXXX), removed with what it holds at the end of the scope;
// a static one when the program ends (removeTempDirs), also after failed assertions.
class TempDir {
  public:
    explicit TempDir(const char *prefix = "qeltest");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Removes the folders of the TempDirs still there (the static ones): the test programs end
// without static destructors.
void removeTempDirs();

std::string readHostFile(const std::string &path);
bool writeHostFile(const std::string &path, const std::string &data);

// A loopback port that was free a moment ago (TCP or UDP).
int freePort(bool udp);

// A process started for a test, ended (SIGTERM, then SIGKILL) when the object goes.
class PeerProcess {
  public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Starts argv[0] with its output going to `logFile` (or nowhere when empty).
    bool start(const std::vector<std::string> &argv, const std::string &logFile = "");
    // Waits (a generous while) until a TCP connection to 127.0.0.1:port is accepted.
    bool waitTcp(int port, int seconds = 30) const;
    // Waits until `path` exists and is not empty.
    bool waitFile(const std::string &path, int seconds = 30) const;
    void stop();
    bool running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

}  // namespace qeltest

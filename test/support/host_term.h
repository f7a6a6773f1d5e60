// Host-side helpers of the console-channel tests: the far end of the line as a terminal program
// or a TCP client would be. Kept apart from the target I/O headers, whose names (O_RDWR,
// FIONREAD) the host's headers define as macros.
#pragma once

#include <cstddef>
#include <string>

namespace hostterm {

int openTerminal(const std::string &path);  // host descriptor, or -1
int connectLoopback(int port);              // host descriptor, or -1
bool writeAll(int fd, const std::string &bytes);
// Reads until `want` bytes came, the far end closed, or `timeoutMs` passed.
std::string readFor(int fd, size_t want, int timeoutMs = 10000);
void closeFd(int fd);
std::string tempPath(const char *what);  // a fresh name under /tmp
void removeFile(const std::string &path);

}  // namespace hostterm

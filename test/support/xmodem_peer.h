// Host side of the transfer tests: a peer program (lrzsz or a fixture) run on the far end of the
// console's pseudo-terminal, bounded in time. Kept apart from the target headers, whose names the
// host's headers define as macros.
#pragma once

#include <string>

namespace xmpeer {

// Keeps the pseudo-terminal's slave open (so the line never hangs up between peers) and raw.
int holdSlave(const std::string &path);
void makeRaw(int fd);
void closeFd(int fd);

// Runs `command` under /bin/sh with standard input and output on the slave `path`, standard
// error to `errFile`; returns the process id, or -1.
int start(const std::string &command, const std::string &path, const std::string &errFile);
// Waits up to `seconds` for the peer to end; kills it when it does not. Its exit status, or -1.
int finish(int pid, int seconds);

// How long a peer may run, and then how long it is waited for: far beyond any transfer's own
// time-outs, so that only a peer that hangs is stopped, however slowly a busy host runs the
// emulated target.
constexpr int kPeerSeconds = 600;
// `command` as the last word of a shell line, stopped after kPeerSeconds.
inline std::string bounded(const std::string &command) {
    return "exec timeout " + std::to_string(kPeerSeconds) + " " + command;
}

}  // namespace xmpeer

// Remote shell client of the platform (rsh): runs a command on a host as a user and returns the
// connection that carries its standard input and output, with its standard error on a second
// connection when asked for. The client's ports are reserved ports from remLastResvPort down
// when the process may bind them (root), as rshd expects. A host in the management interface's
// subnet is reached through "sc2" over the platform's own TCP (reserved ports there always).
#pragma once

#include "host/os/kernel/kernel.h"

// The socket of the command's standard input and output, or ERROR (the server's refusal is
// printed on the standard error). With `fd2p` the error channel's socket is stored there; it is
// accepted only from the server's own address.
int rcmd(const char *host, int remotePort, const char *localUser, const char *remoteUser,
         const char *cmd, int *fd2p);

// FTP transfer session of the image transfer: one control connection and, for a transfer
// command, its data connection, whose opening by the server is awaited at most 20 seconds.
#pragma once

// Returns 0 with the control socket (and the data socket when `pDataSock` is given) owned by the
// caller, or -1 with both closed and both slots set to -1.
int ftpXfer2(const char *host, const char *user, const char *passwd, const char *acct,
             const char *cmd, const char *dirname, const char *filename, int *pCtrlSock,
             int *pDataSock);

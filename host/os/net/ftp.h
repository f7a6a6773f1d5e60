// FTP client primitives of the platform (active mode): connect, log in, send commands and read
// their replies, open the data connection, and the whole transfer set-up `ftpXfer`. The server's
// port is the setting "ftp-port" (21). A server in the management interface's subnet is reached
// through "sc2" (the data connection's listener at the management address), over the platform's
// own TCP; any other through the host's sockets. Command texts with CR or LF are refused before
// anything is sent, so no argument can add a command of its own.
#pragma once

#include "host/os/kernel/kernel.h"

extern BOOL ftpVerbose;  // trace the dialogue on the standard output (passwords masked)

// Reply classes: the first digit of the server's reply code.
constexpr int FTP_PRELIM = 1;
constexpr int FTP_COMPLETE = 2;
constexpr int FTP_CONTINUE = 3;
constexpr int FTP_TRANSIENT = 4;
constexpr int FTP_ERROR = 5;

// A control connection to the server (after its greeting), or ERROR.
int ftpHookup(const char *host);
STATUS ftpLogin(int ctrlSock, const char *user, const char *passwd, const char *account);
// Sends one command (a format and its arguments) and returns the class of the reply, or ERROR
// when it cannot be sent (errno EINVAL for a CR or LF in the text) or no reply comes.
int ftpCommand(int ctrlSock, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The class of the next reply; `reply` (when given) gets its last line. ERROR when the connection
// ends or no reply comes within a minute.
int ftpReplyGet(int ctrlSock, BOOL expectEOF);
int ftpReplyGetEnhanced(int ctrlSock, BOOL expectEOF, char *reply, int replyLen);
// A listening data socket announced to the server with PORT, or ERROR.
int ftpDataConnInit(int ctrlSock);
// Accepts the server's data connection on the listening socket. Only a connection from the
// control connection's peer is taken: another is closed and ERROR returned with errno EACCES.
int ftpDataConnGet(int dataSock, int ctrlSock);
// Sets up one transfer: log in, binary type, the directory when not empty, and the command with
// the file name ("RETR %s"); with `pDataSock` the data connection is opened for it. On success the
// caller owns the sockets; on failure both are closed and the slots set to ERROR.
STATUS ftpXfer(const char *host, const char *user, const char *passwd, const char *acct,
               const char *cmd, const char *dirname, const char *filename, int *pCtrlSock,
               int *pDataSock);

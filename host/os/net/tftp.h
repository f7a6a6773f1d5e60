// TFTP client of the platform (octet mode). A transfer runs beside the caller: it reads the file
// from the data descriptor (a "put") or writes the file to it (a "get"); its errors arrive as text
// on the error descriptor, which ends (reads 0) when the transfer has ended.
#pragma once

#include "host/os/kernel/kernel.h"

// `port` 0 is the setting "tftp-port" (69). `command` "get" or "put"; `mode` "binary" or "octet".
// A get returns once the server has sent its first block or refused: a refusal is OK with the
// refusal as text on the error descriptor ("TFTP error 0x4b0008 ..." for code 1, file not found:
// the target's number 0x4b0007 + code) and the data at its end. A put returns once the server has
// accepted the request. ERROR (nothing left open) when no server answers or a put is refused.
STATUS tftpXfer(const char *host, int port, const char *filename, const char *command,
                const char *mode, int *pDataDesc, int *pErrorDesc);

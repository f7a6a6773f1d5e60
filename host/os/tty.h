// The tty layer: devices with receive and transmit rings over a serial channel, terminal options,
// line editing, the monitor-trap and abort characters.
#pragma once

#include "host/os/iosys.h"
#include "host/os/sio.h"

#define OPT_ECHO 0x01      // echo input
#define OPT_CRMOD 0x02     // CR in to LF; LF out as CR LF
#define OPT_TANDEM 0x04    // XON/XOFF flow control
#define OPT_7_BIT 0x08     // strip input to 7 bits
#define OPT_MON_TRAP 0x10  // the monitor-trap character reboots to the boot monitor
#define OPT_ABORT 0x20     // the abort character calls the abort function
#define OPT_LINE 0x40      // line mode with backspace, line-delete and end-of-file characters
#define OPT_RAW 0x00
#define OPT_TERMINAL 0x7F

STATUS ttyDrv();  // installs the tty driver once
STATUS ttyDevCreate(const char *name, SIO_CHAN *chan, int rdBufSize, int wrtBufSize);

// Special characters, common to all tty devices.
void tyBackspaceSet(char c);   // default 0x08
void tyDeleteLineSet(char c);  // default 0x15 (Ctrl-U)
void tyEOFSet(char c);         // default 0x04 (Ctrl-D)
void tyAbortSet(char c);       // default 0x03 (Ctrl-C)
void tyMonitorTrapSet(char c); // default 0x18 (Ctrl-X)
// Called at interrupt level when the abort character arrives with OPT_ABORT on.
void tyAbortFuncSet(void (*func)());
// Called when the monitor-trap character arrives with OPT_MON_TRAP on (the board's reboot).
void tyMonitorTrapFuncSet(void (*func)());

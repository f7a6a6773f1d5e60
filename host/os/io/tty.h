// The tty layer: devices with receive and transmit rings over a serial channel, terminal options,
// line editing, the monitor-trap and abort characters.
//
// Reads: in line mode (OPT_LINE) a read waits for a whole line and returns at most that line (the
// rest of a long line comes with the next read); the end-of-file character ends the line with what
// is there, at the start of a line it gives a read of 0; a line as long as the receive ring is
// handed over as it stands. Without OPT_LINE a read returns what is there, waiting for one byte.
// When the channel reports the end of input, reads return what is left and then 0 until it reports
// the far end back. Writes wait while the transmit ring is full. When the receive ring is full (or
// echoing has no room in the transmit ring) the tty asks its channel to hold the line back
// (SIO_RCV_HOLD), so nothing received is lost.
#pragma once

#include "host/os/io/iosys.h"
#include "host/os/io/sio.h"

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
// A tty device over `chan` with receive and transmit rings of the given sizes (at least 2 bytes
// each); installs its callbacks in the channel and puts it into interrupt mode. Options start at 0.
STATUS ttyDevCreate(const char *name, SIO_CHAN *chan, int rdBufSize, int wrtBufSize);
// Removes a tty device that no file has open, and detaches it from its channel.
STATUS ttyDevRemove(const char *name);

// Special characters, common to all tty devices.
void tyBackspaceSet(char c);    // default 0x08
void tyDeleteLineSet(char c);   // default 0x15 (Ctrl-U)
void tyEOFSet(char c);          // default 0x04 (Ctrl-D)
void tyAbortSet(char c);        // default 0x03 (Ctrl-C)
void tyMonitorTrapSet(char c);  // default 0x18 (Ctrl-X)
// Called at interrupt level when the abort character arrives with OPT_ABORT on.
void tyAbortFuncSet(void (*func)());
// Called at interrupt level when the monitor-trap character arrives with OPT_MON_TRAP on. Until
// one is set, the character reboots the system (reboot with BOOT_WARM_AUTOBOOT, on the exception
// task when it runs).
void tyMonitorTrapFuncSet(void (*func)());

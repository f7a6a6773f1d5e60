// Serial channel interface below the tty layer: a table of functions per channel, as a UART
// driver presents its channels to the I/O system.
#pragma once

#include <cstdint>

#define SIO_BAUD_SET 0x1003
#define SIO_BAUD_GET 0x1004
#define SIO_MODE_SET 0x1005
#define SIO_MODE_GET 0x1006
// Receive flow control, from the tty layer to its channel: arg TRUE holds the far end back (the
// receive ring is full; the channel keeps what it has and takes no more from the line), FALSE lets
// it go on. A channel without flow control answers ERROR.
#define SIO_RCV_HOLD 0x1020
#define SIO_MODE_POLL 1
#define SIO_MODE_INT 2

#define SIO_CALLBACK_GET_TX_CHAR 1
#define SIO_CALLBACK_PUT_RCV_CHAR 2
#define SIO_CALLBACK_RCV_END 3

#define SIO_EAGAIN (-2)  // poll routines: nothing to read / transmitter busy

struct SIO_CHAN;

struct SIO_DRV_FUNCS {
    int (*ioctl)(SIO_CHAN *chan, int request, intptr_t arg);
    int (*txStartup)(SIO_CHAN *chan);  // starts interrupt-driven transmission
    int (*callbackInstall)(SIO_CHAN *chan, int type, intptr_t callback, intptr_t arg);
    int (*pollInput)(SIO_CHAN *chan, char *c);
    int (*pollOutput)(SIO_CHAN *chan, char c);
};

// Callbacks, installed with callbackInstall (a null callback removes one; a channel keeps received
// bytes while it has no PUT_RCV_CHAR callback):
// GET_TX_CHAR: int (*)(intptr_t arg, char *c), 0 with a character, -1 when nothing is left.
// PUT_RCV_CHAR: void (*)(intptr_t arg, char c), called at interrupt level for each received byte.
// RCV_END: void (*)(intptr_t arg, int ended), called at interrupt level: 1 when the far end has
// gone (end of input; every byte received before was passed on first), 0 when it is back.
using SIO_GET_TX_CHAR = int (*)(intptr_t arg, char *c);
using SIO_PUT_RCV_CHAR = void (*)(intptr_t arg, char c);
using SIO_RCV_END = void (*)(intptr_t arg, int ended);

struct SIO_CHAN {
    const SIO_DRV_FUNCS *pDrvFuncs;
};

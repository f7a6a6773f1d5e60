// Serial channel interface below the tty layer: a table of functions per channel, as a UART
// driver presents its channels to the I/O system.
#pragma once

#include <cstdint>

#define SIO_BAUD_SET 0x1003
#define SIO_BAUD_GET 0x1004
#define SIO_MODE_SET 0x1005
#define SIO_MODE_GET 0x1006
#define SIO_MODE_POLL 1
#define SIO_MODE_INT 2

#define SIO_CALLBACK_GET_TX_CHAR 1
#define SIO_CALLBACK_PUT_RCV_CHAR 2

#define SIO_EAGAIN (-2)  // poll routines: nothing to read / transmitter busy

struct SIO_CHAN;

struct SIO_DRV_FUNCS {
    int (*ioctl)(SIO_CHAN *chan, int request, intptr_t arg);
    int (*txStartup)(SIO_CHAN *chan);  // starts interrupt-driven transmission
    int (*callbackInstall)(SIO_CHAN *chan, int type, intptr_t callback, intptr_t arg);
    int (*pollInput)(SIO_CHAN *chan, char *c);
    int (*pollOutput)(SIO_CHAN *chan, char c);
};

// GET_TX_CHAR: int (*)(intptr_t arg, char *c), 0 with a character, -1 when nothing is left.
// PUT_RCV_CHAR: void (*)(intptr_t arg, char c), called at interrupt level for each received byte.
using SIO_GET_TX_CHAR = int (*)(intptr_t arg, char *c);
using SIO_PUT_RCV_CHAR = void (*)(intptr_t arg, char c);

struct SIO_CHAN {
    const SIO_DRV_FUNCS *pDrvFuncs;
};

// The platform's serial driver for 16550-compatible UARTs: one channel record per UART, which the
// board fills with the UART's registers, vector and clocks; the driver presents it to the tty
// layer as a serial channel and reaches the UART only through the bus.
#pragma once

#include <cstdint>
#include "host/os/io/sio.h"

// Registers, at base + n x register spacing.
constexpr int UART_RBR = 0;  // receive buffer (read), with the divisor latch open: divisor low
constexpr int UART_THR = 0;  // transmit holding (write)
constexpr int UART_DLL = 0;
constexpr int UART_IER = 1;  // interrupt enable; with the latch open: divisor high
constexpr int UART_DLM = 1;
constexpr int UART_IIR = 2;  // interrupt identification (read)
constexpr int UART_FCR = 2;  // FIFO control (write)
constexpr int UART_LCR = 3;
constexpr int UART_MCR = 4;
constexpr int UART_LSR = 5;
constexpr int UART_MSR = 6;
constexpr int UART_SCR = 7;

constexpr uint8_t IER_ERBFI = 0x01;  // received data
constexpr uint8_t IER_ETBEI = 0x02;  // transmit holding register empty
constexpr uint8_t IER_ELSI = 0x04;   // line status
constexpr uint8_t IER_EDSSI = 0x08;  // modem status

constexpr uint8_t IIR_NONE = 0x01;
constexpr uint8_t IIR_MSTAT = 0x00;
constexpr uint8_t IIR_THRE = 0x02;
constexpr uint8_t IIR_RDA = 0x04;
constexpr uint8_t IIR_RLS = 0x06;
constexpr uint8_t IIR_TIMEOUT = 0x0C;
constexpr uint8_t IIR_ID_MASK = 0x0F;
constexpr uint8_t IIR_FIFO_ON = 0xC0;

constexpr uint8_t FCR_ENABLE = 0x01;
constexpr uint8_t FCR_RX_RESET = 0x02;
constexpr uint8_t FCR_TX_RESET = 0x04;
constexpr uint8_t FCR_TRIGGER_8 = 0x80;

constexpr uint8_t LCR_WLS_8 = 0x03;  // 8 data bits; no parity, 1 stop bit
constexpr uint8_t LCR_DLAB = 0x80;

constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT2 = 0x08;

constexpr uint8_t LSR_DR = 0x01;
constexpr uint8_t LSR_OE = 0x02;
constexpr uint8_t LSR_THRE = 0x20;
constexpr uint8_t LSR_TEMT = 0x40;

constexpr uint8_t MSR_DCTS = 0x01;
constexpr uint8_t MSR_DDSR = 0x02;
constexpr uint8_t MSR_DDCD = 0x08;
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_DCD = 0x80;

constexpr int UART_FIFO_SIZE = 16;

struct NS16550_CHAN {
    SIO_CHAN sio;  // first: what the tty layer holds

    // Filled by the board.
    uintptr_t regs;  // address of register 0
    int level;       // interrupt vector
    int regDelta;    // bytes between registers
    int baudRate;    // set at initialisation and by SIO_BAUD_SET
    uint32_t xtal;   // input clock, Hz (16 clocks a bit)
    uint8_t ier;     // shadows of the write-only state
    uint8_t lcr;
    uint8_t mcr;
    int channelMode;  // 0 until set, then SIO_MODE_POLL or SIO_MODE_INT

    // The tty's callbacks.
    SIO_GET_TX_CHAR getTxChar;
    intptr_t getTxArg;
    SIO_PUT_RCV_CHAR putRcvChar;
    intptr_t putRcvArg;
    SIO_RCV_END rcvEnd;
    intptr_t rcvEndArg;

    // Receive state: held back by the tty; the carrier (DCD) and an end of input that waits for
    // the bytes received before it.
    bool rxHeld;
    bool carrier;
    bool endPending;
    bool endReported;
};

// Initialises the channel record (callbacks removed) and puts the UART in a quiet state: the
// record's baud rate, 8 data bits, FIFOs on, interrupts off.
void ns16550DevInit(NS16550_CHAN *chan);
// The channel's interrupt routine: received bytes to the tty (while it does not hold them back),
// the transmit FIFO refilled from the tty, changes of the carrier as end of input and its return.
void ns16550Int(NS16550_CHAN *chan);

// The 16550 serial driver. Register sequences run with interrupts locked, so that the interrupt
// routine never sees the divisor latch open.
#include "host/os/io/ns16550.h"

#include <array>
#include <cerrno>

#include "host/board/bus.h"
#include "host/os/kernel/kernel.h"

namespace {

constexpr int kMinBaud = 50;
constexpr int kIntLoops = 64;  // interrupt sources taken in one call at most
// The receive FIFO's interrupt level as programmed, and the bytes it stands for (the FIFO
// control's two top bits choose 1, 4, 8 or 14).
constexpr uint8_t kFcrRxTrigger = FCR_TRIGGER_8;
constexpr int kRxTrigger = std::array<int, 4>{1, 4, 8, 14}[kFcrRxTrigger >> 6];

uint8_t rd(const NS16550_CHAN *c, int reg) {
    return hw_read8(c->regs + uintptr_t(reg * c->regDelta));
}

void wr(const NS16550_CHAN *c, int reg, uint8_t value) {
    hw_write8(c->regs + uintptr_t(reg * c->regDelta), value);
}

// The divisor for a rate: 16 input clocks a bit, rounded to the nearest; 0 when out of reach.
uint32_t divisorFor(const NS16550_CHAN *c, long baud) {
    if (baud < kMinBaud || c->xtal == 0) return 0;
    uint64_t d = (uint64_t(c->xtal) + 8u * uint64_t(baud)) / (16u * uint64_t(baud));
    return d >= 1 && d <= 0xFFFF ? uint32_t(d) : 0;
}

void setDivisor(NS16550_CHAN *c, uint32_t divisor) {
    wr(c, UART_LCR, uint8_t(c->lcr | LCR_DLAB));
    wr(c, UART_DLL, uint8_t(divisor & 0xFF));
    wr(c, UART_DLM, uint8_t(divisor >> 8));
    wr(c, UART_LCR, c->lcr);
}

// The receive interrupt is on while the channel is interrupt-driven, has a receiver and is not
// held back; the modem-status interrupt always then.
void updateIer(NS16550_CHAN *c) {
    uint8_t ier = c->ier & IER_ETBEI;
    if (c->channelMode == SIO_MODE_INT) {
        ier |= IER_EDSSI;
        if (!c->rxHeld && c->putRcvChar != nullptr) ier |= IER_ERBFI;
    } else {
        ier = 0;
    }
    c->ier = ier;
    wr(c, UART_IER, ier);
}

void reportEnd(NS16550_CHAN *c, bool ended) {
    c->endReported = ended;
    if (c->rcvEnd != nullptr) c->rcvEnd(c->rcvEndArg, ended ? 1 : 0);
}

// An end of input is passed on once every byte before it has gone to the tty, and the carrier's
// return after it, if it is back meanwhile.
void endCheck(NS16550_CHAN *c) {
    if (c->endPending && !(rd(c, UART_LSR) & LSR_DR)) {
        c->endPending = false;
        reportEnd(c, true);
        if (c->carrier) reportEnd(c, false);
    }
}

// `ready`: bytes known to be in the receive FIFO, taken without a look at the line status first.
void receive(NS16550_CHAN *c, int ready) {
    for (;;) {
        if (c->rxHeld || c->putRcvChar == nullptr) return;
        if (ready > 0) {
            --ready;
        } else if (!(rd(c, UART_LSR) & LSR_DR)) {
            return;
        }
        c->putRcvChar(c->putRcvArg, static_cast<char>(rd(c, UART_RBR)));
    }
}

void transmit(NS16550_CHAN *c) {
    for (int i = 0; i < UART_FIFO_SIZE; ++i) {
        char ch;
        if (c->getTxChar == nullptr || c->getTxChar(c->getTxArg, &ch) != 0) {
            c->ier &= uint8_t(~IER_ETBEI);  // nothing more: until the next start
            wr(c, UART_IER, c->ier);
            return;
        }
        wr(c, UART_THR, static_cast<uint8_t>(ch));
    }
}

// A carrier loss is an end of input, latched until it is passed on: the carrier's return does
// not take it back, and a loss that the carrier's return followed before this look (DCD as it
// was, its delta bit set) is one too. The bytes in the FIFO now came before the loss: they go to
// the tty at once, ahead of any that a new far end sends.
void modemStatus(NS16550_CHAN *c) {
    uint8_t msr = rd(c, UART_MSR);
    bool dcd = (msr & MSR_DCD) != 0;
    if (dcd == c->carrier && !(msr & MSR_DDCD)) return;
    bool was = c->carrier;
    c->carrier = dcd;
    if (!dcd || was) {
        receive(c, 0);
        c->endPending = true;
    }
    if (dcd && !c->endPending && c->endReported) reportEnd(c, false);
}

int nsIoctl(SIO_CHAN *sio, int request, intptr_t arg) {
    auto *c = reinterpret_cast<NS16550_CHAN *>(sio);
    int result = 0;
    int key = intLock();
    switch (request) {
        case SIO_BAUD_SET: {
            uint32_t divisor = divisorFor(c, long(arg));
            if (divisor == 0) {
                errno = EIO;
                result = -1;
                break;
            }
            setDivisor(c, divisor);
            c->baudRate = int(arg);
            break;
        }
        case SIO_BAUD_GET:
            *reinterpret_cast<int *>(arg) = c->baudRate;
            break;
        case SIO_MODE_SET:
            if (arg != SIO_MODE_POLL && arg != SIO_MODE_INT) {
                errno = EIO;
                result = -1;
                break;
            }
            c->channelMode = int(arg);
            if (arg == SIO_MODE_POLL) c->ier = 0;
            updateIer(c);
            break;
        case SIO_MODE_GET:
            *reinterpret_cast<int *>(arg) = c->channelMode;
            break;
        case SIO_RCV_HOLD:
            // Received bytes stay in the UART, whose full FIFO holds the far end back.
            c->rxHeld = arg != 0;
            updateIer(c);
            break;
        default:
            errno = ENOSYS;
            result = -1;
            break;
    }
    intUnlock(key);
    return result;
}

int nsTxStartup(SIO_CHAN *sio) {
    auto *c = reinterpret_cast<NS16550_CHAN *>(sio);
    if (c->channelMode != SIO_MODE_INT) {
        errno = ENOSYS;
        return -1;
    }
    int key = intLock();
    c->ier |= IER_ETBEI;  // the UART interrupts at once while its transmitter is empty
    wr(c, UART_IER, c->ier);
    intUnlock(key);
    return 0;
}

int nsCallbackInstall(SIO_CHAN *sio, int type, intptr_t callback, intptr_t arg) {
    auto *c = reinterpret_cast<NS16550_CHAN *>(sio);
    int key = intLock();
    int result = 0;
    switch (type) {
        case SIO_CALLBACK_GET_TX_CHAR:
            c->getTxChar = reinterpret_cast<SIO_GET_TX_CHAR>(callback);
            c->getTxArg = arg;
            break;
        case SIO_CALLBACK_PUT_RCV_CHAR:
            c->putRcvChar = reinterpret_cast<SIO_PUT_RCV_CHAR>(callback);
            c->putRcvArg = arg;
            if (c->channelMode == SIO_MODE_INT) updateIer(c);
            break;
        case SIO_CALLBACK_RCV_END:
            c->rcvEnd = reinterpret_cast<SIO_RCV_END>(callback);
            c->rcvEndArg = arg;
            c->endReported = false;  // a new listener knows of no end yet
            break;
        default:
            errno = ENOSYS;
            result = -1;
            break;
    }
    intUnlock(key);
    return result;
}

int nsPollInput(SIO_CHAN *sio, char *ch) {
    auto *c = reinterpret_cast<NS16550_CHAN *>(sio);
    if (!(rd(c, UART_LSR) & LSR_DR)) return SIO_EAGAIN;
    *ch = static_cast<char>(rd(c, UART_RBR));
    return 0;
}

int nsPollOutput(SIO_CHAN *sio, char ch) {
    auto *c = reinterpret_cast<NS16550_CHAN *>(sio);
    if (!(rd(c, UART_LSR) & LSR_THRE)) return SIO_EAGAIN;
    wr(c, UART_THR, static_cast<uint8_t>(ch));
    return 0;
}

constexpr SIO_DRV_FUNCS kNs16550Funcs = {
    .ioctl = nsIoctl,
    .txStartup = nsTxStartup,
    .callbackInstall = nsCallbackInstall,
    .pollInput = nsPollInput,
    .pollOutput = nsPollOutput,
};

}  // namespace

void ns16550DevInit(NS16550_CHAN *c) {
    c->sio.pDrvFuncs = &kNs16550Funcs;
    c->getTxChar = nullptr;
    c->putRcvChar = nullptr;
    c->rcvEnd = nullptr;
    c->rxHeld = false;
    c->endPending = false;
    c->endReported = false;
    int key = intLock();
    c->ier = 0;
    wr(c, UART_IER, 0);
    c->lcr = LCR_WLS_8;
    uint32_t divisor = divisorFor(c, c->baudRate);
    if (divisor != 0) setDivisor(c, divisor);
    wr(c, UART_LCR, c->lcr);
    wr(c, UART_FCR, FCR_ENABLE | FCR_RX_RESET | FCR_TX_RESET | kFcrRxTrigger);
    c->mcr = MCR_DTR | MCR_RTS | MCR_OUT2;
    wr(c, UART_MCR, c->mcr);
    // Whatever was pending before goes.
    (void)rd(c, UART_LSR);
    (void)rd(c, UART_IIR);
    c->carrier = (rd(c, UART_MSR) & MSR_DCD) != 0;
    intUnlock(key);
}

void ns16550Int(NS16550_CHAN *c) {
    for (int i = 0; i < kIntLoops; ++i) {
        uint8_t iir = rd(c, UART_IIR);
        uint8_t id = iir & IIR_ID_MASK;
        if (id & IIR_NONE) break;
        switch (id) {
            case IIR_RDA:
            case IIR_TIMEOUT:
                // Received data at the trigger level: that many bytes are there (one without
                // FIFOs); a time-out: at least one.
                receive(c, id == IIR_TIMEOUT ? 1 : (iir & IIR_FIFO_ON) ? kRxTrigger : 1);
                if (c->rxHeld || c->putRcvChar == nullptr) updateIer(c);
                break;
            case IIR_THRE:
                transmit(c);
                break;
            case IIR_MSTAT:
                modemStatus(c);
                break;
            default:
                (void)rd(c, UART_LSR);
                break;
        }
    }
    endCheck(c);
}

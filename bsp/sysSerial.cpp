// The console UART channels: the two 16550s of the SoC described to the platform's serial driver,
// their interrupts, the channels handed to the I/O system, the console baud rate, and polled
// output on UART 0 that works before the kernel, at interrupt level and with interrupts locked.
#include <cerrno>

#include "bsp/sysLib.h"
#include "host/board/bus.h"
#include "host/os/clib.h"

namespace {

struct SerialChannel {
    uintptr_t base;
    int regDelta;
    int vector;
};

constexpr SerialChannel kChannels[2] = {
    {SOC_REG_BASE + 0x300, 1, 66},
    {SOC_REG_BASE + 0x400, 1, 67},
};

constexpr int kConsoleBaud = 9600;
constexpr uint32_t kUartClock = 133000000u;
constexpr int kPutcTries = 10001;
constexpr int kDelayCount = 65536;

constexpr uintptr_t kConsole = SOC_REG_BASE + 0x300;

uint8_t consoleLsr() {
    return hw_read8(kConsole + UART_LSR);
}

}  // namespace

NS16550_CHAN ns16550Chan[2];

void sysSerialHwInit() {
    for (int i = 0; i < 2; ++i) {
        NS16550_CHAN &c = ns16550Chan[i];
        c.regs = kChannels[i].base;
        c.level = kChannels[i].vector;
        c.regDelta = kChannels[i].regDelta;
        c.baudRate = kConsoleBaud;
        c.xtal = kUartClock;
        c.ier = 0;
        c.lcr = 0;
        c.mcr = 0;
        c.channelMode = 0;
    }
    ns16550DevInit(&ns16550Chan[0]);
    ns16550DevInit(&ns16550Chan[1]);
}

void sysSerialHwInit2() {
    intConnect(kChannels[0].vector, sysSerialInt, 0);
    intConnect(kChannels[1].vector, sysSerialInt, 1);
    sysLedSet(0x99);
}

void sysSerialInt(intptr_t channel) {
    sysLedSet(channel == 0 ? 0x90 : 0x91);
    sysLedDsply(channel == 0 ? "U0ii" : "U1ii");
    ns16550Int(&ns16550Chan[channel == 0 ? 0 : 1]);
}

void sysSerialHwReset() {
    ns16550DevInit(&ns16550Chan[0]);
    ns16550DevInit(&ns16550Chan[1]);
}

SIO_CHAN *sysSerialChanGet(int channel) {
    if (channel != 0 && channel != 1) return reinterpret_cast<SIO_CHAN *>(-1);
    return &ns16550Chan[channel].sio;
}

int sysBaudSpeed(int baud) {
    SIO_CHAN *chan = &ns16550Chan[0].sio;
    if (chan->pDrvFuncs == nullptr) return -1;  // not set up yet
    if (baud != 0) {
        // A rate the UART cannot be set to is refused, not reported as set.
        return chan->pDrvFuncs->ioctl(chan, SIO_BAUD_SET, baud) == 0 ? 0 : -1;
    }
    int now = 0;
    chan->pDrvFuncs->ioctl(chan, SIO_BAUD_GET, reinterpret_cast<intptr_t>(&now));
    vx::printf("Console UART baud rate: %d bps\n", now);
    return 0;
}

// ---- polled UART 0 -----------------------------------------------------------------------------

void sysSerialPutc(int c) {
    // Also when the transmitter never empties: then after the last status read.
    for (int i = 0; i < kPutcTries; ++i)
        if (consoleLsr() & LSR_TEMT) break;
    hw_write8(kConsole + UART_THR, static_cast<uint8_t>(c));
}

int sysSerialGetc() {
    while (!(consoleLsr() & LSR_DR)) {
    }
    return hw_read8(kConsole + UART_RBR);
}

void sysSerialPrintString(const char *text) {
    int key = intLock();
    for (const char *p = text; *p; ++p) {
        if (*p == '\n') sysSerialPutc('\r');
        sysSerialPutc(static_cast<unsigned char>(*p));
    }
    sysSerialDelay();
    intUnlock(key);
}

void sysSerialPrintStringNL(const char *text) {
    sysSerialPrintString(text);
    sysSerialPrintString("\n\r");
}

void sysSerialPrintHex(uint32_t value, int newLine) {
    static const char digits[] = "0123456789abcdef";
    int key = intLock();
    for (int shift = 28; shift >= 0; shift -= 4) sysSerialPutc(digits[(value >> shift) & 0xF]);
    if (newLine) {
        sysSerialPutc('\r');
        sysSerialPutc('\n');
    }
    sysSerialDelay();
    intUnlock(key);
}

void sysSerialUARTPollInit(int channel) {
    uintptr_t base = kChannels[channel == 1 ? 1 : 0].base;
    int delta = kChannels[channel == 1 ? 1 : 0].regDelta;
    auto reg = [&](int n) { return base + uintptr_t(n * delta); };
    // Divisor 865 (0x361): 133 MHz / (16 x 865) is about 9,600 baud; 8 data bits, no parity.
    hw_write8(reg(UART_LCR), 0x80);
    hw_write8(reg(UART_DLL), 0x61);
    hw_write8(reg(UART_DLM), 0x03);
    hw_write8(reg(UART_LCR), 0x03);
    hw_write8(reg(UART_MCR), 0x00);
}

uint8_t sysSerialInByte(uintptr_t address) {
    return hw_read8(address);
}

void sysSerialOutByte(uintptr_t address, uint8_t value) {
    hw_write8(address, value);
}

void sysSerialDelay() {
    // A pause that lets the last character leave the transmitter.
    volatile int i = 0;
    while (i < kDelayCount) i = i + 1;
}

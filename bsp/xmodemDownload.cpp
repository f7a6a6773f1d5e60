// XMODEM-1K console download into the download buffer.
//
// The receiver polls the console (FIONREAD) a millisecond apart; a nominal second is 100 polls.
#include "bsp/xmodemDownload.h"

#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "host/os/io/tty.h"
#include "sal/core/time.h"
#include "sal/shared/crc.h"

uint8_t *xmodemBuffer;
unsigned long xmodemBufferSize;
unsigned long xmodemDataLength;
uint8_t xmodemOverflow;
uint32_t xmodemErrors;

namespace {

constexpr int kSOH = 0x01, kSTX = 0x02, kEOT = 0x04, kACK = 0x06, kNAK = 0x15, kCAN = 0x18;
constexpr int kFastBaud = 115200, kNormalBaud = 9600;

int xmodemSavedInOptions;
int xmodemSavedOutOptions;
uint8_t *xmodemWritePtr;
uint8_t *xmodemWriteEnd;
uint8_t staging[1024];

void drain(int seconds) {
    while (xmodemGetc(seconds) != -1) {
    }
}

}  // namespace

// ---- console ------------------------------------------------------------------------------------

void xmodemConsoleFast() {
    xmodemSavedInOptions = vx::ioctl(0, FIOGETOPTIONS, 0);
    xmodemSavedOutOptions = vx::ioctl(1, FIOGETOPTIONS, 0);
    vx::ioctl(0, FIOSETOPTIONS, xmodemSavedInOptions & ~(OPT_ECHO | OPT_LINE));
    vx::ioctl(0, FIOBAUDRATE, kFastBaud);
    vx::ioctl(1, FIOBAUDRATE, kFastBaud);
    xmodemFlushInput();
}

void xmodemConsoleRaw() {
    int options = vx::ioctl(0, FIOGETOPTIONS, 0);
    vx::ioctl(0, FIORFLUSH, 0);
    vx::ioctl(1, FIOWFLUSH, 0);
    vx::ioctl(0, FIOSETOPTIONS, options & ~OPT_CRMOD);
    vx::ioctl(1, FIOSETOPTIONS, OPT_RAW);
}

void xmodemConsoleCooked() {
    vx::ioctl(0, FIOSETOPTIONS, vx::ioctl(0, FIOGETOPTIONS, 0) | OPT_CRMOD);
    vx::ioctl(1, FIOSETOPTIONS, xmodemSavedOutOptions);
}

void xmodemConsoleRestore() {
    vx::ioctl(0, FIOBAUDRATE, kNormalBaud);
    vx::ioctl(1, FIOBAUDRATE, kNormalBaud);
    vx::ioctl(0, FIOSETOPTIONS, xmodemSavedInOptions);
}

void xmodemPutc(int c) {
    char ch = static_cast<char>(c);
    vx::write(1, &ch, 1);
}

int xmodemGetc(int seconds) {
    for (int poll = 0; poll < seconds * 100; ++poll) {
        int ready = 0;
        char c;
        if (vx::ioctl(0, FIONREAD, reinterpret_cast<intptr_t>(&ready)) != ERROR && ready > 0 &&
            vx::read(0, &c, 1) == 1)
            return static_cast<unsigned char>(c);
        sal_usleep(1000);
    }
    return -1;
}

void xmodemFlushInput() {
    vx::ioctl(0, FIORFLUSH, 0);
}

// ---- buffer and receiver ------------------------------------------------------------------------

void xmodemBufferInit(uint8_t *buffer, unsigned long size) {
    xmodemWritePtr = buffer;
    xmodemWriteEnd = buffer + size;
    xmodemOverflow = 0;
}

void xmodemBufferAppend(const uint8_t *data, unsigned long count) {
    if (xmodemOverflow) return;
    for (unsigned long i = 0; i < count; ++i) {
        if (xmodemWritePtr >= xmodemWriteEnd) {
            xmodemOverflow = 1;
            return;
        }
        *xmodemWritePtr++ = data[i];
    }
}

int xmodemReadBlock(uint8_t *dest, int count, uint16_t *crc) {
    int got = 0;
    for (;;) {
        int pass = 0;
        while (got < count) {
            int c = xmodemGetc(1);
            if (c < 0) break;
            dest[got] = static_cast<uint8_t>(c);
            *crc = _shr_crc16_xmodem(*crc, dest + got, 1);
            ++got;
            ++pass;
        }
        if (got >= count || pass == 0) return got;
    }
}

unsigned long xmodemReceive(uint8_t *buffer, unsigned long size) {
    xmodemBufferInit(buffer, size);
    xmodemFlushInput();
    xmodemPutc('C');
    int last = 0, retries = 0, starts = 0, wait = 1;
    long sectors = 0;
    unsigned long total = 0;
    bool accepted = false, ended = false, aborted = false;
    while (!ended && !aborted) {
        xmodemErrors = 0;
        bool eotError = false;
        int c;
        for (;;) {
            c = xmodemGetc(wait);
            if (c == kSOH || c == kSTX || c == kEOT || c == -1) break;
            if ((c == kACK && sectors == 0) || (c == kCAN && !accepted)) break;
        }
        if (c == kEOT) {
            xmodemFlushInput();
            xmodemPutc(kNAK);
            int next = xmodemGetc(5);
            if (next == kEOT) {
                ended = true;
                break;
            }
            if (next == kSOH || next == kSTX || next == -1 || (next == kACK && sectors == 0) ||
                (next == kCAN && !accepted)) {
                c = next;
            } else {
                c = 0;
                xmodemErrors |= XMODEM_ERR_EOT;
                eotError = true;
            }
        }
        if (c == -1) {
            xmodemErrors |= XMODEM_ERR_TIMEOUT;
        } else if (c == kCAN) {
            if ((xmodemGetc(3) & 0x7f) != kCAN) xmodemErrors |= XMODEM_ERR_CAN;
        } else if (c == kACK) {
            xmodemErrors |= XMODEM_ERR_MODEM7;
        } else if (c == kSOH || c == kSTX) {
            int blockSize = c == kSOH ? 128 : 1024;
            if (sectors == 0) {
                retries = 0;
                wait = 5;
            }
            int num = xmodemGetc(3);
            int comp = xmodemGetc(3);
            if (num + comp != 255) {
                xmodemErrors |= XMODEM_ERR_NUMBER;
            } else if (num == ((last + 1) & 0xff)) {
                uint16_t crc = 0;
                int n = xmodemReadBlock(staging, blockSize, &crc);
                if (n == 0) {
                    xmodemErrors |= XMODEM_ERR_NODATA;
                } else {
                    int high = xmodemGetc(3);
                    int low = xmodemGetc(3);
                    if (high < 0 || low < 0 || (high << 8 | low) != crc) {
                        xmodemErrors |= XMODEM_ERR_CRC;
                    } else {
                        retries = 0;
                        total += static_cast<unsigned long>(n);
                        sectors += blockSize == 128 ? 1 : 8;
                        accepted = true;
                        last = num;
                        xmodemBufferAppend(staging, static_cast<unsigned long>(n));
                        xmodemFlushInput();
                        xmodemPutc(kACK);
                    }
                }
            } else if (num == 0 && sectors == 0) {
                xmodemErrors |= XMODEM_ERR_YMODEM;
            } else if (num == last) {
                xmodemFlushInput();
                drain(1);
                xmodemPutc(kACK);
            } else {
                const uint8_t marker[8] = {0xEE,
                                           0xEE,
                                           static_cast<uint8_t>(comp),
                                           static_cast<uint8_t>(num),
                                           static_cast<uint8_t>(last),
                                           static_cast<uint8_t>(last),
                                           0xEE,
                                           0xEE};
                xmodemBufferAppend(marker, sizeof marker);
                xmodemErrors |= XMODEM_ERR_SEQUENCE;
                aborted = true;
            }
        }
        if (xmodemErrors != 0 && !aborted) {
            if (sectors == 0) {
                if (!eotError) {
                    if (++starts < 16)
                        xmodemPutc('C');
                    else
                        aborted = true;
                }
            } else if (++retries < 10) {
                xmodemFlushInput();
                drain(2);
                xmodemPutc(kNAK);
            } else {
                aborted = true;
            }
        }
    }
    if (ended && !aborted) {
        xmodemPutc(kACK);
        return total;
    }
    for (int i = 0; i < 5; ++i) xmodemPutc(kCAN);
    xmodemFlushInput();
    drain(2);
    return 0;
}

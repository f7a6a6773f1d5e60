// The tty driver: a receive ring filled at interrupt level by the channel's PUT_RCV_CHAR callback
// and a transmit ring emptied by its GET_TX_CHAR callback, with the terminal options on top.
//
// Tasks touch the rings under intLock; the callbacks run on the interrupt thread, which intLock
// excludes. A reader pends on a semaphore without holding anything, so a signal handler may jump
// out of a blocked read. Nothing received is dropped: when the receive ring is full (or, with echo
// on, the transmit ring has no room for the echo) the channel is told to hold the far end back.
#include "host/os/io/tty.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr unsigned char kXon = 0x11;
constexpr unsigned char kXoff = 0x13;
constexpr size_t kEchoRoom = 3;  // the longest echo of one character: backspace, blank, backspace

struct TyDev {
    DEV_HDR hdr;  // first: the I/O system's view of the device
    SIO_CHAN *chan = nullptr;
    int options = 0;

    // Receive ring, as absolute byte counts: [rdHead, lineStart) is complete input, [lineStart,
    // rdTail) the line being edited (always empty outside line mode). Line ends are kept in
    // their own ring so that a read in line mode returns one line, and an end-of-file character at
    // the start of a line gives a read of 0.
    std::vector<char> rd;
    uint64_t rdHead = 0, rdTail = 0, lineStart = 0;
    std::vector<uint64_t> bounds;
    size_t boundHead = 0, boundCount = 0;

    std::vector<char> wr;
    size_t wrHead = 0, wrCount = 0;

    bool held = false;    // the channel holds the far end back
    bool hungUp = false;  // the far end has gone: reads end once the ring is empty
    // An end of input that no read has taken yet, after the bytes before `endAt`: it lasts when
    // the far end comes back (a new one), so that reads see the end before the new bytes.
    bool endMarked = false;
    uint64_t endAt = 0;
    bool outStopped = false;  // XOFF received
    bool xoffSent = false;
    int flowChar = -1;  // XON or XOFF to send before the transmit ring
    bool writerWaiting = false;
    unsigned long dropped = 0;  // bytes that came although the channel was told to hold

    SEM_ID rdSem = nullptr;
    SEM_ID wrtSem = nullptr;
    SEM_ID wrtMutex = nullptr;
    int openCount = 0;
};

std::mutex ttyLock;  // driver number and open counts
int ttyDrvNum = ERROR;

using Hook = void (*)();
std::atomic<unsigned char> backspaceChar{0x08};
std::atomic<unsigned char> deleteLineChar{0x15};
std::atomic<unsigned char> eofChar{0x04};
std::atomic<unsigned char> abortChar{0x03};
std::atomic<unsigned char> monTrapChar{0x18};
std::atomic<Hook> abortFunc{nullptr};
std::atomic<Hook> monTrapFunc{nullptr};

size_t rdUsed(const TyDev *d) {
    return static_cast<size_t>(d->rdTail - d->rdHead);
}
size_t rdFree(const TyDev *d) {
    return d->rd.size() - rdUsed(d);
}
size_t wrFree(const TyDev *d) {
    return d->wr.size() - d->wrCount;
}
char &rdAt(TyDev *d, uint64_t pos) {
    return d->rd[static_cast<size_t>(pos % d->rd.size())];
}

uint64_t boundFront(const TyDev *d) {
    return d->bounds[d->boundHead];
}
void boundPop(TyDev *d) {
    d->boundHead = (d->boundHead + 1) % d->bounds.size();
    --d->boundCount;
}
bool boundsFull(const TyDev *d) {
    return d->boundCount + 1 >= d->bounds.size();
}

// Ends the line being edited (possibly empty) and makes it readable.
void completeLine(TyDev *d) {
    if (d->boundCount >= d->bounds.size()) return;  // cannot happen: the channel is held first
    d->bounds[(d->boundHead + d->boundCount) % d->bounds.size()] = d->rdTail;
    ++d->boundCount;
    d->lineStart = d->rdTail;
}

// Bytes before the end of input that no read has taken yet.
size_t beforeEnd(const TyDev *d) {
    return d->endAt > d->rdHead ? static_cast<size_t>(d->endAt - d->rdHead) : 0;
}

// Bytes a read gets without waiting.
size_t readable(const TyDev *d) {
    if (d->endMarked) return beforeEnd(d);
    if (!(d->options & OPT_LINE) || d->hungUp) return rdUsed(d);
    if (d->boundCount == 0) return 0;
    uint64_t last = d->bounds[(d->boundHead + d->boundCount - 1) % d->bounds.size()];
    return static_cast<size_t>(last - d->rdHead);
}

bool wrPut(TyDev *d, char c) {
    if (d->wrCount == d->wr.size()) return false;
    d->wr[(d->wrHead + d->wrCount) % d->wr.size()] = c;
    ++d->wrCount;
    return true;
}

// Echo of one received character; true when the transmitter needs a start.
bool echoChar(TyDev *d, unsigned char c) {
    if (!(d->options & OPT_ECHO)) return false;
    if (c == '\n' && (d->options & OPT_CRMOD)) {
        if (wrFree(d) < 2) return false;
        wrPut(d, '\r');
    }
    wrPut(d, static_cast<char>(c));
    return true;
}

bool echoErase(TyDev *d) {
    if (!(d->options & OPT_ECHO) || wrFree(d) < kEchoRoom) return false;
    wrPut(d, '\b');
    wrPut(d, ' ');
    wrPut(d, '\b');
    return true;
}

// Receive flow: XON/XOFF to the far end with OPT_TANDEM, and the channel's hold. Returns true when
// the transmitter needs a start (a flow character is waiting).
bool updateFlow(TyDev *d) {
    bool start = false;
    size_t size = d->rd.size();
    if ((d->options & OPT_TANDEM) && !d->xoffSent && rdFree(d) <= size / 8) {
        d->flowChar = kXoff;
        d->xoffSent = true;
        start = true;
    } else if (d->xoffSent && (!(d->options & OPT_TANDEM) || rdFree(d) >= size / 2)) {
        d->flowChar = kXon;
        d->xoffSent = false;
        start = true;
    }

    // While output is stopped by XOFF the echo cannot drain, so it does not hold input back.
    bool echoing = (d->options & OPT_ECHO) && !d->outStopped;
    size_t echoRoom = std::min(kEchoRoom, d->wr.size());
    bool hold = rdFree(d) == 0 || boundsFull(d) || (echoing && wrFree(d) < echoRoom);
    bool release =
        rdFree(d) >= (size + 3) / 4 && !boundsFull(d) && !(echoing && wrFree(d) < echoRoom);
    if (!d->held && hold) {
        d->held = true;
        d->chan->pDrvFuncs->ioctl(d->chan, SIO_RCV_HOLD, TRUE);
    } else if (d->held && release) {
        d->held = false;
        d->chan->pDrvFuncs->ioctl(d->chan, SIO_RCV_HOLD, FALSE);
    }
    return start;
}

void txStart(TyDev *d) {
    d->chan->pDrvFuncs->txStartup(d->chan);
}

void rebootJob(intptr_t startType, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
    reboot(static_cast<int>(startType));
}

// Without a routine of its own the monitor trap reboots, from the exception task when it runs.
void monitorTrapReboot() {
    if (excJobAdd(rebootJob, BOOT_WARM_AUTOBOOT) != OK) reboot(BOOT_WARM_AUTOBOOT);
}

// ---- interrupt level
// ------------------------------------------------------------------------------

void tyIRd(intptr_t arg, char ch) {
    TyDev *d = reinterpret_cast<TyDev *>(arg);
    unsigned char c = static_cast<unsigned char>(ch);
    int opt = d->options;
    bool start = false;
    if (opt & OPT_7_BIT) c &= 0x7F;

    if ((opt & OPT_TANDEM) && (c == kXoff || c == kXon)) {
        bool wasStopped = d->outStopped;
        d->outStopped = c == kXoff;
        start = wasStopped && !d->outStopped;
    } else if ((opt & OPT_MON_TRAP) && c == monTrapChar) {
        Hook f = monTrapFunc;
        (f != nullptr ? f : monitorTrapReboot)();
    } else if (Hook f = abortFunc; (opt & OPT_ABORT) && c == abortChar && f != nullptr) {
        f();
    } else {
        if ((opt & OPT_CRMOD) && c == '\r') c = '\n';
        if ((opt & OPT_LINE) && c == backspaceChar) {
            if (d->rdTail > d->lineStart) {
                --d->rdTail;
                start = echoErase(d);
            }
        } else if ((opt & OPT_LINE) && c == deleteLineChar) {
            while (d->rdTail > d->lineStart) {
                --d->rdTail;
                start = echoErase(d) || start;
            }
        } else if ((opt & OPT_LINE) && c == eofChar) {
            completeLine(d);
            semGive(d->rdSem);
        } else if (rdFree(d) == 0) {
            ++d->dropped;  // the channel did not hold back
        } else {
            rdAt(d, d->rdTail++) = static_cast<char>(c);
            start = echoChar(d, c);
            if (!(opt & OPT_LINE)) {
                d->lineStart = d->rdTail;
                // A reader waits only for an empty ring, so only its first byte need wake one;
                // a give per byte would cost a kernel call each at interrupt level.
                if (rdUsed(d) == 1) semGive(d->rdSem);
            } else if (c == '\n' || rdFree(d) == 0) {
                // A line as long as the ring is handed over as it stands, or it could never end.
                completeLine(d);
                semGive(d->rdSem);
            }
        }
    }
    start = updateFlow(d) || start;
    if (start) txStart(d);
}

int tyITx(intptr_t arg, char *c) {
    TyDev *d = reinterpret_cast<TyDev *>(arg);
    if (d->flowChar >= 0) {
        *c = static_cast<char>(d->flowChar);
        d->flowChar = -1;
        return 0;
    }
    if (d->outStopped || d->wrCount == 0) return -1;
    *c = d->wr[d->wrHead];
    d->wrHead = (d->wrHead + 1) % d->wr.size();
    --d->wrCount;
    if (d->writerWaiting) {
        d->writerWaiting = false;
        semGive(d->wrtSem);
    }
    if (d->held) updateFlow(d);  // room for the echo again
    return 0;
}

void tyIEnd(intptr_t arg, int ended) {
    TyDev *d = reinterpret_cast<TyDev *>(arg);
    d->hungUp = ended != 0;
    if (ended && !d->endMarked) {
        // The line being typed ends here: what comes after is a new far end's.
        if ((d->options & OPT_LINE) && d->rdTail > d->lineStart) completeLine(d);
        d->lineStart = d->rdTail;
        d->endMarked = true;
        d->endAt = d->rdTail;
    }
    semGive(d->rdSem);
}

// ---- task level
// -----------------------------------------------------------------------------------

intptr_t tyOpen(DEV_HDR *dev, const char *rest, int, int) {
    if (rest[0] != 0) {
        errno = ENOENT;
        return ERROR;
    }
    std::lock_guard<std::mutex> g(ttyLock);
    ++reinterpret_cast<TyDev *>(dev)->openCount;
    return reinterpret_cast<intptr_t>(dev);
}

intptr_t tyCreate(DEV_HDR *dev, const char *rest, int mode) {
    return tyOpen(dev, rest, 0, mode);
}

int tyClose(intptr_t file) {
    std::lock_guard<std::mutex> g(ttyLock);
    --reinterpret_cast<TyDev *>(file)->openCount;
    return OK;
}

int tyRead(intptr_t file, char *buf, size_t n) {
    TyDev *d = reinterpret_cast<TyDev *>(file);
    if (n == 0) return 0;
    for (;;) {
        int key = intLock();
        bool got = false;
        size_t k = 0;
        if (d->options & OPT_LINE) {
            if (d->boundCount > 0 && (!d->endMarked || boundFront(d) <= d->endAt)) {
                uint64_t end = boundFront(d);
                k = std::min(n, static_cast<size_t>(end - d->rdHead));
                got = true;
            } else if (d->endMarked || d->hungUp) {
                k = std::min(n, d->endMarked ? beforeEnd(d) : rdUsed(d));
                got = true;
            }
        } else if (d->endMarked) {
            k = std::min(n, beforeEnd(d));
            got = true;
        } else if (rdUsed(d) > 0 || d->hungUp) {
            k = std::min(n, rdUsed(d));
            got = true;
        }
        // A read of 0 at the end takes it; the bytes after it are the next reads'.
        if (got && k == 0 && d->endMarked) d->endMarked = false;
        if (!got) {
            intUnlock(key);
            if (semTake(d->rdSem, WAIT_FOREVER) != OK) return ERROR;  // interrupted
            continue;
        }
        // At most two spans of the ring: up to its end, then from its start.
        size_t at = static_cast<size_t>(d->rdHead % d->rd.size());
        size_t first = std::min(k, d->rd.size() - at);
        std::memcpy(buf, d->rd.data() + at, first);
        std::memcpy(buf + first, d->rd.data(), k - first);
        d->rdHead += k;
        if (d->lineStart < d->rdHead) d->lineStart = d->rdHead;
        while (d->boundCount > 0 && boundFront(d) <= d->rdHead) {
            boundPop(d);
            if (d->options & OPT_LINE) break;  // one line per read
        }
        bool more = readable(d) > 0 || d->endMarked;
        bool start = updateFlow(d);
        intUnlock(key);
        if (more) semGive(d->rdSem);  // for the next reader
        if (start) txStart(d);
        return static_cast<int>(k);
    }
}

// Writes block while the transmit ring is full; at interrupt level what does not fit is left out.
int tyWrite(intptr_t file, const char *buf, size_t n) {
    TyDev *d = reinterpret_cast<TyDev *>(file);
    bool atInt = intContext();
    if (!atInt && semTake(d->wrtMutex, WAIT_FOREVER) != OK) return ERROR;
    size_t done = 0;
    bool interrupted = false;
    while (done < n) {
        int key = intLock();
        bool crmod = d->options & OPT_CRMOD;
        while (done < n) {
            bool crlf = crmod && buf[done] == '\n';
            if (wrFree(d) < (crlf ? 2u : 1u)) break;
            if (crlf) wrPut(d, '\r');
            wrPut(d, buf[done++]);
        }
        bool full = done < n;
        if (full && !atInt) d->writerWaiting = true;
        intUnlock(key);
        txStart(d);
        if (!full || atInt) break;
        if (semTake(d->wrtSem, WAIT_FOREVER) != OK) {
            interrupted = true;
            break;
        }
    }
    if (!atInt) semGive(d->wrtMutex);
    if (interrupted && done == 0) return ERROR;
    return static_cast<int>(done);
}

// FIOWRITETIMED: the whole text or nothing, each wait bounded by what is left of `ticks`.
int writeTimed(TyDev *d, const vx::TimedWrite &w) {
    if (intContext()) return ERROR;
    const uint32_t start = tickGet();
    auto left = [&]() -> int {
        uint32_t spent = tickGet() - start;
        return spent >= static_cast<uint32_t>(w.ticks) ? 0 : w.ticks - static_cast<int>(spent);
    };
    if (semTake(d->wrtMutex, w.ticks) != OK) return ERROR;
    size_t need = w.n;
    if (d->options & OPT_CRMOD)
        for (size_t i = 0; i < w.n; ++i) need += w.buf[i] == '\n';
    int result = ERROR;
    for (;;) {
        int key = intLock();
        bool fits = wrFree(d) >= need;
        if (fits) {
            for (size_t i = 0; i < w.n; ++i) {
                if ((d->options & OPT_CRMOD) && w.buf[i] == '\n') wrPut(d, '\r');
                wrPut(d, w.buf[i]);
            }
        } else {
            d->writerWaiting = true;
        }
        intUnlock(key);
        txStart(d);
        if (fits) {
            result = OK;
            break;
        }
        int wait = left();
        if (wait == 0 || semTake(d->wrtSem, wait) != OK) break;
    }
    semGive(d->wrtMutex);
    return result;
}

void flushRead(TyDev *d) {
    d->rdHead = d->rdTail;
    d->lineStart = d->rdTail;
    d->boundCount = 0;
}

// FIOSELECT: waits up to `ticks` until a read would not wait; 1 ready, 0 timeout, ERROR when a
// signal cuts the wait short.
int waitReadable(TyDev *d, int ticks) {
    uint32_t start = tickGet();
    for (;;) {
        int key = intLock();
        bool ready = readable(d) > 0 || d->hungUp || d->endMarked;
        intUnlock(key);
        if (ready) return 1;
        int wait = ticks;
        if (ticks != WAIT_FOREVER) {
            uint32_t spent = tickGet() - start;
            if (spent >= static_cast<uint32_t>(ticks)) return 0;
            wait = ticks - static_cast<int>(spent);
        }
        if (semTake(d->rdSem, wait) != OK && errno != S_objLib_OBJ_TIMEOUT) return ERROR;
    }
}

int tyIoctl(intptr_t file, int request, intptr_t arg) {
    TyDev *d = reinterpret_cast<TyDev *>(file);
    if (request == FIOWRITETIMED) return writeTimed(d, *reinterpret_cast<vx::TimedWrite *>(arg));
    int result = OK;
    bool start = false, wakeWriter = false, wakeReader = false;
    int key = intLock();
    switch (request) {
        case FIONREAD:
            *reinterpret_cast<int *>(arg) = static_cast<int>(readable(d));
            break;
        case FIONWRITE:
            *reinterpret_cast<int *>(arg) = static_cast<int>(d->wrCount);
            break;
        case FIOFLUSH:
        case FIORFLUSH:
        case FIOWFLUSH:
            if (request != FIOWFLUSH) {
                flushRead(d);
                start = updateFlow(d);
            }
            if (request != FIORFLUSH) {
                d->wrCount = 0;
                wakeWriter = d->writerWaiting;
                d->writerWaiting = false;
                if (d->held) updateFlow(d);
            }
            break;
        case FIOGETOPTIONS:
            result = d->options;
            break;
        case FIOSETOPTIONS:
        case FIOOPTIONS: {
            int old = d->options;
            d->options = static_cast<int>(arg);
            if ((old & OPT_LINE) && !(arg & OPT_LINE)) {
                d->lineStart = d->rdTail;  // the line being edited becomes plain input
                wakeReader = true;
            } else if (!(old & OPT_LINE) && (arg & OPT_LINE) && rdUsed(d) > 0) {
                completeLine(d);  // what came in raw mode is one line
                wakeReader = true;
            }
            if (!(arg & OPT_TANDEM) && d->outStopped) {
                d->outStopped = false;
                start = true;
            }
            start = updateFlow(d) || start;
            break;
        }
        case FIOISATTY:
            result = TRUE;
            break;
        case FIOSELECT:
            intUnlock(key);
            return waitReadable(d, static_cast<int>(arg));
        case FIOBAUDRATE:
            intUnlock(key);
            return d->chan->pDrvFuncs->ioctl(d->chan, SIO_BAUD_SET, arg);
        default:
            intUnlock(key);
            return d->chan->pDrvFuncs->ioctl(d->chan, request, arg);
    }
    intUnlock(key);
    if (wakeWriter) semGive(d->wrtSem);
    if (wakeReader) semGive(d->rdSem);
    if (start) txStart(d);
    return result;
}

constexpr IOS_DRIVER ttyDriver = {
    .create = tyCreate,
    .remove = nullptr,
    .open = tyOpen,
    .close = tyClose,
    .read = tyRead,
    .write = tyWrite,
    .ioctl = tyIoctl,
};

void freeDev(TyDev *d) {
    if (d->rdSem) semDelete(d->rdSem);
    if (d->wrtSem) semDelete(d->wrtSem);
    if (d->wrtMutex) semDelete(d->wrtMutex);
    delete d;
}

}  // namespace

STATUS ttyDrv() {
    std::lock_guard<std::mutex> g(ttyLock);
    if (ttyDrvNum != ERROR) return OK;
    ttyDrvNum = iosDrvInstall(&ttyDriver);
    return ttyDrvNum == ERROR ? ERROR : OK;
}

STATUS ttyDevCreate(const char *name, SIO_CHAN *chan, int rdBufSize, int wrtBufSize) {
    int drvNum;
    {
        std::lock_guard<std::mutex> g(ttyLock);
        drvNum = ttyDrvNum;
    }
    if (drvNum == ERROR) {
        errno = ENXIO;
        return ERROR;
    }
    if (name == nullptr || chan == nullptr || chan->pDrvFuncs == nullptr || rdBufSize < 2 ||
        wrtBufSize < 2) {
        errno = EINVAL;
        return ERROR;
    }
    TyDev *d = new TyDev;
    std::memset(&d->hdr, 0, sizeof d->hdr);
    d->chan = chan;
    d->rd.resize(static_cast<size_t>(rdBufSize));
    d->bounds.resize(static_cast<size_t>(rdBufSize) + 2);
    d->wr.resize(static_cast<size_t>(wrtBufSize));
    d->rdSem = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    d->wrtSem = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    d->wrtMutex = semMCreate(SEM_Q_PRIORITY | SEM_DELETE_SAFE | SEM_INVERSION_SAFE);
    if (d->rdSem == nullptr || d->wrtSem == nullptr || d->wrtMutex == nullptr ||
        iosDevAdd(&d->hdr, name, drvNum) != OK) {
        freeDev(d);
        return ERROR;
    }
    const SIO_DRV_FUNCS *f = chan->pDrvFuncs;
    intptr_t arg = reinterpret_cast<intptr_t>(d);
    f->callbackInstall(chan, SIO_CALLBACK_GET_TX_CHAR, reinterpret_cast<intptr_t>(tyITx), arg);
    f->callbackInstall(chan, SIO_CALLBACK_PUT_RCV_CHAR, reinterpret_cast<intptr_t>(tyIRd), arg);
    f->callbackInstall(chan, SIO_CALLBACK_RCV_END, reinterpret_cast<intptr_t>(tyIEnd), arg);
    f->ioctl(chan, SIO_MODE_SET, SIO_MODE_INT);
    return OK;
}

STATUS ttyDevRemove(const char *name) {
    const char *rest = nullptr;
    DEV_HDR *hdr = name != nullptr ? iosDevFind(name, &rest) : nullptr;
    std::unique_lock<std::mutex> g(ttyLock);
    if (hdr == nullptr || rest == nullptr || rest[0] != 0 || hdr->drvNum != ttyDrvNum) {
        errno = ENODEV;
        return ERROR;
    }
    TyDev *d = reinterpret_cast<TyDev *>(hdr);
    if (d->openCount > 0) {
        errno = EBUSY;
        return ERROR;
    }
    iosDevDelete(hdr);
    g.unlock();
    const SIO_DRV_FUNCS *f = d->chan->pDrvFuncs;
    int key = intLock();
    f->callbackInstall(d->chan, SIO_CALLBACK_GET_TX_CHAR, 0, 0);
    f->callbackInstall(d->chan, SIO_CALLBACK_PUT_RCV_CHAR, 0, 0);
    f->callbackInstall(d->chan, SIO_CALLBACK_RCV_END, 0, 0);
    intUnlock(key);
    freeDev(d);
    return OK;
}

void tyBackspaceSet(char c) {
    backspaceChar = static_cast<unsigned char>(c);
}
void tyDeleteLineSet(char c) {
    deleteLineChar = static_cast<unsigned char>(c);
}
void tyEOFSet(char c) {
    eofChar = static_cast<unsigned char>(c);
}
void tyAbortSet(char c) {
    abortChar = static_cast<unsigned char>(c);
}
void tyMonitorTrapSet(char c) {
    monTrapChar = static_cast<unsigned char>(c);
}
void tyAbortFuncSet(void (*func)()) {
    abortFunc = func;
}
void tyMonitorTrapFuncSet(void (*func)()) {
    monTrapFunc = func;
}

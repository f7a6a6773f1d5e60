// The harness of the fuzz targets (see fuzz.h): the kernel start, the input device, quiet output,
// the end without static destructors.
#include <cstring>
#include <vector>

#include "bsp/usrConfig.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/io/iosys.h"
#include "host/os/kernel/kernel.h"
#include "sal/appl/io.h"
#include "test/fuzz/fuzz.h"
#include "test/support/peers.h"

namespace qelfuzz {
namespace {

constexpr int kClockVector = 70;
// Waits of seconds in the parsers cost milliseconds; a higher scale costs more in clock ticks
// than it saves in waits.
constexpr double kTimeScale = 1000.0;
// Once an input is gone and its reader looks for more, what is left of the input is the reader's
// timeouts: a receiver that polls a tick apart through its retries waits thousands of ticks, and
// nothing else runs meanwhile. Target time runs this much faster from then to the end of the
// input's scope.
constexpr double kSilentTimeScale = 20000.0;

void clockTick(intptr_t) {
    tickAnnounce();
}

// ---- "/fuzzin": one open input at a time, read in order ------------------------------------
struct Input {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    int endByte = -1;
    bool silent = false;  // a reader found it gone: target time at kSilentTimeScale
};
Input input;
DEV_HDR inputDev;
bool idleSkipped = false;  // skipIdleTime: the silent scale is not needed

// A reader asks whether more has come: once nothing more will, the rest is its timeouts.
void readerLooks() {
    if (input.pos < input.size || input.endByte >= 0 || input.silent || idleSkipped) return;
    input.silent = true;
    host::setTimeScale(kSilentTimeScale);
}

intptr_t inOpen(DEV_HDR *, const char *rest, int, int) {
    return rest[0] == 0 ? 1 : ERROR;
}
intptr_t inCreate(DEV_HDR *dev, const char *rest, int mode) {
    return inOpen(dev, rest, 0, mode);
}
int inClose(intptr_t) {
    return OK;
}
int inRead(intptr_t, char *buf, size_t n) {
    size_t left = input.size - input.pos;
    if (left == 0 && input.endByte >= 0 && n > 0) {
        buf[0] = static_cast<char>(input.endByte);
        return 1;
    }
    if (n > left) n = left;
    if (n > 0) std::memcpy(buf, input.data + input.pos, n);
    input.pos += n;
    return static_cast<int>(n);
}
int inWrite(intptr_t, const char *, size_t n) {
    return static_cast<int>(n);
}
int inIoctl(intptr_t, int request, intptr_t arg) {
    switch (request) {
        case FIONREAD:
            *reinterpret_cast<int *>(arg) = static_cast<int>(input.size - input.pos);
            readerLooks();
            return OK;
        case FIONWRITE:
            *reinterpret_cast<int *>(arg) = 0;
            return OK;
        case FIOSELECT:
            readerLooks();
            return input.pos < input.size ? 1 : 0;
        case FIOISATTY:
            return TRUE;
        case FIOGETOPTIONS:
            return 0;
        // A flush keeps the input: a fuzzer's bytes are all meant to arrive.
        case FIOFLUSH:
        case FIORFLUSH:
        case FIOWFLUSH:
        case FIOSETOPTIONS:
        case FIOOPTIONS:
        case FIOBAUDRATE:
        case FIOUNSELECT:
        case FIOCANCEL:
        case FIOSYNC:
            return OK;
        default:
            return ERROR;
    }
}
constexpr IOS_DRIVER inputDriver = {
    .create = inCreate,
    .remove = nullptr,
    .open = inOpen,
    .close = inClose,
    .read = inRead,
    .write = inWrite,
    .ioctl = inIoctl,
};

void addInputDevice() {
    int drv = iosDrvInstall(&inputDriver);
    if (drv != ERROR) iosDevAdd(&inputDev, "/fuzzin", drv);
}

}  // namespace

std::string text(const uint8_t *data, size_t size, size_t max) {
    std::string s(reinterpret_cast<const char *>(data), size < max ? size : max);
    size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
}

void skipIdleTime() {
    idleSkipped = true;
    host::setIdleSkip(true);
    host::setTimeScale(1.0);
}

ScopedQuiet::ScopedQuiet() {
    oldOut_ = ioTaskStdGet(0, vx::STD_OUT);
    oldErr_ = ioTaskStdGet(0, vx::STD_ERR);
    out_ = vx::open("/null", vx::O_WRONLY);
    ioTaskStdSet(0, vx::STD_OUT, out_);
    ioTaskStdSet(0, vx::STD_ERR, out_);
}

ScopedQuiet::~ScopedQuiet() {
    ioTaskStdSet(0, vx::STD_OUT, oldOut_);
    ioTaskStdSet(0, vx::STD_ERR, oldErr_);
    vx::close(out_);
}

ScopedInput::ScopedInput(const uint8_t *data, size_t size, int endByte) {
    input = Input{data, size, 0, endByte};
    oldIn_ = ioTaskStdGet(0, vx::STD_IN);
    oldOut_ = ioTaskStdGet(0, vx::STD_OUT);
    oldErr_ = ioTaskStdGet(0, vx::STD_ERR);
    in_ = vx::open("/fuzzin", vx::O_RDWR);
    out_ = vx::open("/null", vx::O_WRONLY);
    ioTaskStdSet(0, vx::STD_IN, in_);
    ioTaskStdSet(0, vx::STD_OUT, out_);
    ioTaskStdSet(0, vx::STD_ERR, out_);
}

size_t ScopedInput::left() const {
    return input.size - input.pos;
}

ScopedInput::~ScopedInput() {
    ioTaskStdSet(0, vx::STD_IN, oldIn_);
    ioTaskStdSet(0, vx::STD_OUT, oldOut_);
    ioTaskStdSet(0, vx::STD_ERR, oldErr_);
    vx::close(in_);
    vx::close(out_);
    if (input.silent) host::setTimeScale(kTimeScale);
    input = Input{};
}

void endProcess(int status) {
    qeltest::removeTempDirs();
    host::exitProcess(status);
}

}  // namespace qelfuzz

// libFuzzer calls this once on its main thread before the first input; the replay program too.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    usrLayersConnect();
    host::adoptCurrentThread("tFuzz", 100);
    sysClkRateSet(60);
    intConnect(qelfuzz::kClockVector, qelfuzz::clockTick, 0);
    host::periodicInterrupt(qelfuzz::kClockVector, sysClkRateGet());
    host::setTimeScale(qelfuzz::kTimeScale);
    qelfuzz::addInputDevice();
    sal_console_init();  // the console lock that the diagnostics' output takes
    return 0;
}

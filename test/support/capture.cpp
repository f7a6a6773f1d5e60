#include "test/support/capture.h"

#include <cstring>
#include <mutex>

#include "host/os/clib.h"
#include "host/os/io/iosys.h"

namespace qeltest {
namespace {

std::mutex bufLock;
std::string buffer;

struct CaptureDev {
    DEV_HDR hdr;
};
CaptureDev captureDev;

intptr_t capOpen(DEV_HDR *, const char *, int, int) {
    return 1;
}
int capClose(intptr_t) {
    return 0;
}
int capRead(intptr_t, char *, size_t) {
    return 0;
}
int capWrite(intptr_t, const char *buf, size_t n) {
    std::lock_guard<std::mutex> g(bufLock);
    buffer.append(buf, n);
    return static_cast<int>(n);
}
int capIoctl(intptr_t, int, intptr_t) {
    return -1;
}

const IOS_DRIVER capDriver = {
    .create = nullptr,
    .remove = nullptr,
    .open = capOpen,
    .close = capClose,
    .read = capRead,
    .write = capWrite,
    .ioctl = capIoctl,
};

void installOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    iosInit(20, 50, "/null");
    int drv = iosDrvInstall(&capDriver);
    iosDevAdd(&captureDev.hdr, "/capture", drv);
}

}  // namespace

CaptureStdout::CaptureStdout() {
    installOnce();
    vx::fflush(vx::stdoutFp());
    fd_ = vx::open("/capture", vx::O_RDWR, 0);
    oldOut_ = ioTaskStdGet(0, vx::STD_OUT);
    oldErr_ = ioTaskStdGet(0, vx::STD_ERR);
    ioTaskStdSet(0, vx::STD_OUT, fd_);
    ioTaskStdSet(0, vx::STD_ERR, fd_);
    clear();
}

CaptureStdout::~CaptureStdout() {
    vx::fflush(vx::stdoutFp());
    vx::fflush(vx::stderrFp());
    ioTaskStdSet(0, vx::STD_OUT, oldOut_);
    ioTaskStdSet(0, vx::STD_ERR, oldErr_);
    vx::close(fd_);
}

std::string CaptureStdout::text() {
    vx::fflush(vx::stdoutFp());
    vx::fflush(vx::stderrFp());
    std::lock_guard<std::mutex> g(bufLock);
    return buffer;
}

void CaptureStdout::clear() {
    std::lock_guard<std::mutex> g(bufLock);
    buffer.clear();
}

}  // namespace qeltest

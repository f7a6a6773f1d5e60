// FTP transfer session over the platform's FTP client primitives, in active mode.
#include "bsp/ftpXfer.h"

#include <cerrno>

#include "host/os/clib.h"
#include "host/os/net/ftp.h"
#include "host/os/io/iosys.h"
#include "host/os/kernel/kernel.h"
#include "host/os/net/net.h"

namespace {

constexpr int kDataWaitSecs = 20;
// A server that keeps answering "try again" (4xx) gets the command this often at most; a
// limitless retry would hold the caller for ever.
constexpr int kTransientTries = 5;

void trace(const char *fmt, const char *a = nullptr) {
    if (ftpVerbose) vx::printf(fmt, a);
}

void closeSock(int &s) {
    if (s >= 0) vx::close(s);
    s = -1;
}

// The listening data socket announced with PORT; -1 with `why` set on failure.
int dataListen(int ctrl, const char *&why) {
    vx::sockaddr_in own{};
    int len = sizeof own;
    if (vx::getsockname(ctrl, reinterpret_cast<vx::sockaddr *>(&own), &len) != OK) {
        why = "FTP could not get own addr";
        return -1;
    }
    int s = vx::socket(vx::AF_INET_, vx::SOCK_STREAM_, 0);
    if (s < 0) {
        why = "FTP could not create data socket";
        return -1;
    }
    own.sin_port = 0;
    if (vx::bind(s, reinterpret_cast<vx::sockaddr *>(&own), sizeof own) != OK) {
        why = "FTP could not bind data socket";
        closeSock(s);
        return -1;
    }
    len = sizeof own;
    if (vx::getsockname(s, reinterpret_cast<vx::sockaddr *>(&own), &len) != OK) {
        why = "FTP could not get data addr";
        closeSock(s);
        return -1;
    }
    if (vx::listen(s, 1) != OK) {
        why = "FTP could not listen on data socket";
        closeSock(s);
        return -1;
    }
    uint32_t a = vx::ntohl(own.sin_addr.s_addr);
    unsigned port = vx::ntohs(own.sin_port);
    if (ftpCommand(ctrl, "PORT %u,%u,%u,%u,%u,%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF,
                   port >> 8, port & 0xFF) != FTP_COMPLETE) {
        why = "FTP could not send PORT command";
        closeSock(s);
        return -1;
    }
    return s;
}

// Waits for the server's data connection; only one from the control connection's peer is taken.
int dataAccept(int listenSock, int ctrl, const char *&why) {
    uint32_t start = tickGet();
    uint32_t limit = static_cast<uint32_t>(kDataWaitSecs * sysClkRateGet());
    for (;;) {
        uint32_t spent = tickGet() - start;
        if (spent >= limit) {
            why = "data conn failed or timed out";
            return -1;
        }
        uint32_t leftUs = static_cast<uint32_t>(static_cast<uint64_t>(limit - spent) * 1000000u /
                                                static_cast<uint32_t>(sysClkRateGet()));
        vx::fd_set set;
        vx::fd_zero(&set);
        vx::fd_add(listenSock, &set);
        vx::timeval tv{static_cast<long>(leftUs / 1000000u), static_cast<long>(leftUs % 1000000u)};
        if (vx::select(listenSock + 1, &set, nullptr, nullptr, &tv) <= 0) {
            why = "data conn failed or timed out";
            return -1;
        }
        trace("ftpXfer2: get data conn\n");
        int data = ftpDataConnGet(listenSock, ctrl);
        if (data >= 0) return data;
        if (errno != EACCES) {
            why = "failed to accept server connection";
            return -1;
        }
        // A connection from elsewhere was turned away: wait on for the server's own.
    }
}

}  // namespace

int ftpXfer2(const char *host, const char *user, const char *passwd, const char *acct,
             const char *cmd, const char *dirname, const char *filename, int *pCtrlSock,
             int *pDataSock) {
    const char *why = nullptr;
    int ctrl = -1, listenSock = -1, data = -1;
    if (pCtrlSock) *pCtrlSock = -1;
    if (pDataSock) *pDataSock = -1;
    if (ftpVerbose) vx::printf("ftpXfer2: hookup host=%s file=%s\n", host, filename);
    ctrl = ftpHookup(host);
    if (ctrl < 0) {
        why = "server unreachable";
    } else {
        if (pCtrlSock) *pCtrlSock = ctrl;
        trace("ftpXfer2: login user=%s\n", user);
        if (ftpLogin(ctrl, user, passwd, acct) != OK) why = "authentication failed";
    }
    if (why == nullptr) {
        trace("ftpXfer2: set binary\n");
        if (ftpCommand(ctrl, "TYPE I") != FTP_COMPLETE) why = "set binary mode failed";
    }
    if (why == nullptr && dirname != nullptr && dirname[0] != 0) {
        trace("ftpXfer2: cd %s\n", dirname);
        if (ftpCommand(ctrl, "CWD %s", dirname) != FTP_COMPLETE) why = "change directory failed";
    }
    for (int attempt = 1; why == nullptr; ++attempt) {
        if (pDataSock != nullptr && (listenSock = dataListen(ctrl, why)) < 0) break;
        trace("ftpXfer2: command %s\n", cmd);
        int r = ftpCommand(ctrl, cmd, filename);
        if (ftpVerbose) vx::printf("ftpXfer2: result %d\n", r);
        if (r == FTP_PRELIM) {
            if (pDataSock == nullptr) {
                why = "server returned PRELIM for non-transfer command";
                break;
            }
            trace("ftpXfer2: wait for data\n");
            data = dataAccept(listenSock, ctrl, why);
            closeSock(listenSock);
            if (data < 0) break;
            *pDataSock = data;
            trace("ftpXfer2: return OK\n");
            return 0;
        }
        if (r == FTP_COMPLETE || r == FTP_CONTINUE) {
            if (pDataSock != nullptr) {
                why = "server returned COMPLETE or CONTINUE instead of PRELIM";
                break;
            }
            trace("ftpXfer2: return OK\n");
            return 0;
        }
        if (r == FTP_TRANSIENT && attempt < kTransientTries) {
            closeSock(listenSock);
            continue;
        }
        why = "command failed";
    }
    int err = errno;
    closeSock(listenSock);
    closeSock(data);
    if (ftpVerbose) vx::fprintf(vx::stderrFp(), "FTP ERROR: %s (errno=%d)\n", why, err);
    if (ctrl >= 0) {
        ftpCommand(ctrl, "QUIT");
        closeSock(ctrl);
    }
    // The caller's slots no longer name the closed sockets.
    if (pCtrlSock) *pCtrlSock = -1;
    if (pDataSock) *pDataSock = -1;
    if (!ftpVerbose)
        vx::printf("FTP transfer failed: %s \n", why);
    else
        vx::printf("ftpXfer2: return ERROR\n");
    errno = err;
    return -1;
}

// FTP client primitives over the target's sockets.
#include "host/os/net/ftp.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/os/clib.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/io/iosys.h"
#include "host/os/net/net.h"
#include "host/os/internal/end_host.h"
#include "host/os/internal/net_host.h"

BOOL ftpVerbose = FALSE;

namespace {

constexpr long kReplyWaitMs = 60000;  // target time for one reply
constexpr long kDataWaitMs = 60000;   // for the server's data connection
constexpr int kTransientRetries = 5;  // commands answered with 4xx are sent this often at most
// Room for the closing null is included, so a formatted command has at most 511 characters; CR LF
// is added later.
constexpr size_t kCommandMax = 512;

bool hasLineBreak(const char *s) {
    return std::strpbrk(s, "\r\n") != nullptr;
}

bool sendText(int s, const std::string &text) {
    return vx::write(s, text.data(), text.size()) == static_cast<int>(text.size());
}

// One line of the reply (CR LF removed); false at the end of the connection or on time-out.
bool readLine(int s, std::string &line) {
    line.clear();
    for (;;) {
        if (host::waitTarget(s, false, kReplyWaitMs) != 1) {
            errno = ETIMEDOUT;
            return false;
        }
        // Reading one byte at a time leaves whatever follows the line in the socket for the next
        // call, as no buffer is kept between calls.
        char c;
        int n = vx::read(s, &c, 1);
        if (n <= 0) return false;
        if (c == '\n') break;
        // Characters past 4096 are read but dropped, so an overlong line still ends at its own LF.
        if (line.size() < 4096) line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool isCode(const std::string &l) {
    return l.size() >= 3 && l[0] >= '1' && l[0] <= '5' && l[1] >= '0' && l[1] <= '9' &&
           l[2] >= '0' && l[2] <= '9';
}

void closeIf(int &fd) {
    if (fd >= 0) vx::close(fd);
    // ERROR makes a second call do nothing, which the clean-up in ftpXfer relies on once the
    // listener is closed.
    fd = ERROR;
}

std::string vformat(const char *fmt, va_list ap) {
    char buf[kCommandMax];
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    // Text that doesn't fit becomes an empty string, never a cut-off command; command() then
    // refuses it with EINVAL.
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return std::string();
    return buf;
}

int command(int ctrlSock, const std::string &text) {
    // The check runs on the finished text, so a line break brought in by an argument such as a
    // file name is caught too.
    if (text.empty() || hasLineBreak(text.c_str())) {
        errno = EINVAL;
        return ERROR;
    }
    if (ftpVerbose) {
        bool secret = text.compare(0, 5, "PASS ") == 0 || text.compare(0, 5, "ACCT ") == 0;
        vx::printf("---> %s\n", secret ? (text.substr(0, 5) + "****").c_str() : text.c_str());
    }
    if (!sendText(ctrlSock, text + "\r\n")) return ERROR;
    return ftpReplyGet(ctrlSock, FALSE);
}

}  // namespace

int ftpReplyGetEnhanced(int ctrlSock, BOOL, char *reply, int replyLen) {
    return host::standInCall([&] {
        std::string line;
        if (!readLine(ctrlSock, line)) return ERROR;
        if (ftpVerbose) vx::printf("%s\n", line.c_str());
        if (!isCode(line)) return ERROR;
        std::string code = line.substr(0, 3);
        // After "230-", lines are read and passed over until one starts with "230 " or is just
        // "230"; those between need no code.
        if (line.size() > 3 && line[3] == '-') {  // a reply of several lines: up to "ddd "
            for (;;) {
                if (!readLine(ctrlSock, line)) return ERROR;
                if (ftpVerbose) vx::printf("%s\n", line.c_str());
                if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] == ' ') break;
                if (line.size() == 3 && line == code) break;
            }
        }
        if (reply != nullptr && replyLen > 0) {
            // strncpy adds no null when it cuts a long line, so the last byte is set separately.
            std::strncpy(reply, line.c_str(), static_cast<size_t>(replyLen - 1));
            reply[replyLen - 1] = 0;
        }
        return code[0] - '0';
    });
}

int ftpReplyGet(int ctrlSock, BOOL expectEOF) {
    return ftpReplyGetEnhanced(ctrlSock, expectEOF, nullptr, 0);
}

int ftpCommand(int ctrlSock, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    return command(ctrlSock, text);
}

int ftpHookup(const char *hostName) {
    uint32_t addr;
    if (!host::resolveHost(hostName, addr)) {
        errno = EHOSTUNREACH;
        return ERROR;
    }
    // A server in the management subnet is reached through "sc2", whatever "outside-networks".
    if (!host::clientReachable(addr)) {
        errno = ENETUNREACH;
        return ERROR;
    }
    int s = vx::socket(vx::AF_INET_, vx::SOCK_STREAM_, 0);
    if (s < 0) return ERROR;
    vx::sockaddr_in a{};
    a.sin_len = sizeof a;
    a.sin_family = vx::AF_INET_;
    a.sin_port = vx::htons(static_cast<uint16_t>(host::portSetting("ftp-port", 21)));
    a.sin_addr.s_addr = vx::htonl(addr);
    if (vx::connect(s, reinterpret_cast<vx::sockaddr *>(&a), sizeof a) != OK) {
        int e = errno;
        vx::close(s);
        errno = e;
        return ERROR;
    }
    // Any result but a 2xx greeting, a 1xx or a missing reply included, is reported as a refused
    // connection.
    if (ftpReplyGet(s, FALSE) != FTP_COMPLETE) {  // the greeting
        vx::close(s);
        errno = ECONNREFUSED;
        return ERROR;
    }
    return s;
}

// Each further step is sent only after a 3xx answer: a server that replies 230 to USER is not sent
// the password, and a 4xx or 5xx ends the login with ERROR.
STATUS ftpLogin(int ctrlSock, const char *user, const char *passwd, const char *account) {
    if (user == nullptr || user[0] == 0) user = "anonymous";
    int r = ftpCommand(ctrlSock, "USER %s", user);
    if (r == FTP_CONTINUE) r = ftpCommand(ctrlSock, "PASS %s", passwd ? passwd : "");
    if (r == FTP_CONTINUE) r = ftpCommand(ctrlSock, "ACCT %s", account ? account : "");
    return r == FTP_COMPLETE ? OK : ERROR;
}

int ftpDataConnInit(int ctrlSock) {
    vx::sockaddr_in own{};
    int len = sizeof own;
    if (vx::getsockname(ctrlSock, reinterpret_cast<vx::sockaddr *>(&own), &len) != OK) return ERROR;
    int s = vx::socket(vx::AF_INET_, vx::SOCK_STREAM_, 0);
    if (s < 0) return ERROR;
    // The listener keeps the control connection's local address, which the server already talks
    // to; port 0 asks for a free port, and getsockname after bind reads back the one chosen.
    own.sin_port = 0;
    len = sizeof own;
    if (vx::bind(s, reinterpret_cast<vx::sockaddr *>(&own), sizeof own) != OK ||
        vx::getsockname(s, reinterpret_cast<vx::sockaddr *>(&own), &len) != OK ||
        vx::listen(s, 1) != OK) {
        vx::close(s);
        return ERROR;
    }
    uint32_t a = vx::ntohl(own.sin_addr.s_addr);
    unsigned port = vx::ntohs(own.sin_port);
    // PORT carries address and port as decimal bytes, high byte first: port 50000 goes out as
    // 195,80, since 195 * 256 + 80 = 50000.
    if (ftpCommand(ctrlSock, "PORT %u,%u,%u,%u,%u,%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF,
                   a & 0xFF, port >> 8, port & 0xFF) != FTP_COMPLETE) {
        vx::close(s);
        return ERROR;
    }
    return s;
}

int ftpDataConnGet(int dataSock, int ctrlSock) {
    vx::sockaddr_in peer{}, from{};
    int len = sizeof peer;
    if (vx::getpeername(ctrlSock, reinterpret_cast<vx::sockaddr *>(&peer), &len) != OK)
        return ERROR;
    len = sizeof from;
    int c = vx::accept(dataSock, reinterpret_cast<vx::sockaddr *>(&from), &len);
    if (c < 0) return ERROR;
    // Ports are not compared, as the data connection comes from a different server port than the
    // control connection. EACCES lets ftpXfer tell this case from a failed accept and go on
    // waiting.
    if (from.sin_addr.s_addr != peer.sin_addr.s_addr) {
        vx::close(c);  // not the server we talk to
        errno = EACCES;
        return ERROR;
    }
    return c;
}

STATUS ftpXfer(const char *hostName, const char *user, const char *passwd, const char *acct,
               const char *cmd, const char *dirname, const char *filename, int *pCtrlSock,
               int *pDataSock) {
    int ctrl = ERROR, listen = ERROR, data = ERROR;
    // Common exit for failures: errno is saved first because the closes and the QUIT exchange can
    // change it, and QUIT is sent only if a control connection was opened.
    auto failed = [&]() {
        int e = errno;
        closeIf(listen);
        closeIf(data);
        if (ctrl >= 0) {
            ftpCommand(ctrl, "QUIT");
            closeIf(ctrl);
        }
        if (pCtrlSock) *pCtrlSock = ERROR;
        if (pDataSock) *pDataSock = ERROR;
        errno = e;
        return ERROR;
    };
    if (cmd == nullptr || filename == nullptr) {
        errno = EINVAL;
        return failed();
    }
    ctrl = ftpHookup(hostName);
    if (ctrl < 0) return failed();
    if (ftpLogin(ctrl, user, passwd, acct) != OK) return failed();
    if (ftpCommand(ctrl, "TYPE I") != FTP_COMPLETE) return failed();
    if (dirname != nullptr && dirname[0] != 0 &&
        ftpCommand(ctrl, "CWD %s", dirname) != FTP_COMPLETE)
        return failed();
    for (int attempt = 0;; ++attempt) {
        // The listener must be announced before the command, because the server connects back once
        // it accepts it. Each retry opens and announces a new one.
        if (pDataSock != nullptr && (listen = ftpDataConnInit(ctrl)) < 0) return failed();
        int r = ftpCommand(ctrl, cmd, filename);
        // Attempts 0 to 3 retry a 4xx reply; on the fifth sending it falls through to EIO.
        if (r == FTP_TRANSIENT && attempt + 1 < kTransientRetries) {
            closeIf(listen);
            continue;
        }
        if (r == FTP_PRELIM && pDataSock != nullptr) break;
        // Without a data connection the command may end in 2xx, or in 3xx when a second command
        // must follow, as RNFR does.
        if ((r == FTP_COMPLETE || r == FTP_CONTINUE) && pDataSock == nullptr) {
            *pCtrlSock = ctrl;
            return OK;
        }
        errno = EIO;
        return failed();
    }
    uint64_t start = host::targetNanos();
    for (;;) {
        // One deadline covers all rounds: if a connection from elsewhere is turned away after 20
        // s, 40000 ms are left.
        long left = kDataWaitMs - static_cast<long>((host::targetNanos() - start) / 1000000);
        if (left <= 0 || host::waitTarget(listen, false, left) != 1) {
            errno = ETIMEDOUT;
            return failed();
        }
        data = ftpDataConnGet(listen, ctrl);
        if (data >= 0) break;
        if (errno != EACCES) return failed();
    }
    closeIf(listen);
    *pCtrlSock = ctrl;
    *pDataSock = data;
    return OK;
}

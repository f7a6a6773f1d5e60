// TFTP over a target UDP socket, run by a task of its own ("tTftpTask"). The socket takes the
// route the stack gives the server's address: an END interface ("sc2") for an address in its
// subnet, else the host's network. The caller's descriptors are target sockets over host socket
// pairs: the task moves the file between its end of the data pair and the server, and writes
// any error text to the error pair before closing both.
#include "host/os/net/tftp.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/os/internal/end_host.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/io/iosys.h"
#include "host/os/internal/net_host.h"
#include "host/os/net/net.h"

namespace {

constexpr int kBlock = 512;
constexpr int kTimeoutMs = 2000;  // target time: the server answers a retransmission
constexpr int kTries = 6;
constexpr int kTaskPriority = 55;
constexpr int kTaskStack = 16384;

enum : uint16_t { RRQ = 1, WRQ = 2, DATA = 3, ACK = 4, ERR = 5 };

struct Transfer {
    int udp = -1;              // a target socket
    int dataEnd = -1;          // our end of the caller's data pair (host descriptor)
    int errEnd = -1;           // our end of the error pair (host descriptor)
    vx::sockaddr_in server{};  // the request port first, then the server's transfer port
    bool put = false;
    std::string request;
    uint16_t block = 0;         // last block sent or received
    std::vector<uint8_t> last;  // the last packet sent, for retransmission

    ~Transfer() {
        if (udp >= 0) vx::close(udp);
        if (dataEnd >= 0) ::close(dataEnd);
        if (errEnd >= 0) ::close(errEnd);
    }
};

void put16(std::vector<uint8_t> &p, uint16_t v) {
    p.push_back(static_cast<uint8_t>(v >> 8));
    p.push_back(static_cast<uint8_t>(v));
}
uint16_t get16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

int sendPacket(int udp, const std::vector<uint8_t> &pkt, const vx::sockaddr_in &to) {
    return vx::sendto(udp, reinterpret_cast<const char *>(pkt.data()), static_cast<int>(pkt.size()),
                      0, reinterpret_cast<const vx::sockaddr *>(&to), sizeof to);
}

bool sendTo(Transfer &t, const std::vector<uint8_t> &pkt) {
    t.last = pkt;
    return sendPacket(t.udp, pkt, t.server) == static_cast<int>(pkt.size());
}

void sendError(Transfer &t, uint16_t code, const char *text) {
    std::vector<uint8_t> p;
    put16(p, ERR);
    put16(p, code);
    p.insert(p.end(), text, text + std::strlen(text) + 1);
    sendPacket(t.udp, p, t.server);
}

// Waits up to the time-out (target time) for a datagram on the socket: >0 ready, 0 none, <0
// error.
int waitReadable(int udp) {
    vx::fd_set r;
    vx::fd_zero(&r);
    vx::fd_add(udp, &r);
    vx::timeval tv{kTimeoutMs / 1000, (kTimeoutMs % 1000) * 1000};
    return vx::select(udp + 1, &r, nullptr, nullptr, &tv);
}

// Waits for the packet that answers the last one sent, retransmitting on time-outs. Packets from
// another host, or (once the transfer port is known) from another port, are not the server's:
// they get an error of their own and are not taken. `locked` tells whether the port is known.
// Returns the packet length, or -1 with `err` set.
int receive(Transfer &t, bool &locked, uint8_t *buf, size_t size, std::string &err, bool &refused) {
    for (int tries = 0; tries < kTries;) {
        if (host::taskDeletePending()) break;
        int r = waitReadable(t.udp);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (++tries < kTries) sendTo(t, t.last);
            continue;
        }
        vx::sockaddr_in from{};
        int len = sizeof from;
        int n = vx::recvfrom(t.udp, reinterpret_cast<char *>(buf), static_cast<int>(size), 0,
                             reinterpret_cast<vx::sockaddr *>(&from), &len);
        if (n < 4) continue;
        if (from.sin_addr.s_addr != t.server.sin_addr.s_addr) continue;
        if (locked && from.sin_port != t.server.sin_port) {
            std::vector<uint8_t> e;
            put16(e, ERR);
            put16(e, 5);
            const char *text = "Unknown transfer ID";
            e.insert(e.end(), text, text + std::strlen(text) + 1);
            sendPacket(t.udp, e, from);
            continue;
        }
        if (!locked) {
            t.server.sin_port = from.sin_port;
            locked = true;
        }
        if (get16(buf) == ERR) {
            buf[static_cast<size_t>(n) - 1 < size ? static_cast<size_t>(n) - 1 : size - 1] = 0;
            // The target's error number of a TFTP error code: 0x4b0007 + code.
            char code[16];
            std::snprintf(code, sizeof code, "%#x", 0x4b0007u + get16(buf + 2));
            err = std::string("TFTP error ") + code + " (code " + std::to_string(get16(buf + 2)) +
                  "): " + std::string(reinterpret_cast<char *>(buf + 4));
            refused = true;
            return -1;
        }
        return static_cast<int>(n);
    }
    refused = false;
    err = "TFTP transfer timed out";
    return -1;
}

// Reads up to a block from the caller's data; 0 at its end, -1 on error.
ssize_t readBlock(int fd, uint8_t *buf) {
    ssize_t got = 0;
    while (got < kBlock) {
        ssize_t n = host::blockingHostCall(
            [&] { return ::read(fd, buf + got, static_cast<size_t>(kBlock - got)); });
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += n;
    }
    return got;
}

bool writeAll(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t w = host::blockingHostCall([&] { return ::send(fd, p, n, MSG_NOSIGNAL); });
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The first answer: block 1 of a get, the acknowledgement 0 of a put. `first` gets the packet.
bool start(Transfer &t, std::vector<uint8_t> &first, std::string &err, bool &refused) {
    std::vector<uint8_t> req;
    put16(req, t.put ? WRQ : RRQ);
    req.insert(req.end(), t.request.begin(), t.request.end());
    req.push_back(0);
    const char *mode = "octet";
    req.insert(req.end(), mode, mode + std::strlen(mode) + 1);
    if (!sendTo(t, req)) {
        err = "TFTP request not sent";
        return false;
    }
    bool locked = false;
    first.assign(4 + kBlock, 0);
    for (;;) {
        int n = receive(t, locked, first.data(), first.size(), err, refused);
        if (n < 0) return false;
        uint16_t op = get16(first.data()), blk = get16(first.data() + 2);
        if (t.put ? (op == ACK && blk == 0) : (op == DATA && blk == 1)) {
            first.resize(static_cast<size_t>(n));
            return true;
        }
    }
}

void runGet(std::unique_ptr<Transfer> t, std::vector<uint8_t> pkt) {
    std::string err;
    bool locked = true;
    for (uint16_t expect = 1;; ++expect) {
        size_t payload = pkt.size() - 4;
        if (!writeAll(t->dataEnd, pkt.data() + 4, payload)) {
            // The caller stopped reading: end the transfer quietly.
            sendError(*t, 0, "transfer cancelled");
            return;
        }
        std::vector<uint8_t> ack;
        put16(ack, ACK);
        put16(ack, expect);
        sendTo(*t, ack);
        if (payload < kBlock) return;  // the last block
        std::vector<uint8_t> buf(4 + kBlock);
        for (;;) {
            bool refused;
            int n = receive(*t, locked, buf.data(), buf.size(), err, refused);
            if (n < 0) {
                std::string line = err + "\n";
                writeAll(t->errEnd, reinterpret_cast<const uint8_t *>(line.data()), line.size());
                return;
            }
            if (get16(buf.data()) == DATA &&
                get16(buf.data() + 2) == static_cast<uint16_t>(expect + 1)) {
                buf.resize(static_cast<size_t>(n));
                pkt = buf;
                break;
            }
            if (get16(buf.data()) == DATA) sendTo(*t, ack);  // a repeat of a block we have
        }
    }
}

void runPut(std::unique_ptr<Transfer> t) {
    std::string err;
    bool locked = true;
    uint8_t block[kBlock];
    for (uint16_t n = 1;; ++n) {
        ssize_t got = readBlock(t->dataEnd, block);
        if (got < 0) {
            sendError(*t, 0, "transfer cancelled");
            err = "TFTP transfer aborted";
            break;
        }
        std::vector<uint8_t> pkt;
        put16(pkt, DATA);
        put16(pkt, n);
        pkt.insert(pkt.end(), block, block + got);
        sendTo(*t, pkt);
        std::vector<uint8_t> buf(4 + kBlock);
        bool acked = false;
        while (!acked) {
            bool refused;
            int r = receive(*t, locked, buf.data(), buf.size(), err, refused);
            if (r < 0) break;
            acked = get16(buf.data()) == ACK && get16(buf.data() + 2) == n;
        }
        if (!acked) break;
        if (got < kBlock) return;
    }
    std::string line = err + "\n";
    writeAll(t->errEnd, reinterpret_cast<const uint8_t *>(line.data()), line.size());
}

// What the transfer task takes over: the transfer and, for a get, its first block.
struct Job {
    std::unique_ptr<Transfer> t;
    std::vector<uint8_t> first;
};

int transferTask(intptr_t arg, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                 intptr_t, intptr_t) {
    std::unique_ptr<Job> job(reinterpret_cast<Job *>(arg));
    if (job->t->put)
        runPut(std::move(job->t));
    else
        runGet(std::move(job->t), std::move(job->first));
    return 0;
}

}  // namespace

STATUS tftpXfer(const char *hostName, int port, const char *filename, const char *command,
                const char *mode, int *pDataDesc, int *pErrorDesc) {
    if (filename == nullptr || filename[0] == 0 || command == nullptr || pDataDesc == nullptr) {
        errno = EINVAL;
        return ERROR;
    }
    bool put = std::strcmp(command, "put") == 0;
    if (!put && std::strcmp(command, "get") != 0) {
        errno = EINVAL;
        return ERROR;
    }
    if (mode != nullptr && std::strcmp(mode, "binary") != 0 && std::strcmp(mode, "octet") != 0) {
        errno = EINVAL;  // only octet transfers
        return ERROR;
    }
    uint32_t addr;
    if (!host::resolveHost(hostName, addr)) {
        errno = EHOSTUNREACH;
        return ERROR;
    }
    // The host's network allows only its listed destinations; an interface's subnet is the
    // module's own.
    if (!host::udpRouted(addr, nullptr) && !host::destinationAllowed(addr)) {
        errno = ENETUNREACH;
        return ERROR;
    }
    auto t = std::make_unique<Transfer>();
    t->put = put;
    t->request = filename;
    t->server.sin_len = sizeof t->server;
    t->server.sin_family = vx::AF_INET_;
    t->server.sin_port =
        vx::htons(static_cast<uint16_t>(port > 0 ? port : host::portSetting("tftp-port", 69)));
    t->server.sin_addr.s_addr = vx::htonl(addr);
    t->udp = vx::socket(vx::AF_INET_, vx::SOCK_DGRAM_, 0);
    int data[2], errs[2];
    if (t->udp < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, data) != 0) return ERROR;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, errs) != 0) {
        ::close(data[0]);
        ::close(data[1]);
        return ERROR;
    }
    t->dataEnd = data[1];
    t->errEnd = errs[1];
    std::vector<uint8_t> first;
    std::string err;
    bool refused = false;
    bool ok = start(*t, first, err, refused);
    if (!ok && !(refused && !put)) {
        ::close(data[0]);
        ::close(errs[0]);
        errno = EIO;
        return ERROR;
    }
    if (!ok) {
        // A refused get: the refusal as text on the error descriptor, the data at its end.
        std::string line = err + "\n";
        writeAll(t->errEnd, reinterpret_cast<const uint8_t *>(line.data()), line.size());
        t.reset();
    }
    int dataFd = host::socketAdopt(data[0]);
    int errFd = host::socketAdopt(errs[0]);
    if (dataFd < 0 || errFd < 0) {
        if (dataFd >= 0) vx::close(dataFd);
        if (errFd >= 0) vx::close(errFd);
        return ERROR;
    }
    if (t != nullptr) {  // else refused: nothing runs
        auto *job = new Job{std::move(t), std::move(first)};
        if (taskSpawn("tTftpTask", kTaskPriority, 0, kTaskStack, transferTask,
                      reinterpret_cast<intptr_t>(job)) == ERROR) {
            delete job;
            vx::close(dataFd);
            vx::close(errFd);
            errno = ENOMEM;
            return ERROR;
        }
    }
    *pDataDesc = dataFd;
    if (pErrorDesc != nullptr) {
        *pErrorDesc = errFd;
    } else {
        vx::close(errFd);  // nobody reads the errors: the thread's writes fail quietly
    }
    return OK;
}

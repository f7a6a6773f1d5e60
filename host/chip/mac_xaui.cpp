// The XAUI lane block of the 10-gigabit serial core and its "xaui" command.
#include "host/chip/mac_xaui.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/board/board.h"
#include "host/board/phy_wiring.h"
#include "host/board/ports.h"
#include "host/chip/board_phys.h"
#include "host/chip/chip.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

constexpr int kBlockSelect = 0x1f;
constexpr uint16_t kBlockMask = 0x7fff;  // bit 15 of the select is ignored
constexpr int kErrBlock = 0x00f0, kGenBlock = 0x0020, kChkBlock = 0x0030;
constexpr uint16_t kDetect11 = 0x1c00, kDetect19 = 0x0680;
constexpr uint16_t kValid = 0x8000, kCountMask = 0x3fff;
constexpr uint16_t kRun = 0x8000, kGenClear = 0x0001, kChkClear = 0x0003;
constexpr uint64_t kPacketNs = 10'000;  // one packet every 10 us
constexpr uint32_t kPacketBytes = 128;

// The test pattern state of a port's lane block.
struct Bert {
    bool genRunning = false;
    uint64_t genSince = 0;  // target ns of the start
    uint64_t genSent = 0;   // packets since the start, delivered
    uint32_t txPackets = 0;
    bool chkRunning = false;
    uint32_t rxPackets = 0, rxBytes = 0, bitErrors = 0, byteErrors = 0, packetErrors = 0;
    bool lock = false;
    uint32_t symbols = 0;
};

// Every lane block's state by port, under one lock: a generator feeds another port's checker.
std::mutex bertMutex;
std::map<int, Bert> berts;

Bert *bertOf(int port) {
    auto it = berts.find(port);
    return it == berts.end() ? nullptr : &it->second;
}

// The generators' packets up to now, delivered to the checkers they reach (bertMutex held).
void advance() {
    uint64_t now = host::targetNanos();
    for (auto &[port, g] : berts) {
        if (!g.genRunning) continue;
        uint64_t total = (now - g.genSince) / kPacketNs;
        uint32_t fresh = uint32_t(total - g.genSent);
        g.genSent = total;
        if (fresh == 0) continue;
        g.txPackets += fresh;
        int peer = board::cableEnd(port);
        Bert *c = peer >= 0 ? bertOf(peer) : &g;
        if (c == nullptr || !c->chkRunning) continue;
        c->rxPackets += fresh;
        c->rxBytes += fresh * kPacketBytes;
        c->lock = true;
    }
}

uint16_t lo(uint32_t v) {
    return uint16_t(v & 0xffff);
}
uint16_t hi(uint32_t v) {
    return uint16_t(v >> 16);
}

}  // namespace

XauiLanePhy::XauiLanePhy(int port) : Phy(true, false), port_(port) {
    defineReg(kBlockSelect, 0);
    for (int r = 0x10; r <= 0x1e; ++r) defineReg(r, 0);
    std::lock_guard<std::mutex> g(bertMutex);
    berts[port] = Bert{};
}

XauiLanePhy::~XauiLanePhy() {
    std::lock_guard<std::mutex> g(bertMutex);
    berts.erase(port_);
}

int XauiLanePhy::block() {
    return regs_[kBlockSelect].value & kBlockMask;
}

void XauiLanePhy::written(int reg, uint16_t value) {
    if (reg < 0x10 || reg > 0x1e) return;
    int b = block();
    blockRegs_[{b, reg}] = value;
    if (reg != 0x10 || (b != kGenBlock && b != kChkBlock)) return;
    std::lock_guard<std::mutex> g(bertMutex);
    advance();
    Bert &s = berts[port_];
    bool run = value & kRun;
    if (b == kGenBlock) {
        if (value & kGenClear) s.txPackets = 0;
        if (run && !s.genRunning) {
            s.genSince = host::targetNanos();
            s.genSent = 0;
        }
        s.genRunning = run;
    } else {
        if ((value & kChkClear) == kChkClear) {
            s.rxPackets = s.rxBytes = s.bitErrors = s.byteErrors = s.packetErrors = 0;
            s.lock = false;
        }
        s.chkRunning = run;
    }
}

uint16_t XauiLanePhy::readValue(int reg, uint16_t stored) {
    if (reg == kBlockSelect) return stored;
    if (reg < 0x10 || reg > 0x1e) return 0;
    int b = block();
    uint16_t v = blockRegs_[{b, reg}];
    if (b == kErrBlock && reg == 0x10) {
        bool on = (blockRegs_[{b, 0x11}] & kDetect11) == kDetect11 &&
                  (blockRegs_[{b, 0x19}] & kDetect19) == kDetect19;
        if (!on) return 0;
        std::lock_guard<std::mutex> g(bertMutex);
        Bert &s = berts[port_];
        uint16_t count = uint16_t(std::min<uint32_t>(s.symbols, kCountMask));
        s.symbols = 0;
        return kValid | count;
    }
    if (b != kGenBlock && b != kChkBlock) return v;
    std::lock_guard<std::mutex> g(bertMutex);
    advance();
    const Bert &s = berts[port_];
    if (b == kGenBlock) {
        uint32_t bytes = s.txPackets * kPacketBytes;
        switch (reg) {
            case 0x17:
                return lo(bytes);
            case 0x18:
                return hi(bytes);
            case 0x19:
                return lo(s.txPackets);
            case 0x1a:
                return hi(s.txPackets);
            default:
                return v;
        }
    }
    switch (reg) {
        case 0x17:
            return lo(s.rxBytes);
        case 0x18:
            return hi(s.rxBytes);
        case 0x19:
            return lo(s.rxPackets);
        case 0x1a:
            return hi(s.rxPackets);
        case 0x1b:
            return uint16_t(std::min<uint32_t>(s.bitErrors, 0xffff));
        case 0x1c:
            return uint16_t(std::min<uint32_t>(s.byteErrors, 0xffff));
        case 0x1d:
            return uint16_t(std::min<uint32_t>(s.packetErrors, 0xffff));
        case 0x1e:
            return s.lock ? 0x8000 : 0;
        default:
            return v;
    }
}

void XauiLanePhy::injectErrors(uint32_t bits, uint32_t bytes, uint32_t packets) {
    std::lock_guard<std::mutex> g(bertMutex);
    Bert &s = berts[port_];
    s.bitErrors += bits;
    s.byteErrors += bytes;
    s.packetErrors += packets;
}

void XauiLanePhy::injectSymbols(uint32_t count) {
    std::lock_guard<std::mutex> g(bertMutex);
    berts[port_].symbols += count;
}

std::shared_ptr<XauiLanePhy> fitXauiLanes(MiimEngine &engine, int port) {
    const board::PhyWiring *w = board::phyWiringOf(port);
    if (w == nullptr || w->intAddr < 0) return nullptr;
    auto phy = std::make_shared<XauiLanePhy>(port);
    MdioBus bus = (w->intAddr & 0x40) ? MdioBus::Internal1 : MdioBus::Internal0;
    engine.attach(bus, w->intAddr & 0x1f, phy, port);
    return phy;
}

void registerXauiCommand() {
    static std::once_flag once;
    std::call_once(once, [] {
        board::controlRegister(
            {"xaui", "PORT errors BITS BYTES PACKETS | PORT symbols N",
             "errors in the XAUI lane block of a port: bit, byte and packet errors at its "
             "pattern checker, error symbols at its error-symbol count",
             [](const std::vector<std::string> &words) -> std::string {
                 const std::string usage =
                     "error: usage: xaui PORT errors BITS BYTES PACKETS | PORT symbols N";
                 uint32_t port = 0, v[3] = {};
                 if (words.size() < 3 || !parseNumber(words[1], &port)) return usage;
                 std::vector<std::string> args(words.begin() + 3, words.end());
                 bool errors = words[2] == "errors" && numberArguments(args, 3, v, 0xffff);
                 bool symbols = words[2] == "symbols" && numberArguments(args, 1, v, 0x3fff);
                 if (!errors && !symbols) return usage;
                 auto phy = std::dynamic_pointer_cast<XauiLanePhy>(internalPhy(int(port)));
                 if (!phy) return "error: port " + words[1] + " has no XAUI lane block";
                 if (errors) {
                     phy->injectErrors(v[0], v[1], v[2]);
                 } else {
                     phy->injectSymbols(v[0]);
                 }
                 return "xaui " + words[1] + " " + words[2] + " injected";
             }});
    });
}

}  // namespace chip

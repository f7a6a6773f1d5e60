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
#include "host/chip/xgxs.h"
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
constexpr int kDriveBlock = 0x00a0, kDriveReg = 0x17, kEqReg = 0x1c;

// The test pattern state of a port's lane block.
struct Bert {
    bool genRunning = false;
    uint64_t genSince = 0;  // target ns of the start
    // Counts within the current run and goes back to 0 at each start, whereas txPackets adds up
    // over several runs until the clear bit is written.
    uint64_t genSent = 0;   // packets since the start, delivered
    uint32_t txPackets = 0;
    bool chkRunning = false;
    uint32_t rxPackets = 0, rxBytes = 0, bitErrors = 0, byteErrors = 0, packetErrors = 0;
    bool lock = false;
    uint32_t symbols = 0;
    // The lane setting as the drive word and the equalizer hold it, and the window it passes in.
    uint16_t drive = 0;
    uint16_t equalizer = 0;
    XauiLaneWindow window;
    const void *owner = nullptr;  // the lane block that made the state
};

// A 4-bit field as the lane setting counts it: the drive word holds its bits in reverse order.
uint32_t rev4(uint32_t v) {
    // Bit 0 trades places with bit 3 and bit 1 with bit 2, so 1 becomes 8 and 3 becomes 12.
    return (v & 1) << 3 | (v & 2) << 1 | (v & 4) >> 1 | (v & 8) >> 3;
}

// Whether the port's lane setting lies outside its window.
bool outsideWindow(const Bert &s) {
    // In the order of the window's limits: pre-emphasis, driver current, equalizer. A drive word
    // of 0x1200 holds the nibbles 1 and 2, which count as pre-emphasis 8 and driver current 4.
    // Both limits belong to the window.
    const uint32_t setting[3] = {rev4(s.drive >> 12 & 0xf), rev4(s.drive >> 8 & 0xf),
                                 uint32_t(s.equalizer & 0x7)};
    for (int i = 0; i < 3; ++i) {
        if (setting[i] < s.window.low[i] || setting[i] > s.window.high[i]) return true;
    }
    return false;
}

// Every lane block's state by port, under one lock: a generator feeds another port's checker.
std::mutex bertMutex;
std::map<int, Bert> berts;

Bert *bertOf(int port) {
    auto it = berts.find(port);
    return it == berts.end() ? nullptr : &it->second;
}

// The generators' packets up to now, delivered to the checkers they reach (bertMutex held).
void advance() {
    // Nothing runs between calls: each caller brings the counters up to now before it reads or
    // changes anything that bears on them.
    uint64_t now = host::targetNanos();
    for (auto &[port, g] : berts) {
        if (!g.genRunning) continue;
        // Counted from the start of the run and not from the last call, so that fractions of an
        // interval are not lost: at 25 us the total is 2, at 31 us it is 3 and one packet is
        // fresh.
        uint64_t total = (now - g.genSince) / kPacketNs;
        uint32_t fresh = uint32_t(total - g.genSent);
        g.genSent = total;
        if (fresh == 0) continue;
        g.txPackets += fresh;
        int peer = board::cableEnd(port);
        // Without a cable end the port's own checker gets the packets. A cable to a port that has
        // no lane block leads nowhere.
        Bert *c = peer >= 0 ? bertOf(peer) : &g;
        // These packets are already marked as sent, so a checker started later does not receive
        // them after the fact.
        if (c == nullptr || !c->chkRunning) continue;
        c->rxPackets += fresh;
        c->rxBytes += fresh * kPacketBytes;
        // Either end driving outside its window: a bit error in every packet, the pattern lost.
        const bool bad = outsideWindow(g) || outsideWindow(*c);
        if (bad) c->bitErrors += fresh;
        // The lock follows the latest delivery: it returns with the next packets once both
        // settings are back inside their windows, and stays as it was while none arrive.
        c->lock = !bad;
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
    // A new lane block starts the port afresh, with stopped generator and checker and cleared
    // counts, and becomes the owner the destructor checks for.
    berts[port] = Bert{};
    berts[port].owner = this;
}

XauiLanePhy::~XauiLanePhy() {
    // A later lane block of the port (a test chip turned on again) keeps its state.
    std::lock_guard<std::mutex> g(bertMutex);
    auto it = berts.find(port_);
    if (it != berts.end() && it->second.owner == this) berts.erase(it);
}

int XauiLanePhy::block() {
    return regs_[kBlockSelect].value & kBlockMask;
}

void XauiLanePhy::written(int reg, uint16_t value) {
    if (reg < 0x10 || reg > 0x1e) return;
    int b = block();
    // Stored under block and register together, since the same register number means something
    // else in each block. The select register itself lies outside the range and never gets here.
    blockRegs_[{b, reg}] = value;
    if ((b == kDriveBlock && reg == kDriveReg) || (b == kErrBlock && reg == kEqReg)) {
        std::lock_guard<std::mutex> g(bertMutex);
        advance();  // what was sent so far went out at the old setting
        Bert &s = berts[port_];
        (b == kDriveBlock ? s.drive : s.equalizer) = value;
        return;
    }
    if (reg != 0x10 || (b != kGenBlock && b != kChkBlock)) return;
    std::lock_guard<std::mutex> g(bertMutex);
    // Must precede the changes below: packets up to this moment belong to the old run bits, and a
    // clear has to wipe them too.
    advance();
    Bert &s = berts[port_];
    bool run = value & kRun;
    if (b == kGenBlock) {
        if (value & kGenClear) s.txPackets = 0;
        // Only a start from standstill resets the clock. Writing the run bit again, say along with
        // the clear bit, lets the running generator go on without a jump in its timing.
        if (run && !s.genRunning) {
            s.genSince = host::targetNanos();
            s.genSent = 0;
        }
        s.genRunning = run;
    } else {
        // Both clear bits must be written together; one alone leaves the counts and the lock as
        // they are.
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
    // A register that was never written reads 0, as the map creates its entry here.
    uint16_t v = blockRegs_[{b, reg}];
    if (b == kErrBlock && reg == 0x10) {
        // Error symbols are reported only while every detect bit is set in both registers.
        // Otherwise the read gives 0 without the valid bit, and the count is kept for later.
        bool on = (blockRegs_[{b, 0x11}] & kDetect11) == kDetect11 &&
                  (blockRegs_[{b, 0x19}] & kDetect19) == kDetect19;
        if (!on) return 0;
        std::lock_guard<std::mutex> g(bertMutex);
        Bert &s = berts[port_];
        // Reading takes the whole count away, including what lies above the 14-bit limit. Five
        // symbols read as 0x8005 and the next read gives 0x8000.
        uint16_t count = uint16_t(std::min<uint32_t>(s.symbols, kCountMask));
        s.symbols = 0;
        return kValid | count;
    }
    if (b != kGenBlock && b != kChkBlock) return v;
    std::lock_guard<std::mutex> g(bertMutex);
    advance();
    const Bert &s = berts[port_];
    if (b == kGenBlock) {
        // The byte count is derived from the packets and split over two registers: 1000 packets
        // are 128000 bytes, 0x1F400, read as 0xF400 and 1.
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
            // The error counts stop at 0xffff in the register instead of wrapping, and reading
            // does not clear them.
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
    // Added whether or not the checker runs, and kept until both of its clear bits are written.
    // The lock is not affected.
    s.bitErrors += bits;
    s.byteErrors += bytes;
    s.packetErrors += packets;
}

void XauiLanePhy::setWindow(const XauiLaneWindow &window) {
    std::lock_guard<std::mutex> g(bertMutex);
    // Packets already due are judged by the old window before the new one takes effect.
    advance();
    berts[port_].window = window;
}

XauiLaneWindow XauiLanePhy::window() {
    std::lock_guard<std::mutex> g(bertMutex);
    return berts[port_].window;
}

void XauiLanePhy::injectSymbols(uint32_t count) {
    std::lock_guard<std::mutex> g(bertMutex);
    berts[port_].symbols += count;
}

std::shared_ptr<XauiLanePhy> fitXauiLanes(MiimEngine &engine, int port) {
    const board::PhyWiring *w = board::phyWiringOf(port);
    if (w == nullptr || w->intAddr < 0) return nullptr;
    auto phy = std::make_shared<XauiLanePhy>(port);
    // Bit 6 of the wired address chooses the bus and the low five bits are the address on it: 0x45
    // is address 5 on Internal1.
    MdioBus bus = (w->intAddr & 0x40) ? MdioBus::Internal1 : MdioBus::Internal0;
    engine.attach(bus, w->intAddr & 0x1f, phy, port);
    return phy;
}

namespace {

// "LOW-HIGH" within 0..max.
bool parseRange(const std::string &text, uint32_t max, uint32_t *low, uint32_t *high) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos) return false;
    // The ends may be equal, so "5-5" allows a single setting.
    return parseNumber(text.substr(0, dash), low) && parseNumber(text.substr(dash + 1), high) &&
           *low <= *high && *high <= max;
}

// The lane block of a port: fitted in place of its internal PHY, or inside a test-chip core.
std::shared_ptr<XauiLanePhy> lanesOf(int port) {
    // A port without an internal PHY falls through both casts, as casting an empty pointer gives
    // an empty one.
    std::shared_ptr<Phy> phy = internalPhy(port);
    if (auto lanes = std::dynamic_pointer_cast<XauiLanePhy>(phy)) return lanes;
    if (auto core = std::dynamic_pointer_cast<XgxsCore>(phy)) return core->lanes();
    return nullptr;
}

}  // namespace

void registerXauiCommand() {
    static std::once_flag once;
    std::call_once(once, [] {
        board::controlRegister(
            {"xaui",
             "PORT errors BITS BYTES PACKETS | PORT symbols N | PORT window PRE-PRE DRV-DRV EQ-EQ",
             "the XAUI lane block of a port: bit, byte and packet errors at its pattern checker, "
             "error symbols at its error-symbol count; the window of pre-emphasis (0-15), driver "
             "current (0-15) and equalizer (0-7) its lanes pass in (at first every setting): "
             "while either end of a pattern's path is set outside its window, the checker "
             "counts a bit error per packet and loses its lock",
             [](const std::vector<std::string> &words) -> std::string {
                 const std::string usage =
                     "error: usage: xaui PORT errors BITS BYTES PACKETS | PORT symbols N | PORT "
                     "window PRE-PRE DRV-DRV EQ-EQ";
                 uint32_t port = 0, v[3] = {};
                 if (words.size() < 3 || !parseNumber(words[1], &port)) return usage;
                 std::vector<std::string> args(words.begin() + 3, words.end());
                 // At most one of the three forms can hold, since each wants a different second
                 // argument; if none does, the usage is returned before the port is looked up.
                 bool errors = words[2] == "errors" && numberArguments(args, 3, v, 0xffff);
                 bool symbols = words[2] == "symbols" && numberArguments(args, 1, v, 0x3fff);
                 XauiLaneWindow window;
                 bool ranges = words[2] == "window" && args.size() == 3;
                 const uint32_t max[3] = {15, 15, 7};
                 // Stops at the first bad range. The limits are gathered in a local window, so a
                 // partly valid command changes nothing on the port.
                 for (size_t i = 0; ranges && i < 3; ++i) {
                     ranges = parseRange(args[i], max[i], &window.low[i], &window.high[i]);
                 }
                 if (!errors && !symbols && !ranges) return usage;
                 auto phy = lanesOf(int(port));
                 if (!phy) return "error: port " + words[1] + " has no XAUI lane block";
                 if (errors) {
                     phy->injectErrors(v[0], v[1], v[2]);
                 } else if (symbols) {
                     phy->injectSymbols(v[0]);
                 } else {
                     phy->setWindow(window);
                     return "xaui " + words[1] + " window set";
                 }
                 return "xaui " + words[1] + " " + words[2] + " injected";
             }});
    });
}

}  // namespace chip

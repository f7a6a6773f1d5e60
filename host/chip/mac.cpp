// The ports' MAC view and their queued cells.
#include "host/chip/mac.h"

#include <mutex>

#include "host/board/board.h"
#include "host/chip/board_phys.h"
#include "host/chip/chip.h"
#include "host/chip/chip_desc.h"
#include "host/chip/chip_layout.h"
#include "host/chip/schan.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

namespace R = layout::reg;
namespace header = layout::SCHAN_HEADER;

constexpr int kCosCount = 8;
constexpr uint64_t kNsPerMs = 1'000'000;

const char *onOff(bool on) {
    return on ? "on" : "off";
}

// The stall's mode from its words: stuck, flush, loopback, drain MS.
bool parseMode(const std::vector<std::string> &w, MacDevice::CellMode *mode, uint32_t *ms) {
    // No words at all mean stuck. A drain interval of 0 is refused because update() divides by it.
    // On a false return the mode is left unset, so the caller must not use it.
    if (w.empty() || (w.size() == 1 && w[0] == "stuck")) {
        *mode = MacDevice::CellMode::Stuck;
    } else if (w.size() == 1 && w[0] == "flush") {
        *mode = MacDevice::CellMode::Flush;
    } else if (w.size() == 1 && w[0] == "loopback") {
        *mode = MacDevice::CellMode::Loopback;
    } else if (w.size() == 2 && w[0] == "drain" && parseNumber(w[1], ms) && *ms > 0) {
        *mode = MacDevice::CellMode::Drain;
    } else {
        return false;
    }
    return true;
}

// The active MAC's speed in Mb/s: by SPEED_SELECT, 2500 for the gigabit MAC of port 1 or 2
// with its PLL mode bit (from the block's GPORT_CONFIG) set.
int macSpeed(int port, uint32_t sel, uint32_t pll) {
    // Only the values 1 and 2 name a 10/100 speed; whatever else the field holds counts as the
    // gigabit MAC, as the switch in view() also has it.
    switch (R::GE_PORT_CONFIG::SPEED_SELECT.get(sel)) {
        case 1:
            return 100;
        case 2:
            return 10;
        default:
            break;
    }
    // For a port other than 1 this reads the S1 bit, which means something for port 2 alone; the
    // port test in the return keeps that bit from turning another port into a 2500 Mb/s one.
    const bool pllBit = port == 1 ? R::GPORT_CONFIG::PLL_MODE_DEF_S0.get(pll)
                                  : R::GPORT_CONFIG::PLL_MODE_DEF_S1.get(pll);
    return (port == 1 || port == 2) && pllBit ? 2500 : 1000;
}

// GPORT_CONFIG is the block's: its address is that of the block's first port.
uint32_t gportConfigAddress(uint32_t gePortConfig) {
    // Keeps just the block bits of the port's register address and puts the register's own offset
    // below them, so every port of a block arrives at the same GPORT_CONFIG.
    return (gePortConfig & layout::SBUS_ADDRESS::BLOCK.mask()) | R::GPORT_CONFIG::offset;
}

}  // namespace

// A port without a PHY keeps phyLink false in its view, so it is blocked here whatever its
// registers say.
bool MacView::passes() const {
    return rxEnable && txEnable && egressEnable && linkGate && phyLink && phySpeed == speed;
}

MacDevice::MacDevice(SchanEngine &sbus) : sbus_(sbus) {
    // Eight consecutive addresses per port, one for each class, lead back to the port. serve()
    // recognises a count by this map and gets the class from the distance to the port's first
    // address.
    for (int p = 0; p < desc::portCount; ++p) {
        uint32_t base = SbusBlocks::registerAddress("COSLCCOUNT", p, 0);
        for (int cos = 0; cos < kCosCount; ++cos) cellAddrs_[base + uint32_t(cos)] = p;
    }
    // The table has all 64 slots filled, beyond the chip's port count if need be, because
    // loopback() indexes it with port & 63. A slot whose register does not exist is found out
    // later, when the look-up fails.
    for (int p = 0; p < 64; ++p) {
        portAddrs_[p][0] = SbusBlocks::portRegisterAddress("GE_PORT_CONFIG", p);
        portAddrs_[p][1] = SbusBlocks::portRegisterAddress("GMACC0", p);
        portAddrs_[p][2] = SbusBlocks::portRegisterAddress("FE_MAC1", p);
    }
    // Joining the bus comes last: from then on the bus can call this object, and addressBlocks()
    // and serve() both depend on the address map filled above.
    sbus.withBus([&](SbusBlocks &b) {
        b.addAgent(this);
        return 0;
    });
}

bool MacDevice::loopback(SbusBlocks &b, int port) const {
    // The cached instance pointers are looked up again only when the number of registers has
    // changed. The count starts at 0, so the first call with registers present fills the cache.
    // The cache is mutable state without a lock of its own, which is why the bus must be held.
    if (regsFound_ != b.registerCount()) {
        for (int p = 0; p < 64; ++p) {
            for (int i = 0; i < 3; ++i) portRegs_[p][i] = b.registerAt(portAddrs_[p][i]);
        }
        regsFound_ = b.registerCount();
    }
    const SbusBlocks::Instance *const *r = portRegs_[port & 63];
    if (r[0] == nullptr) return false;
    const uint32_t speed = R::GE_PORT_CONFIG::SPEED_SELECT.get(r[0]->value);
    // SPEED_SELECT decides which loopback bit counts: with 1 or 2 only FE_MAC1's is looked at, so
    // a loopback bit left set in GMACC0 has no effect then.
    if (speed == 1 || speed == 2) return r[2] != nullptr && R::FE_MAC1::LBACK.get(r[2]->value);
    return r[1] != nullptr && R::GMACC0::L32B.get(r[1]->value);
}

bool MacDevice::loopback(int port) {
    if (port < 0 || port >= 64) return false;
    return sbus_.withBus([&](SbusBlocks &b) { return loopback(b, port); });
}

int MacDevice::speed(int port) {
    if (port < 0 || port >= 64) return 0;
    return sbus_.withBus([&](SbusBlocks &b) {
        uint32_t sel = 0, pll = 0;
        const uint32_t at = portAddrs_[port][0];
        // A missing GE_PORT_CONFIG is what marks a port without a MAC. Speed 0 therefore means no
        // MAC, never a stopped one.
        if (!b.registerValue(at, &sel)) return 0;
        b.registerValue(gportConfigAddress(at), &pll);
        return macSpeed(port, sel, pll);
    });
}

void MacDevice::powerOn() {
    sbus_.withBus([&](SbusBlocks &) {
        // Forgets the stalls only; the COSLCCOUNT values are not touched here, and the next read
        // of one computes it anew.
        stalls_.clear();
        return 0;
    });
}

uint64_t MacDevice::opcodes() const {
    return opcodeBit(layout::READ_REG_CMD);
}

uint32_t MacDevice::addressBlocks() const {
    uint32_t bits = 0;
    // One bit for each address block that holds a COSLCCOUNT; ports sharing a block set the same
    // bit.
    for (const auto &[addr, port] : cellAddrs_) bits |= addressBlockBit(addr);
    return bits;
}

bool MacDevice::serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *) {
    // Never answers itself: a read of a port's cells first brings the count up to date.
    if (words >= 2 && header::OPCODE.get(msg[0]) == layout::READ_REG_CMD) {
        // The message must have a second word, since that is the register address looked up here.
        // Returning false afterwards lets the read go on and find the value just stored.
        auto it = cellAddrs_.find(msg[1]);
        // Port 0 takes this path only once a source of CPU cells has been set; until then it is
        // counted like a front port.
        if (it != cellAddrs_.end() && it->second == 0 && cpuCells_) {
            const int cos = int(msg[1] - SbusBlocks::registerAddress("COSLCCOUNT", 0, 0));
            blocks.setRegisterValue(msg[1], R::COSLCCOUNT::LCCOUNT.put(cpuCells_(cos)));
        } else if (it != cellAddrs_.end()) {
            const int port = it->second;
            const int cos = int(msg[1] - SbusBlocks::registerAddress("COSLCCOUNT", port, 0));
            blocks.setRegisterValue(msg[1],
                                    R::COSLCCOUNT::LCCOUNT.put(frontCells(blocks, port, cos)));
        }
    }
    return false;
}

// Works out what is left of a port's stall at this moment and drops the stall when nothing is. No
// timer runs: cells leave only in the sense that a later call finds fewer, so a flush or loopback
// bit set and cleared between two calls goes unnoticed.
uint32_t MacDevice::update(SbusBlocks &blocks, int port) {
    auto it = stalls_.find(port);
    if (it == stalls_.end()) return 0;
    Stall &s = it->second;
    uint32_t v = 0;
    uint32_t left = s.cells;
    switch (s.mode) {
        case CellMode::Stuck:
            break;
        case CellMode::Flush:
            blocks.registerValue(SbusBlocks::portRegisterAddress("GE_EGR_PKT_DROP_CTL", port), &v);
            // Flush and loopback empty the stall at one stroke, and clearing the bit later does
            // not bring the cells back.
            if (R::GE_EGR_PKT_DROP_CTL::FLUSH.get(v)) left = 0;
            break;
        case CellMode::Loopback:
            blocks.registerValue(SbusBlocks::portRegisterAddress("GMACC0", port), &v);
            if (R::GMACC0::L32B.get(v)) left = 0;
            break;
        case CellMode::Drain: {
            // Whole intervals since the stall began: 10 cells draining one per 5 ms have lost 12 /
            // 5 = 2 after 12 ms, which leaves 8. The comparison on the next line keeps the
            // subtraction from going below zero once more intervals have passed than there were
            // cells.
            uint64_t gone = (host::targetNanos() - s.since) / (uint64_t(s.drainMs) * kNsPerMs);
            left = gone >= s.cells ? 0 : s.cells - uint32_t(gone);
            break;
        }
    }
    if (left == 0) {
        // The reference s dies with this erase; the result is returned from the local copy.
        stalls_.erase(it);
    } else if (s.mode != CellMode::Drain) {
        // A draining stall must keep its first count, because the elapsed time is measured from
        // its start each time. Storing the remainder would take the same cells off again at the
        // next call.
        s.cells = left;
    }
    return left;
}

uint32_t MacDevice::frontCells(SbusBlocks &blocks, int port, int cos) {
    // Stalled cells belong to class 0, so the other classes leave the stall alone and report only
    // queued frames.
    uint32_t cells = cos == 0 ? update(blocks, port) : 0u;
    if (!queuedCells_) return cells;
    uint32_t v = 0;
    blocks.registerValue(SbusBlocks::portRegisterAddress("GE_EGR_PKT_DROP_CTL", port), &v);
    // With FLUSH set, merely counting the cells empties the port's queue through flushQueued_, for
    // all its classes and not just the one asked about. Stalled cells are still reported, as their
    // own mode decides when they go.
    if (R::GE_EGR_PKT_DROP_CTL::FLUSH.get(v)) {
        if (flushQueued_) flushQueued_(port);
        return cells;
    }
    return cells + queuedCells_(port, cos);
}

uint32_t MacDevice::queuedClasses(SbusBlocks &blocks, int port) {
    if (port < 0 || port >= desc::portCount) return 0;
    uint32_t classes = 0;
    for (int cos = 0; cos < kCosCount; ++cos) {
        // Front ports go through frontCells(), so asking for the classes has its side effects too:
        // finished stalls are removed and a flushing port drops its frames. Cells in classes 0 and
        // 2 give 1 + 4 = 5.
        const uint32_t v =
            port == 0 ? (cpuCells_ ? cpuCells_(cos) : 0u) : frontCells(blocks, port, cos);
        if (v != 0) classes |= 1u << cos;
    }
    return classes;
}

bool MacDevice::stallCells(int port, uint32_t cells, CellMode mode, uint32_t drainMs) {
    if (port < 0 || port >= desc::portCount) return false;
    return sbus_.withBus([&](SbusBlocks &b) {
        // A new stall replaces the port's earlier one instead of adding to it, and its drain clock
        // starts now. The register is set as well, so its stored value agrees before any read
        // recomputes it.
        stalls_[port] = {cells, mode, drainMs, host::targetNanos()};
        return b.setRegisterValue(SbusBlocks::registerAddress("COSLCCOUNT", port, 0),
                                  R::COSLCCOUNT::LCCOUNT.put(cells));
    });
}

bool MacDevice::view(int port, MacView *out) {
    uint32_t sel = 0, c0 = 0, c1 = 0, maxfr = 0, fe1 = 0, fe2 = 0, feMaxf = 0, pll = 0, egr = 0,
             link = 0;
    bool ok = sbus_.withBus([&](SbusBlocks &b) {
        auto reg = [&](const char *name, uint32_t *v) {
            return b.registerValue(SbusBlocks::portRegisterAddress(name, port), v);
        };
        // Only GE_PORT_CONFIG decides whether the port has a MAC; the results of the look-ups
        // below are ignored, and their values start at 0.
        if (!reg("GE_PORT_CONFIG", &sel)) return false;
        reg("GMACC0", &c0);
        reg("GMACC1", &c1);
        reg("MAXFR", &maxfr);
        reg("FE_MAC1", &fe1);
        reg("FE_MAC2", &fe2);
        reg("FE_MAXF", &feMaxf);
        b.registerValue(gportConfigAddress(portAddrs_[port & 63][0]), &pll);
        b.registerValue(SbusBlocks::registerAddress("EGR_ENABLE", port), &egr);
        // The link bitmap is split over two registers of 32 ports. The shift further down uses
        // port % 32, so port 33 is bit 1 of the HI register.
        b.registerValue(
            SbusBlocks::registerAddress(port < 32 ? "EPC_LINK_BMAP" : "EPC_LINK_BMAP_HI"), &link);
        return true;
    });
    // The registers were copied with the bus held; decoding them and asking the PHY for its line
    // happen after it is released.
    if (!ok) return false;
    MacView v;
    switch (R::GE_PORT_CONFIG::SPEED_SELECT.get(sel)) {
        case 1:
            v.active = MacView::Active::Fe100;
            break;
        case 2:
            v.active = MacView::Active::Fe10;
            break;
        default:
            v.active = MacView::Active::Gigabit;
            break;
    }
    v.speed = macSpeed(port, sel, pll);
    if (v.active == MacView::Active::Gigabit) {
        namespace G = R::GMACC1;
        v.rxEnable = G::RXEN0.get(c1);
        v.txEnable = G::TXEN0.get(c1);
        v.fullDuplex = G::FULLD.get(c1);
        v.pauseTx = G::FCTX.get(c1);
        v.pauseRx = G::FCRX.get(c1);
        v.loopback = R::GMACC0::L32B.get(c0);
        v.frameMax = R::MAXFR::MAXFR.get(maxfr);
    } else {
        namespace F = R::FE_MAC1;
        v.rxEnable = F::RX_EN.get(fe1);
        v.txEnable = true;
        v.fullDuplex = R::FE_MAC2::FULL_DUP.get(fe2);
        v.pauseTx = F::TX_PAU.get(fe1);
        v.pauseRx = F::RX_PAU.get(fe1);
        v.loopback = F::LBACK.get(fe1);
        // A register of 1519 means frames up to 1518. Zero is kept apart because subtracting 1
        // from it would wrap to the largest 32-bit number.
        v.frameMax = feMaxf == 0 ? 0 : feMaxf - 1;
    }
    v.egressEnable = R::EGR_ENABLE::PRT_ENABLE.get(egr);
    v.linkGate = (link >> (port % 32)) & 1u;
    // An external PHY takes precedence, as it holds the line the port really ends on; the internal
    // one is asked only when there is none.
    std::shared_ptr<Phy> phy = externalPhy(port);
    if (!phy) phy = internalPhy(port);
    if (phy) {
        LineState s = phy->line();
        v.phyLink = s.link;
        v.phySpeed = s.speed;
    }
    *out = v;
    return true;
}

std::string MacDevice::viewText(int port) {
    MacView v;
    if (!view(port, &v)) return "error: port " + std::to_string(port) + " has no MAC";
    const char *mac = v.active == MacView::Active::Gigabit ? "gigabit" : "10/100";
    std::string out = "port " + std::to_string(port) + " " + mac + " MAC at " +
                      std::to_string(v.speed) + " Mb/s\n";
    out += std::string("receive ") + onOff(v.rxEnable) + ", transmit " + onOff(v.txEnable) + ", " +
           (v.fullDuplex ? "full" : "half") + " duplex, pause tx " + onOff(v.pauseTx) + " rx " +
           onOff(v.pauseRx) + ", loopback " + onOff(v.loopback) + ", largest frame " +
           std::to_string(v.frameMax) + "\n";
    out += std::string("egress ") + onOff(v.egressEnable) + ", link bitmap " + onOff(v.linkGate) +
           ", PHY " + (v.phyLink ? "up at " + std::to_string(v.phySpeed) + " Mb/s" : "down") +
           ", frames " + (v.passes() ? "pass" : "blocked");
    return out;
}

std::vector<FaultWord> MacDevice::faultWords() {
    using Args = std::vector<std::string>;
    return {
        {"cells", "PORT N [stuck|flush|loopback|drain MS]",
         "N queued cells on port PORT (COSLCCOUNT) that never leave (stuck), leave while "
         "GE_EGR_PKT_DROP_CTL.FLUSH is 1 (flush) or GMACC0.L32B is 1 (loopback), or one every MS "
         "ms (drain)",
         [this](const Args &a) -> std::optional<std::string> {
             uint32_t v[2];
             // The size test has to come first, since a.begin() + 2 needs two words. The bound is
             // the all-ones value of the LCCOUNT field, the largest count the register can show;
             // the port gets its own tighter test after that.
             if (a.size() < 2 ||
                 !numberArguments(Args(a.begin(), a.begin() + 2), 2, v,
                                  R::COSLCCOUNT::LCCOUNT.get(~0u)) ||
                 v[0] >= uint32_t(desc::portCount)) {
                 return std::nullopt;
             }
             CellMode mode;
             uint32_t ms = 0;
             Args rest(a.begin() + 2, a.end());
             if (!parseMode(rest, &mode, &ms)) return std::nullopt;
             stallCells(int(v[0]), v[1], mode, ms);
             return "cells port " + a[0] + (rest.empty() ? " stuck" : " " + rest[0]);
         }},
    };
}

void registerMacCommand(MacDevice &dev) {
    static std::once_flag once;
    // The command keeps a reference to the device of the first call, which must live as long as
    // the command can run. Later calls register nothing, even with another device.
    std::call_once(once, [&dev] {
        board::controlRegister({"mac", "PORT",
                                "the port's MAC as the chip sees it: the active MAC and its "
                                "speed, enables, duplex, pause, loopback, largest frame, egress "
                                "enable, link bitmap, the PHY's line and whether frames pass",
                                [&dev](const std::vector<std::string> &words) {
                                    uint32_t port = 0;
                                    if (words.size() != 2 || !parseNumber(words[1], &port) ||
                                        port >= uint32_t(desc::portCount)) {
                                        return std::string("error: usage: mac PORT");
                                    }
                                    return dev.viewText(int(port));
                                }});
    });
}

}  // namespace chip

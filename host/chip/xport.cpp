// The 10G part of the test chip: its registers on the S-bus and the XGXS PLL lock.
#include "host/chip/xport.h"

#include <cstring>

#include "host/chip/chip_desc.h"
#include "host/chip/chip_layout.h"
#include "host/board/phy_wiring.h"
#include "host/chip/board_phys.h"
#include "host/chip/miim.h"
#include "host/chip/schan.h"
#include "host/chip/xgxs.h"
#include "host/os/internal/host_kernel.h"
#include "test/chip/dir56218_10g_layout.h"

namespace chip {

namespace {

namespace L = layout;
namespace T = dir56218_10g;
namespace header = layout::SCHAN_HEADER;

// Messages from the S-channel enter at serve, which finds the register's table row, reads through
// get and hands the effects of a write to written. Values are kept sparsely by bus address, the
// table's reset value standing in for one never written, while lock times and faults are kept by
// port. Access by name turns the name and port into the same bus address, so both ways in share
// one map. The helpers that touch this state run with mu_ already held.
constexpr uint64_t kLockNs = 100000;  // 100 us

uint32_t blockOf(uint32_t addr) {
    return L::SBUS_ADDRESS::BLOCK.get(addr);
}
uint32_t portFieldOf(uint32_t addr) {
    return L::SBUS_ADDRESS::PORT.get(addr);
}
uint32_t offsetOf(uint32_t addr) {
    // What is left once the block and port fields are cleared is compared with the offsets of the
    // register table.
    return addr & ~(L::SBUS_ADDRESS::BLOCK.mask() | L::SBUS_ADDRESS::PORT.mask());
}

// The block type and, for a block that holds ports, the chip port at a port field; -1 for none.
bool blockAt(uint32_t cmic, uint32_t *type) {
    // The test description is searched first, so its block wins where both lists hold the number.
    // With no match *type is left as it was.
    for (int b = 0; b < T::blockCount; ++b) {
        if (uint32_t(T::blocks[b].schan) == cmic) {
            *type = T::blocks[b].type;
            return true;
        }
    }
    for (int b = 0; b < desc::blockCount; ++b) {
        if (uint32_t(desc::blocks[b].cmic) == cmic) {
            *type = desc::blocks[b].type;
            return true;
        }
    }
    return false;
}

int fieldOf(int row, const char *name, uint32_t *bp, uint32_t *len) {
    // The row is used as an index without a check, so it must be a valid one, not the -1 of rowOf.
    const T::Register &r = T::registers[row];
    for (int f = 0; f < r.nfields; ++f) {
        if (std::strcmp(r.fields[f].name, name) == 0) {
            *bp = r.fields[f].bp;
            *len = r.fields[f].len;
            return 1;
        }
    }
    return 0;
}

uint64_t fieldGet(int row, const char *name, uint64_t v) {
    uint32_t bp = 0, len = 0;
    if (!fieldOf(row, name, &bp, &len)) return 0;
    // With bp 4 and len 3, 0x50 gives (0x50 >> 4) & 7 = 5. The length must stay below 64 for the
    // shift to be defined.
    return (v >> bp) & ((uint64_t(1) << len) - 1);
}

uint64_t fieldPut(int row, const char *name, uint64_t v, uint64_t x) {
    uint32_t bp = 0, len = 0;
    if (!fieldOf(row, name, &bp, &len)) return v;
    // The mask also cuts bits of x that do not fit. With bp 4 and len 3, putting 5 into 0xFF
    // clears 0x70 and gives 0xDF.
    const uint64_t m = ((uint64_t(1) << len) - 1) << bp;
    return (v & ~m) | ((x << bp) & m);
}

int rowOf(const char *name) {
    for (int r = 0; r < T::registerCount; ++r) {
        if (std::strcmp(T::registers[r].name, name) == 0) return r;
    }
    return -1;
}

// The gigabit ports of the test chip in port order: a pair is two neighbours of this list, the
// first (even) one holding the pair's loopback.
int pairEven(int port) {
    // Counts the gigabit ports passed so far; its parity tells whether a port is the first or
    // second of its pair.
    int k = 0;
    for (int p = 0; p < desc::portCount; ++p) {
        if (p >= 24 && p <= 27) continue;
        const int b = desc::ports[p].block;
        if (b < 0 || desc::blocks[b].type != L::BLOCK_GPORT) continue;
        if (p == port) {
            if ((k & 1) == 0) return port;
            // The second of a pair walks back to the nearest earlier port that passes the same
            // filter, since the port numbers of a pair need not be adjacent.
            for (int q = port - 1; q >= 0; --q) {
                const int bq = desc::ports[q].block;
                if (!(q >= 24 && q <= 27) && bq >= 0 && desc::blocks[bq].type == L::BLOCK_GPORT) {
                    return q;
                }
            }
        }
        ++k;
    }
    // A port that is not in the list is its own pair.
    return port;
}

}  // namespace

// The internal bus and address of a port's core.
static MdioBus busOf(int port, int *addr) {
    const board::PhyWiring *w = board::phyWiringOf(port);
    // Bit 6 picks the bus and the low five bits the address. Port 24 without wiring gives 0x80 |
    // 24 = 0x98, which is address 24 on Internal0.
    const int a = w != nullptr && w->intAddr >= 0 ? w->intAddr : 0x80 | port;
    *addr = a & 0x1f;
    return (a & 0x40) ? MdioBus::Internal1 : MdioBus::Internal0;
}

XportDevice::XportDevice(SchanEngine &sbus, MiimEngine &miim) : miim_(miim) {
    sbus.withBus([&](SbusBlocks &b) {
        // The agent is added once, whatever the on state; while the device is off, serve turns
        // every message away.
        b.addAgent(this);
        return 0;
    });
}

void XportDevice::setEnabled(bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    // A call that does not change the state keeps the cores in place but still clears the values
    // and lock times below.
    if (on != on_) {
        for (int i = 0; i < 4; ++i) {
            int addr = 0;
            const MdioBus bus = busOf(24 + i, &addr);
            if (on) {
                // What sits at the address has to be fetched before attach puts the core there, or
                // there would be nothing to put back.
                displaced_[i] = miim_.phyAt(bus, addr);
                cores_[i] = std::make_shared<XgxsCore>(24 + i);
                miim_.attach(bus, addr, cores_[i], 24 + i);
            } else {
                miim_.attach(bus, addr, displaced_[i], 24 + i);
                cores_[i].reset();
                displaced_[i].reset();
            }
        }
    }
    on_ = on;
    // The fault sets are left alone here; powerOn and clearFaults empty them.
    values_.clear();
    lockAt_.clear();
}

std::shared_ptr<XgxsCore> XportDevice::core(int port) {
    std::lock_guard<std::mutex> lock(mu_);
    // The range test keeps the index within the four cores, and setEnabled empties the slots when
    // it switches off.
    return port >= 24 && port <= 27 ? cores_[port - 24] : nullptr;
}

bool XportDevice::enabled() {
    std::lock_guard<std::mutex> lock(mu_);
    return on_;
}

void XportDevice::powerOn() {
    std::lock_guard<std::mutex> lock(mu_);
    // The cores stay attached and on_ keeps its value, so a power cycle does not take the test
    // chip away.
    for (auto &c : cores_) {
        if (c) c->powerOn();
    }
    values_.clear();
    lockAt_.clear();
    unlocked_.clear();
    partnerFault_.clear();
}

void XportDevice::clearFaults() {
    std::lock_guard<std::mutex> lock(mu_);
    // Lifting the fault does not lock the PLL by itself: lockAt_ gets a new entry only at the next
    // rise of HW_RSTL in written.
    unlocked_.clear();
    partnerFault_.clear();
}

bool XportDevice::find(uint32_t addr, int *row) {
    uint32_t type = 0;
    if (!blockAt(blockOf(addr), &type)) return false;
    for (int r = 0; r < T::registerCount; ++r) {
        // A register belongs to a block when their type masks share a bit, so one row can serve
        // several blocks. The first matching row decides.
        if ((T::registers[r].blockType & type) && T::registers[r].offset == offsetOf(addr)) {
            *row = r;
            // A known register at a port field that names no port is refused too, so the callers
            // after find can rely on portOf.
            return portOf(addr) >= 0;
        }
    }
    return false;
}

int XportDevice::portOf(uint32_t addr) {
    const uint32_t cmic = blockOf(addr), pf = portFieldOf(addr);
    for (int b = 0; b < T::blockCount; ++b) {
        // A block of the test description holds a single port, which answers at port field 0
        // alone.
        if (uint32_t(T::blocks[b].schan) == cmic) return pf == 0 ? T::blocks[b].port : -1;
    }
    for (int b = 0; b < desc::blockCount; ++b) {
        if (uint32_t(desc::blocks[b].cmic) != cmic) continue;
        for (int p = 0; p < desc::portCount; ++p) {
            if (desc::ports[p].block == b && uint32_t(desc::ports[p].index) == pf) return p;
        }
    }
    return -1;
}

// The reverse of find and portOf: it builds the address that they would resolve to this row and
// port. The shared key into values_ depends on the two agreeing.
bool XportDevice::address(const char *reg, int port, uint32_t *addr, int *row) {
    *row = rowOf(reg);
    if (*row < 0) return false;
    const uint32_t type = T::registers[*row].blockType;
    for (int b = 0; b < T::blockCount; ++b) {
        // The port field stays 0 here, as portOf expects for these blocks.
        if (T::blocks[b].port == port && (T::blocks[b].type & type)) {
            *addr = T::registers[*row].offset |
                    L::SBUS_ADDRESS::BLOCK.put(uint32_t(T::blocks[b].schan));
            return true;
        }
    }
    if (port < 0 || port >= desc::portCount || desc::ports[port].block < 0) return false;
    const desc::Block &blk = desc::blocks[desc::ports[port].block];
    if (!(blk.type & type)) return false;
    *addr = T::registers[*row].offset | L::SBUS_ADDRESS::BLOCK.put(uint32_t(blk.cmic)) |
            L::SBUS_ADDRESS::PORT.put(uint32_t(desc::ports[port].index));
    return true;
}

// Gives the raw value without the computed status bits. This lets get read the control registers
// of a port, or of its pair, without calling itself. An unknown register or port gives 0.
uint64_t XportDevice::stored(const char *reg, int port) {
    uint32_t addr = 0;
    int row = 0;
    if (!address(reg, port, &addr, &row)) return 0;
    auto it = values_.find(addr);
    return it == values_.end() ? T::registers[row].reset : it->second;
}

uint64_t XportDevice::get(uint32_t addr, int row) {
    auto it = values_.find(addr);
    uint64_t v = it == values_.end() ? T::registers[row].reset : it->second;
    const char *name = T::registers[row].name;
    if (std::strcmp(name, "ANSTT") == 0 || std::strcmp(name, "ANLPA") == 0) {
        // The MAC-side SerDes: in sync while a partner is there (or the pair loops) and the
        // SerDes runs; autonegotiation completes once enabled; the partner's abilities.
        const int port = portOf(addr);
        const int r = rowOf("GPCSC");
        const uint64_t gpcsc = stored("GPCSC", port);
        const bool running = fieldGet(r, "DTRD", gpcsc) == 0 && fieldGet(r, "DRRD", gpcsc) == 0;
        // The loop bit is read from the even port alone, so it loops both ports of the pair, while
        // the running test above uses the port's own bits.
        const bool wrap = fieldGet(r, "EWRAP", stored("GPCSC", pairEven(port))) != 0;
        std::shared_ptr<Phy> phy = internalPhy(port);
        const LinkPartner partner = phy ? phy->partner() : LinkPartner{};
        const bool there = partner.kind != LinkPartner::Kind::None || wrap;
        const bool sync = there && running;
        const bool an = fieldGet(rowOf("ANCTL"), "ANEN", stored("ANCTL", port)) != 0;
        if (std::strcmp(name, "ANSTT") == 0) {
            // Starting from 0 drops whatever was written to this register; the fields that follow
            // build on the result.
            v = fieldPut(row, "SYNCOK", 0, sync ? 1 : 0);
            v = fieldPut(row, "ANCPLT", v, sync && an ? 1 : 0);
            v = fieldPut(row, "LINKOK", v, sync ? 1 : 0);
        } else {
            // The partner's pause as the abilities say: both directions PAUSE, transmit only
            // ASMDR, receive only both.
            const uint32_t a = wrap ? uint32_t(stored("ANNPG", port)) : partner.abilities;
            bool ptx = false, prx = false, fd = false;
            if (wrap) {
                const int n = rowOf("ANNPG");
                fd = fieldGet(n, "FD", a) != 0;
                const bool p = fieldGet(n, "PAUSE", a) != 0, m = fieldGet(n, "ASMDR", a) != 0;
                // Transmit pause holds when exactly one bit is set. PAUSE alone gives ptx 1, prx
                // 1; ASMDR alone gives 1, 0; both give 0, 1. The LPPAUSE and LPASMDR lines below
                // then turn each case back into the bits it came from.
                ptx = (p && !m) || (m && !p);
                prx = p;
            } else {
                fd = (a & ability::k1000Full) != 0;
                ptx = (a & ability::kPauseTx) != 0;
                prx = (a & ability::kPauseRx) != 0;
            }
            v = fieldPut(row, "LPFD", 0, fd ? 1 : 0);
            v = fieldPut(row, "LPPAUSE", v, prx ? 1 : 0);
            v = fieldPut(row, "LPASMDR", v, ptx != prx ? 1 : 0);
            v = fieldPut(row, "LPANERR", v, partnerFault_.count(port) ? 1 : 0);
        }
        return v;
    }
    if (std::strcmp(T::registers[row].name, "MAC_XGXS_STAT") == 0) {
        const int port = portOf(addr);
        auto at = lockAt_.find(port);
        // No timer runs: the lock appears when a read finds target time at or past the stored
        // moment. A port without an entry is unlocked.
        const bool locked = at != lockAt_.end() && host::targetNanos() >= at->second;
        v = fieldPut(row, "TXPLL_LOCK", v, locked ? 1 : 0);
        const auto &c = port >= 24 && port <= 27 ? cores_[port - 24] : nullptr;
        v = fieldPut(row, "LINK", v, c && c->line().link ? 1 : 0);
    }
    return v;
}

void XportDevice::written(uint32_t addr, int row, uint64_t old, uint64_t now) {
    // Only this control register has a side effect; for the rest, storing the value is enough.
    if (std::strcmp(T::registers[row].name, "MAC_XGXS_CTRL") != 0) return;
    const int port = portOf(addr);
    const bool powered = fieldGet(row, "IDDQ", now) == 0 && fieldGet(row, "PWRDWN", now) == 0;
    const bool rstl = fieldGet(row, "HW_RSTL", now) != 0;
    if (!powered || !rstl) {
        lockAt_.erase(port);
    } else if (fieldGet(row, "HW_RSTL", old) == 0 && !unlocked_.count(port)) {
        // A rise at 1000000 ns locks at 1100000 ns.
        lockAt_[port] = host::targetNanos() + kLockNs;
    }
}

bool XportDevice::remoteLoopback(int port) {
    // The unlocked look spares the mutex when the chip is off; on_ is read again below because
    // setEnabled may have run in between.
    if (port < 24 || port > 27 || !on_.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> lock(mu_);
    return on_ && fieldGet(rowOf("MAC_CTRL"), "RMTLOOP", stored("MAC_CTRL", port)) != 0;
}

bool XportDevice::value(const char *reg, int port, uint64_t *out) {
    std::lock_guard<std::mutex> lock(mu_);
    uint32_t addr = 0;
    int row = 0;
    if (!address(reg, port, &addr, &row)) return false;
    *out = get(addr, row);
    return true;
}

bool XportDevice::setValue(const char *reg, int port, uint64_t v) {
    std::lock_guard<std::mutex> lock(mu_);
    uint32_t addr = 0;
    int row = 0;
    if (!address(reg, port, &addr, &row)) return false;
    // Stores without calling written, so setting MAC_XGXS_CTRL this way neither starts nor cancels
    // a PLL lock.
    values_[addr] = v;
    return true;
}

bool XportDevice::registerAddress(const char *reg, int port, uint32_t *addr) {
    int row = 0;
    // Needs no lock, as address reads only the constant tables.
    return address(reg, port, addr, &row);
}

uint64_t XportDevice::opcodes() const {
    return opcodeBit(L::READ_REG_CMD) | opcodeBit(L::WRITE_REG_CMD);
}

uint32_t XportDevice::addressBlocks() const {
    // The blocks that hold one of its registers (as find matches them).
    uint32_t bits = 0;
    for (uint32_t cmic = 0; cmic <= L::SBUS_ADDRESS::BLOCK.get(~0u); ++cmic) {
        uint32_t type = 0;
        if (!blockAt(cmic, &type)) continue;
        for (int r = 0; r < T::registerCount; ++r) {
            // Block number n becomes bit n: block 5 sets 0x20.
            if (T::registers[r].blockType & type) bits |= 1u << cmic;
        }
    }
    return bits;
}

// The result tells whether the message was for this device, and *ok whether it succeeded. A wrong
// length for a known register therefore returns true with *ok false, while an unknown address
// returns false with *ok untouched.
bool XportDevice::serve(SbusBlocks &, uint32_t *msg, int words, bool *ok) {
    // Fewer than two words would leave no address to read from msg[1].
    if (!on_.load(std::memory_order_relaxed) || words < 2) return false;
    std::lock_guard<std::mutex> lock(mu_);
    if (!on_.load(std::memory_order_relaxed)) return false;
    const uint32_t h = msg[0], addr = msg[1];
    const uint32_t op = header::OPCODE.get(h);
    if (op != L::READ_REG_CMD && op != L::WRITE_REG_CMD) return false;
    int row = 0;
    if (!find(addr, &row)) return false;
    const uint32_t len = header::DATALEN.get(h);
    const uint32_t want = T::registers[row].is64 ? 8 : 4;
    *ok = false;
    if (op == L::READ_REG_CMD) {
        // The reply overwrites the message in place, so the buffer must have room for the header
        // and the data: 3 words for a 64-bit register, 2 for a 32-bit one.
        if (len != want || words < int(1 + want / 4)) return true;
        const uint64_t v = get(addr, row);
        msg[0] = replyHeader(h, L::READ_REG_ACK, want);
        msg[1] = uint32_t(v);
        if (want == 8) msg[2] = uint32_t(v >> 32);
    } else {
        // A write carries header, address and data: 4 words for a 64-bit register, 3 for a 32-bit
        // one.
        if (len != want || words < int(2 + want / 4)) return true;
        const uint64_t v = want == 8 ? (uint64_t(msg[3]) << 32 | msg[2]) : msg[2];
        // The old value has to be taken before the store, since written looks for the change of
        // HW_RSTL from 0 to 1.
        const uint64_t old = get(addr, row);
        values_[addr] = v;
        written(addr, row, old, v);
        msg[0] = replyHeader(h, L::WRITE_REG_ACK, 0);
    }
    *ok = true;
    return true;
}

std::vector<FaultWord> XportDevice::faultWords() {
    return {
        {"xgxs-pll-unlocked", "PORT", "the XGXS transmit PLL of a test-chip 10G port never locks",
         [this](const std::vector<std::string> &args) -> std::optional<std::string> {
             uint32_t port = 0;
             if (!numberArguments(args, 1, &port, 53)) return std::nullopt;
             std::lock_guard<std::mutex> lock(mu_);
             // The mark stops later locks and the erase ends a present or pending one; either
             // alone would leave the PLL able to show a lock.
             unlocked_.insert(int(port));
             lockAt_.erase(int(port));
             return std::string("xgxs pll of port ") + std::to_string(port) + " unlocked";
         }},
        {"serdes-partner-fault", "PORT",
         "the partner of a test-chip MAC-side SerDes reports an autonegotiation error",
         [this](const std::vector<std::string> &args) -> std::optional<std::string> {
             uint32_t port = 0;
             if (!numberArguments(args, 1, &port, 53)) return std::nullopt;
             std::lock_guard<std::mutex> lock(mu_);
             // The mark shows only in LPANERR of ANLPA; sync and completion are worked out without
             // it.
             partnerFault_.insert(int(port));
             return std::string("serdes partner of port ") + std::to_string(port) + " faulty";
         }}};
}

}  // namespace chip

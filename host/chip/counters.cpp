// The counter registers of the ports, their block clear and the "counter" command.
#include "host/chip/counters.h"

#include <cstring>

#include "host/chip/chip.h"
#include "host/chip/chip_desc.h"
#include "host/chip/chip_layout.h"
#include "host/chip/schan.h"

namespace chip {
namespace {

namespace L = layout;

// rows() returns a reference, so a port without a list needs an object that outlives the call.
const std::vector<Counters::Row> kNoRows;

std::string hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%08x", v);
    return buf;
}

}  // namespace

Counters::Counters(SchanEngine &sbus) : sbus_(sbus), rows_(size_t(desc::portCount)) {
    for (int p = 0; p < desc::portCount; ++p) {
        // A port with no block keeps an empty list, which answer() treats like a port number out
        // of range.
        if (desc::ports[p].block < 0) continue;
        for (int c = 0; c < desc::counterCount; ++c) {
            const desc::Counter &ctr = desc::counters[c];
            // GPORT counters take their address from the port's own lookup, the others from the
            // general one, so one port's list can mix block types.
            bool mac = ctr.blockType == L::BLOCK_GPORT;
            uint32_t addr = mac ? SbusBlocks::portRegisterAddress(ctr.name, p)
                                : SbusBlocks::registerAddress(ctr.name, p);
            // All ones means the description has no such register at this port; skipping it keeps
            // the address out of every later bus access.
            if (addr == 0xffffffffu) continue;
            rows_[size_t(p)].push_back({ctr.name, addr, ctr.width});
        }
    }
    for (int b = 0; b < desc::blockCount; ++b) {
        if (desc::blocks[b].type != L::BLOCK_GPORT) continue;
        // The block number and the GPORT_CONFIG offset are joined into the full S-bus address, so
        // serve() can compare it with the message's address word directly.
        Block blk{L::SBUS_ADDRESS::BLOCK.put(uint32_t(desc::blocks[b].cmic)) |
                      L::reg::GPORT_CONFIG::offset,
                  {}};
        for (int p = 0; p < desc::portCount; ++p) {
            if (desc::ports[p].block == b) blk.ports.push_back(p);
        }
        blocks_.push_back(std::move(blk));
    }
}

const std::vector<Counters::Row> &Counters::rows(int port) const {
    return port >= 0 && port < int(rows_.size()) ? rows_[size_t(port)] : kNoRows;
}

const Counters::Row *Counters::find(int port, const std::string &name) const {
    for (const Row &r : rows(port)) {
        if (name == r.name) return &r;
    }
    return nullptr;
}

// Empty only when the port has no counter of that name; the result of the bus read is not passed
// on, and v starts at 0.
std::optional<uint32_t> Counters::value(int port, const std::string &name) {
    const Row *r = find(port, name);
    if (r == nullptr) return std::nullopt;
    uint32_t v = 0;
    sbus_.withBus([&](SbusBlocks &b) { return b.registerValue(r->addr, &v); });
    return v;
}

// False for an unknown name as well as for a write the register storage refuses.
bool Counters::set(int port, const std::string &name, uint32_t value) {
    const Row *r = find(port, name);
    if (r == nullptr) return false;
    return sbus_.withBus([&](SbusBlocks &b) { return b.setRegisterValue(r->addr, value); });
}

uint64_t Counters::opcodes() const {
    return opcodeBit(L::WRITE_REG_CMD);
}

// Acts only on a register write of at least three words (header, address, data) whose data has
// CLR_CNT set, and zeroes the counters of the ports in the addressed block.
bool Counters::serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *) {
    if (words < 3 || L::SCHAN_HEADER::OPCODE.get(msg[0]) != L::WRITE_REG_CMD) return false;
    if (!L::reg::GPORT_CONFIG::CLR_CNT.get(msg[2])) return false;
    for (const Block &blk : blocks_) {
        if (msg[1] != blk.config) continue;
        for (int p : blk.ports) {
            for (const Row &r : rows_[size_t(p)]) {
                // The port's list also holds counters of other block types, which this block's
                // clear must leave alone.
                if (SbusBlocks::inBlockTypes(r.addr, L::BLOCK_GPORT))
                    blocks.setRegisterValue(r.addr, 0);
            }
        }
    }
    return false;  // the storage takes the write itself
}

std::string Counters::answer(const std::vector<std::string> &w) {
    uint32_t port = 0;
    // A huge number is caught too: 0xFFFFFFFF becomes port -1, whose list is empty.
    if (w.size() < 2 || w.size() > 4 || !parseNumber(w[1], &port) || rows(int(port)).empty()) {
        return command().usage();
    }
    if (w.size() == 2) {
        std::string out;
        for (const Row &r : rows(int(port))) {
            out += std::string(r.name) + " " + std::to_string(*value(int(port), r.name)) + "\n";
        }
        return out;
    }
    // Checked before any read or write, so the dereferences of value() below always have a value.
    if (find(int(port), w[2]) == nullptr) return "error: port " + w[1] + " has no counter " + w[2];
    if (w.size() == 3) return std::to_string(*value(int(port), w[2]));
    uint32_t v = 0;
    if (!parseNumber(w[3], &v)) return command().usage();
    set(int(port), w[2], v);
    // Reads the register back rather than echoing v, so the reply shows what was actually kept.
    return w[2] + " " + hex8(*value(int(port), w[2]));
}

// The handler captures this object, which must therefore outlive the command.
board::ControlCommand Counters::command() {
    return {"counter", "PORT [NAME [VALUE]]",
            "shows the counter registers of a port (0-53) or one of them, or sets one (kept mod "
            "2^width)",
            [this](const std::vector<std::string> &words) { return answer(words); }};
}

}  // namespace chip

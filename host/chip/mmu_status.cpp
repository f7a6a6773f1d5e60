// The memory manager's status registers.
#include "host/chip/mmu_status.h"

#include "host/chip/chip.h"
#include "host/chip/chip_desc.h"
#include "host/chip/chip_layout.h"
#include "host/chip/qos_stage.h"

namespace chip {
namespace {

namespace header = layout::SCHAN_HEADER;

// Computes the bits of the discard, queue-limit and hold registers from live state at the moment
// of a read, so no copy has to be kept in step with the stage. The constructor looks up the
// register addresses once, and serve() compares a message's address with them. A read collects one
// bit per port or queue from qos_; a write to a latching register clears the matching bits there.
// The fault word acts on the same qos_ object.
constexpr int kQueues = 8;
constexpr uint32_t kAllQueues = 0xffu;
constexpr uint32_t kPortSelect = 0x3fu;

}  // namespace

MmuStatus::MmuStatus(QosStage &qos, std::function<uint32_t(SbusBlocks &, int)> cells)
    : qos_(qos), cells_(std::move(cells)) {
    disc_ = SbusBlocks::registerAddress("BKP_DISC_BMAP");
    discHi_ = SbusBlocks::registerAddress("BKP_DISC_BMAP_HI");
    for (int q = 0; q < kQueues; ++q) hol_[q] = SbusBlocks::registerAddress("HOL_STAT_BMAP", 0, q);
    holHi_ = SbusBlocks::registerAddress("HOL_STAT_BMAP_HI");
    select_ = SbusBlocks::registerAddress("HOLD_COS_PORT_SELECT");
    hold_ = SbusBlocks::registerAddress("HOLD_COS0");
}

uint64_t MmuStatus::opcodes() const {
    return opcodeBit(layout::READ_REG_CMD) | opcodeBit(layout::WRITE_REG_CMD);
}

uint32_t MmuStatus::addressBlocks() const {
    return addressBlockBit(disc_) | addressBlockBit(hol_[0]) | addressBlockBit(hold_);
}

// The 32 ports from `first` whose back-pressure meter discarded.
uint32_t MmuStatus::discardWord(int first) const {
    uint32_t w = 0;
    for (int b = 0; b < 32; ++b) {
        // With first = 32, a discard at port 35 sets bit 3, so the word is 0x8.
        if (qos_.discarded(first + b)) w |= 1u << b;
    }
    return w;
}

// The 32 ports from `first` with one of `queues` at its limit.
uint32_t MmuStatus::limitWord(int first, uint32_t queues) const {
    uint32_t w = 0;
    for (int b = 0; b < 32; ++b) {
        // Limits of queues outside the mask are ignored: a port with only queue 2 at its limit
        // shows for 1u << 2 but not for 1u << 3.
        if (qos_.limitQueues(first + b) & queues) w |= 1u << b;
    }
    return w;
}

void MmuStatus::clearDiscards(int first) {
    for (int b = 0; b < 32; ++b) qos_.clearDiscarded(first + b);
}

void MmuStatus::clearLimits(int first, uint32_t queues) {
    for (int b = 0; b < 32; ++b) qos_.clearLimitQueues(first + b, queues);
}

bool MmuStatus::serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *) {
    // The address is in the second word, so a shorter message is left alone.
    if (words < 2) return false;
    const uint32_t op = header::OPCODE.get(msg[0]), addr = msg[1];
    // Stays -1 unless the address is one of the per-queue limit registers.
    int queue = -1;
    for (int q = 0; q < kQueues; ++q) {
        if (addr == hol_[q]) queue = q;
    }
    if (op == layout::WRITE_REG_CMD) {
        if (addr == disc_) clearDiscards(0);
        if (addr == discHi_) clearDiscards(32);
        if (queue >= 0) clearLimits(0, 1u << queue);
        if (addr == holHi_) clearLimits(32, kAllQueues);
        // The value written doesn't matter to later reads, which overwrite the register with a
        // fresh one first.
        return false;
    }
    uint32_t value = 0;
    if (addr == disc_) {
        value = discardWord(0);
    } else if (addr == discHi_) {
        value = discardWord(32);
    } else if (queue >= 0) {
        value = limitWord(0, 1u << queue);
    } else if (addr == holHi_) {
        value = limitWord(32, kAllQueues);
    } else if (addr == hold_) {
        // Port 0 is taken if the select register yields no value.
        uint32_t sel = 0;
        blocks.registerValue(select_, &sel);
        const int port = int(sel & kPortSelect);
        // Both sources are merged: queues 0 and 2 held at the meter (0x05) and cells in class 7
        // (0x80) give 0x85. An empty cells_ adds nothing.
        value = (qos_.heldQueues(port) | (cells_ ? cells_(blocks, port) : 0u)) & kAllQueues;
    } else {
        return false;
    }
    blocks.setRegisterValue(addr, value);
    return false;
}

std::vector<FaultWord> MmuStatus::faultWords() {
    return {
        {"egress-hold", "PORT on|off",
         "the egress of chip port PORT sends nothing, as to a far end that never takes a frame: "
         "its frames wait in their queues (up to HOLCOSPKTSETLIMIT, then drop); off lets them go",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             uint32_t port = 0;
             // Port 0 is refused, so the word accepts 1 to portCount - 1.
             if (a.size() != 2 || !parseNumber(a[0], &port) || port == 0 ||
                 port >= uint32_t(desc::portCount) || (a[1] != "on" && a[1] != "off")) {
                 return std::nullopt;
             }
             qos_.holdEgress(int(port), a[1] == "on");
             return "egress of port " + a[0] + (a[1] == "on" ? " held" : " released");
         }},
    };
}

void MmuStatus::clearFaults() {
    for (int port = 0; port < desc::portCount; ++port) qos_.holdEgress(port, false);
}

}  // namespace chip

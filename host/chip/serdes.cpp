// The internal SerDes model.
#include "host/chip/serdes.h"

#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

// Models the SerDes registers on top of Phy, which stores them, while the bits that depend on time
// or on the line are added when a register is read. Writes that can alter the line end in
// changed(), and resolve() works out the line from the control word, the banked words and the far
// end. That far end is partner_ in 1000BASE-X mode and the copper PHY in SGMII mode.
constexpr uint64_t kResetNs = 1'000'000;  // the reset bit clears after 1 ms
constexpr uint16_t kReset = 0x8000, kAnEnable = 0x1000, kPowerDown = 0x0800;

// Pause abilities as bits 8-7 of the advertisement and partner words.
uint16_t pauseBits(uint32_t a) {
    // The two bits are not one per direction: both abilities give 0x080, receive alone gives 0x180
    // and transmit alone 0x100.
    bool tx = a & ability::kPauseTx, rx = a & ability::kPauseRx;
    if (tx && rx) return 0x080;
    if (rx) return 0x180;
    return tx ? 0x100 : 0;
}

}  // namespace

SerdesPhy::SerdesPhy(uint16_t id0, uint16_t id1, bool has2500)
    : Phy(true, true), has2500_(has2500), resetNs_(kResetNs) {
    // Starts at 0x1140: autonegotiation on, full duplex, 1000 Mb/s.
    defineReg(0, kAnEnable | 0x0100 | 0x0040, 0, kReset | 0x0200);
    defineReg(1, 0x0149, 0xffff);
    // Bit 5 is the full-duplex ability that resolve() tests; bit 6, half duplex, starts clear.
    defineReg(4, 0x00a0);
    defineReg(5, 0, 0xffff);
    useConventions(kBlock1F);
    // Bit 0 set: the SerDes comes up in 1000BASE-X mode.
    defineBanked(0x10, 0, 0x0001);
    defineBanked(0x11, 0, 0);
    defineBanked(0x10, 1, 0);
    // Bit 0 set forbids 2.5 Gb/s, so even a SerDes with has2500 runs at 1000 until this is
    // cleared.
    defineBanked(0x10, 2, 0x0001);
    defineBanked(0x1b, 2, 0);
    defineBanked(0x17, 5, 0);
    defineBanked(0x1e, 5, 0);
    setIdentity(id0, id1);
    changed();
}

void SerdesPhy::setCopperSide(std::shared_ptr<Phy> copper) {
    std::lock_guard<std::mutex> g(m_);
    copper_ = std::move(copper);
    changed();
}

bool SerdesPhy::poweredDown() {
    std::lock_guard<std::mutex> g(m_);
    return regs_[0].value & kPowerDown;
}

// The time is compared when register 0 is read, so a change also stretches or shortens a reset
// already under way.
void SerdesPhy::setResetTime(uint64_t ns) {
    std::lock_guard<std::mutex> g(m_);
    resetNs_ = ns;
}

// A word that was never defined reads as 0, so the mode tests below see its bits clear.
uint16_t SerdesPhy::bank(int reg, int block) {
    auto it = banks_.find({reg, block});
    return it == banks_.end() ? 0 : it->second;
}

bool SerdesPhy::fiberMode() {
    return bank(0x10, 0) & 1;
}

bool SerdesPhy::can2500() {
    return has2500_ && !(bank(0x10, 2) & 1);
}

void SerdesPhy::written(int reg, uint16_t value) {
    if (reg == 0 && (value & kReset)) {
        for (auto &[n, r] : regs_) {
            // Registers 2 and 3 hold the identifier, which a reset leaves alone. Register 0 is
            // restored too, dropping the stored reset bit; readValue then shows it from resetAt_.
            if (n != 2 && n != 3) r.value = r.reset;
        }
        banks_ = banksReset_;
        resetAt_ = host::targetNanos();
        resetPending_ = resetStuck_;
    }
    // Comes after the restore, so the line is worked out from the reset values.
    if (reg == 0 || reg == 4) changed();
}

bool SerdesPhy::bankedRead(int reg, uint16_t *value) {
    // The base decides whether the register is banked and gives the stored word; the two status
    // words below are then replaced by live values.
    if (!Phy::bankedRead(reg, value)) return false;
    int block = selected_[0x1f];
    if (reg == 0x14 && block == 0) {
        *value = fiberMode() ? 0 : 1;
    } else if (reg == 0x1d && block == 2) {
        LineState s = settled();
        *value = (s.anComplete && (partner_.abilities & ability::k2500Full)) ? 1 : 0;
    }
    return true;
}

bool SerdesPhy::bankedWrite(int reg, uint16_t value) {
    int block = selected_[0x1f];
    // Writes to the two read-only words are taken as handled and dropped before the base could
    // store them.
    if (reg != 0x1f && ((reg == 0x14 && block == 0) || (reg == 0x1d && block == 2))) return true;
    if (!Phy::bankedWrite(reg, value)) return false;
    // Selecting another block changes no setting, so the line is left as it is.
    if (reg != 0x1f) changed();
    return true;
}

uint16_t SerdesPhy::readValue(int reg, uint16_t stored) {
    switch (reg) {
        case 0: {
            // A resetAt_ of 0 means no reset yet; without that test the bit would read 1 at the
            // start of target time.
            bool inReset = host::targetNanos() - resetAt_ < resetNs_ && resetAt_ != 0;
            return stored | resetBit() | (inReset ? kReset : 0);
        }
        case 1: {
            LineState s = settled();
            return stored | (s.link ? 0x0004 : 0) | (s.anComplete ? 0x0020 : 0);
        }
        case 5: {
            LineState s = settled();
            if (!fiberMode()) {
                if (!s.link) return 0x0001;
                uint16_t code = s.speed == 1000 ? 2 : s.speed == 100 ? 1 : 0;
                // A copper link at 100 Mb/s full duplex gives 0x8001 | 0x0400 | 0x1000 = 0x9401;
                // with no link just bit 0 is set.
                return uint16_t(0x8001 | (code << 10) | (s.fullDuplex ? 0x1000 : 0));
            }
            if (!s.anComplete) return 0;
            uint32_t a = partner_.abilities;
            // A partner with 1000 full duplex and both pause abilities reads as 0x20 | 0x80 =
            // 0xa0.
            return uint16_t((a & ability::k1000Full ? 0x20 : 0) |
                            (a & ability::k1000Half ? 0x40 : 0) | pauseBits(a));
        }
        default:
            return stored;
    }
}

LineState SerdesPhy::resolve() {
    uint16_t ctrl = regs_[0].value;
    if (ctrl & kPowerDown) return {};
    if (!fiberMode()) {
        if (!copper_) return {};
        LineState c = copper_->line();
        // The copper side's own flag is overwritten: completion here depends on this SerDes's
        // enable bit, the link and anHold_.
        c.anComplete = (ctrl & kAnEnable) && c.link && !anHold_;
        return c;
    }
    const LinkPartner &p = partner_;
    if (p.kind == LinkPartner::Kind::None) return {};
    bool fast = can2500() && (p.abilities & ability::k2500Full);
    if (ctrl & kAnEnable) {
        if (p.kind == LinkPartner::Kind::Forced) {
            // A forced partner does not negotiate, so the link comes up at 1000 with its duplex,
            // and autonegotiation stays incomplete.
            return p.speed == 1000 ? LineState{true, 1000, p.fullDuplex, false} : LineState{};
        }
        uint16_t adv = regs_[4].value;
        bool full = (adv & 0x20) && (p.abilities & ability::k1000Full);
        bool half = (adv & 0x40) && (p.abilities & ability::k1000Half);
        if (!full && !half) return {};
        int speed = fast && (bank(0x1b, 2) & 1) ? 2500 : 1000;
        // Full duplex wins when both modes are shared; half is the result when it is the one mode
        // in common.
        return {true, speed, full, !anHold_};
    }
    // Without autonegotiation both low bits must be set to force 2.5 Gb/s, and can2500() must
    // still allow it; otherwise the speed is 1000.
    int speed = (bank(0x1e, 5) & 3) == 3 && can2500() ? 2500 : 1000;
    if (p.kind == LinkPartner::Kind::Forced) {
        return p.speed == speed ? LineState{true, speed, p.fullDuplex, false} : LineState{};
    }
    bool match =
        speed == 2500 ? fast : (p.abilities & (ability::k1000Full | ability::k1000Half)) != 0;
    if (!match) return {};
    return {true, speed, true, false};
}

}  // namespace chip

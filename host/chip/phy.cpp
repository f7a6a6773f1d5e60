// The PHY framework and the generic IEEE PHY.
#include "host/chip/phy.h"

#include <algorithm>

#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

// The time base is host::targetNanos, so link timing follows the simulated target, not the host
// clock. changed() and powerOn() use this value; relink() uses longer times for a line that was
// up.
constexpr uint64_t kSettleNs = 10'000'000;  // 10 ms of target time

// Control register bits.
constexpr uint16_t kReset = 0x8000, kLoopback = 0x4000, kSpeedLsb = 0x2000, kAnEnable = 0x1000,
                   kPowerDown = 0x0800, kRestartAn = 0x0200, kDuplex = 0x0100, kSpeedMsb = 0x0040;
// Status register bits that follow the line.
constexpr uint16_t kLinkStatus = 0x0004, kAnComplete = 0x0020;

// Pause abilities as the advertisement's PAUSE and ASYM_PAUSE bits.
uint16_t pauseBits(uint32_t abilities, uint16_t pause, uint16_t asym) {
    bool tx = abilities & ability::kPauseTx, rx = abilities & ability::kPauseRx;
    if (tx && rx) return pause;
    if (rx) return pause | asym;
    return tx ? asym : 0;
}

// The inverse of pauseBits: the PAUSE bit alone means both directions, so the two functions must
// change together or an advertised ability reads back as another one.
uint32_t pauseAbilities(uint16_t reg, uint16_t pause, uint16_t asym) {
    bool p = reg & pause, a = reg & asym;
    if (p && !a) return ability::kPauseTx | ability::kPauseRx;
    if (p && a) return ability::kPauseRx;
    return a ? ability::kPauseTx : 0;
}

// The best common mode: speed and duplex, highest first.
struct Mode {
    uint32_t bit;
    int speed;
    bool full;
};
// GenericPhy::resolve takes the first entry both ends share, so the order is the priority: 1000
// half ranks above 100 full. An ability without an entry here cannot be negotiated.
constexpr Mode kModes[] = {
    {ability::k1000Full, 1000, true}, {ability::k1000Half, 1000, false},
    {ability::k100Full, 100, true},   {ability::k100Half, 100, false},
    {ability::k10Full, 10, true},     {ability::k10Half, 10, false},
};

// Both duplexes of one speed, e.g. 100 gives 0x8 | 0x4 = 0xC; a speed not in the table gives 0,
// which matches no partner.
uint32_t speedAbilities(int speed) {
    uint32_t out = 0;
    for (const Mode &m : kModes) {
        if (m.speed == speed) out |= m.bit;
    }
    return out;
}

}  // namespace

Phy::Phy(bool clause22, bool clause45) : clause22_(clause22), clause45_(clause45) {}

void Phy::defineReg(int reg, uint16_t reset, uint16_t readOnly, uint16_t selfClearing) {
    regs_[reg] = Reg{reset, readOnly, selfClearing, reset};
}

void Phy::defineReg45(int dev, int reg, uint16_t reset) {
    regs45Reset_[{dev, reg}] = reset;
    regs45_[{dev, reg}] = reset;
}

bool Phy::read22(int reg, uint16_t *value) {
    std::lock_guard<std::mutex> g(m_);
    if (absent_ || !clause22_) return false;
    // The banks come first, so a convention or register set that claims a number hides the plain
    // register there, and readValue is not applied to it. A number nobody defined starts from 0,
    // not from the bus's 0xFFFF.
    if (bankedRead(reg, value)) return true;
    auto it = regs_.find(reg);
    *value = readValue(reg, it == regs_.end() ? 0 : it->second.value);
    return true;
}

bool Phy::write22(int reg, uint16_t value) {
    std::lock_guard<std::mutex> g(m_);
    noteChange();
    if (absent_ || !clause22_) return false;
    // The present loopback bit replaces the written one before anything is stored. With control at
    // 0x1140, a write of 0x4140 becomes 0x0140: the other bits still take effect. The bankedRead
    // call covers kinds and register sets that keep control in a bank.
    if (reg == 0 && lbStuck_) {
        uint16_t now = 0;
        if (!bankedRead(0, &now)) now = regs_.count(0) ? regs_[0].value : 0;
        value = uint16_t((value & ~kLoopback) | (now & kLoopback));
    }
    if (bankedWrite(reg, value)) return true;
    auto it = regs_.find(reg);
    if (it == regs_.end()) return true;  // an unimplemented register ignores writes
    Reg &r = it->second;
    prior_ = r.value;
    // A line that only settles after a write that changed no setting (a driver rewriting the
    // advertisement before it changes the gigabit one) counts as up.
    const bool settling = host::targetNanos() - changedAt_ < settleNs_;
    const bool setting = reg == 0 || reg == 4 || reg == 9;
    // This must be sampled before the new value is stored, since settled() resolves the line from
    // the registers. During settling the line reads as down, so the remembered state stands in for
    // it.
    if (setting) priorLink_ = settling ? upBeforeSettle_ : settled().link;
    r.value = (r.value & r.readOnly) | (value & ~r.readOnly);
    written(reg, value);
    // This has to follow written(): settleUntil clears upBeforeSettle_ when the previous settling
    // is over, and that would lose the fact that this write found the line up.
    if (setting && !settling) upBeforeSettle_ = priorLink_;
    // Self-clearing bits go last so that written() still sees the register as stored. Writing
    // 0x1340 to a control register at 0x1140 restarts settling, then bit 0x0200 drops and 0x1140
    // remains.
    r.value &= ~r.selfClearing;
    return true;
}

bool Phy::read45(int dev, int reg, uint16_t *value) {
    std::lock_guard<std::mutex> g(m_);
    if (absent_ || !clause45_ || !answers45(dev)) return false;
    auto it = regs45_.find({dev, reg});
    *value = it == regs45_.end() ? 0 : it->second;
    return true;
}

bool Phy::write45(int dev, int reg, uint16_t value) {
    std::lock_guard<std::mutex> g(m_);
    noteChange();
    if (absent_ || !clause45_ || !answers45(dev)) return false;
    if (dev == 3 && reg == 0 && lbStuck_)
        value = uint16_t((value & ~kLoopback) | (regs45_[{dev, reg}] & kLoopback));
    // Unlike clause 22, a write to an undefined register creates it and it reads back, until
    // powerOn replaces the whole map with the reset one.
    regs45_[{dev, reg}] = value;
    return true;
}

void Phy::powerOn() {
    std::lock_guard<std::mutex> g(m_);
    noteChange();
    for (auto &[n, r] : regs_) r.value = r.reset;
    regs45_ = regs45Reset_;
    banks_ = banksReset_;
    selected_.clear();
    lbNoLink_ = false;
    resetStuck_ = resetPending_ = anHold_ = lbStuck_ = false;
    relinkMs_ = -1;
    upBeforeSettle_ = false;
    // Set directly rather than through changed(), which would keep the later end of a relink still
    // running; power-on cuts such a relink down to the plain settling time.
    changedAt_ = host::targetNanos();
    settleNs_ = kSettleNs;
}

void Phy::setPartner(const LinkPartner &partner) {
    std::lock_guard<std::mutex> g(m_);
    noteChange();
    partner_ = partner;
    changed();
}

LinkPartner Phy::partner() {
    std::lock_guard<std::mutex> g(m_);
    return partner_;
}

LineState Phy::line() {
    std::lock_guard<std::mutex> g(m_);
    return settled();
}

void Phy::setLoopbackNoLink(bool on) {
    std::lock_guard<std::mutex> g(m_);
    noteChange();
    lbNoLink_ = on;
}

void Phy::setAbsent(bool absent) {
    std::lock_guard<std::mutex> g(m_);
    noteChange();
    absent_ = absent;
}

bool Phy::absent() {
    std::lock_guard<std::mutex> g(m_);
    return absent_;
}

void Phy::setResetStuck(bool on) {
    std::lock_guard<std::mutex> g(m_);
    noteChange();
    resetStuck_ = on;
    // Lifting the fault also releases a reset bit already held, so control reads it clear at once.
    // Turning the fault on shows nothing until a kind's reset handling sets resetPending_.
    if (!on) resetPending_ = false;
}

void Phy::setLoopbackStuck(bool on) {
    std::lock_guard<std::mutex> g(m_);
    noteChange();
    lbStuck_ = on;
}

void Phy::setAnHold(bool on) {
    std::lock_guard<std::mutex> g(m_);
    anHold_ = on;
    changed();
}

void Phy::setRelinkMs(int ms) {
    std::lock_guard<std::mutex> g(m_);
    // All negative values fold to -1, the marker for the defaults, while 0 is a real setting: no
    // relink delay. A relink already running keeps its end.
    relinkMs_ = ms < 0 ? -1 : ms;
}

uint16_t Phy::resetBit() {
    return resetStuck_ && resetPending_ ? kReset : 0;
}

void Phy::setIdentity(uint16_t id0, uint16_t id1) {
    std::lock_guard<std::mutex> g(m_);
    // Value and reset value are both set, so the identifier survives power-on, and the full
    // read-only mask makes MDIO writes to registers 2 and 3 leave it alone. With clause 45 the
    // same words appear in device 1.
    for (auto [reg, v] : {std::pair<int, uint16_t>{2, id0}, {3, id1}}) {
        Reg &r = regs_[reg];
        r.reset = r.value = v;
        r.readOnly = 0xffff;
        if (clause45_) regs45_[{1, reg}] = regs45Reset_[{1, reg}] = v;
    }
}

uint16_t Phy::id0() {
    std::lock_guard<std::mutex> g(m_);
    return regs_.count(2) ? regs_[2].value : 0xffff;
}

uint16_t Phy::id1() {
    std::lock_guard<std::mutex> g(m_);
    return regs_.count(3) ? regs_[3].value : 0xffff;
}

// Called with m_ held, and m_ is not recursive: an override must use settled() and partner_ rather
// than line() or partner(), which would lock again.
void Phy::written(int, uint16_t) {}

uint16_t Phy::readValue(int, uint16_t stored) {
    return stored;
}

void Phy::changed() {
    settleUntil(host::targetNanos() + kSettleNs);
}

// A settling time already running ends no earlier than it would have. An end the caller read
// before now may lie behind it (target time moves on between the two reads, far at a high time
// scale on a busy host): that settling is over, never one that wraps round to no end.
void Phy::settleUntil(uint64_t endNs) {
    const uint64_t now = host::targetNanos();
    endNs = std::max(endNs, now);
    // A settling time begun by anything but a register write starts from a line not known up.
    if (now - changedAt_ >= settleNs_) upBeforeSettle_ = false;
    const uint64_t running = changedAt_ + settleNs_;
    if (running > endNs && running > now) endNs = running;
    changedAt_ = now;
    settleNs_ = endNs - now;
}

void Phy::relink(bool autoneg) {
    // A line that was down has no link to lose, so it gets the short settling time; priorLink_
    // comes from write22, which must have sampled it for this same write.
    if (!priorLink_) {
        changed();
        return;
    }
    const uint64_t ms = relinkMs_ >= 0 ? uint64_t(relinkMs_) : autoneg ? 2000u : 500u;
    settleUntil(host::targetNanos() + ms * 1'000'000u);
}

bool Phy::loopbackOn() {
    return regs_.count(0) && (regs_[0].value & kLoopback);
}

LineState Phy::settled() {
    // Loopback bypasses the settling time and forces link on, since the far end plays no part;
    // resolve() still supplies speed and duplex.
    if (loopbackOn()) {
        if (lbNoLink_) return {};
        LineState s = resolve();
        s.link = true;
        return s;
    }
    // An empty state also clears anComplete, so the partner ability registers of GenericPhy read 0
    // while the line settles.
    if (host::targetNanos() - changedAt_ < settleNs_) return {};
    return resolve();
}

void Phy::defineBanked(int selector, int bank, uint16_t reset) {
    banksReset_[{selector, bank}] = banks_[{selector, bank}] = reset;
}

bool Phy::bankedRead(int reg, uint16_t *value) {
    // Indexing inserts a missing entry as 0, so until a driver selects something, reads go to bank
    // 0; a bank never written or defined likewise reads 0.
    int sel = selected_[reg];
    if (reg == 0x18 && (conventions_ & kAuxShadow18)) {
        *value = uint16_t((banks_[{0x18, sel}] & 0xfff8) | sel);
    } else if (reg == 0x1c && (conventions_ & kShadow1C)) {
        *value = uint16_t((sel << 10) | (banks_[{0x1c, sel}] & 0x3ff));
    } else if ((reg == 0x15 || reg == 0x17) && (conventions_ & kExpansion)) {
        *value = reg == 0x17 ? uint16_t(selected_[0x17]) : banks_[{0x15, selected_[0x17]}];
    } else if (reg == 0x1d && (conventions_ & kBank1D)) {
        *value = banks_[{0x1d, sel}];
    } else if (conventions_ & kBlock1F) {
        if (reg == 0x1f) {
            *value = uint16_t(selected_[0x1f]);
        } else if (reg >= 0x10 && reg <= 0x1e) {
            *value = banks_[{reg, selected_[0x1f]}];
        } else {
            // False sends the access on to the plain register file, which serves registers 0-15 of
            // a block-switched PHY.
            return false;
        }
    } else {
        return false;
    }
    return true;
}

bool Phy::bankedWrite(int reg, uint16_t value) {
    if (reg == 0x18 && (conventions_ & kAuxShadow18)) {
        int n = value & 7;
        // Number 7 doubles as the select command: 0x2007 stores nothing and selects shadow 2 for
        // reads, while a word with bit 15 and 7 in its low bits is stored in shadow 7.
        if (n == 7 && !(value & 0x8000)) {
            selected_[0x18] = (value >> 12) & 7;
        } else {
            banks_[{0x18, n}] = value;
        }
    } else if (reg == 0x1c && (conventions_ & kShadow1C)) {
        // 0xFC01 writes 1 to shadow 0x1F; 0x7C00 selects that shadow for reads. A write does not
        // move the read selection, so reading back another shadow needs its own select.
        int n = (value >> 10) & 0x1f;
        if (value & 0x8000) {
            banks_[{0x1c, n}] = value & 0x3ff;
        } else {
            selected_[0x1c] = n;
        }
    } else if (reg == 0x17 && (conventions_ & kExpansion)) {
        selected_[0x17] = value;
    } else if (reg == 0x15 && (conventions_ & kExpansion)) {
        banks_[{0x15, selected_[0x17]}] = value;
    } else if (reg == 0x1d && (conventions_ & kBank1D)) {
        // Selecting bank 1 drops the rest of the word, so bank 1 keeps its power-on value here. A
        // bank 0 write also points reads back at bank 0.
        if (value & 0x8000) {
            selected_[0x1d] = 1;
        } else {
            banks_[{0x1d, 0}] = value & 0x7fff;
            selected_[0x1d] = 0;
        }
    } else if (conventions_ & kBlock1F) {
        if (reg == 0x1f) {
            selected_[0x1f] = value;
        } else if (reg >= 0x10 && reg <= 0x1e) {
            banks_[{reg, selected_[0x1f]}] = value;
        } else {
            return false;
        }
    } else {
        return false;
    }
    return true;
}

GenericPhy::GenericPhy(Medium medium, uint16_t id0, uint16_t id1, bool clause45)
    : Phy(true, clause45), medium_(medium) {
    bool copper = medium == Medium::Copper;
    // The reset value is 0x1140: autonegotiation on, full duplex, 1000 Mb/s. Reset and restart are
    // self-clearing, so polling control after a reset sees it finished at once unless the stuck
    // fault is on.
    defineReg(0, kAnEnable | kDuplex | kSpeedMsb, 0, kReset | kRestartAn);
    // The stored status leaves link (0x0004) and autonegotiation complete (0x0020) clear, because
    // readValue ORs them in from the line; a constant with either bit set would show it
    // permanently.
    defineReg(1, copper ? 0x7949 : 0x0149, 0xffff);
    defineReg(4, copper ? 0x01e1 : 0x0020);
    defineReg(5, 0, 0xffff);
    defineReg(6, 0, 0xffff);
    if (copper) {
        defineReg(9, 0x0300);
        defineReg(10, 0, 0xffff);
    }
    defineReg(15, copper ? 0x3000 : 0xc000, 0xffff);
    if (copper) {
        defineReg(0x10, 0);
        useConventions(kAuxShadow18 | kShadow1C | kExpansion | kBank1D);
    }
    setIdentity(id0, id1);
    changed();
}

void GenericPhy::written(int reg, uint16_t value) {
    // A reset restores the registers except the identifier, and drops banks and selections. It
    // then falls through to changed() below, not relink(), so it costs the short settling time.
    if (reg == 0 && (value & kReset)) {
        for (auto &[n, r] : regs_) {
            if (n != 2 && n != 3) r.value = r.reset;
        }
        banks_ = banksReset_;
        selected_.clear();
        resetPending_ = resetStuck_;
    }
    constexpr uint16_t kSettings = kSpeedLsb | kSpeedMsb | kDuplex | kAnEnable;
    const uint16_t now = regs_[reg].value;
    const bool an = (regs_[0].value & kAnEnable) != 0;
    // Only a real change of these bits relinks: 0x1140 to 0x0140 takes the forced time, while
    // setting power-down or loopback, or rewriting the same value, goes to changed().
    // Advertisement changes count only while autonegotiation is on.
    if (reg == 0 && !(value & kReset) && ((prior_ ^ now) & kSettings)) {
        relink(an);
    } else if ((reg == 4 || reg == 9) && an && prior_ != now) {
        relink(true);
    } else if (reg == 0 || reg == 4 || reg == 9) {
        changed();
    }
}

uint32_t GenericPhy::localAbilities() {
    uint16_t adv = regs_[4].value;
    // The same advertisement bits mean different modes per medium: 0x20 is 1000 full here and 10
    // half on copper. Returning early also keeps regs_[9] from creating a register the fiber kind
    // does not define.
    if (medium_ == Medium::Fiber1000X) {
        return (adv & 0x20 ? ability::k1000Full : 0) | (adv & 0x40 ? ability::k1000Half : 0) |
               pauseAbilities(adv, 0x80, 0x100);
    }
    uint16_t gig = regs_[9].value;
    return (adv & 0x20 ? ability::k10Half : 0) | (adv & 0x40 ? ability::k10Full : 0) |
           (adv & 0x80 ? ability::k100Half : 0) | (adv & 0x100 ? ability::k100Full : 0) |
           (gig & 0x100 ? ability::k1000Half : 0) | (gig & 0x200 ? ability::k1000Full : 0) |
           pauseAbilities(adv, 0x400, 0x800);
}

LineState GenericPhy::resolve() {
    uint16_t ctrl = regs_[0].value;
    if (ctrl & kPowerDown) return {};
    int forcedSpeed = medium_ == Medium::Fiber1000X ? 1000
                      : (ctrl & kSpeedMsb)          ? 1000
                      : (ctrl & kSpeedLsb)          ? 100
                                                    : 10;
    bool forcedFull = ctrl & kDuplex;
    // Tested before the partner, so loopback resolves with nothing attached.
    if (ctrl & kLoopback) return {true, forcedSpeed, forcedFull, false};
    const LinkPartner &p = partner_;
    if (p.kind == LinkPartner::Kind::None) return {};
    if (ctrl & kAnEnable) {
        if (p.kind == LinkPartner::Kind::Forced) {
            // Parallel detection: the partner's speed, half duplex.
            return {true, p.speed, false, false};
        }
        uint32_t common = localAbilities() & p.abilities;
        // With the copper defaults and a partner offering 100 full and 10 full, the common set is
        // 0xA and the first hit is 100 full. The autonegotiation hold fault keeps the link but
        // withholds completion.
        for (const Mode &m : kModes) {
            if (common & m.bit) return {true, m.speed, m.full, !anHold_};
        }
        return {};
    }
    // Only the speed has to match. Duplex is taken from this side's control register, so a duplex
    // mismatch still gives link, as on a real line.
    bool match = p.kind == LinkPartner::Kind::Forced ? p.speed == forcedSpeed
                                                     : (p.abilities & speedAbilities(forcedSpeed));
    if (!match) return {};
    return {true, forcedSpeed, forcedFull, false};
}

bool GenericPhy::fiberSet() {
    auto it = banks_.find({0x1c, 0x1f});
    return it != banks_.end() && (it->second & 1);
}

// Registers 0-15 of the 1000BASE-X set are plain storage; the copper set's line stays.
bool GenericPhy::bankedRead(int reg, uint16_t *value) {
    // Bank key 0x100 lies above the 5-bit clause-22 register numbers, so it cannot collide with a
    // convention's selector. Returning true skips readValue, so status in this set does not follow
    // the line.
    if (reg < 16 && fiberSet()) {
        *value = banks_[{0x100, reg}];
        return true;
    }
    return Phy::bankedRead(reg, value);
}

bool GenericPhy::bankedWrite(int reg, uint16_t value) {
    if (reg < 16 && fiberSet()) {
        banks_[{0x100, reg}] = value;
        return true;
    }
    return Phy::bankedWrite(reg, value);
}

uint16_t GenericPhy::readValue(int reg, uint16_t stored) {
    switch (reg) {
        case 0:
            return stored | resetBit();
        case 1: {
            // The link bit is computed afresh on each read, not latched: a drop that ended before
            // the read leaves no trace.
            LineState s = settled();
            return stored | (s.link ? kLinkStatus : 0) | (s.anComplete ? kAnComplete : 0);
        }
        case 5: {
            LineState s = settled();
            // Without completed negotiation no partner word was exchanged, so a forced partner
            // reads as 0 even though link is up. A copper partner with 100 full and both pause
            // directions reads 0x4001 | 0x100 | 0x400 = 0x4501.
            if (!s.anComplete) return 0;
            uint32_t a = partner_.abilities;
            if (medium_ == Medium::Fiber1000X) {
                return 0x4000 | (a & ability::k1000Full ? 0x20 : 0) |
                       (a & ability::k1000Half ? 0x40 : 0) | pauseBits(a, 0x80, 0x100);
            }
            return 0x4001 | (a & ability::k10Half ? 0x20 : 0) | (a & ability::k10Full ? 0x40 : 0) |
                   (a & ability::k100Half ? 0x80 : 0) | (a & ability::k100Full ? 0x100 : 0) |
                   pauseBits(a, 0x400, 0x800);
        }
        case 10: {
            LineState s = settled();
            if (!s.anComplete) return 0;
            uint32_t a = partner_.abilities;
            // The partner's gigabit bits sit two places above the local ones in register 9: 1000
            // full is 0x800 here and 0x200 there.
            return (a & ability::k1000Full ? 0x800 : 0) | (a & ability::k1000Half ? 0x400 : 0);
        }
        default:
            return stored;
    }
}

}  // namespace chip

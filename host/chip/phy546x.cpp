// The DIR546x dual-media PHY model.
#include "host/chip/phy546x.h"

#include <cmath>
#include <mutex>

#include "host/chip/chip.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

// Models a PHY whose link comes from copper or fiber, with cable faults that its diagnostics can
// find. Register accesses enter through bankedRead() and bankedWrite(), which try the fiber set,
// then the DSP window, then the generic PHY. Tap readout needs an order: a pulse write, a freeze
// write that renders the taps through image(), then reads that step through them. The test engine
// computes its words at the start write and shows them once the settle time is over. Line setters
// take the plain mutex m_, so code holding it must not call them; the private helpers take no
// lock.
constexpr uint64_t kSettleNs = 10'000'000;  // fiber link and the test engine: 10 ms
constexpr int32_t kResidual = 8;            // the near-end residual of taps 0-3
// Lies above any 5-bit register number, so it cannot collide with shadow keys such as 0x18 or
// 0x1c.
constexpr int kFiber = 0x100;               // bank key of the 1000BASE-X registers

// Families of the echo canceller by identifier (registers 2 and 3, revision cleared): 0 none.
int familyOf(uint16_t id0, uint16_t id1) {
    // For example 0x0020 and 0x60B3 give 0x002060B0, which is family 2.
    uint32_t id = (uint32_t(id0) << 16) | (id1 & 0xFFF0);
    static const uint32_t f1[] = {0x002060A0};
    static const uint32_t f2[] = {0x002060B0, 0x002060C0, 0x002060D0, 0x00206100, 0x00206150,
                                  0x00206180, 0x002061A0, 0x00206340, 0x00206350, 0x00206360,
                                  0x002063B0, 0x0143BCD0, 0x0143BCF0};
    static const uint32_t f3[] = {0x0143BC80, 0x0143BC90, 0x0143BCA0, 0x0143BCB0,
                                  0x0143BE80, 0x0143BE90, 0x0143BEA0, 0x0143BEB0};
    for (uint32_t v : f1) {
        if (v == id) return 1;
    }
    for (uint32_t v : f2) {
        if (v == id) return 2;
    }
    for (uint32_t v : f3) {
        if (v == id) return 3;
    }
    return 0;
}

// The curves at n = trace index / 2.
double curve(double a, double r, int n, int flatFrom, double flat) {
    return n >= flatFrom ? flat : std::round(a * std::pow(r, n));
}
double ownCurve(int n) {  // the own-echo rule
    return curve(22743.48, 0.980844, n, 150, 1259);
}
double ownCurveOf(int family, int n) {  // families 1 and 2 hold it at 3428 for n 63-97
    // The plateau cuts below the exponential, which is still about 6700 at n 63.
    return family != 3 && n >= 63 && n <= 97 ? 3428 : ownCurve(n);
}
double endCurve(bool linked, int n) {  // the cable-end rule: down, up
    return linked ? curve(116.24, 0.996695, n, 147, 71) : curve(1743.36, 0.984102, n, 150, 158);
}

// Per family the own-echo scale and the largest ratio of the cable-end search's scale.
struct FamilyScale {
    // The threshold is ownCurveOf() * num / den, so family 3 works at half the curve.
    double num, den;
    double endRatio[2];  // down, up
};
FamilyScale scaleOf(int family) {
    switch (family) {
        case 1:
            return {3, 1, {16.0 / 9, 20.0 / 9}};
        case 2:
            return {1, 1, {4.0 / 6, 4.0 / 2}};
        default:
            return {1, 2, {4.0 / 6, 4.0 / 2}};
    }
}

// Bits of a tap's signed value, sign included: 17 bits hold up to 65535. image() clamps to this
// width and tapWord() splits by it, so both must use the same table.
int widthOf(int family, int tap) {
    switch (family) {
        case 1:
            return tap < 64 ? 19 : 16;
        case 2:
            return tap < 64 ? 17 : 14;
        default:
            return tap < 32 ? 17 : tap < 64 ? 16 : tap < 96 ? 15 : tap < 128 ? 14 : 13;
    }
}

int tapOf(int metres) {
    // 20 m gives 24727 * 2 / 823 = 60.09, so index 60 and tap 30. Even 0 m lands on tap 5, clear
    // of the residual in taps 0-3.
    long i = std::lround((1000.0 * metres + 4727) * 2 / 823);
    // From 154 m on the index passes the last tap, so all longer distances share tap 191.
    return int(std::min(i / 2, 191L));
}

}  // namespace

// Noise alone is no fault: a noisy pair does not keep resolve() from linking.
bool Cable::faulty() const {
    for (const CablePair &p : pairs) {
        if (p.fault != CablePair::Fault::None) return true;
    }
    return false;
}

Dir546xPhy::Dir546xPhy(uint16_t id0, uint16_t id1) : GenericPhy(Medium::Copper, id0, id1) {
    defineReg(0x1E, 0);
    defineBanked(kFiber, 0, 0x1940);  // autonegotiation, full duplex, 1000, powered down
    // Link and autonegotiation-complete are clear here; fiberRead() adds them live.
    defineBanked(kFiber, 1, 0x0149);
    defineBanked(kFiber, 4, 0x00A0);  // 1000full, pause
}

void Dir546xPhy::setCable(const Cable &cable) {
    std::lock_guard<std::mutex> g(m_);
    // Setters that can alter the link bracket the edit: noteChange() before it, changed() after
    // it.
    noteChange();
    cable_ = cable;
    changed();
}

Cable Dir546xPhy::cable() {
    std::lock_guard<std::mutex> g(m_);
    return cable_;
}

void Dir546xPhy::setNoise(int pair, bool on) {
    std::lock_guard<std::mutex> g(m_);
    // The mask keeps the index in range, so 5 addresses pair 1.
    cable_.pairs[size_t(pair & 3)].noisy = on;
}

void Dir546xPhy::setFiberPartner(bool on) {
    std::lock_guard<std::mutex> g(m_);
    noteChange();
    fiberPartner_ = on;
    changed();
}

void Dir546xPhy::setVariantS(bool on) {
    std::lock_guard<std::mutex> g(m_);
    // No changed() follows, as the variant shows only in shadow 0x1F and has no part in the link
    // decision.
    noteChange();
    variantS_ = on;
}

void Dir546xPhy::engineHang(bool on) {
    std::lock_guard<std::mutex> g(m_);
    engineHang_ = on;
}

void Dir546xPhy::engineWords(uint16_t result, uint16_t ab, uint16_t cd) {
    std::lock_guard<std::mutex> g(m_);
    // Ending the hang acts on a pass already started, but the fixed words are taken up only by the
    // next engineStart().
    engineHang_ = false;
    engineFixed_ = true;
    fixed_[0] = result, fixed_[1] = ab, fixed_[2] = cd;
}

void Dir546xPhy::engineNormal() {
    std::lock_guard<std::mutex> g(m_);
    engineHang_ = engineFixed_ = false;
}

void Dir546xPhy::restoreLine() {
    std::lock_guard<std::mutex> g(m_);
    noteChange();
    cable_ = Cable{};
    fiberPartner_ = variantS_ = engineHang_ = engineFixed_ = false;
    changed();
}

// Builds the cable in a local and installs it only after the last word parses, so an error leaves
// the old cable in place. "50 crossed A open 20" gives a crossed 50 m cable with pair A open at 20
// m.
std::string Dir546xPhy::parseCable(const std::vector<std::string> &words) {
    auto pairOf = [](const std::string &w) {
        return w.size() == 1 && w[0] >= 'A' && w[0] <= 'D'   ? w[0] - 'A'
               : w.size() == 1 && w[0] >= 'a' && w[0] <= 'd' ? w[0] - 'a'
                                                             : -1;
    };
    Cable c;
    if (words.size() == 1 && words[0] == "none") {
        c.present = false;
        setCable(c);
        return "";
    }
    uint32_t len = 0, m = 0;
    // The 250 m limit also keeps each length within the one byte engineStart() has for it.
    if (words.empty() || !parseNumber(words[0], &len) || len > 250) return "a cable length";
    c.metres = int(len);
    size_t at = 1;
    if (at < words.size() && words[at] == "crossed") {
        c.crossed = true;
        ++at;
    }
    while (at < words.size()) {
        int p = pairOf(words[at]);
        if (p < 0 || at + 2 >= words.size()) return "a pair fault";
        const std::string &what = words[at + 1];
        if (what == "open" || what == "short") {
            // A fault cannot lie beyond the cable's end.
            if (!parseNumber(words[at + 2], &m) || m > len) return "a pair fault";
            c.pairs[size_t(p)].fault =
                what == "open" ? CablePair::Fault::Open : CablePair::Fault::Short;
            c.pairs[size_t(p)].metres = int(m);
            at += 3;
            continue;
        }
        if (what != "crosstalk" || at + 3 >= words.size()) return "a pair fault";
        int q = pairOf(words[at + 2]);
        if (q < 0 || q == p || !parseNumber(words[at + 3], &m) || m > len) return "a pair fault";
        // Both pairs record each other, so a pulse on either one shows up on the other in image().
        for (auto [x, y] : {std::pair<int, int>{p, q}, {q, p}}) {
            c.pairs[size_t(x)].fault = CablePair::Fault::Crosstalk;
            c.pairs[size_t(x)].other = y;
            c.pairs[size_t(x)].metres = int(m);
        }
        at += 4;
    }
    // The words carry no noise setting, so the current one is kept. cable() and setCable() each
    // take m_, so it must not be held here.
    for (size_t i = 0; i < 4; ++i) c.pairs[i].noisy = cable().pairs[i].noisy;
    setCable(c);
    return "";
}

// Faults are not looked at: a broken cable with a partner still shows energy though resolve()
// gives no link.
bool Dir546xPhy::copperEnergy() {
    return cable_.present && partner_.kind != LinkPartner::Kind::None;
}

bool Dir546xPhy::fiberSet() {
    // find() leaves the bank map untouched; a missing word means the copper set.
    auto it = banks_.find({0x1c, 0x1f});
    return it != banks_.end() && (it->second & 1);
}

Dir546xPhy::Carried Dir546xPhy::carried() {
    uint16_t amd = banks_[{0x1c, 0x1e}];
    // Automatic choice: the preferred medium wins unless only the other one has a signal, so with
    // both silent it is the preferred one.
    if (amd & 1) {
        bool copper = copperEnergy(), fiber = fiberPartner_;
        if (amd & 2) return fiber || !copper ? Carried::Fiber : Carried::Copper;
        return copper || !fiber ? Carried::Copper : Carried::Fiber;
    }
    // Only 01 in bits 2-1 forces fiber: 0x0002 selects it, while 0x0006 gives 3 and so copper.
    return ((banks_[{0x1c, 0x1f}] >> 1) & 3) == 1 ? Carried::Fiber : Carried::Copper;
}

bool Dir546xPhy::externalLoopback() {
    std::lock_guard<std::mutex> g(m_);
    return carried() == Carried::Copper && (banks_[{0x18, 0}] & 0x8000) && !lbNoLink_;
}

bool Dir546xPhy::remoteLoopback() {
    std::lock_guard<std::mutex> g(m_);
    auto it = banks_.find({0x18, 4});
    return it != banks_.end() && (it->second & 0x8000);
}

bool Dir546xPhy::isolated() {
    std::lock_guard<std::mutex> g(m_);
    auto it = banks_.find({0x18, 2});
    return it != banks_.end() && (it->second & 0x0020);
}

LineState Dir546xPhy::resolve() {
    // Tested before the cable, since the loopback links even with the cable absent or faulty.
    if (carried() == Carried::Copper && (banks_[{0x18, 0}] & 0x8000)) {
        if (lbNoLink_) return {};
        return {true, 1000, true, false};
    }
    if (carried() != Carried::Copper || !cable_.present || cable_.faulty()) return {};
    return GenericPhy::resolve();
}

LineState Dir546xPhy::fiberLine() {
    uint16_t ctrl = banks_[{kFiber, 0}];
    // Loopback comes first: it links without a partner, without settling, and even while powered
    // down.
    if (ctrl & 0x4000) return {true, 1000, true, false};
    if (!fiberPartner_ || (ctrl & 0x0800) || carried() != Carried::Fiber) return {};
    if (host::targetNanos() - changedAt_ < kSettleNs) return {};
    // The link is up with or without autonegotiation; bit 12 and anHold_ decide only whether it
    // reports complete.
    return {true, 1000, true, (ctrl & 0x1000) && !anHold_};
}

uint16_t Dir546xPhy::fiberRead(int reg) {
    uint16_t v = banks_[{kFiber, reg}];
    if (reg == 1) {
        LineState s = fiberLine();
        // With link and autonegotiation up, the initial 0x0149 reads as 0x016D.
        return v | (s.link ? 0x0004 : 0) | (s.anComplete ? 0x0020 : 0);
    }
    // The partner's ability word exists only once autonegotiation is complete.
    if (reg == 5) return fiberLine().anComplete ? 0x40A0 : 0;
    return v;
}

void Dir546xPhy::fiberWrite(int reg, uint16_t value) {
    // Read-only registers: the write is swallowed here and does not reach the copper register of
    // the same number.
    if (reg == 1 || reg == 5) return;
    // A reset discards the written value, so bit 15 is not stored and reads back clear.
    if (reg == 0 && (value & 0x8000)) {
        for (int r = 0; r < 16; ++r) {
            auto it = banksReset_.find({kFiber, r});
            banks_[{kFiber, r}] = it == banksReset_.end() ? 0 : it->second;
        }
    } else {
        // Restart, bit 9, clears itself: 0x1340 is stored as 0x1140.
        banks_[{kFiber, reg}] = reg == 0 ? uint16_t(value & ~0x0200) : value;
    }
    if (reg == 0 || reg == 4) changed();
}

bool Dir546xPhy::bankedRead(int reg, uint16_t *value) {
    // Must come first, because the fiber set hides the copper registers 0-15.
    if (reg < 16 && fiberSet()) {
        *value = fiberRead(reg);
        return true;
    }
    if (reg == 0x1c && selected_[0x1c] == 0x1f) {
        // The low three bits are the stored settings, the others live signals. Forced fiber with
        // copper energy only reads 0x7C22, the selector included.
        uint16_t data = uint16_t((banks_[{0x1c, 0x1f}] & 0x7) | (copperEnergy() ? 0x20 : 0) |
                                 (fiberPartner_ ? 0x10 : 0) | (variantS_ ? 0x08 : 0));
        *value = uint16_t((0x1f << 10) | data);
        return true;
    }
    if (reg == 0x15 || reg == 0x16) {
        int sel = selected_[0x17];
        if (dspRead(sel, reg, value)) return true;
        // Register 0x16 keeps one word per window address; an unclaimed 0x15 goes on to the
        // generic PHY.
        if (reg == 0x16) {
            *value = banks_[{0x16, sel}];
            return true;
        }
    }
    return GenericPhy::bankedRead(reg, value);
}

bool Dir546xPhy::bankedWrite(int reg, uint16_t value) {
    if (reg < 16 && fiberSet()) {
        fiberWrite(reg, value);
        return true;
    }
    if (reg == 0x15 || reg == 0x16) {
        int sel = selected_[0x17];
        if (dspWrite(sel, reg, value)) return true;
        if (reg == 0x16) {
            banks_[{0x16, sel}] = value;
            return true;
        }
    }
    return GenericPhy::bankedWrite(reg, value);
}

bool Dir546xPhy::dspRead(int sel, int reg, uint16_t *value) {
    if (reg != 0x15) return false;
    // 0x2300 splits into pair 1, sub 0x300. Each read there moves that pair's pointer one word on,
    // wrapping after 384, two words for each of 192 taps.
    int pair = sel >> 13, sub = sel & 0x1FFF;
    if (pair < 4 && sub == 2) {
        *value = cable_.pairs[size_t(pair)].noisy ? 50 : 0;
    } else if (pair < 4 && sub == 0x300) {
        *value = tapWord(pair, tapPtr_[size_t(pair)]++ % 384);
    } else if (sel == 0x0005) {
        *value = uint16_t(0x0020 | (cable_.crossed ? 0x0003 : 0));
    } else if (sel >= 0x0F11 && sel <= 0x0F13) {
        *value = engineRead(sel);
    } else {
        return false;
    }
    return true;
}

bool Dir546xPhy::dspWrite(int sel, int reg, uint16_t value) {
    int pair = sel >> 13, sub = sel & 0x1FFF;
    if (reg == 0x16 && pair < 4 && sub == 0x300) {
        banks_[{0x16, sel}] = value;
        // Rewinds only this pair's pointer but renders all four pairs again, from the last pulse
        // and the cable as it is now.
        if (value & 0x0800) {
            tapPtr_[size_t(pair)] = 0;
            image(pulse_, &taps_);
        }
        return true;
    }
    if (reg != 0x15) return false;
    // 0x8005 decodes as pair 4, so the per-pair test below cannot match it as well.
    if (sel == 0x8005 && value == 0x2000) fire(4);
    if (pair < 4 && sub == 5 && value == 0x2000) fire(pair);
    if (sel == 0x0F10) engineStart(value);
    return false;  // kept as the expansion register's word as well
}

void Dir546xPhy::fire(int pulse) {
    // Only remembered: the taps stay as they were until a freeze write renders them.
    pulse_ = pulse;
}

void Dir546xPhy::image(int pulse, std::array<std::array<int32_t, 192>, 4> *taps) {
    for (auto &t : *taps) {
        t.fill(0);
        for (int i = 0; i < 4; ++i) t[size_t(i)] = kResidual;
    }
    int family = familyOf(regs_[2].value, regs_[3].value);
    // An unknown identifier shows the residual and nothing else.
    if (family == 0) return;
    FamilyScale sc = scaleOf(family);
    auto put = [&](int pair, int metres, double value) {
        int t = tapOf(metres);
        // Rounding up keeps the magnitude above the threshold it was made from, and the clamp
        // keeps it from spilling into the sign bit.
        int32_t max = (1 << (widthOf(family, t) - 1)) - 1;
        int32_t v = int32_t(std::min(std::ceil(std::fabs(value)), double(max)));
        (*taps)[size_t(pair)][size_t(t)] = value < 0 ? -v : v;
    };
    bool linked = settled().link;
    if (linked || pulse == 4) {
        // The cable end, above the cable-end rule at the largest scale the search may use: the
        // smoothing keeps 1521/4096 of two equal words.
        for (int p = 0; p < 4; ++p) {
            // Only a present, fault-free pair shows its far end.
            if (!cable_.present || cable_.pairs[size_t(p)].fault != CablePair::Fault::None)
                continue;
            int n = tapOf(cable_.metres);
            // Family 2, link down, 2 m: the curve at n 8 is 1534, y is 1534 * 4/6 * 1.5 + 1 =
            // 1535, and the tap gets 4134, which smooths back to just above 1535.
            double y = endCurve(linked, n) * sc.endRatio[linked ? 1 : 0] * 1.5 + 1;
            put(p, cable_.metres, y * 4096 / 1521);
        }
        return;
    }
    // No pulse since the last reset leaves just the residual.
    if (pulse < 0 || pulse > 3) return;
    const CablePair &own = cable_.pairs[size_t(pulse)];
    int n = tapOf(cable_.present ? own.metres : 0);
    double threshold = ownCurveOf(family, n) * sc.num / sc.den;
    // A missing cable looks like an open at 0 m. On family 3 an open at 20 m has threshold 12731 /
    // 2 = 6365.5, so tap 30 gets 12732; a short gives -12732.
    if (!cable_.present || own.fault == CablePair::Fault::Open) {
        put(pulse, cable_.present ? own.metres : 0, 2 * threshold + 1);
    } else if (own.fault == CablePair::Fault::Short) {
        put(pulse, own.metres, -(2 * threshold + 1));
    }
    for (int q = 0; q < 4; ++q) {
        const CablePair &v = cable_.pairs[size_t(q)];
        // Looks for the victims of the fired pair; the echo goes into the victim's taps, not the
        // aggressor's.
        if (q == pulse || v.fault != CablePair::Fault::Crosstalk || v.other != pulse) continue;
        int m = tapOf(v.metres);
        // Twice a fifth of the scaled curve, taken without the plateau of ownCurveOf().
        put(q, v.metres, 2 * ownCurve(m) * sc.num / (5 * sc.den) + 1);
    }
}

uint16_t Dir546xPhy::tapWord(int pair, int word) {
    int family = familyOf(regs_[2].value, regs_[3].value);
    int t = word / 2;
    int32_t v = taps_[size_t(pair)][size_t(t)];
    int width = widthOf(family, t);
    // Even words carry the low 15 bits, odd ones the rest with the sign. At 17 bits -12732 reads
    // as 0x4E44 and 3; widths up to 15 fit the low word and the high one reads 0.
    if (word % 2 == 0) return uint16_t(width <= 15 ? (v & ((1 << width) - 1)) : (v & 0x7FFF));
    return width <= 15 ? 0 : uint16_t((v >> 15) & ((1 << (width - 15)) - 1));
}

// The words are computed now, so a cable change during the pass does not alter its result.
void Dir546xPhy::engineStart(uint16_t word) {
    engineStarted_ = true;
    engineAt_ = host::targetNanos();
    if (engineFixed_) {
        // The done bit is forced on, so that software polling for it sees the pass end.
        engineWords_[0] = uint16_t(fixed_[0] | 0x0001);
        engineWords_[1] = fixed_[1];
        engineWords_[2] = fixed_[2];
        return;
    }
    uint16_t r = 0x00F1;
    int len[4];
    for (int p = 0; p < 4; ++p) {
        const CablePair &c = cable_.pairs[size_t(p)];
        // A pair without a fault reports the full cable length, or 0 with no cable.
        len[p] = cable_.present ? cable_.metres : 0;
        if (word == 0x0207) continue;  // a linked cable has no faults
        if (!cable_.present || c.fault == CablePair::Fault::Open ||
            c.fault == CablePair::Fault::Short) {
            r |= uint16_t(0x0100 << p);
            len[p] = cable_.present ? c.metres : 0;
        } else if (c.fault == CablePair::Fault::Crosstalk || c.noisy) {
            r |= uint16_t(0x1000 << p);
            len[p] = c.metres;
        }
    }
    // Pair A open at 20 m of a 50 m cable gives 0x01F3, then 0x3214 and 0x3232, with A and C in
    // the low bytes.
    if (r & 0xFF00) r |= 0x0002;
    auto b = [](int m) { return uint16_t(std::min(std::max(m, 0), 255)); };
    engineWords_[0] = r;
    engineWords_[1] = uint16_t(b(len[0]) | (b(len[1]) << 8));
    engineWords_[2] = uint16_t(b(len[2]) | (b(len[3]) << 8));
}

uint16_t Dir546xPhy::engineRead(int reg) {
    // All three words read 0 until the pass is done, so the done bit cannot appear before the
    // lengths. A hang holds them there.
    if (!engineStarted_ || engineHang_ || host::targetNanos() - engineAt_ < kSettleNs) return 0;
    // dspRead() passes only 0x0F11-0x0F13, which keeps the index within 0-2.
    return engineWords_[reg - 0x0F11];
}

void Dir546xPhy::resetDsp() {
    pulse_ = -1;
    tapPtr_.fill(0);
    // Hides the old result words until another pass starts.
    engineStarted_ = false;
}

void Dir546xPhy::written(int reg, uint16_t value) {
    GenericPhy::written(reg, value);
    // The copper reset bit also forgets the pulse, the read pointers and any engine pass.
    if (reg == 0 && (value & 0x8000)) resetDsp();
}

uint16_t Dir546xPhy::readValue(int reg, uint16_t stored) {
    switch (reg) {
        case 0x11: {
            LineState s = settled();
            bool forced = regs_[0x10].value & 0x4000;
            // With bit 14 of 0x10 set, bit 7 of 0x1E decides the crossover status; otherwise the
            // cable does.
            bool mdix = forced ? (regs_[0x1E].value & 0x0080) != 0 : cable_.crossed;
            return uint16_t((s.link ? 0x0F00 : 0) | (mdix ? 0x2000 : 0));
        }
        case 0x19: {
            LineState s = settled();
            if (!s.link) return 0;
            // 100 half is 3, so 4 is not produced. 1000 full makes the register read 0x0704.
            int hcd = s.speed == 1000  ? (s.fullDuplex ? 7 : 6)
                      : s.speed == 100 ? (s.fullDuplex ? 5 : 3)
                                       : (s.fullDuplex ? 2 : 1);
            return uint16_t((hcd << 8) | 0x0004);
        }
        case 0x1A:
            return 0;
        default:
            return GenericPhy::readValue(reg, stored);
    }
}

}  // namespace chip

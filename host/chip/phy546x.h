// The DIR546x dual-media gigabit PHY, host side: the generic copper PHY's registers and banks plus
// - copper: 0x10 (plain), 0x11 (bit 13 MDIX status, 0x0F00 under 0x0FFE while linked), 0x19 (the
//   resolved speed in bits 10-8: 7 1000 full ... 1 10 half), 0x1A (reads 0), 0x1E (plain);
// - fiber: registers 0-15 while shadow 0x1F bit 0 is set: 0 (15 reset, 14 loopback, 12
//   autonegotiation, 11 power-down, 9 restart), 1 (2 link, 5 autonegotiation complete), 4 and 5
//   (bits 5, 6, 8-7);
// - shadow 0x1F: bit 5 copper energy, 4 fiber signal, 3 the "S" variant, 2-1 the forced medium
//   (01 fiber), 0 the fiber register set;
// - the medium carried: the automatic choice while shadow 0x1E bit 0 is set (bit 1 prefers
//   fiber), else the forced one. The copper line needs a cable without faults;
// - the cable test engine: expansion register 0x0F10 starts a pass (0x000B link down, 0x0207 link
//   up); 10 ms of target time later 0x0F11 shows bit 0 done, 1 any fault, 4-7 pairs done, 8-11
//   open or short, 12-15 pair error, and 0x0F12/0x0F13 the lengths in metres (A and C in the low
//   bytes);
// - the echo canceller's DSP window: 0x17 := (pair << 13) | sub, data in 0x15 and 0x16. Sub 2
//   reads the quiet level (0, 50 on a noisy pair); sub 0x300 holds the freeze word in 0x16, and
//   after a write with bit 11 the 192 taps read from 0x15 as low and high words in the family's
//   encoding (both sampling phases alike). A pulse fires with 0x2000 written to (pair << 13) | 5
//   (the pair's own) or to 0x8005 (the far-end pulse). The taps show, besides a small near-end
//   residual in taps 0-3: on a pair's own pulse its open (+) or short (-) at the fault, twice the
//   own-echo threshold there, and on a crosstalk victim the aggressor's pulse; on the far-end
//   pulse, or whenever the copper link is up, each good pair's cable end above the cable-end
//   curve; else nothing. A fault at m metres sits at trace index round((1000 m + 4727) * 2 / 823).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "host/chip/phy.h"

namespace chip {

// One pair's fault.
struct CablePair {
    enum class Fault { None, Open, Short, Crosstalk };
    Fault fault = Fault::None;
    int metres = 0;  // to the fault
    int other = -1;  // crosstalk: the other pair
    bool noisy = false;
};

struct Cable {
    bool present = true;
    int metres = 2;
    bool crossed = false;
    std::array<CablePair, 4> pairs{};
    bool faulty() const;
};

class Dir546xPhy : public GenericPhy {
  public:
    Dir546xPhy(uint16_t id0, uint16_t id1);
    const char *kind() const override { return "dir546x"; }

    void setCable(const Cable &cable);
    Cable cable();
    void setNoise(int pair, bool on);
    void setFiberPartner(bool on);
    void setVariantS(bool on);
    // The test engine: never done, back to normal, or three fixed result words.
    void engineHang(bool on);
    void engineWords(uint16_t result, uint16_t ab, uint16_t cd);
    void engineNormal();
    // The cable, fiber, noise, variant and engine back at their defaults.
    void restoreLine();

    // Whether the copper side is in its external self loopback (aux control shadow 0, bit 15):
    // the line then links with itself at 1000 Mb/s full duplex, no far end needed (unless the
    // "loopback-link never" fault holds it down), and what the port sends comes back.
    bool externalLoopback();
    // Whether the PHY is in its remote (line-side) loopback (aux control shadow 4, bit 15): what
    // arrives from the line goes back out to it and the chip gets none of it.
    bool remoteLoopback();
    // Whether the PHY isolates the MAC from the line (aux control shadow 2, bit 5): no frame
    // passes between them either way.
    bool isolated();

    // The "cable ..." words of the control command; an error text or "".
    std::string parseCable(const std::vector<std::string> &words);

  protected:
    void written(int reg, uint16_t value) override;
    uint16_t readValue(int reg, uint16_t stored) override;
    LineState resolve() override;
    bool bankedRead(int reg, uint16_t *value) override;
    bool bankedWrite(int reg, uint16_t value) override;

  private:
    enum class Carried { Copper, Fiber };
    Carried carried();
    bool copperEnergy();
    bool fiberSet();
    LineState fiberLine();
    uint16_t fiberRead(int reg);
    void fiberWrite(int reg, uint16_t value);
    bool dspRead(int sel, int reg, uint16_t *value);
    bool dspWrite(int sel, int reg, uint16_t value);
    void fire(int pulse);  // 0-3 a pair's own pulse, 4 the far-end pulse
    void image(int pulse, std::array<std::array<int32_t, 192>, 4> *taps);
    uint16_t tapWord(int pair, int word);
    void engineStart(uint16_t word);
    uint16_t engineRead(int reg);
    void resetDsp();

    Cable cable_;
    bool fiberPartner_ = false;
    bool variantS_ = false;
    bool engineHang_ = false;
    bool engineFixed_ = false;
    uint16_t fixed_[3] = {};
    bool engineStarted_ = false;
    uint64_t engineAt_ = 0;
    uint16_t engineWords_[3] = {};
    int pulse_ = -1;
    std::array<std::array<int32_t, 192>, 4> taps_{};
    std::array<int, 4> tapPtr_{};
};

}  // namespace chip

// The PHYs behind the chip's MDIO buses, host side. One class per PHY kind over a clause-22
// register file (power-on values, read-only and self-clearing bits) and clause-45 devices, with
// the banked conventions of later kinds as helpers; every PHY is thread-safe.
//
// A PHY has a line side: its link partner (none, autonegotiating with abilities, or forced speed
// and duplex), power-down and loopback. Link, the resolved speed and duplex and autonegotiation
// complete follow 10 ms of target time after both ends are ready (a chosen settling time), at once
// in loopback. A change of the speed, duplex or autonegotiation setting of a PHY whose line is up
// takes the line down for the relink time (chosen: 2 s with autonegotiation, 0.5 s forced; a
// test may set its own), as a real PHY relinks. An absent PHY answers nothing: the bus's pull-up
// reads 0xFFFF.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace chip {

// Abilities of the line side, as the port-mode bits name them.
namespace ability {
constexpr uint32_t k10Half = 0x1, k10Full = 0x2, k100Half = 0x4, k100Full = 0x8;
constexpr uint32_t k1000Half = 0x10, k1000Full = 0x20, k2500Full = 0x80, kPauseTx = 0x400,
                   kPauseRx = 0x800;
}  // namespace ability

// The far end of a PHY's line.
struct LinkPartner {
    enum class Kind { None, Auto, Forced };
    Kind kind = Kind::None;
    uint32_t abilities = 0;  // Auto: the partner's abilities (ability bits)
    int speed = 0;           // Forced: Mb/s
    bool fullDuplex = true;  // Forced
};

// The line as it stands.
struct LineState {
    bool link = false;
    int speed = 0;  // Mb/s, 0 without link
    bool fullDuplex = false;
    bool anComplete = false;
};

class Phy {
  public:
    virtual ~Phy() = default;
    virtual const char *kind() const = 0;

    // MDIO frames: false when the PHY does not answer that clause (the bus then reads 0xFFFF).
    bool read22(int reg, uint16_t *value);
    bool write22(int reg, uint16_t value);
    bool read45(int dev, int reg, uint16_t *value);
    bool write45(int dev, int reg, uint16_t value);

    // Back at the power-on values without faults (the line's far end stays: it is not the
    // PHY's).
    void powerOn();

    // The line side.
    void setPartner(const LinkPartner &partner);
    LinkPartner partner();
    LineState line();
    // A PHY that leaves its line down in loopback (a fault).
    void setLoopbackNoLink(bool on);
    void setAbsent(bool absent);
    bool absent();
    // Faults: the reset bit of control never clears after a reset; a partner is there but
    // autonegotiation never completes (the line shows link without it).
    void setResetStuck(bool on);
    // Fault: the loopback bit (bit 14) of control and of the clause-45 PCS control keeps its
    // value on writes, so a loopback set reads back unchanged.
    void setLoopbackStuck(bool on);
    void setAnHold(bool on);
    // The relink time in ms (-1: the chosen defaults); back at -1 at power-on.
    void setRelinkMs(int ms);
    // Identifier registers 2 and 3.
    void setIdentity(uint16_t id0, uint16_t id1);
    uint16_t id0();
    uint16_t id1();

    // How many times the registers or the line have been changed: every MDIO write, power-on,
    // and each setter of the partner, presence, faults and (by the kinds) the cable and fiber
    // side. A caller that keeps states derived from them (a port's loopback, isolation and power
    // read per frame) derives them anew when the count has moved.
    uint32_t changes() const { return changes_.load(std::memory_order_acquire); }

  protected:
    struct Reg {
        uint16_t reset = 0;
        uint16_t readOnly = 0;      // bits writes do not change
        uint16_t selfClearing = 0;  // bits that read 0 after the write that set them took effect
        uint16_t value = 0;
    };
    Phy(bool clause22, bool clause45);
    // Register set-up by the kinds (at construction).
    void defineReg(int reg, uint16_t reset, uint16_t readOnly = 0, uint16_t selfClearing = 0);
    void defineReg45(int dev, int reg, uint16_t reset);

    // Kind hooks, called with m_ held: a write took effect; the read value of a register whose
    // contents follow the line; the line as the registers and the partner resolve it.
    virtual void written(int reg, uint16_t value);
    virtual uint16_t readValue(int reg, uint16_t stored);
    virtual LineState resolve() = 0;

    // The settled line (with m_ held): the resolved state once 10 ms have passed since the ends
    // last changed, at once in loopback.
    LineState settled();
    // With m_ held: whether the PHY loops what it sends back to itself (control's loopback bit;
    // a kind whose control register is banked says where its bit is).
    virtual bool loopbackOn();
    void changed();  // with m_ held: the ends changed now
    // With m_ held: a speed, duplex or autonegotiation setting changed (`autoneg` whether
    // autonegotiation is on now); a line that was up before the write relinks, and so does one
    // still settling after an earlier write found it up (each change restarts the relink).
    void relink(bool autoneg);
    void settleUntil(uint64_t endNs);
    // The conventions' reads and writes (with m_ held): false for a register none of them owns.
    virtual bool bankedRead(int reg, uint16_t *value);
    virtual bool bankedWrite(int reg, uint16_t value);
    // Whether a clause-45 PHY answers frames to the device (every device by default).
    virtual bool answers45(int) const { return true; }
    // Control's reset bit as read (with m_ held): set while a stuck reset holds it.
    uint16_t resetBit();

    // The banked register conventions a kind composes (at construction):
    // - kAuxShadow18: 0x18 writes shadow n (bits 2-0) with the word; n = 7 with bit 15 writes
    //   shadow 7, without it selects the shadow in bits 14-12 for reads; a read gives the
    //   shadow's word with its number in bits 2-0;
    // - kShadow1C: 0x1C with bit 15 writes bits 9-0 of the shadow in bits 14-10, without it
    //   selects that shadow; a read gives the selected number and its data;
    // - kExpansion: 0x17 holds an expansion register's number, 0x15 its data;
    // - kBank1D: 0x1D with bit 15 selects bank 1 for reads, without it writes bank 0 (bits 14-0);
    // - kBlock1F: 0x1F selects a block; registers 0x10-0x1E are the block's.
    enum Convention : unsigned {
        kAuxShadow18 = 1,
        kShadow1C = 2,
        kExpansion = 4,
        kBank1D = 8,
        kBlock1F = 16,
    };
    void useConventions(unsigned conventions) { conventions_ = conventions; }
    // A banked register's power-on value (selector register, bank).
    void defineBanked(int selector, int bank, uint16_t reset);

    // With m_ held, before the change: the change count moves (a reader that saw the old count
    // derives again; one that sees the new one takes m_ after the change).
    void noteChange() { changes_.fetch_add(1, std::memory_order_acq_rel); }

    std::mutex m_;
    std::atomic<uint32_t> changes_{0};
    std::map<int, Reg> regs_;
    std::map<std::pair<int, int>, uint16_t> regs45_;
    std::map<std::pair<int, int>, uint16_t> regs45Reset_;
    std::map<std::pair<int, int>, uint16_t> banks_;
    std::map<std::pair<int, int>, uint16_t> banksReset_;
    std::map<int, int> selected_;  // selector register -> bank selected for reads
    unsigned conventions_ = 0;
    LinkPartner partner_;
    bool clause22_, clause45_;
    bool absent_ = false;
    bool lbNoLink_ = false;
    bool resetStuck_ = false, resetPending_ = false;
    bool lbStuck_ = false;
    bool anHold_ = false;
    uint64_t changedAt_ = 0;  // target ns
    uint64_t settleNs_ = 10'000'000;
    int relinkMs_ = -1;
    uint16_t prior_ = 0;           // the written register's value before the write (for written())
    bool priorLink_ = false;       // the line was up before the write (registers 0, 4, 9)
    bool upBeforeSettle_ = false;  // the line was up when the running settling time began
};

// An address where the board fits nothing.
class EmptyPhy : public Phy {
  public:
    EmptyPhy() : Phy(false, false) {}
    const char *kind() const override { return "empty"; }

  protected:
    LineState resolve() override { return {}; }
};

// An IEEE clause-22 PHY: control, status, identifier, advertisement, partner ability, expansion,
// 1000BASE-T control and status, extended status; copper (10/100/1000) or 1000BASE-X.
// Optionally it answers clause 45 with device 1 holding the identifier in registers 2 and 3.
// The copper kind has the gigabit PHYs' banks as real registers: auxiliary shadows 0-7 of 0x18,
// shadows 0-31 of 0x1C, expansion registers through 0x17/0x15, the 0x1D bank, register 0x10,
// and a second set of registers 0-15 (1000BASE-X) while bit 0 of shadow 0x1F of 0x1C is set.
class GenericPhy : public Phy {
  public:
    enum class Medium { Copper, Fiber1000X };
    GenericPhy(Medium medium, uint16_t id0, uint16_t id1, bool clause45 = false);
    const char *kind() const override {
        return medium_ == Medium::Copper ? "generic copper" : "generic 1000BASE-X";
    }

  protected:
    void written(int reg, uint16_t value) override;
    uint16_t readValue(int reg, uint16_t stored) override;
    LineState resolve() override;
    bool bankedRead(int reg, uint16_t *value) override;
    bool bankedWrite(int reg, uint16_t value) override;

  private:
    uint32_t localAbilities();  // from the advertisement registers
    bool fiberSet();            // the 1000BASE-X register set is selected
    Medium medium_;
};

}  // namespace chip

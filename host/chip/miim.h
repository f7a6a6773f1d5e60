// The MIIM (MDIO) engine of the CMIC and the hardware link scanner, with the PHYs the board wires
// on the four MDIO buses.
// - Buses by (INTERNAL_SEL, HG_SEL) of CMIC_MIIM_PARAM: external 0 and 1, internal 0 and 1; 32
//   addresses each. An address with nothing fitted, or a PHY that does not answer the frame's
//   clause, reads 0xFFFF (the bus's pull-up) and the transaction completes.
// - CMIC_MIIM_PARAM (PHY_DATA, PHY_ID, C45_SEL, HG_SEL, INTERNAL_SEL), CMIC_MIIM_READ_DATA and
//   CMIC_MIIM_ADDRESS (clause 22: the register in bits 0-4; clause 45: DTYPE and REGADR).
//   Setting MIIM_RD_START or MIIM_WR_START of CMIC_SCHAN_CTRL runs one transaction at once (no
//   MDC timing) and latches MIIM_OP_DONE (source MIIM_OP_DONE) until a clear.
// - The link scanner runs on its own thread while MIIM_LINK_SCAN_EN is set: a pass every 1 ms of
//   target time with MIIM_SCAN_BUSY set; per port of CMIC_SCAN_PORTS/_HI it reads the register of
//   CMIC_MIIM_ADDRESS as it stands, on the bus and address the maps give (INT_SEL, PORT_TYPE,
//   EXT_PHY_ADDR, PROTOCOL), and puts bit 2 of the value in CMIC_LINK_STAT/_HI; a change
//   latches LINK_STATUS_CHANGE (source LINK_STAT_MOD).
// Faults: transactions that never complete, a port's PHYs that do not answer, completions that
// come late, the scanner stuck busy, a PHY whose loopback brings no link.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/chip/device.h"
#include "host/chip/phy.h"

namespace chip {

class CmicCore;

// The four buses.
enum class MdioBus { External0 = 0, External1 = 1, Internal0 = 2, Internal1 = 3 };
const char *mdioBusName(MdioBus bus);

class MiimEngine : public ChipDevice {
  public:
    explicit MiimEngine(CmicCore &cmic);
    ~MiimEngine() override;
    const char *name() const override { return "MIIM engine"; }

    // The board's PHYs (the engine shares them): fitted at a bus and address, for a chip port
    // (-1 for none) that the miim-fail fault names.
    void attach(MdioBus bus, int addr, std::shared_ptr<Phy> phy, int port);
    std::shared_ptr<Phy> phyAt(MdioBus bus, int addr);
    int portAt(MdioBus bus, int addr);
    // Counts the attaches: what a caller kept of phyAt stands while the count stays.
    uint32_t fits() const { return fits_.load(std::memory_order_acquire); }

    // One MDIO frame as the engine runs it (the scanner's reads too); 0xFFFF when nothing
    // answers.
    uint16_t frame(MdioBus bus, int addr, bool c45, bool write, int dev, int reg, uint16_t data,
                   bool scanner);

    // What it saw: transactions per bus and clause, scanner passes, software transactions started
    // while the scanner was on.
    struct Counts {
        uint64_t transactions[4][2] = {};  // [bus][clause 45]
        uint64_t scanPasses = 0;
        uint64_t startedWhileScanning = 0;
    };
    Counts counts();
    // The transaction log (software transactions only), while on.
    void setLogging(bool on);
    bool logging();
    std::vector<std::string> log();
    void clearLog();

    // One scanner pass now, whether or not the scanner runs (benchmarks).
    void scanOnce() { scanPass(); }

    // Faults.
    void hang(int count);
    void failPort(int port, int count);
    void late(uint32_t usec, int count);
    void scanBusy(bool on);

    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value) override;
    void setWord(uint32_t offset, uint32_t value) override;
    void powerOn() override;
    void cmicReset() override;
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

  private:
    struct Fitted {
        std::shared_ptr<Phy> phy;
        int port = -1;
    };
    void start(bool write);
    // LINK_SCAN_EN set or cleared (out of line: every other control write passes by cheaply).
    void enableScan(bool on);
    void complete(uint32_t readData);  // sets READ_DATA and MIIM_OP_DONE
    void scanLoop();
    void scanPass();
    void resetWords();  // with m_ held
    void joinLate();    // takes back a late answer still pending

    CmicCore &cmic_;
    std::atomic<uint32_t> fits_{0};
    std::mutex m_;
    std::array<std::array<Fitted, 32>, 4> buses_;
    uint32_t param_ = 0, readData_ = 0, address_ = 0;
    uint32_t scanPorts_[2] = {}, linkStat_[2] = {};
    bool scanEnabled_ = false;
    bool scanBusyFault_ = false;
    bool scanning_ = false;  // a pass in progress
    Counts counts_;
    bool logging_ = false;
    std::deque<std::string> log_;
    int hang_ = 0;
    std::map<int, int> failPort_;  // port -> transactions left
    uint32_t lateUsec_ = 0;
    int late_ = 0;

    std::condition_variable cv_;
    bool stop_ = false;
    std::thread scanner_;
};

}  // namespace chip

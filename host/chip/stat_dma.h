// The CMIC's statistics DMA engine: CMIC_STAT_DMA_ADDR, _SETUP, _PORTS, _PORTS_HI, the port-type
// maps, the block-number and port-number maps and the ingress, egress and MAC set-up words, as
// storage. A write of CMIC_STAT_DMA_SETUP with EN set starts one pass (also when EN already read
// 1): on the thread of the task whose write started it, once that write is over and interrupts
// are enabled (host::runAtAccessEnd), else on the engine's own thread. The pass raises
// STATS_DMA_ACTIVE (CMIC_DMA_STAT bit 17) and fills, for each port p of PORTS/PORTS_HI, the block
// at ADDR + 1024 p in board RAM: slot k eight bytes, low word first, in the CPU's order; first the
// ING_STAT_COUNTERS_NUM ingress-pipeline counters of the programmed block and stage, then the
// egress ones, then MAC_G_STAT_COUNTERS_NUM MAC counters (MAC_X for the ports of the port-type
// maps) of the block and index BLKNUM/PORTNUM give, each kind in counter-map order. A block or
// stage that holds no counter gives zeros; the CPU port (CPU_STATS_PORT_NUM) gets the pipeline
// slots only. Then ACTIVE clears and STATS_DMA_OPN_COMPLETE (13) and STATS_DMA_ITER_DONE (14,
// source STAT_ITER_DONE) are set.
// Faults: the next N passes never complete; the next N passes end with STATS_DMA_ERROR (16);
// ACTIVE never clears.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "host/chip/device.h"
#include "host/chip/sbus.h"

namespace chip {

class CmicCore;
class PacketDma;
class SchanEngine;

class StatDma : public ChipDevice {
  public:
    static constexpr uint32_t kPortStride = 1024;  // bytes of a port's block

    StatDma(CmicCore &cmic, SchanEngine &sbus, PacketDma &dmaStat);
    ~StatDma() override;
    const char *name() const override { return "statistics DMA"; }

    void hang(int count);
    void fail(int count);
    void stickActive(bool stuck);
    // Passes run so far; waits until no pass is pending or running (tests).
    uint64_t passes();
    void settle();
    std::thread::id lastPassThread();  // the host thread the last pass ran on (tests)

    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value) override;
    void setWord(uint32_t offset, uint32_t value) override;
    void powerOn() override;
    void cmicReset() override;
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

  private:
    struct Kind {
        uint32_t offset;  // within the block, stage bits clear
    };
    // The counter registers a pass copies, found once per set-up of the engine's words: for
    // each port its block's address in board RAM and its run of slots (null: a slot that holds
    // zero).
    struct PortPlan {
        uint32_t addr;
        size_t first, count;
    };
    void run();
    void workHere();  // the pending passes on a task's thread at its access's end
    // One pending pass, m_ held by lk: run without it, then counted.
    void takePass(std::unique_lock<std::mutex> &lk, bool atAccessEnd);
    void pass();
    void plan(SbusBlocks &b);
    uint32_t word(uint32_t offset);  // with m_ held

    CmicCore &cmic_;
    SchanEngine &sbus_;
    PacketDma &dmaStat_;
    std::vector<Kind> ing_, egr_, gmac_, xmac_;
    std::mutex m_;
    std::condition_variable cv_;      // work for the engine's thread
    std::condition_variable idleCv_;  // a pass ended, the thread exited
    std::map<uint32_t, uint32_t> regs_;
    int pending_ = 0;
    bool busy_ = false, stop_ = false, exited_ = false;
    int hang_ = 0, error_ = 0;
    bool activeStuck_ = false;
    uint64_t passes_ = 0;
    std::thread::id lastThread_;
    // The plan and the words it was made from; the engine's thread alone uses them.
    std::map<uint32_t, uint32_t> planRegs_;
    const SbusBlocks *planBlocks_ = nullptr;
    size_t planRegisters_ = 0;  // the blocks' register count when planned
    bool planned_ = false;
    std::vector<PortPlan> plan_;
    std::vector<const SbusBlocks::Instance *> planSlots_;
    std::thread thread_;
};

}  // namespace chip

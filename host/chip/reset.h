// The chip's reset and the status latches of its blocks:
// - the blocks' soft reset (CMIC_SOFT_RESET_REG): a block whose release bit goes to 0 is held in
//   reset, its registers back at their reset values and its tables cleared; the S-channel refuses
//   messages to a held block until its bit is 1 again (gport blocks: CMIC_GP_RST_L, ipipe and
//   ipipe_hi: CMIC_IP_RST_L, epipe and epipe_hi: CMIC_EP_RST_L, mmu: CMIC_MMU_RST_L; bsafe is
//   reset by CMIC_BSAFE_RST_L but still answers). Until the register is first written every
//   block runs, as the boot code leaves the chip;
// - the pipelines' hardware table reset (ING_HW_RESET_CONTROL_2, EGR_HW_RESET_CONTROL_1): a write
//   with RESET_ALL and VALID clears the first COUNT entries of every table of the ingress
//   (ipipe, ipipe_hi) or egress (epipe, epipe_hi) blocks; DONE reads 1 from the second read of
//   the control after that, and a write without VALID clears it;
// - the L2 entry parity latch: an injected error latches BUCKET_IDX, ENTRY_BM and PARITY_ERR in
//   L2_ENTRY_PARITY_STATUS while PARITY_EN and PARITY_IRQ_EN are set, and drives the
//   memory-failure source until PARITY_IRQ_EN is written 0, which re-arms the check;
// - MEMFAILINTSTATUS: an injected MMU failure sets its bit and its location register and counts
//   in MEMFAILINTCOUNT; the memory-failure source is pending while a status bit is set whose
//   MEMFAILINTMASK bit is set;
// It acts on the registers of the blocks as hooks of the S-bus; its state is that of the blocks,
// kept under the S-bus's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "host/chip/device.h"
#include "host/chip/sbus.h"

namespace chip {

class CmicCore;
class SchanEngine;

class ResetDevice : public ChipDevice, public BlockHooks {
  public:
    ResetDevice(CmicCore &cmic, SchanEngine &sbus);
    const char *name() const override { return "reset"; }

    // Faults: the table resets never finish; an MMU failure (one MEMFAILINTSTATUS bit 0-8, the
    // value of its location register where it has one); an L2 parity error (false when the check
    // is not armed).
    void hangHwReset(bool hang);
    bool injectMemFail(int bit, uint32_t location);
    bool injectL2Parity(uint32_t bucket, uint32_t bitmap);

    // The register window: CMIC_SOFT_RESET_REG.
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value) override;
    void setWord(uint32_t offset, uint32_t value) override;
    void powerOn() override;
    void cmicReset() override;
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

    // Called with the bus held after a soft reset has put blocks back at their reset values:
    // models that keep a block register's setting look at it again. Set at construction.
    void setBlocksResetListener(std::function<void()> listener) {
        blocksReset_ = std::move(listener);
    }

    // The S-bus hooks (with the bus lock held).
    bool held(uint32_t addr) override;
    void written(SbusBlocks &blocks, uint32_t addr, uint32_t value) override;
    void reading(SbusBlocks &blocks, uint32_t addr, uint32_t *value) override;

  private:
    void updateSources(SbusBlocks &blocks);
    void softReset(SbusBlocks &blocks, uint32_t value);

    CmicCore &cmic_;
    SchanEngine &sbus_;
    // Addresses of the registers with behaviour.
    const uint32_t ingReset_, egrReset_, l2ParityCtrl_, l2ParityStatus_, memFailStatus_,
        memFailMask_;
    uint32_t word_ = 0;       // CMIC_SOFT_RESET_REG
    uint32_t heldTypes_ = 0;  // block types held in reset
    int ingDoneIn_ = -1;      // reads of the control until DONE; -1 none running
    int egrDoneIn_ = -1;
    bool hangHwReset_ = false;
    bool l2ParityPending_ = false;
    std::function<void()> blocksReset_;
};

}  // namespace chip

// The chip's reset behaviour and the status latches of its blocks, for the model:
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
//   in MEMFAILINTCOUNT; the memory-failure source (0x10000000) is pending while a status bit is
//   set whose MEMFAILINTMASK bit is set;
// - the queued-cell counters (COSLCCOUNT) read 0 unless a test stalls cells on a port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace chip {

class SbusBlocks;

class BlockBehaviour {
  public:
    explicit BlockBehaviour(SbusBlocks &blocks);

    void reset();  // power-on: every block running, no reset in progress, no latch
    // A register write the S-channel served, and a read about to be answered.
    void written(uint32_t addr, uint32_t value);
    void reading(uint32_t addr, uint32_t *value);
    // Whether a message to the block with this S-bus address (block bits) is refused.
    bool held(uint32_t addr) const;
    // CMIC_SOFT_RESET_REG was written.
    void softReset(uint32_t value);
    // The CMIC_IRQ_STAT sources the blocks drive.
    uint32_t irqSources() const;

    // Faults: the table resets never finish; an MMU failure (one MEMFAILINTSTATUS bit 0-8, the
    // value of its location register where it has one); an L2 parity error (false when the check
    // is not armed); queued cells stuck on a port.
    void hangHwReset(bool hang) { hangHwReset_ = hang; }
    bool injectMemFail(int bit, uint32_t location);
    bool injectL2Parity(uint32_t bucket, uint32_t bitmap);
    bool stallCells(int port, uint32_t cells);

  private:
    SbusBlocks &blocks_;
    // Addresses of the registers with behaviour.
    uint32_t ingReset_, egrReset_, l2ParityCtrl_, l2ParityStatus_, memFailStatus_, memFailMask_;
    uint32_t heldTypes_ = 0;  // block types held in reset
    int ingDoneIn_ = -1;      // reads of the control until DONE; -1 none running
    int egrDoneIn_ = -1;
    bool hangHwReset_ = false;
    bool l2ParityPending_ = false;
};

// The control channel's words for these faults ("chip-fault WORD ..."): pll-unlocked,
// hw-reset-hang, memfail BIT [LOCATION], l2-entry-parity BUCKET BITMAP, schan-error VALUE,
// cells PORT N. The answer, or empty for a word that is not one of them.
std::string resetFaultCommand(const std::vector<std::string> &words);

}  // namespace chip

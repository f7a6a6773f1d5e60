// The chip's block reset, pipeline table reset and status latches.
#include "host/chip/reset.h"

#include "host/chip/chip.h"
#include "host/chip/chip_desc.h"
#include "host/chip/chip_layout.h"
#include "host/chip/cmic.h"
#include "host/chip/schan.h"

namespace chip {
namespace {

namespace L = layout;
namespace soft = layout::CMIC_SOFT_RESET_REG;
namespace hw = layout::reg::ING_HW_RESET_CONTROL_2;
namespace parityCtrl = layout::reg::L2_ENTRY_PARITY_CONTROL;
namespace parityStatus = layout::reg::L2_ENTRY_PARITY_STATUS;
namespace memfail = layout::reg::MEMFAILINTSTATUS;

// written and reading decode the egress control with the ingress field names of hw as well, which
// works only while the two registers agree on these positions.
static_assert(hw::DONE.bp == L::reg::EGR_HW_RESET_CONTROL_1::DONE.bp &&
                  hw::COUNT.len == L::reg::EGR_HW_RESET_CONTROL_1::COUNT.len,
              "both hardware reset controls share their layout");

constexpr uint32_t kIngress = L::BLOCK_IPIPE | L::BLOCK_IPIPE_HI;
constexpr uint32_t kEgress = L::BLOCK_EPIPE | L::BLOCK_EPIPE_HI;

// CMIC_SOFT_RESET_REG: a release bit and the blocks it holds in reset while 0.
struct ResetBit {
    uint32_t bit;
    uint32_t types;
    bool gates;  // messages to the blocks are refused while held
};
// softReset walks this table to turn a register value into the block types to hold. BSAFE has
// gates false, so kGatedTypes leaves it out: it is reset with the others, yet held never refuses
// its messages.
constexpr ResetBit kResetBits[] = {
    {soft::CMIC_GP_RST_L.bit(), L::BLOCK_GPORT, true},
    {soft::CMIC_MMU_RST_L.bit(), L::BLOCK_MMU, true},
    {soft::CMIC_IP_RST_L.bit(), kIngress, true},
    {soft::CMIC_EP_RST_L.bit(), kEgress, true},
    {soft::CMIC_BSAFE_RST_L.bit(), L::BLOCK_BSAFE, false},
};

// The block types whose reset bit gates their messages.
constexpr uint32_t gatedTypes() {
    uint32_t gated = 0;
    for (const ResetBit &rb : kResetBits) {
        if (rb.gates) gated |= rb.types;
    }
    return gated;
}
constexpr uint32_t kGatedTypes = gatedTypes();

// Traced: the starting write sets the counter to 1; the first read finds 1, lowers it to 0 and
// shows DONE 0; the second read finds 0 and shows DONE 1.
constexpr int kHwDoneAfterReads = 1;  // reads that still show DONE 0

// The MEMFAILINTSTATUS event bits (0-8), below the count, and their location registers.
constexpr uint32_t kMemFailBits = memfail::CCPPARITYERROR.bit() * 2 - 1;
// Indexed by the event's bit number. A nullptr marks an event without a location register, for
// which injectMemFail ignores the location it is given.
constexpr const char *kMemFailLocation[9] = {
    nullptr,                   // 0 CFAPFAILERROR
    nullptr,                   // 1 SOFTRESETERROR
    nullptr,                   // 2 CELLNOTIPERROR
    "CBPCELLCRCERRPTR",        // 3 CELLCRCERROR
    "CBPPKTHDRPARITYERRPTR",   // 4 CBPPKTHDRPARITYERROR
    "CBPCELLHDRPARITYERRPTR",  // 5 CBPCELLHDRPARITYERROR
    "XQPARITYERRORPBM",        // 6 XQPARITYERROR
    "CFAPPARITYERRORPTR",      // 7 CFAPPARITYERROR
    "CCPPARITYERRORPTR",       // 8 CCPPARITYERROR
};

}  // namespace

ResetDevice::ResetDevice(CmicCore &cmic, SchanEngine &sbus)
    : cmic_(cmic),
      sbus_(sbus),
      ingReset_(SbusBlocks::registerAddress("ING_HW_RESET_CONTROL_2")),
      egrReset_(SbusBlocks::registerAddress("EGR_HW_RESET_CONTROL_1")),
      l2ParityCtrl_(SbusBlocks::registerAddress("L2_ENTRY_PARITY_CONTROL")),
      l2ParityStatus_(SbusBlocks::registerAddress("L2_ENTRY_PARITY_STATUS")),
      memFailStatus_(SbusBlocks::registerAddress("MEMFAILINTSTATUS")),
      memFailMask_(SbusBlocks::registerAddress("MEMFAILINTMASK")) {
    cmic.map(soft::offset, 4, this);
    sbus.withBus([&](SbusBlocks &b) {
        b.setHooks(this);
        // Only the stored word takes the reset value. heldTypes_ stays 0, so no block counts as
        // held until writeWord runs softReset.
        word_ = cmicResetValue(soft::offset);
    });
}

void ResetDevice::powerOn() {
    sbus_.withBus([&](SbusBlocks &b) {
        word_ = cmicResetValue(soft::offset);
        heldTypes_ = 0;
        ingDoneIn_ = egrDoneIn_ = -1;
        hangHwReset_ = false;
        l2ParityPending_ = false;
        // The interrupt source depends on the latch just dropped and on the MEMFAIL registers as
        // they stand now, so it is worked out again last.
        updateSources(b);
    });
}

void ResetDevice::cmicReset() {
    // The register returns to its reset value; the blocks stay as they are until it is written.
    sbus_.withBus([&](SbusBlocks &) { word_ = cmicResetValue(soft::offset); });
}

uint32_t ResetDevice::readWord(uint32_t) {
    return sbus_.withBus([&](SbusBlocks &) { return word_; });
}

void ResetDevice::writeWord(uint32_t, uint32_t value) {
    sbus_.withBus([&](SbusBlocks &b) {
        word_ = value;
        softReset(b, value);
    });
}

// Unlike writeWord, this stores the word without running softReset: no block is reset, held or
// released by it.
void ResetDevice::setWord(uint32_t, uint32_t value) {
    sbus_.withBus([&](SbusBlocks &) { word_ = value; });
}

bool ResetDevice::held(uint32_t addr) {
    // Masking with kGatedTypes drops the types that are reset but still answer. When nothing is
    // left, the block walk in inBlockTypes is skipped, which matters because serve asks this for
    // each register or table message.
    uint32_t held = heldTypes_ & kGatedTypes;
    return held != 0 && SbusBlocks::inBlockTypes(addr, held);
}

// Only a change from running to held resets a block. With heldTypes_ 0, a value whose MMU bit
// alone is 0 makes both held and entering BLOCK_MMU; writing the same value again gives entering
// 0, so nothing is cleared twice. Setting the bit back to 1 just drops the type from held.
void ResetDevice::softReset(SbusBlocks &blocks, uint32_t value) {
    uint32_t held = 0;
    for (const ResetBit &rb : kResetBits) {
        if ((value & rb.bit) == 0) held |= rb.types;
    }
    // Blocks newly held lose their state.
    uint32_t entering = held & ~heldTypes_;
    if (entering != 0) {
        blocks.resetBlocks(entering);
        if (blocksReset_) blocksReset_();
    }
    // A table reset in progress ends with its blocks: at -1 reading no longer raises DONE. The
    // parity latch goes too, since its status register is back at its reset value.
    if (entering & kIngress) {
        ingDoneIn_ = -1;
        l2ParityPending_ = false;
    }
    if (entering & kEgress) egrDoneIn_ = -1;
    // Stored after the listener has run, so during that call held still answers by the previous
    // set.
    heldTypes_ = held;
    updateSources(blocks);
}

// Runs after serve has stored the word, with the value as it was sent, so what is set here
// replaces what the message stored.
void ResetDevice::written(SbusBlocks &blocks, uint32_t addr, uint32_t value) {
    if (addr == ingReset_ || addr == egrReset_) {
        bool ing = addr == ingReset_;
        int &doneIn = ing ? ingDoneIn_ : egrDoneIn_;
        if (hw::VALID.get(value) && hw::RESET_ALL.get(value)) {
            // The tables are cleared at once, inside the write; only the report of it through DONE
            // is delayed. clearTables limits COUNT to each table's size.
            blocks.clearTables(ing ? kIngress : kEgress, int(hw::COUNT.get(value)));
            // With the hang fault the entries are still cleared, but -1 keeps DONE from ever
            // rising for this run.
            doneIn = hangHwReset_ ? -1 : kHwDoneAfterReads;
        } else if (!hw::VALID.get(value)) {
            doneIn = -1;
        }
        // DONE is taken out of the stored value because software may write back a word it read
        // with DONE set. Without this, the next read would show a new reset as finished before its
        // countdown.
        blocks.setRegisterValue(addr, value & ~hw::DONE.mask());
        return;
    }
    if (addr == l2ParityCtrl_ && !parityCtrl::PARITY_IRQ_EN.get(value) && l2ParityPending_) {
        // The pulse re-arms the check: the error bit clears, the location stays.
        l2ParityPending_ = false;
        uint32_t status = 0;
        blocks.registerValue(l2ParityStatus_, &status);
        blocks.setRegisterValue(l2ParityStatus_, status & ~parityStatus::PARITY_ERR.mask());
    }
    // The write may have gone to MEMFAILINTSTATUS or MEMFAILINTMASK, so the source is recomputed
    // for any address other than the two reset controls.
    updateSources(blocks);
}

// value is the copy serve is about to send. Once the counter is 0 it stays there and DONE is also
// stored, so later reads keep showing it; a counter of -1 leaves the value alone.
void ResetDevice::reading(SbusBlocks &blocks, uint32_t addr, uint32_t *value) {
    if (addr != ingReset_ && addr != egrReset_) return;
    int &doneIn = addr == ingReset_ ? ingDoneIn_ : egrDoneIn_;
    if (doneIn > 0) {
        --doneIn;
    } else if (doneIn == 0) {
        *value |= hw::DONE.mask();
        blocks.setRegisterValue(addr, *value);
    }
}

// Two causes share one interrupt source, so both are combined before it is set: clearing one must
// not drop the line while the other is pending. kMemFailBits keeps the count field out of the
// test.
void ResetDevice::updateSources(SbusBlocks &blocks) {
    uint32_t status = 0, mask = 0;
    blocks.registerValue(memFailStatus_, &status);
    blocks.registerValue(memFailMask_, &mask);
    bool memFail = (status & mask & kMemFailBits) != 0;
    cmic_.setSources(L::IRQ_VLAN_PARITY_MEMFAIL, memFail || l2ParityPending_);
}

// The flag is looked at when a reset starts. One already counting down still finishes, and lifting
// the fault does not complete one that hung: the control must be written again.
void ResetDevice::hangHwReset(bool hang) {
    sbus_.withBus([&](SbusBlocks &) { hangHwReset_ = hang; });
}

// Returns false for a bit out of range or when the chip has no MEMFAILINTSTATUS. The status
// latches even if the event is masked; the mask decides only whether the interrupt source rises.
bool ResetDevice::injectMemFail(int bit, uint32_t location) {
    if (bit < 0 || bit > 8) return false;
    return sbus_.withBus([&](SbusBlocks &b) {
        uint32_t status = 0;
        if (!b.registerValue(memFailStatus_, &status)) return false;
        uint32_t count = memfail::MEMFAILINTCOUNT.get(status) + 1;
        status = (status & ~memfail::MEMFAILINTCOUNT.mask()) | (1u << bit) |
                 memfail::MEMFAILINTCOUNT.put(count);
        b.setRegisterValue(memFailStatus_, status);
        if (kMemFailLocation[bit] != nullptr) {
            b.setRegisterValue(SbusBlocks::registerAddress(kMemFailLocation[bit]), location);
        }
        updateSources(b);
        return true;
    });
}

bool ResetDevice::injectL2Parity(uint32_t bucket, uint32_t bitmap) {
    return sbus_.withBus([&](SbusBlocks &b) {
        uint32_t ctrl = 0;
        b.registerValue(l2ParityCtrl_, &ctrl);
        // Both enables must be set, else nothing is latched and the caller learns that the check
        // is not armed.
        if (!parityCtrl::PARITY_EN.get(ctrl) || !parityCtrl::PARITY_IRQ_EN.get(ctrl)) return false;
        // The status word is built afresh, so a second error replaces the bucket and bitmap of the
        // first.
        uint32_t status = parityStatus::BUCKET_IDX.put(bucket) |
                          parityStatus::ENTRY_BM.put(bitmap) | parityStatus::PARITY_ERR.mask();
        b.setRegisterValue(l2ParityStatus_, status);
        l2ParityPending_ = true;
        updateSources(b);
        return true;
    });
}

// Only the hang is lifted. Errors already latched stay until software clears them through their
// registers or the blocks are reset.
void ResetDevice::clearFaults() {
    hangHwReset(false);
}

std::vector<FaultWord> ResetDevice::faultWords() {
    using Args = std::vector<std::string>;
    return {
        {"hw-reset-hang", "",
         "the pipelines' hardware table resets never finish (DONE never reads 1)",
         [this](const Args &a) -> std::optional<std::string> {
             if (!a.empty()) return std::nullopt;
             hangHwReset(true);
             return "table resets never finish";
         }},
        {"memfail", "BIT [LOCATION]",
         "an MMU memory failure: MEMFAILINTSTATUS bit BIT (0 to 8) and its location register",
         [this](const Args &a) -> std::optional<std::string> {
             uint32_t v[2] = {0, 0};
             // One argument is limited to 8; the two-argument form has to allow any 32-bit
             // location, so its bit number is checked separately below. With one argument the
             // location stays 0.
             if (!numberArguments(a, 1, v, 8) && !numberArguments(a, 2, v, ~0u))
                 return std::nullopt;
             if (v[0] > 8) return std::nullopt;
             injectMemFail(int(v[0]), v[1]);
             return "memfail bit " + a[0];
         }},
        {"l2-entry-parity", "BUCKET BITMAP",
         "an L2 entry parity error latched in L2_ENTRY_PARITY_STATUS (when the check is armed)",
         [this](const Args &a) -> std::optional<std::string> {
             uint32_t v[2];
             // Reading a field out of an all-ones word gives its largest value, so the limits
             // follow the layout instead of being written as numbers.
             if (!numberArguments(a, 2, v, parityStatus::BUCKET_IDX.get(~0u)) ||
                 v[1] > parityStatus::ENTRY_BM.get(~0u)) {
                 return std::nullopt;
             }
             if (!injectL2Parity(v[0], v[1])) return "error: L2 entry parity check not armed";
             return "l2-entry-parity bucket " + a[0];
         }},
    };
}

}  // namespace chip

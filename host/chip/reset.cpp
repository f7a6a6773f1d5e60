// The chip's block reset, pipeline table reset and status latches.
#include "host/chip/reset.h"

#include "host/chip/chip.h"
#include "host/chip/sbus.h"

namespace chip {
namespace {

// Block types of the description.
constexpr uint32_t kMmu = 0x100;
constexpr uint32_t kGport = 0x400;
constexpr uint32_t kIpipe = 0x1000;
constexpr uint32_t kIpipeHi = 0x2000;
constexpr uint32_t kEpipe = 0x4000;
constexpr uint32_t kEpipeHi = 0x8000;
constexpr uint32_t kBsafe = 0x200000;

// CMIC_SOFT_RESET_REG: a release bit and the blocks it holds in reset while 0.
struct ResetBit {
    uint32_t bit;
    uint32_t types;
    bool gates;  // messages to the blocks are refused while held
};
constexpr ResetBit kResetBits[] = {
    {1u << 0, kGport, true},             // CMIC_GP_RST_L
    {1u << 6, kMmu, true},               // CMIC_MMU_RST_L
    {1u << 7, kIpipe | kIpipeHi, true},  // CMIC_IP_RST_L
    {1u << 8, kEpipe | kEpipeHi, true},  // CMIC_EP_RST_L
    {1u << 10, kBsafe, false},           // CMIC_BSAFE_RST_L
};

// Fields of the hardware reset controls.
constexpr uint32_t kHwCount = 0xffffu;
constexpr uint32_t kHwResetAll = 1u << 16;
constexpr uint32_t kHwValid = 1u << 17;
constexpr uint32_t kHwDone = 1u << 18;
constexpr int kHwDoneAfterReads = 1;  // reads that still show DONE 0

// L2_ENTRY_PARITY_CONTROL and _STATUS.
constexpr uint32_t kParityIrqEn = 1u << 0;
constexpr uint32_t kParityEn = 1u << 1;
constexpr uint32_t kParityErr = 1u << 0;

constexpr uint32_t kMemFailSource = 0x10000000u;
constexpr uint32_t kMemFailBits = 0x1ffu;
constexpr uint32_t kMemFailCountShift = 9;
constexpr uint32_t kMemFailCountMask = 0xffffu << kMemFailCountShift;

// MEMFAILINTSTATUS bits and their location registers.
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

void BlockBehaviour::reset() {
    heldTypes_ = 0;
    ingDoneIn_ = -1;
    egrDoneIn_ = -1;
    hangHwReset_ = false;
    l2ParityPending_ = false;
}

BlockBehaviour::BlockBehaviour(SbusBlocks &blocks)
    : blocks_(blocks),
      ingReset_(SbusBlocks::registerAddress("ING_HW_RESET_CONTROL_2")),
      egrReset_(SbusBlocks::registerAddress("EGR_HW_RESET_CONTROL_1")),
      l2ParityCtrl_(SbusBlocks::registerAddress("L2_ENTRY_PARITY_CONTROL")),
      l2ParityStatus_(SbusBlocks::registerAddress("L2_ENTRY_PARITY_STATUS")),
      memFailStatus_(SbusBlocks::registerAddress("MEMFAILINTSTATUS")),
      memFailMask_(SbusBlocks::registerAddress("MEMFAILINTMASK")) {}

bool BlockBehaviour::held(uint32_t addr) const {
    uint32_t gated = 0;
    for (const ResetBit &rb : kResetBits) {
        if (rb.gates) gated |= rb.types;
    }
    uint32_t held = heldTypes_ & gated;
    return held != 0 && SbusBlocks::inBlockTypes(addr, held);
}

void BlockBehaviour::softReset(uint32_t value) {
    uint32_t held = 0;
    for (const ResetBit &rb : kResetBits) {
        if ((value & rb.bit) == 0) held |= rb.types;
    }
    // Blocks newly held lose their state.
    uint32_t entering = held & ~heldTypes_;
    if (entering != 0) blocks_.resetBlocks(entering);
    if (entering & (kIpipe | kIpipeHi)) {
        ingDoneIn_ = -1;
        l2ParityPending_ = false;
    }
    if (entering & (kEpipe | kEpipeHi)) egrDoneIn_ = -1;
    heldTypes_ = held;
}

void BlockBehaviour::written(uint32_t addr, uint32_t value) {
    if (addr == ingReset_ || addr == egrReset_) {
        bool ing = addr == ingReset_;
        int &doneIn = ing ? ingDoneIn_ : egrDoneIn_;
        if ((value & (kHwValid | kHwResetAll)) == (kHwValid | kHwResetAll)) {
            blocks_.clearTables(ing ? (kIpipe | kIpipeHi) : (kEpipe | kEpipeHi),
                                int(value & kHwCount));
            doneIn = hangHwReset_ ? -1 : kHwDoneAfterReads;
        } else if ((value & kHwValid) == 0) {
            doneIn = -1;
        }
        blocks_.setRegisterValue(addr, value & ~kHwDone);
        return;
    }
    if (addr == l2ParityCtrl_) {
        if ((value & kParityIrqEn) == 0 && l2ParityPending_) {
            // The pulse re-arms the check: the error bit clears, the location stays.
            l2ParityPending_ = false;
            uint32_t status = 0;
            blocks_.registerValue(l2ParityStatus_, &status);
            blocks_.setRegisterValue(l2ParityStatus_, status & ~kParityErr);
        }
    }
}

void BlockBehaviour::reading(uint32_t addr, uint32_t *value) {
    if (addr != ingReset_ && addr != egrReset_) return;
    int &doneIn = addr == ingReset_ ? ingDoneIn_ : egrDoneIn_;
    if (doneIn > 0) {
        --doneIn;
    } else if (doneIn == 0) {
        *value |= kHwDone;
        blocks_.setRegisterValue(addr, *value);
    }
}

uint32_t BlockBehaviour::irqSources() const {
    uint32_t status = 0, mask = 0;
    blocks_.registerValue(memFailStatus_, &status);
    blocks_.registerValue(memFailMask_, &mask);
    bool memFail = (status & mask & kMemFailBits) != 0;
    return (memFail || l2ParityPending_) ? kMemFailSource : 0;
}

bool BlockBehaviour::injectMemFail(int bit, uint32_t location) {
    if (bit < 0 || bit > 8) return false;
    uint32_t addr = memFailStatus_;
    uint32_t status = 0;
    if (!blocks_.registerValue(addr, &status)) return false;
    uint32_t count = ((status & kMemFailCountMask) >> kMemFailCountShift) + 1;
    status = (status & ~kMemFailCountMask) | (1u << bit) |
             ((count << kMemFailCountShift) & kMemFailCountMask);
    blocks_.setRegisterValue(addr, status);
    if (kMemFailLocation[bit] != nullptr) {
        blocks_.setRegisterValue(SbusBlocks::registerAddress(kMemFailLocation[bit]), location);
    }
    return true;
}

bool BlockBehaviour::injectL2Parity(uint32_t bucket, uint32_t bitmap) {
    uint32_t ctrl = 0;
    blocks_.registerValue(l2ParityCtrl_, &ctrl);
    if ((ctrl & (kParityEn | kParityIrqEn)) != (kParityEn | kParityIrqEn)) return false;
    uint32_t status = (bucket & 0x3ffu) << 9 | (bitmap & 0xffu) << 1 | kParityErr;
    blocks_.setRegisterValue(l2ParityStatus_, status);
    l2ParityPending_ = true;
    return true;
}

bool BlockBehaviour::stallCells(int port, uint32_t cells) {
    if (port < 0 || port > 53) return false;
    return blocks_.setRegisterValue(SbusBlocks::registerAddress("COSLCCOUNT", port, 0),
                                    cells & 0xfffu);
}

namespace {

constexpr const char *kResetFaultUsage =
    "error: usage: chip-fault pll-unlocked | hw-reset-hang | memfail BIT [LOCATION] | "
    "l2-entry-parity BUCKET BITMAP | schan-error VALUE | cells PORT N";

// The numbers after the command word, each at most `max`; false when any is missing or bad.
bool parseArgs(const std::vector<std::string> &words, size_t count, uint32_t *out, uint32_t max) {
    if (words.size() != 2 + count) return false;
    for (size_t i = 0; i < count; ++i) {
        if (!parseNumber(words[2 + i], &out[i]) || out[i] > max) return false;
    }
    return true;
}

}  // namespace

std::string resetFaultCommand(const std::vector<std::string> &words) {
    static const char *const kWords[] = {"pll-unlocked",    "hw-reset-hang", "memfail",
                                         "l2-entry-parity", "schan-error",   "cells"};
    const std::string &what = words[1];
    bool ours = false;
    for (const char *w : kWords) ours = ours || what == w;
    if (!ours) return "";
    SwitchChip &chip = switchChip();
    uint32_t a[2] = {0, 0};
    if (what == "pll-unlocked" && words.size() == 2) {
        chip.failPllLock(true);
        return "pll unlocked";
    }
    if (what == "hw-reset-hang" && words.size() == 2) {
        chip.hangHwReset(true);
        return "table resets never finish";
    }
    if (what == "memfail" && (parseArgs(words, 1, a, 8) || parseArgs(words, 2, a, ~0u)) &&
        a[0] <= 8) {
        chip.injectMemFail(int(a[0]), a[1]);
        return "memfail bit " + words[2];
    }
    if (what == "l2-entry-parity" && parseArgs(words, 2, a, 0x3ff) && a[1] <= 0xff) {
        if (!chip.injectL2Parity(a[0], a[1])) return "error: L2 entry parity check not armed";
        return "l2-entry-parity bucket " + words[2];
    }
    if (what == "schan-error" && parseArgs(words, 1, a, ~0u)) {
        chip.injectSchanError(a[0]);
        return "schan-error " + words[2];
    }
    if (what == "cells" && parseArgs(words, 2, a, 0xfff) && a[0] <= 53) {
        chip.stallCells(int(a[0]), a[1]);
        return "cells port " + words[2];
    }
    return kResetFaultUsage;
}

}  // namespace chip

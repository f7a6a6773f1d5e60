// The CMIC's PCI register window: names, test and analyser trigger.
#include "soc/drv/pci.h"

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/libc.h"
#include "sal/core/thread.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/feature.h"

// Indexed by register offset: entry i names offset 0x50 + 4 * i, so CMIC_DMA_CTRL, entry 44, is
// 0x100. The null entries keep the later names in place and must not be removed.
const char *const _soc_pci_reg_names[SOC_PCI_REG_NAMES] = {
    "CMIC_SCHAN_CTRL",
    "CMIC_ARL_DMA_ADDR",
    "CMIC_ARL_DMA_CNT",
    "CMIC_SCHAN_ERR",
    "CMIC_COS_ENABLE_COS0",
    "CMIC_COS_ENABLE_COS1",
    "CMIC_COS_ENABLE_COS2",
    "CMIC_COS_ENABLE_COS3",
    "CMIC_COS_ENABLE_COS4",
    "CMIC_COS_ENABLE_COS5",
    "CMIC_COS_ENABLE_COS6",
    "CMIC_COS_ENABLE_COS7",
    "CMIC_ARL_MBUF00",
    "CMIC_ARL_MBUF01",
    "CMIC_ARL_MBUF02",
    "CMIC_ARL_MBUF03",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "CMIC_ARL_MBUF10",
    "CMIC_ARL_MBUF11",
    "CMIC_ARL_MBUF12",
    "CMIC_ARL_MBUF13",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "CMIC_ARL_MBUF20",
    "CMIC_ARL_MBUF21",
    "CMIC_ARL_MBUF22",
    "CMIC_ARL_MBUF23",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "CMIC_ARL_MBUF30",
    "CMIC_ARL_MBUF31",
    "CMIC_ARL_MBUF32",
    "CMIC_ARL_MBUF33",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "CMIC_DMA_CTRL",
    "CMIC_DMA_STAT",
    "CMIC_HOL_STAT",
    "CMIC_CONFIG",
    "CMIC_DMA_DESC0",
    "CMIC_DMA_DESC1",
    "CMIC_DMA_DESC2",
    "CMIC_DMA_DESC3",
    "CMIC_I2C_SLAVE_ADDR",
    "CMIC_I2C_DATA",
    "CMIC_I2C_CTRL",
    "CMIC_I2C_STAT",
    "CMIC_I2C_SLAVE_XADDR",
    "CMIC_I2C_GP0",
    "CMIC_I2C_GP1",
    "CMIC_I2C_RESET",
    "CMIC_LINK_STAT",
    "CMIC_IRQ_STAT",
    "CMIC_IRQ_MASK",
    "CMIC_MEM_FAIL",
    "CMIC_IGBP_WARN",
    "CMIC_IGBP_DISCARD",
    "CMIC_MIIM_PARAM",
    "CMIC_MIIM_READ_DATA",
    "CMIC_SCAN_PORTS",
    "CMIC_STAT_DMA_ADDR",
    "CMIC_STAT_DMA_SETUP",
    "CMIC_STAT_DMA_PORTS",
    "CMIC_STAT_DMA_CURRENT",
    "CMIC_ENDIAN_SELECT",
};

namespace {

constexpr uint32_t PCI_NAMES_FIRST = 0x50;
constexpr uint32_t SCHAN_ALIAS_BASE = 0x800;
constexpr uint32_t ANALYZER_TRIGGER = 0x1fc;

// The one buffer behind the names soc_pci_off2name returns.
char soc_pci_name_buf[40];

// Rotates left by one bit, bringing the top bit back in at the bottom: 0xff7f0080 becomes
// 0xfefe0101.
uint32_t rotl(uint32_t v) {
    return (v << 1) | (v >> 31);
}

}  // namespace

// Returns a pointer into the static buffer, so the next call, on whatever unit or thread,
// overwrites the name. The offset must be a multiple of 4. The order of the tests matters: offsets
// below 0x50 are taken first, so the subtraction for the name table cannot wrap.
char *soc_pci_off2name(int unit, uint32_t offset) {
    SAL_ASSERT((offset & 3) == 0);
    char *buf = soc_pci_name_buf;
    int size = int(sizeof(soc_pci_name_buf));
    bool alias = soc_feature(unit, soc_feature_schmsg_alias) != 0;
    bool led = soc_feature(unit, soc_feature_led_proc) != 0;
    if (offset < PCI_NAMES_FIRST) {
        sal_snprintf(buf, size, "CMIC_SCHAN_D%02d", int(offset / 4));
    } else if (alias && offset >= SCHAN_ALIAS_BASE && offset <= 0x854) {
        // The alias window is numbered from its own base: 0x854 gives CMIC_SCHAN_D21.
        sal_snprintf(buf, size, "CMIC_SCHAN_D%02d", int((offset - SCHAN_ALIAS_BASE) / 4));
    } else if (led && offset == 0x1000) {
        sal_snprintf(buf, size, "CMIC_LED_CTRL");
    } else if (led && offset == 0x1004) {
        sal_snprintf(buf, size, "CMIC_LED_STATUS");
    } else if (led && offset >= 0x1800 && offset <= 0x1bfc) {
        // The number is a word index in hexadecimal, so 0x1bfc gives CMIC_LED_PROGff.
        sal_snprintf(buf, size, "CMIC_LED_PROG%02x", (offset - 0x1800) / 4);
    } else if (led && offset >= 0x1c00 && offset <= 0x1ffc) {
        sal_snprintf(buf, size, "CMIC_LED_DATA%02x", (offset - 0x1c00) / 4);
    } else if (offset <= 0x174 && _soc_pci_reg_names[(offset - PCI_NAMES_FIRST) / 4] != nullptr) {
        sal_snprintf(buf, size, "%s", _soc_pci_reg_names[(offset - PCI_NAMES_FIRST) / 4]);
    } else {
        // Also reached by null table entries: 0x90 is entry 16 and prints as CMIC_UNUSED_0x0090.
        sal_snprintf(buf, size, "CMIC_UNUSED_0x%04x", offset);
    }
    return buf;
}

// Writes patterns to the S-channel message words and reads them back; 0 when they match, -1 at the
// first mismatch. The words are overwritten, so the S-channel mutex is held throughout to keep
// operations out.
int soc_pci_test(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    bool alias = soc_feature(unit, soc_feature_schmsg_alias) != 0;
    // Without the alias the 20 words fill offsets 0 to 0x4c, just below the named registers at
    // 0x50. With it the 22 words run from 0x800 to 0x854.
    int words = alias ? 22 : 20;
    uint32_t base = alias ? SCHAN_ALIAS_BASE : 0;
    auto offset = [base](int i) { return base + 4u * uint32_t(i); };

    sal_mutex_take(soc->schan_mutex, -1);
    // Reads the word once more before reporting, which helps tell a bad read from a bad write. It
    // releases the mutex itself, so a caller must return straight after it.
    auto fail = [&](int i, uint32_t wrote, uint32_t read) {
        uint32_t reread = soc_cmic_read(unit, offset(i));
        soc_cm_debug(DK_CM_ERR,
                     "FATAL PCI error testing PCIM[0x%x]:\nWrote 0x%x, read 0x%x, re-read 0x%x\n",
                     i, wrote, read, reread);
        sal_mutex_give(soc->schan_mutex);
        return -1;
    };

    // Fills all words before any is checked, so a write that lands on the wrong word shows up. The
    // values differ by word: 0x55555555 for word 0, 0x54545454 for word 1.
    for (int i = 0; i < words; ++i) {
        soc_cmic_write(unit, offset(i), (uint32_t(i) * 0x01010101u) ^ 0x55555555u);
    }
    for (int i = 0; i < words; ++i) {
        uint32_t pattern = (uint32_t(i) * 0x01010101u) ^ 0x55555555u;
        uint32_t read = soc_cmic_read(unit, offset(i));
        if (read != pattern) return fail(i, pattern, read);
    }
    // The bit-by-bit pass costs 32 writes and reads per word and is left out under emulation.
    if ((sal_boot_flags_get() & BOOT_F_EMULATION) == 0) {
        uint32_t pattern = 0xff7f0080u;
        for (int i = 0; i < words; ++i) {
            // After 32 rotations the pattern is back at 0xff7f0080, so every word goes through the
            // same sequence and every bit position sees both 0 and 1.
            for (int j = 0; j < 32; ++j) {
                soc_cmic_write(unit, offset(i), pattern);
                uint32_t read = soc_cmic_read(unit, offset(i));
                if (read != pattern) return fail(i, pattern, read);
                pattern = rotl(pattern);
            }
        }
    }
    // Leaves the message words at 0 after a passed test, still under the mutex.
    for (int i = 0; i < words; ++i) soc_cmic_write(unit, offset(i), 0);
    sal_mutex_give(soc->schan_mutex);
    return 0;
}

// Does a single read of the CMIC word at 0x1fc and returns its value; nothing is written.
uint32_t soc_pci_analyzer_trigger(int unit) {
    return soc_cmic_read(unit, ANALYZER_TRIGGER);
}

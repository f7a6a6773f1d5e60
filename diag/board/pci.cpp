// PCI device access and tests.
#include "diag/board/pci.h"

#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/switch/regTools.h"
#include "host/board/bus.h"
#include "sal/appl/io.h"
#include "sal/core/libc.h"
#include "sal/shared/parse.h"

namespace {

// Finds a PCI device by its vendor and device IDs, maps its windows, and reads, writes and tests
// words in them. Two paths lead to configuration space: the search uses the fixed address and data
// registers directly, while the configuration commands go through the row's windows 6 and 7, whose
// mapping first needs the device found. Window accesses share one pattern: map the window if it is
// not mapped, access it, and unmap it only if this call mapped it. The row holds the shared state:
// the found flag, window 0's base and size, and the mapped address and handle of each window.
constexpr uintptr_t kCfgAddress = 0xFEC00000u;
constexpr uintptr_t kCfgData = 0xFEE00000u;

// Reverses the byte order: 0x12345678 becomes 0x78563412. Applying it twice gives the value back,
// so reads and writes use the same function.
uint32_t swap32(uint32_t v) {
    return (v >> 24) | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | (v << 24);
}
uint16_t swap16(uint16_t v) {
    return uint16_t(v << 8 | v >> 8);
}

// The configuration address word of mechanism #1.
uint32_t cfgWord(const pciDevice *d, uint32_t offset) {
    // Bit 31 enables the configuration cycle, and the low two offset bits are dropped because
    // registers are selected by whole words. Bus 1, device 2, function 3 and offset 0x3E give
    // 0x8001133C.
    return 0x80000000u | uint32_t(d->bus) << 16 | uint32_t(d->dev & 0x1F) << 11 |
           uint32_t(d->fun & 7) << 8 | (offset & 0xFC);
}

// Direct configuration access, as the device search does it.
void cfgSelect(const pciDevice *d, uint32_t offset) {
    // The address register holds one selection at a time, so no other configuration access may
    // come between this write and the data access that follows it.
    hw_write32(kCfgAddress, swap32(cfgWord(d, offset)));
}
uint8_t cfgRead8(const pciDevice *d, uint32_t offset) {
    cfgSelect(d, offset);
    return hw_read8(kCfgData + (offset & 3));
}
uint16_t cfgRead16(const pciDevice *d, uint32_t offset) {
    cfgSelect(d, offset);
    return swap16(hw_read16(kCfgData + (offset & 2)));
}
uint32_t cfgRead32(const pciDevice *d, uint32_t offset) {
    cfgSelect(d, offset);
    return swap32(hw_read32(kCfgData));
}
void cfgWrite32(const pciDevice *d, uint32_t offset, uint32_t value) {
    cfgSelect(d, offset);
    hw_write32(kCfgData, swap32(value));
}

bool validBar(int bar) {
    return bar >= 0 && bar < 8;
}

uint32_t datum(const pciDevice *d, uint32_t v) {
    return d->swap ? swap32(v) : v;
}

// Maps the window when it is not mapped; *mine tells whether this call mapped it.
bool mapWindow(pciDevice *d, int bar, bool *mine) {
    *mine = d->bar[bar].mapped == 0;
    // pciMmapInit also succeeds on a mapped window but prints a message, so it is called only when
    // needed. On failure *mine is true although nothing is mapped, so callers return without
    // unmapping.
    return *mine ? pciMmapInit(d, bar) != 0 : true;
}

void unmapWindow(pciDevice *d, int bar, bool mine) {
    if (mine) pciMmapDone(d, bar);
}

// Runs access on the window of bar when offset lies inside it, the window mapped for the call
// when it was not: 1 when it ran, 0 when the window cannot be mapped or ends before offset.
template <typename Access>
int windowAccess(pciDevice *d, int bar, uint32_t offset, Access access) {
    bool mine;
    if (!mapWindow(d, bar, &mine)) return 0;
    pciWindow &w = d->bar[bar];
    int ok = 0;
    // The size is read after mapping, because mapping may run the device search that fills in
    // window 0's size.
    if (offset < w.size) {
        access(w);
        ok = 1;
    }
    unmapWindow(d, bar, mine);
    return ok;
}

// Reads a hexadecimal word; prints the command's usage when it does not parse.
bool hexWord(char **argv, int i, const char *usage, uint32_t *value) {
    if (shr_parse_hex(argv[i], 0xFFFFFFFFu, value) == SHR_PARSE_OK) return true;
    char *words[1] = {argv[0]};
    diagUsage(1, words, 1, usage);
    return false;
}

}  // namespace

const char *pciLogicalName(const pciDevice *d) {
    // A diagDev outside the table falls back to row 0, and a null name gives an empty string, so
    // the result can go straight to a %s.
    int i = d->diagDev >= 0 && d->diagDev < DIAG_DEV_ROWS ? d->diagDev : 0;
    return diagDevice[i].name ? diagDevice[i].name : "";
}

int pciDeviceFind(pciDevice *d) {
    if (d == nullptr || d->name == nullptr) return 0;
    // A found device is not probed again, so window 0 is not resized while it may be in use.
    if (d->found) return 1;
    uint16_t vendor = cfgRead16(d, 0x00);
    // 0xFFFF is what a read returns when no device answers, so it is rejected even if the row
    // itself holds it.
    if (vendor == 0xFFFF || vendor != d->vendor) return 0;
    if (cfgRead16(d, 0x02) != d->device) return 0;
    d->rev = cfgRead8(d, 0x08);
    d->found = 1;
    uint32_t kept = cfgRead32(d, 0x10);
    // Writing all ones makes the register show which address bits are fixed at 0, and these give
    // the window's size. Until the old value is written back the device does not answer at its
    // proper address, so nothing may access the window between these steps.
    cfgWrite32(d, 0x10, 0xFFFFFFFFu);
    uint32_t mask = cfgRead32(d, 0x10);
    cfgWrite32(d, 0x10, kept);
    if (mask != 0) {
        if (mask & 1) {
            // Only 16 bits of an I/O window's size count, as the upper half of the mask may read
            // as 0: mask 0x0000FF01 gives 0xFFFF0100, cut to 0x100.
            d->bar[0].size = (~(mask & ~3u) + 1) & 0xFFFF;
            d->bar[0].base = kept & ~3u;
        } else {
            // The low four bits of a memory window's register are flags: mask 0xFFFF0008 becomes
            // 0xFFFF0000, whose complement plus 1 is 0x10000 bytes.
            d->bar[0].size = ~(mask & ~0xFu) + 1;
            d->bar[0].base = kept & ~0xFu;
        }
    }
    d->irq = cfgRead8(d, 0x3C);
    return 1;
}

void pciDeviceDump(pciDevice *d) {
    if (d == nullptr || d->name == nullptr) return;
    int found = pciDeviceFind(d);
    diagTextf("    %5s %10s %04x:%04x bus:%d dev:%02d fun:%d rev:%02x irq:%d%s\n",
              pciLogicalName(d), d->name, d->vendor, d->device, d->bus, d->dev, d->fun, d->rev,
              d->irq, found ? "" : "NOT FOUND");
    if (found) {
        // The listing ends at the first window with base 0, so with windows 1 to 5 empty, windows
        // 6 and 7 are not shown.
        for (int i = 0; i < 8 && d->bar[i].base != 0; ++i)
            diagTextf("    |   BAR %u 0x%08x [0x%08x] @ (0x%08x)\n", unsigned(i),
                      unsigned(d->bar[i].base), unsigned(d->bar[i].base + d->bar[i].size),
                      unsigned(d->bar[i].mapped));
    }
    diagText("\n");
}

int pciMmapInit(pciDevice *d, int bar) {
    if (d == nullptr || !validBar(bar)) return 0;
    pciWindow &w = d->bar[bar];
    if (w.mapped != 0) {
        diagText("MmapInit - already mapped\n");
        return 1;
    }
    // The search comes before the base check because it may fill in window 0's base. It must
    // succeed for the other windows too, even when their base is already in the row.
    if (!pciDeviceFind(d)) {
        diagTextf("NO Device %s %s\n", pciLogicalName(d), d->name ? d->name : "");
        return 0;
    }
    if (w.base == 0) {
        diagTextf("NO BAR%d\n", bar);
        return 0;
    }
    uintptr_t mapped = 0;
    uint32_t handle = 0;
    if (!diagMmap(w.base, w.size, &mapped, &handle)) {
        diagTextf("MMAP ERROR : DEV %2u BAR%d 0x%08x [0x%08x]\n", unsigned(d->dev), bar,
                  unsigned(w.base), unsigned(w.size));
        return 0;
    }
    w.mapped = uint32_t(mapped);
    w.handle = int32_t(handle);
    if (gDBUG)
        diagTextf("MMAP : DEV %2u BAR%d 0x%08x [0x%08x] @ 0x%08x\n", unsigned(d->dev), bar,
                  unsigned(w.base), unsigned(w.size), unsigned(w.mapped));
    return 1;
}

int pciMmapDone(pciDevice *d, int bar) {
    if (d == nullptr || !validBar(bar)) return 0;
    pciWindow &w = d->bar[bar];
    if (w.mapped == 0) {
        diagText("MmapDone - already un-mapped\n");
        return 1;
    }
    diagUnMap(w.mapped, w.size, uint32_t(w.handle));
    if (gDBUG)
        diagTextf("UMAP : DEV %2u BAR%d 0x%08x [0x%08x] @ 0x%08x\n", unsigned(d->dev), bar,
                  unsigned(w.base), unsigned(w.size), unsigned(w.mapped));
    w.mapped = 0;
    w.handle = -1;
    return 1;
}

int pciMemoryRead(pciDevice *d, int bar, uint32_t offset, uint32_t *value) {
    // A misaligned offset, bad window number or null value is refused before the window is mapped.
    // *value is written only when the access runs.
    if (d == nullptr || !validBar(bar) || value == nullptr || offset % 4 != 0) return 0;
    return windowAccess(d, bar, offset, [&](const pciWindow &w) {
        *value = datum(d, hw_read32(w.mapped + offset));
        if (gDBUG)
            diagTextf("DEV %2u (0x%08x) 0x%08x => 0x%08x\n", unsigned(d->dev),
                      unsigned(w.mapped + offset), unsigned(w.base + offset), unsigned(*value));
    });
}

int pciMemoryWrite(pciDevice *d, int bar, uint32_t offset, uint32_t value) {
    if (d == nullptr || !validBar(bar) || offset % 4 != 0) return 0;
    return windowAccess(d, bar, offset, [&](const pciWindow &w) {
        if (gDBUG)
            diagTextf("DEV %2u (0x%08x) 0x%08x <= 0x%08x\n", unsigned(d->dev),
                      unsigned(w.mapped + offset), unsigned(w.base + offset), unsigned(value));
        hw_write32(w.mapped + offset, datum(d, value));
    });
}

int pciRegisterGet(pciDevice *d, int bar, uint32_t offset, uint32_t *value) {
    uint32_t v = 0;
    if (!pciMemoryRead(d, bar, offset, &v)) return 0;
    if (value != nullptr)
        *value = v;
    else
        diagTextf("DEV %2u 0x%08x => 0x%08x [%s]\n", unsigned(d->dev),
                  unsigned(d->bar[bar].base + offset), unsigned(v), _l2b(v, '1', '0'));
    return 1;
}

int pciRegisterSet(pciDevice *d, int bar, uint32_t offset, uint32_t value) {
    if (!pciMemoryWrite(d, bar, offset, value)) return 0;
    uint32_t back = 0;
    if (!pciMemoryRead(d, bar, offset, &back)) return 0;
    char line[96];
    sal_snprintf(line, sizeof line, "DEV %2u 0x%08x <= 0x%08x\n", unsigned(d->dev),
                 unsigned(d->bar[bar].base + offset), unsigned(back));
    diagInfo(line);
    // Success means the register read back exactly as written. A register with read-only or
    // self-clearing bits can give 0 although the write took place; pciRegisterPut writes without
    // this check.
    return back == value ? 1 : 0;
}

int pciRegisterPut(pciDevice *d, int bar, uint32_t offset, uint32_t value) {
    return pciMemoryWrite(d, bar, offset, value);
}

int pciFieldSet(pciDevice *d, int bar, uint32_t offset, uint32_t value, uint32_t mask) {
    uint32_t old = 0;
    if (!pciMemoryRead(d, bar, offset, &old)) return 0;
    // The value must already be shifted into the mask's position: old 0x12345678, value 0xAB00 and
    // mask 0xFF00 write 0x1234AB78. The read-back compares the whole word, not just the field.
    return pciRegisterSet(d, bar, offset, (old & ~mask) | (value & mask));
}

namespace {

// Maps windows 6 and 7 and selects the register; false when either cannot be mapped.
template <typename Access>
int configAccess(pciDevice *d, uint32_t offset, Access access) {
    if (d == nullptr || offset % 4 != 0) return 0;
    bool mine6 = false, mine7 = false;
    if (!mapWindow(d, 6, &mine6)) return 0;
    if (!mapWindow(d, 7, &mine7)) {
        // Window 6 must not stay mapped when window 7 fails, unless it was mapped before the call.
        unmapWindow(d, 6, mine6);
        return 0;
    }
    uint32_t word = cfgWord(d, offset);
    hw_write32(d->bar[6].mapped, swap32(word));
    access(d->bar[7].mapped, word);
    unmapWindow(d, 7, mine7);
    unmapWindow(d, 6, mine6);
    return 1;
}

}  // namespace

int pciConfigRead(pciDevice *d, uint32_t offset, uint32_t *value) {
    if (value == nullptr) return 0;
    return configAccess(d, offset, [&](uint32_t data, uint32_t word) {
        *value = swap32(hw_read32(data));
        if (gDBUG)
            diagTextf("CFG %2u 0x%08x (0x%08x) => 0x%08x\n", unsigned(d->dev), unsigned(offset),
                      unsigned(word), unsigned(*value));
    });
}

int pciConfigWrite(pciDevice *d, uint32_t offset, uint32_t value) {
    return configAccess(d, offset, [&](uint32_t data, uint32_t word) {
        if (gDBUG)
            diagTextf("CFG %2u 0x%08x (0x%08x) <= 0x%08x\n", unsigned(d->dev), unsigned(offset),
                      unsigned(word), unsigned(value));
        hw_write32(data, swap32(value));
    });
}

int pciConfigGet(pciDevice *d, uint32_t offset, uint32_t *value) {
    // Rounds down instead of refusing, so 0x3E shows the word at 0x3C.
    offset &= ~3u;
    uint32_t v = 0;
    if (!pciConfigRead(d, offset, &v)) return 0;
    if (value != nullptr)
        *value = v;
    else
        diagTextf("CFG %2u @ [0x%02x][0x%02x] => 0x%08x [%s]\n", unsigned(d->dev),
                  unsigned((offset + 2) & 0xFF), unsigned(offset & 0xFF), unsigned(v),
                  _l2b(v, '1', '0'));
    return 1;
}

int pciConfigSet(pciDevice *d, uint32_t offset, uint32_t value) {
    offset &= ~3u;
    if (!pciConfigWrite(d, offset, value)) return 0;
    // Reads the register back to print it. The result says that both accesses ran; the value is
    // not compared, unlike in pciRegisterSet.
    return pciConfigGet(d, offset, nullptr);
}

int pciRegister(int argc, char **argv, pciDevice *d, int bar) {
    static const char usage[] = "<offset from BAR> [<val>] (params in hex)";
    if (diagUsage(argc, argv, 1, usage)) return 0;
    uint32_t offset = 0, value = 0;
    if (!hexWord(argv, 1, usage, &offset)) return 0;
    if (argc < 3) return pciRegisterGet(d, bar, offset, nullptr);
    if (!hexWord(argv, 2, usage, &value)) return 0;
    int rv = pciRegisterSet(d, bar, offset, value);
    pciRegisterGet(d, bar, offset, nullptr);
    return rv;
}

int pciRegisterBar(int argc, char **argv, pciDevice *d) {
    static const char usage[] = "<bar> <offset> [<val>] (params in hex)";
    if (diagUsage(argc, argv, 2, usage)) return 0;
    int32_t bar = 0;
    uint32_t offset = 0, value = 0;
    if (shr_parse_int(argv[1], SHR_PARSE_DEC, 0, 7, &bar) != SHR_PARSE_OK) {
        char *words[1] = {argv[0]};
        diagUsage(1, words, 1, usage);
        return 0;
    }
    if (!hexWord(argv, 2, usage, &offset)) return 0;
    if (argc < 4) return pciRegisterGet(d, bar, offset, nullptr);
    if (!hexWord(argv, 3, usage, &value)) return 0;
    return pciRegisterSet(d, bar, offset, value);
}

int pciRegisterCfg(int argc, char **argv, pciDevice *d) {
    static const char usage[] = "<offset> [<val>] (params in hex)";
    if (diagUsage(argc, argv, 1, usage)) return 0;
    uint32_t offset = 0, value = 0;
    if (!hexWord(argv, 1, usage, &offset)) return 0;
    if (argc < 3) return pciConfigGet(d, offset, nullptr);
    if (!hexWord(argv, 2, usage, &value)) return 0;
    int rv = pciConfigSet(d, offset, value);
    pciConfigGet(d, offset, nullptr);
    return rv;
}

diagResult pciDeviceTest(pciDevice *d) {
    if (pciDeviceFind(d)) return PASSED;
    if (d != nullptr) {
        char line[160];
        sal_snprintf(line, sizeof line,
                     "    %5s %10s %04x:%04x bus:%d dev:%02d fun:%d rev:%02x irq:%d %s\n",
                     pciLogicalName(d), d->name ? d->name : "", d->vendor, d->device, d->bus,
                     d->dev, d->fun, d->rev, d->irq, "NOT FOUND");
        diagErrs(line);
    }
    return FAILED;
}

diagResult pciMemoryTest(pciDevice *d, int bar, uint32_t offset, uint32_t words) {
    bool mine = false;
    if (d == nullptr || !validBar(bar) || offset % 4 != 0 || !mapWindow(d, bar, &mine)) {
        diagErrs("Memory Map\n");
        return FAILED;
    }
    pciWindow &w = d->bar[bar];
    // The test stays inside the window.
    if (uint64_t(offset) + uint64_t(words) * 4 > w.size) {
        // The sum above is taken in 64 bits: 0x40000000 words times 4 would wrap to 0 in 32 bits
        // and pass the check.
        unmapWindow(d, bar, mine);
        diagErrs("Memory Map\n");
        return FAILED;
    }
    bool locked = d->lock && diagDSW_SCHAN_LOCK(d->unit) == 0;
    auto at = [&](uint32_t i) { return w.mapped + offset + 4 * i; };
    auto phys = [&](uint32_t i) { return unsigned(w.base + offset + 4 * i); };
    // Index 1 gives 0x01010101 ^ 0x55555555 = 0x54545454, and the inverted pass writes 0xABABABAB,
    // so each bit is tried both ways.
    auto unique = [](uint32_t i) { return (i << 24 | i << 16 | i << 8 | i) ^ 0x55555555u; };
    char line[96];
    bool failed = false;
    // Writes the whole range before reading any of it, so that a write landing on another word's
    // address can show up; reading each word right after its write would miss it. Swapping on both
    // sides keeps the comparison in one byte order.
    auto pass = [&](const char *writing, const char *reading, const char *tag, bool invert) {
        diagInfo(writing);
        for (uint32_t i = 0; i < words; ++i) {
            uint32_t u = invert ? ~unique(i) : unique(i);
            hw_write32(at(i), datum(d, u));
        }
        diagInfo(reading);
        for (uint32_t i = 0; i < words; ++i) {
            uint32_t u = invert ? ~unique(i) : unique(i);
            uint32_t got = datum(d, hw_read32(at(i)));
            if (got != u) {
                sal_snprintf(line, sizeof line, "Error %s @ 0x%08x = 0x%08x (0x%08x)\n", tag,
                             phys(i), unsigned(got), unsigned(u));
                diagErrs(line);
                failed = true;
            }
        }
    };
    pass("Writing Unique Value to Each Address ...\n",
         "Reading Unique Value From Each Address ...\n", "UV", false);
    if (!failed)
        pass("Writing Inverted Unique Value to Each Address ...\n",
             "Reading Inverted Unique Value from Each Address ...\n", "IV", true);
    if (!failed) {
        diagInfo("Walking 1's and 0's Test ...\n");
        for (uint32_t i = 0; i < words; ++i) {
            // The pattern starts with a single 0 among ones in its upper half and a single 1 among
            // zeros in its lower half. Rotating left by one (0xFEFE0101 comes next) moves both
            // through all 32 positions.
            uint32_t p = 0xFF7F0080u;
            for (int k = 0; k < 32; ++k) {
                hw_write32(at(i), datum(d, p));
                uint32_t got = datum(d, hw_read32(at(i)));
                if (got != p) {
                    sal_snprintf(line, sizeof line, "Error WK @ 0x%08x = 0x%08x (0x%08x)\n",
                                 phys(i), unsigned(got), unsigned(p));
                    diagErrs(line);
                    failed = true;
                }
                p = p << 1 | p >> 31;
            }
        }
    }
    diagInfo("Reseting to all 0's ...\n");
    // The test destroys the contents, so the range is left as zeros, also after a failure. Zero
    // needs no byte swap.
    for (uint32_t i = 0; i < words; ++i) hw_write32(at(i), 0);
    if (locked) diagDSW_SCHAN_UNLOCK(d->unit);
    unmapWindow(d, bar, mine);
    return failed ? FAILED : PASSED;
}

diagResult diagPCITest(int argc, char **argv, pciDevice *d, int bar, uint32_t offset,
                       uint32_t words) {
    // The offset and word count are replaced only together; a single parameter is ignored.
    if (argc >= 3) {
        uint32_t o = 0, n = 0;
        if (shr_parse_hex(argv[1], 0xFFFFFFFFu, &o) != SHR_PARSE_OK ||
            shr_parse_hex(argv[2], 0xFFFFFFFFu, &n) != SHR_PARSE_OK) {
            char *w[1] = {argv[0]};
            diagUsage(1, w, 1, "[<offset> <words>] (params in hex)");
            return FAILED;
        }
        offset = o;
        words = n;
    }
    diagResult overall = DONE;
    char title[128];
    sal_snprintf(title, sizeof title, "%s - Device Test", pciLogicalName(d));
    ++gLevel;
    diagResult rv = diagStep(&overall, title, [&] { return pciDeviceTest(d); });
    // The title is built after the device test, because the search in it may fill in window 0's
    // base. A word count of 0 leaves the memory test out.
    if (rv == PASSED && words != 0) {
        sal_snprintf(title, sizeof title, "%s - Memory Test @ 0x%08x (%u words)", pciLogicalName(d),
                     unsigned(d->bar[bar].base + offset), unsigned(words));
        diagResult mem =
            diagStep(&overall, title, [&] { return pciMemoryTest(d, bar, offset, words); });
        // A skipped memory test keeps the device test's PASSED.
        if (mem != SKIPPED && mem != DONE) rv = mem;
    }
    --gLevel;
    return rv;
}

pciDevice *pciFromUnit(int unit) {
    for (int i = 1; i < DIAG_DEV_ROWS; ++i) {
        const diagDeviceRec &r = diagDevice[i];
        if (r.present && r.unit == unit && r.pci != nullptr) return r.pci;
    }
    diagTextf("No Device found for Unit %d\n", unit);
    return nullptr;
}

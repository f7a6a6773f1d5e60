// Register-space dumps of the DUMP command (see dump.h).
#include "shell/dump.h"

#include <strings.h>

#include "sal/appl/dma.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/shared/error.h"
#include "shell/symtab.h"
#include "shell/util.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/pci.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"

namespace {

struct SocDump {
    int mode;
    int port;
    int block;
};

int reg_dump_iter_callback(int unit, soc_regaddrinfo_t *ainfo, void *data) {
    const SocDump *d = static_cast<const SocDump *>(data);
    if (d->port >= 0 && ainfo->port != d->port) return 0;
    if (d->block >= 0 && ainfo->block != d->block) return 0;
    char text[SOC_REG_ADDR_TEXT_SIZE];
    soc_reg_sprint_addr(unit, text, ainfo);
    const soc_reg_info_t *ri = soc_reg_info(unit, ainfo->reg);
    const bool is64 = (ri->flags & SOC_REG_FLAG_64_BITS) != 0;
    if (d->mode == DUMP_SOC_ADDR) {
        printk("0x%08x %s\n", ainfo->addr, text);
        return 0;
    }
    if (d->mode == DUMP_SOC_RVAL) {
        if (ri->rst_val_hi != 0)
            printk("0x%08x %s = 0x%x%08x\n", ainfo->addr, text, ri->rst_val_hi, ri->rst_val_lo);
        else
            printk("0x%08x %s = 0x%x\n", ainfo->addr, text, ri->rst_val_lo);
        return 0;
    }
    if ((ri->flags & SOC_REG_FLAG_WO) != 0) {
        printk("0x%08x %s = Write Only\n", ainfo->addr, text);
        return 0;
    }
    if ((ri->flags & SOC_REG_FLAG_SPECIAL) != 0) {
        printk("0x%08x %s = Requires special processing\n", ainfo->addr, text);
        return 0;
    }
    uint64_t value = 0;
    int rv;
    if (is64) {
        rv = soc_reg64_read(unit, ainfo->addr, &value);
    } else {
        uint32_t v32 = 0;
        rv = soc_reg32_read(unit, ainfo->addr, &v32);
        value = v32;
    }
    if (rv < 0) {
        printk("0x%08x %s = ERROR\n", ainfo->addr, text);
        return 0;
    }
    const uint64_t rst =
        is64 ? (static_cast<uint64_t>(ri->rst_val_hi) << 32) | ri->rst_val_lo : ri->rst_val_lo;
    if (d->mode == DUMP_SOC_DIFF && value == rst) return 0;
    if (d->mode == DUMP_SOC_COUNTER && (ri->flags & SOC_REG_FLAG_COUNTER) == 0) return 0;
    if (is64)
        printk("0x%08x %s = 0x%08x%08x\n", ainfo->addr, text, static_cast<uint32_t>(value >> 32),
               static_cast<uint32_t>(value));
    else
        printk("0x%08x %s = 0x%08x\n", ainfo->addr, text, static_cast<uint32_t>(value));
    return 0;
}

cmd_result_t dump_soc(int unit, const char *first, const char *second, args_t *a) {
    SocDump d{DUMP_SOC_VALUE, -1, -1};
    // The words in order: the two already taken, then the rest.
    const char *word = first;
    const char *pending = second;
    auto next = [&]() -> const char * {
        if (pending != nullptr) {
            const char *w = pending;
            pending = nullptr;
            return w;
        }
        return args_next(a);
    };
    for (; word != nullptr; word = next()) {
        if (strcasecmp(word, "addr") == 0) {
            d.mode = DUMP_SOC_ADDR;
        } else if (strcasecmp(word, "rval") == 0) {
            d.mode = DUMP_SOC_RVAL;
        } else if (strcasecmp(word, "diff") == 0) {
            d.mode = DUMP_SOC_DIFF;
        } else if (strcasecmp(word, "counter") == 0) {
            d.mode = DUMP_SOC_COUNTER;
        } else if (strcasecmp(word, "port") == 0 || strcasecmp(word, "block") == 0) {
            const char *v = next();
            const int n = v != nullptr ? parse_integer(v) : 0;
            if (strcasecmp(word, "port") == 0)
                d.port = n;
            else
                d.block = n;
            if (v == nullptr) break;
        } else {
            printk("ERROR: unrecognized argument to DUMP SOC: %s\n", word);
            return CMD_FAIL;
        }
    }
    return do_dump_soc_regs(unit, d.mode, d.port, d.block) < 0 ? CMD_FAIL : CMD_OK;
}

cmd_result_t dump_phy(int unit, const char *ports) {
    pbmp_t pbmp = SOC_INFO(unit).port.bitmap;
    if (ports != nullptr) {
        if (parse_pbmp(unit, ports, &pbmp) < 0) {
            printk("Error: Invalid port identifier: %s\n", ports);
            return CMD_FAIL;
        }
        for (int w = 0; w < SHR_PBMP_WORD_MAX; w++)
            pbmp.pbits[w] &= SOC_INFO(unit).port.bitmap.pbits[w];
    }
    for (int port = 0; port < 64; port++) {
        if (((pbmp.pbits[port / 32] >> (port % 32)) & 1u) == 0) continue;
        const int phy = soc_phy_addr_of_port(unit, port);
        printk("\nPort %d (Phy ID %d)", port + 1, phy);
        for (int r = 0; r < 32; r++) {
            uint16_t v = 0;
            const int rv = soc_miim_read(unit, static_cast<uint8_t>(phy), static_cast<uint8_t>(r), &v);
            if (rv < 0) {
                printk("Error: Port %d: cmic_read_miim failed: %s\n", port + 1,
                       _shr_errmsg_text(rv));
                return CMD_FAIL;
            }
            printk("%s\t0x%02x: 0x%04x", r % 4 == 0 ? "\n" : "", r, v);
        }
        printk("\n");
    }
    return CMD_OK;
}

void dump_host(int type, uint32_t addr, int count) {
    const int width = type == soc_mem_word_reg ? 4 : type == soc_mem_hword_reg ? 2 : 1;
    const int per_line = 16 / width;
    addr &= ~static_cast<uint32_t>(width - 1);
    int i = 0;
    for (; i < count; i++) {
        if (i % per_line == 0) printk("%08x: ", addr);
        const char end = (i + 1) % per_line == 0 ? '\n' : ' ';
        if (width == 4)
            printk("%08x%c", pci_dma_getw(nullptr, addr), end);
        else if (width == 2)
            printk("%04x%c", pci_dma_geth(nullptr, addr), end);
        else
            printk("%02x%c", pci_dma_getb(nullptr, addr), end);
        addr += static_cast<uint32_t>(width);
    }
    if (i % per_line != 0) printk("\n");
}

}  // namespace

void dump_pcim(int unit, uint32_t offset, int count) {
    if ((offset & 3) != 0) {
        printk("dump_pcim ERROR: offset must be a multiple of 4\n");
        return;
    }
    for (int i = 0; i < count; i++, offset += 4)
        printk("0x%04x %s: 0x%x\n", offset, soc_pci_off2name(unit, offset),
               soc_cmic_read(unit, offset));
}

void dump_pcic(int unit) {
    soc_cm_device_t *dev = &soc_cm_device[unit];
    if (dev->vectors.pci_conf_read == nullptr) return;
    for (uint32_t off = 0; off <= 0x3c; off += 4)
        printk("0x%02x: 0x%08x\n", off, dev->vectors.pci_conf_read(dev, off));
}

int do_dump_soc_regs(int unit, int mode, int port, int block) {
    SocDump d{mode, port, block};
    soc_reg_iterate(unit, reg_dump_iter_callback, &d);
    return 0;
}

cmd_result_t do_dump_registers(int unit, const regtype_t *space, args_t *a) {
    const char *first = args_next(a);
    const char *second = first != nullptr ? args_next(a) : nullptr;
    switch (space->type) {
    case soc_cpureg: {
        uint32_t off = 0;
        int count = 104;
        if (first != nullptr) {
            if (parse_cmic_regname(unit, first, &off) < 0) {
                printk("ERROR: unknown CMIC register name: %s\n", first);
                return CMD_FAIL;
            }
            count = second != nullptr ? parse_integer(second) : 1;
        }
        dump_pcim(unit, off, count);
        return CMD_OK;
    }
    case soc_pci_cfg_reg: dump_pcic(unit); return CMD_OK;
    case soc_phy_reg: return dump_phy(unit, first);
    case soc_mem_word_reg:
    case soc_mem_hword_reg:
    case soc_mem_byte_reg:
        if (first == nullptr) {
            printk("Dumping memory requires address and optional count\n");
            return CMD_FAIL;
        }
        dump_host(space->type, static_cast<uint32_t>(parse_integer(first)),
                  second != nullptr ? parse_integer(second) : 1);
        return CMD_OK;
    case soc_schan_reg: return dump_soc(unit, first, second, a);
    default:
        printk("Dumping register type %s is not yet implemented.\n", space->name);
        return CMD_FAIL;
    }
}

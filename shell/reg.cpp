// Register spaces, access by number, decoded printing and field lists (see reg.h).
#include "shell/reg.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "sal/appl/dma.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/shared/error.h"
#include "shell/util.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/phy/miim.h"

namespace {

const regtype_t regtypes[] = {
    {"PCIC", soc_pci_cfg_reg, "PCI Configuration space"},
    {"PCIM", soc_cpureg, "PCI Memory space (CMIC)"},
    {"SOC", soc_schan_reg, "SOC internal registers"},
    {"SCHAN", soc_schan_reg, "SOC internal registers"},
    {"PHY", soc_phy_reg, "PHY registers via MII (phyID<<8|phyADDR)"},
    {"MW", soc_mem_word_reg, "Host Memory 32-bit"},
    {"MH", soc_mem_hword_reg, "Host Memory 16-bit"},
    {"MB", soc_mem_byte_reg, "Host Memory 8-bit"},
    {"MEM", soc_mem_word_reg, "Host Memory 32-bit"},
};

// Text of the value as the shell prints numbers: "%d" below 10, else hexadecimal.
struct ValueText {
    char buf[40];
    explicit ValueText(uint64_t v) { format_uint64(buf, v); }
};

// Host memory of 32 or 16 bits must be aligned to its width: the target takes an address error
// otherwise, which resets the board.
int host_aligned(uint32_t addr, int type) {
    const int width = type == soc_mem_word_reg ? 4 : type == soc_mem_hword_reg ? 2 : 1;
    if ((addr % static_cast<uint32_t>(width)) == 0) return 1;
    printk("ERROR: memory addr must be multiple of %d\n", width);
    return 0;
}

uint64_t reset_value(const soc_reg_info_t *ri) {
    return (static_cast<uint64_t>(ri->rst_val_hi) << 32) | ri->rst_val_lo;
}

// Running output column of reg_print with its wrap rule.
struct Wrapper {
    int col = 0;
    int wrap;
    void check() {
        if (wrap > 0 && col > wrap) {
            printk("\n   ");
            col = 3;
        }
    }
    void put(const char *text) {
        printk("%s", text);
        col += static_cast<int>(strlen(text));
    }
};

}  // namespace

const regtype_t *regtype_lookup_name(const char *name) {
    if (name == nullptr) return nullptr;
    for (const regtype_t &r : regtypes)
        if (strcasecmp(r.name, name) == 0) return &r;
    return nullptr;
}

int regtype_print_all() {
    printk("Register types supported by setreg, getreg, and dump:\n");
    for (const regtype_t &r : regtypes) printk("\t%-10s -%s\n", r.name, r.help);
    return 0;
}

int _reg_get_by_type(int unit, uint32_t addr, int type, uint64_t *value, uint32_t flags) {
    soc_regaddrinfo_t ainfo{};
    bool is64 = false;
    switch (type) {
    case soc_schan_reg:
    case soc_genreg:
    case soc_portreg:
    case soc_cosreg: {
        soc_regaddrinfo_get(unit, &ainfo, addr);
        if (ainfo.reg >= 0) is64 = SOC_REG_IS_64(unit, ainfo.reg);
        const int rv = soc_anyreg_read(unit, &ainfo, value);
        if (rv < 0) {
            printk("ERROR: soc_reg32_read failed: %s\n", _shr_errmsg_text(rv));
            return -1;
        }
        if (!is64) *value &= 0xffffffffu;
        break;
    }
    case soc_cpureg:
        if ((addr & 3) != 0) {
            printk("ERROR: PCI memory addr must be multiple of 4\n");
            return -1;
        }
        *value = soc_cmic_read(unit, addr);
        break;
    case soc_pci_cfg_reg: {
        if ((addr & 3) != 0) {
            printk("ERROR: PCI config addr must be multiple of 4\n");
            return -1;
        }
        soc_cm_device_t *dev = &soc_cm_device[unit];
        *value = dev->vectors.pci_conf_read != nullptr ? dev->vectors.pci_conf_read(dev, addr) : 0;
        break;
    }
    case soc_phy_reg: {
        uint16_t data = 0;
        const int rv = soc_miim_read(unit, static_cast<uint8_t>(addr >> 8),
                                     static_cast<uint8_t>(addr & 0xff), &data);
        if (rv < 0) {
            printk("ERROR: soc_miim_read failed: %s\n", _shr_errmsg_text(rv));
            return -1;
        }
        *value = data;
        break;
    }
    case soc_mem_word_reg:
        if (!host_aligned(addr, type)) return -1;
        *value = pci_dma_getw(nullptr, addr);
        break;
    case soc_mem_hword_reg:
        if (!host_aligned(addr, type)) return -1;
        *value = pci_dma_geth(nullptr, addr);
        break;
    case soc_mem_byte_reg: *value = pci_dma_getb(nullptr, addr); break;
    default: _sal_assert("register space", __FILE__, __LINE__); return -1;
    }
    if ((flags & REG_PRINT_DO_PRINT) == 0) return 0;
    if (type == soc_schan_reg) {
        reg_print(unit, &ainfo, *value, 0, ",", 62);
    } else if ((flags & REG_PRINT_HEX) != 0) {
        if (is64)
            printk("%08x%08x\n", static_cast<uint32_t>(*value >> 32),
                   static_cast<uint32_t>(*value));
        else
            printk("%08x\n", static_cast<uint32_t>(*value));
    } else {
        printk("%s[0x%x] = %s\n", soc_regtypenames[type], addr, ValueText(*value).buf);
    }
    return 0;
}

int _reg_set_by_type(int unit, uint32_t addr, int type, uint64_t value) {
    const uint32_t lo = static_cast<uint32_t>(value);
    switch (type) {
    case soc_schan_reg:
    case soc_genreg:
    case soc_portreg:
    case soc_cosreg: {
        soc_regaddrinfo_t ainfo{};
        soc_regaddrinfo_get(unit, &ainfo, addr);
        if (ainfo.reg < 0 || !SOC_REG_IS_64(unit, ainfo.reg)) value = lo;
        const int rv = soc_anyreg_write(unit, &ainfo, value);
        if (rv < 0) {
            printk("ERROR: write reg failed: %s\n", _shr_errmsg_text(rv));
            return -1;
        }
        return 0;
    }
    case soc_cpureg:
        // The core writes the word below an unaligned offset: another register.
        if ((addr & 3) != 0) {
            printk("ERROR: PCI memory addr must be multiple of 4\n");
            return -1;
        }
        soc_cmic_write(unit, addr, lo);
        return 0;
    case soc_pci_cfg_reg: {
        soc_cm_device_t *dev = &soc_cm_device[unit];
        if (dev->vectors.pci_conf_write != nullptr) dev->vectors.pci_conf_write(dev, addr, lo);
        return 0;
    }
    case soc_phy_reg: {
        const int rv = soc_miim_write(unit, static_cast<uint8_t>(addr >> 8),
                                      static_cast<uint8_t>(addr & 0xff), static_cast<uint16_t>(lo));
        if (rv < 0) {
            printk("ERROR: write miim failed: %s\n", _shr_errmsg_text(rv));
            return -1;
        }
        return 0;
    }
    case soc_mem_word_reg:
        if (!host_aligned(addr, type)) return -1;
        pci_dma_putw(nullptr, addr, lo);
        return 0;
    case soc_mem_hword_reg:
        if (!host_aligned(addr, type)) return -1;
        pci_dma_puth(nullptr, addr, static_cast<uint16_t>(lo));
        return 0;
    case soc_mem_byte_reg: pci_dma_putb(nullptr, addr, static_cast<uint8_t>(lo)); return 0;
    default: _sal_assert("register space", __FILE__, __LINE__); return -1;
    }
}

void reg_print(int unit, soc_regaddrinfo_t *ainfo, uint64_t value, uint32_t flags,
               const char *sep, int wrap) {
    const soc_reg_info_t *ri =
        ainfo->reg >= 0 && SOC_REG_IS_VALID(unit, ainfo->reg) ? soc_reg_info(unit, ainfo->reg)
                                                                 : nullptr;
    const bool is64 = ri != nullptr && (ri->flags & SOC_REG_FLAG_64_BITS) != 0;
    if ((flags & REG_PRINT_HEX) != 0) {
        if (is64)
            printk("%08x%08x\n", static_cast<uint32_t>(value >> 32),
                         static_cast<uint32_t>(value));
        else
            printk("%08x\n", static_cast<uint32_t>(value));
        return;
    }
    if ((flags & REG_PRINT_CHG) != 0 && ri != nullptr && value == reset_value(ri)) return;
    Wrapper w;
    w.wrap = wrap;
    char name[SOC_REG_ADDR_TEXT_SIZE];
    soc_reg_sprint_addr(unit, name, ainfo);
    char head[SOC_REG_ADDR_TEXT_SIZE + 16];
    snprintf(head, sizeof head, "%s[0x%x]=", name, ainfo->addr);
    w.check();
    w.put(head);
    w.put(ValueText(value).buf);
    // A record that names no register has no fields to decode.
    if ((flags & REG_PRINT_RAW) != 0 || ri == nullptr) {
        printk("\n");
        return;
    }
    w.check();
    w.put(": <");
    int printed = 0;
    for (int f = ri->nFields - 1; f >= 0; f--) {
        const soc_field_t fid = ri->fields[f].field;
        const uint64_t fv = soc_reg64_field_get(unit, ainfo->reg, value, fid);
        if ((flags & REG_PRINT_CHG) != 0 &&
            fv == soc_reg64_field_get(unit, ainfo->reg, reset_value(ri), fid))
            continue;
        if (printed++ > 0) w.put(sep);
        char fname[80];
        snprintf(fname, sizeof fname, "%s=", soc_fieldnames[fid]);
        w.check();
        w.put(fname);
        w.put(ValueText(fv).buf);
    }
    printk(">\n");
}

int reg_print_all(int unit, soc_regaddrlist_t *list, uint32_t flags) {
    if (list == nullptr) {
        _sal_assert("list", __FILE__, __LINE__);
        return -1;
    }
    int result = 0;
    for (int i = 0; i < list->count; i++) {
        soc_regaddrinfo_t *a = &list->ainfo[i];
        uint64_t value = 0;
        const int rv = soc_anyreg_read(unit, a, &value);
        if (rv < 0) {
            char name[SOC_REG_ADDR_TEXT_SIZE];
            soc_reg_sprint_addr(unit, name, a);
            printk("ERROR: read from register %s failed: %s\n", name, _shr_errmsg_text(rv));
            result = -1;
            continue;
        }
        reg_print(unit, a, value, flags, ",", 62);
    }
    return result;
}

int modify_reg_fields(int unit, soc_reg_t reg, uint64_t *value, uint64_t *mask, const char *text) {
    if (strlen(text) > static_cast<size_t>(REG_FIELD_LIST_MAX)) {
        printk("Syntax error: value list too long\n");
        return -1;
    }
    char copy[REG_FIELD_LIST_MAX + 1];
    strcpy(copy, text);
    if (mask != nullptr) *mask = 0;
    const soc_reg_info_t *ri = soc_reg_info(unit, reg);
    const bool is64 = (ri->flags & SOC_REG_FLAG_64_BITS) != 0;
    char *save = nullptr;
    for (char *item = strtok_r(copy, ",", &save); item != nullptr;
         item = strtok_r(nullptr, ",", &save)) {
        char *val = strchr(item, '=');
        if (val != nullptr) *val++ = 0;
        if (*item == 0) {
            printk("Null field name\n");
            return -1;
        }
        if (strcasecmp(item, "clear") == 0) {
            *value = 0;
            if (mask != nullptr) *mask = ~0ull;
            continue;
        }
        const soc_field_info_t *fi = nullptr;
        for (int f = 0; f < ri->nFields; f++)
            if (strcasecmp(soc_fieldnames[ri->fields[f].field], item) == 0) {
                fi = &ri->fields[f];
                break;
            }
        if (fi == nullptr) {
            printk("No such field \"%s\" in register \"%s\".\n", item, soc_reg_name[reg]);
            return -1;
        }
        if (val == nullptr) {
            printk("Missing %d-bit value to assign to \"%s\" field \"%s\".\n", fi->len,
                   soc_reg_name[reg], soc_fieldnames[fi->field]);
            return -1;
        }
        const uint64_t fv = parse_uint64(val);
        if (fi->len < 64 && (fv >> fi->len) != 0) {
            printk("Value \"%s\" too large for %d-bit field \"%s\".\n", val, fi->len,
                   soc_fieldnames[fi->field]);
            return -1;
        }
        if (is64) {
            soc_reg64_field_set(unit, reg, value, fi->field, fv);
        } else {
            uint32_t lo = static_cast<uint32_t>(*value);
            soc_reg_field_set(unit, reg, &lo, fi->field, static_cast<uint32_t>(fv));
            *value = lo;
        }
        if (mask != nullptr) {
            const uint64_t bits = fi->len >= 64 ? ~0ull : (1ull << fi->len) - 1;
            *mask |= fi->bp >= 64 ? 0 : bits << fi->bp;
        }
    }
    return 0;
}

int collect_comma_args(args_t *args, char *buf, const char *first) {
    size_t len = strlen(first);
    bool too_long = len > static_cast<size_t>(REG_FIELD_LIST_MAX);
    if (!too_long) strcpy(buf, first);
    for (const char *w = args_next(args); w != nullptr; w = args_next(args)) {
        const size_t wl = strlen(w);
        if (too_long || len + 1 + wl > static_cast<size_t>(REG_FIELD_LIST_MAX)) {
            too_long = true;
            continue;
        }
        buf[len++] = ',';
        memcpy(buf + len, w, wl + 1);
        len += wl;
    }
    if (too_long) {
        buf[0] = 0;
        printk("Syntax error: value list too long\n");
        return -1;
    }
    return 0;
}

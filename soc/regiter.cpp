// Registers as a whole: walking every instance, decoding an address back into register, block,
// port and element, address and value text, and access by decoded address whatever the kind.
#include <cstring>

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/libc.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/reg.h"

namespace {

// Enumerates the register instances of a unit and turns a 32-bit address back into register,
// element, block, port and class of service. Both directions rest on the chip description: the
// block table and each register's offset, type, flags and element count. The walk hands the
// callback the same soc_regaddrinfo_t for all instances of a register, so a callback that wants to
// keep one must copy it. The decoder fills the same structure, and the text and access routines
// take it from either source.
bool in_pbmp(const pbmp_t &bm, int p) {
    return p >= 0 && p < 64 && ((bm.pbits[p / 32] >> (p % 32)) & 1u) != 0;
}

// Calls the callback for every element of one instance; false when the callback ended the walk
// of the register.
bool walk_elements(int unit, const soc_reg_info_t *ri, soc_regaddrinfo_t *ainfo,
                   soc_reg_iter_f do_it, void *data) {
    bool array = (ri->flags & SOC_REG_FLAG_ARRAY) != 0;
    int n = array ? ri->numels : 1;
    // Element addresses are computed from this saved base instead of stepping ainfo->addr, so a
    // callback that changes the address does not shift the later elements.
    uint32_t base = ainfo->addr;
    int gran = soc_regtype_gran[ri->regtype];
    bool go_on = true;
    for (int i = 0; i < n; ++i) {
        // With this flag the element whose index equals the port is left out: port 3 gets elements
        // 0, 1, 2, 4 and so on.
        if ((ri->flags & SOC_REG_FLAG_NO_DGNL) && i == ainfo->port) continue;
        ainfo->addr = base + static_cast<uint32_t>(i * gran);
        ainfo->idx = array ? i : -1;
        if (do_it(unit, ainfo, data) != 0) {
            go_on = false;
            break;
        }
    }
    ainfo->addr = base;
    return go_on;
}

// The instances in the present blocks that hold the register, with the given class of service.
bool walk_blocks(int unit, soc_reg_t reg, const soc_reg_info_t *ri, soc_regaddrinfo_t *ainfo,
                 int cos, soc_reg_iter_f do_it, void *data) {
    const soc_control_t *soc = SOC_CONTROL(unit);
    const soc_block_info_t *bi = soc->chip_driver->block_info;
    for (int b = 0; b < SOC_MAX_NUM_BLKS && bi[b].type >= 0; ++b) {
        // Block types are bit masks: one bit shared with the register's mask is enough, so a
        // register held in several blocks is visited in each one present.
        if (!soc->info.block_valid[b] || !(static_cast<uint32_t>(bi[b].type) & ri->block)) {
            continue;
        }
        int port = soc->info.block_port[b];
        ainfo->port = port;
        // For a class of service register the class travels in the index argument. A general
        // register passes 0 there, while ainfo->cos keeps -1 so that soc_reg_sprint_addr prints no
        // class.
        ainfo->addr = soc_reg_addr(unit, reg, port, cos < 0 ? 0 : cos);
        ainfo->block = b;
        ainfo->cos = cos;
        // False goes up to the caller so that soc_reg_iterate can drop the remaining classes too,
        // not just the remaining blocks.
        if (!walk_elements(unit, ri, ainfo, do_it, data)) return false;
    }
    return true;
}

}  // namespace

// Goes through the ids in ascending order and picks the walk by register type: over ports, over
// blocks, or over blocks within each class. CPU registers are passed over and do not reach the
// callback.
int soc_reg_iterate(int unit, soc_reg_iter_f do_it, void *data) {
    const soc_control_t *soc = SOC_CONTROL(unit);
    const soc_info_t &si = soc->info;
    for (soc_reg_t reg = 0; reg < NUM_SOC_REG; ++reg) {
        if (!soc_reg_valid(unit, reg)) continue;
        const soc_reg_info_t *ri = soc_reg_info(unit, reg);
        if (ri->flags & soc->disabled_reg_flags) continue;
        if ((sal_boot_flags_get() & BOOT_F_EMULATION) && (ri->block & SOC_BLK_BSAFE)) continue;
        // A new record for each register, so that nothing a callback left in the last one carries
        // over.
        soc_regaddrinfo_t ainfo = {};
        ainfo.valid = 1;
        ainfo.reg = reg;
        ainfo.field = -1;
        switch (ri->regtype) {
            case soc_portreg: {
                int hi_block = -1;
                // On these families a port register held in IPIPE_HI or EPIPE_HI alone is walked
                // just for the ports of that block. The test is equality, not a shared bit: a
                // register that also lives in another block leaves hi_block at -1 and keeps the
                // full port range.
                if (si.chip & CHIP_DOV3_FAMILIES) {
                    if (ri->block == SOC_BLK_IPIPE_HI) hi_block = si.ipipe_hi_block;
                    if (ri->block == SOC_BLK_EPIPE_HI) hi_block = si.epipe_hi_block;
                }
                if (si.all.min < 0) break;
                for (int p = si.all.min; p <= si.all.max; ++p) {
                    if (!in_pbmp(si.all.bitmap, p)) continue;
                    // A register held in port blocks goes to the ports whose own type matches. One
                    // held elsewhere skips this test and is visited for the other ports in the
                    // bitmap as well.
                    if ((ri->block & SOC_BLK_PORT) && !(si.port_type[p] & ri->block)) continue;
                    if (hi_block >= 0 && !in_pbmp(si.block_bitmap[hi_block], p)) continue;
                    ainfo.port = p;
                    ainfo.addr = soc_reg_addr(unit, reg, p, 0);
                    ainfo.block = -1;
                    ainfo.cos = -1;
                    if (!walk_elements(unit, ri, &ainfo, do_it, data)) break;
                }
                break;
            }
            case soc_genreg:
                walk_blocks(unit, reg, ri, &ainfo, -1, do_it, data);
                break;
            case soc_cosreg:
                // Classes form the outer loop: with two classes and blocks A and B the order is
                // A0, B0, A1, B1.
                for (int cos = 0; cos < soc->chip_driver->num_cos; ++cos) {
                    if (!walk_blocks(unit, reg, ri, &ainfo, cos, do_it, data)) break;
                }
                break;
            case soc_cpureg:
                break;
            default:
                _sal_assert("0", __FILE__, __LINE__);
                break;
        }
    }
    return SOC_E_NONE;
}

// Finds the block, then takes the first register in id order whose block mask and offset range
// fit, and checks the port bits against its type. A failed check ends the search without trying
// later ids. valid is 1 even when nothing matches, so callers must test reg; without a candidate,
// idx, block, port, cos and field stay as the caller left them.
void soc_regaddrinfo_get(int unit, soc_regaddrinfo_t *ainfo, uint32_t addr) {
    const soc_control_t *soc = SOC_CONTROL(unit);
    const soc_driver_t *drv = soc->chip_driver;
    ainfo->addr = addr;
    ainfo->valid = 1;
    ainfo->reg = -1;
    // Strips the block and port bits so that the rest compares with a register offset. The narrow
    // mask keeps bits 0-11 and 18-19, the wide one bits 24-29 as well.
    uint32_t comparable =
        addr & ((soc->info.chip & CHIP_DOV3_FAMILIES) ? 0x3f0c0fffu : 0x000c0fffu);
    // Address 0x00503004 gives pval 3 and cmic 5, and leaves 0x004 in comparable.
    int pval = static_cast<int>((addr >> 12) & 0x3fu);
    int cmic = static_cast<int>((addr >> 20) & 0xfu);
    int block = -1;
    for (int b = 0; b < SOC_MAX_NUM_BLKS && drv->block_info[b].type >= 0; ++b) {
        if (drv->block_info[b].cmic == cmic) block = b;
    }
    if (block < 0) return;
    uint32_t btype = static_cast<uint32_t>(drv->block_info[block].type);
    for (soc_reg_t reg = 0; reg < NUM_SOC_REG; ++reg) {
        if (!soc_reg_valid(unit, reg)) continue;
        const soc_reg_info_t *ri = soc_reg_info(unit, reg);
        if (ri->regtype == soc_cpureg) continue;
        bool array = (ri->flags & SOC_REG_FLAG_ARRAY) != 0;
        uint32_t gran = static_cast<uint32_t>(soc_regtype_gran[ri->regtype]);
        // The last element's offset, inclusive: offset 0x100 with 4 elements and a granularity of
        // 1 gives 0x103.
        uint32_t last = ri->offset + (array ? static_cast<uint32_t>(ri->numels - 1) * gran : 0);
        if (comparable < ri->offset || comparable > last || !(btype & ri->block)) continue;
        ainfo->reg = reg;
        // Rounds down: offset 0x100 and granularity 2 turn 0x105 into element 2. A granularity of
        // 0 would divide by zero, so it gives -1 as for a plain register.
        ainfo->idx = array && gran != 0 ? static_cast<int>((comparable - ri->offset) / gran) : -1;
        ainfo->block = block;
        ainfo->field = -1;
        ainfo->cos = -1;
        ainfo->port = -1;
        bool ok = false;
        switch (ri->regtype) {
            case soc_genreg:
                // A general register has neither port nor class, so non-zero bits here mean the
                // address is not one of its instances.
                ok = pval == 0;
                break;
            case soc_portreg:
                if (ri->block & SOC_BLK_PORT) {
                    for (int p = 0; p < SOC_MAX_NUM_PORTS && drv->port_info[p].blk >= 0; ++p) {
                        // The address carries the port's index within its block, not the unit-wide
                        // number, so the port table is searched for the pair of block and index.
                        if (drv->port_info[p].blk == block && drv->port_info[p].bindex == pval) {
                            ainfo->port = p;
                            ok = true;
                            break;
                        }
                    }
                } else {
                    ainfo->port = pval;
                    ok = true;
                }
                break;
            case soc_cosreg:
                ok = pval < drv->num_cos;
                if (ok) ainfo->cos = pval;
                break;
            default:
                break;
        }
        // Just reg is withdrawn; the other fields keep what the rejected candidate put there.
        if (!ok) ainfo->reg = -1;
        return;
    }
}

// Builds the text in the order bit range, register name, element, class, block or port, field
// name. Element 2 of an array register on a port named P becomes NAME(2).P; a block or port out of
// range prints as an asterisk.
void soc_reg_sprint_addr(int unit, char *bp, soc_regaddrinfo_t *ainfo) {
    constexpr int size = SOC_REG_ADDR_TEXT_SIZE;
    if (!ainfo->valid) {
        sal_snprintf(bp, size, "Invalid Address");
        return;
    }
    if (ainfo->reg < 0 || !soc_reg_valid(unit, ainfo->reg)) {
        sal_snprintf(bp, size, "Reserved");
        return;
    }
    const soc_control_t *soc = SOC_CONTROL(unit);
    const soc_reg_info_t *ri = soc_reg_info(unit, ainfo->reg);
    const soc_field_info_t *f = nullptr;
    int n = 0;
    auto put = [&](const char *fmt, auto... args) {
        // n stays at or below size - 1. When the text is cut, n moves to the terminator and later
        // calls add nothing: at n = 120 a 20-character piece has room for 7, and n becomes 127.
        if (n < size - 1) {
            int w = sal_snprintf(bp + n, size - n, fmt, args...);
            if (w > 0) n += w < size - n ? w : size - 1 - n;
        }
    };
    bp[0] = '\0';
    if (ainfo->field != -1) {
        f = soc_reg_field_info(unit, ainfo->reg, ainfo->field);
        if (f == nullptr) {
            _sal_assert("finfop", __FILE__, __LINE__);
        } else if (f->flags & SOCF_LE) {
            // The flag decides which end comes first: bp 8 and len 4 print as [11:8] with it and
            // [8:11] without.
            put("[%d:%d] ", f->bp + f->len - 1, static_cast<int>(f->bp));
        } else {
            put("[%d:%d] ", static_cast<int>(f->bp), f->bp + f->len - 1);
        }
    }
    put("%s", soc_reg_name[ainfo->reg]);
    if (ri->flags & SOC_REG_FLAG_ARRAY) put("(%d)", ainfo->idx);
    if (ainfo->cos != -1) put(".%d", ainfo->cos);
    if (ri->regtype != soc_portreg) {
        if (ainfo->block >= 0 && ainfo->block < SOC_MAX_NUM_BLKS) {
            put(".%s", soc->info.block_name[ainfo->block]);
        } else {
            put("%s", ".*");
        }
    } else if (ainfo->port >= 0 && ainfo->port < SOC_MAX_NUM_PORTS) {
        put(".%s", soc->info.port_name[ainfo->port]);
    } else {
        put("%s", ".*");
    }
    if (f != nullptr) put(".%s", soc_fieldnames[f->field]);
}

// Lists the fields in description order with infix between them and none after the last. An
// invalid register leaves an empty string.
void soc_reg_sprint_data(int unit, char *bp, const char *infix, soc_reg_t reg, uint32_t value) {
    bp[0] = '\0';
    if (!soc_reg_valid(unit, reg)) return;
    const soc_reg_info_t *ri = soc_reg_info(unit, reg);
    constexpr int size = SOC_REG_DATA_TEXT_SIZE;
    int n = 0;
    for (int i = 0; i < ri->nFields && n < size - 1; ++i) {
        const soc_field_info_t &f = ri->fields[i];
        char fmt[24];
        // Writes the digit count into the format first: a 5-bit field needs (5 + 3) / 4 = 2 hex
        // digits, which gives "%s = 0x%02x%s".
        sal_snprintf(fmt, sizeof(fmt), "%%s = 0x%%0%dx%%s", (f.len + 3) / 4);
        uint32_t v = soc_reg_field_get(unit, reg, value, f.field);
        int w = sal_snprintf(bp + n, size - n, fmt, soc_fieldnames[f.field],
                             static_cast<unsigned>(v), i + 1 < ri->nFields ? infix : "");
        if (w > 0) n += w < size - n ? w : size - 1 - n;
    }
}

int soc_anyreg_read(int unit, soc_regaddrinfo_t *ainfo, uint64_t *data) {
    if (ainfo->reg != -1 && !soc_reg_valid(unit, ainfo->reg)) return SOC_E_PARAM;
    // An address that decoded to no register is handled as a 32-bit general register, so raw
    // addresses can still be accessed.
    int kind = ainfo->reg == -1 ? soc_genreg : soc_reg_info(unit, ainfo->reg)->regtype;
    switch (kind) {
        case soc_genreg:
        case soc_portreg:
        case soc_cosreg: {
            // reg must be tested before SOC_REG_IS_64, which looks the description up by id and
            // needs a valid one.
            if (ainfo->valid && ainfo->reg != -1 && SOC_REG_IS_64(unit, ainfo->reg)) {
                return soc_reg64_read(unit, ainfo->addr, data);
            }
            uint32_t v = 0;
            // A failed read returns here, before *data is assigned.
            SOC_IF_ERROR_RETURN(soc_reg32_read(unit, ainfo->addr, &v));
            *data = v;
            return SOC_E_NONE;
        }
        case soc_cpureg:
            *data = soc_cmic_read(unit, ainfo->addr);
            return SOC_E_NONE;
        default:
            _sal_assert("0", __FILE__, __LINE__);
            return SOC_E_INTERNAL;
    }
}

// Chooses the path as soc_anyreg_read does. Unless the register is a 64-bit one, the value is cut
// to its low 32 bits: 0x100000002 goes out as 2.
int soc_anyreg_write(int unit, soc_regaddrinfo_t *ainfo, uint64_t data) {
    if (ainfo->reg != -1 && !soc_reg_valid(unit, ainfo->reg)) return SOC_E_PARAM;
    int kind = ainfo->reg == -1 ? soc_genreg : soc_reg_info(unit, ainfo->reg)->regtype;
    switch (kind) {
        case soc_genreg:
        case soc_portreg:
        case soc_cosreg:
            if (ainfo->valid && ainfo->reg != -1 && SOC_REG_IS_64(unit, ainfo->reg)) {
                return soc_reg64_write(unit, ainfo->addr, data);
            }
            return soc_reg32_write(unit, ainfo->addr, static_cast<uint32_t>(data));
        case soc_cpureg:
            soc_cmic_write(unit, ainfo->addr, static_cast<uint32_t>(data));
            return SOC_E_NONE;
        default:
            _sal_assert("0", __FILE__, __LINE__);
            return SOC_E_INTERNAL;
    }
}

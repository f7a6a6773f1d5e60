// Register-space dumps of the DUMP command (see dump.h).
#include "shell/regs/dump.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "sal/appl/dma.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/shared/avl.h"
#include "sal/shared/error.h"
#include "shell/packet/packet.h"
#include "shell/regs/symtab.h"
#include "shell/util.h"
#include "soc/dma/dma.h"
#include "soc/dma/live.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/pci.h"
#include "soc/feature.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_census.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"

namespace {

// One dump request, handed by pointer through soc_reg_iterate to the callback below. A negative
// port or block switches that filter off; when both are set, a register has to match both.
struct SocDump {
    int mode;
    int port;
    int block;
};

// Every path returns 0, a failed read included, so a register that can't be read shows as an ERROR
// line and doesn't count as a failure of the dump. The order matters: filters first, then the two
// modes that need no hardware access, then the registers that are listed without a read, and only
// then the read itself.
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
        // The format follows the value, not the register's width: high 0x1 and low 0x20 print
        // 0x100000020, while a 64-bit register whose high word is 0 prints just 0x20. The %08x
        // keeps the low word's leading zeros, without which the high word's digits would shift.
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
    // Both widths end up in one 64-bit value, so the test against the reset value needs a single
    // form.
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
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 0x1 and low 0x20 give 0x100000020. For a 32-bit register the high word is
    // left out, so it can't upset the DIFF test.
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

// Later words override earlier ones: "diff addr" ends in the address mode, and a second port
// replaces the first. With no words at all the whole unit is dumped in DUMP_SOC_VALUE mode. An
// unknown word fails the command before any register is touched.
cmd_result_t dump_soc(int unit, const char *first, const char *second, args_t *a) {
    SocDump d{DUMP_SOC_VALUE, -1, -1};
    // The words in order: the two already taken, then the rest.
    const char *word = first;
    const char *pending = second;
    // Hands out the word taken ahead once, then reads on from the arguments. For "diff port 3" the
    // caller has taken "diff" and "port"; the first call here returns "port", the second fetches
    // "3". The number after a keyword must come through here too, since in "port 3" it is the word
    // taken ahead.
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
            // A keyword with no number after it sets its filter to 0, and the loop ends there
            // because no words are left.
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

// With no port list every port in the unit's bitmap is dumped.
cmd_result_t dump_phy(int unit, const char *ports) {
    // The ports' PHY addresses exist once the PHY driver's software state is set up.
    if (phy_port_info[unit] == nullptr) {
        printk("Error: PHY driver not initialized\n");
        return CMD_FAIL;
    }
    pbmp_t pbmp = SOC_INFO(unit).port.bitmap;
    if (ports != nullptr) {
        if (parse_pbmp(unit, ports, &pbmp) < 0) {
            printk("Error: Invalid port identifier: %s\n", ports);
            return CMD_FAIL;
        }
        // Ports the unit doesn't have are dropped without a message, so a list of nothing but such
        // ports prints nothing and still succeeds.
        for (int w = 0; w < SHR_PBMP_WORD_MAX; w++)
            pbmp.pbits[w] &= SOC_INFO(unit).port.bitmap.pbits[w];
    }
    for (int port = 0; port < 64; port++) {
        // Ports are bits counted from 0 in 32-bit words: port 37 is bit 5 of word 1. The messages
        // print port + 1, so it appears as Port 38.
        if (((pbmp.pbits[port / 32] >> (port % 32)) & 1u) == 0) continue;
        const int phy = soc_phy_addr_of_port(unit, port);
        printk("\nPort %d (Phy ID %d)", port + 1, phy);
        for (int r = 0; r < 32; r++) {
            uint16_t v = 0;
            const int rv =
                soc_miim_read(unit, static_cast<uint8_t>(phy), static_cast<uint8_t>(r), &v);
            // The first failed read ends the command and the remaining ports are not dumped,
            // whereas the internal register dump marks the failure and returns normally.
            if (rv < 0) {
                printk("Error: Port %d: cmic_read_miim failed: %s\n", port + 1,
                       _shr_errmsg_text(rv));
                return CMD_FAIL;
            }
            // The line break goes before registers 0, 4, 8 and so on, which gives eight rows of
            // four and also ends the port's heading line.
            printk("%s\t0x%02x: 0x%04x", r % 4 == 0 ? "\n" : "", r, v);
        }
        printk("\n");
    }
    return CMD_OK;
}

// count is in units of the access width, not bytes: 4 words cover 16 bytes. Any type other than
// word or half-word is read by bytes, and a count of 0 or less prints nothing.
void dump_host(int type, uint32_t addr, int count) {
    const int width = type == soc_mem_word_reg ? 4 : type == soc_mem_hword_reg ? 2 : 1;
    const int per_line = 16 / width;
    // Rounds the address down to the access width, so a word dump at 0x1007 starts at 0x1004. The
    // mask works because the width is a power of two.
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
    // Ends a partly filled line. Six words leave 6 % 4 = 2 on the second line, which still needs
    // its break; eight words have already had theirs.
    if (i % per_line != 0) printk("\n");
}

}  // namespace

void dump_pcim(int unit, uint32_t offset, int count) {
    // A misaligned offset is refused here, not rounded down as in the host memory dump.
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
    // A device without a configuration read function gives no output and no message.
    if (dev->vectors.pci_conf_read == nullptr) return;
    for (uint32_t off = 0; off <= 0x3c; off += 4)
        printk("0x%02x: 0x%08x\n", off, dev->vectors.pci_conf_read(dev, off));
}

int do_dump_soc_regs(int unit, int mode, int port, int block) {
    // The request lives in this stack frame, so the pointer is good only while the iteration runs.
    SocDump d{mode, port, block};
    soc_reg_iterate(unit, reg_dump_iter_callback, &d);
    return 0;
}

// Up to two words are taken before the space is known, and the cases read them differently: name
// and count, port list, or address and count. The SOC case passes both on together with the unread
// rest, so none is lost. The PCI case ignores them.
cmd_result_t do_dump_registers(int unit, const regtype_t *space, args_t *a) {
    const char *first = args_next(a);
    const char *second = first != nullptr ? args_next(a) : nullptr;
    switch (space->type) {
        case soc_cpureg: {
            uint32_t off = 0;
            // Without a name the dump runs from offset 0 over 104 registers, the last at 103 * 4 =
            // 0x19c. A name without a count shows that one register.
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
        case soc_pci_cfg_reg:
            dump_pcic(unit);
            return CMD_OK;
        case soc_phy_reg:
            return dump_phy(unit, first);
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
        case soc_schan_reg:
            return dump_soc(unit, first, second, a);
        default:
            printk("Dumping register type %s is not yet implemented.\n", space->name);
            return CMD_FAIL;
    }
}

// The DUMP command and the table dumps.

namespace {

// The field id of a name, -1 when the description names no such field.
soc_field_t field_by_name(const char *name) {
    // The match is case-sensitive and walks the whole id range, passing over ids that have no
    // name. That cost is why the ids are cached below.
    for (soc_field_t f = 0; f < NUM_SOC_FIELD; f++)
        if (soc_fieldnames[f] != nullptr && strcmp(soc_fieldnames[f], name) == 0) return f;
    return -1;
}

// A field of the entry that reads 0 (a field the table lacks does not count).
bool field_zero(int unit, soc_mem_t mem, const uint32_t *entry, soc_field_t f) {
    // A missing field answers false, "not zero", so that a validity field the table doesn't have
    // can't rule out its entries. An id of -1 from a failed name lookup takes the same way out and
    // never reaches the field calls.
    if (f < 0 || !soc_mem_field_valid(unit, mem, f)) return false;
    // The buffer starts cleared, so words the field doesn't fill count as 0, and a field wider
    // than 32 bits is zero only when all its words are.
    uint32_t buf[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field_get(unit, mem, entry, f, buf);
    for (uint32_t w : buf)
        if (w != 0) return false;
    return true;
}

// The fields that tell an entry's validity, by id: looked up by name once (a dump asks for
// every entry).
struct ValidityFields {
    soc_field_t tests[5], v0, v1, more[4], fmask;
};
const ValidityFields &validity_fields() {
    // A function-local static is initialised once, on the first call, even with several threads.
    // The ids don't depend on the unit, so one set serves all units.
    static const ValidityFields f = [] {
        ValidityFields r{};
        const char *const tests[] = {"ACTIVE", "VALID_BIT", "VALID", "L3_VALID", "BUCKET_BITMAP"};
        const char *const more[] = {"VALID_0", "VALID_1", "VALID_2", "VALID_3"};
        for (int i = 0; i < 5; i++) r.tests[i] = field_by_name(tests[i]);
        for (int i = 0; i < 4; i++) r.more[i] = field_by_name(more[i]);
        r.v0 = field_by_name("VALID0");
        r.v1 = field_by_name("VALID1");
        r.fmask = field_by_name("FMASK");
        return r;
    }();
    return f;
}

// An entry is valid until a field it really has says otherwise, so a table with none of these
// fields shows all its entries, apart from the PTABLE case, which goes by the port.
bool entry_valid(int unit, soc_mem_t mem, int index, const uint32_t *entry) {
    const ValidityFields &vf = validity_fields();
    for (soc_field_t t : vf.tests)
        if (field_zero(unit, mem, entry, t)) return false;
    // These two are alternatives: VALID0 = 1 with VALID1 = 0 keeps the entry, and only both at 0
    // reject it. The VALID_0 to VALID_3 group below is stricter, where a single 0 rejects.
    if (field_zero(unit, mem, entry, vf.v0) && field_zero(unit, mem, entry, vf.v1)) return false;
    for (soc_field_t t : vf.more)
        if (field_zero(unit, mem, entry, t)) return false;
    const char *name = soc_mem_name[mem];
    if (strcmp(name, "FILTER_IMASK") == 0 || strcmp(name, "GFILTER_IMASK") == 0) {
        if (field_zero(unit, mem, entry, vf.fmask)) return false;
    }
    if (strcmp(name, "PTABLE") == 0) {
        const uint32_t port_blocks = 0xc400c1f;
        // The index is used as a port number. The port's validity is tested first, so its type is
        // looked up only for a port the unit has.
        if (!SOC_PORT_VALID(unit, index) || (SOC_PORT_TYPE(unit, index) & port_blocks) == 0)
            return false;
    }
    return true;
}

const char *copy_name(int unit, int copy) {
    // The range test keeps a negative or too large copy from indexing the name array.
    return copy >= 0 && copy < SOC_MAX_NUM_BLKS ? SOC_INFO(unit).block_name[copy] : "*";
}

}  // namespace

// The first matching format wins: HEX, then CHANGED, then RAW, then the decoded fields. A count of
// 0 or less reads nothing and returns 0.
int do_dump_table(int unit, soc_mem_t mem, int copy, int index, int count, uint32_t flags) {
    // A real copy number is needed here. dump_table_cmd replaces its "no copy given" value of -1
    // before it calls.
    if (copy < 0) {
        _sal_assert("copyno >= 0", __FILE__, __LINE__);
        return -1;
    }
    const int words = SOC_MEM_WORDS(unit, mem);
    for (int i = index; i < index + count; i++) {
        uint32_t entry[SOC_MAX_MEM_WORDS] = {};
        const int rv = soc_mem_read(unit, mem, copy, i, entry);
        if (rv < 0) {
            printk("Read ERROR: table %s.%s[%d]: %s\n", soc_mem_ufname[mem], copy_name(unit, copy),
                   i, _shr_errmsg_text(rv));
            return -1;
        }
        // This filter stands before the formats, so it holds for hex output too.
        if ((flags & DUMP_TABLE_ALL) == 0 && !entry_valid(unit, mem, i, entry)) continue;
        if ((flags & DUMP_TABLE_HEX) != 0) {
            for (int w = 0; w < words; w++) printk("%08x\n", entry[w]);
            continue;
        }
        char prefix[80];
        snprintf(prefix, sizeof prefix, "%s.%s[%d]: ", soc_mem_ufname[mem], copy_name(unit, copy),
                 i);
        // The prefix is passed on instead of printed here, which leaves it to the callee whether
        // this entry gets any output.
        if ((flags & DUMP_TABLE_CHANGED) != 0) {
            soc_mem_entry_dump_if_changed(unit, mem, entry, prefix);
            continue;
        }
        printk("%s", prefix);
        if ((flags & DUMP_TABLE_RAW) != 0) {
            for (int w = 0; w < words; w++) printk("0x%08x ", entry[w]);
        } else {
            soc_mem_entry_dump(unit, mem, entry);
        }
        printk("\n");
    }
    return 0;
}

namespace {

int mem_dump_iter_callback(int unit, soc_mem_t mem, void *data) {
    const uint32_t flags = *static_cast<const uint32_t *>(data);
    if (!SOC_MEM_IS_VALID(unit, mem)) return 0;
    const soc_mem_info_t &mi = SOC_MEM_INFO(unit, mem);
    if ((mi.flags & SOC_MEM_FLAG_VALID) == 0 || (mi.flags & SOC_MEM_FLAG_DEBUG) != 0) return 0;
    // Both bounds are inclusive, hence the + 1: indexes 0 to 1023 make 1024 entries.
    const int count = SOC_MEM_INDEX_MAX(unit, mem) - mi.index_min + 1;
    // A unified memory is dumped from its first block alone; setting last to minblock makes the
    // loop run once.
    const int last = (mi.flags & SOC_MEM_FLAG_UNIFIED) != 0 ? mi.minblock : mi.maxblock;
    for (int b = mi.minblock; b <= last; b++) {
        // Block numbers between minblock and maxblock may have gaps, so each needs its bit in the
        // memory's mask and must also be valid on this unit.
        if (((mi.blocks >> b) & 1u) == 0 || !SOC_INFO(unit).block_valid[b]) continue;
        if (static_cast<uint32_t>(SOC_CONTROL(unit)->chip_driver->block_info[b].type) ==
            SOC_BLK_MMU)
            continue;
        // A read error is passed up as -1, which the socmem branch turns into CMD_FAIL.
        if (do_dump_table(unit, mem, b, mi.index_min, count, flags) != 0) return -1;
    }
    return 0;
}

// Tree traversal callback: extra points to the unit number that dump_shadow passes by address.
int shadow_entry(void *, void *datum, void *extra) {
    soc_l2x_entry_dump(*static_cast<int *>(extra), static_cast<const uint32_t *>(datum));
    return 0;
}

cmd_result_t dump_shadow(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->arlShadow == nullptr) {
        printk("No software ARL shadow table\n");
        return CMD_FAIL;
    }
    // The mutex is held for the whole traversal so that code taking the same mutex can't change
    // the tree under it. It must be given back on every path after this line. When the feature
    // test fails, nothing is printed and the command still succeeds.
    sal_mutex_take(soc->arlShadowMutex, -1);
    if (soc_feature(unit, soc_feature_arl_hashed) && !soc_feature(unit, soc_feature_arl_sorted))
        shr_avl_traverse(soc->arlShadow, shadow_entry, &unit);
    sal_mutex_give(soc->arlShadowMutex);
    return CMD_OK;
}

cmd_result_t dump_table_cmd(int unit, soc_mem_t mem, int copy, args_t *a, uint32_t flags) {
    const char *iword = args_next(a);
    const char *cword = iword != nullptr ? args_next(a) : nullptr;
    if (!SOC_MEM_IS_VALID(unit, mem) || (SOC_MEM_INFO(unit, mem).flags & SOC_MEM_FLAG_VALID) == 0) {
        const int type = SOC_CONTROL(unit)->chip_driver->type;
        debugk(DK_ERR, "Error: Memory %s not valid for chip %s.\n", soc_mem_ufname[mem],
               type >= 0 && type < SOC_CHIP_TYPES_COUNT ? soc_chip_type_names[type] : "?");
        return CMD_FAIL;
    }
    const soc_mem_info_t &mi = SOC_MEM_INFO(unit, mem);
    // No copy was named, so one block that holds the table is picked.
    if (copy < 0) copy = SOC_INFO(unit).mem_block_any[mem];
    int index, count;
    if (iword != nullptr) {
        index = parse_memory_index(unit, mem, iword);
        count = cword != nullptr ? parse_integer(cword) : 1;
    } else {
        index = mi.index_min;
        // A sorted table is dumped only for the number of entries soc_mem_entries reports, counted
        // from index_min, which relies on used entries standing at the low end. The "all" flag
        // brings back the full range.
        if ((mi.flags & SOC_MEM_FLAG_SORTED) == 0 || (flags & DUMP_TABLE_ALL) != 0)
            count = SOC_MEM_INDEX_MAX(unit, mem) - mi.index_min + 1;
        else
            count = soc_mem_entries(unit, mem, copy);
    }
    return do_dump_table(unit, mem, copy, index, count, flags) < 0 ? CMD_FAIL : CMD_OK;
}

// DUMP DV and DUMP PKT: the DMA vector or packet at an address, as the shell prints it (%p) or as
// the target sees it. Only an object the DMA layer has live is read: any other address is an
// error, never a read of it.
cmd_result_t dump_live(int unit, args_t *a, const char *word) {
    const char *addr = args_next(a);
    if (addr == nullptr || !isint(addr)) return CMD_USAGE;
    const bool dv = strcasecmp(word, "dv") == 0;
    const char *count = dv ? nullptr : args_next(a);
    if (count != nullptr && !isint(count)) return CMD_USAGE;
    // Parsed as 64 bits because a host pointer such as 0x7f0012345678 doesn't fit the int of
    // parse_integer. Base 0 accepts the 0x prefix.
    const uint64_t at = std::strtoull(addr, nullptr, 0);
    void *p = soc_dma_live_find(dv ? SOC_DMA_LIVE_DV : SOC_DMA_LIVE_PKT, at);
    if (p == nullptr) {
        printk("%s: no live %s at %s\n", a->arg_command, dv ? "DMA vector" : "packet", addr);
        return CMD_FAIL;
    }
    if (dv)
        soc_dma_dump_dv(unit, " ", static_cast<dv_t *>(p));
    else
        dsw_pkt_dump(unit, static_cast<dsw_pkt_t *>(p),
                     count != nullptr ? parse_integer(count) : 0);
    return CMD_OK;
}

// The dump after the keywords and the file set-up.
cmd_result_t dump_words(int unit, args_t *a) {
    uint32_t flags = 0;
    const char *word = args_next(a);
    // Format words may come in any order, and the first other word names what to dump. "raw all"
    // followed by a table name, 0 and 4 gives flags 0x1 | 0x4 = 0x5 and leaves index 0 and count 4
    // for dump_table_cmd.
    for (; word != nullptr; word = args_next(a)) {
        if (strcasecmp(word, "raw") == 0)
            flags |= DUMP_TABLE_RAW;
        else if (strcasecmp(word, "hex") == 0)
            flags |= DUMP_TABLE_HEX;
        else if (strcasecmp(word, "all") == 0)
            flags |= DUMP_TABLE_ALL;
        else if (strcasecmp(word, "chg") == 0)
            flags |= DUMP_TABLE_CHANGED;
        else
            break;
    }
    if (word == nullptr) return CMD_USAGE;
    if (strcasecmp(word, "sarl") == 0 || strcasecmp(word, "sa") == 0) return dump_shadow(unit);
    if (strcasecmp(word, "dv") == 0 || strcasecmp(word, "pkt") == 0)
        return dump_live(unit, a, word);
    soc_mem_t mem = -1;
    int copy = -1;
    // The order of these tests settles clashes: the fixed words above win over table names, and
    // table names win over socmem and the register spaces.
    if (parse_memory_name(unit, &mem, word, &copy) == 0)
        return dump_table_cmd(unit, mem, copy, a, flags);
    if (strcasecmp(word, "socmem") == 0) {
        // Format words typed before socmem have no effect here. "diff" replaces the ALL flag
        // instead of adding to it, so entries that entry_valid rejects are then skipped.
        uint32_t mflags = DUMP_TABLE_ALL;
        for (const char *w = args_next(a); w != nullptr; w = args_next(a)) {
            if (strcasecmp(w, "diff") != 0) {
                printk("ERROR: unrecognized argument to DUMP SOC: %s\n", w);
                return CMD_FAIL;
            }
            mflags = DUMP_TABLE_CHANGED;
        }
        return soc_mem_iterate(unit, mem_dump_iter_callback, &mflags) < 0 ? CMD_FAIL : CMD_OK;
    }
    const regtype_t *space = regtype_lookup_name(word);
    if (space != nullptr) return do_dump_registers(unit, space, a);
    printk("Unknown option or memory to dump (use 'help dump' for more info)\n");
    return CMD_FAIL;
}

}  // namespace

cmd_result_t cmd_esw_dump(int unit, args_t *a) {
    if (sh_check_attached(a->arg_command, unit) < 0) return CMD_FAIL;
    char *file = nullptr;
    int append = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "File", PARSE_STRING, const_cast<char *>(""), &file, nullptr);
    parse_table_add(&pt, "Append", PARSE_BOOL, nullptr, &append, nullptr);
    if (!parseArgsOk(a, &pt)) return CMD_USAGE;
    // Recorded before anything is switched off, so the clean-up doesn't turn on a console that was
    // off before the command.
    const int console_was_on = printk_cons_is_enabled();
    // These change between setjmp and a possible longjmp. Without volatile their values after the
    // jump would be indeterminate, and the clean-up couldn't tell which steps to undo.
    volatile int opened = 0, console_off = 0, pushed = 0;
    volatile cmd_result_t rv = CMD_OK;
    jmp_buf ctrl_c;
    if (file != nullptr && file[0] != 0) {
        // setjmp has to fill the buffer before sh_push_ctrl_c makes it a jump target. An interrupt
        // returns here a second time with a non-zero value and goes straight to the clean-up.
        if (setjmp(ctrl_c) != 0) {
            rv = CMD_INTR;
            goto done;
        }
        sh_push_ctrl_c(&ctrl_c);
        pushed = 1;
        // Must come before the open: with opened still 0, the clean-up leaves the log that is
        // already running alone.
        if (printk_file_is_enabled()) {
            printk("%s: Can't dump to file while logging is enabled\n", a->arg_command);
            rv = CMD_FAIL;
            goto done;
        }
        if (printk_file_open(file, append) < 0) {
            printk("%s: Could not start log file\n", a->arg_command);
            rv = CMD_FAIL;
            goto done;
        }
        opened = 1;
        // The file is this command's alone: its text goes out a whole line at a time, and the
        // clean-up's close writes the rest (an interrupt comes back through the clean-up too).
        printk_file_hold(1);
        printk_cons_enable(0);
        console_off = 1;
    }
    rv = dump_words(unit, a);
done:
    // Each step is undone only if its flag was set, so this block serves success, early failure
    // and interrupt alike. The Ctrl-C target stays in place until file and console are restored,
    // and the parse table is released last, after the final use of the file name.
    if (opened) printk_file_close();
    if (console_off && console_was_on) printk_cons_enable(1);
    if (pushed) sh_pop_ctrl_c();
    parse_arg_eq_done(&pt);
    return rv;
}

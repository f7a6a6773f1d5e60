// The packet-buffer debugging commands: CellHDR and SlotHDR decode a cell header (CBPHEADER) and
// a slot header (the first GBP entry of a slot), BKPmon watches the CMIC's ingress GBP discard
// register, BUFFMON runs "buffmonThread" to print the sums of the ports' LCC and GCC counts.
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/shared/error.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/property.h"
#include "soc/reg.h"

// Two commands decode one table entry by walking tables of bit fields, and two watch live
// counters. The decoders find their memory by name in the unit's description, check the index,
// read the entry into a zeroed buffer and hand its words to a print function. The discard watcher
// polls in the shell's own task until interrupted. The periodic printer runs in its own thread and
// shares buffMon, buffMonInterval, buffMonAlive and two semaphores with the command that starts,
// retunes and stops it. A start sets those flags before creating the thread, and a stop clears
// buffMon before waking it.
cmd_result_t dbg_cellhdr(int unit, args_t *a);
cmd_result_t dbg_slothdr(int unit, args_t *a);
cmd_result_t dbg_bkpmon(int unit, args_t *a);
cmd_result_t dbg_buffmon(int unit, args_t *a);
void dbg_buffmonThread(void *arg);
void dbg_cellhdr_print(const uint32_t *w);
void dbg_slothdr_print(const uint32_t *w);

// The extern matters on these four arrays: a const at namespace scope would otherwise be local to
// this file and could not be linked from elsewhere.
extern const char dbg_cellhdr_usage[] =
    "Parameters: cellnum\n\tDisplays the cell header value and fields for a given CBP cell\n";
extern const char dbg_slothdr_usage[] =
    "Parameters: slotnum\n\tDisplays the slot header value and fields for a given GBP slot\n";
extern const char dbg_bkpmon_usage[] =
    "Parameters: none\n\tMonitors for backpressure discard messages.\n\tDisplays the gcccount "
    "registers when changes occur.\n";
extern const char dbg_buffmon_usage[] =
    "Parameters: [interval]\n\tDumps the sum of lcc and gcc counts at the specified interval in "
    "secodns.\n\tif the interval is 0 the monitor stops\nif no arguments are passed it states the "
    "current state of the buffmon\n";

// The buffer monitor: one for the whole system.
int buffMon;
// Seconds between two printouts. It is positive while the monitor runs, and the thread puts it
// back to 0 as it ends.
int buffMonInterval;

namespace {

// A slot spans 1024 / 16 = 64 consecutive GBP entries, which is how a slot number turns into a
// table index.
constexpr int kSlotBytes = 1024;
constexpr int kGbpEntryBytes = 16;

// Woken at once by a stop; given by the thread as it ends.
sal_sem_id buffMonWake, buffMonDone;
// Set just before the thread is created and cleared by the thread at its end. It outlasts buffMon,
// which drops at the stop request, so a start can tell a monitor that is still winding down from
// one that is gone.
int buffMonAlive;

// One printable field: word is the index of the 32-bit word, bp the lowest bit and len the width.
// A field must lie within one word; values that straddle two are assembled by hand in the print
// functions.
struct hdr_field_t {
    const char *label;
    int word;
    int bp;
    int len;
};

// The cell table is split in two because the next cell pointer crosses from word 0 into word 1 and
// is printed between the halves.
const hdr_field_t cell_fields[] = {
    {"  CPU opcode            0x%x\n", 0, 0, 4},  {"  Next cell length      0x%x\n", 0, 4, 2},
    {"  Purge flag            0x%x\n", 0, 6, 1},  {"  Router help bits      0x%x\n", 0, 7, 2},
    {"  Packet timestamp      0x%x\n", 0, 9, 14}, {"  IPX flag              0x%x\n", 0, 23, 1},
    {"  IP flag               0x%x\n", 0, 24, 1}, {"  Packet source port    0x%x\n", 0, 25, 5},
};
const hdr_field_t cell_fields_after[] = {
    {"  CRC regen bits        0x%x\n", 1, 15, 2}, {"  Bytes in this cell    0x%x\n", 1, 17, 7},
    {"  Copies of this cell   0x%x\n", 1, 24, 5}, {"  Bcast or mcast flag   0x%x\n", 1, 29, 1},
    {"  Last cell flag        0x%x\n", 1, 30, 1}, {"  First cell flag       0x%x\n", 1, 31, 1},
};
// Rows stand in print order, not strictly in bit order: bit 0 of word 2 comes after bits 1 to 5.
const hdr_field_t slot_fields[] = {
    {"  Packet timestamp      0x%x\n", 0, 0, 14},  {"  IPX flag              0x%x\n", 0, 14, 1},
    {"  IP flag               0x%x\n", 0, 15, 1},  {"  Bcast or mcast flag   0x%x\n", 0, 16, 1},
    {"  Router help bits      0x%x\n", 0, 17, 2},  {"  Cell length           0x%x\n", 0, 19, 6},
    {"  CRC regen bits        0x%x\n", 0, 25, 2},  {"  Last cell flag        0x%x\n", 0, 27, 1},
    {"  First cell flag       0x%x\n", 0, 28, 1},  {"  Purge flag            0x%x\n", 0, 29, 1},
    {"  Next cell length      0x%x\n", 0, 30, 2},  {"  CPU opcode            0x%x\n", 1, 0, 4},
    {"  Slot size             0x%x\n", 1, 5, 6},   {"  Copy count            0x%x\n", 1, 11, 5},
    {"  Next slot pointer     0x%x\n", 1, 16, 16}, {"  Packet source port    0x%x\n", 2, 1, 5},
    {"  Last slot in chain    0x%x\n", 2, 0, 1},
};

// Shifts the field down and masks it to its width. A source port at bit 25, 5 bits wide, in the
// word 0x06000000 gives 3. A width of 32 skips the mask, since shifting 1u by 32 is undefined.
uint32_t bits(const uint32_t *w, const hdr_field_t &f) {
    uint32_t v = w[f.word] >> f.bp;
    return f.len >= 32 ? v : v & ((1u << f.len) - 1u);
}

// The label itself is the printk format, so each row needs exactly one conversion that takes a
// 32-bit value. N is deduced from the array, which spares the tables an end marker.
template <size_t N>
void print_fields(const hdr_field_t (&fields)[N], const uint32_t *w) {
    for (const hdr_field_t &f : fields) printk(f.label, bits(w, f));
}

// A table of the unit's description by its name; -1 when the chip has none.
soc_mem_t mem_by_name(int unit, const char *name) {
    // The comparison ignores case and skips ids without a name. A name match that is not valid on
    // this unit does not end the search.
    for (soc_mem_t m = 0; m < NUM_SOC_MEM; m++)
        if (soc_mem_name[m] != nullptr && !strcasecmp(soc_mem_name[m], name) &&
            SOC_MEM_IS_VALID(unit, m))
            return m;
    // Callers must test for a negative result before using it as a memory id.
    return -1;
}
soc_reg_t reg_by_name(int unit, const char *name) {
    for (soc_reg_t r = 0; r < NUM_SOC_REG; r++)
        if (soc_reg_name[r] != nullptr && !strcasecmp(soc_reg_name[r], name) &&
            SOC_REG_IS_VALID(unit, r))
            return r;
    return -1;
}

// The chip generations without cell headers in this form.
bool cellhdr_unsupported(int unit) {
    static const char *const refused[] = {"VED56601_B0", "VED56601_C0", "DAR56602_A0",
                                          "REZ56504_B0", "REV56102_A0"};
    // The type is range-checked before it indexes the name table. A type outside it leaves the
    // name null, matches nothing and so counts as supported.
    int type = SOC_INFO(unit).driver_type;
    const char *name =
        type >= 0 && type < SOC_CHIP_TYPES_COUNT ? soc_chip_type_names[type] : nullptr;
    for (const char *r : refused)
        if (name != nullptr && !std::strcmp(name, r)) return true;
    return false;
}

int read_count(int unit, soc_reg_t reg, int port, uint32_t *v) {
    // A register the chip lacks reads as unavailable.
    if (reg < 0) return SOC_E_UNAVAIL;
    // On the unavailable path above, *v keeps whatever the caller put there, so callers must look
    // at the result before using the value.
    return soc_reg32_read(unit, soc_reg_addr(unit, reg, port, 0), v);
}

}  // namespace

// Needs two valid words. As an example for the pointer, w[1] = 0x12 and w[0] = 0x80000000 give
// 0x24 | 1 = 0x25.
void dbg_cellhdr_print(const uint32_t *w) {
    print_fields(cell_fields, w);
    // Bit 31 of word 0 is the pointer's low bit, word 1 bits 0-14 its upper bits.
    printk("  Next Cell Pointer     0x%x\n", ((w[1] & 0x7FFFu) << 1) | (w[0] >> 31));
    print_fields(cell_fields_after, w);
}

// Needs four valid words, the whole of a 16-byte GBP entry.
void dbg_slothdr_print(const uint32_t *w) {
    print_fields(slot_fields, w);
    // 51 bits: bits 13-31 of word 2 are the low 19, word 3 the high 32.
    uint64_t sum = static_cast<uint64_t>(w[3]) << 19 | (w[2] >> 13);
    // Printed in two parts, the high 19 bits as five hex digits and the low 32 as eight. With w[3]
    // = 0x2000 and w[2] = 0 the sum is 2^32, shown as 0x0000100000000.
    printk("  Slot checksum         0x%05x%08x\n", static_cast<unsigned>(sum >> 32),
           static_cast<unsigned>(sum));
}

cmd_result_t dbg_cellhdr(int unit, args_t *a) {
    const char *word = args_next(a);
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    soc_mem_t mem = mem_by_name(unit, "CBPHEADER");
    // This test comes before the one for a missing argument, so a chip without the table gets the
    // message even when no cell was given. The refusal drops the remaining arguments and still
    // returns CMD_OK.
    if (cellhdr_unsupported(unit) || mem < 0) {
        soc_cm_debug(DK_CM_ERR, "%s: command unsupported on %s\n", a->arg_command,
                     soc_dev_name(unit));
        args_discard(a);
        return CMD_OK;
    }
    if (word == nullptr) return CMD_USAGE;
    int cell = parse_integer(word);
    const soc_mem_info_t &mi = SOC_MEM_INFO(unit, mem);
    // Both limits are valid cells; the range comes from the unit's own table description rather
    // than a constant.
    if (cell < mi.index_min || cell > mi.index_max) {
        printk("ERROR: Cell number out of range (%d - %d)\n", mi.index_min, mi.index_max);
        return CMD_FAIL;
    }
    uint32_t entry[8] = {};
    int rv = soc_mem_read(unit, mem, -1, cell, entry);
    if (rv < 0) {
        printk("ERROR: Memory read failed: %s\n", _shr_errmsg_text(rv));
        return CMD_FAIL;
    }
    printk("CELL(0x%x):\n", cell);
    dbg_cellhdr_print(entry);
    return CMD_OK;
}

cmd_result_t dbg_slothdr(int unit, args_t *a) {
    const char *word = args_next(a);
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    if (word == nullptr) return CMD_USAGE;
    // The slot count follows from the configured buffer size: 1 MB gives 1024 slots, numbered 0 to
    // 1023.
    int slots = static_cast<int>(SOC_CONTROL(unit)->gbp_size / kSlotBytes);
    printk("NOTE: Assuming slot size is 0x%x bytes (total 0x%x slots)\n", kSlotBytes, slots);
    int slot = parse_integer(word);
    if (slot < 0 || slot >= slots) {
        printk("ERROR: Slot number out of range (%d - %d)\n", 0, slots - 1);
        return CMD_FAIL;
    }
    soc_mem_t mem = mem_by_name(unit, "GBP");
    if (mem < 0) {
        printk("ERROR: Memory read failed: %s\n", _shr_errmsg_text(SOC_E_UNAVAIL));
        return CMD_FAIL;
    }
    // The index below is only right for 16-byte entries, so a table of another width must stop
    // here.
    SAL_ASSERT(SOC_MEM_BYTES(unit, mem) == kGbpEntryBytes);
    // Only the first of the slot's 64 entries holds the header. Slot 3 gives index 192 and byte
    // address 0xc00.
    int index = kSlotBytes / kGbpEntryBytes * slot;
    uint32_t entry[8] = {};
    int rv = soc_mem_read(unit, mem, -1, index, entry);
    if (rv < 0) {
        printk("ERROR: Memory read failed: %s\n", _shr_errmsg_text(rv));
        return CMD_FAIL;
    }
    printk("SLOT(0x%x) GBP_ADDR(0x%x) GBP_INDEX(0x%x):\n", slot, slot * kSlotBytes, index);
    dbg_slothdr_print(entry);
    return CMD_OK;
}

cmd_result_t dbg_bkpmon(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    printk("Monitoring Backpressure discard messages\n");
    // Starting from 0 means that a register already non-zero is reported on the first pass. A
    // later return to 0 counts as a change too.
    uint32_t last = 0;
    // Until the user interrupts the shell: the Ctrl-C return point of the shell loop ends it.
    for (;;) {
        uint32_t v = soc_cmic_read(unit, CMIC_IGBP_DISCARD);
        if (v != last) {
            printk("CMIC Bkp Register = 0x%x\n", v);
            // A writable array, built afresh for each change, because the command processor takes
            // a non-const line.
            char line[] = "getreg gcccount";
            sh_process_command(unit, line);
        }
        last = v;
        // No pause, but a kernel call: the abort key reaches the task only at one, and the loop
        // makes none while the register keeps its value.
        sal_thread_yield();
    }
}

void dbg_buffmonThread(void *arg) {
    int unit = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    // Looked up once, before the loop. A register missing on this chip stays -1, and read_count
    // then reports it as unavailable on each pass that reaches it.
    soc_reg_t gcc = reg_by_name(unit, "GCCCOUNT"), lcc = reg_by_name(unit, "LCCCOUNT");
    while (buffMon) {
        uint32_t gsum = 0, lsum = 0;
        const soc_ptype_t &e = SOC_INFO(unit).ether;
        // A negative e.min, as for an empty group, ends the loop at once and both sums print as 0.
        for (int port = e.min; port >= 0 && port <= e.max; port++) {
            // The range from min to max may hold ports outside the group. Port 35 is tested as bit
            // 3 of pbits[1].
            if (!(e.bitmap.pbits[port / 32] & (1u << (port % 32)))) continue;
            uint32_t v = 0;
            int rv = read_count(unit, gcc, port, &v);
            if (rv < 0) {
                printk("Error Reading GCCcount for port %d: %s\n", port, _shr_errmsg_text(rv));
                // A failed read ends this pass only: the sums so far are still printed, and the
                // next pass starts again from zero.
                break;
            }
            gsum += v;
            rv = read_count(unit, lcc, port, &v);
            if (rv < 0) {
                printk("Error Reading LCCcount for port %d: %s\n", port, _shr_errmsg_text(rv));
                break;
            }
            lsum += v;
        }
        printk("Sum of LCCcounts = %u, Sum of GCCcounts = %u (Lcc+Gcc)=%u\n", lsum, gsum,
               lsum + gsum);
        // A stop wakes the thread at once.
        sal_sem_take(buffMonWake, buffMonInterval * 1000000);
    }
    // Reset before buffMonAlive drops. A start that finds the flag clear then stores its own
    // interval after this line, not before it.
    buffMonInterval = 0;
    buffMonAlive = 0;
    sal_sem_give(buffMonDone);
    sal_thread_exit(0);
}

cmd_result_t dbg_buffmon(int unit, args_t *a) {
    const char *word = args_next(a);
    if (word == nullptr) {
        if (buffMon)
            printk("buffmon is running at an interval %d sec\n", buffMonInterval);
        else
            printk("buffmon is not running\n");
        return CMD_OK;
    }
    int interval = parse_integer(word);
    if (buffMonWake == nullptr) {
        buffMonWake = sal_sem_create("buffmon", 1, 0);
        buffMonDone = sal_sem_create("buffmon done", 1, 0);
    }
    // Zero and negative intervals both mean stop. buffMon must be 0 before the semaphore is given,
    // or the woken thread would see it set, print again and wait another interval. The command
    // does not wait for the thread to end.
    if (interval < 1) {
        if (buffMon) {
            buffMon = 0;
            sal_sem_give(buffMonWake);
        }
        return CMD_OK;
    }
    if (buffMon) {
        SAL_ASSERT(buffMonInterval > 0);
        // Only the stored number changes; the thread is not woken. A wait already under way keeps
        // its old length, and the next one uses the new interval.
        buffMonInterval = interval;
        return CMD_OK;
    }
    // The thread reads the unit's port group: the unit is checked before it starts.
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    // A stopped monitor whose thread has not ended yet: wait for it, so that one thread runs.
    if (buffMonAlive) sal_sem_take(buffMonDone, -1);
    // Both flags must be set before the thread exists: it tests buffMon on entry and would leave
    // at once on 0, and it clears buffMonAlive itself when it ends.
    buffMon = 1;
    buffMonInterval = interval;
    buffMonAlive = 1;
    sal_thread_id t = sal_thread_create("buffmonThread", 16384, 50, dbg_buffmonThread,
                                        reinterpret_cast<void *>(static_cast<intptr_t>(unit)));
    if (t == SAL_THREAD_ERROR) {
        printk("buffmon thread could not be started\n");
        // Without a thread nobody would clear these flags, and the next start would take the
        // monitor for a running one.
        buffMon = 0;
        buffMonAlive = 0;
        return CMD_FAIL;
    }
    return CMD_OK;
}

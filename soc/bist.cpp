// Table built-in self-test: classification of the tables, the engines' start and completion,
// and the failure reports.
#include "soc/bist.h"

#include <cstring>
#include <initializer_list>

#include "sal/core/time.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/reg.h"

namespace {

// The same polling period in microseconds for sal_usleep and in milliseconds for the timeout
// count; change both together, or the timeout no longer matches the time slept.
constexpr int kPollUsec = 10000;
constexpr int kPollMsec = 10;
constexpr int kManyErrors = 15;  // the engines count no further

const char *chip_name(int unit) {
    return soc_chip_type_names[SOC_INFO(unit).driver_type];
}

// The range test comes first, so a number outside the table list never reaches SOC_MEM_IS_VALID.
// Callers may therefore pass entries of a list they have not checked.
bool table_valid(int unit, soc_mem_t mem) {
    return mem >= 0 && mem < NUM_SOC_MEM && SOC_MEM_IS_VALID(unit, mem);
}

// The number serves as a bit position: in the IN_BIST and BIST_DONE masks for tables flagged
// BISTEPIC, and across the two initiate registers for those flagged BISTCBIT.
int bist_number(int unit, soc_mem_t mem) {
    return int((soc_mem_info(unit, mem)->flags & SOC_MEM_FLAG_BISTMASK) >> SOC_MEM_FLAG_BISTSHIFT);
}

// A linear search by exact name, case included. Entries without a name are skipped, and INVALIDf
// comes back when nothing matches.
soc_field_t field_id(const char *name) {
    for (int f = 0; f < NUM_SOC_FIELD; ++f) {
        if (soc_fieldnames[f] != nullptr && std::strcmp(soc_fieldnames[f], name) == 0) return f;
    }
    return INVALIDf;
}

// Filled once per run by bist_regs and then passed by reference, so the name searches are not
// repeated while polling. The initiate and memfailure registers are accessed with REG_ANY_PORT;
// config and the two epc registers are accessed once per block, through the block's port.
struct Regs {
    soc_reg_t initiate1, initiate2, memfailure, config, epc1, epc2;
    soc_field_t in_bist, bist_done, fcnt, addr1, addr2, dead_count, dead1, dead2;
};

// The BIST registers by name; false when the description lacks any of them.
bool bist_regs(int unit, Regs *r) {
    *r = {INITIATEBIST1r,
          INITIATEBIST2r,
          BISTMEMFAILUREr,
          CONFIGr,
          EPC_BIST1r,
          EPC_BIST2r,
          field_id("IN_BIST"),
          field_id("BIST_DONE"),
          field_id("FCNT"),
          field_id("ADDR1"),
          field_id("ADDR2"),
          field_id("DEADADDRESSCOUNT"),
          field_id("DEADADDRESS1"),
          field_id("DEADADDRESS2")};
    for (soc_reg_t reg : {r->initiate1, r->initiate2, r->memfailure, r->config, r->epc1, r->epc2}) {
        if (!SOC_REG_IS_VALID(unit, reg)) return false;
    }
    return true;
}

// The port blocks the per-block test takes part in.
template <class F>
void for_blocks(int unit, F f) {
    const soc_info_t &si = SOC_INFO(unit);
    const soc_block_info_t *b = SOC_CONTROL(unit)->chip_driver->block_info;
    // The block list ends at the first entry with a negative type. In driver group 1 only
    // even-numbered blocks are visited, EPIC and GPIC alike; in other groups, EPIC blocks of any
    // number. The callback cannot stop the walk, which is why callers keep an rv outside it and
    // return at once when it is already negative.
    for (int blk = 0; b[blk].type >= 0; ++blk) {
        if (!si.block_valid[blk]) continue;
        const bool epic = b[blk].type == int(SOC_BLK_EPIC);
        const bool gpic = si.driver_group == 1 && b[blk].type == int(SOC_BLK_GPIC);
        if (!epic && !gpic) continue;
        if (si.driver_group == 1 && (b[blk].number & 1)) continue;
        f(blk);
    }
}

// Hands the error code back unchanged, so a caller can log and return in one statement.
int access_failed(int rv) {
    soc_cm_debug(DK_CM_ERR, "bist: register access failed\n");
    return rv;
}

#define BIST_IF_ERROR_RETURN(op)                \
    do {                                        \
        const int rv_ = (op);                   \
        if (rv_ < 0) return access_failed(rv_); \
    } while (0)

int read(int unit, soc_reg_t reg, int port, uint32_t *v) {
    return soc_reg32_read(unit, soc_reg_addr(unit, reg, port, 0), v);
}
int write(int unit, soc_reg_t reg, int port, uint32_t v) {
    return soc_reg32_write(unit, soc_reg_addr(unit, reg, port, 0), v);
}

// Steps 3 to 7 on a chip that has the registers.
int run_engines(int unit, const soc_mem_t *tables, int count, int timeout, const Regs &r,
                uint32_t init1, uint32_t init2, uint32_t blk_mask) {
    const soc_info_t &si = SOC_INFO(unit);
    uint32_t v = 0;
    // Bits set in the initiate registers count as finished tests, both here and in the polling
    // loop. A single requested bit that is already set, here or in a block's BIST_DONE, refuses
    // the whole run before anything is written.
    BIST_IF_ERROR_RETURN(read(unit, r.initiate1, REG_ANY_PORT, &v));
    bool again = (v & init1) != 0;
    BIST_IF_ERROR_RETURN(read(unit, r.initiate2, REG_ANY_PORT, &v));
    again = again || (v & init2) != 0;
    int rv = SOC_E_NONE;
    for_blocks(unit, [&](int blk) {
        uint32_t c = 0;
        if (rv < 0) return;
        if ((rv = read(unit, r.config, si.block_port[blk], &c)) < 0) return;
        if (soc_reg_field_get(unit, r.config, c, r.bist_done) & blk_mask) again = true;
    });
    if (rv < 0) return access_failed(rv);
    if (again) {
        soc_cm_debug(DK_CM_ERR, "bist: BIST can only run once per memory per chip reset\n");
        return SOC_E_INTERNAL;
    }
    soc_cm_debug(DK_CM_SOCMEM, "bist: starting\n");
    BIST_IF_ERROR_RETURN(write(unit, r.initiate1, REG_ANY_PORT, init1));
    BIST_IF_ERROR_RETURN(write(unit, r.initiate2, REG_ANY_PORT, init2));
    for_blocks(unit, [&](int blk) {
        uint32_t c = 0;
        if (rv < 0) return;
        const int port = si.block_port[blk];
        if ((rv = read(unit, r.config, port, &c)) < 0) return;
        // IN_BIST is pulsed: written with the mask, then written back as 0. Both writes start from
        // the value just read, so the other fields of the register keep their contents.
        soc_reg_field_set(unit, r.config, &c, r.in_bist, blk_mask);
        if ((rv = write(unit, r.config, port, c)) < 0) return;
        soc_reg_field_set(unit, r.config, &c, r.in_bist, 0);
        rv = write(unit, r.config, port, c);
    });
    if (rv < 0) return access_failed(rv);

    soc_cm_debug(DK_CM_SOCMEM, "bist: waiting for completion\n");
    bool done = false;
    // The count covers only the time slept, not the register accesses, so the real wait can be
    // longer. With a timeout of 25 the loop polls at counts 0, 10 and 20, three times; with 0 or
    // less it never polls and the run is reported as timed out.
    for (int elapsed = 0; !done && elapsed < timeout; elapsed += kPollMsec) {
        sal_usleep(kPollUsec);
        // Each round assumes completion, and any engine still lacking a bit withdraws it. All
        // requested bits must be set in the same round, whereas the check before the start looked
        // for any one of them.
        done = true;
        BIST_IF_ERROR_RETURN(read(unit, r.initiate1, REG_ANY_PORT, &v));
        soc_cm_debug(DK_CM_SOCMEM, "bist: INITIATE1=0x%08x\n", v);
        if ((v & init1) != init1) done = false;
        BIST_IF_ERROR_RETURN(read(unit, r.initiate2, REG_ANY_PORT, &v));
        soc_cm_debug(DK_CM_SOCMEM, "bist: INITIATE2=0x%08x\n", v);
        if ((v & init2) != init2) done = false;
        for_blocks(unit, [&](int blk) {
            uint32_t c = 0;
            if (rv < 0) return;
            if ((rv = read(unit, r.config, si.block_port[blk], &c)) < 0) return;
            const uint32_t d = soc_reg_field_get(unit, r.config, c, r.bist_done);
            soc_cm_debug(DK_CM_SOCMEM, "bist: block %s done=%d\n", si.block_name[blk], int(d));
            if ((d & blk_mask) != blk_mask) done = false;
        });
        if (rv < 0) return access_failed(rv);
    }
    if (!done) {
        soc_cm_debug(DK_CM_ERR, "bist: operation timed out after %d msec\n", timeout);
        return SOC_E_INTERNAL;
    }

    int result = SOC_E_NONE;
    // A table with failures sets the result but does not end the loop, so the remaining tables are
    // still reported. Only a register access error returns early.
    for (int i = 0; i < count; ++i) {
        const soc_mem_t mem = tables[i];
        soc_cm_debug(DK_CM_SOCMEM, "bist: memory %s\n",
                     table_valid(unit, mem) ? soc_mem_ufname[mem] : "?");
        // soc_bist skipped these entries when it built the masks, so no test was started for them
        // and there is no result to read.
        if (!table_valid(unit, mem)) continue;
        if (soc_mem_info(unit, mem)->flags & SOC_MEM_FLAG_BISTEPIC) {
            // The ARL has a result register of its own; the other tables of this kind share the
            // second one. Each visited block holds its own count and addresses, so one table can
            // be reported once per block.
            const soc_reg_t epc = mem == ARLm ? r.epc1 : r.epc2;
            for_blocks(unit, [&](int blk) {
                uint32_t e = 0;
                if (rv < 0) return;
                if ((rv = read(unit, epc, si.block_port[blk], &e)) < 0) return;
                const int n = int(soc_reg_field_get(unit, epc, e, r.fcnt));
                if (n == 0) return;
                _soc_bist_report(unit, mem, blk, n, soc_reg_field_get(unit, epc, e, r.addr1),
                                 soc_reg_field_get(unit, epc, e, r.addr2));
                result = SOC_E_FAIL;
            });
            if (rv < 0) return access_failed(rv);
            continue;
        }
        // The table's base address is written first, and the register is then read back for that
        // table's failures. The two accesses must stay paired and in this order.
        BIST_IF_ERROR_RETURN(
            write(unit, r.memfailure, REG_ANY_PORT, soc_mem_addr(unit, mem, si.mcu_block, 0)));
        BIST_IF_ERROR_RETURN(read(unit, r.memfailure, REG_ANY_PORT, &v));
        const int n = int(soc_reg_field_get(unit, r.memfailure, v, r.dead_count));
        if (n != 0) {
            _soc_bist_report(unit, mem, si.mcu_block, n,
                             soc_reg_field_get(unit, r.memfailure, v, r.dead1),
                             soc_reg_field_get(unit, r.memfailure, v, r.dead2));
            result = SOC_E_FAIL;
        }
    }
    return result;
}

}  // namespace

// Builds the start masks from the list, then lets run_engines do the register work. A table listed
// twice sets its bit once but is reported twice. Failed tests give SOC_E_FAIL; a repeated run or a
// timeout gives SOC_E_INTERNAL.
int soc_bist(int unit, const soc_mem_t *tables, int count, int timeout) {
    uint32_t init1 = 0, init2 = 0, blk_mask = 0;
    for (int i = 0; i < count; ++i) {
        const soc_mem_t mem = tables[i];
        if (!table_valid(unit, mem)) {
            soc_cm_debug(DK_CM_VERBOSE, "Warning: Memory %s not valid for chip %s\n",
                         mem >= 0 && mem < NUM_SOC_MEM ? soc_mem_ufname[mem] : "?",
                         chip_name(unit));
            continue;
        }
        const uint32_t flags = soc_mem_info(unit, mem)->flags;
        const int n = bist_number(unit, mem);
        if (flags & SOC_MEM_FLAG_BISTEPIC) {
            blk_mask |= 1u << n;
        } else if (flags & SOC_MEM_FLAG_BISTCBIT) {
            // The numbers run on across two 32-bit registers: 31 is bit 31 of the first, 35 is bit
            // 3 of the second.
            if (n < 32) {
                init1 |= 1u << n;
            } else {
                init2 |= 1u << (n - 32);
            }
        } else if (!(flags & SOC_MEM_FLAG_BISTFFP)) {
            // One table that cannot be tested refuses the whole list, before any register is
            // touched.
            soc_cm_debug(DK_CM_ERR, "soc_bist: cannot bist %s\n", soc_mem_ufname[mem]);
            return SOC_E_UNAVAIL;
        }
    }
    soc_cm_debug(DK_CM_SOCMEM, "bist: INITIATE1/2=0x%08x 0x%08x IN_BIST=%d UL=%d/%d\n", init1,
                 init2, int(blk_mask), 0, 0);
    Regs r;
    // Without the registers no engine can be started or read.
    if (!bist_regs(unit, &r)) return SOC_E_UNAVAIL;
    return run_engines(unit, tables, count, timeout, r, init1, init2, blk_mask);
}

int soc_bist_all(int unit) {
    // Sized for every table, so the list cannot overflow. The flag filter below matches the kinds
    // soc_bist accepts, so its refusal of untestable tables is not met from here.
    soc_mem_t list[NUM_SOC_MEM];
    int n = 0;
    for (soc_mem_t mem = 0; mem < NUM_SOC_MEM; ++mem) {
        if (!table_valid(unit, mem)) continue;
        if (soc_mem_info(unit, mem)->flags &
            (SOC_MEM_FLAG_BISTEPIC | SOC_MEM_FLAG_BISTCBIT | SOC_MEM_FLAG_BISTFFP)) {
            list[n++] = mem;
        }
    }
    return soc_bist(unit, list, n, SOC_CONTROL(unit)->bist_timeout);
}

// Uses the table number as an index unchecked, so callers must pass a valid one. A block of -1
// prints as "*". A count of 1 gives "1 error" and a single address; 15 gives "15 or more errors"
// and the first and last address.
void _soc_bist_report(int unit, soc_mem_t mem, int blk, int count, uint32_t first, uint32_t last) {
    soc_cm_debug(DK_CM_ERR, "bist: memory %s.%s failed with %d%s error%s\n", soc_mem_ufname[mem],
                 blk == -1 ? "*" : SOC_INFO(unit).block_name[blk], count,
                 count >= kManyErrors ? " or more" : "", count == 1 ? "" : "s");
    if (count >= 2) {
        soc_cm_debug(DK_CM_ERR, "bist: failed addresses (first-last) 0x%08x-0x%08x\n", first, last);
    } else {
        soc_cm_debug(DK_CM_ERR, "bist: failed address 0x%08x\n", first);
    }
}

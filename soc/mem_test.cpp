// Table memory pattern tests and the cell free-address pool set-up.
#include "soc/mem_test.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "sal/appl/config.h"
#include "sal/core/alloc.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_census.h"
#include "soc/property.h"
#include "soc/reg.h"

namespace {

struct Pattern {
    uint32_t bit;
    const char *name;
    uint32_t seed;
    enum { kConstant, kInvertPerEntry, kIncrementPerEntry, kRandomPerWord } step;
};

constexpr Pattern kPatterns[] = {
    {MT_PAT_ZEROES, "0x00000000", 0x00000000u, Pattern::kConstant},
    {MT_PAT_ONES, "0xffffffff", 0xffffffffu, Pattern::kConstant},
    {MT_PAT_FIVES, "0x55555555", 0x55555555u, Pattern::kConstant},
    {MT_PAT_AS, "0xaaaaaaaa", 0xaaaaaaaau, Pattern::kConstant},
    {MT_PAT_CHECKER, "checker-board", 0x55555555u, Pattern::kInvertPerEntry},
    {MT_PAT_ICHECKER, "inverted checker-board", 0xaaaaaaaau, Pattern::kInvertPerEntry},
    {MT_PAT_ADDR, "linear increment", 0x00000000u, Pattern::kIncrementPerEntry},
    {MT_PAT_RANDOM, "pseudo-random", 0xd246fe4bu, Pattern::kRandomPerWord},
};

// The entry the pattern puts at the next index; the value carries on from entry to entry.
void next_entry(const Pattern &p, uint32_t *value, const uint32_t *mask, int words,
                uint32_t *entry) {
    for (int i = 0; i < words; ++i) {
        entry[i] = *value & mask[i];
        if (p.step == Pattern::kRandomPerWord) *value -= 0x21524111u;
    }
    if (p.step == Pattern::kInvertPerEntry) *value = ~*value;
    if (p.step == Pattern::kIncrementPerEntry) *value += 1;
}

// Steps to the next index of the walk; false once it has passed the end (or was the end).
bool advance(const soc_mem_test_t *parm, int *index) {
    if (*index == parm->index_end || parm->index_step == 0) return false;
    *index += parm->index_step;
    return parm->index_end < parm->index_start ? *index >= parm->index_end
                                               : *index <= parm->index_end;
}

int fill(soc_mem_test_t *parm, const Pattern &p, int copyno, uint32_t *value) {
    int unit = parm->unit;
    int words = SOC_MEM_WORDS(unit, parm->mem);
    uint32_t mask[SOC_MAX_MEM_WORDS] = {};
    soc_mem_datamask_get(unit, parm->mem, mask);
    soc_cm_debug(DK_CM_VERBOSE, "  FILL %s.%s[%d-%d]\n", soc_mem_ufname[parm->mem],
                 soc_mem_copy_name(unit, copyno), parm->index_start, parm->index_end);
    if (soc_cm_debug_check(DK_CM_SOCMEM)) {
        soc_cm_print("   MASK");
        for (int i = 0; i < words; ++i) soc_cm_print(" 0x%08x", mask[i]);
        soc_cm_print("\n");
    }
    uint32_t entry[SOC_MAX_MEM_WORDS];
    int index = parm->index_start;
    do {
        next_entry(p, value, mask, words, entry);
        int rv = parm->write_cb(parm, copyno, index, entry);
        if (rv < 0) return rv;
    } while (advance(parm, &index));
    return SOC_E_NONE;
}

int verify(soc_mem_test_t *parm, const Pattern &p, int copyno, uint32_t *value) {
    int unit = parm->unit;
    int words = SOC_MEM_WORDS(unit, parm->mem);
    uint32_t mask[SOC_MAX_MEM_WORDS] = {};
    soc_mem_datamask_get(unit, parm->mem, mask);
    soc_cm_debug(DK_CM_VERBOSE, "  VERIFY %s.%s[%d-%d] Reading %d times\n",
                 soc_mem_ufname[parm->mem], soc_mem_copy_name(unit, copyno), parm->index_start,
                 parm->index_end, parm->read_count);
    uint32_t expected[SOC_MAX_MEM_WORDS];
    uint32_t read[SOC_MAX_MEM_WORDS];
    int index = parm->index_start;
    do {
        next_entry(p, value, mask, words, expected);
        for (int n = 0; n < parm->read_count; ++n) {
            int rv = parm->read_cb(parm, copyno, index, read);
            if (rv < 0) return rv;
            bool same = true;
            for (int i = 0; i < words; ++i) {
                if (((read[i] ^ expected[i]) & mask[i]) != 0) same = false;
            }
            if (same) continue;
            ++parm->err_count;
            if (parm->miscompare_cb(parm, copyno, index, read, expected, mask) == 0) {
                return SOC_E_FAIL;
            }
        }
    } while (advance(parm, &index));
    return SOC_E_NONE;
}

int run_pattern(soc_mem_test_t *parm, const Pattern &p) {
    for (bool filling : {true, false}) {
        uint32_t value = p.seed;  // the verify pass regenerates what the fill pass wrote
        int rv = soc_mem_for_each_copy(parm->unit, parm->mem, parm->copyno, [&](int blk) {
            if (parm->status_cb != nullptr) {
                char status[64];
                std::snprintf(status, sizeof(status), filling ? "Filling %s" : "Verifying %s",
                              p.name);
                parm->status_cb(parm, status);
            }
            return filling ? fill(parm, p, blk, &value) : verify(parm, p, blk, &value);
        });
        if (rv < 0) return rv;
    }
    return SOC_E_NONE;
}

}  // namespace

int soc_mem_test(soc_mem_test_t *parm) {
    parm->err_count = 0;
    // A step that does not lead from the start to the end would never end the walk, and would
    // write past the table on the way.
    int span = parm->index_end - parm->index_start;
    if (span != 0 && (parm->index_step == 0 || (span > 0) != (parm->index_step > 0))) {
        soc_cm_debug(DK_CM_ERR, "soc_mem_test: index step %d does not lead from %d to %d\n",
                     parm->index_step, parm->index_start, parm->index_end);
        return SOC_E_PARAM;
    }
    for (const Pattern &p : kPatterns) {
        if ((parm->patterns & p.bit) == 0) continue;
        int rv = run_pattern(parm, p);
        if (rv < 0) return rv;
    }
    return parm->err_count > 0 ? SOC_E_FAIL : SOC_E_NONE;
}

namespace {

constexpr int kLowEntries = 63;

int cfap_write(soc_mem_test_t *parm, int copyno, int index, uint32_t *entry) {
    return soc_mem_write(parm->unit, parm->mem, copyno, index, entry);
}

int cfap_read(soc_mem_test_t *parm, int copyno, int index, uint32_t *entry) {
    return soc_mem_read(parm->unit, parm->mem, copyno, index, entry);
}

int cfap_miscompare(soc_mem_test_t *parm, int, int index, uint32_t *, uint32_t *, uint32_t *) {
    static_cast<uint8_t *>(parm->userdata)[index - parm->index_start] = 1;
    return 1;
}

// Tests one cell memory with its parity check off; a failed switch ends the set-up.
int cfap_test(soc_mem_test_t *parm, soc_mem_t mem) {
    int unit = parm->unit;
    parm->mem = mem;
    int rv = soc_mem_parity_control(unit, mem, COPYNO_ALL, 0);
    if (rv < 0) {
        soc_cm_debug(DK_CM_ERR, "Unable to disable parity warnings on %s\n", soc_mem_ufname[mem]);
        return rv;
    }
    (void)soc_mem_test(parm);  // only the bad list counts
    return soc_mem_parity_control(unit, mem, COPYNO_ALL, 1);
}

// Swaps the pool entries at two indexes.
int cfap_swap(int unit, soc_mem_t pool, int a, int b) {
    uint32_t ea[SOC_MAX_MEM_WORDS], eb[SOC_MAX_MEM_WORDS];
    int rv = soc_mem_read(unit, pool, COPYNO_ALL, a, ea);
    if (rv >= 0) rv = soc_mem_read(unit, pool, COPYNO_ALL, b, eb);
    if (rv >= 0) rv = soc_mem_write(unit, pool, COPYNO_ALL, b, ea);
    if (rv >= 0) rv = soc_mem_write(unit, pool, COPYNO_ALL, a, eb);
    return rv;
}

// Moves the pool entries of the bad indexes behind the good ones and shrinks the pool.
int cfap_map_out(soc_mem_test_t *parm, const uint8_t *bad, int bad_count, bool new_mmu,
                 soc_mem_t pool, uint32_t pool_size) {
    int unit = parm->unit;
    int end = parm->index_end + 1;
    for (int i = parm->index_start; i < end; ++i) {
        if (!bad[i - parm->index_start]) continue;
        soc_cm_debug(DK_CM_VERBOSE, "soc_mem_cfap_init: unit %d: mapping out CBP index %d\n", unit,
                     i);
        --end;
        while (end > i && bad[end - parm->index_start]) --end;
        if (end <= i) break;
        int rv = cfap_swap(unit, pool, i, end);
        if (rv < 0) return rv;
    }
    if (bad_count == 0) return SOC_E_NONE;
    soc_cm_print("soc_mem_cfap_init: unit %d: detected and removed %d bad entries\n", unit,
                 bad_count);
    pool_size -= static_cast<uint32_t>(bad_count);
    if (!new_mmu) return soc_reg_write_all_blocks(unit, CFAPPOOLSIZEr, pool_size);
    uint32_t config = 0;
    soc_reg_field_set(unit, CFAPCONFIGr, &config, CFAPPOOLSIZEf, pool_size);
    int rv = soc_reg_write_all_blocks(unit, CFAPCONFIGr, config);
    uint32_t threshold = 0;
    if (rv >= 0) rv = soc_reg_read_any_block(unit, CFAPFULLTHRESHOLDr, &threshold);
    if (rv < 0) return rv;
    for (soc_field_t f : {CFAPFULLRESETPOINTf, CFAPFULLSETPOINTf}) {
        uint32_t point = soc_reg_field_get(unit, CFAPFULLTHRESHOLDr, threshold, f);
        soc_reg_field_set(unit, CFAPFULLTHRESHOLDr, &threshold, f,
                          point - static_cast<uint32_t>(bad_count));
    }
    return soc_reg_write_all_blocks(unit, CFAPFULLTHRESHOLDr, threshold);
}

}  // namespace

int soc_mem_cfap_init(int unit) {
    uint32_t chip = SOC_INFO(unit).chip;
    if ((chip & CHIP_ZIR_SWITCH) == 0) return SOC_E_NONE;
    if (!soc_feature(unit, soc_feature_cfap_pool)) return SOC_E_UNAVAIL;
    bool new_mmu = (chip & CHIP_ZEDOVIRA_FAMILY) != 0;
    soc_mem_t header = new_mmu ? MMU_CBPCELLHEADERm : MMU_MEMORIES1_CBPHEADERm;
    soc_mem_t pool = new_mmu ? MMU_CFAPm : MMU_MEMORIES1_CFAPm;
    uint32_t pool_size = 0;
    int rv;
    if (new_mmu) {
        uint32_t config = 0;
        rv = soc_reg_read_any_block(unit, CFAPCONFIGr, &config);
        pool_size = soc_reg_field_get(unit, CFAPCONFIGr, config, CFAPPOOLSIZEf);
    } else {
        rv = soc_reg_read_any_block(unit, CFAPPOOLSIZEr, &pool_size);
    }
    if (rv < 0) return rv;

    soc_mem_test_t parm = {};
    parm.unit = unit;
    parm.patterns = static_cast<uint32_t>(soc_property_get(unit, "cfap_tests", 0x30));
    parm.mem = header;
    parm.copyno = COPYNO_ALL;
    parm.index_start = soc_mem_info(unit, header)->index_min;
    parm.index_end = SOC_MEM_INDEX_MAX(unit, header);
    parm.index_step = 1;
    parm.read_count = 1;
    parm.write_cb = cfap_write;
    parm.read_cb = cfap_read;
    parm.miscompare_cb = cfap_miscompare;
    int range = parm.index_end - parm.index_start + 1;
    auto *bad = static_cast<uint8_t *>(sal_alloc(static_cast<unsigned>(range), "bad_list"));
    if (bad == nullptr) return SOC_E_MEMORY;
    std::memset(bad, 0, static_cast<size_t>(range));
    parm.userdata = bad;

    // The header table, the packet-header tables, then every data table the chip has.
    soc_mem_t tables[2 + 16];
    int ntables = 0;
    tables[ntables++] = header;
    if (new_mmu) {
        tables[ntables++] = MMU_CBPPKTHEADER0m;
        tables[ntables++] = MMU_CBPPKTHEADER1m;
    }
    static constexpr soc_mem_t kData[] = {
        MMU_CBPDATA0m,  MMU_CBPDATA1m,  MMU_CBPDATA2m,  MMU_CBPDATA3m,
        MMU_CBPDATA4m,  MMU_CBPDATA5m,  MMU_CBPDATA6m,  MMU_CBPDATA7m,
        MMU_CBPDATA8m,  MMU_CBPDATA9m,  MMU_CBPDATA10m, MMU_CBPDATA11m,
        MMU_CBPDATA12m, MMU_CBPDATA13m, MMU_CBPDATA14m, MMU_CBPDATA15m};
    static constexpr soc_mem_t kOldData[] = {MMU_MEMORIES1_CBPDATA0m, MMU_MEMORIES1_CBPDATA1m,
                                             MMU_MEMORIES1_CBPDATA2m, MMU_MEMORIES1_CBPDATA3m};
    int ndata = new_mmu ? 16 : 4;
    for (int d = 0; d < ndata; ++d) {
        soc_mem_t mem = new_mmu ? kData[d] : kOldData[d];
        if (SOC_MEM_IS_VALID(unit, mem)) tables[ntables++] = mem;
    }
    for (int t = 0; t < ntables; ++t) {
        soc_mem_t mem = tables[t];
        if (mem == header) {
            soc_cm_debug(DK_CM_VERBOSE, "soc_mem_cfap_init: unit %d: testing CBPHEADER\n", unit);
        } else if (mem == MMU_CBPPKTHEADER0m || mem == MMU_CBPPKTHEADER1m) {
            soc_cm_debug(DK_CM_VERBOSE, "soc_mem_cfap_init: unit %d: testing CBPPKTHEADER%d\n",
                         unit, mem == MMU_CBPPKTHEADER0m ? 0 : 1);
        } else {
            int d = 0;
            while ((new_mmu ? kData[d] : kOldData[d]) != mem) ++d;
            soc_cm_debug(DK_CM_VERBOSE, "soc_mem_cfap_init: unit %d: testing CBPDATA%d\n", unit, d);
        }
        rv = cfap_test(&parm, mem);
        if (rv < 0) {
            // The cells were not all tested: the pool stays as it is and the caller hears why.
            sal_free(bad);
            return rv;
        }
    }

    int bad_count = 0, bad_low = 0;
    for (int i = 0; i < range; ++i) {
        if (!bad[i]) continue;
        ++bad_count;
        if (i < kLowEntries) ++bad_low;
    }
    if (new_mmu && bad_low > 0) {
        soc_cm_print("soc_mem_cfap_init: unit %d: Chip unusable, %d error(s) in low entries\n",
                     unit, bad_low);
        sal_free(bad);
        return SOC_E_FAIL;
    }
    if (bad_count > 0 && bad_count >= range / 2) {
        soc_cm_print("soc_mem_cfap_init: unit %d: Chip unusable, too many bad entries (%d)\n", unit,
                     bad_count);
        sal_free(bad);
        return SOC_E_FAIL;
    }
    rv = cfap_map_out(&parm, bad, bad_count, new_mmu, pool, pool_size);
    sal_free(bad);
    return rv;
}

// Table entry counts, the walk of every table, and the parity controls of tables.
#include "soc/mem_census.h"

#include <initializer_list>

#include "sal/core/alloc.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/l3x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/property.h"
#include "soc/reg.h"

namespace {

// Counts the entries of tables, calls a function for each valid table, and switches or cleans up
// table parity. soc_mem_entries picks its source by table: a scan of the valid bits for VLAN_TAB,
// the L3X layer for L3X, and the stored count for the rest. For parity, a table id is first mapped
// to its registers and fields by pipe_parity or mmu_parity, and the registers are then read,
// changed and written back. soc_mem_parity_clean shares the first mapping for its feature check
// and leaves the work to soc_mem_clear. A table that a parity operation does not know is reported
// as success.
bool is_any(soc_mem_t mem, std::initializer_list<soc_mem_t> mems) {
    for (soc_mem_t m : mems) {
        if (m == mem) return true;
    }
    return false;
}

// Both ends count. This relies on the ids of a numbered family being consecutive, so a table id
// inserted between MMU_XQ0m and MMU_XQ53m would be treated as one of them.
bool in_range(soc_mem_t mem, soc_mem_t first, soc_mem_t last) {
    return mem >= first && mem <= last;
}

// The L2 and L3 tables with a parity control register of their own, and the feature it needs.
struct PipeParity {
    soc_reg_t reg;
    soc_feature_t feature;
};

// Returns false and leaves *out unset for other tables, so the result must be tested before the
// struct is used.
bool pipe_parity(soc_mem_t mem, PipeParity *out) {
    if (is_any(mem, {L2Xm, L2_ENTRY_ONLYm})) {
        *out = {L2_ENTRY_PARITY_CONTROLr, soc_feature_l2x_parity};
    } else if (is_any(mem, {L3_DEFIPm, L3_DEFIP_DATA_ONLYm})) {
        *out = {L3_DEFIP_PARITY_CONTROLr, soc_feature_l3defip_parity};
    } else if (is_any(mem,
                      {L3_ENTRY_IPV4_MULTICASTm, L3_ENTRY_IPV4_UNICASTm, L3_ENTRY_IPV6_MULTICASTm,
                       L3_ENTRY_IPV6_UNICASTm, L3_ENTRY_ONLYm, L3_ENTRY_VALID_ONLYm})) {
        *out = {L3_ENTRY_PARITY_CONTROLr, soc_feature_l3x_parity};
    } else {
        return false;
    }
    return true;
}

// The MMU tables: the register and field of their interrupt mask (or metering clock), and the
// check-enable field of MISCCONFIG.
struct MmuParity {
    // Either MEMFAILINTMASKr or, for the two bucket tables, MISCCONFIGr; mmu_parity_set handles
    // just these two.
    soc_reg_t mask_reg;
    soc_field_t mask_field;
    soc_field_t check_field;
};

// Several tables share a check field: headers, CCP, CFAP, XQ and bucket tables all use
// PARITY_CHECK_ENf, so switching one of them switches the check for the others too. The interrupt
// mask fields are finer, but all the XQ tables still share one.
bool mmu_parity(soc_mem_t mem, MmuParity *out) {
    if (mem == MMU_CBPCELLHEADERm) {
        *out = {MEMFAILINTMASKr, CBPCELLHDRPARITYERRORINTMASKf, PARITY_CHECK_ENf};
    } else if (in_range(mem, MMU_CBPDATA0m, MMU_CBPDATA15m)) {
        *out = {MEMFAILINTMASKr, CRCERRORINTMASKf, CELLCRCCHECKENf};
    } else if (is_any(mem, {MMU_CBPPKTHEADER0m, MMU_CBPPKTHEADER1m})) {
        *out = {MEMFAILINTMASKr, CBPPKTHDRPARITYERRORINTMASKf, PARITY_CHECK_ENf};
    } else if (mem == MMU_CCPm) {
        *out = {MEMFAILINTMASKr, CCPPARITYERRORINTMASKf, PARITY_CHECK_ENf};
    } else if (mem == MMU_CFAPm) {
        *out = {MEMFAILINTMASKr, CFAPPARITYERRORINTMASKf, PARITY_CHECK_ENf};
    } else if (in_range(mem, MMU_XQ0m, MMU_XQ53m)) {
        *out = {MEMFAILINTMASKr, XQPARITYERRORINTMASKf, PARITY_CHECK_ENf};
    } else if (is_any(mem, {MMU_MIN_BUCKET_GPORTm, MMU_MAX_BUCKET_GPORTm})) {
        *out = {MISCCONFIGr, METERING_CLK_ENf, PARITY_CHECK_ENf};
    } else {
        return false;
    }
    return true;
}

// Reads both registers before changing either, so a failed read leaves the hardware as it was.
int mmu_parity_set(int unit, const MmuParity &p, uint32_t value) {
    uint32_t mask = 0, misc = 0;
    int rv = soc_reg_read_any_block(unit, MEMFAILINTMASKr, &mask);
    if (rv >= 0) rv = soc_reg_read_any_block(unit, MISCCONFIGr, &misc);
    if (rv < 0) return rv;
    uint32_t new_mask = mask, new_misc = misc;
    // The field goes into the working copy of the register it belongs to. For the bucket tables
    // both fields land in new_misc, so one write carries them and MEMFAILINTMASK stays unchanged.
    soc_reg_field_set(unit, p.mask_reg, p.mask_reg == MISCCONFIGr ? &new_misc : &new_mask,
                      p.mask_field, value);
    soc_reg_field_set(unit, MISCCONFIGr, &new_misc, p.check_field, value);
    // A register is written only if its value changed, so repeating a setting costs two reads and
    // no write. The mask goes first, and if that write fails MISCCONFIG is left alone.
    if (new_mask != mask) rv = soc_reg_write_all_blocks(unit, MEMFAILINTMASKr, new_mask);
    if (rv >= 0 && new_misc != misc) rv = soc_reg_write_all_blocks(unit, MISCCONFIGr, new_misc);
    return rv;
}

}  // namespace

int soc_vlan_entries(int unit) {
    int count = 0;
    uint32_t entry[SOC_MAX_MEM_WORDS];
    for (int i = soc_mem_info(unit, VLAN_TABm)->index_min; i <= SOC_MEM_INDEX_MAX(unit, VLAN_TABm);
         ++i) {
        int rv = soc_mem_read(unit, VLAN_TABm, COPYNO_ALL, i, entry);
        if (rv < 0) return rv;
        // Adds the field's value rather than testing it, which counts entries because VALID is 0
        // or 1. A read error is returned in place of the count, so callers must check for a
        // negative result.
        count += static_cast<int>(soc_mem_field32_get(unit, VLAN_TABm, entry, VALIDf));
    }
    return count;
}

int soc_mem_entries(int unit, soc_mem_t mem, int copyno) {
    // The L3X layer answers for a chip without the table, which would fail the assertion below.
    if (mem == L3Xm && !SOC_MEM_IS_VALID(unit, mem)) return soc_l3x_entries(unit);
    SAL_ASSERT(SOC_MEM_IS_VALID(unit, mem));
    SAL_ASSERT(soc_attached(unit));
    const uint32_t flags = soc_mem_info(unit, mem)->flags;
    // Accepts only tables of a kind that has a count to report; VLAN_TAB is the exception because
    // its entries are counted by reading them.
    SAL_ASSERT((flags & (SOC_MEM_FLAG_SORTED | SOC_MEM_FLAG_HASHED | SOC_MEM_FLAG_CAM |
                         SOC_MEM_FLAG_CMD)) != 0 ||
               mem == VLAN_TABm);
    if (copyno == COPYNO_ALL) copyno = SOC_INFO(unit).mem_block_any[mem];
    if (!SOC_MEM_BLOCK_VALID(unit, mem, copyno)) {
        soc_cm_debug(DK_CM_WARN, "soc_mem_entries: invalid block %d for memory %s\n", copyno,
                     SOC_MEM_NAME(unit, mem));
        return SOC_E_PARAM;
    }
    // For VLAN_TAB and L3X the copy is checked above but then not used: both counts are taken for
    // the unit as a whole.
    if (mem == VLAN_TABm) return soc_vlan_entries(unit);
    if (mem == L3Xm) return soc_l3x_entries(unit);
    return *soc_mem_entry_count(unit, mem, copyno);
}

int soc_mem_iterate(int unit, int (*fn)(int unit, soc_mem_t mem, void *data), void *data) {
    if (fn == nullptr) {
        soc_cm_debug(DK_CM_ERR, "soc_mem_iterate: Callback function is NULL");
        return SOC_E_PARAM;
    }
    // Stays 0 if no table is valid. Otherwise the result is that of the last callback, so a
    // positive value from an earlier table is replaced by the next call.
    int rv = SOC_E_NONE;
    for (soc_mem_t mem = 0; mem < NUM_SOC_MEM; ++mem) {
        if (!SOC_MEM_IS_VALID(unit, mem)) continue;
        rv = fn(unit, mem, data);
        if (rv < 0) {
            soc_cm_debug(DK_CM_ERR, "soc_mem_iterate: Failed on memory (%s)\n",
                         SOC_MEM_NAME(unit, mem));
            return rv;
        }
    }
    return rv;
}

// The copy appears only in the debug message; the setting is made through registers and is not
// limited to one copy.
int soc_mem_parity_control(int unit, soc_mem_t mem, int copyno, int enable) {
    soc_cm_debug(DK_CM_VERBOSE, "soc_mem_parity_control: unit %d memory %s.%s %sable\n", unit,
                 soc_mem_ufname[mem], soc_mem_copy_name(unit, copyno), enable ? "en" : "dis");
    if ((SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) == 0) return SOC_E_NONE;
    uint32_t value = enable ? 1 : 0;
    PipeParity pipe;
    if (pipe_parity(mem, &pipe)) {
        // A chip without the feature gets success and no register access, so callers can run this
        // over all tables without sorting them first.
        if (!soc_feature(unit, pipe.feature)) return SOC_E_NONE;
        uint32_t v = 0;
        int rv = soc_reg_read_any_block(unit, pipe.reg, &v);
        if (rv < 0) return rv;
        // Checking and its interrupt are switched together in one value. It is read from one block
        // and written to all of them, so they end up with the same setting.
        soc_reg_field_set(unit, pipe.reg, &v, PARITY_ENf, value);
        soc_reg_field_set(unit, pipe.reg, &v, PARITY_IRQ_ENf, value);
        return soc_reg_write_all_blocks(unit, pipe.reg, v);
    }
    MmuParity mmu;
    if (mmu_parity(mem, &mmu)) return mmu_parity_set(unit, mmu, value);
    return SOC_E_NONE;
}

// Cleaning overwrites the table with its null entry, so the contents are lost and have to be
// written again by the caller if they are still needed. MMU tables are not in either list and are
// left as they are.
int soc_mem_parity_clean(int unit, soc_mem_t mem, int copyno) {
    // The tables with a parity control register need the same features for their clear.
    soc_feature_t feature;
    PipeParity pipe;
    if (pipe_parity(mem, &pipe)) {
        feature = pipe.feature;
    } else if (is_any(mem, {DSCP_TABLEm, EGR_L3_INTFm, EGR_L3_NEXT_HOPm, EGR_MASKm, EGR_VLANm,
                            FP_POLICY_TABLEm, ING_L3_NEXT_HOPm, L2MCm, L3_IPMCm, VLAN_TABm})) {
        feature = soc_feature_ip_ep_mem_parity;
    } else {
        return SOC_E_NONE;
    }
    if (!soc_feature(unit, feature)) return SOC_E_NONE;
    // Any failure of the clear becomes SOC_E_INTERNAL here; the original error code is not passed
    // on.
    return soc_mem_clear(unit, mem, copyno, 1) < 0 ? SOC_E_INTERNAL : SOC_E_NONE;
}

// Memory parity handling of the chip family.
#include "soc/drv/parity.h"

#include <cstdint>

#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/intr.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/reg.h"

namespace {

// Reads a register that has no per-port copies, at index 0. Both analyses below reach the chip
// through this helper and reg_put, and pass their error codes up.
int reg_get(int unit, soc_reg_t reg, uint32_t *value) {
    return soc_reg32_read(unit, soc_reg_addr(unit, reg, REG_ANY_PORT, 0), value);
}

int reg_put(int unit, soc_reg_t reg, uint32_t value) {
    return soc_reg32_write(unit, soc_reg_addr(unit, reg, REG_ANY_PORT, 0), value);
}

// The MMU's error bits in report order, with the register that holds the failing location.
struct mmu_error_t {
    // Tested in the MEMFAILINTSTATUS value; nonzero means the error is reported.
    soc_field_t field;
    soc_reg_t location;  // INVALIDr: none
    // A format string that must match the location: with INVALIDr it receives only the unit,
    // otherwise the unit and the location register's value.
    const char *message;
};

constexpr mmu_error_t mmu_errors[] = {
    {CFAPFAILERRORf, INVALIDr, "unit = %d, CFAPFAILERROR\n"},
    {CFAPPARITYERRORf, CFAPPARITYERRORPTRr, "unit = %d, CFAPPARITYERRORPTR 0x%08x\n"},
    {SOFTRESETERRORf, INVALIDr, "unit = %d, MMU Soft Reset Error\n"},
    {CELLNOTIPERRORf, INVALIDr, "unit = %d, MMU Cell not in progress\n"},
    {CELLCRCERRORf, CBPCELLCRCERRPTRr, "unit = %d, CBPCELLCRCERRPTR 0x%08x\n"},
    {CBPPKTHDRPARITYERRORf, CBPPKTHDRPARITYERRPTRr, "unit = %d, CBPPKTHDRPARITYERRPTR 0x%08x\n"},
    {CBPCELLHDRPARITYERRORf, CBPCELLHDRPARITYERRPTRr, "unit = %d, CBPCELLHDRPARITYERRPTR 0x%08x\n"},
    {XQPARITYERRORf, XQPARITYERRORPBMr, "unit = %d, XQPARITYERRORPBM 0x%08x\n"},
    {CCPPARITYERRORf, CCPPARITYERRORPTRr, "unit = %d, CCPPARITYERRORPTR 0x%08x\n"},
};

}  // namespace

// Runs both analyses in turn and drops their results. The unit number travels inside the pointer
// argument as an integer and is not an address to dereference.
void soc_fb_mmu_parity_error(void *unit_vp, void *, void *, void *, void *) {
    int unit = int(reinterpret_cast<intptr_t>(unit_vp));
    // A failing analysis ends only itself; the source is enabled again in any case.
    _soc_hx_ipipe_parity_error(unit);
    // Ends by zeroing the failure status, unless a register access fails first. It therefore runs
    // before the source is enabled.
    _soc_fb_mmu_parity_error(unit);
    soc_intr_enable(unit, IRQ_MEM_FAIL);
}

// Reports an L2 entry parity error and re-arms its check. Chips without the feature, and a status
// without PARITY_ERR, return SOC_E_NONE with no register written.
int _soc_hx_ipipe_parity_error(int unit) {
    if (soc_feature(unit, soc_feature_l2x_parity)) {
        uint32_t status = 0;
        SOC_IF_ERROR_RETURN(reg_get(unit, L2_ENTRY_PARITY_STATUSr, &status));
        if (soc_reg_field_get(unit, L2_ENTRY_PARITY_STATUSr, status, PARITY_ERRf)) {
            soc_cm_debug(DK_CM_ERR,
                         "_soc_hx_ipipe_parity_error:unit = %d,L2_ENTRY_PARITY_STATUS  = 0x%08x, "
                         "Bucket = %d Entry Bitmap 0x%02x\n",
                         unit, status,
                         int(soc_reg_field_get(unit, L2_ENTRY_PARITY_STATUSr, status, BUCKET_IDXf)),
                         soc_reg_field_get(unit, L2_ENTRY_PARITY_STATUSr, status, ENTRY_BMf));
            // A pulse of the interrupt enable re-arms the check.
            uint32_t ctrl = 0;
            // The control word is read first so that the pulse changes only PARITY_IRQ_EN. Both
            // writes are needed: 0 begins the pulse and 1 leaves the interrupt enabled.
            SOC_IF_ERROR_RETURN(reg_get(unit, L2_ENTRY_PARITY_CONTROLr, &ctrl));
            soc_reg_field_set(unit, L2_ENTRY_PARITY_CONTROLr, &ctrl, PARITY_IRQ_ENf, 0);
            SOC_IF_ERROR_RETURN(reg_put(unit, L2_ENTRY_PARITY_CONTROLr, ctrl));
            soc_reg_field_set(unit, L2_ENTRY_PARITY_CONTROLr, &ctrl, PARITY_IRQ_ENf, 1);
            SOC_IF_ERROR_RETURN(reg_put(unit, L2_ENTRY_PARITY_CONTROLr, ctrl));
        }
    }
    // The L3 entry and L3 DEFIP parity checks exist only on chips with L3 tables; this driver's
    // description has no status registers for them.
    return SOC_E_NONE;
}

// Reads the status once, reports the table's errors from that one value and then clears the
// register.
int _soc_fb_mmu_parity_error(int unit) {
    uint32_t status = 0;
    SOC_IF_ERROR_RETURN(reg_get(unit, MEMFAILINTSTATUSr, &status));
    // Counts analyses that found a status, not single errors: three bits set at once add 1.
    // soc_dump prints the total as MMU/ARLErr.
    if (status != 0) ++SOC_CONTROL(unit)->stats.intr_mmu_error_count;
    soc_cm_debug(DK_CM_ERR,
                 "soc_fb_mmu_parity_error:unit = %d,INTSTATUS  = 0x%08x Fail Count = %d\n", unit,
                 status, int(soc_reg_field_get(unit, MEMFAILINTSTATUSr, status, MEMFAILINTCOUNTf)));
    // Goes through the whole table without stopping at the first hit, since several bits can be
    // set together.
    for (const mmu_error_t &e : mmu_errors) {
        if (soc_reg_field_get(unit, MEMFAILINTSTATUSr, status, e.field) == 0) continue;
        if (e.location == INVALIDr) {
            soc_cm_debug(DK_CM_ERR, e.message, unit);
            continue;
        }
        uint32_t where = 0;
        // A failed read leaves at once: the remaining errors go unreported and the status is not
        // cleared.
        SOC_IF_ERROR_RETURN(reg_get(unit, e.location, &where));
        soc_cm_debug(DK_CM_ERR, e.message, unit, where);
    }
    // Clears the status only after the location registers have been read, and returns the code of
    // this write.
    return reg_put(unit, MEMFAILINTSTATUSr, 0);
}

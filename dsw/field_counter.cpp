// Field counters as far as the stage needs them: the stage's counter table and the counter
// thread's hook.
#include "dsw/field.h"
#include "sal/core/seam.h"
#include "soc/chip_family.h"
#include "soc/error.h"

int _field_counter_mem_get(int unit, field_control_t *, _field_stage_t *stage, soc_mem_t *mem,
                           soc_mem_t *mem2) {
    if (stage == nullptr || mem == nullptr || mem2 == nullptr) return SOC_E_PARAM;
    *mem = -1;
    *mem2 = -1;
    if (stage->stage_id != _FP_STAGE_INGRESS) return SOC_E_INTERNAL;
    if ((SOC_INFO(unit).chip & CHIP_DOV3) == 0) return SOC_E_UNAVAIL;
    *mem = FP_COUNTER_TABLEm;
    return SOC_E_NONE;
}

// The counter thread calls this once per pass; the 64-bit counters it keeps up to date come with
// the counter module.
void _dsw_esw_fp_counters_collect(int unit) {
    QEL_SEAM("the field counters' collection pass");
    (void)unit;
}

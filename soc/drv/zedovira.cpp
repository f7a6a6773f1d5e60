// The chip-family functions of the Zedovira family.
#include "soc/drv/zedovira.h"

#include "sal/core/seam.h"
#include "soc/error.h"

const soc_functions_t soc_zedovira_drv_funs = {
    .misc_init = soc_zedovira_misc_init,
    .mmu_init = soc_zedovira_mmu_init,
    .age_timer_get = soc_zedovira_age_timer_get,
    .age_timer_max_get = soc_zedovira_age_timer_max_get,
    .age_timer_set = soc_zedovira_age_timer_set,
};

int soc_zedovira_misc_init(int unit) {
    (void)unit;
    QEL_SEAM("soc_zedovira_misc_init: the family's pipeline set-up");
    return SOC_E_UNAVAIL;
}

int soc_zedovira_mmu_init(int unit) {
    (void)unit;
    QEL_SEAM("soc_zedovira_mmu_init: the family's MMU set-up");
    return SOC_E_UNAVAIL;
}

int soc_zedovira_age_timer_get(int unit, int *age_value, int *enabled) {
    (void)unit;
    (void)age_value;
    (void)enabled;
    QEL_SEAM("soc_zedovira_age_timer_get: L2_AGE_TIMER read");
    return SOC_E_UNAVAIL;
}

int soc_zedovira_age_timer_max_get(int unit, int *max_value) {
    (void)unit;
    (void)max_value;
    QEL_SEAM("soc_zedovira_age_timer_max_get: largest AGE_VAL");
    return SOC_E_UNAVAIL;
}

int soc_zedovira_age_timer_set(int unit, int age_value, int enable) {
    (void)unit;
    (void)age_value;
    (void)enable;
    QEL_SEAM("soc_zedovira_age_timer_set: L2_AGE_TIMER write");
    return SOC_E_UNAVAIL;
}

// The per-unit records of the chip driver.
#include "soc/drv/control.h"

#include "soc/drv/cm.h"

soc_control_t *soc_control[SOC_MAX_NUM_DEVICES];
soc_persist_t *soc_persist[SOC_MAX_NUM_DEVICES];
int soc_ndev_attached;

bool soc_unit_valid(int unit) {
    return unit >= 0 && unit < soc_ndev && unit < SOC_MAX_NUM_DEVICES &&
           soc_control[unit] != nullptr;
}

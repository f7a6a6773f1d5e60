// Chip types and groups of the driver, the table of chip descriptions by chip type, and the
// DIR56218's feature function. Only chip type 26 (DIR56218_A0) has a description here; the names of
// the other types and groups serve messages and dumps. Type and group names that the documentation
// does not give are placeholders ("CHIP_TYPE_<n>", "CHIP_GROUP_<n>").
#include "soc/chip.h"

#include "sal/core/alloc.h"
#include "soc/chip_features.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/feature.h"

const char *const soc_chip_type_names[SOC_CHIP_TYPES_COUNT] = {
    "CHIP_TYPE_0",  "CHIP_TYPE_1",  "CHIP_TYPE_2",  "CHIP_TYPE_3",  "CHIP_TYPE_4",  "CHIP_TYPE_5",
    "CHIP_TYPE_6",  "CHIP_TYPE_7",  "CHIP_TYPE_8",  "CHIP_TYPE_9",  "CHIP_TYPE_10", "CHIP_TYPE_11",
    "CHIP_TYPE_12", "CHIP_TYPE_13", "CHIP_TYPE_14", "CHIP_TYPE_15", "CHIP_TYPE_16", "CHIP_TYPE_17",
    "REZ56504_A0",  "REZ56504_B0",  "REV56102_A0",  "RAR56304_B0",  "VOD56112_A0",  "VUV56314_A0",
    "CHIP_TYPE_24", "CHIP_TYPE_25", "DIR56218_A0",  "ZAZ56514_A0",  "RIV56224_A0",
};

// Groups of the types above; unknown types are in the last group.
const int soc_chip_type_map[SOC_CHIP_TYPES_COUNT] = {
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,
    23, 23, 23, 13, 13, 14, 15, 19, 20, 23, 23, 18, 21, 22,
};

const char *const soc_chip_group_names[SOC_CHIP_GROUPS_COUNT] = {
    "DIR5600",  "DIR5680",  "DIR5605",  "DIR5615",  "VED5670",  "VED5673",
    "RUR5690",  "DUR5665",  "RUZ5695",  "ROV5675",  "DIR5674",  "VED56601",
    "DAR56602", "REZ56504", "REV56102", "RAR56304", "ZAV5650",  "CHIP_GROUP_17",
    "DIR56218", "VOD56112", "VUV56314", "ZAZ56514", "RIV56224", "CHIP_GROUP_23",
};

namespace {

// The description of every chip type without one: all zero, no block table.
const soc_driver_t soc_driver_none = {};

// Chip type to slot of soc_base_driver_table.
constexpr int kTypeToIndex[SOC_CHIP_TYPES_COUNT] = {
    0,  1,  2,  3,  5,  6,  4,  8,  11, 12, 7,  9,  13, 14, 15,
    16, 17, 18, 19, 20, 23, 21, 24, 22, 10, 25, 26, 27, 28,
};

bool has_device(const uint16_t (&devices)[3], uint16_t dev_id) {
    for (uint16_t d : devices) {
        if (d != 0 && d == dev_id) return true;
    }
    return false;
}

}  // namespace

const soc_driver_t *soc_base_driver_table[SOC_CHIP_TYPES_COUNT] = {
    &soc_driver_none, &soc_driver_none,        &soc_driver_none, &soc_driver_none, &soc_driver_none,
    &soc_driver_none, &soc_driver_none,        &soc_driver_none, &soc_driver_none, &soc_driver_none,
    &soc_driver_none, &soc_driver_none,        &soc_driver_none, &soc_driver_none, &soc_driver_none,
    &soc_driver_none, &soc_driver_none,        &soc_driver_none, &soc_driver_none, &soc_driver_none,
    &soc_driver_none, &soc_driver_none,        &soc_driver_none, &soc_driver_none, &soc_driver_none,
    &soc_driver_none, &soc_driver_dir56218_a0, &soc_driver_none, &soc_driver_none,
};

int soc_chip_type_to_index(int chip_type) {
    if (chip_type < 0 || chip_type >= SOC_CHIP_TYPES_COUNT) {
        _sal_assert("0", __FILE__, __LINE__);
        return -1;
    }
    return kTypeToIndex[chip_type];
}

int soc_index_to_chip_type(int index) {
    for (int t = 0; t < SOC_CHIP_TYPES_COUNT; ++t) {
        if (kTypeToIndex[t] == index) return t;
    }
    _sal_assert("0", __FILE__, __LINE__);
    return -1;
}

int soc_features_dir56218_a0(int unit, soc_feature_t feature) {
    uint16_t dev_id = 0;
    uint8_t rev_id = 0;
    soc_cm_get_id(unit, &dev_id, &rev_id);
    const soc_control_t *soc = SOC_CONTROL(unit);
    bool remote_cpu = soc != nullptr && soc->remote_cpu != 0;
    for (int i = 0; i < soc_features_dir56218_a0_rule_count; ++i) {
        const soc_feature_rule_t &rule = soc_features_dir56218_a0_rules[i];
        if (rule.feature != feature) continue;
        switch (rule.kind) {
            case SOC_FEATURE_ALWAYS:
                return 1;
            case SOC_FEATURE_UNLESS_DEVICE:
            case SOC_FEATURE_EXCEPT_DEVICE:
                return has_device(rule.devices, dev_id) ? 0 : 1;
            case SOC_FEATURE_UNLESS_REMOTE_CPU:
                return remote_cpu ? 0 : 1;
            case SOC_FEATURE_ONLY_DEVICE:
                return has_device(rule.devices, dev_id) ? 1 : 0;
        }
    }
    return 0;
}

void soc_feature_init(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    for (uint32_t &w : soc->features) w = 0;
    const soc_driver_t *drv = soc->chip_driver;
    if (drv == nullptr || drv->feature == nullptr) return;
    for (int f = 0; f < soc_feature_count; ++f) {
        if (drv->feature(unit, static_cast<soc_feature_t>(f))) {
            soc->features[f / 32] |= 1u << (f % 32);
        }
    }
}

int soc_feature(int unit, soc_feature_t feature) {
    const soc_control_t *soc = SOC_CONTROL(unit);
    return soc != nullptr && soc_control_feature(soc, feature) ? 1 : 0;
}

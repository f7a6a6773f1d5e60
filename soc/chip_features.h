// The feature rules of a chip description: which features a unit has, by its PCI device id and
// its remote-CPU setting. The generated description holds the rules; soc_features_dir56218_a0
// evaluates them.
#pragma once

#include <cstdint>

#include "soc/chip.h"

enum soc_feature_rule_kind_t : int {
    SOC_FEATURE_ALWAYS,             // every device
    SOC_FEATURE_UNLESS_DEVICE,      // every device but the listed ones
    SOC_FEATURE_UNLESS_REMOTE_CPU,  // unless the unit is driven by a remote CPU
    SOC_FEATURE_ONLY_DEVICE,        // only the listed devices
    SOC_FEATURE_EXCEPT_DEVICE,      // none of the listed devices
};

struct soc_feature_rule_t {
    soc_feature_t feature;
    soc_feature_rule_kind_t kind;
    uint16_t devices[3];  // 0 for an unused slot
};

// Features without a rule are absent.
extern const soc_feature_rule_t soc_features_dir56218_a0_rules[];
extern const int soc_features_dir56218_a0_rule_count;

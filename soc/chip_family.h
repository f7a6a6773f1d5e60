// The chip-family flags word (`chip` of soc_info_t): one bit per chip type, set from the
// description's device id at attach, and the groups of chip types that the driver tests.
// Driver code tests a group or a type bit, never a chip id; the DIR56218 lies in every group.
#pragma once

#include <cstdint>

// One bit per chip type; in quotes the word the chip dump prints for it, where it has one.
constexpr uint32_t CHIP_REZ56504 = 0x200;  // "zedovira"
constexpr uint32_t CHIP_REV56102 = 0x1000;
constexpr uint32_t CHIP_RAR56304 = 0x2000;       // "dizad"
constexpr uint32_t CHIP_VED56800_B580 = 0x4000;  // the VED56800 driver's device 0xb580
constexpr uint32_t CHIP_VED56800_B700 = 0x8000;  // its devices 0xb700 and 0xb701
constexpr uint32_t CHIP_VED56800 = 0x10000;      // its other devices
constexpr uint32_t CHIP_DIR56218 = 0x20000;      // "rorori", this board's chip
constexpr uint32_t CHIP_VOD56112 = 0x40000;
constexpr uint32_t CHIP_VUV56314 = 0x80000;  // "dizad15"
constexpr uint32_t CHIP_ZAZ56514 = 0x100000;
constexpr uint32_t CHIP_RIV56224 = 0x200000;  // "varav"

// Groups of chip types.
constexpr uint32_t CHIP_ZIR = 0x3ff3fc;         // "zir"
constexpr uint32_t CHIP_DOV3 = 0x3ff300;        // "dov3_switch"
constexpr uint32_t CHIP_ZIR_SWITCH = 0x3ff374;  // "zir_switch"
// The DOV3 families as the table, hash, register-walk, L3 and field code take them (the chips
// with a field TCAM); a chip with none of these bits is of an older family.
constexpr uint32_t CHIP_DOV3_FAMILIES = 0x3ff200;
// The Zedovira family (the chips without an external TCAM): the newer MMU layout, its reset and
// parity controls.
constexpr uint32_t CHIP_ZEDOVIRA_FAMILY = 0x3e3200;

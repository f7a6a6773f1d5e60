// The device manager: the known-device table, the device records and their vectors, and the
// driver's output hooks.
#include "soc/drv/cm.h"

#include <cstring>

#include "host/board/bus.h"
#include "soc/drv/attach.h"
#include "soc/error.h"

// Rows are built by chip family; within a family all ids of one revision come first.
const soc_cm_known_device_t soc_cm_known_devices[SOC_CM_KNOWN_DEVICE_COUNT] = {
    {0xb300, 1, "ZID56300_A0", 0xb504, 1, 0x11},    // 0
    {0xb301, 1, "DIR56301_A0", 0xb504, 1, 0x11},    // 1
    {0xb302, 1, "DIR56302_A0", 0xb504, 1, 0x11},    // 2
    {0xb303, 1, "DIR56303_A0", 0xb504, 1, 0x11},    // 3
    {0xb304, 1, "DIR56304_A0", 0xb504, 1, 0x11},    // 4
    {0xb305, 1, "DIR56305_A0", 0xb504, 1, 0x11},    // 5
    {0xb306, 1, "DIR56306_A0", 0xb504, 1, 0x11},    // 6
    {0xb307, 1, "DIR56307_A0", 0xb504, 1, 0x11},    // 7
    {0xb308, 1, "DIR56308_A0", 0xb504, 1, 0x11},    // 8
    {0xb309, 1, "DIR56309_A0", 0xb504, 1, 0x11},    // 9
    {0xb300, 2, "ZID56300_A1", 0xb504, 1, 0x11},    // 10
    {0xb301, 2, "DIR56301_A1", 0xb504, 1, 0x11},    // 11
    {0xb302, 2, "DIR56302_A1", 0xb504, 1, 0x11},    // 12
    {0xb303, 2, "DIR56303_A1", 0xb504, 1, 0x11},    // 13
    {0xb304, 2, "DIR56304_A1", 0xb504, 1, 0x11},    // 14
    {0xb305, 2, "DIR56305_A1", 0xb504, 1, 0x11},    // 15
    {0xb306, 2, "DIR56306_A1", 0xb504, 1, 0x11},    // 16
    {0xb307, 2, "DIR56307_A1", 0xb504, 1, 0x11},    // 17
    {0xb308, 2, "DIR56308_A1", 0xb504, 1, 0x11},    // 18
    {0xb309, 2, "DIR56309_A1", 0xb504, 1, 0x11},    // 19
    {0xb006, 17, "RIZ53300_A0", 0xb304, 17, 0x11},  // 20
    {0xb206, 17, "DIR53301_A0", 0xb304, 17, 0x11},  // 21
    {0xb008, 17, "DIR53302_A0", 0xb304, 17, 0x11},  // 22
    {0xb006, 18, "RIZ53300_A0", 0xb304, 17, 0x11},  // 23
    {0xb206, 18, "DIR53301_A0", 0xb304, 17, 0x11},  // 24
    {0xb008, 18, "DIR53302_A0", 0xb304, 17, 0x11},  // 25
    {0xb300, 17, "ZID56300_B0", 0xb304, 17, 0x11},  // 26
    {0xb301, 17, "DIR56301_B0", 0xb304, 17, 0x11},  // 27
    {0xb302, 17, "DIR56302_B0", 0xb304, 17, 0x11},  // 28
    {0xb303, 17, "DIR56303_B0", 0xb304, 17, 0x11},  // 29
    {0xb304, 17, "DIR56304_B0", 0xb304, 17, 0x11},  // 30
    {0xb305, 17, "DIR56305_B0", 0xb304, 17, 0x11},  // 31
    {0xb306, 17, "DIR56306_B0", 0xb304, 17, 0x11},  // 32
    {0xb307, 17, "DIR56307_B0", 0xb304, 17, 0x11},  // 33
    {0xb308, 17, "DIR56308_B0", 0xb304, 17, 0x11},  // 34
    {0xb309, 17, "DIR56309_B0", 0xb304, 17, 0x11},  // 35
    {0xb300, 18, "ZID56300_B1", 0xb304, 17, 0x11},  // 36
    {0xb301, 18, "DIR56301_B1", 0xb304, 17, 0x11},  // 37
    {0xb302, 18, "DIR56302_B1", 0xb304, 17, 0x11},  // 38
    {0xb303, 18, "DIR56303_B1", 0xb304, 17, 0x11},  // 39
    {0xb304, 18, "DIR56304_B1", 0xb304, 17, 0x11},  // 40
    {0xb305, 18, "DIR56305_B1", 0xb304, 17, 0x11},  // 41
    {0xb306, 18, "DIR56306_B1", 0xb304, 17, 0x11},  // 42
    {0xb307, 18, "DIR56307_B1", 0xb304, 17, 0x11},  // 43
    {0xb308, 18, "DIR56308_B1", 0xb304, 17, 0x11},  // 44
    {0xb309, 18, "DIR56309_B1", 0xb304, 17, 0x11},  // 45
    {0xb310, 1, "DIR56310_A0", 0xb314, 1, 0x11},    // 46
    {0xb311, 1, "DIR56311_A0", 0xb314, 1, 0x11},    // 47
    {0xb312, 1, "DIR56312_A0", 0xb314, 1, 0x11},    // 48
    {0xb313, 1, "DIR56313_A0", 0xb314, 1, 0x11},    // 49
    {0xb314, 1, "DIR56314_A0", 0xb314, 1, 0x11},    // 50
    {0xb315, 1, "DIR56315_A0", 0xb314, 1, 0x11},    // 51
    {0xb316, 1, "DIR56316_A0", 0xb314, 1, 0x11},    // 52
    {0xb317, 1, "DIR56317_A0", 0xb314, 1, 0x11},    // 53
    {0xb318, 1, "DIR56318_A0", 0xb314, 1, 0x11},    // 54
    {0xb319, 1, "DIR56319_A0", 0xb314, 1, 0x11},    // 55
    {0xb404, 1, "RAR56304_A0", 0xb504, 1, 0x11},    // 56
    {0xb500, 1, "ZAV56500_A0", 0xb504, 1, 0x11},    // 57
    {0xb501, 1, "ZAV56501_A0", 0xb504, 1, 0x11},    // 58
    {0xb502, 1, "ZAV56502_A0", 0xb504, 1, 0x11},    // 59
    {0xb503, 1, "ZAV56503_A0", 0xb504, 1, 0x11},    // 60
    {0xb504, 1, "ZAV56504_A0", 0xb504, 1, 0x11},    // 61
    {0xb505, 1, "ZAV56505_A0", 0xb504, 1, 0x11},    // 62
    {0xb506, 1, "ZAV56506_A0", 0xb504, 1, 0x11},    // 63
    {0xb507, 1, "ZAV56507_A0", 0xb504, 1, 0x11},    // 64
    {0xb508, 1, "ZAV56508_A0", 0xb504, 1, 0x11},    // 65
    {0xb509, 1, "ZAV56509_A0", 0xb504, 1, 0x11},    // 66
    {0xb404, 2, "RAR56304_A1", 0xb504, 1, 0x11},    // 67
    {0xb500, 2, "ZAV56500_A1", 0xb504, 1, 0x11},    // 68
    {0xb501, 2, "ZAV56501_A1", 0xb504, 1, 0x11},    // 69
    {0xb502, 2, "ZAV56502_A1", 0xb504, 1, 0x11},    // 70
    {0xb503, 2, "ZAV56503_A1", 0xb504, 1, 0x11},    // 71
    {0xb504, 2, "ZAV56504_A1", 0xb504, 1, 0x11},    // 72
    {0xb505, 2, "ZAV56505_A1", 0xb504, 1, 0x11},    // 73
    {0xb506, 2, "ZAV56506_A1", 0xb504, 1, 0x11},    // 74
    {0xb507, 2, "ZAV56507_A1", 0xb504, 1, 0x11},    // 75
    {0xb508, 2, "ZAV56508_A1", 0xb504, 1, 0x11},    // 76
    {0xb509, 2, "ZAV56509_A1", 0xb504, 1, 0x11},    // 77
    {0xb500, 17, "ZAV56500_B0", 0xb504, 17, 0x11},  // 78
    {0xb501, 17, "ZAV56501_B0", 0xb504, 17, 0x11},  // 79
    {0xb502, 17, "ZAV56502_B0", 0xb504, 17, 0x11},  // 80
    {0xb503, 17, "ZAV56503_B0", 0xb504, 17, 0x11},  // 81
    {0xb504, 17, "ZAV56504_B0", 0xb504, 17, 0x11},  // 82
    {0xb505, 17, "ZAV56505_B0", 0xb504, 17, 0x11},  // 83
    {0xb506, 17, "ZAV56506_B0", 0xb504, 17, 0x11},  // 84
    {0xb507, 17, "ZAV56507_B0", 0xb504, 17, 0x11},  // 85
    {0xb508, 17, "ZAV56508_B0", 0xb504, 17, 0x11},  // 86
    {0xb509, 17, "ZAV56509_B0", 0xb504, 17, 0x11},  // 87
    {0xb500, 18, "ZAV56500_B1", 0xb504, 17, 0x11},  // 88
    {0xb501, 18, "ZAV56501_B1", 0xb504, 17, 0x11},  // 89
    {0xb502, 18, "ZAV56502_B1", 0xb504, 17, 0x11},  // 90
    {0xb503, 18, "ZAV56503_B1", 0xb504, 17, 0x11},  // 91
    {0xb504, 18, "ZAV56504_B1", 0xb504, 17, 0x11},  // 92
    {0xb505, 18, "ZAV56505_B1", 0xb504, 17, 0x11},  // 93
    {0xb506, 18, "ZAV56506_B1", 0xb504, 17, 0x11},  // 94
    {0xb507, 18, "ZAV56507_B1", 0xb504, 17, 0x11},  // 95
    {0xb508, 18, "ZAV56508_B1", 0xb504, 17, 0x11},  // 96
    {0xb509, 18, "ZAV56509_B1", 0xb504, 17, 0x11},  // 97
    {0xb500, 19, "ZAV56500_B2", 0xb504, 17, 0x11},  // 98
    {0xb501, 19, "ZAV56501_B2", 0xb504, 17, 0x11},  // 99
    {0xb502, 19, "ZAV56502_B2", 0xb504, 17, 0x11},  // 100
    {0xb503, 19, "ZAV56503_B2", 0xb504, 17, 0x11},  // 101
    {0xb504, 19, "ZAV56504_B2", 0xb504, 17, 0x11},  // 102
    {0xb505, 19, "ZAV56505_B2", 0xb504, 17, 0x11},  // 103
    {0xb506, 19, "ZAV56506_B2", 0xb504, 17, 0x11},  // 104
    {0xb507, 19, "ZAV56507_B2", 0xb504, 17, 0x11},  // 105
    {0xb508, 19, "ZAV56508_B2", 0xb504, 17, 0x11},  // 106
    {0xb509, 19, "ZAV56509_B2", 0xb504, 17, 0x11},  // 107
    {0xb218, 1, "DIR56218_A0", 0xb218, 1, 0x11},    // 108
    {0xc710, 1, "DIR56218_A0", 0xb218, 1, 0x11},    // 109
    {0xb219, 1, "DED56219_A0", 0xb218, 1, 0x11},    // 110
    {0xb21a, 1, "DIR56218R_A0", 0xb218, 1, 0x11},   // 111
    {0xb21b, 1, "DED56219R_A0", 0xb218, 1, 0x11},   // 112
    {0xb214, 1, "DIR56214_A0", 0xb218, 1, 0x11},    // 113
    {0xb215, 1, "DIR56215_A0", 0xb218, 1, 0x11},    // 114
    {0xb21c, 1, "DIR56214R_A0", 0xb218, 1, 0x11},   // 115
    {0xb21d, 1, "DIR56215R_A0", 0xb218, 1, 0x11},   // 116
    {0xb216, 1, "DIR56216_A0", 0xb218, 1, 0x11},    // 117
    {0xb217, 1, "DIR56217_A0", 0xb218, 1, 0x11},    // 118
    {0xb212, 1, "DIR56212_A0", 0xb218, 1, 0x11},    // 119
    {0xb213, 1, "DIR56213_A0", 0xb218, 1, 0x11},    // 120
    {0xc71a, 1, "DIR53718_A0", 0xb218, 1, 0x11},    // 121
    {0xc71b, 1, "DIR53714_A0", 0xb218, 1, 0x11},    // 122
    {0xc716, 1, "VEZ53716_A0", 0xb218, 1, 0x11},    // 123
    {0xb018, 1, "RUD56018_A0", 0xb218, 1, 0x11},    // 124
    {0xb014, 1, "DIR56014_A0", 0xb218, 1, 0x11},    // 125
    {0xc710, 2, "DIR56218_A1", 0xb218, 1, 0x11},    // 126
    {0xb218, 2, "DIR56218_A1", 0xb218, 1, 0x11},    // 127
    {0xb219, 2, "DED56219_A1", 0xb218, 1, 0x11},    // 128
    {0xb21a, 2, "DIR56218R_A1", 0xb218, 1, 0x11},   // 129
    {0xb21b, 2, "DED56219R_A1", 0xb218, 1, 0x11},   // 130
    {0xb214, 2, "DIR56214_A1", 0xb218, 1, 0x11},    // 131
    {0xb215, 2, "DIR56215_A1", 0xb218, 1, 0x11},    // 132
    {0xb21c, 2, "DIR56214R_A1", 0xb218, 1, 0x11},   // 133
    {0xb21d, 2, "DIR56215R_A1", 0xb218, 1, 0x11},   // 134
    {0xb216, 2, "DIR56216_A1", 0xb218, 1, 0x11},    // 135
    {0xb217, 2, "DIR56217_A1", 0xb218, 1, 0x11},    // 136
    {0xb212, 2, "DIR56212_A1", 0xb218, 1, 0x11},    // 137
    {0xb213, 2, "DIR56213_A1", 0xb218, 1, 0x11},    // 138
    {0xc71a, 2, "DIR53718_A1", 0xb218, 1, 0x11},    // 139
    {0xc71b, 2, "DIR53714_A1", 0xb218, 1, 0x11},    // 140
    {0xc716, 2, "VEZ53716_A1", 0xb218, 1, 0x11},    // 141
    {0xb018, 2, "RUD56018_A1", 0xb218, 1, 0x11},    // 142
    {0xb014, 2, "DIR56014_A1", 0xb218, 1, 0x11},    // 143
    {0xb510, 1, "DOD56510_A0", 0xb514, 1, 0x11},    // 144
    {0xb511, 1, "ZAZ56511_A0", 0xb514, 1, 0x11},    // 145
    {0xb512, 1, "ZAZ56512_A0", 0xb514, 1, 0x11},    // 146
    {0xb513, 1, "ZAZ56513_A0", 0xb514, 1, 0x11},    // 147
    {0xb514, 1, "ZAZ56514_A0", 0xb514, 1, 0x11},    // 148
    {0xb517, 1, "DIR56517_A0", 0xb514, 1, 0x11},    // 149
    {0xb518, 1, "DIR56518_A0", 0xb514, 1, 0x11},    // 150
};

// Thirty-two names, as many as the flag word passed to the debug hooks has bits.
const char *const soc_cm_debug_names[32] = {
    "PCi",     "SChan",   "SOCMEM", "SYMTAB", "VERInet", "L3",    "INTr",    "ARL",
    "ARLMon",  "L2table", "DMA",    "POrt",   "PAcket",  "TX",    "RCLOAD",  "TEsts",
    "VERbose", "MIIm",    "PHY",    "END",    "LInk",    "ERRor", "CounTeR", "IP",
    "STP",     "VLAN",    "RX",     "WARN",   "I2C",     "REG",   "MEM",     "STK",
};

// Indexed by unit number. soc_cm_device_create fills the records in order and soc_cm_device_init
// adds the vectors; the accessors below index it directly, so they need a unit that exists.
soc_cm_device_t soc_cm_device[SOC_CM_MAX_DEVICES];
// Also the number the next created unit gets. Destroying a unit does not lower it, so unit numbers
// are not reused.
int soc_cm_device_count;
// Follows soc_cm_device_count at each creation, whatever the device type.
int soc_all_ndev;
// Counts only created devices whose type has the switch bit, so it can be lower than soc_all_ndev.
int soc_ndev;
// Set by soc_cm_init; creating, initialising and destroying devices answer SOC_E_INIT while it is
// 0.
int soc_cm_inited;

namespace {

// The driver-wide output hooks, as opposed to the vectors each device has of its own. Each hook
// may be null, and its user below tests for that.
soc_cm_init_vectors_t soc_cm_hooks;

// The row of a device id and revision. A revision without a row steps down within its major
// revision (0x13, 0x12, 0x11, 0x10, 0x1f ... 0x14), 16 tries in all.
const soc_cm_known_device_t *soc_cm_lookup(uint16_t dev_id, uint8_t rev_id) {
    // Each pass scans the whole table for one exact revision, so an exact row wins over an older
    // one. Device 0xb500 with revision 0x14 has no row of its own; the second pass tries 0x13 (19)
    // and finds ZAV56500_B2.
    uint8_t rev = rev_id;
    for (int pass = 0; pass < 16; ++pass) {
        for (const soc_cm_known_device_t &row : soc_cm_known_devices) {
            if (row.dev_id == dev_id && row.rev_id == rev) return &row;
        }
        // The upper four bits never change: 0x10 goes to 0x1f, not to 0x0f. Device 0xb404, which
        // has rows for revisions 1 and 2 only, is therefore not found for revision 0x11, and after
        // 16 passes every low digit has been tried once.
        rev = (rev & 0xf) != 0 ? uint8_t(rev - 1) : uint8_t(rev | 0xf);
    }
    return nullptr;
}

// A record the probe created: a unit past them has no device row to act on.
bool soc_cm_unit_created(int unit) {
    // The count bounds the index, and info is what the callers go on to dereference, so both are
    // tested.
    return unit >= 0 && unit < soc_cm_device_count && soc_cm_device[unit].info != nullptr;
}

// The common end of soc_cm_print and soc_cm_debug. Without an output hook the text is dropped and
// the result is 0. The argument list is used up here, but va_end stays with the caller that
// started it.
int soc_cm_vout(uint32_t flags, const char *format, va_list args) {
    if (soc_cm_hooks.debug_out == nullptr) return 0;
    return soc_cm_hooks.debug_out(flags, format, args);
}

}  // namespace

// Only the first call counts: a later one returns success and ignores its vectors. The hooks are
// copied, so the caller's structure need not outlive the call, and a null pointer gives a driver
// with no output at all.
int soc_cm_init(const soc_cm_init_vectors_t *vectors) {
    if (soc_cm_inited) return SOC_E_NONE;
    soc_cm_hooks = vectors != nullptr ? *vectors : soc_cm_init_vectors_t{};
    std::memset(soc_cm_device, 0, sizeof(soc_cm_device));
    soc_cm_inited = 1;
    return SOC_E_NONE;
}

// Forgets all devices and hooks, so that unit numbers start at 0 again and soc_cm_init takes
// effect once more. It neither detaches units nor disconnects interrupts; an attached unit has to
// be destroyed beforehand.
void soc_cm_reset_for_test() {
    soc_cm_hooks = {};
    std::memset(soc_cm_device, 0, sizeof(soc_cm_device));
    soc_cm_device_count = 0;
    soc_all_ndev = 0;
    soc_ndev = 0;
    soc_cm_inited = 0;
}

// A revision that only matches by stepping down counts as supported: 0xb510 revision 2 is accepted
// through its revision 1 row.
int soc_cm_device_supported(uint16_t dev_id, uint8_t rev_id) {
    if (!soc_cm_inited) return SOC_E_INIT;
    return soc_cm_lookup(dev_id, rev_id) != nullptr ? SOC_E_NONE : SOC_E_UNAVAIL;
}

// Reads only the constant table, so it works before soc_cm_init. The name is that of the row
// found, so 0xb510 revision 2 is reported as DOD56510_A0. The result is a constant string that the
// caller must not free.
const char *soc_cm_get_device_name(uint16_t dev_id, uint8_t rev_id) {
    const soc_cm_known_device_t *row = soc_cm_lookup(dev_id, rev_id);
    return row != nullptr ? row->name : "UNKNOWN";
}

// Returns the new unit number, zero or above, or a negative error. Nothing is attached yet: the
// unit has no vectors until soc_cm_device_init. Two devices with the same ids are two units.
int soc_cm_device_create(uint16_t dev_id, uint8_t rev_id, void *cookie) {
    if (!soc_cm_inited) return SOC_E_INIT;
    const soc_cm_known_device_t *row = soc_cm_lookup(dev_id, rev_id);
    if (row == nullptr) return SOC_E_UNAVAIL;
    if (soc_cm_device_count >= SOC_CM_MAX_DEVICES) return SOC_E_UNIT;
    int unit = soc_cm_device_count;
    soc_cm_device_t &dev = soc_cm_device[unit];
    dev.dev = unit;
    dev.info = row;
    dev.cookie = cookie;
    // The ids are stored as the caller gave them, not as the matched row has them, so
    // soc_cm_get_id reports the real revision and driver lookups step down again by themselves.
    dev.dev_id = dev_id;
    dev.rev_id = rev_id;
    ++soc_cm_device_count;
    soc_all_ndev = soc_cm_device_count;
    // Destroying the unit does not take this back, just as the device count stays.
    if (row->dev_type & SOC_CM_DEV_TYPE_SWITCH) ++soc_ndev;
    return unit;
}

// Checks the platform's vectors, copies them into the record and attaches the unit. The result is
// that of soc_attach once the checks pass for a switch device. The vectors pointer itself must not
// be null.
int soc_cm_device_init(int unit, const soc_cm_dev_vectors_t *vectors) {
    if (!soc_cm_inited) return SOC_E_INIT;
    if (!soc_cm_unit_created(unit)) return SOC_E_UNIT;
    soc_cm_device_t &dev = soc_cm_device[unit];
    // Refuses a second init of a live unit. soc_cm_device_destroy nulls interrupt_connect, which
    // is what lets a destroyed unit be initialised again under the same number.
    if (dev.vectors.interrupt_connect != nullptr && dev.vectors.init) return SOC_E_UNIT;
    // These six are called later without a null test, so they are required here. Others, such as
    // sflush, l2p and config_var_get, are optional and are tested where they are used.
    if (vectors->interrupt_connect == nullptr || vectors->interrupt_disconnect == nullptr ||
        vectors->pci_conf_read == nullptr || vectors->pci_conf_write == nullptr ||
        vectors->salloc == nullptr || vectors->sfree == nullptr) {
        return SOC_E_PARAM;
    }
    // With no mapped base address, the register accessors at the end fall back to read and write,
    // so then both must be present.
    if (vectors->base_address == 0 && (vectors->read == nullptr || vectors->write == nullptr)) {
        return SOC_E_PARAM;
    }
    // Has to come before soc_attach, which connects the interrupt through these vectors.
    dev.vectors = *vectors;
    // Set after the copy, which would otherwise overwrite it with the caller's value.
    dev.vectors.init = 1;
    uint32_t type = dev.info->dev_type;
    if (type & SOC_CM_DEV_TYPE_SWITCH) {
        if (type & SOC_CM_DEV_TYPE_ZIRU) {
            soc_cm_debug(DK_CM_ERR, "ERROR: ZIRU devices should not be here !\n");
            return SOC_E_UNIT;
        }
        return soc_attach(unit);
    }
    // A device without the switch bit is not attached: with or without this message, the answer is
    // SOC_E_UNIT.
    if (type & SOC_CM_DEV_TYPE_ZIRU_EB) {
        soc_cm_debug(DK_CM_ERR, "ERROR: ZIRU devices should not be here !\n");
    }
    return SOC_E_UNIT;
}

// Detaches the unit and opens its record for another soc_cm_device_init. The record itself stays,
// with its ids, row and cookie.
int soc_cm_device_destroy(int unit) {
    if (!soc_cm_inited) return SOC_E_INIT;
    if (!soc_cm_unit_created(unit)) return SOC_E_UNIT;
    soc_cm_device_t &dev = soc_cm_device[unit];
    uint32_t type = dev.info != nullptr ? dev.info->dev_type : 0;
    // Remains the answer when no branch below detaches anything.
    int rv = SOC_E_INTERNAL;
    if (type & SOC_CM_DEV_TYPE_SWITCH) {
        if (type & SOC_CM_DEV_TYPE_ZIRU) {
            soc_cm_debug(DK_CM_ERR, "ERROR: ZIRU devices should not be here !\n");
        } else {
            rv = soc_detach(unit);
        }
    } else if (type & SOC_CM_DEV_TYPE_ZIRU_EB) {
        soc_cm_debug(DK_CM_ERR, "ERROR: ZIRU devices should not be here !\n");
    }
    // Done after the detach, which still needs the device's vectors to disconnect the interrupt
    // and free memory. It happens whatever the detach returned, so the caller has to look at rv.
    dev.vectors.interrupt_connect = nullptr;
    return rv;
}

// The unit must have been created, since info is dereferenced without a test. The name comes from
// the matched row, so it may show an older revision than the device has.
const char *soc_cm_get_name(int unit) {
    return soc_cm_device[unit].info->name;
}

// The type bits of the matched row; the same precondition holds as for soc_cm_get_name.
uint32_t soc_cm_get_dev_type(int unit) {
    return soc_cm_device[unit].info->dev_type;
}

// Either pointer may be null when the caller wants only the other id. These are the ids given at
// creation; soc_cm_get_id_driver turns them into the ids of the driver.
int soc_cm_get_id(int unit, uint16_t *dev_id, uint8_t *rev_id) {
    if (!soc_cm_inited) return SOC_E_INIT;
    if (dev_id != nullptr) *dev_id = soc_cm_device[unit].dev_id;
    if (rev_id != nullptr) *rev_id = soc_cm_device[unit].rev_id;
    return SOC_E_NONE;
}

// Maps a device to the chip whose driver serves it; soc_chip_driver_find looks that pair up in the
// driver table. Device 0xb306 revision 18 gives 0xb304 revision 17. Both pointers must be valid,
// and on SOC_E_NOT_FOUND they are left unwritten.
int soc_cm_get_id_driver(uint16_t dev_id, uint8_t rev_id, uint16_t *drv_dev_id,
                         uint8_t *drv_rev_id) {
    const soc_cm_known_device_t *row = soc_cm_lookup(dev_id, rev_id);
    if (row == nullptr) return SOC_E_NOT_FOUND;
    // A driver id of 0 marks a chip that is its own driver. The row's revision is then used, not
    // the caller's, which may have been stepped down to reach the row.
    if (row->drv_dev_id != 0) {
        *drv_dev_id = row->drv_dev_id;
        *drv_rev_id = row->drv_rev_id;
    } else {
        *drv_dev_id = row->dev_id;
        *drv_rev_id = row->rev_id;
    }
    return SOC_E_NONE;
}

// Counts the units created, including destroyed ones, so it serves as the upper bound of a loop
// over units.
int soc_cm_get_num_devices() {
    return soc_cm_device_count;
}

// The platform is expected to hand data back to the handler; soc_attach passes the unit number in
// it. A negative result means not connected. The vector is called untested, so the unit must have
// passed soc_cm_device_init.
int soc_cm_interrupt_connect(int unit, soc_cm_isr_t handler, void *data) {
    soc_cm_device_t *dev = &soc_cm_device[unit];
    return dev->vectors.interrupt_connect(dev, handler, data);
}

// soc_detach stops with an error when this is negative, so the platform's result must be passed on
// unchanged.
int soc_cm_interrupt_disconnect(int unit) {
    soc_cm_device_t *dev = &soc_cm_device[unit];
    return dev->vectors.interrupt_disconnect(dev);
}

// Memory for the device's DMA, from the platform's own allocator. Null means none was left, and
// callers test for it. Such memory goes back through soc_cm_sfree of the same unit, not to the
// ordinary heap.
void *soc_cm_salloc(int unit, int size, const char *desc) {
    soc_cm_device_t *dev = &soc_cm_device[unit];
    return dev->vectors.salloc(dev, size, desc);
}

// The result is fixed, so it says nothing about what the platform's vector did.
int soc_cm_sfree(int unit, void *addr) {
    soc_cm_device_t *dev = &soc_cm_device[unit];
    dev->vectors.sfree(dev, addr);
    return SOC_E_NONE;
}

// A platform without this vector is taken to need no cache flush, and the call succeeds with 0.
int soc_cm_sflush(int unit, void *addr, int length) {
    soc_cm_device_t *dev = &soc_cm_device[unit];
    return dev->vectors.sflush != nullptr ? dev->vectors.sflush(dev, addr, length) : 0;
}

// The counterpart of soc_cm_sflush for data the device has written; a missing vector again counts
// as success.
int soc_cm_sinval(int unit, void *addr, int length) {
    soc_cm_device_t *dev = &soc_cm_device[unit];
    return dev->vectors.sinval != nullptr ? dev->vectors.sinval(dev, addr, length) : 0;
}

// The address the device uses for a host pointer. Without a vector it is the pointer cut to 32
// bits, which is right only when the device sees memory at the host's addresses and the memory
// lies below 4 GiB.
uint32_t soc_cm_l2p(int unit, void *addr) {
    soc_cm_device_t *dev = &soc_cm_device[unit];
    if (dev->vectors.l2p != nullptr) return dev->vectors.l2p(dev, addr);
    return uint32_t(reinterpret_cast<uintptr_t>(addr));
}

// Undoes soc_cm_l2p. A platform should supply both vectors or neither, since a translation on one
// side only would not lead back to the same pointer.
void *soc_cm_p2l(int unit, uint32_t addr) {
    soc_cm_device_t *dev = &soc_cm_device[unit];
    if (dev->vectors.p2l != nullptr) return dev->vectors.p2l(dev, addr);
    return reinterpret_cast<void *>(uintptr_t(addr));
}

// All three pointers are written without a test. The values are those the platform gave at init,
// and zeros for a unit that has had none.
int soc_cm_get_endian(int unit, int *big_pio, int *big_packet, int *big_other) {
    const soc_cm_dev_vectors_t &v = soc_cm_device[unit].vectors;
    *big_pio = v.big_pio;
    *big_packet = v.big_packet;
    *big_other = v.big_other;
    return SOC_E_NONE;
}

// Null stands both for a platform without configuration variables and for whatever null its vector
// returns, so a caller treats the two alike. Who owns the string is up to the platform's vector.
char *soc_cm_config_var_get(int unit, const char *name) {
    soc_cm_device_t *dev = &soc_cm_device[unit];
    if (dev->vectors.config_var_get == nullptr) return nullptr;
    return dev->vectors.config_var_get(dev, name);
}

// Zero means the registers are not memory-mapped and are reached through the read and write
// vectors.
uintptr_t soc_cm_get_base_address(int unit) {
    return soc_cm_device[unit].vectors.base_address;
}

// Prints with flags 0, so the text belongs to no debug class. The hook decides what to do with
// such text.
int soc_cm_print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int rv = soc_cm_vout(0, format, args);
    va_end(args);
    return rv;
}

// The flags are not checked here: each message goes to the hook with its flags, and filtering is
// left to it. The arguments are evaluated even when the text is then dropped.
int soc_cm_debug(uint32_t flags, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int rv = soc_cm_vout(flags, format, args);
    va_end(args);
    return rv;
}

// With no hook each class counts as off, so a caller that asks first can skip the work of
// preparing output.
int soc_cm_debug_check(uint32_t flags) {
    return soc_cm_hooks.debug_check != nullptr ? soc_cm_hooks.debug_check(flags) : 0;
}

// A dump hook replaces the built-in output entirely, and its result is returned. Otherwise only
// the base address is printed, and the result is 0.
int soc_cm_dump(int unit) {
    soc_cm_device_t *dev = &soc_cm_device[unit];
    if (soc_cm_hooks.debug_dump != nullptr) return soc_cm_hooks.debug_dump(dev);
    soc_cm_print("CM: Base=%p\n", reinterpret_cast<void *>(dev->vectors.base_address));
    return 0;
}

// Lists the table through the print hook, so nothing appears without one. Row 20 shows as index
// 20, RIZ53300_A0, b006 11 and b304 11, with the revisions in hex.
void soc_cm_display_known_devices() {
    soc_cm_print("%-8s%-16s%-16s%-16s\n", "Index", "Chip", "Chip Dev/Rev", "Driver Dev/Rev");
    for (int i = 0; i < SOC_CM_KNOWN_DEVICE_COUNT; ++i) {
        const soc_cm_known_device_t &row = soc_cm_known_devices[i];
        uint16_t drv_dev = 0;
        uint8_t drv_rev = 0;
        // Each row is looked up by its own ids, so the first pass finds it and the result needs no
        // test.
        soc_cm_get_id_driver(row.dev_id, row.rev_id, &drv_dev, &drv_rev);
        soc_cm_print("%-8d%-16s%04x %02x         %04x %02x\n", i, row.name, row.dev_id, row.rev_id,
                     drv_dev, drv_rev);
    }
}

// Reads a 32-bit register of the unit, directly when the registers are mapped and otherwise
// through the platform. Init has made sure that one of the two ways exists.
uint32_t soc_cmic_read(int unit, uint32_t offset) {
    soc_cm_device_t *dev = &soc_cm_device[unit];
    if (dev->vectors.base_address != 0) {
        // The low two bits are dropped to keep the access word-aligned: offset 0x1006 reads
        // 0x1004. The read vector below gets the offset as given.
        return hw_read32(dev->vectors.base_address + (offset & ~3u));
    }
    return dev->vectors.read(dev, offset);
}

// Takes the same way as soc_cmic_read for a given unit, so a value is written and read back
// through one path.
void soc_cmic_write(int unit, uint32_t offset, uint32_t value) {
    soc_cm_device_t *dev = &soc_cm_device[unit];
    if (dev->vectors.base_address != 0) {
        hw_write32(dev->vectors.base_address + (offset & ~3u), value);
        // Ends here, because a mapped device may have a null write vector.
        return;
    }
    dev->vectors.write(dev, offset, value);
}

// The VPD cache: the three sections read at start-up, the chassis type and bay, the update of the
// switch's own data, and the default manufacturing section.
#include "diag/board/vpd.h"

#include <cstring>

#include "diag/board/cpld.h"
#include "diag/board/eeprom.h"
#include "diag/board/platform.h"
#include "diag/core/result.h"
#include "sal/core/libc.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "sal/shared/bitop.h"

uint8_t ZUBE_I2C_VPD_ManufacturingData[VPD_SECTION_SIZE];
uint8_t ZUBE_I2C_VPD_ControllerData[VPD_SECTION_SIZE];
uint8_t ZUBE_I2C_VPD_SystemManagementData[VPD_SECTION_SIZE];
int8_t ZUBE_I2C_VPD_Init_State = 1;
uint8_t vpdCacheDone = 0;
uint8_t chassis_type = 0;
uint8_t bayno = 0;

namespace {

constexpr int8_t kStateManufacturing = 1, kStateSwitch = 2, kStateMM = 3, kStateDone = 5;

// A section that does not read is tried again after this pause, so that a VPD which is not ready
// does not keep the bus and the CPU busy.
constexpr int kRetryPauseSeconds = 1;

// Section offsets of the words the update changes.
constexpr uint32_t kSwitchWord1 = 676, kSwitchWord2 = 692, kSwitchWord3 = 704, kSwitchWord4 = 708;
constexpr uint32_t kMMFlags = VPD_MM_FLAGS - VPD_MM;
constexpr uint16_t kMMFlagsKeep = 0xFF3D;  // clears "MM_EHCM_SNMP" and "MM_PTM"

// Bay record fields.
constexpr uint32_t kBayNumber = 0, kBayTFlag = 8, kBaySubtype = 9;

// Values of the default manufacturing section that belong to the product.
constexpr char kPartNumber1[] = "QEL0001";
constexpr char kPartNumber2[] = "QEL0002";
constexpr char kIdentification[] = "QELIOM0001";
constexpr char kManufacturer[] = " QEL";

struct Section {
    int8_t state;
    uint32_t offset;
    uint8_t *copy;
    const char *name;
};

const Section kSections[] = {
    {kStateManufacturing, VPD_MANUFACTURING, ZUBE_I2C_VPD_ManufacturingData, "Manufacturing"},
    {kStateSwitch, VPD_SWITCH, ZUBE_I2C_VPD_ControllerData, "Switch"},
    {kStateMM, VPD_MM, ZUBE_I2C_VPD_SystemManagementData, "MM"},
};

void put(uint8_t *copy, uint32_t offset, const void *bytes, uint32_t length) {
    std::memcpy(copy + offset, bytes, length);
}

void fill(uint8_t *copy, uint32_t from, uint32_t to, uint8_t value) {
    std::memset(copy + from, value, to - from);
}

// The name of a chassis type ("ZQ" .. "ZQ-S"); "" for 0 and unknown types.
const char *chassisName(uint8_t type) {
    static const char *const names[] = {"", "ZQ", "ZQ-T", "ZQ-H", "ZQ-HT", "ZQ-S"};
    return type < sizeof names / sizeof names[0] ? names[type] : "";
}

}  // namespace

int tarnix_vpd() {
    while (!vpdCacheDone) {
        const Section *section = nullptr;
        for (const Section &s : kSections)
            if (s.state == ZUBE_I2C_VPD_Init_State) section = &s;
        if (section == nullptr) {
            diagText("Error in VPD cache state machine\n");
            return 0;
        }
        diagTextf("\nReading VPD - %s section\n", section->name);
        if (!diagEEPromRead(vpd_ee, section->offset, VPD_SECTION_SIZE, section->copy)) {
            diagTextf("Error reading VPD - %s section\n", section->name);
            sal_sleep(kRetryPauseSeconds);
            continue;
        }
        if (section->state != kStateMM) {
            ZUBE_I2C_VPD_Init_State = int8_t(section->state + 1);
            continue;
        }
        Tarnix_I2C_VPD_Chassis_Bay();
        ZQS_port_map();
        Tarnix_I2C_VPD_Update();
        ZUBE_I2C_VPD_Init_State = kStateDone;
        vpdCacheDone = 1;
        diagText("\nReading VPD - done\n");
    }
    return sal_thread_create("I2C", 8192, 240, mmMonitorTask, nullptr);
}

void Tarnix_I2C_VPD_Chassis_Bay() {
    const uint8_t *mm = ZUBE_I2C_VPD_SystemManagementData;
    uint8_t k = mm[VPD_BAY_INDEX - VPD_MM];
    if (k > VPD_BAY_INDEX_MAX) {
        // The record would lie outside the section: the plain chassis, the bay the CPLD gives.
        diagTextf("Invalid Bay Index (%d) detected, assuming %s\n", k, chassisName(CHASSIS_ZQ));
        chassis_type = CHASSIS_ZQ;
        bayno = uint8_t(cpldGetSwitchBay());
    } else {
        const uint8_t *rec = mm + (VPD_BAY_RECORDS - VPD_MM) + VPD_BAY_RECORD_SIZE * k;
        bool t = rec[kBayTFlag] != 0;
        uint8_t subtype = rec[kBaySubtype];
        switch (subtype) {
            case 2:
                chassis_type = t ? CHASSIS_ZQ_HT : CHASSIS_ZQ_H;
                break;
            case 3:
                chassis_type = CHASSIS_ZQ_S;
                break;
            default:
                if (subtype != 0 && subtype != 1 && subtype != 32)
                    diagTextf("Invalid Chassis SubType (%d) detected, assuming %s\n", subtype,
                              t ? "ZQT" : "ZQ");
                chassis_type = t ? CHASSIS_ZQ_T : CHASSIS_ZQ;
                break;
        }
        bayno = rec[kBayNumber];
    }
    diagTextf("%s Chassis IO Module Bay: %d\n", chassisName(chassis_type), bayno);
}

int Tarnix_I2C_VPD_Update() {
    diagText("%Tarnix VPD Update\n");
    const uint8_t *mfg = ZUBE_I2C_VPD_ManufacturingData;
    if ((uint16_t(mfg[VPD_VERSION]) << 8 | mfg[VPD_VERSION + 1]) < VPD_FORMAT_VERSION) {
        uint8_t version[2] = {uint8_t(VPD_FORMAT_VERSION >> 8), uint8_t(VPD_FORMAT_VERSION)};
        if (!diagEEPromWrite(vpd_ee, VPD_VERSION, 2, version)) {
            diagText("Error writing VPD version\n");
            return 0;
        }
    }

    uint8_t work[VPD_SECTION_SIZE];
    std::memcpy(work, ZUBE_I2C_VPD_ControllerData, sizeof work);
    _shr_put_be32(work + kSwitchWord1, _shr_get_be32(work + kSwitchWord1) | 0x20000000u);
    _shr_put_be32(work + kSwitchWord2, _shr_get_be32(work + kSwitchWord2) | 0x30000000u);
    _shr_put_be32(work + kSwitchWord4, _shr_get_be32(work + kSwitchWord4) & 0x7FFFFFFFu);
    _shr_put_be32(work + kSwitchWord3, _shr_get_be32(work + kSwitchWord3) & 0xFFFFFF3Fu);
    for (int kind = 0; kind <= 5; ++kind) GetCodeLevel(work, kind);
    for (uint32_t i = 0; i < VPD_SECTION_SIZE; ++i) {
        if (work[i] == ZUBE_I2C_VPD_ControllerData[i]) continue;
        if (!diagEEPromWrite(vpd_ee, VPD_SWITCH + i, 1, &work[i])) {
            diagTextf("Error writing VPD controller byte @ address %lu\n",
                      static_cast<unsigned long>(VPD_SWITCH + i));
            return 0;
        }
    }

    const uint8_t *mm = ZUBE_I2C_VPD_SystemManagementData;
    uint16_t flags = uint16_t((mm[kMMFlags] << 8 | mm[kMMFlags + 1]) & kMMFlagsKeep);
    uint8_t bytes[2] = {uint8_t(flags >> 8), uint8_t(flags)};
    if (!diagEEPromWrite(vpd_ee, VPD_MM_FLAGS, 2, bytes)) {
        diagText("Error writing VPD MM_EHCM_SNMP || MM_PTM\n");
        return 0;
    }
    diagText("VPD Update Done.\n");
    return 1;
}

diagResult vpd_default(int argc, char **argv) {
    (void)argc;
    (void)argv;
    uint8_t *m = ZUBE_I2C_VPD_ManufacturingData;
    static const uint8_t head[14] = {0x03,
                                     0xFE,
                                     uint8_t(VPD_FORMAT_VERSION >> 8),
                                     uint8_t(VPD_FORMAT_VERSION),
                                     0x03,
                                     0xFC,
                                     0,
                                     0,
                                     0x01,
                                     0x30,
                                     0,
                                     0,
                                     0,
                                     0x0F};
    put(m, 0, head, sizeof head);
    fill(m, 14, 60, 0);
    fill(m, 60, 84, ' ');
    put(m, 60, kPartNumber1, 7);
    put(m, 72, kPartNumber2, 7);
    fill(m, 84, 96, '0');
    put(m, 96, kManufacturer, 4);
    m[100] = 0;
    static const uint8_t fixed102[5] = {1, 3, 7, 0, 0};
    put(m, 102, fixed102, sizeof fixed102);
    fill(m, 107, 111, 0);
    fill(m, 123, 175, 0);
    std::memcpy(m + VPD_UUID, m + VPD_SYS_MAC, 6);
    fill(m, 175, 190, 0x11);
    fill(m, 190, 192, 0);
    fill(m, 192, 200, 0x11);
    static const uint8_t fixed200[] = {4, 0, 8, 0, 12,   0, 0, 0,    0,    0, 0,
                                       0, 0, 0, 0, 0x20, 0, 0, 0x4F, 0x4D, 0, 0xB7};
    put(m, 200, fixed200, sizeof fixed200);
    fill(m, 222, 256, 0);
    m[240] = 0;
    m[241] = 0x23;
    put(m, 256, kManufacturer, 4);
    put(m, 260, kIdentification, 10);
    fill(m, 270, VPD_SECTION_SIZE, ' ');
    diagText("Writing Manufacturing Data!\n");
    return diagEEPromWrite(vpd_ee, VPD_MANUFACTURING, VPD_SECTION_SIZE, m) ? PASSED : FAILED;
}

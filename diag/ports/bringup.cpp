// The switch bring-up sequence of the console start-up: device mapping, the board platform and
// its port map, the switch driver and the chip, the board's I2C, NVRAM and flash devices and
// their basic self-test, the port map and its ports, and the unit start, each reported as a
// self-test step.
#include "diag/ports/bringup.h"

#include <cstdio>

#include "diag/board/cpld.h"
#include "diag/board/eeprom.h"
#include "diag/board/flash.h"
#include "diag/board/platform.h"
#include "diag/core/nvram.h"
#include "diag/core/post.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/core/sysconf.h"
#include "diag/ports/portMap.h"
#include "diag/switch/family.h"
#include "diag/switch/startup.h"
#include "diag/switch/packet.h"
#include "soc/drv/cm.h"

namespace {

// The per-device steps, in the order they run; each runs over all devices before the next.
enum DeviceStep {
    kDriverInit,
    kSocInit,
    kAttach,
    kSetupchip,
    kConfig,
    kPorts,
    kStart,
    kDeviceSteps
};
constexpr struct {
    const char *title;
    uint8_t code;
    bool (*applies)(int family);
} kSteps[kDeviceSteps] = {
    {"%s Driver Init", 0x22, [](int f) { return f >= 1 && f <= 5; }},
    {"%s SOC Init", 0x25, [](int f) { return f >= 1 && f <= 5; }},
    {"%s Attach", 0x29, [](int f) { return f >= 1 && f <= 5; }},
    {"%s Setupchip", 0x2b, [](int f) { return f == 1 || f == 2 || f == 4; }},
    {"%s Config", 0x2d, [](int f) { return f == 1 || f == 4; }},
    {"%s Ports", 0x31, [](int f) { return f >= 1 && f <= 6; }},
    {"%s Start", 0x35, [](int f) { return f == 1 || f == 4; }},
};

// The POST step texts stay referenced by the POST records: one buffer per step and device.
char stepTitles[kDeviceSteps][DIAG_DEV_ROWS][32];

diagResult deviceAction(DeviceStep step, int d) {
    const diagDeviceRec &dev = diagDevice[d];
    switch (step) {
        case kDriverInit:
            return diagDSW_driver_attach(dev.unit);
        case kSocInit:
            return diagDSW_SOC_init(dev.unit);
        case kAttach:
            return diagDSW_SOC_attach(dev.unit);
        case kSetupchip:
            return dev.family == 4 ? diagDSW_FBHX_setupchip(dev.unit)
                                   : diagDSW_GEA_setupchip(dev.unit);
        case kConfig:
            return dev.family == 4 ? diagDSW_FBHX_config(dev.unit) : diagDSW_GEA_config(dev.unit);
        case kPorts:
            return diagUnitPortInit(dev.unit);
        case kStart:
            return dev.family == 4 ? diagDSW_FBHX_start(dev.unit) : diagDSW_GEA_start(dev.unit);
        default:
            return SKIPPED;
    }
}

// One pass of a per-device step over device rows 1 to 17; the code grows with each device.
void perDevice(diagResult *rv, DeviceStep step) {
    uint8_t code = kSteps[step].code;
    for (int d = 1; d < DIAG_DEV_ROWS; ++d) {
        const diagDeviceRec &dev = diagDevice[d];
        if (!dev.present || dev.kind != DIAG_DEV_SWITCH || dev.unit == DIAG_NO_UNIT ||
            !kSteps[step].applies(dev.family))
            continue;
        char *title = stepTitles[step][d];
        std::snprintf(title, sizeof stepTitles[step][d], kSteps[step].title, dev.name);
        diagResult result =
            diagPOSTStep(rv, code++, title, [step, d] { return deviceAction(step, d); });
        if (step == kSocInit && result == FAILED) diagDeviceRemove(d);
    }
}

// A platform hook run without a report of its own: a pending console key skips it; its result is
// folded in.
void silentStep(diagResult *rv, int (*hook)()) {
    if (!gLoop && diagKeyStop()) return;
    diagFold(rv, diagResult(hook()));
}

// The basic self-test of the board devices: the VPD EEPROM at the slot's address, the image.
void basicSelfTest(diagResult *rv) {
    diagPlatformVPDAddr();
    diagPOSTStep(rv, 0x10, "I2C Test", [] { return diagEEPromTest(vpd_ee); });
    diagPOSTStep(rv, 0x11, "Flash CRC Test", [] { return diagFlashImage(); });
}

}  // namespace

void diagPOST_basic() {
    // Reported at the caller's level: from the target shell, that of the command that runs it.
    diagResult rv = DONE;
    basicSelfTest(&rv);
}

diagResult diagInit() {
    diagResult rv = DONE;
    ++gLevel;
    diagPOSTStep(&rv, POST_NO_CODE, "Device Mapping",
                 [] { return diagDeviceMapInit(&dswDevices); });
    diagPOSTStep(&rv, POST_NO_CODE, "Platform Init", [] { return diagPlatformInit() == PASSED; });
    diagPOSTStep(&rv, POST_NO_CODE, "Port Mapping", [] { return thePortMap != nullptr; });
    silentStep(&rv, diagPlatformPostEarly);
    diagPOSTStep(&rv, 0x20, "SDK Driver Init", [] { return diagDSW_driver_init(&sdkDevices); });
    diagPOSTStep(&rv, POST_NO_CODE, "Device Count", [] { return sdkDevices == dswDevices; });
    perDevice(&rv, kDriverInit);
    perDevice(&rv, kSocInit);
    perDevice(&rv, kAttach);
    perDevice(&rv, kSetupchip);
    perDevice(&rv, kConfig);
    diagPlainStep("diagI2C_init()", diagI2C_init);
    diagPlainStep("diagNVRAM_init()", diagNVRAM_init);
    diagPlainStep("diagFlash_init()", diagFlash_init);
    // The basic self-test runs here, after the I2C start that it needs.
    basicSelfTest(&rv);
    diagPOSTStep(&rv, POST_NO_CODE, "Device Init",
                 [] { return diagResult(diagPlatformDeviceInit()); });
    diagPOSTStep(&rv, POST_NO_CODE, "PortMap Init", [] { return diagPortMapInit(); });
    perDevice(&rv, kPorts);
    silentStep(&rv, diagPlatformPostLate);
    perDevice(&rv, kStart);
    diagPOSTStep(&rv, 0x7f, "Platform Run", [] { return diagResult(diagPlatformFinal()); });
    --gLevel;
    return rv;
}

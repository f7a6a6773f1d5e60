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
#include "sal/core/seam.h"
#include "soc/drv/cm.h"

namespace {

// A driver call reported through the result hook one level deeper: FAILED when negative.
template <typename Call>
diagResult hookStep(const char *text, Call call) {
    diagHookPutR(text, STARTED);
    diagResult result = call() < 0 ? FAILED : PASSED;
    diagHookPutR(text, result);
    return result;
}

// The per-device steps, in the order they run; each runs over all devices before the next.
enum DeviceStep { kDriverInit, kSocInit, kPorts, kStart, kDeviceSteps };
constexpr struct {
    const char *title;
    uint8_t code;
    bool (*applies)(int family);
} kSteps[kDeviceSteps] = {
    {"%s Driver Init", 0x22, [](int f) { return f >= 1 && f <= 5; }},
    {"%s SOC Init", 0x25, [](int f) { return f >= 1 && f <= 5; }},
    {"%s Ports", 0x31, [](int f) { return f >= 1 && f <= 6; }},
    {"%s Start", 0x35, [](int f) { return f == 1 || f == 4; }},
};

// The POST step texts stay referenced by the POST records: one buffer per step and device.
char stepTitles[kDeviceSteps][DIAG_DEV_ROWS][32];

diagResult deviceAction(DeviceStep step, int d) {
    const diagDeviceRec &dev = diagDevice[d];
    switch (step) {
        case kDriverInit:
            return hookStep("sysconf_attach(unit)", [&] { return diagSysconfAttach(dev.unit); });
        case kSocInit:
            return diagDSW_SOC_init(dev.unit);
        case kPorts:
            return diagUnitPortInit(dev.unit);
        case kStart:
            // The chip families of the GEA set-up have no start here.
            return dev.family == 4 ? diagDSW_FBHX_start(dev.unit) : SKIPPED;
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

}  // namespace

diagResult diagInit() {
    diagResult rv = DONE;
    ++gLevel;
    diagPOSTStep(&rv, POST_NO_CODE, "Device Mapping",
                 [] { return diagDeviceMapInit(&dswDevices); });
    diagPOSTStep(&rv, POST_NO_CODE, "Platform Init", [] { return diagPlatformInit() == PASSED; });
    diagPOSTStep(&rv, POST_NO_CODE, "Port Mapping", [] { return thePortMap != nullptr; });
    diagPOSTStep(&rv, 0x20, "SDK Driver Init", [] { return diagDSW_driver_init(&sdkDevices); });
    diagPOSTStep(&rv, POST_NO_CODE, "Device Count", [] { return sdkDevices == dswDevices; });
    perDevice(&rv, kDriverInit);
    perDevice(&rv, kSocInit);
    QEL_SEAM("diagInit: the layer's attach, chip set-up and configuration steps of each device");
    diagPlainStep("diagI2C_init()", diagI2C_init);
    diagPlainStep("diagNVRAM_init()", diagNVRAM_init);
    diagPlainStep("diagFlash_init()", diagFlash_init);
    // The basic self-test of the board devices: the VPD EEPROM at the slot's address, the image.
    diagPlatformVPDAddr();
    diagPOSTStep(&rv, 0x10, "I2C Test", [] { return diagEEPromTest(vpd_ee); });
    diagPOSTStep(&rv, 0x11, "Flash CRC Test", [] { return diagFlashImage(); });
    diagPOSTStep(&rv, POST_NO_CODE, "Device Init",
                 [] { return diagResult(diagPlatformDeviceInit()); });
    diagPOSTStep(&rv, POST_NO_CODE, "PortMap Init", [] { return diagPortMapInit(); });
    perDevice(&rv, kPorts);
    perDevice(&rv, kStart);
    --gLevel;
    return rv;
}

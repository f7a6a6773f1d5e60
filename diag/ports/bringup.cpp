// The switch bring-up sequence of the console start-up: the board platform, the switch driver and
// the chip, the board's I2C, NVRAM and flash devices and their basic self-test, each reported as a
// self-test step.
#include "diag/ports/bringup.h"

#include "diag/board/cpld.h"
#include "diag/board/flash.h"
#include "diag/board/eeprom.h"
#include "diag/board/platform.h"
#include "diag/core/nvram.h"
#include "diag/core/post.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/core/sysconf.h"
#include "sal/core/seam.h"

namespace {

// A driver call reported through the result hook one level deeper: FAILED when negative.
diagResult hookStep(const char *text, int rv) {
    diagResult result = rv < 0 ? FAILED : PASSED;
    diagHookPutR(text, result);
    return result;
}

}  // namespace

diagResult diagInit() {
    QEL_SEAM("basic power-on self-test and switch driver start");
    diagResult rv = DONE;
    ++gLevel;
    diagPOSTStep(&rv, POST_NO_CODE, "Platform Init", [] { return diagPlatformInit() == PASSED; });
    diagPOSTStep(&rv, 0x20, "SDK Driver Init", [] {
        diagResult overall = DONE;
        diagHookPutR("sysconf_init()", STARTED);
        diagFold(&overall, hookStep("sysconf_init()", diagSysconfInit()));
        diagHookPutR("sysconf_probe()", STARTED);
        diagFold(&overall, hookStep("sysconf_probe()", diagSysconfProbe()));
        return overall;
    });
    diagPOSTStep(&rv, 0x22, "RORO Driver Init", [] {
        diagHookPutR("sysconf_attach(unit)", STARTED);
        return hookStep("sysconf_attach(unit)", diagSysconfAttach(0));
    });
    diagPlainStep("diagI2C_init()", diagI2C_init);
    diagPlainStep("diagNVRAM_init()", diagNVRAM_init);
    diagPlainStep("diagFlash_init()", diagFlash_init);
    // The basic self-test of the board devices: the VPD EEPROM at the slot's address, the image.
    diagPlatformVPDAddr();
    diagPOSTStep(&rv, 0x10, "I2C Test", [] { return diagEEPromTest(vpd_ee); });
    diagPOSTStep(&rv, 0x11, "Flash CRC Test", [] { return diagFlashImage(); });
    diagPOSTStep(&rv, POST_NO_CODE, "Device Init",
                 [] { return diagResult(diagPlatformDeviceInit()); });
    --gLevel;
    return rv;
}

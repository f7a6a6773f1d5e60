// The crash-dump commands of the System menu: the saved dump shown, and cleared.
#include <cstring>

#include "diag/board/flash.h"
#include "diag/core/config.h"
#include "diag/core/menus.h"
#include "diag/core/result.h"
#include "diag/core/syslog.h"
#include "host/os/clib.h"
#include "sal/core/libc.h"

namespace {

// The dump's copies; too large for the console task's stack.
configRecord dumpConfig;
syslogArea dumpArea;

}  // namespace

diagResult crash_dump(int, char **) {
    if (!flashReadCrashDump(&dumpConfig, &dumpArea)) {
        diagText("Error: cannot read crash dump from flash.\n");
        return FAILED;
    }
    if (syslogWord(dumpArea.magic) != SYSLOG_MAGIC) {
        diagText(" No crash dump saved in flash.\n");
        return DONE;
    }
    config_stored_form(&dumpConfig, &dumpConfig);
    diagText("\nConfiguration before crash:\n");
    config_dump(&dumpConfig);
    diagText("\nLatest syslog messages before crash:\n");
    for (unsigned long i = 0; i < SYSLOG_SLOTS; ++i) {
        const char *text = dumpArea.slot[i].text;
        if (text[0] != 0) vx::printf("%2lu %.*s\n", i, SYSLOG_TEXT, text);
    }
    dumpArea.crash[SYSLOG_CRASH_TEXT - 1] = 0;
    vx::printf("\n%s", dumpArea.crash);
    return DONE;
}

diagResult diagSystem_cldmp(int, char **) {
    if (!flashClearCrashDump()) {
        diagText("Error: cannot clear crash-dump from flash.\n");
        return FAILED;
    }
    diagText("Crash dump cleared\n");
    return DONE;
}

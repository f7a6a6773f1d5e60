// The chip shell's start-up, the standard bring-up and shut-down of a switch unit, and the
// driver's assertion handler while the shell is in use.
#include "shell/system/system.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "bsp/sysLib.h"
#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "host/os/clib.h"
#include "sal/appl/appl.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"
#include "sal/core/seam.h"
#include "sal/shared/error.h"
#include "shell/script/bg.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/packet/pcktwatch.h"
#include "shell/script/rcload.h"
#include "shell/shell.h"
#include "shell/system/sysconf.h"
#include "shell/util.h"
#include "shell/script/variable.h"
#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/drv/init.h"
#include "soc/feature.h"
#include "soc/l2xmsg.h"
#include "soc/property.h"

namespace {

int diag_inited;
char boot_dir[256];

void set_global(const char *name, const char *value) {
    var_set(name, value, 0, 0);
}

}  // namespace

void diag_init_vars() {
    char path[sizeof boot_dir + 4];
    std::snprintf(path, sizeof path, ". %s", boot_dir);
    var_set("path", path, 1, 0);
    set_global("bootdir", boot_dir);
    unsigned flags = sal_boot_flags_get();
    if (flags & 0x10000) set_global("quickturn", "1");
    if (flags & (0x20000 | 0x80000)) set_global("plisim", "1");
    if (flags & 0x40000) set_global("p48", "1");
    set_global("ics", "1");
    set_global("mbz", "1");
    set_global("cpu", "ics");
    set_global("cpu", "mbz");
    if (sysIsLM()) {
        char name[16];
        int slot = sysSlotIdGet();
        std::snprintf(name, sizeof name, "lm%d", slot);
        set_global(name, "1");
        set_global("lm", "1");
        var_set_integer("slot", slot, 0, 0);
    }
}

namespace {

// One bring-up step: the code, after the message when it failed.
int step(const char *what, int rv) {
    if (rv < 0) debugk(DK_ERR, "system_init: %s failed: %s\n", what, _shr_errmsg_text(rv));
    return rv;
}

}  // namespace

void sh_print_version(int) {}

int diag_init() {
    if (diag_inited) return 0;
    diag_inited = 1;
    sal_assert_set(_diag_assert);
    sh_print_version(0);
    cmdlist_init();
    init_symtab();
    sal_srand(1);
    if (sal_homedir_get(boot_dir, sizeof boot_dir) == nullptr) boot_dir[0] = 0;
    diag_init_vars();
    sh_bg_init();
    return 0;
}

int diag_shell_start() {
    sal_thread_main_set(sal_thread_self());
    parse_user_var_get = diag_user_var_get;
    diag_init();
    sysconf_init();
    unsigned flags = sal_boot_flags_get();
    int units = 0;
    if (flags & 0x2000) {
        printk("Boot flags: Probe NOT performed\n");
    } else {
        if (sysconf_probe() < 0) printk("ERROR: PCI SOC device probe failed\n");
        units = soc_all_ndev;
        var_set_integer("units", units, 0, 0);
        if (flags & 0x4000) {
            printk("Boot flags: Attach NOT performed\n");
        } else {
            for (int u = 0; u < soc_all_ndev; ++u)
                if (sysconf_attach(u) < 0) printk("ERROR: SOC unit %d attach failed\n", u);
        }
    }
    const char *script = sal_boot_script();
    if (script != nullptr && sh_rcload_file(-1, nullptr, script, 0) != 0) {
        char shown[512];
        printk("ERROR loading boot init script: %s\n", sal_path_mask(script, shown, sizeof shown));
    }
    if (!(flags & 0x1000)) {
        for (int u = 0; u < soc_ndev; ++u) {
            if (!soc_attached(u)) continue;
            sh_swap_unit_vars(u);
            if (diag_rc_load(u) != 0) printk("ERROR loading rc script on unit %d\n", u);
        }
    } else if (script == nullptr) {
        printk("Boot flags: initialization scripts NOT loaded\n");
    }
    if (units <= 0) printk("No attached units.\n");
    return units;
}

void diag_shell() {
    diag_shell_start();
    for (;;) {
        sh_process(-1, "DSW", 1);
        printk("Top level (use reset to reboot)\n");
    }
}

int system_init(int unit) {
    int rv;
    if ((rv = step("Device reset", soc_reset_init(unit))) < 0) return rv;
    if ((rv = step("Misc init", soc_misc_init(unit))) < 0) return rv;
    if ((rv = step("MMU init", soc_mmu_init(unit))) < 0) return rv;
    if (soc_feature(unit, soc_feature_arl_hashed)) {
        int usec = soc_property_get(unit, "l2xmsg_thread_usec", 3000000);
        rv = soc_l2x_start(unit, 0, usec);
        if (rv < 0 && rv != SOC_E_UNAVAIL) return step("L2X thread init", rv);
    }
    if ((rv = step("DSW driver layer init", dsw_init(unit))) < 0) return rv;
    pbmp_t ports = SOC_INFO(unit).ether.bitmap;
    if (soc_property_get_str(unit, "dsw_linkscan_pbmp") != nullptr)
        ports = soc_property_get_pbmp(unit, "dsw_linkscan_pbmp", 0);
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(ports, port)) continue;
        if ((rv = step("Port Forwarding", dsw_port_stp_set(unit, port, 4))) < 0) return rv;
        int an = soc_property_port_get(unit, port, "port_init_autoneg", 1);
        rv = dsw_port_autoneg_set(unit, port, an);
        if ((rv = step(an ? "Autoneg enable" : "Autoneg disable", rv)) < 0) return rv;
        if ((rv = step("Linkscan mode set", dsw_linkscan_mode_set(unit, port, 1))) < 0) return rv;
        if ((rv = step("Stat clear", dsw_stat_clear(unit, port))) < 0) return rv;
    }
    int interval = soc_property_get(unit, "dsw_linkscan_interval", 250000);
    return step("Linkscan enable", dsw_linkscan_enable_set(unit, interval)) < 0 ? rv : 0;
}

int system_shutdown(int unit, int) {
    if (pw_running(unit)) pw_stop(unit, 1);
    dsw_linkscan_enable_set(unit, 0);
    dsw_rx_stop(unit, nullptr);
    return 0;
}

int sh_init_device(int unit, int reset) {
    system_shutdown(unit, 0);
    return (reset ? soc_reset_init(unit) : soc_init(unit)) < 0 ? -1 : 0;
}

void _diag_assert(const char *expr, const char *file, int line) {
    printk("ERROR: Assertion failed: (%s) at %s:%d\n", expr, file, line);
    sysBacktraceMips("ERROR: Stack trace follows\n", "", 0);
    if (sal_int_context()) sysReboot();
    if (sal_thread_self() != sal_thread_main_get()) {
        // The task ends as on any fatal fault of its own; the console lives on.
        vx::signal(SIGABRT, SIG_DFL);
        vx::raise(SIGABRT);
        sal_thread_exit(1);
    }
    char answer[64];
    if (sal_readline("ERROR: Continue or quit (c/q)? ", answer, sizeof answer, "q") != nullptr &&
        (answer[0] == 'c' || answer[0] == 'C')) {
        printk("WARNING: Correct behavior no longer guaranteed\n");
        return;
    }
    sh_ctrl_c_take();
}

// The switch-chip diagnostic layer's start-up: its state record and reporting conventions, the
// driver's start road, the link-scan callback, the SFP hooks and the layer's switches.
#include "diag/switch/startup.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diag/core/cli.h"
#include "diag/core/result.h"
#include "diag/core/sysconf.h"
#include "diag/ports/pairlink.h"
#include "diag/switch/portCtl.h"
#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/vlan/vlan.h"
#include "sal/appl/config.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "soc/chip.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "soc/property.h"

diagDSWHooks_t diagDSWHooks = {diag_default_result,  diag_default_message, 0, 0,   0, 0,
                               diag_default_sfp_set, diag_default_sfp_get, 0, DONE};

// No device is mapped before the bring-up's device mapping.
int diagDSWUnitMap[18] = {255, 255, 255, 255, 255, 255, 255, 255, 255,
                          255, 255, 255, 255, 255, 255, 255, 255, 255};
int Unit2Mod[18];
uint8_t diagDSW_linkscan_status = 0;
uint8_t diagDSWEngrMode = 0;

namespace dswdiag {

void message(const char *text, int kind) {
    diagDSWHooks.message(text, kind);
}

void textf(const char *fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    diagDSWHooks.message(text, 0);
}

void errorLine(const char *call, int rv, const char *file, int line) {
    soc_cm_debug(DK_ERR, "%s : %s[%d] at file %s line %d\n", call, _shr_errmsg_text(rv), rv, file,
                 line);
}

bool zedovira(int unit) {
    return soc_unit_valid(unit) && (SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) != 0;
}

bool member(const soc_ptype_t &group, int port) {
    return port >= 0 && port < 64 && ((group.bitmap.pbits[port / 32] >> (port % 32)) & 1u);
}

}  // namespace dswdiag

namespace {

using dswdiag::step;

constexpr int kSfpTries = 10;
constexpr int kNumCos = 1;  // DIAG_NUM_COS

// One configuration variable of a device that the driver reads at attach.
struct DeviceProperty {
    diagDSWDevice device;
    const char *name;
    uint32_t value;
    const char *text;
};
constexpr DeviceProperty kProperties[] = {
    {DSW_DEV_GEA0, "pbmp_valid", 0x3fff, "diag_property(GEA0_UNIT, spn_PBMP_VALID, 0x3fff)"},
    {DSW_DEV_GEA0, "dsw_num_cos", kNumCos,
     "diag_property(GEA0_UNIT, spn_DSW_NUM_COS, DIAG_NUM_COS)"},
    {DSW_DEV_GEA0, "phy_automedium", 0, "diag_property(GEA0_UNIT, spn_PHY_AUTOMEDIUM, 0x0)"},
    {DSW_DEV_GEA0, "phy_fiber_pref", 0, "diag_property(GEA0_UNIT, spn_PHY_FIBER_PREF, 0x0)"},
    {DSW_DEV_GEA1, "pbmp_valid", 0x3fff, "diag_property(GEA1_UNIT, spn_PBMP_VALID, 0x3fff)"},
    {DSW_DEV_GEA1, "dsw_num_cos", kNumCos,
     "diag_property(GEA1_UNIT, spn_DSW_NUM_COS, DIAG_NUM_COS)"},
    {DSW_DEV_GEA1, "phy_automedium", 0, "diag_property(GEA1_UNIT, spn_PHY_AUTOMEDIUM, 0x0)"},
    {DSW_DEV_GEA1, "phy_fiber_pref", 0, "diag_property(GEA1_UNIT, spn_PHY_FIBER_PREF, 0x0)"},
    {DSW_DEV_FIRE, "pbmp_valid", 0x1fffffff,
     "diag_property(FIRE_UNIT, spn_PBMP_VALID, 0x1fffffff)"},
    {DSW_DEV_FIRE, "pbmp_xport_xe", 0x0f000000,
     "diag_property(FIRE_UNIT, spn_PBMP_XPORT_XE, 0x0f000000)"},
    {DSW_DEV_FIRE, "dsw_num_cos", kNumCos,
     "diag_property(FIRE_UNIT, spn_DSW_NUM_COS, DIAG_NUM_COS)"},
    {DSW_DEV_FIRE, "phy_automedium", 0, "diag_property(FIRE_UNIT, spn_PHY_AUTOMEDIUM, 0x0)"},
    {DSW_DEV_FIRE, "phy_fiber_pref", 0, "diag_property(FIRE_UNIT, spn_PHY_FIBER_PREF, 0x0)"},
    {DSW_DEV_BRAD, "pbmp_valid", 0x001fffff,
     "diag_property(BRAD_UNIT, spn_PBMP_VALID, 0x001fffff)"},
    {DSW_DEV_BRAD, "pbmp_xport_xe", 0x000fffff,
     "diag_property(BRAD_UNIT, spn_PBMP_XPORT_XE, 0x000fffff)"},
    {DSW_DEV_BRAD, "dsw_num_cos", kNumCos,
     "diag_property(BRAD_UNIT, spn_DSW_NUM_COS, DIAG_NUM_COS)"},
    {DSW_DEV_BRAD, "cx4_to_vadur", 0, "diag_property(BRAD_UNIT, spn_CX4_TO_HG, 0)"},
    {DSW_DEV_DIZAD, "pbmp_valid", 0x10ffffff,
     "diag_property(HELX_UNIT, spn_PBMP_VALID, 0x10ffffff)"},
    {DSW_DEV_DIZAD, "dsw_num_cos", kNumCos,
     "diag_property(HELX_UNIT, spn_DSW_NUM_COS, DIAG_NUM_COS)"},
    {DSW_DEV_HMAC, "pbmp_valid", 0x0007, "diag_property(HMAC_UNIT, spn_PBMP_VALID, 0x0007)"},
    {DSW_DEV_HMAC, "dsw_num_cos", kNumCos,
     "diag_property(HMAC_UNIT, spn_DSW_NUM_COS, DIAG_NUM_COS)"},
    {DSW_DEV_MEZZ, "pbmp_valid", 0x3fff, "diag_property(MEZZ_UNIT, spn_PBMP_VALID, 0x3fff)"},
    {DSW_DEV_MEZZ, "dsw_num_cos", kNumCos,
     "diag_property(MEZZ_UNIT, spn_DSW_NUM_COS, DIAG_NUM_COS)"},
    {DSW_DEV_DOVI, "pbmp_valid", 0x3fff, "diag_property(DOVI_UNIT, spn_PBMP_VALID, 0x3fff)"},
    {DSW_DEV_DOVI, "dsw_num_cos", kNumCos,
     "diag_property(DOVI_UNIT, spn_DSW_NUM_COS, DIAG_NUM_COS)"},
    {DSW_DEV_HERC, "pbmp_valid", 0x1, "diag_property(HERC_UNIT, spn_PBMP_VALID, pbmp_valid)"},
    {DSW_DEV_HERC, "dsw_num_cos", kNumCos,
     "diag_property(HERC_UNIT, spn_DSW_NUM_COS, DIAG_NUM_COS)"},
};

// A driver configuration variable "<name>.<unit>" = "0x<value>".
int diag_property(int unit, const char *name, uint32_t value) {
    char key[64], text[16];
    std::snprintf(key, sizeof key, "%s.%d", name, unit);
    std::snprintf(text, sizeof text, "0x%x", unsigned(value));
    return sal_config_set(key, text);
}

// Every chip driver compiled in, by chip type.
void diag_driver_list() {
    dswdiag::message("**** Available Drivers ****\n", 0);
    for (int i = 0; i < SOC_CHIP_TYPES_COUNT; ++i) {
        const soc_driver_t *d = soc_base_driver_table[i];
        if (d == nullptr || d->reg_info == nullptr) continue;
        dswdiag::textf("     id:%2d dev:0x%x rev:0x%x %s\n", i, d->pci_device, d->pci_revision,
                       d->chip_string);
    }
}

int sfpAccess(const char *timeoutText, auto call) {
    for (int i = 0; i < kSfpTries; ++i) {
        const int rv = call();
        if (rv != -1) return rv != 0 ? 1 : 0;
        sal_usleep(1000);  // the I2C access is busy
    }
    if (diagDSWHooks.KelOSdiagMode) dswdiag::message(timeoutText, 0);
    return 0;
}

}  // namespace

void diag_default_result(const char *text, diagResult result) {
    diagHookPutR(text, result);
}

void diag_default_message(const char *text, int kind) {
    diagHookText(text, kind);
}

int diag_default_sfp_set(int, int, uint16_t, uint16_t) {
    dswdiag::message("Warning : Using uninitialized SFPset\n", 0);
    return 0;
}

int diag_default_sfp_get(int, int, uint16_t, uint16_t *value) {
    dswdiag::message("Warning : Using uninitialized SFPget\n", 0);
    if (value != nullptr) *value = 0;
    return 0;
}

void diag_assert_hook(const char *expr, const char *file, int line) {
    dswdiag::textf("# ASSERT(%s) FAILED in file %s at line %d\n", expr, file, line);
}

void diagDSW_SDK_init(diagResultHook result, diagMessageHook message, uint8_t diagMode,
                      uint8_t postMode, uint8_t startupPrint) {
    diagDSWHooks.result = result != nullptr ? result : diag_default_result;
    diagDSWHooks.message = message != nullptr ? message : diag_default_message;
    diagDSWHooks.KelOSdiagMode = diagMode;
    diagDSWHooks.postMode = postMode;
    diagDSWHooks.startupPrint = startupPrint;
    diagDSWEngrMode = gEngrMode;
    if (diagDSWHooks.KelOSdiagMode) {
        if (diagDSWHooks.startupPrint) dswdiag::message("\nSDK 5.4.5\n", 0);
        sal_assert_set(diag_assert_hook);
    }
}

void diagDSW_SDK_final() {
    diagDSWHooks.startupPrint = 0;
}

int diagDSW_verbose(int on) {
    diagDSWHooks.verbose = on;
    return on;
}

uint32_t diagDSW_debug(int level) {
    uint32_t mask = DK_ERR | DK_WARN | DK_VERBOSE;
    if (level == 0)
        mask = 0;
    else if (level == 1)
        mask = DK_ERR;
    else if (level == 2)
        mask = DK_ERR | DK_WARN;
    return debugk_select(mask);
}

diagResult diagDSW_MM_select(int selection) {
    if (selection != 1 && selection != 2) {
        dswdiag::message("Management Module Select out of range.\n", 0);
        return FAILED;
    }
    diagDSWHooks.mmSelect = selection;
    return PASSED;
}

void diagDSW_sfp_set_get(diagSfpSetHook set, diagSfpGetHook get) {
    diagDSWHooks.sfpSet = set;
    diagDSWHooks.sfpGet = get;
}

int ZV_SFPset(int unit, int port, uint16_t reg, uint16_t value) {
    return sfpAccess("ZV_SFPset I2C timeout\n",
                     [&] { return diagDSWHooks.sfpSet(unit, port, reg, value); });
}

int ZV_SFPget(int unit, int port, uint16_t reg, uint16_t *value) {
    return sfpAccess("ZV_SFPget I2C timeout\n",
                     [&] { return diagDSWHooks.sfpGet(unit, port, reg, value); });
}

int diagDSW_device_mapping(const int *devUnit, const int *unitModid) {
    for (int i = 0; i < 18; ++i) diagDSWUnitMap[i] = devUnit[i];
    Unit2Mod[0] = unitModid[0];
    return 0;
}

diagResult diagDSW_driver_init(int *count) {
    diagResult rv = DONE;
    dswdiag::message("", 0);
    for (const DeviceProperty &p : kProperties) {
        const int unit = diagDSWUnitMap[p.device];
        if (unit == DSW_ABSENT_UNIT) continue;
        step(&rv, p.text, [&] { return diag_property(unit, p.name, p.value); });
    }
    if (diagDSWHooks.startupPrint) sal_config_show();
    step(&rv, "sysconf_init()", diagSysconfInit);
    if (diagDSWHooks.startupPrint) diag_driver_list();
    dswdiag::message("", 0);
    step(&rv, "sysconf_probe()", diagSysconfProbe);
    if (count != nullptr) *count = soc_cm_get_num_devices();
    return rv;
}

diagResult diagDSW_driver_attach(int unit) {
    if (unit == DSW_ABSENT_UNIT) return SKIPPED;
    diagResult rv = DONE;
    dswdiag::message("", 0);
    step(&rv, "sysconf_attach(unit)", [unit] { return diagSysconfAttach(unit); });
    return rv;
}

int diag_dma_init(int) {
    return 0;
}

diagResult diagDSW_SOC_init(int unit) {
    if (unit == DSW_ABSENT_UNIT) return SKIPPED;
    diagResult rv = DONE;
    if (step(&rv, "soc_reset_init(unit)", [unit] { return soc_reset_init(unit); }) != PASSED)
        return rv;
    step(&rv, "diag_dma_init( unit)", [unit] { return diag_dma_init(unit); });
    if (step(&rv, "soc_misc_init( unit)", [unit] { return soc_misc_init(unit); }) != PASSED)
        return rv;
    if (step(&rv, "soc_mmu_init( unit)", [unit] { return soc_mmu_init(unit); }) != PASSED)
        return rv;
    dswdiag::message("", 0);
    if (step(&rv, "dsw_init( unit)", [unit] { return dsw_init(unit); }) != PASSED) return rv;
    step(&rv, "diag_links(unit, false)", [unit] { return diag_links(unit, false); });
    if (diagDSW_is_unit(unit, DSW_DEV_HERC) || diagDSW_is_unit(unit, DSW_DEV_HMAC)) return rv;
    step(&rv, "dsw_vlan_port_remove(unit, DSW_VLAN_DEFAULT, PBMP_CMIC(unit))", [unit] {
        return dsw_vlan_port_remove(unit, DSW_VLAN_DEFAULT, SOC_INFO(unit).cmic_bitmap);
    });
    step(&rv, "dsw_linkscan_register(unit, diag_linkscan_handler)",
         [unit] { return dsw_linkscan_register(unit, diag_linkscan_handler); });
    return rv;
}

void diag_linkscan_handler(int unit, int port, dsw_port_info_t *info) {
    const int link = info != nullptr ? info->linkstatus : 0;
    PortPairLinkFailureCheck(unit, port, link);
    if (diagDSW_linkscan_status)
        dswdiag::textf("\n**** DSW Port %2d %s ****\n", port, link ? " UP " : "DOWN");
}

pbmp_t *diag_pbmp_port(pbmp_t *pbmp, int port) {
    static pbmp_t one;
    std::memset(&one, 0, sizeof one);
    if (port >= 0 && port < 32 * int(sizeof one.pbits / sizeof one.pbits[0]))
        one.pbits[port / 32] = 1u << (port % 32);
    *pbmp = one;
    return pbmp;
}

char *diag_rev_text(int rev) {
    static char text[16];
    std::snprintf(text, sizeof text, "A%d", rev);
    return text;
}

int diag_led_program(int) {
    if (diagDSWHooks.startupPrint) dswdiag::message("NO LED Program\n", 0);
    return 0;
}

// The switch-chip diagnostic layer's start-up and shared state: the application's report hooks and
// mode flags, the step and trace conventions every operation of the layer reports with, the
// driver's start road (device map, configuration variables, probe, attach, unit initialisation),
// the link-scan callback, the SFP access hooks and the debug, verbose and management-module
// switches.
#pragma once

#include <cstdint>
#include <type_traits>

#include "diag/core/diag.h"
#include "dsw/types.h"
#include "soc/drv/control.h"

// Hooks the application hands over: one step report (text, diagResult), one text (kind 0 plain,
// 2 information, 3 error).
using diagResultHook = void (*)(const char *text, diagResult result);
using diagMessageHook = void (*)(const char *text, int kind);
using diagSfpSetHook = int (*)(int unit, int port, uint16_t reg, uint16_t value);
using diagSfpGetHook = int (*)(int unit, int port, uint16_t reg, uint16_t *value);

// The layer's one state record.
struct diagDSWHooks_t {
    diagResultHook result;
    diagMessageHook message;
    int KelOSdiagMode;      // diagnostics mode: banner, assertion hook, SFP time-out messages
    int postMode;           // keeps the external links down at the unit start
    uint8_t startupPrint;   // the start-up prints; cleared by diagDSW_SDK_final
    int verbose;            // progress texts
    diagSfpSetHook sfpSet;  // board access to an SFP module's PHY registers
    diagSfpGetHook sfpGet;
    int mmSelect;           // management module selected, 1 or 2
    diagResult stepResult;  // of the step in progress
};
extern diagDSWHooks_t diagDSWHooks;

// The board's device-to-unit map (255 absent) and the module id of unit 0.
extern int diagDSWUnitMap[18];
extern int Unit2Mod[18];
// The layer's copy of the console's engineering mode, taken by diagDSW_SDK_init.
extern uint8_t diagDSWEngrMode;
// Nonzero: the link-scan callback prints link changes.
extern uint8_t diagDSW_linkscan_status;

// Device numbers of diagDSWUnitMap.
enum diagDSWDevice {
    DSW_DEV_GEA0 = 1,
    DSW_DEV_GEA1 = 2,
    DSW_DEV_HERC = 3,
    DSW_DEV_HMAC = 4,
    DSW_DEV_MEZZ = 5,
    DSW_DEV_DOVI = 6,
    DSW_DEV_FIRE = 9,
    DSW_DEV_DIZAD = 10,
    DSW_DEV_BRAD = 11,
    DSW_DEV_RORO = 17,
};
constexpr int DSW_ABSENT_UNIT = 255;
// Whether the unit is the one mapped for the device.
inline bool diagDSW_is_unit(int unit, diagDSWDevice device) {
    return diagDSWUnitMap[device] == unit;
}

void diag_default_result(const char *text, diagResult result);
void diag_default_message(const char *text, int kind);
int diag_default_sfp_set(int unit, int port, uint16_t reg, uint16_t value);
int diag_default_sfp_get(int unit, int port, uint16_t reg, uint16_t *value);

// Stores the hooks and flags; in diagnostics mode prints the SDK banner (start-up print on) and
// installs the layer's assertion hook.
void diagDSW_SDK_init(diagResultHook result, diagMessageHook message, uint8_t diagMode,
                      uint8_t postMode, uint8_t startupPrint);
// Ends the start-up prints.
void diagDSW_SDK_final();
// Stores the verbose flag; returns it.
int diagDSW_verbose(int on);
// Selects the driver's debug classes: 0 none, 1 ERRor, 2 ERRor and WARN, any other ERRor, WARN
// and VERbose. Returns the previous mask.
uint32_t diagDSW_debug(int level);
// Management module 1 or 2: PASSED; else the range message and FAILED.
diagResult diagDSW_MM_select(int selection);
// Prints "# ASSERT(...) FAILED in file ... at line ..." and returns, so the caller goes on.
void diag_assert_hook(const char *expr, const char *file, int line);

// SFP PHY registers through the installed hooks, up to 10 tries while the I2C access is busy
// (-1); 1 success, 0 failure.
void diagDSW_sfp_set_get(diagSfpSetHook set, diagSfpGetHook get);
int ZV_SFPset(int unit, int port, uint16_t reg, uint16_t value);
int ZV_SFPget(int unit, int port, uint16_t reg, uint16_t *value);

// Copies the 18 device entries and unit 0's module id; 0.
int diagDSW_device_mapping(const int *devUnit, const int *unitModid);
// Configuration variables of the present devices, driver configuration and probe; stores the
// number of chip devices. The overall result of the steps.
diagResult diagDSW_driver_init(int *count);
// Attaches the unit's chip device: SKIPPED for 255, else the result of "sysconf_attach(unit)".
diagResult diagDSW_driver_attach(int unit);
// The unit's initialisation: reset, DMA, misc, MMU, switch API (stopping when one of those but
// the DMA set-up fails), links down, the CPU out of VLAN 1 and the link callback. SKIPPED for 255.
diagResult diagDSW_SOC_init(int unit);
// The layer's DMA set-up step: the driver configures its channels itself; 0.
int diag_dma_init(int unit);

// The link callback: posts the change to the pair-link check and prints it when asked to.
void diag_linkscan_handler(int unit, int port, dsw_port_info_t *info);

// A bitmap of the one port, copied into *pbmp; returns pbmp.
pbmp_t *diag_pbmp_port(pbmp_t *pbmp, int port);
// "A<rev>" in a static buffer.
char *diag_rev_text(int rev);
// The chip's LED processor is not programmed: says so at start-up; 0.
int diag_led_program(int unit);

// The reporting conventions of the layer.
namespace dswdiag {

// Plain text through the message hook (kind 0), formatted.
__attribute__((format(printf, 1, 2))) void textf(const char *fmt, ...);
// A text of a given kind.
void message(const char *text, int kind);

// Folds one step result into an operation's overall result: FAILED wins, otherwise the first
// result other than DONE.
inline void fold(diagResult *overall, diagResult r) {
    if (r == FAILED)
        *overall = FAILED;
    else if (*overall == DONE)
        *overall = r;
}

// One step: STARTED, the call, then PASSED or FAILED (a call answering a diagResult gives that
// result), folded into the overall result. Returns the step result.
template <typename Call>
diagResult step(diagResult *overall, const char *text, Call call) {
    diagDSWHooks.result(text, STARTED);
    diagResult r;
    if constexpr (std::is_same_v<decltype(call()), diagResult>)
        r = call();
    else
        r = call() < 0 ? FAILED : PASSED;
    diagDSWHooks.stepResult = r;
    diagDSWHooks.result(text, r);
    fold(overall, r);
    return r;
}

// A field step: works on a value in memory, cannot fail and leaves a set overall result alone.
template <typename Change>
void fieldStep(const char *text, Change change) {
    diagDSWHooks.result(text, STARTED);
    diagDSWHooks.stepResult = DONE;
    change();
    diagDSWHooks.result(text, DONE);
}

// A call trace: the text as information before the call and as an error when it fails; -1 then.
template <typename Call>
int traced(const char *text, Call call) {
    diagDSWHooks.message(text, 2);
    if (call() < 0) {
        diagDSWHooks.message(text, 3);
        return -1;
    }
    return 0;
}

// A public wrapper's answer: FAILED for a negative code, else PASSED.
inline diagResult wrap(int rv) {
    return rv < 0 ? FAILED : PASSED;
}

// The error-return check: "<call> : <error text>[<code>] at file <file> line <line>" under ERRor.
void errorLine(const char *call, int rv, const char *file, int line);

// Whether the unit's chip is of the Zedovira family.
bool zedovira(int unit);
// Membership of a port in a port group.
bool member(const soc_ptype_t &group, int port);

}  // namespace dswdiag

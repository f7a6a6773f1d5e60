// The image's built-in symbol table: the routines that the target shell and the boot code can
// call by name.
#include "bsp/bootLine.h"
#include "bsp/sysLib.h"
#include "bsp/usrApp.h"
#include "bsp/usrConfig.h"

namespace {
template <typename F>
intptr_t fn(F *f) {
    return reinterpret_cast<intptr_t>(f);
}
}  // namespace

const SYMBOL standTbl[] = {
    {"usrInit", fn(usrInit), SYM_TEXT},
    {"usrClock", fn(usrClock), SYM_TEXT},
    {"usrBootLineInit", fn(usrBootLineInit), SYM_TEXT},
    {"usrBootLineCrack", fn(usrBootLineCrack), SYM_TEXT},
    {"usrNetInit", fn(usrNetInit), SYM_TEXT},
    {"bss_usrNetInit", fn(bss_usrNetInit), SYM_TEXT},
    {"sysSetClock", fn(sysSetClock), SYM_TEXT},
    {"vxSpawn", fn(vxSpawn), SYM_TEXT},
    {"sysReboot", fn(sysReboot), SYM_TEXT},
    {"sysModel", fn(sysModel), SYM_TEXT},
    {"sysBspRev", fn(sysBspRev), SYM_TEXT},
    {"qel_pairlink", fn(qel_pairlink), SYM_TEXT},
    {"qel_snmpaction", fn(qel_snmpaction), SYM_TEXT},
    {"qel_sys", fn(qel_sys), SYM_TEXT},
    {"qel_shell", fn(qel_shell), SYM_TEXT},
    {"wdog_crash", fn(wdog_crash), SYM_TEXT},
};
const int standTblSize = static_cast<int>(sizeof(standTbl) / sizeof(standTbl[0]));

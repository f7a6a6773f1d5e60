// The board platform layer: its start-up hooks, the sensors' set-up and readings, the port-map
// adaptation to the chassis, the CPLD upgrade, and the board's datapath and traffic test entries.
#include "diag/board/platform.h"

#include <array>
#include <cstdio>

#include "diag/board/cpld.h"
#include "diag/board/eeprom.h"
#include "diag/board/vme.h"
#include "diag/board/vpd.h"
#include "diag/core/menus.h"
#include "diag/core/pending.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/core/syslog.h"
#include "diag/ports/chain.h"
#include "diag/ports/datapath.h"
#include "diag/ports/portMap.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/portLeds.h"
#include "sal/core/seam.h"

uint32_t diagLEDcolor = 6;

namespace {

constexpr int kUnit = 0;  // the board's one switch chip

// The chip ports of the board port map's records in map order: SerDes 1-14 (system ports 1-14),
// Management 1-2 (15-16), External 1-14 (17-30).
constexpr int kSerDesChipPorts[14] = {37, 36, 35, 34, 33, 32, 31, 30, 25, 24, 27, 26, 29, 28};
constexpr int kMgmtChipPorts[2] = {47, 46};
constexpr int kExternalChipPorts[14] = {48, 50, 52, 6, 8, 10, 12, 49, 51, 53, 7, 9, 11, 13};
constexpr int kFirstExternalSysPort = 17;
constexpr int kBoardPorts = 30;

constexpr diagPortRec boardPort(int type, int sysPort, int number, int chipPort) {
    return {nullptr, type, sysPort, number,  0, DIAG_DEV_RORO, chipPort, 0,  -1, -1, -1, 0,
            1,       0,    nullptr, nullptr, 0, 0xff,          0,        "", 0,  0};
}

constexpr std::array<diagPortRec, kBoardPorts + 1> boardPortMap() {
    std::array<diagPortRec, kBoardPorts + 1> map{};
    int at = 0;
    for (int n = 1; n <= 14; ++n, ++at)
        map[at] = boardPort(DIAG_PORT_SRDS, at + 1, n, kSerDesChipPorts[n - 1]);
    for (int n = 1; n <= 2; ++n, ++at)
        map[at] = boardPort(DIAG_PORT_MGMT, at + 1, n, kMgmtChipPorts[n - 1]);
    for (int n = 1; n <= 14; ++n, ++at)
        map[at] = boardPort(DIAG_PORT_EXTN, at + 1, n, kExternalChipPorts[n - 1]);
    map[at] = {nullptr, DIAG_PORT_NONE, -1,      -1, -1,   0, -1, 0, -1, -1, -1, 0, 0,
               0,       nullptr,        nullptr, 0,  0xff, 0, "", 0, 0};
    return map;
}

// The board's port map: the records the port model works on from the platform's start on.
std::array<diagPortRec, kBoardPorts + 1> theBoardPortMap = boardPortMap();

// The ZQ-S chassis's bays 1 and 2 reach SerDes ports 9/13 and 10/14 on each other's chip ports.
constexpr struct {
    int sysPort;
    int chipPort;
} kZqsSwapped[] = {{9, 29}, {10, 28}, {13, 25}, {14, 24}};

constexpr uint16_t kPreemSerDes = 0xDBE0, kPreemCopper = 0x8820;

// The external PHY's shadow register window and the three settings of the External ports.
constexpr uint8_t kPhyShadowReg = 0x1C;
constexpr struct {
    uint8_t shadow;
    uint16_t value;
} kExternalPhyShadows[] = {{2, 0x1}, {9, 0x0B}, {13, 0x35}};

// Chain elements type.number/link.
constexpr diagChainElem E(int type, int number, int link) {
    return {type, number, link};
}
template <size_t N>
constexpr diagChain chainOf(const std::array<diagChainElem, N> &elems) {
    return {0, int(N), elems.data()};
}

// Ports first..last of a type, each with the same link kind.
template <size_t N>
constexpr void fill(std::array<diagChainElem, N> &out, size_t &at, int type, int first, int last,
                    int link) {
    for (int n = first; n <= last; ++n) out[at++] = E(type, n, link);
}

// External ports paired: a pair source, then its destination that filters on to the next element.
template <size_t N>
constexpr void pairs(std::array<diagChainElem, N> &out, size_t &at, int from, int to) {
    for (int n = from; n <= to; ++n) {
        out[at++] = E(DIAG_PORT_EXTN, n, PSRC);
        out[at++] = E(DIAG_PORT_EXTN, n + 7, PDST);
    }
}

constexpr std::array<diagChainElem, 30> allPorts(int link) {
    std::array<diagChainElem, 30> c{};
    size_t at = 0;
    fill(c, at, DIAG_PORT_SRDS, 1, 14, link);
    fill(c, at, DIAG_PORT_MGMT, 1, 2, link);
    fill(c, at, DIAG_PORT_EXTN, 1, 14, link);
    return c;
}
constexpr std::array<diagChainElem, 14> ofType(int type) {
    std::array<diagChainElem, 14> c{};
    size_t at = 0;
    fill(c, at, type, 1, 14, SELF);
    return c;
}
constexpr std::array<diagChainElem, 14> externalPairs() {
    std::array<diagChainElem, 14> c{};
    size_t at = 0;
    pairs(c, at, 1, 7);
    return c;
}
constexpr std::array<diagChainElem, 28> cabledChain() {
    std::array<diagChainElem, 28> c{};
    size_t at = 0;
    c[at++] = E(DIAG_PORT_EXTN, 1, SELF_EXT);
    pairs(c, at, 2, 7);
    fill(c, at, DIAG_PORT_SRDS, 1, 14, SELF_EXT);
    c[at++] = E(DIAG_PORT_EXTN, 8, SELF_EXT);
    return c;
}
// The external pairs, the SerDes ports (the management ports after SerDes 7 when `mgmt`), then
// the external pairs back from 14-7 to 8-1.
template <size_t N>
constexpr std::array<diagChainElem, N> emiElements(bool mgmt) {
    std::array<diagChainElem, N> c{};
    size_t at = 0;
    pairs(c, at, 1, 7);
    fill(c, at, DIAG_PORT_SRDS, 1, 7, SELF_MAC);
    if (mgmt) fill(c, at, DIAG_PORT_MGMT, 1, 2, SELF_MAC);
    fill(c, at, DIAG_PORT_SRDS, 8, 14, SELF_MAC);
    for (int n = 14; n >= 8; --n) {
        c[at++] = E(DIAG_PORT_EXTN, n, PSRC);
        c[at++] = E(DIAG_PORT_EXTN, n - 7, PDST);
    }
    return c;
}
constexpr std::array<diagChainElem, 2> mgmtElements() {
    return {E(DIAG_PORT_MGMT, 1, SELF), E(DIAG_PORT_MGMT, 2, SELF)};
}

constexpr auto kTest = allPorts(SELF_MAC);
constexpr auto kSnake = allPorts(SELF);
constexpr auto kSrds = ofType(DIAG_PORT_SRDS);
constexpr auto kMgmt = mgmtElements();
constexpr auto kExtn = ofType(DIAG_PORT_EXTN);
constexpr auto kPextn = externalPairs();
constexpr auto kPsnake = cabledChain();
constexpr auto kEmi = emiElements<42>(false);
constexpr auto kMemi = emiElements<44>(true);

// A traffic test over a chain with the loopback of the command's word.
diagResult loopbackChain(diagChain &chain, char **argv) {
    return diagChainTest(&chain, getLBfromArg(argv[1]));
}

}  // namespace

diagChain testChain = chainOf(kTest), snakeChain = chainOf(kSnake), extnChain = chainOf(kExtn),
          srdsChain = chainOf(kSrds), mgmtChain = chainOf(kMgmt), pextnChain = chainOf(kPextn),
          psnakeChain = chainOf(kPsnake), emiChain = chainOf(kEmi), memiChain = chainOf(kMemi);

int diagPlatformEarly() {
    return PASSED;  // this board has nothing to set up this early
}

// The VPD EEPROM and the board logic answer at addresses that carry the module's slot.
void diagPlatformVPDAddr() {
    uint8_t slot = cpldSlotID();
    diagI2CsetAddr("vpd", uint8_t(0xA0 | slot << 1));
    diagI2CsetAddr("pld", uint8_t(0xB0 | slot << 1));
}

int diagPlatformInit() {
    diagPlatformVPDAddr();
    thePortMap = theBoardPortMap.data();
    // Pre-emphasis of the live ports: External, then Management, then SerDes.
    const struct {
        int type;
        uint16_t preem;
    } preems[] = {{DIAG_PORT_EXTN, kPreemCopper},
                  {DIAG_PORT_MGMT, kPreemCopper},
                  {DIAG_PORT_SRDS, kPreemSerDes}};
    for (const auto &pe : preems)
        for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
            if (p->type == pe.type && p->valid && is_port_valid(p->sys_port)) p->preem = pe.preem;
    VPD_INIT_DATA = vpdInitImage();
    VPD_INIT_SIZE = VPD_INIT_IMAGE_SIZE;
    return 2;  // PASSED, the hook's only answer
}

int diagPlatformPort(diagPortRec *p, uint8_t reset) {
    if (reset == 0 || p == nullptr || p->type != DIAG_PORT_EXTN) return 0;
    bool written = false;
    for (const auto &w : kExternalPhyShadows)
        written = diagDSW_phy_reg_set(p->dsw_unit, p->dsw_port, kPhyShadowReg, w.shadow, w.value) !=
                      SKIPPED ||
                  written;
    return written ? 2 : 0;  // no external PHY: nothing was written
}

int diagTempConf(const char *name, uint8_t config, int hyst, int os) {
    bool ok = true;
    if (config != 0) ok = diagI2Cwrite(name, 1, 1, &config) && ok;
    const struct {
        uint32_t reg;
        int degrees;
    } limits[] = {{2, hyst}, {3, os}};
    for (const auto &l : limits) {
        if (l.degrees == 0) continue;
        uint32_t v = uint32_t(l.degrees) * 256;
        uint8_t bytes[2] = {uint8_t(v >> 8), uint8_t(v)};
        ok = diagI2Cwrite(name, l.reg, 2, bytes) && ok;
    }
    return ok ? 1 : 0;
}

int diagPlatformPostEarly() {
    return 0;
}

int diagPlatformPostLate() {
    return 0;
}

int diagPlatformFinal() {
    return 0;
}

int diagPlatformDeviceInit() {
    diagResult rv = DONE;
    ++gLevel;
    BOOLTEST(rv, diagTempConf("tp1", 0x18, 74, 80));
    BOOLTEST(rv, diagTempConf("tp2", 0x18, 82, 90));
    BOOLTEST(rv, diagTempConf("tp3", 0x18, 0, 0));
    BOOLTEST(rv, diagTempConf("tp4", 0x18, 0, 0));
    --gLevel;
    return rv;
}

void ZQS_port_map() {
    if (chassis_type != CHASSIS_ZQ_S || (bayno != 1 && bayno != 2)) return;
    // The chip ports come from the table, so that a second call leaves them as the first did.
    for (const auto &s : kZqsSwapped)
        for (diagPortRec &p : theBoardPortMap)
            if (p.type == DIAG_PORT_SRDS && p.sys_port == s.sysPort) p.dsw_port = s.chipPort;
}

int xpgaUpdate() {
    uint8_t v = uint8_t(cpldVersion() * 16 + cpldRelease());
    const uint8_t *program;
    uint32_t length;
    if (XPGAdownload(vme_17e_id_data, VME_17E_ID_SIZE)) {
        if (v > 0x80) return 0;
        syslogf("XPGA(17E) Version %d.%d detected. Performing upgrade...", v >> 4, v & 0xF);
        program = vme_17e_data;
        length = VME_17E_SIZE;
    } else {
        if (!XPGAdownload(vme_5e_id_data, VME_5E_ID_SIZE)) return 0;  // no device it knows
        if (v > 0x90) return 0;
        syslogf("XPGA(5E) Version %d.%d detected. Performing upgrade...", v >> 4, v & 0xF);
        program = vme_5e_data;
        length = VME_5E_SIZE;
    }
    if (!XPGAdownload(program, length)) {
        syslog("XPGA Upgrade FAILED");
        return 0;
    }
    // The new program takes effect when the card is powered again; until then every start finds
    // the old version and plays the program, whose USERCODE check ends it early.
    syslog(
        "*** Notice : Card MUST be Removed and Re-Installed for XPGA Upgrade to take effect !!!! "
        "***");
    return 1;
}

char *diagTemperature(int index) {
    static const char *const sensors[] = {"tp1", "tp2", "tp3", "tp4"};
    static char texts[4][80];
    static char other[80];
    if (index < 0 || index > 3) return getLM75(nullptr, other);
    return getLM75(sensors[index], texts[index]);
}

diagResult diagSystem_post(int, char **) {
    return DONE;  // the self-test results are shown by the start-up; the command has nothing to add
}

int diagPlatformLED(int mode) {
    diagResult rv = DONE;
    bool scanOff = true;
    if (mode != 6)
        scanOff = diagStep(&rv, "LinkScan Disable",
                           [] { return diagDSW_linkscan_enable(kUnit, false); }) == PASSED;
    for (const diagPortRec *p = thePortMap; p != nullptr && p->type != DIAG_PORT_NONE; ++p) {
        if (p->type != DIAG_PORT_EXTN || !p->valid || !is_port_valid(p->sys_port)) continue;
        if (diagDSW_port_leds(kUnit, p->dsw_port, mode) == FAILED) diagFold(&rv, FAILED);
    }
    diagLEDcolor = uint32_t(mode);
    if (mode == 6 || !scanOff) {
        diagLEDcolor = 6;
        diagStep(&rv, "LinkScan Enable", [] { return diagDSW_linkscan_enable(kUnit, true); });
    }
    return rv;
}

diagResult diagTraffic_test(int, char **) {
    return diagChainOnce(&testChain, 0);
}
diagResult diagTraffic_snake(int, char **argv) {
    return loopbackChain(snakeChain, argv);
}
diagResult diagTraffic_srds(int, char **argv) {
    return loopbackChain(srdsChain, argv);
}
diagResult diagTraffic_mgmt(int, char **argv) {
    return loopbackChain(mgmtChain, argv);
}
diagResult diagTraffic_extn(int, char **argv) {
    return loopbackChain(extnChain, argv);
}
diagResult diagTraffic_pextn(int, char **) {
    return diagChainTest(&pextnChain, 0);
}
diagResult diagTraffic_emi(int, char **) {
    return diagChainTest(&emiChain, 0);
}
diagResult diagTraffic_memi(int, char **) {
    return diagChainTest(&memiChain, 0);
}
diagResult diagPath_psnake(int, char **) {
    return diagChainExternal(&psnakeChain, 0);
}

diagResult diagPath_passthru(int, char **) {
    diagResult rv = DONE;
    for (int n = 1; n <= 14; ++n) {
        if (!is_port_valid(kFirstExternalSysPort + n - 1)) continue;
        char name[40];
        std::snprintf(name, sizeof name, "Extn %2d <=> Srds %2d", n, n);
        diagStep(&rv, name, [n] { return diagPathBidir(DIAG_PORT_EXTN, n, DIAG_PORT_SRDS, n); });
    }
    return rv;
}

// The register access menus: the chip complex tests (Rorori Complex Tests), the low-level chip
// access utilities (DSW Low Level Utils) and their debug registers. Handlers parse the words and
// run the accesses as steps one level deeper; a number word that does not parse prints the
// command's usage and gives FAILED.
#include <cstring>

#include "diag/board/pci.h"
#include "diag/core/chipShell.h"
#include "diag/core/cliInput.h"
#include "diag/core/manu.h"
#include "diag/core/menus.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/ports/portMap.h"
#include "diag/switch/portLeds.h"
#include "diag/switch/regTools.h"
#include "diag/switch/selfTest.h"
#include "sal/appl/io.h"
#include "sal/core/libc.h"
#include "sal/shared/parse.h"

namespace {

// Size of the local title buffers. The longest title formatted here, with full-width numbers,
// stays well below it; a new title with more fields has to fit as well, terminator included.
constexpr int kTitle = 128;

// Reads a word as "%d", "%hx" or "%lx" would, refusing a word that is not such a number.
bool dec(const char *w, int32_t *out) {
    // The limits are the whole int32_t range, so negative numbers pass here. A command that needs
    // a narrower range checks it itself, as diagDSW_pci does for the bar and diagDSW_socpci for
    // the unit.
    return shr_parse_int(w, SHR_PARSE_DEC, INT32_MIN, INT32_MAX, out) == SHR_PARSE_OK;
}
// Parses into a 32-bit local first, so *out keeps its old value when the word is refused. The
// limit 0xFFFF makes "ffff" the largest word taken; "10000" is refused rather than cut to 0.
bool hex16(const char *w, uint16_t *out) {
    uint32_t v = 0;
    if (shr_parse_hex(w, 0xFFFF, &v) != SHR_PARSE_OK) return false;
    *out = uint16_t(v);
    return true;
}
bool hex32(const char *w, uint32_t *out) {
    return shr_parse_hex(w, 0xFFFFFFFFu, out) == SHR_PARSE_OK;
}

// The usage line of a command whose number word did not parse; FAILED.
diagResult badWord(char **argv, const char *usage) {
    // A vector holding the command word alone is too short for the one word demanded, so diagUsage
    // prints the usage line however many words were really typed.
    char *words[1] = {argv[0]};
    diagUsage(1, words, 1, usage);
    return FAILED;
}

// A get command, or a set command with its read-back, as steps one level deeper.
template <typename Get, typename Set>
diagResult getSet(bool set, const char *getTitle, const char *setTitle, const char *backTitle,
                  Get get, Set put) {
    // Starts at DONE and collects the result of each step. The callers parse all their words
    // before coming here, so a bad value word stops a set command before any access is made.
    diagResult rv = DONE;
    // The level is raised only around the steps and lowered again on the single way out. A return
    // added between the two would leave all later output one level too deep.
    ++gLevel;
    if (!set) {
        diagStep(&rv, getTitle, get);
    } else {
        diagStep(&rv, setTitle, put);
        // The read-back is requested whatever the write step returned, so the register's state
        // after a failed write is still looked at.
        diagStep(&rv, backTitle, get);
    }
    --gLevel;
    return rv;
}

// Finds the first row named exactly "RORO". The search starts at row 1, so row 0 is never matched,
// and rows without a name are passed over before the compare. Null when there is no such row.
const diagDeviceRec *roroRow() {
    for (int i = 1; i < DIAG_DEV_ROWS; ++i)
        if (diagDevice[i].name && std::strcmp(diagDevice[i].name, "RORO") == 0)
            return &diagDevice[i];
    return nullptr;
}
// Looks the row up on every call, so a change in the device table is seen by the next command.
// Without a row the result is DIAG_NO_UNIT, which the callers here hand on unchecked.
int roroUnit() {
    const diagDeviceRec *r = roroRow();
    return r ? r->unit : DIAG_NO_UNIT;
}
// Null both when the row is absent and when the row holds no PCI device.
pciDevice *roroPci() {
    const diagDeviceRec *r = roroRow();
    return r ? r->pci : nullptr;
}

// The S-channel get/set of both menus: width word, address and optional value from argv[first].
diagResult schanCommand(int argc, char **argv, int first, int unit, bool withUnit,
                        const char *usage) {
    // The width is the word 32 or 64: anything else reads nothing, and says so.
    if (std::strcmp(argv[1], "32") != 0 && std::strcmp(argv[1], "64") != 0) {
        diagTextf("%s: width %s is not 32 or 64: nothing read\n", argv[0], argv[1]);
        return badWord(argv, usage);
    }
    // Only "32" and "64" get this far, so the first character is enough to tell them apart.
    bool is64 = argv[1][0] == '6';
    uint32_t addr = 0, val = 0;
    // The caller guarantees that argv[first] exists; argc is consulted only for the optional
    // value.
    if (!hex32(argv[first], &addr)) return badWord(argv, usage);
    // The value is the word after the address. With first 2, "schan 32 1000" has argc 3 and is a
    // get, while "schan 32 1000 5" has argc 4 and sets 5. With first 3 the unit word moves both
    // positions up by one.
    bool set = argc > first + 1;
    if (set && !hex32(argv[first + 1], &val)) return badWord(argv, usage);
    char getT[kTitle], setT[kTitle];
    if (withUnit)
        sal_snprintf(getT, kTitle, "SChan Register Get unit:%d addr:0x%x", unit, unsigned(addr));
    else
        sal_snprintf(getT, kTitle, "SChan Register Get addr:0x%x", unsigned(addr));
    sal_snprintf(setT, kTitle, "SChan Register Set addr:0x%x val:0x%x", unsigned(addr),
                 unsigned(val));
    // The lambdas capture the locals by reference, which holds because getSet is done with them
    // before this function returns. The set title also serves the read-back. The value is a single
    // 32-bit word for both widths.
    return getSet(
        set, getT, setT, setT, [&] { return diagDSW_schan_read(unit, addr, nullptr, is64); },
        [&] { return diagDSW_schan_write(unit, addr, val, is64); });
}

// The block-register commands: unit, PHY, block, register and optional value.
template <typename Read, typename Write>
diagResult blockCommand(int argc, char **argv, const char *name, const char *usage, Read rd,
                        Write wr) {
    int32_t unit = 0;
    uint16_t phy = 0, block = 0, reg = 0, val = 0;
    // The unit is a decimal word and the other numbers are hex: "10 10" means unit 10, PHY 0x10.
    // The words up to argv[4] must be present, since argc is tested only for the value.
    if (!dec(argv[1], &unit) || !hex16(argv[2], &phy) || !hex16(argv[3], &block) ||
        !hex16(argv[4], &reg))
        return badWord(argv, usage);
    bool set = argc > 5;
    if (set && !hex16(argv[5], &val)) return badWord(argv, usage);
    char getT[kTitle], setT[kTitle];
    // The register is masked as the access below cuts it, so the title names the register really
    // used: the word 1a5 shows and reads 0xa5. The block keeps all its 16 bits.
    sal_snprintf(getT, kTitle, "%s Reg Get unit:%d phy:0x%x blk:0x%x addr:0x%x", name, int(unit),
                 phy, block, reg & 0xFF);
    sal_snprintf(setT, kTitle, "%s Reg Set unit:%d phy:0x%x blk:0x%x addr:0x%x val:0x%x", name,
                 int(unit), phy, block, reg & 0xFF, val);
    return getSet(
        set, getT, setT, setT,
        [&] { return rd(int(unit), uint8_t(phy), block, uint8_t(reg), nullptr); },
        [&] { return wr(int(unit), uint8_t(phy), block, uint8_t(reg), val); });
}

// The 10G port of a Rorori command, or null after the lookup's error.
diagPortRec *tenGigPort(char **argv, const char *usage, bool *bad) {
    // Null stands for two cases: a word that is not a number, with *bad set and the usage printed,
    // and a port the lookup did not find, with *bad clear. The callers give FAILED for both.
    int32_t n = 0;
    *bad = !dec(argv[1], &n);
    if (*bad) {
        badWord(argv, usage);
        return nullptr;
    }
    return getNthPortOfType(n, DIAG_PORT_10G_EXTN);
}

constexpr const char *kSchanUsage = "32|64 <unit> <addr> [<val>] (params in hex)";
constexpr const char *kRoroSchanUsage = "32|64 <addr> [<val>] (params in hex)";
constexpr const char *kRoroMiimUsage = "<phy_addr> <addr> [<val>] (params in hex)";
constexpr const char *kPhy3Usage = "<unit> <phy_addr> <addr> [<val>] (params in hex)";
constexpr const char *kBlockUsage = "<unit> <phy_addr> <block> <addr> [<val>] (params in hex)";

// The debug counter commands' direction and counter: FAILED for a counter out of range
// (silent) or a word that is not a number (the usage line), else DONE.
diagResult debugCounter(char **argv, const char *usage, bool *receive, int32_t *counter) {
    *receive = argv[1][0] == 'r';
    // Only a first letter 'r' selects the receive side; any other word means transmit. The counter
    // is parsed before its range is tested, because the limit depends on that direction.
    if (!dec(argv[2], counter)) return badWord(argv, usage);
    // Both limits are inclusive: receive counters run from 0 to 8 and transmit counters from 0 to
    // 11. Counter 9 is therefore accepted with "t" and refused with "r".
    return *counter >= 0 && *counter <= (*receive ? 8 : 11) ? DONE : FAILED;
}

constexpr const char *kDbselUsage = "<r|t> <0-8> [<list of bits to set>|none]";
constexpr const char *kDbgetUsage = "<r|t> <0-8> <sysport>";
constexpr const char *kDbclrUsage = "<r|t> <0-8>";

// Link scan of a unit on or off.
diagResult linkscanCommand(char **argv, bool on) {
    int32_t unit = 0;
    if (!dec(argv[1], &unit)) return badWord(argv, "<unit>");
    return diagDSW_linkscan_enable(unit, on);
}

}  // namespace

diagResult diagDSW_noscan(int, char **argv) {
    return linkscanCommand(argv, false);
}
diagResult diagDSW_scan(int, char **argv) {
    return linkscanCommand(argv, true);
}
// The chip command shell on the console's line editor, left by EXIT or a line beginning with '~'.
diagResult diagDSW_dswshell(int, char **) {
    // The line reader has to be installed before the shell loop starts, as the loop takes its
    // input through it.
    set_getsn_ptr(dsw_diag_shell_getsn);
    diagShellInit();  // once only: a second call does nothing
    // Only -1 counts as a failure; any other return value is an ordinary end of the shell.
    return diagShellProcess(0, "DSW", 1) == -1 ? FAILED : DONE;
}

diagResult diagRoro_pci(int argc, char **argv) {
    return diagPCITest(argc, argv, roroPci(), 0, 0, 20);
}

// The packet-memory test of the switch layer's packet buffers: every transmit and receive slot
// filled with a pattern byte and read back, as steps one level deeper. Without a word the four
// patterns 00, ff, a5 and 5a; with one, that pattern's low byte.
diagResult diagRoro_pkt(int argc, char **argv) {
    // A word of up to four hex digits is accepted and then cut to its low byte, so "1a5" tests
    // with a5. Parsing comes before the level is raised, so the early return leaves gLevel
    // unchanged.
    uint16_t pattern = 0;
    if (argc >= 2 && !hex16(argv[1], &pattern)) return badWord(argv, "[<pattern>] (params in hex)");
    const int unit = roroUnit();
    diagResult rv = DONE;
    ++gLevel;
    if (argc >= 2) {
        diagStep(&rv, "Packet Test", [&] { return diagDSW_packet_test(unit, uint8_t(pattern)); });
    } else {
        static const struct {
            const char *title;
            uint8_t value;
        } steps[] = {{"Pkt Test 00", 0x00},
                     {"Pkt Test ff", 0xFF},
                     {"Pkt Test a5", 0xA5},
                     {"Pkt Test 5a", 0x5A}};
        // The patterns form two complementary pairs, 00 with ff and a5 with 5a, so each pair puts
        // every bit through both 0 and 1. Each pattern is a step of its own, combined into one
        // result.
        for (const auto &s : steps)
            diagStep(&rv, s.title, [&] { return diagDSW_packet_test(unit, s.value); });
    }
    --gLevel;
    return rv;
}

// This chip family has no built-in self-test engine: the switch layer skips the test, and the
// command says why.
diagResult diagRoro_bist(int argc, char **argv) {
    // The result is passed on unchanged, SKIPPED included; the message only adds the reason.
    diagResult r = diagDSW_FBHX_bist(roroUnit());
    if (r == SKIPPED)
        diagTextf("%s: this chip has no built-in self-test engine\n",
                  manuCommandWord(argc, argv, "bist"));
    return r;
}

// Takes the port number from argv[1], which must be present, and turns it into the unit and port
// of the port record. The register is named by a word that is reduced to one letter for the switch
// layer.
diagResult diagRoro_xmac(int argc, char **argv) {
    static const char usage[] = "<port> <ctrl|xgxs|stat|txctrl|rxctrl|*> [<val>] (params in hex)";
    bool bad = false;
    diagPortRec *p = tenGigPort(argv, usage, &bad);
    if (p == nullptr) return FAILED;
    // The inner form: the port number is its word 0.
    static const char inner[] =
        "<ctrl|xgxs|stat|txctrl|rxctrl|lss|config|*> [<val>] (params in hex)";
    // Shifting the vector by one makes the port number stand in for the command word. "xmac 3"
    // thus leaves no register word: the inner usage is printed and the command ends with DONE, not
    // FAILED.
    if (diagUsage(argc - 1, argv + 1, 1, inner)) return DONE;
    const char *w = argv[2];
    // The first letter selects the register, but "ctrl" and "config" share theirs, so a word
    // starting with "co" becomes 'f'. A bare "c" has the terminator as its second character and
    // stays 'c'.
    char letter = (w[0] == 'c' && w[1] == 'o') ? 'f' : w[0];
    uint32_t val = 0;
    bool set = argc > 3;
    if (set && !hex32(argv[3], &val)) return badWord(argv, usage);
    char getT[kTitle], setT[kTitle];
    sal_snprintf(getT, kTitle, "XMAC Register Get reg:%c", letter);
    sal_snprintf(setT, kTitle, "XMAC Register Set reg:%c val:0x%x", letter, unsigned(val));
    // Unlike most commands here, the read-back is shown under the get title, since the value just
    // written need not be repeated.
    return getSet(
        set, getT, setT, getT,
        [&] { return diagDSW_xmac_reg_get(p->dsw_unit, p->dsw_port, letter); },
        [&] { return diagDSW_xmac_reg_set(p->dsw_unit, p->dsw_port, letter, val); });
}

// The unit and PHY address come from the port record (dsw_unit and int_addr), so the user gives
// only a port, block and register. diagDSW_xgxs makes the same accesses with unit and PHY typed
// in.
diagResult diagRoro_xgxs(int argc, char **argv) {
    static const char usage[] = "<port> <blk> <reg> [<val>] (params in hex)";
    bool bad = false;
    diagPortRec *p = tenGigPort(argv, usage, &bad);
    if (p == nullptr) return FAILED;
    // Two words are needed after the port. "xgxs 3 10" has a block but no register, so it prints
    // the shorter usage and touches nothing.
    if (diagUsage(argc - 1, argv + 1, 2, "<blk> <reg> [<val>] (params in hex)")) return DONE;
    uint16_t block = 0, reg = 0, val = 0;
    if (!hex16(argv[2], &block) || !hex16(argv[3], &reg)) return badWord(argv, usage);
    bool set = argc > 4;
    if (set && !hex16(argv[4], &val)) return badWord(argv, usage);
    char getT[kTitle], setT[kTitle];
    sal_snprintf(getT, kTitle, "XGXS Register Get unit:%d phy:0x%x blk:0x%x reg:0x%x", p->dsw_unit,
                 p->int_addr, block, reg & 0xFF);
    sal_snprintf(setT, kTitle, "XGXS Register Set unit:%d phy:0x%x blk:0x%x reg:0x%x val:0x%x",
                 p->dsw_unit, p->int_addr, block, reg & 0xFF, val);
    return getSet(
        set, getT, setT, setT,
        [&] {
            return diagDSW_xgxs_reg_get(p->dsw_unit, p->int_addr, block, uint8_t(reg), nullptr);
        },
        [&] { return diagDSW_xgxs_reg_set(p->dsw_unit, p->int_addr, block, uint8_t(reg), val); });
}

// Same scheme as diagRoro_xgxs without the block: the port gives unit and PHY address, and only
// the low byte of the register word is used, in the titles as in the access.
diagResult diagRoro_ieee(int argc, char **argv) {
    static const char usage[] = "<10Gb-port> <reg> [<val>] (params in hex)";
    bool bad = false;
    diagPortRec *p = tenGigPort(argv, usage, &bad);
    if (p == nullptr) return FAILED;
    if (diagUsage(argc - 1, argv + 1, 1, "<reg> [<val>] (params in hex)")) return DONE;
    uint16_t reg = 0, val = 0;
    if (!hex16(argv[2], &reg)) return badWord(argv, usage);
    bool set = argc > 3;
    if (set && !hex16(argv[3], &val)) return badWord(argv, usage);
    char getT[kTitle], setT[kTitle];
    sal_snprintf(getT, kTitle, "IEEE Register Get unit:%d phy:0x%x reg:0x%x", p->dsw_unit,
                 p->int_addr, reg & 0xFF);
    sal_snprintf(setT, kTitle, "IEEE Register Set unit:%d phy:0x%x reg:0x%x val:0x%x", p->dsw_unit,
                 p->int_addr, reg & 0xFF, val);
    return getSet(
        set, getT, setT, setT,
        [&] { return diagDSW_ieee_reg_get(p->dsw_unit, p->int_addr, uint8_t(reg), nullptr); },
        [&] { return diagDSW_ieee_reg_set(p->dsw_unit, p->int_addr, uint8_t(reg), val); });
}

diagResult diagRoro_reg(int argc, char **argv) {
    // Any non-zero return of pciRegister is turned into PASSED and zero into FAILED.
    return pciRegister(argc, argv, roroPci(), 0) ? PASSED : FAILED;
}

diagResult diagRoro_schan(int argc, char **argv) {
    // This check has to come first, because schanCommand reads argv[1] and argv[2] without looking
    // at argc. A call that only gets the usage line ends with DONE.
    if (diagUsage(argc, argv, 2, kRoroSchanUsage)) return DONE;
    return schanCommand(argc, argv, 2, roroUnit(), false, kRoroSchanUsage);
}

// PHY and register are typed directly and the unit is the RORO row's. All words are parsed before
// the first access, so a bad value word writes nothing.
diagResult diagRoro_miim(int argc, char **argv) {
    if (diagUsage(argc, argv, 2, kRoroMiimUsage)) return DONE;
    int unit = roroUnit();
    uint16_t phy = 0, val = 0;
    uint32_t reg = 0;
    if (!hex16(argv[1], &phy) || !hex32(argv[2], &reg)) return badWord(argv, kRoroMiimUsage);
    bool set = argc > 3;
    if (set && !hex16(argv[3], &val)) return badWord(argv, kRoroMiimUsage);
    char getT[kTitle], setT[kTitle];
    sal_snprintf(getT, kTitle, "miim22 Reg Get phy:0x%x addr:0x%x", phy, unsigned(reg));
    sal_snprintf(setT, kTitle, "miim22 Reg Set phy:0x%x addr:0x%x val:0x%x", phy, unsigned(reg),
                 val);
    return getSet(
        set, getT, setT, setT,
        [&] { return diagDSW_miim22_read(unit, uint8_t(phy), uint8_t(reg), nullptr); },
        [&] { return diagDSW_miim22_write(unit, uint8_t(phy), uint8_t(reg), val); });
}

// Runs the port initialisation of the RORO unit again and returns its result as the command's.
diagResult diagRoro_reset(int, char **) {
    return diagUnitPortInit(roroUnit());
}

diagResult diagDSW_list(int, char **) {
    diagText("\n");
    // Starts at row 1 like roroRow. A row is listed only when the device is present, is a switch
    // and has been given a unit, so the numbers shown can be typed into the unit commands.
    for (int i = 1; i < DIAG_DEV_ROWS; ++i) {
        const diagDeviceRec &r = diagDevice[i];
        if (r.present && r.kind == DIAG_DEV_SWITCH && r.unit != DIAG_NO_UNIT)
            diagTextf("    %s is Unit %d\n", r.name, int(r.unit));
    }
    return DONE;
}

diagResult diagDSW_schan(int argc, char **argv) {
    int32_t unit = 0;
    // The unit stands between the width and the address, hence first is 3 below. It is decimal
    // while address and value are hex: "schan 64 10 10" reads address 0x10 of unit 10.
    if (!dec(argv[2], &unit)) return badWord(argv, kSchanUsage);
    return schanCommand(argc, argv, 3, int(unit), true, kSchanUsage);
}

// The form of diagRoro_miim for any unit. The unit is decimal, the rest hex, and the access takes
// the low byte of the PHY and register words.
diagResult diagDSW_miim22(int argc, char **argv) {
    int32_t unit = 0;
    uint16_t phy = 0, val = 0;
    uint32_t reg = 0;
    if (!dec(argv[1], &unit) || !hex16(argv[2], &phy) || !hex32(argv[3], &reg))
        return badWord(argv, kPhy3Usage);
    bool set = argc > 4;
    if (set && !hex16(argv[4], &val)) return badWord(argv, kPhy3Usage);
    char getT[kTitle], setT[kTitle];
    sal_snprintf(getT, kTitle, "miim Reg Get unit:%d phy:0x%x addr:0x%x", int(unit), phy,
                 unsigned(reg));
    sal_snprintf(setT, kTitle, "miim Reg Set unit:%d phy:0x%x addr:0x%x val:0x%x", int(unit), phy,
                 unsigned(reg), val);
    return getSet(
        set, getT, setT, setT,
        [&] { return diagDSW_miim22_read(int(unit), uint8_t(phy), uint8_t(reg), nullptr); },
        [&] { return diagDSW_miim22_write(int(unit), uint8_t(phy), uint8_t(reg), val); });
}

diagResult diagDSW_miim45(int argc, char **argv) {
    static const char usage[] =
        "<unit> <phy_addr> <pma|pmd|wis|pcs|phy|dte|#> <addr> [<val>] (params in hex)";
    int32_t unit = 0;
    uint16_t phy = 0, dev = 0, reg = 0, val = 0;
    if (!dec(argv[1], &unit) || !hex16(argv[2], &phy) || !hex16(argv[4], &reg))
        return badWord(argv, usage);
    // The numbers are the device addresses of clause 45 MDIO, where PMA and PMD share device 1. A
    // new name must be three characters long and contain a letter that is not a hex digit, or it
    // would hide a number.
    static const struct {
        const char *name;
        uint16_t dev;
    } names[] = {{"pma", 1}, {"pmd", 1}, {"wis", 2}, {"pcs", 3}, {"phy", 4}, {"dte", 5}};
    bool named = false;
    // Only the first three characters are compared, so a longer word such as "pcsx" also selects
    // device 3.
    for (const auto &n : names) {
        if (std::strncmp(argv[3], n.name, 3) == 0) {
            dev = n.dev;
            named = true;
        }
    }
    if (!named && !hex16(argv[3], &dev)) return badWord(argv, usage);
    // Cut before the titles are formatted, so they show the device the access uses: the word 103
    // gives device 3. The register address, unlike that of clause 22, keeps its full 16 bits.
    dev &= 0xFF;
    bool set = argc > 5;
    if (set && !hex16(argv[5], &val)) return badWord(argv, usage);
    char getT[kTitle], setT[kTitle];
    sal_snprintf(getT, kTitle, "miim45 Reg Get unit:%d phy:0x%x dev:0x%x addr:0x%x", int(unit), phy,
                 dev, reg);
    sal_snprintf(setT, kTitle, "miim45 Reg Set unit:%d phy:0x%x dev:0x%x addr:0x%x val:0x%x",
                 int(unit), phy, dev, reg, val);
    return getSet(
        set, getT, setT, setT,
        [&] { return diagDSW_miim45_read(int(unit), uint8_t(phy), uint8_t(dev), reg, nullptr); },
        [&] { return diagDSW_miim45_write(int(unit), uint8_t(phy), uint8_t(dev), reg, val); });
}

// The three block commands differ only in the title's name and in the read and write functions
// handed over, which must take unit, PHY, block and register in that order, then the result
// pointer or the value.
diagResult diagDSW_imiim(int argc, char **argv) {
    return blockCommand(argc, argv, "imiim", kBlockUsage, diagDSW_imiim_read, diagDSW_imiim_write);
}

diagResult diagDSW_xmiim(int argc, char **argv) {
    return blockCommand(argc, argv, "xmiim", kBlockUsage, diagDSW_xmiim_read, diagDSW_xmiim_write);
}

diagResult diagDSW_xgxs(int argc, char **argv) {
    return blockCommand(argc, argv, "XGXS", kBlockUsage, diagDSW_xgxs_reg_get,
                        diagDSW_xgxs_reg_set);
}

// Takes unit and PHY address as words where diagRoro_ieee gets them from the port record. The
// register is masked to its low byte in both titles, matching the cast in the accesses.
diagResult diagDSW_ieee(int argc, char **argv) {
    int32_t unit = 0;
    uint16_t phy = 0, reg = 0, val = 0;
    if (!dec(argv[1], &unit) || !hex16(argv[2], &phy) || !hex16(argv[3], &reg))
        return badWord(argv, kPhy3Usage);
    bool set = argc > 4;
    if (set && !hex16(argv[4], &val)) return badWord(argv, kPhy3Usage);
    char getT[kTitle], setT[kTitle];
    sal_snprintf(getT, kTitle, "IEEE Reg Get unit:%d phy:0x%x addr:0x%hx", int(unit), phy,
                 uint16_t(reg & 0xFF));
    sal_snprintf(setT, kTitle, "IEEE Register Set unit:%d phy:0x%x addr:0x%hx val:0x%hx", int(unit),
                 phy, uint16_t(reg & 0xFF), val);
    return getSet(
        set, getT, setT, setT,
        [&] { return diagDSW_ieee_reg_get(int(unit), uint8_t(phy), uint8_t(reg), nullptr); },
        [&] { return diagDSW_ieee_reg_set(int(unit), uint8_t(phy), uint8_t(reg), val); });
}

// Reads straight through gea_schan32_read and prints the value itself, without steps. There is no
// value word, so this command cannot write.
diagResult diagDSW_schan32_rd(int argc, char **argv) {
    (void)argc;
    int32_t unit = 0;
    uint32_t addr = 0, v = 0;
    if (!dec(argv[1], &unit) || !hex32(argv[2], &addr))
        return badWord(argv, "<unit> <addr> (params in hex)");
    if (gea_schan32_read(int(unit), addr, &v) == DONE)
        diagTextf("(%d) 0x%08x = 0x%08x [%s]\n", int(unit), unsigned(addr), unsigned(v),
                  _l2b(v, '1', '0'));
    else
        diagTextf("Error: unit %d: 0x%08x: read failed\n", int(unit), unsigned(addr));
    // A failed read is reported by the printed error line alone; the command's result is DONE in
    // both cases.
    return DONE;
}

diagResult diagDSW_schan64_rd(int argc, char **argv) {
    (void)argc;
    int32_t unit = 0;
    uint32_t addr = 0;
    if (!dec(argv[1], &unit) || !hex32(argv[2], &addr))
        return badWord(argv, "<unit> <addr> (params in hex)");
    // The two words are printed with v[0] first, as the upper half: v[0] = 1 and v[1] = 2 show as
    // 0x0000000100000002.
    uint32_t v[2] = {0, 0};
    if (gea_schan64_read(int(unit), addr, v) == DONE)
        diagTextf("(%d) 0x%08x = 0x%08x%08x\n", int(unit), unsigned(addr), unsigned(v[0]),
                  unsigned(v[1]));
    else
        diagTextf("Error: unit %d: 0x%08x: read failed\n", int(unit), unsigned(addr));
    return DONE;
}

diagResult diagDSW_pci(int argc, char **argv) {
    static const char usage[] = "<unit> <bar> <offset> [<val>]";
    int32_t unit = 0, bar = 0;
    uint32_t off = 0, val = 0;
    // The bar is limited to 0 to 7 together with the parsing, so a bar outside that range gets the
    // usage line just like a word that is no number.
    if (!dec(argv[1], &unit) || !dec(argv[2], &bar) || bar < 0 || bar > 7 || !hex32(argv[3], &off))
        return badWord(argv, usage);
    bool set = argc > 4;
    if (set && !hex32(argv[4], &val)) return badWord(argv, usage);
    pciDevice *d = pciFromUnit(int(unit));
    // A unit without a PCI device fails without a message, before any access.
    if (d == nullptr) return FAILED;
    const char *getT = "BOOLTEST(pciRegisterGet(pciDev, bar, off, NULL))";
    // The PCI functions return an int; comparing it with 0 gives the step a plain yes or no. The
    // titles are fixed texts, so the unit, bar and offset do not appear in them.
    return getSet(
        set, getT, "BOOLTEST(pciRegisterSet(pciDev, bar, off, val))", getT,
        [&] { return pciRegisterGet(d, int(bar), off, nullptr) != 0; },
        [&] { return pciRegisterSet(d, int(bar), off, val) != 0; });
}

diagResult diagDSW_socpci(int argc, char **argv) {
    static const char usage[] = "<unit> <offset> [<val>]";
    int32_t unit = 0;
    uint32_t off = 0, val = 0;
    if (!dec(argv[1], &unit) || !hex32(argv[2], &off)) return badWord(argv, usage);
    // A unit outside 0 to 17 fails silently, unlike a word that does not parse. This comes before
    // the value is looked at, so for such a unit a bad value word prints no usage either.
    if (unit < 0 || unit > 17) return FAILED;
    bool set = argc > 3;
    if (set && !hex32(argv[3], &val)) return badWord(argv, usage);
    // The outcome is gathered here instead of in diagStep, which therefore gets nullptr. It starts
    // at PASSED; SKIPPED and DONE leave it alone and a FAILED is never replaced. A failed write
    // followed by a passed read gives FAILED; a skipped write and a passed read give PASSED.
    diagResult rv = PASSED;
    auto take = [&rv](diagResult r) {
        if (r != SKIPPED && r != DONE && rv != FAILED) rv = r;
    };
    const char *getT = "diagDSW_socpci_read(unit, off, NULL)";
    ++gLevel;
    if (set)
        take(diagStep(nullptr, "diagDSW_socpci_write(unit, off, val)",
                      [&] { return diagDSW_socpci_write(int(unit), off, val); }));
    // Runs for both forms: as the get itself, or as the read-back after a write, whatever the
    // write returned.
    take(diagStep(nullptr, getT, [&] { return diagDSW_socpci_read(int(unit), off, nullptr); }));
    --gLevel;
    return rv;
}

// The configuration-space counterpart of diagDSW_pci: the same device lookup and silent failure
// for an unknown unit, but no bar, since the offset alone selects the register.
diagResult diagDSW_cfg(int argc, char **argv) {
    static const char usage[] = "<unit> <offset> [<val>]";
    int32_t unit = 0;
    uint32_t off = 0, val = 0;
    if (!dec(argv[1], &unit) || !hex32(argv[2], &off)) return badWord(argv, usage);
    bool set = argc > 3;
    if (set && !hex32(argv[3], &val)) return badWord(argv, usage);
    pciDevice *d = pciFromUnit(int(unit));
    if (d == nullptr) return FAILED;
    const char *getT = "BOOLTEST(pciConfigGet(pciDev, off, NULL))";
    return getSet(
        set, getT, "BOOLTEST(pciConfigSet(pciDev, off, val))", getT,
        [&] { return pciConfigGet(d, off, nullptr) != 0; },
        [&] { return pciConfigSet(d, off, val) != 0; });
}

diagResult diagBrad_dbsel(int argc, char **argv) {
    bool receive = false;
    int32_t counter = 0;
    if (debugCounter(argv, kDbselUsage, &receive, &counter) == FAILED) return FAILED;
    // Without a list all 32 bits are selected. A first list word starting with 'n' selects none,
    // and any other list starts from 0 and adds its bits: "dbsel r 2 0 4" gives the mask 0x11.
    uint32_t mask = 0xFFFFFFFFu;
    if (argc > 3) {
        mask = 0;
        if (argv[3][0] != 'n') {
            for (int i = 3; i < argc; ++i) {
                int32_t bit = 0;
                if (!dec(argv[i], &bit)) return badWord(argv, kDbselUsage);
                // Bit numbers are decimal. One outside 0 to 31 is ignored without a message, which
                // also keeps the shift within the width of the mask; naming a bit twice changes
                // nothing.
                if (bit >= 0 && bit <= 31) mask |= 1u << bit;
            }
        }
    }
    // Reached only when every list word has parsed, so a bad word halfway through the list leaves
    // the counter's selection as it was.
    return diagDSW_debug_sel(receive, int(counter), mask);
}

diagResult diagBrad_dbget(int, char **argv) {
    bool receive = false;
    int32_t counter = 0, sysport = 0;
    if (debugCounter(argv, kDbgetUsage, &receive, &counter) == FAILED) return FAILED;
    // The system port is a decimal number. It is translated through its port record, because the
    // counter is read by the switch's own port number, dsw_port; port2info supplies the text that
    // goes with it.
    if (!dec(argv[3], &sysport)) return badWord(argv, kDbgetUsage);
    diagPortRec *p = getSysPort(int(sysport));
    // An unknown system port ends the command before any counter is read.
    if (p == nullptr) return FAILED;
    return diagDSW_debug_get(receive, int(counter), p->dsw_port, port2info(p, false, "", 0));
}

// Clears one counter of one direction; no port is given, in contrast to diagBrad_dbget. The
// counter obeys the same limits as in the other two debug commands, as all three go through
// debugCounter.
diagResult diagBrad_dbclr(int, char **argv) {
    bool receive = false;
    int32_t counter = 0;
    if (debugCounter(argv, kDbclrUsage, &receive, &counter) == FAILED) return FAILED;
    return diagDSW_debug_clr(receive, int(counter));
}

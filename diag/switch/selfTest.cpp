// The layer's engineering tools: self-tests, the VLAN list, the cable test, the XFP fault signal
// and the table index and dump.
#include "diag/switch/selfTest.h"

#include <cstdio>
#include <cstdlib>

#include "diag/core/result.h"
#include "diag/switch/loopback.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/core/time.h"
#include "soc/bist.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/mem.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"

diagDumpTableFn diagDSW_do_dump_table = nullptr;
diagFormatPbmpFn diagDSW_format_pbmp = nullptr;

namespace {

constexpr uint32_t kBistVerbose = DK_ERR | DK_VERBOSE | DK_SOCMEM;  // 0x210004
constexpr uint32_t kBistQuiet = DK_ERR;                             // 0x200000

// The debug classes cut down around a self-test body and put back as they were.
template <typename Body>
diagResult bist(int unit, Body body) {
    if (unit == DSW_ABSENT_UNIT) return SKIPPED;
    dswdiag::message("", 0);
    const uint32_t before = debugk_select(diagDSWHooks.verbose ? kBistVerbose : kBistQuiet);
    diagResult rv = body();
    debugk_select(before);
    return rv;
}

// Cable-test registers of the PHY: the expansion register select and its data.
constexpr uint8_t kExpSelect = 0x17, kExpData = 0x15;
constexpr uint16_t kExpStatusFinished = 0x0001;
constexpr int kCablePolls = 3, kCablePollSeconds = 2;

const char *yesNo(uint16_t status, uint16_t bit) {
    return (status & bit) ? "Yes" : "NO";
}

void statusLines(uint16_t s) {
    dswdiag::textf("All Channels Finished      %s\n", yesNo(s, 0x0001));
    dswdiag::textf("Any Channel     Open/Short %s\n", yesNo(s, 0x0002));
    for (int ch = 0; ch < 4; ++ch)
        dswdiag::textf("Channel %d Open/Short  Done %s\n", ch + 1,
                       yesNo(s, uint16_t(0x0010 << ch)));
    for (int ch = 0; ch < 4; ++ch)
        dswdiag::textf("Channel %d Open/Short Found %s\n", ch + 1,
                       yesNo(s, uint16_t(0x0100 << ch)));
    for (int ch = 0; ch < 4; ++ch)
        dswdiag::textf("Channel %d            Error %s\n", ch + 1,
                       yesNo(s, uint16_t(0x1000 << ch)));
    dswdiag::message("\n", 0);
}

constexpr uint32_t kXfpFaultBase = 0x1F88;
constexpr uint32_t kCmicWindow = 0x10000;      // bytes of the CMIC register window
constexpr uint32_t kSingleCopyFlag = 0x10000;  // the table's first block holds its only copy
constexpr char kDumpUsage[] =
    "dumptbl <unit> <mem_index> <copyno> <entry_index> <count> <flag>\n"
    "flag: 1:RAW|2:HEX|4:ALL|8:CHANGED|0:DEFAULT\n";

}  // namespace

diagResult diagDSW_GEA_bist(int unit) {
    if (unit == DSW_ABSENT_UNIT) return SKIPPED;
    diagResult rv = bist(unit, [&] { return soc_bist_all(unit) < 0 ? FAILED : PASSED; });
    dswdiag::message("**** CARD MUST BE RESET before using this device again !!!\n", 0);
    return rv;
}

diagResult diagDSW_FBHX_bist(int unit) {
    return bist(unit, [] { return SKIPPED; });
}

diagResult diagDSW_BRAD_bist(int unit) {
    return bist(unit, [] { return SKIPPED; });
}

diagResult diagDSW_dump_vlans(int unit) {
    dsw_vlan_data_t *list = nullptr;
    int count = 0;
    if (dsw_vlan_list(unit, &list, &count) < 0) return FAILED;
    dswdiag::message("\n", 0);
    for (int i = 0; i < count; ++i) {
        char members[256], untagged[256], membersHex[SHR_PBMP_FMT_LEN],
            untaggedHex[SHR_PBMP_FMT_LEN];
        _shr_pbmp_format(list[i].port_bitmap, membersHex);
        _shr_pbmp_format(list[i].ut_port_bitmap, untaggedHex);
        if (diagDSW_format_pbmp != nullptr) {
            diagDSW_format_pbmp(unit, members, sizeof members, list[i].port_bitmap);
            diagDSW_format_pbmp(unit, untagged, sizeof untagged, list[i].ut_port_bitmap);
        } else {
            std::snprintf(members, sizeof members, "%s", membersHex);
            std::snprintf(untagged, sizeof untagged, "%s", untaggedHex);
        }
        dswdiag::textf("vlan %d unit %d\tports %s (%s), untagged %s (%s)\n", list[i].vlan_tag, unit,
                       members, membersHex, untagged, untaggedHex);
    }
    dswdiag::message("\n", 0);
    dsw_vlan_list_destroy(unit, list, count);
    return PASSED;
}

diagResult diagDSW_phy_cable_test(int unit, int port) {
    const int addr = soc_phy_addr_of_port(unit, port);
    if (!diag_port_has_phy(unit, port) || addr < 0) return SKIPPED;
    const uint8_t phy = uint8_t(addr);
    diagResult rv = DONE;
    auto write = [&](const char *text, uint8_t reg, uint16_t value) {
        dswdiag::step(&rv, text, [&] { return soc_miim_write(unit, phy, reg, value); });
    };
    auto read = [&](uint16_t *value) {
        uint16_t v = 0;
        bool ok = dswdiag::step(&rv, "soc_miim_read( unit, phy_addr, 0x15, &v)",
                                [&] { return soc_miim_read(unit, phy, kExpData, &v); }) == PASSED;
        if (ok) *value = v;
        return ok;
    };
    write("soc_miim_write(unit, phy_addr, 0x17, 0x0f10)", kExpSelect, 0x0f10);
    write("soc_miim_write(unit, phy_addr, 0x15, 0x0003)", kExpData, 0x0003);
    write("soc_miim_write(unit, phy_addr, 0x17, 0x0f11)", kExpSelect, 0x0f11);
    uint16_t status = 0;
    for (int poll = 0; poll < kCablePolls; ++poll) {
        sal_sleep(kCablePollSeconds);
        read(&status);
        if (status & kExpStatusFinished) break;
    }
    statusLines(status);
    for (int pairs = 0; pairs < 2; ++pairs) {
        write(pairs == 0 ? "soc_miim_write(unit, phy_addr, 0x17, 0x0f12)"
                         : "soc_miim_write(unit, phy_addr, 0x17, 0x0f13)",
              kExpSelect, uint16_t(0x0f12 + pairs));
        uint16_t lengths = 0;
        read(&lengths);
        dswdiag::textf("Channel %d Length %d Meters\n", 2 * pairs + 1, lengths & 0xff);
        dswdiag::textf("Channel %d Length %d Meters\n", 2 * pairs + 2, lengths >> 8);
    }
    write("soc_miim_write(unit, phy_addr, 0x17, 0x0000)", kExpSelect, 0x0000);
    return rv;
}

void dravin_xfp_fault(int index, int on) {
    const int unit = diagDSWUnitMap[DSW_DEV_RORO];
    // Only words inside the device's register window are written.
    if (index < 0 || !soc_unit_valid(unit)) return;
    const uint32_t offset = kXfpFaultBase + 4 * uint32_t(index);
    if (offset > kCmicWindow - 4) return;
    soc_cmic_write(unit, offset, on ? 1 : 0);
}

diagResult diagDSW_dumptabidx(int, char **) {
    diagTextf("\nMEM TABLES:\n");
    for (soc_mem_t mem = 0; mem < NUM_SOC_MEM; ++mem)
        if (SOC_MEM_IS_VALID(0, mem)) diagTextf("\n%s = %d", SOC_MEM_NAME(0, mem), mem);
    return DONE;
}

diagResult diagDSW_dumptable(int argc, char **argv) {
    if (argc < 7) {
        diagTextf("Usage: %s", kDumpUsage);
        return DONE;
    }
    const int unit = std::atoi(argv[1]);
    const int mem = std::atoi(argv[2]);
    const int copy = std::atoi(argv[3]);
    const int index = std::atoi(argv[4]);
    int count = std::atoi(argv[5]);
    const uint32_t flags = uint32_t(std::strtoul(argv[6], nullptr, 10));
    if (!soc_unit_valid(unit)) {
        diagTextf("Error, unit out of range: %d\n", unit);
        return DONE;
    }
    if (mem < 0 || mem >= NUM_SOC_MEM || !SOC_MEM_IS_VALID(unit, mem)) {
        diagTextf("Error, mem_index out of range: min=%d max=%d\n", 0, NUM_SOC_MEM - 1);
        return DONE;
    }
    const soc_mem_info_t &info = SOC_MEM_INFO(unit, mem);
    const int minCopy = info.minblock;
    const int maxCopy = (info.flags & kSingleCopyFlag) ? info.minblock : info.maxblock;
    if (copy < minCopy || copy > maxCopy) {
        diagTextf("Error, copyno out of range: min=%d max=%d\n", minCopy, maxCopy);
        return DONE;
    }
    const int last = SOC_MEM_INDEX_MAX(unit, mem);
    if (index < info.index_min || index > last) {
        diagTextf("Error, entry_index out of range: min=%d max=%d\n", info.index_min, last);
        return DONE;
    }
    if (count <= 0 || count > last - index + 1) count = last - index + 1;
    if (diagDSW_do_dump_table == nullptr) {
        diagTextf("dumptbl: no table dump connected\n");
        return DONE;
    }
    diagDSW_do_dump_table(unit, mem, copy, index, count, flags);
    return DONE;
}

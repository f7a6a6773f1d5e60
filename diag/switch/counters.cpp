// Port counters and error checks over the driver's software counters and the switch API's
// statistics.
#include "diag/switch/counters.h"

#include <cstdio>

#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "dsw/stat.h"
#include "soc/counter/counter.h"
#include "soc/drv/control.h"
#include "soc/reg.h"

// The statistic kinds' names are the switch API's own.
const char *const (&diagDSWStatNames)[104] = dsw_stat_names;

const char *diagDSW_stat_name(int kind) {
    return kind >= 0 && kind < 104 ? diagDSWStatNames[kind] : nullptr;
}

const soc_reg_t diagDSW_hg_errors[] = {
    ITPKTr,  IRPKTr,   IRJBRr,   IRFCSr,   ITFCSr,   IROVRr,  ITOVRr,   IRUNDr,  ITUFLr,
    IRFRGr,  ITFRGr,   IRFLRr,   IRERPKTr, IRERBYTr, IRJUNKr, IRDISCr,  IPDISCr, ISDISCr,
    IHOLD0r, IHOLD1r,  IHOLD2r,  IHOLD3r,  IHOLD4r,  IHOLD5r, IHOLD6r,  IHOLD7r, IHOLD8r,
    IHOLD9r, IHOLD10r, IHOLD11r, IHOLD12r, IHOLD13r, ITERRr,  INVALIDr,
};
const soc_reg_t diagDSW_ge_errors[] = {
    GTPKTr,  GRPKTr,  GRFCSr,   GRUNDr,   GRFRGr,   GROVRr,   GRJBRr,   GRCDEr,  GRDROPr,
    GRDISCr, GHOLD0r, GHOLD1r,  GHOLD2r,  GHOLD3r,  GHOLD4r,  GHOLD5r,  GHOLD6r, GHOLD7r,
    GHOLD8r, GHOLD9r, GHOLD10r, GHOLD11r, GHOLD12r, GHOLD13r, INVALIDr,
};
const soc_reg_t diagDSW_xe_errors[] = {
    ITPKTr, IRPKTr, IRFCSr, IRJBRr, IROVRr, IRUNDr, IRFLRr, IRFRGr, IRDROPr, IRDISCr, INVALIDr,
};
const soc_reg_t diagDSW_hg_error_check[] = {
    IRJBRr,  IRFCSr,  IROVRr, IRUNDr, IRFRGr, IRFLRr, IRERPKTr, IRERBYTr, IRJUNKr,  IRDISCr,
    IPDISCr, ISDISCr, ITERRr, ITFCSr, ITOVRr, ITUFLr, ITFRGr,   ITABRTr,  INVALIDr,
};
const soc_reg_t diagDSW_ge_error_check[] = {
    GRFCSr, GRDROPr, GRDISCr, GRUNDr, GRFRGr, GRCDEr, INVALIDr,
};
const soc_reg_t diagDSW_xe_error_check[] = {
    IRFCSr, IRUNDr, IROVRr, IRFRGr, IRERPKTr, IRERBYTr, XRDROPr, XPDISCr, ITOVRr, ITERRr, INVALIDr,
};

namespace {

enum class PortClass { None, VaDur, Ge, Xe };

// The first of the VaDur, 1G and 10G groups that holds the port.
PortClass classOf(int unit, int port) {
    if (!soc_unit_valid(unit)) return PortClass::None;
    const soc_info_t &si = SOC_INFO(unit);
    if (dswdiag::member(si.hg, port)) return PortClass::VaDur;
    if (dswdiag::member(si.ge, port)) return PortClass::Ge;
    if (dswdiag::member(si.xe, port)) return PortClass::Xe;
    return PortClass::None;
}

// Counters of the class, by the order of the totals' table.
struct Totals {
    soc_reg_t rxBytes, txBytes, rxFrames, txFrames;
};
Totals totalsOf(PortClass c) {
    if (c == PortClass::Ge) return {GRBYTr, GTBYTr, GRPKTr, GTPKTr};
    return {IRBYTr, ITBYTr, IRPKTr, ITPKTr};
}

// Whether the unit's chip describes the counter: the family's lists name counters that not every
// chip of it has.
bool onChip(int unit, soc_reg_t reg) {
    return reg >= 0 && reg < NUM_SOC_REG && SOC_REG_IS_VALID(unit, reg);
}

// One counter of a list: a read that fails shows the counter's error line and leaves *value at 0.
// A counter the chip lacks is such a read for the port counter commands (`lacking` set); the
// checks of the tests pass it over without a line.
bool readCounter(int unit, int port, soc_reg_t reg, uint64_t *value, bool lacking = false) {
    *value = 0;
    if (reg < 0 || reg >= NUM_SOC_REG) return false;
    if (!onChip(unit, reg) && !lacking) return false;
    if (!onChip(unit, reg) || soc_counter_get(unit, port, reg, 0, value) < 0) {
        *value = 0;
        dswdiag::textf("%s Error\n", SOC_REG_NAME(unit, reg));
        return false;
    }
    return true;
}

// The shared body of the octets and frames totals.
diagResult showTotals(int unit, int port, const char *label, uint32_t *rx, uint32_t *tx,
                      bool frames) {
    uint64_t in = 0, out = 0;
    PortClass c = classOf(unit, port);
    if (c != PortClass::None) {
        Totals t = totalsOf(c);
        readCounter(unit, port, frames ? t.rxFrames : t.rxBytes, &in, true);
        readCounter(unit, port, frames ? t.txFrames : t.txBytes, &out, true);
    }
    if (rx != nullptr || tx != nullptr) {
        if (rx != nullptr) *rx = uint32_t(in);
        if (tx != nullptr) *tx = uint32_t(out);
        return PASSED;
    }
    dswdiag::textf("%s RX=0x%08x%08x TX=0x%08x%08x\n", label != nullptr ? label : "",
                   unsigned(in >> 32), unsigned(in), unsigned(out >> 32), unsigned(out));
    return PASSED;
}

// The statistics of kinds 0..last; `all` shows the bare name of a kind the API does not answer.
void showStats(int unit, int port, const char *title, int last, bool all) {
    if (title != nullptr) dswdiag::textf("%s\n", title);
    for (int kind = 0; kind <= last; ++kind) {
        uint64_t v = 0;
        if (dsw_stat_get(unit, port, kind, &v) == 0)
            dswdiag::textf("    %-40s 0x%08x%08x\n", diagDSWStatNames[kind], unsigned(v >> 32),
                           unsigned(v));
        else if (all)
            dswdiag::textf("    %-40s\n", diagDSWStatNames[kind]);
    }
}

}  // namespace

diagResult diagDSW_port_counter(int unit, int port, const char *label, int reg) {
    if (!onChip(unit, reg) || (SOC_REG_INFO(unit, reg).flags & SOC_REG_FLAG_COUNTER) == 0) {
        dswdiag::message("Specified index is not a counter.\n", 0);
        return FAILED;
    }
    char name[128];
    std::snprintf(name, sizeof name, "%s %s(%d)", label != nullptr ? label : "", "?", reg);
    uint64_t v = 0;
    if (soc_counter_get(unit, port, reg, 0, &v) >= 0)
        dswdiag::textf("%s = 0x%08x%08x\n", name, unsigned(v >> 32), unsigned(v));
    return DONE;
}

diagResult diagDSW_port_stats(int unit, int port, const char *title) {
    showStats(unit, port, title, 52, true);
    return DONE;
}

diagResult diagDSW_port_ifstat(int unit, int port, const char *title) {
    showStats(unit, port, title, 15, false);
    return DONE;
}

diagResult diagDSW_port_octets(int unit, int port, const char *label, uint32_t *rx, uint32_t *tx) {
    return showTotals(unit, port, label, rx, tx, false);
}

diagResult diagDSW_port_frames(int unit, int port, const char *label, uint32_t *rx, uint32_t *tx) {
    return showTotals(unit, port, label, rx, tx, true);
}

diagResult diagDSW_port_stats_clear(int unit, int port) {
    return dsw_stat_clear(unit, port) < 0 ? FAILED : PASSED;
}

diagResult diagDSW_port_errors(int unit, int port, const char *title) {
    if (title != nullptr) dswdiag::textf("%s Error/Misc Counters\n", title);
    const soc_reg_t *list = nullptr;
    switch (classOf(unit, port)) {
        case PortClass::VaDur:
            list = diagDSW_hg_errors;
            break;
        case PortClass::Ge:
            list = diagDSW_ge_errors;
            break;
        case PortClass::Xe:
            list = diagDSW_xe_errors;
            break;
        case PortClass::None:
            return FAILED;
    }
    for (; *list != INVALIDr; ++list) {
        uint64_t v;
        if (readCounter(unit, port, *list, &v, true))
            dswdiag::textf("        %-8s = 0x%08x%08x\n", SOC_REG_NAME(unit, *list),
                           unsigned(v >> 32), unsigned(v));
    }
    return DONE;
}

diagResult diagDSW_error_check(int unit, int port, const char *label) {
    const soc_reg_t *list = nullptr;
    switch (classOf(unit, port)) {
        case PortClass::VaDur:
            list = diagDSW_hg_error_check;
            break;
        case PortClass::Ge:
            list = diagDSW_ge_error_check;
            break;
        case PortClass::Xe:
            list = diagDSW_xe_error_check;
            break;
        case PortClass::None:
            return FAILED;
    }
    diagResult result = PASSED;
    for (; *list != INVALIDr; ++list) {
        uint64_t v;
        // Only the low word counts, as the check has always read it.
        if (readCounter(unit, port, *list, &v) && uint32_t(v) != 0) {
            dswdiag::textf("%s %-8s = 0x%08x\n", label != nullptr ? label : "",
                           SOC_REG_NAME(unit, *list), unsigned(uint32_t(v)));
            result = FAILED;
        }
    }
    return result;
}

diagResult diagDSW_pair_stats(int unit1, int port1, int unit2, int port2, uint8_t receive,
                              uint32_t *high1, uint32_t *low1, uint32_t *high2, uint32_t *low2) {
    uint64_t first = 0, second = 0;
    PortClass c1 = classOf(unit1, port1), c2 = classOf(unit2, port2);
    if (c1 != PortClass::None)
        readCounter(unit1, port1, receive ? totalsOf(c1).rxFrames : totalsOf(c1).txFrames, &first);
    if (c2 != PortClass::None)
        readCounter(unit2, port2, receive ? totalsOf(c2).txFrames : totalsOf(c2).rxFrames, &second);
    *high1 = uint32_t(first >> 32);
    *low1 = uint32_t(first);
    *high2 = uint32_t(second >> 32);
    *low2 = uint32_t(second);
    return PASSED;
}

diagResult diagDSW_xmac_rem_lb(int unit, int port, uint8_t enable) {
    diagResult result = DONE;
    const uint64_t want = enable ? 1 : 0;
    uint64_t ctrl = 0, got = 0;
    const bool known = soc_unit_valid(unit) && onChip(unit, MAC_CTRLr);
    auto read = [&]() {
        if (!known) return -4;
        return soc_reg_read(unit, MAC_CTRLr, soc_reg_addr(unit, MAC_CTRLr, port, 0), &ctrl);
    };
    bool readOk = dswdiag::step(&result, "READ_MAC_CTRLr(unit, port, &ctrl)", read) == PASSED;
    dswdiag::fieldStep("FIELD_SET(unit, MAC_CTRLr, RMTLOOPf, &ctrl, u64_v)", [&]() {
        if (readOk) soc_reg64_field_set(unit, MAC_CTRLr, &ctrl, RMTLOOPf, want);
    });
    // A value that was not read is not written back.
    dswdiag::step(&result, "WRITE_MAC_CTRLr(unit, port, ctrl)", [&]() {
        if (!readOk) return -1;
        return soc_reg_write(unit, MAC_CTRLr, soc_reg_addr(unit, MAC_CTRLr, port, 0), ctrl);
    });
    readOk = dswdiag::step(&result, "READ_MAC_CTRLr(unit, port, &ctrl)", read) == PASSED;
    dswdiag::fieldStep("FIELD_GET(unit, MAC_CTRLr, RMTLOOPf, ctrl, u64_t)", [&]() {
        got = readOk ? soc_reg64_field_get(unit, MAC_CTRLr, ctrl, RMTLOOPf) : 0;
    });
    dswdiag::step(&result, "(((U32)u64_t) == ((U32)u64_v) ? DIAG_PASS : DIAG_FAIL)",
                  [&]() { return uint32_t(got) == uint32_t(want) ? PASSED : FAILED; });
    return result;
}

// DIR546x cable diagnostics: the cable_diag slot and the test by the PHY's own engine.
#include <initializer_list>

#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/phy/phy.h"
#include "soc/phy/phy546x.h"
#include "soc/property.h"

namespace {

// Number of status reads before a pass gives up. Each read follows a 1 ms sleep, so a test gets at
// least 50 ms to finish.
constexpr int CDIAG_POLLS = 50;

void miim_lock(int unit) {
    sal_mutex_take(SOC_CONTROL(unit)->miim_mutex, -1);
}
void miim_unlock(int unit) {
    sal_mutex_give(SOC_CONTROL(unit)->miim_mutex);
}

// An address without a port gives null, which the set-up and the pass turn into SOC_E_PARAM.
phy_ctrl_t *pc_of_addr(int unit, int phy_addr) {
    int port = soc_phy_addr_to_port(unit, phy_addr);
    return port < 0 ? nullptr : phy_port_info[unit][port].ext_pc;
}

int raw_rd(int unit, phy_ctrl_t *pc, uint8_t reg, uint16_t *v) {
    return pc->read(unit, pc->phy_id, reg, v);
}
int raw_wr(int unit, phy_ctrl_t *pc, uint8_t reg, uint16_t v) {
    return pc->write(unit, pc->phy_id, reg, v);
}
// The selector goes into 0x17 first, then the data through 0x15. If the selector write fails the
// data is held back, as it would land in whatever register was selected before.
int exp_wr(int unit, phy_ctrl_t *pc, uint16_t reg, uint16_t v) {
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x17, reg));
    return raw_wr(unit, pc, 0x15, v);
}
int exp_rd(int unit, phy_ctrl_t *pc, uint16_t reg, uint16_t *v) {
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x17, reg));
    return raw_rd(unit, pc, 0x15, v);
}

// The parameter sets: the link-up pass and passes 1 to 3.
constexpr cdiag_pass_t kLinkUpPass = {
    1, {0, 0, 0, 0, 0, 0, 0x012C, 0x00C8, 0x00A0, 0x6096, 0x0207}, 0, 0, 0, 0};
// Tried in this order on a port without link until a result has bit 0x0002. With again at 0 all
// eleven words are written; the link-up set above has again at 1, so its six leading zeros never
// reach the PHY.
constexpr cdiag_pass_t kPasses[3] = {
    {0,
     {0x5014, 0x0ED8, 0x0AF0, 0x047E, 0x0A14, 0x3C00, 0x0640, 0x00FA, 0x012C, 0x0A60, 0x000B},
     0,
     0,
     0,
     0},
    {0,
     {0xFFFF, 0x04B0, 0x0320, 0x0320, 0x608C, 0xA000, 0x03E8, 0x0258, 0x00B4, 0x0A14, 0x000B},
     0,
     0,
     0,
     0},
    {0,
     {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x608C, 0xA000, 0x03E8, 0x0258, 0x00B4, 0x0A14, 0x000B},
     0,
     0,
     0,
     0},
};

// Two lengths share a word, low byte first: len_ab 0x2A1E gives 30 for pair 0 and 42 for pair 1.
void take_lengths(const cdiag_pass_t &p, cable_diag_report_t *r) {
    r->pair_len[0] = p.len_ab & 0xFF;
    r->pair_len[1] = p.len_ab >> 8;
    r->pair_len[2] = p.len_cd & 0xFF;
    r->pair_len[3] = p.len_cd >> 8;
}

// A DIR5464 rev 0 reports a long pair beside a short one of the same two: the short one's length
// holds for both.
void rev0_correct(int *len, int a, int b) {
    // Lengths of 60 and 150 become 60 and 60, while 100 and 135 stay. The second test cannot undo
    // the first, since by then both are below 128.
    if (len[a] < 128 && len[b] > 140) len[b] = len[a];
    if (len[b] < 128 && len[a] > 140) len[a] = len[b];
}

// The test with the link up: the measurement block alone, no reset. It holds the MII lock like
// the link-down test, so that no other access moves the selector between its writes.
int cable_diag_link_up(int unit, int port, phy_ctrl_t *pc, cable_diag_report_t *r) {
    uint16_t aux = 0;
    SOC_IF_ERROR_RETURN(raw_rd(unit, pc, 0x19, &aux));
    // Unless both bits of 0x0600 are set nothing is measured, and the report is cut to two pairs
    // of unknown length.
    if ((aux & 0x0600) != 0x0600) {
        r->npairs = 2;
        r->pair_len[0] = r->pair_len[1] = -1;
        return SOC_E_NONE;
    }
    cdiag_pass_t pass = kLinkUpPass;
    miim_lock(unit);
    int rv = phy_5464_cable_diag_pass(unit, soc_phy_addr_of_port(unit, port), &pass);
    miim_unlock(unit);
    SOC_IF_ERROR_RETURN(rv);
    take_lengths(pass, r);
    if (pc->phy_model == 11 && pc->phy_rev == 0) {
        rev0_correct(r->pair_len, 0, 1);
        rev0_correct(r->pair_len, 2, 3);
    }
    return SOC_E_NONE;
}

int cable_diag_link_down(int unit, int port, cable_diag_report_t *r) {
    int addr = soc_phy_addr_of_port(unit, port);
    miim_lock(unit);
    int rv = phy_5464_cable_diag_setup(unit, addr);
    if (rv < 0) {
        miim_unlock(unit);
        return rv;
    }
    // A pass writes its results into the struct, so it works on a copy of the constant set. If no
    // pass sets bit 0x0002, the third one's result is reported.
    cdiag_pass_t pass = kPasses[0];
    rv = phy_5464_cable_diag_pass(unit, addr, &pass);
    for (int i = 1; i < 3 && rv >= 0 && !(pass.result & 0x0002); ++i) {
        pass = kPasses[i];
        rv = phy_5464_cable_diag_pass(unit, addr, &pass);
    }
    if (rv >= 0) {
        uint16_t res = pass.result;
        if (res & 0x0002) r->state = CABLE_STATE_OPENSHORT;
        for (int p = 0; p < 4; ++p) {
            // A result of 0x2103 makes pair 0 OPENSHORT (0x0100) and pair 1 UNKNOWN (0x2000). If a
            // pair has both of its bits set, OPENSHORT wins.
            if (res & (0x0100 << p)) {
                r->pair_state[p] = CABLE_STATE_OPENSHORT;
            } else if (res & (0x1000 << p)) {
                r->pair_state[p] = CABLE_STATE_UNKNOWN;
            }
        }
        take_lengths(pass, r);
    }
    miim_unlock(unit);
    // The passes leave test values in the PHY, so the set-up runs again even after a failed pass.
    // If both fail, the pass's error is returned.
    int rs = _phy_5464_reset_setup(unit, port);
    if (rv < 0) return rv;
    return rs < 0 ? rs : SOC_E_NONE;
}

}  // namespace

// The software method is the default. A non-zero cable_diag_hw property picks the engine, which
// models 11 and 12 accept and model 9 does not.
int phy_5464_cable_diag(int unit, int port, void *report) {
    auto *r = static_cast<cable_diag_report_t *>(report);
    if (r == nullptr) return SOC_E_PARAM;
    phy_ctrl_t *pc = phy_port_info[unit][port].ext_pc;
    if (pc->phy_model != 9 && pc->phy_model != 11 && pc->phy_model != 12) return SOC_E_UNAVAIL;
    r->state = CABLE_STATE_OK;
    r->npairs = 4;
    r->len_tolerance = 0;
    for (int i = 0; i < 4; ++i) {
        r->pair_state[i] = CABLE_STATE_OK;
        r->pair_len[i] = -1;  // lengths stay defined whatever the test returns
    }
    if (soc_property_get(unit, "cable_diag_hw", 0) == 0) {
        miim_lock(unit);
        int rv = phy_5464_cable_diag_sw(unit, soc_phy_addr_of_port(unit, port), r);
        miim_unlock(unit);
        // A positive result means that a linked pair was measured in place; skipping the set-up
        // keeps that link up.
        if (rv > 0) return rv;
        int rs = _phy_5464_reset_setup(unit, port);
        if (rv < 0) return rv;
        return rs < 0 ? rs : rv;
    }
    if (pc->phy_model != 11 && pc->phy_model != 12) return SOC_E_UNAVAIL;
    uint16_t stat = 0;
    SOC_IF_ERROR_RETURN(raw_rd(unit, pc, 0x11, &stat));
    if (stat & 0x0100) return cable_diag_link_up(unit, port, pc, r);
    return cable_diag_link_down(unit, port, r);
}

// The caller must hold the MII lock, since the selectors written to 0x17, 0x18 and 0x1C decide
// where the next access lands. The first error ends the sequence.
int phy_5464_cable_diag_setup(int unit, int phy_addr) {
    phy_ctrl_t *pc = pc_of_addr(unit, phy_addr);
    if (pc == nullptr) return SOC_E_PARAM;
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x1C, 0x7C00));
    SOC_IF_ERROR_RETURN(raw_rd(unit, pc, 0x1C, &v));
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x1C, uint16_t((v & 0xFFFE) | 0x8000)));
    SOC_IF_ERROR_RETURN(raw_rd(unit, pc, 0x00, &v));
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x00, 0x0040));
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x18, 0x0007));
    SOC_IF_ERROR_RETURN(raw_rd(unit, pc, 0x18, &v));
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x18, uint16_t(v | 0x0800)));
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x18, 0x7007));
    SOC_IF_ERROR_RETURN(raw_rd(unit, pc, 0x18, &v));
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x18, uint16_t((v & 0xFDFF) | 0x8000)));
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x17, 0x0000));
    SOC_IF_ERROR_RETURN(raw_rd(unit, pc, 0x15, &v));
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x15, 0xF8B5));
    // Together with selector 0x0000 above, this gives pairs 0 to 3 the same word; the pair number
    // sits at bits 13 and 14.
    for (uint16_t sel : {0x2000, 0x4000, 0x6000})
        SOC_IF_ERROR_RETURN(exp_wr(unit, pc, sel, 0xF8B5));
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x17, 0x8100));
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x16, 0x0002));
    SOC_IF_ERROR_RETURN(raw_rd(unit, pc, 0x15, &v));
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x15, 0x0030));
    SOC_IF_ERROR_RETURN(raw_wr(unit, pc, 0x17, 0x8200));
    return raw_wr(unit, pc, 0x16, 0x0002);
}

int phy_5464_cable_diag_pass(int unit, int phy_addr, cdiag_pass_t *pass) {
    phy_ctrl_t *pc = pc_of_addr(unit, phy_addr);
    if (pc == nullptr) return SOC_E_PARAM;
    if (pass->again == 0) {
        for (int i = 0; i < 6; ++i)
            SOC_IF_ERROR_RETURN(exp_wr(unit, pc, uint16_t(0x0F14 + i), pass->params[i]));
    }
    for (int i = 0; i < 4; ++i)
        SOC_IF_ERROR_RETURN(exp_wr(unit, pc, uint16_t(0x0F1A + i), pass->params[6 + i]));
    SOC_IF_ERROR_RETURN(exp_wr(unit, pc, 0x0F10, pass->params[10]));
    uint16_t res = 0;
    int polls = 0;
    for (; polls < CDIAG_POLLS; ++polls) {
        sal_usleep(1000);
        SOC_IF_ERROR_RETURN(exp_rd(unit, pc, 0x0F11, &res));
        if (res & 0x0001) break;
    }
    // An answer on the last try breaks out with polls at 49, so 50 means that bit 0x0001 never
    // came. The result and lengths then keep their old values.
    if (polls == CDIAG_POLLS) return SOC_E_TIMEOUT;
    pass->result = res;
    SOC_IF_ERROR_RETURN(exp_rd(unit, pc, 0x0F12, &pass->len_ab));
    return exp_rd(unit, pc, 0x0F13, &pass->len_cd);
}

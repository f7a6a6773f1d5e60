// Mirroring: the per-unit state, the slot search and slot programming, the per-port registers
// (M_ENABLE, the slot numbers, the egress-mirror bitmaps) and the public operations.
#include "dsw/mirror.h"

#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/linkscan_pbmp.h"
#include "dsw/port/port.h"
#include "soc/chip.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

_dsw_mirror_unit_t _dsw_mirror_units[DSW_MIRROR_UNITS];

namespace {

using namespace dsw_pbmp;

constexpr uint32_t CHIP_MIRROR_REGS = 0x3ff300;
constexpr uint32_t CHIP_MTP_TABLES = 0x3ff200;
constexpr uint32_t CHIP_FORCED_DIRECTED = 0x20000 | 0x200000;
constexpr uint32_t CHIP_MIRROR_ENABLE = 0x3ff374;
constexpr uint32_t CPU_BLOCKS = SOC_BLK_CMIC | SOC_BLK_CPIC;
constexpr uint32_t ETHER_BLOCKS = 0x0c400c1f;

constexpr soc_field_t trunk_port_fields[8] = {PORT0f, PORT1f, PORT2f, PORT3f,
                                              PORT4f, PORT5f, PORT6f, PORT7f};
constexpr soc_field_t trunk_module_fields[8] = {MODULE0f, MODULE1f, MODULE2f, MODULE3f,
                                                MODULE4f, MODULE5f, MODULE6f, MODULE7f};

bool chip_unit(int unit) {
    return unit >= 0 && unit < DSW_MIRROR_UNITS && soc_unit_valid(unit);
}
uint32_t chip(int unit) {
    return SOC_INFO(unit).chip;
}
bool mirror_regs(int unit) {
    return (chip(unit) & CHIP_MIRROR_REGS) != 0;
}
bool mtp_tables(int unit) {
    return (chip(unit) & CHIP_MTP_TABLES) != 0;
}
bool valid_port(int unit, int port) {
    return SOC_PORT_VALID(unit, port);
}
bool cpu_block(int unit, int port) {
    return (SOC_PORT_TYPE(unit, port) & CPU_BLOCKS) != 0;
}
bool mirrorable(int unit, int port) {
    return valid_port(unit, port) &&
           (!cpu_block(unit, port) || soc_feature(unit, soc_feature_cpuport_mirror));
}
bool stack_port(int unit, int port) {
    return has(SOC_INFO(unit).st.bitmap, port);
}

// Whether directed mirroring is on: switch control 116, always on forced-directed chips. With
// unavail_off a -16 from the control counts as off; every other failure is returned.
int directed_get(int unit, bool unavail_off, bool *directed) {
    int value = 0;
    int rv = dsw_switch_control_get(unit, DSW_SWITCH_DIRECTED_MIRRORING, &value);
    if (rv == SOC_E_UNAVAIL && unavail_off) {
        value = 0;
        rv = SOC_E_NONE;
    }
    if (rv < 0) return rv;
    *directed = value != 0 || (chip(unit) & CHIP_FORCED_DIRECTED) != 0;
    return SOC_E_NONE;
}

bool slot_in_use(const _dsw_mirror_mtp_slot_t &s) {
    return !empty(s.pbmp) || s.ref_count != 0;
}

// The slot holding the destination, else the lowest free one (given the destination), among
// the first n; -14 when none fits.
int slot_search(_dsw_mirror_unit_t &m, int n, int module, int port) {
    for (int i = 0; i < n; ++i) {
        if (slot_in_use(m.mtp[i]) && m.mtp[i].port == port && m.mtp[i].module == module) return i;
    }
    for (int i = 0; i < n; ++i) {
        if (slot_in_use(m.mtp[i])) continue;
        m.mtp[i].port = port;
        m.mtp[i].module = module;
        return i;
    }
    return SOC_E_RESOURCE;
}

// A port's egress-mirror bitmap in one register pair.
int egr_pair_set(int unit, soc_reg_t lo, soc_reg_t hi, int port, pbmp_t p) {
    const bool two = soc_feature(unit, soc_feature_register_hi) != 0;
    const uint32_t alo = soc_reg_addr(unit, lo, port, 0);
    const uint32_t ahi = two ? soc_reg_addr(unit, hi, port, 0) : 0;
    uint32_t old_lo = 0, old_hi = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, alo, &old_lo));
    if (two) SOC_IF_ERROR_RETURN(soc_reg32_read(unit, ahi, &old_hi));
    uint32_t v_lo = old_lo, v_hi = old_hi;
    soc_reg_field_set(unit, lo, &v_lo, BITMAPf, p.pbits[0]);
    if (v_lo != old_lo) SOC_IF_ERROR_RETURN(soc_reg32_write(unit, alo, v_lo));
    if (two) {
        soc_reg_field_set(unit, hi, &v_hi, BITMAPf, p.pbits[1]);
        if (v_hi != old_hi) SOC_IF_ERROR_RETURN(soc_reg32_write(unit, ahi, v_hi));
    }
    return SOC_E_NONE;
}

void desc_single(_dsw_mirror_mtp_desc_t *desc, int mod, int port) {
    desc->module = mod;
    desc->port = port;
    for (int i = 0; i < 8; ++i) {
        desc->egr_module[i] = mod;
        desc->egr_port[i] = port;
    }
}

// The port checks of the per-port functions: chip unit, mirrorable port, initialised.
int port_checks(int unit, int port) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (!mirrorable(unit, port)) return SOC_E_PORT;
    if (!_dsw_mirror_units[unit].initialized) return SOC_E_INIT;
    return SOC_E_NONE;
}

}  // namespace

int _dsw_esw_mirror_enable_set(int unit, int port, int enable) {
    if (!mirror_regs(unit)) return SOC_E_UNAVAIL;
    if (stack_port(unit, port)) {
        bool directed = false;
        SOC_IF_ERROR_RETURN(directed_get(unit, false, &directed));
        if (directed) enable = 1;
    }
    SOC_IF_ERROR_RETURN(
        _dsw_reg_field_update(unit, MIRROR_CONTROLr, port, M_ENABLEf, enable ? 1 : 0));
    if (cpu_block(unit, port)) {
        SOC_IF_ERROR_RETURN(
            _dsw_reg_field_update(unit, IMIRROR_CONTROLr, port, M_ENABLEf, enable ? 1 : 0));
    }
    return SOC_E_NONE;
}

int _dsw_esw_mirror_enable_update(int unit) {
    const soc_info_t &si = SOC_INFO(unit);
    pbmp_t egr = {};
    SOC_IF_ERROR_RETURN(_dsw_esw_mirror_egr_dest_get(unit, si.port.min, &egr));
    const _dsw_mirror_unit_t &m = _dsw_mirror_units[unit];
    int refs = 0;
    for (const _dsw_mirror_mtp_slot_t &s : m.mtp) refs |= s.ref_count;
    for (int p = 0; p < 64; ++p) {
        if (!has(si.all.bitmap, p)) continue;
        const int enable = !empty(egr) || refs != 0 || has(m.mirrored_pbmp, p);
        SOC_IF_ERROR_RETURN(_dsw_esw_mirror_enable_set(unit, p, enable));
    }
    return SOC_E_NONE;
}

int _dsw_esw_dov3_mtp_index_set(int unit, int port, int im_index, int em_index) {
    if (im_index >= 0) {
        const uint32_t addr = soc_reg_addr(unit, MIRROR_CONTROLr, port, 0);
        uint32_t old = 0;
        SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &old));
        uint32_t v = old;
        soc_reg_field_set(unit, MIRROR_CONTROLr, &v, IM_MTP_INDEXf,
                          static_cast<uint32_t>(im_index));
        soc_reg_field_set(unit, MIRROR_CONTROLr, &v, EM_MTP_INDEXf,
                          static_cast<uint32_t>(im_index));
        if (v != old) SOC_IF_ERROR_RETURN(soc_reg32_write(unit, addr, v));
    }
    if (em_index >= 0) {
        SOC_IF_ERROR_RETURN(_dsw_reg_field_update(unit, MIRROR_CONTROLr, port, NON_UC_EM_MTP_INDEXf,
                                                  static_cast<uint32_t>(em_index)));
    }
    return SOC_E_NONE;
}

int _dsw_esw_mirror_egr_dest_set(int unit, int port, const pbmp_t *pbmp) {
    if (!mirror_regs(unit)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(egr_pair_set(unit, EMIRROR_CONTROLr, EMIRROR_CONTROL_HIr, port, *pbmp));
    if (cpu_block(unit, port)) {
        SOC_IF_ERROR_RETURN(
            egr_pair_set(unit, IEMIRROR_CONTROLr, IEMIRROR_CONTROL_HIr, port, *pbmp));
    }
    return SOC_E_NONE;
}

int _dsw_esw_mirror_egr_dest_get(int unit, int port, pbmp_t *pbmp) {
    *pbmp = pbmp_t{};
    if (!mirror_regs(unit)) return SOC_E_UNAVAIL;
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, EMIRROR_CONTROLr, port, 0), &v));
    pbmp->pbits[0] = soc_reg_field_get(unit, EMIRROR_CONTROLr, v, BITMAPf);
    if (soc_feature(unit, soc_feature_register_hi)) {
        SOC_IF_ERROR_RETURN(
            soc_reg32_read(unit, soc_reg_addr(unit, EMIRROR_CONTROL_HIr, port, 0), &v));
        pbmp->pbits[1] = soc_reg_field_get(unit, EMIRROR_CONTROL_HIr, v, BITMAPf);
    }
    return SOC_E_NONE;
}

int _dsw_esw_dov3_mtp_init(int unit, _dsw_mirror_mtp_desc_t *desc, int mod, int port,
                           uint32_t flags) {
    if (flags & DSW_MIRROR_PORT_DEST_TRUNK) {
        desc->module = -1;
        desc->port = port;
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, TRUNK_GROUPm, COPYNO_ALL, port, e));
        for (int i = 0; i < 8; ++i) {
            desc->egr_port[i] =
                static_cast<int>(soc_mem_field32_get(unit, TRUNK_GROUPm, e, trunk_port_fields[i]));
            desc->egr_module[i] = static_cast<int>(
                soc_mem_field32_get(unit, TRUNK_GROUPm, e, trunk_module_fields[i]));
        }
        return SOC_E_NONE;
    }
    if (mod < 0 || mod > SOC_INFO(unit).modid_max) return SOC_E_BADID;
    desc_single(desc, mod, port);
    return SOC_E_NONE;
}

int _dsw_esw_dov3_mtp_set(int unit, int index, const _dsw_mirror_mtp_desc_t *desc) {
    if (!mtp_tables(unit)) return SOC_E_UNAVAIL;
    const soc_info_t &si = SOC_INFO(unit);
    // This family's slot entries carry the trunk in PORT_TGID (no trunk_group_overlay layout).
    int module = desc->module;
    int port = desc->port;
    if (module == -1) {
        if (_dsw_trunk_id_validate(unit, port) != 0) return SOC_E_PORT;
        const int b = si.trunk_bit_pos;
        const int tid = port;
        module = (tid & (3 << b)) >> b;
        port = (tid & ((1 << b) - 1)) | (1 << b);
    } else {
        if (module < 0 || module > si.modid_max) return SOC_E_BADID;
        if (port < 0 || port > si.port_addr_max) return SOC_E_PORT;
    }
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field32_set(unit, IM_MTP_INDEXm, e, MODULE_IDf, static_cast<uint32_t>(module));
    soc_mem_field32_set(unit, IM_MTP_INDEXm, e, PORT_TGIDf, static_cast<uint32_t>(port));
    SOC_IF_ERROR_RETURN(soc_mem_write(unit, IM_MTP_INDEXm, COPYNO_ALL, index, e));
    SOC_IF_ERROR_RETURN(soc_mem_write(unit, EM_MTP_INDEXm, COPYNO_ALL, index, e));
    for (int i = 0; i < 8; ++i) {
        uint32_t g[SOC_MAX_MEM_WORDS] = {};
        soc_mem_field32_set(unit, EGR_IM_MTP_INDEXm, g, MTP_DST_PORTf,
                            static_cast<uint32_t>(desc->egr_port[i]));
        soc_mem_field32_set(unit, EGR_IM_MTP_INDEXm, g, MTP_DST_MODIDf,
                            static_cast<uint32_t>(desc->egr_module[i]));
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, EGR_IM_MTP_INDEXm, COPYNO_ALL, index * 8 + i, g));
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, EGR_EM_MTP_INDEXm, COPYNO_ALL, index * 8 + i, g));
    }
    return SOC_E_NONE;
}

int _dsw_esw_dov3_mtp_get(int unit, int index, int out[2]) {
    // A chip with the mirror registers but not the slot tables keeps its slots elsewhere.
    if (!mtp_tables(unit)) return SOC_E_UNAVAIL;
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, IM_MTP_INDEXm, COPYNO_ALL, index, e));
    int module = static_cast<int>(soc_mem_field32_get(unit, IM_MTP_INDEXm, e, MODULE_IDf));
    int port = static_cast<int>(soc_mem_field32_get(unit, IM_MTP_INDEXm, e, PORT_TGIDf));
    const int b = SOC_INFO(unit).trunk_bit_pos;
    if (port & (1 << b)) {
        port = ((module << b) & (3 << b)) | (port & ((1 << b) - 1));
        module = -1;
    }
    out[0] = module;
    out[1] = port;
    return SOC_E_NONE;
}

int dsw_esw_mirror_init(int unit) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    _dsw_mirror_unit_t &m = _dsw_mirror_units[unit];
    m.mode = -1;
    m.to_port = -1;
    m.non_uc_em_index = -1;
    m.mirrored_pbmp = pbmp_t{};
    for (_dsw_mirror_mtp_slot_t &s : m.mtp) {
        s.ref_count = 0;
        s.pbmp = pbmp_t{};
    }
    const soc_info_t &si = SOC_INFO(unit);
    if (mirror_regs(unit)) {
        for (int p = 0; p < 64; ++p) {
            if (has(si.all.bitmap, p))
                (void)_dsw_esw_mirror_enable_set(unit, p, stack_port(unit, p));
        }
        if (mtp_tables(unit)) {
            (void)soc_mem_clear(unit, IM_MTP_INDEXm, COPYNO_ALL, 1);
            (void)soc_mem_clear(unit, EM_MTP_INDEXm, COPYNO_ALL, 1);
        }
    }
    SOC_IF_ERROR_RETURN(dsw_esw_mirror_mode_set(unit, 0));
    m.initialized = 1;
    return SOC_E_NONE;
}

int dsw_esw_mirror_mode_set(int unit, int mode) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (mode != 0 && (mode < 1 || mode > 2)) return SOC_E_PARAM;
    _dsw_mirror_unit_t &m = _dsw_mirror_units[unit];
    const soc_info_t &si = SOC_INFO(unit);
    m.mirrored_pbmp = mode != 0 ? si.port.bitmap : pbmp_t{};
    const int old = m.mode;
    m.mode = mode;
    if ((mode == 0 && old == 0) || m.to_port < 0) return SOC_E_NONE;
    if (mirror_regs(unit)) {
        // Every port mirrors to slot 0 in all three index fields.
        for (int p = 0; p < 64; ++p) {
            if (!has(si.all.bitmap, p)) continue;
            (void)_dsw_esw_mirror_enable_set(unit, p, mode != 0);
            (void)_dsw_esw_dov3_mtp_index_set(unit, p, 0, 0);
        }
    } else if (chip(unit) & CHIP_MIRROR_ENABLE) {
        for (int p = 0; p < 64; ++p) {
            if (has(si.port.bitmap, p)) (void)_dsw_esw_mirror_enable_set(unit, p, mode != 0);
        }
    } else {
        return SOC_E_UNAVAIL;
    }
    return SOC_E_NONE;
}

int dsw_esw_mirror_mode_get(int unit, int *mode) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (mode == nullptr) return SOC_E_PARAM;
    const int m = _dsw_mirror_units[unit].mode;
    *mode = m < 0 ? 0 : m;
    return SOC_E_NONE;
}

int dsw_esw_mirror_to_set(int unit, int port) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (!valid_port(unit, port)) return SOC_E_PORT;
    _dsw_mirror_unit_t &m = _dsw_mirror_units[unit];
    if (mirror_regs(unit)) {
        int directed = 0;  // the control alone, without the chip's override
        SOC_IF_ERROR_RETURN(dsw_switch_control_get(unit, DSW_SWITCH_DIRECTED_MIRRORING, &directed));
        if (directed) return SOC_E_CONFIG;
        int modid = 0;
        SOC_IF_ERROR_RETURN(dsw_stk_my_modid_get(unit, &modid));
        if (m.mtp[0].ref_count != 0 && m.mtp[0].port != port) return SOC_E_RESOURCE;
        m.mtp[0].pbmp = SOC_INFO(unit).port.bitmap;
        m.mtp[0].port = port;
        m.mtp[0].module = modid;
        for (int i = 1; i < DSW_MIRROR_MTP_COUNT; ++i) m.mtp[i].pbmp = pbmp_t{};
        _dsw_mirror_mtp_desc_t desc;
        desc_single(&desc, modid, port);
        SOC_IF_ERROR_RETURN(_dsw_esw_dov3_mtp_set(unit, 0, &desc));
    }
    m.to_port = port;
    return dsw_esw_mirror_mode_set(unit, m.mode);
}

int dsw_esw_mirror_to_get(int unit, int *port) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (port == nullptr) return SOC_E_PARAM;
    *port = _dsw_mirror_units[unit].to_port;
    return SOC_E_NONE;
}

int dsw_esw_mirror_ingress_set(int unit, int port, int enable) {
    SOC_IF_ERROR_RETURN(port_checks(unit, port));
    return _dsw_port_mirror_enable_set(unit, port, enable != 0);
}

int dsw_esw_mirror_ingress_get(int unit, int port, int *enable) {
    SOC_IF_ERROR_RETURN(port_checks(unit, port));
    return _dsw_port_mirror_enable_get(unit, port, enable);
}

int dsw_esw_mirror_egress_set(int unit, int port, int enable) {
    SOC_IF_ERROR_RETURN(port_checks(unit, port));
    const pbmp_t all = SOC_INFO(unit).all.bitmap;
    for (int q = 0; q < 64; ++q) {
        if (!has(all, q)) continue;
        pbmp_t p;
        SOC_IF_ERROR_RETURN(_dsw_esw_mirror_egr_dest_get(unit, q, &p));
        if (enable) {
            add(p, port);
        } else {
            remove(p, port);
        }
        SOC_IF_ERROR_RETURN(_dsw_esw_mirror_egr_dest_set(unit, q, &p));
    }
    return SOC_E_NONE;
}

int dsw_esw_mirror_egress_get(int unit, int port, int *enable) {
    SOC_IF_ERROR_RETURN(port_checks(unit, port));
    pbmp_t p;
    SOC_IF_ERROR_RETURN(_dsw_esw_mirror_egr_dest_get(unit, SOC_INFO(unit).all.min, &p));
    *enable = has(p, port) ? 1 : 0;
    return SOC_E_NONE;
}

int dsw_esw_mirror_pfmt_set(int unit, int) {
    return chip_unit(unit) ? SOC_E_UNAVAIL : SOC_E_UNIT;
}

int dsw_esw_mirror_pfmt_get(int unit, int *) {
    return chip_unit(unit) ? SOC_E_UNAVAIL : SOC_E_UNIT;
}

// The VaDur mirror-to bitmap and the egress path need the chip feature egr_mirror_path, which
// this chip lacks.
int dsw_esw_mirror_to_pbmp_set(int unit, int port, pbmp_t) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (!valid_port(unit, port) || !(SOC_PORT_TYPE(unit, port) & ETHER_BLOCKS)) return SOC_E_PORT;
    return SOC_E_UNAVAIL;
}

int dsw_esw_mirror_to_pbmp_get(int unit, int port, pbmp_t *) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (!valid_port(unit, port) || !(SOC_PORT_TYPE(unit, port) & ETHER_BLOCKS)) return SOC_E_PORT;
    return SOC_E_UNAVAIL;
}

int dsw_esw_mirror_egress_path_set(int unit, int, int) {
    return chip_unit(unit) ? SOC_E_UNAVAIL : SOC_E_UNIT;
}

int dsw_esw_mirror_egress_path_get(int unit, int, int *) {
    return chip_unit(unit) ? SOC_E_UNAVAIL : SOC_E_UNIT;
}

int dsw_esw_mirror_port_set(int unit, int port, int dest_mod, int dest_port, uint32_t flags) {
    SOC_IF_ERROR_RETURN(port_checks(unit, port));
    _dsw_mirror_unit_t &m = _dsw_mirror_units[unit];
    bool directed = false;
    SOC_IF_ERROR_RETURN(directed_get(unit, true, &directed));
    int modid = 0;
    SOC_IF_ERROR_RETURN(dsw_stk_my_modid_get(unit, &modid));
    if (dest_mod < 0) dest_mod = modid;
    for (_dsw_mirror_mtp_slot_t &s : m.mtp) remove(s.pbmp, port);
    const uint32_t on = DSW_MIRROR_PORT_ENABLE | DSW_MIRROR_PORT_INGRESS | DSW_MIRROR_PORT_EGRESS;
    if (!(flags & on)) {
        SOC_IF_ERROR_RETURN(dsw_esw_mirror_ingress_set(unit, port, 0));
        SOC_IF_ERROR_RETURN(dsw_esw_mirror_egress_set(unit, port, 0));
        remove(m.mirrored_pbmp, port);
        (void)_dsw_esw_mirror_enable_update(unit);
        return SOC_E_NONE;
    }
    if (dest_mod == modid && !valid_port(unit, dest_port)) return SOC_E_PORT;
    if (flags & DSW_MIRROR_PORT_DEST_TRUNK) {
        if (!directed) return SOC_E_PARAM;
        dest_mod = -1;
    }
    if (!directed && dest_mod != modid) {
        SOC_IF_ERROR_RETURN(dsw_topo_port_get(unit, dest_mod, &dest_port));
        dest_mod = modid;
    }
    const int slot = slot_search(m, directed ? DSW_MIRROR_MTP_COUNT : 1, dest_mod, dest_port);
    if (slot < 0) return slot;
    add(m.mtp[slot].pbmp, port);
    m.to_port = dest_port;
    if (mirror_regs(unit)) {
        (void)_dsw_esw_dov3_mtp_index_set(unit, port, slot, -1);
        if ((flags & DSW_MIRROR_PORT_EGRESS) && slot != m.non_uc_em_index) {
            const pbmp_t all = SOC_INFO(unit).all.bitmap;
            for (int p = 0; p < 64; ++p) {
                if (has(all, p)) (void)_dsw_esw_dov3_mtp_index_set(unit, p, -1, slot);
            }
            m.non_uc_em_index = slot;
        }
        _dsw_mirror_mtp_desc_t desc;
        SOC_IF_ERROR_RETURN(_dsw_esw_dov3_mtp_init(unit, &desc, dest_mod, dest_port, flags));
        SOC_IF_ERROR_RETURN(_dsw_esw_dov3_mtp_set(unit, slot, &desc));
    }
    SOC_IF_ERROR_RETURN(
        dsw_esw_mirror_ingress_set(unit, port, (flags & DSW_MIRROR_PORT_INGRESS) != 0));
    SOC_IF_ERROR_RETURN(
        dsw_esw_mirror_egress_set(unit, port, (flags & DSW_MIRROR_PORT_EGRESS) != 0));
    add(m.mirrored_pbmp, port);
    (void)_dsw_esw_mirror_enable_update(unit);
    return SOC_E_NONE;
}

int dsw_esw_mirror_port_get(int unit, int port, int *dest_mod, int *dest_port, uint32_t *flags) {
    SOC_IF_ERROR_RETURN(port_checks(unit, port));
    const _dsw_mirror_unit_t &m = _dsw_mirror_units[unit];
    *flags = 0;
    if (has(m.mirrored_pbmp, port)) {
        *flags |= DSW_MIRROR_PORT_ENABLE;
        int enable = 0;
        if (dsw_esw_mirror_ingress_get(unit, port, &enable) == SOC_E_NONE && enable) {
            *flags |= DSW_MIRROR_PORT_INGRESS;
        }
        enable = 0;
        if (dsw_esw_mirror_egress_get(unit, port, &enable) == SOC_E_NONE && enable) {
            *flags |= DSW_MIRROR_PORT_EGRESS;
        }
    }
    *dest_port = m.mtp[0].port;
    *dest_mod = m.mtp[0].module;
    if (mirror_regs(unit)) {
        int slot = 0;
        while (slot < DSW_MIRROR_MTP_COUNT && !has(m.mtp[slot].pbmp, port)) ++slot;
        if (slot == DSW_MIRROR_MTP_COUNT) {
            *dest_port = -1;
        } else {
            int out[2];
            SOC_IF_ERROR_RETURN(_dsw_esw_dov3_mtp_get(unit, slot, out));
            *dest_mod = out[0];
            *dest_port = out[1];
            if (out[0] == -1) *flags |= DSW_MIRROR_PORT_DEST_TRUNK;
        }
    }
    return SOC_E_NONE;
}

int dsw_esw_mirror_vlan_set(int unit, int port, uint16_t tpid, uint16_t vlan) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (!mtp_tables(unit)) return SOC_E_UNAVAIL;
    if (!valid_port(unit, port)) return SOC_E_PORT;
    // TAG is the whole register: the TPID above the VLAN value.
    const uint32_t tag = static_cast<uint32_t>(tpid) << 16 | vlan;
    return soc_reg32_write(unit, soc_reg_addr(unit, EGR_RSPAN_VLAN_TAGr, port, 0), tag);
}

int dsw_esw_mirror_vlan_get(int unit, int port, uint16_t *tpid, uint16_t *vlan) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (!mtp_tables(unit)) return SOC_E_UNAVAIL;
    if (!valid_port(unit, port)) return SOC_E_PORT;
    uint32_t tag = 0;
    SOC_IF_ERROR_RETURN(
        soc_reg32_read(unit, soc_reg_addr(unit, EGR_RSPAN_VLAN_TAGr, port, 0), &tag));
    *tpid = static_cast<uint16_t>(tag >> 16);
    *vlan = static_cast<uint16_t>(tag & 0xfff);
    return SOC_E_NONE;
}

int _dsw_esw_mirror_mtp_reserve(int unit, int dest_mod, int dest_port, uint32_t flags, int *index) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (!mirror_regs(unit)) return SOC_E_UNAVAIL;
    bool directed = false;
    SOC_IF_ERROR_RETURN(directed_get(unit, false, &directed));
    int modid = 0;
    SOC_IF_ERROR_RETURN(dsw_stk_my_modid_get(unit, &modid));
    if (flags & DSW_MIRROR_PORT_DEST_TRUNK) {
        if (!directed) return SOC_E_PARAM;
        dest_mod = -1;
    } else if (dest_mod < 0) {
        dest_mod = modid;
    }
    if (!directed && dest_mod != modid) {
        SOC_IF_ERROR_RETURN(dsw_topo_port_get(unit, dest_mod, &dest_port));
        dest_mod = modid;
    }
    _dsw_mirror_unit_t &m = _dsw_mirror_units[unit];
    const int slot = slot_search(m, directed ? DSW_MIRROR_MTP_COUNT : 1, dest_mod, dest_port);
    if (slot < 0) return slot;
    *index = slot;
    _dsw_mirror_mtp_desc_t desc;
    SOC_IF_ERROR_RETURN(_dsw_esw_dov3_mtp_init(unit, &desc, dest_mod, dest_port, flags));
    SOC_IF_ERROR_RETURN(_dsw_esw_dov3_mtp_set(unit, slot, &desc));
    ++m.mtp[slot].ref_count;
    (void)_dsw_esw_mirror_enable_update(unit);
    return SOC_E_NONE;
}

int _dsw_esw_mirror_mtp_unreserve(int unit, int index) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (!mirror_regs(unit)) return SOC_E_UNAVAIL;
    if (index < 0 || index >= DSW_MIRROR_MTP_COUNT) return SOC_E_PARAM;
    _dsw_mirror_mtp_slot_t &s = _dsw_mirror_units[unit].mtp[index];
    if (s.ref_count != 0) {
        --s.ref_count;
    } else {
        soc_cm_debug(DK_CM_WARN,
                     "Warning: Unit %d MTP Index %d: Attempt to release MTP which is not "
                     "reserved\n",
                     unit, index);
    }
    (void)_dsw_esw_mirror_enable_update(unit);
    return SOC_E_NONE;
}

int _dsw_esw_mirror_stk_update(int unit, int, int port, pbmp_t) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (!valid_port(unit, port)) return SOC_E_PORT;
    if (!_dsw_mirror_units[unit].initialized) return SOC_E_INIT;
    return SOC_E_NONE;
}

int _dsw_esw_mirror_reload(int unit) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (!mirror_regs(unit)) return SOC_E_NOT_FOUND;
    _dsw_mirror_unit_t &m = _dsw_mirror_units[unit];
    m.mode = 0;
    const pbmp_t all = SOC_INFO(unit).all.bitmap;
    for (int p = 0; p < 64; ++p) {
        if (!has(all, p)) continue;
        uint32_t v = 0;
        SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, MIRROR_CONTROLr, p, 0), &v));
        if (!soc_reg_field_get(unit, MIRROR_CONTROLr, v, M_ENABLEf)) continue;
        m.mode = 1;
        m.non_uc_em_index =
            static_cast<int>(soc_reg_field_get(unit, MIRROR_CONTROLr, v, NON_UC_EM_MTP_INDEXf));
        const int s = static_cast<int>(soc_reg_field_get(unit, MIRROR_CONTROLr, v, EM_MTP_INDEXf));
        if (empty(m.mtp[s].pbmp)) {
            int out[2];
            SOC_IF_ERROR_RETURN(_dsw_esw_dov3_mtp_get(unit, s, out));
            m.mtp[s].module = out[0];
            m.mtp[s].port = out[1];
        }
        add(m.mtp[s].pbmp, p);
    }
    return SOC_E_NOT_FOUND;  // the Entry-not-found ending, also after a full rebuild
}

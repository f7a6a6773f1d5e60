// The port chip layer of the DOV3 families (slots 15 to 17 of the chip-family table): a port's
// configuration record over its PORT_TAB entry and its source-trunk map entry, the CPU port's
// IPORT_TABLE copy, and the initial port-table and egress-port settings of port initialisation.
#include <cstring>

#include "dsw/port/port.h"
#include "soc/chip_family.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

namespace {

// The 802.1Q tag protocol ID, which port initialisation writes into OUTER_TPID where the chip's
// PORT_TAB has that field.
constexpr uint32_t kOuterTpid = 0x8100;
// 66 bits need three 32-bit words, so a buffer of four has one to spare. The copy of the null
// entry in _dsw_fb_port_cfg_init relies on the table's word count staying within this size.
constexpr int kEntryWords = 4;  // PORT_TAB and IPORT_TABLE: 66 bits

bool field_valid(int unit, soc_mem_t mem, soc_field_t field) {
    return soc_mem_field_valid(unit, mem, field) != 0;
}

// Decodes with PORT_TAB's layout. The CPU port's IPORT_TABLE entry is built with the same layout,
// through put.
uint32_t get(int unit, const uint32_t *e, soc_field_t f) {
    return soc_mem_field32_get(unit, PORT_TABm, e, f);
}

// Values go into their fields cut to the field's width.
void put(int unit, uint32_t *e, soc_field_t f, uint32_t v) {
    soc_mem_field32_force(unit, PORT_TABm, e, f, v);
}

// Module 2, port 5 gives (2 << 6) + 5 = 133. The port has to stay below 64, or the index lands in
// the next module's range.
int trunk_index(int unit, int port, int *index) {
    int modid = 0;
    SOC_IF_ERROR_RETURN(dsw_stk_my_modid_get(unit, &modid));
    // The port part of a module-and-port index: 6 bits on this chip.
    *index = (modid << 6) + port;
    return SOC_E_NONE;
}

}  // namespace

// Fills in only what PORT_TAB holds. The trunk members, and nni_port where the field is missing,
// keep the caller's values, which is why dsw_dov3_port_cfg_get clears the record first.
int _dsw_dov3_port_table_read(int unit, int port, dsw_port_cfg_t *cfg) {
    uint32_t e[kEntryWords] = {};
    if (!SOC_MEM_IS_VALID(unit, PORT_TABm)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, PORT_TABm, COPYNO_ALL, port, e));
    const bool dis_tag = get(unit, e, PORT_DIS_TAGf) != 0;
    const bool dis_untag = get(unit, e, PORT_DIS_UNTAGf) != 0;
    // The inverse of the switch in _dsw_dov3_port_table_write: tag bit 1 with untag bit 0 reads as
    // DSW_PORT_DISCARD_TAG, and both bits set read as DSW_PORT_DISCARD_ALL.
    cfg->discard_mode = dis_tag && dis_untag ? DSW_PORT_DISCARD_ALL
                        : dis_tag            ? DSW_PORT_DISCARD_TAG
                        : dis_untag          ? DSW_PORT_DISCARD_UNTAG
                                             : DSW_PORT_DISCARD_NONE;
    cfg->bpdu_drop = int(get(unit, e, DROP_BPDUf));
    cfg->mirror_ingress = int(get(unit, e, MIRRORf));
    int frozen = 0;
    // During a freeze CML holds the freeze's value, so the mode kept aside is reported instead. A
    // caller that reads the record, changes something else and writes it back thus keeps the
    // port's real learning mode.
    cfg->learn_mode = soc_l2x_frozen_cml_get(unit, port, &frozen) == SOC_E_NONE
                          ? frozen
                          : int(get(unit, e, CMLf));
    cfg->untagged_vid = uint16_t(get(unit, e, PORT_VIDf));
    // Bit 0 stands for IPv4 and bit 1 for IPv6, so a port with both enabled reads as 3. The write
    // side splits the bits the same way.
    cfg->l3_flags = (get(unit, e, V4L3_ENABLEf) ? 0x1 : 0) | (get(unit, e, V6L3_ENABLEf) ? 0x2 : 0);
    cfg->untagged_prio = int(get(unit, e, PORT_PRIf));
    cfg->map_tag_priority = int(get(unit, e, MAP_TAG_PKT_PRIORITYf));
    // Either trust bit makes the mode 1, while a write sets both bits from the mode. The write
    // side takes only dscp_mode; dscp_trust and dscp_value do not reach the table.
    cfg->dscp_mode = (get(unit, e, TRUST_DSCP_V4f) | get(unit, e, TRUST_DSCP_V6f)) ? 1 : 0;
    cfg->dscp_trust = cfg->dscp_mode;
    cfg->dscp_value = -1;
    cfg->ingress_filter = int(get(unit, e, EN_IFILTERf));
    cfg->port_bridge = int(get(unit, e, PORT_BRIDGEf));
    if (field_valid(unit, PORT_TABm, NNI_PORTf)) cfg->nni_port = int(get(unit, e, NNI_PORTf));
    // The chip's PORT_TAB has no reverse-path check fields: urpf_mode and
    // urpf_default_route_check stay as they were.
    return SOC_E_NONE;
}

// Changes the entry by reading, editing and writing it under the table lock, so fields that the
// record does not carry, such as OUTER_TPID and MAC_BASED_VID_ENABLE, survive.
int _dsw_dov3_port_table_write(int unit, int port, const dsw_port_cfg_t *cfg) {
    uint32_t e[kEntryWords] = {};
    if (!SOC_MEM_IS_VALID(unit, PORT_TABm)) return SOC_E_UNAVAIL;
    soc_mem_lock(unit, PORT_TABm);
    int rv = soc_mem_read(unit, PORT_TABm, COPYNO_ALL, port, e);
    // The lock is already held here, so this path must release it by hand; SOC_IF_ERROR_RETURN
    // would leave the table locked.
    if (rv < 0) {
        soc_mem_unlock(unit, PORT_TABm);
        return rv;
    }
    switch (cfg->discard_mode) {
        case DSW_PORT_DISCARD_NONE:
            put(unit, e, PORT_DIS_TAGf, 0);
            put(unit, e, PORT_DIS_UNTAGf, 0);
            break;
        case DSW_PORT_DISCARD_ALL:
            put(unit, e, PORT_DIS_TAGf, 1);
            put(unit, e, PORT_DIS_UNTAGf, 1);
            break;
        case DSW_PORT_DISCARD_UNTAG:
            put(unit, e, PORT_DIS_TAGf, 0);
            put(unit, e, PORT_DIS_UNTAGf, 1);
            break;
        case DSW_PORT_DISCARD_TAG:
            put(unit, e, PORT_DIS_TAGf, 1);
            put(unit, e, PORT_DIS_UNTAGf, 0);
            break;
        default:  // both bits stay as they are
            break;
    }
    put(unit, e, DROP_BPDUf, uint32_t(cfg->bpdu_drop));
    put(unit, e, MIRRORf, uint32_t(cfg->mirror_ingress));
    int cml = cfg->learn_mode;
    int repl = 0;
    // While learning is frozen the mode is kept aside and the table gets the freeze's value.
    if (soc_l2x_frozen_cml_set(unit, port, cfg->learn_mode, &repl) == SOC_E_NONE) cml = repl;
    put(unit, e, CMLf, uint32_t(cml));
    put(unit, e, PORT_VIDf, cfg->untagged_vid);
    put(unit, e, V4L3_ENABLEf, cfg->l3_flags & 0x1 ? 1 : 0);
    put(unit, e, V6L3_ENABLEf, cfg->l3_flags & 0x2 ? 1 : 0);
    put(unit, e, PORT_PRIf, uint32_t(cfg->untagged_prio));
    put(unit, e, MAP_TAG_PKT_PRIORITYf, uint32_t(cfg->map_tag_priority));
    put(unit, e, TRUST_DSCP_V4f, cfg->dscp_mode ? 1 : 0);
    put(unit, e, TRUST_DSCP_V6f, cfg->dscp_mode ? 1 : 0);
    put(unit, e, EN_IFILTERf, uint32_t(cfg->ingress_filter));
    put(unit, e, PORT_BRIDGEf, uint32_t(cfg->port_bridge));
    if (field_valid(unit, PORT_TABm, NNI_PORTf)) put(unit, e, NNI_PORTf, uint32_t(cfg->nni_port));
    // No reverse-path check fields on this chip.
    rv = soc_mem_write(unit, PORT_TABm, COPYNO_ALL, port, e);
    soc_mem_unlock(unit, PORT_TABm);
    if (rv < 0) return rv;
    // The CPU port's IPORT_TABLE entry repeats the one just written, with VADUR_PACKET set where
    // that table has it. It is reached only after PORT_TAB was written, so an error here leaves
    // PORT_TAB already changed.
    if (IS_CPU_PORT(unit, port)) {
        if (field_valid(unit, IPORT_TABLEm, VADUR_PACKETf)) put(unit, e, VADUR_PACKETf, 1);
        rv = soc_mem_write(unit, IPORT_TABLEm, COPYNO_ALL, port, e);
    }
    return rv;
}

// trunk_id is filled in even for a port that is not a member, so look at trunk_member before using
// it.
int _dsw_dov3_trunk_table_read(int unit, int port, dsw_port_cfg_t *cfg) {
    int index = 0;
    SOC_IF_ERROR_RETURN(trunk_index(unit, port, &index));
    uint32_t e[2] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, SOURCE_TRUNK_MAP_TABLEm, COPYNO_ALL, index, e));
    cfg->trunk_member =
        soc_mem_field32_get(unit, SOURCE_TRUNK_MAP_TABLEm, e, PORT_TYPEf) == 1 ? 1 : 0;
    cfg->trunk_id = int(soc_mem_field32_get(unit, SOURCE_TRUNK_MAP_TABLEm, e, TGIDf));
    return SOC_E_NONE;
}

int _dsw_dov3_trunk_table_write(int unit, int port, const dsw_port_cfg_t *cfg) {
    int index = 0;
    SOC_IF_ERROR_RETURN(trunk_index(unit, port, &index));
    uint32_t e[2] = {};
    // The entry starts from zero and is not read first, so its other fields are cleared. The trunk
    // id is cut to the field's width, whereas PORT_TYPE can use the plain setter because its value
    // is 0 or 1.
    soc_mem_field32_force(unit, SOURCE_TRUNK_MAP_TABLEm, e, TGIDf, uint32_t(cfg->trunk_id));
    soc_mem_field32_set(unit, SOURCE_TRUNK_MAP_TABLEm, e, PORT_TYPEf,
                        cfg->trunk_member == 1 ? 1 : 0);
    return soc_mem_write(unit, SOURCE_TRUNK_MAP_TABLEm, COPYNO_ALL, index, e);
}

// Builds the PORT_TAB entry from the table's defaults instead of the current contents, so earlier
// settings of the port are lost. vd must not be null.
int _dsw_fb_port_cfg_init(int unit, int port, const dsw_vlan_data_t *vd) {
    const bool stack = IS_ST_PORT(unit, port);
    const soc_field_t egr_fields[] = {VADUR_PACKETf, EN_EFILTERf};
    const uint32_t egr_values[] = {stack ? 1u : 0u, 1u};
    SOC_IF_ERROR_RETURN(soc_reg_fields32_modify(unit, EGR_PORTr, port, 2, egr_fields, egr_values));
    if (SOC_INFO(unit).chip & (CHIP_DIR56218 | CHIP_RIV56224)) {
        SOC_IF_ERROR_RETURN(soc_reg_field32_modify(unit, EGR_PORTr, port, EM_SRCMOD_CHANGEf, 1));
    }
    uint32_t e[kEntryWords] = {};
    // The table's null entry supplies the defaults for fields not set below; without one they
    // start at zero.
    const uint32_t *null_entry = soc_mem_info(unit, PORT_TABm)->null_entry;
    if (null_entry != nullptr) {
        std::memcpy(e, null_entry, sizeof(uint32_t) * size_t(SOC_MEM_WORDS(unit, PORT_TABm)));
    }
    put(unit, e, PORT_VIDf, vd->vlan_tag);
    if (field_valid(unit, PORT_TABm, OUTER_TPIDf)) put(unit, e, OUTER_TPIDf, kOuterTpid);
    put(unit, e, MAC_BASED_VID_ENABLEf, 1);
    put(unit, e, SUBNET_BASED_VID_ENABLEf, 1);
    put(unit, e, VADUR_PACKETf, stack ? 1 : 0);
    SOC_IF_ERROR_RETURN(soc_mem_write(unit, PORT_TABm, COPYNO_ALL, port, e));
    if (IS_CPU_PORT(unit, port)) {
        // Set only after PORT_TAB has been written from the same buffer. Doing it earlier would
        // put the CPU port's value into PORT_TAB as well.
        put(unit, e, VADUR_PACKETf, 1);
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, IPORT_TABLEm, COPYNO_ALL, port, e));
        SOC_IF_ERROR_RETURN(soc_reg_field32_modify(unit, IEGR_PORTr, port, VADUR_PACKETf, 1));
    }
    return SOC_E_NONE;
}

// Chips outside these families get success with nothing written.
int dsw_dov3_port_cfg_init(int unit, int port, dsw_vlan_data_t *vd) {
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_NONE;
    return _dsw_fb_port_cfg_init(unit, port, vd);
}

// The record is cleared before the first read, so after a failure its former contents are gone and
// it may be only partly filled.
int dsw_dov3_port_cfg_get(int unit, int port, dsw_port_cfg_t *cfg) {
    if (cfg == nullptr) return SOC_E_PARAM;
    *cfg = dsw_port_cfg_t{};
    SOC_IF_ERROR_RETURN(_dsw_dov3_trunk_table_read(unit, port, cfg));
    return _dsw_dov3_port_table_read(unit, port, cfg);
}

// Takes a complete record: members left at zero are written as zero. Read the current one with
// dsw_dov3_port_cfg_get and change that. The trunk map goes first and is not rolled back if the
// port table then fails.
int dsw_dov3_port_cfg_set(int unit, int port, dsw_port_cfg_t *cfg) {
    if (cfg == nullptr) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(_dsw_dov3_trunk_table_write(unit, port, cfg));
    return _dsw_dov3_port_table_write(unit, port, cfg);
}

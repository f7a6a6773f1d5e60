// Protocol-based VLANs: a chip-wide list of frame patterns (VLAN_PROTOCOL) and, per port and
// pattern, the VLAN and priority an untagged frame of that pattern gets (VLAN_PROTOCOL_DATA).
// A port that names no VLAN for a pattern in use gets its own untagged VLAN there; a pattern is
// freed when its last explicit user deletes it.
#include "dsw/port/port.h"
#include "sal/core/thread.h"
#include "soc/chip_family.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

constexpr uint32_t kFrameEtherII = 0x1;
constexpr uint32_t kFrameSnap = 0x2;
constexpr uint32_t kFrameLlc = 0x4;

_dsw_unit_mutex lists("port protocol vlan");

struct Locked : _dsw_unit_mutex::held {
    explicit Locked(int unit) : held(lists, unit) {}
};

int patterns(int unit) {
    const soc_mem_info_t *mi = soc_mem_info(unit, VLAN_PROTOCOLm);
    return mi->index_max - mi->index_min + 1;
}

bool marked(int unit, int port, int i) {
    const uint8_t *m = dsw_port_info[unit][port].vd_pbvl;
    return (m[i / 8] >> (i % 8)) & 1;
}

void mark(int unit, int port, int i, bool on) {
    uint8_t &b = dsw_port_info[unit][port].vd_pbvl[i / 8];
    b = on ? uint8_t(b | (1u << (i % 8))) : uint8_t(b & ~(1u << (i % 8)));
}

// The ports a pattern applies to: the Ethernet ports and the switched CPU port.
pbmp_t covered(int unit) {
    pbmp_t p = SOC_INFO(unit).ether.bitmap;
    if (soc_feature(unit, soc_feature_cpuport_switched)) {
        p.pbits[0] |= SOC_INFO(unit).cmic_bitmap.pbits[0];
        p.pbits[1] |= SOC_INFO(unit).cmic_bitmap.pbits[1];
    }
    return p;
}

template <typename F>
int for_covered(int unit, F f) {
    const pbmp_t p = covered(unit);
    for (int port = 0; port < 64; ++port) {
        if (_dsw_pbmp_member(p, port)) SOC_IF_ERROR_RETURN(f(port));
    }
    return SOC_E_NONE;
}

int data_index(int unit, int port, int i) {
    return port * patterns(unit) + i;
}

int data_vid(int unit, int port, int i, uint32_t *vid) {
    uint32_t e[2] = {};
    SOC_IF_ERROR_RETURN(
        soc_mem_read(unit, VLAN_PROTOCOL_DATAm, COPYNO_ALL, data_index(unit, port, i), e));
    *vid = soc_mem_field32_get(unit, VLAN_PROTOCOL_DATAm, e, VLAN_IDf);
    return SOC_E_NONE;
}

int data_write(int unit, int port, int i, uint32_t vid, uint32_t pri) {
    uint32_t e[2] = {};
    // "No untagged VLAN" (4096) does not fit the 12-bit field and is stored as unprogrammed.
    soc_mem_field32_force(unit, VLAN_PROTOCOL_DATAm, e, VLAN_IDf, vid & 0xfff);
    soc_mem_field32_force(unit, VLAN_PROTOCOL_DATAm, e, PRIf, pri & 0x7);
    return soc_mem_write(unit, VLAN_PROTOCOL_DATAm, COPYNO_ALL, data_index(unit, port, i), e);
}

int untagged_vid(int unit, int port, uint32_t *vid) {
    dsw_vlan_t v = 0;
    SOC_IF_ERROR_RETURN(dsw_port_untagged_vlan_get(unit, port, &v));
    *vid = v;
    return SOC_E_NONE;
}

int checks(int unit, int port) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (IS_ST_PORT(unit, port)) return SOC_E_PORT;
    if (IS_CPU_PORT(unit, port) && !soc_feature(unit, soc_feature_cpuport_switched)) {
        return SOC_E_PORT;
    }
    return SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES ? SOC_E_NONE : SOC_E_UNAVAIL;
}

// Finds the pattern (frame, ether): its index or -1 in *match, the first free entry before it
// in *free_index (-1 when none).
int pattern_find(int unit, int frame, int ether, int *match, int *free_index) {
    *match = -1;
    *free_index = -1;
    for (int i = 0; i < patterns(unit); ++i) {
        uint32_t e[1] = {};
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, VLAN_PROTOCOLm, COPYNO_ALL, i, e));
        const uint32_t set = soc_mem_field32_get(unit, VLAN_PROTOCOLm, e, ETHERIIf) |
                             soc_mem_field32_get(unit, VLAN_PROTOCOLm, e, SNAPf) << 1 |
                             soc_mem_field32_get(unit, VLAN_PROTOCOLm, e, LLCf) << 2;
        if (set == uint32_t(frame) && soc_mem_field32_get(unit, VLAN_PROTOCOLm, e, ETHERTYPEf) ==
                                          (uint32_t(ether) & 0xffff)) {
            *match = i;
            return SOC_E_NONE;
        }
        if (set == 0 && *free_index < 0) *free_index = i;
    }
    return SOC_E_NONE;
}

// Steps 3 to 5 of a delete: the port's entry back to its untagged VLAN, and the pattern freed
// when no other port names it.
int pattern_release(int unit, int port, int i, uint32_t untagged) {
    SOC_IF_ERROR_RETURN(data_write(unit, port, i, untagged, 0));
    mark(unit, port, i, false);
    bool in_use = false;
    for_covered(unit, [&](int p) {
        if (p != port && marked(unit, p, i)) in_use = true;
        return SOC_E_NONE;
    });
    if (in_use) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(for_covered(unit, [&](int p) {
        mark(unit, p, i, false);
        return data_write(unit, p, i, 0, 0);
    }));
    uint32_t empty[1] = {};
    return soc_mem_write(unit, VLAN_PROTOCOLm, COPYNO_ALL, i, empty);
}

}  // namespace

int dsw_esw_port_protocol_vlan_add(int unit, int port, int frame, int ether, dsw_vlan_t vid) {
    SOC_IF_ERROR_RETURN(checks(unit, port));
    Locked lock(unit);
    int i = -1, free_index = -1;
    SOC_IF_ERROR_RETURN(pattern_find(unit, frame, ether, &i, &free_index));
    if (i < 0) {
        if (free_index < 0) return SOC_E_FULL;
        uint32_t e[1] = {};
        soc_mem_field32_set(unit, VLAN_PROTOCOLm, e, ETHERTYPEf, uint32_t(ether) & 0xffff);
        soc_mem_field32_set(unit, VLAN_PROTOCOLm, e, ETHERIIf, (frame & kFrameEtherII) ? 1 : 0);
        soc_mem_field32_set(unit, VLAN_PROTOCOLm, e, SNAPf, (frame & kFrameSnap) ? 1 : 0);
        soc_mem_field32_set(unit, VLAN_PROTOCOLm, e, LLCf, (frame & kFrameLlc) ? 1 : 0);
        soc_mem_field32_set(unit, VLAN_PROTOCOLm, e, MATCHUPPERf, 1);
        soc_mem_field32_set(unit, VLAN_PROTOCOLm, e, MATCHLOWERf, 1);
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, VLAN_PROTOCOLm, COPYNO_ALL, free_index, e));
        i = free_index;
    }
    // The port's own entry is tested before any default is written, so a repeat writes nothing.
    if (marked(unit, port, i)) return SOC_E_EXISTS;
    return for_covered(unit, [&](int p) {
        uint32_t cur = 0, untagged = 0;
        SOC_IF_ERROR_RETURN(data_vid(unit, p, i, &cur));
        SOC_IF_ERROR_RETURN(untagged_vid(unit, p, &untagged));
        const uint32_t pri = uint32_t(dsw_port_info[unit][p].untagged_priority);
        if (p == port) {
            mark(unit, p, i, true);
            return cur == vid ? SOC_E_NONE : data_write(unit, p, i, vid, pri);
        }
        if (cur != 0) return SOC_E_NONE;
        mark(unit, p, i, false);
        return data_write(unit, p, i, untagged, pri);
    });
}

int dsw_esw_port_protocol_vlan_delete(int unit, int port, int frame, int ether) {
    SOC_IF_ERROR_RETURN(checks(unit, port));
    Locked lock(unit);
    int i = -1, free_index = -1;
    SOC_IF_ERROR_RETURN(pattern_find(unit, frame, ether, &i, &free_index));
    if (i < 0) return SOC_E_NOT_FOUND;
    uint32_t cur = 0, untagged = 0;
    SOC_IF_ERROR_RETURN(data_vid(unit, port, i, &cur));
    SOC_IF_ERROR_RETURN(untagged_vid(unit, port, &untagged));
    if (cur == 0 || (cur == untagged && !marked(unit, port, i))) return SOC_E_NOT_FOUND;
    return pattern_release(unit, port, i, untagged);
}

int dsw_esw_port_protocol_vlan_delete_all(int unit, int port) {
    SOC_IF_ERROR_RETURN(checks(unit, port));
    Locked lock(unit);
    for (int i = 0; i < patterns(unit); ++i) {
        uint32_t cur = 0, untagged = 0;
        SOC_IF_ERROR_RETURN(data_vid(unit, port, i, &cur));
        SOC_IF_ERROR_RETURN(untagged_vid(unit, port, &untagged));
        if (cur == 0 || (cur == untagged && !marked(unit, port, i))) continue;
        SOC_IF_ERROR_RETURN(pattern_release(unit, port, i, untagged));
    }
    return SOC_E_NONE;
}

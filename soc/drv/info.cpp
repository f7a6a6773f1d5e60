// Port and block configuration.
#include "soc/drv/info.h"

#include <cstring>
#include <initializer_list>

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/libc.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/mac/mac.h"
#include "soc/mem.h"
#include "soc/property.h"

namespace {

constexpr int BLOCK_PORT_NONE = -10;  // "any port" in the register layer

pbmp_t pbmp_range(int first, int last) {
    pbmp_t p{};
    for (int port = first; port <= last; ++port) soc_pbmp_port_add(p, port);
    return p;
}

pbmp_t pbmp_of(std::initializer_list<int> ports) {
    pbmp_t p{};
    for (int port : ports) soc_pbmp_port_add(p, port);
    return p;
}

pbmp_t pbmp_and(const pbmp_t &a, const pbmp_t &b) {
    return {{a.pbits[0] & b.pbits[0], a.pbits[1] & b.pbits[1]}};
}

pbmp_t pbmp_without(const pbmp_t &a, const pbmp_t &b) {
    return {{a.pbits[0] & ~b.pbits[0], a.pbits[1] & ~b.pbits[1]}};
}

pbmp_t pbmp_or(const pbmp_t &a, const pbmp_t &b) {
    return {{a.pbits[0] | b.pbits[0], a.pbits[1] | b.pbits[1]}};
}

void ptype_init(soc_ptype_t &pt) {
    pt.min = -1;
    pt.max = -1;
}

void ptype_join(soc_ptype_t &pt, int port) {
    if (pt.num < SOC_MAX_NUM_PORTS) pt.port[pt.num] = port;
    ++pt.num;
    if (pt.min < 0) pt.min = port;
    if (port > pt.max) pt.max = port;
    soc_pbmp_port_add(pt.bitmap, port);
}

// The group's list, count and limits again from its bitmap, in ascending port order.
void ptype_rebuild(soc_ptype_t &pt) {
    pt.num = 0;
    pt.min = -1;
    pt.max = -1;
    for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
        if (!soc_pbmp_member(pt.bitmap, port)) continue;
        pt.port[pt.num++] = port;
        if (pt.min < 0) pt.min = port;
        pt.max = port;
    }
}

// The sets the chip family and the fitted part give the model.
struct soc_info_sets_t {
    pbmp_t fe;
    pbmp_t gport_stack;
    pbmp_t xport_xe;
    pbmp_t xport_ge;
    pbmp_t speed_16g;
    pbmp_t speed_13g;
};

void soc_info_family(soc_info_t &si, uint16_t drv_dev, uint16_t pci_dev, soc_info_sets_t &sets) {
    struct family_t {
        uint16_t dev;
        uint32_t chip;
        int modid_max;
        int trunk_bit_pos;
        int port_addr_max;
        int hg_offset;
    };
    static constexpr family_t families[] = {
        {0xb218, CHIP_DIR56218, 15, 6, 63, 0},  {0xb224, CHIP_RIV56224, 15, 6, 31, 0},
        {0xb504, CHIP_REZ56504, 63, 5, 31, 24}, {0xb304, CHIP_RAR56304, 63, 5, 31, 24},
        {0xb314, CHIP_VUV56314, 63, 5, 31, 24}, {0xb514, CHIP_ZAZ56514, 63, 5, 31, 24},
        {0xb102, CHIP_REV56102, 63, 5, 31, 24}, {0xb112, CHIP_VOD56112, 63, 5, 31, 24},
        {0xb800, CHIP_VED56800, 127, 5, 31, 0},
    };
    for (const family_t &f : families) {
        if (f.dev != drv_dev) continue;
        si.chip = f.chip;
        si.modid_max = f.modid_max;
        si.trunk_bit_pos = f.trunk_bit_pos;
        si.port_addr_max = f.port_addr_max;
        si.hg_offset = f.hg_offset;
        switch (drv_dev) {
            case 0xb218:
                sets.gport_stack = pbmp_of({1, 2});
                si.serdes_2500_bitmap = pbmp_of({1, 2});
                si.no_serdes_bitmap = pbmp_of({3});
                break;
            case 0xb224:
                sets.gport_stack = pbmp_of({1, 2, 4, 5});
                break;
            case 0xb102:
            case 0xb112:
                sets.fe = pbmp_range(0, 23);
                break;
            case 0xb800:
                if (pci_dev == 0xb580) {
                    si.chip = CHIP_VED56800_B580;
                } else if (pci_dev == 0xb700 || pci_dev == 0xb701) {
                    si.chip = CHIP_VED56800_B700;
                }
                break;
            default:
                break;
        }
        return;
    }
    si.chip = 0;
    si.modid_count = 0;
    soc_cm_debug(DK_CM_WARN, "soc_info_config: driver device %04x unexpected\n", drv_dev);
}

// The parts of the DIR56218 family: the ports each keeps and its Fast Ethernet ports.
void soc_info_part(uint16_t pci_dev, pbmp_t &valid, pbmp_t &fe) {
    const pbmp_t all = pbmp_range(0, 53);
    const pbmp_t no_stack = pbmp_without(all, pbmp_of({1, 2, 4, 5}));
    pbmp_t keep = all;
    pbmp_t fe_ports{};
    switch (pci_dev) {
        case 0xb218:
        case 0xc710:
        case 0xb219:
            break;
        case 0xb21a:
        case 0xb21b:
        case 0xc71a:
            keep = no_stack;
            break;
        case 0xb214:
        case 0xb215:
            keep = pbmp_range(0, 29);
            break;
        case 0xb21c:
        case 0xb21d:
        case 0xc71b:
            keep = pbmp_and(pbmp_range(0, 29), no_stack);
            break;
        case 0xb216:
        case 0xb217:
            keep = pbmp_range(0, 21);
            break;
        case 0xb212:
        case 0xb213:
            keep = pbmp_range(0, 13);
            break;
        case 0xc716:
            keep = pbmp_and(pbmp_range(0, 21), no_stack);
            break;
        case 0xb018:
            fe_ports = pbmp_range(6, 53);
            break;
        case 0xb014:
            keep = pbmp_range(0, 29);
            fe_ports = pbmp_range(6, 53);
            break;
        default:
            return;
    }
    valid = pbmp_and(valid, keep);
    fe = fe_ports;
}

int *soc_info_block_slot(soc_info_t &si, int type) {
    switch (uint32_t(type)) {
        case SOC_BLK_ARL:
            return &si.arl_block;
        case SOC_BLK_MMU:
            return &si.mmu_block;
        case SOC_BLK_MCU:
            return &si.mcu_block;
        case SOC_BLK_IPIPE:
            return &si.ipipe_block;
        case SOC_BLK_IPIPE_HI:
            return &si.ipipe_hi_block;
        case SOC_BLK_EPIPE:
            return &si.epipe_block;
        case SOC_BLK_EPIPE_HI:
            return &si.epipe_hi_block;
        case SOC_BLK_BSAFE:
            return &si.bsafe_block;
        default:
            return nullptr;
    }
}

// Joins a valid port to its groups by the type of its block; returns the name prefix and the
// index in the port's name.
const char *soc_info_port_roles(soc_info_t &si, int port, int blk, uint32_t type,
                                const soc_info_sets_t &sets, int *index) {
    auto in = [port](const pbmp_t &p) { return soc_pbmp_member(p, port); };
    auto name_in = [index](const soc_ptype_t &pt) { *index = pt.num; };
    switch (type) {
        case SOC_BLK_CMIC:
        case SOC_BLK_CPIC:
            *index = 0;
            ptype_join(si.all, port);
            soc_pbmp_port_add(si.cmic_bitmap, port);
            if (type == SOC_BLK_CMIC) {
                si.cmic_port = port;
                si.cmic_block = blk;
            }
            return "cpu";
        case SOC_BLK_EPIC:
            name_in(si.fe);
            for (soc_ptype_t *pt : {&si.fe, &si.ether, &si.port, &si.all}) ptype_join(*pt, port);
            return "fe";
        case SOC_BLK_GPIC:
            name_in(si.ge);
            for (soc_ptype_t *pt : {&si.ge, &si.ge_stack, &si.st, &si.port, &si.all}) {
                ptype_join(*pt, port);
            }
            return "ge";
        case SOC_BLK_HPIC:
        case SOC_BLK_IPIC:
            name_in(si.hg);
            for (soc_ptype_t *pt : {&si.hg, &si.st, &si.port, &si.all}) ptype_join(*pt, port);
            if (type == SOC_BLK_IPIC) {
                si.ipic_port = port;
                si.ipic_block = blk;
            }
            return "hg";
        case SOC_BLK_XPIC:
            name_in(si.xe);
            for (soc_ptype_t *pt : {&si.xe, &si.ether, &si.port, &si.all}) ptype_join(*pt, port);
            return "xe";
        case SOC_BLK_GPORT: {
            bool fe = in(sets.fe);
            soc_ptype_t &speed = fe ? si.fe : si.ge;
            name_in(speed);
            ptype_join(speed, port);
            if (in(sets.gport_stack)) {
                ptype_join(si.ge_stack, port);
                ptype_join(si.st, port);
            } else {
                ptype_join(si.ether, port);
            }
            ptype_join(si.port, port);
            ptype_join(si.all, port);
            return fe ? "fe" : "ge";
        }
        case SOC_BLK_XPORT: {
            bool xe = in(sets.xport_xe);
            if (xe) {
                name_in(si.xe);
                ptype_join(si.xe, port);
                ptype_join(si.ether, port);
            } else {
                name_in(si.hg);
                ptype_join(si.hg, port);
                ptype_join(si.st, port);
            }
            ptype_join(si.port, port);
            ptype_join(si.all, port);
            si.port_speed_max[port] = in(sets.speed_16g) ? 16000 : 12000;
            return xe ? "xe" : "hg";
        }
        case SOC_BLK_GXPORT: {
            const char *prefix;
            if (in(sets.xport_ge)) {
                name_in(si.ge);
                ptype_join(si.ge, port);
                ptype_join(si.ether, port);
                prefix = "ge";
            } else if (in(sets.xport_xe)) {
                name_in(si.xe);
                ptype_join(si.xe, port);
                ptype_join(si.ether, port);
                prefix = "xe";
            } else {
                name_in(si.hg);
                ptype_join(si.hg, port);
                ptype_join(si.st, port);
                prefix = "hg";
            }
            for (soc_ptype_t *pt : {&si.gx, &si.port, &si.all}) ptype_join(*pt, port);
            si.port_speed_max[port] = in(sets.speed_13g) ? 13000 : 10000;
            return prefix;
        }
        case SOC_BLK_XGPORT: {
            bool xe = in(sets.xport_xe);
            soc_ptype_t &speed = xe ? si.xe : si.ge;
            name_in(speed);
            ptype_join(speed, port);
            for (soc_ptype_t *pt : {&si.xg, &si.ether, &si.port, &si.all}) ptype_join(*pt, port);
            return xe ? "xe" : "ge";
        }
        case SOC_BLK_SPORT:
            name_in(si.ge);
            for (soc_ptype_t *pt : {&si.ge, &si.ether, &si.port, &si.all}) ptype_join(*pt, port);
            return "ge";
        default: {
            const char *prefix = soc_block_port_name_lookup(type);
            // A block type without a name has no group to count in: the port number names it.
            *index = si.block_valid[blk];
            if (prefix[0] == '?') *index = port;
            return prefix;
        }
    }
}

}  // namespace

void soc_info_config(int unit, soc_control_t *soc) {
    soc_info_t &si = soc->info;
    std::memset(&si, 0, sizeof(si));
    const soc_driver_t *drv = soc->chip_driver;

    uint16_t dev_id = 0;
    uint8_t rev_id = 0;
    uint16_t drv_dev = 0;
    uint8_t drv_rev = 0;
    soc_cm_get_id(unit, &dev_id, &rev_id);
    soc_cm_get_id_driver(dev_id, rev_id, &drv_dev, &drv_rev);

    si.driver_type = drv->type;
    si.driver_group = soc_chip_type_map[drv->type];

    si.modid_count = 1;
    si.modid_max = 31;
    si.trunk_bit_pos = 5;
    si.port_addr_max = 31;
    soc_info_sets_t sets{};
    soc_info_family(si, drv_dev, dev_id, sets);

    pbmp_t valid = soc_property_get_pbmp(unit, "pbmp_valid", 1);
    sets.xport_xe = soc_property_get_pbmp(unit, "pbmp_xport_xe", 0);
    sets.xport_ge = soc_property_get_pbmp(unit, "pbmp_xport_ge", 0);
    if (soc_property_get_str(unit, "pbmp_gport_stack") != nullptr) {
        sets.gport_stack = soc_property_get_pbmp(unit, "pbmp_gport_stack", 0);
    }
    if (drv_dev == 0xb218) soc_info_part(dev_id, valid, sets.fe);

    if ((sal_boot_flags_get() & BOOT_F_SIM_NO_RESET) == 0 &&
        soc_property_get(unit, "emulation_regs", 0) == 0) {
        soc->disabled_reg_flags |= SOC_REG_FLAG_EMULATION;
    }

    for (soc_ptype_t *pt :
         {&si.fe, &si.ge, &si.xe, &si.hg, &si.ge_stack, &si.st, &si.port, &si.ether, &si.all}) {
        ptype_init(*pt);
    }
    si.ipic_port = si.ipic_block = si.cmic_port = si.cmic_block = -1;
    for (int *b : {&si.arl_block, &si.mmu_block, &si.mcu_block, &si.ipipe_block, &si.ipipe_hi_block,
                   &si.epipe_block, &si.epipe_hi_block, &si.igr_block, &si.egr_block, &si.bse_block,
                   &si.cse_block, &si.hse_block, &si.bsafe_block}) {
        *b = -1;
    }
    for (int &bp : si.block_port) bp = BLOCK_PORT_NONE;

    int port = 0;
    for (; port < SOC_MAX_NUM_PORTS; ++port) {
        const soc_port_info_t &row = drv->port_info[port];
        if (row.blk < 0 && row.bindex < 0) break;
        int blk = row.blk;
        uint32_t type = blk >= 0 ? uint32_t(drv->block_info[blk].type) : 0;
        bool ok = blk >= 0 && soc_pbmp_member(valid, port);
        if (!ok && (type == SOC_BLK_CMIC || type == SOC_BLK_CPIC)) {
            soc_cm_debug(DK_CM_WARN, "soc_info_config: cannot disable cpu port\n");
            ok = true;
        }
        if (!ok) {
            sal_snprintf(si.port_name[port], sizeof(si.port_name[port]), "?%d", port);
            si.port_offset[port] = port;
            si.port_type[port] = 0;
            continue;
        }
        int index = 0;
        const char *prefix = soc_info_port_roles(si, port, blk, type, sets, &index);
        sal_snprintf(si.port_name[port], sizeof(si.port_name[port]), "%s%d", prefix, index);
        si.port_type[port] = type;
        si.port_offset[port] = index;
        ++si.block_valid[blk];
        if (si.block_port[blk] < 0) si.block_port[blk] = port;
        soc_pbmp_port_add(si.block_bitmap[blk], port);
    }
    si.port_num = port;

    int blk = 0;
    for (; blk < SOC_MAX_NUM_BLKS; ++blk) {
        const soc_block_info_t &row = drv->block_info[blk];
        if (row.type < 0) break;
        si.has_block |= uint32_t(row.type);
        if (int *slot = soc_info_block_slot(si, row.type)) {
            *slot = blk;
            ++si.block_valid[blk];
        }
        if (uint32_t(row.type) == SOC_BLK_IPIPE_HI || uint32_t(row.type) == SOC_BLK_EPIPE_HI) {
            si.block_bitmap[blk] = pbmp_or(
                si.block_bitmap[blk], pbmp_or(si.st.bitmap, pbmp_or(si.hg.bitmap, si.cmic_bitmap)));
        }
        sal_snprintf(si.block_name[blk], sizeof(si.block_name[blk]), "%s%d",
                     soc_block_name_lookup(uint32_t(row.type)), row.number);
    }
    si.block_num = blk;

    for (soc_mem_t mem = 0; mem < NUM_SOC_MEM; ++mem) {
        si.mem_block_any[mem] = -1;
        const soc_mem_info_t *mi = drv->mem_info[mem];
        if (mi == nullptr || (mi->flags & SOC_MEM_FLAG_VALID) == 0) continue;
        int last = (mi->flags & SOC_MEM_FLAG_UNIFIED) ? mi->minblock : mi->maxblock;
        for (int b = mi->minblock; b <= last && b < SOC_MAX_NUM_BLKS; ++b) {
            if (((mi->blocks >> b) & 1u) && si.block_valid[b] != 0) {
                si.mem_block_any[mem] = b;
                break;
            }
        }
    }
}

bool soc_mem_block_valid(int unit, soc_mem_t mem, int copyno) {
    if (copyno < 0 || copyno >= SOC_MAX_NUM_BLKS) return false;
    const soc_mem_info_t *mi = SOC_CONTROL(unit)->chip_driver->mem_info[mem];
    return mi != nullptr && ((mi->blocks >> copyno) & 1u) != 0 &&
           SOC_INFO(unit).block_valid[copyno] != 0;
}

void soc_xport_type_update(int unit, int port, int to_hg) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_info_t &si = soc->info;
    sal_mutex_take(soc->soc_control_lock, -1);
    if (to_hg) {
        soc_pbmp_port_remove(si.ether.bitmap, port);
        soc_pbmp_port_remove(si.xe.bitmap, port);
        soc_pbmp_port_add(si.st.bitmap, port);
        soc_pbmp_port_add(si.hg.bitmap, port);
    } else {
        soc_pbmp_port_add(si.ether.bitmap, port);
        soc_pbmp_port_add(si.xe.bitmap, port);
        soc_pbmp_port_remove(si.st.bitmap, port);
        soc_pbmp_port_remove(si.hg.bitmap, port);
    }
    for (soc_ptype_t *pt : {&si.hg, &si.xe, &si.st, &si.ether}) ptype_rebuild(*pt);
    for (int i = 0; i < si.hg.num; ++i) {
        int p = si.hg.port[i];
        sal_snprintf(si.port_name[p], sizeof(si.port_name[p]), "hg%d", i);
        si.port_offset[p] = i;
    }
    for (int i = 0; i < si.xe.num; ++i) {
        int p = si.xe.port[i];
        sal_snprintf(si.port_name[p], sizeof(si.port_name[p]), "xe%d", i);
        si.port_offset[p] = i;
    }
    sal_mutex_give(soc->soc_control_lock);
}

int soc_xport_type_verify(int unit) {
    const soc_info_t &si = SOC_INFO(unit);
    // Each xe and hg port's group follows its MAC's encapsulation: VaDur on an xe port, IEEE on
    // an hg port moves it.
    pbmp_t marked{};
    for (const soc_ptype_t *group : {&si.xe, &si.hg}) {
        const bool xe = group == &si.xe;
        for (int i = 0; i < group->num; ++i) {
            const int port = group->port[i];
            const mac_driver_t *md = nullptr;
            if (soc_mac_probe(unit, port, &md) < 0 || md == nullptr) return SOC_E_PARAM;
            if (md->md_encap_get == nullptr) return SOC_E_UNAVAIL;
            int mode = 0;
            SOC_IF_ERROR_RETURN(md->md_encap_get(unit, port, &mode));
            if (xe ? mode != 0 : mode == 0) soc_pbmp_port_add(marked, port);
        }
    }
    for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
        if (soc_pbmp_member(marked, port)) {
            soc_xport_type_update(unit, port, soc_pbmp_member(si.xe.bitmap, port) ? 1 : 0);
        }
    }
    return SOC_E_NONE;
}

int soc_max_supported_vrf_get(int unit, uint16_t *max_vrf) {
    if (max_vrf == nullptr) return SOC_E_PARAM;
    int width = 0;
    if (SOC_INFO(unit).chip & CHIP_RIV56224) {
        for (soc_field_t f = 0; f < NUM_SOC_FIELD; ++f) {
            if (std::strcmp(soc_fieldnames[f], "VRF_ID") == 0) {
                width = soc_mem_field_length(unit, VLAN_TABm, f);
                break;
            }
        }
    }
    *max_vrf = uint16_t((1u << width) - 1u);
    return SOC_E_NONE;
}

int soc_max_vrf_set(int unit, int max) {
    uint16_t supported = 0;
    SOC_IF_ERROR_RETURN(soc_max_supported_vrf_get(unit, &supported));
    if (max < 0 || max > supported) return SOC_E_PARAM;
    bool form = false;
    for (int n = 0; n <= 15; ++n) {
        if (max == (1 << n) - 1) form = true;
    }
    if (!form) return SOC_E_PARAM;
    SOC_CONTROL(unit)->max_vrf = uint16_t(max);
    return SOC_E_NONE;
}

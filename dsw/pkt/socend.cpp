// The management network driver: load, pools, start and stop, ioctls, multicast, the pool display.
#include "dsw/pkt/socend.h"

#include <cstdlib>
#include <cstring>

#include "dsw/records.h"
#include "dsw/control.h"
#include "sal/appl/dma.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/shared/error.h"
#include "sal/shared/macaddr.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"

// Connects the chip's receive path and address tables to the VxWorks network stack as an END
// driver. socend_load parses the load string, builds the device and links it to its chip unit,
// whose devices share one cluster pool. socend_start hands that pool to the receive code, adds the
// interface's own address to the L2 table and registers the receive callout; socend_stop takes the
// callout and addresses away again. The stack reaches the other functions through the table
// socend_funcs. The order of calls is load, start, stop, unload.
socend_unit_t socend_units[SOCEND_MAX_UNITS];
// The index of a slot also determines the priority of the device's receive callout, so start and
// stop must derive it in the same way.
socend_prio_slot_t socend_prio_map[SOCEND_PRIO_SLOTS];
pbmp_t tarnix_ext_pbm;

namespace {

constexpr int kClHdr = 4;  // the pool's header in front of each cluster
constexpr int kMblkCostBytes = 36;
constexpr uint32_t kRxCalloutFlags = 0xc0ff;  // classes of service 0-7, 14, 15; thread context
constexpr uint32_t kL2Static = 0x20;
const uint8_t kZeroMac[6] = {};

// The entries are matched to the members of NET_FUNCS by position, so their order must not change.
NET_FUNCS socend_funcs = {
    socend_start,          socend_stop,         socend_unload,       socend_ioctl,
    socend_send,           socend_mcast_add,    socend_mcast_del,    socend_mcast_get,
    socend_poll_send,      socend_poll_receive, endEtherAddressForm, endEtherPacketDataGet,
    endEtherPacketAddrGet,
};
const char kDescription[] = "DSW DarezoDuravo (DIR56XX) SENS Driver";

// Works only while the END object is the first member of the device structure, because the stack
// hands back the pointer to that member.
socend_dev_t *devOf(END_OBJ *end) {
    return reinterpret_cast<socend_dev_t *>(end);
}

// The static L2 entry that sends the interface's own address to the CPU.
int addOwnL2(socend_dev_t *dev) {
    const int unit = dev->soc_unit;
    dsw_l2_addr_t l2;
    dsw_l2_addr_t_init(&l2, dev->mac_addr, dev->vlan);
    l2.flags = kL2Static;
    l2.port = SOC_INFO(unit).cmic_port;
    // The module id stays 0 if the call does not write one.
    int modid = 0;
    dsw_stk_my_modid_get(unit, &modid);
    l2.modid = modid;
    return dsw_l2_addr_add(unit, &l2);
}

}  // namespace

// Called with an empty string to ask for the device name, then with the full load string. On
// success the device is linked to its chip unit and the stack gets a pointer to its END object. In
// a string that starts with 0:1:, goes on with the six MAC fields and ends with :100, the END unit
// is 0, the chip unit 1 and the VLAN 100.
END_OBJ *socend_load(char *is, void *) {
    if (is == nullptr) {
        soc_cm_print("socend_load: unexpected NULL pointer for device name\n");
        return nullptr;
    }
    if (*is == 0) {
        std::strcpy(is, "sc");  // the MUX's name query
        return nullptr;
    }
    debugk(DK_END, "socend_load: %s\n", is);
    auto *dev = static_cast<socend_dev_t *>(std::malloc(sizeof(socend_dev_t)));
    if (dev == nullptr) {
        soc_cm_print("socend_load: failed to allocate memory for %s\n", is);
        return nullptr;
    }
    std::memset(dev, 0, sizeof(*dev));

    // END unit, chip unit, MAC address and optionally the VLAN. A string of fewer than three
    // fields is refused at its end, as an empty MAC field is.
    const int endUnit = std::atoi(is);
    // Without a first colon the chip unit defaults to 0, but second is then null and the string is
    // refused below.
    const char *first = std::strchr(is, ':');
    const int chipUnit = first != nullptr ? std::atoi(first + 1) : 0;
    const char *second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
    // The range check must come before chipUnit is used as an index into socend_units.
    if (chipUnit < 0 || chipUnit >= SOCEND_MAX_UNITS || second == nullptr || second[1] == 0) {
        soc_cm_print("socend_load: Invalid soc device: %d\n", chipUnit);
        std::free(dev);
        return nullptr;
    }
    dev->soc_unit = chipUnit;
    // 4095 stands for no VLAN given, so a string that names 4095 gets the default VLAN as well.
    dev->vlan = 4095;
    const char *field = second + 1;
    char text[19];
    int n = 0, colons = 0;
    bool vlanFollows = false;
    // Stops at 18 characters, leaving the last byte of text for the terminator.
    while (field[n] != 0 && n < 18) {
        text[n] = field[n];
        // Five colons separate the six MAC fields; a sixth ends the address and announces a VLAN.
        // The break leaves n on that colon: with two digits per field n is 17, and the VLAN is
        // read from position 18.
        if (field[n] == ':' && ++colons == 6) {
            vlanFollows = true;
            break;
        }
        ++n;
    }
    text[n] = 0;  // a copied sixth colon is dropped
    // Fewer than five colons cannot be a full address, so this is refused before the parser sees
    // it.
    if (colons < 5 || parse_macaddr(text, dev->mac_addr) != 0) {
        soc_cm_print("socend_load: Invalid MAC address specified: %s\n", text);
        std::free(dev);
        return nullptr;
    }
    if (vlanFollows) dev->vlan = uint16_t(std::atoi(field + n + 1));
    if (dev->vlan == 4095) {
        dsw_vlan_t vid = 4095;
        // The chip's default VLAN replaces the marker; if the query fails, 4095 remains.
        if (dsw_vlan_default_get(chipUnit, &vid) == 0) dev->vlan = vid;
    }

    if (endObjInit(&dev->end, reinterpret_cast<DEV_OBJ *>(dev), "sc", endUnit, &socend_funcs,
                   kDescription) != OK) {
        soc_cm_print("socend_load: END_OBJ_INIT failed for %s\n", is);
    }
    if (mib2Init(&dev->end.mib2Tbl, 6, dev->mac_addr, 6, 1500, 10000000) != OK) {
        soc_cm_print("socend_load: END_MIB_INIT failed for %s\n", is);
    }
    // Asks for 256 cluster blocks, 128 clusters and 64 message blocks. The device is not yet on
    // the unit's list here, so a failure only has to free it.
    if (socend_mempool_alloc(dev, SOC_END_PK_SZ, 256, 128, 64) != 0) {
        std::free(dev);
        return nullptr;
    }
    endObjFlagSet(&dev->end, IFF_MULTICAST | IFF_NOTRAILERS | IFF_BROADCAST);

    socend_unit_t &u = socend_units[chipUnit];
    dev->next = u.devices;
    u.devices = dev;
    // One spare cluster per unit: a later interface of the unit keeps the one there.
    if (u.spare == nullptr) {
        void *spare = nullptr;
        socend_cluster_alloc(chipUnit, SOC_END_PK_SZ, 0, &spare);
        u.spare = static_cast<char *>(spare);
    }
    return &dev->end;
}

// Creates the unit's pool on the first call and lets later devices share it, so the sizes of the
// first call hold for the unit. Returns 0, or -1 after undoing a partial set-up.
int socend_mempool_alloc(socend_dev_t *dev, int cl_size, int cl_blks, int clusters, int mblks) {
    const int unit = dev->soc_unit;
    socend_unit_t &u = socend_units[unit];
    debugk(DK_END, "socend_mempool_alloc: Unit %d %sinitialized\n", unit,
           u.initialised ? "" : "not ");
    if (!u.initialised) {
        u.initialised = 1;
        bool ok = true;
        u.net_pool = static_cast<NET_POOL_ID>(sal_alloc(sizeof(NET_POOL), "net_pool"));
        ok = u.net_pool != nullptr;
        if (ok) {
            std::memset(u.net_pool, 0, sizeof(NET_POOL));
            u.mcl_config.mBlkNum = mblks;
            u.mcl_config.clBlkNum = cl_blks;
            // With 64 message blocks and 256 cluster blocks this is 320 * 36 = 11520 bytes.
            u.mcl_config.memSize = (mblks + cl_blks) * kMblkCostBytes;
            u.mcl_config.memArea =
                static_cast<char *>(sal_alloc(unsigned(u.mcl_config.memSize), "socend cl"));
            ok = u.mcl_config.memArea != nullptr;
        }
        if (ok) {
            u.cl_desc.clSize = cl_size;
            u.cl_desc.clNum = clusters;
            // Each cluster carries its pool header: 128 clusters of 2000 bytes would need 128 *
            // 2004 + 4 = 256516 bytes.
            u.cl_desc.memSize = clusters * (cl_size + kClHdr) + 4;
            // The chip writes received packets straight into the clusters, so they come from DMA
            // memory, unlike the block area above.
            u.cl_desc.memArea =
                static_cast<char *>(sal_dma_alloc(unsigned(u.cl_desc.memSize), "socend_mempool"));
            ok = u.cl_desc.memArea != nullptr;
        }
        if (ok) {
            ok = netPoolInit(u.net_pool, &u.mcl_config, &u.cl_desc, 1, _pNetPoolFuncTbl) == OK;
        }
        if (!ok) {
            soc_cm_print("socend_mempool_init: Failed for unit %d\n", unit);
            // Frees just what was obtained; the pointers of steps not reached are still null.
            if (u.cl_desc.memArea != nullptr) sal_dma_free(u.cl_desc.memArea);
            if (u.mcl_config.memArea != nullptr) sal_free(u.mcl_config.memArea);
            if (u.net_pool != nullptr) sal_free(u.net_pool);
            // Also clears initialised, so a later load can try again. No device is lost from the
            // list, because a device is linked only once the pool exists.
            std::memset(&u, 0, sizeof(u));
            return -1;
        }
        u.cl_pool = netClPoolIdGet(u.net_pool, cl_size, FALSE);
    }
    dev->end.pNetPool = u.net_pool;
    return 0;
}

int socend_cluster_alloc(int unit, int size, uint32_t, void **buf) {
    // The pool has a single cluster size, so a smaller request also gets a full cluster and a
    // larger one cannot be served.
    SAL_ASSERT(size <= SOC_END_PK_SZ);
    socend_unit_t &u = socend_units[unit];
    *buf = u.initialised ? netClusterGet(u.net_pool, u.cl_pool) : nullptr;
    // Returns 0 in every case. The pointer tells the outcome: it is null when the unit has no pool
    // or the pool is empty.
    return 0;
}

int socend_cluster_free(int unit, void *buf) {
    netClFree(socend_units[unit].net_pool, static_cast<char *>(buf));
    return 0;
}

// Brings the interface up in steps: physical address, receive code, L2 entry, callout, and last
// the flags, so that the stack sees the interface as running only when packets can arrive.
STATUS socend_start(END_OBJ *end) {
    socend_dev_t *dev = devOf(end);
    const int unit = dev->soc_unit;
    debugk(DK_END, "socend_start: Device(%s), unit %d\n", end->devObject.name, unit);
    if (std::memcmp(dev->mac_addr, kZeroMac, 6) == 0) {
        soc_cm_print("socend_start: No valid mac address assigned: Network Device %s%d\n",
                     end->devObject.name, end->devObject.unit);
    }
    std::memcpy(end->mib2Tbl.ifPhysAddress.phyAddress, dev->mac_addr,
                size_t(end->mib2Tbl.ifPhysAddress.addrLength));

    debugk(DK_END, "socend_start: Starting dsw_rx\n");
    // Reception is common to the unit: the first interface starts it with the cluster functions,
    // and a later one finds it active and goes on.
    if (!dsw_rx_active(unit)) {
        dsw_rx_cfg_t cfg;
        // Starts from the current configuration and replaces only the packet size and the buffer
        // functions.
        dsw_rx_cfg_get(unit, &cfg);
        cfg.pkt_size = SOC_END_PK_SZ;
        cfg.alloc_fn = socend_cluster_alloc;
        cfg.free_fn = socend_cluster_free;
        const int rv = dsw_rx_start(unit, &cfg);
        if (rv < 0) {
            soc_cm_print("rxmon: Error: Cannot start RX: %s.\n", _shr_errmsg_text(rv));
            return ERROR;
        }
    } else {
        soc_cm_print("RX Thread is already running\n");
    }

    debugk(DK_END, "socend_start: adding l2 addr\n");
    int rv = addOwnL2(dev);
    if (rv < 0) {
        soc_cm_print("socend_start: %s%d dsw_l2_addr_add failed: %s\n", end->devObject.name,
                     end->devObject.unit, _shr_errmsg_text(rv));
        return ERROR;
    }

    debugk(DK_END, "socend_start: registering with dsw_rx\n");
    int slot = 0;
    while (slot < SOCEND_PRIO_SLOTS && socend_prio_map[slot].in_use) ++slot;
    if (slot == SOCEND_PRIO_SLOTS) {
        soc_cm_print("socend_start: socend count is larger %d\n", SOCEND_PRIO_SLOTS);
        return ERROR;
    }
    // Claimed before registering, because the slot sets the priority below.
    socend_prio_map[slot] = {1, dev};
    // Each slot shifts the priority, since registration refuses the same callback at the same
    // priority with another cookie, and the cookie here is the device. The remainder fits the
    // value into the 8-bit priority.
    rv = dsw_rx_register(unit, "SOCEND", socend_receive, uint8_t((SOCEND_PRIO_BASE + slot) % 256),
                         dev, kRxCalloutFlags);
    if (rv < 0) {
        soc_cm_print("Warning:  Could not register socend_receive from RX\n");
        socend_prio_map[slot] = {0, nullptr};  // else the stop fails before the L2 entry goes
        return ERROR;
    }
    endFlagsSet(end, IFF_UP | IFF_BROADCAST | IFF_RUNNING);
    debugk(DK_END, "socend_start: Started Network Interface: %s%d\n", end->devObject.name,
           end->devObject.unit);
    return OK;
}

// Undoes socend_start for this device only. Reception itself is left running, since other
// interfaces or callouts of the unit may use it.
STATUS socend_stop(END_OBJ *end) {
    socend_dev_t *dev = devOf(end);
    const int unit = dev->soc_unit;
    int slot = 0;
    // The device must be found in the map, as its slot gives the priority under which the callout
    // was registered. A device that was not started has no slot and gets ERROR.
    while (slot < SOCEND_PRIO_SLOTS &&
           !(socend_prio_map[slot].in_use && socend_prio_map[slot].dev == dev)) {
        ++slot;
    }
    if (slot == SOCEND_PRIO_SLOTS) {
        soc_cm_print("socend_stop: can't find the socend from socend_prio_map table\n");
        return ERROR;
    }
    socend_prio_map[slot] = {0, nullptr};
    if (dsw_rx_unregister(unit, socend_receive, uint8_t((SOCEND_PRIO_BASE + slot) % 256)) < 0) {
        soc_cm_print("Warning:  Could not unregister socend_receive from RX\n");
        return ERROR;
    }
    dsw_l2_addr_delete(unit, dev->mac_addr, dev->vlan);
    // Each listed address once, all its references with it: the loop ends whatever the switch
    // answers.
    for (ETHER_MULTI *e = endMultiLstFirst(end); e != nullptr; e = endMultiLstFirst(end)) {
        char addr[6];
        // Copied because deleting the entry frees it, while the address is still needed for the
        // switch.
        std::memcpy(addr, e->addr, 6);
        // With one reference left, the delete takes the entry off the list and goes on to remove
        // it from the switch.
        e->refcount = 1;
        socend_mcast_del(end, addr);
    }
    endFlagsClr(end, IFF_UP | IFF_RUNNING);
    debugk(DK_END, "socend_stop: Device(%s)\n", end->devObject.name);
    return OK;
}

// Detaches the END object and unlinks the device from its chip unit. The interface must be stopped
// first: the callout, which holds a pointer to the device, and the L2 entry are released by
// socend_stop, not here.
STATUS socend_unload(END_OBJ *end) {
    socend_dev_t *dev = devOf(end);
    debugk(DK_END, "socend_unload: %s%d:\n", end->devObject.name, end->devObject.unit);
    endObjectUnload(end);
    // Walks the links rather than the devices, so the head of the list needs no special case.
    // ERROR means that the device was not on it.
    for (socend_dev_t **p = &socend_units[dev->soc_unit].devices; *p != nullptr; p = &(*p)->next) {
        if (*p == dev) {
            *p = dev->next;
            dev->next = nullptr;
            return OK;
        }
    }
    return ERROR;
}

int socend_ioctl(END_OBJ *end, int cmd, char *data) {
    socend_dev_t *dev = devOf(end);
    const char *name = end->devObject.name;
    const int eu = end->devObject.unit;
    debugk(DK_END, "socend_ioctl: unit %d\n", dev->soc_unit);
    int rv = 0;
    // Records SOCEND_EINVAL and yields false for a null pointer, so each case that uses the buffer
    // can guard itself in one expression.
    auto needData = [&] { return data == nullptr ? (rv = SOCEND_EINVAL, false) : true; };
    // Copies bytes because data is a char pointer and need not be aligned for an int.
    auto putInt = [&](int v) { std::memcpy(data, &v, sizeof v); };
    switch (cmd) {
        case EIOCSFLAGS: {
            // The value travels in the pointer itself, so null is simply 0 here and is not
            // refused.
            const int value = int(reinterpret_cast<intptr_t>(data));
            debugk(DK_END, "socend_ioctl: %s%d: EIOCSFLAGS(0x%x)\n", name, eu, value);
            if (value < 0) {
                endFlagsClr(end, -value);
            } else {
                endFlagsSet(end, value);
            }
            break;
        }
        case EIOCGFLAGS:
            debugk(DK_END, "socend_ioctl: %s%d: EIOCGFLAGS\n", name, eu);
            if (needData()) putInt(end->flags);
            break;
        case EIOCSADDR:
            debugk(DK_END, "socend_ioctl: %s%d: EIOCSADDR\n", name, eu);
            if (!needData()) break;
            // The old L2 entry is looked up by address and VLAN, so it has to go before mac_addr
            // is overwritten. An all-zero address means there is none to delete.
            if (std::memcmp(dev->mac_addr, kZeroMac, 6) != 0) {
                debugk(DK_END, "socend_ioctl: Deleting old mac address\n");
                dsw_l2_addr_delete(dev->soc_unit, dev->mac_addr, dev->vlan);
            }
            std::memcpy(dev->mac_addr, data, 6);
            debugk(DK_END, "socend_ioctl: Setting new mac address\n");
            if (addOwnL2(dev) < 0) {
                soc_cm_print("socend_ioctl: mac_configure_address failed: Network Device %s%d\n",
                             name, eu);
                // Zeroed so that the next attempt does not try to delete an entry that was never
                // added.
                std::memset(dev->mac_addr, 0, 6);
                rv = SOCEND_EIO;
                break;
            }
            // EIOCGADDR answers from the MIB table, so the table must take over the new address as
            // well.
            mib2Init(&end->mib2Tbl, 6, dev->mac_addr, 6, 1500, 10000000);
            break;
        case EIOCGADDR:
            debugk(DK_END, "socend_ioctl: %s%d: EIOCGADDR\n", name, eu);
            if (needData()) {
                std::memcpy(data, end->mib2Tbl.ifPhysAddress.phyAddress,
                            size_t(end->mib2Tbl.ifPhysAddress.addrLength));
            }
            break;
        case EIOCGFBUF:
            debugk(DK_END, "socend_ioctl: %s%d: EIOCGFBUF\n", name, eu);
            if (needData()) putInt(32);
            break;
        case EIOCGMWIDTH:
            debugk(DK_END, "socend_ioctl: %s%d: EIOCGMWIDTH\n", name, eu);
            if (needData()) putInt(32);
            break;
        case EIOCGMIB2:
            debugk(DK_END, "socend_ioctl: %s%d: EIOCGMIB2\n", name, eu);
            // Copies the whole table, so the caller's buffer must have room for all of it.
            if (needData()) std::memcpy(data, &end->mib2Tbl, sizeof end->mib2Tbl);
            break;
        case EIOCGNAME:
            debugk(DK_END, "socend_ioctl: %s%d: EIOCGNAME\n", name, eu);
            // Copies END_NAME_MAX bytes however short the name is; the buffer must be that large.
            if (needData()) std::memcpy(data, end->devObject.name, END_NAME_MAX);
            break;
        case EIOCGHDRLEN:
            if (needData()) putInt(18);
            break;
        // Multicast changes reach the driver through its function table, not through these
        // commands.
        case EIOCMULTIADD:
        case EIOCMULTIDEL:
        case EIOCPOLLSTART:
        case EIOCPOLLSTOP:
        case EIOCMULTIGET:
            debugk(DK_END, "socend_ioctl: %s%d: MULTI/POLL\n", name, eu);
            rv = SOCEND_ENOTSUP;
            break;
        default:
            debugk(DK_END, "socend_ioctl: %s%d: Unknown IOCTL\n", name, eu);
            rv = SOCEND_ENOTSUP;
            break;
    }
    debugk(DK_END, "socend_ioctl: %s%d: cmd=0x%x Return(%d)\n", name, eu, unsigned(cmd), rv);
    return rv;
}

STATUS socend_mcast_add(END_OBJ *end, char *addr) {
    socend_dev_t *dev = devOf(end);
    if (debugk_check(DK_END)) {
        char text[18];
        format_macaddr(text, reinterpret_cast<const uint8_t *>(addr));
        debugk(DK_END, "socend_mcast_add: %s%d %s\n", end->devObject.name, end->devObject.unit,
               text);
    }
    // ENETRESET_ marks an address new to the list, the case in which the switch needs an entry.
    if (etherMultiAdd(&end->multiList, addr) != ENETRESET_) return ERROR;
    const int unit = dev->soc_unit;
    pbmp_t ports{};
    const int cpu = SOC_INFO(unit).cmic_port;
    // The bitmap is made of 32-bit words: port 35 is bit 3 of word 1.
    ports.pbits[cpu / 32] |= 1u << (cpu % 32);
    const int own = end->devObject.unit;
    // The END unit number doubles as the number of the interface's port. The bound keeps the index
    // within the first two words.
    if (own >= 0 && own < 64) ports.pbits[own / 32] |= 1u << (own % 32);
    dsw_mcast_addr_t mc;
    dsw_mcast_addr_t_init(&mc, reinterpret_cast<const uint8_t *>(addr), dev->vlan);
    mc.pbmp = ports;
    mc.ubmp = ports;
    const int rv = dsw_mcast_addr_add(unit, &mc);
    if (rv < 0) {
        soc_cm_print("dsw_mcast_addr_add failed ERROR : %s\n", _shr_errmsg_text(rv));
        debugk(DK_END, "socend_mcast_add: Unit %d Device %s%d Software RESET\n", unit,
               end->devObject.name, end->devObject.unit);
        // Off the list again, so that a later add programs the switch.
        etherMultiDel(&end->multiList, addr);
        return ERROR;
    }
    return OK;
}

// Drops one reference and touches the switch only when the last one goes. stop relies on this by
// setting the count to 1 first.
STATUS socend_mcast_del(END_OBJ *end, char *addr) {
    socend_dev_t *dev = devOf(end);
    const int rv = etherMultiDel(&end->multiList, addr);
    if (rv == OK) return OK;  // one reference fewer, still listed
    // The address was not on the list, so there is nothing to remove from the switch.
    if (rv != ENETRESET_) return SOCEND_ENOTSUP;
    const int sw =
        dsw_mcast_addr_remove(dev->soc_unit, reinterpret_cast<uint8_t *>(addr), dev->vlan);
    if (sw < 0) {
        soc_cm_print("dsw_mcast_addr_remove failed ERROR : %s\n", _shr_errmsg_text(sw));
        debugk(DK_END, "socend_mcast_del: Unit %d Device %s%d Software RESET\n", dev->soc_unit,
               end->devObject.name, end->devObject.unit);
        return SOCEND_ENOTSUP;
    }
    return OK;
}

STATUS socend_mcast_get(END_OBJ *end, MULTI_TABLE *table) {
    debugk(DK_END, "socend_mcast_get: %s%d\n", end->devObject.name, end->devObject.unit);
    return etherMultiGet(&end->multiList, table) == OK ? OK : ERROR;
}

// Polled sending is not offered: the call prints its pointers and leaves the message untouched.
STATUS socend_poll_send(END_OBJ *end, M_BLK *) {
    soc_cm_print("socend_poll_send 0x%x 0x%x\n", unsigned(uintptr_t(devOf(end))),
                 unsigned(uintptr_t(end)));
    return SOCEND_ENOTSUP;
}

// Polled receiving is not offered either; packets arrive only through the receive callout.
STATUS socend_poll_receive(END_OBJ *end, M_BLK *) {
    soc_cm_print("socend_poll_receive 0x%x 0x%x\n", unsigned(uintptr_t(devOf(end))),
                 unsigned(uintptr_t(end)));
    return ERROR;
}

void socend_dump_pools(int unit) {
    // The range test comes first because it protects the index, and an uninitialised unit has no
    // pool to show.
    if (unit < 0 || unit >= SOCEND_MAX_UNITS || !socend_units[unit].initialised) {
        soc_cm_print("Invalid unit: %d\n", unit);
        return;
    }
    soc_cm_print("NET POOL: Unit %d\n", unit);
    netPoolShow(socend_units[unit].net_pool);
}

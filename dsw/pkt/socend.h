// The management network driver "sc": an END driver of the MUX over the switch's CPU port. Each
// loaded interface belongs to one chip unit and one VLAN; its frames go out through dsw_tx with
// egress ports from the L2, multicast and VLAN tables (never the board's external ports) and come
// in through a receive callout that hands them to the network task.
#pragma once

#include <cstdint>

#include "dsw/pkt/pkt.h"
#include "host/os/net/end.h"
#include "sal/shared/pbmp.h"

constexpr int SOC_END_PK_SZ = 1600;     // one cluster: the largest frame, tag included
constexpr int SOCEND_MAX_UNITS = 16;    // chip units
constexpr int SOCEND_PRIO_SLOTS = 100;  // interfaces with a receive callout at once
constexpr int SOCEND_PRIO_BASE = 100;   // the callout priority of slot 0

struct socend_dev_t {
    END_OBJ end;  // first: the MUX's END object is the record
    uint8_t mac_addr[6];
    uint16_t vlan;
    int soc_unit;
    socend_dev_t *next;
};

struct socend_unit_t {
    int initialised;
    socend_dev_t *devices;
    M_CL_CONFIG mcl_config;
    CL_DESC cl_desc;
    CL_POOL_ID cl_pool;
    NET_POOL_ID net_pool;
    char *spare;  // the cluster the next received frame is copied into
};
extern socend_unit_t socend_units[SOCEND_MAX_UNITS];

struct socend_prio_slot_t {
    int in_use;
    socend_dev_t *dev;
};
extern socend_prio_slot_t socend_prio_map[SOCEND_PRIO_SLOTS];

// The chip ports of the board's external ports, filled by the pass-through VLAN set-up before the
// management interface starts; never an egress port of a management frame.
extern pbmp_t tarnix_ext_pbm;

// Ioctl commands.
constexpr int EIOCSFLAGS = int(0x80046904);
constexpr int EIOCGFLAGS = 0x40046905;
constexpr int EIOCSADDR = int(0x80046906);
constexpr int EIOCGADDR = 0x40046907;
constexpr int EIOCGFBUF = 0x40046908;
constexpr int EIOCGMWIDTH = 0x40046909;
constexpr int EIOCGMIB2 = 0x40046910;
constexpr int EIOCGNAME = 0x40046911;
constexpr int EIOCGHDRLEN = 0x40046912;
constexpr int EIOCMULTIADD = int(0x8004690a);
constexpr int EIOCMULTIDEL = int(0x8004690b);
constexpr int EIOCMULTIGET = int(0xc008690c);
constexpr int EIOCPOLLSTART = int(0x8004690e);
constexpr int EIOCPOLLSTOP = int(0x8004690f);
constexpr int SOCEND_EINVAL = 22;
constexpr int SOCEND_EIO = 5;
constexpr int SOCEND_ENOMEM = 12;
constexpr int SOCEND_ENOTSUP = 71;

// Driver entries of the MUX.
END_OBJ *socend_load(char *is, void *unused);
STATUS socend_start(END_OBJ *end);
STATUS socend_stop(END_OBJ *end);
STATUS socend_unload(END_OBJ *end);
int socend_ioctl(END_OBJ *end, int cmd, char *data);
STATUS socend_send(END_OBJ *end, M_BLK *chain);
STATUS socend_mcast_add(END_OBJ *end, char *addr);
STATUS socend_mcast_del(END_OBJ *end, char *addr);
STATUS socend_mcast_get(END_OBJ *end, MULTI_TABLE *table);
STATUS socend_poll_send(END_OBJ *end, M_BLK *chain);
STATUS socend_poll_receive(END_OBJ *end, M_BLK *chain);

// Snoop hooks, the destination-broadcast flag, the pool display.
using socend_snoop_tx_f = void (*)(int unit, uint8_t *frame, int len);
using socend_snoop_rx_f = int (*)(int unit, dsw_pkt_t *pkt, int *pass);
void socend_snoop_ip_tx_register(socend_snoop_tx_f fn);
void socend_snoop_ip_tx_unregister();
void socend_snoop_ip_rx_register(socend_snoop_rx_f fn);
void socend_snoop_ip_rx_unregister();
int socend_set_dest_broadcast(int on);
void socend_dump_pools(int unit);

// The unit's pool and its clusters (also the receive DMA's allocator).
int socend_mempool_alloc(socend_dev_t *dev, int cl_size, int cl_blks, int clusters, int mblks);
int socend_cluster_alloc(int unit, int size, uint32_t flags, void **buf);
int socend_cluster_free(int unit, void *buf);

// Frame paths.
int _socend_l2_lookup(int unit, const uint8_t *mac, uint16_t vid, dsw_pkt_t *pkt);
void socend_send_done(int unit, dsw_pkt_t *pkt, void *cookie);
int socend_receive(int unit, dsw_pkt_t *pkt, void *cookie);
void socend_receive_netjob(socend_dev_t *dev, uint8_t *data, int len);
void socend_vlan_tag_strip(M_BLK *mblk);

// The packet decoder that prints sent and received frames while the debug classes END and PAcket
// are both on (title, kind 1 Ethernet, frame, length: 0 or -1); the image connects the shell's.
using socend_packet_format_f = int (*)(const char *title, int kind, const uint8_t *data, int len);
extern socend_packet_format_f socend_packet_format_rtn;

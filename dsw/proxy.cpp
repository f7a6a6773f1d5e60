// The VaDur proxy: per client (port, protocol type, server module and port) one field-processor
// rule that redirects the client port's frames of that protocol to the server; and the serving
// mode of a port (loopback for a front-panel port, VaDur lookup for a VaDur port).
#include "dsw/proxy.h"

#include <cstring>
#include "dsw/debug.h"
#include "dsw/port/port.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/shared/error.h"
#include "soc/chip_family.h"
#include "soc/feature.h"

namespace {

// Qualifier numbers and the action of the field processor.
constexpr int kQualDstIp6High = 13;
constexpr int kQualDstIp = 18;
constexpr int kQualInPorts = 21;
constexpr int kQualEtherType = 31;
constexpr int kQualIpProtocol = 32;
constexpr int kQualPacketRes = 47;
constexpr int kQualIpType = 57;
constexpr int kActionRedirectPort = 22;
constexpr int kIpTypeIpv6 = 7;
constexpr uint32_t kPacketResUnknownUcast = 11;

// Flags of a client record.
constexpr uint32_t kEntryCreated = 0x1;
// Each flag is set as soon as its step succeeds, so client_uninstall can undo a half-built rule by
// looking at the flags alone.
constexpr uint32_t kGroupCreated = 0x2;
constexpr uint32_t kInstalled = 0x8;

constexpr int kServerLoopback = 1;
constexpr int kServerVadurLookup = 2;

struct proxy_client_t {
    uint32_t flags;
    int client_port;
    int proto_type;
    int server_modid;
    int server_port;
    int filter_id;
    int entry_id;
    int group_id;
    proxy_client_t *next;
};

// Heads of the per-unit singly linked lists, read and changed only while a Locked for the unit is
// held. A record is linked once its rule is installed, so a non-empty list means the unit has at
// least one client.
proxy_client_t *clients[DSW_MAX_NUM_UNITS];

_dsw_unit_mutex lists("dsw_esw_proxy");

struct Locked : _dsw_unit_mutex::held {
    explicit Locked(int unit) : held(lists, unit) {}
};

// What a protocol type matches besides the client port.
struct proto_rule_t {
    int quals[2];  // -1 for none
    // The value fields count only when quals names their qualifier; proto_rule leaves the others
    // zero.
    uint16_t ether, ether_mask;
    uint8_t ip_protocol;
    dsw_ip_t dst_ip, dst_ip_mask;
};

// Translates a protocol type to match data. An unknown type such as 2 or 5 gives false, which
// client_create turns into SOC_E_PARAM before it touches the field processor.
bool proto_rule(int type, proto_rule_t *r) {
    *r = {{-1, -1}, 0, 0, 0, 0, 0};
    auto ether = [&](uint16_t t, uint16_t m) {
        r->quals[0] = kQualEtherType;
        r->ether = t;
        r->ether_mask = m;
    };
    auto protocol = [&](uint8_t p) {
        r->quals[0] = kQualIpProtocol;
        r->ip_protocol = p;
    };
    switch (type) {
        case 1:
            ether(0x0800, 0xffff);
            break;
        case 3:
            r->quals[0] = kQualDstIp;
            // Only the top four bits are compared, and they must be 1110, which is the IPv4
            // multicast range.
            r->dst_ip = 0xe0000000;
            r->dst_ip_mask = 0xf0000000;
            break;
        case 4:
            ether(0x86dd, 0xffff);
            break;
        case 6:
            r->quals[0] = kQualDstIp6High;
            r->quals[1] = kQualIpType;
            break;
        case 7:
            ether(0x8847, 0xffff);
            break;
        case 8:
            ether(0x8848, 0xffff);
            break;
        case 9:
            // The mask ignores the low four bits, so EtherTypes 0x8840 to 0x884f match, among them
            // the 0x8847 and 0x8848 that types 7 and 8 match singly.
            ether(0x8840, 0xfff0);
            break;
        case 10:
            protocol(41);
            break;
        case 11:
            protocol(4);
            break;
        case 12:
            protocol(47);
            break;
        case 13:
        case 14:
            // The helper fills quals[0], which leaves quals[1] free for the packet resolution. The
            // rule then takes only unknown unicast frames, with EtherType 0x0800 for type 13 and
            // 0x86dd for type 14.
            ether(type == 13 ? 0x0800 : 0x86dd, 0xffff);
            r->quals[1] = kQualPacketRes;
            break;
        default:
            return false;
    }
    return true;
}

void qset_add(dsw_field_qset_t *q, int qual) {
    // One bit per qualifier across 32-bit words: qualifier 57 sets bit 25 of word 1, qualifier 21
    // sets bit 21 of word 0.
    q->w[qual / 32] |= 1u << (qual % 32);
}

// Builds the rule in order: group, entry, qualifiers, action, install. It returns at the first
// error without cleaning up; c->flags then tells how far it came, and client_install calls
// client_uninstall to roll back.
int client_create(int unit, proxy_client_t *c) {
    proto_rule_t r;
    if (!proto_rule(c->proto_type, &r)) return SOC_E_PARAM;
    dsw_field_qset_t qset;
    std::memset(&qset, 0, sizeof(qset));
    qset_add(&qset, kQualInPorts);
    // The group's qualifier set is collected from the same quals the entry is qualified on further
    // down, so a qualifier added to one loop needs the other as well.
    for (int q : r.quals) {
        if (q >= 0) qset_add(&qset, q);
    }
    SOC_IF_ERROR_RETURN(dsw_field_group_create(unit, qset, -1, &c->group_id));
    c->flags |= kGroupCreated;
    SOC_IF_ERROR_RETURN(dsw_field_entry_create(unit, c->group_id, &c->entry_id));
    c->flags |= kEntryCreated;
    // With all the unit's ports in the mask and only the client's bit in the data, the rule
    // matches frames from that one port.
    SOC_IF_ERROR_RETURN(dsw_field_qualify_InPorts(unit, c->entry_id, _dsw_pbmp_port(c->client_port),
                                                  SOC_INFO(unit).all.bitmap));
    const int eid = c->entry_id;
    for (int q : r.quals) {
        switch (q) {
            case kQualEtherType:
                SOC_IF_ERROR_RETURN(dsw_field_qualify_EtherType(unit, eid, r.ether, r.ether_mask));
                break;
            case kQualDstIp:
                SOC_IF_ERROR_RETURN(dsw_field_qualify_DstIp(unit, eid, r.dst_ip, r.dst_ip_mask));
                break;
            case kQualIpType:
                SOC_IF_ERROR_RETURN(dsw_field_qualify_IpType(unit, eid, kIpTypeIpv6));
                break;
            case kQualDstIp6High: {
                // IPv6 multicast: ff00::/8 with the second byte 0.
                dsw_ip6_t data = {0xff, 0x00}, mask = {0xff, 0xff};
                SOC_IF_ERROR_RETURN(dsw_field_qualify_IpType(unit, eid, kIpTypeIpv6));
                SOC_IF_ERROR_RETURN(dsw_field_qualify_DstIp6High(unit, eid, data, mask));
                break;
            }
            case kQualIpProtocol:
                SOC_IF_ERROR_RETURN(dsw_field_qualify_IpProtocol(unit, eid, r.ip_protocol, 0xff));
                break;
            case kQualPacketRes:
                SOC_IF_ERROR_RETURN(
                    dsw_field_qualify_PacketRes(unit, eid, kPacketResUnknownUcast, 0xf));
                break;
            default:
                break;
        }
    }
    SOC_IF_ERROR_RETURN(dsw_field_action_add(unit, eid, kActionRedirectPort,
                                             uint32_t(c->server_modid), uint32_t(c->server_port)));
    SOC_IF_ERROR_RETURN(dsw_field_entry_install(unit, eid));
    c->flags |= kInstalled;
    return SOC_E_NONE;
}

// Undoes client_create in reverse, the entry before the group that holds it. The flags are not
// cleared, so it is meant to run once per record; at the first failure it stops and the remaining
// steps are not done.
int client_uninstall(int unit, proxy_client_t *c) {
    if (c->flags & kInstalled) SOC_IF_ERROR_RETURN(dsw_field_entry_remove(unit, c->entry_id));
    if (c->flags & kEntryCreated) SOC_IF_ERROR_RETURN(dsw_field_entry_destroy(unit, c->entry_id));
    if (c->flags & kGroupCreated) SOC_IF_ERROR_RETURN(dsw_field_group_destroy(unit, c->group_id));
    return SOC_E_NONE;
}

int client_install(int unit, proxy_client_t *c) {
    if (!(SOC_INFO(unit).chip & CHIP_DOV3)) return SOC_E_UNAVAIL;  // the older filter interface
    const int rv = client_create(unit, c);
    if (rv < 0) {
        DSW_DEBUG(DSW_DBG_WARN | DSW_DBG_L3,
                  ("Proxy: could not install client: %s\n", _shr_errmsg_text(rv)));
        // The result of the rollback is dropped, so the caller sees why the creation failed.
        client_uninstall(unit, c);
    }
    return rv;
}

// Returns the address of the pointer that leads to the record, be it the list head or a next
// field, so the caller can unlink with one assignment. The caller must hold the lock. All four
// keys must match; nullptr means that no record does.
proxy_client_t **client_find(int unit, int port, int type, int modid, int server_port) {
    for (proxy_client_t **link = &clients[unit]; *link != nullptr; link = &(*link)->next) {
        const proxy_client_t *c = *link;
        if (c->client_port == port && c->proto_type == type && c->server_modid == modid &&
            c->server_port == server_port) {
            return link;
        }
    }
    return nullptr;
}

}  // namespace

int dsw_esw_proxy_client_set(int unit, int client_port, int proto_type, int server_modid,
                             int server_port, int enable) {
    // The ports reach port bitmaps: the client must be a port of this unit, the server a port
    // number of a module.
    if (!SOC_PORT_VALID(unit, client_port)) return SOC_E_PORT;
    if (server_port < 0 || server_port > 63) return SOC_E_PORT;
    Locked lock(unit);
    proxy_client_t **link = client_find(unit, client_port, proto_type, server_modid, server_port);
    if (!enable) {
        if (link == nullptr) return SOC_E_NOT_FOUND;
        proxy_client_t *c = *link;
        // The record leaves the list and is freed whatever the uninstall returns; the caller gets
        // that result.
        const int rv = client_uninstall(unit, c);
        *link = c->next;
        std::memset(c, 0, sizeof(*c));
        sal_free(c);
        return rv;
    }
    if (link != nullptr) return SOC_E_EXISTS;
    auto *c = static_cast<proxy_client_t *>(sal_alloc(sizeof(proxy_client_t), "dsw_esw_proxy"));
    if (c == nullptr) return SOC_E_MEMORY;
    // Zero flags mean that no step has been done, which client_uninstall relies on when the
    // creation fails early.
    std::memset(c, 0, sizeof(*c));
    c->client_port = client_port;
    c->proto_type = proto_type;
    c->server_modid = server_modid;
    c->server_port = server_port;
    const int rv = client_install(unit, c);
    if (rv < 0) {
        sal_free(c);
        return rv;
    }
    c->next = clients[unit];
    clients[unit] = c;
    return SOC_E_NONE;
}

int _dsw_proxy_client_enabled(int unit) {
    // The range check must precede the lock and the array index, both of which use unit.
    if (unit < 0 || unit >= DSW_MAX_NUM_UNITS) return 0;
    Locked lock(unit);
    return clients[unit] != nullptr ? 1 : 0;
}

int dsw_esw_proxy_server_set(int unit, int server_port, int proto_type, int enable) {
    if (!SOC_PORT_VALID(unit, server_port)) return SOC_E_PORT;
    // The value is passed on as the loopback mode, so any non-zero enable becomes mode 1.
    enable = enable ? 1 : 0;
    if (!IS_HG_PORT(unit, server_port)) {
        if (proto_type != kServerLoopback) return SOC_E_PARAM;
        return dsw_port_loopback_set(unit, server_port, enable);
    }
    if (proto_type != kServerVadurLookup) return SOC_E_PARAM;
    // The VaDur lookup tables (LPORT_TAB, IHG_LOOKUP) belong to chips with vadur_lookup.
    return SOC_E_NONE;
}

int dsw_esw_proxy_server_get(int unit, int server_port, int proto_type, int *enable) {
    if (!SOC_PORT_VALID(unit, server_port)) return SOC_E_PORT;
    *enable = 0;
    if (!IS_HG_PORT(unit, server_port)) {
        if (proto_type != kServerLoopback) return SOC_E_PARAM;
        int mode = 0;
        const int rv = dsw_port_loopback_get(unit, server_port, &mode);
        // Modes 1 and 2 both count as serving, though dsw_esw_proxy_server_set turns loopback on
        // with 1. On an error *enable keeps the 0 set above.
        if (rv >= 0) *enable = mode == 1 || mode == 2 ? 1 : 0;
        return rv;
    }
    if (proto_type != kServerVadurLookup) return SOC_E_PARAM;
    return SOC_E_NONE;  // without vadur_lookup a VaDur port never serves
}

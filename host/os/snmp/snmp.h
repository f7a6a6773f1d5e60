// The platform's SNMP agent engine: BER for SNMPv1 and v2c, GET, GETNEXT, GETBULK and SET over a
// registry of MIB leaves, v1 traps, MIB-II's system and snmp groups, and views. The application
// (the firmware's agent) gives the engine its transport, community check, views and private MIB
// through the hook table `snmpdApplication`; the engine calls the hooks by these slots.
//
// Method routines: each leaf names a group of four routines (get, next, test, set) and its
// column. The engine calls a routine with the column, the instance below the leaf (component
// count and components), the packet and the group's list of bindings (linked by `next`; here one
// binding a call). The routine answers for every binding of the list with the snmpVb* calls below;
// a binding left unanswered is a genErr.
//
// Error statuses are RFC 3416's. A routine reports noSuchName for a missing instance: the engine
// turns it into the v2c exception (get), noCreation (test) or v1 noSuchName. v1 replies carry the
// statuses as RFC 3584 maps them (wrong*: badValue; commitFailed: genErr; notWritable: noSuchName).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/os/kernel/kernel.h"

using OIDC_T = uint32_t;
constexpr int SNMP_MAX_OID = 128;      // sub-identifiers of a name
constexpr int SNMP_MAX_PACKET = 2048;  // a request as received, a reply as sent

// PDU types.
constexpr uint8_t SNMP_PDU_GET = 0xA0, SNMP_PDU_GETNEXT = 0xA1, SNMP_PDU_RESPONSE = 0xA2,
                  SNMP_PDU_SET = 0xA3, SNMP_PDU_TRAP = 0xA4, SNMP_PDU_GETBULK = 0xA5;

// Value types.
constexpr uint8_t VT_NUMBER = 0x02, VT_STRING = 0x04, VT_NULL = 0x05, VT_OBJECT = 0x06,
                  VT_IPADDRESS = 0x40, VT_COUNTER = 0x41, VT_GAUGE = 0x42, VT_TIMETICKS = 0x43,
                  VT_OPAQUE = 0x44;

// Error statuses.
constexpr int NO_ERROR = 0, TOO_BIG = 1, NO_SUCH_NAME = 2, BAD_VALUE = 3, READ_ONLY = 4,
              GEN_ERR = 5, NO_ACCESS = 6, WRONG_TYPE = 7, WRONG_LENGTH = 8, WRONG_ENCODING = 9,
              WRONG_VALUE = 10, NO_CREATION = 11, INCONSISTENT_VALUE = 12,
              RESOURCE_UNAVAILABLE = 13, COMMIT_FAILED = 14, UNDO_FAILED = 15,
              AUTHORIZATION_ERROR = 16, NOT_WRITABLE = 17, INCONSISTENT_NAME = 18;

// Leaf access.
constexpr uint8_t SNMP_READ_ONLY = 1, SNMP_READ_WRITE = 2;

// A request as the routines see it. The remote and local addresses are 16-byte socket records.
struct SNMP_PKT {
    int version;  // 0 v1, 1 v2c
    uint8_t pduType;
    int32_t requestId;
    const uint8_t *community;
    int communityLen;
    uint16_t viewIndex;  // set by the community check
    uint32_t status;     // cleared by the community check
    uint8_t remote[16];
    uint8_t local[16];
};

// One variable binding: its name, and the value of a set request (strings and object ids point
// into the request).
struct SNMP_VB {
    OIDC_T name[SNMP_MAX_OID];
    int nameLen;
    uint8_t type;
    int32_t intValue;  // INTEGER; unsigned types as their bits
    const uint8_t *str;
    int strLen;  // OCTET STRING, IpAddress, Opaque
    const OIDC_T *oid;
    int oidLen;     // OBJECT IDENTIFIER
    SNMP_VB *next;  // the group's list
};

using SNMP_METHOD = void (*)(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *pkt,
                             SNMP_VB *vb);
struct SNMP_GROUP {
    SNMP_METHOD get;
    SNMP_METHOD next;
    SNMP_METHOD test;  // null: writes are refused (notWritable)
    SNMP_METHOD set;
    // The next routine answers the least instance above the one it is given (OID order), so a
    // GETNEXT asks it once; false: it walks in an order of its own, and the engine walks every
    // instance to find the least one above the name asked.
    bool inOidOrder = false;
};
struct SNMP_LEAF {
    OIDC_T oid[16];
    int oidLen;
    uint8_t type;
    uint8_t access;
    const SNMP_GROUP *group;
    OIDC_T column;
};

// Answers of a method routine for one binding.
void snmpVbInt(SNMP_VB *vb, int32_t value);
void snmpVbUnsigned(SNMP_VB *vb, uint8_t type, uint32_t value);  // Counter, Gauge, TimeTicks
void snmpVbString(SNMP_VB *vb, const void *data, int len);
void snmpVbOid(SNMP_VB *vb, const OIDC_T *oid, int len);
// A next routine's instance (before its value); compc components below the leaf.
void snmpVbInstance(SNMP_VB *vb, int compc, const OIDC_T *compl_);
void snmpVbNoNext(SNMP_VB *vb);  // next: the group has no further instance
void snmpVbOk(SNMP_VB *vb);      // test, set: accepted
void snmpVbError(SNMP_VB *vb, int status);

// The application's hooks and MIB. Sockets are the target's descriptors (int *).
struct SNMP_APPLICATION {
    int (*ioInit)();
    void (*ioMain)();
    int (*ioWrite)(void *sock, const char *buf, int len, const void *dest);
    void (*ioClose)();
    void (*trapSend)(int generic, int specific);
    void (*viewInit)();
    int (*communityValidate)(SNMP_PKT *pkt, const void *remote, const void *local);
    void *(*memAlloc)(size_t size);
    void (*memFree)(void *p);
    const SNMP_LEAF *tree;  // the private MIB, any order
    int treeSize;
    const char *sysDescr;
};
extern SNMP_APPLICATION snmpdApplication;

// A module of MIB start and clean-up hooks, as the start-up names them.
struct SNMP_MIB_MODULE {
    int (*init)();
    int (*cleanUp)();
};

// Starts the engine: runs each module's init, registers MIB-II and the application's tree, and
// spawns "tSnmpd" (the application's ioMain) and "tSnmpTmr". OK, or ERROR when a hook is missing,
// the engine already runs or a task cannot start.
STATUS snmpdStart(const SNMP_MIB_MODULE *modules, int count);

// Engine services.
void snmpdLog(int level, const char *text);  // shown when level is at most the "snmp-log" setting
// A view entry: type 1 included, 2 excluded; the mask's bits (first bit first) say which
// sub-identifiers of the subtree must match, missing bits match.
STATUS snmpdViewEntrySet(uint16_t view, const OIDC_T *subtree, int len, const uint8_t *mask,
                         int maskLen, int type);
// The engine is ready: sends the start-up trap (generic 0) through the application's trapSend.
// The application's hooks of this call: none taken here (null).
void snmpdInitFinish(void *hooks);
// One received request; replies go through ioWrite to `remote` over `sock`.
void snmpdPktProcess(int len, const char *buf, const void *remote, const void *local, void *sock);
// Sends one v1 trap with no bindings to each of `count` 16-byte destinations.
STATUS snmpdTrapSend(void *sock, int count, const void *dests, const char *community,
                     const OIDC_T *enterprise, int enterpriseLen, uint32_t agentAddr, int generic,
                     int specific);

// The engine's lock (held while a request is served) and the start semaphore the agent gives.
extern SEM_ID SNMP_CoarseLock;
extern SEM_ID snmpdInitFinishedSem;

// MIB-II snmp group counters the application raises.
void snmpdBadCommunityName();  // snmpInBadCommunityNames

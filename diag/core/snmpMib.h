// The private MIB under 1.3.6.1.4.1.32473.6.215: its leaves and method routines, the port lookup
// of the two port tables, and the port services those tables read.
#pragma once

#include <cstdint>

#include "host/os/snmp/snmp.h"

extern const SNMP_LEAF snmpPrivateMib[];
extern const int snmpPrivateMibSize;

extern uint16_t mibCustomVersion;
extern char imageFileName[128];
extern char serverHostName[128];
extern int imageNum;  // the image kind to download minus 1
extern int imageCnt;  // 3

void snmpMibCustomVersionInit();

// 1 when `text` is an acceptable download server: a host name, or a dotted quad from 1 to
// 0xDFFFFFFF.
int ip_is_valid(const char *text);

// A port of the board's port map as the tables use it.
struct snmpPortRecord {
    int sys_port;
    int unit;
    int port;
};

// (number, kind) to the port record; null when the instance has no port. Only for count 2.
const snmpPortRecord *lookupPort(int count, const OIDC_T *instance);
// The next port in the walk order (kinds 4, 9, 5, 1) after the instance (from the start when the
// instance is not two components); null after the last.
const snmpPortRecord *nextPort(int count, const OIDC_T *instance);
// The (number, kind) of a system port.
void portInstance(int sysport, OIDC_T out[2]);
// The port whose instance comes next in OID order (number, then kind) after the instance (of any
// length; none: from the start), among the ports a walk of nextPort finds; its instance in out,
// null after the last. The ordered rows are kept between calls and made again when the chassis
// type, the bay, the port service or a record of the board's map changes, so a service's set of
// ports must follow those alone (as the board's map does); the record is read at each call.
const snmpPortRecord *nextPortInOidOrder(int count, const OIDC_T *instance, OIDC_T out[2]);

// The services of the port map, the port module, the counters and the pair-link task's link-change
// counts that the tables use. A failed call answers genErr (get)
// or commitFailed (set), and a walk passes a column it cannot read. Tests install stand-ins.
struct snmpPortServices {
    const snmpPortRecord *(*getSysPort)(int sysport);  // null: no such port
    int (*linkUp)(int unit, int port, int *up);        // 0 on success
    int (*speed)(int unit, int port, int *mbps);       // 0 on success
    // A chip counter by name ("GRPKT", ...); 0 on success.
    int (*counter)(int unit, int port, const char *name, uint64_t *value);
    int (*linkChangeGet)(int sysport, int *count);  // 0 on success
    int (*linkChangeReset)(int sysport);            // 0 on success
    // Packets per second, 1 receive, 2 transmit (negative rates are shown as 0); 0 on success.
    int (*pktPerSec)(int sysport, int direction, int *pps);
    int (*statsClear)(int unit, int port);  // 0 on success
    int (*maxPorts)();
};
extern snmpPortServices snmpPorts;

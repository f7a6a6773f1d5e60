// The SNMP agent's I/O and community: the hooks the platform's SNMP engine calls for its transport,
// views, community check and memory, the community and port labels built from the VPD at start,
// and the agent task's receive loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/os/snmp/snmp.h"

constexpr int SNMP_COMMUNITY_LEN = 18;  // six-character prefix and 12 hexadecimal digits
constexpr int SNMP_PORT_LABELS = 30;
constexpr int SNMP_PORT_LABEL_SIZE = 64;

extern int snmpSocket;
extern char communityString[SNMP_COMMUNITY_LEN + 1];
extern char portModuleLabels[SNMP_PORT_LABELS][SNMP_PORT_LABEL_SIZE];
extern const char *const portModuleLabelsZQS[16];
extern uint8_t currentImage;
extern int snmpInitDone;
extern const OIDC_T snmpTrapMyOid[6];

// Rebuilds the SNMP community and labels from the VPD; 1, or 0 when the VPD cannot be read (the
// community is then left as it was).
int snmpPreInit();

// The engine's hooks.
int snmpIoInit();  // 0, or -1
void snmpIoMain();
int snmpIoWrite(void *sock, const char *buf, int len, const void *dest);
void snmpIoClose();
void snmpIoTrapSend(int generic, int specific);
void snmpIoViewInit();
int snmpIoCommunityValidate(SNMP_PKT *pkt, const void *remote, const void *local);  // 0 or 1
int snmpIoAddrSave(SNMP_PKT *pkt, const void *remote, const void *local);           // 0
void *snmpdMemoryAlloc(size_t size);
void snmpdMemoryFree(void *p);

// The hook table of the engine, with the private MIB; the image installs it at start.
SNMP_APPLICATION snmpAgentApplication(const char *sysDescr);

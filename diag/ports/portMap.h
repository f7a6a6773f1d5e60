// The board's port model: the port record, the port-type table, the logical device table and its
// maps, the lookups of a port by system port, by number within a type and by chip unit and port,
// the port texts, the port arguments of console commands, and the initialisation of the map and
// of the chip ports behind it.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// Port types: rows of diagPortConf.
constexpr int DIAG_PORT_NONE = 0, DIAG_PORT_SRDS = 1, DIAG_PORT_XAUI = 2, DIAG_PORT_MGMT = 3,
              DIAG_PORT_MGMT1G = 4, DIAG_PORT_EXTN = 5, DIAG_PORT_VADUR = 6, DIAG_PORT_HERC = 7,
              DIAG_PORT_SRVR = 8, DIAG_PORT_ISL1G = 9, DIAG_PORT_ISL10G = 10, DIAG_PORT_CUBE1G = 11,
              DIAG_PORT_CUBE10G = 12, DIAG_PORT_XTN10G = 13, DIAG_PORT_CX4 = 14,
              DIAG_PORT_MEZZ = 15, DIAG_PORT_DOVI = 16, DIAG_PORT_MNIC = 17, DIAG_PORT_ENIC = 18,
              DIAG_PORT_TEST = 19;
constexpr int DIAG_PORT_TYPES = 20;
constexpr int DIAG_PORT_10G_EXTN = DIAG_PORT_XTN10G;
constexpr int DIAG_ALL_TYPES = -1;  // port words are system ports or type letters

// Port flags.
constexpr uint32_t DIAG_PF_FE = 0x1, DIAG_PF_GE = 0x2, DIAG_PF_XE = 0x4, DIAG_PF_HG = 0x8,
                   DIAG_PF_NIC = 0x10, DIAG_PF_DATA = 0x40, DIAG_PF_SPARE = 0x80,
                   DIAG_PF_FIXED = 0x100, DIAG_PF_EXTN = 0x200, DIAG_PF_NOPHY = 0x400,
                   DIAG_PF_MACLB = 0x2000;

// Speed codes: Mb/s forced, negative autonegotiated up to that speed, -1 the type's default.
constexpr int DIAG_SPEED_UNCH = 0;
constexpr int DIAG_SPEED_DEFAULT = -1;

constexpr uint8_t DO_RESET = 1, NO_RESET = 0;

// One loopback kind's test of a type: packets per pass, speeds and frame lengths (each list ends
// at the first -2).
struct diagLBBlock {
    int count;
    int speeds[4];
    int lengths[4];
};

struct diagPortType {
    const char *name;
    const char *letters;  // the characters a port word may start with to name the type
    int speed;            // default speed code
    uint32_t flags;
    diagLBBlock lb[4];  // MAC, PHY, external, pair
};
extern const diagPortType diagPortConf[DIAG_PORT_TYPES];

struct diagPortRec {
    const char *name;  // null in the board map; the type's name after the map initialisation
    int type;          // 0 ends the map
    int sys_port;      // 1 to 30
    int num_port;      // number within the type, from 1
    int pair_port;     // pair loopback partner, 0 none
    int dev;           // row of diagDevice
    int dsw_port;      // chip port
    int dev2;          // far end of a VaDur link, 0 none
    int port2;
    int dsw_unit;  // SDK unit, 255 not mapped
    int unit2;
    int speed;  // speed code the port is initialised with
    uint8_t valid;
    uint8_t selected;  // named by the last getPortsFromArgs
    diagPortRec *redir_port;
    diagPortRec *link_port;
    uint8_t phy_kind;
    uint8_t phy_addr;  // 0xff none
    uint8_t int_addr;
    const char *phy_name;
    uint16_t preem;  // SerDes pre-emphasis, 0 leaves the chip's value
    uint32_t flags;
};
static_assert(sizeof(void *) != 4 || sizeof(diagPortRec) == 76, "the 76-byte port record");

// The board's map, ended by a record of type 0; null until the platform selects it.
extern diagPortRec *thePortMap;
extern uint8_t portMapReady;

// Logical devices.
struct pciDevice;
constexpr int DIAG_DEV_OTHER = 1, DIAG_DEV_SWITCH = 2;  // kind
constexpr int DIAG_DEV_ROWS = 18;
constexpr int DIAG_NO_UNIT = 255;
constexpr int DIAG_DEV_RORO = 17;
struct diagDeviceRec {
    const char *name;
    uint8_t swap;
    uint8_t schan_lock;
    int kind;
    int family;  // decides the bring-up steps of a switch device
    pciDevice *pci;
    int unit;   // 255 not mapped
    int modid;  // 255 none
    uint8_t present;
};
extern diagDeviceRec diagDevice[DIAG_DEV_ROWS + 1];
extern int diagDevUnit[DIAG_DEV_ROWS];    // SDK unit of each device row
extern int diagUnitModid[DIAG_DEV_ROWS];  // module id of each unit
extern int dswDevices;                    // devices the mapping gave a unit
extern int sdkDevices;                    // chip devices the driver found

// Device mapping: the board's switch chip becomes unit 0. DONE.
diagResult diagDeviceMapInit(int *count);
void diagDeviceMapAdd(pciDevice *row, int unit);
// Takes a device out of the maps and its ports out of use.
void diagDeviceRemove(int dev);

// 1 when the system port exists in the chassis type and bay.
int is_port_valid(int sys_port);
int maxPorts();  // 30

// Lookups over the valid records of existing system ports, first match in map order.
diagPortRec *getSysPort(int sys_port);
diagPortRec *getDSWUnitPort(int unit, int port);
// Number n of the type (a system port for DIAG_ALL_TYPES; -1 the first of the type), or null
// after "Error : NO %s port # %d\n".
diagPortRec *getNthPortOfType(int n, int type);
// The type of the first considered port whose letters hold the word's first character; else 0
// after "Error : NO port type '%c'\n".
int getPortTypeFromArg(const char *text);
// Selects the ports a command names; the number of selected ports.
int getPortsFromArgs(int argc, char **argv, int type);
// The type's name, "Error" outside the table.
const char *portTypeName(int type);

// Texts in the routines' own buffers (two each for port2info and port2name, by index 0 or 1).
const char *port2info(const diagPortRec *p, bool withSysPort, const char *suffix, int buffer);
const char *port2name(const diagPortRec *p, int buffer);
const char *speed2text(int code);

// 1 when the record's chip port has link.
int diagPortCheck(const diagPortRec *p);
// Whether the port's PHY (the external one, else its internal SerDes) answers its identifier:
// one that is not there reads all ones.
bool diagPortPhyAnswers(const diagPortRec *p);
// Prints "<port>: its PHY does not answer" unless *told is set, and sets it.
void diagPortTellDeadPhy(const diagPortRec *p, bool *told);

// Map and port initialisation.
diagResult diagPortMapInit();
diagResult diagPortDefaults(diagPortRec *p);
diagResult diagInitPort(diagPortRec *p, uint8_t reset);
// Every valid port of the unit; SKIPPED for unit 255.
diagResult diagUnitPortInit(int unit);

// The management IP records in the VPD (default, current, and new from the management module)
// and the monitor task "I2C", which answers the management module's requests through the CPLD,
// reports status events, and writes two board temperatures into the CPLD. A new address that
// comes before the management interface exists waits for it without holding up the other work.
#include <cstring>

#include "diag/board/cpld.h"
#include "diag/board/eeprom.h"
#include "diag/board/vpd.h"
#include "diag/core/chipHold.h"
#include "diag/core/config.h"
#include "diag/core/result.h"
#include "diag/core/snmpAgent.h"
#include "diag/core/syslog.h"
#include "diag/ports/portConfig.h"
#include "diag/ports/portMap.h"
#include "dsw/dispatch.h"
#include "host/os/net/net.h"
#include "sal/core/libc.h"
#include "sal/core/time.h"
#include "sal/shared/bitop.h"
#include "soc/counter/counter.h"

uint8_t mgtIPFirst = 1;
uint8_t externalPortsDisabled = 0;

namespace {

constexpr int kTries = 10;
constexpr uint32_t kDefaultAddress = 0x0A5A5A5A, kDefaultMask = 0xFFFFFF00;
constexpr uint8_t kSensorFailed = 0x82;
constexpr char kMgmtIf[] = "sc2";

// CPLD registers and bits of the management-module exchange.
constexpr uint32_t kRegControl = CPLD_MM_STATUS, kRegStatus = CPLD_POST_STATUS,
                   kRegExtControl = CPLD_POST_MODE;
constexpr uint32_t kRegTemp3 = 0x60, kRegTemp4 = 0x64;
constexpr uint8_t kCtlExtPorts = 0x10, kCtlDefaultIP = 0x40;
constexpr uint8_t kStatTemp = 0x03, kStatNewIPDone = 0x04, kStatPowerFault = 0x10,
                  kStatPostDone = 0x40;
constexpr uint8_t kExtNewIP = 0x04;
constexpr uint8_t kSnmpEnable = 0xC0;  // "SM_EHCM_SNMP_ENA"

constexpr int kPortTypeExternal = 5;

void encode(const mgtIPRec &rec, uint8_t *out) {
    const uint32_t words[3] = {rec.address, rec.mask, rec.gateway};
    for (int w = 0; w < 3; ++w) _shr_put_be32(out + 4 * w, words[w]);
}

mgtIPRec decode(const uint8_t *in) {
    uint32_t words[3];
    for (int w = 0; w < 3; ++w) words[w] = _shr_get_be32(in + 4 * w);
    return {words[0], words[1], words[2]};
}

bool valid(const mgtIPRec &rec) {
    return (rec.mask >> 24) == 0xFF;
}

void handOut(const mgtIPRec &rec, uint32_t *address, uint32_t *mask, uint32_t *gateway) {
    *address = rec.address;
    *mask = rec.mask;
    *gateway = rec.gateway;
}

mgtIPRec bayDefault() {
    return {kDefaultAddress + uint32_t(cpldGetSwitchBay()), kDefaultMask, 0};
}

bool mgmtInterfaceUp() {
    return ifNameToIfIndex(kMgmtIf) != 0;
}

// The report of a new record handed to the management interface.
void reportApplied(int result, const char *addr, const char *mask, const char *gw) {
    if (result == 0)
        diagTextf("\n%s interface parameters: \nIP address %s, Mask %s, Gateway %s \n",
                  mgtIPFirst ? "Management" : "New management", addr, mask, gw);
    else
        diagTextf(
            "ERROR Occurred writing the management interface parameters!\n"
            "IP address %s, Mask %s, Gateway %s \n",
            addr, mask, gw);
}

// The dotted texts of a record, for the reports.
struct IPText {
    explicit IPText(const mgtIPRec &rec) {
        vx::inet_ntoa_b(rec.address, addr);
        vx::inet_ntoa_b(rec.mask, mask);
        vx::inet_ntoa_b(rec.gateway, gw);
    }
    char addr[vx::INET_ADDR_LEN], mask[vx::INET_ADDR_LEN], gw[vx::INET_ADDR_LEN];
};

// A new-address request that came before the management interface existed: the newest one.
bool newIPWaiting = false;
mgtIPRec newIPRecord;

// Hands a new record to the management interface, stores it as current and acknowledges it to
// the management module.
void applyNewIP(const mgtIPRec &rec) {
    IPText text(rec);
    int result =
        diagSystem_ifconfig(vx::htonl(rec.address), vx::htonl(rec.mask), vx::htonl(rec.gateway));
    reportApplied(result, text.addr, text.mask, text.gw);
    Tarnix_I2C_VPD_Set_Current_Mgt_IP(rec.address, rec.mask, rec.gateway);
    pldOr(kRegStatus, kStatNewIPDone);
    sal_sleep(8);
    snmpPreInit();
    reportApplied(result, text.addr, text.mask, text.gw);
    mgtIPFirst = 0;
}

// A pass of the monitor with a request waiting: the request applied once the interface exists,
// or the wait ended when the request bit (`ext`, register 0x4C) has been cleared.
void mmNewIPWait(uint8_t ext) {
    if (!newIPWaiting) return;
    if (!(ext & kExtNewIP)) {  // the management module took its request back
        newIPWaiting = false;
        diagText("New ip request withdrawn: no longer waiting for the ip interface.\n");
        return;
    }
    if (!mgmtInterfaceUp()) return;  // the one line of the request said it waits
    newIPWaiting = false;
    applyNewIP(newIPRecord);
}

// The port steps of a pass walk the board's port map: receive-discard counters of every valid
// port, and on every fifth pass the idle external ports configured for 100 Mb/s. System port 30
// is watched like the others.
constexpr int kWatchedPorts = 31;  // by system port, 1 to 30
constexpr int kHoldOffPasses = 30;
uint64_t lastDiscards[kWatchedPorts];
uint8_t holdOff[kWatchedPorts];

template <typename F>
void forWatchedPorts(F f) {
    if (thePortMap == nullptr) return;
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
        if (is_port_valid(p->sys_port) && p->sys_port >= 1 && p->sys_port < kWatchedPorts) f(*p);
}

uint64_t discards(const diagPortRec &p) {
    uint64_t v = 0;
    soc_counter_get(p.dsw_unit, p.dsw_port, RDISCr, 0, &v);
    return v;
}

void mmPortWatchInit() {
    forWatchedPorts([](diagPortRec &p) {
        lastDiscards[p.sys_port] = discards(p);
        holdOff[p.sys_port] = 0;
    });
}

void mmPortWatch(bool linkPass) {
    forWatchedPorts([linkPass](diagPortRec &p) {
        int sp = p.sys_port;
        uint64_t v = discards(p);
        if (v != lastDiscards[sp] && holdOff[sp] == 0) {
            const char *kind = p.type == DIAG_PORT_EXTN   ? "EXT"
                               : p.type == DIAG_PORT_SRDS ? "INT"
                                                          : "MGT";
            syslogf("Cell Buffer Pool is full for port %s%d!\n", kind, p.num_port);
            lastDiscards[sp] = v;
            holdOff[sp] = 1;  // the next report waits 31 passes
        } else if (holdOff[sp] != 0) {
            holdOff[sp] = holdOff[sp] >= kHoldOffPasses ? 0 : uint8_t(holdOff[sp] + 1);
        }
        if (!linkPass || p.type != DIAG_PORT_EXTN || cur_cfg == nullptr) return;
        if (cur_cfg->port[sp].speed != 100) return;
        int up = 0;
        dsw_port_link_status_get(p.dsw_unit, p.dsw_port, &up);
        if (up || p.dsw_port < 0 || p.dsw_port >= 64) return;
        SingleSpeedManu[p.dsw_port] ^= 1;
        diag_port_set(DIAG_PORT_PARAM_SPEED, p.dsw_unit, p.dsw_port, 100);
    });
}

}  // namespace

int Tarnix_I2C_VPD_Default_Mgt_IP(uint32_t *address, uint32_t *mask, uint32_t *gateway) {
    mgtIPRec def = bayDefault();
    diagText("%Tarnix_I2C_VPD_Default_Mgt_IP\n");
    uint8_t bytes[12];
    if (!diagEEPromRead(vpd_ee, VPD_DEFAULT_IP, sizeof bytes, bytes)) {
        diagText("\nERROR Occurred reading the default IP information\n");
        return 0;
    }
    mgtIPRec stored = decode(bytes);
    handOut(stored, address, mask, gateway);
    if (stored.address == def.address && stored.mask == def.mask && stored.gateway == def.gateway)
        return 1;
    encode(def, bytes);
    if (!diagEEPromWrite(vpd_ee, VPD_DEFAULT_IP, sizeof bytes, bytes)) {
        diagText("\nERROR Occurred writing the new Default IP parameters\n");
        return 0;
    }
    diagTextf("VPD update: Offset %lx, Default IP addr %lx\n",
              static_cast<unsigned long>(VPD_DEFAULT_IP), static_cast<unsigned long>(def.address));
    handOut(def, address, mask, gateway);
    return 1;
}

int Tarnix_I2C_VPD_Get_Current_Mgt_IP(uint32_t *address, uint32_t *mask, uint32_t *gateway) {
    diagText("%Tarnix_I2C_VPD_Get_Current_Mgt_IP\n");
    for (int i = 0; i < kTries; ++i) {
        uint8_t bytes[12];
        if (!diagEEPromRead(vpd_ee, VPD_CURRENT_IP, sizeof bytes, bytes)) {
            diagText("\nERROR Occurred reading the current IP address\n");
            continue;
        }
        mgtIPRec rec = decode(bytes);
        if (!valid(rec)) continue;
        handOut(rec, address, mask, gateway);
        diagTextf("Management interface parameters: \nIP address %lx, Mask %lx, Gateway %lx \n",
                  static_cast<unsigned long>(rec.address), static_cast<unsigned long>(rec.mask),
                  static_cast<unsigned long>(rec.gateway));
        return 1;
    }
    diagText("\nWARNING:  No valid New IP information found.\n");
    return 0;
}

int vpd_get_sys_mgmt_ip(uint32_t *address, uint32_t *mask, uint32_t *gateway) {
    sal_sleep(10);
    return Tarnix_I2C_VPD_Get_Current_Mgt_IP(address, mask, gateway);
}

int Tarnix_I2C_VPD_Set_Current_Mgt_IP(uint32_t address, uint32_t mask, uint32_t gateway) {
    diagText("%Tarnix_I2C_VPD_Set_Current_Mgt_IP\n");
    uint8_t bytes[12];
    encode({address, mask, gateway}, bytes);
    for (int i = 0; i < kTries; ++i) {
        if (diagEEPromWrite(vpd_ee, VPD_CURRENT_IP, sizeof bytes, bytes)) return 1;
        diagText("\nERROR Occurred writing the current IP address\n");
    }
    return 0;
}

void Tarnix_I2C_VPD_Process_Def_Mgt_IP() {
    diagText("%Tarnix_I2C_VPD_Process_Def_Mgt_IP\n");
    uint32_t address, mask, gateway;
    if (!Tarnix_I2C_VPD_Default_Mgt_IP(&address, &mask, &gateway)) {
        // The stored default could not be brought up to date: the current record still becomes
        // the bay's default, never what the failed refresh left behind.
        handOut(bayDefault(), &address, &mask, &gateway);
    }
    Tarnix_I2C_VPD_Set_Current_Mgt_IP(address, mask, gateway);
    uint8_t method = 1;
    if (!diagEEPromWrite(vpd_ee, VPD_IP_METHOD, 1, &method))
        diagText("\nERROR Occurred writing the IP Acquisition Method\n");
}

int Tarnix_I2C_VPD_Process_New_Mgt_IP() {
    diagText("%Tarnix_I2C_VPD_Process_New_Mgt_IP\n");
    // A newer request replaces one still waiting for the interface, whatever it finds.
    newIPWaiting = false;
    uint8_t method = 0;
    bool methodOk = false;
    for (int i = 0; i < kTries && !methodOk; ++i) {
        if (!diagEEPromRead(vpd_ee, VPD_IP_METHOD, 1, &method)) {
            diagText("\nERROR Occurred reading the IP Acquisition Method\n");
            continue;
        }
        methodOk = method >= 1 && method <= 4;
    }
    mgtIPRec rec = {};
    bool recOk = false;
    if (!methodOk) {
        diagText("\nWARNING:  No valid New Method found.\n");
    } else {
        for (int i = 0; i < kTries && !recOk; ++i) {
            uint8_t bytes[12];
            if (!diagEEPromRead(vpd_ee, VPD_NEW_IP, sizeof bytes, bytes)) {
                diagText("\nERROR Occurred reading the Static IP\n");
                continue;
            }
            rec = decode(bytes);
            recOk = valid(rec);
        }
        if (!recOk) diagText("\nWARNING:  No valid New IP information found.\n");
    }
    if (!recOk) {
        mgtIPFirst = 0;
        return 0;
    }
    IPText text(rec);
    diagTextf(" Received: IP address %s, Mask %s, Gateway %s \n", text.addr, text.mask, text.gw);
    if (!mgmtInterfaceUp()) {
        // The request waits while the monitor goes on with its other work, without a dot a pass
        // (the interface may not come for a long time); the first pass that finds the interface
        // applies it, and a request the management module clears ends the wait (mmNewIPWait).
        diagText("Waiting for ip interface to be up.\n");
        newIPWaiting = true;
        newIPRecord = rec;
        return 0;
    }
    applyNewIP(rec);
    return 1;
}

uint8_t mmTempRead(const char *sensor) {
    uint8_t bytes[2];
    if (!diagI2Cread(sensor, 0, 2, bytes)) {
        diagTextf("%%Temperature Sensor %s => 0x%02x\n", sensor, kSensorFailed);
        return kSensorFailed;
    }
    int16_t v = int16_t(uint16_t(bytes[0] << 8 | bytes[1]));
    int t = v >> 8;
    if (v & 0x80) ++t;
    if (t >= 126) return 126;
    if (t < -9) return 0xF6;
    return uint8_t(t);
}

void mmMonitorTask(void *arg) {
    (void)arg;
    uint8_t lastControl = 0, lastStatus = 0, lastExt = 0;
    bool first = true, snmpBitsSet = false;
    int pass = 0;
    mmPortWatchInit();
    for (;;) {
        uint8_t control = pldRead(kRegControl);
        uint8_t ext = pldRead(kRegExtControl);
        uint8_t status = pldRead(kRegStatus);

        // The chip's counters and its I2C bus are left alone while the chip shell has the unit
        // detached: the sensors keep their last readings.
        if (diagChipUseBegin(0)) {
            mmPortWatch(pass == 0);
            diagChipUseEnd(0);
        }
        pass = pass == 4 ? 0 : pass + 1;

        if (status != lastStatus) {
            diagText("%Status Reg Changed\n");
            uint8_t rose = uint8_t(status & ~lastStatus);
            if (status & kStatTemp) {
                syslog("Temperature meets or exceeds threshold!");
                cpldLEDSet(-1, 1);
            } else if ((status ^ lastStatus) & kStatTemp) {
                cpldLEDSet(-1, 0);
            }
            if (rose & kStatPowerFault) {
                syslog("Over Current / Under-Voltage Fault in Pwr Dmn 2!");
                cpldLEDSet(-1, 1);
            }
            if (rose & kStatPostDone) syslog("The power on and POST are complete!");
            lastStatus = status;
        }

        if (control != lastControl || first) {
            diagText("%Control Reg Changed\n");
            uint8_t changed = uint8_t(control ^ lastControl);
            if ((changed & kCtlExtPorts) || first) {
                char word[4];
                char *argv[] = {word, nullptr};
                if (control & kCtlExtPorts) {
                    std::strcpy(word, "ena");
                    diagPortEnable(1, argv, kPortTypeExternal, 1);
                    externalPortsDisabled = 0;
                } else {
                    std::strcpy(word, "dis");
                    diagPortEnable(1, argv, kPortTypeExternal, 0);
                    externalPortsDisabled = 1;
                }
            }
            if ((control & kCtlDefaultIP) && ((changed & kCtlDefaultIP) || first))
                Tarnix_I2C_VPD_Process_Def_Mgt_IP();
            lastControl = control;
        }

        if (ext != lastExt || first) {
            diagText("%Extended Control Reg Changed\n");
            if ((ext & kExtNewIP) && (((ext ^ lastExt) & kExtNewIP) || first))
                Tarnix_I2C_VPD_Process_New_Mgt_IP();
            lastExt = ext;
        }
        mmNewIPWait(ext);

        if (diagChipUseBegin(0)) {
            pldWrite(kRegTemp3, mmTempRead("tp3"));
            pldWrite(kRegTemp4, mmTempRead("tp4"));
            diagChipUseEnd(0);
        }

        if (!snmpBitsSet && mgmtInterfaceUp()) {
            uint8_t byte = 0;
            if (!diagEEPromRead(vpd_ee, VPD_SNMP_ENA, 1, &byte)) {
                diagText("Error reading VPD SM_EHCM_SNMP_ENA\n");
            } else {
                byte |= kSnmpEnable;
                if (diagEEPromWrite(vpd_ee, VPD_SNMP_ENA, 1, &byte)) {
                    diagText("Set VPD SM_EHCM_SNMP_ENA\n");
                    snmpBitsSet = true;
                } else {
                    diagText("Error writing VPD SM_EHCM_SNMP_ENA\n");
                }
            }
        }

        first = false;
        sal_sleep(1);
    }
}

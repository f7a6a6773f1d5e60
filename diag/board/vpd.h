// The VPD EEPROM shared with the chassis management module: its three 1,024-byte sections
// (manufacturing, switch, management module) read into RAM copies at start-up, the chassis type
// and bay decided from the management-module section, the update of the switch's own data, the
// management IP records with the monitor task "I2C", and the MAC address commands.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

constexpr uint32_t VPD_SECTION_SIZE = 1024;
constexpr uint32_t VPD_MANUFACTURING = 0, VPD_SWITCH = 1024, VPD_MM = 2048;

// Offsets in the EEPROM.
constexpr uint32_t VPD_VERSION = 2;
constexpr uint16_t VPD_FORMAT_VERSION = 262;
constexpr uint32_t VPD_SYS_MAC = 111, VPD_SYS_MAC2 = 117, VPD_UUID = 159;
constexpr uint32_t VPD_CODE_LEVEL = 1030, VPD_CODE_LEVEL_SIZE = 36;
constexpr uint32_t VPD_DEFAULT_IP = 1246, VPD_CURRENT_IP = 1295;
constexpr uint32_t VPD_SNMP_ENA = 1731;
constexpr uint32_t VPD_IP_METHOD = 2054, VPD_NEW_IP = 2055;
constexpr uint32_t VPD_BAY_INDEX = 2311, VPD_BAY_RECORDS = 2328, VPD_BAY_RECORD_SIZE = 26;
constexpr uint32_t VPD_MM_FLAGS = 2736, VPD_MM_MAC = 2750;
// Largest bay record index whose record lies inside the management-module section.
constexpr uint8_t VPD_BAY_INDEX_MAX = 27;

// Chassis types.
constexpr uint8_t CHASSIS_ZQ = 1, CHASSIS_ZQ_T = 2, CHASSIS_ZQ_H = 3, CHASSIS_ZQ_HT = 4,
                  CHASSIS_ZQ_S = 5;

extern uint8_t ZUBE_I2C_VPD_ManufacturingData[VPD_SECTION_SIZE];
extern uint8_t ZUBE_I2C_VPD_ControllerData[VPD_SECTION_SIZE];
extern uint8_t ZUBE_I2C_VPD_SystemManagementData[VPD_SECTION_SIZE];
extern int8_t ZUBE_I2C_VPD_Init_State;
extern uint8_t vpdCacheDone;
extern uint8_t chassis_type;
extern uint8_t bayno;

// The default VPD image of the whole EEPROM, set by the platform layer.
extern const uint8_t *VPD_INIT_DATA;
extern int VPD_INIT_SIZE;

int tarnix_vpd();
void Tarnix_I2C_VPD_Chassis_Bay();
int Tarnix_I2C_VPD_Update();
diagResult vpd_default(int argc, char **argv);
// Fills code-level record `kind` (0 to 5) of a 1,024-byte image of the switch section: 1, or 0
// for another kind or when the image slot's trailer cannot be read.
int GetCodeLevel(uint8_t *section, int kind);
// Code-level record `record` (0 boot, 1 and 2 the next two) of the VPD into out
// (VPD_CODE_LEVEL_SIZE bytes): 1, or 0 when it cannot be read. Kept in memory between reads
// until the I2C bus carries a write.
int vpdCodeLevelRead(int record, uint8_t *out);

// MAC addresses.
int vpd_get_sys_mac(uint8_t *mac);
void diagVPD_macinfo();
void diagVPD_MMmacinfo();
diagResult diagVPD_mac(int argc, char **argv);
diagResult diagVPD_MMmac(int argc, char **argv);
diagResult diagVPD_init(int argc, char **argv);

// Management IP records: three words each (address, mask, gateway), in host order here.
struct mgtIPRec {
    uint32_t address;
    uint32_t mask;
    uint32_t gateway;
};
extern uint8_t mgtIPFirst;
extern uint8_t externalPortsDisabled;
int Tarnix_I2C_VPD_Default_Mgt_IP(uint32_t *address, uint32_t *mask, uint32_t *gateway);
int Tarnix_I2C_VPD_Get_Current_Mgt_IP(uint32_t *address, uint32_t *mask, uint32_t *gateway);
int vpd_get_sys_mgmt_ip(uint32_t *address, uint32_t *mask, uint32_t *gateway);
int Tarnix_I2C_VPD_Set_Current_Mgt_IP(uint32_t address, uint32_t mask, uint32_t gateway);
void Tarnix_I2C_VPD_Process_Def_Mgt_IP();
int Tarnix_I2C_VPD_Process_New_Mgt_IP();
uint8_t mmTempRead(const char *sensor);
void mmMonitorTask(void *arg);

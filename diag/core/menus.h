// The console's menu tree and the command handlers its items call. `diagHome_menu` is the root of
// the menu stack; `diagGlobal_menu` is searched after the current menu on every command word. The
// tables are generated from diag/core/menus.yaml.
#pragma once

#include "diag/board/cpld.h"
#include "diag/board/download.h"
#include "diag/board/flash.h"
#include "diag/board/vpd.h"
#include "diag/core/cli.h"
#include "diag/core/diag.h"
#include "diag/core/manu.h"
#include "diag/core/nvram.h"
#include "diag/core/runner.h"
#include "diag/core/syslog.h"

extern const diagMenu diagHome_menu;       // "Main"
extern const diagMenu diagSystem_menu;     // "System"
extern const diagMenu diagUsers_menu;      // "Users"
extern const diagMenu diagIf_menu;         // "interface"
extern const diagMenu diagPort_menu;       // "Port"
extern const diagMenu diagPortCfg_menu;    // "Port Configuration"
extern const diagMenu diagPortReg_menu;    // "Port Registers"
extern const diagMenu diagPortPhy_menu;    // "Port PHYs"
extern const diagMenu diagPortIphy_menu;   // "Port Intermediate PHYs"
extern const diagMenu diagPortStats_menu;  // "Port Statistics"
extern const diagMenu diagEEProm_menu;     // "Manufacturing EEPROM"
extern const diagMenu diagManu_menu;       // "Manufacturing Test"
extern const diagMenu diagGlobal_menu;     // "Global Commands"
extern const diagMenu diagBoot_menu;       // "Boot"
extern const diagMenu diagI2C_menu;        // "I2C Utilities"
extern const diagMenu diagRoro_menu;       // "Rorori Complex Tests"
extern const diagMenu diagExtn_menu;       // "External Ports Tests"
extern const diagMenu diagManM_menu;       // "Management Module Ports Tests"
extern const diagMenu diagSrds_menu;       // "SerDes Ports Tests"
extern const diagMenu diagLED_menu;        // "LEDs Test"
extern const diagMenu diagPath_menu;       // "Datapath Tests"
extern const diagMenu diagPathUtils_menu;  // "Datapath Utilities"
extern const diagMenu diagTraffic_menu;    // "Traffic Tests"
extern const diagMenu diagEMI_menu;        // "Emission Tests"
extern const diagMenu diagDebug_menu;      // "Debug" under "Main"
extern const diagMenu diagWdog_menu;       // "Watchdog debug"
extern const diagMenu diagDSW_menu;        // "DSW Low Level Utils"
extern const diagMenu diagDSWDebug_menu;   // "Debug" under "DSW Low Level Utils"
extern const diagMenu diagFile_menu;       // "File Download Utils"

// Command handlers, by command family, each declared once: here, or in the header of its family
// (included above). Items with the same handler under different keywords pass their own keyword
// as word 0, which the handler uses to tell them apart.

// System menu, its interface menu and the global system commands.
diagResult diagSystem_com(int argc, char **argv);
diagResult diagSystem_test(int argc, char **argv);
diagResult diagSystem_codes(int argc, char **argv);
diagResult diagSystem_info(int argc, char **argv);
diagResult diagSystem_ports(int argc, char **argv);
diagResult diagSystem_time(int argc, char **argv);
diagResult diagSystem_date(int argc, char **argv);
diagResult diagSystem_timeset(int argc, char **argv);
diagResult diagSystem_dateset(int argc, char **argv);
diagResult diagSystem_revs(int argc, char **argv);
diagResult diagSystem_degrees(int argc, char **argv);
diagResult diagSystem_verb(int argc, char **argv);
diagResult diagSystem_shell(int argc, char **argv);
diagResult diagSystem_crash(int argc, char **argv);
diagResult crash_dump(int argc, char **argv);
diagResult diagSystem_cldmp(int argc, char **argv);
diagResult diagSystem_reset(int argc, char **argv);
diagResult diagSystem_ifcfg(int argc, char **argv);
diagResult diagSystem_ifcur(int argc, char **argv);
diagResult diagSystem_ping(int argc, char **argv);
diagResult diagSystem_exit(int argc, char **argv);

// Users and watchdog debug.
diagResult diagSystem_useradd(int argc, char **argv);
diagResult diagSystem_useredit(int argc, char **argv);
diagResult diagSystem_userremove(int argc, char **argv);
diagResult diagSystem_usercur(int argc, char **argv);
diagResult diagDebug_wdstopfeed(int argc, char **argv);
diagResult diagDebug_wdenable(int argc, char **argv);
diagResult diagDebug_wddisable(int argc, char **argv);
diagResult diagDebug_wdcurrent(int argc, char **argv);

// Board platform tests: self-test results, I2C bus, datapath and traffic chains.
diagResult diagSystem_post(int argc, char **argv);
diagResult diagI2C_i2c_test(int argc, char **argv);
diagResult diagPath_passthru(int argc, char **argv);
diagResult diagPath_psnake(int argc, char **argv);
diagResult diagTraffic_test(int argc, char **argv);
diagResult diagTraffic_snake(int argc, char **argv);
diagResult diagTraffic_srds(int argc, char **argv);
diagResult diagTraffic_mgmt(int argc, char **argv);
diagResult diagTraffic_extn(int argc, char **argv);
diagResult diagTraffic_pextn(int argc, char **argv);
diagResult diagTraffic_emi(int argc, char **argv);

// Image download and upload.
diagResult diagSystem_getImage(int argc, char **argv);
diagResult diagSystem_putImage(int argc, char **argv);

// LEDs.
diagResult diagLED_off(int argc, char **argv);
diagResult diagLED_on(int argc, char **argv);
diagResult diagLED_reset(int argc, char **argv);
diagResult diagLED_cur(int argc, char **argv);
diagResult diagLED_test(int argc, char **argv);

// I2C device access.
diagResult diagI2C_list(int argc, char **argv);
diagResult diagI2C_toggle(int argc, char **argv);
diagResult diagI2C_read(int argc, char **argv);
diagResult diagI2C_write(int argc, char **argv);
diagResult diagI2C_readbyte(int argc, char **argv);
diagResult diagI2C_writebyte(int argc, char **argv);
diagResult diagI2C_read16b(int argc, char **argv);
diagResult diagI2C_write16b(int argc, char **argv);
diagResult diagI2C_readi2c(int argc, char **argv);
diagResult diagI2C_writei2c(int argc, char **argv);
diagResult diagI2C_readbbb(int argc, char **argv);
diagResult diagI2C_writebbb(int argc, char **argv);
diagResult diagI2C_readvpd(int argc, char **argv);
diagResult diagI2C_writevpd(int argc, char **argv);
diagResult diagI2C_readpld(int argc, char **argv);
diagResult diagI2C_writepld(int argc, char **argv);
diagResult diagI2C_readsms(int argc, char **argv);
diagResult diagI2C_writesms(int argc, char **argv);
diagResult diagI2C_reset(int argc, char **argv);
diagResult diagI2C_log(int argc, char **argv);
diagResult diagI2C_SWreset(int argc, char **argv);
diagResult diagI2C_setvpd(int argc, char **argv);
diagResult diagI2C_setsms(int argc, char **argv);
diagResult diagI2C_hitvpd(int argc, char **argv);

// EEPROM fields and EEPROM devices.
diagResult diagEField_info(int argc, char **argv);
diagResult diagEField_version(int argc, char **argv);
diagResult diagEField_part(int argc, char **argv);
diagResult diagEField_serial(int argc, char **argv);
diagResult diagEField_fab(int argc, char **argv);
diagResult diagEField_date(int argc, char **argv);
diagResult diagEField_board(int argc, char **argv);
diagResult diagEField_revision(int argc, char **argv);
diagResult diagEEProm_list(int argc, char **argv);
diagResult diagEEProm_read(int argc, char **argv);
diagResult diagEEProm_write(int argc, char **argv);
diagResult diagEEProm_copy(int argc, char **argv);

// VPD defaults.

// VPD MAC addresses and VPD initialisation.

// Flash access.

// Register access menus: chip complex tests, low-level chip access, debug registers.
diagResult diagDSW_noscan(int argc, char **argv);
diagResult diagDSW_scan(int argc, char **argv);
diagResult diagRoro_pci(int argc, char **argv);
diagResult diagRoro_pkt(int argc, char **argv);
diagResult diagRoro_bist(int argc, char **argv);
diagResult diagRoro_xmac(int argc, char **argv);
diagResult diagRoro_xgxs(int argc, char **argv);
diagResult diagRoro_ieee(int argc, char **argv);
diagResult diagRoro_reg(int argc, char **argv);
diagResult diagRoro_schan(int argc, char **argv);
diagResult diagRoro_miim(int argc, char **argv);
diagResult diagRoro_reset(int argc, char **argv);
diagResult diagDSW_list(int argc, char **argv);
diagResult diagDSW_schan(int argc, char **argv);
diagResult diagDSW_miim22(int argc, char **argv);
diagResult diagDSW_miim45(int argc, char **argv);
diagResult diagDSW_imiim(int argc, char **argv);
diagResult diagDSW_xmiim(int argc, char **argv);
diagResult diagDSW_ieee(int argc, char **argv);
diagResult diagDSW_xgxs(int argc, char **argv);
diagResult diagDSW_dswshell(int argc, char **argv);
diagResult diagDSW_schan32_rd(int argc, char **argv);
diagResult diagDSW_schan64_rd(int argc, char **argv);
diagResult diagDSW_pci(int argc, char **argv);
diagResult diagDSW_socpci(int argc, char **argv);
diagResult diagDSW_cfg(int argc, char **argv);
diagResult diagBrad_dbsel(int argc, char **argv);
diagResult diagBrad_dbget(int argc, char **argv);
diagResult diagBrad_dbclr(int argc, char **argv);

// Switch-chip table dumps.
diagResult diagDSW_dumptabidx(int argc, char **argv);
diagResult diagDSW_dumptable(int argc, char **argv);

// Port and datapath diagnostics: port, external, management and SerDes port, datapath, traffic and
// emission commands.
diagResult diagPort_info(int argc, char **argv);
diagResult diagPort_reset(int argc, char **argv);
diagResult diagPort_init(int argc, char **argv);
diagResult diagPort_enable(int argc, char **argv);
diagResult diagPort_disable(int argc, char **argv);
diagResult diagPort_forward(int argc, char **argv);
diagResult diagPort_block(int argc, char **argv);
diagResult diagPort_down(int argc, char **argv);
diagResult diagPort_up(int argc, char **argv);
diagResult diagPort_dnforce(int argc, char **argv);
diagResult diagPort_upforce(int argc, char **argv);
diagResult diagPort_noforce(int argc, char **argv);
diagResult diagPort_speed(int argc, char **argv);
diagResult diagPort_txrx1(int argc, char **argv);
diagResult diagPort_txrx0(int argc, char **argv);
diagResult diagPort_loopback(int argc, char **argv);
diagResult diagPort_kill(int argc, char **argv);
diagResult diagPort_regs(int argc, char **argv);
diagResult diagPort_xe_avgipg(int argc, char **argv);
diagResult diagPort_ge_ipgt(int argc, char **argv);
diagResult diagPort_fe_ipgt(int argc, char **argv);
diagResult diagPort_phyinfo(int argc, char **argv);
diagResult diagPort_phyregs(int argc, char **argv);
diagResult diagPort_physet(int argc, char **argv);
diagResult diagPort_phyget(int argc, char **argv);
diagResult diagPort_phyinit(int argc, char **argv);
diagResult diagPort_phypwr(int argc, char **argv);
diagResult diagPort_phyiso(int argc, char **argv);
diagResult diagPort_iphy(int argc, char **argv);
diagResult diagPort_iphyres(int argc, char **argv);
diagResult diagPort_iphypwr(int argc, char **argv);
diagResult diagPort_stats(int argc, char **argv);
diagResult diagPort_ifstat(int argc, char **argv);
diagResult diagPort_octets(int argc, char **argv);
diagResult diagPort_frames(int argc, char **argv);
diagResult diagPort_errors(int argc, char **argv);
diagResult diagPort_start(int argc, char **argv);
diagResult diagPort_stop(int argc, char **argv);
diagResult diagPort_clear(int argc, char **argv);
diagResult diagPort_count(int argc, char **argv);
diagResult diagPort_send(int argc, char **argv);
diagResult diagPort_recv(int argc, char **argv);
diagResult diagPort_queued(int argc, char **argv);
diagResult diagPort_purge(int argc, char **argv);
diagResult diagPort_allclear(int argc, char **argv);
diagResult diagPort_linkstat(int argc, char **argv);
diagResult diagPort_LB_speed(int argc, char **argv);
diagResult diagPort_LB_len(int argc, char **argv);
diagResult diagPort_LB_pat(int argc, char **argv);
diagResult diagPort_LB_count(int argc, char **argv);
diagResult diagPort_LB_reset(int argc, char **argv);
diagResult diagExtn_mac(int argc, char **argv);
diagResult diagExtn_phy(int argc, char **argv);
diagResult diagExtn_ext(int argc, char **argv);
diagResult diagExtn_phyoui(int argc, char **argv);
diagResult diagExtn_pair(int argc, char **argv);
diagResult diagExtn_recv(int argc, char **argv);
diagResult diagExtn_send(int argc, char **argv);
diagResult diagExtn_stats(int argc, char **argv);
diagResult diagExtn_info(int argc, char **argv);
diagResult diagExtn_reset(int argc, char **argv);
diagResult diagExtn_phyregs(int argc, char **argv);
diagResult diagExtn_physet(int argc, char **argv);
diagResult diagExtn_phyget(int argc, char **argv);
diagResult diagExtn_phyres(int argc, char **argv);
diagResult diagExtn_iphy(int argc, char **argv);
diagResult diagManM_mac(int argc, char **argv);
diagResult diagManM_phy(int argc, char **argv);
diagResult diagManM_ext(int argc, char **argv);
diagResult diagManM_pair(int argc, char **argv);
diagResult diagManM_phyoui(int argc, char **argv);
diagResult diagManM_recv(int argc, char **argv);
diagResult diagManM_send(int argc, char **argv);
diagResult diagManM_phyregs(int argc, char **argv);
diagResult diagManM_physet(int argc, char **argv);
diagResult diagManM_phyget(int argc, char **argv);
diagResult diagManM_phyres(int argc, char **argv);
diagResult diagManM_stats(int argc, char **argv);
diagResult diagManM_info(int argc, char **argv);
diagResult diagManM_reset(int argc, char **argv);
diagResult diagSrds_mac(int argc, char **argv);
diagResult diagSrds_phy(int argc, char **argv);
diagResult diagSrds_ext(int argc, char **argv);
diagResult diagSrds_pair(int argc, char **argv);
diagResult diagSrds_preem(int argc, char **argv);
diagResult diagSrds_phyregs(int argc, char **argv);
diagResult diagSrds_iphy(int argc, char **argv);
diagResult diagSrds_info(int argc, char **argv);
diagResult diagSrds_reset(int argc, char **argv);
diagResult diagPath_show(int argc, char **argv);
diagResult diagPath_info(int argc, char **argv);
diagResult diagPath_stat(int argc, char **argv);
diagResult diagPath_reset(int argc, char **argv);
diagResult diagPath_bidir(int argc, char **argv);
diagResult diagPath_redir(int argc, char **argv);
diagResult diagPath_xlink(int argc, char **argv);
diagResult diagPath_maclb(int argc, char **argv);
diagResult diagPath_phylb(int argc, char **argv);
diagResult diagPath_extlb(int argc, char **argv);
diagResult diagPath_remlb(int argc, char **argv);
diagResult diagPath_filt(int argc, char **argv);
diagResult diagPath_vlans(int argc, char **argv);
diagResult diagTraffic_self(int argc, char **argv);
diagResult diagTraffic_pair(int argc, char **argv);
diagResult diagTraffic_mode(int argc, char **argv);
diagResult diagTraffic_speed(int argc, char **argv);
diagResult diagTraffic_len(int argc, char **argv);
diagResult diagTraffic_pkts(int argc, char **argv);
diagResult diagTraffic_secs(int argc, char **argv);
diagResult diagTraffic_pat(int argc, char **argv);
diagResult diagEMI_rand(int argc, char **argv);

// XMODEM-1K download buffer.

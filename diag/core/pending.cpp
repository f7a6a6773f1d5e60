// Menu handlers whose commands are not built yet, and seams of console routines that the result
// printer already calls. Each pending handler prints one line and returns SKIPPED.
#include "diag/core/pending.h"

#include "diag/core/menus.h"
#include "diag/core/post.h"
#include "diag/core/result.h"
#include "host/os/clib.h"
#include "sal/core/libc.h"

diagResult diagPending(const char *handler, int argc, char **argv) {
    const char *command = (argc > 0 && argv != nullptr && argv[0] != nullptr) ? argv[0] : handler;
    char line[160];
    sal_snprintf(line, sizeof(line), "%s: not available\n", command);
    diagText(line);
    return SKIPPED;
}

// System menu, its interface menu and the global system commands.
DIAG_PENDING(diagSystem_com)
DIAG_PENDING(diagSystem_test)
DIAG_PENDING(diagSystem_codes)
DIAG_PENDING(diagSystem_info)
DIAG_PENDING(diagSystem_ports)
DIAG_PENDING(diagSystem_time)
DIAG_PENDING(diagSystem_date)
DIAG_PENDING(diagSystem_timeset)
DIAG_PENDING(diagSystem_dateset)
DIAG_PENDING(diagSystem_revs)
DIAG_PENDING(diagSystem_degrees)
DIAG_PENDING(diagSystem_verb)
DIAG_PENDING(diagSystem_shell)
DIAG_PENDING(diagSystem_ifcfg)
DIAG_PENDING(diagSystem_ifcur)
DIAG_PENDING(diagSystem_ping)
DIAG_PENDING(diagSystem_exit)

// Board platform tests: self-test results, I2C bus, datapath and traffic chains.
DIAG_PENDING(diagSystem_post)
DIAG_PENDING(diagPath_passthru)
DIAG_PENDING(diagPath_psnake)
DIAG_PENDING(diagTraffic_test)
DIAG_PENDING(diagTraffic_snake)
DIAG_PENDING(diagTraffic_srds)
DIAG_PENDING(diagTraffic_mgmt)
DIAG_PENDING(diagTraffic_extn)
DIAG_PENDING(diagTraffic_pextn)
DIAG_PENDING(diagTraffic_emi)

// Image download and upload.
DIAG_PENDING(diagSystem_getImage)
DIAG_PENDING(diagSystem_putImage)

// LEDs.
DIAG_PENDING(diagLED_off)
DIAG_PENDING(diagLED_on)
DIAG_PENDING(diagLED_reset)
DIAG_PENDING(diagLED_cur)
DIAG_PENDING(diagLED_test)


// Register access menus: chip complex tests, low-level chip access, debug registers.
DIAG_PENDING(diagDSW_noscan)
DIAG_PENDING(diagDSW_scan)
DIAG_PENDING(diagRoro_pci)
DIAG_PENDING(diagRoro_pkt)
DIAG_PENDING(diagRoro_bist)
DIAG_PENDING(diagRoro_xmac)
DIAG_PENDING(diagRoro_xgxs)
DIAG_PENDING(diagRoro_ieee)
DIAG_PENDING(diagRoro_reg)
DIAG_PENDING(diagRoro_schan)
DIAG_PENDING(diagRoro_miim)
DIAG_PENDING(diagRoro_reset)
DIAG_PENDING(diagDSW_list)
DIAG_PENDING(diagDSW_schan)
DIAG_PENDING(diagDSW_miim22)
DIAG_PENDING(diagDSW_miim45)
DIAG_PENDING(diagDSW_imiim)
DIAG_PENDING(diagDSW_xmiim)
DIAG_PENDING(diagDSW_ieee)
DIAG_PENDING(diagDSW_xgxs)
DIAG_PENDING(diagDSW_dswshell)
DIAG_PENDING(diagDSW_schan32_rd)
DIAG_PENDING(diagDSW_schan64_rd)
DIAG_PENDING(diagDSW_pci)
DIAG_PENDING(diagDSW_socpci)
DIAG_PENDING(diagDSW_cfg)
DIAG_PENDING(diagBrad_dbsel)
DIAG_PENDING(diagBrad_dbget)
DIAG_PENDING(diagBrad_dbclr)

// Switch-chip table dumps.
DIAG_PENDING(diagDSW_dumptabidx)
DIAG_PENDING(diagDSW_dumptable)

// Port and datapath diagnostics: port, external, management and SerDes port, datapath, traffic and
// emission commands.
DIAG_PENDING(diagPort_info)
DIAG_PENDING(diagPort_reset)
DIAG_PENDING(diagPort_init)
DIAG_PENDING(diagPort_enable)
DIAG_PENDING(diagPort_disable)
DIAG_PENDING(diagPort_forward)
DIAG_PENDING(diagPort_block)
DIAG_PENDING(diagPort_down)
DIAG_PENDING(diagPort_up)
DIAG_PENDING(diagPort_dnforce)
DIAG_PENDING(diagPort_upforce)
DIAG_PENDING(diagPort_noforce)
DIAG_PENDING(diagPort_speed)
DIAG_PENDING(diagPort_txrx1)
DIAG_PENDING(diagPort_txrx0)
DIAG_PENDING(diagPort_loopback)
DIAG_PENDING(diagPort_kill)
DIAG_PENDING(diagPort_regs)
DIAG_PENDING(diagPort_xe_avgipg)
DIAG_PENDING(diagPort_ge_ipgt)
DIAG_PENDING(diagPort_fe_ipgt)
DIAG_PENDING(diagPort_phyinfo)
DIAG_PENDING(diagPort_phyregs)
DIAG_PENDING(diagPort_physet)
DIAG_PENDING(diagPort_phyget)
DIAG_PENDING(diagPort_phyinit)
DIAG_PENDING(diagPort_phypwr)
DIAG_PENDING(diagPort_phyiso)
DIAG_PENDING(diagPort_iphy)
DIAG_PENDING(diagPort_iphyres)
DIAG_PENDING(diagPort_iphypwr)
DIAG_PENDING(diagPort_stats)
DIAG_PENDING(diagPort_ifstat)
DIAG_PENDING(diagPort_octets)
DIAG_PENDING(diagPort_frames)
DIAG_PENDING(diagPort_errors)
DIAG_PENDING(diagPort_start)
DIAG_PENDING(diagPort_stop)
DIAG_PENDING(diagPort_clear)
DIAG_PENDING(diagPort_count)
DIAG_PENDING(diagPort_send)
DIAG_PENDING(diagPort_recv)
DIAG_PENDING(diagPort_queued)
DIAG_PENDING(diagPort_purge)
DIAG_PENDING(diagPort_allclear)
DIAG_PENDING(diagPort_linkstat)
DIAG_PENDING(diagPort_LB_speed)
DIAG_PENDING(diagPort_LB_len)
DIAG_PENDING(diagPort_LB_pat)
DIAG_PENDING(diagPort_LB_count)
DIAG_PENDING(diagPort_LB_reset)
DIAG_PENDING(diagExtn_mac)
DIAG_PENDING(diagExtn_phy)
DIAG_PENDING(diagExtn_ext)
DIAG_PENDING(diagExtn_phyoui)
DIAG_PENDING(diagExtn_pair)
DIAG_PENDING(diagExtn_recv)
DIAG_PENDING(diagExtn_send)
DIAG_PENDING(diagExtn_stats)
DIAG_PENDING(diagExtn_info)
DIAG_PENDING(diagExtn_reset)
DIAG_PENDING(diagExtn_phyregs)
DIAG_PENDING(diagExtn_physet)
DIAG_PENDING(diagExtn_phyget)
DIAG_PENDING(diagExtn_phyres)
DIAG_PENDING(diagExtn_iphy)
DIAG_PENDING(diagManM_mac)
DIAG_PENDING(diagManM_phy)
DIAG_PENDING(diagManM_ext)
DIAG_PENDING(diagManM_pair)
DIAG_PENDING(diagManM_phyoui)
DIAG_PENDING(diagManM_recv)
DIAG_PENDING(diagManM_send)
DIAG_PENDING(diagManM_phyregs)
DIAG_PENDING(diagManM_physet)
DIAG_PENDING(diagManM_phyget)
DIAG_PENDING(diagManM_phyres)
DIAG_PENDING(diagManM_stats)
DIAG_PENDING(diagManM_info)
DIAG_PENDING(diagManM_reset)
DIAG_PENDING(diagSrds_mac)
DIAG_PENDING(diagSrds_phy)
DIAG_PENDING(diagSrds_ext)
DIAG_PENDING(diagSrds_pair)
DIAG_PENDING(diagSrds_preem)
DIAG_PENDING(diagSrds_phyregs)
DIAG_PENDING(diagSrds_iphy)
DIAG_PENDING(diagSrds_info)
DIAG_PENDING(diagSrds_reset)
DIAG_PENDING(diagPath_show)
DIAG_PENDING(diagPath_info)
DIAG_PENDING(diagPath_stat)
DIAG_PENDING(diagPath_reset)
DIAG_PENDING(diagPath_bidir)
DIAG_PENDING(diagPath_redir)
DIAG_PENDING(diagPath_xlink)
DIAG_PENDING(diagPath_maclb)
DIAG_PENDING(diagPath_phylb)
DIAG_PENDING(diagPath_extlb)
DIAG_PENDING(diagPath_remlb)
DIAG_PENDING(diagPath_filt)
DIAG_PENDING(diagPath_vlans)
DIAG_PENDING(diagTraffic_self)
DIAG_PENDING(diagTraffic_pair)
DIAG_PENDING(diagTraffic_mode)
DIAG_PENDING(diagTraffic_speed)
DIAG_PENDING(diagTraffic_len)
DIAG_PENDING(diagTraffic_pkts)
DIAG_PENDING(diagTraffic_secs)
DIAG_PENDING(diagTraffic_pat)
DIAG_PENDING(diagEMI_rand)

// The board platform layer reads sensor "tp1" to "tp4" into a text buffer of each.
char *diagTemperature(int index) {
    QEL_SEAM("temperature readings of the board platform layer");
    static const char *const sensors[] = {"tp1", "tp2", "tp3", "tp4"};
    static char texts[4][80];
    static char other[80];
    if (index < 0 || index > 3) return getLM75(nullptr, other);
    return getLM75(sensors[index], texts[index]);
}

void snmpPreInit() {
    QEL_SEAM("SNMP community and labels from the VPD");
}

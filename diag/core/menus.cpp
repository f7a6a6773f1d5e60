// The console's 29 menus as constant data, every item in listing order. Item flags may change at
// run time (an item can be disabled), so the item arrays are writable.
#include "diag/core/menus.h"

namespace {

// Every item field is set by one of these; the fields a kind of item has no use for get their
// "none" values.
constexpr diagMenuItem item(const char *keyword, const char *help, const diagMenu *submenu,
                            diagCmdHandler handler, int32_t type, int32_t group, int32_t number,
                            uint8_t post, uint32_t flags) {
    diagMenuItem it = {};
    it.keyword = keyword;
    it.help = help;
    it.submenu = submenu;
    it.handler = handler;
    it.type = type;
    it.group = group;
    it.number = number;
    it.post = post;
    it.flags = flags;
    return it;
}

constexpr diagMenuItem heading(const char *text) {
    return item("", text, nullptr, nullptr, DIAG_KIND_NONE, DIAG_NO_TEST, DIAG_NO_TEST,
                DIAG_NO_POST, DIAG_ITEM_HEADING);
}

constexpr diagMenuItem menu(const char *keyword, const diagMenu *submenu, uint32_t flags = 0) {
    return item(keyword, nullptr, submenu, nullptr, DIAG_KIND_NONE, DIAG_NO_TEST, DIAG_NO_TEST,
                DIAG_NO_POST, flags);
}

constexpr diagMenuItem util(const char *keyword, const char *help, diagCmdHandler handler,
                            uint32_t flags = 0) {
    return item(keyword, help, nullptr, handler, DIAG_KIND_UTIL, DIAG_NO_TEST, DIAG_NO_TEST,
                DIAG_NO_POST, flags);
}

constexpr diagMenuItem test(const char *keyword, const char *help, diagCmdHandler handler,
                            uint32_t flags = 0) {
    return item(keyword, help, nullptr, handler, DIAG_KIND_TEST, DIAG_NO_TEST, DIAG_NO_TEST,
                DIAG_NO_POST, flags);
}

// A test of the manufacturing list: its group and number, and its self-test code.
constexpr diagMenuItem numbered(const char *keyword, const char *help, diagCmdHandler handler,
                                int32_t group, int32_t number, uint8_t post = DIAG_NO_POST) {
    return item(keyword, help, nullptr, handler, DIAG_KIND_TEST, group, number, post, 0);
}

// Ends an item array.
constexpr diagMenuItem end() {
    return item(nullptr, nullptr, nullptr, nullptr, DIAG_KIND_NONE, DIAG_NO_TEST, DIAG_NO_TEST,
                DIAG_NO_POST, 0);
}

// "Main"
diagMenuItem diagHome_items[] = {
    heading("System"),
    menu("system", &diagSystem_menu),
    menu("ports", &diagPort_menu),
    menu("eeprom", &diagEEProm_menu),
    menu("manu", &diagManu_menu),
    menu("global", &diagGlobal_menu),
    menu("boot", &diagBoot_menu),
    heading("Devices"),
    menu("i2c", &diagI2C_menu),
    menu("roro", &diagRoro_menu),
    heading("Ports"),
    menu("extn", &diagExtn_menu),
    menu("copper", &diagExtn_menu, DIAG_ITEM_ALIAS),
    menu("fiber", &diagExtn_menu, DIAG_ITEM_ALIAS),
    menu("mgmt", &diagManM_menu),
    menu("serdes", &diagSrds_menu),
    heading("Other"),
    menu("led", &diagLED_menu),
    menu("path", &diagPath_menu),
    menu("traf", &diagTraffic_menu),
    menu("emi", &diagEMI_menu),
    menu("debug", &diagDebug_menu),
    menu("dsw", &diagDSW_menu),
    menu("file", &diagFile_menu),
    end(),
};

// "System"
diagMenuItem diagSystem_items[] = {
    util("com", "Get SNMP community name", diagSystem_com),
    menu("users", &diagUsers_menu),
    menu("if", &diagIf_menu),
    test("post", "System Power On Self Test Results", diagSystem_post),
    test("test", "System Power On Self Test Execute", diagSystem_test),
    util("codes", "System Power On Self Test Codes", diagSystem_codes),
    util("info", "System Information Display", diagSystem_info),
    util("ports", "System Port Configuration Display", diagSystem_ports),
    util("time", "Get System Time", diagSystem_time),
    util("date", "Get System Date", diagSystem_date),
    util("settime", "Set System Time", diagSystem_timeset),
    util("setdate", "Set System Date", diagSystem_dateset),
    numbered("revs", "System Chip Revision Number Test", diagSystem_revs, 30, 5),
    test("deg", "System Temperature Sensor Reading", diagSystem_degrees),
    test("sensor", "diagSystem_degrees", diagSystem_degrees, DIAG_ITEM_ALIAS),
    util("menu", "Set CLI Menu Verbosity", diagSystem_verb),
    util("shell", "Enter OS shell", diagSystem_shell),
    util("crash", "Crash MP", diagSystem_crash),
    util("cdump", "Dump crash information from flash", crash_dump),
    util("cldmp", "Clear crash-dump flash-area", diagSystem_cldmp),
    util("log", "Display system log", diagSystem_log),
    util("reset", "Reset The Switch", diagSystem_reset),
    end(),
};

// "Users"
diagMenuItem diagUsers_items[] = {
    util("add", "Add user", diagSystem_useradd),
    util("edit", "Edit user", diagSystem_useredit),
    util("remove", "Remove user", diagSystem_userremove),
    util("cur", "Show current user configuration", diagSystem_usercur),
    end(),
};

// "interface"
diagMenuItem diagIf_items[] = {
    util("cfg", "Management interface configuration", diagSystem_ifcfg),
    util("cur", "Current mgmt if config", diagSystem_ifcur),
    end(),
};

// "Port"
diagMenuItem diagPort_items[] = {
    test("info", "Port Information", diagPort_info),
    test("reset", "Port Reset (w/Initialization)", diagPort_reset),
    test("init", "Port Initialization", diagPort_init),
    heading(nullptr),
    menu("cfg", &diagPortCfg_menu),
    menu("reg", &diagPortReg_menu),
    menu("phy", &diagPortPhy_menu),
    menu("iphy", &diagPortIphy_menu),
    menu("stats", &diagPortStats_menu),
    end(),
};

// "Port Configuration"
diagMenuItem diagPortCfg_items[] = {
    test("info", "Port Information", diagPort_info),
    test("ena", "Port Enable", diagPort_enable),
    test("dis", "Port Disable", diagPort_disable),
    test("forw", "Port STP Forwarding", diagPort_forward),
    test("block", "Port STP Blocking", diagPort_block),
    test("down", "Port Link DOWN (PHYs)", diagPort_down),
    test("up", "Port Link Normal", diagPort_up),
    test("fdn", "Port Link Force DOWN (LinkScan)", diagPort_dnforce),
    test("fup", "Port Link Force UP   (LinkScan)", diagPort_upforce),
    test("fno", "Port Link Not Forced (Linkscan)", diagPort_noforce),
    test("speed", "Port Set Speed Full Duplex", diagPort_speed),
    test("txrx1", "Port TX/RX Pause Enable", diagPort_txrx1),
    test("txrx0", "Port TX/RX Pause Disable", diagPort_txrx0),
    test("lb", "Port Set Loopback Mode", diagPort_loopback),
    test("kill", "Port Set Dead Mode", diagPort_kill),
    test("reset", "Port Reset (Initialization)", diagPort_reset),
    end(),
};

// "Port Registers"
diagMenuItem diagPortReg_items[] = {
    test("regs", "Get GE/XE/HG Port Registers", diagPort_regs),
    test("xavgipg", "Get/Set XE/HG Port AVGIPG field in MAC_TXCTRL", diagPort_xe_avgipg),
    test("gipgt", "Get/Set GE Port IPGT field in GMACC2", diagPort_ge_ipgt),
    test("fipgt", "Get/Set FE Port IPGT fields in GTH_FE_IPGT/IPGR", diagPort_fe_ipgt),
    end(),
};

// "Port PHYs"
diagMenuItem diagPortPhy_items[] = {
    heading("Port PHY Operations"),
    test("pinfo", "Port PHY Information", diagPort_phyinfo),
    test("pregs", "Port PHY Registers", diagPort_phyregs),
    test("pset", "Port PHY Set Register", diagPort_physet),
    test("pget", "Port PHY Get Register", diagPort_phyget),
    test("pres", "Port PHY Reset (Initialization)", diagPort_phyinit),
    test("pd", "Port PHY Power Down", diagPort_phypwr),
    test("pu", "Port PHY Power Up", diagPort_phypwr),
    test("pi", "Port PHY Isolate", diagPort_phyiso),
    test("pn", "Port PHY Not Isolated", diagPort_phyiso),
    end(),
};

// "Port Intermediate PHYs"
diagMenuItem diagPortIphy_items[] = {
    heading("Intermediate PHY Operations"),
    test("iphy", "Get/Set Intermediate Phy Regs", diagPort_iphy),
    test("into", "Intermediate PHY Into-Reset", diagPort_iphyres),
    test("outof", "Intermediate PHY Out-of-Reset", diagPort_iphyres),
    test("ipd", "Intermediate PHY Power Down", diagPort_iphypwr),
    test("ipu", "Intermediate PHY Power Up", diagPort_iphypwr),
    end(),
};

// "Port Statistics"
diagMenuItem diagPortStats_items[] = {
    test("stats", "All Port Statistics", diagPort_stats),
    test("ifstat", "Port If Statistics", diagPort_ifstat),
    test("octets", "Port RX/TX Octet count", diagPort_octets),
    test("frames", "Port RX/TX Frame count", diagPort_frames),
    test("errors", "Port Errors count", diagPort_errors),
    test("start", "Port Statistics Start Counting", diagPort_start),
    test("stop", "Port Statistics Stop Counting", diagPort_stop),
    test("clear", "Port Statistics Clear", diagPort_clear),
    test("count", "Port Counter Registers", diagPort_count),
    test("send", "Port Send", diagPort_send),
    test("recv", "Port Recv", diagPort_recv),
    end(),
};

// "Manufacturing EEPROM"
diagMenuItem diagEEProm_items[] = {
    heading("Switch EEPROM"),
    util("info", "Display EEPROM Information", diagEField_info),
    util("def", "Reset all VPD structures to default", vpd_default),
    util("mac", "Get/Set MAC Address (aa bb cc dd ee ff)", diagVPD_mac),
    util("MMmac", "Get/Set MM's MAC Address (aa bb cc dd ee ff)", diagVPD_MMmac),
    util("version", "Get/Set Version", diagEField_version),
    util("pcba", "Get/Set PCBA", diagEField_part),
    util("serial", "Get/Set Serial", diagEField_serial),
    util("fab", "Get/Set FAB", diagEField_fab),
    util("date", "Get/Set Mfg Date", diagEField_date),
    util("board", "Get/Set Board Revision", diagEField_board),
    util("rev", "Get/Set Revision Register", diagEField_revision),
    heading("EEPROM Utils"),
    util("list", "List  EEProm I2C Devices", diagEEProm_list),
    test("reep", "Read  EEProm I2C Device", diagEEProm_read),
    test("weep", "Write EEProm I2C Device", diagEEProm_write),
    util("copy", "Copy data between EEProm Devices", diagEEProm_copy),
    test("_vinit", "Initialize the VPD", diagVPD_init, DIAG_ITEM_HIDDEN),
    util("fldump", "Flash Dump", diagFlash_dump),
    util("flbyte", "Flash Write", diagFlash_byte),
    util("flinfo", "Flash Info", diagFlash_info),
    test("nvram", "Base Card NVRAM Dump", diagNVRAM_dump),
    end(),
};

// "Manufacturing Test"
diagMenuItem diagManu_items[] = {
    util("list", "List all tests numerically", diagManu_list),
    util("run", "Run numeric tests", diagManu_run),
    util("loop", "Loop tests until <Ctrl-Z>", diagManu_loop),
    util("halt", "Halt tests on error", diagManu_halt),
    util("verb", "Verbose output", diagManu_verb),
    util("fail", "Verbose output on Failure", diagManu_fail),
    util("timer", "Show elapsed time", diagManu_time),
    util("cur", "Show Control Settings", diagManu_cur),
    end(),
};

// "Global Commands"
diagMenuItem diagGlobal_items[] = {
    heading("These commands are available from any CLI menu"),
    util("ping", "Ping utility", diagSystem_ping),
    util("exit", "Exit cli", diagSystem_exit),
    util("time", "Get System Time", diagSystem_time),
    util("date", "Get System Date", diagSystem_date),
    test("deg", "System Temperature Sensor Reading", diagSystem_degrees),
    test("xx", "Port Info", diagPort_info),
    test("pp", "Port PHY Information", diagPort_phyinfo),
    test("rr", "Port Init w/Phy Reset", diagPort_reset),
    test("ii", "Port Init w/o Phy Reset", diagPort_init),
    test("ss", "Port Speed", diagPort_speed),
    test("dd", "Port Registers", diagPort_regs),
    test("start", "Statistics Start Counting", diagPort_start),
    test("octets", "Port RX/TX Octet count", diagPort_octets),
    test("frames", "Port RX/TX Frame count", diagPort_frames),
    test("errors", "Port Errors count", diagPort_errors),
    test("ifstat", "Port If Statistics", diagPort_ifstat),
    test("queued", "Packet Queued Count", diagPort_queued),
    test("purge", "Purge Ports", diagPort_purge),
    test("stop", "Statistics Stop Counting", diagPort_stop),
    test("clear", "Statistics Clear All", diagPort_allclear),
    util("linkstat", "Enable/Disable Link Status Reporting", diagPort_linkstat),
    util("lbspeed", "Set Port Loopback Speed in Mbps", diagPort_LB_speed),
    util("lblen", "Set Port Loopback Packet Length in Bytes", diagPort_LB_len),
    util("lbpat", "Set Port Loopback Pattern", diagPort_LB_pat),
    util("lbcount", "Set Port Loopback Iteration Count", diagPort_LB_count),
    util("lbreset", "Reset Port Loopback Params", diagPort_LB_reset),
    test("cpld", "Set/Get CPLD Register", diagCPLD_reg),
    test("sms", "Toggle SMS Enable bit", diagCPLD_sms_toggle),
    util("noscan", "Stop Linkscan", diagDSW_noscan),
    util("scan", "Start Linkscan", diagDSW_scan),
    util("linux", "Linux system shell", diagLinux),
    util("engr", "Toggle Engineering/Manufacturing Modes", diagVerb),
    util("opts", "Platfrom Specific Options", diagOpts),
    test("wait", "Test the Wait Timeout", diagWait_test),
    end(),
};

// "Boot"
diagMenuItem diagBoot_items[] = {
    util("image", "Select Fendra OS image 1 or 2", diagNVRAM_image),
    util("conf", "Set Production Mode Config Block (f, a, or b)", diagNVRAM_config),
    util("gimage", "Download new image", diagSystem_getImage),
    util("pimage", "Upload image", diagSystem_putImage),
    util("reset", "Reset The Switch", diagSystem_reset),
    end(),
};

// "I2C Utilities"
diagMenuItem diagI2C_items[] = {
    heading("I2C Devices"),
    util("list", "List All I2C Devices", diagI2C_list),
    heading("Tests"),
    numbered("test", "I2C Bus Test", diagI2C_i2c_test, 9, 1, 0x3B),
    numbered("status", "Status Reg Toggle Bit Test", diagI2C_toggle, 9, 2, 0x4B),
    heading("Device Access"),
    test("rd", "Read  I2C Device (use list)", diagI2C_read),
    test("wr", "Write I2C Device (use list)", diagI2C_write),
    test("rbyte", "Read  I2C Device Single Byte w/no offset", diagI2C_readbyte),
    test("wbyte", "Write I2C Device Single Byte w/no offset", diagI2C_writebyte),
    heading("Low Level Access"),
    util("r16", "Read  I2C Device Data w/16bit offset", diagI2C_read16b),
    util("w16", "Write I2C Device Data w/16bit offset", diagI2C_write16b),
    util("ri2c", "Read  I2C Device Data w/8bit offset", diagI2C_readi2c),
    util("wi2c", "Write I2C Device Data w/8bit offset", diagI2C_writei2c),
    util("rbbb", "Read  I2C Device Data Byte By Byte)", diagI2C_readbbb),
    util("wbbb", "Write I2C Device Data Byte By Byte)", diagI2C_writebbb),
    util("rvpd", "Read  I2C Device Data ala VPD", diagI2C_readvpd),
    util("wvpd", "Write I2C Device Data ala VPD", diagI2C_writevpd),
    util("rpld", "Read  I2C Device Data ala PLD", diagI2C_readpld),
    util("wpld", "Write I2C Device Data ala PLD", diagI2C_writepld),
    util("rsms", "Read  I2C Device Data ala SMS64", diagI2C_readsms),
    util("wsms", "Write I2C Device Data ala SMS64", diagI2C_writesms),
    heading("I2C"),
    test("reset", "Reset I2C Bus", diagI2C_reset),
    test("log", "Dump I2C Event Log (Reverse order)", diagI2C_log),
    heading("PLD"),
    test("swres", "Reset I2C Switch", diagI2C_SWreset),
    test("setvpd", "Set/Clr VPD EN PLD Bit", diagI2C_setvpd),
    test("setsms", "Set/Clr SMS EN PLD Bit", diagI2C_setsms),
    test("hitvpd", "Read a large chunk of the VPD", diagI2C_hitvpd),
    end(),
};

// "Rorori Complex Tests"
diagMenuItem diagRoro_items[] = {
    heading("Tests"),
    numbered("pci", "Rorori PCI Test", diagRoro_pci, 2, 1, 0x3F),
    numbered("pkt", "Rorori RX/TX Packet Memory Test", diagRoro_pkt, 2, 5, 0x4D),
    numbered("bist", "Rorori Built-In Self Test", diagRoro_bist, 2, 6, 0x2F),
    heading("Utils"),
    test("xmac", "Rorori Set/Get XAUI MAC Registers", diagRoro_xmac),
    test("xgxs", "Rorori Set/Get XAUI XGXS Register", diagRoro_xgxs),
    test("ieee", "Rorori Set/Get XAUI IEEE Register", diagRoro_ieee),
    test("reg", "Rorori Set/Get PCI Register", diagRoro_reg),
    test("schan", "Rorori Set/Get SChan Register", diagRoro_schan),
    test("miim", "Rorori Set/Get Miim Register", diagRoro_miim),
    test("reset", "Rorori Reset", diagRoro_reset),
    end(),
};

// "External Ports Tests"
diagMenuItem diagExtn_items[] = {
    heading("Tests"),
    numbered("mac", "External Port MAC Loopback Test", diagExtn_mac, 11, 1, 0x41),
    numbered("phy", "External Port PHY Loopback Test", diagExtn_phy, 11, 2),
    numbered("ext", "External Port EXT Loopback Test", diagExtn_ext, 11, 3),
    numbered("pid", "External Port PHY ID Test", diagExtn_phyoui, 11, 5, 0x42),
    test("pair", "External Port Pair Loopback Test", diagExtn_pair),
    heading("Utils"),
    test("recv", "External Port Receive Test", diagExtn_recv),
    test("send", "External Port Transmit Test", diagExtn_send),
    test("stats", "External Port Statistics", diagExtn_stats),
    test("info", "External Port Information", diagExtn_info),
    test("reset", "External Port Reset", diagExtn_reset),
    heading("Registers"),
    test("pregs", "External Port PHY Registers", diagExtn_phyregs),
    test("pset", "External Port Set PHY Register", diagExtn_physet),
    test("pget", "External Port Get PHY Register", diagExtn_phyget),
    test("pres", "External Port PHY Reset", diagExtn_phyres),
    test("iphy", "External Port Set/Get Internal PHY Register", diagExtn_iphy),
    end(),
};

// "Management Module Ports Tests"
diagMenuItem diagManM_items[] = {
    heading("Tests"),
    numbered("mac", "Management Port MAC Loopback Test", diagManM_mac, 12, 1, 0x43),
    numbered("phy", "Management Port PHY Loopback Test", diagManM_phy, 12, 2),
    numbered("ext", "Management Port EXT Loopback Test", diagManM_ext, 12, 3),
    test("pair", "Management Port Pair Loopback Test", diagManM_pair),
    numbered("pid", "Management Port PHY ID Test", diagManM_phyoui, 12, 5, 0x44),
    heading("Utils"),
    test("recv", "Management Port Receive Test", diagManM_recv),
    test("send", "Management Port Transmit Test", diagManM_send),
    test("pregs", "Management Port PHY Registers", diagManM_phyregs),
    test("pset", "Management Port Set PHY Register", diagManM_physet),
    test("pget", "Management Port Get PHY Register", diagManM_phyget),
    test("pres", "Management Port PHY Reset", diagManM_phyres),
    test("stats", "Management Port Statistics", diagManM_stats),
    test("info", "Management Port Information", diagManM_info),
    test("reset", "Management Port Reset", diagManM_reset),
    end(),
};

// "SerDes Ports Tests"
diagMenuItem diagSrds_items[] = {
    heading("Tests"),
    numbered("mac", "SerDes Port MAC Loopback Test", diagSrds_mac, 13, 1, 0x45),
    test("phy", "SerDes Port PHY Loopback Test", diagSrds_phy),
    numbered("ext", "SerDes Port EXT Loopback Test", diagSrds_ext, 13, 3),
    test("pair", "SerDes Port Pair Loopback Test", diagSrds_pair),
    heading("Utils"),
    test("preem", "SerDes Port Set/Get Pre-Emphasis", diagSrds_preem),
    test("pregs", "SerDes Port Dump Internal PHY Registers", diagSrds_phyregs),
    test("iphy", "SerDes Port Set/Get Internal PHY Register", diagSrds_iphy),
    test("info", "SerDes Port Information", diagSrds_info),
    test("reset", "SerDes Port Reset", diagSrds_reset),
    end(),
};

// "LEDs Test"
diagMenuItem diagLED_items[] = {
    numbered("off", "LEDs Off", diagLED_off, 31, 1),
    numbered("on", "LEDs On (Ports=Green OK=Green FAULT=Amber)", diagLED_on, 31, 4),
    numbered("reset", "LEDs Reset", diagLED_reset, 31, 5),
    util("cur", "LEDs Current State", diagLED_cur),
    test("test", "LEDs ON (4 secs) OFF (4 secs) Reset", diagLED_test),
    end(),
};

// "Datapath Tests"
diagMenuItem diagPath_items[] = {
    heading("Tests"),
    test("passthru", "Extn1 <=> Srds1 ... Extn14 <=> Srds14", diagPath_passthru),
    test("psnake", "Extn1-in Extn8-out, Srds extlb, RJ45 in pairs", diagPath_psnake),
    heading("Info"),
    test("show", "Display Datapath Starting From Given Port", diagPath_show),
    test("info", "Display Port Info Starting From Given Port", diagPath_info),
    test("path", "diagPath_show", diagPath_show, DIAG_ITEM_ALIAS),
    test("stat", "Display Datapath Stats Starting From Given Port", diagPath_stat),
    test("reset", "Reset the Datapaths", diagPath_reset),
    heading("Other"),
    menu("utils", &diagPathUtils_menu),
    end(),
};

// "Datapath Utilities"
diagMenuItem diagPathUtils_items[] = {
    heading("Config"),
    test("bidir", "Port A <=> Port B (bi-directional)", diagPath_bidir),
    test("redir", "Port A ==> Port B (uni-directional)", diagPath_redir),
    test("xlink", "Port A <=> Port B (external)", diagPath_xlink),
    test("maclb", "MAC Loopback Port A (internal)", diagPath_maclb),
    test("phylb", "PHY Loopback Port A (internal)", diagPath_phylb),
    test("extlb", "EXT Loopback Port A (external)", diagPath_extlb),
    test("remlb", "Remote Loopback Port A (lineside)", diagPath_remlb),
    test("reset", "Reset the Datapaths", diagPath_reset),
    heading("Info"),
    test("show", "Display Datapath Starting From Given Port", diagPath_show),
    test("info", "Display Port Info Starting From Given Port", diagPath_info),
    test("path", "diagPath_show", diagPath_show, DIAG_ITEM_ALIAS),
    test("stat", "Display Datapath Stats Starting From Given Port", diagPath_stat),
    test("filt", "Display Datapath Filter Info", diagPath_filt),
    test("vlans", "Dump VLAN Port Info", diagPath_vlans),
    test("reset", "Reset the Datapaths", diagPath_reset),
    heading("Tests"),
    end(),
};

// "Traffic Tests"
diagMenuItem diagTraffic_items[] = {
    numbered("test", "Quick Datapath Test", diagTraffic_test, 41, 1, 0x4A),
    test("snake", "ALL Ports thru MAC/PHY/EXT Loopback", diagTraffic_snake),
    test("srds", "ALL 1Gb Ports thru MAC/EXT Loopback", diagTraffic_srds),
    test("mgmt", "Management 1,2 Self MAC/PHY/EXT Loopback", diagTraffic_mgmt),
    test("extn", "External RJ45 Self MAC/PHY/EXT Loopback", diagTraffic_extn),
    test("pextn", "External RJ45 Pair 1-8,2-9,3-10...", diagTraffic_pextn),
    test("emi", "EMI Traffic Test", diagTraffic_emi),
    heading("Traffic Utils"),
    test("self", "Port MAC/PHY/EXT Loopback", diagTraffic_self),
    test("pair", "Port Pair Loopback", diagTraffic_pair),
    heading("Traffic Controls"),
    util("mode", "Set Traffic Test Mode", diagTraffic_mode),
    util("speed", "Set Traffic Speed in Mbps", diagTraffic_speed),
    util("len", "Set Traffic Packet Length in Bytes", diagTraffic_len),
    util("pkts", "Set Traffic Packet Count", diagTraffic_pkts),
    util("secs", "Set Traffic Test Duration", diagTraffic_secs),
    util("pat", "Set Traffic Pattern", diagTraffic_pat),
    end(),
};

// "Emission Tests"
diagMenuItem diagEMI_items[] = {
    test("traf", "Traffic Test", diagTraffic_emi),
    test("rand", "Random Port, Len, Data Traffic Test", diagEMI_rand),
    end(),
};

// "Debug"
diagMenuItem diagDebug_items[] = {
    menu("wdog", &diagWdog_menu),
    end(),
};

// "Watchdog debug"
diagMenuItem diagWdog_items[] = {
    util("stopfeed", "Stop feeding the watchdog", diagDebug_wdstopfeed),
    util("ena", "Enable watchdog", diagDebug_wdenable),
    util("dis", "Disable watchdog", diagDebug_wddisable),
    util("cur", "Show current watchdog counter/config", diagDebug_wdcurrent),
    end(),
};

// "DSW Low Level Utils"
diagMenuItem diagDSW_items[] = {
    menu("debug", &diagDSWDebug_menu),
    util("list", "List DSW Device Unit Numbers", diagDSW_list),
    util("schan", "Get/Set Schan Register", diagDSW_schan),
    util("c22miim", "Get/Set miim  Register (Clause 22)", diagDSW_miim22),
    util("c45miim", "Get/Set miim  Register (Clause 45)", diagDSW_miim45),
    util("imiim", "Get/Set imiim Register (Clause 22 w/(block))", diagDSW_imiim),
    util("xmiim", "Get/Set xmiim Register (Clause 22 w/(block<<4))", diagDSW_xmiim),
    util("ieee", "Get/Set IEEE  Register (Clause 22)", diagDSW_ieee),
    util("xgxs", "Get/Set XGXS  Register (Clause 22)", diagDSW_xgxs),
    util("dswshell", "Enter DSW shell", diagDSW_dswshell),
    util("s32r", "Read and decode Schan32 Register", diagDSW_schan32_rd),
    util("s64r", "Read and decode Schan Register", diagDSW_schan64_rd),
    heading(""),
    util("pci", "Get/Set PCI   Register (use diag mmap)", diagDSW_pci),
    util("socpci", "Get/Set PCI   Register (use soc_pci)", diagDSW_socpci),
    util("cfg", "Get/Set PCI Config Register", diagDSW_cfg),
    heading(""),
    util("noscan", "Stop Linkscan", diagDSW_noscan),
    util("scan", "Start Linkscan", diagDSW_scan),
    end(),
};

// "Debug"
diagMenuItem diagDSWDebug_items[] = {
    test("dbsel", "Set Debug Register Flags", diagBrad_dbsel),
    test("dbget", "Get Debug Register", diagBrad_dbget),
    test("dbclr", "Clear Debug Register", diagBrad_dbclr),
    util("tabindex", "Dump the index of mem tables", diagDSW_dumptabidx),
    util("dumptbl", "Dump mem table", diagDSW_dumptable),
    end(),
};

// "File Download Utils"
diagMenuItem diagFile_items[] = {
    test("xmodem", "1K Xmodem Download", diagXmodem_file),
    test("alloc", "Alloc Xmodem Data Buffer in 1KB Chunks", diagXmodem_alloc),
    test("free", "Free Xmodem Data Buffer", diagXmodem_free),
    test("dump", "Dump Xmodem Data Buffer", diagXmodem_dump),
    test("xpga", "Program the XPGA with Downloaded Data", diagXmodem_xpga),
    end(),
};

}  // namespace

const diagMenu diagHome_menu = {"Main", diagHome_items};
const diagMenu diagSystem_menu = {"System", diagSystem_items};
const diagMenu diagUsers_menu = {"Users", diagUsers_items};
const diagMenu diagIf_menu = {"interface", diagIf_items};
const diagMenu diagPort_menu = {"Port", diagPort_items};
const diagMenu diagPortCfg_menu = {"Port Configuration", diagPortCfg_items};
const diagMenu diagPortReg_menu = {"Port Registers", diagPortReg_items};
const diagMenu diagPortPhy_menu = {"Port PHYs", diagPortPhy_items};
const diagMenu diagPortIphy_menu = {"Port Intermediate PHYs", diagPortIphy_items};
const diagMenu diagPortStats_menu = {"Port Statistics", diagPortStats_items};
const diagMenu diagEEProm_menu = {"Manufacturing EEPROM", diagEEProm_items};
const diagMenu diagManu_menu = {"Manufacturing Test", diagManu_items};
const diagMenu diagGlobal_menu = {"Global Commands", diagGlobal_items};
const diagMenu diagBoot_menu = {"Boot", diagBoot_items};
const diagMenu diagI2C_menu = {"I2C Utilities", diagI2C_items};
const diagMenu diagRoro_menu = {"Rorori Complex Tests", diagRoro_items};
const diagMenu diagExtn_menu = {"External Ports Tests", diagExtn_items};
const diagMenu diagManM_menu = {"Management Module Ports Tests", diagManM_items};
const diagMenu diagSrds_menu = {"SerDes Ports Tests", diagSrds_items};
const diagMenu diagLED_menu = {"LEDs Test", diagLED_items};
const diagMenu diagPath_menu = {"Datapath Tests", diagPath_items};
const diagMenu diagPathUtils_menu = {"Datapath Utilities", diagPathUtils_items};
const diagMenu diagTraffic_menu = {"Traffic Tests", diagTraffic_items};
const diagMenu diagEMI_menu = {"Emission Tests", diagEMI_items};
const diagMenu diagDebug_menu = {"Debug", diagDebug_items};
const diagMenu diagWdog_menu = {"Watchdog debug", diagWdog_items};
const diagMenu diagDSW_menu = {"DSW Low Level Utils", diagDSW_items};
const diagMenu diagDSWDebug_menu = {"Debug", diagDSWDebug_items};
const diagMenu diagFile_menu = {"File Download Utils", diagFile_items};

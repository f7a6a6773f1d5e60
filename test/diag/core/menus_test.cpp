// The menu tree against the console's documented tables: every menu, reached by its keywords from
// "Main", holds exactly the documented items in order, and the pending handlers each print their
// one line and return SKIPPED.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "diag/core/diag.h"
#include "diag/core/menus.h"
#include "diag/core/pending.h"
#include "diag/core/result.h"
#include "output_capture.h"

namespace {

// What an item does: a heading, the menu it enters (by title), or the handler it runs.
struct Action {
    enum Kind { Heading, Menu, Run } kind;
    const char *menuTitle;
    diagCmdHandler handler;
    const char *handlerName;
};

#define HEADING (Action{Action::Heading, nullptr, nullptr, nullptr})
#define MENU(title) (Action{Action::Menu, title, nullptr, nullptr})
#define RUN(fn) (Action{Action::Run, nullptr, fn, #fn})

// One row as the tables give it: "-" for none; test as "group.number"; POST as "0x.." text;
// flags as "hidden", "alias" or "heading".
struct Row {
    const char *keyword;
    const char *help;
    Action action;
    int type;
    const char *test;
    const char *post;
    const char *flags;
};

struct MenuTable {
    const char *title;
    std::vector<std::string> path;  // keywords from "Main"
    std::vector<Row> rows;
};

const std::vector<MenuTable> kMenus = {
    {"Main",
     {},
     {
         {"", "System", HEADING, 0, "-", "-", "heading"},
         {"system", nullptr, MENU("System"), 0, "-", "-", "-"},
         {"ports", nullptr, MENU("Port"), 0, "-", "-", "-"},
         {"eeprom", nullptr, MENU("Manufacturing EEPROM"), 0, "-", "-", "-"},
         {"manu", nullptr, MENU("Manufacturing Test"), 0, "-", "-", "-"},
         {"global", nullptr, MENU("Global Commands"), 0, "-", "-", "-"},
         {"boot", nullptr, MENU("Boot"), 0, "-", "-", "-"},
         {"", "Devices", HEADING, 0, "-", "-", "heading"},
         {"i2c", nullptr, MENU("I2C Utilities"), 0, "-", "-", "-"},
         {"roro", nullptr, MENU("Rorori Complex Tests"), 0, "-", "-", "-"},
         {"", "Ports", HEADING, 0, "-", "-", "heading"},
         {"extn", nullptr, MENU("External Ports Tests"), 0, "-", "-", "-"},
         {"copper", nullptr, MENU("External Ports Tests"), 0, "-", "-", "alias"},
         {"fiber", nullptr, MENU("External Ports Tests"), 0, "-", "-", "alias"},
         {"mgmt", nullptr, MENU("Management Module Ports Tests"), 0, "-", "-", "-"},
         {"serdes", nullptr, MENU("SerDes Ports Tests"), 0, "-", "-", "-"},
         {"", "Other", HEADING, 0, "-", "-", "heading"},
         {"led", nullptr, MENU("LEDs Test"), 0, "-", "-", "-"},
         {"path", nullptr, MENU("Datapath Tests"), 0, "-", "-", "-"},
         {"traf", nullptr, MENU("Traffic Tests"), 0, "-", "-", "-"},
         {"emi", nullptr, MENU("Emission Tests"), 0, "-", "-", "-"},
         {"debug", nullptr, MENU("Debug"), 0, "-", "-", "-"},
         {"dsw", nullptr, MENU("DSW Low Level Utils"), 0, "-", "-", "-"},
         {"file", nullptr, MENU("File Download Utils"), 0, "-", "-", "-"},
     }},
    {"System",
     {"system"},
     {
         {"com", "Get SNMP community name", RUN(diagSystem_com), 2, "-", "-", "-"},
         {"users", nullptr, MENU("Users"), 0, "-", "-", "-"},
         {"if", nullptr, MENU("interface"), 0, "-", "-", "-"},
         {"post", "System Power On Self Test Results", RUN(diagSystem_post), 3, "-", "-", "-"},
         {"test", "System Power On Self Test Execute", RUN(diagSystem_test), 3, "-", "-", "-"},
         {"codes", "System Power On Self Test Codes", RUN(diagSystem_codes), 2, "-", "-", "-"},
         {"info", "System Information Display", RUN(diagSystem_info), 2, "-", "-", "-"},
         {"ports", "System Port Configuration Display", RUN(diagSystem_ports), 2, "-", "-", "-"},
         {"time", "Get System Time", RUN(diagSystem_time), 2, "-", "-", "-"},
         {"date", "Get System Date", RUN(diagSystem_date), 2, "-", "-", "-"},
         {"settime", "Set System Time", RUN(diagSystem_timeset), 2, "-", "-", "-"},
         {"setdate", "Set System Date", RUN(diagSystem_dateset), 2, "-", "-", "-"},
         {"revs", "System Chip Revision Number Test", RUN(diagSystem_revs), 3, "30.5", "-", "-"},
         {"deg", "System Temperature Sensor Reading", RUN(diagSystem_degrees), 3, "-", "-", "-"},
         {"sensor", "diagSystem_degrees", RUN(diagSystem_degrees), 3, "-", "-", "alias"},
         {"menu", "Set CLI Menu Verbosity", RUN(diagSystem_verb), 2, "-", "-", "-"},
         {"shell", "Enter OS shell", RUN(diagSystem_shell), 2, "-", "-", "-"},
         {"crash", "Crash MP", RUN(diagSystem_crash), 2, "-", "-", "-"},
         {"cdump", "Dump crash information from flash", RUN(crash_dump), 2, "-", "-", "-"},
         {"cldmp", "Clear crash-dump flash-area", RUN(diagSystem_cldmp), 2, "-", "-", "-"},
         {"log", "Display system log", RUN(diagSystem_log), 2, "-", "-", "-"},
         {"reset", "Reset The Switch", RUN(diagSystem_reset), 2, "-", "-", "-"},
     }},
    {"Users",
     {"system", "users"},
     {
         {"add", "Add user", RUN(diagSystem_useradd), 2, "-", "-", "-"},
         {"edit", "Edit user", RUN(diagSystem_useredit), 2, "-", "-", "-"},
         {"remove", "Remove user", RUN(diagSystem_userremove), 2, "-", "-", "-"},
         {"cur", "Show current user configuration", RUN(diagSystem_usercur), 2, "-", "-", "-"},
     }},
    {"interface",
     {"system", "if"},
     {
         {"cfg", "Management interface configuration", RUN(diagSystem_ifcfg), 2, "-", "-", "-"},
         {"cur", "Current mgmt if config", RUN(diagSystem_ifcur), 2, "-", "-", "-"},
     }},
    {"Port",
     {"ports"},
     {
         {"info", "Port Information", RUN(diagPort_info), 3, "-", "-", "-"},
         {"reset", "Port Reset (w/Initialization)", RUN(diagPort_reset), 3, "-", "-", "-"},
         {"init", "Port Initialization", RUN(diagPort_init), 3, "-", "-", "-"},
         {"", nullptr, HEADING, 0, "-", "-", "heading"},
         {"cfg", nullptr, MENU("Port Configuration"), 0, "-", "-", "-"},
         {"reg", nullptr, MENU("Port Registers"), 0, "-", "-", "-"},
         {"phy", nullptr, MENU("Port PHYs"), 0, "-", "-", "-"},
         {"iphy", nullptr, MENU("Port Intermediate PHYs"), 0, "-", "-", "-"},
         {"stats", nullptr, MENU("Port Statistics"), 0, "-", "-", "-"},
     }},
    {"Port Configuration",
     {"ports", "cfg"},
     {
         {"info", "Port Information", RUN(diagPort_info), 3, "-", "-", "-"},
         {"ena", "Port Enable", RUN(diagPort_enable), 3, "-", "-", "-"},
         {"dis", "Port Disable", RUN(diagPort_disable), 3, "-", "-", "-"},
         {"forw", "Port STP Forwarding", RUN(diagPort_forward), 3, "-", "-", "-"},
         {"block", "Port STP Blocking", RUN(diagPort_block), 3, "-", "-", "-"},
         {"down", "Port Link DOWN (PHYs)", RUN(diagPort_down), 3, "-", "-", "-"},
         {"up", "Port Link Normal", RUN(diagPort_up), 3, "-", "-", "-"},
         {"fdn", "Port Link Force DOWN (LinkScan)", RUN(diagPort_dnforce), 3, "-", "-", "-"},
         {"fup", "Port Link Force UP   (LinkScan)", RUN(diagPort_upforce), 3, "-", "-", "-"},
         {"fno", "Port Link Not Forced (Linkscan)", RUN(diagPort_noforce), 3, "-", "-", "-"},
         {"speed", "Port Set Speed Full Duplex", RUN(diagPort_speed), 3, "-", "-", "-"},
         {"txrx1", "Port TX/RX Pause Enable", RUN(diagPort_txrx1), 3, "-", "-", "-"},
         {"txrx0", "Port TX/RX Pause Disable", RUN(diagPort_txrx0), 3, "-", "-", "-"},
         {"lb", "Port Set Loopback Mode", RUN(diagPort_loopback), 3, "-", "-", "-"},
         {"kill", "Port Set Dead Mode", RUN(diagPort_kill), 3, "-", "-", "-"},
         {"reset", "Port Reset (Initialization)", RUN(diagPort_reset), 3, "-", "-", "-"},
     }},
    {"Port Registers",
     {"ports", "reg"},
     {
         {"regs", "Get GE/XE/HG Port Registers", RUN(diagPort_regs), 3, "-", "-", "-"},
         {"xavgipg", "Get/Set XE/HG Port AVGIPG field in MAC_TXCTRL", RUN(diagPort_xe_avgipg), 3,
          "-", "-", "-"},
         {"gipgt", "Get/Set GE Port IPGT field in GMACC2", RUN(diagPort_ge_ipgt), 3, "-", "-", "-"},
         {"fipgt", "Get/Set FE Port IPGT fields in GTH_FE_IPGT/IPGR", RUN(diagPort_fe_ipgt), 3, "-",
          "-", "-"},
     }},
    {"Port PHYs",
     {"ports", "phy"},
     {
         {"", "Port PHY Operations", HEADING, 0, "-", "-", "heading"},
         {"pinfo", "Port PHY Information", RUN(diagPort_phyinfo), 3, "-", "-", "-"},
         {"pregs", "Port PHY Registers", RUN(diagPort_phyregs), 3, "-", "-", "-"},
         {"pset", "Port PHY Set Register", RUN(diagPort_physet), 3, "-", "-", "-"},
         {"pget", "Port PHY Get Register", RUN(diagPort_phyget), 3, "-", "-", "-"},
         {"pres", "Port PHY Reset (Initialization)", RUN(diagPort_phyinit), 3, "-", "-", "-"},
         {"pd", "Port PHY Power Down", RUN(diagPort_phypwr), 3, "-", "-", "-"},
         {"pu", "Port PHY Power Up", RUN(diagPort_phypwr), 3, "-", "-", "-"},
         {"pi", "Port PHY Isolate", RUN(diagPort_phyiso), 3, "-", "-", "-"},
         {"pn", "Port PHY Not Isolated", RUN(diagPort_phyiso), 3, "-", "-", "-"},
     }},
    {"Port Intermediate PHYs",
     {"ports", "iphy"},
     {
         {"", "Intermediate PHY Operations", HEADING, 0, "-", "-", "heading"},
         {"iphy", "Get/Set Intermediate Phy Regs", RUN(diagPort_iphy), 3, "-", "-", "-"},
         {"into", "Intermediate PHY Into-Reset", RUN(diagPort_iphyres), 3, "-", "-", "-"},
         {"outof", "Intermediate PHY Out-of-Reset", RUN(diagPort_iphyres), 3, "-", "-", "-"},
         {"ipd", "Intermediate PHY Power Down", RUN(diagPort_iphypwr), 3, "-", "-", "-"},
         {"ipu", "Intermediate PHY Power Up", RUN(diagPort_iphypwr), 3, "-", "-", "-"},
     }},
    {"Port Statistics",
     {"ports", "stats"},
     {
         {"stats", "All Port Statistics", RUN(diagPort_stats), 3, "-", "-", "-"},
         {"ifstat", "Port If Statistics", RUN(diagPort_ifstat), 3, "-", "-", "-"},
         {"octets", "Port RX/TX Octet count", RUN(diagPort_octets), 3, "-", "-", "-"},
         {"frames", "Port RX/TX Frame count", RUN(diagPort_frames), 3, "-", "-", "-"},
         {"errors", "Port Errors count", RUN(diagPort_errors), 3, "-", "-", "-"},
         {"start", "Port Statistics Start Counting", RUN(diagPort_start), 3, "-", "-", "-"},
         {"stop", "Port Statistics Stop Counting", RUN(diagPort_stop), 3, "-", "-", "-"},
         {"clear", "Port Statistics Clear", RUN(diagPort_clear), 3, "-", "-", "-"},
         {"count", "Port Counter Registers", RUN(diagPort_count), 3, "-", "-", "-"},
         {"send", "Port Send", RUN(diagPort_send), 3, "-", "-", "-"},
         {"recv", "Port Recv", RUN(diagPort_recv), 3, "-", "-", "-"},
     }},
    {"Manufacturing EEPROM",
     {"eeprom"},
     {
         {"", "Switch EEPROM", HEADING, 0, "-", "-", "heading"},
         {"info", "Display EEPROM Information", RUN(diagEField_info), 2, "-", "-", "-"},
         {"def", "Reset all VPD structures to default", RUN(vpd_default), 2, "-", "-", "-"},
         {"mac", "Get/Set MAC Address (aa bb cc dd ee ff)", RUN(diagVPD_mac), 2, "-", "-", "-"},
         {"MMmac", "Get/Set MM's MAC Address (aa bb cc dd ee ff)", RUN(diagVPD_MMmac), 2, "-", "-",
          "-"},
         {"version", "Get/Set Version", RUN(diagEField_version), 2, "-", "-", "-"},
         {"pcba", "Get/Set PCBA", RUN(diagEField_part), 2, "-", "-", "-"},
         {"serial", "Get/Set Serial", RUN(diagEField_serial), 2, "-", "-", "-"},
         {"fab", "Get/Set FAB", RUN(diagEField_fab), 2, "-", "-", "-"},
         {"date", "Get/Set Mfg Date", RUN(diagEField_date), 2, "-", "-", "-"},
         {"board", "Get/Set Board Revision", RUN(diagEField_board), 2, "-", "-", "-"},
         {"rev", "Get/Set Revision Register", RUN(diagEField_revision), 2, "-", "-", "-"},
         {"", "EEPROM Utils", HEADING, 0, "-", "-", "heading"},
         {"list", "List  EEProm I2C Devices", RUN(diagEEProm_list), 2, "-", "-", "-"},
         {"reep", "Read  EEProm I2C Device", RUN(diagEEProm_read), 3, "-", "-", "-"},
         {"weep", "Write EEProm I2C Device", RUN(diagEEProm_write), 3, "-", "-", "-"},
         {"copy", "Copy data between EEProm Devices", RUN(diagEEProm_copy), 2, "-", "-", "-"},
         {"_vinit", "Initialize the VPD", RUN(diagVPD_init), 3, "-", "-", "hidden"},
         {"fldump", "Flash Dump", RUN(diagFlash_dump), 2, "-", "-", "-"},
         {"flbyte", "Flash Write", RUN(diagFlash_byte), 2, "-", "-", "-"},
         {"flinfo", "Flash Info", RUN(diagFlash_info), 2, "-", "-", "-"},
         {"nvram", "Base Card NVRAM Dump", RUN(diagNVRAM_dump), 3, "-", "-", "-"},
     }},
    {"Manufacturing Test",
     {"manu"},
     {
         {"list", "List all tests numerically", RUN(diagManu_list), 2, "-", "-", "-"},
         {"run", "Run numeric tests", RUN(diagManu_run), 2, "-", "-", "-"},
         {"loop", "Loop tests until <Ctrl-Z>", RUN(diagManu_loop), 2, "-", "-", "-"},
         {"halt", "Halt tests on error", RUN(diagManu_halt), 2, "-", "-", "-"},
         {"verb", "Verbose output", RUN(diagManu_verb), 2, "-", "-", "-"},
         {"fail", "Verbose output on Failure", RUN(diagManu_fail), 2, "-", "-", "-"},
         {"timer", "Show elapsed time", RUN(diagManu_time), 2, "-", "-", "-"},
         {"cur", "Show Control Settings", RUN(diagManu_cur), 2, "-", "-", "-"},
     }},
    {"Global Commands",
     {"global"},
     {
         {"", "These commands are available from any CLI menu", HEADING, 0, "-", "-", "heading"},
         {"ping", "Ping utility", RUN(diagSystem_ping), 2, "-", "-", "-"},
         {"exit", "Exit cli", RUN(diagSystem_exit), 2, "-", "-", "-"},
         {"time", "Get System Time", RUN(diagSystem_time), 2, "-", "-", "-"},
         {"date", "Get System Date", RUN(diagSystem_date), 2, "-", "-", "-"},
         {"deg", "System Temperature Sensor Reading", RUN(diagSystem_degrees), 3, "-", "-", "-"},
         {"xx", "Port Info", RUN(diagPort_info), 3, "-", "-", "-"},
         {"pp", "Port PHY Information", RUN(diagPort_phyinfo), 3, "-", "-", "-"},
         {"rr", "Port Init w/Phy Reset", RUN(diagPort_reset), 3, "-", "-", "-"},
         {"ii", "Port Init w/o Phy Reset", RUN(diagPort_init), 3, "-", "-", "-"},
         {"ss", "Port Speed", RUN(diagPort_speed), 3, "-", "-", "-"},
         {"dd", "Port Registers", RUN(diagPort_regs), 3, "-", "-", "-"},
         {"start", "Statistics Start Counting", RUN(diagPort_start), 3, "-", "-", "-"},
         {"octets", "Port RX/TX Octet count", RUN(diagPort_octets), 3, "-", "-", "-"},
         {"frames", "Port RX/TX Frame count", RUN(diagPort_frames), 3, "-", "-", "-"},
         {"errors", "Port Errors count", RUN(diagPort_errors), 3, "-", "-", "-"},
         {"ifstat", "Port If Statistics", RUN(diagPort_ifstat), 3, "-", "-", "-"},
         {"queued", "Packet Queued Count", RUN(diagPort_queued), 3, "-", "-", "-"},
         {"purge", "Purge Ports", RUN(diagPort_purge), 3, "-", "-", "-"},
         {"stop", "Statistics Stop Counting", RUN(diagPort_stop), 3, "-", "-", "-"},
         {"clear", "Statistics Clear All", RUN(diagPort_allclear), 3, "-", "-", "-"},
         {"linkstat", "Enable/Disable Link Status Reporting", RUN(diagPort_linkstat), 2, "-", "-",
          "-"},
         {"lbspeed", "Set Port Loopback Speed in Mbps", RUN(diagPort_LB_speed), 2, "-", "-", "-"},
         {"lblen", "Set Port Loopback Packet Length in Bytes", RUN(diagPort_LB_len), 2, "-", "-",
          "-"},
         {"lbpat", "Set Port Loopback Pattern", RUN(diagPort_LB_pat), 2, "-", "-", "-"},
         {"lbcount", "Set Port Loopback Iteration Count", RUN(diagPort_LB_count), 2, "-", "-", "-"},
         {"lbreset", "Reset Port Loopback Params", RUN(diagPort_LB_reset), 2, "-", "-", "-"},
         {"cpld", "Set/Get CPLD Register", RUN(diagCPLD_reg), 3, "-", "-", "-"},
         {"sms", "Toggle SMS Enable bit", RUN(diagCPLD_sms_toggle), 3, "-", "-", "-"},
         {"noscan", "Stop Linkscan", RUN(diagDSW_noscan), 2, "-", "-", "-"},
         {"scan", "Start Linkscan", RUN(diagDSW_scan), 2, "-", "-", "-"},
         {"linux", "Linux system shell", RUN(diagLinux), 2, "-", "-", "-"},
         {"engr", "Toggle Engineering/Manufacturing Modes", RUN(diagVerb), 2, "-", "-", "-"},
         {"opts", "Platfrom Specific Options", RUN(diagOpts), 2, "-", "-", "-"},
         {"wait", "Test the Wait Timeout", RUN(diagWait_test), 3, "-", "-", "-"},
     }},
    {"Boot",
     {"boot"},
     {
         {"image", "Select Fendra OS image 1 or 2", RUN(diagNVRAM_image), 2, "-", "-", "-"},
         {"conf", "Set Production Mode Config Block (f, a, or b)", RUN(diagNVRAM_config), 2, "-",
          "-", "-"},
         {"gimage", "Download new image", RUN(diagSystem_getImage), 2, "-", "-", "-"},
         {"pimage", "Upload image", RUN(diagSystem_putImage), 2, "-", "-", "-"},
         {"reset", "Reset The Switch", RUN(diagSystem_reset), 2, "-", "-", "-"},
     }},
    {"I2C Utilities",
     {"i2c"},
     {
         {"", "I2C Devices", HEADING, 0, "-", "-", "heading"},
         {"list", "List All I2C Devices", RUN(diagI2C_list), 2, "-", "-", "-"},
         {"", "Tests", HEADING, 0, "-", "-", "heading"},
         {"test", "I2C Bus Test", RUN(diagI2C_i2c_test), 3, "9.1", "0x3B", "-"},
         {"status", "Status Reg Toggle Bit Test", RUN(diagI2C_toggle), 3, "9.2", "0x4B", "-"},
         {"", "Device Access", HEADING, 0, "-", "-", "heading"},
         {"rd", "Read  I2C Device (use list)", RUN(diagI2C_read), 3, "-", "-", "-"},
         {"wr", "Write I2C Device (use list)", RUN(diagI2C_write), 3, "-", "-", "-"},
         {"rbyte", "Read  I2C Device Single Byte w/no offset", RUN(diagI2C_readbyte), 3, "-", "-",
          "-"},
         {"wbyte", "Write I2C Device Single Byte w/no offset", RUN(diagI2C_writebyte), 3, "-", "-",
          "-"},
         {"", "Low Level Access", HEADING, 0, "-", "-", "heading"},
         {"r16", "Read  I2C Device Data w/16bit offset", RUN(diagI2C_read16b), 2, "-", "-", "-"},
         {"w16", "Write I2C Device Data w/16bit offset", RUN(diagI2C_write16b), 2, "-", "-", "-"},
         {"ri2c", "Read  I2C Device Data w/8bit offset", RUN(diagI2C_readi2c), 2, "-", "-", "-"},
         {"wi2c", "Write I2C Device Data w/8bit offset", RUN(diagI2C_writei2c), 2, "-", "-", "-"},
         {"rbbb", "Read  I2C Device Data Byte By Byte)", RUN(diagI2C_readbbb), 2, "-", "-", "-"},
         {"wbbb", "Write I2C Device Data Byte By Byte)", RUN(diagI2C_writebbb), 2, "-", "-", "-"},
         {"rvpd", "Read  I2C Device Data ala VPD", RUN(diagI2C_readvpd), 2, "-", "-", "-"},
         {"wvpd", "Write I2C Device Data ala VPD", RUN(diagI2C_writevpd), 2, "-", "-", "-"},
         {"rpld", "Read  I2C Device Data ala PLD", RUN(diagI2C_readpld), 2, "-", "-", "-"},
         {"wpld", "Write I2C Device Data ala PLD", RUN(diagI2C_writepld), 2, "-", "-", "-"},
         {"rsms", "Read  I2C Device Data ala SMS64", RUN(diagI2C_readsms), 2, "-", "-", "-"},
         {"wsms", "Write I2C Device Data ala SMS64", RUN(diagI2C_writesms), 2, "-", "-", "-"},
         {"", "I2C", HEADING, 0, "-", "-", "heading"},
         {"reset", "Reset I2C Bus", RUN(diagI2C_reset), 3, "-", "-", "-"},
         {"log", "Dump I2C Event Log (Reverse order)", RUN(diagI2C_log), 3, "-", "-", "-"},
         {"", "PLD", HEADING, 0, "-", "-", "heading"},
         {"swres", "Reset I2C Switch", RUN(diagI2C_SWreset), 3, "-", "-", "-"},
         {"setvpd", "Set/Clr VPD EN PLD Bit", RUN(diagI2C_setvpd), 3, "-", "-", "-"},
         {"setsms", "Set/Clr SMS EN PLD Bit", RUN(diagI2C_setsms), 3, "-", "-", "-"},
         {"hitvpd", "Read a large chunk of the VPD", RUN(diagI2C_hitvpd), 3, "-", "-", "-"},
     }},
    {"Rorori Complex Tests",
     {"roro"},
     {
         {"", "Tests", HEADING, 0, "-", "-", "heading"},
         {"pci", "Rorori PCI Test", RUN(diagRoro_pci), 3, "2.1", "0x3F", "-"},
         {"pkt", "Rorori RX/TX Packet Memory Test", RUN(diagRoro_pkt), 3, "2.5", "0x4D", "-"},
         {"bist", "Rorori Built-In Self Test", RUN(diagRoro_bist), 3, "2.6", "0x2F", "-"},
         {"", "Utils", HEADING, 0, "-", "-", "heading"},
         {"xmac", "Rorori Set/Get XAUI MAC Registers", RUN(diagRoro_xmac), 3, "-", "-", "-"},
         {"xgxs", "Rorori Set/Get XAUI XGXS Register", RUN(diagRoro_xgxs), 3, "-", "-", "-"},
         {"ieee", "Rorori Set/Get XAUI IEEE Register", RUN(diagRoro_ieee), 3, "-", "-", "-"},
         {"reg", "Rorori Set/Get PCI Register", RUN(diagRoro_reg), 3, "-", "-", "-"},
         {"schan", "Rorori Set/Get SChan Register", RUN(diagRoro_schan), 3, "-", "-", "-"},
         {"miim", "Rorori Set/Get Miim Register", RUN(diagRoro_miim), 3, "-", "-", "-"},
         {"reset", "Rorori Reset", RUN(diagRoro_reset), 3, "-", "-", "-"},
     }},
    {"External Ports Tests",
     {"extn"},
     {
         {"", "Tests", HEADING, 0, "-", "-", "heading"},
         {"mac", "External Port MAC Loopback Test", RUN(diagExtn_mac), 3, "11.1", "0x41", "-"},
         {"phy", "External Port PHY Loopback Test", RUN(diagExtn_phy), 3, "11.2", "-", "-"},
         {"ext", "External Port EXT Loopback Test", RUN(diagExtn_ext), 3, "11.3", "-", "-"},
         {"pid", "External Port PHY ID Test", RUN(diagExtn_phyoui), 3, "11.5", "0x42", "-"},
         {"pair", "External Port Pair Loopback Test", RUN(diagExtn_pair), 3, "-", "-", "-"},
         {"", "Utils", HEADING, 0, "-", "-", "heading"},
         {"recv", "External Port Receive Test", RUN(diagExtn_recv), 3, "-", "-", "-"},
         {"send", "External Port Transmit Test", RUN(diagExtn_send), 3, "-", "-", "-"},
         {"stats", "External Port Statistics", RUN(diagExtn_stats), 3, "-", "-", "-"},
         {"info", "External Port Information", RUN(diagExtn_info), 3, "-", "-", "-"},
         {"reset", "External Port Reset", RUN(diagExtn_reset), 3, "-", "-", "-"},
         {"", "Registers", HEADING, 0, "-", "-", "heading"},
         {"pregs", "External Port PHY Registers", RUN(diagExtn_phyregs), 3, "-", "-", "-"},
         {"pset", "External Port Set PHY Register", RUN(diagExtn_physet), 3, "-", "-", "-"},
         {"pget", "External Port Get PHY Register", RUN(diagExtn_phyget), 3, "-", "-", "-"},
         {"pres", "External Port PHY Reset", RUN(diagExtn_phyres), 3, "-", "-", "-"},
         {"iphy", "External Port Set/Get Internal PHY Register", RUN(diagExtn_iphy), 3, "-", "-",
          "-"},
     }},
    {"Management Module Ports Tests",
     {"mgmt"},
     {
         {"", "Tests", HEADING, 0, "-", "-", "heading"},
         {"mac", "Management Port MAC Loopback Test", RUN(diagManM_mac), 3, "12.1", "0x43", "-"},
         {"phy", "Management Port PHY Loopback Test", RUN(diagManM_phy), 3, "12.2", "-", "-"},
         {"ext", "Management Port EXT Loopback Test", RUN(diagManM_ext), 3, "12.3", "-", "-"},
         {"pair", "Management Port Pair Loopback Test", RUN(diagManM_pair), 3, "-", "-", "-"},
         {"pid", "Management Port PHY ID Test", RUN(diagManM_phyoui), 3, "12.5", "0x44", "-"},
         {"", "Utils", HEADING, 0, "-", "-", "heading"},
         {"recv", "Management Port Receive Test", RUN(diagManM_recv), 3, "-", "-", "-"},
         {"send", "Management Port Transmit Test", RUN(diagManM_send), 3, "-", "-", "-"},
         {"pregs", "Management Port PHY Registers", RUN(diagManM_phyregs), 3, "-", "-", "-"},
         {"pset", "Management Port Set PHY Register", RUN(diagManM_physet), 3, "-", "-", "-"},
         {"pget", "Management Port Get PHY Register", RUN(diagManM_phyget), 3, "-", "-", "-"},
         {"pres", "Management Port PHY Reset", RUN(diagManM_phyres), 3, "-", "-", "-"},
         {"stats", "Management Port Statistics", RUN(diagManM_stats), 3, "-", "-", "-"},
         {"info", "Management Port Information", RUN(diagManM_info), 3, "-", "-", "-"},
         {"reset", "Management Port Reset", RUN(diagManM_reset), 3, "-", "-", "-"},
     }},
    {"SerDes Ports Tests",
     {"serdes"},
     {
         {"", "Tests", HEADING, 0, "-", "-", "heading"},
         {"mac", "SerDes Port MAC Loopback Test", RUN(diagSrds_mac), 3, "13.1", "0x45", "-"},
         {"phy", "SerDes Port PHY Loopback Test", RUN(diagSrds_phy), 3, "-", "-", "-"},
         {"ext", "SerDes Port EXT Loopback Test", RUN(diagSrds_ext), 3, "13.3", "-", "-"},
         {"pair", "SerDes Port Pair Loopback Test", RUN(diagSrds_pair), 3, "-", "-", "-"},
         {"", "Utils", HEADING, 0, "-", "-", "heading"},
         {"preem", "SerDes Port Set/Get Pre-Emphasis", RUN(diagSrds_preem), 3, "-", "-", "-"},
         {"pregs", "SerDes Port Dump Internal PHY Registers", RUN(diagSrds_phyregs), 3, "-", "-",
          "-"},
         {"iphy", "SerDes Port Set/Get Internal PHY Register", RUN(diagSrds_iphy), 3, "-", "-",
          "-"},
         {"info", "SerDes Port Information", RUN(diagSrds_info), 3, "-", "-", "-"},
         {"reset", "SerDes Port Reset", RUN(diagSrds_reset), 3, "-", "-", "-"},
     }},
    {"LEDs Test",
     {"led"},
     {
         {"off", "LEDs Off", RUN(diagLED_off), 3, "31.1", "-", "-"},
         {"on", "LEDs On (Ports=Green OK=Green FAULT=Amber)", RUN(diagLED_on), 3, "31.4", "-", "-"},
         {"reset", "LEDs Reset", RUN(diagLED_reset), 3, "31.5", "-", "-"},
         {"cur", "LEDs Current State", RUN(diagLED_cur), 2, "-", "-", "-"},
         {"test", "LEDs ON (4 secs) OFF (4 secs) Reset", RUN(diagLED_test), 3, "-", "-", "-"},
     }},
    {"Datapath Tests",
     {"path"},
     {
         {"", "Tests", HEADING, 0, "-", "-", "heading"},
         {"passthru", "Extn1 <=> Srds1 ... Extn14 <=> Srds14", RUN(diagPath_passthru), 3, "-", "-",
          "-"},
         {"psnake", "Extn1-in Extn8-out, Srds extlb, RJ45 in pairs", RUN(diagPath_psnake), 3, "-",
          "-", "-"},
         {"", "Info", HEADING, 0, "-", "-", "heading"},
         {"show", "Display Datapath Starting From Given Port", RUN(diagPath_show), 3, "-", "-",
          "-"},
         {"info", "Display Port Info Starting From Given Port", RUN(diagPath_info), 3, "-", "-",
          "-"},
         {"path", "diagPath_show", RUN(diagPath_show), 3, "-", "-", "alias"},
         {"stat", "Display Datapath Stats Starting From Given Port", RUN(diagPath_stat), 3, "-",
          "-", "-"},
         {"reset", "Reset the Datapaths", RUN(diagPath_reset), 3, "-", "-", "-"},
         {"", "Other", HEADING, 0, "-", "-", "heading"},
         {"utils", nullptr, MENU("Datapath Utilities"), 0, "-", "-", "-"},
     }},
    {"Datapath Utilities",
     {"path", "utils"},
     {
         {"", "Config", HEADING, 0, "-", "-", "heading"},
         {"bidir", "Port A <=> Port B (bi-directional)", RUN(diagPath_bidir), 3, "-", "-", "-"},
         {"redir", "Port A ==> Port B (uni-directional)", RUN(diagPath_redir), 3, "-", "-", "-"},
         {"xlink", "Port A <=> Port B (external)", RUN(diagPath_xlink), 3, "-", "-", "-"},
         {"maclb", "MAC Loopback Port A (internal)", RUN(diagPath_maclb), 3, "-", "-", "-"},
         {"phylb", "PHY Loopback Port A (internal)", RUN(diagPath_phylb), 3, "-", "-", "-"},
         {"extlb", "EXT Loopback Port A (external)", RUN(diagPath_extlb), 3, "-", "-", "-"},
         {"remlb", "Remote Loopback Port A (lineside)", RUN(diagPath_remlb), 3, "-", "-", "-"},
         {"reset", "Reset the Datapaths", RUN(diagPath_reset), 3, "-", "-", "-"},
         {"", "Info", HEADING, 0, "-", "-", "heading"},
         {"show", "Display Datapath Starting From Given Port", RUN(diagPath_show), 3, "-", "-",
          "-"},
         {"info", "Display Port Info Starting From Given Port", RUN(diagPath_info), 3, "-", "-",
          "-"},
         {"path", "diagPath_show", RUN(diagPath_show), 3, "-", "-", "alias"},
         {"stat", "Display Datapath Stats Starting From Given Port", RUN(diagPath_stat), 3, "-",
          "-", "-"},
         {"filt", "Display Datapath Filter Info", RUN(diagPath_filt), 3, "-", "-", "-"},
         {"vlans", "Dump VLAN Port Info", RUN(diagPath_vlans), 3, "-", "-", "-"},
         {"reset", "Reset the Datapaths", RUN(diagPath_reset), 3, "-", "-", "-"},
         {"", "Tests", HEADING, 0, "-", "-", "heading"},
     }},
    {"Traffic Tests",
     {"traf"},
     {
         {"test", "Quick Datapath Test", RUN(diagTraffic_test), 3, "41.1", "0x4A", "-"},
         {"snake", "ALL Ports thru MAC/PHY/EXT Loopback", RUN(diagTraffic_snake), 3, "-", "-", "-"},
         {"srds", "ALL 1Gb Ports thru MAC/EXT Loopback", RUN(diagTraffic_srds), 3, "-", "-", "-"},
         {"mgmt", "Management 1,2 Self MAC/PHY/EXT Loopback", RUN(diagTraffic_mgmt), 3, "-", "-",
          "-"},
         {"extn", "External RJ45 Self MAC/PHY/EXT Loopback", RUN(diagTraffic_extn), 3, "-", "-",
          "-"},
         {"pextn", "External RJ45 Pair 1-8,2-9,3-10...", RUN(diagTraffic_pextn), 3, "-", "-", "-"},
         {"emi", "EMI Traffic Test", RUN(diagTraffic_emi), 3, "-", "-", "-"},
         {"", "Traffic Utils", HEADING, 0, "-", "-", "heading"},
         {"self", "Port MAC/PHY/EXT Loopback", RUN(diagTraffic_self), 3, "-", "-", "-"},
         {"pair", "Port Pair Loopback", RUN(diagTraffic_pair), 3, "-", "-", "-"},
         {"", "Traffic Controls", HEADING, 0, "-", "-", "heading"},
         {"mode", "Set Traffic Test Mode", RUN(diagTraffic_mode), 2, "-", "-", "-"},
         {"speed", "Set Traffic Speed in Mbps", RUN(diagTraffic_speed), 2, "-", "-", "-"},
         {"len", "Set Traffic Packet Length in Bytes", RUN(diagTraffic_len), 2, "-", "-", "-"},
         {"pkts", "Set Traffic Packet Count", RUN(diagTraffic_pkts), 2, "-", "-", "-"},
         {"secs", "Set Traffic Test Duration", RUN(diagTraffic_secs), 2, "-", "-", "-"},
         {"pat", "Set Traffic Pattern", RUN(diagTraffic_pat), 2, "-", "-", "-"},
     }},
    {"Emission Tests",
     {"emi"},
     {
         {"traf", "Traffic Test", RUN(diagTraffic_emi), 3, "-", "-", "-"},
         {"rand", "Random Port, Len, Data Traffic Test", RUN(diagEMI_rand), 3, "-", "-", "-"},
     }},
    {"Debug",
     {"debug"},
     {
         {"wdog", nullptr, MENU("Watchdog debug"), 0, "-", "-", "-"},
     }},
    {"Watchdog debug",
     {"debug", "wdog"},
     {
         {"stopfeed", "Stop feeding the watchdog", RUN(diagDebug_wdstopfeed), 2, "-", "-", "-"},
         {"ena", "Enable watchdog", RUN(diagDebug_wdenable), 2, "-", "-", "-"},
         {"dis", "Disable watchdog", RUN(diagDebug_wddisable), 2, "-", "-", "-"},
         {"cur", "Show current watchdog counter/config", RUN(diagDebug_wdcurrent), 2, "-", "-",
          "-"},
     }},
    {"DSW Low Level Utils",
     {"dsw"},
     {
         {"debug", nullptr, MENU("Debug"), 0, "-", "-", "-"},
         {"list", "List DSW Device Unit Numbers", RUN(diagDSW_list), 2, "-", "-", "-"},
         {"schan", "Get/Set Schan Register", RUN(diagDSW_schan), 2, "-", "-", "-"},
         {"c22miim", "Get/Set miim  Register (Clause 22)", RUN(diagDSW_miim22), 2, "-", "-", "-"},
         {"c45miim", "Get/Set miim  Register (Clause 45)", RUN(diagDSW_miim45), 2, "-", "-", "-"},
         {"imiim", "Get/Set imiim Register (Clause 22 w/(block))", RUN(diagDSW_imiim), 2, "-", "-",
          "-"},
         {"xmiim", "Get/Set xmiim Register (Clause 22 w/(block<<4))", RUN(diagDSW_xmiim), 2, "-",
          "-", "-"},
         {"ieee", "Get/Set IEEE  Register (Clause 22)", RUN(diagDSW_ieee), 2, "-", "-", "-"},
         {"xgxs", "Get/Set XGXS  Register (Clause 22)", RUN(diagDSW_xgxs), 2, "-", "-", "-"},
         {"dswshell", "Enter DSW shell", RUN(diagDSW_dswshell), 2, "-", "-", "-"},
         {"s32r", "Read and decode Schan32 Register", RUN(diagDSW_schan32_rd), 2, "-", "-", "-"},
         {"s64r", "Read and decode Schan Register", RUN(diagDSW_schan64_rd), 2, "-", "-", "-"},
         {"", "", HEADING, 0, "-", "-", "heading"},
         {"pci", "Get/Set PCI   Register (use diag mmap)", RUN(diagDSW_pci), 2, "-", "-", "-"},
         {"socpci", "Get/Set PCI   Register (use soc_pci)", RUN(diagDSW_socpci), 2, "-", "-", "-"},
         {"cfg", "Get/Set PCI Config Register", RUN(diagDSW_cfg), 2, "-", "-", "-"},
         {"", "", HEADING, 0, "-", "-", "heading"},
         {"noscan", "Stop Linkscan", RUN(diagDSW_noscan), 2, "-", "-", "-"},
         {"scan", "Start Linkscan", RUN(diagDSW_scan), 2, "-", "-", "-"},
     }},
    {"Debug",
     {"dsw", "debug"},
     {
         {"dbsel", "Set Debug Register Flags", RUN(diagBrad_dbsel), 3, "-", "-", "-"},
         {"dbget", "Get Debug Register", RUN(diagBrad_dbget), 3, "-", "-", "-"},
         {"dbclr", "Clear Debug Register", RUN(diagBrad_dbclr), 3, "-", "-", "-"},
         {"tabindex", "Dump the index of mem tables", RUN(diagDSW_dumptabidx), 2, "-", "-", "-"},
         {"dumptbl", "Dump mem table", RUN(diagDSW_dumptable), 2, "-", "-", "-"},
     }},
    {"File Download Utils",
     {"file"},
     {
         {"xmodem", "1K Xmodem Download", RUN(diagXmodem_file), 3, "-", "-", "-"},
         {"alloc", "Alloc Xmodem Data Buffer in 1KB Chunks", RUN(diagXmodem_alloc), 3, "-", "-",
          "-"},
         {"free", "Free Xmodem Data Buffer", RUN(diagXmodem_free), 3, "-", "-", "-"},
         {"dump", "Dump Xmodem Data Buffer", RUN(diagXmodem_dump), 3, "-", "-", "-"},
         {"xpga", "Program the XPGA with Downloaded Data", RUN(diagXmodem_xpga), 3, "-", "-", "-"},
     }},
};

const diagMenu *enter(const std::vector<std::string> &path) {
    const diagMenu *menu = &diagHome_menu;
    for (const std::string &word : path) {
        const diagMenu *next = nullptr;
        for (const diagMenuItem *it = menu->items; it->keyword != nullptr; ++it)
            if (word == it->keyword && it->submenu != nullptr) {
                next = it->submenu;
                break;
            }
        if (next == nullptr) return nullptr;
        menu = next;
    }
    return menu;
}

uint32_t flagBits(const std::string &flags) {
    if (flags == "hidden") return DIAG_ITEM_HIDDEN;
    if (flags == "alias") return DIAG_ITEM_ALIAS;
    if (flags == "heading") return DIAG_ITEM_HEADING;
    EXPECT_EQ(flags, "-");
    return 0;
}

std::string text(const char *s) {
    return s ? "\"" + std::string(s) + "\"" : "null";
}

TEST(MenuTree, EveryMenuHoldsItsItemsInOrder) {
    ASSERT_EQ(kMenus.size(), 29u);
    for (const MenuTable &table : kMenus) {
        std::string where = table.title;
        for (const std::string &k : table.path) where += " /" + k;
        SCOPED_TRACE(where);
        const diagMenu *menu = enter(table.path);
        ASSERT_NE(menu, nullptr);
        EXPECT_STREQ(menu->title, table.title);
        size_t n = 0;
        while (menu->items[n].keyword != nullptr) ++n;
        ASSERT_EQ(n, table.rows.size());
        for (size_t i = 0; i < n; ++i) {
            const diagMenuItem &it = menu->items[i];
            const Row &row = table.rows[i];
            SCOPED_TRACE("item " + std::to_string(i) + " " + text(row.keyword));
            EXPECT_STREQ(it.keyword, row.keyword);
            EXPECT_EQ(text(it.help), text(row.help));
            EXPECT_EQ(it.type, row.type);
            std::string test = row.test;
            if (test == "-") {
                EXPECT_EQ(it.group, -1);
                EXPECT_EQ(it.number, -1);
            } else {
                size_t dot = test.find('.');
                EXPECT_EQ(it.group, std::stoi(test.substr(0, dot)));
                EXPECT_EQ(it.number, std::stoi(test.substr(dot + 1)));
            }
            std::string post = row.post;
            EXPECT_EQ(static_cast<int>(it.post), post == "-" ? 0xFF : std::stoi(post, nullptr, 16));
            EXPECT_EQ(it.flags, flagBits(row.flags));
            switch (row.action.kind) {
                case Action::Heading:
                    EXPECT_EQ(it.submenu, nullptr);
                    EXPECT_EQ(it.handler, nullptr);
                    break;
                case Action::Menu:
                    ASSERT_NE(it.submenu, nullptr);
                    EXPECT_STREQ(it.submenu->title, row.action.menuTitle);
                    EXPECT_EQ(it.handler, nullptr);
                    break;
                case Action::Run:
                    EXPECT_EQ(it.submenu, nullptr);
                    EXPECT_EQ(it.handler, row.action.handler) << row.action.handlerName;
                    break;
            }
        }
    }
}

void collect(const diagMenu *menu, std::set<const diagMenu *> &seen) {
    if (!seen.insert(menu).second) return;
    for (const diagMenuItem *it = menu->items; it->keyword != nullptr; ++it)
        if (it->submenu) collect(it->submenu, seen);
}

TEST(MenuTree, TwentyNineMenusReachableFromMain) {
    std::set<const diagMenu *> seen;
    collect(&diagHome_menu, seen);
    EXPECT_EQ(seen.size(), 29u);
    EXPECT_TRUE(seen.count(&diagGlobal_menu));
    EXPECT_STREQ(diagHome_menu.title, "Main");
    EXPECT_STREQ(diagGlobal_menu.title, "Global Commands");
    EXPECT_EQ(enter({"global"}), &diagGlobal_menu);
}

TEST(MenuTree, TwoDebugMenusAreDistinct) {
    const diagMenu *mainDebug = enter({"debug"});
    const diagMenu *dswDebug = enter({"dsw", "debug"});
    ASSERT_NE(mainDebug, nullptr);
    ASSERT_NE(dswDebug, nullptr);
    EXPECT_NE(mainDebug, dswDebug);
    EXPECT_STREQ(mainDebug->items[0].keyword, "wdog");
    EXPECT_STREQ(dswDebug->items[0].keyword, "dbsel");
}

TEST(MenuTree, AliasesEnterTheExternalPortMenu) {
    const diagMenu *extn = enter({"extn"});
    EXPECT_EQ(enter({"copper"}), extn);
    EXPECT_EQ(enter({"fiber"}), extn);
}

// The manufacturing list's walk: from "Main" in item order, into submenus, past headings and
// hidden, alias and disabled items.
void walkNumbered(const diagMenu *menu, std::vector<std::string> &out) {
    for (const diagMenuItem *it = menu->items; it->keyword != nullptr; ++it) {
        if (it->flags &
            (DIAG_ITEM_HEADING | DIAG_ITEM_HIDDEN | DIAG_ITEM_ALIAS | DIAG_ITEM_DISABLED))
            continue;
        if (it->submenu) {
            walkNumbered(it->submenu, out);
        } else if (it->number != -1) {
            out.push_back(std::to_string(it->group) + "." + std::to_string(it->number));
        }
    }
}

TEST(MenuTree, ManufacturingTestsInWalkOrder) {
    std::vector<std::string> tests;
    walkNumbered(&diagHome_menu, tests);
    const std::vector<std::string> expected = {
        "30.5", "9.1",  "9.2",  "2.1",  "2.5",  "2.6",  "11.1", "11.2", "11.3", "11.5",
        "12.1", "12.2", "12.3", "12.5", "13.1", "13.3", "31.1", "31.4", "31.5", "41.1"};
    EXPECT_EQ(tests, expected);
}

// Every handler the tables name, by name.
std::vector<std::pair<std::string, diagCmdHandler>> allHandlers() {
    std::vector<std::pair<std::string, diagCmdHandler>> out;
    for (const MenuTable &table : kMenus)
        for (const Row &row : table.rows)
            if (row.action.kind == Action::Run)
                out.emplace_back(row.action.handlerName, row.action.handler);
    return out;
}

TEST_F(OutputCapture, PendingHandlerNamesItsCommandAndSkips) {
    char keyword[] = "frob";
    char *words[] = {keyword};
    EXPECT_EQ(diagPending("diagTest_pending", 1, words), SKIPPED);
    EXPECT_EQ(output, "frob: not available\n");
    output.clear();
    EXPECT_EQ(diagPending("diagTest_pending", 0, nullptr), SKIPPED);
    EXPECT_EQ(output, "diagTest_pending: not available\n");
}

TEST_F(OutputCapture, PendingLineClosesAnOpenResultLine) {
    putResult("Port Information", STARTED, 1, 0, 0);
    char keyword[] = "info";
    char *words[] = {keyword};
    EXPECT_EQ(diagPending("diagPort_info", 1, words), SKIPPED);
    putResult("Port Information", SKIPPED, 1, 0, 0);
    std::string line = "Port Information " + std::string(54, '.') + " ";
    EXPECT_EQ(output, line + "STARTED\ninfo: not available\n" + line + "SKIPPED\n");
}

// Each handler still pending, wherever its menu's commands live, is a menu handler that prints its
// one line with its keyword and returns SKIPPED.
TEST_F(OutputCapture, ListedPendingHandlersPrintOneLineAndSkip) {
    const char *src = std::getenv("QEL_SOURCE_DIR");
    if (src == nullptr) GTEST_SKIP() << "QEL_SOURCE_DIR not set";
    std::map<std::string, diagCmdHandler> handlers;
    for (auto &[name, fn] : allHandlers()) handlers[name] = fn;

    std::regex pending(R"(^QEL_SEAM_HANDLER\((\w+)\)\s*$)");
    std::set<std::string> seen;
    for (const auto &entry :
         std::filesystem::recursive_directory_iterator(std::string(src) + "/diag")) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream file(entry.path());
        ASSERT_TRUE(file.good()) << entry.path();
        std::string line;
        while (std::getline(file, line)) {
            std::smatch m;
            if (!std::regex_match(line, m, pending)) continue;
            std::string name = m[1];
            SCOPED_TRACE(entry.path().string() + ": " + name);
            EXPECT_TRUE(seen.insert(name).second) << "listed twice";
            auto found = handlers.find(name);
            ASSERT_NE(found, handlers.end()) << "not a menu handler";
            char keyword[] = "kw";
            char *words[] = {keyword};
            output.clear();
            EXPECT_EQ(found->second(1, words), SKIPPED);
            EXPECT_EQ(output, "kw: not available\n");
        }
    }
    EXPECT_FALSE(seen.empty());
}

// The System menu's "post" shows nothing more than the start-up did: DONE, no output.
TEST_F(OutputCapture, PostEntryIsDoneAndSilent) {
    char keyword[] = "post";
    char *words[] = {keyword};
    EXPECT_EQ(diagSystem_post(1, words), DONE);
    EXPECT_EQ(output, "");
}

}  // namespace

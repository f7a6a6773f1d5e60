// The port-type menus over unit 0 of the chip model: every item of the eleven menus with its
// handler, kind and test numbers, the port type each handler passes to its command, the
// link-status switch, the device-wide queue commands and the handlers on no menu.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "diag/core/cmdRow.h"
#include "diag/core/diag.h"
#include "diag/core/menus.h"
#include "diag/ports/portMenus.h"
#include "diag/switch/queueStats.h"
#include "diag/switch/startup.h"
#include "test/diag/ports/command_words.h"
#include "test/diag/switch/switch_fixture.h"

namespace {

// One expected menu item, held as plain data so that a row can be compared field by field with the
// firmware's diagMenuItem. The path and keyword say where to look; the remaining fields are what
// must be found there. A change to an item's help text, handler or numbers in the firmware needs
// the same change in its row.
struct MenuRow {
    // Submenu keywords from diagHome_menu down, without the item's own. The path is needed because
    // keywords repeat between menus: "clear" is diagPort_clear under "ports stats" but
    // diagPort_allclear under "global".
    std::vector<std::string> path;
    const char *keyword;
    const char *help;
    // Not unique to a row. "pd" and "pu" both lead to diagPort_phypwr, as "into" and "outof" both
    // lead to diagPort_iphyres, so an item is found by its keyword and the handler is then
    // compared.
    diagCmdHandler handler;
    // The item's kind: 2 for linkstat and the five lb... settings under "global", 3 for the other
    // rows.
    int type;
    // Group and number joined as text, so one comparison covers both: group 11 with number 5 is
    // "11.5". An item that has neither holds -1 in both fields and reads "-1.-1".
    const char *test;  // "group.number"
    // A value other than 0xFF stands on five rows, 0x41 to 0x45, and each of them has a test
    // number too. The reverse does not hold: 11.2 has a test number and still 0xFF.
    int post;
};

// clang-format off
const MenuRow kRows[] = {
    {{"ports"}, "info", "Port Information", diagPort_info, 3, "-1.-1", 0xFF},
    {{"ports"}, "reset", "Port Reset (w/Initialization)", diagPort_reset, 3, "-1.-1", 0xFF},
    {{"ports"}, "init", "Port Initialization", diagPort_init, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "info", "Port Information", diagPort_info, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "ena", "Port Enable", diagPort_enable, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "dis", "Port Disable", diagPort_disable, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "forw", "Port STP Forwarding", diagPort_forward, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "block", "Port STP Blocking", diagPort_block, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "down", "Port Link DOWN (PHYs)", diagPort_down, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "up", "Port Link Normal", diagPort_up, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "fdn", "Port Link Force DOWN (LinkScan)", diagPort_dnforce, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "fup", "Port Link Force UP   (LinkScan)", diagPort_upforce, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "fno", "Port Link Not Forced (Linkscan)", diagPort_noforce, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "speed", "Port Set Speed Full Duplex", diagPort_speed, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "txrx1", "Port TX/RX Pause Enable", diagPort_txrx1, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "txrx0", "Port TX/RX Pause Disable", diagPort_txrx0, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "lb", "Port Set Loopback Mode", diagPort_loopback, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "kill", "Port Set Dead Mode", diagPort_kill, 3, "-1.-1", 0xFF},
    {{"ports", "cfg"}, "reset", "Port Reset (Initialization)", diagPort_reset, 3, "-1.-1", 0xFF},
    {{"ports", "reg"}, "regs", "Get GE/XE/HG Port Registers", diagPort_regs, 3, "-1.-1", 0xFF},
    {{"ports", "reg"}, "xavgipg", "Get/Set XE/HG Port AVGIPG field in MAC_TXCTRL", diagPort_xe_avgipg, 3, "-1.-1", 0xFF},
    {{"ports", "reg"}, "gipgt", "Get/Set GE Port IPGT field in GMACC2", diagPort_ge_ipgt, 3, "-1.-1", 0xFF},
    {{"ports", "reg"}, "fipgt", "Get/Set FE Port IPGT fields in GTH_FE_IPGT/IPGR", diagPort_fe_ipgt, 3, "-1.-1", 0xFF},
    {{"ports", "phy"}, "pinfo", "Port PHY Information", diagPort_phyinfo, 3, "-1.-1", 0xFF},
    {{"ports", "phy"}, "pregs", "Port PHY Registers", diagPort_phyregs, 3, "-1.-1", 0xFF},
    {{"ports", "phy"}, "pset", "Port PHY Set Register", diagPort_physet, 3, "-1.-1", 0xFF},
    {{"ports", "phy"}, "pget", "Port PHY Get Register", diagPort_phyget, 3, "-1.-1", 0xFF},
    {{"ports", "phy"}, "pres", "Port PHY Reset (Initialization)", diagPort_phyinit, 3, "-1.-1", 0xFF},
    {{"ports", "phy"}, "pd", "Port PHY Power Down", diagPort_phypwr, 3, "-1.-1", 0xFF},
    {{"ports", "phy"}, "pu", "Port PHY Power Up", diagPort_phypwr, 3, "-1.-1", 0xFF},
    {{"ports", "phy"}, "pi", "Port PHY Isolate", diagPort_phyiso, 3, "-1.-1", 0xFF},
    {{"ports", "phy"}, "pn", "Port PHY Not Isolated", diagPort_phyiso, 3, "-1.-1", 0xFF},
    {{"ports", "iphy"}, "iphy", "Get/Set Intermediate Phy Regs", diagPort_iphy, 3, "-1.-1", 0xFF},
    {{"ports", "iphy"}, "into", "Intermediate PHY Into-Reset", diagPort_iphyres, 3, "-1.-1", 0xFF},
    {{"ports", "iphy"}, "outof", "Intermediate PHY Out-of-Reset", diagPort_iphyres, 3, "-1.-1", 0xFF},
    {{"ports", "iphy"}, "ipd", "Intermediate PHY Power Down", diagPort_iphypwr, 3, "-1.-1", 0xFF},
    {{"ports", "iphy"}, "ipu", "Intermediate PHY Power Up", diagPort_iphypwr, 3, "-1.-1", 0xFF},
    {{"ports", "stats"}, "stats", "All Port Statistics", diagPort_stats, 3, "-1.-1", 0xFF},
    {{"ports", "stats"}, "ifstat", "Port If Statistics", diagPort_ifstat, 3, "-1.-1", 0xFF},
    {{"ports", "stats"}, "octets", "Port RX/TX Octet count", diagPort_octets, 3, "-1.-1", 0xFF},
    {{"ports", "stats"}, "frames", "Port RX/TX Frame count", diagPort_frames, 3, "-1.-1", 0xFF},
    {{"ports", "stats"}, "errors", "Port Errors count", diagPort_errors, 3, "-1.-1", 0xFF},
    {{"ports", "stats"}, "start", "Port Statistics Start Counting", diagPort_start, 3, "-1.-1", 0xFF},
    {{"ports", "stats"}, "stop", "Port Statistics Stop Counting", diagPort_stop, 3, "-1.-1", 0xFF},
    {{"ports", "stats"}, "clear", "Port Statistics Clear", diagPort_clear, 3, "-1.-1", 0xFF},
    {{"ports", "stats"}, "count", "Port Counter Registers", diagPort_count, 3, "-1.-1", 0xFF},
    {{"ports", "stats"}, "send", "Port Send", diagPort_send, 3, "-1.-1", 0xFF},
    {{"ports", "stats"}, "recv", "Port Recv", diagPort_recv, 3, "-1.-1", 0xFF},
    {{"global"}, "xx", "Port Info", diagPort_info, 3, "-1.-1", 0xFF},
    {{"global"}, "pp", "Port PHY Information", diagPort_phyinfo, 3, "-1.-1", 0xFF},
    {{"global"}, "rr", "Port Init w/Phy Reset", diagPort_reset, 3, "-1.-1", 0xFF},
    {{"global"}, "ii", "Port Init w/o Phy Reset", diagPort_init, 3, "-1.-1", 0xFF},
    {{"global"}, "ss", "Port Speed", diagPort_speed, 3, "-1.-1", 0xFF},
    {{"global"}, "dd", "Port Registers", diagPort_regs, 3, "-1.-1", 0xFF},
    {{"global"}, "start", "Statistics Start Counting", diagPort_start, 3, "-1.-1", 0xFF},
    {{"global"}, "octets", "Port RX/TX Octet count", diagPort_octets, 3, "-1.-1", 0xFF},
    {{"global"}, "frames", "Port RX/TX Frame count", diagPort_frames, 3, "-1.-1", 0xFF},
    {{"global"}, "errors", "Port Errors count", diagPort_errors, 3, "-1.-1", 0xFF},
    {{"global"}, "ifstat", "Port If Statistics", diagPort_ifstat, 3, "-1.-1", 0xFF},
    {{"global"}, "queued", "Packet Queued Count", diagPort_queued, 3, "-1.-1", 0xFF},
    {{"global"}, "purge", "Purge Ports", diagPort_purge, 3, "-1.-1", 0xFF},
    {{"global"}, "stop", "Statistics Stop Counting", diagPort_stop, 3, "-1.-1", 0xFF},
    {{"global"}, "clear", "Statistics Clear All", diagPort_allclear, 3, "-1.-1", 0xFF},
    {{"global"}, "linkstat", "Enable/Disable Link Status Reporting", diagPort_linkstat, 2, "-1.-1", 0xFF},
    {{"global"}, "lbspeed", "Set Port Loopback Speed in Mbps", diagPort_LB_speed, 2, "-1.-1", 0xFF},
    {{"global"}, "lblen", "Set Port Loopback Packet Length in Bytes", diagPort_LB_len, 2, "-1.-1", 0xFF},
    {{"global"}, "lbpat", "Set Port Loopback Pattern", diagPort_LB_pat, 2, "-1.-1", 0xFF},
    {{"global"}, "lbcount", "Set Port Loopback Iteration Count", diagPort_LB_count, 2, "-1.-1", 0xFF},
    {{"global"}, "lbreset", "Reset Port Loopback Params", diagPort_LB_reset, 2, "-1.-1", 0xFF},
    {{"extn"}, "mac", "External Port MAC Loopback Test", diagExtn_mac, 3, "11.1", 0x41},
    {{"extn"}, "phy", "External Port PHY Loopback Test", diagExtn_phy, 3, "11.2", 0xFF},
    {{"extn"}, "ext", "External Port EXT Loopback Test", diagExtn_ext, 3, "11.3", 0xFF},
    {{"extn"}, "pid", "External Port PHY ID Test", diagExtn_phyoui, 3, "11.5", 0x42},
    {{"extn"}, "pair", "External Port Pair Loopback Test", diagExtn_pair, 3, "-1.-1", 0xFF},
    {{"extn"}, "recv", "External Port Receive Test", diagExtn_recv, 3, "-1.-1", 0xFF},
    {{"extn"}, "send", "External Port Transmit Test", diagExtn_send, 3, "-1.-1", 0xFF},
    {{"extn"}, "stats", "External Port Statistics", diagExtn_stats, 3, "-1.-1", 0xFF},
    {{"extn"}, "info", "External Port Information", diagExtn_info, 3, "-1.-1", 0xFF},
    {{"extn"}, "reset", "External Port Reset", diagExtn_reset, 3, "-1.-1", 0xFF},
    {{"extn"}, "pregs", "External Port PHY Registers", diagExtn_phyregs, 3, "-1.-1", 0xFF},
    {{"extn"}, "pset", "External Port Set PHY Register", diagExtn_physet, 3, "-1.-1", 0xFF},
    {{"extn"}, "pget", "External Port Get PHY Register", diagExtn_phyget, 3, "-1.-1", 0xFF},
    {{"extn"}, "pres", "External Port PHY Reset", diagExtn_phyres, 3, "-1.-1", 0xFF},
    {{"extn"}, "iphy", "External Port Set/Get Internal PHY Register", diagExtn_iphy, 3, "-1.-1", 0xFF},
    {{"mgmt"}, "mac", "Management Port MAC Loopback Test", diagManM_mac, 3, "12.1", 0x43},
    {{"mgmt"}, "phy", "Management Port PHY Loopback Test", diagManM_phy, 3, "12.2", 0xFF},
    {{"mgmt"}, "ext", "Management Port EXT Loopback Test", diagManM_ext, 3, "12.3", 0xFF},
    {{"mgmt"}, "pair", "Management Port Pair Loopback Test", diagManM_pair, 3, "-1.-1", 0xFF},
    {{"mgmt"}, "pid", "Management Port PHY ID Test", diagManM_phyoui, 3, "12.5", 0x44},
    {{"mgmt"}, "recv", "Management Port Receive Test", diagManM_recv, 3, "-1.-1", 0xFF},
    {{"mgmt"}, "send", "Management Port Transmit Test", diagManM_send, 3, "-1.-1", 0xFF},
    {{"mgmt"}, "pregs", "Management Port PHY Registers", diagManM_phyregs, 3, "-1.-1", 0xFF},
    {{"mgmt"}, "pset", "Management Port Set PHY Register", diagManM_physet, 3, "-1.-1", 0xFF},
    {{"mgmt"}, "pget", "Management Port Get PHY Register", diagManM_phyget, 3, "-1.-1", 0xFF},
    {{"mgmt"}, "pres", "Management Port PHY Reset", diagManM_phyres, 3, "-1.-1", 0xFF},
    {{"mgmt"}, "stats", "Management Port Statistics", diagManM_stats, 3, "-1.-1", 0xFF},
    {{"mgmt"}, "info", "Management Port Information", diagManM_info, 3, "-1.-1", 0xFF},
    {{"mgmt"}, "reset", "Management Port Reset", diagManM_reset, 3, "-1.-1", 0xFF},
    {{"serdes"}, "mac", "SerDes Port MAC Loopback Test", diagSrds_mac, 3, "13.1", 0x45},
    {{"serdes"}, "phy", "SerDes Port PHY Loopback Test", diagSrds_phy, 3, "-1.-1", 0xFF},
    {{"serdes"}, "ext", "SerDes Port EXT Loopback Test", diagSrds_ext, 3, "13.3", 0xFF},
    {{"serdes"}, "pair", "SerDes Port Pair Loopback Test", diagSrds_pair, 3, "-1.-1", 0xFF},
    {{"serdes"}, "preem", "SerDes Port Set/Get Pre-Emphasis", diagSrds_preem, 3, "-1.-1", 0xFF},
    {{"serdes"}, "pregs", "SerDes Port Dump Internal PHY Registers", diagSrds_phyregs, 3, "-1.-1", 0xFF},
    {{"serdes"}, "iphy", "SerDes Port Set/Get Internal PHY Register", diagSrds_iphy, 3, "-1.-1", 0xFF},
    {{"serdes"}, "info", "SerDes Port Information", diagSrds_info, 3, "-1.-1", 0xFF},
    {{"serdes"}, "reset", "SerDes Port Reset", diagSrds_reset, 3, "-1.-1", 0xFF},
    {{"emi"}, "rand", "Random Port, Len, Data Traffic Test", diagEMI_rand, 3, "-1.-1", 0xFF},
};
// clang-format on

const diagMenu *enter(const std::vector<std::string> &path) {
    // An empty path skips the loop and gives the home menu itself. The pointer returned leads into
    // the firmware's own menu tables, so nothing is copied and the caller has nothing to free.
    const diagMenu *menu = &diagHome_menu;
    for (const std::string &word : path) {
        // Reset for each word, so a word without a match cannot carry on with the submenu found
        // for the word before it.
        const diagMenu *next = nullptr;
        // The item list has no count; an entry with a null keyword ends it. An item counts as a
        // match only if it has a submenu, so a command that shares the word is passed over. The
        // loop runs on after a match, which means that the last of several matching submenus would
        // be taken.
        for (const diagMenuItem *it = menu->items; it->keyword != nullptr; ++it)
            if (word == it->keyword && it->submenu != nullptr) next = it->submenu;
        // A missing submenu at any depth gives null rather than the deepest menu reached;
        // otherwise a row could be compared with an item of the wrong menu.
        if (next == nullptr) return nullptr;
        menu = next;
    }
    return menu;
}

// A plain TEST without the switch fixture, since it reads the menu tables and runs no handler. The
// loop goes from the rows to the menus, so a menu item is checked once it has a row in kRows.
TEST(PortMenus, EveryItemWithItsHandlerKindAndTestNumbers) {
    for (const MenuRow &r : kRows) {
        // Names the row in failure messages, since the checks below are the same lines for each
        // row. The path {"ports", "cfg"} with keyword "speed" reads "ports cfg speed".
        std::string where;
        for (const std::string &p : r.path) where += p + " ";
        SCOPED_TRACE(where + r.keyword);
        const diagMenu *menu = enter(r.path);
        // ASSERT rather than EXPECT, because the next line dereferences the menu. A failure here
        // ends the whole test, and the rows after this one stay unchecked until the path is put
        // right.
        ASSERT_NE(menu, nullptr);
        // Takes the first item with the keyword, whether it is a command or a submenu, and stops
        // on the terminating entry if there is none.
        const diagMenuItem *item = menu->items;
        while (item->keyword != nullptr && std::string(item->keyword) != r.keyword) ++item;
        // The search may have stopped on the list's end, whose other fields describe no command,
        // so they must not be compared with the row.
        ASSERT_NE(item->keyword, nullptr);
        // The text is compared character by character, spacing and capitals included: "Force UP
        // (LinkScan)" has three spaces, and the "fno" row spells it "Linkscan".
        EXPECT_STREQ(item->help, r.help);
        EXPECT_EQ(item->handler, r.handler);
        EXPECT_EQ(item->type, r.type);
        EXPECT_EQ(std::to_string(item->group) + "." + std::to_string(item->number), r.test);
        EXPECT_EQ(item->post, r.post);
    }
}

using porttest::Words;

using PortMenuCommands = switchtest::SwitchDiagTest;

// The port type a handler passes shows in its command's usage line or in the lookup's error for
// a port number of the type that does not exist.
TEST_F(PortMenuCommands, HandlersPassTheirMenusPortType) {
    // Two kinds of line are used. Lines with "?", or a send or recv without a port, draw the usage
    // text: <sysport> for the diagPort_ handlers, <portnum> for the typed ones. Loopback commands
    // get a number beyond the board's fourteen External and two Management ports, so the lookup
    // error names the type. The numbers 99 and 9 appear unshifted, which needs a chassis and bay
    // without the bay 4 renumbering tested in port_lookup_test.cpp.
    const struct {
        diagCmdHandler handler;
        const char *line;
        // The complete output, not a part of it. For "pair 9" the crossover cable note therefore
        // has to come before the lookup error.
        const char *printed;
    } cases[] = {
        {diagPort_info, "info ?", "Usage : info [<sysport>|<porttype>] ...\n"},
        {diagPort_stats, "stats ?", "Usage : stats [<sysport>|<porttype>] ...\n"},
        {diagPort_recv, "recv ?", "Usage : recv <sysport>\n"},
        {diagPort_send, "send", "Usage : send <sysport>\n"},
        {diagExtn_info, "info ?", "Usage : info [<portnum>] ...\n"},
        {diagExtn_recv, "recv", "Usage : recv <portnum>\n"},
        {diagExtn_pair, "pair ?", "Usage : pair c[onnections] | a[ll pair test] | <src> [<dst>]\n"},
        {diagManM_stats, "stats ?", "Usage : stats [<portnum>] ...\n"},
        {diagManM_send, "send ?", "Usage : send <portnum>\n"},
        {diagSrds_reset, "reset ?", "Usage : reset [<portnum>] ...\n"},
        {diagExtn_mac, "mac 99", "Error : NO External port # 99\n"},
        {diagExtn_phy, "phy 99", "Error : NO External port # 99\n"},
        {diagExtn_ext, "ext 99", "Error : NO External port # 99\n"},
        {diagManM_mac, "mac 9", "Error : NO Management port # 9\n"},
        {diagManM_ext, "ext 9", "Error : NO Management port # 9\n"},
        {diagManM_pair, "pair 9",
         "** Note - Management Port Pair Test Requires Crossover Cable\nError : NO Management port "
         "# 9\n"},
        {diagSrds_mac, "mac 99", "Error : NO SerDes port # 99\n"},
        {diagSrds_ext, "ext 99", "Error : NO SerDes port # 99\n"},
        {diagSrds_pair, "pair 99", "Error : NO SerDes port # 99\n"},
        {diagEMI_rand, "rand ?", "Usage : rand [slow]\n"},
        {diagPort_linkstat, "linkstat", "Linkscan Status Reporting is Disabled\n"},
    };
    for (const auto &c : cases) {
        // Printed text accumulates in output, so without this each case would be compared with the
        // text of the earlier ones as well.
        output.clear();
        Words w(c.line);
        c.handler(w.argc(), w.argv());
        // The line alone may not identify the case, as "stats ?" and "ext 99" are each used with
        // more than one handler; the expected text in the message tells them apart.
        EXPECT_EQ(output, c.printed) << c.line;
    }
}

// The steps build on one another: reporting is switched on, a link event is reported, an unknown
// argument leaves the state alone, and reporting is switched off again.
TEST_F(PortMenuCommands, LinkStatusReporting) {
    Words on("linkstat e");
    EXPECT_EQ(diagPort_linkstat(on.argc(), on.argv()), DONE);
    EXPECT_EQ(output, "Linkscan Status Reporting is Enabled\n");
    dsw_port_info_t info{};
    // The other fields stay zero from the value initialisation, so the link status is what this
    // event carries.
    info.linkstatus = 1;
    // Unit 0 and chip port 48, which is External port 1 or system port 17. The message names the
    // chip port, hence "DSW Port 48". It is read through switchtest::plain(), apart from the
    // command text in output.
    diag_linkscan_handler(0, 48, &info);
    EXPECT_EQ(switchtest::plain(), "\n**** DSW Port 48  UP  ****\n");
    output.clear();
    // An argument that is neither "e" nor "D" changes nothing and prints the current state.
    // Reporting is on at this point, so "Enabled" shows that the state was kept and not reset to a
    // default.
    Words other("linkstat x");
    diagPort_linkstat(other.argc(), other.argv());
    EXPECT_EQ(output, "Linkscan Status Reporting is Enabled\n");
    // A capital letter is accepted here, while the enabling line above used a small one.
    Words off("linkstat D");
    output.clear();
    diagPort_linkstat(off.argc(), off.argv());
    EXPECT_EQ(output, "Linkscan Status Reporting is Disabled\n");
    // Checks the flag itself besides the printed text. The test thus ends with reporting disabled,
    // the state that the bare "linkstat" case in HandlersPassTheirMenusPortType expects.
    EXPECT_EQ(diagDSW_linkscan_status, 0);
}

// The queue count reaches the board's one switch chip (family 4): what it prints is that unit's.
TEST_F(PortMenuCommands, QueuedAndPurgeActOnTheSwitchChip) {
    // The expected text is not written out; it comes from a direct call for unit 0 made
    // afterwards. This works as long as nothing queues or drains packets between the two calls.
    Words w("queued");
    EXPECT_EQ(diagPort_queued(w.argc(), w.argv()), DONE);
    // The text can arrive in two places, so both are joined, in the same order as in the
    // comparison below. This first capture takes in whatever was recorded before the command too,
    // so the set-up must leave both empty.
    const std::string viaMenu = switchtest::plain() + output;
    // Both places have to be emptied before the direct call; text left in either would appear in
    // the second capture on top of the new one and the comparison would fail.
    switchtest::clearRecords();
    output.clear();
    (void)diagDSW_queued(0);
    EXPECT_EQ(viaMenu, switchtest::plain() + output);
    // For the purge the result code is checked and nothing more; its output is not compared.
    Words p("purge");
    EXPECT_EQ(diagPort_purge(p.argc(), p.argv()), DONE);
}

// These five handlers have no row in kRows, so they are called directly. Putting one on a menu
// means adding its row there and, if it then does some work, taking it out of this list.
TEST_F(PortMenuCommands, HandlersOnNoMenuSkip) {
    Words w("sfp");
    for (diagCmdHandler h :
         {diagExtn_sinfo, diagExtn_sfp, diagExtn_sena, diagExtn_sdis, diagExtn_media})
        EXPECT_EQ(h(w.argc(), w.argv()), SKIPPED);
    // One check after the loop is enough: output is not cleared between the calls, so text from
    // any of the five would still be there.
    EXPECT_EQ(output, "");
}

}  // namespace

// The menu tree that the build generates from diag/core/menus.yaml: walked from "Main", every
// menu is reached by its keywords and holds the keywords stated for it, in order; a short table
// of stated rows checks the data of those items; every handler is the function of its name; and
// the pending handlers each print their one line and return SKIPPED.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diag/core/cmdRow.h"
#include "diag/core/diag.h"
#include "diag/core/menus.h"
#include "diag/core/pending.h"
#include "diag/core/result.h"
#include "output_capture.h"
#include "test/diag/core/menus_test_data.h"
#include "test/support/text_match.h"

namespace {

// Every menu: its title, the keywords that reach it from "Main", and its items' keywords in
// order, "-" standing for a heading.
struct MenuShape {
    const char *title;
    std::vector<std::string> path;
    const char *keywords;
};

const std::vector<MenuShape> kTree = {
    {"Main",
     {},
     "- system ports eeprom manu global boot - i2c roro - extn copper fiber mgmt serdes - led path "
     "traf emi debug dsw file"},
    {"System",
     {"system"},
     "com users if post test codes info ports time date settime setdate revs deg sensor menu shell "
     "crash cdump cldmp log reset"},
    {"Users", {"system", "users"}, "add edit remove cur"},
    {"interface", {"system", "if"}, "cfg cur"},
    {"Port", {"ports"}, "info reset init - cfg reg phy iphy stats"},
    {"Port Configuration",
     {"ports", "cfg"},
     "info ena dis forw block down up fdn fup fno speed txrx1 txrx0 lb kill reset"},
    {"Port Registers", {"ports", "reg"}, "regs xavgipg gipgt fipgt"},
    {"Port PHYs", {"ports", "phy"}, "- pinfo pregs pset pget pres pd pu pi pn"},
    {"Port Intermediate PHYs", {"ports", "iphy"}, "- iphy into outof ipd ipu"},
    {"Port Statistics",
     {"ports", "stats"},
     "stats ifstat octets frames errors start stop clear count send recv"},
    {"Manufacturing EEPROM",
     {"eeprom"},
     "- info def mac MMmac version pcba serial fab date board rev - list reep weep copy _vinit "
     "fldump flbyte flinfo nvram"},
    {"Manufacturing Test", {"manu"}, "list run loop halt verb fail timer cur"},
    {"Global Commands",
     {"global"},
     "- ping exit time date deg xx pp rr ii ss dd start octets frames errors ifstat queued purge "
     "stop clear linkstat lbspeed lblen lbpat lbcount lbreset cpld sms noscan scan linux engr opts "
     "wait"},
    {"Boot", {"boot"}, "image conf gimage pimage reset"},
    {"I2C Utilities",
     {"i2c"},
     "- list - test status - rd wr rbyte wbyte - r16 w16 ri2c wi2c rbbb wbbb rvpd wvpd rpld wpld "
     "rsms wsms - reset log - swres setvpd setsms hitvpd"},
    {"Rorori Complex Tests", {"roro"}, "- pci pkt bist - xmac xgxs ieee reg schan miim reset"},
    {"External Ports Tests",
     {"extn"},
     "- mac phy ext pid pair - recv send stats info reset - pregs pset pget pres iphy"},
    {"Management Module Ports Tests",
     {"mgmt"},
     "- mac phy ext pair pid - recv send pregs pset pget pres stats info reset"},
    {"SerDes Ports Tests", {"serdes"}, "- mac phy ext pair - preem pregs iphy info reset"},
    {"LEDs Test", {"led"}, "off on reset cur test"},
    {"Datapath Tests", {"path"}, "- passthru psnake - show info path stat reset - utils"},
    {"Datapath Utilities",
     {"path", "utils"},
     "- bidir redir xlink maclb phylb extlb remlb reset - show info path stat filt vlans reset -"},
    {"Traffic Tests",
     {"traf"},
     "test snake srds mgmt extn pextn emi - self pair - mode speed len pkts secs pat"},
    {"Emission Tests", {"emi"}, "traf rand"},
    {"Debug", {"debug"}, "wdog"},
    {"Watchdog debug", {"debug", "wdog"}, "stopfeed ena dis cur"},
    {"DSW Low Level Utils",
     {"dsw"},
     "debug list schan c22miim c45miim imiim xmiim ieee xgxs dswshell s32r s64r - pci socpci cfg - "
     "noscan scan"},
    {"Debug", {"dsw", "debug"}, "dbsel dbget dbclr tabindex dumptbl"},
    {"File Download Utils", {"file"}, "xmodem alloc free dump xpga"},
};

// Rows as the tables state them: where, keyword, help (null for none), the handler or the title
// of the menu entered, runner type, test number ("-" none), POST code (0xFF none), flags, and
// the usage with its fewest words and whether it fails.
struct StatedRow {
    std::vector<std::string> path;
    const char *keyword;
    const char *help;
    diagCmdHandler handler;
    const char *menuTitle;
    int type;
    const char *test;
    int post;
    uint32_t flags;
    const char *usage;
    int fewest;
    bool usageFails;
};

// clang-format off
const StatedRow kStatedRows[] = {
    {{}, "copper", nullptr, nullptr, "External Ports Tests", 0, "-", 0xFF, DIAG_ITEM_ALIAS,
     nullptr, 0, false},
    {{}, "roro", nullptr, nullptr, "Rorori Complex Tests", 0, "-", 0xFF, 0, nullptr, 0, false},
    {{"system"}, "sensor", "diagSystem_degrees", diagSystem_degrees, nullptr, 3, "-", 0xFF,
     DIAG_ITEM_ALIAS, nullptr, 0, false},
    {{"system"}, "revs", "System Chip Revision Number Test", diagSystem_revs, nullptr, 3, "30.5",
     0xFF, 0, nullptr, 0, false},
    {{"eeprom"}, "_vinit", "Initialize the VPD", diagVPD_init, nullptr, 3, "-", 0xFF,
     DIAG_ITEM_HIDDEN, nullptr, 0, false},
    {{"eeprom"}, "weep", "Write EEProm I2C Device", diagEEProm_write, nullptr, 3, "-", 0xFF, 0,
     "<eeprom> <off> <byte1> [<byte2] [<byte3]]", 3, false},
    {{"i2c"}, "test", "I2C Bus Test", diagI2C_i2c_test, nullptr, 3, "9.1", 0x3B, 0, nullptr, 0,
     false},
    {{"i2c"}, "wsms", "Write I2C Device Data ala SMS64", diagI2C_writesms, nullptr, 2, "-", 0xFF,
     0, "<device> <offset> <byte1> [<byte2> [<byte3>]] ... (params in hex)", 3, false},
    {{"roro"}, "pci", "Rorori PCI Test", diagRoro_pci, nullptr, 3, "2.1", 0x3F, 0, nullptr, 0,
     false},
    {{"roro"}, "reg", "Rorori Set/Get PCI Register", diagRoro_reg, nullptr, 3, "-", 0xFF, 0,
     "<offset from BAR> [<val>] (params in hex)", 1, true},
    {{"global"}, "cpld", "Set/Get CPLD Register", diagCPLD_reg, nullptr, 3, "-", 0xFF, 0,
     "<offset from 0xbdffff00> [<val>] (params in hex)", 1, false},
    {{"global"}, "opts", "Platfrom Specific Options", diagOpts, nullptr, 2, "-", 0xFF, 0, nullptr,
     0, false},
    {{"ports", "phy"}, "pset", "Port PHY Set Register", diagPort_physet, nullptr, 3, "-", 0xFF, 0,
     "<port> <reg> [<shadow>] <val> (reg, shadow and val in hex)", 3, false},
    {{"serdes"}, "info", "SerDes Port Information", diagSrds_info, nullptr, 3, "-", 0xFF, 0,
     "[<portnum>] ...", 0, false},
    {{"path", "utils"}, "path", "diagPath_show", diagPath_show, nullptr, 3, "-", 0xFF,
     DIAG_ITEM_ALIAS, " <type> <#>", 2, false},
    {{"traf"}, "mgmt", "Management 1,2 Self MAC/PHY/EXT Loopback", diagTraffic_mgmt, nullptr, 3,
     "-", 0xFF, 0, "<mac|phy|ext>", 1, false},
    {{"dsw"}, "c45miim", "Get/Set miim  Register (Clause 45)", diagDSW_miim45, nullptr, 2, "-",
     0xFF, 0, "<unit> <phy_addr> <pma|pmd|wis|pcs|phy|dte|#> <addr> [<val>] (params in hex)", 4,
     false},
    {{"dsw", "debug"}, "dbget", "Get Debug Register", diagBrad_dbget, nullptr, 3, "-", 0xFF, 0,
     "<r|t> <0-8> <sysport>", 3, false},
    {{"file"}, "alloc", "Alloc Xmodem Data Buffer in 1KB Chunks", diagXmodem_alloc, nullptr, 3,
     "-", 0xFF, 0, "[<size in KB> (decimal)]", 0, false},
};
// clang-format on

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

std::string keywordsOf(const diagMenu *menu) {
    std::string out;
    for (const diagMenuItem *it = menu->items; it->keyword != nullptr; ++it) {
        if (!out.empty()) out += ' ';
        out += (it->flags & DIAG_ITEM_HEADING) ? "-" : it->keyword;
    }
    return out;
}

std::string where(const std::vector<std::string> &path) {
    std::string out = "Main";
    for (const std::string &k : path) out += " /" + k;
    return out;
}

// The walk: every menu reached by its path, under its title, with its keywords in order; no
// menu reached that is not stated.
TEST(MenuTree, WalkFindsEveryMenuWithItsKeywords) {
    std::set<const diagMenu *> stated;
    for (const MenuShape &shape : kTree) {
        SCOPED_TRACE(where(shape.path));
        const diagMenu *menu = enter(shape.path);
        ASSERT_NE(menu, nullptr);
        stated.insert(menu);
        EXPECT_STREQ(menu->title, shape.title);
        EXPECT_EQ(keywordsOf(menu), shape.keywords);
        for (const diagMenuItem *it = menu->items; it->keyword != nullptr; ++it) {
            bool heading = (it->flags & DIAG_ITEM_HEADING) != 0;
            EXPECT_EQ(heading, it->keyword[0] == 0) << it->keyword;
            EXPECT_EQ(heading || it->submenu != nullptr, it->handler == nullptr) << it->keyword;
            if (heading || it->submenu) {
                EXPECT_EQ(it->type, DIAG_KIND_NONE) << it->keyword;
            }
        }
    }
    EXPECT_EQ(stated.size(), 29u);
}

TEST(MenuTree, StatedRowsHoldTheirData) {
    for (const StatedRow &stated : kStatedRows) {
        SCOPED_TRACE(where(stated.path) + " " + stated.keyword);
        const diagMenu *menu = enter(stated.path);
        ASSERT_NE(menu, nullptr);
        diagCmdRow row = diagMenuRow(menu, stated.keyword);
        ASSERT_NE(row.name, nullptr);
        const diagMenuItem *item = menu->items;
        while (std::string(item->keyword) != stated.keyword) ++item;
        if (stated.help)
            EXPECT_STREQ(row.help, stated.help);
        else
            EXPECT_EQ(row.help, nullptr);
        EXPECT_EQ(row.handler, stated.handler);
        if (stated.menuTitle) {
            ASSERT_NE(item->submenu, nullptr);
            EXPECT_STREQ(item->submenu->title, stated.menuTitle);
            EXPECT_EQ(row.kind, CMD_MENU);
        } else {
            EXPECT_EQ(row.kind, stated.type);
        }
        EXPECT_EQ(item->type, stated.type);
        std::string test = stated.test == std::string("-") ? "-1.-1" : stated.test;
        EXPECT_EQ(std::to_string(item->group) + "." + std::to_string(item->number), test);
        EXPECT_EQ(item->post, stated.post);
        EXPECT_EQ(item->flags, stated.flags);
        if (stated.usage)
            EXPECT_STREQ(row.usage, stated.usage);
        else
            EXPECT_EQ(row.usage, nullptr);
        EXPECT_EQ(row.fewest, stated.fewest);
        EXPECT_EQ((row.flags & CMD_USAGE_FAILS) != 0, stated.usageFails);
    }
}

// Headings are the one kind of item that carries no text of its own where there is none: the
// port menu's has no text, the chip utilities' has an empty one.
TEST(MenuTree, HeadingsWithoutTextAndWithAnEmptyOne) {
    const diagMenu *port = enter({"ports"});
    const diagMenu *dsw = enter({"dsw"});
    ASSERT_NE(port, nullptr);
    ASSERT_NE(dsw, nullptr);
    EXPECT_EQ(port->items[3].help, nullptr);
    ASSERT_NE(dsw->items[12].help, nullptr);
    EXPECT_STREQ(dsw->items[12].help, "");
    EXPECT_EQ(diagItemRow(&port->items[3]).kind, CMD_HEADING);
}

// Each handler named in the data is the function of that name, and every handler the walk
// meets is named.
TEST(MenuTree, HandlersAreTheFunctionsOfTheirNames) {
    std::set<diagCmdHandler> named;
    for (const menuTestHandler &h : kMenuTestHandlers) named.insert(h.handler);
    EXPECT_EQ(named.size(), std::size(kMenuTestHandlers)) << "two names, one function";
    for (const MenuShape &shape : kTree) {
        const diagMenu *menu = enter(shape.path);
        ASSERT_NE(menu, nullptr);
        for (const diagMenuItem *it = menu->items; it->keyword != nullptr; ++it)
            if (it->handler) {
                EXPECT_TRUE(named.count(it->handler)) << it->keyword;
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
// The seam grep lists every seam: a handler that says "<command>: not available" (diagPending, or
// such a text of its own) marks its missing work with QEL_SEAM just before, in every layer.
TEST(SeamGrep, EveryNotAvailableAnswerCallsTheSeamMacro) {
    const char *src = std::getenv("QEL_SOURCE_DIR");
    if (src == nullptr) GTEST_SKIP() << "QEL_SOURCE_DIR not set";
    const qeltest::Pattern answer(R"((diagPending\(|"[^"]*(: |%s )not available))");
    const qeltest::Pattern seam(R"(\bQEL_SEAM\()");
    constexpr size_t kNear = 6;  // lines before the answer where its seam mark stands
    int files = 0;
    for (const char *folder : {"diag", "dsw", "soc", "shell", "sal", "bsp"}) {
        for (const auto &entry :
             std::filesystem::recursive_directory_iterator(std::string(src) + "/" + folder)) {
            if (entry.path().extension() != ".cpp") continue;
            if (entry.path().filename() == "pending.cpp") continue;  // the answer's own form
            std::ifstream file(entry.path());
            ASSERT_TRUE(file.good()) << entry.path();
            ++files;
            std::vector<std::string> lines;
            for (std::string line; std::getline(file, line);) lines.push_back(line);
            for (size_t i = 0; i < lines.size(); ++i) {
                qeltest::Groups m;
                if (!answer.search(lines[i], &m)) continue;
                bool marked = false;
                for (size_t j = i >= kNear ? i - kNear : 0; j <= i && !marked; ++j)
                    marked = seam.search(lines[j], &m);
                EXPECT_TRUE(marked) << entry.path().string() << ":" << i + 1 << ": " << lines[i];
            }
        }
    }
    EXPECT_GT(files, 100);
}

// The System menu's "post" shows nothing more than the start-up did: DONE, no output.
TEST_F(OutputCapture, PostEntryIsDoneAndSilent) {
    char keyword[] = "post";
    char *words[] = {keyword};
    EXPECT_EQ(diagSystem_post(1, words), DONE);
    EXPECT_EQ(output, "");
}

}  // namespace

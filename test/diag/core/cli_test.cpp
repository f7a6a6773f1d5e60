// The console command line over a scripted console and the product menus: word lookup in the
// current and the global menu, menu moves, history recall and listing, word splitting into the
// argument slots, the image commands' password kept masked in the history, the login against the
// configuration record, item disabling, and the "linux" command.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli_console.h"
#include "diag/core/cli.h"
#include "diag/core/cliInput.h"
#include "diag/core/config.h"
#include "diag/core/menus.h"
#include "diag/core/runner.h"
#include "host/os/internal/host_hooks.h"

namespace {

using clitest::ConsoleTest;

class CommandLine : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        diagConfigInit();
        diagCLI_init();
        diagCLI_verbose(1);
        cliRun.showMenu = 0;
        diagClear();
    }
    void TearDown() override {
        diagClear();
        ConsoleTest::TearDown();
    }
    // Runs one line and returns what it printed.
    std::string parse(const std::string &line) {
        con().clearOutput();
        diagCLI_parse(line.c_str());
        return out();
    }
    std::vector<std::string> history() {
        std::vector<std::string> lines;
        for (int i = histOldest(); i <= histNewest(); ++i) {
            const char *l = histGet(i);
            lines.push_back(l != nullptr ? l : "");
        }
        return lines;
    }
    static std::vector<std::string> args() {
        std::vector<std::string> words;
        for (int i = 0; i < thisTest.argc; ++i) words.push_back(diagArgs[i]);
        return words;
    }
};

struct ParseCase {
    const char *from;  // line that sets the starting menu ("" for Main)
    const char *line;
    const diagMenu *menu;  // the menu afterwards
    bool listed;           // the menu is to be listed before the next prompt
    const char *output;    // exactly what the line prints, or null
    const char *contains;  // or a part of it
};

TEST_F(CommandLine, WordsMoveAndRun) {
    const std::vector<ParseCase> cases = {
        {"", "", &diagHome_menu, false, "", nullptr},
        {"", "sys", &diagSystem_menu, true, "", nullptr},
        {"", "   sys", &diagSystem_menu, true, "", nullptr},
        {"", "\"sys\"", &diagSystem_menu, true, "", nullptr},
        // A prefix of two items selects the first in menu order ("system" before "serdes").
        {"", "s", &diagSystem_menu, true, "", nullptr},
        {"", "se", &diagSrds_menu, true, "", nullptr},
        {"", "sys/ports", &diagSystem_menu, false, nullptr,
         "    System #      Type    # (m/u/ p)\n"},
        {"", "sys/info/ports", &diagSystem_menu, false, nullptr,
         "\n    System #      Type    # (m/u/ p)\n"},
        {"", "sys/", &diagSystem_menu, false, "", nullptr},
        {"", "sys//users", &diagUsers_menu, true, "", nullptr},
        {"", "sys/if/cur", &diagIf_menu, false, "No network interface is attached.\n", nullptr},
        // Global commands: the whole keyword, unless the current menu has a match.
        {"", "ping", &diagHome_menu, false, "Usage: ping <a.b.c.d> [<count>] \n", nullptr},
        {"", "pin", &diagHome_menu, false, "Unknown command \n", nullptr},
        {"sys", "exit", &diagSystem_menu, false, "", nullptr},
        {"sys", "exi", &diagSystem_menu, false, "Unknown command \n", nullptr},
        {"", "global/pi", &diagGlobal_menu, false, "Usage: ping <a.b.c.d> [<count>] \n", nullptr},
        {"sys", "ti", &diagSystem_menu, false, nullptr, ":"},
        {"", "xyz", &diagHome_menu, false, "Unknown command \n", nullptr},
        {"", "\"\"", &diagHome_menu, false, "Unknown command \n", nullptr},
        {"", "sys/xyz/info", &diagSystem_menu, false, "Unknown command \n", nullptr},
        // Menu moves.
        {"", "..", &diagHome_menu, true, "", nullptr},
        {"sys", "..", &diagHome_menu, true, "", nullptr},
        {"sys/users", "..", &diagSystem_menu, true, "", nullptr},
        {"sys/users", "cd", &diagHome_menu, true, "", nullptr},
        {"sys", ".", &diagSystem_menu, true, "", nullptr},
        {"sys", "/", &diagHome_menu, true, "", nullptr},
        {"sys/users", "//", &diagHome_menu, true, "", nullptr},
        {"sys", "/boot", &diagBoot_menu, true, "", nullptr},
        {"", "sys/../boot", &diagBoot_menu, true, "", nullptr},
        {"", "sys/./users", &diagUsers_menu, true, "", nullptr},
        {"sys/users", "../../boot/..", &diagHome_menu, true, "", nullptr},
        // Hidden and alias items are found though not listed.
        {"", "copper", &diagExtn_menu, true, "", nullptr},
        {"", "fiber", &diagExtn_menu, true, "", nullptr},
        {"", "sys/sensor", &diagSystem_menu, false, nullptr, "    Temperature Sensor 0 ....."},
        // Two menus share a title.
        {"", "debug", &diagDebug_menu, true, "", nullptr},
        {"", "dsw/debug", &diagDSWDebug_menu, true, "", nullptr},
        // A test runs with its result line.
        {"", "sys/deg", &diagSystem_menu, false, nullptr, "System Temperature Sensor Reading ."},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " then '" + c.line + "'");
        diagCLI_init();
        if (*c.from) parse(c.from);
        cliRun.showMenu = 0;
        std::string shown = parse(c.line);
        EXPECT_EQ(cliCurrentMenu(), c.menu) << cliCurrentMenu()->title;
        EXPECT_EQ(cliRun.showMenu != 0, c.listed);
        if (c.output != nullptr) {
            EXPECT_EQ(shown, c.output);
        }
        if (c.contains != nullptr) {
            EXPECT_NE(shown.find(c.contains), std::string::npos) << shown;
        }
    }
}

TEST_F(CommandLine, ContextIsTheMenuWhereTheWordWasFound) {
    parse("sys/info");
    EXPECT_STREQ(menuContext(), "System");
    parse("ping");
    EXPECT_STREQ(menuContext(), "Global Commands");
    parse("nothing");
    EXPECT_STREQ(menuContext(), "");
}

TEST_F(CommandLine, WordsOfACommand) {
    // Word 0 is the whole keyword; option words are removed; at most 24 words.
    parse("sys/ti a b");
    EXPECT_EQ(args(), (std::vector<std::string>{"time", "a", "b"}));
    parse("ping -v host -q 3");
    EXPECT_EQ(args(), (std::vector<std::string>{"ping", "host", "3"}));

    std::string line = "ping";
    std::vector<std::string> expected = {"ping"};
    for (int i = 1; i < 30; ++i) {
        line += " w" + std::to_string(i);
        if (i < 24) expected.push_back("w" + std::to_string(i));
    }
    parse(line);
    EXPECT_EQ(args(), expected);
    EXPECT_EQ(cliRun.argc, 24);

    // Quoted words hold blanks and slashes; words are cut to their 128-byte slots.
    parse("ping \"a b/c\" d");
    EXPECT_EQ(args(), (std::vector<std::string>{"ping", "a b/c", "d"}));
    std::string longWord(700, 'x');
    parse("ping \"" + longWord + "\" after " + std::string(300, 'y') + " end");
    ASSERT_EQ(thisTest.argc, 5);
    EXPECT_EQ(std::string(diagArgs[1]), std::string(127, 'x'));
    EXPECT_STREQ(diagArgs[2], "after");
    EXPECT_EQ(std::string(diagArgs[3]), std::string(127, 'y'));
    EXPECT_STREQ(diagArgs[4], "end");
    // A quote that is never closed runs to the end of the line.
    parse("ping \"open quote");
    EXPECT_EQ(args(), (std::vector<std::string>{"ping", "open quote"}));

    // A word followed by a slash ends the command; the next word is a new one.
    std::string shown = parse("/sys/ti a b/date c");
    EXPECT_EQ(shown.size(), std::string("hh:mm:ss\nmm/dd/yy\n").size()) << shown;
    EXPECT_EQ(args(), (std::vector<std::string>{"date", "c"}));
}

TEST_F(CommandLine, HistoryListingAndRecall) {
    parse("sys");
    parse("..");
    parse("");
    parse("xyz");
    EXPECT_EQ(history(), (std::vector<std::string>{"sys", "..", "", "xyz"}));
    for (const char *h : {"h", "hist", "history"}) {
        std::string shown = parse(h);
        EXPECT_EQ(shown.substr(0, 22), "     1   sys\n     2   ");
        EXPECT_NE(shown.find("     5   "), std::string::npos) << h;
    }
    EXPECT_EQ(parse("hi"), "Unknown command \n");

    // "!n" runs entry n again and records it again.
    diagCLI_init();
    parse("abc");
    parse("def");
    parse("sys");
    parse("..");
    EXPECT_EQ(parse("!3"), "sys\n");
    EXPECT_EQ(cliCurrentMenu(), &diagSystem_menu);
    EXPECT_EQ(history(), (std::vector<std::string>{"abc", "def", "sys", "..", "!3", "sys"}));

    EXPECT_EQ(parse("!xyz"), "xyz: Event not found.\n");
    EXPECT_EQ(parse("!de"), "def\nUnknown command \n");
    EXPECT_EQ(parse("!"), "Bang !\n: Event not found.\n");
    EXPECT_EQ(parse("! x"), "Bang !\n x: Event not found.\n");
    EXPECT_EQ(parse("!0"), "0: Event not found.\n");
    EXPECT_EQ(parse("!99999999999999999999"), "99999999999999999999: Event not found.\n");
}

TEST_F(CommandLine, RecallNeverRecallsItself) {
    // On an empty history "!!" finds nothing: it does not recall the line being entered.
    EXPECT_EQ(parse("!!"), "!: Event not found.\n");
    // "!n" naming the line being entered finds nothing either.
    parse("abc");
    EXPECT_EQ(parse("!3"), "3: Event not found.\n");

    // "!!" is the newest line before it that is not itself a recall.
    diagCLI_init();
    parse("xyz");
    EXPECT_EQ(parse("!!"), "xyz\nUnknown command \n");
    EXPECT_EQ(parse("!!"), "xyz\nUnknown command \n");
    EXPECT_EQ(history(), (std::vector<std::string>{"xyz", "!!", "xyz", "!!", "xyz"}));
    // A recall line is never recalled, by number or by text.
    EXPECT_EQ(parse("!2"), "2: Event not found.\n");
    EXPECT_EQ(parse("!!x"), "xyz\nUnknown command \n");
}

struct MaskCase {
    const char *from;
    const char *line;
    const char *kept;      // the history line
    const char *password;  // the word the command receives as word 4, or null
};

TEST_F(CommandLine, ImagePasswordsAreMaskedInTheHistory) {
    const std::vector<MaskCase> cases = {
        {"", "boot/gimage srv f.bin user s3cret 1", "boot/gimage srv f.bin user **** 1", "s3cret"},
        {"", "/boot/pimage srv f.bin user s3cret loader", "/boot/pimage srv f.bin user **** loader",
         "s3cret"},
        {"", "boot/gimage -v srv f.bin user s3cret 1", "boot/gimage -v srv f.bin user **** 1",
         "s3cret"},
        {"", "boot/gimage srv f.bin -t user s3cret 1", "boot/gimage srv f.bin -t user **** 1",
         "s3cret"},
        {"", "boot/gimage srv f.bin user -q s3cret -v 1", "boot/gimage srv f.bin user -q **** -v 1",
         "s3cret"},
        {"boot", "g srv f user pw 2", "g srv f user **** 2", "pw"},
        {"boot", "  gi  srv  f  user  longer-password  2", "  gi  srv  f  user  ****  2",
         "longer-password"},
        {"", "boot/gimage srv f user \"p w\" 1", "boot/gimage srv f user \"****\" 1", "p w"},
        {"", "boot/gimage a b u p1 1/pimage a b u p22 2",
         "boot/gimage a b u **** 1/pimage a b u **** 2", "p22"},
        // The four-word form has no password; other word counts are usage errors.
        {"", "boot/gimage srv f.bin 1", "boot/gimage srv f.bin 1", nullptr},
        {"", "boot/gimage srv f.bin user pw 1 extra", "boot/gimage srv f.bin user pw 1 extra",
         nullptr},
        // Other commands keep their words.
        {"", "ping a b c d e", "ping a b c d e", nullptr},
    };
    for (const MaskCase &c : cases) {
        SCOPED_TRACE(c.line);
        diagCLI_init();
        if (*c.from) parse(c.from);
        std::string shown = parse(c.line);
        EXPECT_STREQ(histGet(histNewest()), c.kept);
        if (c.password != nullptr) {
            ASSERT_EQ(thisTest.argc, 6);
            EXPECT_STREQ(diagArgs[4], c.password);
        }
        std::string listing = parse("h");
        if (c.password != nullptr) {
            EXPECT_EQ(listing.find(c.password), std::string::npos);
        }
    }
    // A full line whose short password gets the longer mask keeps its first 1,023 characters.
    diagCLI_init();
    std::string server(1002, 's');
    std::string full = "/boot/gimage " + server + " f u p 1";
    ASSERT_EQ(full.size(), 1023u);
    parse(full);
    EXPECT_STREQ(diagArgs[4], "p");
    std::string kept = histGet(histNewest());
    EXPECT_EQ(kept, "/boot/gimage " + server + " f u ***");

    // A recalled line runs with what the history kept.
    diagCLI_init();
    parse("/boot/gimage srv f.bin user s3cret 1");
    parse("!/boot");
    EXPECT_STREQ(diagArgs[4], "****");
}

TEST_F(CommandLine, DisabledItemsAreNeitherFoundNorListed) {
    uint32_t flags = diagDisableItem(&diagSystem_menu, "por", 0);
    EXPECT_EQ(flags, DIAG_ITEM_DISABLED);
    EXPECT_EQ(parse("sys/ports"), "Unknown command \n");
    cliRun.showMenu = 1;
    con().clearOutput();
    diagCLI_showMenu();
    EXPECT_EQ(out().find("    ports "), std::string::npos);
    EXPECT_EQ(diagDisableItem(&diagSystem_menu, "ports", 1), 0u);
    EXPECT_EQ(parse("/sys/ports").rfind("    System #      Type    # (m/u/ p)\n", 0), 0u);
    // Hidden items keep their other flags.
    EXPECT_EQ(diagDisableItem(&diagEEProm_menu, "_vinit", 0),
              DIAG_ITEM_HIDDEN | DIAG_ITEM_DISABLED);
    EXPECT_EQ(diagDisableItem(&diagEEProm_menu, "_v", 1), DIAG_ITEM_HIDDEN);
    EXPECT_EQ(diagDisableItem(&diagSystem_menu, "nosuch", 0), 0u);
}

TEST_F(CommandLine, ListingFollowsTheVerbosity) {
    cliRun.showMenu = 1;
    diagCLI_showMenu();
    std::string shown = out();
    std::string start = "\n[Main Menu]\n- System " + std::string(69, '-') +
                        "\n    system   -  System Menu" + std::string(37, ' ') + "\n";
    EXPECT_EQ(shown.substr(0, start.size()), start);
    EXPECT_EQ(cliRun.showMenu, 0);

    EXPECT_EQ(diagCLI_verbose(0), 0);
    cliRun.showMenu = 1;
    con().clearOutput();
    diagCLI_showMenu();
    EXPECT_EQ(out(), "");
    diagCLI_verbose(1);
}

class Login : public CommandLine {};

TEST_F(Login, UsersOfTheCurrentRecord) {
    struct Case {
        const char *name;
        const char *password;
        int user;  // -1 when refused
    };
    configUser &bob = cur_cfg->user[3];
    bob = {};
    bob.inUse = 1;
    bob.level = CONFIG_LEVEL_USER;
    std::strcpy(bob.name, "bob");
    std::strcpy(bob.password, "builder");
    configUser &old = cur_cfg->user[4];
    old = {};
    std::strcpy(old.name, "old");
    std::strcpy(old.password, "gone");
    const std::vector<Case> cases = {
        {"admin", "vortu", 0},  {"bob", "builder", 3},  {"admin", "wrong", -1},
        {"Admin", "vortu", -1}, {"admin", "Vortu", -1}, {"admin", "vortux", -1},
        {"bob", "vortu", -1},   {"old", "gone", -1},  // not in use
        {"nobody", "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.password);
        con().reset(OPT_CRMOD);
        con().type(std::string(c.name) + "\r");
        con().type(std::string(c.password) + "\r");
        cliRun.loggedInUser = -1;
        EXPECT_EQ(diagCLI_login(), c.user >= 0 ? 1 : 0);
        EXPECT_EQ(cliGetLoggedInUser(), c.user);
        std::string expected = "\nEnter username: " + std::string(c.name) + "\nEnter password: ";
        expected += c.user >= 0 ? "\n" : "\nInvalid userid/password ! Please try again.\n";
        EXPECT_EQ(out(), expected);
    }
    diagConfigInit();
}

TEST_F(Login, NameIsAskedForUntilGivenAndCutTo15) {
    con().type("\r");
    con().type("  \r");  // blanks are a name (that no user has)
    con().type("x\r");
    cliRun.loggedInUser = -1;
    EXPECT_EQ(diagCLI_login(), 0);
    EXPECT_EQ(out(),
              "\nEnter username: \n\nEnter username:   \nEnter password: "
              "\nInvalid userid/password ! Please try again.\n");

    // A name of 16 characters keeps 15 (the 16th rings the bell); the password keeps 15 too.
    con().reset(OPT_CRMOD);
    con().type("adminXXXXXXXXXXX\r");
    con().type("vortu\r");
    EXPECT_EQ(diagCLI_login(), 0);
}

TEST_F(Login, AdministratorPasswordIsABoardSetting) {
    host::setSetting("admin-password", "n3w-Secret");
    diagConfigInit();
    EXPECT_STREQ(factory_config.user[0].password, "n3w-Secret");
    con().type("admin\r");
    con().type("vortu\r");
    EXPECT_EQ(diagCLI_login(), 0);
    con().reset(OPT_CRMOD);
    con().type("admin\r");
    con().type("n3w-Secret\r");
    EXPECT_EQ(diagCLI_login(), 1);
    EXPECT_EQ(out().find("n3w-Secret"), std::string::npos);

    // A setting longer than a password is kept to the 15 characters a login can type.
    host::setSetting("admin-password", "0123456789abcdefghij");
    diagConfigInit();
    EXPECT_STREQ(current_config.user[0].password, "0123456789abcde");
    con().reset(OPT_CRMOD);
    con().type("admin\r");
    con().type("0123456789abcdefghij\r");
    EXPECT_EQ(diagCLI_login(), 1);

    host::setSetting("admin-password", "vortu");
    diagConfigInit();
}

TEST(ConfigRecord, FactoryRecord) {
    diagConfigInit();
    EXPECT_EQ(cur_cfg, &current_config);
    EXPECT_EQ(fac_cfg, &factory_config);
    EXPECT_EQ(std::memcmp(&current_config, &factory_config, sizeof(configRecord)), 0);
    EXPECT_EQ(current_config.magic, 0xAABBCCDEu);
    const configPort none = {};
    EXPECT_EQ(std::memcmp(&current_config.port[0], &none, sizeof(none)), 0);
    for (int p = 1; p <= 30; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(current_config.port[p].speed, 0u);
        EXPECT_EQ(current_config.port[p].shutdown, 0u);
        EXPECT_EQ(current_config.port[p].duplex, 1u);
        for (uint32_t w : current_config.port[p].unused) EXPECT_EQ(w, 0u);
    }
    const configUser &admin = current_config.user[0];
    EXPECT_EQ(admin.inUse, 1u);
    EXPECT_EQ(admin.level, 1u);
    EXPECT_STREQ(admin.name, "admin");
    EXPECT_STREQ(admin.password, "vortu");
    const configUser free = {};
    for (int u = 1; u < 10; ++u)
        EXPECT_EQ(std::memcmp(&current_config.user[u], &free, sizeof(free)), 0) << u;

    // A changed current record is made a factory copy again.
    current_config.user[0].password[0] = 'X';
    current_config.port[5].shutdown = 1;
    diagConfigInit();
    EXPECT_EQ(std::memcmp(&current_config, &factory_config, sizeof(configRecord)), 0);
}

TEST_F(CommandLine, LinuxCommandNeverReachesTheHost) {
    char path[] = "/tmp/qel-linux-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::unlink(path);
    con().type(std::string("touch ") + path + "\r");
    con().type("\r");
    con().type("q\r");
    std::string shown = parse("linux");
    EXPECT_EQ(shown, std::string("\nLinux system command (use 'q' to quit)\n\n> touch ") + path +
                         "\n> \n> q\n");
    struct stat st;
    EXPECT_NE(::stat(path, &st), 0) << "the host ran the command";
    EXPECT_EQ(con().untyped(), 0u);
}

}  // namespace

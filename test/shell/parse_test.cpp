// The shell's words: the name rule, the tokeniser with variables, the word cursor, keyword tables
// (with the interactive walk on a pseudo-terminal), bit masks by name and parseEndOk.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/os/clib.h"
#include "host/os/internal/host_channel.h"
#include "host/os/io/iosys.h"
#include "host/os/io/tty.h"
#include "sal/appl/config.h"
#include "shell/parse.h"
#include "shell/util.h"
#include "shell/script/variable.h"
#include "test/shell/shell_fixture.h"
#include "test/shell/pty_console.h"
#include "test/support/host_term.h"

namespace {

TEST(ShellParseCmp, Table) {
    struct Case {
        const char *name, *word;
        int want;
    } cases[] = {{"DeBugMod", "debugmod", 1},
                 {"DeBugMod", "DEBUGM", 1},
                 {"DeBugMod", "dbm", 1},
                 {"DeBugMod", "debug", 0},
                 {"DeBugMod", "db", 0},
                 {"DeBug", "deb", 1},
                 {"DeBug", "db", 1},
                 {"DeBug", "DEBUG", 1},
                 {"DeBug", "de", 0},
                 {"?", "??", 0},
                 {"??", "?", 1},
                 {"LISTmem", "listm", 1},
                 {"LISTmem", "lis", 0},
                 {"MmuDeBuG", "mdbg", 1},
                 {"DeBug", "debugx", 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(parse_cmp(c.name, c.word, 0), c.want) << c.name << " " << c.word;
    }
    // With '=' as terminator a prefix needs the '='.
    EXPECT_EQ(parse_cmp("Port", "po=3", '='), 1);
    EXPECT_EQ(parse_cmp("Port", "po", '='), 0);
    EXPECT_EQ(parse_cmp("Port", "P", '='), 1);
}

std::vector<std::string> words(const args_t &a) {
    std::vector<std::string> w;
    for (int i = 0; i < a.arg_count; ++i) w.push_back(a.arg_words[i]);
    return w;
}

using Words = std::vector<std::string>;

class ShellTokens : public shelltest::UnitZero {
  protected:
    void SetUp() override {
        ASSERT_EQ(var_set("x", "1 2", 0, 0), 0);
        var_unset("unset_here", 0, 1, 0);
        parse_user_var_get = diag_user_var_get;
        diag_user_var_unit = 0;
        a_ = std::make_unique<args_t>();
    }
    void TearDown() override {
        var_unset("x", 0, 1, 0);
        parse_user_var_get = nullptr;
        diag_user_var_unit = -1;
    }
    std::unique_ptr<args_t> a_;
};

TEST_F(ShellTokens, WordsTable) {
    ASSERT_EQ(var_set("semi", "b;c", 0, 0), 0);
    ASSERT_EQ(var_set("self", "$self.", 0, 0), 0);
    ASSERT_EQ(var_set("?", "-2", 0, 0), 0);
    struct Case {
        const char *text;
        Words want;
    } cases[] = {
        {"echo 'a b' c", {"echo", "a b", "c"}},
        {"echo \"d $x\"", {"echo", "d 1 2"}},
        {"echo $x", {"echo", "1", "2"}},
        {"echo $unset_here end", {"echo", "end"}},
        {"echo a\\ b c\\;d", {"echo", "a b", "c;d"}},
        {"echo $? $?x $?unset_here", {"echo", "-2", "1", "0"}},
        {"echo ${x}y", {"echo", "1", "2y"}},
        {"echo '$x' \"\"", {"echo", "$x", ""}},
        {"echo @x", {"echo", "1", "2"}},
        {"echo a$semi d", {"echo", "ab"}},
        {"echo $self", {"echo", "........."}},  // nine values deep, then none
        {"  \t", {}},
        {"echo $?feature_led_proc $?feature_nothing_such", {"echo", "1", "0"}},
        {"ab\"c d\"e f", {"abc de", "f"}},  // quotes and blanks inside a run of letters
        {"p$x q@x", {"p1", "2", "q1", "2"}},
        {"a'$x'b\tc", {"a$xb", "c"}},
    };
    for (const Case &c : cases) {
        const char *rest = "junk";
        ASSERT_EQ(diag_parse_args(c.text, &rest, a_.get()), 0) << c.text;
        EXPECT_EQ(words(*a_), c.want) << c.text;
        EXPECT_EQ(rest, nullptr) << c.text;
    }
    var_unset("semi", 0, 1, 0);
    var_unset("self", 0, 1, 0);
    var_unset("?", 0, 1, 0);
}

// Values at and beyond the inline buffer of a reference's level expand whole, a hook's too.
TEST_F(ShellTokens, LongValuesExpandWhole) {
    for (size_t n : {size_t(127), size_t(128), size_t(300)}) {
        const std::string value(n, 'v');
        ASSERT_EQ(var_set("long", value.c_str(), 0, 0), 0);
        ASSERT_EQ(diag_parse_args("echo ${long}.", nullptr, a_.get()), 0) << n;
        EXPECT_EQ(words(*a_), (Words{"echo", value + "."})) << n;
    }
    var_unset("long", 0, 1, 0);
    static std::string hooked;
    hooked.assign(200, 'h');
    parse_user_var_get = [](const char *name) -> const char * {
        return std::strcmp(name, "hooked") == 0 ? hooked.c_str() : nullptr;
    };
    ASSERT_EQ(diag_parse_args("echo $hooked", nullptr, a_.get()), 0);
    EXPECT_EQ(words(*a_), (Words{"echo", hooked}));
}

TEST_F(ShellTokens, StatementsAndRest) {
    const char *line = "a b; c";
    const char *rest = nullptr;
    ASSERT_EQ(diag_parse_args(line, &rest, a_.get()), 0);
    EXPECT_EQ(words(*a_), (Words{"a", "b"}));
    EXPECT_EQ(rest, line + 4);
    ASSERT_EQ(diag_parse_args(nullptr, &rest, a_.get()), 0);
    EXPECT_EQ(a_->arg_count, 0);
    EXPECT_EQ(rest, nullptr);
}

TEST_F(ShellTokens, ErrorsAndConfigurationNames) {
    qeltest::CaptureStdout out;
    EXPECT_EQ(diag_parse_args("echo a\\", nullptr, a_.get()), -1);
    EXPECT_EQ(out.text(), "ERROR: Can't escape EOL\n");
    out.clear();
    EXPECT_EQ(diag_parse_args("echo 'a b", nullptr, a_.get()), -1);
    EXPECT_EQ(out.text(), "ERROR: Command line ended while in a quoted string\n");
    soctest::ScopedConfig config;
    config.set("shell_test_cfg", "v42");
    ASSERT_EQ(diag_parse_args("x $shell_test_cfg", nullptr, a_.get()), 0);
    EXPECT_EQ(words(*a_), (Words{"x", "v42"}));
    diag_user_var_unit = -1;  // without a unit: the global variable, and no features
    ASSERT_EQ(diag_parse_args("x $shell_test_cfg $?feature_led_proc", nullptr, a_.get()), 0);
    EXPECT_EQ(words(*a_), (Words{"x", "v42", "0"}));
}

TEST_F(ShellTokens, LimitsHold) {
    // 1,024 words fit; the 1,025th is refused with a message.
    std::string line;
    for (int i = 0; i < ARGS_CNT; ++i) line += "w ";
    ASSERT_EQ(diag_parse_args(line.c_str(), nullptr, a_.get()), 0);
    EXPECT_EQ(a_->arg_count, ARGS_CNT);
    line += "w";
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(diag_parse_args(line.c_str(), nullptr, a_.get()), -1);
        EXPECT_EQ(out.text(), "ERROR: Too many words in a statement (at most 1024)\n");
    }
    // Word text fills the 4,096 bytes with each word's terminator; a byte more is refused, never
    // cut, whether it is a character or a terminator.
    const struct {
        std::string text;
        int rv;
    } texts[] = {
        {std::string(4095, 'a'), 0},
        {std::string(4096, 'a'), -1},
        {std::string(4093, 'a') + " b", 0},
        {std::string(4093, 'a') + " bc", -1},
        {std::string(4094, 'a') + " \"\"", 0},
        {std::string(4095, 'a') + " \"\"", -1},
        {std::string(5000, 'a') + " y", -1},
        {"\"" + std::string(4095, 'q') + "\"", 0},
        {"\"" + std::string(4096, 'q') + "\"", -1},
    };
    for (const auto &t : texts) {
        qeltest::CaptureStdout out;
        EXPECT_EQ(diag_parse_args(t.text.c_str(), nullptr, a_.get()), t.rv) << t.text.size();
        EXPECT_EQ(out.text(), t.rv == 0 ? ""
                                        : "ERROR: Statement too long (at most 4095 characters "
                                          "of words)\n")
            << t.text.size();
    }
    // A variable name of 300 characters is cut at 255 and that name is looked up.
    std::string longname(300, 'n');
    ASSERT_EQ(var_set(longname.substr(0, 255).c_str(), "cut", 0, 0), 0);
    ASSERT_EQ(diag_parse_args(("e $" + longname).c_str(), nullptr, a_.get()), 0);
    EXPECT_EQ(words(*a_), (Words{"e", "cut"}));
    var_unset(longname.substr(0, 255).c_str(), 0, 1, 0);
    // A long value is copied whole.
    std::string value(1000, 'v');
    ASSERT_EQ(var_set("longv", value.c_str(), 0, 0), 0);
    ASSERT_EQ(diag_parse_args("e $longv", nullptr, a_.get()), 0);
    EXPECT_EQ(words(*a_), (Words{"e", value}));
    var_unset("longv", 0, 1, 0);
}

TEST_F(ShellTokens, CursorAndCopy) {
    ASSERT_EQ(diag_parse_args("cmd a b", nullptr, a_.get()), 0);
    EXPECT_EQ(args_left(a_.get()), 3);
    EXPECT_STREQ(args_next(a_.get()), "cmd");
    EXPECT_STREQ(args_peek(a_.get()), "a");
    args_back(a_.get());
    args_back(a_.get());
    EXPECT_EQ(a_->arg_next, 0);
    args_discard(a_.get());
    EXPECT_EQ(args_next(a_.get()), nullptr);
    EXPECT_EQ(args_peek(a_.get()), nullptr);
    auto copy = std::make_unique<args_t>();
    parse_args_copy(copy.get(), a_.get());
    std::memset(a_->arg_text, 0, sizeof a_->arg_text);
    EXPECT_STREQ(copy->arg_words[2], "b");
    qeltest::CaptureStdout out;
    copy->arg_next = 1;
    parse_arg_dump(copy.get());
    EXPECT_NE(out.text().find("argc=3 next=1\nparse_arg_dump: arg[0] = <cmd>\n"),
              std::string::npos);
}

// ---- keyword tables ----------------------------------------------------------------------------

class ShellKeys : public shelltest::UnitZero {
  protected:
    void SetUp() override { a_ = std::make_unique<args_t>(); }
    void line(const char *text) {
        ASSERT_EQ(diag_parse_args(text, nullptr, a_.get()), 0);
        a_->arg_command = "TEST";
    }
    std::unique_ptr<args_t> a_;
};

TEST_F(ShellKeys, PortAndPortBitMapInBothOrders) {
    for (int order = 0; order < 2; ++order) {
        struct Case {
            const char *text;
            int rv;
            bool port, pbm;
        } cases[] = {{"Port=3", 1, true, false},
                     {"PBM=ge0", 1, false, true},
                     {"po=3", 1, true, false},
                     {"Po", 0, false, false}};
        for (const Case &c : cases) {
            int port = -1;
            pbmp_t pbm{};
            parse_table_t pt;
            parse_table_init(0, &pt);
            if (order == 0) parse_table_add(&pt, "Port", PARSE_PORT, nullptr, &port, nullptr);
            parse_table_add(&pt, "PortBitMap", PARSE_PBMP, nullptr, &pbm, nullptr);
            if (order == 1) parse_table_add(&pt, "Port", PARSE_PORT, nullptr, &port, nullptr);
            line(c.text);
            EXPECT_EQ(parse_arg_eq(a_.get(), &pt), c.rv) << c.text;
            EXPECT_EQ(args_left(a_.get()), c.rv == 1 ? 0 : 1) << c.text;
            if (c.port) {
                EXPECT_EQ(port, 3) << c.text;
            }
            if (c.pbm) {
                EXPECT_EQ(pbm.pbits[0], 2u) << c.text;
            }
            parse_arg_eq_done(&pt);
        }
    }
}

TEST_F(ShellKeys, BareKeysAndBooleans) {
    int flag = 7;
    parse_table_t pt;
    parse_table_init(0, &pt);
    parse_table_add(&pt, "Verbose", PARSE_BOOL, nullptr, &flag, nullptr);
    line("Verbose");
    EXPECT_EQ(parse_arg_eq(a_.get(), &pt), -1);
    EXPECT_EQ(args_left(a_.get()), 1);
    parse_arg_eq_done(&pt);

    parse_table_init(0, &pt);
    parse_table_add(&pt, "Verbose", PARSE_BOOL | PARSE_F_BARE_OK, nullptr, &flag, nullptr);
    line("V");
    EXPECT_EQ(parse_arg_eq(a_.get(), &pt), 1);
    EXPECT_TRUE(pt.entries[0].type & PARSE_F_BARE);
    EXPECT_FALSE(pt.entries[0].type & PARSE_F_GIVEN);
    parse_arg_eq_done(&pt);

    struct Case {
        const char *value;
        int rv, want;
    } cases[] = {{"y", 1, 1},  {"on", 1, 1},  {"n", 1, 0}, {"off", 1, 0},
                 {"ok", 1, 1}, {"of", -1, 9}, {"1", 1, 1}, {"NOPE", 1, 0}};
    for (const Case &c : cases) {
        parse_table_init(0, &pt);
        parse_table_add(&pt, "Enable", PARSE_BOOL | PARSE_F_KEEP, nullptr, &flag, nullptr);
        flag = 9;
        std::string w = std::string("Enable=") + c.value;
        line(w.c_str());
        EXPECT_EQ(parse_arg_eq(a_.get(), &pt), c.rv) << c.value;
        EXPECT_EQ(flag, c.want) << c.value;
        parse_arg_eq_done(&pt);
    }
}

TEST_F(ShellKeys, KeepDefaultsAndStrings) {
    int kept = 41, dflt = 0;
    char *name = nullptr;
    parse_table_t pt;
    parse_table_init(0, &pt);
    parse_table_add(&pt, "Kept", PARSE_INT | PARSE_F_KEEP, reinterpret_cast<void *>(5), &kept,
                    nullptr);
    parse_table_add(&pt, "Dflt", PARSE_HEX, reinterpret_cast<void *>(5), &dflt, nullptr);
    parse_table_add(&pt, "Name", PARSE_STRING, const_cast<char *>("abc"), &name, nullptr);
    line("Name=first Name=second");
    EXPECT_EQ(parse_arg_eq(a_.get(), &pt), 2);
    EXPECT_EQ(kept, 41);
    EXPECT_EQ(dflt, 5);
    EXPECT_STREQ(name, "second");
    EXPECT_TRUE(pt.entries[2].type & PARSE_F_GIVEN);
    EXPECT_FALSE(pt.entries[1].type & PARSE_F_GIVEN);
    parse_arg_eq_done(&pt);
    EXPECT_EQ(name, nullptr);  // freed by the table
}

TEST_F(ShellKeys, HelpOnChoiceAndBitmap) {
    static const char *const choices[] = {"Auto", "Forced", "Off", nullptr};
    int choice = 0;
    pbmp_t pbm{};
    parse_table_t pt;
    parse_table_init(0, &pt);
    parse_table_add(&pt, "Mode", PARSE_CHOICE, nullptr, &choice, choices);
    parse_table_add(&pt, "PortBitMap", PARSE_PBMP, nullptr, &pbm, nullptr);
    qeltest::CaptureStdout out;
    line("Mode=?");
    EXPECT_EQ(parse_arg_eq(a_.get(), &pt), -1);
    EXPECT_EQ(out.text(), "\tAuto\n\tForced\n\tOff\n");
    out.clear();
    line("Mode=bad");
    EXPECT_EQ(parse_arg_eq(a_.get(), &pt), -1);
    EXPECT_EQ(out.text(), "Invalid selection: bad\n\tAuto\n\tForced\n\tOff\n");
    out.clear();
    line("PBM=?");
    EXPECT_EQ(parse_arg_eq(a_.get(), &pt), -1);
    EXPECT_EQ(out.text(),
              "Examples:\n  fe ge e fe5 fe8-fe15 fe0-fe46:2 fe:2 fe0,ge1,cpu\n"
              "  1,25,27 none 0x0 all 0xbffffff\n");
    out.clear();
    line("m=f");
    EXPECT_EQ(parse_arg_eq(a_.get(), &pt), 1);
    EXPECT_EQ(choice, 1);
    parse_arg_eq_done(&pt);
}

// Each value kind: what it stores from a good value, and what a bad one prints.
TEST_F(ShellKeys, ValueKindsTable) {
    int i = 0, port = 0, mp[2] = {};
    uint32_t ip = 0, mode = 0;
    uint8_t mac[6] = {}, ip6[16] = {};
    pbmp_t pb{};
    struct Case {
        const char *name;
        parse_type_t type;
        void *result;
        const char *word;
        int rv;
        const char *printed;
    } cases[] = {
        {"Int", PARSE_INT, &i, "Int=0x10", 1, ""},
        {"Int", PARSE_INT, &i, "Int=12a", -1, ""},
        {"Int", PARSE_INT | PARSE_F_ZERO_PORT, &i, "Int=3", 1,
         "WARNING: using deprecated zero based port parsing\n"},
        {"IP", PARSE_IPADDR, &ip, "IP=10.1.2.3", 1, ""},
        {"IP", PARSE_IPADDR, &ip, "IP=10.1.2", -1,
         "Expecting IP address in the format w.x.y.z or 0x<value>\n"},
        {"Mac", PARSE_MACADDR, mac, "Mac=0x0102", 1, ""},
        {"Mac", PARSE_MACADDR, mac, "Mac=1:2", -1,
         "Expected MAC address in the format xx:xx:xx:xx:xx:xx or 0x<value>\n"},
        {"IP6", PARSE_IP6ADDR, ip6, "IP6=1:2:3:4:5:6:7:8", 1, ""},
        {"IP6", PARSE_IP6ADDR, ip6, "IP6=1::8", -1,
         "Expecting IPV6 address in the format AAAA:BBBB:CCCC:DDDD:EEEE:FFFF:GGGG:HHHH\n"},
        {"Port", PARSE_PORT, &port, "Port=ge2", 1, ""},
        {"Port", PARSE_PORT, &port, "Port=xe9", -1,
         "Invalid port \"xe9\"\nExamples: fe0 ge1 3 cpu0 any\n"},
        {"MP", PARSE_MODPORT, mp, "MP=2.4", 1, ""},
        {"MP", PARSE_MODPORT, mp, "MP=?", -1, "<mod>.<port> or port:  2.4 fe0 cpu0 any\n"},
        {"Mode", PARSE_PORTMODE, &mode, "Mode=100,pause", 1, ""},
        {"Mode", PARSE_PORTMODE, &mode, "Mode=fast", -1,
         "Invalid port mode string.\nExamples: 1000full,100,10,pause 100,pause_tx,pause_rx\n"},
        {"PBM", PARSE_PBMP, &pb, "PBM=fe0,", -1,
         "Invalid port bitmap \"fe0,\"\nExamples:\n  fe ge e fe5 fe8-fe15 fe0-fe46:2 fe:2 "
         "fe0,ge1,cpu\n  1,25,27 none 0x0 all 0xbffffff\n"},
    };
    for (const Case &c : cases) {
        parse_table_t pt;
        parse_table_init(0, &pt);
        // Kept: a later case's failure leaves an earlier case's value in place.
        parse_table_add(&pt, c.name, c.type | PARSE_F_KEEP, nullptr, c.result, nullptr);
        qeltest::CaptureStdout out;
        line(c.word);
        EXPECT_EQ(parse_arg_eq(a_.get(), &pt), c.rv) << c.word;
        EXPECT_EQ(out.text(), c.printed) << c.word;
        parse_arg_eq_done(&pt);
    }
    EXPECT_EQ(ip, 0x0a010203u);
    EXPECT_EQ(mac[4], 1);
    EXPECT_EQ(mac[5], 2);
    EXPECT_EQ(ip6[15], 8);
    EXPECT_EQ(port, 3);
    EXPECT_EQ(mp[0], 2);
    EXPECT_EQ(mp[1], 4);
    EXPECT_EQ(mode, 0xc00u | 0xcu);
}

TEST_F(ShellKeys, GrowthByThirtyTwo) {
    parse_table_t pt;
    parse_table_init(0, &pt);
    static int results[40];
    static char names[40][16];
    for (int i = 0; i < 31; ++i) {
        std::snprintf(names[i], sizeof names[i], "K%d", i);
        ASSERT_EQ(parse_table_add(&pt, names[i], PARSE_INT, nullptr, &results[i], nullptr), 0);
    }
    EXPECT_EQ(pt.allocated, 32);
    ASSERT_EQ(parse_table_add(&pt, "K31", PARSE_INT, nullptr, &results[31], nullptr), 0);
    EXPECT_EQ(pt.allocated, 64);
    EXPECT_STREQ(pt.entries[0].name, "K0");
    // A growth that finds no memory keeps the entries.
    for (int i = 32; i < 63; ++i)
        parse_table_add(&pt, "X", PARSE_INT, nullptr, &results[0], nullptr);
    sal_alloc_fail_next("parse_tab");
    qeltest::CaptureStdout out;
    EXPECT_EQ(parse_table_add(&pt, "Y", PARSE_INT, nullptr, &results[0], nullptr), -1);
    EXPECT_EQ(pt.allocated, 64);
    EXPECT_EQ(pt.count, 63);
    parse_arg_eq_done(&pt);
    EXPECT_EQ(pt.entries, nullptr);
}

// A table in the caller's room allocates nothing until it outgrows it, then moves its entries;
// the end frees only what it allocated.
TEST_F(ShellKeys, TableInCallersRoom) {
    static int results[8];
    parse_key_t room[4];
    parse_table_t pt;
    parse_table_init_in(0, &pt, room, 4);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(parse_table_add(&pt,
                                  i == 0   ? "Alpha"
                                  : i == 1 ? "Beta"
                                           : "Gamma",
                                  PARSE_INT, nullptr, &results[i], nullptr),
                  0);
    EXPECT_EQ(pt.entries, room);
    args_t a;
    ASSERT_EQ(diag_parse_args("Beta=7", nullptr, &a), 0);
    cmd_result_t result;
    EXPECT_EQ(parseEndOk(&a, &pt, &result), 1);
    EXPECT_EQ(results[1], 7);
    EXPECT_EQ(pt.entries, nullptr);  // the room is left as it is
    parse_table_init_in(0, &pt, room, 4);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(parse_table_add(&pt, "K", PARSE_INT, nullptr, &results[i], nullptr), 0);
    EXPECT_NE(pt.entries, room);
    EXPECT_EQ(pt.count, 5);
    EXPECT_EQ(pt.entries[0].result, &results[0]);
    EXPECT_EQ(pt.entries[4].result, &results[4]);
    parse_arg_eq_done(&pt);  // frees the grown entries, never the room
    EXPECT_EQ(pt.entries, nullptr);
    // Fixed keys copied in, each given the table's unit; too many for the room are added.
    const parse_key_t keys[3] = {{"Alpha", -1, PARSE_INT, nullptr, &results[5], nullptr},
                                 {"Beta", -1, PARSE_INT, nullptr, &results[6], nullptr},
                                 {"Gamma", -1, PARSE_INT, nullptr, &results[7], nullptr}};
    for (int size : {4, 2}) {
        parse_table_init_with(1, &pt, room, size, keys, 3);
        EXPECT_EQ(pt.count, 3) << size;
        EXPECT_EQ(pt.entries == room, size == 4) << size;
        EXPECT_STREQ(pt.entries[2].name, "Gamma");
        EXPECT_EQ(pt.entries[2].unit, 1);
        ASSERT_EQ(diag_parse_args("Gamma=9", nullptr, &a), 0);
        EXPECT_EQ(parseEndOk(&a, &pt, &result), 1);
        EXPECT_EQ(results[7], 9);
        results[7] = 0;
    }
}

TEST_F(ShellKeys, ParseEndOk) {
    int speed = 100;
    parse_table_t pt;
    cmd_result_t rv = 99;
    qeltest::CaptureStdout out;
    parse_table_init(0, &pt);
    parse_table_add(&pt, "SPeed", PARSE_INT | PARSE_F_KEEP, nullptr, &speed, nullptr);
    line("");
    EXPECT_EQ(parseEndOk(a_.get(), &pt, &rv), 0);
    EXPECT_EQ(rv, CMD_OK);
    EXPECT_EQ(out.text(), "Current settings:\n\tSPeed=100\n");
    out.clear();
    parse_table_init(0, &pt);
    parse_table_add(&pt, "SPeed", PARSE_INT, nullptr, &speed, nullptr);
    line("sp=10 bogus");
    EXPECT_EQ(parseEndOk(a_.get(), &pt, &rv), 0);
    EXPECT_EQ(rv, CMD_FAIL);
    EXPECT_EQ(out.text(), "TEST: Error: Unknown option: bogus\n");
    parse_table_init(0, &pt);
    parse_table_add(&pt, "SPeed", PARSE_INT, nullptr, &speed, nullptr);
    line("sp=1000");
    EXPECT_EQ(parseEndOk(a_.get(), &pt, &rv), 1);
    EXPECT_EQ(rv, CMD_OK);
    EXPECT_EQ(speed, 1000);
    EXPECT_EQ(pt.entries, nullptr);
}

TEST_F(ShellKeys, FormatSettings) {
    int port = 4, mp[2] = {-1, 1};
    pbmp_t pbm{{0x3, 0}};
    uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
    char *s = nullptr;
    uint32_t mode = 0x2c;
    parse_table_t pt;
    parse_table_init(0, &pt);
    parse_table_add(&pt, "Port", PARSE_PORT, nullptr, &port, nullptr);
    parse_table_add(&pt, "PBM", PARSE_PBMP, nullptr, &pbm, nullptr);
    parse_table_add(&pt, "Mac", PARSE_MACADDR, nullptr, mac, nullptr);
    parse_table_add(&pt, "MP", PARSE_MODPORT, nullptr, mp, nullptr);
    parse_table_add(&pt, "S", PARSE_STRING, nullptr, &s, nullptr);
    parse_table_add(&pt, "Mode", PARSE_PORTMODE, nullptr, &mode, nullptr);
    qeltest::CaptureStdout out;
    parse_eq_format(&pt);
    EXPECT_EQ(out.text(),
              "\tPort=ge3, 4\n\tPBM=0x0000000000000003, cpu,ge0\n"
              "\tMac=00:01:02:03:04:05\n\tMP=--.ge0 (1)\n\tS=<none>\n"
              "\tMode=1000full,100\n");
    parse_arg_eq_done(&pt);
}

// The interactive walk over a console line on a pseudo-terminal.
class ShellPrompt : public ShellKeys {
  protected:
    void SetUp() override {
        ShellKeys::SetUp();
        ASSERT_TRUE(console_.open("ShellPrompt"));
    }
    void TearDown() override {
        console_.close();
        ShellKeys::TearDown();
    }
    std::string seenUntil(const std::string &text) { return console_.seenUntil(text); }
    shelltest::PtyConsole console_;
};

TEST_F(ShellPrompt, EmptyAnswerDashAndEndOfInput) {
    int count = 3, port = 0;
    int skipped = 5;
    char *label = nullptr;
    parse_table_t pt;
    parse_table_init(0, &pt);
    parse_table_add(&pt, "Count", PARSE_INT, reinterpret_cast<void *>(3), &count, nullptr);
    parse_table_add(&pt, "Hidden", PARSE_INT | PARSE_F_NOPROMPT, reinterpret_cast<void *>(5),
                    &skipped, nullptr);
    parse_table_add(&pt, "Label", PARSE_STRING, const_cast<char *>("lab"), &label, nullptr);
    parse_table_add(&pt, "Port", PARSE_PORT, reinterpret_cast<void *>(1), &port, nullptr);
    std::string seen;
    std::thread typist([&] {
        seen += seenUntil("Count[3] ");
        console_.type("-\r");  // on the first key: asked again
        seen += seenUntil("Count[3] ");
        console_.type("\r");  // keeps 3
        seen += seenUntil("Label[lab] ");
        console_.type("-\r");  // back to Count, past Hidden
        seen += seenUntil("Count[3] ");
        console_.type("7\r");
        seen += seenUntil("Label[lab] ");
        console_.hangUp();  // end of input: the rest keep their shown values
    });
    line("=");
    EXPECT_EQ(parse_arg_eq(a_.get(), &pt), 4);
    typist.join();
    vx::fflush(vx::stdoutFp());
    EXPECT_EQ(count, 7);
    EXPECT_EQ(skipped, 5);
    EXPECT_STREQ(label, "lab");
    EXPECT_EQ(port, 1);
    EXPECT_TRUE(pt.entries[3].type & PARSE_F_GIVEN);
    parse_arg_eq_done(&pt);
}

// ---- bit masks by name -------------------------------------------------------------------------

const parse_pm_t kClasses[] = {{"ERRor", 0x1}, {"WARN", 0x2},        {"VERbose", 0x4},
                               {"L2", 0x8},    {"@everything", 0xf}, {nullptr, 0}};

TEST(ShellMasks, EditAndFormat) {
    uint32_t mask = 0x8;
    EXPECT_EQ(parse_mask("-L2", kClasses, &mask), 0);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(parse_mask("L2", kClasses, &mask), 0);
    EXPECT_EQ(mask, 0x8u);
    EXPECT_EQ(parse_mask("L2", kClasses, &mask), 0);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(parse_mask("+err", kClasses, &mask), 0);
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(parse_mask("+everything", kClasses, &mask), 0);
    EXPECT_EQ(mask, 0xfu);
    EXPECT_EQ(parse_mask("nothing", kClasses, &mask), -1);
    EXPECT_EQ(mask, 0xfu);
    qeltest::CaptureStdout out;
    parse_mask_format(12, kClasses, 0x7);
    EXPECT_EQ(out.text(), "ERRor WARN\nVERbose\n");
    out.clear();
    parse_mask_format(80, kClasses, 0);
    EXPECT_EQ(out.text(), "\n");
}

TEST(ShellMasks, Lookup) {
    struct Row {
        const char *name;
        int v;
    } rows[] = {{"PortBitMap", 1}, {"Port", 2}, {"Speed", 3}};
    EXPECT_EQ(parse_lookup("port", rows, sizeof(Row), 3), &rows[1]);
    EXPECT_EQ(parse_lookup("pbm", rows, sizeof(Row), 3), &rows[0]);
    EXPECT_EQ(parse_lookup("sp", rows, sizeof(Row), 3), &rows[2]);
    EXPECT_EQ(parse_lookup("", rows, sizeof(Row), 3), nullptr);
    EXPECT_EQ(parse_lookup("x", rows, sizeof(Row), 3), nullptr);
}

}  // namespace

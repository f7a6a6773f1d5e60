// The L2 command on unit 0 over the chip model: its forms checked through the switch API.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dsw/dispatch.h"
#include "dsw/l2/l2.h"
#include "sal/appl/io.h"
#include "sal/shared/macaddr.h"
#include "shell/commands.h"
#include "shell/l2/l2.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"
#include "dsw/records.h"
#include "test/shell/port_fixture.h"

namespace {

using porttest::kGe5;
using porttest::kGe6;

// Runs the L2 command line by line on unit 0 and checks each form twice where it can: by the
// printed text and by reading the address table back with the dsw_l2 calls. The command keeps
// address, bitmap, VLAN and count values between lines, so the order of the lines within a test
// matters: a line that leaves out a value takes what an earlier one left.
class ShellL2Cmd : public porttest::ShellPortCmd {
  protected:
    void SetUp() override {
        ShellPortCmd::SetUp();
        // The remembered values live as long as the program: start each test from known ones.
        l2StartValues();
    }
    // Looks up one address in one VLAN. Any non-zero answer from the API counts as absent. The
    // record is copied to out on a miss as well, so callers read it only after this has returned
    // true.
    bool present(const char *mac, int vlan, dsw_l2_addr_t *out = nullptr) {
        dsw_mac_t m;
        EXPECT_EQ(parse_macaddr(mac, m), 0);
        dsw_l2_addr_t a;
        const bool found = dsw_l2_addr_get(0, m, dsw_vlan_t(vlan), &a) == 0;
        if (out != nullptr) *out = a;
        return found;
    }
};

// One address is handed out per port in bitmap order, counting up from MACaddress with a carry
// between bytes: ge5 takes ...:00:ff and ge6 takes ...:01:00.
TEST_F(ShellL2Cmd, AddGivesEachPortTheNextAddress) {
    std::string out;
    ASSERT_EQ(run("l2 add PortBitMap=ge5,ge6 MACaddress=00:00:00:00:00:ff Vlanid=1", &out), CMD_OK);
    EXPECT_NE(out.find("ADD: mac=00:00:00:00:00:ff vlan=1 modid=0 port=6/ge5 ReplacePriority\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ADD: mac=00:00:00:00:01:00 vlan=1 modid=0 port=7/ge6 ReplacePriority\n"),
              std::string::npos)
        << out;
    dsw_l2_addr_t a;
    ASSERT_TRUE(present("00:00:00:00:00:ff", 1, &a));
    EXPECT_EQ(a.port, kGe5);
    ASSERT_TRUE(present("00:00:00:00:01:00", 1, &a));
    EXPECT_EQ(a.port, kGe6);
    // No address is given, so the count goes on from the last one added: ...:01:00 plus one is
    // ...:01:01, still in VLAN 1.
    ASSERT_EQ(run("l2 add PortBitMap=ge7", &out), CMD_OK);
    EXPECT_TRUE(present("00:00:00:00:01:01", 1));
    // Without arguments, add changes nothing and prints the remembered values. rfind from position
    // 0 can match only at the start, so this is a prefix check.
    ASSERT_EQ(run("l2 add", &out), CMD_OK);
    EXPECT_EQ(out.rfind("Current settings:\n", 0), 0u) << out;
    // The subcommand may be in capitals but may not be cut short: "ADD" is taken, "ad" gets the
    // usage text.
    ASSERT_EQ(run("l2 ADD PortBitMap=ge8", &out), CMD_OK);
    EXPECT_EQ(run("l2 ad PortBitMap=ge8", &out), CMD_USAGE);
    // l2 show with a bitmap lists that port's entries only.
    ASSERT_EQ(run("l2 show PortBitMap=ge5", &out), CMD_OK);
    EXPECT_NE(out.find("mac=00:00:00:00:00:ff vlan=1 modid=0 port=6/ge5"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("port=7/ge6"), std::string::npos) << out;
    // The show before named ge5, yet the bare one lists ge6 too: the filter applies to its own
    // line only.
    ASSERT_EQ(run("l2 show", &out), CMD_OK);
    EXPECT_NE(out.find("port=7/ge6"), std::string::npos) << out;
}

// With the console off (and no log file) the ADD lines go nowhere: the entries are still added,
// each port its next address, and the lines come back with the console.
TEST_F(ShellL2Cmd, AddWithTheConsoleOffAddsSilently) {
    std::string out;
    // A guard object, because a failing ASSERT returns from the test at once; the destructor still
    // turns the console back on for the tests that follow.
    struct ConsoleOff {
        ConsoleOff() { printk_cons_enable(0); }
        ~ConsoleOff() { printk_cons_enable(1); }
    };
    {
        // The inner block ends the silence before the next run, whose output is compared.
        ConsoleOff off;
        ASSERT_EQ(run("l2 add PortBitMap=ge5,ge6 MACaddress=00:00:00:00:02:ff Vlanid=1", &out),
                  CMD_OK);
        EXPECT_EQ(out, "");
    }
    dsw_l2_addr_t a;
    ASSERT_TRUE(present("00:00:00:00:02:ff", 1, &a));
    EXPECT_EQ(a.port, kGe5);
    ASSERT_TRUE(present("00:00:00:00:03:00", 1, &a));
    EXPECT_EQ(a.port, kGe6);
    ASSERT_EQ(run("l2 add PortBitMap=ge7", &out), CMD_OK);
    // The silent add moved the remembered address on as well: ...:02:ff and ...:03:00 were used,
    // so ge7 gets ...:03:01. Comparing the whole text also shows that none of the withheld lines
    // turn up late.
    EXPECT_EQ(out, "ADD: mac=00:00:00:00:03:01 vlan=1 modid=0 port=8/ge7 ReplacePriority\n");
}

TEST_F(ShellL2Cmd, EmptyBitmapAddsNothing) {
    std::string out;
    // The address is valid and new, so the empty bitmap is the one reason for the failure; the
    // lookup then shows that no entry was made before the error.
    EXPECT_EQ(run("l2 add PortBitMap=none MACaddress=00:00:00:00:00:42", &out), CMD_FAIL);
    EXPECT_EQ(out, "L2 ERROR: empty port bitmap\n");
    EXPECT_FALSE(present("00:00:00:00:00:42", 1));
}

TEST_F(ShellL2Cmd, DelCountsAndKeepsTheCountOnAFailure) {
    std::string out;
    ASSERT_EQ(run("l2 add PortBitMap=ge5,ge6 MACaddress=00:00:00:00:00:ff Vlanid=1", &out), CMD_OK);
    // Count walks the addresses the way add does, so 2 starting at ...:00:ff removes that one and
    // ...:01:00.
    ASSERT_EQ(run("l2 del MACaddress=00:00:00:00:00:ff Count=2", &out), CMD_OK);
    EXPECT_FALSE(present("00:00:00:00:00:ff", 1));
    EXPECT_FALSE(present("00:00:00:00:01:00", 1));
    // After a delete that succeeds, the remembered Count is back at 1; the bare form shows it.
    ASSERT_EQ(run("l2 del", &out), CMD_OK);
    EXPECT_NE(out.find("Count=1"), std::string::npos) << out;
    // The second address missing: the first stays deleted and Count keeps 2.
    ASSERT_EQ(run("l2 add PortBitMap=ge5 MACaddress=00:00:00:00:00:10", &out), CMD_OK);
    // Only ...:00:10 exists, so the second step, ...:00:11, fails. The command stops with an error
    // and does not put the first address back.
    EXPECT_EQ(run("l2 del MACaddress=00:00:00:00:00:10 Count=2", &out), CMD_FAIL);
    EXPECT_NE(out.find("L2: ERROR: "), std::string::npos) << out;
    EXPECT_FALSE(present("00:00:00:00:00:10", 1));
    ASSERT_EQ(run("l2 del", &out), CMD_OK);
    EXPECT_NE(out.find("Count=2"), std::string::npos) << out;
    // Count=1 is spelled out because 2 is still remembered. The address went in the failed run, so
    // even a single delete finds nothing.
    ASSERT_EQ(run("l2 del MACaddress=00:00:00:00:00:10 Count=1", &out), CMD_FAIL);
}

TEST_F(ShellL2Cmd, ClearByVlanAndPortKeepsStaticsUnlessAsked) {
    std::string out;
    ASSERT_EQ(run("l2 add PortBitMap=ge23 MACaddress=00:00:00:00:02:00 STatic=true", &out), CMD_OK);
    // This line gives no address and so adds ...:02:01, a non-static neighbour of the static
    // ...:02:00 on the same port and VLAN.
    ASSERT_EQ(run("l2 add PortBitMap=ge23 STatic=false", &out), CMD_OK);
    ASSERT_EQ(run("l2 clear Vlanid=1 Port=ge23 STatic=false", &out), CMD_OK);
    EXPECT_EQ(out, "L2: Deleting non-static addresses by VLAN and port\n");
    EXPECT_TRUE(present("00:00:00:00:02:00", 1));
    EXPECT_FALSE(present("00:00:00:00:02:01", 1));
    // STatic is left out here and the static entry goes too: the false given to the clear before
    // does not carry over.
    ASSERT_EQ(run("l2 clear Vlanid=1 Port=ge23", &out), CMD_OK);
    EXPECT_EQ(out, "L2: Deleting static and non-static addresses by VLAN and port\n");
    EXPECT_FALSE(present("00:00:00:00:02:00", 1));
    // A module alone is not one of the accepted combinations, so the reason is printed ahead of
    // the usage text.
    EXPECT_EQ(run("l2 clear Module=1", &out), CMD_USAGE);
    EXPECT_EQ(out.rfind("L2: Unknown argument combination\nUsage (L2): Usages:\n", 0), 0u);
    EXPECT_EQ(run("l2 clear", &out), CMD_OK);
    EXPECT_EQ(out.rfind("Current settings:\n", 0), 0u) << out;
}

TEST_F(ShellL2Cmd, CacheForms) {
    std::string out;
    ASSERT_EQ(run("l2 cache add MACaddress=01:80:c2:00:00:0e BPDU=true CPUmirror=true "
                  "SetPriority=false Port=cpu0",
                  &out),
              CMD_OK);
    EXPECT_EQ(out.rfind("ADD CACHE: mac=01:80:c2:00:00:0e vlan=1", 0), 0u) << out;
    const size_t at = out.find(" => using index ");
    ASSERT_NE(at, std::string::npos) << out;
    // The searched text is 16 characters long, so the number starts at at + 16; stoi stops at the
    // first character that is no digit.
    const int index = std::stoi(out.substr(at + 16));
    dsw_l2_cache_addr_t e;
    ASSERT_EQ(dsw_l2_cache_get(0, index, &e), 0);
    EXPECT_EQ(e.mac[5], 0x0e);
    EXPECT_NE(e.flags & DSW_L2_CACHE_BPDU, 0u);
    ASSERT_EQ(run("l2 cache show", &out), CMD_OK);
    EXPECT_NE(out.find("mac=01:80:c2:00:00:0e"), std::string::npos) << out;
    // Delete wants its index on the line; the entry just added is not taken as a default.
    EXPECT_EQ(run("l2 cache del", &out), CMD_FAIL);
    EXPECT_EQ(out, "L2 ERROR: no index specified\n");
    // SetPriority=true needs a PRIOrity value with it, and none has been given so far in this
    // test.
    EXPECT_EQ(run("l2 cache add SetPriority=true", &out), CMD_FAIL);
    EXPECT_EQ(out, "L2 ERROR: no priority specified\n");
    ASSERT_EQ(run("l2 cache add MACaddress=01:80:c2:00:00:20 SetPriority=true PRIOrity=5", &out),
              CMD_OK);
    const int second = std::stoi(out.substr(out.find(" => using index ") + 16));
    ASSERT_EQ(dsw_l2_cache_get(0, second, &e), 0);
    EXPECT_EQ(e.prio, 5);
    ASSERT_EQ(run("l2 cache del CacheIndex=" + std::to_string(index), &out), CMD_OK);
    // A non-zero answer means that the slot no longer holds a valid entry.
    EXPECT_NE(dsw_l2_cache_get(0, index, &e), 0);
    ASSERT_EQ(run("l2 cache clear", &out), CMD_OK);
    ASSERT_EQ(run("l2 cache add SetPriority=false", &out), CMD_OK);
    ASSERT_EQ(run("l2 cache clear", &out), CMD_OK);
}

TEST_F(ShellL2Cmd, CheckWatchSanityAndHash) {
    std::string out;
    EXPECT_EQ(run("l2 check bogus", &out), CMD_USAGE);
    EXPECT_EQ(out.rfind("Valid subcommands: hit, valid, static\nUsage (L2):", 0), 0u);
    // These three words are known, so they fail with CMD_FAIL and a message, unlike the unknown
    // word above, which gets CMD_USAGE.
    for (const char *word : {"hit", "valid", "static"}) {
        EXPECT_EQ(run(std::string("l2 check ") + word, &out), CMD_FAIL);
        EXPECT_EQ(out, "L2: ERROR: Feature unavailable\n") << word;
    }
    ASSERT_EQ(run("l2 add PortBitMap=ge5 MACaddress=00:00:00:00:03:00", &out), CMD_OK);
    EXPECT_EQ(run("l2 check", &out), CMD_OK);
    EXPECT_NE(out.find("has valid entries"), std::string::npos) << out;
    EXPECT_NE(out.find("Done.\n"), std::string::npos);
    EXPECT_EQ(run("l2 sanity", &out), CMD_FAIL);
    EXPECT_EQ(out, "Command only valid for ZIR1 & ZIR2 switches\n");
    // Asked without a word, watch reports its state and succeeds whether it is running or not.
    EXPECT_EQ(run("l2 watch", &out), CMD_OK);
    EXPECT_EQ(out, "L2 watch is not running.\n");
    ASSERT_EQ(run("l2 watch start", &out), CMD_OK);
    EXPECT_EQ(run("l2 watch", &out), CMD_OK);
    EXPECT_EQ(out, "L2 watch is running.\n");
    ASSERT_EQ(run("l2 watch stop", &out), CMD_OK);
    EXPECT_EQ(run("l2 watch bogus", &out), CMD_USAGE);
    // The bucket printed is the one the entry stands in: its index / 8 in L2X.
    ASSERT_EQ(run("l2 hash MACaddress=00:00:00:00:03:00 Vlanid=1 Hash=6", &out), CMD_OK);
    const size_t at = out.find("is bucket 0x");
    ASSERT_NE(at, std::string::npos) << out;
    // Skipping 10 characters leaves the "0x" in place, which stoi accepts in base 16.
    const int bucket = std::stoi(out.substr(at + 10), nullptr, 16);
    ASSERT_EQ(run("l2 conflict MACaddress=00:00:00:00:03:00 Vlanid=1", &out), CMD_OK);
    EXPECT_NE(out.find("conflict: mac=00:00:00:00:03:00"), std::string::npos) << out;
    ASSERT_EQ(run("l2 check", &out), CMD_OK);
    // The check listing prints the bucket in hex without "0x", so the number is formatted again to
    // match. The comma closes it: bucket 1 would otherwise also match "(H: 12".
    EXPECT_NE(out.find("(H: " +
                       [&] {
                           char b[16];
                           snprintf(b, sizeof b, "%x", bucket);
                           return std::string(b);
                       }() +
                       ","),
              std::string::npos)
        << out;
}

}  // namespace

namespace {

// Under each of the six selections HASH sets, the entry stands in the bucket that l2 hash prints.
TEST_F(ShellL2Cmd, HashBucketIsWhereTheEntryStands) {
    std::string out;
    ASSERT_EQ(run("HASH", &out), CMD_OK);
    // "HashSelect=" is 11 characters long; the three after it are kept and given back to HASH at
    // the end, so that later tests hash as before.
    const std::string before = out.substr(out.find("HashSelect=") + 11, 3);
    for (const char *sel : {"zero", "u32", "l32", "lsb", "l16", "u16"}) {
        ASSERT_EQ(run(std::string("HASH HashSelect=") + sel), CMD_OK);
        ASSERT_EQ(run("l2 add PortBitMap=ge5 MACaddress=00:00:00:12:34:56 Vlanid=1 STatic=true"),
                  CMD_OK);
        ASSERT_EQ(run("l2 hash MACaddress=00:00:00:12:34:56 Vlanid=1 Hash=6", &out), CMD_OK);
        const size_t at = out.find("is bucket 0x");
        ASSERT_NE(at, std::string::npos) << out;
        const int bucket = std::stoi(out.substr(at + 10), nullptr, 16);
        char want[32];
        // The bucket from l2 hash is computed, the one in the l2 check listing belongs to the
        // stored entry; the two must agree under every selection.
        snprintf(want, sizeof want, "(H: %x, ", bucket);
        ASSERT_EQ(run("l2 check", &out), CMD_OK);
        EXPECT_NE(out.find(want), std::string::npos) << sel << "\n" << out;
        ASSERT_EQ(run("l2 conflict MACaddress=00:00:00:12:34:56 Vlanid=1", &out), CMD_OK);
        EXPECT_NE(out.find("conflict: mac=00:00:00:12:34:56 vlan=1"), std::string::npos) << out;
        // The entry is removed before the selection changes, so each round inserts it anew and its
        // bucket comes from the selection under test.
        ASSERT_EQ(run("l2 del MACaddress=00:00:00:12:34:56 Count=1"), CMD_OK);
    }
    ASSERT_EQ(run("HASH HashSelect=" + before), CMD_OK);
}

TEST_F(ShellL2Cmd, WatchCallbackRestoresItsThread) {
    dsw_l2_addr_t a;
    dsw_mac_t mac = {0, 0x0a, 0x0b, 0x0c, 0x0d, 0x02};
    dsw_l2_addr_t_init(&a, mac, 1);
    a.port = porttest::kGe23;
    // The lines go to the polled console (interrupts locked); the callback leaves the main
    // thread and the interrupt level as it found them.
    const sal_thread_id main_thread = sal_thread_main_get();
    // Called directly, not through a registered watch, so it runs in this thread and the checks
    // below see the state it leaves. Both values of the third argument, 1 and 0, are tried.
    l2_watch_callback(0, &a, 1, nullptr);
    l2_watch_callback(0, &a, 0, nullptr);
    EXPECT_EQ(sal_thread_main_get(), main_thread);
    EXPECT_EQ(sal_int_locked(), 0);
}

}  // namespace

// L3's IPv6 prefix map forms and the LPM check and test on unit 0: on this chip, whose prefix map
// and LPM operations answer "Feature unavailable"; through a dispatch with a prefix map and a
// chip-family table whose LPM operations keep prefixes, what the forms list and count. The test
// reads "ipaddr" from the shell's current directory on a RAM disk named "flash:".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/l3/l3_module.h"
#include "sal/appl/file.h"
#include "shell/l3/l3.h"
#include "shell/shell.h"
#include "test/dsw/dsw_fixture.h"
#include "test/shell/file_fixture.h"
#include "test/shell/handler_run.h"
#include "test/support/capture.h"

namespace {

// ---- the stand-ins -----------------------------------------------------------------------------

using Ip6 = std::array<uint8_t, 16>;

// Captureless lambdas in the dispatch table can reach no fixture member, so the entries live in
// this function's static. It outlives each test, which is why SetUp empties it.
std::vector<Ip6> &prefixMap() {
    static std::vector<Ip6> m;
    return m;
}

// A copy of the chip's dispatch, built on the first call, with the four prefix map entries
// replaced; all other operations stay the chip's. It is static because dsw_control[0] keeps the
// pointer until TearDown puts the chip's table back.
const dsw_dispatch_t *prefixMapDispatch() {
    static dsw_dispatch_t t = [] {
        dsw_dispatch_t d = dsw_esw_dispatch;
        // Appends without looking for a duplicate, so the order of the adds is the order in which
        // show lists them.
        d.l3_ip6_prefix_map_add = [](int, dsw_ip6_t ip6) {
            Ip6 a;
            std::memcpy(a.data(), ip6, 16);
            prefixMap().push_back(a);
            return 0;
        };
        d.l3_ip6_prefix_map_delete = [](int, dsw_ip6_t ip6) {
            for (auto it = prefixMap().begin(); it != prefixMap().end(); ++it) {
                if (std::memcmp(it->data(), ip6, 16) == 0) {
                    // The erase invalidates the iterator, so the loop must be left at once; only
                    // the first equal entry goes.
                    prefixMap().erase(it);
                    return 0;
                }
            }
            // The shell words -7 as "Entry not found", which the refused delete below relies on.
            return -7;
        };
        d.l3_ip6_prefix_map_delete_all = [](int) {
            prefixMap().clear();
            return 0;
        };
        // Copies at most room entries and still returns 0 when more are left: with 12 entries and
        // room for 10, count becomes 10 and the caller gets no sign of the other two.
        d.l3_ip6_prefix_map_get = [](int, int room, dsw_ip6_t *out, int *count) {
            *count = 0;
            for (const Ip6 &a : prefixMap()) {
                if (*count == room) break;
                std::memcpy(out[(*count)++], a.data(), 16);
            }
            return 0;
        };
        return d;
    }();
    return &t;
}

// LPM operations that keep (address, length) pairs; a look-up answers the longest match's
// address, 0 for none.
std::vector<std::pair<uint32_t, int>> &lpmRoutes() {
    static std::vector<std::pair<uint32_t, int>> r;
    return r;
}

// The ends are separate cases because shifting a 32-bit value by 32, or by a negative count, is
// undefined. For 8, 0xffffffff >> 8 is 0x00ffffff and its complement 0xff000000.
uint32_t maskOf(int len) {
    return len <= 0 ? 0 : len >= 32 ? 0xffffffffu : ~(0xffffffffu >> len);
}

// Starts from a copy of the unit's own driver table, so operations not replaced here go on working
// as before.
mdsw_driver_t lpmDriver(const mdsw_driver_t &base) {
    mdsw_driver_t d = base;
    // The return value says whether the table is empty (1) or not (0); the number of routes goes
    // out separately through count.
    d.mdsw_lpm_defip_sw_tbl_empty = [](int, int *count) {
        *count = int(lpmRoutes().size());
        return lpmRoutes().empty() ? 1 : 0;
    };
    // Software and hardware checks read the same list, so the two can never differ; that is why
    // the table comparison below can answer a constant 1, "in sync".
    d.mdsw_lpm_defip_hw_tbl_empty = d.mdsw_lpm_defip_sw_tbl_empty;
    d.mdsw_lpm_check_table = [](int) { return 1; };
    d.mdsw_lpm_insert = [](int, _dsw_lpm_entry_t *e) {
        for (const auto &r : lpmRoutes()) {
            if (r.first == e->ip_addr && r.second == e->prefix_len) return -8;
        }
        lpmRoutes().push_back({e->ip_addr, e->prefix_len});
        return 0;
    };
    d.mdsw_lpm_delete = [](int, _dsw_lpm_entry_t *e) {
        for (auto it = lpmRoutes().begin(); it != lpmRoutes().end(); ++it) {
            if (it->first == e->ip_addr && it->second == e->prefix_len) {
                lpmRoutes().erase(it);
                return 0;
            }
        }
        return -7;
    };
    d.mdsw_lpm_lookup = [](int, dsw_ip_t ip, _dsw_lpm_entry_t *) {
        int best = -1;
        uint32_t found = 0;
        for (const auto &r : lpmRoutes()) {
            if ((ip & maskOf(r.second)) == r.first && r.second > best) {
                best = r.second;
                found = r.first;
            }
        }
        return int(found);
    };
    return d;
}

// ---- the fixture -------------------------------------------------------------------------------

class L3Lpm : public shelltest::WithUnitDevice<dswtest::DswTest> {
  protected:
    // The unit is initialised before a test swaps its dispatch or driver table. The current
    // directory becomes the RAM disk's root so that the test's bare "ipaddr" is found there.
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        prefixMap().clear();
        lpmRoutes().clear();
        std::memcpy(savedCwd_, cwd_path, sizeof savedCwd_);
        std::strcpy(cwd_path, "flash:/");
    }
    // The chip's own tables go back before the L3 cleanup and the base TearDown, so that both run
    // on them. The driver must be restored here in any case: driver_ is a member and disappears
    // with the fixture.
    void TearDown() override {
        std::memcpy(cwd_path, savedCwd_, sizeof savedCwd_);
        if (dsw_control[0] != nullptr) dsw_control[0]->dispatch = &dsw_esw_dispatch;
        if (savedDriver_ != nullptr) mdsw_driver[0] = savedDriver_;
        dsw_l3_cleanup(0);
        DswTest::TearDown();
    }
    // The handler on the line's words, named "L3" as the shell names it after its row.
    static int run(const std::string &line, std::string *out = nullptr) {
        // Messages and trace are cleared before the handler runs, so what a test reads afterwards
        // comes from this one line.
        soctest::clearMessages();
        dswtest::trace().clear();
        return shelltest::runHandlerAs(if_l3, "L3", line, out);
    }
    // The L3 debug lines of an "l3 defip" line, which itself prints nothing and succeeds.
    static std::string lpmLines(const std::string &line) {
        // The bit stays set after the return; a test that wants the silent case has to clear it
        // and call run itself.
        dsw_debug_level |= DSW_DBG_L3;
        std::string out;
        EXPECT_EQ(run(line, &out), CMD_OK) << line;
        EXPECT_EQ(out, "") << line;
        return dswtest::trace();
    }
    // Call it after SetUp and once per test: a second call would save the address of driver_ as
    // the table to restore. A savedDriver_ that is not null also tells TearDown that there is
    // something to put back.
    void keepingLpm() {
        savedDriver_ = mdsw_driver[0];
        ASSERT_NE(savedDriver_, nullptr);
        driver_ = lpmDriver(*savedDriver_);
        mdsw_driver[0] = &driver_;
    }
    // As a member, the disk is there before SetUp runs and goes only after TearDown has restored
    // the directory.
    shelltest::RamDisk disk_{"flash:", 64};
    char savedCwd_[SAL_NAME_MAX] = {};
    const mdsw_driver_t *savedDriver_ = nullptr;
    mdsw_driver_t driver_ = {};
};

// All eight groups are written out because the handler does not take the short form: "IP=2001::1"
// is one of the failing cases below.
constexpr char kDoc[] = "IP=2001:0db8:0000:0000:0000:0000:0000:0000";

// ---- the prefix map ----------------------------------------------------------------------------

TEST_F(L3Lpm, PrefixMapOnThisChip) {
    struct Case {
        std::string line;
        int result;
        const char *out;
    };
    // Subcommands match in either case and a word after show is ignored. Add or delete without an
    // address only prints the current settings and succeeds, even on this chip, and an unknown
    // subcommand also returns CMD_OK.
    const Case cases[] = {
        {std::string("l3 prefix_map add ") + kDoc, CMD_FAIL,
         "L3: Error adding ip6 prefix map: Feature unavailable\n"},
        {std::string("l3 prefix_map delete ") + kDoc, CMD_FAIL,
         "L3: Error adding ip6 prefix map: Feature unavailable\n"},
        {"l3 prefix_map clear", CMD_FAIL, "L3: Error flushing prefix map : Feature unavailable\n"},
        {"l3 prefix_map show", CMD_FAIL,
         "L3: Error reading prefix map entry: Feature unavailable\n"},
        {"l3 PREFIX_MAP SHOW extra", CMD_FAIL,
         "L3: Error reading prefix map entry: Feature unavailable\n"},
        {"l3 prefix_map add", CMD_OK,
         "Current settings:\n\tIP=0000:0000:0000:0000:0000:0000:0000:0000\n"},
        {"l3 prefix_map delete", CMD_OK,
         "Current settings:\n\tIP=0000:0000:0000:0000:0000:0000:0000:0000\n"},
        {"l3 prefix_map add IP=2001::1", CMD_FAIL, nullptr},
        {"l3 prefix_map add Mask=1", CMD_FAIL, "L3: Error: Unknown option: Mask=1\n"},
        {"l3 prefix_map age", CMD_OK, "Unsupported command. \n"},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), c.result) << c.line;
        // A null text means that only the result is compared.
        if (c.out != nullptr) {
            EXPECT_EQ(out, c.out) << c.line;
        }
    }
}

TEST_F(L3Lpm, PrefixMapListsTenAndReportsARefusedDelete) {
    dsw_control[0]->dispatch = prefixMapDispatch();
    std::string out;
    EXPECT_EQ(run("l3 prefix_map show", &out), CMD_OK);
    EXPECT_EQ(out, "") << "an empty map";
    ASSERT_EQ(run(std::string("l3 prefix_map add ") + kDoc), CMD_OK);
    EXPECT_EQ(run("l3 prefix_map show", &out), CMD_OK);
    EXPECT_EQ(out, "Entry  IP6_ADDR\n0     2001:0db8:0000:0000:0000:0000:0000:0000\n");
    // With the first address this makes 12 entries. The third group is the entry's index in hex,
    // so index 10, the eleventh entry, would show as "000a:".
    for (int i = 1; i < 12; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "l3 prefix_map add IP=2001:db8:%x:0:0:0:0:0", i);
        ASSERT_EQ(run(line), CMD_OK) << line;
    }
    EXPECT_EQ(run("l3 prefix_map show", &out), CMD_OK);
    // The heading and ten entries make 11 lines.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 11) << out;
    EXPECT_NE(out.find("\n9     2001:0db8:0009:0000:0000:0000:0000:0000\n"), std::string::npos);
    EXPECT_EQ(out.find("000a:"), std::string::npos) << "the eleventh is not read";

    EXPECT_EQ(run("l3 prefix_map delete IP=2001:db8:ff:0:0:0:0:0", &out), CMD_FAIL);
    EXPECT_EQ(out, "L3: Error adding ip6 prefix map: Entry not found\n");
    EXPECT_EQ(run(std::string("l3 prefix_map delete ") + kDoc), CMD_OK);
    // 12 less the one deleted; the refused delete took nothing away.
    EXPECT_EQ(prefixMap().size(), 11u);
    EXPECT_EQ(run("l3 prefix_map clear"), CMD_OK);
    EXPECT_TRUE(prefixMap().empty());
}

// ---- the LPM check -----------------------------------------------------------------------------

TEST_F(L3Lpm, CheckOnThisChip) {
    const std::string not_in_sync = "The S/W and H/W LPM tables are not in sync\n";
    struct Case {
        const char *line;
        std::string lines;
    };
    // The operations fail here, and a failure is not the answer 1, so the tables count as not
    // empty and not in sync while the count stays 0. An unknown or absent mode prints nothing and
    // still succeeds.
    const Case cases[] = {
        {"l3 defip check sw", " SW Copy of LPM(valid count = 0) Table is not empty\n"},
        {"l3 defip check hw", " HW Copy of LPM(valid count = 0) Table is not empty\n"},
        {"l3 defip check cmp", not_in_sync},
        {"l3 defip check CMP", not_in_sync},
        {"l3 defip check compare", ""},
        {"l3 defip check", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(lpmLines(c.line), c.lines) << c.line;
    // The lines are the driver's L3 class: nothing without it.
    dsw_debug_level &= ~DSW_DBG_L3;
    std::string out;
    // Called through run, since lpmLines would switch the L3 class on again.
    EXPECT_EQ(run("l3 defip check sw", &out), CMD_OK);
    EXPECT_EQ(out + dswtest::trace(), "");
    // Another mode lists the choices.
    dsw_debug_level |= DSW_DBG_L3;
    // The direct call below bypasses run, so the trace is cleared by hand.
    dswtest::trace().clear();
    EXPECT_EQ(diag_defip_check(0, 3), 0);
    EXPECT_EQ(dswtest::trace(),
              "Unknown sub command for check. use either cmp/hw/sw\n"
              "cmp -> Compares HW table with SW copy\n"
              "hw -> Checks if the HW LPM Table is completely empty\n"
              "sw -> Checks if the SW copy of LPM Table is completely empty\n");
}

TEST_F(L3Lpm, CheckOfTablesThatAnswer) {
    keepingLpm();
    EXPECT_EQ(lpmLines("l3 defip check sw"), " SW Copy of LPM(valid count = 0) Table is empty\n");
    // The routes go straight into the list, without the shell, so this test depends on the check
    // alone.
    lpmRoutes().push_back({0x0a000000, 8});
    lpmRoutes().push_back({0x0b000000, 8});
    EXPECT_EQ(lpmLines("l3 defip check hw"),
              " HW Copy of LPM(valid count = 2) Table is not empty\n");
    EXPECT_EQ(lpmLines("l3 defip check cmp"), "The S/W and H/W LPM tables are in sync\n");
}

// ---- the LPM test ------------------------------------------------------------------------------

TEST_F(L3Lpm, TestFileOnThisChip) {
    // Words are split at spaces, tabs and newlines; the first letter picks add (a), look-up (l) or
    // delete (d). The x word and the unparsable 10.300 leave no line and count neither as success
    // nor as failure.
    const std::string words = "a10.0.0.0/8\nl10.1.2.3/32  d10.0.0.0/8\tx10.9.0.0/16 a10.300\n";
    ASSERT_TRUE(shelltest::putFile("flash:ipaddr", "add " + words));
    EXPECT_EQ(lpmLines("l3 defip test"),
              "populate: 10.0.0.0/8 nibbles 2 Fail\n"
              "lpm 255.255.255.240 for 10.1.2.3 subnet_len = 32\n"
              "delete: 10.0.0.0/8 nibbles 2 Fail\n"
              "p_from_file: Success 0, Fail 1\n"
              "del_from_file: Success 0, Fail 1\n"
              "The S/W and H/W LPM tables are not in sync\n");
    // Without "add" first the words are a plain list of prefixes, in which these do not parse.
    ASSERT_TRUE(shelltest::putFile("flash:ipaddr", words));
    EXPECT_EQ(lpmLines("l3 defip test"),
              "p_from_file: Success 0, Fail 0\n"
              "The S/W and H/W LPM tables are not in sync\n");
    // "add" only counts as the first word, and only spelled so.
    ASSERT_TRUE(shelltest::putFile("flash:ipaddr", "ADD 10.0.0.0/24 10.0.0.0/25 0.0.0.0/0 add"));
    // Nibbles are the length divided by 4, rounded up: 24 gives 6, 25 gives 7 and 0 gives 0. The
    // words "ADD" and "add" are not prefixes and are not counted.
    EXPECT_EQ(lpmLines("l3 defip test"),
              "populate: 10.0.0.0/24 nibbles 6 Fail\n"
              "populate: 10.0.0.0/25 nibbles 7 Fail\n"
              "populate: 0.0.0.0/0 nibbles 0 Fail\n"
              "p_from_file: Success 0, Fail 3\n"
              "The S/W and H/W LPM tables are not in sync\n");
}

TEST_F(L3Lpm, TestFileWordsAreCutAt127Characters) {
    // 127 characters are read whole; of 128, the last is skipped (the length becomes 0).
    const std::string whole = "10.0.0.0/" + std::string(117, '0') + "8";
    const std::string longer = "10.0.0.0/" + std::string(118, '0') + "8";
    ASSERT_EQ(whole.size(), 127u);
    // The third prefix shows that reading picks up correctly after the cut word.
    ASSERT_TRUE(shelltest::putFile("flash:ipaddr", whole + " " + longer + " 10.2.0.0/16"));
    EXPECT_EQ(lpmLines("l3 defip test"),
              "populate: " + whole + " nibbles 2 Fail\n" + "populate: " + longer.substr(0, 127) +
                  " nibbles 0 Fail\n" + "populate: 10.2.0.0/16 nibbles 4 Fail\n" +
                  "p_from_file: Success 0, Fail 3\n" +
                  "The S/W and H/W LPM tables are not in sync\n");
}

TEST_F(L3Lpm, TestFileThroughOperationsThatAnswer) {
    keepingLpm();
    ASSERT_TRUE(shelltest::putFile(
        "flash:ipaddr",
        "add a10.0.0.0/8 a10.1.0.0/16 a10.1.0.0/16 l10.1.2.3/32 d10.1.0.0/16 l10.1.2.3/32 "
        "d10.9.0.0/16 a99999999999.0.0.0/8"));
    EXPECT_EQ(lpmLines("l3 defip test"),
              "populate: 10.0.0.0/8 nibbles 2 OK\n"
              "populate: 10.1.0.0/16 nibbles 4 OK\n"
              "populate: 10.1.0.0/16 nibbles 4 Fail\n"
              "lpm 10.1.0.0 for 10.1.2.3 subnet_len = 32\n"
              "delete: 10.1.0.0/16 nibbles 4 OK\n"
              "lpm 10.0.0.0 for 10.1.2.3 subnet_len = 32\n"
              "delete: 10.9.0.0/16 nibbles 4 Fail\n"
              "p_from_file: Success 2, Fail 1\n"
              "del_from_file: Success 1, Fail 1\n");
    EXPECT_EQ(lpmRoutes(), (std::vector<std::pair<uint32_t, int>>{{0x0a000000, 8}}));
}

TEST_F(L3Lpm, TestWithoutTheFile) {
    std::string out;
    EXPECT_EQ(run("l3 defip test", &out), CMD_OK);
    // Only the start is compared, as the rest of the message is the error's own text. It goes to
    // the command's output, not to the trace, so lpmLines would not fit here.
    EXPECT_EQ(out.rfind("fopen: ", 0), 0u) << out;
    EXPECT_EQ(dswtest::trace(), "");
    // The function itself reports the failure with -1, although the shell command returns CMD_OK.
    EXPECT_EQ(diag_defip_test(0), -1);
}

}  // namespace

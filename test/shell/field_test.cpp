// FieldProcessor on unit 0 over the chip model: groups and entries on the real field processor,
// a rule made through the command that redirects frames in the model's field-processor stage and
// counts them, and, through a recording dispatch with no field processor behind it, the call and
// arguments each form of the qualifiers, actions and the other sub-commands makes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "shell/commands.h"
#include "shell/field/field.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/info.h"
#include "test/dsw/dsw_fixture.h"
#include "test/shell/handler_run.h"
#include "test/support/switch_start.h"
#include "test/support/text_match.h"

namespace {

using Frame = std::vector<uint8_t>;

// ---- the recording dispatch ------------------------------------------------------------------

std::vector<std::string> &calls() {
    // The list lives as long as the program, so records carry over from one test to the next
    // unless cleared; SetUp empties it, and the table test empties it again before each row.
    static std::vector<std::string> c;
    return c;
}

// Builds one text per call, the name followed by the values with a space before each: note("Ttl",
// 5, 64, 255) records "Ttl 5 64 255". A uint8_t argument is promoted to int by std::to_string, so
// it appears as a number and not as a character. The result 0 is what makes the handler take its
// success path and print its okay line.
template <typename... T>
int note(const char *name, T... values) {
    std::string s = name;
    ((s += " " + std::to_string(values)), ...);
    calls().push_back(s);
    return 0;
}

// Names a port mask by comparing the whole structure with the port sets of unit 0, so the test
// table can say "all" or "front" without knowing the chip's port layout. The full set is tested
// first and wins if the two sets are equal. Other masks come out as their first two words, such as
// "192:0".
std::string maskName(const pbmp_t &m) {
    if (std::memcmp(&m, &SOC_INFO(0).all.bitmap, sizeof m) == 0) return "all";
    if (std::memcmp(&m, &SOC_INFO(0).port.bitmap, sizeof m) == 0) return "front";
    return std::to_string(m.pbits[0]) + ":" + std::to_string(m.pbits[1]);
}

std::string bytes(const uint8_t *b, int n) {
    // The longest piece is a colon, two hex digits and the terminator, four bytes in all.
    char buf[8];
    std::string s;
    for (int i = 0; i < n; ++i) {
        // The separator goes before a byte and is left out for the first, so 00 11 gives "00:11"
        // and a length of 0 gives an empty text.
        snprintf(buf, sizeof buf, "%s%02x", i == 0 ? "" : ":", b[i]);
        s += buf;
    }
    return s;
}

// Returns a dispatch table in which chosen field functions record their arguments instead of
// working on a unit. It is built on the first call and kept in a static, because the unit's
// control structure holds only the pointer and the table must outlive the test that installs it.
const dsw_dispatch_t *recorder() {
    static dsw_dispatch_t t = [] {
        // Starting from a copy of the real table means that functions not replaced below still run
        // for real. The lambdas capture nothing, which is what lets them convert to the plain
        // function pointers the table holds.
        dsw_dispatch_t d = dsw_esw_dispatch;
        d.field_group_create_id = [](int, dsw_field_qset_t, int p, int g) {
            return note("group_create_id", p, g);
        };
        d.field_group_create_mode_id = [](int, dsw_field_qset_t, int p, int m, int g) {
            return note("group_create_mode_id", p, m, g);
        };
        d.field_group_port_create_mode_id = [](int, int port, dsw_field_qset_t, int p, int m,
                                               int g) {
            return note("group_port_create_mode_id", port, p, m, g);
        };
        d.field_group_ports_create_mode_id = [](int, pbmp_t b, dsw_field_qset_t, int p, int m,
                                                int g) {
            return note("group_ports_create_mode_id", b.pbits[0], p, m, g);
        };
        d.field_entry_prio_set = [](int, int e, int p) { return note("prio_set", e, p); };
        d.field_qualify_Ttl = [](int, int e, uint8_t v, uint8_t m) { return note("Ttl", e, v, m); };
        d.field_qualify_Drop = [](int, int e, uint8_t v, uint8_t m) {
            return note("Drop", e, v, m);
        };
        d.field_qualify_EtherType = [](int, int e, uint16_t v, uint16_t m) {
            return note("EtherType", e, v, m);
        };
        d.field_qualify_InPort = [](int, int e, int v, int m) { return note("InPort", e, v, m); };
        // The entry id is left out of this record. The mask is recorded by name, because the
        // handler fills it in from a port set when the line gives none.
        d.field_qualify_InPorts = [](int, int, pbmp_t v, pbmp_t m) {
            calls().push_back("InPorts " + std::to_string(v.pbits[0]) + " " + maskName(m));
            return 0;
        };
        d.field_qualify_OutPorts = [](int, int, pbmp_t v, pbmp_t m) {
            calls().push_back("OutPorts " + std::to_string(v.pbits[0]) + " " + maskName(m));
            return 0;
        };
        d.field_qualify_SrcIp = [](int, int e, dsw_ip_t v, dsw_ip_t m) {
            return note("SrcIp", e, v, m);
        };
        // Sixteen address bytes are recorded but only the first two of the mask, so
        // ffff:0:0:0:0:0:0:0 shows as "ff:ff" and a change in the later mask bytes would not be
        // noticed here.
        d.field_qualify_SrcIp6 = [](int, int, dsw_ip6_t v, dsw_ip6_t m) {
            calls().push_back("SrcIp6 " + bytes(v, 16) + " " + bytes(m, 2));
            return 0;
        };
        d.field_qualify_DstMac = [](int, int, dsw_mac_t v, dsw_mac_t m) {
            calls().push_back("DstMac " + bytes(v, 6) + " " + bytes(m, 6));
            return 0;
        };
        d.field_qualify_Stage = [](int, int e, int v) { return note("Stage", e, v); };
        d.field_qualify_IpType = [](int, int e, int v) { return note("IpType", e, v); };
        d.field_qualify_L2Format = [](int, int e, int v) { return note("L2Format", e, v); };
        d.field_qualify_Decap = [](int, int e, int v) { return note("Decap", e, v); };
        // Four bytes are read from both pointers, in memory order. The value 0x102 is recorded as
        // 00:00:01:02, which pins that the handler passes the most significant byte first,
        // whatever the host's byte order.
        d.field_qualify_UserDefined = [](int, int e, int id, uint8_t *v, uint8_t *m) {
            calls().push_back("UserDefined " + std::to_string(e) + " " + std::to_string(id) + " " +
                              bytes(v, 4) + " " + bytes(m, 4));
            return 0;
        };
        d.field_qualify_SrcPort = [](int, int e, int dm, int mm, int dp, int mp) {
            return note("SrcPort", e, dm, mm, dp, mp);
        };
        d.field_qualify_LookupStatus = [](int, int e, uint32_t v, uint32_t m) {
            return note("LookupStatus", e, v, m);
        };
        d.field_qualify_IpInfo = [](int, int e, uint32_t v, uint32_t m) {
            return note("IpInfo", e, v, m);
        };
        d.field_qualify_PacketRes = [](int, int e, uint32_t v, uint32_t m) {
            return note("PacketRes", e, v, m);
        };
        d.field_qualify_RangeCheck = [](int, int e, int r, int i) {
            return note("RangeCheck", e, r, i);
        };
        d.field_qualify_L3IntfGroup = [](int, int e, uint32_t v, uint32_t m) {
            return note("L3IntfGroup", e, v, m);
        };
        // The parameters arrive unsigned; the cast back to int lets a negative one read as it was
        // meant, so DropPrecedence blue is recorded as -1 and not as 4294967295.
        d.field_action_add = [](int, int e, int a, uint32_t p0, uint32_t p1) {
            return note("action_add", e, a, static_cast<int>(p0), static_cast<int>(p1));
        };
        // The value stays 64 bits wide through note, so 0x100000000 is recorded as 4294967296; a
        // handler that cut it to 32 bits would record 0.
        d.field_counter_set = [](int, int e, int n, uint64_t v) {
            return note("counter_set", e, n, v);
        };
        // The rate and burst are set to different numbers so that the printed line shows whether
        // the two were swapped. The recorded counter number tells the forms apart: getp asks for 1
        // and getc for 2.
        d.field_meter_get = [](int, int e, int n, uint32_t *r, uint32_t *b) {
            *r = 7;
            *b = 8;
            return note("meter_get", e, n);
        };
        // Records the flags before the offset, the order of the API's parameters and the reverse
        // of the order on the command line: "user set 12" becomes "udf_spec_set 0 12".
        d.field_udf_spec_set = [](int, dsw_field_udf_spec_t *, uint32_t f, uint32_t o) {
            return note("udf_spec_set", f, o);
        };
        d.field_control_set = [](int, int c, uint32_t s) { return note("control_set", c, s); };
        // The handler reads the range id back through the pointer, so it has to be filled in
        // before the call returns success.
        d.field_range_group_create = [](int, int *rid, uint32_t f, int mn, int mx, int g) {
            *rid = 4;
            return note("range_group_create", f, mn, mx, g);
        };
        // Eight different numbers, one per member in declaration order, make a swapped member
        // visible in the printed status.
        d.field_group_status_get = [](int, int g, dsw_field_group_status_t *st) {
            *st = {1, 2, 3, 4, 5, 6, 7, 8};
            return note("group_status_get", g);
        };
        // Flags of 3 have both low bits set, so the printed line must name both SRCPORT (1) and
        // DSTPORT (2).
        d.field_range_get = [](int, int r, uint32_t *f, int *mn, int *mx) {
            *f = 3;
            *mn = 80;
            *mx = 81;
            return note("range_get", r);
        };
        d.field_detach = [](int) { return 5; };  // a positive result
        return d;
    }();
    return &t;
}

// ---- the fixture -----------------------------------------------------------------------------

class FieldShell : public shelltest::WithUnitDevice<dswtest::DswTest> {
  protected:
    // The order matters: the base fixture comes first, then the whole switch is brought up on it,
    // and only then are the L3 groups removed, which need the modules running. The asserts stop a
    // test whose unit did not come up.
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        ASSERT_EQ(dsw_l3_cleanup(0), 0);  // the L3 module's groups leave the slices free
        // The command keeps its qualifier set, its UDF spec and the last UDF id in globals that
        // outlive a test. Without this reset the result of a test would depend on which tests ran
        // before it.
        std::memset(&fp_shell_qset, 0, sizeof fp_shell_qset);
        std::memset(&fp_shell_udf, 0, sizeof fp_shell_udf);
        Last_Created_UDF_Id = 0;
        calls().clear();
    }
    void TearDown() override {
        // The real table has to be back before the detach below, since the recorder's field_detach
        // only returns 5 and would leave the field processor's state in place.
        if (dsw_control[0] != nullptr) dsw_control[0]->dispatch = &dsw_esw_dispatch;
        // A test may already have detached the field processor itself, so this runs only while the
        // unit still has field control state.
        if (_field_control[0] != nullptr) dsw_field_detach(0);
        board::resetPorts();
        DswTest::TearDown();
    }
    // Calls the handler directly with the whole line, the leading "fp" included, and returns its
    // result unchanged; the command table is not involved, and so neither is the usage text it
    // prints for CMD_USAGE.
    static int run(const std::string &line, std::string *out = nullptr) {
        return shelltest::runHandler(if_esw_field_proc, line, out);
    }
    // A line that must succeed and prints a qualifier set: the set's dump goes through the chip
    // driver's console hook (which the fixture keeps) and is put after the handler's own lines.
    // Only console prints (no debug class): the counter thread's traces may come meanwhile.
    static std::string shown(const std::string &line) {
        // Messages from earlier lines are dropped first, or they would be taken for part of this
        // line's dump.
        soctest::clearMessages();
        std::string out = ok(line);
        {
            // Another thread may add messages while this loop reads them, so the list is walked
            // under its lock, held only for this block.
            std::lock_guard<std::mutex> g(soctest::messagesLock());
            for (const auto &m : soctest::messages())
                if (m.flags == 0) out += m.text;
        }
        soctest::clearMessages();
        return out;
    }
    // Runs a line that must succeed; its output.
    static std::string ok(const std::string &line) {
        std::string out;
        EXPECT_EQ(run(line, &out), CMD_OK) << line << "\n" << out;
        return out;
    }
    // Picks the id out of a line such as "EID 91 created!"; what selects the word in front, "EID"
    // for entries and "RID" for ranges. Without a match it records a failure and returns -1, so
    // the test goes on with an id that should not match an entry.
    static int created(const std::string &out, const char *what = "EID") {
        qeltest::Groups m;
        EXPECT_TRUE(qeltest::search(out, std::string(what) + " (\\d+) created!", &m)) << out;
        return m.empty() ? -1 : std::stoi(m[1]);
    }
    // Turns a port name into the unit's port number with the shell's own parser. On failure it
    // records the error and returns what parse_port left in p, -1 if untouched.
    static int port(const char *name) {
        int p = -1;
        EXPECT_EQ(parse_port(0, name, &p), 0) << name;
        return p;
    }
};

// ---- groups and entries on the field processor -----------------------------------------------

TEST_F(FieldShell, GroupsAndEntries) {
    EXPECT_EQ(ok("fp init"), "dsw_field_init(unit=0) okay\n");
    EXPECT_EQ(ok("fp qset add InPorts"), "DSW_FIELD_QSET_ADD(InPorts) okay\n");
    EXPECT_EQ(ok("fp qset add dswFieldQualifyDstMac"), "DSW_FIELD_QSET_ADD(DstMac) okay\n");
    // The dump follows the qualifiers' numbers and not the order in which they were added: InPorts
    // went in first but is printed last.
    EXPECT_EQ(shown("fp show qset"), "qset={DstMac, InPorts}\n");
    // The first number is the priority and the second the group id, so this makes group 1 at
    // priority 3 from the set built above.
    EXPECT_EQ(ok("fp group create 3 1"),
              "dsw_field_group_create_id(unit=0) okay\nGID 1 created!\n");
    std::string out;
    EXPECT_EQ(run("fp group status 1", &out), CMD_FAIL);  // this chip's groups have no status
    EXPECT_EQ(out, "dsw_field_group_status_get() failed: Feature unavailable\n");
    EXPECT_EQ(ok("fp group mode 1"), "group mode=Single\ndsw_field_group_mode_get(unit=0) okay\n");
    // The API adds the stage qualifier to every group's set.
    EXPECT_EQ(shown("fp group get 1"),
              "dsw_field_group_get(unit=0) okay\nqset={DstMac, InPorts, Stage}\n");
    EXPECT_EQ(ok("fp group lookup 1 disable"), "dsw_field_group_enable_set(unit=0) okay\n");
    // The pattern accepts both states, so what is pinned is the wording and the group id and not
    // which state the group reports.
    EXPECT_TRUE(qeltest::fullMatch(ok("fp group lookup 1"),
                                   "dsw_field_group_enable_get\\(unit=0\\) okay\n"
                                   "GID 1: lookup=(En|Dis)abled\n"));
    // An unknown word here gives a usage error, while an unknown mode or port list below fails
    // with a message that quotes the word.
    EXPECT_EQ(run("fp group lookup 1 maybe"), CMD_USAGE);
    EXPECT_EQ(run("fp group create 3 2 Quad", &out), CMD_FAIL);
    EXPECT_EQ(out, "Unknown mode: Quad\n");
    // The mode is valid, so the line gets as far as the port list, and its failure there has to
    // come before a group is made.
    EXPECT_EQ(run("fp group create 3 2 Auto ge5-bogus", &out), CMD_FAIL);
    EXPECT_EQ(out, "fp: Error: unrecognized port bitmap: ge5-bogus\n");
    EXPECT_EQ(run("fp group create 3 1", &out), CMD_FAIL);  // the id is taken
    // rfind with position 0 can match only at the very start, so this is a prefix test; the reason
    // after the colon is left open. The same form is used throughout the file.
    EXPECT_EQ(out.rfind("dsw_field_group_create_id() failed: ", 0), 0u) << out;

    const int e = created(ok("fp entry create 1"));
    EXPECT_EQ(ok("fp entry prio " + std::to_string(e) + " 7"),
              "dsw_field_entry_prio_set(unit=0) okay\n");
    EXPECT_EQ(
        ok("fp entry prio " + std::to_string(e)),
        "dsw_field_entry_prio_get(unit=0) okay\nFP entry=" + std::to_string(e) + ": prio=7\n");
    // Without a target id the copy gets a new id and the handler prints it. With one, as in the
    // next check for 90, only the okay line appears, although creating an entry with a given id
    // does print it.
    const int copy = created(ok("fp entry copy " + std::to_string(e)));
    EXPECT_NE(copy, e);
    EXPECT_EQ(ok("fp entry copy " + std::to_string(e) + " 90"),
              "dsw_field_entry_copy_id(unit=0) okay\n");
    EXPECT_EQ(ok("fp entry create 1 91"),
              "dsw_field_entry_create_id(unit=0) okay\nEID 91 created!\n");
    EXPECT_EQ(ok("fp entry destroy 91"), "dsw_field_entry_destroy(unit=0) okay\n");
    // Without an id, destroy removes every entry of the unit, the copies included. That is why
    // installing the first entry afterwards reports that it is not found.
    EXPECT_EQ(ok("fp entry destroy"), "dsw_field_entry_destroy_all(unit=0) okay\n");
    EXPECT_EQ(run("fp install " + std::to_string(e), &out), CMD_FAIL);
    EXPECT_EQ(out, "dsw_field_entry_install(unit=0, entry=" + std::to_string(e) +
                       ") failed: Entry not found\n");
    EXPECT_EQ(ok("fp group destroy 1"), "dsw_field_group_destroy(unit=0) okay\n");

    // A successful init empties the command's set.
    EXPECT_EQ(ok("fp qset add SrcIp"), "DSW_FIELD_QSET_ADD(SrcIp) okay\n");
    EXPECT_EQ(ok("fp detach"), "dsw_field_detach(unit=0) okay\n");
    // The set belongs to the command and not to the field processor, so it survives a detach: the
    // two qualifiers from the start of the test are still there beside SrcIp.
    EXPECT_EQ(shown("fp show qset"), "qset={DstMac, SrcIp, InPorts}\n");
    ok("fp init");
    EXPECT_EQ(shown("fp show qset"), "qset={}\n");
    // Only the start of the status is compared, since the totals that follow depend on the chip.
    const std::string status = ok("fp status");
    EXPECT_EQ(status.rfind("dsw_field_status_get(unit=0) okay\nfield_status={group_total=", 0), 0u)
        << status;
}

TEST_F(FieldShell, WordsAndUsage) {
    std::string out;
    // These lines use a sub-command word that is not taken or stop short of a needed argument:
    // "qual 5 Ttl 64" gives the data without the mask, and "meter setc 5 1000" gives the rate
    // without the burst.
    for (const char *line : {"fp",
                             "fp grp",
                             "fp show entry",
                             "fp entry create",
                             "fp entry top 1",
                             "fp group create",
                             "fp qset",
                             "fp qual 5",
                             "fp qual 5 Ttl",
                             "fp qual 5 Ttl 64",
                             "fp action add 5 CosQNew",
                             "fp meter get 5",
                             "fp meter setc 5 1000",
                             "fp range create 1 1024",
                             "fp range group",
                             "fp list",
                             "fp list bogus",
                             "fp user",
                             "fp counter get",
                             "fp action ports add 5 RedirectPbmp"})
        EXPECT_EQ(run(line, &out), CMD_USAGE) << line;
    // An unknown word after show has a result of its own, different from the usage error that
    // "list bogus" gives.
    EXPECT_EQ(run("fp show bogus"), CMD_NFND);
    // Sub-command words are matched without regard to case.
    EXPECT_EQ(run("fp SHOW qset", &out), CMD_OK);
    // The API answers for a unit without a field processor; show succeeds whatever the dump does.
    ok("fp detach");
    EXPECT_EQ(run("fp group destroy 1", &out), CMD_FAIL);
    EXPECT_EQ(out.rfind("dsw_field_group_destroy() failed: ", 0), 0u) << out;
    EXPECT_EQ(run("fp show", &out), CMD_OK);
    // A positive result fails too.
    dsw_control[0]->dispatch = recorder();
    EXPECT_EQ(run("fp detach", &out), CMD_FAIL);
    EXPECT_EQ(out, "dsw_field_detach() failed: Unknown error\n");
}

// Through the shell's command table: the abbreviation, and the usage text on a usage error.
TEST_F(FieldShell, FromTheCommandTable) {
    cmdlist_init();
    auto line = [](const char *text) {
        // The shell is given a writable buffer, so the literal is copied, with its terminator
        // counted in by the + 1.
        std::vector<char> buf(text, text + strlen(text) + 1);
        qeltest::CaptureStdout cap;
        sh_process_command(0, buf.data());
        return cap.text();
    };
    EXPECT_EQ(line("fp init"), "dsw_field_init(unit=0) okay\n");
    // The full command name must reach the same handler as "fp". The handler itself returns only
    // CMD_USAGE for "grp"; the text checked below is added by the shell.
    const std::string usage = line("FieldProcessor grp");
    EXPECT_NE(usage.find(" Where <cmd> is:\n\taction <add|get|remove> <eid> [act] [p0] [p1]\n"),
              std::string::npos)
        << usage;
    EXPECT_NE(usage.find("\tmeter getc|getp|setc|getp <eid> [<rate>] [<burst>]\n"),
              std::string::npos);
    EXPECT_NE(usage.find("\tstatus\n"), std::string::npos);
}

// ---- a rule end to end -----------------------------------------------------------------------

Frame frameTo(const uint8_t dst[6]) {
    // Sixty bytes are the shortest Ethernet frame without its 4-byte checksum, which withFcs
    // appends when the frame is sent. The bytes not set below stay zero, among them the second
    // byte of the EtherType, which makes it 0x0800.
    Frame f(60, 0);
    std::memcpy(f.data(), dst, 6);
    const uint8_t src[6] = {0x00, 0x10, 0x94, 0x00, 0x00, 0x02};
    std::memcpy(f.data() + 6, src, 6);
    f[12] = 0x08;  // IPv4 EtherType; the payload is never read
    return f;
}

TEST_F(FieldShell, RuleRedirectsAndCountsFrames) {
    const int in = port("ge23"), p5 = port("ge5"), p6 = port("ge6"), p7 = port("ge7");
    ASSERT_TRUE(switchstart::framePortsUp({in, p5, p6, p7}));
    // Bit 0 of the first word is port 0, the CPU port.
    pbmp_t cpu = {};
    cpu.pbits[0] = 1;
    ASSERT_EQ(dsw_vlan_port_remove(0, 1, cpu), 0);  // a flood does not reach the CPU
    const uint8_t to[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const uint8_t other[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
    // Sends one frame into ge23 and returns the ports whose peers received something. Old frames
    // are cleared first so that a result belongs to this frame alone, and ge23 is looked at too,
    // so a frame sent back to its source port would show up.
    auto sendFrom = [&](const uint8_t dst[6]) {
        for (int p : {in, p5, p6, p7}) board::clearPeerFrames(p);
        board::portReceive(in, board::withFcs(frameTo(dst)));
        std::set<int> got;
        for (int p : {in, p5, p6, p7}) {
            if (!board::peerFrames(p).empty()) got.insert(p);
        }
        return got;
    };
    // A destination that was never learned goes to the other ports of the VLAN but not back to the
    // one it came from. Neither destination is ever used as a source address, so both keep
    // flooding for the whole test; checking it before the rule exists gives the baseline.
    const std::set<int> flood = {p5, p6, p7};
    ASSERT_EQ(sendFrom(to), flood);

    // The set has to be ready before the group is made, because the group is created with the
    // command's current set and its entries match on the qualifiers in it.
    ok("fp qset set InPorts,DstMac");
    ok("fp group create 5 2");
    const std::string eid = std::to_string(created(ok("fp entry create 2")));
    // With no Mask the handler uses ff:ff:ff:ff:ff:ff, so only this exact address matches and the
    // one ending in 66 does not.
    EXPECT_EQ(ok("fp qual " + eid + " DstMac Data=00:11:22:33:44:55"),
              "dsw_field_qualify_DstMac(unit=0) okay\n");
    EXPECT_EQ(ok("fp qual " + eid + " InPorts ge23"), "dsw_field_qualify_InPorts(unit=0) okay\n");
    // This chip takes a port bitmap only through the ports form.
    EXPECT_EQ(run("fp action add " + eid + " RedirectPbmp ge5,ge6"), CMD_FAIL);
    EXPECT_EQ(ok("fp action ports add " + eid + " RedirectPbmp ge5,ge6"),
              "dsw_field_action_ports_add(unit=0) okay\n");
    // The counter is made for the entry before the action that updates it is added.
    ok("fp counter create " + eid);
    ok("fp action add " + eid + " UpdateCounter default");
    // Qualifiers and actions are collected on the entry first; the frames sent below are
    // redirected only because the install puts the finished rule into the hardware.
    EXPECT_EQ(ok("fp install " + eid), "dsw_field_entry_install(unit=0, entry=" + eid + ") okay\n");
    std::string out;
    // The value 0xc0 is bits 6 and 7: ge5 is port 6 and ge6 port 7, since ge0 is port 1.
    EXPECT_EQ(ok("fp action ports get " + eid + " RedirectPbmp"),
              "dsw_field_action_ports_get(unit=0) okay\n"
              "FP action ports get: action=RedirectPbmp, pbmp=0x00000000000000c0\n");

    const std::set<int> redirected = {p5, p6};
    EXPECT_EQ(sendFrom(to), redirected);
    EXPECT_EQ(sendFrom(other), flood);
    // Nine more matching frames, after the one sent two lines above, make ten. The frame to the
    // other address does not match the rule and must not be counted.
    for (int i = 0; i < 9; ++i) sendFrom(to);
    out = ok("fp counter get " + eid);
    // An entry has two counters, 0 and 1, and a get without a number prints both. The value is a
    // fixed 0 followed by eight hex digits, so the pattern matches only counts that fit in 32
    // bits.
    const qeltest::Pattern line("FP counter get: eid=" + eid +
                                ", counter_num=([01]) val=0x0([0-9a-f]{8})\n");
    // Adding up both counters keeps the check free of which of them the default choice updates:
    // the total must be 10 either way.
    uint64_t sum = 0;
    int lines = 0;
    for (const qeltest::Groups &g : line.all(out)) {
        sum += std::stoull(g[2], nullptr, 16);
        ++lines;
    }
    EXPECT_EQ(lines, 2) << out;
    EXPECT_EQ(sum, 10u) << out;
    // Beyond 32 bits, and one counter alone.
    EXPECT_EQ(ok("fp counter set " + eid + " 0 0x100000005"),
              "dsw_field_counter_set(unit=0) okay\n");
    // The value needs 33 bits, so it comes back whole only if neither the set nor the get cuts it
    // to 32; a cut value would read 0x5. Naming the counter also limits the output to one line.
    EXPECT_EQ(ok("fp counter get " + eid + " 0"),
              "FP counter get: eid=" + eid + ", counter_num=0 val=0x100000005\n");

    // Remove takes the rule out of the hardware but keeps the entry, unlike destroy, so the same
    // id can be changed and installed again below.
    EXPECT_EQ(ok("fp entry remove " + eid), "dsw_field_entry_remove(unit=0) okay\n");
    EXPECT_EQ(sendFrom(to), flood);
    // Only the qualifiers are cleared. The redirect action stays on the entry, which is why the
    // frame to the other address goes to ge5 and ge6 after the next install.
    EXPECT_EQ(ok("fp qual " + eid + " clear"), "dsw_field_qualify_clear(unit=0) okay\n");
    ok("fp install " + eid);  // no qualifier left: every frame of the group's ports
    EXPECT_EQ(sendFrom(other), redirected);

    // An entry without a counter fails once, at counter 0.
    const std::string bare = std::to_string(created(ok("fp entry create 2")));
    EXPECT_EQ(run("fp counter get " + bare, &out), CMD_FAIL);
    EXPECT_EQ(out.find("FP counter get"), std::string::npos) << out;
    EXPECT_EQ(out.rfind("dsw_field_counter_get32(unit=0) failed: ", 0), 0u) << out;
    // The first newline is also the last character, so the output is exactly one line and the
    // handler did not go on to counter 1.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
}

TEST_F(FieldShell, RuleDropsFrames) {
    const int in = port("ge23"), p5 = port("ge5");
    ASSERT_TRUE(switchstart::framePortsUp({in, p5}));
    ok("fp qset set InPorts");
    ok("fp group create 5 3");
    const std::string eid = std::to_string(created(ok("fp entry create 3")));
    ok("fp qual " + eid + " InPorts ge23");
    ok("fp action add " + eid + " Drop");
    // The meter is made for the entry before its rate and burst are set; getc then has to read
    // back the same 1000 and 64.
    ok("fp meter create " + eid);
    EXPECT_EQ(ok("fp meter setc " + eid + " 1000 64"), "dsw_field_meter_set(unit=0) okay\n");
    EXPECT_EQ(ok("fp meter getc " + eid), "FP meter get committed eid=" + eid +
                                              ": rate=1000, burst=64\n"
                                              "dsw_field_meter_get(unit=0) okay\n");
    ok("fp install " + eid);
    const uint8_t to[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    // Cleared so that the empty check below is about this one frame.
    board::clearPeerFrames(p5);
    board::portReceive(in, board::withFcs(frameTo(to)));
    EXPECT_TRUE(board::peerFrames(p5).empty());
    ok("fp entry remove " + eid);
    board::portReceive(in, board::withFcs(frameTo(to)));
    // The captured frames are not cleared between the two sends: the first left none, so the
    // single frame found now is the one sent after the rule was removed. It also shows that the
    // empty result above came from the rule and not from a dead link.
    EXPECT_EQ(board::peerFrames(p5).size(), 1u);
}

// ---- the calls of each form ------------------------------------------------------------------

TEST_F(FieldShell, CallsOfEachForm) {
    dsw_control[0]->dispatch = recorder();
    // A UDF id of 0 on the command line stands for the last one created. With 6 stored here,
    // "UserDefined 0" must reach the API as id 6, while an explicit 3 passes unchanged.
    Last_Created_UDF_Id = 6;
    const int ge5 = port("ge5");
    // The bitmap of ge5 and ge6, which relies on the two having neighbouring port numbers: ports 6
    // and 7 give 64 + 128 = 192.
    const std::string cpuFree = std::to_string((1u << ge5) | (1u << (ge5 + 1)));
    // For options of the form name=value, naming an option sets its mask bits and the value sets
    // the data bits. L2DstHit=1 L2Miss=0 gives data 128 and mask 128 + 16384 = 16512. IngSpan is
    // two bits wide starting at bit 3, so LeaRN, the third of its words, gives 2 << 3 = 16 under
    // mask 3 << 3 = 24.
    const struct {
        // The line without its leading "fp", which the loop adds. Numbers are cut to the width of
        // the API's parameter: Drop 0x101 arrives as 1, and EtherType 0x10800 as 0x0800, which is
        // 2048.
        const char *line;
        // A word that cannot be resolved mostly ends in CMD_FAIL and a missing one in CMD_USAGE:
        // "SrcPort Port=3" lacks the Modid, and "MeterConfig flow" lacks its second word, which
        // trTCM_blind does not need.
        int result;
        std::string call;  // empty: no call
        const char *out;   // a text the output holds
    } cases[] = {
        {"group create 3 2 Auto ge5", CMD_OK,
         "group_port_create_mode_id " + std::to_string(ge5) + " 3 3 2",
         "dsw_field_group_port_create_mode_id(unit=0) okay\nGID 2 created!\n"},
        {"group create 3 2 Auto ge5-ge6", CMD_OK,
         "group_ports_create_mode_id " + cpuFree + " 3 3 2",
         "dsw_field_group_ports_create_mode_id(unit=0) okay"},
        {"group create 3 2 Auto none", CMD_OK, "group_ports_create_mode_id 0 3 3 2", ""},
        {"group create 3 2 7", CMD_OK, "group_create_mode_id 3 7 2",
         "dsw_field_group_create_mode_id(unit=0) okay"},
        {"group create 3 2 Quad", CMD_FAIL, "", "Unknown mode: Quad\n"},
        {"entry prio 4 lowest", CMD_OK, "prio_set 4 -3", ""},
        {"entry prio 4 default", CMD_OK, "prio_set 4 -2", ""},
        {"entry prio 4 dontcare", CMD_OK, "prio_set 4 -2", ""},
        {"entry prio 4 highest", CMD_OK, "prio_set 4 -1", ""},
        {"entry prio 4 top", CMD_USAGE, "", ""},
        {"qual 5 Ttl 64 255", CMD_OK, "Ttl 5 64 255", "dsw_field_qualify_TTL(unit=0) okay\n"},
        {"qual 5 Drop 0x101 1", CMD_OK, "Drop 5 1 1", ""},
        {"qual 5 EtherType 0x10800 0xffff", CMD_OK, "EtherType 5 2048 65535", ""},
        {"qual 5 InPort ge5 7", CMD_OK, "InPort 5 " + std::to_string(ge5) + " 7", ""},
        {"qual 5 InPorts ge5", CMD_OK, "InPorts " + std::to_string(1u << ge5) + " all", ""},
        {"qual 5 OutPorts ge5", CMD_OK, "OutPorts " + std::to_string(1u << ge5) + " front", ""},
        {"qual 5 InPorts ge5 xyz", CMD_FAIL, "", ""},
        {"qual 5 SrcIp 10.0.0.1 255.255.255.0", CMD_OK, "SrcIp 5 167772161 4294967040", ""},
        {"qual 5 SrcIp 10.0.0 255.0.0.0", CMD_FAIL, "",
         "ERROR: invalid ip4 addr string: \"10.0.0\"\n"},
        {"qual 5 SrcIp6 fe80:0:0:0:0:0:0:1 ffff:0:0:0:0:0:0:0", CMD_OK,
         "SrcIp6 fe:80:00:00:00:00:00:00:00:00:00:00:00:00:00:01 ff:ff", ""},
        {"qual 5 SrcIp6 fe80::1 ffff::", CMD_FAIL, "", ""},
        {"qual 5 Stage 5", CMD_FAIL, "", "Unknown Stage value: 5\n"},
        {"qual 5 Stage 6", CMD_OK, "Stage 5 6", ""},
        {"qual 5 Stage dswFieldStageIngressLate", CMD_OK, "Stage 5 2", ""},
        {"qual 5 IpType Ipv4Any", CMD_OK, "IpType 5 5", ""},
        {"qual 5 IpType dswFieldIpTypeIpv4Any", CMD_OK, "IpType 5 5", ""},
        {"qual 5 IpType 12", CMD_OK, "IpType 5 12", ""},
        {"qual 5 IpType Ipv9", CMD_FAIL, "", "Unknown IpType value: Ipv9\n"},
        {"qual 5 L2Format snap", CMD_OK, "L2Format 5 2", ""},
        {"qual 5 Decap IPTunnel", CMD_OK, "Decap 5 4", ""},
        {"qual 5 Decap Bogus", CMD_FAIL, "", "Unknown decap value: Bogus\n"},
        {"qual 5 RangeCheck 3 1", CMD_OK, "RangeCheck 5 3 1", ""},
        {"qual 5 L3IntfGroup 3 127", CMD_OK, "L3IntfGroup 5 3 127", ""},
        {"qual 5 UserDefined 0 0x102 0xfff", CMD_OK, "UserDefined 5 6 00:00:01:02 00:00:0f:ff",
         "dsw_field_qualify_UserDefined(unit=0) okay\n"},
        {"qual 5 UserDefined 3 0x01020304 -1", CMD_OK, "UserDefined 5 3 01:02:03:04 ff:ff:ff:ff",
         ""},
        {"qual 5 SrcPort Port=3 Modid=0", CMD_OK, "SrcPort 5 0 63 3 63", ""},
        {"qual 5 SrcPort Modid=1 ModidMask=7 Port=2 PortMask=15", CMD_OK, "SrcPort 5 1 7 2 15", ""},
        {"qual 5 SrcPort Port=3", CMD_USAGE, "", ""},
        {"qual 5 DstMac Data=00:11:22:33:44:55", CMD_OK,
         "DstMac 00:11:22:33:44:55 ff:ff:ff:ff:ff:ff", ""},
        {"qual 5 DstMac Data=zz", CMD_FAIL, "", ""},
        {"qual 5 LookupStatus L2DstHit=1 L2Miss=0", CMD_OK, "LookupStatus 5 128 16512", ""},
        {"qual 5 LookupStatus IngSpan=LeaRN", CMD_OK, "LookupStatus 5 16 24", ""},
        {"qual 5 LookupStatus IngSpan=DISabled L3TunnelHit=1", CMD_OK, "LookupStatus 5 1 25", ""},
        {"qual 5 IpInfo ChecksumOK=1", CMD_OK, "IpInfo 5 4 4", ""},
        {"qual 5 IpInfo HeaderFlagsMF=0", CMD_OK, "IpInfo 5 0 2", ""},
        {"qual 5 PacketRes Res=L2Uc", CMD_OK, "PacketRes 5 4 15", ""},
        {"qual 5 PacketRes", CMD_OK, "PacketRes 5 0 15", ""},
        {"qual 5 PacketRes Res=Bogus", CMD_FAIL, "", ""},
        {"qual 5 Snap 1 1", CMD_FAIL, "", "Unknown qualifier: Snap\n"},
        {"qual 5 Bogus 1 1", CMD_FAIL, "", "Unknown qualifier: Bogus\n"},
        {"qual 5 SrcMac show", CMD_OK, "", "fp qual <eid> SrcMac Data=<mac> Mask=<mac>\n"},
        {"qual 5 Ttl ?", CMD_OK, "", "QUALIFIER"},
        {"action add 5 CosQNew 3", CMD_OK, "action_add 5 0 3 0", ""},
        {"action add 5 dswFieldActionCosQNew 3", CMD_OK, "action_add 5 0 3 0", ""},
        {"action add 5 0 3", CMD_OK, "action_add 5 0 3 0", ""},
        {"action add 5 Drop", CMD_OK, "action_add 5 28 0 0", ""},
        {"action add 5 CopyToCpu 1 9", CMD_OK, "action_add 5 19 1 9", ""},
        {"action add 5 RedirectPort 0 ge5", CMD_OK, "action_add 5 22 0 " + std::to_string(ge5), ""},
        {"action add 5 RedirectPort 0 bogus", CMD_FAIL, "", ""},
        {"action add 5 RedirectPbmp ge0,ge33", CMD_OK, "action_add 5 25 2 4", ""},
        {"action add 5 RedirectPbmp foo", CMD_FAIL, "",
         "fp: Error: unrecognized port bitmap: foo\n"},
        {"action add 5 MeterConfig flow peak", CMD_OK, "action_add 5 82 1 1", ""},
        {"action add 5 MeterConfig trTCM_blind", CMD_OK, "action_add 5 82 2 0", ""},
        {"action add 5 MeterConfig flow", CMD_USAGE, "", ""},
        {"action add 5 UpdateCounter default", CMD_OK, "action_add 5 81 1 0", ""},
        {"action add 5 DropPrecedence blue", CMD_OK, "action_add 5 40 -1 0", ""},
        {"action add 5 DropPrecedence red", CMD_OK, "action_add 5 40 3 0", ""},
        {"action add 5 200", CMD_OK, "action_add 5 200 0 0", ""},
        {"action add 5 Bogus", CMD_FAIL, "", "Unknown action: Bogus\n"},
        {"action get 5 Bogus", CMD_FAIL, "", "Unknown action: Bogus\n"},
        {"action ports add 5 CosQNew ge5", CMD_FAIL, "", "Error: Unrecognized action\n"},
        {"counter set 5 0 0x100000000", CMD_OK, "counter_set 5 0 4294967296", ""},
        {"meter getp 5", CMD_OK, "meter_get 5 1", "FP meter get peak eid=5: rate=7, burst=8\n"},
        {"meter getc 5", CMD_OK, "meter_get 5 2", ""},
        {"user set 12 VLan=ONEtag IP=IP6HdrOnly", CMD_OK, "udf_spec_set 72 12", ""},
        {"user set 12", CMD_OK, "udf_spec_set 0 12", ""},
        {"user set 12 L2=Bogus", CMD_FAIL, "", ""},
        {"control dswFieldControlStage IngressLate", CMD_OK, "control_set 0 2", ""},
        {"control ColorIndependent 1", CMD_OK, "control_set 1 1", ""},
        {"control Stage Middle", CMD_FAIL, "", "Unknown stage: Middle\n"},
        {"control 9", CMD_OK, "", "Control \"??\" unknown\n"},
        {"control Bogus", CMD_FAIL, "", "Unknown FP control: \"Bogus\"\n"},
        {"group status 1", CMD_OK, "group_status_get 1",
         "group_status={\tprio_min=1,       \tprio_max=2,       \tentries_total=3,\t"
         "entries_free=4,\n\t\tcounters_total=5,\tcounters_free=6,\tmeters_total=7,\t"
         "meters_free=8}\ndsw_field_group_status_get(unit=0) okay\n"},
        {"range get 7", CMD_OK, "range_get 7",
         "FP range get: rid=7, min=80 max=81 flags=0x3 SRCPORT DSTPORT\n"},
        {"range group create 2 80 80 3", CMD_OK, "range_group_create 2 80 80 3",
         "dsw_field_range_group_create(unit=0) okay\n"},
    };
    for (const auto &c : cases) {
        // Leftovers from the previous row would otherwise be compared with this one.
        calls().clear();
        std::string out;
        EXPECT_EQ(run(std::string("fp ") + c.line, &out), c.result) << c.line << "\n" << out;
        if (c.call.empty()) {
            // The message after << is evaluated only when the check fails, and then the list holds
            // at least one call, so front() is never asked of an empty list.
            EXPECT_TRUE(calls().empty()) << c.line << ": " << calls().front();
        } else {
            // Comparing the whole list also fails a row that makes a second call, not just one
            // with wrong arguments.
            EXPECT_EQ(calls(), std::vector<std::string>{c.call}) << c.line;
        }
        // An empty text is found in any output, so rows with "" check only the result and the
        // call.
        EXPECT_NE(out.find(c.out), std::string::npos) << c.line << "\n" << out;
    }
}

// Every qualifier by name: the 54 that qual takes reach their API function, whose okay or
// failure line names it; the 30 others print the qualifier list and are refused.
TEST_F(FieldShell, EveryQualifierByName) {
    // Qualifier numbers, not names. These 30 and the 54 counted at the end make the 84 qualifiers
    // there are; a new one needs a decision on which side it belongs, and the final count changes
    // with it.
    const std::set<int> refused = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  16, 19, 52, 55, 56,
                                   58, 61, 63, 64, 65, 66, 67, 68, 69, 75, 76, 77, 78, 80, 81};
    int taken = 0;
    // This runs on the real dispatch, with no entry 5 made, so the API may well answer with an
    // error. That does not matter here: the okay line and the failure line both name the function
    // that was reached.
    for (int q = 0; q < dswFieldQualCount; ++q) {
        const std::string name = _field_qual_name(q);
        std::string words = " 1 1";
        // The plain " 1 1" does not parse as an IPv6 address, which must be written with all eight
        // groups. The test relies on the IPv6 qualifiers being numbered in one unbroken run.
        if (q >= dswFieldQualSrcIp6 && q <= dswFieldQualDstIp6High)
            words = " 0:0:0:0:0:0:0:1 ffff:0:0:0:0:0:0:0";
        // The port qualifiers take name=value words, and both Port and Modid have to be present or
        // the line is a usage error.
        if (q == dswFieldQualSrcPort || q == dswFieldQualDstPort) words = " Port=1 Modid=0";
        std::string out;
        const int rv = run("fp qual 5 " + name + words, &out);
        if (refused.count(q) != 0) {
            EXPECT_EQ(rv, CMD_FAIL) << name;
            // The last line is cut off by length: "Unknown qualifier: " is 19 characters and the
            // newline one more, so a four-letter name takes the last 24. The qualifier list comes
            // before it, as the next check confirms.
            EXPECT_EQ(out.substr(out.size() - 20 - name.size()),
                      "Unknown qualifier: " + name + "\n")
                << name;
            EXPECT_EQ(out.rfind("QUALIFIER", 0), 0u) << name;
            continue;
        }
        taken++;
        // The handler's label for this one differs from the qualifier's name in its capitals.
        const std::string label = q == dswFieldQualTtl ? "TTL" : name;
        // One line naming the call, whatever the API answered.
        EXPECT_EQ(out.rfind("dsw_field_qualify_" + label + "(", 0), 0u) << name << "\n" << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << name << "\n" << out;
    }
    EXPECT_EQ(taken, 54);
}

// ---- qualifier sets, lists and traces ----------------------------------------------------------

TEST_F(FieldShell, QualifierSets) {
    std::string out;
    // TOS is accepted as another word for DSCP, and the answer uses the latter.
    EXPECT_EQ(ok("fp qset add TOS"), "DSW_FIELD_QSET_ADD(DSCP) okay\n");
    // A qualifier may also be given by its number; 17 is SrcIp.
    EXPECT_EQ(ok("fp qset add 17"), "DSW_FIELD_QSET_ADD(SrcIp) okay\n");
    // The refusal covers both ways of naming them: UserDefined0 by name and UDF1 by its number, 1.
    for (const char *w : {"UserDefined0", "1"}) {
        EXPECT_EQ(run(std::string("fp qset add ") + w, &out), CMD_FAIL);
        EXPECT_EQ(out, "Error: UDF0 and UDF1 are for internal use only.\n");
    }
    // With 84 qualifiers numbered from 0, 84 is the first number past the end and -1 lies just
    // below the start.
    for (const char *w : {"84", "-1", "Foo"}) {
        EXPECT_EQ(run(std::string("fp qset add ") + w, &out), CMD_FAIL);
        EXPECT_EQ(out, std::string("Unknown qualifier: ") + w + "\n");
    }
    // The refused additions above left the set as it was, with the two qualifiers that were taken.
    EXPECT_EQ(shown("fp qset show"), "qset={SrcIp, DSCP}\n");
    // In a list, an unknown name is skipped without a message as long as another name is good.
    // This replaces the set, so SrcIp and DSCP are gone.
    EXPECT_EQ(ok("fp qset set SrcMac,DstMac,Bogus"), "fp_qset_set({SrcMac DstMac}) okay\n");
    // With no known name in the list the line fails and prints nothing, and the old set is lost
    // all the same: the dump that follows is empty.
    EXPECT_EQ(run("fp qset set Bogus", &out), CMD_FAIL);
    EXPECT_EQ(out, "");
    EXPECT_EQ(shown("fp qset show"), "qset={}\n");
    // The name is known, so the line succeeds, but the internal qualifier is not put into the set.
    EXPECT_EQ(ok("fp qset set UserDefined0"), "fp_qset_set({}) okay\n");
    // A number here is a bitmap of qualifiers and not a single one: 0x4000 is bit 14, which is
    // SrcMac.
    EXPECT_EQ(ok("fp qset set 0x4000"), "fp_qset_set({SrcMac}) okay\n");
    EXPECT_EQ(ok("fp qset clear"), "DSW_FIELD_QSET_INIT() okay\n");
    EXPECT_EQ(shown("fp qset show"), "qset={}\n");
    // A UDF made from the command's spec joins the set through the API.
    ok("fp init");
    // The three steps depend on their order: init prepares the spec the command keeps, set adds
    // offset 14 to it, and create makes the UDF from it and stores the new id in
    // Last_Created_UDF_Id.
    ok("fp user init");
    ok("fp user set 14");
    EXPECT_EQ(ok("fp user create 0"), "dsw_field_udf_create(unit=0) okay\n");
    // The id is used in the lines below, and 0 there would mean the last one created, so the test
    // stops if none was stored.
    ASSERT_GT(Last_Created_UDF_Id, 0);
    const std::string id = std::to_string(Last_Created_UDF_Id);
    // The get with 0 has to answer with the stored id.
    EXPECT_EQ(ok("fp user get 0"),
              "dsw_field_udf_get(unit=0) okay\nFP user get: udf_id=" + id + "!\n");
    // A UDF enters the set by its id, through an API call of its own. The dump then shows it as
    // UserDefined0 with that id, although adding UserDefined0 by name is refused.
    EXPECT_EQ(ok("fp qset add UserDefined " + id), "dsw_field_qset_add_udf(unit=0) okay\n");
    EXPECT_EQ(shown("fp qset show"), "qset={UserDefined0 : udf_id={" + id + "}}\n");
}

TEST_F(FieldShell, Lists) {
    // Splits a text at its newlines. A tail without a newline is dropped, so the sizes checked
    // below count finished lines only.
    auto lines = [](const std::string &s) {
        std::vector<std::string> v;
        size_t at = 0;
        for (size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1)
            v.push_back(s.substr(at, nl - at));
        return v;
    };
    const auto acts = lines(ok("fp list actions"));
    ASSERT_EQ(acts.size(), 116u);
    EXPECT_EQ(acts[0].rfind("ACTION              PARAM0", 0), 0u);
    EXPECT_EQ(acts[1].rfind("CosQNew             New CosQ Value", 0), 0u) << acts[1];
    EXPECT_EQ(acts[112].rfind("UpdateCounter       {lower | upper | ", 0), 0u) << acts[112];
    EXPECT_EQ(acts[115].rfind("                    red_yellow}", 0), 0u) << acts[115];

    const auto quals = lines(ok("fp list quals"));
    // 66 rows, then seven help entries: PacketRes's over three lines, LookupStatus's over six.
    ASSERT_EQ(quals.size(), 1u + 66u + 14u);
    EXPECT_EQ(quals[1].rfind("SrcIp6              Source IPv6 Address", 0), 0u) << quals[1];
    EXPECT_EQ(quals[67], "SrcMac              Data=<mac> Mask=<mac>");
    EXPECT_EQ(quals[69].rfind("PacketRes           Res=<Unknown | Control", 0), 0u) << quals[69];
    // The option printer breaks after the name that takes the running width to 72, indenting
    // by the column it started at ("PacketRes" padded to 20 and "Res=").
    EXPECT_EQ(quals[69].substr(quals[69].size() - 11), "| L2UnKnown") << quals[69];
    EXPECT_EQ(quals[70].rfind(std::string(25, ' ') + "| L3McUnknown", 0), 0u) << quals[70];
    EXPECT_EQ(quals[71].rfind(std::string(25, ' ') + "| MplsKnown", 0), 0u) << quals[71];
    EXPECT_EQ(quals[74].rfind("IpInfo              HeaderOffsetZero=<0/1>", 0), 0u);
    EXPECT_EQ(quals[75].rfind("LookupStatus        L3TunnelHit=<0/1>", 0), 0u);
    EXPECT_EQ(quals[80], "                    IngSpan=<DISabled | BLocK | LeaRN | ForWarD>");
    EXPECT_EQ(ok("fp list qualifiers"), ok("fp list quals"));

    std::string out;
    EXPECT_EQ(run("fp qual 5 Snap 1 1", &out), CMD_FAIL);
    // An unknown name prints the full list first and the error after it, so the two parts are
    // compared as one text.
    EXPECT_EQ(out, ok("fp list quals") + "Unknown qualifier: Snap\n");
    EXPECT_EQ(run("fp action add 5 Bogus", &out), CMD_FAIL);
    EXPECT_EQ(out, ok("fp list actions") + "Unknown action: Bogus\n");
    EXPECT_EQ(
        ok("fp qual 5 LookupStatus show")
            .rfind(
                "fp qual <eid> LookupStatus L3TunnelHit=<0/1> VLanTransHit=<0/1> VLanValid=<0/1> "
                "\\\n                           L2SrcHit=",
                0),
        0u);
    EXPECT_EQ(ok("fp list users"),
              "User-Defined Field Flags:\n"
              "\tL2=<Ethernet2 | Snap | LLC | Other>\n"
              "\tVLan=<NOtag | ONEtag | TWOtag>\n"
              "\tIP=<IP4HdrOnly | IP6HdrOnly | IP6Fragment | IP4OverIP4 | "
              "IP6OverIP4 | IP6FragmentOverIP4\n"
              "     | IPOther>\n");
}

TEST_F(FieldShell, RangesControlsAndTraces) {
    ok("fp init");
    const std::string out = ok("fp range create 1 1024 2047");
    // No range id is given here, so the API picks one and the handler prints it; the three numbers
    // are the flags, the minimum and the maximum.
    EXPECT_EQ(out.rfind("dsw_field_range_create(unit=0) okay\nRID ", 0), 0u) << out;
    const std::string rid = std::to_string(created(out, "RID"));
    EXPECT_EQ(ok("fp range get " + rid), "dsw_field_range_get(unit=0) okay\nFP range get: rid=" +
                                             rid + ", min=1024 max=2047 flags=0x1 SRCPORT\n");
    // With four numbers the first is the wanted range id, which moves the flags to second place:
    // flags 2 and ports 80 to 81.
    EXPECT_EQ(ok("fp range create 7 2 80 81"),
              "dsw_field_range_create_id(unit=0) okay\nRID 7 created!\n");
    // The group form of get ends in the same API call as the plain one, so it finds a range that
    // was not made as a group.
    EXPECT_EQ(ok("fp range group get 7"),
              "dsw_field_range_get(unit=0) okay\nFP range get: rid=7, min=80 max=81 flags=0x2 "
              "DSTPORT\n");
    EXPECT_EQ(ok("fp range destroy 7"), "dsw_field_range_destroy(unit=0) okay\n");
    std::string text;
    EXPECT_EQ(run("fp range get 7", &text), CMD_FAIL);
    EXPECT_EQ(text, "dsw_field_range_get() failed: Entry not found\n");
    EXPECT_EQ(ok("fp control ColorIndependent 1"), "dsw_field_control_set(unit=0) okay\n");
    // The element may be named or numbered; 1 is ColorIndependent, and the answer uses the name.
    EXPECT_EQ(ok("fp control 1"),
              "dsw_field_control_get(unit=0) okay\nFP element=ColorIndependent: status=1\n");
    EXPECT_EQ(ok("fp control Stage")
                  .rfind("dsw_field_control_get(unit=0) okay\nFP element=Stage: status=", 0),
              0u);

    // Traces only under FieldProcessor and VERbose.
    dswtest::trace().clear();
    // Run at the normal debug level, where the command must leave no trace; the same line is
    // repeated below with the level raised, so the level is the only difference.
    ok("fp user set 12 VLan=ONEtag IP=IP6HdrOnly");
    EXPECT_EQ(dswtest::trace(), "");
    // Both bits are needed, the module's and the one for verbose output.
    dsw_debug_level = DSW_DBG_FP | DSW_DBG_VERBOSE;
    ok("fp user set 12 VLan=ONEtag IP=IP6HdrOnly");
    // The traced flags 0x48 are the 72 that the table test records for the same line.
    EXPECT_NE(dswtest::trace().find("l2=0, vlan=1, ip=1, flags=0x48\n"
                                    "dsw_field_udf_spec_set(offset=12, flags=0x48)\n"),
              std::string::npos)
        << dswtest::trace();
    // The level is a global that would otherwise stay raised for later tests. The checks above do
    // not leave the test when they fail, so this line is reached in that case too.
    dsw_debug_level = DSW_DBG_NORMAL | DSW_DBG_ERR | DSW_DBG_WARN;
}

}  // namespace

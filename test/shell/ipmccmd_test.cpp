// IPMC on unit 0: on this chip, whose IP multicast module answers "Feature unavailable", every
// form's words, refusals and messages; through a dispatch that answers like a chip with the
// module (stored entries, counters, egress settings, replication lists) and table descriptions
// of L3_IPMC and the group table, the records the forms hand the API and the listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsw/dispatch.h"
#include "sal/core/alloc.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/control.h"
#include "soc/mem.h"
#include "test/dsw/dsw_fixture.h"
#include "test/shell/handler_run.h"
#include "test/shell/shell_lines.h"

// The command's handler, as the command table declares it.
cmd_result_t if_ipmc(int unit, args_t *a);

namespace {

// ---- the stand-in module -----------------------------------------------------------------------

using Vlans = std::array<uint32_t, 128>;
// A group and port as one map key.
int groupPort(int group, int port) {
    // A port must stay below 64 for the keys to be distinct: group 1 port 5 gives 69, but so would
    // group 0 port 69. The tests rebuild keys with this same function when they look into the
    // maps.
    return group * 64 + port;
}

// Holds both what the tests prepare for the module to answer (entries, refuse_repl_port) and what
// the commands left behind (the other members). The dispatch functions and the tests reach one
// shared instance through fake(), so a test can check a record after the handler has returned.
struct FakeIpmc {
    std::map<int, dsw_ipmc_addr_t> entries;       // by index
    std::vector<dsw_ipmc_addr_t> added, removed;  // records handed to add and remove
    std::vector<std::string> calls;               // the global checks, as "name value"
    std::map<int, Vlans> vlans;                   // by groupPort
    std::map<int, std::vector<int>> intfs;
    // The default of -1 equals no port a set is made for, so sets are accepted until a test names
    // a port. It stays in force for later lines until it is put back to -1.
    int refuse_repl_port = -1;  // repl_set answers -4 for this port
};

// The dispatch entries are plain function pointers, so the lambdas below cannot capture a test
// object. This function-local static gives them and the tests the same state.
FakeIpmc &fake() {
    static FakeIpmc f;
    return f;
}

// Builds the table once and returns the same address afterwards, so a control block can keep
// pointing at it. The lambdas call fake() each time they run, so assigning a new FakeIpmc resets
// their behaviour without rebuilding the table.
const dsw_dispatch_t *fakeDispatch() {
    static dsw_dispatch_t t = [] {
        // Starting from the chip's own table keeps the calls that are not replaced below working
        // as they do on the real unit.
        dsw_dispatch_t d = dsw_esw_dispatch;
        d.ipmc_enable = [](int, int v) {
            // The call is recorded before it is refused, so a test can see both that enable was
            // tried and that the later checks still ran after its error.
            fake().calls.push_back("enable " + std::to_string(v));
            return -13;
        };
        d.ipmc_source_port_check = [](int, int v) {
            fake().calls.push_back("source_port_check " + std::to_string(v));
            return 0;
        };
        d.ipmc_source_ip_search = [](int, int v) {
            fake().calls.push_back("source_ip_search " + std::to_string(v));
            return 0;
        };
        d.ipmc_add = [](int, dsw_ipmc_addr_t *e) {
            // The record is copied because the pointer belongs to the caller and the test looks at
            // it after the command has ended.
            fake().added.push_back(*e);
            return 0;
        };
        d.ipmc_remove = [](int, dsw_ipmc_addr_t *e) {
            fake().removed.push_back(*e);
            return 0;
        };
        d.ipmc_get_by_index = [](int, int index, dsw_ipmc_addr_t *e) {
            // Clearing first means that a miss leaves a zeroed record beside its -7, not whatever
            // the caller's memory held.
            std::memset(e, 0, sizeof *e);
            const auto it = fake().entries.find(index);
            if (it == fake().entries.end()) return -7;
            *e = it->second;
            return 0;
        };
        // The first counter carries the port number, so a row printed for the wrong port shows up.
        // The first and the last counters have bit 32 set, which tests the cut to 32 bits at both
        // ends of the row.
        d.ipmc_counters_get = [](int, int port, dsw_ipmc_counters_t *c) {
            // Above 32 bits: the listing shows the low 32 bits.
            const uint64_t high = uint64_t(1) << 32;
            *c = {high + uint64_t(port), uint64_t(2), uint64_t(3),
                  uint64_t(4),           uint64_t(5), high + uint64_t(6)};
            return 0;
        };
        d.ipmc_egress_port_get = [](int, int port, dsw_mac_t mac, int *untag, dsw_vlan_t *vid,
                                    int *ttl) {
            if (port % 2 == 0) return -4;  // even ports are skipped in the listing
            // All values derive from the port so that a test can recompute the row: port 5 gives
            // the bytes 5 to 10, untagged, VLAN 105 and threshold 5, while port 7 gives a tagged
            // one, since 7 % 4 is 3.
            for (int i = 0; i < 6; ++i) mac[i] = uint8_t(port + i);
            *untag = port % 4 == 1;
            *vid = dsw_vlan_t(100 + port);
            *ttl = port;
            return 0;
        };
        d.ipmc_repl_set = [](int, int group, int port, uint32_t *vlans) {
            // The refusal comes before the store, so a refused port keeps the list it had.
            if (port == fake().refuse_repl_port) return -4;
            Vlans v;
            // The bitmap is 128 words of 32 bits, one bit for each of the 4,096 VLANs. The whole
            // array is copied and replaces the former list; nothing is merged.
            std::memcpy(v.data(), vlans, sizeof(uint32_t) * v.size());
            fake().vlans[groupPort(group, port)] = v;
            return 0;
        };
        d.ipmc_repl_get = [](int, int group, int port, uint32_t *vlans) {
            const auto it = fake().vlans.find(groupPort(group, port));
            // A group and port never set reads as an empty bitmap with success, not as an error,
            // so a listing can walk through all groups without stopping at the first unset one.
            if (it == fake().vlans.end()) {
                std::memset(vlans, 0, sizeof(uint32_t) * 128);
            } else {
                std::memcpy(vlans, it->second.data(), sizeof(uint32_t) * 128);
            }
            return 0;
        };
        d.ipmc_egress_intf_set = [](int, int group, int port, int count, int *list) {
            // Replaces the former list with a copy of the first count values; a count of 0 stores
            // an empty list.
            fake().intfs[groupPort(group, port)] = std::vector<int>(list, list + count);
            return 0;
        };
        d.ipmc_egress_intf_get = [](int, int group, int port, int size, int *list, int *count) {
            const auto it = fake().intfs.find(groupPort(group, port));
            *count = 0;
            if (it == fake().intfs.end()) return 0;
            for (int v : it->second) {
                // Copying stops at the caller's size, and count then tells how many values were
                // written, not how many are stored. A list of 300 read into room for 256 would
                // report 256.
                if (*count < size) list[(*count)++] = v;
            }
            return 0;
        };
        return d;
    }();
    return &t;
}

// Table descriptions on unit 0 for the tables this chip lacks, put back after the scope: the
// listings take only the bounds from them.
class ScopedTables {
  public:
    // Works on copies of the driver and of its table of description pointers, because the
    // originals are const and shared. Each pair names a table and its number of entries, which
    // must be at least 1 for the bounds to make sense.
    explicit ScopedTables(std::vector<std::pair<soc_mem_t, int>> sizes)
        : saved_(SOC_CONTROL(0)->chip_driver),
          table_(saved_->mem_info, saved_->mem_info + NUM_SOC_MEM),
          driver_(*saved_) {
        // table_ keeps the addresses of elements in infos_. Without the reserve, a later push_back
        // could move the elements and leave the earlier addresses dangling.
        infos_.reserve(sizes.size());
        for (const auto &[mem, count] : sizes) {
            soc_mem_info_t info = {};
            info.flags = SOC_MEM_FLAG_VALID;
            info.index_min = 0;
            // The upper bound is inclusive: 16 entries give 15, the number the listing quotes when
            // it refuses entry 16.
            info.index_max = count - 1;
            info.bytes = 4;
            infos_.push_back(info);
            table_[mem] = &infos_.back();
            // The old limit must be saved before the next line overwrites it, since the destructor
            // has no other source for it.
            limits_.push_back({mem, SOC_MEM_INDEX_MAX(0, mem)});
            SOC_MEM_INDEX_MAX(0, mem) = count - 1;
        }
        // The copied driver is pointed at the finished pointer table before the unit is switched
        // to it, so the unit does not see a half-filled one.
        driver_.mem_info = table_.data();
        SOC_CONTROL(0)->chip_driver = &driver_;
    }
    // Puts the driver pointer and the limits back while the copies still exist; the members are
    // destroyed only after this body, so the unit is not left pointing into freed memory.
    ~ScopedTables() {
        SOC_CONTROL(0)->chip_driver = saved_;
        for (const auto &[mem, limit] : limits_) SOC_MEM_INDEX_MAX(0, mem) = limit;
    }
    // The unit holds the address of this object's driver_, so a copy would have a driver the unit
    // does not use, and its destructor would restore the saved values a second time.
    ScopedTables(const ScopedTables &) = delete;
    ScopedTables &operator=(const ScopedTables &) = delete;

  private:
    // Must stay declared before table_ and driver_: members are initialised in declaration order,
    // and both of those are built by reading through saved_.
    const soc_driver_t *saved_;
    std::vector<const soc_mem_info_t *> table_;
    std::vector<soc_mem_info_t> infos_;
    std::vector<std::pair<soc_mem_t, int>> limits_;
    soc_driver_t driver_;
};

// ---- the fixtures ------------------------------------------------------------------------------

class IpmcShell : public shelltest::WithUnitDevice<dswtest::DswTest> {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        fake() = FakeIpmc();
    }
    void TearDown() override {
        if (dsw_control[0] != nullptr) dsw_control[0]->dispatch = &dsw_esw_dispatch;
        DswTest::TearDown();
    }
    // The handler on the line's words, named "IPMC" as the shell names it after its row.
    static int run(const std::string &line, std::string *out = nullptr) {
        // Clearing first keeps messages of an earlier line from being taken for output of this
        // one.
        soctest::clearMessages();
        return shelltest::runHandlerAs(if_ipmc, "IPMC", line, out);
    }
    // For lines that must succeed: a wrong result is reported with the line and its output, but
    // the test goes on, and the output is returned for comparison.
    static std::string ok(const std::string &line) {
        std::string out;
        EXPECT_EQ(run(line, &out), CMD_OK) << line << "\n" << out;
        return out;
    }
    // Turns a port name into the unit's number, so the expectations do not fix the numbering. An
    // unknown name fails the test and yields -1, which must not be used as an index.
    static int port(const char *name) {
        int p = -1;
        EXPECT_EQ(parse_port(0, name, &p), 0) << name;
        return p;
    }
};

// The stand-in module with 16 L3_IPMC entries and 4 groups.
class IpmcModule : public IpmcShell {
  protected:
    // The base setup has to come first: dsw_init creates the control block whose dispatch is
    // replaced here. The tables are replaced last, after the unit has been attached with its real
    // descriptions.
    void SetUp() override {
        IpmcShell::SetUp();
        dsw_control[0]->dispatch = fakeDispatch();
        tables_ = std::make_unique<ScopedTables>(
            std::vector<std::pair<soc_mem_t, int>>{{L3_IPMCm, 16}, {MMU_IPMC_GROUP_TBL0m, 4}});
    }
    // The real tables return before the base teardown, which would otherwise detach the unit with
    // the made-up bounds in place.
    void TearDown() override {
        tables_.reset();
        IpmcShell::TearDown();
    }
    // Makes a valid IPv4 record. Fields beyond the addresses and the VLAN stay as the init call
    // leaves them, and tests change those they need before storing it.
    static dsw_ipmc_addr_t entry(uint32_t src, uint32_t mc, int vlan) {
        dsw_ipmc_addr_t e;
        dsw_ipmc_addr_t_init(&e, src, mc, dsw_vlan_t(vlan));
        e.valid = 1;
        return e;
    }
    std::unique_ptr<ScopedTables> tables_;
};

// ---- this chip ---------------------------------------------------------------------------------

TEST_F(IpmcShell, EveryFormEndsAtTheMissingFeature) {
    struct Case {
        const char *line;
        int result;
        const char *out;
    };
    const Case cases[] = {
        // init and detach report and still succeed.
        {"ipmc init", CMD_OK, "IPMC: error initializing: Feature unavailable\n"},
        {"ipmc detach", CMD_OK, "IPMC: error detaching: Feature unavailable\n"},
        {"ipmc config", CMD_OK, ""},
        {"ipmc config CheckSrcIp=F", CMD_FAIL,
         "IPMC: Error: check_source_ip failed: Feature unavailable\n"},
        {"ipmc table add Src_IP=10.0.0.1 Mc_IP=239.1.1.1 VlanID=5", CMD_FAIL,
         "IPMC: Error Add to ipmc table Feature unavailable\n"},
        {"ipmc table add Ttl=5", CMD_FAIL, "IPMC: Error: Unknown option: Ttl=5\n"},
        {"ipmc table del Mc_IP=239.1.1.1", CMD_FAIL,
         "IPMC: Error delete from ipmc table Feature unavailable\n"},
        {"ipmc table clear", CMD_FAIL, "IPMC: Feature unavailable\n"},
        {"ipmc ip6table clear", CMD_FAIL, "IPMC: Feature unavailable\n"},
        {"ipmc table show", CMD_FAIL, "IPMC: Feature unavailable\n"},
        {"ipmc TABLE SHOW 3", CMD_FAIL, "IPMC: Feature unavailable\n"},
        {"ipmc ip6table add Mc_IP=ff02:0:0:0:0:0:0:1", CMD_FAIL,
         "IPMC: Error Add to ipmc table Feature unavailable\n"},
        {"ipmc ip6table del VlanID=1", CMD_FAIL,
         "IPMC: Error delete from ipmc table Feature unavailable\n"},
        {"ipmc ip6table show", CMD_FAIL, "IPMC: Feature unavailable\n"},
        {"ipmc egr show", CMD_FAIL, "IPMC: Feature unavailable\n"},
        {"ipmc counter show 5", CMD_FAIL, "IPMC: Feature unavailable\n"},
        {"ipmc counter add", CMD_FAIL, "IPMC: Feature unavailable\n"},
        // The egress-port call checks its arguments before the chip layer refuses.
        {"ipmc egr set Port=ge5 Vlan=5000", CMD_FAIL,
         "IPMC: Egress IP Multicast Configuration registers: Invalid parameter\n"},
        {"ipmc egr set Port=ge5 Vlan=5", CMD_FAIL,
         "IPMC: Egress IP Multicast Configuration registers: Feature unavailable\n"},
        {"ipmc repl add MCGroup=1 Port_map=ge5 VlanID=5", CMD_FAIL,
         "IPMC: Error Add to ipmc replication Feature unavailable\n"},
        {"ipmc repl del MCGroup=1 Port_map=ge5 VlanID=5", CMD_FAIL,
         "IPMC: Error Del to ipmc replication Feature unavailable\n"},
        {"ipmc repl clear MCGroup=1 Port_map=ge5", CMD_FAIL, "IPMC: Feature unavailable\n"},
        {"ipmc repl set MCGroup=1 Port_map=ge5 VlanList=1,2,5", CMD_FAIL,
         "IPMC: Feature unavailable\n"},
        {"ipmc repl set MCGroup=1 Port_map=ge5 VlanList=1,2,5000", CMD_FAIL,
         "IPMC: Error: Invalid VLAN in VlanList: 5000\n"},
        {"ipmc repl set MCGroup=1 Port_map=ge5 VlanList=-1", CMD_FAIL,
         "IPMC: Error: Invalid VLAN in VlanList: -1\n"},
        {"ipmc intf set MCGroup=1 Port_map=ge5 IntfList=1,2", CMD_FAIL,
         "IPMC: Feature unavailable\n"},
        // No group table on this chip: the listings of the groups are refused.
        {"ipmc repl show", CMD_FAIL, "IPMC: Feature unavailable\n"},
        {"ipmc intf show", CMD_FAIL, "IPMC: Feature unavailable\n"},
        // Words are whole, in any case; an action belongs to its form.
        {"ipmc", CMD_USAGE, ""},
        {"ipmc table", CMD_USAGE, ""},
        {"ipmc tab show", CMD_USAGE, ""},
        {"ipmc table sh", CMD_USAGE, ""},
        {"ipmc table set", CMD_USAGE, ""},
        {"ipmc ip6table set", CMD_USAGE, ""},
        {"ipmc egr add", CMD_USAGE, ""},
        {"ipmc intf clear", CMD_USAGE, ""},
        {"ipmc bogus show", CMD_USAGE, ""},
        {"ipmc counter bogus", CMD_USAGE, ""},
    };
    // The output is compared whole, so an extra line fails a case as much as a wrong one. The
    // usage cases expect no text, since the handler only returns CMD_USAGE here and the usage is
    // printed by the shell.
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), c.result) << c.line;
        EXPECT_EQ(out, c.out) << c.line;
    }
}

TEST_F(IpmcShell, KeywordErrorsAndCurrentSettings) {
    std::string out;
    // Without keywords the form prints its defaults and succeeds without trying an add, which on
    // this chip would end in "Feature unavailable".
    EXPECT_EQ(run("ipmc table add", &out), CMD_OK);
    EXPECT_EQ(out,
              "Current settings:\n"
              "\tSrc_IP=0.0.0.0\n"
              "\tMc_IP=0.0.0.0\n"
              "\tVlanID=0\n"
              "\tVRF=0\n"
              "\tL3_map=0x0000000000000000, none\n"
              "\tL2_map=0x0000000000000000, none\n"
              "\tL2_ut_map=0x0000000000000000, none\n"
              "\tCOS=0\n"
              "\tValid=True\n"
              "\tsrc_Port=0\n"
              "\tTS=0\n"
              "\tMOdule=0\n"
              "\tNoCHECK=False\n"
              "\tReplace=False\n");
    EXPECT_EQ(run("ipmc egr set", &out), CMD_OK);
    EXPECT_EQ(out,
              "Current settings:\n"
              "\tPort=cpu0, 0\n"
              "\tMAC=10:10:10:10:10:10\n"
              "\tVlan=0\n"
              "\tUntag=True\n"
              "\tTtl_thresh=1\n");
    // The IPv6 form lists its own keywords in its own order: no VRF, Ttl, Valid before COS.
    EXPECT_EQ(run("ipmc ip6table add", &out), CMD_OK);
    EXPECT_EQ(out,
              "Current settings:\n"
              "\tSrc_IP=0000:0000:0000:0000:0000:0000:0000:0000\n"
              "\tMc_IP=0000:0000:0000:0000:0000:0000:0000:0000\n"
              "\tVlanID=0\n"
              "\tL3_map=0x0000000000000000, none\n"
              "\tL2_map=0x0000000000000000, none\n"
              "\tL2_ut_map=0x0000000000000000, none\n"
              "\tTtl=1\n"
              "\tValid=True\n"
              "\tCOS=0\n"
              "\tsrc_Port=0\n"
              "\tTS=0\n"
              "\tMOdule=0\n"
              "\tNoCHECK=False\n");
    // The delete form shows just the two addresses and the VLAN, the words that pick out an entry.
    EXPECT_EQ(run("ipmc ip6table del", &out), CMD_OK);
    EXPECT_EQ(out,
              "Current settings:\n"
              "\tSrc_IP=0000:0000:0000:0000:0000:0000:0000:0000\n"
              "\tMc_IP=0000:0000:0000:0000:0000:0000:0000:0000\n"
              "\tVlanID=0\n");
    // config names the word it could not read; a word naming no keyword ends it unread.
    EXPECT_EQ(run("ipmc config Enable=maybe", &out), CMD_FAIL);
    // The message is searched for, not compared whole, so other text printed around it does not
    // fail the test.
    EXPECT_NE(out.find("IPMC: Error: Unknown option: Enable=maybe\n"), std::string::npos) << out;
    EXPECT_EQ(run("ipmc config Bogus=1", &out), CMD_OK);
    EXPECT_EQ(out, "");
    // A malformed word is refused while the line is parsed, so its own message appears in place of
    // the chip's "Feature unavailable".
    EXPECT_EQ(run("ipmc repl set MCGroup=x", &out), CMD_FAIL);
    EXPECT_NE(out.find("IPMC: Error: Invalid option or malformed expression: MCGroup=x\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(run("ipmc intf set Port_map=nonsense", &out), CMD_FAIL);
    EXPECT_NE(out.find("IPMC: Error: Invalid option or malformed expression: Port_map=nonsense\n"),
              std::string::npos)
        << out;
}

TEST_F(IpmcShell, PortWordsOfTheListings) {
    // The probe passes here only through a module that answers reads.
    dsw_control[0]->dispatch = fakeDispatch();
    struct Case {
        const char *line;
        const char *out;
    };
    // The case table stores a pointer into this string, so it has to be declared first and live as
    // long as the table.
    const std::string cpu = "port 0 is not a valid port\n";
    const Case cases[] = {
        {"ipmc egr show ge5", "IPMC: Invalid port number: ge5\n"},
        {"ipmc counter show x", "IPMC: Invalid port number: x\n"},
        {"ipmc counter show 64", "port 64 is not a valid port\n"},
        {"ipmc egr show -1", "port -1 is not a valid port\n"},
        {"ipmc egr show 0", cpu.c_str()},
    };
    // Two refusals are told apart: a word that is no number, such as ge5, is an invalid port
    // number, while 64, -1 and 0 are read as numbers and then refused as ports.
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), CMD_FAIL) << c.line;
        EXPECT_EQ(out, c.out) << c.line;
    }
}

TEST_F(IpmcShell, ThroughTheCommandTable) {
    // The table has to be set up before runLine can find the command by name. This test covers the
    // path through the shell, which the other tests skip by calling the handler directly.
    cmdlist_init();
    std::string out;
    EXPECT_EQ(shelltest::runLine(0, "ipmc init", &out), CMD_OK);
    EXPECT_EQ(out, "IPMC: error initializing: Feature unavailable\n");
    // The same line gave no text when run on the handler alone; here the shell adds the usage text
    // for CMD_USAGE.
    EXPECT_EQ(shelltest::runLine(0, "ipmc table", &out), CMD_USAGE);
    EXPECT_NE(out.find("\t  ipmc repl set MCGroup=<group_no> Port_map=<pbmp>\n"
                       "\t                VlanList=<list>\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\t  ipmc ip6table show [entry]\n"
                       "\t              - Display all ipmc table or a single one\n"),
              std::string::npos)
        << out;
}

// ---- a chip with the module --------------------------------------------------------------------

TEST_F(IpmcModule, RecordsHandedToTheModule) {
    // The VLAN 65541 is 65536 + 5, chosen so that the 16-bit field keeps 5. Each other keyword
    // gets a value different from its default, so a word that was ignored would show.
    ok("ipmc table add Src_IP=10.0.0.1 Mc_IP=239.1.1.1 VlanID=65541 VRF=3 L3_map=ge5 "
       "L2_map=ge6 L2_ut_map=ge6 COS=2 Valid=F src_Port=7 TS=1 MOdule=4 NoCHECK=T Replace=T");
    ok("ipmc table add Mc_IP=239.1.1.2");
    ASSERT_EQ(fake().added.size(), 2u);
    // This reference and the next one stay good only until another add, because push_back may move
    // the records. Their checks therefore end before the IPv6 add below.
    const dsw_ipmc_addr_t &e = fake().added[0];
    EXPECT_EQ(e.src_ip, 0x0a000001u);
    EXPECT_EQ(e.mc_ip, 0xef010101u);
    EXPECT_EQ(e.vlan_id, 5) << "the low 16 bits";
    EXPECT_EQ(e.vrf, 3);
    // A port sits at bit port % 32 of word port / 32; port 37, for example, would be bit 5 of word
    // 1.
    EXPECT_EQ(e.l3_map.pbits[port("ge5") / 32], 1u << (port("ge5") % 32));
    EXPECT_EQ(e.l2_map.pbits[port("ge6") / 32], 1u << (port("ge6") % 32));
    EXPECT_EQ(e.l2_ut_map.pbits[port("ge6") / 32], 1u << (port("ge6") % 32));
    EXPECT_EQ(e.cos, 2);
    EXPECT_EQ(e.valid, 0);
    EXPECT_EQ(e.src_port, 7);
    EXPECT_EQ(e.ts, 1);
    EXPECT_EQ(e.module, 4);
    EXPECT_EQ(e.ttl_threshold, 1);
    EXPECT_EQ(e.mismatch_action, 1);
    // Read together with the IPv6 checks below: a plain IPv6 delete gives 0x80 and an IPv6 add
    // with NoCHECK gives 0x90, so NoCHECK adds 0x10 and the remaining 0x40 here comes from
    // Replace.
    EXPECT_EQ(e.flags, 0x50u);
    // The second add named just the group address, so these values show that nothing carries over
    // from the line before: source 0, valid again, no flags.
    const dsw_ipmc_addr_t &d = fake().added[1];
    EXPECT_EQ(d.src_ip, 0u);
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.flags, 0u);

    ok("ipmc ip6table add Mc_IP=ff02:0:0:0:0:0:0:1 VlanID=9 Ttl=7 NoCHECK=T src_Port=3");
    ASSERT_EQ(fake().added.size(), 3u);
    const dsw_ipmc_addr_t &s = fake().added[2];
    const uint8_t group[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(s.mc_ip6, group, 16), 0);
    EXPECT_EQ(std::memcmp(s.src_ip6, zero, 16), 0) << "the source defaults to all zero";
    EXPECT_EQ(s.flags, 0x90u);
    EXPECT_EQ(s.vlan_id, 9);
    EXPECT_EQ(s.ttl_threshold, 7);
    EXPECT_EQ(s.src_port, 3);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.vrf, 0);
    // Stays 0 although NoCHECK=T was given, whereas the IPv4 add above, also with NoCHECK=T,
    // handed over 1.
    EXPECT_EQ(s.mismatch_action, 0);

    ok("ipmc table del Src_IP=10.0.0.1 Mc_IP=239.1.1.1 VlanID=5 VRF=2");
    ok("ipmc ip6table del Src_IP=fe80:0:0:0:0:0:0:1 VlanID=9");
    ASSERT_EQ(fake().removed.size(), 2u);
    EXPECT_EQ(fake().removed[0].mc_ip, 0xef010101u);
    EXPECT_EQ(fake().removed[0].vrf, 2);
    EXPECT_EQ(fake().removed[0].flags, 0u);
    EXPECT_EQ(fake().removed[1].src_ip6[0], 0xfe);
    EXPECT_EQ(fake().removed[1].flags, 0x80u);

    // Each given check is applied in table order, also after one failed.
    std::string out;
    // The words are given in another order than they are applied. Enable is refused with -13,
    // printed as "Invalid identifier", and that one failure makes the whole command fail although
    // both later checks succeed.
    EXPECT_EQ(run("ipmc config CheckSrcIp=F Enable=yes CheckSrcPort=0", &out), CMD_FAIL);
    EXPECT_EQ(out, "IPMC: Error: Enable failed: Invalid identifier\n");
    EXPECT_EQ(fake().calls,
              (std::vector<std::string>{"enable 1", "source_port_check 0", "source_ip_search 0"}));
}

TEST_F(IpmcModule, TableListings) {
    dsw_ipmc_addr_t v4 = entry(0x0a000001, 0xef010101, 5);
    v4.src_port = 7;
    v4.cos = 2;
    v4.ts = 1;
    v4.ttl_threshold = 1;
    v4.mismatch_action = 1;
    v4.l3_map.pbits[0] = 0x20;
    v4.vrf = 3;
    fake().entries[1] = v4;
    // The flag 0x80 makes this an IPv6 entry: the IPv4 listing leaves it out and the IPv6 listing
    // prints it, taking the address from the byte array.
    dsw_ipmc_addr_t v6 = entry(0, 0, 9);
    v6.flags = 0x80;
    v6.mc_ip6[0] = 0xff;
    v6.mc_ip6[15] = 1;
    v6.src_port = 4;
    fake().entries[2] = v6;
    // An entry that is stored but not valid: the full listing passes over it, while asking for
    // index 3 prints it with V as 0.
    dsw_ipmc_addr_t off = entry(0x0a000002, 0xef010102, 6);
    off.valid = 0;
    fake().entries[3] = off;
    // Valid, yet missing from the full listing below, so the listing has to recognise these
    // all-ones addresses and not rely on the valid field alone.
    fake().entries[4] = entry(0xffffffff, 0xffffffff, 4095);  // the placeholder
    // Index 15 is the last of the 16, so its row proves that the listing includes the upper bound.
    fake().entries[15] = entry(0x0a000003, 0xef010103, 8);

    const std::string heading =
        "SRC IP ADDRESS  MC IP ADDRESS   VLAN PORT --- -- V COS TS        L3_MAP\t\t L2_MAP\t\t "
        "L2_UT_MAP\t    ---\n";
    EXPECT_EQ(ok("ipmc table show"),
              heading +
                  "10.0.0.1        239.1.1.1          5    7   1  1 1   2 1 0x0000000000000020 "
                  "0x0000000000000000 0x0000000000000000    3\n"
                  "10.0.0.3        239.1.1.3          8    0   0  0 1   0 0 0x0000000000000000 "
                  "0x0000000000000000 0x0000000000000000    0\n");
    // One entry: whatever the read returns, VRF unpadded; nothing for an empty index.
    EXPECT_EQ(ok("ipmc table show 3"),
              heading +
                  "10.0.0.2        239.1.1.2          6    0   0  0 0   0 0 0x0000000000000000 "
                  "0x0000000000000000 0x0000000000000000 0\n");
    // An empty index within the table prints the heading and no row, and index 0 prints not even
    // the heading; both count as success.
    EXPECT_EQ(ok("ipmc table show 7"), heading);
    EXPECT_EQ(ok("ipmc table show 0"), "");
    struct Refusal {
        const char *line;
        const char *out;
    };
    // Entry -1 gets the same "too high" words as 16, so one message serves both ends of the range.
    for (const Refusal &r :
         {Refusal{"ipmc table show abc", "IPMC: Invalid entry number: abc\n"},
          Refusal{"ipmc table show 16", "IPMC: ERROR: Entry # too high, only permitted 15\n"},
          Refusal{"ipmc ip6table show -1", "IPMC: ERROR: Entry # too high, only permitted 15\n"}}) {
        std::string out;
        EXPECT_EQ(run(r.line, &out), CMD_FAIL) << r.line;
        EXPECT_EQ(out, r.out) << r.line;
    }

    const std::string v6text =
        "SRC IP ADDRESS: 0000:0000:0000:0000:0000:0000:0000:0000\n"
        "MC  IP ADDRESS: ff00:0000:0000:0000:0000:0000:0000:0001\n"
        "VLAN  PORT   V  TS   L3_MAP                 L2_MAP           ---\n"
        "  9    4     1   0 0x0000000000000000     0x0000000000000000 0\n";
    // Index 2 holds the one IPv6 entry, which is why the full listing and the single one must give
    // the same text.
    EXPECT_EQ(ok("ipmc ip6table show"), v6text);
    EXPECT_EQ(ok("ipmc ip6table show 2"), v6text);
    EXPECT_EQ(ok("ipmc ip6table show 1"), "") << "an IPv4 entry";
}

TEST_F(IpmcModule, CountersAndEgressSettings) {
    const int ge5 = port("ge5");
    char line[128];
    std::snprintf(line, sizeof line, "%4d  %8d %8d %8d %8d %8d %8d\n", ge5, ge5, 2, 3, 4, 5, 6);
    const std::string heading = "PORT      RMCA     TMCA     IMBP     IMRP    RIMDR    TIMDR\n";
    EXPECT_EQ(ok("ipmc counter show " + std::to_string(ge5)), heading + line);
    // Any action word lists; every Ethernet port without a port word.
    const std::string all = ok("ipmc counter add");
    EXPECT_EQ(all, ok("ipmc counter show"));
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // text begins with the heading.
    EXPECT_EQ(all.rfind(heading, 0), 0u);
    EXPECT_NE(all.find(line), std::string::npos);
    const int ether = SOC_INFO(0).ether.num;
    // One line for the heading and one for each Ethernet port, so a port that was skipped or
    // listed twice changes the count.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), ether + 1);

    // Odd ports answer; the even ones are skipped silently.
    const std::string egr = ok("ipmc egr show");
    EXPECT_EQ(egr.rfind("Egress IP Multicast Configuration Register information\n"
                        "Port      Mac Address    Vlan Untag TTL_THRESH\n",
                        0),
              0u);
    const int odd = ge5 % 2 == 1 ? ge5 : ge5 + 1;
    char mac[24], row[96];
    const uint8_t m[6] = {uint8_t(odd),     uint8_t(odd + 1), uint8_t(odd + 2),
                          uint8_t(odd + 3), uint8_t(odd + 4), uint8_t(odd + 5)};
    format_macaddr(mac, m);
    std::snprintf(row, sizeof row, "%3d   %-18s %4d   %s  %5d\n", odd, mac, 100 + odd,
                  odd % 4 == 1 ? "Y" : "N", odd);
    EXPECT_NE(egr.find(row), std::string::npos) << egr;
    EXPECT_EQ(ok("ipmc egr show " + std::to_string(odd + 1)),
              "Egress IP Multicast Configuration Register information\n"
              "Port      Mac Address    Vlan Untag TTL_THRESH\n")
        << "a port whose read fails prints the headings only";
}

TEST_F(IpmcModule, ReplicationLists) {
    const int ge5 = port("ge5"), ge6 = port("ge6");
    // VLAN 4095 is the last bit of the last bitmap word, so it shows that the whole range is
    // stored and listed.
    ok("ipmc repl set MCGroup=1 Port_map=ge5 VlanList=1,2,4095");
    EXPECT_EQ(ok("ipmc repl show"), "MCGroup   1, Port   ge5 has VLANs:\t   1    2 4095 \n");
    // A VLAN outside the 4,096 refuses the whole list.
    std::string out;
    // VLAN 7 is good and comes first, yet no port may receive it: the list is checked in full
    // before anything is written, which the unchanged listing below confirms.
    EXPECT_EQ(run("ipmc repl set MCGroup=1 Port_map=ge5,ge6 VlanList=7,5000", &out), CMD_FAIL);
    EXPECT_EQ(out, "IPMC: Error: Invalid VLAN in VlanList: 5000\n");
    EXPECT_EQ(ok("ipmc repl show"), "MCGroup   1, Port   ge5 has VLANs:\t   1    2 4095 \n");
    // The first refused port ends the set; the ports after it keep their lists.
    fake().refuse_repl_port = ge5;
    EXPECT_EQ(run("ipmc repl set MCGroup=3 Port_map=ge5,ge6 VlanList=0,10", &out), CMD_FAIL);
    EXPECT_EQ(out, "IPMC: Invalid parameter\n");
    EXPECT_EQ(fake().vlans.count(groupPort(3, ge6)), 0u);
    fake().refuse_repl_port = -1;
    // The same line succeeds once the refusal is lifted, and it shows that 0 is accepted as a VLAN
    // here.
    ok("ipmc repl set MCGroup=3 Port_map=ge5,ge6 VlanList=0,10");
    EXPECT_EQ(ok("ipmc repl show"),
              "MCGroup   1, Port   ge5 has VLANs:\t   1    2 4095 \n"
              "MCGroup   3, Port   ge5 has VLANs:\t   0   10 \n"
              "MCGroup   3, Port   ge6 has VLANs:\t   0   10 \n");
    // An empty list clears each port's list.
    ok("ipmc repl set MCGroup=1 Port_map=ge5");
    EXPECT_EQ(ok("ipmc repl show").find("MCGroup   1"), std::string::npos);
}

TEST_F(IpmcModule, InterfaceLists) {
    const int ge5 = port("ge5");
    std::string list;
    // Builds 1000 to 1299 with commas between the values, 300 interfaces and so more than the
    // command can hold.
    for (int i = 0; i < 300; ++i) list += (i == 0 ? "" : ",") + std::to_string(1000 + i);
    ok("ipmc intf set MCGroup=2 Port_map=ge5 IntfList=" + list);
    const std::vector<int> &kept = fake().intfs[groupPort(2, ge5)];
    // The 44 values past the limit are dropped without an error, since the line ended in CMD_OK.
    // The last one kept is 1000 + 255 = 1255.
    ASSERT_EQ(kept.size(), 256u) << "the length of the interface table";
    EXPECT_EQ(kept.front(), 1000);
    EXPECT_EQ(kept.back(), 1255);

    ok("ipmc intf set MCGroup=0 Port_map=ge5 IntfList=4,9");
    const std::string shown = ok("ipmc intf show");
    // Group 0 was set after group 2 but is listed first, so the listing follows the group numbers
    // and not the order of the commands.
    EXPECT_EQ(shown.rfind("MCGroup   0, Port   ge5 has interfaces:\t   4    9 \n", 0), 0u) << shown;
    EXPECT_NE(shown.find("MCGroup   2, Port   ge5 has interfaces:\t1000 1001 "), std::string::npos);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 2);

    std::string out;
    // Makes the next allocation of that name fail, and just that one, so it is armed again before
    // the listing is tried.
    sal_alloc_fail_next("IPMC repl interface array");
    EXPECT_EQ(run("ipmc intf set MCGroup=0 Port_map=ge5 IntfList=5", &out), CMD_FAIL);
    EXPECT_EQ(out, "IPMC: Unable to allocate memory\n");
    const std::vector<int> before = {4, 9};
    // The list from before is still there, so the command gives up before it hands anything to the
    // module.
    EXPECT_EQ(fake().intfs[groupPort(0, ge5)], before);
    sal_alloc_fail_next("IPMC repl interface array");
    // The listing needs a buffer of the same name to read into, and without it prints the error
    // alone, with no group lines.
    EXPECT_EQ(run("ipmc intf show", &out), CMD_FAIL);
    EXPECT_EQ(out, "IPMC: Unable to allocate memory\n");
}

}  // namespace

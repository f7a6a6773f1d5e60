// DiffServ over the chip model: datapath ids and checks, the scheduler and the binding table;
// classifiers in precedence order and their moves when one joins an installed datapath, an
// update that keeps the rest of the entry in the chip; frames through the model's field stage
// with a committed rate, counters by colour and a DSCP rewrite of IPv4 frames only.
#include <initializer_list>
#include <string>
#include <vector>

#include "dsw/diffserv.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/records.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/chip_layout.h"
#include "host/chip/sbus.h"
#include "host/os/internal/host_kernel.h"
#include "soc/drv/cm.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"
#include "test/dsw/field_fixture.h"
#include "test/dsw/rx_fixture.h"
#include "test/support/peers.h"
#include "test/support/switch_start.h"

namespace {

using Frame = std::vector<uint8_t>;

// Each word of the bitmap holds 32 ports, so port 54 becomes bit 22 of word 1 (54 = 32 + 22). A
// port beyond the bitmap's last word must not be passed, since the index is not checked.
pbmp_t ports(std::initializer_list<int> list) {
    pbmp_t p = {};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

// Flag 0x40 makes the DSCP part of the match; without it the dscp field would be set but not
// looked at. Tests OR further flags into the returned record, so it has to start from the init
// call and not from stack contents.
dsw_ds_clfr_t dscpClfr(uint8_t dscp, int precedence = 0) {
    dsw_ds_clfr_t c;
    dsw_ds_clfr_t_init(&c);
    c.flags = 0x40;
    c.dscp = dscp;
    c.precedence = precedence;
    return c;
}

// Initialises DiffServ afresh before each test, which is why tests can rely on the first datapath
// getting id 0 and the first field entries getting ids 1, 2 and so on.
class DiffServTest : public dswtest::FieldUnitTest {
  protected:
    void SetUp() override {
        FieldUnitTest::SetUp();
        ASSERT_EQ(dsw_ds_init(0), 0);
    }
    // DiffServ is initialised again before the base fixture goes down, while the unit it works on
    // is still there, so that no datapath is left behind for a later test.
    void TearDown() override {
        dsw_ds_init(0);
        FieldUnitTest::TearDown();
    }
    // A failed creation is reported without stopping the test, and the id then stays -1, so later
    // calls with it fail as well.
    static int datapath(uint32_t flags, pbmp_t p) {
        int dpid = -1;
        EXPECT_EQ(dsw_ds_datapath_create(0, flags, p, &dpid), 0);
        return dpid;
    }
    // The record is taken by value so that a temporary from dscpClfr can be passed and its address
    // handed on. A null action record means no action of that kind. On a datapath not yet
    // installed this only records the classifier; the entries follow with dsw_ds_datapath_install.
    static int classifier(int dpid, dsw_ds_clfr_t c, dsw_ds_inprofile_actn_t *in = nullptr,
                          dsw_ds_outprofile_actn_t *out = nullptr) {
        int cfid = -1;
        EXPECT_EQ(dsw_ds_classifier_create(0, dpid, &c, in, out, nullptr, &cfid), 0);
        return cfid;
    }
    // The classifiers whose entries the last steps installed, in order, as "cfid cfid ".
    static std::string installs() { return order("_ds_classifier_install_dov3: dpid="); }
    // The classifiers of the chip-layer traces starting with `key` since the last look.
    static std::string order(const std::string &key) {
        // Each matching trace must have its cfid last and end in one more character: the text
        // after "cfid=" is kept to its end and that final character is turned into the separating
        // space, so "cfid=3" and a line end give "3 ".
        std::string out;
        for (const soctest::Message &m : soctest::messages()) {
            if (m.text.compare(0, key.size(), key) != 0) continue;
            out += m.text.substr(m.text.find("cfid=") + 5);
            out.back() = ' ';
        }
        // All messages are dropped, also those under other keys. Two looks at different keys over
        // the same steps therefore do not work: the second one finds nothing.
        soctest::clearMessages();
        return out;
    }
};

TEST_F(DiffServTest, DatapathIdsAndChecks) {
    const pbmp_t p5 = ports({5});
    EXPECT_EQ(datapath(2, p5), 0);
    EXPECT_EQ(datapath(2, p5), 1);
    EXPECT_EQ(datapath(2, p5), 2);
    ASSERT_EQ(dsw_ds_datapath_delete(0, 1), 0);
    // The lowest free id is handed out: the gap left by deleting 1 is filled before 3 is used.
    EXPECT_EQ(datapath(2, p5), 1);
    // The id 8192 is refused as an id (-13), whereas 2 is a good id that is still in use (-8).
    EXPECT_EQ(dsw_ds_datapath_create_id(0, 2, p5, 8192), -13);
    EXPECT_EQ(dsw_ds_datapath_create_id(0, 2, p5, 2), -8);
    // Deleting answers -7 both for an id that is out of range and for one that is merely unused,
    // while installing the unused 7 answers -13.
    EXPECT_EQ(dsw_ds_datapath_delete(0, 8192), -7);
    EXPECT_EQ(dsw_ds_datapath_delete(0, 7), -7);
    EXPECT_EQ(dsw_ds_datapath_create(0, 2, ports({54}), nullptr), -4);
    EXPECT_EQ(dsw_ds_datapath_install(0, 7), -13);
    // An egress datapath leads to one port.
    const int eg = datapath(1, ports({5, 6}));
    classifier(eg, dscpClfr(46));
    // Creating the datapath and its classifier both succeed with two ports; the limit shows only
    // when the install is asked for.
    EXPECT_EQ(dsw_ds_datapath_install(0, eg), -14);
    // The scheduler: eight queues at most, egress datapaths only.
    dsw_ds_scheduler_t s;
    dsw_ds_scheduler_t_init(&s);
    s.num_queues = 9;
    EXPECT_EQ(dsw_ds_scheduler_add(0, eg, &s), -4);
    // The count is made legal again so that the next refusal can only come from datapath 0 being
    // an ingress one.
    s.num_queues = 8;
    EXPECT_EQ(dsw_ds_scheduler_add(0, 0, &s), -4);
    EXPECT_EQ(dsw_ds_scheduler_add(0, eg, nullptr), -4);
    // Classifier records refused.
    dsw_ds_clfr_t half = dscpClfr(46);
    half.flags |= 0x1000;  // a source-port minimum without its maximum
    int cfid = 0;
    EXPECT_EQ(dsw_ds_classifier_create(0, 0, &half, nullptr, nullptr, nullptr, &cfid), -4);
    dsw_ds_clfr_t c = dscpClfr(46);
    dsw_ds_outprofile_actn_t out;
    dsw_ds_outprofile_actn_t_init(&out);  // no committed rate
    EXPECT_EQ(dsw_ds_classifier_create(0, 0, &c, nullptr, &out, nullptr, &cfid), -4);
    dsw_ds_inprofile_actn_t in;
    dsw_ds_inprofile_actn_t_init(&in);
    in.flags = 0x10 | 0x2000;  // Drop with DropCancel
    EXPECT_EQ(dsw_ds_classifier_create(0, 0, &c, &in, nullptr, nullptr, &cfid), -4);
    // The record is the one accepted two lines further down, so the missing place for the new id
    // is what is refused here.
    EXPECT_EQ(dsw_ds_classifier_create(0, 0, &c, nullptr, nullptr, nullptr, nullptr), -4);
    EXPECT_EQ(dsw_ds_classifier_create(0, 9, &c, nullptr, nullptr, nullptr, &cfid), -13);
    // With a chosen id the call returns no id, and the same id a second time gives -8 instead of
    // replacing the first classifier.
    ASSERT_EQ(dsw_ds_classifier_create_id(0, 0, &c, nullptr, nullptr, nullptr, 4), 0);
    EXPECT_EQ(dsw_ds_classifier_create_id(0, 0, &c, nullptr, nullptr, nullptr, 4), -8);
    EXPECT_EQ(dsw_ds_classifier_delete(0, 0, 5), -13);
    // Classifier 4 exists, so the refusal is about the update itself: its action mask is 0 and it
    // brings no action record.
    EXPECT_EQ(dsw_ds_classifier_update(0, 0, 4, 0, nullptr, nullptr), -4);
}

// The table maps a pair of datapath and classifier ids to a value. Binding returns the row,
// counted from 1, or a negative code, so callers must not take a positive result for an error.
TEST_F(DiffServTest, BindingTable) {
    EXPECT_EQ(dsw_ds_dpid_cfid_bind(0, 0, 0, 1), -4);
    EXPECT_EQ(dsw_ds_dpid_cfid_bind(0, 1, 8192, 1), -13);
    int v = 0;
    EXPECT_EQ(dsw_ds_dpid_cfid_get(0, 3, 3, &v), -7);
    // The null pointer is noticed before the lookup: the pair (3, 3) is just as absent as in the
    // call before, yet the answer is -4 and not -7.
    EXPECT_EQ(dsw_ds_dpid_cfid_get(0, 3, 3, nullptr), -4);
    const int row = dsw_ds_dpid_cfid_bind(0, 3, 3, 30);
    EXPECT_GE(row, 1);
    // Binding a pair that is already there returns its row and leaves the old value: the read
    // below still gives 30, not 31.
    EXPECT_EQ(dsw_ds_dpid_cfid_bind(0, 3, 3, 31), row);
    ASSERT_EQ(dsw_ds_dpid_cfid_get(0, 3, 3, &v), 0);
    EXPECT_EQ(v, 30);
    // Rows stay sorted: a smaller key goes before.
    EXPECT_EQ(dsw_ds_dpid_cfid_bind(0, 1, 7, 17), 1);
    // The pair (3, 3) has been pushed from row 1 to row 2 by (1, 7). The value 0 offered here is
    // ignored too, as the read near the end shows.
    EXPECT_EQ(dsw_ds_dpid_cfid_bind(0, 3, 3, 0), 2);
    // 255 bindings fill the table.
    for (int i = 0; i < 253; ++i) ASSERT_GE(dsw_ds_dpid_cfid_bind(0, 100 + i, 1, i), 1) << i;
    // Two pairs from above and the 253 of the loop, datapaths 100 to 352, make 255. A new pair is
    // now refused with -6, and the last one of the loop still reads its own value, 352 - 100 =
    // 252.
    EXPECT_EQ(dsw_ds_dpid_cfid_bind(0, 99, 1, 0), -6);
    ASSERT_EQ(dsw_ds_dpid_cfid_get(0, 352, 1, &v), 0);
    EXPECT_EQ(v, 252);
    // Removing row 1 closes the gap, so (3, 3) moves back to row 1 and one place becomes free.
    // That is why the final bind succeeds and lands in row 2, ahead of datapath 100.
    ASSERT_EQ(dsw_ds_dpid_cfid_unbind(0, 1, 7), 0);
    EXPECT_EQ(dsw_ds_dpid_cfid_unbind(0, 1, 7), -7);
    EXPECT_EQ(dsw_ds_dpid_cfid_get(0, 1, 7, &v), -7);
    ASSERT_EQ(dsw_ds_dpid_cfid_get(0, 3, 3, &v), 0);
    EXPECT_EQ(v, 30);
    EXPECT_EQ(dsw_ds_dpid_cfid_bind(0, 99, 1, 0), 2);  // after (3, 3)
}

TEST_F(DiffServTest, ClassifiersInstallInPrecedenceOrder) {
    const int dp = datapath(2, ports({5}));
    // Created out of order on purpose: precedences 5, 1, 5, so that neither creation order nor id
    // order gives the expected result.
    const int a = classifier(dp, dscpClfr(10, 5));
    const int b = classifier(dp, dscpClfr(11, 1));
    const int c = classifier(dp, dscpClfr(12, 5));
    soctest::clearMessages();
    // The precedence is the group's priority: the second 5 finds its slice taken.
    EXPECT_LT(dsw_ds_datapath_install(0, dp), 0);
    // Lower precedence values go first and equal ones keep their creation order, hence b (1), a
    // (5), c (5). This look also empties the message list, so the installs() below sees the second
    // attempt alone.
    EXPECT_EQ(order("_ds_classifier_pre_install_dov3: dpid="),
              std::to_string(b) + " " + std::to_string(a) + " " + std::to_string(c) + " ");
    // With one of the two equal precedences gone the same datapath can be installed, which shows
    // that the failed attempt did not leave it marked as installed.
    ASSERT_EQ(dsw_ds_classifier_delete(0, dp, a), 0);
    ASSERT_EQ(dsw_ds_datapath_install(0, dp), 0);
    EXPECT_EQ(installs(), std::to_string(b) + " " + std::to_string(c) + " ");
    EXPECT_EQ(dsw_ds_datapath_install(0, dp), 0);  // installed already
    EXPECT_EQ(installs(), "");
}

TEST_F(DiffServTest, AClassifierJoiningAnInstalledDatapathMovesOnlyThoseAfterIt) {
    namespace L = chip::layout;
    constexpr int kWords = (L::mem::FP_TCAM::bytes + 3) / 4;
    // The last of the entry's words is the twelfth: bit 372 is 11 * 32 + 20, so bit 20 of word 11.
    constexpr uint32_t kMark = 1u << 20;
    const int dp = datapath(2, ports({5}));
    int cf[4];
    const int prec[4] = {1, 2, 4, 5};
    // The precedences leave a gap at 3 for the classifier that joins later; the DSCPs 20 to 23
    // keep the entries distinct.
    for (int i = 0; i < 4; ++i) cf[i] = classifier(dp, dscpClfr(uint8_t(20 + i), prec[i]));
    ASSERT_EQ(dsw_ds_datapath_install(0, dp), 0);
    // The result is not needed; the call is made to forget the traces of the first install.
    installs();
    // Rows of the entries (1 to 4 in install order) marked in the model: a rewrite restores them.
    int rows[4];
    for (int i = 0; i < 4; ++i) ASSERT_EQ(_field_entry_tcam_idx_get(0, part(i + 1), &rows[i]), 0);
    // Works on the model's table directly and not through the driver, so the driver knows nothing
    // of the extra bit. With set it adds the mark and returns true; without it only reports
    // whether the mark is still there.
    auto mark = [&](int row, bool set) {
        uint32_t e[kWords] = {};
        chip::switchChip().schan().withBus([&](chip::SbusBlocks &blocks) {
            const uint32_t addr = chip::SbusBlocks::tableAddress("FP_TCAM", row);
            blocks.tableEntry(addr, e, kWords);
            if (set) {
                e[kWords - 1] |= kMark;  // bit 372, beyond every field: the driver writes 0
                blocks.setTableEntry(addr, e, kWords);
            }
            return 0;
        });
        return (e[kWords - 1] & kMark) != 0;
    };
    for (int r : rows) mark(r, true);
    // The datapath is installed, so creating the classifier installs it at once. Precedence 3
    // belongs between 2 and 4, so the entries for 4 and 5 are installed again behind it, while
    // those for 1 and 2 stay.
    const int added = classifier(dp, dscpClfr(30, 3));
    EXPECT_EQ(installs(), std::to_string(added) + " " + std::to_string(cf[2]) + " " +
                              std::to_string(cf[3]) + " ");
    EXPECT_TRUE(mark(rows[0], false));
    EXPECT_TRUE(mark(rows[1], false));
    // The rows are looked up again because the entries may have moved. A missing mark means that
    // the driver wrote the row after the marking, or that the entry now sits in a row that was
    // never marked.
    int now[2];
    ASSERT_EQ(_field_entry_tcam_idx_get(0, part(3), &now[0]), 0);
    ASSERT_EQ(_field_entry_tcam_idx_get(0, part(4), &now[1]), 0);
    EXPECT_FALSE(mark(now[0], false));
    EXPECT_FALSE(mark(now[1], false));
}

TEST_F(DiffServTest, AnOutProfileUpdateKeepsTheInProfilePolicyAndCounter) {
    const int dp = datapath(2, ports({5}));
    dsw_ds_inprofile_actn_t in;
    dsw_ds_inprofile_actn_t_init(&in);
    in.flags = 0x2 | 0x80;  // PrioIntNew, counter
    in.priority = 5;
    dsw_ds_outprofile_actn_t out;
    dsw_ds_outprofile_actn_t_init(&out);
    out.flags = 0x2;  // RpDrop
    out.kbits_sec = 1000;
    out.kbits_burst = 64;
    const int cf = classifier(dp, dscpClfr(46), &in, &out);
    ASSERT_EQ(dsw_ds_datapath_install(0, dp), 0);
    int row = 0;
    ASSERT_EQ(_field_entry_tcam_idx_get(0, part(1), &row), 0);
    // Reads the policy row from the chip at each call, so values taken before and after the update
    // can be compared. The row is the entry's TCAM row, looked up once, which holds only as long
    // as the update leaves the entry in place.
    auto policy = [&](soc_field_t f) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, FP_POLICY_TABLEm, COPYNO_ALL, row, e), 0);
        return soc_mem_field32_get(0, FP_POLICY_TABLEm, e, f);
    };
    // Remembered as the chip holds them, so the comparison after the update needs no knowledge of
    // how the driver encodes priority or counter mode.
    const uint32_t pri = policy(CHANGE_PRIORITYf), newpri = policy(NEWPRIf),
                   counter = policy(COUNTER_INDEXf), mode = policy(COUNTER_MODEf);
    // Guards the later comparison: if the priority action had never been written, 0 would equal 0
    // and prove nothing.
    EXPECT_NE(pri, 0u);
    EXPECT_EQ(policy(RP_DROPf), 1u);
    out.flags = 0x1;  // RpCopyToCpu instead
    out.kbits_sec = 2000;
    // Mask 0x2 selects the out-profile record alone; the in-profile one is passed as null, and its
    // actions must survive because of the mask.
    ASSERT_EQ(dsw_ds_classifier_update(0, dp, cf, 0x2, nullptr, &out), 0);
    EXPECT_EQ(policy(CHANGE_PRIORITYf), pri);
    EXPECT_EQ(policy(NEWPRIf), newpri);
    EXPECT_EQ(policy(COUNTER_INDEXf), counter);
    EXPECT_EQ(policy(COUNTER_MODEf), mode);
    // The new flags replace the old ones: the drop action has to be cleared, not just joined by
    // the copy to the CPU.
    EXPECT_EQ(policy(RP_DROPf), 0u);
    EXPECT_EQ(policy(RP_COPY_TO_CPUf), 1u);
    uint32_t kbits = 0, burst = 0;
    ASSERT_EQ(dsw_esw_ds_rate_get(0, dp, cf, &kbits, &burst), 0);
    EXPECT_EQ(kbits, 2000u);
}

TEST_F(DiffServTest, AnEgressSchedulerWritesWeightedRoundRobin) {
    const int dp = datapath(1, ports({6}));
    classifier(dp, dscpClfr(46));
    dsw_ds_scheduler_t s;
    dsw_ds_scheduler_t_init(&s);
    s.num_queues = 8;
    // Weights 1 to 8 differ from queue to queue, so a swapped or shifted queue shows up.
    for (int q = 0; q < 8; ++q) s.weights[q] = q + 1;
    ASSERT_EQ(dsw_ds_scheduler_add(0, dp, &s), 0);
    ASSERT_EQ(dsw_ds_datapath_install(0, dp), 0);
    int mode = 0, weights[8] = {}, delay = -1;
    ASSERT_EQ(dsw_cosq_port_sched_get(0, ports({6}), &mode, weights, &delay), 0);
    // The API's number for the mode is 3, while the register field read below holds 2 for the same
    // setting; the two must not be mixed up.
    EXPECT_EQ(mode, 3);
    for (int q = 0; q < 8; ++q) EXPECT_EQ(weights[q], q + 1) << q;
    // In the chip: XQCOSARBSEL's arbiter is weighted round robin (2), each queue's weight in
    // its WRRWEIGHT_COS.
    uint32_t arb = 0;
    ASSERT_EQ(soc_reg32_read(0, soc_reg_addr(0, XQCOSARBSELr, 6, 0), &arb), 0);
    EXPECT_EQ(soc_reg_field_get(0, XQCOSARBSELr, arb, COSARBf), 2u);
    for (int q = 0; q < 8; ++q) {
        uint32_t w = 0;
        ASSERT_EQ(soc_reg32_read(0, soc_reg_addr(0, WRRWEIGHT_COSr, 6, q), &w), 0);
        EXPECT_EQ(soc_reg_field_get(0, WRRWEIGHT_COSr, w, WEIGHTf), uint32_t(q + 1)) << q;
    }
    // Once installed, a new scheduler is applied at once.
    s.weights[0] = 9;
    ASSERT_EQ(dsw_ds_scheduler_add(0, dp, &s), 0);
    ASSERT_EQ(dsw_cosq_port_sched_get(0, ports({6}), &mode, weights, &delay), 0);
    EXPECT_EQ(weights[0], 9);
}

TEST_F(DiffServTest, AFailedInstallRemovesTheClassifiersUpToTheFailingOne) {
    // The good classifier has the lower precedence and is therefore handled first. The install
    // fails at the second one, when there is already something to take back.
    const int dp = datapath(2, ports({5}));
    dsw_ds_clfr_t ranged = dscpClfr(10, 1);
    ranged.flags |= 0x4000 | 0x8000 | 0x40000;  // destination ports 1000 to 2000 by range
    ranged.l4_dst_port_min = 1000;
    ranged.l4_dst_port_max = 2000;
    classifier(dp, ranged);
    dsw_ds_clfr_t bad = dscpClfr(11, 2);
    bad.flags |= 0x20;  // the header length: no place in the key
    classifier(dp, bad);
    EXPECT_EQ(dsw_ds_datapath_install(0, dp), -14);
    // Nothing of them is left in the field processor but the first one's range checker.
    for (int eid = 1; eid <= 2; ++eid) {
        _field_entry_t *e = nullptr;
        EXPECT_NE(_field_entry_get(0, eid, _FP_ENTRY_PRIMARY, &e), 0) << eid;
    }
    int flags = 0, min = 0, max = 0;
    EXPECT_EQ(dsw_field_range_get(0, 1, reinterpret_cast<uint32_t *>(&flags), &min, &max), 0);
    EXPECT_EQ(min, 1000);
}

// Creating these classifiers succeeds in each case; the chip's limits show only at install, each
// with its own code.
TEST_F(DiffServTest, ClassifiersThisChipCannotInstall) {
    struct Case {
        const char *name;
        uint32_t clfr_flags, in_flags, nomatch_flags;
        int rv;
    };
    const Case cases[] = {
        {"IP header length", 0x20, 0, 0, -14},
        {"in-profile 0x800: packet resolution 0", 0, 0x800, 0, -4},
        {"no-match actions", 0, 0, 0x8, -1},
    };
    for (const Case &k : cases) {
        const int dp = datapath(2, ports({5}));
        dsw_ds_clfr_t c = dscpClfr(46);
        c.flags |= k.clfr_flags;
        dsw_ds_inprofile_actn_t in;
        dsw_ds_inprofile_actn_t_init(&in);
        in.flags = k.in_flags;
        dsw_ds_nomatch_actn_t nm;
        dsw_ds_nomatch_actn_t_init(&nm);
        nm.flags = k.nomatch_flags;
        int cfid = 0;
        // The no-match record is passed in every case, with flags 0 in the first two. Their own
        // codes, -14 and -4, show that an empty record is not what stops them.
        ASSERT_EQ(dsw_ds_classifier_create(0, dp, &c, &in, nullptr, &nm, &cfid), 0) << k.name;
        EXPECT_EQ(dsw_ds_datapath_install(0, dp), k.rv) << k.name;
        // A datapath whose install failed can still be deleted, and each case then starts on a new
        // one.
        ASSERT_EQ(dsw_ds_datapath_delete(0, dp), 0);
    }
}

// -- Frames.

// Frames made by scapy (ds_auth_frames.py), by name.
const Frame &frame(const std::string &name) {
    static const auto frames = rxtest::scapyFramesOf("test/dsw/ds_auth_frames.py");
    static const Frame none;
    const auto it = frames.find(name);
    return it == frames.end() ? none : it->second;
}

class DiffServFramesTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        if (frame("v4_dscp46").empty()) GTEST_SKIP() << "python3-scapy missing";
        ASSERT_EQ(dsw_init(0), 0);
        ASSERT_EQ(dsw_l3_cleanup(0), 0);
        ASSERT_TRUE(switchstart::framePortsUp({5, 6}));
        ASSERT_EQ(dsw_vlan_port_remove(0, 1, ports({0})), 0);
        ASSERT_EQ(dsw_ds_init(0), 0);
        ASSERT_EQ(dsw_cosq_config_set(0, 8), 0);  // priority n to queue n
    }
    // GoogleTest calls this after a skipped SetUp as well, so these calls also have to work on a
    // unit that was never initialised. Time is released first, as the test that holds it does not
    // let it go itself.
    void TearDown() override {
        host::holdTargetTime(false);
        dsw_ds_init(0);
        board::resetPorts();
        DswTest::TearDown();
    }
    // Reads the number out of the text view, for example 128 from "queue 5 frames 128". A queue
    // that is not listed gives the largest 64-bit value, which no real count is likely to match.
    static uint64_t queueFrames(int port, int q) {
        const std::string view = chip::switchChip().pipeline().qos().queueView(port);
        const std::string key = "queue " + std::to_string(q) + " frames ";
        const size_t at = view.find(key);
        return at == std::string::npos ? ~0ull : std::stoull(view.substr(at + key.size()));
    }
    static std::vector<board::Frame> sendOn5(const Frame &f) {
        // Earlier frames are dropped first, so the result holds just what this one frame caused at
        // port 6. Frames go in with an FCS and come out with one.
        board::clearPeerFrames(6);
        board::portReceive(5, board::withFcs(f));
        return board::peerFrames(6);
    }
};

TEST_F(DiffServFramesTest, AnOutOfProfileFlowIsDroppedAndCountedByColour) {
    int dp = -1, cf = -1;
    ASSERT_EQ(dsw_ds_datapath_create(0, 2, ports({5}), &dp), 0);
    dsw_ds_clfr_t c = dscpClfr(46);
    dsw_ds_inprofile_actn_t in;
    dsw_ds_inprofile_actn_t_init(&in);
    in.flags = 0x2 | 0x80;
    in.priority = 5;
    dsw_ds_outprofile_actn_t out;
    dsw_ds_outprofile_actn_t_init(&out);
    out.flags = 0x2;
    out.kbits_sec = 1000;
    out.kbits_burst = 64;
    ASSERT_EQ(dsw_ds_classifier_create(0, dp, &c, &in, &out, nullptr, &cf), 0);
    // Time has to stand still before the install. Otherwise the bucket would refill between the
    // frames and the number that pass would depend on the speed of the host.
    host::holdTargetTime(true);
    ASSERT_EQ(dsw_ds_datapath_install(0, dp), 0);
    // The queue's count is read before sending, so the check is on the difference. Priority 5 from
    // the in-profile action leads to queue 5, as SetUp maps priority n to queue n.
    const uint64_t q5 = queueFrames(6, 5);
    int passed = 0;
    for (int i = 0; i < 200; ++i) passed += sendOn5(frame("v4_dscp46")).empty() ? 0 : 1;
    // A bucket of 64 kbits, at 64 * 1024 / 8 = 8192 bytes, would cover 128 frames of 64 bytes. The
    // other 200 - 128 = 72 are out of profile and dropped, and the colour counters below must show
    // the same split.
    EXPECT_EQ(passed, 128);
    EXPECT_EQ(queueFrames(6, 5) - q5, 128u) << chip::switchChip().pipeline().qos().queueView(6);
    dsw_ds_counters_t n;
    dsw_ds_counters_t_init(&n);
    ASSERT_EQ(dsw_ds_counter_get(0, dp, cf, &n), 0);
    EXPECT_EQ(n.in_profile_count, 128u);
    EXPECT_EQ(n.out_profile_count, 72u);
    uint32_t kbits = 0, burst = 0;
    ASSERT_EQ(dsw_esw_ds_rate_get(0, dp, cf, &kbits, &burst), 0);
    EXPECT_EQ(kbits, 1000u);
    EXPECT_EQ(burst, 64u);
    // Other DSCPs do not match.
    EXPECT_EQ(sendOn5(frame("v4_dscp10")).size(), 1u);
}

TEST_F(DiffServFramesTest, ADscpRewriteTouchesIpv4FramesOnly) {
    int dp = -1, cf = -1;
    ASSERT_EQ(dsw_ds_datapath_create(0, 2, ports({5}), &dp), 0);
    dsw_ds_clfr_t c;
    dsw_ds_clfr_t_init(&c);  // every frame of port 5
    dsw_ds_inprofile_actn_t in;
    dsw_ds_inprofile_actn_t_init(&in);
    in.flags = 0x400;
    in.dscp = 46;
    ASSERT_EQ(dsw_ds_classifier_create(0, dp, &c, &in, nullptr, nullptr, &cf), 0);
    ASSERT_EQ(dsw_ds_datapath_install(0, dp), 0);
    const std::vector<board::Frame> v4 = sendOn5(frame("v4_dscp10"));
    ASSERT_EQ(v4.size(), 1u);
    // In an untagged frame the IP header starts at byte 14, so byte 15 holds the DSCP in its upper
    // six bits; the shift removes the two ECN bits.
    EXPECT_EQ(v4[0][15] >> 2, 46);
    const Frame &six = frame("v6_dscp10");
    const std::vector<board::Frame> v6 = sendOn5(six);
    ASSERT_EQ(v6.size(), 1u);
    EXPECT_EQ(Frame(v6[0].begin(), v6[0].end() - 4), six);  // without its FCS

    // The same two frames as tshark reads them from a pcap far end: the IPv4 header rewritten
    // with a valid checksum, the IPv6 traffic class as it came, both FCS good.
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    qeltest::TempDir dir;
    const std::string pcap = dir.file("p6.pcap");
    std::string err;
    ASSERT_TRUE(board::setFarEndPath(6, board::FarEnd::pcap, pcap, &err)) << err;
    board::portReceive(5, board::withFcs(frame("v4_dscp10")));
    board::portReceive(5, board::withFcs(six));
    // This has to come before tshark runs, or the capture might not be complete on disk.
    ASSERT_TRUE(board::setFarEnd(6, board::FarEnd::peer));  // closes the file
    const std::string out = rxtest::tsharkFields(
        pcap, "-e ip.dsfield.dscp -e ip.checksum.status -e ipv6.tclass.dscp -e eth.fcs.status");
    // One line for each frame, fields parted by tabs. The IPv4 line has DSCP 46, checksum status
    // 1, an empty IPv6 field and FCS status 1. The IPv6 line has two empty IPv4 fields, the
    // unchanged 10 and FCS status 1.
    EXPECT_EQ(out, "46\t1\t\t1\n\t\t10\t1\n");
}

}  // namespace

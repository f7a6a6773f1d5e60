// VLANs and spanning-tree groups over the chip model: the start state of the VLAN and state
// tables after the unit's initialisation, and the API's VLAN and group operations with what
// they write.
#include <string>
#include <vector>

#include "dsw/vlan/stg.h"
#include "dsw/vlan/vlan.h"
#include "host/os/clib.h"
#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "test/dsw/dsw_fixture.h"

namespace {

using dswtest::chipOutput;

// Two words hold an entry of VLAN_TAB or EGR_VLAN alike. The initialisation test also reads 4096
// entries at once into a vector of these, so the struct must stay exactly two words with no other
// members.
struct VlanEntry {
    uint32_t w[2];
};

// The helpers look at unit 0 from two sides: the tables read straight from the chip model, and the
// lists the API hands out. Tests compare both, so an operation that updates only one of them shows
// up.
class VlanTest : public dswtest::DswTest {
  protected:
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed read is only
    // recorded and the test goes on with an entry that started as zeros.
    static VlanEntry read(soc_mem_t mem, int index) {
        VlanEntry e = {};
        EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e.w), 0);
        return e;
    }
    static uint32_t field(soc_mem_t mem, int index, soc_field_t f) {
        VlanEntry e = read(mem, index);
        return soc_mem_field32_get(0, mem, e.w, f);
    }
    // The table splits the bitmap into a low and a high word, which become pbits[0] for ports 0 to
    // 31 and pbits[1] for ports 32 and up.
    static pbmp_t members(int vid) {
        VlanEntry e = read(VLAN_TABm, vid);
        return pbmp_t{{soc_mem_field32_get(0, VLAN_TABm, e.w, PORT_BITMAP_LOf),
                       soc_mem_field32_get(0, VLAN_TABm, e.w, PORT_BITMAP_HIf)}};
    }
    static pbmp_t untagged(int vid) {
        VlanEntry e = read(EGR_VLANm, vid);
        return pbmp_t{{soc_mem_field32_get(0, EGR_VLANm, e.w, UT_BITMAP_LOf),
                       soc_mem_field32_get(0, EGR_VLANm, e.w, UT_BITMAP_HIf)}};
    }
    // The 2-bit state code of a port in a state table.
    static int code(soc_mem_t mem, int stg, int port) {
        uint32_t e[4] = {};
        EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, stg, e), 0);
        // Sixteen ports share a word. Port 30 starts at bit 60, which is word 1, shift 28; port 48
        // starts at bit 96, which is word 3, shift 0.
        return int((e[2 * port / 32] >> (2 * port % 32)) & 3u);
    }
    // The array belongs to the API's list calls, so the ids are copied out before the matching
    // destroy call releases it. The order is kept, and the tests compare it too.
    static std::vector<int> stgList() {
        int *list = nullptr;
        int count = 0;
        EXPECT_EQ(dsw_stg_list(0, &list, &count), 0);
        std::vector<int> out(list, list + count);
        dsw_stg_list_destroy(0, list, count);
        return out;
    }
    static std::vector<int> stgVlans(int stg) {
        dsw_vlan_t *list = nullptr;
        int count = 0;
        EXPECT_EQ(dsw_stg_vlan_list(0, stg, &list, &count), 0);
        std::vector<int> out(list, list + count);
        dsw_stg_vlan_list_destroy(0, list, count);
        return out;
    }
    static std::vector<int> vlanIds() {
        dsw_vlan_data_t *rows = nullptr;
        int count = 0;
        EXPECT_EQ(dsw_vlan_list(0, &rows, &count), 0);
        std::vector<int> out;
        for (int i = 0; i < count; ++i) out.push_back(rows[i].vlan_tag);
        dsw_vlan_list_destroy(0, rows, count);
        return out;
    }
    static bool eq(const pbmp_t &a, const pbmp_t &b) {
        return a.pbits[0] == b.pbits[0] && a.pbits[1] == b.pbits[1];
    }
    // Port 48 becomes bit 16 of pbits[1].
    static pbmp_t ports(std::initializer_list<int> ps) {
        pbmp_t p = {};
        for (int port : ps) p.pbits[port / 32] |= 1u << (port % 32);
        return p;
    }
};

TEST_F(VlanTest, InitLeavesVlanOneAndGroupOne) {
    ASSERT_EQ(dsw_init(0), 0);
    const soc_info_t &si = SOC_INFO(0);
    EXPECT_TRUE(eq(members(1), si.all.bitmap));
    // Ports 32 to 53 fill the high word: 22 bits, hence 0x3fffff.
    EXPECT_EQ(members(1).pbits[1], 0x3fffffu);  // all 54 ports
    EXPECT_EQ(field(VLAN_TABm, 1, VALIDf), 1u);
    EXPECT_EQ(field(VLAN_TABm, 1, STGf), 1u);
    EXPECT_EQ(field(VLAN_TABm, 1, PFMf), 1u);
    EXPECT_TRUE(eq(untagged(1), si.ether.bitmap));
    EXPECT_EQ(field(EGR_VLANm, 1, VALIDf), 1u);
    EXPECT_EQ(field(EGR_VLANm, 1, STGf), 1u);
    // Every other entry is the empty one.
    std::vector<VlanEntry> all(4096);
    for (soc_mem_t mem : {VLAN_TABm, EGR_VLANm}) {
        ASSERT_EQ(soc_mem_read_range(0, mem, COPYNO_ALL, 0, 4095, all.data()), 0);
        for (int i = 0; i < 4096; ++i) {
            if (i == 1) continue;
            // Both words are ORed so that a stray bit in any field counts, not only VALID. ASSERT
            // stops at the first bad entry instead of reporting thousands.
            ASSERT_EQ(all[i].w[0] | all[i].w[1], 0u) << SOC_MEM_NAME(0, mem) << " " << i;
        }
    }
    for (soc_mem_t mem : {STG_TABm, EGR_VLAN_STGm}) {
        for (int stg : {0, 1}) {
            for (int port = 0; port < 54; ++port) {
                // The condition groups as (port == 1 || port == 2) ? 3 : 0. Group 0 is checked as
                // well: it has states in the tables although the group list below names only group
                // 1.
                EXPECT_EQ(code(mem, stg, port), port == 1 || port == 2 ? 3 : 0)
                    << SOC_MEM_NAME(0, mem) << " group " << stg << " port " << port;
            }
        }
    }
    EXPECT_EQ(stgList(), std::vector<int>{1});
    int max = 0;
    EXPECT_EQ(dsw_stg_count_get(0, &max), 0);
    // This is also the highest group id: the group test sees 128 refused as out of range.
    EXPECT_EQ(max, 127);
    EXPECT_EQ(stgVlans(1), std::vector<int>{1});
    EXPECT_EQ(vlanIds(), std::vector<int>{1});
    dsw_vlan_t def = 0;
    EXPECT_EQ(dsw_vlan_default_get(0, &def), 0);
    EXPECT_EQ(def, 1);
}

TEST_F(VlanTest, SimulationSkipsTheTableClears) {
    struct Case {
        unsigned flags;
        int lines;
    };
    // Either simulation flag alone skips the clears and prints the line twice. Adding
    // BOOT_F_SLOW_SIM to BOOT_F_PLISIM brings back the behaviour without flags, with no such line.
    for (const Case &c : {Case{BOOT_F_EMULATION, 2}, Case{BOOT_F_PLISIM, 2},
                          Case{BOOT_F_PLISIM | BOOT_F_SLOW_SIM, 0}, Case{0, 0}}) {
        reset();
        // The flags have to be in place before dsw_init, since the initialisation is what reads
        // them and prints the lines counted below.
        sal_boot_flags_set(c.flags);
        ASSERT_EQ(dsw_init(0), 0);
        const std::string out = chipOutput(0);
        const std::string line =
            "SIMULATION: skipped VLAN table clear (assuming hardware did it)\n";
        int n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
        EXPECT_EQ(n, c.lines) << std::hex << c.flags;
        // VLAN 1 must be set up whether or not the clear was skipped.
        EXPECT_EQ(field(VLAN_TABm, 1, VALIDf), 1u);
    }
    sal_boot_flags_set(0);
}

TEST_F(VlanTest, BeforeInitEveryCheckedOperationAnswersNotInitialised) {
    ASSERT_EQ(dsw_attach(0, nullptr, nullptr, 0), 0);
    // Attaching alone is not enough for this test: the VLAN and group state is global, so it is
    // wiped here to look as it does before initialisation.
    dsw_vlan_info[0] = {};
    dsw_stg_info[0].init = 0;
    pbmp_t p = {};
    int v = 0;
    EXPECT_EQ(dsw_esw_vlan_create(0, 10), -17);
    // VLAN 10 does not exist either, which would answer -7 on an initialised unit; -17 shows that
    // the initialisation check comes first.
    EXPECT_EQ(dsw_esw_vlan_port_add(0, 10, p, p), -17);
    EXPECT_EQ(dsw_esw_vlan_destroy_all(0), -17);
    EXPECT_EQ(dsw_esw_stg_create(0, &v), -17);
    EXPECT_EQ(dsw_esw_stg_stp_set(0, 1, 3, 4), -17);
}

// One table of VLAN operations: each case's call, its answer and what the tables then hold.
TEST_F(VlanTest, VlanOperations) {
    // The steps build on each other: VLAN 4095 made here lives to the end, and the port list at
    // the bottom depends on which members it has left.
    ASSERT_EQ(dsw_init(0), 0);
    const int cpu = SOC_INFO(0).cmic_port;
    const pbmp_t none = {};
    // Ids out of range and an existing VLAN write nothing.
    EXPECT_EQ(dsw_vlan_create(0, 0), -13);
    EXPECT_EQ(dsw_vlan_create(0, 4096), -13);
    // The highest id accepted; with 0 and 4096 refused above, the range is 1 to 4095.
    EXPECT_EQ(dsw_vlan_create(0, 4095), 0);
    EXPECT_EQ(field(VLAN_TABm, 4095, VALIDf), 1u);
    EXPECT_EQ(field(VLAN_TABm, 4095, STGf), 1u);  // the default group
    EXPECT_EQ(field(EGR_VLANm, 4095, STGf), 1u);
    EXPECT_EQ(field(VLAN_TABm, 4095, PFMf), 1u);
    EXPECT_TRUE(eq(members(4095), none));
    const VlanEntry before = read(VLAN_TABm, 4095);
    EXPECT_EQ(dsw_vlan_create(0, 4095), -8);
    EXPECT_EQ(read(VLAN_TABm, 4095).w[0], before.w[0]);
    EXPECT_EQ(read(VLAN_TABm, 4095).w[1], before.w[1]);
    // The CPU port added untagged stays tagged; an existing member keeps its state.
    EXPECT_EQ(dsw_vlan_port_add(0, 4095, ports({cpu, 24, 48}), ports({cpu, 24})), 0);
    EXPECT_TRUE(eq(members(4095), ports({cpu, 24, 48})));
    EXPECT_TRUE(eq(untagged(4095), ports({24})));
    // Port 24 is added again without the untagged bit. It must stay untagged, so changing a
    // member's tagging takes more than another add.
    EXPECT_EQ(dsw_vlan_port_add(0, 4095, ports({24}), none), 0);
    EXPECT_TRUE(eq(untagged(4095), ports({24})));
    pbmp_t m = {}, u = {};
    EXPECT_EQ(dsw_vlan_port_get(0, 4095, &m, &u), 0);
    EXPECT_TRUE(eq(m, ports({cpu, 24, 48})));
    EXPECT_TRUE(eq(u, ports({24})));
    // Removing non-members clears only members; the CPU port can go.
    EXPECT_EQ(dsw_vlan_port_remove(0, 4095, ports({cpu, 24, 30})), 0);
    EXPECT_TRUE(eq(members(4095), ports({48})));
    EXPECT_TRUE(eq(untagged(4095), none));
    // Absent VLANs.
    m = ports({7});
    EXPECT_EQ(dsw_vlan_port_get(0, 20, &m, &u), -7);
    // The bitmap was preset to port 7, so finding it unchanged shows that a failed get does not
    // write its output.
    EXPECT_TRUE(eq(m, ports({7})));
    EXPECT_EQ(dsw_vlan_port_add(0, 20, ports({3}), none), -7);
    EXPECT_EQ(dsw_vlan_destroy(0, 20), -7);
    // The default VLAN stays until another is the default.
    EXPECT_EQ(dsw_vlan_destroy(0, 1), -13);
    EXPECT_EQ(dsw_vlan_create(0, 10), 0);
    EXPECT_EQ(dsw_vlan_default_set(0, 11), -7);
    // The protection moves with the default: VLAN 10 can no longer be destroyed, and VLAN 1 now
    // can.
    EXPECT_EQ(dsw_vlan_default_set(0, 10), 0);
    EXPECT_EQ(dsw_vlan_destroy(0, 10), -13);
    EXPECT_EQ(dsw_vlan_destroy(0, 1), 0);
    EXPECT_EQ(field(VLAN_TABm, 1, VALIDf), 0u);
    EXPECT_EQ(field(EGR_VLANm, 1, VALIDf), 0u);
    EXPECT_EQ(vlanIds(), (std::vector<int>{10, 4095}));
    // Flood modes: 5 is stored as PFM 1; a VLAN not created answers -4.
    int mode = 0;
    EXPECT_EQ(dsw_vlan_mcast_flood_set(0, 10, 2), 0);
    EXPECT_EQ(field(VLAN_TABm, 10, PFMf), 2u);
    EXPECT_EQ(dsw_vlan_mcast_flood_set(0, 10, 5), 0);
    EXPECT_EQ(field(VLAN_TABm, 10, PFMf), 1u);
    EXPECT_EQ(dsw_vlan_mcast_flood_get(0, 10, &mode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(dsw_vlan_mcast_flood_set(0, 30, 0), -4);
    // A list by ports: an empty bitmap gives no array; one no VLAN holds gives zero rows.
    dsw_vlan_data_t *rows = nullptr;
    // Starting from -1 proves that the call itself writes the 0.
    int count = -1;
    EXPECT_EQ(dsw_vlan_list_by_pbmp(0, none, &rows, &count), 0);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(count, 0);
    // Port 48 is the one member left in 4095 after the removal above, and VLAN 10 was never given
    // ports, so one row comes back.
    EXPECT_EQ(dsw_vlan_list_by_pbmp(0, ports({48}), &rows, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(rows[0].vlan_tag, 4095);
    dsw_vlan_list_destroy(0, rows, count);
}

// The creation order 5, 300, 7 is neither rising nor falling, so the expected 7, 300, 5 can only
// be its reverse and not a sort by id.
TEST_F(VlanTest, DestroyAllGoesNewestFirstAndKeepsTheDefault) {
    ASSERT_EQ(dsw_init(0), 0);
    for (dsw_vlan_t vid : {5, 300, 7}) ASSERT_EQ(dsw_vlan_create(0, vid), 0);
    dsw_debug_level |= DSW_DBG_VLAN | DSW_DBG_VERBOSE;
    // Cleared after the creates, so that the text searched below comes from destroy_all alone.
    dswtest::trace().clear();
    EXPECT_EQ(dsw_vlan_destroy_all(0), 0);
    std::string destroys;
    for (size_t at = 0; (at = dswtest::trace().find("destroy vid ", at)) != std::string::npos;) {
        // Steps over the 12 characters of "destroy vid " to the id, which runs up to the end of
        // its line.
        at += 12;
        destroys += dswtest::trace().substr(at, dswtest::trace().find('\n', at) - at) + " ";
    }
    EXPECT_EQ(destroys, "7 300 5 ");
    EXPECT_EQ(vlanIds(), std::vector<int>{1});
    EXPECT_EQ(stgVlans(1), std::vector<int>{1});
}

// The chip layer's reload rebuilds the list from EGR_VLAN's valid entries, highest id first; a
// table that cannot be read leaves the caller's list as it was.
TEST_F(VlanTest, ReloadListsTheValidEntriesHighestFirst) {
    ASSERT_EQ(dsw_init(0), 0);
    for (dsw_vlan_t vid : {5, 300, 7}) ASSERT_EQ(dsw_vlan_create(0, vid), 0);
    // Leaves a hole, so the reload has to pass over an entry that was valid once.
    ASSERT_EQ(dsw_vlan_destroy(0, 7), 0);
    const auto reload = mdsw_driver[0]->mdsw_vlan_reload;
    vlan_list_node *list = nullptr;
    int count = -1;
    ASSERT_EQ(reload(0, &list, &count), 0);
    std::vector<int> ids;
    while (list != nullptr) {
        // The nodes now belong to the caller; the link is saved first because it cannot be read
        // once the node is freed.
        vlan_list_node *next = list->next;
        ids.push_back(list->vid);
        sal_free(list);
        list = next;
    }
    EXPECT_EQ(ids, (std::vector<int>{300, 5, 1}));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(reload(0, nullptr, &count), -4);

    // A node on the stack and a count of 7 serve as markers: the failed reload must neither
    // replace nor free the list, nor touch the count.
    vlan_list_node keep{9, nullptr};
    list = &keep;
    count = 7;
    board::controlExecute("chip-fault tdma-error 1");
    EXPECT_EQ(reload(0, &list, &count), -1);
    EXPECT_EQ(list, &keep);
    EXPECT_EQ(count, 7);
}

// Creating a VLAN takes a list node as well as two table entries. When the node cannot be
// allocated, neither table may be left with a valid entry.
TEST_F(VlanTest, CreateWhoseListInsertFailsLeavesNoEntries) {
    ASSERT_EQ(dsw_init(0), 0);
    // The system pool taken whole, so the list node cannot be had.
    std::vector<void *> held;
    // Each size is taken until it fails and then halved, from 16 MB down to 1 byte, so that no
    // fragment is left for even a small node.
    for (size_t size = size_t(1) << 24; size > 0; size /= 2) {
        while (void *p = vx::malloc(size)) held.push_back(p);
    }
    const int rv = dsw_vlan_create(0, 33);
    // The pool is given back before the checks, because the second create below needs memory for
    // its node.
    for (void *p : held) vx::free(p);
    EXPECT_EQ(rv, -2);
    EXPECT_EQ(field(VLAN_TABm, 33, VALIDf), 0u);
    EXPECT_EQ(field(EGR_VLANm, 33, VALIDf), 0u);
    // A leftover of the failed attempt would make this answer -8, as for a VLAN that exists.
    EXPECT_EQ(dsw_vlan_create(0, 33), 0);
    EXPECT_EQ(dsw_vlan_destroy(0, 33), 0);
}

// One table of group operations.
TEST_F(VlanTest, GroupOperations) {
    ASSERT_EQ(dsw_init(0), 0);
    struct StateCase {
        int state;
        int rv;
        int read;  // -1: not read
    };
    // States 1 and 2 are stored alike, so 2 reads back as 1. States 5 and -1 lie just outside the
    // range and are refused with -4.
    for (const StateCase &c :
         {StateCase{0, 0, 0}, StateCase{1, 0, 1}, StateCase{2, 0, 1}, StateCase{3, 0, 3},
          StateCase{4, 0, 4}, StateCase{5, -4, -1}, StateCase{-1, -4, -1}}) {
        EXPECT_EQ(dsw_stg_stp_set(0, 1, 30, c.state), c.rv) << c.state;
        if (c.read < 0) continue;
        int got = -1;
        EXPECT_EQ(dsw_stg_stp_get(0, 1, 30, &got), 0);
        EXPECT_EQ(got, c.read) << c.state;
        // Each change must reach the ingress and egress tables with the same code.
        EXPECT_EQ(code(EGR_VLAN_STGm, 1, 30), code(STG_TABm, 1, 30));
    }
    EXPECT_EQ(dsw_stg_stp_set(0, 1, 54, 4), -18);
    // Three different refusals: port 54 is one past the last port, group 9 is a possible id that
    // was never created, and group 128 is beyond the highest id.
    EXPECT_EQ(dsw_stg_stp_set(0, 9, 3, 4), -7);
    EXPECT_EQ(dsw_stg_stp_set(0, 128, 3, 4), -13);
    EXPECT_EQ(dsw_stg_create_id(0, 0), -8);
    EXPECT_EQ(dsw_stg_create_id(0, 128), -13);
    EXPECT_EQ(dsw_stg_destroy(0, 1), -7);  // the default
    // Create hands out the lowest free id; a new group forwards on the stacking ports only.
    int stg = 0;
    EXPECT_EQ(dsw_stg_create(0, &stg), 0);
    EXPECT_EQ(stg, 2);
    for (int port = 0; port < 54; ++port) {
        EXPECT_EQ(code(STG_TABm, 2, port), port == 1 || port == 2 ? 3 : 0) << port;
        EXPECT_EQ(code(EGR_VLAN_STGm, 2, port), port == 1 || port == 2 ? 3 : 0) << port;
    }
    // VLANs move between groups in both tables and in the lists.
    ASSERT_EQ(dsw_stg_create_id(0, 5), 0);
    for (dsw_vlan_t vid : {10, 20}) {
        ASSERT_EQ(dsw_vlan_create(0, vid), 0);
        ASSERT_EQ(dsw_vlan_stg_set(0, vid, 5), 0);
        EXPECT_EQ(field(VLAN_TABm, vid, STGf), 5u);
        EXPECT_EQ(field(EGR_VLANm, vid, STGf), 5u);
    }
    EXPECT_EQ(stgVlans(5), (std::vector<int>{10, 20}));
    // The two VLANs started in default group 1, so the move must also have taken them off its
    // list.
    EXPECT_EQ(stgVlans(1), std::vector<int>{1});
    // A per-VLAN state goes to the VLAN's group.
    EXPECT_EQ(dsw_vlan_stp_set(0, 10, 7, 3), 0);
    // VLAN 10 sits in group 5, so the state lands there. The API's state 3 is stored as code 2;
    // the numbering differs between the two.
    EXPECT_EQ(code(STG_TABm, 5, 7), 2);
    EXPECT_EQ(dsw_stg_destroy(0, 5), 0);
    // Destroying a group does not destroy its VLANs: they fall back to the default group in both
    // tables and in its list.
    for (dsw_vlan_t vid : {10, 20}) {
        EXPECT_EQ(field(VLAN_TABm, vid, STGf), 1u);
        EXPECT_EQ(field(EGR_VLANm, vid, STGf), 1u);
    }
    EXPECT_EQ(stgVlans(1), (std::vector<int>{1, 10, 20}));
    dsw_vlan_t *vl = nullptr;
    int vn = 0;
    EXPECT_EQ(dsw_stg_vlan_list(0, 5, &vl, &vn), -7);
    EXPECT_EQ(stgList(), (std::vector<int>{1, 2}));
    // A destroyed VLAN leaves its group's list.
    EXPECT_EQ(dsw_vlan_destroy(0, 10), 0);
    EXPECT_EQ(stgVlans(1), (std::vector<int>{1, 20}));
    // Full: every id from 3 to 127 taken, then -6.
    for (int i = 3; i <= 127; ++i) ASSERT_EQ(dsw_stg_create(0, &stg), 0) << i;
    // Groups 1 and 2 plus the 125 just created make 127, the maximum. The loop can only succeed if
    // id 5, destroyed above, is handed out again.
    EXPECT_EQ(dsw_stg_create(0, &stg), -6);
}

}  // namespace

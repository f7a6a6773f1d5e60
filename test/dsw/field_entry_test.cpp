// Field entries over the chip model: ids, parts, the slot and the slice an entry takes, copy and
// destroy, and the priority order of a group's slots.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/init.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "sal/appl/config.h"
#include "soc/chip_family.h"
#include "soc/counter/counter.h"
#include "soc/drv/info.h"
#include "soc/drv/init.h"
#include "soc/error.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/field_fixture.h"
#include "test/soc/drv/unit_fixture.h"

namespace {

using dswtest::qset;

// The helpers look underneath the public API, at the software records through the internal getters
// and at the chip through its memories and registers, so that a test can compare the two. Helpers
// that return a value use EXPECT, since ASSERT needs a void function. After a failed read they
// carry on and return what they have.
class FieldEntryTest : public dswtest::FieldUnitTest {
  protected:
    // This hands out the live stage record and not a copy, so a test can change it. The range test
    // hooks a range of its own into it and has to unhook it before it ends.
    static _field_stage_t *stage() {
        _field_stage_t *s = nullptr;
        EXPECT_EQ(_field_stage_control_get(0, 0, &s), 0);
        return s;
    }
    static uint32_t memField(soc_mem_t mem, int index, soc_field_t f) {
        // The buffer has the size of the widest memory, so one helper serves them all. It starts
        // at zero because the field is extracted even when the read has reported an error.
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
        return soc_mem_field32_get(0, mem, e, f);
    }
    static uint32_t reg(soc_reg_t r) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, -10, 0), &v), 0);
        return v;
    }
    // A qualifier's data and mask as the entry's key words hold them.
    static std::pair<uint32_t, uint32_t> keyOf(int eid, int qual) {
        _field_entry_t *f = nullptr;
        // The lookup goes by qualifier as well as by id and returns the part to use. That part,
        // and not simply the primary one, must go to both calls below.
        EXPECT_EQ(_field_entry_qual_get(0, eid, qual, &f), 0);
        _field_qual_info_t *qi = nullptr;
        EXPECT_EQ(_field_qual_info_get(0, &qi, f, qual), 0);
        uint32_t d = 0, m = 0;
        // A missing qualifier has been reported by now. The guard keeps the null descriptor from
        // being used, and the caller then gets the pair 0, 0.
        if (qi != nullptr) {
            EXPECT_EQ(_field_qual_value32_get(qi, f, &d, &m), 0);
        }
        return {d, m};
    }
    // Rows run by slice, then by pair, then by counter number: slice * 128 + pair * 2 + number.
    // Counter 1 of pair 0 in slice 3 is 3 * 128 + 0 + 1 = 385, and counter 0 of pair 0 in slice 2
    // is row 256.
    static uint32_t counterRow(int row) { return memField(FP_COUNTER_TABLEm, row, COUNTERf); }
    // This writes the chip row behind the API's back, so the 64-bit totals in software don't learn
    // of it until they next collect the row. The tests use that to stand in for frames the chip
    // has counted. The ASSERT leaves this helper only, and the test goes on.
    static void setCounterRow(int row, uint32_t v) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        soc_mem_field32_set(0, FP_COUNTER_TABLEm, e, COUNTERf, v);
        ASSERT_EQ(soc_mem_write(0, FP_COUNTER_TABLEm, COPYNO_ALL, row, e), 0);
    }
    // The group's entries in slot order.
    static std::vector<int> slotOrder(int gid) {
        _field_group_t *fg = nullptr;
        EXPECT_EQ(_field_group_get(0, gid, &fg), 0);
        std::vector<int> ids;
        // Slices are followed along the group's own chain, not by slice number, so a group in
        // slices 0 and 2 gives the entries of 0 and then those of 2. A double-wide entry shows up
        // once: the bring-up test below finds 47 ids for 47 entries.
        for (_field_slice_t *fs = fg->slices; fs != nullptr; fs = fs->next) {
            for (int i = 0; i < stage()->tcam_slice_sz; ++i) {
                // Free slots are skipped, so the result shows the order but not the holes. A test
                // that cares about the exact slot has to check slice_idx too.
                if (fs->entries[i] != nullptr) ids.push_back(fs->entries[i]->eid);
            }
        }
        return ids;
    }
};

// Taking an id explicitly doesn't move the running counter. After 1 and 2 are handed out and 4 is
// claimed by name, the next automatic id is still 3, and the one after it is 5 because 4 is in
// use.
TEST_F(FieldEntryTest, IdsAreHandedOutInTurnSkipUsedIdsAndWrap) {
    const int gid = group({dswFieldQualSrcIp});
    EXPECT_EQ(entry(gid), 1);
    EXPECT_EQ(entry(gid), 2);
    ASSERT_EQ(dsw_field_entry_create_id(0, gid, 4), 0);
    EXPECT_EQ(entry(gid), 3);
    EXPECT_EQ(entry(gid), 5);
    fpErrors();
    EXPECT_EQ(dsw_field_entry_create_id(0, gid, 4), SOC_E_EXISTS);
    EXPECT_TRUE(traced("FP Error: entry=4 already exists.\n"));
    int eid = 0;
    EXPECT_EQ(dsw_field_entry_create(0, gid, nullptr), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_entry_create(0, 99, &eid), SOC_E_NOT_FOUND);

    // Id 1 is freed first so that the wrapped counter finds it available; ids 2 to 5 stay in use.
    ASSERT_EQ(dsw_field_entry_destroy(0, 1), 0);
    // The counter holds the last id handed out. From 0xFFFFFE the next id is 0xFFFFFF, the
    // highest, and the one after it wraps to 1, since 0 is not handed out.
    _field_last_entry_id = 0xFFFFFE;
    EXPECT_EQ(entry(gid), 0xFFFFFF);
    EXPECT_EQ(entry(gid), 1);
    EXPECT_EQ(dsw_field_entry_destroy(0, 77), SOC_E_NOT_FOUND);
    EXPECT_EQ(part(1)->prio, DSW_FIELD_ENTRY_PRIO_DEFAULT);
    EXPECT_EQ(part(1)->tcam.ip_type, dswFieldIpTypeIpv4Any);
}

// Having nothing to destroy counts as success, not as an error. With entries present, the call has
// to clear both places that refer to them, the slots of the slices and the buckets of the id hash,
// while the group itself stays and can be destroyed afterwards.
TEST_F(FieldEntryTest, DestroyAllOnAUnitWithoutGroupsAndWithEntries) {
    EXPECT_EQ(dsw_field_entry_destroy_all(0), 0);
    const int gid = group({dswFieldQualSrcIp});
    for (int i = 0; i < 3; ++i) entry(gid);
    EXPECT_EQ(dsw_field_entry_destroy_all(0), 0);
    EXPECT_TRUE(slotOrder(gid).empty());
    // A bucket left non-null would let a later lookup by id reach an entry that has been
    // destroyed.
    for (_field_entry_t *b : _field_control[0]->entry_hash) EXPECT_EQ(b, nullptr);
    EXPECT_EQ(dsw_field_group_destroy(0, gid), 0);
}

TEST_F(FieldEntryTest, AutomaticQualifiersOfANewEntry) {
    struct Case {
        // The list's backing array lives as long as cases, because both are initialised by the
        // same braces. A Case returned from a function or assigned from a temporary list would be
        // left pointing at dead storage.
        std::initializer_list<int> quals;
        uint8_t ip_type;
        bool in_ports;
    } cases[] = {
        {{dswFieldQualSrcIp, dswFieldQualIp4}, dswFieldIpTypeIpv4Any, false},
        {{dswFieldQualSrcIp, dswFieldQualIp6, dswFieldQualIpType}, dswFieldIpTypeIpv6, false},
        {{dswFieldQualSrcIp, dswFieldQualInPorts}, dswFieldIpTypeIpv4Any, true},
    };
    for (const Case &c : cases) {
        const int gid = group(c.quals);
        const int eid = entry(gid);
        SCOPED_TRACE(eid);
        EXPECT_EQ(part(eid)->tcam.ip_type, c.ip_type);
        const pbmp_t all = SOC_INFO(0).all.bitmap;
        // With InPorts in the set, a new entry starts with data and mask both equal to the unit's
        // full port bitmap, without any qualify call. One word of each is compared here.
        if (c.in_ports) {
            EXPECT_EQ(part(eid)->pbmp.pbits[0], all.pbits[0]);
            EXPECT_EQ(part(eid)->pbmp_mask.pbits[1], all.pbits[1]);
        }
        // The entry goes before its group, and both go before the next round, so that each case
        // starts from the same free slices.
        ASSERT_EQ(dsw_field_entry_destroy(0, eid), 0);
        ASSERT_EQ(dsw_field_group_destroy(0, gid), 0);
    }
}

TEST_F(FieldEntryTest, AFullGroupGrowsIntoTheLowestFreeSlice) {
    // Codes the growth must overwrite for the new slice; another slice's fields stay.
    for (int p = 0; p < 54; ++p) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        // Slice 2 gets a stale selector that the growth must replace with 0. Slice 6 gets a marker
        // that must survive, which catches a write that clears the whole row instead of the new
        // slice's fields.
        soc_mem_field32_set(0, FP_PORT_FIELD_SELm, e, SLICE2_F2f, 5);
        soc_mem_field32_set(0, FP_PORT_FIELD_SELm, e, SLICE6_F4f, 1);
        ASSERT_EQ(soc_mem_write(0, FP_PORT_FIELD_SELm, COPYNO_ALL, p, e), 0);
    }
    const int gid = group({dswFieldQualSrcIp});
    // This group takes slice 1, so the lowest free slice for the first group's growth is 2, not
    // its direct neighbour.
    const int other = group({dswFieldQualDstIp});
    // Ids start at 1, so these are entries 1 to 128 in slots 0 to 127 of slice 0. That is why
    // part(128) below is the entry in slot 127.
    for (int i = 0; i < 128; ++i) entry(gid);
    EXPECT_EQ(part(128)->fs->slice_numb, 0);
    EXPECT_EQ(part(128)->slice_idx, 127);

    const int eid = entry(gid);
    _field_entry_t *e = part(eid);
    ASSERT_EQ(e->fs->slice_numb, 2);
    EXPECT_EQ(e->slice_idx, 0);
    _field_group_t *fg = nullptr;
    ASSERT_EQ(_field_group_get(0, gid, &fg), 0);
    // The new slice must be linked both ways behind the first one. The slot order of the group is
    // the order of this chain.
    EXPECT_EQ(fg->slices->next, e->fs);
    EXPECT_EQ(e->fs->prev, fg->slices);
    // The enable bit of slice n is read at bit 8 + n, so slice 2 is bit 10.
    EXPECT_EQ(((reg(FP_SLICE_ENABLEr) >> 8) >> 2) & 1u, 1u);
    for (int p = 0; p < 64; ++p) {
        if (!soc_pbmp_member(SOC_INFO(0).all.bitmap, p)) continue;
        SCOPED_TRACE(p);
        EXPECT_EQ(memField(FP_PORT_FIELD_SELm, p, SLICE2_F1f), 0u);
        EXPECT_EQ(memField(FP_PORT_FIELD_SELm, p, SLICE2_F2f), 0u);
        EXPECT_EQ(memField(FP_PORT_FIELD_SELm, p, SLICE6_F4f), 1u);
    }
    // Virtual slices 0 and 1 are the group's slices 0 and 2 in one virtual group.
    EXPECT_EQ(memField(FP_SLICE_MAPm, 0, VIRTUAL_SLICE_0_PHYSICAL_SLICE_NUMBERf), 0u);
    EXPECT_EQ(memField(FP_SLICE_MAPm, 0, VIRTUAL_SLICE_1_PHYSICAL_SLICE_NUMBERf), 2u);
    EXPECT_EQ(memField(FP_SLICE_MAPm, 0, VIRTUAL_SLICE_1_VIRTUAL_SLICE_GROUPf),
              memField(FP_SLICE_MAPm, 0, VIRTUAL_SLICE_0_VIRTUAL_SLICE_GROUPf));
    // The other group's physical slice 1 is now third in the virtual order. The grown group's two
    // slices have to be neighbours there, so slice 2 was put in ahead of slice 1.
    EXPECT_EQ(memField(FP_SLICE_MAPm, 0, VIRTUAL_SLICE_2_PHYSICAL_SLICE_NUMBERf), 1u);
    (void)other;
}

TEST_F(FieldEntryTest, ADoubleWideEntryHasTwoPartsWithOneId) {
    // Three qualifiers in double mode make each entry span two slices. One id names both parts,
    // and _FP_ENTRY_SECONDARY tells the second from the first.
    const int gid = group({dswFieldQualSrcIp, dswFieldQualDstMac, dswFieldQualSrcMac}, -1,
                          DSW_FIELD_GROUP_MODE_DOUBLE);
    const int eid = entry(gid);
    _field_entry_t *parts[4];
    // The lookup fills the array from the front and leaves null behind the last part, so a
    // double-wide entry gives two pointers and then null in parts[2].
    ASSERT_EQ(_field_entry_get_by_id(0, eid, parts), 0);
    ASSERT_NE(parts[1], nullptr);
    EXPECT_EQ(parts[2], nullptr);
    EXPECT_EQ(parts[0]->eid, parts[1]->eid);
    EXPECT_EQ(parts[1]->flags & _FP_ENTRY_SECONDARY, _FP_ENTRY_SECONDARY);
    EXPECT_EQ(parts[1]->fs->slice_numb, parts[0]->fs->slice_numb + 1);
    EXPECT_EQ(parts[1]->prio, DSW_FIELD_ENTRY_PRIO_DEFAULT);
    ASSERT_EQ(dsw_field_entry_destroy(0, eid), 0);
    EXPECT_EQ(parts[0] == nullptr, false);
    // The pointers in parts are stale once the entry is destroyed. Asking again by id and flag is
    // the way to show that the second part has gone along with the primary.
    _field_entry_t *gone = nullptr;
    EXPECT_EQ(_field_entry_get(0, eid, _FP_ENTRY_SECONDARY, &gone), SOC_E_NOT_FOUND);
}

TEST_F(FieldEntryTest, CopyTakesTheNextFreeIdKeyMaskAndPriority) {
    const int gid = group({dswFieldQualSrcIp});
    const int src = entry(gid);
    entry(gid);  // id 2 is taken: the copy gets 3
    ASSERT_EQ(_field_qualify32(0, src, dswFieldQualSrcIp, 0x0a000001, 0xffffff00), 0);
    ASSERT_EQ(dsw_field_entry_prio_set(0, src, 40), 0);
    int dst = 0;
    ASSERT_EQ(dsw_field_entry_copy(0, src, &dst), 0);
    EXPECT_EQ(dst, 3);
    EXPECT_EQ(std::memcmp(&part(dst)->tcam, &part(src)->tcam, sizeof(_field_tcam_t)), 0);
    EXPECT_EQ(part(dst)->prio, 40);
    // The copy exists in software and still has to be installed, so it must carry the dirty flag
    // whatever the state of its source.
    EXPECT_NE(part(dst)->flags & _FP_ENTRY_DIRTY, 0);
    EXPECT_EQ(dsw_field_entry_copy(0, 50, &dst), SOC_E_NOT_FOUND);
    EXPECT_EQ(dsw_field_entry_copy(0, src, nullptr), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_entry_copy_id(0, src, 2), SOC_E_EXISTS);
}

// -- Priorities.

TEST_F(FieldEntryTest, PriorityOrder) {
    // Priority -1 ranks above everything, then come the values from 0 up with the larger one
    // first, and the other negatives rank below 0. Among those -2 beats -3, and -5 beats -2, so
    // negatives don't simply sort by value. The result is 1 when a goes first, 0 for a tie and -1
    // when b goes first.
    struct Case {
        int a, b, want;
    } cases[] = {{-1, 100, 1}, {100, 0, 1}, {0, -2, 1},  {-2, -3, 1},  {-1, -1, 0},
                 {5, 5, 0},    {-5, -2, 1}, {-5, 0, -1}, {-3, -1, -1}, {-2, 7, -1}};
    for (const Case &c : cases) {
        EXPECT_EQ(_field_entry_prio_cmp(c.a, c.b), c.want) << c.a << " " << c.b;
    }
}

TEST_F(FieldEntryTest, PriorityChangesPlaceTheEntryInSlotOrder) {
    const int gid = group({dswFieldQualSrcIp});
    // Slots 0..4 with priorities 50 40 30 20 10.
    std::vector<int> ids;
    // Each new entry takes the next free slot, and the priorities fall as the slots rise. The
    // order is right from the start, and none of these calls has to move an entry.
    for (int p : {50, 40, 30, 20, 10}) {
        const int eid = entry(gid);
        ASSERT_EQ(dsw_field_entry_prio_set(0, eid, p), 0);
        ids.push_back(eid);
    }
    EXPECT_EQ(slotOrder(gid), ids);
    // The same priority moves nothing.
    ASSERT_EQ(dsw_field_entry_prio_set(0, ids[2], 30), 0);
    EXPECT_EQ(slotOrder(gid), ids);
    // Raised above all: first; lowered below all: last.
    ASSERT_EQ(dsw_field_entry_prio_set(0, ids[3], -1), 0);
    // Priority -1 brings the entry from slot 3 to the front. The three entries that were above it
    // slide down by one into the slot it left, and the entry with priority 10 doesn't move.
    EXPECT_EQ(slotOrder(gid), (std::vector<int>{ids[3], ids[0], ids[1], ids[2], ids[4]}));
    ASSERT_EQ(dsw_field_entry_prio_set(0, ids[3], -2), 0);
    EXPECT_EQ(slotOrder(gid), (std::vector<int>{ids[0], ids[1], ids[2], ids[4], ids[3]}));
    int prio = 0;
    ASSERT_EQ(dsw_field_entry_prio_get(0, ids[3], &prio), 0);
    EXPECT_EQ(prio, -2);
    EXPECT_EQ(dsw_field_entry_prio_get(0, ids[3], nullptr), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_entry_prio_get(0, 99, &prio), SOC_E_NOT_FOUND);
}

// Two free slots lie equally far from the target, one on each side, and the test pins down the
// choice: the entries from the target down shift towards the higher slot, and those above stay
// where they are.
TEST_F(FieldEntryTest, EqualDistanceShiftsDown) {
    const int gid = group({dswFieldQualSrcIp});
    // Slots 0..4 at 40 30 20 10 5 (set in slot order, nothing moves), slot 5 at -2.
    std::vector<int> ids;
    for (int p : {40, 30, 20, 10, 5}) {
        ids.push_back(entry(gid));
        ASSERT_EQ(dsw_field_entry_prio_set(0, ids.back(), p), 0);
    }
    const int f = entry(gid);
    ASSERT_EQ(part(f)->slice_idx, 5);
    // Destroying the first and the fifth entry opens slots 0 and 4. This leaves 30, 20 and 10 in
    // slots 1 to 3 and the entry to be moved in slot 5.
    ASSERT_EQ(dsw_field_entry_destroy(0, ids[0]), 0);
    ASSERT_EQ(dsw_field_entry_destroy(0, ids[4]), 0);
    // 25 targets slot 2 (20), with free slots 0 and 4 two away on each side.
    ASSERT_EQ(dsw_field_entry_prio_set(0, f, 25), 0);
    EXPECT_EQ(slotOrder(gid), (std::vector<int>{ids[1], f, ids[2], ids[3]}));
    // The slot numbers settle what the order alone cannot. 30 keeps slot 1, while 20 and 10 move
    // from slots 2 and 3 to 3 and 4 to make room for 25 in slot 2. Shifting upwards would give the
    // same order with 30 in slot 0.
    EXPECT_EQ(part(ids[1])->slice_idx, 1);
    EXPECT_EQ(part(f)->slice_idx, 2);
    EXPECT_EQ(part(ids[2])->slice_idx, 3);
    EXPECT_EQ(part(ids[3])->slice_idx, 4);
}

TEST_F(FieldEntryTest, AFullGroupLetsANonInstalledEntryChange) {
    // A group that cannot grow: every other slice holds a group on all ports.
    const int gid = group({dswFieldQualSrcIp});
    // Seven more groups take slices 1 to 7. With the 128 slots of slice 0 then filled, the next
    // create has nowhere to go and returns SOC_E_RESOURCE.
    for (int s = 1; s < 8; ++s) group({dswFieldQualDstIp});
    std::vector<int> ids;
    for (int i = 0; i < 128; ++i) ids.push_back(entry(gid));
    int eid = 0;
    EXPECT_EQ(dsw_field_entry_create(0, gid, &eid), SOC_E_RESOURCE);
    // There is no spare slot to shift through, so the entry's own slot has to serve as the hole.
    // Priority 7 ranks above the default of the others, so the last entry goes to slot 0 and the
    // other 127 move down by one.
    ASSERT_EQ(dsw_field_entry_prio_set(0, ids[127], 7), 0);
    EXPECT_EQ(part(ids[127])->slice_idx, 0);
    EXPECT_EQ(part(ids[0])->slice_idx, 1);
    EXPECT_EQ(part(ids[126])->slice_idx, 127);
    // The marker belongs to the duration of such a change. It must read 0 once the call is over,
    // or the unit would still be marked as being in the middle of one.
    EXPECT_EQ(_field_control[0]->prio_set_with_no_free_entries, 0);
    // Installed, it cannot.
    part(ids[5])->flags |= _FP_ENTRY_INSTALLED;
    // An installed entry can't give up its slot while the group is full, so the change is refused
    // with SOC_E_CONFIG. The flag is set by hand here, without any chip row behind it, and is
    // taken off again because destroying an installed entry goes to the chip.
    EXPECT_EQ(dsw_field_entry_prio_set(0, ids[5], 9), SOC_E_CONFIG);
    part(ids[5])->flags &= uint16_t(~_FP_ENTRY_INSTALLED);
}

// -- Qualifiers.

TEST_F(FieldEntryTest, QualifierChecksAndEncodingsReadBackFromTheKey) {
    // The expected keys follow from the arguments. SrcPort with module 1 and port 5 is 1 << 7 | 5
    // = 0x85, and its masks of -1 fill all 11 bits, 0x7ff. SrcTrunk 5 is 0x40 | 5 = 0x45 under the
    // mask 0x40 | 31 = 0x5f, where bit 6 marks a trunk. Mask bits beyond the field are cut off,
    // but data beyond it is refused.
    struct Case {
        const char *what;
        std::initializer_list<int> quals;
        // A plain function pointer can hold these lambdas because they capture nothing. The entry
        // id is created inside the loop, so it has to come in as the argument.
        int (*call)(int eid);
        int rv;
        int qual;  // read back when rv is 0; -1 nothing
        uint32_t data, mask;
    } cases[] = {
        {"16-bit exact",
         {dswFieldQualOuterVlan},
         [](int e) { return dsw_field_qualify_OuterVlan(0, e, 0x123, 0xffff); },
         0,
         dswFieldQualOuterVlan,
         0x123,
         0xffff},
        {"mask -1 on 16 bits",
         {dswFieldQualL4SrcPort},
         [](int e) { return dsw_field_qualify_L4SrcPort(0, e, 0x80, 0xffffffffu); },
         0,
         dswFieldQualL4SrcPort,
         0x80,
         0xffff},
        {"too wide",
         {dswFieldQualL4SrcPort},
         [](int e) { return dsw_field_qualify_L4SrcPort(0, e, 0x12345, 0xffffffffu); },
         SOC_E_PARAM,
         -1,
         0,
         0},
        {"masked data bits",
         {dswFieldQualIpProtocol},
         [](int e) { return dsw_field_qualify_IpProtocol(0, e, 0x0f, 0x03); },
         0,
         dswFieldQualIpProtocol,
         0x0f,
         0x03},
        {"SrcPort",
         {dswFieldQualSrcPort},
         [](int e) { return dsw_field_qualify_SrcPort(0, e, 1, -1, 5, -1); },
         0,
         dswFieldQualSrcPort,
         0x85,
         0x7ff},
        {"SrcPort 54",
         {dswFieldQualSrcPort},
         [](int e) { return dsw_field_qualify_SrcPort(0, e, 0, -1, 54, -1); },
         0,
         dswFieldQualSrcPort,
         54 & ~0x40,
         0x7ff},
        {"SrcPort 55",
         {dswFieldQualSrcPort},
         [](int e) { return dsw_field_qualify_SrcPort(0, e, 1, -1, 55, -1); },
         SOC_E_PARAM,
         -1,
         0,
         0},
        {"SrcTrunk 5",
         {dswFieldQualSrcTrunk},
         [](int e) { return dsw_field_qualify_SrcTrunk(0, e, 5, 31); },
         0,
         dswFieldQualSrcTrunk,
         0x45,
         0x5f},
        {"SrcTrunk 32",
         {dswFieldQualSrcTrunk},
         [](int e) { return dsw_field_qualify_SrcTrunk(0, e, 32, 31); },
         SOC_E_PARAM,
         -1,
         0,
         0},
        {"LookupStatus 0x800",
         {dswFieldQualLookupStatus},
         [](int e) { return dsw_field_qualify_LookupStatus(0, e, 0x800, 0xffff); },
         SOC_E_UNAVAIL,
         -1,
         0,
         0},
        {"LookupStatus 0x801",
         {dswFieldQualLookupStatus},
         [](int e) { return dsw_field_qualify_LookupStatus(0, e, 0x801, 0xffff); },
         0,
         dswFieldQualLookupStatus,
         0x801,
         0xffff},
        {"PacketRes 0",
         {dswFieldQualPacketRes},
         [](int e) { return dsw_field_qualify_PacketRes(0, e, 0, 15); },
         SOC_E_PARAM,
         -1,
         0,
         0},
        {"PacketRes 16",
         {dswFieldQualPacketRes},
         [](int e) { return dsw_field_qualify_PacketRes(0, e, 16, 15); },
         SOC_E_PARAM,
         -1,
         0,
         0},
        {"PacketRes 6",
         {dswFieldQualPacketRes},
         [](int e) { return dsw_field_qualify_PacketRes(0, e, 6, 15); },
         SOC_E_UNAVAIL,
         -1,
         0,
         0},
        {"PacketRes 4",
         {dswFieldQualPacketRes},
         [](int e) { return dsw_field_qualify_PacketRes(0, e, 4, 15); },
         0,
         dswFieldQualPacketRes,
         4,
         15},
        {"SrcMacGroup 31",
         {dswFieldQualSrcMacGroup},
         [](int e) { return dsw_field_qualify_SrcMacGroup(0, e, 31, 31); },
         0,
         dswFieldQualSrcMacGroup,
         31,
         31},
        {"SrcMacGroup 32",
         {dswFieldQualSrcMacGroup},
         [](int e) { return dsw_field_qualify_SrcMacGroup(0, e, 32, 31); },
         SOC_E_PARAM,
         -1,
         0,
         0},
        {"UserDefined 9",
         {dswFieldQualSrcIp},
         [](int e) {
             // Real buffers are passed, so the refusal comes from the UDF id and not from a null
             // pointer.
             uint8_t d[4] = {}, m[4] = {};
             return dsw_field_qualify_UserDefined(0, e, 9, d, m);
         },
         SOC_E_PARAM,
         -1,
         0,
         0},
        {"not in the set",
         {dswFieldQualSrcIp},
         [](int e) { return dsw_field_qualify_DstIp(0, e, 1, 1); },
         SOC_E_PARAM,
         -1,
         0,
         0},
        {"Decap",
         {dswFieldQualSrcIp},
         [](int) { return dsw_esw_field_qualify_Decap(-5, 1, 0); },
         SOC_E_UNAVAIL,
         -1,
         0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int gid = 0;
        // The group is made with just the qualifiers of the case. This matters for the refusals as
        // well: DstIp is turned down because the set holds SrcIp alone.
        ASSERT_EQ(dsw_field_group_create(0, qset(c.quals), -1, &gid), 0);
        const int eid = entry(gid);
        fpErrors();
        // The Decap row passes unit -5 and still expects SOC_E_UNAVAIL. The unsupported qualifier
        // must therefore be answered before the unit number is used.
        EXPECT_EQ(c.call(eid), c.rv);
        if (c.qual >= 0) {
            EXPECT_EQ(keyOf(eid, c.qual), std::make_pair(c.data, c.mask));
            EXPECT_NE(part(eid)->flags & _FP_ENTRY_DIRTY, 0);
        }
        ASSERT_EQ(dsw_field_entry_destroy(0, eid), 0);
        // There are more cases than slices, so a group left behind by every round would exhaust
        // the slices before the table ends.
        ASSERT_EQ(dsw_field_group_destroy(0, gid), 0);
    }
}

TEST_F(FieldEntryTest, QualifierMessagesAndTheStoredQualifiers) {
    const int gid = group(
        {dswFieldQualIpProtocol, dswFieldQualInPort, dswFieldQualIpType, dswFieldQualSrcMacGroup});
    const int eid = entry(gid);
    fpErrors();
    ASSERT_EQ(dsw_field_qualify_IpProtocol(0, eid, 0x0f, 0x03), 0);
    // Data bits outside the mask bring a warning and not a failure. The call above returned 0, and
    // the table test shows that the key keeps the data as given, 0x0f under mask 0x03.
    EXPECT_TRUE(traced("FP Warning: data=0xf bits set that are being masked=0x3\n"));
    EXPECT_EQ(dsw_field_qualify_SrcMacGroup(0, eid, 32, 1), SOC_E_PARAM);
    EXPECT_TRUE(traced("FP Error: Src MAC Group = 32 out of range. Range = 0..32\n"));

    // Port 63 is 32 + 31, so it becomes bit 31 of the second word, and the first word is cleared
    // of the ports set before. The mask is filled so that the other ports are matched as zeros. 63
    // is the last port the bitmap form takes.
    ASSERT_EQ(dsw_field_qualify_InPort(0, eid, 63, 0), 0);
    EXPECT_EQ(part(eid)->pbmp.pbits[0], 0u);
    EXPECT_EQ(part(eid)->pbmp.pbits[1], 0x80000000u);
    EXPECT_EQ(part(eid)->pbmp_mask.pbits[0], 0xffffffffu);
    EXPECT_EQ(dsw_field_qualify_InPort(0, eid, 64, 0), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_qualify_InPort(0, eid, -1, 0), SOC_E_PARAM);

    EXPECT_EQ(dsw_field_qualify_IpType(0, eid, dswFieldIpTypeIpv6Not), SOC_E_UNAVAIL);
    ASSERT_EQ(dsw_field_qualify_IpType(0, eid, dswFieldIpTypeIpv4WithOpts), 0);
    EXPECT_EQ(part(eid)->tcam.ip_type, 4);
    EXPECT_EQ(dsw_field_qualify_Stage(0, eid, 1), 0);
    EXPECT_EQ(dsw_field_qualify_Stage(0, eid, 2), SOC_E_PARAM);

    // Clearing zeroes the whole image and keeps the port bitmaps.
    ASSERT_EQ(dsw_field_qualify_clear(0, eid), 0);
    const _field_tcam_t zero = {};
    // The comparison covers ip_type as well, which was 4 a moment ago. A cleared entry is thus not
    // the same as a fresh one, which starts with an IP type filled in for it.
    EXPECT_EQ(std::memcmp(&part(eid)->tcam, &zero, sizeof(zero)), 0);
    EXPECT_EQ(part(eid)->pbmp.pbits[1], 0x80000000u);
}

TEST_F(FieldEntryTest, TrunkExtendWidensTheTrunkIds) {
    sal_config_set("trunk_extend", "1");
    const int gid = group({dswFieldQualSrcTrunk});
    const int eid = entry(gid);
    EXPECT_EQ(dsw_field_qualify_SrcTrunk(0, eid, 32, 0), 0);
    // Id 32 now fits beside the trunk bit: 0x40 | 0x20 = 0x60. Without the property the same id is
    // refused, as the qualifier table shows.
    EXPECT_EQ(keyOf(eid, dswFieldQualSrcTrunk).first, 0x60u);
    EXPECT_EQ(dsw_field_qualify_SrcTrunk(0, eid, 64, 0), SOC_E_PARAM);  // too wide for 7 bits
    // The property has to go again, or trunk 32 would be accepted in later tests that expect it to
    // be refused.
    sal_config_set("trunk_extend", nullptr);
}

TEST_F(FieldEntryTest, PacketFormatSplitsIntoItsThreeFields) {
    const int gid = group({dswFieldQualL2Format, dswFieldQualVlanFormat, dswFieldQualIpType});
    const int eid = entry(gid);
    // Non-zero values go in first, so that the zeros read back further down can only come from the
    // packet format call.
    ASSERT_EQ(dsw_field_qualify_L2Format(0, eid, 2), 0);
    ASSERT_EQ(dsw_field_qualify_VlanFormat(0, eid, 1, 3), 0);
    // The value is split up and written field by field, and the IP type in bits 4 and 5 comes
    // last. 0x30 is refused there, after the L2 and VLAN fields have been overwritten with the
    // zeros of bits 0 to 3. A caller can't assume that a failed call left the entry as it was.
    EXPECT_EQ(dsw_field_qualify_PacketFormat(0, eid, 0x30, 0x30), SOC_E_PARAM);
    // The L2 and VLAN steps stay written.
    EXPECT_EQ(keyOf(eid, dswFieldQualL2Format), std::make_pair(0u, 0u));
    EXPECT_EQ(keyOf(eid, dswFieldQualVlanFormat), std::make_pair(0u, 0u));
    ASSERT_EQ(dsw_field_qualify_PacketFormat(0, eid, 0x10, 0x10), 0);
    EXPECT_EQ(part(eid)->tcam.ip_type, dswFieldIpTypeIpv4Any);
}

TEST_F(FieldEntryTest, RangeCheckSetsAndDropsOneBit) {
    const int gid = group({dswFieldQualRangeCheck});
    const int eid = entry(gid);
    _field_range_t range = {};
    range.rid = 7;
    // The key bit comes from the checker's hardware index and not from its range id: range 7 at
    // index 3 gives 1 << 3 = 8.
    range.hw_index = 3;
    stage()->ranges = &range;
    EXPECT_EQ(dsw_field_qualify_RangeCheck(0, eid, 7, 0), 0);
    EXPECT_EQ(keyOf(eid, dswFieldQualRangeCheck), std::make_pair(8u, 8u));
    // The last argument picks one of three states for the bit: 0 matches frames in the range (data
    // 8, mask 8), 1 matches those outside it (data 0, mask 8), and -1 stops matching on it (mask
    // 0). In the last state the old data bit stays behind, so the data alone tells nothing.
    EXPECT_EQ(dsw_field_qualify_RangeCheck(0, eid, 7, -1), 0);
    EXPECT_EQ(keyOf(eid, dswFieldQualRangeCheck), std::make_pair(8u, 0u));
    EXPECT_EQ(dsw_field_qualify_RangeCheck(0, eid, 7, 1), 0);
    EXPECT_EQ(keyOf(eid, dswFieldQualRangeCheck), std::make_pair(0u, 8u));
    EXPECT_EQ(dsw_field_qualify_RangeCheck(0, eid, 8, 0), SOC_E_NOT_FOUND);
    // The range is a local variable. Left linked, the stage would point at dead stack memory when
    // tear-down reaches it.
    stage()->ranges = nullptr;
}

// -- Actions.

TEST_F(FieldEntryTest, ActionSupportConflictsAndChecks) {
    constexpr int kPorts = -100;  // through the bitmap form, ports 1 and 40
    struct Step {
        int action;
        uint32_t p0, p1;
        int rv;
    };
    // The steps of a case run on one entry, so the result of a later step shows how it gets on
    // with the actions already there. Conflicting pairs are listed in both orders because either
    // one may be added first. CopyToCpu clashes with L3Switch when its first parameter is 1, not
    // when it is 0.
    struct Case {
        const char *what;
        std::vector<Step> steps;
    } cases[] = {
        {"Drop twice", {{dswFieldActionDrop, 0, 0, 0}, {dswFieldActionDrop, 0, 0, SOC_E_CONFIG}}},
        {"Drop, DropCancel",
         {{dswFieldActionDrop, 0, 0, 0}, {dswFieldActionDropCancel, 0, 0, SOC_E_CONFIG}}},
        {"CopyToCpu 1 after L3Switch",
         {{37, 0, 0, 0}, {dswFieldActionCopyToCpu, 1, 0, SOC_E_CONFIG}}},
        {"L3Switch after CopyToCpu 1",
         {{dswFieldActionCopyToCpu, 1, 0, 0}, {37, 0, 0, SOC_E_CONFIG}}},
        {"L3Switch after CopyToCpu 0", {{dswFieldActionCopyToCpu, 0, 0, 0}, {37, 0, 0, 0}}},
        {"RedirectPbmp after Chain",
         {{dswFieldActionChain, 3, 0, 0}, {kPorts, 0, 0, SOC_E_CONFIG}}},
        {"Chain after RedirectPbmp",
         {{kPorts, 0, 0, 0}, {dswFieldActionChain, 3, 0, SOC_E_CONFIG}}},
        {"AddClassTag with L3ChangeVlan",
         {{dswFieldActionAddClassTag, 1, 0, 0}, {dswFieldActionL3ChangeVlan, 0, 0, SOC_E_CONFIG}}},
        {"L3ChangeVlan with AddClassTag",
         {{dswFieldActionL3ChangeVlan, 0, 0, 0}, {dswFieldActionAddClassTag, 1, 0, SOC_E_CONFIG}}},
        {"MirrorIngress, MirrorEgress", {{31, 0, 1, 0}, {32, 0, 1, SOC_E_CONFIG}}},
        {"RedirectPort 53", {{dswFieldActionRedirectPort, 0, 53, 0}}},
        {"RedirectPort 54", {{dswFieldActionRedirectPort, 0, 54, 0}}},
        {"RedirectPort 63", {{dswFieldActionRedirectPort, 0, 63, 0}}},
        {"RedirectPort 64", {{dswFieldActionRedirectPort, 0, 64, SOC_E_PARAM}}},
        {"RedirectPort -1", {{dswFieldActionRedirectPort, 0, 0xffffffffu, SOC_E_PARAM}}},
        {"RedirectPbmp through action_add", {{dswFieldActionRedirectPbmp, 2, 0, SOC_E_PARAM}}},
        {"RpOuterVlanPrioNew", {{dswFieldActionRpOuterVlanPrioNew, 0, 0, SOC_E_UNAVAIL}}},
        {"VlanAdd", {{dswFieldActionVlanAdd, 0, 0, SOC_E_UNAVAIL}}},
        {"UpdateCounter without a counter", {{dswFieldActionUpdateCounter, 1, 0, SOC_E_RESOURCE}}},
        {"MeterConfig without a meter", {{dswFieldActionMeterConfig, 2, 0, SOC_E_RESOURCE}}},
        {"Chain index 256", {{dswFieldActionChain, 256, 0, SOC_E_PARAM}}},
        {"two Chains", {{dswFieldActionChain, 5, 0, 0}, {dswFieldActionChain, 7, 0, 0}}},
    };
    const int gid = group({dswFieldQualSrcIp});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int eid = entry(gid);
        for (const Step &st : c.steps) {
            // A port bitmap can't go through the two 32-bit parameters, so this action has a call
            // of its own and the general one refuses it. Port 40 is 32 + 8, hence bit 8 of the
            // second word.
            const int rv = st.action == kPorts
                               ? dsw_field_action_ports_add(0, eid, dswFieldActionRedirectPbmp,
                                                            pbmp_t{{1u << 1, 1u << 8}})
                               : dsw_field_action_add(0, eid, st.action, st.p0, st.p1);
            EXPECT_EQ(rv, st.rv) << st.action;
        }
        // A new entry per case keeps the actions of one from conflicting with those of the next.
        ASSERT_EQ(dsw_field_entry_destroy(0, eid), 0);
    }
    const int eid = entry(gid);
    fpErrors();
    EXPECT_EQ(dsw_field_action_add(0, eid, dswFieldActionRedirectPbmp, 2, 0), SOC_E_PARAM);
    EXPECT_TRUE(traced("Use dsw_field_action_ports_add\n"));
    EXPECT_EQ(dsw_field_action_add(0, 999, dswFieldActionDrop, 0, 0), SOC_E_NOT_FOUND);
}

TEST_F(FieldEntryTest, ActionListsGetRemoveAndTheTcamIndex) {
    const int gid = group({dswFieldQualSrcIp});
    const int eid = entry(gid);
    ASSERT_EQ(
        dsw_field_action_ports_add(0, eid, dswFieldActionRedirectPbmp, pbmp_t{{1u << 1, 1u << 8}}),
        0);
    pbmp_t got = {};
    ASSERT_EQ(dsw_field_action_ports_get(0, eid, dswFieldActionRedirectPbmp, &got), 0);
    EXPECT_EQ(got.pbits[0], 1u << 1);
    EXPECT_EQ(got.pbits[1], 1u << 8);
    EXPECT_EQ(dsw_field_action_ports_add(0, eid, dswFieldActionDrop, got), SOC_E_PARAM);

    const int chained = entry(gid);
    ASSERT_EQ(dsw_field_action_add(0, chained, dswFieldActionChain, 5, 0), 0);
    // Chain may be added twice, and the newest record comes first. Get returns 7, remove takes
    // away that one record, and the next get finds the 5 from before.
    ASSERT_EQ(dsw_field_action_add(0, chained, dswFieldActionChain, 7, 0), 0);
    uint32_t p0 = 0, p1 = 0;
    ASSERT_EQ(dsw_field_action_get(0, chained, dswFieldActionChain, &p0, &p1), 0);
    EXPECT_EQ(p0, 7u);
    ASSERT_EQ(dsw_field_action_remove(0, chained, dswFieldActionChain), 0);
    ASSERT_EQ(dsw_field_action_get(0, chained, dswFieldActionChain, &p0, &p1), 0);
    EXPECT_EQ(p0, 5u);
    // The two failures differ: 109 is not a valid action at all, while Drop is valid but isn't on
    // this entry.
    EXPECT_EQ(dsw_field_action_remove(0, chained, 109), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_action_remove(0, chained, dswFieldActionDrop), SOC_E_NOT_FOUND);
    EXPECT_EQ(dsw_field_action_get(0, chained, dswFieldActionChain, nullptr, &p1), SOC_E_PARAM);
    // ColorIndependent keeps no record.
    ASSERT_EQ(dsw_field_action_add(0, chained, dswFieldActionColorIndependent, 1, 0), 0);
    EXPECT_EQ(part(chained)->color_indep, 1);
    EXPECT_EQ(dsw_field_action_get(0, chained, dswFieldActionColorIndependent, &p0, &p1),
              SOC_E_NOT_FOUND);
    ASSERT_EQ(dsw_field_action_remove_all(0, chained), 0);
    EXPECT_EQ(part(chained)->actions, nullptr);

    // The copy keeps the list in its order, the bitmap action included.
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionDrop, 0, 0), 0);
    int copy = 0;
    ASSERT_EQ(dsw_field_entry_copy(0, eid, &copy), 0);
    ASSERT_NE(part(copy)->actions, nullptr);
    // Drop was added last and heads the list, with the bitmap action behind it. A copy that went
    // through the list and added each record in turn would come out reversed and fail here.
    EXPECT_EQ(part(copy)->actions->action, dswFieldActionDrop);
    ASSERT_EQ(dsw_field_action_ports_get(0, copy, dswFieldActionRedirectPbmp, &got), 0);
    EXPECT_EQ(got.pbits[1], 1u << 8);

    // The probe is a shallow copy that shares the real entry's pointers and sits in no slot. It
    // serves to ask for an index and must not be handed to a call that would free or move it.
    _field_entry_t probe = *part(eid);
    probe.fs = &stage()->slices[3];
    probe.slice_idx = 5;
    int idx = 0;
    ASSERT_EQ(_field_entry_tcam_idx_get(0, &probe, &idx), 0);
    // The index is slice * slots + slot: 3 * 128 + 5 = 389.
    EXPECT_EQ(idx, 389);
    EXPECT_EQ(_field_in_odd_slice(&probe), 1);
    // A group created at priority -2 (the external TCAM) indexes by the slot alone; a slot past
    // the slice is refused either way.
    _field_group_t external = *probe.group;
    external.flags |= FIELD_GROUP_EXTERNAL;
    probe.group = &external;
    ASSERT_EQ(_field_entry_tcam_idx_get(0, &probe, &idx), 0);
    EXPECT_EQ(idx, 5);
    // Slots run from 0 to 127. Slot 128 would otherwise alias the first row of the next slice.
    probe.slice_idx = 128;
    EXPECT_EQ(_field_entry_tcam_idx_get(0, &probe, &idx), SOC_E_INTERNAL);
}

TEST_F(FieldEntryTest, WideValuesTakeByteZeroAsTheMostSignificant) {
    const int gid = group({dswFieldQualDstMac});
    const int eid = entry(gid);
    dsw_mac_t mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    dsw_mac_t mask = {0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    ASSERT_EQ(dsw_field_qualify_DstMac(0, eid, mac, mask), 0);
    _field_entry_t *f = nullptr;
    ASSERT_EQ(_field_entry_qual_get(0, eid, dswFieldQualDstMac, &f), 0);
    _field_qual_info_t *qi = nullptr;
    ASSERT_EQ(_field_qual_info_get(0, &qi, f, dswFieldQualDstMac), 0);
    // The 48 bits take two words with the low one first. The last four bytes form d[0] =
    // 0x22334455 and the first two form d[1] = 0x0011. The cleared last mask byte shows up as the
    // low byte of m[0].
    uint32_t d[2] = {}, m[2] = {};
    ASSERT_EQ(_field_qual_value_get(qi, f, d, m), 0);
    EXPECT_EQ(d[0], 0x22334455u);
    EXPECT_EQ(d[1], 0x0011u);
    EXPECT_EQ(m[0], 0xffffff00u);
    EXPECT_EQ(m[1], 0xffffu);
    // A UDF id the group's set does not hold.
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(dsw_field_qualify_UserDefined(0, eid, 1, bytes, bytes), SOC_E_PARAM);
    // Stage IngressEarly changes nothing.
    const _field_tcam_t before = part(eid)->tcam;
    EXPECT_EQ(dsw_field_qualify_Stage(0, eid, 1), 0);
    EXPECT_EQ(std::memcmp(&before, &part(eid)->tcam, sizeof(before)), 0);
}

// -- Counters.

TEST_F(FieldEntryTest, CounterPairsStartAtZeroAndKeep64Bits) {
    const int gid = group({dswFieldQualSrcIp}, 3);  // slice 3
    const int a = entry(gid);
    // Rows of pair 0 of slice 3 hold counts of an earlier user.
    setCounterRow(384, 77);
    // Both rows of the pair get leftovers, so create has to clear the two of them, or the new
    // entry would begin with somebody else's count.
    setCounterRow(385, 78);
    ASSERT_EQ(dsw_field_counter_create(0, a), 0);
    // The index is the pair's number within its slice, not a row: pair 0 of slice 3 owns rows 384
    // and 385.
    EXPECT_EQ(part(a)->counter->index, 0);
    EXPECT_EQ(counterRow(384), 0u);
    EXPECT_EQ(counterRow(385), 0u);
    EXPECT_EQ(part(a)->counter_mode, 1);
    EXPECT_EQ(dsw_field_counter_create(0, a), SOC_E_EXISTS);

    ASSERT_EQ(dsw_field_counter_set(0, a, 1, 0x100000005ull), 0);
    // The chip row holds the low 32 bits, 5, and the upper part of 0x100000005 is kept in
    // software. A 64-bit get joins the two, while the 32-bit get cuts the high word off.
    EXPECT_EQ(counterRow(385), 5u);
    uint64_t v = 0;
    ASSERT_EQ(dsw_field_counter_get(0, a, 1, &v), 0);
    EXPECT_EQ(v, 0x100000005ull);
    uint32_t v32 = 0;
    ASSERT_EQ(dsw_field_counter_get32(0, a, 1, &v32), 0);
    EXPECT_EQ(v32, 5u);
    fpErrors();
    EXPECT_EQ(dsw_field_counter_set(0, a, 2, 0), SOC_E_PARAM);
    EXPECT_TRUE(traced("FP Error: counter_num != 0 || counter_num != 1\n"));
    EXPECT_EQ(dsw_field_counter_get(0, a, 0, nullptr), SOC_E_PARAM);

    // The counter mode of UpdateCounter.
    EXPECT_EQ(dsw_field_action_add(0, a, dswFieldActionUpdateCounter, 0x108, 0), SOC_E_PARAM);
    ASSERT_EQ(dsw_field_action_add(0, a, dswFieldActionUpdateCounter, 0x107, 0), 0);
    EXPECT_EQ(part(a)->counter_mode, 0x107);

    // A copy has a fresh counter in another pair, at 0.
    int copy = 0;
    ASSERT_EQ(dsw_field_entry_copy(0, a, &copy), 0);
    ASSERT_NE(part(copy)->counter, nullptr);
    // A copy doesn't share the source's pair, unlike dsw_field_counter_share. Its own pair starts
    // at 0 although the source stands at 0x100000005.
    EXPECT_EQ(part(copy)->counter->index, 1);
    ASSERT_EQ(dsw_field_counter_get(0, copy, 1, &v), 0);
    EXPECT_EQ(v, 0u);
}

TEST_F(FieldEntryTest, TheCounterThreadFoldsAWrapIntoTheHighWord) {
    const int gid = group({dswFieldQualSrcIp});
    const int a = entry(gid);
    ASSERT_EQ(dsw_field_counter_create(0, a), 0);
    // No port takes part in the collection. The field counters are folded all the same, and that
    // is what this test relies on.
    pbmp_t none = {};
    ASSERT_EQ(soc_counter_start(0, 0, 1000000, none), 0);
    setCounterRow(0, 0xFFFFFFF0u);
    ASSERT_EQ(soc_counter_sync(0), 0);
    // The row now reads lower than at the last sync, which is taken as one wrap. From 0xFFFFFFF0
    // to 0x10 is 0x20 more, so the total becomes 0x100000010. The first sync is needed to make the
    // old value known.
    setCounterRow(0, 0x10u);
    ASSERT_EQ(soc_counter_sync(0), 0);
    EXPECT_EQ(stage()->counters64[0], 0x100000010ull);
    uint64_t v = 0;
    ASSERT_EQ(dsw_field_counter_get(0, a, 0, &v), 0);
    EXPECT_EQ(v, 0x100000010ull);
    ASSERT_EQ(soc_counter_stop(0), 0);
}

TEST_F(FieldEntryTest, CountersRunOutPerSliceAndAreShared) {
    const int one = group({dswFieldQualSrcIp}, 0);
    std::vector<int> ids;
    for (int i = 0; i < 65; ++i) ids.push_back(entry(one));
    // A slice has 128 counter rows, two to a pair, hence 64 pairs for its 128 slots. The 65th
    // entry finds none left, although the slice still has free slots.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(dsw_field_counter_create(0, ids[size_t(i)]), 0) << i;
    fpErrors();
    EXPECT_EQ(dsw_field_counter_create(0, ids[64]), SOC_E_RESOURCE);
    EXPECT_TRUE(traced("FP Error: No Counters available in slice 0\n"));

    const int two = group({dswFieldQualSrcIp, dswFieldQualDstMac, dswFieldQualSrcMac}, 2,
                          DSW_FIELD_GROUP_MODE_DOUBLE);
    std::vector<int> wide;
    for (int i = 0; i < 65; ++i) wide.push_back(entry(two));
    // A double-wide entry can draw on the slices of both its parts. The first 64 use up slice 2,
    // and the 65th gets its pair from slice 3, so the counter hangs on the secondary part and has
    // to be looked for there.
    for (int i = 0; i < 65; ++i) ASSERT_EQ(dsw_field_counter_create(0, wide[size_t(i)]), 0) << i;
    _field_entry_t *holder = nullptr;
    ASSERT_EQ(_field_counter_find(0, wide[64], &holder), 0);
    EXPECT_EQ(holder->flags & _FP_ENTRY_SECONDARY, _FP_ENTRY_SECONDARY);
    EXPECT_EQ(holder->fs->slice_numb, 3);

    // Sharing: not across slices, not onto a counter; three users free the pair at the third.
    EXPECT_EQ(dsw_field_counter_share(0, ids[0], wide[0]), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_counter_share(0, ids[0], ids[1]), SOC_E_EXISTS);
    const int g3 = group({dswFieldQualDstIp}, 4);
    const int s1 = entry(g3), s2 = entry(g3), s3 = entry(g3);
    ASSERT_EQ(dsw_field_counter_create(0, s1), 0);
    ASSERT_EQ(dsw_field_counter_share(0, s1, s2), 0);
    ASSERT_EQ(dsw_field_counter_share(0, s1, s3), 0);
    EXPECT_EQ(part(s1)->counter->entries, 3);
    // The slice is remembered here because its bitmap shows whether the pair is in use. Bit 0 has
    // to stay set until the third user lets go of the pair.
    _field_slice_t *fs = part(s1)->fs;
    ASSERT_EQ(dsw_field_counter_destroy(0, s1), 0);
    ASSERT_EQ(dsw_field_counter_destroy(0, s2), 0);
    EXPECT_EQ(fs->counters_bmp[0] & 1u, 1u);
    ASSERT_EQ(dsw_field_counter_destroy(0, s3), 0);
    EXPECT_EQ(fs->counters_bmp[0] & 1u, 0u);
    // An entry without a counter has nothing to give back, so a second destroy fails and can't
    // release the pair twice.
    EXPECT_EQ(dsw_field_counter_destroy(0, s3), SOC_E_EMPTY);
}

TEST_F(FieldEntryTest, ResyncClearsOnlyRowsNoEntryAccountsFor) {
    const int gid = group({dswFieldQualSrcIp}, 0);
    const int a = entry(gid);
    ASSERT_EQ(part(a)->slice_idx, 0);
    // Row 0 belongs to the entry in slot 0 of slice 0, and row 5 has no entry. The entry was never
    // installed, yet its row is kept, so an occupied slot is enough for resync to leave the row
    // alone.
    for (int row : {0, 5}) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        soc_mem_field32_set(0, FP_TCAMm, e, VALIDf, 3);
        ASSERT_EQ(soc_mem_write(0, FP_TCAMm, COPYNO_ALL, row, e), 0);
    }
    ASSERT_EQ(dsw_field_resync(0), 0);
    EXPECT_EQ(memField(FP_TCAMm, 0, VALIDf), 3u);
    EXPECT_EQ(memField(FP_TCAMm, 5, VALIDf), 0u);
}

// -- The bring-up's rules and the mended destroy.

// The pass-through bring-up's 47 rules in their order (4 management, 14 external, one external
// drop, 14 SerDes pairs), each with a counter, in the double-wide group of 128 slots.
TEST_F(FieldEntryTest, TheBringUpRulesEndInOneOrderedRun) {
    const int gid = group({dswFieldQualDstMac, dswFieldQualInPorts, dswFieldQualOuterVlan,
                           dswFieldQualInnerVlan, dswFieldQualEtherType, dswFieldQualDstPort},
                          6, DSW_FIELD_GROUP_MODE_DOUBLE);
    // The first four priorities belong to the management rules and end in -3, which must sink
    // below all the rules that follow. The count is 4 + 14 + 1 + 28 = 47, well inside one slice,
    // so the group doesn't have to grow.
    std::vector<int> prios = {-1, -1, -1, -3};
    for (int i = 0; i < 14; ++i) prios.push_back(-2);
    prios.push_back(-1);
    for (int i = 0; i < 14; ++i) {
        prios.push_back(-1);
        prios.push_back(-2);
    }
    ASSERT_EQ(prios.size(), 47u);
    std::vector<int> ids;
    int moves = 0;
    for (int p : prios) {
        const int eid = entry(gid);
        // The counter comes before the priority, so the moves that follow are made by entries that
        // already own one.
        ASSERT_EQ(dsw_field_counter_create(0, eid), 0);
        std::vector<int> before;
        // The slots are noted before each change, and the new entry isn't in ids yet. The count
        // therefore covers the earlier entries that had to make way, not the one being placed.
        for (int id : ids) before.push_back(part(id)->slice_idx);
        ASSERT_EQ(dsw_field_entry_prio_set(0, eid, p), 0);
        for (size_t i = 0; i < ids.size(); ++i) {
            if (part(ids[i])->slice_idx != before[i]) ++moves;
        }
        ids.push_back(eid);
    }
    const std::vector<int> order = slotOrder(gid);
    ASSERT_EQ(order.size(), 47u);
    for (size_t i = 1; i < order.size(); ++i) {
        // Neighbours may tie but never rise. Checking each adjacent pair is enough to show that
        // the whole run is in order.
        EXPECT_GE(_field_entry_prio_cmp(part(order[i - 1])->prio, part(order[i])->prio), 0) << i;
    }
    // Each second part sits beside its primary, one slice on.
    for (int id : ids) {
        _field_entry_t *second = part(id, _FP_ENTRY_SECONDARY);
        EXPECT_EQ(second->slice_idx, part(id)->slice_idx);
    }
    RecordProperty("moves_of_earlier_entries", moves);
    // Without a single move the order would prove little about shifting, so the test insists that
    // some took place.
    EXPECT_GT(moves, 0);
}

TEST_F(FieldEntryTest, DestroyTakesAnInstalledEntryOutOfTheChipFirst) {
    const int gid = group({dswFieldQualSrcIp});
    const int eid = entry(gid);
    ASSERT_EQ(dsw_field_counter_create(0, eid), 0);
    // The slice and the TCAM index have to be fetched now, because the entry's record can't be
    // asked any more once it is destroyed.
    _field_slice_t *fs = part(eid)->fs;
    int idx = 0;
    ASSERT_EQ(_field_entry_tcam_idx_get(0, part(eid), &idx), 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    EXPECT_EQ(memField(FP_TCAMm, idx, VALIDf), 3u);
    ASSERT_EQ(dsw_field_entry_destroy(0, eid), 0);
    // A row left valid would go on matching frames without any software entry to manage it. The
    // counter pair has to come back as well.
    EXPECT_EQ(memField(FP_TCAMm, idx, VALIDf), 0u);
    EXPECT_EQ(fs->counters_bmp[0] & 1u, 0u);
}

TEST_F(FieldEntryTest, AMoveIntoAnotherSliceCarriesTheCounts) {
    const int gid = group({dswFieldQualSrcIp}, 0);
    group({dswFieldQualDstIp});  // slice 1: the group grows into slice 2
    std::vector<int> ids;
    // The first 128 entries fill slice 0, and the last one lands in slot 0 of slice 2. With pair 0
    // there, its counter 0 is row 2 * 128 = 256.
    for (int i = 0; i < 129; ++i) ids.push_back(entry(gid));
    const int last = ids.back();
    ASSERT_EQ(part(last)->fs->slice_numb, 2);
    ASSERT_EQ(dsw_field_counter_create(0, last), 0);
    ASSERT_EQ(dsw_field_counter_set(0, last, 0, 0x200000007ull), 0);
    ASSERT_EQ(dsw_field_counter_set(0, last, 1, 9), 0);
    setCounterRow(256, 11);  // the chip counted 4 more frames
    // Priority 5 ranks above the default of all the others, so the last entry moves to slot 0 of
    // slice 0 and the one from slot 127 is pushed out into slice 2. Counter pairs belong to a
    // slice, so the moving entry needs a new pair and must take its counts along.
    ASSERT_EQ(dsw_field_entry_prio_set(0, last, 5), 0);
    EXPECT_EQ(part(last)->fs->slice_numb, 0);
    EXPECT_EQ(part(last)->slice_idx, 0);
    EXPECT_EQ(part(ids[127])->fs->slice_numb, 2);
    uint64_t v = 0;
    ASSERT_EQ(dsw_field_counter_get(0, last, 0, &v), 0);
    // The row went from 7 to 11 without a sync. The move has to collect those 4 before leaving the
    // old pair: 0x200000007 + 4 = 0x20000000b.
    EXPECT_EQ(v, 0x20000000bull);
    ASSERT_EQ(dsw_field_counter_get(0, last, 1, &v), 0);
    EXPECT_EQ(v, 9u);
    // The old pair is released and one in slice 0 is taken. A bit left set in slice 2 would lose
    // that pair for good.
    EXPECT_EQ(stage()->slices[2].counters_bmp[0] & 1u, 0u);
    EXPECT_EQ(stage()->slices[0].counters_bmp[0] & 1u, 1u);
}

}  // namespace

// The RIV56224's branches, on the unit record with its chip flags set to that chip's: IpInfo's
// fragment bit inverted, Ttl without its own field folded into the F4 class code, and the three
// qualifiers only that chip has (-16 on the DIR56218, whatever the arguments).
TEST_F(FieldEntryTest, TheRiv56224BranchesFollowTheUnitsChipFlags) {
    // Both entries are created while the unit still reads as the DIR56218, so group and entry
    // set-up follow that chip, and just the qualify calls further down see the change.
    const int ipInfo = entry(group({dswFieldQualIpInfo}));
    const int noTtl = entry(group({dswFieldQualIpProtocol}));
    const uint32_t dir = SOC_INFO(0).chip;

    EXPECT_EQ(dsw_field_qualify_IpInfo(0, ipInfo, 2, 7), 0);
    EXPECT_EQ(keyOf(ipInfo, dswFieldQualIpInfo), std::make_pair(2u, 7u));
    EXPECT_EQ(dsw_field_qualify_L3Routable(0, ipInfo, 1, 1), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_field_qualify_Vrf(0, ipInfo, 1, 1), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_field_qualify_IpFrag(0, ipInfo, 1), SOC_E_UNAVAIL);

    SOC_INFO(0).chip = CHIP_RIV56224;
    // On this chip bit 1 is stored inverted: 2 becomes 0 here, and 0 becomes 2 in the next call.
    // The mask stays 7 in both cases, as the bit's meaning flips and not its use.
    EXPECT_EQ(dsw_field_qualify_IpInfo(0, ipInfo, 2, 7), 0);
    EXPECT_EQ(keyOf(ipInfo, dswFieldQualIpInfo), std::make_pair(0u, 7u));
    EXPECT_EQ(dsw_field_qualify_IpInfo(0, ipInfo, 0, 7), 0);
    EXPECT_EQ(keyOf(ipInfo, dswFieldQualIpInfo), std::make_pair(2u, 7u));
    EXPECT_EQ(dsw_field_qualify_IpFrag(0, ipInfo, 4), SOC_E_PARAM);
    // Ttl 0, 1 and 255 have codes of their own; every other value is code 2.
    const struct {
        uint8_t ttl;
        uint32_t code;
    } ttls[] = {{0, 0}, {1, 1}, {255, 3}, {64, 2}};
    // The group has no Ttl qualifier, so the value goes into the low two bits of F4 as a class
    // code. Distinct values such as 64 and 65 both get code 2, so an entry can't tell them apart.
    // The same entry is used throughout, so each call also has to replace the code before it.
    for (const auto &t : ttls) {
        EXPECT_EQ(dsw_field_qualify_Ttl(0, noTtl, t.ttl, 0xff), 0) << int(t.ttl);
        EXPECT_EQ(part(noTtl)->tcam.f4 & 3u, t.code) << int(t.ttl);
        EXPECT_EQ(part(noTtl)->tcam.f4_mask & 3u, 3u) << int(t.ttl);
    }
    // The chip flags go back before tear-down, which works on the same unit record and must see
    // the chip that was attached.
    SOC_INFO(0).chip = dir;
}

// The API unit table: attach with a free or an explicit slot, failures that leave the slot free,
// detach, find and the unit queries.
#include <cstring>

#include "test/dsw/dsw_fixture.h"

namespace {

using dswtest::trace;

class ControlTest : public dswtest::DswTest {};

TEST_F(ControlTest, AttachFreeSlotsAndOccupiedSlots) {
    EXPECT_EQ(dsw_attach(-1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(dsw_attach(-1, nullptr, nullptr, 7), 1);
    dsw_control_t *first = dsw_control[0];
    EXPECT_EQ(dsw_attach(0, nullptr, "other", 9), -8);
    EXPECT_EQ(dsw_control[0], first);
    EXPECT_EQ(first->remote_unit, 0);
    EXPECT_EQ(dsw_attach(5, "nosuch", "sub", 5), -15);
    EXPECT_EQ(dsw_control[5], nullptr);
    EXPECT_EQ(dsw_attach(128, nullptr, nullptr, 0), -3);
    EXPECT_EQ(dsw_attach(127, "esw", nullptr, 42), 127);
    for (int unit = 2; unit < 127; ++unit) ASSERT_EQ(dsw_attach(unit, "", nullptr, 99), unit);
    EXPECT_EQ(dsw_attach(-1, nullptr, nullptr, 0), -6);
}

TEST_F(ControlTest, EswAttachOfAUnitWithoutChip) {
    ASSERT_EQ(dsw_attach(3, nullptr, nullptr, 17), 3);
    EXPECT_EQ(dsw_control[3]->caps, DSW_CAPS_LOCAL);
    EXPECT_EQ(dsw_control[3]->chip_device, 0);
    EXPECT_EQ(dsw_unit_local(3), 1);
    EXPECT_EQ(dsw_unit_remote(3), 0);
}

TEST_F(ControlTest, DetachFreesTheSlot) {
    ASSERT_EQ(dsw_attach(4, nullptr, "sub", 4), 4);
    EXPECT_EQ(dsw_detach(4), 0);
    EXPECT_EQ(dsw_control[4], nullptr);
    EXPECT_EQ(dsw_detach(4), -3);
    EXPECT_EQ(dsw_detach(128), -3);
    EXPECT_EQ(dsw_attach(4, nullptr, nullptr, 8), 4);  // free for any type and remote unit again
    EXPECT_EQ(dsw_control[4]->remote_unit, 8);
}

TEST_F(ControlTest, FindMatchesRemoteUnitTypeAndSubtype) {
    ASSERT_EQ(dsw_attach(2, nullptr, nullptr, 6), 2);
    ASSERT_EQ(dsw_attach(5, nullptr, "abc", 6), 5);
    EXPECT_EQ(dsw_find(nullptr, nullptr, 6), 2);
    EXPECT_EQ(dsw_find("esw", nullptr, 6), 2);
    EXPECT_EQ(dsw_find(nullptr, "abc", 6), 5);
    EXPECT_EQ(dsw_find(nullptr, "abd", 6), -7);
    EXPECT_EQ(dsw_find("other", nullptr, 6), -7);
    EXPECT_EQ(dsw_find(nullptr, nullptr, 7), -7);
}

TEST_F(ControlTest, UnitQueries) {
    int max = 0;
    EXPECT_EQ(dsw_attach_max(&max), 0);
    EXPECT_EQ(max, -1);
    ASSERT_EQ(dsw_attach(9, nullptr, "abcdef", 3), 9);
    ASSERT_EQ(dsw_attach(1, nullptr, nullptr, 3), 1);
    EXPECT_EQ(dsw_attach_max(&max), 0);
    EXPECT_EQ(max, 9);
    EXPECT_EQ(dsw_unit_max(), 128);
    struct Case {
        int unit;
        int valid;
        int check;
    };
    for (const Case &c :
         {Case{9, 1, 0}, Case{1, 1, 0}, Case{2, 0, -3}, Case{-1, 0, -3}, Case{128, 0, -3}}) {
        EXPECT_EQ(dsw_unit_valid(c.unit), c.valid) << c.unit;
        EXPECT_EQ(dsw_attach_check(c.unit), c.check) << c.unit;
    }
    int remote = 0;
    EXPECT_EQ(dsw_unit_remote_unit_get(9, &remote), 0);
    EXPECT_EQ(remote, 3);
    EXPECT_EQ(dsw_unit_remote_unit_get(2, &remote), -7);
    EXPECT_EQ(dsw_unit_remote_unit_get(9, nullptr), -4);
}

TEST_F(ControlTest, SubtypeCopyOut) {
    ASSERT_EQ(dsw_attach(9, nullptr, "abcdef", 3), 9);
    ASSERT_EQ(dsw_attach(1, nullptr, nullptr, 3), 1);
    char buf[16];
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(dsw_unit_subtype_get(9, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 4), "abcx");  // no terminator in a short buffer
    EXPECT_EQ(dsw_unit_subtype_get(9, buf, sizeof(buf)), 7);
    EXPECT_STREQ(buf, "abcdef");
    EXPECT_EQ(dsw_unit_subtype_get(1, buf, sizeof(buf)), 1);  // no subtype: the empty text
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(dsw_unit_subtype_get(2, buf, sizeof(buf)), -7);
    EXPECT_EQ(dsw_unit_subtype_get(9, nullptr, 4), -4);
    EXPECT_EQ(dsw_unit_subtype_get(9, buf, 0), -4);
}

TEST_F(ControlTest, AttachTraceUnderTheAttachClass) {
    dsw_debug_level |= DSW_DBG_ATTACH;
    ASSERT_EQ(dsw_attach(-1, nullptr, nullptr, 4), 0);
    ASSERT_EQ(dsw_attach(6, "esw", "sub", 6), 6);
    EXPECT_EQ(dsw_detach(6), 0);
    EXPECT_EQ(trace(),
              "STK -1: attach N/A subtype N/A as 4\n"
              "STK 6: attach esw subtype sub as 6\n"
              "STK 6: unit being detached\n");
}

}  // namespace

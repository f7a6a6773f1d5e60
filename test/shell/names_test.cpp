// The field processor's names: qualifiers with their long form and the TOS alias, qualifier sets
// as lists and bit images, group modes, actions and decapsulation kinds, and the invalid-value
// texts.
#include <gtest/gtest.h>

#include <string>

#include "dsw/field/field.h"
#include "shell/field/names.h"
#include "test/shell/shell_fixture.h"

namespace {

TEST(FieldNames, Qualifiers) {
    const struct {
        const char *name;
        int value;
    } cases[] = {{"tos", 33},
                 {"Tos", 33},
                 {"dswfieldqualifytos", 33},
                 {"DSCP", 33},
                 {"dswFieldQualifySrcIp", 17},
                 {"srcmac", 14},
                 {"UserDefined0", 0},
                 {"VlanFormat", 83},
                 {"Bogus", 84},
                 {"dswFieldQualify", 84},
                 {"", 84}};
    for (const auto &c : cases) EXPECT_EQ(parse_field_qualifier(c.name), c.value) << c.name;
    EXPECT_EQ(parse_field_qualifier(std::string(63, 'a').c_str()), 84);
    char buf[64];
    EXPECT_STREQ(format_field_qualifier(buf, 84, 1), "invalid qualifier value=0x54");
    EXPECT_STREQ(format_field_qualifier(buf, 17, 1), "SrcIp");
    EXPECT_STREQ(format_field_qualifier(buf, 17, 0), "dswFieldQualifySrcIp");
}

TEST(FieldNames, QualifierSets) {
    dsw_field_qset_t q;
    EXPECT_EQ(parse_field_qset("SrcIp,DstIp InPorts", &q), 3);
    EXPECT_EQ(q.w[0], (1u << 17) | (1u << 18) | (1u << 21));
    EXPECT_EQ(q.w[1], 0u);
    EXPECT_EQ(parse_field_qset("SrcMac,Bogus,\tDstMac\n", &q), 2);
    char buf[256];
    EXPECT_STREQ(format_field_qset(buf, q, " "), "{SrcMac DstMac}");
    EXPECT_STREQ(format_field_qset(buf, q, ", "), "{SrcMac, DstMac}");
    // The driver's two UDF qualifiers count but are never set.
    EXPECT_EQ(parse_field_qset("UserDefined0,UserDefined1", &q), 2);
    EXPECT_STREQ(format_field_qset(buf, q, " "), "{}");
    EXPECT_EQ(parse_field_qset("Bogus", &q), 0);
    // A bit image: eight digits a word from the right.
    EXPECT_EQ(parse_field_qset("0x80000000000000000004000", &q), 1);
    EXPECT_EQ(q.w[0], 0x4000u);
    EXPECT_EQ(q.w[1], 0u);
    EXPECT_EQ(q.w[2], 0x8000000u);
    EXPECT_EQ(parse_field_qset(std::string(2605, 'a').c_str(), &q), 0);
    std::string many;
    while (many.size() + 6 <= 2604) many += "SrcIp,";
    EXPECT_GT(parse_field_qset(many.c_str(), &q), 400);
}

TEST(FieldNames, ModesActionsDecaps) {
    EXPECT_EQ(parse_field_group_mode("auto"), 3);
    EXPECT_EQ(parse_field_group_mode("dswFieldGroupModeDouble"), 1);
    EXPECT_EQ(parse_field_group_mode("Quad"), 4);
    EXPECT_EQ(parse_field_action("dswFieldActionDrop"), 28);
    EXPECT_EQ(parse_field_action("gpprioIntcancel"), 108);
    EXPECT_EQ(parse_field_action("Bogus"), 109);
    EXPECT_EQ(parse_field_decap("IPGreTunnel"), 5);
    EXPECT_EQ(parse_field_decap("dswFieldDecapNone"), 0);
    EXPECT_EQ(parse_field_decap("12"), 12);  // a number unchecked
    EXPECT_EQ(parse_field_decap(nullptr), 8);
    char buf[64];
    EXPECT_STREQ(format_field_group_mode(buf, 3, 1), "Auto");
    EXPECT_STREQ(format_field_group_mode(buf, 0, 0), "dswFieldGroupModeSingle");
    EXPECT_STREQ(format_field_group_mode(buf, 4, 1), "invalid group mode value=0x4");
    EXPECT_STREQ(format_field_action(buf, 109, 0), "invalid action value=0x6d");
    EXPECT_STREQ(format_field_action(buf, 0, 1), "CosQNew");
    EXPECT_STREQ(format_field_decap(buf, 7), "dswFieldDecapIPPimTunnel");
    EXPECT_STREQ(format_field_decap(buf, 8), "invalid decap value=0x8");
}

TEST(FieldNames, NullArgumentsAsserted) {
    shelltest::ScopedAssertHook hook;
    EXPECT_EQ(parse_field_qualifier(nullptr), 84);
    EXPECT_EQ(parse_field_action(nullptr), 109);
    EXPECT_EQ(format_field_qualifier(nullptr, 1, 1), nullptr);
    ASSERT_EQ(shelltest::asserts().size(), 3u);
    EXPECT_EQ(shelltest::asserts()[0].rfind("qual_str != NULL@", 0), 0u);
    EXPECT_EQ(shelltest::asserts()[1].rfind("act_str != NULL@", 0), 0u);
    EXPECT_EQ(shelltest::asserts()[2].rfind("buf != NULL@", 0), 0u);
}

}  // namespace

// Configuration properties by unit, chip type, chip group and port; the poll timeout's fast polls
// and back-off; unit names and state; big-endian loads and stores.
#include <string>

#include "sal/core/time.h"
#include "soc/error.h"
#include "soc/property.h"
#include "soc/timeout.h"
#include "test/soc/access/access_fixture.h"

namespace {

using soctest::ScopedConfig;

class PropertyTest : public accesstest::AccessTest {};

TEST_F(PropertyTest, MostSpecificFormWins) {
    attach();
    // The default passed to the lookup is 1, so an expected 1 means that no form matched. The
    // other numbers differ within a case, which shows which form won. The hexadecimal text "0x10"
    // is read as 16.
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> set;
        int expect;
    } cases[] = {
        {"unit before the plain name", {{"qtest_x.0", "5"}, {"qtest_x", "7"}}, 5},
        {"chip type before group",
         {{"qtest_x.DIR56218_A0", "4"}, {"qtest_x.DIR56218", "6"}, {"qtest_x", "7"}},
         4},
        {"group before the plain name", {{"qtest_x.DIR56218", "6"}, {"qtest_x", "7"}}, 6},
        {"unit before chip type", {{"qtest_x.0", "3"}, {"qtest_x.DIR56218_A0", "4"}}, 3},
        {"another unit does not count", {{"qtest_x.1", "3"}}, 1},
        {"plain name", {{"qtest_x", "0x10"}}, 16},
        {"none", {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new scope for each case drops the settings of the one before; otherwise the last case,
        // which sets nothing, would still find the plain name.
        ScopedConfig cfg;
        for (const auto &[n, v] : c.set) cfg.set(n, v);
        EXPECT_EQ(soc_property_get(0, "qtest_x", 1), c.expect);
    }
    // A negative unit takes the plain name only.
    ScopedConfig cfg;
    // The same two settings give 5 for unit 0, where the unit form comes first, but 7 for unit -1.
    cfg.set("qtest_x.0", "5");
    cfg.set("qtest_x", "7");
    EXPECT_EQ(soc_property_get(-1, "qtest_x", 1), 7);
}

TEST_F(PropertyTest, NameLengthLimits) {
    attach();
    ScopedConfig cfg;
    std::string n60(60, 'q');
    cfg.set(n60, "9");
    EXPECT_EQ(soc_property_get_str(0, n60.c_str()), nullptr) << "60 characters: no lookup";
    // 59 characters: the unit form fits, the chip type form does not, so nothing later is tried.
    std::string n59(59, 'q');
    cfg.set(n59, "8");
    EXPECT_EQ(soc_property_get_str(0, n59.c_str()), nullptr);
    cfg.set(n59 + ".0", "9");
    // The unit form is tried first, so it is found before the lookup comes to the chip type form
    // that ends it.
    EXPECT_STREQ(soc_property_get_str(0, n59.c_str()), "9");
    // With 51 characters the chip forms still fit the buffer, with 52 they do not and the
    // lookup ends there.
    std::string n51(51, 'r');
    // ".DIR56218_A0" has 12 characters: 51 + 12 and the ending zero make 64 bytes, and one more
    // character no longer fits.
    cfg.set(n51 + ".DIR56218_A0", "6");
    cfg.set(n51, "1");
    EXPECT_EQ(soc_property_get(0, n51.c_str(), 0), 6);
    std::string n52(52, 'r');
    // The plain name is set and short enough by itself, yet it is not found, because the lookup
    // stops at the first form that is too long instead of skipping it.
    cfg.set(n52, "2");
    EXPECT_EQ(soc_property_get_str(0, n52.c_str()), nullptr);
    cfg.set(n52 + ".0", "3");
    EXPECT_EQ(soc_property_get(0, n52.c_str(), 0), 3);
}

TEST_F(PropertyTest, PerPortForms) {
    attach();
    // Port 6 is named ge5 and is the sixth front-panel port.
    ASSERT_STREQ(SOC_PORT_NAME(0, 6), "ge5");
    {
        ScopedConfig cfg;
        // Port 6 first matches its port type "ge". Once the full port name "ge5" is also set, that
        // more exact form wins although the first is still there.
        cfg.set("qtest_speed_ge", "100");
        EXPECT_EQ(soc_property_port_get(0, 6, "qtest_speed", 0), 100);
        cfg.set("qtest_speed_ge5", "1000");
        EXPECT_EQ(soc_property_port_get(0, 6, "qtest_speed", 0), 1000);
    }
    {
        // The fresh scope drops the ge settings, so the results can come only from the port number
        // form or the plain name. Port 7 has no form of its own and takes the plain value.
        ScopedConfig cfg;
        cfg.set("qtest_speed_port6", "10");
        cfg.set("qtest_speed", "2");
        EXPECT_EQ(soc_property_port_get(0, 6, "qtest_speed", 0), 10);
        EXPECT_EQ(soc_property_port_get(0, 7, "qtest_speed", 0), 2);
        // The CPU port is not a front-panel port: its number is past the list.
        cfg.set("qtest_speed_port54", "54");
        EXPECT_EQ(soc_property_port_get(0, 0, "qtest_speed", 0), 54);
    }
    {
        ScopedConfig cfg;
        cfg.set("qtest_speed_ge5.0", "7");
        EXPECT_EQ(soc_property_port_get(0, 6, "qtest_speed", 0), 7) << "each form by unit first";
        EXPECT_EQ(soc_property_port_get(0, 6, "qtest_nothing", -5), -5);
    }
    // A name too long for the per-port buffer goes straight to the plain name.
    ScopedConfig cfg;
    std::string longName(75, 's');
    // The plain name is itself longer than the general lookup accepts, so although it is set to 3
    // the caller gets its default of 0.
    cfg.set(longName, "3");
    EXPECT_EQ(soc_property_port_get(0, 6, longName.c_str(), 0), 0) << "too long for any form";
    ScopedConfig cfg2;
    // Channel and class numbers are put into the name as they are. Channel 1 and class 4 have no
    // setting of their own and fall back to the plain name, not to the default.
    cfg2.set("qtest_q_ch2", "12");
    cfg2.set("qtest_q_cos3", "13");
    cfg2.set("qtest_q", "1");
    EXPECT_EQ(soc_property_mcu_channel_get(0, 2, "qtest_q", 0), 12);
    EXPECT_EQ(soc_property_mcu_channel_get(0, 1, "qtest_q", 0), 1);
    EXPECT_EQ(soc_property_cos_get(0, 3, "qtest_q", 0), 13);
    EXPECT_EQ(soc_property_cos_get(0, 4, "qtest_q", 0), 1);
}

TEST_F(PropertyTest, PortBitmaps) {
    attach();
    // The default is a yes or no for the whole bitmap, not a port word: 1 sets all 64 bits instead
    // of port 0 alone.
    pbmp_t p = soc_property_get_pbmp(0, "qtest_pbmp", 1);
    EXPECT_EQ(p.pbits[0], 0xffffffffu);
    EXPECT_EQ(p.pbits[1], 0xffffffffu);
    p = soc_property_get_pbmp(0, "qtest_pbmp", 0);
    EXPECT_EQ(p.pbits[0] | p.pbits[1], 0u);
    ScopedConfig cfg;
    // The value is wider than 32 bits: its low half 3 goes to the first word and the remaining 3
    // to the second, which names ports 0, 1, 32 and 33.
    cfg.set("qtest_pbmp", "0x300000003");
    p = soc_property_get_pbmp(0, "qtest_pbmp", 0);
    EXPECT_EQ(p.pbits[0], 3u);
    EXPECT_EQ(p.pbits[1], 3u);
    // The default here is 1, so the empty result shows that bad text does not fall back to it.
    cfg.set("qtest_pbmp", "0xzz");
    p = soc_property_get_pbmp(0, "qtest_pbmp", 1);
    EXPECT_EQ(p.pbits[0] | p.pbits[1], 0u) << "unparsable: no ports";
}

TEST_F(PropertyTest, TimeoutFastPollsThenBackOff) {
    soc_timeout_t to;
    soc_timeout_init(&to, 300000, 100);
    EXPECT_EQ(to.polls, 1);
    EXPECT_EQ(to.exp_delay, 1);
    // The marker replaces the expiry time, so a poll that started the timing early would overwrite
    // it.
    to.expire = 12345;
    uint32_t start = sal_time_usecs();
    // The poll count starts at 1, so 98 checks bring it to 99, one short of the limit. The next
    // check reaches 100, starts the timing and sets min_polls to -1 so that this happens once.
    for (int i = 0; i < 98; ++i) ASSERT_EQ(soc_timeout_check(&to), 0) << i;
    EXPECT_EQ(to.expire, 12345) << "no clock read during the fast polls";
    EXPECT_EQ(to.min_polls, 100);
    EXPECT_EQ(soc_timeout_check(&to), 0);
    EXPECT_EQ(to.min_polls, -1) << "timing starts at poll 100";
    int expected = 1;
    int sleeps = 0;
    // The delay doubles from 1 up to 16384 and is then held at 30000, since 32768 would be over
    // the cap. Doubling alone uses up only about 33 ms, so most of the 300 ms is spent at the cap.
    // The check that ends the loop is not compared.
    while (soc_timeout_check(&to) == 0) {
        expected = std::min(expected * 2, 30000);
        ASSERT_EQ(to.exp_delay, expected);
        ++sleeps;
    }
    EXPECT_GT(sleeps, 0);
    // Taking the difference as a signed number keeps it right if the 32-bit microsecond counter
    // wraps during the test.
    EXPECT_GE(int32_t(sal_time_usecs() - start), 300000);
    EXPECT_GE(soc_timeout_elapsed(&to), 300000);
}

TEST_F(PropertyTest, UnitStateAndNames) {
    // These two checks have to come before attach(): an unattached unit reads as 0 and refuses the
    // init step with an error.
    EXPECT_EQ(soc_attached(0), 0);
    EXPECT_EQ(soc_misc_init(0), SOC_E_INIT);
    attach();
    EXPECT_EQ(soc_attached(0), 1);
    EXPECT_EQ(soc_attached(-1), 0);
    EXPECT_EQ(soc_attached(17), 0);
    EXPECT_EQ(soc_attached(18), 0);
    EXPECT_STREQ(soc_dev_name(0), "DIR56218_A0");
    // Attaching the unit runs the init step that was refused above, and its trace line is the
    // proof.
    EXPECT_NE(soctest::messagesOf(DK_CM_VERBOSE).find("soc_misc_init\n"), std::string::npos);
}

TEST_F(PropertyTest, BigEndianLoadsAndStores) {
    uint8_t b[7] = {0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0};
    // Two loads or stores of four bytes, at b + 1 and b + 3, can't both be aligned, so the helpers
    // are shown to work on any address.
    EXPECT_EQ(soc_ntohl_load(b + 1), 0x12345678u);
    EXPECT_EQ(soc_ntohs_load(b + 5), 0x9a00u);
    // The store returns the value in the caller's order, not the swapped one. It overwrites b[3]
    // to b[6], which is why the loads are checked first.
    EXPECT_EQ(soc_htonl_store(b + 3, 0xa1b2c3d4u), 0xa1b2c3d4u);
    EXPECT_EQ(b[3], 0xa1);
    EXPECT_EQ(b[6], 0xd4);
    EXPECT_EQ(soc_htons_store(b, 0xbeef), 0xbeef);
    EXPECT_EQ(b[0], 0xbe);
    EXPECT_EQ(b[1], 0xef);
}

}  // namespace

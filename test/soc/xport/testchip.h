// Unit 0 on the synthetic test chip (test/chip/dir56218_10g.yaml): the DIR56218 with ports
// 24-27 in xport blocks, xe where "pbmp_xport_xe" says (port 25 here), else VaDur. The test
// chip's description takes the DIR56218's slot of the description table for the test, the
// model serves its registers, and the test-unit feature bits are set after the attach.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "host/chip/chip.h"
#include "soc/chip.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "soc/feature.h"
#include "soc/reg.h"
#include "test/chip/dir56218_10g.h"
#include "test/soc/drv/unit_fixture.h"

namespace xporttest {

constexpr int kHg = 24;  // a VaDur port
constexpr int kXe = 25;  // a 10G Ethernet port

// The model's test-chip registers served for a scope, on a unit that stays on the DIR56218: the
// 64-bit MAC registers of the xport blocks answer raw S-channel messages.
struct XportRegistersOn {
    XportRegistersOn() { chip::switchChip().xport().setEnabled(true); }
    ~XportRegistersOn() { chip::switchChip().xport().setEnabled(false); }
    XportRegistersOn(const XportRegistersOn &) = delete;
    XportRegistersOn &operator=(const XportRegistersOn &) = delete;
};

class TestChip : public soctest::UnitTest {
  protected:
    // The feature bits the unit gets before its reset; a test may set others and reset again.
    virtual std::vector<soc_feature_t> features() { return {soc_feature_xgxs_lcpll}; }
    // The "pbmp_xport_xe" the unit attaches with.
    virtual const char *xePorts() { return "0x2000000"; }

    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        chip::switchChip().xport().setEnabled(true);
        slot_ = soc_chip_type_to_index(26);
        soc_base_driver_table[slot_] = &soc_driver_dir56218_10g;
        cfg_.set("pbmp_xport_xe", xePorts());
        cfg_.set("miim_timeout_usec", "20000");
        for (soc_feature_t f : features()) testchip::setFeature(f, true);
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(SOC_CONTROL(0)->chip_driver, &soc_driver_dir56218_10g);
        ASSERT_EQ(soc_reset_init(0), 0);
    }
    void TearDown() override {
        soctest::UnitTest::TearDown();
        testchip::clearFeatures();
        soc_base_driver_table[slot_] = &soc_driver_dir56218_a0;
        chip::switchChip().xport().setEnabled(false);
        chip::switchChip().reset();
    }
    // A feature on or off, at once and for the unit's next initialisation.
    static void feature(soc_feature_t f, bool on) {
        testchip::setFeature(f, on);
        uint32_t &w = SOC_CONTROL(0)->features[f / 32];
        w = on ? (w | (1u << (f % 32))) : (w & ~(1u << (f % 32)));
    }
    // A register of the test chip as the model holds it.
    static uint64_t reg(const char *name, int port) {
        uint64_t v = 0;
        EXPECT_TRUE(chip::switchChip().xport().value(name, port, &v)) << name;
        return v;
    }
    static uint32_t field(soc_reg_t r, int port, soc_field_t f) {
        uint64_t v = 0;
        EXPECT_EQ(soc_reg_read(0, r, soc_reg_addr(0, r, port, 0), &v), 0);
        return soc_reg64_field32_get(0, r, v, f);
    }
    // The MDIO transactions of a call, as the model logs them.
    template <typename F>
    std::vector<std::string> mdioLog(F f) {
        chip::MiimEngine &m = chip::switchChip().miim();
        m.clearLog();
        m.setLogging(true);
        f();
        m.setLogging(false);
        return m.log();
    }
    // The writes of a log as "reg=value" words.
    static std::vector<std::string> writes(const std::vector<std::string> &log) {
        std::vector<std::string> out;
        for (const std::string &l : log) {
            if (l.rfind("write", 0) != 0) continue;
            size_t r = l.find(" reg 0x"), d = l.find(" data 0x");
            out.push_back(l.substr(r + 7, 2) + "=" + l.substr(d + 8, 4));
        }
        return out;
    }
    soctest::ScopedConfig cfg_;
    int slot_ = 0;
};

}  // namespace xporttest

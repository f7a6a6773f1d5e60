// Module ids over the chip model: the module id written into every table and register that
// carries it, read back, refused out of range, carried by later learns; the module map hook.
#include "dsw/stk.h"

#include <gtest/gtest.h>

#include "dsw/control.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "soc/drv/cm.h"
#include "test/dsw/dsw_fixture.h"
#include "test/soc/l2x/l2_fixture.h"

namespace {

class StkTest : public l2test::L2Test {
  protected:
    void SetUp() override {
        l2test::L2Test::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(dsw_attach(0, nullptr, nullptr, 0), 0);
        dswtest::trace().clear();
    }
    void TearDown() override {
        dsw_stk_modmap_unregister(0);
        if (dsw_control[0] != nullptr) dsw_detach(0);
        dsw_debug_level = DSW_DBG_NORMAL | DSW_DBG_ERR | DSW_DBG_WARN;
        dsw_debug_print = soc_cm_print;
        l2test::L2Test::TearDown();
    }
    // Every place the module id goes, each read back.
    static std::vector<std::pair<std::string, uint32_t>> places() {
        std::vector<std::pair<std::string, uint32_t>> out;
        const soc_info_t &si = SOC_INFO(0);
        auto mem = [&](soc_mem_t m, const char *name, int index) {
            uint32_t e[SOC_MAX_MEM_WORDS] = {};
            EXPECT_EQ(soc_mem_read(0, m, COPYNO_ALL, index, e), 0);
            out.push_back({std::string(name) + "." + std::to_string(index),
                           soc_mem_field32_get(0, m, e, MY_MODIDf)});
        };
        auto reg = [&](soc_reg_t r, const char *name, int port) {
            uint32_t v = 0;
            EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, port, 0), &v), 0);
            out.push_back({std::string(name) + "." + std::to_string(port),
                           soc_reg_field_get(0, r, v, MY_MODIDf)});
        };
        for (int i = 0; i < si.ether.num; ++i) mem(PORT_TABm, "PORT_TAB", si.ether.port[i]);
        for (int i = 0; i < si.st.num; ++i) mem(PORT_TABm, "PORT_TAB", si.st.port[i]);
        mem(PORT_TABm, "PORT_TAB", si.cmic_port);
        mem(IPORT_TABLEm, "IPORT_TABLE", si.cmic_port);
        for (int i = 0; i < si.all.num; ++i) reg(EGR_PORTr, "EGR_PORT", si.all.port[i]);
        reg(IEGR_PORTr, "IEGR_PORT", si.cmic_port);
        return out;
    }
};

int addOne(int, int, int mod_in, int port_in, int *mod_out, int *port_out) {
    if (mod_out != nullptr) *mod_out = mod_in + 1;
    if (port_out != nullptr) *port_out = port_in;
    return 0;
}

int failing(int, int, int, int, int *mod_out, int *port_out) {
    if (mod_out != nullptr) *mod_out = 99;
    if (port_out != nullptr) *port_out = 99;
    return -15;
}

TEST_F(StkTest, ModuleIdGoesEverywhereAndComesBack) {
    struct Case {
        const char *what;
        int (*set)(int, int);
        dsw_stk_modmap_cb_t hook;
        int given, rv, written;  // -1: nothing written
    };
    const Case cases[] = {
        {"highest", dsw_stk_my_modid_set, nullptr, 15, 0, 15},
        {"one past", dsw_stk_my_modid_set, nullptr, 16, -13, -1},
        {"negative", dsw_stk_my_modid_set, nullptr, -1, -13, -1},
        {"mapped by the hook", dsw_stk_modid_set, addOne, 3, 0, 4},
        {"a failing hook", dsw_stk_modid_set, failing, 5, -15, -1},
    };
    int current = 0;
    for (const Case &c : cases) {
        if (c.hook != nullptr) {
            ASSERT_EQ(dsw_stk_modmap_register(0, c.hook), 0);
        } else {
            ASSERT_EQ(dsw_stk_modmap_unregister(0), 0);
        }
        ASSERT_EQ(c.set(0, c.given), c.rv) << c.what;
        if (c.written >= 0) current = c.written;
        for (const auto &[place, value] : places()) {
            EXPECT_EQ(value, uint32_t(current)) << c.what << ": " << place;
        }
        EXPECT_EQ(SOC_PERSIST(0)->default_src_mod, current) << c.what;
        int got = -1;
        ASSERT_EQ(dsw_stk_my_modid_get(0, &got), 0);
        EXPECT_EQ(got, current) << c.what;
    }
    int count = 0;
    EXPECT_EQ(dsw_stk_modid_count(0, &count), 0);
    EXPECT_EQ(count, 1);
    // Later learns carry it.
    l2test::send(6, "from_station");
    l2test::Entry found{};
    ASSERT_GE(lookup(l2test::kStation, 1, &found), 0);
    EXPECT_EQ(l2test::field(found.data(), MODULE_IDf), uint32_t(current));
}

TEST_F(StkTest, ModmapGivesInputsBackWithoutAHookOrOnItsFailure) {
    for (int dir : {DSW_STK_MODMAP_SET, DSW_STK_MODMAP_GET}) {
        int mod = -1, port = -1;
        EXPECT_EQ(dsw_stk_modmap_map(0, dir, 7, 12, &mod, &port), 0);
        EXPECT_EQ(mod, 7);
        EXPECT_EQ(port, 12);
    }
    ASSERT_EQ(dsw_stk_modmap_register(0, failing), 0);
    int mod = -1, port = -1;
    EXPECT_EQ(dsw_stk_modmap_map(0, DSW_STK_MODMAP_GET, 7, 12, &mod, &port), -15);
    EXPECT_EQ(mod, 7);
    EXPECT_EQ(port, 12);
    EXPECT_EQ(dsw_stk_modid_get(0, &mod), -15);
    EXPECT_EQ(mod, 0);
    ASSERT_EQ(dsw_stk_modmap_register(0, addOne), 0);
    EXPECT_EQ(dsw_stk_modid_get(0, &mod), 0);
    EXPECT_EQ(mod, 1);
    // The module id line of a mapped set needs the class STK alone.
    dsw_debug_level |= DSW_DBG_STK;
    dsw_debug_print = dswtest::keepTrace;
    ASSERT_EQ(dsw_stk_modid_set(0, 2), 0);
    EXPECT_NE(dswtest::trace().find("STK 0: modid set to 2; mapped 3\n"), std::string::npos);
    EXPECT_EQ(dswtest::trace().find("Set my modid"), std::string::npos);
}

}  // namespace

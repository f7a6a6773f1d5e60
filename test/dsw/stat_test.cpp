// The statistics module over the chip model: initialisation settings, the kinds as counter sums,
// the CPU port's DMA figures, clearing, and the custom debug-counter selections.
#include <string>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/init.h"
#include "dsw/stat.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "sal/core/boot_flags.h"
#include "soc/counter/counter.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "soc/error.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"
#include "test/soc/drv/unit_fixture.h"

namespace {

chip::SwitchChip &model() {
    return chip::switchChip();
}

// Each test starts on a freshly reset model with the chip attached and reset, but with dsw_init
// not yet run. Tests call it themselves, so behaviour before initialisation can be checked too.
class StatTest : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        model().reset();
        board::resetPorts();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_reset_init(0), 0);
        soctest::clearMessages();
    }
    void TearDown() override {
        // The API goes down before the counters stop and the model is reset. Boot flags are
        // process state that a test may have changed, so they return to 0 here or they would reach
        // the next test.
        dswtest::switchApiDown(0);
        soc_counter_stop(0);
        sal_boot_flags_set(0);
        board::resetPorts();
        soctest::UnitTest::TearDown();
        model().reset();
    }
    static uint32_t reg32(soc_reg_t reg, int port) {
        // Starting from all ones keeps a read that stores nothing from passing as a register
        // holding 0.
        uint32_t v = ~0u;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, reg, port, 0), &v), 0);
        return v;
    }
    static uint32_t select(soc_reg_t reg) {
        // The select registers are addressed with -10 in place of a port number, and only their
        // BITMAPf field is compared.
        return soc_reg_field_get(0, reg, reg32(reg, -10), BITMAPf);
    }
    static uint64_t counter(int port, soc_reg_t reg) {
        uint64_t v = ~0ull;
        EXPECT_EQ(soc_counter_get(0, port, reg, 0, &v), 0);
        return v;
    }
    static void setCounter(int port, soc_reg_t reg, uint64_t v) {
        // An ASSERT in a helper leaves only the helper, so after a failure here the calling test
        // records it and carries on.
        ASSERT_EQ(soc_counter_set(0, port, reg, 0, v), 0);
    }
    soctest::ScopedConfig config;
};

TEST_F(StatTest, InitProgramsSelectionsThresholdAndCollection) {
    // SetUp does not start collection, so a sync at this point has nothing to wait on and reports
    // disabled.
    EXPECT_EQ(dsw_esw_stat_sync(0), SOC_E_DISABLED);
    // A nonzero seed, so that the zero read after dsw_init shows that initialisation cleared the
    // counter.
    setCounter(6, GR64r, 5);
    ASSERT_EQ(dsw_init(0), 0);
    const struct {
        soc_reg_t reg;
        uint32_t value;
    } selections[] = {
        {RDBGC0_SELECTr, 0x0400ad11}, {RDBGC1_SELECTr, 0x1000}, {RDBGC2_SELECTr, 0x4000},
        {TDBGC0_SELECTr, 0x50},       {TDBGC1_SELECTr, 0xa0},   {TDBGC2_SELECTr, 0x40},
        {TDBGC3_SELECTr, 0x40000},    {TDBGC4_SELECTr, 0x11},   {TDBGC5_SELECTr, 0x88},
    };
    for (const auto &s : selections) EXPECT_EQ(select(s.reg), s.value) << SOC_REG_NAME(0, s.reg);
    EXPECT_EQ(reg32(GPORT_CNTMAXSIZEr, 6), 1518u);
    EXPECT_EQ(counter(6, GR64r), 0u);
    EXPECT_EQ(soc()->counter_interval, 1000000);
    EXPECT_EQ(soc()->counter_flags, 1u);
    // Together the two words select 32 + 22 = 54 ports, numbers 0 to 53, which is why 54 serves as
    // the first invalid port in the later tests.
    EXPECT_EQ(soc()->counter_pbmp.pbits[0], 0xffffffffu);
    EXPECT_EQ(soc()->counter_pbmp.pbits[1], 0x003fffffu);
    EXPECT_EQ(dsw_stat_sync(0), 0);

    // In-range settings are written as given. 1517, one below the default, and 20000 both fall
    // back to 1518.
    const struct {
        const char *jumbo;
        uint32_t written;
    } thresholds[] = {{"9216", 9216}, {"16383", 16383}, {"1517", 1518}, {"20000", 1518}};
    // dsw_esw_stat_init reads the configuration again on each call, so it can be repeated without
    // a full dsw_init. The register is checked on two ports, and the software copy of the
    // threshold must agree with it.
    for (const auto &t : thresholds) {
        config.set("dsw_stat_jumbo", t.jumbo);
        ASSERT_EQ(dsw_esw_stat_init(0), 0);
        EXPECT_EQ(reg32(GPORT_CNTMAXSIZEr, 6), t.written) << t.jumbo;
        EXPECT_EQ(reg32(GPORT_CNTMAXSIZEr, 53), t.written) << t.jumbo;
        EXPECT_EQ(_dsw_stat_ovr_threshold[0], int(t.written));
    }

    // Interval 0: the counters are cleared and collection stays stopped.
    config.set("dsw_stat_interval", "0");
    setCounter(6, GR64r, 5);
    ASSERT_EQ(dsw_esw_stat_init(0), 0);
    EXPECT_EQ(counter(6, GR64r), 0u);
    EXPECT_EQ(soc()->counter_interval, 0);
    EXPECT_EQ(dsw_stat_sync(0), SOC_E_DISABLED);

    // Emulation alone: selections and thresholds, but no clearing and no collection.
    sal_config_set("dsw_stat_interval", nullptr);
    config.set("dsw_stat_jumbo", "9216");
    // The earlier runs already left the expected selection in place. Zeroing it first means the
    // value read below can only come from this initialisation.
    ASSERT_EQ(soc_reg32_write(0, soc_reg_addr(0, RDBGC0_SELECTr, -10, 0), 0), 0);
    setCounter(6, GR64r, 5);
    sal_boot_flags_set(BOOT_F_EMULATION);
    ASSERT_EQ(dsw_esw_stat_init(0), 0);
    EXPECT_EQ(select(RDBGC0_SELECTr), 0x0400ad11u);
    EXPECT_EQ(reg32(GPORT_CNTMAXSIZEr, 6), 9216u);
    EXPECT_EQ(counter(6, GR64r), 5u);
    EXPECT_EQ(soc()->counter_interval, 0);
    // With slow simulation too: cleared and started at the long interval.
    sal_boot_flags_set(BOOT_F_EMULATION | BOOT_F_SLOW_SIM);
    ASSERT_EQ(dsw_esw_stat_init(0), 0);
    EXPECT_EQ(counter(6, GR64r), 0u);
    // 25 times the default interval of 1000000 seen after dsw_init.
    EXPECT_EQ(soc()->counter_interval, 25000000);
}

TEST_F(StatTest, KindsAreSumsOfThePortsCounters) {
    ASSERT_EQ(dsw_init(0), 0);
    setCounter(6, GR64r, 3);
    setCounter(6, GT64r, 4);
    const soc_reg_t errors[] = {GRUNDr, GRFRGr, GRFCSr, GRMTUEr, GRJBRr};
    // Distinct powers of two make the sum show which counters took part: 1 + 2 + 4 + 8 + 16 = 31
    // for kind 4, while kind 24 reads 1, the value given to GRUNDr alone.
    for (int i = 0; i < 5; ++i) setCounter(6, errors[i], 1ull << i);
    setCounter(6, RDBGC0r, 9);
    setCounter(6, RDBGC3r, 11);
    setCounter(6, TDBGC6r, 12);
    setCounter(6, GTEDFr, 100);
    setCounter(6, TDBGC3r, 20);
    // Wider than 32 bits on purpose, so the 64-bit and 32-bit getters must give different answers.
    setCounter(6, GRBYTr, 0x100000010ull);
    ASSERT_EQ(dsw_stat_sync(0), 0);

    // Kind 26 is 3 + 4 from the two 64r counters, and kind 9 is 100 from GTEDFr plus 20 from
    // TDBGC3r. The kinds expected to be 0 must still succeed and store that 0 over the all-ones
    // start value.
    const struct {
        int kind;
        uint64_t value;
    } kinds[] = {{26, 7}, {4, 31}, {3, 9},   {9, 120}, {0, 0x100000010ull},
                 {5, 0},  {24, 1}, {83, 11}, {95, 12}, {101, 0},
                 {11, 0}, {72, 0}};
    for (const auto &k : kinds) {
        uint64_t v = ~0ull;
        EXPECT_EQ(dsw_stat_get(0, 6, k.kind, &v), 0) << k.kind;
        EXPECT_EQ(v, k.value) << k.kind;
    }
    // Without the include flag the pipeline and debug terms are left out.
    uint64_t v = ~0ull;
    // The last argument is the include flag. With 0, kind 3 drops from 9 to 0 and kind 9 from 120
    // to 100.
    EXPECT_EQ(_dsw_stat_ge_get(0, 6, 3, &v, 0), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(_dsw_stat_ge_get(0, 6, 9, &v, 0), 0);
    EXPECT_EQ(v, 100u);

    uint32_t v32 = 0;
    EXPECT_EQ(dsw_stat_get32(0, 6, 0, &v32), 0);
    // The 32-bit getter keeps the low word: 0x100000010 becomes 0x10, with no saturation.
    EXPECT_EQ(v32, 16u);

    for (int port : {54, -1}) {
        EXPECT_EQ(dsw_stat_get(0, port, 0, &v), SOC_E_PORT) << port;
        EXPECT_EQ(dsw_stat_get32(0, port, 0, &v32), SOC_E_PORT) << port;
        EXPECT_EQ(dsw_stat_clear(0, port), SOC_E_PORT) << port;
    }
    // A number within range is still refused when its port has no type. The table is shared state,
    // so the saved type is put back, and the check between is an EXPECT so that a failure cannot
    // skip the restore.
    const uint32_t type = SOC_INFO(0).port_type[7];
    SOC_INFO(0).port_type[7] = 0;
    EXPECT_EQ(dsw_stat_get(0, 7, 0, &v), SOC_E_PORT);
    SOC_INFO(0).port_type[7] = type;

    for (int kind : {104, -1}) {
        soctest::clearMessages();
        // An unsupported kind must leave the caller's value alone, unlike a supported kind that
        // reads 0.
        v = 77;
        EXPECT_EQ(dsw_stat_get(0, 6, kind, &v), SOC_E_PARAM);
        EXPECT_EQ(v, 77u);
        EXPECT_EQ(soctest::messagesOf(DK_CM_WARN | DK_CM_VERBOSE),
                  "dsw_stat_get: Statistic not supported: " + std::to_string(kind) + "\n");
    }

    // Clearing a front port zeroes its counters in the chip and the store.
    ASSERT_EQ(dsw_stat_clear(0, 6), 0);
    EXPECT_EQ(counter(6, GR64r), 0u);
    EXPECT_EQ(counter(6, RDBGC0r), 0u);
    // counter() goes through the counter module, so the register is also read directly to check
    // the chip's side.
    uint64_t chipValue = ~0ull;
    ASSERT_EQ(soc_reg_read(0, GR64r, soc_reg_addr(0, GR64r, 6, 0), &chipValue), 0);
    EXPECT_EQ(chipValue, 0u);
}

// Port 0 takes its figures from the software DMA totals rather than from chip counters. Kinds 0,
// 1, 6 and 7 map to a total. Other kinds, even 500 and -1, succeed with 0, where a front port
// would return SOC_E_PARAM.
TEST_F(StatTest, CpuPortAnswersWithTheDmaCounters) {
    ASSERT_EQ(dsw_init(0), 0);
    soc_stat_t &s = soc()->stats;
    s.dma_rx_bytes = 1000;
    s.dma_rx_packets = 10;
    s.dma_tx_bytes = 2000;
    s.dma_tx_packets = 20;
    // Saved before the clear, which on this port must reset the DMA totals and leave the chip
    // counter as it was.
    const uint64_t cpuGr64 = counter(0, GR64r);
    const struct {
        int kind;
        int rv;
        uint64_t value;
    } kinds[] = {{0, 0, 1000}, {1, 0, 10},  {6, 0, 2000}, {7, 0, 20},
                 {2, 0, 0},    {103, 0, 0}, {500, 0, 0},  {-1, 0, 0}};
    for (const auto &k : kinds) {
        uint64_t v = 5;
        EXPECT_EQ(dsw_stat_get(0, 0, k.kind, &v), k.rv) << k.kind;
        EXPECT_EQ(v, k.value) << k.kind;
    }
    ASSERT_EQ(dsw_stat_clear(0, 0), 0);
    EXPECT_EQ(s.dma_rx_bytes + s.dma_rx_packets + s.dma_tx_bytes + s.dma_tx_packets, 0u);
    EXPECT_EQ(counter(0, GR64r), cpuGr64);
}

TEST_F(StatTest, CustomSelections) {
    ASSERT_EQ(dsw_init(0), 0);
    uint32_t flags = 0;
    int result = -1;
    // Whole selections: reserved kinds take only their own, the masks cut the rest.
    const struct {
        int port, kind;
        uint32_t flags;
        int rv;
        soc_reg_t reg;
        uint32_t stored;
    } sets[] = {
        {-1, 83, 0x1, 0, RDBGC3_SELECTr, 0x1},
        {-1, 80, 0x0400ad11, 0, RDBGC0_SELECTr, 0x0400ad11},
        {-1, 80, 0x1, SOC_E_CONFIG, RDBGC0_SELECTr, 0x0400ad11},
        {6, 84, 0x7fffffff, 0, RDBGC4_SELECTr, 0x7ffffff},
        {6, 95, 0x3fffff, 0, TDBGC6_SELECTr, 0x1fffff},
        {54, 85, 0x1, SOC_E_PORT, RDBGC5_SELECTr, 0},
        {6, 79, 0x1, SOC_E_PARAM, RDBGC5_SELECTr, 0},
        {6, 101, 0x1, SOC_E_PARAM, RDBGC5_SELECTr, 0},
    };
    for (const auto &c : sets) {
        EXPECT_EQ(dsw_stat_custom_set(0, c.port, c.kind, c.flags), c.rv) << c.kind;
        EXPECT_EQ(select(c.reg), c.stored) << c.kind;
    }
    // The selection was stored with port -1 and is read back through port 6, so it is not kept per
    // port. Reading, unlike setting, does not accept -1.
    EXPECT_EQ(dsw_stat_custom_get(0, 6, 83, &flags), 0);
    EXPECT_EQ(flags, 0x1u);
    EXPECT_EQ(dsw_stat_custom_get(0, -1, 83, &flags), SOC_E_PORT);

    // One trigger at a time.
    ASSERT_EQ(dsw_stat_custom_set(0, -1, 95, 0), 0);
    // Trigger numbers are not bit numbers. On receive, trigger 21 sets bit 20 and 28 sets bit 26,
    // because unmapped numbers such as 20 take no bit. On transmit, 40 sets bit 0 and 59 sets bit
    // 19. A trigger of the other direction gives SOC_E_NOT_FOUND.
    const struct {
        int kind, trigger, rv;
        soc_reg_t reg;
        uint32_t after;
    } adds[] = {
        {83, 21, 0, RDBGC3_SELECTr, 0x100001},
        {83, 20, SOC_E_UNAVAIL, RDBGC3_SELECTr, 0x100001},
        {83, 28, 0, RDBGC3_SELECTr, 0x4100001},
        {83, 30, SOC_E_PARAM, RDBGC3_SELECTr, 0x4100001},
        {83, 40, SOC_E_NOT_FOUND, RDBGC3_SELECTr, 0x4100001},
        {95, 40, 0, TDBGC6_SELECTr, 0x1},
        {95, 59, 0, TDBGC6_SELECTr, 0x80001},
        {95, 5, SOC_E_NOT_FOUND, TDBGC6_SELECTr, 0x80001},
        {95, 60, SOC_E_UNAVAIL, TDBGC6_SELECTr, 0x80001},
        {81, 12, SOC_E_CONFIG, RDBGC1_SELECTr, 0x1000},
        {79, 0, SOC_E_PARAM, RDBGC1_SELECTr, 0x1000},
        {101, 40, SOC_E_PARAM, RDBGC1_SELECTr, 0x1000},
    };
    // Additions accumulate, so each expected value includes the bits set by earlier rows and the
    // row order matters.
    for (const auto &c : adds) {
        EXPECT_EQ(dsw_stat_custom_add(0, 6, c.kind, c.trigger), c.rv) << c.kind << "/" << c.trigger;
        EXPECT_EQ(select(c.reg), c.after) << c.kind << "/" << c.trigger;
    }
    EXPECT_EQ(dsw_stat_custom_delete(0, 6, 81, 12), SOC_E_CONFIG);
    // A reserved kind refuses changes but can still be queried: its selection 0x1000 holds bit 12
    // and not bit 13.
    EXPECT_EQ(dsw_stat_custom_check(0, 6, 81, 12, &result), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dsw_stat_custom_check(0, 6, 81, 13, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dsw_stat_custom_check(0, 6, 79, 0, &result), SOC_E_PARAM);
    EXPECT_EQ(dsw_stat_custom_check(0, 6, 101, 40, &result), SOC_E_PARAM);
    ASSERT_EQ(dsw_stat_custom_add(0, 6, 86, 3), 0);
    ASSERT_EQ(dsw_stat_custom_delete(0, 6, 86, 3), 0);
    EXPECT_EQ(dsw_stat_custom_check(0, 6, 86, 3, &result), 0);
    EXPECT_EQ(result, 0);

    // Delete-all clears every mapped trigger, past the numbers the direction does not map.
    ASSERT_EQ(dsw_stat_custom_set(0, -1, 83, 0x7ffffff), 0);
    ASSERT_EQ(dsw_stat_custom_set(0, -1, 95, 0x1fffff), 0);
    EXPECT_EQ(dsw_stat_custom_delete_all(0, 6, 83), 0);
    EXPECT_EQ(dsw_stat_custom_delete_all(0, 6, 95), 0);
    EXPECT_EQ(select(RDBGC3_SELECTr), 0u);
    // Bit 20 of the transmit field has no trigger and stays.
    EXPECT_EQ(select(TDBGC6_SELECTr), 0x100000u);
    EXPECT_EQ(dsw_stat_custom_delete_all(0, 6, 80), SOC_E_CONFIG);
    EXPECT_EQ(dsw_stat_custom_delete_all(0, 54, 83), SOC_E_PORT);
    EXPECT_EQ(dsw_stat_custom_delete_all(0, 6, 101), SOC_E_PARAM);
}

}  // namespace

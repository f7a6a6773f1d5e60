// The counter store, collection and statistics DMA over the chip model: attach and the map
// check, the engine's set-up, frames counted through a sync, wrap and write cases, and the
// engine's faults.
#include <cstring>
#include <string>
#include <vector>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/init.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/os/kernel/kernel.h"
#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/libc.h"
#include "sal/core/time.h"
#include "soc/counter/counter.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "soc/error.h"
#include "soc/reg.h"
#include "test/soc/drv/unit_fixture.h"
#include "test/support/switch_start.h"
#include "test/support/test_kernel.h"

namespace {

using soctest::messagesOf;

// One bit a port, port 0 lowest: 32 bits in the first word and 22 in the second make the 54 ports
// 0 to 53.
pbmp_t allPorts() {
    return pbmp_t{{0xffffffffu, 0x003fffffu}};
}

chip::SwitchChip &model() {
    return chip::switchChip();
}

using soctest::printed;

using soctest::assertions;
using soctest::keepAssertion;

class CounterTest : public soctest::UnitTest {
  protected:
    // The model and the board's ports are reset before attach, so that attach and init find a
    // fresh chip. Messages and assertions are cleared after them, which leaves each test with its
    // own output alone.
    void SetUp() override {
        soctest::UnitTest::SetUp();
        model().reset();
        board::resetPorts();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_reset_init(0), 0);
        switchstart::openVlan1();
        soctest::clearMessages();
        assertions().clear();
        sal_assert_set(keepAssertion);
        // A pass and a stop take host time while target time runs on: the time-out is long
        // enough for a loaded host. Where the engine never finishes, a short one (kNeverDone).
        config.set("cdma_timeout_usec", kPassTimeout);
    }
    static constexpr const char *kPassTimeout = "10000000";
    static constexpr const char *kNeverDone = "50000";
    // The collection thread is stopped first, while the unit and the model it works on are still
    // up. The result is ignored, because a test may have stopped the thread already.
    void TearDown() override {
        soc_counter_stop(0);
        sal_assert_set(nullptr);
        board::resetPorts();
        soctest::UnitTest::TearDown();
        model().reset();
    }
    // Reads the collected software value, not the chip's register, so a change in the hardware
    // shows here after a sync. The value starts as all ones, so that a get that stores nothing
    // cannot pass for a count of 0.
    uint64_t get(int port, soc_reg_t reg) {
        uint64_t v = ~0ull;
        EXPECT_EQ(soc_counter_get(0, port, reg, 0, &v), 0);
        return v;
    }
    // Reads the store directly at the index soc_counter_idx_get gives. That call takes the
    // register and array index before the port, while soc_counter_get takes the port first.
    uint64_t delta(int port, soc_reg_t reg) {
        return soc()->counter_deltas[soc_counter_idx_get(0, reg, 0, port)];
    }
    // A frame of `len` bytes with its FCS into port `port`'s wire.
    void send(int port, size_t len, bool bcast) {
        // withFcs adds the last 4 bytes, so a 64-byte frame is built here as 60.
        std::vector<uint8_t> f(len - 4, 0);
        // Destination ff:ff:ff:ff:ff:ff, or the unicast 02:01:02:03:04:05. The source set below is
        // 02:00:00:00:00:99, and bytes 12 and 13 read 0x0800, the IPv4 type.
        for (int i = 0; i < 6; ++i) f[size_t(i)] = bcast ? 0xff : uint8_t(i == 0 ? 0x02 : i);
        f[6] = 0x02;
        f[11] = 0x99;
        f[12] = 0x08;
        board::portReceive(port, board::withFcs(f));
    }
    soctest::ScopedConfig config;
};

TEST_F(CounterTest, AttachSizesTheStoreAndTheMapsCheckOut) {
    // SetUp has attached the unit already; it is taken down so that the messages read below come
    // from one whole attach.
    soctest::unitDown();
    soctest::clearMessages();
    ASSERT_EQ(soctest::attachModel(), 0);
    std::string verbose = messagesOf(DK_CM_VERBOSE);
    EXPECT_NE(verbose.find("soc_counter_attach: 1024 bytes/port, 54 ports, 128 ctrs/port, 0 ports "
                           "with 0 32bit ctrs, 54 ports with 6912 64bit ctrs\n"),
              std::string::npos);
    // The two are the begin and end lines; a reported mismatch would raise the count.
    EXPECT_EQ(soctest::countOf(verbose, "soc_counter_verify:"), 2);
    EXPECT_NE(verbose.find("soc_counter_verify: unit 0 begins\n"), std::string::npos);
    EXPECT_NE(verbose.find("soc_counter_verify: unit 0 ends\n"), std::string::npos);
    EXPECT_EQ(messagesOf(~0u).find("ERRORS"), std::string::npos);
    // 128 counters of 8 bytes are 1024 bytes a port, and 54 ports of those are 55296 bytes, or
    // 6912 counters.
    EXPECT_EQ(soc()->counter_buf_bytes, 55296);
    EXPECT_EQ(soc_port_cmap_get(0, 0), &soc()->chip_driver->counter_maps[SOC_CTR_TYPE_CPU]);
    EXPECT_EQ(soc_port_cmap_get(0, 6), &soc()->chip_driver->counter_maps[SOC_CTR_TYPE_GE]);
    EXPECT_EQ(get(6, GRPKTr), 0u);

    // A map with two rows swapped: each is reported, then the summary.
    soc_driver_t drv = *soc()->chip_driver;
    // The copied driver still points at the shared map table, so the table and then the GE rows
    // are copied too. The swap below therefore leaves the real maps as they were.
    soc_cmap_t maps[SOC_MAX_NUM_COUNTER_TYPES];
    std::memcpy(maps, drv.counter_maps, sizeof(maps));
    std::vector<soc_ctr_ref_t> ge(maps[1].cmap_base, maps[1].cmap_base + maps[1].cmap_size);
    std::swap(ge[0], ge[1]);
    maps[1].cmap_base = ge.data();
    drv.counter_maps = maps;
    const soc_driver_t *saved = soc()->chip_driver;
    soc()->chip_driver = &drv;
    soctest::clearMessages();
    _soc_counter_verify(0);
    // The real driver goes back before anything else runs: drv, maps and ge are locals, and the
    // attach further down needs the true maps.
    soc()->chip_driver = saved;
    // The row for RIPC4 carries index 1 but now stands at place 0, so its 1 + 0 - 0 does not equal
    // 0.
    EXPECT_NE(
        messagesOf(DK_CM_VERBOSE)
            .find(
                "soc_counter_verify: GE cntr RIPC4 (636) index mismatch.\n    (ctr_idx 1 + ar_idx "
                "0) - offset 0 != index in ctr array 0\n"),
        std::string::npos);
    // The summary is printed whatever the debug class, while the row details go to the verbose
    // class. The whole printed text is compared, so an extra line would fail here.
    EXPECT_EQ(
        printed(),
        "\nERRORS found during counter initialization.  Set debug verbose for more info.\n\n");

    // A chip outside the DOV3 class.
    uint32_t chip = info().chip;
    info().chip = 0x1;
    soctest::clearMessages();
    EXPECT_EQ(soc_counter_attach(0), SOC_E_FAIL);
    info().chip = chip;
    EXPECT_EQ(messagesOf(DK_CM_ERR), "soc_counter_attach: unit 0: unexpected chip type\n");
}

TEST_F(CounterTest, AccessChecksComeBeforeIndexing) {
    uint64_t v = 0;
    EXPECT_EQ(soc_counter_get(-1, 6, GRPKTr, 0, &v), SOC_E_UNIT);
    // Ports run from 0 to 53, so 54 is the first one out of range.
    EXPECT_EQ(soc_counter_get(0, 54, GRPKTr, 0, &v), SOC_E_PARAM);
    EXPECT_EQ(soc_counter_get(0, 6, -1, 0, &v), SOC_E_PARAM);
    EXPECT_EQ(soc_counter_set(0, 99, GRPKTr, 0, 1), SOC_E_PARAM);
    EXPECT_EQ(soc_port_cmap_set(0, 6, 6), SOC_E_PARAM);
    EXPECT_EQ(soc_port_cmap_set(0, 99, 1), SOC_E_PARAM);
    EXPECT_EQ(soc_port_cmap_set(99, 6, 1), SOC_E_UNIT);
    EXPECT_EQ(soc_counter_extra_register(18, nullptr), SOC_E_UNIT);
    // A register that is not a counter reads 0 and is named.
    EXPECT_EQ(soc_counter_get(0, 6, GPORT_CONFIGr, 0, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_NE(
        printed().find("soc_counter_get: unit 0: ctr_reg 367 (GPORT_CONFIG) is not a counter\n"),
        std::string::npos);
}

TEST_F(CounterTest, StartProgramsTheStatisticsDma) {
    ASSERT_EQ(soc_counter_start(0, 1, 1000000, allPorts()), 0);
    chip::SwitchChip &c = model();
    // The two words of allPorts(). They are read straight after the start call, without waiting
    // for the thread.
    EXPECT_EQ(c.reg(0x16c), 0xFFFFFFFFu);
    EXPECT_EQ(c.reg(0x780), 0x003FFFFFu);
    // The thread sets the engine up when it starts.
    for (int i = 0; i < 100 && c.reg(0x460) == 0; ++i) sal_usleep(10000);
    // The wait above ends once 0x460 is nonzero, or after 100 sleeps of 10 ms, so a thread that
    // never sets up the engine shows as wrong values and not as a hang.
    EXPECT_EQ(c.reg(0x784), 0u);
    EXPECT_EQ(c.reg(0x460), 0x000E1507u);
    EXPECT_EQ(c.reg(0x464), 0x000A0D09u);
    EXPECT_EQ(c.reg(0x468), 0x0000003Cu);
    const uint32_t blk[] = {0x22111110, 0x22222222, 0x33333322, 0x44333333,
                            0x44444444, 0x55555544, 0x00555555};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(c.reg(0x480 + 4u * uint32_t(i)), blk[i]) << i;
    const uint32_t pn[] = {0x02010000, 0x01000403, 0x05040302, 0x09080706, 0x01000b0a};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.reg(0x5c0 + 4u * uint32_t(i)), pn[i]) << i;
    // Two bytes are in use here: 13 full words of four and these two make 54, the number of ports,
    // and the two words after it stay 0.
    EXPECT_EQ(c.reg(0x5c0 + 4 * 13), 0x00000b0au);
    EXPECT_EQ(c.reg(0x5c0 + 4 * 14), 0u);
    EXPECT_EQ(c.reg(0x5c0 + 4 * 15), 0u);
    // The engine is given the buffer's address as soc_cm_l2p translates it, not the CPU's pointer.
    EXPECT_EQ(c.reg(0x164), soc_cm_l2p(0, soc()->counter_buf64));
    EXPECT_TRUE(soc()->irq_mask & 0x100000u);
    EXPECT_NE(taskNameToId("dswCNTR.0"), TASK_ID(-1));
    EXPECT_EQ(soc_counter_stop(0), 0);
    // SAL_THREAD_ERROR in this field stands for no running thread; the fault tests wait on the
    // same value.
    EXPECT_EQ(soc()->counter_thread, SAL_THREAD_ERROR);
    EXPECT_FALSE(soc()->irq_mask & 0x100000u);
}

TEST_F(CounterTest, FramesCountAfterASyncWithAndWithoutDma) {
    // Nothing collects yet, so a sync is refused at once instead of waiting for a pass.
    EXPECT_EQ(soc_counter_sync(0), SOC_E_DISABLED);
    for (uint32_t flags : {1u, 0u}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(soc_counter_start(0, flags, 1000000, allPorts()), 0);
        // Counts carry over from one start to the next, so the second round, without DMA, has to
        // be measured against its own starting values.
        uint64_t pkt = get(6, GRPKTr), byt = get(6, GRBYTr), g64 = get(6, GR64r),
                 g1518 = get(6, GR1518r), bca = get(6, GRBCAr);
        const int n = 3;
        for (int i = 0; i < n; ++i) {
            send(6, 64, true);
            send(6, 1518, false);
        }
        ASSERT_EQ(soc_counter_sync(0), 0);
        EXPECT_EQ(get(6, GRPKTr) - pkt, 2u * n);
        // Each pair of frames is 64 + 1518 = 1582 bytes, so three pairs add 4746. The 64-byte
        // frames are the broadcasts, which is why GR64 and GRBCA both rise by 3.
        EXPECT_EQ(get(6, GRBYTr) - byt, uint64_t(n) * 1582);
        EXPECT_EQ(get(6, GR64r) - g64, uint64_t(n));
        EXPECT_EQ(get(6, GR1518r) - g1518, uint64_t(n));
        EXPECT_EQ(get(6, GRBCAr) - bca, uint64_t(n));
        EXPECT_EQ(delta(6, GRPKTr), 2u * n);
        EXPECT_EQ(soc_counter_stop(0), 0);
    }
}

TEST_F(CounterTest, WrapAndWriteCases) {
    chip::Counters &hw = model().counters();
    ASSERT_EQ(soc_counter_start(0, 1, 1000000, allPorts()), 0);
    struct Case {
        const char *name;
        soc_reg_t reg;
        uint32_t first, second;
        uint64_t added;
    };
    // RDISC is 26 bits wide: from 2^26 - 16 it takes 16 counts to reach 0 and 16 more to reach 16,
    // 32 in all. GRPKT does the same at 32 bits. An unchanged reading adds 0, not a full turn of
    // the counter.
    const Case cases[] = {
        {"RDISC", RDISCr, (1u << 26) - 16, 16, 32},
        {"GRPKT", GRPKTr, 0xFFFFFFF0u, 16, 32},
        {"GRBYT", GRBYTr, 77, 77, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(hw.set(6, c.name, c.first));
        // This sync makes the first value the previous reading. What it adds depends on earlier
        // contents, so the starting value is taken after it.
        ASSERT_EQ(soc_counter_sync(0), 0);
        uint64_t before = get(6, c.reg);
        ASSERT_TRUE(hw.set(6, c.name, c.second));
        ASSERT_EQ(soc_counter_sync(0), 0);
        EXPECT_EQ(get(6, c.reg) - before, c.added);
        EXPECT_EQ(delta(6, c.reg), c.added);
    }

    // The low word of a wide value; read-and-clear, then only the increase is added.
    ASSERT_EQ(soc_counter_set(0, 6, GRUCr, 0, 0x100000005ull), 0);
    uint32_t v32 = 0;
    EXPECT_EQ(soc_counter_get32(0, 6, GRUCr, 0, &v32), 0);
    EXPECT_EQ(v32, 5u);
    uint64_t v = 0;
    EXPECT_EQ(soc_counter_get_zero(0, 6, GRUCr, 0, &v), 0);
    EXPECT_EQ(v, 0x100000005ull);
    ASSERT_TRUE(hw.set(6, "GRUC", 9));
    ASSERT_EQ(soc_counter_sync(0), 0);
    // The clear zeroes the software value, but the previous hardware reading stays 5, the low word
    // of the value set above. A register at 9 therefore adds 9 - 5 = 4.
    EXPECT_EQ(get(6, GRUCr), 4u);

    // 2^27 written to a 26-bit counter: the register keeps 0, and 5 counts add 5.
    ASSERT_EQ(soc_counter_set(0, 6, RDISCr, 0, 1ull << 27), 0);
    // 2^27 is a multiple of 2^26, so its low 26 bits are 0. The software value keeps the whole
    // number, as the sum below shows.
    EXPECT_EQ(*hw.value(6, "RDISC"), 0u);
    ASSERT_TRUE(hw.set(6, "RDISC", 5));
    ASSERT_EQ(soc_counter_sync(0), 0);
    EXPECT_EQ(get(6, RDISCr), (1ull << 27) + 5);

    // Clearing every port: registers, software values and deltas.
    ASSERT_EQ(soc_counter_set32_by_port(0, allPorts(), 0), 0);
    // The registers are sampled at the CPU port, a GE port and the last port; the loop after this
    // one covers the whole software store.
    for (int port : {0, 6, 53}) {
        for (const chip::Counters::Row &r : hw.rows(port)) EXPECT_EQ(*hw.value(port, r.name), 0u);
    }
    for (int j = 0; j < soc()->counter_ctrs64; ++j) {
        ASSERT_EQ(soc()->counter_values[j], 0u) << j;
        ASSERT_EQ(soc()->counter_deltas[j], 0u) << j;
    }

    // A NACK at the third write stops the walk there.
    hw.set(1, "RIPD4", 1);
    hw.set(1, "RIPC4", 2);
    hw.set(1, "RIPHE4", 3);
    hw.set(1, "IMRP4", 4);
    // Two writes go through and the third fails. The first two registers end at 0, while the third
    // and fourth keep 3 and 4.
    model().failSchan(1, 2);
    EXPECT_EQ(soc_counter_set32_by_port(0, pbmp_t{{0x2u, 0}}, 0), SOC_E_FAIL);
    EXPECT_EQ(*hw.value(1, "RIPD4"), 0u);
    EXPECT_EQ(*hw.value(1, "RIPC4"), 0u);
    EXPECT_EQ(*hw.value(1, "RIPHE4"), 3u);
    EXPECT_EQ(*hw.value(1, "IMRP4"), 4u);
    model().clearFaults();

    // Rate: 1000 over half a second.
    int j = soc_counter_idx_get(0, GRPKTr, 0, 6);
    soc()->counter_deltas[j] = 1000;
    soc()->counter_time_prev = 1000000;
    soc()->counter_time_cur = 1500000;
    EXPECT_EQ(soc_counter_get_rate(0, 6, GRPKTr, 0, &v), 0);
    // The times are in microseconds: 1000 counts over 500000 of them are 2000 a second.
    EXPECT_EQ(v, 2000u);
    soc()->counter_deltas[j] = 0xFFFFFFFFu;
    soc()->counter_time_cur = 1000200;  // 0.0002 s: past the 32-bit range, clamped
    EXPECT_EQ(soc_counter_get_rate(0, 6, GRPKTr, 0, &v), 0);
    EXPECT_EQ(v, 0xFFFFFFFFu);
}

TEST_F(CounterTest, EngineFaults) {
    // Five passes without completion end the thread.
    config.set("cdma_timeout_usec", kNeverDone);
    model().statDma().hang(5);
    ASSERT_EQ(soc_counter_start(0, 1, 1000, allPorts()), 0);
    // Five time-outs of 50 ms take about a quarter of a second; the loop allows 3 s.
    for (int i = 0; i < 300 && soc()->counter_thread != SAL_THREAD_ERROR; ++i) sal_usleep(10000);
    EXPECT_EQ(soc()->counter_thread, SAL_THREAD_ERROR);
    std::string err = messagesOf(DK_CM_ERR);
    char line[96];
    // The line is built with the driver's own formatter, so that %p gives the same text as in the
    // message.
    sal_snprintf(line, sizeof(line), "soc_counter_thread: DMA did not finish buf32=%p\n",
                 static_cast<void *>(soc()->counter_buf32));
    EXPECT_EQ(soctest::countOf(err, line), 5) << err;
    EXPECT_NE(err.find("soc_counter_thread: Too many errors\nsoc_counter_thread: Operation failed; "
                       "exiting\n"),
              std::string::npos);

    // Four failed, one good and one failed pass: the thread goes on.
    config.set("cdma_timeout_usec", kPassTimeout);
    model().clearFaults();
    model().statDma().fail(4);
    uint64_t base = model().statDma().passes();
    ASSERT_EQ(soc_counter_start(0, 1, 1000, allPorts()), 0);
    auto passed = [](uint64_t n) {
        return qeltest::waitFor([n] { return model().statDma().passes() >= n; });
    };
    // Four failed passes and the good one after them.
    ASSERT_TRUE(passed(base + 5));
    // A pass under way as the fault is set may still be good; the thread has taken the failed
    // pass once the pass after it has run.
    uint64_t at = model().statDma().passes();
    model().statDma().fail(1);
    ASSERT_TRUE(passed(at + 3));
    // The good pass set the error count back. Without that, this failure would be the fifth and
    // end the thread, as in the first part.
    EXPECT_NE(soc()->counter_thread, SAL_THREAD_ERROR);
    EXPECT_EQ(soc_counter_sync(0), 0);
    EXPECT_EQ(soctest::countOf(messagesOf(DK_CM_ERR), "soc_counter_thread: unit = 0 DMA Error\n"),
              5);
    EXPECT_EQ(model().reg(0x104) & 0x10000u, 0u);  // cleared by the write of 16

    // A sync across failing passes times out (the thread never gives up here).
    config.set("soc_ctr_maxerr", "0");
    // 0.2 s, far less than a million failing passes take, so no good pass can end the sync first.
    config.set("dsw_stat_sync_timeout", "200000");
    model().statDma().fail(1000000);
    EXPECT_EQ(soc_counter_sync(0), SOC_E_INTERNAL);
    model().clearFaults();

    // An engine that stays active: stop fails.
    config.set("cdma_timeout_usec", kNeverDone);
    model().statDma().stickActive(true);
    EXPECT_EQ(soc_counter_stop(0), SOC_E_INTERNAL);
    // With the fault gone, the stop in TearDown can end normally.
    model().clearFaults();
}

TEST_F(CounterTest, SwitchInitStartsCollectionOutsideSimulation) {
    // Undoes dsw_init: detaches the unit if it is attached, then clears the flag, driver and
    // family entries, so that a later test finds the API not initialised.
    auto apiDown = [] {
        if (dsw_control[0] != nullptr) dsw_detach(0);
        _dsw_initialized_flag[0] = 0;
        mdsw_driver[0] = nullptr;
        mdsw_family[0] = 0;
    };
    ASSERT_EQ(dsw_init(0), 0);
    EXPECT_NE(taskNameToId("dswCNTR.0"), TASK_ID(-1));
    // dsw_init itself starts collection, with a pass each second, by DMA, on all 54 ports.
    EXPECT_EQ(soc()->counter_interval, 1000000);
    EXPECT_EQ(soc()->counter_flags, COUNTER_FLAG_DMA);
    EXPECT_EQ(soc()->counter_pbmp.pbits[0], 0xFFFFFFFFu);
    EXPECT_EQ(soc()->counter_pbmp.pbits[1], 0x003FFFFFu);
    // Stopped here so that the thread check after the next init shows whether that init started
    // one.
    EXPECT_EQ(soc_counter_stop(0), 0);

    // The statistics init programs its selections through the attached switch unit.
    sal_boot_flags_set(BOOT_F_EMULATION);
    EXPECT_EQ(dsw_esw_stat_init(0), 0);
    // Under the emulation flag the interval is 0 and no thread is started.
    EXPECT_EQ(soc()->counter_interval, 0);
    EXPECT_EQ(soc()->counter_thread, SAL_THREAD_ERROR);
    apiDown();
}

}  // namespace

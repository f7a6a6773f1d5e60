// Unit attach and detach: the records and their reuse, the description chosen, the interrupt
// connection, the table limits with the "memmax_" properties, the timeouts, the per-port gaps,
// and a failed attach that leaves nothing of itself behind.
#include <string>

#include "host/os/internal/host_kernel.h"
#include "soc/drv/info.h"
#include "soc/drv/intr.h"
#include "soc/drv/ipoll.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/property.h"
#include "test/soc/drv/unit_fixture.h"
#include "test/support/test_kernel.h"

namespace {

using soctest::ScopedConfig;

class AttachTest : public soctest::UnitTest {};

TEST_F(AttachTest, AttachConnectsTheInterruptAndMarksTheUnit) {
    ASSERT_EQ(soctest::attachFake(), 0);
    EXPECT_NE(soctest::messagesOf(DK_CM_PCI).find("soc_attach: unit 0\n"), std::string::npos);
    EXPECT_EQ(soc()->soc_flags & (SOC_F_ATTACHED | SOC_F_POLLED), SOC_F_ATTACHED);
    EXPECT_EQ(soc_ndev_attached, 1);
    EXPECT_EQ(soctest::fake().isr, soc_intr);
    EXPECT_EQ(soctest::fake().isr_data, nullptr);  // unit 0
    EXPECT_EQ(soc()->chip_driver, &soc_driver_dir56218_a0);
    EXPECT_NE(soc()->chip_funs, nullptr);
    EXPECT_EQ(SOC_PERSIST(0)->persist_version, 1);
    // Every source masked, in the record and the chip.
    EXPECT_EQ(soc()->irq_mask, 0u);
    EXPECT_EQ(soctest::fake().writesTo(0x148).front(), 0u);
    // Locks and semaphores of the chip's features.
    for (sal_mutex_id m :
         {soc()->soc_control_lock, soc()->schan_mutex, soc()->miim_mutex, soc()->table_dma_mutex,
          soc()->tslam_dma_mutex, soc()->counter_lock, soc()->schan_intr, soc()->miim_intr,
          soc()->table_dma_intr, soc()->tslam_dma_intr, soc()->arl_notify, soc()->l2x_timer_sem,
          soc()->l2x_del_sync, soc()->l2x_lock}) {
        EXPECT_NE(m, nullptr);
    }
    for (sal_sem_id s : soc()->mem_cmd_intr) EXPECT_EQ(s, nullptr);  // no mem_cmd feature
    EXPECT_NE(soc()->mem_state[L2Xm].lock, nullptr);
    EXPECT_NE(soc()->mem_state[0].lock, nullptr);  // every id has one
    EXPECT_EQ(soc()->l2x_pid, SAL_THREAD_ERROR);
    EXPECT_EQ(soc()->arl_rate_limit, 3000);
    EXPECT_EQ(soc()->arl_resync_delay, 3000000);
    EXPECT_EQ(soc()->schan_intr_enb, 1);
    EXPECT_EQ(soc()->schan_error_block, 250000);
    EXPECT_EQ(soc()->miim_intr_enb, 1);
    EXPECT_EQ(soc()->table_dma_timeout, 1000000);
    EXPECT_EQ(soc()->table_dma_intr_enb, 1);
    EXPECT_EQ(soc()->link_mask1.pbits[0], 0xffffffffu);
    EXPECT_EQ(soc()->link_mask2.pbits[1], 0x3fffffu);
    EXPECT_EQ(SOC_PERSIST(0)->link_fwd.pbits[0], 0u);
    for (int port = 0; port < 54; ++port) {
        const soc_ifg_settings_t &ifg = SOC_PERSIST(0)->port_ifg[port];
        for (int gap : {ifg.half_10, ifg.half_100, ifg.half_1000, ifg.half_2500, ifg.full_10,
                        ifg.full_100, ifg.full_1000, ifg.full_2500, ifg.full_10000}) {
            EXPECT_EQ(gap, 96) << port;
        }
    }
    EXPECT_EQ(soc_attached(0), 1);
}

TEST_F(AttachTest, SecondAttachChangesNothing) {
    ASSERT_EQ(soctest::attachFake(), 0);
    sal_mutex_id schan = soc()->schan_mutex;
    soc_persist_t *persist = SOC_PERSIST(0);
    persist->mmu_debug = 5;
    soctest::clearMessages();
    EXPECT_EQ(soc_attach(0), 0);
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find("soc_attach: unit 0 already attached\n"),
              std::string::npos);
    EXPECT_EQ(soc()->schan_mutex, schan);
    EXPECT_EQ(SOC_PERSIST(0), persist);
    EXPECT_EQ(persist->mmu_debug, 5);
    EXPECT_EQ(soc_ndev_attached, 1);
}

TEST_F(AttachTest, DetachAndReattachReuseTheRecords) {
    EXPECT_EQ(soc_detach(0), -3);  // not attached
    EXPECT_EQ(soc_detach(5), -3);  // no such unit
    EXPECT_EQ(soc_detach(-1), -3);
    ASSERT_EQ(soctest::attachFake(), 0);
    soc_control_t *record = soc();
    soc_persist_t *persist = SOC_PERSIST(0);
    persist->mmu_debug = 5;
    soc()->stats.intr_count = 9;
    soctest::clearMessages();
    EXPECT_EQ(soc_detach(0), 0);
    EXPECT_NE(soctest::messagesOf(DK_CM_PCI).find("Detaching\n"), std::string::npos);
    EXPECT_EQ(soc()->soc_flags & SOC_F_ATTACHED, 0u);
    EXPECT_EQ(soc_ndev_attached, 0);
    EXPECT_EQ(soc_attached(0), 0);
    EXPECT_EQ(soc()->schan_mutex, nullptr);
    EXPECT_EQ(soc()->mem_state[0].lock, nullptr);
    EXPECT_EQ(soc()->l2x_lock, nullptr);
    EXPECT_EQ(soc_detach(0), -3);
    soc_cm_device[0].vectors.interrupt_connect = nullptr;

    ASSERT_EQ(soctest::attachFake(), 0);
    EXPECT_EQ(soc(), record);
    EXPECT_EQ(SOC_PERSIST(0), persist);
    EXPECT_EQ(persist->mmu_debug, 0);  // the persistent record is cleared at every attach
    EXPECT_EQ(soc()->stats.intr_count, 0u);
    EXPECT_NE(soc()->schan_mutex, nullptr);
}

TEST_F(AttachTest, UnknownDeviceHasNoDriver) {
    EXPECT_EQ(soctest::attachFake(0x1234), -16);
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find(
                  "soc_attach: unit 0 has no driver (device 0x1234 rev 0x01)\n"),
              std::string::npos);
    EXPECT_EQ(soc_attached(0), 0);
}

TEST_F(AttachTest, RemoteCpuLeavesOutTheDmaFeatures) {
    ScopedConfig cfg;
    cfg.set("pci2eb_override", "1");
    ASSERT_EQ(soctest::attachFake(), 0);
    EXPECT_EQ(soc()->remote_cpu, 1);
    EXPECT_EQ(soc_feature(0, soc_feature_table_dma), 0);
    EXPECT_EQ(soc()->table_dma_mutex, nullptr);
    EXPECT_EQ(soc()->tslam_dma_intr, nullptr);
}

TEST_F(AttachTest, TableLimitsAndTheirProperties) {
    struct {
        const char *name;
        const char *value;
        soc_mem_t mem;
        int index_max;
        bool refused;
    } cases[] = {
        {"memmax_FP_TCAM", "511", FP_TCAMm, 511, false},
        {"memmax_FP_TCAM", "0", FP_TCAMm, 0, false},
        {"memmax_FP_TCAM.0", "100", FP_TCAMm, 100, false},
        {"memmax_FP_TCAM", "1023", FP_TCAMm, 1023, false},
        {"memmax_FP_TCAM", "1024", FP_TCAMm, 1023, true},  // only lowering
        {"memmax_FP_TCAM", "-1", FP_TCAMm, 1023, true},    // below the first index
        {"memmax_L2_ENTRY", "4095", L2Xm, 4095, false},    // the upper-case name of L2X
        {"memmax_", "5", FP_TCAMm, 1023, false},           // no table has an empty name
    };
    for (const auto &c : cases) {
        ScopedConfig cfg;
        cfg.set(c.name, c.value);
        soctest::clearMessages();
        ASSERT_EQ(soctest::attachFake(), 0);
        std::string what = std::string(c.name) + "=" + c.value;
        EXPECT_EQ(SOC_MEM_INDEX_MAX(0, c.mem), c.index_max) << what;
        std::string warn = soctest::messagesOf(DK_CM_WARN);
        EXPECT_EQ(warn.find("refused") != std::string::npos, c.refused) << what << ": " << warn;
        soctest::unitDown();
    }
    // The table's own name first: the upper-case form counts only while it changes nothing.
    {
        ScopedConfig cfg;
        cfg.set("memmax_L2X", "8191");
        cfg.set("memmax_L2_ENTRY", "100");
        ASSERT_EQ(soctest::attachFake(), 0);
        EXPECT_EQ(SOC_MEM_INDEX_MAX(0, L2Xm), 100);
        soctest::unitDown();
        cfg.set("memmax_L2X", "200");
        ASSERT_EQ(soctest::attachFake(), 0);
        EXPECT_EQ(SOC_MEM_INDEX_MAX(0, L2Xm), 200);
    }
    soctest::unitDown();
    ASSERT_EQ(soctest::attachFake(), 0);
    EXPECT_EQ(SOC_MEM_INDEX_MAX(0, 0), -1);  // an id the chip lacks
    EXPECT_EQ(SOC_MEM_INDEX_MAX(0, MMU_XQ53m), 511);
}

TEST_F(AttachTest, SmallerPartsHaveSmallerFieldTables) {
    ScopedConfig cfg;
    cfg.set("memmax_FP_POLICY_TABLE", "300");  // above the part's 255: refused
    ASSERT_EQ(soctest::attachFake(0xc716), 0);
    for (soc_mem_t mem : {FP_COUNTER_TABLEm, FP_METER_TABLEm, FP_POLICY_TABLEm, FP_TCAMm}) {
        EXPECT_EQ(SOC_MEM_INDEX_MAX(0, mem), 255) << mem;
    }
    EXPECT_EQ(soc_feature(0, soc_feature_l3), 0);
    soctest::unitDown();
    ASSERT_EQ(soctest::attachFake(0xc71b), 0);
    EXPECT_EQ(SOC_MEM_INDEX_MAX(0, FP_TCAMm), 511);
    soctest::unitDown();
    ASSERT_EQ(soctest::attachFake(0xb219), 0);
    EXPECT_EQ(SOC_MEM_INDEX_MAX(0, FP_TCAMm), 1023);
}

TEST_F(AttachTest, TimeoutsByBootFlagsAndProperties) {
    struct {
        unsigned flags;
        int schan;
        int miim;
        int bist;
    } cases[] = {
        {0, 300000, 300000, 1000},
        {0x10000, 3000000, 3000000, 60000},
        {0x20000, 40000000, 40000000, 1200000},
        {0x80000, 40000000, 40000000, 1200000},
        {0x90000, 3000000, 3000000, 60000},
    };
    qeltest::ScopedTimeScale fast(20);  // the attaches' waits, target time: 9.6 s of it at scale 1
    for (const auto &c : cases) {
        sal_boot_flags_set(c.flags);
        ASSERT_EQ(soctest::attachFake(), 0);
        EXPECT_EQ(soc()->schan_timeout, c.schan) << c.flags;
        EXPECT_EQ(soc()->miim_timeout, c.miim) << c.flags;
        EXPECT_EQ(soc()->bist_timeout, c.bist) << c.flags;
        soctest::unitDown();
    }
    sal_boot_flags_set(0x10000);
    ScopedConfig cfg;
    cfg.set("schan_timeout_usec", "1234");
    cfg.set("miim_timeout_usec.0", "99");
    cfg.set("bist_timeout_msec.DIR56218_A0", "7");
    cfg.set("schan_error_block_usec", "0");
    ASSERT_EQ(soctest::attachFake(), 0);
    EXPECT_EQ(soc()->schan_timeout, 1234);
    EXPECT_EQ(soc()->miim_timeout, 99);
    EXPECT_EQ(soc()->bist_timeout, 7);
    EXPECT_EQ(soc()->schan_error_block, 0);
}

TEST_F(AttachTest, PolledModeConnectsThePoller) {
    ScopedConfig cfg;
    cfg.set("polled_irq_mode", "1");
    cfg.set("polled_irq_delay", "1000");
    ASSERT_EQ(soctest::attachFake(), 0);
    EXPECT_EQ(soc()->soc_flags & SOC_F_POLLED, SOC_F_POLLED);
    EXPECT_EQ(soctest::fake().isr, nullptr);  // the line stays unconnected
    EXPECT_EQ(soc_ipoll_handlers[0].handler, soc_intr);
    EXPECT_EQ(soc_ipoll_units, 1);
    soc_intr_enable(0, 0x10);
    EXPECT_EQ(soc()->irq_mask, 0x10u);
    EXPECT_EQ(soctest::fake().writesTo(0x148).back(), 0u);
    soctest::unitDown();
    EXPECT_EQ(soc_ipoll_handlers[0].handler, nullptr);
    EXPECT_EQ(soc_ipoll_units, 0);
    EXPECT_EQ(soc()->soc_flags & SOC_F_POLLED, 0u);
}

// Memory for objects of the kernel comes from one pool; a pool that runs dry in the middle of
// attach makes a lock creation fail there.
class PoolLimit {
  public:
    explicit PoolLimit(size_t freeBytes) : saved_(host::memoryPoolSize()) {
        host::setMemoryPoolSize(saved_ - host::memoryPoolFree() + freeBytes);
    }
    ~PoolLimit() { host::setMemoryPoolSize(saved_); }
    PoolLimit(const PoolLimit &) = delete;
    PoolLimit &operator=(const PoolLimit &) = delete;

  private:
    size_t saved_;
};

void idleHandler(void *) {}

size_t semaphoreCharge() {
    size_t before = host::memoryPoolFree();
    sal_sem_id s = sal_sem_create("probe", 1, 0);
    size_t charge = before - host::memoryPoolFree();
    sal_sem_destroy(s);
    return charge;
}

TEST_F(AttachTest, FailedAttachUndoesWhatItDid) {
    // Records exist from earlier attaches; what a failed attach makes must all go again.
    ASSERT_EQ(soctest::attachFake(), 0);
    soctest::unitDown();
    size_t charge = semaphoreCharge();
    ASSERT_GT(charge, 0u);
    struct {
        int objects;  // kernel objects the pool still has room for
        bool polled;
    } cases[] = {
        {2, false},    // among the first three mutexes
        {300, true},   // among the table locks, polled
        {527, false},  // past the mark as attached: at the S-channel semaphore
        {530, true},   // the ARL semaphore
    };
    for (const auto &c : cases) {
        ScopedConfig cfg;
        // A unit that stays connected keeps the poller's thread, so the attempt starts none.
        if (c.polled) {
            cfg.set("polled_irq_mode", "1");
            soc_ipoll_connect(5, idleHandler, nullptr);
        }
        size_t before = host::memoryPoolFree();
        soctest::clearMessages();
        int rv;
        {
            PoolLimit limit(charge * size_t(c.objects) + charge / 2);
            rv = soctest::attachFake();
        }
        EXPECT_EQ(rv, -2) << c.objects;
        EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find("soc_attach: unit 0 failed\n"),
                  std::string::npos)
            << c.objects;
        EXPECT_EQ(soc_attached(0), 0) << c.objects;
        EXPECT_EQ(soc_ndev_attached, 0) << c.objects;
        EXPECT_EQ(soctest::fake().isr, nullptr) << c.objects;
        EXPECT_EQ(soc_ipoll_handlers[0].handler, nullptr) << c.objects;
        EXPECT_EQ(soc_ipoll_units, c.polled ? 1 : 0) << c.objects;
        EXPECT_EQ(soc()->soc_flags & SOC_F_POLLED, 0u) << c.objects;
        EXPECT_EQ(soc()->schan_mutex, nullptr) << c.objects;
        EXPECT_EQ(soc()->mem_state[100].lock, nullptr) << c.objects;
        soctest::unitDown();
        EXPECT_EQ(host::memoryPoolFree(), before) << c.objects;  // nothing of it stays charged
        soc_ipoll_disconnect(5);
    }
    // And the unit attaches afterwards.
    ASSERT_EQ(soctest::attachFake(), 0);
    EXPECT_NE(soc()->schan_mutex, nullptr);
}

}  // namespace

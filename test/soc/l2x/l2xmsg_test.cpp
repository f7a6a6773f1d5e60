// L2 change notification over the chip model: the scan thread reporting what the chip learns,
// moves and ages, the marks of software deletes, the per-port age engine, the modification FIFO
// and its thread, and the model's learn modes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "host/chip/l2_engine.h"
#include "sal/core/thread.h"
#include "soc/drv/intr.h"
#include "soc/property.h"
#include "test/soc/l2x/l2_fixture.h"

namespace {

using l2test::Change;
using l2test::Entry;
using l2test::field;
using l2test::kStation;
using l2test::makeEntry;
using l2test::send;

// A whole pass of the scan at 100 ms a chunk and time ten times as fast: 8 chunks, 80 ms.
constexpr int kInterval = 100000;
// Ten seconds of target time, many passes: the bound of a wait that ends as soon as its change is
// reported, and of a settle; an emulated build runs a pass in far more target time than a native
// one.
constexpr int kPassTicks = 600;

class L2xMsgTest : public l2test::L2Test {
  protected:
    void startScan() {
        ASSERT_EQ(soc_l2x_register(0, l2test::Recorder::callback, &rec), 0);
        ASSERT_EQ(soc_l2x_start(0, 0, kInterval), 0);
    }
    // Waits for a pass and more: whatever was due is reported.
    static void settle() {
        qeltest::waitFor([] { return false; }, kPassTicks);
    }
    qeltest::ScopedTimeScale scale_{10};
};

TEST_F(L2xMsgTest, ScanReportsLearnMoveAndAgeOut) {
    startScan();
    char name[16] = {};
    sal_thread_name(soc()->l2x_pid, name, sizeof(name));
    EXPECT_STREQ(name, "dswL2X.0");
    int prio = 0;
    taskPriorityGet(soc()->l2x_pid, &prio);
    EXPECT_EQ(prio, 50);

    send(6, "from_station");
    ASSERT_TRUE(waitChanges(1, kPassTicks));
    settle();
    ASSERT_EQ(rec.count(), 1u);  // once
    Change learned = rec.at(0);
    EXPECT_FALSE(learned.hasOld);
    ASSERT_TRUE(learned.hasNew);
    const uint32_t *e = learned.newE.data();
    EXPECT_EQ(field(e, VLAN_IDf), 1u);
    EXPECT_EQ(field(e, MODULE_IDf), 0u);
    EXPECT_EQ(field(e, PORT_TGIDf), 6u);
    EXPECT_EQ(field(e, HITSAf), 1u);

    // The station moves to port 7: the same key, changed.
    send(7, "from_station");
    ASSERT_TRUE(waitChanges(2, kPassTicks));
    Change moved = rec.at(1);
    ASSERT_TRUE(moved.hasOld && moved.hasNew);
    EXPECT_EQ(field(moved.oldE.data(), PORT_TGIDf), 6u);
    EXPECT_EQ(field(moved.newE.data(), PORT_TGIDf), 7u);

    // Silence with aging every second: a pass clears HITSA (a change), the next removes it.
    rec.clear();
    ASSERT_EQ(SOC_CONTROL(0)->chip_funs->age_timer_set(0, 1, 1), 0);
    ASSERT_TRUE(qeltest::waitFor(
        [&] {
            for (size_t i = 0; i < rec.count(); ++i) {
                if (rec.at(i).hasOld && !rec.at(i).hasNew) return true;
            }
            return false;
        },
        5 * kPassTicks));
    Entry found{};
    EXPECT_EQ(lookup(kStation, 1, &found), -1);
}

// A hit bit alone is a change only with "l2xmsg_shadow_hit_bits" 1.
TEST_F(L2xMsgTest, DestinationHitIsReportedOnlyWithShadowHitBits) {
    for (int hitBits : {1, 0}) {
        soc_l2x_stop(0);
        ASSERT_EQ(soc_fb_l2x_delete_all(0), 0);
        rec.clear();
        soc()->l2x_shadow_hit_bits = hitBits;
        startScan();
        send(6, "from_station");
        ASSERT_TRUE(waitChanges(1, kPassTicks)) << hitBits;
        send(7, "to_station");  // to the station: HITDA set
        settle();
        Entry found{};
        ASSERT_GE(lookup(kStation, 1, &found), 0);
        EXPECT_EQ(field(found.data(), HITDAf), 1u);
        ASSERT_EQ(rec.count(), size_t(1 + hitBits)) << hitBits;
        if (hitBits == 1) {
            Change hit = rec.at(1);
            ASSERT_TRUE(hit.hasOld && hit.hasNew);
            EXPECT_EQ(field(hit.oldE.data(), HITDAf), 0u);
            EXPECT_EQ(field(hit.newE.data(), HITDAf), 1u);
        }
    }
}

// Deleted by software and learned again identically before the scan looks: (e, e).
TEST_F(L2xMsgTest, SyncDeleteReportsAnEntryLearnedAgain) {
    startScan();
    send(6, "from_station");
    ASSERT_TRUE(waitChanges(1, kPassTicks));
    settle();
    Entry stored{};
    int index = lookup(kStation, 1, &stored);
    ASSERT_GE(index, 0);
    // The scan reads no chunk while the table lock is held.
    soc_mem_lock(0, L2Xm);
    ASSERT_EQ(soc_fb_l2x_delete(0, stored.data()), 0);
    ASSERT_EQ(soc_l2x_sync_delete(0, stored.data(), index), 0);
    send(6, "from_station");
    soc_mem_unlock(0, L2Xm);
    ASSERT_TRUE(waitChanges(2, kPassTicks));
    Change again = rec.at(1);
    ASSERT_TRUE(again.hasOld && again.hasNew);
    EXPECT_EQ(again.oldE, stored);
    EXPECT_EQ(again.newE, stored);
    EXPECT_EQ(soc_l2x_sync_delete(0, stored.data(), 8192), -4);
}

// Trunk stations carry T (bit 6 of TGID_PORT) with the id's low bits, the rest in MODULE_ID.
TEST_F(L2xMsgTest, SyncDeleteByTrunkMarksTheEngineEncoding) {
    rec.mac = 0;
    struct Station {
        uint64_t mac;
        int tgidPort;
        bool isStatic;
        bool marked;
    };
    const Station stations[] = {
        {0x020000000001ull, 0x45, false, true},   // trunk 5
        {0x020000000002ull, 0x45, true, false},   // trunk 5, static: flags 0 leave it
        {0x020000000003ull, 0x25, false, false},  // port 37, not a trunk
        {0x020000000004ull, 0x05, false, false},  // port 5
    };
    for (const Station &s : stations) {
        Entry e = makeEntry(s.mac, 1, s.tgidPort, s.isStatic);
        ASSERT_EQ(soc_fb_l2x_insert(0, e.data()), 0);
    }
    startScan();
    ASSERT_TRUE(waitChanges(4, kPassTicks));
    settle();
    rec.clear();
    ASSERT_EQ(soc_l2x_sync_delete_by_trunk(0, 5, 0), 0);
    settle();
    ASSERT_EQ(rec.count(), 1u);
    Change c = rec.at(0);
    ASSERT_TRUE(c.hasOld && c.hasNew);
    EXPECT_EQ(l2test::macOf(c.newE.data()), stations[0].mac);
    EXPECT_EQ(c.oldE, c.newE);
    // By port, by VLAN: the marks follow the same walk. The table lock keeps the scan from
    // taking the port's mark between the two, which would report that station twice.
    rec.clear();
    soc_mem_lock(0, L2Xm);
    EXPECT_EQ(soc_l2x_sync_delete_by_port(0, 0, 5, 0), 0);
    EXPECT_EQ(soc_l2x_sync_delete_by_vlan(0, 1, 1), 0);  // statics too: all four
    soc_mem_unlock(0, L2Xm);
    settle();
    EXPECT_EQ(rec.count(), 4u);
}

TEST_F(L2xMsgTest, PortAgeRemovesWhatItsModeSelects) {
    namespace ppa = chip::layout::reg::PER_PORT_AGE_CONTROL;
    // A: port 6 VLAN 1 static; B: port 6 VLAN 1; C: port 7 VLAN 1; D: port 6 VLAN 2.
    const Entry entries[] = {makeEntry(0xa, 1, 6, true), makeEntry(0xb, 1, 6), makeEntry(0xc, 1, 7),
                             makeEntry(0xd, 2, 6)};
    struct Case {
        uint32_t mode, port, vlan, exclStatic;
        const char *left;  // the entries that stay
    };
    const Case cases[] = {
        {0, 6, 0, 1, "AC"},
        {0, 6, 0, 0, "C"},
        {1, 0, 2, 1, "ABC"},
        {2, 6, 1, 0, "CD"},
    };
    for (const Case &c : cases) {
        for (const Entry &e : entries) ASSERT_EQ(soc_fb_l2x_insert(0, e.data()), 0);
        uint32_t control = ppa::PPA_MODE.put(c.mode) | ppa::TGID_PORT.put(c.port) |
                           ppa::VLAN_ID.put(c.vlan) | ppa::EXCL_STATIC.put(c.exclStatic);
        ASSERT_EQ(soc_l2x_port_age(0, control), 0) << c.left;
        std::string left;
        for (int i = 0; i < 4; ++i) {
            Entry found{};
            if (lookup(0xa + uint64_t(i), i == 3 ? 2 : 1, &found) >= 0) left += char('A' + i);
        }
        EXPECT_EQ(left, c.left);
        uint32_t value = 0;
        ASSERT_EQ(
            soc_reg32_read(0, soc_reg_addr(0, PER_PORT_AGE_CONTROLr, REG_ANY_PORT, 0), &value), 0);
        EXPECT_EQ(ppa::START.get(value), 0u);
        EXPECT_EQ(ppa::COMPLETE.get(value), 1u);
        ASSERT_EQ(soc_fb_l2x_delete_all(0), 0);
    }
}

TEST_F(L2xMsgTest, ScanEndsAfterTooManyDmaErrors) {
    startScan();
    ASSERT_EQ(board::controlExecute("chip-fault tdma-error 5"), "tdma-error 5");
    ASSERT_TRUE(
        qeltest::waitFor([] { return soc_l2x_running(0, nullptr, nullptr) == 0; }, 2 * kPassTicks));
    const std::string errors = soctest::messagesOf(DK_CM_ERR);
    EXPECT_EQ(soctest::countOf(errors, "soc_l2x_thread: DMA failed: "), 5);
    EXPECT_NE(errors.find("soc_l2x_thread: Too many errors\n"), std::string::npos);
    EXPECT_EQ(soc_l2x_stop(0), 0);  // no thread: at once
}

TEST_F(L2xMsgTest, ChunksWithoutWholeBucketsAreRefused) {
    soctest::ScopedConfig cfg;
    for (const char *chunks : {"3", "0"}) {
        cfg.set("l2xmsg_chunks", chunks);
        soctest::clearMessages();
        EXPECT_EQ(soc_l2x_start(0, 0, kInterval), -4) << chunks;
        EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
                  std::string("soc_l2x_start: bad l2xmsg_chunks ") + chunks + "\n");
        EXPECT_EQ(soc_l2x_running(0, nullptr, nullptr), 0);
    }
}

// A callback that ends notification runs on the thread: the stop does not wait for itself.
TEST_F(L2xMsgTest, StopFromACallbackEndsTheThread) {
    static int stopResult;
    stopResult = 1;
    auto stopper = [](int unit, uint32_t *, uint32_t *, void *) {
        stopResult = soc_l2x_stop(unit);
    };
    ASSERT_EQ(soc_l2x_register(0, stopper, nullptr), 0);
    ASSERT_EQ(soc_l2x_start(0, 0, kInterval), 0);
    send(6, "from_station");
    ASSERT_TRUE(
        qeltest::waitFor([] { return soc_l2x_running(0, nullptr, nullptr) == 0; }, 2 * kPassTicks));
    EXPECT_EQ(stopResult, 0);
    EXPECT_EQ(soc_l2x_unregister(0, stopper, nullptr), 0);
    EXPECT_EQ(soc_l2x_unregister(0, stopper, nullptr), -7);
}

TEST_F(L2xMsgTest, RegisterKeepsThreeSlotsAndNoDuplicate) {
    // The shadow's callback holds the first slot.
    int a = 0, b = 0;
    EXPECT_EQ(soc_l2x_register(0, l2test::Recorder::callback, &a), 0);
    EXPECT_EQ(soc_l2x_register(0, l2test::Recorder::callback, &a), 0);
    EXPECT_EQ(soc_l2x_register(0, l2test::Recorder::callback, &b), 0);
    EXPECT_EQ(soc_l2x_register(0, l2test::Recorder::callback, &rec), -2);
    EXPECT_EQ(soc_l2x_register(0, l2test::Recorder::callback, &a), -2);  // full before duplicate
    EXPECT_EQ(soc_l2x_unregister(0, l2test::Recorder::callback, &a), 0);
    EXPECT_EQ(soc_l2x_unregister(0, l2test::Recorder::callback, &b), 0);
}

// The chip's learn modes: 0 and 4 learn; 1 and 3 drop; 2 and 5 forward without learning.
TEST_F(L2xMsgTest, LearnModesOfTheIngressPort) {
    struct Case {
        int cml;
        bool learns, forwards;
    };
    const Case cases[] = {{0, true, true},   {1, false, false}, {2, false, true},
                          {3, false, false}, {4, true, true},   {5, false, true}};
    for (const Case &c : cases) {
        ASSERT_EQ(soc_fb_l2x_delete_all(0), 0);
        board::clearPeerFrames(8);
        setCml(6, c.cml);
        uint64_t cpu = cpuFrames();
        send(6, "from_station");
        Entry found{};
        EXPECT_EQ(lookup(kStation, 1, &found) >= 0, c.learns) << c.cml;
        EXPECT_EQ(board::peerFrames(8).size(), c.forwards ? 1u : 0u) << c.cml;
        // Every mode but 3 gives the CPU the frame: a copy (1, 4, 5) or the flood.
        EXPECT_EQ(cpuFrames() - cpu, c.cml == 3 ? 0u : 1u) << c.cml;
    }
}

class L2ModTest : public L2xMsgTest {
  protected:
    static uint32_t aux() {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, AUX_ARB_CONTROLr, REG_ANY_PORT, 0), &v), 0);
        return v;
    }
    static int count() {
        int n = -1;
        EXPECT_EQ(_soc_l2mod_fifo_get_count(0, &n), 0);
        return n;
    }
};

TEST_F(L2ModTest, FifoThreadReportsEachChange) {
    qeltest::ScopedTimeScale real(1);
    soctest::ScopedConfig cfg;
    cfg.set("l2xmsg_mode", "1");
    ASSERT_EQ(soc_l2x_register(0, l2test::Recorder::callback, &rec), 0);
    ASSERT_EQ(soc_l2x_start(0, 0, 3000000), 0);
    char name[16] = {};
    sal_thread_name(soc()->l2x_pid, name, sizeof(name));
    EXPECT_STREQ(name, "dswL2MOD.0");
    EXPECT_EQ(soc_reg_field_get(0, AUX_ARB_CONTROLr, aux(), L2_MOD_FIFO_ENABLEf), 1u);
    EXPECT_NE(soc()->irq_mask & IRQ_ARL_DMA_XFER, 0u);

    Entry station = makeEntry(kStation, 1, 9);
    struct Step {
        const char *what;
        std::function<void()> act;
        bool hasOld, hasNew;
    };
    const Step steps[] = {
        {"learn", [] { send(6, "from_station"); }, false, true},
        {"move", [] { send(7, "from_station"); }, true, true},
        {"age-out",
         [] {
             chip::switchChip().l2Engine().agePass();  // clears HITSA
             chip::switchChip().l2Engine().agePass();
         },
         true, false},
        {"insert", [&] { ASSERT_EQ(soc_fb_l2x_insert(0, station.data()), 0); }, false, true},
        {"delete", [&] { ASSERT_EQ(soc_fb_l2x_delete(0, station.data()), 0); }, true, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        // Well within the 3 s interval: the interrupt wakes the thread every time.
        ASSERT_TRUE(waitChanges(i + 1, 60)) << steps[i].what;
        Change c = rec.at(i);
        EXPECT_EQ(c.hasOld, steps[i].hasOld) << steps[i].what;
        EXPECT_EQ(c.hasNew, steps[i].hasNew) << steps[i].what;
        if (c.hasOld && c.hasNew) {
            EXPECT_EQ(c.oldE, c.newE) << steps[i].what;
        }
    }
    EXPECT_EQ(field(rec.at(1).newE.data(), PORT_TGIDf), 7u);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(soc_l2x_stop(0), 0);
    EXPECT_EQ(soc_reg_field_get(0, AUX_ARB_CONTROLr, aux(), L2_MOD_FIFO_ENABLEf), 0u);
    EXPECT_EQ(soc()->irq_mask & IRQ_ARL_DMA_XFER, 0u);
}

// The FIFO in the model, without the thread: full at 16, emptied by lock, read and unlock.
TEST_F(L2ModTest, FullFifoRefusesChangesUntilDrained) {
    ASSERT_EQ(_soc_l2mod_fifo_enable(0, 1), 0);
    for (int i = 0; i < 16; ++i) {
        Entry e = makeEntry(0x100 + uint64_t(i), 1, 9);
        ASSERT_EQ(soc_fb_l2x_insert(0, e.data()), 0) << i;
    }
    EXPECT_EQ(count(), 16);
    Entry more = makeEntry(0x200, 1, 9);
    soctest::clearMessages();
    EXPECT_EQ(soc_fb_l2x_insert(0, more.data()), -10);
    EXPECT_EQ(soctest::messagesOf(DK_CM_SOCMEM), "Insert table[L2Xm]: Modfifo full\n");
    Entry first = makeEntry(0x100, 1, 9);
    EXPECT_EQ(soc_fb_l2x_delete(0, first.data()), -10);
    send(6, "from_station");  // learning skips too
    Entry found{};
    EXPECT_EQ(lookup(kStation, 1, &found), -1);

    // The first record: an insert of its entry.
    uint32_t records[16][4] = {};
    ASSERT_EQ(_soc_l2mod_fifo_lock(0, 1), 0);
    ASSERT_EQ(soc_mem_read_range(0, L2_MOD_FIFOm, COPYNO_ALL, 0, 15, records), 0);
    ASSERT_EQ(_soc_l2mod_fifo_lock(0, 0), 0);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(soc_mem_field32_get(0, L2_MOD_FIFOm, records[0], OPERf), 0u);
    uint32_t data[4] = {};
    soc_mem_field_get(0, L2_MOD_FIFOm, records[0], WR_DATAf, data);
    EXPECT_EQ(l2test::macOf(data), 0x100u);
    EXPECT_EQ(soc_fb_l2x_insert(0, more.data()), 0);

    // Records that came after the lock was set stay.
    ASSERT_EQ(_soc_l2mod_fifo_lock(0, 1), 0);
    ASSERT_EQ(soc_fb_l2x_delete(0, more.data()), 0);
    ASSERT_EQ(_soc_l2mod_fifo_lock(0, 0), 0);
    EXPECT_EQ(count(), 1);
    ASSERT_EQ(soc_mem_read_range(0, L2_MOD_FIFOm, COPYNO_ALL, 0, 15, records), 0);
    EXPECT_EQ(soc_mem_field32_get(0, L2_MOD_FIFOm, records[0], OPERf), 3u);
}

TEST_F(L2ModTest, FifoThreadEndsAfterTooManyErrorsWithTheFifoOff) {
    qeltest::ScopedTimeScale real(1);
    soctest::ScopedConfig cfg;
    cfg.set("l2xmsg_mode", "1");
    ASSERT_EQ(soc_l2x_start(0, 0, 3000000), 0);
    chip::switchChip().tableEngineFail(chip::TableEngines::kTableDma, 5);
    // Each change wakes the thread, whose read fails; the unlock drops the records all the same.
    Entry e;
    for (int i = 0; i < 5; ++i) {
        e = makeEntry(0x300 + uint64_t(i), 1, 9);
        ASSERT_EQ(soc_fb_l2x_insert(0, e.data()), 0);
        ASSERT_TRUE(qeltest::waitFor(
            [&] {
                return soctest::countOf(soctest::messagesOf(DK_CM_ERR),
                                        "soc_l2mod_fifo_thread: DMA failed: ") == i + 1;
            },
            60))
            << i;
    }
    ASSERT_TRUE(qeltest::waitFor([] { return soc_l2x_running(0, nullptr, nullptr) == 0; }, 60));
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find("soc_l2mod_fifo_thread: Too many errors\n"),
              std::string::npos);
    EXPECT_EQ(soc_reg_field_get(0, AUX_ARB_CONTROLr, aux(), L2_MOD_FIFO_ENABLEf), 0u);
    EXPECT_EQ(soc()->irq_mask & IRQ_ARL_DMA_XFER, 0u);
    EXPECT_EQ(soc_fb_l2x_delete(0, e.data()), 0);  // nothing left full
}

}  // namespace

namespace {

// The control command: the valid entries with their destination and hit bits, and aging now.
TEST_F(L2xMsgTest, ControlCommandListsAndAges) {
    send(6, "from_station");
    Entry trunk = makeEntry(0x020000000009ull, 2, 0x45, true);
    ASSERT_EQ(soc_fb_l2x_insert(0, trunk.data()), 0);
    Entry found{};
    const int station = lookup(kStation, 1, &found);
    const int other = lookup(0x020000000009ull, 2, &found);
    ASSERT_GE(station, 0);
    ASSERT_GE(other, 0);
    const std::string stationLine =
        std::to_string(station) + " 00:00:5e:00:53:01 vlan 1 modid 0 port 6 hitda 0 hitsa ";
    const std::string trunkLine =
        std::to_string(other) +
        " 02:00:00:00:00:09 vlan 2 modid 0 trunk 5 static hitda 0 hitsa 0\n";
    std::string all = board::controlExecute("l2");
    EXPECT_NE(all.find(stationLine + "1\n"), std::string::npos) << all;
    EXPECT_NE(all.find(trunkLine), std::string::npos) << all;
    EXPECT_EQ(board::controlExecute("l2 2"), trunkLine);
    // The first pass clears the station's HITSA, the second removes it; statics stay.
    EXPECT_EQ(board::controlExecute("l2 age"), "aged 0");
    EXPECT_EQ(board::controlExecute("l2 1"), stationLine + "0\n");
    EXPECT_EQ(board::controlExecute("l2 age"), "aged 1");
    EXPECT_EQ(board::controlExecute("l2 1"), "");
    EXPECT_EQ(board::controlExecute("l2 4096").rfind("error: usage: l2", 0), 0u);
}

}  // namespace

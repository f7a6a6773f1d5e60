// The class-of-service front's checks and walks, and the modules this chip offers only through
// another layer or not at all.
#include <string>
#include <tuple>
#include <vector>

#include "dsw/api_info.h"
#include "dsw/dispatch.h"
#include "test/dsw/dsw_fixture.h"

namespace {

using dswtest::chipOutput;
using dswtest::trace;

// The chip-family calls a test sees: (slot, port, queue or priority, value).
std::vector<std::tuple<std::string, int, int, int>> &calls() {
    // The log is a function-local static, built on the first call and kept for the whole test
    // program. Entries from an earlier test would still be there, so SetUp clears it.
    static std::vector<std::tuple<std::string, int, int, int>> c;
    return c;
}
int failAt = -1;  // the call that fails with -1 (its index), or none

// Logs the call first and then decides its result, so a failing call is in the log too. The index
// of the new entry is the size less one: with failAt at 10, the eleventh call since the last clear
// returns -1. A failAt of -1 matches no index, so every call succeeds.
int record(const char *slot, int port, int queue, int value) {
    calls().emplace_back(slot, port, queue, value);
    return static_cast<int>(calls().size()) - 1 == failAt ? -1 : 0;
}
int configSet(int, int numq) {
    return record("config_set", 0, 0, numq);
}
int mappingSet(int, int port, int prio, int queue) {
    return record("mapping_set", port, prio, queue);
}
// The tuple has no field for a bitmap, so word 1 goes in the port field and word 0 in the queue
// field. A word of all ones reads as -1 after the cast to int.
int schedSet(int, pbmp_t pbm, int mode, const int *, int) {
    return record("sched_set", static_cast<int>(pbm.pbits[1]), static_cast<int>(pbm.pbits[0]),
                  mode);
}
// Keeps only the minimum. The maximum and the flags are dropped, so no check on the log tells
// anything about them.
int bandwidthSet(int, int port, int queue, uint32_t min, uint32_t, uint32_t) {
    return record("bandwidth_set", port, queue, static_cast<int>(min));
}
int bandwidthGet(int, int port, int queue, uint32_t *, uint32_t *, uint32_t *) {
    return record("bandwidth_get", port, queue, 0);
}

// Runs the front against a chip-family table whose class-of-service slots only log their
// arguments. What the front refuses itself leaves no entry, so the log tells a refusal in the
// front from a call that went through.
class FrontTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        // Has to come before the table is replaced: bring-up points mdsw_driver[0] at the family's
        // own table and would undo the exchange.
        ASSERT_EQ(dsw_init(0), 0);
        // A copy, so the slots not replaced below keep the family's functions, and
        // mdsw_zedovira_driver stays as it was for the tests that use it directly.
        fake_ = mdsw_zedovira_driver;
        fake_.mdsw_cosq_config_set = configSet;
        fake_.mdsw_cosq_mapping_set = mappingSet;
        fake_.mdsw_cosq_port_sched_set = schedSet;
        fake_.mdsw_cosq_port_bandwidth_set = bandwidthSet;
        fake_.mdsw_cosq_port_bandwidth_get = bandwidthGet;
        mdsw_driver[0] = &fake_;
        // Log, failure index and messages are reset last, so that a test sees only what its own
        // calls cause.
        calls().clear();
        failAt = -1;
        soctest::clearMessages();
    }
    // mdsw_driver[0] points into the fixture, so this table is valid only as long as the test
    // object lives.
    mdsw_driver_t fake_;
};

TEST_F(FrontTest, QueueCountAndMapping) {
    EXPECT_EQ(dsw_cosq_config_set(0, 0), -4);
    EXPECT_EQ(dsw_cosq_config_set(0, 9), -4);
    EXPECT_EQ(dsw_cosq_config_set(0, 1), 0);
    EXPECT_EQ(dsw_cosq_config_set(0, 8), 0);
    // Queue counts run from 1 to 8 but queue numbers from 0 to 7, so 8 is good as a count and
    // refused as a queue.
    EXPECT_EQ(dsw_cosq_mapping_set(0, 3, 8), -4);
    EXPECT_EQ(dsw_cosq_mapping_set(0, 3, 7), 0);
    EXPECT_EQ(dsw_cosq_port_mapping_set(0, 5, 2, -1), -4);
    EXPECT_EQ(dsw_cosq_port_mapping_set(0, 99, 2, 1), 0);  // the port is the chip family's
    // Of the eight calls above, only the four accepted ones are logged. The mapping call without a
    // port hands the slot -1 as its port.
    const std::vector<std::tuple<std::string, int, int, int>> want = {{"config_set", 0, 0, 1},
                                                                      {"config_set", 0, 0, 8},
                                                                      {"mapping_set", -1, 3, 7},
                                                                      {"mapping_set", 99, 2, 1}};
    EXPECT_EQ(calls(), want);
}

TEST_F(FrontTest, SchedulingBitmaps) {
    const int weights[8] = {};
    pbmp_t pbm = {};
    // Port 60 is bit 28 of word 1, beyond the unit's last port, 53. One such bit gets the whole
    // call refused before the slot is reached.
    pbm.pbits[1] = 1u << (60 - 32);
    EXPECT_EQ(dsw_cosq_port_sched_set(0, pbm, 1, weights, 0), -4);
    pbm = {};
    EXPECT_EQ(dsw_cosq_port_sched_set(0, pbm, 1, weights, 0), 0);  // an empty bitmap passes
    EXPECT_EQ(dsw_cosq_sched_set(0, 5, weights, 0), 0);            // every port of the unit
    // The call without a bitmap covers ports 0 to 53: word 0 is full and logged as -1, and word 1
    // has its low 22 bits set, 0x3fffff.
    const std::vector<std::tuple<std::string, int, int, int>> want = {
        {"sched_set", 0, 0, 1}, {"sched_set", 0x3fffff, -1, 5}};
    EXPECT_EQ(calls(), want);
}

TEST_F(FrontTest, BandwidthWalkAndTargets) {
    EXPECT_EQ(dsw_cosq_port_bandwidth_set(0, 54, 8, 100, 200, 0), -18);  // port before queue
    EXPECT_EQ(dsw_cosq_port_bandwidth_set(0, 5, 8, 100, 200, 0), -4);
    EXPECT_TRUE(calls().empty());
    // -1 stands for every port and every queue. The queue runs fastest, so a call's index is port
    // * 8 + queue: index 9 is port 1, queue 1, and the last, 431, is port 53, queue 7.
    EXPECT_EQ(dsw_cosq_port_bandwidth_set(0, -1, -1, 100, 200, 0), 0);
    ASSERT_EQ(calls().size(), 54u * 8u);  // every port, the CPU port included, every queue
    EXPECT_EQ(calls()[0], std::make_tuple(std::string("bandwidth_set"), 0, 0, 100));
    EXPECT_EQ(calls()[9], std::make_tuple(std::string("bandwidth_set"), 1, 1, 100));
    EXPECT_EQ(calls().back(), std::make_tuple(std::string("bandwidth_set"), 53, 7, 100));
    // Emptying the log also restarts the indexes that failAt is compared with.
    calls().clear();
    failAt = 10;  // port 1, queue 2
    EXPECT_EQ(dsw_cosq_port_bandwidth_set(0, -1, 3, 100, 200, 0), -1);
    // The walk stops at the first failure and returns its code: indexes 0 to 10 were called and
    // nothing after them.
    EXPECT_EQ(calls().size(), 11u);
    calls().clear();
    failAt = -1;
    uint32_t min = 0;
    uint32_t max = 0;
    uint32_t flags = 0;
    // Unlike the set, a get with -1 does not walk: it makes a single call, for port 0 and queue 0.
    EXPECT_EQ(dsw_cosq_port_bandwidth_get(0, -1, -1, &min, &max, &flags), 0);
    EXPECT_EQ(dsw_cosq_port_bandwidth_get(0, 54, 0, &min, &max, &flags), -18);
    EXPECT_EQ(dsw_cosq_port_bandwidth_get(0, 3, 8, &min, &max, &flags), -4);
    const std::vector<std::tuple<std::string, int, int, int>> want = {{"bandwidth_get", 0, 0, 0}};
    EXPECT_EQ(calls(), want);
}

TEST_F(FrontTest, DiscardIsNotOfferedHere) {
    mdsw_driver[0] = &mdsw_zedovira_driver;
    uint32_t flags = 0;
    int start = 0;
    EXPECT_EQ(dsw_cosq_discard_set(0, 1), -16);
    EXPECT_EQ(dsw_cosq_discard_get(0, &flags), -16);
    EXPECT_EQ(dsw_cosq_discard_port_set(0, -1, -1, 0x100, 1, 2, 3), -16);
    EXPECT_EQ(dsw_cosq_discard_port_get(0, -1, -1, 0x100, &start, &start, &start), -16);
    EXPECT_EQ(dsw_cosq_detach(0), 0);
}

TEST_F(FrontTest, NoChipFamilyTableYet) {
    // SetUp has already run the bring-up, so the pointer is taken away again to get the state
    // before a family is chosen.
    mdsw_driver[0] = nullptr;
    int numq = 0;
    EXPECT_EQ(dsw_cosq_config_get(0, &numq), -17);
    EXPECT_EQ(dsw_cosq_config_set(0, 4), -17);
}

TEST_F(FrontTest, AbsentModulesAnswerUnavailable) {
    int n = 0;
    for (const dsw_api_zero_call_t &c : dsw_api_zero_calls) {
        const std::string name = c.name;
        bool absent = false;
        // rfind with position 0 matches only at the start of the name, so a prefix in the middle
        // of a name does not count.
        for (const char *prefix : {"dmux_", "eav_", "filter_", "vpls_", "htls_", "mpls_"}) {
            absent = absent || name.rfind(prefix, 0) == 0;
        }
        if (!absent) continue;
        ++n;
        EXPECT_EQ(c.call(0), -16) << name;  // null pointers among the arguments too
    }
    // The exact count keeps the loop from passing with too few names matched, and shows when a
    // call enters or leaves these groups.
    EXPECT_EQ(n, 95);
    EXPECT_TRUE(soctest::messages().empty());
}

TEST_F(FrontTest, MetersNeedFilterMetering) {
    // 42 is a marker: it must survive both the refused call and the slot's own success, as neither
    // writes a meter number.
    int meter = 42;
    EXPECT_EQ(dsw_meter_create(0, 1, &meter), -16);
    EXPECT_EQ(dsw_ffpcounter_init(0), -16);
    EXPECT_EQ(meter, 42);
    EXPECT_TRUE(soctest::messages().empty());
    // The slot itself succeeds and warns under VERbose only.
    EXPECT_EQ(mdsw_zedovira_driver.mdsw_meter_create(0, 1, &meter), 0);
    EXPECT_EQ(meter, 42);
    EXPECT_EQ(chipOutput(DK_CM_VERBOSE),
              "WARNING: function dsw_fb_meter_create not implemented for Zedovira\n");
    // One message in all, so the slot printed nothing at another level.
    EXPECT_EQ(soctest::messages().size(), 1u);
}

int customCalls;
// Treats 2 as a get and any other value as a set. The value is built from the arguments, so unit
// 0, port 5, type 3 gives 53, and the results 7 and 8 show that the handler's own code reaches the
// caller.
int customHandler(int unit, int port, int setget, int type, int *value) {
    ++customCalls;
    if (setget == 2) *value = unit * 1000 + port * 10 + type;
    return setget == 2 ? 7 : 8;
}

TEST_F(FrontTest, CustomPortHandler) {
    customCalls = 0;
    int value = 0;
    EXPECT_EQ(dsw_custom_port_get(0, 5, 3, &value), -16);
    EXPECT_EQ(dsw_custom_register(0, customHandler), 0);
    EXPECT_EQ(dsw_custom_port_get(0, 5, 3, &value), 7);
    EXPECT_EQ(value, 53);
    EXPECT_EQ(dsw_custom_port_set(0, 5, 3, 1), 8);
    EXPECT_EQ(dsw_custom_unregister(0), 0);
    EXPECT_EQ(dsw_custom_port_get(0, 5, 3, &value), -16);
    EXPECT_EQ(dsw_custom_port_set(0, 5, 3, 1), -16);
    // Five port calls were made, but only the two between register and unregister reached the
    // handler.
    EXPECT_EQ(customCalls, 2);
}

TEST_F(FrontTest, I2cForwarders) {
    uint8_t data[4] = {};
    uint32_t len = sizeof(data);
    EXPECT_EQ(dsw_i2c_open(0, "eeprom0", 0, 100), -7);
    for (int devno : {-1, 35, 0, 34}) {
        // The read takes the length by pointer and the write by value, so the write is given
        // whatever the read left in len.
        EXPECT_EQ(dsw_i2c_read(0, devno, 0x10, data, &len), -4) << devno;
        EXPECT_EQ(dsw_i2c_write(0, devno, 0x10, data, len), -4) << devno;
        EXPECT_EQ(dsw_i2c_ioctl(0, devno, 1, data, 4), -4) << devno;
    }
}

TEST_F(FrontTest, IgmpSnoopingThroughTheSwitchControl) {
    int enable = 0;
    EXPECT_EQ(dsw_igmp_snooping_init(0), 0);
    dsw_debug_level |= DSW_DBG_API;
    EXPECT_EQ(dsw_igmp_snooping_enable_set(0, 1), 0);
    EXPECT_EQ(dsw_igmp_snooping_enable_get(0, &enable), 0);
    EXPECT_EQ(enable, 1);
    // Both snooping calls are carried by the switch control numbered 83; the trace shows the value
    // on the set but only dots on the get.
    EXPECT_NE(trace().find("API: dsw_switch_control_set(0,83,1) -> 0"), std::string::npos);
    EXPECT_NE(trace().find("API: dsw_switch_control_get(0,83,...) -> 0"), std::string::npos);
}

}  // namespace

// The configuration record in flash over the flash chip model: what a load takes from the stored
// record (its users, never its port blocks), when it falls back to the factory record and saves
// that, and that a save cut short at any point never loads as a damaged record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "diag/board/flash.h"
#include "diag/core/cli.h"
#include "diag/core/config.h"
#include "diag/core/syslog.h"
#include "host/board/flash.h"
#include "test/diag/core/output_capture.h"
#include "test/support/flash_board.h"

namespace {

using board::FlashChip;
constexpr uint32_t kConfigAt = 95 * 0x20000u;
constexpr uint32_t kCopyAt = 98 * 0x20000u;  // the record's second copy

std::vector<uint8_t> stored(const configRecord &r) {
    configRecord s;
    config_stored_form(&r, &s);
    const auto *b = reinterpret_cast<const uint8_t *>(&s);
    return {b, b + sizeof s};
}

configRecord withUser(const char *name, const char *password) {
    configRecord r = factory_config;
    configUser &u = r.user[4];
    u.inUse = 1;
    u.level = CONFIG_LEVEL_USER;
    std::strncpy(u.name, name, CONFIG_NAME_LEN - 1);
    std::strncpy(u.password, password, CONFIG_NAME_LEN - 1);
    return r;
}

bool sameUsers(const configRecord &a, const configRecord &b) {
    return std::memcmp(a.user, b.user, sizeof a.user) == 0;
}

class ConfigFlash : public OutputCapture {
  protected:
    qeltest::FlashBoardOnBus onBus_;
    void SetUp() override {
        OutputCapture::SetUp();
        ASSERT_NE(qeltest::flashBoardChip(), nullptr);
        qeltest::flashBoardFactory();
        ASSERT_EQ(diagFlash_init(), 1);
        diagConfigInit();
        output.clear();
    }
    void TearDown() override {
        qeltest::flashBoardFactory();
        diagConfigInit();
        OutputCapture::TearDown();
    }
    static FlashChip *chip() { return qeltest::flashBoardChip(); }
    bool tookFactory() const {
        return output.find("Empty or bad config found.\n") != std::string::npos;
    }
};

// A save writes the second copy first: a record that a cut left damaged gives way to the copy's
// users (the new ones), not to the factory's; the next save makes both whole again.
TEST_F(ConfigFlash, DamagedRecordGivesWayToItsSecondCopy) {
    configRecord newer = withUser("bob", "pw");
    qeltest::flashPut(kCopyAt, stored(newer));
    std::vector<uint8_t> cut = stored(withUser("amy", "pw"));
    cut[0] = 0xFF;  // its magic not yet programmed
    qeltest::flashPut(kConfigAt, cut);
    diagConfigInit();
    output.clear();
    config_load();
    EXPECT_FALSE(tookFactory()) << output;
    EXPECT_TRUE(sameUsers(current_config, newer));
    ASSERT_EQ(config_save(), 1);
    EXPECT_EQ(qeltest::flashBytes(kConfigAt, 1396), stored(newer));
    EXPECT_EQ(qeltest::flashBytes(kCopyAt, 1396), stored(newer));
}

TEST_F(ConfigFlash, LoadKeepsTheStoredUsersOrFallsBackToTheFactoryRecord) {
    configRecord ported = withUser("bob", "pw");
    ported.port[3].speed = 100;
    ported.port[3].shutdown = 1;
    configRecord erasedUser = withUser("bob", "pw");
    std::memset(&erasedUser.user[7], 0xFF, sizeof(configUser));  // cut before this entry
    configRecord openName = withUser("bob", "pw");
    std::memset(openName.user[4].name, 'x', CONFIG_NAME_LEN);  // no terminator
    configRecord badLevel = withUser("bob", "pw");
    badLevel.user[4].level = 7;
    configRecord looseFree = withUser("bob", "pw");
    looseFree.user[9].name[0] = 'q';  // a free entry that is not cleared
    configRecord badMagic = withUser("bob", "pw");
    badMagic.magic = 0xAABBCCDF;
    struct Case {
        const char *what;
        std::vector<uint8_t> flash;
        bool factory;
    };
    const Case cases[] = {
        {"erased area", std::vector<uint8_t>(sizeof(configRecord), 0xFF), true},
        {"stored record with changed ports", stored(ported), false},
        {"erased user entry", stored(erasedUser), true},
        {"name without terminator", stored(openName), true},
        {"unknown level", stored(badLevel), true},
        {"free entry not cleared", stored(looseFree), true},
        {"other magic", stored(badMagic), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qeltest::flashPut(kConfigAt, c.flash);
        qeltest::flashPut(kCopyAt, std::vector<uint8_t>(sizeof(configRecord), 0xFF));  // no copy
        diagConfigInit();
        output.clear();
        config_load();
        EXPECT_EQ(tookFactory(), c.factory) << output;
        const configRecord &want = c.factory ? factory_config : ported;
        EXPECT_TRUE(sameUsers(current_config, want));
        EXPECT_EQ(std::memcmp(current_config.port, factory_config.port, sizeof current_config.port),
                  0);
        // A factory start leaves the factory record stored.
        if (c.factory) {
            EXPECT_EQ(qeltest::flashBytes(kConfigAt, 1396), stored(factory_config));
        }
    }
}

TEST_F(ConfigFlash, SaveWritesTheStoredFormAndFailureIsReported) {
    current_config = withUser("ann", "s3");
    EXPECT_EQ(config_save(), 1);
    EXPECT_EQ(qeltest::flashBytes(kConfigAt, 1396), stored(current_config));
    // Without a recognised chip every flash routine refuses.
    chip()->setIds(0x89, 0x227E, 0x2221, 0x2201);
    EXPECT_EQ(diagFlash_init(), 0);
    output.clear();
    current_config.user[4].password[0] = 'X';
    EXPECT_EQ(config_save(), 0);
    chip()->resetIds();
    ASSERT_EQ(diagFlash_init(), 1);
    EXPECT_NE(output.find("Error: cannot write configuration to flash !\n"), std::string::npos);
    EXPECT_EQ(qeltest::flashBytes(kConfigAt, 1396), stored(withUser("ann", "s3")));
}

// A user change whose save fails is undone in memory, and the next start loads the old table
// whichever sector would not program: the copy (nothing written yet) or the record itself (the
// copy had taken the change and is written back).
TEST_F(ConfigFlash, AUserChangeWhoseSaveFailsIsUndoneInMemoryAndInFlash) {
    const configRecord old = withUser("ann", "s3");
    for (int failing : {98, 95}) {
        SCOPED_TRACE(failing);
        current_config = old;
        ASSERT_EQ(config_save(), 1);
        chip()->setFault(FlashChip::Op::program, FlashChip::Fault::fail, failing);
        configUser &e = current_config.user[4];
        const configUser before = e;
        std::strncpy(e.password, "n3w", CONFIG_NAME_LEN - 1);
        output.clear();
        EXPECT_EQ(config_save_user(&e, &before), 0);
        chip()->clearFaults();
        EXPECT_NE(output.find("Error: cannot write configuration to flash !\n"), std::string::npos);
        EXPECT_TRUE(sameUsers(current_config, old));
        current_config = factory_config;
        output.clear();
        config_load();
        EXPECT_FALSE(tookFactory()) << output;
        EXPECT_TRUE(sameUsers(current_config, old));
    }
    configUser &e = current_config.user[4];
    const configUser before = e;
    std::strncpy(e.password, "n3w", CONFIG_NAME_LEN - 1);
    EXPECT_EQ(config_save_user(&e, &before), 1);
    EXPECT_STREQ(current_config.user[4].password, "n3w");
    EXPECT_EQ(qeltest::flashBytes(kConfigAt, 1396), stored(current_config));
}

// The factory reset names the logged-in user in its log line; before any login there is none
// to index the user table with.
TEST_F(ConfigFlash, FactoryResetBeforeAndAfterALogin) {
    for (int who : {-1, 4}) {
        SCOPED_TRACE(who);
        current_config = withUser("bob", "pw");
        cliRun.loggedInUser = who;
        EXPECT_STREQ(config_user_name(), who < 0 ? "none" : "bob");
        uint32_t next = syslogWord(syslog_latest_msgs.next);
        EXPECT_EQ(config_to_factory_default(), 1);
        EXPECT_TRUE(sameUsers(current_config, factory_config));
        EXPECT_EQ(qeltest::flashBytes(kConfigAt, 1396), stored(factory_config));
        for (int i = 0; i < 600 && syslogWord(syslog_latest_msgs.next) == next; ++i) taskDelay(1);
        std::string logged = syslog_latest_msgs.slot[next].text;
        EXPECT_NE(logged.find(who < 0 ? "User \"none\": Configuration reset to factory defaults."
                                      : "User \"bob\": Configuration reset to factory defaults."),
                  std::string::npos)
            << logged;
    }
    cliRun.loggedInUser = -1;
}

// A factory reset whose save the flash refuses says so: the caller answers an error, not success.
TEST_F(ConfigFlash, AFactoryResetWhoseSaveFailsReturnsZero) {
    current_config = withUser("ann", "s3");
    ASSERT_EQ(config_save(), 1);
    for (int failing : {98, 95}) {
        SCOPED_TRACE(failing);
        chip()->setFault(FlashChip::Op::program, FlashChip::Fault::fail, failing);
        output.clear();
        EXPECT_EQ(config_to_factory_default(), 0);
        chip()->clearFaults();
        EXPECT_NE(output.find("Error: cannot write configuration to flash !\n"), std::string::npos);
    }
    EXPECT_EQ(config_to_factory_default(), 1);
    EXPECT_EQ(qeltest::flashBytes(kConfigAt, 1396), stored(factory_config));
}

// Power cuts at the points of a save that matter: the next load takes the new record when it is
// all there and the factory record otherwise, never a mix. A save is two writes of the sector
// (the record with its magic left erased, then the magic), each an erase and a program of every
// halfword in order; the points are those inside and at the ends of the record's halfwords.
// A save cut after any change of its flash (the copy's erase and programs, its magic, then the
// record's) loads the old users or the new ones, never the factory's; the new ones once the
// copy's magic is programmed.
TEST_F(ConfigFlash, SaveCutShortLoadsTheOldOrTheNewRecord) {
    configRecord old = withUser("ann", "s3");
    current_config = old;
    ASSERT_EQ(config_save(), 1);
    const uint32_t first = kConfigAt, span = kCopyAt + FlashChip::kSectorSize - kConfigAt;
    std::vector<uint8_t> area = qeltest::flashBytes(first, span);
    const std::vector<uint8_t> before = area;
    configRecord next = withUser("zed", "s4cret-pw");
    current_config = next;
    chip()->setRecording(true);
    ASSERT_EQ(config_save(), 1);
    std::vector<FlashChip::Change> log = chip()->takeRecording();
    chip()->setRecording(false);
    const size_t words = FlashChip::kSectorSize / 2, record = sizeof(configRecord) / 2;
    ASSERT_EQ(log.size(), 4 * (1 + words));
    std::vector<size_t> points;
    for (size_t phase = 0; phase < 4; ++phase) {
        size_t at = phase * (1 + words);
        for (size_t d : {size_t(0), size_t(1), size_t(2), record / 2, record, record + 1, words})
            points.push_back(at + d);
    }
    points.push_back(log.size());
    bool sawNew = false;
    size_t done = 0;
    for (size_t k : points) {
        SCOPED_TRACE(k);
        for (; done < k; ++done) {
            const FlashChip::Change &c = log[done];
            if (c.op == FlashChip::Op::erase) {
                std::fill(area.begin() + (c.offset - first),
                          area.begin() + (c.offset - first) + FlashChip::kSectorSize, 0xFF);
            } else {
                area[c.offset - first] &= uint8_t(c.value >> 8);
                area[c.offset - first + 1] &= uint8_t(c.value);
            }
        }
        qeltest::flashPut(first, area);
        diagConfigInit();
        output.clear();
        config_load();
        EXPECT_FALSE(tookFactory()) << output;
        bool isNew = sameUsers(current_config, next);
        EXPECT_TRUE(isNew || sameUsers(current_config, old));
        EXPECT_FALSE(sawNew && !isNew);  // once new, never old again
        sawNew = sawNew || isNew;
    }
    EXPECT_TRUE(sawNew);
    qeltest::flashPut(first, before);
}

}  // namespace

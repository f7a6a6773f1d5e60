// The diagnostics flash driver over the chip model: recognition by ids, refusal of everything
// without a chip, address handling and range checks without wrap, read-modify-write of whole
// sectors and what it costs, erase and program retries, the console commands, the configuration
// and crash-dump areas, and the chip lock and sector cache shared with the board-support driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bsp/flashDrv.h"
#include "bsp/nvRam.h"
#include "bsp/usrConfig.h"
#include "diag/board/flash.h"
#include "diag/board/flashImage.h"
#include "diag/core/cli.h"
#include "diag/core/config.h"
#include "diag/core/runner.h"
#include "diag/core/syslog.h"
#include "diag/core/tasks.h"
#include "host/board/bus.h"
#include "host/board/flash.h"
#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "host/os/shell.h"
#include "host/os/symlib.h"
#include "test/diag/core/output_capture.h"
#include "test/support/capture.h"
#include "test/support/flash_board.h"
#include "test/support/host_stall.h"
#include "test/support/menu_call.h"
#include "test/support/test_kernel.h"

namespace {

using board::FlashChip;
constexpr uint32_t S = 0x20000;  // the board's chip as this driver sees it (SPA29GL128P)

class DiagFlash : public OutputCapture {
  protected:
    qeltest::FlashBoardOnBus onBus_;
    void SetUp() override {
        OutputCapture::SetUp();
        ASSERT_NE(qeltest::flashBoardChip(), nullptr);
        qeltest::flashBoardFactory();
        gDbug = gDBUG = gEngrMode = 0;
        ASSERT_EQ(diagFlash_init(), 1);
        chip()->resetCounters();
        output.clear();
    }
    void TearDown() override {
        gDbug = gDBUG = gEngrMode = 0;
        qeltest::flashBoardFactory();
        diagFlash_init();
        OutputCapture::TearDown();
    }
    static FlashChip *chip() { return qeltest::flashBoardChip(); }
    static std::vector<uint8_t> all() { return qeltest::flashBytes(0, FlashChip::kSize); }
    static void fill(uint32_t sector, uint8_t seed) {
        std::vector<uint8_t> v(S);
        for (uint32_t i = 0; i < S; ++i) v[i] = uint8_t(seed + i * 13);
        qeltest::flashPut(sector * S, v);
    }
    // Offsets at which two flash images differ.
    static std::vector<uint32_t> changed(const std::vector<uint8_t> &a,
                                         const std::vector<uint8_t> &b) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) out.push_back(i);
        return out;
    }
    static diagResult run(diagCmdHandler h, std::vector<std::string> words) {
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        return qeltest::callAsMenu(h, int(argv.size()), argv.data());
    }
    qeltest::ScopedTimeScale fast_{200};
};

// What a range write prints when every attempt of one operation times out.
std::string eightTimeouts(const std::string &timeout) {
    std::string out;
    for (int left = 7; left >= 0; --left)
        out += timeout +
               (left ? "Trying again (" + std::to_string(left) + ") ...\n" : "Giving UP !\n");
    return out + "Flash Write Error\n";
}

TEST_F(DiagFlash, RecognisesTheChipByItsIds) {
    struct Case {
        uint16_t mfr, dev, ext1, ext2;
        const char *name;  // null: not recognised
        const char *message;
    } cases[] = {
        {0x0001, 0x227E, 0x2221, 0x2201, "SPA29GL128P", ""},
        {0x0001, 0x227E, 0x2223, 0x2201, "AMD29LV128", ""},
        {0x0001, 0x227E, 0x2221, 0x2200, "AMD29LV128", ""},
        {0x0001, 0x22D7, 0x0000, 0x0000, "AMD29LV640", ""},
        {0x0001, 0x2249, 0x2221, 0x2201, nullptr, "Error initializing flash\n"},
        {0x0089, 0x227E, 0x2221, 0x2201, nullptr,
         "Flash Vendor: UNKNOWN (0x89)\nError initializing flash\n"},
    };
    for (const Case &c : cases) {
        chip()->setIds(c.mfr, c.dev, c.ext1, c.ext2);
        output.clear();
        EXPECT_EQ(diagFlash_init(), c.name ? 1 : 0) << c.mfr << " " << c.dev;
        EXPECT_EQ(output, c.message);
        if (c.name)
            EXPECT_STREQ(curFlashDevice->name, c.name);
        else
            EXPECT_EQ(curFlashDevice, nullptr);
        // Detection leaves the chip reading the array.
        EXPECT_EQ(hw_read16(FLASH_BASE), uint16_t(chip()->bytes()[0] << 8 | chip()->bytes()[1]));
    }
}

TEST_F(DiagFlash, EngineeringModeNamesTheChip) {
    gEngrMode = 1;
    ASSERT_EQ(diagFlash_init(), 1);
    EXPECT_EQ(output, "Flash Device: SPA29GL128P 0xbc000000 [0x01000000]\n");
}

TEST_F(DiagFlash, InfoShowsTheChip) {
    EXPECT_EQ(run(diagFlash_info, {"flinfo"}), PASSED);
    EXPECT_EQ(output,
              "SPA29GL128P : \n"
              "            base = 0xbc000000\n"
              "            size = 0x01000000\n"
              "         sectors = 0x00000080\n"
              "     sector_size = 0x00020000\n");
    EXPECT_EQ(diagGetFlashSectorSize(), S);
}

TEST_F(DiagFlash, WithoutAChipEveryRoutineRefuses) {
    chip()->setIds(0x0089, 0x0018, 0, 0);
    ASSERT_EQ(diagFlash_init(), 0);
    std::vector<uint8_t> before = all();
    output.clear();
    EXPECT_EQ(diagGetFlashSectorSize(), 0u);
    uint8_t buf[FLASH_SYSLOG_SIZE] = {};
    EXPECT_EQ(flashRead(buf, 0, 4), 0);
    EXPECT_EQ(flashWrite(buf, 0x600000, 4), 0);
    EXPECT_EQ(flashWriteConfig(buf), 0);
    EXPECT_EQ(flashReadConfig(buf), 0);
    EXPECT_EQ(flashSaveCrashDump(), 0);
    EXPECT_EQ(flashReadCrashDump(buf, buf), 0);
    EXPECT_EQ(flashClearCrashDump(), 0);
    EXPECT_EQ(flashSetImage(1), 0);
    unsigned char sel;
    EXPECT_EQ(flashGetImage(&sel), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(run(diagFlash_info, {"flinfo"}), FAILED);
    EXPECT_EQ(output, "Error initializing flash\n");
    EXPECT_TRUE(all() == before);
    EXPECT_EQ(chip()->counters().erases + chip()->counters().programs, 0u);
}

TEST_F(DiagFlash, AddressesAndRangeChecks) {
    fill(30, 0x41);
    uint8_t a[16], b[16];
    ASSERT_EQ(flashRead(a, 30 * S + 8, 16), 1);
    ASSERT_EQ(flashRead(b, FLASH_BASE + 30 * S + 8, 16), 1);
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
    EXPECT_EQ(std::memcmp(a, chip()->bytes() + 30 * S + 8, 16), 0);

    struct Case {
        unsigned addr, len;
        int ok;
        const char *message;
    } cases[] = {
        {0x00FFFFF0, 16, 1, ""},  // ends exactly at the chip's end
        {0xBCFFFFF0, 16, 1, ""},
        {0x00FFFFF0, 17, 0, "Invalid flash addr range 0xbcfffff0 to 0xbd000000\n"},
        {0x01000000, 0, 1, ""},
        {0x01000000, 1, 0, "Invalid flash addr range 0xbd000000 to 0xbd000000\n"},
        // A length that would wrap the end back into the chip.
        {0x00000010, 0xFFFFFFF8u, 0, "Invalid flash addr range 0xbc000010 to 0xbc000007\n"},
        {0xBC000010, 0xFFFFFFF8u, 0, "Invalid flash addr range 0xbc000010 to 0xbc000007\n"},
    };
    std::vector<uint8_t> big(32);
    for (const Case &c : cases) {
        output.clear();
        EXPECT_EQ(flashRead(big.data(), c.addr, c.len), c.ok) << std::hex << c.addr << " " << c.len;
        EXPECT_EQ(output, c.message);
        if (!c.ok) {
            output.clear();
            EXPECT_EQ(flashWrite(big.data(), c.addr, c.len), 0);
            EXPECT_EQ(output, c.message);
        }
    }
    EXPECT_EQ(chip()->counters().erases, 0u);
}

TEST_F(DiagFlash, WritesKeepTheRestOfTheirSectors) {
    fill(40, 0x10);
    fill(41, 0x20);
    fill(42, 0x30);
    std::vector<uint8_t> before = all();
    struct Case {
        uint32_t offset, len;
        uint64_t erases;
    } cases[] = {
        {40 * S + 0x1235, 1, 1},  // one byte in the middle of a sector
        {41 * S - 3, 7, 2},       // across a sector boundary
        {40 * S, S, 1},           // one whole sector
        {40 * S + 1, 2 * S, 3},   // three sectors touched
    };
    for (const Case &c : cases) {
        qeltest::flashPut(0, before);
        chip()->resetCounters();
        std::vector<uint8_t> data(c.len);
        for (uint32_t i = 0; i < c.len; ++i) data[i] = uint8_t(0xA5 ^ i);
        ASSERT_EQ(flashWrite(data.data(), c.offset, c.len), 1);
        EXPECT_EQ(chip()->counters().erases, c.erases) << c.offset;
        EXPECT_EQ(chip()->counters().programs, c.erases * S / 2) << c.offset;
        std::vector<uint8_t> now = all();
        EXPECT_EQ(std::memcmp(now.data() + c.offset, data.data(), c.len), 0);
        for (uint32_t i : changed(before, now))
            ASSERT_TRUE(i >= c.offset && i < c.offset + c.len) << std::hex << i;
    }
    EXPECT_EQ(output, "");
}

TEST_F(DiagFlash, ZeroLengthWriteTouchesNothing) {
    uint8_t b = 0;
    EXPECT_EQ(flashWrite(&b, 40 * S, 0), 1);
    EXPECT_EQ(chip()->counters().erases + chip()->counters().programs, 0u);
    EXPECT_EQ(flashSectorBuffer, nullptr);
}

TEST_F(DiagFlash, DebugTracesTheRange) {
    gDbug = 1;
    uint8_t b[2];
    ASSERT_EQ(flashRead(b, 0x100, 2), 1);
    EXPECT_EQ(output, "Flash Read 0xbc000100 to 0xbc000101\n");
    gDbug = 0;
    gDBUG = 1;
    output.clear();
    ASSERT_EQ(flashWrite(b, 40 * S, 2), 1);
    EXPECT_EQ(output, "read\nmodify\nerase\nwrite\n");
}

// A failing erase: eight attempts, then the range write stops at that sector; the sector before
// it keeps its new contents and the one after it is untouched.
TEST_F(DiagFlash, EraseFailureRetriesThenGivesUp) {
    fill(61, 0x61);
    std::vector<uint8_t> before = all();
    chip()->setFault(FlashChip::Op::erase, FlashChip::Fault::fail, 61);
    std::vector<uint8_t> data(3 * S, 0x5A);
    int rc;
    {
        qeltest::ScopedTimeScale faster(400000);
        rc = flashWrite(data.data(), 60 * S, 3 * S);
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(output, eightTimeouts("Flash Erase timeout @ 0xbc7a0000 (61) ... "));
    EXPECT_EQ(chip()->counters().erases, 1u + 8u);
    std::vector<uint8_t> now = all();
    EXPECT_TRUE(std::equal(now.begin() + 60 * S, now.begin() + 61 * S, data.begin()));
    EXPECT_TRUE(std::equal(now.begin() + 61 * S, now.begin() + 63 * S, before.begin() + 61 * S));
    // The chip reads the array again afterwards.
    chip()->clearFaults();
    uint8_t b[4];
    ASSERT_EQ(flashRead(b, 61 * S, 4), 1);
    EXPECT_EQ(std::memcmp(b, before.data() + 61 * S, 4), 0);
}

TEST_F(DiagFlash, ProgramFailureRetriesThenGivesUp) {
    chip()->setFault(FlashChip::Op::program, FlashChip::Fault::hang, 70);
    uint8_t b = 0x12;
    int rc;
    {
        qeltest::ScopedTimeScale faster(400000);
        rc = flashWrite(&b, 70 * S + 4, 1);
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(output, eightTimeouts("Flash Write timeout @ 0xbc8c0000 ... "));
}

// A chip that reports its erase or program failed (DQ5) is reset and tried again at once: the
// eight attempts together take less board time than one poll's full wait (200,000 ticks).
TEST_F(DiagFlash, AFailureTheChipReportsEndsItsPollAtOnce) {
    struct Case {
        FlashChip::Op op;
        const char *timeout;
    } cases[] = {
        {FlashChip::Op::erase, "Flash Erase timeout @ 0xbc900000 (72) ... "},
        {FlashChip::Op::program, "Flash Write timeout @ 0xbc900000 ... "},
    };
    for (const Case &c : cases) {
        chip()->clearFaults();
        chip()->setFault(c.op, FlashChip::Fault::fail, 72);
        output.clear();
        uint8_t b = 0x12;
        uint32_t began = tickGet();
        EXPECT_EQ(flashWrite(&b, 72 * S + 4, 1), 0);
        EXPECT_LT(tickGet() - began, 200000u) << c.timeout;
        EXPECT_EQ(output, eightTimeouts(c.timeout));
    }
    chip()->clearFaults();
}

TEST_F(DiagFlash, DumpAndByteCommands) {
    fill(30, 0x00);
    EXPECT_EQ(run(diagFlash_dump, {"fldump", "3c0010"}), PASSED);
    std::string one = output;
    output.clear();
    EXPECT_EQ(run(diagFlash_dump, {"fldump", "bc3c0010", "500"}), PASSED);
    std::string big = output;
    // The dump of one byte and of 1,024 (the most), each labelled with the address as given.
    char row[96];
    std::snprintf(row, sizeof row, "0x003c0010 %02x ", chip()->bytes()[30 * S + 0x10]);
    EXPECT_EQ(one.rfind(row, 0), 0u) << one;
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1);
    EXPECT_EQ(std::count(big.begin(), big.end(), '\n'), 64);
    EXPECT_EQ(big.rfind("0xbc3c0010 ", 0), 0u) << big;
    EXPECT_NE(big.find("\n0xbc3c0400 "), std::string::npos) << big;
    output.clear();
    EXPECT_EQ(run(diagFlash_dump, {"fldump", "ffffff"}), PASSED);
    output.clear();
    EXPECT_EQ(run(diagFlash_dump, {"fldump", "ffffff", "2"}), FAILED);
    EXPECT_EQ(output, "Invalid flash addr range 0xbcffffff to 0xbd000000\nError reading flash\n");

    output.clear();
    EXPECT_EQ(run(diagFlash_byte, {"flbyte", "3c0011", "1a7"}), PASSED);
    EXPECT_EQ(chip()->bytes()[30 * S + 0x11], 0xA7);
    EXPECT_EQ(chip()->counters().erases, 1u);
    EXPECT_EQ(run(diagFlash_byte, {"flbyte", "3c0011"}), DONE);
}

// A host that runs the flash chip late (the chip held for 2 s of host time while a range write
// erases and programs, at time scale 1) makes no erase or program time out: the chip has done
// each command within the access that gave it, and the polls that follow find it done.
TEST_F(DiagFlash, ChipHeldOnTheHostTimesNothingOut) {
    qeltest::ScopedTimeScale nominal(1);
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0xC3 ^ i);
    int rc;
    auto began = std::chrono::steady_clock::now();
    {
        qeltest::HostStall stall([](const std::function<void()> &held) { chip()->locked(held); },
                                 std::chrono::seconds(2));
        rc = flashWrite(data.data(), 50 * S + 0x100, uint32_t(data.size()));
    }
    // It waited for the held chip: the stall was in the write's path.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500));
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(output.find("timeout"), std::string::npos) << output;
    EXPECT_EQ(qeltest::flashBytes(50 * S + 0x100, uint32_t(data.size())), data);
    EXPECT_EQ(chip()->counters().erases, 1u);
}

// A malformed number in a flash writer's words is refused with the usage: nothing is written,
// the flash is the same byte for byte (a typo never lands on the partition table at 0).
TEST_F(DiagFlash, MalformedNumbersWriteNothing) {
    const std::vector<std::vector<const char *>> cases = {
        {"flbyte", "0x1z", "5"},    {"flbyte", "1z", "5"}, {"flbyte", "3c0011", "5z"},
        {"flbyte", "3c0011", "0x"}, {"flbyte", "-1", "5"}, {"flbyte", "3c0011", "10000"},
        {"flbyte", "", "5"},
    };
    std::vector<uint8_t> before = all();
    for (const auto &words : cases) {
        SCOPED_TRACE(std::string(words[1]) + " " + words[2]);
        output.clear();
        std::vector<std::string> w(words.begin(), words.end());
        std::vector<char *> argv;
        for (std::string &x : w) argv.push_back(x.data());
        gLevel = 1;
        diagResult r = qeltest::callAsMenu(diagFlash_byte, int(argv.size()), argv.data());
        gLevel = 0;
        EXPECT_EQ(r, DONE);
        EXPECT_NE(output.find("flbyte"), std::string::npos) << output;  // the usage
        EXPECT_EQ(chip()->counters().erases + chip()->counters().programs, 0u);
    }
    EXPECT_TRUE(all() == before);
}

TEST_F(DiagFlash, FlashStepOfTheSelfTest) {
    EXPECT_EQ(diagFlashImage(), PASSED);
    EXPECT_EQ(diagFlashTest(), PASSED);
    EXPECT_NE(output.find("KelOS"), std::string::npos);
    EXPECT_EQ(gLevel, 0);
    EXPECT_EQ(chip()->counters().erases + chip()->counters().programs, 0u);
    // The target shell reaches it by name.
    if (sysSymTbl == nullptr) {
        sysSymTbl = symTblCreate(8, TRUE);
        for (int i = 0; i < standTblSize; ++i)
            symAdd(sysSymTbl, standTbl[i].name, standTbl[i].value, standTbl[i].type, 0);
    }
    qeltest::CaptureStdout out;
    EXPECT_EQ(shellExecute("diagFlashTest"), PASSED);
    EXPECT_EQ(out.text(), "value = 2 = 0x2\n");
}

// The engineering test writes its pattern over every sector from 20 on and reads it back; a
// halfword disturbed after its program shows as one error line.
TEST_F(DiagFlash, EngineeringTestPatternsAndErrors) {
    std::vector<uint8_t> before = all();
    chip()->setDisturb(40 * S + 6);
    std::string out;
    {
        qeltest::CaptureStdout capture;
        test_flash();
        out = capture.text();
    }
    std::string expected;
    for (int k = 20; k < 128; ++k)
        expected += "Writing sector " + std::to_string(k) + " ... Done. \n";
    for (int k = 20; k < 128; ++k) {
        expected += "Reading sector " + std::to_string(k) + " ...";
        if (k == 40) expected += "ERROR!, At bc500007 should be 47 instead of 46 \n";
        expected += " Done. \n";
    }
    expected += "End of test \n";
    EXPECT_EQ(out, expected);
    std::vector<uint8_t> now = all();
    EXPECT_TRUE(std::equal(now.begin(), now.begin() + 20 * S, before.begin()));
    EXPECT_TRUE(std::equal(now.begin() + 128 * S, now.end(), before.begin() + 128 * S));
    for (uint32_t k : {20u, 77u, 127u})
        for (uint32_t j : {0u, 1u, 255u, S - 1})
            ASSERT_EQ(now[k * S + j], uint8_t(k + j)) << k << " " << j;
}

// Another task holds the flash chip's lock, as a panic's save or a writer does, until release().
class FlashHeldByTask {
  public:
    FlashHeldByTask() {
        task_ = qeltest::spawn("tHolder", qeltest::kTestTaskPriority + 1, [this] {
            flashChipLock();
            semGive(held_);
            semTake(release_, WAIT_FOREVER);
            flashChipUnlock();
        });
        holding_ = task_ != TASK_ID(ERROR) && semTake(held_, 600) == OK;
    }
    ~FlashHeldByTask() {
        release();
        semDelete(held_);
        semDelete(release_);
    }
    bool holding() const { return holding_; }
    // Lets the lock go; true once the task has ended.
    bool release() {
        if (task_ == TASK_ID(ERROR)) return true;
        if (!released_) semGive(release_);
        released_ = true;
        return qeltest::waitFor([&] { return taskIdVerify(task_) != OK; });
    }
    FlashHeldByTask(const FlashHeldByTask &) = delete;
    FlashHeldByTask &operator=(const FlashHeldByTask &) = delete;

  private:
    SEM_ID held_ = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    SEM_ID release_ = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    TASK_ID task_ = TASK_ID(ERROR);
    bool holding_ = false, released_ = false;
};

class DiagFlashAreas : public DiagFlash {
  protected:
    void SetUp() override {
        DiagFlash::SetUp();
        diagConfigInit();
        fill(95, 0x95);
        fill(96, 0x96);
        fill(97, 0x97);
        fill(98, 0x98);
        before_ = all();
    }
    std::vector<uint8_t> before_;
};

TEST_F(DiagFlashAreas, ConfigurationChangesOnlyItsRecord) {
    std::vector<uint8_t> rec(FLASH_CONFIG_SIZE);
    for (uint32_t i = 0; i < rec.size(); ++i) rec[i] = uint8_t(i * 3 + 1);
    ASSERT_EQ(flashWriteConfig(rec.data()), 1);
    std::vector<uint8_t> now = all();
    for (uint32_t i : changed(before_, now)) ASSERT_LT(i - 95 * S, FLASH_CONFIG_SIZE);
    EXPECT_EQ(std::memcmp(now.data() + 95 * S, rec.data(), rec.size()), 0);
    std::vector<uint8_t> back(FLASH_CONFIG_SIZE);
    ASSERT_EQ(flashReadConfig(back.data()), 1);
    EXPECT_TRUE(back == rec);
}

TEST_F(DiagFlashAreas, CrashDumpSaveReadAndClear) {
    cur_cfg->port[3].speed = 100;
    syslogSetWord(syslog_latest_msgs.magic, SYSLOG_MAGIC);
    syslogSetWord(syslog_latest_msgs.next, 2);
    std::strcpy(syslog_latest_msgs.slot[1].text, "12:00:01 an event");
    std::strcpy(syslog_latest_msgs.crash, "the crash text");
    ASSERT_EQ(flashSaveCrashDump(), 1);

    std::vector<uint8_t> now = all();
    for (uint32_t i : changed(before_, now)) {
        bool inConfigCopy = i >= 96 * S && i < 96 * S + FLASH_CONFIG_SIZE;
        bool inArea = i >= 97 * S && i < 97 * S + FLASH_SYSLOG_SIZE;
        ASSERT_TRUE(inConfigCopy || inArea) << std::hex << i;
    }
    // Both records in their stored form: big-endian words.
    const uint8_t *copy = now.data() + 96 * S;
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + 4), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDE}));
    const uint32_t speed3 = 4 + 3 * 32;
    EXPECT_EQ(std::vector<uint8_t>(copy + speed3, copy + speed3 + 4),
              (std::vector<uint8_t>{0, 0, 0, 100}));
    EXPECT_EQ(std::memcmp(now.data() + 97 * S, &syslog_latest_msgs, FLASH_SYSLOG_SIZE), 0);

    configRecord rec;
    syslogArea area;
    ASSERT_EQ(flashReadCrashDump(&rec, &area), 1);
    EXPECT_EQ(syslogWord(area.magic), SYSLOG_MAGIC);
    EXPECT_STREQ(area.slot[1].text, "12:00:01 an event");
    EXPECT_EQ(flashReadCrashDump(nullptr, &area), 0);
    EXPECT_EQ(flashReadCrashDump(&rec, nullptr), 0);

    ASSERT_EQ(flashClearCrashDump(), 1);
    std::vector<uint8_t> cleared = all();
    EXPECT_EQ(std::string(reinterpret_cast<char *>(cleared.data()) + 97 * S, 4), "none");
    for (uint32_t i : changed(now, cleared)) ASSERT_LT(i - 97 * S, 4u);
    ASSERT_EQ(flashReadCrashDump(&rec, &area), 1);
    EXPECT_NE(syslogWord(area.magic), SYSLOG_MAGIC);
    EXPECT_STREQ(area.crash, "the crash text");
}

// A crash save does not wait for ever on a writer that holds the chip: it gives up and the crash
// path goes on to its reset.
TEST_F(DiagFlashAreas, CrashSaveWaitsABoundedTime) {
    FlashHeldByTask holder;
    ASSERT_TRUE(holder.holding());
    int rc;
    {
        qeltest::ScopedTimeScale faster(50);
        rc = flashSaveCrashDump();
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(output, "flashSaveCrashDump(): Error, flash busy\n");
    EXPECT_TRUE(all() == before_);
    EXPECT_TRUE(holder.release());
    EXPECT_EQ(flashSaveCrashDump(), 1);
}

// The watchdog's pre-reset capture while another task holds the flash (as a panic's save does):
// its bounded wait ends, it says the dump was not saved, and the flash is as it was; once the
// flash is free, it saves and says so.
TEST_F(DiagFlashAreas, WatchdogCaptureReportsAFailedSave) {
    FlashHeldByTask holder;
    ASSERT_TRUE(holder.holding());
    std::string said;
    int rc;
    {
        qeltest::ScopedTimeScale faster(50);
        qeltest::CaptureStdout out;
        rc = watchdogCrashSave();
        said = out.text();
    }
    EXPECT_EQ(rc, 0);
    EXPECT_NE(said.find("Crash info not saved."), std::string::npos) << said;
    EXPECT_EQ(said.find("Crash info saved."), std::string::npos) << said;
    EXPECT_TRUE(all() == before_);
    EXPECT_TRUE(holder.release());
    {
        qeltest::CaptureStdout out;
        rc = watchdogCrashSave();
        said = out.text();
    }
    EXPECT_EQ(rc, 1);
    EXPECT_NE(said.find("Crash info saved. Waiting for watchdog reset.."), std::string::npos)
        << said;
}

// The same through the watchdog task: the pre-reset's routine (WatchdogReset, which the board
// support's pre-reset interrupt calls) hands the capture to the task while another task holds the
// flash as a panic's save does. The task says the dump was not saved, never "saved".
TEST_F(DiagFlashAreas, WatchdogTaskReportsAFailedSave) {
    FlashHeldByTask holder;
    ASSERT_TRUE(holder.holding());
    qeltest::CaptureStdout out;
    const int fd = ioTaskStdGet(0, vx::STD_OUT);
    TASK_ID wdog = qeltest::spawn("tWdog", qeltest::kTestTaskPriority + 1, [fd] {
        ioTaskStdSet(0, vx::STD_OUT, fd);
        ioTaskStdSet(0, vx::STD_ERR, fd);
        vx::setvbuf(vx::stdoutFp(), nullptr, _IONBF, 0);  // what it says is seen at once
        wdog_crash(nullptr);
    });
    ASSERT_NE(wdog, TASK_ID(ERROR));
    ASSERT_TRUE(qeltest::waitFor([] { return watchdogQ != nullptr; }));
    WatchdogReset();
    // The task's last line of a capture: it waits for the next message after it.
    EXPECT_TRUE(qeltest::waitFor(
        [&] { return out.text().find("Waiting for watchdog reset..") != std::string::npos; }));
    std::string said = out.text();
    EXPECT_NE(said.find("Crash info not saved. Waiting for watchdog reset.."), std::string::npos)
        << said;
    EXPECT_EQ(said.find("Crash info saved."), std::string::npos) << said;
    EXPECT_TRUE(all() == before_);
    taskDelete(wdog);
    msgQDelete(watchdogQ);
    watchdogQ = nullptr;
    EXPECT_TRUE(holder.release());
}

// The board-support driver's sector cache and this driver both rewrite sector 4 (the NVRAM window
// and the next-boot selector): neither loses the other's bytes.
TEST_F(DiagFlash, SharesTheNvramSectorWithTheSectorCache) {
    ASSERT_EQ(flashDrvLibInit(), 0);
    const char line[] = "a boot line of the cache";
    // Left dirty in the cache: only a flush would bring it to the chip.
    ASSERT_EQ(flashBlkWrite(4, line, 0x10000, int(sizeof line)), 0);
    ASSERT_EQ(flashSetImage(2), 1);
    unsigned char sel = 0;
    ASSERT_EQ(flashGetImage(&sel), 1);
    EXPECT_EQ(sel, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(chip()->bytes()) + 0x90000), line);
    // A later flush of the cache does not bring back the sector without the selector.
    ASSERT_EQ(flashSyncFilesystem(), 0);
    EXPECT_EQ(chip()->bytes()[4 * S + FLASH_SELECTOR_OFFSET], 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(chip()->bytes()) + 0x90000), line);
    EXPECT_EQ(std::memcmp(chip()->bytes() + 0x90000 + NV_MAC_OFFSET, board::kFactoryMac, 6), 0);
    // And an NVRAM write after the selector keeps the selector.
    ASSERT_EQ(flashBlkWrite(4, "x", 0x10000, 2), 0);
    ASSERT_EQ(flashSyncFilesystem(), 0);
    EXPECT_EQ(chip()->bytes()[0x90000], 'x');
    EXPECT_EQ(chip()->bytes()[4 * S + FLASH_SELECTOR_OFFSET], 2);
    qeltest::flashFirmwareForget();
}

TEST_F(DiagFlash, NextBootSelector) {
    for (int sel : {1, 2, 3}) {
        ASSERT_EQ(flashSetImage(sel), 1);
        unsigned char got = 0;
        ASSERT_EQ(flashGetImage(&got), 1);
        EXPECT_EQ(got, sel);
    }
    std::vector<uint8_t> before = all();
    EXPECT_EQ(flashSetImage(0), 0);
    EXPECT_EQ(flashSetImage(4), 0);
    EXPECT_EQ(flashSetImage(-1), 0);
    EXPECT_TRUE(all() == before);
    // The NVRAM window around the selector is kept.
    EXPECT_EQ(std::memcmp(chip()->bytes() + 0x90000 + NV_MAC_OFFSET, board::kFactoryMac, 6), 0);
}

}  // namespace

// Power cuts while the flash is written: the chip model loses power after the k-th erase or
// program of an NVRAM flush and of a file-system write. At each cut point the flash holds exactly
// what the erase-then-program order had done by then (the changes of an uncut run, replayed up to
// k), and the next boot copes with it: the boot line and MAC address as that state gives them,
// "flash:" mounted with its files (fsck.fat's verdict on the partition after that start), and
// qelsim reaching its banner on that flash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bsp/bootLine.h"
#include "bsp/flashDrv.h"
#include "bsp/flashFsLib.h"
#include "bsp/nvRam.h"
#include "bsp/sysLib.h"
#include "bsp/usrConfig.h"
#include "host/board/flash.h"
#include "host/os/clib.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/io/iosys.h"
#include "test/support/capture.h"
#include "test/support/flash_board.h"
#include "test/support/host_term.h"
#include "test/support/peers.h"
#include "test/support/qelsim_boot.h"
#include "test/support/test_kernel.h"

namespace {

using board::FlashChip;
constexpr uint32_t S = 0x20000;
constexpr uint32_t kWindow = 0x90000;
constexpr int kWindowWord = 0x10000 / 2;  // the window's first halfword in its sector

using qeltest::readTargetFile;
using qeltest::writeTargetFile;

using qeltest::flashReplay;

using qeltest::bootToBanner;
using qeltest::qelsimPath;

class PowerCut : public ::testing::Test {
  protected:
    qeltest::FlashBoardOnBus onBus_;
    void SetUp() override {
        ASSERT_NE(qeltest::flashBoardChip(), nullptr);
        qeltest::flashBoardFactory();
        host::setSetting("boot-password", "pw-cut01");
        ASSERT_EQ(boot(), 0);
        ASSERT_TRUE(writeTargetFile("flash:an older file.txt", "written before the cut\n"));
        ASSERT_EQ(flashFsSync(), 0);
        qeltest::flashFirmwareForget();
        before_ = qeltest::flashBytes(0, FlashChip::kSize);
    }
    void TearDown() override { qeltest::flashBoardFactory(); }
    static FlashChip *chip() { return qeltest::flashBoardChip(); }
    static int boot() { return qeltest::flashFsRestart(); }
    // Back to the state before the operation, the firmware started as at boot.
    void restore() {
        qeltest::flashBoardChip()->powerOn();
        qeltest::flashPut(0, before_);
        ASSERT_EQ(boot(), 0);
        chip()->resetCounters();
    }
    // The changes of an uncut run of `op`.
    std::vector<FlashChip::Change> record(const std::function<int()> &op) {
        restore();
        chip()->setRecording(true);
        EXPECT_EQ(op(), 0);
        std::vector<FlashChip::Change> log = chip()->takeRecording();
        chip()->setRecording(false);
        return log;
    }
    // Runs `op` with the power cut after its k-th change; then, with the board still off, the
    // firmware's RAM state is gone; then the power comes back and the flash layer starts again.
    void cutAt(const std::function<int()> &op, const std::vector<FlashChip::Change> &log,
               size_t k) {
        restore();
        chip()->cutAfter(k);
        {
            qeltest::CaptureStdout quiet;  // the firmware's complaints about the dead chip
            op();
        }
        EXPECT_FALSE(chip()->powered()) << "cut point " << k;
        qeltest::flashFirmwareForget();
        chip()->powerOn();
        EXPECT_TRUE(qeltest::flashBytes(0, FlashChip::kSize) == flashReplay(before_, log, k))
            << "cut point " << k << ": the flash is not what the order of changes gives";
    }
    // fsck.fat's exit status on the partition as it is now.
    int fsck(std::string *output = nullptr) {
        qeltest::TempDir dir;
        if (!qeltest::flashSavePartition(dir.file("p.img"))) return -2;
        qeltest::CommandResult r = qeltest::runCommand("fsck.fat -n " + dir.file("p.img"));
        if (output) *output = r.output;
        return r.status;
    }
    std::vector<uint8_t> before_;
    qeltest::ScopedTimeScale fast_{200};
};

const std::string kNewLine = "netdrv(0,0)10.9.9.9:other/image h=10.9.9.9 e=10.9.9.20 u=op f=0x0";

TEST_F(PowerCut, DuringAnNvramFlush) {
    auto op = [] {
        return sysNvRamSet(kNewLine.c_str(), int(kNewLine.size()) + 1, NV_BOOT_OFFSET);
    };
    std::vector<FlashChip::Change> log = record(op);
    ASSERT_EQ(log.size(), 1u + S / 2);  // the sector's erase, then every halfword
    ASSERT_EQ(log[0].op, FlashChip::Op::erase);
    ASSERT_EQ(log[0].offset, 4 * S);

    const std::string qelsim = qelsimPath();
    struct Point {
        size_t k;
        bool lineKept;  // the new boot line is on the chip
        bool macKept;
    } points[] = {
        {1, false, false},                                      // right after the erase
        {1 + kWindowWord + 100, true, false},                   // the line, not the MAC
        {1 + kWindowWord + NV_MAC_OFFSET / 2 + 3, true, true},  // the MAC too
        {log.size(), true, true},                               // all of it
    };
    const std::string def =
        "netdrv(0,0)10.1.0.1:latest/dsw.rorori h=10.1.0.1 e=10.1.0.2:ffffe000 g=10.1.0.254 u=qel "
        "pw=pw-cut01 f=0x0000";
    for (const Point &p : points) {
        cutAt(op, log, p.k);
        std::vector<uint8_t> cut = qeltest::flashBytes(0, FlashChip::kSize);
        ASSERT_EQ(boot(), 0) << p.k;
        std::memset(sysBootLine(), 0, 256);
        usrBootLineInit(BOOT_CLEAR);
        EXPECT_EQ(std::string(sysBootLine()), p.lineKept ? kNewLine : def) << p.k;
        uint8_t mac[6];
        ASSERT_EQ(sysNvRamGet(reinterpret_cast<char *>(mac), 6, NV_MAC_OFFSET), OK);
        if (p.macKept) {
            EXPECT_EQ(std::memcmp(mac, board::kFactoryMac, 6), 0) << p.k;
        } else {
            // An erased MAC: the network start reports it as invalid.
            EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(6, 0xFF)) << p.k;
            uint8_t addr[6];
            qeltest::CaptureStdout out;
            EXPECT_EQ(sysEnetAddrGet("sc", 0, addr), ERROR);
            EXPECT_EQ(out.text(),
                      "Error: Invalid MAC address. Please program valid mac address!!\n");
        }
        EXPECT_EQ(fsck(), 0) << "the file system is not touched by an NVRAM flush";
        EXPECT_EQ(readTargetFile("flash:an older file.txt"), "written before the cut\n");
        if (!qelsim.empty()) {
            std::string seen = bootToBanner(qelsim, cut);
            EXPECT_NE(seen.find("QEL OS (VxWorks) Tarnix"), std::string::npos) << p.k << seen;
        }
    }
}

TEST_F(PowerCut, DuringAFileSystemWrite) {
    if (!qeltest::haveProgram("fsck.fat")) GTEST_SKIP() << "dosfstools is not installed";
    std::string data;
    for (int i = 0; i < 3000; ++i) data += char('A' + i % 26);
    auto op = [&] {
        if (!writeTargetFile("flash:a new file.txt", data)) return -1;
        return flashFsSync();
    };
    std::vector<FlashChip::Change> log = record(op);
    // Sectors the write rewrites (erase, then every halfword), and where each erase comes.
    std::vector<size_t> erases;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].op == FlashChip::Op::erase) erases.push_back(i);
    ASSERT_FALSE(erases.empty());
    for (size_t e : erases) {
        EXPECT_GE(log[e].offset, 128 * S);  // only the file system's own sectors
        EXPECT_LT(log[e].offset, 255 * S);
    }

    // Every cut leaves a sound volume once the next start has finished the sector rewrite the
    // cut interrupted: the older file as it was, the new one absent or whole.
    const std::string qelsim = qelsimPath();
    std::vector<size_t> points;
    if (erases[0] > 1) points.push_back(erases[0] / 2);  // data into erased flash
    for (size_t e : erases) {
        points.push_back(e + 1);        // a sector erased
        points.push_back(e + 1 + 300);  // and partly programmed again
    }
    points.push_back(log.size());
    for (size_t k : points) {
        cutAt(op, log, k);
        std::vector<uint8_t> cut = qeltest::flashBytes(0, FlashChip::kSize);
        ASSERT_EQ(boot(), 0) << k;
        std::string report;
        EXPECT_EQ(fsck(&report), 0) << "cut point " << k << ": " << report;
        EXPECT_EQ(readTargetFile("flash:an older file.txt"), "written before the cut\n") << k;
        std::string got = readTargetFile("flash:a new file.txt");
        if (k == log.size())
            EXPECT_EQ(got, data);
        else
            EXPECT_TRUE(got == data || got == "<none>") << "cut point " << k << ": " << got;
        EXPECT_TRUE(writeTargetFile("flash:after the cut.txt", "ok")) << k;
        EXPECT_EQ(flashFsSync(), 0);
        if (!qelsim.empty()) {
            std::string seen = bootToBanner(qelsim, cut);
            EXPECT_NE(seen.find("QEL OS (VxWorks) Tarnix"), std::string::npos) << k << seen;
        }
    }
}

}  // namespace

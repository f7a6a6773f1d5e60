// Power-cut sweeps over every writer of the boot flash: the configuration record, the crash dump,
// the NVRAM window, the next-boot selector, the image slots with their trailers, the boot image
// and a file written, renamed and deleted on "flash:". One uncut run of the writer gives its N
// flash changes; the flash a cut after change k leaves is that run replayed up to k (the flash
// tests show that a real cut leaves exactly that). At each cut point the flash layer starts again
// on what is there and must find the old record, the new one or the documented fallback, never a
// mix. Cut points: every change when N is at most 2,000, else 200 spread evenly plus the phase
// boundaries (first and last erase, first program, the change before and after each erase, the
// last change). The normal suite takes a sample of them and boots qelsim on one cut per
// writer; QEL_SWEEP=full (the CTest label "sweep-full") takes every point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bsp/bootLine.h"
#include "bsp/flashFsLib.h"
#include "bsp/nvRam.h"
#include "bsp/sysLib.h"
#include "bsp/usrConfig.h"
#include "diag/board/flash.h"
#include "diag/board/flashImage.h"
#include "diag/core/config.h"
#include "diag/core/result.h"
#include "diag/core/syslog.h"
#include "host/board/bootimage.h"
#include "host/board/flash.h"
#include "host/os/clib.h"
#include "host/os/io/fslib.h"
#include "host/os/internal/host_hooks.h"
#include "sal/appl/flash.h"
#include "sal/appl/io.h"
#include "sal/shared/bitop.h"
#include "test/support/capture.h"
#include "test/support/flash_board.h"
#include "test/support/peers.h"
#include "test/support/qelsim_boot.h"
#include "test/support/test_kernel.h"

namespace {

using board::FlashChip;
constexpr uint32_t S = FlashChip::kSectorSize;

bool fullSweep() {
    const char *v = std::getenv("QEL_SWEEP");
    return v != nullptr && std::string(v) == "full";
}

// The cut points of a run with `log`, and which of them the sample takes.
struct Plan {
    std::vector<size_t> points;
    std::set<size_t> boundaries;
};

Plan plan(const std::vector<FlashChip::Change> &log) {
    Plan p;
    size_t n = log.size();
    std::set<size_t> all;
    if (n <= 2000) {
        for (size_t k = 1; k <= n; ++k) all.insert(k);
    } else {
        for (size_t i = 1; i <= 200; ++i) all.insert((i * n + 199) / 200);
    }
    bool programSeen = false;
    for (size_t i = 0; i < n; ++i) {
        if (log[i].op == FlashChip::Op::erase) {
            if (i > 0) p.boundaries.insert(i);  // just before the erase
            p.boundaries.insert(i + 1);         // just after it
        } else if (!programSeen) {
            programSeen = true;
            p.boundaries.insert(i + 1);
        }
    }
    p.boundaries.insert(n);
    all.insert(p.boundaries.begin(), p.boundaries.end());
    p.points.assign(all.begin(), all.end());
    return p;
}

// One writer: what the flash holds before it runs, the run itself, and the check of a board
// started on what a cut left ("" when sound, else what is wrong). `noted`, where given, finds
// what a cut may leave without being wrong (what fsck.fat reports after an interrupted write):
// its findings are counted and printed, not failed.
struct Writer {
    std::function<void()> prepare;
    std::function<void()> run;
    std::function<std::string()> check;
    std::function<std::string()> noted = nullptr;
};

class FlashSweep : public ::testing::Test {
  protected:
    qeltest::FlashBoardOnBus onBus_;
    void SetUp() override {
        ASSERT_NE(qeltest::flashBoardChip(), nullptr);
        qeltest::flashBoardFactory();
        host::setSetting("boot-password", "pw-sweep1");
        static const bool console = (sal_console_init(), true);  // printk's console lock
        (void)console;
        previous_ = diagOutputSet(
            +[](const char *, va_list) { return 0; });  // the diagnostics' texts are not read
    }
    void TearDown() override {
        qeltest::flashBoardFactory();
        diagConfigInit();
        diagOutputSet(previous_);
    }
    diagOutputFn previous_ = nullptr;
    static FlashChip *chip() { return qeltest::flashBoardChip(); }
    void imageSlot(int slot);
    void fileOperation(const std::string &which);

    // The flash layers started as at boot: the board-support layer and "flash:", the
    // diagnostics' driver.
    static void start() {
        qeltest::CaptureStdout quiet;
        qeltest::flashFsRestart();
        diagFlash_init();
    }

    // Sweeps `w`; returns the number of cut points tried. Failures are reported per point.
    size_t sweep(const char *name, const Writer &w) {
        qeltest::flashBoardFactory();
        start();
        {
            qeltest::CaptureStdout quiet;
            w.prepare();
            flashFsSync();
        }
        qeltest::flashFirmwareForget();
        std::vector<uint8_t> before = qeltest::flashBytes(0, FlashChip::kSize);
        start();
        chip()->resetCounters();
        chip()->setRecording(true);
        {
            qeltest::CaptureStdout quiet;
            w.run();
            flashFsSync();
        }
        std::vector<FlashChip::Change> log = chip()->takeRecording();
        chip()->setRecording(false);
        EXPECT_FALSE(log.empty()) << name;
        Plan p = plan(log);
        bool full = fullSweep();
        const std::string qelsim = qeltest::qelsimPath();
        size_t tried = 0, failed = 0, notedFound = 0, index = 0;
        std::string firstNoted;
        bool booted = false;
        for (size_t k : p.points) {
            bool boundary = p.boundaries.count(k) != 0;
            if (!full && !boundary && index++ % 8 != 0) continue;
            ++tried;
            std::vector<uint8_t> cut = qeltest::flashReplay(before, log, k);
            qeltest::flashFirmwareForget();
            qeltest::flashPut(0, cut);
            start();
            std::string wrong = w.check();
            if (!wrong.empty()) {
                ++failed;
                ADD_FAILURE() << name << ": cut after change " << k << " of " << log.size() << ": "
                              << wrong;
            }
            if (w.noted) {
                std::string found = w.noted();
                if (!found.empty() && notedFound++ == 0)
                    firstNoted = "change " + std::to_string(k) + ": " + found;
            }
            // A full boot on the cut right after the first erase (and in the full sweep on
            // every boundary).
            bool bootHere = !qelsim.empty() && (full ? boundary : !booted && k > 1 && boundary);
            if (bootHere) {
                booted = true;
                std::string seen = qeltest::bootToBanner(qelsim, cut);
                EXPECT_NE(seen.find("QEL OS (VxWorks) Tarnix"), std::string::npos)
                    << name << ": cut after change " << k << ": " << seen;
            }
        }
        std::printf("%s: N=%zu, %zu cut points tried, %zu failed\n", name, log.size(), tried,
                    failed);
        if (w.noted)
            std::printf("%s: %zu cut points with fsck.fat findings (first at %s)\n", name,
                        notedFound, firstNoted.substr(0, 200).c_str());
        return tried;
    }
};

// ---- configuration record (sectors 95 and 98) ---------------------------------------------------

configRecord withUsers(std::initializer_list<const char *> names) {
    configRecord r = factory_config;
    int i = 3;
    for (const char *n : names) {
        configUser &u = r.user[i++];
        u.inUse = 1;
        u.level = CONFIG_LEVEL_USER;
        std::strncpy(u.name, n, CONFIG_NAME_LEN - 1);
        std::strncpy(u.password, "pw", CONFIG_NAME_LEN - 1);
    }
    return r;
}

bool sameUsers(const configRecord &a, const configRecord &b) {
    return std::memcmp(a.user, b.user, sizeof a.user) == 0;
}

// A save over a stored record (a user added, the admin password changed) that a cut interrupts
// leaves the old users or the new ones, never the factory table: the record's second copy
// (sector 98) is written first.
TEST_F(FlashSweep, ConfigurationRecord) {
    configRecord older = withUsers({"alice"});
    configRecord added = withUsers({"alice", "bob"});
    configRecord newAdmin = older;
    std::strncpy(newAdmin.user[0].password, "changed-pw", CONFIG_NAME_LEN - 1);
    struct Case {
        const char *name;
        const configRecord *newer;
    } cases[] = {{"configuration record: users/add", &added},
                 {"configuration record: admin password change", &newAdmin}};
    for (const Case &c : cases) {
        Writer w{[&] {
                     diagConfigInit();
                     *cur_cfg = older;
                     ASSERT_EQ(config_save(), 1);
                 },
                 [&] {
                     diagConfigInit();
                     *cur_cfg = *c.newer;
                     EXPECT_EQ(config_save(), 1);
                 },
                 [&]() -> std::string {
                     diagConfigInit();
                     qeltest::CaptureStdout quiet;
                     config_load();
                     if (sameUsers(*cur_cfg, older) || sameUsers(*cur_cfg, *c.newer)) return "";
                     if (sameUsers(*cur_cfg, factory_config)) return "the factory users came back";
                     return "the loaded users are neither the old nor the new ones";
                 }};
        EXPECT_GT(sweep(c.name, w), 0u);
    }
}

// ---- crash dump (sectors 96 and 97) -----------------------------------------------------------

void fillSyslog(const char *tag) {
    std::memset(&syslog_latest_msgs, 0, sizeof syslog_latest_msgs);
    syslogSetWord(syslog_latest_msgs.magic, SYSLOG_MAGIC);
    syslogSetWord(syslog_latest_msgs.next, 7);
    for (int i = 0; i < SYSLOG_SLOTS; ++i)
        std::snprintf(syslog_latest_msgs.slot[i].text, SYSLOG_TEXT, "%s event %d", tag, i);
    std::snprintf(syslog_latest_msgs.crash, SYSLOG_CRASH_TEXT, "%s crash text", tag);
}

// A dump as a reader takes it: marker, ring index, ring texts and crash text up to their ends.
bool sameDump(const syslogArea &a, const syslogArea &b) {
    if (a.magic != b.magic || a.next != b.next) return false;
    for (int i = 0; i < SYSLOG_SLOTS; ++i)
        if (std::strncmp(a.slot[i].text, b.slot[i].text, SYSLOG_TEXT) != 0) return false;
    return std::strncmp(a.crash, b.crash, SYSLOG_CRASH_TEXT) == 0;
}

TEST_F(FlashSweep, CrashDump) {
    static syslogArea older, newer, got;
    static configRecord olderCfg, newerCfg, gotCfg;
    Writer w{[&] {
                 diagConfigInit();
                 *cur_cfg = withUsers({"alice"});
                 olderCfg = *cur_cfg;
                 fillSyslog("old");
                 older = syslog_latest_msgs;
                 ASSERT_EQ(flashSaveCrashDump(), 1);
             },
             [&] {
                 diagConfigInit();
                 *cur_cfg = withUsers({"bob", "carol"});
                 newerCfg = *cur_cfg;
                 fillSyslog("new");
                 newer = syslog_latest_msgs;
                 EXPECT_EQ(flashSaveCrashDump(), 1);
             },
             [&]() -> std::string {
                 if (!flashReadCrashDump(&gotCfg, &got)) return "the dump does not read";
                 if (syslogWord(got.magic) != SYSLOG_MAGIC) return "";  // no dump: fine
                 config_stored_form(&gotCfg, &gotCfg);
                 if (sameDump(got, older) && sameUsers(gotCfg, olderCfg)) return "";
                 if (sameDump(got, newer) && sameUsers(gotCfg, newerCfg)) return "";
                 return "a dump is shown that is neither the old one nor the new one";
             }};
    EXPECT_GT(sweep("crash dump", w), 0u);
}

// ---- NVRAM window: boot line, MAC address, time zone -----------------------------------------

const std::string kOldLine = "netdrv(0,0)10.1.0.1:old/image h=10.1.0.1 e=10.1.0.2 u=op f=0x0";
const std::string kNewLine = "netdrv(0,0)10.9.9.9:new/image h=10.9.9.9 e=10.9.9.20 u=op f=0x8";
const std::string kOldZone = "EST::300:030202:110202";
const std::string kNewZone = "CET::-60:033102:102703";

std::string nvString(int offset, int size) {
    std::vector<char> buf(size_t(size) + 1, 0);
    if (sysNvRamGet(buf.data(), size, offset) != OK) return "<unreadable>";
    buf[size_t(size)] = 0;
    return buf.data();
}

// The NVRAM values after a cut: each the old value, the new one, or erased (the boot line then
// comes from the default, the MAC address reads as invalid); no list of zones: any zone.
std::string nvramCheck(const std::vector<std::string> &lines,
                       const std::vector<std::string> &zones) {
    std::string line = nvString(NV_BOOT_OFFSET, BOOT_LINE_SIZE);
    bool erasedLine = !line.empty() && static_cast<unsigned char>(line[0]) == 0xFF;
    if (!erasedLine && std::find(lines.begin(), lines.end(), line) == lines.end())
        return "boot line \"" + line + "\"";
    uint8_t mac[6];
    if (sysNvRamGet(reinterpret_cast<char *>(mac), 6, NV_MAC_OFFSET) != OK) return "MAC unreadable";
    static const uint8_t erased[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(mac, board::kFactoryMac, 6) != 0 && std::memcmp(mac, erased, 6) != 0)
        return "MAC address is neither the old one nor erased";
    std::string zone = nvString(NV_TIME_ZONE_OFFSET, NV_TIME_ZONE_SIZE);
    bool erasedZone = !zone.empty() && static_cast<unsigned char>(zone[0]) == 0xFF;
    if (!zones.empty() && !erasedZone && std::find(zones.begin(), zones.end(), zone) == zones.end())
        return "time zone \"" + zone + "\"";
    // What the start-up makes of it.
    std::memset(sysBootLine(), 0, BOOT_LINE_SIZE + 1);
    usrBootLineInit(BOOT_CLEAR);
    BOOT_PARAMS params;
    qeltest::CaptureStdout quiet;
    if (usrBootLineCrack(sysBootLine(), &params) != OK) return "the boot line does not parse";
    return "";
}

TEST_F(FlashSweep, NvramWindow) {
    Writer w{
        [&] {
            ASSERT_EQ(sysNvRamSet(kOldLine.c_str(), int(kOldLine.size()) + 1, NV_BOOT_OFFSET), OK);
            ASSERT_EQ(sysNvRamSet(kOldZone.c_str(), int(kOldZone.size()) + 1, NV_TIME_ZONE_OFFSET),
                      OK);
        },
        [&] {
            EXPECT_EQ(sysNvRamSet(kNewLine.c_str(), int(kNewLine.size()) + 1, NV_BOOT_OFFSET), OK);
            EXPECT_EQ(sysNvRamSet(kNewZone.c_str(), int(kNewZone.size()) + 1, NV_TIME_ZONE_OFFSET),
                      OK);
        },
        [&] {
            return nvramCheck({kOldLine, kNewLine}, {kOldZone, kNewZone});
        }};
    EXPECT_GT(sweep("NVRAM window", w), 0u);
}

// ---- next-boot selector (in the NVRAM sector) -------------------------------------------------

std::vector<uint8_t> imageFile(uint32_t magic, size_t length, uint8_t seed);

TEST_F(FlashSweep, NextBootSelector) {
    std::vector<uint8_t> one = imageFile(FLASH_MAGIC_IMAGE, 1000, 3);
    std::vector<uint8_t> two = imageFile(FLASH_MAGIC_IMAGE, 2000, 4);
    Writer w{[&] {
                 ASSERT_EQ(sysNvRamSet(kOldLine.c_str(), int(kOldLine.size()) + 1, NV_BOOT_OFFSET),
                           OK);
                 flashWriteImage(one.data(), unsigned(one.size()), 1);
                 flashWriteImage(two.data(), unsigned(two.size()), 2);
                 ASSERT_EQ(flashSetImage(1), 1);
             },
             [&] { EXPECT_EQ(flashSetImage(2), 1); },
             [&]() -> std::string {
                 unsigned char sel = 0;
                 if (!flashGetImage(&sel)) return "the selector does not read";
                 // 1 or 2; erased, it is left to the boot's own choice.
                 if (sel != 1 && sel != 2 && sel != 0xFF) return "selector " + std::to_string(sel);
                 flashImageHeader h;
                 if (sel != 0xFF && !flashGetImageHeader(sel, &h))
                     return "the selected slot holds no image";
                 return nvramCheck({kOldLine}, {});
             }};
    EXPECT_GT(sweep("next-boot selector", w), 0u);
}

// ---- an image slot with its trailer ------------------------------------------------------------

std::vector<uint8_t> imageFile(uint32_t magic, size_t length, uint8_t seed) {
    std::vector<uint8_t> f(FLASH_IMAGE_HEADER_SIZE + length);
    for (size_t i = 0; i < length; ++i) f[FLASH_IMAGE_HEADER_SIZE + i] = uint8_t(seed + i * 13);
    _shr_put_be32(f.data() + 4, uint32_t(length));
    _shr_put_be32(f.data() + 8, magic);
    _shr_put_be32(f.data() + 12, 0x01000000u + seed);
    _shr_put_be32(f.data(), flashImageCrc(f.data() + 4, unsigned(f.size() - 4), 0xFFFFFFFFu));
    return f;
}

// A valid trailer only over a whole image whose CRC it gives.
std::string slotCheck(int slot) {
    flashImageHeader h;
    if (!flashGetImageHeader(slot, &h)) return "";  // no image: the slot is empty
    void *file = nullptr;
    int n;
    {
        qeltest::CaptureStdout quiet;
        n = flashReadImage(&file, slot);
    }
    std::string wrong;
    if (n <= 0)
        wrong = "a valid trailer over an image that does not read";
    else if (flashImageCrc(static_cast<uint8_t *>(file) + 4, unsigned(n - 4), 0xFFFFFFFFu) != h.crc)
        wrong = "a valid trailer over an image whose CRC does not match";
    vx::free(file);
    return wrong;
}

// One test per slot, so that the two run side by side.
void FlashSweep::imageSlot(int slot) {
    std::vector<uint8_t> older = imageFile(FLASH_MAGIC_IMAGE, 3 * S / 2, uint8_t(slot));
    std::vector<uint8_t> newer = imageFile(FLASH_MAGIC_IMAGE, 2 * S + 1000, uint8_t(slot + 4));
    Writer w{[&] { flashWriteImage(older.data(), unsigned(older.size()), slot); },
             // The code-level records then go to the VPD EEPROM, which this board has not.
             [&] { flashWriteImage(newer.data(), unsigned(newer.size()), slot); },
             [&] { return slotCheck(slot); }};
    std::string name = "image slot " + std::to_string(slot);
    EXPECT_GT(sweep(name.c_str(), w), 0u);
}

TEST_F(FlashSweep, ImageSlotOne) {
    imageSlot(1);
}

TEST_F(FlashSweep, ImageSlotTwo) {
    imageSlot(2);
}

// ---- the boot image (sectors 0 to 3) -----------------------------------------------------------

TEST_F(FlashSweep, BootImage) {
    board::BootImageOptions o;
    o.version = 0x02000000;
    std::vector<uint8_t> image = board::makeBootImage(o);
    std::string name = qeltest::scratchFile("boot.img", std::string(image.begin(), image.end()));
    ASSERT_FALSE(name.empty());
    Writer w{[] {}, [&] { EXPECT_EQ(sal_flash_boot(name.c_str()), 0); },
             [&]() -> std::string {
                 std::string wrong = slotCheck(0);
                 if (!wrong.empty()) return wrong;
                 if (flashDosVolDesc == nullptr) return "\"flash:\" is not mounted";
                 return "";
             }};
    EXPECT_GT(sweep("boot image", w), 0u);
}

// ---- a file written, renamed and deleted on "flash:" -------------------------------------------

// After a cut: the volume mounts, every file the operation did not touch reads as it was, the
// touched one reads old or new (or, for a file being written, as the write had got: empty or a
// beginning of it), and fsck.fat finds nothing beyond what that interrupted write may leave.
// One test per operation ("file write", "file rename", "file delete"), so that they run side
// by side.
void FlashSweep::fileOperation(const std::string &which) {
    if (!qeltest::haveProgram("fsck.fat")) GTEST_SKIP() << "dosfstools is not installed";
    std::string data;
    for (int i = 0; i < 5000; ++i) data += char('a' + i % 26);
    const std::string kept = "kept across the cut\n", doomed = "to be deleted\n";
    const std::string none = "<none>";
    auto files = [&](bool withNew) {
        ASSERT_TRUE(qeltest::writeTargetFile("flash:kept.txt", kept));
        ASSERT_TRUE(qeltest::writeTargetFile("flash:doomed.txt", doomed));
        if (withNew) {
            ASSERT_TRUE(qeltest::writeTargetFile("flash:new.txt", data));
        }
    };
    auto fsck = []() -> std::string {
        qeltest::TempDir dir;
        if (!qeltest::flashSavePartition(dir.file("p.img"))) return "no partition";
        qeltest::CommandResult r = qeltest::runCommand("fsck.fat -n " + dir.file("p.img"));
        return r.status == 0 ? "" : r.output;
    };
    // What each file must read as after a cut: its allowed contents.
    using Allowed = std::function<bool(const std::string &)>;
    auto is = [](std::string a, std::string b = "\x01") -> Allowed {
        return [a, b](const std::string &got) { return got == a || got == b; };
    };
    auto partOf = [&](const std::string &got) {
        return got == none || data.compare(0, got.size(), got) == 0;
    };
    struct Op {
        const char *name;
        bool withNew;
        std::function<void()> run;
        std::vector<std::pair<const char *, Allowed>> after;
        bool fsckMayFind;  // an interrupted write of one file may leave clusters fsck reports
    } ops[] = {
        {"file write",
         false,
         [&] { EXPECT_TRUE(qeltest::writeTargetFile("flash:new.txt", data)); },
         {{"kept.txt", is(kept)}, {"doomed.txt", is(doomed)}, {"new.txt", partOf}},
         true},
        {"file rename",
         true,
         [&] { EXPECT_EQ(vx::rename("flash:new.txt", "flash:renamed.txt"), 0); },
         {{"kept.txt", is(kept)},
          {"doomed.txt", is(doomed)},
          {"new.txt", is(data, none)},
          {"renamed.txt", is(data, none)}},
         false},
        {"file delete",
         true,
         [&] { EXPECT_EQ(vx::remove("flash:doomed.txt"), 0); },
         {{"kept.txt", is(kept)}, {"new.txt", is(data)}, {"doomed.txt", is(doomed, none)}},
         false},
    };
    for (const Op &op : ops) {
        if (which != op.name) continue;
        // What fsck.fat found at this cut point, "" when sound; unset until it ran there.
        std::optional<std::string> fsckFound;
        auto check = [&]() -> std::string {
            fsckFound.reset();
            if (flashDosVolDesc == nullptr) return "\"flash:\" is not mounted";
            std::string wrong;
            for (const auto &[file, allowed] : op.after) {
                std::string got = qeltest::readTargetFile(std::string("flash:") + file);
                if (!allowed(got))
                    wrong += std::string(file) + " reads \"" + got.substr(0, 40) + "\"; ";
            }
            if (std::string(op.name) == "file rename") {
                bool one = qeltest::readTargetFile("flash:new.txt") != none;
                bool two = qeltest::readTargetFile("flash:renamed.txt") != none;
                if (one == two) wrong += "the renamed file is under both names or neither; ";
            }
            if (!wrong.empty()) return wrong;
            fsckFound = fsck();
            if (!fsckFound->empty() && !op.fsckMayFind) return "fsck.fat: " + *fsckFound;
            return "";
        };
        // What fsck.fat reports after an interrupted write is counted and printed (the check's
        // run of it where it got that far).
        auto fsckFindings = [&]() -> std::string {
            if (!op.fsckMayFind) return "";
            return fsckFound ? *fsckFound : fsck();
        };
        Writer w{[&] { files(op.withNew); }, op.run, check, fsckFindings};
        EXPECT_GT(sweep(op.name, w), 0u);
        return;
    }
    ADD_FAILURE() << "no file operation \"" << which << "\"";
}

TEST_F(FlashSweep, FileWrite) {
    fileOperation("file write");
}

TEST_F(FlashSweep, FileRename) {
    fileOperation("file rename");
}

TEST_F(FlashSweep, FileDelete) {
    fileOperation("file delete");
}

}  // namespace

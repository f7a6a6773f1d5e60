// Test fixture for the boot flash (see flash_board.h).
#include "test/support/flash_board.h"

#include <bitset>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "bsp/flashDrv.h"
#include "bsp/flashFsLib.h"
#include "host/board/board.h"
#include "host/board/bootimage.h"
#include "host/os/clib.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/iosys.h"
#include "host/os/io/ramdisk.h"
#include "test/support/capture.h"
#include "test/support/peers.h"

namespace qeltest {
namespace {

// Blocks of 512 bytes, as scratchFile creates them: 16384 * 512 = 8388608 bytes of RAM disk.
constexpr int kScratchBlocks = 16384;
constexpr uintptr_t kSocBase = 0xB8000000u;

// The SoC's identity and strap registers, all the flash layer reads of the SoC.
class SocIds : public board::Device {
  public:
    uint32_t read(uint32_t offset, int width) override {
        uint32_t word = offset < 4 ? chipId : straps;
        if (width == 4) return word;
        // The most significant byte sits at the lowest offset. With chipId 0x0002B218, a 2-byte
        // read at offset 2 shifts by 8 * (4 - 2 - 2) = 0 and gives 0xB218; a 1-byte read at offset
        // 1 shifts by 16 and gives 0x02.
        unsigned shift = 8 * (4 - unsigned(width) - (offset & 3));  // big-endian registers
        return (word >> shift) & (0xFFFFFFFFu >> (32 - 8 * width));
    }
    void write(uint32_t, uint32_t, int) override {}
    uint32_t chipId = kBoardSocChipId;
    uint32_t straps = 0;
};
constexpr int kDosFsFiles = 20;

// The steps of the constructor build on each other: the I/O system is up before dosFs, and the
// board folder is set before the chip is attached. When the folder is refused, chip stays null.
struct FlashBoard {
    TempDir dir;
    board::FlashChip *chip = nullptr;
    SocIds soc;
    FlashBoard() {
        board::ramInit(false);
        iosInit(20, 50, "/null");
        dosFsInit(kDosFsFiles);
        if (board::setFolder(dir.path())) chip = board::attachFlash();
        // On the bus only while a fixture holds the board (FlashBoardOnBus).
        if (chip != nullptr) board::unmapDevice(chip);
    }
};

FlashBoard &flashBoard() {
    // Built by the first caller and shared from then on, so the I/O system is initialised once per
    // program however many fixtures ask for the board.
    static FlashBoard b;
    return b;
}

}  // namespace

board::FlashChip *flashBoardChip() {
    return flashBoard().chip;
}

FlashBoardOnBus::FlashBoardOnBus() {
    FlashBoard &b = flashBoard();
    if (b.chip != nullptr)
        chip_.emplace(board::FlashChip::kBase, board::FlashChip::kSize, b.chip, "flash");
    // Narrower than the SoC model's window: these answer over it.
    socIds_.emplace(kSocBase, 8, &b.soc, "soc ids");
}

const std::string &flashBoardFolder() {
    return flashBoard().dir.path();
}

void flashFirmwareForget() {
    // The unmount may still write, so it comes before the spare and the cache slots are let go.
    if (flashDosVolDesc != nullptr) dosFsVolUnmount(flashDosVolDesc);
    flashDosVolDesc = nullptr;
    flashSpareDetach();
    for (flashSectorSlot &s : flashSectorCache) {
        if (s.lock != nullptr) semDelete(s.lock);
        vx::free(s.data);
        // The slot forgets its pointers along with its sector, so that a second call neither
        // deletes the lock nor frees the buffer again.
        s = {nullptr, -1, 0, nullptr};
    }
}

void flashBoardSocIds(uint32_t chipId, uint32_t straps) {
    SocIds &soc = flashBoard().soc;
    soc.chipId = chipId;
    soc.straps = straps;
}

namespace {

// What flashRestore goes back to, and what changed the flash since it was taken.
struct Snapshot {
    // Empty until the first flashSnapshot, which therefore has to come before any flashRestore.
    std::vector<uint8_t> bytes;
    // flashPut writes into bytes() directly, which the chip's own record of changed sectors does
    // not see, so its ranges are kept here.
    std::vector<std::pair<uint32_t, uint32_t>> puts;  // offset and size of each flashPut since
    // Set by flashBoardFactory and flashLoadPartition, which replace contents without listing a
    // range in puts.
    bool whole = true;                                // changed other than by flashPut
};
Snapshot snapshot;

// No faults, power on, the board's SoC ids, the firmware's flash state forgotten.
void flashBoardReset(board::FlashChip *chip) {
    // Both callers run this before they copy contents in, because the unmount in
    // flashFirmwareForget may still write to the chip, which has its power back by then. Done
    // after the copy, such a write would stay in the fresh contents.
    flashBoardSocIds(kBoardSocChipId, 0);
    chip->cutAfter(0);
    chip->powerOn();
    flashFirmwareForget();
    chip->clearFaults();
    chip->resetIds();
    chip->setRecording(false);
}

}  // namespace

void flashBoardFactory() {
    board::FlashChip *chip = flashBoardChip();
    flashBoardReset(chip);
    // The factory contents are made once and copied in after: a fuzz input or a test starts
    // from them at the cost of a memory copy.
    static const std::vector<uint8_t> factory = [] {
        std::vector<uint8_t> f(board::FlashChip::kSize);
        board::writeFactoryFlash(f.data());
        return f;
    }();
    std::memcpy(chip->bytes(), factory.data(), factory.size());
    // Counters are cleared last, so that whatever the reset above wrote is not counted against the
    // test.
    chip->resetCounters();
    snapshot.whole = true;
}

void flashSnapshot() {
    board::FlashChip *chip = flashBoardChip();
    // A full copy of the flash. From here on puts and the chip's changed sectors together describe
    // how it differs from these bytes, so both start empty.
    snapshot.bytes.assign(chip->bytes(), chip->bytes() + board::FlashChip::kSize);
    snapshot.puts.clear();
    snapshot.whole = false;
    chip->resetCounters();
}

void flashRestore() {
    board::FlashChip *chip = flashBoardChip();
    flashBoardReset(chip);
    // After a wholesale change the two lists do not cover every difference, so the whole flash is
    // copied; otherwise the cost grows only with what the test touched.
    if (snapshot.whole) {
        std::memcpy(chip->bytes(), snapshot.bytes.data(), snapshot.bytes.size());
    } else {
        auto back = [&](uint32_t offset, uint32_t size) {
            std::memcpy(chip->bytes() + offset, snapshot.bytes.data() + offset, size);
        };
        // A range that was put and also lies in a changed sector is copied twice, to the same
        // bytes.
        for (auto [offset, size] : snapshot.puts) back(offset, size);
        constexpr uint32_t S = board::FlashChip::kSectorSize;
        // Read before resetCounters below starts the record of changes anew, and after the reset
        // above, so that sectors the unmount wrote are put back too.
        std::bitset<board::FlashChip::kSectors> changed = chip->changedSectors();
        for (size_t s = 0; s < changed.size(); ++s)
            if (changed.test(s)) back(uint32_t(s) * S, S);
    }
    snapshot.puts.clear();
    snapshot.whole = false;
    chip->resetCounters();
}

std::vector<uint8_t> flashBytes(uint32_t offset, uint32_t size) {
    // The range is not checked: offset + size must stay within FlashChip::kSize, as in flashPut.
    const uint8_t *p = flashBoardChip()->bytes() + offset;
    return {p, p + size};
}

void flashPut(uint32_t offset, const std::vector<uint8_t> &bytes) {
    snapshot.puts.emplace_back(offset, uint32_t(bytes.size()));
    std::memcpy(flashBoardChip()->bytes() + offset, bytes.data(), bytes.size());
}

std::vector<uint8_t> flashReplay(std::vector<uint8_t> flash,
                                 const std::vector<board::FlashChip::Change> &log, size_t k) {
    // A k beyond the end of the log replays all of it, and k = 0 returns the flash as given. The
    // flash is taken by value, so a caller can replay many cut points from one start.
    for (size_t i = 0; i < k && i < log.size(); ++i) {
        const board::FlashChip::Change &c = log[i];
        if (c.op == board::FlashChip::Op::erase) {
            std::memset(flash.data() + c.offset, 0xFF, board::FlashChip::kSectorSize);
        } else {
            // Programming can only clear bits, hence the AND, and the high byte goes to the lower
            // offset. Over erased FF FF the value 0x1234 leaves 12 34; 0x00FF programmed over that
            // leaves 00 34, and only an erase brings ones back.
            flash[c.offset] &= uint8_t(c.value >> 8);
            flash[c.offset + 1] &= uint8_t(c.value);
        }
    }
    return flash;
}

// The partition's bytes go between the chip and the host file in one copy each: a power-cut
// sweep saves it at every cut point.
bool flashSavePartition(const std::string &path) {
    const char *p = reinterpret_cast<const char *>(flashBoardChip()->bytes());
    return writeHostFile(path, std::string(p + board::kFsPartitionOffset, board::kFsPartitionSize));
}

bool flashLoadPartition(const std::string &path) {
    std::string data = readHostFile(path);
    // A file that cannot be read comes back as an empty string, so it is refused here too, before
    // the flash is touched.
    if (data.size() != board::kFsPartitionSize) return false;
    std::memcpy(flashBoardChip()->bytes() + board::kFsPartitionOffset, data.data(), data.size());
    // The copy bypasses flashPut, so the next flashRestore must take back the whole flash.
    snapshot.whole = true;
    return true;
}

bool writeTargetFile(const std::string &name, const std::string &data) {
    int fd = vx::open(name.c_str(), vx::O_WRONLY | vx::O_CREAT | vx::O_TRUNC, 0644);
    if (fd < 0) return false;
    int n = vx::write(fd, data.data(), data.size());
    // The close stands first in the condition so that the descriptor is released after a short or
    // failed write as well.
    return vx::close(fd) == OK && n == int(data.size());
}

std::string readTargetFile(const std::string &name) {
    int fd = vx::open(name.c_str(), vx::O_RDONLY, 0);
    // Tells a file that cannot be opened from an empty one, which gives "".
    if (fd < 0) return "<none>";
    std::string out;
    char buf[4096];
    int n;
    while ((n = vx::read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    vx::close(fd);
    return out;
}

int flashFsRestart(std::string *printed) {
    flashFirmwareForget();
    // Capturing starts after the old state is dropped, so only what flashFsLibInit prints is in
    // the text.
    CaptureStdout out;
    int rc = flashFsLibInit();
    if (printed != nullptr) *printed = out.text();
    return rc;
}

std::string scratchFile(const std::string &name, const std::string &data) {
    // Called for its side effect: the I/O system and dosFs must be up before the RAM disk is made.
    flashBoard();
    // Made and formatted once. A failure is remembered as null, and every later call then returns
    // "".
    static BLK_DEV *disk = [] {
        BLK_DEV *d = ramDevCreate(nullptr, 512, 0, kScratchBlocks, 0);
        if (d != nullptr && dosFsMkfs("/scratch/", d) == nullptr) d = nullptr;
        return d;
    }();
    if (disk == nullptr) return "";
    std::string path = "/scratch/" + name;
    int fd = vx::open(path.c_str(), vx::O_WRONLY | vx::O_CREAT | vx::O_TRUNC, 0644);
    if (fd < 0) return "";
    size_t done = 0;
    while (done < data.size()) {
        int n = vx::write(fd, data.data() + done, data.size() - done);
        // A write that takes nothing, as on a full disk, ends the loop with done short of the
        // size, which the return turns into "".
        if (n <= 0) break;
        done += size_t(n);
    }
    vx::close(fd);
    return done == data.size() ? path : "";
}

}  // namespace qeltest

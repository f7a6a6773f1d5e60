// The boot flash chip (see flash.h): its command state machine over the board file, its status
// answers while an operation is under way, and the bench's fault switches.
#include "host/board/flash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/board/bootimage.h"

namespace board {
namespace {

// Higher address bits are ignored, so the unlock cycles work in every 4 KB block: byte offset
// 0x1AAA is word 0xD55, which masks to 0x555.
constexpr uint32_t kUnlockMask = 0x7FF;  // address bits the unlock cycles decode (word address)
constexpr uint32_t kUnlock1 = 0x555;     // byte offset 0xAAA
constexpr uint32_t kUnlock2 = 0x2AA;     // byte offset 0x554

constexpr uint8_t kCmdReset = 0xF0;
constexpr uint8_t kCmdUnlock1 = 0xAA;
constexpr uint8_t kCmdUnlock2 = 0x55;
constexpr uint8_t kCmdAutoselect = 0x90;
constexpr uint8_t kCmdProgram = 0xA0;
constexpr uint8_t kCmdEraseSetup = 0x80;
constexpr uint8_t kCmdSectorErase = 0x30;

// Status bits of a busy chip: DQ7 is the complement of the data's bit 7, DQ6 toggles from read to
// read, and DQ5 reports that the operation failed.
constexpr uint16_t kDq7 = 0x80, kDq6 = 0x40, kDq5 = 0x20;

// NVRAM window fields (offsets in the window) that the factory programs.
constexpr uint32_t kNvBootLine = 0;
constexpr uint32_t kNvMac = 1024;
constexpr uint32_t kNvBindFix = 1032;
constexpr uint32_t kNvTimeZone = 1040;

// The chip now on the bus, null until attachFlash() succeeds. It is owned here and replaced when
// the board file is mapped elsewhere.
FlashChip *attached;

const ControlCommand kCommand{
    "flash",
    "[status] | fault erase|program hang|fail [SECTOR] | fault disturb OFFSET | fault clear | "
    "cut K|off | id MFR DEV [DEV2 DEV3] | id reset",
    "the boot flash: its state, and its faults (an erase or program that hangs or fails, in one "
    "sector or all, a program disturb at an offset, a power cut after the K-th erase or program "
    "from now, other chip ids)",
    [](const std::vector<std::string> &words) {
        FlashChip *chip = attached;
        return chip ? chip->control(words) : std::string("error: no flash");
    }};
// Must stay below kCommand: objects in one source file are initialised in the order of their
// definitions.
const std::string kUsage = kCommand.usage();

// Base 0 takes decimal, 0x hexadecimal and octal with a leading 0. The minus sign is tested
// because strtoull would wrap a negative number instead of refusing it. `out` is written only on
// success.
bool parseNumber(const std::string &text, uint64_t max, uint64_t *out) {
    if (text.empty()) return false;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end != 0 || v > max || text[0] == '-') return false;
    *out = v;
    return true;
}

const char *opName(FlashChip::Op op) {
    return op == FlashChip::Op::erase ? "erase" : "program";
}

}  // namespace

FlashChip::FlashChip(uint8_t *data) : data_(data) {
    resetIds();
}

// The flash is big-endian: bytes 0x12 0x34 give 0x1234. The bus reads and the program step both
// rely on this order.
uint16_t FlashChip::halfword(uint32_t offset) const {
    return uint16_t(data_[offset] << 8 | data_[offset + 1]);
}

uint32_t FlashChip::read(uint32_t offset, int width) {
    std::lock_guard<std::mutex> g(lock_);
    // Without power all lines read high: 0xFF, 0xFFFF or 0xFFFFFFFF by width.
    if (!powered_) return 0xFFFFFFFFu >> (32 - 8 * width);
    if (width == 4) return uint32_t(readHalf(offset)) << 16 | readHalf(offset + 2);
    if (width == 2) return readHalf(offset);
    // A byte read is a halfword read with one lane picked, the high byte at the even offset. While
    // busy it therefore toggles DQ6 like a halfword read.
    uint16_t h = readHalf(offset & ~1u);
    return (offset & 1) ? h & 0xFF : h >> 8;
}

// A bulk path for plain array data. False tells the caller to fall back to read(), because status
// and id answers depend on the separate cycles. The caller keeps offset + count inside the chip,
// as no range is checked here.
bool FlashChip::readBytes(uint32_t offset, uint8_t *dst, uint32_t count) {
    std::lock_guard<std::mutex> g(lock_);
    if (!powered_) {
        std::memset(dst, 0xFF, count);
        return true;
    }
    if (mode_ != Mode::readArray) return false;  // status and ids answer read by read
    std::memcpy(dst, data_ + offset, count);
    return true;
}

void FlashChip::write(uint32_t offset, uint32_t value, int width) {
    // A power cut is noted under the lock and its handler called after it, so the handler can call
    // the chip's own methods, powerOn() among them, without deadlock.
    bool cut = false;
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!powered_) return;
        // The chip is 16 bits wide, so a 32-bit store becomes two cycles, the high half first at
        // the lower address.
        if (width == 4) {
            writeHalf(offset, uint16_t(value >> 16));
            writeHalf(offset + 2, uint16_t(value));
        } else if (width == 2) {
            writeHalf(offset, uint16_t(value));
        } else {
            // A byte cycle carries a command on the low lane; as program data it can only clear
            // bits of its own byte.
            uint16_t v = uint16_t(value & 0xFF);
            if (programNext_) v = (offset & 1) ? uint16_t(0xFF00 | v) : uint16_t(v << 8 | 0xFF);
            writeHalf(offset & ~1u, v);
        }
        if (cutPending_) {
            cutPending_ = false;
            cut = true;
            handler = onPowerCut_;
        }
    }
    if (cut && handler) handler();
}

uint16_t FlashChip::readHalf(uint32_t offset) {
    switch (mode_) {
        case Mode::readArray:
            return halfword(offset);
        case Mode::autoselect:
            // Ids are selected by the low 8 bits of the word address: byte offset 0x02 gives the
            // second id and 0x1C the third.
            switch ((offset >> 1) & 0xFF) {
                case 0x00:
                    return ids_[0];
                case 0x01:
                    return ids_[1];
                case 0x0E:
                    return ids_[2];
                case 0x0F:
                    return ids_[3];
                default:
                    return 0;  // sector protection and the rest: none
            }
        // DQ6 flips after every halfword read, so two reads in a row differ while the operation is
        // pending. The status is put in both lanes so that a byte read at either address sees it:
        // DQ5 and DQ6 set give 0x6060.
        case Mode::busy: {
            uint16_t st =
                uint16_t((busyDq7_ ? kDq7 : 0) | (toggle_ ? kDq6 : 0) | (busyDq5_ ? kDq5 : 0));
            toggle_ = !toggle_;
            return uint16_t(st << 8 | st);
        }
    }
    return 0xFFFF;
}

// One bus cycle of the command sequence; call with lock_ held. cycle_ counts the unlock cycles
// seen (0 to 2). eraseSetup_ survives the second unlock pair, so an erase is AA 55 80 AA 55 30 and
// a program AA 55 A0 data.
void FlashChip::writeHalf(uint32_t offset, uint16_t value) {
    uint8_t cmd = uint8_t(value);
    uint32_t unlock = (offset >> 1) & kUnlockMask;
    if (mode_ == Mode::busy) {
        // A hung or failed operation ends at a reset command (the bench lets go of the chip).
        if (cmd == kCmdReset) mode_ = Mode::readArray;
        return;
    }
    // Tested before the reset command, because the cycle after A0 is data whatever its value: 0xF0
    // here is programmed, not obeyed.
    if (programNext_) {
        programNext_ = false;
        cycle_ = 0;
        startProgram(offset, value);
        return;
    }
    if (cmd == kCmdReset) {
        mode_ = Mode::readArray;
        cycle_ = 0;
        eraseSetup_ = false;
        return;
    }
    switch (cycle_) {
        case 0:
            if (unlock == kUnlock1 && cmd == kCmdUnlock1)
                cycle_ = 1;
            else
                eraseSetup_ = false;
            return;
        // A wrong address or byte drops the whole sequence, including an erase setup, so the next
        // command must start from the first unlock cycle.
        case 1:
            cycle_ = (unlock == kUnlock2 && cmd == kCmdUnlock2) ? 2 : 0;
            if (cycle_ == 0) eraseSetup_ = false;
            return;
        default:
            cycle_ = 0;
            if (eraseSetup_) {
                eraseSetup_ = false;
                // This last cycle carries the address of the sector instead of the unlock address,
                // so it is handled before the address test below. Another command here just
                // cancels the erase.
                if (cmd == kCmdSectorErase) startErase(offset);
                return;
            }
            if (unlock != kUnlock1) return;
            // Autoselect stays on through further unlock cycles; a reset, an erase or a program
            // returns the chip to array reads.
            if (cmd == kCmdAutoselect) mode_ = Mode::autoselect;
            if (cmd == kCmdProgram) programNext_ = true;
            if (cmd == kCmdEraseSetup) eraseSetup_ = true;
            return;
    }
}

// There is no early exit, so the latest matching rule wins: after "all hang" and then "sector 3
// fail", sector 3 fails and the others hang. A negative sector in a rule matches all sectors.
FlashChip::Fault FlashChip::faultFor(Op op, int sector) const {
    Fault f = Fault::none;
    for (const Rule &r : rules_)
        if (r.op == op && (r.sector < 0 || r.sector == sector)) f = r.fault;
    return f;
}

// A good erase completes within this write cycle, so the next read already returns 0xFF data. With
// a fault the sector is left untouched and the chip stays busy until a reset command, a power cut
// or powerOn(). Both outcomes count in the counters and towards a power cut.
void FlashChip::startErase(uint32_t offset) {
    int sector = int(offset / kSectorSize);
    ++counters_.erases;
    Fault f = faultFor(Op::erase, sector);
    mode_ = Mode::readArray;
    if (f == Fault::none) {
        std::memset(data_ + uint32_t(sector) * kSectorSize, 0xFF, kSectorSize);
        changed_.set(size_t(sector));
        if (recording_) recorded_.push_back({Op::erase, uint32_t(sector) * kSectorSize, 0xFFFF});
    } else {
        mode_ = Mode::busy;
        busyDq7_ = false;  // the complement of erased data
        // A failure shows DQ5; a hang leaves it 0 and merely keeps toggling, so the firmware needs
        // its own timeout to notice.
        busyDq5_ = f == Fault::fail;
    }
    finished();
}

void FlashChip::startProgram(uint32_t offset, uint16_t value) {
    offset &= ~1u;
    ++counters_.programs;
    Fault f = faultFor(Op::program, int(offset / kSectorSize));
    mode_ = Mode::readArray;
    if (f == Fault::none) {
        uint16_t old = halfword(offset);
        // Programming 0x00FF over 0x0FF0 stores 0x00F0. That differs from the value asked for, so
        // the operation ends as a failure although the cells have changed.
        uint16_t now = uint16_t(old & value);
        data_[offset] = uint8_t(now >> 8);
        data_[offset + 1] = uint8_t(now);
        changed_.set(offset / kSectorSize);
        // Keeps the value asked for, not the cell contents that resulted.
        if (recording_) recorded_.push_back({Op::program, offset, value});
        // Programming can only clear bits: asking for a 1 over a 0 ends in a DQ5 failure.
        if (now != value) f = Fault::fail;
        disturb(offset);
    }
    if (f != Fault::none) {
        mode_ = Mode::busy;
        // Shows the opposite of data bit 7, so polling for the written value never sees a match
        // while the operation is pending.
        busyDq7_ = (value & kDq7) == 0;
        busyDq5_ = f == Fault::fail;
    }
    finished();
}

// Works in two steps: programming the chosen halfword primes the fault, and the next program
// elsewhere that no fault rule stops makes it strike once. Firmware that verifies right after
// writing the halfword thus still reads good data.
void FlashChip::disturb(uint32_t programmed) {
    if (!disturbArmed_) return;
    if (programmed == disturbOffset_) {
        disturbPrimed_ = true;
        return;
    }
    if (!disturbPrimed_) return;
    disturbArmed_ = disturbPrimed_ = false;
    uint16_t h = halfword(disturbOffset_);
    // 0x1234 becomes 0x1230; a halfword of 0 stays 0.
    h = uint16_t(h & (h - 1));  // the lowest set bit cleared
    data_[disturbOffset_] = uint8_t(h >> 8);
    data_[disturbOffset_ + 1] = uint8_t(h);
    // The sector counts as changed, but the disturb is neither recorded nor counted as a program.
    changed_.set(disturbOffset_ / kSectorSize);
}

// Ends each erase or program, faulty ones included. With a cut after 3 the count goes 3, 2, 1 and
// power drops as the third operation ends, its data already in place. Zero means no cut is set.
// Command state is dropped because a chip without power forgets it; write() then calls the
// handler.
void FlashChip::finished() {
    if (cutAfter_ == 0 || --cutAfter_ != 0) return;
    powered_ = false;
    cutPending_ = true;
    mode_ = Mode::readArray;
    cycle_ = 0;
    programNext_ = eraseSetup_ = false;
}

// Runs `fn` while no bus cycle can change the chip. `fn` must not call the chip's locking methods,
// as the mutex is not recursive.
void FlashChip::locked(const std::function<void()> &fn) {
    std::lock_guard<std::mutex> g(lock_);
    fn();
}

// Rules add up, and a later one overrides earlier ones for the same operation and sector;
// clearFaults() drops them all.
void FlashChip::setFault(Op op, Fault fault, int sector) {
    std::lock_guard<std::mutex> g(lock_);
    rules_.push_back({op, fault, sector});
}

void FlashChip::clearFaults() {
    std::lock_guard<std::mutex> g(lock_);
    rules_.clear();
    disturbArmed_ = disturbPrimed_ = false;
}

// Rounded down to a halfword. One disturb is kept at a time, so a new offset replaces the old one
// and must be primed again.
void FlashChip::setDisturb(uint32_t offset) {
    std::lock_guard<std::mutex> g(lock_);
    disturbOffset_ = offset & ~1u;
    disturbArmed_ = true;
    disturbPrimed_ = false;
}

void FlashChip::setIds(uint16_t manufacturer, uint16_t device, uint16_t device2, uint16_t device3) {
    std::lock_guard<std::mutex> g(lock_);
    ids_[0] = manufacturer;
    ids_[1] = device;
    ids_[2] = device2;
    ids_[3] = device3;
}

void FlashChip::resetIds() {
    std::lock_guard<std::mutex> g(lock_);
    ids_[0] = kManufacturerId;
    ids_[1] = kDeviceId;
    ids_[2] = kDeviceId2;
    ids_[3] = kDeviceId3;
}

// Counts from this call and replaces a count already running; 0 turns the cut off.
void FlashChip::cutAfter(uint64_t k) {
    std::lock_guard<std::mutex> g(lock_);
    cutAfter_ = k;
}

bool FlashChip::powered() {
    std::lock_guard<std::mutex> g(lock_);
    return powered_;
}

// Resets the command state only: data, fault rules, ids, counters and a pending cut count stay as
// they are.
void FlashChip::powerOn() {
    std::lock_guard<std::mutex> g(lock_);
    powered_ = true;
    mode_ = Mode::readArray;
    cycle_ = 0;
    programNext_ = eraseSetup_ = false;
}

void FlashChip::setPowerCutHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> g(lock_);
    onPowerCut_ = std::move(handler);
}

FlashChip::Counters FlashChip::counters() {
    std::lock_guard<std::mutex> g(lock_);
    return counters_;
}

// Sectors erased, programmed or disturbed since the last resetCounters(), even if their bytes
// ended up the same.
std::bitset<FlashChip::kSectors> FlashChip::changedSectors() {
    std::lock_guard<std::mutex> g(lock_);
    return changed_;
}

void FlashChip::resetCounters() {
    std::lock_guard<std::mutex> g(lock_);
    counters_ = {};
    changed_.reset();
}

// Switching in either direction empties the record, so take it before turning recording off.
void FlashChip::setRecording(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    recording_ = on;
    recorded_.clear();
}

std::vector<FlashChip::Change> FlashChip::takeRecording() {
    std::lock_guard<std::mutex> g(lock_);
    // The move empties the list, so the next call returns just the later changes while recording
    // goes on.
    return std::move(recorded_);
}

// The status branch takes the lock itself to show one consistent state. The other branches must
// not hold it, because the setters they call take it.
std::string FlashChip::control(const std::vector<std::string> &words) {
    size_t n = words.size();
    if (n == 1 || (n == 2 && words[1] == "status")) {
        std::lock_guard<std::mutex> g(lock_);
        char line[128];
        std::string out = powered_ ? "power on\n" : "power off\n";
        std::snprintf(line, sizeof line, "ids 0x%04x 0x%04x 0x%04x 0x%04x\n", ids_[0], ids_[1],
                      ids_[2], ids_[3]);
        out += line;
        std::snprintf(line, sizeof line, "erases %llu programs %llu\n",
                      static_cast<unsigned long long>(counters_.erases),
                      static_cast<unsigned long long>(counters_.programs));
        out += line;
        if (cutAfter_ != 0)
            std::snprintf(line, sizeof line, "cut after %llu\n",
                          static_cast<unsigned long long>(cutAfter_));
        else
            std::snprintf(line, sizeof line, "cut off\n");
        out += line;
        if (disturbArmed_) {
            std::snprintf(line, sizeof line, "fault disturb 0x%08x\n", unsigned(disturbOffset_));
            out += line;
        }
        for (const Rule &r : rules_) {
            std::string where = r.sector < 0 ? "all" : std::to_string(r.sector);
            out += std::string("fault ") + opName(r.op) + " " +
                   (r.fault == Fault::hang ? "hang " : "fail ") + where + "\n";
        }
        return out;
    }
    if (n == 3 && words[1] == "fault" && words[2] == "clear") {
        clearFaults();
        return "faults cleared";
    }
    // Comes before the general fault branch, which would answer "disturb" with the usage text.
    if (n == 4 && words[1] == "fault" && words[2] == "disturb") {
        uint64_t off;
        // The last halfword starts at kSize - 2.
        if (!parseNumber(words[3], kSize - 2, &off)) return "error: no such offset";
        setDisturb(uint32_t(off));
        char line[48];
        std::snprintf(line, sizeof line, "disturb 0x%08x", unsigned(off & ~1ull));
        return line;
    }
    if ((n == 4 || n == 5) && words[1] == "fault") {
        Op op;
        Fault f;
        if (words[2] == "erase")
            op = Op::erase;
        else if (words[2] == "program")
            op = Op::program;
        else
            return kUsage;
        if (words[3] == "hang")
            f = Fault::hang;
        else if (words[3] == "fail")
            f = Fault::fail;
        else
            return kUsage;
        int sector = -1;
        if (n == 5 && words[4] != "all") {
            uint64_t s;
            if (!parseNumber(words[4], kSectors - 1, &s)) return "error: no such sector";
            sector = int(s);
        }
        setFault(op, f, sector);
        return std::string(opName(op)) + " " + words[3] + " " +
               (sector < 0 ? "all" : std::to_string(sector));
    }
    if (n == 3 && words[1] == "cut") {
        uint64_t k = 0;
        // A typed 0 is refused, since 0 is the internal value for "off".
        if (words[2] != "off" && (!parseNumber(words[2], UINT32_MAX, &k) || k == 0)) return kUsage;
        cutAfter(k);
        return k ? "cut after " + std::to_string(k) : "cut off";
    }
    if (n == 3 && words[1] == "id" && words[2] == "reset") {
        resetIds();
        return "ids reset";
    }
    if ((n == 4 || n == 6) && words[1] == "id") {
        // The short form gives two ids, and the other two go back to the chip's defaults rather
        // than keeping an earlier override.
        uint64_t v[4] = {0, 0, kDeviceId2, kDeviceId3};
        for (size_t i = 2; i < n; ++i)
            if (!parseNumber(words[i], 0xFFFF, &v[i - 2])) return kUsage;
        setIds(uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2]), uint16_t(v[3]));
        char line[64];
        std::snprintf(line, sizeof line, "ids 0x%04x 0x%04x 0x%04x 0x%04x", unsigned(v[0]),
                      unsigned(v[1]), unsigned(v[2]), unsigned(v[3]));
        return line;
    }
    return kUsage;
}

// Starts from an erased chip and lays the boot image, the NVRAM fields and the selector byte over
// it. `flash` must have room for FlashChip::kSize bytes.
void writeFactoryFlash(uint8_t *flash) {
    std::memset(flash, 0xFF, FlashChip::kSize);
    std::vector<uint8_t> boot = makeBootImage();
    std::memcpy(flash, boot.data(), boot.size());
    uint8_t *nv = flash + kFactoryNvramOffset;
    nv[kNvBootLine] = 0;  // empty: the image's default boot line is in force
    std::memcpy(nv + kNvMac, kFactoryMac, sizeof kFactoryMac);
    nv[kNvBindFix] = 0;
    nv[kNvTimeZone] = 0;
    flash[kFactorySelectorOffset] = 1;
}

// Can be called again: the same mapping returns the same chip with its faults and counters, while
// a new mapping gets a new chip and pointers to the old one become invalid. Null means the board
// file could not be mapped.
FlashChip *attachFlash() {
    bool created = false;
    uint8_t *data = mapFile("flash.bin", FlashChip::kSize, 0xFF, &created);
    if (data == nullptr) return nullptr;
    // Factory contents go only into a newly created file, so an existing one keeps what the
    // firmware stored.
    if (created) writeFactoryFlash(data);
    if (attached != nullptr && attached->bytes() == data) return attached;
    if (attached != nullptr) {
        // Taken off the bus before it is deleted, so the bus is not left with a pointer to a dead
        // chip.
        unmapDevice(attached);
        delete attached;
    }
    attached = new FlashChip(data);
    mapDevice(FlashChip::kBase, FlashChip::kSize, attached, "flash");
    // Power comes back at once: a cut is a cold restart of the board.
    attached->setPowerCutHandler([] { requestReset(ResetCause::powerCycle, true); });
    controlRegister(kCommand);
    return attached;
}

FlashChip *flashChip() {
    return attached;
}

}  // namespace board

// The programmable logic device and its TAP. The selected data register is a ring of bits whose
// logical bit 0 faces TDO: a shift writes TDI where TDO was read and moves the ring on, so a
// 2,188-bit row costs one step per clock. Update-DR applies what the instruction asks for.
#include "host/board/pld.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/os/internal/host_kernel.h"
#include "host/os/settings.h"

namespace board {
namespace {

// pld.bin: header, then the 17E array, then the 5E array. The verify fault's offsets are named
// apart from the model's VERIFY instruction (Pld::kVerifyRow), which members would find first.
constexpr size_t kMagic = 0, kUsercode17 = 4, kUsercode5 = 8, kInEffect = 12, kKindFault = 13,
                 kBusyFault = 14, kFaultRow = 16, kFaultBit = 20, kHeader = 32;
constexpr char kMagicText[4] = {'Q', 'P', 'L', 'D'};
// Marks "no faulty row". It lies above both row counts, so no valid row address equals it.
constexpr uint32_t kNoRow = 0xFFFFFFFFu;

// 2188 is not a multiple of 8, so a 17E row ends in a half-used byte; the 1096 bits of a 5E row
// fill 137 bytes exactly.
constexpr PldGeometry k17e{"17e", 0x1017E043u, 1380, 2188, 0x81};
constexpr PldGeometry k5e{"5e", 0x1005E043u, 1120, 1096, 0x91};

// TAP transitions: next state for TMS 0 and 1.
constexpr int kNext[16][2] = {
    {Pld::RTI, Pld::TLR},       {Pld::RTI, Pld::SelDR},     {Pld::CapDR, Pld::SelIR},
    {Pld::ShDR, Pld::Ex1DR},    {Pld::ShDR, Pld::Ex1DR},    {Pld::PauseDR, Pld::UpdDR},
    {Pld::PauseDR, Pld::Ex2DR}, {Pld::ShDR, Pld::UpdDR},    {Pld::RTI, Pld::SelDR},
    {Pld::CapIR, Pld::TLR},     {Pld::ShIR, Pld::Ex1IR},    {Pld::ShIR, Pld::Ex1IR},
    {Pld::PauseIR, Pld::UpdIR}, {Pld::PauseIR, Pld::Ex2IR}, {Pld::ShIR, Pld::UpdIR},
    {Pld::RTI, Pld::SelDR}};

constexpr uint8_t kTDI = 0x02, kTMS = 0x04, kTCK = 0x08;

// Numbers in pld.bin are stored high byte first, independent of the host's byte order.
uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void putBe32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

// Every kind but e5, none included, gets the 17E geometry, so callers for whom none matters test
// for it first.
const PldGeometry &Pld::geometry(PldKind kind) {
    return kind == PldKind::e5 ? k5e : k17e;
}

const char *Pld::stateName(int state) {
    static const char *const names[16] = {
        "Test-Logic-Reset", "Run-Test/Idle",  "Select-DR-Scan", "Capture-DR",
        "Shift-DR",         "Exit1-DR",       "Pause-DR",       "Exit2-DR",
        "Update-DR",        "Select-IR-Scan", "Capture-IR",     "Shift-IR",
        "Exit1-IR",         "Pause-IR",       "Exit2-IR",       "Update-IR"};
    return state >= 0 && state < 16 ? names[state] : "?";
}

// The content is a fixed function of kind, row and byte index, so every call builds the same
// image.
uint8_t Pld::factoryByte(PldKind kind, uint32_t row, uint32_t i) {
    const PldGeometry &g = geometry(kind);
    uint32_t seed = kind == PldKind::e5 ? 0x5E5E5E5Eu : 0x17E17E17u;
    uint32_t x = row * 2654435761u + i * 40503u + seed;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    uint8_t b = uint8_t(x >> 12);
    // Clears the bits past the end of the row. For the 17E, 2188 % 8 is 4, so the last byte is
    // masked with 0xF0, matching what programming a row leaves there.
    if (i == g.rowBytes() - 1 && g.rowBits % 8 != 0) b &= uint8_t(0xFF << (8 - g.rowBits % 8));
    return b;
}

std::vector<uint8_t> Pld::factoryFile() {
    std::vector<uint8_t> file(fileSize(), 0);
    std::memcpy(file.data() + kMagic, kMagicText, 4);
    putBe32(file.data() + kUsercode17, usercode(k17e.factoryVR));
    putBe32(file.data() + kUsercode5, usercode(k5e.factoryVR));
    // A zero left here would name row 0 as faulty, so the field needs the explicit marker. The
    // other header fields may stay zero: the constructor sets the kind on a fresh start and the
    // version in effect at power-on.
    putBe32(file.data() + kFaultRow, kNoRow);
    size_t at = kHeader;
    // The order, 17E then 5E, must match the offsets array() computes.
    for (PldKind k : {PldKind::e17, PldKind::e5}) {
        const PldGeometry &g = geometry(k);
        for (uint32_t r = 0; r < g.rows; ++r)
            for (uint32_t i = 0; i < g.rowBytes(); ++i) file[at++] = factoryByte(k, r, i);
    }
    return file;
}

size_t Pld::fileSize() {
    return kHeader + size_t(k17e.rows) * k17e.rowBytes() + size_t(k5e.rows) * k5e.rowBytes();
}

uint8_t *Pld::array(PldKind k) {
    uint8_t *a = file_ + kHeader;
    return k == PldKind::e5 ? a + size_t(k17e.rows) * k17e.rowBytes() : a;
}

// The two kinds keep separate USERCODEs, so fitting the other kind and returning loses neither.
uint32_t Pld::usercodeStored(PldKind k) {
    return be32(file_ + (k == PldKind::e5 ? kUsercode5 : kUsercode17));
}

void Pld::setUsercodeStored(PldKind k, uint32_t code) {
    putBe32(file_ + (k == PldKind::e5 ? kUsercode5 : kUsercode17), code);
}

// The file outlives the object: without a fresh start, the kind and the fault settings found in it
// stay in force. The fresh-start step must come first, because the power-on step reads the kind it
// writes.
Pld::Pld(uint8_t *file, PldKind fitted, bool freshStart, bool powerOn) : file_(file) {
    if (freshStart) {
        file_[kKindFault] = uint8_t(fitted);
        file_[kBusyFault] = 0;
        putBe32(file_ + kFaultRow, kNoRow);
    }
    if (powerOn) {
        PldKind k = PldKind(file_[kKindFault]);
        // Only here does the stored USERCODE reach the version in effect. Programming a new one
        // later changes the stored word alone, and versionRelease() keeps giving the old byte
        // until a start with powerOn set.
        file_[kInEffect] = k == PldKind::none ? 0 : uint8_t(usercodeStored(k) & 0xFF);
    }
    dr_.load(1, nullptr);
}

PldKind Pld::kind() {
    std::lock_guard<std::mutex> g(m_);
    return PldKind(file_[kKindFault]);
}

// Gives the length of the ring that capture() loads for the current instruction. Rows depend on
// the fitted kind: 2188 bits for the 17E, 1096 for the 5E.
uint32_t Pld::drBits() const {
    PldKind k = PldKind(file_[kKindFault]);
    switch (ir_) {
        case kIdcode:
        case kUsercode:
        case kProgramUsercode:
            return 32;
        case kProgramRow:
        case kVerifyRow:
            return geometry(k).rowBits;
        default:
            return 1;  // BYPASS, STATUS, and the instructions without data
    }
}

bool Pld::busy(uint64_t now) const {
    // The fault byte holds the device busy regardless of time; otherwise it is busy until the
    // deadline set by the last erase or row program.
    return file_[kBusyFault] != 0 || now < busyUntil_;
}

// Loads the ring for the selected instruction; pins() holds m_ and has already ruled out an empty
// socket. Nothing is written to the file here, so reading has no effect on the stored arrays.
void Pld::capture() {
    PldKind k = PldKind(file_[kKindFault]);
    uint32_t n = drBits();
    uint8_t word[4];
    switch (ir_) {
        case kIdcode:
        case kUsercode: {
            uint32_t v = ir_ == kIdcode ? geometry(k).idcode : usercodeStored(k);
            // Stream position j carries bit j of the value.
            for (int j = 0; j < 4; ++j) word[j] = 0;
            // The ring takes its bytes with the first stream bit at 0x80, so each byte is
            // mirrored. The low byte 0x43 of the 17E's IDCODE has bits 0, 1 and 6 set and becomes
            // 0xC2.
            for (uint32_t j = 0; j < 32; ++j)
                if (v >> j & 1) word[j / 8] |= uint8_t(0x80 >> (j % 8));
            dr_.load(32, word);
            break;
        }
        case kVerifyRow: {
            const PldGeometry &g = geometry(k);
            // Verifying can step the address past the last row, since update() does not bound it;
            // this test keeps the read inside the array.
            if (address_ >= g.rows) {
                dr_.load(n, nullptr);
                break;
            }
            dr_.load(n, array(k) + size_t(address_) * g.rowBytes());
            if (be32(file_ + kFaultRow) == address_) {
                // The modulo keeps any requested bit inside the row: bit 3000 on a 17E flips bit
                // 812. Only the ring's copy changes, so the stored row stays intact.
                uint32_t bit = be32(file_ + kFaultBit) % n;
                dr_.bits[bit] ^= 1;
            }
            break;
        }
        case kStatus:
            dr_.load(1, nullptr);
            // 1 means ready. The state is sampled at Capture-DR, so a poll needs a new DR scan to
            // see a change.
            dr_.bits[0] = busy(host::targetNanos()) ? 0 : 1;
            break;
        default:
            dr_.load(n, nullptr);
    }
}

// Applies a finished DR scan on entry to Update-DR. Row programs and verifies share address_,
// which kEnable and a successful erase set back to 0, so rows are handled in sequence without an
// address being shifted in.
void Pld::update() {
    PldKind k = PldKind(file_[kKindFault]);
    uint64_t now = host::targetNanos();
    switch (ir_) {
        case kProgramRow: {
            const PldGeometry &g = geometry(k);
            // A refused program leaves the address where it was and the counters unchanged; the
            // shifted data is dropped. A host that does not wait out the busy time therefore loses
            // that row and writes the next data in its place.
            if (!enabled_ || busy(now) || address_ >= g.rows) break;
            uint8_t *row = array(k) + size_t(address_) * g.rowBytes();
            // The row is replaced, not combined with its old bits, and the spare bits of the last
            // byte end up zero.
            std::memset(row, 0, g.rowBytes());
            for (uint32_t j = 0; j < g.rowBits; ++j)
                if (dr_.at(j)) row[j / 8] |= uint8_t(0x80 >> (j % 8));
            ++address_;
            ++programs_;
            busyUntil_ = now + kRowNanos;
            break;
        }
        case kVerifyRow:
            if (!enabled_) break;
            // Moves on after the scan, so the next Capture-DR loads the following row. The first
            // row is captured before any update and is therefore row 0 after kEnable.
            ++address_;
            ++verifies_;
            break;
        case kProgramUsercode:
            // Sets no busy time and needs no erase, since the USERCODE lives in the header,
            // outside the arrays.
            if (enabled_ && !busy(now)) setUsercodeStored(k, dr_.low32());
            break;
        default:
            break;
    }
}

// Takes the shifted instruction into effect. Enable, disable and erase act at once, without a DR
// scan; the rest only choose what the next capture() and update() do.
void Pld::updateIR() {
    ir_ = irShift_;
    uint64_t now = host::targetNanos();
    PldKind k = PldKind(file_[kKindFault]);
    switch (ir_) {
        case kEnable:
            enabled_ = true;
            address_ = 0;
            break;
        case kDisable:
            enabled_ = false;
            break;
        case kErase:
            if (!enabled_ || busy(now)) break;
            // Only the fitted kind's array is filled with ones; its stored USERCODE and the other
            // kind's array are untouched.
            std::memset(array(k), 0xFF, size_t(geometry(k).rows) * geometry(k).rowBytes());
            address_ = 0;
            ++erases_;
            busyUntil_ = now + kEraseNanos;
            break;
        case kIdcode:
        case kUsercode:
        case kProgramRow:
        case kVerifyRow:
        case kProgramUsercode:
        case kStatus:
        case kBypass:
            break;
        default:
            ir_ = kBypass;  // unknown instructions select the bypass register
    }
}

// The action belongs to the state being left, and the transition follows. The clock that leaves
// Shift-DR with TMS high therefore still shifts a bit: a 32-bit scan takes 32 clocks in that
// state, the last with TMS high. Updates run the other way, on entry to their state.
void Pld::risingEdge(bool tms, bool tdi) {
    ++edges_;
    switch (state_) {
        case CapDR:
            capture();
            break;
        case ShDR:
            ++shiftClocks_;
            dr_.shift(tdi);
            break;
        case CapIR:
            irShift_ = 0x01;  // the IEEE 1149.1 capture pattern
            break;
        case ShIR:
            ++shiftClocks_;
            // Bits enter at the top and move down, so the instruction goes in low bit first. After
            // eight clocks the first bit sent is bit 0: 1 followed by seven zeros gives 0x01.
            irShift_ = uint8_t(irShift_ >> 1 | (tdi ? 0x80 : 0));
            break;
        default:
            break;
    }
    int next = kNext[state_][tms ? 1 : 0];
    state_ = next;
    if (next == UpdDR) update();
    if (next == UpdIR) updateIR();
    // Reset selects IDCODE, so a DR scan straight after it reads the device's identity. enabled_
    // and address_ are kept.
    if (next == TLR) ir_ = kIdcode;
}

// Takes one write of the pin levels and acts only on a change of TCK, so TMS and TDI may be set up
// in earlier writes. They are sampled from the same write that raises TCK.
void Pld::pins(uint8_t value) {
    std::lock_guard<std::mutex> g(m_);
    bool was = lastPins_ & kTCK, now = value & kTCK;
    lastPins_ = value;
    if (PldKind(file_[kKindFault]) == PldKind::none) {
        tdo_ = true;  // an open chain: TDO is pulled up
        return;
    }
    if (!was && now) risingEdge(value & kTMS, value & kTDI);
    // TDO changes on the falling edge, after the state has moved. The fall that follows entry into
    // a shift state presents its first bit, and the next rise shifts it away, so a host reads TDO
    // between the two.
    if (was && !now) {
        if (state_ == ShDR)
            tdo_ = dr_.out();
        else if (state_ == ShIR)
            tdo_ = irShift_ & 1;
        else
            tdo_ = true;  // TDO is not driven outside the shift states
    }
}

bool Pld::tdo() {
    std::lock_guard<std::mutex> g(m_);
    return tdo_;
}

uint8_t Pld::versionRelease() {
    std::lock_guard<std::mutex> g(m_);
    return file_[kInEffect];
}

int Pld::tapState() {
    std::lock_guard<std::mutex> g(m_);
    return state_;
}

uint32_t Pld::storedUsercode() {
    std::lock_guard<std::mutex> g(m_);
    PldKind k = PldKind(file_[kKindFault]);
    return k == PldKind::none ? 0 : usercodeStored(k);
}

// Returns a copy made under the lock, or an empty vector when no device is fitted or the index is
// past the last row.
std::vector<uint8_t> Pld::row(uint32_t index) {
    std::lock_guard<std::mutex> g(m_);
    PldKind k = PldKind(file_[kKindFault]);
    if (k == PldKind::none || index >= geometry(k).rows) return {};
    const PldGeometry &geo = geometry(k);
    const uint8_t *r = array(k) + size_t(index) * geo.rowBytes();
    return std::vector<uint8_t>(r, r + geo.rowBytes());
}

uint64_t Pld::erases() {
    std::lock_guard<std::mutex> g(m_);
    return erases_;
}
uint64_t Pld::programs() {
    std::lock_guard<std::mutex> g(m_);
    return programs_;
}
uint64_t Pld::verifies() {
    std::lock_guard<std::mutex> g(m_);
    return verifies_;
}
uint64_t Pld::shiftClocks() {
    std::lock_guard<std::mutex> g(m_);
    return shiftClocks_;
}
uint64_t Pld::tckEdges() {
    std::lock_guard<std::mutex> g(m_);
    return edges_;
}

// Changes only which device the file names. The TAP state, the row address and the version in
// effect carry on; both arrays keep their content.
void Pld::setKind(PldKind kind) {
    std::lock_guard<std::mutex> g(m_);
    file_[kKindFault] = uint8_t(kind);
}

void Pld::setBusyNever(bool never) {
    std::lock_guard<std::mutex> g(m_);
    file_[kBusyFault] = never ? 1 : 0;
}

void Pld::setVerifyError(int64_t row, uint32_t bit) {
    std::lock_guard<std::mutex> g(m_);
    // Any negative row turns the fault off by storing the marker.
    putBe32(file_ + kFaultRow, row < 0 ? kNoRow : uint32_t(row));
    putBe32(file_ + kFaultBit, bit);
}

void Pld::setStoredVersion(uint8_t vr) {
    std::lock_guard<std::mutex> g(m_);
    PldKind k = PldKind(file_[kKindFault]);
    if (k != PldKind::none) setUsercodeStored(k, usercode(vr));
}

namespace {

// Null until attachPld() succeeds. The command's handler dereferences it, so the command is
// registered only after it is set.
Pld *thePld;

bool parseKind(const std::string &word, PldKind *kind) {
    if (word == "17e")
        *kind = PldKind::e17;
    else if (word == "5e")
        *kind = PldKind::e5;
    else if (word == "none")
        *kind = PldKind::none;
    else
        return false;
    return true;
}

// Accepts decimal only. On overflow strtoul returns ULONG_MAX, which exceeds each limit passed
// here and so fails the range test; *value may have been written even when the result is false.
bool parseNumber(const std::string &word, unsigned long max, unsigned long *value) {
    char *end = nullptr;
    if (word.empty() || word[0] == '-' || word[0] == '+') return false;
    *value = std::strtoul(word.c_str(), &end, 10);
    return *end == 0 && *value <= max;
}

const ControlCommand kCommand{
    "pld", "| device 17e|5e|none | busy never|normal | verify-error ROW BIT|off | version V.R",
    "the programmable logic device behind the CPLD's JTAG register: its kind, TAP state, USERCODE "
    "stored and in effect (CPLD register 0x20, taken at power-on) and its erase, row program and "
    "row verify counts; device fits another kind, busy never keeps the status register at 0, "
    "verify-error flips one bit of a row as it is read back, version writes the USERCODE V.R as "
    "an outside programmer would (in effect at the next power-on)",
    [](const std::vector<std::string> &words) { return thePld->control(words); }};

}  // namespace

// Must run without m_ held, because each getter and setter below takes that non-recursive mutex
// itself. The status text is thus gathered in several steps, and a scan running meanwhile can
// change values between them.
std::string Pld::control(const std::vector<std::string> &words) {
    if (words.size() == 1) {
        PldKind k = kind();
        uint8_t vr = versionRelease();
        uint32_t code = storedUsercode();
        char text[320];
        // The low byte of the USERCODE holds version and release as two hex digits: 0x81 prints as
        // 8.1.
        std::snprintf(text, sizeof text,
                      "device %s\ntap %s\nusercode 0x%08x (%u.%u)\nin-effect %u.%u\nerases %llu\n"
                      "programs %llu\nverifies %llu",
                      k == PldKind::none ? "none" : geometry(k).name, stateName(tapState()),
                      unsigned(code), unsigned(code >> 4 & 0xF), unsigned(code & 0xF),
                      unsigned(vr >> 4), unsigned(vr & 0xF), (unsigned long long)erases(),
                      (unsigned long long)programs(), (unsigned long long)verifies());
        return text;
    }
    const std::string &what = words[1];
    if (what == "device" && words.size() == 3) {
        PldKind k;
        if (!parseKind(words[2], &k)) return kCommand.usage();
        setKind(k);
        return "device " + words[2];
    }
    if (what == "busy" && words.size() == 3 && (words[2] == "never" || words[2] == "normal")) {
        setBusyNever(words[2] == "never");
        return "busy " + words[2];
    }
    if (what == "verify-error" && words.size() == 3 && words[2] == "off") {
        setVerifyError(-1, 0);
        return "verify-error off";
    }
    if (what == "verify-error" && words.size() == 4) {
        unsigned long row, bit;
        // The row limit stops one short of the "no row" marker. Neither number is checked against
        // the fitted device: a row past its end never matches, and the bit is reduced when the row
        // is captured.
        if (!parseNumber(words[2], 0xFFFFFFFEul, &row) || !parseNumber(words[3], 0xFFFFul, &bit))
            return kCommand.usage();
        setVerifyError(int64_t(row), uint32_t(bit));
        return "verify-error " + words[2] + " " + words[3];
    }
    if (what == "version" && words.size() == 3) {
        // "8.1" splits into 8 and 1 and is stored as 0x81. "8.1.2" is refused, as the part after
        // the first dot is not a plain number.
        size_t dot = words[2].find('.');
        unsigned long v, r;
        if (dot == std::string::npos || !parseNumber(words[2].substr(0, dot), 15, &v) ||
            !parseNumber(words[2].substr(dot + 1), 15, &r))
            return "error: version V.R, each 0 to 15";
        if (kind() == PldKind::none) return "error: no device fitted";
        setStoredVersion(uint8_t(v << 4 | r));
        return "version " + words[2];
    }
    return kCommand.usage();
}

// The first call does the work; later calls ignore their argument and return the same pointer. If
// mapping the file fails the result is null, and stays so, since call_once does not run again
// after a normal return.
Pld *attachPld(Cpld &cpld) {
    static std::once_flag once;
    std::call_once(once, [&] {
        std::string setting = host::setting("pld-device", "17e");
        PldKind fitted = PldKind::e17;
        // An unknown word leaves fitted at its default, so start-up goes on with a 17E after the
        // message.
        if (!parseKind(setting, &fitted))
            std::fprintf(stderr, "qelsim: pld-device %s is not 17e, 5e or none; using 17e\n",
                         setting.c_str());
        std::vector<uint8_t> factory = Pld::factoryFile();
        uint8_t *file = mapFile("pld.bin", factory);
        if (file == nullptr) return;
        // A reset with a recorded cause keeps the kind and faults set earlier, and a start with
        // RAM kept also keeps the version in effect.
        thePld = new Pld(file, fitted, lastResetCause() == ResetCause::none,
                         !ramKept());  // lives as long as the process
        cpld.setJtagPort(thePld);
        controlRegister(kCommand);
    });
    return thePld;
}

}  // namespace board

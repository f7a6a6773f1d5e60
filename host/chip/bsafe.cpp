// The security module's stand-in on the bsafe block's command registers.
#include "host/chip/bsafe.h"

#include <cstdio>

#include "host/chip/chip.h"
#include "host/chip/chip_layout.h"
#include "host/chip/schan.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

namespace L = layout;
namespace ctrl = layout::reg::BSAFE_GLB_CMD_CTRL;
namespace devStatus = layout::reg::BSAFE_GLB_DEV_STATUS;
namespace header = layout::SCHAN_HEADER;

// Compared against host::targetNanos(), so the wait passes in target time, not in wall-clock time.
constexpr uint64_t kInitNs = 5000;  // SOFT_RST to INIT_DONE
constexpr size_t kMaxRequest = 4096;
constexpr size_t kLogEntries = 512;
// Must not be zero: the shift-and-xor steps of code 15 would turn a zero state into zero for ever.
constexpr uint32_t kRandomSeed = 0x2545f491u;
constexpr uint32_t kLengthErr = 0x8003, kMaxLengthErr = 0x8002, kUnknownErr = 0x8004;

// Reads a big-endian half-word. Past the end of the vector it gives 0 instead of failing, so
// body() can fetch fields from a request too short to hold them.
uint16_t be16(const std::vector<uint8_t> &b, size_t at) {
    return at + 2 <= b.size() ? uint16_t(b[at] << 8 | b[at + 1]) : 0;
}
// Unlike be16() this does no bounds check: the caller must have sized the vector to at least at +
// 2 bytes.
void put16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v);
}

// SHA-1 (FIPS 180-1) of a byte string.
std::vector<uint8_t> sha1(const uint8_t *data, size_t len) {
    uint32_t h[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u};
    std::vector<uint8_t> m(data, data + len);
    // Padding: a 0x80 byte, zeros up to 56 modulo 64, then the bit length in 8 bytes, which makes
    // whole 64-byte blocks. A 3-byte input gets 52 zeros and fills one block; a 56-byte input no
    // longer fits its length in the first block and takes two.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    uint64_t bits = uint64_t(len) * 8;
    for (int i = 7; i >= 0; --i) m.push_back(uint8_t(bits >> (8 * i)));
    auto rol = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    for (size_t blk = 0; blk < m.size(); blk += 64) {
        uint32_t w[80];
        for (int t = 0; t < 16; ++t) {
            const uint8_t *p = &m[blk + 4 * size_t(t)];
            w[t] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        }
        // Expands the block's 16 big-endian words to the 80 the rounds use; each new word needs
        // only earlier ones, so the array fills in place.
        for (int t = 16; t < 80; ++t) w[t] = rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5a827999u;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ed9eba1u;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8f1bbcdcu;
            } else {
                f = b ^ c ^ d;
                k = 0xca62c1d6u;
            }
            uint32_t tmp = rol(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = rol(b, 30);
            b = a;
            a = tmp;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::vector<uint8_t> out(20);
    // The digest leaves as big-endian words, so its 20 bytes can be copied straight into a
    // response.
    for (int i = 0; i < 5; ++i) put32(out, size_t(4 * i), h[i]);
    return out;
}

// The response size of each code (16, 18 and 19: without their data).
size_t responseSize(uint16_t code) {
    switch (code) {
        case 1:
        case 2:
        case 7:
        case 8:
        case 14:
            return 12;
        case 3:
            return 442;
        case 4:
        case 10:
            return 306;
        case 5:
        case 6:
            return 20;
        case 9:
        case 13:
        case 16:
        case 19:
            return 8;
        case 11:
            return 16;
        case 12:
            return 48;
        case 15:
        case 17:
        case 18:
            return 28;
        default:
            return 0;
    }
}

std::string hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%08x", v);
    return buf;
}

}  // namespace

std::string BsafeDevice::LogEntry::text() const {
    std::string out = (write ? "write " : "read ") + what + " " + hex8(value);
    if (count > 1) out += " x" + std::to_string(count);
    return out;
}

// Hands its own pointer to the bus as an agent, so the device must stay alive and at the same
// address for as long as the bus may call it. The register addresses are looked up once here,
// before the agent is added, because serve() compares against them.
BsafeDevice::BsafeDevice(SchanEngine &sbus)
    : sbus_(sbus),
      status_(SbusBlocks::registerAddress("BSAFE_GLB_DEV_STATUS")),
      ctrl_(SbusBlocks::registerAddress("BSAFE_GLB_CMD_CTRL")),
      dataIn_(SbusBlocks::registerAddress("BSAFE_GLB_CMD_DATA_IN")),
      dataOut_(SbusBlocks::registerAddress("BSAFE_GLB_CMD_DATA_OUT")) {
    sbus.withBus([&](SbusBlocks &b) {
        b.addAgent(this);
        return 0;
    });
    random_ = kRandomSeed;
}

uint64_t BsafeDevice::opcodes() const {
    return opcodeBit(L::READ_REG_CMD) | opcodeBit(L::WRITE_REG_CMD);
}

uint32_t BsafeDevice::addressBlocks() const {
    // The block is taken from CMD_CTRL alone; this covers the other three registers as long as
    // they lie in the same address block.
    return addressBlockBit(ctrl_);
}

void BsafeDevice::addLog(bool write, const char *what, uint32_t value) {
    // Folds a polling loop into one entry: a read of the same register with the same value as the
    // newest entry only raises its count. Writes are never folded, and a write in between starts a
    // new read entry.
    if (!write && !log_.empty()) {
        LogEntry &last = log_.back();
        if (!last.write && last.what == what && last.value == value) {
            ++last.count;
            return;
        }
    }
    log_.push_back({write, what, value, 1});
    while (log_.size() > kLogEntries) log_.pop_front();
}

// Clears what the module itself holds. Pending faults, the stuck flag, the log and the copies of
// the last request and response survive, so a fault set before the driver resets the module still
// takes effect afterwards.
void BsafeDevice::softReset() {
    isync_ = collecting_ = false;
    request_.clear();
    out_.clear();
    for (bool &k : kek_) k = false;
    for (bool &k : akey_) k = false;
    random_ = kRandomSeed;
    initDone_ = false;
    // No timer runs: the moment is only noted, and serve() sets INIT_DONE on the first status read
    // at or after it.
    initAt_ = host::targetNanos() + kInitNs;
}

// Called for S-bus messages: msg[0] is the header, msg[1] the address, msg[2] the data of a write.
// It returns false on every path, so the storage completes the access; for a read, the value is
// first put in the storage with setRegisterValue().
bool BsafeDevice::serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *) {
    if (words < 2) return false;
    uint32_t op = header::OPCODE.get(msg[0]);
    uint32_t addr = msg[1];
    if (op == L::WRITE_REG_CMD && words >= 3) {
        uint32_t v = msg[2];
        if (addr == ctrl_) {
            addLog(true, "CMD_CTRL", v);
            // SOFT_RST wins over the other bits: a CMD_ISYNC in the same write is ignored, and
            // isync_ is left clear.
            if (ctrl::SOFT_RST.get(v)) {
                softReset();
            } else {
                bool sync = ctrl::CMD_ISYNC.get(v) != 0;
                // Only the change from clear to set starts a request. Writing CMD_ISYNC again
                // while it is set keeps the bytes gathered so far, so the driver must clear it
                // between two requests.
                if (sync && !isync_) {
                    // A new request: what was not read of the last response is dropped.
                    collecting_ = true;
                    request_.clear();
                    out_.clear();
                }
                isync_ = sync;
            }
        } else if (addr == dataIn_) {
            addLog(true, "CMD_DATA_IN", v);
            dataIn(v, isync_);
        }
        return false;  // the storage takes the write
    }
    if (op != L::READ_REG_CMD) return false;
    if (addr == status_) {
        if (!initDone_ && initAt_ != 0 && host::targetNanos() >= initAt_) initDone_ = true;
        // Takes the stored register value and replaces INIT_DONE only, so its other bits keep what
        // the storage holds.
        uint32_t v = 0;
        blocks.registerValue(status_, &v);
        v &= ~devStatus::INIT_DONE.mask();
        if (initDone_ && !stuck_) v |= devStatus::INIT_DONE.mask();
        blocks.setRegisterValue(status_, v);
        addLog(false, "DEV_STATUS", v);
    } else if (addr == ctrl_) {
        // Built from the module's state rather than from the last value written, so SOFT_RST never
        // reads back as set.
        uint32_t v = (isync_ ? ctrl::CMD_ISYNC.mask() : 0) |
                     (!out_.empty() && !stuck_ ? ctrl::CMD_ORDY.mask() : 0);
        blocks.setRegisterValue(ctrl_, v);
        addLog(false, "CMD_CTRL", v);
    } else if (addr == dataOut_) {
        uint32_t v = 0;
        // A read with nothing queued returns 0 and changes no state. The stuck flag does not
        // matter here: words already queued can still be read though CMD_ORDY stays 0.
        if (!out_.empty()) {
            v = out_.front();
            out_.pop_front();
        }
        blocks.setRegisterValue(dataOut_, v);
        addLog(false, "CMD_DATA_OUT", v);
    }
    return false;
}

// Adds one word to the request, high byte first, and answers once the request is complete or
// cannot go on. The sync argument is the CMD_ISYNC state from the last control write.
void BsafeDevice::dataIn(uint32_t word, bool sync) {
    if (!collecting_) return;  // no request started: the word is dropped
    for (int b = 0; b < 4; ++b) request_.push_back(uint8_t(word >> (24 - 8 * b)));
    // The first word already holds bytes 2 and 3, so the length is known from the first call on.
    // With length 10 the third word brings the size to 12, the request is cut back to 10 and
    // answered; the 2 padding bytes never reach body().
    size_t length = be16(request_, 2);
    if (length >= 4 && length <= kMaxRequest && request_.size() >= length) {
        request_.resize(length);
        respond();
    } else if (!sync || length > kMaxRequest || (length < 4 && request_.size() >= 4)) {
        respond();  // ended short, or a length the module refuses
    }
}

// Builds the response for a code and applies its effect on the key slots. Bytes 0 to 7 are left
// for respond() to fill. On an error it sets *rc and returns an empty vector; on success it leaves
// *rc alone, so the caller must start it at 0.
std::vector<uint8_t> BsafeDevice::body(uint16_t code, const std::vector<uint8_t> &req,
                                       uint32_t *rc) {
    size_t size = responseSize(code);
    size_t length = be16(req, 2);
    if (length < 4 || req.size() < length) {
        *rc = kLengthErr;
        return {};
    }
    if (length > kMaxRequest) {
        *rc = kMaxLengthErr;
        return {};
    }
    if (size == 0) {
        *rc = kUnknownErr;
        return {};
    }
    size_t data = 0;  // the variable data of a request whose response carries it
    // A code 16 request of length 20 carries 8 data bytes, so its response is 8 + 8 = 16 bytes.
    // For 16 and 18 only the amount follows the request; the bytes are the filler below. Code 19
    // alone copies the data back.
    if (code == 16 && length > 12) data = length - 12;
    if (code == 18 && length > 36) data = length - 36;
    if (code == 19) data = length - 4;
    std::vector<uint8_t> resp(size + data);
    // Fills the body with a pattern first, so the cases below need to set only the bytes that mean
    // something. For code 1, byte 8 is 16 + 8 = 24.
    for (size_t i = 8; i < resp.size(); ++i) resp[i] = uint8_t(code * 16 + i);
    auto loc = [&](size_t at) { return be16(req, at); };
    switch (code) {
        case 19:
            std::copy(req.begin() + 4, req.begin() + long(length), resp.begin() + 8);
            break;
        case 17: {
            // The hashed data starts at request byte 28: a length of 31 hashes 3 bytes. Without
            // data the digest is that of the empty string.
            std::vector<uint8_t> d =
                length > 28 ? sha1(req.data() + 28, length - 28) : sha1(nullptr, 0);
            std::copy(d.begin(), d.end(), resp.begin() + 8);
            break;
        }
        case 15:
            for (size_t i = 8; i < 28; ++i) {
                // The state carries over from one request to the next, so successive answers
                // differ, while the whole sequence repeats after each soft reset.
                random_ ^= random_ << 13;
                random_ ^= random_ >> 17;
                random_ ^= random_ << 5;
                resp[i] = uint8_t(random_ >> 24);
            }
            break;
        case 5:
        case 6: {
            // The slot number is at request byte 4 for code 5 and at byte 6 for code 6. KEK slots
            // are numbered 3 and 4 and stored at index 0 and 1; AKEY slots run from 0 to 25. A
            // number outside its range reports 0, not an error.
            uint16_t l = loc(code == 5 ? 4 : 6);
            bool loaded = code == 5 ? (l >= 3 && l <= 4 && kek_[l - 3]) : (l < 26 && akey_[l]);
            put32(resp, 16, loaded ? 1 : 0);
            break;
        }
        case 7: {
            uint16_t kind = loc(4), l = loc(6);
            // The kind field picks the table, 0 for KEK and 1 for AKEY. Another kind or a slot out
            // of range changes nothing, yet the count returned is still 1.
            if (kind == 0 && l >= 3 && l <= 4) kek_[l - 3] = false;
            if (kind == 1 && l < 26) akey_[l] = false;
            put32(resp, 8, 1);
            break;
        }
        case 8: {
            uint16_t l = loc(6);
            if (l < 26) akey_[l] = true;
            put32(resp, 8, 1);
            break;
        }
        case 11: {
            // The two slots are checked independently, so one request can load both, one or
            // neither.
            uint16_t kek = loc(12), akey = loc(14);
            if (akey < 26) akey_[akey] = true;
            if (kek >= 3 && kek <= 4) kek_[kek - 3] = true;
            put16(resp, 14, 1);
            break;
        }
        default:
            break;
    }
    return resp;
}

// Turns the collected request into queued response words. The body is built first, then pending
// faults are applied, and the header is written last so that it describes the final size.
void BsafeDevice::respond() {
    collecting_ = false;
    lastRequest_ = request_;
    uint16_t code = be16(request_, 0);
    addLog(true, "request", uint32_t(code) << 16 | be16(request_, 2));
    uint32_t rc = 0;
    std::vector<uint8_t> resp = body(code, request_, &rc);
    // An error leaves no body, but the driver still gets a full header; the code below also relies
    // on at least 8 bytes being there.
    if (resp.size() < 8) resp.assign(8, 0);
    request_.clear();
    auto fault = rcFault_.find(code);
    // Each fault is used up by the first response to its code. The return code is replaced after
    // body() has run, so a request made to fail this way has still loaded or unloaded its key
    // slots, and its body stays in place.
    if (fault != rcFault_.end()) {
        rc = fault->second;
        rcFault_.erase(fault);
    }
    fault = shortFault_.find(code);
    if (fault != shortFault_.end()) {
        // The cut stops at the 8-byte header: a 12-byte response loses at most 4 bytes, whatever
        // count was set.
        resp.resize(resp.size() - std::min<size_t>(fault->second, resp.size() - 8));
        shortFault_.erase(fault);
    }
    fault = longFault_.find(code);
    if (fault != longFault_.end()) {
        size_t at = resp.size();
        // The cap is the largest value the 16-bit length field can hold. With both faults pending
        // the cut comes first: 12 bytes, 2 shorter and 6 longer, end up as 16.
        resp.resize(std::min<size_t>(at + fault->second, 0xffff));
        for (; at < resp.size(); ++at) resp[at] = uint8_t(code * 16 + at);
        longFault_.erase(fault);
    }
    put16(resp, 0, code);
    put16(resp, 2, uint32_t(resp.size()));
    put32(resp, 4, rc);
    lastResponse_ = resp;
    addLog(false, "response", uint32_t(code) << 16 | uint32_t(resp.size()));
    // Packs the bytes high byte first and pads the last word with zeros. The 442 bytes of code 3
    // make 111 words, the last with 2 bytes of padding, which the length field does not count.
    for (size_t i = 0; i < resp.size(); i += 4) {
        uint32_t w = 0;
        for (size_t b = 0; b < 4; ++b) w = w << 8 | (i + b < resp.size() ? resp[i + b] : 0u);
        out_.push_back(w);
    }
}

void BsafeDevice::powerOn() {
    sbus_.withBus([&](SbusBlocks &) {
        softReset();
        // Must follow softReset(), which has just scheduled INIT_DONE.
        initAt_ = 0;  // INIT_DONE only after a soft reset
        rcFault_.clear();
        shortFault_.clear();
        longFault_.clear();
        stuck_ = false;
        log_.clear();
        lastRequest_.clear();
        lastResponse_.clear();
        return 0;
    });
}

void BsafeDevice::clearFaults() {
    sbus_.withBus([&](SbusBlocks &) {
        rcFault_.clear();
        shortFault_.clear();
        longFault_.clear();
        stuck_ = false;
        return 0;
    });
}

// The fault waits in the map until a request with this code is answered; setting it again before
// then replaces the value.
void BsafeDevice::setReturnCode(uint16_t code, uint32_t rc) {
    sbus_.withBus([&](SbusBlocks &) { return rcFault_[code] = rc; });
}

void BsafeDevice::setShort(uint16_t code, uint32_t bytes) {
    sbus_.withBus([&](SbusBlocks &) { return shortFault_[code] = bytes; });
}

void BsafeDevice::setLong(uint16_t code, uint32_t bytes) {
    sbus_.withBus([&](SbusBlocks &) { return longFault_[code] = bytes; });
}

// Unlike the other faults this one lasts until it is switched off, clearFaults() or powerOn(). The
// reset timing goes on underneath, so INIT_DONE can show on the next status read after it is
// cleared.
void BsafeDevice::setStuck(bool stuck) {
    sbus_.withBus([&](SbusBlocks &) { return stuck_ = stuck; });
}

std::vector<BsafeDevice::LogEntry> BsafeDevice::log() {
    return sbus_.withBus(
        [&](SbusBlocks &) { return std::vector<LogEntry>(log_.begin(), log_.end()); });
}

void BsafeDevice::clearLog() {
    sbus_.withBus([&](SbusBlocks &) {
        log_.clear();
        return 0;
    });
}

std::string BsafeDevice::logText() {
    // log() returns a copy taken under the bus's lock, so the text is put together without holding
    // it.
    std::string out;
    for (const LogEntry &e : log()) out += e.text() + "\n";
    return out;
}

std::vector<uint8_t> BsafeDevice::lastRequest() {
    return sbus_.withBus([&](SbusBlocks &) { return lastRequest_; });
}

std::vector<uint8_t> BsafeDevice::lastResponse() {
    return sbus_.withBus([&](SbusBlocks &) { return lastResponse_; });
}

// The handlers keep a pointer to this device, so they must not be called after it is gone.
std::vector<FaultWord> BsafeDevice::faultWords() {
    using Args = std::vector<std::string>;
    // bsafe-short and bsafe-long: a command code and a byte count for its next response.
    auto sized = [this](std::string word, void (BsafeDevice::*set)(uint16_t, uint32_t)) {
        return [this, word, set](const Args &a) -> std::optional<std::string> {
            uint32_t v[2];
            if (!numberArguments(a, 2, v, 0xffff)) return std::nullopt;
            (this->*set)(uint16_t(v[0]), v[1]);
            return word + " " + a[0] + " " + a[1];
        };
    };
    return {
        {"bsafe-rc", "CODE RC",
         "the next response of the security module to command CODE carries "
         "return code RC",
         [this](const Args &a) -> std::optional<std::string> {
             uint32_t v[2];
             // One limit applies to both numbers, and a return code may use all 32 bits, so the
             // 16-bit bound of the command code is checked separately.
             if (!numberArguments(a, 2, v, 0xffffffffu) || v[0] > 0xffff) return std::nullopt;
             setReturnCode(uint16_t(v[0]), v[1]);
             return "bsafe-rc " + a[0] + " " + hex8(v[1]);
         }},
        {"bsafe-short", "CODE N",
         "the next response of the security module to command CODE is N "
         "bytes shorter (at most its body)",
         sized("bsafe-short", &BsafeDevice::setShort)},
        {"bsafe-long", "CODE N",
         "the next response of the security module to command CODE is N "
         "bytes longer (fixed filler, up to a length of 65535)",
         sized("bsafe-long", &BsafeDevice::setLong)},
        {"bsafe-stuck", "on|off", "the security module never sets INIT_DONE nor CMD_ORDY",
         [this](const Args &a) -> std::optional<std::string> {
             if (a.size() != 1 || (a[0] != "on" && a[0] != "off")) return std::nullopt;
             setStuck(a[0] == "on");
             return "bsafe-stuck " + a[0];
         }},
    };
}

board::ControlCommand BsafeDevice::command() {
    return {"bsafe", "log [clear]",
            "the security module's log: its last register accesses (repeated reads counted), "
            "requests and responses; clear empties it",
            [this](const std::vector<std::string> &w) {
                // w[0] is the command word itself, so "bsafe log" arrives as two words.
                if (w.size() == 2 && w[1] == "log") return logText();
                if (w.size() == 3 && w[1] == "log" && w[2] == "clear") {
                    clearLog();
                    return std::string("cleared");
                }
                // Builds a second command object just for its usage text; its handler is not run,
                // so this does not recurse.
                return command().usage();
            }};
}

}  // namespace chip

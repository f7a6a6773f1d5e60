// The test boards' I2C parts.
#include "host/board/i2c_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace board {

// Models how each part answers the bus: start tells it the direction, writeByte and readByte move
// the data, and for the PD63000 stop ends a message and queues the reply. State set by a write
// transaction, such as a sample, a register pointer or queued bytes, is kept for a later read to
// fetch. The parts also log what they receive in public members, which the bench prints. There is
// no locking here, so callers must serialise access.
bool Pcf8574::writeByte(uint8_t byte) {
    latch = byte;
    written.push_back(byte);
    return true;
}

bool Max127::start(bool read) {
    if (read) readIndex_ = 0;
    return true;
}

bool Max127::writeByte(uint8_t byte) {
    controls.push_back(byte);
    // The byte is logged, but the previous sample stays in place.
    if (!(byte & 0x80)) return true;  // no start bit
    int channel = (byte >> 4) & 7, range = (byte >> 2) & 3;
    bool bipolar = range & 1;
    double full = (range & 2) ? 10.0 : 5.0;
    // The DAC is read at the moment of conversion, so a later change of its code shows only after
    // another control byte.
    double v = coupled[channel] != nullptr ? coupled[channel]->output() : volts[channel];
    long code = bipolar ? std::lround(v / full * 2048.0) : std::lround(v / full * 4096.0);
    long lo = bipolar ? -2048 : 0, hi = bipolar ? 2047 : 4095;
    // Positive full scale lies one step beyond the range: 5 V on the bipolar 5 V range gives 2048
    // and is held at 2047.
    code = code < lo ? lo : code > hi ? hi : code;
    // Masking keeps the 12-bit two's complement form: -2.5 V on the bipolar 5 V range is -1024, or
    // 0xC00, and is sent as 0xC0, 0x00.
    sample_ = uint16_t((uint32_t(code) & 0xFFF) << 4);
    return true;
}

uint8_t Max127::readByte() {
    return readIndex_++ == 0 ? uint8_t(sample_ >> 8) : uint8_t(sample_);
}

bool ByteSink::start(bool read) {
    if (!read) transactions.emplace_back();
    return true;
}

bool ByteSink::writeByte(uint8_t byte) {
    if (transactions.empty()) transactions.emplace_back();
    transactions.back().push_back(byte);
    return true;
}

std::vector<uint8_t> ByteSink::bytes() const {
    std::vector<uint8_t> all;
    for (const auto &t : transactions) all.insert(all.end(), t.begin(), t.end());
    return all;
}

// Searches from the newest transaction back, skipping any shorter than two bytes. Bytes 0x01, 0xF4
// give code 500, an output of 0.95 V.
int Ltc1427::code() const {
    for (auto t = transactions.rbegin(); t != transactions.rend(); ++t) {
        if (t->size() >= 2) return ((*t)[0] << 8 | (*t)[1]) & 0x3FF;
    }
    return 0;
}

RegisterFile::RegisterFile() {
    std::memset(regs, 0, sizeof regs);
    std::memset(writeMask, 0xFF, sizeof writeMask);
}

bool RegisterFile::start(bool read) {
    // A read start keeps the pointer, so a master can write a register number and then read from
    // there.
    if (!read) havePointer_ = false;
    return true;
}

bool RegisterFile::writeByte(uint8_t byte) {
    if (!havePointer_) {
        pointer_ = byte;
        havePointer_ = true;
        return true;
    }
    // With mask 0x0F, writing 0x3C over 0xA5 leaves 0xAC. The log below keeps the byte as sent,
    // 0x3C.
    regs[pointer_] =
        uint8_t((regs[pointer_] & ~writeMask[pointer_]) | (byte & writeMask[pointer_]));
    writes.emplace_back(pointer_, byte);
    ++pointer_;
    return true;
}

uint8_t RegisterFile::readByte() {
    return regs[pointer_++];
}

// Queues one telemetry message at once, so the first 15 reads return it ahead of any reply.
Pd63000::Pd63000() {
    std::vector<uint8_t> hello = message(0x03);
    out.assign(hello.begin(), hello.end());
}

namespace {

void checksum(std::vector<uint8_t> &m) {
    unsigned sum = 0;
    for (int i = 0; i < 13; ++i) sum += m[size_t(i)];
    m[13] = uint8_t(sum >> 8);
    m[14] = uint8_t(sum);
}

// Telemetry bodies (bytes 2 onward) by request subject.
struct Telemetry {
    uint8_t subject[3];
    int length;  // subject bytes matched
    std::vector<uint8_t> body;
};

const Telemetry kTelemetry[] = {
    // Hardware version 0x11, software version 0x0123.
    {{0x07, 0x1E, 0x21}, 3, {0x11, 0x4E, 0x4E, 0x01, 0x23}},
    // Programming required, an EEPROM error, ASIC fail 0x12; general use 5, user byte 0x5A.
    {{0x07, 0x3D, 0}, 2, {0x02, 0x01, 0x00, 0x00, 0x05, 0x5A, 0x12}},
    // 400 W permitted, 58.5 V to 44.0 V.
    {{0x07, 0x0B, 0x15}, 3, {0x01, 0x90, 0x02, 0x49, 0x01, 0xB8}},
    // 80 W consumed, shutdown at 58.5 V and 44.0 V, 3 W lost, power source 1.
    {{0x07, 0x0B, 0x17}, 3, {0x00, 0x50, 0x02, 0x49, 0x01, 0xB8, 0x03, 0x01}},
    // Enabled, on (valid resistor), auto mode, latch 0, class 2.
    {{0x05, 0x0E, 0}, 2, {0x01, 0x01, 0x00, 0x00, 0x02}},
    // 55.0 V, 100 mA, 5.500 W.
    {{0x05, 0x25, 0}, 2, {0x02, 0x26, 0x00, 0x64, 0x15, 0x7C}},
};

}  // namespace

std::vector<uint8_t> Pd63000::message(uint8_t key) {
    std::vector<uint8_t> m(15, 0x4E);
    m[0] = key;
    checksum(m);
    return m;
}

// Subjects are compared from request byte 2 up to byte 4, so the request needs at least five
// bytes; stop passes only 15-byte ones. An unmatched subject keeps the 0x4E filler.
std::vector<uint8_t> Pd63000::reply(const std::vector<uint8_t> &request, bool skew) {
    std::vector<uint8_t> m(15, 0x4E);
    m[1] = uint8_t(request[1] + (skew ? 1 : 0));
    if (request[0] == 0x00) {
        m[0] = 0x52;
        m[2] = m[3] = 0x00;  // executed
    } else {
        m[0] = 0x03;
        for (const Telemetry &t : kTelemetry) {
            if (!std::equal(t.subject, t.subject + t.length, request.begin() + 2)) continue;
            std::copy(t.body.begin(), t.body.end(), m.begin() + 2);
            break;
        }
    }
    checksum(m);
    return m;
}

bool Pd63000::start(bool read) {
    writing_ = !read;
    if (writing_) received.emplace_back();
    return true;
}

bool Pd63000::writeByte(uint8_t byte) {
    if (writing_) received.back().push_back(byte);
    return true;
}

uint8_t Pd63000::readByte() {
    if (out.empty()) return 0xFF;
    uint8_t b = out.front();
    out.pop_front();
    return b;
}

// Answers only when a write transaction ends; a stop after a read must not answer the last message
// again. A message of the wrong length or sum stays in received but gets no reply.
void Pd63000::stop() {
    if (!writing_) return;
    writing_ = false;
    const std::vector<uint8_t> &m = received.back();
    if (m.size() != 15) return;
    unsigned sum = 0;
    for (int i = 0; i < 13; ++i) sum += m[size_t(i)];
    if (m[13] == uint8_t(sum >> 8) && m[14] == uint8_t(sum)) {
        if (echoSkew) {
            std::vector<uint8_t> stray = reply(m, true);
            out.insert(out.end(), stray.begin(), stray.end());
        }
        std::vector<uint8_t> r = reply(m, false);
        out.insert(out.end(), r.begin(), r.end());
    }
}

}  // namespace board

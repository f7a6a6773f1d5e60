// The test boards' I2C parts.
#include "host/board/i2c_parts.h"

#include <cmath>
#include <cstring>

namespace board {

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
    if (!(byte & 0x80)) return true;  // no start bit
    int channel = (byte >> 4) & 7, range = (byte >> 2) & 3;
    bool bipolar = range & 1;
    double full = (range & 2) ? 10.0 : 5.0;
    double v = volts[channel];
    long code = bipolar ? std::lround(v / full * 2048.0) : std::lround(v / full * 4096.0);
    long lo = bipolar ? -2048 : 0, hi = bipolar ? 2047 : 4095;
    code = code < lo ? lo : code > hi ? hi : code;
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

RegisterFile::RegisterFile() {
    std::memset(regs, 0, sizeof regs);
    std::memset(writeMask, 0xFF, sizeof writeMask);
}

bool RegisterFile::start(bool read) {
    if (!read) havePointer_ = false;
    return true;
}

bool RegisterFile::writeByte(uint8_t byte) {
    if (!havePointer_) {
        pointer_ = byte;
        havePointer_ = true;
        return true;
    }
    regs[pointer_] =
        uint8_t((regs[pointer_] & ~writeMask[pointer_]) | (byte & writeMask[pointer_]));
    writes.emplace_back(pointer_, byte);
    ++pointer_;
    return true;
}

uint8_t RegisterFile::readByte() {
    return regs[pointer_++];
}

Pd63000::Pd63000() {
    std::vector<uint8_t> hello = message(0x03);
    out.assign(hello.begin(), hello.end());
}

std::vector<uint8_t> Pd63000::message(uint8_t key) {
    std::vector<uint8_t> m(15, 0x4E);
    m[0] = key;
    unsigned sum = 0;
    for (int i = 0; i < 13; ++i) sum += m[size_t(i)];
    m[13] = uint8_t(sum >> 8);
    m[14] = uint8_t(sum);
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

void Pd63000::stop() {
    if (!writing_) return;
    writing_ = false;
    const std::vector<uint8_t> &m = received.back();
    if (m.size() != 15) return;
    unsigned sum = 0;
    for (int i = 0; i < 13; ++i) sum += m[size_t(i)];
    if (m[13] == uint8_t(sum >> 8) && m[14] == uint8_t(sum)) {
        std::vector<uint8_t> reply = message(m[0]);
        out.insert(out.end(), reply.begin(), reply.end());
    }
}

}  // namespace board

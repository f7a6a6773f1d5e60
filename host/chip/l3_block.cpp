// The L3 test chip's host-table commands against its table storage.
#include "host/chip/l3_block.h"

#include <cstring>
#include <string>

#include "host/chip/chip_desc.h"
#include "host/chip/chip_layout.h"
#include "test/chip/dir56218_l3_layout.h"

namespace chip {
namespace {

namespace L = layout;
namespace T = dir56218_l3;
namespace header = layout::SCHAN_HEADER;

constexpr int kSlots = 8;  // L3X entries per bucket
constexpr int kL3xWords = 4;
constexpr uint32_t kCrc32Poly = 0x04C11DB7u;
constexpr uint16_t kCrc16Poly = 0x8005u;

struct Span {
    uint32_t bp = 0;
    uint32_t len = 0;
};

struct TableAt {
    uint32_t base = 0;  // entry 0, block bits included
    int entries = 0;
    int words = 0;
    int row = -1;  // of T::tables
};

uint32_t cmicOfType(uint32_t type) {
    for (int b = 0; b < desc::blockCount; ++b) {
        if (desc::blocks[b].type & type) return uint32_t(desc::blocks[b].cmic);
    }
    return 0;
}

TableAt tableNamed(const char *name) {
    TableAt t;
    for (int r = 0; r < T::tableCount; ++r) {
        if (std::strcmp(T::tables[r].name, name) != 0) continue;
        t.base = T::tables[r].base | L::SBUS_ADDRESS::BLOCK.put(cmicOfType(T::tables[r].blockType));
        t.entries = T::tables[r].indexMax + 1;
        t.words = (T::tables[r].bytes + 3) / 4;
        t.row = r;
    }
    return t;
}

Span tableField(const TableAt &t, const char *name) {
    if (t.row < 0) return {};
    const T::Table &x = T::tables[t.row];
    for (int f = 0; f < x.nfields; ++f) {
        if (std::strcmp(x.fields[f].name, name) == 0) return {x.fields[f].bp, x.fields[f].len};
    }
    return {};
}

uint32_t registerAt(const char *name, Span *field, const char *fieldName) {
    for (int r = 0; r < T::registerCount; ++r) {
        if (std::strcmp(T::registers[r].name, name) != 0) continue;
        for (int f = 0; f < T::registers[r].nfields; ++f) {
            if (std::strcmp(T::registers[r].fields[f].name, fieldName) == 0) {
                *field = {T::registers[r].fields[f].bp, T::registers[r].fields[f].len};
            }
        }
        return T::registers[r].offset | L::SBUS_ADDRESS::BLOCK.put(cmicOfType(T::registers[r].blockType));
    }
    return ~0u;
}

// A field of up to 32 bits of an entry (words, the lowest first).
uint32_t get(const uint32_t *e, Span f) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < f.len; ++i) {
        const uint32_t b = f.bp + i;
        v |= (e[b / 32] >> (b % 32) & 1u) << i;
    }
    return v;
}
void put(uint32_t *e, Span f, uint32_t v) {
    for (uint32_t i = 0; i < f.len; ++i) {
        const uint32_t b = f.bp + i;
        e[b / 32] = (e[b / 32] & ~(1u << (b % 32))) | ((v >> i & 1u) << (b % 32));
    }
}

struct Geometry {
    TableAt l3x, base, valid, hit, hashInput;
    Span ip, src, ipmc, l3Valid, l3Hit, bitmap, keyType, key;
    uint32_t hashControl = ~0u, hashOutput = ~0u;
    Span hashSelect, outputField;
    uint32_t cmicSchan = 0;
};

const Geometry &geometry() {
    static const Geometry g = [] {
        Geometry out;
        out.l3x = tableNamed("L3X");
        out.base = tableNamed("L3X_BASE");
        out.valid = tableNamed("L3X_VALID");
        out.hit = tableNamed("L3X_HIT");
        out.hashInput = tableNamed("HASHINPUT");
        out.ip = tableField(out.l3x, "IP_ADDR");
        out.src = tableField(out.l3x, "SRC_IP_ADDR");
        out.ipmc = tableField(out.l3x, "IPMC");
        out.l3Valid = tableField(out.l3x, "L3_VALID");
        out.l3Hit = tableField(out.l3x, "L3_HIT");
        out.bitmap = tableField(out.valid, "BUCKET_BITMAP");
        out.keyType = tableField(out.hashInput, "KEY_TYPE");
        out.key = tableField(out.hashInput, "KEY");
        out.hashControl = registerAt("HASH_CONTROL", &out.hashSelect, "HASH_SELECT");
        out.hashOutput = registerAt("HASH_OUTPUT", &out.outputField, "BUCKET");
        return out;
    }();
    return g;
}

// Bit-serial CRC with reflected input and an unreflected register: each key bit, in key order,
// enters at the top.
template <typename R>
R serialCrc(const uint8_t *key, int bits, R poly) {
    constexpr int kTop = int(sizeof(R)) * 8 - 1;
    R reg = 0;
    for (int b = 0; b < bits; ++b) {
        const R in = R(key[b / 8] >> (b % 8) & 1u);
        const R feedback = R((reg >> kTop) ^ in) & 1u;
        reg = R(reg << 1);
        if (feedback) reg = R(reg ^ poly);
    }
    return reg;
}

bool isMulticast(uint32_t ip) {
    return (ip >> 28) == 0xeu;
}

}  // namespace

namespace l3hash {

uint32_t keyCrc32(const uint8_t *key, int bits) {
    return serialCrc<uint32_t>(key, bits, kCrc32Poly);
}

uint16_t keyCrc16(const uint8_t *key, int bits) {
    return serialCrc<uint16_t>(key, bits, kCrc16Poly);
}

uint32_t l3xBucketOf(uint32_t ip, uint32_t src, bool withSource, int hashSelect, uint32_t buckets) {
    uint8_t key[8];
    for (int i = 0; i < 4; ++i) {
        key[i] = uint8_t(ip >> (8 * i));
        key[4 + i] = uint8_t(src >> (8 * i));
    }
    const int bits = withSource ? 64 : 32;
    int width = 0;
    while ((1u << width) < buckets) ++width;
    const uint32_t mask = buckets - 1;
    switch (hashSelect) {
        case 0:
            return uint32_t(keyCrc16(key, bits) >> (16 - width)) & mask;
        case 1:
            return keyCrc16(key, bits) & mask;
        case 2:
            return (ip & 0xffffffu) & mask;
        case 4:
            return (keyCrc32(key, bits) >> (32 - width)) & mask;
        case 5:
            return keyCrc32(key, bits) & mask;
        default:
            return 0;  // zero, and the selections the block does not define
    }
}

}  // namespace l3hash

uint64_t L3Block::opcodes() const {
    return opcodeBit(L::L3_INSERT_CMD) | opcodeBit(L::L3_DELETE_CMD) |
           opcodeBit(L::L3_LOOKUP_CMD) | opcodeBit(L::WRITE_MEM_CMD) | opcodeBit(L::READ_REG_CMD);
}

bool L3Block::takeBucketFull() {
    std::lock_guard<std::mutex> lock(m_);
    if (bucketFull_ <= 0) return false;
    --bucketFull_;
    return true;
}

bool L3Block::serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) {
    const Geometry &g = geometry();
    const uint32_t op = header::OPCODE.get(msg[0]);
    if (op == L::WRITE_MEM_CMD || op == L::READ_REG_CMD) return serveHashUnit(blocks, msg, words, ok);
    // The L3X commands go to no block (destination 0), while the test chip's tables are there.
    if (header::DSTBLK.get(msg[0]) != 0 || g.l3x.row < 0) return false;
    int index = 0;
    if (blocks.findTable(g.l3x.base, &index) == nullptr) return false;
    return serveL3x(blocks, msg, words, ok);
}

bool L3Block::serveHashUnit(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) {
    const Geometry &g = geometry();
    if (words < 2 || g.hashInput.row < 0) return false;
    const uint32_t op = header::OPCODE.get(msg[0]);
    const uint32_t addr = msg[1];
    int index = 0;
    if (op == L::READ_REG_CMD) {
        if (addr != g.hashOutput || blocks.findTable(g.hashInput.base, &index) == nullptr) {
            return false;
        }
        msg[0] = replyHeader(msg[0], L::READ_REG_ACK, 4);
        msg[1] = hashOutput_;
        *ok = true;
        return true;
    }
    if (addr != g.hashInput.base || blocks.findTable(addr, &index) == nullptr) return false;
    const uint32_t len = header::DATALEN.get(msg[0]);
    *ok = len == uint32_t(g.hashInput.words) * 4u && words >= 2 + g.hashInput.words;
    if (!*ok) return true;
    blocks.setTableEntry(addr, msg + 2, g.hashInput.words);
    uint32_t key[4] = {};
    std::memcpy(key, msg + 2, sizeof(uint32_t) * size_t(g.hashInput.words));
    const uint32_t type = get(key, g.keyType);
    const uint32_t ip = get(key, {g.key.bp, 32});
    const uint32_t src = get(key, {g.key.bp + 32, 32});
    uint32_t hc = 0;
    blocks.registerValue(g.hashControl, &hc);
    hashOutput_ = l3hash::l3xBucketOf(ip, src, type == 2, int(get(&hc, g.hashSelect)),
                                      uint32_t(g.l3x.entries / kSlots));
    msg[0] = replyHeader(msg[0], L::WRITE_MEM_ACK, 0);
    return true;
}

bool L3Block::serveL3x(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) {
    const Geometry &g = geometry();
    const uint32_t h = msg[0];
    const uint32_t op = header::OPCODE.get(h);
    const uint32_t len = header::DATALEN.get(h);
    const int first = op == L::L3_LOOKUP_CMD ? 2 : 1;  // a lookup's key follows the address
    *ok = len == uint32_t(kL3xWords) * 4u && words >= first + kL3xWords;
    if (!*ok) return true;
    uint32_t req[kL3xWords];
    std::memcpy(req, msg + first, sizeof req);
    const uint32_t ip = get(req, g.ip);
    const bool withSource = get(req, g.ipmc) != 0 && isMulticast(ip);
    const uint32_t src = withSource ? get(req, g.src) : 0;
    uint32_t hc = 0;
    blocks.registerValue(g.hashControl, &hc);
    const uint32_t bucket = l3hash::l3xBucketOf(ip, src, withSource, int(get(&hc, g.hashSelect)),
                                                uint32_t(g.l3x.entries / kSlots));
    uint32_t validRow[1] = {};
    blocks.tableEntry(g.valid.base + bucket, validRow, 1);
    const uint32_t valid = get(validRow, g.bitmap);

    int match = -1, freeSlot = -1;
    uint32_t slot[kSlots][kL3xWords] = {};
    for (int s = 0; s < kSlots; ++s) {
        blocks.tableEntry(g.l3x.base + bucket * kSlots + uint32_t(s), slot[s], kL3xWords);
        if ((valid >> s & 1u) == 0) {
            if (freeSlot < 0) freeSlot = s;
            continue;
        }
        const bool sameKey = get(slot[s], g.ip) == ip && (get(slot[s], g.ipmc) != 0) == withSource &&
                             (!withSource || get(slot[s], g.src) == src);
        if (match < 0 && sameKey) match = s;
    }
    const uint32_t at = bucket * kSlots;
    auto setBits = [&](const TableAt &t, int s, bool on) {
        uint32_t row[1] = {};
        blocks.tableEntry(t.base + bucket, row, 1);
        uint32_t bits = get(row, g.bitmap);
        bits = on ? bits | 1u << s : bits & ~(1u << s);
        put(row, g.bitmap, bits);
        blocks.setTableEntry(t.base + bucket, row, 1);
    };
    switch (op) {
        case L::L3_LOOKUP_CMD:
            msg[0] = replyHeader(h, L::READ_MEM_ACK, 16);
            if (match < 0) {
                msg[1] = msg[2] = ~0u;
                msg[3] = msg[4] = 0;
            } else {
                msg[1] = slot[match][1];
                msg[2] = slot[match][2];
                msg[3] = slot[match][3];
                msg[4] = at + uint32_t(match);
            }
            return true;
        case L::L3_INSERT_CMD: {
            const int s = match >= 0 ? match : freeSlot;
            if (s < 0 || takeBucketFull()) {
                *ok = false;  // a full bucket: NACK
                return true;
            }
            uint32_t e[kL3xWords];
            std::memcpy(e, req, sizeof e);
            put(e, g.l3Hit, 0);
            put(e, g.l3Valid, 0);
            blocks.setTableEntry(g.base.base + at + uint32_t(s), e, kL3xWords);
            put(e, g.l3Valid, 1);
            blocks.setTableEntry(g.l3x.base + at + uint32_t(s), e, kL3xWords);
            setBits(g.valid, s, true);
            setBits(g.hit, s, false);
            msg[0] = replyHeader(h, L::L3_INSERT_DONE, 0);
            return true;
        }
        default: {
            if (match < 0) {
                *ok = false;  // nothing to delete: NACK
                return true;
            }
            const uint32_t zero[kL3xWords] = {};
            blocks.setTableEntry(g.l3x.base + at + uint32_t(match), zero, kL3xWords);
            blocks.setTableEntry(g.base.base + at + uint32_t(match), zero, kL3xWords);
            setBits(g.valid, match, false);
            setBits(g.hit, match, false);
            msg[0] = replyHeader(h, L::L3_DELETE_DONE, 0);
            return true;
        }
    }
}

void L3Block::failBucketFull(int count) {
    std::lock_guard<std::mutex> lock(m_);
    bucketFull_ = count;
}

void L3Block::powerOn() {
    clearFaults();
    hashOutput_ = 0;
}

void L3Block::clearFaults() {
    std::lock_guard<std::mutex> lock(m_);
    bucketFull_ = 0;
}

std::vector<FaultWord> L3Block::faultWords() {
    return {
        {"l3-bucket-full", "[N]",
         "the next N L3 inserts of the L3 test chip (default 1) are refused as into a full bucket",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             std::optional<int> n = countArgument(a);
             if (!n) return std::nullopt;
             failBucketFull(*n);
             return "l3-bucket-full " + std::to_string(*n);
         }},
    };
}

}  // namespace chip

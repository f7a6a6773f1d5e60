// The L3 test chip's host-table commands against its table storage.
#include "host/chip/l3_block.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "host/chip/chip.h"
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

// A name that is not found gives a Span of length 0: get() then reads 0 and put() changes nothing,
// so a missing field needs no check of its own.
struct Span {
    uint32_t bp = 0;
    uint32_t len = 0;
};

// tableNamed() leaves row at -1 when the table is absent. Base and sizes are then 0 and mean
// nothing, so row has to be tested before they are used.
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

// The size in words is the byte size rounded up, so 13 bytes take 4 words. indexMax is the last
// valid index, hence the +1 for the number of entries.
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

// Returns the full bus address, or ~0u for an unknown register. An unknown field name leaves
// *field as it was, so its default of length 0 stands.
uint32_t registerAt(const char *name, Span *field, const char *fieldName) {
    for (int r = 0; r < T::registerCount; ++r) {
        if (std::strcmp(T::registers[r].name, name) != 0) continue;
        for (int f = 0; f < T::registers[r].nfields; ++f) {
            if (std::strcmp(T::registers[r].fields[f].name, fieldName) == 0) {
                *field = {T::registers[r].fields[f].bp, T::registers[r].fields[f].len};
            }
        }
        return T::registers[r].offset |
               L::SBUS_ADDRESS::BLOCK.put(cmicOfType(T::registers[r].blockType));
    }
    return ~0u;
}

// A field of up to 32 bits of an entry (words, the lowest first).
uint32_t get(const uint32_t *e, Span f) {
    // Bits are numbered through the words, so a field may cross a word boundary: bp 30 with len 4
    // takes bits 30 and 31 of word 0, then bits 0 and 1 of word 1. A len above 32 would shift past
    // the result, which is why the wide key fields are compared with bitAt() instead.
    uint32_t v = 0;
    for (uint32_t i = 0; i < f.len; ++i) {
        const uint32_t b = f.bp + i;
        v |= (e[b / 32] >> (b % 32) & 1u) << i;
    }
    return v;
}
// Replaces the field bit by bit and keeps its neighbours in the same words. Bits of v above the
// field's length are dropped.
void put(uint32_t *e, Span f, uint32_t v) {
    for (uint32_t i = 0; i < f.len; ++i) {
        const uint32_t b = f.bp + i;
        e[b / 32] = (e[b / 32] & ~(1u << (b % 32))) | ((v >> i & 1u) << (b % 32));
    }
}

// A view of the L3 entry table: its slots per entry, words, entry and index bits, and its key
// fields in key order (VRF last).
struct View {
    TableAt t;
    // Slots that one entry of this view occupies. It stays 0 when the table is absent.
    int width = 0;
    // End of the highest field, not a whole number of words. serveBank() puts the entry's index in
    // its reply from this bit on.
    int entryBits = 0;
    int indexBits = 0;
    std::vector<Span> key;
};

bool bitAt(const uint32_t *e, int b) {
    return (e[b / 32] >> (b % 32) & 1u) != 0;
}
void setBit(uint32_t *e, int b, bool v) {
    e[b / 32] = (e[b / 32] & ~(1u << (b % 32))) | (uint32_t(v) << (b % 32));
}

// Holds what the commands need from the layout tables, resolved by name. The tables fall into two
// groups that share no storage here: the L3X tables with their separate valid and hit bitmaps,
// used by serveL3x(), and the L3_ENTRY tables, whose views overlay the same slots and carry their
// valid bits inside, used by serveBank().
struct Geometry {
    TableAt l3x, base, valid, hit, hashInput, entryOnly;
    std::array<View, 4> views;  // by V6 * 2 + IPMC
    Span slotValid, slotV6, slotIpmc;
    int slotBits = 0;
    uint32_t auxHashControl = ~0u, ipipeSchan = 0;
    Span l3HashSelect, auxEnable, auxSelect;
    Span ip, src, ipmc, l3Valid, l3Hit, bitmap, keyType, key;
    uint32_t hashControl = ~0u, hashOutput = ~0u;
    Span hashSelect, outputField;
    uint32_t cmicSchan = 0;
};

// Built on the first call and constant afterwards. Initialisation of a local static is
// thread-safe, so callers share the reference without a lock.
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
        // A second lookup of the same register, made for its other field; the address is already
        // known and is dropped.
        registerAt("HASH_CONTROL", &out.l3HashSelect, "L3_HASH_SELECT");
        out.auxHashControl = registerAt("L3_AUX_HASH_CONTROL", &out.auxEnable, "ENABLE");
        registerAt("L3_AUX_HASH_CONTROL", &out.auxSelect, "HASH_SELECT");
        out.entryOnly = tableNamed("L3_ENTRY_ONLY");
        out.slotValid = tableField(out.entryOnly, "VALID");
        out.slotV6 = tableField(out.entryOnly, "V6");
        out.slotIpmc = tableField(out.entryOnly, "IPMC");
        // The order of the names is the order in which serveBank() feeds the fields to the hash,
        // so reordering them would move entries to other buckets. The rows themselves are in V6 *
        // 2 + IPMC order, as the index into views requires.
        const struct {
            const char *name;
            std::vector<const char *> key;
        } views[4] = {
            {"L3_ENTRY_IPV4_UNICAST", {"IP_ADDR", "VRF_ID"}},
            {"L3_ENTRY_IPV4_MULTICAST", {"GROUP_IP_ADDR", "SOURCE_IP_ADDR", "VLAN_ID", "VRF_ID"}},
            {"L3_ENTRY_IPV6_UNICAST", {"IP_ADDR_LWR_64", "IP_ADDR_UPR_64", "VRF_ID_0"}},
            {"L3_ENTRY_IPV6_MULTICAST",
             {"GROUP_IP_ADDR_LWR_64", "GROUP_IP_ADDR_UPR_56", "SOURCE_IP_ADDR_LWR_64",
              "SOURCE_IP_ADDR_UPR_64", "VLAN_ID_0", "VRF_ID_0"}},
        };
        for (int v = 0; v < 4; ++v) {
            View &view = out.views[size_t(v)];
            view.t = tableNamed(views[v].name);
            if (view.t.row < 0) continue;
            const T::Table &x = T::tables[view.t.row];
            for (int f = 0; f < x.nfields; ++f) {
                view.entryBits = std::max(view.entryBits, int(x.fields[f].bp + x.fields[f].len));
            }
            // Counts the one bits of the last index, which is the index width when that is a power
            // of two minus one: 1023 gives 10.
            for (uint32_t last = uint32_t(x.indexMax); last != 0; last >>= 1)
                view.indexBits += last & 1u;
            for (const char *k : views[v].key) view.key.push_back(tableField(view.t, k));
        }
        // Widths are relative to the IPv4 unicast view, which takes one slot: a view with half as
        // many entries has width 2, one with a quarter has width 4.
        for (View &view : out.views) {
            if (view.t.row >= 0) view.width = out.views[0].t.entries / view.t.entries;
        }
        // A slot: the bits of an L3_ENTRY_ONLY entry, which the wide views repeat.
        if (out.entryOnly.row >= 0) out.slotBits = T::tables[out.entryOnly.row].bytes * 8;
        for (int b = 0; b < desc::blockCount; ++b) {
            if (out.entryOnly.row >= 0 &&
                (desc::blocks[b].type & T::tables[out.entryOnly.row].blockType)) {
                out.ipipeSchan = uint32_t(desc::blocks[b].schan);
                break;
            }
        }
        return out;
    }();
    return g;
}

// Bit-serial CRC with reflected input and an unreflected register: each key bit, in key order,
// enters at the top.
template <typename R>
R serialCrc(const uint8_t *key, int bits, R poly) {
    // The register starts at 0 and the result is not inverted. With the 16-bit polynomial, a first
    // key bit of 1 gives 0x8005; a following 0 finds the top bit set, so the shift to 0x000A is
    // followed by the XOR, giving 0x800F. Leading zero bits leave the register at 0, so they do
    // not change the result.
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

// The addresses are laid out lowest byte first, so the CRC takes bit 0 of ip first and reaches src
// after 32 bits. The bucket count must be a power of two above 1, or the mask and the shift for
// the upper CRC bits do not work. With 256 buckets, width is 8: selection 0 takes the top byte of
// the CRC-16 and selection 1 its low byte.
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

// The selection numbers differ from those of l3xBucketOf(): 4 is the low CRC-16 bits here but the
// upper CRC-32 bits there, so the two switches cannot be merged. `bits` counts the padding too,
// and the key needs at least two bytes.
uint32_t entryBucketOf(const uint8_t *key, int bits, int pad, int hashSelect, uint32_t buckets) {
    int width = 0;
    while ((1u << width) < buckets) ++width;
    const uint32_t mask = buckets - 1;
    switch (hashSelect) {
        case 1:
            return (keyCrc32(key, bits) >> (32 - width)) & mask;
        case 2:
            return keyCrc32(key, bits) & mask;
        case 3:
            // The key's fields begin at bit `pad`, so the padding is shifted out first; with a pad
            // of 3, 13 key bits are left before the mask.
            return (uint32_t(key[0] | key[1] << 8) >> pad) & mask;
        case 4:
            return keyCrc16(key, bits) & mask;
        case 5:
            return uint32_t(keyCrc16(key, bits) >> (16 - width)) & mask;
        default:
            return 0;  // zero, and the selections the table does not define
    }
}

}  // namespace l3hash

// The plain memory and register opcodes are claimed because the hash unit is driven through them.
// serve() returns false for those that address something else.
uint64_t L3Block::opcodes() const {
    return opcodeBit(L::L3_INSERT_CMD) | opcodeBit(L::L3_DELETE_CMD) | opcodeBit(L::L3_LOOKUP_CMD) |
           opcodeBit(L::L3X2_LOOKUP_CMD_MSG) | opcodeBit(L::WRITE_MEM_CMD) |
           opcodeBit(L::READ_REG_CMD) | opcodeBit(L::WRITE_REG_CMD);
}

// Uses up one armed fault. Test and decrement happen under one lock, so two commands cannot both
// take the last one.
bool L3Block::takeBucketFull() {
    std::lock_guard<std::mutex> lock(m_);
    if (bucketFull_ <= 0) return false;
    --bucketFull_;
    return true;
}

bool L3Block::takeBadReply() {
    std::lock_guard<std::mutex> lock(m_);
    if (badReply_ <= 0) return false;
    --badReply_;
    return true;
}

// Returns 0 for no fault. A fault armed with an empty bitmap would therefore use up its count
// without failing anything.
uint32_t L3Block::takeParity() {
    std::lock_guard<std::mutex> lock(m_);
    if (parity_ <= 0) return 0;
    --parity_;
    return parityBitmap_;
}

// Returning false means the message is not this block's, and *ok is then untouched; true with *ok
// false means it was taken and refused. Insert and delete share their opcodes between the two
// table groups, so the destination block tells them apart, while the L3X2 lookup goes to
// serveBank() whatever its destination.
bool L3Block::serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) {
    const Geometry &g = geometry();
    const uint32_t op = header::OPCODE.get(msg[0]);
    if (op == L::WRITE_MEM_CMD || op == L::READ_REG_CMD || op == L::WRITE_REG_CMD) {
        return serveHashUnit(blocks, msg, words, ok);
    }
    if (op == L::L3X2_LOOKUP_CMD_MSG ||
        (op != L::L3_LOOKUP_CMD && header::DSTBLK.get(msg[0]) == g.ipipeSchan)) {
        return serveBank(blocks, msg, words, ok);
    }
    // The L3X commands go to no block (destination 0), while the test chip's tables are there.
    if (header::DSTBLK.get(msg[0]) != 0 || g.l3x.row < 0) return false;
    int index = 0;
    if (blocks.findTable(g.l3x.base, &index) == nullptr) return false;
    return serveL3x(blocks, msg, words, ok);
}

// Writing the HASHINPUT entry computes the bucket at once and keeps it in hashOutput_, so software
// writes the key first and then reads HASH_OUTPUT. The selection is sampled at that write:
// changing HASH_CONTROL later does not alter a stored result.
bool L3Block::serveHashUnit(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) {
    const Geometry &g = geometry();
    if (words < 2 || g.hashInput.row < 0) return false;
    const uint32_t op = header::OPCODE.get(msg[0]);
    const uint32_t addr = msg[1];
    int index = 0;
    if (op == L::READ_REG_CMD || op == L::WRITE_REG_CMD) {
        // Its registers, while the test chip's tables are there.
        if ((addr != g.hashOutput && addr != g.auxHashControl) ||
            blocks.findTable(g.hashInput.base, &index) == nullptr) {
            return false;
        }
        *ok = header::DATALEN.get(msg[0]) == 4 && words >= (op == L::READ_REG_CMD ? 2 : 3);
        if (!*ok) return true;
        if (op == L::READ_REG_CMD) {
            // The reply value overwrites the address word, which is why the address was copied to
            // addr beforehand.
            msg[1] = addr == g.hashOutput ? hashOutput_ : auxHashControl_;
            msg[0] = replyHeader(msg[0], L::READ_REG_ACK, 4);
        } else {
            // A write to HASH_OUTPUT is acknowledged too, but changes nothing.
            if (addr == g.auxHashControl) auxHashControl_ = msg[2];
            msg[0] = replyHeader(msg[0], L::WRITE_REG_ACK, 0);
        }
        return true;
    }
    // The table's first address is the one taken here; a write to another address is left to
    // others.
    if (addr != g.hashInput.base || blocks.findTable(addr, &index) == nullptr) return false;
    const uint32_t len = header::DATALEN.get(msg[0]);
    *ok = len == uint32_t(g.hashInput.words) * 4u && words >= 2 + g.hashInput.words;
    if (!*ok) return true;
    blocks.setTableEntry(addr, msg + 2, g.hashInput.words);
    // Four words bound the size of a HASHINPUT entry that can be copied here.
    uint32_t key[4] = {};
    std::memcpy(key, msg + 2, sizeof(uint32_t) * size_t(g.hashInput.words));
    // Type 2 hashes both addresses, 64 bits; other types hash the first 32 bits alone.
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

// Finds the bucket by hash, scans its eight slots once, and then acts on the match or the first
// free slot. Failure to insert or delete is reported through *ok, unlike in serveBank(), which
// sets a bit in the reply.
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
    // The source counts just for an IPMC entry whose address is a multicast group. Otherwise it is
    // taken as 0, so stray source bits in a request affect neither the bucket nor the comparison.
    const bool withSource = get(req, g.ipmc) != 0 && isMulticast(ip);
    const uint32_t src = withSource ? get(req, g.src) : 0;
    uint32_t hc = 0;
    blocks.registerValue(g.hashControl, &hc);
    const uint32_t bucket = l3hash::l3xBucketOf(ip, src, withSource, int(get(&hc, g.hashSelect)),
                                                uint32_t(g.l3x.entries / kSlots));
    // Whether a slot is in use is decided by this bitmap, one row per bucket, and not by the
    // L3_VALID bit in the entry.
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
        // The slot's key as the request's: the source only for a multicast group.
        const bool slotSource = get(slot[s], g.ipmc) != 0 && isMulticast(get(slot[s], g.ip));
        // Both sides must agree on whether a source belongs to the key, so a unicast entry cannot
        // match a multicast request with the same address bits.
        const bool sameKey = get(slot[s], g.ip) == ip && slotSource == withSource &&
                             (!withSource || get(slot[s], g.src) == src);
        if (match < 0 && sameKey) match = s;
    }
    // Table index of the bucket's slot 0: bucket 5 starts at 40, so its slot 3 is entry 43.
    const uint32_t at = bucket * kSlots;
    // Reads the bucket's row, changes one bit and writes it back, which preserves the other seven
    // slots. The valid and hit rows share this code, so both use the bitmap position found in
    // L3X_VALID.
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
            if (takeBadReply()) {
                msg[0] = replyHeader(h, L::READ_REG_ACK, 16);
                return true;
            }
            msg[0] = replyHeader(h, L::READ_MEM_ACK, 16);
            // A miss is a normal answer with *ok still true: two words of ones and two of zeros. A
            // hit returns words 1 to 3 of the entry, without word 0, followed by its table index.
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
            // An existing key is overwritten in place, so inserting it again takes no second slot
            // and works even when the bucket is full.
            const int s = match >= 0 ? match : freeSlot;
            if (s < 0 || takeBucketFull()) {
                *ok = false;  // a full bucket: NACK
                return true;
            }
            uint32_t e[kL3xWords];
            std::memcpy(e, req, sizeof e);
            // L3X_BASE receives the entry with L3_VALID 0 and L3X receives it with 1, so the bit
            // must be set between the two writes. The hit state is cleared in the entry and in the
            // bitmap, also when an entry is replaced.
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

// One set of slots is read through four views of different width. The request's own V6 and IPMC
// bits pick the view, which fixes the message length, the key fields and the number of slots per
// entry. A well-formed command that fails still gets a reply, with bit 0 of the header set.
bool L3Block::serveBank(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) {
    const Geometry &g = geometry();
    int index = 0;
    if (g.entryOnly.row < 0 || blocks.findTable(g.entryOnly.base, &index) == nullptr) return false;
    const uint32_t h = msg[0];
    const uint32_t op = header::OPCODE.get(h);
    uint32_t req[16] = {};
    // The length is not checked yet, since it depends on the view and the view on these bits; the
    // copy is capped at the size of req and the rest stays zero.
    std::memcpy(req, msg + 1, sizeof(uint32_t) * size_t(std::min(words - 1, 16)));
    const View &v = g.views[size_t((bitAt(req, int(g.slotV6.bp)) ? 2 : 0) +
                                   (bitAt(req, int(g.slotIpmc.bp)) ? 1 : 0))];
    // The limits that follow keep slots and entries inside the local arrays. The message needs w +
    // 2 words although the request fills w + 1, because the reply is one word longer and is
    // written into the same buffer.
    const int w = v.t.words;
    *ok = v.t.row >= 0 && g.entryOnly.words <= 4 && w <= 15 &&
          header::DSTBLK.get(h) == g.ipipeSchan && header::DATALEN.get(h) == uint32_t(4 * w) &&
          words >= w + 2;
    if (!*ok) return true;
    // Clears what lies between the last field and the end of the last word, so that stray bits are
    // neither stored nor returned.
    for (int b = v.entryBits; b < 32 * w; ++b) setBit(req, b, false);

    // The key: its fields from bit `pad` upward, whole bytes.
    int keyBits = 0;
    for (const Span &f : v.key) keyBits += int(f.len);
    // Rounds the key up to whole bytes: 43 key bits get a pad of 5, making 48. The pad bits are
    // zeros that enter the CRC first and so leave it unchanged; just the selection that uses raw
    // key bits has to remove them.
    const int pad = (8 - keyBits % 8) % 8;
    uint8_t key[40] = {};
    int at = pad;
    for (const Span &f : v.key) {
        for (uint32_t i = 0; i < f.len; ++i, ++at) {
            if (bitAt(req, int(f.bp + i))) key[at / 8] |= uint8_t(1u << (at % 8));
        }
    }
    // The bank affects the choice of hash and nothing else here: bank 0 uses HASH_CONTROL, while
    // banks 1 to 3 use the auxiliary selection once it is enabled. The scan below covers the
    // bucket's eight slots in either case.
    const uint32_t bank = header::COS.get(h) & 3u;
    uint32_t hc = 0;
    blocks.registerValue(g.hashControl, &hc);
    uint32_t sel = get(&hc, g.l3HashSelect);
    if (bank > 0 && get(&auxHashControl_, g.auxEnable) != 0)
        sel = get(&auxHashControl_, g.auxSelect);
    const uint32_t buckets = uint32_t(g.entryOnly.entries / kSlots);
    const uint32_t bucket = l3hash::entryBucketOf(key, at, pad, int(sel), buckets);
    const uint32_t first = bucket * kSlots;

    // The bucket's slots, and the view's entries at the offsets of its width.
    const int sw = g.entryOnly.words;  // words of a slot
    uint32_t slots[kSlots][4] = {};
    for (int s = 0; s < kSlots; ++s)
        blocks.tableEntry(g.entryOnly.base + first + uint32_t(s), slots[s], sw);
    // Joins the slots of one entry end to end. They meet at slotBits, not at a word boundary: with
    // slots of 104 bits, the second would start at bit 8 of word 3.
    auto entryAt = [&](int o, uint32_t *e) {
        for (int j = 0; j < v.width; ++j) {
            for (int b = 0; b < g.slotBits; ++b)
                setBit(e, j * g.slotBits + b, bitAt(slots[o + j], b));
        }
    };
    int match = -1, freeAt = -1;
    // Entries sit at multiples of their width, so width 2 tries slots 0, 2, 4 and 6, and width 4
    // tries 0 and 4. A place is free when none of its slots is valid; one narrow entry in it
    // blocks a wide insert.
    for (int o = 0; o + v.width <= kSlots; o += v.width) {
        bool empty = true;
        for (int j = 0; j < v.width; ++j)
            empty = empty && !bitAt(slots[o + j], int(g.slotValid.bp));
        if (empty) {
            if (freeAt < 0) freeAt = o;
            continue;
        }
        // An entry of another kind is skipped before its bits are read, since its fields lie
        // elsewhere and could match by chance.
        if (&g.views[size_t((bitAt(slots[o], int(g.slotV6.bp)) ? 2 : 0) +
                            (bitAt(slots[o], int(g.slotIpmc.bp)) ? 1 : 0))] != &v) {
            continue;
        }
        uint32_t e[16] = {};
        entryAt(o, e);
        bool same = true;
        // Compares the key fields alone, so an entry with the same key and different data is still
        // the match.
        for (const Span &f : v.key) {
            for (uint32_t i = 0; i < f.len && same; ++i)
                same = bitAt(e, int(f.bp + i)) == bitAt(req, int(f.bp + i));
        }
        if (same && match < 0) match = o;
    }

    uint32_t ack = op == L::L3_INSERT_CMD   ? L::L3_INSERT_DONE
                   : op == L::L3_DELETE_CMD ? L::L3_DELETE_DONE
                                            : L::L3X2_LOOKUP_ACK_MSG;
    if (takeBadReply()) {
        // The answer to another command: the table is left alone.
        msg[0] = replyHeader(
            h, ack == L::L3X2_LOOKUP_ACK_MSG ? L::L3_INSERT_DONE : L::L3X2_LOOKUP_ACK_MSG, 0);
        return true;
    }
    // Taken after the bad-reply check, so a parity fault armed together with a bad reply waits for
    // a later command.
    const uint32_t parity = takeParity();
    uint32_t out[17] = {};
    // The reply starts as a copy of the request, which is what an insert and a failed command
    // return. A successful lookup or delete replaces it with the stored entry.
    std::memcpy(out, req, sizeof(uint32_t) * size_t(w));
    int slot = -1;
    bool failed = parity != 0;
    if (op == L::L3_INSERT_CMD) {
        slot = match >= 0 ? match : freeAt;
        // A parity failure or a bucket with no room ends the test early, so neither uses up an
        // armed bucket-full fault.
        if (!failed && (slot < 0 || takeBucketFull())) failed = true;
        if (!failed) {
            for (int j = 0; j < v.width; ++j) {
                uint32_t s4[4] = {};
                // Cuts the entry back into slots, the reverse of entryAt(). The VALID bits are
                // stored as the request gave them.
                for (int b = 0; b < g.slotBits; ++b) setBit(s4, b, bitAt(req, j * g.slotBits + b));
                blocks.setTableEntry(g.entryOnly.base + first + uint32_t(slot + j), s4, sw);
            }
        }
    } else {
        slot = match;
        failed = failed || match < 0;
        if (op == L::L3_DELETE_CMD) {
            if (!failed) {
                const uint32_t zero[4] = {};
                for (int j = 0; j < v.width; ++j) {
                    blocks.setTableEntry(g.entryOnly.base + first + uint32_t(slot + j), zero, sw);
                }
            }
        }
        // A delete can still return the removed entry, because entryAt() reads the copy in `slots`
        // taken before the table was cleared.
        if (!failed) {
            std::fill(out, out + 17, 0u);
            entryAt(slot, out);
        }
    }
    // The payload: the entry's bits, its index in the view, and on a parity error the bucket's
    // bitmap in the word that holds the entry's last bits.
    const uint32_t viewIndex = (first + uint32_t(slot < 0 ? 0 : slot)) / uint32_t(v.width);
    for (int b = 0; b < v.indexBits; ++b) setBit(out, v.entryBits + b, (viewIndex >> b & 1u) != 0);
    if (parity != 0) {
        // With 100 entry bits, 10 index bits and w of 4, pos is 14 and the bitmap lands in bits
        // 110 to 112, right behind the index. Three bits are sent, which is why the l3-parity
        // command accepts 1 to 7.
        const int pos = (v.indexBits + v.entryBits) % 32;
        for (int b = 0; b < 3; ++b) setBit(out, 32 * (w - 1) + pos + b, (parity >> b & 1u) != 0);
    }
    msg[0] = replyHeader(h, ack, uint32_t(4 * (w + 1))) | (failed ? 1u : 0u);
    std::memcpy(msg + 1, out, sizeof(uint32_t) * size_t(w + 1));
    return true;
}

// Replaces whatever was armed before rather than adding to it. Count and bitmap change under one
// lock, so takeParity() sees a matching pair.
void L3Block::failParity(int count, uint32_t bitmap) {
    std::lock_guard<std::mutex> lock(m_);
    parity_ = count;
    parityBitmap_ = bitmap;
}

void L3Block::badReply(int count) {
    std::lock_guard<std::mutex> lock(m_);
    badReply_ = count;
}

void L3Block::failBucketFull(int count) {
    std::lock_guard<std::mutex> lock(m_);
    bucketFull_ = count;
}

// Also resets the hash unit's two registers, which clearFaults() leaves alone. clearFaults() locks
// the mutex itself, so it must not be called with the lock held.
void L3Block::powerOn() {
    clearFaults();
    hashOutput_ = 0;
    auxHashControl_ = 0;
}

void L3Block::clearFaults() {
    std::lock_guard<std::mutex> lock(m_);
    bucketFull_ = 0;
    parity_ = 0;
    parityBitmap_ = 0;
    badReply_ = 0;
}

// The handlers return nothing for arguments they cannot use and leave the faults as they were;
// otherwise they arm the fault and echo it. They capture this, so the block must outlive the list.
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
        {"l3-parity", "BITMAP [N]",
         "the next N L3 bank commands of the L3 test chip fail with a parity error on the "
         "bucket's slots in BITMAP (1 to 7)",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             uint32_t bitmap = 0;
             // The empty check comes first because a[0] must exist; it also makes the begin() + 1
             // below valid.
             if (a.empty() || !parseNumber(a[0], &bitmap) || bitmap == 0 || bitmap > 7)
                 return std::nullopt;
             std::optional<int> n = countArgument({a.begin() + 1, a.end()});
             if (!n) return std::nullopt;
             failParity(*n, bitmap);
             return "l3-parity " + std::to_string(*n);
         }},
        {"l3-bad-reply", "[N]",
         "the next N L3X lookups and L3 bank commands of the L3 test chip answer with an opcode "
         "that is not their acknowledgement",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             std::optional<int> n = countArgument(a);
             if (!n) return std::nullopt;
             badReply(*n);
             return "l3-bad-reply " + std::to_string(*n);
         }},
    };
}

}  // namespace chip

// The L2 block's hash commands against the L2X table storage.
#include "host/chip/l2_hash.h"

#include <cstring>
#include <mutex>

#include "host/chip/chip.h"
#include "host/chip/chip_desc.h"
#include "host/chip/l2_engine.h"
#include "host/chip/sbus.h"

namespace chip::l2hash {
namespace {

namespace L = layout;
namespace l2x = layout::mem::L2X;
namespace header = layout::SCHAN_HEADER;

// Answers the L2X lookup, insert and delete messages by rewriting each request in place as its
// reply. The key (MAC and VLAN) is hashed to a bucket under the selection HASH_CONTROL holds, the
// bucket's slots are scanned, and the command acts on the matching or first free slot. Table and
// register addresses are worked out once from the chip description. Armed faults are counters
// behind a mutex, used up by commands before they touch the table. A change is written to the
// table first and then reported to the L2 engine's modification FIFO, with the bus held
// throughout.
constexpr uint32_t kEntryBytes = l2x::bytes;
constexpr int kEntryWords = int(kEntryBytes / 4);
// The entry's bits in a message: up to its highest field, HITSA; the reply's index follows.
constexpr uint32_t kEntryBits = l2x::HITSA.bp + l2x::HITSA.len;
static_assert(kEntryBits > 64 && kEntryBits < 96, "the entry ends in its third word");
// Cuts the third word down to entry bits, because in a reply the index shares that word above
// them.
constexpr uint32_t kEntryMask2 = (1u << (kEntryBits - 64)) - 1u;
constexpr uint32_t kCrc32Poly = 0x04C11DB7u;
constexpr uint16_t kCrc16Poly = 0x8005u;
constexpr layout::Field kHashSelect = L::reg::HASH_CONTROL::L2_AND_VLAN_MAC_HASH_SELECT;
static_assert(l2x::MAC_ADDR.bp == 0 && l2x::MAC_ADDR.len == 48 && l2x::VLAN_ID.bp == 48,
              "the key is the entry's first 60 bits");

// The block has two numbers: its `cmic` number goes into table and register addresses, its `schan`
// number is what a message's DSTBLK is compared with. `found` is set only when both the table and
// HASH_CONTROL were located, so check it before using the rest.
struct Geometry {
    uint32_t l2xBase = 0;  // address of entry 0, block bits included
    int entries = 0;
    uint32_t blockSchan = 0;  // S-bus number of the L2 block
    uint32_t hashControl = 0;
    bool found = false;
};

// Matches on any shared bit, so `type` may name several kinds of block; the first block in
// description order wins, and null means none fits.
const desc::Block *blockOfType(uint32_t type) {
    for (int b = 0; b < desc::blockCount; ++b) {
        if (desc::blocks[b].type & type) return &desc::blocks[b];
    }
    return nullptr;
}

const Geometry &geometry() {
    // A function-local static: the searches by name run on the first call only, and concurrent
    // first callers wait for that one result.
    static const Geometry g = [] {
        Geometry out;
        const desc::Block *l2 = nullptr;
        for (int t = 0; t < desc::tableCount; ++t) {
            if (std::strcmp(desc::tables[t].name, "L2X") != 0) continue;
            l2 = blockOfType(desc::tables[t].blockType);
            if (l2 == nullptr) break;
            out.l2xBase = desc::tables[t].base | L::SBUS_ADDRESS::BLOCK.put(uint32_t(l2->cmic));
            // indexMax is the last valid index, hence the one added.
            out.entries = desc::tables[t].indexMax + 1;
            out.blockSchan = uint32_t(l2->schan);
        }
        for (int r = 0; r < desc::registerCount && l2 != nullptr; ++r) {
            if (std::strcmp(desc::registers[r].name, "HASH_CONTROL") != 0) continue;
            const desc::Block *b = blockOfType(desc::registers[r].blockType);
            if (b == nullptr) break;
            out.hashControl =
                desc::registers[r].offset | L::SBUS_ADDRESS::BLOCK.put(uint32_t(b->cmic));
            out.found = true;
        }
        return out;
    }();
    return g;
}

// Uses up one armed fault. The count never drops below zero, and the caller must hold the mutex
// that guards it.
bool take(int &count) {
    if (count <= 0) return false;
    --count;
    return true;
}

// Put together by hand because the field crosses a word boundary. With e[0] = 0x33445566 and e[1]
// = 0x00051122, the low 16 bits of e[1] give 0x112233445566; the VLAN above them is 5.
uint64_t macOf(const uint32_t *e) {
    // MAC_ADDR: entry bits 0-47, the low word first.
    return uint64_t(e[1] & ((1u << (l2x::MAC_ADDR.len - 32)) - 1u)) << 32 | e[0];
}
uint32_t vlanOf(const uint32_t *e) {
    return l2x::VLAN_ID.get(e[l2x::VLAN_ID.bp / 32]);
}
bool validOf(const uint32_t *e) {
    return l2x::VALID.get(e[l2x::VALID.bp / 32]) != 0;
}

// Reflected-input CRC with an unreflected register: each of the key's `bits` low bits, lowest
// first, enters at the top of the register. A byte at a time through a table (the byte's bits
// reversed, so that its lowest enters first), the bits past the last whole byte one by one.
template <typename T, T poly>
T serialCrc(uint64_t key, int bits) {
    constexpr int kWidth = int(sizeof(T)) * 8;
    constexpr int kTop = kWidth - 1;
    struct Table {
        T t[256];
        uint8_t reversed[256];
        explicit Table(T p) {
            // t[i] is the register after eight shifts starting from i in its top byte, so one
            // lookup replaces eight single-bit steps.
            for (int i = 0; i < 256; ++i) {
                T reg = T(T(i) << (kWidth - 8));
                for (int k = 0; k < 8; ++k) reg = T(reg >> kTop & 1u ? T(reg << 1) ^ p : reg << 1);
                t[i] = reg;
                uint8_t r = 0;
                for (int k = 0; k < 8; ++k) r = uint8_t(r | ((i >> k & 1) << (7 - k)));
                reversed[i] = r;
            }
        }
    };
    static const Table table(poly);  // one per polynomial
    T reg = 0;
    int bit = 0;
    for (; bit + 8 <= bits; bit += 8) {
        // Key 0x80 over 8 bits with polynomial 0x8005: the reversed byte is 0x01 and t[1] is
        // 0x8005, the same as seven zero bits and then a one fed singly.
        const uint8_t in = table.reversed[key >> bit & 0xffu];
        reg = T(T(reg << 8) ^ table.t[uint8_t(reg >> (kWidth - 8)) ^ in]);
    }
    // Must stay equivalent to the table step, since a key length that is not a multiple of eight
    // uses both.
    for (; bit < bits; ++bit) {
        T in = T((key >> bit) & 1u);
        T feedback = T((reg >> kTop) ^ in) & 1u;
        reg = T(reg << 1);
        if (feedback) reg = T(reg ^ poly);
    }
    return reg;
}

// A key's bucket among `buckets` (a power of two) under a hash selection: its CRCs over the
// key's `bits` low bits, or its own bits `lsb`.
uint32_t selectBucket(uint64_t key, int bits, uint32_t lsb, uint32_t buckets, int hashSelect) {
    // The width is the base-2 logarithm of `buckets`: 8 buckets give width 3 and mask 7, so
    // selection 1 takes CRC bits 31-29 and selection 2 bits 2-0. The shifts need a width of at
    // least 1, and selection 5 one of at most 16.
    int width = 0;
    while ((1u << width) < buckets) ++width;
    const uint32_t mask = buckets - 1;
    switch (hashSelect) {
        case 1:
            return serialCrc<uint32_t, kCrc32Poly>(key, bits) >> (32 - width);
        case 2:
            return serialCrc<uint32_t, kCrc32Poly>(key, bits) & mask;
        case 3:
            return lsb & mask;
        case 4:
            return serialCrc<uint16_t, kCrc16Poly>(key, bits) & mask;
        case 5:
            return uint32_t(serialCrc<uint16_t, kCrc16Poly>(key, bits) >> (16 - width)) & mask;
        default:
            return 0;  // zero, and the selections the block does not define
    }
}

}  // namespace

uint32_t keyCrc32(uint64_t key) {
    return serialCrc<uint32_t, kCrc32Poly>(key, 64);
}

uint16_t keyCrc16(uint64_t key) {
    return serialCrc<uint16_t, kCrc16Poly>(key, 64);
}

// The VLAN fills key bits 52-63 and the MAC bits 4-51. The four zero bits below enter first and
// leave the zero register unchanged, so the CRC equals one over the 60 significant bits. Selection
// 3 sees only the MAC's low bits: a MAC ending in 0x0d lands in bucket 5 of 8, whatever its VLAN.
uint32_t bucketOf(uint64_t mac, uint32_t vlan, int hashSelect) {
    const uint64_t key = uint64_t(vlan & 0xfffu) << 52 | (mac & 0xffffffffffffull) << 4;
    return selectBucket(key, 64, uint32_t(key >> 4), uint32_t(geometry().entries / kSlots),
                        hashSelect);
}

// Hashes the MAC alone, six whole bytes, and takes the bucket count from the caller instead of
// from the L2X geometry.
uint32_t vlanMacBucketOf(uint64_t mac, int hashSelect, uint32_t buckets) {
    return selectBucket(mac & 0xffffffffffffull, 48, uint32_t(mac), buckets, hashSelect);
}

}  // namespace chip::l2hash

namespace chip {

// Must name the same opcodes as the switch in serve, which declines any other.
uint64_t L2Block::opcodes() const {
    using namespace l2hash;
    return opcodeBit(kLookupCmd) | opcodeBit(kInsertCmd) | opcodeBit(kDeleteCmd);
}

// Returns false, with `msg` and `*ok` untouched, for an opcode that is not its own. A malformed
// request returns true with `*ok` false. A miss, a full bucket or an injected failure is still a
// served command: `*ok` is true and the failure is told in the reply.
bool L2Block::serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) {
    using namespace l2hash;
    uint32_t h = msg[0];
    uint32_t op = header::OPCODE.get(h);
    uint32_t ack;
    switch (op) {
        case kLookupCmd:
            ack = kLookupAck;
            break;
        case kInsertCmd:
            ack = kInsertAck;
            break;
        case kDeleteCmd:
            ack = kDeleteAck;
            break;
        default:
            return false;
    }
    const Geometry &g = geometry();
    uint32_t dst = header::DSTBLK.get(h);
    uint32_t len = header::DATALEN.get(h);
    *ok = g.found && dst == g.blockSchan && len == kEntryBytes && words >= 5;
    // Leaves before any fault counter is taken, so a rejected request does not use up an armed
    // fault. The five words required are the ones the reply writes.
    if (!*ok) return true;

    // This command's own copy of the faults due, taken under the lock so that the table work below
    // runs without it.
    Faults f;
    {
        std::lock_guard<std::mutex> lock(m_);
        Faults &live = faults_;
        // Lookups change nothing and so leave this count for the next insert or delete; the other
        // two faults count for every command.
        if (op != kLookupCmd && take(live.modfifo)) f.modfifo = 1;
        if (take(live.parity)) {
            f.parity = 1;
            f.parityBitmap = live.parityBitmap;
        }
        if (take(live.badReply)) f.badReply = 1;
    }

    uint32_t req[kEntryWords] = {msg[1], msg[2], msg[3] & kEntryMask2};
    uint32_t sel = 0;
    blocks.registerValue(g.hashControl, &sel);
    sel = kHashSelect.get(sel);
    uint32_t bucket = bucketOf(macOf(req), vlanOf(req), int(sel));

    // Scan the bucket: the valid entry with the key, and the first free slot.
    int match = -1;
    int freeSlot = -1;
    uint32_t slotEntry[kSlots][kEntryWords];
    // Goes through all slots even after a match, so both results are complete. Contents are kept
    // because lookup and delete return the stored entry, not the request.
    for (int s = 0; s < kSlots; ++s) {
        uint32_t addr = g.l2xBase + bucket * kSlots + uint32_t(s);
        blocks.tableEntry(addr, slotEntry[s], kEntryWords);
        if (validOf(slotEntry[s])) {
            if (match < 0 && macOf(slotEntry[s]) == macOf(req) &&
                vlanOf(slotEntry[s]) == vlanOf(req)) {
                match = s;
            }
        } else if (freeSlot < 0) {
            freeSlot = s;
        }
    }

    // A full modification FIFO refuses every change.
    if (op != kLookupCmd && engine_ != nullptr && !f.badReply && engine_->fifoFull(blocks)) {
        f.modfifo = 1;
    }
    bool failed = false;
    bool missOrFull = false;
    // Starts as the request, so a failed command echoes what was sent.
    uint32_t out[kEntryWords] = {req[0], req[1], req[2]};
    int slot = -1;
    if (f.badReply) {
        // An answer to some other operation: the table is left alone.
    } else if (f.parity || f.modfifo) {
        // Neither case sets missOrFull, which lets the reply tell an injected fault or full FIFO
        // from a miss or full bucket.
        failed = true;
    } else if (op == kLookupCmd) {
        slot = match;
        failed = missOrFull = match < 0;
        if (!failed) std::memcpy(out, slotEntry[slot], sizeof(out));
    } else if (op == kInsertCmd) {
        // A matching slot is preferred even when an earlier one is free; otherwise the bucket
        // would hold the same key twice. The old entry is overwritten whole.
        slot = match >= 0 ? match : freeSlot;
        failed = missOrFull = slot < 0;
        if (!failed) {
            out[l2x::VALID.bp / 32] |= l2x::VALID.bit();  // an inserted entry is in use
            blocks.setTableEntry(g.l2xBase + bucket * kSlots + uint32_t(slot), out, kEntryWords);
            if (engine_ != nullptr) {
                engine_->fifoAppend(blocks,
                                    match >= 0 ? L2Engine::kOperReplace : L2Engine::kOperInsert,
                                    bucket * kSlots + uint32_t(slot), out);
            }
        }
    } else {
        slot = match;
        failed = missOrFull = match < 0;
        if (!failed) {
            // Saved before the slot is cleared, since the FIFO record and the reply both need the
            // removed entry.
            std::memcpy(out, slotEntry[slot], sizeof(out));
            // Zeroing clears VALID too, which is what makes the slot free for a later insert.
            const uint32_t empty[kEntryWords] = {};
            blocks.setTableEntry(g.l2xBase + bucket * kSlots + uint32_t(slot), empty, kEntryWords);
            if (engine_ != nullptr) {
                engine_->fifoAppend(blocks, L2Engine::kOperDelete, bucket * kSlots + uint32_t(slot),
                                    out);
            }
        }
    }

    // Without a slot the index falls back to the bucket's first entry.
    uint32_t index = bucket * kSlots + uint32_t(slot < 0 ? 0 : slot);
    // Bit 0 is a miss or full bucket, bit 1 the FIFO, bits 2-9 the parity slots. Bitmap 0x03 gives
    // flags 0x0c, which appear in the last reply word as 0x3000.
    uint32_t flags = (missOrFull ? 1u : 0u) | (f.modfifo ? 2u : 0u) |
                     (f.parity ? uint32_t(f.parityBitmap) << 2 : 0u);
    // A bad reply carries another command's acknowledgement, with `failed` still false, so only
    // the opcode gives it away.
    uint32_t replyOp = f.badReply ? (ack == kLookupAck ? kInsertAck : kLookupAck) : ack;
    msg[0] = replyHeader(h, replyOp, 16) | (failed ? 1u : 0u);
    msg[1] = out[0];
    msg[2] = out[1];
    // The index is split: its low three bits follow the entry here and the next ten open the last
    // word. Index 45 becomes 5 here and 5 there.
    msg[3] = (out[2] & kEntryMask2) | (index & 0x7u) << (kEntryBits - 64);
    msg[4] = (index >> 3) & 0x3ffu;
    msg[4] |= flags << 10;
    return true;
}

// Replaces any count still armed instead of adding to it; zero disarms the fault.
void L2Block::failModfifo(int count) {
    std::lock_guard<std::mutex> lock(m_);
    faults_.modfifo = count;
}

// One bitmap serves all armed parity failures, so a second call also changes those still to come.
void L2Block::failParity(int count, uint8_t bitmap) {
    std::lock_guard<std::mutex> lock(m_);
    faults_.parity = count;
    faults_.parityBitmap = bitmap;
}

void L2Block::badReply(int count) {
    std::lock_guard<std::mutex> lock(m_);
    faults_.badReply = count;
}

void L2Block::clearFaults() {
    std::lock_guard<std::mutex> lock(m_);
    faults_ = Faults{};
}

// The handlers capture `this`, so the returned words must not outlive the block. An empty result
// from a handler means its arguments were refused and nothing was armed.
std::vector<FaultWord> L2Block::faultWords() {
    return {
        {"l2-modfifo", "[N]",
         "the next N L2 inserts and deletes (default 1) fail with the modification FIFO full",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             std::optional<int> n = countArgument(a);
             if (!n) return std::nullopt;
             failModfifo(*n);
             return "l2-modfifo " + std::to_string(*n);
         }},
        {"l2-parity", "BITMAP [N]",
         "the next N L2 commands fail with a parity error on the bucket's slots in BITMAP (1 to "
         "0xff)",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             uint32_t bitmap = 0;
             // Zero would name no slot, and anything above 0xff would lose bits in the cast to
             // eight bits.
             if (a.empty() || !parseNumber(a[0], &bitmap) || bitmap == 0 || bitmap > 0xff)
                 return std::nullopt;
             // Drops the bitmap so that only the optional count is parsed: "5 3" arms three
             // failures on slots 0 and 2.
             std::optional<int> n = countArgument({a.begin() + 1, a.end()});
             if (!n) return std::nullopt;
             failParity(*n, uint8_t(bitmap));
             return "l2-parity " + std::to_string(*n);
         }},
        {"l2-bad-reply", "[N]",
         "the next N L2 commands answer with an opcode that is not their acknowledgement",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             std::optional<int> n = countArgument(a);
             if (!n) return std::nullopt;
             badReply(*n);
             return "l2-bad-reply " + std::to_string(*n);
         }},
    };
}

namespace l2hash {

// The free functions from here on act on the L2 block of the one chip that switchChip() returns,
// for callers that hold no L2Block.
bool serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) {
    return switchChip().l2().serve(blocks, msg, words, ok);
}
void failModfifo(int count) {
    switchChip().l2().failModfifo(count);
}
void failParity(int count, uint8_t bitmap) {
    switchChip().l2().failParity(count, bitmap);
}
void badReply(int count) {
    switchChip().l2().badReply(count);
}
void clearFaults() {
    switchChip().l2().clearFaults();
}

}  // namespace l2hash
}  // namespace chip

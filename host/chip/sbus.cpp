// The chip's register and table storage behind the S-channel, and the message engine.
#include "host/chip/sbus.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/chip/chip_desc.h"
#include "host/chip/chip_layout.h"

namespace chip {
namespace {

namespace L = layout;
namespace header = layout::SCHAN_HEADER;

constexpr uint32_t kBlockBits = L::SBUS_ADDRESS::BLOCK.mask();
// It sizes the stack buffers of readEntry and writeEntry, so addTableStorage refuses anything
// wider.
constexpr int kMaxEntryWords = 16;  // the widest entry of any chip described is 14 words

// The first slot of a key in an open-addressed index of mask + 1 slots.
uint32_t slotOf(uint32_t key, uint32_t mask) {
    // The multiplication spreads neighbouring keys, and the shift skips the lowest product bits,
    // which depend on few key bits. mask + 1 must be a power of two for the masking to reach every
    // slot.
    return (key * 0x9e3779b1u) >> 7 & mask;
}

// Bits [from, from + len) of `src` over bits [to, to + len) of `dst`, a run at a time (as many
// bits as fit in both words); the other bits of `dst` stay.
void copyBits(uint32_t *dst, int to, const uint32_t *src, int from, int len) {
    // Each run stops at the next word boundary of either side. Copying 10 bits from bit 28 to bit
    // 0 takes 4 bits up to the source's word end, then the other 6 from bit 32 to bit 4.
    for (int i = 0; i < len;) {
        const int f = from + i, t = to + i;
        const int n = std::min({32 - f % 32, 32 - t % 32, len - i});
        // A full-word run needs its own case, because shifting a 32-bit value by 32 is undefined.
        const uint32_t mask = n >= 32 ? ~0u : (1u << n) - 1u;
        const uint32_t chunk = (src[f / 32] >> (f % 32)) & mask;
        dst[t / 32] = (dst[t / 32] & ~(mask << (t % 32))) | chunk << (t % 32);
        i += n;
    }
}
constexpr int kPageShift = 16;
// The constructor reserves this many extra places; addTableStorage refuses a table once the
// capacity is used up.
constexpr size_t kAddedTables = 24;

uint32_t opcodeOf(uint32_t h) {
    return header::OPCODE.get(h);
}
uint32_t dstOf(uint32_t h) {
    return header::DSTBLK.get(h);
}
uint32_t lenOf(uint32_t h) {
    return header::DATALEN.get(h);
}

uint32_t blockBits(const desc::Block &b) {
    return L::SBUS_ADDRESS::BLOCK.put(uint32_t(b.cmic));
}

uint32_t portBits(uint32_t port) {
    return L::SBUS_ADDRESS::PORT.put(port);
}

// Rows of the description by name, built once: the model looks names up on its hot paths (a
// frame's egress reads its port's MAC registers), so not by a walk of every row. The indexes,
// like the chip, are never destroyed: the chip's threads read them until the process is gone.
template <typename Row>
class NameIndex {
  public:
    NameIndex(const Row *rows, int count) {
        // Several rows may share a name, for instance one per block type, and are kept in
        // description order. The keys are views of the description's own strings, which therefore
        // have to outlive the index.
        for (int i = 0; i < count; ++i) rows_[rows[i].name].push_back(i);
    }
    const std::vector<int> &rows(const char *name) const {
        // An unknown name yields an empty list, so callers simply loop over nothing and fall
        // through to their not-found result.
        static const auto *none = new std::vector<int>;
        auto it = rows_.find(std::string_view(name));
        return it == rows_.end() ? *none : it->second;
    }

  private:
    std::unordered_map<std::string_view, std::vector<int>> rows_;
};

const NameIndex<desc::Register> &registerNames() {
    static const auto *index = new NameIndex<desc::Register>(desc::registers, desc::registerCount);
    return *index;
}

const NameIndex<desc::Table> &tableNames() {
    static const auto *index = new NameIndex<desc::Table>(desc::tables, desc::tableCount);
    return *index;
}

}  // namespace

uint32_t addressBlockBit(uint32_t addr) {
    return 1u << L::SBUS_ADDRESS::BLOCK.get(addr);
}

uint32_t replyHeader(uint32_t request, uint32_t opcode, uint32_t datalen) {
    // The reply goes back where the request came from: source and destination block change places.
    // Header fields not named here are 0.
    return header::OPCODE.put(opcode) | header::DSTBLK.put(header::SRCBLK.get(request)) |
           header::SRCBLK.put(dstOf(request)) | header::DATALEN.put(datalen);
}

SbusBlocks::SbusBlocks() {
    std::fill(std::begin(blockOfSchan_), std::end(blockOfSchan_), -1);
    for (int b = 0; b < desc::blockCount; ++b) {
        int s = desc::blocks[b].schan;
        if (s >= 0 && s < 64) blockOfSchan_[s] = b;
    }
    for (int r = 0; r < desc::registerCount; ++r) {
        const desc::Register &reg = desc::registers[r];
        // CPU registers are not reached through S-channel messages, so they get no storage here.
        if (reg.kind == desc::kCpu) continue;
        int elements = (reg.flags & desc::kFlagArray) ? reg.numels : 1;
        bool ro = (reg.flags & desc::kFlagReadOnly) != 0;
        // A counter keeps its value mod 2^width, written or counted.
        uint32_t keep = 0xffffffffu;
        for (int c = 0; c < desc::counterCount; ++c) {
            const desc::Counter &ctr = desc::counters[c];
            // The width test also avoids an undefined shift by 32. A 16-bit counter gets 0xffff,
            // so a written 0x10005 is kept as 5.
            if (std::strcmp(ctr.name, reg.name) == 0 && ctr.width < 32)
                keep = (1u << ctr.width) - 1u;
        }
        for (int b = 0; b < desc::blockCount; ++b) {
            const desc::Block &blk = desc::blocks[b];
            if (!(blk.type & reg.blockType)) continue;
            std::vector<uint32_t> portFields;
            // A general register has one instance in each block, at port field 0. The others get
            // one for each port, and what the port field means depends on whether the block type
            // is one that owns ports.
            if (reg.kind == desc::kGeneral) {
                portFields.push_back(0);
            } else if (reg.blockType & desc::portBlockTypes) {
                // Per port of this block: the port's index within the block.
                for (int p = 0; p < desc::portCount; ++p) {
                    if (desc::ports[p].block == b) {
                        portFields.push_back(static_cast<uint32_t>(desc::ports[p].index));
                    }
                }
            } else {
                // Per port of the chip: the port number.
                for (int p = 0; p < desc::portCount; ++p) portFields.push_back(uint32_t(p));
            }
            for (uint32_t pf : portFields) {
                uint32_t addr = (reg.offset | blockBits(blk)) | portBits(pf);
                for (int e = 0; e < elements; ++e) {
                    // Array elements take consecutive addresses after the port field is in place.
                    // The current value starts equal to the reset value, which is kept beside it
                    // for reset and resetBlocks.
                    regs_[addr + uint32_t(e)] = {reg.reset, reg.reset, ro, keep};
                }
            }
        }
    }
    for (int t = 0; t < desc::tableCount; ++t) {
        const desc::Table &tab = desc::tables[t];
        for (int b = 0; b < desc::blockCount; ++b) {
            const desc::Block &blk = desc::blocks[b];
            if (blk.type != tab.blockType) continue;
            TableStore s;
            s.desc = t;
            // Bytes round up to whole words, so a 14-byte entry takes 4. No data is allocated yet:
            // a table without data reads as zeros until its first write.
            s.words = (tab.bytes + 3) / 4;
            s.entries = tab.indexMax + 1;
            s.base = tab.base | blockBits(blk);
            tables_.push_back(std::move(s));  // a copy in every block of the type
        }
    }
    // Room for the tables that test chips add, so that adding one moves no store (models and
    // views hold pointers to them).
    tables_.reserve(tables_.size() + kAddedTables);
    indexRegisters();
    // Windows into a larger table (same base, fewer entries) share its storage: the larger one
    // is found first.
    std::stable_sort(tables_.begin(), tables_.end(), [](const TableStore &a, const TableStore &b) {
        return a.entries > b.entries;
    });
    indexPages();
    // Views keep their own addresses and live in their full table's storage, block by block.
    for (int v = 0; v < desc::viewCount; ++v) {
        const desc::View &view = desc::views[v];
        for (TableStore &t : tables_) {
            if (t.desc != view.table) continue;
            for (TableStore &f : tables_) {
                // A table can have a copy in several blocks, so the view is tied to the full
                // table's copy in its own block.
                if (f.desc == view.full && (f.base & kBlockBits) == (t.base & kBlockBits)) {
                    t.view = &view;
                    t.full = &f;
                }
            }
        }
    }
}

// Span s of a view: its own list for a test chip's view, else the description's.
static const desc::ViewSpan &spanOf(const SbusBlocks::TableStore &t, const desc::View &view,
                                    int s) {
    return t.spans != nullptr ? t.spans[s] : desc::viewSpans[view.firstSpan + s];
}

// A view's entry is gathered span by span from its full table. With group 2, entry 5 and a span of
// entry 1, the bits come from full entry 5 * 2 + 1 = 11. Consecutive spans of the same full entry
// reuse the copy in whole.
void SbusBlocks::readEntry(const TableStore &t, int index, uint32_t *entry) const {
    if (t.full == nullptr) {
        for (int w = 0; w < t.words; ++w) {
            entry[w] = t.data.empty() ? 0 : t.data[size_t(index) * t.words + w];
        }
        return;
    }
    const auto &view = *static_cast<const desc::View *>(t.view);
    uint32_t whole[kMaxEntryWords];
    int loaded = -1;  // the full entry in `whole`
    // View bits that no span covers read as 0.
    std::fill(entry, entry + t.words, 0u);
    for (int s = 0; s < view.spanCount; ++s) {
        const desc::ViewSpan &span = spanOf(t, view, s);
        int target = index * view.group + span.entry;
        if (target != loaded) readEntry(*t.full, loaded = target, whole);
        copyBits(entry, span.viewBit, whole, span.fullBit, span.len);
    }
}

void SbusBlocks::writeEntry(TableStore &t, int index, const uint32_t *entry) {
    if (t.full == nullptr) {
        storeWords(t, index, entry);
        return;
    }
    // Only the bits the view shows change; the rest of the full entry stays.
    const auto &view = *static_cast<const desc::View *>(t.view);
    uint32_t whole[kMaxEntryWords];
    int loaded = -1;
    for (int s = 0; s < view.spanCount; ++s) {
        const desc::ViewSpan &span = spanOf(t, view, s);
        int target = index * view.group + span.entry;
        if (target != loaded) {
            // The entry being edited is stored before whole is reused for another, otherwise the
            // bits merged so far would be lost. If the spans return to an earlier entry, it is
            // read again with those changes in it.
            if (loaded >= 0) storeWords(*t.full, loaded, whole);
            readEntry(*t.full, loaded = target, whole);
        }
        copyBits(whole, span.fullBit, entry, span.viewBit, span.len);
    }
    if (loaded >= 0) storeWords(*t.full, loaded, whole);
}

// Adds to a one-word entry without the copying of readEntry and writeEntry; the sum wraps at 32
// bits. Returns false for wider entries or an index past the end.
bool SbusBlocks::addToEntry(const TableStore &t, uint32_t index, uint32_t add) {
    if (t.words != 1 || index >= uint32_t(t.entries)) return false;
    TableStore &s = const_cast<TableStore &>(t);  // one of tables_
    if (s.full != nullptr || !stuck_.empty()) {
        // A view's bits or stuck bits: the generic read and write keep them.
        uint32_t e = 0;
        readEntry(s, int(index), &e);
        e += add;
        writeEntry(s, int(index), &e);
        return true;
    }
    if (s.data.empty()) s.data.assign(size_t(s.entries), 0);
    // This path bypasses storeWords, so it has to keep the change counts itself; otherwise readers
    // that cache decoded entries would miss the update.
    ++s.changes;
    if (!s.rowWrites.empty()) ++s.rowWrites[index];
    s.data[index] += add;
    return true;
}

// Turns on write counting for each row, on the full table when given a view, because that is where
// the view's writes land. Calling it again keeps the counts already gathered.
void SbusBlocks::watchRows(const TableStore &t) {
    for (TableStore &s : tables_) {
        if (&s != (t.full ? t.full : &t)) continue;
        if (s.rowWrites.empty()) s.rowWrites.assign(size_t(s.entries), 0);
        return;
    }
}

// Writes through writeEntry end here, with t being a table that owns its storage, not a view. It
// allocates on the first write, counts the change and applies stuck bits last.
void SbusBlocks::storeWords(TableStore &t, int index, const uint32_t *entry) {
    if (t.data.empty()) t.data.assign(size_t(t.entries) * t.words, 0);
    // Caches such as RouteStage's next hops compare this count to know when to read again, so a
    // path that alters data without raising it would leave them stale.
    ++t.changes;
    if (!t.rowWrites.empty()) ++t.rowWrites[size_t(index)];
    uint32_t *slot = &t.data[size_t(index) * t.words];
    std::memcpy(slot, entry, size_t(t.words) * 4);
    if (stuck_.empty()) return;
    auto it = stuck_.find(t.base + uint32_t(index));
    if (it == stuck_.end()) return;
    // Stuck bits win over what was written: with mask 0x4 and value 0, a written 0x7 is stored as
    // 0x3.
    for (int w = 0; w < t.words; ++w)
        slot[w] = (slot[w] & ~it->second.mask[w]) | it->second.value[w];
}

// Makes bits [bit, bit + bits) of an entry keep the given value. For a view, each bit is traced
// through its span to the full table and stuck there by a recursive call, so the full table shows
// the fault as well.
bool SbusBlocks::stick(uint32_t addr, int bit, int bits, bool value) {
    int index = 0;
    TableStore *t = tableAt(addr, &index);
    if (t == nullptr) return false;
    if (t->full != nullptr) {
        // The storage bit a view's bit lives in.
        const auto &view = *static_cast<const desc::View *>(t->view);
        int entryBits = bits;
        for (int s = 0; s < view.spanCount; ++s) {
            const desc::ViewSpan &span = spanOf(*t, view, s);
            for (int b = 0; b < span.len; ++b) {
                int vb = span.viewBit + b;
                if (vb < bit || vb >= bit + entryBits) continue;
                stick(t->full->base + uint32_t(index * view.group + span.entry), span.fullBit + b,
                      1, value);
            }
        }
        return bit >= 0 && bit + bits <= t->words * 32;
    }
    if (bit < 0 || bit + bits > t->words * 32) return false;
    // Faults on one entry add up: the masks of earlier calls stay, and for a bit stuck twice the
    // later value counts.
    Stuck &st = stuck_[t->base + uint32_t(index)];
    st.mask.resize(size_t(t->words), 0);
    st.value.resize(size_t(t->words), 0);
    for (int b = bit; b < bit + bits; ++b) {
        uint32_t m = 1u << (b % 32);
        st.mask[size_t(b / 32)] |= m;
        st.value[size_t(b / 32)] =
            value ? st.value[size_t(b / 32)] | m : st.value[size_t(b / 32)] & ~m;
    }
    std::vector<uint32_t> now(size_t(t->words));
    // Storing the entry over itself passes it through the stuck mask, so the fault shows at once
    // and not just after the next write.
    readEntry(*t, index, now.data());
    storeWords(*t, index, now.data());
    return true;
}

bool SbusBlocks::stickTableBit(uint32_t addr, int bit, bool value) {
    return stick(addr, bit, 1, value);
}

// Every bit of the entry is stuck at 0, so it reads as zeros whatever is written.
bool SbusBlocks::badTableCell(uint32_t addr) {
    int index = 0;
    const TableStore *t = tableAt(addr, &index);
    return t != nullptr && stick(addr, 0, t->words * 32, false);
}

// Bits already forced in storage are not restored; an entry recovers when it is next written.
void SbusBlocks::clearTableFaults() {
    stuck_.clear();
}

void SbusBlocks::reset() {
    mmuDebug_ = false;
    stuck_.clear();
    for (auto &[addr, inst] : regs_) inst.value = inst.reset;
    for (TableStore &t : tables_) {
        // Dropping the data is enough to clear a table, since an unallocated one reads as zeros.
        // The change counts go up and are not set back to 0, because a cache could otherwise see
        // its old count again.
        t.data.clear();
        t.data.shrink_to_fit();
        ++t.changes;
        for (uint32_t &w : t.rowWrites) ++w;
    }
}

// Returns the index into desc::blocks, or null when the S-channel number is out of range or
// belongs to no block.
const int *SbusBlocks::blockBySchan(uint32_t schan) const {
    if (schan >= 64 || blockOfSchan_[schan] < 0) return nullptr;
    return &blockOfSchan_[schan];
}

SbusBlocks::TableStore *SbusBlocks::tableAt(uint32_t addr, int *index) {
    return const_cast<TableStore *>(static_cast<const SbusBlocks *>(this)->tableAt(addr, index));
}

const SbusBlocks::TableStore *SbusBlocks::tableAt(uint32_t addr, int *index) const {
    const uint32_t page = addr >> kPageShift;
    const std::vector<int> *rows = nullptr;
    // The probing ends because indexPages keeps at least half the slots empty, and an empty slot
    // means that no table covers this page.
    for (uint32_t i = slotOf(page, pageMask_);; i = (i + 1) & pageMask_) {
        const auto &slot = pageIndex_[i];
        if (slot.second.empty()) return nullptr;
        if (slot.first == page) {
            rows = &slot.second;
            break;
        }
    }
    // The page's rows keep the order of tables_, so where two tables start at the same base the
    // larger one answers. index is set only when a table is found.
    for (int row : *rows) {
        const TableStore &t = tables_[size_t(row)];
        if ((addr & kBlockBits) != (t.base & kBlockBits)) continue;
        if (addr < t.base || addr - t.base >= uint32_t(t.entries)) continue;
        *index = static_cast<int>(addr - t.base);
        return &t;
    }
    return nullptr;
}

// The pointer is kept, not owned, so the agent has to outlive this object. Agents for the same
// opcode are asked in the order they were added.
void SbusBlocks::addAgent(SbusAgent *agent) {
    const uint64_t ops = agent->opcodes();
    const uint32_t blocks = agent->addressBlocks();
    for (uint32_t op = 0; op < 64; ++op) {
        if (ops & opcodeBit(op)) agents_[op].push_back({agent, blocks});
    }
}

// Handles one message in place: msg holds the request and, on success, the reply, while words is
// the room in the buffer. False means the message failed. The debug mode is tried first, then the
// agents, then plain registers and tables.
bool SbusBlocks::serve(uint32_t *msg, int words) {
    if (words < 1) return false;
    uint32_t h = msg[0];
    // The MMU's debug mode: header-only enter and exit messages, acknowledged with the header.
    if (opcodeOf(h) == L::ENTER_DEBUG_MODE || opcodeOf(h) == L::EXIT_DEBUG_MODE) {
        if (blockBySchan(dstOf(h)) == nullptr || lenOf(h) != 0) return false;
        mmuDebug_ = opcodeOf(h) == L::ENTER_DEBUG_MODE;
        msg[0] = replyHeader(h, opcodeOf(h), 0);
        return true;
    }
    // A message without an address word cannot be matched to a block, so all bits are set and each
    // agent of the opcode that names some block is offered it.
    const uint32_t blockBit = words >= 2 ? addressBlockBit(msg[1]) : ~0u;
    for (const Agent &a : agents_[opcodeOf(h) & 63u]) {
        if ((a.blocks & blockBit) == 0) continue;
        bool ok = false;
        // The return value says whether the agent took the message, ok whether it succeeded. An
        // agent that declines leaves it to the next one or to the code below.
        if (a.agent->serve(*this, msg, words, &ok)) return ok;
    }
    if (words < 2) return false;
    const int *blk = blockBySchan(dstOf(h));
    if (blk == nullptr) return false;
    uint32_t addr = msg[1];
    // The block named in the header and the one in the address must agree.
    if ((addr & kBlockBits) != blockBits(desc::blocks[*blk])) return false;
    // Reached only when no agent took the message, so whether a held block refuses an agent's
    // operation is left to that agent.
    if (hooks_ != nullptr && hooks_->held(addr)) return false;
    uint32_t len = lenOf(h);
    switch (opcodeOf(h)) {
        case L::READ_REG_CMD: {
            Instance *r = messageRegister(addr);
            if (len != 4 || r == nullptr) return false;
            uint32_t value = r->value;
            // The hook may change the value before it is sent; this is how ResetDevice raises
            // DONE.
            if (hooks_ != nullptr) hooks_->reading(*this, addr, &value);
            msg[0] = replyHeader(h, L::READ_REG_ACK, 4);
            msg[1] = value;
            return true;
        }
        case L::WRITE_REG_CMD: {
            Instance *r = messageRegister(addr);
            if (len != 4 || words < 3 || r == nullptr) return false;
            // A write to a read-only register is acknowledged like any other but changes nothing.
            if (!r->readOnly) r->value = msg[2] & r->keep;
            msg[0] = replyHeader(h, L::WRITE_REG_ACK, 0);
            // Called after the store and with the unmasked word, so a hook can replace what was
            // stored, as ResetDevice does with its reset controls.
            if (hooks_ != nullptr) hooks_->written(*this, addr, msg[2]);
            return true;
        }
        case L::READ_MEM_CMD: {
            int index = 0;
            TableStore *t = tableAt(addr, &index);
            // The request's length is 4 whatever the table, but the reply needs the header plus a
            // whole entry: for a 4-word entry the buffer must have 5 words and the reply's length
            // is 16.
            if (t == nullptr || len != 4 || 1 + t->words > words) return false;
            msg[0] = replyHeader(h, L::READ_MEM_ACK, uint32_t(t->words) * 4u);
            readEntry(*t, index, msg + 1);
            return true;
        }
        case L::WRITE_MEM_CMD: {
            int index = 0;
            TableStore *t = tableAt(addr, &index);
            // A write must carry the entry in full. For 4 words the length is 16 and the message
            // has 6 words, with header and address.
            if (t == nullptr || len != uint32_t(t->words) * 4u || 2 + t->words > words) {
                return false;
            }
            writeEntry(*t, index, msg + 2);
            msg[0] = replyHeader(h, L::WRITE_MEM_ACK, 0);
            return true;
        }
        default:
            return false;
    }
}

// The tables by the 64K page of addresses they cover, in the order of tables_: a look-up by
// address tries only its page's.
void SbusBlocks::indexPages() {
    std::unordered_map<uint32_t, std::vector<int>> pages;
    for (size_t i = 0; i < tables_.size(); ++i) {
        const TableStore &t = tables_[i];
        // A table crossing a page boundary is listed under each page it touches: base 0x1fff0 with
        // 0x20 entries ends at 0x2000f and goes under pages 1 and 2.
        for (uint32_t page = t.base >> kPageShift;
             page <= (t.base + uint32_t(t.entries) - 1) >> kPageShift; ++page) {
            pages[page].push_back(int(i));
        }
    }
    // A power of two, at least twice the number of pages: the mask needs the first, and the second
    // guarantees the empty slot that ends tableAt's search.
    uint32_t size = 1;
    while (size < pages.size() * 2) size <<= 1;
    pageIndex_.assign(size, {});
    pageMask_ = size - 1;
    for (const auto &[page, rows] : pages) {
        uint32_t i = slotOf(page, pageMask_);
        while (!pageIndex_[i].second.empty()) i = (i + 1) & pageMask_;
        pageIndex_[i] = {page, rows};
    }
}

// Same scheme as indexPages, with a null pointer marking a free slot. The slots point at the
// instances in regs_, so the index is rebuilt whenever a register is added.
void SbusBlocks::indexRegisters() {
    uint32_t size = 1;
    while (size < regs_.size() * 2) size <<= 1;
    regIndex_.slots.assign(size, {0u, nullptr});
    regIndex_.mask = size - 1;
    for (auto &[addr, inst] : regs_) {
        uint32_t i = slotOf(addr, regIndex_.mask);
        while (regIndex_.slots[i].second != nullptr) i = (i + 1) & regIndex_.mask;
        regIndex_.slots[i] = {addr, &inst};
    }
}

SbusBlocks::Instance *SbusBlocks::findRegister(uint32_t addr) const {
    // Before the index has been built, the look-up falls back to the map itself.
    if (regIndex_.slots.empty()) {
        auto it = regs_.find(addr);
        return it == regs_.end() ? nullptr : const_cast<Instance *>(&it->second);
    }
    for (uint32_t i = slotOf(addr, regIndex_.mask);; i = (i + 1) & regIndex_.mask) {
        const auto &slot = regIndex_.slots[i];
        if (slot.second == nullptr || slot.first == addr) return slot.second;
    }
}

// Reads the stored value without calling the hooks, so it has no side effects. When there is no
// such register, value is left as it was, which is why callers set it beforehand.
bool SbusBlocks::registerValue(uint32_t addr, uint32_t *value) const {
    const Instance *r = findRegister(addr);
    if (r == nullptr) return false;
    *value = r->value;
    return true;
}

SbusBlocks::Instance *SbusBlocks::registerAt(uint32_t addr) {
    return findRegister(addr);
}

// For the models: it ignores the read-only flag, so status registers can be set, and calls no
// hook, so a hook may use it without calling itself. Counter widths still apply.
bool SbusBlocks::setRegisterValue(uint32_t addr, uint32_t value) {
    Instance *r = findRegister(addr);
    if (r == nullptr) return false;
    r->value = value & r->keep;
    return true;
}

bool SbusBlocks::tableEntry(uint32_t addr, uint32_t *entry, int words) const {
    int index = 0;
    const TableStore *t = tableAt(addr, &index);
    if (t == nullptr || words != t->words) return false;
    plainOrView(*t, index, entry);
    return true;
}

// The whole run must lie within one table. entries receives count entries back to back, words
// apart.
bool SbusBlocks::tableEntries(uint32_t addr, uint32_t *entries, int words, int count) const {
    int index = 0;
    const TableStore *t = tableAt(addr, &index);
    if (t == nullptr || words != t->words || count < 0 || index + count > t->entries) return false;
    for (int i = 0; i < count; ++i) plainOrView(*t, index + i, entries + i * words);
    return true;
}

bool SbusBlocks::setTableEntry(uint32_t addr, const uint32_t *entry, int words) {
    int index = 0;
    TableStore *t = tableAt(addr, &index);
    if (t == nullptr || words != t->words) return false;
    writeEntry(*t, index, entry);
    return true;
}

uint32_t SbusBlocks::registerAddress(const char *name, int port, int index) {
    for (int r : registerNames().rows(name)) {
        const desc::Register &reg = desc::registers[r];
        if (reg.kind == desc::kCpu) continue;
        for (int b = 0; b < desc::blockCount; ++b) {
            if (!(desc::blocks[b].type & reg.blockType)) continue;
            // The port goes into the address field as given and picks no block: the first block of
            // a matching type is used. For a port number of the chip in a block that owns ports,
            // portRegisterAddress does the translation.
            uint32_t pf = reg.kind == desc::kPort ? portBits(uint32_t(port)) : 0;
            return (reg.offset | blockBits(desc::blocks[b])) + pf + uint32_t(index);
        }
    }
    return 0xffffffffu;
}

uint32_t SbusBlocks::portRegisterAddress(const char *name, int port) {
    if (port < 0 || port >= desc::portCount || desc::ports[port].block < 0) return 0xffffffffu;
    const desc::Block &blk = desc::blocks[desc::ports[port].block];
    for (int r : registerNames().rows(name)) {
        const desc::Register &reg = desc::registers[r];
        if (reg.kind != desc::kPort) continue;
        // Rows of the same name may describe different block types; the one fitting the port's own
        // block is taken.
        if (!(blk.type & reg.blockType)) continue;
        return (reg.offset | blockBits(blk)) | portBits(uint32_t(desc::ports[port].index));
    }
    return 0xffffffffu;
}

// Gives the address in the first block that has the table. The index is added without a range
// check; tableAt rejects an address past the end when it is used.
uint32_t SbusBlocks::tableAddress(const char *name, int index) {
    for (int t : tableNames().rows(name)) {
        const desc::Table &tab = desc::tables[t];
        for (int b = 0; b < desc::blockCount; ++b) {
            if (desc::blocks[b].type & tab.blockType) {
                return (tab.base | blockBits(desc::blocks[b])) + uint32_t(index);
            }
        }
    }
    return 0xffffffffu;
}

std::vector<std::pair<uint32_t, uint32_t>> SbusBlocks::registerValues() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    out.reserve(regs_.size());
    for (const auto &[addr, inst] : regs_) out.emplace_back(addr, inst.value);
    std::sort(out.begin(), out.end());
    return out;
}

bool SbusBlocks::inBlockTypes(uint32_t addr, uint32_t blockTypes) {
    for (int b = 0; b < desc::blockCount; ++b) {
        if ((desc::blocks[b].type & blockTypes) &&
            (addr & kBlockBits) == blockBits(desc::blocks[b])) {
            return true;
        }
    }
    return false;
}

// The count is larger than any table, so clearTables empties them whole.
void SbusBlocks::resetBlocks(uint32_t blockTypes) {
    for (auto &[addr, inst] : regs_) {
        if (inBlockTypes(addr, blockTypes)) inst.value = inst.reset;
    }
    clearTables(blockTypes, 0x7fffffff);
}

void SbusBlocks::clearTables(uint32_t blockTypes, int count) {
    for (TableStore &t : tables_) {
        // A table never written has no data and is zero already, so its change count can stay.
        // Views have no data of their own either; their bits are cleared with the full table.
        if (t.data.empty() || !inBlockTypes(t.base, blockTypes)) continue;
        int n = std::min(count, t.entries);
        ++t.changes;
        std::fill(t.data.begin(), t.data.begin() + std::ptrdiff_t(n) * t.words, 0u);
        for (size_t i = 0; i < t.rowWrites.size() && i < size_t(n); ++i) ++t.rowWrites[i];
    }
}

bool SbusBlocks::addTableStorage(uint32_t base, int entries, int words) {
    if (entries <= 0 || words <= 0 || words > kMaxEntryWords) return false;
    for (const TableStore &t : tables_) {
        if ((t.base & kBlockBits) != (base & kBlockBits)) continue;
        if (t.base == base && t.entries == entries && t.words == words && t.desc < 0) return true;
        // Overlap of two half-open ranges: against 16 entries at 0x100, a new table at 0x110 is
        // accepted and one at 0x10f refused. Asking again for an identical added table succeeded
        // just above.
        if (base < t.base + uint32_t(t.entries) && t.base < base + uint32_t(entries)) return false;
    }
    // Growing the vector would move the stores and leave the pointers held by views and models
    // dangling, so the request is refused instead.
    if (tables_.size() == tables_.capacity()) return false;
    TableStore s;
    s.desc = -1;
    s.words = words;
    s.entries = entries;
    s.base = base;
    tables_.push_back(std::move(s));
    indexPages();
    return true;
}

bool SbusBlocks::addRegisterStorage(uint32_t addr) {
    auto it = regs_.find(addr);
    // True for an address added earlier, so repeating a call does no harm; false for a register of
    // the chip's own description, which is left as it is.
    if (it != regs_.end()) return added_.count(addr) != 0;
    regs_[addr] = {0, 0, false, 0xffffffffu};
    added_.insert(addr);
    indexRegisters();
    return true;
}

// Each view entry shows slotBits from each of group consecutive full entries, side by side. With
// group 4 and 32 bits, bits 64 to 95 of view entry 2 are the low word of full entry 2 * 4 + 2 =
// 10.
bool SbusBlocks::addViewStorage(uint32_t base, int entries, int words, uint32_t fullBase, int group,
                                int slotBits) {
    if (group <= 0 || slotBits <= 0 || group * slotBits > words * 32) return false;
    int index = 0;
    TableStore *full = tableAt(fullBase, &index);
    // The full table must be named by its first address, own its storage, since writeEntry stores
    // straight into it, and have enough entries and bits for the whole view.
    if (full == nullptr || index != 0 || full->full != nullptr || full->words * 32 < slotBits ||
        entries * group > full->entries) {
        return false;
    }
    auto view = std::make_shared<AddedView>();
    view->view = {-1, -1, group, 0, group};
    for (int e = 0; e < group; ++e) view->spans.push_back({e * slotBits, e, 0, slotBits});
    if (!addTableStorage(base, entries, words)) return false;
    TableStore *t = tableAt(base, &index);
    // addTableStorage also succeeds for a table added before. If that is already a view, the call
    // holds only when it shows the same full table.
    if (t->full != nullptr) return t->full == full;  // already there
    t->view = &view->view;
    t->spans = view->spans.data();
    t->full = full;
    // The table keeps raw pointers into the view object. It lives on the heap through the shared
    // pointer, so those stay valid when addedViews_ grows.
    addedViews_.push_back(std::move(view));
    return true;
}

}  // namespace chip

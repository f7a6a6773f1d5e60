// The S-bus and the chip's blocks behind it: every register instance (per block, port and array
// element, at its reset value) and every table, built from the chip description, and the serving
// of one message against them. Masters (the S-channel, the table engines) send messages or reach
// entries through it; blocks with behaviour of their own take part as agents (a block's own
// commands, such as the L2 block's hash commands) or as hooks on its registers (reset controls and
// status latches). It carries one message at a time: its owner (host/chip/schan.h) holds the lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/chip/chip_desc.h"

namespace chip {

class SbusBlocks;

// A block that answers some messages itself: true when the message is one of its own, with *ok
// false when it refuses it; false for any other message.
class SbusAgent {
  public:
    virtual ~SbusAgent() = default;
    // The opcodes of the messages it looks at (opcodeBit of each), read once when it is added;
    // a message of any other opcode passes it by.
    virtual uint64_t opcodes() const { return ~uint64_t(0); }
    // The blocks its messages address (addressBlockBit of each address), read once when it is
    // added; a message whose address word names another block passes it by.
    virtual uint32_t addressBlocks() const { return ~0u; }
    virtual bool serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) = 0;
};

constexpr uint64_t opcodeBit(uint32_t opcode) {
    return uint64_t(1) << (opcode & 63u);
}
// The bit of the block that an S-bus address names (its block field).
uint32_t addressBlockBit(uint32_t addr);

// Behaviour of block registers and of the blocks' reset: a register write the S-bus served, a
// read about to be answered, whether messages to a block (its address bits) are refused.
class BlockHooks {
  public:
    virtual ~BlockHooks() = default;
    virtual bool held(uint32_t addr) = 0;
    virtual void written(SbusBlocks &blocks, uint32_t addr, uint32_t value) = 0;
    virtual void reading(SbusBlocks &blocks, uint32_t addr, uint32_t *value) = 0;
};

// A reply header: the answering block is the source, the requester the destination.
uint32_t replyHeader(uint32_t request, uint32_t opcode, uint32_t datalen);

class SbusBlocks {
  public:
    SbusBlocks();

    // Every register back at its reset value, every table entry zero.
    void reset();
    // The agents tried before the storage, and the register hooks (at construction).
    void addAgent(SbusAgent *agent);
    void setHooks(BlockHooks *hooks) { hooks_ = hooks; }

    // Serves the message in `msg` (`words` words, the header first) in place: the reply replaces
    // the request. False when the chip refuses it (unknown opcode, destination block or address,
    // a data length that does not fit): the message is then left as it was.
    bool serve(uint32_t *msg, int words);

    // Host-side views for tests and other models. False for an address that holds nothing. A
    // counter register keeps a value mod 2^width (its first field's), written or set.
    bool registerValue(uint32_t addr, uint32_t *value) const;
    bool setRegisterValue(uint32_t addr, uint32_t value);
    // The entry at a table address: `words` words out or in; false for no table there or a
    // word count other than the entry's.
    bool tableEntry(uint32_t addr, uint32_t *entry, int words) const;
    bool setTableEntry(uint32_t addr, const uint32_t *entry, int words);
    // `count` consecutive entries of one table from `addr` on, with one look-up of the table.
    bool tableEntries(uint32_t addr, uint32_t *entries, int words, int count) const;
    // Handles for the models' hot paths, found once by address: a register instance (its value
    // read and written in place), a table (its entries read without a look-up). A table's
    // `changes` counts every change of its storage (a write through it or a view of it, a reset,
    // a clear, a fault), so that a model may keep entries it decoded until the count moves. Both
    // stay valid for the life of the blocks; use them with the bus held.
    struct Instance {
        uint32_t value;
        uint32_t reset;
        bool readOnly;
        uint32_t keep;  // the bits the register holds (a counter's width)
    };
    struct TableStore {
        int desc;   // row of the description's tables
        int words;  // per entry
        int entries;
        uint32_t base;               // with the block bits
        std::vector<uint32_t> data;  // allocated on the first write
        const void *view = nullptr;  // the view it is (desc::View), its storage that of `full`
        TableStore *full = nullptr;
        const desc::ViewSpan *spans = nullptr;  // a test chip's view: its own spans
        uint64_t changes = 0;                   // of a full table's storage
        // Writes of each entry (a reset or clear counts as one), kept once a model watches the
        // rows (watchRows): state a model keeps per entry starts again at a write of the same
        // value too.
        std::vector<uint32_t> rowWrites;
    };
    Instance *registerAt(uint32_t addr);
    const TableStore *findTable(uint32_t addr, int *index) const { return tableAt(addr, index); }
    // Entry `index` of a table found by findTable; false (the entry all zero) outside the table.
    bool entryAt(const TableStore &t, int index, uint32_t *entry) const {
        if (index < 0 || index >= t.entries) {
            std::fill(entry, entry + t.words, 0u);
            return false;
        }
        plainOrView(t, index, entry);
        return true;
    }
    // The same through a handle that may be missing, for an entry of N words: all zero (false)
    // without a handle, for another width or an index outside the table.
    template <int N>
    bool entryOf(const TableStore *t, uint32_t index, uint32_t (&e)[N]) const {
        if (t != nullptr && t->words == N) return entryAt(*t, int(index), e);
        std::fill(e, e + N, 0u);
        return false;
    }
    // Entry `index` of a table found by findTable written as a write through the bus writes it
    // (a view's bits only, stuck bits kept); false outside the table.
    bool setEntryAt(const TableStore &t, int index, const uint32_t *entry) {
        if (index < 0 || index >= t.entries) return false;
        writeEntry(const_cast<TableStore &>(t), index, entry);  // one of tables_
        return true;
    }
    // Word 0 of a one-word entry advanced by `add` (mod 2^32) as a read, an add and setEntryAt's
    // write would: the change count and the row's write count move too. False (nothing done)
    // for another width or an index outside the table.
    bool addToEntry(const TableStore &t, uint32_t index, uint32_t add);
    static uint64_t changesOf(const TableStore &t) { return *changeCount(t); }
    // Where that count is kept, for a reader that follows it frame by frame.
    static const uint64_t *changeCount(const TableStore &t) {
        return t.full ? &t.full->changes : &t.changes;
    }
    // Per-entry write counts of a table from now on (of the full table a view shows); the count
    // of entry `index`, 0 while the table is not watched.
    void watchRows(const TableStore &t);
    static uint32_t rowWritesOf(const TableStore &t, uint32_t index) {
        const TableStore &s = t.full ? *t.full : t;
        return index < s.rowWrites.size() ? s.rowWrites[index] : 0;
    }
    // A register's value through its handle, kept to the register's width as setRegisterValue
    // keeps it.
    static void setValue(Instance &r, uint32_t value) { r.value = value & r.keep; }

    int registerInstances() const { return static_cast<int>(regs_.size()); }

    // Storage faults, by the address of an entry (a view's address reaches the entry it shows):
    // a bit of the entry's storage that keeps a value whatever is written, or a bad cell, every
    // bit of which reads 0. False for an address that holds no entry or a bit outside it.
    bool stickTableBit(uint32_t addr, int bit, bool value);
    // Plain storage for a table the chip description lacks (a test chip's): `entries` entries of
    // `words` words from `base` (with its block bits), all zero, kept for the life of the blocks.
    // True when added or already there with that size; false when it overlaps another table or
    // the room kept for such tables is used up.
    bool addTableStorage(uint32_t base, int entries, int words);
    // Plain storage for a 32-bit register the chip description lacks (a test chip's), at `addr`
    // (block and port bits included), reading 0 until written and again after a reset. True when
    // added or already plain storage; false over a register of the description.
    bool addRegisterStorage(uint32_t addr);
    // How many registers the blocks hold (it grows only by addRegisterStorage).
    size_t registerCount() const { return regs_.size(); }
    // A test chip's view of such storage: entry i of the view (`words` words from `base`) is made
    // of the first `slotBits` bits of `group` consecutive entries i * group + e of the table at
    // `fullBase`, entry e from view bit e * slotBits on. False as addTableStorage, or for a full
    // table that is not there, is a view itself or is too small.
    bool addViewStorage(uint32_t base, int entries, int words, uint32_t fullBase, int group,
                        int slotBits);
    bool badTableCell(uint32_t addr);
    void clearTableFaults();
    // Every register instance's address and value, by address.
    std::vector<std::pair<uint32_t, uint32_t>> registerValues() const;
    // The MMU debug mode the enter and exit messages set.
    bool mmuDebug() const { return mmuDebug_; }

    // The address of a register instance by its name: the first block of its type, the port
    // number in the port field (registers of a block that holds no ports), the array element.
    // 0xffffffff for a name the description lacks.
    static uint32_t registerAddress(const char *name, int port = 0, int index = 0);
    // The address of a per-port register of chip port `port` (in the block that holds it), and of
    // entry `index` of a table (its first block). 0xffffffff for a name or port the
    // description lacks.
    static uint32_t portRegisterAddress(const char *name, int port);
    static uint32_t tableAddress(const char *name, int index);
    // Whether the address's block bits name a block of one of the types.
    static bool inBlockTypes(uint32_t addr, uint32_t blockTypes);
    // Registers of the blocks of these types back at their reset values, their tables zero.
    void resetBlocks(uint32_t blockTypes);
    // The first `count` entries of every table of the blocks of these types cleared.
    void clearTables(uint32_t blockTypes, int count);

  private:
    struct Stuck {
        std::vector<uint32_t> mask;
        std::vector<uint32_t> value;
    };

    const int *blockBySchan(uint32_t schan) const;
    TableStore *tableAt(uint32_t addr, int *index);
    const TableStore *tableAt(uint32_t addr, int *index) const;
    // One entry of a table or view, through the storage it lives in, stuck bits applied on write.
    void readEntry(const TableStore &t, int index, uint32_t *entry) const;
    // The same, a plain table's entry copied here (the per-frame reads), a view's by readEntry.
    void plainOrView(const TableStore &t, int index, uint32_t *entry) const {
        if (t.full != nullptr) {
            readEntry(t, index, entry);
        } else if (t.data.empty()) {
            std::fill(entry, entry + t.words, 0u);
        } else {
            std::copy_n(t.data.data() + size_t(index) * size_t(t.words), t.words, entry);
        }
    }
    void writeEntry(TableStore &t, int index, const uint32_t *entry);
    void storeWords(TableStore &t, int index, const uint32_t *entry);
    bool stick(uint32_t addr, int bit, int bits, bool value);

    // The instance at an address, through the one a message reached last (a register polled or
    // read again finds it without a look-up); null for none.
    Instance *messageRegister(uint32_t addr) {
        if (lastReg_.inst == nullptr || lastReg_.addr != addr) {
            Instance *r = findRegister(addr);
            if (r == nullptr) return nullptr;
            lastReg_.addr = addr;
            lastReg_.inst = r;
        }
        return lastReg_.inst;
    }

    std::unordered_map<uint32_t, Instance> regs_;  // by address, block bits included; built once
    std::unordered_set<uint32_t> added_;           // the addresses of addRegisterStorage
    // A copy of the blocks starts without it: it points into its own blocks' instances.
    struct LastRegister {
        uint32_t addr = 0;
        Instance *inst = nullptr;
        LastRegister() = default;
        LastRegister(const LastRegister &) {}
        // Assigned, itself included, it forgets the register: it is a cache, never a value.
        // NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
        LastRegister &operator=(const LastRegister &) {
            inst = nullptr;
            return *this;
        }
    };
    LastRegister lastReg_;
    // regs_ again as an open-addressed table, filled once the instances are made, for the look-ups
    // by address of the models' per-frame paths. A copy of the blocks starts without it (its
    // pointers are into the original's instances) and looks up regs_ instead.
    struct RegisterIndex {
        std::vector<std::pair<uint32_t, Instance *>> slots;  // null: an empty slot
        uint32_t mask = 0;
        RegisterIndex() = default;
        RegisterIndex(const RegisterIndex &) {}
        RegisterIndex &operator=(const RegisterIndex &) {
            slots.clear();
            return *this;
        }
    };
    RegisterIndex regIndex_;
    void indexRegisters();
    Instance *findRegister(uint32_t addr) const;
    std::vector<TableStore> tables_;
    struct AddedView {
        desc::View view;
        std::vector<desc::ViewSpan> spans;
    };
    std::vector<std::shared_ptr<AddedView>> addedViews_;  // a copy of the blocks shares them
    // Rows of tables_ by address >> 16, open-addressed (an empty list: an empty slot).
    std::vector<std::pair<uint32_t, std::vector<int>>> pageIndex_;
    uint32_t pageMask_ = 0;
    void indexPages();
    int blockOfSchan_[64];  // block row by S-bus number, -1 for none
    bool mmuDebug_ = false;
    std::unordered_map<uint32_t, Stuck> stuck_;  // by the address of a full table's entry
    struct Agent {
        SbusAgent *agent;
        uint32_t blocks;
    };
    std::vector<Agent> agents_[64];  // by opcode, in the order they were added
    BlockHooks *hooks_ = nullptr;
};

}  // namespace chip

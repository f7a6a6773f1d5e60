// The chip's blocks as the S-channel reaches them: every register instance (per block, port and
// array element, at its reset value) and every table, built from the chip description, and the
// engine that serves one S-channel message against them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/chip/reset.h"

namespace chip {

class SbusBlocks {
  public:
    SbusBlocks();

    // Every register back at its reset value, every table entry zero.
    void reset();

    // Serves the message in `msg` (`words` words, the header first) in place: the reply replaces
    // the request. False when the chip refuses it (unknown opcode, destination block or address,
    // a data length that does not fit): the message is then left as it was.
    bool serve(uint32_t *msg, int words);

    // Host-side views for tests and other models. False for an address that holds nothing.
    bool registerValue(uint32_t addr, uint32_t *value) const;
    bool setRegisterValue(uint32_t addr, uint32_t value);
    // The entry at a table address: `words` words out or in; false for no table there or a
    // word count other than the entry's.
    bool tableEntry(uint32_t addr, uint32_t *entry, int words) const;
    bool setTableEntry(uint32_t addr, const uint32_t *entry, int words);
    int registerInstances() const { return static_cast<int>(regs_.size()); }

    // Storage faults, by the address of an entry (a view's address reaches the entry it shows):
    // a bit of the entry's storage that keeps a value whatever is written, or a bad cell, every
    // bit of which reads 0. False for an address that holds no entry or a bit outside it.
    bool stickTableBit(uint32_t addr, int bit, bool value);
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
    // Whether the address's block bits name a block of one of the types.
    static bool inBlockTypes(uint32_t addr, uint32_t blockTypes);
    // Registers of the blocks of these types back at their reset values, their tables zero.
    void resetBlocks(uint32_t blockTypes);
    // The first `count` entries of every table of the blocks of these types cleared.
    void clearTables(uint32_t blockTypes, int count);
    // The reset controls and status latches of the blocks.
    BlockBehaviour &behaviour() { return behaviour_; }
    const BlockBehaviour &behaviour() const { return behaviour_; }

  private:
    struct Instance {
        uint32_t value;
        uint32_t reset;
        bool readOnly;
    };
    struct TableStore {
        int desc;   // row of the description's tables
        int words;  // per entry
        int entries;
        uint32_t base;               // with the block bits
        std::vector<uint32_t> data;  // allocated on the first write
        const void *view = nullptr;  // the view it is (desc::View), its storage that of `full`
        TableStore *full = nullptr;
    };
    struct Stuck {
        std::vector<uint32_t> mask;
        std::vector<uint32_t> value;
    };

    const int *blockBySchan(uint32_t schan) const;
    TableStore *tableAt(uint32_t addr, int *index);
    const TableStore *tableAt(uint32_t addr, int *index) const;
    // One entry of a table or view, through the storage it lives in, stuck bits applied on write.
    void readEntry(const TableStore &t, int index, uint32_t *entry) const;
    void writeEntry(TableStore &t, int index, const uint32_t *entry);
    void storeWords(TableStore &t, int index, const uint32_t *entry);
    bool stick(uint32_t addr, int bit, int bits, bool value);

    std::unordered_map<uint32_t, Instance> regs_;  // by address, block bits included
    std::vector<TableStore> tables_;
    int blockOfSchan_[64];
    bool mmuDebug_ = false;  // block row by S-bus number, -1 for none
    std::unordered_map<uint32_t, Stuck> stuck_;  // by the address of a full table's entry
    BlockBehaviour behaviour_{*this};
};

}  // namespace chip

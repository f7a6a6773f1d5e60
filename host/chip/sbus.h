// The chip's blocks as the S-channel reaches them: every register instance (per block, port and
// array element, at its reset value) and every table, built from the chip description, and the
// engine that serves one S-channel message against them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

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
    // The MMU debug mode the enter and exit messages set.
    bool mmuDebug() const { return mmuDebug_; }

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
    };

    const int *blockBySchan(uint32_t schan) const;
    TableStore *tableAt(uint32_t addr, int *index);
    const TableStore *tableAt(uint32_t addr, int *index) const;

    std::unordered_map<uint32_t, Instance> regs_;  // by address, block bits included
    std::vector<TableStore> tables_;
    int blockOfSchan_[64];
    bool mmuDebug_ = false;  // block row by S-bus number, -1 for none
};

}  // namespace chip

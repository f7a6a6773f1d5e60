// The chip's geometry as the model needs it: registers with their block type, address kind,
// offset and reset value; tables with their block type, index range, entry size and base;
// blocks with their S-bus and address numbers; the port table. Generated from soc/chip/*.yaml
// (the same source as the driver's description) into chip_desc_data.cpp.
#pragma once

#include <cstdint>

namespace chip::desc {

enum Kind : int { kGeneral = 1, kPort = 2, kCpu = 4 };

constexpr uint32_t kFlagArray = 0x4;
constexpr uint32_t kFlagReadOnly = 0x10;
constexpr uint32_t kTableReadOnly = 0x1;

struct Register {
    const char *name;
    uint32_t blockType;
    int kind;
    uint32_t offset;  // byte offset in the CMIC window for kCpu
    int numels;
    uint32_t flags;
    uint32_t reset;
};

struct Table {
    const char *name;
    uint32_t blockType;
    int indexMin;
    int indexMax;
    int bytes;
    uint32_t base;
    uint32_t flags;
};

// A table that shares another's storage: entry i of the view is made of bit spans of the full
// table's entries i * group + entry (group 1 for a view of the same entries, 8 for a view that
// packs one bit of eight entries into each of its entries).
struct ViewSpan {
    int viewBit;
    int entry;  // within the group
    int fullBit;
    int len;
};

struct View {
    int table;  // row of `tables`
    int full;   // row of the table whose storage it shares
    int group;
    int firstSpan;
    int spanCount;
};

struct Block {
    uint32_t type;
    int number;
    int schan;  // S-bus number in message headers
    int cmic;   // number in address bits 20-23
};

struct Port {
    int block;
    int index;  // within the block
};

// A row of the port counter map (the gigabit ports' map; the CPU port has its pipeline rows):
// the counter register, its block type and its width (the first field's).
struct Counter {
    const char *name;
    uint32_t blockType;
    int width;
};

extern const Register registers[];
extern const int registerCount;
extern const Table tables[];
extern const int tableCount;
extern const ViewSpan viewSpans[];
extern const View views[];
extern const int viewCount;
extern const Block blocks[];
extern const int blockCount;
extern const Port ports[];
extern const int portCount;
extern const uint32_t portBlockTypes;  // block types that hold ports
extern const Counter counters[];       // in counter-map order
extern const int counterCount;

}  // namespace chip::desc

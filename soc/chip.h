// The chip description: the read-only records from which every layer learns what the switch chip
// holds (registers, tables, their fields, blocks with their S-bus numbers, ports, counter maps and
// features). The DIR56218 description is generated at build time from soc/chip/*.yaml; the ids
// of registers, tables, fields and features come from the same source (soc/chip_ids.h).
#pragma once

#include <cstdint>

#include "soc/chip_ids.h"

// Register, table and field ids are small integers shared by all chips of the driver. The id
// spaces keep their full size (registers 0..2629, tables 0..518, fields 0..5729); the chip
// description names only part of each, by its id rule, and an id beyond the known names has no
// description entry and the empty name, so it is simply not valid on the unit.
using soc_reg_t = int;
using soc_mem_t = int;
using soc_field_t = int;

constexpr int NUM_SOC_REG = 2630;  // register ids 0..2629
constexpr soc_reg_t INVALIDr = NUM_SOC_REG;
constexpr int NUM_SOC_MEM = 519;  // table ids 0..518
constexpr soc_mem_t INVALIDm = NUM_SOC_MEM;
constexpr int NUM_SOC_FIELD = 5730;  // field ids 0..5729
constexpr soc_field_t INVALIDf = -1;

constexpr int SOC_MAX_NUM_BLKS = 16;  // the DIR56218 has 12; the test chip 16
constexpr int SOC_MAX_NUM_PORTS = 54;
constexpr int SOC_MAX_MEM_BYTES = 56;                           // widest table entry
constexpr int SOC_MAX_MEM_WORDS = (SOC_MAX_MEM_BYTES + 3) / 4;  // 14
constexpr int SOC_CHIP_TYPES_COUNT = 29;
constexpr int SOC_CHIP_DIR56218_A0 = 26;  // chip type
constexpr int SOC_CHIP_DIR56218 = 18;     // chip group
constexpr int SOC_MAX_NUM_COUNTER_TYPES = 6;

// Block types (bits of a register's block mask and of soc_block_info_t.type).
constexpr uint32_t SOC_BLK_EPIC = 0x1;
constexpr uint32_t SOC_BLK_GPIC = 0x2;
constexpr uint32_t SOC_BLK_HPIC = 0x4;
constexpr uint32_t SOC_BLK_IPIC = 0x8;
constexpr uint32_t SOC_BLK_XPIC = 0x10;
constexpr uint32_t SOC_BLK_CMIC = 0x20;
constexpr uint32_t SOC_BLK_CPIC = 0x40;
constexpr uint32_t SOC_BLK_ARL = 0x80;
constexpr uint32_t SOC_BLK_MMU = 0x100;
constexpr uint32_t SOC_BLK_MCU = 0x200;
constexpr uint32_t SOC_BLK_GPORT = 0x400;
constexpr uint32_t SOC_BLK_XPORT = 0x800;
constexpr uint32_t SOC_BLK_IPIPE = 0x1000;
constexpr uint32_t SOC_BLK_IPIPE_HI = 0x2000;
constexpr uint32_t SOC_BLK_EPIPE = 0x4000;
constexpr uint32_t SOC_BLK_EPIPE_HI = 0x8000;
constexpr uint32_t SOC_BLK_IGR = 0x10000;
constexpr uint32_t SOC_BLK_EGR = 0x20000;
constexpr uint32_t SOC_BLK_BSE = 0x40000;
constexpr uint32_t SOC_BLK_CSE = 0x80000;
constexpr uint32_t SOC_BLK_HSE = 0x100000;
constexpr uint32_t SOC_BLK_BSAFE = 0x200000;
constexpr uint32_t SOC_BLK_GXPORT = 0x400000;
constexpr uint32_t SOC_BLK_SPI = 0x800000;
constexpr uint32_t SOC_BLK_EXP = 0x1000000;
constexpr uint32_t SOC_BLK_XGPORT = 0x4000000;
constexpr uint32_t SOC_BLK_SPORT = 0x8000000;
// The block types that hold ports: epic, gpic, hpic, ipic, xpic, cpic, gport, xport, gxport,
// xgport, sport.
constexpr uint32_t SOC_BLK_PORT = 0x0c400c5f;

// Register address kinds (index into soc_regtypenames and soc_regtype_gran).
enum soc_regtype_t : int {
    soc_schan_reg = 0,
    soc_genreg = 1,
    soc_portreg = 2,
    soc_cosreg = 3,
    soc_cpureg = 4,
    soc_pci_cfg_reg = 5,
    soc_phy_reg = 6,
    soc_spi_reg = 7,
    soc_mem_word_reg = 8,
    soc_mem_hword_reg = 9,
    soc_mem_byte_reg = 10,
    soc_invalidreg = 11,
};
constexpr int SOC_NUM_REGTYPES = 12;

// Register flags.
constexpr uint32_t SOC_REG_FLAG_64_BITS = 0x1;
constexpr uint32_t SOC_REG_FLAG_COUNTER = 0x2;
constexpr uint32_t SOC_REG_FLAG_ARRAY = 0x4;
constexpr uint32_t SOC_REG_FLAG_NO_DGNL = 0x8;
constexpr uint32_t SOC_REG_FLAG_RO = 0x10;
constexpr uint32_t SOC_REG_FLAG_WO = 0x20;
constexpr uint32_t SOC_REG_FLAG_ED_CNTR = 0x40;
constexpr uint32_t SOC_REG_FLAG_SPECIAL = 0x80;
constexpr uint32_t SOC_REG_FLAG_EMULATION = 0x100;
constexpr uint32_t SOC_REG_FLAG_VARIANT1 = 0x200;
constexpr uint32_t SOC_REG_FLAG_VARIANT2 = 0x400;
constexpr uint32_t SOC_REG_FLAG_VARIANT3 = 0x800;
constexpr uint32_t SOC_REG_FLAG_VARIANT4 = 0x1000;

// Table flags.
constexpr uint32_t SOC_MEM_FLAG_READONLY = 0x1;
constexpr uint32_t SOC_MEM_FLAG_VALID = 0x2;
constexpr uint32_t SOC_MEM_FLAG_DEBUG = 0x4;
constexpr uint32_t SOC_MEM_FLAG_SORTED = 0x8;
constexpr uint32_t SOC_MEM_FLAG_CBP = 0x10;
constexpr uint32_t SOC_MEM_FLAG_CACHABLE = 0x20;
constexpr uint32_t SOC_MEM_FLAG_BISTCBIT = 0x40;
constexpr uint32_t SOC_MEM_FLAG_BISTEPIC = 0x80;
constexpr uint32_t SOC_MEM_FLAG_BISTFFP = 0x4000;
constexpr uint32_t SOC_MEM_FLAG_BISTMASK = 0x3f00;  // the table's self-test number
constexpr int SOC_MEM_FLAG_BISTSHIFT = 8;
constexpr uint32_t SOC_MEM_FLAG_UNIFIED = 0x10000;  // one copy serves every block
constexpr uint32_t SOC_MEM_FLAG_HASHED = 0x20000;
constexpr uint32_t SOC_MEM_FLAG_CAM = 0x80000;
constexpr uint32_t SOC_MEM_FLAG_CMD = 0x200000;           // command table
constexpr uint32_t SOC_MEM_FLAG_AGGR = 0x100000;          // heads a mem_views list
constexpr uint32_t SOC_MEM_FLAG_NO_BLK_ADDR = 0x4000000;  // block number not in the address
constexpr uint32_t SOC_MEM_FLAG_BE = 0x8000000;           // words stored last word first

// Field flags.
constexpr uint8_t SOCF_LE = 0x01;   // value bit i is entry bit bp + i
constexpr uint8_t SOCF_RO = 0x02;   // read-only
constexpr uint8_t SOCF_WO = 0x04;   // write-only
constexpr uint8_t SOCF_SC = 0x08;   // marked on a few register fields, tested nowhere
constexpr uint8_t SOCF_RES = 0x10;  // reserved

// One field of a register or a table entry.
struct soc_field_info_t {
    soc_field_t field;
    uint16_t len;  // width in bits
    uint16_t bp;   // lowest bit
    uint8_t flags;
};

struct soc_reg_info_t {
    uint32_t block;  // mask of the block types that hold the register
    int regtype;     // soc_regtype_t
    int numels;      // array elements, 1 for a plain register
    uint32_t offset;
    uint32_t flags;
    int nFields;
    const soc_field_info_t *fields;
    uint32_t rst_val_lo;
    uint32_t rst_val_hi;
    uint32_t rst_mask_lo;
    uint32_t rst_mask_hi;
    int ctr_idx;  // row in the counter maps, -1 when not a counter
};

// Key comparison of sorted and hashed tables: negative, 0 or positive.
using soc_mem_cmp_t = int (*)(int unit, void *ent_a, void *ent_b);

struct soc_mem_info_t {
    uint32_t flags;
    soc_mem_cmp_t cmp_fn;
    uint32_t *null_entry;  // the image of an empty entry
    int index_min;
    int index_max;
    uint16_t minblock;
    uint16_t maxblock;
    uint32_t blocks;  // bit n: block n holds a copy
    uint32_t base;    // address of entry 0 within a block
    uint32_t gran;    // address step between entries
    uint16_t bytes;   // entry size; (bytes + 3) / 4 words
    uint16_t nFields;
    const soc_field_info_t *fields;
};

struct soc_block_info_t {
    int type;    // block type bit; -1 ends the table
    int number;  // instance of that type
    int schan;   // S-bus number in S-channel headers
    int cmic;    // number in address bits 20-23
};

struct soc_port_info_t {
    int blk;  // block number; -1 (with bindex -1) ends the table
    int bindex;
};

// One counter-map row: a counter register and its array index.
struct soc_ctr_ref_t {
    soc_reg_t reg;  // -1 for an empty row
    int index;
};

struct soc_cmap_t {
    const soc_ctr_ref_t *cmap_base;
    int cmap_size;
};

// Rows of the block name tables; a row with type 0 ends a table.
struct soc_block_name_t {
    uint32_t type;
    int isalias;
    const char *name;
};

struct soc_driver_t {
    int type;  // chip type, index into soc_chip_type_names
    const char *chip_string;
    const char *origin;
    uint16_t pci_vendor;
    uint16_t pci_device;
    uint8_t pci_revision;
    int num_cos;
    const soc_reg_info_t *const
        *reg_info;  // NUM_SOC_REG entries, null for a register the chip lacks
    const soc_mem_info_t *const *mem_info;  // NUM_SOC_MEM entries
    const soc_mem_t *const *mem_views;      // four lists, each ended by -1
    const soc_block_info_t *block_info;     // ended by a row of type -1
    const soc_port_info_t *port_info;       // ended by a row {-1, -1}
    const soc_cmap_t *counter_maps;         // SOC_MAX_NUM_COUNTER_TYPES maps
    int (*feature)(int unit, soc_feature_t feature);
    void (*init)();
};

// Name tables, indexed by id; an id without a name has the empty text.
extern const char *const soc_reg_name[NUM_SOC_REG + 1];
extern const char *const soc_reg_alias[NUM_SOC_REG + 1];
extern const char *const soc_reg_desc[NUM_SOC_REG + 1];
extern const char *const soc_mem_name[NUM_SOC_MEM + 1];
extern const char *const soc_mem_ufname[NUM_SOC_MEM + 1];
extern const char *const soc_mem_ufalias[NUM_SOC_MEM + 1];
extern const char *const soc_mem_desc[NUM_SOC_MEM + 1];
extern const char *const soc_fieldnames[NUM_SOC_FIELD];
extern const char *const soc_feature_name[soc_feature_count + 1];  // the last is "count"
extern const char *const soc_regtypenames[SOC_NUM_REGTYPES];
extern const int soc_regtype_gran[SOC_NUM_REGTYPES];
extern const soc_block_name_t soc_block_names[];
extern const soc_block_name_t soc_block_port_names[];
extern const char *const soc_chip_type_names[SOC_CHIP_TYPES_COUNT];
extern const int soc_chip_type_map[SOC_CHIP_TYPES_COUNT];  // chip type to chip group
constexpr int SOC_CHIP_GROUPS_COUNT = 24;
extern const char *const soc_chip_group_names[SOC_CHIP_GROUPS_COUNT];

// The DIR56218 description, and the descriptions by chip-type index (the others are empty). A
// slot is only read by attach; tests point the DIR56218's at their synthetic test chip and back.
extern const soc_driver_t soc_driver_dir56218_a0;
extern const soc_driver_t *soc_base_driver_table[SOC_CHIP_TYPES_COUNT];

// The description's feature function: 1 when the DIR56218 unit has the feature.
int soc_features_dir56218_a0(int unit, soc_feature_t feature);
// The description's one-time fix-up: fills the private null entries.
void soc_init_dir56218_a0();

// Chip type <-> slot of soc_base_driver_table; an argument outside 0..28 is an assertion failure
// and gives -1.
int soc_chip_type_to_index(int chip_type);
int soc_index_to_chip_type(int index);

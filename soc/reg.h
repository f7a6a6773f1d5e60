// Register access: a register id, a port and an array index make the 32-bit S-bus address; values
// move over the S-channel and are taken apart field by field through the chip description.
#pragma once

#include <cstdint>

#include "sal/shared/pbmp.h"
#include "soc/chip.h"

// Port argument meaning any port whose block holds the register.
constexpr int REG_ANY_PORT = -10;
// Walk callback result that ends the walk of the current register quietly.
constexpr int SOC_E_IGNORE_REG = -6000;
// Buffer size soc_reg_sprint_addr needs, and soc_reg_sprint_data (which stops there).
constexpr int SOC_REG_ADDR_TEXT_SIZE = 128;
constexpr int SOC_REG_DATA_TEXT_SIZE = 2048;
// Entries of a register address list.
constexpr int SOC_REGADDRLIST_SIZE = 1080;

// Register id valid on the unit: in 0..2629 and described by the unit's chip description.
int soc_reg_valid(int unit, soc_reg_t reg);
#define SOC_REG_IS_VALID(unit, reg) soc_reg_valid(unit, reg)
// The register's description (the register must be valid).
const soc_reg_info_t *soc_reg_info(int unit, soc_reg_t reg);
#define SOC_REG_INFO(unit, reg) (*soc_reg_info(unit, reg))
#define SOC_REG_IS_64(unit, reg) ((soc_reg_info(unit, reg)->flags & SOC_REG_FLAG_64_BITS) != 0)
#define SOC_REG_IS_ARRAY(unit, reg) ((soc_reg_info(unit, reg)->flags & SOC_REG_FLAG_ARRAY) != 0)
#define SOC_REG_NUMELS(unit, reg) (soc_reg_info(unit, reg)->numels)
#define SOC_REG_NAME(unit, reg) (soc_reg_name[reg])
struct soc_info_t;
// soc_block_of_type's answer for a block type a unit can have several of (the port blocks): the
// caller looks the block up among the unit's blocks.
constexpr int SOC_BLOCK_TYPE_NOT_SINGLE = -2;
// The unit's block of a block type that has at most one (CMIC, ARL, MMU, the pipelines and the
// search engines): its number, -1 when the unit has none.
int soc_block_of_type(const soc_info_t &si, uint32_t mask);
// The field's description in the register, null when the register has no such field.
const soc_field_info_t *soc_reg_field_info(int unit, soc_reg_t reg, soc_field_t field);

// The address of one register instance. An invalid port or block is an assertion failure and
// gives an address whose block bits name no block, which the chip refuses.
uint32_t soc_reg_addr(int unit, soc_reg_t reg, int port, int index);

int soc_reg32_read(int unit, uint32_t addr, uint32_t *data);
int soc_reg64_read(int unit, uint32_t addr, uint64_t *data);
int soc_reg32_write(int unit, uint32_t addr, uint32_t data);
int soc_reg64_write(int unit, uint32_t addr, uint64_t data);
int soc_reg_read(int unit, soc_reg_t reg, uint32_t addr, uint64_t *data);
int soc_reg_write(int unit, soc_reg_t reg, uint32_t addr, uint64_t data);
int soc_reg_write_ports(int unit, soc_reg_t reg, pbmp_t pbmp, uint32_t value);
int soc_reg64_write_all_blocks(int unit, soc_reg_t reg, uint64_t value);
int soc_reg_write_all_blocks(int unit, soc_reg_t reg, uint32_t value);
int soc_reg64_read_any_block(int unit, soc_reg_t reg, uint64_t *datap);
int soc_reg_read_any_block(int unit, soc_reg_t reg, uint32_t *datap);

int soc_reg_field_length(int unit, soc_reg_t reg, soc_field_t field);
int soc_reg_field_valid(int unit, soc_reg_t reg, soc_field_t field);
uint32_t soc_reg_field_get(int unit, soc_reg_t reg, uint32_t regval, soc_field_t field);
void soc_reg_field_set(int unit, soc_reg_t reg, uint32_t *regval, soc_field_t field,
                       uint32_t value);
uint64_t soc_reg64_field_get(int unit, soc_reg_t reg, uint64_t regval, soc_field_t field);
void soc_reg64_field_set(int unit, soc_reg_t reg, uint64_t *regval, soc_field_t field,
                         uint64_t value);
uint32_t soc_reg64_field32_get(int unit, soc_reg_t reg, uint64_t regval, soc_field_t field);
void soc_reg64_field32_set(int unit, soc_reg_t reg, uint64_t *regval, soc_field_t field,
                           uint32_t value);
int soc_reg_fields32_modify(int unit, soc_reg_t reg, int port, int count, const soc_field_t *fields,
                            const uint32_t *values);
int soc_reg_field32_modify(int unit, soc_reg_t reg, int port, soc_field_t field, uint32_t value);

// One decoded register instance.
struct soc_regaddrinfo_t {
    uint32_t addr;
    int valid;
    soc_reg_t reg;  // -1 when the address matches no register
    int idx;        // array element, -1 when not an array
    int block;
    int port;
    int cos;
    soc_field_t field;  // -1 for the whole register
};

struct soc_regaddrlist_t {
    int count;
    soc_regaddrinfo_t *ainfo;  // SOC_REGADDRLIST_SIZE entries
};

int soc_regaddrlist_alloc(soc_regaddrlist_t *addrlist);
int soc_regaddrlist_free(soc_regaddrlist_t *addrlist);

// Register trace line (class REG).
void _soc_reg_debug(int unit, int size, const char *op, uint32_t addr, uint32_t data_hi,
                    uint32_t data_lo);

// Every instance of every register; callback result 0 continues, any other ends the current
// register. Always 0.
using soc_reg_iter_f = int (*)(int unit, soc_regaddrinfo_t *ainfo, void *data);
int soc_reg_iterate(int unit, soc_reg_iter_f do_it, void *data);
void soc_regaddrinfo_get(int unit, soc_regaddrinfo_t *ainfo, uint32_t addr);
void soc_reg_sprint_addr(int unit, char *bp, soc_regaddrinfo_t *ainfo);
void soc_reg_sprint_data(int unit, char *bp, const char *infix, soc_reg_t reg, uint32_t value);
int soc_anyreg_read(int unit, soc_regaddrinfo_t *ainfo, uint64_t *data);
int soc_anyreg_write(int unit, soc_regaddrinfo_t *ainfo, uint64_t data);

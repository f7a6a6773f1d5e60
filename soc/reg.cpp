// Register access: addresses, 32- and 64-bit reads and writes over the S-channel, writes to every
// port or block that has a register, and field extraction and insertion.
#include "soc/reg.h"

#include <algorithm>

#include "sal/core/alloc.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/schan.h"

namespace {

// Block bits of an address that names no block of the chip; the chip refuses it. Returned for an
// instance soc_reg_addr cannot form (invalid register, port, block or index).
constexpr uint32_t kRefusedBlock = 0xf;

// Keeps the rest of the offset and replaces bits 20 to 23: offset 0x00512345 becomes 0x00f12345.
uint32_t refused_addr(uint32_t offset) {
    return (offset & ~(0xfu << 20)) | kRefusedBlock << 20;
}

// Null stands for a unit out of range, a missing control record or a missing chip driver, so
// callers need one test.
const soc_driver_t *driver(int unit) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) return nullptr;
    const soc_control_t *soc = SOC_CONTROL(unit);
    return soc != nullptr ? soc->chip_driver : nullptr;
}

// S-bus number of the unit's CMIC block: the source of every message.
uint32_t cmic_schan(int unit) {
    const soc_control_t *soc = SOC_CONTROL(unit);
    int blk = soc->info.cmic_block;
    // A chip without a CMIC block gives source 0. The control record is read before this point, so
    // the unit must have one.
    if (blk < 0 || soc->chip_driver == nullptr) return 0;
    return static_cast<uint32_t>(soc->chip_driver->block_info[blk].schan);
}

// Takes back out the block number that soc_reg_addr puts in bits 20 to 23: 0x00302005 gives 3.
uint32_t dst_block(uint32_t addr) {
    return (addr >> 20) & 0xfu;
}

// The field, or null after reporting the missing field; the callers then leave values alone.
const soc_field_info_t *field_or_assert(int unit, soc_reg_t reg, soc_field_t field,
                                        const char *expr, int line) {
    // Tested apart from the field because soc_reg_field_info returns null for both cases, and the
    // two reports would look the same. The line number comes from the calling function, so the
    // report points there.
    if (!soc_reg_valid(unit, reg)) {
        _sal_assert("SOC_REG_IS_VALID(unit, reg)", __FILE__, line);
        return nullptr;
    }
    const soc_field_info_t *f = soc_reg_field_info(unit, reg, field);
    if (f == nullptr) _sal_assert(expr, __FILE__, line);
    return f;
}

// The first present block of the unit that holds the register, -1 when none.
int first_block(int unit, soc_reg_t reg) {
    const soc_control_t *soc = SOC_CONTROL(unit);
    uint32_t mask = soc->chip_driver->reg_info[reg]->block;
    const soc_block_info_t *bi = soc->chip_driver->block_info;
    // A negative type ends the block table. A block that is listed but not valid on this unit is
    // passed over.
    for (int b = 0; b < SOC_MAX_NUM_BLKS && bi[b].type >= 0; ++b) {
        if (soc->info.block_valid[b] && (static_cast<uint32_t>(bi[b].type) & mask)) return b;
    }
    return -1;
}

// A shift by 32 or more is undefined for a 32-bit value, so full-width fields are handled apart.
// Length 5 gives 0x1f.
uint32_t mask32(int len) {
    return len >= 32 ? 0xffffffffu : (1u << len) - 1u;
}

uint64_t mask64(int len) {
    return len >= 64 ? ~uint64_t(0) : (uint64_t(1) << len) - 1u;
}

}  // namespace

// The switch compares the whole mask, so a register that lives in two block types falls to the
// default even if one of them is listed. soc_reg_addr uses the result for registers outside the
// port blocks.
int soc_block_of_type(const soc_info_t &si, uint32_t mask) {
    switch (mask) {
        case SOC_BLK_CMIC:
            return si.cmic_block;
        case SOC_BLK_ARL:
            return si.arl_block;
        case SOC_BLK_MMU:
            return si.mmu_block;
        case SOC_BLK_MCU:
            return si.mcu_block;
        case SOC_BLK_IPIPE:
            return si.ipipe_block;
        case SOC_BLK_IPIPE_HI:
            return si.ipipe_hi_block;
        case SOC_BLK_EPIPE:
            return si.epipe_block;
        case SOC_BLK_EPIPE_HI:
            return si.epipe_hi_block;
        case SOC_BLK_IGR:
            return si.igr_block;
        case SOC_BLK_EGR:
            return si.egr_block;
        case SOC_BLK_BSE:
            return si.bse_block;
        case SOC_BLK_CSE:
            return si.cse_block;
        case SOC_BLK_HSE:
            return si.hse_block;
        case SOC_BLK_BSAFE:
            return si.bsafe_block;
        default:
            return SOC_BLOCK_TYPE_NOT_SINGLE;
    }
}

// The range test must come before the table is indexed. A null entry within the range means that
// this chip has no such register.
int soc_reg_valid(int unit, soc_reg_t reg) {
    const soc_driver_t *drv = driver(unit);
    return drv != nullptr && drv->reg_info != nullptr && reg >= 0 && reg < NUM_SOC_REG &&
                   drv->reg_info[reg] != nullptr
               ? 1
               : 0;
}

// Does no checks of its own, so call it after soc_reg_valid has accepted the unit and register.
const soc_reg_info_t *soc_reg_info(int unit, soc_reg_t reg) {
    return SOC_CONTROL(unit)->chip_driver->reg_info[reg];
}

// Searches the register's field list in order. The result points into the chip's table, so the
// caller must not free it.
const soc_field_info_t *soc_reg_field_info(int unit, soc_reg_t reg, soc_field_t field) {
    if (!soc_reg_valid(unit, reg)) return nullptr;
    const soc_reg_info_t *ri = soc_reg_info(unit, reg);
    for (int i = 0; i < ri->nFields; ++i) {
        if (ri->fields[i].field == field) return &ri->fields[i];
    }
    return nullptr;
}

// Builds an address from the register's offset, the block in bits 20 to 23, a port or class in
// bits 12 to 17, and an array index added at the end. Offset 0x5 in a block whose cmic number is
// 3, at port index 2, gives 0x00302005. A bad argument is reported and remembered in bad, and the
// function goes on to the remaining checks, so one call can report several problems before it
// returns a refused address.
uint32_t soc_reg_addr(int unit, soc_reg_t reg, int port, int index) {
    if (!soc_reg_valid(unit, reg)) {
        _sal_assert("SOC_REG_IS_VALID(unit, reg)", __FILE__, __LINE__);
        return refused_addr(0);
    }
    const soc_control_t *soc = SOC_CONTROL(unit);
    const soc_info_t &si = soc->info;
    const soc_driver_t *drv = soc->chip_driver;
    const soc_reg_info_t *ri = drv->reg_info[reg];
    uint32_t mask = ri->block;
    bool port_blocks = (mask & SOC_BLK_PORT) != 0;
    int block = -1;
    int pindex = -1;
    bool bad = false;

    if (port >= 0) {
        if (!SOC_PORT_VALID(unit, port)) {
            _sal_assert("SOC_PORT_VALID(unit,port)", __FILE__, __LINE__);
            bad = true;
        } else {
            // For an explicit port the block is not compared with the register's mask, so the
            // caller must pick a port whose block holds the register. soc_reg_write_ports filters
            // its ports for this reason.
            block = drv->port_info[port].blk;
            pindex = drv->port_info[port].bindex;
        }
    } else if (port == REG_ANY_PORT) {
        // Any port will do, so this takes the lowest one whose block holds the register. For a
        // register outside the port blocks, the first port in the bitmap ends the search if it has
        // a block.
        if (si.all.min >= 0) {
            for (int p = si.all.min; p <= si.all.max; ++p) {
                if (p < 0 || p >= SOC_MAX_NUM_PORTS) continue;
                if (!((si.all.bitmap.pbits[p / 32] >> (p % 32)) & 1u)) continue;
                block = drv->port_info[p].blk;
                pindex = drv->port_info[p].bindex;
                if (!port_blocks ||
                    (block >= 0 && (static_cast<uint32_t>(drv->block_info[block].type) & mask))) {
                    // The chosen port replaces REG_ANY_PORT because a port register outside the
                    // port blocks uses the port number itself below.
                    port = p;
                    break;
                }
                // Forgets a block that does not hold the register; otherwise the test after the
                // loop would take it for a match.
                block = -1;
            }
        }
        if (block < 0) {
            _sal_assert("SOC_REG_ADDR_INVALID_PORT", __FILE__, __LINE__);
            bad = true;
        }
    } else {
        _sal_assert("SOC_REG_ADDR_INVALID_PORT", __FILE__, __LINE__);
        bad = true;
    }

    // Outside the port blocks the register's own block replaces the one found through the port.
    // The maximum turns anything below -1 into -1, so one sign test covers both no block and no
    // single block.
    if (!port_blocks) block = std::max(soc_block_of_type(si, mask), -1);
    int regtype = ri->regtype;
    // CPU registers need no block, so a missing one is an error just for the other kinds.
    if (!bad && regtype != soc_cpureg && block < 0) {
        _sal_assert("block >= 0", __FILE__, __LINE__);
        bad = true;
    }

    uint32_t pfield = 0;
    switch (regtype) {
        case soc_genreg:
            break;
        case soc_portreg:
            // In a port block the field holds the port's index within that block; elsewhere, as in
            // the MMU, it holds the port number of the unit.
            pfield = static_cast<uint32_t>(port_blocks ? pindex : port);
            break;
        case soc_cosreg:
            if (index < 0 || index >= drv->num_cos) {
                _sal_assert("index >= 0 && index < NUM_COS(unit)", __FILE__, __LINE__);
                bad = true;
            }
            // The class goes into the port field. index is then cleared so that it is not added to
            // the offset a second time.
            pfield = static_cast<uint32_t>(index);
            index = 0;
            break;
        case soc_cpureg:
            // CPU registers are addressed without block bits, and their elements lie four bytes
            // apart: index 3 adds 12.
            block = -1;
            index *= 4;
            break;
        default:
            _sal_assert("0", __FILE__, __LINE__);
            bad = true;
            break;
    }

    // An index counts for array registers; for others it is dropped without a report. Index 0
    // needs no range test and skips this branch.
    if (index != 0 && (ri->flags & SOC_REG_FLAG_ARRAY)) {
        // Undoes the scaling by 4 so that CPU registers are compared with numels in elements, not
        // bytes.
        int el = regtype == soc_cpureg ? index / 4 : index;
        if (el < 0 || el >= ri->numels) {
            _sal_assert("index >= 0 && index < SOC_REG_NUMELS(unit,reg)", __FILE__, __LINE__);
            bad = true;
        }
    } else {
        index = 0;
    }
    if (bad) return refused_addr(ri->offset);

    uint32_t addr = ri->offset;
    if (block >= 0) addr |= static_cast<uint32_t>(drv->block_info[block].cmic) << 20;
    // The mask keeps the port or class within its six bits, so it cannot run into the block
    // number.
    addr |= (pfield & 0x3fu) << 12;
    return addr + static_cast<uint32_t>(index);
}

// Sends a two-word request, header and address, and expects two words back with the value in the
// second. *data is written after the reply has been accepted, so an error leaves the caller's
// variable alone.
int soc_reg32_read(int unit, uint32_t addr, uint32_t *data) {
    schan_msg_t msg = {};
    msg.dwords[0] = soc_schan_header(READ_REG_CMD, dst_block(addr), cmic_schan(unit), 4);
    msg.dwords[1] = addr;
    SOC_IF_ERROR_RETURN(soc_schan_op(unit, &msg, 2, 2, 0));
    // The reply lands in the same buffer as the request, so the header now tells what came back.
    // Another opcode means that word 1 is not register data.
    if (soc_schan_header_opcode(msg.dwords[0]) != READ_REG_ACK) {
        soc_cm_debug(DK_CM_ERR,
                     "soc_reg32_read: invalid S-Channel reply, expected READ_REG_ACK:\n");
        soc_schan_dump(unit, &msg, 2);
        return SOC_E_INTERNAL;
    }
    *data = msg.dwords[1];
    // Checked here first so that the address is not decoded into a name when register tracing is
    // off.
    if (soc_cm_debug_check(DK_CM_REG)) _soc_reg_debug(unit, 32, "read", addr, 0, *data);
    return SOC_E_NONE;
}

// Like the 32-bit read with one more reply word: the low half arrives first, so words 0x55667788
// and 0x11223344 give 0x1122334455667788.
int soc_reg64_read(int unit, uint32_t addr, uint64_t *data) {
    schan_msg_t msg = {};
    msg.dwords[0] = soc_schan_header(READ_REG_CMD, dst_block(addr), cmic_schan(unit), 8);
    msg.dwords[1] = addr;
    SOC_IF_ERROR_RETURN(soc_schan_op(unit, &msg, 2, 3, 0));
    if (soc_schan_header_opcode(msg.dwords[0]) != READ_REG_ACK) {
        soc_cm_debug(DK_CM_ERR,
                     "soc_reg64_read: invalid S-Channel reply, expected READ_REG_ACK:\n");
        soc_schan_dump(unit, &msg, 3);
        return SOC_E_INTERNAL;
    }
    *data = uint64_t(msg.dwords[2]) << 32 | msg.dwords[1];
    if (soc_cm_debug_check(DK_CM_REG)) {
        _soc_reg_debug(unit, 64, "read", addr, msg.dwords[2], msg.dwords[1]);
    }
    return SOC_E_NONE;
}

int soc_reg32_write(int unit, uint32_t addr, uint32_t data) {
    schan_msg_t msg = {};
    msg.dwords[0] = soc_schan_header(WRITE_REG_CMD, dst_block(addr), cmic_schan(unit), 4);
    msg.dwords[1] = addr;
    msg.dwords[2] = data;
    // Logged before the operation, so the trace also shows a write that then fails. The reads log
    // afterwards, once they have a value.
    if (soc_cm_debug_check(DK_CM_REG)) _soc_reg_debug(unit, 32, "write", addr, 0, data);
    return soc_schan_op(unit, &msg, 3, 0, 0);
}

int soc_reg64_write(int unit, uint32_t addr, uint64_t data) {
    schan_msg_t msg = {};
    msg.dwords[0] = soc_schan_header(WRITE_REG_CMD, dst_block(addr), cmic_schan(unit), 8);
    msg.dwords[1] = addr;
    // Low half first, the same word order that soc_reg64_read expects in a reply.
    msg.dwords[2] = static_cast<uint32_t>(data);
    msg.dwords[3] = static_cast<uint32_t>(data >> 32);
    if (soc_cm_debug_check(DK_CM_REG)) {
        _soc_reg_debug(unit, 64, "write", addr, msg.dwords[3], msg.dwords[2]);
    }
    return soc_schan_op(unit, &msg, 4, 0, 0);
}

// Chooses the access width from the register's description, so callers can handle both kinds
// through a 64-bit value. A 32-bit register fills the low half and the high half becomes 0.
int soc_reg_read(int unit, soc_reg_t reg, uint32_t addr, uint64_t *data) {
    if (!soc_reg_valid(unit, reg)) return SOC_E_PARAM;
    if (SOC_REG_IS_64(unit, reg)) return soc_reg64_read(unit, addr, data);
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &v));
    *data = v;
    return SOC_E_NONE;
}

int soc_reg_write(int unit, soc_reg_t reg, uint32_t addr, uint64_t data) {
    if (!soc_reg_valid(unit, reg)) return SOC_E_PARAM;
    if (SOC_REG_IS_64(unit, reg)) return soc_reg64_write(unit, addr, data);
    uint32_t hi = static_cast<uint32_t>(data >> 32);
    // A 32-bit register cannot take the high half, so it is dropped with a warning and the low
    // half is still written.
    if (hi != 0) {
        soc_cm_debug(DK_CM_WARN,
                     "soc_reg_write: WARNING: write to 32-bit reg %s with hi order data, 0x%x\n",
                     soc_reg_name[reg], static_cast<unsigned>(hi));
    }
    return soc_reg32_write(unit, addr, static_cast<uint32_t>(data));
}

// Accepts port registers only. It stops at the first failing write, and ports written before that
// keep the new value.
int soc_reg_write_ports(int unit, soc_reg_t reg, pbmp_t pbmp, uint32_t value) {
    if (!soc_reg_valid(unit, reg) || soc_reg_info(unit, reg)->regtype != soc_portreg) {
        return SOC_E_UNAVAIL;
    }
    uint32_t mask = soc_reg_info(unit, reg)->block;
    for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
        if (!((pbmp.pbits[port / 32] >> (port % 32)) & 1u)) continue;
        // Skips ports whose block type does not hold the register. An MMU register is exempt
        // because its mask names the MMU and not a port's block; soc_reg_addr then selects by port
        // number.
        if (mask != SOC_BLK_MMU && !(SOC_PORT_TYPE(unit, port) & mask)) continue;
        SOC_IF_ERROR_RETURN(soc_reg32_write(unit, soc_reg_addr(unit, reg, port, 0), value));
    }
    return SOC_E_NONE;
}

// Writes a general register once in each present block that holds it. The first error ends the
// loop with earlier blocks already written, and a unit with no such block gets SOC_E_NONE.
int soc_reg64_write_all_blocks(int unit, soc_reg_t reg, uint64_t value) {
    if (!soc_reg_valid(unit, reg) || soc_reg_info(unit, reg)->regtype != soc_genreg) {
        return SOC_E_UNAVAIL;
    }
    const soc_control_t *soc = SOC_CONTROL(unit);
    uint32_t mask = soc_reg_info(unit, reg)->block;
    const soc_block_info_t *bi = soc->chip_driver->block_info;
    for (int b = 0; b < SOC_MAX_NUM_BLKS && bi[b].type >= 0; ++b) {
        if (!soc->info.block_valid[b] || !(static_cast<uint32_t>(bi[b].type) & mask)) continue;
        // soc_reg_addr takes a port, not a block, so the port recorded for the block is what leads
        // it back to block b.
        uint32_t addr = soc_reg_addr(unit, reg, soc->info.block_port[b], 0);
        SOC_IF_ERROR_RETURN(soc_reg_write(unit, reg, addr, value));
    }
    return SOC_E_NONE;
}

int soc_reg_write_all_blocks(int unit, soc_reg_t reg, uint32_t value) {
    // Gives SOC_E_PARAM for an invalid register, where the 64-bit function would answer
    // SOC_E_UNAVAIL. A valid register that is not a general one still gets SOC_E_UNAVAIL from
    // there.
    if (!soc_reg_valid(unit, reg)) return SOC_E_PARAM;
    return soc_reg64_write_all_blocks(unit, reg, value);
}

int soc_reg64_read_any_block(int unit, soc_reg_t reg, uint64_t *datap) {
    if (!soc_reg_valid(unit, reg) || soc_reg_info(unit, reg)->regtype != soc_genreg) {
        return SOC_E_UNAVAIL;
    }
    int b = first_block(unit, reg);
    // With no block to read, the call succeeds and leaves *datap untouched, so the caller should
    // set it beforehand.
    if (b < 0) return SOC_E_NONE;
    const soc_control_t *soc = SOC_CONTROL(unit);
    return soc_reg_read(unit, reg, soc_reg_addr(unit, reg, soc->info.block_port[b], 0), datap);
}

// Reads through a 64-bit variable and hands back the low 32 bits, so the high half of a 64-bit
// register is lost.
int soc_reg_read_any_block(int unit, soc_reg_t reg, uint32_t *datap) {
    if (!soc_reg_valid(unit, reg) || soc_reg_info(unit, reg)->regtype != soc_genreg) {
        return SOC_E_UNAVAIL;
    }
    int b = first_block(unit, reg);
    if (b < 0) return SOC_E_NONE;
    const soc_control_t *soc = SOC_CONTROL(unit);
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(
        soc_reg_read(unit, reg, soc_reg_addr(unit, reg, soc->info.block_port[b], 0), &v));
    *datap = static_cast<uint32_t>(v);
    return SOC_E_NONE;
}

// 0 stands for a field or register that the chip does not have; unlike the get and set functions,
// this reports nothing.
int soc_reg_field_length(int unit, soc_reg_t reg, soc_field_t field) {
    const soc_field_info_t *f = soc_reg_field_info(unit, reg, field);
    return f != nullptr ? f->len : 0;
}

int soc_reg_field_valid(int unit, soc_reg_t reg, soc_field_t field) {
    return soc_reg_field_info(unit, reg, field) != nullptr ? 1 : 0;
}

// Works on a value already read and does not access the chip. With bp 4 and len 3, regval 0xda is
// shifted to 0xd and masked with 7, which gives 5. A missing field, or one that starts at bit 32
// or above, gives 0.
uint32_t soc_reg_field_get(int unit, soc_reg_t reg, uint32_t regval, soc_field_t field) {
    const soc_field_info_t *f = field_or_assert(unit, reg, field, "REG_FIELD_IS_VALID", __LINE__);
    if (f == nullptr || f->bp >= 32) return 0;
    uint32_t v = regval >> f->bp;
    return f->len < 32 ? v & mask32(f->len) : v;
}

void soc_reg_field_set(int unit, soc_reg_t reg, uint32_t *regval, soc_field_t field,
                       uint32_t value) {
    const soc_field_info_t *f = field_or_assert(unit, reg, field, "REG_FIELD_IS_VALID", __LINE__);
    if (f == nullptr || f->bp >= 32) return;
    uint32_t mask = mask32(f->len);
    // A value too wide is reported and then cut, so it cannot spill into the next field: 9 in a
    // 3-bit field is stored as 1.
    if (value & ~mask) {
        _sal_assert("!VALUE_TOO_BIG_FOR_FIELD", __FILE__, __LINE__);
        value &= mask;
    }
    *regval = (*regval & ~(mask << f->bp)) | (value << f->bp);
}

uint64_t soc_reg64_field_get(int unit, soc_reg_t reg, uint64_t regval, soc_field_t field) {
    const soc_field_info_t *f = field_or_assert(unit, reg, field, "finfop", __LINE__);
    // A shift by 64 or more would be undefined, hence the test on bp before the value is shifted.
    if (f == nullptr || f->bp >= 64) return 0;
    return (regval >> f->bp) & mask64(f->len);
}

void soc_reg64_field_set(int unit, soc_reg_t reg, uint64_t *regval, soc_field_t field,
                         uint64_t value) {
    const soc_field_info_t *f = field_or_assert(unit, reg, field, "REG_FIELD_IS_VALID", __LINE__);
    // After a failed lookup *regval stays as it was, so a later write puts back the old contents.
    if (f == nullptr || f->bp >= 64) return;
    uint64_t mask = mask64(f->len);
    if (value & ~mask) {
        _sal_assert("!VALUE_TOO_BIG_FOR_FIELD64", __FILE__, __LINE__);
        value &= mask;
    }
    *regval = (*regval & ~(mask << f->bp)) | (value << f->bp);
}

// The value is cut to 32 bits after the shift, so a field above bit 31 can be read, and one longer
// than 32 bits gives its low 32.
uint32_t soc_reg64_field32_get(int unit, soc_reg_t reg, uint64_t regval, soc_field_t field) {
    const soc_field_info_t *f = field_or_assert(unit, reg, field, "REG_FIELD_IS_VALID", __LINE__);
    if (f == nullptr || f->bp >= 64) return 0;
    uint32_t v = static_cast<uint32_t>(regval >> f->bp);
    return f->len < 32 ? v & mask32(f->len) : v;
}

void soc_reg64_field32_set(int unit, soc_reg_t reg, uint64_t *regval, soc_field_t field,
                           uint32_t value) {
    const soc_field_info_t *f = field_or_assert(unit, reg, field, "REG_FIELD_IS_VALID", __LINE__);
    if (f == nullptr || f->bp >= 64) return;
    *regval &= ~(mask64(f->len) << f->bp);
    // The value is widened before the shift so that fields at bit 32 and above are reached. The
    // line above has cleared the whole field, so 0 needs no further step.
    if (value != 0) *regval |= uint64_t(value) << f->bp;
}

// Changes several fields with one read and one write, so the register does not pass through
// half-changed states. Fields are applied in list order; if one appears twice, the later value
// stays. The index is fixed at 0, which means the first element of an array register.
int soc_reg_fields32_modify(int unit, soc_reg_t reg, int port, int count, const soc_field_t *fields,
                            const uint32_t *values) {
    if (!soc_reg_valid(unit, reg)) return SOC_E_PARAM;
    // Checks the whole list before the chip is accessed, so one unknown field leaves the register
    // untouched.
    for (int i = 0; i < count; ++i) {
        if (!soc_reg_field_valid(unit, reg, fields[i])) return SOC_E_PARAM;
    }
    uint32_t addr = soc_reg_addr(unit, reg, port, 0);
    if (SOC_REG_IS_64(unit, reg)) {
        uint64_t v = 0;
        SOC_IF_ERROR_RETURN(soc_reg64_read(unit, addr, &v));
        for (int i = 0; i < count; ++i) soc_reg64_field32_set(unit, reg, &v, fields[i], values[i]);
        return soc_reg64_write(unit, addr, v);
    }
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &v));
    for (int i = 0; i < count; ++i) soc_reg_field_set(unit, reg, &v, fields[i], values[i]);
    return soc_reg32_write(unit, addr, v);
}

// Passes the addresses of its own parameters as lists of one element.
int soc_reg_field32_modify(int unit, soc_reg_t reg, int port, soc_field_t field, uint32_t value) {
    return soc_reg_fields32_modify(unit, reg, port, 1, &field, &value);
}

// Allocates room for SOC_REGADDRLIST_SIZE entries and starts with none in use. The caller owns the
// memory and returns it through soc_regaddrlist_free. On failure ainfo is null and count is not
// set.
int soc_regaddrlist_alloc(soc_regaddrlist_t *addrlist) {
    addrlist->ainfo = static_cast<soc_regaddrinfo_t *>(
        sal_alloc(SOC_REGADDRLIST_SIZE * sizeof(soc_regaddrinfo_t), "regaddrlist"));
    if (addrlist->ainfo == nullptr) return SOC_E_MEMORY;
    addrlist->count = 0;
    return SOC_E_NONE;
}

int soc_regaddrlist_free(soc_regaddrlist_t *addrlist) {
    if (addrlist->ainfo != nullptr) {
        sal_free(addrlist->ainfo);
        // Clearing the pointer makes a second call do nothing. count keeps its old value.
        addrlist->ainfo = nullptr;
    }
    return SOC_E_NONE;
}

void _soc_reg_debug(int unit, int size, const char *op, uint32_t addr, uint32_t data_hi,
                    uint32_t data_lo) {
    soc_regaddrinfo_t ainfo;
    char text[SOC_REG_ADDR_TEXT_SIZE];
    soc_regaddrinfo_get(unit, &ainfo, addr);
    if (ainfo.valid && ainfo.reg >= 0) {
        soc_reg_sprint_addr(unit, text, &ainfo);
    } else {
        text[0] = '?';
        text[1] = '?';
        text[2] = '\0';
    }
    // The high half is printed when it is not zero, so a 64-bit access with a zero high half shows
    // eight digits, and size in the text tells it from a 32-bit one.
    if (data_hi != 0) {
        soc_cm_debug(DK_CM_REG, "soc_reg%d_%s unit %d: %s[0x%x] data=0x%08x_%08x\n", size, op, unit,
                     text, static_cast<unsigned>(addr), static_cast<unsigned>(data_hi),
                     static_cast<unsigned>(data_lo));
    } else {
        soc_cm_debug(DK_CM_REG, "soc_reg%d_%s unit %d: %s[0x%x] data=0x%08x\n", size, op, unit,
                     text, static_cast<unsigned>(addr), static_cast<unsigned>(data_lo));
    }
}

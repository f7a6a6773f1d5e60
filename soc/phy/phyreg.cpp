// PHY register access conventions.
#include "soc/phy/phyreg.h"

#include "soc/drv/cm.h"
#include "soc/error.h"

namespace {

// One register access of a family's last step.
struct access_t {
    // READ uses only rd, WRITE only data, and MODIFY both data and mask.
    enum { READ, WRITE, MODIFY } op;
    uint16_t *rd;
    uint16_t data;
    uint16_t mask;
};

// Carries selector writes as well as final data writes. The register goes out unchanged, with no
// bank handling of its own.
int raw_write(int unit, phy_ctrl_t *pc, uint8_t reg, uint16_t data) {
    return pc->write(unit, pc->phy_id, reg, data);
}

// The last step of each family, entered once the wanted bank or block is selected. A MODIFY may
// end without a write if the register already holds the value.
int run(int unit, phy_ctrl_t *pc, uint8_t reg, const access_t &a) {
    switch (a.op) {
        case access_t::READ:
            return pc->read(unit, pc->phy_id, reg, a.rd);
        case access_t::WRITE:
            return raw_write(unit, pc, reg, a.data);
        default:
            return phy_reg_modify(unit, pc, reg, a.data, a.mask);
    }
}

int fe_access(int unit, phy_ctrl_t *pc, uint16_t bank, uint8_t reg, const access_t &a) {
    // Any nonzero bank means the one shadow set; the number itself is not used further.
    if (bank == 0) return run(unit, pc, reg, a);
    uint16_t saved = 0;
    int rv = pc->read(unit, pc->phy_id, 0x1f, &saved);
    // Bit 0x80 of register 0x1F opens the shadow set, and the saved word puts back the other bits
    // as they were found. A saved 0x000B is written as 0x008B for the access and then as 0x000B
    // again.
    if (rv >= 0) rv = raw_write(unit, pc, 0x1f, uint16_t(saved | 0x80));
    if (rv >= 0) rv = run(unit, pc, reg, a);
    if (rv >= 0) rv = raw_write(unit, pc, 0x1f, saved);
    return rv;
}

// The 1000BASE-X register set: shadow 0x1F of 0x1C, bit 0, around the access.
int ge_1000x_access(int unit, phy_ctrl_t *pc, uint8_t reg, const access_t &a) {
    if (reg > 15) return SOC_E_PARAM;
    uint16_t mode = 0;
    // 0x7C00 is shadow number 0x1F shifted left by 10 with bit 15 clear, which selects the shadow
    // for the read that follows. The later writes set bit 15 so that the value is stored.
    int rv = raw_write(unit, pc, 0x1c, 0x7c00);
    if (rv >= 0) rv = pc->read(unit, pc->phy_id, 0x1c, &mode);
    if (rv >= 0) rv = raw_write(unit, pc, 0x1c, uint16_t(mode | 0x8001));
    if (rv >= 0) rv = run(unit, pc, reg, a);
    // Bit 0 is written as 0 whatever it held before, so the copper registers are in view after a
    // completed access.
    if (rv >= 0) rv = raw_write(unit, pc, 0x1c, uint16_t((mode & 0xfffe) | 0x8000));
    return rv;
}

// The copper set by register; *reported tells whether a failure is one the caller names
// (a bound, or the final access).
int ge_copper_access(int unit, phy_ctrl_t *pc, uint16_t bank, uint8_t reg, access_t a,
                     bool *reported) {
    *reported = true;
    int rv;
    switch (reg) {
        case 0x15:
            *reported = false;
            // The bank goes into register 0x17 first, and register 0x15 is then the window onto
            // it. A failure of this selector write is returned but not logged.
            if ((rv = raw_write(unit, pc, 0x17, bank)) < 0) return rv;
            *reported = true;
            return run(unit, pc, 0x15, a);
        case 0x18:
            if (bank > 7) return SOC_E_PARAM;
            if (a.op == access_t::WRITE) {
                // A write carries its bank in the low three bits, so no selector write is needed:
                // data 0x1234 for bank 2 goes out as 0x1232. Bank 7 also needs bit 15 set.
                uint16_t data = bank == 7 ? uint16_t(a.data | 0x8000) : a.data;
                return raw_write(unit, pc, 0x18, uint16_t((data & 0xfff8) | bank));
            }
            *reported = false;
            // Reading takes a selector first: the wanted bank in bits 12 and up, with 7 in the low
            // bits. Bank 2 gives 0x2007.
            if ((rv = raw_write(unit, pc, 0x18, uint16_t((bank << 12) | 7))) < 0) return rv;
            *reported = true;
            if (a.op == access_t::MODIFY) {
                if (bank == 7) {
                    a.data |= 0x8000;
                    a.mask |= 0x8000;
                }
                // Takes the low three bits out of the caller's reach, so that a modify writes them
                // back as read and cannot change the bank field.
                a.mask &= 0xfff8;
            }
            return run(unit, pc, 0x18, a);
        case 0x1c:
            if (bank > 31) return SOC_E_PARAM;
            if (a.op == access_t::WRITE) {
                // Bit 15 marks a write, bits 10 to 14 name the shadow and ten bits are left for
                // data: bank 3 with 0x155 gives 0x8D55.
                return raw_write(unit, pc, 0x1c,
                                 uint16_t(0x8000 | (bank << 10) | (a.data & 0x3ff)));
            }
            *reported = false;
            if ((rv = raw_write(unit, pc, 0x1c, uint16_t(bank << 10))) < 0) return rv;
            *reported = true;
            if (a.op == access_t::MODIFY) {
                a.data |= 0x8000;
                // The mask keeps bit 15 and the ten data bits. The shadow number in bits 10 to 14
                // is written back as it was read.
                a.mask = uint16_t((a.mask | 0x8000) & 0x83ff);
            }
            return run(unit, pc, 0x1c, a);
        case 0x1d:
            if (a.op == access_t::READ) {
                if (bank > 1) return SOC_E_PARAM;
                *reported = false;
                // Bit 15 picks the bank, so only 0 and 1 exist: bank 1 is selected with 0x8000.
                if ((rv = raw_write(unit, pc, 0x1d, uint16_t(bank << 15))) < 0) return rv;
                *reported = true;
                return run(unit, pc, 0x1d, a);
            }
            if (bank != 0) return SOC_E_PARAM;
            // Bit 15 is the bank selector here, so it is stripped from the data.
            if (a.op == access_t::WRITE) return raw_write(unit, pc, 0x1d, a.data & 0x7fff);
            a.mask &= 0x7fff;
            return run(unit, pc, 0x1d, a);
        default:
            // The other registers have no banks, and the bank argument is ignored for them.
            // Register 31 is refused.
            if (reg > 30) return SOC_E_PARAM;
            return run(unit, pc, reg, a);
    }
}

int ge_access(const char *what, int unit, phy_ctrl_t *pc, uint32_t flags, uint16_t bank,
              uint8_t reg, const access_t &a) {
    if (flags & PHY_REG_1000X) {
        int rv = ge_1000x_access(unit, pc, reg, a);
        // The register test tells the bound check apart from an access routine that happens to
        // return the same code. Only the bound failure is logged in this set.
        if (rv == SOC_E_PARAM && reg > 15) {
            soc_cm_debug(DK_CM_ERR,
                         "%s failed: u=%d phy_id=0x%2x reg_bank=0x%04x reg_addr=0x%02x  rv=%d\n",
                         what, unit, pc->phy_id, bank, reg, rv);
        }
        return rv;
    }
    bool reported = true;
    int rv = ge_copper_access(unit, pc, bank, reg, a, &reported);
    // Selector failures come back with reported false and reach the caller without a message.
    if (rv < 0 && reported) {
        soc_cm_debug(DK_CM_ERR,
                     "%s failed: u=%d phy_id=0x%2x reg_bank=0x%04x reg_addr=0x%02x  rv=%d\n", what,
                     unit, pc->phy_id, bank, reg, rv);
    }
    return rv;
}

int block_access(int unit, phy_ctrl_t *pc, uint16_t block, uint8_t reg, const access_t &a) {
    // The block is written before every access and not restored, so no code may count on what
    // register 0x1F held before.
    int rv = raw_write(unit, pc, 0x1f, block);
    return rv < 0 ? rv : run(unit, pc, reg, a);
}

int aer_access(int unit, phy_ctrl_t *pc, uint32_t addr, const access_t &a) {
    uint16_t ext = uint16_t(addr >> 16), block = uint16_t(addr & 0xfff0);
    // Address 0x00028123 splits into extension 2, block 0x8120 and register 0x13: bit 15 adds 0x10
    // to the low digit 3 and also stays in the block.
    uint8_t reg = uint8_t(((addr >> 15) & 1) * 0x10 + (addr & 0xf));
    if (ext == 0) return block_access(unit, pc, block, reg, a);
    // The extension register 0x1E is reached through block 0x7FD0, so that block is selected
    // before the extension is set and again before it is cleared.
    int rv = raw_write(unit, pc, 0x1f, 0x7fd0);
    if (rv >= 0) rv = raw_write(unit, pc, 0x1e, ext);
    if (rv >= 0) rv = block_access(unit, pc, block, reg, a);
    if (rv >= 0) rv = raw_write(unit, pc, 0x1f, 0x7fd0);
    // Returns the extension to 0, because accesses without one do not write it and would otherwise
    // go to the lane chosen here.
    if (rv >= 0) rv = raw_write(unit, pc, 0x1e, 0);
    return rv;
}

access_t rd(uint16_t *data) {
    return {access_t::READ, data, 0, 0};
}
access_t wr(uint16_t data) {
    return {access_t::WRITE, nullptr, data, 0};
}
// Data is cut to the mask at once, so that stray bits are gone before the gigabit code adds its
// own bits to both.
access_t md(uint16_t data, uint16_t mask) {
    return {access_t::MODIFY, nullptr, uint16_t(data & mask), mask};
}

}  // namespace

int phy_reg_modify(int unit, phy_ctrl_t *pc, uint8_t reg, uint16_t data, uint16_t mask) {
    uint16_t old = 0;
    int rv = pc->read(unit, pc->phy_id, reg, &old);
    if (rv < 0) return rv;
    // Bits outside the mask are written back as read: old 0x1140 with data and mask 0x0800 becomes
    // 0x1940.
    uint16_t v = uint16_t((old & ~mask) | (data & mask));
    return v == old ? SOC_E_NONE : raw_write(unit, pc, reg, v);
}

int phy_reg_fe_read(int unit, phy_ctrl_t *pc, uint16_t bank, uint8_t reg, uint16_t *data) {
    return fe_access(unit, pc, bank, reg, rd(data));
}
int phy_reg_fe_write(int unit, phy_ctrl_t *pc, uint16_t bank, uint8_t reg, uint16_t data) {
    return fe_access(unit, pc, bank, reg, wr(data));
}
int phy_reg_fe_modify(int unit, phy_ctrl_t *pc, uint16_t bank, uint8_t reg, uint16_t data,
                      uint16_t mask) {
    return fe_access(unit, pc, bank, reg, md(data, mask));
}

int phy_reg_ge_read(int unit, phy_ctrl_t *pc, uint32_t flags, uint16_t bank, uint8_t reg,
                    uint16_t *data) {
    // The string is the name shown in the failure message, so it should follow the public routine.
    return ge_access("phy_reg_ge_read", unit, pc, flags, bank, reg, rd(data));
}
int phy_reg_ge_write(int unit, phy_ctrl_t *pc, uint32_t flags, uint16_t bank, uint8_t reg,
                     uint16_t data) {
    return ge_access("phy_reg_ge_write", unit, pc, flags, bank, reg, wr(data));
}
int phy_reg_ge_modify(int unit, phy_ctrl_t *pc, uint32_t flags, uint16_t bank, uint8_t reg,
                      uint16_t data, uint16_t mask) {
    return ge_access("phy_reg_ge_modify", unit, pc, flags, bank, reg, md(data, mask));
}

int phy_reg_serdes_read(int unit, phy_ctrl_t *pc, uint16_t block, uint8_t reg, uint16_t *data) {
    return block_access(unit, pc, block, reg, rd(data));
}
int phy_reg_serdes_write(int unit, phy_ctrl_t *pc, uint16_t block, uint8_t reg, uint16_t data) {
    return block_access(unit, pc, block, reg, wr(data));
}
int phy_reg_serdes_modify(int unit, phy_ctrl_t *pc, uint16_t block, uint8_t reg, uint16_t data,
                          uint16_t mask) {
    return block_access(unit, pc, block, reg, md(data, mask));
}

int phy_reg_aer_read(int unit, phy_ctrl_t *pc, uint32_t addr, uint16_t *data) {
    return aer_access(unit, pc, addr, rd(data));
}
int phy_reg_aer_write(int unit, phy_ctrl_t *pc, uint32_t addr, uint16_t data) {
    return aer_access(unit, pc, addr, wr(data));
}
int phy_reg_aer_modify(int unit, phy_ctrl_t *pc, uint32_t addr, uint16_t data, uint16_t mask) {
    // The read and the write both happen while the extension is selected, so they reach the same
    // lane.
    return aer_access(unit, pc, addr, md(data, mask));
}

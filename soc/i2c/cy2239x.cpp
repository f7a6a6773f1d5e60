// The Cypress clock synthesisers: the CY2239x (three PLLs: "pci", "sdram", "core") and the CY22150
// (one PLL). Set opcodes compute P from the frequency, PB and P0 from P, and the loop filter or
// charge pump; get opcodes compute the frequency back from the registers.
#include "soc/error.h"
#include "soc/i2c/devices.h"

namespace {

constexpr double kRef = 25000000.0;
constexpr uint8_t kQ = 23;

double hertz(double f) {
    return f < 1000000.0 ? f * 1000000.0 : f;  // a value below 1 MHz is taken as MHz
}

uint8_t readReg(int unit, int devno, uint8_t reg) {
    uint8_t v = 0;
    (void)soc_i2c_read_byte_data(unit, soc_i2c_addr(unit, devno), reg, &v);
    return v;
}

void writeReg(int unit, int devno, uint8_t reg, uint8_t v) {
    (void)soc_i2c_write_byte_data(unit, soc_i2c_addr(unit, devno), reg, v);
}

int clk_read(int unit, int devno, uint16_t addr, uint8_t *data, int *len) {
    if (data == nullptr) return SOC_E_PARAM;
    if (len) *len = 1;
    return soc_i2c_read_byte_data(unit, soc_i2c_addr(unit, devno), uint8_t(addr), data);
}

int clk_write(int unit, int devno, uint16_t addr, uint8_t *data, int) {
    if (data == nullptr) return SOC_E_PARAM;
    return soc_i2c_write_byte_data(unit, soc_i2c_addr(unit, devno), uint8_t(addr), data[0]);
}

// CY2239x: the registers of each PLL.
struct Pll {
    int setOp, getOp;
    double divisor;        // of the frequency into P
    uint8_t q, pb, third;  // Q, PB low byte, third register
    int8_t div0, div1;     // output dividers set to 2 (-1 none)
    bool pciOrder;         // Q written first
};
constexpr Pll kPlls[] = {
    {1, 11, 250000.0, 0x55, 0x56, 0x57, -1, -1, true},
    {3, 13, 500000.0, 0x14, 0x15, 0x16, 0x08, 0x0A, false},
    {2, 12, 500000.0, 0x11, 0x12, 0x13, 0x0C, 0x0D, false},
};

int cy2239x_ioctl(int unit, int devno, int opcode, void *data, int) {
    const Pll *pll = nullptr;
    bool set = false;
    for (const Pll &p : kPlls) {
        if (opcode == p.setOp || opcode == p.getOp) {
            pll = &p;
            set = opcode == p.setOp;
        }
    }
    if (pll == nullptr || data == nullptr) return SOC_E_PARAM;
    double *f = static_cast<double *>(data);
    if (set) {
        int p = int(hertz(*f) / pll->divisor);
        int pb = (p - p % 2) / 2 - 3;
        int p0 = p % 2;
        int lf = cy2239x_loop_filter(p);
        // The third register keeps bits 7..6; PB bits 9..8, P0 and the loop filter are new.
        uint8_t third = readReg(unit, devno, pll->third);
        third = uint8_t((third & 0xC0) | (lf & 7) << 3 | p0 << 2 | ((pb >> 8) & 3));
        if (pll->pciOrder) {
            writeReg(unit, devno, pll->q, kQ);
            writeReg(unit, devno, pll->pb, uint8_t(pb));
        } else {
            writeReg(unit, devno, pll->pb, uint8_t(pb));
            writeReg(unit, devno, pll->q, kQ);
            writeReg(unit, devno, uint8_t(pll->div0), 2);
            writeReg(unit, devno, uint8_t(pll->div1), 2);
        }
        writeReg(unit, devno, pll->third, third);
        return 0;
    }
    uint8_t q, pbLow, third, divider = 4;
    if (pll->pciOrder) {
        q = readReg(unit, devno, pll->q);
        pbLow = readReg(unit, devno, pll->pb);
        third = readReg(unit, devno, pll->third);
    } else {
        pbLow = readReg(unit, devno, pll->pb);
        third = readReg(unit, devno, pll->third);
        q = readReg(unit, devno, pll->q);
        divider = readReg(unit, devno, uint8_t(pll->div0)) & 0x7F;
    }
    int pb = (third & 3) << 8 | pbLow;
    int p0 = (third >> 2) & 1;
    int n = 2 * pb + p0 + 6;
    *f = divider ? kRef * n / (q + 2) / divider / 1000000.0 : 0.0;
    return 0;
}

int cy2239x_init(int unit, int devno, void *, int) {
    soc_i2c_devdesc_set(unit, devno, "Cypress W2239x clock Chip");
    return 0;
}

// CY22150: the three registers that the set opcode writes hold no P0 bit, so none is read back.
int cy22150_ioctl(int unit, int devno, int opcode, void *data, int) {
    if (opcode == 1 || opcode == 2 || opcode == 11 || opcode == 12) return 0;
    if ((opcode != 3 && opcode != 13) || data == nullptr) return SOC_E_PARAM;
    double *f = static_cast<double *>(data);
    if (opcode == 3) {
        int p = int(hertz(*f)) / 500000;
        int pb = (p - p % 2) / 2 - 4;
        int cp = cy22150_charge_pump(p);
        writeReg(unit, devno, 0x40, uint8_t(0xC0 | cp << 2 | ((pb >> 8) & 3)));
        writeReg(unit, devno, 0x41, uint8_t(pb));
        writeReg(unit, devno, 0x42, kQ);
        return 0;
    }
    uint8_t r41 = readReg(unit, devno, 0x41);
    uint8_t r40 = readReg(unit, devno, 0x40);
    uint8_t r42 = readReg(unit, devno, 0x42);
    int pb = (r40 & 3) << 8 | r41;
    // The set opcode writes no P0 bit: the count it sets is even, so P0 reads as 0.
    int p0 = 0;
    *f = kRef * (2 * pb + p0 + 8) / (r42 + 2) / 2 / 1000000.0;
    return 0;
}

int cy22150_init(int unit, int devno, void *, int) {
    soc_i2c_devdesc_set(unit, devno, "Cypress W22150 clock Chip");
    return 0;
}

}  // namespace

int cy22150_charge_pump(int p) {
    if (p > 1000000) p /= 1000000;
    if (p >= 16 && p <= 44) return 0;
    if (p >= 45 && p <= 479) return 1;
    if (p >= 480 && p <= 639) return 2;
    if (p >= 640 && p <= 799) return 3;
    if (p >= 800 && p <= 1023) return 4;
    return 0;
}

int cy2239x_loop_filter(int p) {
    if (p > 1000000) p /= 1000000;
    if (p >= 16 && p <= 231) return 0;
    if (p >= 232 && p <= 626) return 1;
    if (p >= 627 && p <= 834) return 2;
    if (p >= 835 && p <= 1043) return 3;
    if (p >= 1044 && p <= 1600) return 4;
    return 0;
}

soc_i2c_driver_t _soc_i2c_cy2239x_driver = {
    0, 0, I2C_XPLL, clk_read, clk_write, cy2239x_ioctl, cy2239x_init, 0};
soc_i2c_driver_t _soc_i2c_cy22150_driver = {
    0, 0, I2C_PLL, clk_read, clk_write, cy22150_ioctl, cy22150_init, 0};

// The LTC1427 10-bit DAC: a voltage request turned into a code through the calibration table that
// the caller installs (opcode 6).
#include <cstring>

#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/i2c/devices.h"

namespace {

// Converts requested voltages into 10-bit codes and writes them to the DAC. The calibration table
// belongs to the caller and is shared by every device this driver serves. Init forgets the table,
// so opcode 6 has to follow it. Opcodes 2 and 3 then set a row's limits, opcode 4 derives the step
// from them, and opcode 5 uses all three to set a voltage.
dac_calibrate_t *dac_params = nullptr;
int dac_param_len = 0;

int ltc1427_read(int, int, uint16_t, uint8_t *, int *) {
    return 0;
}

// Data holds a 16-bit word in the processor's own byte order, copied out with memcpy so that it
// need not be aligned. Bit 15 is cleared, and soc_i2c_write_word sends the high byte first: 0x0200
// leaves as 0x02, 0x00.
int ltc1427_write(int unit, int devno, uint16_t, uint8_t *data, int len) {
    if (data == nullptr || len == 0) return SOC_E_PARAM;
    uint16_t word;
    std::memcpy(&word, data, sizeof word);
    int rv = soc_i2c_write_word(unit, soc_i2c_addr(unit, devno), uint16_t(word & 0x7FFF));
    if (i2c_device_t *dev = soc_i2c_device(unit, devno)) dev->tbyte += 2;
    return rv;
}

int writeCode(int unit, int devno, uint16_t code) {
    return ltc1427_write(unit, devno, 0, reinterpret_cast<uint8_t *>(&code), 2);
}

int ltc1427_ioctl(int unit, int devno, int opcode, void *data, int idx) {
    // Applies to opcodes that ignore data as well, so those callers still have to pass some
    // non-null pointer.
    if (data == nullptr) return SOC_E_PARAM;
    if (opcode == 6) {
        // The pointer is kept, not the contents, so the table must outlive its use here. For this
        // opcode idx is the number of rows; for the others it selects one.
        dac_params = static_cast<dac_calibrate_t *>(data);
        dac_param_len = idx;
        return 0;
    }
    // Every other opcode works on a row of an installed table.
    if (dac_params == nullptr || idx < 0 || dac_param_len <= idx) return SOC_E_PARAM;
    dac_calibrate_t &row = dac_params[idx];
    const char *name = soc_i2c_devname(unit, devno);
    switch (opcode) {
        case 0:
            return writeCode(unit, devno, row.dac_min_hwval);
        case 1:
            return writeCode(unit, devno, row.dac_max_hwval);
        case 2:
            row.min = *static_cast<double *>(data);
            return 0;
        case 3:
            row.max = *static_cast<double *>(data);
            return 0;
        case 4:
            // 1024 codes have 1023 steps between them. Limits of 0 and 7.9921875 give a step of
            // 0.0078125.
            row.step = (row.max - row.min) / 1023.0;
            soc_cm_debug(DK_CM_VERBOSE,
                         "unit %d i2c %s: LTC1427 calibration on function %s:(max=%f,min=%f,"
                         "step=%f)\n",
                         unit, name, row.name, row.max, row.min, row.step);
            return 0;
        case 5: {
            double v = *static_cast<double *>(data);
            // Both limits are themselves accepted. This bounds the quotient below before it is
            // turned into an unsigned number.
            if (v < row.min || v > row.max) {
                soc_cm_debug(DK_CM_VERBOSE,
                             "unit %d i2c %s: calibration/range error :requested=%f (max=%f,"
                             "min=%f,step=%f)\n",
                             unit, name, v, row.max, row.min, row.step);
                return SOC_E_PARAM;
            }
            // A nonzero use_max counts down from the maximum, for outputs that fall as the code
            // rises. With the limits above, 2.0 gives code 256 normally and 767 when counted from
            // the top. Fractions of a step are dropped.
            double steps = row.use_max == 0 ? (v - row.min) / row.step : (row.max - v) / row.step;
            uint16_t code = uint16_t(unsigned(steps) & 0x3FF);
            soc_cm_debug(DK_CM_VERBOSE,
                         "unit %d i2c %s: Set V_%s:request=%f dac=0x%x (max=%f,min=%f,step=%f)\n",
                         unit, name, row.name, v, code, row.max, row.min, row.step);
            int rv = writeCode(unit, devno, code);
            // Records the code requested, whatever the bus write returned.
            row.dac_last_val = code;
            return rv;
        }
        case 7: {
            // 0x200 is 512, the middle of the 1024 codes; the row's limits and step play no part.
            int rv = writeCode(unit, devno, 0x200);
            row.dac_last_val = 0x200;
            return rv;
        }
        default:
            soc_cm_debug(DK_CM_VERBOSE, "unit %d i2c %s: ltc1427_ioctl: invalid opcode (%d)\n",
                         unit, name, opcode);
            return 0;
    }
}

int ltc1427_init(int unit, int devno, void *, int) {
    dac_params = nullptr;
    dac_param_len = 0;
    soc_i2c_devdesc_set(unit, devno, "Linear Technology LTC1427 DAC");
    return 0;
}

}  // namespace

soc_i2c_driver_t _soc_i2c_ltc1427_driver = {
    0, 0, I2C_DAC, ltc1427_read, ltc1427_write, ltc1427_ioctl, ltc1427_init, 0};

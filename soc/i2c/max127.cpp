// The MAX127 8-channel 12-bit A/D converter: a conversion per control byte, the range chosen from a
// first sample in the widest range, then an average over soc_i2c_max127_iterations samples.
#include <cstdint>

#include "soc/drv/cm.h"
#include "soc/i2c/devices.h"

// Measures voltages on eight channels, either into a caller's record or, for a negative channel,
// into the shared table with a printed line each. ReadChannel takes one sample in the widest
// range, lets rangeOf pick the narrowest range that suits it, and then averages repeated samples
// taken in that range. Convert performs each sample as two bus transactions, and volts scales the
// result for the range in use. The range number ties the control byte, the scaling and the printed
// text together.
int soc_i2c_max127_iterations = 100;
max127_t max127_vals[8] = {{0, 10.0, -10.0, 0, 0, 0}, {0, 10.0, -10.0, 0, 0, 0},
                           {0, 10.0, -10.0, 0, 0, 0}, {0, 10.0, -10.0, 0, 0, 0},
                           {0, 10.0, -10.0, 0, 0, 0}, {0, 10.0, -10.0, 0, 0, 0},
                           {0, 10.0, -10.0, 0, 0, 0}, {0, 10.0, -10.0, 0, 0, 0}};

namespace {

// Indexed by the range number that rangeOf returns and ctrlOf encodes, so the order of the texts
// must match both.
const char *rangeText(int range) {
    static const char *const texts[] = {"(0-5)", "(+/-5)", "(0-10)", "(+/-10)"};
    return range >= 0 && range < 4 ? texts[range] : "(unknown)";
}

// One conversion of a channel at the record's control byte; -1 on a bus failure (sample 0).
int convert(int unit, int devno, uint8_t ctrl, int channel, uint16_t *sample) {
    uint8_t saddr = soc_i2c_addr(unit, devno);
    i2c_device_t *dev = soc_i2c_device(unit, devno);
    const char *name = soc_i2c_devname(unit, devno);
    *sample = 0;
    if (soc_i2c_write_byte(unit, saddr, ctrl) < 0) {
        soc_cm_print("unit %d i2c %s: could not configure channel %d\n", unit, name, channel);
        return -1;
    }
    if (dev) dev->tbyte += 1;
    uint16_t w;
    // The bytes arrive with the upper eight bits of the sample in the low half of the word and its
    // last four bits at the top. Rotating left by four joins them: 0xC0AB becomes 0x0ABC.
    if (soc_i2c_read_word(unit, saddr, &w) < 0) {
        soc_cm_print("unit %d i2c %s: could not read channel %d\n", unit, name, channel);
        return -1;
    }
    if (dev) dev->rbyte += 2;
    *sample = uint16_t(w << 4 | w >> 12);  // the 12-bit sample into bits 11..0
    return 0;
}

// The channel sits in bits 4 to 6 and the range in bits 2 and 3: channel 3 with range 2 gives 0x80
// | 0x30 | 0x08 = 0xB8.
uint8_t ctrlOf(int channel, int range) {
    return uint8_t(0x80 | channel << 4 | range << 2);
}

int rangeOf(uint16_t sample) {
    int s = sample & 0xFFF;
    // Bit 11 is the sign of the 12-bit sample, so 0xC00 becomes -1024.
    if (s & 0x800) s -= 0x1000;
    // In the widest range a count is about 4.88 mV, which puts these thresholds just inside 5 V. A
    // sample of 1024 is 5 V and needs 0-10, 512 fits 0-5, -512 fits +/-5, and -1024 needs +/-10.
    if (s > 1022) return 2;
    if (s > 2) return 0;
    if (s < -1021) return 3;
    return 1;
}

double volts(uint16_t v, int range) {
    if (v == 0) return 0;
    switch (range) {
        case 0:
            return v * 0.00122;
        case 2:
            return v / 4096.0 * 9.9999744;
        case 1:
            // For a negative sample 4096 - v is its magnitude: 0xC00 leaves 1024, which is -2.5 V
            // here and -5 V in the wider range below.
            return (4096 - int(v)) * -0.00244140625;
        case 3:
            return (4096 - int(v)) * -0.0048828125;
        default:
            return 0;
    }
}

void readChannel(int unit, int devno, int channel, max127_t *rec) {
    rec->val = 0;
    // The extremes start at the opposite ends so that the first sample replaces both. If no sample
    // succeeds they stay there, giving a value of 0 and a delta of -20.
    rec->min = 10.0;
    rec->max = -10.0;
    uint16_t sample;
    (void)convert(unit, devno, ctrlOf(channel, 3), channel, &sample);
    rec->range = uint8_t(rangeOf(sample));
    rec->ctrl = ctrlOf(channel, rec->range);
    int taken = 0;
    for (int i = 0; i < soc_i2c_max127_iterations; ++i) {
        // A bus failure ends the sampling, and the average then covers the samples already taken.
        if (convert(unit, devno, rec->ctrl, channel, &sample) < 0) break;
        double v = volts(sample, rec->range);
        rec->val += v;
        if (v < rec->min) rec->min = v;
        if (v > rec->max) rec->max = v;
        ++taken;
    }
    // Val has been a running sum until now. A single sample is its own average, and skipping zero
    // avoids a division by it.
    if (taken > 1) rec->val /= taken;
    rec->delta = rec->max - rec->min;
}

int max127_read(int, int, uint16_t, uint8_t *, int *) {
    return 0;
}
int max127_write(int, int, uint16_t, uint8_t *, int) {
    return 0;
}

// The channel comes as the opcode; a negative one reads and prints all eight.
int max127_ioctl(int unit, int devno, int channel, void *data, int) {
    if (channel < 0) {
        const char *name = soc_i2c_devname(unit, devno);
        for (int ch = 0; ch < 8; ++ch) {
            max127_t &r = max127_vals[ch];
            readChannel(unit, devno, ch, &r);
            soc_cm_print("%s ch%d: %.3fV\t%s\t%d samples range %.3f..%.3f (delta %.3f)\n", name, ch,
                         r.val, rangeText(r.range), soc_i2c_max127_iterations, r.min, r.max,
                         r.delta);
        }
    } else if (data != nullptr && channel < 8) {
        readChannel(unit, devno, channel, static_cast<max127_t *>(data));
    }
    return 0;
}

int max127_init(int unit, int devno, void *, int) {
    soc_i2c_devdesc_set(unit, devno, "MAX127 A/D Converter");
    return 0;
}

}  // namespace

soc_i2c_driver_t _soc_i2c_max127_driver = {
    0, 0, I2C_ADC, max127_read, max127_write, max127_ioctl, max127_init, 0};

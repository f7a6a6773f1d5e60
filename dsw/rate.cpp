// Storm control (a packet-rate threshold per port and flooding class) and the byte-rate storm
// meters (a token bucket per port and class), with the bucket conversions.
#include "dsw/rate.h"

#include <initializer_list>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/port/port.h"
#include "dsw/records.h"
#include "sal/core/alloc.h"
#include "soc/chip_family.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

namespace {

// Programs two kinds of flood limit and holds the size and rate conversions. Packet limits are one
// register word per port and class; byte meters are one table entry per port and class plus an
// enable bit in a per-port register. StormClass ties a class to its flag, register and table, so
// the same helpers serve all three. Settings live in the hardware alone, so a byte-meter get
// returns the rounded figures and not those passed in. Setters that walk the ports stop at the
// first error and leave earlier ports changed.
constexpr int METER_BUCKETSIZE_MAX = 12;
// Must stay in ascending order: the index is the code, and _dsw_kbits_to_bucket_size counts
// entries to find it.
constexpr uint32_t _dsw_rate_bucket_kbits[METER_BUCKETSIZE_MAX + 1] = {
    32, 65, 131, 262, 524, 1048, 2097, 4194, 8388, 16777, 33554, 67108, 134217};
// Shifted by one against the table above, since code 0 has size 0 here. Codes 14 and 15 also hold
// 0, which keeps each masked 4-bit code within the table.
constexpr uint32_t _dsw_fb_bucket_kbits[16] = {0,    32,   65,    131,   262,   524,    1048, 2097,
                                               4194, 8388, 16777, 33554, 67108, 134217, 0,    0};
constexpr uint32_t kThresholdMax = 0x1ffffff;   // STORM_CONTROL.THRESHOLD, 25 bits
constexpr uint32_t kBandwidthMax = 0x1ffffc0;   // 0x7FFFF refreshes of 64 kbit/s
constexpr uint32_t kMeterRefreshMax = 0x7ffff;  // FP_SC_*_METER_TABLE.REFRESHCOUNT

// One flooding class: its flag, storm-control register, meter enable and meter table.
struct StormClass {
    int flag;
    soc_reg_t reg;
    soc_field_t meter_enable;
    soc_mem_t meter;
};
// In the order broadcast, multicast, DLF of the meters and per-class calls.
constexpr StormClass kBcast = {DSW_RATE_BCAST, BCAST_STORM_CONTROLr, BCAST_ENABLEf,
                               FP_SC_BCAST_METER_TABLEm};
constexpr StormClass kMcast = {DSW_RATE_MCAST, MCAST_STORM_CONTROLr, MCAST_ENABLEf,
                               FP_SC_MCAST_METER_TABLEm};
constexpr StormClass kDlf = {DSW_RATE_DLF, DLFBC_STORM_CONTROLr, DLFBC_ENABLEf,
                             FP_SC_DLF_METER_TABLEm};
constexpr StormClass kMeterOrder[3] = {kBcast, kMcast, kDlf};

// The storm-control word of one class, built from zero; -4 for a threshold wider than its field
// (a negative pps among them), so that it never reaches the field setter's assertion.
int storm_word(int unit, const StormClass &c, int pps, int flags, uint32_t *v) {
    if (uint32_t(pps) > kThresholdMax) return SOC_E_PARAM;
    *v = 0;
    soc_reg_field_set(unit, c.reg, v, ENABLEf, (flags & c.flag) ? 1 : 0);
    soc_reg_field_set(unit, c.reg, v, THRESHOLDf, uint32_t(pps));
    return SOC_E_NONE;
}

int storm_write(int unit, const StormClass &c, int port, int pps, int flags) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(storm_word(unit, c, pps, flags, &v));
    return soc_reg32_write(unit, soc_reg_addr(unit, c.reg, port, 0), v);
}

int storm_read(int unit, const StormClass &c, int port, uint32_t *v) {
    return soc_reg32_read(unit, soc_reg_addr(unit, c.reg, port, 0), v);
}

// The unit is checked before the chip and the port, because both of those look up data of the
// unit. Without the class's own bit in flags the threshold is still written, but with ENABLE 0,
// and class_get then reports 0.
int class_set(int unit, const StormClass &c, int pps, int flags, int port) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (!_dsw_chip_in(unit, CHIP_DOV3)) return SOC_E_UNAVAIL;
    if (!SOC_PORT_VALID(unit, port)) return SOC_E_PORT;
    return storm_write(unit, c, port, pps, flags);
}

int class_get(int unit, const StormClass &c, int *pps, int *flags, int port) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (!_dsw_chip_in(unit, CHIP_DOV3)) return SOC_E_UNAVAIL;
    if (!SOC_PORT_VALID(unit, port)) return SOC_E_PORT;
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(storm_read(unit, c, port, &v));
    *pps = 0;
    *flags = 0;
    if (soc_reg_field_get(unit, c.reg, v, ENABLEf)) {
        *flags = c.flag;
        *pps = int(soc_reg_field_get(unit, c.reg, v, THRESHOLDf));
    }
    return SOC_E_NONE;
}

}  // namespace

// Counts the sizes not above kbits, which gives the index of the first larger one: for 100, the
// sizes 32 and 65 count, so the code is 2 and the bucket 131. An exact size moves up too, 65 also
// giving 2. From 134217 on the count is 13 and is cut to 12.
int _dsw_kbits_to_bucket_size(uint32_t kbits) {
    int n = 0;
    for (uint32_t size : _dsw_rate_bucket_kbits) {
        if (size <= kbits) ++n;
    }
    return n > METER_BUCKETSIZE_MAX ? METER_BUCKETSIZE_MAX : n;
}

uint32_t _dsw_bucket_size_to_kbits(int bucket_size) {
    if (bucket_size < 0 || bucket_size > METER_BUCKETSIZE_MAX) {
        _sal_assert("bucket_size <= METER_BUCKETSIZE_MAX", "rate", __LINE__);
        return 0;
    }
    return _dsw_rate_bucket_kbits[bucket_size];
}

// Code 0 comes out only for 0 kbits, as 32 is the next size. An exact size keeps its own code: 65
// gives 2, 66 gives 3, and a value above 134217 gives 13.
int _dsw_fb_kbits_to_bucketsize(uint32_t kbits) {
    for (int i = 0; i <= 13; ++i) {
        if (_dsw_fb_bucket_kbits[i] >= kbits) return i;
    }
    return 13;
}

uint32_t _dsw_fb_bucketsize_to_kbits(int code) {
    return _dsw_fb_bucket_kbits[code & 15];
}

uint32_t _dsw_fb2_kbits_to_bucket_encoding(uint32_t kbits, int linear) {
    const uint32_t bits = kbits * 1000u;  // 32-bit product, as the chip layer forms it
    // Steps of 32768 bits, rounded up and capped at twelve bits: 100 kbits are 100000 bits, so 4
    // steps, which decode to 131 kbits.
    if (linear) {
        const uint64_t steps = (uint64_t(bits) + 32767) / 32768;
        return steps > 0xfff ? 0xfff : uint32_t(steps);
    }
    if (kbits == 0) return 0;
    if (bits <= 32768) return 1;
    // Finds the range 2^(14+i) < bits <= 2^(15+i). The exponent is i - 1 and the mantissa counts
    // steps of 1/256 of the lower bound: 64 kbits stop at i = 1, and (64000 - 32768) / 128 = 244
    // gives 0x0f4.
    int i = 1;
    while (i <= 16 && uint64_t(bits) > (uint64_t(1) << (15 + i))) ++i;
    // More than 2^30 bits saturate at the largest encoding.
    if (i >= 16) return 0xfff;
    uint32_t e = uint32_t(i - 1);
    const uint64_t base = uint64_t(1) << (14 + i), step = uint64_t(1) << (6 + i);
    uint64_t m = (uint64_t(bits) - base + step - 1) / step;
    // Rounding up can fill the mantissa, which then carries into the exponent: 131 kbits reach m =
    // 256 at e = 1 and become 0x200.
    if (m >= 256) {
        m = 0;
        ++e;
    }
    return e << 8 | uint32_t(m);
}

uint32_t _dsw_fb2_bucket_encoding_to_kbits(uint32_t encoding, int linear) {
    if (linear) return uint32_t(uint64_t(encoding) * 32768 / 1000);
    const uint32_t e = (encoding >> 8) & 0xf, m = encoding & 0xff;
    // The 256 is the implied leading one of the mantissa, so 0x0f4 is 500 << 7 = 64000 bits, or 64
    // kbits. The division below rounds up.
    const uint64_t bits = (uint64_t(256) + m) << (7 + e);
    return uint32_t((bits + 999) / 1000);
}

uint32_t _dsw_rate_refresh(uint32_t kbits_sec, uint32_t max) {
    // Keeps the + 63 below from wrapping past 32 bits. The rounding itself turns 65 kbit/s into 2
    // units, or 128 kbit/s.
    if (kbits_sec > 0xffffffc0u) kbits_sec = 0xffffffc0u;
    const uint32_t r = (kbits_sec + 63) / 64;
    return r > max ? max : r;
}

int dsw_esw_rate_set(int unit, int pps, int flags) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (!_dsw_chip_in(unit, CHIP_DOV3)) return SOC_E_UNAVAIL;
    if (uint32_t(pps) > kThresholdMax) return SOC_E_PARAM;
    const soc_ptype_t &all = SOC_INFO(unit).all;
    for (int i = 0; i < all.num; ++i) {
        const int port = all.port[i];
        SOC_IF_ERROR_RETURN(storm_write(unit, kMcast, port, pps, flags));
        SOC_IF_ERROR_RETURN(storm_write(unit, kBcast, port, pps, flags));
        SOC_IF_ERROR_RETURN(storm_write(unit, kDlf, port, pps, flags));
    }
    return SOC_E_NONE;
}

int dsw_esw_rate_get(int unit, int *pps, int *flags) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (!_dsw_chip_in(unit, CHIP_DOV3)) return SOC_E_UNAVAIL;
    const soc_ptype_t &all = SOC_INFO(unit).all;
    // A pps left as the caller passed it with no class enabled would be taken for a limit.
    *pps = 0;
    *flags = 0;
    if (all.num == 0) return SOC_E_NONE;
    // Only the first port is read, as dsw_esw_rate_set gives the ports the same limit. If the
    // classes differ, *flags collects the enabled ones and *pps is that of the last enabled in the
    // order broadcast, multicast, DLF.
    for (const StormClass &c : {kBcast, kMcast, kDlf}) {
        uint32_t v = 0;
        SOC_IF_ERROR_RETURN(storm_read(unit, c, all.port[0], &v));
        if (soc_reg_field_get(unit, c.reg, v, ENABLEf)) {
            *pps = int(soc_reg_field_get(unit, c.reg, v, THRESHOLDf));
            *flags |= c.flag;
        }
    }
    return SOC_E_NONE;
}

int dsw_esw_rate_bcast_set(int unit, int pps, int flags, int port) {
    return class_set(unit, kBcast, pps, flags, port);
}
int dsw_esw_rate_mcast_set(int unit, int pps, int flags, int port) {
    return class_set(unit, kMcast, pps, flags, port);
}
int dsw_esw_rate_dlfbc_set(int unit, int pps, int flags, int port) {
    return class_set(unit, kDlf, pps, flags, port);
}
int dsw_esw_rate_bcast_get(int unit, int *pps, int *flags, int port) {
    return class_get(unit, kBcast, pps, flags, port);
}
int dsw_esw_rate_mcast_get(int unit, int *pps, int *flags, int port) {
    return class_get(unit, kMcast, pps, flags, port);
}
int dsw_esw_rate_dlfbc_get(int unit, int *pps, int *flags, int port) {
    return class_get(unit, kDlf, pps, flags, port);
}

int dsw_esw_rate_type_set(int unit, dsw_rate_limit_t *rl) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    // The three rates are checked up front, so that a bad DLF rate does not surface after
    // broadcast and multicast were written.
    for (int pps : {rl->bcast_rate, rl->mcast_rate, rl->dlfbc_rate}) {
        if (uint32_t(pps) > kThresholdMax) return SOC_E_PARAM;
    }
    const soc_ptype_t &ether = SOC_INFO(unit).ether;
    for (int i = 0; i < ether.num; ++i) {
        const int port = ether.port[i];
        SOC_IF_ERROR_RETURN(dsw_rate_bcast_set(unit, rl->bcast_rate, rl->flags, port));
        SOC_IF_ERROR_RETURN(dsw_rate_mcast_set(unit, rl->mcast_rate, rl->flags, port));
        SOC_IF_ERROR_RETURN(dsw_rate_dlfbc_set(unit, rl->dlfbc_rate, rl->flags, port));
    }
    return SOC_E_NONE;
}

int dsw_esw_rate_type_get(int unit, dsw_rate_limit_t *rl) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    dsw_rate_limit_t_init(rl);
    const soc_ptype_t &ether = SOC_INFO(unit).ether;
    if (ether.num == 0) return SOC_E_NONE;
    const int port = ether.port[0];
    int flags = 0;
    SOC_IF_ERROR_RETURN(dsw_rate_bcast_get(unit, &rl->bcast_rate, &flags, port));
    rl->flags |= flags;
    SOC_IF_ERROR_RETURN(dsw_rate_mcast_get(unit, &rl->mcast_rate, &flags, port));
    rl->flags |= flags;
    SOC_IF_ERROR_RETURN(dsw_rate_dlfbc_get(unit, &rl->dlfbc_rate, &flags, port));
    rl->flags |= flags;
    return SOC_E_NONE;
}

namespace {

// Builds the entry from zero and clears BUCKETCOUNT, so the new limit does not start from the old
// count. The port number is the table index.
int meter_write(int unit, soc_mem_t mem, int port, uint32_t refresh, uint32_t code) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field32_set(unit, mem, e, REFRESHCOUNTf, refresh);
    soc_mem_field32_set(unit, mem, e, BUCKETSIZEf, code);
    soc_mem_field32_set(unit, mem, e, BUCKETCOUNTf, 0);
    return soc_mem_write(unit, mem, COPYNO_ALL, port, e);
}

int bandwidth_check(int unit, int port) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (!soc_feature(unit, soc_feature_storm_control)) return SOC_E_UNAVAIL;
    return SOC_PORT_VALID(unit, port) ? SOC_E_NONE : SOC_E_PORT;
}

}  // namespace

int dsw_esw_rate_bandwidth_set(int unit, int port, uint32_t flags, uint32_t kbits_sec,
                               uint32_t kbits_burst) {
    SOC_IF_ERROR_RETURN(bandwidth_check(unit, port));
    if (kbits_sec > kBandwidthMax) return SOC_E_PARAM;
    if (kbits_burst > _dsw_rate_bucket_kbits[METER_BUCKETSIZE_MAX]) return SOC_E_PARAM;
    if ((flags & (DSW_RATE_BCAST | DSW_RATE_MCAST | DSW_RATE_DLF)) == 0) return SOC_E_PARAM;
    const uint32_t addr = soc_reg_addr(unit, SC_BYTE_METER_CONFIGr, port, 0);
    uint32_t cfg = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &cfg));
    const uint32_t old = cfg;
    // A zero rate or a zero burst means off: the enable bit is cleared and the entry gets the
    // largest refresh and bucket. Otherwise, 1000 kbit/s with 100 kbits gives refresh 16 and code
    // 2, read back as 1024 and 131.
    const bool off = kbits_sec == 0 || kbits_burst == 0;
    const uint32_t refresh =
        off ? kMeterRefreshMax : _dsw_rate_refresh(kbits_sec, kMeterRefreshMax);
    const uint32_t code =
        off ? uint32_t(METER_BUCKETSIZE_MAX) : uint32_t(_dsw_kbits_to_bucket_size(kbits_burst));
    for (const StormClass &c : kMeterOrder) {
        if (!(flags & uint32_t(c.flag))) continue;
        soc_reg_field_set(unit, SC_BYTE_METER_CONFIGr, &cfg, c.meter_enable, off ? 0 : 1);
        // The meters are written before the register that enables them, so a class is switched on
        // only with its new values in place. An error here returns with the register untouched.
        SOC_IF_ERROR_RETURN(meter_write(unit, c.meter, port, refresh, code));
    }
    if (cfg == old) return SOC_E_NONE;
    return soc_reg32_write(unit, addr, cfg);
}

int dsw_esw_rate_bandwidth_get(int unit, int port, uint32_t flags, uint32_t *kbits_sec,
                               uint32_t *kbits_burst) {
    SOC_IF_ERROR_RETURN(bandwidth_check(unit, port));
    *kbits_sec = 0;
    *kbits_burst = 0;
    uint32_t cfg = 0;
    SOC_IF_ERROR_RETURN(
        soc_reg32_read(unit, soc_reg_addr(unit, SC_BYTE_METER_CONFIGr, port, 0), &cfg));
    // Reports one class only, the first in meter order that flags names. If that one is disabled
    // the loop ends with both results 0, even when a later named class is enabled.
    for (const StormClass &c : kMeterOrder) {
        if (!(flags & uint32_t(c.flag))) continue;
        if (!soc_reg_field_get(unit, SC_BYTE_METER_CONFIGr, cfg, c.meter_enable)) break;
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, c.meter, COPYNO_ALL, port, e));
        *kbits_sec = soc_mem_field32_get(unit, c.meter, e, REFRESHCOUNTf) * 64;
        *kbits_burst =
            _dsw_bucket_size_to_kbits(int(soc_mem_field32_get(unit, c.meter, e, BUCKETSIZEf)));
        break;
    }
    return SOC_E_NONE;
}

// The port rate limits and samplers: the ingress back-pressure meter (pause frames, then
// discard), the egress meter (chip-family slots 71 and 72), the pause levels the ingress meter
// implies, and one-in-N packet sampling on ingress and egress.
#include <algorithm>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/port/port.h"
#include "dsw/rate.h"
#include "soc/chip_family.h"
#include "soc/feature.h"
#include "soc/reg.h"

namespace {

// Programs per-port meters and samplers and turns their registers back into rates and sizes. The
// public calls check the port and what the chip supports, then hand over to the family code, the
// egress ones through the chip driver's slots. The pause levels are not stored separately but
// worked out from the ingress meter's register. Refresh counts, bucket codes and sampling
// thresholds are coarse, so a get can return another value than the one set. Both meter setters
// first clear the old limit and its bucket, and only then write the new one.
constexpr uint32_t kRefreshMax = 0x3ffff;  // REFRESHCOUNT and REFRESH, 18 bits
constexpr uint32_t kSampleMax = 65536;     // one packet in at most 65536

// The discard level as a multiple of the pause level, by DISCARD_THD: 7/4, 3/2, 5/4, 9/8.
uint32_t discard_level(uint32_t p, uint32_t sel) {
    static const uint32_t num[4] = {7, 6, 5, 9};
    static const uint32_t shift[4] = {2, 2, 2, 3};
    // The product is formed before the shift. With p = 1048 and selector 3 this is 9432 >> 3 =
    // 1179.
    return p * num[sel & 3] >> shift[sel & 3];
}

// The resume level as a fraction of the pause level, by RESUME_THD: 3/4, 1/2, 1/4, 1/8.
uint32_t resume_level(uint32_t p, uint32_t sel) {
    static const uint32_t num[4] = {3, 1, 1, 1};
    static const uint32_t shift[4] = {2, 1, 2, 3};
    // With p = 1048 and selector 0 this is 3144 >> 2 = 786.
    return p * num[sel & 3] >> shift[sel & 3];
}

int reg_read(int unit, soc_reg_t reg, int port, uint32_t *v) {
    return soc_reg32_read(unit, soc_reg_addr(unit, reg, port, 0), v);
}

int reg_write(int unit, soc_reg_t reg, int port, uint32_t v) {
    return soc_reg32_write(unit, soc_reg_addr(unit, reg, port, 0), v);
}

// Rate 0 turns the sampler off and clears its threshold, the pairing sampler_get insists on.
// Callers must keep rate within 0 to 65536; a larger one would give threshold 0 with ENABLE set.
int sampler_set(int unit, int port, int rate, soc_reg_t reg) {
    const soc_field_t fields[] = {ENABLEf, THRESHOLDf};
    uint32_t values[] = {0, 0};
    if (rate != 0) {
        values[0] = 1;
        // The quotient for rate 1 is 65536, one more than 0xffff, hence the cap. Integer division
        // makes other rates coarse: 1000 gives 65, which reads back as 1008.
        values[1] = std::min(kSampleMax / uint32_t(rate), 0xffffu);
    }
    return soc_reg_fields32_modify(unit, reg, port, 2, fields, values);
}

int sampler_get(int unit, uint32_t v, soc_reg_t reg, int *rate) {
    const uint32_t threshold = soc_reg_field_get(unit, reg, v, THRESHOLDf);
    if (soc_reg_field_get(unit, reg, v, ENABLEf)) {
        // An enabled sampler that never samples is as inconsistent as a disabled one with a
        // threshold: no rate describes it.
        if (threshold == 0) return SOC_E_INTERNAL;
        *rate = int(kSampleMax / threshold);
        return SOC_E_NONE;
    }
    *rate = 0;
    return threshold != 0 ? SOC_E_INTERNAL : SOC_E_NONE;
}

}  // namespace

static int _dsw_fb_port_rate_ingress_set(int unit, int port, uint32_t kbits_sec,
                                         uint32_t kbits_burst) {
    // Clearing the configuration first stops the old limit before the bucket is emptied, and
    // leaves the limit off if the rate or burst is 0. The new configuration then goes out in a
    // single write.
    SOC_IF_ERROR_RETURN(reg_write(unit, BKPMETERINGCONFIGr, port, 0));
    SOC_IF_ERROR_RETURN(reg_write(unit, BKPMETERINGBUCKETr, port, 0));
    if (kbits_sec == 0 || kbits_burst == 0) return SOC_E_NONE;
    uint32_t v = 0;
    soc_reg_field_set(unit, BKPMETERINGCONFIGr, &v, REFRESHCOUNTf,
                      _dsw_rate_refresh(kbits_sec, kRefreshMax));
    soc_reg_field_set(unit, BKPMETERINGCONFIGr, &v, BKPDISCARD_ENf, 1);
    // This selector and the next are the ones discard_level and resume_level decode. Another
    // DISCARD_THD would also need another fraction than the 8/9 below.
    soc_reg_field_set(unit, BKPMETERINGCONFIGr, &v, DISCARD_THDf, 3);
    soc_reg_field_set(unit, BKPMETERINGCONFIGr, &v, RESUME_THDf, 0);
    // The burst is the discard level; with DISCARD_THD 3 (9/8) the pause level lies at 8/9.
    const uint32_t burst = std::min(kbits_burst, 0x1fffffffu);
    // The cap above keeps burst * 8 within 32 bits. For a burst of 1000 the pause level is 888,
    // which rounds up to code 6 (1048 kbits), so the get reports 1048 * 9 / 8 = 1179.
    const uint32_t pause = burst * 8 / 9;
    soc_reg_field_set(unit, BKPMETERINGCONFIGr, &v, PAUSE_THDf,
                      uint32_t(_dsw_fb_kbits_to_bucketsize(pause)));
    return reg_write(unit, BKPMETERINGCONFIGr, port, v);
}

static int _dsw_fb_port_rate_ingress_get(int unit, int port, uint32_t *kbits_sec,
                                         uint32_t *kbits_burst) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(reg_read(unit, BKPMETERINGCONFIGr, port, &v));
    const uint32_t pause = soc_reg_field_get(unit, BKPMETERINGCONFIGr, v, PAUSE_THDf);
    // Either sign, a clear discard enable or pause code 0, is taken as no limit, and the refresh
    // count is then not reported.
    if (!soc_reg_field_get(unit, BKPMETERINGCONFIGr, v, BKPDISCARD_ENf) || pause == 0) {
        *kbits_sec = 0;
        *kbits_burst = 0;
        return SOC_E_NONE;
    }
    *kbits_sec = soc_reg_field_get(unit, BKPMETERINGCONFIGr, v, REFRESHCOUNTf) * 64;
    *kbits_burst = discard_level(_dsw_fb_bucketsize_to_kbits(int(pause)),
                                 soc_reg_field_get(unit, BKPMETERINGCONFIGr, v, DISCARD_THDf));
    return SOC_E_NONE;
}

static int dsw_dov3_port_rate_ingress_set(int unit, int port, uint32_t kbits_sec,
                                          uint32_t kbits_burst) {
    if (!(SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    return _dsw_fb_port_rate_ingress_set(unit, port, kbits_sec, kbits_burst);
}

static int dsw_dov3_port_rate_ingress_get(int unit, int port, uint32_t *kbits_sec,
                                          uint32_t *kbits_burst) {
    if (!(SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    return _dsw_fb_port_rate_ingress_get(unit, port, kbits_sec, kbits_burst);
}

static int dsw_fb_port_rate_pause_get(int unit, int port, uint32_t *kbits_pause,
                                      uint32_t *kbits_resume) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(reg_read(unit, BKPMETERINGCONFIGr, port, &v));
    // Unlike the ingress get, this looks only at the pause code and not at BKPDISCARD_EN.
    const uint32_t code = soc_reg_field_get(unit, BKPMETERINGCONFIGr, v, PAUSE_THDf);
    if (code == 0) {
        *kbits_pause = 0;
        *kbits_resume = 0;
        return SOC_E_NONE;
    }
    const uint32_t p = _dsw_fb_bucketsize_to_kbits(int(code));
    const uint32_t discard =
        discard_level(p, soc_reg_field_get(unit, BKPMETERINGCONFIGr, v, DISCARD_THDf));
    // Both results are distances below the discard level, not levels. With pause level 1048,
    // DISCARD_THD 3 and RESUME_THD 0, the discard level is 1179 and the resume level 786, so
    // *kbits_pause is 131 and *kbits_resume 393.
    const uint32_t resume =
        resume_level(p, soc_reg_field_get(unit, BKPMETERINGCONFIGr, v, RESUME_THDf));
    *kbits_pause = discard - p;
    *kbits_resume = discard - resume;
    return SOC_E_NONE;
}

int dsw_fb_port_rate_egress_set(int unit, int port, uint32_t kbits_sec, uint32_t kbits_burst) {
    const soc_field_t fields[] = {REFRESHf, THD_SELf};
    uint32_t values[] = {0, 0};
    // The modify names REFRESH and THD_SEL only, where the ingress side rewrites its whole
    // register. A zero rate stops after the two clearing steps.
    SOC_IF_ERROR_RETURN(soc_reg_fields32_modify(unit, EGRMETERINGCONFIGr, port, 2, fields, values));
    SOC_IF_ERROR_RETURN(reg_write(unit, EGRMETERINGBUCKETr, port, 0));
    if (kbits_sec == 0) return SOC_E_NONE;
    values[0] = _dsw_rate_refresh(kbits_sec, kRefreshMax);
    // The size is rounded up to the next code: 100 kbits become code 3, or 131 kbits.
    values[1] = uint32_t(_dsw_fb_kbits_to_bucketsize(kbits_burst));
    return soc_reg_fields32_modify(unit, EGRMETERINGCONFIGr, port, 2, fields, values);
}

int dsw_fb_port_rate_egress_get(int unit, int port, uint32_t *kbits_sec, uint32_t *kbits_burst) {
    // The public egress get does not test its pointers, so the null test belongs here.
    if (kbits_sec == nullptr || kbits_burst == nullptr) return SOC_E_PARAM;
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(reg_read(unit, EGRMETERINGCONFIGr, port, &v));
    const uint32_t code = soc_reg_field_get(unit, EGRMETERINGCONFIGr, v, THD_SELf);
    // Threshold code 0 counts as no limit whatever REFRESH holds, and both results are then 0.
    if (code == 0) {
        *kbits_sec = 0;
        *kbits_burst = 0;
        return SOC_E_NONE;
    }
    *kbits_sec = soc_reg_field_get(unit, EGRMETERINGCONFIGr, v, REFRESHf) * 64;
    *kbits_burst = _dsw_fb_bucketsize_to_kbits(int(code));
    return SOC_E_NONE;
}

static int _dsw_dov3_port_sample_rate_set(int unit, int port, int rate, soc_reg_t reg) {
    return sampler_set(unit, port, rate, reg);
}

static int dsw_dov3_port_sample_rate_set(int unit, int port, int ingress_rate, int egress_rate) {
    // Ingress goes first: if it fails, egress is not touched, and if egress fails, the new ingress
    // rate stays.
    SOC_IF_ERROR_RETURN(
        _dsw_dov3_port_sample_rate_set(unit, port, ingress_rate, SFLOW_ING_THRESHOLDr));
    return _dsw_dov3_port_sample_rate_set(unit, port, egress_rate, SFLOW_EGR_THRESHOLDr);
}

static int dsw_dov3_port_sample_rate_get(int unit, int port, int *ingress_rate, int *egress_rate) {
    if (ingress_rate == nullptr || egress_rate == nullptr) return SOC_E_PARAM;
    uint32_t ing = 0, egr = 0;
    // Both registers are read before either is decoded, so a read error leaves both results
    // unwritten.
    SOC_IF_ERROR_RETURN(reg_read(unit, SFLOW_ING_THRESHOLDr, port, &ing));
    SOC_IF_ERROR_RETURN(reg_read(unit, SFLOW_EGR_THRESHOLDr, port, &egr));
    SOC_IF_ERROR_RETURN(sampler_get(unit, ing, SFLOW_ING_THRESHOLDr, ingress_rate));
    return sampler_get(unit, egr, SFLOW_EGR_THRESHOLDr, egress_rate);
}

int dsw_esw_port_rate_egress_set(int unit, int port, uint32_t kbits_sec, uint32_t kbits_burst) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (!soc_feature(unit, soc_feature_egress_metering)) return SOC_E_UNAVAIL;
    return _mdsw_call<&mdsw_driver_t::mdsw_port_rate_egress_set>(unit, port, kbits_sec,
                                                                 kbits_burst);
}

int dsw_esw_port_rate_egress_get(int unit, int port, uint32_t *kbits_sec, uint32_t *kbits_burst) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (!soc_feature(unit, soc_feature_egress_metering)) return SOC_E_UNAVAIL;
    return _mdsw_call<&mdsw_driver_t::mdsw_port_rate_egress_get>(unit, port, kbits_sec,
                                                                 kbits_burst);
}

// The DiffServ meter of the chips outside "dov3_switch" is not built: none of them is this chip.
int dsw_esw_port_rate_ingress_set(int unit, int port, uint32_t kbits_sec, uint32_t kbits_burst) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (!_dsw_chip_in(unit, CHIP_DOV3)) return SOC_E_UNAVAIL;
    return dsw_dov3_port_rate_ingress_set(unit, port, kbits_sec, kbits_burst);
}

int dsw_esw_port_rate_ingress_get(int unit, int port, uint32_t *kbits_sec, uint32_t *kbits_burst) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (kbits_sec == nullptr || kbits_burst == nullptr) return SOC_E_PARAM;
    if (!_dsw_chip_in(unit, CHIP_DOV3)) return SOC_E_UNAVAIL;
    return dsw_dov3_port_rate_ingress_get(unit, port, kbits_sec, kbits_burst);
}

int dsw_esw_port_rate_pause_set(int unit, int port, uint32_t kbits_pause, uint32_t) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    // The pause level follows from the ingress burst and cannot be set on its own, so only 0 is
    // accepted; the resume argument is ignored.
    return kbits_pause != 0 ? SOC_E_UNAVAIL : SOC_E_NONE;
}

int dsw_esw_port_rate_pause_get(int unit, int port, uint32_t *kbits_pause, uint32_t *kbits_resume) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (kbits_pause == nullptr || kbits_resume == nullptr) return SOC_E_PARAM;
    // The results are zeroed although an error is returned, so a caller that goes on regardless
    // reads no stale levels.
    if (!(SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES)) {
        *kbits_pause = 0;
        *kbits_resume = 0;
        return SOC_E_UNAVAIL;
    }
    return dsw_fb_port_rate_pause_get(unit, port, kbits_pause, kbits_resume);
}

int dsw_esw_port_sample_rate_set(int unit, int port, int ingress_rate, int egress_rate) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (ingress_rate < 0 || egress_rate < 0) return SOC_E_PARAM;
    // Above 65536 the threshold 65536 / rate would be 0: a sampler on that never samples.
    if (uint32_t(ingress_rate) > kSampleMax || uint32_t(egress_rate) > kSampleMax) {
        return SOC_E_PARAM;
    }
    if (!_dsw_chip_in(unit, CHIP_DOV3)) return SOC_E_UNAVAIL;
    return dsw_dov3_port_sample_rate_set(unit, port, ingress_rate, egress_rate);
}

int dsw_esw_port_sample_rate_get(int unit, int port, int *ingress_rate, int *egress_rate) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (ingress_rate == nullptr || egress_rate == nullptr) return SOC_E_PARAM;
    if (!_dsw_chip_in(unit, CHIP_DOV3)) return SOC_E_UNAVAIL;
    return dsw_dov3_port_sample_rate_get(unit, port, ingress_rate, egress_rate);
}

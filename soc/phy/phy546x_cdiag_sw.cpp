// Software cable diagnostics: per pair a test pulse, the echo canceller frozen once the line is
// quiet, its 192 taps read twice at two sampling phases into a 384-point trace; the echo analysis
// finds opens, shorts and crosstalk on the pulsed pairs, then the cable end on the pairs left.
// Every step returns the OR of its error flags; the run goes on after an error and reports it at
// the end.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "sal/core/alloc.h"
#include "sal/core/time.h"
#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy546x.h"

namespace {

// Error flags of a run.
constexpr uint16_t CD_E_MII = 0x0001, CD_E_FAMILY = 0x0008, CD_E_CAPTURE = 0x0020,
                   CD_E_SETUP = 0x0200, CD_E_CROSSING = 0x2000;
// Per-pair status codes.
constexpr int ST_NONE = 0, ST_XTALK = 1, ST_OPEN = 2, ST_SHORT = 4, ST_NOT_MEASURED = 8,
              ST_LINKED = 16;
// A trace interleaves the two phases, so point i belongs to tap i / 2. WAITING and READY are the
// states of a pair in the wait table.
constexpr int TRACE = 384, TAPS = 192, WAITING = -99, READY = 1;

// Threshold tables: the rules to the nearest integer.
struct tables_t {
    // Indexed by tap. t1 and t2 judge echoes and crosstalk of a pulsed pair, t3 the cable end
    // without link and t4 the cable end with link.
    int16_t t1[TAPS], t2[TAPS], t3[TAPS], t4[TAPS];
};
const tables_t &tables() {
    static const tables_t t = [] {
        tables_t v{};
        for (int n = 0; n < TAPS; ++n) {
            v.t1[n] = int16_t(n >= 150 ? 1259 : std::lround(22743.48 * std::pow(0.980844, n)));
            // The plateau lies below the curve over its whole range, so weaker echoes count there:
            // tap 63 needs 3428 in place of 6724.
            v.t2[n] = n >= 63 && n <= 97 ? int16_t(3428) : v.t1[n];
            v.t3[n] = int16_t(n >= 150 ? 158 : std::lround(1743.36 * std::pow(0.984102, n)));
            v.t4[n] = int16_t(n >= 147 ? 71 : std::lround(116.24 * std::pow(0.996695, n)));
        }
        return v;
    }();
    return t;
}

// The weights add up to 4098, close to 4096, so a sum shifted right by 12 is a weighted mean of
// the points.
constexpr int32_t kKernel[11] = {41, 102, 274, 512, 719, 802, 719, 512, 274, 102, 41};

struct family_row_t {
    uint32_t id;
    int family;
};
constexpr family_row_t kFamilies[] = {
    {0x002060A0, 1}, {0x002060B0, 2}, {0x002060C0, 2}, {0x002060D0, 2}, {0x00206100, 2},
    {0x00206150, 2}, {0x00206180, 2}, {0x002061A0, 2}, {0x00206340, 2}, {0x00206350, 2},
    {0x00206360, 2}, {0x002063B0, 2}, {0x0143BCD0, 2}, {0x0143BCF0, 2}, {0x0143BC80, 3},
    {0x0143BC90, 3}, {0x0143BCA0, 3}, {0x0143BCB0, 3}, {0x0143BE80, 3}, {0x0143BE90, 3},
    {0x0143BEA0, 3}, {0x0143BEB0, 3},
};

// The state of one run, shared by its steps. Pairs are numbered as the PHY measures them; the
// crossing map is applied when the results are handed out. The buffer belongs to the caller of the
// run.
struct cdiag_t {
    int unit;
    uint8_t addr;
    int32_t *buf;  // 4 traces of 384 words
    int family;
    int status[4];
    // Trace point of the echo or cable end; it stays at 384 while none is found.
    int index[4];
    int captures[4];
    // First index is the round plus the row offset, second the pair. A retry with row 2 therefore
    // starts with fresh WAITING entries.
    int wait[4][4];
    uint16_t last[4][4][2];
    // Run parameters.
    uint16_t pulse_a[2], pulse_b[2];
    // An echo counts when |x| * den > threshold * num, which keeps the test in integers: family 1
    // triples the table, family 3 halves it.
    int num, den;
    const int16_t *thr;
    int num2, den2;
    uint16_t far_pulse;
    int headroom[4];
};

int32_t *trace(cdiag_t &c, int pair) {
    return c.buf + TRACE * pair;
}

uint16_t cdiag_mii_read(cdiag_t &c, uint8_t reg, uint16_t *v) {
    return soc_miim_read(c.unit, c.addr, reg, v) < 0 ? CD_E_MII : 0;
}
uint16_t cdiag_mii_write(cdiag_t &c, uint8_t reg, uint16_t v) {
    return soc_miim_write(c.unit, c.addr, reg, v) < 0 ? CD_E_MII : 0;
}
// A DSP or expansion word: the selector into 0x17, the data through 0x15 or 0x16.
uint16_t dsp_write(cdiag_t &c, uint16_t sel, uint8_t port, uint16_t v) {
    return cdiag_mii_write(c, 0x17, sel) | cdiag_mii_write(c, port, v);
}
uint16_t dsp_read(cdiag_t &c, uint16_t sel, uint8_t port, uint16_t *v) {
    return cdiag_mii_write(c, 0x17, sel) | cdiag_mii_read(c, port, v);
}

// The low four bits of the second ID word are masked off before the lookup: 0x0143 and 0xBCD2 give
// 0x0143BCD0, family 2.
uint16_t cdiag_phy_family(cdiag_t &c) {
    uint16_t id0 = 0, id1 = 0;
    uint16_t err = cdiag_mii_read(c, 2, &id0) | cdiag_mii_read(c, 3, &id1);
    uint32_t id = (uint32_t(id0) << 16) | (id1 & 0xFFF0);
    c.family = 0;
    for (const family_row_t &r : kFamilies) {
        if (r.id == id) c.family = r.family;
    }
    return c.family == 0 ? uint16_t(err | CD_E_FAMILY) : err;
}

// Link check: 1 when the copper link is up.
int l87(cdiag_t &c) {
    uint16_t v = 0, w = 0;
    uint16_t err = cdiag_mii_read(c, 0x1A, &w);
    err |= cdiag_mii_read(c, 0x11, &v);
    err |= cdiag_mii_read(c, 0x11, &v);
    err |= cdiag_mii_read(c, 0x1A, &w);
    // The last reading of each register decides. Status 0x0F01 passes because bit 0 is ignored,
    // 0x0E00 does not, and a failed access counts as no link.
    return (v & 0x0FFE) == 0x0F00 && !(w & 0x0006) && err == 0 ? 1 : 0;
}

// The auxiliary shadow 0 word with the DSP clock on; *saved gets it as found.
uint16_t dsp_clock_on(cdiag_t &c, uint16_t *saved) {
    uint16_t v = 0;
    uint16_t err = cdiag_mii_write(c, 0x18, 0x0007) | cdiag_mii_read(c, 0x18, &v);
    *saved = v;
    // Clearing the low three bits addresses shadow 0. Callers put the saved word back with the
    // same mask.
    return err | cdiag_mii_write(c, 0x18, uint16_t((v & 0xFFF8) | 0x0800));
}

// Builds the map from measured pair to reported pair. It is the identity without link; with link,
// a word of 0x0021 swaps the first two and gives {1, 0, 2, 3}. A word without bit 0x0020 adds a
// flag that fails the run.
uint16_t l90(cdiag_t &c, int link, int *map) {
    for (int i = 0; i < 4; ++i) map[i] = i;
    if (!link) return 0;
    uint16_t v = 0, w = 0;
    uint16_t err = dsp_clock_on(c, &v);
    err |= dsp_read(c, 0x0005, 0x15, &w);
    if (!(w & 0x0020)) err |= CD_E_CROSSING;
    if (w & 1) std::swap(map[0], map[1]);
    if (w & 2) std::swap(map[2], map[3]);
    return err | cdiag_mii_write(c, 0x18, uint16_t(v & 0xFFF8));
}

// Resets the PHY and brings it into the state the pulse tests need, with the DSP clock on. The
// pulse test calls it again after an empty capture, so it must not depend on what an earlier step
// left behind.
uint16_t l78(cdiag_t &c) {
    uint16_t ctrl = 0, a = 0, v = 0;
    uint16_t err = cdiag_mii_write(c, 0, 0x8000);
    err |= cdiag_mii_read(c, 0, &ctrl);
    err |= cdiag_mii_write(c, 0, uint16_t(ctrl | 0x1000));
    err |= cdiag_mii_read(c, 4, &a);
    // Drops the 10 and 100 Mb/s abilities. The next write leaves the gigabit ones in register 9
    // clear as well, so a partner finds no speed to agree on.
    err |= cdiag_mii_write(c, 4, uint16_t(a & 0xFC1F));
    err |= cdiag_mii_write(c, 9, 0x1800);
    err |= cdiag_mii_write(c, 0x18, 0x0007);
    err |= cdiag_mii_read(c, 0x18, &v);
    err |= cdiag_mii_write(c, 0x18, uint16_t((v | 0x0800) & 0xFFF8));
    if (c.family == 3) {
        err |= cdiag_mii_write(c, 0x18, 0x0282);
        err |= dsp_write(c, 0x0F2B, 0x15, 0x0040);
    }
    err |= cdiag_mii_write(c, 0, uint16_t(ctrl | 0x1200));
    // Ends the negotiation restarted just before and forces gigabit mode.
    err |= cdiag_mii_write(c, 0, 0x0040);
    err |= dsp_write(c, 0x8005, 0x15, 0x3000);
    err |= dsp_write(c, 0x001A, 0x15, 0x8000);
    err |= cdiag_mii_write(c, 0x1E, 0x0080);
    err |= dsp_write(c, 0x001F, 0x15, 0x0480);
    err |= dsp_write(c, 0x8004, 0x15, 0x0040);
    err |= dsp_write(c, 0x800C, 0x15, 0x0040);
    err |= dsp_write(c, 0x8100, 0x16, 0x0002);
    err |= dsp_write(c, 0x9000, 0x16, 0x0004);
    return err | dsp_write(c, 0x8300, 0x16, 0x0000);
}

// Mode 0 pulses one pair: 0x3000 goes out through 0x8005, then 0x2000 to the pair's own word,
// 0x4005 for pair 2. Mode 1 sends 0x2000 through 0x8005, and mode -1 leaves 0x3000 there.
uint16_t cdiag_pulse_start(cdiag_t &c, int mode, int pair, uint16_t w1, uint16_t w2) {
    uint16_t err = dsp_write(c, 0x8000, 0x15, w1);
    err |= dsp_write(c, 0x8100, 0x15, w2);
    err |= dsp_write(c, 0x000B, 0x15, 0x8000);
    if (mode == 0) {
        err |= dsp_write(c, 0x8005, 0x15, 0x3000);
        err |= dsp_write(c, uint16_t(((pair & 3) << 13) | 5), 0x15, 0x2000);
    } else {
        err |= dsp_write(c, 0x8005, 0x15, mode == 1 ? 0x2000 : 0x3000);
    }
    err |= cdiag_mii_write(c, 9, 0x9000);
    err |= cdiag_mii_write(c, 9, 0x9800);
    // The capture that follows modes 0 and 1 needs the line settled. Mode -1 skips the wait
    // because its caller polls the level itself.
    if (mode >= 0) sal_usleep(20000);
    return err;
}

uint16_t quiet_level(cdiag_t &c, int pair, uint16_t *r) {
    return dsp_read(c, uint16_t((pair << 13) | 2), 0x15, r);
}

// Waits for the four lines to go quiet, up to 3150 rounds. A pair needs five readings in a row at
// or below the limit, and one louder reading starts its count again. Pairs that never get there
// are left out of the later tests.
uint16_t l119(cdiag_t &c) {
    uint16_t w1 = 0xF8EF, w2 = 0x0100, limit = 10;
    if (c.family == 1) {
        w2 = 0x0400, limit = 6;
    } else if (c.family != 2 && c.family != 3) {
        return CD_E_FAMILY;
    }
    uint16_t err = cdiag_pulse_start(c, -1, 0, w1, w2);
    int count[4] = {}, quiet = 0;
    bool done[4] = {};
    for (int poll = 0; poll < 42 * 75 && quiet < 4; ++poll) {
        for (int p = 0; p < 4; ++p) {
            uint16_t r = 0;
            err |= quiet_level(c, p, &r);
            if (done[p]) continue;
            count[p] = r > limit ? 0 : count[p] + 1;
            if (count[p] > 4) done[p] = true, ++quiet;
        }
    }
    for (int p = 0; p < 4; ++p) {
        if (!done[p]) c.status[p] = ST_NOT_MEASURED;
    }
    return err;
}

}  // namespace

int32_t cdiag_tap_decode(int family, int tap, uint16_t high, uint16_t low, uint16_t *err) {
    int width;
    switch (family) {
        case 1:
            width = tap < 64 ? 19 : 16;
            break;
        case 2:
            width = tap < 64 ? 17 : 14;
            break;
        case 3:
            width = tap < 32 ? 17 : tap < 64 ? 16 : tap < 96 ? 15 : tap < 128 ? 14 : 13;
            break;
        default:
            *err |= CD_E_FAMILY;
            return 0;
    }
    // Up to 15 bits sit in the low word; wider values take their upper bits from the high word.
    // For a 17-bit tap, high 3 and low 0x7FFF give 0x1FFFF, which is -1, while high 1 and low 0
    // give 32768.
    uint32_t raw = width <= 15
                       ? uint32_t(low) & ((1u << width) - 1)
                       : ((uint32_t(high) & ((1u << (width - 15)) - 1)) << 15) | (low & 0x7FFFu);
    uint32_t sign = 1u << (width - 1);
    return raw & sign ? int32_t(raw) - int32_t(1u << width) : int32_t(raw);
}

namespace {

// Captures a pair's taps into dest[2t]; true when any was non-zero.
bool cdiag_tap_capture(cdiag_t &c, int pair, int32_t *dest, uint16_t *err) {
    uint16_t sel = uint16_t((pair << 13) | 0x300), v = 0;
    *err |= dsp_read(c, sel, 0x16, &v);
    *err |= cdiag_mii_write(c, 0x16, uint16_t(v | 0x0080));
    *err |= cdiag_mii_write(c, 0x16, uint16_t((v | 0x0800) & 0xFBFF));
    bool any = false;
    // The reads step through the taps by themselves, low word before high, so no other access to
    // the PHY may come between them.
    for (int t = 0; t < TAPS; ++t) {
        uint16_t low = 0, high = 0;
        *err |= cdiag_mii_read(c, 0x15, &low);
        *err |= cdiag_mii_read(c, 0x15, &high);
        int32_t x = cdiag_tap_decode(c.family, t, high, low, err);
        // Added, not stored: the trace must be zero before a first capture, and the link-up test
        // uses this to sum three captures.
        dest[2 * t] += x;
        any = any || x != 0;
    }
    return any;
}

// The offset of one capture's parity, from its last 20 words, taken out of its 192 words.
void cdiag_dc_remove(int32_t *words) {
    // The last 20 taps serve as the baseline. The shift rounds down: a sum of 50 gives an offset
    // of 2, a sum of -50 gives -3.
    int64_t s = 0;
    for (int i = 344; i <= 382; i += 2) s += words[i];
    int32_t offset = int32_t(((s * 256) / 20) >> 8);
    for (int i = 0; i <= 382; i += 2) words[i] -= offset;
}

// Walks the phase one step at a time with both ends written, so 0 to 32 sends 0x8000 up to 0x8800.
// 32 is half of the 64 steps, which puts the second capture's points between those of the first.
uint16_t cdiag_phase_ramp(cdiag_t &c, int from, int to) {
    uint16_t err = cdiag_mii_write(c, 0x17, 0x000B);
    int a = from & 0x3F, b = to & 0x3F, step = a <= b ? 1 : -1;
    for (int i = a;; i += step) {
        err |= cdiag_mii_write(c, 0x15, uint16_t((i << 6) | 0x8000));
        if (i == b) break;
    }
    return err;
}

uint16_t freeze(cdiag_t &c, int pair, bool on) {
    uint16_t v = 0;
    uint16_t err = dsp_read(c, uint16_t((pair << 13) | 0x300), 0x16, &v);
    return err | cdiag_mii_write(c, 0x16, on ? uint16_t(v | 0x0002) : uint16_t(v & ~0x0002));
}

// Takes up to two captures of the pairs from first upward, one per sampling phase. A pair joins a
// round once its level is within limit; failed reports an all-zero capture, all_done that each of
// these pairs has both captures.
uint16_t cdiag_capture_pairs(cdiag_t &c, int first, int limit, int row, int mode, int *all_done,
                             int *failed) {
    // The first pulsed pair gets the long wait. The loop includes the bound, so this means 477 or
    // 9 polls.
    int bound = mode == 0 && first == 0 ? 476 : 8;
    *failed = 0;
    bool listen[4] = {};
    for (int p = first; p < 4; ++p) {
        int s = c.status[p];
        // Pairs with two good captures keep them through a retry. Mode 1 looks for the cable end,
        // so pairs with a known fault are passed over.
        listen[p] = s != ST_NOT_MEASURED && c.captures[p] < 2 &&
                    !(mode == 1 && (s == ST_XTALK || s == ST_OPEN || s == ST_SHORT));
    }
    uint16_t v = 0;
    uint16_t err = cdiag_mii_write(c, 0x18, 0x0007) | cdiag_mii_read(c, 0x18, &v);
    if (!(v & 0x0800)) err |= CD_E_SETUP;
    for (int r = 1; r >= 0; --r) {
        int(&wait)[4] = c.wait[r + row];
        for (int poll = 0; poll <= bound; ++poll) {
            bool all = true;
            for (int p = first; p < 4; ++p) {
                uint16_t a = 0, b = 0;
                // The level is read on both sides of the freeze. Only if both readings are within
                // the limit was the line quiet when the taps stopped, and the pair stays frozen;
                // otherwise it runs on until the next poll.
                err |= quiet_level(c, p, &a);
                err |= freeze(c, p, true);
                err |= quiet_level(c, p, &b);
                c.last[r + row][p][0] = a, c.last[r + row][p][1] = b;
                if (listen[p] && wait[p] == WAITING && int16_t(a) <= limit && int16_t(b) <= limit) {
                    wait[p] = READY;
                }
                if (!(listen[p] && wait[p] == READY)) err |= freeze(c, p, false);
                if (listen[p] && wait[p] != READY) all = false;
            }
            if (all) break;
        }
        // Takes the pulse setting back to 0x3000 while the taps are read; the 0x2000 writes below
        // restore it for the second round.
        err |= dsp_write(c, 0x8005, 0x15, 0x3000);
        for (int p = first; p < 4; ++p) {
            if (!listen[p]) continue;
            if (wait[p] != READY) {
                listen[p] = false;
                continue;
            }
            int32_t *x = trace(c, p);
            // The first capture fills the odd points, the second the even ones, so the two phases
            // interleave into one trace.
            int32_t *dest = c.captures[p] == 0 ? x + 1 : x;
            bool any = cdiag_tap_capture(c, p, dest, &err);
            err |= freeze(c, p, false);
            cdiag_dc_remove(dest);
            // A capture of zeros is no measurement: the pair leaves this call and its wait entry
            // is reopened.
            if (any) {
                ++c.captures[p];
            } else {
                *failed = 1;
                wait[p] = WAITING;
                listen[p] = false;
            }
        }
        if (r == 1) {
            err |= cdiag_phase_ramp(c, 0, 32);
            if (mode == 0) {
                err |= dsp_write(c, uint16_t(((first & 3) << 13) | 5), 0x15, 0x2000);
            } else if (mode == 1) {
                err |= dsp_write(c, 0x8005, 0x15, 0x2000);
            } else {
                err |= CD_E_SETUP;
            }
            sal_usleep(20000);
        } else {
            err |= cdiag_phase_ramp(c, 32, 0);
        }
    }
    *all_done = 1;
    // Half a trace is useless and later captures add to what is there, so an incomplete pair
    // starts again from zero.
    for (int p = first; p < 4; ++p) {
        if (c.captures[p] != 2) {
            c.captures[p] = 0;
            std::memset(trace(c, p), 0, sizeof(int32_t) * TRACE);
            *all_done = 0;
        }
    }
    return err;
}

void clear_captures(cdiag_t &c) {
    std::memset(c.buf, 0, sizeof(int32_t) * TRACE * 4);
    for (int p = 0; p < 4; ++p) {
        c.captures[p] = 0;
        for (int r = 0; r < 4; ++r) c.wait[r][p] = WAITING;
    }
}

int32_t iabs(int32_t v) {
    return v < 0 ? -v : v;
}

// Size of the signed sum around point i, clipped to the trace. From point g on, a sum below lim /
// d gives -1, which rejects a spike that its neighbours cancel.
int cdiag_window_sum(cdiag_t &c, int pair, int i, int64_t lim, int64_t d, int e, int f, int g) {
    const int32_t *x = trace(c, pair);
    int64_t s = 0;
    for (int j = i - e < 0 ? 0 : i - e; j <= (i + f > 383 ? 383 : i + f); ++j) s += x[j];
    int64_t a = s < 0 ? -s : s;
    if (i >= g && a * d < lim) return -1;
    return int(a);
}

// How many times the trace could grow before a point reaches its limit, rounded down: 12000
// against 50000 gives 4. An all-zero trace gives 32767.
int cdiag_headroom(cdiag_t &c, int pair) {
    const int32_t *x = trace(c, pair);
    int h = 32767;
    for (int i = 0; i < TRACE; ++i) {
        if (x[i] == 0) continue;
        int lim;
        if (c.family == 1) {
            lim = i < 128 ? 200000 : 24000;
        } else if (c.family == 2) {
            lim = i < 128 ? 50000 : 6000;
        } else {
            // The limits follow the tap widths of the decoder and stay below the largest value: a
            // 17-bit tap reaches 65535 and gets 50000, a 13-bit one 4095 and gets 2500.
            lim = i < 64 ? 50000 : i < 128 ? 25000 : i < 192 ? 12000 : i < 256 ? 6000 : 2500;
        }
        int v = lim / iabs(x[i]);
        if (v < h) h = v;
    }
    return h;
}

// Judges pair k by its own echo and the higher pairs by what they picked up from k. Lower pairs
// need no second look, since k was listening when they were pulsed.
uint16_t cdiag_echo_detect(cdiag_t &c, int k) {
    const int16_t *t1 = tables().t1;
    const int64_t num = c.num, den = c.den;
    for (int p = k; p < 4; ++p) {
        if (c.status[p] == ST_NOT_MEASURED) continue;
        if (c.captures[p] != 2) {
            c.status[p] = ST_NOT_MEASURED;
            continue;
        }
        const int32_t *x = trace(c, p);
        if (p == k) {
            // Crosstalk found during an earlier pulse stands; it is not replaced by open or short.
            if (c.status[p] != ST_XTALK) {
                int found = -1;
                for (int i = 8; i < TRACE && found < 0; ++i) {
                    int64_t lim = int64_t(c.thr[i / 2]) * num;
                    if (x[i] * den > lim || x[i] * den < -lim) found = i;
                }
                if (found >= 0) {
                    // The strongest point from the first crossing on gives sign and place. The
                    // thresholds never rise with distance, so that point crosses its own limit
                    // too, and the error branch is a guard.
                    int peak = found;
                    for (int j = found; j < TRACE; ++j) {
                        if (iabs(x[j]) > iabs(x[peak])) peak = j;
                    }
                    int64_t lim = int64_t(c.thr[peak / 2]) * num;
                    if (x[peak] * den > lim) {
                        c.status[p] = ST_OPEN;
                    } else if (x[peak] * den < -lim) {
                        c.status[p] = ST_SHORT;
                    } else {
                        return CD_E_SETUP;
                    }
                    c.index[p] = peak;
                }
            }
        } else {
            auto window = [&](int i) {
                return cdiag_window_sum(c, p, i, int64_t(t1[i / 2]) * 5 * num, 5 * den, 4, 4, 200);
            };
            int found = -1;
            for (int i = 0; i < TRACE && found < 0; ++i) {
                // A listening pair needs a fifth of the curve at the point itself plus a strong
                // enough sum around it. In family 2, point 300 takes |x| of at least 252 and,
                // being past 200, a nine-point sum of at least 1259.
                if (int64_t(t1[i / 2]) * num < int64_t(iabs(x[i])) * den * 5 && window(i) != -1) {
                    found = i;
                }
            }
            if (found >= 0) {
                int peak = found;
                for (int j = found + 1; j < TRACE; ++j) {
                    if (iabs(x[j]) > iabs(x[peak]) && window(j) != -1) peak = j;
                }
                // Crosstalk involves both pairs, and it overrides open or short. If either already
                // has it, the place nearer to the PHY is kept.
                for (int q : {p, k}) {
                    if (c.status[q] != ST_XTALK || peak < c.index[q]) {
                        c.status[q] = ST_XTALK;
                        c.index[q] = peak;
                    }
                }
            }
        }
        // Polarity check of families 1 and 2.
        int e = c.index[p];
        // The range keeps the accesses around e inside the trace and skips pairs still at 384. Six
        // points grown around the peak vote with their sign, the 20 points from e + 6 on with the
        // opposite sign.
        if ((c.family == 1 || c.family == 2) && e > 120 && e < 200) {
            int lo = e, hi = e, pos = x[e] >= 0 ? 1 : 0, neg = 1 - pos;
            int64_t lim = 400 * num;
            for (int n = 0; n < 6; ++n) {
                int32_t v;
                if (iabs(x[lo - 1]) < iabs(x[hi + 1])) {
                    v = x[++hi];
                } else {
                    v = x[--lo];
                }
                if (v * den > lim) ++pos;
                if (v * den < -lim) ++neg;
            }
            for (int j = e + 6; j <= e + 25 && j < TRACE; ++j) {
                if (x[j] * den > lim) ++neg;
                if (x[j] * den < -lim) ++pos;
            }
            // The state flips on at least 12 votes and a lead of more than 8: a short with 14
            // positive and 3 negative votes becomes an open.
            if (c.status[p] == ST_SHORT && pos > 11 && neg + 8 < pos) {
                c.status[p] = ST_OPEN;
            } else if (c.status[p] == ST_OPEN && neg > 11 && pos + 8 < neg) {
                c.status[p] = ST_SHORT;
            }
        }
    }
    // A faulty pair reports 32767 so that it does not hold down the level chosen for the far-end
    // test.
    c.headroom[k] = c.status[k] == ST_NONE ? cdiag_headroom(c, k) : 32767;
    return 0;
}

uint16_t cdiag_pulse_test(cdiag_t &c) {
    switch (c.family) {
        case 1:
            c.pulse_a[0] = c.pulse_b[0] = 0xF8AB, c.pulse_a[1] = 0x0180, c.pulse_b[1] = 0x0080;
            c.num = 3, c.den = 1, c.thr = tables().t2;
            break;
        case 2:
            c.pulse_a[0] = c.pulse_b[0] = 0xF8AB, c.pulse_a[1] = 0x0100, c.pulse_b[1] = 0x0020;
            c.num = 1, c.den = 1, c.thr = tables().t2;
            break;
        case 3:
            c.pulse_a[0] = c.pulse_b[0] = 0xF8AB, c.pulse_a[1] = c.pulse_b[1] = 0x0100;
            c.num = 1, c.den = 2, c.thr = tables().t1;
            break;
        default:
            return CD_E_FAMILY;
    }
    uint16_t err = 0;
    // Pulses one pair at a time. Pairs still incomplete after the retries are marked as not
    // measured by the echo detection, which also keeps them from being pulsed later.
    for (int k = 0; k < 4; ++k) {
        clear_captures(c);
        if (c.status[k] == ST_NOT_MEASURED) continue;
        int done = 0, failed = 0;
        err |= cdiag_pulse_start(c, 0, k, c.pulse_a[0], c.pulse_a[1]);
        err |= cdiag_capture_pairs(c, k, 0, 0, 0, &done, &failed);
        // All-zero taps call for a new reset before the second try; a second failure is recorded,
        // yet the run goes on.
        if (failed) {
            err |= l78(c);
            err |= cdiag_pulse_start(c, 0, k, c.pulse_a[0], c.pulse_a[1]);
            err |= cdiag_capture_pairs(c, k, 0, 0, 0, &done, &failed);
            if (failed) err |= CD_E_CAPTURE;
        }
        if (!done) {
            if (failed) {
                err |= l78(c);
                err |= cdiag_pulse_start(c, 0, k, c.pulse_a[0], c.pulse_a[1]);
                err |= cdiag_capture_pairs(c, k, 0, 2, 0, &done, &failed);
            } else {
                // Here the taps were fine but a line stayed too loud, so the second pulse setting
                // is tried with a limit of 5 in place of 0.
                err |= cdiag_pulse_start(c, 0, k, c.pulse_b[0], c.pulse_b[1]);
                err |= cdiag_capture_pairs(c, k, 5, 2, 0, &done, &failed);
            }
        }
        err |= cdiag_echo_detect(c, k);
    }
    return err;
}

// Cable end: from the far end toward the PHY, the last reflection above the attenuation curve.
void cdiag_far_end_detect(cdiag_t &c, int mode) {
    const int16_t *t = mode == 0 ? tables().t3 : tables().t4;
    for (int p = 0; p < 4; ++p) {
        // Pairs with a fault keep the index of their echo, which is already the place to report.
        if (c.status[p] != ST_NONE && c.status[p] != ST_LINKED) continue;
        if (mode == 0 && c.captures[p] < 2) {
            c.status[p] = ST_NOT_MEASURED;
            continue;
        }
        const int32_t *x = trace(c, p);
        auto y = [&](int i) {
            int64_t s = 0;
            for (int k = -5; k <= 5; ++k) {
                if (i + k < 0 || i + k > 383) continue;
                int64_t v = int64_t(kKernel[k + 5]) * x[i + k];
                s += v < 0 ? -v : v;
            }
            // Rounded mean of the magnitudes, so reflections of either sign count alike.
            return (s + 2048) >> 12;
        };
        int found = -1;
        for (int i = 383; i >= 8 && found < 0; --i) {
            if (y(i) * c.num2 > int64_t(t[i / 2]) * c.den2) found = i;
        }
        if (found < 0) continue;
        // Coming from the far side, the scan meets the tail of the reflection first, so the peak
        // is sought a few points nearer to the PHY, but not below 10. From 60 without link it
        // looks back to 48.
        int b;
        if (found < 48) {
            b = found - 6;
        } else if (found < 96) {
            b = found - (mode == 0 ? 12 : 10);
        } else {
            b = found - 12;
        }
        if (b < 10) b = 10;
        int peak = found;
        for (int j = found - 1; j >= b; --j) {
            if (y(j) > y(peak)) peak = j;
        }
        c.index[p] = peak;
    }
}

// Link up: three captures of every pair added, averaged, copied into both phases.
uint16_t cdiag_capture_average(cdiag_t &c) {
    uint16_t err = 0;
    for (int n = 0; n < 3; ++n) {
        for (int p = 0; p < 4; ++p) {
            uint16_t r = 0;
            err |= quiet_level(c, p, &r);
            (void)cdiag_tap_capture(c, p, trace(c, p) + 1, &err);
        }
    }
    for (int p = 0; p < 4; ++p) {
        int32_t *x = trace(c, p);
        // Divides the sum of three with eight extra bits: 100 becomes 33. The phase is not moved
        // on a live link, so both points of a tap get the same value.
        for (int t = 0; t < TAPS; ++t)
            x[2 * t + 1] = int32_t((int64_t(x[2 * t + 1]) * 256 / 3) >> 8);
        cdiag_dc_remove(x + 1);
        for (int t = 0; t < TAPS; ++t) x[2 * t] = x[2 * t + 1];
    }
    return err;
}

uint16_t cdiag_far_end_test(cdiag_t &c, int mode) {
    int g = 32767;
    for (int p = 0; p < 4; ++p) {
        if (c.status[p] == ST_NONE && c.headroom[p] < g) g = c.headroom[p];
    }
    // The weakest headroom among the fault-free pairs sets the pulse for all four. In mode 0 the
    // threshold factor follows it: headroom 4 or more, 3, 2 and less give 4, 3, 2 and 1 in
    // families 2 and 3.
    int row = g >= 4 ? 3 : g == 3 ? 0 : g == 2 ? 1 : 2;
    static const uint16_t pulses[4] = {0xF8D2, 0xF8C4, 0xF8AB, 0xF8DD};
    static const int den23[4][2] = {{3, 4}, {2, 4}, {1, 4}, {4, 4}};
    static const int den1[4][2] = {{12, 20}, {8, 20}, {4, 20}, {16, 20}};
    c.far_pulse = pulses[row];
    if (c.family == 1) {
        c.num2 = 9, c.den2 = den1[row][mode];
    } else {
        c.num2 = mode == 0 ? 6 : 2, c.den2 = den23[row][mode];
    }
    uint16_t err = 0;
    if (c.family == 3) err |= dsp_write(c, 0x0F2B, 0x15, 0x0000);
    clear_captures(c);
    if (mode == 0) {
        int done = 0, failed = 0;
        err |= cdiag_pulse_start(c, 1, 0, c.far_pulse, 0x0800);
        err |= cdiag_capture_pairs(c, 0, 75, 0, 1, &done, &failed);
    } else {
        err |= cdiag_capture_average(c);
    }
    cdiag_far_end_detect(c, mode);
    return err;
}

// With link the PHY is neither reset nor pulsed, and the clock word is put back. Without link the
// order matters: reset, quiet check, pulses, then the far end, which needs the states and headroom
// found before it.
uint16_t cdiag_run(cdiag_t &c, int *status, int *length) {
    for (int p = 0; p < 4; ++p) {
        c.index[p] = TRACE;
        c.status[p] = ST_NONE;
        c.headroom[p] = 32767;
    }
    uint16_t err = cdiag_phy_family(c);
    // Without the family's parameters nothing is pulsed or measured.
    if (err & CD_E_FAMILY) return err;
    int link = l87(c);
    int map[4];
    err |= l90(c, link, map);
    if (link) {
        for (int &s : c.status) s = ST_LINKED;
        uint16_t v = 0;
        err |= dsp_clock_on(c, &v);
        err |= cdiag_far_end_test(c, 1);
        err |= cdiag_mii_write(c, 0x18, uint16_t(v & 0xFFF8));
    } else {
        uint16_t v = 0;
        err |= l78(c);
        err |= l119(c);
        err |= cdiag_pulse_test(c);
        err |= cdiag_far_end_test(c, 0);
        // A reset takes the PHY out of the test mode.
        err |= cdiag_mii_write(c, 0, 0x8000);
        err |= cdiag_mii_read(c, 0, &v);
    }
    for (int p = 0; p < 4; ++p) {
        // A pair not measured (the line never went quiet, too few captures) gets -99 cm,
        // which rounds to 0 m; its state "Unknown" says that it was not measured.
        int cm = -99;
        if (c.status[p] != ST_NOT_MEASURED) {
            // A point stands for 411.5 mm, less a fixed 4727 mm: point 100 gives 3642 cm. Points
            // up to 11 come out negative and become 0, and an untouched index of 384 gives 15328
            // cm.
            cm = (c.index[p] * 823 / 2 - 4727) / 10;
            if (cm < 0) cm = 0;
        }
        status[map[p]] = c.status[p];
        length[map[p]] = cm;
    }
    return err;
}

}  // namespace

// The caller must hold the MII lock for the whole run. The buffer is freed before the error check,
// so neither way out leaks it, and after an error the pair entries are not written.
int phy_5464_cable_diag_sw(int unit, int phy_addr, cable_diag_report_t *report) {
    auto *buf = static_cast<int32_t *>(sal_alloc(sizeof(int32_t) * TRACE * 4, "cdiag_taps"));
    if (buf == nullptr) return SOC_E_MEMORY;
    report->len_tolerance = 0;
    report->npairs = 4;
    report->state = CABLE_STATE_OK;
    cdiag_t c{};
    c.unit = unit;
    c.addr = uint8_t(phy_addr & 0xFF);
    c.buf = buf;
    int status[4] = {}, length[4] = {};
    uint16_t err = cdiag_run(c, status, length);
    sal_free(buf);
    if (err != 0) {
        soc_cm_debug(DK_CM_WARN | DK_CM_VERBOSE, "Cable Diag return code = %d\n", err);
        return SOC_E_FAIL;
    }
    int result = 0;
    for (int i = 0; i < 4; ++i) {
        int s;
        switch (status[i]) {
            case ST_NONE:
                s = CABLE_STATE_OK;
                break;
            case ST_LINKED:
                s = CABLE_STATE_OK;
                // One linked pair is enough for result 1, which tells the caller not to set up the
                // PHY again.
                result = 1;
                break;
            case ST_OPEN:
                s = CABLE_STATE_OPEN;
                break;
            case ST_SHORT:
                s = CABLE_STATE_SHORT;
                break;
            case ST_XTALK:
                s = CABLE_STATE_CROSSTALK;
                break;
            default:
                s = CABLE_STATE_UNKNOWN;
                break;
        }
        report->pair_state[i] = s;
        // The highest code wins: open on one pair and short on another report short, and an
        // unknown pair outranks them all.
        if (s > report->state) report->state = s;
        report->pair_len[i] = (length[i] + 50) / 100;
    }
    return result;
}

// The counter store and "show counters" (see counter.h).
#include "shell/packet/counter.h"

#include <cstdio>
#include <cstring>

#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "shell/util.h"
#include "soc/counter/counter.h"
#include "soc/drv/control.h"
#include "soc/property.h"
#include "soc/reg.h"

namespace {

// Remembers a 64-bit value per counter and unit, and prints counters as value, change since that
// remembered value, and rate. The store is allocated by the first write for a unit, and both
// setter and getter find a slot through soc_counter_idx_get. do_show_counter reads the current
// value, subtracts the stored one and stores the new one, so showing a counter moves its baseline.
// do_resync_counters and counter_val_set_by_port move baselines without printing, and
// do_show_counters walks the ports and their counter maps. Nothing here takes a lock around the
// shared store.
constexpr int kUnits = 18;
uint64_t *counter_val[kUnits];

// 32-bit and 64-bit counters share one array of 64-bit slots, so the sum is the number of slots,
// not of bytes.
int store_size(int unit) {
    return SOC_CONTROL(unit)->counter_ctrs32 + SOC_CONTROL(unit)->counter_ctrs64;
}

bool port_in(pbmp_t pbmp, int port) {
    // Bitmap words hold 32 ports each: port 33 is bit 1 of pbits[1]. The range test comes first,
    // so a port outside 0-63 never indexes the array.
    return port >= 0 && port < 64 && (pbmp.pbits[port / 32] & (1u << (port % 32))) != 0;
}

// Each element of a register: all of an array's, else element 0.
int elements(int unit, soc_reg_t reg) {
    return SOC_REG_IS_ARRAY(unit, reg) ? SOC_REG_NUMELS(unit, reg) : 1;
}

}  // namespace

void counter_val_set(int unit, int port, soc_reg_t ctr_reg, int ar_idx, uint64_t val) {
    if (unit < 0 || unit >= kUnits) return;
    int n = store_size(unit);
    // The first write for a unit creates its store. The zero fill matters: a counter never written
    // reads as 0, so its first show reports the whole value as change. If the allocation fails the
    // value is dropped and the next write tries again.
    if (counter_val[unit] == nullptr) {
        counter_val[unit] = static_cast<uint64_t *>(sal_alloc(n * sizeof(uint64_t), "save_ctrs"));
        if (counter_val[unit] == nullptr) return;
        std::memset(counter_val[unit], 0, n * sizeof(uint64_t));
    }
    int idx = soc_counter_idx_get(unit, ctr_reg, ar_idx, port);
    debugk(DK_COUNTER, "cval_set: %s ar_idx=%d p=%d idx=%d vh=%d vl=%d\n", soc_reg_name[ctr_reg],
           ar_idx, port, idx, static_cast<int>(val >> 32), static_cast<int>(val));
    // An index outside the store is ignored without any error to the caller; the getter applies
    // the same bounds and then leaves its result at 0.
    if (idx >= 0 && idx < n) counter_val[unit][idx] = val;
}

void counter_val_get(int unit, int port, soc_reg_t ctr_reg, int ar_idx, uint64_t *val) {
    *val = 0;
    if (unit < 0 || unit >= kUnits || counter_val[unit] == nullptr) return;
    int idx = soc_counter_idx_get(unit, ctr_reg, ar_idx, port);
    if (idx >= 0 && idx < store_size(unit)) *val = counter_val[unit][idx];
    debugk(DK_COUNTER, "cval_get: %s ar_idx=%d p=%d idx=%d vh=%d vl=%d\n", soc_reg_name[ctr_reg],
           ar_idx, port, idx, static_cast<int>(*val >> 32), static_cast<int>(*val));
}

void counter_val_set_by_port(int unit, pbmp_t pbmp, uint64_t val) {
    for (int port = 0; port < 64; port++) {
        if (!port_in(pbmp, port)) continue;
        const soc_cmap_t *map = soc_port_cmap_get(unit, port);
        if (map == nullptr) continue;
        for (int i = 0; i < map->cmap_size; i++) {
            soc_reg_t reg = map->cmap_base[i].reg;
            if (reg < 0) continue;
            // Every element of an array counter, so that none reads as a huge change next time.
            for (int e = 0; e < elements(unit, reg); e++) counter_val_set(unit, port, reg, e, val);
        }
    }
}

// Copies the current value of each mapped counter into the store, so the next show counts changes
// from this point. Ports without a map are skipped, and the result is 0 whatever the reads return.
int do_resync_counters(int unit, pbmp_t pbmp) {
    for (int port = 0; port < 64; port++) {
        if (!port_in(pbmp, port)) continue;
        const soc_cmap_t *map = soc_port_cmap_get(unit, port);
        if (map == nullptr) continue;
        for (int i = 0; i < map->cmap_size; i++) {
            soc_reg_t reg = map->cmap_base[i].reg;
            if (reg < 0) continue;
            for (int e = 0; e < elements(unit, reg); e++) {
                uint64_t v = 0;
                soc_counter_get(unit, port, reg, e, &v);
                counter_val_set(unit, port, reg, e, v);
            }
        }
    }
    return 0;
}

void do_show_counter(int unit, int port, soc_reg_t ctr_reg, int ar_idx, int flags) {
    int tabs = soc_property_get(unit, "diag_tabs", 8);
    char comma = static_cast<char>(soc_property_get(unit, "diag_comma", ','));
    bool array = SOC_REG_IS_ARRAY(unit, ctr_reg);
    if (!array) {
        ar_idx = 0;
    } else if (ar_idx < 0) {
        // A negative index on an array register means all elements: each is shown through a
        // recursive call with its own index, which is not negative and so ends the recursion.
        for (int e = 0; e < SOC_REG_NUMELS(unit, ctr_reg); e++)
            do_show_counter(unit, port, ctr_reg, e, flags);
        return;
    }
    uint64_t val = 0, prev = 0, rate = 0;
    soc_counter_get(unit, port, ctr_reg, ar_idx, &val);
    counter_val_get(unit, port, ctr_reg, ar_idx, &prev);
    soc_counter_get_rate(unit, port, ctr_reg, ar_idx, &rate);
    // Unsigned subtraction: with 150 now and 100 stored the change is 50, but a stored value above
    // the current one wraps to a number near 2^64. That is why baselines must follow when counters
    // are cleared or set.
    uint64_t diff = val - prev;
    // The baseline moves before the filters below run, so a change that the flags hide is still
    // consumed and will not appear in a later show.
    if (diff != 0) counter_val_set(unit, port, ctr_reg, ar_idx, val);
    bool changed = diff != 0, zero = val == 0;
    // The flags form two pairs and a line must pass both: CHANGED or SAME, then Z or NZ. Flags 0x9
    // (CHANGED and NZ) show only counters that moved and are not zero; giving neither flag of a
    // pair shows nothing.
    if (!((changed && (flags & SHOW_CTR_CHANGED)) || (!changed && (flags & SHOW_CTR_SAME)))) return;
    if (!((zero && (flags & SHOW_CTR_Z)) || (!zero && (flags & SHOW_CTR_NZ)))) return;
    if ((flags & SHOW_CTR_ED) && !(soc_reg_info(unit, ctr_reg)->flags & SOC_REG_FLAG_ED_CNTR))
        return;
    const char *rname = soc_reg_name[ctr_reg];
    const char *pname = SOC_PORT_NAME(unit, port);
    char name[64];
    if (std::strlen(rname) <= 10) {
        if (array)
            std::snprintf(name, sizeof name, "%s(%d).%s", rname, ar_idx, pname);
        else
            std::snprintf(name, sizeof name, "%s.%s", rname, pname);
    } else {
        std::snprintf(name, sizeof name, "%.10s.%s", rname, pname);
    }
    char line[256];
    auto hi = [](uint64_t v) { return static_cast<unsigned>(v >> 32); };
    auto lo = [](uint64_t v) { return static_cast<unsigned>(v); };
    if ((flags & SHOW_CTR_RAW) && (flags & SHOW_CTR_HEX)) {
        std::snprintf(line, sizeof line, "0x%08x%08x", hi(val), lo(val));
    } else if (flags & SHOW_CTR_RAW) {
        char b[32];
        format_uint64_decimal(b, val, 0);
        std::snprintf(line, sizeof line, "%s", b);
    } else if (flags & SHOW_CTR_HEX) {
        std::snprintf(line, sizeof line, "%-15s : 0x%08x%08x +0x%08x%08x 0x%08x%08x/s", name,
                      hi(val), lo(val), hi(diff), lo(diff), hi(rate), lo(rate));
    } else {
        char v[40], d[40], r[40];
        format_uint64_decimal(v, val, comma);
        d[0] = '+';
        format_uint64_decimal(d + 1, diff, comma);
        // The change is built behind a '+' already placed in d[0], so the sign takes part in the
        // 20-column alignment. The rate is appended at the end of the text only when it is not
        // zero.
        std::snprintf(line, sizeof line, "%-16s:%22s%20s", name, v, d);
        if (rate != 0) {
            format_uint64_decimal(r, rate, comma);
            size_t n = std::strlen(line);
            std::snprintf(line + n, sizeof line - n, "%16s/s", r);
        }
    }
    char out[512];
    tabify_line(out, line, tabs);
    printk("%s\n", out);
}

int do_show_counters(int unit, soc_reg_t ctr_reg, pbmp_t pbmp, int flags) {
    for (int port = 0; port < 64; port++) {
        if (!port_in(pbmp, port)) continue;
        const soc_cmap_t *map = soc_port_cmap_get(unit, port);
        if (map == nullptr) continue;
        if (ctr_reg >= 0) {
            // Index -1 makes do_show_counter list all elements if the register is an array; for a
            // plain register it is reset to 0.
            do_show_counter(unit, port, ctr_reg, -1, flags);
            continue;
        }
        for (int i = 0; i < map->cmap_size; i++)
            if (map->cmap_base[i].reg >= 0)
                do_show_counter(unit, port, map->cmap_base[i].reg, map->cmap_base[i].index, flags);
    }
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->counter_interval == 0) {
        printk("NOTE: counter collection is not running\n");
    } else {
        pbmp_t outside = pbmp;
        bool any = false;
        for (int w = 0; w < SHR_PBMP_WORD_MAX; w++) {
            // Leaves the requested ports that the collector does not cover: request 0x7 with
            // collection on 0x3 gives 0x4, and the note names that port.
            outside.pbits[w] &= ~soc->counter_pbmp.pbits[w];
            any = any || outside.pbits[w] != 0;
        }
        if (any) {
            char buf[SHR_PBMP_FMT_LEN];
            printk("NOTE: counter collection is not active for ports %s\n",
                   _shr_pbmp_format(outside, buf));
        }
    }
    return 0;
}

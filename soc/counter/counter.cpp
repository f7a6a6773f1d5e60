// The software counter store: attach and detach, the map check, the maps of the ports and the
// read and write operations.
#include "soc/counter/counter.h"

#include <cstring>

#include "sal/core/alloc.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/misc.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/reg.h"

const char *const soc_ctr_type_names[SOC_MAX_NUM_COUNTER_TYPES] = {"FE", "GE", "GFE",
                                                                   "HG", "XE", "CPU"};

namespace {

// Chips whose port blocks take 2048 bytes of the DMA buffer.
constexpr uint32_t kChipsWideBlocks = 0x1C000;
// The block types that hold front-panel ports.
constexpr uint32_t kFrontBlockTypes = 0x0C400C1F;

// Returns the error from the calling function after a failed consistency check whose handler
// came back.
#define COUNTER_CHECK(expr, rv) \
    do {                        \
        if (!(expr)) {          \
            SAL_ASSERT(expr);   \
            return rv;          \
        }                       \
    } while (0)

bool unit_ok(int unit) {
    return unit >= 0 && unit < soc_ndev && unit < SOC_MAX_NUM_DEVICES &&
           SOC_CONTROL(unit) != nullptr;
}

const soc_reg_info_t *described(int unit, soc_reg_t reg) {
    if (reg < 0 || reg >= NUM_SOC_REG) return nullptr;
    return SOC_CONTROL(unit)->chip_driver->reg_info[reg];
}

bool disabled(int unit, const soc_reg_info_t *ri) {
    return (ri->flags & SOC_CONTROL(unit)->disabled_reg_flags) != 0;
}

bool is_counter(const soc_reg_info_t *ri) {
    return (ri->flags & SOC_REG_FLAG_COUNTER) != 0 && ri->regtype != soc_cpureg;
}

// A row a walk uses: a described, enabled register.
const soc_reg_info_t *row_reg(int unit, const counter_map_row_t &row) {
    if (row.reg == -1) return nullptr;
    const soc_reg_info_t *ri = described(unit, row.reg);
    return ri != nullptr && !disabled(unit, ri) ? ri : nullptr;
}

int element(const soc_reg_info_t *ri, int ar_idx) {
    return (ri->flags & SOC_REG_FLAG_ARRAY) && ar_idx >= 0 ? ar_idx : 0;
}

// The port test of the map lookups.
bool port_has_map_slot(int unit, int port) {
    if (port < 0 || port >= SOC_MAX_NUM_PORTS) return false;
    uint32_t type = SOC_PORT_TYPE(unit, port);
    if (type == 0) return false;
    return (type & kFrontBlockTypes) != 0 || soc_feature(unit, soc_feature_cpuport_stat_dma);
}

// The counter type of a block type; -1 for none.
int ctype_of_block(int unit, uint32_t blk_type) {
    switch (blk_type) {
        case SOC_BLK_EPIC:
            return SOC_CTR_TYPE_FE;
        case SOC_BLK_GPIC:
        case SOC_BLK_GPORT:
        case SOC_BLK_XGPORT:
        case SOC_BLK_SPORT:
            return SOC_CTR_TYPE_GE;
        case SOC_BLK_HPIC:
        case SOC_BLK_IPIC:
            return SOC_CTR_TYPE_HG;
        case SOC_BLK_XPIC:
        case SOC_BLK_XPORT:
        case SOC_BLK_GXPORT:
            return SOC_CTR_TYPE_XE;
        case SOC_BLK_CMIC:
            return soc_feature(unit, soc_feature_cpuport_stat_dma) ? SOC_CTR_TYPE_CPU : -1;
        default:
            return -1;
    }
}

void free_buffers(int unit, soc_control_t *soc) {
    if (soc->counter_buf32 != nullptr) soc_cm_sfree(unit, soc->counter_buf32);
    if (soc->counter_prev32 != nullptr) sal_free(soc->counter_prev32);
    if (soc->counter_values != nullptr) sal_free(soc->counter_values);
    if (soc->counter_deltas != nullptr) sal_free(soc->counter_deltas);
    soc->counter_buf32 = soc->counter_buf64 = nullptr;
    soc->counter_prev32 = nullptr;
    soc->counter_prev64 = nullptr;
    soc->counter_values = nullptr;
    soc->counter_deltas = nullptr;
}

// The register's access check shared by reads, rates and writes after the description test:
// -1 for a disabled register or one that is not a counter (reported), else 0.
int counter_register_check(int unit, soc_reg_t reg, const soc_reg_info_t *ri) {
    if (disabled(unit, ri)) return -1;
    if (!is_counter(ri)) {
        _soc_counter_illegal(unit, reg);
        return -1;
    }
    return 0;
}

// The unit, the port and its map, before any index is computed.
int access_check(int unit, int port) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (port < 0 || port >= SOC_MAX_NUM_PORTS || SOC_CONTROL(unit)->counter_map[port] == nullptr ||
        SOC_CONTROL(unit)->counter_values == nullptr) {
        return SOC_E_PARAM;
    }
    return SOC_E_NONE;
}

}  // namespace

int soc_counter_idx_get(int unit, soc_reg_t reg, int ar_idx, int port) {
    const soc_reg_info_t *ri = SOC_CONTROL(unit)->chip_driver->reg_info[reg];
    return port * SOC_CONTROL(unit)->counter_ctrs_per_port + ri->ctr_idx + element(ri, ar_idx);
}

int soc_counter_attach(int unit) {
    COUNTER_CHECK(unit_ok(unit), SOC_E_UNIT);
    soc_control_t *soc = SOC_CONTROL(unit);

    soc->counter_thread = SAL_THREAD_ERROR;
    soc->counter_interval = 0;
    soc->counter_pbmp = pbmp_t{};
    soc->counter_trigger = nullptr;
    soc->counter_intr = nullptr;
    soc->counter_flags = soc_feature(unit, soc_feature_stat_dma) ? COUNTER_FLAG_DMA : 0;
    soc->counter_time_cur = soc->counter_time_prev = sal_time_usecs();

    const soc_port_info_t *pi = soc->chip_driver->port_info;
    int n_ports = 0;
    while (pi[n_ports].blk >= 0 || pi[n_ports].bindex >= 0) ++n_ports;
    if (n_ports > SOC_MAX_NUM_PORTS) n_ports = SOC_MAX_NUM_PORTS;
    if (n_ports > 0 && SOC_INFO(unit).cmic_port == n_ports - 1 &&
        !soc_feature(unit, soc_feature_cpuport_stat_dma)) {
        --n_ports;
    }

    uint32_t chip = SOC_INFO(unit).chip;
    int port_bytes;
    if (chip & kChipsWideBlocks) {
        port_bytes = 2048;
    } else if (chip & CHIP_DOV3) {
        port_bytes = 1024;
    } else {
        soc_cm_debug(DK_CM_ERR, "soc_counter_attach: unit %d: unexpected chip type\n", unit);
        return SOC_E_FAIL;
    }
    soc->counter_ports32 = 0;
    soc->counter_ports64 = n_ports;
    soc->counter_port_bytes = port_bytes;
    soc->counter_ctrs_per_port = soc->counter_ports32 != 0 ? port_bytes / 4 : port_bytes / 8;
    soc->counter_ctrs32 = soc->counter_ports32 * port_bytes / 4;
    soc->counter_ctrs64 = soc->counter_ports64 * port_bytes / 8;
    int n_bytes = port_bytes * n_ports;
    soc->counter_buf_bytes = n_bytes;
    soc_cm_debug(
        DK_CM_VERBOSE,
        "soc_counter_attach: %d bytes/port, %d ports, %d ctrs/port, %d ports with %d 32bit "
        "ctrs, %d ports with %d 64bit ctrs\n",
        port_bytes, n_ports, soc->counter_ctrs_per_port, soc->counter_ports32, soc->counter_ctrs32,
        soc->counter_ports64, soc->counter_ctrs64);
    COUNTER_CHECK(n_bytes > 0, SOC_E_INTERNAL);

    int n_ctrs = soc->counter_ctrs32 + soc->counter_ctrs64;
    unsigned val_bytes = unsigned(n_ctrs) * sizeof(uint64_t);
    if (soc->counter_buf32 == nullptr) {
        soc->counter_buf32 = static_cast<uint32_t *>(soc_cm_salloc(unit, n_bytes, "cntr_dma_buf"));
    }
    if (soc->counter_prev32 == nullptr) {
        soc->counter_prev32 =
            static_cast<uint32_t *>(sal_alloc(unsigned(n_bytes), "cntr_dma_prev"));
    }
    if (soc->counter_values == nullptr) {
        soc->counter_values = static_cast<uint64_t *>(sal_alloc(val_bytes, "cntr_dma_val"));
    }
    if (soc->counter_deltas == nullptr) {
        soc->counter_deltas = static_cast<uint64_t *>(sal_alloc(val_bytes, "cntr_dma_delta"));
    }
    if (soc->counter_buf32 == nullptr || soc->counter_prev32 == nullptr ||
        soc->counter_values == nullptr || soc->counter_deltas == nullptr) {
        free_buffers(unit, soc);
        return SOC_E_MEMORY;
    }
    std::memset(soc->counter_buf32, 0, size_t(n_bytes));
    std::memset(soc->counter_prev32, 0, size_t(n_bytes));
    std::memset(soc->counter_values, 0, val_bytes);
    std::memset(soc->counter_deltas, 0, val_bytes);
    soc->counter_buf64 = soc->counter_buf32 + soc->counter_ctrs32;
    soc->counter_prev64 = reinterpret_cast<uint64_t *>(soc->counter_prev32 + soc->counter_ctrs32);

    const soc_cmap_t *maps = soc->chip_driver->counter_maps;
    for (int port = 0; port < n_ports; ++port) {
        if (pi[port].blk < 0) continue;
        int ctype = ctype_of_block(unit, uint32_t(soc->chip_driver->block_info[pi[port].blk].type));
        if (ctype < 0) continue;
        soc->counter_map[port] = &maps[ctype];
        COUNTER_CHECK(SOC_CONTROL(unit)->counter_map[port], SOC_E_INTERNAL);
        COUNTER_CHECK(SOC_CONTROL(unit)->counter_map[port]->cmap_base, SOC_E_INTERNAL);
    }
    return SOC_E_NONE;
}

int soc_counter_detach(int unit) {
    COUNTER_CHECK(unit_ok(unit), SOC_E_UNIT);
    soc_control_t *soc = SOC_CONTROL(unit);
    SOC_IF_ERROR_RETURN(soc_counter_stop(unit));
    free_buffers(unit, soc);
    // The thread has ended: its semaphores go with the store (the record is cleared at the next
    // attach, which would lose them).
    if (soc->counter_trigger != nullptr) sal_sem_destroy(soc->counter_trigger);
    if (soc->counter_intr != nullptr) sal_sem_destroy(soc->counter_intr);
    soc->counter_trigger = soc->counter_intr = nullptr;
    return SOC_E_NONE;
}

void _soc_counter_verify(int unit) {
    soc_cm_debug(DK_CM_VERBOSE, "soc_counter_verify: unit %d begins\n", unit);
    const soc_driver_t *drv = SOC_CONTROL(unit)->chip_driver;
    const soc_cmap_t *maps = drv->counter_maps;
    bool errors = false;

    for (int t = 0; t < SOC_MAX_NUM_COUNTER_TYPES; ++t) {
        if (maps[t].cmap_base == nullptr) continue;
        for (int k = 0; k < maps[t].cmap_size; ++k) {
            const counter_map_row_t &row = maps[t].cmap_base[k];
            const soc_reg_info_t *ri = row_reg(unit, row);
            if (ri == nullptr) continue;
            if (!is_counter(ri)) {
                soc_cm_debug(DK_CM_VERBOSE,
                             "soc_counter_verify: %s cntr %s (%d) index %d is not a counter\n",
                             soc_ctr_type_names[t], soc_reg_name[row.reg], row.reg, k);
                errors = true;
            }
            if (ri->ctr_idx + row.index != k) {
                soc_cm_debug(
                    DK_CM_VERBOSE,
                    "soc_counter_verify: %s cntr %s (%d) index mismatch.\n    (ctr_idx %d + "
                    "ar_idx %d) - offset %d != index in ctr array %d\n",
                    soc_ctr_type_names[t], soc_reg_name[row.reg], row.reg, ri->ctr_idx, row.index,
                    0, k);
                errors = true;
            }
        }
    }

    for (soc_reg_t reg = 0; reg < NUM_SOC_REG; ++reg) {
        const soc_reg_info_t *ri = drv->reg_info[reg];
        if (ri == nullptr || !is_counter(ri)) continue;
        int found_type = -1, found_row = -1, last = -1;
        for (int t = 0; t < SOC_MAX_NUM_COUNTER_TYPES && found_type < 0; ++t) {
            if (maps[t].cmap_base == nullptr) continue;
            last = maps[t].cmap_size;
            for (int j = 0; j < maps[t].cmap_size; ++j) {
                if (maps[t].cmap_base[j].reg == reg) {
                    found_type = t;
                    found_row = j;
                    break;
                }
            }
        }
        if (found_type < 0) {
            soc_cm_debug(DK_CM_VERBOSE,
                         "soc_counter_verify: counter %d %s is missing (i=%d, 0x%x)\n", reg,
                         soc_reg_name[reg], last, unsigned(last));
            errors = true;
        } else if (ri->ctr_idx != found_row) {
            soc_cm_debug(DK_CM_VERBOSE,
                         "soc_counter_verify: %s cntr %s (%d) index mismatch.\n    (ctr_idx %d - "
                         "offset %d) != index in ctr array %d\n",
                         soc_ctr_type_names[found_type], soc_reg_name[reg], reg, ri->ctr_idx, 0,
                         found_row);
            errors = true;
        }
    }

    if (errors) {
        soc_cm_print(
            "\nERRORS found during counter initialization.  Set debug verbose for more "
            "info.\n\n");
    }
    soc_cm_debug(DK_CM_VERBOSE, "soc_counter_verify: unit %d ends\n", unit);
}

const counter_map_t *soc_port_cmap_get(int unit, int port) {
    if (!unit_ok(unit) || !(SOC_CONTROL(unit)->soc_flags & SOC_F_ATTACHED)) return nullptr;
    if (!port_has_map_slot(unit, port)) return nullptr;
    return SOC_CONTROL(unit)->counter_map[port];
}

int soc_port_cmap_set(int unit, int port, int ctype) {
    if (!unit_ok(unit) || !(SOC_CONTROL(unit)->soc_flags & SOC_F_ATTACHED)) return SOC_E_UNIT;
    if (!port_has_map_slot(unit, port)) return SOC_E_PARAM;
    if (ctype < 0 || ctype >= SOC_MAX_NUM_COUNTER_TYPES) return SOC_E_PARAM;
    SOC_CONTROL(unit)->counter_map[port] = &SOC_CONTROL(unit)->chip_driver->counter_maps[ctype];
    return SOC_E_NONE;
}

void _soc_counter_illegal(int unit, soc_reg_t reg) {
    soc_cm_print("soc_counter_get: unit %d: ctr_reg %d (%s) is not a counter\n", unit, reg,
                 soc_reg_name[reg]);
}

int soc_counter_autoz(int unit, int enable) {
    soc_cm_debug(DK_CM_COUNTER, "soc_counter_autoz: unit=%d enable=%d\n", unit, enable);
    const soc_ptype_t &front = SOC_INFO(unit).port;
    for (int i = 0; i < front.num; ++i) {
        SOC_IF_ERROR_RETURN(soc_autoz_set(unit, front.port[i], enable));
    }
    return SOC_E_NONE;
}

int _soc_counter_get(int unit, int port, soc_reg_t reg, int ar_idx, int zero, uint64_t *val) {
    SOC_IF_ERROR_RETURN(access_check(unit, port));
    const soc_reg_info_t *ri = described(unit, reg);
    if (ri == nullptr) return SOC_E_PARAM;
    if (counter_register_check(unit, reg, ri) < 0) {
        *val = 0;
        return SOC_E_NONE;
    }
    COUNTER_CHECK(ri->regtype == soc_portreg, SOC_E_PARAM);
    soc_control_t *soc = SOC_CONTROL(unit);
    int index = soc_counter_idx_get(unit, reg, ar_idx, port);
    uint64_t *vptr = &soc->counter_values[index];
    int s = sal_splhi();
    uint64_t value = *vptr;
    if (zero) *vptr = 0;
    sal_spl(s);
    soc_cm_debug(DK_CM_COUNTER | DK_CM_VERBOSE,
                 "cntr get %s port=%d port_index=%d vptr=%p val=0x%08x_%08x\n", soc_reg_name[reg],
                 port, index, static_cast<void *>(vptr), unsigned(value >> 32), unsigned(value));
    *val = value;
    return SOC_E_NONE;
}

int soc_counter_get(int unit, int port, soc_reg_t reg, int ar_idx, uint64_t *val) {
    return _soc_counter_get(unit, port, reg, ar_idx, 0, val);
}

int soc_counter_get_zero(int unit, int port, soc_reg_t reg, int ar_idx, uint64_t *val) {
    return _soc_counter_get(unit, port, reg, ar_idx, 1, val);
}

int soc_counter_get32(int unit, int port, soc_reg_t reg, int ar_idx, uint32_t *val) {
    uint64_t v = 0;
    int rv = _soc_counter_get(unit, port, reg, ar_idx, 0, &v);
    if (rv >= 0) *val = uint32_t(v);
    return rv;
}

int soc_counter_get32_zero(int unit, int port, soc_reg_t reg, int ar_idx, uint32_t *val) {
    uint64_t v = 0;
    int rv = _soc_counter_get(unit, port, reg, ar_idx, 1, &v);
    if (rv >= 0) *val = uint32_t(v);
    return rv;
}

int soc_counter_get_rate(int unit, int port, soc_reg_t reg, int ar_idx, uint64_t *rate) {
    SOC_IF_ERROR_RETURN(access_check(unit, port));
    *rate = 0;
    const soc_reg_info_t *ri = described(unit, reg);
    if (ri == nullptr || counter_register_check(unit, reg, ri) < 0) return SOC_E_NONE;
    COUNTER_CHECK(ri->regtype == soc_portreg, SOC_E_PARAM);
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->counter_interval == 0) return SOC_E_NONE;
    int index = soc_counter_idx_get(unit, reg, ar_idx, port);
    uint32_t d = uint32_t(soc->counter_deltas[index]);
    double t = int32_t(soc->counter_time_cur - soc->counter_time_prev) / 1000000.0;
    if (t < 0.0001) return SOC_E_NONE;
    double r = d / t + 0.5;
    // A rate past the 32-bit range is clamped: the conversion of such a double is undefined.
    *rate = r >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(r);
    return SOC_E_NONE;
}

int soc_counter_get32_rate(int unit, int port, soc_reg_t reg, int ar_idx, uint32_t *rate) {
    uint64_t r = 0;
    int rv = soc_counter_get_rate(unit, port, reg, ar_idx, &r);
    if (rv >= 0) *rate = uint32_t(r);
    return rv;
}

int _soc_counter_set(int unit, int port, soc_reg_t reg, int ar_idx, uint64_t val) {
    SOC_IF_ERROR_RETURN(access_check(unit, port));
    const soc_reg_info_t *ri = described(unit, reg);
    if (ri == nullptr || disabled(unit, ri)) return SOC_E_NONE;
    if ((ri->flags & SOC_REG_FLAG_ARRAY) && ar_idx < 0) {
        for (int i = 0; i < ri->numels; ++i) {
            SOC_IF_ERROR_RETURN(_soc_counter_set(unit, port, reg, i, val));
        }
        return SOC_E_NONE;
    }
    if (!(ri->flags & SOC_REG_FLAG_ARRAY)) ar_idx = 0;
    if (!is_counter(ri)) {
        _soc_counter_illegal(unit, reg);
        return SOC_E_NONE;
    }
    COUNTER_CHECK(ri->regtype == soc_portreg, SOC_E_PARAM);
    soc_control_t *soc = SOC_CONTROL(unit);
    uint32_t addr = soc_reg_addr(unit, reg, port, ar_idx);
    int index = soc_counter_idx_get(unit, reg, ar_idx, port);
    // The register keeps the value mod 2^width: so do the base and the DMA slot, else the next
    // pass would find an increase of almost 2^64.
    int width = ri->nFields > 0 ? ri->fields[0].len : 64;
    uint64_t raw = width < 64 ? val & ((uint64_t(1) << width) - 1) : val;

    sal_mutex_take(soc->counter_lock, -1);
    int rv = soc_reg_write(unit, reg, addr, val);
    if (rv >= 0) {
        int s = sal_splhi();
        if (soc->counter_flags & COUNTER_FLAG_DMA) {
            soc->counter_buf64[2 * index] = uint32_t(raw);
            soc->counter_buf64[2 * index + 1] = uint32_t(raw >> 32);
        }
        soc->counter_values[index] = val;
        soc->counter_prev64[index] = raw;
        soc->counter_deltas[index] = 0;
        sal_spl(s);
    }
    sal_mutex_give(soc->counter_lock);
    return rv;
}

int soc_counter_set(int unit, int port, soc_reg_t reg, int ar_idx, uint64_t val) {
    return _soc_counter_set(unit, port, reg, ar_idx, val);
}

int soc_counter_set32(int unit, int port, soc_reg_t reg, int ar_idx, uint32_t val) {
    return _soc_counter_set(unit, port, reg, ar_idx, val);
}

int soc_counter_set_by_port(int unit, pbmp_t pbmp, uint64_t val) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    for (int port = 0; port < 64; ++port) {
        if (!((pbmp.pbits[port / 32] >> (port % 32)) & 1u)) continue;
        SOC_IF_ERROR_RETURN(access_check(unit, port));
        const counter_map_t *map = SOC_CONTROL(unit)->counter_map[port];
        for (int k = 0; k < map->cmap_size; ++k) {
            const counter_map_row_t &row = map->cmap_base[k];
            if (row_reg(unit, row) == nullptr) continue;
            SOC_IF_ERROR_RETURN(_soc_counter_set(unit, port, row.reg, row.index, val));
        }
    }
    return SOC_E_NONE;
}

int soc_counter_set32_by_port(int unit, pbmp_t pbmp, uint32_t val) {
    return soc_counter_set_by_port(unit, pbmp, val);
}

int soc_counter_set_by_reg(int unit, soc_reg_t reg, int ar_idx, uint64_t val) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    const soc_reg_info_t *ri = described(unit, reg);
    if (ri == nullptr || disabled(unit, ri)) return SOC_E_NONE;
    if (!is_counter(ri)) {
        _soc_counter_illegal(unit, reg);
        return SOC_E_NONE;
    }
    const soc_ptype_t &front = SOC_INFO(unit).port;
    for (int i = 0; i < front.num; ++i) {
        SOC_IF_ERROR_RETURN(_soc_counter_set(unit, front.port[i], reg, ar_idx, val));
    }
    return SOC_E_NONE;
}

int soc_counter_set32_by_reg(int unit, soc_reg_t reg, int ar_idx, uint32_t val) {
    return soc_counter_set_by_reg(unit, reg, ar_idx, val);
}

// The class-of-service front: the checks of the public queue functions that do not depend on the
// chip family, the widening of a negative port or queue, and the hand-over to the unit's
// chip-family slots.
#include "dsw/dispatch.h"
#include "dsw/family.h"

namespace {

// Reads through the unit's chip driver, so callers check for a chip unit first.
int num_cos(int unit) {
    return SOC_CONTROL(unit)->chip_driver->num_cos;
}

// Tests that pbmp is a subset of the unit's ports, word by word: a bit outside them is lost in the
// AND and makes the words differ. An empty bitmap passes.
bool pbmp_in_all(int unit, const pbmp_t &pbmp) {
    const pbmp_t &all = SOC_INFO(unit).all.bitmap;
    for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w) {
        if ((pbmp.pbits[w] & all.pbits[w]) != pbmp.pbits[w]) return false;
    }
    return true;
}

// The port-and-queue walk: a negative port is every port of the unit, a negative queue every
// queue; ports outer, queues inner, stopping at the first failure.
template <typename Call>
int port_queue_walk(int unit, int port, int queue, Call call) {
    pbmp_t ports = {};
    if (port < 0) {
        ports = SOC_INFO(unit).all.bitmap;
    } else {
        if (!SOC_PORT_VALID(unit, port)) return SOC_E_PORT;
        // The port becomes a one-bit bitmap so that both cases share the loop below: port 33 sets
        // bit 1 of word 1.
        ports.pbits[port / 32] = 1u << (port % 32);
    }
    int first = 0;
    // The whole queue range is the default; an explicit queue narrows it to one, so queue 2 gives
    // first = last = 2.
    int last = num_cos(unit) - 1;
    if (queue >= 0) {
        if (queue >= num_cos(unit)) return SOC_E_PARAM;
        first = last = queue;
    }
    int rv = SOC_E_NONE;
    for (int p = 0; p < 64; ++p) {
        if (!(ports.pbits[p / 32] & (1u << (p % 32)))) continue;
        for (int q = first; q <= last; ++q) {
            rv = call(p, q);
            // Targets already handled keep their new setting when a later one fails; nothing is
            // rolled back.
            if (rv < 0) return rv;
        }
    }
    return rv;
}

// A single target: a negative port is the unit's lowest port, a negative queue queue 0.
int single_target(int unit, int *port, int *queue) {
    // Negative values are replaced before the range checks, so a widened target is checked like an
    // explicit one.
    if (*port < 0) *port = SOC_INFO(unit).all.min;
    if (*queue < 0) *queue = 0;
    if (!SOC_PORT_VALID(unit, *port)) return SOC_E_PORT;
    if (*queue >= num_cos(unit)) return SOC_E_PARAM;
    return SOC_E_NONE;
}

}  // namespace

// Every function below works on the unit's chip unit; an API unit without one is refused.
#define COSQ_CHIP_UNIT(unit) \
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT

int dsw_esw_cosq_init(int unit) {
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_init>(unit);
}

int dsw_esw_cosq_detach(int unit) {
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_detach>(unit);
}

int dsw_esw_cosq_config_set(int unit, int numq) {
    // Must come before num_cos, which dereferences the chip driver.
    COSQ_CHIP_UNIT(unit);
    // With 8 queues on the chip, counts 1 to 8 pass; 0 and 9 give SOC_E_PARAM.
    if (numq < 1 || numq > num_cos(unit)) return SOC_E_PARAM;
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_config_set>(unit, numq);
}

int dsw_esw_cosq_config_get(int unit, int *numq) {
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_config_get>(unit, numq);
}

int dsw_esw_cosq_mapping_set(int unit, int priority, int queue) {
    COSQ_CHIP_UNIT(unit);
    if (queue < 0 || queue >= num_cos(unit)) return SOC_E_PARAM;
    // Shares the slot with the per-port function; the port argument -1 stands for every port.
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_mapping_set>(unit, -1, priority, queue);
}

int dsw_esw_cosq_port_mapping_set(int unit, int port, int priority, int queue) {
    COSQ_CHIP_UNIT(unit);
    if (queue < 0 || queue >= num_cos(unit)) return SOC_E_PARAM;
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_mapping_set>(unit, port, priority, queue);
}

int dsw_esw_cosq_mapping_get(int unit, int priority, int *queue) {
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_mapping_get>(unit, -1, priority, queue);
}

int dsw_esw_cosq_port_mapping_get(int unit, int port, int priority, int *queue) {
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_mapping_get>(unit, port, priority, queue);
}

int dsw_esw_cosq_sched_set(int unit, int mode, const int *weights, int delay) {
    COSQ_CHIP_UNIT(unit);
    // The unit-wide form is the per-port slot called with the bitmap of all ports.
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_port_sched_set>(unit, SOC_INFO(unit).all.bitmap,
                                                                mode, weights, delay);
}

int dsw_esw_cosq_port_sched_set(int unit, pbmp_t pbm, int mode, const int *weights, int delay) {
    COSQ_CHIP_UNIT(unit);
    // A bitmap naming a port the unit lacks is refused before the slot sees it, so none of the
    // listed ports is changed.
    if (!pbmp_in_all(unit, pbm)) return SOC_E_PARAM;
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_port_sched_set>(unit, pbm, mode, weights, delay);
}

int dsw_esw_cosq_sched_get(int unit, int *mode, int *weights, int *delay) {
    COSQ_CHIP_UNIT(unit);
    // One mode and one set of weights come back for the whole bitmap; in
    // dsw_fb_cosq_port_sched_get they are those of its lowest port.
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_port_sched_get>(unit, SOC_INFO(unit).all.bitmap,
                                                                mode, weights, delay);
}

int dsw_esw_cosq_port_sched_get(int unit, pbmp_t pbm, int *mode, int *weights, int *delay) {
    COSQ_CHIP_UNIT(unit);
    if (!pbmp_in_all(unit, pbm)) return SOC_E_PARAM;
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_port_sched_get>(unit, pbm, mode, weights, delay);
}

int dsw_esw_cosq_sched_weight_max_get(int unit, int mode, int *weight_max) {
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_sched_weight_max_get>(unit, mode, weight_max);
}

int dsw_esw_cosq_port_bandwidth_set(int unit, int port, int queue, uint32_t kbits_sec_min,
                                    uint32_t kbits_sec_max, uint32_t flags) {
    COSQ_CHIP_UNIT(unit);
    // The lambda hands the slot one port and one queue at a time. Port -1 with queue 2 calls it
    // for queue 2 of each port in ascending order until a call fails.
    return port_queue_walk(unit, port, queue, [&](int p, int q) {
        return _mdsw_call<&mdsw_driver_t::mdsw_cosq_port_bandwidth_set>(unit, p, q, kbits_sec_min,
                                                                        kbits_sec_max, flags);
    });
}

int dsw_esw_cosq_port_bandwidth_get(int unit, int port, int queue, uint32_t *kbits_sec_min,
                                    uint32_t *kbits_sec_max, uint32_t *flags) {
    COSQ_CHIP_UNIT(unit);
    // A getter has room for one answer, so negative values pick one target here instead of
    // walking: port -1 and queue -1 read queue 0 of the lowest port.
    SOC_IF_ERROR_RETURN(single_target(unit, &port, &queue));
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_port_bandwidth_get>(
        unit, port, queue, kbits_sec_min, kbits_sec_max, flags);
}

int dsw_esw_cosq_discard_set(int unit, uint32_t flags) {
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_discard_set>(unit, flags);
}

int dsw_esw_cosq_discard_get(int unit, uint32_t *flags) {
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_discard_get>(unit, flags);
}

int dsw_esw_cosq_discard_port_set(int unit, int port, int queue, uint32_t color, int drop_start,
                                  int drop_slope, int average_time) {
    COSQ_CHIP_UNIT(unit);
    // Same walk as the bandwidth setter; color and the drop values are the same for each target.
    return port_queue_walk(unit, port, queue, [&](int p, int q) {
        return _mdsw_call<&mdsw_driver_t::mdsw_cosq_discard_port_set>(unit, p, q, color, drop_start,
                                                                      drop_slope, average_time);
    });
}

int dsw_esw_cosq_discard_port_get(int unit, int port, int queue, uint32_t color, int *drop_start,
                                  int *drop_slope, int *average_time) {
    COSQ_CHIP_UNIT(unit);
    // port and queue are local copies, so replacing a negative value does not reach the caller.
    SOC_IF_ERROR_RETURN(single_target(unit, &port, &queue));
    return _mdsw_call<&mdsw_driver_t::mdsw_cosq_discard_port_get>(
        unit, port, queue, color, drop_start, drop_slope, average_time);
}

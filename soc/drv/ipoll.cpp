// Polled interrupts.
#include "soc/drv/ipoll.h"

#include <cstdint>

#include "sal/core/spl.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "soc/chip_ids.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/property.h"

// Polls the interrupt status of connected units from a thread and calls a unit's handler when an
// enabled source is pending. soc_ipoll_units counts the connected units: the first connect starts
// the thread, and the thread ends once it finds the count at 0. The table and the count are
// changed at sal_splhi, the level at which the thread makes its pass.
soc_ipoll_handler_t soc_ipoll_handlers[18];
int soc_ipoll_units;

namespace {

bool soc_ipoll_unit_ok(int unit) {
    return unit >= 0 && unit < 18;
}

}  // namespace

int soc_ipoll_connect(int unit, soc_ipoll_handler_fn handler, void *data) {
    if (!soc_ipoll_unit_ok(unit)) return SOC_E_PARAM;
    bool start = false;
    int s = sal_splhi();
    soc_ipoll_handler_t &rec = soc_ipoll_handlers[unit];
    // Replacing the handler of a connected unit leaves the count alone; only the step from 0 to 1
    // starts a thread.
    if (rec.handler == nullptr) start = ++soc_ipoll_units == 1;
    rec.handler = handler;
    rec.data = data;
    rec.paused = 0;
    sal_spl(s);
    if (start) {
        // The first unit's properties set delay and priority for all units.
        int delay = soc_property_get(unit, "polled_irq_delay", 0);
        int prio = soc_property_get(unit, "polled_irq_priority", 100);
        sal_thread_create("dswPOLL", 16384, prio, soc_ipoll_thread,
                          reinterpret_cast<void *>(intptr_t(delay)));
    }
    return SOC_E_NONE;
}

int soc_ipoll_disconnect(int unit) {
    if (!soc_ipoll_unit_ok(unit)) return SOC_E_PARAM;
    int s = sal_splhi();
    soc_ipoll_handler_t &rec = soc_ipoll_handlers[unit];
    if (rec.handler != nullptr) {
        rec.handler = nullptr;
        rec.data = nullptr;
        --soc_ipoll_units;
    }
    sal_spl(s);
    return SOC_E_NONE;
}

int soc_ipoll_pause(int unit) {
    if (!soc_ipoll_unit_ok(unit)) return SOC_E_PARAM;
    int s = sal_splhi();
    ++soc_ipoll_handlers[unit].paused;
    sal_spl(s);
    return SOC_E_NONE;
}

int soc_ipoll_continue(int unit) {
    if (!soc_ipoll_unit_ok(unit)) return SOC_E_PARAM;
    int s = sal_splhi();
    // Pauses nest: after two calls of soc_ipoll_pause, paused goes 2, 1, 0 and polling resumes at
    // 0.
    --soc_ipoll_handlers[unit].paused;
    sal_spl(s);
    return SOC_E_NONE;
}

void soc_ipoll_thread(void *arg) {
    int delay = int(reinterpret_cast<intptr_t>(arg));
    while (soc_ipoll_units > 0) {
        int s = sal_splhi();
        for (int unit = 0; unit < 18; ++unit) {
            soc_ipoll_handler_t &rec = soc_ipoll_handlers[unit];
            if (rec.handler == nullptr || rec.paused != 0) continue;
            soc_control_t *soc = SOC_CONTROL(unit);
            if (soc == nullptr) continue;
            // Tests the software mask, because polled mode keeps CMIC_IRQ_MASK at 0.
            if (soc_cmic_read(unit, CMIC_IRQ_STAT) & soc->irq_mask) rec.handler(rec.data);
        }
        sal_spl(s);
        if (delay != 0) {
            sal_usleep(unsigned(delay));
        } else {
            sal_thread_yield();
        }
    }
}

// Field-processor groups over the chip model, in one run:
// - the pass-through group (DstMac, InPorts, OuterVlan, InnerVlan, EtherType, DstPort; double
//   wide at priority 6) created and destroyed: time and S-channel operations (counted by the
//   model) of each;
// - an Auto-mode create of a set no width offers (SrcIp6, DstIp6, SrcMac, DstMac, UserDefined0,
//   UserDefined1): the single walk, the double search and the triple walk with a double search
//   per candidate, ending in -14. Its time and its ratio to the pass-through create ("ratio").
//   Goal: at most 100, so that a hopeless set never holds the caller.
// - one field-counter collection pass (the 1,024 rows of FP_COUNTER_TABLE in two range reads,
//   folded into the 64-bit counters under the field lock) beside one port-counter pass by
//   statistics DMA of the 54 ports, in the same run: their times and the ratio field/port
//   ("ratio"). Goal: at most 1, since the counter thread runs both on every pass.
// - install and reinstall (after a qualifier change) of a single-wide InPorts entry: the S-channel
//   operations of each (counted by the model) and their time as a ratio to that many register
//   writes through the S-channel ("ratio_install", "ratio_reinstall"). Goal: at most 1.5.
// - the pass-through bring-up's 47 rules (double wide, priority 6, each with a counter, set to
//   their priorities and installed in the bring-up's order): time, the moves of entries already
//   placed ("moves"), and the ratio to the board's VLAN bring-up in the same run ("ratio"). Goal:
//   at most 2, so the bring-up stays well inside the 16 s watchdog window.
// - 64-byte frames per second from an external port through those rules (redirected to its
//   blade port) beside the same frames without rules (a flood to the one far end): "ratio" is
//   the per-frame cost with rules over the cost without. Goal: at most 2.
// - 64-byte frames per second from an external port through one counted rule with a two-rate
//   meter (mode 2, every frame green) beside the same rule without a meter, in the same run:
//   "ratio" is the per-frame cost metered over unmetered. Goal: at most 1.3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include <vector>

#include "bench/bench_check.h"
#include "bench/bench_field.h"
#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "bench/bench_vlan.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/port/port.h"
#include "dsw/vlan/stg.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "sal/core/thread.h"
#include "soc/counter/counter.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/reg.h"
#include "test/support/frames.h"
#include "test/support/switch_start.h"

namespace {

using Clock = std::chrono::steady_clock;

using benchfield::qset;

double since(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

void BM_PassThroughGroupBesideHopelessSet(benchmark::State &state) {
    const dsw_field_qset_t pass =
        qset({dswFieldQualDstMac, dswFieldQualInPorts, dswFieldQualOuterVlan, dswFieldQualInnerVlan,
              dswFieldQualEtherType, dswFieldQualDstPort});
    const dsw_field_qset_t hopeless =
        qset({dswFieldQualSrcIp6, dswFieldQualDstIp6, dswFieldQualSrcMac, dswFieldQualDstMac,
              dswFieldQualUserDefined0, dswFieldQualUserDefined1});
    double createUs = 0, destroyUs = 0, hopelessUs = 0;
    uint64_t createOps = 0, destroyOps = 0;
    for (auto _ : state) {
        int gid = 0, other = 0;
        uint64_t ops = chip::switchChip().schanStarts();
        auto t0 = Clock::now();
        const int rv = dsw_field_group_create_mode(0, pass, 6, DSW_FIELD_GROUP_MODE_DOUBLE, &gid);
        createUs += since(t0);
        createOps += chip::switchChip().schanStarts() - ops;
        if (rv != SOC_E_NONE) {
            state.SkipWithError("the pass-through group was refused");
            return;
        }
        ops = chip::switchChip().schanStarts();
        t0 = Clock::now();
        dsw_field_group_destroy(0, gid);
        destroyUs += since(t0);
        destroyOps += chip::switchChip().schanStarts() - ops;
        t0 = Clock::now();
        const int rv2 =
            dsw_field_group_create_mode(0, hopeless, -1, DSW_FIELD_GROUP_MODE_AUTO, &other);
        hopelessUs += since(t0);
        if (rv2 != SOC_E_RESOURCE) {
            state.SkipWithError("the hopeless set did not end in -14");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["create_us"] = createUs / n;
    state.counters["destroy_us"] = destroyUs / n;
    state.counters["schan_create"] = double(createOps) / n;
    state.counters["schan_destroy"] = double(destroyOps) / n;
    state.counters["hopeless_us"] = hopelessUs / n;
    const double ratio = createUs > 0 ? hopelessUs / createUs : 0.0;
    benchcheck::goal(state, "ratio", ratio, 100.0);
}
BENCHMARK(BM_PassThroughGroupBesideHopelessSet)->Unit(benchmark::kMillisecond);

// The port counters set up as the counter thread would, without the thread.
bool portCollectionUp() {
    static const bool up = [] {
        soc_control_t *soc = SOC_CONTROL(0);
        soc->counter_pbmp = pbmp_t{{0xffffffffu, 0x3fffffu}};
        soc->counter_flags = COUNTER_FLAG_DMA;
        if (soc->counter_intr == nullptr) soc->counter_intr = sal_sem_create("counter_intr", 1, 0);
        return soc->counter_intr != nullptr && counter_stat_dma_setup(0) == 0;
    }();
    return up;
}

bool portPass() {
    soc_control_t *soc = SOC_CONTROL(0);
    if (counter_stat_dma_pass(0, 1000000) < 0) return false;
    sal_mutex_take(soc->counter_lock, -1);
    const int rv = soc_counter_collect64(0, 0);
    sal_mutex_give(soc->counter_lock);
    return rv >= 0;
}

void BM_FieldCounterPassBesidePortPass(benchmark::State &state) {
    if (!portCollectionUp()) {
        state.SkipWithError("port counter collection did not start");
        return;
    }
    double fieldUs = 0, portUs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        _dsw_esw_fp_counters_collect(0);
        fieldUs += since(t0);
        t0 = Clock::now();
        if (!portPass()) {
            state.SkipWithError("the port pass failed");
            return;
        }
        portUs += since(t0);
    }
    const double n = double(state.iterations());
    state.counters["field_us"] = fieldUs / n;
    state.counters["port_us"] = portUs / n;
    const double ratio = portUs > 0 ? fieldUs / portUs : 0.0;
    benchcheck::goal(state, "ratio", ratio, 1.0);
}
BENCHMARK(BM_FieldCounterPassBesidePortPass)->Unit(benchmark::kMicrosecond);

// The time of `n` S-channel register writes.
double registerWritesUs(uint64_t n) {
    const uint32_t addr = soc_reg_addr(0, ING_CONFIGr, -10, 0);
    uint32_t v = 0;
    soc_reg32_read(0, addr, &v);
    const auto t0 = Clock::now();
    for (uint64_t i = 0; i < n; ++i) soc_reg32_write(0, addr, v);
    return since(t0);
}

void BM_EntryInstallAndReinstall(benchmark::State &state) {
    int gid = 0;
    if (dsw_field_group_create_mode(0, qset({dswFieldQualInPorts, dswFieldQualSrcIp}), 2,
                                    DSW_FIELD_GROUP_MODE_SINGLE, &gid) != SOC_E_NONE) {
        state.SkipWithError("the group was refused");
        return;
    }
    // The writes are timed in the same iterations, so that both see the same load.
    double installUs = 0, reinstallUs = 0, writesUs = 0;
    uint64_t installOps = 0, reinstallOps = 0;
    pbmp_t in = {};
    in.pbits[0] = 1u << 5;
    for (auto _ : state) {
        state.PauseTiming();
        int eid = 0;
        dsw_field_entry_create(0, gid, &eid);
        dsw_field_qualify_InPorts(0, eid, in, SOC_INFO(0).all.bitmap);
        dsw_field_action_add(0, eid, dswFieldActionDrop, 0, 0);
        state.ResumeTiming();
        uint64_t ops = chip::switchChip().schanStarts();
        auto t0 = Clock::now();
        const int rv = dsw_field_entry_install(0, eid);
        installUs += since(t0);
        installOps += chip::switchChip().schanStarts() - ops;
        dsw_field_qualify_SrcIp(0, eid, 0xc0000201u, 0xffffffffu);
        ops = chip::switchChip().schanStarts();
        t0 = Clock::now();
        const int rv2 = dsw_field_entry_reinstall(0, eid);
        reinstallUs += since(t0);
        reinstallOps += chip::switchChip().schanStarts() - ops;
        writesUs += registerWritesUs(chip::switchChip().schanStarts() - ops);
        state.PauseTiming();
        dsw_field_entry_destroy(0, eid);
        state.ResumeTiming();
        if (rv != SOC_E_NONE || rv2 != SOC_E_NONE) {
            state.SkipWithError("the install failed");
            break;
        }
    }
    dsw_field_group_destroy(0, gid);
    const double n = double(state.iterations());
    const double writeUs = reinstallOps > 0 ? writesUs / double(reinstallOps) : 0.0;
    state.counters["install_us"] = installUs / n;
    state.counters["reinstall_us"] = reinstallUs / n;
    state.counters["schan_install"] = double(installOps) / n;
    state.counters["schan_reinstall"] = double(reinstallOps) / n;
    state.counters["write_us"] = writeUs;
    const double r1 = installUs / (double(installOps) * writeUs);
    const double r2 = reinstallUs / (double(reinstallOps) * writeUs);
    benchcheck::goal(state, "ratio_install", r1, 1.5);
    benchcheck::goal(state, "ratio_reinstall", r2, 1.5);
}
BENCHMARK(BM_EntryInstallAndReinstall)->Unit(benchmark::kMicrosecond);

using benchfield::bringUpRules;
using benchfield::kBlade;
using benchfield::kExt;
using benchfield::portRange;

void BM_BringUpRulesBesideVlanBringUp(benchmark::State &state) {
    double rulesUs = 0, vlanUs = 0;
    int moves = 0;
    for (auto _ : state) {
        int gid = 0;
        auto t0 = Clock::now();
        const bool ok = bringUpRules(&gid, &moves);
        rulesUs += since(t0);
        state.PauseTiming();
        dsw_field_entry_destroy_all(0);
        dsw_field_group_destroy(0, gid);
        dsw_vlan_destroy_all(0);
        state.ResumeTiming();
        t0 = Clock::now();
        benchvlan::bringUp();
        vlanUs += since(t0);
        if (!ok) {
            state.SkipWithError("a rule was refused");
            break;
        }
    }
    dsw_vlan_destroy_all(0);
    const double n = double(state.iterations());
    state.counters["rules_ms"] = rulesUs / n / 1000.0;
    state.counters["vlan_ms"] = vlanUs / n / 1000.0;
    state.counters["moves"] = moves;
    const double ratio = vlanUs > 0 ? rulesUs / vlanUs : 0.0;
    benchcheck::goal(state, "ratio", ratio, 2.0);
}
BENCHMARK(BM_BringUpRulesBesideVlanBringUp)->Unit(benchmark::kMillisecond)->Iterations(3);

board::Frame frame64(uint64_t da, uint64_t sa) {
    std::vector<uint8_t> f = testframes::macHeader(da, sa);
    f.resize(60, 0);
    f[12] = 0x08;
    return board::withFcs(f);
}

// Frames of external port 40 to blade port 24: without rules a flood (one far end), with them
// the rule's redirect.
double framesPerSecond(benchmark::State &state, int iterations, bool *arrived) {
    const board::Frame f = frame64(0x00005e005399ull, 0x00005e005340ull);
    const uint64_t before = benchunit::framesOut({kBlade});
    const auto t0 = Clock::now();
    for (int i = 0; i < iterations; ++i) {
        board::portReceive(kExt, f);
        board::clearPeerFrames(kBlade);
    }
    const double us = since(t0);
    *arrived = benchunit::framesOut({kBlade}) - before == uint64_t(iterations);
    (void)state;
    return us > 0 ? iterations / (us / 1e6) : 0.0;
}

void BM_FramesThroughTheBringUpRules(benchmark::State &state) {
    board::resetPorts();
    if (!switchstart::framePortsUp({kBlade})) {
        state.SkipWithError("the frame path did not come up");
        return;
    }
    int gid = 0, moves = 0;
    double alone = 0, through = 0;
    bool ok = true;
    constexpr int kFrames = 2000;
    for (auto _ : state) {
        bool a = false, b = false;
        alone = framesPerSecond(state, kFrames, &a);
        state.PauseTiming();
        ok = bringUpRules(&gid, &moves);
        state.ResumeTiming();
        through = framesPerSecond(state, kFrames, &b);
        state.PauseTiming();
        dsw_field_entry_destroy_all(0);
        dsw_field_group_destroy(0, gid);
        state.ResumeTiming();
        if (!ok || !a || !b) {
            state.SkipWithError(!ok  ? "a rule was refused"
                                : !a ? "frames without rules did not arrive"
                                     : "frames through the rules did not arrive");
            break;
        }
    }
    board::resetPorts();
    state.counters["alone_fps"] = alone;
    state.counters["rules_fps"] = through;
    const double ratio = through > 0 ? alone / through : 0.0;
    benchcheck::goal(state, "ratio", ratio, 2.0);
}
BENCHMARK(BM_FramesThroughTheBringUpRules)->Unit(benchmark::kMillisecond)->Iterations(3);

// One rule of the external port's frames with a counter, metered or not, installed.
bool externalRule(int gid, bool metered, int *eid) {
    bool ok = dsw_field_entry_create(0, gid, eid) == 0 &&
              dsw_field_qualify_InPorts(0, *eid, portRange(kExt, 1), SOC_INFO(0).all.bitmap) == 0 &&
              dsw_field_counter_create(0, *eid) == 0;
    if (ok && metered) {
        ok = dsw_field_meter_create(0, *eid) == 0 &&
             dsw_field_action_add(0, *eid, dswFieldActionMeterConfig, 2, 0) == 0 &&
             dsw_field_meter_set(0, *eid, 1, 0x1FFFFFF, 0x4000) == 0 &&
             dsw_field_meter_set(0, *eid, 2, 0x1FFFFFF, 0x4000) == 0;
    }
    return ok && dsw_field_entry_install(0, *eid) == 0;
}

void BM_FramesThroughAMeteredRule(benchmark::State &state) {
    board::resetPorts();
    if (!switchstart::framePortsUp({kBlade})) {
        state.SkipWithError("the frame path did not come up");
        return;
    }
    int gid = 0;
    if (dsw_field_group_create_mode(0, qset({dswFieldQualInPorts}), 3, DSW_FIELD_GROUP_MODE_SINGLE,
                                    &gid) != 0) {
        state.SkipWithError("the group was refused");
        return;
    }
    double plain = 0, metered = 0;
    constexpr int kFrames = 2000;
    for (auto _ : state) {
        bool a = false, b = false;
        int eid = 0;
        state.PauseTiming();
        bool ok = externalRule(gid, false, &eid);
        state.ResumeTiming();
        plain = framesPerSecond(state, kFrames, &a);
        state.PauseTiming();
        dsw_field_entry_destroy(0, eid);
        ok = ok && externalRule(gid, true, &eid);
        state.ResumeTiming();
        metered = framesPerSecond(state, kFrames, &b);
        state.PauseTiming();
        dsw_field_entry_destroy(0, eid);
        state.ResumeTiming();
        if (!ok || !a || !b) {
            state.SkipWithError(!ok ? "a rule was refused" : "frames did not arrive");
            break;
        }
    }
    dsw_field_group_destroy(0, gid);
    board::resetPorts();
    state.counters["plain_fps"] = plain;
    state.counters["metered_fps"] = metered;
    const double ratio = metered > 0 ? plain / metered : 0.0;
    benchcheck::goal(state, "ratio", ratio, 1.3);
}
BENCHMARK(BM_FramesThroughAMeteredRule)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        if (!benchunit::switchUp()) {
            std::fprintf(stderr, "field_bench: unit 0 did not come up\n");
            return false;
        }
        dsw_debug_level &= ~DSW_DBG_API;
        return true;
    });
}

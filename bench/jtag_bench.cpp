// The JTAG path: TCK clocks per second through CPLD register 0x30 into the device model's TAP,
// beside plain CPLD register writes, and the play time of the 17E programming program at time
// scales 1 and 100 (its 1,380 row polls each wait a tick).
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <memory>
#include <vector>

#include "bench/bench_task.h"
#include "diag/board/vme.h"
#include "diag/core/result.h"
#include "host/board/bus.h"
#include "host/board/cpld.h"
#include "host/board/pld.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"

namespace {

constexpr int kClockVector = 70;
constexpr uintptr_t kPostCode = board::Cpld::kBase + board::Cpld::kRegPostCode;

std::vector<uint8_t> pldFile = board::Pld::factoryFile();
std::unique_ptr<board::Pld> pld;

void clockTick(intptr_t) {
    tickAnnounce();
}

int quiet(const char *, va_list) {
    return 0;
}

// One TCK pulse in Run-Test/Idle: the two writes of a clock.
void BM_TckThroughTheTap(benchmark::State &state) {
    for (auto _ : state) {
        sclock();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["tck/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TckThroughTheTap);

// Two plain CPLD register writes, the cost of a clock without the TAP behind it.
void BM_PlainCpldWrites(benchmark::State &state) {
    for (auto _ : state) {
        hw_write16(kPostCode, 0x12);
        hw_write16(kPostCode, 0x34);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCpldWrites);

// The whole 17E programming program from erase to USERCODE, against a device at 8.0.
void BM_Play17eProgram(benchmark::State &state) {
    host::setTimeScale(double(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        pld->setStoredVersion(0x80);
        state.ResumeTiming();
        if (!XPGAdownload(vme_17e_data, VME_17E_SIZE)) state.SkipWithError("play failed");
    }
    host::setTimeScale(1);
}
BENCHMARK(BM_Play17eProgram)->Arg(1)->Arg(100)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        intConnect(kClockVector, clockTick, 0);
        host::periodicInterrupt(kClockVector, sysClkRateGet());
        auto *cpld = new board::Cpld(1, board::ResetCause::none);
        cpld->setResetHandler([](board::ResetCause, bool) {});
        board::mapDevice(board::Cpld::kBase, board::Cpld::kWindow, cpld, "cpld");
        pld = std::make_unique<board::Pld>(pldFile.data(), board::PldKind::e17, true, true);
        cpld->setJtagPort(pld.get());
        diagOutputSet(quiet);
        ispVMStart();
        ispVMStateMachine(VME_IDLE);
        return true;
    });
}

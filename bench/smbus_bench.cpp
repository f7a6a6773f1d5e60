// SMBus word-data reads per second of unit 0 through the chip model's I2C controller, from an
// LM75 on a bench bus, with the controller's waits by interrupt beside polled, in real time (a
// transfer mostly waits on the bus clock).
#include <benchmark/benchmark.h>

#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "host/board/i2c.h"
#include "host/chip/i2c.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "soc/i2c/devices.h"

namespace {

struct BenchBus {
    board::Cpld cpld{1, board::ResetCause::none};
    board::I2cBus bus{cpld};
    board::Lm75 sensor;
    BenchBus() { bus.add("temp0", board::I2cSegment::main, 0x48, &sensor); }
};

void wordDataReads(benchmark::State &state, int mode) {
    static BenchBus *b = new BenchBus;
    chip::i2cController().connect(&b->bus);
    if (soc_i2c_attach(0, mode, 0) != 0) {
        state.SkipWithError("the I2C bus did not attach");
        return;
    }
    uint16_t v = 0;
    for (auto _ : state) {
        if (soc_i2c_read_word_data(0, 0x48, 0, &v) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SmbusWordDataInterrupt(benchmark::State &state) {
    wordDataReads(state, SOC_I2C_MODE_INTR);
}
BENCHMARK(BM_SmbusWordDataInterrupt)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SmbusWordDataPolled(benchmark::State &state) {
    // The polled waits' microsecond delay calibrates against the tick: the bench starts a clock.
    benchtask::startClock();
    wordDataReads(state, SOC_I2C_MODE_PIO);
}
BENCHMARK(BM_SmbusWordDataPolled)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "smbus_bench");
}

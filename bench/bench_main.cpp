// The main of the benchmark programs that define none (those that run no firmware task): runs the
// benchmarks asked and ends without static destructors, as runAsTask does (bench_task.h), since a
// device model's thread may still read what those would destroy.
#include <benchmark/benchmark.h>

#include "host/os/internal/host_kernel.h"

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) host::exitProcess(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    host::exitProcess(0);
}

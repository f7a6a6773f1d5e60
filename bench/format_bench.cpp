// The abstraction layer's formatting engine against the host C library's vsnprintf on the same
// formats. After the runs, a table gives each format's time with the engine divided by its time
// with the C library.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sal/core/libc.h"

namespace {

using Formatter = int (*)(char *buf, int size, const char *fmt, ...);

// Both wrappers share one variadic signature, so a case makes the same call whichever engine it is
// given, and the cost of forwarding the arguments falls on both sides.
int with_sal(char *buf, int size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = sal_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

int with_libc(char *buf, int size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The cast would turn a negative size into a huge one; the cases pass 16 or 256.
    int n = vsnprintf(buf, static_cast<size_t>(size), fmt, ap);
    va_end(ap);
    return n;
}

struct FormatCase {
    const char *name;
    // Holds the call itself, because variadic arguments cannot be kept in a table; a lambda
    // without captures converts to this pointer.
    int (*run)(Formatter f, char *buf, int size);
};

// Names must be unique, since each one also forms the key under which the reporter finds its
// times.
const FormatCase kCases[] = {
    {"decimal", [](Formatter f, char *b, int n) { return f(b, n, "%d", 1234567); }},
    {"port_line",
     [](Formatter f, char *b, int n) {
         return f(b, n, "port %2d: %-8s link %s speed %5d duplex %s", 3, "ge3", "up", 1000, "full");
     }},
    {"hex_words",
     [](Formatter f, char *b, int n) {
         // Gives "deadbeef 00000012 cafe0000 00000000", so zero padding is exercised too.
         return f(b, n, "%08x %08x %08x %08x", 0xdeadbeefu, 0x12u, 0xcafe0000u, 0x0u);
     }},
    {"text",
     [](Formatter f, char *b, int n) {
         return f(b, n, "%s", "Packet statistics cleared for all ports of unit 0 after reset");
     }},
    {"fixed_point", [](Formatter f, char *b, int n) { return f(b, n, "%.2f C", 41.75); }},
    {"cut_short", [](Formatter f, char *b, int n) {
         // The full text is 31 characters; with 16 bytes vsnprintf stores "a long line tha" and
         // the terminator, yet returns 31.
         return f(b, n < 16 ? n : 16, "%s %d %s", "a long line that is cut", 42, "here");
     }}};

void BM_format(benchmark::State &state, const FormatCase *c, Formatter f) {
    char buf[256];
    for (auto _ : state) {
        int n = c->run(f, buf, sizeof buf);
        benchmark::DoNotOptimize(n);
        // Together with the clobber below, this keeps the compiler from dropping stores to a
        // buffer nobody reads.
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
    }
}

// Reports as usual, keeps each run's time per iteration, and prints the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            // Aggregates such as means are left out; of repeated runs under one name, the last
            // stays.
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-14s %14s %14s %8s\n", "format", "sal (ns)", "libc (ns)", "sal/libc");
        for (const FormatCase &c : kCases) {
            auto s = times_.find(std::string("sal/") + c.name);
            auto l = times_.find(std::string("libc/") + c.name);
            // A filter on the command line may have run only one side, which leaves no ratio to
            // print.
            if (s == times_.end() || l == times_.end() || l->second <= 0) continue;
            // With 60 ns against 40 ns the last column shows 1.50; above 1 the engine is the
            // slower.
            std::printf("%-14s %14.1f %14.1f %8.2f\n", c.name, s->second, l->second,
                        s->second / l->second);
        }
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
    for (const FormatCase &c : kCases) {
        // The pointer to the case stays valid during the later run because kCases has static
        // storage.
        benchmark::RegisterBenchmark((std::string("sal/") + c.name).c_str(), BM_format, &c,
                                     with_sal);
        benchmark::RegisterBenchmark((std::string("libc/") + c.name).c_str(), BM_format, &c,
                                     with_libc);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

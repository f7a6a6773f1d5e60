// An image that fills slot 1 written and verified through the diagnostics flash driver over the
// flash chip model, reported beside the "up to 90 seconds" that the board promises for it (the
// counter "board_s") and beside the busy waits the completion polls cannot avoid
// ("busy_wait_floor_s", "over_floor_s"); and the table-driven image CRC against its bitwise
// definition on the same buffer ("ratio": the bitwise cost in units of the table's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bsp/usrConfig.h"
#include "diag/board/flash.h"
#include "diag/board/flashImage.h"
#include "diag/core/result.h"
#include "host/board/board.h"
#include "host/board/bootimage.h"
#include "host/board/flash.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"

namespace {

constexpr int kClockVector = 70;
constexpr uint32_t kSlotBytes = 45u * 0x20000u;
constexpr double kBoardSeconds = 90.0;

void clockTick(intptr_t) {
    tickAnnounce();
}

// The bench board has no I2C path, so the VPD code-level records that close an image write
// cannot be written; the output is kept only to tell that failure from a failed flash write.
bool vpdFailed = false;
int quiet(const char *fmt, va_list ap) {
    char line[256];
    vsnprintf(line, sizeof line, fmt, ap);
    if (std::string(line).find("Error writing VPD code level") != std::string::npos)
        vpdFailed = true;
    return 0;
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (auto &c : b) c = static_cast<uint8_t>(rng());
    return b;
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// An image file whose header says it fills the slot to its trailer.
std::vector<uint8_t> fullSlotFile() {
    std::vector<uint8_t> f = randomBytes(kSlotBytes, 5);
    put32(f, 4, kSlotBytes - 20);
    put32(f, 8, FLASH_MAGIC_IMAGE);
    put32(f, 12, 0x01000000);
    put32(f, 16, 0);
    put32(f, 0, flashImageCrc(f.data() + 4, unsigned(f.size() - 4), 0xFFFFFFFFu));
    return f;
}

struct Board {
    std::string dir;
    bool ready = false;
    Board() {
        usrLayersConnect();
        host::adoptCurrentThread("tBench", 100);
        intConnect(kClockVector, clockTick, 0);
        host::periodicInterrupt(kClockVector, sysClkRateGet());
        board::ramInit(false);
        char name[] = "/tmp/qel-flashbench-XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        dir = name;
        if (!board::setFolder(dir) || board::attachFlash() == nullptr) return;
        diagOutputSet(quiet);
        ready = diagFlash_init() == 1;
    }
    // The board's files fill a slot's worth of the temporary directory: none stays after a run.
    ~Board() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

Board &board() {
    static Board b;
    return b;
}

// The bitwise definition: the board model's own CRC of the factory image.
unsigned bitwiseCrc(const uint8_t *p, size_t len, unsigned crc) {
    return board::imageCrc(p, len, crc);
}

void BM_WriteAndVerifyFullSlot(benchmark::State &state) {
    if (!board().ready) {
        state.SkipWithError("no flash board");
        return;
    }
    std::vector<uint8_t> file = fullSlotFile();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        vpdFailed = false;
        if (flashWriteImage(file.data(), unsigned(file.size()), 1) != 1 && !vpdFailed) {
            state.SkipWithError("the image write failed");
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Every halfword's completion poll starts with a 1-microsecond busy wait before its first
    // comparison: the least any machine spends on the slot at real time. "over_floor_s" is what
    // the driver and the flash model cost beyond it.
    constexpr uint32_t kHalfwords = kSlotBytes / 2;
    const double floor = double(kHalfwords) * 1e-6;
    state.counters["board_s"] = kBoardSeconds;
    state.counters["busy_wait_floor_s"] = floor;
    state.counters["over_floor_s"] = seconds / double(state.iterations()) - floor;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_WriteAndVerifyFullSlot)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_ImageCrcTable(benchmark::State &state) {
    auto b = randomBytes(size_t(state.range(0)), 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(flashImageCrc(b.data(), unsigned(b.size()), 0xFFFFFFFFu));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ImageCrcTable)->Arg(1500)->Arg(1 << 20);

void BM_ImageCrcBitwise(benchmark::State &state) {
    auto b = randomBytes(size_t(state.range(0)), 1);
    for (auto _ : state) benchmark::DoNotOptimize(bitwiseCrc(b.data(), b.size(), 0xFFFFFFFFu));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ImageCrcBitwise)->Arg(1500)->Arg(1 << 20);

void BM_ImageCrcRatio(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    auto b = randomBytes(size_t(state.range(0)), 1);
    Clock::duration table{}, bitwise{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        unsigned x = flashImageCrc(b.data(), unsigned(b.size()), 0xFFFFFFFFu);
        auto t1 = Clock::now();
        unsigned y = bitwiseCrc(b.data(), b.size(), 0xFFFFFFFFu);
        auto t2 = Clock::now();
        if (x != y) {
            state.SkipWithError("the two CRCs differ");
            return;
        }
        table += t1 - t0;
        bitwise += t2 - t1;
    }
    state.counters["ratio"] =
        table.count() > 0 ? double(bitwise.count()) / double(table.count()) : 0.0;
}
BENCHMARK(BM_ImageCrcRatio)->Arg(1 << 20);

}  // namespace

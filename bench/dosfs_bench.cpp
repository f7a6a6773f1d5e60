// dosFs on a RAM disk as a file transfer uses it: a 1 MB file written in 1 KB writes, then read
// back in 1 KB reads. Time per call; a call should cost the same at the file's end as at its
// start.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_task.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/iosys.h"
#include "host/os/io/ramdisk.h"

namespace {

constexpr int kBlocks = 1024;  // 1 KB each
constexpr const char *kFile = "BENCH:/bench.bin";

bool setUp() {
    if (iosInit(20, 50, "/null") != OK || dosFsInit(20) != OK) return false;
    BLK_DEV *blk = ramDevCreate(nullptr, 512, 0, 4096, 0);  // 2 MB, as the board's RAM disk
    return blk != nullptr && dosFsMkfs("BENCH:", blk) != nullptr;
}

// The whole file anew; false when a write fell short.
bool writeFile() {
    std::string block(1024, 'x');
    int fd = vx::open(kFile, vx::O_WRONLY | vx::O_CREAT | vx::O_TRUNC, 0644);
    bool ok = fd >= 0;
    for (int i = 0; ok && i < kBlocks; ++i)
        ok = vx::write(fd, block.data(), block.size()) == static_cast<int>(block.size());
    vx::close(fd);
    return ok;
}

void BM_DosFsWrite1K(benchmark::State &state) {
    for (auto _ : state)
        if (!writeFile()) state.SkipWithError("a write fell short");
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_DosFsWrite1K)->Unit(benchmark::kMillisecond);

void BM_DosFsRead1K(benchmark::State &state) {
    if (!writeFile()) state.SkipWithError("a write fell short");
    char buf[1024];
    for (auto _ : state) {
        int fd = vx::open(kFile, vx::O_RDONLY, 0);
        for (int i = 0; i < kBlocks; ++i)
            if (vx::read(fd, buf, sizeof buf) != 1024) state.SkipWithError("a read fell short");
        vx::close(fd);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_DosFsRead1K)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, setUp);
}

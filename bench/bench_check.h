// The checks a benchmark makes on its own run: that the work it times happened, that a row which
// cannot run on this host says so as a skip, and how a figure stands against its goal.
//
// A bench test fails on any "ERROR OCCURRED" line but for a skip: an error whose text begins
// "skip: " (bench/CMakeLists.txt). Only a row that may rightly not run here (a host tool missing,
// no rights for a network namespace) skips; every other error fails the test.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace benchcheck {

// Ends the row as one that cannot run on this host, for `why` (e.g. "no lrzsz (rx, sx)").
inline void skipHere(benchmark::State &state, const std::string &why) {
    const std::string text = "skip: " + why;
    state.SkipWithError(text.c_str());
}

// The work the row did: `done` of the `asked` units of `what` (frames, packets, blocks, ...) and,
// where the row moves bytes, `bytesDone` of them at `bytesEach` a unit. When the counts agree the
// row's items (and bytes) processed are set; otherwise it ends in an error naming both, so that no
// rate stands for work that did not happen. Returns whether they agree.
inline constexpr uint64_t kNoBytes = ~uint64_t(0);
inline bool countWork(benchmark::State &state, uint64_t done, uint64_t asked, const char *what,
                      uint64_t bytesEach = 0, uint64_t bytesDone = kNoBytes) {
    if (state.error_occurred()) return false;
    std::string text;
    if (asked == 0 || done != asked) {
        text = std::to_string(done) + " of " + std::to_string(asked) + " " + what + " counted";
    } else if (bytesEach != 0 && bytesDone != kNoBytes && bytesDone != bytesEach * done) {
        text = std::to_string(bytesDone) + " bytes counted for " + std::to_string(done) + " " +
               what + " of " + std::to_string(bytesEach);
    }
    if (!text.empty()) {
        state.SkipWithError(text.c_str());
        return false;
    }
    state.SetItemsProcessed(int64_t(done));
    if (bytesEach != 0) state.SetBytesProcessed(int64_t(done * bytesEach));
    return true;
}

// A figure against its goal (`figure` at most `atMost`): both counters of the row, `name` and
// `name`_goal, side by side in its line. Never an error: a goal is one of speed, which a busy host
// may miss; the row's reader compares the two.
inline void goal(benchmark::State &state, const std::string &name, double figure, double atMost) {
    state.counters[name] = figure;
    state.counters[name + "_goal"] = atMost;
}

}  // namespace benchcheck

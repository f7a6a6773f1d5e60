// The harness of the fuzz targets. A target is one file NAME_fuzz.cpp in this folder with a
// seeds/NAME/ folder beside it:
//
//     #include "test/fuzz/fuzz.h"
//     QEL_FUZZ_TARGET(data, size) {
//         ...feed the bytes to one parser...
//         return 0;
//     }
//
// The fuzz build (clang, libFuzzer) links each into fuzz_NAME; the native builds link the same
// file into a replay program that runs every seed, so each input that once found a fault stays a
// test of the normal suite. The body runs as the kernel task "tFuzz" with the layers connected as
// in the image and the time scale raised, so that a parser's timeouts cost microseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qelfuzz {

// The bytes as a NUL-terminated text of at most `max` characters (the input is cut there).
std::string text(const uint8_t *data, size_t size, size_t max);

// Makes the bytes the calling task's standard input (fd 0, on the device "/fuzzin"): reads take
// them in order, a select or FIONREAD sees what is left, and once they are gone a wait times out
// at once; from a reader's first look after the end, target time runs faster until the
// destructor (what is left is its timeouts). With `endByte` (0 to 255) a read after the end gets
// that byte, for readers that wait for a key for ever. Standard output and error go nowhere.
// Restored by the destructor.
class ScopedInput {
  public:
    ScopedInput(const uint8_t *data, size_t size, int endByte = -1);
    ~ScopedInput();
    size_t left() const;  // bytes not read yet
    ScopedInput(const ScopedInput &) = delete;
    ScopedInput &operator=(const ScopedInput &) = delete;

  private:
    int in_ = -1, out_ = -1;
    int oldIn_ = -1, oldOut_ = -1, oldErr_ = -1;
};

// For a target whose waits need no host pacing (no device model that answers on a thread of its
// own): from the call on, a wait that leaves the CPU idle with nothing due before the next tick
// passes at once, target time jumping to each tick in turn (host::setIdleSkip). Target time
// otherwise follows the host clock (scale 1, also once an input is gone), so that few ticks fall
// due while the firmware runs.
void skipIdleTime();

// Drops what the calling task prints to standard output and error for a scope.
class ScopedQuiet {
  public:
    ScopedQuiet();
    ~ScopedQuiet();
    ScopedQuiet(const ScopedQuiet &) = delete;
    ScopedQuiet &operator=(const ScopedQuiet &) = delete;

  private:
    int out_ = -1, oldOut_ = -1, oldErr_ = -1;
};

// Ends the process with `status` without static destructors (the device models' threads run on),
// the folders of the TempDirs still there removed first: the replay program's end, and the fuzz
// build's at libFuzzer's exit().
[[noreturn]] void endProcess(int status);

}  // namespace qelfuzz

// libFuzzer's entry points: the harness's start-up and the target's body.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// The macro's arguments name the body's parameters: they cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QEL_FUZZ_TARGET(data, size) \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
// NOLINTEND(bugprone-macro-parentheses)

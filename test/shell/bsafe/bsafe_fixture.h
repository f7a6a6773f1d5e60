// The security-module tests' fixture: unit 0 over the chip model, its module powered on and the
// runner closed before and after each test, faults and the byte-order hook cleared after.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/chip/chip.h"
#include "shell/bsafe/bsafe.h"
#include "shell/bsafe/test_bsafe.h"
#include "test/shell/shell_fixture.h"

namespace bsafetest {

inline chip::BsafeDevice &model() {
    return chip::switchChip().bsafe();
}

// A "chip-fault" command's answer.
inline std::string fault(const std::vector<std::string> &words) {
    std::vector<std::string> line = {"chip-fault"};
    line.insert(line.end(), words.begin(), words.end());
    return chip::switchChip().faultCommand(line);
}

inline std::string hex(const uint8_t *b, size_t n) {
    std::string out;
    char t[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(t, sizeof(t), "%02x", b[i]);
        out += t;
    }
    return out;
}

class ModuleTest : public shelltest::UnitZero {
  protected:
    void SetUp() override {
        closeRunner();
        model().powerOn();
        bsafe_set_swap_bignum(bsafe_swap_none);
    }
    void TearDown() override {
        closeRunner();
        chip::switchChip().clearFaults();
        bsafe_set_swap_bignum(bsafe_swap_none);
    }
    static void closeRunner() {
        if (test_bsafe_fd >= 0) bsafe_close(test_bsafe_fd);
        test_bsafe_fd = -1;
    }
};

}  // namespace bsafetest

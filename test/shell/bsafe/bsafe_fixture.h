// The security-module tests' fixture: unit 0 over the chip model, its module powered on and the
// runner closed before and after each test, faults and the byte-order hook cleared after.
#pragma once

#include <cstdio>
#include <cstring>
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

// Every copy the driver makes into a caller's buffer while it lives (through the copy-out hook,
// which it installs and puts back), in order.
class CopiesOut {
  public:
    CopiesOut() : saved_(g_bsafe_copy_to_user) {
        copies() = {};
        bsafe_set_copy_to_user(record);
    }
    ~CopiesOut() { bsafe_set_copy_to_user(saved_); }
    CopiesOut(const CopiesOut &) = delete;
    CopiesOut &operator=(const CopiesOut &) = delete;
    // Whether these were copied out in this order (with other copies, such as the argument
    // record's, between them).
    bool made(const std::vector<std::vector<uint8_t>> &want) const {
        size_t next = 0;
        for (const auto &c : copies()) {
            if (next < want.size() && c == want[next]) ++next;
        }
        return next == want.size();
    }

  private:
    static std::vector<std::vector<uint8_t>> &copies() {
        static std::vector<std::vector<uint8_t>> all;
        return all;
    }
    static void record(void *dst, const void *src, int len) {
        if (len <= 0) return;
        std::memcpy(dst, src, size_t(len));
        const auto *b = static_cast<const uint8_t *>(src);
        copies().emplace_back(b, b + len);
    }
    bsafe_copy_fn saved_;
};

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

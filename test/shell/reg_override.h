// A test's change of unit 0's chip description: one register's description replaced, for the
// register kinds the DIR56218 does not have (COS, 64-bit, no-diagonal arrays).
#pragma once

#include <vector>

#include "soc/drv/control.h"
#include "soc/reg.h"

namespace shelltest {

// Unit 0's chip description with one register's description replaced, for the register kinds
// the DIR56218 does not have; the description is put back after the scope.
class ScopedRegOverride {
  public:
    ScopedRegOverride(soc_reg_t reg, const soc_reg_info_t &info)
        : saved_(SOC_CONTROL(0)->chip_driver),
          info_(info),
          table_(saved_->reg_info, saved_->reg_info + NUM_SOC_REG),
          driver_(*saved_) {
        table_[reg] = &info_;
        driver_.reg_info = table_.data();
        SOC_CONTROL(0)->chip_driver = &driver_;
    }
    ~ScopedRegOverride() { SOC_CONTROL(0)->chip_driver = saved_; }
    ScopedRegOverride(const ScopedRegOverride &) = delete;
    ScopedRegOverride &operator=(const ScopedRegOverride &) = delete;

  private:
    const soc_driver_t *saved_;
    soc_reg_info_t info_;
    std::vector<const soc_reg_info_t *> table_;
    soc_driver_t driver_;
};

}  // namespace shelltest

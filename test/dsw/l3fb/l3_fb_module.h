// Unit 0's L3 module record for a test of l3_fb_hw_ops: a record of the test's own, every table
// descriptor absent until the test names it, the shared vectors filled and the Zedovira one
// attached; the unit's own record back at the end.
#pragma once

#include "dsw/l3/l3.h"

namespace l3fbtest {

class FbModule {
  public:
    void attach() {
        saved_ = _dsw_l3_module_data[0];
        _dsw_l3_module_data[0] = &md_;
        md_ = {};
        for (_dsw_l3_tbl_desc_t &d : md_.tbl_desc) d = {-1, 0, nullptr};
        _dsw_dov3_l3_hw_call_init(0);
        md_.hw_call = &l3_fb_hw_ops;
    }
    void detach() { _dsw_l3_module_data[0] = saved_; }
    _dsw_l3_module_data_t &md() { return md_; }

  private:
    _dsw_l3_module_data_t md_ = {};
    _dsw_l3_module_data_t *saved_ = nullptr;
};

}  // namespace l3fbtest

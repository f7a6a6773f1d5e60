// Unit 0 with the switch API up and L3 interfaces 1 to N (MAC 00:10:18:00:00:id, VLAN 10 x id),
// for tests of the public L3 calls; the L3 module is released at the end.
#pragma once

#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/l3/l3.h"
#include "dsw/records.h"
#include "test/dsw/dsw_fixture.h"

namespace l3apitest {

class L3ApiTest : public dswtest::DswTest {
  protected:
    explicit L3ApiTest(int interfaces) : interfaces_(interfaces) {}
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        for (int id = 1; id <= interfaces_; ++id) {
            dsw_l3_intf_t i;
            dsw_l3_intf_t_init(&i);
            const uint8_t mac[6] = {0x00, 0x10, 0x18, 0x00, 0x00, uint8_t(id)};
            std::memcpy(i.mac_addr, mac, 6);
            i.vlan = dsw_vlan_t(10 * id);
            i.flags = L3_WITH_ID;
            i.intf_id = id;
            ASSERT_EQ(dsw_l3_intf_create(0, &i), 0);
        }
    }
    void TearDown() override {
        dsw_l3_cleanup(0);
        DswTest::TearDown();
    }

  private:
    int interfaces_;
};

}  // namespace l3apitest

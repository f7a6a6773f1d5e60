// An identification row added before any unit has set up its PHYs: the assertion, -17, and the
// list left alone (its own program, so that nothing has filled the list before).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sal/core/alloc.h"
#include "soc/error.h"
#include "soc/phy/phydrv.h"
#include "soc/phy/phyident.h"

namespace {

std::vector<std::string> asserts;
void recordAssert(const char *expr, const char *file, int line) {
    asserts.push_back(std::string(expr) + " " + file + ":" + std::to_string(line));
}
int anyCheck(int, int, const phy_ident_entry_t *, uint16_t, uint16_t, soc_phy_info_t *) {
    return 1;
}

TEST(PhyAddEntryTest, BeforeTheListExists) {
    const phy_ident_entry_t entry = {anyCheck, 0, "early", &phy_drv_fe};
    asserts.clear();  // a repeated run starts again
    sal_assert_set(recordAssert);
    EXPECT_EQ(soc_phy_add_entry(&entry), SOC_E_INIT);
    sal_assert_set(nullptr);
    EXPECT_EQ(asserts, (std::vector<std::string>{"_phys_in_table >= 0 phyident:555"}));
}

}  // namespace

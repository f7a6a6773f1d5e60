// Driver tables that identification names before their drivers exist: the SerDes on MAC-side
// registers and the XGXS core. Every slot is empty, so the dispatch
// answers -16 for them.
#include "sal/core/seam.h"
#include "soc/phy/phydrv.h"

namespace {

constexpr phy_driver_t named(const char *name) {
    QEL_SEAM("the MAC-side SerDes and XGXS drivers' slots");
    phy_driver_t d = {};
    d.drv_name = name;
    return d;
}

}  // namespace

phy_driver_t phy_serdes_ge = named("Assumed SERDES Driver");
phy_driver_t phy_xgxs_hg = named("XGXS 10G PHY Driver");

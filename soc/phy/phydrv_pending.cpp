// The driver table that identification names before its driver exists: the SerDes on MAC-side
// registers. Every slot is empty, so the dispatch answers -16 for it.
#include "sal/core/seam.h"
#include "soc/phy/phydrv.h"

namespace {

constexpr phy_driver_t named(const char *name) {
    QEL_SEAM("the MAC-side SerDes driver's slots");
    phy_driver_t d = {};
    d.drv_name = name;
    return d;
}

}  // namespace

phy_driver_t phy_serdes_ge = named("Assumed SERDES Driver");

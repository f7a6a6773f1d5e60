// The board's default VPD image for the VPD initialisation command: the factory image of a new
// board (generated from vpd_factory.yaml), with the bay record of the module's slot.
#include <cstring>

#include "diag/board/cpld.h"
#include "diag/board/platform.h"
#include "diag/board/vpd_factory.h"

static_assert(VPD_FACTORY_SIZE == VPD_INIT_IMAGE_SIZE, "the factory image fills the VPD image");

namespace {

uint8_t image[VPD_INIT_IMAGE_SIZE];

}  // namespace

const uint8_t *vpdInitImage() {
    std::memcpy(image, vpdFactoryImage, sizeof image);
    image[VPD_FACTORY_BAY_AT] = uint8_t(cpldGetSwitchBay());
    return image;
}

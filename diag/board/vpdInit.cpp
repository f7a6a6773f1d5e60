// The board's default VPD image for the VPD initialisation command: the manufacturing, switch and
// management-module sections of a new board, with the bay record of the module's slot.
#include <cstring>
#include <initializer_list>

#include "diag/board/cpld.h"
#include "diag/board/platform.h"

namespace {

uint8_t image[VPD_INIT_IMAGE_SIZE];

void put(uint32_t at, std::initializer_list<uint8_t> bytes) {
    std::memcpy(image + at, bytes.begin(), bytes.size());
}
void text(uint32_t at, const char *s) {
    std::memcpy(image + at, s, std::strlen(s));
}
void fill(uint32_t at, uint32_t n, uint8_t b) {
    std::memset(image + at, b, n);
}

}  // namespace

const uint8_t *vpdInitImage() {
    static const uint8_t kMac[6] = {0x02, 0x00, 0x51, 0x45, 0x4C, 0x01};
    static const char kSerial[] = "QEL000000001";
    static const char kDate[] = "0624";

    // Manufacturing section: header, part numbers, serial and its copies, manufacturer, date,
    // the system MAC address and its identifier, the identification code.
    fill(0, 1024, 0x00);
    put(0, {0x03, 0xFE, 0x01, 0x06, 0x03, 0xFC, 0, 0, 0x01, 0x30, 0, 0, 0, 0x0F});
    text(60, "QEL1001     ");
    text(72, "QEL2001     ");
    std::memcpy(image + 84, kSerial + 6, 6);
    std::memcpy(image + 90, kSerial, 6);
    text(96, " QEL");
    put(101, {0x01, 1, 3, 7, 0, 0});
    text(107, kDate);
    for (uint32_t at : {111u, 117u, 159u}) std::memcpy(image + at, kMac, 6);
    fill(175, 15, 0x11);
    fill(192, 8, 0x11);
    put(200, {4, 0, 8, 0, 12, 0});
    put(214, {0, 0x20, 0, 0, 0x4F, 0x4D, 0, 0xB7});
    put(240, {0, 0x23});
    text(256, " QEL");
    text(260, "QELIOM0001");
    fill(270, 754, ' ');

    // Switch section: blank code-level records, no management address, the product fields.
    fill(1024, 1024, 0x00);
    fill(1030, 6 * 36, ' ');
    text(0x701, "QEL1001-PCBA");
    text(0x70D, kSerial);
    text(0x722, kDate);
    put(0x726, {1});
    text(0x727, "A");

    // Management-module section: bay record 0 of the slot's bay in the plain chassis, the
    // management module's MAC address.
    fill(2048, 1024, 0x00);
    put(2311, {0});
    put(2328, {uint8_t(cpldGetSwitchBay())});
    put(2750, {0x02, 0x00, 0x51, 0x45, 0x4D, 0x01});
    return image;
}

// The board platform layer's EEPROM hooks: no EEPROM to select, the VPD EEPROM as the default one,
// its editable product fields and their second copies, the product line of the system
// information, and the I2C bus test.
#include "diag/board/eeprom.h"
#include "diag/core/runner.h"

namespace {

// The editable fields of the VPD EEPROM.
diagEFieldDesc vpdFields[] = {
    {"PCBA", 2, EFIELD_TEXT, 0x700, 0x01, 12, 0},
    {"Serial", 3, EFIELD_TEXT, 0x700, 0x0D, 12, 0},
    {"Mfg Date", 5, EFIELD_TEXT, 0x700, 0x22, 4, 0},
    {"Board Rev", 6, EFIELD_NUMBER, 0x700, 0x26, 1, 0},
    {"PCBA Rev", 7, EFIELD_TEXT, 0x700, 0x27, 1, 0},
    {"YRN Rev", 1, EFIELD_NUMBER, 0, 0x65, 1, 0},
    {nullptr, 0, 0, 0, 0, 0, 0},
};

// Where the manufacturing section keeps its copies of the serial number and the date.
constexpr uint32_t kSerialLowCopy = 90;   // characters 1 to 6
constexpr uint32_t kSerialHighCopy = 84;  // characters 7 to 12
constexpr uint32_t kDateCopy = 107;

}  // namespace

// Every EEPROM of this board is reachable without a bus selection.
int diagEEPromSelect(diagEEPromDesc *, int) {
    return 1;
}

diagEEPromDesc *diagEEPromFromContext() {
    return vpd_ee;
}

diagEFieldDesc *diagEFieldInfo(diagEEPromDesc *eeprom) {
    return eeprom != nullptr && eeprom == vpd_ee ? vpdFields : nullptr;
}

void diagEFieldChange(diagEEPromDesc *eeprom, diagEFieldDesc *field, const uint8_t *data) {
    if (eeprom != vpd_ee || field == nullptr) return;
    // The copies are best effort: a failed write shows in the next "info", not here.
    if (field->key == 3) {
        diagEEPromWrite(eeprom, kSerialLowCopy, 6, data);
        diagEEPromWrite(eeprom, kSerialHighCopy, 6, data + 6);
    } else if (field->key == 5) {
        diagEEPromWrite(eeprom, kDateCopy, 4, data);
    }
}

int diagPlatformInfo() {
    diagEFieldShow(vpd_ee, 3, "Serial");
    diagEFieldShow(vpd_ee, 6, "Hardware Rev");
    diagEFieldShow(vpd_ee, 2, "Hardware Part");
    return 0;
}

diagResult diagI2C_i2c_test(int, char **) {
    diagResult rv = DONE;
    diagStep(&rv, " vpd", [] { return diagEEPromTest(vpd_ee); });
    return rv;
}

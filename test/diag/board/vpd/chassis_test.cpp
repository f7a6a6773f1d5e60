// Chassis type and bay from the management-module section of the VPD: the record kinds of the
// chassis table, an unknown subtype, and a bay index whose record would lie outside the section.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diag/board/cpld.h"
#include "diag/board/vpd.h"
#include "host/board/cpld.h"
#include "test/diag/core/output_capture.h"

namespace {

board::Cpld &model() {
    static board::Cpld *cpld = [] {
        auto *c = new board::Cpld(4, board::ResetCause::none);  // slot 4: bay 3
        c->setResetHandler([](board::ResetCause, bool) {});
        return c;
    }();
    return *cpld;
}

// Places bay record k (bay, T flag, subtype) in the management-module copy and points at it.
void bayRecord(int k, uint8_t bay, uint8_t tFlag, uint8_t subtype) {
    uint8_t *mm = ZUBE_I2C_VPD_SystemManagementData;
    std::memset(mm, 0, VPD_SECTION_SIZE);
    mm[VPD_BAY_INDEX - VPD_MM] = uint8_t(k);
    uint32_t at = VPD_BAY_RECORDS - VPD_MM + VPD_BAY_RECORD_SIZE * uint32_t(k);
    if (at + VPD_BAY_RECORD_SIZE > VPD_SECTION_SIZE) return;
    mm[at] = bay;
    mm[at + 8] = tFlag;
    mm[at + 9] = subtype;
}

class ChassisBay : public OutputCapture {
  protected:
    // The model answers in the CPLD's window while the fixture lives.
    board::ScopedMapping onBus_{board::Cpld::kBase, board::Cpld::kWindow, &model(),
                                "cpld-vpd-test"};
};

struct ChassisCase {
    int k;
    uint8_t bay, tFlag, subtype;
    uint8_t type, bayno;
    const char *line;
};

TEST_F(ChassisBay, TypeAndBayFromTheBayRecord) {
    model();
    const ChassisCase cases[] = {
        {2, 3, 1, 2, CHASSIS_ZQ_HT, 3, "ZQ-HT Chassis IO Module Bay: 3\n"},
        {0, 1, 0, 2, CHASSIS_ZQ_H, 1, "ZQ-H Chassis IO Module Bay: 1\n"},
        {5, 2, 0, 3, CHASSIS_ZQ_S, 2, "ZQ-S Chassis IO Module Bay: 2\n"},
        {1, 4, 1, 3, CHASSIS_ZQ_S, 4, "ZQ-S Chassis IO Module Bay: 4\n"},
        {0, 1, 0, 0, CHASSIS_ZQ, 1, "ZQ Chassis IO Module Bay: 1\n"},
        {3, 2, 1, 1, CHASSIS_ZQ_T, 2, "ZQ-T Chassis IO Module Bay: 2\n"},
        {4, 3, 0, 32, CHASSIS_ZQ, 3, "ZQ Chassis IO Module Bay: 3\n"},
        // The last record that fits the 1,024-byte section (bytes 982 to 1007).
        {27, 4, 1, 32, CHASSIS_ZQ_T, 4, "ZQ-T Chassis IO Module Bay: 4\n"},
        {0, 2, 0, 7, CHASSIS_ZQ, 2,
         "Invalid Chassis SubType (7) detected, assuming ZQ\nZQ Chassis IO Module Bay: 2\n"},
        {0, 2, 1, 9, CHASSIS_ZQ_T, 2,
         "Invalid Chassis SubType (9) detected, assuming ZQT\nZQ-T Chassis IO Module Bay: 2\n"},
    };
    for (const ChassisCase &c : cases) {
        bayRecord(c.k, c.bay, c.tFlag, c.subtype);
        output.clear();
        Tarnix_I2C_VPD_Chassis_Bay();
        EXPECT_EQ(chassis_type, c.type) << c.line;
        EXPECT_EQ(bayno, c.bayno) << c.line;
        EXPECT_EQ(output, c.line);
    }
}

TEST_F(ChassisBay, IndexPastTheSectionGivesThePlainChassisAndTheCpldBay) {
    model();
    ASSERT_EQ(diagCPLD_init(), 1);
    for (int k : {28, 200, 255}) {
        bayRecord(k, 0, 0, 0);
        // What lies past the last record must not be taken for one.
        std::memset(ZUBE_I2C_VPD_SystemManagementData + 1008, 0x02, VPD_SECTION_SIZE - 1008);
        output.clear();
        Tarnix_I2C_VPD_Chassis_Bay();
        EXPECT_EQ(chassis_type, CHASSIS_ZQ) << k;
        EXPECT_EQ(bayno, 3) << k;
        EXPECT_NE(output.find("ZQ Chassis IO Module Bay: 3\n"), std::string::npos) << output;
    }
}

}  // namespace

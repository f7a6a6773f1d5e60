// The VPD over the whole board path: the update of the switch's own data, the MAC address
// commands, the management IP records, the temperature byte of the monitor, and the NVRAM
// record's boot choices, each checked in the board's EEPROM files.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "diag/board/eeprom.h"
#include "diag/board/vpd.h"
#include "diag/core/nvram.h"
#include "host/board/cpld.h"
#include "host/board/i2c.h"
#include "host/os/internal/net_host.h"
#include "test/diag/board/i2c/board_fixture.h"
#include "test/support/test_kernel.h"

namespace {

using i2ctest::BoardTest;
using i2ctest::boardUp;

uint8_t *vpd() {
    return board::vpdMemory();
}

uint32_t be32(uint32_t at) {
    const uint8_t *p = vpd() + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::vector<uint8_t> bytes(uint32_t at, uint32_t n) {
    return std::vector<uint8_t>(vpd() + at, vpd() + at + n);
}

// The sections as the start-up reads them into their copies.
void readCopies() {
    std::memcpy(ZUBE_I2C_VPD_ManufacturingData, vpd(), VPD_SECTION_SIZE);
    std::memcpy(ZUBE_I2C_VPD_ControllerData, vpd() + VPD_SWITCH, VPD_SECTION_SIZE);
    std::memcpy(ZUBE_I2C_VPD_SystemManagementData, vpd() + VPD_MM, VPD_SECTION_SIZE);
}

class Vpd : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        saved_.assign(vpd(), vpd() + 3 * VPD_SECTION_SIZE);
    }
    void TearDown() override {
        std::memcpy(vpd(), saved_.data(), saved_.size());
        boardUp().setAbsent("vpd", false);
        BoardTest::TearDown();
    }
    std::vector<uint8_t> saved_;
};

TEST_F(Vpd, UpdateRaisesTheVersionAndSetsTheSwitchAndManagementBits) {
    vpd()[2] = 0x01;
    vpd()[3] = 0x04;
    vpd()[1731] = 0xC5;
    vpd()[2736] = 0xFF;
    vpd()[2737] = 0xFF;
    readCopies();
    EXPECT_EQ(Tarnix_I2C_VPD_Update(), 1);
    EXPECT_EQ(bytes(2, 2), (std::vector<uint8_t>{0x01, 0x06}));
    EXPECT_EQ(be32(1700) & 0x20000000u, 0x20000000u);
    EXPECT_EQ(be32(1716) & 0x30000000u, 0x30000000u);
    EXPECT_EQ(vpd()[1731], 0x05);  // the "SM_EHCM_SNMP_ENA" bits cleared
    EXPECT_EQ(be32(1732) & 0x80000000u, 0u);
    EXPECT_EQ(bytes(2736, 2), (std::vector<uint8_t>{0xFF, 0x3D}));
    EXPECT_TRUE(has("VPD Update Done.\n"));

    // A newer version stays; a section already up to date writes no switch byte, which the
    // absent EEPROM shows: only the management word's write fails.
    vpd()[2] = 0x02;
    vpd()[3] = 0x00;
    readCopies();
    boardUp().setAbsent("vpd", true);
    output.clear();
    EXPECT_EQ(Tarnix_I2C_VPD_Update(), 0);
    EXPECT_FALSE(has("Error writing VPD version")) << output;
    EXPECT_FALSE(has("Error writing VPD controller byte")) << output;
    EXPECT_TRUE(has("Error writing VPD MM_EHCM_SNMP || MM_PTM\n")) << output;
    EXPECT_EQ(bytes(2, 2), (std::vector<uint8_t>{0x02, 0x00}));
}

TEST_F(Vpd, DefaultManufacturingSectionKeepsTheMacAndTheRevision) {
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(vpd() + VPD_SYS_MAC, mac, 6);
    vpd()[101] = 7;
    std::memset(vpd() + 270, 0, 20);
    readCopies();
    {
        qeltest::ScopedTimeScale fast(20);  // the EEPROM's write cycles: 10 s of target time
        EXPECT_EQ(run(vpd_default, {"def"}), PASSED);
    }
    EXPECT_EQ(bytes(VPD_SYS_MAC, 6), std::vector<uint8_t>(mac, mac + 6));
    EXPECT_EQ(bytes(VPD_UUID, 16), (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(vpd()[101], 7);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(vpd() + 84), 12), "000000000000");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(vpd() + 256), 4), " QEL");
    EXPECT_EQ(vpd()[270], ' ');
    EXPECT_EQ(vpd()[1023], ' ');
    EXPECT_TRUE(has("Writing Manufacturing Data!\n"));
}

TEST_F(Vpd, MacCommandsWriteEveryCopy) {
    const std::vector<uint8_t> before = bytes(VPD_SYS_MAC, 6);
    struct {
        std::vector<const char *> words;
        const char *shown;
        std::vector<uint8_t> stored;  // at 111, 117 and 159
    } cases[] = {
        {{"mac"}, "02:00:51:45:4C:01", before},
        {{"mac", "00", "11", "22", "33", "44", "55"},
         "00:11:22:33:44:55",
         {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {{"mac", "0a:0b:0c:0d:0e:0f"}, "0A:0B:0C:0D:0E:0F", {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
        {{"mac", "00:11:22"}, "0A:0B:0C:0D:0E:0F", {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.shown);
        output.clear();
        std::vector<std::string> w(c.words.begin(), c.words.end());
        std::vector<char *> argv;
        for (std::string &s : w) argv.push_back(s.data());
        gLevel = 1;
        EXPECT_EQ(diagVPD_mac(int(argv.size()), argv.data()), PASSED);
        EXPECT_TRUE(has(std::string("MAC Address:             ") + c.shown)) << output;
        EXPECT_EQ(bytes(VPD_SYS_MAC, 6), c.stored);
        EXPECT_EQ(bytes(VPD_SYS_MAC2, 6), c.stored);
        EXPECT_EQ(bytes(VPD_UUID, 6), c.stored);
    }
    EXPECT_TRUE(has("MAC Input Error\n"));

    const std::vector<uint8_t> sys = bytes(VPD_SYS_MAC, 6);
    EXPECT_EQ(run(diagVPD_MMmac, {"MMmac", "12", "34", "56", "78", "9a", "bc"}), PASSED);
    EXPECT_EQ(bytes(VPD_MM_MAC, 6), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
    EXPECT_EQ(bytes(VPD_SYS_MAC, 6), sys);

    boardUp().setAbsent("vpd", true);
    output.clear();
    EXPECT_EQ(run(diagVPD_mac, {"mac", "00", "11", "22", "33", "44", "55"}), FAILED);
    EXPECT_TRUE(has("Error writing MAC address\n"));
    output.clear();
    EXPECT_EQ(run(diagVPD_MMmac, {"MMmac"}), PASSED);
    EXPECT_TRUE(has("ERROR"));
}

TEST_F(Vpd, DefaultAddressFromTheBay) {
    // Slot 1 is bay 1: 10.90.90.91.
    std::memset(vpd() + VPD_DEFAULT_IP, 0, 12);
    uint32_t a = 0, m = 0, g = 1;
    EXPECT_EQ(Tarnix_I2C_VPD_Default_Mgt_IP(&a, &m, &g), 1);
    EXPECT_EQ(a, 0x0A5A5A5Bu);
    EXPECT_EQ(m, 0xFFFFFF00u);
    EXPECT_EQ(g, 0u);
    EXPECT_EQ(be32(VPD_DEFAULT_IP), 0x0A5A5A5Bu);
    EXPECT_TRUE(has("VPD update: Offset 4de, Default IP addr a5a5a5b\n")) << output;
    output.clear();
    EXPECT_EQ(Tarnix_I2C_VPD_Default_Mgt_IP(&a, &m, &g), 1);
    EXPECT_FALSE(has("VPD update")) << output;
}

TEST_F(Vpd, CurrentAndNewRecordsNeedAValidMask) {
    uint8_t bad[12] = {10, 0, 0, 5, 0x00, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    std::memcpy(vpd() + VPD_CURRENT_IP, bad, 12);
    uint32_t a, m, g;
    EXPECT_EQ(Tarnix_I2C_VPD_Get_Current_Mgt_IP(&a, &m, &g), 0);
    EXPECT_TRUE(has("\nWARNING:  No valid New IP information found.\n"));
    EXPECT_EQ(Tarnix_I2C_VPD_Set_Current_Mgt_IP(0x0A000005, 0xFFFF0000, 0x0A000001), 1);
    output.clear();
    EXPECT_EQ(Tarnix_I2C_VPD_Get_Current_Mgt_IP(&a, &m, &g), 1);
    EXPECT_EQ(a, 0x0A000005u);
    EXPECT_EQ(g, 0x0A000001u);
    EXPECT_TRUE(has("IP address a000005, Mask ffff0000, Gateway a000001 \n")) << output;

    for (uint8_t method : {0, 5}) {
        vpd()[VPD_IP_METHOD] = method;
        output.clear();
        EXPECT_EQ(Tarnix_I2C_VPD_Process_New_Mgt_IP(), 0);
        EXPECT_TRUE(has("\nWARNING:  No valid New Method found.\n")) << int(method);
    }
    EXPECT_EQ(mgtIPFirst, 0);
}

TEST_F(Vpd, DefaultRequestMakesTheDefaultCurrent) {
    std::memset(vpd() + VPD_CURRENT_IP, 0, 12);
    vpd()[VPD_IP_METHOD] = 3;
    Tarnix_I2C_VPD_Process_Def_Mgt_IP();
    EXPECT_EQ(be32(VPD_CURRENT_IP), 0x0A5A5A5Bu);
    EXPECT_EQ(be32(VPD_CURRENT_IP + 4), 0xFFFFFF00u);
    EXPECT_EQ(vpd()[VPD_IP_METHOD], 1);
}

TEST_F(Vpd, TemperatureByteOfTheMonitor) {
    struct {
        int tenths;
        uint8_t byte;
    } cases[] = {{255, 26}, {250, 25}, {1250, 125}, {-5, 0}, {-110, 0xF6}, {-95, 0xF7}, {0, 0}};
    for (auto &c : cases) {
        i2ctest::sensor("tp3").setTenths(c.tenths);
        EXPECT_EQ(mmTempRead("tp3"), c.byte) << c.tenths;
    }
    boardUp().setAbsent("tp3", true);
    output.clear();
    EXPECT_EQ(mmTempRead("tp3"), 0x82);
    EXPECT_TRUE(has(") Temperature Sensor tp3 => 0x82\n")) << output;  // after the time
    boardUp().setAbsent("tp3", false);
}

// The monitor task with a new-address request before the management interface exists: the
// request waits quietly (one line, no dot a pass) while the temperatures and the port request are
// still served; a request the management module clears ends the wait and says so, a new one waits
// again, and the first pass that finds "sc2" applies it.
TEST_F(Vpd, NewAddressWaitsForTheInterfaceWhileTheMonitorGoesOn) {
    board::Cpld &cpld = board::attachCpld();
    const uint8_t control = cpld.reg(0x40), ext = cpld.reg(0x4C), status = cpld.reg(0x44);
    auto request = [&](uint8_t last) {  // 10.0.0.last/24, gateway 10.0.0.1
        const uint8_t rec[12] = {10, 0, 0, last, 255, 255, 255, 0, 10, 0, 0, 1};
        vpd()[VPD_IP_METHOD] = 2;
        std::memcpy(vpd() + VPD_NEW_IP, rec, sizeof rec);
        cpld.setReg(0x4C, uint8_t(cpld.reg(0x4C) | 0x04));
    };
    auto count = [&](const std::string &text) {
        size_t n = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++n;
        return n;
    };
    // The dots printed since the last `text`.
    auto dotsAfter = [&](const std::string &text) {
        size_t at = output.rfind(text);
        if (at == std::string::npos) return 0L;
        return long(std::count(output.begin() + long(at + text.size()), output.end(), '.'));
    };
    const std::string waiting = "Waiting for ip interface to be up.\n";
    std::memset(vpd() + VPD_CURRENT_IP, 0, 12);
    cpld.setReg(0x40, 0x10);  // external ports enabled
    cpld.setReg(0x44, 0);
    request(5);
    mgtIPFirst = 1;

    qeltest::ScopedTimeScale fast(20);
    TASK_ID monitor = qeltest::spawn(
        "I2C", 240, [] { mmMonitorTask(nullptr); }, 8192);
    ASSERT_NE(monitor, ERROR);
    ASSERT_TRUE(qeltest::waitFor([&] { return has(waiting); })) << output;
    EXPECT_TRUE(
        has(" Received: IP address 10.0.0.5, Mask 255.255.255.0, Gateway 10.0.0.1 \n" + waiting))
        << output;
    qeltest::waitFor([] { return false; }, 150);  // two more passes: still one line, no dot
    EXPECT_EQ(dotsAfter(waiting), 0) << output;
    EXPECT_EQ(count(waiting), 1u) << output;
    EXPECT_EQ(cpld.reg(0x44) & 0x04, 0);
    EXPECT_EQ(be32(VPD_CURRENT_IP), 0u);

    // Within a pass and a little: the temperature reaches the CPLD, the ports follow the request.
    i2ctest::sensor("tp3").setTenths(800);
    EXPECT_TRUE(qeltest::waitFor([&] { return cpld.reg(0x60) == 80; }, 90)) << output;
    cpld.setReg(0x40, 0);
    EXPECT_TRUE(qeltest::waitFor([&] { return externalPortsDisabled == 1; }, 90)) << output;

    // The management module asks again: the bit cleared for a pass, then set with a new record.
    const size_t changes = count("Extended Control Reg Changed");
    cpld.setReg(0x4C, uint8_t(cpld.reg(0x4C) & ~0x04));
    ASSERT_TRUE(qeltest::waitFor([&] { return count("Extended Control Reg Changed") > changes; }));
    const std::string withdrawn =
        "New ip request withdrawn: no longer waiting for the ip interface.\n";
    ASSERT_TRUE(qeltest::waitFor([&] { return has(withdrawn); })) << output;
    request(6);
    ASSERT_TRUE(qeltest::waitFor([&] {
        return has("IP address 10.0.0.6, Mask 255.255.255.0, Gateway 10.0.0.1 \n" + waiting);
    })) << output;

    host::interfaceAttach("sc2");
    const std::string applied =
        "\nManagement interface parameters: \nIP address 10.0.0.6, Mask 255.255.255.0, "
        "Gateway 10.0.0.1 \n";
    EXPECT_TRUE(qeltest::waitFor([&] { return count(applied) == 2; }, 900)) << output;
    EXPECT_EQ(be32(VPD_CURRENT_IP), 0x0A000006u);
    EXPECT_EQ(cpld.reg(0x44) & 0x04, 0x04);
    // Cleared by the statement after the second report: a busy host may not have run it yet.
    EXPECT_TRUE(qeltest::waitFor([] { return mgtIPFirst == 0; }));
    EXPECT_FALSE(has("IP address 10.0.0.5, Mask 255.255.255.0, Gateway 10.0.0.1 \n\n")) << output;
    qeltest::waitFor([] { return false; }, 150);  // two more passes: no dot
    EXPECT_EQ(dotsAfter(applied), 0) << output;

    // Stopped while it sleeps between passes.
    TASK_DESC d;
    ASSERT_TRUE(qeltest::waitFor(
        [&] { return taskInfoGet(monitor, &d) == OK && d.td_status == TASK_DELAY; }));
    EXPECT_EQ(taskDelete(monitor), OK);
    host::interfaceDetach("sc2");
    cpld.setReg(0x40, control);
    cpld.setReg(0x4C, ext);
    cpld.setReg(0x44, status);
}

TEST_F(Vpd, BootChoicesInTheNvramRecordAndTheFlash) {
    struct {
        std::vector<const char *> words;
        const char *line;
        diagResult result = DONE;
    } conf[] = {
        {{"conf", "active"}, "Next boot will use switch ACTIVE (a) config block.\n"},
        // A word that names no block is refused: the runner prints the usage, nothing changes.
        {{"conf", "x"}, "", DIAG_USAGE},
        {{"conf"}, "Next boot will use switch ACTIVE (a) config block.\n"},
        {{"conf", "f"}, "Next boot will use switch FACTORY (f) config block.\n"},
        {{"conf"}, "Next boot will use switch FACTORY (f) config block.\n"},
        {{"conf", "backup"}, "Next boot will use switch BACKUP (b) config block.\n"},
    };
    for (auto &c : conf) {
        output.clear();
        std::vector<std::string> w(c.words.begin(), c.words.end());
        std::vector<char *> argv;
        for (std::string &s : w) argv.push_back(s.data());
        EXPECT_EQ(diagNVRAM_config(int(argv.size()), argv.data()), c.result) << w.back();
        EXPECT_EQ(output, c.line);
    }
    EXPECT_EQ(nvramGetConfig(), 'b');
}

}  // namespace

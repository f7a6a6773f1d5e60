// The board's I2C segments and devices: EEPROM offsets, sequential reads, page writes and the
// write cycle; the LM75 registers; the paths the CPLD opens; separate segments at one address;
// the VPD file's factory contents and a file of the wrong size; the bench commands.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/board/i2c.h"
#include "host/os/internal/host_kernel.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"

namespace {

using board::Cpld;
using board::I2cBus;
using board::I2cSegment;

struct Bench {
    Cpld cpld{7, board::ResetCause::none};
    I2cBus bus{cpld};
    std::vector<uint8_t> vpd = std::vector<uint8_t>(4096, 0xFF);
    std::vector<uint8_t> nv = std::vector<uint8_t>(256, 0xFF);
    board::Eeprom vpdRom{vpd.data(), 4096, 2, 32};
    board::Eeprom nvRom{nv.data(), 256, 1, 8};
    board::Lm75 sensor;
    Bench() {
        bus.add("vpd", I2cSegment::vpd, 0x57, &vpdRom);  // slot 7: where NVRAM 1 sits
        bus.add("nv1", I2cSegment::nvram, 0x57, &nvRom);
        bus.add("tp1", I2cSegment::main, 0x48, &sensor);
    }
    void control(uint8_t v) { cpld.setReg(Cpld::kRegControl, v); }
    // One write transaction; false at the first byte not acknowledged.
    bool write(uint8_t addr7, std::vector<uint8_t> bytes) {
        bool ok = bus.address(uint8_t(addr7 << 1));
        for (uint8_t b : bytes) ok = ok && bus.write(b);
        bus.stop();
        return ok;
    }
    std::vector<uint8_t> read(uint8_t addr7, std::vector<uint8_t> offset, int n) {
        std::vector<uint8_t> out;
        if (!bus.address(uint8_t(addr7 << 1))) return out;
        for (uint8_t b : offset) bus.write(b);
        if (!bus.address(uint8_t(addr7 << 1 | 1))) return out;
        for (int i = 0; i < n; ++i) out.push_back(bus.read());
        bus.stop();
        return out;
    }
    void waitWriteCycle() {
        uint64_t until = host::targetNanos() + board::Eeprom::kWriteCycleNanos;
        while (host::targetNanos() < until) taskDelay(1);
    }
};

TEST(I2cSegments, PathsAndSeparateSegments) {
    Bench b;
    EXPECT_FALSE(b.bus.address(0x57 << 1));  // both paths closed
    b.control(Cpld::kCtlSmsEnable);
    EXPECT_TRUE(b.write(0x57, {0x10, 0xAB}));
    EXPECT_EQ(b.nv[0x10], 0xAB);
    EXPECT_EQ(b.vpd[0x10], 0xFF);  // the VPD at the same address is on another segment
    b.control(Cpld::kCtlVpdEnable);
    EXPECT_EQ(b.cpld.reg(Cpld::kRegMM) & Cpld::kMMVpdReady, Cpld::kMMVpdReady);
    b.waitWriteCycle();
    EXPECT_TRUE(b.write(0x57, {0x00, 0x10, 0xCD}));
    EXPECT_EQ(b.vpd[0x10], 0xCD);
    EXPECT_EQ(b.nv[0x10], 0xAB);
    // The switch in reset, the VPD never ready, a segment down: nothing answers there.
    b.waitWriteCycle();
    b.control(Cpld::kCtlVpdEnable | Cpld::kCtlI2cSwitchReset);
    EXPECT_FALSE(b.bus.address(0x57 << 1));
    b.control(Cpld::kCtlVpdEnable);
    b.cpld.setVpdNeverReady(true);
    EXPECT_EQ(b.cpld.reg(Cpld::kRegMM) & Cpld::kMMVpdReady, 0);
    EXPECT_FALSE(b.bus.address(0x57 << 1));
    b.cpld.setVpdNeverReady(false);
    EXPECT_TRUE(b.bus.address(0x57 << 1));
    b.bus.stop();
    b.bus.setSegmentDown(I2cSegment::main, true);
    EXPECT_FALSE(b.bus.address(0x48 << 1));
    b.bus.setSegmentDown(I2cSegment::main, false);
    EXPECT_TRUE(b.bus.setAbsent("tp1", true));
    EXPECT_FALSE(b.bus.address(0x48 << 1));
    EXPECT_FALSE(b.bus.setAbsent("nobody", true));
}

TEST(I2cSegments, EepromOffsetsPagesAndWriteCycle) {
    Bench b;
    b.control(Cpld::kCtlVpdEnable);
    // Target time stands still, so the write cycle is still on at the look however slowly the
    // host runs, and moves on only by its length.
    qeltest::HeldTargetTime held;
    // A page write wraps inside its 32-byte page and is programmed at the stop.
    std::vector<uint8_t> page = {0x0F, 0xFE};
    for (int i = 0; i < 4; ++i) page.push_back(uint8_t(0xA0 + i));
    EXPECT_TRUE(b.write(0x57, page));
    EXPECT_EQ(b.vpd[0xFFE], 0xA0);
    EXPECT_EQ(b.vpd[0xFFF], 0xA1);
    EXPECT_EQ(b.vpd[0xFE0], 0xA2);  // back to the page's start
    EXPECT_EQ(b.vpd[0xFE1], 0xA3);
    // Refused during the write cycle, then answering again.
    EXPECT_FALSE(b.bus.address(0x57 << 1));
    held.advance(board::Eeprom::kWriteCycleNanos);
    // Sequential reads run past the end of the device to its start.
    EXPECT_EQ(b.read(0x57, {0x0F, 0xFF}, 2), (std::vector<uint8_t>{0xA1, 0xFF}));
    // An address-only write (a random read's set-up) programs nothing and starts no cycle.
    EXPECT_TRUE(b.write(0x57, {0x01, 0x00}));
    EXPECT_TRUE(b.bus.address(0x57 << 1));
    b.bus.stop();
}

TEST(I2cSegments, Lm75Registers) {
    Bench b;
    b.sensor.setTenths(255);
    EXPECT_EQ(b.read(0x48, {0}, 3), (std::vector<uint8_t>{0x19, 0x80, 0x19}));
    b.sensor.setTenths(-5);
    EXPECT_EQ(b.read(0x48, {0}, 2), (std::vector<uint8_t>{0xFF, 0x80}));
    // Configuration (one byte), then limits of two bytes, the low 7 bits dropped.
    EXPECT_TRUE(b.write(0x48, {1, 0x18}));
    EXPECT_TRUE(b.write(0x48, {3, 0x5A, 0xFF}));
    EXPECT_EQ(b.sensor.reg(1), 0x18);
    EXPECT_EQ(b.sensor.reg(3), 0x5A80);
    EXPECT_EQ(b.read(0x48, {2}, 2), (std::vector<uint8_t>{0x4B, 0x00}));  // power-on 75 C
}

TEST(I2cSegments, VpdFactoryContents) {
    std::vector<uint8_t> v = board::vpdFactoryContents(3);
    ASSERT_EQ(v.size(), 4096u);
    EXPECT_EQ(v[0], 0x03);
    EXPECT_EQ(v[1], 0xFE);
    EXPECT_EQ(v[2] << 8 | v[3], 262);
    EXPECT_EQ(std::string(v.begin() + 0x70D, v.begin() + 0x719), "QEL000000001");
    EXPECT_EQ(std::string(v.begin() + 90, v.begin() + 96), "QEL000");
    EXPECT_EQ(std::string(v.begin() + 84, v.begin() + 90), "000001");
    EXPECT_EQ(std::string(v.begin() + 0x722, v.begin() + 0x726), "0624");
    EXPECT_EQ(std::string(v.begin() + 107, v.begin() + 111), "0624");
    const uint8_t mac[6] = {0x02, 0x00, 0x51, 0x45, 0x4C, 0x01};
    for (uint32_t at : {111u, 117u, 159u}) EXPECT_EQ(std::memcmp(v.data() + at, mac, 6), 0) << at;
    EXPECT_EQ(v[2311], 0);      // bay index
    EXPECT_EQ(v[2328], 3);      // bay record 0: this bay
    EXPECT_EQ(v[2328 + 9], 0);  // plain chassis
    EXPECT_EQ(v[3072], 0xFF);
}

TEST(I2cSegments, BoardFilesAndBenchCommands) {
    // The board folder stays the program's (its files stay mapped): removed when it exits.
    static qeltest::TempDir dir("qel-i2cb");
    // A damaged NVRAM file of another size stays as it is and leaves the part off the bus.
    { std::ofstream(dir.file("nvram1.bin")) << "short"; }
    ASSERT_TRUE(board::setFolder(dir.path()));
    I2cBus &bus = board::attachI2cBus();
    ASSERT_NE(board::vpdMemory(), nullptr);
    std::ifstream f(dir.file("vpd.bin"), std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()), board::vpdFactoryContents(1));
    EXPECT_EQ(bus.find("nv1"), nullptr);
    EXPECT_NE(bus.find("nv0"), nullptr);
    // The board stays built for the program: what the commands below change (the VPD, a sensor,
    // the CPLD's management bits) is put back, so that a repeated run finds it as the first did.
    struct Restore {
        I2cBus &bus;
        Cpld &cpld;
        uint8_t mmStatus = cpld.reg(0x40), mmExtended = cpld.reg(0x4C);
        ~Restore() {
            const std::vector<uint8_t> factory = board::vpdFactoryContents(1);
            std::memcpy(board::vpdMemory(), factory.data(), factory.size());
            bus.setAbsent("tp4", false);
            cpld.setReg(0x40, mmStatus);
            cpld.setReg(0x4C, mmExtended);
        }
    } restore{bus, board::attachCpld()};

    struct {
        const char *line;
        const char *answer;
    } cases[] = {
        {"i2c temp tp3 40.5", "tp3 40.5 C"},
        {"i2c temp tp3 200", "error: degrees -55 to 125"},
        {"i2c temp tp3 nan", "error: degrees -55 to 125"},
        {"i2c temp tp3 -nan", "error: degrees -55 to 125"},
        {"i2c temp tp3 inf", "error: degrees -55 to 125"},
        {"i2c temp tp3 1e9", "error: degrees -55 to 125"},
        {"i2c temp tp3 -55.5", "error: degrees -55 to 125"},
        {"i2c temp tp3 40x", "error: degrees -55 to 125"},
        {"i2c temp vpd 20", "error: no temperature sensor vpd"},
        {"i2c absent tp4 on", "tp4 absent"},
        {"mm ports on", "ports on"},
        {"mm new-ip 10.1.2.3 255.255.255.0 10.1.2.1 2", "new-ip requested"},
        {"mm bay 2 3 1 2", "bay record 2 written"},
        {"mm mac 00:11:22:33:44:55", "mac written"},
        {"mm write bfe 1 2", "2 bytes written"},
        {"mm write 7ff 1", "error: offsets 800 to bff (hex), inside the management section"},
        {"mm read 806 5", "02 0a 01 02 03"},
    };
    for (const auto &c : cases) EXPECT_EQ(board::controlExecute(c.line), c.answer) << c.line;
    uint8_t *vpd = board::vpdMemory();
    EXPECT_EQ(vpd[2311], 2);
    EXPECT_EQ(vpd[2328 + 52], 3);
    EXPECT_EQ(vpd[2328 + 52 + 8], 1);
    EXPECT_EQ(vpd[2328 + 52 + 9], 2);
    EXPECT_EQ(vpd[2750], 0x00);
    EXPECT_EQ(vpd[2755], 0x55);
    EXPECT_EQ(vpd[0xBFF], 2);
    Cpld &cpld = board::attachCpld();
    EXPECT_EQ(cpld.reg(0x40) & 0x10, 0x10);
    EXPECT_EQ(cpld.reg(0x4C) & 0x04, 0x04);
    std::string report = board::controlExecute("mm");
    EXPECT_NE(report.find("new-ip on\n"), std::string::npos);
    EXPECT_NE(report.find("bay-index 2 bay 3 tflag 1 subtype 2\n"), std::string::npos);
    std::string list = board::controlExecute("i2c");
    EXPECT_NE(list.find("tp3  main  0x4a connected 40.5 C\n"), std::string::npos);
    EXPECT_NE(list.find("tp4  main  0x4b absent"), std::string::npos);
    EXPECT_NE(list.find("vpd  vpd   0x51 not connected\n"), std::string::npos);
}

}  // namespace

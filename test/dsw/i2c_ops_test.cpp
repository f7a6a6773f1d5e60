// The switch API's I2C device calls: read, write and ioctl reach the driver bound to the device's
// row with the caller's arguments; a number without a device, or a device without a driver or
// without that operation, is -4.
#include <gtest/gtest.h>

#include "dsw/dispatch.h"
#include "soc/drv/i2c.h"
#include "soc/error.h"
#include "soc/i2c/devices.h"
#include "soc/i2c/i2c.h"
#include "test/dsw/dsw_fixture.h"

namespace {

struct Call {
    int unit = -1, devno = -1, addr = -1, opcode = -1, len = -1;
    void *data = nullptr;
};
Call last;

int fakeRead(int unit, int devno, uint16_t addr, uint8_t *data, int *len) {
    last = {unit, devno, addr, -1, *len, data};
    *len = 2;
    return 11;
}
int fakeWrite(int unit, int devno, uint16_t addr, uint8_t *data, int len) {
    last = {unit, devno, addr, -1, len, data};
    return 12;
}
int fakeIoctl(int unit, int devno, int opcode, void *data, int len) {
    last = {unit, devno, -1, opcode, len, data};
    return 13;
}

using I2cOps = dswtest::DswTest;

TEST_F(I2cOps, ReachTheDevicesDriverWithTheCallersArguments) {
    if (I2CBUS(0) == nullptr) {
        ASSERT_EQ(soc_i2c_attach(0, 0, 0), 0);
    }
    i2c_bus_t *bus = I2CBUS(0);
    ASSERT_NE(bus, nullptr);
    constexpr int kRow = 30;
    i2c_device_t *saved = bus->devs[kRow];
    soc_i2c_driver_t driver{0, kRow, I2C_LM75, fakeRead, fakeWrite, fakeIoctl, nullptr, 0};
    i2c_device_t device{"fake", 0x4F, &driver, nullptr, 0, 0, 0, "a fake device"};
    bus->devs[kRow] = &device;

    uint8_t data[4] = {};
    uint32_t len = 4;
    EXPECT_EQ(dsw_esw_i2c_read(0, kRow, 0x0102, data, &len), 11);
    EXPECT_EQ(last.devno, kRow);
    EXPECT_EQ(last.addr, 0x0102);
    EXPECT_EQ(last.len, 4);
    EXPECT_EQ(last.data, data);
    EXPECT_EQ(len, 2u);  // the driver's count back to the caller
    EXPECT_EQ(dsw_esw_i2c_write(0, kRow, 7, data, 3), 12);
    EXPECT_EQ(last.addr, 7);
    EXPECT_EQ(last.len, 3);
    int word = 0;
    EXPECT_EQ(dsw_esw_i2c_ioctl(0, kRow, 5, &word, 4), 13);
    EXPECT_EQ(last.opcode, 5);
    EXPECT_EQ(last.data, &word);

    driver.ioctl = nullptr;
    EXPECT_EQ(dsw_esw_i2c_ioctl(0, kRow, 5, &word, 4), SOC_E_PARAM);
    device.driver = nullptr;
    EXPECT_EQ(dsw_esw_i2c_read(0, kRow, 0, data, &len), SOC_E_PARAM);
    bus->devs[kRow] = nullptr;
    EXPECT_EQ(dsw_esw_i2c_write(0, kRow, 0, data, 1), SOC_E_PARAM);
    for (int devno : {-1, I2C_NUM_DEVICES, 1000})
        EXPECT_EQ(dsw_esw_i2c_read(0, devno, 0, data, &len), SOC_E_PARAM) << devno;
    bus->devs[kRow] = saved;
}

}  // namespace

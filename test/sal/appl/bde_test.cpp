// The device enumerator over the board bus: the switch chip found by its identity register, its
// registers through the operation table, address translation, interrupt connection, and chips on
// the external bus with their 16-bit accesses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bsp/usrConfig.h"
#include "host/board/bus.h"
#include "host/chip/chip.h"
#include "host/os/internal/host_kernel.h"
#include "sal/appl/bde.h"
#include "sal/appl/config.h"
#include "sal/appl/dma.h"
#include "sal/appl/io.h"
#include "test/sal/appl/board_fixture.h"
#include "test/support/capture.h"
#include "test/support/fresh_process.h"
#include "test/support/test_kernel.h"

namespace {

// Turns a numeric board address into the pointer type that the translation calls take and return.
// The tests only pass or compare the result and never read through it.
void *target(uintptr_t addr) {
    return reinterpret_cast<void *>(addr);
}

// The tests that add devices run in a fresh process: the device table only grows for the life of
// the process.
using qeltest::inFreshProcess;

// Each test sees the device table as the tests before it in the same process left it. A test that
// adds devices therefore does so in a child process, and checks such as a total count of 1 rely on
// that.
class BdeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        saltest::boardUp();
        // The static's initializer runs once per process, so the console is set up once even if
        // the suite setup is entered again. The comma operator drops the call's result and leaves
        // true as the value.
        static const bool console = (sal_console_init(), true);
        (void)console;
    }
    void SetUp() override {
        // Runs before every test, so from the second test on this is a repeated create, which must
        // still return 0. A fatal failure here keeps the test body from running with a null bde.
        ASSERT_EQ(bde_create(), 0);
        ASSERT_NE(bde, nullptr);
        sal_dma_cache_funcs_set(&cacheNullFuncs);
    }
};

TEST_F(BdeTest, FindsTheChipByItsIdentityRegister) {
    EXPECT_STREQ(bde->name(), "vxworks-pci-bde");
    EXPECT_EQ(bde->device_count(BDE_COUNT_ALL), 1);
    EXPECT_EQ(bde->device_count(BDE_COUNT_SWITCH), 1);
    EXPECT_EQ(bde->device_count(BDE_COUNT_OTHER), 0);
    // Kinds outside the three known ones count as 0 devices, not as an error code.
    EXPECT_EQ(bde->device_count(3), 0);
    EXPECT_EQ(bde->device_count(-1), 0);

    const bde_dev_t *dev = bde->device_get(0);
    ASSERT_NE(dev, nullptr);
    // Both fields come from the identity word 0x0001B218 at offset 0x178: the low 16 bits give
    // device 0xB218, the bits above them give revision 1.
    EXPECT_EQ(dev->device, 0xB218);
    EXPECT_EQ(dev->rev, 1);
    EXPECT_EQ(dev->base_address, 0xA8000000u);
    EXPECT_EQ(bde->device_type_get(0), 0x18u);
    EXPECT_EQ(dsw_bde_soc_cm_memory_base, 0xA8000000u);

    // The outputs start at -1, a value none of them should end with, so an output that was not
    // written fails the checks.
    int pio = -1, packet = -1, other = -1;
    EXPECT_EQ(bde->bus_features_get(&pio, &packet, &other), 0);
    EXPECT_EQ(pio, 0);
    EXPECT_EQ(packet, 1);
    EXPECT_EQ(other, 0);
}

TEST_F(BdeTest, SecondCreateRegistersNothingMore) {
    int before = bde->device_count(BDE_COUNT_ALL);
    const bde_bus_t other = {0xA9000000u, 3, 1, 0, 1};
    const bde_ops_t *again = nullptr;
    EXPECT_EQ(vxbde_create(&other, &again), 0);
    EXPECT_EQ(again, bde);
    EXPECT_EQ(bde->device_count(BDE_COUNT_ALL), before);
    EXPECT_EQ(bde->device_get(0)->base_address, 0xA8000000u);
    int pio = -1, packet = -1, oth = -1;
    bde->bus_features_get(&pio, &packet, &oth);
    EXPECT_EQ(packet, 1);  // the first bus record is kept
}

TEST_F(BdeTest, RegistersThroughTheOperationTable) {
    chip::SwitchChip &c = chip::switchChip();
    EXPECT_EQ(bde->reg_read(0, 0x178), 0x0001B218u);

    EXPECT_EQ(bde->reg_write(0, 0x100, 0xDEADBEEFu), 0);
    EXPECT_EQ(c.reg(0x100), 0xDEADBEEFu);
    c.setReg(0x104, 0x01234567u);
    EXPECT_EQ(bde->reg_read(0, 0x104), 0x01234567u);
    // The low two bits of an offset are not part of the register address.
    EXPECT_EQ(bde->reg_read(0, 0x107), 0x01234567u);
    // Offset 0x10B with its low two bits dropped is 0x108. Rounding up would hit 0x10C instead, so
    // that register's value is kept to show that the write did not reach it.
    uint32_t next = c.reg(0x10C);
    EXPECT_EQ(bde->reg_write(0, 0x10B, 5), 0);
    EXPECT_EQ(c.reg(0x108), 5u);
    EXPECT_EQ(c.reg(0x10C), next);  // the register after it is untouched
    // Firmware and model see the same word over the bus.
    EXPECT_EQ(hw_read32(0xA8000100u), 0xDEADBEEFu);
}

TEST_F(BdeTest, BadDevicesAndConfigurationSpaceAreRefused) {
    int count = bde->device_count(BDE_COUNT_ALL);
    // The value count is the first number past the last device, so it catches an off-by-one bound;
    // -1 catches a missing check for negative numbers.
    for (int d : {-1, count, count + 1, 100}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(bde->device_get(d), nullptr);
        EXPECT_EQ(bde->device_type_get(d), 0u);
        // A refused read returns all ones, which a register could also hold, so a caller can't
        // tell the two apart by the value alone.
        EXPECT_EQ(bde->reg_read(d, 0x178), 0xFFFFFFFFu);
        EXPECT_EQ(bde->reg_write(d, 0x100, 1), -1);
        EXPECT_EQ(bde->int_connect(d, nullptr, nullptr), -1);
        EXPECT_EQ(bde->config_read(d, 0), 0xFFFFFFFFu);
        EXPECT_EQ(bde->config_write(d, 0, 0), -1);
    }
    // No device of this board has a reachable configuration space.
    for (int d = 0; d < count; ++d) {
        for (uint32_t offset : {0x0u, 0x4u, 0x10u, 0xFCu}) {
            EXPECT_EQ(bde->config_read(d, offset), 0xFFFFFFFFu);
            EXPECT_EQ(bde->config_write(d, offset, 0), -1);
        }
    }
}

TEST_F(BdeTest, TranslatesLocalAndBusAddresses) {
    // The bus address is the local one less the uncached segment base 0xA0000000: 0xA8000000
    // becomes 0x08000000, and 0xB8000300 becomes 0x18000300.
    EXPECT_EQ(bde->local_to_bus(0, target(0xA8000000u)), 0x08000000u);
    EXPECT_EQ(bde->bus_to_local(0, 0x08000000u), target(0xA8000000u));
    EXPECT_EQ(bde->local_to_bus(0, target(0xB8000300u)), 0x18000300u);
    EXPECT_EQ(bde->bus_to_local(0, 0x18000300u), target(0xB8000300u));

    // A DMA buffer's bus address is its offset in board RAM, from either view.
    void *buf = bde->shared_alloc(0, 64, "bde test");
    ASSERT_NE(buf, nullptr);
    uint32_t bus = bde->local_to_bus(0, buf);
    EXPECT_EQ(bus, ram_to_phys(buf));
    EXPECT_GE(bus, DMA_MEM_PHYS_BASE);
    EXPECT_LT(bus, DMA_MEM_PHYS_BASE + DMA_MEM_SIZE);
    // The cached and uncached pointers to one buffer give the same bus address. The way back can
    // yield only one of them, and it is the uncached one, as the next two checks show.
    EXPECT_EQ(bde->local_to_bus(0, ram_uncached_to_cached(buf)), bus);
    EXPECT_EQ(bde->bus_to_local(0, bus), buf);
    EXPECT_EQ(bde->bus_to_local(0, bus), ram_cached_to_uncached(buf));  // handed out uncached

    // What reaches that bus address lands in the buffer.
    hw_write32(KSEG1_BASE + bus, 0x5AA5C33Cu);
    uint32_t word;
    // Copying the bytes without any swap must give the word written over the bus, so the buffer
    // holds it in the host's byte order.
    std::memcpy(&word, buf, 4);
    EXPECT_EQ(word, 0x5AA5C33Cu);

    EXPECT_EQ(bde->shared_flush(0, buf, 64), 0);
    EXPECT_EQ(bde->shared_invalidate(0, buf, 64), 0);
    bde->shared_free(0, buf);
}

// Atomic because the test polls it while the handler may be running on another thread.
std::atomic<int> isrCalls{0};
void *isrData = nullptr;
void countingIsr(void *data) {
    // The order matters: the plain pointer is stored before the atomic count goes up, so a test
    // that has seen the count reach 1 can read the pointer without a race.
    isrData = data;
    ++isrCalls;
}

TEST_F(BdeTest, ConnectsTheChipInterruptAtTheFirstExternalVectorPlusItsLine) {
    static int cookie;
    isrCalls = 0;
    // The connect message checked below belongs to this debug class. The returned mask is put back
    // afterwards so that later tests print as before.
    uint32_t saved = debugk_enable(DK_PCI);
    std::string text;
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(bde->int_connect(0, countingIsr, &cookie), 0);
        text = out.text();
    }
    debugk_select(saved);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(text.rfind("pci_int_connect: intLine=0, isr=", 0), 0u) << text;
    EXPECT_NE(text.find(", isr_data="), std::string::npos) << text;

    host::raiseInterrupt(68);
    EXPECT_TRUE(qeltest::waitFor([] { return isrCalls.load() == 1; }));
    EXPECT_EQ(isrData, &cookie);
    EXPECT_EQ(bde->int_disconnect(0), 0);
}

// Builds a per-device variable name: "eb_bus_read_16bit.%d" with 1 gives "eb_bus_read_16bit.1".
// The format must take exactly one int, and a result over 63 characters would be cut.
std::string varName(const char *fmt, int d) {
    char name[64];
    std::snprintf(name, sizeof(name), fmt, d);
    return name;
}

using Access = chip::ExtBusDevice::Access;
using Log = std::vector<Access>;

TEST_F(BdeTest, ExternalBusDevicesUseSixteenBitHalvesWhereTheConfigurationAsks) {
    struct Case {
        bool read16;
        bool write16;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    inFreshProcess([&] {
        chip::ExtBusDevice &eb = chip::extBus();
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.read16) + "/" + std::to_string(c.write16));
            // The present count is the number the next device will get. The variables must carry
            // it and be set before the create call, because creation already reads the identity
            // register at the configured width.
            int d = bde->device_count(BDE_COUNT_ALL);
            std::string readVar = varName("eb_bus_read_16bit.%d", d);
            std::string writeVar = varName("eb_bus_write_16bit.%d", d);
            // Only the variable's presence counts, not its value.
            if (c.read16) {
                ASSERT_EQ(sal_config_set(readVar.c_str(), "0"), 0);
            }
            if (c.write16) {
                ASSERT_EQ(sal_config_set(writeVar.c_str(), ""), 0);
            }

            // Set before creation, which reads it: 0x0003ABCD must yield device 0xABCD and
            // revision 3. Clearing the log next leaves only the accesses made by the create call.
            eb.setReg(0x178, 0x0003ABCDu);
            eb.clearLog();
            const bde_ops_t *ops = nullptr;
            ASSERT_EQ(vxbde_eb_create(nullptr, &ops, chip::kExtBusBase), 0);
            EXPECT_EQ(ops, bde);
            ASSERT_EQ(bde->device_count(BDE_COUNT_ALL), d + 1);
            EXPECT_EQ(bde->device_count(BDE_COUNT_SWITCH), d + 1);
            EXPECT_EQ(bde->device_type_get(d), 0x14u);
            const bde_dev_t *dev = bde->device_get(d);
            ASSERT_NE(dev, nullptr);
            EXPECT_EQ(dev->device, 0xABCD);
            EXPECT_EQ(dev->rev, 3);
            EXPECT_EQ(dev->base_address, chip::kExtBusBase);
            {
                // Log entries hold the write flag, address, size in bytes and value. With 16-bit
                // reads the offset doubles, 0x178 to 0x2F0, and the same address is read twice,
                // low half first: 0xABCD, then 0x0003.
                Log expected = c.read16 ? Log{{false, 0x2F0, 2, 0xABCD}, {false, 0x2F0, 2, 0x0003}}
                                        : Log{{false, 0x178, 4, 0x0003ABCDu}};
                EXPECT_EQ(eb.log(), expected);
            }

            // An offset with upper bits: those stay, the lower 16 bits double.
            eb.setReg(0x12340, 0x89ABCDEFu);
            eb.clearLog();
            EXPECT_EQ(bde->reg_read(d, 0x12340), 0x89ABCDEFu);
            {
                // Only the lower 16 bits double: 0x2340 becomes 0x4680, and the upper 0x10000 is
                // added back unchanged, giving 0x14680. Doubling the whole offset would give
                // 0x24680.
                Log expected = c.read16
                                   ? Log{{false, 0x14680, 2, 0xCDEF}, {false, 0x14680, 2, 0x89AB}}
                                   : Log{{false, 0x12340, 4, 0x89ABCDEFu}};
                EXPECT_EQ(eb.log(), expected);
            }

            eb.clearLog();
            EXPECT_EQ(bde->reg_write(d, 0x200, 0x11223344u), 0);
            EXPECT_EQ(eb.reg(0x200), 0x11223344u);
            {
                // The write width follows its own variable, whatever the read width is. The halves
                // go low first to 0x400, twice 0x200, and the model joins 0x3344 and 0x1122 into
                // the full word checked above.
                Log expected = c.write16 ? Log{{true, 0x400, 2, 0x3344}, {true, 0x400, 2, 0x1122}}
                                         : Log{{true, 0x200, 4, 0x11223344u}};
                EXPECT_EQ(eb.log(), expected);
            }

            sal_config_set(readVar.c_str(), nullptr);
            sal_config_set(writeVar.c_str(), nullptr);
        }
        // The chip keeps its place and its plain accesses.
        EXPECT_EQ(bde->reg_read(0, 0x178), 0x0001B218u);
    });
}

// It uses up the device table (in a process of its own).
TEST_F(BdeTest, FullDeviceTableTakesNoMoreDevices) {
    inFreshProcess([] {
        chip::extBus().setReg(0x178, 0x00010001u);
        // The chip already holds entry 0, so external devices fill the rest up to 16. The
        // assertion leaves the lambda if a create fails, which keeps a failing call from looping
        // forever.
        while (bde->device_count(BDE_COUNT_SWITCH) < 16) {
            ASSERT_EQ(vxbde_eb_create(nullptr, nullptr, chip::kExtBusBase), 0);
        }
        // Starts null so that the check after the refused create shows that no table was handed
        // out.
        const bde_ops_t *ops = nullptr;
        EXPECT_EQ(vxbde_eb_create(nullptr, &ops, chip::kExtBusBase), -1);
        EXPECT_EQ(ops, nullptr);
        EXPECT_EQ(bde->device_count(BDE_COUNT_ALL), 16);
        EXPECT_EQ(bde->device_get(16), nullptr);
        // The last entry, 15, carries device 1 from the identity word 0x00010001, while entry 0
        // still describes the chip: filling the table and the refused create overwrote neither
        // end.
        EXPECT_EQ(bde->device_get(15)->device, 1);
        EXPECT_EQ(bde->device_get(0)->device, 0xB218);
    });
}

}  // namespace

// System configuration over the board's device enumerator and the chip model: the probe's
// device line, the refused second probe, the attach that makes unit 0 usable, the access vectors
// (address translation, and none without the enumerator's), the overrides of the probed ids and
// the debug vectors.
#include <gtest/gtest.h>

#include <string>

#include "host/board/board.h"
#include "host/board/bus.h"
#include "host/chip/chip.h"
#include "host/os/io/iosys.h"
#include "host/os/io/tty.h"
#include "sal/appl/bde.h"
#include "sal/appl/config.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "shell/system/sysconf.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/property.h"
#include "soc/reg.h"
#include "test/support/capture.h"

namespace {

constexpr const char *kDeviceLine =
    "ICS unit 0: Dev 0xb218, Rev 0x01, Chip DIR56218_A0, Driver DIR56218_A0\n";

class SysconfTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The board's RAM made when no suite has made it yet, never cleared: an earlier suite's
        // DMA blocks (the receive pool the start-up keeps) live on in it, and a cleared header
        // stops their release with an assertion.
        board::ramInit(false);
        chip::attachToBoard();
        iosInit(20, 50, "/null");
        ttyDrv();
        sal_console_init();
    }
    void SetUp() override {
        saved_cons_ = printk_cons_enable(1);
        saved_mask_ = debugk_select(DK_ERR | DK_WARN);
        chip::switchChip().reset();
    }
    void TearDown() override {
        for (const char *name : {"pci_override_dev", "pci_override_dev.0", "pci_override_rev"}) {
            sal_config_set(name, nullptr);
        }
        printk_cons_enable(saved_cons_);
        debugk_select(saved_mask_);
    }
    // The device manager left empty for the next suite, which creates its unit with its own
    // vectors: a unit of these tests, freed through the board's vectors after their reset, would
    // hand the DMA allocator blocks it does not know.
    static void TearDownTestSuite() { startOver(); }
    // A fresh start: no unit attached, no device, no probe made.
    static void startOver() {
        if (soc_cm_get_num_devices() > 0 && soc_cm_device[0].vectors.interrupt_connect) {
            sysconf_detach(0);
        }
        soc_cm_reset_for_test();
        sysconf_reset_for_test();
    }
    int saved_cons_ = 1;
    uint32_t saved_mask_ = 0;
};

TEST_F(SysconfTest, ProbeAndAttachTheBoardsChip) {
    startOver();
    ASSERT_EQ(sysconf_init(), 0);
    {
        qeltest::CaptureStdout out;
        ASSERT_EQ(sysconf_probe(), 0);
        EXPECT_EQ(out.text(), kDeviceLine);
    }
    EXPECT_EQ(soc_cm_get_num_devices(), 1);
    EXPECT_EQ(soc_ndev, 1);
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(sysconf_probe(), -1);
        EXPECT_EQ(out.text(), "sysconf_probe: cannot probe more than once\n");
    }
    EXPECT_EQ(soc_cm_get_num_devices(), 1);

    ASSERT_EQ(sysconf_attach(0), 0);
    EXPECT_EQ(soc_attached(0), 1);
    uint32_t v = 0;
    EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, ING_CONFIGr, REG_ANY_PORT, 0), &v), 0);
    EXPECT_EQ(v, 0x60000eu);
    EXPECT_GT(chip::switchChip().schanStarts(), 0u);  // the read went to the chip
    EXPECT_EQ(soc_cmic_read(0, 0x178), 0x0001b218u);  // the identity, through the vectors

    // The start-up's vectors: registers only through read and write, the enumerator's words.
    const soc_cm_dev_vectors_t &vec = soc_cm_device[0].vectors;
    EXPECT_EQ(vec.base_address, 0u);
    EXPECT_EQ(vec.init, 1);
    int pio = -1, packet = -1, other = -1;
    soc_cm_get_endian(0, &pio, &packet, &other);
    EXPECT_EQ(pio, 0);
    EXPECT_EQ(packet, 1);
    EXPECT_EQ(other, 0);
    sal_config_set("pci_override_rev", "5");
    EXPECT_STREQ(soc_cm_config_var_get(0, "pci_override_rev"), "5");

    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(sysconf_attach(0), -1);  // already attached
        EXPECT_EQ(out.text(), "sysconf_attach: dsw device init failed\n");
    }
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(soc_cm_dump(0), 0);
        EXPECT_EQ(out.text(), "PCI: Base=0xa8000000\n");
    }
    EXPECT_EQ(sysconf_detach(0), 0);
    EXPECT_EQ(soc_attached(0), 0);
    EXPECT_EQ(sysconf_attach(0), 0);
    EXPECT_EQ(soc_attached(0), 1);
}

TEST_F(SysconfTest, DmaMemoryAndItsBusAddress) {
    startOver();
    sysconf_init();
    ASSERT_EQ(sysconf_probe(), 0);
    ASSERT_EQ(sysconf_attach(0), 0);
    void *buf = soc_cm_salloc(0, 256, "test buffer");
    ASSERT_NE(buf, nullptr);
    uint32_t bus = soc_cm_l2p(0, buf);
    EXPECT_EQ(bus, ram_to_phys(buf));
    EXPECT_EQ(ram_to_phys(soc_cm_p2l(0, bus)), bus);
    EXPECT_EQ(soc_cm_sflush(0, buf, 256), 0);
    EXPECT_EQ(soc_cm_sinval(0, buf, 256), 0);
    soc_cm_sfree(0, buf);

    // Without the enumerator's conversion no DMA memory is handed out, and no address comes
    // back as bus address 0, which is the start of board RAM. The chip attach then fails: the
    // counter store's buffer is DMA memory.
    ASSERT_EQ(sysconf_detach(0), 0);
    const bde_ops_t *saved = bde;
    bde_ops_t bare = *bde;
    bare.local_to_bus = nullptr;
    bare.bus_to_local = nullptr;
    bde = &bare;
    EXPECT_NE(sysconf_attach(0), 0);
    EXPECT_EQ(soc_cm_salloc(0, 256, "test buffer"), nullptr);
    int local = 0;
    EXPECT_EQ(soc_cm_l2p(0, &local), SOC_CM_NO_BUS_ADDRESS);
    EXPECT_EQ(soc_cm_p2l(0, 0), nullptr);
    sysconf_detach(0);
    bde = saved;
}

TEST_F(SysconfTest, OverriddenIdsAreCreatedAndTheLineShowsTheChipsOwn) {
    startOver();
    sysconf_init();
    sal_config_set("pci_override_dev.0", "0xc710");
    sal_config_set("pci_override_dev", "0x1234");  // the unit's form comes first
    sal_config_set("pci_override_rev", "2");
    {
        qeltest::CaptureStdout out;
        ASSERT_EQ(sysconf_probe(), 0);
        EXPECT_EQ(out.text(), kDeviceLine);
    }
    uint16_t dev = 0;
    uint8_t rev = 0;
    soc_cm_get_id(0, &dev, &rev);
    EXPECT_EQ(dev, 0xc710);
    EXPECT_EQ(rev, 2);
    EXPECT_STREQ(soc_cm_get_name(0), "DIR56218_A1");
    ASSERT_EQ(sysconf_attach(0), 0);
    EXPECT_EQ(SOC_CONTROL(0)->chip_driver, &soc_driver_dir56218_a0);

    // An override the table lacks stops the probe before anything is printed or created.
    startOver();
    sysconf_init();
    sal_config_set("pci_override_dev.0", nullptr);
    {
        qeltest::CaptureStdout out;
        ASSERT_EQ(sysconf_probe(), 0);
        EXPECT_EQ(out.text(), "");
    }
    EXPECT_EQ(soc_cm_get_num_devices(), 0);
}

// A probe that created no device (the board's id unsupported) leaves no unit 0: the start-up's
// attach of it is refused and reported, as is any unit past the created ones.
TEST_F(SysconfTest, AttachPastTheCreatedDevicesIsRefused) {
    startOver();
    sysconf_init();
    sal_config_set("pci_override_dev", "0x1234");  // a device id the driver lacks
    ASSERT_EQ(sysconf_probe(), 0);
    ASSERT_EQ(soc_cm_get_num_devices(), 0);
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(sysconf_attach(0), -1);
        EXPECT_EQ(out.text(), "sysconf_attach: dsw device init failed\n");
    }
    EXPECT_EQ(soc_attached(0), 0);
    EXPECT_EQ(sysconf_detach(0), SOC_E_UNIT);
}

TEST_F(SysconfTest, DebugVectors) {
    soc_cm_init_vectors_t v = {};
    ASSERT_EQ(sysconf_debug_vectors_get(&v), 0);
    EXPECT_EQ(v.debug_check, debugk_check);
    startOver();
    sysconf_init();
    qeltest::CaptureStdout out;
    soc_cm_print("plain %d\n", 1);                // flags 0: always
    soc_cm_debug(DK_ERR, "error %d\n", 2);        // an enabled class
    soc_cm_debug(DK_VERBOSE, "verbose %d\n", 3);  // not enabled
    soc_cm_debug(DK_ERR | DK_VERBOSE, "both\n");  // needs every class
    EXPECT_EQ(out.text(), "plain 1\nerror 2\n");
    EXPECT_EQ(soc_cm_debug_check(DK_ERR), 1);
    EXPECT_EQ(soc_cm_debug_check(DK_VERBOSE), 0);
}

}  // namespace

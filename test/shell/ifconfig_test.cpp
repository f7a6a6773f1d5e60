// Interfaces of the switch chip's network driver over the chip model: sal_if_config and its
// unload on a failing step, sal_if_deconfig, the chip shell's "IFConfig" through the command
// tables (up, down, the listing and every error), and the loopback set-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "diag/core/netif.h"
#include "dsw/pkt/socend.h"
#include "dsw/pkt/tx.h"
#include "host/os/net/end.h"
#include "host/os/internal/end_host.h"
#include "host/os/net/net.h"
#include "sal/appl/io.h"
#include "shell/commands.h"
#include "shell/system/ifconfig.h"
#include "shell/shell.h"
#include "test/dsw/rx_fixture.h"
#include "test/shell/shell_fixture.h"
#include "test/support/capture.h"

namespace {

const uint8_t kMac[6] = {0x02, 0x00, 0x00, 0x00, 0x01, 0x21};

// The switch layer's L2 calls of the driver's start and stop answer as a started unit would.
int fakeL2Add(int, dsw_l2_addr_t *) {
    return 0;
}
int fakeL2Delete(int, dsw_mac_t, dsw_vlan_t) {
    return 0;
}
dsw_dispatch_t fakeDispatch;

std::string ifAddr(const char *ifName) {
    char addr[32] = "";
    return ifAddrGet(ifName, addr) == OK ? addr : "";
}

class IfConfigTest : public rxtest::RxTest {
  protected:
    // The device manager as UnitZero brings it back after a suite that started it over.
    static void SetUpTestSuite() {
        RxTest::SetUpTestSuite();
        soctest::deviceUp();
    }
    void SetUp() override {
        if (dsw_control[0] != nullptr) dsw_detach(0);  // another suite's unit
        RxTest::SetUp();
        ASSERT_EQ(dsw_tx_init(0), 0);
        fakeDispatch = *dsw_control[0]->dispatch;
        fakeDispatch.l2_addr_add = fakeL2Add;
        fakeDispatch.l2_addr_delete = fakeL2Delete;
        dsw_control[0]->dispatch = &fakeDispatch;
        cmdlist_init();
        host::ipAttachFailNext(0);
    }
    void TearDown() override {
        host::ipAttachFailNext(0);
        for (int vxUnit = 2; vxUnit < 2 + IF_CONFIG_MAX; ++vxUnit) {
            END_OBJ *end = endFindByName("sc", vxUnit);
            if (end != nullptr) sal_if_unload("test", end, "sc", vxUnit);
        }
        if_config_reset();
        host::muxReset();
        for (END_OBJ *end : host::muxTakeUnloaded()) std::free(end);  // the driver keeps them
        EXPECT_TRUE(qeltest::waitFor([] {
            return tx_state.dv_pend_first == nullptr && tx_state.pkt_pend_first == nullptr;
        }));
        chip::switchChip().packetDma().settle();
        qeltest::flushInterrupts();
        RxTest::TearDown();
    }
    // The result and the console output of one shell line.
    static int run(const char *line, std::string *out) {
        char buf[SH_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line);
        qeltest::CaptureStdout cap;
        const int rv = sh_process_command(0, buf);
        *out = cap.text();
        return rv;
    }
};

TEST_F(IfConfigTest, ConfigureDeconfigureAndFailedSteps) {
    qeltest::CaptureStdout cap;
    // Interface 31 is VxWorks unit 33: loaded, started, attached and addressed.
    END_OBJ *end = sal_if_config("t", 0, "sc", 31, "h31", kMac, 1, 0x0a010102, 0xffffff00);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(endFindByName("sc", 33), end);
    EXPECT_TRUE(end->flags & IFF_UP);
    EXPECT_TRUE(end->attached);
    EXPECT_EQ(ifAddr("sc33"), "10.1.1.2");
    EXPECT_EQ(ifMaskGet("sc33"), int(0xffffff00));
    EXPECT_EQ(hostGetByName("h31"), 0x0a010102);
    // A second configuration reuses the loaded device.
    EXPECT_EQ(sal_if_config("t", 0, "sc", 31, "", kMac, 1, 0x0a010103, 0), end);
    EXPECT_EQ(ifAddr("sc33"), "10.1.1.3");
    // Its routes go with it.
    ASSERT_EQ(routeAdd("10.9.0.0", "10.1.1.1"), OK);
    ASSERT_EQ(routeAdd("10.8.0.0", "192.168.7.1"), OK);
    EXPECT_EQ(sal_if_deconfig("t", end, "sc", 31), 0);
    EXPECT_EQ(endFindByName("sc", 33), nullptr);
    EXPECT_EQ(ifAddr("sc33"), "");
    char gw[32];
    EXPECT_EQ(routeGatewayGet("10.9.0.0", gw), ERROR);
    EXPECT_EQ(routeGatewayGet("10.8.0.0", gw), OK);
    EXPECT_EQ(routeDelete("10.8.0.0", nullptr), OK);

    // A failing attach, and an address the stack refuses, unload the started device again.
    cap.clear();
    host::ipAttachFailNext(1);
    EXPECT_EQ(sal_if_config("t", 0, "sc", 4, "", kMac, 1, 0x0a010102, 0), nullptr);
    EXPECT_EQ(endFindByName("sc", 6), nullptr);
    EXPECT_NE(cap.text().find("t: ipAttach failed: Unit 0 (interface sc6)\n"), std::string::npos)
        << cap.text();
    cap.clear();
    EXPECT_EQ(sal_if_config("t", 0, "sc", 4, "", kMac, 1, 0xffffffff, 0), nullptr);
    EXPECT_EQ(endFindByName("sc", 6), nullptr);
    EXPECT_NE(cap.text().find("t: ifAddrSet failed: sc6 <-- 255.255.255.255\n"), std::string::npos)
        << cap.text();
    cap.clear();
    EXPECT_EQ(sal_if_deconfig("t", nullptr, "sc", 9), -1);
    EXPECT_EQ(cap.text(), "t: Error: can not locate device: sc11\n");
}

TEST_F(IfConfigTest, ShellCommand) {
    const std::string usage = cmd_if_config_usage;
    const struct {
        const char *line;
        int rv;
        std::string out;  // exactly, or (with a leading '~') held somewhere in the output
    } cases[] = {
        {"ifconfig", CMD_OK, ""},
        {"ifconfig 0", CMD_OK, ""},
        {"ifconfig abc", CMD_FAIL, "IFConfig: Invalid interface number: abc\n"},
        {"ifconfig 32 up", CMD_FAIL, "IFConfig: ERROR: Interface # too high, only permitted 32\n"},
        {"ifconfig 1 down", CMD_FAIL, "IFConfig: Interface 1 not running\n"},
        {"ifconfig 1 sideways", CMD_USAGE,
         "~IFConfig: ERROR: Invalid option sideways: [up|down] expected\n"},
        {"ifconfig 1 up Colour=3", CMD_USAGE, "~" + usage},
        {"ifconfig 1 up IPaddress=10.1.1.9 extra", CMD_USAGE, "~" + usage},
        {"ifconfig 1 up IPaddress=10.1.1.9.9", CMD_USAGE, "~" + usage},
        {"ifconfig 1 up IPaddress=10.1.1.2 SubNetMask=255.255.255.0 MACaddress=02:00:00:00:01:21 "
         "VLan=1 HostName=ifhost GateWay=10.1.1.254",
         CMD_OK, ""},
        {"ifconfig 1 UP", CMD_FAIL, "IFConfig: ERROR: Interface 1 already running\n"},
        {"ifconfig 31 up IPaddress=10.1.2.2", CMD_OK, ""},
        {"ifconfig", CMD_OK,
         "unit 0 interface sc1: mac 02:00:00:00:01:21 ip 10.1.1.2/24\n"
         "unit 0 interface sc31: mac 00:00:00:00:00:00 ip 10.1.2.2/0\n"},
        {"ifconfig 2", CMD_OK, "unit 0 interface 2: down\n"},
        {"ifconfig 1 down", CMD_OK, ""},
        {"ifconfig 1", CMD_OK, "unit 0 interface 1: down\n"},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), c.rv) << c.line;
        if (!c.out.empty() && c.out[0] == '~') {
            EXPECT_NE(out.find(c.out.substr(1)), std::string::npos) << c.line << "\n" << out;
        } else {
            EXPECT_EQ(out, c.out) << c.line;
        }
        if (std::strcmp(c.line, "ifconfig 1 sideways") == 0) {
            EXPECT_NE(out.find(usage), std::string::npos) << out;
        }
        if (std::strncmp(c.line, "ifconfig 1 up IPaddress=10.1.1.2", 32) == 0) {
            // sc1 of the shell is the device sc3, with the gateway as default route.
            EXPECT_NE(endFindByName("sc", 3), nullptr);
            EXPECT_EQ(ifAddr("sc3"), "10.1.1.2");
            EXPECT_EQ(hostGetByName("ifhost"), 0x0a010102);
            char gw[32] = "";
            EXPECT_EQ(routeGatewayGet("0.0.0.0", gw), OK);
            EXPECT_STREQ(gw, "10.1.1.254");
        }
    }
    // "down" unloaded sc3 and dropped its default route; sc33 is still up.
    EXPECT_EQ(endFindByName("sc", 3), nullptr);
    char gw[32];
    EXPECT_EQ(routeGatewayGet("0.0.0.0", gw), ERROR);
    EXPECT_NE(endFindByName("sc", 33), nullptr);
    EXPECT_EQ(ifAddr("sc33"), "10.1.2.2");
}

TEST_F(IfConfigTest, ShellReusesTheManagementDevice) {
    // "sc2" loaded as the management start does is not listed; bringing interface 0 up reuses it.
    END_OBJ *sc2 =
        sal_if_config("diag_net_init: ", 0, "sc", 0, "Tarnix", kMac, 4095, 0x0a000002, 0xffffff00);
    ASSERT_NE(sc2, nullptr);
    std::string out;
    EXPECT_EQ(run("ifconfig", &out), CMD_OK);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run("ifconfig 0 up IPaddress=10.0.0.3", &out), CMD_OK) << out;
    EXPECT_EQ(endFindByName("sc", 2), sc2);
    EXPECT_EQ(ifAddr("sc2"), "10.0.0.3");
}

TEST_F(IfConfigTest, Loopback) {
    qeltest::CaptureStdout cap;
    const uint32_t mask = debugk_select(0);
    EXPECT_EQ(create_loopback_interface(), 1);
    debugk_select(mask);
    EXPECT_EQ(ifAddr("lo0"), "127.0.0.1");
    EXPECT_EQ(ifMaskGet("lo0"), int(0xFF000000u));
    EXPECT_EQ(hostGetByName("qvlo"), 0x7f000001);
    EXPECT_NE(cap.text().find("qvlo_net_init: : ipAttach successful for loopback: if_name lo "
                              "if_unit 0\n"),
              std::string::npos)
        << cap.text();
    // Any other unit of "lo" is no device.
    EXPECT_EQ(ipAttach(1, "lo"), ERROR);
}

}  // namespace

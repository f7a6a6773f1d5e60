// The network start: the boot-time half stops where this board has no boot interface, with the
// messages of each refused boot device; the second half fills the host table, the default route,
// the loopback, the remote identity and the default path.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "bsp/bootLine.h"
#include "bsp/sysLib.h"
#include "bsp/usrNetwork.h"
#include "host/board/board.h"
#include "host/os/net/inet.h"
#include "host/os/io/iosys.h"
#include "host/os/net/net.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "test/support/capture.h"
#include "test/support/fresh_process.h"

namespace {

const char *kDefaultLike =
    "netdrv(0,0)10.1.0.1:latest/dsw.rorori h=10.1.0.1 e=10.1.0.2:ffffe000 g=10.1.0.254 u=qel "
    "pw=secret12 f=0x0000";

TEST(UsrNetInit, StopsWithoutALoadedBootDevice) {
    qeltest::CaptureStdout out;
    EXPECT_EQ(usrNetInit(kDefaultLike), ERROR);
    // Of steps 1 to 10 only the target name's default speaks for this line.
    EXPECT_EQ(out.text(), "Target Name: vxTarget \n");
    EXPECT_TRUE(netLibStarted());
    EXPECT_EQ(remLastResvPort, 1010);
    EXPECT_STREQ(sysBootParams.hostName, "10.1.0.1");
    EXPECT_EQ(sysFlags, 0);
    char def[vx::MAX_FILENAME_LENGTH];
    ioDefPathGet(def);
    EXPECT_EQ(std::string(def).find("10.1.0.1:"), std::string::npos);  // no remote device yet
}

TEST(UsrNetInit, RefusedBootDevicesAndAddresses) {
    struct Case {
        const char *line;
        const char *output;
    } cases[] = {
        {"ppp(0,0)h:f tn=t u=x", "\nError: ppp not included.\n"},
        {"sl(0,0)h:f tn=t u=x", "\nError: slip not included.\n"},
        {"bp(0,0)h:f tn=t u=x", "\nError: backplane driver referenced but not included.\n"},
        {"sm(0,0)h:f tn=t u=x", "\nError: backplane driver referenced but not included.\n"},
        {"netdrv(0,0)h:f e=10.1.0.2:ffffe000:100:200 tn=t u=x f=0x40",
         "Can't use dynamic address 10.1.0.2:ffffe000 without DHCP.\n"},
        {"netdrv(0,0)h:f e=10.1.0.300 tn=t u=x",
         "Error: invalid inet address in boot field \"10.1.0.300\".\n"},
        {"netdrv(0,0):f", "Host Name: bootHost \nTarget Name: vxTarget \nUser: target \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        qeltest::CaptureStdout out;
        EXPECT_EQ(usrNetInit(c.line), ERROR);
        EXPECT_EQ(out.text(), c.output);
    }
}

// The address set stays until the next boot: in a process of its own.
TEST(UsrNetInit, TakesTheEthernetAddressOutOfTheOtherField) {
    qeltest::inFreshProcess([] {
        qeltest::CaptureStdout out;
        usrNetInit("netdrv(0,0)h:f tn=t u=x o=eth0;mac=00:01:02:0a:0b:0c");
        EXPECT_STREQ(sysBootParams.other, "eth0");
        usrNetInit(
            "netdrv(0,0)h:f tn=t u=x o=eth1;mac=00:01:02:0a:0b");  // five bytes: cut, not set
        EXPECT_STREQ(sysBootParams.other, "eth1");
        uint8_t mac[6];
        EXPECT_EQ(sysEnetAddrGet("sc", 0, mac), OK);
        EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6),
                  (std::vector<uint8_t>{0x00, 0x01, 0x02, 0x0a, 0x0b, 0x0c}));
    });
}

TEST(UsrNetInit, ADiskBootWithoutANetworkDeviceStartsTheRest) {
    qeltest::CaptureStdout out;
    EXPECT_EQ(usrNetInit("ide(0,0)diskhost:/ata0/vxWorks h=10.9.0.1 tn=qel u=qel"), OK);
    EXPECT_EQ(out.text(),
              "Attaching network interface lo0... done.\nNFS client support not included.\n");
    EXPECT_EQ(hostGetByName("diskhost"), static_cast<int>(vx::inet_addr("10.9.0.1")));
}

// The tasks that the network start spawns (the SNMP agent) can print before the console's start:
// their output goes out, and no assertion (which resets the board) comes of the console's lock
// not yet made.
TEST(UsrNetInit, OutputBeforeTheConsoleStartGoesOut) {
    qeltest::inFreshProcess([] {
        static int asserts;
        sal_assert_set([](const char *, const char *, int) { ++asserts; });
        qeltest::CaptureStdout out;
        EXPECT_EQ(sal_printf("early %d\n", 1), 8);
        EXPECT_EQ(sal_printf("again\n"), 6);
        EXPECT_EQ(out.text(), "early 1\nagain\n");
        EXPECT_EQ(asserts, 0);
        sal_assert_set(nullptr);
    });
}

TEST(BssUsrNetInit, BootHostRouteLoopbackAndDefaultPath) {
    board::ramInit(false);
    std::strcpy(sysBootLine(),
                "netdrv(0,0)bhost:latest/dsw.rorori h=10.1.0.1 e=10.1.0.2:ffffe000 g=10.1.0.254 "
                "u=qel pw=secret12 f=0x8 s=start.cmd");
    qeltest::CaptureStdout out;
    ASSERT_EQ(bss_usrNetInit(), OK);
    EXPECT_EQ(out.text(),
              "Target Name: vxTarget \nAttaching network interface lo0... done.\n"
              "NFS client support not included.\n");
    EXPECT_EQ(hostGetByName("bhost"), static_cast<int>(vx::inet_addr("10.1.0.1")));
    EXPECT_EQ(hostGetByName("localhost"), static_cast<int>(vx::inet_addr("127.0.0.1")));
    char buf[vx::INET_ADDR_LEN];
    ASSERT_EQ(routeGatewayGet("0.0.0.0", buf), OK);
    EXPECT_STREQ(buf, "10.1.0.254");
    ASSERT_EQ(ifAddrGet("lo0", buf), OK);
    EXPECT_STREQ(buf, "127.0.0.1");
    char name[64];
    ASSERT_EQ(vx::gethostname(name, sizeof name), OK);
    EXPECT_STREQ(name, "vxTarget");

    char def[vx::MAX_FILENAME_LENGTH];
    ioDefPathGet(def);
    EXPECT_STREQ(def, "bhost:");  // the remote-file device is the default path
    char host[64];
    int protocol = -1;
    ASSERT_EQ(netDevInfoGet("bhost:", host, &protocol), OK);
    EXPECT_STREQ(host, "bhost");
    EXPECT_EQ(protocol, NET_PROTO_FTP);  // a password is given
    errno = 0;
    EXPECT_EQ(vx::open("bhost:/etc/passwd", vx::O_RDONLY, 0), ERROR);  // a record: no host files
    EXPECT_EQ(errno, ENOTSUP);
    char user[16], pass[40];
    remCurIdGet(user, pass);
    EXPECT_STREQ(user, "qel");
    EXPECT_TRUE(rlogRequested());
    EXPECT_EQ(sal_boot_flags_get(), 0x8u);
    EXPECT_STREQ(sal_boot_script(), "start.cmd");

    // A second start finds everything in place and says the same.
    out.clear();
    EXPECT_EQ(bss_usrNetInit(), OK);
    ioDefPathGet(def);
    EXPECT_STREQ(def, "bhost:");
    ioDefPathSet("/null");
}

TEST(BssUsrNetInit, ProxyClientIsRefused) {
    board::ramInit(false);
    std::strcpy(sysBootLine(), "netdrv(0,0)phost:f tn=t u=x f=0x100");
    qeltest::CaptureStdout out;
    EXPECT_EQ(bss_usrNetInit(), ERROR);
    EXPECT_EQ(out.text(),
              "Attaching network interface lo0... done.\n"
              "proxy client requested but not included.\n");
}

}  // namespace

TEST(Routes, DeleteTakesTheRouteOnlyWithItsOwnGateway) {
    ASSERT_EQ(routeAdd("10.7.0.0", "10.1.0.9"), OK);
    EXPECT_EQ(routeDelete("10.7.0.0", "10.1.0.8"), ERROR);
    char buf[vx::INET_ADDR_LEN];
    ASSERT_EQ(routeGatewayGet("10.7.0.0", buf), OK);
    EXPECT_STREQ(buf, "10.1.0.9");
    EXPECT_EQ(routeDelete("10.7.0.0", "10.1.0.9"), OK);
    EXPECT_EQ(routeGatewayGet("10.7.0.0", buf), ERROR);
    ASSERT_EQ(routeAdd("10.7.0.0", "10.1.0.9"), OK);
    EXPECT_EQ(routeDelete("10.7.0.0", nullptr), OK);  // whatever its gateway
    EXPECT_EQ(routeDelete("10.7.0.0", nullptr), ERROR);
}

// Boot-line parsing and the checks of the start-up on its address fields.
#include <gtest/gtest.h>

#include <cstring>

#include "bsp/bootLine.h"
#include "host/os/net/inet.h"

TEST(BootLine, ParsesEveryField) {
    BOOT_PARAMS p;
    const char *line =
        "netdrv(0,2)boothost:latest/dsw.rorori e=10.1.0.2:ffffe000 b=10.2.0.1 h=10.1.0.1 "
        "g=10.1.0.254 u=qel pw=secret12 f=0x8000 tn=qel1 s=startup.cmd "
        "o=eth0;mac=00:01:02:03:04:05";
    const char *stop = bootStringToStruct(line, &p);
    EXPECT_EQ(*stop, 0);
    EXPECT_STREQ(p.bootDev, "netdrv");
    EXPECT_EQ(p.unitNum, 0);
    EXPECT_EQ(p.procNum, 2);
    EXPECT_STREQ(p.hostName, "boothost");
    EXPECT_STREQ(p.bootFile, "latest/dsw.rorori");
    EXPECT_STREQ(p.ead, "10.1.0.2:ffffe000");
    EXPECT_STREQ(p.bad, "10.2.0.1");
    EXPECT_STREQ(p.had, "10.1.0.1");
    EXPECT_STREQ(p.gad, "10.1.0.254");
    EXPECT_STREQ(p.usr, "qel");
    EXPECT_STREQ(p.passwd, "secret12");
    EXPECT_EQ(p.flags, 0x8000);
    EXPECT_STREQ(p.targetName, "qel1");
    EXPECT_STREQ(p.startupScript, "startup.cmd");
    EXPECT_STREQ(p.other, "eth0;mac=00:01:02:03:04:05");
}

TEST(BootLine, StopsWhereParsingFails) {
    BOOT_PARAMS p;
    const char *line = "netdrv(0,0)h:f e=1.2.3.4 zz=5";
    const char *stop = bootStringToStruct(line, &p);
    EXPECT_STREQ(stop, "zz=5");
    EXPECT_EQ(usrBootLineCrack(line, &p), ERROR);
}

TEST(BootLine, CrackChecksAddressFields) {
    struct Case {
        const char *line;
        STATUS expected;
    } cases[] = {
        {"netdrv(0,0)h:f", OK},
        {"netdrv(0,0)h:f e=10.1.0.2:ffffe000 h=10.1.0.1 g=10.1.0.254", OK},
        {"netdrv(0,0)h:f e=10.1.0.2:fffxe000", ERROR},  // bad netmask
        {"netdrv(0,0)h:f b=10.1.0.300", ERROR},         // bad address
        {"netdrv(0,0)h:f h=10.1.0.1:ff", ERROR},        // no netmask allowed on h=
        {"netdrv(0,0)h:f g=gateway", ERROR},
    };
    for (const Case &c : cases) {
        BOOT_PARAMS p;
        EXPECT_EQ(usrBootLineCrack(c.line, &p), c.expected) << c.line;
    }
}

TEST(BootLine, InetAddrForms) {
    EXPECT_EQ(vx::inet_addr("10.1.0.2"), 0x0A010002u);
    EXPECT_EQ(vx::inet_addr("0x0a.1.0.2"), 0x0A010002u);
    EXPECT_EQ(vx::inet_addr("10.1.2"), 0x0A010002u);
    EXPECT_EQ(vx::inet_addr("1.2.3.256"), vx::INADDR_NONE_);
    EXPECT_EQ(vx::inet_addr("1.2.3.4x"), vx::INADDR_NONE_);
    EXPECT_EQ(vx::inet_addr(""), vx::INADDR_NONE_);
}

// PING, HOST, XModem's help and CONFig as typed at the prompt, over the platform stand-in's ping
// and host table and the configuration variables.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>

#include "host/os/clib.h"
#include "host/os/net/net.h"
#include "sal/appl/config.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "test/shell/shell_fixture.h"
#include "test/support/capture.h"

namespace {

class NetCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { cmdlist_init(); }
    static int run(const char *line, std::string *out) {
        char buf[SH_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line);
        qeltest::CaptureStdout cap;
        int rv = sh_process_command(0, buf);
        *out = cap.text();
        return rv;
    }
};

// The stand-in's ping needs the host's unprivileged ICMP socket.
bool icmpAllowed() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

TEST_F(NetCommands, PingKeepsItsSettings) {
    std::string out;
    EXPECT_EQ(run("ping", &out), 0);
    EXPECT_EQ(out.rfind("Current Configuration:\n\tHost=", 0), 0u) << out;
    EXPECT_NE(out.find("\n\tCount=5\n"), std::string::npos) << out;
    EXPECT_EQ(run("ping host=", &out), CMD_FAIL);
    EXPECT_EQ(out, "PING: Error: No host specified\n");
    EXPECT_EQ(run("ping count=1 nosuch.invalid", &out), CMD_FAIL) << "an unknown host";
    EXPECT_EQ(run("ping", &out), 0);
    EXPECT_EQ(out, "Current Configuration:\n\tHost=nosuch.invalid\n\tCount=1\n");
    EXPECT_EQ(run("ping count=1 192.0.2.1", &out), CMD_FAIL) << "a host that cannot answer";
    EXPECT_EQ(run("ping count=many", &out), CMD_FAIL);
    EXPECT_EQ(out, "PING: Unknown option: count=many\n");
    run("ping count=5 host=", &out);  // as it was
}

TEST_F(NetCommands, PingAnsweredGivesZeroAndKeepsTheBareHost) {
    if (!icmpAllowed()) GTEST_SKIP() << "the host forbids unprivileged ICMP: no answer to wait for";
    std::string out;
    EXPECT_EQ(run("ping 127.0.0.1 count=2", &out), 0) << out;
    EXPECT_NE(out.find("2 packets transmitted, 2 packets received"), std::string::npos) << out;
    EXPECT_EQ(run("ping", &out), 0);
    EXPECT_EQ(out, "Current Configuration:\n\tHost=127.0.0.1\n\tCount=2\n");
    run("ping count=5 host=", &out);
}

TEST_F(NetCommands, HostNameAndTable) {
    char before[256] = {};
    vx::gethostname(before, sizeof before);
    std::string out;
    EXPECT_EQ(run("host name qel1", &out), 0);
    EXPECT_EQ(run("host name", &out), 0);
    EXPECT_EQ(out, "qel1\n");
    EXPECT_EQ(run("host add 10.1.2.3 srv", &out), 0);
    EXPECT_EQ(hostGetByName("srv"), int(0x0a010203));
    EXPECT_EQ(run("HOST SHOW", &out), 0);
    EXPECT_NE(out.find("srv"), std::string::npos) << out;
    EXPECT_NE(out.find("10.1.2.3"), std::string::npos) << out;
    EXPECT_EQ(run("host delete srv 10.1.2.4", &out), CMD_FAIL);
    EXPECT_EQ(out, "hostDelete failed\n");
    EXPECT_EQ(run("host delete srv 10.1.2.3", &out), 0);
    EXPECT_EQ(hostGetByName("srv"), ERROR);
    EXPECT_EQ(run("host add nonsense srv", &out), CMD_FAIL);
    EXPECT_EQ(out, "hostAdd failed\n");
    EXPECT_EQ(run("host", &out), CMD_USAGE);
    EXPECT_EQ(run("host add 10.1.2.3", &out), CMD_USAGE);
    EXPECT_EQ(run("host other", &out), CMD_USAGE);
    vx::sethostname(before, int(std::strlen(before)));
}

TEST_F(NetCommands, XmodemWithoutTwoWordsShowsItsHelp) {
    std::string out;
    EXPECT_EQ(run("xmodem f", &out), CMD_FAIL);
    EXPECT_NE(out.find("xmodem"), std::string::npos) << out;
    EXPECT_EQ(run("xmodem -sb f g", &out), CMD_FAIL);
    std::string longName = "xmodem -rb " + std::string(120, 'n');
    EXPECT_EQ(run(longName.c_str(), &out), CMD_FAIL);
    EXPECT_EQ(out.rfind("XModem: Error: word too long: ", 0), 0u) << out;
}

// The configuration variables of a test, the earlier ones put back after it.
class ConfigCommands : public NetCommands {
  protected:
    void SetUp() override {
        char *name = nullptr, *value = nullptr;
        while (sal_config_get_next(&name, &value) == 0) saved_[name] = value;
        sal_config_refresh();
    }
    void TearDown() override {
        sal_config_refresh();
        for (const auto &[name, value] : saved_) sal_config_set(name.c_str(), value.c_str());
    }
    std::map<std::string, std::string> saved_;
};

TEST_F(ConfigCommands, AddChangeDeleteAndClear) {
    std::string out;
    EXPECT_EQ(run("config", &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run("config add foo=bar", &out), 0);
    EXPECT_EQ(run("config", &out), 0);
    EXPECT_EQ(out, "\tfoo=bar\n");
    EXPECT_EQ(run("config foo=baz", &out), 0);
    EXPECT_STREQ(sal_config_get("foo"), "baz");
    EXPECT_EQ(run("config new=1", &out), CMD_FAIL);
    EXPECT_EQ(out, "CONFig: Must use 'add' to create new variable: new=1\n");
    EXPECT_EQ(sal_config_get("new"), nullptr);
    EXPECT_EQ(run("config add bare", &out), CMD_FAIL);
    EXPECT_EQ(out, "CONFig: Invalid assignment: bare\n");
    EXPECT_EQ(run("config add other=2 foo=x", &out), 0);
    EXPECT_EQ(run("config show", &out), 0);
    EXPECT_NE(out.find("\tother=2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tfoo=x\n"), std::string::npos) << out;
    EXPECT_EQ(run("config delete nosuch foo", &out), CMD_FAIL);
    EXPECT_EQ(out, "CONFig: Variable not found: nosuch\n");
    EXPECT_EQ(sal_config_get("foo"), nullptr);
    EXPECT_STREQ(sal_config_get("other"), "2");
    EXPECT_EQ(run("config save", &out), CMD_FAIL);
    EXPECT_EQ(out, "CONFig: This board keeps no configuration file: nothing saved\n");
    EXPECT_EQ(run("config add a=1 b=2", &out), 0);
    EXPECT_EQ(run("config clear", &out), 0);
    EXPECT_EQ(run("config", &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run("config add c=3", &out), 0);
    EXPECT_EQ(run("config refresh", &out), 0);
    EXPECT_EQ(out, "CONFig: Refreshing configuration database\n");
    EXPECT_EQ(sal_config_get("c"), nullptr);
}

}  // namespace

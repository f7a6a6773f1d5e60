// The STG command on unit 0 over the chip model, checked through the switch API.
#include <gtest/gtest.h>

#include <string>

#include "dsw/dispatch.h"
#include "shell/commands.h"
#include "test/shell/port_fixture.h"

namespace {

using porttest::kGe5;
using porttest::kGe6;

class ShellStgCmd : public porttest::ShellPortCmd {};

TEST_F(ShellStgCmd, CreateAddShowAndStates) {
    std::string out;
    ASSERT_EQ(run("stg create", &out), CMD_OK);
    ASSERT_EQ(out.rfind("Created spanning tree group ", 0), 0u) << out;
    const int stg = std::stoi(out.substr(27));
    const std::string id = std::to_string(stg);
    for (const char *v : {"10", "11", "12"})
        ASSERT_EQ(run(std::string("vlan create ") + v), CMD_OK);
    ASSERT_EQ(run("stg add " + id + " 10 11 12"), CMD_OK);
    EXPECT_EQ(run("stg add " + id), CMD_OK);
    ASSERT_EQ(run("stg stp " + id + " ge5-ge6 f"), CMD_OK);
    int state = -1;
    ASSERT_EQ(dsw_stg_stp_get(0, stg, kGe5, &state), 0);
    EXPECT_EQ(state, 4);
    EXPECT_EQ(run("stg stp " + id + " ge5 l"), CMD_USAGE);
    ASSERT_EQ(run("stg stp " + id + " ge5 li"), CMD_OK);
    ASSERT_EQ(run("stg stp " + id + " ge5 le"), CMD_OK);
    ASSERT_EQ(dsw_stg_stp_get(0, stg, kGe5, &state), 0);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(run("stg stp " + id + " ge5 x"), CMD_USAGE);
    EXPECT_EQ(run("stg stp " + id + " ge5"), CMD_USAGE);
    ASSERT_EQ(run("stg stp " + id + " ge5 b"), CMD_OK);
    ASSERT_EQ(dsw_stg_stp_get(0, stg, kGe5, &state), 0);
    EXPECT_EQ(state, 1);
    ASSERT_EQ(dsw_stg_stp_get(0, stg, kGe6, &state), 0);
    EXPECT_EQ(state, 4);
    ASSERT_EQ(run("stg show " + id, &out), CMD_OK);
    EXPECT_EQ(out, "STG " + id + ": contains 3 VLANs (10-12)\n");
    ASSERT_EQ(run("stg show", &out), CMD_OK);
    EXPECT_NE(out.find("STG " + id + ": contains 3 VLANs (10-12)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n    Block: ge5\n"), std::string::npos) << out;
    EXPECT_NE(out.find(",ge6\n"), std::string::npos) << out;
    ASSERT_EQ(run("stg stp", &out), CMD_OK);
    EXPECT_NE(out.find("STG " + id + ":\n"), std::string::npos) << out;
    ASSERT_EQ(run("stg remove " + id + " 11"), CMD_OK);
    ASSERT_EQ(run("stg show " + id, &out), CMD_OK);
    EXPECT_EQ(out, "STG " + id + ": contains 2 VLANs (10,12)\n");
    ASSERT_EQ(run("stg remove " + id + " 10"), CMD_OK);
    ASSERT_EQ(run("stg show " + id, &out), CMD_OK);
    EXPECT_EQ(out, "STG " + id + ": contains 1 VLAN (12)\n");
    ASSERT_EQ(run("stg default " + id, &out), CMD_OK);
    EXPECT_EQ(out, "Default STG set to " + id + "\n");
    ASSERT_EQ(run("stg default", &out), CMD_OK);
    EXPECT_EQ(out, "Default STG is " + id + "\n");
    ASSERT_EQ(run("stg default 1"), CMD_OK);
}

TEST_F(ShellStgCmd, Errors) {
    std::string out;
    EXPECT_EQ(run("stg show 99", &out), CMD_FAIL);
    EXPECT_EQ(out.rfind("Error listing STG 99: ", 0), 0u) << out;
    EXPECT_EQ(run("stg destroy"), CMD_USAGE);
    EXPECT_EQ(run("stg bogus"), CMD_USAGE);
    EXPECT_EQ(run("stg"), CMD_USAGE);
    ASSERT_EQ(run("stg create 5", &out), CMD_OK);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run("stg create 5", &out), CMD_FAIL);
    EXPECT_EQ(out.rfind("STG: ERROR: ", 0), 0u) << out;
    ASSERT_EQ(run("stg show 5", &out), CMD_OK);
    EXPECT_EQ(out, "STG 5: contains 0 VLANs\n");
    ASSERT_EQ(run("stg destroy 5"), CMD_OK);
}

}  // namespace

// The board's port map over unit 0 of the chip model with its PHYs at the board's addresses: the
// device mapping, the platform's map and the map initialisation as the bring-up runs them, the
// console's output collected, and the map, chassis and flags put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "diag/board/platform.h"
#include "diag/board/vpd.h"
#include "diag/core/cli.h"
#include "diag/core/result.h"
#include "diag/core/syslog.h"
#include "diag/ports/portConfig.h"
#include "diag/ports/portMap.h"
#include "host/os/kernel/kernel.h"
#include "test/soc/phy/phy_fixture.h"

namespace porttest {

// The system task's queue replaced, between open and close, by one the test reads.
class SyslogLines {
  public:
    void open() {
        saved_ = SyslogQId;
        SyslogQId = msgQCreate(200, 160, 0);
    }
    void close() {
        msgQDelete(SyslogQId);
        SyslogQId = saved_;
    }
    // The texts logged since the last call, without their times.
    static std::vector<std::string> take() {
        std::vector<std::string> out;
        char msg[200];
        int n;
        while ((n = msgQReceive(SyslogQId, msg, sizeof msg, NO_WAIT)) > 4)
            out.push_back(std::string(msg + 4 + 9));  // past the message type and "HH:MM:SS "
        return out;
    }

  private:
    MSG_Q_ID saved_ = nullptr;
};

class PortMapTest : public phytest::PhyTest {
  protected:
    void SetUp() override {
        phytest::PhyTest::SetUp();
        boardAddresses();
        // The ports' PHYs identified, as the port module's start leaves them.
        for (const board::PhyWiring &w : board::phyWiring())
            if (w.role != board::PortRole::None) soc_phyctrl_probe(0, w.port);
        sink() = &output;
        previous_ = diagOutputSet(capture);
        gLevel = 1;  // as under a command: no single-step wait
        gVerb = 1;
        gDiagMode = 1;
        chassis(0, 0);
        diagDeviceMapInit(nullptr);
        diagPlatformInit();
        for (int i = 0; i < kRecords; ++i) saved_[i] = thePortMap[i];
        portMapReady = 0;
        ASSERT_EQ(diagPortMapInit(), DONE);
        output.clear();
    }
    void TearDown() override {
        for (int i = 0; i < kRecords; ++i) thePortMap[i] = saved_[i];
        portMapReady = 0;
        chassis(0, 0);
        gDiagMode = 0;
        for (uint8_t &f : SingleSpeedManu) f = 0;
        diagOutputSet(previous_);
        sink() = nullptr;
        gLevel = 0;
        phytest::PhyTest::TearDown();
    }
    static void chassis(uint8_t type, uint8_t bay) {
        chassis_type = type;
        bayno = bay;
    }
    // The system port of a record, 0 for none.
    static int sysPortOf(const diagPortRec *p) { return p != nullptr ? p->sys_port : 0; }

    static constexpr int kRecords = 31;
    std::string output;

  private:
    static std::string *&sink() {
        static std::string *s = nullptr;
        return s;
    }
    static int capture(const char *fmt, va_list ap) {
        char text[512];
        int n = std::vsnprintf(text, sizeof text, fmt, ap);
        if (n > 0 && sink()) *sink() += text;
        return n;
    }
    diagOutputFn previous_ = nullptr;
    std::array<diagPortRec, kRecords> saved_{};
};

}  // namespace porttest

// The packet watcher on unit 0: frames that scapy made, sent into port 24's wire for an address
// the L2 table sends to the CPU, logged, counted, dumped and reported as they arrive; its keywords
// and refusals; start and stop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "sal/appl/io.h"
#include "sal/core/time.h"
#include "shell/parse.h"
#include "shell/packet/pcktwatch.h"
#include "shell/system/system.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "test/shell/rx_unit.h"
#include "test/shell/handler_run.h"
#include "test/support/capture.h"

namespace {

// A frame into port 24's wire for 02:00:00:00:00:01, which the L2 table sends to the CPU.
void sendOne() {
    // Every call sends the same frame, so the tests tell packets apart by the watcher's own
    // numbering and not by their content.
    rxtest::send(rxtest::frame("untagged"), 24);
}

// The tests steer the watcher through its command words and judge it by the text it prints.
// Settings persist from one command to the next, so a log size or report flag given before "start"
// is the one the run uses. For the same reason a test's changes have to be undone in TearDown, or
// the next test would begin with them.
class Watcher : public shelltest::RxUnit {
  protected:
    void SetUp() override {
        shelltest::RxUnit::SetUp();
        // The entry starts as all zeros, so the fields that are not set below stay 0.
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        const uint8_t dst[6] = {0x02, 0, 0, 0, 0, 0x01};
        soc_mem_mac_addr_set(0, L2Xm, e, MAC_ADDRf, dst);
        soc_mem_field32_set(0, L2Xm, e, VLAN_IDf, 1);
        // Port 0 is the CPU port; the front ports start at 1, with ge0. This field is what turns a
        // frame for dst into a packet for the watcher.
        soc_mem_field32_set(0, L2Xm, e, PORT_TGIDf, 0);
        // A static entry is not aged out, so the address still leads to the CPU however long a
        // test polls.
        soc_mem_field32_set(0, L2Xm, e, STATIC_BITf, 1);
        soc_mem_field32_set(0, L2Xm, e, VALIDf, 1);
        ASSERT_EQ(soc_fb_l2x_insert(0, e), 0);
    }
    void TearDown() override {
        // Some tests end with the watcher already stopped, hence the check. The stop comes first
        // because a running watcher refuses some settings, such as the DMA channels.
        if (pw_running(0)) pw_stop(0, 1);
        // These are the values DefaultsLogSilentlyAndCount expects to find: a buffer of 100
        // packets, mode RX and reporting off.
        run("rovodovovidoz log 100 quiet mode rx");
        run("rovodovovidoz dump options -all");
        shelltest::RxUnit::TearDown();
    }
    int run(const std::string &line, std::string *out = nullptr) {
        return shelltest::runHandler(pw_command, line, out);
    }
    // Sends n frames and waits until the watcher has processed them.
    void sendFrames(int n) {
        // The count runs from the watcher's start, so n must be the total since then. The helper
        // therefore fits the first batch after a "start", as in LogLimitDumpAndDecode.
        for (int i = 0; i < n; i++) sendOne();
        std::string out;
        // 2000 rounds of 5 ms give the watcher about ten seconds before the test fails.
        for (int i = 0; i < 2000; i++) {
            run("rovodovovidoz count", &out);
            if (out.find("Received " + std::to_string(n) + " packets") != std::string::npos) return;
            sal_usleep(5000);
        }
        ADD_FAILURE() << "the watcher did not see " << n << " frames: " << out;
    }
    // Sends frames, then asks for the count until it reaches n: that last count line. Everything
    // the watcher printed meanwhile is in the same capture, where only count lines may stand.
    std::string countUntil(int n, void (*send)()) {
        // As in sendFrames, n is the total since the start and not the number that send adds:
        // ReportsFramesAsTheyArrive sends one more frame after two and waits for 3.
        const std::string want = "Received " + std::to_string(n) + " packets";
        std::string all;
        {
            // The capture and the redirection of the tasks' output must both stand before send, or
            // the first frame's output could be missed. The block ends them before the checks
            // below.
            qeltest::CaptureStdout cap;
            shelltest::TasksWriteHere here;
            send();
            for (int i = 0; i < 2000 && cap.text().find(want) == std::string::npos; i++) {
                sal_usleep(5000);
                // This form of the call writes into the capture already open, where run would open
                // one of its own and split the text.
                shelltest::runHandlerHere(pw_command, "rovodovovidoz count");
            }
            all = cap.text();
        }
        std::string last;
        for (size_t at = 0, end; at < all.size(); at = end + 1) {
            end = all.find('\n', at);
            // If the text does not end in a newline, end becomes the text's size. The substr is
            // then cut at the end, and at passes the size, which ends the loop.
            if (end == std::string::npos) end = all.size();
            last = all.substr(at, end + 1 - at);
            // rfind with position 0 tests for a prefix. Any line that is not a count, such as a
            // report of a packet, fails here, which is how the callers prove that the watcher
            // stayed silent.
            EXPECT_EQ(last.rfind("dswPW.0: Received ", 0), 0u) << all;
        }
        EXPECT_NE(last.find(want), std::string::npos) << all;
        return last;
    }
    // This asks the kernel for the task by name, apart from what pw_running says: taskNameToId
    // returns ERROR once no task has that name. The wait is about ten seconds at most.
    static bool watcherTaskGone() {
        for (int i = 0; i < 2000; i++) {
            if (taskNameToId("dswPW.0") == ERROR) return true;
            sal_usleep(5000);
        }
        return false;
    }
};

TEST_F(Watcher, DefaultsLogSilentlyAndCount) {
    NEED_SCAPY();
    std::string out;
    ASSERT_EQ(run("rovodovovidoz start", &out), CMD_OK);
    EXPECT_EQ(pw_running(0), 1);
    EXPECT_EQ(out, "");
    ASSERT_EQ(run("rovodovovidoz", &out), CMD_OK);
    // Nothing was configured in this test, so the status shows the start values, or those TearDown
    // put back after an earlier test.
    EXPECT_NE(out.find("dswPW.0: Status: Running. Mode RX. Buffering up to 100 packets.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Reporting is disabled for: Count Raw DECode DMA CHannel"),
              std::string::npos)
        << out;
    // The frames logged silently: the counts are all that the watcher and the command print.
    const std::string count = countUntil(5, [] {
        for (int i = 0; i < 5; i++) sendOne();
    });
    // The compared text stops at the opening bracket because the rate that follows depends on
    // timing.
    EXPECT_EQ(count.rfind("dswPW.0: Received 5 packets [(5),0,0,0,0] (", 0), 0u) << count;
    EXPECT_NE(count.find("/sec), last 5 packet(s) logged\n"), std::string::npos) << count;
}

// With reporting on, each frame is reported as it arrives, in order, its count before its
// decode; "quiet" turns that off again.
TEST_F(Watcher, ReportsFramesAsTheyArrive) {
    NEED_SCAPY();
    // The two flags are set on a line of their own before the start, so the first frame is already
    // reported.
    ASSERT_EQ(run("rovodovovidoz report +count +decode"), CMD_OK);
    ASSERT_EQ(run("rovodovovidoz start"), CMD_OK);
    std::string out;
    {
        qeltest::CaptureStdout cap;
        shelltest::TasksWriteHere here;
        for (int i = 0; i < 2; i++) sendOne();
        // The IP line of packet 2 is the last text the checks below look for, so once it is there
        // the capture holds all they need.
        for (int i = 0; i < 2000 && cap.text().find("Packet[2]:   IP:") == std::string::npos; i++)
            sal_usleep(5000);
        out = cap.text();
    }
    // The search position moves past each match. The texts must therefore come in this order:
    // packet 1's count and decode, its IP line, then the same for packet 2.
    size_t at = 0;
    for (const char *seq : {"1", "2"}) {
        const std::string p = std::string("Packet[") + seq + "]: ";
        const std::string lines[] = {
            "\n" + p + "Total " + seq + "\n" + p + "\n" + p + "  Ethernet: dst<",
            p + "  IP: V(4) src<10.0.0.5> dst<10.0.0.1>"};
        for (const std::string &l : lines) {
            size_t next = out.find(l, at);
            ASSERT_NE(next, std::string::npos) << l << "\n" << out;
            at = next + l.size();
        }
    }
    EXPECT_EQ(out.find("Packet[3]"), std::string::npos) << out;
    ASSERT_EQ(run("rovodovovidoz quiet"), CMD_OK);
    // The third frame brings the total to 3. Since countUntil accepts nothing but count lines, a
    // report of this frame would fail the test.
    const std::string count = countUntil(3, [] { sendOne(); });
    EXPECT_EQ(count.rfind("dswPW.0: Received 3 packets", 0), 0u) << count;
}

TEST_F(Watcher, LogLimitDumpAndDecode) {
    NEED_SCAPY();
    std::string out;
    ASSERT_EQ(run("rovodovovidoz log 2", &out), CMD_OK);
    EXPECT_EQ(out, "dswPW.0: Logging(2-packets)\n");
    ASSERT_EQ(run("rovodovovidoz dump options +count", &out), CMD_OK);  // "dump" ends a command
    ASSERT_EQ(run("rovodovovidoz start", &out), CMD_OK);
    sendFrames(5);
    // A negative number dumps from the newest packet backwards. Three are asked for but the log
    // holds two, and both show "Total 5" because the total is the watcher's current count, not the
    // packet's own number.
    ASSERT_EQ(run("rovodovovidoz dump -3", &out), CMD_OK);
    // The log holds packets 4 and 5, the newest first.
    size_t p5 = out.find("Packet[5]: Total 5"), p4 = out.find("Packet[4]: Total 5");
    EXPECT_NE(p5, std::string::npos) << out;
    EXPECT_NE(p4, std::string::npos) << out;
    EXPECT_LT(p5, p4);
    EXPECT_EQ(out.find("Packet[3]"), std::string::npos) << out;
    // A positive number dumps in order of arrival, so packet 4 now comes before packet 5.
    ASSERT_EQ(run("rovodovovidoz dump 2", &out), CMD_OK);
    EXPECT_LT(out.find("Packet[4]"), out.find("Packet[5]"));
    ASSERT_EQ(run("rovodovovidoz dump 0", &out), CMD_OK);
    EXPECT_EQ(out, "pw_dump_log[0]: Warning: no packets logged or selected to dump\n");

    // What "report" and "dump" print, through the same report of a packet: decoded.
    ASSERT_EQ(run("rovodovovidoz report +decode", &out), CMD_OK);
    // With count off, the "Packet[5]: " line is followed at once by the decode, without the
    // "Total" line between them.
    ASSERT_EQ(run("rovodovovidoz dump options -count +decode", &out), CMD_OK);
    ASSERT_EQ(run("rovodovovidoz dump -1", &out), CMD_OK);
    EXPECT_NE(out.find("Packet[5]: \nPacket[5]:   Ethernet: dst<"), std::string::npos) << out;
    EXPECT_NE(out.find("Packet[5]:   IP: V(4) src<10.0.0.5> dst<10.0.0.1>"), std::string::npos)
        << out;
}

TEST_F(Watcher, KeywordsAndRefusals) {
    std::string out;
    EXPECT_EQ(run("rovodovovidoz mode x", &out), CMD_FAIL);
    EXPECT_EQ(out, "Unknown mode: x\n");
    EXPECT_EQ(run("rovodovovidoz stop", &out), CMD_OK);
    EXPECT_EQ(out, "dswPW.0: WARNING: Not running\n");
    // "on" stands for a size of 64, not for the 100 that the watcher starts with.
    EXPECT_EQ(run("rovodovovidoz log on", &out), CMD_OK);
    EXPECT_EQ(out, "dswPW.0: Logging(64-packets)\n");
    // 0 is questioned but not refused: the log is set to 1 packet and the command succeeds,
    // whereas a word that is no number fails.
    EXPECT_EQ(run("rovodovovidoz log 0", &out), CMD_OK);
    EXPECT_EQ(out, "dswPW.0: What is 0?\ndswPW.0: Logging(1-packets)\n");
    EXPECT_EQ(run("rovodovovidoz log many", &out), CMD_FAIL);
    EXPECT_EQ(run("rovodovovidoz interval -1", &out), CMD_FAIL);
    EXPECT_EQ(out, "dswPW.0: Invalid interval: -1\n");
    // "interval" needs its value and answers with the usage, while "mode" without a value shows
    // the current mode.
    EXPECT_EQ(run("rovodovovidoz interval", &out), CMD_USAGE);
    EXPECT_EQ(run("rovodovovidoz bogus", &out), CMD_USAGE);
    EXPECT_EQ(run("rovodovovidoz mode", &out), CMD_OK);
    EXPECT_EQ(out, "Current mode is RX\n");
    // "log" as the last word ends the command with 0, even after "start".
    EXPECT_EQ(run("rovodovovidoz start log", &out), CMD_OK);
    EXPECT_EQ(pw_running(0), 0);
    // Rate off: no pause between packets in SOC mode.
    EXPECT_EQ(run("rovodovovidoz mode soc", &out), CMD_OK);
    EXPECT_EQ(run("rovodovovidoz rate 0", &out), CMD_OK);
    EXPECT_EQ(run("rovodovovidoz", &out), CMD_OK);
    EXPECT_NE(out.find("Mode SOC."), std::string::npos) << out;
    EXPECT_EQ(out.find("Interval "), std::string::npos) << out;
    EXPECT_NE(out.find("Rate limiting is off.\n"), std::string::npos) << out;
    // 100 packets a second is one every 1000000 / 100 = 10000 microseconds, the interval that the
    // status shows.
    EXPECT_EQ(run("rovodovovidoz rate 100", &out), CMD_OK);
    EXPECT_EQ(run("rovodovovidoz", &out), CMD_OK);
    EXPECT_NE(out.find("Interval 10000 usRate limit is 100 (soc intvl 10000).\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(run("rovodovovidoz rate 0 mode rx", &out), CMD_OK);  // "rate" ends the command
}

TEST_F(Watcher, SocModeChannels) {
    std::string out;
    ASSERT_EQ(run("rovodovovidoz mode soc", &out), CMD_OK);
    // With all four channels given to receive, none is left for the transmit channel the watcher
    // also needs, so the start fails and nothing runs.
    ASSERT_EQ(run("rovodovovidoz channel +0 +1 +2 +3 start", &out), CMD_FAIL);
    EXPECT_NE(out.find("dswPW.0: Unable to configure TX DMA channel: No remaining channels\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(pw_running(0), 0);
    // Giving back 2 and 3 leaves channels 0 and 1 for receive, and the watcher takes channel 2 for
    // transmit.
    ASSERT_EQ(run("rovodovovidoz channel -2 -3 start", &out), CMD_OK) << out;
    EXPECT_EQ(pw_running(0), 1);
    EXPECT_EQ(soc_dma_chan_dvt_get(0, 2), DV_TX);
    EXPECT_EQ(soc_dma_chan_dvt_get(0, 0), DV_RX);
    EXPECT_EQ(soc_dma_chan_dvt_get(0, 1), DV_RX);
    EXPECT_EQ(run("rovodovovidoz channel +3", &out), CMD_FAIL);
    EXPECT_EQ(out, "dswPW.0: Unable to configure DMA channels while running\n");
    ASSERT_EQ(run("rovodovovidoz stop", &out), CMD_OK);
    EXPECT_EQ(pw_running(0), 0);
    // The task must be gone before soc_dma_init sets the DMA channels up afresh, or it could still
    // be using them.
    EXPECT_TRUE(watcherTaskGone());
    soc_dma_init(0);
    // TearDown does not restore the channel choice, so the test removes its own channels here.
    run("rovodovovidoz channel -0 -1 mode rx");
}

TEST_F(Watcher, StopStartAndShutdown) {
    std::string out;
    ASSERT_EQ(run("rovodovovidoz start", &out), CMD_OK);
    ASSERT_EQ(run("rovodovovidoz stop", &out), CMD_OK);
    EXPECT_EQ(pw_running(0), 0);
    // The wait keeps the old task from being mistaken for the one the next start creates, as both
    // have the same name.
    EXPECT_TRUE(watcherTaskGone());
    ASSERT_EQ(run("rovodovovidoz start", &out), CMD_OK);
    EXPECT_EQ(pw_running(0), 1);
    EXPECT_EQ(run("rovodovovidoz start", &out), CMD_OK);
    EXPECT_EQ(out, "dswPW.0: WARNING: Already running\n");
    // Shutting the system down must stop a running watcher by itself; no "stop" is given here.
    system_shutdown(0, 0);
    EXPECT_EQ(pw_running(0), 0);
    EXPECT_TRUE(watcherTaskGone());
}

}  // namespace

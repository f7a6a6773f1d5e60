// The diagnostic layer's test frame: its layout and pattern positions, its size limits, the
// checks of a received frame, the prints, the buffer test and the packet-number check. Received
// frames are written into the receive slots with their descriptor's transfer count, as a
// completed DMA leaves them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag/switch/packet.h"
#include "diag/switch/regTools.h"
#include "diag/switch/testFrame.h"
#include "test/diag/switch/switch_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kPattern[3] = {1, 2, 3};

class TestFrameTest : public switchtest::SwitchDiagTest {
  protected:
    void SetUp() override {
        SwitchDiagTest::SetUp();
        ASSERT_EQ(diagDSW_SOC_attach(0), PASSED);
        switchtest::clearRecords();
    }
    // A received frame in the slot: the bytes, and the transfer count `len` (the byte count
    // when negative).
    static void received(int slot, const Bytes &frame, int len = -1) {
        if (!frame.empty()) std::memcpy(diag_rx_pkt[slot], frame.data(), frame.size());
        dcb_t *d = diag_rx_dv[slot]->dv_dcb;
        d->w[10] = (d->w[10] & ~0xffffu) | uint32_t(len < 0 ? frame.size() : len);
        SOC_DCB(0)->addr_set(0, d, diag_rx_pkt[slot]);
    }
    static Bytes sent(int slot) {
        return Bytes(diag_tx_pkt[slot], diag_tx_pkt[slot] + diag_tx_len[slot]);
    }
};

TEST_F(TestFrameTest, FrameLayoutAndPatternPositions) {
    ASSERT_EQ(diag_packet_init(0, 1, 5, kPattern, 3), 0);
    EXPECT_EQ(sent(1), (Bytes{0, 0, 0, 3, 0, 1, 0, 0, 3, 0, 0, 0, 0x81, 0, 0, 1, 0, 5,  //
                              0, 3, 1, 2, 3, 0, 0, 0, 0}));
    // A slot not below the pattern length starts at position 0.
    ASSERT_EQ(diag_packet_init(0, 4, 4, kPattern, 3), 0);
    EXPECT_EQ(Bytes(diag_tx_pkt[4] + 19, diag_tx_pkt[4] + 22), (Bytes{2, 3, 1}));
    EXPECT_EQ(diag_tx_len[4], 26);
    EXPECT_TRUE(switchtest::texts().empty());
}

TEST_F(TestFrameTest, FrameSizeLimitsAndAnEmptyPattern) {
    EXPECT_EQ(diag_packet_init(0, 5, 2058, kPattern, 3), 0);
    EXPECT_EQ(diag_tx_len[5], 2080);
    EXPECT_EQ(diag_packet_init(0, 0, 9010, kPattern, 3), 0);
    EXPECT_EQ(switchtest::plain(), "");
    const Bytes before = sent(5);
    EXPECT_EQ(diag_packet_init(0, 5, 2059, kPattern, 3), -1);
    EXPECT_EQ(diag_packet_init(0, 0, 9011, kPattern, 3), -1);
    EXPECT_EQ(switchtest::plain(), "bad packet size\nbad packet size\n");
    EXPECT_EQ(sent(5), before);
    // An empty pattern has nothing to fill the payload from: refused, nothing written.
    std::memset(diag_tx_pkt[6], 0xee, 64);
    EXPECT_EQ(diag_packet_init(0, 6, 40, kPattern, 0), -1);
    EXPECT_EQ(diag_packet_init(0, 6, 40, nullptr, 3), -1);
    EXPECT_EQ(diag_tx_pkt[6][0], 0xee);
    EXPECT_EQ(diag_tx_len[6], 0);
    EXPECT_EQ(diag_packet_init(0, 64, 40, kPattern, 3), -1);
}

// Each received frame against slot 1's 64-byte frame (number 7): the texts and the result.
TEST_F(TestFrameTest, ChecksOfAReceivedFrame) {
    ASSERT_EQ(diag_packet_init(0, 1, 64, kPattern, 3), 0);
    diag_tx_pkt[1][18] = 7;
    const Bytes good = sent(1);
    struct Case {
        const char *name;
        int at;   // byte changed, -1 none
        int len;  // transfer count, -1 the whole frame
        const char *text;
    };
    const Case cases[] = {
        {"match", -1, -1, ""},
        {"longer", -1, 90, ""},
        {"shorter", -1, 80, "Length Mismatch pkt=1 tx=56 pkt=2 rx=50\n"},
        {"shorter and wrong", 30, 80,
         "Length Mismatch pkt=1 tx=56 pkt=2 rx=50\nData Mismatch @ 30 pkt=2 rx=fd pkt=1 tx=02\n"},
        {"empty", 30, 0, "Length Mismatch pkt=1 tx=56 pkt=2 rx=00\n"},
        {"dst", 5, -1, "DST Mac Mismatch rx=00:00:00:03:00:fe tx=00:00:00:03:00:01\n"},
        {"src", 6, -1, "SRC Mac Mismatch rx=ff:00:03:00:00:00 tx=00:00:03:00:00:00\n"},
        {"id", 18, -1,
         "ID Mismatch pkt=2 rx=f8 pkt=1 tx=07\nData Mismatch @ 18 pkt=2 rx=f8 pkt=1 tx=07\n"},
        {"data", 81, -1, "Data Mismatch @ 81 pkt=2 rx=fd pkt=1 tx=02\n"},
        {"fcs room", 83, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        switchtest::clearRecords();
        Bytes rx = good;
        if (c.at >= 0) rx[size_t(c.at)] = uint8_t(~rx[size_t(c.at)]);
        received(2, rx, c.len);
        EXPECT_EQ(diag_packet_check(0, 2, 1), *c.text ? -1 : 0);
        EXPECT_EQ(switchtest::plain(), c.text);
    }
    EXPECT_EQ(diag_packet_check(0, 64, 1), -1);
}

TEST_F(TestFrameTest, PrintsOfFrames) {
    // A 64-byte untagged frame: 2 header bytes, three rows and a last row of 2 bytes.
    Bytes f(64);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i);
    f[12] = 0x08;
    f[13] = 0x00;
    diag_packet_print("T ", f.data(), 64, -1);
    EXPECT_EQ(switchtest::plain(),
              "T dst [00:01:02:03:04:05] src [06:07:08:09:0a:0b] len=64\n"
              "    hdr [08 00 ]\n"
              "    0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d\n"
              "    1e 1f 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d\n"
              "    2e 2f 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d\n"
              "    3e 3f \n");
    // A row limit used up prints no last row.
    switchtest::clearRecords();
    diag_packet_print("", f.data(), 64, 1);
    EXPECT_EQ(switchtest::plain(),
              "dst [00:01:02:03:04:05] src [06:07:08:09:0a:0b] len=64\n    hdr [08 00 ]\n"
              "    0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d\n\n");
    // The dump: the sent frame, then the received one, empty here.
    ASSERT_EQ(diag_packet_init(0, 1, 2, kPattern, 3), 0);
    received(3, {}, 0);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_packet_dump(0, 3, 1), 0);
    EXPECT_EQ(switchtest::plain(),
              "TX  dst [00:00:00:03:00:01] src [00:00:03:00:00:00] len=24\n"
              "    hdr [81 00 00 01 00 02 ]\n"
              "    00 03 00 00 00 00 \n"
              "RX  Zero Length Packet\n");
    // The show: the received frame with its length.
    received(3, f);
    switchtest::clearRecords();
    int len = 0;
    EXPECT_EQ(diag_packet_show(0, 3, &len, 0), 0);
    EXPECT_EQ(len, 64);
    EXPECT_EQ(switchtest::plain(),
              "dst [00:01:02:03:04:05] src [06:07:08:09:0a:0b] len=64\n    hdr [08 00 ]\n\n");
    EXPECT_EQ(diagDSW_packet_dump(0, -1, -1), 0);
}

TEST_F(TestFrameTest, BufferTestOfEverySlot) {
    for (uint8_t v : {0x00, 0xff, 0xa5, 0x5a})
        EXPECT_EQ(diagDSW_packet_test(0, v), PASSED) << int(v);
    EXPECT_TRUE(switchtest::plain().empty());
    for (int s = 0; s < DIAG_PKT_SLOTS; ++s) {
        for (uint8_t *b : {diag_tx_pkt[s], diag_rx_pkt[s]}) {
            ASSERT_EQ(b[0], 0x5a);
            ASSERT_EQ(b[diag_pkt_size[s] - 1], 0x5a);
        }
    }
}

TEST_F(TestFrameTest, PacketNumberOfAReceivedFrame) {
    Bytes f(64, 0);
    f[18] = 9;
    received(4, f);
    int n = -5;
    EXPECT_EQ(diag_packet_id_get(0, 10, 4, &n), 0);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(diag_packet_id_get(0, 9, 4, &n), -1);
    EXPECT_EQ(switchtest::plain(), "    ERROR : TX Packet  9 out of range\n");
    switchtest::clearRecords();
    received(4, f, 18);
    EXPECT_EQ(diag_packet_id_get(0, 10, 4, &n), -1);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(switchtest::plain(), "    ERROR : RX Packet 4 len 18\n");
}

}  // namespace

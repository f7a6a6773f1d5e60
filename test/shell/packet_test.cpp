// The packet buffer routines and the packet record's dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dsw/pkt/pkt.h"
#include "shell/packet/packet.h"
#include "shell/packet/txrx.h"
#include "test/shell/handler_run.h"
#include "test/soc/drv/unit_fixture.h"

namespace {

TEST(PacketBuffers, StoreLoadAndCompare) {
    // Words 00 01 02 03, 04 05 06 07, ... as one stream, whatever the buffer's alignment.
    for (int offset : {0, 1}) {
        uint8_t buf[16] = {};
        const uint32_t next = packet_store(buf + offset, 6, 0x00010203, 0x04040404);
        EXPECT_EQ(std::vector<uint8_t>(buf + offset, buf + offset + 6),
                  (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}))
            << offset;
        EXPECT_EQ(next, 0x04050607u) << offset;
        EXPECT_EQ(buf[offset + 6], 0) << "nothing past the length";
    }
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9a};
    struct {
        int size;
        uint32_t value;
    } loads[] = {{0, 0}, {1, 0x12}, {2, 0x1234}, {3, 0x123456}, {4, 0x12345678}, {7, 0x12345678}};
    for (const auto &l : loads) EXPECT_EQ(packet_load(bytes, l.size), l.value) << l.size;
    uint8_t a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, b[9];
    std::memcpy(b, a, sizeof a);
    EXPECT_EQ(packet_compare(a, b, 9), -1);
    b[8] = 0;
    EXPECT_EQ(packet_compare(a, b, 9), 8);
    EXPECT_EQ(packet_compare(a + 1, b + 1, 8), 7);
    b[0] = 0;
    EXPECT_EQ(packet_compare(a, b, 9), 0);
}

class PacketDump : public ::testing::Test {
  protected:
    void SetUp() override {
        soctest::deviceUp();
        soctest::clearMessages();
    }
    // What the chip core's print routine printed (class 0).
    static std::string printed() { return soctest::allMessages(); }
};

TEST_F(PacketDump, RecordBlocksFlagsAndData) {
    uint8_t data[5][8];
    dsw_pkt_blk_t blocks[5];
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 8; ++j) data[i][j] = uint8_t(i * 8 + j);
        blocks[i] = {data[i], 8};
    }
    dsw_pkt_t pkt{};
    pkt.pkt_data = blocks;
    pkt.block_count = 5;
    pkt.src_port = 7;
    pkt.src_trunk = 255;
    pkt.src_mod = 1;
    pkt.dest_port = 9;
    pkt.cos = 3;
    pkt.opcode = 2;
    pkt.base_len = 20;
    pkt.tot_len = 40;
    pkt.tx_pbmp.pbits[0] = 0x20;
    pkt.rx_untagged = 1;
    pkt.flags = 0x1 | 0x20 | 0x1000000;
    pkt.vlan_tag[0] = 0x81, pkt.vlan_tag[3] = 0x05;
    dsw_pkt_dump(0, &pkt, 1);
    const std::string out = printed();
    // The host's %p and the firmware's differ in the 0x: the address itself is not compared.
    EXPECT_EQ(out.find("Packet dump:  "), 0u) << out;
    EXPECT_NE(out.find(".  Data in 5 blocks.\n    (0x"), std::string::npos) << out;
    // Four blocks on the first line, the fifth alone on the next.
    const size_t first = out.find("\n    (") + 1, second = out.find("\n    (", first) + 1;
    const std::string line1 = out.substr(first, out.find('\n', first) - first);
    const std::string line2 = out.substr(second, out.find('\n', second) - second);
    EXPECT_EQ(std::count(line1.begin(), line1.end(), '('), 4) << line1;
    EXPECT_EQ(std::count(line2.begin(), line2.end(), '('), 1) << line2;
    for (const char *want :
         {"  unit 0. sp 7. sm 1. dp 9. dm 0. cos 3. prio_int 0.\n",
          "  opcode 0x2. base_len 20. tot_len 40.\n",
          "  tx pbm 0x0000000000000020. upbm 0x0000000000000000. "
          "l3pbm 0x0000000000000000\n",
          "  rx_reason 0x0. rx_port 0. rx_cpu_cos 0. Untagged.\n", "  flags-->hg_hdr \n",
          "  tx flags-->crc_regen \n", "  rx flags-->crc_strip \n",
          "  hghdr: 0x000000000000000000000000. sltag 0x0. vtag 0x81000005\n",
          "data[0000]:  00010203 04050607 08090a0b 0c0d0e0f \n", "data[0016]:  10111213 \n"})
        EXPECT_NE(out.find(want), std::string::npos) << want << out;
    EXPECT_EQ(out.find("data[0020]"), std::string::npos) << "stops at the base length";
    // A trunk source, without the data.
    soctest::clearMessages();
    pkt.flags = 0x10;
    pkt.src_trunk = uint8_t(-2);
    dsw_pkt_dump(0, &pkt, 0);
    EXPECT_NE(printed().find(". st -2. sm 1."), std::string::npos) << printed();
    EXPECT_NE(printed().find("  flags-->\n  tx flags-->crc_alloc \n"), std::string::npos);
    EXPECT_EQ(printed().find("data["), std::string::npos);
}

}  // namespace

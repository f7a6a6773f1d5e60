// Mirroring over the chip model: the slots and their chip entries, trunk destinations, the
// unit-wide interface on this chip, M_ENABLE, reservations, the RSPAN tag, and the copies the data
// plane makes, read back from a pcap file with tshark.
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/init.h"
#include "dsw/mirror.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "soc/drv/init.h"
#include "soc/error.h"
#include "soc/mem_access.h"
#include "soc/phy/link.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"
#include "test/soc/drv/unit_fixture.h"
#include "test/support/peers.h"

namespace {

class MirrorTest : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        board::resetPorts();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_reset_init(0), 0);
        ASSERT_EQ(dsw_init(0), 0);
        soctest::clearMessages();
    }
    void TearDown() override {
        dsw_esw_linkscan_detach(0);
        dswtest::switchApiDown(0);
        board::resetPorts();
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
    static uint32_t field(soc_mem_t mem, int index, soc_field_t f) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
        return soc_mem_field32_get(0, mem, e, f);
    }
    static uint32_t control(int port, soc_field_t f) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, MIRROR_CONTROLr, port, 0), &v), 0);
        return soc_reg_field_get(0, MIRROR_CONTROLr, v, f);
    }
    // The stack ports (mirroring stays on there under directed mirroring) and the given ports,
    // in ascending order.
    static std::vector<int> stackAnd(std::vector<int> ports) {
        for (int p = 0; p < 54; ++p) {
            if ((SOC_INFO(0).st.bitmap.pbits[p / 32] >> (p % 32)) & 1) ports.push_back(p);
        }
        std::sort(ports.begin(), ports.end());
        return ports;
    }
    // The ports whose M_ENABLE is set.
    static std::vector<int> enabledPorts() {
        std::vector<int> out;
        for (int p = 0; p < 54; ++p) {
            if (control(p, M_ENABLEf)) out.push_back(p);
        }
        return out;
    }
    // The slot's four chip views: ingress and egress entries, the eight egress-side pairs.
    static void expectSlot(int slot, uint32_t module, uint32_t tgid,
                           const std::vector<uint32_t> &egrPorts) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        for (soc_mem_t mem : {IM_MTP_INDEXm, EM_MTP_INDEXm}) {
            EXPECT_EQ(field(mem, slot, MODULE_IDf), module);
            EXPECT_EQ(field(mem, slot, PORT_TGIDf), tgid);
        }
        for (int i = 0; i < 8; ++i) {
            for (soc_mem_t mem : {EGR_IM_MTP_INDEXm, EGR_EM_MTP_INDEXm}) {
                EXPECT_EQ(field(mem, slot * 8 + i, MTP_DST_PORTf), egrPorts[size_t(i)]) << i;
                EXPECT_EQ(field(mem, slot * 8 + i, MTP_DST_MODIDf), 0u) << i;
            }
        }
    }
};

TEST_F(MirrorTest, DestinationsTakeTheFourSlots) {
    // Four destinations, slots 0 to 3; a port with a destination in use shares its slot.
    const struct {
        int port, dest, slot;
    } uses[] = {{6, 10, 0}, {7, 11, 1}, {8, 12, 2}, {9, 13, 3}, {5, 10, 0}};
    for (const auto &u : uses) {
        ASSERT_EQ(dsw_mirror_port_set(0, u.port, -1, u.dest, 0x3), 0) << u.port;
        EXPECT_EQ(control(u.port, IM_MTP_INDEXf), uint32_t(u.slot)) << u.port;
        EXPECT_EQ(control(u.port, EM_MTP_INDEXf), uint32_t(u.slot)) << u.port;
        expectSlot(u.slot, 0, uint32_t(u.dest), std::vector<uint32_t>(8, uint32_t(u.dest)));
    }
    EXPECT_EQ(dsw_mirror_port_set(0, 4, -1, 14, 0x3), -14);  // a fifth destination
    int mod = -2, dest = -2;
    uint32_t flags = 0;
    ASSERT_EQ(dsw_mirror_port_get(0, 8, &mod, &dest, &flags), 0);
    EXPECT_EQ(mod, 0);
    EXPECT_EQ(dest, 12);
    EXPECT_EQ(flags, 0x3u);
    ASSERT_EQ(dsw_mirror_port_get(0, 4, &mod, &dest, &flags), 0);  // uses no slot
    EXPECT_EQ(dest, -1);
    EXPECT_EQ(flags, 0u);

    // Trunk 5 in the slot port 9 gives up: PORT_TGID with the trunk bit, the members egress-side.
    uint32_t tg[SOC_MAX_MEM_WORDS] = {};
    const soc_field_t members[] = {PORT0f, PORT1f, PORT2f, PORT3f, PORT4f, PORT5f, PORT6f, PORT7f};
    for (int i = 0; i < 8; ++i) soc_mem_field32_set(0, TRUNK_GROUPm, tg, members[i], 20u + i);
    ASSERT_EQ(soc_mem_write(0, TRUNK_GROUPm, COPYNO_ALL, 5, tg), 0);
    ASSERT_EQ(dsw_mirror_port_set(0, 9, -1, -1, 0), 0);
    ASSERT_EQ(dsw_mirror_port_set(0, 9, -1, 5, 0x8 | 0x3), 0);
    expectSlot(3, 0, 0x45, {20, 21, 22, 23, 24, 25, 26, 27});
    ASSERT_EQ(dsw_mirror_port_get(0, 9, &mod, &dest, &flags), 0);
    EXPECT_EQ(mod, -1);
    EXPECT_EQ(dest, 5);
    EXPECT_EQ(flags, 0x1u | 0x2u | 0x8u);

    // Slot writes outside the chip's module ids and port addresses.
    _dsw_mirror_mtp_desc_t desc = {};
    ASSERT_EQ(_dsw_esw_dov3_mtp_init(0, &desc, 15, 10, 0), 0);
    desc.module = 16;
    EXPECT_EQ(_dsw_esw_dov3_mtp_set(0, 0, &desc), -13);
    desc.module = 0;
    desc.port = 64;
    EXPECT_EQ(_dsw_esw_dov3_mtp_set(0, 0, &desc), -18);
    EXPECT_EQ(_dsw_esw_dov3_mtp_init(0, &desc, 16, 10, 0), -13);
}

TEST_F(MirrorTest, UnitWideInterfaceAndFixedAnswersOfThisChip) {
    int mode = -1;
    EXPECT_EQ(dsw_mirror_mode_get(0, &mode), 0);
    EXPECT_EQ(mode, 0);
    const struct {
        const char *name;
        int rv, want;
    } cases[] = {
        {"mirror_to_set on a valid port", dsw_mirror_to_set(0, 10), -15},
        {"mirror_to_set on an invalid port", dsw_mirror_to_set(0, 60), -18},
        {"mode 3", dsw_mirror_mode_set(0, 3), -4},
        {"mode -1", dsw_mirror_mode_set(0, -1), -4},
        {"pfmt", dsw_mirror_pfmt_set(0, 1), -16},
        {"to_pbmp", dsw_mirror_to_pbmp_set(0, 1, pbmp_t{}), -16},
        {"egress path", dsw_mirror_egress_path_set(0, 0, 1), -16},
        {"unit 16", dsw_esw_mirror_mode_set(16, 0), -3},
        {"ingress of an invalid port", dsw_mirror_ingress_set(0, 54, 1), -18},
    };
    for (const auto &c : cases) EXPECT_EQ(c.rv, c.want) << c.name;
    int to = 0;
    EXPECT_EQ(dsw_mirror_to_get(0, &to), 0);
    EXPECT_EQ(to, -1);
    // Mode 1 before any mirror-to port: stored, nothing written.
    EXPECT_EQ(dsw_mirror_mode_set(0, 1), 0);
    EXPECT_EQ(dsw_mirror_mode_get(0, &mode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(enabledPorts(), stackAnd({}));

    // The RSPAN tag: the port is checked first; the VLAN reads back its low 12 bits.
    uint16_t tpid = 0, vlan = 0;
    EXPECT_EQ(dsw_mirror_vlan_set(0, 54, 0x8100, 5), -18);
    EXPECT_EQ(dsw_mirror_vlan_get(0, 54, &tpid, &vlan), -18);
    ASSERT_EQ(dsw_mirror_vlan_set(0, 10, 0x8100, 0x1005), 0);
    ASSERT_EQ(dsw_mirror_vlan_get(0, 10, &tpid, &vlan), 0);
    EXPECT_EQ(tpid, 0x8100);
    EXPECT_EQ(vlan, 5);
}

TEST_F(MirrorTest, MirrorEnableFollowsEgressMirroringAndReservations) {
    std::vector<int> all;
    for (int p = 0; p < 54; ++p) all.push_back(p);
    // Ingress only: M_ENABLE at the mirrored port; egress mirroring of one port: at every port.
    ASSERT_EQ(dsw_mirror_port_set(0, 6, -1, 10, 0x3), 0);
    EXPECT_EQ(enabledPorts(), stackAnd({6}));
    ASSERT_EQ(dsw_mirror_port_set(0, 7, -1, 10, 0x5), 0);
    EXPECT_EQ(enabledPorts(), all);
    EXPECT_EQ(control(30, NON_UC_EM_MTP_INDEXf), 0u);
    ASSERT_EQ(dsw_mirror_port_set(0, 7, -1, -1, 0), 0);
    EXPECT_EQ(enabledPorts(), stackAnd({6}));
    ASSERT_EQ(dsw_mirror_port_set(0, 6, -1, -1, 0x8), 0);  // off, also with the trunk flag alone
    EXPECT_EQ(enabledPorts(), stackAnd({}));

    // Reservations: one slot per destination, counted; held, every port mirrors.
    int a = -1, b = -1;
    ASSERT_EQ(_dsw_esw_mirror_mtp_reserve(0, -1, 12, 0, &a), 0);
    ASSERT_EQ(_dsw_esw_mirror_mtp_reserve(0, -1, 12, 0, &b), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(_dsw_mirror_units[0].mtp[a].ref_count, 2);
    expectSlot(a, 0, 12, std::vector<uint32_t>(8, 12));
    EXPECT_EQ(enabledPorts(), all);
    ASSERT_EQ(_dsw_esw_mirror_mtp_unreserve(0, a), 0);
    EXPECT_EQ(enabledPorts(), all);
    ASSERT_EQ(_dsw_esw_mirror_mtp_unreserve(0, a), 0);
    EXPECT_EQ(enabledPorts(), stackAnd({}));
    EXPECT_EQ(_dsw_esw_mirror_mtp_unreserve(0, 4), -4);
    soctest::clearMessages();
    EXPECT_EQ(_dsw_esw_mirror_mtp_unreserve(0, 2), 0);
    EXPECT_EQ(soctest::messagesOf(DK_CM_WARN),
              "Warning: Unit 0 MTP Index 2: Attempt to release MTP which is not reserved\n");
}

// The frames of a pcap file: "src dst len" per frame, as tshark reads them.
std::vector<std::string> pcapRows(const std::string &path) {
    const std::string cmd = "tshark -r " + path + " -T fields -e eth.src -e eth.dst -e frame.len";
    FILE *p = popen(cmd.c_str(), "r");
    std::vector<std::string> rows;
    if (p == nullptr) return rows;
    char line[256];
    while (fgets(line, sizeof line, p) != nullptr) {
        std::string row(line);
        while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) row.pop_back();
        for (char &c : row) {
            if (c == '\t') c = ' ';
        }
        rows.push_back(row);
    }
    EXPECT_EQ(pclose(p), 0) << cmd;
    return rows;
}

TEST_F(MirrorTest, CopiesLeaveTheMirrorToPortByteForByte) {
    qeltest::TempDir dir("qel-mirror");
    const std::string pcap = dir.file("p10.pcap");
    std::string error;
    ASSERT_TRUE(board::setFarEndPath(10, board::FarEnd::pcap, pcap, &error)) << error;
    ASSERT_TRUE(board::setFarEnd(7, board::FarEnd::peer));
    ASSERT_EQ(soc_link_fwd_set(0, SOC_INFO(0).all.bitmap), 0);
    ASSERT_TRUE(switchstart::forwardPorts({6, 7, 10}));  // as the start-up does
    uint32_t gtpkt0 = 0;
    ASSERT_EQ(soc_reg32_read(0, soc_reg_addr(0, GTPKTr, 10, 0), &gtpkt0), 0);

    // Per phase: the mirroring set before it and how often each of its frames reaches port 10.
    const struct {
        int port, dest;
        uint32_t flags;
        size_t copies;
    } phases[] = {
        {6, -1, 0, 1},    // flooded only
        {6, 10, 0x3, 2},  // plus the ingress copy of port 6
        {6, 10, 0x3, 2},  // the same setting again
        {7, 10, 0x5, 3},  // plus the egress copy of what leaves port 7
        {7, -1, 0, 2},   {6, -1, 0, 1},
    };
    std::vector<std::string> want;
    int n = 0;
    for (const auto &ph : phases) {
        ASSERT_EQ(dsw_mirror_port_set(0, ph.port, -1, ph.dest, ph.flags), 0);
        for (int i = 0; i < 3; ++i, ++n) {
            char src[32];
            std::snprintf(src, sizeof src, "02:00:00:00:%02x:%02x", n >> 8, n & 0xff);
            std::vector<uint8_t> f = {
                0x02, 0, 0, 0, 0, 0x63, 0x02, 0, 0, 0, uint8_t(n >> 8), uint8_t(n), 0x08, 0x00};
            f.resize(size_t(60 + i * 10), uint8_t(n));
            board::portReceive(6, board::withFcs(f));
            for (size_t c = 0; c < ph.copies; ++c) {
                want.push_back(std::string(src) + " 02:00:00:00:00:63 " +
                               std::to_string(f.size() + 4));
            }
        }
    }
    ASSERT_TRUE(board::setFarEnd(10, board::FarEnd::none));  // the file is complete
    EXPECT_EQ(pcapRows(pcap), want);
    uint32_t gtpkt = 0;
    ASSERT_EQ(soc_reg32_read(0, soc_reg_addr(0, GTPKTr, 10, 0), &gtpkt), 0);
    EXPECT_EQ(gtpkt - gtpkt0, uint32_t(want.size()));
}

TEST_F(MirrorTest, EgressCopiesAreTheFrameAsItsPortSendsIt) {
    // A tagged frame of VLAN 1 into port 6 to a station on port 7, which sends VLAN 1 untagged;
    // port 6 mirrors what it receives and port 7 what it sends to port 10.
    for (int p : {6, 7, 10}) ASSERT_TRUE(board::setFarEnd(p, board::FarEnd::peer));
    ASSERT_EQ(soc_link_fwd_set(0, SOC_INFO(0).all.bitmap), 0);
    ASSERT_TRUE(switchstart::forwardPorts({6, 7, 10}));
    const auto frame = [](uint8_t da, uint8_t sa, bool tag) {
        std::vector<uint8_t> f = {0x02, 0, 0, 0, 0, da, 0x02, 0, 0, 0, 0, sa};
        if (tag) f.insert(f.end(), {0x81, 0x00, 0x00, 0x01});
        f.insert(f.end(), {0x08, 0x00});
        f.resize(tag ? 64 : 60, 0x5a);  // the same frame with and without its tag
        return board::withFcs(f);
    };
    board::portReceive(7, frame(0x06, 0x07, false));  // the station is learned on port 7
    ASSERT_EQ(dsw_mirror_port_set(0, 6, -1, 10, 0x3), 0);
    ASSERT_EQ(dsw_mirror_port_set(0, 7, -1, 10, 0x5), 0);
    for (int p : {7, 10}) board::clearPeerFrames(p);
    const std::vector<uint8_t> in = frame(0x07, 0x06, true);
    board::portReceive(6, in);
    const std::vector<board::Frame> sent = board::peerFrames(7), copies = board::peerFrames(10);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], frame(0x07, 0x06, false));
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0], in);       // as port 6 received it
    EXPECT_EQ(copies[1], sent[0]);  // as port 7 sent it
}

}  // namespace

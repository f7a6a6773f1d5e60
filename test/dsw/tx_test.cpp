// Packet transmit over the chip model: the module headers of the DIR56218, frames on port 5's
// wire read back by tshark (FCS checked) and against zlib, the runt rule, completion on "dswTX",
// arrays, and multi-port sends to the far ends of ports 2, 4 and 6.
#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <memory>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#ifdef QEL_HAVE_ZLIB
#include <zlib.h>
#endif

#include "dsw/stk.h"
#include "dsw/pkt/tx.h"
#include "sal/appl/dma.h"
#include "sal/core/alloc.h"
#include "sal/core/seam.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/reg.h"
#include "soc/vadur.h"
#include "test/dsw/rx_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

pbmp_t ports(std::initializer_list<int> list) {
    pbmp_t p{};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

// A packet over blocks of DMA memory, freed with it.
struct TxPkt {
    dsw_pkt_t pkt{};
    dsw_pkt_blk_t blk[4]{};
    explicit TxPkt(const std::vector<Bytes> &blocks, uint32_t flags = 0, pbmp_t to = ports({5}),
                   pbmp_t untagged = {}) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            auto *b = static_cast<uint8_t *>(soc_cm_salloc(0, int(blocks[i].size()), "tx test"));
            std::memcpy(b, blocks[i].data(), blocks[i].size());
            blk[i] = {b, int(blocks[i].size())};
        }
        pkt.pkt_data = blk;
        pkt.block_count = uint8_t(blocks.size());
        pkt.flags = flags;
        pkt.tx_pbmp = to;
        pkt.tx_upbmp = untagged;
        pkt.cos = 3;
    }
    ~TxPkt() {
        for (dsw_pkt_blk_t &b : blk) {
            if (b.data != nullptr) soc_cm_sfree(0, b.data);
        }
    }
    TxPkt(const TxPkt &) = delete;
    TxPkt &operator=(const TxPkt &) = delete;
};

// What a callback saw.
struct Call {
    dsw_pkt_t *pkt;
    void *cookie;
    bool onTxThread;
};
struct Calls {
    std::mutex m;
    std::vector<std::pair<int, Call>> seen;  // tag of the callback, call
    void add(int tag, dsw_pkt_t *pkt, void *cookie) {
        std::lock_guard<std::mutex> g(m);
        seen.push_back({tag, Call{pkt, cookie, sal_thread_self() == tx_state.tx_tid}});
    }
    size_t count() {
        std::lock_guard<std::mutex> g(m);
        return seen.size();
    }
};
Calls calls;
void pktCallback(int, dsw_pkt_t *pkt, void *cookie) {
    calls.add(1, pkt, cookie);
}
void arrayCallback(int, dsw_pkt_t *pkt, void *cookie) {
    calls.add(2, pkt, cookie);
}

// Frames of a classic pcap file, as the board writes them (with their FCS); the file's magic
// number gives its byte order.
std::vector<Bytes> pcapFrames(const std::string &path) {
    std::vector<Bytes> out;
    const std::string data = qeltest::readHostFile(path);
    if (data.size() < 24) return out;
    const auto *u = reinterpret_cast<const uint8_t *>(data.data());
    const bool little = u[0] == 0xd4 && u[1] == 0xc3;
    auto word = [&](size_t at) {
        return little ? uint32_t(u[at]) | uint32_t(u[at + 1]) << 8 | uint32_t(u[at + 2]) << 16 |
                            uint32_t(u[at + 3]) << 24
                      : uint32_t(u[at]) << 24 | uint32_t(u[at + 1]) << 16 |
                            uint32_t(u[at + 2]) << 8 | uint32_t(u[at + 3]);
    };
    size_t at = 24;
    while (at + 16 <= data.size()) {
        const uint32_t len = word(at + 8);  // incl_len
        at += 16;
        if (at + len > data.size()) break;
        out.emplace_back(u + at, u + at + len);
        at += len;
    }
    return out;
}

struct Shark {
    std::string len, fcs, vlan;
};
// tshark's reading of the file, FCS checked: length, FCS status (1 good), VLAN id.
std::vector<Shark> tsharkRead(const std::string &path) {
    qeltest::CommandResult r =
        qeltest::runCommand("tshark -r " + path +
                            " -o eth.fcs:Always -o eth.check_fcs:TRUE -T fields -e frame.len -e "
                            "eth.fcs.status -e vlan.id 2>/dev/null");
    std::vector<Shark> out;
    size_t at = 0;
    while (at < r.output.size()) {
        size_t nl = r.output.find('\n', at);
        if (nl == std::string::npos) nl = r.output.size();
        std::string line = r.output.substr(at, nl - at);
        at = nl + 1;
        Shark s;
        size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        if (t1 == std::string::npos) continue;
        s.len = line.substr(0, t1);
        s.fcs = line.substr(t1 + 1, t2 - t1 - 1);
        s.vlan = t2 == std::string::npos ? "" : line.substr(t2 + 1);
        out.push_back(s);
    }
    return out;
}

// The FCS a frame's last four bytes should hold, by zlib.
bool zlibFcsGood(const Bytes &f) {
#ifdef QEL_HAVE_ZLIB
    if (f.size() < 4) return false;
    const uLong crc = crc32(0L, f.data(), uInt(f.size() - 4));
    for (int i = 0; i < 4; ++i) {
        if (f[f.size() - 4 + size_t(i)] != uint8_t(crc >> (8 * i))) return false;
    }
#else
    (void)f;
#endif
    return true;
}

// Addresses, the tag, the rest: a tagged frame split at byte 12 and 16.
Bytes part(const Bytes &f, size_t from, size_t to) {
    return Bytes(f.begin() + long(from), f.begin() + long(std::min(to, f.size())));
}

class TxTest : public rxtest::RxTest {
  protected:
    void SetUp() override {
        RxTest::SetUp();
        ASSERT_EQ(dsw_tx_init(0), 0);
        // The module's buffers live for the boot; a test program's earlier unit over the
        // scripted CMIC may have made them in plain memory.
        for (uint8_t **b : {&tx_state.pad_buf, &tx_state.crc_buf}) {
            if (sal_dma_is_dma_memory(*b, 4)) continue;
            std::free(*b);  // the scripted CMIC's plain memory
            *b = static_cast<uint8_t *>(soc_cm_salloc(0, 64, "tx test pad"));
            std::memset(*b, 0, 64);
        }
        calls.seen.clear();
        sal_alloc_fail_next(nullptr);
    }
    void TearDown() override {
        // The completion thread releases every vector before the unit goes.
        EXPECT_TRUE(qeltest::waitFor([] {
            return tx_state.dv_pend_first == nullptr && tx_state.pkt_pend_first == nullptr;
        }));
        chip::switchChip().packetDma().settle();
        qeltest::flushInterrupts();
        sal_alloc_fail_next(nullptr);
        RxTest::TearDown();
    }
    static std::string errors() { return dswtest::chipOutput(DK_ERR); }
    // Waits until n frames left port `port` towards its far end.
    static bool framesLeft(int port, uint64_t n) {
        return qeltest::waitFor([&] { return board::framesOut(port) >= n; });
    }
};

TEST_F(TxTest, DIR56218HeadersOfAPacket) {
    const Bytes f = rxtest::frame("tx_tagged64");
    TxPkt t({f});
    t.pkt.unit = 0;
    ASSERT_EQ(dsw_tx_pkt_setup(0, &t.pkt), 0);
    EXPECT_EQ(t.pkt.vadur_hdr[0], 0xFC);
    EXPECT_EQ(soc_vadur_field_get(0, t.pkt.vadur_hdr, HG_vlan_tag), 0x6005u);  // from the data
    EXPECT_EQ(soc_vadur_field_get(0, t.pkt.vadur_hdr, HG_cos), 3u);
    // A tag in block 1 behind a first block of 14 bytes: its control word is that tag's, not
    // bytes past the first block's end.
    TxPkt split({part(f, 0, 14), Bytes{0x81, 0x00, 0x40, 0x09, 0x08, 0x00}});
    split.pkt.unit = 0;
    ASSERT_EQ(dsw_tx_pkt_setup(0, &split.pkt), 0);
    EXPECT_EQ(soc_vadur_field_get(0, split.pkt.vadur_hdr, HG_vlan_tag), 0x4009u);
    split.pkt.block_count = 1;  // the tag's block missing
    ASSERT_EQ(dsw_tx_pkt_setup(0, &split.pkt), 0);
    EXPECT_EQ(soc_vadur_field_get(0, split.pkt.vadur_hdr, HG_vlan_tag), 0u);
    EXPECT_EQ(dsw_tx_pkt_setup(0, nullptr), SOC_E_PARAM);
    EXPECT_EQ(dsw_tx_pkt_setup(200, &t.pkt), SOC_E_UNIT);

    // The tag of a packet whose data holds none.
    t.pkt.flags = DSW_PKT_F_NO_VTAG;
    t.pkt.vlan_tag[2] = 0x20;
    t.pkt.vlan_tag[3] = 0x05;
    ASSERT_EQ(_dsw_tx_pkt_tag_setup(0, &t.pkt), 0);
    EXPECT_EQ(soc_vadur_field_get(0, t.pkt.vadur_hdr, HG_vlan_tag), 0x2005u);

    // A header the caller wrote is left as it is; flag 0x1 is still worked out (port 1 is a
    // stacking port).
    uint8_t mine[16];
    std::memset(mine, 0x5A, sizeof(mine));
    std::memcpy(t.pkt.vadur_hdr, mine, 16);
    t.pkt.flags = DSW_TX_HG_READY;
    t.pkt.tx_pbmp = ports({1});
    ASSERT_EQ(_dsw_tx_pkt_tag_setup(0, &t.pkt), 0);
    EXPECT_EQ(std::memcmp(t.pkt.vadur_hdr, mine, 16), 0);
    EXPECT_TRUE(t.pkt.flags & DSW_TX_HG_HDR);

    // A chip of neither VaDur2 family starts its headers with 0xFB.
    const uint32_t chip = info().chip;
    info().chip = CHIP_REZ56504;
    _dsw_tx_start_byte_set(0);
    EXPECT_EQ(tx_state.start_byte[0], 0xFB);
    info().chip = chip;
    _dsw_tx_start_byte_set(0);
}

TEST_F(TxTest, PipeBypassHeader) {
    const Bytes f = rxtest::frame("tx_tagged64");
    SOC_PERSIST(0)->default_src_mod = 3;  // the unit's module id
    TxPkt t({f}, 0, ports({7}));
    ASSERT_EQ(_dsw_dov3_tx_pipe_bypass_header_setup(0, &t.pkt), 0);
    EXPECT_EQ(t.pkt.pb_hdr[0], 0xff000000u);
    EXPECT_EQ(t.pkt.pb_hdr[1], 0u);
    EXPECT_EQ(t.pkt.pb_hdr[2], (3u << 16) | (3u << 12) | (3u << 8) | 7u);
    EXPECT_FALSE(t.pkt.flags & DSW_TX_UNTAG);
    t.pkt.tx_upbmp = ports({7});
    ASSERT_EQ(_dsw_dov3_tx_pipe_bypass_header_setup(0, &t.pkt), 0);
    EXPECT_TRUE(t.pkt.flags & DSW_TX_UNTAG);
    SOC_PERSIST(0)->default_src_mod = 0;

    struct Case {
        pbmp_t to;
        bool registerHi;
        int rv;
        uint32_t port;
    };
    for (const Case &c : {Case{ports({3, 9}), true, SOC_E_PARAM, 0}, Case{ports({40}), true, 0, 40},
                          Case{ports({40}), false, SOC_E_PARAM, 0},
                          Case{ports({3, 40}), true, 0, 3}, Case{pbmp_t{}, true, SOC_E_PARAM, 0}}) {
        const int word = soc_feature_register_hi / 32;
        const uint32_t bit = 1u << (soc_feature_register_hi % 32);
        const uint32_t saved = soc()->features[word];
        soc()->features[word] = c.registerHi ? saved | bit : saved & ~bit;
        t.pkt.tx_pbmp = c.to;
        t.pkt.pb_hdr[2] = 0xdead;
        EXPECT_EQ(_dsw_dov3_tx_pipe_bypass_header_setup(0, &t.pkt), c.rv);
        if (c.rv == 0) {
            EXPECT_EQ(t.pkt.pb_hdr[2] & 0x7f, c.port);
        }
        soc()->features[word] = saved;
    }
}

TEST_F(TxTest, DcbFlagsParametersAndSlTag) {
    const Bytes f = rxtest::frame("tx_tagged64");
    TxPkt t({f});
    struct Flags {
        uint32_t pkt, dcb;
    };
    for (const Flags &c :
         {Flags{DSW_TX_ETHER, 0}, Flags{DSW_TX_ETHER | DSW_TX_SRC_PORT, SOC_DMA_HG},
          Flags{0, SOC_DMA_HG}, Flags{DSW_TX_PURGE, SOC_DMA_HG | SOC_DMA_PURGE}}) {
        t.pkt.flags = c.pkt;
        EXPECT_EQ(_dcb_flags_get(0, &t.pkt, nullptr), c.dcb) << std::hex << c.pkt;
    }

    // A default port filtering mode of 6: the parameters keep its two low bits, the header's
    // two-bit field takes what fits.
    SOC_PERSIST(0)->default_pfm = 6;
    t.pkt.flags = 0;
    t.pkt.unit = 0;
    dv_tx_param_t param{};
    std::memset(&param, 0xEE, sizeof(param));
    _soc_tx_pkt_setup(0, &t.pkt, &param);
    EXPECT_EQ(dswtest::chipOutput(DK_WARN), "dsw_tx: PFM too big, truncating\n");
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&param);
    EXPECT_EQ(b[7], 2);
    EXPECT_EQ(b[0], 3);     // cos
    EXPECT_EQ(b[1], 3);     // priority: cos
    EXPECT_EQ(b[4], 0xEE);  // bytes 4-6 left as they were
    ASSERT_EQ(_dsw_tx_hghdr_setup(&t.pkt), 0);
    EXPECT_EQ(soc_vadur_field_get(0, t.pkt.vadur_hdr, HG_pfm), 2u);
    SOC_PERSIST(0)->default_pfm = 0;

    t.pkt.opcode = 0;
    t.pkt.src_port = 0x2d;
    t.pkt.pfm = 1;
    t.pkt.src_mod = 3;
    ASSERT_EQ(_dsw_tx_sltag_setup(&t.pkt), 0);
    EXPECT_EQ(Bytes(t.pkt.sl_tag, t.pkt.sl_tag + 4), (Bytes{0x0A, 0xD0, 0x08, 0x8C}));
}

// Port 5's far end is a pcap file; each row sends one frame and reads what tshark sees.
TEST_F(TxTest, FramesOnTheWire) {
    NEED_SCAPY();
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    qeltest::TempDir dir;
    const std::string pcap = dir.file("p5.pcap");
    std::string err;
    ASSERT_TRUE(board::setFarEndPath(5, board::FarEnd::pcap, pcap, &err)) << err;

    const Bytes u60 = rxtest::frame("tx_untagged60");
    const Bytes t64 = rxtest::frame("tx_tagged64");
    const Bytes t100 = rxtest::frame("tx_tagged100");
    // The tag and the rest, with room for the FCS after them.
    Bytes t100tail = part(t100, 12, 100);
    t100tail.resize(t100tail.size() + 4);
    struct Row {
        const char *what;
        std::vector<Bytes> blocks;
        uint32_t flags;
        pbmp_t untag;
        size_t len;   // on the wire, with the FCS
        Bytes start;  // the frame's first bytes as they should leave
    };
    Bytes tagU60 = part(u60, 0, 12);
    const Bytes tag = {0x81, 0x00, 0x60, 0x05};
    tagU60.insert(tagU60.end(), tag.begin(), tag.end());
    tagU60.insert(tagU60.end(), u60.begin() + 12, u60.end());
    const std::vector<Row> rows = {
        {"untagged 60, tag from vlan_tag", {u60}, DSW_PKT_F_NO_VTAG, {}, 68, tagU60},
        {"the same with the CRC field",
         {u60},
         DSW_PKT_F_NO_VTAG | DSW_TX_CRC_ALLOC,
         {},
         68,
         tagU60},
        {"tagged 64, padded", {t64}, 0, {}, 68, t64},
        {"tagged 64, port untagged",
         {t64},
         0,
         ports({5}),
         64,
         [&] {
             Bytes b = part(t64, 0, 12);
             b.insert(b.end(), t64.begin() + 16, t64.end());
             return b;
         }()},
        {"block 0 of 14 bytes, the tag in block 1",
         {part(t100, 0, 14), t100tail},
         0,
         {},
         104,
         t100},
    };
    size_t sent = 0;
    for (const Row &r : rows) {
        TxPkt t(r.blocks, r.flags, ports({5}), r.untag);
        t.pkt.vlan_tag[0] = 0x81;
        t.pkt.vlan_tag[2] = 0x60;
        t.pkt.vlan_tag[3] = 0x05;
        ASSERT_EQ(dsw_tx(0, &t.pkt, nullptr), 0) << r.what;
        ASSERT_TRUE(framesLeft(5, ++sent)) << r.what;
    }
    board::setFarEnd(5, board::FarEnd::none);  // closes the file
    const std::vector<Bytes> frames = pcapFrames(pcap);
    const std::vector<Shark> shark = tsharkRead(pcap);
    ASSERT_EQ(frames.size(), rows.size());
    ASSERT_EQ(shark.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        EXPECT_EQ(frames[i].size(), r.len) << r.what;
        EXPECT_EQ(shark[i].len, std::to_string(r.len)) << r.what;
        EXPECT_EQ(shark[i].fcs, "1") << r.what;
        EXPECT_TRUE(zlibFcsGood(frames[i])) << r.what;
        EXPECT_EQ(shark[i].vlan, r.untag.pbits[0] ? "" : "5") << r.what;
        EXPECT_EQ(part(frames[i], 0, r.start.size()), r.start) << r.what;
    }
}

TEST_F(TxTest, RuntRuleOfUnpaddedPackets) {
    NEED_SCAPY();
    ASSERT_TRUE(board::setFarEnd(5, board::FarEnd::peer));
    TxPkt t66({rxtest::frame("tx_tagged66")}, DSW_TX_NO_PAD);
    EXPECT_EQ(dsw_tx(0, &t66.pkt, nullptr), SOC_E_PARAM);
    EXPECT_EQ(errors(),
              "dsw_tx: Discarding tagged runt packet without vadur header 66\ndsw_tx: \n");
    TxPkt u60({rxtest::frame("tx_untagged60")}, DSW_TX_NO_PAD | DSW_PKT_F_NO_VTAG);
    EXPECT_EQ(dsw_tx(0, &u60.pkt, nullptr), 0);
    ASSERT_TRUE(framesLeft(5, 1));
    const std::vector<board::Frame> got = board::peerFrames(5);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 64u);  // no padding: the last four payload bytes are the FCS slot
    EXPECT_TRUE(board::fcsGood(got[0]));
}

// A plain-Ethernet packet with its source port given enters the pipeline with a VaDur2 header:
// opcode 1 to this chip's module leaves the header's destination port, tagged with the
// header's tag; a short one leaves short and the receiving MAC counts it undersize.
TEST_F(TxTest, ModuleHeaderFramesEnterThePipeline) {
    NEED_SCAPY();
    // Port 6's plug brings the frame back to its own MAC; no other port has a far end.
    ASSERT_TRUE(board::setFarEnd(6, board::FarEnd::plug));
    // The short frame with a tag (VLAN 7) whose two bytes the header takes; the DCBs leave the
    // tag out.
    Bytes s = rxtest::frame("tx_short");
    const Bytes tag = {0x81, 0x00, 0x00, 0x07};
    s.insert(s.begin() + 12, tag.begin(), tag.end());
    TxPkt t({s}, DSW_TX_ETHER | DSW_TX_SRC_PORT | DSW_TX_NO_PAD, ports({6}));
    t.pkt.unit = 0;
    t.pkt.src_port = 9;
    t.pkt.opcode = 1;
    t.pkt.dest_port = 6;
    uint32_t before = 0, after = 0;
    ASSERT_EQ(soc_reg32_read(0, soc_reg_addr(0, GRUNDr, 6, 0), &before), 0);
    ASSERT_EQ(dsw_tx(0, &t.pkt, nullptr), 0);
    chip::switchChip().packetDma().settle();
    ASSERT_EQ(soc_reg32_read(0, soc_reg_addr(0, GRUNDr, 6, 0), &after), 0);
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(board::framesOut(6), 1u);

    ASSERT_TRUE(board::setFarEnd(6, board::FarEnd::none));
    ASSERT_TRUE(board::setFarEnd(8, board::FarEnd::peer));
    // Another opcode floods: port 8's peer gets it, tagged with VLAN 7, once the link gate
    // passes the port.
    soctest::openLinkGate();
    switchstart::openVlan(7, 0);
    t.pkt.opcode = 2;
    ASSERT_EQ(dsw_tx(0, &t.pkt, nullptr), 0);
    ASSERT_TRUE(framesLeft(8, 1));
    const std::vector<board::Frame> got = board::peerFrames(8);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), s.size());  // the data's last 4 bytes are the FCS slot
    EXPECT_EQ(part(got[0], 0, s.size() - 4), part(s, 0, s.size() - 4));
    EXPECT_TRUE(board::fcsGood(got[0]));
}

// The CPU's frames carry the unit's module id and default source port in their headers, as the
// chip reads them from the descriptors: the pipe-bypass header of a frame for one port, the
// VaDur2 header of a plain-Ethernet frame that enters the pipeline.
TEST_F(TxTest, CpuFramesCarryTheUnitsModule) {
    NEED_SCAPY();
    struct ModuleBack {
        ~ModuleBack() { (void)dsw_stk_my_modid_set(0, 0); }
    } back;
    ASSERT_EQ(dsw_stk_my_modid_set(0, 5), 0);
    const auto sent = [](uint32_t flags) {
        TxPkt t({rxtest::frame("tx_tagged64")}, flags, ports({1}));  // port 1: a stacking port
        t.pkt.unit = 0;
        EXPECT_EQ(dsw_tx(0, &t.pkt, nullptr), 0);
        chip::switchChip().packetDma().settle();
        return chip::switchChip().packetDma().lastModuleHeader();
    };
    const chip::PacketDma::ModuleHeader bypass = sent(0);
    EXPECT_EQ(bypass[0], 0xff000000u);
    EXPECT_EQ(bypass[2] & 0x7fu, 1u);  // the port
    const uint32_t mod =
        SOC_DCB(0)->dcbtype == 11 || SOC_DCB(0)->dcbtype == 12 || SOC_DCB(0)->dcbtype == 15
            ? bypass[2] >> 16
            : bypass[2] >> 8;
    EXPECT_EQ(mod, 5u);

    const chip::PacketDma::ModuleHeader words = sent(DSW_TX_ETHER | DSW_TX_PRIO_INT);
    uint8_t hdr[16];
    for (size_t i = 0; i < 16; ++i) hdr[i] = uint8_t(words[i / 4] >> (24 - 8 * (i % 4)));
    EXPECT_EQ(hdr[0], 0xFC);
    EXPECT_EQ(soc_vadur_field_get(0, hdr, HG_src_mod), 5u);
    EXPECT_EQ(soc_vadur_field_get(0, hdr, HG_src_port), uint32_t(SOC_INFO(0).cmic_port));
}

TEST_F(TxTest, AsynchronousSendCallsBackOnDswTX) {
    NEED_SCAPY();
    ASSERT_TRUE(board::setFarEnd(5, board::FarEnd::peer));
    const uint32_t send = tx_state.chain_send, intr = tx_state.chain_done_intr,
                   done = tx_state.chain_done;
    TxPkt t({rxtest::frame("tx_tagged64")});
    t.pkt.callback = pktCallback;
    int cookie = 0;
    ASSERT_EQ(dsw_tx(0, &t.pkt, &cookie), 0);
    ASSERT_TRUE(qeltest::waitFor([] { return calls.count() == 1; }));
    ASSERT_TRUE(qeltest::waitFor([&] { return tx_state.chain_done == done + 1; }));
    EXPECT_EQ(calls.seen[0].second.pkt, &t.pkt);
    EXPECT_EQ(calls.seen[0].second.cookie, &cookie);
    EXPECT_TRUE(calls.seen[0].second.onTxThread);
    EXPECT_EQ(tx_state.chain_send, send + 1);
    EXPECT_EQ(tx_state.chain_done_intr, intr + 1);

    // A synchronous send counts a chain-done callback too.
    t.pkt.callback = nullptr;
    ASSERT_EQ(dsw_tx(0, &t.pkt, nullptr), 0);
    EXPECT_EQ(tx_state.chain_done_intr, intr + 2);
    ASSERT_TRUE(qeltest::waitFor([&] { return tx_state.chain_done == done + 2; }));
    EXPECT_EQ(board::peerFrames(5).size(), 2u);
}

TEST_F(TxTest, ArrayCallbacksInOrder) {
    NEED_SCAPY();
    ASSERT_TRUE(board::setFarEnd(5, board::FarEnd::peer));
    const Bytes f = rxtest::frame("tx_tagged64");
    TxPkt a({f}), b({f}), c({f});
    b.pkt.callback = pktCallback;
    dsw_pkt_t *array[] = {&a.pkt, &b.pkt, &c.pkt};
    int cookie = 0;
    ASSERT_EQ(dsw_tx_array(0, array, 3, arrayCallback, &cookie), 0);
    ASSERT_TRUE(qeltest::waitFor([] { return calls.count() == 2; }));
    EXPECT_EQ(calls.seen[0].first, 1);
    EXPECT_EQ(calls.seen[0].second.pkt, &b.pkt);
    EXPECT_EQ(calls.seen[1].first, 2);
    EXPECT_EQ(calls.seen[1].second.pkt, &a.pkt);
    for (auto &s : calls.seen) {
        EXPECT_EQ(s.second.cookie, &cookie);
        EXPECT_TRUE(s.second.onTxThread);
    }
    EXPECT_EQ(board::peerFrames(5).size(), 3u);

    // A list of the same three, synchronous.
    a.pkt.next = &b.pkt;
    b.pkt.next = &c.pkt;
    b.pkt.callback = nullptr;
    ASSERT_EQ(dsw_tx_list(0, &a.pkt, nullptr, nullptr), 0);
    EXPECT_EQ(board::peerFrames(5).size(), 6u);
}

TEST_F(TxTest, RefusedSends) {
    const Bytes f(64, 0x11);
    std::vector<std::unique_ptr<TxPkt>> pkts;
    std::vector<dsw_pkt_t *> array;
    for (int i = 0; i < 17; ++i) {
        pkts.push_back(std::make_unique<TxPkt>(std::vector<Bytes>{f}));
        array.push_back(&pkts.back()->pkt);
    }
    EXPECT_EQ(dsw_tx_array(0, array.data(), 17, nullptr, nullptr), SOC_E_MEMORY);
    EXPECT_EQ(errors(),
              "TX array:  Cannot TX more than 16 pkts. Attempting 17.\n"
              "dsw_tx: Could not allocate dv/dv info\n");
    array[3] = nullptr;
    EXPECT_EQ(dsw_tx_array(0, array.data(), 5, nullptr, nullptr), SOC_E_PARAM);
    EXPECT_EQ(dsw_tx_array(0, nullptr, 1, nullptr, nullptr), SOC_E_PARAM);
    EXPECT_EQ(dsw_tx_pkt_l2_map(0, array[0], nullptr, 1), SOC_E_UNAVAIL);

    struct Case {
        std::vector<Bytes> blocks;
        int rv;
    };
    for (const Case &c : {Case{{Bytes(5, 1)}, SOC_E_PARAM},      // a first block under 6 bytes
                          Case{{Bytes(8, 1)}, SOC_E_PARAM},      // no block for the source address
                          Case{{Bytes(12, 1)}, SOC_E_PARAM}}) {  // the tag lies past the last
        dswtest::trace().clear();
        soctest::clearMessages();
        TxPkt t(c.blocks);
        EXPECT_EQ(dsw_tx(0, &t.pkt, nullptr), c.rv);
        EXPECT_EQ(errors(), "dsw_tx: Could not setup or add pkt to DV\n");
    }
    TxPkt none({f});
    none.pkt.block_count = 0;
    EXPECT_EQ(dsw_tx(0, &none.pkt, nullptr), SOC_E_PARAM);
    EXPECT_EQ(dsw_tx(0, nullptr, nullptr), SOC_E_PARAM);
}

TEST_F(TxTest, SecondInitCreatesNothing) {
    const dsw_tx_state_t before = tx_state;
    ASSERT_EQ(dsw_tx_init(0), 0);
    EXPECT_EQ(tx_state.tx_tid, before.tx_tid);
    EXPECT_EQ(tx_state.async_tid, before.async_tid);
    EXPECT_EQ(tx_state.tx_cb_sem, before.tx_cb_sem);
    EXPECT_EQ(tx_state.dov3_tx_sem, before.dov3_tx_sem);
    EXPECT_EQ(tx_state.pad_buf, before.pad_buf);
    EXPECT_EQ(tx_state.crc_buf, before.crc_buf);
    EXPECT_EQ(dsw_tx_init(200), SOC_E_UNIT);
}

TEST_F(TxTest, Displays) {
    // Empty queues print null pointers as the driver's console prints them.
    dsw_tx_show(0);
    EXPECT_NE(printed().find("TX state:  chain_send "), std::string::npos);
    EXPECT_NE(printed().find("           pkt_pend_first 0. pkt_pend_last 0.\n"
                             "           dv_pend_first 0. dv_pend_last 0.\n"),
              std::string::npos)
        << printed();

    soctest::clearMessages();
    TxPkt t({Bytes(64, 0x22)});
    int cookie = 0;
    dv_t *dv = _tx_dv_alloc(0, 1, 5, arrayCallback, &cookie, 0);
    ASSERT_NE(dv, nullptr);
    ASSERT_EQ(_tx_pkt_desc_add(0, &t.pkt, dv, 0), 0);
    dsw_tx_dv_dump(0, dv);
    EXPECT_EQ(printed().rfind("TX DV info:\n    DV ", 0), 0u) << printed();
    EXPECT_NE(printed().find(". pkt count 1. done count 0.\n    cookie "), std::string::npos);
    EXPECT_NE(printed().find(" op=TX "), std::string::npos);
    _tx_dv_free(0, dv);
}

class MultiPortTest : public TxTest {
  protected:
    void SetUp() override {
        TxTest::SetUp();
        for (int p : {2, 4, 6}) ASSERT_TRUE(board::setFarEnd(p, board::FarEnd::peer));
    }
    static size_t got(int port) { return board::peerFrames(port).size(); }
};

TEST_F(MultiPortTest, OneCopyPerPortInPortOrder) {
    NEED_SCAPY();
    const Bytes f = rxtest::frame("tx_tagged64");
    TxPkt t({f}, 0, ports({2, 4, 6}), ports({4}));
    ASSERT_EQ(dsw_tx(0, &t.pkt, nullptr), 0);
    // Synchronous: all three have left when the call returns.
    chip::switchChip().packetDma().settle();
    for (int p : {2, 4, 6}) ASSERT_EQ(got(p), 1u) << p;
    // Port 2 is a stacking port: its copy carries the module header in front, without a tag.
    EXPECT_EQ(board::peerFrames(2)[0].size(), 80u);
    EXPECT_EQ(board::peerFrames(2)[0][0], 0xFC);
    EXPECT_EQ(board::peerFrames(4)[0].size(), 64u);  // untagged
    EXPECT_EQ(board::peerFrames(6)[0].size(), 68u);
    EXPECT_EQ(t.pkt.tx_pbmp.pbits[0], ports({2, 4, 6}).pbits[0]);
    EXPECT_EQ(t.pkt.tx_upbmp.pbits[0], ports({4}).pbits[0]);
    EXPECT_EQ(t.pkt.callback, nullptr);

    // With a callback: queued to the asynchronous sender, called back once.
    t.pkt.callback = pktCallback;
    int cookie = 0;
    ASSERT_EQ(dsw_tx(0, &t.pkt, &cookie), 0);
    ASSERT_TRUE(qeltest::waitFor([] { return calls.count() == 1; }));
    for (int p : {2, 4, 6}) EXPECT_TRUE(framesLeft(p, 2)) << p;
    qeltest::flushInterrupts();
    EXPECT_EQ(calls.count(), 1u);
    EXPECT_EQ(calls.seen[0].second.cookie, &cookie);
    EXPECT_EQ(t.pkt.callback, pktCallback);
}

TEST_F(MultiPortTest, AFailedCopyStopsTheSendAndFreesTheNext) {
    NEED_SCAPY();
    const Bytes f = rxtest::frame("tx_tagged64");
    TxPkt t({f}, 0, ports({2, 4, 6}), ports({4}));
    sal_alloc_fail_next("tx_dv", 1);  // the second copy's record
    EXPECT_EQ(dsw_tx(0, &t.pkt, nullptr), SOC_E_MEMORY);
    EXPECT_NE(errors().find("_dov3_tx: Out of memory\n"), std::string::npos) << errors();
    chip::switchChip().packetDma().settle();
    EXPECT_EQ(got(2), 1u);
    EXPECT_EQ(got(4), 0u);
    EXPECT_EQ(got(6), 0u);
    EXPECT_EQ(t.pkt.tx_pbmp.pbits[0], ports({2, 4, 6}).pbits[0]);
    // The hand-over is free again.
    ASSERT_EQ(dsw_tx(0, &t.pkt, nullptr), 0);
    chip::switchChip().packetDma().settle();
    EXPECT_EQ(got(2), 2u);
    EXPECT_EQ(got(4), 1u);
    EXPECT_EQ(got(6), 1u);
}

// A multi-port send without a callback, made from a callback on "dswTX", is refused.
std::atomic<int> fromCallback{1};
dsw_pkt_t *multiPkt;
void sendFromCallback(int unit, dsw_pkt_t *, void *) {
    fromCallback = dsw_tx(unit, multiPkt, nullptr);
}

TEST_F(MultiPortTest, FromACallbackIsRefused) {
    NEED_SCAPY();
    ASSERT_TRUE(board::setFarEnd(5, board::FarEnd::peer));
    const Bytes f = rxtest::frame("tx_tagged64");
    TxPkt multi({f}, 0, ports({2, 4}));
    multiPkt = &multi.pkt;
    TxPkt one({f});
    one.pkt.callback = sendFromCallback;
    fromCallback = 1;
    ASSERT_EQ(dsw_tx(0, &one.pkt, nullptr), 0);
    ASSERT_TRUE(qeltest::waitFor([] { return fromCallback != 1; }));
    EXPECT_EQ(fromCallback, SOC_E_BUSY);
    EXPECT_NE(errors().find("_dov3_tx: multi-port send without a callback from dswTX\n"),
              std::string::npos);
    EXPECT_EQ(got(2), 0u);
}

}  // namespace

// TX and its background form on unit 0 over the chip model: the frames it builds read back from
// ge5's far end (a pcap read by tshark, or a peer), patterns, per-port runs, packet files, module
// headers, sticky options, refusals, TXSTArt/TXSTOp/TXCount, HeaderMode and the abort key.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "dsw/pkt/tx.h"
#include "sal/appl/dma.h"
#include "sal/appl/io.h"
#include "host/chip/chip.h"
#include "host/os/internal/host_kernel.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "shell/system/debug.h"
#include "shell/packet/txrx.h"
#include "test/shell/file_fixture.h"
#include "test/shell/rx_unit.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Port numbers run one above the ge number, since port 0 is cpu0: ge5 is port 6 and ge9 is port
// 10. The command lines name ports as geN, while the board and the bitmaps take these numbers.
constexpr int kGe5 = 6, kGe6 = 7, kGe7 = 8, kGe9 = 10;

// Frames of a classic pcap file (with their FCS); the magic number gives the byte order.
std::vector<Bytes> pcapFrames(const std::string &path) {
    // Walks the file record by record: a 24-byte file header, then a 16-byte record header before
    // each frame. Whatever was read up to the first incomplete record is returned, so a cut file
    // shows up as a wrong frame count in the caller.
    std::vector<Bytes> out;
    const std::string data = qeltest::readHostFile(path);
    if (data.size() < 24) return out;
    const auto *u = reinterpret_cast<const uint8_t *>(data.data());
    // The first two bytes d4 c3 mean the writer stored its words little-endian; anything else is
    // read as big-endian.
    const bool little = u[0] == 0xd4 && u[1] == 0xc3;
    // Each byte is widened to uint32_t before the shift, since a byte of 0x80 or more shifted left
    // by 24 as an int would run into the sign bit.
    auto word = [&](size_t at) {
        return little ? uint32_t(u[at]) | uint32_t(u[at + 1]) << 8 | uint32_t(u[at + 2]) << 16 |
                            uint32_t(u[at + 3]) << 24
                      : uint32_t(u[at]) << 24 | uint32_t(u[at + 1]) << 16 |
                            uint32_t(u[at + 2]) << 8 | uint32_t(u[at + 3]);
    };
    size_t at = 24;
    while (at + 16 <= data.size()) {
        // The captured length is the third word of the record header, after the two time words,
        // hence offset 8.
        const uint32_t len = word(at + 8);
        at += 16;
        if (at + len > data.size()) break;
        out.emplace_back(u + at, u + at + len);
        at += len;
    }
    return out;
}

// tshark's reading of a pcap, FCS checked: one line "len fcs-status vlan" per frame.
std::vector<std::string> tsharkLines(const std::string &path) {
    // The two eth options make tshark take the last four bytes of each frame as the FCS and check
    // them instead of guessing. Its error output is dropped so that only frame lines come back.
    qeltest::CommandResult r = qeltest::runCommand(
        "tshark -r " + path +
        " -o eth.fcs:Always -o eth.check_fcs:TRUE -T fields -E separator=/s -e frame.len -e "
        "eth.fcs.status -e vlan.id 2>/dev/null");
    std::vector<std::string> out;
    size_t at = 0;
    while (at < r.output.size()) {
        size_t nl = r.output.find('\n', at);
        // A last line without a newline still counts: the end of the text stands in for it, and
        // the step past it ends the loop.
        if (nl == std::string::npos) nl = r.output.size();
        // An untagged frame has an empty vlan.id field, which leaves a separator at the end of the
        // line; trailing blanks are cut so that lines compare exactly.
        std::string line = r.output.substr(at, nl - at);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) out.push_back(line);
        at = nl + 1;
    }
    return out;
}

Bytes bytesOf(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(uint8_t(x));
    return b;
}

// The end is clamped to the frame, so a short frame gives a short result and the comparison fails
// cleanly. The start is not clamped: from must not be past the end of f.
Bytes range(const Bytes &f, size_t from, size_t to) {
    return Bytes(f.begin() + long(from), f.begin() + long(std::min(to, f.size())));
}

// The big-endian words first, first + 1, ... as bytes.
Bytes words(uint32_t first, size_t nbytes) {
    Bytes b;
    // The length need not be a multiple of four: 38 bytes take nine whole words and the first two
    // bytes of the tenth.
    for (uint32_t w = first; b.size() < nbytes; ++w) {
        for (int i = 0; i < 4 && b.size() < nbytes; ++i) b.push_back(uint8_t(w >> (24 - 8 * i)));
    }
    return b;
}

// Fixture for the TX commands on unit 0. The handlers share the record xd_units[0], which keeps
// its options from one command to the next, and its state: 0 when idle, 2 when a stop has been
// asked for. SetUp resets the record, and TearDown lets sending come to rest before the unit goes
// away.
class TxCmd : public shelltest::RxUnit {
  protected:
    void SetUp() override {
        shelltest::RxUnit::SetUp();
        // Comes before the loop below, which looks at the pad and CRC buffers of tx_state.
        ASSERT_EQ(dsw_tx_init(0), 0);
        // The loop goes over the addresses of the two pointers, so that a replaced buffer lands in
        // tx_state itself. A buffer already in DMA memory is kept; any other is freed and
        // exchanged for 64 zeroed bytes that sal_dma_is_dma_memory accepts.
        for (uint8_t **b : {&tx_state.pad_buf, &tx_state.crc_buf}) {
            if (sal_dma_is_dma_memory(*b, 4)) continue;
            std::free(*b);  // an earlier unit's plain memory
            *b = static_cast<uint8_t *>(soc_cm_salloc(0, 64, "tx test pad"));
            std::memset(*b, 0, 64);
        }
        for (uint32_t vid : {2u}) switchstart::openVlan(vid);
        // Starts each test from a fresh record; otherwise options given in an earlier test would
        // still hold here.
        _xd_init(0);
        debugLevel = diag_debug_level;
    }
    void TearDown() override {
        // A test that failed in the middle of a background run leaves its thread sending. State 2
        // asks it to stop, and the thread itself brings the state back to 0, so the wait must end
        // before anything it uses is torn down.
        if (xd_units[0] != nullptr && xd_units[0]->state != 0) {
            xd_units[0]->state = 2;
            EXPECT_TRUE(qeltest::waitFor([] { return xd_units[0]->state == 0; }));
        }
        diag_debug_level = debugLevel;
        // Frames already handed over may still be pending after the run has ended; both lists must
        // drain before the base class takes the unit down.
        EXPECT_TRUE(qeltest::waitFor([] {
            return tx_state.dv_pend_first == nullptr && tx_state.pkt_pend_first == nullptr;
        }));
        chip::switchChip().packetDma().settle();
        shelltest::RxUnit::TearDown();
    }
    static int run(cmd_result_t (*h)(int, args_t *), const std::string &line,
                   std::string *out = nullptr) {
        return shelltest::runHandler(h, line, out);
    }
    static int tx(const std::string &line, std::string *out = nullptr) {
        return run(cmd_esw_tx, line, out);
    }
    static std::vector<Bytes> peer(int port) { return board::peerFrames(port); }
    // Waits for at least n frames, not exactly n. A test that needs the exact number compares
    // framesOut again afterwards.
    static bool framesLeft(int port, uint64_t n) {
        return qeltest::waitFor([&] { return board::framesOut(port) >= n; });
    }
    uint32_t debugLevel = 0;
};

TEST_F(TxCmd, IeeeFramesAsTsharkReadsThem) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    qeltest::TempDir dir("txcmd");
    const std::string pcap = dir.file("ge5.pcap");
    std::string err, out;
    ASSERT_TRUE(board::setFarEndPath(kGe5, board::FarEnd::pcap, pcap, &err)) << err;
    ASSERT_EQ(run(cmd_hdr_mode, "HeaderMode Ieee", &out), CMD_OK);
    // Two runs instead of one of three frames, so that the pattern is seen to go on from one
    // command to the next as well as within a run. The second names only the port and still sends
    // 68-byte frames on VLAN 2.
    ASSERT_EQ(tx("TX 2 PortBitMap=ge5 VLantag=2 Length=68", &out), CMD_OK) << out;
    ASSERT_EQ(tx("TX 1 PortBitMap=ge5", &out), CMD_OK) << out;
    // All three frames must be out before the far end is removed, because that closes the file
    // that is read next.
    ASSERT_TRUE(framesLeft(kGe5, 3));
    board::setFarEnd(kGe5, board::FarEnd::none);  // closes the file
    const std::vector<Bytes> frames = pcapFrames(pcap);
    ASSERT_EQ(frames.size(), 3u);
    // Destination 10:11:12:13:14:15, source 00:01:02:03:04:05, the tag 0x8100 with VLAN 2, the
    // length 0x0044 = 68, then eight zero bytes: 26 bytes before the pattern starts.
    const Bytes head = bytesOf({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0, 1, 2, 3, 4, 5, 0x81,
                                0,    0,    2,    0,    0x44, 0,    0, 0, 0, 0, 0, 0, 0});
    for (const Bytes &f : frames) {
        ASSERT_EQ(f.size(), 68u);
        EXPECT_EQ(range(f, 0, 26), head);
    }
    // 38 pattern bytes a frame; the next frame, and the next run, go on from the word the last
    // one cut short.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Bytes 26 to 63 hold nine whole words and half of a tenth, and the next frame starts
        // again with that tenth. The frames therefore start at 0x12345678, 0x12345681 and
        // 0x1234568a. The last four bytes are the FCS and are left out.
        EXPECT_EQ(range(frames[i], 26, 64), words(0x12345678 + 9 * uint32_t(i), 38));
    }
    // Each line reads length 68, FCS status 1, which is tshark's value for good, and VLAN 2.
    EXPECT_EQ(tsharkLines(pcap), (std::vector<std::string>{"68 1 2", "68 1 2", "68 1 2"}));
}

TEST_F(TxCmd, UntaggedFormsAndTheirWarnings) {
    ASSERT_TRUE(board::setFarEnd(kGe5, board::FarEnd::peer));
    std::string out;
    ASSERT_EQ(run(cmd_hdr_mode, "HeaderMode Ieee"), CMD_OK);
    // VLantag=0 is one way to ask for an untagged frame, and it brings the CPU warning as well.
    // The later Length=60 command repeats neither option; port and tag carry over in the record.
    ASSERT_EQ(tx("TX 1 PortBitMap=ge5 VLantag=0", &out), CMD_OK) << out;
    EXPECT_EQ(out,
              "TX: Warning: Sending untagged packets from CPU not recommended\n"
              "Warning:  Sending untagged packet.\n");
    // Short untagged: the length warning too, and the transmit layer refuses it unpadded.
    EXPECT_EQ(tx("TX 1 Length=60", &out), CMD_FAIL) << out;
    // Searched for as a part of the output, since the untagged warnings and the refusal are
    // printed around it.
    EXPECT_NE(out.find("TX: Warning: Length 60 too small for untagged packet (min 64)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("dsw_tx failed: TX Unit 0: Invalid parameter\n"), std::string::npos) << out;
    // Untagged with the default tag: the tagged minimum, no CPU warning, out without a tag.
    _xd_init(0);
    // The header mode lives in the record that was just reset, so it has to be chosen again.
    ASSERT_EQ(run(cmd_hdr_mode, "HeaderMode Ieee"), CMD_OK);
    ASSERT_EQ(tx("TX 1 PortBitMap=ge5 Untagged=yes", &out), CMD_OK) << out;
    EXPECT_EQ(out, "Warning:  Sending untagged packet.\n");
    // Two frames, not three: the refused Length=60 command put nothing on the wire.
    ASSERT_TRUE(framesLeft(kGe5, 2));
    const std::vector<Bytes> f = peer(kGe5);
    ASSERT_EQ(f.size(), 2u);
    // The length sits in bytes 12-13 of an untagged frame.
    for (const Bytes &b : f) {
        EXPECT_EQ(b.size(), 68u);
        EXPECT_EQ(range(b, 12, 14), bytesOf({0, 68}));
    }
}

TEST_F(TxCmd, RefusalsAndResults) {
    struct Case {
        const char *line;
        int rv;
        const char *text;
    };
    // Eight and -1 are refused as COS queues while 14 and 15 are accepted, so the accepted values
    // are not one plain range, whatever the message says. A row with an empty text checks the
    // result code alone, because an empty string is found in any output.
    const Case cases[] = {
        {"TX", CMD_USAGE, ""},
        {"TX many", CMD_USAGE, ""},
        {"TX 0 PortBitMap=ge5", CMD_FAIL, ""},
        {"TX 1 PortBitMap=ge5 COSqueue=8", CMD_FAIL,
         "TX: Error: Invalid COS queue 8, must be < 8\n"},
        {"TX 1 PortBitMap=ge5 COSqueue=-1", CMD_FAIL, "Invalid COS queue -1"},
        {"TX 1 PortBitMap=ge5 COSqueue=14", CMD_OK, ""},
        {"TX 1 PortBitMap=ge5 COSqueue=15", CMD_OK, ""},
        {"TX 1 PortBitMap=ge5 VLantag=zz", CMD_FAIL,
         "TX: Error: Invalid option or malformed expression: VLantag=zz\n"},
        {"TX 1 PortBitMap=ge5 CRC=Recompute Length=63", CMD_FAIL,
         "dsw_tx failed: TX Unit 0: Invalid parameter\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Without the reset, a bad option from one row would stay in the record and spoil the rows
        // after it.
        _xd_init(0);
        std::string out;
        EXPECT_EQ(tx(c.line, &out), c.rv) << out;
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
    }
}

TEST_F(TxCmd, PerPortSourcesInTurn) {
    for (int p : {kGe5, kGe7, kGe9}) ASSERT_TRUE(board::setFarEnd(p, board::FarEnd::peer));
    ASSERT_EQ(run(cmd_hdr_mode, "HeaderMode Ieee"), CMD_OK);
    std::string out;
    // Six frames over three ports make two for each. The source address steps with the port, not
    // with the frame: both frames on ge5 end in 5, both on ge7 in 6 and both on ge9 in 7.
    ASSERT_EQ(tx("TX 6 PortBitMap=ge5,ge7,ge9 PerPortSrcMac=1 SourceMacInc=1", &out), CMD_OK)
        << out;
    // Only ge9 is waited for. This relies on its being served last, since ge5 and ge7 are read
    // below without a wait of their own.
    ASSERT_TRUE(framesLeft(kGe9, 2));
    int last = 5;
    for (int p : {kGe5, kGe7, kGe9}) {
        SCOPED_TRACE(p);
        const std::vector<Bytes> f = peer(p);
        ASSERT_EQ(f.size(), 2u);
        // Byte 11 is the last byte of the source address, the one that the increment changes.
        for (const Bytes &b : f) EXPECT_EQ(b[11], last);
        ++last;
    }
    // The record is back as it was: all three ports, the first source.
    EXPECT_EQ(xd_units[0]->pkt.tx_pbmp.pbits[0], (1u << kGe5) | (1u << kGe7) | (1u << kGe9));
    EXPECT_EQ(xd_units[0]->src_mac[5], 5);
}

TEST_F(TxCmd, PatternsRepeatedOrRandom) {
    ASSERT_TRUE(board::setFarEnd(kGe5, board::FarEnd::peer));
    ASSERT_EQ(run(cmd_hdr_mode, "HeaderMode Ieee"), CMD_OK);
    ASSERT_EQ(tx("TX 3 PortBitMap=ge5 PatternInc=0 Pattern=0xa1b2c3d4"), CMD_OK);
    // Names no port: PortBitMap=ge5 is still in the record from the run before.
    ASSERT_EQ(tx("TX 3 PatternRandom=yes"), CMD_OK);
    ASSERT_TRUE(framesLeft(kGe5, 6));
    const std::vector<Bytes> f = peer(kGe5);
    ASSERT_EQ(f.size(), 6u);
    const Bytes fill = range(f[0], 26, 64);
    EXPECT_EQ(range(fill, 0, 4), bytesOf({0xa1, 0xb2, 0xc3, 0xd4}));
    EXPECT_EQ(range(fill, 4, 8), bytesOf({0xa1, 0xb2, 0xc3, 0xd4}));
    // With an increment of 0 the word cut short at the end of a frame is the same word that starts
    // the next, so all three fills are equal.
    for (int i = 1; i < 3; ++i) EXPECT_EQ(range(f[size_t(i)], 26, 64), fill);
    EXPECT_NE(range(f[3], 26, 64), range(f[4], 26, 64));
    EXPECT_NE(range(f[4], 26, 64), range(f[5], 26, 64));
    EXPECT_EQ(range(f[3], 18, 26), Bytes(8, 0)) << "the bytes before the pattern stay zero";
}

TEST_F(TxCmd, PacketFilesFromFlash) {
    NEED_SCAPY();
    shelltest::RamDisk disk("flash:", 256);
    ASSERT_TRUE(board::setFarEnd(kGe5, board::FarEnd::peer));
    const Bytes frame = rxtest::frame("tx_tagged100");  // VLAN 5, priority 3, no FCS
    std::string text = "# a frame made by scapy\n";
    // Writes the bytes in deliberately uneven form, with colons inside some pairs and a line break
    // after every sixteenth byte, to show that only the hex digits count.
    for (size_t i = 0; i < frame.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", frame[i]);
        text += hex[0];
        text += (i % 3 == 0) ? ":" : "";  // a colon between the two digits changes nothing
        text += hex[1];
        text += (i % 16 == 15) ? "\n" : " ";
    }
    text += "0";  // a lone digit at the end is dropped
    ASSERT_TRUE(shelltest::putFile("flash:frame.hex", text));
    ASSERT_EQ(run(cmd_hdr_mode, "HeaderMode Ieee"), CMD_OK);
    std::string out;
    // The file holds the frame without its FCS: the last four bytes become the new one.
    ASSERT_TRUE(shelltest::putFile("flash:fcs.hex", text + "\n00 00 00 00\n"));
    // After the frame the file holds nine zero digits, the lone one and the eight added here. They
    // make four bytes with one digit left over, which is why the length checked below is the
    // frame's plus 4.
    ASSERT_EQ(tx("TX 1 PortBitMap=ge5 Filename=flash:fcs.hex", &out), CMD_OK) << out;
    ASSERT_TRUE(framesLeft(kGe5, 1));
    const std::vector<Bytes> f = peer(kGe5);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(range(f[0], 0, frame.size()), frame);
    // Compares the whole frame, so the four zero bytes from the file must have been overwritten by
    // a correct FCS.
    EXPECT_EQ(f[0], board::withFcs(frame));
    // No VLantag was given: the VLAN and the priority in the record were taken from the tag inside
    // the file's bytes.
    EXPECT_EQ(xd_units[0]->vlan, 5);
    EXPECT_EQ(xd_units[0]->vlan_prio, 3);
    EXPECT_EQ(xd_units[0]->length, int(frame.size()) + 4);

    // Sixteen bytes that stop right after the tag. Loading works and fills in length 16 and VLAN
    // 2; it is the transmit layer that refuses the frame.
    ASSERT_TRUE(shelltest::putFile("flash:short.hex",
                                   "# short\nff ff ff ff ff ff 00 01 02 03 04 05 81 00 00 02\n"));
    EXPECT_EQ(tx("TX 1 File=flash:short.hex", &out), CMD_FAIL);
    EXPECT_NE(out.find("dsw_tx failed: TX Unit 0: Invalid parameter\n"), std::string::npos) << out;
    EXPECT_EQ(xd_units[0]->length, 16);
    EXPECT_EQ(xd_units[0]->vlan, 2);

    // A remote name keeps its password out of the message, and the record keeps the name.
    EXPECT_EQ(tx("TX 1 File='user%secret@host:pkt.hex'", &out), CMD_FAIL);
    EXPECT_NE(out.find("Unable to load packet from file user%****@host:pkt.hex\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("secret"), std::string::npos) << out;
    EXPECT_STREQ(xd_units[0]->file_name, "user%secret@host:pkt.hex");
}

TEST_F(TxCmd, Vadur2HeaderSteersToItsPort) {
    for (int p : {kGe5, kGe6, kGe7}) ASSERT_TRUE(board::setFarEnd(p, board::FarEnd::peer));
    std::string out;
    ASSERT_EQ(run(cmd_hdr_mode, "HeaderMode Vadur2"), CMD_OK);
    ASSERT_EQ(run(cmd_hdr_mode, "HeaderMode", &out), CMD_OK);
    EXPECT_EQ(out, "Current header mode for unit 0 is Vadur2 (3).\n");
    // No PortBitMap is given. HGDestPort counts chip ports, so 7 means ge6, and the frame must
    // come out there and nowhere else.
    ASSERT_EQ(tx("TX 1 HGOpcode=1 HGDestMod=0 HGDestPort=7 VLantag=5", &out), CMD_OK) << out;
    ASSERT_TRUE(framesLeft(kGe6, 1));
    // A stray frame to ge5 or ge7 could still be on its way; the DMA has to settle before empty
    // peers prove anything.
    chip::switchChip().packetDma().settle();
    const std::vector<Bytes> f = peer(kGe6);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(range(f[0], 12, 16), bytesOf({0x81, 0, 0, 5}));
    EXPECT_TRUE(peer(kGe5).empty());
    EXPECT_TRUE(peer(kGe7).empty());
}

TEST_F(TxCmd, HeaderModeWordsAndHeaders) {
    std::string out;
    ASSERT_EQ(run(cmd_hdr_mode, "HeaderMode VADUR2"), CMD_OK);
    // An unknown word gives the usage result but still prints the mode, which has stayed Vadur2.
    EXPECT_EQ(run(cmd_hdr_mode, "HeaderMode hg", &out), CMD_USAGE);
    EXPECT_EQ(out, "Current header mode for unit 0 is now Vadur2 (3).\n");
    EXPECT_EQ(run(cmd_hdr_mode, "HeaderMode vadur2", &out), CMD_OK);
    EXPECT_EQ(out, "Current header mode for unit 0 is now Vadur2 (3).\n");
    EXPECT_EQ(run(cmd_hdr_mode, "HeaderMode B5632", &out), CMD_OK);
    EXPECT_EQ(xd_units[0]->hdr_mode, XD_HDR_B5632);

    // Mode 2: Length is the header's, the packet keeps its own.
    xd_t *xd = xd_units[0];
    // The options are parsed straight into the record without sending, so that the header can be
    // built and looked at by itself. The text has no command word, so arg_command is set by hand.
    args_t a{};
    diag_parse_args("1 Len=300 SourcePortID=0x45 DestPortID=7 Start=0x1ab", nullptr, &a);
    a.arg_command = "TX";
    ASSERT_EQ(tx_parse(0, &a, xd), 0);
    EXPECT_EQ(xd->b5632_length, 300);
    EXPECT_EQ(xd->length, 68);
    add_vadur_hdr(xd, &xd->pkt);
    // The destination port 7 is in byte 0, Start 0x1ab shows its low byte 0xab in byte 4, and the
    // length 300 = 0x12c follows as 0x01 0x2c. The source port 0x45 comes out as 0x05.
    EXPECT_EQ(Bytes(xd->pkt.vadur_hdr, xd->pkt.vadur_hdr + 8),
              bytesOf({0x07, 0, 0, 0, 0xab, 0x01, 0x2c, 0x05}));

    // Mode 4: the words big-endian; a non-zero Word0 marks the header ready.
    ASSERT_EQ(run(cmd_hdr_mode, "HeaderMode raw"), CMD_OK);
    args_t b{};
    diag_parse_args("1 Word0=0x01020304 Word1=0x05060708 Word2=0x090a0b0c Word3=0x0d0e0f10",
                    nullptr, &b);
    b.arg_command = "TX";
    ASSERT_EQ(tx_parse(0, &b, xd), 0);
    EXPECT_NE(xd->pkt.flags & DSW_TX_HG_READY, 0u);
    add_vadur_hdr(xd, &xd->pkt);
    Bytes want;
    // The four words were chosen so that, with the high byte first, the header reads 1 to 16 in
    // order.
    for (int i = 1; i <= 16; ++i) want.push_back(uint8_t(i));
    EXPECT_EQ(Bytes(xd->pkt.vadur_hdr, xd->pkt.vadur_hdr + 16), want);
}

TEST_F(TxCmd, BackgroundRunStoppedAndCounted) {
    // The test runs above the sending thread, as an engineer's typing preempts it.
    int prio = 0;
    taskPriorityGet(taskIdSelf(), &prio);
    // In VxWorks a lower number is a higher priority. The old value was saved above and is put
    // back at the end of the test.
    taskPrioritySet(taskIdSelf(), 50);
    ASSERT_TRUE(board::setFarEnd(kGe5, board::FarEnd::peer));
    ASSERT_EQ(run(cmd_hdr_mode, "HeaderMode Ieee"), CMD_OK);
    std::string out;
    EXPECT_EQ(run(cmd_esw_tx_stop, "TXSTOp", &out), CMD_FAIL);
    EXPECT_EQ(out, "TXSTOp: TX not currently running\n");
    // The count is large enough that the run is still going while the checks below are made.
    ASSERT_EQ(run(cmd_esw_tx_start, "TXSTArt 100000 PortBitMap=ge5", &out), CMD_OK) << out;
    ASSERT_TRUE(framesLeft(kGe5, 3));
    ASSERT_EQ(run(cmd_esw_tx_count, "TXCount", &out), CMD_OK);
    // Finding the text at position 0 is a prefix test; the number after it changes while the
    // thread is sending.
    EXPECT_EQ(out.rfind("TX (Running) Transmit Req(100000) Sent(", 0), 0u) << out;
    EXPECT_EQ(tx("TX 1", &out), CMD_FAIL);
    EXPECT_EQ(out, "TX: Error: already active\n");
    EXPECT_EQ(run(cmd_esw_tx_start, "TXSTArt 5", &out), CMD_FAIL);
    EXPECT_EQ(out, "TXSTArt: Error: tx command running\n");
    // The sending thread's completion line reaches the log file.
    shelltest::RamDisk log("LOG:", 64);
    // Opened before the stop so that the log catches both the stop message and the completion
    // line.
    ASSERT_EQ(printk_file_open("LOG:tx.log", 0), 0);
    ASSERT_EQ(run(cmd_esw_tx_stop, "TXSTOp"), CMD_OK);
    // The sending thread sets the state to 0 at the end of its run. The log may be closed and the
    // sent count read only after that; sooner, the line could be missing and the count still
    // moving.
    ASSERT_TRUE(qeltest::waitFor([] { return xd_units[0]->state == 0; }));
    printk_file_close();
    out = shelltest::getFile("LOG:tx.log");
    EXPECT_EQ(out.rfind("TXSTOp: TX termination requested\n", 0), 0u) << out;
    const int sent = xd_units[0]->sent;
    EXPECT_NE(out.find("TX Completed successfully: TX Requested(100000) Tx Sent(" +
                       std::to_string(sent) + ")\n"),
              std::string::npos)
        << out;
    ASSERT_TRUE(framesLeft(kGe5, uint64_t(sent)));
    // The wait above only shows that enough frames arrived; this shows that none went out beyond
    // the reported count.
    EXPECT_EQ(board::framesOut(kGe5), uint64_t(sent));
    EXPECT_LT(sent, 100000);
    EXPECT_EQ(run(cmd_esw_tx_stop, "TXSTOp", &out), CMD_FAIL);
    EXPECT_EQ(out, "TXSTOp: TX not currently running\n");
    // The figures of the last run stay in the record once it has ended.
    EXPECT_EQ(run(cmd_esw_tx_count, "TXCount", &out), CMD_OK);
    EXPECT_EQ(out, "TX (Not-Running) Transmit Req(100000) Sent(" + std::to_string(sent) + ")\n");
    EXPECT_EQ(run(cmd_esw_tx_count, "TXCount now"), CMD_USAGE);
    EXPECT_EQ(run(cmd_esw_tx_stop, "TXSTOp now"), CMD_USAGE);
    taskPrioritySet(taskIdSelf(), prio);
}

TEST_F(TxCmd, StopPendingRefusesANewRun) {
    // A stop asked for and not yet seen by the sending thread still owns the record.
    xd_units[0]->state = 2;
    std::string out;
    EXPECT_EQ(tx("TX 1 PortBitMap=ge5", &out), CMD_FAIL);
    EXPECT_EQ(out, "TX: Error: already active\n");
    EXPECT_EQ(run(cmd_esw_tx_start, "TXSTArt 1", &out), CMD_FAIL);
    EXPECT_EQ(out, "TXSTArt: Error: tx command running\n");
    // No thread exists here to answer the stop, so the test clears the state itself. Left at 2,
    // TearDown would wait for it in vain.
    xd_units[0]->state = 0;
}

TEST_F(TxCmd, BackgroundThreadThatCannotBeMade) {
    std::string out;
    // Arms a failure for the next task made, so nothing that starts a task may come between this
    // and the command.
    host::failNextTaskSpawn();
    EXPECT_EQ(run(cmd_esw_tx_start, "TXSTArt 10 PortBitMap=ge5", &out), CMD_FAIL);
    EXPECT_EQ(out, "TXSTArt: Error: Failed to create background thread\n");
    // The failed start must give the record back; any other state would have later runs refused as
    // already active.
    EXPECT_EQ(xd_units[0]->state, 0);
    // show: the transmit layer's state, the word left for the shell's excess warning.
    args_t a{};
    diag_parse_args("TXSTArt show", nullptr, &a);
    // Takes the command word off the list, leaving show as the only argument. The handler reads
    // that word without consuming it, so one is still left at the end.
    a.arg_command = args_next(&a);
    EXPECT_EQ(cmd_esw_tx_start(0, &a), CMD_OK);
    EXPECT_NE(printed().find("TX state:  chain_send "), std::string::npos) << printed();
    EXPECT_EQ(args_left(&a), 1);
}

// The abort key during an endless foreground run: the run ends between packets, the far end
// holds exactly what Sent says, and no DMA is left behind.
TEST_F(TxCmd, AbortKeyEndsAnEndlessRunBetweenPackets) {
    ASSERT_TRUE(board::setFarEnd(kGe5, board::FarEnd::peer));
    ASSERT_EQ(run(cmd_hdr_mode, "HeaderMode Ieee"), CMD_OK);
    sal_thread_main_set(sal_thread_self());
    const TASK_ID self = taskIdSelf();
    // Lives on this test's stack and is passed to the thread by address. That holds because the
    // endless TX below does not return before the thread has read the target and sent the signal.
    struct Killer {
        TASK_ID target;
    } k{self};
    // The signal is held back until 20 frames are out, so the abort falls in the middle of a
    // running transmission and Sent can be checked against that minimum.
    sal_thread_create(
        "txkill", 16384, 50,
        [](void *arg) {
            auto *kk = static_cast<Killer *>(arg);
            while (board::framesOut(kGe5) < 20) sal_usleep(1000);
            vx::kill(kk->target, SIGINT);
        },
        &k);
    std::string out;
    EXPECT_EQ(tx("TX -1 PortBitMap=ge5", &out), CMD_INTR) << out;
    EXPECT_EQ(xd_units[0]->state, 0);
    const int sent = xd_units[0]->sent;
    EXPECT_GE(sent, 20);
    EXPECT_EQ(tx_state.dv_pend_first, nullptr);
    ASSERT_TRUE(framesLeft(kGe5, uint64_t(sent)));
    // Lets late frames arrive before the exact comparison; a frame sent but not counted would show
    // up here.
    chip::switchChip().packetDma().settle();
    EXPECT_EQ(board::framesOut(kGe5), uint64_t(sent));
    ASSERT_EQ(run(cmd_esw_tx_count, "TXCount", &out), CMD_OK);
    EXPECT_EQ(out, "TX (Not-Running) Transmit Req(-1) Sent(" + std::to_string(sent) + ")\n");
}

TEST(TxPieces, PatternStoreAcrossAlignments) {
    uint8_t buf[16];
    // Four neighbouring offsets cover every alignment of the start within a 32-bit word.
    for (int off : {0, 1, 2, 3}) {
        SCOPED_TRACE(off);
        std::memset(buf, 0xee, sizeof buf);
        // Six bytes take the whole word 0x00010203 and the first half of 0x04050607. The word cut
        // short is returned, not the one after it, and the 0xee behind the sixth byte must
        // survive.
        const uint32_t next = packet_store(buf + off, 6, 0x00010203, 0x04040404);
        EXPECT_EQ(Bytes(buf + off, buf + off + 7), bytesOf({0, 1, 2, 3, 4, 5, 0xee}));
        EXPECT_EQ(next, 0x04050607u);
    }
    // Eight bytes use up the words 1 and 2 completely, so the next word is 3.
    EXPECT_EQ(packet_store(buf, 8, 1, 1), 3u);
}

TEST(TxPieces, PerPortIterationWraps) {
    // Ports 1 and 3 in the first word and port 37 (32 + 5) in the second, so the walk has to cross
    // from one word to the other.
    pbmp_t all{{(1u << 1) | (1u << 3), 1u << 5}};
    pbmp_t cur{};
    _tx_first_pbm(0, all, &cur);
    EXPECT_EQ(cur.pbits[0], 1u << 1);
    // Moves cur to the next port of the set. The result is 0 while it goes forward and 1 when it
    // has wrapped round to the first port.
    EXPECT_EQ(_tx_next_port(0, &cur, all), 0);
    EXPECT_EQ(cur.pbits[0], 1u << 3);
    EXPECT_EQ(_tx_next_port(0, &cur, all), 0);
    EXPECT_EQ(cur.pbits[0], 0u);
    EXPECT_EQ(cur.pbits[1], 1u << 5);
    EXPECT_EQ(_tx_next_port(0, &cur, all), 1);
    EXPECT_EQ(cur.pbits[0], 1u << 1);
}

TEST_F(TxCmd, RecordsOfOneAndOfSeveralBlocks) {
    int one[] = {64};
    int three[] = {16, 32, 48};
    dsw_pkt_t *a = txrx_pkt_alloc(0, 1, one, 0x20);
    dsw_pkt_t *b = txrx_pkt_alloc(0, 3, three, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A record of one block uses the block inside itself; several blocks come with their lengths
    // in the order given.
    EXPECT_EQ(a->pkt_data, &a->inline_blk);
    EXPECT_EQ(a->flags, 0x20u);
    EXPECT_EQ(b->block_count, 3);
    EXPECT_EQ(b->pkt_data[2].len, 48);
    txrx_pkt_free(0, a);
    txrx_pkt_free(0, b);
    // A block count of zero yields no record.
    EXPECT_EQ(txrx_pkt_alloc(0, 0, one, 0), nullptr);
}

}  // namespace

namespace {

TEST(TxPieces, CountOnAUnitWithoutAChip) {
    args_t a{};
    diag_parse_args("TXCount", nullptr, &a);
    a.arg_command = args_next(&a);
    qeltest::CaptureStdout cap;
    // Unit 5 was never set up here, and the count must still be answered, with zeros.
    EXPECT_EQ(cmd_esw_tx_count(5, &a), CMD_OK);
    EXPECT_EQ(cap.text(), "TX (Not-Running) Transmit Req(0) Sent(0)\n");
}

}  // namespace

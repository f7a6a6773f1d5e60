// The packet decoder over frames that scapy built, checked field by field against what tshark
// reads from the same bytes; its limits (lengths, the work buffer, kinds); the management
// interface's decodes of what it sends and receives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sal/appl/io.h"
#include "shell/packet/decode.h"
#include "test/shell/shell_fixture.h"
#include "test/support/capture.h"
#include "test/support/peers.h"

namespace {

struct Frame {
    std::vector<uint8_t> bytes;
    std::map<std::string, std::string> f;  // tshark's fields
};

// Runs decode_frames.py once and caches its result for the whole process. Each output line holds
// tab-separated columns: frame name, hex bytes, then key=value fields. If the script fails the map
// stays empty, so the next call runs it again; callers must check for empty before looking a frame
// up.
std::map<std::string, Frame> &frames() {
    static std::map<std::string, Frame> all;
    if (!all.empty()) return all;
    qeltest::CommandResult r = qeltest::runCommand("/usr/bin/python3 " + qeltest::sourceDir() +
                                                   "/test/shell/decode_frames.py");
    if (r.status != 0) return all;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::istringstream ls(line);
        std::string c;
        while (std::getline(ls, c, '\t')) cols.push_back(c);
        if (cols.size() < 2) continue;
        Frame fr;
        // Two hex digits make one byte, and a leftover odd digit is ignored: "0a1" gives the
        // single byte 0x0a.
        for (size_t i = 0; i + 1 < cols[1].size(); i += 2)
            fr.bytes.push_back(static_cast<uint8_t>(std::stoi(cols[1].substr(i, 2), nullptr, 16)));
        for (size_t i = 2; i < cols.size(); i++) {
            // Splits at the first '=', so a value may itself contain one. Without any '=', npos +
            // 1 wraps to 0 and the whole column becomes both key and value.
            size_t eq = cols[i].find('=');
            fr.f[cols[i].substr(0, eq)] = cols[i].substr(eq + 1);
        }
        // A frame name that repeats replaces the earlier entry.
        all[cols[0]] = fr;
    }
    return all;
}

// The decoded text of a frame, from a buffer of exactly its length (so that a read past it is
// a fault under the sanitizers).
std::string decode(const std::vector<uint8_t> &bytes, const char *prefix = "P", int kind = 1) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
    // data() of an empty vector may be null, which memcpy must not get even for a zero length.
    if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
    // The 'X' fill makes bytes the decoder left unwritten show up in a failed comparison; the
    // string built below relies on the decoder's own terminator.
    std::vector<char> out(D_PACKET_BUFSZ, 'X');
    int rv =
        d_packet_vformat(prefix, out.data(), kind, exact.get(), static_cast<int>(bytes.size()));
    EXPECT_EQ(rv, 0);
    return prefix + std::string(out.data());
}

// A final newline adds no empty element, while empty lines in the middle are kept and count in the
// size checks.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) v.push_back(l);
    return v;
}

// The input must be decimal: "2048" gives "0x0800", but a string starting with "0x" would stop at
// the x and give "0x0000".
std::string hex4(const std::string &decimal) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%04x", static_cast<unsigned>(std::stoul(decimal)));
    return b;
}

// Stops at the end of the frame, so n is an upper bound and a short frame gives a shorter dump.
// There is no trailing space, which the exact comparisons depend on.
std::string dumpOf(const std::vector<uint8_t> &b, size_t from, size_t n) {
    std::string s;
    for (size_t i = from; i < from + n && i < b.size(); i++) {
        char x[4];
        std::snprintf(x, sizeof x, "%02x", b[i]);
        if (i != from) s += ' ';
        s += x;
    }
    return s;
}

std::string etherHead(const Frame &fr) {
    return "P  Ethernet: dst<" + fr.f.at("eth.dst") + "> src<" + fr.f.at("eth.src") + "> ";
}

// The ip.hdr_len field is in bytes while the decoder prints 32-bit words, hence the division: 20
// becomes 5. A field missing from the map makes at() throw, which fails the test instead of
// comparing with empty text.
std::string ipLine(const Frame &fr) {
    return "P  IP: V(" + fr.f.at("ip.version") + ") src<" + fr.f.at("ip.src") + "> dst<" +
           fr.f.at("ip.dst") + "> hl<" + std::to_string(std::stoi(fr.f.at("ip.hdr_len")) / 4) +
           "> service-type<" + fr.f.at("ip.dsfield") + "> tl<" + fr.f.at("ip.len") + "> id<" +
           fr.f.at("ip.id") + "> frg-off<" + fr.f.at("ip.flags") + "> ttl<" + fr.f.at("ip.ttl") +
           "> > chk-sum<" + hex4(fr.f.at("ip.checksum")) + ">";
}

class Decoder : public ::testing::Test {
  protected:
    // A skip or a fatal failure here keeps the test body from running, so the bodies can use fr()
    // without checking that the frames were loaded.
    void SetUp() override {
        if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
        ASSERT_FALSE(frames().empty()) << "decode_frames.py gave no frames";
    }
    const Frame &fr(const char *name) { return frames().at(name); }
};

TEST_F(Decoder, EchoRequestGivesFiveLines) {
    const Frame &f = fr("echo");
    ASSERT_EQ(f.bytes.size(), 60u);
    std::vector<std::string> l = lines(decode(f.bytes));
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0], "P");
    EXPECT_EQ(l[1], etherHead(f) + "Untagged Packet Internet Protocol (IP)");
    EXPECT_EQ(l[2], ipLine(f));
    EXPECT_EQ(l[3], "P  ICMP: Type-" + f.f.at("icmp.type") + " (Echo [RFC792]) Code-" +
                        f.f.at("icmp.code") + " ");
    // ICMP starts at 34, after 14 bytes of Ethernet and 20 of IP. Its type, code and checksum take
    // 4 bytes, so the next four begin at 38; the dump starts again from 34.
    EXPECT_EQ(l[4], "P  Generic: Code <" + f.f.at("icmp.code") + "> Checksum <" +
                        hex4(f.f.at("icmp.checksum")) + "> hun <" + dumpOf(f.bytes, 38, 4) +
                        "> : " + dumpOf(f.bytes, 34, 20));
}

TEST_F(Decoder, TaggedAndSnapFrames) {
    const Frame &t = fr("tagged");
    // Rebuilds the tag's control word with the priority in the top three bits and the VLAN in the
    // low twelve: priority 5 and VLAN 9 give 0xa009. Bit 12 is left at 0, so the frame must have
    // it clear.
    unsigned tci = std::stoul(t.f.at("vlan.priority")) << 13 | std::stoul(t.f.at("vlan.id"));
    char ctrl[16];
    std::snprintf(ctrl, sizeof ctrl, "0x%04x", tci);
    std::vector<std::string> l = lines(decode(t.bytes));
    ASSERT_EQ(l.size(), 3u);  // UDP (17) has a row without a next layer: the IP line is the last
    EXPECT_EQ(l[1], etherHead(t) + "Tagged Packet ProtID<0x8100> Ctrl<" + ctrl +
                        "> Internet Protocol (IP)");
    EXPECT_EQ(l[2], ipLine(t));

    const Frame &s = fr("snap");
    l = lines(decode(s.bytes));
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[1], etherHead(s) + "SNAP Packet ProtID<0x8100> Ctrl<0x0005> 802.3 Packet");
    EXPECT_EQ(l[2], ipLine(s));
    EXPECT_EQ(l[3], "P  ICMP: Type-0 (Echo Reply [RFC792]) Code-0 ");
}

TEST_F(Decoder, LengthFieldRunsIntoIp) {
    const Frame &f = fr("length38");
    EXPECT_EQ(f.f.at("eth.len"), "38");
    std::vector<std::string> l = lines(decode(f.bytes));
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[1], etherHead(f) + "Untagged Packet Length<38-bytes> 802.3 Packet");
    // The expected text comes from the echo frame's fields, so the script must build both frames
    // with identical IP headers.
    EXPECT_EQ(l[2], ipLine(fr("echo")));  // the same IP header as the echo's
}

TEST_F(Decoder, ShortAndUnknownFrames) {
    const Frame &r = fr("runt13");
    EXPECT_EQ(decode(r.bytes), "P\nP  Ethernet: ETHER (***INVALID LENGTH 13***):" +
                                   dumpOf(r.bytes, 0, 13) + ": " + dumpOf(r.bytes, 0, 13));
    // Bytes 12-13 say a tag follows, but the frame ends at 15: nothing past it is read.
    const Frame &t = fr("tag15");
    // A tagged header needs 18 bytes: 12 of addresses, 4 of tag and 2 of type. So 15 is invalid
    // here although it exceeds the 14 of an untagged header.
    EXPECT_EQ(decode(t.bytes), "P\nP  Ethernet: ETHER (***INVALID LENGTH 15***):" +
                                   dumpOf(t.bytes, 0, 15) + ": " + dumpOf(t.bytes, 0, 15));

    const Frame &u = fr("lldp");
    EXPECT_EQ(u.f.at("eth.type"), std::to_string(0x88CC));
    // An unknown type prints two dumps from the start of the frame, the first of up to 60 bytes
    // and the second of up to 20.
    EXPECT_EQ(decode(u.bytes), "P\nP  Ethernet: dst<" + u.f.at("eth.dst") + "> src<" +
                                   u.f.at("eth.src") + "> Untagged Packet " +
                                   "* Unknown/Experimental format * " + dumpOf(u.bytes, 0, 60) +
                                   ": " + dumpOf(u.bytes, 0, 20));
    EXPECT_NE(decode(fr("xtp").bytes).find("Untagged Packet XTP"), std::string::npos);
    EXPECT_NE(decode(fr("powerla").bytes).find("Untagged Packet PowerLA"), std::string::npos);
}

TEST_F(Decoder, IpProtocols) {
    const Frame &p = fr("proto30");
    EXPECT_EQ(p.f.at("ip.proto"), "30");
    std::vector<std::string> l = lines(decode(p.bytes));
    ASSERT_EQ(l.size(), 3u);
    // For a protocol the decoder does not know, the dump starts at the IP header (offset 14), not
    // at the payload.
    EXPECT_EQ(l[2], ipLine(p) + ": " + dumpOf(p.bytes, 14, 20));
    EXPECT_EQ(lines(decode(fr("udp").bytes)).size(), 3u);

    const Frame &t = fr("synack");
    l = lines(decode(t.bytes));
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[3], "P  TCP: sPort<" + t.f.at("tcp.srcport") + "> dPort<" + t.f.at("tcp.dstport") +
                        "> Seq<" + t.f.at("tcp.seq_raw") + "> Ack<" + t.f.at("tcp.ack_raw") +
                        "> Off<" + std::to_string(std::stoi(t.f.at("tcp.hdr_len")) / 4) +
                        "> Flags<0x12=SYN,ACK> Csum<" + hex4(t.f.at("tcp.checksum")) + "> Urp<" +
                        hex4(t.f.at("tcp.urgent_pointer")) + ": " + dumpOf(t.bytes, 34, 20));
    // Ties the literal in the expected line to the frame: SYN is 0x02 and ACK 0x10. The field is
    // parsed as decimal, so it must read "18".
    EXPECT_EQ(std::stoul(t.f.at("tcp.flags")), 0x12u);
}

TEST_F(Decoder, ArpOperations) {
    for (const char *name : {"arp", "arp300"}) {
        const Frame &a = fr(name);
        std::string pa = a.f.at("arp.src.proto_ipv4"), ta = a.f.at("arp.dst.proto_ipv4");
        for (char &c : pa) c = c == '.' ? ':' : c;
        for (char &c : ta) c = c == '.' ? ':' : c;
        std::vector<std::string> l = lines(decode(a.bytes));
        ASSERT_EQ(l.size(), 3u) << name;
        EXPECT_EQ(l[1], etherHead(a) + "Untagged Packet ARP (IP and CHAOS)");
        EXPECT_EQ(l[2], std::string("P  ARP: ") +
                            (a.f.at("arp.opcode") == "1" ? "Request [RFC826]" : "Undefined") +
                            " fmt<" + a.f.at("arp.hw.type") + "> src-ha<" +
                            a.f.at("arp.src.hw_mac") + "> src_pa<" + pa + "> tar_ha<" +
                            a.f.at("arp.dst.hw_mac") + "> tar_pa<" + ta + ">");
    }
}

// These limits use plain TEST with handmade bytes, so they run even where tshark is missing.
TEST(DecoderLimits, KindsAndStartLayers) {
    const uint8_t frame[60] = {};
    qeltest::CaptureStdout cap;
    EXPECT_EQ(d_packet_format("K", 0, frame, 60), -1);
    EXPECT_EQ(d_packet_format("K", 6, frame, 60), -1);
    EXPECT_EQ(cap.text(), "");
    char out[64];
    // This buffer is smaller than D_PACKET_BUFSZ, so its size is passed explicitly. A refused kind
    // still leaves a message in the buffer, whereas d_packet_format prints nothing.
    EXPECT_EQ(d_packet_vformat("K", out, 6, frame, 60, sizeof out), -1);
    EXPECT_STREQ(out, "****** Invalid type ******");
    // Kind 3 starts at TCP, 4 at ARP; a zero length prints each INVALID text and an empty dump.
    EXPECT_EQ(decode({}, "K", 3), "K\nK  TCP: *Invalid Length for TCP packet* 0-bytes: ");
    EXPECT_EQ(decode({}, "K", 4), "K\nK  ARP: ARP (***INVALID***):: ");
    EXPECT_EQ(decode({}, "K", 2), "K\nK  IP: (***INVALID***):: ");
}

TEST(DecoderLimits, LongTextIsCutInsideTheBuffer) {
    // An ARP packet with 255-byte addresses and a long prefix make more than 4,096 bytes.
    std::vector<uint8_t> arp(8 + 2 * (255 + 255), 0xab);
    // Bytes 4 and 5 are the hardware and protocol address lengths. At about three characters per
    // hardware byte and four per protocol byte (0xab is 171), the addresses alone take some 3,570
    // characters, and the prefix pushes the text past the limit.
    arp[4] = 255;
    arp[5] = 255;
    std::string prefix(1000, 'p');
    std::vector<char> out(D_PACKET_BUFSZ + 16, 'X');
    EXPECT_EQ(
        d_packet_vformat(prefix.c_str(), out.data(), 4, arp.data(), static_cast<int>(arp.size())),
        0);
    // The cut text fills the buffer with its terminator in the last byte; the 'X' just behind it
    // proves that nothing was written beyond.
    EXPECT_EQ(std::strlen(out.data()), static_cast<size_t>(D_PACKET_BUFSZ - 1));
    EXPECT_EQ(out[D_PACKET_BUFSZ], 'X');

    qeltest::CaptureStdout cap;
    EXPECT_EQ(d_packet_format(prefix.c_str(), 4, arp.data(), static_cast<int>(arp.size())), 0);
    std::string text = cap.text();
    ASSERT_EQ(text.size(), static_cast<size_t>(D_PACKET_BUFSZ));  // 4,095 characters and "\n"
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
}

}  // namespace

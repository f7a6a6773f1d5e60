// The packet decoder: each layer is a record of operations and a sorted table of key ranges;
// the walk prints a line per layer and follows the matched row to the next layer.
#include "shell/packet/decode.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sal/appl/io.h"
#include "sal/shared/byteorder.h"

namespace {

// Appends formatted text, cut at the end of the room.
void put(d_text_t *out, const char *fmt, ...) {
    // One byte is kept back for the terminating NUL, so a full buffer has pos at end - 1 and later
    // calls drop their text. With a room of 0 or 1 nothing is written, not even the NUL, so the
    // caller must have terminated such a buffer itself.
    if (out->pos >= out->end - 1) return;
    va_list ap;
    va_start(ap, fmt);
    int room = static_cast<int>(out->end - out->pos);
    int n = std::vsnprintf(out->pos, static_cast<size_t>(room), fmt, ap);
    va_end(ap);
    // A negative result is a formatting error. pos stays where it was, so the next call writes
    // over whatever this one left.
    if (n < 0) return;
    // vsnprintf returns the length the whole text would have had, not what it stored. With room 10
    // and a 15-character text it stores 9 characters and a NUL, so pos moves by 9 and lands on
    // that NUL at end - 1. Adding the full 15 would carry pos past the end of the buffer.
    out->pos += n < room ? n : room - 1;
}

// Byte i of the layer, or -1 when it lies past the remaining length.
int byte_at(const uint8_t *b, int len, int i) {
    // Real bytes come back as 0 to 255, so -1 cannot be mistaken for data. compare_key depends on
    // this to tell a missing key from a key of 0.
    return i >= 0 && i < len ? b[i] : -1;
}
// The big-endian 16-bit field at i, or -1 when it does not lie wholly within the length.
long be16(const uint8_t *b, int len, int i) {
    // Both bytes must be present: with len 13 a field at 12 gives -1, not a value built from half
    // the field.
    return i + 1 < len && i >= 0 ? (static_cast<long>(b[i]) << 8) | b[i + 1] : -1;
}

// Form D (separator ' ') and M (separator ':') of n bytes.
void dump(d_text_t *out, const uint8_t *b, int n, char sep = ' ') {
    // No length is checked here, so callers must first cut n to the bytes present, mostly through
    // min_len. An n of 0 prints nothing. The separator goes before each byte but the first, so
    // three bytes print as 0a:0b:0c with no trailing mark.
    for (int i = 0; i < n; i++) {
        if (i) put(out, "%c", sep);
        put(out, "%02x", b[i]);
    }
}
// Form Q: each byte in decimal joined by sep.
void dotted(d_text_t *out, const uint8_t *b, int n, char sep) {
    for (int i = 0; i < n; i++) {
        if (i) put(out, "%c", sep);
        put(out, "%u", b[i]);
    }
}
// Gives the number of bytes that may be printed when want are asked for. A len below 0, which the
// walk can produce once a header runs past the data, counts as 0. min_len(20, 8) is 8, min_len(20,
// -4) is 0, and min_len(len, len) simply turns a negative length into 0.
int min_len(int want, int len) {
    return want < len ? want : (len > 0 ? len : 0);
}

// Tells the search where the key lies: 0 inside the row's range, -1 below it, 1 above it. Both
// ends of the range are inclusive, so for the row 0x0888 to 0x088A the key 0x088A still gives 0.
int compare_key(const d_row_t *row, long key) {
    if (key < 0) return 2;  // absent: matches no row
    // The sign test has to come before this cast, since -1 would turn into 0xFFFFFFFF and look
    // like a very high key instead of an absent one.
    uint32_t k = static_cast<uint32_t>(key);
    return k < row->low ? -1 : (k > row->high ? 1 : 0);
}

// Ethernet: the key is bytes 12-13, or 16-17 behind a 0x8100 tag.
bool ether_tagged(const uint8_t *b, int len) {
    return be16(b, len, 12) == 0x8100;
}
// The SNAP test applies behind a tag, where the bytes AA AA 03 follow the 18-byte tagged header.
// byte_at gives -1 past the end, so a frame cut before byte 20 is not taken for SNAP.
bool ether_snap(const uint8_t *b, int len) {
    return ether_tagged(b, len) && byte_at(b, len, 18) == 0xAA && byte_at(b, len, 19) == 0xAA &&
           byte_at(b, len, 20) == 0x03;
}
// The key comes from the frame alone, not from the row, which the bisection needs in order to get
// consistent answers. In a tagged frame of fewer than 18 bytes the inner field is absent, so the
// key is -1 and no row matches.
int ether_compare(const d_row_t *row, const uint8_t *b, int len) {
    return compare_key(row, ether_tagged(b, len) ? be16(b, len, 16) : be16(b, len, 12));
}
// These sizes must agree with the minimum lengths in d_ether_decode. 14 is two 6-byte addresses
// and a 2-byte type, the tag adds 4, and the SNAP header adds 8. With 0x8100 at byte 12, a length
// of 0x0054 at byte 16 and AA AA 03 at byte 18, the key 0x54 matches the first row and the walk
// goes on to IP at byte 26.
int ether_hlen(const d_row_t *, const uint8_t *b, int len) {
    if (ether_snap(b, len)) return 26;
    return ether_tagged(b, len) ? 18 : 14;
}
// Byte 9 of the IP header is the protocol number: 6 finds the TCP row, 17 the UDP row.
int ip_compare(const d_row_t *row, const uint8_t *b, int len) {
    return compare_key(row, byte_at(b, len, 9));
}
int ip_hlen(const d_row_t *, const uint8_t *, int) {
    return 20;
}
// Bytes 6-7 hold the ARP operation, so 1 finds the request row and 2 the reply row.
int arp_compare(const d_row_t *row, const uint8_t *b, int len) {
    return compare_key(row, be16(b, len, 6));
}
// The fixed part is 8 bytes, followed by a hardware and a protocol address for both sender and
// target. For sizes 6 and 4 that is 8 + 2 * (6 + 4) = 28. A size byte that is absent counts as 0,
// which keeps the -1 from byte_at out of the sum.
int arp_hlen(const d_row_t *, const uint8_t *b, int len) {
    int h = byte_at(b, len, 4), p = byte_at(b, len, 5);
    return 8 + 2 * ((h < 0 ? 0 : h) + (p < 0 ? 0 : p));
}
int tcp_hlen(const d_row_t *, const uint8_t *, int) {
    return 20;
}
// The key is the ICMP type in byte 0. The code in byte 1 is left for the layer that the matched
// row leads to.
int icmp_compare(const d_row_t *row, const uint8_t *b, int len) {
    return compare_key(row, byte_at(b, len, 0));
}
// ICMP is decoded in two steps over the same bytes, so the walk must not advance between them. The
// layer that follows needs b at the start of the message, because it reads the code from byte 1
// and the checksum from bytes 2-3.
int icmp_hlen(const d_row_t *, const uint8_t *, int) {
    return 0;
}
// Reads the ICMP code at byte 1, counted from the start of the message because icmp_hlen skips
// nothing.
int code_compare(const d_row_t *row, const uint8_t *b, int len) {
    return compare_key(row, byte_at(b, len, 1));
}
int code_hlen(const d_row_t *, const uint8_t *, int) {
    return 8;
}

// The tables and the layers refer to each other: icmp_rows points at these records, and they point
// at the type tables further down. The extern is needed to declare them without defining them,
// since a plain const object here would need its initialiser at once.
extern const d_layer_t d_layer_type3, d_layer_type5, d_layer_type11, d_layer_type12,
    d_layer_generic;

// Rows must stay in ascending order without overlap, or the bisection in d_row_lookup can miss
// entries. Gaps are allowed: a key such as 0x0700 matches nothing and the frame is reported as
// unknown. A null third field ends the walk once the text is printed. The range 0x80FF to 0x8101
// contains the tag value 0x8100, but an outer tag does not reach it, because ether_compare then
// takes its key from byte 16.
const d_row_t ether_rows[] = {
    {0x0000, 0x0600, &d_layer_ip, "802.3 Packet"},
    {0x0800, 0x0800, &d_layer_ip, "Internet Protocol (IP)"},
    {0x0801, 0x0801, nullptr, "X.75 Internet"},
    {0x0802, 0x0802, nullptr, "NBS Internet"},
    {0x0803, 0x0803, nullptr, "ECMA Internet"},
    {0x0804, 0x0804, nullptr, "CHAOSnet"},
    {0x0805, 0x0805, nullptr, "X.25 Level 3"},
    {0x0806, 0x0806, &d_layer_arp, "ARP (IP and CHAOS)"},
    {0x0807, 0x0807, nullptr, "XNS Compatibility"},
    {0x081C, 0x081C, nullptr, "Symbolics Private"},
    {0x0888, 0x088A, nullptr, "Xyplex"},
    {0x0900, 0x0900, nullptr, "Ungermann-Bass network debugger"},
    {0x0A00, 0x0A00, nullptr, "Xerox IEEE802.3 PUP"},
    {0x0A01, 0x0A01, nullptr, "Xerox IEEE802.3 PUP Address Translation"},
    {0x0BAD, 0x0BAD, nullptr, "Banyan Systems"},
    {0x0BAF, 0x0BAF, nullptr, "Banyon VINES Echo"},
    {0x1000, 0x100F, nullptr, "Berkeley Trailer negotiation"},
    {0x1234, 0x1234, nullptr, "DCA - Multicast"},
    {0x1600, 0x1600, nullptr, "VALID system protocol"},
    {0x1989, 0x1989, nullptr, "Artificial Horizons (\"Aviator\" dogfight simulator [on Sun])"},
    {0x1995, 0x1995, nullptr, "Datapoint Corporation (RCL lan protocol)"},
    {0x3C00, 0x3C00, nullptr, "3Com NBP virtual circuit datagram (like XNS SPP) not registered"},
    {0x3C01, 0x3C01, nullptr, "3Com NBP System control datagram not registered"},
    {0x3C02, 0x3C02, nullptr, "3Com NBP Connect request (virtual cct) not registered"},
    {0x3C03, 0x3C03, nullptr, "3Com NBP Connect response not registered"},
    {0x3C04, 0x3C04, nullptr, "3Com NBP Connect complete not registered"},
    {0x3C05, 0x3C05, nullptr, "3Com NBP Close request (virtual cct) not registered"},
    {0x3C06, 0x3C06, nullptr, "3Com NBP Close response not registered"},
    {0x3C07, 0x3C07, nullptr, "3Com NBP Datagram (like XNS IDP) not registered"},
    {0x3C08, 0x3C08, nullptr, "3Com NBP Datagram broadcast not registered"},
    {0x3C09, 0x3C09, nullptr, "3Com NBP Claim NetBIOS name not registered"},
    {0x3C0A, 0x3C0A, nullptr, "3Com NBP Delete Netbios name not registered"},
    {0x3C0B, 0x3C0B, nullptr, "3Com NBP Remote adaptor status request not registered"},
    {0x3C0C, 0x3C0C, nullptr, "3Com NBP Remote adaptor response not registered"},
    {0x3C0D, 0x3C0D, nullptr, "3Com NBP Reset not registered"},
    {0x4242, 0x4242, nullptr, "PCS Basic Block Protocol"},
    {0x424C, 0x424C, nullptr, "Information Modes Little Big LAN diagnostic"},
    {0x4321, 0x4321, nullptr, "THD - Diddle"},
    {0x4C42, 0x4C42, nullptr, "Information Modes Little Big LAN"},
    {0x5208, 0x5208, nullptr, "BBN Simnet Private"},
    {0x6000, 0x6000, nullptr, "DEC unassigned, experimental"},
    {0x6001, 0x6001, nullptr, "DEC Maintenance Operation Protocol (MOP) Dump/Load Assistance"},
    {0x6002, 0x6002, nullptr, "DEC Maintenance Operation Protocol (MOP) Remote Console"},
    {0x6003, 0x6003, nullptr, "DECNET Phase IV, DNA Routing"},
    {0x6004, 0x6004, nullptr, "DEC Local Area Transport (LAT)"},
    {0x6005, 0x6005, nullptr, "DEC diagnostic protocol (at interface initialization)"},
    {0x6006, 0x6006, nullptr, "DEC customer protocol"},
    {0x6007, 0x6007, nullptr, "DEC Local Area VAX Cluster,System Communication Architecture"},
    {0x6008, 0x6008, nullptr, "DEC AMBER"},
    {0x6009, 0x6009, nullptr, "DEC MUMPS"},
    {0x6010, 0x6014, nullptr, "3Com Corporation"},
    {0x7000, 0x7000, nullptr, "Ungermann-Bass download"},
    {0x7001, 0x7001, nullptr, "Ungermann-Bass NIUs"},
    {0x7002, 0x7002, nullptr, "Ungermann-Bass diagnostic/loopback"},
    {0x7003, 0x7003, nullptr, "Ungermann-Bass (NMC to/from UB Bridge)"},
    {0x7005, 0x7005, nullptr, "Ungermann-Bass Bridge Spanning Tree"},
    {0x7007, 0x7007, nullptr, "OS/9 Microware"},
    {0x7009, 0x7009, nullptr, "OS/9 Net"},
    {0x7020, 0x7029, nullptr, "LRT (England) (now Sintrom)"},
    {0x7030, 0x7030, nullptr, "Racal-Interlan"},
    {0x7031, 0x7031, nullptr, "Prime NTS (Network Terminal Service)"},
    {0x7034, 0x7034, nullptr, "Cabletron"},
    {0x8003, 0x8003, nullptr, "Cronus VLN"},
    {0x8004, 0x8004, nullptr, "Cronus Direct"},
    {0x8005, 0x8005, nullptr, "HP Probe protocol"},
    {0x8006, 0x8006, nullptr, "Nestar"},
    {0x8008, 0x8008, nullptr, "AT&T/Stanford University"},
    {0x8010, 0x8010, nullptr, "Excelan"},
    {0x8013, 0x8013, nullptr, "Silicon Graphics diagnostic"},
    {0x8014, 0x8014, nullptr, "Silicon Graphics network games"},
    {0x8015, 0x8015, nullptr, "Silicon Graphics reserved"},
    {0x8016, 0x8016, nullptr, "Silicon Graphics XNS NameServer, bounce server"},
    {0x8019, 0x8019, nullptr, "Apollo DOMAIN"},
    {0x802E, 0x802E, nullptr, "Tymshare"},
    {0x802F, 0x802F, nullptr, "Tigan, Inc."},
    {0x8035, 0x8035, nullptr, "Reverse Address Resolution Protocol (RARP)"},
    {0x8036, 0x8036, nullptr, "Aeonic Systems"},
    {0x8037, 0x8037, nullptr, "IPX (Novell Netware)"},
    {0x8038, 0x8038, nullptr, "DEC LanBridge Management"},
    {0x8039, 0x8039, nullptr, "DEC DSM/DDP"},
    {0x803A, 0x803A, nullptr, "DEC Argonaut Console"},
    {0x803B, 0x803B, nullptr, "DEC VAXELN"},
    {0x803C, 0x803C, nullptr, "DEC DNS Naming Service"},
    {0x803D, 0x803D, nullptr, "DEC Ethernet CSMA/CD Encryption Protocol"},
    {0x803E, 0x803E, nullptr, "DEC Distributed Time Service"},
    {0x803F, 0x803F, nullptr, "DEC LAN Traffic Monitor Protocol"},
    {0x8040, 0x8040, nullptr, "DEC PATHWORKS DECnet NETBIOS Emulation"},
    {0x8041, 0x8041, nullptr, "DEC Local Area System Transport"},
    {0x8042, 0x8042, nullptr, "DEC unassigned"},
    {0x8044, 0x8044, nullptr, "Planning Research Corp."},
    {0x8046, 0x8046, nullptr, "AT&T"},
    {0x8047, 0x8047, nullptr, "AT&T"},
    {0x8048, 0x8048, nullptr, "DEC Availability Manager for Distributed Systems DECamds"},
    {0x8049, 0x8049, nullptr, "ExperData"},
    {0x805B, 0x805B, nullptr, "VMTP (Versatile Message Transaction Protocol,RFC-1045) (Stanford)"},
    {0x805C, 0x805C, nullptr, "Stanford V Kernel, version 6.0"},
    {0x805D, 0x805D, nullptr, "Evans & Sutherland"},
    {0x8060, 0x8060, nullptr, "Little Machines"},
    {0x8062, 0x8062, nullptr, "Counterpoint Computers"},
    {0x8065, 0x8065, nullptr, "University of Mass. at Amherst"},
    {0x8066, 0x8066, nullptr, "University of Mass. at Amherst"},
    {0x8067, 0x8067, nullptr, "Veeco Integrated Automation"},
    {0x8068, 0x8068, nullptr, "General Dynamics"},
    {0x8069, 0x8069, nullptr, "AT&T"},
    {0x806A, 0x806A, nullptr, "Autophon"},
    {0x806C, 0x806C, nullptr, "ComDesign"},
    {0x806D, 0x806D, nullptr, "Compugraphic Corporation"},
    {0x806E, 0x8077, nullptr, "Landmark Graphics Corporation"},
    {0x807A, 0x807A, nullptr, "Matra"},
    {0x807B, 0x807B, nullptr, "Dansk Data Elektronik"},
    {0x807C, 0x807C, nullptr, "Merit Internodal (or Univ of Michigan)"},
    {0x807D, 0x807F, nullptr, "Vitalink Communications"},
    {0x8080, 0x8080, nullptr, "Vitalink TransLAN III Management"},
    {0x8081, 0x8083, nullptr, "Counterpoint Computers"},
    {0x8088, 0x808A, nullptr, "Xyplex"},
    {0x809B, 0x809B, nullptr, "EtherTalk (AppleTalk over Ethernet)"},
    {0x809C, 0x809C, nullptr, "Datability"},
    {0x809D, 0x809D, nullptr, "Datability"},
    {0x809E, 0x809E, nullptr, "Datability"},
    {0x809F, 0x809F, nullptr, "Spider Systems Ltd."},
    {0x80A3, 0x80A3, nullptr, "Nixdorf Computers"},
    {0x80A4, 0x80B3, nullptr, "Siemens Gammasonics Inc."},
    {0x80C0, 0x80C3, nullptr, "DCA (Digital Comm. Assoc.) Data Exchange Cluster"},
    {0x80C6, 0x80C6, nullptr, "Pacer Software"},
    {0x80C7, 0x80C7, nullptr, "Applitek Corporation"},
    {0x80C8, 0x80CC, nullptr, "Intergraph Corporation"},
    {0x80CD, 0x80CD, nullptr, "Harris Corporation"},
    {0x80CE, 0x80CE, nullptr, "Harris Corporation"},
    {0x80CF, 0x80D2, nullptr, "Taylor Instrument"},
    {0x80D3, 0x80D4, nullptr, "Rosemount Corporation"},
    {0x80D5, 0x80D5, nullptr, "YRN SNA Services over Ethernet"},
    {0x80DD, 0x80DD, nullptr, "Varian Associates"},
    {0x80DE, 0x80DE, nullptr, "TRFS (Integrated Solutions Transparent Remote File System)"},
    {0x80DF, 0x80DF, nullptr, "TRFS (Integrated Solutions Transparent Remote File System)"},
    {0x80E0, 0x80E3, nullptr, "Allen-Rovodiv"},
    {0x80E4, 0x80ED, nullptr, "Datability"},
    {0x80EF, 0x80F0, nullptr, "Datability"},
    {0x80F2, 0x80F2, nullptr, "Retix"},
    {0x80F3, 0x80F3, nullptr, "AppleTalk Address Resolution Protocol (AARP)"},
    {0x80F4, 0x80F4, nullptr, "Kinetics"},
    {0x80F5, 0x80F5, nullptr, "Kinetics"},
    {0x80F7, 0x80F7, nullptr, "Apollo Computer"},
    {0x80FF, 0x8101, nullptr, "Wellfleet Communications"},
    {0x8102, 0x8102, nullptr, "Wellfleet; BOFL (Breath OF Life) pkts [every 5-10 secs.]"},
    {0x8103, 0x8103, nullptr, "Wellfleet Communications"},
    {0x8107, 0x8109, nullptr, "Symbolics Private"},
    {0x812B, 0x812B, nullptr, "Talaris"},
    {0x8130, 0x8130, nullptr, "Waterloo Microsystems Inc."},
    {0x8131, 0x8131, nullptr, "VG Laboratory Systems"},
    {0x8137, 0x8137, nullptr, "Novell (old) NetWare IPX (ECONFIG E option)"},
    {0x8138, 0x8138, nullptr, "Novell, Inc."},
    {0x8139, 0x8139, nullptr, "KTI"},
    {0x813A, 0x813A, nullptr, "KTI"},
    {0x813B, 0x813B, nullptr, "KTI"},
    {0x813C, 0x813C, nullptr, "KTI"},
    {0x813D, 0x813D, nullptr, "KTI"},
    {0x813F, 0x813F, nullptr, "M/MUMPS data sharing"},
    {0x8145, 0x8147, nullptr, "Vrije Universiteit (NL"},
    {0x814C, 0x814C, nullptr, "SNMP over Ethernet (see RFC1089)"},
    {0x814F, 0x814F, nullptr, "Technically Elite Concept"},
    {0x817D, 0x817D, nullptr, "XTP"},
    {0x8191, 0x8191, nullptr, "PowerLA"},
    {0x81D6, 0x81D6, nullptr, "Artisoft Lantastic"},
    {0x81D7, 0x81D7, nullptr, "Artisoft Lantastic"},
    {0x8203, 0x8205, nullptr, "QNX Software Systems Ltd."},
    {0x8390, 0x8390, nullptr, "Accton Technologies (unregistered)"},
    {0x852B, 0x852B, nullptr, "Talaris multicast"},
    {0x8582, 0x8582, nullptr, "Kalpana"},
    {0x86DD, 0x86DD, nullptr, "IP version 6"},
    {0x8739, 0x8739, nullptr, "Control Technology Inc"},
    {0x873A, 0x873A, nullptr, "Control Technology Inc"},
    {0x873B, 0x873B, nullptr, "Control Technology Inc"},
    {0x873C, 0x873C, nullptr, "Control Technology Inc"},
    {0x8820, 0x8820, nullptr, "Hitachi Cable (Optoelectronic Systems Laboratory)"},
    {0x8856, 0x8856, nullptr, "Axis Communications AB"},
    {0x8888, 0x8888, nullptr, "HP LanProbe test"},
    {0x9000, 0x9000, nullptr, "Loopback (Configuration Test Protocol)"},
    {0x9001, 0x9001, nullptr, "3Com (Formerly Bridge Communications), XNS Systems Management"},
    {0x9002, 0x9002, nullptr, "3Com (Formerly Bridge Communications), TCP/IP Systems Management"},
    {0x9003, 0x9003, nullptr, "3Com (Formerly Bridge Communications), loopback detection"},
    {0xAAAA, 0xAAAA, nullptr, "DECNET"},
    {0xFAF5, 0xFAF5, nullptr, "Sonix Arpeggio"},
    {0xFF00, 0xFF00, nullptr, "BBN VITAL-LanBridge cache wakeups"},
};

// ICMP (1), TCP (6) and NARP (54) lead to a further layer; the other rows just name the protocol.
// The numbers 30, 36, 39, 49, 53 and 113 have no row, so for them the walk falls back to a hex
// dump.
const d_row_t ip_rows[] = {
    {0, 0, nullptr, "HOPOPT"},
    {1, 1, &d_layer_icmp, "ICMP"},
    {2, 2, nullptr, "IGMP"},
    {3, 3, nullptr, "GGP"},
    {4, 4, nullptr, "IP in IP (encapsulation)"},
    {5, 5, nullptr, "ST"},
    {6, 6, &d_layer_tcp, "TCP"},
    {7, 7, nullptr, "CBT"},
    {8, 8, nullptr, "EGP"},
    {9, 9, nullptr, "IGP"},
    {10, 10, nullptr, "BBN-RCC-MON"},
    {11, 11, nullptr, "NVP-II"},
    {12, 12, nullptr, "PUP"},
    {13, 13, nullptr, "ARGUS"},
    {14, 14, nullptr, "EMCON"},
    {15, 15, nullptr, "XNET"},
    {16, 16, nullptr, "CHAOS"},
    {17, 17, nullptr, "UDP"},
    {18, 18, nullptr, "MUX"},
    {19, 19, nullptr, "DCN-MEAS"},
    {20, 20, nullptr, "HMP"},
    {21, 21, nullptr, "PRM"},
    {22, 22, nullptr, "XNS-IDP"},
    {23, 23, nullptr, "TRUNK-1"},
    {24, 24, nullptr, "TRUNK-2"},
    {25, 25, nullptr, "LEAF-1"},
    {26, 26, nullptr, "LEAF-2"},
    {27, 27, nullptr, "RDP"},
    {28, 28, nullptr, "IRTP"},
    {29, 29, nullptr, "ISO-TP4"},
    {31, 31, nullptr, "MFE-NSP"},
    {32, 32, nullptr, "MERIT-INP"},
    {33, 33, nullptr, "SEP"},
    {34, 34, nullptr, "3PC"},
    {35, 35, nullptr, "IDPR"},
    {37, 37, nullptr, "DDP"},
    {38, 38, nullptr, "IDPR-CMTP"},
    {40, 40, nullptr, "IL"},
    {41, 41, nullptr, "IPv6"},
    {42, 42, nullptr, "SDRP"},
    {43, 43, nullptr, "IPv6-Route"},
    {44, 44, nullptr, "IPv6-Frag"},
    {45, 45, nullptr, "IDRP"},
    {46, 46, nullptr, "RSVP"},
    {47, 47, nullptr, "GRE"},
    {48, 48, nullptr, "MHRP"},
    {50, 50, nullptr, "ESP"},
    {51, 51, nullptr, "AH"},
    {52, 52, nullptr, "I-NLSP"},
    {54, 54, &d_layer_arp, "NARP"},
    {55, 55, nullptr, "MOBILE"},
    {56, 56, nullptr, "TLSP"},
    {57, 57, nullptr, "SKIP"},
    {58, 58, nullptr, "IPv6-ICMP"},
    {59, 59, nullptr, "IPv6-NoNxt"},
    {60, 60, nullptr, "IPv6-Opts"},
    {61, 61, nullptr, "any host internal protocol"},
    {62, 62, nullptr, "CFTP"},
    {63, 63, nullptr, "any local network"},
    {64, 64, nullptr, "SAT-EXPAK"},
    {65, 65, nullptr, "KRYPTOLAN"},
    {66, 66, nullptr, "RVD"},
    {67, 67, nullptr, "IPPC"},
    {68, 68, nullptr, "any distributed file system"},
    {69, 69, nullptr, "SAT-MON"},
    {70, 70, nullptr, "VISA"},
    {71, 71, nullptr, "IPCV"},
    {72, 72, nullptr, "CPNX"},
    {73, 73, nullptr, "CPHB"},
    {74, 74, nullptr, "WSN"},
    {75, 75, nullptr, "PVP"},
    {76, 76, nullptr, "BR-SAT-MON"},
    {77, 77, nullptr, "SUN-ND"},
    {78, 78, nullptr, "WB-MON"},
    {79, 79, nullptr, "WB-EXPAK"},
    {80, 80, nullptr, "ISO-IP"},
    {81, 81, nullptr, "VMTP"},
    {82, 82, nullptr, "SECURE-VMTP"},
    {83, 83, nullptr, "VINES"},
    {84, 84, nullptr, "TTP"},
    {85, 85, nullptr, "NSFNET-IGP"},
    {86, 86, nullptr, "DGP"},
    {87, 87, nullptr, "TCF"},
    {88, 88, nullptr, "EIGRP"},
    {89, 89, nullptr, "OSPFIGP"},
    {90, 90, nullptr, "Sprite-RPC"},
    {91, 91, nullptr, "LARP"},
    {92, 92, nullptr, "MTP"},
    {93, 93, nullptr, "AX.25"},
    {94, 94, nullptr, "IPIP"},
    {95, 95, nullptr, "MICP"},
    {96, 96, nullptr, "SCC-SP"},
    {97, 97, nullptr, "ETHERIP"},
    {98, 98, nullptr, "ENCAP"},
    {99, 99, nullptr, "any private encryption scheme"},
    {100, 100, nullptr, "GMTP"},
    {101, 101, nullptr, "IFMP"},
    {102, 102, nullptr, "PNNI"},
    {103, 103, nullptr, "PIM"},
    {104, 104, nullptr, "ARIS"},
    {105, 105, nullptr, "SCPS"},
    {106, 106, nullptr, "QNX"},
    {107, 107, nullptr, "A/N"},
    {108, 108, nullptr, "IPComp"},
    {109, 109, nullptr, "SNP"},
    {110, 110, nullptr, "Compaq-Peer"},
    {111, 111, nullptr, "IPX-in-IP"},
    {112, 112, nullptr, "VRRP"},
    {114, 114, nullptr, "any 0-hop protocol"},
    {115, 115, nullptr, "L2TP"},
    {116, 116, nullptr, "DDX"},
    {117, 117, nullptr, "IATP"},
    {118, 118, nullptr, "STP"},
    {119, 119, nullptr, "SRP"},
    {120, 120, nullptr, "UTI"},
    {121, 121, nullptr, "SMP"},
    {122, 254, nullptr, "Unassigned"},
    {255, 255, nullptr, "Reserved"},
};

// The last row closes the range up to 65535, so an operation field that is present finds a row. A
// failed lookup here means that the packet ended before byte 8.
const d_row_t arp_rows[] = {
    {0, 0, nullptr, "Invalid (0)"},
    {1, 1, nullptr, "Request [RFC826]"},
    {2, 2, nullptr, "Reply [RFC826]"},
    {3, 3, nullptr, "Request Reverse (RARP) [RFC903]"},
    {4, 4, nullptr, "Reply Reverse (RARP) [RFC903]"},
    {5, 5, nullptr, "DRARP-Request [RFC1931]"},
    {6, 6, nullptr, "DRARP-Reply [RFC1931]"},
    {7, 7, nullptr, "DRARP-Error [RFC1931]"},
    {8, 8, nullptr, "InARP-Request [RFC1293]"},
    {9, 9, nullptr, "InARP-Reply [RFC1293]"},
    {10, 10, nullptr, "ARP-NAK [RFC1577]"},
    {11, 11, nullptr, "MARS-Request [RFC2022]"},
    {12, 12, nullptr, "MARS-Multi [RFC2022]"},
    {13, 13, nullptr, "MARS-MServ [RFC2022]"},
    {14, 14, nullptr, "MARS-Join [RFC2022]"},
    {15, 15, nullptr, "MARS-Leave [RFC2022]"},
    {16, 16, nullptr, "MARS-NAK [RFC2022]"},
    {17, 17, nullptr, "MARS-Unserv [RFC2022]"},
    {18, 18, nullptr, "MARS-SJoin [RFC2022]"},
    {19, 19, nullptr, "MARS-SLeave [RFC2022]"},
    {20, 20, nullptr, "MARS-Grouplist-Request [RFC2022]"},
    {21, 21, nullptr, "MARS-Grouplist-Reply [RFC2022]"},
    {22, 22, nullptr, "MARS-Redirect-Map [RFC2022]"},
    {23, 23, nullptr, "MAPOS-UNARP [RFC2176]"},
    {24, 65535, nullptr, "Undefined"},
};

// The rows cover 0 to 255 without a gap, so a type byte that is present finds a row. Types 3, 5,
// 11 and 12 go to layers with their own code texts, and the rest share the generic layer. A new
// code table needs its layer declared above and named in the matching row.
const d_row_t icmp_rows[] = {
    {0, 0, &d_layer_generic, "Echo Reply [RFC792]"},
    {1, 1, &d_layer_generic, "Unassigned [JBP]"},
    {2, 2, &d_layer_generic, "Unassigned [JBP]"},
    {3, 3, &d_layer_type3, "Destination Unreachable [RFC792]"},
    {4, 4, &d_layer_generic, "Source Quench [RFC792]"},
    {5, 5, &d_layer_type5, "Redirect [RFC792]"},
    {6, 6, &d_layer_generic, "Alternate Host Address [JBP]"},
    {7, 7, &d_layer_generic, "Unassigned [JBP]"},
    {8, 8, &d_layer_generic, "Echo [RFC792]"},
    {9, 9, &d_layer_generic, "Router Advertisement [RFC1256]"},
    {10, 10, &d_layer_generic, "Router Selection [RFC1256]"},
    {11, 11, &d_layer_type11, "Time Exceeded [RFC792]"},
    {12, 12, &d_layer_type12, "Parameter Problem [RFC792]"},
    {13, 13, &d_layer_generic, "Timestamp [RFC792]"},
    {14, 14, &d_layer_generic, "Timestamp Reply [RFC792]"},
    {15, 15, &d_layer_generic, "Information Request [RFC792]"},
    {16, 16, &d_layer_generic, "Information Reply [RFC792]"},
    {17, 17, &d_layer_generic, "Address Mask Request [RFC950]"},
    {18, 18, &d_layer_generic, "Address Mask Reply [RFC950]"},
    {19, 19, &d_layer_generic, "Reserved (for Security [Solo]"},
    {20, 20, &d_layer_generic, "Reserved (for Robustness Experiment [ZSu]"},
    {21, 29, &d_layer_generic, "Unknown"},
    {30, 30, &d_layer_generic, "Traceroute [RFC1393]"},
    {31, 31, &d_layer_generic, "Datagram Conversion Error [RFC1475]"},
    {32, 32, &d_layer_generic, "Mobile Host Redirect [David Johnson]"},
    {33, 33, &d_layer_generic, "IPv6 Where-Are-You"},
    {34, 34, &d_layer_generic, "IPv6 I-Am-Here"},
    {35, 35, &d_layer_generic, "Mobile Registration Request"},
    {36, 36, &d_layer_generic, "Mobile Registration Reply"},
    {37, 37, &d_layer_generic, "Domain Name Request"},
    {38, 38, &d_layer_generic, "Domain Name Reply"},
    {39, 39, &d_layer_generic, "SKIP [Markson]"},
    {40, 40, &d_layer_generic, "Photuris [RFC2521]"},
    {41, 255, &d_layer_generic, "Reserved"},
};

// Codes without a meaning of their own fall into the closing row up to 255, as in the three tables
// below. The lookup thus fails only when the code byte itself is absent.
const d_row_t type3_rows[] = {
    {0, 0, nullptr, "Net Unreachable"},
    {1, 1, nullptr, "Host Unreachable"},
    {2, 2, nullptr, "Protocol Unreachable"},
    {3, 3, nullptr, "Port Unreachable"},
    {4, 4, nullptr, "Fragmentation Needed and Don't Fragment was Set"},
    {5, 5, nullptr, "Source Route Failed"},
    {6, 6, nullptr, "Destination Network Unknown"},
    {7, 7, nullptr, "Destination Host Unknown"},
    {8, 8, nullptr, "Source Host Isolated"},
    {9, 9, nullptr, "Communication with Destination Network is Administratively Prohibited"},
    {10, 10, nullptr, "Communication with Destination Host is Administratively Prohibited"},
    {11, 11, nullptr, "Destination Network Unreachable for Type of Service"},
    {12, 12, nullptr, "Destination Host Unreachable for Type of Service"},
    {13, 13, nullptr, "Communication Administratively Prohibited [RFC1812]"},
    {14, 14, nullptr, "Host Precedence Violation [RFC1812]"},
    {15, 15, nullptr, "Precedence cutoff in effect [RFC1812]"},
    {16, 255, nullptr, "*Invalid*"},
};
const d_row_t type5_rows[] = {
    {0, 0, nullptr, "Redirect Datagram for the Network (or subnet)"},
    {1, 1, nullptr, "Redirect Datagram for the Host"},
    {2, 2, nullptr, "Redirect Datagram for the Type of Service and Network"},
    {3, 3, nullptr, "Redirect Datagram for the Type of Service and Host"},
    {4, 255, nullptr, "*Invalid*"},
};
const d_row_t type11_rows[] = {
    {0, 0, nullptr, "Time to Live exceeded in Transit"},
    {1, 1, nullptr, "Fragment Reassembly Time Exceeded"},
    {2, 255, nullptr, "*Invalid*"},
};
const d_row_t type12_rows[] = {
    {0, 0, nullptr, "Pointer indicates the error"},
    {1, 1, nullptr, "Missing a Required Option [RFC1108]"},
    {2, 2, nullptr, "Bad Length"},
    {3, 255, nullptr, "*Invalid*"},
};

// Taking the array by reference lets the compiler deduce N, so row_count follows when a row is
// added or removed. A plain pointer does not compile here, which is why layers without a table
// give 0 directly.
template <size_t N>
constexpr int count(const d_row_t (&)[N]) {
    return static_cast<int>(N);
}

// The position in this list is the bit number in the TCP flag byte: FIN is bit 0 and URG is bit 5.
// The loop in d_tcp_decode indexes it that way, so the order must not change.
const char *const tcp_flag_names[] = {"FIN", "SYN", "RST", "PUSH", "ACK", "URG"};

// Bisecting search for the row whose range holds the layer's key.
const d_row_t *d_row_lookup(const d_layer_t *layer, const uint8_t *b, int len) {
    // Layers without a key, TCP and the generic ICMP one, have a null compare and no rows. They
    // must leave here, before the null pointer is called.
    if (layer->compare == nullptr || layer->row_count == 0) return nullptr;
    int lo = 0, hi = layer->row_count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        // For ICMP code 3 in the 17 rows of type3_rows, the first probe is row 8 and gives -1, so
        // hi becomes 7. The second probe is row 3, which matches as Port Unreachable.
        int c = layer->compare(&layer->rows[mid], b, len);
        if (c == 0) return &layer->rows[mid];
        // An absent key gives 2 on whichever row is tried, so the search stops at once. Without
        // this test the 2 would be handled like a 1 and the search would run on to the end of the
        // table.
        if (c == 2) return nullptr;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // The key lies in a gap between rows, or outside the first and last one.
    return nullptr;
}

// For an untagged frame with type 0x0800, protocol 1, ICMP type 3 and code 3, the walk visits
// Ethernet at byte 0, IP at byte 14, ICMP at byte 34 and Type 3, again at byte 34. The last row
// has no next layer, so it stops there.
void d_decode_layer(const char *prefix, d_text_t *out, const d_layer_t *layer, const uint8_t *b,
                    int len) {
    // The loop has no limit of its own and ends because the tables form no cycle: Ethernet leads
    // to IP or ARP, IP to ICMP, TCP or ARP, and ICMP to a code layer. A row pointing back to an
    // earlier layer could make it run on, above all through ICMP, which skips 0 bytes.
    for (;;) {
        // The line break comes first, so the layer text starts below whatever the buffer already
        // holds. The prefix is passed as an argument and not as the format, so a percent sign in
        // it prints as it is.
        put(out, "\n%s  %s: ", prefix, layer->name);
        const d_row_t *row = d_row_lookup(layer, b, len);
        // The decoder reports nothing back. Even when it finds the layer too short, the row alone
        // decides whether the walk continues.
        layer->decode(prefix, out, b, len, row);
        // Covers an unknown key, an absent key and layers without a table. b has not moved yet, so
        // the dump shows the start of the current layer, header included, and at most 20 bytes of
        // it.
        if (row == nullptr) {
            put(out, ": ");
            dump(out, b, min_len(20, len));
            return;
        }
        // The protocol has a name but no decoder, so its payload is not printed.
        if (row->next == nullptr) return;
        int skip = layer->header_length(row, b, len);
        // Past the end the pointer stays at the end: nothing is read once len is 0 or below.
        b += skip < len ? skip : (len > 0 ? len : 0);
        // len loses the full header size and may fall below 0. If 16 bytes remain for an IP header
        // whose protocol byte is 6, skip is 20: b stops at the end, len becomes -4, and the TCP
        // decoder reports 0 bytes. The decoders must therefore test len before they read.
        len -= skip;
        layer = row->next;
    }
}

}  // namespace

// The initialisers follow the order name, decoder, compare, header length, rows, row count. The
// decoder and the table must belong together, since the decoder prints the text of the row found
// in that table.
const d_layer_t d_layer_ether = {"Ethernet", d_ether_decode, ether_compare,
                                 ether_hlen, ether_rows,     count(ether_rows)};
const d_layer_t d_layer_ip = {"IP", d_ip_decode, ip_compare, ip_hlen, ip_rows, count(ip_rows)};
const d_layer_t d_layer_arp = {"ARP",    d_arp_decode, arp_compare,
                               arp_hlen, arp_rows,     count(arp_rows)};
// With no compare function the lookup yields no row, so the walk ends at TCP and adds a dump of up
// to 20 bytes after the decoded fields.
const d_layer_t d_layer_tcp = {"TCP", d_tcp_decode, nullptr, tcp_hlen, nullptr, 0};
const d_layer_t d_layer_icmp = {"ICMP",    d_icmp_decode, icmp_compare,
                                icmp_hlen, icmp_rows,     count(icmp_rows)};
namespace {
// The four code layers share their decoder, key and header length and differ just in name and
// table. They lie in the unnamed namespace again so that they define the objects declared above
// icmp_rows.
const d_layer_t d_layer_type3 = {"Type 3",  d_icmp_code_decode, code_compare,
                                 code_hlen, type3_rows,         count(type3_rows)};
const d_layer_t d_layer_type5 = {"Type 5",  d_icmp_code_decode, code_compare,
                                 code_hlen, type5_rows,         count(type5_rows)};
const d_layer_t d_layer_type11 = {"Type 11", d_icmp_code_decode, code_compare,
                                  code_hlen, type11_rows,        count(type11_rows)};
const d_layer_t d_layer_type12 = {"Type 12", d_icmp_code_decode, code_compare,
                                  code_hlen, type12_rows,        count(type12_rows)};
// For ICMP types without code texts. It has no rows, so the code is printed as a number and the
// walk then adds its dump.
const d_layer_t d_layer_generic = {"Generic", d_icmp_code_decode, nullptr, code_hlen, nullptr, 0};
}  // namespace

// The lookup has already run, so row may be set even for a frame too short to decode: a SNAP frame
// of 22 bytes has its key at byte 16 but not the 26 bytes needed. The walk then still moves on,
// with len below 0.
void d_ether_decode(const char *, d_text_t *out, const uint8_t *b, int len, const d_row_t *row) {
    bool tagged = ether_tagged(b, len), snap = ether_snap(b, len);
    int need = snap ? 26 : (tagged ? 18 : 14);
    // This test comes before the direct reads below, which check no length. Tagged frames are read
    // up to byte 15 and others up to byte 13, both within need.
    if (len < need) {
        put(out, "ETHER (***INVALID LENGTH %d***):", len < 0 ? 0 : len);
        dump(out, b, min_len(len, len));
        return;
    }
    put(out, "dst<");
    dump(out, b, 6, ':');
    put(out, "> src<");
    dump(out, b + 6, 6, ':');
    put(out, "> %s", snap ? "SNAP Packet " : (tagged ? "Tagged Packet " : "Untagged Packet "));
    // In a tagged frame this is the tag value 0x8100 itself, printed as ProtID, with the two bytes
    // after it as Ctrl. In an untagged frame a value below 0x600 is a length and not a protocol
    // type, so 0x0040 prints as 64 bytes.
    uint32_t type = _shr_get_be16(b + 12);
    if (tagged)
        put(out, "ProtID<0x%04x> Ctrl<0x%04x> ", type, _shr_get_be16(b + 14));
    else if (type < 0x600)
        put(out, "Length<%u-bytes> ", type);
    if (row != nullptr) {
        put(out, "%s", row->text);
    } else {
        // Up to 64 bytes are shown from the start of the frame. The walk sees the same null row
        // and adds its own shorter dump after this one.
        put(out, "* Unknown/Experimental format * ");
        dump(out, b, min_len(64, len));
    }
}

// The row is not used here: the protocol is not named on the IP line, and the next layer's line
// shows what was matched.
void d_ip_decode(const char *, d_text_t *out, const uint8_t *b, int len, const d_row_t *) {
    if (len < 20) {
        put(out, "(***INVALID***):");
        dump(out, b, min_len(len, len));
        return;
    }
    // The first byte packs two fields: 0x45 gives version 4 from the high half and, below, header
    // length 5 from the low half, counted in 32-bit words.
    put(out, "V(%u) src<", b[0] >> 4);
    dotted(out, b + 12, 4, '.');
    put(out, "> dst<");
    dotted(out, b + 16, 4, '.');
    // The multi-byte values are printed raw. The frg-off value is the whole 16-bit field with its
    // flag bits, so a packet with just the don't-fragment bit set shows 16384.
    put(out, "> hl<%u> service-type<%u> tl<%u> id<%u> frg-off<%u> ttl<%u> > chk-sum<0x%04x>",
        b[0] & 0xFu, b[1], _shr_get_be16(b + 2), _shr_get_be16(b + 4), _shr_get_be16(b + 6), b[8],
        _shr_get_be16(b + 10));
}

void d_arp_decode(const char *, d_text_t *out, const uint8_t *b, int len, const d_row_t *row) {
    // The 8 fixed bytes hold the two address sizes and the operation, so nothing further can be
    // located without them.
    if (len < 8) {
        put(out, "ARP (***INVALID***):");
        dump(out, b, min_len(len, len));
        return;
    }
    // Both sizes come from the packet and can be as large as 255, so they cannot be used as they
    // stand to read the addresses. part cuts each one to what is left from its offset, and gives 0
    // when it starts at or past the end.
    int hlen = b[4], plen = b[5];
    // Addresses that run past the remaining length print the bytes that are there.
    auto part = [&](int at, int n) { return at >= len ? 0 : min_len(n, len - at); };
    int at = 8;
    put(out, "%s fmt<%u> src-ha<", row != nullptr ? row->text : "", _shr_get_be16(b));
    // The pointer is held at the end of the data when the offset lies beyond it, even though no
    // bytes are then printed.
    dump(out, b + (at < len ? at : len), part(at, hlen), ':');
    // The offset moves by the stated size, not by the bytes printed, so later addresses keep their
    // place. With len 20 and sizes 6 and 4, the addresses start at 8, 14, 18 and 24 and print 6,
    // 4, 2 and 0 bytes.
    at += hlen;
    put(out, "> src_pa<");
    dotted(out, b + (at < len ? at : len), part(at, plen), ':');
    at += plen;
    put(out, "> tar_ha<");
    dump(out, b + (at < len ? at : len), part(at, hlen), ':');
    at += hlen;
    put(out, "> tar_pa<");
    dotted(out, b + (at < len ? at : len), part(at, plen), ':');
    put(out, ">");
}

void d_tcp_decode(const char *, d_text_t *out, const uint8_t *b, int len, const d_row_t *) {
    // 20 bytes is the fixed TCP header, and the last read below ends at byte 19. No bytes are
    // dumped here, because the walk does that after TCP anyway.
    if (len < 20) {
        put(out, "*Invalid Length for TCP packet* %d-bytes", len < 0 ? 0 : len);
        return;
    }
    // Off is the upper half of byte 12, the header length in 32-bit words, so 0x50 prints 5.
    put(out, "sPort<%u> dPort<%u> Seq<%u> Ack<%u> Off<%u> Flags<0x%02x=", _shr_get_be16(b),
        _shr_get_be16(b + 2), _shr_get_be32(b + 4), _shr_get_be32(b + 8), b[12] >> 4, b[13]);
    bool first = true;
    // Walks the six low bits and names those that are set: 0x12 has bits 1 and 4 and prints
    // SYN,ACK. The upper two bits have no name in the list and show just in the hex value.
    for (int i = 0; i < 6; i++) {
        if (!(b[13] & (1u << i))) continue;
        put(out, "%s%s", first ? "" : ",", tcp_flag_names[i]);
        first = false;
    }
    put(out, "> Csum<0x%04x> Urp<0x%04x", _shr_get_be16(b + 16), _shr_get_be16(b + 18));
}

// The ICMP layers have no too-short text of their own: they print the IP layer's.
void d_icmp_decode(const char *, d_text_t *out, const uint8_t *b, int len, const d_row_t *row) {
    // Two bytes are enough, as this layer prints just the type and code. The 8-byte minimum is
    // tested by the code layer that follows on the same data.
    if (len < 2) {
        put(out, "(***INVALID***):");
        dump(out, b, min_len(len, len));
        return;
    }
    put(out, "Type-%u (", b[0]);
    if (row != nullptr)
        put(out, "%s) Code-%u ", row->text, b[1]);
    else
        put(out, "INVALID) ");
}

void d_icmp_code_decode(const char *, d_text_t *out, const uint8_t *b, int len,
                        const d_row_t *row) {
    // The checksum and the four bytes after it are read without further checks, so the full 8-byte
    // ICMP header must be there.
    if (len < 8) {
        put(out, "(***INVALID***):");
        dump(out, b, min_len(len, len));
        return;
    }
    // A null row is normal for the generic layer, which then prints the numeric fields alone.
    if (row != nullptr) put(out, " (%s)", row->text);
    put(out, "Code <%u> Checksum <0x%04x> hun <", b[1], _shr_get_be16(b + 2));
    dump(out, b + 4, 4);
    put(out, "> ");
}

// Fills out with the decoded text and prints nothing itself. It returns 0 even when a layer is too
// short or unknown, because that is reported in the text, and -1 for a kind it does not know. A
// room of at least 2 is needed for any text to appear.
int d_packet_vformat(const char *prefix, char *out, d_packet_kind kind, const uint8_t *data,
                     int length, int room) {
    d_text_t text = {out, out + room};
    const d_layer_t *layer = nullptr;
    switch (kind) {
        // Kinds 1 and 5 are decoded alike, as Ethernet frames. The kind selects where the walk
        // starts, so IP, TCP and ARP data can be given without the headers in front.
        case 1:
        case 5:
            layer = &d_layer_ether;
            break;
        case 2:
            layer = &d_layer_ip;
            break;
        case 3:
            layer = &d_layer_tcp;
            break;
        case 4:
            layer = &d_layer_arp;
            break;
        default:
            // The message goes into the caller's buffer although the call fails. d_packet_format
            // does not print it, since it prints on 0 alone.
            put(&text, "****** Invalid type ******");
            return -1;
    }
    d_decode_layer(prefix, &text, layer, data, length);
    return 0;
}

// Builds the whole text in one temporary buffer, prints it in a single call and frees it again. A
// result of -1 means either that the allocation failed or that the kind is unknown, and in both
// cases nothing is printed.
int d_packet_format(const char *prefix, d_packet_kind kind, const uint8_t *data, int length) {
    char *buf = static_cast<char *>(std::malloc(D_PACKET_BUFSZ));
    if (buf == nullptr) return -1;
    size_t n = std::strlen(prefix);
    // An overlong prefix is cut so that the NUL still fits, which also keeps the room passed on
    // below at 1 or more.
    if (n > D_PACKET_BUFSZ - 1) n = D_PACKET_BUFSZ - 1;
    std::memcpy(buf, prefix, n);
    // This NUL is needed even though the decoder adds its own: with a room of 1 put writes
    // nothing, and the buffer would otherwise have no end.
    buf[n] = '\0';
    // The decoded text starts on the NUL just written, which joins it to the prefix. Its room is
    // what the prefix left: a 5-character prefix leaves D_PACKET_BUFSZ - 5.
    int rv =
        d_packet_vformat(prefix, buf + n, kind, data, length, static_cast<int>(D_PACKET_BUFSZ - n));
    if (rv == 0) printk("%s\n", buf);
    std::free(buf);
    return rv;
}

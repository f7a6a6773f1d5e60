// The diagnostic layer's test frame and its checks, prints and dumps, and the packet buffer test
// of the register menus.
#include "diag/switch/testFrame.h"

#include <cstring>

#include "diag/switch/packet.h"
#include "diag/switch/regTools.h"
#include "diag/switch/startup.h"
#include "sal/shared/macaddr.h"
#include "soc/drv/control.h"

namespace {

using dswdiag::textf;

// Frame offsets: destination 0 to 5, source 6 to 11, tag 12 to 15, length 16 and 17, payload from
// 18, then four trailer bytes. The packet number shares offset 18 with the first payload byte, so
// kNumberAt and kHeader must stay equal.
constexpr int kNumberAt = 18;  // the packet number, the first payload byte
constexpr int kHeader = 18;    // addresses, VLAN tag and length
constexpr int kTrailer = 4;    // room for the frame check sequence
const uint8_t kDst[6] = {0x00, 0x00, 0x00, 0x03, 0x00, 0x01};
const uint8_t kSrc[6] = {0x00, 0x00, 0x03, 0x00, 0x00, 0x00};

// The received length of a slot: its receive descriptor's transfer count.
int rxLength(int unit, int slot) {
    // The slot's descriptor is dereferenced directly, so callers validate the slot first.
    return int(SOC_DCB(unit)->xfercount_get(diag_rx_dv[slot]->dv_dcb));
}

bool bothValid(int unit, int rxSlot, int txSlot) {
    return diag_slot_valid(unit, rxSlot) && diag_slot_valid(unit, txSlot);
}

// Checks one address of both frames; 1 when equal.
int checkAddress(const char *what, const uint8_t *rx, const uint8_t *tx) {
    if (std::memcmp(rx, tx, 6) == 0) return 1;
    char r[18], t[18];
    format_macaddr(r, rx);
    format_macaddr(t, tx);
    textf("%s Mac Mismatch rx=%s tx=%s\n", what, r, t);
    return 0;
}

// Fills and compares one buffer of every slot; false on any difference (each one printed).
bool fillAndCompare(uint8_t *const *bufs, const char *kind, uint8_t value) {
    bool ok = true;
    for (int s = 0; s < DIAG_PKT_SLOTS; ++s) {
        // The volatile pointer makes each comparison read the buffer again instead of letting the
        // compiler reuse the value just written.
        const volatile uint8_t *p = bufs[s];
        for (int i = 0; i < diag_pkt_size[s]; ++i) {
            if (p[i] == value) continue;
            textf("Error %s Packet %02d @ %04d %02x != %02x\n", kind, s, i, p[i], value);
            ok = false;
        }
    }
    return ok;
}

}  // namespace

// `start` must be below `plen`, because the index wraps only after a byte is read. With plen 3 and
// start 2, five bytes take pattern positions 2, 0, 1, 2, 0.
void diag_pattern_fill(uint8_t *dst, int count, const uint8_t *pattern, int plen, int start) {
    int at = start;
    for (int i = 0; i < count; ++i) {
        dst[i] = pattern[at];
        if (++at >= plen) at = 0;
    }
}

int diag_packet_init(int unit, int slot, int len, const uint8_t *pattern, int plen) {
    if (!diag_slot_valid(unit, slot)) return -1;
    // Without a pattern there is nothing to fill the payload from.
    if (pattern == nullptr || plen <= 0) return -1;
    // A payload of 64 needs a slot of at least 64 + 18 + 4 = 86 bytes.
    if (len < 0 || diag_pkt_size[slot] < len + kHeader + kTrailer) {
        textf("bad packet size\n");
        return -1;
    }
    uint8_t *p = diag_tx_pkt[slot];
    std::memcpy(p, kDst, 6);
    std::memcpy(p + 6, kSrc, 6);
    // Tag type 0x8100 with VLAN 1, then the payload length, high byte first: 64 becomes 00 40.
    const uint8_t tag[6] = {0x81, 0x00, 0x00, 0x01, uint8_t(len >> 8), uint8_t(len)};
    std::memcpy(p + 12, tag, sizeof tag);
    // The slot number shifts the pattern, so neighbouring slots can carry different payloads: with
    // plen 8, slot 3 starts at pattern byte 3 and slot 9 at 0.
    diag_pattern_fill(p + kHeader, len, pattern, plen, slot < plen ? slot : 0);
    std::memset(p + kHeader + len, 0, kTrailer);
    // This must follow the fill, which has just put a pattern byte here. With an empty payload it
    // lands in the trailer, which is zero already.
    p[kNumberAt] = 0;
    // The checks and the dump take the sent frame's length, trailer included, from here.
    diag_tx_len[slot] = uint16_t(len + kHeader + kTrailer);
    return 0;
}

int diag_packet_check_mac(int unit, int rxSlot, int txSlot) {
    if (!bothValid(unit, rxSlot, txSlot)) return 0;
    const uint8_t *rx = diag_rx_pkt[rxSlot], *tx = diag_tx_pkt[txSlot];
    // Both addresses are compared before the results are combined, so a wrong destination does not
    // hide a wrong source.
    const int dst = checkAddress("DST", rx, tx);
    const int src = checkAddress("SRC", rx + 6, tx + 6);
    return dst & src;
}

int diag_packet_check_id(int unit, int rxSlot, int txSlot) {
    if (!bothValid(unit, rxSlot, txSlot)) return 0;
    const uint8_t r = diag_rx_pkt[rxSlot][kNumberAt], t = diag_tx_pkt[txSlot][kNumberAt];
    if (r == t) return 1;
    textf("ID Mismatch pkt=%d rx=%02x pkt=%d tx=%02x\n", rxSlot, r, txSlot, t);
    return 0;
}

int diag_packet_check_data(int unit, int rxSlot, int txSlot) {
    if (!bothValid(unit, rxSlot, txSlot)) return 0;
    const uint8_t *rx = diag_rx_pkt[rxSlot], *tx = diag_tx_pkt[txSlot];
    // The trailer is left out of the comparison: for a stored length of 86, offsets 18 to 81 are
    // compared. Only the first difference is printed, and a wrong packet number shows up here too,
    // at offset 18.
    for (int i = kNumberAt; i < diag_tx_len[txSlot] - kTrailer; ++i) {
        if (rx[i] == tx[i]) continue;
        textf("Data Mismatch @ %d pkt=%d rx=%02x pkt=%d tx=%02x\n", i, rxSlot, rx[i], txSlot,
              tx[i]);
        return 0;
    }
    return 1;
}

int diag_packet_check(int unit, int rxSlot, int txSlot) {
    if (!bothValid(unit, rxSlot, txSlot)) return -1;
    int rv = 0;
    const int rxLen = rxLength(unit, rxSlot), txLen = diag_tx_len[txSlot];
    // Only a shorter received frame is an error; a longer one passes. The message prints both
    // lengths in hex, so 86 appears as 56.
    if (rxLen < txLen) {
        textf("Length Mismatch pkt=%d tx=%02x pkt=%d rx=%02x\n", txSlot, txLen, rxSlot, rxLen);
        rv = -1;
    }
    // A mismatch does not end the checks, so one call reports all the fields that differ. With
    // nothing received, only the length is reported.
    if (rxLen > 0) {
        if (!diag_packet_check_mac(unit, rxSlot, txSlot)) rv = -1;
        if (!diag_packet_check_id(unit, rxSlot, txSlot)) rv = -1;
        if (!diag_packet_check_data(unit, rxSlot, txSlot)) rv = -1;
    }
    return rv;
}

void diag_packet_print(const char *title, const uint8_t *frame, int len, int rows) {
    textf("%s", title);
    if (len < 1) {
        textf("Zero Length Packet\n");
        return;
    }
    char dst[18], src[18];
    format_macaddr(dst, frame);
    format_macaddr(src, frame + 6);
    textf("dst [%s] src [%s] len=%d\n", dst, src, len);
    // A tagged frame's header runs to offset 18, taking in the length field; an untagged one ends
    // at 14.
    const int h = (frame[12] << 8 | frame[13]) == 0x8100 ? 18 : 14;
    textf("    hdr [");
    for (int i = 12; i < h; ++i) textf("%02x ", frame[i]);
    textf("]\n");
    const int limit = rows < 0 ? 256 : rows;
    int at = h, row = 0;
    // Only full rows are printed here. A tagged frame of 86 bytes has 68 after its header: four
    // rows, with four bytes left over.
    for (; row < limit && len - at >= 16; ++row, at += 16) {
        const uint8_t *b = frame + at;
        textf(
            "    %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x "
            "%02x\n",
            b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
            b[14], b[15]);
    }
    // The leftover bytes count as a row, so with `rows` 4 that frame's last four bytes are not
    // printed.
    if (row < limit) {
        textf("    ");
        for (; at < len; ++at) textf("%02x ", frame[at]);
    }
    textf("\n");
}

int diag_packet_show(int unit, int rxSlot, int *len, int rows) {
    if (!diag_slot_valid(unit, rxSlot)) return -1;
    dcb_t *d = diag_rx_dv[rxSlot]->dv_dcb;
    const int n = rxLength(unit, rxSlot);
    // The frame is read at the address held in the descriptor, not through diag_rx_pkt as in the
    // checks.
    diag_packet_print("", static_cast<const uint8_t *>(SOC_DCB(unit)->addr_get(unit, d)), n, rows);
    if (len != nullptr) *len = n;
    return 0;
}

int diagDSW_packet_dump(int unit, int rxSlot, int txSlot) {
    // Both slots are validated before anything is printed, so one bad slot suppresses the whole
    // dump.
    if ((txSlot >= 0 && !diag_slot_valid(unit, txSlot)) ||
        (rxSlot >= 0 && !diag_slot_valid(unit, rxSlot)))
        return -1;
    if (txSlot >= 0) diag_packet_print("TX  ", diag_tx_pkt[txSlot], diag_tx_len[txSlot], -1);
    if (rxSlot >= 0) diag_packet_print("RX  ", diag_rx_pkt[rxSlot], rxLength(unit, rxSlot), -1);
    return 0;
}

// Overwrites all transmit and receive slots to their full size, so frames built earlier are lost
// while their diag_tx_len entries remain.
diagResult diagDSW_packet_test(int unit, uint8_t pattern) {
    if (!diag_slot_valid(unit, 0)) return FAILED;
    for (int s = 0; s < DIAG_PKT_SLOTS; ++s) {
        std::memset(diag_tx_pkt[s], pattern, diag_pkt_size[s]);
        std::memset(diag_rx_pkt[s], pattern, diag_pkt_size[s]);
    }
    // Both directions are compared before the verdict, so transmit errors do not keep receive
    // errors from being printed.
    const bool tx = fillAndCompare(diag_tx_pkt, "TX", pattern);
    const bool rx = fillAndCompare(diag_rx_pkt, "RX", pattern);
    return tx && rx ? PASSED : FAILED;
}

int diag_packet_id_get(int unit, int bound, int rxSlot, int *out) {
    if (!diag_slot_valid(unit, rxSlot)) return -1;
    const int len = rxLength(unit, rxSlot);
    // The number at offset 18 exists only from a length of 19 up.
    if (len <= kNumberAt) {
        textf("    ERROR : RX Packet %d len %d\n", rxSlot, len);
        if (out != nullptr) *out = -1;
        return -1;
    }
    const int number = diag_rx_pkt[rxSlot][kNumberAt];
    // Stored before the range test, so the caller gets an out-of-range number along with the -1. A
    // short frame stores -1 instead, and an invalid slot leaves *out untouched.
    if (out != nullptr) *out = number;
    if (number >= bound) {
        textf("    ERROR : TX Packet %2d out of range\n", number);
        return -1;
    }
    return 0;
}

// The chip model's trunk, L2 multicast and stack-port stage.
#include "host/chip/trunk_stage.h"

#include "host/chip/chip_layout.h"
#include "host/chip/sbus.h"
#include "host/chip/schan.h"

namespace chip {
namespace {

namespace L = layout;
namespace tg = layout::mem::TRUNK_GROUP;

// The hash code under which hash() takes source and destination MAC.
constexpr uint32_t kRtagBothMacs = 3;

struct Addresses {
    uint32_t group = SbusBlocks::tableAddress("TRUNK_GROUP", 0);
    uint32_t bitmap = SbusBlocks::tableAddress("TRUNK_BITMAP", 0);
    uint32_t sourceMap = SbusBlocks::tableAddress("SOURCE_TRUNK_MAP_TABLE", 0);
    uint32_t blockMask = SbusBlocks::tableAddress("NONUCAST_TRUNK_BLOCK_MASK", 0);
    uint32_t l2mc = SbusBlocks::tableAddress("L2MC", 0);
    uint32_t modport = SbusBlocks::tableAddress("MODPORT_MAP", 0);
    uint32_t hashControl = SbusBlocks::registerAddress("HASH_CONTROL");
};

// Looked up by name at the first call and kept, so that frames don't pay for the lookups.
const Addresses &addr() {
    static const Addresses a;
    return a;
}

// Collects a field of up to 32 bits one bit at a time, so it may cross a word boundary: with bp 30
// and len 4, bits 30 and 31 of e[0] become bits 0 and 1, and bits 0 and 1 of e[1] become bits 2
// and 3.
uint32_t bits(const uint32_t *e, L::Field f) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < f.len; ++i) {
        const uint32_t b = f.bp + i;
        v |= uint64_t(e[b / 32] >> (b % 32) & 1u) << i;
    }
    return uint32_t(v);
}

// A 54-bit port bitmap held as its low and high fields.
uint64_t bitmap(const uint32_t *e, L::Field lo, L::Field hi) {
    return uint64_t(bits(e, hi)) << 32 | bits(e, lo);
}

// Takes the running value and returns the new one, so separate fields chain as if they were
// contiguous bytes. The most significant bit goes first.
uint16_t crc16(uint16_t crc, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i] << 8);
        for (int k = 0; k < 8; ++k) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The offset of the IPv4 header after the tags, or 0 for a frame that carries none.
size_t ipv4At(const std::vector<uint8_t> &f) {
    // The first type field follows the two MACs. Each tag moves it on by 4: an untagged IPv4 frame
    // gives 14, a single-tagged one 18.
    size_t at = 12;
    while (f.size() >= at + 4) {
        const uint16_t type = uint16_t(f[at] << 8 | f[at + 1]);
        if (type == 0x8100 || type == 0x9100) {
            at += 4;
            continue;
        }
        return type == 0x0800 && f.size() >= at + 2 + 20 ? at + 2 : 0;
    }
    return 0;
}

}  // namespace

uint16_t TrunkStage::hash(const std::vector<uint8_t> &f, uint32_t rtag) {
    uint16_t crc = 0xffff;
    // Too short for both MACs: the initial value is returned, so such frames share one hash.
    if (f.size() < 12) return crc;
    // A real header offset is at least 14, so 0 can stand for none; codes 4 to 6 then fall back to
    // the MACs.
    const size_t ip = rtag >= 4 && rtag <= 6 ? ipv4At(f) : 0;
    // Codes 0 and 7 match neither list and leave the hash at 0xffff, which picks trunk slot 7
    // unless the ingress port is mixed in.
    const bool src = rtag == 1 || rtag == 3 || rtag == 4 || rtag == 6;
    const bool dst = rtag == 2 || rtag == 3 || rtag == 5 || rtag == 6;
    if (ip != 0) {
        // The addresses lie at bytes 12 and 16 of the IPv4 header. Source goes before destination,
        // since the CRC depends on the order.
        if (src) crc = crc16(crc, &f[ip + 12], 4);
        if (dst) crc = crc16(crc, &f[ip + 16], 4);
    } else {
        if (src) crc = crc16(crc, &f[6], 6);
        if (dst) crc = crc16(crc, &f[0], 6);
    }
    return crc;
}

TrunkStage::Verdict TrunkStage::stage(SbusBlocks &b, int port, const std::vector<uint8_t> &frame,
                                      const L2Engine::Decision &d) {
    // The handles are found once and reused, so later calls must pass the same blocks; the held
    // bus also guards found_.
    if (!found_) {
        int index = 0;
        h_.group = b.findTable(addr().group, &index);
        h_.bitmap = b.findTable(addr().bitmap, &index);
        h_.sourceMap = b.findTable(addr().sourceMap, &index);
        h_.blockMask = b.findTable(addr().blockMask, &index);
        h_.l2mc = b.findTable(addr().l2mc, &index);
        h_.modport = b.findTable(addr().modport, &index);
        h_.hashControl = b.registerAt(addr().hashControl);
        found_ = true;
    }
    Verdict v;
    {
        const uint32_t hc = h_.hashControl != nullptr ? h_.hashControl->value : 0;
        const bool usePort = L::reg::HASH_CONTROL::UC_TRUNK_HASH_USE_SRC_PORT.get(hc) != 0;
        auto frameHash = [&](uint32_t rtag) {
            uint16_t h = hash(frame, rtag);
            // Continues the CRC over one more byte. This applies to each use of frameHash, the
            // block-mask pick below included.
            if (usePort) {
                const uint8_t p = uint8_t(port);
                h = crc16(h, &p, 1);
            }
            return h;
        };
        // A module's stack port: bit b of MODPORT_MAP is port b + 1.
        auto stackPort = [&](uint32_t module) {
            uint32_t e[1] = {};
            b.entryOf(h_.modport, module & 63, e);
            const uint32_t map = L::mem::MODPORT_MAP::VADUR_PORT_BITMAP.get(e[0]);
            // The lowest set bit wins: a map of 3 gives port 1, 2 gives port 2, and 0 gives -1,
            // which the caller turns into a drop.
            for (int bit = 0; bit < 2; ++bit) {
                if (map >> bit & 1u) return bit + 1;
            }
            return -1;
        };
        // Starts as the L2 stage's module; a trunk member on another module replaces it.
        int module = d.module;
        if (d.trunk >= 0) {
            uint32_t e[3] = {};
            b.entryOf(h_.group, uint32_t(d.trunk) & 31, e);
            static const L::Field kPorts[8] = {tg::PORT0, tg::PORT1, tg::PORT2, tg::PORT3,
                                               tg::PORT4, tg::PORT5, tg::PORT6, tg::PORT7};
            static const L::Field kModules[8] = {tg::MODULE0, tg::MODULE1, tg::MODULE2,
                                                 tg::MODULE3, tg::MODULE4, tg::MODULE5,
                                                 tg::MODULE6, tg::MODULE7};
            // The low three bits pick one of the eight slots, and the port and module must come
            // from the same slot.
            const int slot = frameHash(bits(e, tg::RTAG)) & 7;
            const uint32_t m = bits(e, kModules[slot]);
            if (m == d.ownModule) {
                v.egress = int(bits(e, kPorts[slot]));
            } else {
                module = int(m);
            }
        }
        // Runs after the trunk choice, so a remote member takes the same way out as a plain remote
        // destination. With own module 0, member module 5 and a map of 2, the frame leaves by port
        // 2.
        if (module >= 0 && uint32_t(module) != d.ownModule) {
            v.egress = stackPort(uint32_t(module));
            v.drop = v.egress < 0;
        }
        if (d.l2mc >= 0) {
            uint32_t e[2] = {};
            b.entryOf(h_.l2mc, uint32_t(d.l2mc) & 255, e);
            namespace mc = L::mem::L2MC;
            // Set even for an entry that is not VALID: ports then stays 0 and the frame has no
            // group port, which differs from an unknown group.
            v.group = true;
            if (bits(e, mc::VALID)) v.ports = bitmap(e, mc::PORT_BITMAP_LO, mc::PORT_BITMAP_HI);
        }
        // The frame's own trunk, when it entered by a member.
        uint32_t s[1] = {};
        // The table has 64 entries per module: own module 1 and port 5 read entry 69.
        b.entryOf(h_.sourceMap, (d.ownModule & 15) * 64 + uint32_t(port), s);
        namespace stm = L::mem::SOURCE_TRUNK_MAP_TABLE;
        // Port 0 is the CPU, which is no trunk member.
        if (port > 0 && stm::PORT_TYPE.get(s[0]) == 1) {
            uint32_t e[2] = {};
            b.entryOf(h_.bitmap, stm::TGID.get(s[0]), e);
            namespace tb = L::mem::TRUNK_BITMAP;
            v.blocked |= bitmap(e, tb::TRUNK_BITMAP_LO, tb::TRUNK_BITMAP_HI);
        }
        // Non-unicast: one block-mask entry keeps all but one member of each trunk away.
        if (d.egress < 0 && v.egress < 0 && !v.drop) {
            // Neither the L2 stage nor the code above chose a single port, so this is a flood or a
            // group. The mask is added to the ports already blocked for the frame's own trunk.
            uint32_t e[2] = {};
            b.entryOf(h_.blockMask, frameHash(kRtagBothMacs) & 15u, e);
            namespace bm = L::mem::NONUCAST_TRUNK_BLOCK_MASK;
            v.blocked |= bitmap(e, bm::BLOCK_MASK_LO, bm::BLOCK_MASK_HI);
        }
    }
    return v;
}

}  // namespace chip

// The L2 block's engines: the L2 stage, aging, the per-port age engine and the modification FIFO.
#include "host/chip/l2_engine.h"

#include <chrono>
#include <cstdio>

#include "host/chip/chip.h"
#include "host/chip/chip_layout.h"
#include "host/chip/l2_hash.h"
#include "host/chip/schan.h"
#include "host/os/internal/host_cpu.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

namespace L = layout;
namespace l2x = layout::mem::L2X;
namespace l2u = layout::mem::L2_USER_ENTRY;
namespace fifo = layout::mem::L2_MOD_FIFO;
namespace ppa = layout::reg::PER_PORT_AGE_CONTROL;
namespace aux = layout::reg::AUX_ARB_CONTROL;

// Sizes in 32-bit words of one entry in each table; they size the local buffers handed to entryAt,
// tableEntry and setTableEntry, so they have to match the table layouts.
constexpr int kL2xWords = 3;
constexpr int kL2uWords = 5;
constexpr int kUserEntries = 128;
constexpr int kFifoWords = 4;
constexpr int kPortTabWords = 3;
constexpr int kSlots = l2hash::kSlots;
constexpr uint32_t kDataBits = 91;  // entry bits 0-90: all but the hit bits

// Gathers up to 64 bits one at a time, lowest first, so a field may straddle words: bp 30 with len
// 4 takes bits 30 and 31 of word 0, then bits 0 and 1 of word 1. The get below reads a single word
// and cannot do that.
uint64_t getBits(const uint32_t *e, uint32_t bp, uint32_t len) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < len; ++i) {
        uint32_t b = bp + i;
        v |= uint64_t(e[b / 32] >> (b % 32) & 1u) << i;
    }
    return v;
}

// The counterpart of getBits: it sets or clears just the len bits from bp, so neighbouring fields
// survive and bits of v above len are ignored.
void setBits(uint32_t *e, uint32_t bp, uint32_t len, uint64_t v) {
    for (uint32_t i = 0; i < len; ++i) {
        uint32_t b = bp + i;
        uint32_t bit = 1u << (b % 32);
        e[b / 32] = (v >> i & 1u) ? (e[b / 32] | bit) : (e[b / 32] & ~bit);
    }
}

// A field of an entry that lies within one word.
uint32_t get(const uint32_t *e, L::Field f) {
    return f.get(e[f.bp / 32]);
}
// Clears the field before merging the new value, so old bits do not linger and the word's other
// fields keep theirs.
void put(uint32_t *e, L::Field f, uint32_t v) {
    e[f.bp / 32] = (e[f.bp / 32] & ~f.mask()) | f.put(v);
}

// The address fills bits 0-47 of an L2X entry: word 0, then the low half of word 1. The upper half
// of word 1 belongs to other fields and is masked off.
uint64_t macOf(const uint32_t *e) {
    return uint64_t(e[1] & 0xffffu) << 32 | e[0];
}

// The first byte on the wire ends up in bits 40-47, so the group bit of an address is bit 40 of
// the result. The caller must make sure that at + 6 bytes exist; stage does so by its size check.
uint64_t frameMac(const std::vector<uint8_t> &f, size_t at) {
    uint64_t v = 0;
    for (size_t i = 0; i < 6; ++i) v = v << 8 | f[at + i];
    return v;
}

// The S-bus addresses the engines use, found once.
struct Addresses {
    uint32_t l2x = SbusBlocks::tableAddress("L2X", 0);
    uint32_t user = SbusBlocks::tableAddress("L2_USER_ENTRY", 0);
    uint32_t fifo = SbusBlocks::tableAddress("L2_MOD_FIFO", 0);
    uint32_t portTab = SbusBlocks::tableAddress("PORT_TAB", 0);
    uint32_t macBlock = SbusBlocks::tableAddress("MAC_BLOCK", 0);
    uint32_t iportTab = SbusBlocks::tableAddress("IPORT_TABLE", 0);
    uint32_t trunkMap = SbusBlocks::tableAddress("SOURCE_TRUNK_MAP_TABLE", 0);
    uint32_t ageTimer = SbusBlocks::registerAddress("L2_AGE_TIMER");
    uint32_t hashControl = SbusBlocks::registerAddress("HASH_CONTROL");
    uint32_t ppa = SbusBlocks::registerAddress("PER_PORT_AGE_CONTROL");
    uint32_t aux = SbusBlocks::registerAddress("AUX_ARB_CONTROL");
    uint32_t fifoCnt = SbusBlocks::registerAddress("L2_MOD_FIFO_CNT");
    int entries = 8192;
};

// Built at the first call, and the language makes that initialisation happen once even if several
// threads arrive together. Later calls skip the look-ups by name.
const Addresses &addr() {
    static const Addresses a;
    return a;
}

// Starting from 0 means a register that the call leaves unset reads as 0.
uint32_t reg(SbusBlocks &b, uint32_t a) {
    uint32_t v = 0;
    b.registerValue(a, &v);
    return v;
}

// The entry's destination bits (PORT_TGID with T, and MODULE_ID): bits 67-77.
uint32_t destinationOf(const uint32_t *e) {
    // Port 5 on module 2 gives 5 | 2 << 7 = 261; trunk 3 on module 2 carries the T bit 0x40 as
    // well and gives 0x143. learnSource and portAge build their destinations in the same form so
    // they can compare them directly.
    return get(e, l2x::PORT_TGID) | get(e, l2x::MODULE_ID) << 7;
}

// A slot of the key's bucket holding it, and the first free slot.
struct Slot {
    // Index within the bucket, -1 for none. The entry array is filled only as far as scanBucket
    // reads, so slots after a match hold indeterminate values.
    int match = -1;
    int free = -1;
    uint32_t entry[kSlots][kL2xWords];
};

std::string macText(uint64_t mac) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", unsigned(mac >> 40 & 0xff),
                  unsigned(mac >> 32 & 0xff), unsigned(mac >> 24 & 0xff),
                  unsigned(mac >> 16 & 0xff), unsigned(mac >> 8 & 0xff), unsigned(mac & 0xff));
    return text;
}

// At a time scale that makes age periods shorter than this, a pass every so long of host time.
constexpr auto kMinHostPass = std::chrono::milliseconds(20);

}  // namespace

// The thread starts last, once the members are constructed and lastPass_ has its start time,
// because run uses them at once.
L2Engine::L2Engine(SchanEngine &sbus) : sbus_(sbus) {
    lastPass_ = host::targetNanos();
    thread_ = std::thread([this] { run(); });
}

// The flag is set under m_ so that run cannot check it, miss the change and then go to sleep. The
// join has to come before the members the thread uses are destroyed.
L2Engine::~L2Engine() {
    {
        std::lock_guard<std::mutex> g(m_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void L2Engine::powerOn() {
    clearFaults();
    // These two counters belong to the FIFO state that fifoAppend and serve change, so they are
    // cleared with the bus held.
    sbus_.withBus([&](SbusBlocks &) {
        lockedCount_ = 0;
        waiting_ = 0;
        return 0;
    });
    {
        std::lock_guard<std::mutex> g(m_);
        lastPass_ = host::targetNanos();
        // A value unlike the last setting makes agingDue treat the timer register as newly written
        // and start a full period from now.
        lastTimer_ = 0xffffffffu;
    }
    // Called after the lock on m_ is released, because settingChanged takes the same mutex.
    settingChanged();
}

// Leaves a flag behind besides the wake-up: if the thread is busy with a pass and not waiting, run
// finds settingLook_ set and looks again before it sleeps.
void L2Engine::settingChanged() {
    {
        std::lock_guard<std::mutex> g(m_);
        settingLook_ = true;
    }
    cv_.notify_all();
}

void L2Engine::clearFaults() {
    hang_ = 0;
}

// Replaces the count of passes still to hang rather than adding to it; serve counts it down.
void L2Engine::hangAge(int count) {
    hang_ = count;
}

// Answers from waiting_, the copy of the FIFO count that fifoAppend and the unlock in serve keep,
// so the bus need not be taken here.
uint32_t L2Engine::pendingSources() const {
    return waiting_ > 0 ? L::IRQ_ARL_DMA_XFER : 0u;
}

void L2Engine::refreshSources() {
    sbus_.refreshSources();
}

// A disabled FIFO never counts as full, so learning and aging go on without records. With it
// enabled, callers ask this before they change an entry and leave the entry alone when there is no
// room, so that no insert, move or delete goes unrecorded.
bool L2Engine::fifoFull(SbusBlocks &b) {
    if (!aux::L2_MOD_FIFO_ENABLE.get(reg(b, addr().aux))) return false;
    return int(L::reg::L2_MOD_FIFO_CNT::NUM_OF_ENTRIES.get(reg(b, addr().fifoCnt))) >= kFifoDepth;
}

// The count register doubles as the next write position: with count 3 the record goes to entry 3
// and the count becomes 4. Nothing is written when the FIFO is disabled or full. The bus must be
// held, since count and record change together.
void L2Engine::fifoAppend(SbusBlocks &b, uint32_t oper, uint32_t index, const uint32_t *entry) {
    if (!aux::L2_MOD_FIFO_ENABLE.get(reg(b, addr().aux))) return;
    uint32_t count = L::reg::L2_MOD_FIFO_CNT::NUM_OF_ENTRIES.get(reg(b, addr().fifoCnt));
    if (int(count) >= kFifoDepth) return;
    uint32_t rec[kFifoWords] = {};
    put(rec, fifo::OPER, oper);
    put(rec, fifo::ENTRY_IDX, index % kSlots);
    put(rec, fifo::BUCKET_IDX, index / kSlots);
    // The 91 data bits go over in parts of 32, 32 and 27 bits, as WR_DATA need not start on a word
    // boundary. The hit bits above them are left out.
    for (uint32_t part = 0; part < kDataBits; part += 32) {
        uint32_t len = kDataBits - part < 32 ? kDataBits - part : 32;
        setBits(rec, fifo::WR_DATA.bp + part, len, getBits(entry, part, len));
    }
    b.setTableEntry(addr().fifo + count, rec, kFifoWords);
    b.setRegisterValue(addr().fifoCnt, count + 1);
    // Kept in step with the count register; this is what makes pendingSources report the FIFO.
    waiting_ = int(count + 1);
}

L2Engine::Decision L2Engine::stage(int port, const std::vector<uint8_t> &frame, uint32_t vlan,
                                   bool learn) {
    bool changed = false;
    // The whole decision runs under one hold of the bus, so no other bus user changes the tables
    // between the source and destination look-ups. The interrupt sources are refreshed only after
    // withBus has returned.
    const Decision d =
        sbus_.withBus([&](SbusBlocks &b) { return stage(b, port, frame, vlan, learn, &changed); });
    if (changed) refreshSources();
    return d;
}

// Keeps pointers to the table stores so that a frame does not search for them by address. found
// turns true only when all seven look-ups succeed; until then stage tries again at each call and
// floods the frame.
void L2Engine::FrameTables::find(SbusBlocks &b) {
    int index = 0;
    l2x = b.findTable(addr().l2x, &index);
    user = b.findTable(addr().user, &index);
    portTab = b.findTable(addr().portTab, &index);
    iportTab = b.findTable(addr().iportTab, &index);
    trunkMap = b.findTable(addr().trunkMap, &index);
    macBlock = b.findTable(addr().macBlock, &index);
    hashControl = b.registerAt(addr().hashControl);
    found = l2x != nullptr && user != nullptr && portTab != nullptr && iportTab != nullptr &&
            trunkMap != nullptr && macBlock != nullptr && hashControl != nullptr;
}

// The valid L2_USER_ENTRY entries in index order, decoded again once the table changed.
const std::vector<L2Engine::UserEntry> &L2Engine::userEntries(SbusBlocks &b) {
    // The table must have been found already. Its change count shows whether the decoded list is
    // still current, and userValid_ covers the first call, when there is no list to compare with.
    const uint64_t now = SbusBlocks::changesOf(*tables_.user);
    if (userValid_ && now == userChanges_) return users_;
    users_.clear();
    for (int i = 0; i < kUserEntries; ++i) {
        uint32_t u[kL2uWords];
        b.entryAt(*tables_.user, i, u);
        if (!get(u, l2u::VALID)) continue;
        // The low 48 bits of MASK cover the MAC address and the next 12 the VLAN. A mask bit of 1
        // means that bit is compared.
        const uint64_t mask = getBits(u, l2u::MASK.bp, l2u::MASK.len);
        UserEntry e;
        e.macMask = mask & 0xffffffffffffull;
        e.vlanMask = uint32_t(mask >> 48) & 0xfffu;
        e.mac = getBits(u, l2u::MAC_ADDR.bp, l2u::MAC_ADDR.len);
        e.vlan = uint32_t(getBits(u, l2u::VLAN_ID.bp, l2u::VLAN_ID.len));
        e.bpdu = get(u, l2u::BPDU) != 0;
        e.cpu = get(u, l2u::CPU) != 0;
        e.discard = get(u, l2u::DST_DISCARD) != 0;
        e.module = get(u, l2u::MODULE_ID);
        e.portTgid = get(u, l2u::PORT_TGID);
        users_.push_back(e);
    }
    userChanges_ = now;
    userValid_ = true;
    return users_;
}

// A bucket's slots up to the key's (the first that holds it), and the first free one before it:
// a key found needs no free slot, so the slots after it are not read.
[[gnu::always_inline]] static inline void scanBucket(SbusBlocks &b,
                                                     const SbusBlocks::TableStore &l2xTable,
                                                     uint32_t bucket, uint64_t mac, uint32_t vlan,
                                                     Slot *s) {
    // With slot 0 taken by another key, slot 1 empty and slot 2 holding the key, this ends with
    // free 1 and match 2. If the key is absent, every slot is read and free is the lowest empty
    // one, or -1 for a full bucket.
    for (int i = 0; i < kSlots && s->match < 0; ++i) {
        uint32_t *e = s->entry[i];
        b.entryAt(l2xTable, int(bucket) * kSlots + i, e);
        if (get(e, l2x::VALID)) {
            if (macOf(e) == mac && get(e, l2x::VLAN_ID) == vlan) s->match = i;
        } else if (s->free < 0) {
            s->free = i;
        }
    }
}

// The ingress port's learn mode and module id: PORT_TAB, or IPORT_TABLE for the CPU port.
inline L2Engine::Ingress L2Engine::ingressOf(SbusBlocks &b, int port) {
    uint32_t pe[kPortTabWords] = {};
    Ingress in;
    if (port == 0) {
        b.entryAt(*tables_.iportTab, 0, pe);
        in.cml = get(pe, L::mem::IPORT_TABLE::CML);
        // Four bits are taken, so the module id is 0 to 15; getBits is used because it does not
        // care whether the field crosses a word.
        in.modid = uint32_t(getBits(pe, L::mem::IPORT_TABLE::MY_MODID.bp, 4));
    } else if (port < tables_.portTab->entries) {
        b.entryAt(*tables_.portTab, port, pe);
        in.cml = get(pe, L::mem::PORT_TAB::CML);
        in.modid = uint32_t(getBits(pe, L::mem::PORT_TAB::MY_MODID.bp, 4));
    }
    return in;
}

// The source address: its entry's discard and MAC block applied and its hit bit set, or it is
// learned (or moved from another port) by the port's learn mode, with a FIFO record.
inline void L2Engine::learnSource(SbusBlocks &b, int port, uint64_t sa, uint32_t vlan,
                                  int hashSelect, const Ingress &in, Decision *d, bool *changed) {
    uint32_t learnDest = uint32_t(port) | in.modid << 7;
    uint32_t trunkEntry = 0;
    // The map has 64 entries for each module: port 5 of module 2 is entry 2 * 64 + 5 = 133. When
    // the port belongs to a trunk, the address is learned on the trunk and not on the member port,
    // so frames arriving over different members do not make the entry move back and forth.
    b.entryAt(*tables_.trunkMap, int(in.modid * 64 + uint32_t(port)), &trunkEntry);
    if (L::mem::SOURCE_TRUNK_MAP_TABLE::PORT_TYPE.get(trunkEntry) == 1) {
        uint32_t tgid = L::mem::SOURCE_TRUNK_MAP_TABLE::TGID.get(trunkEntry);
        learnDest = tgid | 0x40u | in.modid << 7;  // T is bit 6 of PORT_TGID
    }
    // Kept bucket 0 is for source addresses and 1 for destinations, so the two look-ups of a frame
    // do not push each other out.
    const uint32_t bucket = keptBucket(0, sa, vlan, hashSelect);
    Slot s;
    scanBucket(b, *tables_.l2x, bucket, sa, vlan, &s);
    uint32_t *hit = s.match >= 0 ? s.entry[s.match] : nullptr;
    bool move = false;
    if (hit != nullptr) {
        // The look-up goes on after a discard, so the entry still gets its hit bit and stays alive
        // against aging.
        if (get(hit, l2x::SRC_DISCARD)) d->drop = true;
        if (const uint32_t n = get(hit, l2x::MAC_BLOCK_INDEX); n != 0) {
            uint32_t mb[2] = {};
            b.entryAt(*tables_.macBlock, int(n), mb);
            d->blocked = uint64_t(get(mb, L::mem::MAC_BLOCK::MAC_BLOCK_MASK_HI)) << 32 |
                         get(mb, L::mem::MAC_BLOCK::MAC_BLOCK_MASK_LO);
        }
        if (destinationOf(hit) == learnDest) {
            // Written only when the bit is clear. An unconditional write would move the table's
            // change count with each frame, and stage could never reuse its last decision.
            if (!get(hit, l2x::HITSA)) {
                put(hit, l2x::HITSA, 1);
                b.setTableEntry(addr().l2x + bucket * kSlots + uint32_t(s.match), hit, kL2xWords);
            }
        } else if (!get(hit, l2x::STATIC_BIT)) {
            // A static entry is not moved: the frame from the other port leaves it as it is and
            // returns below without learning.
            move = true;
        }
    }
    if (hit != nullptr && !move) return;
    // What follows reads the FIFO's state too: such a frame's decision is not kept.
    learnLooked_ = true;
    // The learn modes: 0 and 4 learn; 1, 4, 5 copy to the CPU; 1 and 3 drop; 2 and 5 forward
    // without learning.
    const uint32_t cml = in.cml;
    if (cml == 1 || cml == 4 || cml == 5) d->toCpu = true;
    if (cml == 1 || cml == 3) d->drop = true;
    // A move overwrites the entry in place; a new address takes the first free slot. In a full
    // bucket slot is -1 and the address is not learned, as no entry is pushed out for it.
    int slot = move ? s.match : s.free;
    if ((cml == 0 || cml == 4) && slot >= 0 && !fifoFull(b)) {
        // Built from zero for a move too, so only the fields set here survive. Being a 48-bit
        // address, sa leaves the upper half of word 1 clear for them.
        uint32_t e[kL2xWords] = {uint32_t(sa), uint32_t(sa >> 32), 0};
        put(e, l2x::VLAN_ID, vlan);
        put(e, l2x::PORT_TGID, learnDest & 0x7fu);
        put(e, l2x::MODULE_ID, learnDest >> 7);
        put(e, l2x::VALID, 1);
        put(e, l2x::HITSA, 1);
        uint32_t index = bucket * kSlots + uint32_t(slot);
        b.setTableEntry(addr().l2x + index, e, kL2xWords);
        fifoAppend(b, move ? kOperReplace : kOperInsert, index, e);
        *changed = true;
    }
}

// The destination by the user table: the lowest valid matching entry decides. False when none
// matches.
inline bool L2Engine::userDestination(SbusBlocks &b, uint64_t da, uint32_t vlan, uint32_t modid,
                                      Decision *d) {
    // userEntries keeps index order, so the first match is the lowest entry. The XOR leaves the
    // differing bits and the mask picks those that count: a vlanMask of 0 matches any VLAN.
    for (const UserEntry &u : userEntries(b)) {
        if (((u.mac ^ da) & u.macMask) != 0 || ((u.vlan ^ vlan) & u.vlanMask) != 0) continue;
        d->bpdu = u.bpdu;
        if (u.cpu) {
            d->toCpu = true;
            d->drop = true;  // to the CPU alone
        } else if (u.discard) {
            d->drop = true;
        } else if (u.module == modid && !(u.portTgid & 0x40u)) {
            // Bit 0x40 of portTgid is the T bit. Without it and on the ingress module, the value
            // is a local port number; in the other cases flood is set together with the trunk or
            // module that narrows it down.
            d->egress = int(u.portTgid);
        } else {
            d->flood = true;
            if (u.portTgid & 0x40u) {
                d->trunk = int(u.portTgid & 0x1fu);
            } else {
                d->module = int(u.module);
            }
        }
        return true;
    }
    return false;
}

// The destination by the L2 table: its hit bit set; unknown, dropped, to the CPU, or a port,
// trunk, module or group for the trunk stage.
inline void L2Engine::tableDestination(SbusBlocks &b, uint64_t da, uint32_t vlan, int hashSelect,
                                       uint32_t modid, Decision *d) {
    const uint32_t bucket = keptBucket(1, da, vlan, hashSelect);
    Slot s;
    scanBucket(b, *tables_.l2x, bucket, da, vlan, &s);
    // A miss floods the frame and is marked unknown, which sets it apart from the known group,
    // trunk and module cases below that set flood as well.
    if (s.match < 0) {
        d->flood = true;
        d->unknown = true;
        return;
    }
    uint32_t *hit = s.entry[s.match];
    d->l3 = get(hit, l2x::L3) != 0;
    // As with HITSA, a bit already set is not written again, so repeated frames leave the change
    // count alone.
    if (!get(hit, l2x::HITDA)) {
        put(hit, l2x::HITDA, 1);
        b.setTableEntry(addr().l2x + bucket * kSlots + uint32_t(s.match), hit, kL2xWords);
    }
    // Checked before the CPU bit, so a discarding entry does not send a copy to the CPU.
    if (get(hit, l2x::DST_DISCARD)) {
        d->drop = true;
        return;
    }
    if (get(hit, l2x::CPU)) d->toCpu = true;
    // Bit 40 is the group bit of the first byte, set in 01:00:5e:00:00:01 for example. It is
    // tested ahead of T and MODULE_ID because a group entry is read through its L2MC_PTR instead.
    if (da >> 40 & 1u) {
        d->flood = true;
        d->l2mc = int(get(hit, l2x::L2MC_PTR));
    } else if (get(hit, l2x::T)) {
        d->flood = true;
        d->trunk = int(get(hit, l2x::TGID) & 0x1fu);
    } else if (get(hit, l2x::MODULE_ID) != modid) {
        d->flood = true;
        d->module = int(get(hit, l2x::MODULE_ID));
    } else {
        d->egress = int(get(hit, l2x::PORT_TGID));
    }
}

L2Engine::Decision L2Engine::stage(SbusBlocks &b, int port, const std::vector<uint8_t> &frame,
                                   uint32_t vlan, bool learn, bool *changed) {
    Decision d;
    // Both addresses take the first 12 bytes. A shorter frame has none to look up or learn, so it
    // is flooded as unknown.
    if (frame.size() < 12) {
        d.flood = true;
        d.unknown = true;
        return d;
    }
    if (!tables_.found) tables_.find(b);
    if (!tables_.found) {
        d.flood = true;
        d.unknown = true;
        return d;
    }
    const uint64_t da = frameMac(frame, 0);
    const uint64_t sa = frameMac(frame, 6);
    vlan &= 0xfffu;
    // A frame like the last one, while nothing the stage reads has changed since, is decided as
    // that one was: that one wrote nothing (a hit bit or an entry learned moves L2X's count).
    const FrameTables &t = tables_;
    // The change counts are taken before anything is looked up or written. The comparison with
    // changes[0] further down relies on that to tell whether this frame wrote to L2X.
    const Memo::Key key{da,
                        sa,
                        port,
                        vlan,
                        learn,
                        t.hashControl->value,
                        {SbusBlocks::changesOf(*t.l2x), SbusBlocks::changesOf(*t.user),
                         SbusBlocks::changesOf(*t.portTab), SbusBlocks::changesOf(*t.iportTab),
                         SbusBlocks::changesOf(*t.trunkMap), SbusBlocks::changesOf(*t.macBlock)}};
    if (memo_.valid && memo_.key == key) return memo_.d;
    const int hashSelect = int(L::reg::HASH_CONTROL::L2_AND_VLAN_MAC_HASH_SELECT.get(key.hc));
    const Ingress in = ingressOf(b, port);
    d.ownModule = in.modid;
    learnLooked_ = false;
    // Source: group addresses are never learned.
    if (learn && !(sa >> 40 & 1u)) learnSource(b, port, sa, vlan, hashSelect, in, &d, changed);
    // A frame dropped at its source gets no destination look-up, so it sets no HITDA. The L2 table
    // is consulted only when no user entry matched.
    if (!d.drop && !userDestination(b, da, vlan, in.modid, &d))
        tableDestination(b, da, vlan, hashSelect, in.modid, &d);
    // For a steady flow to a known address, the first frame may set HITDA and is not kept; the
    // second writes nothing and is kept; the third is answered from the memo. Storing the first
    // would hold a key whose L2X count is already out of date.
    memo_.valid = !learnLooked_ && SbusBlocks::changesOf(*t.l2x) == key.changes[0];
    if (memo_.valid) {
        memo_.key = key;
        memo_.d = d;
    }
    return d;
}

// The bucket depends on nothing but the address, VLAN and hash selection, so comparing these three
// is enough and table changes never make it stale.
uint32_t L2Engine::keptBucket(int which, uint64_t mac, uint32_t vlan, int hashSelect) {
    Kept &k = kept_[which];
    if (k.mac != mac || k.vlan != vlan || k.select != hashSelect) {
        k = {mac, vlan, hashSelect, l2hash::bucketOf(mac, vlan, hashSelect)};
    }
    return k.bucket;
}

// Every L2X entry, with one look-up of the table.
static std::vector<uint32_t> wholeTable(SbusBlocks &b) {
    // A copy: the passes below write their changes to the table itself and visit each index once,
    // so they do not meet their own writes.
    std::vector<uint32_t> t(size_t(addr().entries) * kL2xWords, 0);
    b.tableEntries(addr().l2x, t.data(), kL2xWords, addr().entries);
    return t;
}

// An address goes at the second pass after its last frame. Learned with HITSA set, it has the bit
// cleared by the first pass and, if no frame from it sets the bit again, is deleted by the next.
// HITDA alone does not keep an entry. Static entries stay and only lose their hit bits. Returns
// the number deleted.
int L2Engine::agePassLocked(SbusBlocks &b) {
    int removed = 0;
    std::vector<uint32_t> table = wholeTable(b);
    for (int i = 0; i < addr().entries; ++i) {
        uint32_t *e = &table[size_t(i) * kL2xWords];
        if (!get(e, l2x::VALID)) continue;
        if (!get(e, l2x::STATIC_BIT) && !get(e, l2x::HITSA)) {
            // Without room for the delete record the entry stays, hit bits unchanged, and the next
            // pass tries it again.
            if (fifoFull(b)) continue;
            // The record is made from the copy in e, so it carries the entry as it was before the
            // slot is emptied.
            fifoAppend(b, kOperDelete, uint32_t(i), e);
            const uint32_t empty[kL2xWords] = {};
            b.setTableEntry(addr().l2x + uint32_t(i), empty, kL2xWords);
            ++removed;
        } else if (get(e, l2x::HITSA) || get(e, l2x::HITDA)) {
            put(e, l2x::HITSA, 0);
            put(e, l2x::HITDA, 0);
            b.setTableEntry(addr().l2x + uint32_t(i), e, kL2xWords);
        }
    }
    return removed;
}

int L2Engine::agePass() {
    int removed = sbus_.withBus([&](SbusBlocks &b) { return agePassLocked(b); });
    refreshSources();
    return removed;
}

// One sweep over the table that deletes by destination (mode 0), VLAN (mode 1) or both (mode 2);
// any other mode matches nothing. Unlike aging it ignores the hit bits, and static entries go too
// unless EXCL_STATIC is set.
void L2Engine::portAge(SbusBlocks &b, uint32_t control) {
    const uint32_t mode = ppa::PPA_MODE.get(control);
    const bool exclStatic = ppa::EXCL_STATIC.get(control) != 0;
    const uint32_t dest = ppa::TGID_PORT.get(control) | ppa::MODULE_ID.get(control) << 7;
    const uint32_t vlan = ppa::VLAN_ID.get(control);
    std::vector<uint32_t> table = wholeTable(b);
    for (int i = 0; i < addr().entries; ++i) {
        const uint32_t *e = &table[size_t(i) * kL2xWords];
        if (!get(e, l2x::VALID)) continue;
        bool byDest = destinationOf(e) == dest;
        bool byVlan = get(e, l2x::VLAN_ID) == vlan;
        bool match = mode == 0 ? byDest : mode == 1 ? byVlan : mode == 2 ? byDest && byVlan : false;
        if (!match || (exclStatic && get(e, l2x::STATIC_BIT))) continue;
        if (fifoFull(b)) continue;
        fifoAppend(b, kOperDelete, uint32_t(i), e);
        const uint32_t empty[kL2xWords] = {};
        b.setTableEntry(addr().l2x + uint32_t(i), empty, kL2xWords);
    }
}

uint64_t L2Engine::opcodes() const {
    return opcodeBit(L::WRITE_REG_CMD);
}

// Acts on register writes before the storage takes them, with the address in msg[1] and the value
// in msg[2]. It returns false on every path, so the write still reaches the storage, with msg[2]
// as changed here.
bool L2Engine::serve(SbusBlocks &b, uint32_t *msg, int words, bool *) {
    if (words < 3 || L::SCHAN_HEADER::OPCODE.get(msg[0]) != L::WRITE_REG_CMD) return false;
    if (msg[1] == addr().ppa && ppa::START.get(msg[2])) {
        if (hang_ > 0) {
            --hang_;  // START stays set, COMPLETE never rises
            return false;
        }
        portAge(b, msg[2]);
        // The sweep is already done, so the stored value has START clear and COMPLETE set, and
        // firmware that polls the register finds the pass finished at its first read.
        msg[2] = (msg[2] & ~ppa::START.mask()) | ppa::COMPLETE.mask();
        return false;  // the storage takes the finished value
    }
    if (msg[1] == addr().ageTimer) {
        // The thread reads the setting with the bus held: after the storage has taken it.
        settingChanged();
        return false;
    }
    if (msg[1] == addr().aux) {
        // The storage has not taken the write yet, so the register still gives the old lock bit;
        // comparing it with the new one finds the two edges. A write that leaves the bit as it was
        // changes nothing in the FIFO.
        const bool was = aux::L2_MOD_FIFO_LOCK.get(reg(b, addr().aux)) != 0;
        const bool now = aux::L2_MOD_FIFO_LOCK.get(msg[2]) != 0;
        uint32_t count = L::reg::L2_MOD_FIFO_CNT::NUM_OF_ENTRIES.get(reg(b, addr().fifoCnt));
        // Remembers how many records the reader can see at the lock; fifoAppend may add more
        // behind them while the lock is held.
        if (!was && now) lockedCount_ = int(count);
        if (was && !now) {
            // The records read under the lock leave; later ones move to the front.
            uint32_t gone = uint32_t(lockedCount_) < count ? uint32_t(lockedCount_) : count;
            // Locked at 5 records and unlocked at 7, gone is 5: records 5 and 6 move to 0 and 1,
            // entries 2 to 6 are emptied and the count becomes 2. Going upwards is what keeps a
            // record from being overwritten before it has been moved.
            for (uint32_t i = 0; i + gone < count; ++i) {
                uint32_t rec[kFifoWords];
                b.tableEntry(addr().fifo + i + gone, rec, kFifoWords);
                b.setTableEntry(addr().fifo + i, rec, kFifoWords);
            }
            const uint32_t empty[kFifoWords] = {};
            for (uint32_t i = count - gone; i < count; ++i) {
                b.setTableEntry(addr().fifo + i, empty, kFifoWords);
            }
            b.setRegisterValue(addr().fifoCnt, count - gone);
            waiting_ = int(count - gone);
            lockedCount_ = 0;
        }
    }
    return false;
}

bool L2Engine::agingDue(uint64_t *dueAt, std::chrono::steady_clock::time_point *hostAt) {
    *dueAt = UINT64_MAX;
    *hostAt = std::chrono::steady_clock::time_point::max();
    // The bus is taken and released before m_ is locked. serve calls settingChanged, which locks
    // m_, with the bus held, so taking the bus under m_ here could deadlock.
    uint32_t timer = sbus_.withBus([&](SbusBlocks &b) { return reg(b, addr().ageTimer); });
    uint64_t now = host::targetNanos();
    std::lock_guard<std::mutex> g(m_);
    uint32_t seconds = L::reg::L2_AGE_TIMER::AGE_VAL.get(timer);
    const bool on = L::reg::L2_AGE_TIMER::AGE_ENA.get(timer) && seconds != 0;
    const uint64_t period = uint64_t(seconds) * 1000000000ull;
    if (timer != lastTimer_ || !on) {
        // A new setting, or aging off: the period starts again.
        lastTimer_ = timer;
        // Without this, time that passed under the old setting or with aging off would count
        // towards the new period and could bring a pass at once.
        lastPass_ = now;
        if (on) *dueAt = lastPass_ + period;
        return false;
    }
    *dueAt = lastPass_ + period;
    if (now - lastPass_ < period) return false;
    // At a time scale that makes periods shorter than kMinHostPass, a pass that often.
    const auto host = std::chrono::steady_clock::now();
    // Here the pass is put off, not dropped: lastPass_ stays, and hostAt tells run to wake by host
    // time, as the target time has already come.
    if (host - lastHostPass_ < kMinHostPass) {
        *dueAt = UINT64_MAX;
        *hostAt = lastHostPass_ + kMinHostPass;
        return false;
    }
    lastHostPass_ = host;
    // Moving on by a period instead of to now keeps lateness from adding up. With a 300 s period
    // and lastPass_ 0, a pass at 310 s leaves 300 and the next is due at 600; a pass at 950 s
    // would leave 650 s outstanding, so the count restarts at 950.
    lastPass_ += period;
    if (now - lastPass_ >= period) lastPass_ = now;  // far behind: no burst of passes
    return true;
}

// Holds m_ except around agingDue and agePass, which take the bus, and agingDue also locks m_
// itself.
void L2Engine::run() {
    host::TargetTimeWait wait(m_, cv_);
    std::unique_lock<std::mutex> lk(m_);
    uint64_t dueAt = UINT64_MAX;
    auto hostAt = std::chrono::steady_clock::time_point::max();
    settingLook_ = true;  // the first look reads the setting
    while (!stop_) {
        // Awake when a pass falls due or the setting may have changed (a write of the timer, a
        // reset); a change of the time base wakes it too. An idle board's host sleeps in between.
        if (!settingLook_) wait.until(lk, dueAt, hostAt);
        if (stop_) break;
        // Cleared before the setting is read. A write that arrives during the look sets it again
        // and causes another look; clearing it afterwards would lose that write.
        settingLook_ = false;
        lk.unlock();
        // After a pass dueAt still names the period just served, so the next turn of the loop
        // comes round at once and agingDue works out the following due time.
        if (agingDue(&dueAt, &hostAt)) agePass();
        lk.lock();
    }
}

// A negative vlan lists all valid entries. The table is copied and formatted under one hold of the
// bus, so the lines show a single moment.
std::string L2Engine::listing(int vlan) {
    return sbus_.withBus([&](SbusBlocks &b) {
        std::string out;
        std::vector<uint32_t> table = wholeTable(b);
        for (int i = 0; i < addr().entries; ++i) {
            const uint32_t *e = &table[size_t(i) * kL2xWords];
            if (!get(e, l2x::VALID)) continue;
            if (vlan >= 0 && get(e, l2x::VLAN_ID) != uint32_t(vlan)) continue;
            char line[160];
            std::snprintf(line, sizeof(line), "%d %s vlan %u modid %u %s %u%s hitda %u hitsa %u\n",
                          i, macText(macOf(e)).c_str(), get(e, l2x::VLAN_ID),
                          get(e, l2x::MODULE_ID), get(e, l2x::T) ? "trunk" : "port",
                          get(e, l2x::T) ? get(e, l2x::TGID) & 0x3fu : get(e, l2x::PORT_TGID),
                          get(e, l2x::STATIC_BIT) ? " static" : "", get(e, l2x::HITDA),
                          get(e, l2x::HITSA));
            out += line;
        }
        return out;
    });
}

board::ControlCommand L2Engine::command() {
    return {"l2", "[age | VLAN]",
            "lists the valid L2 entries (of one VLAN) with destination and hit bits, or runs one "
            "aging pass now",
            [this](const std::vector<std::string> &w) -> std::string {
                if (w.size() == 1) return listing(-1);
                if (w.size() == 2 && w[1] == "age") {
                    // Runs on the caller's thread and leaves lastPass_ alone, so the scheduled
                    // passes keep their times.
                    return "aged " + std::to_string(agePass());
                }
                uint32_t vlan = 0;
                // VLAN ids have 12 bits, so 4095 is the highest accepted; a larger number or other
                // words return the usage text.
                if (w.size() == 2 && parseNumber(w[1], &vlan) && vlan <= 0xfff) {
                    return listing(int(vlan));
                }
                return command().usage();
            }};
}

std::vector<FaultWord> L2Engine::faultWords() {
    return {{"l2-age-hang", "[N]", "the next N per-port age passes (default 1) never complete",
             [this](const std::vector<std::string> &a) -> std::optional<std::string> {
                 std::optional<int> n = countArgument(a);
                 // An argument that is not a count gives nullopt and leaves the present hang count
                 // as it is.
                 if (!n) return std::nullopt;
                 hangAge(*n);
                 return "l2-age-hang " + std::to_string(*n);
             }}};
}

}  // namespace chip

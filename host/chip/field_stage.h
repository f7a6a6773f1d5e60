// The pipeline's field-processor stage, on the tables the S-channel writes. Chosen here where the
// chip's documentation is silent:
// - it sees frames of a front port whose PORT_TAB.FILTER_ENABLE is 1, after the VLAN and
//   spanning-tree stages and the L2 lookup, whose decision it may change; learning is not
//   affected, and CPU frames (with or without a module header) pass it by;
// - each slice's key is built from the port's four codes in FP_PORT_FIELD_SEL through the model's
//   own copy of the selector tables (a code without a row gives zeros), with IP_TYPE (0 non-IP, 1
//   IPv4 without options, 3 with options, 2 IPv6) and VADUR_PKT 0; a slice takes part while its
//   FP_SLICE_ENABLE slice and lookup enables are set;
// - row i of slice s hits when VALID is 3, bit i of FP_SLICE_ENTRY_PORT_SEL[port x 8 + s] is set
//   and the key agrees under the masks; slices joined by FP_SLICE_CONFIG (double: even s and s + 1,
//   triple: s to s + 2 from a multiple of 4) hit at row i only together, each slice's policy row
//   then applying. The slices of one virtual group of FP_SLICE_MAP are one list: its first hit in
//   virtual-slice order, then row order. Between groups the hit on the lower virtual slice wins
//   each action both set (as the lower row does within a group); other actions of every hit apply;
// - actions: DROP, COPY_TO_CPU, PACKET_REDIRECTION, CHANGE_PRIORITY with NEWPRI, CHANGE_DSCP_TOS
//   with NEWDSCP_TOS, MIRROR with IM_/EM_MTP_INDEX, and L3SW_CHANGE_MACDA_OR_VLAN with its next
//   hop; the pipeline carries them out (host/chip/pipeline.h). A chained entry acts as a plain one;
// - user-defined fields: word w of UDF u is the 4 bytes at 4 x offset - 2 from the frame's first
//   byte (plus the IPv4 options' length with the row's ADD_IPV4_OPTIONS), the offset from the
//   FP_UDF_OFFSET row of the frame's format (32 x tags + 8 x L2 format + IP code: 0 IPv4, 1 IPv6,
//   2 IPv4 in IPv4, 3 IPv6 in IPv4, 4 any other frame); past the frame, 0. UserDefined0 is UDF1
//   with word 0 most significant. The EtherType and IP-protocol match registers are storage;
// - RangeCheck: bit h is 1 when FP_RANGE_CHECK row h has ENABLE and the frame is TCP or UDP (not
//   a later fragment) with its source (SOURCE_DESTINATION_SELECT 1) or destination port within
//   LOWER_BOUNDS to UPPER_BOUNDS;
// - meters: a hit whose policy has METER_PAIR_MODE meters with the pair at FP_METER_TABLE rows
//   slice x 128 + 2 x METER_INDEX_EVEN (peak) and + 2 x METER_INDEX_ODD + 1 (committed). A bucket
//   holds BUCKETCOUNT / 2 bits when its row is written, at most 32768 x 2^BUCKETSIZE, refills by
//   REFRESHCOUNT x 64 kbit/s of target time while AUX_ARB_CONTROL.FP_REFRESH_ENABLE is 1, and a
//   frame in profile takes its bits (FCS included). Mode 1: the meter METER_TEST_EVEN/_ODD names
//   decides green or red, the one of METER_UPDATE_* gives the bits; 2 and 3: past peak red, past
//   committed yellow, else green; 6 and 7 (REFRESH_MODE 1): the committed bucket's overflow fills
//   the peak bucket, green from committed, yellow from peak, else red; 0: green. The
//   colour-aware modes act as the blind ones;
// - colour: RP_* and YP_* (drop, copy to CPU, DSCP) act on red and yellow frames and win over the
//   policy's own action of the same kind; GREEN_TO_PID and the drop precedences are not modelled;
// - counting: a hit whose COUNTER_MODE is not 0 adds 1 (with bit 3 the frame's bytes) to
//   FP_COUNTER_TABLE row slice x 128 + 2 x COUNTER_INDEX + n, n by the mode and the colour: 1 all
//   in 0, 2 all in 1, 3 red in 0 and the others in 1, 4 green in 0 and the others in 1, 5 green
//   in 0 and red in 1, 6 green in 0 and yellow in 1, 7 red in 0 and yellow in 1.
// Rows, codes and modes are decoded again only when their tables' change counts move, and a
// frame reads only the fields its port's candidate rows look at. A slice's rows that differ only
// in a prefix of one run of key bits (host and route rules on the destination address) are found
// by one search of the run's bounds (a run of at most 63 bits) or one walk down a tree over it,
// however many there are; the first hit is the one the row order gives, as when every row is
// tried. Slices that hold only such rows, of one shape over runs with the same top (routes that
// the routing code spreads over slices by their lengths), are searched together: one search
// gives each slice's first row. A port's frame whose keys are those of the port's last frame takes
// that frame's hits and verdict again while no table they came from changed and no hit meters; its
// counters advance as for any hit.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/chip/l2_engine.h"
#include "host/chip/sbus.h"
#include "host/chip/vlan_stage.h"

namespace chip {

class FieldStage {
  public:
    FieldStage() = default;

    // What the stage sees of a frame besides its bytes (with the FCS).
    struct Input {
        int port = 0;                       // the front port it entered
        const uint32_t *portTab = nullptr;  // its PORT_TAB entry (four words)
        const VlanStage::Ingress *in = nullptr;
        const L2Engine::Decision *l2 = nullptr;
        // LookupStatus bits set by other stages (the routing stage sets 0x100 for a frame it
        // routes), 0 otherwise.
        uint32_t lookupStatus = 0;
    };
    // What the winning actions ask; each field stays at its "none" value when no hit sets it.
    struct Verdict {
        bool hit = false;    // at least one row hit (and counted)
        bool drop = false;   // DROP 1
        bool keep = false;   // DROP 2: the L2 stage's discard is cancelled too
        bool toCpu = false;  // COPY_TO_CPU 1
        // PACKET_REDIRECTION: 0 none (or cancelled), 1 to `redirect` (REDIRECTION_LO: module in
        // bits 7-10, bit 6 a trunk, the port or TGID below), 3 to the ports of `ports`, 4 only
        // the ports of `ports` among those the frame leaves by.
        int redirectKind = 0;
        uint32_t redirect = 0;
        uint64_t ports = 0;
        // CHANGE_PRIORITY: CosQNew's queue (and CPU class), CosQCpuNew's CPU class, the "New"
        // forms' internal priority (queue and CPU class by the class-of-service maps) and whether
        // the tag takes it too (the packet forms); -1 none.
        int cosq = -1;
        int cpuCos = -1;
        int newPri = -1;
        bool tagPri = false;
        // CHANGE_DSCP_TOS: 1 TOS, 3 DSCP (-1 none) with NEWDSCP_TOS.
        int dscpKind = -1;
        uint32_t dscp = 0;
        int imSlot = -1, emSlot = -1;  // MIRROR bit 0 / bit 1 with their slots
        // L3SW_CHANGE_MACDA_OR_VLAN 1 (the VLAN of next hop changeVlan) and 4 (its MAC, next hop
        // changeMacDa): -1 none. The values 6 (L3Switch) and 7 (its cancel) are the routing
        // stage's: l3Switch holds the winning value (0 none), with the policy's ECMP,
        // ECMP_PTR/ECMP_COUNT or NEXT_HOP_INDEX in l3Ecmp / l3Ptr / l3Count / l3NextHop.
        int changeVlan = -1;
        int changeMacDa = -1;
        int l3Switch = 0;
        bool l3Ecmp = false;
        uint32_t l3Ptr = 0, l3Count = 0, l3NextHop = 0;
    };
    // The stage for a frame, with the bus held (counters advance here): its verdict, kept until
    // the stage's next frame.
    const Verdict &stage(SbusBlocks &b, const Input &input, const std::vector<uint8_t> &frame);
    // The VLAN (ING_L3_NEXT_HOP.VLAN_ID) and the destination MAC (EGR_L3_NEXT_HOP.MAC_ADDRESS)
    // of a next hop, with the bus held; false outside the tables.
    bool nextHopVlan(SbusBlocks &b, int index, uint32_t *vid);
    bool nextHopMac(SbusBlocks &b, int index, uint8_t mac[6]);
    // Off: every candidate row is tried in turn, as the prefix trees below must answer (tests
    // compare the two). On by default.
    void setIndexed(bool on) { indexed_ = on; }

  private:
    struct Row {
        int index;  // in FP_TCAM
        std::array<uint32_t, 6> key, mask;
        uint32_t f4, f4Mask, ipType, ipTypeMask, vadurMask, vadur;
    };
    // The kinds of action a policy sets, one bit each (Policy::acts): a hit applies those that
    // no hit ranked before it has set.
    enum Act : uint32_t {
        kActDrop,
        kActCopy,
        kActRedir,
        kActPri,
        kActDscp,
        kActIm,
        kActEm,
        kActVlan,
        kActMac,
        kActSwitch,
    };
    // A decoded FP_POLICY_TABLE row.
    struct Policy {
        uint32_t acts, pairMode, counterMode, counterIndex, l3, nextHop, ecmp, ecmpPtr, ecmpCount;
        uint32_t drop, copy, redirKind, changePri, dscpKind, mirror;
        uint32_t redirLo, redirHi, newPri, dscp, im, em;
        uint32_t meterEven, meterOdd, testEven, testOdd, updateEven, updateOdd;
        uint32_t rpDrop, rpCopy, rpChangeDscp, rpDscp, ypDrop, ypCopy, ypChangeDscp, ypDscp;
    };
    // What every hit of a row reads (its action kinds, meter and counter, the next hop), with
    // the table's change count it was decoded at: 16 bytes, so that the hits of many rows share
    // few cache lines. The whole row is read only for the other actions and the meters.
    struct Brief {
        uint64_t seen = ~uint64_t(0);
        uint32_t acts : 10 = 0, l3 : 3 = 0, ecmp : 1 = 0, pairMode : 3 = 0, counterMode : 4 = 0,
                        counterIndex : 11 = 0;
        uint32_t nextHop : 16 = 0, ecmpPtr : 11 = 0, ecmpCount : 5 = 0;
    };
    enum Colour : int { kGreen, kYellow, kRed };
    // A meter's bucket, with the FP_METER_TABLE row it was filled from.
    struct Bucket {
        bool seen = false;
        uint32_t writes = 0;  // of its row, when last taken from it
        uint32_t row[2] = {};
        double bits = 0;
        uint64_t last = 0;
    };
    Bucket &bucket(SbusBlocks &b, uint32_t row, uint64_t now, double *cap, double *rate,
                   bool *chained);
    void refill(Bucket &k, double cap, double rate, uint64_t now, double *overflow);
    Colour meter(SbusBlocks &b, int slice, const Policy &p, size_t bytes);
    void find(SbusBlocks &b);
    void decode(SbusBlocks &b);  // when a table's change count moved
    // Row `index`'s brief, its row decoded into policies_ (with the table's change count,
    // `changes`) when the table changed since.
    const Brief &brief(SbusBlocks &b, int index, uint64_t changes);
    const Brief &decodePolicy(SbusBlocks &b, int index, uint64_t changes);
    static uint32_t actsOf(const Policy &p);
    void count(SbusBlocks &b, int slice, const Brief &p, size_t bytes, Colour colour);

    bool found_ = false;
    const SbusBlocks::TableStore *tcam_ = nullptr, *policy_ = nullptr, *portSel_ = nullptr,
                                 *fieldSel_ = nullptr, *sliceMap_ = nullptr, *counters_ = nullptr,
                                 *sourceMap_ = nullptr, *ingNextHop_ = nullptr,
                                 *egrNextHop_ = nullptr, *meters_ = nullptr, *udfOffset_ = nullptr,
                                 *rangeCheck_ = nullptr;
    SbusBlocks::Instance *auxArb_ = nullptr;
    std::vector<Bucket> buckets_;
    SbusBlocks::Instance *sliceConfig_ = nullptr, *sliceEnable_ = nullptr, *vlanCtrl_ = nullptr;
    uint64_t tcamChanges_ = ~uint64_t(0), mapChanges_ = ~uint64_t(0);
    uint32_t configSeen_ = ~0u;
    // Valid rows by slice, in row order; the slices joined to each slice (0 for one that belongs to
    // the slice before it), and the virtual slices' physical slices and groups.
    std::vector<Row> rows_[8];
    // The same by row: bit r of rowBits_[s] set for a valid row r of slice s, at
    // rows_[s][rowAt_[s][r]].
    uint32_t rowBits_[8][4] = {};
    int16_t rowAt_[8][128] = {};
    bool anyRows_ = false;
    int width_[8] = {};
    int vphys_[8] = {}, vgroup_[8] = {};
    // What a frame of one ingress port needs, made again when the rows, the port selections, the
    // field selections or the slice enables change: the rows of each live slice the port
    // selects, and the key's places each slice needs (those under some candidate row's mask),
    // so that a frame's work is that of the fields its port's rows look at.
    // One word of a field's value into the key: word `word` of field `kind` shifted up by
    // `shift` bits from key word `at`, only the bits under `lo` (in key word at) and `hi` (in
    // at + 1) kept, those some candidate row's mask looks at.
    struct Put {
        uint8_t kind;
        uint8_t word;
        uint8_t at;
        uint8_t shift;
        uint32_t lo, hi;
    };
    // A hit: the slices of one joined row and their rows, in slice order.
    struct Hit {
        int slices[3];
        int rows[3];
        int n;
    };
    // The last frame's result on a port: the keys it was found for (every slice the matching
    // reads, but a joint member's, which its lead's key decides), its hits and the verdict they
    // gave, with the policy table's change count. A frame with the same keys has the same hits and,
    // while no hit meters, the same verdict: only its counters move. Kept by the plan, so that a
    // new plan starts without one; the verdict of the port's frame being decided is made in its
    // place.
    struct Memo {
        bool valid = false;
        uint64_t policyChanges = 0;
        uint32_t ipType = 0;
        std::array<uint32_t, 6> keys[8] = {};
        uint32_t f4s[8] = {};
        Hit hits[8] = {};
        int nHits = 0;
        Verdict v;
    };
    struct PortPlan {
        uint64_t made = 0;  // the plan generation it was made at (0: never)
        bool any = false;   // a candidate row in some live slice
        bool live[8] = {};
        bool f4[8] = {};  // the slice's F4 code is 1
        uint32_t cand[8][4] = {};
        Put puts[8][20] = {};
        uint8_t nPuts[8] = {};
        bool udf[8] = {};  // the slice's key takes a user-defined field
        // The slice stands alone and its tree holds every candidate row of the port.
        bool treeOnly[8] = {};
        // ... and every tree row is a candidate: the first hit is the tree's lowest row.
        bool allTree[8] = {};
        // ... and its joint search (below) gives its lowest row.
        bool joint[8] = {};
        uint64_t kinds = 0;  // bit k: some slice's key needs field kind k
        // The slices whose rows can hit, in virtual-slice order, with their groups.
        uint8_t order[8] = {}, group[8] = {};
        int nOrder = 0;
        uint8_t keySlices = 0;   // bit s: the matching reads slice s's key
        uint8_t memoSlices = 0;  // the keys the memo compares: they decide the others
        uint8_t leads = 0;       // the slices searched before the hits are looked for
        // The joint whose one search gives every slice's hit, its lead's key the only one the
        // memo keeps (routes spread over slices by their lengths): the frame's work is that
        // search (-1: none).
        int8_t lean = -1;
        Memo memo;
    };
    void plan(SbusBlocks &b, int port, PortPlan &p);
    PortPlan plans_[64];
    // The steps of a frame through the stage (host/chip/field_stage.cpp): the port's plan, the
    // frame's layout and field values, the match (by one joint's search or row by row: its hits,
    // -1 when the keys are the port's last frame's), the hits' resolution and its actions.
    struct Frame;
    struct Match;
    PortPlan *prepare(SbusBlocks &b, int port);
    void layout(Frame &f) const;
    void values(SbusBlocks &b, uint64_t need, Frame &f) const;
    int matchJoint(Match &m, uint64_t policyChanges) const;
    int matchRows(Match &m, uint64_t policyChanges) const;
    bool resolve(SbusBlocks &b, const Hit *hits, int nHits, uint64_t policyChanges, size_t bytes,
                 Verdict &v);
    static void act(const Policy &p, const Brief &hb, uint32_t kinds, Verdict &v);
    uint64_t planGen_ = 1;
    uint64_t planTcam_ = ~uint64_t(0), planPortSel_ = ~uint64_t(0), planFieldSel_ = ~uint64_t(0),
             planMap_ = ~uint64_t(0);
    uint32_t planEnable_ = ~0u, planConfig_ = ~0u;
    // Per slice, the rows that differ from one another only in one run of key bits (the
    // destination address of host and route rules): the same key and masks outside the run, the
    // same F4, IP_TYPE and VaDur parts, and a mask on the run that is a prefix (its top bits).
    // A binary tree over the run's bits, from its top, holds them at their prefixes' ends, so
    // that a key's matches among them cost one walk down the tree, however many rows there are.
    // Rows of other shapes are tried one by one. Made again with the rows.
    struct Node {
        int32_t child[2] = {-1, -1};
        // The rows whose prefix ends here: their bits at Index::ends[4 x ends] (-1 none while
        // the tree is made, then 0).
        int32_t ends = -1;
        // Once made: the key's next `skip` bits below the one that led here must be `bits` (the
        // first one highest), a chain of nodes without rows taken in one step.
        uint32_t skip = 0, bits = 0;
    };
    // Where a walk stands once the run's top 8 bits are taken: the node to go on from (-1:
    // done), the key bit it is at and the rows passed.
    struct Jump {
        int32_t node;
        uint32_t at;
        uint32_t rows[4];
    };
    struct Group {
        std::array<uint32_t, 6> key, mask;  // outside the run
        uint32_t f4, f4Mask, ipType, ipTypeMask;
        uint32_t words;  // bit w: mask word w is not all zero (the only words compared)
        int32_t root;
        std::vector<Jump> jumps;  // by the run's top 8 bits (none for a shorter run)
        // For a run of at most 63 bits, instead of the walk: the run's values where the set of
        // matching rows changes, ascending from 0, and that set from each value up to the next,
        // so that a key's matches are one search of fixed length.
        std::vector<uint64_t> bounds;
        std::vector<std::array<uint32_t, 4>> spans;
        std::vector<uint8_t> lowest;  // by span: its lowest row (kRows: none)
        // By the run's top `topBits` bits t: the span that holds the run's first value under t
        // (one more entry for the end), so that the search only looks from there over `window`
        // bounds, the most that lie between two of them (bounds ends with `window` bounds above
        // every value, so that the search has one length).
        uint32_t topBits = 0, window = 0;
        std::vector<uint16_t> first;
        // The same window by top value t in words [8 t, 8 t + 8), for a window of at most 8 and
        // a run at most 31 bits longer than its top: word 0 the first span, the others the
        // bounds after it less t's first run value (at most the word's most), so that one read
        // gives them all. Empty: the search above.
        std::vector<uint32_t> buckets;
    };
    struct Index {
        bool on = false;
        uint32_t lo = 0, hi = 0;  // the run: key bits [lo, hi)
        uint32_t rows[4] = {};    // the rows the trees hold
        std::vector<Group> groups;
        std::vector<Node> nodes;
        std::vector<uint32_t> ends;
    };
    void makeIndex(int slice);
    // The slice's tree rows for the run [lo, hi) into x: how many rows it holds.
    int fillIndex(int slice, uint32_t lo, uint32_t hi, Index &x) const;
    // Node n of `from` and what lies below it into `to`, its chains taken in single steps: its
    // index there.
    static int32_t squeeze(const Index &from, int32_t n, Index &to);
    // The group's bounds and spans from its tree (a run of at most 63 bits); its search
    // windows from its bounds.
    static void makeSpans(const Index &x, Group &g);
    static void makeWindows(uint32_t run, Group &g);
    // Down from node n at key bit *at (the bits above it taken), the rows passed into out;
    // before a step that would read bits below `floor` it stops: the node to go on from (-1:
    // the walk is done).
    static int32_t descend(const Index &x, const uint32_t *key, int32_t n, uint32_t *at,
                           uint32_t floor, uint32_t out[4]);
    // Whether a key lies in a group's key and parts outside the run; the span of a group's
    // bounds that holds the key's run; the rows a group's tree walk passes, into out.
    static bool groupMatches(const Group &g, const uint32_t *key, uint32_t f4, uint32_t ipType);
    static size_t spanOf(const Group &g, uint32_t lo, uint32_t hi, const uint32_t *key);
    static void walk(const Index &x, const Group &g, const uint32_t *key, uint32_t out[4]);
    // The rows of the slice's trees that a key (with its F4 and IP_TYPE) matches; the lowest of
    // them (128: none).
    void treeHits(int slice, const uint32_t *key, uint32_t f4, uint32_t ipType,
                  uint32_t out[4]) const;
    int treeLowest(int slice, const uint32_t *key, uint32_t f4, uint32_t ipType) const;
    Index index_[8];
    // Slices whose trees are one group each, searched by bounds over the same run with the same
    // key parts outside it (route rules spread over slices by their lengths): one search of
    // their bounds together gives each one's lowest row. Made again with the rows.
    struct Joint {
        uint8_t slices = 0;  // bit s: slice s
        int lead = 0;        // the member whose run starts lowest: its key is searched
        uint32_t lo = 0, hi = 0;
        Group g;  // the key parts outside the run and the members' bounds (no spans)
        std::vector<std::array<uint8_t, 8>> lowest;  // by span: each member's lowest row
    };
    void makeJoints();
    std::vector<Joint> joints_;
    int8_t jointOf_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool indexed_ = true;
    // Decoded policy rows.
    std::vector<Policy> policies_;
    std::vector<Brief> briefs_;
    uint32_t counterBase_ = 0;
};

// The routing stage's hook into the pipeline around the field stage (none: no routing). The
// pipeline calls it for the frames the field stage sees, with the bus held.
class RoutingHook {
  public:
    virtual ~RoutingHook() = default;
    // The LookupStatus bits of a frame before the field stage (0x100: the frame is routed).
    virtual uint32_t lookupStatus(SbusBlocks &b, const FieldStage::Input &input,
                                  const std::vector<uint8_t> &frame) = 0;
    // After the field stage, for a verdict whose l3Switch is 6 (route by its next hop or
    // multipath group) or 7 (routing cancelled), for the frame of the last lookupStatus (or its
    // copy with another DSCP, of the same layout): the hook may change the destination (*d), the
    // ingress view (*in: VLAN, priority) and give the frame as routed in *rewritten, a buffer
    // kept from frame to frame: true when it did (false: the frame goes on as it is). A routed
    // frame's last four bytes hold the place of its FCS, not computed: the pipeline computes it
    // once, where the frame leaves as it is (an egress that rebuilds the frame for its tag
    // computes its own).
    virtual bool fieldSwitch(SbusBlocks &b, const FieldStage::Input &input,
                             const FieldStage::Verdict &v, const std::vector<uint8_t> &frame,
                             L2Engine::Decision *d, VlanStage::Ingress *in,
                             std::vector<uint8_t> *rewritten) = 0;
};

}  // namespace chip

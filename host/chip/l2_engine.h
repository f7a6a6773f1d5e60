// The L2 block's engines besides its hash commands (host/chip/l2_hash.h), all on the L2X storage
// behind the S-bus:
// - the L2 stage of the pipeline: source learning by the ingress port's PORT_TAB.CML
//   (IPORT_TABLE for the CPU port 0), then the destination from L2_USER_ENTRY (the lowest valid
//   entry agreeing with the DA and VLAN on every MASK bit) or else from L2X; an SA entry with
//   MAC_BLOCK_INDEX n above 0 keeps the frame from the ports of MAC_BLOCK[n];
// - aging: while L2_AGE_TIMER.AGE_ENA, every AGE_VAL seconds of target time (at most every 20 ms
//   of host time) a pass removes the valid non-static entries whose HITSA is clear and clears
//   both hit bits of the rest;
// - the per-port age engine: a PER_PORT_AGE_CONTROL write with START removes the valid entries its
//   PPA_MODE selects (0 MODULE_ID and TGID_PORT, 1 VLAN_ID, 2 both; statics kept with
//   EXCL_STATIC), then reads START 0, COMPLETE 1;
// - the modification FIFO: while AUX_ARB_CONTROL.L2_MOD_FIFO_ENABLE every change of L2X appends a
//   record to L2_MOD_FIFO {OPER, ENTRY_IDX, BUCKET_IDX, WR_DATA = entry bits 0-90} and counts it in
//   L2_MOD_FIFO_CNT (learn 0, move 2, age and per-port removal 3; the hash commands: insert 0, 2 on
//   a replaced key, delete 3); the ARL_DMA_XFER source is pending while records wait. A full FIFO
//   (16) makes inserts and deletes fail, and learning and aging skip. Setting L2_MOD_FIFO_LOCK
//   counts the records; clearing it removes the records counted then, later ones stay.
// Its control command "l2": "l2 age" runs one aging pass now, "l2 [VLAN]" lists the valid entries.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/board/board.h"
#include "host/chip/device.h"
#include "host/chip/sbus.h"

namespace chip {

class SchanEngine;

class L2Engine : public ChipDevice, public SbusAgent {
  public:
    static constexpr int kFifoDepth = 16;
    enum FifoOper : uint32_t { kOperInsert = 0, kOperReplace = 2, kOperDelete = 3 };

    explicit L2Engine(SchanEngine &sbus);
    ~L2Engine() override;
    const char *name() const override { return "L2 engines"; }

    // What the L2 stage decided for one frame.
    struct Decision {
        bool drop = false;   // nothing forwarded (a CPU copy may still go)
        bool toCpu = false;  // a copy to the CPU
        bool flood = false;  // to every other port (trunk, remote, group and unknown destinations)
        int egress = -1;     // one port of this module (0: the CPU through receive DMA)
        bool bpdu = false;   // a BPDU address of L2_USER_ENTRY: for the spanning-tree stage
        uint64_t blocked = 0;  // ports the SA's MAC_BLOCK entry keeps the frame from (bit 0 CPU)
        bool unknown = false;  // no entry for the destination (a DLF for a unicast one)
        bool l3 = false;       // the destination's entry has L3 set (a router's own address)
        // For the trunk stage: a trunk destination's TGID, a destination module other than the
        // own one, a group entry's L2MC_PTR (each -1 when not), and the ingress port's module.
        int trunk = -1;
        int module = -1;
        int l2mc = -1;
        uint32_t ownModule = 0;
    };
    // The L2 stage of a frame (with its FCS) of ingress port `port` (0 for the CPU) in `vlan`;
    // without `learn` (a blocking port) the source is neither learned nor looked at.
    Decision stage(int port, const std::vector<uint8_t> &frame, uint32_t vlan, bool learn = true);
    // The same with the bus held; *changed set when it learned an entry (the caller then
    // refreshes the S-channel's sources once the bus is free).
    Decision stage(SbusBlocks &b, int port, const std::vector<uint8_t> &frame, uint32_t vlan,
                   bool learn, bool *changed);

    // One aging pass now, whatever AGE_ENA says: the entries it removed.
    int agePass();
    // The valid entries (of one VLAN, or all for -1), one line each.
    std::string listing(int vlan);
    board::ControlCommand command();

    // For the hash commands, with the bus held: whether the FIFO is enabled and full, and a record
    // of a change of entry `index` (which holds `entry` before a delete, after an insert).
    bool fifoFull(SbusBlocks &b);
    void fifoAppend(SbusBlocks &b, uint32_t oper, uint32_t index, const uint32_t *entry);
    // The interrupt sources it holds pending (the S-channel's sources follow them).
    uint32_t pendingSources() const;

    // Faults: the next `count` per-port age passes never complete.
    void hangAge(int count);

    // S-bus agent: PER_PORT_AGE_CONTROL, AUX_ARB_CONTROL and L2_AGE_TIMER writes (the storage
    // then takes them).
    uint64_t opcodes() const override;
    bool serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) override;

    void powerOn() override;
    // The age timer's register may hold another setting (its block was reset): the aging thread
    // looks at once. With the bus held or not.
    void settingChanged();
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

  private:
    void run();
    // Whether AGE_ENA is on and AGE_VAL seconds have passed since the last pass; *dueAt: the target
    // time the next pass falls due (UINT64_MAX: none running, or the host's pass limit holds it),
    // *hostAt: the host time the pass limit lets the next one run (else the latest time point).
    bool agingDue(uint64_t *dueAt, std::chrono::steady_clock::time_point *hostAt);
    int agePassLocked(SbusBlocks &b);
    void portAge(SbusBlocks &b, uint32_t control);
    void refreshSources();

    // The tables the L2 stage reads, found on its first frame; the valid user entries decoded
    // (all with the bus held).
    struct FrameTables {
        bool found = false;
        const SbusBlocks::TableStore *l2x = nullptr, *user = nullptr, *portTab = nullptr,
                                     *iportTab = nullptr, *trunkMap = nullptr, *macBlock = nullptr;
        SbusBlocks::Instance *hashControl = nullptr;
        void find(SbusBlocks &b);
    };
    struct UserEntry {
        uint64_t mac, macMask;
        uint32_t vlan, vlanMask;
        bool bpdu, cpu, discard;
        uint32_t module, portTgid;
    };
    const std::vector<UserEntry> &userEntries(SbusBlocks &b);
    // The bucket of a source (which 0) or destination (1) key, kept from the last frame's: a
    // stream's frames repeat their addresses.
    uint32_t keptBucket(int which, uint64_t mac, uint32_t vlan, int hashSelect);
    struct Kept {
        uint64_t mac = ~uint64_t(0);
        uint32_t vlan = ~0u;
        int select = -1;
        uint32_t bucket = 0;
    };
    Kept kept_[2];

    // The frame stage's steps: the ingress port's learn mode (CML) and module id, the source
    // learned, the destination by the user table (false when no entry matches) or the L2 table.
    // Inlined into the stage, which runs them once a frame.
    struct Ingress {
        uint32_t cml = 0, modid = 0;
    };
    [[gnu::always_inline]] Ingress ingressOf(SbusBlocks &b, int port);
    [[gnu::always_inline]] void learnSource(SbusBlocks &b, int port, uint64_t sa, uint32_t vlan,
                                            int hashSelect, const Ingress &in, Decision *d,
                                            bool *changed);
    [[gnu::always_inline]] bool userDestination(SbusBlocks &b, uint64_t da, uint32_t vlan,
                                                uint32_t modid, Decision *d);
    [[gnu::always_inline]] void tableDestination(SbusBlocks &b, uint64_t da, uint32_t vlan,
                                                 int hashSelect, uint32_t modid, Decision *d);

    // The last frame's decision and what it was made of: its addresses, port, VLAN, whether it
    // learned, HASH_CONTROL, and the change counts of L2X, L2_USER_ENTRY, PORT_TAB, IPORT_TABLE,
    // SOURCE_TRUNK_MAP_TABLE and MAC_BLOCK; kept only for a frame whose stage wrote nothing and
    // did not look at learning a source (which reads the modification FIFO's state).
    struct Memo {
        struct Key {
            uint64_t da, sa;
            int port;
            uint32_t vlan;
            bool learn;
            uint32_t hc;
            uint64_t changes[6];
            bool operator==(const Key &o) const {
                return da == o.da && sa == o.sa && port == o.port && vlan == o.vlan &&
                       learn == o.learn && hc == o.hc &&
                       std::equal(changes, changes + 6, o.changes);
            }
        };
        bool valid = false;
        Key key{};
        Decision d;
    };
    Memo memo_;
    bool learnLooked_ = false;
    SchanEngine &sbus_;
    FrameTables tables_;
    std::vector<UserEntry> users_;
    uint64_t userChanges_ = 0;
    bool userValid_ = false;
    std::atomic<int> waiting_{0};  // mirror of L2_MOD_FIFO_CNT for the interrupt source
    int lockedCount_ = 0;          // records counted when the lock was set (with the bus held)
    std::atomic<int> hang_{0};
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool settingLook_ = false;  // the timer's setting may have changed since the thread read it
    uint64_t lastPass_ = 0;     // target nanoseconds
    std::chrono::steady_clock::time_point lastHostPass_{};
    uint32_t lastTimer_ = 0xffffffffu;
    std::thread thread_;
};

}  // namespace chip

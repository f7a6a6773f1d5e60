// The class-of-service stages of the chip's pipeline, all on the register and table storage
// behind the S-bus:
// - queue choice: a frame's internal priority (its tag's, else the port stage's) picks the
//   egress queue through the egress port's COS_SEL.COSn; frames to the CPU take their receive
//   class from CPU_COS_SEL, exception copies the class CPU_PRIORITY_SEL gives the priority of
//   their reason (CPU_CONTROL_2, CPU_CONTROL_3);
// - storm control per ingress port and flooding class (broadcast, multicast, DLF: a unicast
//   destination the L2 table does not know): with ENABLE at most THRESHOLD frames pass in each
//   one-second window of target time, opened by the class's first frame; the byte meters
//   (SC_BYTE_METER_CONFIG, FP_SC_*_METER_TABLE) are token buckets of REFRESHCOUNT x 64 kbit/s
//   holding the BUCKETSIZE code's kbits; excess frames drop, counted;
// - the ingress back-pressure meter (BKPMETERINGCONFIG, REFRESHCOUNT x 64 kbit/s, emptied at
//   the rate): past the pause level of PAUSE_THD the port sends one PAUSE frame (quanta 0xFFFF)
//   to its far end, below the resume level one with quanta 0, past the discard level with
//   BKPDISCARD_EN frames drop;
// - sampling: with SFLOW_ING_THRESHOLD.ENABLE (SFLOW_EGR_THRESHOLD of the egress port) a frame
//   is copied to the CPU when the sampler, seeded from SFLOW_ING_RAND_SEED (_EGR_), draws a
//   16-bit value below THRESHOLD;
// - controls that act: CPU_CONTROL_1 UUCAST_TOCPU and UMC_TOCPU (a copy of an unknown unicast or
//   multicast), PROTOCOL_PKT_CONTROL's ARP and DHCP fields, IGMP_MLD_PKT_CONTROL's IGMP fields,
//   DOS_CONTROL.MACSA_EQUALS_MACDA_DROP.
// Every port counts the frames of each egress queue and the frames dropped ("port N queues").
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace chip {

class SchanEngine;

class QosStage {
  public:
    explicit QosStage(SchanEngine &sbus);

    // What the ingress stages made of a frame.
    struct Verdict {
        bool drop = false;     // nothing forwarded
        bool cpuCopy = false;  // an exception copy to the CPU
        int cpuClass = 0;      // its receive class
        bool pause = false;    // a PAUSE frame to the ingress port's far end
        uint16_t pauseQuanta = 0;
    };
    // A frame (with its FCS) of front port `port` at priority `pri`; `unknown` when the L2 table
    // had no entry for its destination.
    Verdict ingress(int port, const std::vector<uint8_t> &frame, uint32_t pri, bool unknown);
    // A frame leaving front port `port` at priority `pri`: counted in its queue; true with
    // *sample set when the egress sampler copies it to the CPU (class in *cpuClass).
    void egress(int port, uint32_t pri, bool *sample, int *cpuClass);
    // The receive class of a frame forwarded to the CPU at priority `pri`.
    int cpuClass(uint32_t pri);

    // A PAUSE frame from the chip's MAC address to the reserved multicast address.
    static std::vector<uint8_t> pauseFrame(uint16_t quanta);

    // "port N queues": per queue the frames counted and dropped.
    std::string queueView(int port);
    void reset();

  private:
    uint32_t reg(const char *name, int port);
    uint32_t reg(uint32_t addr);
    bool storm(int port, int cls, size_t len, uint64_t now);
    bool backPressure(int port, size_t len, uint64_t now, Verdict *v);
    bool sampled(uint32_t seedAddr, uint32_t thresholdWord, uint32_t *state, uint32_t *seed);
    int exceptionClass(const char *reg, uint32_t field);

    struct Window {
        uint64_t start = 0;
        uint32_t count = 0;
        bool open = false;
    };
    struct Bucket {
        uint64_t last = 0;
        double bits = 0;  // fill of the bucket
        bool paused = false;
    };
    struct PortState {
        std::array<Window, 3> windows;
        std::array<Bucket, 3> meters;
        Bucket bkp;
        std::array<uint64_t, 8> queued{};
        std::array<uint64_t, 8> dropped{};
        uint64_t ingressDrops = 0;
    };
    SchanEngine &sbus_;
    std::mutex m_;
    std::array<PortState, 64> ports_;
    uint32_t ingSeed_ = 0, ingState_ = 0, egrSeed_ = 0, egrState_ = 0;
    bool ingSeeded_ = false, egrSeeded_ = false;
};

}  // namespace chip

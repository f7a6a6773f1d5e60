// The packet DMA engine: CMIC_DMA_CTRL (a control byte per channel c: b0 transmit, b2 abort, b4
// descriptor done at every DCB; b1 and b3 stored), CMIC_DMA_DESC0-3 (the bus address of each
// channel's first DCB) and CMIC_DMA_STAT, which takes bit commands: per channel the enable, the
// chain-done and descriptor-done latches (each driving its interrupt source), the statistics DMA
// latches, and the channel's active bit 18 + c (read-only).
//
// Setting the enable of an idle channel starts it at its DESC word: active rises. The engine
// walks the chain never while the simulated CPU holds the interrupt lock, so a critical section's
// writes around a start are never overtaken: on the thread of the task whose write started it,
// once that write is over and interrupts are enabled (host::runAtAccessEnd), else on its own. DCBs
// (11 words in the CPU's order) and buffers are at bus addresses in board RAM:
// - chain bit (w1 b16): the next DCB follows; reload (w1 b18): continue at w0, the reload DCB
//   written back done with count 0; neither: the chain ends (chain done, active clear);
// - transmit: a packet runs to the first DCB without scatter-gather (w1 b17); its last 4 bytes
//   are the FCS slot, sent with the good FCS; purge (b22) drops it; hg (b19) with w2 0xFFxxxxxx
//   sends it out port w4[6:0] past the pipeline, hg with w2 0xFCxxxxxx hands it with its VaDur2
//   header (w2-w5) to the pipeline, other headers are dropped, and without hg it enters the
//   pipeline at the CPU port; each DCB is written back done with its transfer count;
// - receive: a frame for the CPU has a class, the 802.1p priority of its tag (the class-of-service
//   stage passes frames on unchanged). With COS_RX_EN (CMIC_CONFIG b24) it goes to the lowest
//   running receive channel whose CHn_COS_BMP in CMIC_COS_CTRL_RX holds its class, without it to
//   the lowest running receive channel; it fills the DCBs while scatter-gather is set (w10 count,
//   done, start, end; no end on a frame too long, whose rest is dropped). Each DCB of the packet
//   carries the type-12 receive status: w2 destination module and port (the CPU), w3 source
//   module 0 and source port, w4 b27 arrived tagged, w5 priority and opcode 2 (flooded), w6
//   cpu_cos and cos (the class), w7 reason 0, w8 ingress port, w9 outer VLAN id, priority and
//   CFI, b15 ingress untagged. With no channel ready a frame waits in a holding queue of 256
//   frames, past which frames are counted as dropped, both per class;
// - descriptor done at a packet's last DCB, or at every DCB with CTRL b4.
// An abort request stops the channel at once (active clears); no DCB is left half written.
// A transmit chain that the firmware starts and that the engine's thread walks (the start came at
// interrupt level, or the thread was busy) holds target time from the start until the walk that
// takes it has ended, so that the firmware's wait for the chain's end never times out because the
// host ran the thread late. Nothing else holds it: receive chains wait for frames from far ends,
// and a walk that must wait for a context holding the interrupt lock (which may wait on target
// time with the lock held) lets the hold go.
// Faults: the next N chains of a channel never end; an abort that never clears active; the next
// N received packets end with the error bit, or lack the start bit in their first DCB.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/chip/device.h"

namespace chip {

class CmicCore;

class PacketDma : public ChipDevice {
  public:
    static constexpr int kChannels = 4;
    static constexpr size_t kHoldFrames = 256;
    static uint32_t activeBit(int c) { return 1u << (18 + c); }

    explicit PacketDma(CmicCore &cmic);
    ~PacketDma() override;
    const char *name() const override { return "packet DMA"; }

    // Where transmitted packets go: out of a port past the pipeline (port >= 0), or into the
    // pipeline at the CPU port (port -1). Frames carry their FCS.
    void setTransmit(std::function<void(int port, const std::vector<uint8_t> &frame)> fn);
    // Where packets with a VaDur2 module header go: the header's four words (the DCB's w2-w5)
    // and the frame with its FCS.
    using ModuleHeader = std::array<uint32_t, 4>;
    void setModuleTransmit(
        std::function<void(const ModuleHeader &hdr, const std::vector<uint8_t> &frame)> fn);
    // The header words (the DCB's w2-w5) of the last packet sent with a module or pipe-bypass
    // header; all zero before the first.
    ModuleHeader lastModuleHeader() const;
    static constexpr int kClasses = 8;
    // A frame for the CPU from the pipeline (tagged, with its FCS), from ingress port `port`;
    // `arrivedTagged` whether it came in tagged.
    // `cos` -1: the class is the tag's priority.
    void receive(const std::vector<uint8_t> &frame, int port, bool arrivedTagged = true,
                 int cos = -1);
    // The span of a frame's way into the chip on a plain host thread (a far end's reading
    // thread; host::mayExcludeInterrupts): a frame the pipeline hands the CPU meanwhile is put
    // on its receive chain on this thread at the span's end, when no other walk is under way and
    // no transmit chain holds target time, rather than by the engine's thread: one host thread
    // wake-up less on its way to the firmware. Elsewhere, and inside another span, it does
    // nothing.
    class WalkHere {
      public:
        explicit WalkHere(PacketDma &dma);
        ~WalkHere();
        WalkHere(const WalkHere &) = delete;
        WalkHere &operator=(const WalkHere &) = delete;

      private:
        PacketDma *dma_ = nullptr;
    };
    // Per class, the frames held for want of a receive DCB and those dropped ("port 0").
    struct ClassCounts {
        uint64_t held, dropped;
    };
    std::vector<ClassCounts> classCounts();
    // The frames held for want of a receive DCB, oldest first (as the CPU would get them).
    std::vector<std::vector<uint8_t>> heldFrames();
    // The cells (128 bytes each) of the held frames of a class.
    uint32_t heldCells(int cos);
    std::string cpuPortView();

    // Faults.
    void hang(int channel, int count);
    void abortStuck(int channel, bool stuck);
    void receiveErrors(int count);
    void receiveNoStart(int count);
    // While held, a receive chain of `channel` that ends latches its chain done only once the
    // hold is lifted: the driver sees the chain's last packet done first, as when the host runs
    // the interrupt late.
    void holdChainDone(int channel, bool hold);
    // What the engine saw: frames dropped for want of a receive DCB, frames the pipeline handed
    // it (dropped ones too), packets sent.
    uint64_t receiveDrops();
    uint64_t framesReceived();
    uint64_t packetsSent();
    // Waits until the engine has nothing left to do (tests).
    void settle();
    // Runs `fn` on the engine's thread as a walk of its own, and waits for it (tests: a thread the
    // host runs late).
    void runOnThread(const std::function<void()> &fn);
    // The statistics DMA's bits of CMIC_DMA_STAT: those of `mask` take the values of `bits`.
    void setStatBits(uint32_t mask, uint32_t bits);

    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value) override;
    void setWord(uint32_t offset, uint32_t value) override;
    void powerOn() override;
    void cmicReset() override;
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

  private:
    struct Channel {
        bool active = false;
        bool hung = false;
        uint32_t cursor = 0;  // bus address of the next DCB
        int hang = 0;
        bool abortStuck = false;
        bool holdDone = false, doneHeld = false;  // holdChainDone, and a latch it holds back
    };
    struct Held {
        std::vector<uint8_t> frame;
        int port;
        int cos;
        bool tagged;
    };
    // The receive channels running now, bit c for channel c, and of those the lowest that takes
    // a frame of class `cos`, or -1 (both with m_ held).
    uint32_t readyReceiveChannels();
    int receiveChannel(int cos, uint32_t ready, bool cosSelect, uint32_t cosBitmaps);
    // Writes one receive DCB's status words.
    static void receiveStatus(uint32_t *d, const Held &h);
    // The sources and the status word's view from stat_ and the channels; with m_ held after
    // every change of either.
    void updateSources();
    uint32_t statWord() const;  // CMIC_DMA_STAT as it reads; with m_ held
    void run();                 // the engine's thread
    void startWork();           // after a write that gave the engine work
    void handToThread();  // the work goes to the engine's thread, a transmit start holding time
    void releaseHolds(int holds);
    void workHere();       // a pass on the thread of the task whose access started it
    void walkHere();       // a WalkHere span's pass, or the work handed to the thread
    void work();           // one pass, interrupts excluded
    bool transmit(int c);  // one packet; false when the channel stopped
    void fillReceive();
    // The holds counted for the thread's next walk, taken by the walk about to run (m_ held);
    // it lets them go with releaseHolds once it has walked.
    int takeHolds() { return std::exchange(holds_, 0); }
    // The DCB at the cursor after following reloads; nullptr when the chain ended (with m_ held).
    uint32_t *dcbAt(int c);
    void endChain(int c);        // with m_ held
    void latchChainDone(int c);  // the channel's chain-done latch set (m_ held)

    CmicCore &cmic_;
    mutable std::mutex m_;
    // cv_ wakes the engine's thread for work; idleCv_ tells those that wait for the engine to be
    // idle (settle, the destructor), so that a walk done on a task's thread wakes no thread.
    std::condition_variable cv_, idleCv_;
    uint32_t stat_ = 0;  // CMIC_DMA_STAT
    // statWord() as of the last change: an interrupt routine reads the word at every entry, which
    // then takes no lock.
    std::atomic<uint32_t> statView_{0};
    uint32_t ctrl_ = 0;  // CMIC_DMA_CTRL
    uint32_t desc_[kChannels] = {};
    Channel ch_[kChannels];
    std::deque<Held> held_;
    uint64_t drops_ = 0, sent_ = 0, received_ = 0;
    uint64_t classDrops_[kClasses] = {};
    int rxErrors_ = 0, rxNoStart_ = 0;
    bool pending_ = false, stop_ = false, exited_ = false;
    int busy_ = 0;  // walks under way (the thread's, a task's, a reading thread's)
    // A transmit chain started by a write whose work has not yet been taken or handed over, and
    // the holds of target time taken for chains handed to the thread (released by its next walk).
    bool txStarted_ = false;
    int holds_ = 0;
    const std::function<void()> *threadJob_ = nullptr;  // runOnThread's
    bool threadJobDone_ = false;
    std::function<void(int, const std::vector<uint8_t> &)> transmit_;
    std::function<void(const ModuleHeader &, const std::vector<uint8_t> &)> moduleTransmit_;
    ModuleHeader lastModuleHeader_{};
    std::thread thread_;
};

}  // namespace chip

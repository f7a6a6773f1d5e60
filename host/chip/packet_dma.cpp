// The packet DMA engine: its words, its walk of DCB chains and its faults.
#include "host/chip/packet_dma.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "host/board/bus.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/chip_layout.h"
#include "host/chip/cmic.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

namespace L = layout;

// Walks chains of DCBs in board RAM to send packets and to store received frames. Register writes
// and receive() change state under m_ and set pending_; the walk, work(), then runs at the end of
// the access, at the end of a WalkHere span or on the engine's own thread, with busy_ raised
// meanwhile. A walk drains the transmit channels first and then hands the frames in held_ to
// receive channels. Code that changes stat_ calls updateSources() before letting m_ go, which
// publishes the status word and drives the interrupt sources. The transmit callbacks run without
// m_, since they may lead back into receive().
constexpr uint32_t kDescEnd = L::CMIC_DMA_DESC3::offset + 4;
// Eleven words, d[0] to d[10]: buffer address, flags with the byte count, eight header or status
// words, and the completion word.
constexpr uint32_t kDcbBytes = 44;
// Flags of d[1], above the 16-bit byte count.
constexpr uint32_t kChain = 1u << 16, kSg = 1u << 17, kReload = 1u << 18, kHg = 1u << 19,
                   kPurge = 1u << 22;
// Flags of the completion word d[10]. kStart and kEnd have the same bit positions as kSg and
// kChain, which belong to d[1], so the two sets must not be mixed.
constexpr uint32_t kDone = 1u << 31, kStart = 1u << 17, kEnd = 1u << 16, kError = 1u << 18;
constexpr uint32_t kCmicConfig = 0x10c, kCosCtrlRx = 0x180, kCosRxEn = 1u << 24;
constexpr uint32_t kOpcodeFlood = 2;
constexpr uint32_t kVadur2Start = 0xFC;
// Bits within one channel's byte of the control word, as chanByte() extracts it.
constexpr uint32_t kCtrlTx = 0x1, kCtrlAbort = 0x4, kCtrlDescIntr = 0x10;
constexpr size_t kMaxPacket = 0x10000;

// All sources the DMA status latches can drive. updateSources() passes it along with the pending
// ones, so that a source whose bit has cleared is covered too.
uint32_t sourceMask() {
    uint32_t mask = 0;
    for (const L::Latch &l : L::latches) {
        if (l.offset == L::CMIC_DMA_STAT::offset) mask |= l.source;
    }
    return mask;
}

// With ctrl = 0x0100, channel 0 gives 0 and channel 1 gives 1, which is kCtrlTx.
uint32_t chanByte(uint32_t ctrl, int c) {
    return (ctrl >> (8 * c)) & 0xffu;
}

// A DCB in board RAM; nullptr when it is not all there.
uint32_t *dcbWords(uint32_t bus) {
    void *p = ram_phys_to_uncached(bus);
    return p != nullptr && ram_contains(p, kDcbBytes) ? static_cast<uint32_t *>(p) : nullptr;
}

// The engine whose WalkHere span this thread is in, and whether a frame came for it meanwhile.
thread_local PacketDma *walkScope = nullptr;
thread_local bool walkDue = false;

// A zero length is checked as one byte, so even an empty buffer must start inside RAM.
uint8_t *buffer(uint32_t bus, uint32_t len) {
    void *p = ram_phys_to_uncached(bus);
    return p != nullptr && ram_contains(p, len == 0 ? 1 : len) ? static_cast<uint8_t *>(p)
                                                               : nullptr;
}

}  // namespace

PacketDma::PacketDma(CmicCore &cmic) : cmic_(cmic) {
    cmic.map(L::CMIC_DMA_CTRL::offset, 8, this);
    cmic.map(L::CMIC_DMA_DESC0::offset, 16, this);
    // A change of the class selection may let held frames go.
    cmic.listen(kCmicConfig, this);
    cmic.listen(kCosCtrlRx, this);
    powerOn();
    // Started last, because run() uses the state powerOn() has just set up.
    thread_ = std::thread([this] { run(); });
}

PacketDma::~PacketDma() {
    // At the process's exit a task may still hold the interrupt lock the engine waits for: wait
    // a little for the thread, and leave it behind otherwise.
    std::unique_lock<std::mutex> lk(m_);
    stop_ = true;
    // Both conditions are signalled: cv_ wakes the engine's thread, idleCv_ anyone in settle(),
    // whose wait also ends on stop_.
    cv_.notify_all();
    idleCv_.notify_all();
    bool ended = idleCv_.wait_for(lk, std::chrono::milliseconds(200), [&] { return exited_; });
    lk.unlock();
    if (ended) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

// Wipes more than cmicReset(): the held frames, the counters and the armed faults go as well.
void PacketDma::powerOn() {
    std::lock_guard<std::mutex> g(m_);
    for (Channel &c : ch_) c = Channel();
    held_.clear();
    drops_ = sent_ = received_ = 0;
    for (uint64_t &d : classDrops_) d = 0;
    rxErrors_ = rxNoStart_ = 0;
    stat_ = cmicResetValue(L::CMIC_DMA_STAT::offset);
    ctrl_ = cmicResetValue(L::CMIC_DMA_CTRL::offset);
    for (uint32_t &d : desc_) d = 0;
    updateSources();
}

void PacketDma::cmicReset() {
    std::lock_guard<std::mutex> g(m_);
    stat_ = cmicResetValue(L::CMIC_DMA_STAT::offset);
    ctrl_ = cmicResetValue(L::CMIC_DMA_CTRL::offset);
    for (uint32_t &d : desc_) d = 0;
    // Only the running state is cleared. Armed faults stay, but a chain end that was being held
    // back is forgotten, so it can't latch after the reset.
    for (Channel &c : ch_) {
        c.active = false;
        c.hung = false;
        c.doneHeld = false;
    }
    updateSources();
}

uint32_t PacketDma::readWord(uint32_t offset) {
    // Read without m_, so a task polling the status doesn't wait for a walk that holds the lock.
    if (offset == L::CMIC_DMA_STAT::offset) return statView_.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> g(m_);
    if (offset == L::CMIC_DMA_CTRL::offset) return ctrl_;
    if (offset >= L::CMIC_DMA_DESC0::offset && offset < kDescEnd) {
        return desc_[(offset - L::CMIC_DMA_DESC0::offset) / 4];
    }
    return statWord();
}

// The active bits are derived from the channels here and not stored in stat_, so they can't
// disagree with them. Needs m_ held.
uint32_t PacketDma::statWord() const {
    uint32_t s = stat_;
    for (int c = 0; c < kChannels; ++c) {
        if (ch_[c].active) s |= activeBit(c);
    }
    return s;
}

void PacketDma::writeWord(uint32_t offset, uint32_t value) {
    // Acted on only after m_ is released, since startWork() may lead to code that locks it again.
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(m_);
        if (offset == kCmicConfig || offset == kCosCtrlRx) {
            pending_ = true;  // a word this engine listens to
            wake = true;
        } else if (offset == L::CMIC_DMA_CTRL::offset) {
            ctrl_ = value;
            // An abort request stops its channel within the write.
            for (int c = 0; c < kChannels; ++c) {
                if (!(chanByte(value, c) & kCtrlAbort)) continue;
                // A stuck abort leaves the channel active for good.
                ch_[c].active = ch_[c].abortStuck;
                // Walks skip a hung channel, so a stuck one shows as active without consuming any
                // more DCBs.
                ch_[c].hung = ch_[c].abortStuck;
            }
            // Only active bits can have changed here, not stat_, so the interrupt sources need no
            // update.
            statView_.store(statWord(), std::memory_order_release);
            wake = true;  // a receive channel may take held frames now, or stop taking them
        } else if (offset >= L::CMIC_DMA_DESC0::offset && offset < kDescEnd) {
            desc_[(offset - L::CMIC_DMA_DESC0::offset) / 4] = value;
            // A descriptor address has no effect until the channel starts, which copies it into
            // the cursor, so no walk is needed.
            return;
        } else {
            uint32_t before = stat_;
            // Bits 18 to 21 are stripped, so a command can't leave them set in stat_.
            stat_ = bitCommand(stat_, value) & ~(0xfu << 18);
            for (int c = 0; c < kChannels; ++c) {
                // A chain starts on the rising edge of bit c. Setting a bit that is already set
                // starts nothing, and a channel still active keeps its cursor.
                bool rose = !(before & (1u << c)) && (stat_ & (1u << c));
                if (!rose || ch_[c].active) continue;
                Channel &ch = ch_[c];
                ch.active = true;
                ch.cursor = desc_[c];
                // Each started chain uses up one count: with hang = 2, the next two chains started
                // on this channel hang and the third runs.
                ch.hung = ch.hang > 0;
                if (ch.hang > 0) --ch.hang;
                // Only a transmit chain that will really run asks handToThread() to hold target
                // time.
                if (!ch.hung && (chanByte(ctrl_, c) & kCtrlTx)) txStarted_ = true;
                wake = true;
            }
            updateSources();
        }
        if (wake) pending_ = true;
    }
    if (wake) startWork();
}

void PacketDma::startWork() {
    // Started by a task's access: the walk runs on its thread at the access's end.
    if (!host::runAtAccessEnd([this] { workHere(); }, [this] { handToThread(); })) handToThread();
}

// Wakes the engine's thread, holding target time first if a transmit chain was started. Must be
// called without m_.
void PacketDma::handToThread() {
    bool hold;
    {
        std::lock_guard<std::mutex> g(m_);
        hold = txStarted_ && !stop_;
        // Cleared as it is taken, so one start doesn't lead to two holds.
        txStarted_ = false;
        if (!hold) {
            cv_.notify_all();
            return;
        }
    }
    host::modelHoldsTargetTime(true);
    std::unique_lock<std::mutex> lk(m_);
    if (exited_) {
        // The thread ended meanwhile (the engine goes): no walk would let the hold go.
        lk.unlock();
        host::modelHoldsTargetTime(false);
        return;
    }
    // Counted for the next walk, which runs for it (a walk under way may have passed the chain),
    // or let go by the thread as it ends.
    ++holds_;
    pending_ = true;
    cv_.notify_all();
}

// Undoes holds one by one, as each came from its own call with true. Callers release m_ first.
void PacketDma::releaseHolds(int holds) {
    for (; holds > 0; --holds) host::modelHoldsTargetTime(false);
}

// Walks on the calling thread when no other walk is under way. If nothing is pending, an earlier
// walk has already taken the work.
void PacketDma::workHere() {
    int holds = 0;
    {
        std::unique_lock<std::mutex> lk(m_);
        if (!pending_ || stop_) return;
        if (busy_) {
            // The engine's thread has it.
            if (!txStarted_) return;
            // handToThread() takes m_ itself.
            lk.unlock();
            handToThread();
            return;
        }
        pending_ = false;
        // Raised before m_ is released, so that settle() can't find the engine idle between the
        // two steps.
        ++busy_;
        txStarted_ = false;
        // Chains handed to the thread that it has not woken for yet are walked here: their holds
        // of target time go with this walk (the thread, finding nothing pending, would keep them).
        holds = takeHolds();
    }
    work();
    // The holds end only after the walk, so target time stands still until the chains they were
    // taken for have been walked.
    releaseHolds(holds);
    std::lock_guard<std::mutex> g(m_);
    --busy_;
    idleCv_.notify_all();
}

// Stores a word without the effects of writeWord(): it starts no chain, aborts none and wakes no
// walk, and a status value is taken as it is.
void PacketDma::setWord(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> g(m_);
    if (offset == L::CMIC_DMA_CTRL::offset) {
        ctrl_ = value;
    } else if (offset >= L::CMIC_DMA_DESC0::offset && offset < kDescEnd) {
        desc_[(offset - L::CMIC_DMA_DESC0::offset) / 4] = value;
    } else {
        stat_ = value;
        updateSources();
    }
}

void PacketDma::setStatBits(uint32_t mask, uint32_t bits) {
    std::lock_guard<std::mutex> g(m_);
    // Bits outside the mask survive: 0x31 with mask 0xf0 and bits 0x20 becomes 0x21.
    stat_ = (stat_ & ~mask) | (bits & mask);
    updateSources();
}

// Needs m_ held, and calls into cmic_ under it. The sources follow stat_ alone, so an active bit
// added by statWord() raises nothing.
void PacketDma::updateSources() {
    statView_.store(statWord(), std::memory_order_release);
    uint32_t pending = 0;
    for (const L::Latch &l : L::latches) {
        if (l.offset == L::CMIC_DMA_STAT::offset && (stat_ >> l.bit & 1u)) pending |= l.source;
    }
    static const uint32_t mask = sourceMask();
    cmic_.driveSources(mask, pending);
}

void PacketDma::setTransmit(std::function<void(int, const std::vector<uint8_t> &)> fn) {
    std::lock_guard<std::mutex> g(m_);
    // transmit() copies the callback under the same lock, so a packet already gathered may still
    // go to the previous one.
    transmit_ = std::move(fn);
}

void PacketDma::setModuleTransmit(
    std::function<void(const ModuleHeader &, const std::vector<uint8_t> &)> fn) {
    std::lock_guard<std::mutex> g(m_);
    moduleTransmit_ = std::move(fn);
}

void PacketDma::receive(const std::vector<uint8_t> &frame, int port, bool arrivedTagged, int cos) {
    // Without a class of the pipeline's, the tag's priority; the pipeline hands the CPU tagged
    // frames.
    if (cos < 0) cos = frame.size() > 14 ? frame[14] >> 5 : 0;
    // Keeps the class within 0 to 7, as it indexes classDrops_ and selects a bit in the class
    // bitmaps.
    cos &= 7;
    {
        std::lock_guard<std::mutex> g(m_);
        ++received_;
        // When the queue is full the new frame is dropped and the older ones stay. It has already
        // been counted in received_.
        if (held_.size() >= kHoldFrames) {
            ++drops_;
            ++classDrops_[cos];
            return;
        }
        held_.push_back({frame, port, cos, arrivedTagged});
        pending_ = true;
    }
    if (walkScope == this) {
        // The walk waits for the end of the span, so several frames received within it share one
        // walk.
        walkDue = true;
        return;
    }
    cv_.notify_all();
}

PacketDma::WalkHere::WalkHere(PacketDma &dma) {
    // In a nested span, or where interrupts may not be excluded, dma_ is left unset and the
    // destructor does nothing; frames of a nested span are then walked at the end of the outer
    // one.
    if (walkScope != nullptr || !host::mayExcludeInterrupts()) return;
    dma_ = &dma;
    walkScope = &dma;
}

PacketDma::WalkHere::~WalkHere() {
    if (dma_ == nullptr) return;
    // Reset before the walk: a frame that the walk itself brings in must wake the thread, as no
    // destructor would look at walkDue again.
    walkScope = nullptr;
    if (std::exchange(walkDue, false)) dma_->walkHere();
}

void PacketDma::walkHere() {
    {
        std::lock_guard<std::mutex> g(m_);
        if (!pending_) return;
        // Another walk under way takes the frames after it; held target time goes with the
        // thread's walk, which lets it go.
        if (busy_ > 0 || stop_ || holds_ > 0 || threadJob_ != nullptr) {
            cv_.notify_all();
            return;
        }
        pending_ = false;
        txStarted_ = false;
        ++busy_;
    }
    // m_ is not held here: the interrupt lock comes first and work() takes m_ inside it, the same
    // order as in run().
    host::excludeInterrupts([this] { work(); });
    std::lock_guard<std::mutex> g(m_);
    --busy_;
    idleCv_.notify_all();
    // Frames that arrived during the walk have set this again and go to the thread.
    if (pending_) cv_.notify_all();
}

// Held counts are taken from the queue itself, dropped counts from the running counters.
std::vector<PacketDma::ClassCounts> PacketDma::classCounts() {
    std::lock_guard<std::mutex> g(m_);
    std::vector<ClassCounts> out(kClasses, ClassCounts{0, 0});
    for (const Held &h : held_) ++out[size_t(h.cos)].held;
    for (int c = 0; c < kClasses; ++c) out[size_t(c)].dropped = classDrops_[c];
    return out;
}

std::vector<std::vector<uint8_t>> PacketDma::heldFrames() {
    std::lock_guard<std::mutex> g(m_);
    std::vector<std::vector<uint8_t>> out;
    for (const Held &h : held_) out.push_back(h.frame);
    return out;
}

uint32_t PacketDma::heldCells(int cos) {
    std::lock_guard<std::mutex> g(m_);
    uint32_t cells = 0;
    for (const Held &h : held_)
        if (h.cos == cos) cells += uint32_t((h.frame.size() + 127) / 128);
    return cells;
}

std::string PacketDma::cpuPortView() {
    std::string out;
    std::vector<ClassCounts> counts = classCounts();
    for (int c = 0; c < kClasses; ++c) {
        out += "cos " + std::to_string(c) + " held " + std::to_string(counts[size_t(c)].held) +
               " dropped " + std::to_string(counts[size_t(c)].dropped) + "\n";
    }
    return out;
}

// One bit per channel that can take a frame now: running, not hung and set to receive. Needs m_
// held.
uint32_t PacketDma::readyReceiveChannels() {
    uint32_t ready = 0;
    for (int c = 0; c < kChannels; ++c) {
        const Channel &ch = ch_[c];
        if (ch.active && !ch.hung && !(chanByte(ctrl_, c) & kCtrlTx)) ready |= 1u << c;
    }
    return ready;
}

int PacketDma::receiveChannel(int cos, uint32_t ready, bool cosSelect, uint32_t cosBitmaps) {
    for (int c = 0; c < kChannels; ++c) {
        if (!(ready >> c & 1u)) continue;
        // Each channel has one byte of the bitmaps, one bit per class: channel 1 takes class 3 if
        // bit 11 is set. Without class selection the lowest ready channel takes all classes.
        if (cosSelect && !((cosBitmaps >> (8 * c + cos)) & 1u)) continue;
        return c;
    }
    return -1;
}

// Fills d[2] to d[9] only. The address and flags before them still steer the walk, and the
// completion word is written afterwards by fillReceive().
void PacketDma::receiveStatus(uint32_t *d, const Held &h) {
    const uint32_t port = uint32_t(h.port) & 0xffu;
    const uint32_t cos = uint32_t(h.cos) & 7u;
    // The tag the CPU frame carries: VLAN id, priority and CFI.
    uint32_t tci = h.frame.size() >= 16 ? uint32_t(h.frame[14] << 8 | h.frame[15]) : 0;
    for (int w = 2; w < 10; ++w) d[w] = 0;
    d[2] = 0;  // destination module 0, port 0: the CPU
    d[3] = port << 16;
    d[4] = h.tagged ? 1u << 27 : 0;
    d[5] = (tci >> 13) << 29 | kOpcodeFlood << 8;
    d[6] = cos << 24 | cos << 21;
    d[7] = 0;
    d[8] = (port & 0x3f) << 8;
    // A tag of 0x6064 is priority 3, CFI 0 and VLAN 100, giving 0x60640000; bit 15 is added if the
    // frame arrived untagged.
    d[9] = (tci >> 13) << 29 | ((tci >> 12) & 1u) << 28 | (tci & 0xfffu) << 16 |
           (h.tagged ? 0 : 1u << 15);
}

void PacketDma::run() {
    // How long a walk that holds target time waits for the interrupt lock before it lets the hold
    // go: a context that keeps the lock may be waiting on target time.
    constexpr auto kLockWait = std::chrono::milliseconds(20);
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
        cv_.wait(lk, [&] { return stop_ || pending_ || threadJob_ != nullptr; });
        // Checked before pending work, so a stop isn't delayed by another walk. Holds still
        // counted are let go here, because no walk will follow.
        if (stop_) {
            const int holds = takeHolds();
            exited_ = true;
            idleCv_.notify_all();
            lk.unlock();
            releaseHolds(holds);
            return;
        }
        ++busy_;
        // The job runs without m_, so it may call the engine's locking methods. threadJob_ stays
        // set until it ends, which keeps a second runOnThread() waiting and walkHere() from
        // starting a walk.
        if (const std::function<void()> *job = threadJob_) {
            lk.unlock();
            (*job)();
            lk.lock();
            threadJob_ = nullptr;
            threadJobDone_ = true;
            --busy_;
            idleCv_.notify_all();
            continue;
        }
        // Cleared before the walk and not after it, so work that arrives meanwhile sets it again
        // and gets another walk.
        pending_ = false;
        txStarted_ = false;
        int holds = takeHolds();
        lk.unlock();
        // Without holds there is nothing to time out for, so the walk waits for the lock as long
        // as it takes. With holds, a failed try releases them first and zeroes the count, so the
        // release below does nothing.
        if (holds == 0 || !host::excludeInterruptsWithin(kLockWait, [this] { work(); })) {
            releaseHolds(holds);
            holds = 0;
            host::excludeInterrupts([this] { work(); });
        }
        releaseHolds(holds);
        lk.lock();
        --busy_;
        idleCv_.notify_all();
    }
}

// Returns once fn has run, which is why keeping only its address is enough; if the thread has
// ended, fn is not run. Calling it on the engine's own thread would wait forever.
void PacketDma::runOnThread(const std::function<void()> &fn) {
    std::unique_lock<std::mutex> lk(m_);
    idleCv_.wait(lk, [&] { return exited_ || threadJob_ == nullptr; });
    if (exited_) return;
    threadJob_ = &fn;
    threadJobDone_ = false;
    cv_.notify_all();
    idleCv_.wait(lk, [&] { return exited_ || threadJobDone_; });
}

// Waits until no walk is pending or running. Hung chains and frames still held don't delay it, but
// a call from inside a walk would wait for itself.
void PacketDma::settle() {
    std::unique_lock<std::mutex> lk(m_);
    idleCv_.wait(lk, [&] { return stop_ || (!pending_ && !busy_); });
}

// Gives the channel's next DCB that isn't a reload, moving the cursor along reload links. On
// nullptr the chain has already been ended, so callers just stop. Needs m_ held.
uint32_t *PacketDma::dcbAt(int c) {
    Channel &ch = ch_[c];
    for (int hops = 0; hops < 1024; ++hops) {
        uint32_t *d = dcbWords(ch.cursor);
        if (d == nullptr) break;
        if (!(d[1] & kReload)) return d;
        d[10] = kDone;  // the reload DCB: done, count 0
        ch.cursor = d[0];
    }
    // A chain that leaves RAM or reloads without end stops there.
    endChain(c);
    return nullptr;
}

void PacketDma::endChain(int c) {
    // Cleared before the latch, so the status published there shows the chain done and the channel
    // inactive together.
    ch_[c].active = false;
    latchChainDone(c);
}

void PacketDma::latchChainDone(int c) {
    // Chain-done bits start at 4 and descriptor-done bits at 8: for channel 2 they are 0x40 and
    // 0x400.
    stat_ |= 1u << (4 + c);
    updateSources();
}

// Must be called without m_. The lock is taken anew for each packet, so an abort can get in
// between two packets.
void PacketDma::work() {
    for (int c = 0; c < kChannels; ++c) {
        for (;;) {
            {
                std::lock_guard<std::mutex> g(m_);
                if (!ch_[c].active || ch_[c].hung || !(chanByte(ctrl_, c) & kCtrlTx)) break;
            }
            if (!transmit(c)) break;
        }
    }
    // Comes last, so frames that the transmit callbacks sent back to receive() can be stored in
    // the same walk.
    fillReceive();
}

// Gathers one packet under m_, sends it without the lock, and returns whether the channel has more
// to do.
bool PacketDma::transmit(int c) {
    std::vector<uint8_t> packet;
    bool purge = false, bypass = false, module = false;
    int port = -1;
    ModuleHeader header{};
    std::function<void(int, const std::vector<uint8_t> &)> out;
    std::function<void(const ModuleHeader &, const std::vector<uint8_t> &)> moduleOut;
    {
        std::lock_guard<std::mutex> g(m_);
        bool first = true;
        for (;;) {
            uint32_t *d = dcbAt(c);
            if (d == nullptr) return false;
            uint32_t count = d[1] & 0xffffu;
            // Purge and module header are read from the packet's first DCB only; later ones just
            // add data.
            if (first) {
                purge = (d[1] & kPurge) != 0;
                if (d[1] & kHg) lastModuleHeader_ = {d[2], d[3], d[4], d[5]};
                if ((d[1] & kHg) && (d[2] >> 24) == 0xFF) {
                    bypass = true;
                    // Start byte 0xFF names the egress port directly, in the low seven bits: d[4]
                    // = 0x85 means port 5.
                    port = int(d[4] & 0x7f);
                } else if ((d[1] & kHg) && (d[2] >> 24) == kVadur2Start) {
                    module = true;
                    header = {d[2], d[3], d[4], d[5]};
                } else if (d[1] & kHg) {
                    purge = true;  // other module headers: not handled by this engine
                }
                first = false;
            }
            // A buffer outside RAM adds no bytes, yet its DCB is still completed and the chain
            // goes on.
            if (uint8_t *b = buffer(d[0], count); b != nullptr && packet.size() < kMaxPacket) {
                packet.insert(packet.end(), b, b + count);
            }
            d[10] = kDone | count;
            bool last = !(d[1] & kSg);
            bool chain = (d[1] & kChain) != 0;
            // Set at the packet's last DCB, or at each one if the channel asks for descriptor
            // interrupts.
            if (last || (chanByte(ctrl_, c) & kCtrlDescIntr)) stat_ |= 1u << (8 + c);
            if (chain) {
                // Chained DCBs lie next to each other; a jump elsewhere needs a reload DCB.
                ch_[c].cursor += kDcbBytes;
            } else {
                endChain(c);
            }
            updateSources();
            if (last || !chain) break;
        }
        out = transmit_;
        moduleOut = moduleTransmit_;
        // Purged packets count as well: their DCBs complete, but nothing is sent.
        ++sent_;
    }
    if (!purge && packet.size() >= 4 && out) {
        // The last 4 bytes are the FCS slot.
        size_t n = packet.size() - 4;
        uint32_t fcs = board::frameFcs(packet.data(), n);
        // Lowest byte first: an FCS of 0x11223344 is stored as 44 33 22 11.
        for (int i = 0; i < 4; ++i) packet[n + size_t(i)] = uint8_t(fcs >> (8 * i));
        if (module) {
            if (moduleOut) moduleOut(header, packet);
        } else {
            out(bypass ? port : -1, packet);
        }
    }
    std::lock_guard<std::mutex> g(m_);
    // Read again, since an abort may have stopped the channel while the callback ran.
    return ch_[c].active;
}

PacketDma::ModuleHeader PacketDma::lastModuleHeader() const {
    std::lock_guard<std::mutex> g(m_);
    return lastModuleHeader_;
}

void PacketDma::fillReceive() {
    // The class selection, read before the engine's lock (the CMIC core's lock comes after it).
    const bool cosSelect = (cmic_.windowWord(kCmicConfig) & kCosRxEn) != 0;
    // If the selection changes after this read, the write sets pending_ and another walk applies
    // it.
    const uint32_t cosBitmaps = cmic_.windowWord(kCosCtrlRx);
    std::lock_guard<std::mutex> g(m_);
    uint32_t ready = readyReceiveChannels();
    // Goes in arrival order, but a frame whose class has no ready channel is passed over, so later
    // frames of other classes can overtake it.
    for (auto it = held_.begin(); it != held_.end() && ready != 0;) {
        int c = receiveChannel(it->cos, ready, cosSelect, cosBitmaps);
        if (c < 0) {
            ++it;  // held until a channel for its class runs
            continue;
        }
        // Moved out before the erase, which destroys the queue's element.
        Held h = std::move(*it);
        it = held_.erase(it);
        // One count is used up per frame, however many DCBs the frame fills.
        const bool error = rxErrors_ > 0;
        if (error) --rxErrors_;
        const bool noStart = rxNoStart_ > 0;
        if (noStart) --rxNoStart_;
        size_t at = 0;
        bool first = true;
        for (;;) {
            uint32_t *d = dcbAt(c);
            if (d == nullptr) break;
            uint32_t req = d[1] & 0xffffu;
            // A 300-byte frame in 128-byte scatter buffers fills 128, 128 and 44 bytes; the first
            // DCB gets the start bit and the third the end bit.
            size_t n = std::min<size_t>(req, h.frame.size() - at);
            if (uint8_t *b = buffer(d[0], uint32_t(n)); b != nullptr) {
                std::memcpy(b, h.frame.data() + at, n);
            }
            at += n;
            bool end = at == h.frame.size();
            // Without kSg the frame stops at this DCB: 300 bytes into a single 256-byte buffer are
            // cut to 256, with no end bit.
            bool more = !end && (d[1] & kSg);
            bool last = !more;
            receiveStatus(d, h);
            // Written after the data and the other status words, so they are already in place when
            // the done bit is set.
            d[10] = kDone | uint32_t(n) | (first && !noStart ? kStart : 0) | (end ? kEnd : 0) |
                    (last && error ? kError : 0);
            first = false;
            if (last || (chanByte(ctrl_, c) & kCtrlDescIntr)) stat_ |= 1u << (8 + c);
            if (d[1] & kChain) {
                ch_[c].cursor += kDcbBytes;
            } else if (ch_[c].holdDone) {
                ch_[c].active = false;
                ch_[c].doneHeld = true;
            } else {
                endChain(c);
            }
            updateSources();
            // A chain that ends in mid-frame ends the frame too; its remaining bytes are not
            // carried to another chain.
            if (last || !ch_[c].active) break;
        }
        ready = readyReceiveChannels();
    }
}

void PacketDma::hang(int channel, int count) {
    std::lock_guard<std::mutex> g(m_);
    // Replaces the count, and applies to chains started from now on, not to one already running.
    ch_[channel & 3].hang = count;
}

void PacketDma::receiveErrors(int count) {
    std::lock_guard<std::mutex> g(m_);
    rxErrors_ = count;
}

void PacketDma::receiveNoStart(int count) {
    std::lock_guard<std::mutex> g(m_);
    rxNoStart_ = count;
}

void PacketDma::holdChainDone(int channel, bool hold) {
    std::lock_guard<std::mutex> g(m_);
    Channel &ch = ch_[channel & 3];
    ch.holdDone = hold;
    // The latch alone: a chain the driver started meanwhile runs on.
    if (!hold && std::exchange(ch.doneHeld, false)) latchChainDone(channel & 3);
}

// Takes effect at the next abort request. Turning it off doesn't free a channel that is already
// stuck; another abort does.
void PacketDma::abortStuck(int channel, bool stuck) {
    std::lock_guard<std::mutex> g(m_);
    ch_[channel & 3].abortStuck = stuck;
}

uint64_t PacketDma::receiveDrops() {
    std::lock_guard<std::mutex> g(m_);
    return drops_;
}

uint64_t PacketDma::framesReceived() {
    std::lock_guard<std::mutex> g(m_);
    return received_;
}

uint64_t PacketDma::packetsSent() {
    std::lock_guard<std::mutex> g(m_);
    return sent_;
}

// Disarms the faults and delivers chain-done bits held back so far. A channel already hung stays
// so until an abort or a reset.
void PacketDma::clearFaults() {
    std::lock_guard<std::mutex> g(m_);
    for (int i = 0; i < kChannels; ++i) {
        Channel &c = ch_[i];
        c.hang = 0;
        c.abortStuck = false;
        c.holdDone = false;
        if (std::exchange(c.doneHeld, false)) latchChainDone(i);
    }
    rxErrors_ = rxNoStart_ = 0;
}

std::vector<FaultWord> PacketDma::faultWords() {
    return {
        {"dma-hang", "C [N]", "the next N chains (default 1) of packet DMA channel C never end",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             uint32_t c = 0, n = 1;
             if (a.empty() || a.size() > 2 || !parseNumber(a[0], &c) || c > 3) return std::nullopt;
             // The limit keeps the count within the int that hang() takes.
             if (a.size() == 2 && (!parseNumber(a[1], &n) || n > 0x7fffffff)) return std::nullopt;
             hang(int(c), int(n));
             return "dma channel " + a[0] + " hangs " + std::to_string(n);
         }},
        {"dma-abort-stuck", "C", "an abort of packet DMA channel C never clears its active bit",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             uint32_t c = 0;
             if (a.size() != 1 || !parseNumber(a[0], &c) || c > 3) return std::nullopt;
             // The word has no off form; clearFaults() or powerOn() ends the fault.
             abortStuck(int(c), true);
             return "dma channel " + a[0] + " abort stuck";
         }},
        {"rx-error", "[N]", "the next N packets (default 1) received by DMA end with the error bit",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             std::optional<int> n = countArgument(a);
             if (!n) return std::nullopt;
             receiveErrors(*n);
             return "rx error " + std::to_string(*n);
         }},
        {"rx-nostart", "[N]",
         "the first DCB of the next N packets (default 1) received by DMA lacks the start bit",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             std::optional<int> n = countArgument(a);
             if (!n) return std::nullopt;
             receiveNoStart(*n);
             return "rx nostart " + std::to_string(*n);
         }},
    };
}

}  // namespace chip

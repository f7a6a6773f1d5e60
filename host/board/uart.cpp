// The 16550 UART model. Both directions run on a timeline in target time: a received byte gets the
// time its stop bit ends and is visible from then; the transmitter takes what the FIFO holds as
// one batch onto the line, shows the FIFO empty when the batch's last byte starts and hands the
// batch to the host side when it has gone out. One worker thread per UART wakes at the moments
// of the transmitter (batch started, empty) and the carrier changes, and moves the batches; the
// receive interrupt's moments (trigger level reached, time-out) are device events on the
// interrupt thread, which then takes the interrupt they raise without waking another thread
// first. Register reads compute the rest from the time.
#include "host/board/uart.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "host/os/internal/host_cpu.h"
#include "host/os/internal/host_kernel.h"

namespace board {
namespace {

constexpr uint64_t kNever = UINT64_MAX;
constexpr uint64_t kNanos = 1000000000ull;
// The longest a wait for another of the UART's threads (the host side's, the worker) lasts before
// it looks again.
constexpr auto kMaxSleep = std::chrono::milliseconds(50);

// Registers and bits (the 16550's).
constexpr uint32_t RBR = 0, IER = 1, IIR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7;
constexpr uint8_t IER_RX = 0x01, IER_TX = 0x02, IER_MS = 0x08;
constexpr uint8_t IIR_NONE = 0x01, IIR_MS = 0x00, IIR_TX = 0x02, IIR_RX = 0x04, IIR_TO = 0x0C;
constexpr uint8_t LCR_DLAB = 0x80;
constexpr uint8_t LSR_DR = 0x01, LSR_THRE = 0x20, LSR_TEMT = 0x40;
constexpr uint8_t MSR_DDSR = 0x02, MSR_DDCD = 0x08, MSR_DSR = 0x20, MSR_DCD = 0x80;
constexpr uint8_t MSR_DELTAS = 0x0F;
constexpr std::array<int, 4> kTriggers = {1, 4, 8, 14};
constexpr std::array<int, 20> kStandardBauds = {50,    75,    110,    150,    300,    600,   1200,
                                                2400,  4800,  9600,   14400,  19200,  28800, 38400,
                                                57600, 76800, 115200, 230400, 460800, 921600};

uint64_t now() {
    return host::targetNanos();
}

// The rate a terminal would be set to: the standard one within 2 percent, else the rate itself.
int standardBaud(int b) {
    for (int s : kStandardBauds)
        if (std::abs(b - s) * 50 <= s) return s;
    return b;
}

}  // namespace

Uart16550::Uart16550(std::string name, int irqLine, uint32_t clockHz)
    : name_(std::move(name)), irqLine_(irqLine), clockHz_(clockHz) {
    thread_ = std::thread([this] { worker(); });
}

Uart16550::~Uart16550() {
    {
        std::lock_guard<std::mutex> g(m_);
        stopping_ = true;
        closing_ = true;
    }
    cv_.notify_all();
    rxRoom_.notify_all();
    if (thread_.joinable()) thread_.join();
    // A receive event under way ends first (stopping_ keeps it from posting another).
    host::deviceEventCancel(this);
}

// ---- timeline
// ------------------------------------------------------------------------------------

void Uart16550::noteFrame() {
    uint32_t divisor = uint32_t(dlm_) << 8 | dll_;
    if (divisor == 0 || clockHz_ == 0) {
        byteNanos_ = 0;
        return;
    }
    int data = 5 + (lcr_ & 3);
    int bits = 1 + data + ((lcr_ & 0x08) ? 1 : 0) + ((lcr_ & 0x04) ? 2 : 1);
    // 16 input clocks a bit.
    byteNanos_ = uint64_t(bits) * 16u * divisor * kNanos / clockHz_;
}

int Uart16550::rxVisible(uint64_t t) const {
    if (t == rxSeenAt_) return int(rxSeen_);
    size_t n = std::min(rxSeen_, rx_.size());
    while (n > 0 && rx_[n - 1].arrives > t) --n;  // asked about an earlier moment
    while (n < rx_.size() && rx_[n].arrives <= t) ++n;
    rxSeen_ = n;
    rxSeenAt_ = t;
    return int(n);
}

int Uart16550::rxTrigger() const {
    return fifoOn_ ? trigger_ : 1;
}

bool Uart16550::rxTimedOut(uint64_t t) const {
    if (!fifoOn_) return false;
    int visible = rxVisible(t);
    if (visible == 0) return false;
    uint64_t last = std::max(rx_[size_t(visible - 1)].arrives, rxLastRead_);
    return t >= last + 4 * byteNanos();
}

int Uart16550::txWaiting(uint64_t t) const {
    int n = int(txFifo_.size());
    // Start times grow along the batch: once its last byte has started, all have.
    if (txShift_.empty() || txShift_.back().starts <= t) return n;
    for (const TxByte &b : txShift_)
        if (b.starts > t) ++n;
    return n;
}

bool Uart16550::thre(uint64_t t) const {
    return !txStuck_ && txWaiting(t) == 0;
}

bool Uart16550::temt(uint64_t t) const {
    // Empty once the last batch has reached the line's far end.
    return thre(t) && !delivering_ && txShift_.empty();
}

uint8_t Uart16550::iir(uint64_t t) const {
    uint8_t fifo = fifoOn_ ? 0xC0 : 0x00;
    if (ier_ & IER_RX) {
        if (rxVisible(t) >= rxTrigger()) return fifo | IIR_RX;
        if (rxTimedOut(t)) return fifo | IIR_TO;
    }
    if ((ier_ & IER_TX) && thrInt_) return fifo | IIR_TX;
    if ((ier_ & IER_MS) && (msr_ & MSR_DELTAS)) return fifo | IIR_MS;
    return fifo | IIR_NONE;
}

uint8_t Uart16550::lsr(uint64_t t) const {
    uint8_t v = 0;
    if (rxVisible(t) > 0) v |= LSR_DR;
    if (thre(t)) v |= LSR_THRE;
    if (temt(t)) v |= LSR_TEMT;
    return v;
}

void Uart16550::feed(uint64_t t) {
    if (wireAt_ == wire_.size() && carrierEvents_.empty()) return;  // nothing waits
    uint64_t bt = byteNanos();
    size_t room = size_t(fifoOn_ ? kFifo : 1);
    size_t before = wire_.size() - wireAt_;
    if (bt != 0) {
        while (wireAt_ < wire_.size() && rx_.size() < room) {
            uint64_t arrives = std::max(t, rxLineFree_) + lineNanos();
            rx_.push_back({uint8_t(wire_[wireAt_++]), arrives});
            rxSeenAt_ = kNever;
            rxLineFree_ = arrives;
            ++wireFed_;
        }
    }
    for (CarrierEvent &e : carrierEvents_)
        if (e.when == kNever && e.after <= wireFed_) e.when = std::max(t, rxLineFree_);
    size_t after = wire_.size() - wireAt_;
    if (after == 0) {
        wire_.clear();
        wireAt_ = 0;
    }
    if (before > size_t(kFifo) && after <= size_t(kFifo)) rxRoom_.notify_all();
}

void Uart16550::update(uint64_t t) {
    feed(t);
    // The transmitter interrupt comes when the FIFO runs empty (the batch's last byte starts).
    bool empty = thre(t);
    if (empty && !threSeen_) thrInt_ = true;
    threSeen_ = empty;
    while (!carrierEvents_.empty() && carrierEvents_.front().when <= t) {
        bool present = carrierEvents_.front().present;
        carrierEvents_.pop_front();
        bool was = (msr_ & MSR_DCD) != 0;
        if (present == was) continue;
        msr_ = present ? uint8_t(msr_ | MSR_DCD | MSR_DSR) : uint8_t(msr_ & ~(MSR_DCD | MSR_DSR));
        msr_ |= MSR_DDCD | MSR_DDSR;
    }
    setLine(t);
}

void Uart16550::setLine(uint64_t t) {
    iirNow_ = iir(t);
    bool level = (iirNow_ & IIR_NONE) == 0;
    if (level != irq_) {
        irq_ = level;
        host::cpuIrqSet(irqLine_, level);
    }
}

uint64_t Uart16550::nextEvent(uint64_t t) const {
    uint64_t next = kNever;
    auto at = [&](uint64_t when) {
        if (when > t) next = std::min(next, when);
    };
    if (!txShift_.empty() && !delivering_) {
        at(txShift_.back().starts);
        at(txShift_.back().done);
    }
    if (!carrierEvents_.empty() && carrierEvents_.front().when != kNever)
        at(carrierEvents_.front().when);
    return next;
}

uint64_t Uart16550::nextRxEvent(uint64_t t) const {
    uint64_t next = kNever;
    auto at = [&](uint64_t when) {
        if (when > t) next = std::min(next, when);
    };
    // Only what changes the receive interrupt: the byte that reaches the trigger level (counted
    // after those already there while the interrupt is up: its routine takes them), or the last
    // byte there is and then its time-out.
    int visible = rxVisible(t);
    int trigger = rxTrigger();
    if ((ier_ & IER_RX) && size_t(visible) < rx_.size()) {
        size_t k = size_t(visible >= trigger ? visible + trigger - 1 : trigger - 1);
        at(rx_[std::min(k, rx_.size() - 1)].arrives);
    }
    if ((ier_ & IER_RX) && fifoOn_ && visible > 0 && visible < trigger && byteNanos() != 0) {
        uint64_t last = std::max(rx_[size_t(visible - 1)].arrives, rxLastRead_);
        at(last + 4 * byteNanos());
    }
    return next;
}

bool Uart16550::batchReady() const {
    return txShift_.empty() && !txFifo_.empty() && !txStuck_ && byteNanos() != 0;
}

bool Uart16550::batchLeft(uint64_t t) const {
    return !txShift_.empty() && !delivering_ && txShift_.back().done <= t;
}

bool Uart16550::workerBehind(uint64_t t) const {
    return batchReady() || batchLeft(t);
}

void Uart16550::wakeWorker(uint64_t t) {
    // Once woken it looks at everything again before it sleeps: one notification is enough.
    if (workerWake_ != 0 && (batchReady() || nextEvent(t) < workerWake_)) {
        workerWake_ = 0;
        cv_.notify_all();
    }
    postRxEvent(t);
}

void Uart16550::postRxEvent(uint64_t t) {
    // While the interrupt routine has bytes to take, each one taken moves the next event again:
    // an event due now stands for it, which runs once the routine has returned (on the same
    // thread) and posts the one that holds then. Once it has taken them all the next event stays
    // put, and is posted. So a routine costs two posts rather than one a read.
    if (stopping_) return;  // the UART goes
    bool routine = rxVisible(t) > 0 && intContext();
    if (routine && rxPosted_ <= t) return;
    uint64_t at = routine ? t : nextRxEvent(t);
    if (at == rxPosted_) return;
    rxPosted_ = at;
    // The interrupt may be taken late by as long as the rest of the FIFO takes to fill past the
    // trigger level, as on the board: nothing is lost meanwhile (a full FIFO holds the host side
    // back), so target time need not stand at the event itself while the host wakes the
    // interrupt thread, which would stop the line for each wake-up's latency.
    uint64_t mayLate = fifoOn_ ? uint64_t(kFifo - rxTrigger()) * byteNanos() : 0;
    // A function that holds the UART alone is kept in the event itself: a post allocates nothing.
    host::deviceEventAt(
        this, at,
        [this] {
            std::lock_guard<std::mutex> g(m_);
            rxPosted_ = kNever;
            uint64_t now = board::now();
            update(now);
            postRxEvent(now);
        },
        mayLate);
}

void Uart16550::noteBaud() {
    int b = baud();
    if (b == 0 || b == shownBaud_) return;
    shownBaud_ = b;
    if (end_ != nullptr) end_->lineBaud(standardBaud(b));
}

int Uart16550::baud() {
    uint32_t divisor = uint32_t(dlm_) << 8 | dll_;
    return divisor == 0 ? 0 : int(clockHz_ / (16u * divisor));
}

// ---- the worker: batches onto the line and out to the host side ---------------------------------

void Uart16550::worker() {
    host::TargetTimeWait wait(m_, cv_);
    std::unique_lock<std::mutex> lk(m_);
    while (!stopping_) {
        if (workerHeld_) {
            cv_.wait(lk);
            continue;
        }
        uint64_t t = now();
        update(t);
        if (batchLeft(t)) {
            // The batch has left: to the host side, which may hold the line back meanwhile.
            std::string out;
            for (const TxByte &b : txShift_) out.push_back(char(b.value));
            delivering_ = true;
            host::LineEnd *end = end_;
            lk.unlock();
            if (end != nullptr) end->lineWrite(out.data(), out.size());
            lk.lock();
            delivering_ = false;
            txShift_.clear();
            cv_.notify_all();
            continue;
        }
        if (batchReady()) {
            uint64_t bt = lineNanos();
            uint64_t start = std::max(t, txLineFree_);
            for (uint8_t v : txFifo_) {
                txShift_.push_back({v, start, start + bt});
                start += bt;
            }
            txLineFree_ = start;
            txFifo_.clear();
            cv_.notify_all();  // a status read waiting for the batch to start
            continue;
        }
        postRxEvent(t);
        workerWake_ = nextEvent(t);
        // What moves the next moment sooner wakes it (wakeWorker, the host side's calls); so
        // does a change of the time base.
        wait.until(lk, workerWake_);
        workerWake_ = 0;  // awake: nobody needs to wake it
    }
}

// ---- the line's host side
// ------------------------------------------------------------------------

bool Uart16550::lineReceive(const char *data, size_t n) {
    std::unique_lock<std::mutex> lk(m_);
    if (closing_) return false;
    // The bytes go onto the line as the FIFO takes them; the host side is held back while more
    // than a FIFO's worth of them still waits.
    wire_.erase(0, wireAt_);
    wireAt_ = 0;
    wire_.append(data, n);
    wireIn_ += n;
    uint64_t t = now();
    update(t);
    wakeWorker(t);
    while (wire_.size() - wireAt_ > size_t(kFifo)) {
        if (closing_) {
            wireFed_ = wireIn_;  // what was left is not sent
            wire_.clear();
            wireAt_ = 0;
            return false;
        }
        rxRoom_.wait_for(lk, kMaxSleep);
    }
    return true;
}

void Uart16550::lineCarrier(bool present) {
    std::lock_guard<std::mutex> g(m_);
    // After every byte already on the line: from the time the last of them is in the FIFO.
    carrierEvents_.push_back({present, wireIn_, kNever});
    uint64_t t = now();
    feed(t);
    postRxEvent(t);
    cv_.notify_all();
}

void Uart16550::lineClose() {
    std::lock_guard<std::mutex> g(m_);
    closing_ = true;
    rxRoom_.notify_all();
}

void Uart16550::attach(host::LineEnd *end) {
    std::unique_lock<std::mutex> lk(m_);
    // Not while a batch is being handed to the old one.
    while (delivering_) cv_.wait_for(lk, kMaxSleep);
    end_ = end;
    closing_ = false;
    shownBaud_ = 0;
    noteBaud();
}

void Uart16550::setLineSpeed(LineSpeed speed) {
    std::lock_guard<std::mutex> g(m_);
    speed_ = speed;
    cv_.notify_all();
}

LineSpeed Uart16550::lineSpeed() {
    std::lock_guard<std::mutex> g(m_);
    return speed_;
}

void Uart16550::setTxStuck(bool stuck) {
    std::lock_guard<std::mutex> g(m_);
    txStuck_ = stuck;
    cv_.notify_all();
}

void Uart16550::holdWorker(bool hold) {
    std::lock_guard<std::mutex> g(m_);
    workerHeld_ = hold;
    cv_.notify_all();
}

const ControlCommand kUartCommand{
    "uart", "0|1 [stuck on|off]",
    "a UART's rate (the standard rate within 2 percent) and divisor, line control, interrupt "
    "enable, line and modem status, bytes in its FIFOs; stuck on is the fault of a transmitter "
    "that never finishes (its line status never shows it empty)",
    nullptr};

std::string Uart16550::control(const std::vector<std::string> &words) {
    // words: "uart", unit, ...
    if (words.size() == 4 && words[2] == "stuck" && (words[3] == "on" || words[3] == "off")) {
        setTxStuck(words[3] == "on");
        return name_ + ": transmitter " + (words[3] == "on" ? "stuck" : "running");
    }
    if (words.size() != 2) return kUartCommand.usage();
    std::lock_guard<std::mutex> g(m_);
    uint64_t t = now();
    char line[160];
    std::snprintf(line, sizeof line,
                  "%s: %d baud (divisor %u), lcr 0x%02x, ier 0x%02x, lsr 0x%02x, msr 0x%02x, "
                  "rx %d, tx %d%s",
                  name_.c_str(), standardBaud(baud()), unsigned(dlm_) << 8 | dll_, lcr_, ier_,
                  lsr(t), msr_, rxVisible(t), txWaiting(t), txStuck_ ? ", transmitter stuck" : "");
    return line;
}

// ---- registers
// -----------------------------------------------------------------------------------

uint32_t Uart16550::read(uint32_t offset, int width) {
    if (width != 1) return 0xFFFFFFFFu >> (32 - 8 * width);
    std::unique_lock<std::mutex> lk(m_);
    uint64_t t = now();
    update(t);
    uint8_t v = 0;
    bool changed = false;  // by the read itself: the interrupt and the FIFO's refill follow
    switch (offset) {
        case RBR:
            if (lcr_ & LCR_DLAB) {
                v = dll_;
            } else if (rxVisible(t) > 0) {
                v = rx_.front().value;
                rx_.pop_front();
                --rxSeen_;
                rxLastRead_ = t;
                // Only the receiver has moved: the refill and the interrupt line follow, while
                // the transmitter and the carrier stand as update() left them at this moment
                // (a byte fed now arrives later, and so does a carrier change after it).
                feed(t);
                setLine(t);
            }
            break;
        case IER:
            v = (lcr_ & LCR_DLAB) ? dlm_ : ier_;
            break;
        case IIR:
            v = iirNow_;  // as update() found it at this moment
            if ((v & 0x0F) == IIR_TX) {
                thrInt_ = false;  // read as the source: acknowledged
                changed = true;
            }
            break;
        case LCR:
            v = lcr_;
            break;
        case MCR:
            v = mcr_;
            break;
        case LSR:
            if (!(lsr(t) & LSR_TEMT) && workerBehind(t)) {
                // The transmitter's next step is due by target time but waits for the worker's
                // thread, which a busy host may not have run yet: the read waits for it, as a
                // polling loop's count of reads on the board outlasts that step (else such a loop
                // gives up and writes over a byte still in the FIFO). Bounded, as a time-scale
                // change is to be seen.
                cv_.notify_all();
                cv_.wait_for(lk, kMaxSleep, [&] { return stopping_ || !workerBehind(now()); });
                t = now();
                update(t);
            }
            v = lsr(t);
            if (!(v & LSR_TEMT) && (v & LSR_THRE) && !txShift_.empty() && !delivering_ &&
                txShift_.back().done > t) {
                // A status read while the last byte leaves takes up to a bit time, as a polling
                // loop on the board spends it; so counted waits last as long as they would there.
                uint64_t until = std::min(t + byteNanos() / 10, txShift_.back().done);
                lk.unlock();
                std::this_thread::sleep_until(host::hostTimeOf(until));
                lk.lock();
                t = now();
                update(t);
                v = lsr(t);
            }
            break;
        case MSR:
            v = msr_;
            changed = (msr_ & MSR_DELTAS) != 0;
            msr_ &= uint8_t(~MSR_DELTAS);
            break;
        case SCR:
            v = scr_;
            break;
        default:
            v = 0xFF;
            break;
    }
    if (changed) update(t);
    wakeWorker(t);
    return v;
}

void Uart16550::write(uint32_t offset, uint32_t value, int width) {
    if (width != 1) return;
    std::lock_guard<std::mutex> g(m_);
    uint64_t t = now();
    update(t);
    uint8_t v = uint8_t(value);
    switch (offset) {
        case RBR:
            if (lcr_ & LCR_DLAB) {
                dll_ = v;
                noteFrame();
            } else if (txWaiting(t) < (fifoOn_ ? kFifo : 1)) {
                txFifo_.push_back(v);
                thrInt_ = false;
                // The worker starts a batch when none is on the line; else it takes these with
                // the next one.
                if (!txShift_.empty()) {
                    update(t);
                    return;
                }
            }  // else the byte is lost, as with a full FIFO on the board
            break;
        case IER: {
            if (lcr_ & LCR_DLAB) {
                dlm_ = v;
                noteFrame();
                break;
            }
            bool txOn = !(ier_ & IER_TX) && (v & IER_TX);
            ier_ = v & 0x0F;
            if (txOn && thre(t)) thrInt_ = true;  // enabled while empty: interrupts at once
            break;
        }
        case IIR: {  // FIFO control
            bool on = (v & 0x01) != 0;
            if (on != fifoOn_ || (v & 0x02)) {
                rx_.clear();
                rxSeen_ = 0;
                rxSeenAt_ = kNever;
                rxLineFree_ = 0;
            }
            if (on != fifoOn_ || (v & 0x04)) txFifo_.clear();
            fifoOn_ = on;
            trigger_ = kTriggers[v >> 6];
            break;
        }
        case LCR: {
            bool closing = (lcr_ & LCR_DLAB) && !(v & LCR_DLAB);
            lcr_ = v;
            noteFrame();
            if (closing) noteBaud();
            break;
        }
        case MCR:
            mcr_ = v & 0x1F;
            break;
        case SCR:
            scr_ = v;
            break;
        default:
            break;
    }
    update(t);
    wakeWorker(t);
}

}  // namespace board

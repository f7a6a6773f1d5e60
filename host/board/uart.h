// A 16550-compatible UART of the SoC: its registers on the bus, 16-byte receive and transmit FIFOs,
// an interrupt line of the CPU, and a serial line whose far end is on the host (the console
// line) or nothing. Bytes pass at the programmed rate (input clock / 16 / divisor, with the
// frame's start, data, parity and stop bits) in target time, so the time scale speeds them up.
// A full receive FIFO takes nothing more from the line: the host side waits, nothing is lost.
// At the host's speed (LineSpeed::host) everything the firmware sees stays so (registers, FIFO
// depth, interrupts, divisor, order, the FIFO filling while the host side does not take what is
// sent) but a byte costs no line time: the transmitter empties as fast as the host side takes
// the bytes and a byte from the host side is in the receive FIFO as soon as it has room.
// Bytes from the host side move into the receive FIFO whenever it has room, at the moment the
// room appears (a read of the receive buffer), so the line runs on without a host thread per byte.
// The far end's presence shows as DCD and DSR in the modem status.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/board/board.h"
#include "host/os/internal/host_channel.h"

namespace board {

// The control channel's "uart" command without its handler (the SoC registers it).
extern const ControlCommand kUartCommand;

// How bytes pass on the line: at the programmed rate (`line`), or as fast as the host side gives
// and takes them (`host`).
enum class LineSpeed { line, host };

class Uart16550 : public Device, public host::LinePort {
  public:
    static constexpr int kFifo = 16;

    // `irqLine`: the CPU's hardware line it drives; `clockHz`: its input clock.
    Uart16550(std::string name, int irqLine, uint32_t clockHz);
    ~Uart16550() override;
    Uart16550(const Uart16550 &) = delete;
    Uart16550 &operator=(const Uart16550 &) = delete;

    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, uint32_t value, int width) override;

    bool lineReceive(const char *data, size_t n) override;
    void lineCarrier(bool present) override;
    void lineClose() override;

    // The host side of the line; null: nothing connected (what is sent leaves at the line's
    // rate into nothing, nothing arrives).
    void attach(host::LineEnd *end);

    // Fault injection: the transmitter never finishes (the line status never shows it empty).
    void setTxStuck(bool stuck);
    // Tests: while held, the worker does nothing, as on a host that has not run its thread yet.
    void holdWorker(bool hold);
    void setLineSpeed(LineSpeed speed);  // `line` until set
    LineSpeed lineSpeed();
    int baud();  // the programmed rate, 0 while the divisor is 0
    const std::string &name() const { return name_; }
    // The control channel's "uart" command for this UART: "stuck on|off" or a status line.
    std::string control(const std::vector<std::string> &words);

  private:
    struct RxByte {
        uint8_t value;
        uint64_t arrives;  // target time its stop bit ends
    };
    struct TxByte {
        uint8_t value;
        uint64_t starts, done;
    };

    // All with m_ held.
    uint64_t byteNanos() const { return byteNanos_; }  // 0 while the line is off (divisor 0)
    // The time a byte takes on the line: a byte's time, or none at the host's speed.
    uint64_t lineNanos() const { return speed_ == LineSpeed::host ? 0 : byteNanos_; }
    void noteFrame();  // after a change of the divisor or the line control: a byte's time
    int rxVisible(uint64_t now) const;
    int rxTrigger() const;
    bool rxTimedOut(uint64_t now) const;
    int txWaiting(uint64_t now) const;  // bytes in the FIFO not yet in the shift register
    bool thre(uint64_t now) const;
    bool temt(uint64_t now) const;
    uint8_t iir(uint64_t now) const;
    uint8_t lsr(uint64_t now) const;
    void update(uint64_t now);                 // time-driven state and the interrupt line
    void setLine(uint64_t now);                // the interrupt line as the IIR has it
    uint64_t nextEvent(uint64_t now) const;    // the transmitter's and the carrier's, the worker's
    uint64_t nextRxEvent(uint64_t now) const;  // what changes the receive interrupt
    // The next receive event, run on the interrupt thread (host::deviceEventAt) where the
    // interrupt it raises is then taken, without a wake-up of the worker in between.
    void postRxEvent(uint64_t now);
    void noteBaud();
    void feed(uint64_t now);        // host-side bytes into the receive FIFO while it has room
    bool batchReady() const;        // bytes in the FIFO for the worker to put on the line
    // The batch on the line has left it by target time `t` and is not yet being handed on.
    bool batchLeft(uint64_t t) const;
    // The worker has due work it has not begun: a batch to start, or one that has left to hand to
    // the host side.
    bool workerBehind(uint64_t t) const;
    void wakeWorker(uint64_t now);  // when it sleeps past what it has to do next

    void worker();

    const std::string name_;
    const int irqLine_;
    const uint32_t clockHz_;

    std::mutex m_;
    std::condition_variable cv_;      // the worker and waiting senders
    std::condition_variable rxRoom_;  // the host side waiting for FIFO room
    bool stopping_ = false;
    bool closing_ = false;
    host::LineEnd *end_ = nullptr;

    uint8_t dll_ = 0, dlm_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
    bool fifoOn_ = false;
    int trigger_ = 1;
    uint8_t msr_ = 0x10;  // CTS always; DCD and DSR while the far end is there; delta bits
    bool thrInt_ = false;
    bool threSeen_ = true;  // the FIFO was empty when last looked at
    bool txStuck_ = false;
    LineSpeed speed_ = LineSpeed::line;
    bool irq_ = false;
    uint8_t iirNow_ = 0x01;  // the IIR as the last setLine() found it
    int shownBaud_ = 0;

    // The receive FIFO: a ring of kFifo, oldest first.
    class RxFifo {
      public:
        size_t size() const { return n_; }
        const RxByte &operator[](size_t i) const { return b_[(head_ + i) % kFifo]; }
        const RxByte &front() const { return b_[head_]; }
        void push_back(const RxByte &v) { b_[(head_ + n_++) % kFifo] = v; }  // with room
        void pop_front() {
            head_ = (head_ + 1) % kFifo;
            --n_;
        }
        void clear() { head_ = n_ = 0; }

      private:
        std::array<RxByte, kFifo> b_{};
        size_t head_ = 0, n_ = 0;
    };

    uint64_t byteNanos_ = 0;
    RxFifo rx_;
    // How many bytes at the front of rx_ had arrived at rxSeenAt_, the time last asked about
    // (kNever: look again): arrival times only grow along rx_, so visibility is found from there
    // on, without a scan of the FIFO, and at once for the same time (the several looks of one
    // register access).
    mutable size_t rxSeen_ = 0;
    mutable uint64_t rxSeenAt_ = UINT64_MAX;
    std::string wire_;  // from the host side, not yet in the receive FIFO
    size_t wireAt_ = 0;
    uint64_t workerWake_ = 0;  // target time the worker sleeps until; 0 awake or woken
    uint64_t rxLineFree_ = 0;  // target time the line can finish the next byte from
    uint64_t rxLastRead_ = 0;
    std::deque<uint8_t> txFifo_;
    std::deque<TxByte> txShift_;  // the batch on the line
    bool delivering_ = false;     // the finished batch is being handed to the host side
    bool workerHeld_ = false;     // holdWorker
    uint64_t txLineFree_ = 0;
    uint64_t wireIn_ = 0, wireFed_ = 0;  // bytes ever given by the host side, ever in the FIFO
    struct CarrierEvent {
        bool present;
        uint64_t after;  // wireIn_ when it came: it follows those bytes on the line
        uint64_t when;   // target time; kNever until those bytes are in the FIFO
    };
    std::deque<CarrierEvent> carrierEvents_;

    uint64_t rxPosted_ = UINT64_MAX;  // the time of the posted receive event

    std::thread thread_;
};

}  // namespace board

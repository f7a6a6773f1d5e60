// The 16550 model through the bus: bytes paced by the divisor, a full receive FIFO holding the
// line back, interrupt identification and the interrupt line, the carrier as DCD, a stuck
// transmitter and the rate shown on the host side; at the host's speed the same registers,
// FIFOs and interrupts with bytes that take no line time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "host/board/bus.h"
#include "host/board/uart.h"
#include "host/os/kernel/arch.h"
#include "host/os/internal/host_kernel.h"
#include "test/support/test_kernel.h"

namespace {

using namespace std::chrono_literals;

constexpr uintptr_t kBase = 0xB9000000u;
constexpr uint32_t kClock = 1843200;  // divisor 12 is 9,600 baud
constexpr int kLine = 3;              // CPU hardware line 3: Cause bit 13
constexpr uint32_t kCauseBit = 0x2000;

enum : uintptr_t { RBR = 0, IER = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6 };

class FakeEnd : public host::LineEnd {
  public:
    void lineWrite(const char *data, size_t n) override {
        std::lock_guard<std::mutex> g(m);
        text.append(data, n);
        cv.notify_all();
    }
    void lineBaud(int b) override { baud = b; }
    bool waitSize(size_t n, std::chrono::seconds limit = 30s) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, limit, [&] { return text.size() >= n; });
    }
    std::string got() {
        std::lock_guard<std::mutex> g(m);
        return text;
    }
    std::mutex m;
    std::condition_variable cv;
    std::string text;
    std::atomic<int> baud{0};
};

uint8_t rd(uintptr_t reg) {
    return hw_read8(kBase + reg);
}
void wr(uintptr_t reg, uint8_t v) {
    hw_write8(kBase + reg, v);
}

bool lineAsserted() {
    return (mfc0(CP0_CAUSE) & kCauseBit) != 0;
}

bool waitUntil(const std::function<bool()> &done, std::chrono::seconds limit = 30s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class UartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uart.setLineSpeed(board::LineSpeed::line);  // the tests measure the line's pacing
        board::mapDevice(kBase, 8, &uart, "test uart");
        uart.attach(&end);
        uart.lineCarrier(true);
        wr(LCR, 0x83);  // 8N1, divisor latch open
        wr(RBR, 12);
        wr(IER, 0);
        wr(LCR, 0x03);
        wr(FCR, 0x87);  // FIFOs on and reset, trigger level 8
    }
    void TearDown() override {
        wr(IER, 0);
        uart.attach(nullptr);
        board::unmapDevice(&uart);
    }
    // 10 bits a byte at 9,600 baud, in target nanoseconds.
    static uint64_t byteNanos() { return 10ull * 16 * 12 * 1000000000ull / kClock; }

    board::Uart16550 uart{"test", kLine, kClock};
    FakeEnd end;
};

TEST_F(UartTest, SentBytesLeaveAtTheProgrammedRate) {
    EXPECT_EQ(end.baud, 9600);
    EXPECT_EQ(rd(LSR) & 0x60, 0x60);  // empty
    const std::string text = "paced by the divisor: 40 bytes on a line";
    uint64_t start = host::targetNanos();
    for (char c : text) {
        while (!(rd(LSR) & 0x20)) {
        }
        wr(RBR, static_cast<uint8_t>(c));
    }
    while (!(rd(LSR) & 0x40)) {
    }
    uint64_t took = host::targetNanos() - start;
    ASSERT_TRUE(end.waitSize(text.size()));
    EXPECT_EQ(end.got(), text);
    EXPECT_GE(took, (text.size() - 1) * byteNanos());
}

TEST_F(UartTest, AFullReceiveFifoHoldsTheLineBackAndNothingIsLost) {
    std::string sent;
    for (int i = 0; i < 40; ++i) sent.push_back(static_cast<char>('A' + i % 26));
    std::atomic<bool> done{false};
    std::thread host([&] {
        uart.lineReceive(sent.data(), sent.size());
        done = true;
    });
    // Sixteen bytes fill the FIFO; the rest waits on the host side.
    ASSERT_TRUE(waitUntil([] { return rd(LSR) & 0x01; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(done);
    std::string got;
    while (got.size() < sent.size()) {
        if (rd(LSR) & 0x01) got.push_back(static_cast<char>(rd(RBR)));
    }
    host.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(got, sent);
}

// On held target time: a reader that takes every byte as soon as it is there gets one byte per
// byte time, however much the host side hands over at once, and the carrier's loss that the host
// side reports after its bytes comes after the last of them.
TEST_F(UartTest, ReceivedBytesArriveOneByteTimeApartAndTheCarrierGoesAfterThem) {
    qeltest::HeldTargetTime held;
    std::string sent;
    for (int i = 0; i < 40; ++i) sent.push_back(static_cast<char>('a' + i % 26));
    std::thread host([&] {
        uart.lineReceive(sent.data(), sent.size());
        uart.lineCarrier(false);
    });
    std::string got;
    auto giveUp = std::chrono::steady_clock::now() + 30s;
    for (size_t step = 1; got.size() < sent.size(); ++step) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
        held.advance(byteNanos());
        size_t before = got.size();
        while (rd(LSR) & 0x01) got.push_back(static_cast<char>(rd(RBR)));
        ASSERT_LE(got.size(), step);  // never two bytes in one byte time
        if (got.size() < sent.size()) {
            ASSERT_NE(rd(MSR) & 0x80, 0) << got.size();
        }
        if (got.size() == before) std::this_thread::sleep_for(1ms);  // the host side is slow
    }
    host.join();
    held.advance(byteNanos());
    EXPECT_EQ(rd(MSR) & 0x80, 0);
    EXPECT_EQ(got, sent);
    uart.lineCarrier(true);
}

TEST_F(UartTest, InterruptsAreIdentifiedAndDriveTheLine) {
    wr(IER, 0x01);  // received data
    EXPECT_EQ(rd(IIR), 0xC1);
    EXPECT_FALSE(lineAsserted());
    // Below the trigger level a byte interrupts after four character times without input.
    uart.lineReceive("abc", 3);
    ASSERT_TRUE(waitUntil([] { return (rd(IIR) & 0x0F) == 0x0C; }));
    EXPECT_TRUE(lineAsserted());
    EXPECT_EQ(rd(RBR), 'a');
    EXPECT_EQ(rd(RBR), 'b');
    EXPECT_EQ(rd(RBR), 'c');
    EXPECT_EQ(rd(IIR), 0xC1);
    EXPECT_FALSE(lineAsserted());
    // At the trigger level at once.
    uart.lineReceive("12345678", 8);
    ASSERT_TRUE(waitUntil([] { return (rd(IIR) & 0x0F) == 0x04; }));
    while (rd(LSR) & 0x01) rd(RBR);

    // Enabling the transmitter interrupt while it is empty interrupts at once; reading it as the
    // source acknowledges it; it comes again when the FIFO has run empty.
    wr(IER, 0x02);
    EXPECT_EQ(rd(IIR), 0xC2);
    EXPECT_EQ(rd(IIR), 0xC1);
    wr(RBR, 'x');
    wr(RBR, 'y');
    ASSERT_TRUE(waitUntil([] { return (rd(IIR) & 0x0F) == 0x02; }));
    ASSERT_TRUE(end.waitSize(2));
    EXPECT_EQ(end.got(), "xy");
}

// On held target time: an interrupt routine takes the bytes there; the next receive interrupt
// (the trigger level reached by the bytes the host side still had, or the time-out of a byte
// left) then drives the line at its moment with no register read in between.
TEST_F(UartTest, AfterTheRoutineTheNextReceiveInterruptComesOnTime) {
    struct Case {
        const char *what;
        size_t sent, arrived, taken;  // bytes: from the host side, there, read by the routine
        uint64_t after;               // byte times from the routine to the interrupt
        uint8_t iir;
    };
    const Case cases[] = {
        {"trigger level", 30, 16, 16, 8, 0xC4},
        {"time-out", 11, 11, 10, 4, 0xCC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qeltest::HeldTargetTime held;
        wr(FCR, 0x87);
        wr(IER, 0x01);
        std::string sent;
        for (size_t i = 0; i < c.sent; ++i) sent.push_back(static_cast<char>('a' + i % 26));
        std::thread host([&] { uart.lineReceive(sent.data(), sent.size()); });
        struct Join {  // a failed check leaves no host side waiting
            std::thread &t;
            board::Uart16550 &u;
            ~Join() {
                if (!t.joinable()) return;
                u.lineClose();
                t.join();
            }
        } join{host, uart};
        // The first byte is there a byte time after the host side handed them over.
        ASSERT_TRUE(waitUntil([&] {
            held.advance(byteNanos());
            return (rd(LSR) & 0x01) != 0;
        }));
        held.advance((c.arrived - 1) * byteNanos());
        std::string got;
        host::runAtInterruptLevel([&] {
            while (got.size() < c.taken && (rd(LSR) & 0x01)) got.push_back(char(rd(RBR)));
        });
        ASSERT_EQ(got, sent.substr(0, c.taken));
        qeltest::flushInterrupts();
        EXPECT_FALSE(lineAsserted());
        held.advance((c.after - 1) * byteNanos());
        qeltest::flushInterrupts();
        EXPECT_FALSE(lineAsserted());
        held.advance(byteNanos());
        qeltest::flushInterrupts();
        EXPECT_TRUE(lineAsserted());
        EXPECT_EQ(rd(IIR), c.iir);
        while (got.size() < sent.size()) {
            held.advance(byteNanos());
            while (rd(LSR) & 0x01) got.push_back(char(rd(RBR)));
        }
        host.join();
        EXPECT_EQ(got, sent);
        wr(IER, 0);
    }
}

TEST_F(UartTest, TheCarrierIsDcdAndItsChangesInterrupt) {
    (void)rd(MSR);
    wr(IER, 0x08);
    uart.lineCarrier(false);
    ASSERT_TRUE(waitUntil([] { return (rd(IIR) & 0x0F) == 0x00; }));
    uint8_t msr = rd(MSR);
    EXPECT_EQ(msr & 0x80, 0);      // DCD gone
    EXPECT_NE(msr & 0x08, 0);      // changed
    EXPECT_EQ(rd(MSR) & 0x0F, 0);  // the read took the change
    EXPECT_EQ(rd(IIR), 0xC1);
    uart.lineCarrier(true);
    ASSERT_TRUE(waitUntil([] { return (rd(MSR) & 0x80) != 0; }));
}

// A far end that takes nothing until it is opened, as a terminal that does not read.
class GatedEnd : public FakeEnd {
  public:
    void lineWrite(const char *data, size_t n) override {
        {
            std::unique_lock<std::mutex> lk(gateM);
            ++writes;
            gateCv.notify_all();
            gateCv.wait(lk, [&] { return open; });
        }
        FakeEnd::lineWrite(data, n);
    }
    void openGate() {
        std::lock_guard<std::mutex> g(gateM);
        open = true;
        gateCv.notify_all();
    }
    bool waitWrites(int n) {
        std::unique_lock<std::mutex> lk(gateM);
        return gateCv.wait_for(lk, 30s, [&] { return writes >= n; });
    }
    std::mutex gateM;
    std::condition_variable gateCv;
    bool open = false;
    int writes = 0;
};

// On held target time at the host's speed: what is sent reaches the far end and what the far end
// sends is in the receive FIFO with no time passing, while the FIFOs, the interrupts, the
// divisor and the hold-back of a far end that does not read stay as on the line.
TEST_F(UartTest, AtTheHostsSpeedBytesTakeNoLineTimeAndTheFifosStillHoldBack) {
    uart.setLineSpeed(board::LineSpeed::host);
    GatedEnd gated;
    uart.attach(&gated);
    qeltest::HeldTargetTime held;
    EXPECT_EQ(gated.baud, 9600);

    // Sending: the first byte goes out at once; the far end holds it, so the FIFO fills.
    wr(IER, 0x02);
    EXPECT_EQ(rd(IIR), 0xC2);
    wr(RBR, '0');
    ASSERT_TRUE(gated.waitWrites(1));
    ASSERT_TRUE(waitUntil([] { return (rd(LSR) & 0x20) != 0; }));  // the FIFO is empty again
    const std::string more = "sixteen bytes...";
    for (char c : more) wr(RBR, static_cast<uint8_t>(c));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rd(LSR) & 0x60, 0);  // held back: neither empty
    EXPECT_EQ(rd(IIR), 0xC1);
    EXPECT_FALSE(lineAsserted());
    gated.openGate();
    ASSERT_TRUE(gated.waitSize(1 + more.size()));
    EXPECT_EQ(gated.got(), "0" + more);
    ASSERT_TRUE(waitUntil([] { return (rd(LSR) & 0x60) == 0x60; }));
    EXPECT_TRUE(lineAsserted());  // the transmitter's interrupt once the FIFO ran empty
    EXPECT_EQ(rd(IIR), 0xC2);
    wr(IER, 0x01);

    // Receiving: sixteen bytes fill the FIFO at once and raise the trigger interrupt; the rest
    // waits on the host side until the FIFO has room.
    std::string sent;
    for (int i = 0; i < 40; ++i) sent.push_back(static_cast<char>('A' + i % 26));
    std::atomic<bool> done{false};
    std::thread host([&] {
        uart.lineReceive(sent.data(), sent.size());
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] {
        return uart.control({"uart", "0"}).find(", rx 16,") != std::string::npos;
    }));
    EXPECT_EQ(rd(IIR), 0xC4);
    EXPECT_TRUE(lineAsserted());
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done);
    std::string got;
    ASSERT_TRUE(waitUntil([&] {
        while (rd(LSR) & 0x01) got.push_back(static_cast<char>(rd(RBR)));
        return got.size() == sent.size();
    }));
    host.join();
    EXPECT_EQ(got, sent);

    // Below the trigger level the time-out still comes after four character times of the
    // programmed rate.
    uart.lineReceive("abc", 3);
    EXPECT_EQ(rd(LSR) & 0x01, 0x01);
    held.advance(4 * byteNanos() - 1);
    qeltest::flushInterrupts();
    EXPECT_EQ(rd(IIR), 0xC1);
    held.advance(1);
    qeltest::flushInterrupts();
    EXPECT_EQ(rd(IIR), 0xCC);
    while (rd(LSR) & 0x01) rd(RBR);
    wr(IER, 0);
    uart.attach(&end);
}

TEST_F(UartTest, AStuckTransmitterNeverShowsEmpty) {
    uart.setTxStuck(true);
    EXPECT_EQ(rd(LSR) & 0x60, 0);
    wr(RBR, 'q');
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(end.got(), "");
    uart.setTxStuck(false);
    ASSERT_TRUE(end.waitSize(1));
    EXPECT_EQ(end.got(), "q");
}

// A host that runs the UART's worker late (a busy one) does not make a polling writer give up: a
// status read waits for the transmitter's due step, so a bounded count of reads sees the
// transmitter empty and no byte is written over. Run late, the worker left a writer thousands of
// reads without it.
TEST_F(UartTest, AStatusReadWaitsForAWorkerTheHostRunsLate) {
    const std::string text = "polled, twenty bytes";
    uart.holdWorker(true);
    std::thread release([&] {
        std::this_thread::sleep_for(30ms);
        uart.holdWorker(false);
    });
    int mostReads = 0;
    for (char c : text) {
        int reads = 0;
        while (!(rd(LSR) & 0x40) && reads < 1000) ++reads;  // as the console's polled output
        mostReads = std::max(mostReads, reads);
        wr(RBR, static_cast<uint8_t>(c));
    }
    release.join();
    ASSERT_TRUE(end.waitSize(text.size()));
    EXPECT_EQ(end.got(), text);
    EXPECT_LT(mostReads, 1000);
}

}  // namespace

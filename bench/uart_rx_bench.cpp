// The receive path of the console line per byte, without the host's thread wake-ups: bytes from
// the host side into the 16550 model, then the driver's interrupt routine reading them through
// the bus (IIR, then RBR and LSR per byte) and handing each to its receive callback, all on the
// interrupt thread with target time held and moved on by the bytes' time. What a byte costs here
// is what the line costs beyond the wake-ups of the interrupt thread.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_check.h"
#include "bench/bench_task.h"
#include "host/board/bus.h"
#include "host/board/uart.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/io/ns16550.h"
#include "host/os/io/sio.h"

namespace {

constexpr uintptr_t kBase = 0xB9100000u;  // a window of its own, off the board's map
constexpr uint32_t kClock = 1843200;      // divisor 12 is 9,600 baud
constexpr int kLine = 3;
constexpr int kBursts = 64;  // a FIFO's worth each, per iteration

struct Rig {
    board::Uart16550 uart{"bench", kLine, kClock};
    NS16550_CHAN chan{};
    uint64_t received = 0;
    uint64_t byteNanos = 0;
    Rig() {
        uart.setLineSpeed(board::LineSpeed::line);  // the bytes' time is moved on by hand
        board::mapDevice(kBase, 8, &uart, "bench uart");
        uart.lineCarrier(true);
        chan.regs = kBase;
        chan.regDelta = 1;
        chan.baudRate = 9600;
        chan.xtal = kClock;
        ns16550DevInit(&chan);
        const SIO_DRV_FUNCS *f = chan.sio.pDrvFuncs;
        f->callbackInstall(&chan.sio, SIO_CALLBACK_PUT_RCV_CHAR,
                           reinterpret_cast<intptr_t>(+[](intptr_t arg, char) {
                               ++reinterpret_cast<Rig *>(arg)->received;
                           }),
                           reinterpret_cast<intptr_t>(this));
        f->ioctl(&chan.sio, SIO_MODE_SET, SIO_MODE_INT);
        byteNanos = 10ull * 16 * 12 * 1000000000ull / kClock;  // 8N1
    }
    ~Rig() { board::unmapDevice(&uart); }
};

// Per iteration: kBursts times a FIFO's worth from the host side, its time passed, the routine.
void BM_UartReceivePerByte(benchmark::State &state) {
    Rig rig;
    const std::string burst(board::Uart16550::kFifo, 'x');
    host::holdTargetTime(true);
    for (auto _ : state) {
        host::runAtInterruptLevel([&] {
            for (int i = 0; i < kBursts; ++i) {
                rig.uart.lineReceive(burst.data(), burst.size());
                host::advanceTargetTime(burst.size() * rig.byteNanos);
                ns16550Int(&rig.chan);
            }
        });
    }
    host::holdTargetTime(false);
    uint64_t expected = uint64_t(state.iterations()) * kBursts * burst.size();
    benchcheck::countWork(state, rig.received, expected, "bytes received");
}
BENCHMARK(BM_UartReceivePerByte)->UseRealTime();  // the work is on the interrupt thread

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv);
}

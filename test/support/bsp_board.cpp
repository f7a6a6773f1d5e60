#include "test/support/bsp_board.h"

#include "bsp/sysLib.h"
#include "host/board/board.h"
#include "host/os/kernel/arch.h"
#include "host/os/io/iosys.h"
#include "host/os/io/tty.h"
#include "test/support/test_kernel.h"

namespace qeltest {
namespace {

constexpr int kTtyBuf = 512;

void tick(intptr_t) {
    tickAnnounce();
}

}  // namespace

UartLine &consoleLine() {
    static UartLine *line = new UartLine(0);  // attached for the rest of the program
    return *line;
}

void consoleUartUp() {
    static const bool up = [] {
        board::ramInit(false);
        board::attachSoc();
        consoleLine();
        sysSerialHwInit();
        return true;
    }();
    (void)up;
}

void bspBoardUp() {
    static const bool up = [] {
        consoleUartUp();
        // The board's clock takes over the tick.
        stopClock();
        intDisconnect(kClockVector);
        sysHwInit();
        // The kernel starts tasks with interrupts on; sysHwInit ran on this one.
        mtc0(CP0_STATUS, mfc0(CP0_STATUS) | SR_IE);
        sysClkConnect(tick, 0);
        sysClkRateSet(60);
        sysClkEnable();
        excInit();
        iosInit(20, 50, "/null");
        ttyDrv();
        ttyDevCreate("/tyCo/0", sysSerialChanGet(0), kTtyBuf, kTtyBuf);
        ttyDevCreate("/tyCo/1", sysSerialChanGet(1), kTtyBuf, kTtyBuf);
        return true;
    }();
    (void)up;
}

}  // namespace qeltest

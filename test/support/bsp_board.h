// Test fixture: the board as the start-up leaves it, for tests of the board support and of what
// runs over it. Board RAM, the SoC with its UARTs, sysHwInit and (through the first clock connect)
// sysHwInit2, the kernel tick from the CPU's Count/Compare in place of the test clock, the
// exception task, and the tty devices "/tyCo/0" and "/tyCo/1" over the 16550 channels. UART 0's far
// end is consoleLine(). Set up once per program; later calls do nothing.
#pragma once

#include "test/support/uart_line.h"

namespace qeltest {

void bspBoardUp();
UartLine &consoleLine();
// Only what polled console output needs: board RAM, the SoC, the UART channels initialised
// (sysSerialHwInit) and UART 0's far end; no interrupts connected.
void consoleUartUp();

}  // namespace qeltest

// XMODEM-1K console download into a memory buffer (the "File Download Utils" menu of the
// diagnostics manages the buffer). The receiver speaks XMODEM-CRC with 128- and 1,024-byte blocks
// and runs the console at 115,200 baud while it works.
#pragma once

#include <cstdint>

extern uint8_t *xmodemBuffer;
extern unsigned long xmodemBufferSize;
extern unsigned long xmodemDataLength;
extern uint8_t xmodemOverflow;
extern uint32_t xmodemErrors;

// Error bits of xmodemErrors, for the cycle of the receiver that ended the download.
constexpr uint32_t XMODEM_ERR_EOT = 0x01;       // no EOT, block or timeout after an EOT's NAK
constexpr uint32_t XMODEM_ERR_TIMEOUT = 0x02;   // no first character of a block
constexpr uint32_t XMODEM_ERR_CAN = 0x04;       // a single CAN
constexpr uint32_t XMODEM_ERR_CRC = 0x08;       // the block's CRC did not match
constexpr uint32_t XMODEM_ERR_NODATA = 0x10;    // no data byte of a block
constexpr uint32_t XMODEM_ERR_YMODEM = 0x20;    // block 0 before any data
constexpr uint32_t XMODEM_ERR_SEQUENCE = 0x40;  // a block out of sequence
constexpr uint32_t XMODEM_ERR_NUMBER = 0x80;    // number and complement do not add up to 255
constexpr uint32_t XMODEM_ERR_MODEM7 = 0x100;   // an ACK before any data

void xmodemConsoleFast();
void xmodemConsoleRaw();
void xmodemConsoleCooked();
void xmodemConsoleRestore();
void xmodemPutc(int c);
int xmodemGetc(int seconds);
void xmodemFlushInput();
void xmodemBufferInit(uint8_t *buffer, unsigned long size);
void xmodemBufferAppend(const uint8_t *data, unsigned long count);
int xmodemReadBlock(uint8_t *dest, int count, uint16_t *crc);
unsigned long xmodemReceive(uint8_t *buffer, unsigned long size);

// The player's state, shared by its byte-code half (vmePlayer.cpp) and its JTAG half
// (vmeJtag.cpp): the flags, the shift data buffers, and the routines one half calls in the other.
#pragma once

#include <cstdint>

#include "diag/board/vme.h"

// Results.
constexpr signed char VME_PASS = 0, VME_VERIFICATION_FAILURE = -1, VME_INVALID_FILE = -3,
                      VME_FILE_ERROR = -4;

// g_usDataType bits.
constexpr uint16_t EXPRESS = 0x0001, SIR_DATA = 0x0002, SDR_DATA = 0x0004, COMPRESS = 0x0008,
                   TDI_DATA = 0x0010, TDO_DATA = 0x0020, MASK_DATA = 0x0040, HEAP_IN = 0x0080,
                   LHEAP_IN = 0x0200, DMASK_DATA = 0x8000;
// g_usFlowControl bits.
constexpr uint16_t CASCADE = 0x0002, REPEATLOOP = 0x0008, SHIFTLEFT = 0x0080, SHIFTRIGHT = 0x0100,
                   VERIFYUES = 0x0200;

// Opcodes that both halves name.
constexpr uint8_t SIR = 0x11, SDR = 0x12, XSDR = 0x16, HIR = 0x06, TIR = 0x07, HDR = 0x08,
                  TDR = 0x09;

extern uint16_t g_usDataType, g_usFlowControl;
extern uint8_t g_ucEndDR, g_ucEndIR;
extern uint16_t g_usHeadDR, g_usHeadIR, g_usTailDR, g_usTailIR;
extern uint16_t g_usiDataSize;
extern signed char g_cVendor;
// The program being played: its start, length and read position.
extern const uint8_t *g_pDataPointer, *g_pProgramData;
extern uint32_t g_NumberOfBytes;

// Shift data, each VME_MAX_BYTES long, bit i of a shift at bit 7 - i % 8 of byte i / 8.
extern uint8_t *g_pucInData, *g_pucOutData, *g_pucOutMaskData, *g_pucOutDMaskData;
extern uint8_t *g_pucHIRData, *g_pucTIRData, *g_pucHDRData, *g_pucTDRData;

struct LVDSPair {
    uint16_t usPositiveIndex, usNegativeIndex;
    uint8_t ucUpdate;
};
extern LVDSPair *g_pLVDSList;
extern uint16_t g_usLVDSPairCount;

// The byte-code half.
signed char ispVMDataCode();  // the data blocks of a shift; VME_FILE_ERROR on a bad block
int ispVMDataSize();          // a variable-length number; -1 when it runs past 32 bits
unsigned char GetByte();
signed char ispVMCode();
void vme_out_char(char c);
void vme_out_hex(uint8_t b);
void vme_out_string(const char *text);

// The JTAG half.
signed char ispVMShift(uint8_t opcode);
signed char ispVMSend(uint16_t bits);
signed char ispVMRead(uint16_t bits);
signed char ispVMReadandSave(uint16_t bits);
void ispVMBypass(uint8_t kind, uint16_t bits);

// The player's JTAG half: the pin register, the clock pulse, the TAP moves by a fixed table of
// TMS patterns, the IR and DR shifts with header and trailer bits, the compare under a mask, the
// read-modify-write of a data register and the waits.
#include <cstring>

#include "diag/board/vmeState.h"
#include "host/board/bus.h"
#include "sal/core/time.h"

signed char g_cCurrentJTAGState = VME_RESET;

namespace {

uintptr_t JTAGptr = VME_JTAG_REGISTER;
uint16_t g_siIspPins = 0;

struct Transition {
    uint8_t from, to, pattern, clocks;  // TMS bits, most significant first
};
constexpr Transition g_JTAGTransistions[] = {
    {0, 0, 0xFC, 6}, {0, 1, 0x00, 1}, {0, 3, 0x50, 5}, {0, 2, 0x68, 6}, {1, 0, 0xE0, 3},
    {1, 3, 0xA0, 4}, {1, 2, 0xD0, 5}, {3, 0, 0xF8, 5}, {3, 1, 0xC0, 3}, {3, 2, 0xF4, 7},
    {3, 3, 0xE8, 6}, {2, 0, 0xF8, 5}, {2, 1, 0xC0, 3}, {2, 3, 0xE8, 6}, {3, 5, 0x80, 2},
    {2, 5, 0xE0, 5}, {5, 3, 0x80, 2}, {5, 1, 0xC0, 3}, {2, 4, 0x80, 2}, {4, 2, 0x80, 2},
    {4, 1, 0xC0, 3}, {3, 6, 0xE0, 4}, {6, 3, 0x80, 2}, {1, 6, 0x80, 2}, {2, 6, 0xE0, 4},
};

void writePort() {
    hw_write16(JTAGptr, uint16_t(g_siIspPins | VME_SET));
}

bool readPort() {
    return (hw_read16(JTAGptr) & 1u) != 0;
}

void setPin(uint16_t pin, bool on) {
    if (on)
        g_siIspPins = uint16_t(g_siIspPins | pin);
    else
        g_siIspPins = uint16_t(g_siIspPins & ~pin);
}

bool bitAt(const uint8_t *bytes, uint32_t i) {
    return (bytes[i / 8] >> (7 - i % 8)) & 1;
}

void setBit(uint8_t *bytes, uint32_t i, bool on) {
    uint8_t m = uint8_t(0x80 >> (i % 8));
    if (on)
        bytes[i / 8] = uint8_t(bytes[i / 8] | m);
    else
        bytes[i / 8] = uint8_t(bytes[i / 8] & ~m);
}

uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = uint8_t(r | ((b >> i & 1) << (7 - i)));
    return r;
}

bool cascade() {
    return (g_usFlowControl & CASCADE) != 0;
}

// Drives `bits` bits of `data`; the last is clocked only in cascade mode (else the next move's
// first clock shifts it).
void sendBits(const uint8_t *data, uint16_t bits) {
    for (uint16_t i = 0; i < bits; ++i) {
        setPin(VME_TDI, bitAt(data, i));
        writePort();
        if (i + 1 < bits || cascade()) sclock();
    }
}

uint32_t bytesOf(uint16_t bits) {
    return (uint32_t(bits) + 7) / 8;
}

}  // namespace

void sclock() {
    setPin(VME_TCK, true);
    writePort();
    setPin(VME_TCK, false);
    writePort();
}

void ispVMStart() {
    JTAGptr = VME_JTAG_REGISTER;
    ispVMStateMachine(VME_RESET);
}

void ispVMEnd() {
    ispVMStateMachine(VME_RESET);
    ispVMDelay(1000);
}

void ispVMStateMachine(signed char next) {
    if (g_cCurrentJTAGState == next && next != VME_RESET) return;
    const Transition *row = nullptr;
    for (const Transition &t : g_JTAGTransistions)
        if (t.from == uint8_t(g_cCurrentJTAGState) && t.to == uint8_t(next)) row = &t;
    g_cCurrentJTAGState = next;
    if (row != nullptr) {
        for (int k = 0; k < row->clocks; ++k) {
            setPin(VME_TMS, (row->pattern << k) & 0x80);
            writePort();
            sclock();
        }
    }
    setPin(VME_TDI, false);
    writePort();
    setPin(VME_TMS, false);
    writePort();
}

void ispVMClocks(uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) sclock();
}

void ispVMDelay(uint16_t value) {
    unsigned int usec = (value & 0x8000u) ? (value & 0x7FFFu) * 1000u : value;
    sal_usleep(usec < 1 ? 1 : usec);
}

void calibration() {
    setPin(VME_TCK, false);
    for (int i = 0; i < 3; ++i) writePort();
    sal_usleep(1000);
    for (int i = 0; i < 2; ++i) writePort();
}

void ispVMBypass(uint8_t kind, uint16_t bits) {
    const uint8_t *data = kind == HIR   ? g_pucHIRData
                          : kind == TIR ? g_pucTIRData
                          : kind == HDR ? g_pucHDRData
                                        : g_pucTDRData;
    sendBits(data, bits);
}

signed char ispVMSend(uint16_t bits) {
    sendBits(g_pucInData, bits);
    return VME_PASS;
}

signed char ispVMRead(uint16_t bits) {
    uint32_t bytes = bytesOf(bits);
    bool display = (g_usDataType & MASK_DATA) != 0;
    for (uint32_t i = 0; display && i < bytes; ++i) display = g_pucOutMaskData[i] == 0;
    uint8_t collected[VME_MAX_BYTES] = {};
    uint32_t errors = 0;
    for (uint16_t i = 0; i < bits; ++i) {
        bool expected = (g_usDataType & TDO_DATA) ? bitAt(g_pucOutData, i) : false;
        bool mask = (g_usDataType & MASK_DATA) ? bitAt(g_pucOutMaskData, i) : true;
        bool tdi = (g_usDataType & TDI_DATA) ? bitAt(g_pucInData, i) : false;
        bool tdo = readPort();
        if (display) setBit(collected, i, tdo);
        if ((g_usDataType & TDO_DATA) && mask && tdo != expected) ++errors;
        setPin(VME_TDI, tdi);
        writePort();
        if (i + 1 < bits || cascade()) sclock();
    }
    if (display) {
        std::memcpy(g_pucOutData, collected, bytes);
        vme_out_string("Display Data: 0x");
        for (uint32_t j = bytes; j-- > 0;) vme_out_hex(reversed(g_pucOutData[j]));
        vme_out_string("\n\n");
    }
    bool usercode = (g_usFlowControl & VERIFYUES) != 0;
    if (errors > 0) {
        if (!usercode) return VME_VERIFICATION_FAILURE;
        vme_out_string("USERCODE verification failed.  Continue programming......\n\n");
        g_usFlowControl = uint16_t(g_usFlowControl & ~VERIFYUES);
        return VME_PASS;
    }
    if (!usercode) return VME_PASS;
    vme_out_string("USERCODE verification passed.  Programming aborted. \n\n");
    g_usFlowControl = uint16_t(g_usFlowControl & ~VERIFYUES);
    return 1;
}

signed char ispVMReadandSave(uint16_t bits) {
    int marked = -1;
    for (uint16_t i = 0; i < bits; ++i) {
        bool tdo = readPort();
        bool tdi = (g_usDataType & TDI_DATA) ? bitAt(g_pucInData, i) : false;
        if (bitAt(g_pucOutDMaskData, i)) {
            setBit(g_pucOutData, i, tdi);
            for (uint16_t p = 0; marked < 0 && p < g_usLVDSPairCount; ++p) {
                if (g_pLVDSList[p].usNegativeIndex == i) {
                    g_pLVDSList[p].ucUpdate = 1;
                    marked = p;
                }
            }
        } else {
            setBit(g_pucOutData, i, tdo);
        }
        setPin(VME_TDI, tdi);
        writePort();
        if (i + 1 < bits) sclock();
    }
    if (marked >= 0) {
        const LVDSPair &pair = g_pLVDSList[marked];
        if (pair.usPositiveIndex < VME_MAX_BITS && pair.usNegativeIndex < VME_MAX_BITS)
            setBit(g_pucOutData, pair.usNegativeIndex, !bitAt(g_pucOutData, pair.usPositiveIndex));
    }
    return VME_PASS;
}

signed char ispVMShift(uint8_t opcode) {
    int n = ispVMDataSize();
    if (n < 0 || n > int(VME_MAX_BITS)) return VME_FILE_ERROR;
    uint16_t bits = uint16_t(n);
    g_usiDataSize = bits;
    g_usDataType = uint16_t(g_usDataType & ~(EXPRESS | SIR_DATA | SDR_DATA));
    g_usDataType = uint16_t(g_usDataType | (opcode == SIR   ? SIR_DATA
                                            : opcode == SDR ? SDR_DATA
                                                            : SDR_DATA | EXPRESS));
    // The data blocks are read before the TAP moves, so that a bad block leaves the TAP where it
    // was and not a bit is clocked.
    if (ispVMDataCode() != VME_PASS) return VME_FILE_ERROR;

    bool ir = opcode == SIR;
    if (ir) {
        if (cascade()) {
            ispVMStateMachine(VME_SHIFTIR);
        } else {
            ispVMStateMachine(VME_IRPAUSE);
            ispVMStateMachine(VME_SHIFTIR);
            if (g_usHeadIR > 0) {
                ispVMBypass(HIR, g_usHeadIR);
                sclock();
            }
        }
    } else if (g_cCurrentJTAGState != VME_SHIFTDR) {
        if (cascade() && g_cCurrentJTAGState != VME_DRPAUSE) {
            ispVMStateMachine(VME_SHIFTDR);
        } else {
            if (!cascade()) ispVMStateMachine(VME_DRPAUSE);
            ispVMStateMachine(VME_SHIFTDR);
            if (g_usHeadDR > 0) {
                ispVMBypass(HDR, g_usHeadDR);
                sclock();
            }
        }
    }

    signed char rc;
    if (!(g_usDataType & (TDO_DATA | DMASK_DATA))) {
        rc = ispVMSend(bits);
    } else if (g_usDataType & DMASK_DATA) {
        rc = ispVMReadandSave(bits);
        if (rc == VME_PASS) {
            sclock();
            if (g_usTailDR > 0) ispVMBypass(TDR, g_usTailDR);
            ispVMStateMachine(VME_DRPAUSE);
            ispVMStateMachine(VME_SHIFTDR);
            if (g_usHeadDR > 0) {
                ispVMBypass(HDR, g_usHeadDR);
                sclock();
            }
            std::memcpy(g_pucInData, g_pucOutData, bytesOf(bits));
            g_usDataType = uint16_t(g_usDataType & ~(TDO_DATA | DMASK_DATA));
            rc = ispVMSend(bits);
        }
    } else {
        rc = ispVMRead(bits);
        if (rc == VME_VERIFICATION_FAILURE && g_cVendor == 3) {
            for (int retry = 0; retry < 30; ++retry) {
                rc = ispVMRead(bits);
                if (rc != VME_VERIFICATION_FAILURE) break;
                ispVMStateMachine(VME_DRPAUSE);
                ispVMBypass(TDR, g_usTailDR);
                ispVMStateMachine(static_cast<signed char>(g_ucEndDR));
                ispVMStateMachine(VME_IDLE);
                ispVMDelay(1000);
            }
        }
    }

    if (!ir && (g_usDataType & TDI_DATA))
        std::memcpy(g_pucOutData, g_pucInData, bytesOf(bits));  // the expected TDO of a kind 0x18

    if (!cascade()) {
        if (ir) {
            if (g_usTailIR > 0) {
                sclock();
                ispVMBypass(TIR, g_usTailIR);
            }
            ispVMStateMachine(static_cast<signed char>(g_ucEndIR));
        } else {
            if (g_usTailDR > 0) {
                sclock();
                ispVMBypass(TDR, g_usTailDR);
            }
            ispVMStateMachine(static_cast<signed char>(g_ucEndDR));
        }
    }
    return rc;
}

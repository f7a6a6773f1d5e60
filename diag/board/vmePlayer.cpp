// The player's byte-code half: the entry point, the header and version check, the byte reader
// with its three sources (the program, a loop body, a polling body), the opcode dispatcher, the
// data blocks with their compression, the loops and the error texts. All buffers are fixed; every
// size a program states is checked against them before it is used.
#include <cstring>

#include "diag/board/vmeState.h"
#include "diag/core/result.h"

uint16_t g_usDataType = 0, g_usFlowControl = 0;
uint8_t g_ucEndDR = VME_DRPAUSE, g_ucEndIR = VME_IRPAUSE;
uint16_t g_usHeadDR = 0, g_usHeadIR = 0, g_usTailDR = 0, g_usTailIR = 0;
uint16_t g_usiDataSize = 0;
signed char g_cVendor = 1;
const uint8_t *g_pDataPointer = nullptr;
const uint8_t *g_pProgramData = nullptr;
uint32_t g_NumberOfBytes = 0;

namespace {

uint8_t TdiBuf[VME_MAX_BYTES], TdoBuf[VME_MAX_BYTES], MaskBuf[VME_MAX_BYTES],
    DMASKBuf[VME_MAX_BYTES];
uint8_t HirBuf[VME_MAX_BYTES], TirBuf[VME_MAX_BYTES], HdrBuf[VME_MAX_BYTES], TdrBuf[VME_MAX_BYTES];
uint8_t HeapBuf[VME_MAX_BODY], LCOUNTBuf[VME_MAX_BODY];
LVDSPair LVDSBuf[VME_MAX_LVDS];

int g_iFrequency = 1000;
uint16_t g_usMaxSize = 0, g_usShiftValue = 0, g_usRepeatLoops = 0, g_usCalculatedCRC = 0;
uint8_t *g_pucHeapMemory = HeapBuf;
int g_iHEAPSize = 0, g_iHeapCounter = 0;
uint8_t *g_pucIntelBuffer = LCOUNTBuf;
uint16_t g_usIntelBufferSize = 0, g_usIntelDataIndex = 0;
// The largest bit count (or body size) seen per kind.
uint16_t g_usTDISize, g_usTDOSize, g_usMASKSize, g_usDMASKSize, g_usHIRSize, g_usTIRSize,
    g_usHDRSize, g_usTDRSize, g_usLCOUNTSize, g_usHeapSize;
uint32_t progressBytes = 0;  // program bytes taken since start-up, for the progress dots

const char g_szSupportedVersions[][9] = {"__VME2.0", "__VME3.0", "____12.0", "____12.1", ""};

const char *const kErrorTexts[] = {
    "pass",       "verification fail", "can't find the file",   "wrong file type",
    "file error", "option error",      "crc verification error"};

void keepLargest(uint16_t *largest, uint16_t size) {
    if (size > *largest) *largest = size;
}

// Reads one data block of g_usiDataSize bits into `buffer`.
signed char ispVMData(uint8_t *buffer) {
    uint32_t bytes = (uint32_t(g_usiDataSize) + 7) / 8;
    bool fromProgram = false;
    if (g_usDataType & HEAP_IN) {
        int before = g_iHeapCounter;
        if (GetByte() == 0x55)
            fromProgram = true;  // the block's bytes follow in the program, not the body
        else
            g_iHeapCounter = before;
    }
    uint16_t saved = g_usDataType;
    if (fromProgram) g_usDataType = uint16_t(g_usDataType & ~HEAP_IN);
    signed char rc = VME_PASS;
    uint8_t method = (g_usDataType & COMPRESS) ? GetByte() : 0x00;
    if (method == 0x00) {
        for (uint32_t i = 0; i < bytes; ++i) buffer[i] = GetByte();
    } else if (method == 0x01 || method == 0x02) {
        uint8_t key = method == 0x01 ? 0x00 : 0xFF;
        for (uint32_t i = 0; i < bytes && rc == VME_PASS;) {
            uint8_t c = GetByte();
            buffer[i++] = c;
            if (c != key) continue;
            int more = ispVMDataSize();
            if (more < 0 || uint32_t(more) > bytes - i) {
                rc = VME_FILE_ERROR;
            } else {
                std::memset(buffer + i, key, size_t(more));
                i += uint32_t(more);
            }
        }
    } else if (method == 0xFF) {
        uint8_t key = GetByte();
        uint8_t current = 0;
        int left = 0;  // bits left in `current`
        auto nextBit = [&]() {
            if (left == 0) {
                current = GetByte();
                left = 8;
            }
            --left;
            return (current >> left) & 1;
        };
        for (uint32_t i = 0; i < bytes; ++i) {
            if (!nextBit()) {
                buffer[i] = key;
                continue;
            }
            uint8_t b = 0;
            for (int k = 0; k < 8; ++k) b = uint8_t(b << 1 | nextBit());
            buffer[i] = b;
        }
    } else {
        uint32_t n = method;  // nibbles in the repeating pattern
        uint8_t pattern[256] = {};
        for (uint32_t i = 0; i < (n + 1) / 2; ++i) {
            uint8_t b = GetByte();
            pattern[2 * i] = uint8_t(b >> 4);
            pattern[2 * i + 1] = uint8_t(b & 0x0F);
        }
        for (uint32_t pos = 0; pos < 2 * bytes; ++pos) {
            uint8_t nib = pattern[pos % n];
            if (pos % 2 == 0)
                buffer[pos / 2] = uint8_t(nib << 4);
            else
                buffer[pos / 2] = uint8_t(buffer[pos / 2] | nib);
        }
    }
    if (fromProgram) g_usDataType = saved;
    return rc;
}

signed char ispVMBitShift(uint8_t direction, uint16_t count) {
    uint32_t bytes = (uint32_t(g_usiDataSize) + 7) / 8;
    if (direction != 0x23 && direction != 0x24) return VME_FILE_ERROR;
    for (uint32_t i = 0; i < bytes; ++i) {
        if (g_pucInData[i] == 0) continue;
        uint32_t v = direction == 0x23 ? uint32_t(g_pucInData[i]) << count
                                       : uint32_t(g_pucInData[i]) >> count;
        g_pucInData[i] = uint8_t(count >= 8 ? 0 : v);
        if (g_pucInData[i] == 0 && i > 0) g_pucInData[i - 1] = direction == 0x23 ? 1 : 8;
    }
    return VME_PASS;
}

// Header and trailer bits (opcodes 0x06 to 0x09): kept for every later shift.
signed char ispVMAmble(uint8_t kind) {
    int n = ispVMDataSize();
    if (n < 0 || n > int(VME_MAX_BITS)) return VME_FILE_ERROR;
    uint16_t bits = uint16_t(n);
    uint8_t *buffer = kind == HIR ? HirBuf : kind == TIR ? TirBuf : kind == HDR ? HdrBuf : TdrBuf;
    uint16_t *count = kind == HIR   ? &g_usHeadIR
                      : kind == TIR ? &g_usTailIR
                      : kind == HDR ? &g_usHeadDR
                                    : &g_usTailDR;
    uint16_t *largest = kind == HIR   ? &g_usHIRSize
                        : kind == TIR ? &g_usTIRSize
                        : kind == HDR ? &g_usHDRSize
                                      : &g_usTDRSize;
    *count = bits;
    keepLargest(largest, bits);
    if (bits == 0) return VME_PASS;
    GetByte();  // the data kind, always TDI
    uint16_t size = g_usiDataSize, type = g_usDataType;
    g_usiDataSize = bits;
    g_usDataType = uint16_t(g_usDataType & ~COMPRESS);  // these blocks are never compressed
    signed char rc = ispVMData(buffer);
    g_usiDataSize = size;
    g_usDataType = type;
    if (rc != VME_PASS || GetByte() != 0x70) return VME_FILE_ERROR;
    return VME_PASS;
}

signed char ispVMLoop(int count) {
    if (g_usDataType & (HEAP_IN | LHEAP_IN)) return VME_FILE_ERROR;  // loops do not nest
    if (g_iHEAPSize <= 0 || g_iHEAPSize > int(VME_MAX_BODY)) return VME_FILE_ERROR;
    keepLargest(&g_usHeapSize, uint16_t(g_iHEAPSize));
    for (int i = 0; i < g_iHEAPSize; ++i) g_pucHeapMemory[i] = GetByte();
    if (g_pucHeapMemory[g_iHEAPSize - 1] != 0x59) return VME_FILE_ERROR;
    g_usFlowControl = uint16_t(g_usFlowControl | REPEATLOOP);
    g_usDataType = uint16_t(g_usDataType | HEAP_IN);
    signed char rc = VME_PASS;
    g_usRepeatLoops = 0;
    for (int k = 0; k < count; ++k) {
        g_iHeapCounter = 0;
        rc = ispVMCode();
        ++g_usRepeatLoops;
        if (rc < 0) break;
    }
    g_usFlowControl = uint16_t(g_usFlowControl & ~REPEATLOOP);
    g_usDataType = uint16_t(g_usDataType & ~HEAP_IN);
    return rc;
}

signed char ispVMLCOUNT(int count) {
    int size = ispVMDataSize();
    if (g_usDataType & LHEAP_IN) return VME_FILE_ERROR;  // polling loops do not nest
    if (size <= 0 || size > int(VME_MAX_BODY)) return VME_FILE_ERROR;
    keepLargest(&g_usLCOUNTSize, uint16_t(size));
    for (int i = 0; i < size; ++i) g_pucIntelBuffer[i] = GetByte();
    g_usIntelBufferSize = uint16_t(size);
    bool inLoop = (g_usDataType & HEAP_IN) != 0;
    g_usDataType = uint16_t((g_usDataType & ~HEAP_IN) | LHEAP_IN);
    signed char rc = VME_PASS;
    for (int k = 0; k < count; ++k) {
        g_usIntelDataIndex = 0;
        rc = ispVMCode();
        if (rc >= 0) break;
    }
    g_usDataType = uint16_t(g_usDataType & ~LHEAP_IN);
    if (inLoop) g_usDataType = uint16_t(g_usDataType | HEAP_IN);
    return rc;
}

signed char ispVMProcessLVDS(int pairs) {
    if (pairs < 0 || pairs > int(VME_MAX_LVDS)) return VME_FILE_ERROR;
    for (int i = 0; i < pairs; ++i) {
        int positive = ispVMDataSize(), negative = ispVMDataSize();
        if (positive < 0 || negative < 0 || positive >= int(VME_MAX_BITS) ||
            negative >= int(VME_MAX_BITS))
            return VME_FILE_ERROR;
        LVDSBuf[i] = {uint16_t(positive), uint16_t(negative), 0};
    }
    g_usLVDSPairCount = uint16_t(pairs);
    return VME_PASS;
}

void ispVMComment(int length) {
    for (int i = 0; i < length; ++i) vme_out_char(char(GetByte()));
    vme_out_char('\n');
}

void ispVMHeader(int length) {
    for (int i = 0; i < length; ++i) GetByte();
}

// Each program starts from the player's initial state, whatever the one before left.
void ispVMReset() {
    g_usDataType = 0;
    g_usFlowControl = 0;
    g_ucEndDR = VME_DRPAUSE;
    g_ucEndIR = VME_IRPAUSE;
    g_usHeadDR = g_usHeadIR = g_usTailDR = g_usTailIR = 0;
    g_usiDataSize = 0;
    g_iFrequency = 1000;
    g_usMaxSize = g_usShiftValue = g_usRepeatLoops = 0;
    g_cVendor = 1;
    g_iHEAPSize = g_iHeapCounter = 0;
    g_usIntelBufferSize = g_usIntelDataIndex = 0;
    g_usCalculatedCRC = 0;
    g_usLVDSPairCount = 0;
    g_usTDISize = g_usTDOSize = g_usMASKSize = g_usDMASKSize = 0;
    g_usHIRSize = g_usTIRSize = g_usHDRSize = g_usTDRSize = g_usLCOUNTSize = g_usHeapSize = 0;
}

signed char ispVM() {
    ispVMReset();
    vme_out_string("VM\n");
    char version[9] = {};
    uint8_t first = GetByte();
    int at = 0;
    if (first == 'e') {
        GetByte();
        GetByte();
    } else {
        version[at++] = char(first);
    }
    while (at < 8) version[at++] = char(GetByte());
    bool known = false;
    for (int i = 0; g_szSupportedVersions[i][0] != 0 && !known; ++i)
        known = std::memcmp(version, g_szSupportedVersions[i], 8) == 0;
    if (!known) return VME_INVALID_FILE;
    vme_out_string("VM Start\n");
    ispVMStart();
    vme_out_string("VM Code\n");
    signed char rc = ispVMCode();
    ispVMEnd();
    return rc;
}

}  // namespace

uint8_t *g_pucInData = TdiBuf, *g_pucOutData = TdoBuf, *g_pucOutMaskData = MaskBuf,
        *g_pucOutDMaskData = DMASKBuf;
uint8_t *g_pucHIRData = HirBuf, *g_pucTIRData = TirBuf, *g_pucHDRData = HdrBuf,
        *g_pucTDRData = TdrBuf;
LVDSPair *g_pLVDSList = LVDSBuf;
uint16_t g_usLVDSPairCount = 0;

void vme_out_char(char c) {
    diagTextf("%c", c);
}

void vme_out_hex(uint8_t b) {
    diagTextf("%.2X", b);
}

void vme_out_string(const char *text) {
    if (text != nullptr) diagText(text);
}

unsigned char GetByte() {
    if (g_usDataType & HEAP_IN)
        return g_iHeapCounter < g_iHEAPSize ? g_pucHeapMemory[g_iHeapCounter++] : 0xFF;
    if (g_usDataType & LHEAP_IN)
        return g_usIntelDataIndex < g_usIntelBufferSize ? g_pucIntelBuffer[g_usIntelDataIndex++]
                                                        : 0xFF;
    if (g_pDataPointer == nullptr || uint32_t(g_pDataPointer - g_pProgramData) >= g_NumberOfBytes)
        return 0xFF;
    if (progressBytes % 10240 == 0) vme_out_char('.');
    ++progressBytes;
    return *g_pDataPointer++;
}

int ispVMDataSize() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 7) {
        uint8_t c = GetByte();
        value |= uint32_t(c & 0x7F) << shift;
        if (!(c & 0x80)) return value > 0x7FFFFFFFu ? -1 : int(value);
    }
    return -1;
}

signed char ispVMDataCode() {
    g_usDataType = uint16_t(g_usDataType & ~(TDI_DATA | TDO_DATA | MASK_DATA | DMASK_DATA));
    for (;;) {
        uint8_t kind = GetByte();
        if (kind == 0x70) return VME_PASS;
        signed char rc = VME_PASS;
        switch (kind) {
            case 0x13:
                g_usDataType = uint16_t(g_usDataType | TDI_DATA);
                keepLargest(&g_usTDISize, g_usiDataSize);
                rc = ispVMData(g_pucInData);
                if (rc == VME_PASS && (g_usFlowControl & (SHIFTLEFT | SHIFTRIGHT))) {
                    rc =
                        ispVMBitShift((g_usFlowControl & SHIFTRIGHT) ? 0x24 : 0x23, g_usShiftValue);
                    g_usFlowControl = uint16_t(g_usFlowControl & ~(SHIFTLEFT | SHIFTRIGHT));
                }
                break;
            case 0x14:
                g_usDataType = uint16_t(g_usDataType | TDO_DATA);
                keepLargest(&g_usTDOSize, g_usiDataSize);
                rc = ispVMData(g_pucOutData);
                break;
            case 0x15:
                g_usDataType = uint16_t(g_usDataType | MASK_DATA);
                keepLargest(&g_usMASKSize, g_usiDataSize);
                rc = ispVMData(g_pucOutMaskData);
                break;
            case 0x18:
                g_usDataType = uint16_t(g_usDataType | TDO_DATA);  // the kept TDI is expected
                break;
            case 0x62:
                g_usDataType = uint16_t(g_usDataType | DMASK_DATA);
                keepLargest(&g_usDMASKSize, g_usiDataSize);
                rc = ispVMData(g_pucOutDMaskData);
                break;
            default:
                return VME_FILE_ERROR;
        }
        if (rc != VME_PASS) return VME_FILE_ERROR;
    }
}

signed char ispVMCode() {
    if (!(g_usDataType & (HEAP_IN | LHEAP_IN))) {
        uint8_t c = GetByte();
        if (c == 0xF1)
            g_usDataType = uint16_t(g_usDataType | COMPRESS);
        else if (c == 0xF2)
            g_usDataType = uint16_t(g_usDataType & ~COMPRESS);
        else
            return VME_FILE_ERROR;
    }
    signed char rc = VME_PASS;
    for (;;) {
        uint8_t opcode = GetByte();
        int n = 0;
        switch (opcode) {
            case 0x02:
                g_ucEndDR = GetByte();
                break;
            case 0x03:
                g_ucEndIR = GetByte();
                break;
            case 0x05:
            case 0x0A:
                break;
            case HIR:
            case TIR:
            case HDR:
            case TDR:
                if (ispVMAmble(opcode) != VME_PASS) return VME_FILE_ERROR;
                break;
            case 0x0B:
                if ((n = ispVMDataSize()) < 0) return VME_FILE_ERROR;
                g_iFrequency = n / 1000;
                if (g_iFrequency == 1) g_iFrequency = 1000;
                break;
            case 0x10: {
                uint8_t state = GetByte();
                if ((g_usDataType & LHEAP_IN) && state == VME_DRPAUSE &&
                    g_cCurrentJTAGState == VME_DRPAUSE)
                    ispVMStateMachine(VME_DRCAPTURE);
                ispVMStateMachine(static_cast<signed char>(state));
                break;
            }
            case SIR:
            case SDR:
            case XSDR:
                rc = ispVMShift(opcode);
                if (rc != VME_PASS) return rc;
                break;
            case 0x19:
                if ((n = ispVMDataSize()) < 0) return VME_FILE_ERROR;
                g_usMaxSize = uint16_t(n);
                break;
            case 0x1A:
                if ((n = ispVMDataSize()) < 0 || n > 0xFFFF) return VME_FILE_ERROR;
                ispVMDelay(uint16_t(n));
                break;
            case 0x1B:
                if ((n = ispVMDataSize()) < 0 || n > 0xFFFF) return VME_FILE_ERROR;
                ispVMClocks(uint16_t(n));
                break;
            case 0x23:
            case 0x24:
                g_usShiftValue = uint16_t(GetByte() * g_usRepeatLoops);
                g_usFlowControl =
                    uint16_t(g_usFlowControl | (opcode == 0x23 ? SHIFTLEFT : SHIFTRIGHT));
                break;
            case 0x30:
                if ((n = ispVMDataSize()) < 0) return VME_FILE_ERROR;
                g_usFlowControl = uint16_t(g_usFlowControl | n);
                break;
            case 0x31:
                if ((n = ispVMDataSize()) < 0) return VME_FILE_ERROR;
                g_usFlowControl = uint16_t(g_usFlowControl & ~n);
                break;
            case 0x32:
                if (GetByte() != 0x60) return VME_FILE_ERROR;
                if ((g_iHEAPSize = ispVMDataSize()) < 0) return VME_FILE_ERROR;
                break;
            case 0x33:
                if ((n = ispVMDataSize()) < 0) return VME_FILE_ERROR;
                rc = ispVMLoop(n);
                if (rc != VME_PASS) return rc;
                break;
            case 0x56: {
                uint8_t vendor = GetByte();
                if (vendor >= 1 && vendor <= 3) g_cVendor = static_cast<signed char>(vendor);
                break;
            }
            case 0x59:
                return rc;
            case 0x61:
                g_usFlowControl = uint16_t(g_usFlowControl | VERIFYUES);
                break;
            case 0x63:
                if ((n = ispVMDataSize()) < 0) return VME_FILE_ERROR;
                ispVMComment(n);
                break;
            case 0x64:
                if ((n = ispVMDataSize()) < 0) return VME_FILE_ERROR;
                ispVMHeader(n);
                break;
            case 0x66:
                if ((n = ispVMDataSize()) < 0) return VME_FILE_ERROR;
                rc = ispVMLCOUNT(n);
                if (rc != VME_PASS) return rc;
                break;
            case 0x71:
                if ((n = ispVMDataSize()) < 0) return VME_FILE_ERROR;
                if (ispVMProcessLVDS(n) != VME_PASS) return VME_FILE_ERROR;
                break;
            case 0x7F:
                return rc;
            default:
                return VME_FILE_ERROR;  // 0x00, 0x01, 0x80 and above, and every unknown code
        }
    }
}

const char *error_handler(int code) {
    if (code > 0 || code < -6) return "unknown error";
    return kErrorTexts[-code];
}

int XPGAdownload(const uint8_t *data, uint32_t length) {
    g_pProgramData = data;
    g_NumberOfBytes = length;
    g_pDataPointer = data;
    signed char rc = ispVM();
    if (rc < 0) {
        diagTextf("\nFailed Due To %s\n", error_handler(rc));
        return 0;
    }
    diagText("\n");
    return 1;
}

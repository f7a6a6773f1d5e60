// The S-channel: messages of 32-bit words that the CPU writes into the CMIC's message buffer,
// starts, and reads the reply of from the same buffer. soc_schan_op is the one routine that does
// it; the register and table layers build the messages.
#pragma once

#include <cstdint>

// Message words allocated for any chip; a unit uses CMIC_SCHAN_WORDS(unit) of them.
constexpr int CMIC_SCHAN_WORDS_ALLOC = 22;
// The unit's message size: 22 words with feature schmsg_alias, else 20.
int CMIC_SCHAN_WORDS(int unit);

// Word 0 is the header; word 1 usually the address, then data.
struct schan_msg_t {
    uint32_t dwords[CMIC_SCHAN_WORDS_ALLOC];
};

// The header word's fields.
struct schan_header_t {
    uint32_t cpu;      // bit 0
    uint32_t cos;      // bits 1-3
    uint32_t ecode;    // bits 4-5 (replies)
    uint32_t ebit;     // bit 6 (replies)
    uint32_t datalen;  // bits 7-13: data length in bytes
    uint32_t srcblk;   // bits 14-19: source block, S-bus number
    uint32_t dstblk;   // bits 20-25: destination block, S-bus number
    uint32_t opcode;   // bits 26-31
};

constexpr uint32_t soc_schan_header_encode(const schan_header_t &h) {
    return (h.cpu & 0x1u) | (h.cos & 0x7u) << 1 | (h.ecode & 0x3u) << 4 | (h.ebit & 0x1u) << 6 |
           (h.datalen & 0x7fu) << 7 | (h.srcblk & 0x3fu) << 14 | (h.dstblk & 0x3fu) << 20 |
           (h.opcode & 0x3fu) << 26;
}

constexpr schan_header_t soc_schan_header_decode(uint32_t w) {
    return {w & 0x1u,         (w >> 1) & 0x7u,   (w >> 4) & 0x3u,   (w >> 6) & 0x1u,
            (w >> 7) & 0x7fu, (w >> 14) & 0x3fu, (w >> 20) & 0x3fu, (w >> 26) & 0x3fu};
}

// A request header: opcode, destination and source block, data length; other bits 0.
constexpr uint32_t soc_schan_header(uint32_t opcode, uint32_t dstblk, uint32_t srcblk,
                                    uint32_t datalen) {
    return soc_schan_header_encode({0, 0, 0, 0, datalen, srcblk, dstblk, opcode});
}

constexpr uint32_t soc_schan_header_opcode(uint32_t header) {
    return (header >> 26) & 0x3fu;
}

// Opcodes (names in soc_schan_op_name).
constexpr int BP_WARN_STATUS = 1;
constexpr int BP_DISCARD_STATUS = 2;
constexpr int COS_QSTAT_NOTIFY = 3;
constexpr int HOL_STAT_NOTIFY = 4;
constexpr int GBP_FULL_NOTIFY = 5;
constexpr int GBP_AVAIL_NOTIFY = 6;
constexpr int READ_MEM_CMD = 7;
constexpr int READ_MEM_ACK = 8;
constexpr int WRITE_MEM_CMD = 9;
constexpr int WRITE_MEM_ACK = 10;
constexpr int READ_REG_CMD = 11;
constexpr int READ_REG_ACK = 12;
constexpr int WRITE_REG_CMD = 13;
constexpr int WRITE_REG_ACK = 14;
constexpr int ARL_INSERT_CMD = 15;
constexpr int ARL_INSERT_DONE = 16;
constexpr int ARL_DELETE_CMD = 17;
constexpr int ARL_DELETE_DONE = 18;
constexpr int LINKSTAT_NOTIFY = 19;
constexpr int MEM_FAIL_NOTIFY = 20;
constexpr int INIT_CFAP = 21;
constexpr int INIT_SFAP = 22;
constexpr int ENTER_DEBUG_MODE = 23;
constexpr int EXIT_DEBUG_MODE = 24;
constexpr int ARL_LOOKUP_CMD = 25;
constexpr int L3_INSERT_CMD = 26;
constexpr int L3_INSERT_DONE = 27;
constexpr int L3_DELETE_CMD = 28;
constexpr int L3_DELETE_DONE = 29;
constexpr int L3_LOOKUP_CMD = 30;
constexpr int L2_LOOKUP_CMD_MSG = 32;
constexpr int L2_LOOKUP_ACK_MSG = 33;
constexpr int L3X2_LOOKUP_CMD_MSG = 34;
constexpr int L3X2_LOOKUP_ACK_MSG = 35;

// CMIC_SCHAN_CTRL: bit commands (write n to clear bit n, 0x80 + n to set it) and status bits.
constexpr uint32_t SC_MSG_START_SET = 0x80;  // sets MSG_START (bit 0)
constexpr uint32_t SC_MSG_DONE_CLR = 0x1;    // clears MSG_DONE (bit 1)
constexpr uint32_t SC_MSG_START_TST = 0x1;
constexpr uint32_t SC_MSG_DONE_TST = 0x2;
constexpr uint32_t SC_MSG_NAK_TST = 0x200000;      // bit 21
constexpr uint32_t SC_MSG_TIMEOUT_TST = 0x400000;  // bit 22
// CMIC_CONFIG: aborts a hung S-channel operation.
constexpr uint32_t CC_SCHAN_ABORT = 0x80;
// The S-channel done interrupt source (CMIC_IRQ_STAT and CMIC_IRQ_MASK).
constexpr uint32_t IRQ_SCH_MSG_DONE = 0x1;

// Sends the first dwc_write words of msg, waits for completion (by the done interrupt when intr
// is non-zero and the unit allows it, else by polling) and copies dwc_read reply words back into
// msg. 0, SOC_E_FAIL (NAK; the reply is still copied back) or SOC_E_TIMEOUT (msg as written; the
// channel is reset). Task level only.
int soc_schan_op(int unit, schan_msg_t *msg, int dwc_write, int dwc_read, int intr);
// The opcode's name; "UNKNOWN_OPCODE" for 0, 31 and any value outside 0..35.
const char *soc_schan_op_name(int op);
// Prints the header fields and dwc words, four to a line.
void soc_schan_dump(int unit, schan_msg_t *msg, int dwc);
// Aborts a hung operation through CMIC_CONFIG.
void _soc_schan_reset(int unit);

// The S-channel: one message at a time per unit, under the unit's S-channel mutex.
#include "soc/schan.h"

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/libc.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/intr.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/timeout.h"

namespace {

// Runs one request and its reply through the CMIC message buffer: soc_schan_op writes the message,
// starts it, waits by interrupt or by polling, and reads the reply back into the caller's array. A
// timeout leads to a channel reset instead of the copy back. The name lookup and the dump serve
// the debug traces around that path. This table is indexed by opcode, so its order must follow the
// opcode constants in the header.
const char *const _soc_schan_op_names[36] = {
    "UNKNOWN_OPCODE",    "BP_WARN_STATUS",    "BP_DISCARD_STATUS",   "COS_QSTAT_NOTIFY",
    "HOL_STAT_NOTIFY",   "GBP_FULL_NOTIFY",   "GBP_AVAIL_NOTIFY",    "READ_MEM_CMD",
    "READ_MEM_ACK",      "WRITE_MEM_CMD",     "WRITE_MEM_ACK",       "READ_REG_CMD",
    "READ_REG_ACK",      "WRITE_REG_CMD",     "WRITE_REG_ACK",       "ARL_INSERT_CMD",
    "ARL_INSERT_DONE",   "ARL_DELETE_CMD",    "ARL_DELETE_DONE",     "LINKSTAT_NOTIFY",
    "MEM_FAIL_NOTIFY",   "INIT_CFAP",         "INIT_SFAP",           "ENTER_DEBUG_MODE",
    "EXIT_DEBUG_MODE",   "ARL_LOOKUP_CMD",    "L3_INSERT_CMD",       "L3_INSERT_DONE",
    "L3_DELETE_CMD",     "L3_DELETE_DONE",    "L3_LOOKUP_CMD",       "UNKNOWN_OPCODE",
    "L2_LOOKUP_CMD_MSG", "L2_LOOKUP_ACK_MSG", "L3X2_LOOKUP_CMD_MSG", "L3X2_LOOKUP_ACK_MSG",
};

constexpr int kSchanMinPolls = 100;
constexpr unsigned kResetSettleUsec = 10000;

// Words of the message buffer; with the alias the buffer is the extended one.
int schan_words(bool alias) {
    return alias ? 22 : 20;
}

}  // namespace

int CMIC_SCHAN_WORDS(int unit) {
    // soc_feature's test, inline: every message asks it twice.
    const soc_control_t *soc = SOC_CONTROL(unit);
    // A unit without a control structure counts as one without the alias and gets 20 words.
    return schan_words(soc != nullptr && soc_control_feature(soc, soc_feature_schmsg_alias));
}

const char *soc_schan_op_name(int op) {
    // A decoded opcode has six bits and can reach 63, beyond the 36 names, so the range is checked
    // before indexing.
    if (op < 0 || op > 35) op = 0;
    return _soc_schan_op_names[op];
}

void soc_schan_dump(int unit, schan_msg_t *msg, int dwc) {
    schan_header_t h = soc_schan_header_decode(msg->dwords[0]);
    soc_cm_print("  HDR[CPU=%d COS=%d EBIT=%d ECODE=%d L=%d SRC=%d DST=%d OP=%d=%s]\n",
                 static_cast<int>(h.cpu), static_cast<int>(h.cos), static_cast<int>(h.ebit),
                 static_cast<int>(h.ecode), static_cast<int>(h.datalen), static_cast<int>(h.srcblk),
                 static_cast<int>(h.dstblk), static_cast<int>(h.opcode),
                 soc_schan_op_name(static_cast<int>(h.opcode)));
    SAL_ASSERT(dwc <= CMIC_SCHAN_WORDS(unit));
    // Keeps the loop inside msg->dwords should execution go on after a failed assertion.
    if (dwc > CMIC_SCHAN_WORDS_ALLOC) dwc = CMIC_SCHAN_WORDS_ALLOC;
    for (int i = 0; i < dwc; i += 4) {
        // One word prints as 18 characters, so a full line of four takes 72 of the 81 bytes.
        char line[4 * 20 + 1];
        int len = 0;
        for (int j = i; j < dwc && j < i + 4; ++j) {
            len += sal_snprintf(line + len, sizeof(line) - len, " DW[%2d]=0x%08x", j,
                                static_cast<unsigned>(msg->dwords[j]));
        }
        soc_cm_print(" %s\n", line);
    }
}

void _soc_schan_reset(int unit) {
    uint32_t config = soc_cmic_read(unit, CMIC_CONFIG);
    // Pulses the abort bit: it is set on top of the current configuration, then the value read
    // before is written back, which leaves the other bits as they were.
    soc_cmic_write(unit, CMIC_CONFIG, config | CC_SCHAN_ABORT);
    soc_cmic_write(unit, CMIC_CONFIG, config);
    if (sal_boot_flags_get() & BOOT_F_EMULATION) sal_usleep(kResetSettleUsec);
}

int soc_schan_op(int unit, schan_msg_t *msg, int dwc_write, int dwc_read, int intr) {
    soc_control_t *soc = SOC_CONTROL(unit);
    // The unit's features, looked up once per message.
    const bool alias = soc_control_feature(soc, soc_feature_schmsg_alias);
    const bool hw_timeout = soc_control_feature(soc, soc_feature_schan_hw_timeout);
    int words = schan_words(alias);
    // Byte offset of the message buffer; word i is 4 * i above it.
    uint32_t base = alias ? CMIC_SCHAN_MESSAGE_EXT : CMIC_SCHAN_MESSAGE;
    // The mutex and the semaphore below can block, which interrupt context must not do.
    SAL_ASSERT(!sal_int_context());
    SAL_ASSERT(dwc_write <= CMIC_SCHAN_WORDS(unit));
    SAL_ASSERT(dwc_read <= CMIC_SCHAN_WORDS(unit));
    // Beyond the message buffer nothing is sent or copied back, whatever the caller asked.
    if (dwc_write > words) dwc_write = words;
    if (dwc_read > words) dwc_read = words;
    if (dwc_write < 0) dwc_write = 0;
    if (dwc_read < 0) dwc_read = 0;

    // Held from the first buffer write to the copy back or reset. Request and reply share one
    // buffer, so another thread's message in between would destroy this one's.
    sal_mutex_take(soc->schan_mutex, -1);

    if (soc_cm_debug_check(DK_CM_SCHAN)) {
        soc_cm_debug(DK_CM_SCHAN, "S-CHANNEL %s: (unit %d)\n",
                     soc_schan_op_name(static_cast<int>(soc_schan_header_opcode(msg->dwords[0]))),
                     unit);
        soc_schan_dump(unit, msg, dwc_write);
    }

    for (int i = 0; i < dwc_write; ++i) {
        soc_cmic_write(unit, base + 4u * static_cast<uint32_t>(i), msg->dwords[i]);
    }
    // The start comes last, since the message must be complete in the buffer before the hardware
    // takes it.
    soc_cmic_write(unit, CMIC_SCHAN_CTRL, SC_MSG_START_SET);

    int rv = SOC_E_NONE;
    if (intr && soc->schan_intr_enb) {
        // The done interrupt is enabled just for this wait and disabled again on both outcomes.
        soc_intr_enable(unit, IRQ_SCH_MSG_DONE);
        if (sal_sem_take(soc->schan_intr, soc->schan_timeout) != 0) {
            rv = SOC_E_TIMEOUT;
        } else {
            soc_cm_debug(DK_CM_SCHAN, "  Interrupt received\n");
            if (soc->schan_result & SC_MSG_NAK_TST) rv = SOC_E_FAIL;
            // Tested after the NAK so that a hardware timeout replaces SOC_E_FAIL and takes the
            // reset path.
            if (hw_timeout && (soc->schan_result & SC_MSG_TIMEOUT_TST)) {
                rv = SOC_E_TIMEOUT;
            }
        }
        soc_intr_disable(unit, IRQ_SCH_MSG_DONE);
    } else {
        soc_timeout_t to;
        uint32_t ctrl;
        soc_timeout_init(&to, soc->schan_timeout, kSchanMinPolls);
        for (;;) {
            ctrl = soc_cmic_read(unit, CMIC_SCHAN_CTRL);
            // The done bit is looked at before the time limit, so an operation that finishes by
            // the last poll still counts as complete.
            if (ctrl & SC_MSG_DONE_TST) break;
            if (soc_timeout_check(&to)) {
                rv = SOC_E_TIMEOUT;
                break;
            }
        }
        if (rv == SOC_E_NONE && soc_cm_debug_check(DK_CM_SCHAN))
            soc_cm_debug(DK_CM_SCHAN, "  Done in %d polls\n", to.polls);
        // A timed-out operation stays a timeout: the abort below resets the channel, and a NAK
        // bit left over from it is not this operation's answer.
        if (rv == SOC_E_NONE && (ctrl & SC_MSG_NAK_TST)) {
            soc_cm_debug(DK_CM_SCHAN, "  NAK received from SCHAN.\n");
            rv = SOC_E_FAIL;
        }
        if (hw_timeout && (ctrl & SC_MSG_TIMEOUT_TST)) {
            rv = SOC_E_TIMEOUT;
        }
        // Clears the done bit, after a timeout too; left set, it would make the next polled
        // operation look finished at once.
        soc_cmic_write(unit, CMIC_SCHAN_CTRL, SC_MSG_DONE_CLR);
    }

    if (rv == SOC_E_TIMEOUT) {
        soc_cm_debug(DK_CM_VERBOSE, "soc_schan_op: operation attempt timed out\n");
        ++soc->stats.schan_timeout_count;
        _soc_schan_reset(unit);
    } else {
        // The reply overwrites the request from word 0 on, header included, so a caller that wants
        // to repeat the operation must build the message again. This runs after a NAK as well.
        for (int i = 0; i < dwc_read; ++i) {
            msg->dwords[i] = soc_cmic_read(unit, base + 4u * static_cast<uint32_t>(i));
        }
        if (soc_cm_debug_check(DK_CM_SCHAN)) soc_schan_dump(unit, msg, dwc_read);
        // Counts a NAK too: the operation was refused, but the channel completed it.
        ++soc->stats.schan_op_count;
    }

    sal_mutex_give(soc->schan_mutex);

    // Printing waits until the mutex is released, so it does not hold up other users of the
    // channel. Nothing was copied back on a timeout, so the dump shows the request as sent.
    if (rv == SOC_E_TIMEOUT && soc_cm_debug_check(DK_CM_ERR)) {
        soc_cm_debug(DK_CM_ERR, "soc_schan_op: operation timed out\n");
        soc_schan_dump(unit, msg, dwc_write);
    }
    return rv;
}

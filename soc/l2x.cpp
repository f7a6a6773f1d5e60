// The chip layer's L2X table access: the chip's L2 messages, the shadow tree, freeze and thaw,
// and the per-port age pass.
#include "soc/l2x.h"

#include <cstdint>
#include <cstring>

#include "sal/core/thread.h"
#include "sal/shared/avl.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/hash/hash.h"
#include "soc/l2xmsg.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/property.h"
#include "soc/reg.h"
#include "soc/schan.h"
#include "soc/timeout.h"

namespace {

constexpr int kForever = -1;
constexpr int kEntryWords = 3;                 // an L2X entry in memory: 12 bytes
constexpr uint32_t kEntryMask2 = 0x1fffffffu;  // entry bits 64-92 of reply word 3
constexpr int kL2xMsgBytes = 12;

// The per-unit freeze record.
struct l2x_freeze_t {
    int frozen;
    sal_mutex_id lock;  // "l2x_frozen"
    int save_cml[SOC_MAX_NUM_PORTS];
    int save_age_sec;
    int save_age_ena;
};

l2x_freeze_t l2x_freeze_state[SOC_MAX_NUM_DEVICES];

// The reply's data: entry bits 0-92, then the index, the failure flags and the parity bitmap.
struct l2x_reply_t {
    uint32_t entry[kEntryWords];
    int index;
    bool full_or_missing;  // bit 106
    bool modfifo_full;     // bit 107
    uint32_t parity;       // bits 108-115
};

l2x_reply_t decode_reply(int unit, const schan_msg_t &msg) {
    l2x_reply_t r{};
    r.entry[0] = msg.dwords[1];
    r.entry[1] = msg.dwords[2];
    r.entry[2] = msg.dwords[3] & kEntryMask2;
    uint32_t index = msg.dwords[3] >> 29 | (msg.dwords[4] & 0x3ffu) << 3;
    r.index = static_cast<int>(index & static_cast<uint32_t>(soc_mem_info(unit, L2Xm)->index_max));
    r.full_or_missing = (msg.dwords[4] >> 10) & 1u;
    r.modfifo_full = (msg.dwords[4] >> 11) & 1u;
    r.parity = (msg.dwords[4] >> 12) & 0xffu;
    return r;
}

// Sends the 4-word request for the entry and takes the 5-word reply.
int l2x_message(int unit, int opcode, uint8_t banks, const uint32_t *entry, schan_msg_t *msg) {
    const soc_control_t *soc = SOC_CONTROL(unit);
    const soc_block_info_t *bi = soc->chip_driver->block_info;
    uint32_t dst = static_cast<uint32_t>(bi[SOC_INFO(unit).mem_block_any[L2Xm]].schan);
    uint32_t src = static_cast<uint32_t>(bi[SOC_INFO(unit).cmic_block].schan);
    *msg = schan_msg_t{};
    msg->dwords[0] = soc_schan_header(static_cast<uint32_t>(opcode), dst, src, kL2xMsgBytes) |
                     (banks & 0x3u) << 1;
    std::memcpy(&msg->dwords[1], entry, sizeof(uint32_t) * kEntryWords);
    return soc_schan_op(unit, msg, 4, 5, 1);
}

bool reply_failed(const schan_msg_t &msg, int rv) {
    return (msg.dwords[0] & 1u) != 0 || rv == SOC_E_FAIL;
}

// Insert and delete: the same exchange and failure decoding, with their own texts.
struct l2x_op_t {
    int opcode;
    int ack;
    const char *trace;  // "Insert table[L2_ENTRY]: " or "Delete table[L2Xm]: "
    const char *bad_reply;
    const char *full_text;  // bit 106
    int full_rv;
    const char *fifo_text;  // bit 107
    const char *parity_text;
};

constexpr l2x_op_t kInsert = {
    ARL_INSERT_CMD,
    ARL_INSERT_DONE,
    "Insert table[L2_ENTRY]: ",
    "soc_fb_l2x_bank_insert: invalid S-Channel reply, expected L2_INSERT_ACK_MSG:\n",
    "Insert table[L2Xm]: hash bucket full\n",
    SOC_E_FULL,
    "Insert table[L2Xm]: Modfifo full\n",
    "Insert table[L2Xm]: Parity Error Index %d Bucket Bitmap 0x%08x\n",
};

constexpr l2x_op_t kDelete = {
    ARL_DELETE_CMD,
    ARL_DELETE_DONE,
    "Delete table[L2Xm]: ",
    "soc_fb_l2x_bank_delete: invalid S-Channel reply, expected L2_DELETE_ACK_MSG:\n",
    "Delete table[L2Xm]: Not found\n",
    SOC_E_NOT_FOUND,
    "Delete table[L2Xm]: Modfifo full\n",
    "Delete table[L2Xm]: Parity Error Index %d Bucket Bitmap 0x%08x\n",
};

int l2x_modify(int unit, const l2x_op_t &op, uint8_t banks, const uint32_t *entry) {
    if (soc_cm_debug_check(DK_CM_SOCMEM)) {
        soc_cm_print("%s", op.trace);
        soc_mem_entry_dump(unit, L2Xm, entry);
        soc_cm_print("\n");
    }
    schan_msg_t msg;
    int rv = l2x_message(unit, op.opcode, banks, entry, &msg);
    // A time-out leaves no reply to read: its code is the answer.
    if (rv < 0 && rv != SOC_E_FAIL) return rv;
    if (static_cast<int>(soc_schan_header_opcode(msg.dwords[0])) != op.ack) {
        soc_cm_debug(DK_CM_ERR, "%s", op.bad_reply);
        soc_schan_dump(unit, &msg, 1);
        return SOC_E_INTERNAL;
    }
    if (reply_failed(msg, rv)) {
        l2x_reply_t r = decode_reply(unit, msg);
        if (r.full_or_missing) {
            soc_cm_debug(DK_CM_SOCMEM, "%s", op.full_text);
            return op.full_rv;
        }
        if (r.modfifo_full) {
            soc_cm_debug(DK_CM_SOCMEM, "%s", op.fifo_text);
            return SOC_E_BUSY;
        }
        if (soc_feature(unit, soc_feature_l2x_parity) && r.parity != 0) {
            soc_cm_debug(DK_CM_ERR, op.parity_text, r.index, r.parity);
            return SOC_E_INTERNAL;
        }
        return SOC_E_FAIL;
    }
    return rv;
}

int shadow_compare(void *user_data, const void *a, const void *b) {
    int unit = static_cast<int>(reinterpret_cast<intptr_t>(user_data));
    return soc_l2x_entry_compare_key(unit, static_cast<const uint32_t *>(a),
                                     static_cast<const uint32_t *>(b));
}

int age_timer_get(int unit, int *sec, int *ena) {
    return SOC_CONTROL(unit)->chip_funs->age_timer_get(unit, sec, ena);
}

int age_timer_set(int unit, int sec, int ena) {
    return SOC_CONTROL(unit)->chip_funs->age_timer_set(unit, sec, ena);
}

// PORT_TAB.CML of every Ethernet port: saved and forced to 2 where it was 0 or 4 (freeze), or
// put back where it differs from the saved value (thaw).
int ports_learn_mode(int unit, l2x_freeze_t &fz, bool freeze) {
    const soc_ptype_t &ether = SOC_INFO(unit).ether;
    int rv = SOC_E_NONE;
    soc_mem_lock(unit, PORT_TABm);
    for (int i = 0; i < ether.num && rv >= 0; ++i) {
        int port = ether.port[i];
        uint32_t entry[SOC_MAX_MEM_WORDS] = {};
        rv = soc_mem_read(unit, PORT_TABm, COPYNO_ALL, port, entry);
        if (rv < 0) break;
        int cml = static_cast<int>(soc_mem_field32_get(unit, PORT_TABm, entry, CMLf));
        if (freeze) {
            fz.save_cml[port] = cml;
            if (cml == 0 || cml == 4) {
                soc_mem_field32_set(unit, PORT_TABm, entry, CMLf, 2);
                rv = soc_mem_write(unit, PORT_TABm, COPYNO_ALL, port, entry);
            }
        } else if (cml != fz.save_cml[port]) {
            soc_mem_field32_set(unit, PORT_TABm, entry, CMLf,
                                static_cast<uint32_t>(fz.save_cml[port]));
            rv = soc_mem_write(unit, PORT_TABm, COPYNO_ALL, port, entry);
        }
    }
    soc_mem_unlock(unit, PORT_TABm);
    return rv;
}

}  // namespace

int soc_l2x_attach(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_l2x_detach(unit);
    if (soc_property_get(unit, "l2xmsg_avl", 1) != 0) {
        int capacity = SOC_MEM_INDEX_MAX(unit, L2Xm) - soc_mem_info(unit, L2Xm)->index_min + 1;
        if (shr_avl_create(&soc->arlShadow, reinterpret_cast<void *>(static_cast<intptr_t>(unit)),
                           sizeof(uint32_t) * kEntryWords, capacity) < 0) {
            soc->arlShadow = nullptr;
            return SOC_E_MEMORY;
        }
        soc->arlShadowMutex = sal_mutex_create("asMutex");
        if (soc->arlShadowMutex == nullptr) {
            soc_l2x_detach(unit);
            return SOC_E_MEMORY;
        }
        soc_l2x_register(unit, soc_l2x_shadow_callback, nullptr);
    }
    l2x_freeze_state[unit].lock = sal_mutex_create("l2x_frozen");
    if (l2x_freeze_state[unit].lock == nullptr) {
        soc_l2x_detach(unit);
        return SOC_E_MEMORY;
    }
    return SOC_E_NONE;
}

int soc_l2x_detach(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_l2x_unregister(unit, soc_l2x_shadow_callback, nullptr);
    if (soc->arlShadow != nullptr) {
        shr_avl_destroy(soc->arlShadow);
        soc->arlShadow = nullptr;
    }
    if (soc->arlShadowMutex != nullptr) {
        sal_mutex_destroy(soc->arlShadowMutex);
        soc->arlShadowMutex = nullptr;
    }
    l2x_freeze_t &fz = l2x_freeze_state[unit];
    if (fz.lock != nullptr) {
        sal_mutex_destroy(fz.lock);
        fz = l2x_freeze_t{};
    }
    return SOC_E_NONE;
}

// The L2 table needs no set-up at chip initialisation on this chip family.
int soc_l2x_init(int unit) {
    (void)unit;
    return SOC_E_NONE;
}

int soc_l2x_entry_compare_key(int unit, const uint32_t *a, const uint32_t *b) {
    return _soc_mem_cmp_l2x2(unit, const_cast<uint32_t *>(a), const_cast<uint32_t *>(b));
}

int soc_l2x_entry_compare_all(int unit, const uint32_t *a, const uint32_t *b) {
    int rv = soc_l2x_entry_compare_key(unit, a, b);
    if (rv != 0) return rv;
    // The twelve bytes as the target holds them: word by word, each most significant first.
    for (int w = 0; w < kEntryWords; ++w) {
        if (a[w] != b[w]) return a[w] < b[w] ? -1 : 1;
    }
    return 0;
}

int soc_l2x_entry_dump(int unit, const uint32_t *entry) {
    soc_mem_entry_dump(unit, L2Xm, entry);
    soc_cm_print("\n");
    return SOC_E_NONE;
}

void soc_l2x_shadow_callback(int unit, uint32_t *entry_del, uint32_t *entry_add, void *user) {
    (void)user;
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->arlShadow == nullptr) return;
    sal_mutex_take(soc->arlShadowMutex, kForever);
    if (entry_del != nullptr) shr_avl_delete(soc->arlShadow, shadow_compare, entry_del);
    if (entry_add != nullptr) shr_avl_insert(soc->arlShadow, shadow_compare, entry_add);
    sal_mutex_give(soc->arlShadowMutex);
}

int soc_fb_l2x_bank_lookup(int unit, uint8_t banks, const uint32_t *key, uint32_t *result,
                           int *index_ptr) {
    schan_msg_t msg;
    int rv = l2x_message(unit, L2_LOOKUP_CMD_MSG, banks, key, &msg);
    if (rv < 0 && rv != SOC_E_FAIL) {
        *index_ptr = -1;
        return rv;
    }
    if (soc_schan_header_opcode(msg.dwords[0]) != L2_LOOKUP_ACK_MSG) {
        soc_cm_debug(DK_CM_ERR,
                     "soc_fb_l2x_bank_lookup: invalid S-Channel reply, expected "
                     "L2_LOOKUP_ACK_MSG:\n");
        soc_schan_dump(unit, &msg, 5);
        return SOC_E_INTERNAL;
    }
    l2x_reply_t r = decode_reply(unit, msg);
    if (reply_failed(msg, rv)) {
        *index_ptr = -1;
        if (soc_feature(unit, soc_feature_l2x_parity) && r.parity != 0) {
            soc_cm_debug(DK_CM_ERR,
                         "Lookup table[L2Xm]: Parity Error Index %d Bucket Bitmap 0x%08x\n",
                         r.index, r.parity);
            return SOC_E_INTERNAL;
        }
        return SOC_E_NOT_FOUND;
    }
    std::memcpy(result, r.entry, sizeof(r.entry));
    *index_ptr = r.index;
    if (soc_cm_debug_check(DK_CM_SOCMEM)) {
        soc_cm_print("L2 entry lookup: ");
        soc_mem_entry_dump(unit, L2Xm, result);
        soc_cm_print(" (index=%d)\n", r.index);
    }
    return SOC_E_NONE;
}

int soc_fb_l2x_bank_insert(int unit, uint8_t banks, const uint32_t *entry) {
    return l2x_modify(unit, kInsert, banks, entry);
}

int soc_fb_l2x_bank_delete(int unit, uint8_t banks, const uint32_t *entry) {
    return l2x_modify(unit, kDelete, banks, entry);
}

int soc_fb_l2x_lookup(int unit, const uint32_t *key, uint32_t *result, int *index_ptr) {
    return soc_fb_l2x_bank_lookup(unit, 0, key, result, index_ptr);
}

int soc_fb_l2x_insert(int unit, const uint32_t *entry) {
    return soc_fb_l2x_bank_insert(unit, 0, entry);
}

int soc_fb_l2x_delete(int unit, const uint32_t *entry) {
    return soc_fb_l2x_bank_delete(unit, 0, entry);
}

uint32_t soc_l2x_software_hash(int unit, int hash_sel, const uint32_t *entry) {
    uint8_t key[8];
    soc_vuvaz_l2x_base_entry_to_key(unit, entry, key);
    return soc_fb_l2_hash(unit, hash_sel, key);
}

int soc_l2x_freeze(int unit) {
    l2x_freeze_t &fz = l2x_freeze_state[unit];
    sal_mutex_take(fz.lock, kForever);
    if (++fz.frozen > 1) {
        sal_mutex_give(fz.lock);  // the outermost freeze keeps holding it
        return SOC_E_NONE;
    }
    int rv = ports_learn_mode(unit, fz, true);
    if (rv < 0) {
        --fz.frozen;
        sal_mutex_give(fz.lock);
        return rv;
    }
    soc_mem_lock(unit, L2Xm);
    rv = age_timer_get(unit, &fz.save_age_sec, &fz.save_age_ena);
    if (rv >= 0 && fz.save_age_ena != 0) rv = age_timer_set(unit, fz.save_age_sec, 0);
    if (rv < 0) {
        --fz.frozen;
        soc_mem_unlock(unit, L2Xm);
        sal_mutex_give(fz.lock);
        return rv;
    }
    return SOC_E_NONE;
}

int soc_l2x_thaw(int unit) {
    l2x_freeze_t &fz = l2x_freeze_state[unit];
    // A thaw without a freeze changes nothing; it is the caller's fault, reported as such.
    if (fz.frozen == 0) return SOC_E_FAIL;
    if (--fz.frozen > 0) return SOC_E_NONE;
    int rv = SOC_E_NONE;
    if (fz.save_age_ena != 0) rv = age_timer_set(unit, fz.save_age_sec, 1);
    soc_mem_unlock(unit, L2Xm);
    if (rv < 0) {
        sal_mutex_give(fz.lock);
        return rv;
    }
    rv = ports_learn_mode(unit, fz, false);
    sal_mutex_give(fz.lock);
    return rv;
}

int soc_l2x_frozen_cml_set(int unit, int port, int cml, int *repl_cml) {
    l2x_freeze_t &fz = l2x_freeze_state[unit];
    if (fz.frozen == 0) return SOC_E_FAIL;
    if (port < 0 || port >= SOC_MAX_NUM_PORTS) return SOC_E_PORT;
    fz.save_cml[port] = cml;
    if (repl_cml != nullptr) *repl_cml = 2;
    return SOC_E_NONE;
}

int soc_l2x_frozen_cml_get(int unit, int port, int *cml) {
    l2x_freeze_t &fz = l2x_freeze_state[unit];
    if (fz.frozen == 0) return SOC_E_FAIL;
    if (port < 0 || port >= SOC_MAX_NUM_PORTS) return SOC_E_PORT;
    *cml = fz.save_cml[port];
    return SOC_E_NONE;
}

int soc_l2x_port_age(int unit, uint32_t age_control) {
    int timeout = soc_property_get(unit, "arl_clean_timeout_usec", 5000000);
    SOC_IF_ERROR_RETURN(soc_l2x_freeze(unit));
    uint32_t addr = soc_reg_addr(unit, PER_PORT_AGE_CONTROLr, REG_ANY_PORT, 0);
    soc_reg_field_set(unit, PER_PORT_AGE_CONTROLr, &age_control, STARTf, 1);
    soc_reg_field_set(unit, PER_PORT_AGE_CONTROLr, &age_control, COMPLETEf, 0);
    int rv = soc_reg32_write(unit, addr, age_control);
    if (rv >= 0) {
        soc_timeout_t to;
        soc_timeout_init(&to, timeout, 0);
        for (;;) {
            uint32_t value = 0;
            rv = soc_reg32_read(unit, addr, &value);
            if (rv < 0) break;
            if (soc_reg_field_get(unit, PER_PORT_AGE_CONTROLr, value, COMPLETEf) != 0) break;
            if (soc_timeout_check(&to)) {
                rv = SOC_E_TIMEOUT;
                break;
            }
        }
    }
    int thaw = soc_l2x_thaw(unit);
    return thaw < 0 ? thaw : rv;
}

int soc_fb_l2x_delete_all(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    constexpr int kChunk = 64;
    const soc_mem_info_t *mi = soc_mem_info(unit, L2_ENTRY_ONLYm);
    int words = SOC_MEM_WORDS(unit, L2_ENTRY_ONLYm);
    uint32_t *buf = static_cast<uint32_t *>(
        soc_cm_salloc(unit, kChunk * words * static_cast<int>(sizeof(uint32_t)), "L2X_delete"));
    if (buf == nullptr) return SOC_E_MEMORY;
    int rv = SOC_E_NONE;
    int top = SOC_MEM_INDEX_MAX(unit, L2_ENTRY_ONLYm);
    soc_mem_lock(unit, L2Xm);
    for (int first = mi->index_min; first <= top && rv >= 0; first += kChunk) {
        int last = first + kChunk - 1 < top ? first + kChunk - 1 : top;
        rv = soc_mem_read_range(unit, L2_ENTRY_ONLYm, COPYNO_ALL, first, last, buf);
        if (rv < 0) break;
        for (int i = 0; i <= last - first; ++i) {
            std::memcpy(buf + i * words, mi->null_entry, sizeof(uint32_t) * words);
        }
        rv = soc_mem_write_range(unit, L2_ENTRY_ONLYm, COPYNO_ALL, first, last, buf);
    }
    soc_mem_unlock(unit, L2Xm);
    if (soc->arlShadow != nullptr) {
        sal_mutex_take(soc->arlShadowMutex, kForever);
        shr_avl_delete_all(soc->arlShadow);
        sal_mutex_give(soc->arlShadowMutex);
    }
    soc_cm_sfree(unit, buf);
    return rv;
}

int soc_l2x_entries(int unit) {
    int first = soc_mem_info(unit, L2Xm)->index_min;
    int top = SOC_MEM_INDEX_MAX(unit, L2Xm);
    int words = SOC_MEM_WORDS(unit, L2Xm);
    int n = top - first + 1;
    uint32_t *buf = static_cast<uint32_t *>(
        soc_cm_salloc(unit, n * words * static_cast<int>(sizeof(uint32_t)), "l2x_entries"));
    if (buf == nullptr) return SOC_E_MEMORY;
    int rv = soc_mem_read_range(unit, L2Xm, COPYNO_ALL, first, top, buf);
    int count = 0;
    for (int i = 0; rv >= 0 && i < n; ++i) {
        if (soc_mem_field32_get(unit, L2Xm, buf + i * words, VALIDf) != 0) ++count;
    }
    soc_cm_sfree(unit, buf);
    return rv < 0 ? rv : count;
}

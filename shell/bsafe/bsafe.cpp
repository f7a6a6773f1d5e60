// The security-module driver: requests built from argument records, the register protocol, the
// response unpacking and the key-slot bookkeeping.
#include "shell/bsafe/bsafe.h"

#include <cstring>
#include <initializer_list>

#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "soc/chip.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/reg.h"
#include "sal/shared/byteorder.h"

// clang-format off
const bsafe_error_t g_bsafe_status_errors[10] = {
    {"BSAFE_MEM_ALLOC_FAILED", -101},
    {"BSAFE_NO_FREE_AKEYLOC", -102},
    {"BSAFE_NO_FREE_KEKLOC", -103},
    {"BSAFE_INVALID_KEYLOC_PARAM", -104},
    {"BSAFE_UNKNOWN_IOCTL", -105},
    {"BSAFE_OUTPUT_CMD_SIZE_MISMATCH", -106},
    {"BSAFE_TIMEDOUT", -107},
    {"BSAFE_WRITE_FAILED", -201},
    {"BSAFE_READ_FAILED", -202},
    {"BSAFE_SUCCESS", 0},
};
// clang-format on

const bsafe_error_t g_bsafe_returncode_errors[53] = {
    {"UHSM_SUCCESS", 0},
    {"UHSM_FAIL", 1},
    {"TPM_SUCCESS", 0},
    {"TPM_FAIL", 1},
    {"CMD_MAX_LENGTH_ERR", 0x8002},
    {"CMD_LENGTH_ERR", 0x8003},
    {"CMD_UNKNOWN_ERR", 0x8004},
    {"CMD_BAD_PARAM_ERR", 0x8005},
    {"UNINIT_GLB_TIMER_ERR", 0x8006},
    {"BAD_CMD_ERR", 0x8007},
    {"OTP_NOT_CLR_ERR", 0x8080},
    {"OTP_PREV_PROG_ERR", 0x8081},
    {"OTP_PROG_FAIL_ERR", 0x8082},
    {"OTP_NOT_PROG_ERR", 0x8083},
    {"KEY_CACHE_ERR", 0x100},
    {"KEK_BAD_TYPE_ERR", 0x101},
    {"KEK_BAD_SIZE_ERR", 0x102},
    {"KEK_BAD_STAT_ERR", 0x103},
    {"KEK_BAD_LOC_ERR", 0x104},
    {"KEK_BKT_FULL_ERR", 0x8105},
    {"KEK_POLICY_ERR", 0x8106},
    {"KEK_TIME_EXP_ERR", 0x8107},
    {"AKEY_BAD_TYPE_ERR", 0x201},
    {"AKEY_BAD_SIZE_ERR", 0x202},
    {"AKEY_BAD_STAT_ERR", 0x203},
    {"AKEY_BAD_LOC_ERR", 0x204},
    {"AKEY_BKT_FULL_ERR", 0x8205},
    {"AKEY_POLICY_ERR", 0x8206},
    {"AKEY_TIME_EXP_ERR", 0x8207},
    {"AUTHORIZATION_VLD_ERR", 0x300},
    {"DIS_USER_AUTH_ERR", 0x301},
    {"ENABLE_USERKEY_ERR", 0x302},
    {"DIS_RAWRNG_ERR", 0x303},
    {"DIS_USERSTATUS_ERR", 0x304},
    {"SELFTEST_HW_FAIL_ERR", 0x400},
    {"SELFTEST_DONE_ERR", 0x401},
    {"LDCFG_INVLD_KMP_ERR", 0x420},
    {"LDCFG_SIG_ERR", 0x421},
    {"LDCFG_MSGID_ERR", 0x422},
    {"USERAUTH_TIMEOUT_ERR", 0x440},
    {"DLIES_NO_KS_ERR", 0x500},
    {"DLIES_CACHE_ERR", 0x501},
    {"DLIES_NEST_LVL_ERR", 0x502},
    {"DLIES_LOC_ERR", 0x503},
    {"DLIES_MSGID_ERR", 0x504},
    {"DLIES_DECRYPT_ERR", 0x505},
    {"DLIES_MAC_ERR", 0x506},
    {"DES_BLK_SIZE_ERR", 0x800},
    {"PKE_UNKNOWN_OP_ERR", 0x820},
    {"HSH_MODE_ERR", 0x840},
    {"HSH_BLK_SIZE_ERR", 0x841},
    {"RNG_TYPE_ERR", 0x860},
    {"RNG_TEST_FAIL_ERR", 0x861},
};

namespace {

// Searches from the last entry to the first, so where a code occurs twice the later entry wins: in
// the return-code table 0 gives "TPM_SUCCESS" and not "UHSM_SUCCESS", and 1 gives "TPM_FAIL".
// Adding an entry with an existing code further down therefore changes the name reported. An
// unknown code gives null.
template <int N>
const bsafe_error_t *lookup(const bsafe_error_t (&table)[N], int code) {
    for (int i = N - 1; i >= 0; --i) {
        if (table[i].code == code) return &table[i];
    }
    return nullptr;
}

}  // namespace

// Prints nothing in spite of the name: the caller gets the table entry, or null for an unknown
// code, and does the printing.
const bsafe_error_t *print_status_error(int code) {
    return lookup(g_bsafe_status_errors, code);
}

const bsafe_error_t *print_returncode_error(int code) {
    return lookup(g_bsafe_returncode_errors, code);
}

// ---- hooks --------------------------------------------------------------------------------------

namespace {

// A length of zero or less copies nothing, so a record with a null data pointer and length 0 can
// pass through without memcpy seeing the null pointer.
void plain_copy(void *dst, const void *src, int len) {
    if (len > 0) std::memcpy(dst, src, size_t(len));
}

}  // namespace

// The default hook: 20-byte values go to and from the module unchanged until another hook is set.
void bsafe_swap_none(uint8_t *, int) {}

// The three hooks are shared by all devices and are called without a null test, so the setters
// below must be given a real function.
bsafe_copy_fn g_bsafe_copy_from_user = plain_copy;
bsafe_copy_fn g_bsafe_copy_to_user = plain_copy;
bsafe_swap_fn g_bsafe_swap_bignum = bsafe_swap_none;

void bsafe_set_copy_from_user(bsafe_copy_fn fn) {
    g_bsafe_copy_from_user = fn;
}
void bsafe_set_copy_to_user(bsafe_copy_fn fn) {
    g_bsafe_copy_to_user = fn;
}
void bsafe_set_swap_bignum(bsafe_swap_fn fn) {
    g_bsafe_swap_bignum = fn;
}

// Reverses the bytes inside each 4-byte word and leaves the words where they are: 01 02 03 04 05
// 06 becomes 04 03 02 01 05 06. One to three trailing bytes stay untouched.
void bsafe_swap_bignum(uint8_t *buf, int len) {
    for (int i = 0; i + 4 <= len; i += 4) {
        uint8_t b0 = buf[i], b1 = buf[i + 1];
        buf[i] = buf[i + 3];
        buf[i + 1] = buf[i + 2];
        buf[i + 2] = b1;
        buf[i + 3] = b0;
    }
}

namespace {

// The words of `src` into `dst` last word first; 1-3 trailing bytes are taken from the start of
// the source behind the reversed words.
void wordCopyFlip(uint8_t *dst, const uint8_t *src, int len) {
    // The bytes inside a word keep their order: A B C D E F G H becomes E F G H A B C D. Source
    // and destination must not overlap, since the last source word is written over the place of
    // the first.
    int words = len / 4;
    for (int i = 0; i < words; ++i) std::memcpy(dst + 4 * i, src + 4 * (words - 1 - i), 4);
    std::memcpy(dst + 4 * words, src, size_t(len % 4));
}

}  // namespace

// Works through a copy because wordCopyFlip cannot run in place. The copy holds 256 bytes; a
// longer buffer, or an empty one, is left as it is. It serves both as a byte-order hook for
// 20-byte values and directly for the data of request 16.
void bsafe_swap_bn(uint8_t *buf, int len) {
    if (len <= 0 || len > 256) return;
    uint8_t tmp[256];
    std::memcpy(tmp, buf, size_t(len));
    wordCopyFlip(buf, tmp, len);
}

// ---- key slots ----------------------------------------------------------------------------------

namespace {

// The driver's own record of which key slots are taken, one byte per slot and one set for all
// devices. It follows the counts in the module's responses. KEK flags are indexed by location
// minus BSAFE_KEK_FIRST, akey flags by the location itself.
uint8_t kek_used[BSAFE_KEK_COUNT];
uint8_t akey_used[BSAFE_AKEY_COUNT];
int kek_cursor = 0;
int akey_cursor = 0;

// Flags of `count` entries from `first` set or cleared, stopping at the end of the table; the
// cursor behind the last one.
void markFlags(uint8_t *flags, int size, int *cursor, int first, int count, uint8_t value) {
    // With a table of 8, first 6 and count 4, entries 6 and 7 are changed and the cursor ends at
    // 8. Entries before the table are skipped but still counted: first -2 and count 3 reach entry
    // 0 alone. A count of zero or less leaves flags and cursor as they were.
    for (int i = 0; i < count; ++i) {
        int at = first + i;
        if (at < 0) continue;
        if (at >= size) break;
        flags[at] = value;
        *cursor = at + 1;
    }
}

}  // namespace

int bsafe_get_free_kekloc(int) {
    kek_cursor = 0;
    return BSAFE_KEK_FIRST;
}

// The search goes on from the cursor, not from entry 0, and stops at the first clear flag. The
// slot is not reserved: a second call gives the same one until a response marks it as used.
// BSAFE_KEYLOC_NONE means that the cursor has reached the end of the table.
int bsafe_get_free_akeyloc() {
    while (akey_cursor < BSAFE_AKEY_COUNT) {
        if (!akey_used[akey_cursor]) return akey_cursor;
        ++akey_cursor;
    }
    return BSAFE_KEYLOC_NONE;
}

// KEK locations start at BSAFE_KEK_FIRST, so the base comes off before the flags are indexed;
// markFlags drops what falls outside the table.
void bsafe_adjust_used_kekloc(int loc, int count) {
    markFlags(kek_used, BSAFE_KEK_COUNT, &kek_cursor, loc - BSAFE_KEK_FIRST, count, 1);
}
void bsafe_free_kekloc(int loc, int count) {
    markFlags(kek_used, BSAFE_KEK_COUNT, &kek_cursor, loc - BSAFE_KEK_FIRST, count, 0);
}
void bsafe_adjust_used_akeyloc(int loc, int count) {
    markFlags(akey_used, BSAFE_AKEY_COUNT, &akey_cursor, loc, count, 1);
}
void bsafe_free_akeyloc(int loc, int count) {
    markFlags(akey_used, BSAFE_AKEY_COUNT, &akey_cursor, loc, count, 0);
}

// A location outside the KEK range is answered with 0, the same as a free slot.
int bsafe_kekloc_used(int loc) {
    int at = loc - BSAFE_KEK_FIRST;
    return at >= 0 && at < BSAFE_KEK_COUNT ? kek_used[at] : 0;
}
int bsafe_akeyloc_used(int loc) {
    return loc >= 0 && loc < BSAFE_AKEY_COUNT ? akey_used[loc] : 0;
}
int bsafe_akey_cursor() {
    return akey_cursor;
}

// ---- registers ----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kTimerOffset = 0x200;
constexpr uint32_t kDevStatus = 0x210;
constexpr uint32_t kCmdCtrl = 0x214;
constexpr uint32_t kDataIn = 0x218;
constexpr uint32_t kDataOut = 0x21c;

// One mutex per unit, which also serves as the open mark: a non-null entry means the unit is open.
// bsafe_open creates it and bsafe_close destroys it.
sal_mutex_id bsafe_lock[SOC_MAX_NUM_DEVICES];

bool validHandle(int fd) {
    return fd >= 0 && fd < SOC_MAX_NUM_DEVICES;
}

// Only the timer register's address is looked up; the other registers are reached by their
// distance from it. For kCmdCtrl that is 0x214 - 0x200, so 0x14 behind the timer.
uint32_t regAddr(int dev, uint32_t offset) {
    return soc_reg_addr(dev, BSAFE_GLB_TIMERr, REG_ANY_PORT, 0) + offset - kTimerOffset;
}

// 4 (the bytes done), or the S-channel's failure.
int bsafe_read_uint32(int dev, uint32_t offset, uint32_t *value) {
    int rv = soc_reg32_read(dev, regAddr(dev, offset), value);
    if (rv < 0) return rv;
    debugk(DK_VERBOSE, "bsafe_read_uint32: read %08x: %08x\n", offset, *value);
    return 4;
}

int bsafe_write_uint32(int dev, uint32_t offset, uint32_t value) {
    int rv = soc_reg32_write(dev, regAddr(dev, offset), value);
    if (rv < 0) return rv;
    debugk(DK_VERBOSE, "bsafe_write_uint32: write %08x: %08x\n", offset, value);
    return 4;
}

int readReg(int dev, uint32_t offset, uint32_t *value) {
    if (bsafe_read_uint32(dev, offset, value) != 4) {
        printk("bsafe_read_uint32 failed\n");
        return BSAFE_WRITE_FAILED;
    }
    return 0;
}

// Turns the convention of 4 or a negative code into 0 or BSAFE_WRITE_FAILED. The register layer's
// own code is dropped here; bsafe_ioctl relies on this one value to tell a failed access from a
// timeout.
int writeReg(int dev, uint32_t offset, uint32_t value) {
    if (bsafe_write_uint32(dev, offset, value) != 4) {
        printk("bsafe_write_uint32 failed\n");
        return BSAFE_WRITE_FAILED;
    }
    return 0;
}

// Reads the register until the field is set: 0, BSAFE_TIMEDOUT after BSAFE_POLL_LIMIT reads, or
// the failed access.
int waitFor(int dev, uint32_t offset, soc_reg_t reg, soc_field_t field) {
    // There is no delay between the reads, so the limit is a number of register accesses and the
    // time it stands for depends on how long one access takes.
    for (int i = 0; i < BSAFE_POLL_LIMIT; ++i) {
        uint32_t v = 0;
        int rv = readReg(dev, offset, &v);
        if (rv < 0) return rv;
        if (soc_reg_field_get(dev, reg, v, field)) return 0;
    }
    return BSAFE_TIMEDOUT;
}

// The control word is built from 0 and not from the register's present value, so the write clears
// its other fields along with requesting the reset. The module counts as ready once INIT_DONE is
// seen.
int bsafe_initialize(int dev) {
    uint32_t ctrl = 0;
    soc_reg_field_set(dev, BSAFE_GLB_CMD_CTRLr, &ctrl, SOFT_RSTf, 1);
    int rv = writeReg(dev, kCmdCtrl, ctrl);
    if (rv < 0) return rv;
    return waitFor(dev, kDevStatus, BSAFE_GLB_DEV_STATUSr, INIT_DONEf);
}

// Sends the message as 32-bit words, high byte first, with the last word filled up with zeros. For
// 10 bytes that is 3 words, the third holding bytes 8 and 9 and two zeros. CMD_ISYNC is raised
// before the first word.
int bsafe_write_to_device(int dev, const uint8_t *buf, int n) {
    uint32_t ctrl = 0;
    int rv = readReg(dev, kCmdCtrl, &ctrl);
    if (rv < 0) return rv;
    soc_reg_field_set(dev, BSAFE_GLB_CMD_CTRLr, &ctrl, CMD_ISYNCf, 1);
    if ((rv = writeReg(dev, kCmdCtrl, ctrl)) < 0) return rv;
    int words = (n + 3) / 4;
    for (int i = 0; i < words; ++i) {
        // CMD_ISYNC has to fall before the last word is written, not after it, so that this word
        // goes out with the field at 0. A message of one word sees it raised and dropped again
        // before its single write.
        if (i == words - 1) {
            soc_reg_field_set(dev, BSAFE_GLB_CMD_CTRLr, &ctrl, CMD_ISYNCf, 0);
            if ((rv = writeReg(dev, kCmdCtrl, ctrl)) < 0) return rv;
        }
        uint32_t w = 0;
        for (int b = 0; b < 4; ++b) {
            int at = 4 * i + b;
            w = (w << 8) | (at < n ? buf[at] : 0u);
        }
        if ((rv = writeReg(dev, kDataIn, w)) < 0) return rv;
    }
    return 0;
}

// Takes whole words and keeps the first n bytes: for n = 6 two words are read and the last two
// bytes dropped. A response can be fetched in two calls, because the 8 header bytes are exactly
// two words and the next call starts on a word boundary.
int bsafe_read_from_device(int dev, uint8_t *buf, int n) {
    int words = (n + 3) / 4;
    for (int i = 0; i < words; ++i) {
        // CMD_ORDY is awaited again before each word; a module that stops answering ends the read
        // with BSAFE_TIMEDOUT and leaves the buffer partly filled.
        int rv = waitFor(dev, kCmdCtrl, BSAFE_GLB_CMD_CTRLr, CMD_ORDYf);
        if (rv < 0) return rv;
        uint32_t w = 0;
        if ((rv = readReg(dev, kDataOut, &w)) < 0) return rv;
        for (int b = 0; b < 4; ++b) {
            int at = 4 * i + b;
            if (at < n) buf[at] = uint8_t(w >> (24 - 8 * b));
        }
    }
    return 0;
}

// ---- argument records ---------------------------------------------------------------------------

struct rec_head_t {
    // Has to be the first member of the records below, because setStatus and bsafe_ioctl reach it
    // by casting the record's start. rc is the module's own return code, status the driver's
    // verdict on the exchange.
    uint32_t rc;
    int32_t status;
};
// The records hold pointers to the caller's buffers, which are read and written through the copy
// hooks. Plain result fields travel another way: they are set in the driver's copy, which is
// copied back whole at the end. The member order is not the message layout; the builders place
// each value at its own byte offset.
struct rec_init_devicekey_t {
    rec_head_t h;
    uint32_t param;
    const uint8_t *value;
    const uint8_t *data;
    uint16_t a;
    uint16_t b;
    uint8_t *result;
};
struct rec_selftest_t {
    rec_head_t h;
    uint32_t param;
    uint32_t result;
};
struct rec_kdi_public_t {
    rec_head_t h;
    uint32_t zero;
    uint8_t *out8;
    uint8_t *out20;
    uint8_t *p;
    uint8_t *g;
    uint8_t *q;
    uint8_t *y;
    uint16_t value;
};
struct rec_kdc_public_t {
    rec_head_t h;
    uint32_t zero;
    uint8_t *pub;
    uint8_t *sig1;
    uint8_t *sig2;
    uint16_t value;
};
struct rec_key_status_t {
    rec_head_t h;
    uint8_t *info;
    uint16_t loc;
    uint16_t value;
    uint32_t count;
};
struct rec_clr_key_t {
    rec_head_t h;
    // Selects the table updated from the response: 0 for the KEK flags, 1 for the akey flags.
    uint16_t kind;
    uint16_t loc;
    uint32_t count;
};
struct rec_ld_userkey_t {
    rec_head_t h;
    uint32_t count;
    const uint8_t *key;
    int32_t len;
    uint16_t loc;
};
struct rec_ld_cfg_t {
    rec_head_t h;
    const uint8_t *id;
    const uint8_t *cfg;
    const uint8_t *data;
    int32_t len;
    const uint8_t *sig_a;
    const uint8_t *sig_b;
    uint16_t value;
};
struct rec_dlies_gen_ks_t {
    rec_head_t h;
    uint16_t two;
    const uint8_t *in;
    uint8_t *ks_pub;
    uint8_t *sig_r;
    uint8_t *sig_s;
};
struct rec_dlies_msg_dec_t {
    rec_head_t h;
    const uint8_t *ids;
    const uint8_t *msg;
    int32_t len;
    // In and out: on entry BSAFE_KEYLOC_NONE marks the kind that is not wanted, on return the
    // field of the wanted kind holds the slot that was used.
    uint16_t kek_loc;
    uint16_t akey_loc;
    uint32_t result;
    uint16_t result16;
    uint16_t count;
    uint32_t given;  // non-zero: the location fields are used as they stand
    uint16_t nids;
};
struct rec_userauth_t {
    rec_head_t h;
    const uint8_t *in;
    uint8_t *out1;
    uint8_t *out2;
};
struct rec_fips_clr_t {
    rec_head_t h;
    uint32_t code;
    uint16_t value;
};
struct rec_user_status_t {
    rec_head_t h;
    uint32_t status;
};
struct rec_user_random_t {
    rec_head_t h;
    uint32_t kind;
    uint8_t *buf;
};
struct rec_user_pke_t {
    rec_head_t h;
    const uint8_t *data;
    int32_t len;
    uint8_t *out;
    uint16_t loc;
    uint16_t op;
};
struct rec_user_sha1_t {
    rec_head_t h;
    uint16_t a;
    uint16_t b;
    const uint8_t *in;
    const uint8_t *data;
    int32_t len;
    uint8_t *digest;
};
struct rec_user_3des_t {
    rec_head_t h;
    uint32_t mode;
    uint16_t loc;
    uint16_t reserved;
    const uint8_t *iv;
    const uint8_t *data;
    int32_t len;
    uint8_t *mac;
    uint8_t *out;
};
struct rec_user_nop_t {
    rec_head_t h;
    const uint8_t *data;
    int32_t len;
    uint8_t *out;
};

// ---- the request context ------------------------------------------------------------------------

struct bsafe_context_t;
using unpack_fn = void (*)(bsafe_context_t *ctx);

// Everything one request needs from building to copying back. bsafe_ioctl zeroes it, so a null
// pointer means a buffer not yet allocated, and release can be called at whatever stage a failure
// occurs. The context owns record, inbuf, header and outbuf; user stays the caller's.
struct bsafe_context_t {
    int dev;
    int pending;      // -1 between writing the request and reading the response
    void *user;       // the caller's record
    uint8_t *record;  // the driver's copy
    int record_size;
    uint8_t *inbuf;  // the request message
    int insize;
    uint8_t *header;  // the 8-byte response header
    uint8_t *outbuf;  // the whole response, header included
    int outsize;
    int expected;  // the response size the command expects
    int fixed;     // for a variable response: where its variable data starts, else 0
    int length;    // the response's own length
    unpack_fn unpack;
};

// Lets bsafe_isr_callback find the current request, as it is given no more than a device number.
// release empties the entry before the context is freed.
bsafe_context_t *g_cmd_context_list[1];

// R must be the record type whose size was given to allocate_inputbuf, or its head; nothing checks
// the cast.
template <typename R>
R *rec(bsafe_context_t *ctx) {
    return reinterpret_cast<R *>(ctx->record);
}

void setStatus(bsafe_context_t *ctx, int status) {
    rec<rec_head_t>(ctx)->status = status;
}

// The driver's copy of the record, the request buffer with its header and the response header.
int allocate_inputbuf(bsafe_context_t *ctx, int record_size, int code, int request_size,
                      int expected, int fixed, unpack_fn unpack) {
    // A failure in this function frees nothing itself: bsafe_ioctl calls release, which frees the
    // buffers that were obtained.
    ctx->record = static_cast<uint8_t *>(sal_alloc(unsigned(record_size), "bsafe"));
    if (ctx->record == nullptr) return BSAFE_MEM_ALLOC_FAILED;
    ctx->record_size = record_size;
    g_bsafe_copy_from_user(ctx->record, ctx->user, record_size);
    // Drops whatever status the caller's record brought along, since later steps set it only when
    // something goes wrong.
    setStatus(ctx, 0);
    ctx->unpack = unpack;
    ctx->expected = expected;
    ctx->fixed = fixed;
    // A size of 0 is for the codes that send no message. inbuf stays null, and bsafe_ioctl takes
    // that as the sign to skip the exchange.
    if (request_size == 0) return 0;
    ctx->inbuf = static_cast<uint8_t *>(sal_alloc(unsigned(request_size), "bsafe"));
    ctx->header = static_cast<uint8_t *>(sal_alloc(8, "bsafe"));
    if (ctx->inbuf == nullptr || ctx->header == nullptr) {
        setStatus(ctx, BSAFE_MEM_ALLOC_FAILED);
        return BSAFE_MEM_ALLOC_FAILED;
    }
    // The builders do not write every byte of a message; the gaps they leave go out as zeros
    // because of this.
    std::memset(ctx->inbuf, 0, size_t(request_size));
    std::memset(ctx->header, 0, 8);
    ctx->insize = request_size;
    // A request starts with its code and its total length, 2 bytes each, high byte first. The
    // length includes these 4 bytes, so the self-test request begins 00 02 00 08.
    _shr_put_be16(ctx->inbuf, uint32_t(code));
    _shr_put_be16(ctx->inbuf + 2, uint32_t(request_size));
    return 0;
}

// Accepts a half-built context: pointers that were not set are null and are skipped.
void release(bsafe_context_t *ctx) {
    if (g_cmd_context_list[0] == ctx) g_cmd_context_list[0] = nullptr;
    for (uint8_t *p : {ctx->record, ctx->inbuf, ctx->header, ctx->outbuf}) {
        if (p != nullptr) sal_free(p);
    }
    sal_free(ctx);
}

// Sizes the response buffer from the header, reads the rest of the response into it.
int allocate_outputbuf(bsafe_context_t *ctx) {
    // Bytes 2 and 3 of the response header hold the response's full length, the 8 header bytes
    // included.
    int length = _shr_get_be16(ctx->header + 2);
    ctx->length = length;
    int size;
    // A wrong size is noted but does not end the exchange: the rest is still read. The buffer is
    // at least the expected size and zeroed, so unpackers can use their fixed offsets. If 12 bytes
    // are expected and 8 arrive, the last four read as zeros.
    if (length < ctx->expected) setStatus(ctx, BSAFE_OUTPUT_CMD_SIZE_MISMATCH);
    // With a variable response the expected size is a minimum and a longer one is accepted.
    // Request 16 expects 16 bytes; an answer of 136 gives a buffer of 16 + 120 = 136, and one of
    // 10 gives 16 with the mismatch noted. For the other requests a longer response is a mismatch
    // as well.
    if (ctx->fixed != 0) {
        size = ctx->expected + (length > ctx->expected ? length - ctx->expected : 0);
    } else {
        if (length != ctx->expected) setStatus(ctx, BSAFE_OUTPUT_CMD_SIZE_MISMATCH);
        size = length > ctx->expected ? length : ctx->expected;
    }
    // The 8 header bytes are copied in below, so the buffer cannot be smaller than that.
    if (size < 8) size = 8;
    ctx->outbuf = static_cast<uint8_t *>(sal_alloc(unsigned(size), "bsafe"));
    if (ctx->outbuf == nullptr) return BSAFE_MEM_ALLOC_FAILED;
    std::memset(ctx->outbuf, 0, size_t(size));
    ctx->outsize = size;
    std::memcpy(ctx->outbuf, ctx->header, 8);
    if (length <= 8) return 0;
    return bsafe_read_from_device(ctx->dev, ctx->outbuf + 8, length - 8);
}

int bsafe_completion_callback(bsafe_context_t *ctx) {
    int rv = bsafe_read_from_device(ctx->dev, ctx->header, 8);
    if (rv < 0) return rv;
    return allocate_outputbuf(ctx);
}

int pop_output_from_device(bsafe_context_t *ctx) {
    int rv = bsafe_completion_callback(ctx);
    // Cleared only after header and body have both been read. bsafe_ioctl looks at this field to
    // decide whether there is a complete response to unpack.
    if (rv == 0) ctx->pending = 0;
    return rv;
}

void bsafe_push_context(bsafe_context_t *ctx) {
    g_cmd_context_list[0] = ctx;
}

// Does nothing unless a request has been sent completely and its response is still outstanding, so
// a call at another time returns 0 without touching the device.
int bsafe_isr_callback(int) {
    bsafe_context_t *ctx = g_cmd_context_list[0];
    if (ctx == nullptr || ctx->pending != -1) return 0;
    return pop_output_from_device(ctx);
}

// The bytes of the variable response data, from the fixed part on (0 when there are none).
int variableBytes(const bsafe_context_t *ctx) {
    // Uses the length the response states, not the buffer size, so zero filling is not counted as
    // data. A length of 36 with the data starting at 28 gives 8 bytes.
    int n = ctx->length - ctx->fixed;
    return n > 0 ? n : 0;
}

// A 20-byte value of the response through the byte-order hook into the caller's buffer.
void hooked20(bsafe_context_t *ctx, int at, uint8_t *dst) {
    // The swap is done in the response buffer, before the copy, so the caller's buffer receives
    // the bytes in their final order.
    g_bsafe_swap_bignum(ctx->outbuf + at, 20);
    g_bsafe_copy_to_user(dst, ctx->outbuf + at, 20);
}

// A request's variable data that cannot go out: a negative length, a length that the message's
// 16-bit length field cannot hold behind the fixed part, or missing bytes.
bool badData(const void *data, int len, int fixed) {
    // The limit is compared by subtraction, so a large len cannot overflow a sum. With a fixed
    // part of 36 the longest data is 65535 - 36 = 65499 bytes. A null pointer is accepted when the
    // length is 0.
    return len < 0 || len > 0xffff - fixed || (len > 0 && data == nullptr);
}

// ---- builders and unpackers, by code ------------------------------------------------------------

void init_devicekey_out(bsafe_context_t *ctx) {
    g_bsafe_copy_to_user(rec<rec_init_devicekey_t>(ctx)->result, ctx->outbuf + 8, 4);
}
// The 36 bytes are the header (4), param (4), value (4), data (20) and two 16-bit values; the 12
// expected back are the header (8) and 4 result bytes. The other builders work the same way: they
// give both sizes to allocate_inputbuf and then fill fixed offsets, which must stay within the
// request size.
int bsafe_init_devicekey_in(bsafe_context_t *ctx) {
    int rv = allocate_inputbuf(ctx, sizeof(rec_init_devicekey_t), 1, 36, 12, 0, init_devicekey_out);
    if (rv < 0) return rv;
    auto *r = rec<rec_init_devicekey_t>(ctx);
    _shr_put_be32(ctx->inbuf + 4, r->param);
    g_bsafe_copy_from_user(ctx->inbuf + 8, r->value, 4);
    g_bsafe_copy_from_user(ctx->inbuf + 12, r->data, 20);
    _shr_put_be16(ctx->inbuf + 32, r->a);
    _shr_put_be16(ctx->inbuf + 34, r->b);
    return 0;
}

void selftest_out(bsafe_context_t *ctx) {
    rec<rec_selftest_t>(ctx)->result = _shr_get_be32(ctx->outbuf + 8);
}
int bsafe_selftest_in(bsafe_context_t *ctx) {
    int rv = allocate_inputbuf(ctx, sizeof(rec_selftest_t), 2, 8, 12, 0, selftest_out);
    if (rv < 0) return rv;
    _shr_put_be32(ctx->inbuf + 4, rec<rec_selftest_t>(ctx)->param);
    return 0;
}

// The offsets add up to the 442 bytes the builder expects: 8 of header, then 8, 20, 2, 128, 128,
// 20 and 128. These values are handed over without the byte-order hook.
void kdi_public_out(bsafe_context_t *ctx) {
    auto *r = rec<rec_kdi_public_t>(ctx);
    const uint8_t *o = ctx->outbuf;
    g_bsafe_copy_to_user(r->out8, o + 8, 8);
    g_bsafe_copy_to_user(r->out20, o + 16, 20);
    r->value = _shr_get_be16(o + 36);
    g_bsafe_copy_to_user(r->p, o + 38, 128);
    g_bsafe_copy_to_user(r->g, o + 166, 128);
    g_bsafe_copy_to_user(r->q, o + 294, 20);
    g_bsafe_copy_to_user(r->y, o + 314, 128);
}
int bsafe_dev_kdi_public_in(bsafe_context_t *ctx) {
    int rv = allocate_inputbuf(ctx, sizeof(rec_kdi_public_t), 3, 8, 442, 0, kdi_public_out);
    if (rv < 0) return rv;
    _shr_put_be32(ctx->inbuf + 4, rec<rec_kdi_public_t>(ctx)->zero);
    return 0;
}

// 8 of header, 2, 256 and twice 20 make the 306 bytes expected. The two 20-byte values pass
// through the byte-order hook, the 256-byte one does not.
void kdc_public_out(bsafe_context_t *ctx) {
    auto *r = rec<rec_kdc_public_t>(ctx);
    r->value = _shr_get_be16(ctx->outbuf + 8);
    g_bsafe_copy_to_user(r->pub, ctx->outbuf + 10, 256);
    hooked20(ctx, 266, r->sig1);
    hooked20(ctx, 286, r->sig2);
}
int bsafe_dev_kdc_public_in(bsafe_context_t *ctx) {
    int rv = allocate_inputbuf(ctx, sizeof(rec_kdc_public_t), 4, 8, 306, 0, kdc_public_out);
    if (rv < 0) return rv;
    _shr_put_be32(ctx->inbuf + 4, rec<rec_kdc_public_t>(ctx)->zero);
    return 0;
}

void key_status_out(bsafe_context_t *ctx) {
    auto *r = rec<rec_key_status_t>(ctx);
    g_bsafe_copy_to_user(r->info, ctx->outbuf + 8, 6);
    r->value = _shr_get_be16(ctx->outbuf + 14);
    r->count = _shr_get_be32(ctx->outbuf + 16);
}
int bsafe_kek_akey_status_in(bsafe_context_t *ctx, int code) {
    int rv = allocate_inputbuf(ctx, sizeof(rec_key_status_t), code, 8, 20, 0, key_status_out);
    if (rv < 0) return rv;
    // The KEK request carries the location in bytes 4 and 5, the akey request in bytes 6 and 7.
    // The pair not used stays zero.
    _shr_put_be16(ctx->inbuf + (code == BSAFE_CMD_KEK_STATUS ? 4 : 6),
                  rec<rec_key_status_t>(ctx)->loc);
    return 0;
}

// The module reports how many slots it cleared, and that many flags from loc on are released. A
// kind other than 0 and 1 leaves both tables alone.
void clr_key_out(bsafe_context_t *ctx) {
    auto *r = rec<rec_clr_key_t>(ctx);
    r->count = _shr_get_be32(ctx->outbuf + 8);
    if (r->kind == 0) {
        bsafe_free_kekloc(r->loc, int(r->count));
    } else if (r->kind == 1) {
        bsafe_free_akeyloc(r->loc, int(r->count));
    }
}
int bsafe_clr_key_in(bsafe_context_t *ctx) {
    int rv = allocate_inputbuf(ctx, sizeof(rec_clr_key_t), 7, 8, 12, 0, clr_key_out);
    if (rv < 0) return rv;
    _shr_put_be16(ctx->inbuf + 4, rec<rec_clr_key_t>(ctx)->kind);
    _shr_put_be16(ctx->inbuf + 6, rec<rec_clr_key_t>(ctx)->loc);
    return 0;
}

// A key may take several slots. The count from the response decides how many flags are set from
// loc on, so that a later search for a free akey slot passes them by.
void ld_userkey_out(bsafe_context_t *ctx) {
    auto *r = rec<rec_ld_userkey_t>(ctx);
    r->count = _shr_get_be32(ctx->outbuf + 8);
    bsafe_adjust_used_akeyloc(r->loc, int(r->count));
}
int bsafe_ld_userkey_in(bsafe_context_t *ctx) {
    // The length is needed before the record is copied by allocate_inputbuf, because the size of
    // the message depends on it. A refusal at this point sends nothing, and the caller's record is
    // not written back. The other builders with variable data begin the same way.
    rec_ld_userkey_t peek;
    g_bsafe_copy_from_user(&peek, ctx->user, sizeof(peek));
    if (badData(peek.key, peek.len, 8)) return SOC_E_PARAM;
    int rv =
        allocate_inputbuf(ctx, sizeof(rec_ld_userkey_t), 8, 8 + peek.len, 12, 0, ld_userkey_out);
    if (rv < 0) return rv;
    auto *r = rec<rec_ld_userkey_t>(ctx);
    _shr_put_be16(ctx->inbuf + 6, r->loc);
    g_bsafe_copy_from_user(ctx->inbuf + 8, r->key, r->len);
    return 0;
}

// The message is the header (4), id (6), value (2), cfg (404), trailer word (4), the data and two
// 20-byte signatures. With 100 bytes of data it is 560 long and the signatures start at 520 and
// 540. The response is a bare header, so there is no unpacker.
int bsafe_ld_cfg_in(bsafe_context_t *ctx) {
    rec_ld_cfg_t peek;
    g_bsafe_copy_from_user(&peek, ctx->user, sizeof(peek));
    if (badData(peek.data, peek.len, 420 + 40)) return SOC_E_PARAM;
    int rv = allocate_inputbuf(ctx, sizeof(rec_ld_cfg_t), 9, 420 + peek.len + 40, 8, 0, nullptr);
    if (rv < 0) return rv;
    auto *r = rec<rec_ld_cfg_t>(ctx);
    uint8_t *q = ctx->inbuf;
    g_bsafe_copy_from_user(q + 4, r->id, 6);
    _shr_put_be16(q + 10, r->value);
    g_bsafe_copy_from_user(q + 12, r->cfg, 404);
    _shr_put_be32(q + 416, BSAFE_MSG_TRAILER);
    g_bsafe_copy_from_user(q + 420, r->data, r->len);
    uint8_t *sig = q + 420 + r->len;
    g_bsafe_copy_from_user(sig, r->sig_a, 20);
    // Swapped in the message and not at the source, so the caller's signature bytes keep their
    // order.
    g_bsafe_swap_bignum(sig, 20);
    g_bsafe_copy_from_user(sig + 20, r->sig_b, 20);
    g_bsafe_swap_bignum(sig + 20, 20);
    return 0;
}

void dlies_gen_ks_out(bsafe_context_t *ctx) {
    auto *r = rec<rec_dlies_gen_ks_t>(ctx);
    g_bsafe_copy_to_user(r->ks_pub, ctx->outbuf + 10, 256);
    hooked20(ctx, 266, r->sig_r);
    hooked20(ctx, 286, r->sig_s);
}
int bsafe_dlies_gen_ks_in(bsafe_context_t *ctx) {
    int rv = allocate_inputbuf(ctx, sizeof(rec_dlies_gen_ks_t), 10, 28, 306, 0, dlies_gen_ks_out);
    if (rv < 0) return rv;
    auto *r = rec<rec_dlies_gen_ks_t>(ctx);
    _shr_put_be16(ctx->inbuf + 4, r->two);
    g_bsafe_copy_from_user(ctx->inbuf + 8, r->in, 20);
    return 0;
}

// The slot fields hold what the builder sent, so the flags are set for the slots that this message
// was given. If both fields name a slot, the akey table is the one updated.
void dlies_msg_dec_out(bsafe_context_t *ctx) {
    auto *r = rec<rec_dlies_msg_dec_t>(ctx);
    r->result = _shr_get_be32(ctx->outbuf + 8);
    r->result16 = _shr_get_be16(ctx->outbuf + 12);
    r->count = _shr_get_be16(ctx->outbuf + 14);
    if (r->akey_loc != BSAFE_KEYLOC_NONE) {
        bsafe_adjust_used_akeyloc(r->akey_loc, r->count);
    } else if (r->kek_loc != BSAFE_KEYLOC_NONE) {
        bsafe_adjust_used_kekloc(r->kek_loc, r->count);
    }
}
int bsafe_dlies_msg_dec_in(bsafe_context_t *ctx) {
    rec_dlies_msg_dec_t peek;
    g_bsafe_copy_from_user(&peek, ctx->user, sizeof(peek));
    // At most two ids, because the message has 4 bytes for them and each takes 2.
    if (badData(peek.msg, peek.len, 20) || peek.nids > 2 ||
        (peek.nids > 0 && peek.ids == nullptr)) {
        return SOC_E_PARAM;
    }
    // The location first: a choice that fails sends nothing.
    uint16_t kek = peek.kek_loc, akey = peek.akey_loc;
    // The caller states the kind wanted by setting the other field to BSAFE_KEYLOC_NONE; the
    // number in the wanted field is replaced. With akey slots 0 to 2 taken and the cursor at 3,
    // akey_loc 0 becomes 3. Both kinds or neither is refused. A non-zero given skips the choice.
    if (peek.given == 0) {
        if (akey != BSAFE_KEYLOC_NONE && kek == BSAFE_KEYLOC_NONE) {
            akey = uint16_t(bsafe_get_free_akeyloc());
            if (akey == BSAFE_KEYLOC_NONE) return BSAFE_NO_FREE_AKEYLOC;
        } else if (kek != BSAFE_KEYLOC_NONE && akey == BSAFE_KEYLOC_NONE) {
            kek = uint16_t(bsafe_get_free_kekloc(2048));
            if (kek == BSAFE_KEYLOC_NONE) return BSAFE_NO_FREE_KEKLOC;
        } else {
            return BSAFE_INVALID_KEYLOC_PARAM;
        }
    }
    int rv = allocate_inputbuf(ctx, sizeof(rec_dlies_msg_dec_t), 11, 20 + peek.len, 16, 0,
                               dlies_msg_dec_out);
    if (rv < 0) return rv;
    auto *r = rec<rec_dlies_msg_dec_t>(ctx);
    // Stored in the driver's copy so that the unpacker marks these slots and the caller gets them
    // back with the record.
    r->kek_loc = kek;
    r->akey_loc = akey;
    uint8_t *q = ctx->inbuf;
    _shr_put_be16(q + 6, r->nids);
    // Filled before the ids are copied over it, so an id that is not given stays ff ff: with one
    // id, bytes 8 and 9 hold it and bytes 10 and 11 keep the filling. The ids are copied as bytes,
    // in the order the caller stored them.
    _shr_put_be32(q + 8, 0xffffffffu);
    g_bsafe_copy_from_user(q + 8, r->ids, 2 * r->nids);
    _shr_put_be16(q + 12, r->kek_loc);
    _shr_put_be16(q + 14, r->akey_loc);
    _shr_put_be32(q + 16, BSAFE_MSG_TRAILER);
    g_bsafe_copy_from_user(q + 20, r->msg, r->len);
    return 0;
}

void userauth_out(bsafe_context_t *ctx) {
    auto *r = rec<rec_userauth_t>(ctx);
    hooked20(ctx, 8, r->out1);
    hooked20(ctx, 28, r->out2);
}
int bsafe_userauth_in(bsafe_context_t *ctx) {
    int rv = allocate_inputbuf(ctx, sizeof(rec_userauth_t), 12, 24, 48, 0, userauth_out);
    if (rv < 0) return rv;
    g_bsafe_copy_from_user(ctx->inbuf + 4, rec<rec_userauth_t>(ctx)->in, 20);
    return 0;
}

int bsafe_fips_clr_in(bsafe_context_t *ctx) {
    int rv = allocate_inputbuf(ctx, sizeof(rec_fips_clr_t), 13, 12, 8, 0, nullptr);
    if (rv < 0) return rv;
    _shr_put_be32(ctx->inbuf + 4, rec<rec_fips_clr_t>(ctx)->code);
    _shr_put_be16(ctx->inbuf + 8, rec<rec_fips_clr_t>(ctx)->value);
    return 0;
}

void user_status_out(bsafe_context_t *ctx) {
    rec<rec_user_status_t>(ctx)->status = _shr_get_be32(ctx->outbuf + 8);
}
int bsafe_user_status_in(bsafe_context_t *ctx) {
    return allocate_inputbuf(ctx, sizeof(rec_user_status_t), 14, 4, 12, 0, user_status_out);
}

void user_random_out(bsafe_context_t *ctx) {
    g_bsafe_copy_to_user(rec<rec_user_random_t>(ctx)->buf, ctx->outbuf + 8, 20);
}
// The caller's buffer is used in both directions: its 20 bytes go out with the request, and the
// unpacker overwrites them with the 20 bytes of the answer.
int bsafe_user_random_in(bsafe_context_t *ctx) {
    int rv = allocate_inputbuf(ctx, sizeof(rec_user_random_t), 15, 28, 28, 0, user_random_out);
    if (rv < 0) return rv;
    _shr_put_be32(ctx->inbuf + 4, rec<rec_user_random_t>(ctx)->kind);
    g_bsafe_copy_from_user(ctx->inbuf + 8, rec<rec_user_random_t>(ctx)->buf, 20);
    return 0;
}

void user_pke_out(bsafe_context_t *ctx) {
    auto *r = rec<rec_user_pke_t>(ctx);
    // What the module answered, but never more than the caller's data: `out` is sized for that.
    int n = variableBytes(ctx);
    // The whole answer is turned before it is cut to the caller's length. Turning moves the last
    // words to the front, so cutting first would keep different words. This step uses
    // bsafe_swap_bn directly and does not depend on the installed hook.
    bsafe_swap_bn(ctx->outbuf + ctx->fixed, n);
    if (n > r->len) n = r->len;
    g_bsafe_copy_to_user(r->out, ctx->outbuf + ctx->fixed, n);
}
// The data starts at byte 12 and is word-reversed inside the message, matching what the unpacker
// does to the answer. An answer of at least 16 bytes is expected, with its data from byte 8 on.
int bsafe_user_pke_in(bsafe_context_t *ctx) {
    rec_user_pke_t peek;
    g_bsafe_copy_from_user(&peek, ctx->user, sizeof(peek));
    if (badData(peek.data, peek.len, 12)) return SOC_E_PARAM;
    int rv = allocate_inputbuf(ctx, sizeof(rec_user_pke_t), 16, 12 + peek.len, 16, 8, user_pke_out);
    if (rv < 0) return rv;
    auto *r = rec<rec_user_pke_t>(ctx);
    _shr_put_be16(ctx->inbuf + 4, 0xffff);
    _shr_put_be16(ctx->inbuf + 6, r->loc);
    _shr_put_be16(ctx->inbuf + 8, r->op);
    g_bsafe_copy_from_user(ctx->inbuf + 12, r->data, r->len);
    bsafe_swap_bn(ctx->inbuf + 12, r->len);
    return 0;
}

void user_sha1_out(bsafe_context_t *ctx) {
    g_bsafe_copy_to_user(rec<rec_user_sha1_t>(ctx)->digest, ctx->outbuf + 8, 20);
}
// The data follows a fixed part of 28 bytes: the header (4), two 16-bit values and the 20 bytes of
// in.
int bsafe_user_sha1_in(bsafe_context_t *ctx) {
    rec_user_sha1_t peek;
    g_bsafe_copy_from_user(&peek, ctx->user, sizeof(peek));
    if (badData(peek.data, peek.len, 28)) return SOC_E_PARAM;
    int rv =
        allocate_inputbuf(ctx, sizeof(rec_user_sha1_t), 17, 28 + peek.len, 28, 0, user_sha1_out);
    if (rv < 0) return rv;
    auto *r = rec<rec_user_sha1_t>(ctx);
    _shr_put_be16(ctx->inbuf + 4, r->a);
    _shr_put_be16(ctx->inbuf + 6, r->b);
    g_bsafe_copy_from_user(ctx->inbuf + 8, r->in, 20);
    g_bsafe_copy_from_user(ctx->inbuf + 28, r->data, r->len);
    return 0;
}

void user_3des_out(bsafe_context_t *ctx) {
    auto *r = rec<rec_user_3des_t>(ctx);
    g_bsafe_copy_to_user(r->mac, ctx->outbuf + 8, 20);
    // The variable part starts at 28, behind the header and the 20-byte mac, and its first 8 bytes
    // are not passed on. For 16 data bytes a response of 52 gives 52 - 28 - 8 = 16, copied from
    // offset 36. A shorter answer can make this negative, hence the test before the copy.
    int n = variableBytes(ctx) - 8;
    if (n > r->len) n = r->len;  // `out` is sized for the caller's data
    if (n > 0) g_bsafe_copy_to_user(r->out, ctx->outbuf + ctx->fixed + 8, n);
}
// The iv sits at byte 28 and the data at 36; bytes 12 to 27 are not written here and go out as
// zeros.
int bsafe_user_3des_hmacsha1_in(bsafe_context_t *ctx) {
    rec_user_3des_t peek;
    g_bsafe_copy_from_user(&peek, ctx->user, sizeof(peek));
    if (badData(peek.data, peek.len, 36)) return SOC_E_PARAM;
    int rv =
        allocate_inputbuf(ctx, sizeof(rec_user_3des_t), 18, 36 + peek.len, 36, 28, user_3des_out);
    if (rv < 0) return rv;
    auto *r = rec<rec_user_3des_t>(ctx);
    _shr_put_be32(ctx->inbuf + 4, r->mode);
    _shr_put_be16(ctx->inbuf + 8, r->loc);
    _shr_put_be16(ctx->inbuf + 10, r->reserved);
    g_bsafe_copy_from_user(ctx->inbuf + 28, r->iv, 8);
    g_bsafe_copy_from_user(ctx->inbuf + 36, r->data, r->len);
    return 0;
}

// Copies the shorter of the answer's data and the caller's length, since out is sized for the
// latter.
void user_nop_out(bsafe_context_t *ctx) {
    auto *r = rec<rec_user_nop_t>(ctx);
    int n = variableBytes(ctx);
    if (n > r->len) n = r->len;
    g_bsafe_copy_to_user(r->out, ctx->outbuf + ctx->fixed, n);
}
int bsafe_user_nop_in(bsafe_context_t *ctx) {
    rec_user_nop_t peek;
    g_bsafe_copy_from_user(&peek, ctx->user, sizeof(peek));
    if (badData(peek.data, peek.len, 4)) return SOC_E_PARAM;
    int rv = allocate_inputbuf(ctx, sizeof(rec_user_nop_t), 19, 4 + peek.len, 16, 8, user_nop_out);
    if (rv < 0) return rv;
    g_bsafe_copy_from_user(ctx->inbuf + 4, rec<rec_user_nop_t>(ctx)->data, peek.len);
    return 0;
}

// Codes 512 and 8193 install a byte-order hook and exchange no message.
int bsafe_le_bignum(bsafe_context_t *ctx) {
    // The record is just the head, and it is still copied so that the caller gets a status of 0
    // back.
    int rv = allocate_inputbuf(ctx, sizeof(rec_head_t), 512, 0, 0, 0, nullptr);
    if (rv < 0) return rv;
    // The hook stays installed after this request and affects later ones on all devices.
    bsafe_set_swap_bignum(bsafe_swap_bignum);
    return 0;
}
int bsafe_bn_2_bignum(bsafe_context_t *ctx) {
    int rv = allocate_inputbuf(ctx, sizeof(rec_head_t), 8193, 0, 0, 0, nullptr);
    if (rv < 0) return rv;
    bsafe_set_swap_bignum(bsafe_swap_bn);
    return 0;
}

// For 1 to 19 the code is also the number written into the message header. Codes 5 and 6 share a
// builder, which tells them apart again by that number. A result other than 0 means that nothing
// is to be sent.
int build(bsafe_context_t *ctx, int code) {
    switch (code) {
        case 1:
            return bsafe_init_devicekey_in(ctx);
        case 2:
            return bsafe_selftest_in(ctx);
        case 3:
            return bsafe_dev_kdi_public_in(ctx);
        case 4:
            return bsafe_dev_kdc_public_in(ctx);
        case 5:
        case 6:
            return bsafe_kek_akey_status_in(ctx, code);
        case 7:
            return bsafe_clr_key_in(ctx);
        case 8:
            return bsafe_ld_userkey_in(ctx);
        case 9:
            return bsafe_ld_cfg_in(ctx);
        case 10:
            return bsafe_dlies_gen_ks_in(ctx);
        case 11:
            return bsafe_dlies_msg_dec_in(ctx);
        case 12:
            return bsafe_userauth_in(ctx);
        case 13:
            return bsafe_fips_clr_in(ctx);
        case 14:
            return bsafe_user_status_in(ctx);
        case 15:
            return bsafe_user_random_in(ctx);
        case 16:
            return bsafe_user_pke_in(ctx);
        case 17:
            return bsafe_user_sha1_in(ctx);
        case 18:
            return bsafe_user_3des_hmacsha1_in(ctx);
        case 19:
            return bsafe_user_nop_in(ctx);
        case 512:
            return bsafe_le_bignum(ctx);
        case 8193:
            return bsafe_bn_2_bignum(ctx);
        default:
            return BSAFE_UNKNOWN_IOCTL;
    }
}

// The module's return codes after which the response is still unpacked.
bool unpacks(uint32_t rc) {
    return rc == 0 || rc == 0x204 || rc == 0x400;
}

}  // namespace

int bsafe_ozama_isr_callback(int dev) {
    return bsafe_isr_callback(dev);
}

// Reports failure in two ways. A non-zero return means the request could not be set up, and the
// caller's record is then left as it was. Once the request is built the return is 0, and a failed
// exchange shows in the record's status and the module's refusal in its rc, so callers must look
// at all three.
int bsafe_ioctl(int dev, int code, void *record) {
    auto *ctx = static_cast<bsafe_context_t *>(sal_alloc(sizeof(bsafe_context_t), "bsafe"));
    if (ctx == nullptr) return BSAFE_MEM_ALLOC_FAILED;
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->dev = dev;
    ctx->user = record;
    int rv = build(ctx, code);
    if (rv != 0) {
        release(ctx);
        return rv;
    }
    if (ctx->inbuf != nullptr) {
        // Registered before the write, so that the context is in place when the response is looked
        // for.
        bsafe_push_context(ctx);
        rv = bsafe_write_to_device(dev, ctx->inbuf, ctx->insize);
        if (rv < 0) {
            setStatus(ctx, rv);
        } else {
            // Set only after the last word has gone out: until then bsafe_isr_callback finds
            // nothing outstanding and does not try to read a response.
            ctx->pending = -1;
            // Called directly, so the exchange completes by polling and needs no interrupt.
            rv = bsafe_isr_callback(dev);
            // A response that was not read in full is not unpacked.
            if (ctx->pending != 0) {
                // A failed register access and a failed allocation keep their own code; other
                // reasons for an unread response are reported as BSAFE_TIMEDOUT.
                setStatus(ctx, rv == BSAFE_WRITE_FAILED || rv == BSAFE_MEM_ALLOC_FAILED
                                   ? rv
                                   : BSAFE_TIMEDOUT);
            } else {
                // The module's return code is in header bytes 4 to 7. A size mismatch noted
                // earlier stays in status beside it.
                uint32_t rc = _shr_get_be32(ctx->outbuf + 4);
                rec<rec_head_t>(ctx)->rc = rc;
                if (unpacks(rc) && ctx->unpack != nullptr) ctx->unpack(ctx);
            }
        }
    }
    // Done after failures too, because rc and status have no other way to the caller.
    g_bsafe_copy_to_user(record, ctx->record, ctx->record_size);
    release(ctx);
    return 0;
}

// ---- the device ---------------------------------------------------------------------------------

int bsafe_is_open(int fd) {
    // The range is tested first, as it guards the index into the lock table.
    return validHandle(fd) && bsafe_lock[fd] != nullptr;
}

// The handle returned is the unit number itself. A unit that is already open may be opened again:
// its mutex is reused and the module is reset once more.
int bsafe_open(int unit, int) {
    if (!validHandle(unit) || soc_control[unit] == nullptr ||
        !SOC_REG_IS_VALID(unit, BSAFE_GLB_TIMERr)) {
        return SOC_E_UNIT;
    }
    // Remembers whether the mutex comes from this call. If the reset fails, just such a mutex is
    // destroyed, so an earlier open of the same unit stays valid.
    bool created = false;
    if (bsafe_lock[unit] == nullptr) {
        bsafe_lock[unit] = sal_mutex_create("bsafe");
        if (bsafe_lock[unit] == nullptr) return BSAFE_MEM_ALLOC_FAILED;
        created = true;
    }
    // The reset waits for a request in progress on this unit, which holds the same mutex.
    sal_mutex_take(bsafe_lock[unit], -1);
    int rv = bsafe_initialize(unit);  // bsafe_ozama_initialize
    sal_mutex_give(bsafe_lock[unit]);
    if (rv < 0) {
        if (created) {
            sal_mutex_destroy(bsafe_lock[unit]);
            bsafe_lock[unit] = nullptr;
        }
        return rv;
    }
    return unit;
}

int bsafe_close(int fd) {
    if (!bsafe_is_open(fd)) return SOC_E_INIT;
    sal_mutex_destroy(bsafe_lock[fd]);
    bsafe_lock[fd] = nullptr;
    return 0;
}

// The mutex is held from building the request to copying the record back, so the words of two
// requests to one unit cannot mix.
int bsafe_ozama_ioctl(int fd, int code, void *record) {
    if (!bsafe_is_open(fd)) return SOC_E_INIT;
    sal_mutex_take(bsafe_lock[fd], -1);
    int rv = bsafe_ioctl(fd, code, record);
    sal_mutex_give(bsafe_lock[fd]);
    return rv;
}

// ---- the commands -------------------------------------------------------------------------------

namespace {

// A wrapper's answer: the request's failure, else rc when non-zero, else status.
int result(int rv, const rec_head_t &h) {
    if (rv != 0) return rv;
    // The module's code outranks the driver's status. Module codes are positive, so 0x204 comes
    // back as 516, while the driver's own codes are negative; callers have to test for non-zero
    // and not for less than zero.
    return h.rc != 0 ? int(h.rc) : h.status;
}

}  // namespace

int bsafe_init_devicekey(int fd, uint32_t param, const uint8_t *value4, const uint8_t *data20,
                         uint16_t a, uint16_t b, uint8_t *result4) {
    // Zeroed because the driver clears status but not rc: if the exchange fails before a response
    // arrives, the rc seen by result is the one set here.
    rec_init_devicekey_t r = {};
    r.param = param;
    r.value = value4;
    r.data = data20;
    r.a = a;
    r.b = b;
    r.result = result4;
    return result(bsafe_ozama_ioctl(fd, 1, &r), r.h);
}

int bsafe_selftest(int fd, uint32_t param, uint32_t *res) {
    rec_selftest_t r = {};
    r.param = param;
    int rv = bsafe_ozama_ioctl(fd, 2, &r);
    // Stored after a failure as well; the value is then the 0 from the initialiser unless the
    // response was unpacked.
    if (res != nullptr) *res = r.result;
    return result(rv, r.h);
}

// Sends two requests, and the second goes out even when the first has failed; the first failure is
// the one reported. The four local buffers take parts of the responses that this function does not
// return, since the unpackers write to them regardless.
int bsafe_uhsm_getpubkeys(int fd, uint8_t *kdc_pub256, bsafe_kdi_pub_t *kdi_pub) {
    uint8_t own8[8], own20[20], sig1[20], sig2[20];
    rec_kdi_public_t r3 = {};
    r3.out8 = own8;
    r3.out20 = own20;
    r3.p = kdi_pub->p;
    r3.g = kdi_pub->g;
    r3.q = kdi_pub->q;
    r3.y = kdi_pub->y;
    int first = result(bsafe_ozama_ioctl(fd, 3, &r3), r3.h);
    rec_kdc_public_t r4 = {};
    r4.pub = kdc_pub256;
    r4.sig1 = sig1;
    r4.sig2 = sig2;
    int second = result(bsafe_ozama_ioctl(fd, 4, &r4), r4.h);
    return first != 0 ? first : second;
}

namespace {

int keyStatus(int fd, int code, uint16_t loc, uint8_t *info6, uint16_t *value, uint32_t *count) {
    uint8_t info[6] = {};
    rec_key_status_t r = {};
    // The unpacker copies 6 bytes in any case, so a caller that passes null gets a local buffer
    // put in its place.
    r.info = info6 != nullptr ? info6 : info;
    r.loc = loc;
    int rv = result(bsafe_ozama_ioctl(fd, code, &r), r.h);
    if (value != nullptr) *value = r.value;
    if (count != nullptr) *count = r.count;
    return rv;
}

}  // namespace

int bsafe_kek_status(int fd, uint16_t loc, uint8_t *info6, uint16_t *value, uint32_t *count) {
    return keyStatus(fd, 5, loc, info6, value, count);
}

int bsafe_akey_status(int fd, uint16_t loc, uint8_t *info6, uint16_t *value, uint32_t *count) {
    return keyStatus(fd, 6, loc, info6, value, count);
}

int bsafe_clr_key(int fd, uint16_t loc, uint16_t kind, uint32_t *count) {
    rec_clr_key_t r = {};
    r.kind = kind;
    r.loc = loc;
    int rv = result(bsafe_ozama_ioctl(fd, 7, &r), r.h);
    if (count != nullptr) *count = r.count;
    return rv;
}

int bsafe_ld_userkey(int fd, uint16_t loc, const void *key, int len, uint32_t *count) {
    rec_ld_userkey_t r = {};
    r.key = static_cast<const uint8_t *>(key);
    r.len = len;
    r.loc = loc;
    int rv = result(bsafe_ozama_ioctl(fd, 8, &r), r.h);
    if (count != nullptr) *count = r.count;
    return rv;
}

int bsafe_ld_cfg(int fd, const uint8_t *id6, uint16_t value, const uint8_t *cfg404,
                 const void *data, int len, const uint8_t *sig_a20, const uint8_t *sig_b20) {
    rec_ld_cfg_t r = {};
    r.id = id6;
    r.cfg = cfg404;
    r.data = static_cast<const uint8_t *>(data);
    r.len = len;
    r.sig_a = sig_a20;
    r.sig_b = sig_b20;
    r.value = value;
    return result(bsafe_ozama_ioctl(fd, 9, &r), r.h);
}

int bsafe_uhsm_start(int fd, const uint8_t *in20, uint16_t *done, uint8_t *ks_pub256,
                     uint8_t *sig_r20, uint8_t *sig_s20) {
    rec_dlies_gen_ks_t r = {};
    r.two = 2;
    r.in = in20;
    r.ks_pub = ks_pub256;
    r.sig_r = sig_r20;
    r.sig_s = sig_s20;
    int rv = bsafe_ozama_ioctl(fd, 10, &r);
    if (rv == 0 && r.h.status == 0 && done != nullptr) *done = 2;
    return result(rv, r.h);
}

// The pointers choose the kind of key: the one that is null marks its kind as not wanted. Exactly
// one must be given, as both or neither ends in BSAFE_INVALID_KEYLOC_PARAM. The numbers they point
// to are not read, because given stays 0 and the driver picks the slot.
int bsafe_uhsm_message(int fd, const void *ids, uint16_t nids, const void *msg, int len,
                       uint16_t *akey_loc, uint16_t *kek_loc) {
    rec_dlies_msg_dec_t r = {};
    r.ids = static_cast<const uint8_t *>(ids);
    r.msg = static_cast<const uint8_t *>(msg);
    r.len = len;
    r.kek_loc = kek_loc == nullptr ? BSAFE_KEYLOC_NONE : 0;
    r.akey_loc = akey_loc == nullptr ? BSAFE_KEYLOC_NONE : 0;
    r.nids = nids;
    int rv = result(bsafe_ozama_ioctl(fd, 11, &r), r.h);
    // The caller's locations are written on complete success only, and keep their old values
    // otherwise.
    if (rv == 0) {
        if (akey_loc != nullptr) *akey_loc = r.akey_loc;
        if (kek_loc != nullptr) *kek_loc = r.kek_loc;
    }
    return rv;
}

int bsafe_uhsm_userauth_sha1pp(int fd, const uint8_t *in20, uint8_t *out1_20, uint8_t *out2_20) {
    rec_userauth_t r = {};
    r.in = in20;
    r.out1 = out1_20;
    r.out2 = out2_20;
    return result(bsafe_ozama_ioctl(fd, 12, &r), r.h);
}

int bsafe_fips_clr(int fd, uint32_t code, uint16_t value) {
    rec_fips_clr_t r = {};
    r.code = code;
    r.value = value;
    return result(bsafe_ozama_ioctl(fd, 13, &r), r.h);
}

int bsafe_user_status(int fd, uint32_t *status) {
    rec_user_status_t r = {};
    int rv = result(bsafe_ozama_ioctl(fd, 14, &r), r.h);
    if (status != nullptr) *status = r.status;
    return rv;
}

// buf20 must be filled beforehand, because its contents are sent with the request before the
// answer replaces them.
int bsafe_user_random(int fd, uint32_t kind, uint8_t *buf20) {
    rec_user_random_t r = {};
    r.kind = kind;
    r.buf = buf20;
    return result(bsafe_ozama_ioctl(fd, 15, &r), r.h);
}

// out needs room for len bytes. A shorter answer fills less of it, and its length is not reported
// back.
int bsafe_uhsm_decrypt_rsaprivate(int fd, uint16_t loc, const void *data, int len, void *out) {
    rec_user_pke_t r = {};
    r.data = static_cast<const uint8_t *>(data);
    r.len = len;
    r.out = static_cast<uint8_t *>(out);
    r.loc = loc;
    r.op = 4;
    return result(bsafe_ozama_ioctl(fd, 16, &r), r.h);
}

int bsafe_user_sha1(int fd, uint16_t a, uint16_t b, const uint8_t *in20, const void *data, int len,
                    uint8_t *digest20) {
    rec_user_sha1_t r = {};
    r.a = a;
    r.b = b;
    r.in = in20;
    r.data = static_cast<const uint8_t *>(data);
    r.len = len;
    r.digest = digest20;
    return result(bsafe_ozama_ioctl(fd, 17, &r), r.h);
}

int bsafe_uhsm_decrypt_des3(int fd, uint16_t loc, const uint8_t *iv8, const void *data, int len,
                            void *out) {
    // The unpacker writes the 20-byte mac unconditionally, so it needs a place even though this
    // function does not return it.
    uint8_t mac[20];
    rec_user_3des_t r = {};
    r.mode = 48;
    r.loc = loc;
    r.reserved = 0;
    r.iv = iv8;
    r.data = static_cast<const uint8_t *>(data);
    r.len = len;
    r.mac = mac;
    r.out = static_cast<uint8_t *>(out);
    return result(bsafe_ozama_ioctl(fd, 18, &r), r.h);
}

int bsafe_user_nop(int fd, const void *data, int len, void *out) {
    rec_user_nop_t r = {};
    r.data = static_cast<const uint8_t *>(data);
    r.len = len;
    r.out = static_cast<uint8_t *>(out);
    return result(bsafe_ozama_ioctl(fd, 19, &r), r.h);
}

// The probe is the number 1 as the caller stores it, and the place of the 1 shows which change is
// needed. The aim is the 1 in byte 3: from byte 0 it gets there by reversing the bytes in each
// word (512), from byte 7 by exchanging the two words (8193). If it is in byte 3 already, the
// installed hook is left alone; another place gives -1.
int bsafe_test_set_bsafe_bignum_endianess(int fd, const uint8_t *probe8) {
    int code;
    if (probe8[0] == 1) {
        code = 512;
    } else if (probe8[7] == 1) {
        code = 8193;
    } else {
        return probe8[3] == 1 ? 0 : -1;
    }
    rec_head_t r = {};
    int rv = bsafe_ozama_ioctl(fd, code, &r);
    return rv != 0 ? rv : r.status;
}

// Rebuilds the slot flags from the module's answers, so the device must be open by now. The copy
// hooks are put back to plain copies first, because the status queries already use them.
int initialize_kek_akey_localstatus(int dev) {
    bsafe_set_copy_from_user(plain_copy);
    bsafe_set_copy_to_user(plain_copy);
    std::memset(kek_used, 0, sizeof(kek_used));
    std::memset(akey_used, 0, sizeof(akey_used));
    int first = 0;
    // Each answer marks count slots from loc on. A failed query ends this scan, but the akey scan
    // below still runs, and the first failure is what the function returns.
    for (int loc = BSAFE_KEK_FIRST; loc < BSAFE_KEK_FIRST + BSAFE_KEK_COUNT; ++loc) {
        uint32_t count = 0;
        int rv = bsafe_kek_status(dev, uint16_t(loc), nullptr, nullptr, &count);
        if (rv != 0) {
            first = rv;
            break;
        }
        bsafe_adjust_used_kekloc(loc, int(count));
    }
    for (int loc = 0; loc < BSAFE_AKEY_COUNT; ++loc) {
        uint32_t count = 0;
        int rv = bsafe_akey_status(dev, uint16_t(loc), nullptr, nullptr, &count);
        if (rv != 0) {
            if (first == 0) first = rv;
            break;
        }
        bsafe_adjust_used_akeyloc(loc, int(count));
    }
    return first;
}

// Strips a block of the form 00 02, non-zero padding, 00, data. For 00 02 a1 b2 00 68 69 the
// separator is found at index 4, n is 7 - 4 - 1 = 2, and the buffer then starts with 68 69. Bytes
// behind the moved data are left as they were.
int bsafe_rfc2313_padding_remove(uint8_t *buf, int len, int *outlen) {
    if (buf == nullptr || len < 3 || buf[0] != 0 || buf[1] != 2) return -1;
    int zero = 2;
    while (zero < len && buf[zero] != 0) ++zero;
    // Without a separator the block is refused and the buffer is unchanged. A separator in the
    // last byte is accepted and gives a length of 0.
    if (zero >= len) return -1;
    int n = len - zero - 1;
    // The data moves towards the front of the same buffer and may overlap its old place, which
    // memcpy does not allow.
    std::memmove(buf, buf + zero + 1, size_t(n));
    if (outlen != nullptr) *outlen = n;
    return n;
}

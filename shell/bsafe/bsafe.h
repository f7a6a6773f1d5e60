// The driver of the switch chip's security module (its BSAFE_GLB_* registers). One call per module
// command: the call packs its arguments into a request, pushes it into the module one 32-bit word
// at a time through BSAFE_GLB_CMD_CTRL and BSAFE_GLB_CMD_DATA_IN, reads the response back through
// BSAFE_GLB_CMD_DATA_OUT and unpacks it into the caller's buffers. Requests and responses are
// big-endian: bytes 0-1 the command code, bytes 2-3 the whole length; a response carries the
// module's return code in bytes 4-7.
//
// Return values of the command calls: the module's return code when it is non-zero (the
// g_bsafe_returncode_errors table), else the driver's status: BSAFE_SUCCESS or one of the BSAFE_*
// codes below (BSAFE_OUTPUT_CMD_SIZE_MISMATCH for a response of the wrong length, which is still
// unpacked; BSAFE_TIMEDOUT when the module did not answer within BSAFE_POLL_LIMIT register reads;
// BSAFE_WRITE_FAILED when a register access failed). A handle that names no open module gives
// SOC_E_INIT, a bad argument (negative length, data that the message's 16-bit length cannot hold,
// missing buffer, more than two message ids) SOC_E_PARAM; neither reaches the module. Nothing is
// printed but the register trace under the VERbose debug class.
//
// Chosen where the module's documentation is open: the trailer word of codes 9 and 11 is
// BSAFE_MSG_TRAILER; request bytes 10-11 of code 18 are 0; every register wait ends after
// BSAFE_POLL_LIMIT reads.
//
// Kept as documented: bsafe_get_free_kekloc answers location 3 whatever the flags say; the AKEY
// cursor is never reset, so freeing locations below it does not make them found again; the
// response is read by calling the interrupt callback right after each request (no interrupt is
// connected); the hooks and the key-slot bookkeeping are global and survive a close.
#pragma once

#include <cstdint>

#include "sal/core/thread.h"

constexpr int BSAFE_SUCCESS = 0;
constexpr int BSAFE_MEM_ALLOC_FAILED = -101;
constexpr int BSAFE_NO_FREE_AKEYLOC = -102;
constexpr int BSAFE_NO_FREE_KEKLOC = -103;
constexpr int BSAFE_INVALID_KEYLOC_PARAM = -104;
constexpr int BSAFE_UNKNOWN_IOCTL = -105;
constexpr int BSAFE_OUTPUT_CMD_SIZE_MISMATCH = -106;
constexpr int BSAFE_TIMEDOUT = -107;
constexpr int BSAFE_WRITE_FAILED = -201;
constexpr int BSAFE_READ_FAILED = -202;

// Register reads a wait for INIT_DONE or CMD_ORDY makes before it gives up with BSAFE_TIMEDOUT.
constexpr int BSAFE_POLL_LIMIT = 100000;
// The fixed trailer word of the load-configuration and message requests.
constexpr uint32_t BSAFE_MSG_TRAILER = 0x00000001u;

// Command codes.
constexpr int BSAFE_CMD_INIT_DEVICEKEY = 1;
constexpr int BSAFE_CMD_SELFTEST = 2;
constexpr int BSAFE_CMD_KDI_PUBLIC = 3;
constexpr int BSAFE_CMD_KDC_PUBLIC = 4;
constexpr int BSAFE_CMD_KEK_STATUS = 5;
constexpr int BSAFE_CMD_AKEY_STATUS = 6;
constexpr int BSAFE_CMD_CLR_KEY = 7;
constexpr int BSAFE_CMD_LD_USERKEY = 8;
constexpr int BSAFE_CMD_LD_CFG = 9;
constexpr int BSAFE_CMD_DLIES_GEN_KS = 10;
constexpr int BSAFE_CMD_DLIES_MSG_DEC = 11;
constexpr int BSAFE_CMD_USERAUTH = 12;
constexpr int BSAFE_CMD_FIPS_CLR = 13;
constexpr int BSAFE_CMD_USER_STATUS = 14;
constexpr int BSAFE_CMD_USER_RANDOM = 15;
constexpr int BSAFE_CMD_USER_PKE = 16;
constexpr int BSAFE_CMD_USER_SHA1 = 17;
constexpr int BSAFE_CMD_USER_3DES_HMACSHA1 = 18;
constexpr int BSAFE_CMD_USER_NOP = 19;
constexpr int BSAFE_CMD_LE_BIGNUM = 512;
constexpr int BSAFE_CMD_BN_2_BIGNUM = 8193;

// Key slots: KEK locations 3 and 4, AKEY locations 0 to 25; 0xffff names none.
constexpr uint16_t BSAFE_KEYLOC_NONE = 0xffff;
constexpr int BSAFE_KEK_FIRST = 3;
constexpr int BSAFE_KEK_COUNT = 2;
constexpr int BSAFE_AKEY_COUNT = 26;

// A row of the status and return-code tables.
struct bsafe_error_t {
    char name[64];
    int code;
};
extern const bsafe_error_t g_bsafe_status_errors[10];
extern const bsafe_error_t g_bsafe_returncode_errors[53];
// The table row of a code (looked up from the last row backwards), or null; nothing printed.
const bsafe_error_t *print_status_error(int code);
const bsafe_error_t *print_returncode_error(int code);

// The copy hooks (a plain memory copy) and the byte-order hook of some 20-byte values.
using bsafe_copy_fn = void (*)(void *dst, const void *src, int len);
using bsafe_swap_fn = void (*)(uint8_t *buf, int len);
extern bsafe_copy_fn g_bsafe_copy_from_user;
extern bsafe_copy_fn g_bsafe_copy_to_user;
extern bsafe_swap_fn g_bsafe_swap_bignum;
void bsafe_set_copy_from_user(bsafe_copy_fn fn);
void bsafe_set_copy_to_user(bsafe_copy_fn fn);
void bsafe_set_swap_bignum(bsafe_swap_fn fn);
// The two byte-order hooks: the bytes of each 32-bit word reversed; the order of the words
// reversed (up to 256 bytes; 1-3 trailing bytes come from the start of the source, behind the
// reversed words; a longer buffer is left alone).
void bsafe_swap_bignum(uint8_t *buf, int len);
void bsafe_swap_bn(uint8_t *buf, int len);
// The byte-order hook that changes nothing (the initial one).
void bsafe_swap_none(uint8_t *buf, int len);

// Key-slot bookkeeping (global).
int bsafe_get_free_kekloc(int size);
int bsafe_get_free_akeyloc();
void bsafe_adjust_used_kekloc(int loc, int count);
void bsafe_free_kekloc(int loc, int count);
void bsafe_adjust_used_akeyloc(int loc, int count);
void bsafe_free_akeyloc(int loc, int count);
// Whether a location's flag is set (false outside the tables), and the AKEY cursor.
int bsafe_kekloc_used(int loc);
int bsafe_akeyloc_used(int loc);
int bsafe_akey_cursor();
// Both copy hooks plain, every flag clear, then the flags from the module's own status of each
// location (codes 5 and 6; a kind stops at its first failing request). 0, or the first failure.
int initialize_kek_akey_localstatus(int dev);

// The device: the unit number is the handle. bsafe_open creates the unit's lock, soft-resets the
// module and waits for INIT_DONE: the handle, SOC_E_UNIT for a unit without the module, or
// BSAFE_TIMEDOUT / BSAFE_WRITE_FAILED (the module is then not open). bsafe_close: 0, or SOC_E_INIT
// when the handle is not open.
int bsafe_open(int unit, int flags);
int bsafe_close(int fd);
int bsafe_is_open(int fd);
// One command with its argument record (rc and status first): takes the unit's lock, runs
// bsafe_ioctl, gives the lock. 0 once the request went out (the record then holds rc and status),
// else the status with which building it failed (the record untouched).
int bsafe_ozama_ioctl(int fd, int code, void *record);
int bsafe_ioctl(int dev, int code, void *record);
// The response path as an interrupt callback would run it (called right after each request).
int bsafe_ozama_isr_callback(int dev);

// The commands (see the header's return values).
int bsafe_init_devicekey(int fd, uint32_t param, const uint8_t *value4, const uint8_t *data20,
                         uint16_t a, uint16_t b, uint8_t *result4);
int bsafe_selftest(int fd, uint32_t param, uint32_t *result);
struct bsafe_kdi_pub_t {
    uint8_t *p;  // 128 bytes
    uint8_t *g;  // 128
    uint8_t *q;  // 20
    uint8_t *y;  // 128
};
int bsafe_uhsm_getpubkeys(int fd, uint8_t *kdc_pub256, bsafe_kdi_pub_t *kdi_pub);
int bsafe_kek_status(int fd, uint16_t loc, uint8_t *info6, uint16_t *value, uint32_t *count);
int bsafe_akey_status(int fd, uint16_t loc, uint8_t *info6, uint16_t *value, uint32_t *count);
int bsafe_clr_key(int fd, uint16_t loc, uint16_t kind, uint32_t *count);
int bsafe_ld_userkey(int fd, uint16_t loc, const void *key, int len, uint32_t *count);
int bsafe_ld_cfg(int fd, const uint8_t *id6, uint16_t value, const uint8_t *cfg404,
                 const void *data, int len, const uint8_t *sig_a20, const uint8_t *sig_b20);
int bsafe_uhsm_start(int fd, const uint8_t *in20, uint16_t *done, uint8_t *ks_pub256,
                     uint8_t *sig_r20, uint8_t *sig_s20);
int bsafe_uhsm_message(int fd, const void *ids, uint16_t nids, const void *msg, int len,
                       uint16_t *akey_loc, uint16_t *kek_loc);
int bsafe_uhsm_userauth_sha1pp(int fd, const uint8_t *in20, uint8_t *out1_20, uint8_t *out2_20);
int bsafe_fips_clr(int fd, uint32_t code, uint16_t value);
int bsafe_user_status(int fd, uint32_t *status);
int bsafe_user_random(int fd, uint32_t kind, uint8_t *buf20);
// `out` takes as many bytes as the response carries, at most `len` (also for the 3DES decryption,
// whose `out` takes the response's data from its ninth byte on).
int bsafe_uhsm_decrypt_rsaprivate(int fd, uint16_t loc, const void *data, int len, void *out);
int bsafe_user_sha1(int fd, uint16_t a, uint16_t b, const uint8_t *in20, const void *data, int len,
                    uint8_t *digest20);
int bsafe_uhsm_decrypt_des3(int fd, uint16_t loc, const uint8_t *iv8, const void *data, int len,
                            void *out);
int bsafe_user_nop(int fd, const void *data, int len, void *out);
// Probe first byte 1: code 512 (bsafe_swap_bignum becomes the hook); else last byte 1: code 8193
// (bsafe_swap_bn); else 0 when byte 3 is 1, -1 otherwise. No module traffic.
int bsafe_test_set_bsafe_bignum_endianess(int fd, const uint8_t *probe8);

// PKCS #1 v1.5 block type 2 padding stripped in place: the data's length (also in *outlen), or -1
// when byte 0 is not 0, byte 1 not 2 or no zero byte ends the padding.
int bsafe_rfc2313_padding_remove(uint8_t *buf, int len, int *outlen);

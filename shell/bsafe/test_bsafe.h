// The security module's test runner behind the chip shell's BSAFE command. A flags word of 0 opens
// the module (or closes it when it is open); any other value runs the tests whose bits are set, in
// bit order (0x1 the byte-order probe up to 0x20000 SHA-1), each with fixed inputs, printing a
// start and a done line with its result. Nothing is compared with expected values.
#pragma once

#include <cstdint>

// The handle of the open module, -1 while it is closed.
extern int test_bsafe_fd;

// 0 after an open or close (the open's failure code when the module did not come up), else the
// result of the last test run (0 when no selected bit names a test). Tests selected while the
// module is closed print "bsafe: module not open" and give -1 without module traffic.
int test_bsafe_main(int unit, uint32_t flags);

// "\n****** LABEL SIZE bytes buf=ADDR ******\n", then at most 500 bytes as "%02x ", sixteen a line.
void dumpArray(const char *label, const uint8_t *buf, int size);

// The tests, each with the open handle, answering the driver call it makes.
int test_bsafe_le(int fd);
int test_bsafe_init_devicekey(int fd);
int test_bsafe_uhsm_getpubkeys(int fd);
int test_bsafe_uhsm_start(int fd);
int test_bsafe_uhsm_message(int fd, int nids, int akey_wanted, int kek_wanted);
int test_bsafe_uhsm_userauth_sha1pp(int fd);
int test_bsafe_uhsm_decrypt_rsaprivate(int fd);
int test_bsafe_uhsm_decrypt_des3(int fd);
int test_bsafe_kek_akey_status(int fd);
int test_bsafe_selftest(int fd);
int test_bsafe_clr_key(int fd);
int test_bsafe_ld_userkey(int fd);
int test_bsafe_ld_cfg(int fd);
int test_bsafe_fips_clr(int fd);
int test_bsafe_user_status(int fd);
int test_bsafe_user_nop(int fd);
int test_bsafe_user_random(int fd);
int test_bsafe_sha1(int fd);

// The runner's fixed inputs (raw bytes, no terminating zero counted).
extern const char test_bsafe_digits20[21];
extern const char test_bsafe_digits24a[25];
extern const char test_bsafe_digits24b[25];

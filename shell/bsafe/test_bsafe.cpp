// The security module's test runner: one test per selection bit, each a driver call with fixed
// inputs, its result shown on the done line.
#include "shell/bsafe/test_bsafe.h"

#include "sal/appl/io.h"
#include "shell/bsafe/bsafe.h"

int test_bsafe_fd = -1;

// Fixed inputs. The digit strings are chosen; the key buffer and the configuration block are
// zero-filled so that no stale memory reaches the module as key material.
const char test_bsafe_digits20[21] = "12345678901234567890";
const char test_bsafe_digits24a[25] = "123456789012345678901234";
const char test_bsafe_digits24b[25] = "098765432109876543210987";

namespace {

const char kHex8[9] = "0123abcd";
const char kDigits20b[21] = "11111111112222222222";
const char kDigits20c[21] = "33333333334444444444";
const uint8_t kIdBytes[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
const uint8_t kMessageIds[4] = {0x00, 0x02, 0x00, 0x01};
const uint8_t kProbe[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
// The device-key parameter word (bit 31 set), its 4-byte input and the FIPS-clear code.
constexpr uint32_t kDeviceKeyParam = 0x80000001u;
const uint8_t kDeviceKeyValue[4] = {0x00, 0x00, 0x00, 0x01};
constexpr uint32_t kFipsClearCode = 0x46495053u;  // "FIPS"

const uint8_t *bytes(const char *s) {
    return reinterpret_cast<const uint8_t *>(s);
}

struct Test {
    uint32_t bit;
    const char *label;
    int (*run)(int fd);
};

int message1(int fd) {
    return test_bsafe_uhsm_message(fd, 2, 0, 10);
}
int message2(int fd) {
    return test_bsafe_uhsm_message(fd, 2, 10, 0);
}
int message3(int fd) {
    return test_bsafe_uhsm_message(fd, 1, 10, 0);
}

constexpr Test kTests[] = {
    {0x1, "bsafe_le", test_bsafe_le},
    {0x2, "init key", test_bsafe_init_devicekey},
    {0x4, "getpubkeys", test_bsafe_uhsm_getpubkeys},
    {0x8, "uhsm_start", test_bsafe_uhsm_start},
    {0x10, "uhsm_message 1", message1},
    {0x10, "uhsm_message 2", message2},
    {0x10, "uhsm_message 3", message3},
    {0x20, "uhsm_userauth_sha1pp", test_bsafe_uhsm_userauth_sha1pp},
    {0x40, "uhsm_decrypt_rsaprivate", test_bsafe_uhsm_decrypt_rsaprivate},
    {0x80, "uhsm_decrypt_des3", test_bsafe_uhsm_decrypt_des3},
    {0x100, "kek_akey_status", test_bsafe_kek_akey_status},
    {0x200, "selftest", test_bsafe_selftest},
    {0x400, "clr_key", test_bsafe_clr_key},
    {0x800, "ld_userkey", test_bsafe_ld_userkey},
    {0x1000, "ld_cfg", test_bsafe_ld_cfg},
    {0x2000, "fips_clr", test_bsafe_fips_clr},
    {0x4000, "user_status", test_bsafe_user_status},
    {0x8000, "user_nop", test_bsafe_user_nop},
    {0x10000, "user_random", test_bsafe_user_random},
    {0x20000, "sha1", test_bsafe_sha1},
};

constexpr uint32_t kAllTests = 0x3ffff;

}  // namespace

void dumpArray(const char *label, const uint8_t *buf, int size) {
    printk("\n****** %s %d bytes buf=%p ******\n", label, size, static_cast<const void *>(buf));
    int n = size < 500 ? size : 500;
    for (int i = 0; i < n; ++i) {
        printk("%02x ", buf[i]);
        if ((i + 1) % 16 == 0) printk("\n");
    }
    printk("\n");
}

int test_bsafe_le(int fd) {
    return bsafe_test_set_bsafe_bignum_endianess(fd, kProbe);
}

int test_bsafe_init_devicekey(int fd) {
    uint8_t result[4] = {};
    printk("CALLING: bsafe_uhsm_init_devicekey \n");
    return bsafe_init_devicekey(fd, kDeviceKeyParam, kDeviceKeyValue, bytes(test_bsafe_digits20), 3,
                                3, result);
}

int test_bsafe_uhsm_getpubkeys(int fd) {
    uint8_t kdc[256] = {}, p[128] = {}, g[128] = {}, q[20] = {}, y[128] = {};
    bsafe_kdi_pub_t kdi = {p, g, q, y};
    printk("CALLING: test_uhsm_getpubkeys \n");
    int rv = bsafe_uhsm_getpubkeys(fd, kdc, &kdi);
    dumpArray("kdi_pub.p", p, 128);
    dumpArray("kdi_pub.g", g, 128);
    dumpArray("kdi_pub.q", q, 20);
    dumpArray("kdi_pub.y", y, 128);
    dumpArray("kdc_pub", kdc, 256);
    return rv;
}

int test_bsafe_uhsm_start(int fd) {
    uint8_t ks[256] = {}, r[20] = {}, s[20] = {};
    uint16_t done = 0;
    printk("CALLING: bsafe_start \n");
    int rv = bsafe_uhsm_start(fd, bytes(test_bsafe_digits20), &done, ks, r, s);
    printk("bsafe_start %d\n", rv);
    dumpArray("ksc_pub", ks, 256);
    dumpArray("sig_begin_r", r, 20);
    dumpArray("sig_begin_s", s, 20);
    return rv;
}

int test_bsafe_uhsm_message(int fd, int nids, int akey_wanted, int kek_wanted) {
    uint16_t akey = 0, kek = 0;
    printk("CALLING: bsafe_uhsm_message %d\n", nids);
    if (akey_wanted == 0) {
        return bsafe_uhsm_message(fd, kMessageIds, uint16_t(nids), test_bsafe_digits24a, 24,
                                  nullptr, &kek);
    }
    if (kek_wanted == 0) {
        return bsafe_uhsm_message(fd, kMessageIds, uint16_t(nids), test_bsafe_digits24a, 24, &akey,
                                  nullptr);
    }
    return -1;
}

int test_bsafe_uhsm_userauth_sha1pp(int fd) {
    uint8_t out1[20] = {}, out2[20] = {};
    printk("CALLING: test_bsafe_uhsm_userauth_sha1pp \n");
    return bsafe_uhsm_userauth_sha1pp(fd, bytes(test_bsafe_digits20), out1, out2);
}

int test_bsafe_uhsm_decrypt_rsaprivate(int fd) {
    uint8_t out[24] = {};
    printk("CALLING: test_bsafe_uhsm_decrypt_rsaprivate \n");
    return bsafe_uhsm_decrypt_rsaprivate(fd, 5, test_bsafe_digits24a, 24, out);
}

int test_bsafe_uhsm_decrypt_des3(int fd) {
    uint8_t out[24] = {};
    printk("CALLING: bsafe_uhsm_decrypt_des3 \n");
    return bsafe_uhsm_decrypt_des3(fd, 5, bytes(kHex8), test_bsafe_digits24a, 24, out);
}

int test_bsafe_kek_akey_status(int fd) {
    uint8_t info[6] = {};
    uint16_t value = 0;
    uint32_t count = 0;
    int rv = bsafe_kek_status(fd, 3, info, &value, &count);
    if (rv != 0) return rv;
    return bsafe_akey_status(fd, 3, info, &value, &count);
}

int test_bsafe_selftest(int fd) {
    uint32_t result = 0;
    return bsafe_selftest(fd, 0x7fc, &result);
}

int test_bsafe_clr_key(int fd) {
    uint32_t count = 0;
    int rv = bsafe_clr_key(fd, 3, 0, &count);
    if (rv != 0) return rv;
    return bsafe_clr_key(fd, 3, 1, &count);
}

int test_bsafe_ld_userkey(int fd) {
    uint8_t key[32] = {};
    uint32_t count = 0;
    return bsafe_ld_userkey(fd, 3, key, 32, &count);
}

int test_bsafe_ld_cfg(int fd) {
    static const uint8_t cfg[404] = {};
    return bsafe_ld_cfg(fd, kIdBytes, 22, cfg, test_bsafe_digits24b, 24, bytes(kDigits20b),
                        bytes(kDigits20c));
}

int test_bsafe_fips_clr(int fd) {
    return bsafe_fips_clr(fd, kFipsClearCode, 24);
}

int test_bsafe_user_status(int fd) {
    uint32_t status = 0;
    return bsafe_user_status(fd, &status);
}

int test_bsafe_user_nop(int fd) {
    uint8_t out[24] = {};
    return bsafe_user_nop(fd, test_bsafe_digits24b, 24, out);
}

int test_bsafe_user_random(int fd) {
    uint8_t buf[20] = {};
    for (int round = 0; round < 20; ++round) {
        int rv = bsafe_user_random(fd, 0, buf);
        if (rv != 0) return rv;
        for (uint8_t b : buf) printk("%02x", b);
        printk("\n");
    }
    return 0;
}

int test_bsafe_sha1(int fd) {
    uint8_t digest[20] = {};
    return bsafe_user_sha1(fd, 10, 2, bytes(test_bsafe_digits20), test_bsafe_digits24b, 24, digest);
}

int test_bsafe_main(int unit, uint32_t flags) {
    printk("bsafe_open: unit=%d, flags=0x%x\n", unit, flags);
    if (flags == 0) {
        if (test_bsafe_fd < 0) {
            int fd = bsafe_open(unit, 1);
            if (fd < 0) return fd;  // the module did not come up: still closed
            test_bsafe_fd = fd;
        } else {
            printk("close: fd=%d\n", test_bsafe_fd);
            bsafe_close(test_bsafe_fd);
            test_bsafe_fd = -1;
        }
        return 0;
    }
    if ((flags & kAllTests) == 0) return 0;
    if (test_bsafe_fd < 0) {
        printk("bsafe: module not open\n");
        return -1;
    }
    int rv = 0;
    for (const Test &t : kTests) {
        if ((flags & t.bit) == 0) continue;
        printk("%s: start\n", t.label);
        rv = t.run(test_bsafe_fd);
        printk("%s: done, ret=0x%x\n", t.label, unsigned(rv));
    }
    return rv;
}

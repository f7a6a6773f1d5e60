// The security-module driver and its test runner over the chip model's module: open and close,
// the register protocol, the results (SHA-1 against Python's hashlib), the module's errors and
// the driver's own, the key-slot bookkeeping, the byte-order hooks and the padding remover.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/chip/chip.h"
#include "shell/bsafe/bsafe.h"
#include "shell/bsafe/test_bsafe.h"
#include "soc/error.h"
#include "soc/reg.h"
#include "test/shell/bsafe/bsafe_fixture.h"

namespace {

using bsafetest::fault;
using bsafetest::hex;
using bsafetest::model;
using Log = std::vector<chip::BsafeDevice::LogEntry>;

// The words written to one register, in order, and what happened between them.
std::vector<uint32_t> writesTo(const Log &log, const std::string &reg) {
    std::vector<uint32_t> out;
    for (const auto &e : log) {
        if (e.write && e.what == reg) out.push_back(e.value);
    }
    return out;
}

std::vector<uint32_t> beWords(const char *s, size_t n) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < n; i += 4) {
        uint32_t w = 0;
        for (size_t b = 0; b < 4; ++b) w = w << 8 | (i + b < n ? uint8_t(s[i + b]) : 0u);
        out.push_back(w);
    }
    return out;
}

// SHA-1 of a text by Python's hashlib, as hexadecimal.
std::string hashlibSha1(const std::string &text) {
    std::string cmd =
        "/usr/bin/python3 -c \"import hashlib,sys;"
        "print(hashlib.sha1(sys.argv[1].encode()).hexdigest())\" " +
        text;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return "";
    char buf[64] = {};
    if (std::fgets(buf, sizeof(buf), p) == nullptr) buf[0] = 0;
    pclose(p);
    std::string out(buf);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class Bsafe : public bsafetest::ModuleTest {
  protected:
    // Opens through the runner and empties the model's log.
    void open() {
        qeltest::CaptureStdout out;
        ASSERT_EQ(test_bsafe_main(0, 0), 0);
        ASSERT_EQ(test_bsafe_fd, 0);
        model().clearLog();
    }
    std::string run(uint32_t flags, int *rv) {
        qeltest::CaptureStdout out;
        *rv = test_bsafe_main(0, flags);
        return out.text();
    }
    // Every AKEY location free, the cursor at location 1.
    static void freeAkeys() {
        bsafe_free_akeyloc(0, BSAFE_AKEY_COUNT);
        bsafe_free_akeyloc(0, 1);
    }
};

TEST_F(Bsafe, OpensAndClosesWithTheSoftReset) {
    int rv = 1;
    EXPECT_EQ(run(0, &rv), "bsafe_open: unit=0, flags=0x0\n");
    EXPECT_EQ(rv, 0);
    EXPECT_EQ(test_bsafe_fd, 0);
    Log log = model().log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].what, "CMD_CTRL");
    EXPECT_EQ(log[0].value, 0x80u);
    for (size_t i = 1; i < log.size(); ++i) EXPECT_EQ(log[i].what, "DEV_STATUS") << i;
    EXPECT_EQ(log.back().value & 0x10u, 0x10u);  // read until INIT_DONE
    for (size_t i = 1; i + 1 < log.size(); ++i) EXPECT_EQ(log[i].value & 0x10u, 0u);

    EXPECT_EQ(run(0, &rv), "bsafe_open: unit=0, flags=0x0\nclose: fd=0\n");
    EXPECT_EQ(rv, 0);
    EXPECT_EQ(test_bsafe_fd, -1);
    EXPECT_FALSE(bsafe_is_open(0));

    // Closed: a selected test says so and reaches nothing; undefined bits alone run nothing.
    model().clearLog();
    EXPECT_EQ(run(0x8000, &rv), "bsafe_open: unit=0, flags=0x8000\nbsafe: module not open\n");
    EXPECT_EQ(rv, -1);
    EXPECT_EQ(run(0xfffc0000u, &rv), "bsafe_open: unit=0, flags=0xfffc0000\n");
    EXPECT_EQ(rv, 0);
    EXPECT_TRUE(model().log().empty());
}

TEST_F(Bsafe, NopGoesOutWordByWordAndComesBack) {
    open();
    int rv = 1;
    EXPECT_EQ(run(0x8000, &rv),
              "bsafe_open: unit=0, flags=0x8000\nuser_nop: start\nuser_nop: done, ret=0x0\n");
    EXPECT_EQ(rv, 0);
    Log log = model().log();
    // CMD_CTRL read, CMD_ISYNC set, six words, CMD_ISYNC cleared, the last word.
    std::vector<uint32_t> want = {0x0013001c};
    for (uint32_t w : beWords(test_bsafe_digits24b, 24)) want.push_back(w);
    EXPECT_EQ(writesTo(log, "CMD_DATA_IN"), want);
    std::vector<std::string> order;
    for (const auto &e : log) {
        if (e.write && (e.what == "CMD_CTRL" || e.what == "CMD_DATA_IN")) {
            order.push_back(e.what == "CMD_CTRL" ? "ctrl " + std::to_string(e.value) : "in");
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ctrl 2", "in", "in", "in", "in", "in", "in",
                                               "ctrl 0", "in"}));
    ASSERT_FALSE(log.empty());
    EXPECT_FALSE(log[0].write);
    EXPECT_EQ(log[0].what, "CMD_CTRL");

    // The echo lands in the caller's buffer; a 10-byte message is three words, two bytes last.
    uint8_t out[24] = {};
    EXPECT_EQ(bsafe_user_nop(0, test_bsafe_digits24b, 24, out), 0);
    EXPECT_EQ(std::memcmp(out, test_bsafe_digits24b, 24), 0);
    model().clearLog();
    // Under 8 bytes of data the response is below the size the driver expects: -106, and the
    // echo is still copied.
    uint8_t six[6] = {};
    EXPECT_EQ(bsafe_user_nop(0, "abcdef", 6, six), BSAFE_OUTPUT_CMD_SIZE_MISMATCH);
    EXPECT_EQ(writesTo(model().log(), "CMD_DATA_IN"),
              (std::vector<uint32_t>{0x0013000a, 0x61626364, 0x65660000}));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(six), 6), "abcdef");

    // Every register access is traced under VERbose.
    uint32_t saved = debugk_enable(DK_VERBOSE);
    qeltest::CaptureStdout trace;
    EXPECT_EQ(bsafe_user_nop(0, "abcdefgh", 8, out), 0);
    debugk_select(saved);
    std::string text = trace.text();
    EXPECT_NE(text.find("bsafe_write_uint32: write 00000218: 0013000c\n"), std::string::npos);
    EXPECT_NE(text.find("bsafe_read_uint32: read 0000021c: 00130010\n"), std::string::npos);
}

TEST_F(Bsafe, Sha1IsHashlibsDigest) {
    open();
    const std::string want = hashlibSha1(test_bsafe_digits24b);
    ASSERT_EQ(want, "1a0d67029cc0e4fe4a1c46d5039b3ebbf5054baf");
    int rv = 1;
    EXPECT_EQ(run(0x20000, &rv),
              "bsafe_open: unit=0, flags=0x20000\nsha1: start\nsha1: done, "
              "ret=0x0\n");
    EXPECT_EQ(rv, 0);
    std::vector<uint8_t> resp = model().lastResponse();
    ASSERT_EQ(resp.size(), 28u);
    EXPECT_EQ(hex(resp.data() + 8, 20), want);
    uint8_t digest[20] = {};
    EXPECT_EQ(bsafe_user_sha1(0, 10, 2, reinterpret_cast<const uint8_t *>(test_bsafe_digits20),
                              test_bsafe_digits24b, 24, digest),
              0);
    EXPECT_EQ(hex(digest, 20), want);
}

TEST_F(Bsafe, RunnerOutputs) {
    open();
    int rv = 1;
    // Twenty rounds of random numbers, one line of 40 hex digits each.
    std::string text = run(0x10000, &rv);
    EXPECT_EQ(rv, 0);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        lines.push_back(text.substr(at, nl - at));
    }
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[1], "user_random: start");
    for (int i = 2; i < 22; ++i) {
        EXPECT_EQ(lines[size_t(i)].size(), 40u);
        EXPECT_EQ(lines[size_t(i)].find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_NE(lines[2], lines[3]);
    EXPECT_EQ(lines[22], "user_random: done, ret=0x0");

    // Bit order, whatever the order of the bits in the word.
    text = run(0x3, &rv);
    EXPECT_EQ(text,
              "bsafe_open: unit=0, flags=0x3\nbsafe_le: start\nbsafe_le: done, ret=0x0\n"
              "init key: start\nCALLING: bsafe_uhsm_init_devicekey \n"
              "init key: done, ret=0x0\n");

    // The three message tests; the runner answers the third one's result.
    freeAkeys();
    text = run(0x10, &rv);
    EXPECT_EQ(text,
              "bsafe_open: unit=0, flags=0x10\n"
              "uhsm_message 1: start\nCALLING: bsafe_uhsm_message 2\n"
              "uhsm_message 1: done, ret=0x0\n"
              "uhsm_message 2: start\nCALLING: bsafe_uhsm_message 2\n"
              "uhsm_message 2: done, ret=0x0\n"
              "uhsm_message 3: start\nCALLING: bsafe_uhsm_message 1\n"
              "uhsm_message 3: done, ret=0x0\n");
    EXPECT_EQ(rv, 0);
    EXPECT_TRUE(bsafe_akeyloc_used(1) && bsafe_akeyloc_used(2));
    // Only location 25 left: the second takes it, the third finds none and its -102 is the answer.
    bsafe_adjust_used_akeyloc(0, 25);
    text = run(0x10, &rv);
    EXPECT_NE(text.find("uhsm_message 2: done, ret=0x0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("uhsm_message 3: done, ret=0xffffff9a\n"), std::string::npos) << text;
    EXPECT_EQ(rv, BSAFE_NO_FREE_AKEYLOC);
    EXPECT_TRUE(bsafe_akeyloc_used(25));

    // The public keys: five dumps in order, with their sizes.
    text = run(0x4, &rv);
    EXPECT_EQ(rv, 0);
    size_t at = 0;
    for (const char *d :
         {"kdi_pub.p 128", "kdi_pub.g 128", "kdi_pub.q 20", "kdi_pub.y 128", "kdc_pub 256"}) {
        size_t next = text.find(std::string("\n****** ") + d + " bytes buf=", at);
        ASSERT_NE(next, std::string::npos) << d;
        at = next + 1;
    }
}

TEST_F(Bsafe, DumpArrayFormat) {
    uint8_t buf[600];
    for (int i = 0; i < 600; ++i) buf[i] = uint8_t(i);
    qeltest::CaptureStdout out;
    dumpArray("x", buf, 17);
    char head[96];
    std::snprintf(head, sizeof(head), "\n****** x 17 bytes buf=%p ******\n",
                  static_cast<void *>(buf));
    EXPECT_EQ(out.text(),
              std::string(head) + "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n10 \n");
    out.clear();
    dumpArray("big", buf, 600);
    std::string text = out.text();
    size_t bytes = 0;
    for (char ch : text) bytes += ch == ' ';
    EXPECT_EQ(bytes, 500u + 5u);  // the head's five blanks and 500 bytes
    EXPECT_NE(text.find("f0 f1 f2 f3 \n"), std::string::npos);  // byte 499 ends it
}

TEST_F(Bsafe, ModuleErrorsAndTimeouts) {
    open();
    int rv = 0;
    EXPECT_EQ(fault({"bsafe-rc", "19", "0x8005"}), "bsafe-rc 19 0x00008005");
    std::string text = run(0x8000, &rv);
    EXPECT_NE(text.find("user_nop: done, ret=0x8005\n"), std::string::npos) << text;
    EXPECT_EQ(rv, 0x8005);

    // A fixed-size response 4 bytes short: -106 while rc stays 0.
    EXPECT_EQ(fault({"bsafe-short", "17", "4"}), "bsafe-short 17 4");
    text = run(0x20000, &rv);
    EXPECT_NE(text.find("sha1: done, ret=0xffffff96\n"), std::string::npos) << text;
    EXPECT_EQ(model().lastResponse().size(), 24u);
    // A variable response keeps its data when it is long enough.
    EXPECT_EQ(fault({"bsafe-short", "19", "4"}), "bsafe-short 19 4");
    uint8_t out[24] = {};
    EXPECT_EQ(bsafe_user_nop(0, test_bsafe_digits24b, 24, out), 0);
    EXPECT_EQ(std::memcmp(out, test_bsafe_digits24b, 20), 0);

    // A module that never answers: -107 after the bound; the next request is served again.
    EXPECT_EQ(fault({"bsafe-stuck", "on"}), "bsafe-stuck on");
    text = run(0x8000, &rv);
    EXPECT_NE(text.find("user_nop: done, ret=0xffffff95\n"), std::string::npos) << text;
    EXPECT_EQ(rv, BSAFE_TIMEDOUT);
    fault({"bsafe-stuck", "off"});
    EXPECT_EQ(bsafe_user_nop(0, test_bsafe_digits24b, 24, out), 0);
    EXPECT_EQ(std::memcmp(out, test_bsafe_digits24b, 24), 0);

    // Nor does a stuck module open.
    closeRunner();
    fault({"bsafe-stuck", "on"});
    EXPECT_EQ(run(0, &rv), "bsafe_open: unit=0, flags=0x0\n");
    EXPECT_EQ(rv, BSAFE_TIMEDOUT);
    EXPECT_EQ(test_bsafe_fd, -1);
    EXPECT_FALSE(bsafe_is_open(0));
}

// Responses longer than the driver expects: a fixed-size one is a size mismatch but still
// unpacked; the variable data of codes 16 and 18 fills the caller's buffer only up to the length
// of the caller's data.
TEST_F(Bsafe, LongResponsesStayInTheirBuffers) {
    open();
    EXPECT_EQ(fault({"bsafe-long", "17", "8"}), "bsafe-long 17 8");
    uint8_t digest[20] = {};
    EXPECT_EQ(bsafe_user_sha1(0, 10, 2, reinterpret_cast<const uint8_t *>(test_bsafe_digits20),
                              test_bsafe_digits24b, 24, digest),
              BSAFE_OUTPUT_CMD_SIZE_MISMATCH);
    EXPECT_EQ(model().lastResponse().size(), 36u);
    EXPECT_EQ(hex(digest, 20), hashlibSha1(test_bsafe_digits24b));

    struct Case {
        const char *code;
        size_t data;  // where the bytes for `out` start in the response
        bool reversed;
    } cases[] = {{"16", 8, true}, {"18", 36, false}};
    for (const Case &c : cases) {
        fault({"bsafe-long", c.code, "16"});
        uint8_t out[24 + 8];
        std::memset(out, 0xee, sizeof out);
        const uint8_t iv[8] = {};
        int rv = c.code[1] == '6'
                     ? bsafe_uhsm_decrypt_rsaprivate(0, 5, test_bsafe_digits24a, 24, out)
                     : bsafe_uhsm_decrypt_des3(0, 5, iv, test_bsafe_digits24a, 24, out);
        EXPECT_EQ(rv, 0) << c.code;
        std::vector<uint8_t> resp = model().lastResponse();
        ASSERT_GE(resp.size(), c.data + 24) << c.code;
        if (c.reversed) {  // the words of all the response's data reversed, then its first 24
            std::vector<uint8_t> d(resp.begin() + long(c.data), resp.end());
            bsafe_swap_bn(d.data(), int(d.size()));
            EXPECT_EQ(hex(out, 24), hex(d.data(), 24)) << c.code;
        } else {
            EXPECT_EQ(hex(out, 24), hex(resp.data() + c.data, 24)) << c.code;
        }
        EXPECT_EQ(hex(out + 24, 8), "eeeeeeeeeeeeeeee") << c.code;
    }
}

TEST_F(Bsafe, DriverRefusalsReachNoModule) {
    open();
    uint16_t akey = 0, kek = 0;
    const uint8_t ids[4] = {0, 2, 0, 1};
    struct Case {
        uint16_t *akey;
        uint16_t *kek;
        uint16_t nids;
        int len;
        int want;
    } cases[] = {
        {&akey, &kek, 2, 24, BSAFE_INVALID_KEYLOC_PARAM},
        {nullptr, nullptr, 2, 24, BSAFE_INVALID_KEYLOC_PARAM},
        {&akey, nullptr, 3, 24, SOC_E_PARAM},
        {&akey, nullptr, 2, -1, SOC_E_PARAM},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bsafe_uhsm_message(0, ids, c.nids, test_bsafe_digits24a, c.len, c.akey, c.kek),
                  c.want);
    }
    EXPECT_EQ(test_bsafe_uhsm_message(0, 2, 10, 10), -1);
    // Every AKEY location used: -102.
    bsafe_adjust_used_akeyloc(0, BSAFE_AKEY_COUNT);
    EXPECT_EQ(bsafe_uhsm_message(0, ids, 2, test_bsafe_digits24a, 24, &akey, nullptr),
              BSAFE_NO_FREE_AKEYLOC);
    uint8_t rec[64] = {};
    EXPECT_EQ(bsafe_ozama_ioctl(0, 20, rec), BSAFE_UNKNOWN_IOCTL);
    // Data that the message's 16-bit length cannot hold behind its fixed part.
    std::vector<uint8_t> big(0x10000);
    EXPECT_EQ(bsafe_user_nop(0, big.data(), 0xffff - 3, big.data()), SOC_E_PARAM);
    EXPECT_EQ(bsafe_ld_cfg(0, big.data(), 0, big.data(), big.data(), 0xffff - 459, big.data(),
                           big.data()),
              SOC_E_PARAM);
    EXPECT_TRUE(model().log().empty());
    // A handle that names no open module, a unit without one.
    EXPECT_EQ(bsafe_user_nop(1, "x", 1, rec), SOC_E_INIT);
    EXPECT_EQ(bsafe_close(1), SOC_E_INIT);
    EXPECT_EQ(bsafe_open(-1, 1), SOC_E_UNIT);
    EXPECT_EQ(bsafe_open(SOC_MAX_NUM_DEVICES, 1), SOC_E_UNIT);

    // A KEK location asked for: always location 3, marked by the module's count.
    EXPECT_EQ(bsafe_uhsm_message(0, ids, 2, test_bsafe_digits24a, 24, nullptr, &kek), 0);
    EXPECT_EQ(kek, 3);
    EXPECT_TRUE(bsafe_kekloc_used(3));
    std::vector<uint8_t> req = model().lastRequest();
    ASSERT_EQ(req.size(), 44u);
    EXPECT_EQ(hex(req.data(), 20), "000b002c00000002000200010003ffff00000001");
}

TEST_F(Bsafe, KeySlotBookkeeping) {
    freeAkeys();
    EXPECT_EQ(bsafe_get_free_akeyloc(), 1);
    bsafe_adjust_used_akeyloc(1, 3);  // 1-3 used, cursor at 4
    EXPECT_EQ(bsafe_akey_cursor(), 4);
    EXPECT_EQ(bsafe_get_free_akeyloc(), 4);
    bsafe_adjust_used_akeyloc(4, 1);
    bsafe_free_akeyloc(2, 1);  // cursor at 3: location 2 is not found again
    EXPECT_EQ(bsafe_get_free_akeyloc(), 5);
    bsafe_adjust_used_akeyloc(24, 5);  // stops at the table's end
    EXPECT_TRUE(bsafe_akeyloc_used(25));
    EXPECT_EQ(bsafe_akey_cursor(), 26);
    EXPECT_EQ(bsafe_get_free_akeyloc(), BSAFE_KEYLOC_NONE);
    bsafe_adjust_used_kekloc(3, 2);
    EXPECT_EQ(bsafe_get_free_kekloc(2048), 3);  // whatever the flags say
    bsafe_free_kekloc(3, 2);
    EXPECT_FALSE(bsafe_kekloc_used(3) || bsafe_kekloc_used(4));

    // The module's own status fills the flags: location 3 loaded by a user key.
    open();
    uint32_t count = 0;
    EXPECT_EQ(bsafe_ld_userkey(0, 3, "k", 1, &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(initialize_kek_akey_localstatus(0), 0);
    for (int loc = 0; loc < BSAFE_AKEY_COUNT; ++loc) EXPECT_EQ(bsafe_akeyloc_used(loc), loc == 3);
    EXPECT_EQ(bsafe_clr_key(0, 3, 1, &count), 0);
    EXPECT_FALSE(bsafe_akeyloc_used(3));
}

TEST_F(Bsafe, ByteOrderHooks) {
    open();
    uint8_t in[20] = {}, out1[20] = {}, out2[20] = {};
    EXPECT_EQ(bsafe_uhsm_userauth_sha1pp(0, in, out1, out2), 0);
    std::vector<uint8_t> plain = model().lastResponse();
    ASSERT_EQ(plain.size(), 48u);
    EXPECT_EQ(std::memcmp(out1, plain.data() + 8, 20), 0);

    int rv = 1;
    run(0x1, &rv);  // probe first byte 1: code 512
    EXPECT_EQ(rv, 0);
    EXPECT_EQ(bsafe_uhsm_userauth_sha1pp(0, in, out1, out2), 0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(out1[i], plain[size_t(8 + (i / 4) * 4 + 3 - i % 4)]) << i;
        EXPECT_EQ(out2[i], plain[size_t(28 + (i / 4) * 4 + 3 - i % 4)]) << i;
    }
    const uint8_t last[8] = {0, 0, 0, 0, 0, 0, 0, 1};  // code 8193: the words reversed
    EXPECT_EQ(bsafe_test_set_bsafe_bignum_endianess(0, last), 0);
    EXPECT_EQ(bsafe_uhsm_userauth_sha1pp(0, in, out1, out2), 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(out1[i], plain[size_t(8 + (4 - i / 4) * 4 + i % 4)]);
    const uint8_t third[8] = {0, 0, 0, 1, 0, 0, 0, 0}, none[8] = {};
    EXPECT_EQ(bsafe_test_set_bsafe_bignum_endianess(0, third), 0);
    EXPECT_EQ(bsafe_test_set_bsafe_bignum_endianess(0, none), -1);
    EXPECT_EQ(g_bsafe_swap_bignum, bsafe_swap_bn);

    // The word flip keeps 1-3 trailing bytes from the start; longer buffers stay.
    uint8_t b[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    bsafe_swap_bn(b, 10);
    EXPECT_EQ(hex(b, 10), "05060708010203040102");
    std::vector<uint8_t> big(260, 7);
    big[0] = 1;
    bsafe_swap_bn(big.data(), 260);
    EXPECT_EQ(big[0], 1);
}

TEST_F(Bsafe, PaddingRemove) {
    struct Case {
        std::vector<uint8_t> in;
        int want;
        std::vector<uint8_t> data;
    } cases[] = {
        {{0, 2, 0xff, 0xee, 0, 'a', 'b'}, 2, {'a', 'b'}},
        {{0, 2, 9, 0}, 0, {}},
        {{0, 2, 0, 'x'}, 1, {'x'}},
        {{1, 2, 9, 0, 'a'}, -1, {}},
        {{0, 1, 9, 0, 'a'}, -1, {}},
        {{0, 2, 9, 9}, -1, {}},
        {{0, 2}, -1, {}},
    };
    for (Case &c : cases) {
        int outlen = -5;
        EXPECT_EQ(bsafe_rfc2313_padding_remove(c.in.data(), int(c.in.size()), &outlen), c.want);
        if (c.want >= 0) {
            EXPECT_EQ(outlen, c.want);
            EXPECT_EQ(std::vector<uint8_t>(c.in.begin(), c.in.begin() + c.want), c.data);
        }
    }
}

TEST_F(Bsafe, FaultWordsAndLogCommand) {
    for (const std::vector<std::string> &bad : {std::vector<std::string>{"bsafe-stuck", "maybe"},
                                                {"bsafe-rc", "19"},
                                                {"bsafe-short", "17", "x"},
                                                {"bsafe-long", "16"},
                                                {"bsafe-rc", "0x10000", "1"}}) {
        EXPECT_EQ(fault(bad).rfind("error: usage: chip-fault ", 0), 0u) << bad[0];
    }
    open();
    uint8_t out[8];
    EXPECT_EQ(bsafe_user_nop(0, "abcdefgh", 8, out), 0);
    board::ControlCommand c = model().command();
    std::string text = c.handler({"bsafe", "log"});
    EXPECT_NE(text.find("write CMD_DATA_IN 0x0013000c\n"), std::string::npos) << text;
    EXPECT_NE(text.find("write request 0x0013000c\n"), std::string::npos) << text;
    EXPECT_EQ(c.handler({"bsafe", "log", "clear"}), "cleared");
    EXPECT_EQ(c.handler({"bsafe", "log"}), "");
    EXPECT_EQ(c.handler({"bsafe"}), "error: usage: bsafe log [clear]");
}

}  // namespace

namespace {

// The module's own answers to requests the driver never sends: one ended short by CMD_ISYNC
// clear, one of an unknown code, a one-word request.
TEST_F(Bsafe, ModuleAnswersMalformedRequests) {
    open();
    const uint32_t base = soc_reg_addr(0, BSAFE_GLB_TIMERr, REG_ANY_PORT, 0) - 0x200;
    auto wr = [&](uint32_t off, uint32_t v) { ASSERT_EQ(soc_reg32_write(0, base + off, v), 0); };
    auto response = [&]() {
        std::vector<uint32_t> words;
        uint32_t ctrl = 0, w = 0;
        while (soc_reg32_read(0, base + 0x214, &ctrl) == 0 && (ctrl & 0x4) != 0) {
            EXPECT_EQ(soc_reg32_read(0, base + 0x21c, &w), 0);
            words.push_back(w);
        }
        return words;
    };
    struct Case {
        std::vector<uint32_t> words;  // the last one written with CMD_ISYNC clear
        std::vector<uint32_t> want;
    } cases[] = {
        {{0x00130010, 0x61626364}, {0x00130008, 0x8003}},
        {{0x00300004}, {0x00300008, 0x8004}},
        {{0x000e0004}, {0x000e000c, 0, 0xe8e9eaeb}},  // byte i: code * 16 + i
    };
    for (const Case &c : cases) {
        wr(0x214, 0x2);
        for (size_t i = 0; i < c.words.size(); ++i) {
            if (i + 1 == c.words.size()) wr(0x214, 0);
            wr(0x218, c.words[i]);
        }
        EXPECT_EQ(response(), c.want) << std::hex << c.words[0];
    }
    // A word with no request started is dropped.
    wr(0x218, 0x00130008);
    EXPECT_TRUE(response().empty());
}

}  // namespace

// The Power-over-Ethernet commands over a bench PD63000 at 0x38, an LTC4258 at 0x23 and the PoE
// control expander at 0x26.
#include "host/os/internal/host_kernel.h"
#include "test/shell/board/board_fixture.h"
#include "test/support/test_kernel.h"

namespace boardtest {
namespace {

using Msg = std::vector<uint8_t>;

// Runs the xpoe, poe and poesel shell commands against modelled chips and checks the result code,
// the printed text and the bytes or register values that reached the chip. A test fits its parts,
// probes so that the shell can find them, runs command lines, then looks at the model's record of
// messages or at its registers. The echo number and the verbose and debug switches are globals
// shared with the command code, so they are set to known values around each test. Tests whose
// commands wait run on a faster time scale.
class Poe : public BoardShell {
  protected:
    void SetUp() override {
        BoardShell::SetUp();
        // Starting from zero lets a test state the echo byte exactly: the first numbered message
        // carries 0, the next 1, and so on.
        xpoe_echo = 0;
        xpoe_verbose = true;
        xpoe_debug = false;
    }
    void TearDown() override {
        xpoe_verbose = true;
        xpoe_debug = false;
        BoardShell::TearDown();
    }
    // The PD63000 and the LTC4258 (an expander's address, found with i2c_hclk_skip).
    board::Pd63000 &controllers() {
        // The setting and both parts have to be in place before probe(), since that is when the
        // shell's devices are found.
        sal_config_set("i2c_hclk_skip", "1");
        board::Pd63000 &pd = fit<board::Pd63000>("pd63000", 0x38);
        ltc_ = &fit<board::RegisterFile>("ltc4258", 0x23);
        probe();
        // Whatever the probe itself sent is dropped, so later counts and the last message belong
        // to the commands under test.
        bus().locked([&] { pd.received.clear(); });
        return pd;
    }
    // Copies the newest message out under the bus lock. The result is empty when nothing has
    // arrived, so a caller that indexes it needs a command to have sent something first.
    static Msg sent(board::Pd63000 &pd) {
        Msg last;
        bus().locked([&] {
            if (!pd.received.empty()) last = pd.received.back();
        });
        return last;
    }
    // Compared before and after a command, this shows how many messages it sent, or that a refused
    // command sent none.
    static size_t count(board::Pd63000 &pd) {
        size_t n = 0;
        bus().locked([&] { n = pd.received.size(); });
        return n;
    }
    // Null until controllers() has run; a test that skips that call must not use it.
    board::RegisterFile *ltc_ = nullptr;
};

TEST_F(Poe, MessagesCarryTheEchoAndTheChecksum) {
    qeltest::ScopedTimeScale fast(20);  // 100 ms a reply
    board::Pd63000 &pd = controllers();
    std::string text;
    EXPECT_EQ(run("xpoe ver", &text), CMD_OK);
    // The last two bytes are the 16-bit sum of the thirteen before them, high byte first: 2 + 0 +
    // 7 + 0x1E + 0x21 + 8 * 0x4E = 696 = 0x02B8.
    EXPECT_EQ(sent(pd), (Msg{0x02, 0x00, 0x07, 0x1E, 0x21, 0x4E, 0x4E, 0x4E, 0x4E, 0x4E, 0x4E, 0x4E,
                             0x4E, 0x02, 0xB8}));
    EXPECT_EQ(text, "H.W. Version 17 (0x11)\nS.W. Version 291 (0x123)\n");
    EXPECT_EQ(run("xpoe power", &text), CMD_OK);
    EXPECT_EQ(sent(pd)[1], 1);  // the next echo
    EXPECT_EQ(text, "Power permitted 400 W\nMax Voltage   58.5 V\nMin Voltage   44.0 V\n");
    EXPECT_EQ(run("xpoe power status", &text), CMD_OK);
    EXPECT_TRUE(has(text, "Power Consumption 80 W\n")) << text;
    EXPECT_TRUE(has(text, "Power Source PS1\n")) << text;
    EXPECT_EQ(run("xpoe power 300", &text), CMD_OK);
    const Msg set = sent(pd);
    // The values travel as big-endian pairs: 0x012C is the 300 W asked for, 0x0249 is 585 for 58.5
    // V and 0x01B8 is 440 for 44.0 V, the limits printed above. The second byte is echo 3, as this
    // is the fourth message. The checksum is left out of the comparison.
    EXPECT_EQ(Msg(set.begin(), set.begin() + 13),
              (Msg{0x00, 0x03, 0x07, 0x0B, 0x15, 0x01, 0x2C, 0x02, 0x49, 0x01, 0xB8, 0x01, 0x4E}));
    EXPECT_EQ(text, "Command received and correctly executed.\n");

    const size_t before = count(pd);
    EXPECT_EQ(run("xpoe port 23", &text), CMD_OK);
    EXPECT_EQ(count(pd), before + 1);
    EXPECT_EQ(sent(pd)[4], 23);
    EXPECT_EQ(text,
              "Port enable\nActual port status On (valid resistor detected)\nPort in auto mode\n"
              "Latch 0x0\nClass 2\n");
    EXPECT_EQ(run("xpoe port 24", &text), CMD_FAIL);
    EXPECT_EQ(text, "Channel number:  0 ~ 23.\n");
    // The out-of-range channel is refused before anything is sent, so the count still includes
    // only port 23's message.
    EXPECT_EQ(count(pd), before + 1);
    const uint8_t echo = xpoe_echo;
    EXPECT_EQ(run("xpoe port *", &text), CMD_OK);
    // One message for port 23 and one for each of the 24 ports.
    EXPECT_EQ(count(pd), before + 25);
    // The cast makes the expected value wrap at 256, as the 8-bit echo does.
    EXPECT_EQ(xpoe_echo, uint8_t(echo + 24));
    // The match is case-sensitive, so "Actual port status" adds nothing to the three per port.
    EXPECT_EQ(soctest::countOf(text, "Port "), 24 * 3);  // "Port N:", "Port enable", "Port in"
    EXPECT_EQ(run("xpoe measure 2", &text), CMD_OK);
    EXPECT_EQ(text, "Voltage =   55.0 V\tCurrent = 100 mA\t\tPower =    5.500 W\n");
    EXPECT_EQ(run("xpoe port"), CMD_USAGE);
    EXPECT_EQ(run("xpoe nothing"), CMD_USAGE);
}

TEST_F(Poe, RawStatusAndOutOfSync) {
    qeltest::ScopedTimeScale fast(20);
    board::Pd63000 &pd = controllers();
    std::string text;
    // Thirteen values are enough: the command appends the checksum itself, here 0x02BF, which is 7
    // above the sum for "xpoe ver" because the second byte is 7 instead of 0.
    EXPECT_EQ(run("xpoe raw 2 7 7 0x1e 0x21 0x4e 0x4e 0x4e 0x4e 0x4e 0x4e 0x4e 0x4e", &text),
              CMD_OK);
    EXPECT_EQ(sent(pd), (Msg{2, 7, 7, 0x1E, 0x21, 0x4E, 0x4E, 0x4E, 0x4E, 0x4E, 0x4E, 0x4E, 0x4E,
                             0x02, 0xBF}));
    EXPECT_TRUE(has(text, "Tx to PD63000 (15):\n0x02 0x07 0x07 0x1e ")) << text;
    EXPECT_TRUE(has(text, "Rx from PD63000 (15):\n0x03 0x07 ")) << text;
    EXPECT_EQ(xpoe_echo, 0);  // raw keeps the echo
    const size_t before = count(pd);
    // Fourteen values fit neither form, with or without the checksum, so nothing may be sent.
    EXPECT_EQ(run("xpoe raw 2 7 7 0x1e 0x21 0x4e 0x4e 0x4e 0x4e 0x4e 0x4e 0x4e 0x4e 0x4e", &text),
              CMD_FAIL);
    EXPECT_EQ(text, "Not enough data values (have 14, need 15 or 13 (for auto check-sum))\n");
    EXPECT_EQ(count(pd), before);

    // The status's error flags whatever verbose says; the rest only when verbose.
    EXPECT_EQ(run("xpoe status", &text), CMD_OK);
    EXPECT_EQ(text,
              "Programming required; EEPROM error; \nASIC fail = 0x12\nGeneral use = 5\n"
              "User byte = 0x5a\n");
    EXPECT_EQ(run("xpoe verbose off"), CMD_OK);
    EXPECT_EQ(run("xpoe status", &text), CMD_OK);
    EXPECT_EQ(text, "Programming required; EEPROM error; \nASIC fail = 0x12\n");
    EXPECT_EQ(run("xpoe ver", &text), CMD_OK);
    // With verbose off the version query still succeeds but prints nothing.
    EXPECT_EQ(text, "");
    EXPECT_EQ(run("xpoe VERBOSE on"), CMD_OK);
    EXPECT_EQ(run("xpoe verbose"), CMD_USAGE);

    // The skew makes the model's reply mismatch the echo the command sent, which has to be
    // reported as a failure.
    EXPECT_EQ(control("i2c pd63000 0x38 echo-skew on"), "echo-skew on");
    const uint8_t echo = xpoe_echo;
    EXPECT_EQ(run("xpoe ver", &text), CMD_FAIL);
    EXPECT_TRUE(has(text,
                    "ERROR: read from PD630000 out of sync.\n"
                    "       use 'xpoe read' to flush data.\nRx from PD63000 (15):\n"))
        << text;
    EXPECT_EQ(xpoe_echo, echo);  // not advanced
    control("i2c pd63000 0x38 echo-skew off");
    EXPECT_EQ(run("xpoe read", &text), CMD_OK);  // the reply left behind
    char head[64];
    // The stale reply carries the echo saved before the failed command, then 0x11, the hardware
    // version 17 seen earlier. Reading it out is what lets the next command find its own reply.
    std::snprintf(head, sizeof head, "Rx from PD63000 (15):\n0x03 0x%02x 0x11 ", echo);
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_EQ(run("xpoe ver"), CMD_OK);  // in step again
}

TEST_F(Poe, LtcRegistersAndTexts) {
    controllers();
    // Set directly in the model, so the read below proves that the value came over the bus.
    ltc_->regs[0x05] = 0x3C;
    std::string text;
    EXPECT_EQ(run("poe 3 Dump", &text), CMD_USAGE);  // case matters
    EXPECT_TRUE(has(text, "Invalid operation (Dump)\n")) << text;
    EXPECT_EQ(run("poe 3 dump", &text), CMD_OK);
    EXPECT_EQ(text.rfind("Read all LTC4258 registers...\nregister[0x00] = 0x", 0), 0u) << text;
    EXPECT_TRUE(has(text, "register[0x17] = 0x")) << text;
    EXPECT_EQ(run("poe 3 r 5", &text), CMD_OK);
    EXPECT_EQ(text, "Read register [0x05]\npoe3[0x05] = 0x3C\n");
    EXPECT_EQ(run("poe 3 w 0x12 0xA5", &text), CMD_OK);
    EXPECT_EQ(text, "Write register\n0xA5 => poe3[0x12]\n");
    EXPECT_EQ(ltc_->regs[0x12], 0xA5);
    EXPECT_EQ(run("poe 3 w 0x12"), CMD_USAGE);
    EXPECT_EQ(run("poe 3 status", &text), CMD_OK);
    EXPECT_TRUE(has(text, "LTC4258 status:\n")) << text;
    EXPECT_EQ(run("poe 3 rescan"), CMD_OK);
    EXPECT_EQ(ltc_->regs[0x18], 0xFF);
    EXPECT_EQ(run("poe 3 clear"), CMD_OK);

    // The bad index is reported although the register argument is missing too, so the index is
    // checked first.
    EXPECT_EQ(run("poe 7 r", &text), CMD_FAIL);
    EXPECT_EQ(text, "ERROR: invalid PoE poe_num!\n");
    EXPECT_EQ(run("poe", &text), CMD_FAIL);
    EXPECT_EQ(text, "ERROR: no PoE index specified!\n");
    EXPECT_EQ(run("poe 3", &text), CMD_FAIL);
    EXPECT_EQ(text, "ERROR: no operation specified!\n");
    // Unlike 7, index 4 is an accepted number, but no part was fitted for it, so the failure comes
    // from opening the device.
    EXPECT_EQ(run("poe 4 dump", &text), CMD_FAIL);
    EXPECT_EQ(text, "POE: cannot open I2C device poe4: Entry not found\n");
    // The part stops answering after it was found, so the device still opens and the failure shows
    // up in the transfer, with a different message for each operation.
    control("i2c absent ltc4258@0x23 on");
    EXPECT_EQ(run("poe 3 status", &text), CMD_FAIL);
    EXPECT_EQ(text, "ERROR: poe3 Status IOCTL failed.\n");
    EXPECT_EQ(run("poe 3 dump", &text), CMD_FAIL);
    EXPECT_EQ(text, "ERROR: failed to dump PoE chip registers.\n");
}

TEST_F(Poe, ControlExpander) {
    qeltest::ScopedTimeScale fast(20);
    board::Pcf8574 &sel = fit<board::Pcf8574>("pcf8574", 0x26);
    probe();
    std::string text;
    // The mixed case is deliberate: poesel takes its words in either case, whereas poe refused
    // "Dump".
    for (const auto &[word, byte] :
         std::vector<std::pair<const char *, uint8_t>>{{"enable", 0x8C}, {"DISABLE", 0x8E}}) {
        EXPECT_EQ(run(std::string("poesel ") + word, &text), CMD_OK) << word;
        EXPECT_EQ(text, "") << word;
        EXPECT_EQ(sel.written.back(), byte) << word;
    }
    // Measured in target time, which the scale speeds up, so the five-second wait costs about a
    // quarter of a second of real time.
    const uint64_t t0 = host::targetNanos();
    EXPECT_EQ(run("poesel reset", &text), CMD_OK);
    EXPECT_GE(host::targetNanos() - t0, 4900000000u);  // five seconds of ticks, give or take one
    EXPECT_EQ(text, "");
    EXPECT_EQ(sel.written.back(), 0x8D);
    // 0x81 is 1000 0001 in binary, so bits 7 and 0 are listed, highest first. The plain read that
    // follows must return the value just written.
    EXPECT_EQ(out("poesel 0x81"), "bit 7 set\nbit 0 set\nWrite I2C PoeSel = 0x81 (0b10000001)\n");
    EXPECT_EQ(out("poesel"), "bit 7 set\nbit 0 set\nRead I2C PoeSel = 0x81 (0b10000001)\n");
}

}  // namespace
}  // namespace boardtest

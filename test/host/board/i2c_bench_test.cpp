// The I2C bench's words on a bus of its own: fitting and taking off parts, what they list, the
// words that drive them and their refusals, and the PD63000's replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/board/i2c.h"
#include "host/board/i2c_bench.h"
#include "host/board/i2c_parts.h"

namespace {

struct BenchBus {
    board::Cpld cpld{1, board::ResetCause::none};
    board::I2cBus bus{cpld};
    std::string say(const std::string &line) {
        std::vector<std::string> words = {"i2c"};
        for (size_t at = 0; at < line.size();) {
            size_t end = line.find(' ', at);
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        std::string answer;
        return board::benchControl(bus, words, &answer) ? answer : "(not a bench word)";
    }
    ~BenchBus() { say("unfit all"); }
};

TEST(I2cBench, FitListDriveAndUnfit) {
    BenchBus b;
    EXPECT_EQ(b.say("parts"), "no parts fitted");
    EXPECT_EQ(b.say("fit pcf8574 0x27"), "fitted pcf8574@0x27");
    EXPECT_EQ(b.say("fit max127 0x28"), "fitted max127@0x28");
    EXPECT_EQ(b.say("fit ltc1427 44"), "fitted ltc1427@0x2c");
    EXPECT_EQ(b.say("fit lcd 0x27"), "error: 0x27 holds pcf8574");
    EXPECT_EQ(b.say("fit thing 0x30").rfind("error: kinds: pcf8574, max127", 0), 0u);
    EXPECT_EQ(b.say("fit lcd 0x78"), "error: address 0x03 to 0x77");
    EXPECT_EQ(b.say("pins 0x27 0x11"), "pins 0x11");
    EXPECT_EQ(b.say("pins 0x28 1"), "error: no such part at 0x28");
    EXPECT_EQ(b.say("pins 0x27 256"), "error: pins 0 to 255");
    EXPECT_EQ(b.say("volts 0x28 3 2.5"), "ch3 2.5 V");
    EXPECT_EQ(b.say("volts 0x28 8 1"), "error: channel 0 to 7");
    EXPECT_EQ(b.say("volts 0x28 1 11"), "error: volts -10 to 10");
    EXPECT_EQ(b.say("couple 0x2c 0x28 0"), "coupled");
    EXPECT_EQ(b.say("couple 0x28 0x2c 0"), "error: no such part at 0x28");

    // The expander as the bus sees it: read latch and pins, written bytes kept.
    ASSERT_TRUE(b.bus.address(0x27 << 1));
    EXPECT_TRUE(b.bus.write(0xFF));
    b.bus.stop();
    ASSERT_TRUE(b.bus.address(0x27 << 1 | 1));
    EXPECT_EQ(b.bus.read(), 0x11);
    b.bus.stop();
    // The D/A's code on the coupled A/D channel: code 200 is 1.1 V.
    ASSERT_TRUE(b.bus.address(0x2C << 1));
    b.bus.write(0x00);
    b.bus.write(200);
    b.bus.stop();
    EXPECT_EQ(b.say("parts"),
              "pcf8574@0x27: pins 0x11, written [ff]\n"
              "max127@0x28: 0 control bytes; ch0 coupled ch1 0.0000 V ch2 0.0000 V ch3 2.5000 V "
              "ch4 0.0000 V ch5 0.0000 V ch6 0.0000 V ch7 0.0000 V\n"
              "ltc1427@0x2c: code 200 (1.1000 V), 1 writes\n");
    // Unfitting the D/A leaves no A/D channel reading it.
    EXPECT_EQ(b.say("unfit 0x2c"), "unfitted ltc1427@0x2c");
    EXPECT_EQ(b.say("unfit 0x2c"), "error: nothing fitted at 0x2c");
    EXPECT_NE(b.say("parts").find("ch0 0.0000 V"), std::string::npos);
    EXPECT_FALSE(b.bus.address(0x2C << 1));
    EXPECT_EQ(b.say("unfit all"), "bench empty");
    EXPECT_FALSE(b.bus.address(0x27 << 1));
    EXPECT_EQ(b.say("temp tp1 20"), "(not a bench word)");
}

TEST(I2cBench, Pd63000Replies) {
    using Msg = std::vector<uint8_t>;
    auto request = [](std::initializer_list<uint8_t> head) {
        Msg m(15, 0x4E);
        std::copy(head.begin(), head.end(), m.begin());
        return m;
    };
    // Telemetry with the request's echo; a report of result 0 to a command.
    Msg r = board::Pd63000::reply(request({0x02, 0x09, 0x07, 0x1E, 0x21}), false);
    EXPECT_EQ(Msg(r.begin(), r.begin() + 7), (Msg{0x03, 0x09, 0x11, 0x4E, 0x4E, 0x01, 0x23}));
    unsigned sum = 0;
    for (int i = 0; i < 13; ++i) sum += r[size_t(i)];
    EXPECT_EQ(r[13] << 8 | r[14], int(sum));
    r = board::Pd63000::reply(request({0x00, 0x04, 0x07, 0x0B, 0x15}), false);
    EXPECT_EQ(Msg(r.begin(), r.begin() + 4), (Msg{0x52, 0x04, 0x00, 0x00}));
    r = board::Pd63000::reply(request({0x02, 0x05, 0x05, 0x0E, 0x03}), true);
    EXPECT_EQ(r[1], 0x06);  // another echo
    r = board::Pd63000::reply(request({0x02, 0x01, 0x09, 0x09}), false);
    EXPECT_EQ(Msg(r.begin() + 2, r.begin() + 13), Msg(11, 0x4E));  // a subject it does not know

    // On the bus: a message with a wrong sum gets no answer; out of sync, a stray comes first.
    BenchBus b;
    b.say("fit pd63000 0x38");
    auto *pd = dynamic_cast<board::Pd63000 *>(b.bus.find("pd63000@0x38"));
    ASSERT_NE(pd, nullptr);
    pd->out.clear();
    auto send = [&](const Msg &m) {
        b.bus.address(0x38 << 1);
        for (uint8_t byte : m) b.bus.write(byte);
        b.bus.stop();
    };
    Msg m = request({0x02, 0x00, 0x07, 0x3D});
    send(m);
    EXPECT_TRUE(pd->out.empty());
    m[13] = 0x03;
    m[14] = 0x04;  // 0x02 + 0x07 + 0x3D + nine 0x4E
    send(m);
    EXPECT_EQ(pd->out.size(), 15u);
    pd->out.clear();
    EXPECT_EQ(b.say("pd63000 0x38 echo-skew on"), "echo-skew on");
    send(m);
    ASSERT_EQ(pd->out.size(), 30u);
    EXPECT_EQ(pd->out[1], 0x01);
    EXPECT_EQ(pd->out[16], 0x00);
    EXPECT_EQ(b.say("pd63000 0x39 echo-skew on"), "error: no such part at 0x39");
}

}  // namespace

// The XAUI operations on unit 0 over the chip model's lane block: the refusal on the DIR56218's
// own ports, error-symbol detection and counts, a bit-error-rate test of a port to itself with
// and without injected errors, the lane configuration, and the block select each operation
// leaves, also after an MDIO failure.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "host/chip/mac_xaui.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/mac/xaui.h"
#include "test/soc/mac/unit_init.h"

namespace {

// The control commands below spell this number out ("xaui 26 symbols 5"), so the two have to
// change together.
constexpr int kPort = 26;  // internal bus 0, address 26

// A lane block whose faults the test arms: the count's valid bit never set, an MDIO hang once a
// block is selected.
class FaultyLanes : public chip::XauiLanePhy {
  public:
    FaultyLanes() : XauiLanePhy(kPort) {}
    bool countInvalid = false;
    // A select value masked to 15 bits lies between 0 and 0x7fff, so -1 matches none and means
    // disarmed.
    int hangAtBlock = -1;

  protected:
    // The base class handles the write first, then the hang is armed. Bit 15 is masked off before
    // the compare, so a select of 0x8020 also triggers a hang set for 0x0020. Going back to -1
    // keeps a later select of the same block from arming a second hang; a test that wants another
    // must set the field again.
    void written(int reg, uint16_t value) override {
        XauiLanePhy::written(reg, value);
        if (reg == 0x1f && int(value & 0x7fff) == hangAtBlock) {
            hangAtBlock = -1;
            chip::switchChip().miim().hang(1);
        }
    }
    // The base class produces the value first, and just the copy handed to the reader loses bit
    // 15: a count register of 0x8007 is read as 0x0007. Other blocks and registers pass through
    // unchanged.
    uint16_t readValue(int reg, uint16_t stored) override {
        uint16_t v = XauiLanePhy::readValue(reg, stored);
        if (countInvalid && reg == 0x10 && block() == 0xf0) v &= 0x7fff;
        return v;
    }
};

class XauiTest : public mactest::InitialisedUnit {
  protected:
    // The base set-up resets the chip model and initialises the unit, so the PHY at the port's
    // address is fetched after it, ready for TearDown() to put back.
    void SetUp() override {
        mactest::InitialisedUnit::SetUp();
        board_ = chip::switchChip().miim().phyAt(chip::MdioBus::Internal0, kPort);
    }
    // Runs for tests without fitLanes() too, where it attaches again what was already there. The
    // PHY goes back before the unit is torn down.
    void TearDown() override {
        chip::switchChip().miim().attach(chip::MdioBus::Internal0, kPort, board_, kPort);
        soctest::UnitTest::TearDown();
    }
    // The port in the 10-gigabit group with a lane block at its internal address.
    void fitLanes(std::shared_ptr<chip::XauiLanePhy> phy = nullptr) {
        // Without this helper the same port is refused with SOC_E_PARAM, as the first test shows.
        soc_pbmp_port_add(info().xe.bitmap, kPort);
        // A test that arms faults passes its own block and keeps the derived pointer, since lanes_
        // has just the base type.
        if (!phy) phy = std::make_shared<chip::XauiLanePhy>(kPort);
        chip::switchChip().miim().attach(chip::MdioBus::Internal0, kPort, phy, kPort);
        lanes_ = phy;
    }
    // Asks the lane block object directly, not through the driver or the MDIO bus, so looking at
    // the select does not depend on the code under test.
    uint16_t blockSelect() {
        uint16_t v = 0;
        EXPECT_TRUE(lanes_->read22(0x1f, &v));
        return v;
    }
    // A block register as the host sees it; the block select is put back.
    uint16_t blockReg(uint16_t block, int reg) {
        // The select is saved before it is overwritten, because the tests go on to check what the
        // driver left there.
        uint16_t saved = blockSelect(), v = 0;
        lanes_->write22(0x1f, block);
        EXPECT_TRUE(lanes_->read22(reg, &v));
        lanes_->write22(0x1f, saved);
        return v;
    }
    // Plants a value for the driver to find; the select is restored last, so the driver also finds
    // the block select the test had chosen.
    void setBlockReg(uint16_t block, int reg, uint16_t v) {
        uint16_t saved = blockSelect();
        lanes_->write22(0x1f, block);
        lanes_->write22(reg, v);
        lanes_->write22(0x1f, saved);
    }
    std::shared_ptr<chip::Phy> board_;
    // Empty until fitLanes() runs; the block helpers above dereference it, so that call comes
    // first.
    std::shared_ptr<chip::XauiLanePhy> lanes_;
};

TEST_F(XauiTest, TestAndConfigurationRefuseTheChipsOwnPorts) {
    soc_xaui_config_t cfg = {};
    uint32_t count = 0, lock = 0;
    // Comparing this text with the one after the loop shows that the 44 refused calls (11
    // operations on 4 ports) left the MDIO report unchanged.
    std::string before = board::controlExecute("mdio");
    for (int port : {1, 6, kPort, 53}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(soc_xaui_txbert_enable(0, port, 1), SOC_E_PARAM);
        EXPECT_EQ(soc_xaui_rxbert_enable(0, port, 1), SOC_E_PARAM);
        EXPECT_EQ(soc_xaui_txbert_pkt_count_get(0, port, &count), SOC_E_PARAM);
        EXPECT_EQ(soc_xaui_txbert_byte_count_get(0, port, &count), SOC_E_PARAM);
        EXPECT_EQ(soc_xaui_rxbert_pkt_count_get(0, port, &count, &lock), SOC_E_PARAM);
        EXPECT_EQ(soc_xaui_rxbert_byte_count_get(0, port, &count, &lock), SOC_E_PARAM);
        EXPECT_EQ(soc_xaui_rxbert_bit_err_count_get(0, port, &count, &lock), SOC_E_PARAM);
        EXPECT_EQ(soc_xaui_rxbert_byte_err_count_get(0, port, &count, &lock), SOC_E_PARAM);
        EXPECT_EQ(soc_xaui_rxbert_pkt_err_count_get(0, port, &count, &lock), SOC_E_PARAM);
        EXPECT_EQ(soc_xaui_config_set(0, port, &cfg), SOC_E_PARAM);
        EXPECT_EQ(soc_xaui_config_get(0, port, &cfg), SOC_E_PARAM);
    }
    EXPECT_EQ(board::controlExecute("mdio"), before);
}

TEST_F(XauiTest, ErrorSymbolDetectionAndCount) {
    fitLanes();
    // Starting from a select other than 0 makes the later checks for 0 meaningful. The first comes
    // after a refused count, so the error path has to leave 0 as well.
    lanes_->write22(0x1f, 0x0030);
    int on = 0;
    uint32_t count = 9;
    EXPECT_EQ(soc_xaui_err_sym_count(0, kPort, &count), SOC_E_CONFIG);
    EXPECT_EQ(blockSelect(), 0u);
    ASSERT_EQ(soc_xaui_err_sym_detect_set(0, kPort, 1), 0);
    ASSERT_EQ(soc_xaui_err_sym_detect_get(0, kPort, &on), 0);
    EXPECT_EQ(on, 1);
    // 0x0680 is bits 10, 9 and 7. Switching detection off clears 10 and 9, which leaves the 0x0080
    // checked further down.
    EXPECT_EQ(blockReg(0xf0, 0x19) & 0x0680, 0x0680);
    ASSERT_EQ(board::controlExecute("xaui 26 symbols 5"), "xaui 26 symbols injected");
    ASSERT_EQ(soc_xaui_err_sym_count(0, kPort, &count), 0);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(blockReg(0xf0, 0x11), 0x1c40u);  // as detection left it, the latch bits gone
    ASSERT_EQ(soc_xaui_err_sym_detect_set(0, kPort, 0), 0);
    EXPECT_EQ(blockReg(0xf0, 0x19), 0x0080);  // bit 7 stays
    ASSERT_EQ(soc_xaui_err_sym_detect_get(0, kPort, &on), 0);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(blockSelect(), 0u);
}

TEST_F(XauiTest, CountWithoutItsValidBitIsZero) {
    auto faulty = std::make_shared<FaultyLanes>();
    faulty->countInvalid = true;
    fitLanes(faulty);
    ASSERT_EQ(soc_xaui_err_sym_detect_set(0, kPort, 1), 0);
    ASSERT_EQ(board::controlExecute("xaui 26 symbols 7"), "xaui 26 symbols injected");
    // Neither the 9 set here nor the seven injected symbols may show up: the call succeeds and
    // reports 0.
    uint32_t count = 9;
    ASSERT_EQ(soc_xaui_err_sym_count(0, kPort, &count), 0);
    EXPECT_EQ(count, 0u);
}

TEST_F(XauiTest, BertOfAPortToItself) {
    fitLanes();
    soc_xaui_config_t cfg = {3, 5, 9, 2};
    for (bool errors : {false, true}) {
        SCOPED_TRACE(errors);
        // None of the blocks used in this file has this number, so finding it again at the end of
        // the pass means the operations restored the caller's select. The error-symbol operations
        // differ: they leave 0.
        lanes_->write22(0x1f, 0x0123);
        ASSERT_EQ(soc_xaui_config_set(0, kPort, &cfg), 0);
        // The receiver starts before the transmitter and is stopped after it, so it misses no
        // packet. The counts are read once the transmitter is off and while the receiver is still
        // enabled; otherwise rxp and txp could differ.
        ASSERT_EQ(soc_xaui_rxbert_enable(0, kPort, 1), 0);
        ASSERT_EQ(soc_xaui_txbert_enable(0, kPort, 1), 0);
        // Gives the transmitter time to send something. How many packets that makes is not fixed,
        // so the checks compare the counts with each other and ask only that txp is above 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (errors) {
            // The three numbers are bit, byte and packet errors, in the order in which they are
            // checked below.
            ASSERT_EQ(board::controlExecute("xaui 26 errors 3 2 1"), "xaui 26 errors injected");
        }
        ASSERT_EQ(soc_xaui_txbert_enable(0, kPort, 0), 0);
        // The error counts start at 9, which neither pass expects, so a getter that succeeds
        // without storing a result is noticed.
        uint32_t txp = 0, txb = 0, rxp = 0, rxb = 0, bit = 9, byte = 9, pkt = 9;
        uint32_t lock[5] = {};
        ASSERT_EQ(soc_xaui_txbert_pkt_count_get(0, kPort, &txp), 0);
        ASSERT_EQ(soc_xaui_txbert_byte_count_get(0, kPort, &txb), 0);
        ASSERT_EQ(soc_xaui_rxbert_pkt_count_get(0, kPort, &rxp, &lock[0]), 0);
        ASSERT_EQ(soc_xaui_rxbert_byte_count_get(0, kPort, &rxb, &lock[1]), 0);
        ASSERT_EQ(soc_xaui_rxbert_bit_err_count_get(0, kPort, &bit, &lock[2]), 0);
        ASSERT_EQ(soc_xaui_rxbert_byte_err_count_get(0, kPort, &byte, &lock[3]), 0);
        ASSERT_EQ(soc_xaui_rxbert_pkt_err_count_get(0, kPort, &pkt, &lock[4]), 0);
        ASSERT_EQ(soc_xaui_rxbert_enable(0, kPort, 0), 0);
        EXPECT_GT(txp, 0u);
        // Each packet is 128 bytes: 10 packets would give a byte count of 1280.
        EXPECT_EQ(txb, txp * 128);
        EXPECT_EQ(rxp, txp);
        EXPECT_EQ(rxb, txb);
        for (uint32_t l : lock) EXPECT_EQ(l, 1u);
        EXPECT_EQ(bit, errors ? 3u : 0u);
        EXPECT_EQ(byte, errors ? 2u : 0u);
        EXPECT_EQ(pkt, errors ? 1u : 0u);
        EXPECT_EQ(blockSelect(), 0x0123u);
    }
}

TEST_F(XauiTest, LaneConfigurationBitsReversed) {
    fitLanes();
    // The low four bits belong to no configured field; the 5 planted here has to survive both
    // configuration calls.
    setBlockReg(0xa0, 0x17, 0x0005);
    soc_xaui_config_t cfg = {1, 0, 0, 0xff};
    ASSERT_EQ(soc_xaui_config_set(0, kPort, &cfg), 0);
    // Each four-bit field is stored with its bits reversed: preemphasis 1 (0001) becomes 1000 in
    // the top four bits, which gives 0x8000, plus the 5 that was there.
    EXPECT_EQ(blockReg(0xa0, 0x17), 0x8005u);
    EXPECT_EQ(blockReg(0x80a0, 0x17), 0x8005u);  // bit 15 of the select is ignored
    EXPECT_EQ(blockReg(0xf0, 0x1c), 0x00ffu);    // the whole byte ORed in
    cfg = {0x1c, 0x2, 0x4, 5};                   // only the low four bits count
    ASSERT_EQ(soc_xaui_config_set(0, kPort, &cfg), 0);
    soc_xaui_config_t got = {};
    ASSERT_EQ(soc_xaui_config_get(0, kPort, &got), 0);
    EXPECT_EQ(got.preemphasis, 0xc);
    EXPECT_EQ(got.driver_current, 0x2);
    EXPECT_EQ(got.pre_driver_current, 0x4);
    EXPECT_EQ(got.equalizer, 5);
    // From the top: 0x1c is cut to 0xc (1100) and reversed to 3, driver current 2 (0010) to 4,
    // pre-driver current 4 (0100) to 2, and the planted 5 is kept.
    EXPECT_EQ(blockReg(0xa0, 0x17), 0x3425u);
}

TEST_F(XauiTest, BlockSelectAsPromisedAfterAnMdioHang) {
    auto faulty = std::make_shared<FaultyLanes>();
    fitLanes(faulty);
    lanes_->write22(0x1f, 0x0030);
    // The hang strikes once the driver has already moved the select to block 0x0020, so it must
    // put 0x0030 back although the operation timed out.
    faulty->hangAtBlock = 0x0020;
    EXPECT_EQ(soc_xaui_txbert_enable(0, kPort, 1), SOC_E_TIMEOUT);
    EXPECT_EQ(blockSelect(), 0x0030u);
    // The first hang disarmed itself, so it is armed anew. The select is still 0x0030 here, which
    // means the final 0 was written by the failing count.
    faulty->hangAtBlock = 0x00f0;
    uint32_t count = 0;
    EXPECT_EQ(soc_xaui_err_sym_count(0, kPort, &count), SOC_E_TIMEOUT);
    EXPECT_EQ(blockSelect(), 0u);
}

}  // namespace

// Unit 0 over the chip model with its PHY layer set up (the PHY records, addresses and the reset
// registry), for the PHY driver tests: probing ports, the MDIO log, the board PHYs put back after
// each test.
#pragma once

#include <string>
#include <vector>

#include "host/board/phy_wiring.h"
#include "host/chip/board_phys.h"
#include "host/chip/chip.h"
#include "sal/appl/config.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "test/soc/drv/unit_fixture.h"

namespace phytest {

class PhyTest : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        cfg_.set("miim_timeout_usec", "20000");
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_phy_common_init(0), 0);
        ASSERT_EQ(soc_phyctrl_software_init(0), 0);
    }
    void TearDown() override {
        soc_phyctrl_software_init(0);  // frees the records
        for (const board::PhyWiring &w : board::phyWiring()) {
            for (auto phy : {chip::externalPhy(w.port), chip::internalPhy(w.port)}) {
                if (!phy) continue;
                phy->setPartner(chip::LinkPartner{});
                phy->setAbsent(false);
            }
        }
        // Latest first, so that a PHY given several identities ends with its own.
        for (auto it = identities_.rbegin(); it != identities_.rend(); ++it) {
            it->first->setIdentity(it->second.first, it->second.second);
        }
        identities_.clear();
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
    soc_phy_info_t &info(int port) { return phy_port_info[0][port]; }
    chip::MiimEngine &miim() { return chip::switchChip().miim(); }
    // The board's external PHY addresses as "port_phy_addr" properties.
    void boardAddresses() {
        for (const board::PhyWiring &w : board::phyWiring()) {
            if (w.extAddr >= 0) {
                cfg_.set(std::string("port_phy_addr_") + SOC_INFO(0).port_name[w.port],
                         std::to_string(w.extAddr));
            }
        }
        ASSERT_EQ(soc_phyctrl_software_init(0), 0);
    }
    // Another identity for a board PHY, put back after the test.
    void identity(std::shared_ptr<chip::Phy> phy, uint16_t id0, uint16_t id1) {
        identities_.push_back({phy, {phy->id0(), phy->id1()}});
        phy->setIdentity(id0, id1);
    }
    // The MDIO transactions of a call, as the log shows them.
    template <typename F>
    std::vector<std::string> logOf(F f) {
        miim().clearLog();
        miim().setLogging(true);
        f();
        miim().setLogging(false);
        return miim().log();
    }
    // The writes of a log as "reg=value" words.
    static std::vector<std::string> writes(const std::vector<std::string> &log) {
        std::vector<std::string> out;
        for (const std::string &l : log) {
            if (l.rfind("write", 0) != 0) continue;
            size_t r = l.find(" reg 0x"), d = l.find(" data 0x");
            out.push_back(l.substr(r + 7, 2) + "=" + l.substr(d + 8, 4));
        }
        return out;
    }
    // What the console got (soc_cm_print), joined.
    static std::string printed() { return soctest::printed(); }
    soctest::ScopedConfig cfg_;
    std::vector<std::pair<std::shared_ptr<chip::Phy>, std::pair<uint16_t, uint16_t>>> identities_;
};

}  // namespace phytest

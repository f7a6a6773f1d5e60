// Unit 0 initialised over the chip model with peers on ports 6 to 8, aging off, frames that scapy
// made (l2_frames.py) for the wire, and a change callback that records what it hears of the
// station 00:00:5e:00:53:01.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "soc/l2x.h"
#include "soc/l2xmsg.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/rx_fixture.h"
#include "test/soc/drv/unit_fixture.h"
#include "test/support/frames.h"
#include "test/support/test_kernel.h"
#include "test/support/switch_start.h"

namespace l2test {

using Entry = std::array<uint32_t, 3>;

constexpr uint64_t kStation = 0x00005e005301ull;

// One call of a change callback: the old and the new entry, each absent or a copy.
struct Change {
    // The flags say which copies were filled. An absent side stays all zero, so test the flag and
    // not the words of the entry.
    bool hasOld = false, hasNew = false;
    Entry oldE{}, newE{};
};

// The octets are shifted in first octet first, so 00:00:5e:00:53:01 gives 0x00005e005301, the same
// form as kStation, and the two compare as plain numbers.
inline uint64_t macOf(const uint32_t *e) {
    uint8_t m[6];
    soc_mem_mac_addr_get(0, L2Xm, e, MAC_ADDRf, m);
    uint64_t v = 0;
    for (uint8_t b : m) v = v << 8 | b;
    return v;
}

inline uint32_t field(const uint32_t *e, soc_field_t f) {
    return soc_mem_field32_get(0, L2Xm, e, f);
}

// Collects changes while a test polls for them. The mutex covers seen but not mac, so mac has to
// be set while no callback can run.
struct Recorder {
    std::mutex m;
    std::vector<Change> seen;
    uint64_t mac = kStation;  // 0: every entry

    size_t count() {
        std::lock_guard<std::mutex> g(m);
        return seen.size();
    }
    // Returns a copy made under the lock, so it stays good when a later change makes the vector
    // grow. An index past the end throws std::out_of_range.
    Change at(size_t i) {
        std::lock_guard<std::mutex> g(m);
        return seen.at(i);
    }
    void clear() {
        std::lock_guard<std::mutex> g(m);
        seen.clear();
    }
    // The filter looks at the old entry if there is one and at the new entry otherwise. With mac
    // at 0 nothing is filtered, and even a call with neither entry is recorded. The user pointer
    // must be a live Recorder.
    static void callback(int, uint32_t *del, uint32_t *add, void *user) {
        auto *r = static_cast<Recorder *>(user);
        const uint32_t *any = del != nullptr ? del : add;
        if (r->mac != 0 && (any == nullptr || macOf(any) != r->mac)) return;
        Change c;
        if (del != nullptr) {
            c.hasOld = true;
            std::copy(del, del + 3, c.oldE.begin());
        }
        if (add != nullptr) {
            c.hasNew = true;
            std::copy(add, add + 3, c.newE.begin());
        }
        std::lock_guard<std::mutex> g(r->m);
        r->seen.push_back(c);
    }
};

// The array starts zeroed, so fields not set here are 0 and two entries made from the same
// arguments are equal word for word.
inline Entry makeEntry(uint64_t mac, int vlan, int port, bool isStatic = false) {
    Entry e{};
    uint8_t m[6];
    testframes::macBytes(mac, m);
    soc_mem_mac_addr_set(0, L2Xm, e.data(), MAC_ADDRf, m);
    soc_mem_field32_set(0, L2Xm, e.data(), VLAN_IDf, uint32_t(vlan));
    soc_mem_field32_set(0, L2Xm, e.data(), TGID_PORTf, uint32_t(port));
    soc_mem_field32_set(0, L2Xm, e.data(), STATIC_BITf, isStatic ? 1u : 0u);
    soc_mem_field32_set(0, L2Xm, e.data(), VALIDf, 1);
    return e;
}

// The script's frames are fetched on the first call and kept for the process, so the returned
// reference stays valid. An unknown name gives an empty vector instead of a failure, which SetUp
// uses to find out whether scapy made anything.
inline const std::vector<uint8_t> &frame(const std::string &name) {
    static const auto frames = rxtest::scapyFramesOf("test/soc/l2x/l2_frames.py");
    static const std::vector<uint8_t> none;
    auto it = frames.find(name);
    return it == frames.end() ? none : it->second;
}

inline void send(int port, const std::string &name) {
    board::portReceive(port, board::withFcs(frame(name)));
}

class L2Test : public soctest::UnitTest {
  protected:
    // The skip comes before the model is touched. Chip and ports are reset before the attach, the
    // attach comes before the init, and the messages are cleared last so that a test sees none
    // from the setup.
    void SetUp() override {
        soctest::UnitTest::SetUp();
        if (frame("from_station").empty()) GTEST_SKIP() << "python3-scapy missing";
        chip::switchChip().reset();
        board::resetPorts();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_reset_init(0), 0);
        soctest::openLinkGate();
        switchstart::openVlan1();
        // The interval stays at 300 seconds with the enable at 0, so no entry ages out under a
        // test that waits.
        ASSERT_EQ(SOC_CONTROL(0)->chip_funs->age_timer_set(0, 300, 0), 0);
        for (int p = 6; p <= 8; ++p) board::setFarEnd(p, board::FarEnd::peer);
        soctest::clearMessages();
    }
    void TearDown() override {
        // Googletest runs TearDown after a skipped or failed SetUp too, when unit 0 may have no
        // control structure. Stopping and unregistering come first because the callback was given
        // the address of rec, which dies with the fixture.
        if (SOC_CONTROL(0) != nullptr) {
            soc_l2x_stop(0);
            soc_l2x_unregister(0, Recorder::callback, &rec);
        }
        board::resetPorts();
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
    // The station's entry in the chip: its index, or -1.
    static int lookup(uint64_t mac, int vlan, Entry *found) {
        Entry key = makeEntry(mac, vlan, 0);
        int index = -1;
        // Any error becomes -1, so a failed exchange and an absent entry look alike to the caller.
        return soc_fb_l2x_lookup(0, key.data(), found->data(), &index) == 0 ? index : -1;
    }
    // Reads the port's row, changes one field and writes it back, so the other port settings
    // survive. A failed assertion leaves this helper but does not end the test that called it.
    static void setCml(int port, int cml) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        ASSERT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, port, e), 0);
        soc_mem_field32_set(0, PORT_TABm, e, CMLf, uint32_t(cml));
        ASSERT_EQ(soc_mem_write(0, PORT_TABm, COPYNO_ALL, port, e), 0);
    }
    // Frames the CPU got (held or dropped for want of a receive DMA).
    static uint64_t cpuFrames() {
        // The sum over the classes is a running total, so a test takes it before and after sending
        // and compares the difference.
        uint64_t n = 0;
        for (const auto &c : chip::switchChip().packetDma().classCounts()) n += c.held + c.dropped;
        return n;
    }
    // Returns true as soon as at least n changes are recorded, so a test that needs an exact
    // number must still check count(). It returns false once the ticks run out.
    bool waitChanges(size_t n, int ticks = 600) {
        return qeltest::waitFor([&] { return rec.count() >= n; }, ticks);
    }
    Recorder rec;
};

}  // namespace l2test

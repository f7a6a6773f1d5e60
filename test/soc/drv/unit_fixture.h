// Unit 0 of the chip layer for tests: the device manager with output hooks that keep every
// message with its classes, device 0 (a DIR56218 unless a test fits another part), and its
// attach either through the board's device enumerator and the chip model (the start-up's own
// vectors) or through a scripted CMIC that the test drives.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bsp/usrConfig.h"
#include "host/board/board.h"
#include "host/chip/chip.h"
#include "sal/appl/bde.h"
#include "sal/appl/config.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/dpc.h"
#include "sal/core/libc.h"
#include "shell/system/sysconf.h"
#include "soc/drv/attach.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "test/support/switch_start.h"
#include "test/support/driver_messages.h"
#include "test/support/unit_start.h"

namespace soctest {

// While set, the driver's messages are formatted but not kept: a test of a long run (hundreds of
// thousands of MDIO messages) that reads none of them.
inline std::atomic<bool> &messagesDropped() {
    static std::atomic<bool> dropped{false};
    return dropped;
}

// Whether the classes that trace every register, memory and MIIM access and S-channel message
// are on: formatting and keeping those costs most tests more than their own work, so only a test
// that reads them turns them on (AccessTrace).
inline std::atomic<bool> &accessTraced() {
    static std::atomic<bool> on{false};
    return on;
}

// While alive, the access traces are kept too.
struct AccessTrace {
    AccessTrace() { accessTraced() = true; }
    ~AccessTrace() { accessTraced() = false; }
    AccessTrace(const AccessTrace &) = delete;
    AccessTrace &operator=(const AccessTrace &) = delete;
};

// Every debug class is on, the access traces while a test asks for them.
inline int classEnabled(uint32_t flags) {
    constexpr uint32_t kAccess = DK_CM_SCHAN | DK_CM_REG | DK_CM_MEM | DK_CM_MIIM;
    return (flags & kAccess) == 0 || accessTraced() ? 1 : 0;
}

inline int keepMessage(uint32_t flags, const char *format, va_list args) {
    if (!classEnabled(flags)) return 0;
    char buf[512];
    int n = sal_vsnprintf(buf, sizeof(buf), format, args);
    if (messagesDropped()) return n;
    std::lock_guard<std::mutex> g(messagesLock());
    messages().push_back({flags, buf});
    return n;
}

// Messages of any of the classes, joined.
inline std::string messagesOf(uint32_t flags) {
    std::lock_guard<std::mutex> g(messagesLock());
    std::string out;
    for (const Message &m : messages()) {
        if (m.flags & flags) out += m.text;
    }
    return out;
}

// Configuration variables set for one test and removed after it.
class ScopedConfig {
  public:
    ScopedConfig() = default;
    ~ScopedConfig() {
        for (const std::string &name : names_) sal_config_set(name.c_str(), nullptr);
    }
    ScopedConfig(const ScopedConfig &) = delete;
    ScopedConfig &operator=(const ScopedConfig &) = delete;
    void set(const std::string &name, const std::string &value) {
        sal_config_set(name.c_str(), value.c_str());
        names_.push_back(name);
    }

  private:
    std::vector<std::string> names_;
};

// A CMIC register file in the test: IRQ_STAT is `pending`, and the handlers' latch clears and
// bit commands take their source out of it as the chip would.
struct FakeCmic {
    std::map<uint32_t, uint32_t> regs;
    uint32_t pending = 0;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    std::map<uint32_t, uint32_t> stuck;  // offset -> bits that stay set whatever is written
    bool schan_done = false;
    soc_cm_isr_t isr = nullptr;
    void *isr_data = nullptr;

    uint32_t read(uint32_t offset) {
        if (offset == 0x144) return pending;
        return regs[offset];
    }
    void write(uint32_t offset, uint32_t value) {
        writes.push_back({offset, value});
        if (offset == 0x50 && value < 0x80) {
            static const std::map<uint32_t, uint32_t> latch = {
                {1, 0x1},  {8, 0x10},  {10, 0x8000}, {9, 0x10000},
                {12, 0x4}, {13, 0x20}, {7, 0x40},    {18, 0x80000}};
            auto it = latch.find(value);
            if (it != latch.end()) pending &= ~it->second;
            return;
        }
        if (offset == 0x104 && value == 14) {
            pending &= ~0x100000u;
            return;
        }
        if (offset == 0x5c && value == 0) pending &= ~0x20000u;
        // An S-channel message completes at once when the test asks for it (its reply reads 0).
        if (offset == 0x50 && value == 0x80 && schan_done) {
            for (uint32_t base : {0x0u, 0x800u}) {
                uint32_t &header = regs[base];
                if (((header >> 26) & 0x3fu) == 11) {  // a register read: acknowledged, data 0
                    header = (header & ~(0x3fu << 26)) | (12u << 26);
                    regs[base + 4] = regs[base + 8] = 0;
                }
            }
            regs[offset] = 0x2;
            return;
        }
        regs[offset] = value | stuck[offset];
    }
    // Values written to one register, in order.
    std::vector<uint32_t> writesTo(uint32_t offset) const {
        std::vector<uint32_t> out;
        for (const auto &w : writes) {
            if (w.first == offset) out.push_back(w.second);
        }
        return out;
    }
};

inline FakeCmic &fake() {
    static FakeCmic f;
    return f;
}

namespace detail {
inline uint32_t fakeRead(soc_cm_device_t *, uint32_t offset) {
    return fake().read(offset);
}
inline void fakeWrite(soc_cm_device_t *, uint32_t offset, uint32_t value) {
    fake().write(offset, value);
}
inline int fakeConnect(soc_cm_device_t *, soc_cm_isr_t isr, void *data) {
    fake().isr = isr;
    fake().isr_data = data;
    return 0;
}
inline int fakeDisconnect(soc_cm_device_t *) {
    fake().isr = nullptr;
    return 0;
}
// Plain memory: the scripted CMIC does no DMA, but the counter store needs its buffer.
inline void *fakeAlloc(soc_cm_device_t *, int size, const char *) {
    return std::calloc(1, size_t(size));
}
inline void fakeFree(soc_cm_device_t *, void *p) {
    std::free(p);
}
inline char *configGet(soc_cm_device_t *, const char *name) {
    return sal_config_get(name);
}
}  // namespace detail

// The device manager and device 0, once per program, with hooks that keep every message of an
// enabled class.
inline constexpr soc_cm_init_vectors_t kMessageHooks = {keepMessage, classEnabled, nullptr};

inline void managerUp() {
    unitstart::managerUp(kMessageHooks);
}

// The device manager with the same hooks and device 0 again, where a suite that started the
// manager over left it without a device. The board and its chip come first: a device made
// before them would keep the empty bus's identity (0xffff) in the bus layer for every later
// probe of the program.
inline void deviceUp() {
    managerUp();
    if (soc_cm_get_num_devices() == 0) unitstart::deviceCreate(kMessageHooks);
}

using unitstart::attachModel;
using unitstart::unitDown;

// Attaches unit 0 over the scripted CMIC; the result of the chip attach.
inline int attachFake(uint16_t dev_id = 0xb218) {
    unitDown();
    fake() = FakeCmic{};
    soc_cm_device[0].dev_id = dev_id;
    soc_cm_dev_vectors_t v = {};
    v.config_var_get = detail::configGet;
    v.interrupt_connect = detail::fakeConnect;
    v.interrupt_disconnect = detail::fakeDisconnect;
    v.read = detail::fakeRead;
    v.write = detail::fakeWrite;
    v.pci_conf_read = detail::fakeRead;
    v.pci_conf_write = detail::fakeWrite;
    v.salloc = detail::fakeAlloc;
    v.sfree = detail::fakeFree;
    return soc_cm_device_init(0, &v);
}

// Every front port in the chip's link-forwarding bitmap (EPC_LINK_BMAP/_HI), as link scan leaves
// linked ports: after soc_reset_init the data plane sends nothing to a port outside it.
inline void openLinkGate() {
    ASSERT_TRUE(switchstart::openLinkGate());
}

// Base of the tests on unit 0: the manager is up, messages start empty, port enables act as
// after the pair-link start-up (which no unit test runs: dsw_initialization_done_set), and the
// unit is detached (and device 0 a DIR56218 again) after each test.
class UnitTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { managerUp(); }
    void SetUp() override {
        unitDown();
        clearMessages();
        dsw_initialization_done_set(1);
    }
    void TearDown() override {
        dsw_initialization_done_set(0);
        unitDown();
        soc_cm_device[0].dev_id = 0xb218;
        sal_boot_flags_set(0);
    }
    soc_control_t *soc() { return SOC_CONTROL(0); }
    soc_info_t &info() { return SOC_INFO(0); }
};

}  // namespace soctest

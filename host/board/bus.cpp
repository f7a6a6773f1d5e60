// The board's address map: device windows registered by the device models, and the two RAM
// windows. Inside an overlap the narrower window wins, so a small window (the CPLD) lies over the
// end of a large one (the boot flash) in whatever order they were mapped; of two equal windows
// the later wins (a test's model over the board's).
#include "host/board/bus.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "host/board/board.h"
#include "host/os/internal/host_kernel.h"

namespace board {
namespace {

struct Mapping {
    uintptr_t base;
    uint32_t size;
    Device *dev;
    std::string name;
    uint64_t id;
};

std::shared_mutex mapLock;
// Widest first, equal windows in mapping order: searched from the end, the first window that
// holds an address is the one that answers.
std::vector<Mapping> mappings;
uint64_t nextMappingId = 1;

uint64_t addMapping(uintptr_t base, uint32_t size, Device *dev, const char *name) {
    std::unique_lock<std::shared_mutex> g(mapLock);
    uint64_t id = nextMappingId++;
    auto at = std::find_if(mappings.begin(), mappings.end(),
                           [size](const Mapping &m) { return m.size < size; });
    mappings.insert(at, {base, size, dev, name ? name : "", id});
    return id;
}
// Bus errors are rare: a lock (not a 64-bit atomic, which the 32-bit target lacks) is cheap here.
std::mutex errorLock;
uint64_t busErrors;

void countBusError() {
    std::lock_guard<std::mutex> g(errorLock);
    ++busErrors;
}

bool inside(uintptr_t addr, int width, uintptr_t base, uint64_t size) {
    return addr >= base && uint64_t(addr - base) + uint64_t(width) <= size;
}

// Host pointer of a RAM access of `width` bytes at target address `addr`, or null.
uint8_t *ramAt(uintptr_t addr, int width) {
    if (inside(addr, width, KSEG0_BASE, BOARD_RAM_SIZE) ||
        inside(addr, width, KSEG1_BASE, BOARD_RAM_SIZE))
        return static_cast<uint8_t *>(ram_target_to_host(addr));
    return nullptr;
}

// MIPS address-error exceptions of a load and of a store.
constexpr int kVecAddressLoad = 4, kVecAddressStore = 5;

// A misaligned access traps on the target CPU, whatever the host does: a task takes the
// address-error exception (its hooks run and it is suspended). Outside a task it is only counted.
void misaligned(int vector) {
    countBusError();
    if (!intContext() && taskIdSelf() != 0) host::raiseException(taskIdSelf(), vector, nullptr);
}

uint32_t busRead(uintptr_t addr, int width) {
    uint32_t value = 0xFFFFFFFFu >> (32 - 8 * width);
    bool ok = false;
    host::BusAccess access;
    if (addr % unsigned(width) == 0) {
        std::shared_lock<std::shared_mutex> g(mapLock);
        for (auto m = mappings.rbegin(); m != mappings.rend(); ++m) {
            if (inside(addr, width, m->base, m->size)) {
                value = m->dev->read(uint32_t(addr - m->base), width);
                ok = true;
                break;
            }
        }
        if (!ok) {
            if (uint8_t *p = ramAt(addr, width)) {
                // RAM holds bytes in memory order; a word reads as the CPU loads it.
                if (width == 1) value = *p;
                if (width == 2) {
                    uint16_t v;
                    std::memcpy(&v, p, 2);
                    value = v;
                }
                if (width == 4) std::memcpy(&value, p, 4);
                ok = true;
            }
        }
    }
    access.end();
    if (addr % unsigned(width) != 0)
        misaligned(kVecAddressLoad);
    else if (!ok)
        countBusError();
    host::preemptionPoint();
    return value;
}

void busWrite(uintptr_t addr, uint32_t value, int width) {
    bool ok = false;
    host::BusAccess access;
    if (addr % unsigned(width) == 0) {
        std::shared_lock<std::shared_mutex> g(mapLock);
        for (auto m = mappings.rbegin(); m != mappings.rend(); ++m) {
            if (inside(addr, width, m->base, m->size)) {
                m->dev->write(uint32_t(addr - m->base), value, width);
                ok = true;
                break;
            }
        }
        if (!ok) {
            if (uint8_t *p = ramAt(addr, width)) {
                if (width == 1) *p = uint8_t(value);
                if (width == 2) {
                    uint16_t v = uint16_t(value);
                    std::memcpy(p, &v, 2);
                }
                if (width == 4) std::memcpy(p, &value, 4);
                ok = true;
            }
        }
    }
    access.end();
    if (addr % unsigned(width) != 0)
        misaligned(kVecAddressStore);
    else if (!ok)
        countBusError();
    host::preemptionPoint();
}

}  // namespace

void mapDevice(uintptr_t base, uint32_t size, Device *dev, const char *name) {
    addMapping(base, size, dev, name);
}

void unmapDevice(Device *dev) {
    std::unique_lock<std::shared_mutex> g(mapLock);
    std::erase_if(mappings, [dev](const Mapping &m) { return m.dev == dev; });
}

ScopedMapping::ScopedMapping(uintptr_t base, uint32_t size, Device *dev, const char *name)
    : id_(addMapping(base, size, dev, name)) {}

ScopedMapping::~ScopedMapping() {
    std::unique_lock<std::shared_mutex> g(mapLock);
    std::erase_if(mappings, [this](const Mapping &m) { return m.id == id_; });
}

uint64_t busErrorCount() {
    std::lock_guard<std::mutex> g(errorLock);
    return busErrors;
}

}  // namespace board

uint8_t hw_read8(uintptr_t addr) {
    return uint8_t(board::busRead(addr, 1));
}
uint16_t hw_read16(uintptr_t addr) {
    return uint16_t(board::busRead(addr, 2));
}
uint32_t hw_read32(uintptr_t addr) {
    return board::busRead(addr, 4);
}
void hw_write8(uintptr_t addr, uint8_t value) {
    board::busWrite(addr, value, 1);
}
void hw_write16(uintptr_t addr, uint16_t value) {
    board::busWrite(addr, value, 2);
}
void hw_write32(uintptr_t addr, uint32_t value) {
    board::busWrite(addr, value, 4);
}

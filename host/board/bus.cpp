// The board's address map: device windows registered by the device models, and the two RAM
// windows. Inside an overlap the narrower window wins, so a small window (the CPLD) lies over the
// end of a large one (the boot flash) in whatever order they were mapped; of two equal windows
// the later wins (a test's model over the board's).
#include "host/board/bus.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The membarrier commands are enumerators, not macros: the header's presence tells.
#if __has_include(<linux/membarrier.h>) && defined(SYS_membarrier)
#include <linux/membarrier.h>
#define QEL_HAVE_MEMBARRIER 1
#endif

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

bool inside(uintptr_t addr, uint64_t width, uintptr_t base, uint64_t size) {
    return addr >= base && uint64_t(addr - base) + width <= size;
}

// Widest first, equal windows in mapping order: searched from the end, the first window that
// holds an address is the one that answers.
using Table = std::vector<Mapping>;

// A published table: the mappings, and for each whether it answers every address it holds (no
// window searched before it overlaps it), so that a thread's last such window is tried first.
struct Published {
    Table maps;
    std::vector<uint8_t> whole;
    uint64_t generation = 0;  // unique to each table published (from 1)
};

// Accesses read the map without a lock, as the map changes seldom (a model's construction, a
// test's fixture): each thread marks itself inside an access, and a change publishes a new table,
// then waits until no other thread is still inside an access that may use the old one (a device
// taken off the map is not used once the change returns). The change carries the memory barrier
// that orders a reader's mark before its load of the table (a process-wide barrier where the host
// has one; else every access fences).
struct Reader {
    // Odd while the thread is inside an access: one more at the outermost access's start and end.
    alignas(64) std::atomic<uint32_t> mark{0};  // 32 bits: the target has no 64-bit atomics
    uint32_t depth = 0;                         // the thread's own
    bool asymmetric = false;  // a change's process-wide barrier orders the mark: no fence here
    // The thread's last window that answers every address it holds, in the table of that
    // generation: an access to the same device finds it without a search.
    uint64_t lastGeneration = ~uint64_t(0);  // none yet
    size_t last = 0;
};

// Constant-initialised or never destroyed: devices map and threads end at any time, before
// and after this file's statics.
constinit std::mutex mapLock;  // the table's pointer when it changes, and the list of readers
constinit const Published kEmpty;
constinit std::atomic<const Published *> table{&kEmpty};  // kEmpty: nothing mapped yet
constinit uint64_t nextMappingId = 1;
constinit uint64_t nextGeneration = 1;  // with changeLock held

std::vector<std::shared_ptr<Reader>> &readers() {
    static auto *r = new std::vector<std::shared_ptr<Reader>>;
    return *r;
}

constinit std::mutex changeLock;  // one change at a time

bool processBarrierOk() {
#ifdef QEL_HAVE_MEMBARRIER
    static const bool ok =
        syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return ok;
#else
    return false;
#endif
}

void processBarrier() {
#ifdef QEL_HAVE_MEMBARRIER
    if (processBarrierOk()) {
        syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
        return;
    }
#endif
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// This thread's mark, listed while the thread lives; after its first access the thread finds it
// through a plain pointer (no initialisation check per access).
constinit thread_local Reader *tlsReader = nullptr;

struct ReaderSlot {
    std::shared_ptr<Reader> r = std::make_shared<Reader>();
    ReaderSlot() {
        r->asymmetric = processBarrierOk();
        std::lock_guard<std::mutex> g(mapLock);
        readers().push_back(r);
    }
    ~ReaderSlot() {
        tlsReader = nullptr;
        std::lock_guard<std::mutex> g(mapLock);
        std::erase(readers(), r);
    }
};

Reader &myReader() {
    if (Reader *r = tlsReader) return *r;
    thread_local ReaderSlot slot;
    tlsReader = slot.r.get();
    return *slot.r;
}

// Inside an access: the table it reads stays alive and its devices mapped.
class MapReader {
  public:
    MapReader() : r_(myReader()) {
        if (r_.depth++ == 0)
            r_.mark.store(r_.mark.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (r_.asymmetric)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        else
            std::atomic_thread_fence(std::memory_order_seq_cst);
        table_ = table.load(std::memory_order_acquire);
    }
    ~MapReader() {
        if (--r_.depth == 0)
            r_.mark.store(r_.mark.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    MapReader(const MapReader &) = delete;
    MapReader &operator=(const MapReader &) = delete;
    // The window that answers an access of `width` bytes at `addr`, or null.
    const Mapping *find(uintptr_t addr, int width) {
        const Table &maps = table_->maps;
        if (r_.lastGeneration == table_->generation) {
            const Mapping &m = maps[r_.last];
            if (inside(addr, width, m.base, m.size)) return &m;
        }
        for (size_t i = maps.size(); i-- > 0;) {
            const Mapping &m = maps[i];
            if (!inside(addr, width, m.base, m.size)) continue;
            if (table_->whole[i]) {
                r_.lastGeneration = table_->generation;
                r_.last = i;
            }
            return &m;
        }
        return nullptr;
    }
    // The window that answers every address of [addr, addr + count), or null: the first window
    // (the narrowest) that overlaps the range must hold it all.
    const Mapping *findRange(uintptr_t addr, size_t count) {
        const Table &maps = table_->maps;
        for (size_t i = maps.size(); i-- > 0;) {
            const Mapping &m = maps[i];
            if (addr + count <= m.base || addr >= m.base + uint64_t(m.size)) continue;
            return inside(addr, count, m.base, m.size) ? &m : nullptr;
        }
        return nullptr;
    }

  private:
    Reader &r_;
    const Published *table_;
};

// `change` applied to a copy of the table and published; the old table is freed once no other
// thread can be inside an access that read it. Changes come one at a time.
template <typename Change>
void changeMap(Change change) {
    myReader();  // listed before the lock is taken
    std::lock_guard<std::mutex> one(changeLock);
    std::vector<std::pair<std::shared_ptr<Reader>, uint32_t>> others;
    const Published *old;
    {
        std::lock_guard<std::mutex> g(mapLock);
        const Published *now = table.load(std::memory_order_relaxed);
        auto *next = new Published;
        next->maps = now->maps;
        change(next->maps);
        const Table &maps = next->maps;
        next->whole.assign(maps.size(), 1);
        for (size_t i = 0; i < maps.size(); ++i) {
            for (size_t j = i + 1; j < maps.size(); ++j) {
                if (maps[j].base < maps[i].base + uint64_t(maps[i].size) &&
                    maps[i].base < maps[j].base + uint64_t(maps[j].size))
                    next->whole[i] = 0;
            }
        }
        next->generation = nextGeneration++;
        old = table.exchange(next, std::memory_order_acq_rel);
    }
    processBarrier();
    {
        std::lock_guard<std::mutex> g(mapLock);
        Reader *self = &myReader();
        for (const auto &r : readers())
            if (r.get() != self) others.emplace_back(r, r->mark.load(std::memory_order_acquire));
    }
    // A thread inside an access then may hold the old table: until that access ends.
    for (const auto &[r, mark] : others)
        while (mark % 2 != 0 && r->mark.load(std::memory_order_acquire) == mark)
            std::this_thread::yield();
    if (old != &kEmpty) delete old;
}

uint64_t addMapping(uintptr_t base, uint32_t size, Device *dev, const char *name) {
    uint64_t id = 0;
    changeMap([&](Table &t) {
        id = nextMappingId++;
        auto at =
            std::find_if(t.begin(), t.end(), [size](const Mapping &m) { return m.size < size; });
        t.insert(at, {base, size, dev, name ? name : "", id});
    });
    return id;
}

template <typename Pred>
void removeMappings(Pred pred) {
    changeMap([&](Table &t) { std::erase_if(t, pred); });
}
// Bus errors are rare: a lock (not a 64-bit atomic, which the 32-bit target lacks) is cheap here.
std::mutex errorLock;
uint64_t busErrors;

void countBusError() {
    std::lock_guard<std::mutex> g(errorLock);
    ++busErrors;
}

// Host pointer of a RAM access of `width` bytes at target address `addr`, or null.
uint8_t *ramAt(uintptr_t addr, int width) {
    if (inside(addr, width, KSEG0_BASE, BOARD_RAM_SIZE) ||
        inside(addr, width, KSEG1_BASE, BOARD_RAM_SIZE))
        return static_cast<uint8_t *>(ram_target_to_host(addr));
    return nullptr;
}

// RAM's part of an access that no window answers; false outside RAM. Out of line, as are the
// failures below: a device's access passes them by.
[[gnu::noinline]] bool ramRead(uintptr_t addr, int width, uint32_t *value) {
    uint8_t *p = ramAt(addr, width);
    if (p == nullptr) return false;
    // RAM holds bytes in memory order; a word reads as the CPU loads it.
    if (width == 1) *value = *p;
    if (width == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        *value = v;
    }
    if (width == 4) std::memcpy(value, p, 4);
    return true;
}

[[gnu::noinline]] bool ramWrite(uintptr_t addr, int width, uint32_t value) {
    uint8_t *p = ramAt(addr, width);
    if (p == nullptr) return false;
    if (width == 1) *p = uint8_t(value);
    if (width == 2) {
        uint16_t v = uint16_t(value);
        std::memcpy(p, &v, 2);
    }
    if (width == 4) std::memcpy(p, &value, 4);
    return true;
}

// MIPS address-error exceptions of a load and of a store.
constexpr int kVecAddressLoad = 4, kVecAddressStore = 5;

// An access that failed, once it ended: a misaligned one traps on the target CPU, whatever the
// host does, so a task takes the address-error exception `vector` (its hooks run and it is
// suspended); outside a task it is only counted, as is an access that nothing answered.
[[gnu::noinline]] void failed(bool aligned, int vector) {
    countBusError();
    if (!aligned && !intContext() && taskIdSelf() != 0)
        host::raiseException(taskIdSelf(), vector, nullptr);
}

template <int W>
uint32_t busRead(uintptr_t addr) {
    uint32_t value = 0xFFFFFFFFu >> (32 - 8 * W);
    bool ok = false;
    host::BusAccess access;
    const bool aligned = (addr & uintptr_t(W - 1)) == 0;
    if (aligned) {
        MapReader g;
        if (const Mapping *m = g.find(addr, W)) {
            value = m->dev->read(uint32_t(addr - m->base), W);
            ok = true;
        } else {
            ok = ramRead(addr, W, &value);
        }
    }
    access.end();
    if (!ok) failed(aligned, kVecAddressLoad);
    host::preemptionPoint();
    return value;
}

template <int W>
void busWrite(uintptr_t addr, uint32_t value) {
    bool ok = false;
    host::BusAccess access;
    const bool aligned = (addr & uintptr_t(W - 1)) == 0;
    if (aligned) {
        MapReader g;
        if (const Mapping *m = g.find(addr, W)) {
            m->dev->write(uint32_t(addr - m->base), value, W);
            ok = true;
        } else {
            ok = ramWrite(addr, W, value);
        }
    }
    access.end();
    if (!ok) failed(aligned, kVecAddressStore);
    host::preemptionPoint();
}

}  // namespace

void mapDevice(uintptr_t base, uint32_t size, Device *dev, const char *name) {
    addMapping(base, size, dev, name);
}

void unmapDevice(Device *dev) {
    removeMappings([dev](const Mapping &m) { return m.dev == dev; });
}

ScopedMapping::ScopedMapping(uintptr_t base, uint32_t size, Device *dev, const char *name)
    : id_(addMapping(base, size, dev, name)) {}

ScopedMapping::~ScopedMapping() {
    removeMappings([this](const Mapping &m) { return m.id == id_; });
}

uint64_t busErrorCount() {
    std::lock_guard<std::mutex> g(errorLock);
    return busErrors;
}

}  // namespace board

bool hw_probe(uintptr_t addr, int width) {
    if ((width != 1 && width != 2 && width != 4) || (addr & uintptr_t(width - 1)) != 0)
        return false;
    {
        board::MapReader g;
        if (g.find(addr, width) != nullptr) return true;
    }
    return board::ramAt(addr, width) != nullptr;
}

void hw_read_bytes(uintptr_t addr, void *dst, size_t count) {
    auto *d = static_cast<uint8_t *>(dst);
    if (count == 0) return;
    bool copied = false;
    {
        host::BusAccess access;
        if (count <= UINT32_MAX) {
            board::MapReader g;
            if (const board::Mapping *m = g.findRange(addr, count))
                copied = m->dev->readBytes(uint32_t(addr - m->base), d, uint32_t(count));
        }
        access.end();
    }
    if (copied) {
        host::preemptionPoint();
        return;
    }
    while (count > 0 && (addr & 3) != 0) {
        *d++ = hw_read8(addr++);
        --count;
    }
    for (; count >= 4; d += 4, addr += 4, count -= 4) {
        uint32_t w = hw_read32(addr);
        d[0] = uint8_t(w >> 24);
        d[1] = uint8_t(w >> 16);
        d[2] = uint8_t(w >> 8);
        d[3] = uint8_t(w);
    }
    for (; count > 0; --count) *d++ = hw_read8(addr++);
}

uint8_t hw_read8(uintptr_t addr) {
    return uint8_t(board::busRead<1>(addr));
}
uint16_t hw_read16(uintptr_t addr) {
    return uint16_t(board::busRead<2>(addr));
}
uint32_t hw_read32(uintptr_t addr) {
    return board::busRead<4>(addr);
}
void hw_write8(uintptr_t addr, uint8_t value) {
    board::busWrite<1>(addr, value);
}
void hw_write16(uintptr_t addr, uint16_t value) {
    board::busWrite<2>(addr, value);
}
void hw_write32(uintptr_t addr, uint32_t value) {
    board::busWrite<4>(addr, value);
}

// Board RAM: one anonymous shared-memory object mapped twice, as the cached and the uncached view.
// The object outlives a warm restart of qelsim: its descriptor is handed to the new image.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/board/board.h"
#include "host/board/bus.h"

namespace board {
namespace {

std::mutex ramLock;
int memFd = -1;
bool kept = false;  // a warm restart handed the RAM on

[[noreturn]] void fail(const char *what) {
    throw std::runtime_error(std::string("board RAM: ") + what + ": " + std::strerror(errno));
}

// The lab bench's look at board RAM: "ram ADDR [LEN]" shows bytes, "ram ADDR = TEXT" stores a
// text and its terminator. ADDR is a target address in either RAM window or a physical one.
std::string ramCommand(const std::vector<std::string> &words);
std::string busCommand(const std::vector<std::string> &words);

const ControlCommand kRam{
    "ram", "ADDR [LEN] | ADDR = TEXT",
    "board RAM bytes in hexadecimal (ADDR in either RAM window, 0x80000000 or 0xA0000000, or "
    "physical; LEN 1 to 4096, default 16); with = the text and its terminator are stored there",
    ramCommand};
const ControlCommand kBus{"bus", "ADDR [VALUE]",
                          "reads or writes a 32-bit word on the board's bus, as the CPU would",
                          busCommand};

std::string ramCommand(const std::vector<std::string> &words) {
    const std::string usage = kRam.usage();
    if (words.size() < 2) return usage;
    char *end = nullptr;
    unsigned long long addr = std::strtoull(words[1].c_str(), &end, 0);
    if (*end != 0) return usage;
    uint32_t phys;
    if (addr >= KSEG0_BASE && addr < KSEG0_BASE + BOARD_RAM_SIZE)
        phys = uint32_t(addr - KSEG0_BASE);
    else if (addr >= KSEG1_BASE && addr < KSEG1_BASE + BOARD_RAM_SIZE)
        phys = uint32_t(addr - KSEG1_BASE);
    else if (addr < BOARD_RAM_SIZE)
        phys = uint32_t(addr);
    else
        return "error: not a RAM address: " + words[1];
    uint8_t *ram = static_cast<uint8_t *>(ram_phys_to_uncached(phys));
    if (ram == nullptr) return "error: no board RAM";
    if (words.size() >= 3 && words[2] == "=") {
        std::string text;
        for (size_t i = 3; i < words.size(); ++i) text += (i > 3 ? " " : "") + words[i];
        if (text.size() + 1 > BOARD_RAM_SIZE - phys) return "error: past the end of RAM";
        std::memcpy(ram, text.c_str(), text.size() + 1);
        return "";
    }
    unsigned long len = 16;
    if (words.size() == 3) {
        len = std::strtoul(words[2].c_str(), &end, 0);
        if (*end != 0 || len == 0 || len > 4096) return "error: LEN is 1 to 4096";
    } else if (words.size() != 2) {
        return usage;
    }
    len = std::min<unsigned long>(len, BOARD_RAM_SIZE - phys);
    std::string out;
    char hex[4];
    for (unsigned long i = 0; i < len; ++i) {
        std::snprintf(hex, sizeof hex, i ? " %02x" : "%02x", ram[i]);
        out += hex;
    }
    return out;
}

// The lab bench's probe of the address map: "bus ADDR" reads a 32-bit word, "bus ADDR VALUE"
// writes one, as the CPU would (devices and RAM alike).
std::string busCommand(const std::vector<std::string> &words) {
    const std::string usage = kBus.usage();
    if (words.size() != 2 && words.size() != 3) return usage;
    char *end = nullptr;
    unsigned long long addr = std::strtoull(words[1].c_str(), &end, 0);
    if (*end != 0 || addr > 0xFFFFFFFFull || addr % 4 != 0) return usage;
    if (words.size() == 3) {
        unsigned long long value = std::strtoull(words[2].c_str(), &end, 0);
        if (*end != 0 || value > 0xFFFFFFFFull) return usage;
        hw_write32(uintptr_t(addr), uint32_t(value));
        return "";
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", hw_read32(uintptr_t(addr)));
    return text;
}

uint8_t *mapView(int fd) {
    void *p = mmap(nullptr, BOARD_RAM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) fail("mmap");
    return static_cast<uint8_t *>(p);
}

// Zeroes the memory by giving its pages back: cheaper than writing 128 MB.
void clearMemory(int fd) {
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, BOARD_RAM_SIZE) != 0) fail("clear");
}

}  // namespace

void ramInit(bool clear, int inheritedFd) {
    std::lock_guard<std::mutex> g(ramLock);
    if (memFd < 0) {
        if (inheritedFd >= 0) {
            // A warm restart: the memory of the image before. Keep it out of further children
            // until a restart hands it on again.
            memFd = inheritedFd;
            kept = !clear;
            fcntl(memFd, F_SETFD, FD_CLOEXEC);
            if (lseek(memFd, 0, SEEK_END) != off_t(BOARD_RAM_SIZE)) clearMemory(memFd);
        } else {
            memFd = memfd_create("qel-board-ram", MFD_CLOEXEC);
            if (memFd < 0) fail("memfd_create");
            if (ftruncate(memFd, BOARD_RAM_SIZE) != 0) fail("ftruncate");
            clear = false;  // new memory is zero
        }
        uint8_t *cached = mapView(memFd);
        ramViewsSet(cached, mapView(memFd));
        controlRegister(kRam);
        controlRegister(kBus);
    }
    if (clear) clearMemory(memFd);
}

bool ramKept() {
    std::lock_guard<std::mutex> g(ramLock);
    return kept;
}

int ramFd() {
    std::lock_guard<std::mutex> g(ramLock);
    return memFd;
}

}  // namespace board

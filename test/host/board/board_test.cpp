// The simulated board: the address map, board RAM and its views, the board folder, and the
// control channel over a real socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/board/board.h"
#include "host/board/bus.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "host/os/kernel/vxlib.h"
#include "test/support/test_kernel.h"

namespace {

namespace fs = std::filesystem;

// A device that records its accesses and answers reads with a tag and the offset.
class Probe : public board::Device {
  public:
    explicit Probe(uint32_t tag) : tag_(tag) {}
    uint32_t read(uint32_t offset, int width) override {
        last = {offset, width};
        return tag_ | offset;
    }
    void write(uint32_t offset, uint32_t value, int width) override {
        last = {offset, width};
        written[offset] = value;
    }
    std::pair<uint32_t, int> last{~0u, 0};
    std::map<uint32_t, uint32_t> written;

  private:
    uint32_t tag_;
};

// A fresh, empty folder under the test's temporary directory, removed afterwards.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/qel-board-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

std::string fileContents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The Bus tests lay their windows out as the board's, moved to addresses the board never maps:
// its own devices (the SoC, the CPLD), once a test has attached them, stay for the program.
constexpr uintptr_t at(uintptr_t boardAddress) {
    return boardAddress - 0x08000000u;
}

// Inside an overlap the narrower window answers, whichever was mapped first.
TEST(Bus, TheNarrowerWindowWinsInsideTheOverlapInEitherOrder) {
    for (bool flashFirst : {true, false}) {
        SCOPED_TRACE(flashFirst ? "flash first" : "CPLD first");
        Probe flash(0xF0000000), cpld(0xC0000000);
        auto mapFlash = [&] { board::mapDevice(at(0xBC000000), 0x02000000, &flash, "flash"); };
        auto mapCpld = [&] { board::mapDevice(at(0xBDFFFF00), 0x100, &cpld, "cpld"); };
        if (flashFirst) {
            mapFlash();
            // Alone the flash answers there: an access that found it does not keep it once a
            // narrower window lies over it.
            EXPECT_EQ(hw_read32(at(0xBDFFFF10)), 0xF1FFFF10u);
        }
        mapCpld();
        if (!flashFirst) mapFlash();

        EXPECT_EQ(hw_read32(at(0xBC000010)), 0xF0000010u);
        EXPECT_EQ(hw_read32(at(0xBDFFFEFC)), 0xF1FFFEFCu);  // flash just below the CPLD
        EXPECT_EQ(hw_read8(at(0xBDFFFF10)), uint8_t(0x10));
        EXPECT_EQ(cpld.last, std::make_pair(0x10u, 1));
        hw_write16(at(0xBDFFFF22), 0xBEEF);
        EXPECT_EQ(cpld.written[0x22], 0xBEEFu);
        EXPECT_TRUE(flash.written.empty());

        board::unmapDevice(&cpld);
        EXPECT_EQ(hw_read32(at(0xBDFFFF10)), 0xF1FFFF10u);  // the flash shows through again
        board::unmapDevice(&flash);
    }
}

// A memory-like device: big-endian loads of its bytes, and copies in one go while `asMemory`.
class Memory : public board::Device {
  public:
    explicit Memory(size_t size) : bytes(size) {
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 1);
    }
    uint32_t read(uint32_t offset, int width) override {
        ++loads;
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v = v << 8 | bytes[offset + uint32_t(i)];
        return v;
    }
    void write(uint32_t, uint32_t, int) override {}
    bool readBytes(uint32_t offset, uint8_t *dst, uint32_t count) override {
        if (!asMemory) return false;
        ++copies;
        std::memcpy(dst, bytes.data() + offset, count);
        return true;
    }
    std::vector<uint8_t> bytes;
    bool asMemory = true;
    int loads = 0, copies = 0;
};

// A copy gives the bytes in address order, whether the window copies them in one go or answers
// load by load (bytes to a word boundary, words, bytes); a narrower window inside the range
// answers its own addresses.
TEST(Bus, ACopyOutOfAWindowGivesItsBytesInAddressOrder) {
    constexpr uintptr_t kBase = at(0xBC000000);
    Memory mem(0x10000);
    board::ScopedMapping map(kBase, 0x10000, &mem, "memory");
    struct Case {
        uint32_t offset, count;
        int loads;  // answered load by load
    } cases[] = {{0, 16, 4}, {3, 13, 4}, {1, 2, 2}, {6, 7, 4}, {0xFFF0, 16, 4}};
    for (bool asMemory : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << asMemory << " " << c.offset << " " << c.count);
            mem.asMemory = asMemory;
            mem.loads = mem.copies = 0;
            std::vector<uint8_t> got(c.count, 0);
            hw_read_bytes(kBase + c.offset, got.data(), got.size());
            EXPECT_EQ(got, std::vector<uint8_t>(mem.bytes.begin() + c.offset,
                                                mem.bytes.begin() + c.offset + c.count));
            EXPECT_EQ(mem.copies, asMemory ? 1 : 0);
            EXPECT_EQ(mem.loads, asMemory ? 0 : c.loads);
        }
    }
    Probe over(0xC0000000);
    board::ScopedMapping narrow(kBase + 0x100, 0x10, &over, "over");
    mem.asMemory = true;
    mem.copies = 0;
    std::vector<uint8_t> got(0x20, 0);
    hw_read_bytes(kBase + 0xF0, got.data(), got.size());
    EXPECT_EQ(mem.copies, 0);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 0x10),
              std::vector<uint8_t>(mem.bytes.begin() + 0xF0, mem.bytes.begin() + 0x100));
    EXPECT_EQ(got[0x10], 0xC0);  // the narrower window's first word, 0xC0000000
    EXPECT_EQ(over.last, std::make_pair(0xCu, 4));
    hw_read_bytes(kBase + 0xE0, got.data(), 0x20);  // ends where the narrower window starts
    EXPECT_EQ(mem.copies, 1);
}

// A fixture's model over a window of the board's own size answers while its scope lasts; then
// the board's device does again. A scope undoes only its own mapping of a device.
TEST(Bus, AScopedMappingLiesOverTheBoardOnlyWhileItLasts) {
    Probe soc(0x50000000), model(0x70000000);
    board::mapDevice(at(0xB8000000), 0x100, &soc, "soc");
    {
        board::ScopedMapping over(at(0xB8000000), 0x100, &model, "test soc");
        EXPECT_EQ(hw_read32(at(0xB8000004)), 0x70000004u);
        {
            board::ScopedMapping again(at(0xB8001000), 0x100, &soc, "soc again");
            EXPECT_EQ(hw_read32(at(0xB8001008)), 0x50000008u);
        }
        EXPECT_EQ(hw_read32(at(0xB8001008)), 0xFFFFFFFFu);  // that mapping is gone, the first stays
        EXPECT_EQ(hw_read32(at(0xB8000004)), 0x70000004u);
    }
    EXPECT_EQ(hw_read32(at(0xB8000004)), 0x50000004u);
    board::unmapDevice(&soc);
    EXPECT_EQ(hw_read32(at(0xB8000004)), 0xFFFFFFFFu);
}

// Accesses on other threads go on while windows come and go: once an unmap returns, no access is
// inside the device nor reaches it again, and the windows left answer throughout.
TEST(Bus, AnUnmappedDeviceIsLeftByEveryAccessBeforeTheUnmapReturns) {
    struct Slow : board::Device {
        std::atomic<int> inside{0};
        std::atomic<uint32_t> calls{0};
        uint32_t read(uint32_t offset, int) override {
            inside.fetch_add(1);
            calls.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            inside.fetch_sub(1);
            return 0x60000000u | offset;
        }
        void write(uint32_t, uint32_t, int) override {}
    };
    Probe fixed(0x30000000);
    board::mapDevice(at(0xB8100000), 0x100, &fixed, "fixed");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                uint32_t v = hw_read32(at(0xB8200010));
                if (v != 0x60000010u && v != 0xFFFFFFFFu) wrong.fetch_add(1);
                if (hw_read32(at(0xB8100004)) != 0x30000004u) wrong.fetch_add(1);
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        Slow slow;
        board::mapDevice(at(0xB8200000), 0x100, &slow, "slow");
        while (slow.calls.load() < 2) std::this_thread::yield();
        board::unmapDevice(&slow);
        EXPECT_EQ(slow.inside.load(), 0) << "round " << round;
        uint32_t calls = slow.calls.load();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        EXPECT_EQ(slow.calls.load(), calls) << "round " << round;
    }
    stop.store(true);
    for (std::thread &t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    board::unmapDevice(&fixed);
}

TEST(Bus, UnmappedOrMisalignedAccessIsABusError) {
    Probe dev(0);
    board::mapDevice(at(0xB8000000), 0x100, &dev, "soc");
    uint64_t before = board::busErrorCount();
    EXPECT_EQ(hw_read8(at(0xB7000000)), 0xFFu);
    EXPECT_EQ(hw_read16(at(0xB7000000)), 0xFFFFu);
    EXPECT_EQ(hw_read32(at(0xB8000100)), 0xFFFFFFFFu);  // one past the window
    // Misaligned words outside any task (a task takes an address error, below).
    std::thread outside([] {
        EXPECT_EQ(hw_read32(at(0xB80000FE)), 0xFFFFFFFFu);  // straddles its end
        EXPECT_EQ(hw_read32(at(0xB8000002)), 0xFFFFFFFFu);
    });
    host::blockingHostCall([&] { outside.join(); });
    hw_write32(at(0xB7000000), 1);
    EXPECT_EQ(board::busErrorCount() - before, 6u);
    EXPECT_TRUE(dev.written.empty());
    board::unmapDevice(&dev);
}

// The memory probe answers a fault for an address where nothing answers (outside RAM and every
// window) or a misaligned one, without an access or a bus error; a device window answers.
TEST(Bus, MemoryProbeFaultsWhereNothingAnswers) {
    Probe dev(0x50000000u);
    board::mapDevice(at(0xB8000000), 0x100, &dev, "soc");
    const uint64_t before = board::busErrorCount();
    auto probe = [](uintptr_t addr, int mode, int width, uint32_t *v) {
        return vxMemProbe(reinterpret_cast<char *>(addr), mode, width, reinterpret_cast<char *>(v));
    };
    uint32_t v = 0;
    EXPECT_EQ(probe(at(0xB8000010), VX_READ, 4, &v), OK);
    EXPECT_EQ(v, 0x50000010u);
    v = 0x1234;
    EXPECT_EQ(probe(at(0xB8000020), VX_WRITE, 4, &v), OK);
    EXPECT_EQ(dev.written[0x20], 0x1234u);
    uint8_t b = 0;
    EXPECT_EQ(vxMemProbe(reinterpret_cast<char *>(at(0xB8000031)), VX_READ, 1,
                         reinterpret_cast<char *>(&b)),
              OK);
    EXPECT_EQ(b, 0x31);
    const uintptr_t ram = KSEG0_BASE + BOARD_RAM_SIZE - 64;  // RAM's own reads: the DMA tests
    dev.written.clear();
    for (uintptr_t addr : {uintptr_t(0), at(0xB8000100), at(0xB7000000),
                           uintptr_t(KSEG0_BASE + BOARD_RAM_SIZE), ram + 2}) {
        SCOPED_TRACE(addr);
        EXPECT_EQ(probe(addr, VX_READ, 4, &v), ERROR);
        EXPECT_EQ(probe(addr, VX_WRITE, 4, &v), ERROR);
    }
    EXPECT_EQ(probe(at(0xB8000010), VX_READ, 3, &v), ERROR);  // no such width
    EXPECT_EQ(probe(at(0xB8000010), 2, 4, &v), ERROR);        // no such mode
    EXPECT_EQ(board::busErrorCount(), before);
    EXPECT_TRUE(dev.written.empty());
    board::unmapDevice(&dev);
}

// The target CPU traps a misaligned access whatever the host does: a task that makes one takes
// the address-error exception (load 4, store 5) at that access, and nothing is written.
TEST(Bus, MisalignedAccessOfATaskIsAnAddressError) {
    static std::vector<std::pair<TASK_ID, int>> seen;
    static bool added = false;  // hooks stay for the program: add it once
    if (!added) excHookAdd([](TASK_ID tid, int vector, void *) { seen.emplace_back(tid, vector); });
    added = true;
    Probe dev(0);
    board::mapDevice(at(0xB8000000), 0x100, &dev, "soc");
    struct Case {
        const char *what;
        std::function<void()> access;
        int vector;
    };
    const Case cases[] = {
        {"word store", [] { hw_write32(at(0xB8000002), 1); }, 5},
        {"halfword store", [] { hw_write16(at(0xB8000011), 1); }, 5},
        {"word load", [] { (void)hw_read32(at(0xB8000001)); }, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        std::atomic<bool> after{false};
        TASK_ID t = qeltest::spawn("tMisalign", 50, [&] {
            c.access();
            after = true;  // never reached: the task stays suspended at the access
        });
        ASSERT_NE(t, ERROR);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], std::make_pair(t, c.vector));
        TASK_DESC d;
        ASSERT_EQ(taskInfoGet(t, &d), OK);
        EXPECT_NE(d.td_status & TASK_SUSPEND, 0);
        EXPECT_FALSE(after);
        taskDelete(t);
    }
    EXPECT_TRUE(dev.written.empty());
    board::unmapDevice(&dev);
}

class Ram : public ::testing::Test {
  protected:
    void SetUp() override { board::ramInit(false); }
};

TEST_F(Ram, TwoViewsOfOneMemory) {
    uint8_t *c = board::ramCached();
    uint8_t *u = board::ramUncached();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(u, nullptr);
    EXPECT_NE(c, u);
    c[0x1234] = 0x5A;
    EXPECT_EQ(u[0x1234], 0x5A);
    u[BOARD_RAM_SIZE - 1] = 0xA5;
    EXPECT_EQ(c[BOARD_RAM_SIZE - 1], 0xA5);

    // The descriptor a warm restart hands on reaches the same memory.
    void *other = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, board::ramFd(), 0x1000);
    ASSERT_NE(other, MAP_FAILED);
    EXPECT_EQ(static_cast<uint8_t *>(other)[0x234], 0x5A);
    munmap(other, 4096);
}

TEST_F(Ram, ConversionsBetweenViewsAndAddresses) {
    uint8_t *c = board::ramCached();
    uint8_t *u = board::ramUncached();
    const uint32_t phys = 0x00700;
    EXPECT_EQ(ram_phys_to_cached(phys), c + phys);
    EXPECT_EQ(ram_phys_to_uncached(phys), u + phys);
    EXPECT_EQ(ram_to_phys(c + phys), phys);
    EXPECT_EQ(ram_to_phys(u + phys), phys);
    EXPECT_EQ(ram_cached_to_uncached(c + phys), u + phys);
    EXPECT_EQ(ram_uncached_to_cached(u + phys), c + phys);
    EXPECT_EQ(ram_cached_to_uncached(u + phys), u + phys);  // already uncached
    EXPECT_EQ(ram_target_to_host(0x80000700u), c + phys);
    EXPECT_EQ(ram_target_to_host(0xA0000700u), u + phys);
    EXPECT_EQ(ram_host_to_target_cached(u + phys), 0x80000700u);

    // Outside the RAM.
    int notRam = 0;
    EXPECT_EQ(ram_phys_to_cached(BOARD_RAM_SIZE), nullptr);
    EXPECT_EQ(ram_phys_to_uncached(BOARD_RAM_SIZE), nullptr);
    EXPECT_EQ(ram_to_phys(&notRam), 0xFFFFFFFFu);
    EXPECT_EQ(ram_to_phys(c + BOARD_RAM_SIZE), 0xFFFFFFFFu);
    EXPECT_EQ(ram_cached_to_uncached(&notRam), nullptr);
    EXPECT_EQ(ram_target_to_host(0x80000000u + BOARD_RAM_SIZE), nullptr);
    EXPECT_EQ(ram_target_to_host(0xB8000000u), nullptr);
    EXPECT_EQ(ram_host_to_target_cached(&notRam), 0u);

    EXPECT_TRUE(ram_contains(c, BOARD_RAM_SIZE));
    EXPECT_TRUE(ram_contains(u + BOARD_RAM_SIZE - 4, 4));
    EXPECT_FALSE(ram_contains(u + BOARD_RAM_SIZE - 4, 5));
    EXPECT_FALSE(ram_contains(&notRam, 1));
}

TEST_F(Ram, BusReachesRamInMemoryOrder) {
    uint8_t *c = board::ramCached();
    const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(c + 0x2000, bytes, 4);
    uint32_t asLoaded;
    std::memcpy(&asLoaded, bytes, 4);
    uint16_t halfLoaded;
    std::memcpy(&halfLoaded, bytes + 2, 2);
    EXPECT_EQ(hw_read32(0x80002000u), asLoaded);
    EXPECT_EQ(hw_read32(0xA0002000u), asLoaded);
    EXPECT_EQ(hw_read16(0xA0002002u), halfLoaded);
    EXPECT_EQ(hw_read8(0x80002001u), 0x22);

    hw_write32(0xA0002010u, 0xCAFEF00Du);
    uint32_t back;
    std::memcpy(&back, c + 0x2010, 4);
    EXPECT_EQ(back, 0xCAFEF00Du);
    hw_write8(0x80002013u, 0x99);
    EXPECT_EQ(c[0x2013], 0x99);
}

TEST_F(Ram, ColdStartClearsWarmKeeps) {
    uint8_t *c = board::ramCached();
    c[0x700] = 'n';
    board::ramInit(false);
    EXPECT_EQ(c[0x700], 'n');
    board::ramInit(true);
    EXPECT_EQ(board::ramCached(), c);  // the views stay where they are
    EXPECT_EQ(c[0x700], 0);
    EXPECT_EQ(board::ramUncached()[0x700], 0);
}

TEST(Folder, NewFileHasExactSizeAndFactoryFillAndWritesPersist) {
    TempDir tmp;
    std::string dir = tmp.path + "/boards/one";  // made with its parents
    ASSERT_TRUE(board::setFolder(dir));
    EXPECT_TRUE(fs::is_directory(dir));

    bool created = false;
    uint8_t *flash = board::mapFile("flash.bin", 256 * 1024, 0xFF, &created);
    ASSERT_NE(flash, nullptr);
    EXPECT_TRUE(created);
    std::string disk = fileContents(dir + "/flash.bin");
    ASSERT_EQ(disk.size(), 256u * 1024u);
    EXPECT_EQ(disk.find_first_not_of('\xFF'), std::string::npos);

    // A store is in the file at once: what a killed process leaves behind.
    std::memcpy(flash + 100, "QEL", 3);
    EXPECT_EQ(fileContents(dir + "/flash.bin").substr(100, 3), "QEL");
    EXPECT_EQ(board::mapFile("flash.bin", 256 * 1024, 0xFF), flash);

    // A second board on the same file sees the stored contents and fills nothing.
    ASSERT_TRUE(board::setFolder(tmp.path + "/boards/one/"));
    uint8_t *again = board::mapFile("flash.bin", 256 * 1024, 0x00, &created);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(created);
    EXPECT_EQ(std::memcmp(again + 100, "QEL", 3), 0);
    EXPECT_EQ(again[0], 0xFF);
    // The part and the folder's lock, both the owner's only, as is the new folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::exists(dir + "/.lock"));
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(dir + "/flash.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Folder, RefusesWrongSizesAndNamesOutsideTheFolder) {
    TempDir tmp;
    std::string dir = tmp.path + "/b";
    ASSERT_TRUE(board::setFolder(dir));
    { std::ofstream(dir + "/eeprom.bin", std::ios::binary) << "short"; }
    EXPECT_EQ(board::mapFile("eeprom.bin", 8192, 0xFF), nullptr);
    EXPECT_EQ(fileContents(dir + "/eeprom.bin"), "short");  // left as found

    for (const char *name : {"", "../escape.bin", "sub/x.bin", "..", "/tmp/abs.bin"})
        EXPECT_EQ(board::mapFile(name, 16, 0), nullptr) << name;
    EXPECT_FALSE(fs::exists(tmp.path + "/escape.bin"));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator()), 1);

    { std::ofstream(tmp.path + "/plain") << "x"; }
    EXPECT_FALSE(board::setFolder(tmp.path + "/plain"));  // a file, not a folder
}

// A client of the control channel: one command line out, one answer block back.
class ControlClient {
  public:
    explicit ControlClient(const std::string &path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        connected = connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~ControlClient() { close(fd_); }

    void send(const std::string &text) {
        ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }
    // The lines of the next answer block, up to its closing ".", unstuffed; "<timeout>" when none.
    std::vector<std::string> answer() {
        std::vector<std::string> lines;
        for (;;) {
            std::string line;
            if (!readLine(&line)) return {"<timeout>"};
            if (line == ".") return lines;
            if (line[0] == '.') line.erase(0, 1);
            lines.push_back(line);
        }
    }
    std::vector<std::string> ask(const std::string &line) {
        send(line + "\n");
        return answer();
    }
    bool connected = false;

  private:
    bool readLine(std::string *line) {
        for (;;) {
            size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                *line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return true;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) return false;
            char tmp[4096];
            ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
            if (n <= 0) return false;
            buf_.append(tmp, size_t(n));
        }
    }
    int fd_;
    std::string buf_;
};

class Control : public ::testing::Test {
  protected:
    void SetUp() override {
        path = tmp.path + "/control.sock";
        ASSERT_TRUE(board::controlListen(path));
    }
    void TearDown() override { board::controlStop(); }
    TempDir tmp;
    std::string path;
};

TEST_F(Control, HelpListsEveryCommandOneALine) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);  // the owner's bench only

    board::controlRegister("probe-help", "a command of this test",
                           [](const auto &) { return std::string("ok"); });
    ControlClient c(path);
    ASSERT_TRUE(c.connected);
    std::vector<std::string> help = c.ask("help");
    std::map<std::string, std::string> byName;
    for (const std::string &line : help) {
        std::istringstream in(line);
        std::string name, text;
        in >> name;
        std::getline(in >> std::ws, text);
        byName[name] = text;
    }
    EXPECT_EQ(byName.size(), help.size());
    for (const char *name : {"help", "tasks", "reset", "time-scale", "target-time", "probe-help"}) {
        ASSERT_TRUE(byName.count(name)) << name;
        EXPECT_FALSE(byName[name].empty()) << name;
    }
    EXPECT_EQ(byName["probe-help"], "a command of this test");
}

// help and each command's usage are made from the rows.
TEST_F(Control, HelpAndUsageComeFromTheRows) {
    board::controlRegister(
        {"probe-row", "A|B [N]", "a command of this test",
         [](const std::vector<std::string> &words) {
             return words.size() == 1
                        ? board::ControlCommand{"probe-row", "A|B [N]", "", nullptr}.usage()
                        : std::string("ok");
         }});
    EXPECT_EQ(board::controlExecute("probe-row"), "error: usage: probe-row A|B [N]");
    EXPECT_EQ(board::controlExecute("reset sideways"), "error: usage: reset cold|warm");
    std::istringstream help(board::controlExecute("help"));
    std::string line;
    for (const board::ControlCommand &c : board::controlCommands()) {
        ASSERT_TRUE(std::getline(help, line)) << c.word;
        std::istringstream in(line);
        std::string word, text;
        in >> word;
        std::getline(in >> std::ws, text);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(text, c.arguments.empty() ? c.help : c.arguments + ": " + c.help);
    }
    EXPECT_FALSE(std::getline(help, line)) << line;
}

TEST_F(Control, TasksShowsTheKernelTaskList) {
    SEM_ID sem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    TASK_ID tid = taskSpawn(
        "tCtlProbe", 123, 0, 8192,
        [](intptr_t s, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
           intptr_t, intptr_t) { return int(semTake(reinterpret_cast<SEM_ID>(s), WAIT_FOREVER)); },
        reinterpret_cast<intptr_t>(sem));
    ASSERT_NE(tid, ERROR);
    taskDelay(2);  // it runs and pends

    ControlClient c(path);
    std::vector<std::string> lines = c.ask("tasks");
    ASSERT_GE(lines.size(), 2u);
    std::istringstream head(lines[0]);
    std::vector<std::string> cols{std::istream_iterator<std::string>(head), {}};
    EXPECT_EQ(cols, (std::vector<std::string>{"NAME", "PRI", "STACK", "STATE"}));
    bool found = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::vector<std::string> w{std::istream_iterator<std::string>(in), {}};
        ASSERT_EQ(w.size(), 4u) << lines[i];
        if (w[0] == "tCtlProbe") {
            found = true;
            EXPECT_EQ(w[1], "123");
            EXPECT_EQ(w[2], "8192");
            EXPECT_EQ(w[3], "PEND");
        }
    }
    EXPECT_TRUE(found);
    semGive(sem);
    taskDelay(2);
    semDelete(sem);
}

TEST_F(Control, FramingOfAnswersAndErrors) {
    board::controlRegister("probe-echo", "echoes its words", [](const auto &words) {
        std::string out;
        for (size_t i = 1; i < words.size(); ++i) out += words[i] + "\n";
        return out;
    });
    ControlClient a(path), b(path);
    ASSERT_TRUE(a.connected);
    ASSERT_TRUE(b.connected);

    // Lines that begin with "." survive the framing; two lines in one send get two answers.
    a.send("probe-echo .hidden . plain\r\nprobe-echo second\n");
    EXPECT_EQ(a.answer(), (std::vector<std::string>{".hidden", ".", "plain"}));
    EXPECT_EQ(a.answer(), (std::vector<std::string>{"second"}));

    // A line split across sends is one command; another client is served meanwhile.
    a.send("probe-ec");
    EXPECT_EQ(b.ask("time-scale")[0], [] {
        char t[32];
        std::snprintf(t, sizeof t, "%g", host::timeScale());
        return std::string(t);
    }());
    a.send("ho joined\n");
    {
        // Target time as seconds and nine decimals, between two reads of the clock.
        const uint64_t before = host::targetNanos();
        std::vector<std::string> t = b.ask("target-time");
        const uint64_t after = host::targetNanos();
        ASSERT_EQ(t.size(), 1u);
        unsigned long long sec = 0, frac = 0;
        int used = 0;
        ASSERT_EQ(std::sscanf(t[0].c_str(), "%llu.%9llu%n", &sec, &frac, &used), 2) << t[0];
        EXPECT_EQ(size_t(used), t[0].size()) << t[0];
        EXPECT_EQ(t[0].size() - t[0].find('.'), 10u) << t[0];
        const uint64_t ns = sec * 1000000000ull + frac;
        EXPECT_LE(before, ns);
        EXPECT_LE(ns, after);
    }
    EXPECT_EQ(a.answer(), (std::vector<std::string>{"joined"}));

    EXPECT_EQ(a.ask(""), std::vector<std::string>{});
    // A factor sets the scale; a malformed or out-of-range one changes nothing.
    const double scaleWas = host::timeScale();
    {
        const double was = scaleWas;
        EXPECT_EQ(a.ask("time-scale 7.5"), std::vector<std::string>{"7.5"});
        EXPECT_EQ(host::timeScale(), 7.5);
        host::setTimeScale(was);
    }
    for (const char *bad :
         {"no-such-command", "reset", "reset lukewarm", "tasks extra", "target-time now",
          "time-scale 0", "time-scale -2", "time-scale 101", "time-scale 2x", "time-scale 1 2"}) {
        std::vector<std::string> ans = a.ask(bad);
        ASSERT_EQ(ans.size(), 1u) << bad;
        EXPECT_EQ(ans[0].rfind("error: ", 0), 0u) << bad << ": " << ans[0];
    }
    EXPECT_EQ(host::timeScale(), scaleWas);
    EXPECT_EQ(board::pendingReset(), board::ResetCause::none);

    std::vector<std::string> tooLong = a.ask(std::string(10000, 'x'));
    ASSERT_EQ(tooLong.size(), 1u);
    EXPECT_EQ(tooLong[0], "error: line too long");
    EXPECT_EQ(a.ask("probe-echo still")[0], "still");  // the client is still served
}

TEST(ControlSocket, ReplacesAStaleSocketButNothingElse) {
    TempDir tmp;
    std::string path = tmp.path + "/ctl";
    { std::ofstream(path) << "precious"; }
    EXPECT_FALSE(board::controlListen(path));
    EXPECT_EQ(fileContents(path), "precious");
    fs::remove(path);

    // A socket left by a process that is gone.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(stale);
    ASSERT_TRUE(board::controlListen(path));
    ControlClient c(path);
    EXPECT_EQ(c.ask("reset")[0].rfind("error: ", 0), 0u);
    board::controlStop();
    EXPECT_FALSE(fs::exists(path));

    // A socket that another board serves is left to it.
    int live = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(live, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(live, 1), 0);
    EXPECT_FALSE(board::controlListen(path));
    EXPECT_TRUE(fs::exists(path));
    close(live);
}

}  // namespace

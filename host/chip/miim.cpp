// The MIIM engine, its buses and the hardware link scanner.
#include "host/chip/miim.h"

#include <chrono>
#include <cstdio>

#include "host/chip/chip.h"
#include "host/chip/chip_layout.h"
#include "host/chip/cmic.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

namespace L = layout;
namespace ctrl = layout::CMIC_SCHAN_CTRL;
namespace param = layout::CMIC_MIIM_PARAM;
namespace address = layout::CMIC_MIIM_ADDRESS;

constexpr uint32_t kLinkStatusChange = 8;  // the latch of CMIC_SCHAN_CTRL the scanner sets
// Cap on log_: frame() drops the oldest line once a new one makes the count 4097, so the log holds
// the latest 4096 transactions.
constexpr size_t kLogMax = 4096;

// Indexed by port / 4: 16 words of four ports cover ports 0-63, one byte per port with the lowest
// port in the low byte. Port 13 is word 3 (15_12), bits 8-12.
constexpr uint32_t kAddrMaps[16] = {
    L::CMIC_MIIM_EXT_PHY_ADDR_MAP_3_0::offset,   L::CMIC_MIIM_EXT_PHY_ADDR_MAP_7_4::offset,
    L::CMIC_MIIM_EXT_PHY_ADDR_MAP_11_8::offset,  L::CMIC_MIIM_EXT_PHY_ADDR_MAP_15_12::offset,
    L::CMIC_MIIM_EXT_PHY_ADDR_MAP_19_16::offset, L::CMIC_MIIM_EXT_PHY_ADDR_MAP_23_20::offset,
    L::CMIC_MIIM_EXT_PHY_ADDR_MAP_27_24::offset, L::CMIC_MIIM_EXT_PHY_ADDR_MAP_31_28::offset,
    L::CMIC_MIIM_EXT_PHY_ADDR_MAP_35_32::offset, L::CMIC_MIIM_EXT_PHY_ADDR_MAP_39_36::offset,
    L::CMIC_MIIM_EXT_PHY_ADDR_MAP_43_40::offset, L::CMIC_MIIM_EXT_PHY_ADDR_MAP_47_44::offset,
    L::CMIC_MIIM_EXT_PHY_ADDR_MAP_51_48::offset, L::CMIC_MIIM_EXT_PHY_ADDR_MAP_55_52::offset,
    L::CMIC_MIIM_EXT_PHY_ADDR_MAP_59_56::offset, L::CMIC_MIIM_EXT_PHY_ADDR_MAP_63_60::offset,
};

// Turns a span of target time into host time for the scanner's wait. With a time scale of 2,
// 1,000,000 target ns become 500,000 host ns; with 0.5 they become 2,000,000.
uint64_t hostNanosOf(uint64_t targetNs) {
    return uint64_t(double(targetNs) / host::timeScale());
}

}  // namespace

const char *mdioBusName(MdioBus bus) {
    // The order must follow the values of MdioBus, which index this table directly.
    static const char *const names[] = {"external0", "external1", "internal0", "internal1"};
    return names[int(bus)];
}

// Claims six register words of the CMIC and listens on the control word, which stays the
// S-channel's. Each bus slot gets an EmptyPhy, so frame() and powerOn() can call through the
// pointer without a null check.
MiimEngine::MiimEngine(CmicCore &cmic) : cmic_(cmic) {
    cmic.map(param::offset, 4, this);
    cmic.map(L::CMIC_MIIM_READ_DATA::offset, 4, this);
    cmic.map(address::offset, 4, this);
    cmic.map(L::CMIC_SCAN_PORTS::offset, 4, this);
    cmic.map(L::CMIC_SCAN_PORTS_HI::offset, 4, this);
    cmic.map(L::CMIC_LINK_STAT::offset, 4, this);
    cmic.map(L::CMIC_LINK_STAT_HI::offset, 4, this);
    cmic.listen(ctrl::offset, this);
    for (auto &bus : buses_) {
        for (Fitted &f : bus) f.phy = std::make_shared<EmptyPhy>();
    }
    // The thread starts last, when the words it reads are set. Its loop takes m_ first, so it
    // cannot look at them before the constructor is done with the lock.
    std::lock_guard<std::mutex> g(m_);
    resetWords();
    scanner_ = std::thread([this] { scanLoop(); });
}

MiimEngine::~MiimEngine() {
    {
        std::lock_guard<std::mutex> g(m_);
        // Set under m_ so that the scanner cannot test stop_, miss the notify and then sleep on.
        // The join comes before joinLate(), and both before the members go, as the thread and a
        // late answer use this object.
        stop_ = true;
    }
    cv_.notify_all();
    scanner_.join();
    joinLate();
}

// Replaces whatever was fitted at that slot. The address wraps to 5 bits, so 33 lands on 1. The
// count rises after the slot is filled, and its release order pairs with the acquire in fits(): a
// caller that sees the new count and asks phyAt() gets the new PHY.
void MiimEngine::attach(MdioBus bus, int addr, std::shared_ptr<Phy> phy, int port) {
    std::lock_guard<std::mutex> g(m_);
    buses_[int(bus)][addr & 31] = Fitted{std::move(phy), port};
    fits_.fetch_add(1, std::memory_order_acq_rel);
}

// Hands out a shared pointer, so the PHY stays alive for the caller even if attach() replaces it
// meanwhile.
std::shared_ptr<Phy> MiimEngine::phyAt(MdioBus bus, int addr) {
    std::lock_guard<std::mutex> g(m_);
    return buses_[int(bus)][addr & 31].phy;
}

int MiimEngine::portAt(MdioBus bus, int addr) {
    std::lock_guard<std::mutex> g(m_);
    return buses_[int(bus)][addr & 31].port;
}

void MiimEngine::resetWords() {
    param_ = cmicResetValue(param::offset);
    readData_ = cmicResetValue(L::CMIC_MIIM_READ_DATA::offset);
    address_ = cmicResetValue(address::offset);
    scanPorts_[0] = scanPorts_[1] = 0;
    linkStat_[0] = linkStat_[1] = 0;
    // With this off the scanner thread goes back to waiting at its next turn of the loop, until
    // software sets MIIM_LINK_SCAN_EN again.
    scanEnabled_ = false;
}

void MiimEngine::powerOn() {
    // A late answer from before the power cycle must not set MIIM_OP_DONE after it, so it is taken
    // back before the words are reset.
    joinLate();
    std::vector<std::shared_ptr<Phy>> phys;
    {
        std::lock_guard<std::mutex> g(m_);
        resetWords();
        counts_ = Counts{};
        log_.clear();
        logging_ = false;
        hang_ = late_ = 0;
        failPort_.clear();
        scanBusyFault_ = false;
        for (auto &bus : buses_) {
            for (Fitted &f : bus) phys.push_back(f.phy);
        }
    }
    // The PHYs are gathered under the lock but powered on after it is released, so no PHY code
    // runs here with m_ held. The shared pointers in the list keep them alive meanwhile.
    for (auto &p : phys) p->powerOn();
}

// Resets the register words alone; counts, log and pending faults stay, unlike in powerOn().
void MiimEngine::cmicReset() {
    std::lock_guard<std::mutex> g(m_);
    resetWords();
}

uint32_t MiimEngine::readWord(uint32_t offset) {
    std::lock_guard<std::mutex> g(m_);
    switch (offset) {
        case param::offset:
            return param_;
        case L::CMIC_MIIM_READ_DATA::offset:
            return readData_;
        case address::offset:
            return address_;
        case L::CMIC_SCAN_PORTS::offset:
            return scanPorts_[0];
        case L::CMIC_SCAN_PORTS_HI::offset:
            return scanPorts_[1];
        case L::CMIC_LINK_STAT::offset:
            return linkStat_[0];
        case L::CMIC_LINK_STAT_HI::offset:
            return linkStat_[1];
        default:
            return 0;
    }
}

// Stores without the read-only check of writeWord(), so it can also set READ_DATA and the link
// status words. Starting a transaction or switching the scanner is left to writeWord().
void MiimEngine::setWord(uint32_t offset, uint32_t value) {
    if (offset == ctrl::offset) return;  // the S-channel's word
    std::lock_guard<std::mutex> g(m_);
    switch (offset) {
        case param::offset:
            param_ = value;
            return;
        case L::CMIC_MIIM_READ_DATA::offset:
            readData_ = value;
            return;
        case address::offset:
            address_ = value;
            return;
        case L::CMIC_SCAN_PORTS::offset:
            scanPorts_[0] = value;
            return;
        case L::CMIC_SCAN_PORTS_HI::offset:
            scanPorts_[1] = value;
            return;
        case L::CMIC_LINK_STAT::offset:
            linkStat_[0] = value;
            return;
        case L::CMIC_LINK_STAT_HI::offset:
            linkStat_[1] = value;
            return;
        default:
            return;
    }
}

void MiimEngine::writeWord(uint32_t offset, uint32_t value) {
    if (offset != ctrl::offset) {
        if (offset == L::CMIC_MIIM_READ_DATA::offset || offset == L::CMIC_LINK_STAT::offset ||
            offset == L::CMIC_LINK_STAT_HI::offset) {
            return;  // read-only
        }
        setWord(offset, value);
        return;
    }
    // A bit command on CMIC_SCHAN_CTRL (the S-channel keeps the bits; the engine acts on them).
    uint32_t bit = ctrl::BIT_POS.get(value);
    bool set = ctrl::BIT_VAL.get(value);
    // Both values of this bit matter, on and off. The two start bits below act on a set and ignore
    // a clear, so the engine's own clearing of a start bit starts nothing.
    if (bit == ctrl::MIIM_LINK_SCAN_EN.bp) {
        enableScan(set);
        return;
    }
    if (set && bit == ctrl::MIIM_RD_START.bp) start(false);
    if (set && bit == ctrl::MIIM_WR_START.bp) start(true);
}

// Takes m_ itself, so the caller must not hold it. Switching off blocks until the pass ends, so it
// must not be called from within a pass of the scanner thread, which would wait for itself.
void MiimEngine::enableScan(bool on) {
    std::unique_lock<std::mutex> g(m_);
    scanEnabled_ = on;
    if (on) {
        cv_.notify_all();
    } else {
        // The pass in progress finishes before the write returns; none starts after it.
        cv_.wait(g, [this] { return !scanning_; });
    }
}

// Runs one frame in three steps: pick the PHY and count under m_, call the PHY without the lock,
// then log under m_ again. The copied pointer keeps the PHY alive if attach() swaps the slot in
// between. Software transactions and scanner reads share this path.
uint16_t MiimEngine::frame(MdioBus bus, int addr, bool c45, bool write, int dev, int reg,
                           uint16_t data, bool scanner) {
    std::shared_ptr<Phy> phy;
    bool failed = false;
    {
        std::lock_guard<std::mutex> g(m_);
        const Fitted &f = buses_[int(bus)][addr & 31];
        phy = f.phy;
        ++counts_.transactions[int(bus)][c45 ? 1 : 0];
        // A failing transaction is still counted above, but the PHY never sees it, so a failed
        // write changes nothing there. Scanner reads neither fail nor use up the count. With a
        // count of 2, two software frames fail and the second erases the entry.
        if (!scanner && f.port >= 0) {
            auto it = failPort_.find(f.port);
            if (it != failPort_.end() && it->second > 0) {
                failed = true;
                if (--it->second == 0) failPort_.erase(it);
            }
        }
    }
    uint16_t v = 0xffff;
    bool answered = false;
    if (!failed) {
        if (c45) {
            answered = write ? phy->write45(dev, reg, data) : phy->read45(dev, reg, &v);
        } else {
            answered = write ? phy->write22(reg, data) : phy->read22(reg, &v);
        }
    }
    // Restores the pull-up value in case a PHY touched v without answering. A write returns 0xFFFF
    // too, answered or not.
    if (!answered || write) v = 0xffff;
    if (!scanner) {
        std::lock_guard<std::mutex> g(m_);
        if (logging_) {
            char line[128];
            if (c45) {
                std::snprintf(line, sizeof line, "%s c45 %s addr %d dev %d reg 0x%04x data 0x%04x",
                              write ? "write" : "read", mdioBusName(bus), addr & 31, dev, reg,
                              write ? data : v);
            } else {
                std::snprintf(line, sizeof line, "%s c22 %s addr %d reg 0x%02x data 0x%04x",
                              write ? "write" : "read", mdioBusName(bus), addr & 31, reg,
                              write ? data : v);
            }
            // A write is logged with the data sent, even when nothing answered; a read with the
            // value returned, 0xFFFF if none came.
            log_.push_back(line);
            if (log_.size() > kLogMax) log_.pop_front();
        }
    }
    return v;
}

// Takes a snapshot of the parameter and address words, runs the frame, then completes it now or
// later. Software that changes these words afterwards does not affect the transaction under way.
void MiimEngine::start(bool write) {
    uint32_t p, a;
    bool hang = false;
    uint32_t lateUsec = 0;
    {
        std::lock_guard<std::mutex> g(m_);
        p = param_;
        a = address_;
        if (scanEnabled_ || scanning_) ++counts_.startedWhileScanning;
        // Hang goes before late: while hang_ lasts, late_ is not used up. With both at 1, the
        // first transaction hangs and the second comes late.
        if (hang_ > 0) {
            --hang_;
            hang = true;
        } else if (late_ > 0) {
            --late_;
            lateUsec = lateUsec_;
        }
    }
    if (hang) return;  // the start bit stays, MIIM_OP_DONE never sets
    // The two select bits form the MdioBus value: INTERNAL_SEL 1 and HG_SEL 1 give 2 + 1 = 3,
    // Internal1.
    MdioBus bus = MdioBus((param::INTERNAL_SEL.get(p) ? 2 : 0) + param::HG_SEL.get(p));
    bool c45 = param::C45_SEL.get(p);
    int reg = c45 ? int(address::CLAUSE_45_REGADR.get(a)) : int(address::CLAUSE_22_REGADR.get(a));
    int dev = int(address::CLAUSE_45_DTYPE.get(a));
    // The frame runs here even when the answer is to come late, so a late read returns the value
    // the PHY had at the start, and a late write has already taken effect.
    uint16_t v = frame(bus, int(param::PHY_ID.get(p)), c45, write, dev, reg,
                       uint16_t(param::PHY_DATA.get(p)), false);
    uint32_t startBit = write ? ctrl::MIIM_WR_START.bp : ctrl::MIIM_RD_START.bp;
    if (lateUsec == 0) {
        cmic_.windowWrite(ctrl::offset, startBit, 4);
        // The start bit is cleared before MIIM_OP_DONE is set. For a write, READ_DATA is passed
        // back in, so complete() leaves its low 16 bits as they were.
        complete(write ? readWord(L::CMIC_MIIM_READ_DATA::offset) : v);
        return;
    }
    // A late answer is a device event at its target time: it comes before any tick due after it,
    // however late the host runs the model.
    uint64_t due = host::targetNanos() + uint64_t(lateUsec) * 1000;
    // The address of lateUsec_ serves as the key of the event; joinLate() cancels by the same key.
    host::deviceEventAt(&lateUsec_, due, [this, startBit, write, v] {
        cmic_.windowWrite(ctrl::offset, startBit, 4);
        complete(write ? readWord(L::CMIC_MIIM_READ_DATA::offset) : v);
    });
}

// The data is stored before MIIM_OP_DONE is raised, so software that polls the bit finds the new
// value. In a bit command 0x80 means set, and the bare bit number means clear.
void MiimEngine::complete(uint32_t readData) {
    {
        std::lock_guard<std::mutex> g(m_);
        readData_ = readData & 0xffff;
    }
    cmic_.windowWrite(ctrl::offset, 0x80 | ctrl::MIIM_OP_DONE.bp, 4);
}

void MiimEngine::joinLate() {
    host::deviceEventCancel(&lateUsec_);
}

// Holds m_ except while waiting and during the pass, which locks for itself. Each wake-up goes
// round the loop and tests stop_, the enable and the time again, so an early or spurious wake does
// no harm.
void MiimEngine::scanLoop() {
    uint64_t next = host::targetNanos();
    std::unique_lock<std::mutex> g(m_);
    while (!stop_) {
        if (!scanEnabled_) {
            cv_.wait(g, [this] { return stop_ || scanEnabled_; });
            // The schedule restarts at the moment of enabling, so the first pass runs at once and
            // idle time is not made up.
            next = host::targetNanos();
            continue;
        }
        uint64_t now = host::targetNanos();
        if (now < next) {
            // The wait is at least 1000 ns of host time, so a tiny remainder does not turn the
            // loop into a spin.
            cv_.wait_for(
                g, std::chrono::nanoseconds(std::max<uint64_t>(1000, hostNanosOf(next - now))));
            continue;
        }
        next += 1'000'000;  // a pass every 1 ms of target time
        // A scanner that fell behind drops the missed passes instead of running them in a burst.
        // With next at 5 ms and now at 9.4 ms, next becomes 6 ms, is still past, and so moves to
        // 10.4 ms.
        if (next < now) next = now + 1'000'000;
        scanning_ = true;
        g.unlock();
        scanPass();
        g.lock();
        scanning_ = false;
        // Wakes an enableScan(false) that waits for this pass to end.
        cv_.notify_all();
    }
}

// Reads one register per selected port and folds bit 2 into the link words. The ports, old status
// and address word are taken once, so a change during the pass counts from the next one.
void MiimEngine::scanPass() {
    cmic_.windowWrite(ctrl::offset, 0x80 | ctrl::MIIM_SCAN_BUSY.bp, 4);
    uint32_t ports[2], old[2], addr;
    {
        std::lock_guard<std::mutex> g(m_);
        ports[0] = scanPorts_[0];
        ports[1] = scanPorts_[1];
        old[0] = linkStat_[0];
        old[1] = linkStat_[1];
        addr = address_;
        ++counts_.scanPasses;
    }
    uint32_t maps[3][2] = {
        {cmic_.windowWord(L::CMIC_MIIM_INT_SEL_MAP::offset),
         cmic_.windowWord(L::CMIC_MIIM_INT_SEL_MAP_HI::offset)},
        {cmic_.windowWord(L::CMIC_MIIM_PORT_TYPE_MAP::offset),
         cmic_.windowWord(L::CMIC_MIIM_PORT_TYPE_MAP_HI::offset)},
        {cmic_.windowWord(L::CMIC_MIIM_PROTOCOL_MAP::offset),
         cmic_.windowWord(L::CMIC_MIIM_PROTOCOL_MAP_HI::offset)},
    };
    // Starts from the old status, so ports outside the scan keep their bits and cannot cause a
    // change.
    uint32_t stat[2] = {old[0], old[1]};
    uint32_t addrMap = 0;
    int addrMapIndex = -1;
    for (int port = 0; port < 64; ++port) {
        int w = port / 32;
        uint32_t bit = 1u << (port % 32);
        if (!(ports[w] & bit)) continue;
        // Up to four neighbouring ports share one map word, so it is read again just when the
        // group changes; -1 forces the first read.
        if (port / 4 != addrMapIndex) {
            addrMapIndex = port / 4;
            addrMap = cmic_.windowWord(kAddrMaps[addrMapIndex]);
        }
        int phyAddr = int(addrMap >> (8 * (port % 4)) & 0x1f);
        MdioBus bus = MdioBus(((maps[0][w] & bit) ? 2 : 0) + ((maps[1][w] & bit) ? 1 : 0));
        bool c45 = maps[2][w] & bit;
        int reg = c45 ? int(address::CLAUSE_45_REGADR.get(addr))
                      : int(address::CLAUSE_22_REGADR.get(addr));
        uint16_t v =
            frame(bus, phyAddr, c45, false, int(address::CLAUSE_45_DTYPE.get(addr)), reg, 0, true);
        // An unanswered read gives 0xFFFF, whose bit 2 is set, so such a port shows link. Port 37
        // is bit 5 of word 1.
        stat[w] = (v & 0x4) ? stat[w] | bit : stat[w] & ~bit;
    }
    bool changed;
    bool busyHeld;
    {
        std::lock_guard<std::mutex> g(m_);
        // The new status is stored before the change is latched below, so software woken by the
        // latch reads the new words.
        linkStat_[0] = stat[0];
        linkStat_[1] = stat[1];
        changed = stat[0] != old[0] || stat[1] != old[1];
        busyHeld = scanBusyFault_;
    }
    if (!busyHeld) cmic_.windowWrite(ctrl::offset, ctrl::MIIM_SCAN_BUSY.bp, 4);
    if (changed) cmic_.windowWrite(ctrl::offset, 0x80 | kLinkStatusChange, 4);
}

MiimEngine::Counts MiimEngine::counts() {
    std::lock_guard<std::mutex> g(m_);
    return counts_;
}

void MiimEngine::setLogging(bool on) {
    std::lock_guard<std::mutex> g(m_);
    logging_ = on;
}

bool MiimEngine::logging() {
    std::lock_guard<std::mutex> g(m_);
    return logging_;
}

std::vector<std::string> MiimEngine::log() {
    std::lock_guard<std::mutex> g(m_);
    // A copy, oldest line first, so the caller can walk it while new transactions are logged.
    return {log_.begin(), log_.end()};
}

void MiimEngine::clearLog() {
    std::lock_guard<std::mutex> g(m_);
    log_.clear();
}

void MiimEngine::hang(int count) {
    std::lock_guard<std::mutex> g(m_);
    // Replaces what was left of an earlier count rather than adding to it, as do failPort() and
    // late(); a count of 0 disarms.
    hang_ = count;
}

void MiimEngine::failPort(int port, int count) {
    std::lock_guard<std::mutex> g(m_);
    failPort_[port] = count;
}

void MiimEngine::late(uint32_t usec, int count) {
    std::lock_guard<std::mutex> g(m_);
    lateUsec_ = usec;
    late_ = count;
}

void MiimEngine::scanBusy(bool on) {
    {
        std::lock_guard<std::mutex> g(m_);
        scanBusyFault_ = on;
    }
    // Sets or clears the bit at once, without waiting for a pass. While the flag is on, scanPass()
    // leaves out its own clear at the end.
    cmic_.windowWrite(ctrl::offset, (on ? 0x80 : 0) | ctrl::MIIM_SCAN_BUSY.bp, 4);
}

void MiimEngine::clearFaults() {
    bool busy;
    {
        std::lock_guard<std::mutex> g(m_);
        hang_ = late_ = 0;
        failPort_.clear();
        busy = scanBusyFault_;
    }
    // Called after the lock is released, because scanBusy() takes m_ itself and the mutex is not
    // recursive. An answer already scheduled late still comes at its time.
    if (busy) scanBusy(false);
}

// Each entry holds a word, its argument form, a help text and a handler that returns the
// confirmation, or nullopt for arguments it rejects. The handlers capture this, so they must not
// outlive the engine.
std::vector<FaultWord> MiimEngine::faultWords() {
    return {
        {"miim-hang", "[N]",
         "the next N MDIO transactions (default 1) never complete (MIIM_OP_DONE never sets)",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             std::optional<int> n = countArgument(a);
             if (!n) return std::nullopt;
             hang(*n);
             return "miim-hang " + std::to_string(*n);
         }},
        {"miim-fail", "PORT [N]",
         "the next N MDIO transactions (default 1) to the PHYs of chip port PORT get no answer "
         "(reads 0xFFFF)",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             uint32_t port;
             if (a.empty() || a.size() > 2 || !parseNumber(a[0], &port) || port > 63) {
                 return std::nullopt;
             }
             // The arguments after the port form the count: for "5 3", a[0] is port 5 and the rest
             // gives 3, so three transactions fail.
             std::optional<int> n = countArgument({a.begin() + 1, a.end()});
             if (!n) return std::nullopt;
             failPort(int(port), *n);
             return "miim-fail port " + a[0] + " " + std::to_string(*n);
         }},
        {"miim-late", "USEC [N]",
         "the next N MDIO transactions (default 1) complete USEC microseconds of target time late",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             uint32_t usec;
             // Zero is refused because start() takes a delay of 0 as an answer on time.
             if (a.empty() || a.size() > 2 || !parseNumber(a[0], &usec) || usec == 0 ||
                 usec > 100'000'000) {
                 return std::nullopt;
             }
             std::optional<int> n = countArgument({a.begin() + 1, a.end()});
             if (!n) return std::nullopt;
             late(usec, *n);
             return "miim-late " + a[0] + " " + std::to_string(*n);
         }},
        {"scan-busy", "on|off", "the link scanner's MIIM_SCAN_BUSY stays set (or is released)",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             if (a.size() != 1 || (a[0] != "on" && a[0] != "off")) return std::nullopt;
             scanBusy(a[0] == "on");
             return "scan-busy " + a[0];
         }},
        {"phy-lb-nolink", "PORT", "the PHYs of chip port PORT bring no link in loopback",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             uint32_t port;
             if (a.size() != 1 || !parseNumber(a[0], &port) || port > 63) return std::nullopt;
             bool any = false;
             // m_ is held while the slots are walked, so attach() cannot change them meanwhile. A
             // port with no PHY fitted is rejected like a bad argument.
             std::lock_guard<std::mutex> g(m_);
             for (auto &bus : buses_) {
                 for (Fitted &f : bus) {
                     if (f.port == int(port)) {
                         f.phy->setLoopbackNoLink(true);
                         any = true;
                     }
                 }
             }
             if (!any) return std::nullopt;
             return "phy-lb-nolink port " + a[0];
         }},
    };
}

}  // namespace chip

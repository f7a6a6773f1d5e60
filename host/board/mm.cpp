// The chassis management module as the lab bench plays it (control command "mm"): it writes its
// section of the VPD EEPROM (bay record, address request, its MAC address) as the other master on
// the VPD segment, and sets and reads its request and status bits in the CPLD.
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/board/i2c.h"
#include "host/os/internal/host_kernel.h"

namespace board {
namespace {

constexpr uint32_t kMMSection = 2048, kMMSectionEnd = 3072;
constexpr uint32_t kMethod = 2054, kNewIp = 2055, kBayIndex = 2311, kBayRecords = 2328;
constexpr uint32_t kBayRecordSize = 26, kMMMac = 2750;

constexpr uint8_t kCtlPortsEnabled = 0x10, kCtlDefaultIp = 0x40;  // register 0x40
constexpr uint8_t kXctlNewIp = 0x04;                              // register 0x4C
constexpr uint8_t kStatIpApplied = 0x04, kStatPostDone = 0x40;    // register 0x44
constexpr uint32_t kRegXctl = 0x4C, kRegTemp3 = 0x60, kRegTemp4 = 0x64;

// The command's row; its handler is set where the module is made.
const ControlCommand kCommand{
    "mm",
    "[ports on|off | default-ip on|off | new-ip ADDR MASK GATEWAY [METHOD] | new-ip off | bay "
    "INDEX BAY TFLAG SUBTYPE | mac XX:XX:XX:XX:XX:XX | write OFF BYTE... | read OFF [LEN]]",
    "the management module's view: its request bits, whether it applied an address (CPLD 0x44 bit "
    "0x04), the three CPLD registers, what it holds (ports, default-ip and new-ip as last asked, "
    "asked again after each restart of the module once its start-up sets POST complete, CPLD 0x44 "
    "bit 0x40; resend none, waiting, sending or done), the temperatures it wrote at 0x60 and "
    "0x64, and this module's bay record; ports and default-ip set or clear CPLD 0x40 bit 0x10 "
    "(external ports enabled) or 0x40 (use the default address); new-ip writes the method byte "
    "(default 1) and the "
    "new address record into the VPD's management section, then sets CPLD 0x4C bit 0x04 (off "
    "clears it); bay writes the bay index and that bay record (bay, T flag, chassis subtype); mac "
    "writes the module's MAC address (VPD 2750); write and read reach the management section "
    "(hexadecimal offsets 800 to bff) and any VPD bytes",
    nullptr};
const std::string kUsage = kCommand.usage();

bool parseUnsigned(const std::string &text, int base, unsigned long max, unsigned long *out) {
    if (text.empty()) return false;
    char *end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, base);
    if (*end != 0 || v > max) return false;
    *out = v;
    return true;
}

bool parseIp(const std::string &text, uint32_t *out) {
    in_addr a;
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    *out = ntohl(a.s_addr);
    return true;
}

bool parseMac(const std::string &text, uint8_t mac[6]) {
    unsigned b[6];
    char extra;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5], &extra) != 6)
        return false;
    for (int i = 0; i < 6; ++i) mac[i] = uint8_t(b[i]);
    return true;
}

std::string hex2(unsigned v) {
    char t[8];
    std::snprintf(t, sizeof t, "0x%02x", v);
    return t;
}

class MgmtModule {
  public:
    MgmtModule(I2cBus &bus, Cpld &cpld) : bus_(bus), cpld_(cpld) {}

    std::string control(const std::vector<std::string> &w) {
        uint8_t *vpd = vpdMemory();
        if (w.size() == 1) return report(vpd);
        if (vpd == nullptr && w[1] != "ports" && w[1] != "default-ip")
            return "error: the VPD EEPROM is unusable";
        bool on = w.size() == 3 && w[2] == "on";
        bool off = w.size() == 3 && w[2] == "off";
        if (w[1] == "ports" && (on || off)) {
            holdBit(kCtlPortsEnabled, on);
            setBit(Cpld::kRegMMStatus, kCtlPortsEnabled, on);
            return std::string("ports ") + (on ? "on" : "off");
        }
        if (w[1] == "default-ip" && (on || off)) {
            holdBit(kCtlDefaultIp, on);
            setBit(Cpld::kRegMMStatus, kCtlDefaultIp, on);
            return std::string("default-ip ") + (on ? "on" : "off");
        }
        if (w[1] == "new-ip" && off) {
            {
                std::lock_guard<std::mutex> g(m_);
                held_.newIp = false;
            }
            setBit(kRegXctl, kXctlNewIp, false);
            return "new-ip off";
        }
        if (w[1] == "new-ip" && (w.size() == 5 || w.size() == 6)) {
            Requests::NewIp ip;
            unsigned long method = 1;
            for (int i = 0; i < 3; ++i) {
                if (!parseIp(w[2 + i], &ip.rec[i])) return kUsage;
            }
            if (w.size() == 6 && !parseUnsigned(w[5], 0, 0xFF, &method)) return kUsage;
            ip.method = uint8_t(method);
            {
                std::lock_guard<std::mutex> g(m_);
                held_.newIp = true;
                held_.ip = ip;
            }
            sendNewIp(vpd, ip);
            return "new-ip requested";
        }
        if (w[1] == "bay" && w.size() == 6) {
            unsigned long k, bay, t, sub;
            if (!parseUnsigned(w[2], 0, 0xFF, &k) || !parseUnsigned(w[3], 0, 0xFF, &bay) ||
                !parseUnsigned(w[4], 0, 0xFF, &t) || !parseUnsigned(w[5], 0, 0xFF, &sub))
                return kUsage;
            uint32_t at = kBayRecords + kBayRecordSize * uint32_t(k);
            if (at + kBayRecordSize > kVpdSize) return "error: bay record beyond the VPD";
            bus_.locked([&] {
                vpd[kBayIndex] = uint8_t(k);
                vpd[at] = uint8_t(bay);
                vpd[at + 8] = uint8_t(t);
                vpd[at + 9] = uint8_t(sub);
            });
            return "bay record " + std::to_string(k) + " written";
        }
        if (w[1] == "mac" && w.size() == 3) {
            uint8_t mac[6];
            if (!parseMac(w[2], mac)) return kUsage;
            bus_.locked([&] { std::copy(mac, mac + 6, vpd + kMMMac); });
            return "mac written";
        }
        if (w[1] == "write" && w.size() >= 4) {
            unsigned long off;
            if (!parseUnsigned(w[2], 16, kVpdSize, &off) || off < kMMSection ||
                off + (w.size() - 3) > kMMSectionEnd)
                return "error: offsets 800 to bff (hex), inside the management section";
            std::vector<uint8_t> bytes;
            for (size_t i = 3; i < w.size(); ++i) {
                unsigned long b;
                if (!parseUnsigned(w[i], 16, 0xFF, &b)) return kUsage;
                bytes.push_back(uint8_t(b));
            }
            bus_.locked([&] { std::copy(bytes.begin(), bytes.end(), vpd + off); });
            return std::to_string(bytes.size()) + " bytes written";
        }
        if (w[1] == "read" && (w.size() == 3 || w.size() == 4)) {
            unsigned long off, len = 16;
            if (!parseUnsigned(w[2], 16, kVpdSize - 1, &off) ||
                (w.size() == 4 && !parseUnsigned(w[3], 0, 4096, &len)) || off + len > kVpdSize)
                return "error: offset and length inside the VPD (offset hex)";
            std::string out;
            bus_.locked([&] {
                for (unsigned long i = 0; i < len; ++i) {
                    char t[4];
                    std::snprintf(t, sizeof t, "%02x", vpd[off + i]);
                    out += (i ? " " : "") + std::string(t);
                }
            });
            return out;
        }
        return kUsage;
    }

    // The standing requests as lines for the restarted image (as the command's words).
    std::vector<std::string> carry() {
        std::lock_guard<std::mutex> g(m_);
        std::vector<std::string> lines;
        if (held_.control & kCtlPortsEnabled) lines.push_back("ports on");
        if (held_.control & kCtlDefaultIp) lines.push_back("default-ip on");
        if (held_.newIp) lines.push_back("new-ip " + newIpWords(held_.ip));
        return lines;
    }

    // A standing request from the image before the restart: held, and sent once this module's
    // start-up says it is up.
    void restore(const std::string &line) {
        std::lock_guard<std::mutex> g(m_);
        unsigned long method = 0;
        char a[3][16];
        if (line == "ports on") {
            held_.control |= kCtlPortsEnabled;
        } else if (line == "default-ip on") {
            held_.control |= kCtlDefaultIp;
        } else if (std::sscanf(line.c_str(), "new-ip %15s %15s %15s %lu", a[0], a[1], a[2],
                               &method) == 4 &&
                   parseIp(a[0], &held_.ip.rec[0]) && parseIp(a[1], &held_.ip.rec[1]) &&
                   parseIp(a[2], &held_.ip.rec[2]) && method <= 0xFF) {
            held_.newIp = true;
            held_.ip.method = uint8_t(method);
        } else {
            std::fprintf(stderr, "qelsim: management module request not kept: %s\n", line.c_str());
            return;
        }
        resend_ = Resend::waiting;
    }

    // A write of the firmware to the CPLD: once the start-up sets POST complete (register 0x44
    // bit 0x40), a management module sees the module up and asks again what it asked before
    // the restart (on a thread of its own: the firmware's write goes on meanwhile).
    void cpldWritten(uint32_t offset, uint8_t value) {
        if (offset != Cpld::kRegPostStatus || !(value & kStatPostDone)) return;
        Requests held;
        {
            std::lock_guard<std::mutex> g(m_);
            if (resend_ != Resend::waiting) return;
            resend_ = Resend::sending;
            held = held_;
        }
        std::thread([this, held] {
            uint8_t v = cpld_.reg(Cpld::kRegMMStatus);
            cpld_.setReg(Cpld::kRegMMStatus, uint8_t(v | held.control));
            // One request at a time: the address once the module's monitor has taken the
            // control bits in a pass of its own.
            if (held.newIp && held.control != 0) {
                waitForRead(Cpld::kRegMMStatus);
                waitForRead(Cpld::kRegMMStatus);
            }
            if (held.newIp) {
                if (uint8_t *vpd = vpdMemory()) sendNewIp(vpd, held.ip);
            }
            std::lock_guard<std::mutex> g(m_);
            resend_ = Resend::done;
        }).detach();
    }

  private:
    struct Requests {
        uint8_t control = 0;  // the bits of register 0x40 asked for
        bool newIp = false;
        struct NewIp {
            uint32_t rec[3] = {};  // address, mask, gateway
            uint8_t method = 1;
        } ip;
    };
    enum class Resend { none, waiting, sending, done };

    static std::string newIpWords(const Requests::NewIp &ip) {
        std::string out;
        for (uint32_t a : ip.rec) {
            in_addr n{htonl(a)};
            char t[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &n, t, sizeof t);
            out += std::string(t) + " ";
        }
        return out + std::to_string(ip.method);
    }

    void holdBit(uint8_t bit, bool on) {
        std::lock_guard<std::mutex> g(m_);
        held_.control = on ? uint8_t(held_.control | bit) : uint8_t(held_.control & ~bit);
    }

    // The method byte and the record into the VPD's management section, then the request bit,
    // as the management module hands a new address over.
    void sendNewIp(uint8_t *vpd, const Requests::NewIp &ip) {
        // A request while the bit is still set is a new one: the bit is cleared until the
        // firmware has read it so, as the management module would.
        if (cpld_.reg(kRegXctl) & kXctlNewIp) {
            setBit(kRegXctl, kXctlNewIp, false);
            waitForRead(kRegXctl);
        }
        bus_.locked([&] {
            vpd[kMethod] = ip.method;
            for (int i = 0; i < 3; ++i)
                for (int b = 0; b < 4; ++b)
                    vpd[kNewIp + 4 * i + b] = uint8_t(ip.rec[i] >> (24 - 8 * b));
        });
        setBit(kRegXctl, kXctlNewIp, true);
    }

    // Waits until the firmware has read the CPLD register once more, for at most 10 seconds of
    // target time (the monitor reads it once a second, and stops for 8 after applying an address).
    void waitForRead(uint32_t reg) {
        const uint64_t seen = cpld_.busReads(reg);
        const uint64_t until = host::targetNanos() + 10'000'000'000ull;
        while (cpld_.busReads(reg) == seen && host::targetNanos() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void setBit(uint32_t reg, uint8_t bit, bool on) {
        uint8_t v = cpld_.reg(reg);
        cpld_.setReg(reg, on ? uint8_t(v | bit) : uint8_t(v & ~bit));
    }

    std::string report(uint8_t *vpd) {
        uint8_t ctl = cpld_.reg(Cpld::kRegMMStatus), xctl = cpld_.reg(kRegXctl);
        uint8_t stat = cpld_.reg(Cpld::kRegPostStatus);
        std::string out;
        out += std::string("ports ") + (ctl & kCtlPortsEnabled ? "on" : "off") + "\n";
        out += std::string("default-ip ") + (ctl & kCtlDefaultIp ? "on" : "off") + "\n";
        out += std::string("new-ip ") + (xctl & kXctlNewIp ? "on" : "off") + "\n";
        out += std::string("ip-applied ") + (stat & kStatIpApplied ? "yes" : "no") + "\n";
        out +=
            "control " + hex2(ctl) + "\nextended " + hex2(xctl) + "\nstatus " + hex2(stat) + "\n";
        {
            std::lock_guard<std::mutex> g(m_);
            out += std::string("holds ports ") + (held_.control & kCtlPortsEnabled ? "on" : "off") +
                   " default-ip " + (held_.control & kCtlDefaultIp ? "on" : "off") + " new-ip " +
                   (held_.newIp ? newIpWords(held_.ip) : "off") + "\n";
            static const char *const kResend[] = {"none", "waiting", "sending", "done"};
            out += std::string("resend ") + kResend[int(resend_)] + "\n";
        }
        out += "temp3 " + std::to_string(int(int8_t(cpld_.reg(kRegTemp3)))) + "\ntemp4 " +
               std::to_string(int(int8_t(cpld_.reg(kRegTemp4)))) + "\n";
        if (vpd != nullptr) {
            bus_.locked([&] {
                uint32_t k = vpd[kBayIndex];
                uint32_t at = kBayRecords + kBayRecordSize * k;
                out += "bay-index " + std::to_string(k);
                if (at + kBayRecordSize <= kVpdSize) {
                    out += " bay " + std::to_string(vpd[at]) + " tflag " +
                           std::to_string(vpd[at + 8]) + " subtype " + std::to_string(vpd[at + 9]);
                }
                out += "\n";
            });
        }
        return out;
    }

    I2cBus &bus_;
    Cpld &cpld_;
    std::mutex m_;
    Requests held_;  // what the bench asked for, kept over the module's restarts
    Resend resend_ = Resend::none;
};

}  // namespace

void registerMgmtModule(I2cBus &bus, Cpld &cpld) {
    static MgmtModule *mm = new MgmtModule(bus, cpld);
    cpld.setWriteListener([](uint32_t offset, uint8_t value) { mm->cpldWritten(offset, value); });
    registerBenchCarrier(
        {"mm", [] { return mm->carry(); }, [](const std::string &line) { mm->restore(line); }});
    ControlCommand command = kCommand;
    command.handler = [](const std::vector<std::string> &words) { return mm->control(words); };
    controlRegister(std::move(command));
}

}  // namespace board

// The board settings and their checks. The defaults here are those of the code that reads each
// setting (the firmware's built-in values and the board models'); the README's table lists the
// same.
#include "host/qelsim/settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>

#include "host/board/board.h"
#include "host/os/internal/net_host.h"
#include "host/os/settings.h"

namespace qelsim {
namespace {

// Null when the value is taken; else what the setting takes.
using Check = const char *(*)(const std::string &value);

bool printable(const std::string &value, bool blanks) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F || (!blanks && c == ' ')) return false;
    return true;
}

const char *password(const std::string &value) {
    // The configuration record's field: 15 characters and its end.
    return value.size() <= 15 && printable(value, true) ? nullptr
                                                        : "at most 15 characters, no control ones";
}

const char *bootPassword(const std::string &value) {
    // A field of the boot line: blanks separate the fields.
    return value.size() <= 19 && printable(value, false)
               ? nullptr
               : "at most 19 characters, no blanks or control ones";
}

const char *slotId(const std::string &value) {
    return value == "1" || value == "2" || value == "4" || value == "7" ? nullptr : "1, 2, 4 or 7";
}

const char *pldDevice(const std::string &value) {
    return value == "17e" || value == "5e" || value == "none" ? nullptr : "17e, 5e or none";
}

const char *port(const std::string &value) {
    char *end = nullptr;
    long p = std::strtol(value.c_str(), &end, 10);
    bool ok =
        !value.empty() && value[0] != '+' && value[0] != '-' && *end == 0 && p >= 1 && p <= 65535;
    return ok ? nullptr : "a port number, 1 to 65535";
}

const char *portOrZero(const std::string &value) {
    return value == "0" ? nullptr : port(value);
}

const char *communityPrefix(const std::string &value) {
    // Anything else falls back to the default where it is read.
    (void)value;
    return nullptr;
}

const char *logLevel(const std::string &value) {
    return value.size() == 1 && value[0] >= '0' && value[0] <= '9' ? nullptr : "a level, 0 to 9";
}

const char *localAddress(const std::string &value) {
    // An address of this machine: one a socket can be bound to.
    in_addr a{};
    if (::inet_pton(AF_INET, value.c_str(), &a) != 1)
        return "a local IPv4 address (e.g. 127.0.0.1)";
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr = a;
    bool local = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0;
    if (fd >= 0) ::close(fd);
    return local ? nullptr : "an IPv4 address of this machine (e.g. 127.0.0.1)";
}

const char *snmpRoute(const std::string &value) {
    return value.empty() || value == "loopback" || value == "sc2" || value == "both"
               ? nullptr
               : "loopback, sc2, both or empty";
}

const char *networks(const std::string &value) {
    return host::parseNetworks(value, nullptr)
               ? nullptr
               : "networks a.b.c.d/len separated by ',' (e.g. 10.0.0.0/8,192.0.2.7)";
}

const char *deviceId(const std::string &value) {
    char *end = nullptr;
    unsigned long id = std::strtoul(value.c_str(), &end, 0);
    bool ok = !value.empty() && value[0] != '-' && value[0] != '+' && *end == 0 && id <= 0xFFFF;
    return ok ? nullptr : "a 16-bit number (e.g. 0xb218)";
}

struct Setting {
    const char *name;
    const char *fallback;
    const char *meaning;
    Check check;  // null: checked where it is applied
    bool secret;  // a refused value is not repeated
};

constexpr Setting kSettings[] = {
    {"admin-password", "vortu",
     "the administrator's password of a new board's factory configuration record", password, true},
    {"boot-password", "tarnix01", "the password of the built-in default boot line", bootPassword,
     true},
    {"slot-id", "1", "the CPLD's slot id (1, 2, 4 or 7 for bays 1 to 4)", slotId, false},
    {"pld-device", "17e",
     "the programmable logic device behind the CPLD's JTAG register (17e, 5e or none)", pldDevice,
     false},
    {"ftp-port", "21", "the FTP server port of the remote-file client", port, false},
    {"tftp-port", "69", "the TFTP server port of the remote-file client", port, false},
    {"rsh-port", "514", "the remote-shell server port of the remote-file client", port, false},
    {"snmp-port", "161", "the UDP port the SNMP agent binds for its port 161 (0: a free port)",
     portOrZero, false},
    {"snmp-trap-port", "162", "the UDP port the SNMP agent's traps to port 162 go to", port, false},
    {"snmp-community-prefix", "tarnix",
     "the SNMP community's six-character prefix (a-z and '_'; anything else gives the default)",
     communityPrefix, true},
    {"snmp-trap-community", "fold marigolds", "the community of the SNMP agent's traps", nullptr,
     true},
    {"snmp-address", "127.0.0.1",
     "the address the SNMP agent binds (an address of this machine; other addresses cannot reach "
     "it)",
     localAddress, false},
    {"snmp-route", "",
     "where the SNMP agent listens: loopback (the host's route), sc2 or both (empty: both)",
     snmpRoute, false},
    {"outside-networks", "",
     "networks outside the loopback network the board may send to (a.b.c.d/len, ',' between "
     "two; empty: none)",
     networks, false},
    {"snmp-log", "0", "the SNMP engine's log level shown on the console (0: none)", logLevel,
     false},
    {"chip-device-id", "0xb218",
     "the device id the switch chip's identity register reads (another part of the family, or "
     "one the driver does not know)",
     deviceId, false},
    {"i2c-bench", "",
     "control-channel i2c command words applied before the firmware starts, ';' "
     "between two (e.g. 'segment main down;absent tp2 on')",
     nullptr, false},
};

}  // namespace

std::string settingError(const std::string &name, const std::string &value) {
    for (const Setting &s : kSettings) {
        if (name != s.name) continue;
        const char *expected = s.check != nullptr ? s.check(value) : nullptr;
        if (expected == nullptr) return "";
        return "--set " + name + ": expected " + expected +
               (s.secret ? std::string() : ", not '" + value + "'");
    }
    std::string known;
    for (const Setting &s : kSettings) known += std::string(known.empty() ? "" : ", ") + s.name;
    return "--set: unknown setting '" + name + "' (the settings: " + known + ")";
}

std::string settingsSummary() {
    constexpr size_t kIndent = 18, kWidth = 80;
    std::string out = "Settings (--set NAME=VALUE), with their defaults:\n";
    for (const Setting &s : kSettings) {
        std::string line = std::string("  ") + s.name;
        line.resize(std::max(line.size() + 1, kIndent), ' ');
        std::string text = std::string(s.meaning) + " [" + s.fallback + "]";
        // Words wrapped at the width, continued under the first.
        for (size_t at = 0; at < text.size();) {
            size_t end = std::min(text.find(' ', at), text.size());
            std::string word = text.substr(at, end - at);
            if (line.size() > kIndent && line.size() + word.size() > kWidth) {
                out += line + "\n";
                line.assign(kIndent, ' ');
            } else if (line.size() > kIndent) {
                line += ' ';
            }
            line += word;
            at = end + 1;
        }
        out += line + "\n";
    }
    return out;
}

std::string settingsTable() {
    std::string out = "| setting | default | meaning |\n|---|---|---|\n";
    for (const Setting &s : kSettings) {
        std::string meaning;
        for (const char *c = s.meaning; *c != 0; ++c)
            meaning += *c == '|' ? "\\|" : std::string(1, *c);
        out += std::string("| `") + s.name + "` | " +
               (*s.fallback != 0 ? "`" + std::string(s.fallback) + "`" : "") + " | " + meaning +
               " |\n";
    }
    return out;
}

std::string applyBenchSetting() {
    const std::string bench = host::setting("i2c-bench", "");
    for (size_t at = 0; at <= bench.size();) {
        size_t end = std::min(bench.find(';', at), bench.size());
        std::string command = bench.substr(at, end - at);
        at = end + 1;
        if (command.find_first_not_of(' ') == std::string::npos) continue;
        std::string answer = board::controlExecute("i2c " + command);
        if (answer.rfind("error:", 0) == 0)
            return "--set i2c-bench: '" + command + "': " + answer.substr(answer.find(':') + 2);
    }
    return "";
}

}  // namespace qelsim

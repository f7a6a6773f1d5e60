// The SNMP agent against net-snmp's tools on loopback: the start-up trap to snmptrapd on the boot
// host's trap port, the community from the VPD, the private MIB's scalars and port tables (over a
// stand-in of the port services, whose modules do not exist yet), the firmware commands with a
// download from tftpd-hpa, and the console's "com" command. The agent starts through the second
// network start, as the management interface's start will call it.
#include <algorithm>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bsp/bootLine.h"
#include "diag/board/eeprom.h"
#include "diag/board/flash.h"
#include "diag/board/flashImage.h"
#include "diag/board/vpd.h"
#include "diag/core/config.h"
#include "diag/core/imageTransfer.h"
#include "diag/core/menus.h"
#include "diag/core/snmpAgent.h"
#include "diag/core/snmpMib.h"
#include "diag/ports/pairlink.h"
#include "diag/ports/portMap.h"
#include "diag/core/tasks.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/internal/net_host.h"
#include "host/os/internal/snmp_host.h"
#include "test/diag/core/output_capture.h"
#include "test/diag/core/snmp/snmp_board.h"
#include "test/support/flash_board.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"

namespace {

const std::string R = "1.3.6.1.4.1.32473.6.215";
constexpr uint32_t S = 0x20000;

// ---- the port services' stand-in: every port valid for the chassis, port 17 up at 1 Gb/s ------
snmpPortRecord records[31];
std::map<std::string, uint64_t> port17Counters;
int statsCleared;

bool validForChassis(int p) {
    switch (chassis_type) {
        case 1:
        case 3:
            return p >= 1 && p <= 30;
        case 2:
            return (p >= 1 && p <= 8) || (p >= 15 && p <= 24);
        case 4:
            return (p >= 1 && p <= 12) || (p >= 15 && p <= 28);
        case 5:
            if (bayno == 1 || bayno == 2) return (p >= 1 && p <= 15) || (p >= 17 && p <= 30);
            if (bayno == 4) return (p >= 1 && p <= 6) || p == 15 || (p >= 24 && p <= 29);
            return true;
        default:
            return false;
    }
}
const snmpPortRecord *fixturePort(int p) {
    if (p < 1 || p > 30 || !validForChassis(p)) return nullptr;
    records[p] = {p, 0, p + 1};
    return &records[p];
}
int fixtureLink(int, int port, int *up) {
    *up = port == 18;
    return 0;
}
int fixtureSpeed(int, int port, int *mbps) {
    *mbps = port == 18 ? 1000 : 0;
    return 0;
}
int fixtureCounter(int, int port, const char *name, uint64_t *v) {
    *v = port == 18 ? port17Counters[name] : 0;
    return 0;
}
int fixtureLinkChanges(int p, int *count) {
    *count = p == 17 ? 3 : 0;
    return 0;
}
int fixtureLinkReset(int) {
    return 0;
}
int fixturePps(int, int, int *pps) {
    *pps = -5;  // shown as 0
    return 0;
}
bool clearFails;
int fixtureClear(int, int) {
    if (clearFails) return -1;
    ++statsCleared;
    return 0;
}
int fixtureMax() {
    return 30;
}
// The agent's own services, taken before any test installs the stand-in.
const snmpPortServices kAgentPorts = snmpPorts;
constexpr snmpPortServices kFixturePorts = {fixturePort,    fixtureLink,        fixtureSpeed,
                                            fixtureCounter, fixtureLinkChanges, fixtureLinkReset,
                                            fixturePps,     fixtureClear,       fixtureMax};

qeltest::CommandResult run(const std::string &command) {
    return qeltest::runCommand(command);
}

class SnmpAgent : public OutputCapture {
  protected:
    qeltest::FlashBoardOnBus onBus_;
    static void SetUpTestSuite() {
        ASSERT_NE(qeltest::flashBoardChip(), nullptr);
        agentUp();
    }

    void SetUp() override {
        if (!qeltest::haveProgram("snmpget")) GTEST_SKIP() << "net-snmp's tools";
        OutputCapture::SetUp();
        ASSERT_TRUE(snmptest::boardUp());
        ASSERT_TRUE(started) << "agent not started";
        snmpPorts = kFixturePorts;
        chassis_type = 1;
        bayno = 1;
        output.clear();
    }
    void TearDown() override {
        OutputCapture::TearDown();
        soctest::unitDown();
    }

    // Once per program: snmptrapd on a free port as the trap port, the agent on a free port,
    // started by the second network start with the boot host 127.0.0.1. A repeated run of the
    // suite finds both up: the agent starts once per boot, and so sends its start trap once, to
    // the snmptrapd that stays for the program.
    static void agentUp() {
        if (!qeltest::haveProgram("snmptrapd") || trapd.running()) return;
        qeltest::FlashBoardOnBus onBus;
        trapPort = qeltest::freePort(true);
        static qeltest::TempDir dir;
        trapLog = dir.file("traps.log");
        std::ofstream(dir.file("snmptrapd.conf")) << "disableAuthorization yes\n";
        trapd.start({"/usr/sbin/snmptrapd", "-f", "-n", "-On", "-C", "-M", "/dev/null", "-m", "",
                     "-c", dir.file("snmptrapd.conf"), "-Lf", trapLog, "-F",
                     "TRAP %P enterprise=%N agent=%A generic=%w specific=%q vars=[%v]\n",
                     "udp:127.0.0.1:" + std::to_string(trapPort)});
        qeltest::runCommand("sleep 1");  // the daemon binds its port
        host::setSetting("snmp-port", "0");
        host::setSetting("snmp-trap-port", std::to_string(trapPort));
        qeltest::flashBoardFactory();
        snmptest::boardUp();
        diagConfigInit();
        chassis_type = 1;
        bayno = 1;
        qeltest::spawn(
            "snmpAction", 249, [] { qel_snmpaction(nullptr); }, 65536);
        std::strcpy(sysBootLine(), "netdrv(0,0)127.0.0.1:x h=127.0.0.1 e=127.0.0.2 u=qel f=0x0");
        bss_usrNetInit();
        started = qeltest::waitFor([] { return snmpInitDone == 1; }, 600);
        port = host::snmp::agentPort();
        soctest::unitDown();
    }

    static std::string target() { return "udp:127.0.0.1:" + std::to_string(port); }
    // A set is sent once and waited for generously (one that writes the flash takes seconds
    // under the emulator, nearly a minute when the host gives it a twentieth of a processor, and
    // a repeat would run it again). A read is repeated, as a datagram may
    // be dropped, but only after a wait that a read under the emulator on a busy host does not
    // outlast: repeats sent while the agent still works on a read queue behind it, and each later
    // request waits behind them until all time out.
    static constexpr const char *kSetTiming = " -t 300 -r 0";
    static constexpr const char *kReadTiming = " -t 10 -r 5";
    // A read sent behind a flood of datagrams is often dropped with them: repeated soon.
    static constexpr const char *kAfterFloodTiming = " -t 2 -r 10";
    static std::string tool(const std::string &name, const std::string &version,
                            const std::string &community = communityString,
                            const char *timing = nullptr) {
        if (timing == nullptr) timing = name == "snmpset" ? kSetTiming : kReadTiming;
        return name + " -v" + version + " -c '" + community + "' -M /dev/null -m ''" + timing +
               " -On " + target() + " ";
    }
    static qeltest::CommandResult get(const std::string &oid, const std::string &version = "2c") {
        return run(tool("snmpget", version) + oid + " 2>&1");
    }
    static qeltest::CommandResult set(const std::string &oid, const std::string &type,
                                      const std::string &value, const std::string &version = "2c") {
        return run(tool("snmpset", version) + oid + " " + type + " '" + value + "' 2>&1");
    }
    static std::string value(const std::string &oid, const std::string &version = "2c",
                             const char *timing = nullptr) {
        qeltest::CommandResult r =
            run(tool("snmpget", version, communityString, timing) + "-Oqv " + oid + " 2>&1");
        std::string v = r.output;
        while (!v.empty() && v.back() == '\n') v.pop_back();
        return v;
    }
    // (oid, value) lines of a walk, the OID made relative to R (whole under another root). The
    // tool checks that each OID is greater than the one before; the walk must end cleanly.
    static std::vector<std::pair<std::string, std::string>> walk(const std::string &tool_,
                                                                 const std::string &oid,
                                                                 const std::string &root = R) {
        qeltest::CommandResult r = run(tool(tool_, "2c") + "-Oq " + oid + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("OID not increasing"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
        std::vector<std::pair<std::string, std::string>> out;
        std::istringstream in(r.output);
        std::string line;
        while (std::getline(in, line)) {
            std::string prefix = "." + root + ".";
            if (line.rfind(prefix, 0) != 0 || line.find("No more variables") != std::string::npos)
                continue;
            size_t sp = line.find(' ');
            out.emplace_back(line.substr(prefix.size(), sp - prefix.size()),
                             sp == std::string::npos ? "" : line.substr(sp + 1));
        }
        return out;
    }

    static inline qeltest::PeerProcess trapd;
    static inline bool started = false;
    static inline int port = 0;
    static inline int trapPort = 0;
    static inline std::string trapLog;
};

TEST_F(SnmpAgent, StartTrapGoesToTheBootHostAndTheCommunityComesFromTheVpd) {
    std::string traps;
    qeltest::waitFor([&] {
        traps = qeltest::readHostFile(trapLog);
        return traps.find("TRAP") != std::string::npos;
    });
    // One v1 trap: its community, enterprise, agent address, generic and specific, no bindings.
    size_t first = traps.find("TRAP ");
    EXPECT_EQ(traps.find("TRAP ", first + 1), std::string::npos) << traps;
    EXPECT_NE(traps.find("community fold marigolds"), std::string::npos) << traps;
    EXPECT_NE(traps.find("SNMP v1"), std::string::npos) << traps;
    EXPECT_NE(traps.find("enterprise=.1.2.3.4.5.6 "), std::string::npos) << traps;
    EXPECT_NE(traps.find("agent=0.0.0.0 generic=0 specific=0 vars=[]"), std::string::npos) << traps;
    EXPECT_EQ(std::string(communityString), "tarnix020051454D01");
    diagSystem_com(1, nullptr);
    EXPECT_EQ(output, "SNMP community name: tarnix020051454D01\n");
}

TEST_F(SnmpAgent, VersionScalarAndCommunityCheck) {
    for (const char *version : {"2c", "1"}) {
        qeltest::CommandResult r = get(R + ".1.1.1.0", version);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("= INTEGER: 1"), std::string::npos) << r.output;
    }
    const std::string good = communityString;
    std::string lower = good;
    lower[0] = 'T';
    for (const std::string &bad : {good.substr(0, good.size() - 1), good + "0", lower}) {
        uint32_t before = host::snmp::counter(4);
        qeltest::CommandResult r = run("snmpget -M /dev/null -m '' -v2c -c '" + bad +
                                       "' -t 0.5 -r 0 " + target() + " " + R + ".1.1.1.0 2>&1");
        EXPECT_NE(r.output.find("Timeout"), std::string::npos) << bad << ": " << r.output;
        EXPECT_EQ(host::snmp::counter(4), before + 1) << bad;
    }
    // The same community sets; the version object is read-only.
    qeltest::CommandResult r = set(R + ".1.1.1.0", "i", "2");
    EXPECT_NE(r.output.find("notWritable"), std::string::npos) << r.output;
    r = set(R + ".1.1.1.0", "i", "2", "1");
    EXPECT_NE(r.output.find("noSuchName"), std::string::npos) << r.output;
    r = set(R + ".5.1.0", "i", "0");
    EXPECT_EQ(r.status, 0) << r.output;
}

// The sub-identifiers of a dotted OID.
std::vector<uint32_t> arcs(const std::string &oid) {
    std::vector<uint32_t> out;
    std::istringstream in(oid);
    std::string part;
    while (std::getline(in, part, '.'))
        if (!part.empty()) out.push_back(static_cast<uint32_t>(std::stoul(part)));
    return out;
}

// Each OID of a walk strictly above the one before. The comparison is spelled out: the cross
// build's library compares vectors of 32-bit words with memcmp over too few bytes on a big-endian
// target, so a plain `<` of two such vectors is wrong there.
void expectIncreasing(const std::vector<std::pair<std::string, std::string>> &rows) {
    for (size_t i = 1; i < rows.size(); ++i) {
        std::vector<uint32_t> a = arcs(rows[i - 1].first), b = arcs(rows[i].first);
        EXPECT_TRUE(std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                 [](uint32_t x, uint32_t y) { return x < y; }))
            << rows[i - 1].first << " then " << rows[i].first;
    }
}

TEST_F(SnmpAgent, PortTableWalksInOidOrderOverEveryPort) {
    port17Counters["GRPKT"] = 0x100000007ull;  // the low 32 bits are shown
    auto rows = walk("snmpwalk", R + ".2");
    std::vector<std::string> column1;
    std::map<std::string, std::string> values;
    for (auto &[oid, v] : rows) {
        values[oid] = v;
        if (oid.rfind("2.1.1.1.1.", 0) == 0) column1.push_back(oid.substr(10));
    }
    // The rows of the three kinds, in OID order: number first, then kind.
    std::vector<std::string> want;
    for (int n = 1; n <= 14; ++n)
        for (int kind : {1, 4, 5})
            if (kind != 5 || n <= 2) want.push_back(std::to_string(n) + "." + std::to_string(kind));
    EXPECT_EQ(column1, want);
    EXPECT_EQ(rows.size(), 9u * 30u);
    expectIncreasing(rows);
    EXPECT_EQ(values["2.1.1.1.8.3.4"], "14");
    EXPECT_EQ(values["2.1.1.1.8.1.5"], "2");
    EXPECT_EQ(values["2.1.1.1.9.3.4"], "\"<10 FULL><END>\"");
    EXPECT_EQ(values["2.1.1.1.9.1.5"], "\"<1 FULL><END>\"");
    EXPECT_EQ(values["2.1.1.1.9.1.1"], "\"<10 FULL><AUTO><1 FULL><END>\"");
    EXPECT_EQ(values["2.1.1.1.4.2.5"], "\"MM Management port 2\"");
    EXPECT_EQ(values["2.1.1.1.3.1.1"], "1");  // system port 17: link up at 1 Gb/s
    EXPECT_EQ(values["2.1.1.1.5.1.1"], "10");
    EXPECT_EQ(values["2.1.1.1.3.2.1"], "0");
    EXPECT_EQ(walk("snmpbulkwalk", R + ".2"), rows);

    EXPECT_EQ(value(R + ".5.2.1.1.4.1.1"), "7");
    EXPECT_EQ(value(R + ".5.2.1.1.3.1.1"), "3");
    EXPECT_EQ(value(R + ".5.2.1.1.6.1.1"), "0");
    // Number 0 maps as the lookup's sums give it: management 0 is system port 14 (Blade 14),
    // external 0 is 16 (Management 2); blade 0 is no port. The walk above listed neither twice.
    const struct {
        const char *instance;
        const char *number, *kind;  // columns 1 and 2: the port's own instance
    } zeros[] = {{"0.5", "14", "4"}, {"0.1", "2", "5"}};
    for (const auto &z : zeros) {
        EXPECT_EQ(value(R + ".2.1.1.1.1." + z.instance), z.number) << z.instance;
        EXPECT_EQ(value(R + ".2.1.1.1.2." + z.instance), z.kind) << z.instance;
    }
    EXPECT_NE(get(R + ".2.1.1.1.1.0.4").output.find("No Such Instance"), std::string::npos);
    statsCleared = 0;
    EXPECT_EQ(set(R + ".5.1.0", "i", "1").status, 0);
    EXPECT_EQ(statsCleared, 30);
    // A clear the counters refuse is a failed commit, never a success with nothing done.
    statsCleared = 0;
    clearFails = true;
    qeltest::CommandResult failed = set(R + ".5.1.0", "i", "1");
    clearFails = false;
    EXPECT_NE(failed.output.find("commitFailed"), std::string::npos) << failed.output;
    EXPECT_EQ(statsCleared, 0);
}

TEST_F(SnmpAgent, WholeWalksOfBothMibsEndCleanlyInOidOrder) {
    for (const char *tool_ : {"snmpwalk", "snmpbulkwalk"}) {
        auto rows = walk(tool_, R);
        expectIncreasing(rows);
        // Every object of the private MIB, each instance once.
        std::map<std::string, int> leaves;
        for (auto &[oid, v] : rows) {
            std::vector<uint32_t> a = arcs(R + "." + oid);
            for (int l = 0; l < snmpPrivateMibSize; ++l) {
                const SNMP_LEAF &leaf = snmpPrivateMib[l];
                if (a.size() < size_t(leaf.oidLen) ||
                    !std::equal(leaf.oid, leaf.oid + leaf.oidLen, a.begin()))
                    continue;
                std::string name;
                for (int k = 9; k < leaf.oidLen; ++k)
                    name += (k > 9 ? "." : "") + std::to_string(leaf.oid[k]);
                leaves[name]++;
            }
        }
        EXPECT_EQ(leaves.size(), 31u) << tool_;
        for (int c = 1; c <= 9; ++c) {
            EXPECT_EQ(leaves["2.1.1.1." + std::to_string(c)], 30) << c;
            EXPECT_EQ(leaves["5.2.1.1." + std::to_string(c)], 30) << c;
        }
        EXPECT_EQ(leaves["3.1.1.1.2"], 3);
        EXPECT_EQ(leaves["1.1.1"], 1);
        EXPECT_EQ(leaves["5.1"], 1);
        auto mib2 = walk(tool_, "1.3.6.1.2.1", "1.3.6.1.2.1");
        expectIncreasing(mib2);
        EXPECT_GE(mib2.size(), 7u + 28u) << tool_;  // the system group and the snmp group
    }
}

// The image information rows read the VPD's code-level records, which the agent keeps between
// requests: an image written to a slot, or a record written into the VPD, shows in the next GET.
TEST_F(SnmpAgent, ImageInformationRowsFollowAnImageWriteAndAVpdWriteAtOnce) {
    // A row's text: the agent sends it with its terminator, which the tool shows in hexadecimal.
    auto row = [](int index) {
        std::istringstream in(value(R + ".3.1.1.1.2." + std::to_string(index)));
        std::string text, pair;
        while (in >> pair)
            if (pair.size() == 2 && std::isxdigit(pair[0]) && std::isxdigit(pair[1]))
                text += char(std::stoi(pair, nullptr, 16));
        return text;
    };
    auto rows = [&] { return row(1) + "|" + row(2) + "|" + row(3); };
    // What the test writes goes back at its end: the records by the same path, the slot to
    // the factory's flash.
    std::vector<uint8_t> records(board::vpdMemory() + VPD_CODE_LEVEL,
                                 board::vpdMemory() + VPD_CODE_LEVEL + 3 * VPD_CODE_LEVEL_SIZE);
    struct Restore {
        std::vector<uint8_t> &records;
        ~Restore() {
            qeltest::flashBoardFactory();
            diagEEPromWrite(vpd_ee, VPD_CODE_LEVEL, uint32_t(records.size()), records.data());
        }
    } restore{records};
    const std::string before = rows();
    ASSERT_EQ(rows(), before);  // read twice: the kept copy answers as the VPD did

    qeltest::TempDir dir;
    const std::string file = dir.file("img1.bin");
    qeltest::CommandResult made = run(
        "/usr/bin/python3 " + qeltest::sourceDir() +
        "/tools/mkslotimage.py --slot 1 --size 70000 --version 4.3.2.1 --date 05/06/2027 " + file);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string image = qeltest::readHostFile(file);
    ASSERT_EQ(flashWriteImage(image.data(), unsigned(image.size()), 1), 1) << output;
    const std::string written = rows();
    EXPECT_NE(written, before);
    EXPECT_NE(written.find("Rel-Date: 05/06/2027"), std::string::npos) << written;
    EXPECT_NE(written.find("Revision: 0403"), std::string::npos) << written;

    // The boot record's date written straight into the VPD.
    ASSERT_EQ(diagEEPromWrite(vpd_ee, VPD_CODE_LEVEL + 26, 10,
                              reinterpret_cast<const uint8_t *>("12/31/2030")),
              1);
    EXPECT_NE(row(1).find("Rel-Date: 12/31/2030"), std::string::npos) << row(1);
}

TEST_F(SnmpAgent, LinkChangeAndRateColumnsReadThePairLinkStatistics) {
    snmpPorts.linkChangeGet = kAgentPorts.linkChangeGet;
    snmpPorts.pktPerSec = kAgentPorts.pktPerSec;
    snmpPorts.linkChangeReset = kAgentPorts.linkChangeReset;
    // External 1 is system port 17.
    receivedPacketsPerSec[17] = 1000;
    transmittedPacketsPerSec[17] = 250;
    EXPECT_EQ(value(R + ".5.2.1.1.6.1.1"), "1000");
    EXPECT_EQ(value(R + ".5.2.1.1.7.1.1"), "250");
    EXPECT_EQ(value(R + ".5.2.1.1.3.1.1"), std::to_string(portLinkChangeCounterGet(17)));
    std::set<std::string> columns;
    for (auto &[oid, v] : walk("snmpwalk", R + ".5.2"))
        columns.insert(oid.substr(0, oid.find('.', 9)));
    EXPECT_EQ(columns, (std::set<std::string>{"5.2.1.1.1", "5.2.1.1.2", "5.2.1.1.3", "5.2.1.1.4",
                                              "5.2.1.1.5", "5.2.1.1.6", "5.2.1.1.7", "5.2.1.1.8",
                                              "5.2.1.1.9"}));
    // The statistics clear zeroes the link-change counts and clears the chip counters.
    statsCleared = 0;
    EXPECT_EQ(set(R + ".5.1.0", "i", "1").status, 0);
    EXPECT_EQ(statsCleared, 30);
    EXPECT_EQ(value(R + ".5.2.1.1.3.1.1"), "0");
    receivedPacketsPerSec[17] = 0;
    transmittedPacketsPerSec[17] = 0;
}

TEST_F(SnmpAgent, PortSettingsAreChecked) {
    std::string label63(63, 'L'), label64(64, 'L');
    EXPECT_EQ(set(R + ".2.1.1.1.4.3.4", "s", label63).status, 0);
    EXPECT_EQ(value(R + ".2.1.1.1.4.3.4"), "\"" + label63 + "\"");
    EXPECT_NE(set(R + ".2.1.1.1.4.3.4", "s", label64).output.find("wrongLength"),
              std::string::npos);
    EXPECT_NE(set(R + ".2.1.1.1.4.3.4", "s", label64, "1").output.find("badValue"),
              std::string::npos);
    EXPECT_EQ(value(R + ".2.1.1.1.4.3.4"), "\"" + label63 + "\"");
    std::strcpy(portModuleLabels[2], "Blade port 3");
    // A blade port's speed: genErr on every chassis; an external port's bad value: wrongValue.
    for (int type : {1, 2, 3, 4, 5}) {
        chassis_type = static_cast<uint8_t>(type);
        EXPECT_NE(set(R + ".2.1.1.1.5.3.4", "i", "1").output.find("genErr"), std::string::npos)
            << type;
    }
    chassis_type = 1;
    EXPECT_NE(set(R + ".2.1.1.1.5.1.1", "i", "7").output.find("wrongValue"), std::string::npos);
}

TEST_F(SnmpAgent, ChassisFiveRenumbersAndRelabelsPorts) {
    chassis_type = 5;
    bayno = 1;
    ASSERT_EQ(snmpPreInit(), 1);
    auto rows = walk("snmpwalk", R + ".2.1.1.1.1");
    std::set<std::string> instances;
    for (auto &[oid, v] : rows) instances.insert(oid.substr(10));
    expectIncreasing(rows);
    EXPECT_EQ(rows.size(), 29u);  // 12 blade, 2 pair, 1 management-module, 14 external ports
    for (const char *i : {"12.4", "1.9", "2.9", "1.5", "14.1"})
        EXPECT_EQ(instances.count(i), 1u) << i;
    EXPECT_EQ(instances.count("13.4"), 0u);
    EXPECT_EQ(value(R + ".2.1.1.1.4.1.4"), "\"1A\"");
    EXPECT_EQ(value(R + ".2.1.1.1.4.1.9"), "\"SMGT1*\"");
    EXPECT_EQ(value(R + ".2.1.1.1.8.1.9"), "2");
    EXPECT_EQ(value(R + ".2.1.1.1.8.1.1"), "14");
    EXPECT_EQ(value(R + ".2.1.1.1.8.1.5"), "1");
    EXPECT_EQ(walk("snmpbulkwalk", R + ".2.1.1.1.1"), rows);

    // Bay 4: the labels keep their texts; the external ports are numbered from system port 24.
    bayno = 4;
    for (int i = 0; i < 16; ++i)
        std::snprintf(portModuleLabels[i], 64, i < 14 ? "Blade port %d" : "MM Management port %d",
                      i < 14 ? i + 1 : i - 13);
    ASSERT_EQ(snmpPreInit(), 1);
    EXPECT_STREQ(portModuleLabels[0], "Blade port 1");
    EXPECT_STREQ(portModuleLabels[6], "Blade port 7");
    EXPECT_EQ(value(R + ".2.1.1.1.4.1.1"), "\"External port 8\"");
    chassis_type = 1;
    bayno = 1;
    ASSERT_EQ(snmpPreInit(), 1);
}

// The port tables keep their rows in OID order between requests, made from the port lookups: a
// record of the board's map that leaves the lookups or comes back, or another chassis type, shows
// in the very next walk.
TEST_F(SnmpAgent, PortRowsFollowTheBoardsMapAtOnce) {
    std::vector<diagPortRec> map(31, diagPortRec{});  // the last record, type 0, ends the map
    for (int p = 1; p <= 30; ++p) {
        diagPortRec &r = map[size_t(p - 1)];
        r.type = p <= 14 ? DIAG_PORT_SRDS : p <= 16 ? DIAG_PORT_MGMT : DIAG_PORT_EXTN;
        r.sys_port = p;
        r.dsw_port = p + 1;
        r.valid = 1;
    }
    struct Restore {
        diagPortRec *map = thePortMap;
        ~Restore() { thePortMap = map; }
    } restore;
    thePortMap = map.data();
    snmpPorts.getSysPort = kAgentPorts.getSysPort;
    auto rows = [&] {
        std::vector<std::string> out;
        for (auto &[oid, v] : walk("snmpwalk", R + ".2.1.1.1.1")) out.push_back(oid.substr(10));
        return out;
    };
    // Number first, then kind: external 1 to n, blade 1 to b, management module 1 and 2.
    auto want = [](int externals, int blades) {
        std::vector<std::string> out;
        for (int n = 1; n <= std::max(externals, blades); ++n)
            for (int kind : {1, 4, 5})
                if ((kind == 1 && n <= externals) || (kind == 4 && n <= blades) ||
                    (kind == 5 && n <= 2))
                    out.push_back(std::to_string(n) + "." + std::to_string(kind));
        return out;
    };
    const struct {
        const char *change;
        std::function<void()> make;
        int externals, blades;
    } steps[] = {
        {"the whole map", [] {}, 14, 14},
        {"external 14 out", [&] { map[29].valid = 0; }, 13, 14},
        {"external 14 back", [&] { map[29].valid = 1; }, 14, 14},
        {"blade 9 moved past the blades", [&] { map[8].sys_port = 31; }, 14, 8},
        {"blade 9 back", [&] { map[8].sys_port = 9; }, 14, 14},
        {"chassis type 2", [] { chassis_type = 2; }, 8, 8},
        {"chassis type 1", [] { chassis_type = 1; }, 14, 14},
    };
    for (const auto &step : steps) {
        step.make();
        EXPECT_EQ(rows(), want(step.externals, step.blades)) << step.change;
        EXPECT_EQ(value(R + ".2.1.1.1.1.14.1") == "14", step.externals == 14) << step.change;
    }
}

TEST_F(SnmpAgent, ServerNamesAreChecked) {
    const std::pair<const char *, bool> cases[] = {
        {"10.0.0.1", true},   {"tftp-server", true}, {"10.0.0", false},
        {"224.0.0.1", false}, {"0.0.0.0", false},    {"a..b", false},
        {"", false},          {"-x", false},         {"10.0.0.1/8", false}};
    for (auto [text, ok] : cases) {
        EXPECT_EQ(ip_is_valid(text), ok ? 1 : 0) << text;
        qeltest::CommandResult r = set(R + ".3.1.2.2.0", "s", text);
        EXPECT_EQ(r.status == 0, ok) << text << ": " << r.output;
        if (!ok) {
            EXPECT_NE(r.output.find("wrongValue"), std::string::npos) << r.output;
        }
    }
    // A start with an empty file name is refused.
    set(R + ".3.1.2.1.0", "s", "");
    EXPECT_NE(set(R + ".3.1.2.5.0", "i", "1").output.find("wrongValue"), std::string::npos);
    set(R + ".3.1.2.2.0", "s", "");
}

TEST_F(SnmpAgent, ProgressNextBootAndFactoryConfiguration) {
    // Progress while a transfer runs: the percentage of 3 MB, never past 100.
    const std::pair<int, const char *> progress[] = {
        {1572864, "50"}, {3145727, "99"}, {3145728, "100"}, {6000000, "100"}};
    for (auto [received, shown] : progress) {
        size = received;
        EXPECT_EQ(value(R + ".3.1.2.6.0"), shown) << received;
    }
    size = 0;
    for (auto [status, shown] : {std::pair<int, const char *>{0, "0"}, {1, "101"}, {5, "201"}}) {
        operationStatus = status;
        EXPECT_EQ(value(R + ".3.1.2.6.0"), shown);
    }
    EXPECT_EQ(value(R + ".3.1.2.7.0"), "\"Image size is too big\"");
    operationStatus = 0;

    // The next boot image reads 1 or 2 and is written 2 or 3.
    EXPECT_EQ(set(R + ".3.1.2.8.0", "i", "3").status, 0);
    EXPECT_EQ(value(R + ".3.1.2.8.0"), "2");
    EXPECT_NE(set(R + ".3.1.2.8.0", "i", "1").output.find("wrongValue"), std::string::npos);
    EXPECT_EQ(set(R + ".3.1.2.8.0", "i", "2").status, 0);
    EXPECT_EQ(value(R + ".3.1.2.8.0"), "1");

    // Back to the factory configuration: a save that the flash refuses is commitFailed; once the
    // flash takes it again, the record is saved to its sector.
    using board::FlashChip;
    qeltest::flashBoardChip()->setFault(FlashChip::Op::program, FlashChip::Fault::fail, 95);
    qeltest::CommandResult refused = set(R + ".4.1.0", "i", "1");
    qeltest::flashBoardChip()->clearFaults();
    EXPECT_NE(refused.status, 0) << refused.output;
    EXPECT_NE(refused.output.find("commitFailed"), std::string::npos) << refused.output;
    qeltest::flashPut(95 * S, std::vector<uint8_t>(64, 0xFF));
    EXPECT_EQ(set(R + ".4.1.0", "i", "1").status, 0);
    EXPECT_NE(qeltest::flashBytes(95 * S, 64), std::vector<uint8_t>(64, 0xFF));
    EXPECT_EQ(value(R + ".4.1.0"), "0");
    EXPECT_NE(set(R + ".4.1.0", "i", "2").output.find("wrongValue"), std::string::npos);

    // The lab bench sees the agent's port and counters.
    std::string status = host::snmp::status();
    EXPECT_NE(status.find("agent-port " + std::to_string(port) + "\n"), std::string::npos);
    EXPECT_NE(status.find("snmpInBadCommunityNames "), std::string::npos);
}

// An IPv4 address of this machine outside the loopback network, or empty.
std::string otherLocalAddress() {
    ifaddrs *list = nullptr;
    std::string found;
    if (getifaddrs(&list) != 0) return found;
    for (ifaddrs *i = list; i != nullptr && found.empty(); i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        auto *in = reinterpret_cast<sockaddr_in *>(i->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
    }
    freeifaddrs(list);
    return found;
}

TEST_F(SnmpAgent, ListensOnTheLoopbackOnly) {
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ASSERT_EQ(
        getsockname(host::socketHostFd(snmpSocket), reinterpret_cast<sockaddr *>(&bound), &len), 0);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), 0x7F000001u);
    std::string other = otherLocalAddress();
    if (other.empty()) GTEST_SKIP() << "no address of this machine off the loopback";
    uint32_t before = host::snmp::counter(1);  // snmpInPkts
    qeltest::CommandResult r = run("snmpget -v2c -c '" + std::string(communityString) +
                                   "' -M /dev/null -m '' -t 1 -r 0 "
                                   "udp:" +
                                   other + ":" + std::to_string(port) + " 1.3.6.1.2.1.1.1.0 2>&1");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_EQ(host::snmp::counter(1), before);
    EXPECT_NE(get("1.3.6.1.2.1.1.1.0").output.find("STRING"), std::string::npos);
}

// A GET, GETNEXT or GETBULK with the agent's community, or a SET with another, as datagrams.
std::vector<uint8_t> seed(int kind) {
    host::snmp::Message m;
    m.version = kind == 0 ? 0 : 1;
    m.community = kind == 3 ? std::string("tarnix000000000000") : std::string(communityString);
    m.pdu = kind == 0   ? SNMP_PDU_GET
            : kind == 1 ? SNMP_PDU_GETNEXT
            : kind == 2 ? SNMP_PDU_GETBULK
                        : SNMP_PDU_SET;
    m.requestId = 77;
    m.errorIndex = kind == 2 ? 8 : 0;
    host::snmp::VarBind vb{{1, 3, 6, 1, 4, 1, 32473, 6, 215, kind == 3 ? 4u : 2u, 1, 0}, {}};
    if (kind == 3) {
        vb.value.type = VT_NUMBER;
        vb.value.num = 1;
    }
    m.vbs = {vb, host::snmp::VarBind{{1, 3, 6, 1, 4, 1, 32473, 6, 215, 3, 1, 2, 8, 0}, {}}};
    return host::snmp::encode(m);
}

std::string fileOf(const std::string &name) {
    return qeltest::readHostFile(board::folder() + "/" + name);
}

TEST_F(SnmpAgent, RandomAndMutatedDatagramsLeaveTheAgentServingAndTheBoardUnchanged) {
    const std::vector<uint8_t> vpd(board::vpdMemory(), board::vpdMemory() + board::kVpdSize);
    const std::vector<uint8_t> flash = qeltest::flashBytes(0, board::FlashChip::kSize);
    const std::string nvram0 = fileOf("nvram0.bin"), nvram1 = fileOf("nvram1.bin");
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    uint32_t rng = 12345;
    auto next = [&] {
        rng = rng * 1103515245u + 12345u;
        return rng >> 8;
    };
    std::vector<std::vector<uint8_t>> seeds = {seed(0), seed(1), seed(2), seed(3)};
    char reply[4096];
    // The agent answers in order: once it has answered a GET of a request id of the test's own
    // (the same answer as the first time, when nothing else was sent), it has taken every
    // datagram sent before. The test task waits for it in ticks, which lets the agent's task run
    // (a minute of target time at most, against a hang).
    host::snmp::Message probeMessage;
    ASSERT_EQ(host::snmp::decode(seeds[0].data(), seeds[0].size(), probeMessage),
              host::snmp::Decode::ok);
    probeMessage.requestId = 424242;
    const std::vector<uint8_t> probe = host::snmp::encode(probeMessage);
    std::vector<uint8_t> answer;
    auto caughtUp = [&] {
        ::send(fd, probe.data(), probe.size(), 0);
        for (int ticks = 0; ticks < 60 * sysClkRateGet(); ++ticks) {
            ssize_t n;
            while ((n = ::recv(fd, reply, sizeof reply, 0)) > 0) {
                const std::vector<uint8_t> got(reply, reply + n);
                if (answer.empty()) answer = got;
                if (got == answer) return true;
            }
            taskDelay(1);
        }
        return false;
    };
    ASSERT_TRUE(caughtUp()) << "the probe got no answer";
    for (int i = 1; i <= 100000; ++i) {
        std::vector<uint8_t> d;
        if (next() % 8 == 0) {
            d.resize(next() % 300);  // random bytes
            for (uint8_t &b : d) b = static_cast<uint8_t>(next());
        } else {
            d = seeds[next() % seeds.size()];
            for (int m = 1 + next() % 4; m > 0 && !d.empty(); --m) {
                size_t at = next() % d.size();
                switch (next() % 4) {
                    case 0:
                        d[at] = static_cast<uint8_t>(next());
                        break;
                    case 1:
                        d[at] ^= static_cast<uint8_t>(1u << (next() % 8));
                        break;
                    case 2:
                        d.resize(at);
                        break;
                    default:
                        d.insert(d.begin() + long(at), static_cast<uint8_t>(next()));
                        break;
                }
            }
        }
        ::send(fd, d.data(), d.size(), 0);
        while (::recv(fd, reply, sizeof reply, 0) > 0) {
        }
        if (i % 200 == 0) {
            ASSERT_TRUE(caughtUp()) << "after " << i;
        }
        if (i % 10000 == 0) {
            ASSERT_EQ(value(R + ".1.1.1.0", "2c", kAfterFloodTiming), "1") << "after " << i;
        }
    }
    ::close(fd);
    EXPECT_NE(taskNameToId("tSnmpd"), ERROR);
    EXPECT_EQ(std::vector<uint8_t>(board::vpdMemory(), board::vpdMemory() + board::kVpdSize), vpd);
    EXPECT_EQ(qeltest::flashBytes(0, board::FlashChip::kSize), flash);
    EXPECT_EQ(fileOf("nvram0.bin"), nvram0);
    EXPECT_EQ(fileOf("nvram1.bin"), nvram1);
}

class SnmpDownload : public SnmpAgent {
  protected:
    void SetUp() override {
        SnmpAgent::SetUp();
        if (IsSkipped()) return;
        if (geteuid() != 0 || !qeltest::haveProgram("in.tftpd"))
            GTEST_SKIP() << "tftpd-hpa as root";
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
        int tftp = qeltest::freePort(true);
        ASSERT_TRUE(server_.start({"/usr/sbin/in.tftpd", "-L", "-p", "-s", dir_.path(), "-a",
                                   "127.0.0.1:" + std::to_string(tftp)}));
        host::setSetting("tftp-port", std::to_string(tftp));
        qeltest::runCommand("sleep 0.3");
        operationStatus = 0;
    }
    void TearDown() override {
        server_.stop();
        SnmpAgent::TearDown();
    }
    // Sets the names, then the kind and the start; waits for the progress to settle.
    // The outcome of an earlier download stays readable until the queued one begins, so
    // it is cleared first: a loaded host may run the transfer task late.
    std::string download(const std::string &file) {
        operationStatus = 0;
        EXPECT_EQ(set(R + ".3.1.2.2.0", "s", "127.0.0.1").status, 0);
        EXPECT_EQ(set(R + ".3.1.2.1.0", "s", file).status, 0);
        qeltest::CommandResult r =
            run(tool("snmpset", "2c") + R + ".3.1.2.4.0 i 2 " + R + ".3.1.2.5.0 i 1 2>&1");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(value(R + ".3.1.2.1.0"), "\"\"");
        EXPECT_EQ(value(R + ".3.1.2.4.0"), "2");
        std::string progress;
        qeltest::waitFor(
            [&] {
                progress = value(R + ".3.1.2.6.0");
                return progress == "101" || progress == "201";
            },
            3000);
        return progress;
    }
    qeltest::TempDir dir_;
    qeltest::PeerProcess server_;
};

TEST_F(SnmpDownload, ImageOneFromTftp) {
    std::string file = dir_.file("img1.bin");
    qeltest::CommandResult made = run("/usr/bin/python3 " + qeltest::sourceDir() +
                                      "/tools/mkslotimage.py --slot 1 --size 200000 " + file);
    ASSERT_EQ(made.status, 0) << made.output;
    std::string image = qeltest::readHostFile(file);
    EXPECT_EQ(download("img1.bin"), "101");
    EXPECT_EQ(value(R + ".3.1.2.7.0"), "\"Success: a reboot is required\"");
    std::vector<uint8_t> slot = qeltest::flashBytes(5 * S, uint32_t(image.size() - 20));
    EXPECT_EQ(std::string(slot.begin(), slot.end()), image.substr(20));

    EXPECT_EQ(download("missing.bin"), "201");
    EXPECT_EQ(value(R + ".3.1.2.7.0"), "\"File not found\"");
}

}  // namespace

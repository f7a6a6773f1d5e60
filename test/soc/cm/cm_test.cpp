// The device manager: the known-device table and its display, the revision search, device
// creation and initialisation with their refusals, the optional vectors and the output hooks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sal/core/libc.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"

namespace {

// Drives the device manager with stub hooks and stub bus vectors, so its tables, checks and return
// codes are exercised without a chip. Text printed through the output hook collects in this
// string, and tests compare it with exact expected output. The usual order is soc_cm_init, then
// soc_cm_device_create, which returns the unit number, then soc_cm_device_init, which installs the
// vectors and goes on to an attach that the stubs make fail. The manager's state is global, so the
// fixture resets it, with the captured text and dump count, before each test.
std::string printed;

// Keeps text sent with flags 0, which is how soc_cm_print output arrives, and drops the rest, so
// debug messages cannot disturb the exact comparisons. The formatted length goes back to the
// caller: "n=%d\n" with 5 gives 4.
int captureOut(uint32_t flags, const char *format, va_list args) {
    char buf[512];
    int n = sal_vsnprintf(buf, sizeof(buf), format, args);
    if (flags == 0) printed += buf;
    return n;
}

// Enables each debug class it is asked about; the 1 is what soc_cm_debug_check hands back once the
// hooks are in.
int checkAll(uint32_t) {
    return 1;
}

int dumpCalls = 0;
// The 7 is an arbitrary mark: seeing it come back from soc_cm_dump shows that the hook's own
// result is passed through.
int countDump(soc_cm_device_t *) {
    ++dumpCalls;
    return 7;
}

// The null third entry leaves out the dump hook, so soc_cm_dump falls back to its built-in line.
constexpr soc_cm_init_vectors_t kHooks = {captureOut, checkAll, nullptr};

// Vectors that reach nothing: enough for the device manager's checks.
uint32_t fakeRead(soc_cm_device_t *, uint32_t) {
    return 0;
}
void fakeWrite(soc_cm_device_t *, uint32_t, uint32_t) {}
int fakeConnect(soc_cm_device_t *, soc_cm_isr_t, void *) {
    return -1;  // attach stops before it creates anything
}
int fakeDisconnect(soc_cm_device_t *) {
    return 0;
}
void *fakeAlloc(soc_cm_device_t *, int, const char *) {
    return nullptr;
}
void fakeFree(soc_cm_device_t *, void *) {}

// A set that passes the required-vector checks. The zeroed start leaves base_address at 0, which
// is why read and write must be supplied. Tests break one entry at a time, and big_packet = 1
// serves as a mark for telling which set a unit holds.
soc_cm_dev_vectors_t fakeVectors() {
    soc_cm_dev_vectors_t v = {};
    v.interrupt_connect = fakeConnect;
    v.interrupt_disconnect = fakeDisconnect;
    v.read = fakeRead;
    v.write = fakeWrite;
    v.pci_conf_read = fakeRead;
    v.pci_conf_write = fakeWrite;
    v.salloc = fakeAlloc;
    v.sfree = fakeFree;
    v.big_packet = 1;
    return v;
}

class CmTest : public ::testing::Test {
  protected:
    // soc_cm_init is left to each test, because some of them check the calls made before it.
    void SetUp() override {
        soc_cm_reset_for_test();
        printed.clear();
        dumpCalls = 0;
    }
    // The assertion inside this helper returns from the helper alone; a failure is recorded but
    // the calling test carries on.
    void init() { ASSERT_EQ(soc_cm_init(&kHooks), 0); }
};

TEST_F(CmTest, KnownDeviceDisplayHasAllRowsInItsFormat) {
    init();
    soc_cm_display_known_devices();
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at newlines; text after the last newline would not be counted, so each row must end
    // with one.
    for (size_t nl; (nl = printed.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(printed.substr(start, nl - start));
    }
    // One heading and 151 rows, numbered 0 to 150.
    ASSERT_EQ(lines.size(), 152u);
    EXPECT_EQ(lines[0], "Index   Chip            Chip Dev/Rev    Driver Dev/Rev  ");
    // The rows the table's families tell: first, boundaries, the board's chip, the last.
    struct {
        int row;
        const char *line;
    } cases[] = {
        {0, "0       ZID56300_A0     b300 01         b504 01"},
        {10, "10      ZID56300_A1     b300 02         b504 01"},
        {19, "19      DIR56309_A1     b309 02         b504 01"},
        {20, "20      RIZ53300_A0     b006 11         b304 11"},
        {23, "23      RIZ53300_A0     b006 12         b304 11"},
        {25, "25      DIR53302_A0     b008 12         b304 11"},
        {26, "26      ZID56300_B0     b300 11         b304 11"},
        {45, "45      DIR56309_B1     b309 12         b304 11"},
        {46, "46      DIR56310_A0     b310 01         b314 01"},
        {55, "55      DIR56319_A0     b319 01         b314 01"},
        {56, "56      RAR56304_A0     b404 01         b504 01"},
        {57, "57      ZAV56500_A0     b500 01         b504 01"},
        {67, "67      RAR56304_A1     b404 02         b504 01"},
        {77, "77      ZAV56509_A1     b509 02         b504 01"},
        {78, "78      ZAV56500_B0     b500 11         b504 11"},
        {107, "107     ZAV56509_B2     b509 13         b504 11"},
        {108, "108     DIR56218_A0     b218 01         b218 01"},
        {109, "109     DIR56218_A0     c710 01         b218 01"},
        {123, "123     VEZ53716_A0     c716 01         b218 01"},
        {125, "125     DIR56014_A0     b014 01         b218 01"},
        {126, "126     DIR56218_A1     c710 02         b218 01"},
        {127, "127     DIR56218_A1     b218 02         b218 01"},
        {143, "143     DIR56014_A1     b014 02         b218 01"},
        {144, "144     DOD56510_A0     b510 01         b514 01"},
        {150, "150     DIR56518_A0     b518 01         b514 01"},
    };
    // The heading takes lines[0], so table row 150 is found at lines[151], the last one.
    for (const auto &c : cases) EXPECT_EQ(lines[size_t(c.row) + 1], c.line) << "row " << c.row;
    for (const soc_cm_known_device_t &row : soc_cm_known_devices) {
        EXPECT_EQ(row.dev_type, 0x11u);
        EXPECT_NE(row.drv_dev_id, 0);
    }
}

// The search steps the low digit of the revision downwards and keeps the high digit. For 0xb218,
// which has revisions 1 and 2, asking for 3 finds 2, while 0x11 finds nothing because the rows
// with high digit 0 are not considered.
TEST_F(CmTest, RevisionSearchStaysWithinItsMajorRevision) {
    init();
    EXPECT_STREQ(soc_cm_get_device_name(0xb218, 3), "DIR56218_A1");
    EXPECT_STREQ(soc_cm_get_device_name(0xb218, 1), "DIR56218_A0");
    EXPECT_STREQ(soc_cm_get_device_name(0xb500, 0x15), "ZAV56500_B2");  // 0x15 .. 0x13
    EXPECT_STREQ(soc_cm_get_device_name(0xb218, 0x11), "UNKNOWN");
    EXPECT_STREQ(soc_cm_get_device_name(0x1234, 1), "UNKNOWN");
    EXPECT_EQ(soc_cm_device_supported(0xb218, 0x11), SOC_E_UNAVAIL);
    EXPECT_STREQ(soc_cm_get_device_name(0xb218, 0x0), "DIR56218_A1");  // 0x0, then 0xf down
    EXPECT_EQ(soc_cm_device_supported(0xb218, 0x1f), SOC_E_UNAVAIL);
    EXPECT_EQ(soc_cm_device_create(0xb218, 0x11, nullptr), SOC_E_UNAVAIL);
    // The refused creation used up no unit number.
    EXPECT_EQ(soc_cm_get_num_devices(), 0);
}

// Several chip ids share one driver, and the driver's revision need not equal the chip's: 0xb404
// revision 2 maps to 0xb504 revision 1.
TEST_F(CmTest, AliasesResolveToTheirDriverIds) {
    init();
    struct {
        uint16_t dev;
        uint8_t rev;
        uint16_t drv_dev;
        uint8_t drv_rev;
    } cases[] = {
        {0xb218, 1, 0xb218, 1},       {0xc710, 1, 0xb218, 1}, {0xb219, 2, 0xb218, 1},
        {0xc71a, 1, 0xb218, 1},       {0xc716, 2, 0xb218, 1}, {0xb014, 1, 0xb218, 1},
        {0xb006, 0x12, 0xb304, 0x11}, {0xb404, 2, 0xb504, 1}, {0xb517, 1, 0xb514, 1},
    };
    for (const auto &c : cases) {
        uint16_t dev = 0;
        uint8_t rev = 0;
        ASSERT_EQ(soc_cm_get_id_driver(c.dev, c.rev, &dev, &rev), 0) << std::hex << c.dev;
        EXPECT_EQ(dev, c.drv_dev) << std::hex << c.dev;
        EXPECT_EQ(rev, c.drv_rev) << std::hex << c.dev;
    }
    uint16_t dev = 0;
    uint8_t rev = 0;
    // The same unknown revision gives SOC_E_NOT_FOUND here but SOC_E_UNAVAIL from
    // soc_cm_device_supported.
    EXPECT_EQ(soc_cm_get_id_driver(0xb218, 0x11, &dev, &rev), SOC_E_NOT_FOUND);
}

TEST_F(CmTest, CreationNumbersDevicesAndStopsAtEighteen) {
    // Both calls are refused until soc_cm_init has run, even for a known id.
    EXPECT_EQ(soc_cm_device_create(0xb218, 1, nullptr), SOC_E_INIT);
    EXPECT_EQ(soc_cm_device_supported(0xb218, 1), SOC_E_INIT);
    init();
    int cookie = 0;
    for (int i = 0; i < 18; ++i) {
        // The return value is the new unit number, so it must equal i. Alternating ids give odd
        // units 0xc710, which the checks on unit 1 rely on.
        ASSERT_EQ(soc_cm_device_create(i % 2 ? 0xc710 : 0xb218, 2, &cookie), i);
    }
    EXPECT_EQ(soc_cm_device_create(0xb218, 1, nullptr), SOC_E_UNIT);
    EXPECT_EQ(soc_cm_get_num_devices(), 18);
    EXPECT_EQ(soc_all_ndev, 18);
    EXPECT_EQ(soc_ndev, 18);
    uint16_t dev = 0;
    uint8_t rev = 0;
    ASSERT_EQ(soc_cm_get_id(1, &dev, &rev), 0);
    EXPECT_EQ(dev, 0xc710);  // the id given, not the driver's
    EXPECT_EQ(rev, 2);
    // Either output may be left out by passing null.
    EXPECT_EQ(soc_cm_get_id(1, nullptr, nullptr), 0);
    EXPECT_EQ(soc_cm_device[5].cookie, &cookie);
    EXPECT_EQ(soc_cm_device[5].dev, 5);
    EXPECT_STREQ(soc_cm_get_name(1), "DIR56218_A1");
    EXPECT_EQ(soc_cm_get_dev_type(1), 0x11u);
}

TEST_F(CmTest, InitialisationChecksTheRequiredVectors) {
    init();
    ASSERT_EQ(soc_cm_device_create(0xb218, 1, nullptr), 0);

    soc_cm_dev_vectors_t v = fakeVectors();
    v.write = nullptr;  // no base address and no write
    EXPECT_EQ(soc_cm_device_init(0, &v), SOC_E_PARAM);
    // The write vector is still null from the case above, so this set combines a base address with
    // a missing sfree.
    v.base_address = 0xA8000000u;  // a base makes read and write optional
    v.sfree = nullptr;
    EXPECT_EQ(soc_cm_device_init(0, &v), SOC_E_PARAM);
    soc_cm_dev_vectors_t w = fakeVectors();
    w.pci_conf_read = nullptr;
    EXPECT_EQ(soc_cm_device_init(0, &w), SOC_E_PARAM);
    w = fakeVectors();
    w.interrupt_disconnect = nullptr;
    EXPECT_EQ(soc_cm_device_init(0, &w), SOC_E_PARAM);
    // Refused sets leave the record uninitialised, so the next attempt starts afresh.
    EXPECT_EQ(soc_cm_device[0].vectors.init, 0);

    // The vectors go in before the chip attach, which fails here at its interrupt connection.
    v = fakeVectors();
    // SOC_E_INTERNAL comes from fakeConnect's -1, yet the vectors stay installed, as the next two
    // checks show.
    EXPECT_EQ(soc_cm_device_init(0, &v), SOC_E_INTERNAL);
    EXPECT_EQ(soc_cm_device[0].vectors.init, 1);
    EXPECT_EQ(soc_cm_device[0].vectors.big_packet, 1);
    soc_cm_dev_vectors_t other = fakeVectors();
    other.big_packet = 0;
    // The unit counts as initialised although its attach failed, so a second set is refused until
    // the device is destroyed.
    EXPECT_EQ(soc_cm_device_init(0, &other), SOC_E_UNIT);
    EXPECT_EQ(soc_cm_device[0].vectors.big_packet, 1);  // untouched

    // Destroying an unattached device: the chip detach refuses, and the unit may be initialised
    // again.
    EXPECT_EQ(soc_cm_device_destroy(0), SOC_E_UNIT);
    // The vectors are cleared even though destroy returned an error. That is what lets the next
    // call get past the already-initialised check and fail at the attach instead.
    EXPECT_EQ(soc_cm_device[0].vectors.interrupt_connect, nullptr);
    EXPECT_EQ(soc_cm_device_init(0, &other), SOC_E_INTERNAL);
    EXPECT_EQ(soc_cm_device[0].vectors.big_packet, 0);
    // Destroying did not give back the unit number; the created record remains.
    EXPECT_EQ(soc_cm_get_num_devices(), 1);
}

// A unit the probe never created (none at all when the device id is unsupported) is refused,
// before its empty record is read.
TEST_F(CmTest, UnitsPastTheCreatedRecordsAreRefused) {
    init();
    soc_cm_dev_vectors_t v = fakeVectors();
    EXPECT_EQ(soc_cm_device_init(0, &v), SOC_E_UNIT);
    EXPECT_EQ(soc_cm_device_destroy(0), SOC_E_UNIT);
    ASSERT_EQ(soc_cm_device_create(0xb218, 1, nullptr), 0);
    // The next uncreated unit, a negative one and the first past the device limit.
    for (int unit : {1, -1, SOC_CM_MAX_DEVICES}) {
        EXPECT_EQ(soc_cm_device_init(unit, &v), SOC_E_UNIT) << unit;
        EXPECT_EQ(soc_cm_device_destroy(unit), SOC_E_UNIT) << unit;
    }
    EXPECT_EQ(soc_cm_device[1].vectors.init, 0);
    EXPECT_EQ(soc_cm_device_init(0, &v), SOC_E_INTERNAL);  // the created one goes on to attach
}

TEST_F(CmTest, OptionalVectorsHaveTheirDefaults) {
    init();
    ASSERT_EQ(soc_cm_device_create(0xb218, 1, nullptr), 0);
    soc_cm_dev_vectors_t v = fakeVectors();
    v.big_pio = 1;
    v.big_other = 1;
    // The result is ignored on purpose: the attach fails, but the vectors are in place by then,
    // and the calls below need nothing more.
    soc_cm_device_init(0, &v);
    int buf = 0;
    EXPECT_EQ(soc_cm_sflush(0, &buf, 4), 0);
    EXPECT_EQ(soc_cm_sinval(0, &buf, 4), 0);
    // With no translation vectors, addresses map to themselves in both directions.
    EXPECT_EQ(soc_cm_l2p(0, reinterpret_cast<void *>(uintptr_t(0x1234))), 0x1234u);
    EXPECT_EQ(soc_cm_p2l(0, 0x1234u), reinterpret_cast<void *>(uintptr_t(0x1234)));
    EXPECT_EQ(soc_cm_config_var_get(0, "anything"), nullptr);
    // Starting from -1 shows that each flag is really written by the call.
    int pio = -1, packet = -1, other = -1;
    EXPECT_EQ(soc_cm_get_endian(0, &pio, &packet, &other), 0);
    EXPECT_EQ(pio, 1);
    EXPECT_EQ(packet, 1);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(soc_cm_get_base_address(0), 0u);
}

TEST_F(CmTest, OutputHooks) {
    // Without hooks, output calls return 0 and capture nothing.
    EXPECT_EQ(soc_cm_print("before %d\n", 1), 0);
    EXPECT_EQ(soc_cm_debug(DK_CM_ERR, "before\n"), 0);
    EXPECT_EQ(soc_cm_debug_check(DK_CM_ERR), 0);
    EXPECT_EQ(printed, "");
    init();
    EXPECT_EQ(soc_cm_print("n=%d\n", 5), 4);
    EXPECT_EQ(printed, "n=5\n");
    EXPECT_EQ(soc_cm_debug_check(DK_CM_ERR), 1);
    ASSERT_EQ(soc_cm_device_create(0xb218, 1, nullptr), 0);
    printed.clear();
    EXPECT_EQ(soc_cm_dump(0), 0);
    EXPECT_EQ(printed, "CM: Base=0\n");  // the formatter's null pointer

    // The reset is needed because soc_cm_init keeps the first hooks it was given; without it,
    // withDump would be ignored.
    soc_cm_reset_for_test();
    const soc_cm_init_vectors_t withDump = {captureOut, checkAll, countDump};
    ASSERT_EQ(soc_cm_init(&withDump), 0);
    EXPECT_EQ(soc_cm_init(&kHooks), 0);  // a second call changes nothing
    ASSERT_EQ(soc_cm_device_create(0xb218, 1, nullptr), 0);
    // Getting 7 also proves that the second soc_cm_init did not replace withDump by kHooks, whose
    // dump entry is null.
    EXPECT_EQ(soc_cm_dump(0), 7);
    EXPECT_EQ(dumpCalls, 1);
}

// Reads the name table directly, so no init() is needed. Samples from index 0 to 31 catch an entry
// inserted or dropped between them, which would shift the later names.
TEST_F(CmTest, DebugClassNames) {
    EXPECT_STREQ(soc_cm_debug_names[0], "PCi");
    EXPECT_STREQ(soc_cm_debug_names[1], "SChan");
    EXPECT_STREQ(soc_cm_debug_names[16], "VERbose");
    EXPECT_STREQ(soc_cm_debug_names[21], "ERRor");
    EXPECT_STREQ(soc_cm_debug_names[27], "WARN");
    EXPECT_STREQ(soc_cm_debug_names[29], "REG");
    EXPECT_STREQ(soc_cm_debug_names[31], "STK");
}

}  // namespace

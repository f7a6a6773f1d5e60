// The chip's I2C bus driver: attach, register access with its settling reads, the bus phases,
// polled and interrupt waits, acknowledge polling, status texts, clock tables and prints.
#include "soc/i2c/i2c.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/libc.h"
#include "sal/core/time.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/intr.h"
#include "soc/error.h"

namespace {

// Passed to soc_cm_debug and soc_cm_debug_check to select this driver's trace output. A few
// attach, start and slave-mode messages go out under DK_CM_VERBOSE instead.
constexpr uint32_t DK_I2C = 0x10000000;  // debug class "I2C"

// Clock-speed tables, built at compile time. Label: the frequency with two decimals, in kHz or
// MHz, hundredths rounded and carried.
constexpr void makeLabel(uint32_t hz, char *out) {
    // Works in integers so it can run during constant evaluation. The longest result, such as
    // "1000.00kHz", takes 11 characters with its terminator, inside the 12 of
    // soc_i2c_clock_t::label.
    uint32_t whole, hundredths;
    const char *unit;
    if (hz >= 1000000) {
        whole = hz / 1000000;
        hundredths = (hz % 1000000 + 5000) / 10000;
        unit = "MHz";
    } else {
        whole = hz / 1000;
        hundredths = (hz % 1000 + 5) / 10;
        unit = "kHz";
    }
    // Rounding can yield a full 100 hundredths: 1999996 Hz gives whole 1 and (999996 + 5000) /
    // 10000 = 100, which must become 2.00MHz and not 1.100MHz.
    if (hundredths >= 100) {
        ++whole;
        hundredths -= 100;
    }
    char digits[12] = {};
    int n = 0;
    // Digits come out lowest first and are copied back in reverse. Testing at the end of the loop
    // makes a whole part of 0 still print one digit.
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    int k = 0;
    while (n > 0) out[k++] = digits[--n];
    out[k++] = '.';
    out[k++] = char('0' + hundredths / 10);
    out[k++] = char('0' + hundredths % 10);
    for (const char *u = unit; *u; ++u) out[k++] = *u;
    out[k] = 0;
}

// A candidate divider setting. The divisor is kept beside M and N so that sorting and the
// frequency division need not work it out again.
struct Pair {
    uint32_t divisor;  // (M + 1) 2^N
    uint8_t m, n;
};

// Turns a divider pair and its computed frequency into a table row; the spare bytes stay zero.
constexpr soc_i2c_clock_t row(const Pair &p, uint32_t hz) {
    soc_i2c_clock_t r = {};
    r.m = p.m;
    r.n = p.n;
    r.frequency = hz;
    makeLabel(hz, r.label);
    return r;
}

// Fastest first; at equal speed the smaller N first.
constexpr void sortPairs(Pair *first, Pair *last) {
    // Comparing N on equal divisors gives a definite order, since the same divisor and N imply the
    // same M. The result therefore doesn't depend on std::sort, which may reorder equal elements.
    std::sort(first, last, [](const Pair &a, const Pair &b) {
        return a.divisor != b.divisor ? a.divisor < b.divisor : a.n < b.n;
    });
}

// This chip's table: 250 kHz / ((M + 1) 2^N), rounded to the hertz. Every divisor up to 224 once,
// as its pair with the smallest N; the powers of two also as (0, N); and 224 also as (6, 5),
// the slowest setting offered.
constexpr soc_i2c_clock_table_t makeLowSpeed() {
    // Larger than the 128 rows needed, so that a change to the rules below overfills this scratch
    // array less easily and reaches the count check instead.
    std::array<Pair, 512> pairs = {};
    int count = 0;
    for (uint32_t d = 1; d <= 224; ++d) {
        // Takes the first N that divides d exactly and leaves M + 1 at 64 or less. For d = 96, N =
        // 0 would need 96, so N = 1 gives M = 47. A divisor such as 65 fits no N and gets no row.
        // The loop yields 64 + 32 + 24 = 120 pairs.
        for (uint8_t n = 0; n < 8; ++n) {
            uint32_t step = 1u << n;
            if (d % step == 0 && d / step <= 64) {
                pairs[count++] = {d, uint8_t(d / step - 1), n};
                break;
            }
        }
    }
    // Seven more pairs, N = 1 to 7 with M = 0. Divisor 2 thus appears as (1, 0) and (0, 1), in
    // that order after sorting.
    for (uint8_t n = 1; n < 8; ++n) pairs[count++] = {1u << n, 0, n};
    // The 128th pair. It shares divisor 224 with (55, 2), and its larger N sorts it last, which
    // makes it the fallback row of soc_i2c_ccr_set.
    pairs[count++] = {224, 6, 5};
    sortPairs(pairs.data(), pairs.data() + count);
    // Reaching a throw during constant evaluation stops the build, so a wrong row count can't get
    // into the program.
    if (count != SOC_I2C_CLOCK_ROWS) throw "the low-speed table needs 128 rows";
    soc_i2c_clock_table_t t = {};
    // Adding half the divisor rounds to nearest: divisor 6 gives 250003 / 6 = 41667, where plain
    // division would give 41666.
    for (int i = 0; i < SOC_I2C_CLOCK_ROWS; ++i)
        t[i] = row(pairs[i], (250000 + pairs[i].divisor / 2) / pairs[i].divisor);
    return t;
}

// The other chip groups: 2.5 MHz / ((M + 1) 2^N), the fraction dropped, all of M 0-15 and N 0-7.
constexpr soc_i2c_clock_table_t makeHighSpeed() {
    // Eight values of N times sixteen of M fill the 128 rows exactly, so no count check is needed.
    // Divisors run from 1 to 16 * 128 = 2048, that is from 2500000 Hz down to 1220 Hz.
    std::array<Pair, SOC_I2C_CLOCK_ROWS> pairs = {};
    int count = 0;
    for (uint8_t n = 0; n < 8; ++n)
        for (uint8_t m = 0; m < 16; ++m) pairs[count++] = {uint32_t(m + 1) << n, m, n};
    sortPairs(pairs.data(), pairs.data() + count);
    soc_i2c_clock_table_t t = {};
    for (int i = 0; i < SOC_I2C_CLOCK_ROWS; ++i) t[i] = row(pairs[i], 2500000 / pairs[i].divisor);
    return t;
}

struct status_text_t {
    uint32_t code;
    const char *text;
};
// Must stay in code order with no gaps: soc_i2c_status_message finds the row as status / 8, so the
// entry for 0x28 has to be at index 5.
constexpr status_text_t kStatusTexts[32] = {
    {0x00, "Bus Error"},
    {0x08, "START Condition Transmitted"},
    {0x10, "Repeated START Condition Transmitted"},
    {0x18, "Address and Write Bit Transmitted, ACK Received"},
    {0x20, "Address and Write Bit Transmitted, NO ACK received"},
    {0x28, "Data Byte Transmitted, ACK Received"},
    {0x30, "Data Byte Transmitted, NO ACK Received"},
    {0x38, "Arbitration Lost in Address or Data Byte"},
    {0x40, "Address and Read Bit Transmitted, ACK Received"},
    {0x48, "Address and Read Bit Transmitted, NO ACK Received"},
    {0x50, "Data Byte Received, ACK Transmitted"},
    {0x58, "Data Byte Received, NO ACK Transmitted"},
    {0x60, "Slave Address and Write Bit Received, ACK Transmitted"},
    {0x68,
     "Arbitration Lost in Address Phase, Slave Address and Write Bit Received, ACK Transmitted"},
    {0x70, "General Call Address Received, ACK Transmitted"},
    {0x78, "Arbitration Lost in Address Phase, General Call Address Received, ACK Transmitted"},
    {0x80, "Data Byte Received after Slave Address Received, ACK Transmitted"},
    {0x88, "Data Byte Received after Slave Address Received, NO ACK Transmitted"},
    {0x90, "Data Byte Received after General Call Address Received, ACK Transmitted"},
    {0x98, "Data Byte Received after General Call Address Received, NO ACK Transmitted"},
    {0xA0, "STOP or Repeated START Condition Received in Slave Mode"},
    {0xA8, "Slave Address and Read Bit Received, ACK Transmitted"},
    {0xB0,
     "Arbitration Lost in Address Phase, Slave Address and Read Bit Received, ACK Transmitted"},
    {0xB8, "Data Byte Transmitted in Slave Mode, ACK Received"},
    {0xC0, "Data Byte Transmitted in Slave Mode, NO ACK Received"},
    {0xC8, "Last Byte Transmitted in Slave Mode, ACK Received"},
    {0xD0, "Second Address Byte and Write Bit Transmitted, ACK Received"},
    {0xD8, "Second Address Byte and Write Bit Transmitted, NO ACK Received"},
    {0xE0, "Second Address Byte and Read Bit Transmitted, ACK Received"},
    {0xE8, "Second Address Byte and Read Bit Transmitted, NO AC Received"},
    {0xF0, "ERROR: Undefined status code!"},
    {0xF8, "No relevant status Information (IFLG=0)"},
};

// Indexed by the bus phase enum, I2C_IDLE to I2C_PROBE; a new phase needs its name at the same
// position.
const char *const kPhaseNames[] = {"IDLE", "START", "REP START", "TX", "RX", "STOP", "PROBE"};

// Decides between the two clock groups, and with that the table, the top speed and the default
// speed that attach uses.
bool lowSpeedGroup(int unit) {
    return (SOC_INFO(unit).chip & CHIP_DOV3) != 0;
}

// Declared ahead because the tables it returns are defined further down, outside this unnamed
// namespace.
const soc_i2c_clock_t *speedTable(int unit);

// Gives an empty text for a code without a table row, so the result can go straight to a %s.
const char *statusText(unsigned int status) {
    const char *t = soc_i2c_status_message(status);
    return t ? t : "";
}

// soc_i2c_intr turns the interrupt off each time it runs, so the routines that move the controller
// on call this to turn it on again; without it the next soc_i2c_wait would time out. In polled
// mode it does nothing. The unit must have a bus record.
void intrEnable(int unit) {
    if (I2CBUS(unit)->flags & SOC_I2C_MODE_INTR) soc_intr_enable(unit, IRQ_I2C_INTR);
}

}  // namespace

// A constexpr variable at namespace scope would normally be private to this source file. The
// earlier extern declarations in the header give both tables external linkage.
constexpr soc_i2c_clock_table_t soc_i2c_low_speed_table = makeLowSpeed();
constexpr soc_i2c_clock_table_t soc_i2c_high_speed_table = makeHighSpeed();
// Pins the two ends of the low-speed table: soc_i2c_ccr_set relies on the fastest row coming first
// and the slowest last.
static_assert(soc_i2c_low_speed_table[0].frequency == 250000 &&
              soc_i2c_low_speed_table[SOC_I2C_CLOCK_ROWS - 1].m == 6 &&
              soc_i2c_low_speed_table[SOC_I2C_CLOCK_ROWS - 1].n == 5);

namespace {
const soc_i2c_clock_t *speedTable(int unit) {
    return lowSpeedGroup(unit) ? soc_i2c_low_speed_table.data() : soc_i2c_high_speed_table.data();
}
}  // namespace

// Null stands for a unit out of range, one without a control record, or one whose bus record
// attach hasn't made yet. Several routines below use the result unchecked and so need an attached
// unit.
i2c_bus_t *I2CBUS(int unit) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || SOC_CONTROL(unit) == nullptr) return nullptr;
    return static_cast<i2c_bus_t *>(SOC_CONTROL(unit)->i2c_bus);
}

// Returns -1 when there is no bus record, and nothing is then locked, so check the result before
// starting a transaction.
int I2C_LOCK(int unit) {
    i2c_bus_t *bus = I2CBUS(unit);
    return bus ? sal_mutex_take(bus->i2cMutex, -1) : -1;
}

int I2C_UNLOCK(int unit) {
    i2c_bus_t *bus = I2CBUS(unit);
    return bus ? sal_mutex_give(bus->i2cMutex) : -1;
}

// One call costs five register reads, which also lengthens each round of
// soc_i2c_wait_for_iflg_set.
uint32_t soc_i2c_pci_read(int unit, uint32_t reg) {
    // The controller needs settling reads before a register can be read reliably.
    for (int i = 0; i < 4; ++i) (void)soc_cmic_read(unit, CMIC_I2C_SLAVE_ADDR);
    return soc_cmic_read(unit, reg);
}

// The reads follow the write here, giving the controller time to take the value before the next
// access. The result is 0 in all cases.
int soc_i2c_pci_write(int unit, uint32_t reg, uint32_t value) {
    soc_cmic_write(unit, reg, value);
    for (int i = 0; i < 4; ++i) (void)soc_cmic_read(unit, CMIC_I2C_SLAVE_ADDR);
    return 0;
}

const char *soc_i2c_status_message(unsigned int status) {
    // The highest code, 0xF8 = 248, is index 31, so this bound keeps the index inside the 32 rows.
    if (status >= 250) return nullptr;
    const status_text_t &r = kStatusTexts[status / 8];
    // Rejects values between the codes: 0x09 also lands on index 1, but that row holds 0x08, so
    // the result is null.
    return r.code == status ? r.text : nullptr;
}

uint8_t soc_i2c_stat(int unit) {
    return uint8_t(soc_i2c_pci_read(unit, CMIC_I2C_STAT) & 0xFF);
}

const char *soc_i2c_decode_op(int op) {
    if (op < 0 || op > I2C_PROBE) return "?";
    return kPhaseNames[op];
}

// Prints the name of each set bit on one line; CI2C_IFLG shows as "ip".
void soc_i2c_decode_ctrl(uint8_t ctrl) {
    static const struct {
        uint8_t bit;
        const char *label;
    } labels[] = {{CI2C_IE, " ie"},   {CI2C_BE, " be"},   {CI2C_STA, " sta"},
                  {CI2C_STP, " stp"}, {CI2C_IFLG, " ip"}, {CI2C_AAK, " aak"}};
    for (const auto &l : labels)
        if (ctrl & l.bit) soc_cm_print("%s", l.label);
    soc_cm_print("\n");
}

void soc_i2c_decode_flags(int unit, const char *label, uint32_t flags) {
    soc_cm_print("unit %d i2c: %s:", unit, label);
    if (flags == 0) soc_cm_print(" OFFLINE");
    if (flags & SOC_I2C_MODE_PIO) soc_cm_print(" PIO");
    if (flags & SOC_I2C_MODE_INTR) soc_cm_print(" INTR");
    if (flags & SOC_I2C_ATTACHED) soc_cm_print(" ATTACHED");
    soc_cm_print("\n");
}

// Bus event logging is not built into this driver: no event is kept, the log is always empty.
void soc_i2c_log_event(int) {}

void soc_i2c_show_log(int) {
    soc_cm_print("NOTICE: SOC_I2C_EVENT_LOGGING not compiled in.\n");
}

void soc_i2c_clear_log(int) {}  // no event is kept

int soc_i2c_show_speeds(int unit) {
    const soc_i2c_clock_t *t = speedTable(unit);
    for (int i = 0; i < SOC_I2C_CLOCK_ROWS; ++i)
        soc_cm_print("unit %d i2c bus: speed %s (CCR M=%d,N=%d) [%d]\n", unit, t[i].label, t[i].m,
                     t[i].n, int(t[i].frequency));
    return 0;
}

// Expects the wanted speed in bus->frequency and replaces it with the speed really set. The unit
// must have a bus record.
int soc_i2c_ccr_set(int unit) {
    i2c_bus_t *bus = I2CBUS(unit);
    if (soc_cm_debug_check(DK_I2C)) {
        uint32_t f = bus->frequency, whole, hundredths;
        const char *letter;
        if (f >= 1000000) {
            whole = f / 1000000;
            hundredths = (f % 1000000 + 5000) / 10000;
            letter = "M";
        } else if (f >= 1000) {
            whole = f / 1000;
            hundredths = (f % 1000 + 5) / 10;
            letter = "k";
        } else {
            whole = f;
            hundredths = 0;
            letter = "";
        }
        if (hundredths >= 100) {
            ++whole;
            hundredths -= 100;
        }
        soc_cm_debug(DK_I2C, "unit %d i2c bus: attempting to set speed=%d.%02d%sHz (%d)\n", unit,
                     int(whole), int(hundredths), letter, int(f));
    }
    const soc_i2c_clock_t *t = speedTable(unit);
    // Preset to the slowest row, which stays chosen when the request lies below every frequency in
    // the table.
    const soc_i2c_clock_t *chosen = &t[SOC_I2C_CLOCK_ROWS - 1];
    for (int i = 0; i < SOC_I2C_CLOCK_ROWS; ++i) {
        // With the fastest row first, the first match is the highest speed not above the request.
        // A request of 110000 Hz on the low-speed table passes over 125000 and takes 83333 (M = 2,
        // N = 0); 400000 on the other takes 357142 (M = 6, N = 0).
        if (t[i].frequency <= bus->frequency) {
            chosen = &t[i];
            break;
        }
    }
    bus->m_val = chosen->m;
    bus->n_val = chosen->n;
    // The offset that yields the status code when read takes the clock dividers when written: N in
    // the low three bits, M from bit 3 up. M = 6, N = 0 is written as 0x30.
    soc_i2c_pci_write(unit, CMIC_I2C_STAT, uint32_t(chosen->m) << 3 | chosen->n);
    soc_cm_debug(DK_I2C, "unit %d i2c bus: set frequency:  just set M=%d N=%d: %s\n", unit,
                 chosen->m, chosen->n, chosen->label);
    bus->frequency = chosen->frequency;
    return 0;
}

// May be called again on an attached unit: the record, mutex and semaphore are kept, while mode,
// timeout and own address are set anew. Returns -3 for a unit without a control record and -2 when
// something can't be created; whatever was made by then stays on the record for the next attach to
// reuse.
int soc_i2c_attach(int unit, int flags, int speed_khz) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || SOC_CONTROL(unit) == nullptr) return -3;
    soc_control_t *soc = SOC_CONTROL(unit);
    i2c_bus_t *bus = I2CBUS(unit);
    if (bus == nullptr) {
        bus = static_cast<i2c_bus_t *>(sal_alloc(sizeof(i2c_bus_t), "i2c_bus"));
        if (bus == nullptr) return -2;
        // The zeroes matter below: null handles mean the mutex and semaphore still have to be
        // created, and frequency 0 means no speed has been set yet.
        std::memset(bus, 0, sizeof(i2c_bus_t));
        soc->i2c_bus = bus;
    }
    if (soc_cm_debug_check(DK_I2C)) {
        soc_i2c_decode_flags(unit, "current flags", bus->flags);
        soc_i2c_decode_flags(unit, "new flags", uint32_t(flags));
    }
    if (bus->i2cMutex == nullptr) {
        bus->i2cMutex = sal_mutex_create("I2C Mutex");
        if (bus->i2cMutex == nullptr) return -2;
    }
    if (bus->i2cIntr == nullptr) {
        bus->i2cIntr = sal_sem_create("I2C interrupt", 1, 0);
        if (bus->i2cIntr == nullptr) return -2;
    }
    // In microseconds: one second under emulation, twenty under simulation, a tenth of a second
    // otherwise. It bounds the interrupt wait; polled waits are bounded by pio_retries.
    unsigned int boot = sal_boot_flags_get();
    if (boot & BOOT_F_EMULATION)
        bus->i2cTimeout = 1000000;
    else if (boot & BOOT_F_SIMULATION)
        bus->i2cTimeout = 20000000;
    else
        bus->i2cTimeout = 100000;

    uint32_t mode = uint32_t(flags) & (SOC_I2C_MODE_PIO | SOC_I2C_MODE_INTR);
    // Polling has to be asked for alone; both mode bits, or neither, select interrupts. The
    // assignment also drops SOC_I2C_ATTACHED, which returns at the end of attach.
    bus->flags = mode == SOC_I2C_MODE_PIO ? SOC_I2C_MODE_PIO : SOC_I2C_MODE_INTR;
    bus->pio_retries = 1000000;

    soc_cm_debug(DK_I2C, "soc_i2c_attach: oldspeed=%d newspeed=%d\n", int(bus->frequency),
                 speed_khz * 1000);
    int highest = lowSpeedGroup(unit) ? 250 : 2500;
    int deflt = lowSpeedGroup(unit) ? 110 : 400;
    // Zero or a speed above the group's top selects the default. A negative speed means keep the
    // present one, which works only if one was set before. On a low-speed unit 400 becomes 110,
    // and -1 on a first attach does too.
    if (speed_khz == 0 || speed_khz > highest || (speed_khz < 0 && bus->frequency == 0))
        speed_khz = deflt;

    // Reads the register first so that its other bits survive, and enables the controller before
    // the clock and address are written.
    soc_i2c_pci_write(unit, CMIC_CONFIG,
                      soc_i2c_pci_read(unit, CMIC_CONFIG) | CMIC_CONFIG_I2C_ENABLE);
    // Still negative here means a repeated attach that keeps its speed, so the clock dividers are
    // left untouched.
    if (speed_khz > 0) {
        bus->frequency = uint32_t(speed_khz) * 1000;
        soc_i2c_ccr_set(unit);
    }
    bus->master_addr = unit + 0x10;
    // The 7-bit address sits above bit 0: unit 0 has address 0x10 and writes 0x20.
    soc_i2c_pci_write(unit, CMIC_I2C_SLAVE_ADDR, uint32_t(bus->master_addr) << 1);

    uint32_t ctrl = soc_i2c_pci_read(unit, CMIC_I2C_CTRL);
    if (bus->flags & SOC_I2C_MODE_INTR) ctrl |= CI2C_IE;
    soc_i2c_pci_write(unit, CMIC_I2C_CTRL, ctrl);
    // Done after the control register is set up. Polled mode turns the chip's I2C interrupt off
    // here, so soc_i2c_wait depends on CI2C_IFLG alone.
    if (bus->flags & SOC_I2C_MODE_INTR)
        soc_intr_enable(unit, IRQ_I2C_INTR);
    else
        soc_intr_disable(unit, IRQ_I2C_INTR);

    soc_cm_debug(DK_CM_VERBOSE, "unit %d i2c 0x%03x bus: mode %s, speed %dKbps\n", unit,
                 bus->master_addr, (bus->flags & SOC_I2C_MODE_PIO) ? "PIO" : "INTR",
                 int((bus->frequency + 500) / 1000));
    soc_i2c_pci_write(unit, CMIC_I2C_SLAVE_ADDR, soc_i2c_pci_read(unit, CMIC_I2C_SLAVE_ADDR) & ~1u);
    bus->flags |= SOC_I2C_ATTACHED;
    return 0;
}

// Takes no lock, so no transaction may be running and nobody may be waiting on the bus. A unit
// without a record counts as success.
int soc_i2c_detach(int unit) {
    i2c_bus_t *bus = I2CBUS(unit);
    if (bus == nullptr) return 0;
    if (bus->i2cIntr) sal_sem_destroy(bus->i2cIntr);
    if (bus->i2cMutex) sal_mutex_destroy(bus->i2cMutex);
    // Cleared before the memory is released, so I2CBUS yields null instead of a freed record.
    SOC_CONTROL(unit)->i2c_bus = nullptr;
    sal_free(bus);
    return 0;
}

// Waits 10 ms after the write before returning. The bus record isn't touched, so its opcode and
// status still describe the time before the reset.
void soc_i2c_reset(int unit) {
    soc_i2c_pci_write(unit, CMIC_I2C_RESET, 0xFF);
    sal_usleep(10000);
}

void soc_write_i2c_start_bits(int unit) {
    i2c_bus_t *bus = I2CBUS(unit);
    // Holds the interrupt off while the control register is read and rewritten; intrEnable turns
    // it back on once the start has been requested.
    if (bus->flags & SOC_I2C_MODE_INTR) soc_intr_disable(unit, IRQ_I2C_INTR);
    uint32_t ctrl = soc_i2c_pci_read(unit, CMIC_I2C_CTRL);
    // Writing CI2C_IFLG as 0 releases the controller from its finished step so that it can act on
    // the start request. The other bits keep their values.
    soc_i2c_pci_write(unit, CMIC_I2C_CTRL, (ctrl | CI2C_STA | CI2C_AAK) & ~CI2C_IFLG);
    intrEnable(unit);
}

// Requests the stop and returns without waiting for it to appear on the bus.
void soc_write_i2c_stop_bits(int unit) {
    uint32_t ctrl = soc_i2c_pci_read(unit, CMIC_I2C_CTRL);
    soc_i2c_pci_write(unit, CMIC_I2C_CTRL, (ctrl | CI2C_STP | CI2C_AAK) & ~CI2C_IFLG);
    intrEnable(unit);
}

// Lets the controller take its next step by clearing CI2C_IFLG. A byte to send must already be in
// the data register. For a byte to be received, ack decides whether the controller acknowledges
// it. Follow with soc_i2c_wait to learn the outcome.
void soc_i2c_next_bus_phase(int unit, int ack) {
    i2c_bus_t *bus = I2CBUS(unit);
    uint32_t ctrl = soc_i2c_pci_read(unit, CMIC_I2C_CTRL) & ~CI2C_IFLG;
    ctrl = ack ? ctrl | CI2C_AAK : ctrl & ~CI2C_AAK;
    soc_i2c_pci_write(unit, CMIC_I2C_CTRL, ctrl);
    intrEnable(unit);
    soc_cm_debug(DK_I2C, "soc_i2c_next_bus_phase: (after) ctrl=0x%x data=0x%x op=%s(%d) ",
                 unsigned(ctrl), unsigned(soc_i2c_pci_read(unit, CMIC_I2C_DATA)),
                 soc_i2c_decode_op(bus->opcode), bus->opcode);
    if (soc_cm_debug_check(DK_I2C)) soc_i2c_decode_ctrl(uint8_t(ctrl));
}

// Polls up to pio_retries times with a microsecond between polls; attach sets a million, so a dead
// bus costs more than a second. Returns -9 when the flag never appears, and leaves the number of
// polls in iflg_polls.
int soc_i2c_wait_for_iflg_set(int unit) {
    i2c_bus_t *bus = I2CBUS(unit);
    int polls = 0;
    bool set = false;
    while (polls < bus->pio_retries) {
        ++polls;
        if (soc_i2c_pci_read(unit, CMIC_I2C_CTRL) & CI2C_IFLG) {
            set = true;
            break;
        }
        sal_udelay(1);
    }
    bus->iflg_polls = polls;
    return set ? 0 : -9;
}

// Reports only whether a step finished (0) or timed out (-9). A refused address or byte also
// counts as finished, so callers must judge bus->stat themselves.
int soc_i2c_wait(int unit) {
    i2c_bus_t *bus = I2CBUS(unit);
    int rv = 0;
    if (bus->flags & SOC_I2C_MODE_PIO) {
        rv = soc_i2c_wait_for_iflg_set(unit);
    } else if (sal_sem_take(bus->i2cIntr, int(bus->i2cTimeout)) != 0) {
        rv = -9;
    }
    // Read after a timeout too, so that callers and traces see the state in which the bus got
    // stuck.
    bus->stat = soc_i2c_stat(unit);
    soc_cm_debug(DK_I2C, "soc_i2c_wait: current state=0x%x:[%s]\n", unsigned(bus->stat),
                 statusText(bus->stat));
    return rv;
}

// Sends the start and the address byte, then sets the opcode that the byte routines check. addr
// already carries the direction in bit 0: 0xA1 reads from device 0x50, and a7 is that shifted
// form, used in messages. Returns -9 for a timeout or a device that doesn't answer, -1 for an
// unexpected bus state.
int _i2c_start_helper(int unit, uint8_t addr, int rep_start) {
    i2c_bus_t *bus = I2CBUS(unit);
    if (bus == nullptr) return -1;  // never attached: no bus to start on
    int a7 = addr >> 1;
    const char *rep = rep_start ? "REP_" : "";
    int rv = 0;
    uint8_t s = soc_i2c_stat(unit);
    // A plain start needs an idle bus, status 0xF8. A repeated start needs the opposite, since it
    // continues a transaction that still holds the bus.
    if (rep_start ? s == SOC_I2C_NO_STATUS : s != SOC_I2C_NO_STATUS) {
        soc_cm_debug(DK_CM_VERBOSE, "unit %d i2c 0x%x: %sSTART- BAD STATUS: %s\n", unit, a7, rep,
                     statusText(s));
        rv = -1;
    }
    uint8_t expect = rep_start ? SOC_I2C_REP_START_TX : SOC_I2C_START_TX;
    if (rv == 0) {
        soc_write_i2c_start_bits(unit);
        bus->opcode = rep_start ? I2C_REP_START : I2C_START;
        if (soc_i2c_wait(unit) != 0) {
            soc_cm_debug(DK_I2C,
                         "unit %d i2c 0x%x: timeout generating start condition: check or reset "
                         "I2C bus\n",
                         unit, a7);
            rv = -9;
        } else if (bus->stat != expect) {
            soc_cm_debug(DK_I2C, "unit %d i2c 0x%x: %sSTART unhandled state 0x%x: %s\n", unit, a7,
                         rep, unsigned(bus->stat), statusText(bus->stat));
            rv = -1;
        }
    }
    if (rv == 0) {
        // The data register must be loaded before the next phase begins, because clearing the flag
        // there is what sends the address.
        soc_i2c_pci_write(unit, CMIC_I2C_DATA, addr);
        soc_i2c_next_bus_phase(unit, 1);
        rv = soc_i2c_wait(unit);
    }
    if (rv == 0) {
        // The controller reports different codes for write and read addresses, so the status alone
        // tells which direction was acknowledged.
        switch (bus->stat) {
            case SOC_I2C_ADDR_WR_BIT_TX_ACK_RX:
                bus->opcode = I2C_TX;
                break;
            case SOC_I2C_ADDR_RD_BIT_TX_ACK_RX:
                bus->opcode = I2C_RX;
                break;
            case SOC_I2C_ADDR_WR_BIT_TX_NO_ACK_RX:
            case SOC_I2C_ADDR_RD_BIT_TX_NO_ACK_RX:
                soc_cm_debug(DK_I2C, "unit %d i2c 0x%x: no response from device: %s\n", unit, a7,
                             statusText(bus->stat));
                rv = -9;
                break;
            default:
                soc_cm_debug(DK_I2C, "unit %d i2c 0x%x: BUS_ADDR unhandled state 0x%x: %s\n", unit,
                             a7, unsigned(bus->stat), statusText(bus->stat));
                rv = -1;
                break;
        }
    }
    // Any failure ends in a stop, even one found before the start was sent. It also sets the
    // opcode to I2C_STOP, so later byte calls return -1 until a new start succeeds.
    if (rv != 0) soc_i2c_stop(unit);
    return rv;
}

namespace {
// One count shared by all units. Each unit has its own bus lock, so two stops can run at once,
// hence the atomic.
std::atomic<uint32_t> writeCount{0};
}

// Clears the written mark first, so the stop sent after a failed start isn't counted as a write.
int soc_i2c_start(int unit, uint8_t addr) {
    if (I2CBUS(unit) != nullptr) I2CBUS(unit)->wrote = 0;
    return _i2c_start_helper(unit, addr, 0);
}

int soc_i2c_rep_start(int unit, uint8_t addr) {
    // The bytes before it were the device's address to read from.
    if (I2CBUS(unit) != nullptr) I2CBUS(unit)->wrote = 0;
    return _i2c_start_helper(unit, addr, 1);
}

int soc_i2c_stop(int unit) {
    i2c_bus_t *bus = I2CBUS(unit);
    if (bus == nullptr) return 0;
    bus->opcode = I2C_STOP;
    soc_write_i2c_stop_bits(unit);
    // Clearing the mark afterwards keeps a second stop, such as the closing one in
    // soc_i2c_ack_poll, from counting the same write twice.
    if (bus->wrote) ++writeCount;
    bus->wrote = 0;
    return 0;
}

uint32_t soc_i2c_write_count() {
    return writeCount.load();
}

// Needs a start with a write address before it, and leaves the opcode at I2C_TX so more bytes can
// follow. A result of 0 means the step finished; bus->stat tells whether the byte was acknowledged
// (0x28) or not (0x30). A timeout gives -10 and sends no stop, which is left to the caller.
int soc_i2c_write_one_byte(int unit, uint8_t data) {
    i2c_bus_t *bus = I2CBUS(unit);
    if (bus == nullptr || bus->opcode != I2C_TX) return -1;
    bus->wrote = 1;  // counted even if the device fails it: it may have taken part
    soc_i2c_pci_write(unit, CMIC_I2C_DATA, data);
    soc_i2c_next_bus_phase(unit, 1);
    if (soc_i2c_wait(unit) == -9) {
        soc_cm_debug(DK_I2C, "soc_i2c_write_one_byte: u=%d data=0x%x DEVICE TIMEOUT!\n", unit,
                     data);
        return -10;
    }
    return 0;
}

namespace {

// One received byte of a read: the next phase with or without acknowledge, the wait, the status.
int receiveByte(int unit, int ack, const char *who, uint8_t *out) {
    i2c_bus_t *bus = I2CBUS(unit);
    // The acknowledge choice has to be made before the byte arrives, as the controller answers by
    // itself once released. The data register is read after the wait, when the byte is there.
    soc_i2c_next_bus_phase(unit, ack);
    if (soc_i2c_wait(unit) == -9) {
        soc_cm_debug(DK_I2C, "%s: u=%d data=0x%x state=0x%x:[%s]\n", who, unit, 0,
                     unsigned(bus->stat), statusText(bus->stat));
        return -9;
    }
    // Both codes mean a byte came in; they differ in whether it was acknowledged. Another status
    // gives -1 and leaves *out unwritten.
    if (bus->stat != SOC_I2C_DATA_BYTE_RX_ACK_TX && bus->stat != SOC_I2C_DATA_BYTE_RX_NO_ACK_TX)
        return -1;
    bus->opcode = I2C_RX;
    *out = uint8_t(soc_i2c_pci_read(unit, CMIC_I2C_DATA));
    return 0;
}

}  // namespace

// len carries the wanted count in and the received count out, so after an error it tells how many
// bytes of data are valid. A null or non-positive length gives -4 before anything is changed. The
// caller sends the stop.
int soc_i2c_read_bytes(int unit, uint8_t *data, int *len, int ack_last) {
    i2c_bus_t *bus = I2CBUS(unit);
    if (len == nullptr || *len < 1) return -4;
    int want = *len;
    *len = 0;
    if (bus == nullptr || bus->opcode != I2C_RX) return -1;
    for (int i = 0; i < want; ++i) {
        // Withholding the acknowledge tells the device that no more bytes are wanted. Reading 3
        // bytes with ack_last 0 acknowledges the first two and not the third; a nonzero ack_last
        // keeps the device sending for a further read.
        int rv = receiveByte(unit, i < want - 1 || ack_last, "soc_i2c_read_bytes", &data[i]);
        if (rv != 0) return rv;
        ++*len;
    }
    return 0;
}

int soc_i2c_read_one_byte(int unit, uint8_t *data, int ack) {
    int len = 1;
    return soc_i2c_read_bytes(unit, data, &len, ack);
}

// Stores the value once both bytes have arrived, so *val is unchanged on error. Bytes 0x34 then
// 0x12 give 0x1234.
int soc_i2c_read_short(int unit, uint16_t *val, int ack_last) {
    i2c_bus_t *bus = I2CBUS(unit);
    if (bus == nullptr || bus->opcode != I2C_RX) return -1;
    uint8_t b[2];
    for (int i = 0; i < 2; ++i) {
        int rv = receiveByte(unit, i == 0 || ack_last, "soc_i2c_read_short", &b[i]);
        if (rv != 0) return rv;
    }
    // The first byte on the wire is the low byte.
    *val = uint16_t(b[1] << 8 | b[0]);
    return 0;
}

// Repeats the start until the device acknowledges its address, as a device busy with an internal
// write may not answer. With count 5 at most four starts are made: success on the first returns 1,
// on the fourth 4, and no answer returns 5. A result below count therefore means the device
// answered.
int soc_i2c_ack_poll(int unit, uint8_t addr, int count) {
    int r = count;
    for (;;) {
        --r;
        if (r < 1) break;
        if (soc_i2c_start(unit, addr) == 0) break;
    }
    // Ends the transaction that a successful start left open.
    soc_i2c_stop(unit);
    return count - r;
}

// Wakes the task in soc_i2c_wait. The interrupt is turned off first because the controller keeps
// its flag set until the next phase clears it; the routine that starts that phase turns the
// interrupt on again.
void soc_i2c_intr(int unit) {
    soc_intr_disable(unit, IRQ_I2C_INTR);
    i2c_bus_t *bus = I2CBUS(unit);
    if (bus == nullptr) return;
    uint8_t s = soc_i2c_stat(unit);
    // Codes in which another master addresses this chip are moved on here without acknowledge.
    // Master codes are left alone: the waiting task reads the status itself and decides the next
    // phase.
    switch (s) {
        case 0xA8:
        case 0xB0:
            soc_cm_debug(DK_CM_VERBOSE, "i2c%d: slave transmit mode entered: %s\n", unit,
                         statusText(s));
            soc_i2c_next_bus_phase(unit, 0);
            break;
        case 0x60:
        case 0x68:
        case 0x70:
        case 0x78:
        case 0x80:
        case 0x88:
        case 0x90:
        case 0x98:
        case 0xA0:
            soc_cm_debug(DK_CM_VERBOSE, "i2c%d: slave receive mode entered: %s\n", unit,
                         statusText(s));
            soc_i2c_next_bus_phase(unit, 0);
            break;
        default:
            break;
    }
    if (bus->i2cIntr != nullptr) sal_sem_give(bus->i2cIntr);
}

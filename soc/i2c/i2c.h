// The chip's I2C bus driver: the CMIC I2C controller of a unit, its bus record, the bus phases
// (start, repeated start, address, bytes, stop), polled or interrupt-driven waits, acknowledge
// polling, the status texts and the clock-speed tables. The phase routines take no lock: a caller
// holds the record's bus lock (I2C_LOCK) for a whole transaction.
#pragma once

#include <array>
#include <cstdint>

#include "sal/core/thread.h"
#include "soc/chip_ids.h"
#include "soc/drv/i2c.h"

// The controller's registers (CMIC_I2C_SLAVE_ADDR, _DATA, _CTRL, _STAT, _RESET) and CMIC_CONFIG
// are offsets of the chip description; attach sets this bit of CMIC_CONFIG.
constexpr uint32_t CMIC_CONFIG_I2C_ENABLE = 0x800;

// Bits of CMIC_I2C_CTRL.
constexpr uint32_t CI2C_IE = 0x80;    // interrupt enable
constexpr uint32_t CI2C_BE = 0x40;    // bus enable (left alone)
constexpr uint32_t CI2C_STA = 0x20;   // generate a start
constexpr uint32_t CI2C_STP = 0x10;   // generate a stop
constexpr uint32_t CI2C_IFLG = 0x08;  // the controller finished a step and waits
constexpr uint32_t CI2C_AAK = 0x04;   // acknowledge received bytes

// Status codes of the master steps the driver expects.
constexpr uint8_t SOC_I2C_BUS_ERROR = 0x00;
constexpr uint8_t SOC_I2C_START_TX = 0x08;
constexpr uint8_t SOC_I2C_REP_START_TX = 0x10;
constexpr uint8_t SOC_I2C_ADDR_WR_BIT_TX_ACK_RX = 0x18;
constexpr uint8_t SOC_I2C_ADDR_WR_BIT_TX_NO_ACK_RX = 0x20;
constexpr uint8_t SOC_I2C_DATA_BYTE_TX_ACK_RX = 0x28;
constexpr uint8_t SOC_I2C_ADDR_RD_BIT_TX_ACK_RX = 0x40;
constexpr uint8_t SOC_I2C_ADDR_RD_BIT_TX_NO_ACK_RX = 0x48;
constexpr uint8_t SOC_I2C_DATA_BYTE_RX_ACK_TX = 0x50;
constexpr uint8_t SOC_I2C_DATA_BYTE_RX_NO_ACK_TX = 0x58;
constexpr uint8_t SOC_I2C_NO_STATUS = 0xF8;  // idle

// Bits of the record's flags.
constexpr uint32_t SOC_I2C_MODE_PIO = 0x1;
constexpr uint32_t SOC_I2C_MODE_INTR = 0x2;
constexpr uint32_t SOC_I2C_ATTACHED = 0x4;

// Bus phases.
enum {
    I2C_IDLE = 0,
    I2C_START = 1,
    I2C_REP_START = 2,
    I2C_TX = 3,
    I2C_RX = 4,
    I2C_STOP = 5,
    I2C_PROBE = 6
};

constexpr int I2C_NUM_DEVICES = 35;

struct i2c_device_t;  // a row of the I2C device table

// The bus record of a unit, hung from its control record.
struct i2c_bus_t {
    uint32_t flags;
    uint32_t frequency;  // Hz actually set
    uint8_t m_val;
    uint8_t n_val;
    int master_addr;  // own 7-bit address: unit + 0x10
    int opcode;       // the bus phase
    int pio_retries;  // polling limit
    int iflg_polls;   // polls of the last polled wait
    uint32_t stat;    // status after the last wait
    sal_mutex_id i2cMutex;
    sal_sem_id i2cIntr;
    uint32_t i2cTimeout;  // microseconds to wait for the interrupt
    uint32_t rxBytes;
    uint32_t txBytes;
    i2c_device_t *devs[I2C_NUM_DEVICES];
    int wrote;  // a byte sent since the last start or repeated start: the stop ends a write
};

// One row of a clock-speed table.
struct soc_i2c_clock_t {
    uint8_t m;
    uint8_t n;
    uint8_t spare[2];
    uint32_t frequency;  // Hz
    char label[12];      // "250.00kHz", "2.50MHz"
};
constexpr int SOC_I2C_CLOCK_ROWS = 128;
using soc_i2c_clock_table_t = std::array<soc_i2c_clock_t, SOC_I2C_CLOCK_ROWS>;
// Fastest first: the table of this chip's group (250 kHz / ((M + 1) 2^N)) and of the others
// (2.5 MHz / ((M + 1) 2^N)).
extern const soc_i2c_clock_table_t soc_i2c_low_speed_table;
extern const soc_i2c_clock_table_t soc_i2c_high_speed_table;

// The unit's bus record (null before the first attach).
i2c_bus_t *I2CBUS(int unit);
// The record's bus lock for a whole transaction; no timeout.
int I2C_LOCK(int unit);
int I2C_UNLOCK(int unit);

int soc_i2c_attach(int unit, int flags, int speed_khz);
// soc_i2c_detach and soc_i2c_intr: soc/drv/i2c.h.
void soc_i2c_reset(int unit);
int soc_i2c_start(int unit, uint8_t addr);
int soc_i2c_rep_start(int unit, uint8_t addr);
int soc_i2c_write_one_byte(int unit, uint8_t data);
int soc_i2c_read_bytes(int unit, uint8_t *data, int *len, int ack_last);
int soc_i2c_read_one_byte(int unit, uint8_t *data, int ack);
int soc_i2c_read_short(int unit, uint16_t *val, int ack_last);
int soc_i2c_stop(int unit);
// How many transfers on any unit's bus ended with bytes written to a device (a stop after a byte
// sent, no repeated start to read between): a copy of a device's contents taken at one count is
// what the device holds while the count stays the same.
uint32_t soc_i2c_write_count();
int soc_i2c_ack_poll(int unit, uint8_t addr, int count);
int soc_i2c_wait(int unit);
int soc_i2c_wait_for_iflg_set(int unit);
int _i2c_start_helper(int unit, uint8_t addr, int rep_start);
uint8_t soc_i2c_stat(int unit);
const char *soc_i2c_status_message(unsigned int status);
void soc_i2c_next_bus_phase(int unit, int ack);
uint32_t soc_i2c_pci_read(int unit, uint32_t reg);
int soc_i2c_pci_write(int unit, uint32_t reg, uint32_t value);
void soc_write_i2c_start_bits(int unit);
void soc_write_i2c_stop_bits(int unit);
int soc_i2c_ccr_set(int unit);
int soc_i2c_show_speeds(int unit);
void soc_i2c_decode_ctrl(uint8_t ctrl);
const char *soc_i2c_decode_op(int op);
void soc_i2c_decode_flags(int unit, const char *label, uint32_t flags);
void soc_i2c_log_event(int unit);
void soc_i2c_show_log(int unit);
void soc_i2c_clear_log(int unit);

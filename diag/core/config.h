// The configuration record: per system port a speed, a shutdown flag and a duplex setting, and the
// table of console users. The factory record is built into the image; the current record is the
// one the program works on (and, once loaded, the one kept in flash).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CONFIG_MAGIC = 0xAABBCCDE;
constexpr int CONFIG_PORTS = 31;  // system ports 1 to 30; block 0 is never used
constexpr int CONFIG_USERS = 10;
constexpr int CONFIG_NAME_LEN = 16;  // name and password: at most 15 characters and a NUL

// User levels.
constexpr uint32_t CONFIG_LEVEL_ADMIN = 1;      // the built-in administrator
constexpr uint32_t CONFIG_LEVEL_PROTECTED = 2;  // neither renamed nor removed; changes nothing
constexpr uint32_t CONFIG_LEVEL_USER = 3;       // a user added with the add command

// Port block parameters of the get and set routines.
constexpr uint32_t CONFIG_PARAM_SPEED = 1;
constexpr uint32_t CONFIG_PARAM_SHUTDOWN = 2;  // the shutdown word to get, the enable state to set
constexpr uint32_t CONFIG_PARAM_DUPLEX = 4;

struct configPort {
    uint32_t speed;     // 0 any (autonegotiation), 10, 100 or 1000 Mb/s
    uint32_t shutdown;  // 0 enabled, non-zero shut down
    uint32_t duplex;    // 1 full, any other value half
    uint32_t unused[5];
};

struct configUser {
    uint32_t inUse;  // 1 in use, 0 free
    uint32_t level;  // CONFIG_LEVEL_*
    char name[CONFIG_NAME_LEN];
    char password[CONFIG_NAME_LEN];
};

// The record as it is stored: its offsets are part of the stored format, whose words are
// big-endian (what the target keeps in memory); a store on another host encodes them.
struct configRecord {
    uint32_t magic;
    configPort port[CONFIG_PORTS];
    configUser user[CONFIG_USERS];
};
static_assert(sizeof(configPort) == 32);
static_assert(sizeof(configUser) == 40);
static_assert(sizeof(configRecord) == 1396);
static_assert(offsetof(configRecord, port) == 4);
static_assert(offsetof(configRecord, user) == 996);
static_assert(offsetof(configUser, name) == 8 && offsetof(configUser, password) == 24);

extern configRecord factory_config;  // the factory record of the image
extern configRecord current_config;  // the current record's storage
extern configRecord *cur_cfg;        // the record in use (current_config once set)
extern configRecord *fac_cfg;        // the factory record
extern uint32_t config_load_done;    // 1 once config_load has applied the record

// Points cur_cfg and fac_cfg at their records and makes the current record a copy of the factory
// record, so a valid record exists before anything is loaded. The administrator's factory
// password is the board setting "admin-password".
void diagConfigInit();

// The record with its words in stored (big-endian) order, or a stored record back in host order:
// the same exchange both ways; `in` and `out` may be the same record.
void config_stored_form(const configRecord *in, configRecord *out);

// The name of the logged-in user for log lines; "none" before anyone has logged in.
const char *config_user_name();

// Loading, saving and applying the record, and the per-port settings.
int config_load();
int config_save();
// Saves the record after a change of the user entry `entry`, which read `before` until then: 1
// when it is saved; else 0 with the entry back as it was, and the flash, as far as it can still
// be written, holding the old table for the next start.
int config_save_user(configUser *entry, const configUser *before);
int config_apply();
// The factory record in place of the current one, applied and saved: 1 when it is saved, else 0
// (the running settings are the factory's all the same).
int config_to_factory_default();
void config_factoryInit();
void config_dump(const configRecord *rec);
int config_param_port_get(uint32_t param, uint32_t sysport, uint32_t *out);
int config_param_port_set(uint32_t param, uint32_t sysport, int value);
int config_param_dswport_get(uint32_t param, int unit, int port, uint32_t *out);
int config_param_dswport_set(uint32_t param, int unit, int port, int value);

// The configuration record: the factory record of the image and the current record's start from
// it. Loading from and saving to flash, and pushing the port settings to the switch, come with the
// flash and port layers.
#include "diag/core/config.h"

#include <cstring>

#include "bsp/sysLib.h"
#include "sal/core/seam.h"

namespace {

// The built-in administrator. Its factory password is a board setting, never printed; the default
// is the one the image ships with.
constexpr char kAdminName[] = "admin";
constexpr char kAdminPasswordSetting[] = "admin-password";
constexpr char kAdminPasswordDefault[] = "vortu";

constexpr void copyName(char (&dst)[CONFIG_NAME_LEN], const char *src) {
    int n = 0;
    for (; n < CONFIG_NAME_LEN - 1 && src[n] != 0; ++n) dst[n] = src[n];
    for (; n < CONFIG_NAME_LEN; ++n) dst[n] = 0;
}

// Every system port autonegotiates, enabled, full duplex; only the administrator exists.
constexpr configRecord factoryRecord() {
    configRecord r{};
    r.magic = CONFIG_MAGIC;
    for (int p = 1; p < CONFIG_PORTS; ++p) {
        r.port[p].speed = 0;
        r.port[p].shutdown = 0;
        r.port[p].duplex = 1;
    }
    r.user[0].inUse = 1;
    r.user[0].level = CONFIG_LEVEL_ADMIN;
    copyName(r.user[0].name, kAdminName);
    return r;
}

// A longer setting is kept to the 15 characters that a login can type.
void factoryPasswordSet(configRecord *rec) {
    copyName(rec->user[0].password, sysSettingGet(kAdminPasswordSetting, kAdminPasswordDefault));
}

}  // namespace

configRecord factory_config = factoryRecord();
configRecord current_config = {};
configRecord *cur_cfg = nullptr;
configRecord *fac_cfg = nullptr;
uint32_t config_load_done = 0;

void diagConfigInit() {
    cur_cfg = &current_config;
    fac_cfg = &factory_config;
    factoryPasswordSet(fac_cfg);
    std::memcpy(cur_cfg, fac_cfg, sizeof(configRecord));
}

void config_stored_form(const configRecord *in, configRecord *out) {
    auto swap = [](uint32_t w) {
        uint8_t b[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
        uint32_t v;
        std::memcpy(&v, b, 4);  // the big-endian bytes, read in host order
        return v;
    };
    configRecord r = *in;
    r.magic = swap(r.magic);
    for (configPort &p : r.port) {
        p.speed = swap(p.speed);
        p.shutdown = swap(p.shutdown);
        p.duplex = swap(p.duplex);
        for (uint32_t &w : p.unused) w = swap(w);
    }
    for (configUser &u : r.user) {
        u.inUse = swap(u.inUse);
        u.level = swap(u.level);
    }
    *out = r;
}

int config_load() {
    QEL_SEAM("configuration load: flash record, factory fallback, apply");
    return 0;
}

int config_save() {
    QEL_SEAM("configuration save to flash");
    return 0;
}

int config_apply() {
    QEL_SEAM("configuration apply to the switch ports");
    return 0;
}

void config_to_factory_default() {
    QEL_SEAM("configuration reset to factory defaults");
}

void config_factoryInit() {
    QEL_SEAM("factory record rebuilt for the chassis ports");
}

void config_dump(const configRecord *rec) {
    QEL_SEAM("configuration port table");
    (void)rec;
}

int config_param_port_get(uint32_t param, uint32_t sysport, uint32_t *out) {
    QEL_SEAM("configuration port setting get");
    (void)param;
    (void)sysport;
    (void)out;
    return 0;
}

int config_param_port_set(uint32_t param, uint32_t sysport, int value) {
    QEL_SEAM("configuration port setting set");
    (void)param;
    (void)sysport;
    (void)value;
    return 0;
}

int config_param_dswport_get(uint32_t param, int unit, int port, uint32_t *out) {
    QEL_SEAM("configuration chip port setting get");
    (void)param;
    (void)unit;
    (void)port;
    (void)out;
    return 0;
}

int config_param_dswport_set(uint32_t param, int unit, int port, int value) {
    QEL_SEAM("configuration chip port setting set");
    (void)param;
    (void)unit;
    (void)port;
    (void)value;
    return 0;
}

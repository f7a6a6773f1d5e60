// The configuration record: the factory record of the image, the current record's start from it,
// its load from flash (only the user table survives; a missing or unsound record gives way to the
// factory record) and its save, the per-port settings pushed to the switch through the port map,
// and the port table of a record.
#include "diag/core/config.h"

#include <cstring>

#include "bsp/sysLib.h"
#include "diag/board/cpld.h"
#include "diag/board/flash.h"
#include "diag/board/vpd.h"
#include "diag/core/cli.h"
#include "diag/core/nvram.h"
#include "diag/core/result.h"
#include "diag/core/syslog.h"
#include "diag/ports/pairlink.h"
#include "diag/ports/portConfig.h"
#include "diag/ports/portMap.h"
#include "sal/core/libc.h"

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

namespace {

// The management module asks for the default settings (CPLD register 0x40).
constexpr uint8_t kMMDefaults = 0x40;
constexpr uint8_t kNvramFactory = 'f', kNvramActive = 'a';
constexpr size_t kPortBlocks = offsetof(configRecord, user) - offsetof(configRecord, port);

// The scratch copies of a crash dump that the load reads to announce a saved one.
configRecord crashConfig;
syslogArea crashArea;

bool terminated(const char (&text)[CONFIG_NAME_LEN]) {
    return std::memchr(text, 0, CONFIG_NAME_LEN) != nullptr;
}

// A user entry as a save leaves it: free and all zero, or in use with a known level and a
// terminated, non-empty name and a terminated password. Flash left erased or half programmed
// by a cut save fails this.
bool userSound(const configUser &u) {
    if (u.inUse == 0) {
        static const configUser kFree{};
        return std::memcmp(&u, &kFree, sizeof u) == 0;
    }
    return u.inUse == 1 && u.level >= CONFIG_LEVEL_ADMIN && u.level <= CONFIG_LEVEL_USER &&
           terminated(u.name) && u.name[0] != 0 && terminated(u.password);
}

bool recordSound(const configRecord &r) {
    if (r.magic != CONFIG_MAGIC) return false;
    for (const configUser &u : r.user)
        if (!userSound(u)) return false;
    return true;
}

void crashDumpNote() {
    if (!flashReadCrashDump(&crashConfig, &crashArea)) {
        diagText("Error: cannot read crash dump area from flash.\n");
        return;
    }
    if (syslogWord(crashArea.magic) != SYSLOG_MAGIC) return;
    diagText(
        "\n\t -------------------------------------------\n"
        "\t| NOTE: A system dump exists in FLASH.      |\n"
        "\t| Use /sys/cdump to see the crash-dump or   |\n"
        "\t|     /sys/cldmp to clear the crash-dump    |\n"
        "\t -------------------------------------------\n");
}

constexpr int kLastInternalPort = 16;  // system ports above it are the external ports

bool inRecord(int sysport) {
    return sysport >= 1 && sysport < CONFIG_PORTS;
}

// Calls f on every valid port of the map (map order) whose system port has a block.
template <typename F>
void forValidPorts(F f) {
    if (thePortMap == nullptr) return;
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
        if (getSysPort(p->sys_port) == p && inRecord(p->sys_port)) f(p);
}

// Speed names of the port table and of the log lines.
const char *speedName(uint32_t speed) {
    switch (speed) {
        case 0:
            return "any";
        case 1000:
            return "1000";
        case 100:
            return "100";
        case 10:
            return "10";
        default:
            return "?";
    }
}
const char *logSpeed(uint32_t speed) {
    return speed == 100 ? "100Mb" : speed == 1000 ? "1Gb" : "any";
}

}  // namespace

const char *config_user_name() {
    int id = cliGetLoggedInUser();
    if (cur_cfg == nullptr || id < 0 || id >= CONFIG_USERS) return "none";
    const configUser &u = cur_cfg->user[id];
    return terminated(u.name) ? u.name : "none";
}

int config_load() {
    cur_cfg = &current_config;
    fac_cfg = &factory_config;
    uint8_t mm = pldRead(CPLD_MM_STATUS);
    uint8_t choice = nvramGetConfig();

    configRecord stored;
    std::memcpy(&stored, cur_cfg, sizeof stored);
    config_stored_form(&stored, &stored);
    if (flashReadConfig(&stored)) {
        // A save cut in the record leaves its second copy whole: the new record, written first.
        config_stored_form(&stored, cur_cfg);
        configRecord copy;
        if (!recordSound(*cur_cfg) && flashReadConfigCopy(&copy)) {
            config_stored_form(&copy, &copy);
            if (recordSound(copy)) *cur_cfg = copy;
        }
    } else {
        diagText("Error: cannot read config from flash.\n");
    }
    // Only the user table survives a restart: the port settings always start from the factory.
    std::memcpy(&cur_cfg->port, &fac_cfg->port, kPortBlocks);

    crashDumpNote();

    bool bad = !recordSound(*cur_cfg);
    if (bad || (mm & kMMDefaults) || choice == kNvramFactory) {
        if (bad)
            diagText("Empty or bad config found.\n");
        else if (mm & kMMDefaults)
            diagText("Take default config per MM action.\n");
        diagText("Loading factory default!\n");
        std::memcpy(cur_cfg, fac_cfg, sizeof(configRecord));
        config_save();
    }
    if (choice != kNvramActive) nvramSetConfig(kNvramActive);

    int applied = config_apply();
    if (applied) config_load_done = 1;
    return applied;
}

namespace {

// How far a save came: the flash holds the old record until the copy's magic is programmed, the
// new one (in the copy) from then on.
enum class SaveEnd { saved, oldKept, copyCommitted };

SaveEnd saveRecord() {
    // Each copy goes to flash with its magic left erased, and the magic follows on its own: a
    // copy cut short never has a magic over a record that is not all there. The second copy is
    // written first, then the record itself: a cut in either leaves the other whole (the old
    // record in the first, the new one in the second), which the load takes.
    configRecord stored;
    config_stored_form(cur_cfg, &stored);
    uint32_t magic = stored.magic;
    stored.magic = 0xFFFFFFFFu;
    uint32_t S = diagGetFlashSectorSize();
    SaveEnd end = SaveEnd::saved;
    if (!flashWriteConfigCopy(&stored) ||
        !flashWrite(&magic, FLASH_SECTOR_CONFIG_COPY * S, sizeof magic))
        end = SaveEnd::oldKept;
    else if (!flashWriteConfig(&stored) ||
             !flashWrite(&magic, FLASH_SECTOR_CONFIG * S, sizeof magic))
        end = SaveEnd::copyCommitted;
    if (end != SaveEnd::saved) diagText("Error: cannot write configuration to flash !\n");
    return end;
}

}  // namespace

int config_save() {
    return saveRecord() == SaveEnd::saved ? 1 : 0;
}

int config_save_user(configUser *entry, const configUser *before) {
    SaveEnd end = saveRecord();
    if (end == SaveEnd::saved) return 1;
    *entry = *before;
    // The copy holds the change and the record is unsound, so the next start would load the
    // change: the old table goes back into the copy.
    if (end == SaveEnd::copyCommitted) saveRecord();
    return 0;
}

int config_apply() {
    if (cur_cfg == nullptr) {
        diagText("Error: config not loaded..\n");
        return 0;
    }
    if (thePortMap != nullptr) {
        for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) {
            if (!is_port_valid(p->sys_port) || !inRecord(p->sys_port)) continue;
            configPort &c = cur_cfg->port[p->sys_port];
            if (externalPortsDisabled && p->sys_port > kLastInternalPort) c.shutdown = 1;
            diag_port_set(DIAG_PORT_PARAM_SPEED, p->dsw_unit, p->dsw_port, int(c.speed));
            diag_port_set(DIAG_PORT_PARAM_ENABLE, p->dsw_unit, p->dsw_port, c.shutdown == 0);
        }
    }
    return 1;  // applied: the ports' results are not looked at
}

int config_to_factory_default() {
    forValidPorts([](diagPortRec *p) {
        const configPort &cur = cur_cfg->port[p->sys_port];
        const configPort &fac = fac_cfg->port[p->sys_port];
        if (fac.speed == cur.speed && fac.shutdown == cur.shutdown) return;
        diag_port_set(DIAG_PORT_PARAM_SPEED, p->dsw_unit, p->dsw_port, int(fac.speed));
        diag_port_set(DIAG_PORT_PARAM_ENABLE, p->dsw_unit, p->dsw_port, fac.shutdown == 0);
    });
    char name[CONFIG_NAME_LEN];
    sal_snprintf(name, sizeof name, "%s", config_user_name());
    std::memcpy(cur_cfg, fac_cfg, sizeof(configRecord));
    const int saved = config_save();
    char line[96];
    sal_snprintf(line, sizeof line, "User \"%s\": Configuration reset to factory defaults.", name);
    syslog(line);
    return saved;
}

void config_factoryInit() {
    if (fac_cfg == nullptr) {
        diagText("Error: Invalid factory config pointer.\n");
        return;
    }
    std::memset(fac_cfg, 0, sizeof(configRecord));
    fac_cfg->magic = CONFIG_MAGIC;
    forValidPorts([](diagPortRec *p) {
        configPort &f = fac_cfg->port[p->sys_port];
        f.speed = 0;
        f.shutdown = 0;
        f.duplex = 1;
        f.unused[0] = 0;
    });
    fac_cfg->user[0].inUse = 1;
    fac_cfg->user[0].level = CONFIG_LEVEL_ADMIN;
    copyName(fac_cfg->user[0].name, kAdminName);
    factoryPasswordSet(fac_cfg);
}

void config_dump(const configRecord *rec) {
    if (rec == nullptr) {
        diagText("Error: NULL config pointer.\n");
        return;
    }
    static const char kRule[] = " ------- ------- -------- -------- ----------\n";
    diagText(kRule);
    diagText("| Port  | Name  | Speed  | Duplex | Shutdown |\n");
    diagText(kRule);
    forValidPorts([rec](diagPortRec *p) {
        const configPort &c = rec->port[p->sys_port];
        char port[12], name[16];
        sal_snprintf(port, sizeof port, "%u", unsigned(p->sys_port));
        sal_snprintf(name, sizeof name, "%s%d",
                     p->type == DIAG_PORT_EXTN   ? "EXT"
                     : p->type == DIAG_PORT_SRDS ? "INT"
                                                 : "MGT",
                     p->num_port);
        diagTextf(" %7s %7s %8s %8s %10s \n", port, name, speedName(c.speed),
                  c.duplex == 1 ? "full" : "half", c.shutdown == 0 ? "no" : "yes");
    });
    diagText(kRule);
}

int config_param_port_get(uint32_t param, uint32_t sysport, uint32_t *out) {
    if (cur_cfg == nullptr || out == nullptr || sysport == 0 || sysport >= CONFIG_PORTS) return 0;
    const configPort &p = cur_cfg->port[sysport];
    switch (param) {
        case CONFIG_PARAM_SPEED:
            *out = p.speed;
            return 1;
        case CONFIG_PARAM_SHUTDOWN:
            *out = p.shutdown;
            return 1;
        case CONFIG_PARAM_DUPLEX:
            *out = p.duplex;
            return 1;
        default:
            return 0;
    }
}

int config_param_port_set(uint32_t param, uint32_t sysport, int value) {
    if (cur_cfg == nullptr || !inRecord(int(sysport))) return 0;
    diagPortRec *p = getSysPort(int(sysport));
    if (p == nullptr) return 0;
    configPort &c = cur_cfg->port[sysport];
    char line[128] = "";
    int pushed = 0;
    switch (param) {
        case CONFIG_PARAM_SHUTDOWN: {
            uint32_t shutdown = value == 0 ? 1 : 0;
            if ((shutdown != 0) == (c.shutdown != 0)) return 1;
            pushed = diag_port_set(DIAG_PORT_PARAM_ENABLE, p->dsw_unit, p->dsw_port, value);
            if (pushed < 0) break;
            sal_snprintf(
                line, sizeof line,
                "User \"%s\": Configuration change - port %lu set from %sabled to %sabled.",
                config_user_name(), static_cast<unsigned long>(sysport),
                c.shutdown == 0 ? "en" : "dis", shutdown == 0 ? "en" : "dis");
            c.shutdown = shutdown;
            PairLink_portstate_set(int(sysport), value != 0);
            break;
        }
        case CONFIG_PARAM_SPEED:
            if (uint32_t(value) == c.speed) return 1;
            pushed = diag_port_set(DIAG_PORT_PARAM_SPEED, p->dsw_unit, p->dsw_port, value);
            if (pushed < 0) break;
            sal_snprintf(line, sizeof line,
                         "User \"%s\": Configuration change - speed on port %lu set from %s to %s.",
                         config_user_name(), static_cast<unsigned long>(sysport), logSpeed(c.speed),
                         logSpeed(uint32_t(value)));
            c.speed = uint32_t(value);
            break;
        case CONFIG_PARAM_DUPLEX:
            if (uint32_t(value) == c.duplex) return 1;
            pushed = diag_port_set(CONFIG_PARAM_DUPLEX, p->dsw_unit, p->dsw_port, value);
            if (pushed >= 0) c.duplex = uint32_t(value);
            break;
        default:
            return 1;
    }
    if (pushed < 0) return 0;
    if (config_load_done && line[0] != 0) syslog(line);
    return 1;
}

int config_param_dswport_get(uint32_t param, int unit, int port, uint32_t *out) {
    diagPortRec *p = getDSWUnitPort(unit, port);
    return p != nullptr ? config_param_port_get(param, uint32_t(p->sys_port), out) : 0;
}

int config_param_dswport_set(uint32_t param, int unit, int port, int value) {
    diagPortRec *p = getDSWUnitPort(unit, port);
    return p != nullptr ? config_param_port_set(param, uint32_t(p->sys_port), value) : 0;
}

// Configuration properties by unit, chip and port; block names; unit names; the chip family's
// miscellaneous set-up; big-endian loads and stores.
#include "soc/property.h"

#include <cstring>

#include "sal/appl/config.h"
#include "sal/core/libc.h"
#include "sal/shared/byteorder.h"
#include "sal/shared/format.h"
#include "soc/chip.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"

namespace {

// Looks up configuration text under keys that run from the most specific to the bare name, and
// turns it into integers or port bitmaps. The port, channel and class-of-service getters build a
// longer name first and pass it to soc_property_get_str, which tries its own unit, chip and group
// suffixes on it; the first hit ends the search. The other functions search the block name tables,
// report a unit's attachment and name, run the chip family's misc_init hook, and move big-endian
// values in and out of byte buffers.
constexpr int kPropNameSize = 64;      // soc_property_get_str
constexpr int kPortPropNameSize = 80;  // the port, channel and class-of-service variants
constexpr int kPropNameLimit = 61;     // a name of this length plus one gets no lookup

// Appends ".suffix" after name (of length n) in buf; false when it does not fit.
bool compose(char *buf, int n, const char *suffix) {
    int len = static_cast<int>(std::strlen(suffix));
    // The sum counts the dot and the terminator: after a 59-character name a suffix of 3 just fits
    // (59 + 1 + 3 + 1 = 64) and one of 4 does not.
    if (n + 1 + len + 1 > kPropNameSize) return false;
    buf[n] = '.';
    std::memcpy(buf + n + 1, suffix, static_cast<size_t>(len) + 1);
    return true;
}

// Builds fmt into buf of kPortPropNameSize; false when the name would not fit (nothing is
// looked up for it then).
template <class... Args>
bool port_name(char *buf, const char *fmt, Args... args) {
    int n = sal_snprintf(buf, kPortPropNameSize, fmt, args...);
    return n >= 0 && n < kPortPropNameSize;
}

char *get_form(int unit, char *buf, const char *fmt, const char *name, const char *word) {
    if (!port_name(buf, fmt, name, word)) return nullptr;
    return soc_property_get_str(unit, buf);
}

// The default replaces a missing property only; text that is present goes to _shr_ctoi whatever it
// holds.
int to_int(const char *text, int def) {
    return text != nullptr ? _shr_ctoi(text) : def;
}

// The driver type of a unit with a description, else -1.
int unit_chip_type(int unit) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) return -1;
    const soc_control_t *soc = SOC_CONTROL(unit);
    if (soc == nullptr || soc->chip_driver == nullptr) return -1;
    int type = soc->chip_driver->type;
    // The result indexes the chip name and group tables, so a type outside them is turned into -1
    // and the caller skips both forms.
    return type >= 0 && type < SOC_CHIP_TYPES_COUNT ? type : -1;
}

}  // namespace

char *soc_property_get_str(int unit, const char *name) {
    // Without a unit there is no device to ask: the configuration variables themselves.
    if (unit < 0) return sal_config_get(name);
    if (unit >= SOC_MAX_NUM_DEVICES) return nullptr;
    int n = static_cast<int>(std::strlen(name));
    // The longest accepted name has 59 characters, which leaves room for a dot, a unit number of
    // up to three digits and the terminator.
    if (n + 1 >= kPropNameLimit) return nullptr;
    char buf[kPropNameSize];
    sal_snprintf(buf, sizeof(buf), "%s.%d", name, unit);
    if (char *v = soc_cm_config_var_get(unit, buf)) return v;
    std::memcpy(buf, name, static_cast<size_t>(n) + 1);
    int type = unit_chip_type(unit);
    if (type >= 0) {
        // A suffix that does not fit ends the whole lookup; the bare name is not tried after that.
        // compose writes from position n, so the group suffix later replaces the chip type suffix.
        if (!compose(buf, n, soc_chip_type_names[type])) return nullptr;
        if (char *v = soc_cm_config_var_get(unit, buf)) return v;
        int group = soc_chip_type_map[type];
        if (!compose(buf, n, soc_chip_group_names[group])) return nullptr;
        if (char *v = soc_cm_config_var_get(unit, buf)) return v;
    }
    return soc_cm_config_var_get(unit, name);
}

int soc_property_get(int unit, const char *name, int def) {
    return to_int(soc_property_get_str(unit, name), def);
}

pbmp_t soc_property_get_pbmp(int unit, const char *name, int all_if_absent) {
    pbmp_t bm = {};
    const char *s = soc_property_get_str(unit, name);
    if (s == nullptr) {
        if (all_if_absent) bm.pbits[0] = bm.pbits[1] = 0xffffffffu;
        return bm;
    }
    // Text that fails to parse gives an empty map even when all_if_absent is set. The reset
    // discards anything decoded before the error.
    if (_shr_pbmp_decode(s, &bm) < 0) bm = {};
    return bm;
}

// For a port named ge3 that is fourth in the port list, the names tried are name_ge3, name_ge,
// name_port4 and name. Each one goes through all the suffixes of soc_property_get_str before the
// next, so a plain name_ge3 wins over name.0. A variant too long for the buffer is skipped.
// Without a control record, or with a port out of range, the bare name is the one name tried.
int soc_property_port_get(int unit, int port, const char *name, int def) {
    char buf[kPortPropNameSize];
    const soc_control_t *soc =
        unit >= 0 && unit < SOC_MAX_NUM_DEVICES ? SOC_CONTROL(unit) : nullptr;
    if (soc != nullptr && port >= 0 && port < SOC_MAX_NUM_PORTS) {
        const char *pname = soc->info.port_name[port];
        if (char *v = get_form(unit, buf, "%s_%s", name, pname)) return _shr_ctoi(v);
        // The same without the port name's trailing digits.
        if (port_name(buf, "%s_%s", name, pname)) {
            // The underscore before the port name stops the stripping, so digits that end the
            // property name itself survive.
            int len = static_cast<int>(std::strlen(buf));
            while (len > 0 && buf[len - 1] >= '0' && buf[len - 1] <= '9') buf[--len] = '\0';
            if (char *v = soc_property_get_str(unit, buf)) return _shr_ctoi(v);
        }
        const soc_ptype_t &fp = soc->info.port;
        // Numbers count from 1 in port list order; a port missing from the list gets one more than
        // the list's length.
        int n = fp.num + 1;
        for (int i = 0; i < fp.num; ++i) {
            if (fp.port[i] == port) {
                n = i + 1;
                break;
            }
        }
        if (port_name(buf, "%s_port%d", name, n)) {
            if (char *v = soc_property_get_str(unit, buf)) return _shr_ctoi(v);
        }
    }
    return to_int(soc_property_get_str(unit, name), def);
}

int soc_property_mcu_channel_get(int unit, int channel, const char *name, int def) {
    char buf[kPortPropNameSize];
    // The width in %1d is a minimum, so channel 12 gives name_ch12.
    if (port_name(buf, "%s_ch%1d", name, channel)) {
        if (char *v = soc_property_get_str(unit, buf)) return _shr_ctoi(v);
    }
    return to_int(soc_property_get_str(unit, name), def);
}

int soc_property_cos_get(int unit, int cos, const char *name, int def) {
    char buf[kPortPropNameSize];
    if (port_name(buf, "%s_cos%1d", name, cos)) {
        if (char *v = soc_property_get_str(unit, buf)) return _shr_ctoi(v);
    }
    return to_int(soc_property_get_str(unit, name), def);
}

// The table ends at type 0, so 0 itself is not found and gives "?". Types are compared for
// equality, not as a mask.
const char *soc_block_name_lookup(uint32_t blk_type) {
    for (const soc_block_name_t *b = soc_block_names; b->type != 0; ++b) {
        if (b->type == blk_type) return b->name;
    }
    return "?";
}

const char *soc_block_port_name_lookup(uint32_t blk_type) {
    for (const soc_block_name_t *b = soc_block_port_names; b->type != 0; ++b) {
        if (b->type == blk_type) return b->name;
    }
    return "?";
}

// The match is exact, case included. 0 can mean unknown because it marks the end of the table and
// so is no entry's type.
uint32_t soc_block_name_match(const char *name) {
    for (const soc_block_name_t *b = soc_block_names; b->type != 0; ++b) {
        if (std::strcmp(b->name, name) == 0) return b->type;
    }
    return 0;
}

uint32_t soc_block_port_name_match(const char *name) {
    for (const soc_block_name_t *b = soc_block_port_names; b->type != 0; ++b) {
        if (std::strcmp(b->name, name) == 0) return b->type;
    }
    return 0;
}

int soc_attached(int unit) {
    // The range tests come before SOC_CONTROL is indexed with the unit.
    if (unit < 0 || unit >= soc_ndev || unit >= SOC_MAX_NUM_DEVICES) return 0;
    const soc_control_t *soc = SOC_CONTROL(unit);
    return soc != nullptr && (soc->soc_flags & SOC_F_ATTACHED) ? 1 : 0;
}

const char *soc_dev_name(int unit) {
    const char *name = soc_cm_get_name(unit);
    return name != nullptr ? name : "<UNKNOWN>";
}

int soc_misc_init(int unit) {
    soc_cm_debug(DK_CM_VERBOSE, "soc_misc_init\n");
    // This test comes first because it also proves that the control record exists, which the next
    // line reads without a test.
    if (!soc_attached(unit)) return SOC_E_INIT;
    const soc_functions_t *funs = SOC_CONTROL(unit)->chip_funs;
    if (funs == nullptr || funs->misc_init == nullptr) return SOC_E_UNAVAIL;
    return funs->misc_init(unit);
}

// The bytes 12 34 56 78 load as 0x12345678. The buffer must hold at least four bytes.
uint32_t soc_ntohl_load(const void *a) {
    return _shr_get_be32(static_cast<const uint8_t *>(a));
}

uint16_t soc_ntohs_load(const void *a) {
    return _shr_get_be16(static_cast<const uint8_t *>(a));
}

// Returns the value as it was passed in, not its big-endian form.
uint32_t soc_htonl_store(void *a, uint32_t value) {
    _shr_put_be32(static_cast<uint8_t *>(a), value);
    return value;
}

uint16_t soc_htons_store(void *a, uint16_t value) {
    _shr_put_be16(static_cast<uint8_t *>(a), value);
    return value;
}

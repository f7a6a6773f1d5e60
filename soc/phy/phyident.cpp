// PHY identification of a unit's ports.
#include "soc/phy/phyident.h"

#include <initializer_list>

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/shared/bitop.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/phy/phy.h"
#include "soc/phy/phydrv.h"
#include "soc/property.h"

namespace {

// Gives each port its external and internal MDIO addresses, then decides which driver serves each
// of its two PHY positions. soc_phy_init must run first: it fills the identification list that is
// shared by all units and stores the addresses. soc_phy_probe then reads the identifier words,
// walks the internal rows and after them the external list, and settles conflicts between the two
// results. Each row's check function decides on a match and writes the port's name as a side
// effect, so a later match replaces what an earlier one wrote. Rows appended through
// soc_phy_add_entry take part in later probes.
constexpr uint32_t DK_PHY = 0x40000;
constexpr int MODEL_ANY = 44;  // rows whose check does not consult the ID map
// The built-in external rows take 15 of these slots, which leaves 17 for soc_phy_add_entry.
constexpr int IDENT_LIST_SIZE = 32;

// Port 37, for example, is bit 5 of word 1. The port is not range-checked, so callers must pass
// one that the bitmap covers.
bool in_set(const soc_ptype_t &t, int port) {
    return (t.bitmap.pbits[port / 32] >> (port % 32)) & 1u;
}
bool in_pbmp(const pbmp_t &p, int port) {
    return (p.pbits[port / 32] >> (port % 32)) & 1u;
}
bool is_hg_or_xe(int unit, int port) {
    return in_set(SOC_INFO(unit).hg, port) || in_set(SOC_INFO(unit).xe, port);
}

// The ID map: the first row whose OUI and model number are the PHY's and whose revision mask
// holds its revision gives the model.
struct id_map_row_t {
    int model;
    uint16_t oui;
    uint16_t model_num;
    // Bit n accepts revision n: 0x0007 takes revisions 0 to 2, and 0xFFFF takes all sixteen.
    uint16_t rev_mask;
};
// OUI 0x1018 with model number 0x03 is split by revision: 0 to 2 give 26, 3 gives 27, 4 gives 28,
// and a higher one matches no row. Model numbers 0x0C and 0x0D both give 15. No row yields 0,
// which keeps 0 free to mean "unknown".
constexpr id_map_row_t phy_id_map[] = {
    {1, 0x0818, 0x1F, 0xFFFF},  {2, 0x0818, 0x1E, 0xFFFF},  {3, 0x0818, 0x1C, 0xFFFF},
    {4, 0x0818, 0x1D, 0xFFFF},  {5, 0x0818, 0x20, 0xFFFF},  {6, 0x0AF7, 0x00, 0xFFFF},
    {8, 0x1018, 0x04, 0xFFFF},  {9, 0x1018, 0x05, 0xFFFF},  {10, 0x1018, 0x06, 0xFFFF},
    {11, 0x1018, 0x08, 0xFFFF}, {12, 0x1018, 0x07, 0xFFFF}, {13, 0x1018, 0x0E, 0xFFFF},
    {14, 0x1018, 0x0A, 0xFFFF}, {16, 0x1018, 0x0B, 0xFFFF}, {17, 0x1018, 0x3B, 0xFFFF},
    {15, 0x1018, 0x0C, 0xFFFF}, {15, 0x1018, 0x0D, 0xFFFF}, {18, 0x0AF7, 0x08, 0xFFFF},
    {19, 0x0AF7, 0x09, 0xFFFF}, {20, 0x0AF7, 0x0B, 0xFFFF}, {21, 0x0AF7, 0x28, 0xFFFF},
    {22, 0x0AF7, 0x29, 0xFFFF}, {23, 0x0AF7, 0x2A, 0xFFFF}, {24, 0x0AF7, 0x2B, 0xFFFF},
    {25, 0x0818, 0x09, 0xFFFF}, {26, 0x1018, 0x03, 0x0007}, {27, 0x1018, 0x03, 0x0008},
    {28, 0x1018, 0x03, 0x0010}, {30, 0x1018, 0x3F, 0xFFFF}, {31, 0x1018, 0x3A, 0xFFFF},
    {32, 0x0AF7, 0x19, 0xFFFF}, {33, 0x0AF7, 0x1C, 0xFFFF}, {34, 0x0AF7, 0x0D, 0xFFFF},
    {35, 0x0AF7, 0x24, 0xFFFF}, {36, 0x0AF7, 0x0F, 0xFFFF}, {40, 0x0AF7, 0x18, 0x0010},
    {41, 0x0AF7, 0x3F, 0xFFFF}, {42, 0x0AF7, 0x15, 0x0100},
};

// Repeats the whole map lookup for each row tried. Unknown identifier words look up as 0, which no
// table row here carries, so they match none of the rows that use this check.
int ident_check_id_map(int, int, const phy_ident_entry_t *entry, uint16_t id0, uint16_t id1,
                       soc_phy_info_t *info) {
    if (soc_phy_model_lookup(id0, id1) != entry->model) return 0;
    info->phy_name = entry->name;
    return 1;
}

int ident_check_forced_null(int unit, int port, const phy_ident_entry_t *entry, uint16_t, uint16_t,
                            soc_phy_info_t *info) {
    uint32_t boot = sal_boot_flags_get();
    // Three independent reasons force the null driver: a PLISIM boot without the no-reset flag,
    // the unit-wide phy_enable set to 0, or the port's own phy_null set nonzero. With none of them
    // configured the check fails.
    bool forced = ((boot & BOOT_F_PLISIM) && !(boot & BOOT_F_SIM_NO_RESET)) ||
                  soc_property_get(unit, "phy_enable", 1) == 0 ||
                  soc_property_port_get(unit, port, "phy_null", 0) != 0;
    if (!forced) return 0;
    info->phy_name = entry->name;
    return 1;
}

// Besides matching, this puts the given entry's name in the port information, which int_phy_probe
// relies on when it overrides a driver it has already chosen.
int ident_check_no_serdes(int unit, int port, const phy_ident_entry_t *entry, uint16_t, uint16_t,
                          soc_phy_info_t *info) {
    if (!in_pbmp(SOC_INFO(unit).no_serdes_bitmap, port)) return 0;
    info->phy_name = entry->name;
    return 1;
}

// Ignores both the identifier words and the entry, so the name written is this literal and not the
// "Internal SERDES" of the row.
int ident_check_56xxx(int unit, int port, const phy_ident_entry_t *, uint16_t, uint16_t,
                      soc_phy_info_t *info) {
    const soc_info_t &si = SOC_INFO(unit);
    if (!in_set(si.ge, port) || in_pbmp(si.no_serdes_bitmap, port) ||
        !soc_feature(unit, soc_feature_dodeca_serdes)) {
        return 0;
    }
    info->phy_name = "Phy56XXX";
    return 1;
}

// Accepts any gigabit port without looking at the identifier words, so it has to be the last row
// tried. The TBI flag it sets is provisional: soc_phy_probe clears it again when an external
// driver turns up.
int ident_check_assumed_serdes(int unit, int port, const phy_ident_entry_t *, uint16_t, uint16_t,
                               soc_phy_info_t *info) {
    if (!in_set(SOC_INFO(unit).ge, port)) return 0;
    info->phy_flags |= PHY_FLAGS_TBI;
    info->phy_name = "Serdes";
    return 1;
}

int ident_check_any(int, int, const phy_ident_entry_t *entry, uint16_t, uint16_t,
                    soc_phy_info_t *info) {
    info->phy_name = entry->name;
    return 1;
}

// The second column is the model from the ID map, not the model number in the identifier words.
// Number 0x0B under OUI 0x1018 maps to 16, for instance, and so selects DIR5464. Several models
// share one driver and differ only in the name reported.
const phy_ident_entry_t phy_ident_ext_rows[] = {
    {ident_check_id_map, 8, "DIR5400", &phy_drv_ge},
    {ident_check_id_map, 9, "DIR5401", &phy_5401drv_ge},
    {ident_check_id_map, 10, "DIR5402", &phy_5402drv_ge},
    {ident_check_id_map, 11, "DIR5404", &phy_5404drv_ge},
    {ident_check_id_map, 14, "DIR5424/34", &phy_5424drv_ge},
    {ident_check_id_map, 12, "DIR5411", &phy_5411drv_ge},
    {ident_check_id_map, 15, "DIR5461", &phy_5464drv_ge},
    {ident_check_id_map, 16, "DIR5464", &phy_5464drv_ge},
    {ident_check_id_map, 17, "DIR5466", &phy_5464drv_ge},
    {ident_check_id_map, 18, "DIR5478", &phy_5464drv_ge},
    {ident_check_id_map, 19, "DIR5488", &phy_5464drv_ge},
    {ident_check_id_map, 21, "DIR54980", &phy_5464drv_ge},
    {ident_check_id_map, 22, "DIR54980", &phy_5464drv_ge},
    {ident_check_id_map, 23, "DIR54980", &phy_5464drv_ge},
    {ident_check_id_map, 24, "DIR54980", &phy_5464drv_ge},
};

// Walked from the last row to the first.
const phy_ident_entry_t phy_ident_int_rows[] = {
    {ident_check_assumed_serdes, MODEL_ANY, "Assumed SERDES", &phy_serdes_ge},
    {ident_check_56xxx, MODEL_ANY, "Internal SERDES", &phy_56xxxdrv_ge},
    {ident_check_id_map, 42, "COMBO", &phy_serdescombo_ge},
    {ident_check_id_map, 30, "XGXS1", &phy_xgxs_hg},
    {ident_check_id_map, 31, "XGXS2", &phy_xgxs_hg},
    {ident_check_id_map, 32, "XGXS5", &phy_xgxs_hg},
};

// These three entries stand outside both tables. The probe hands them to a check directly, mainly
// for the name or driver they carry.
const phy_ident_entry_t null_phy_entry = {ident_check_forced_null, MODEL_ANY, "Null", &phy_null};
const phy_ident_entry_t int_serdes_entry = {ident_check_56xxx, MODEL_ANY, "Internal SERDES",
                                            &phy_56xxxdrv_ge};
const phy_ident_entry_t fallback_phy_entry = {ident_check_any, MODEL_ANY, "Unknown", &phy_drv_fe};

// Shared by every unit; -1 until the first soc_phy_init.
const phy_ident_entry_t *phy_ident_list[IDENT_LIST_SIZE];
// Also the index of the next free slot. A negative count makes the external walk in ext_phy_probe
// run zero times, so without soc_phy_init no external PHY is identified.
int phys_in_table = -1;

void ident_table_init() {
    int n = 0;
    for (const phy_ident_entry_t &row : phy_ident_ext_rows) phy_ident_list[n++] = &row;
    phys_in_table = n;
}

// Position of the port among the unit's gxport, 10-Gigabit (xe) and VaDur (hg) ports, from 1:
// the gxport ports that are gigabit ports first, then the xe ports, then the hg ports.
int family_position(int unit, int port) {
    // If the gigabit gxport ports are 2 and 5 and the only xe port is 8, then port 2 gets 1, port
    // 5 gets 2, port 8 gets 3, and the first hg port gets 4.
    const soc_info_t &si = SOC_INFO(unit);
    int pos = 0;
    for (int p = 0; p < 64; ++p) {
        if (in_set(si.gx, p) && in_set(si.ge, p)) {
            ++pos;
            if (p == port) return pos;
        }
    }
    for (const soc_ptype_t *t : {&si.xe, &si.hg}) {
        // The min test sits in the loop condition so that a port type with a negative min, meaning
        // no ports, is passed over.
        for (int p = t->min; t->min >= 0 && p <= t->max; ++p) {
            if (!in_set(*t, p)) continue;
            ++pos;
            if (p == port) return pos;
        }
    }
    return pos;
}

void phy_addr_family_default(int unit, int port, uint16_t *ext, uint16_t *in) {
    const soc_info_t &si = SOC_INFO(unit);
    // A port in none of the three fast sets gets plain offsets: port 5 has external address 6 and
    // internal address 0x85.
    if (!in_set(si.hg, port) && !in_set(si.xe, port) && !in_set(si.gx, port)) {
        *ext = uint16_t(port + 1);
        *in = uint16_t(port + 0x80);
        return;
    }
    *ext = uint16_t(0x40 + family_position(unit, port));
    *in = uint16_t(port + 0xc0);
    // Emulation replaces the position-based external address with one taken from the port number
    // alone; the internal address stays.
    if (sal_boot_flags_get() & BOOT_F_EMULATION) *ext = uint16_t(port + 0x41);
}

void phy_addr_default(int unit, int port, uint16_t *ext, uint16_t *in) {
    uint32_t chip = SOC_INFO(unit).chip;
    // This test must come before the next one, whose mask 0x3ff300 also contains both of these
    // bits. Numbering jumps at port 30: port 29 gets 30 and 157, port 30 gets 65 and 192.
    if (chip & (0x20000 | 0x200000)) {
        *ext = uint16_t(port < 30 ? port + 1 : port + 35);
        *in = uint16_t(port < 30 ? port + 128 : port + 162);
    } else if (chip & 0x3ff300) {
        phy_addr_family_default(unit, port, ext, in);
    } else {
        *ext = uint16_t(port + 1);
        *in = 0xff;
    }
}

// Writes the raw words to both the control record and the port information so that the two agree;
// the decoded OUI, model and revision go to the control record only.
void record_ids(phy_ctrl_t *pc, soc_phy_info_t *info, uint16_t id0, uint16_t id1) {
    info->phy_id0 = pc->phy_id0 = id0;
    info->phy_id1 = pc->phy_id1 = id1;
    pc->phy_oui = soc_phy_oui(id0, id1);
    pc->phy_model = soc_phy_model(id1);
    pc->phy_rev = soc_phy_rev(id1);
}

// Identifier words start at 0xFFFF: a read that fails leaves the "nothing there" identity.
void read_ids(int unit, phy_ctrl_t *pc, uint32_t reg2, uint32_t reg3, uint16_t *id0,
              uint16_t *id1) {
    *id0 = 0xffff;
    *id1 = 0xffff;
    (void)pc->read(unit, pc->phy_id, reg2, id0);
    (void)pc->read(unit, pc->phy_id, reg3, id1);
}

int int_phy_probe(int unit, int port, soc_phy_info_t *info, phy_ctrl_t *int_pc) {
    uint16_t id0, id1;
    read_ids(unit, int_pc, 2, 3, &id0, &id1);
    // Recorded whether or not a row matches. If no external PHY is found later, these are the
    // identifiers the port keeps.
    record_ids(int_pc, info, id0, id1);
    phy_driver_t *driver = nullptr;
    // Going backwards tries the ID map rows first, then the 56xxx check, and the assumed SerDes
    // only when all others have failed.
    for (int i = int(sizeof(phy_ident_int_rows) / sizeof(phy_ident_int_rows[0])) - 1; i >= 0; --i) {
        const phy_ident_entry_t &row = phy_ident_int_rows[i];
        if (row.check(unit, port, &row, id0, id1, info)) {
            driver = row.driver;
            break;
        }
    }
    // An hg or xe port that no row recognised still gets the XGXS driver. No check has matched
    // here, so the port's name is not written.
    if (driver == nullptr && is_hg_or_xe(unit, port)) driver = &phy_xgxs_hg;
    // Comes after the walk so that a port without a SerDes ends with the null driver and its name,
    // whatever matched before.
    if (ident_check_no_serdes(unit, port, &null_phy_entry, id0, id1, info)) driver = &phy_null;
    int_pc->pd = driver;
    return SOC_E_NONE;
}

int ext_phy_probe(int unit, int port, soc_phy_info_t *info, phy_ctrl_t *ext_pc) {
    bool c45 = is_hg_or_xe(unit, port);
    uint16_t id0, id1;
    // Ports in the hg or xe set have their identifier words at 0x10002 and 0x10003 instead of
    // registers 2 and 3.
    read_ids(unit, ext_pc, c45 ? 0x10002 : 2, c45 ? 0x10003 : 3, &id0, &id1);
    phy_driver_t *driver = nullptr;
    for (int i = phys_in_table - 1; i >= 0; --i) {
        const phy_ident_entry_t *e = phy_ident_list[i];
        if (e->check(unit, port, e, id0, id1, info)) {
            driver = e->driver;
            // Done only on a match, so a failed external probe leaves the internal PHY's
            // identifiers in the port information.
            record_ids(ext_pc, info, id0, id1);
            info->phy_flags |= PHY_FLAGS_EXTERNAL;
            break;
        }
    }
    ext_pc->pd = driver;
    return SOC_E_NONE;
}

// Runs after both probes because it withdraws an external driver already chosen. With the driver
// gone, soc_phy_probe goes on to use the internal address and sets the fiber flag.
int forced_phy_probe(int unit, int port, soc_phy_info_t *info, phy_ctrl_t *ext_pc) {
    if (soc_property_port_get(unit, port, "phy_56xxx", 0) != 0 &&
        ident_check_56xxx(unit, port, &int_serdes_entry, 0xffff, 0xffff, info)) {
        ext_pc->pd = nullptr;
        info->phy_id0 = 0xffff;
        info->phy_id1 = 0xffff;
    }
    return SOC_E_NONE;
}

}  // namespace

uint16_t soc_phy_oui(uint16_t id0, uint16_t id1) {
    // Joins all of id0 with the top six bits of id1 into a 22-bit value: 0x0020 and 0x6051 give
    // 0x800 | 0x18 = 0x818. The helper rearranges the bits, and the low 16 bits of its result are
    // what the ID map compares.
    uint32_t v = (uint32_t(id0) << 6) | ((id1 >> 10) & 0x3f);
    return uint16_t(_shr_bit_rev_by_byte_word32(v) & 0xffff);
}

int soc_phy_model_lookup(uint16_t id0, uint16_t id1) {
    uint16_t oui = soc_phy_oui(id0, id1), model = soc_phy_model(id1), rev = soc_phy_rev(id1);
    for (const id_map_row_t &row : phy_id_map) {
        // The revision is at most 15, so the shift stays within the 16-bit mask. An id1 of 0x6051
        // decodes to model number 5 and revision 1.
        if (row.oui == oui && row.model_num == model && (row.rev_mask & (1u << rev))) {
            return row.model;
        }
    }
    return 0;
}

int soc_phy_init(int unit) {
    if (phys_in_table < 0) ident_table_init();
    const soc_ptype_t &ports = SOC_INFO(unit).port;
    for (int port = ports.min; ports.min >= 0 && port <= ports.max; ++port) {
        if (!in_set(ports, port)) continue;
        uint16_t ext = 0, in = 0;
        phy_addr_default(unit, port, &ext, &in);
        // The property replaces only the external address; the internal one keeps its default.
        // Both are cut to 8 bits when stored.
        ext = uint16_t(soc_property_port_get(unit, port, "port_phy_addr", ext));
        soc_phy_info_t &pi = phy_port_info[unit][port];
        pi.phy_addr = uint8_t(ext);
        pi.phy_addr_int = uint8_t(in);
    }
    return SOC_E_NONE;
}

// The list keeps the pointer, so the row must stay valid for as long as ports are probed. It
// applies to every unit, and adding the same row twice uses two slots.
int soc_phy_add_entry(const phy_ident_entry_t *entry) {
    if (phys_in_table < 0) {
        _sal_assert("_phys_in_table >= 0", "phyident", 555);
        return SOC_E_INIT;
    }
    if (phys_in_table >= IDENT_LIST_SIZE) return SOC_E_MEMORY;
    phy_ident_list[phys_in_table++] = entry;
    return SOC_E_NONE;
}

int soc_phy_probe(int unit, int port, phy_ctrl_t *ext_pc, phy_ctrl_t *int_pc) {
    soc_phy_info_t *info = &phy_port_info[unit][port];
    // Setting both drivers here makes the two probes below skip themselves. A driver the caller
    // has already put in a record skips its probe in the same way.
    if (ident_check_forced_null(unit, port, &null_phy_entry, 0xffff, 0xffff, info)) {
        ext_pc->pd = &phy_null;
        int_pc->pd = &phy_null;
    }
    int rv;
    // The internal probe goes first so that an external match can overwrite the name and
    // identifiers it left.
    if (int_pc->pd == nullptr && (rv = int_phy_probe(unit, port, info, int_pc)) < 0) return rv;
    if (ext_pc->pd == nullptr && (rv = ext_phy_probe(unit, port, info, ext_pc)) < 0) return rv;
    if ((rv = forced_phy_probe(unit, port, info, ext_pc)) < 0) return rv;
    if (ext_pc->pd != nullptr) {
        if (in_pbmp(SOC_INFO(unit).no_serdes_bitmap, port)) int_pc->pd = nullptr;
        // The assumed SerDes was only a guess for a port with nothing else, so a real external
        // driver removes it together with its TBI flag.
        if (int_pc->pd == &phy_serdes_ge) {
            info->phy_flags &= ~PHY_FLAGS_TBI;
            int_pc->pd = nullptr;
        }
        // When both positions hold the null driver, only the external one is kept.
        if (ext_pc->pd == &phy_null && int_pc->pd == &phy_null) int_pc->pd = nullptr;
    }
    if (ext_pc->pd == nullptr && int_pc->pd == nullptr &&
        ident_check_any(unit, port, &fallback_phy_entry, 0xffff, 0xffff, info)) {
        ext_pc->pd = fallback_phy_entry.driver;
    }
    // With no separate external PHY, the internal address becomes the port's main address and the
    // port counts as fiber.
    if (ext_pc->pd == nullptr || ext_pc->pd == int_pc->pd) {
        info->phy_addr = info->phy_addr_int;
        info->phy_flags |= PHY_FLAGS_FIBER;
    }
    // Read after the clearing above, so the property can put the TBI flag back.
    if (soc_property_port_get(unit, port, "if_tbi", 0) != 0) info->phy_flags |= PHY_FLAGS_TBI;
    info->an_timeout = soc_property_port_get(unit, port, "phy_autoneg_timeout", 250000);
    soc_cm_debug(
        DK_PHY, "soc_phy_probe: port=%d addr=0x%x id1=0x%x id0=0x%x flg=0x%x driver=\"%s\"\n", port,
        info->phy_addr, info->phy_id1, info->phy_id0, info->phy_flags, info->phy_name);
    return SOC_E_NONE;
}

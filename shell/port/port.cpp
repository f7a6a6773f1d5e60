// The chip shell's port commands: PORT (display, set, detach and probe over whole port-attribute
// records), PortStat (the status table), PortRate and PortSampRate (meters and samplers) and
// LINKscan (the link-scan modes and interval).
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "dsw/init.h"
#include "dsw/port/port.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/shared/error.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/port/port.h"
#include "shell/port/port_modes.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/feature.h"
#include "soc/property.h"

namespace {

// These commands read and change port settings through the dsw port calls and print what they
// find. PORT, PortStat, PortRate and PortSampRate check the unit, turn a bitmap word into a port
// set and then loop over its ports, while LINKscan works on port bitmaps. For PORT, the keyword
// table writes the typed values into one shared record under a mutex, two masks say which
// attributes to show or set, and the values are merged into a record read from each port before it
// is written back. Records are indexed by port number, so loops over them stop at this bound.
constexpr int kPorts = 54;  // per-port records: port numbers 0 to 53

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}
const char *pname(int unit, int port) {
    return SOC_PORT_NAME(unit, port);
}

// The operands come by value and a is changed in place as the result, so the caller's bitmaps stay
// as they were.
pbmp_t pbmp_and(pbmp_t a, pbmp_t b) {
    for (int i = 0; i < SHR_PBMP_WORD_MAX; ++i) a.pbits[i] &= b.pbits[i];
    return a;
}
pbmp_t pbmp_andnot(pbmp_t a, pbmp_t b) {
    for (int i = 0; i < SHR_PBMP_WORD_MAX; ++i) a.pbits[i] &= ~b.pbits[i];
    return a;
}
// The words are named by index here, while the two helpers above loop to SHR_PBMP_WORD_MAX; a
// change of bitmap width has to be carried into this line by hand.
bool pbmp_empty(pbmp_t a) {
    return (a.pbits[0] | a.pbits[1]) == 0;
}

const soc_info_t &info_of(int unit) {
    return SOC_INFO(unit);
}
bool is_stacking(int unit, int port) {
    return soc_pbmp_member(info_of(unit).st.bitmap, port);
}

// The port module of the unit is up; a negative answer (no such unit) counts as not.
bool ports_initialised(const char *cmd, int unit) {
    // The sign must be tested before the module bit: a negative error code has its high bits set
    // and could otherwise look as if the port module were up.
    const int rv = dsw_init_check(unit);
    if (rv >= 0 && (rv & DSW_MODULE_PORT)) return true;
    printk("%s: Error: dsw ports not initialized\n", cmd);
    return false;
}

// The optional bitmap word of PortStat, PortRate and PortSampRate (every front-panel port when
// absent): false after the bad-bitmap message.
bool optional_pbmp(int unit, args_t *a, const char *cmd, pbmp_t *pbm) {
    *pbm = SOC_INFO(unit).port.bitmap;
    // The default is already in *pbm, so a missing word simply leaves it. A typed bitmap is not
    // cut down to the front-panel ports here; a caller that wants that does it afterwards.
    const char *w = args_next(a);
    if (w != nullptr && parse_pbmp(unit, w, pbm) < 0) {
        printk("%s: Error: unrecognized port bitmap: %s\n", cmd, w);
        return false;
    }
    return true;
}

// One record per port number, cleared; null after "Insufficient memory.".
dsw_port_info_t *port_records(const char *desc) {
    // The caller owns the array and must release it with sal_free on every way out, error returns
    // included.
    auto *r = static_cast<dsw_port_info_t *>(sal_alloc(kPorts * sizeof(dsw_port_info_t), desc));
    if (r == nullptr) {
        printk("Insufficient memory.\n");
        return nullptr;
    }
    std::memset(r, 0, kPorts * sizeof(dsw_port_info_t));
    return r;
}

// ---- PORT: the keyword table and the kept record ------------------------------------------------

// The values of the last PORT command, shared by all units; one command at a time uses it.
dsw_port_info_t port_info_given;

// The mutex is a function-local static, so it is created on the first call and not during static
// initialisation, and two threads arriving together still get the same one.
sal_mutex_id port_given_lock() {
    static sal_mutex_id lock = sal_mutex_create("port_info_given");
    return lock;
}

// The attribute bit of each key of port_parse_setup, in the table's order.
const uint32_t port_keyword_attr[] = {
    DSW_PORT_ATTR_ENABLE,    DSW_PORT_ATTR_AUTONEG,   DSW_PORT_ATTR_LOCAL_ADVERT,
    DSW_PORT_ATTR_SPEED,     DSW_PORT_ATTR_DUPLEX,    DSW_PORT_ATTR_LINKSCAN,
    DSW_PORT_ATTR_LEARN,     DSW_PORT_ATTR_DISCARD,   DSW_PORT_ATTR_VLANFILTER,
    DSW_PORT_ATTR_UNTAG_PRI, DSW_PORT_ATTR_PFM,       DSW_PORT_ATTR_PHY_MASTER,
    DSW_PORT_ATTR_INTERFACE, DSW_PORT_ATTR_LOOPBACK,  DSW_PORT_ATTR_STP_STATE,
    DSW_PORT_ATTR_PAUSE_MAC, DSW_PORT_ATTR_PAUSE_TX,  DSW_PORT_ATTR_PAUSE_RX,
    DSW_PORT_ATTR_ENCAP,     DSW_PORT_ATTR_FRAME_MAX, DSW_PORT_ATTR_MDIX,
};
// Loops over the parse table are bounded by this as well as by the table's own count, so a keyword
// added without an attribute bit is ignored and never read past the end of the array.
constexpr int kPortKeys = sizeof port_keyword_attr / sizeof port_keyword_attr[0];

// The chip-family flags of every family the driver configures.
constexpr uint32_t kKnownFamilies = 0x3ff3fc;

}  // namespace

// Ties each keyword to a field of info, so parsing writes straight into that record, which must
// outlive the table. The order of the parse_table_add calls has to match port_keyword_attr entry
// by entry, because port_parse_mask_get pairs the two by index; a key inserted in only one of them
// would shift every later attribute.
void port_parse_setup(int unit, parse_table_t *pt, dsw_port_info_t *info) {
    constexpr parse_type_t q = PARSE_F_KEEP | PARSE_F_BARE_OK;  // bare query keys
    // Used for encapsulation, frame size and MDIX, which lack the bare-key flag and so are not set
    // up as single-attribute queries.
    constexpr parse_type_t s = PARSE_F_KEEP;
    parse_table_init(unit, pt);
    parse_table_add(pt, "Enable", PARSE_BOOL | q, nullptr, &info->enable, nullptr);
    parse_table_add(pt, "AutoNeg", PARSE_BOOL | q, nullptr, &info->autoneg, nullptr);
    parse_table_add(pt, "ADVert", PARSE_PORTMODE | q, nullptr, &info->local_advert, nullptr);
    parse_table_add(pt, "SPeed", PARSE_INT | q, nullptr, &info->speed, nullptr);
    parse_table_add(pt, "FullDuplex", PARSE_BOOL | q, nullptr, &info->duplex, nullptr);
    parse_table_add(pt, "LinkScan", PARSE_CHOICE | q, nullptr, &info->linkscan, linkscan_mode);
    parse_table_add(pt, "LeaRN", PARSE_INT | q, nullptr, &info->learn, nullptr);
    parse_table_add(pt, "DISCard", PARSE_CHOICE | q, nullptr, &info->discard, discard_mode);
    parse_table_add(pt, "VlanFilter", PARSE_INT | q, nullptr, &info->vlanfilter, nullptr);
    parse_table_add(pt, "PRIOrity", PARSE_INT | q, nullptr, &info->untagged_priority, nullptr);
    parse_table_add(pt, "PortFilterMode", PARSE_INT | q, nullptr, &info->pfm, nullptr);
    parse_table_add(pt, "PHymaster", PARSE_CHOICE | q, nullptr, &info->phy_master, phymaster_mode);
    parse_table_add(pt, "InterFace", PARSE_CHOICE | q, nullptr, &info->interface, interface_mode);
    parse_table_add(pt, "LoopBack", PARSE_CHOICE | q, nullptr, &info->loopback, loopback_mode);
    parse_table_add(pt, "SpanningTreeProtocol", PARSE_CHOICE | q, nullptr, &info->stp_state,
                    forward_mode);
    parse_table_add(pt, "STationADdress", PARSE_MACADDR | q, nullptr, info->pause_mac, nullptr);
    parse_table_add(pt, "TxPAUse", PARSE_BOOL | q, nullptr, &info->pause_tx, nullptr);
    parse_table_add(pt, "RxPAUse", PARSE_BOOL | q, nullptr, &info->pause_rx, nullptr);
    parse_table_add(pt, "ENCapsulation", PARSE_CHOICE | s, nullptr, &info->encap_mode, encap_mode);
    parse_table_add(pt, "FrameMax", PARSE_INT | s, nullptr, &info->frame_max, nullptr);
    parse_table_add(pt, "MDIX", PARSE_CHOICE | s, nullptr, &info->mdix, mdix_mode);
    // An unrecognised device has no encapsulation to ask for.
    if ((info_of(unit).chip & kKnownFamilies) == 0) {
        // The entry is looked up through its attribute bit and not by a fixed index, so reordering
        // both tables together does not break this.
        for (int i = 0; i < pt->count && i < kPortKeys; ++i)
            if (port_keyword_attr[i] == DSW_PORT_ATTR_ENCAP)
                pt->entries[i].type |= PARSE_F_NOPROMPT;
    }
}

// Turns the flags left on the table entries by the parser into attribute masks: a key flagged bare
// asks for display, a key flagged given asks for a set. With SPeed bare and MDIX given a value,
// display_mask holds the speed bit and set_mask the MDIX bit, a mix that port_cmd then refuses. It
// must run after parsing, and port_cmd calls it before parse_arg_eq_done.
void port_parse_mask_get(parse_table_t *pt, uint32_t *display_mask, uint32_t *set_mask) {
    *display_mask = 0;
    *set_mask = 0;
    for (int i = 0; i < pt->count && i < kPortKeys; ++i) {
        if (pt->entries[i].type & PARSE_F_BARE) *display_mask |= port_keyword_attr[i];
        if (pt->entries[i].type & PARSE_F_GIVEN) *set_mask |= port_keyword_attr[i];
    }
}

namespace {

constexpr uint32_t kFullDuplexModes = 0x4a8002aa;
constexpr uint32_t kAsymPause = 0x1000;

// The top speed of a port-mode word, 0 when it names none.
int top_speed(uint32_t mode) {
    // Rows run from the fastest speed to the slowest and the first match wins, so the order is
    // what makes the result the top speed. For mode 0x3c the rows 0x30 and 0xc both match, and
    // 0x30 comes first, giving 1000. The bit values themselves are not in speed order: the 3000
    // row has higher bits than the 10000 row.
    static const struct {
        uint32_t bits;
        int speed;
    } speeds[] = {{0xc000000, 16000}, {0x3000000, 13000}, {0xc00000, 12000},
                  {0x300, 10000},     {0x60000000, 3000}, {0xc0, 2500},
                  {0x30, 1000},       {0xc, 100},         {0x3, 10}};
    for (const auto &s : speeds)
        if (mode & s.bits) return s.speed;
    return 0;
}

}  // namespace

// Merges the attributes picked by flags from src into dst. dst should already hold the port's
// present settings, since whatever flags leaves out is taken from it, and src must carry this
// port's speed_max and ability besides the typed values. On -1 dst is only partly merged and
// should not be written to the port.
int port_parse_port_info_set(uint32_t flags, dsw_port_info_t *src, dsw_port_info_t *dst) {
    // Autonegotiation is merged first because the branch below tests dst->autoneg: it has to see
    // the new value when one was given and the port's present one otherwise.
    if (flags & DSW_PORT_ATTR_AUTONEG) dst->autoneg = src->autoneg;
    if (flags & DSW_PORT_ATTR_ENABLE) dst->enable = src->enable;
    if (flags & DSW_PORT_ATTR_STP_STATE) dst->stp_state = src->stp_state;
    int speed = src->speed;
    // Zero asks for the port's maximum: with speed_max 1000, a speed of 0 becomes 1000. The result
    // stays in a local because port_set passes the same src for each port; writing it back would
    // hand one port's maximum to the next.
    if ((flags & DSW_PORT_ATTR_SPEED) && speed == 0) speed = src->speed_max;
    if (flags & DSW_PORT_ATTR_LOCAL_ADVERT) dst->local_advert = src->local_advert;

    // Speed, duplex and pause are plain fields when autonegotiation is off. They are also copied
    // plainly when an advertisement was given explicitly, so that the typed advertisement stands
    // as it is and is not recomputed from them.
    if (!dst->autoneg || (flags & DSW_PORT_ATTR_LOCAL_ADVERT)) {
        if (flags & DSW_PORT_ATTR_SPEED) dst->speed = speed;
        if (flags & DSW_PORT_ATTR_DUPLEX) dst->duplex = src->duplex;
        if (flags & DSW_PORT_ATTR_PAUSE_TX) dst->pause_tx = src->pause_tx;
        if (flags & DSW_PORT_ATTR_PAUSE_RX) dst->pause_rx = src->pause_rx;
    } else {
        // Autonegotiation: speed, duplex and pause become the advertisement.
        const uint32_t cur = dst->local_advert;
        const int want_speed = (flags & DSW_PORT_ATTR_SPEED) ? speed : top_speed(cur);
        const bool want_fd =
            (flags & DSW_PORT_ATTR_DUPLEX) ? src->duplex != 0 : (cur & kFullDuplexModes) != 0;
        const bool want_tx = (flags & DSW_PORT_ATTR_PAUSE_TX) ? src->pause_tx != 0
                                                              : (cur & DSW_PORT_ABIL_PAUSE_TX) != 0;
        const bool want_rx = (flags & DSW_PORT_ATTR_PAUSE_RX) ? src->pause_rx != 0
                                                              : (cur & DSW_PORT_ABIL_PAUSE_RX) != 0;
        // The new advertisement starts from everything the port can do and is then cut down.
        // Starting from the old one could never raise a limit: a port advertising up to 100 and
        // asked for 1000 needs its 1000 modes back.
        uint32_t mode = src->ability;
        // Duplex acts as a ceiling: asking for half removes the full duplex modes, while asking
        // for full removes nothing and leaves the half duplex modes advertised.
        if (!want_fd) mode &= ~kFullDuplexModes;
        // Speed is a ceiling too. A wanted speed of 100 passes the second test and loses only the
        // 1000 modes; a wanted speed of 10 loses both the 1000 and the 100 modes.
        if (want_speed < 1000) mode &= ~DSW_PORT_ABIL_1000MB;
        if (want_speed < 100) mode &= ~DSW_PORT_ABIL_100MB;
        // Without the asymmetric ability both directions must agree. Turning off only transmit
        // pause on a port that advertises both gives want_tx false and want_rx true, which is
        // refused here; naming both directions in one command gets past it.
        if (!(src->ability & kAsymPause) && want_tx != want_rx) {
            printk("port parse: Error: Asymmetrical pause not available\n");
            return -1;
        }
        if (!want_tx) mode &= ~DSW_PORT_ABIL_PAUSE_TX;
        if (!want_rx) mode &= ~DSW_PORT_ABIL_PAUSE_RX;
        dst->local_advert = mode;
    }

    // From here on the attributes do not depend on autonegotiation and are copied whenever their
    // bit is set.
    if (flags & DSW_PORT_ATTR_PAUSE_MAC) std::memcpy(dst->pause_mac, src->pause_mac, 6);
    if (flags & DSW_PORT_ATTR_LINKSCAN) dst->linkscan = src->linkscan;
    if (flags & DSW_PORT_ATTR_LEARN) dst->learn = src->learn;
    if (flags & DSW_PORT_ATTR_DISCARD) dst->discard = src->discard;
    if (flags & DSW_PORT_ATTR_VLANFILTER) dst->vlanfilter = src->vlanfilter;
    if (flags & DSW_PORT_ATTR_UNTAG_PRI) dst->untagged_priority = src->untagged_priority;
    if (flags & DSW_PORT_ATTR_PFM) dst->pfm = src->pfm;
    if (flags & DSW_PORT_ATTR_PHY_MASTER) dst->phy_master = src->phy_master;
    if (flags & DSW_PORT_ATTR_INTERFACE) dst->interface = src->interface;
    if (flags & DSW_PORT_ATTR_LOOPBACK) dst->loopback = src->loopback;
    if (flags & DSW_PORT_ATTR_ENCAP) dst->encap_mode = src->encap_mode;
    if (flags & DSW_PORT_ATTR_FRAME_MAX) dst->frame_max = src->frame_max;
    if (flags & DSW_PORT_ATTR_MDIX) dst->mdix = src->mdix;
    return 0;
}

// Prints one line for a port, with mask choosing the parts. A field whose bit is missing from mask
// may never have been fetched, so nearly every part tests its bit first; linkstatus is used
// without one.
void disp_port_info(const char *port_name, dsw_port_info_t *info, int stacking, uint32_t mask) {
    char buf[FORMAT_PORT_MODE_MIN];
    printk(" %c%s ", info->linkstatus ? '*' : ' ', port_name);
    if ((mask & DSW_PORT_ATTR_ENABLE) && !info->enable) printk("DISABLED ");
    if ((mask & DSW_PORT_ATTR_LINKSCAN) && info->linkscan != 0)
        printk("LS(%s) ",
               info->linkscan == 1 || info->linkscan == 2 ? linkscan_mode[info->linkscan] : "?");
    // The three headings that end in an open bracket are closed further down, after speed, duplex
    // and pause. The no-link heading closes its own bracket, and this flag then skips the whole
    // group, closing bracket included.
    bool no_link = false;
    if (stacking)
        printk("%s(", encap_mode[info->encap_mode & 3]);
    else if (!(mask & DSW_PORT_ATTR_AUTONEG))
        printk("AN?(");
    else if (!info->autoneg)
        printk("Forced(");
    else if (!info->linkstatus) {
        printk("Auto(no link) ");
        no_link = true;
    } else
        printk("Auto(");
    if (!no_link) {
        if (mask & DSW_PORT_ATTR_SPEED) printk("%s", port_speed_format(buf, info->speed));
        // A speed of 0 has no meaningful duplex, so none is printed after it.
        if ((mask & DSW_PORT_ATTR_DUPLEX) && info->speed != 0)
            printk("%s", info->duplex ? "FD" : "HD");
        if (mask & (DSW_PORT_ATTR_PAUSE_TX | DSW_PORT_ATTR_PAUSE_RX)) {
            if (info->pause_tx && info->pause_rx)
                printk(",pause");
            else if (info->pause_tx)
                printk(",pause_tx");
            else if (info->pause_rx)
                printk(",pause_rx");
        }
        printk(") ");
    }
    if ((mask & DSW_PORT_ATTR_AUTONEG) && info->autoneg) {
        if (mask & DSW_PORT_ATTR_LOCAL_ADVERT) {
            format_port_mode(buf, sizeof buf, info->local_advert, 1);
            printk("Local(%s) ", buf);
        }
        // The partner's advertisement is shown only while the link is up and the record marks it
        // valid.
        if ((mask & DSW_PORT_ATTR_REMOTE_ADVERT) && info->remote_advert_valid && info->linkstatus) {
            format_port_mode(buf, sizeof buf, info->remote_advert, 1);
            printk("Remote(%s) ", buf);
        }
    }
    if (mask & DSW_PORT_ATTR_PAUSE_MAC) {
        const uint8_t *m = info->pause_mac;
        // An all-zero station address is left out of the line.
        if (m[0] | m[1] | m[2] | m[3] | m[4] | m[5])
            printk("Stad(%02x:%02x:%02x:%02x:%02x:%02x) ", m[0], m[1], m[2], m[3], m[4], m[5]);
    }
    if (mask & DSW_PORT_ATTR_STP_STATE)
        printk("STP(%s) ", port_mode_name(forward_mode, info->stp_state));
    // Discard, learning, untagged priority and filter mode are printed only for ports that are not
    // stacking ports.
    if (!stacking) {
        if (mask & DSW_PORT_ATTR_DISCARD) {
            static const char *const disc[] = {"", "Disc(all) ", "Disc(untagged) ",
                                               "Disc(tagged) "};
            // Value 0 picks the empty string and so prints nothing; the range test guards the
            // index and turns unknown values into a question mark.
            printk("%s",
                   info->discard >= 0 && info->discard <= 3 ? disc[info->discard] : "Disc(?) ");
        }
        if (mask & DSW_PORT_ATTR_LEARN) {
            printk("Lrn(");
            // Tracks whether a name has been printed, so commas fall only between names: ARL with
            // FWD gives "Lrn(ARL,FWD)", and no bit at all gives "Lrn(disc)".
            bool any = false;
            if (info->learn & DSW_PORT_LEARN_ARL) {
                printk("ARL");
                any = true;
            }
            if (info->learn & DSW_PORT_LEARN_CPU) {
                printk("%sCPU", any ? "," : "");
                any = true;
            }
            if (info->learn & DSW_PORT_LEARN_FWD) {
                printk("%sFWD", any ? "," : "");
                any = true;
            }
            if (!any) printk("disc");
            printk(") ");
        }
        if (mask & DSW_PORT_ATTR_UNTAG_PRI) {
            printk("UtPri(");
            // A negative priority means that no priority is set for untagged packets, so 0 is a
            // real priority and is printed as a number.
            if (info->untagged_priority < 0)
                printk("off");
            else
                printk("%d", info->untagged_priority);
            printk(") ");
        }
        if (mask & DSW_PORT_ATTR_PFM) printk("Pfm(%s) ", port_mode_name(mcast_flood, info->pfm));
    }
    // The bounds guard the table index, and a value outside them drops the part silently. They
    // must grow with the name table; the same holds for the PHY master, MDIX and medium parts
    // below.
    if ((mask & DSW_PORT_ATTR_INTERFACE) && info->interface >= 0 && info->interface <= 7)
        printk("IF(%s) ", interface_mode[info->interface]);
    if ((mask & DSW_PORT_ATTR_PHY_MASTER) && info->phy_master >= 0 && info->phy_master <= 2)
        printk("PH(%s) ", phymaster_mode[info->phy_master]);
    if (mask & DSW_PORT_ATTR_LOOPBACK) {
        if (info->loopback == 2)
            printk("LB(PHY) ");
        else if (info->loopback == 1)
            printk("LB(MAC) ");
    }
    if (mask & DSW_PORT_ATTR_FRAME_MAX) printk("Max_frame(%d) ", info->frame_max);
    if ((mask & DSW_PORT_ATTR_MDIX) && info->mdix >= 0 && info->mdix <= 3) {
        printk("MDIX(%s", mdix_mode[info->mdix]);
        if ((mask & DSW_PORT_ATTR_MDIX_STATUS) && info->mdix_status >= 0 && info->mdix_status <= 1)
            printk(", %s", mdix_status[info->mdix_status]);
        printk(") ");
    }
    if ((mask & DSW_PORT_ATTR_MEDIUM) && info->medium >= 0 && info->medium <= 2)
        printk("Medium(%s) ", medium_status[info->medium]);
    // The two low bits are independent, so a value of 3 prints both words inside one pair of
    // brackets.
    if ((mask & DSW_PORT_ATTR_FAULT) && info->fault != 0)
        printk("Fault(%s%s) ", (info->fault & 1) ? "Local" : "", (info->fault & 2) ? "Remote" : "");
    printk("\n");
}

// Shows the ports that are in both pbm and group, in port order. The caller's single record is
// prepared again for each port before the read. The first port that cannot be read ends the
// listing with -1, after the ports before it have been printed.
int _port_disp_iter(int unit, dsw_port_info_t *info, pbmp_t pbm, pbmp_t group, uint32_t mask) {
    const pbmp_t show = pbmp_and(pbm, group);
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(show, port)) continue;
        port_info_init(unit, port, info, mask);
        const int rv = dsw_port_selective_get(unit, port, info);
        if (rv < 0) {
            printk("Error: Could not get port %s information: %s\n", pname(unit, port),
                   errtext(rv));
            return -1;
        }
        disp_port_info(pname(unit, port), info, is_stacking(unit, port), mask);
    }
    return 0;
}

namespace {

// The set form of PORT over the ports of pbm with the values in port_info_given.
cmd_result_t port_set(int unit, const char *cmd, pbmp_t pbm, uint32_t set_mask,
                      dsw_port_info_t *records) {
    dsw_port_info_t &given = port_info_given;
    // Values above 2 are a second set of names for the same three modes: 3, 4 and 5 become 0, 1
    // and 2. This is done on the shared record before the port loops, so that all ports get the
    // same reduced value.
    if ((set_mask & DSW_PORT_ATTR_LINKSCAN) && given.linkscan > 2) given.linkscan -= 3;
    // All ports are read before any is written, so a failed read ends the command with nothing
    // changed on the chip.
    for (int port = 0; port < kPorts; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        port_info_init(unit, port, &records[port], set_mask);
        const int rv = dsw_port_selective_get(unit, port, &records[port]);
        if (rv < 0) {
            printk("%s: Error: Could not get port %s information: %s\n", cmd, pname(unit, port),
                   errtext(rv));
            return CMD_FAIL;
        }
    }
    cmd_result_t result = CMD_OK;
    for (int port = 0; port < kPorts; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        // The maximum speed and the ability are placed in the shared record for the port at hand,
        // because the merge step takes both from its source. They are overwritten on each turn and
        // must be fetched before the merge.
        int rv = dsw_port_speed_max(unit, port, &given.speed_max);
        if (rv < 0) {
            printk("port parse: Error: Could not get port %s max speed: %s\n", pname(unit, port),
                   errtext(rv));
            continue;
        }
        rv = dsw_port_ability_get(unit, port, &given.ability);
        if (rv < 0) {
            printk("port parse: Error: Could not get port %s ability: %s\n", pname(unit, port),
                   errtext(rv));
            continue;
        }
        dsw_port_info_t &r = records[port];
        // A request this port cannot meet skips only this port. The failure is remembered in
        // result and the remaining ports are still handled.
        if (port_parse_port_info_set(set_mask, &given, &r) < 0) {
            printk("%s: Error: Could not parse port %s info: %s\n", cmd, pname(unit, port),
                   errtext(SOC_E_INTERNAL));
            result = CMD_FAIL;
            continue;
        }
        // With autonegotiation on, the negotiated attributes are taken out of the write. Speed,
        // duplex and pause were already folded into the advertisement by the merge, unless an
        // explicit advertisement was typed.
        if (r.autoneg) r.action_mask &= ~DSW_PORT_ATTR_NEGOTIATED;
        rv = dsw_port_selective_set(unit, port, &r);
        if (rv < 0) {
            printk("%s: Error: Could not set port %s information: %s\n", cmd, pname(unit, port),
                   errtext(rv));
            result = CMD_FAIL;
        }
    }
    return result;
}

// PORT after its bitmap, with port_info_given held.
cmd_result_t port_cmd(int unit, args_t *a, const char *cmd, pbmp_t pbm, dsw_port_info_t *records) {
    // The caller holds the lock around this whole function, so each return below may leave
    // port_info_given as it is without releasing anything. pbm must not be empty.
    char hex[SHR_PBMP_FMT_LEN];
    uint32_t display_mask = 0, set_mask = 0;
    if (args_left(a) == 0) {
        // A bitmap with no further words is a request to display every attribute.
        display_mask = DSW_PORT_ATTR_ALL_MASK;
    } else {
        // The word is only peeked at: if it is none of the special words, it must still be in the
        // list for the keyword parser.
        const char *w = args_peek(a);
        // The detach and probe calls' failures are reported, not hidden behind an empty bitmap.
        if (strcasecmp(w, "detach") == 0) {
            pbmp_t done = {};
            const int rv = dsw_port_detach(unit, pbm, &done);
            // The driver reports which ports it handled, and that set is printed before the error
            // check, so a partial detach is visible even when the call fails.
            printk("Detached port bitmap %s\n", _shr_pbmp_format(done, hex));
            args_next(a);
            if (rv < 0) {
                printk("%s: Error: %s\n", cmd, errtext(rv));
                return CMD_FAIL;
            }
            return CMD_OK;
        }
        if (strcasecmp(w, "probe") == 0 || strcasecmp(w, "attach") == 0) {
            pbmp_t done = {};
            const int rv = dsw_port_probe(unit, pbm, &done);
            printk("Probed port bitmap %s\n", _shr_pbmp_format(done, hex));
            args_next(a);
            if (rv < 0) {
                printk("%s: Error: %s\n", cmd, errtext(rv));
                return CMD_FAIL;
            }
            return CMD_OK;
        }
        if (std::strcmp(w, "=") == 0) {
            // The equals sign must be the only word left, as it cannot be combined with keywords.
            if (args_left(a) != 1) return CMD_USAGE;
            // Settings of the lowest port in the bitmap are loaded into the shared record as the
            // starting values. The search ends below 64 because the caller has already turned away
            // an empty bitmap.
            int first = 0;
            while (first < 64 && !soc_pbmp_member(pbm, first)) ++first;
            if (dsw_port_info_get(unit, first, &port_info_given) < 0) {
                printk("%s: Error: Failed to get port info\n", cmd);
                return CMD_FAIL;
            }
        }
        parse_table_t pt;
        port_parse_setup(unit, &pt, &port_info_given);
        if (!parseArgsOk(a, &pt)) return CMD_FAIL;
        // Words the table did not recognise stop the command here, before any port is read or
        // written.
        if (args_left(a) > 0) {
            printk("%s: Unknown argument %s\n", cmd, args_peek(a));
            parse_arg_eq_done(&pt);
            return CMD_FAIL;
        }
        // The masks come from the entries' flags, so they are collected before parse_arg_eq_done
        // finishes with the table.
        port_parse_mask_get(&pt, &display_mask, &set_mask);
        parse_arg_eq_done(&pt);
    }
    if (display_mask != 0 && set_mask != 0) {
        soc_cm_print("%s: Cannot get and set port properties in one command\n", cmd);
        return CMD_FAIL;
    }
    if (display_mask != 0) {
        printk("%s: Status (* indicates PHY link up)\n", cmd);
        // One scratch record serves the whole display, handed to _port_disp_iter for each group in
        // turn.
        dsw_port_info_t shown;
        std::memset(&shown, 0, sizeof shown);
        // Ports are listed group by group in the order of the loop below and only by number within
        // a group, so the output need not be in overall port order.
        const soc_info_t &si = info_of(unit);
        for (const soc_ptype_t *g : {&si.fe, &si.ge, &si.xe, &si.hg})
            if (_port_disp_iter(unit, &shown, pbm, g->bitmap, display_mask) < 0) return CMD_FAIL;
        return CMD_OK;
    }
    return port_set(unit, cmd, pbm, set_mask, records);
}

}  // namespace

// A const at namespace scope is local to its source file in C++; the extern gives the text
// external linkage so that other sources can refer to it.
extern const char if_esw_port_usage[] =
    "Parameters: <pbmp> [ENCap=IEEE|VADUR|B5632|VADUR2]\n\t[AutoNeg=on|off] [ADVert=<portmode>]\n"
    "\t[LinkScan=on|off|hw|sw] [SPeed=10|100|1000] [FullDuplex=true|false]\n"
    "\t[TxPAUse=on|off] [RxPAUse=on|off] [STationADdr=<macaddr>]\n"
    "\t[LeaRN=<learnmode>] [DIScard=none|untag|all] [VlanFilter=<value>]\n"
    "\t[PRIOrity=<0-7>] [PortFilterMode=<value>]\n"
    "\t[PHymaster=<Master|Slave|Auto|None>] [Enable=<true|false>]\n\t[FrameMax=<value>]\n"
    "\t[MDIX=Auto|ForcedAuto|ForcedNormal|ForcedXover]\n\t[LoopBack=NONE|MAC|PHY]\n"
    "\tIf only <ports> is specified, characteristics for that port are\n"
    "\tdisplayed. <ports> is a standard port bitmap (see \"help pbmp\").\n"
    "\tIf AutoNeg is on, SPeed and DUPlex are the ADVERTISED MAX values.\n"
    "\tIf AutoNeg is off, SPeed and DUPlex are the FORCED values.\n"
    "\tSPeed of zero indicates maximum speed.\n"
    "\tLinkScan enables automatic scanning for link changes with updating\n"
    "\tof MAC registers, and EPC_LINK (or equivalent)\n"
    "\tPAUse enables send/receive of pause frames in full duplex mode.\n"
    "\t<learnmode> is a numeric value controlling source lookup failure\n"
    "\tpackets; it may include bit 0 to enable hardware L2 learn, bit 1\n"
    "\tto copy SLF packets to CPU, bit 2 to forward SLF packets.\n"
    "\tVlanFilter drops input packets that not tagged with a valid VLAN\n"
    "\tthat contains the port. For DOV3, VlanFilter takes a value 0/1/2/3 where\n"
    "\tbit 0 turns on/off ingress filter and bit 1 turns on/off egress filter.\n"
    "\tPRIOrity sets the priority for untagged packets coming on this port.\n"
    "\tPortFilterMode takes a value 0/1/2 for mode A/B/C (see register manual).\n";

// Checks the unit, takes the required bitmap word and runs port_cmd on the rest under the lock.
// After the records are allocated there is no early return: each outcome goes into rv and reaches
// the one sal_free at the end, which a new return in between would bypass.
cmd_result_t if_esw_port(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    if (!ports_initialised(cmd, unit)) return CMD_FAIL;
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    dsw_port_info_t *records = port_records("if_port");
    if (records == nullptr) return CMD_FAIL;
    pbmp_t pbm = {};
    cmd_result_t rv = CMD_OK;
    if (parse_pbmp(unit, w, &pbm) < 0) {
        printk("%s: Error: unrecognized port bitmap: %s\n", cmd, w);
        rv = CMD_FAIL;
    } else {
        // Ports outside the front panel are dropped without a message.
        pbm = pbmp_and(pbm, info_of(unit).port.bitmap);
        if (pbmp_empty(pbm)) {
            // With no port left the remaining words are thrown away unread and the command still
            // succeeds.
            args_discard(a);
        } else {
            // One PORT command at a time keeps its values in the shared record.
            sal_mutex_take(port_given_lock(), -1);
            // Keeping take and give around this one call means the many returns inside port_cmd
            // cannot leave the mutex held.
            rv = port_cmd(unit, a, cmd, pbm, records);
            sal_mutex_give(port_given_lock());
        }
    }
    sal_free(records);
    return rv;
}

// ---- PortStat ----------------------------------------------------------------------------------

void brief_port_info_header(int) {
    // Both heading lines share one format so that they stay in line with each other. The widths
    // also have to fit the separate printk calls of brief_port_info, so a column changed in one
    // place must be changed in the other.
    const char *fmt = "%4s  %4s %7s  %4s  %4s %7s   %5s  %6s  %3s  %5s %5s %5s\n";
    printk(fmt, " ", "ena/", "speed/", "link", "auto", " STP ", " ", " ", "lrn", "inter", "max",
           "loop");
    printk(fmt, "port", "link", "duplex", "scan", "neg?", "state", "pause", "discrd", "ops", "face",
           "frame", "back");
}

// Prints one table row. Where disp_port_info leaves a part out, this prints an empty string of the
// same width, so the columns after it keep their place.
int brief_port_info(const char *port_name, dsw_port_info_t *info, uint32_t mask) {
    char buf[16];
    auto has = [mask](uint32_t bit) { return (mask & bit) != 0; };
    // The last argument is the highest valid index of the table, so a value outside 0 to last
    // shows a question mark and never indexes past the names.
    auto named = [](const char *const *table, int value, int last) {
        return value >= 0 && value <= last ? table[value] : "?";
    };
    // A disabled port shows !ena whatever its link status; up or down is told apart only for
    // enabled ports.
    printk("%4s  %4s ", port_name, !info->enable ? "!ena" : (!info->linkstatus ? "down" : "up  "));
    printk("%4s ", has(DSW_PORT_ATTR_SPEED) ? port_speed_format(buf, info->speed) : "");
    printk("%2s ",
           has(DSW_PORT_ATTR_DUPLEX) && info->speed != 0 ? (info->duplex ? "FD" : "HD") : "");
    printk(" %4s  ", has(DSW_PORT_ATTR_LINKSCAN) ? named(linkscan_mode, info->linkscan, 2) : "");
    printk("%4s  ", has(DSW_PORT_ATTR_AUTONEG) ? (info->autoneg ? " Yes" : " No ") : "");
    printk("%7s  ", has(DSW_PORT_ATTR_STP_STATE) ? named(forward_mode, info->stp_state, 4) : "");
    printk("%2s ", has(DSW_PORT_ATTR_PAUSE_TX) && info->pause_tx ? "TX" : "");
    printk("%2s ", has(DSW_PORT_ATTR_PAUSE_RX) && info->pause_rx ? "RX" : "");
    printk("%6s   ", has(DSW_PORT_ATTR_DISCARD) ? named(discard_mode, info->discard, 3) : "");
    // Room for three letters and the terminator is enough: D is added only when F, A and C are all
    // absent, so n never passes 3.
    char lrn[4] = "";
    if (has(DSW_PORT_ATTR_LEARN)) {
        int n = 0;
        if (info->learn & DSW_PORT_LEARN_FWD) lrn[n++] = 'F';
        if (info->learn & DSW_PORT_LEARN_ARL) lrn[n++] = 'A';
        if (info->learn & DSW_PORT_LEARN_CPU) lrn[n++] = 'C';
        if (n == 0) lrn[n++] = 'D';
        lrn[n] = 0;
    }
    printk("%3s ", lrn);
    printk("%6s ", has(DSW_PORT_ATTR_INTERFACE) ? named(interface_mode, info->interface, 7) : "");
    if (has(DSW_PORT_ATTR_FRAME_MAX))
        printk("%5d ", info->frame_max);
    else
        printk("%5s ", "");
    // No loopback leaves the column blank, so only ports in loopback stand out.
    printk("%5s", has(DSW_PORT_ATTR_LOOPBACK) && info->loopback != 0
                      ? named(loopback_mode, info->loopback, 2)
                      : "");
    printk("\n");
    return 0;
}

extern const char if_esw_port_stat_usage[] =
    "Display info about port status in table format.\n    Link scan modes:\n"
    "        SW = software\n        HW = hardware\n"
    "    Learn operations (source lookup failure control):\n"
    "        F = SLF packets are forwarded\n        C = SLF packets are sent to the CPU\n"
    "        A = SLF packets are learned in L2 table\n        D = SLF packets are discarded.\n"
    "    Pause:\n        TX = Switch will transmit pause packets\n"
    "        RX = Switch will obey pause packets\n";

// Prints the table for the chosen front-panel ports in two passes, reading first and printing
// second. Without a bitmap word it covers all of them.
cmd_result_t if_esw_port_stat(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    if (!ports_initialised(cmd, unit)) return CMD_FAIL;
    const soc_info_t &si = info_of(unit);
    pbmp_t pbm;
    if (!optional_pbmp(unit, a, cmd, &pbm)) return CMD_FAIL;
    pbm = pbmp_and(pbm, si.port.bitmap);
    if (pbmp_empty(pbm)) {
        printk("No ports specified.\n");
        return CMD_OK;
    }
    dsw_port_info_t *records = port_records("if_port_stat");
    if (records == nullptr) return CMD_FAIL;
    // Every record is read before the heading is printed, so a failed read gives an error message
    // and not half a table.
    for (int port = 0; port < kPorts; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        port_info_init(unit, port, &records[port], DSW_PORT_ATTR_ALL_MASK);
        const int rv = dsw_port_selective_get(unit, port, &records[port]);
        if (rv < 0) {
            printk("%s: Error: Could not get port %s information: %s\n", cmd, pname(unit, port),
                   errtext(rv));
            sal_free(records);
            return CMD_FAIL;
        }
    }
    brief_port_info_header(unit);
    // Rows are grouped by port type and then ordered by number, drawing on the records already
    // read.
    for (const soc_ptype_t *g : {&si.fe, &si.ge, &si.xe, &si.hg}) {
        const pbmp_t rows = pbmp_and(pbm, g->bitmap);
        for (int port = 0; port < kPorts; ++port)
            if (soc_pbmp_member(rows, port))
                brief_port_info(pname(unit, port), &records[port], DSW_PORT_ATTR_ALL_MASK);
    }
    sal_free(records);
    return CMD_OK;
}

// ---- PortRate and PortSampRate -----------------------------------------------------------------

extern const char if_esw_port_rate_usage[] =
    "Set/Display port rate metering characteristics.\n"
    "Parameters: <pbm> [ingress|egress|pause [arg1 arg2]]\n"
    "\t    For Ingress or Egress: arg1 is rate, arg2 is max_burst\n"
    "\t    For Pause: arg1 is pause_thresh, arg2 is resume_thresh\n"
    "\t    rate is in kilobits (1000 bits) per second\n"
    "\t    max_burst and xxx_thresh are in kilobits (1000 bits)\n";

namespace {

// These are bits to be combined. Show with ingress is 3 and reads the ingress meter; ingress alone
// is 2 and sets it. The absence of the show bit is what selects the set path.
constexpr int kRateShow = 1, kRateIngress = 2, kRateEgress = 4;

// A word that begins the name, compared over the word's own length.
bool prefix_of(const char *word, const char *name) {
    // Short forms are accepted this way: "in" matches "ingress" on two characters, case ignored,
    // while "ingressx" has 8 characters against 7 and fails the length test.
    const size_t n = std::strlen(word);
    return n <= std::strlen(name) && strncasecmp(word, name, n) == 0;
}

}  // namespace

// Works out from the words whether to show or set and for which direction, with all words checked
// before the first port is touched. A direction the device cannot meter gives a message but still
// returns CMD_OK.
cmd_result_t if_esw_port_rate(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const bool in_ok = soc_feature(unit, soc_feature_ingress_metering) != 0;
    const bool eg_ok = soc_feature(unit, soc_feature_egress_metering) != 0;
    if (!in_ok && !eg_ok) {
        printk("%s: Error: metering unavailable for this device\n", cmd);
        return CMD_OK;
    }
    if (!ports_initialised(cmd, unit)) return CMD_FAIL;
    const soc_info_t &si = info_of(unit);
    pbmp_t pbm;
    if (!optional_pbmp(unit, a, cmd, &pbm)) return CMD_FAIL;
    // Only Ethernet ports are kept, a different set from the front-panel ports used as the default
    // and by PortStat.
    pbm = pbmp_and(pbm, si.ether.bitmap);
    if (pbmp_empty(pbm)) {
        printk("No ports specified.\n");
        return CMD_OK;
    }
    int flags = 0;
    const char *w = args_next(a);
    if (w == nullptr) {
        // With no direction named, each direction the device supports is shown.
        flags = kRateShow | (in_ok ? kRateIngress : 0) | (eg_ok ? kRateEgress : 0);
    } else if (prefix_of(w, "ingress")) {
        if (!in_ok) {
            printk("%s: Error: ingress metering unavailable for this device\n", cmd);
            return CMD_OK;
        }
        flags = kRateIngress;
    } else if (prefix_of(w, "egress")) {
        if (!eg_ok) {
            printk("%s: Error: egress metering unavailable for this device\n", cmd);
            return CMD_OK;
        }
        flags = kRateEgress;
    } else {
        printk("%s: Error: unrecognized port rate type: %s\n", cmd, w);
        return CMD_FAIL;
    }
    // Placeholders only: on the set path both are replaced by typed numbers before use, and on the
    // show path neither is read.
    uint32_t rate = uint32_t(-1), burst = uint32_t(-1);
    if (!(flags & kRateShow)) {
        w = args_next(a);
        if (w == nullptr) {
            // A direction without numbers turns into a display of that direction alone.
            flags |= kRateShow;
        } else {
            rate = uint32_t(parse_integer(w));
            w = args_next(a);
            // Rate and burst must come together, so a lone rate is refused before any meter is
            // changed.
            if (w == nullptr) {
                printk("%s: Error: missing port burst size\n", cmd);
                return CMD_FAIL;
            }
            burst = uint32_t(parse_integer(w));
        }
    }
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        const char *name = pname(unit, port);
        if (flags & kRateShow) {
            // Remembers whether the port's name is already printed, so that a port with both
            // meters shows it once, ahead of the ingress line.
            bool head = false;
            uint32_t r = 0, b = 0;
            if (flags & kRateIngress) {
                const int rv = dsw_port_rate_ingress_get(unit, port, &r, &b);
                if (rv < 0) {
                    printk("%s port %s: ERROR: dsw_port_rate_ingress_get: %s\n", cmd, name,
                           errtext(rv));
                    return CMD_FAIL;
                }
                // A rate of 0 means no meter; a port without one in the chosen directions prints
                // nothing at all.
                if (r != 0) {
                    printk("%4s:", name);
                    head = true;
                    if (r < 64)
                        printk("\tIngress meter: ? kbps ? kbits max burst.\n");
                    else
                        printk("\tIngress meter: %8d kbps %8d kbits max burst.\n", int(r), int(b));
                }
            }
            if (flags & kRateEgress) {
                const int rv = dsw_port_rate_egress_get(unit, port, &r, &b);
                if (rv < 0) {
                    printk("%s port %s: ERROR: dsw_port_rate_egress_get: %s\n", cmd, name,
                           errtext(rv));
                    return CMD_FAIL;
                }
                if (r != 0) {
                    // The name is still due when the ingress part was not asked for or had nothing
                    // to print.
                    if (!head) printk("%4s:", name);
                    printk("\tEgress meter:  %8d kbps %8d kbits max burst.\n", int(r), int(b));
                }
            }
        } else {
            // Either number being zero turns the meter off, and both are then sent as zero: a rate
            // of 1000 with a burst of 0 is written as 0 and 0.
            if (rate == 0 || burst == 0) rate = burst = 0;  // the meter off
            if (flags & kRateIngress) {
                const int rv = dsw_port_rate_ingress_set(unit, port, rate, burst);
                if (rv < 0) {
                    // The command stops at the first failure, and ports earlier in the loop keep
                    // the new rate.
                    printk("%s: ERROR: dsw_port_rate_ingress_set: %s\n", cmd, errtext(rv));
                    return CMD_FAIL;
                }
            }
            if (flags & kRateEgress) {
                const int rv = dsw_port_rate_egress_set(unit, port, rate, burst);
                if (rv < 0) {
                    printk("%s: ERROR: dsw_port_rate_egress_set: %s\n", cmd, errtext(rv));
                    return CMD_FAIL;
                }
            }
        }
    }
    return CMD_OK;
}

extern const char if_port_samp_rate_usage[] =
    "Set/Display port sampling rate characteristics.\n"
    "Parameters: <pbm> [ingress_rate] [egress_rate]\n"
    "\tOn average, every 1/ingress_rate packets will be sampled.\n"
    "\tA rate of 0 indicates no sampling.\n\tA rate of 1 indicates all packets sampled.\n";

// Without numbers shows the sampling rates of the chosen ports, with two numbers sets both. The
// bitmap is used as parsed, without a further cut to a port group.
cmd_result_t if_port_samp_rate(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    if (!ports_initialised(cmd, unit)) return CMD_FAIL;
    pbmp_t pbm;
    if (!optional_pbmp(unit, a, cmd, &pbm)) return CMD_FAIL;
    bool set = false;
    int ingress = -1, egress = -1;
    const char *w = args_next(a);
    if (w != nullptr) {
        ingress = parse_integer(w);
        w = args_next(a);
        // The two rates are written by a single call, so one without the other is refused before
        // any port changes.
        if (w == nullptr) {
            printk("%s: Error: missing egress rate \n", cmd);
            return CMD_FAIL;
        }
        egress = parse_integer(w);
        set = true;
    }
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        const char *name = pname(unit, port);
        if (set) {
            const int rv = dsw_port_sample_rate_set(unit, port, ingress, egress);
            // Any nonzero answer counts as failure here, not just a negative one as in most of the
            // other commands.
            if (rv != 0) {
                printk("%s port %s: ERROR: dsw_port_sample_rate_set: %s\n", cmd, name, errtext(rv));
                return CMD_FAIL;
            }
            continue;
        }
        int in = 0, eg = 0;
        const int rv = dsw_port_sample_rate_get(unit, port, &in, &eg);
        if (rv != 0) {
            printk("%s port %s: ERROR: dsw_port_sample_rate_get: %s\n", cmd, name, errtext(rv));
            return CMD_FAIL;
        }
        printk("%4s:", name);
        // Zero is the off value and gets its own wording; a rate of 100 prints as 1 out of 100
        // packets.
        if (in == 0)
            printk("\tingress: not sampling,");
        else
            printk("\tingress: 1 out of %d packets,", in);
        if (eg == 0)
            printk("\tegress: not sampling,");
        else
            printk("\tegress: 1 out of %d packets,", eg);
        printk("\n");
    }
    return CMD_OK;
}

// ---- LINKscan ----------------------------------------------------------------------------------

extern const char if_esw_linkscan_usage[] =
    "Parameters: [SwPortBitMap=<pbmp>] [HwPortBitMap=<pbmp>]\n"
    "\t[Interval=<usec>] [FORCE=<pbmp>]\n"
    "\tWith no arguments, displays the linkscan status for all ports.\n"
    "\tEnables software linkscan on ports specified by SwPortBitMap.\n"
    "\tEnables hardware linkscan on ports specified by HwPortBitMap.\n"
    "\tDisables linkscan on all other ports.\n"
    "\tInterval specifies non-default linkscan interval for software.\n"
    "\tNote: With linkscan disabled, autonegotiated ports will NOT have\n"
    "\tthe MACs updated with speed/duplex..\n"
    "\tFORCE=<pbmp> requests linkscan to update ports once even if link\n"
    "\tstatus did not change.\n";

// With no words shows the link-scan state; otherwise works out the interval and three port sets
// and writes them. The present modes are read first in both cases, as they fill the display and
// serve as defaults for the set form.
cmd_result_t if_esw_linkscan(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (args_left(a) == 1 && strcasecmp(args_peek(a), "off") == 0) {
        const int init = dsw_init_check(unit);
        // Turning link scan off where the unit does not exist or the module is not up is already
        // done, so it succeeds quietly. Other errors from the check fall through and are met by
        // the calls below. Only the single word "off" takes this shortcut.
        if (init == SOC_E_UNIT || (init >= 0 && !(init & DSW_MODULE_LINKSCAN))) {
            args_next(a);
            return CMD_OK;
        }
    }
    int interval = 0;
    // The interval doubles as the enable state: 0 means disabled, anything else is the software
    // polling period.
    int rv = dsw_linkscan_enable_get(unit, &interval);
    if (rv < 0) {
        printk("%s: Error: Failed to recover enable status: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    const soc_ptype_t &front = info_of(unit).port;
    pbmp_t sw = {}, hw = {};
    // The port >= 0 test ends the loop at once if the group's lowest port is negative, before that
    // number can be used as a bit position.
    for (int port = front.min; port >= 0 && port <= front.max; ++port) {
        if (!soc_pbmp_member(front.bitmap, port)) continue;
        int mode = 0;
        // A port whose mode cannot be read joins neither set and is therefore treated as disabled
        // in everything that follows.
        if (dsw_linkscan_mode_get(unit, port, &mode) < 0) {
            printk("%s: Error: Could not get linkscan state for port %s\n", cmd, pname(unit, port));
            continue;
        }
        if (mode == 1)
            soc_pbmp_port_add(sw, port);
        else if (mode == 2)
            soc_pbmp_port_add(hw, port);
    }
    char hex[SHR_PBMP_FMT_LEN], names[148];
    if (args_left(a) == 0) {
        if (interval == 0) {
            printk("%s: Linkscan disabled\n", cmd);
            return CMD_OK;
        }
        printk("%s: Linkscan enabled\n", cmd);
        printk("%s:   Software polling interval: %d usec\n", cmd, interval);
        // Disabled ports are what remains after removing both sets: with front ports 1 to 4,
        // software on 1 and 2 and hardware on 3, only 4 is left.
        const pbmp_t off = pbmp_andnot(pbmp_andnot(front.bitmap, sw), hw);
        const struct {
            const char *what;
            pbmp_t bits;
        } rows[] = {{"Software", sw}, {"Hardware", hw}, {"Disabled", off}};
        for (const auto &r : rows) {
            format_pbmp(unit, names, sizeof names, r.bits);
            printk("%s:   %s Port BitMap %s: %s\n", cmd, r.what, _shr_pbmp_format(r.bits, hex),
                   names);
        }
        return CMD_OK;
    }
    const int prop = soc_property_get(unit, "dsw_linkscan_interval", 250000);
    // The interval just read is replaced by the configured one, 250000 if the property is absent.
    // A command that changes only bitmaps therefore also puts the interval back to that value.
    interval = prop;
    pbmp_t force = {};
    parse_table_t pt;
    parse_table_init(unit, &pt);
    // sw and hw still hold the present modes, so a bitmap that is not named keeps its ports.
    // Moving a port needs both: if port 3 is on software now, naming it only in HwPortBitMap
    // leaves it in both sets and the overlap check below refuses it.
    parse_table_add(&pt, "SwPortBitMap", PARSE_PBMP | PARSE_F_KEEP, nullptr, &sw, nullptr);
    parse_table_add(&pt, "HwPortBitMap", PARSE_PBMP | PARSE_F_KEEP, nullptr, &hw, nullptr);
    parse_table_add(&pt, "Force", PARSE_PBMP | PARSE_F_KEEP, nullptr, &force, nullptr);
    parse_table_add(&pt, "Interval", PARSE_INT | PARSE_F_KEEP, nullptr, &interval, nullptr);
    if (!parseArgsOk(a, &pt, cmd, "%s: Invalid argument: %s\n")) return CMD_FAIL;
    parse_arg_eq_done(&pt);
    // A plain word left after the keywords is read last and so wins over Interval=:
    // "Interval=100000 on" ends with the configured interval, not 100000.
    const char *w = args_next(a);
    if (w != nullptr) {
        if (!strcasecmp(w, "off") || !strcasecmp(w, "disable") || !strcasecmp(w, "no"))
            interval = 0;
        else if (!strcasecmp(w, "on") || !strcasecmp(w, "enable") || !strcasecmp(w, "yes"))
            interval = prop;
        else if (isint(w))
            interval = parse_integer(w);
        else
            return CMD_USAGE;
    }
    // Zero by any route, the word off or a typed 0, disables scanning as a whole. The function
    // returns before the bitmaps are used, so each port's mode stays as it was.
    if (interval == 0) {
        rv = dsw_linkscan_enable_set(unit, 0);
        if (rv < 0) {
            printk("%s: Error: Failed to disable linkscan: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    // The typed sets are cut to the front-panel ports before the rest is worked out, so the
    // overlap check and the mode calls concern only those ports.
    sw = pbmp_and(sw, front.bitmap);
    hw = pbmp_and(hw, front.bitmap);
    force = pbmp_and(force, front.bitmap);
    const pbmp_t none = pbmp_andnot(pbmp_andnot(front.bitmap, sw), hw);
    // This check comes before the first write. Once it passes, sw, hw and none share no port and
    // together cover the front panel, so the three calls below give each port one mode.
    if (!pbmp_empty(pbmp_and(sw, hw))) {
        printk("%s: Error: Same port can't use both software and hardware linkscan\n", cmd);
        return CMD_FAIL;
    }
    // Modes 1, 2 and 0 are the numbers read back in the loop at the top. A failure in any of these
    // steps returns at once and leaves the earlier ones in effect.
    if ((rv = dsw_linkscan_mode_set_pbm(unit, sw, 1)) < 0) {
        printk("%s: Failed to set software link scanning: PBM=%s: %s\n", cmd,
               _shr_pbmp_format(sw, hex), errtext(rv));
        return CMD_FAIL;
    }
    if ((rv = dsw_linkscan_mode_set_pbm(unit, hw, 2)) < 0) {
        printk("%s: Failed to set hardware link scanning: PBM=%s: %s\n", cmd,
               _shr_pbmp_format(hw, hex), errtext(rv));
        return CMD_FAIL;
    }
    if ((rv = dsw_linkscan_mode_set_pbm(unit, none, 0)) < 0) {
        printk("%s: Failed to disable link scanning: PBM=%s: %s\n", cmd,
               _shr_pbmp_format(none, hex), errtext(rv));
        return CMD_FAIL;
    }
    // Scanning is enabled after the modes are written, so that it starts with each port already in
    // its new mode.
    if ((rv = dsw_linkscan_enable_set(unit, interval)) < 0) {
        printk("%s: Error: Failed to enable linkscan: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    // The forced update comes last, with the new modes and interval in place. The call is made
    // even when FORCE was not given, with an empty bitmap.
    if ((rv = dsw_link_change(unit, force)) < 0) {
        printk("%s: Failed to force link scan: PBM=%s: %s\n", cmd, _shr_pbmp_format(force, hex),
               errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

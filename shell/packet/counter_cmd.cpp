// The counter commands: CounTeR steers the counter collector, CustomSTAT lists, sets and shows
// the programmable statistics counters and their triggers, H2VADUR prints a VaDur header.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "dsw/dispatch.h"
#include "dsw/stat.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/packet/counter.h"
#include "shell/parse.h"
#include "shell/util.h"
#include "soc/counter/counter.h"
#include "soc/drv/control.h"
#include "soc/feature.h"
#include "soc/vadur.h"

namespace {

// Parses and runs three shell commands: one changes or reports the settings of the counter
// collector, one manages the programmable statistics counters, one dumps a header given as words.
// The table below turns trigger numbers into names, and the position in it is the number handed to
// the dsw_stat_custom calls. cmd_esw_custom_stat reads the subcommand, ports, direction and
// counter in that order, then hands over to one cstat function; only cstat_set reads further
// words. The cstat functions share counter_range and stat_of to turn a direction and counter into
// statistic numbers. No trigger state is kept here, so it is queried from the dsw layer each time.
struct trig_name_t {
    const char *name;
    const char *desc;
};

// The triggers by number: receive 0-39, transmit 40-74.
const trig_name_t _trig_names[] = {
    {"RIPD4", "Rx IPv4 L3 discard packets"},
    {"RIPC4", "Good rx L3 (V4 packets) includes tunneled"},
    {"RIPHE4", "Rx IPv4 header error packets"},
    {"IMRP4", "Routed IPv4 multicast packets"},
    {"RIPD6", "Rx IPv6 L3 discard packets"},
    {"RIPC6", "Good rx L3 (V6 packets) includes tunneled"},
    {"RIPHE6", "Rx IPv6 header error packets"},
    {"IMRP6", "Routed IPv6 multicast packets"},
    {"RDISC", "IBP discard and CBP full"},
    {"RUC", "Good rx unicast (L2+L3) packets"},
    {"RPORTD", "Packets dropped when ingress port is not in forwarding state"},
    {"PDISC", "Rx policy discard - DST_DISCARD, SRC_DISCARD, RATE_CONTROL"},
    {"IMBP", "Bridged multicast packets"},
    {"RFILDR", "Packets dropped by FP"},
    {"RIMDR", "Multicast (L2+L3) packets that are dropped"},
    {"RDROP", "Port bitmap zero drop condition"},
    {"IRPSE", "VaDur pause packets"},
    {"IRHOL", "VaDur saturated HOL"},
    {"IRIBP", "VaDur saturated IBP"},
    {"DSL3HE", "DOS L3 header error packets"},
    {"IUNKHDR", "Unrecognised VaDur header types"},
    {"DSL4HE", "DOS L4 header error packets"},
    {"IMIRROR", "VaDur mirror packets"},
    {"DSICMP", "DOS ICMP error packets"},
    {"DSFRAG", "DOS fragment error packets"},
    {"MTUERR", "Packets trapped to CPU due to egress L3 MTU violation"},
    {"RTUN", "Number of tunnel packets received"},
    {"RTUNE", "Rx tunnel error packets"},
    {"VLANDR", "Rx VLAN drops"},
    {"RHGUC", "Rx VaDur L2 unicast lookup"},
    {"RHGMC", "Rx VaDur L2 multicast lookup"},
    {"MPLS", "Received MPLS packets"},
    {"MACLMT", "Packets dropped due to MAC limit"},
    {"MPLSERR", "Received MPLS packets with error"},
    {"URPFERR", "L3 source URPF check fail"},
    {"HGHDRE", "VaDur header error packets"},
    {"MCIDXE", "Multicast index error packets"},
    {"LAGLUP", "LAG failover loopback packets"},
    {"LAGLUPD", "LAG failover loopback packets discarded"},
    {"PARITYD", "Parity error packets discarded"},
    {"TGIP4", "Good tx IPv4 unicast packets"},
    {"TIPD4", "Aged and dropped tx IPv4 unicast packets"},
    {"TGIPMC4", "Good tx IPv4 multicast packets"},
    {"TIPMCD4", "Aged and dropped tx IPv4 multicast packets"},
    {"TGIP6", "Good tx IPv6 unicast packets"},
    {"TIPD6", "Aged and dropped tx IPv6 unicast packets"},
    {"TGIPMC6", "Good tx IPv6 multicast packets"},
    {"TIPMCD6", "Aged and dropped tx IPv6 multicast packets"},
    {"TTNL", "Tunnel packets sent"},
    {"TTNLE", "Tunnel packets with error"},
    {"TTTLD", "Packets dropped due to TTL threshold"},
    {"TCFID", "Packets dropped when CFI set and packet is untagged or L3 switched"},
    {"TVLAN", "VLAN tagged packets sent"},
    {"TVLAND", "Packets dropped due to invalid VLAN"},
    {"TVXLTMD", "Packets dropped due to miss in VXLT table"},
    {"TSTGD", "Packets dropped due to spanning tree state"},
    {"TAGED", "Packets dropped due to aging"},
    {"TL2MCD", "L2 multicast packets dropped"},
    {"TPKTD", "Pkts dropped due to any condition"},
    {"TMIRR", "Mirroring packets"},
    {"TSIPL", "Packets dropped due to SIP link local"},
    {"THGUC", "VaDur lookup unicast packets"},
    {"THGMC", "VaDur lookup multicast packets"},
    {"TVADUR2", "Unrecognised VaDur packets"},
    {"THGI", "VaDur Ingress packets"},
    {"TL2_MTU", "L2 MTU exceeded packets"},
    {"TPARITY_ERR", "Parity error packets"},
    {"TIP_LEN_FAIL", "IP length check failed packets"},
    {"TMTUD", "Packets dropped due to bad MTU"},
    {"TSLLD", "Packets dropped due to link local"},
    {"TL2MPLS", "L2 MPLS encapsulated packets"},
    {"TL3MPLS", "L3 MPLS encapsulated packets"},
    {"TMPLS", "MPLS packets"},
    {"VFPDR", "Packets dropped by VLAN FP"},
    {"URPF", "Unicast RPF drop case"},
};
constexpr int kTriggers = sizeof _trig_names / sizeof _trig_names[0];
// An entry's position is its trigger number, so inserting or reordering rows would make names act
// on other triggers. The assertion catches a changed count, not a changed order.
static_assert(kTriggers == 75);
constexpr int kDescColumn = 14;  // names and descriptions line up here

// The directions are bits, so kDirBoth (3) passes both the "dir & kDirRx" and "dir & kDirTx" tests
// in the functions that accept either.
constexpr int kDirRx = 1, kDirTx = 2, kDirBoth = 3;

// The statistic's name: the programmable counters are the only ones this module names.
void stat_name(int stat, char *buf, size_t size) {
    // Relies on the transmit statistics being numbered above the receive ones: anything from
    // DSW_STAT_CUSTOM_TX0 up is named as transmit, anything below as receive.
    if (stat >= DSW_STAT_CUSTOM_TX0)
        std::snprintf(buf, size, "snmpDswCustomTransmit%d", stat - DSW_STAT_CUSTOM_TX0);
    else
        std::snprintf(buf, size, "snmpDswCustomReceive%d", stat - DSW_STAT_CUSTOM_RX0);
}

bool port_in(pbmp_t pbmp, int port) {
    return port >= 0 && port < 64 && (pbmp.pbits[port / 32] & (1u << (port % 32))) != 0;
}

bool trigger_set(int unit, int port, int stat, int trig) {
    int on = 0;
    // A failed query counts as "not set", so a trigger the unit rejects is left out of the
    // listings instead of raising an error.
    return dsw_stat_custom_check(unit, port, stat, trig, &on) >= 0 && on;
}

// The counters of a direction for a counter word ("all" is -1).
void counter_range(int dir, int counter, bool for_set, int *first, int *last) {
    // There are receive counters 0-8 and transmit counters 0-14. For setting, "all" means only
    // receive 3-8 or transmit 6-11; the lower ones are those the table marks "(R)", and they, like
    // transmit 12-14, are changed only when named by number. A number is passed through unchecked,
    // so the caller must have tested its range.
    int n = dir == kDirRx ? 9 : 15;
    if (counter >= 0) {
        *first = *last = counter;
    } else if (for_set) {
        *first = dir == kDirRx ? 3 : 6;
        *last = dir == kDirRx ? 8 : 11;
    } else {
        *first = 0;
        *last = n - 1;
    }
}
int stat_of(int dir, int counter) {
    // The counters of a direction are taken to be numbered without gaps, so transmit counter 6 is
    // DSW_STAT_CUSTOM_TX0 + 6.
    return (dir == kDirRx ? DSW_STAT_CUSTOM_RX0 : DSW_STAT_CUSTOM_TX0) + counter;
}

// Applies the remaining words to each selected port and counter. A trigger that is unknown or
// refused is reported and the rest still run; only a missing direction or an empty trigger list
// makes the result negative.
int cstat_set(int unit, pbmp_t pbmp, int dir, int counter, args_t *a) {
    if (dir != kDirRx && dir != kDirTx) {
        printk("Error: Invalid custom stats: valid values [RX,TX]\n");
        return -1;
    }
    if (args_left(a) == 0) {
        printk("Error: No input triggers\n");
        return -1;
    }
    int first, last;
    counter_range(dir, counter, true, &first, &last);
    // The words are read by index without moving arg_next, because the whole list is gone through
    // again for each port and counter.
    int start = a->arg_next;
    for (int port = 0; port < 64; port++) {
        if (!port_in(pbmp, port)) continue;
        for (int c = first; c <= last; c++) {
            int stat = stat_of(dir, c);
            // A sign stays in force for the words after it: "+RIPD4 RIPC4 -RDISC RUC" adds the
            // first two and removes the last two. It starts again at toggle for each counter, as
            // it is declared inside that loop.
            int sign = 0;  // 0 toggles, 1 adds, -1 removes
            for (int w = start; w < a->arg_count; w++) {
                const char *word = a->arg_words[w];
                if (*word == '+')
                    sign = 1, word++;
                else if (*word == '-')
                    sign = -1, word++;
                int t = 0;
                while (t < kTriggers && !parse_cmp(_trig_names[t].name, word, '\0')) t++;
                // The search ends at kTriggers when no name matches; this test must come before t
                // is used as a table index below.
                if (t == kTriggers) {
                    printk("%s Not available: see CustomSTAT LS\n", word);
                    continue;
                }
                // Without a sign the present state decides: a trigger that is set gets deleted,
                // one that is not gets added. The state is queried only in that case.
                bool add = sign > 0 || (sign == 0 && !trigger_set(unit, port, stat, t));
                int rv = add ? dsw_stat_custom_add(unit, port, stat, t)
                             : dsw_stat_custom_delete(unit, port, stat, t);
                if (rv < 0) {
                    char name[40];
                    stat_name(stat, name, sizeof name);
                    printk("\t%18s\t%s %s (stat %d, port %d): %s\n", "-", name, _trig_names[t].name,
                           stat, port, _shr_errmsg_text(rv));
                }
            }
        }
    }
    // The loops above left the words unconsumed, so they are dropped here, once all ports are
    // done.
    args_discard(a);
    return 0;
}

void cstat_get_dir(int unit, int port, int dir, int counter) {
    int first, last;
    counter_range(dir, counter, false, &first, &last);
    for (int c = first; c <= last; c++) {
        int stat = stat_of(dir, c), shown = 0;
        for (int t = 0; t < kTriggers; t++) {
            if (!trigger_set(unit, port, stat, t)) continue;
            // The heading waits for the first trigger found, so a counter without triggers prints
            // nothing at all.
            if (shown == 0) {
                char name[40];
                stat_name(stat, name, sizeof name);
                printk("\n%23s-\n\t\t", name);
            }
            shown++;
            // Counts the names printed, not the triggers tested, so a line breaks after the 5th,
            // 10th and so on of this counter.
            printk("%s%s", _trig_names[t].name, shown % 5 == 0 ? "\n\t\t" : " ");
        }
    }
}

int cstat_get(int unit, pbmp_t pbmp, int dir, int counter) {
    if (dir & kDirRx) {
        printk("Custom Receive stats are enabled for following triggers\n");
        printk("[Triggers are common for all ports]\n");
        // Receive triggers are queried on port 0 alone, whatever ports were asked for, in line
        // with the message just printed. The transmit part below goes through pbmp instead.
        cstat_get_dir(unit, 0, kDirRx, counter);
        printk("\n");
    }
    if (dir & kDirTx) {
        printk("Custom Transmit stats are enabled for following triggers\n");
        for (int port = 0; port < 64; port++) {
            if (!port_in(pbmp, port)) continue;
            printk("[Triggers are common for all ports]\n");
            cstat_get_dir(unit, port, kDirTx, counter);
        }
        printk("\n");
    }
    return 0;
}

int cstat_raw(int unit, pbmp_t pbmp, int dir, int counter) {
    // Receive comes first, then transmit, each only if its bit is in dir; with kDirBoth a counter
    // of -1 takes the full range of each direction in turn.
    for (int d : {kDirRx, kDirTx}) {
        if (!(dir & d)) continue;
        printk("%s Custom Statistics :\n", d == kDirRx ? "RX" : "TX");
        int first, last;
        counter_range(d, counter, false, &first, &last);
        for (int port = 0; port < 64; port++) {
            if (!port_in(pbmp, port)) continue;
            bool heading = false;
            for (int c = first; c <= last; c++) {
                int stat = stat_of(d, c);
                char name[40];
                stat_name(stat, name, sizeof name);
                uint64_t v = 0;
                int rv = dsw_stat_get(unit, port, stat, &v);
                // A counter that cannot be read is reported and passed over; the others are still
                // printed and the command still succeeds.
                if (rv < 0) {
                    printk("\t%18s\t%s (stat %d): %s\n", "-", name, stat, _shr_errmsg_text(rv));
                    continue;
                }
                if (v == 0) continue;
                // The port name is printed only once a value other than zero turns up, so idle
                // ports leave no heading.
                if (!heading) printk(" %s:\n", SOC_PORT_NAME(unit, port));
                heading = true;
                // Values below 2^32 are printed in decimal; larger ones as two 32-bit halves in
                // hex, so 4294967296 appears as 0x0000000100000000.
                if ((v >> 32) == 0)
                    printk("    %18u\t%s (stat %d)\n", static_cast<unsigned>(v), name, stat);
                else
                    printk("    0x%08x%08x\t%s (stat %d)\n", static_cast<unsigned>(v >> 32),
                           static_cast<unsigned>(v), name, stat);
            }
        }
        printk("\n");
    }
    return 0;
}

int cstat_list(int unit, int dir, bool info) {
    printk("Custom stat\n");
    for (int d : {kDirRx, kDirTx}) {
        if (!(dir & d)) continue;
        printk(d == kDirRx ? " Available Rx trigger flags :\n    "
                           : " Available Tx trigger flags :\n    ");
        int stat = stat_of(d, 0), n = 0;
        for (int t = 0; t < kTriggers; t++) {
            int on = 0;
            // Here the return code matters and not the state in "on": a trigger is listed if the
            // query is accepted, whether or not it is set. Port 2 and counter 0 of the direction
            // stand in for the whole unit.
            if (dsw_stat_custom_check(unit, 2, stat, t, &on) < 0) continue;
            n++;
            if (info) {
                // Pads names to the description column: RIPD4 has 5 letters and gets 9 blanks. A
                // name of 14 letters or more would still get one blank, so the two never run
                // together.
                int pad = kDescColumn - static_cast<int>(std::strlen(_trig_names[t].name));
                printk("%s%*s%s\n    ", _trig_names[t].name, pad > 0 ? pad : 1, "",
                       _trig_names[t].desc);
            } else {
                printk("%-9s%s", _trig_names[t].name, n % 5 == 0 ? "\n    " : "");
            }
        }
        printk("\n");
    }
    return 0;
}

const char *const kHead1 =
    "\n+------------------Programmable Statistics Counters[Port %4s]------------------";
const char *const kHead2 =
    "\n| Type | No. |       Value       |                Enabled For                  ";
const char *const kHead3 =
    "\n+------------------------------------------------------------------------------";
const char *const kHeadCont = "\n|      |     |                   | ";

// Prints one framed table per port, with a row for each counter that has a trigger set and, unless
// zero is true, a value other than 0. A port with no such row prints nothing.
int cstat_table(int unit, pbmp_t pbmp, bool zero) {
    for (int port = 0; port < 64; port++) {
        if (!port_in(pbmp, port)) continue;
        bool any = false, tx_head = false;
        // One loop covers both directions and depends on the numbering: receive first, transmit
        // from DSW_STAT_CUSTOM_TX0 on, and nothing else up to DSW_STAT_KIND_COUNT.
        for (int stat = DSW_STAT_CUSTOM_RX0; stat < DSW_STAT_KIND_COUNT; stat++) {
            uint64_t v = 0;
            dsw_stat_get(unit, port, stat, &v);
            // Tested before the trigger scan, which can take up to 75 queries for one counter.
            if (!zero && v == 0) continue;
            bool tx = stat >= DSW_STAT_CUSTOM_TX0;
            int c = tx ? stat - DSW_STAT_CUSTOM_TX0 : stat - DSW_STAT_CUSTOM_RX0;
            bool has = false;
            for (int t = 0; t < kTriggers && !has; t++) has = trigger_set(unit, port, stat, t);
            if (!has) continue;
            if (!any) {
                printk(kHead1, SOC_PORT_NAME(unit, port));
                printk("%s%s", kHead2, kHead3);
                any = true;
            }
            if (tx && !tx_head) {
                printk("%s", kHead3);
                tx_head = true;
            }
            const char *type = c == 0 ? (tx ? "TX" : "RX") : "  ";
            // Marks receive 0-2 and transmit 0-5 with "(R)". These limits go with the starts 3 and
            // 6 in counter_range and must change together with them.
            bool reserved = tx ? c <= 5 : c <= 2;
            printk("\n|  %s  |%2d%s|", type, c, reserved ? "(R)" : "   ");
            // Both forms fill 19 columns, the hex one with a blank, "0x" and 16 digits, so the
            // frame stays straight.
            if ((v >> 32) == 0)
                printk("%19u| ", static_cast<unsigned>(v));
            else
                printk(" 0x%08x%08x| ", static_cast<unsigned>(v >> 32), static_cast<unsigned>(v));
            // col counts the characters used in the 45-column trigger field. RIPD4, RIPC4, RIPHE4
            // and IMRP4 with their blanks take 25, so 20 blanks follow before the bar; a fifth
            // name starts a continuation row.
            int col = 0, names = 0;
            static const char kBlanks[] = "                                             ";
            for (int t = 0; t < kTriggers; t++) {
                if (!trigger_set(unit, port, stat, t)) continue;
                if (names > 0 && names % 4 == 0) {
                    printk("%.*s|%s", 45 - col > 0 ? 45 - col : 0, kBlanks, kHeadCont);
                    col = 0;
                }
                printk("%s ", _trig_names[t].name);
                col += static_cast<int>(std::strlen(_trig_names[t].name)) + 1;
                names++;
            }
            // The clamp to 0 matters when names overrun the field: by the printf rules a negative
            // precision counts as not given, and the whole blank string would be printed.
            printk("%.*s|", 45 - col > 0 ? 45 - col : 0, kBlanks);
        }
        if (any) printk("%s\n\n", kHead3);
    }
    return 0;
}

}  // namespace

// The "extern" is needed because a const object at namespace scope otherwise has internal linkage
// in C++, and other source files could not link to the text.
extern const char cmd_esw_counter_usage[] =
    "Parameters: [off] [sync] [Interval=<usec>]\n"
    "\t[PortBitMap=<pbm>] [DMA=<true|false>]\n"
    "Starts the counter collection task and/or DMA running every <usec>\n"
    "microseconds.  The task tallies software counters based on hardware\n"
    "values and must run often enough to avoid counter overflow.\n"
    "If <interval> is 0, stops the task.  If <interval> is omitted, prints\n"
    "the current INTERVAL.  sync reads in all the counters to synchronize\n"
    "'show counters' for the first time, and must be used alone.\n";

extern const char cmd_esw_custom_stat_usage[] =
    "Usage:\n"
    "\tcstat <pbmp> [z]\n"
    "\tcstat raw <pbmp> [rx|tx] <counter>\n"
    "\tcstat set <pbmp> [rx|tx] <counter> <triggers>\n"
    "\tcstat get <pbmp> [rx|tx] <counter>\n"
    "\tcstat ls [rx|tx]\n"
    "\tcstat info [rx|tx]\n"
    "\tTo specify all counters use 'all'\n"
    "\tDisplays and configures programmable statistic counters\n";

extern const char if_h2vadur_usage[] =
    "H2Vadur [<word0> <word1> <word2>]:  Convert hex to vadur info\n";

cmd_result_t cmd_esw_counter(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    soc_control_t *soc = SOC_CONTROL(unit);
    // The locals start from the collector's present settings, so an option that is not given keeps
    // its value, and a call without words prints these same values.
    int interval = soc->counter_interval;
    pbmp_t pbmp = soc->counter_pbmp;
    int dma = (soc->counter_flags & 0x1) != 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "Interval", PARSE_INT | PARSE_F_KEEP, nullptr, &interval, nullptr);
    parse_table_add(&pt, "PortBitMap", PARSE_PBMP | PARSE_F_KEEP, nullptr, &pbmp, nullptr);
    parse_table_add(&pt, "DMA", PARSE_BOOL | PARSE_F_KEEP, nullptr, &dma, nullptr);
    if (args_left(a) == 0) {
        printk("Current settings:\n");
        parse_eq_format(&pt);
        parse_arg_eq_done(&pt);
        return CMD_OK;
    }
    if (!parseArgsOk(a, &pt, a->arg_command, "%s: Error: Unknown option: %s\n")) return CMD_FAIL;
    parse_arg_eq_done(&pt);
    bool sync = false;
    // "off" is the same as Interval=0. It is looked for after the name=value options have been
    // parsed, so it overrides an interval given in the same command.
    if (args_peek(a) != nullptr && !strcasecmp(args_peek(a), "off")) {
        args_next(a);
        interval = 0;
    }
    if (args_peek(a) != nullptr && !strcasecmp(args_peek(a), "sync")) {
        args_next(a);
        sync = true;
    }
    // A leftover word is an error only when the collector is about to be started; with an interval
    // of 0 it is ignored.
    if (!sync && interval != 0 && args_left(a) > 0) {
        printk("%s: Error: Unknown option: %s\n", a->arg_command, args_peek(a));
        return CMD_FAIL;
    }
    if (sync) {
        // The order matters: the sync has to succeed before do_resync_counters copies the values
        // into the shell's store, or the next "show counters" would count from old readings. This
        // path returns without starting or stopping the collector.
        int rv = soc_counter_sync(unit);
        if (rv < 0) {
            printk("%s: Error: Could not sync counters: %s\n", a->arg_command,
                   _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
        do_resync_counters(unit, pbmp);
        return CMD_OK;
    }
    args_discard(a);  // after "off" the other words are ignored
    pbmp_t ports = SOC_INFO(unit).all.bitmap;
    // The CPU port stays in the set only if the unit has the feature for it; otherwise its bit is
    // cleared, even when the user named that port.
    if (!soc_feature(unit, soc_feature_cpuport_stat_dma)) {
        int cpu = SOC_INFO(unit).cmic_port;
        ports.pbits[cpu / 32] &= ~(1u << (cpu % 32));
    }
    for (int w = 0; w < SHR_PBMP_WORD_MAX; w++) pbmp.pbits[w] &= ports.pbits[w];
    // Only bit 0 follows the DMA option and the other flag bits are carried over: 0x5 with DMA off
    // becomes 0x4.
    uint32_t flags = (soc->counter_flags & ~0x1u) | (dma ? 0x1u : 0);
    // Negative intervals stop the collector too, so soc_counter_start is only given an interval of
    // 1 or more.
    int rv = interval < 1 ? soc_counter_stop(unit) : soc_counter_start(unit, flags, interval, pbmp);
    if (rv < 0) {
        printk("%s: Error: Could not set counter mode: %s\n", a->arg_command, _shr_errmsg_text(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t cmd_esw_custom_stat(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    pbmp_t pbmp = {};
    // Without a port word the command works on port 0; "set" does not accept this default and
    // demands a bitmap.
    pbmp.pbits[0] = 0x1;
    int counter = -1, dir = kDirBoth;
    bool zero = false;
    enum { TABLE, LS, INFO, SET, GET, RAW } op = TABLE;
    const char *w = args_next(a);
    if (w != nullptr) {
        if (!strcasecmp(w, "ls"))
            op = LS;
        else if (!strcasecmp(w, "info"))
            op = INFO;
        else if (!strcasecmp(w, "set"))
            op = SET;
        else if (!strcasecmp(w, "get"))
            op = GET;
        else if (!strcasecmp(w, "raw"))
            op = RAW;
        // For the plain table the first word is itself the bitmap, so w must stay on it. Only set,
        // get and raw move on to the next word, and ls and info take no bitmap at all.
        if (op == SET || op == GET || op == RAW) w = args_next(a);
    }
    if (op != LS && op != INFO) {
        if (w == nullptr) {
            if (op == SET) {
                printk("Error: No input port\n");
                return CMD_FAIL;
            }
        } else if (parse_pbmp(unit, w, &pbmp) < 0) {
            printk("%s: Error: unrecognized port bitmap: %s\n", a->arg_command, w);
            return CMD_FAIL;
        }
    }
    w = args_next(a);
    bool done = false;
    if (w == nullptr) {
        if (op == SET) {
            printk("Error: No input type[rx|tx]\n");
            return CMD_FAIL;
        }
        done = true;
    } else if (!strcasecmp(w, "rx")) {
        dir = kDirRx;
    } else if (!strcasecmp(w, "tx")) {
        dir = kDirTx;
    } else if (*w == 'z' || *w == 'Z') {
        // Any word starting with z asks for rows with value 0 as well, and ends the parsing. After
        // "set" it leaves dir at both, which cstat_set then refuses.
        zero = true;
        done = true;
    } else {
        printk("Invalid input '%s'\n", w);
        return CMD_FAIL;
    }
    if (!done && op != LS && op != INFO) {
        w = args_next(a);
        if (w == nullptr) {
            if (op == SET) {
                printk("Error: No input counter\n");
                return CMD_FAIL;
            }
        } else if (strcasecmp(w, "all") != 0) {
            bool digits = *w != '\0';
            // Checking each character keeps out signs and blanks, which strtol alone would accept.
            // A number too long for a long comes back as LONG_MAX and fails the limits below, so
            // the cast to int only sees 0-14.
            for (const char *p = w; *p; p++) digits = digits && *p >= '0' && *p <= '9';
            long n = digits ? std::strtol(w, nullptr, 10) : -1;
            if (!digits || (dir == kDirRx && n >= 9) || (dir == kDirTx && n >= 15) ||
                dir == kDirBoth) {
                printk("Invalid counter\n");
                return CMD_FAIL;
            }
            counter = static_cast<int>(n);
        }
    }
    int rv = 0;
    switch (op) {
        case LS:
            rv = cstat_list(unit, dir, false);
            break;
        case INFO:
            rv = cstat_list(unit, dir, true);
            break;
        case SET:
            // The trigger words are still unread in a at this point; cstat_set takes them from
            // there.
            rv = cstat_set(unit, pbmp, dir, counter, a);
            break;
        case GET:
            rv = cstat_get(unit, pbmp, dir, counter);
            break;
        case RAW:
            if (dir != kDirRx && dir != kDirTx && counter >= 0) {
                printk("Invalid custom stats: valid values [RX,TX]\n");
                return CMD_FAIL;
            }
            rv = cstat_raw(unit, pbmp, dir, counter);
            break;
        case TABLE:
            rv = cstat_table(unit, pbmp, zero);
            break;
    }
    return rv < 0 ? CMD_FAIL : CMD_OK;
}

cmd_result_t if_h2vadur(int unit, args_t *a) {
    // The words as the target's memory holds them (big-endian); the dump reads 16 bytes, the
    // fourth word stays 0.
    uint8_t hdr[16] = {};
    for (int i = 0; i < 3; i++) {
        const char *w = args_next(a);
        // Missing words are allowed and leave their bytes at 0.
        if (w == nullptr) break;
        // Base 0 lets the prefix choose the number system: 0x10 is 16, 010 is 8 and 10 is ten.
        // Text that is not a number gives 0.
        uint32_t v = static_cast<uint32_t>(std::strtoul(w, nullptr, 0));
        // Shifts by 24, 16, 8 and 0 put the highest byte first on any host: 0x12345678 is stored
        // as 12 34 56 78.
        for (int b = 0; b < 4; b++) hdr[4 * i + b] = static_cast<uint8_t>(v >> (24 - 8 * b));
    }
    args_discard(a);
    soc_vadur_dump(unit, "", hdr);
    return CMD_OK;
}

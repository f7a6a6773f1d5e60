// L3: the IPv6 prefix map forms and the diagnostics of the longest-prefix-match route table,
// which call the chip-family table's LPM operations directly: whether the software copy and the
// hardware table are empty or agree, and inserts, deletes and look-ups of the prefixes in the
// file "ipaddr". The diagnostics print in the driver's L3 debug class.
#include <cctype>
#include <climits>
#include <cstring>

#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/l3/l3_module.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/l3/l3.h"
#include "shell/util.h"

namespace {

constexpr int PREFIX_MAP_ROOM = 10;  // addresses one listing reads
constexpr int LPM_WORD_MAX = 127;    // characters of a test-file word; the rest is skipped

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

#define LPM_PRINT(stuff) DSW_DEBUG(DSW_DBG_L3, stuff)

int lpm_sw_empty(int unit, int *count) {
    return _mdsw_call<&mdsw_driver_t::mdsw_lpm_defip_sw_tbl_empty>(unit, count);
}
int lpm_hw_empty(int unit, int *count) {
    return _mdsw_call<&mdsw_driver_t::mdsw_lpm_defip_hw_tbl_empty>(unit, count);
}
int lpm_check_table(int unit) {
    return _mdsw_call<&mdsw_driver_t::mdsw_lpm_check_table>(unit);
}
int lpm_insert(int unit, _dsw_lpm_entry_t *entry) {
    return _mdsw_call<&mdsw_driver_t::mdsw_lpm_insert>(unit, entry);
}
int lpm_delete(int unit, _dsw_lpm_entry_t *entry) {
    return _mdsw_call<&mdsw_driver_t::mdsw_lpm_delete>(unit, entry);
}
int lpm_lookup(int unit, dsw_ip_t ip, _dsw_lpm_entry_t *entry) {
    return _mdsw_call<&mdsw_driver_t::mdsw_lpm_lookup>(unit, ip, entry);
}

cmd_result_t prefix_map_change(int unit, args_t *a, bool add) {
    uint8_t ip6[16] = {};
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "IP", PARSE_IP6ADDR, ip6);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    const int rv =
        add ? dsw_l3_ip6_prefix_map_add(unit, ip6) : dsw_l3_ip6_prefix_map_delete(unit, ip6);
    if (rv < 0) {
        // The delete reports its failure with the add's text.
        printk("%s: Error adding ip6 prefix map: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

// A decimal number as "%d" reads it (an optional sign, then digits) at *p, which is moved past
// it: false when there is none or it does not fit an int.
bool read_number(const char **p, int *value) {
    const char *s = *p;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        v = v * 10 + (*s++ - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    *value = int(v);
    *p = s;
    return true;
}

// A prefix "%d.%d.%d.%d/%d" that makes up the whole text: the four numbers and the length.
bool parse_prefix(const char *text, int bytes[4], int *len) {
    int b[4], l = 0;
    const char *p = text;
    for (int i = 0; i < 4; ++i) {
        if (!read_number(&p, &b[i])) return false;
        if (*p++ != (i < 3 ? '.' : '/')) return false;
    }
    if (!read_number(&p, &l) || *p != 0) return false;
    std::memcpy(bytes, b, sizeof b);
    *len = l;
    return true;
}

// The next word of the file, white space around it; at most LPM_WORD_MAX characters are kept.
// False at the end of the file.
bool next_word(vx::FILE *fp, char *word) {
    int c = vx::fgetc(fp);
    while (c != vx::EOF_ && std::isspace(c)) c = vx::fgetc(fp);
    if (c == vx::EOF_) return false;
    int n = 0;
    while (c != vx::EOF_ && !std::isspace(c)) {
        if (n < LPM_WORD_MAX) word[n++] = char(c);
        c = vx::fgetc(fp);
    }
    word[n] = 0;
    return true;
}

}  // namespace

cmd_result_t _l3_cmd_prefix_map_add(int unit, args_t *a) {
    return prefix_map_change(unit, a, true);
}

cmd_result_t _l3_cmd_prefix_map_delete(int unit, args_t *a) {
    return prefix_map_change(unit, a, false);
}

cmd_result_t _l3_cmd_prefix_map_delete_all(int unit, args_t *a) {
    const int rv = dsw_l3_ip6_prefix_map_delete_all(unit);
    if (rv < 0) {
        printk("%s: Error flushing prefix map : %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t _l3_cmd_prefix_map_show(int unit, args_t *a) {
    dsw_ip6_t map[PREFIX_MAP_ROOM];
    std::memset(map, 0, sizeof map);
    int count = 0;
    const int rv = dsw_l3_ip6_prefix_map_get(unit, PREFIX_MAP_ROOM, map, &count);
    if (rv < 0) {
        printk("%s: Error reading prefix map entry: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    if (count > PREFIX_MAP_ROOM) count = PREFIX_MAP_ROOM;
    if (count > 0) printk("Entry  IP6_ADDR\n");
    for (int i = 0; i < count; ++i) {
        char text[48];
        format_ip6addr(text, map[i]);
        printk("%-5d %s\n", i, text);
    }
    return CMD_OK;
}

int diag_defip_check(int unit, int mode) {
    int count = 0;
    switch (mode) {
        case 1:
            if (lpm_sw_empty(unit, &count) == 1) {
                LPM_PRINT((" SW Copy of LPM(valid count = %d) Table is empty\n", count));
            } else {
                LPM_PRINT((" SW Copy of LPM(valid count = %d) Table is not empty\n", count));
            }
            break;
        case 2:
            if (lpm_hw_empty(unit, &count) == 1) {
                LPM_PRINT((" HW Copy of LPM(valid count = %d) Table is empty\n", count));
            } else {
                LPM_PRINT((" HW Copy of LPM(valid count = %d) Table is not empty\n", count));
            }
            break;
        case 0:
            if (lpm_check_table(unit) == 1) {
                LPM_PRINT(("The S/W and H/W LPM tables are in sync\n"));
            } else {
                LPM_PRINT(("The S/W and H/W LPM tables are not in sync\n"));
            }
            break;
        default:
            LPM_PRINT(("Unknown sub command for check. use either cmp/hw/sw\n"));
            LPM_PRINT(("cmp -> Compares HW table with SW copy\n"));
            LPM_PRINT(("hw -> Checks if the HW LPM Table is completely empty\n"));
            LPM_PRINT(("sw -> Checks if the SW copy of LPM Table is completely empty\n"));
            break;
    }
    return 0;
}

int diag_defip_test(int unit) {
    vx::FILE *fp = sal_fopen("ipaddr", "r");
    if (fp == nullptr) {
        vx::perror("fopen");
        return -1;
    }
    int words = 0, insert_ok = 0, insert_fail = 0, delete_ok = 0, delete_fail = 0;
    bool commands = false;
    char word[LPM_WORD_MAX + 1];
    while (next_word(fp, word)) {
        ++words;
        if (words == 1 && std::strcmp(word, "add") == 0) {
            commands = true;
            continue;
        }
        // A word that is not a whole prefix (after its letter in a command list) is passed
        // over; so is a command letter other than a, d and l.
        const char letter = commands ? word[0] : 'a';
        const char *prefix = commands && word[0] != 0 ? word + 1 : word;
        int b[4] = {0, 0, 0, 0}, len = 0;
        if (!parse_prefix(prefix, b, &len)) continue;
        const dsw_ip_t ip = uint32_t(b[0]) << 24 | (uint32_t(b[1]) & 0xff) << 16 |
                            (uint32_t(b[2]) & 0xff) << 8 | (uint32_t(b[3]) & 0xff);
        const int nibbles = (len + 3) / 4;
        _dsw_lpm_entry_t entry;
        std::memset(&entry, 0, sizeof entry);
        if (letter == 'a' || letter == 'd') {
            entry.ip_addr = ip;
            entry.prefix_len = len;
            const bool add = letter == 'a';
            const int rv = add ? lpm_insert(unit, &entry) : lpm_delete(unit, &entry);
            int &counter =
                rv < 0 ? (add ? insert_fail : delete_fail) : (add ? insert_ok : delete_ok);
            ++counter;
            LPM_PRINT(("%s: %s nibbles %d %s\n", add ? "populate" : "delete", prefix, nibbles,
                       rv < 0 ? "Fail" : "OK"));
        } else if (letter == 'l') {
            char found[16], wanted[16];
            format_ipaddr(found, uint32_t(lpm_lookup(unit, ip, &entry)));
            format_ipaddr(wanted, ip);
            LPM_PRINT(("lpm %s for %s subnet_len = %d\n", found, wanted, len));
        }
    }
    LPM_PRINT(("p_from_file: Success %d, Fail %d\n", insert_ok, insert_fail));
    if (commands) LPM_PRINT(("del_from_file: Success %d, Fail %d\n", delete_ok, delete_fail));
    if (lpm_check_table(unit) != 1) LPM_PRINT(("The S/W and H/W LPM tables are not in sync\n"));
    sal_fclose(fp);
    return 0;
}

// The L3 command's forms over the chip's own hashed L3 entry table: `l3table hash` and `ip6hash`
// (the bucket the chip's L3 hash gives an entry) and `l3table sanity` (every entry of a range
// checked by the L3 entry verifier, duplicate keys in a bucket reported).
//
// A chip without the tables these forms read (the DIR56218 has neither L3X nor the L3 entry
// views, and its HASH_CONTROL no L3_HASH_SELECT) gets "%s: ERROR: %s" with the text of
// SOC_E_UNAVAIL and CMD_FAIL once the keywords are read, before any table or register is touched.
// The hash forms build their entry in memory through the views' descriptions and touch only
// HASH_CONTROL (for Hash=6).
#include <cstring>
#include <initializer_list>

#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/regs/hashverify.h"
#include "shell/l3/l3.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/hash/l3.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_search.h"
#include "soc/reg.h"

namespace {

constexpr uint32_t kZedoviraFamilies = 0x3ff200;  // the Zedovira and Viduduvaz families
constexpr uint32_t kZirFamilies = 0x3ff374;
constexpr uint32_t kWideBuckets = 0x200000;  // family flag: buckets of 16 entries
constexpr int kHashCurrent = 6;              // the Hash keyword's "the chip's selection"
constexpr int kKeyBytes = 34;                // the longest L3 key, 272 bits

uint32_t families(int unit) {
    return SOC_INFO(unit).chip;
}

// "%s: ERROR: %s" with the command name and the error text; CMD_FAIL.
cmd_result_t form_error(args_t *a, int rv) {
    printk("%s: ERROR: %s\n", a->arg_command, _shr_errmsg_text(rv));
    return CMD_FAIL;
}

// The hash forms need the L3 entry views of their address family and HASH_CONTROL's
// L3_HASH_SELECT.
bool has_hash_tables(int unit, bool ipv6) {
    if (!soc_reg_field_valid(unit, HASH_CONTROLr, L3_HASH_SELECTf)) return false;
    if (!SOC_MEM_IS_VALID(unit, L3_ENTRY_IPV4_UNICASTm)) return false;  // the V6 and IPMC bits
    return ipv6 ? SOC_MEM_IS_VALID(unit, L3_ENTRY_IPV6_UNICASTm) &&
                      SOC_MEM_IS_VALID(unit, L3_ENTRY_IPV6_MULTICASTm)
                : SOC_MEM_IS_VALID(unit, L3_ENTRY_IPV4_MULTICASTm);
}

// The sanity walk needs L3X with its bucket valid and hit bits and HASH_CONTROL's HASH_SELECT.
bool has_sanity_tables(int unit) {
    return diag_l3x_verifiable(unit) && soc_reg_field_valid(unit, HASH_CONTROLr, HASH_SELECTf);
}

// The hash selection: the keyword's value, or for 6 the chip's (HASH_CONTROL.L3_HASH_SELECT).
int hash_selection(int unit, int hash, int *selection) {
    *selection = hash;
    if (hash != kHashCurrent) return SOC_E_NONE;
    uint32_t hc = 0;
    SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, HASH_CONTROLr, &hc));
    *selection = static_cast<int>(soc_reg_field_get(unit, HASH_CONTROLr, hc, L3_HASH_SELECTf));
    return SOC_E_NONE;
}

// The selection for a form, or CMD_FAIL after the failure line.
bool form_selection(int unit, args_t *a, bool ipv6, int hash, int *selection, cmd_result_t *r) {
    if (!has_hash_tables(unit, ipv6)) {
        *r = form_error(a, SOC_E_UNAVAIL);
        return false;
    }
    const int rv = hash_selection(unit, hash, selection);
    if (rv < 0) {
        *r = form_error(a, rv);
        return false;
    }
    return true;
}

// The VID keyword's low 16 bits, which must fit the view's VLAN field: a wider value would fail
// the field's width check, so it is refused.
bool vlan_fits(int unit, args_t *a, soc_mem_t view, soc_field_t field, int vid, uint32_t *out,
               cmd_result_t *r) {
    *out = uint32_t(vid) & 0xffffu;
    const int width = soc_mem_field_length(unit, view, field);
    if (width >= 32 || (*out >> width) == 0) return true;
    *r = form_error(a, SOC_E_PARAM);
    return false;
}

// A 64-bit part of an IPv6 address (bytes first..first+7, most significant first) as the two
// words of a field, least significant first; `top_zero` clears its first byte.
void ip6_words(const uint8_t *ip6, int first, bool top_zero, uint32_t *w) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | ip6[first + i];
    if (top_zero) v &= 0x00ffffffffffffffull;
    w[0] = uint32_t(v);
    w[1] = uint32_t(v >> 32);
}

}  // namespace

cmd_result_t _l3_cmd_l3_hash(int unit, args_t *a, l3_cmd_args_t &v) {
    uint32_t sip = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "IP", PARSE_IPADDR, &v.ip);
    l3_keyword(&pt, "SrcIP", PARSE_IPADDR, &sip);
    l3_keyword(&pt, "VID", PARSE_INT, &v.vlan);
    l3_keyword(&pt, "Hash", PARSE_INT, &v.hash);
    l3_keyword(&pt, "SIPKey", PARSE_INT, &v.sip_key);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    if ((families(unit) & kZedoviraFamilies) == 0) return CMD_OK;
    int selection = 0;
    if (!form_selection(unit, a, false, v.hash, &selection, &result)) return result;

    const bool multicast = (v.ip >> 28) == 0xeu;
    const soc_mem_t view = multicast ? L3_ENTRY_IPV4_MULTICASTm : L3_ENTRY_IPV4_UNICASTm;
    uint32_t entry[SOC_MAX_MEM_WORDS] = {};
    if (multicast) {
        uint32_t vlan = 0;
        if (!vlan_fits(unit, a, view, VLAN_IDf, v.vlan, &vlan, &result)) return result;
        soc_mem_field32_set(unit, view, entry, IPMCf, 1);
        soc_mem_field32_set(unit, view, entry, GROUP_IP_ADDRf, v.ip);
        soc_mem_field32_set(unit, view, entry, SOURCE_IP_ADDRf, sip);
        soc_mem_field32_set(unit, view, entry, VLAN_IDf, vlan);
    } else {
        soc_mem_field32_set(unit, view, entry, IP_ADDRf, v.ip);
    }
    uint8_t key[kKeyBytes];
    const int bits = soc_fb_l3x_base_entry_to_key(unit, entry, key);
    const uint32_t bucket = soc_fb_l3_hash(unit, selection, bits, key);
    if (multicast) {
        printk(
            "Hash(IPMC)[%d] of key 0x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x is bucket "
            "0x%03x (%d)\n",
            selection, key[9], key[8], key[7], key[6], key[5], key[4], key[3], key[2], key[1],
            key[0], bucket, int(bucket));
    } else {
        printk("Hash(UC)[%d] of key 0x%02x%02x%02x%02x is bucket 0x%03x (%d)\n", selection, key[3],
               key[2], key[1], key[0], bucket, int(bucket));
    }
    return CMD_OK;
}

cmd_result_t _l3_cmd_l3_ip6hash(int unit, args_t *a, l3_cmd_args_t &v) {
    if ((families(unit) & kZedoviraFamilies) == 0) {
        printk("Command valid only for FB and ER switches\n");
        return CMD_FAIL;
    }
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "IP", PARSE_IP6ADDR, v.ip6);
    l3_keyword(&pt, "SrcIP", PARSE_IP6ADDR, v.sip6);
    l3_keyword(&pt, "VID", PARSE_INT, &v.vlan);
    l3_keyword(&pt, "Hash", PARSE_INT, &v.hash);
    l3_keyword(&pt, "SIPKey", PARSE_INT, &v.sip_key);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    int selection = 0;
    if (!form_selection(unit, a, true, v.hash, &selection, &result)) return result;

    const bool multicast = v.ip6[0] == 0xff;
    uint32_t entry[SOC_MAX_MEM_WORDS] = {};
    uint32_t w[2];
    if (multicast) {
        const soc_mem_t view = L3_ENTRY_IPV6_MULTICASTm;
        uint32_t vlan = 0;
        if (!vlan_fits(unit, a, view, VLAN_ID_0f, v.vlan, &vlan, &result)) return result;
        ip6_words(v.ip6, 8, false, w);
        soc_mem_field_set(unit, view, entry, GROUP_IP_ADDR_LWR_64f, w);
        ip6_words(v.ip6, 0, true, w);
        soc_mem_field_set(unit, view, entry, GROUP_IP_ADDR_UPR_56f, w);
        ip6_words(v.sip6, 8, false, w);
        soc_mem_field_set(unit, view, entry, SOURCE_IP_ADDR_LWR_64f, w);
        ip6_words(v.sip6, 0, false, w);
        soc_mem_field_set(unit, view, entry, SOURCE_IP_ADDR_UPR_64f, w);
        for (soc_field_t f : {V6_0f, V6_1f, V6_2f, V6_3f, IPMC_0f, IPMC_1f, IPMC_2f, IPMC_3f}) {
            soc_mem_field32_set(unit, view, entry, f, 1);
        }
        for (soc_field_t f : {VLAN_ID_0f, VLAN_ID_1f, VLAN_ID_2f, VLAN_ID_3f}) {
            soc_mem_field32_set(unit, view, entry, f, vlan);
        }
    } else {
        const soc_mem_t view = L3_ENTRY_IPV6_UNICASTm;
        ip6_words(v.ip6, 8, false, w);
        soc_mem_field_set(unit, view, entry, IP_ADDR_LWR_64f, w);
        ip6_words(v.ip6, 0, false, w);
        soc_mem_field_set(unit, view, entry, IP_ADDR_UPR_64f, w);
        soc_mem_field32_set(unit, view, entry, V6_1f, 1);
        soc_mem_field32_set(unit, view, entry, V6_0f, 1);
    }
    uint8_t key[kKeyBytes];
    const int bits = soc_fb_l3x_base_entry_to_key(unit, entry, key);
    const uint32_t bucket = soc_fb_l3_hash(unit, selection, bits, key);
    printk(multicast ? "Hash(IPMC)[%d] of key 0x" : "Hash(UC)[%d] of key 0x", selection);
    for (int i = (bits + 7) / 8 - 1; i >= 0; --i) printk("%02x", key[i]);
    printk(" ");
    printk("is bucket 0x%3x (%d)\n", bucket, int(bucket));
    return CMD_OK;
}

cmd_result_t _l3_cmd_l3_sanity(int unit, args_t *a, l3_cmd_args_t &v) {
    const char *cmd = a->arg_command;
    if ((families(unit) & kZirFamilies) == 0) {
        printk("Command only valid for ZIR switches\n");
        return CMD_FAIL;
    }
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "Start", PARSE_INT, &v.start);
    l3_keyword(&pt, "End", PARSE_INT, &v.end);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    if (!has_sanity_tables(unit)) return form_error(a, SOC_E_UNAVAIL);

    const soc_mem_info_t *mi = soc_mem_info(unit, L3Xm);
    const int first = v.start > mi->index_min ? v.start : mi->index_min;
    const int last = v.end < SOC_MEM_INDEX_MAX(unit, L3Xm) ? v.end : SOC_MEM_INDEX_MAX(unit, L3Xm);
    const int size = (families(unit) & kWideBuckets) != 0 ? 16 : 8;
    uint32_t bucket[16][SOC_MAX_MEM_WORDS];
    std::memset(bucket, 0, sizeof bucket);
    uint32_t hc = 0;
    int rv = soc_reg_read_any_block(unit, HASH_CONTROLr, &hc);
    if (rv < 0) return form_error(a, rv);
    const int hash_select =
        static_cast<int>(soc_reg_field_get(unit, HASH_CONTROLr, hc, HASH_SELECTf));
    // The IPMC enable and source-IP settings live in per-port registers of the RUR5690 and
    // RUZ5695 groups only; every other chip verifies with both 0.
    const int ipmc_enable = 0, src_ip_cfg = 0;
    rv = _soc_mem_cmp_l3x_sync(unit);
    if (rv < 0) return form_error(a, rv);

    printk("Start index: %d\n", first);
    printk("(Each '.' is 100 entries scanned)\n");
    bool failed = false;
    for (int i = first; i <= last; ++i) {
        const int slot = i % size;
        uint32_t *entry = bucket[slot];
        rv = diag_l3x_entry_verify(unit, hash_select, ipmc_enable, src_ip_cfg, i, entry);
        if (rv < 0) {
            printk("%s: ERROR: %s at index %d\n", cmd, _shr_errmsg_text(rv), i);
            soc_mem_entry_dump(unit, L3Xm, entry);
            printk("\n");
            failed = true;
            continue;
        }
        if (soc_mem_field32_get(unit, L3Xm, entry, L3_VALIDf) != 0) {
            for (int s = 0; s < slot; ++s) {
                if (soc_mem_field32_get(unit, L3Xm, bucket[s], L3_VALIDf) == 0) continue;
                if (mi->cmp_fn(unit, entry, bucket[s]) != 0) continue;
                printk("%s: ERROR: Duplicate keys: %d ~= %d\n", cmd, i, i - slot + s);
                soc_mem_entry_dump(unit, L3Xm, entry);
                printk("\n");
                soc_mem_entry_dump(unit, L3Xm, bucket[s]);
                printk("\n");
                failed = true;
            }
        }
        if ((i - first) % 100 == 99) printk(".");
    }
    printk("\nEnd index: %d\n", last);
    return failed ? CMD_FAIL : CMD_OK;
}

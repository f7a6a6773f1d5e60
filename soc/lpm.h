// The LPM route table manager: IP routes in the route TCAM L3_DEFIP, kept in longest-prefix order
// by zones of one prefix length and VRF class each, and the hash index that finds a stored
// route's slot by its key. Chips without feature lpm_tcam or without the table (the DIR56218)
// answer -16 (SOC_E_UNAVAIL); on a chip with them every operation but init and deinit answers -17
// (SOC_E_INIT) until soc_fb_lpm_init has run.
#pragma once

#include <cstdint>

#include "soc/chip.h"

// Routes are L3_DEFIP row buffers; an IPv4 route lies in half 0 of its buffer. A slot is
// row * 2 + half for an IPv4 route and the row for an IPv6 route.
int soc_fb_lpm_init(int unit);
int soc_fb_lpm_deinit(int unit);
int soc_fb_lpm_delete_all(int unit);
int soc_fb_lpm_insert(int unit, void *route);
int soc_fb_lpm_delete(int unit, void *route);
int soc_fb_lpm_match(int unit, void *key, void *row, int *slot);
// Always -16: routes are found through soc_fb_lpm_match.
int soc_fb_lpm_lookup(int unit);
int soc_fb_lpm_ipv4_delete_index(int unit, int slot);
int soc_fb_lpm_ipv6_delete_index(int unit, int row);
int soc_fb_lpm_vrf_get(int unit, void *row, int *vrf);
int soc_fb_lpm_state_dump(int unit);
// The chip core's word that rows first..last of `mem` were written by whoever: where they are
// L3_DEFIP rows (or their data view) the manager stops trusting its copy of them and reads them
// from the table at its next move, so that a row written outside it is moved as written.
void soc_fb_lpm_rows_written(int unit, soc_mem_t mem, int first, int last);
// Copies one IPv4 route from the named half of `src` to the named half of `dst`.
int soc_fb_lpm_ip4entry0_to_0(int unit, void *src, void *dst, int copy_hit);
int soc_fb_lpm_ip4entry1_to_1(int unit, void *src, void *dst, int copy_hit);
int soc_fb_lpm_ip4entry0_to_1(int unit, void *src, void *dst, int copy_hit);
int soc_fb_lpm_ip4entry1_to_0(int unit, void *src, void *dst, int copy_hit);

// A zone: the routes of one prefix length and VRF class. Zones 0-32 hold IPv4 and 33-97 IPv6
// routes of the global class, 99-196 those of a specific VRF, 198-295 those of the override class;
// zone 296 heads the list and owns the free rows before the first zone.
constexpr int SOC_FB_LPM_ZONES = 297;
constexpr int SOC_FB_LPM_HEAD_ZONE = 296;
struct soc_fb_lpm_zone_t {
    int start;  // first row; -1 while the zone is not in use
    int end;    // last row in use; start - 1 with no rows
    int prev;   // the previous zone in the list (a larger number), -1 for none
    int next;   // the following zone (a smaller number), -1 for none
    int vent;   // rows in use
    int fent;   // free rows after the last row in use
};
// The unit's zone records; null before soc_fb_lpm_init.
const soc_fb_lpm_zone_t *soc_fb_lpm_zones(int unit);

// --- The hash index ---

// A route's key: words compared from the first as unsigned numbers. IPv4 route in half h:
// {IP_ADDRh, IP_ADDR_MASKh, 0, 0x80000001, VRF_ID of half h}; IPv6 route: {IP_ADDR0,
// IP_ADDR_MASK0, IP_ADDR1, IP_ADDR_MASK1, VRF_ID_0} (0 for a missing VRF field). Word 3 of an
// IPv4 key is no valid mask, so no IPv4 key equals an IPv6 key.
constexpr int SOC_FB_LPM_KEY_WORDS = 5;
constexpr uint32_t SOC_FB_LPM_IP4_KEY_WORD3 = 0x80000001u;

// Node numbers of the chains: r * 2 + h for the IPv4 route in half h of row r, 0x8000 + r * 2 for
// the IPv6 route of row r, 0xFFFF for none. A node's link slot is its low 14 bits, so rows are 0
// to 8191.
constexpr uint16_t SOC_FB_LPM_NO_NODE = 0xFFFF;
constexpr uint16_t SOC_FB_LPM_IP6_NODE = 0x8000;
constexpr int SOC_FB_LPM_MAX_ROWS = 8192;

struct soc_fb_lpm_index_t {
    int unit;
    int link_count;          // 2 x usable rows
    int bucket_count;        // usable rows
    uint16_t *bucket_table;  // "hash_table": first node of each bucket's chain
    uint16_t *link_table;    // "link_table": the next node of each link slot's chain
};

// The unit's index; null before soc_fb_lpm_init.
const soc_fb_lpm_index_t *soc_fb_lpm_index(int unit);
// A new index ("lpm_hash") with every entry 0xFFFF; -2 when the link count is smaller than the
// bucket count or memory runs out (nothing stays allocated).
int _soc_fb_lpm_index_make(int unit, int link_count, int bucket_count, soc_fb_lpm_index_t **index);
// Frees both tables and the record; 0.
int _soc_fb_lpm_index_drop(soc_fb_lpm_index_t *index);
// CRC-16/ARC of the 20 key bytes, each word most significant byte first.
uint16_t _soc_fb_lpm_key_crc(const uint32_t key[SOC_FB_LPM_KEY_WORDS]);
// Enters the route or routes of a row written at row `row` (search 0x4000: a route already
// entered under another slot is relinked, never entered twice; 0xFFFF: added without a search).
// `ignored` is not used. 0 or a table read error.
int soc_fb_lpm_hash_insert(int unit, void *row_entry, int row, uint16_t search, int ignored);
// Removes the node of `slot` from the chain of the route's key (route: a row buffer with an IPv4
// route in half 0, or an IPv6 route).
void soc_fb_lpm_hash_delete(int unit, void *route, int slot);
// The slot of the stored route with the route's key: 0; -7 with slot -1; a read error.
int soc_fb_lpm_hash_lookup(int unit, void *route, int zone, int *slot);
// -1, 0 or 1.
int _soc_fb_lpm_key_cmp(const uint32_t a[SOC_FB_LPM_KEY_WORDS],
                        const uint32_t b[SOC_FB_LPM_KEY_WORDS]);
// The prefix length of a 32-bit mask (its leading one bits), -4 for a one bit after a zero bit.
int _soc_fb_lpm_mask_len(uint32_t mask);

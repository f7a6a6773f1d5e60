// Pattern tests of a table's memory through caller-supplied access callbacks, and the set-up of the
// MMU's cell free-address pool, which tests the cell buffer memories and maps bad cells out.
#pragma once

#include <cstdint>

#include "soc/chip.h"

// Test patterns, run in this order when their bit is set.
constexpr uint32_t MT_PAT_ZEROES = 0x1;
constexpr uint32_t MT_PAT_ONES = 0x2;
constexpr uint32_t MT_PAT_FIVES = 0x4;
constexpr uint32_t MT_PAT_AS = 0x8;
constexpr uint32_t MT_PAT_CHECKER = 0x10;
constexpr uint32_t MT_PAT_ICHECKER = 0x20;
constexpr uint32_t MT_PAT_ADDR = 0x40;
constexpr uint32_t MT_PAT_RANDOM = 0x80;

struct soc_mem_test_t {
    int unit;
    void *userdata;     // for the callbacks
    uint32_t patterns;  // MT_PAT_ bits
    soc_mem_t mem;
    int copyno;  // -1: every present copy
    int index_start;
    int index_end;  // below index_start for a descending walk
    int index_step;
    int read_count;  // reads of each entry while verifying
    int err_count;   // miscompared reads, counted by the test
    void (*status_cb)(soc_mem_test_t *parm, const char *status);
    int (*write_cb)(soc_mem_test_t *parm, int copyno, int index, uint32_t *entry);
    int (*read_cb)(soc_mem_test_t *parm, int copyno, int index, uint32_t *entry);
    // 0 stops the test with -11, anything else goes on.
    int (*miscompare_cb)(soc_mem_test_t *parm, int copyno, int index, uint32_t *read,
                         uint32_t *expected, uint32_t *mask);
};

// Runs the record's patterns, each a fill pass and a verify pass over every matching copy.
// 0 when every read compared equal; -11 after any miscompare or when the miscompare callback
// stopped the test; a callback's negative result; -4 for an index step that does not lead from
// the start to the end (nothing is written).
int soc_mem_test(soc_mem_test_t *parm);

// Tests the cell buffer memories with the "cfap_tests" patterns and moves the pool entries of bad
// cells to the end of the pool, which it shortens by their number. 0; -16 without the pool
// feature; -11 the chip is unusable (bad low cells, or half of them bad); -2 out of memory; the
// failure of a parity switch or of a register or table access.
int soc_mem_cfap_init(int unit);

// The chip shell's table commands: Write and MODify with their field lists, the keyed operations
// and SEArch, LISTmem, CACHE, MmuDeBuG and CFAPINIT.
#pragma once

#include <cstdint>

#include "shell/parse.h"
#include "shell/shell.h"
#include "soc/chip.h"

// Longest field list (characters, the terminator not counted); a buffer holds one more.
constexpr int MEM_FIELD_LIST_MAX = 1023;
// Longest byte pattern of SEArch in hexadecimal digits.
constexpr int MEM_PATTERN_DIGITS_MAX = 32;

// Copies first into text, then appends "," and each remaining word; afterwards no word is left.
// text holds MEM_FIELD_LIST_MAX + 1 characters: 0, or -1 after a message when the list is longer
// (text is then cut and must not be used).
int mem_join_args(args_t *a, char *text, const char *first);
// Applies a field list to entry (assigned bits recorded in mask when given): step_pass 0 assigns,
// 1 only advances the fields that carry a step. 0, or -1 after printing the reason.
int mem_modify_fields(int unit, soc_mem_t mem, uint32_t *entry, uint32_t *mask, const char *text,
                      int step_pass);
// Exactly nwords words of a into entry through parse_integer. 0, or -1 after a message.
int mem_parse_words(int nwords, uint32_t *entry, args_t *a);
// The first offset where the pattern, or the pattern backwards, stands in data; -1 for none.
int mem_pattern_find(const uint8_t *data, int data_len, const uint8_t *pattern, int pattern_len);
// The summary list of the tables valid on the unit, all or those whose name holds substring.
void mem_list_tables(int unit, const char *substring);

cmd_result_t cmd_esw_mem_write(int unit, args_t *a);
cmd_result_t cmd_esw_mem_modify(int unit, args_t *a);
cmd_result_t mem_keyed_op(int unit, args_t *a, int operation);  // 0 insert, 1 delete, 2 lookup
cmd_result_t mem_insert(int unit, args_t *a);
cmd_result_t mem_delete(int unit, args_t *a);
cmd_result_t mem_lookup(int unit, args_t *a);
cmd_result_t mem_remove(int unit, args_t *a);
cmd_result_t mem_search(int unit, args_t *a);
cmd_result_t cmd_esw_mem_list(int unit, args_t *a);
cmd_result_t mem_esw_cache(int unit, args_t *a);
cmd_result_t mem_mmudebug(int unit, args_t *a);
cmd_result_t mem_cfapinit(int unit, args_t *a);

// FieldProcessor, the chip shell's command over the switch API's field processor: groups,
// entries, qualifier sets and qualifiers, actions, counters, meters, ranges, user-defined fields
// and controls, each form one API call reported in one okay or failure line.
#pragma once

#include "dsw/types.h"
#include "shell/parse.h"

cmd_result_t if_esw_field_proc(int unit, args_t *a);

// The command's own state, one copy for every unit and shell thread, without a lock: the
// qualifier set that group create and group set hand over, the UDF spec that user create
// hands over, and the id of the UDF that "user create 0" made last (a UDF id of 0 stands for it).
extern dsw_field_qset_t fp_shell_qset;
extern dsw_field_udf_spec_t fp_shell_udf;
extern int Last_Created_UDF_Id;

// Prints names as "<a | b | c>" on the current line, filled to column by the caller, breaking
// the line (indented by column blanks) where the running width reaches 72. No newline follows.
void fp_print_options(const char *const *names, int column);
int fp_list_quals(int unit);
int fp_list_actions(int unit);
int fp_list_udf_flags();

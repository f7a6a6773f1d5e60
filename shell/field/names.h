// The field processor's enumerations by name for the chip shell: qualifiers, qualifier sets, group
// modes, actions and decapsulation kinds; and the switch controls. Names match without regard to
// case, alone or after their long prefix ("dswFieldQualify", "dswFieldGroupMode", "dswFieldAction",
// "dswFieldDecap").
#pragma once

#include "dsw/types.h"

constexpr int FIELD_QUAL_NONE = 84;  // no qualifier (the count of qualifiers)
constexpr int FIELD_MODE_NONE = 4;   // no group mode
constexpr int FIELD_ACTION_NONE = 109;
constexpr int FIELD_DECAP_NONE = 8;

// The qualifier, or 84; "TOS" (and "dswFieldQualifyTos") is DSCP.
int parse_field_qualifier(const char *qual_str);
// The short name (short_flag set) or the long one, or "invalid qualifier value=%#x".
char *format_field_qualifier(char *buf, int qual, int short_flag);
// Clears the set and fills it: a number is a "0x" bit image of words 0 to 2 (result 1); a text is
// a list of names split at blanks, tabs, commas and line feeds, each recognised name counted
// (UserDefined0 and UserDefined1 counted but not set). 0 for a text over 2,604 characters.
int parse_field_qset(const char *str, dsw_field_qset_t *qset);
// "{" and the short names of the set's qualifiers with sep between them, then "}".
char *format_field_qset(char *buf, dsw_field_qset_t qset, const char *sep);
int parse_field_group_mode(const char *str);  // the mode, or 4
char *format_field_group_mode(char *buf, int mode, int short_flag);
int parse_field_action(const char *act_str);  // the action, or 109
char *format_field_action(char *buf, int action, int short_flag);
// A number is taken as it is; a name gives its kind, or 8 (also for a null name).
int parse_field_decap(const char *str);
char *format_field_decap(char *buf, int decap);

constexpr int SWITCH_CONTROL_NONE = 223;  // no control (the count of switch controls)

// The name of control 0 to 222, without its prefix; null outside the table.
const char *switch_control_name(int control);
// A number is taken as it is; a name (alone or after "dswSwitch") gives its control, or 223
// (also for a null name).
int parse_switch_control(const char *str);
// "dswSwitch" and the name, or "invalid control value=%#x".
char *format_switch_control(char *buf, int control);

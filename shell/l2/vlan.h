// The VLAN command's classification and translation forms, reached through its dispatch: each
// takes the words after its own and returns the command result.
#pragma once

#include "shell/parse.h"
#include "shell/shell.h"

cmd_result_t vlan_protocol_form(int unit, args_t *a);
cmd_result_t vlan_mac_form(int unit, args_t *a);
cmd_result_t vlan_translate_form(int unit, args_t *a);
cmd_result_t vlan_ip4_form(int unit, args_t *a);
cmd_result_t vlan_ip6_form(int unit, args_t *a);

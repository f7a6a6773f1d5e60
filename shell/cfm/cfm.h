// CFM failover: two uplink ports of a line-module board standing in for each other. A link-scan
// callback rewrites the egress masks (ING_EGRMSKBMAP) of a few ports when an uplink loses or
// regains link; the CFMFailover command attaches and detaches it.
#pragma once

#include "dsw/types.h"
#include "shell/shell.h"

struct args_t;

// 1 after an attach on unit 0 (line-module board or not), 0 after a detach. Plain words shared by
// the shell's thread and the link-scan thread without a lock.
extern int cfm_hattached;
// 1 once a CFMFailover command named cx4: the cx4 port layout from then until a restart.
extern int cx4_flag;

// The egress masks for an uplink state given as a port: the slot-1 uplink alone, the slot-2
// uplink alone, or any other value for both. Each prints its debug line first (class 0x200000);
// on a chip without ING_EGRMSKBMAP it writes nothing. Standard layout: slot 1 port 6, slot 2 port
// 3, masks of ports 1 and 8; cx4: slot 1 port 5, slot 2 port 4, masks of ports 3, 6, 4 and 5.
void dsw_fabric_setup(int unit, int port);
void dsw_cx4_fabric_setup(int unit, int port);
// The link-scan callback: a link change of either uplink sets the masks up again.
void dsw_cfm_fail_over(int unit, int port, dsw_port_info_t *info);
// Unit 0 only: on a line-module board the masks for the current uplink links and the callback
// registered; then marks the feature attached.
void dsw_cfm_failover_attach(int unit);
// The callback unregistered and the mark cleared; the unregister's code.
int dsw_cfm_failover_detach(int unit);
// CFMFailover [cx4] [enable|disable]: cx4 chooses that layout; enable detaches when attached,
// then attaches; disable detaches; any other word (or none) prints the command's line. Words
// are compared case-sensitively; CMD_FAIL only for a unit that is not attached, else CMD_OK.
cmd_result_t if_cfm_failover(int unit, args_t *a);

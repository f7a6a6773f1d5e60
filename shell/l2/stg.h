// The STG command's printers of a spanning-tree group.
#pragma once

// "STG %d: contains %d VLANs (a-b,c)" from the group's VLAN list: 0, or the list's error code
// after "Error listing STG %d: %s".
int do_show_stg_vlans(int unit, int stg);
// The group's front-panel ports by state, one line per state that has ports: 0, or the error
// code of the first state read that failed (nothing printed then).
int do_show_stg_stp(int unit, int stg);

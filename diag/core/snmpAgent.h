// The SNMP agent's start data: its community and labels, built from the VPD.
#pragma once

// Rebuilds the SNMP community and labels from the VPD; 1, or 0 when the VPD cannot be read.
int snmpPreInit();

// The SNMP agent's start data.
#include "diag/core/snmpAgent.h"

#include "sal/core/seam.h"

int snmpPreInit() {
    QEL_SEAM("SNMP community and labels from the VPD");
    return 0;  // unavailable: no community was built
}

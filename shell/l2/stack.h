// The stacking commands' shared report of a stack flag word (STACKMode, StackPortGet).
#pragma once

#include <cstdint>

// "Stack flags for unit %d: (0x%x)" (port 0 or less) or with ", port %d", then one line of the
// port flags (capable, enable, inactive, simplex, duplex) and one of the mode flags (none, sl,
// hg, internal, no_link), each only when one of its bits is set.
void _report_flags(int unit, int port, uint32_t flags);

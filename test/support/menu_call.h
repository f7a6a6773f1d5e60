// Calls a menu handler as the console's runner calls it: through the command row of the first
// item of the menu tree (from "Main", depth first) whose handler it is, so that the row's usage
// rule applies. A handler of no item runs without a usage rule.
#pragma once

#include "diag/core/diag.h"

namespace qeltest {

diagResult callAsMenu(diagCmdHandler handler, int argc, char **argv);

}  // namespace qeltest

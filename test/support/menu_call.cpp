/*
 * Finds the menu item of a handler by walking the tree from diagHome_menu, and calls the handler
 * through that item's command row.
 */
#include "menu_call.h"

#include "diag/core/cmdRow.h"
#include "diag/core/menus.h"
#include "diag/core/runner.h"

namespace qeltest {
namespace {

const diagMenuItem *find(const diagMenu *menu, diagCmdHandler handler, int depth) {
    // The depth limit ends the walk even if submenus lead back to each other.
    if (menu == nullptr || depth > 16) return nullptr;
    for (const diagMenuItem *it = menu->items; it->keyword != nullptr; ++it) {
        if (it->handler == handler) return it;
        if (const diagMenuItem *in = find(it->submenu, handler, depth + 1)) return in;
    }
    return nullptr;
}

}  // namespace

diagResult callAsMenu(diagCmdHandler handler, int argc, char **argv) {
    diagCmdRow row = diagItemRow(find(&diagHome_menu, handler, 1));
    // Needed for a handler of no item, where find gave null.
    row.handler = handler;
    return diagCmdCall(&row, argc, argv);
}

}  // namespace qeltest

// Menu items read as command rows: the item's own fields with its usage from the generated
// companion table.
#include "diag/core/cmdRow.h"

#include <cstring>

namespace {

const diagItemUsage *usageOf(const diagMenuItem *item) {
    for (int i = 0; i < diagItemUsageCount; ++i)
        if (diagItemUsages[i].item == item) return &diagItemUsages[i];
    return nullptr;
}

}  // namespace

diagCmdRow diagItemRow(const diagMenuItem *item) {
    diagCmdRow row = {nullptr, nullptr, nullptr, nullptr, CMD_HEADING, 0, 0};
    if (item == nullptr) return row;
    row.name = item->keyword;
    row.handler = item->handler;
    row.help = item->help;
    row.flags = item->flags;
    if (item->flags & DIAG_ITEM_HEADING)
        row.kind = CMD_HEADING;
    else if (item->submenu != nullptr)
        row.kind = CMD_MENU;
    else
        row.kind = item->type;
    if (const diagItemUsage *u = usageOf(item)) {
        row.usage = u->usage;
        row.fewest = u->fewest;
        row.flags |= u->flags;
    }
    return row;
}

diagCmdRow diagMenuRow(const diagMenu *menu, const char *keyword) {
    if (menu != nullptr && keyword != nullptr)
        for (const diagMenuItem *it = menu->items; it->keyword != nullptr; ++it)
            if (!(it->flags & DIAG_ITEM_HEADING) && std::strcmp(it->keyword, keyword) == 0)
                return diagItemRow(it);
    return diagItemRow(nullptr);
}

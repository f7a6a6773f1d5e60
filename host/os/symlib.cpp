#include "host/os/symlib.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct symtab {
    std::mutex lock;
    bool sameNameOk;
    std::unordered_multimap<std::string, SYMBOL> byName;
};

SYMTAB_ID symTblCreate(int hashSizeLog2, BOOL sameNameOk) {
    auto *t = new symtab;
    t->sameNameOk = sameNameOk;
    t->byName.reserve(static_cast<size_t>(1) << (hashSizeLog2 > 0 && hashSizeLog2 < 20 ? hashSizeLog2 : 8));
    return t;
}

STATUS symAdd(SYMTAB_ID tbl, const char *name, intptr_t value, uint8_t type, uint16_t) {
    if (tbl == nullptr || name == nullptr) return ERROR;
    std::lock_guard<std::mutex> g(tbl->lock);
    if (!tbl->sameNameOk && tbl->byName.count(name)) return ERROR;
    tbl->byName.emplace(name, SYMBOL{nullptr, value, type});
    return OK;
}

STATUS symFindByName(SYMTAB_ID tbl, const char *name, intptr_t *value, uint8_t *type) {
    if (tbl == nullptr || name == nullptr) return ERROR;
    std::lock_guard<std::mutex> g(tbl->lock);
    auto it = tbl->byName.find(name);
    if (it == tbl->byName.end()) return ERROR;
    if (value) *value = it->second.value;
    if (type) *type = it->second.type;
    return OK;
}

int symTblCount(SYMTAB_ID tbl) {
    if (tbl == nullptr) return 0;
    std::lock_guard<std::mutex> g(tbl->lock);
    return static_cast<int>(tbl->byName.size());
}

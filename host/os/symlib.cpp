#include "host/os/symlib.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/os/clib.h"

SYMTAB_ID sysSymTbl;

struct symtab {
    std::mutex lock;
    bool sameNameOk;
    std::unordered_multimap<std::string, SYMBOL> byName;
    std::multimap<uintptr_t, std::pair<std::string, uint8_t>> byValue;  // addresses, unsigned
};

SYMTAB_ID symTblCreate(int hashSizeLog2, BOOL sameNameOk) {
    auto *t = new symtab;
    t->sameNameOk = sameNameOk;
    t->byName.reserve(static_cast<size_t>(1)
                      << (hashSizeLog2 > 0 && hashSizeLog2 < 20 ? hashSizeLog2 : 8));
    return t;
}

STATUS symTblDelete(SYMTAB_ID tbl) {
    if (tbl == nullptr) return ERROR;
    delete tbl;
    return OK;
}

STATUS symAdd(SYMTAB_ID tbl, const char *name, intptr_t value, uint8_t type, uint16_t) {
    if (tbl == nullptr || name == nullptr) return ERROR;
    std::lock_guard<std::mutex> g(tbl->lock);
    if (!tbl->sameNameOk && tbl->byName.count(name)) return ERROR;
    tbl->byName.emplace(name, SYMBOL{nullptr, value, type});
    tbl->byValue.emplace(uintptr_t(value), std::make_pair(std::string(name), type));
    return OK;
}

STATUS symByValueFind(SYMTAB_ID tbl, intptr_t value, char **name, intptr_t *symValue,
                      uint8_t *type) {
    if (tbl == nullptr || name == nullptr) return ERROR;
    std::string found;
    uintptr_t at;
    uint8_t kind;
    {
        std::lock_guard<std::mutex> g(tbl->lock);
        auto it = tbl->byValue.upper_bound(uintptr_t(value));
        if (it == tbl->byValue.begin()) return ERROR;
        --it;
        at = it->first;
        found = it->second.first;
        kind = it->second.second;
    }
    char *copy = static_cast<char *>(vx::malloc(found.size() + 1));
    if (copy == nullptr) return ERROR;
    std::memcpy(copy, found.c_str(), found.size() + 1);
    *name = copy;
    if (symValue) *symValue = intptr_t(at);
    if (type) *type = kind;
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

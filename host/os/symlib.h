// Symbol tables of the target: names with values, looked up by name (the target shell and the
// start-up's standalone table use them).
#pragma once

#include <cstdint>
#include "host/os/kernel.h"

struct SYMBOL {
    const char *name;
    intptr_t value;
    uint8_t type;
};

constexpr uint8_t SYM_TEXT = 0x04;
constexpr uint8_t SYM_DATA = 0x08;

struct symtab;
using SYMTAB_ID = symtab *;

SYMTAB_ID symTblCreate(int hashSizeLog2, BOOL sameNameOk);
STATUS symAdd(SYMTAB_ID tbl, const char *name, intptr_t value, uint8_t type, uint16_t group);
STATUS symFindByName(SYMTAB_ID tbl, const char *name, intptr_t *value, uint8_t *type);
int symTblCount(SYMTAB_ID tbl);

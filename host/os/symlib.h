// Symbol tables of the target: names with values, looked up by name (the target shell and the
// start-up's standalone table use them).
#pragma once

#include <cstdint>
#include "host/os/kernel/kernel.h"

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
STATUS symTblDelete(SYMTAB_ID tbl);
STATUS symAdd(SYMTAB_ID tbl, const char *name, intptr_t value, uint8_t type, uint16_t group);
STATUS symFindByName(SYMTAB_ID tbl, const char *name, intptr_t *value, uint8_t *type);
// The symbol with the greatest value at or below `value`: its name (a copy from vx::malloc, which
// the caller frees with vx::free), value and type. ERROR when every symbol lies above it.
STATUS symByValueFind(SYMTAB_ID tbl, intptr_t value, char **name, intptr_t *symValue,
                      uint8_t *type);
int symTblCount(SYMTAB_ID tbl);

// The system symbol table: the image's own symbols, which the target shell looks names up in.
extern SYMTAB_ID sysSymTbl;

// Shell variables: named texts in one global list and a stack of local scopes per task. Names
// compare whole and case-sensitively; a list keeps its variables in the order of their creation.
// Names beginning with '_' are system variables: only the calls with the system flag (and
// var_set_system, var_unset_system) create, change or remove them, and those calls refuse other
// names. Integer results are 0, or -1 for a refusal or a name not found; nothing is printed.
//
// Each task has its own current scope, null until it pushes one: the shell loop and a background
// job's task each see their own locals and their own "?", and the global list is shared. Every
// change is made under the mutex "val list mutex"; exhausted memory is reported through
// _sal_assert (source "variable") and the call then gives -1 (or null) with nothing linked.
#pragma once

#include "shell/parse.h"
#include "shell/shell.h"

struct diag_var_t {
    diag_var_t *v_next;
    diag_var_t *v_prev;
    char *v_name;
    char *v_value;
};

// A scope: its outer scope and its own list (a head entry of a circular list).
struct diag_scope_t {
    diag_scope_t *vs_outer;
    diag_var_t vs_list;
    int vs_task;            // the task whose stack of scopes it belongs to
    diag_scope_t *vs_peer;  // the next task's current scope
};

// A new empty scope inside the calling task's current one, made current; null without memory.
diag_scope_t *var_push_scope();
// When the scope is the calling task's current one: its outer scope becomes current and its
// variables and the scope are freed. Any other scope: nothing happens.
void var_pop_scope(diag_scope_t *scope);

// Frees every scope of the task (its current one and those outside it), as when the task was
// ended from outside: for the task delete hook of background jobs.
void var_drop_task_scopes(int task);

diag_var_t *var_find_list(diag_var_t *list, const char *name);
// The current scope's list (outer scopes never) when local is set, then the global list when
// global is set.
diag_var_t *var_find(const char *name, int local, int global);
// The value that var_find(name, 1, 1) finds, or null. The text belongs to the store and is valid
// only until the next change of that variable by any task; var_get_copy holds no such reference.
const char *var_get(const char *name);
// The value copied into buf (cut to size - 1 characters) under the store's lock: the length of
// the whole value, or -1 when there is no such variable.
int var_get_copy(const char *name, char *buf, int size);

int var_set_list(diag_var_t *list, const char *name, const char *value);
int var_set(const char *name, const char *value, int local, int system);
int var_set_integer(const char *name, int value, int local, int system);
int var_set_system(const char *name, const char *value);
int var_unset(const char *name, int local, int global, int system);
int var_unset_system(const char *name);

void var_display_entry(const diag_var_t *v);
void var_display_list(const char *title, diag_var_t *list);

// The shell's LOCal, SETENV and PRINTENV commands (rows the shell loop registers).
cmd_result_t var_local(int unit, args_t *a);
cmd_result_t var_export(int unit, args_t *a);
cmd_result_t var_display(int unit, args_t *a);
extern const char var_local_usage[];
extern const char var_export_usage[];
extern const char var_display_usage[];

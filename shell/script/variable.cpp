// The shell's variable store and its LOCal, SETENV and PRINTENV commands.
#include "shell/script/variable.h"

#include <cstdint>
#include <cstring>

#include "sal/appl/appl.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/libc.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"

namespace {

// Keeps named text values in circular doubly linked lists: one global list shared by the tasks,
// plus a stack of scopes for each task that pushes one. The innermost scope of each such task sits
// in a chain headed by var_scope_tops, and lookups find the caller's own scope there by thread id.
// One mutex guards the lists and the chain; helpers ending in _locked expect the caller to hold
// it. Setting funnels into set_list_locked, which hands back the name of a failed allocation so
// that it is reported after unlocking. The shell commands at the end choose between listing,
// unsetting and setting by the number of words left.
#define VAR_ASSERT_FAILED(expr) _sal_assert(expr, "variable", __LINE__)

// The head is an entry without name or value that links to itself when the list is empty. Walks
// start at v_next and stop on reaching the head again, so its null name is never compared.
diag_var_t var_global_list = {&var_global_list, &var_global_list, nullptr, nullptr};
// The current scope of every task that has one, linked through vs_peer.
diag_scope_t *var_scope_tops = nullptr;

// Created by the first call of var_list_lock rather than at start-up.
sal_mutex_id var_list_lock_mutex = nullptr;
// Number of holds taken and not yet given back; changed only between taking and giving the mutex.
int var_list_lock_lvl = 0;

int var_list_lock() {
    if (var_list_lock_mutex == nullptr) {
        sal_mutex_id m = sal_mutex_create("val list mutex");
        if (m == nullptr) {
            VAR_ASSERT_FAILED("mutexCreate");
            return -1;
        }
        // Two tasks may both find no mutex and each create one. The second test and the store run
        // at raised interrupt level, so just one gets installed; the loser still has its own in m
        // and destroys it below.
        int s = sal_splhi();
        if (var_list_lock_mutex == nullptr) {
            var_list_lock_mutex = m;
            m = nullptr;
        }
        sal_spl(s);
        if (m != nullptr) sal_mutex_destroy(m);
    }
    sal_mutex_take(var_list_lock_mutex, -1);
    // The level returned is the caller's ticket for var_list_unlock: 1 for an outermost hold.
    return ++var_list_lock_lvl;
}

void var_list_unlock(int level) {
    if (level < 0) return;  // the lock could not be made
    // Holds must be given back in reverse order of taking; a level that differs from the counter
    // means an unlock was missed or doubled.
    if (level != var_list_lock_lvl) VAR_ASSERT_FAILED("level == var_list_lock_lvl");
    // Lowered before the mutex is given, since afterwards another task may already be changing the
    // counter.
    --var_list_lock_lvl;
    sal_mutex_give(var_list_lock_mutex);
}

bool is_system_name(const char *name) {
    return name != nullptr && name[0] == '_';
}

// The calling task's current scope, under the lock.
diag_scope_t *current_scope_locked() {
    // The same int conversion is used when a scope records its owner in var_push_scope, so the two
    // ids compare equal.
    int self = int(sal_thread_self());
    for (diag_scope_t *s = var_scope_tops; s != nullptr; s = s->vs_peer) {
        if (s->vs_task == self) return s;
    }
    return nullptr;
}

// Returns one entry at most, the local one first. With x=1 in the current scope and x=2 global,
// flags (1,1) give the entry holding 1 and flags (0,1) the one holding 2. The global list is also
// used when the task has no scope.
diag_var_t *find_locked(const char *name, int local, int global) {
    diag_var_t *v = nullptr;
    if (local) {
        if (diag_scope_t *s = current_scope_locked()) v = var_find_list(&s->vs_list, name);
    }
    if (v == nullptr && global) v = var_find_list(&var_global_list, name);
    return v;
}

// The entry must be unlinked already, or its whole list must be going away, because the
// neighbours' links are not touched here.
void free_var(diag_var_t *v) {
    sal_free(v->v_name);
    sal_free(v->v_value);
    sal_free(v);
}

// The list is circular through its head, so v has two real neighbours even as first, last or sole
// entry, and no null test or special case is needed.
void unlink_var(diag_var_t *v) {
    v->v_prev->v_next = v->v_next;
    v->v_next->v_prev = v->v_prev;
}

// The list that set and unset reach: the current scope's when local is set and one exists.
diag_var_t *target_list_locked(int local) {
    if (local) {
        if (diag_scope_t *s = current_scope_locked()) return &s->vs_list;
    }
    return &var_global_list;
}

}  // namespace

diag_scope_t *var_push_scope() {
    // Made and linked under the lock, as the variables are (see var_set_list).
    int lvl = var_list_lock();
    diag_scope_t *vs = static_cast<diag_scope_t *>(sal_alloc(sizeof(diag_scope_t), "diag_scope"));
    if (vs == nullptr) {
        var_list_unlock(lvl);
        VAR_ASSERT_FAILED("vs");
        return nullptr;
    }
    // An empty list is a head pointing at itself; the walks and the append in set_list_locked rely
    // on this.
    vs->vs_list.v_next = vs->vs_list.v_prev = &vs->vs_list;
    vs->vs_list.v_name = vs->vs_list.v_value = nullptr;
    vs->vs_task = int(sal_thread_self());
    diag_scope_t *outer = current_scope_locked();
    vs->vs_outer = outer;
    if (outer != nullptr) {
        // The new scope takes the outer one's place among the tasks' current scopes.
        diag_scope_t **at = &var_scope_tops;
        while (*at != outer) at = &(*at)->vs_peer;
        *at = vs;
        // The chain may hold just one scope per task. The outer scope therefore leaves it here,
        // handing on its link to the next task, and stays reachable through vs_outer alone.
        vs->vs_peer = outer->vs_peer;
        outer->vs_peer = nullptr;
    } else {
        vs->vs_peer = var_scope_tops;
        var_scope_tops = vs;
    }
    var_list_unlock(lvl);
    return vs;
}

void var_pop_scope(diag_scope_t *scope) {
    if (scope == nullptr) return;
    int lvl = var_list_lock();
    // Also covers a scope owned by another task and one that has an inner scope still open, so
    // scopes have to be popped innermost first.
    if (current_scope_locked() != scope) {
        var_list_unlock(lvl);
        return;
    }
    diag_scope_t **at = &var_scope_tops;
    while (*at != scope) at = &(*at)->vs_peer;
    if (scope->vs_outer != nullptr) {
        *at = scope->vs_outer;
        // The outer scope's link was cleared when this scope was pushed; without restoring it, the
        // tasks further along the chain would lose their scopes.
        scope->vs_outer->vs_peer = scope->vs_peer;
    } else {
        *at = scope->vs_peer;
    }
    diag_var_t *head = &scope->vs_list;
    // The successor is read before the entry is freed. The entries are not unlinked one by one,
    // because the head disappears together with them.
    for (diag_var_t *v = head->v_next; v != head;) {
        diag_var_t *next = v->v_next;
        free_var(v);
        v = next;
    }
    sal_free(scope);
    var_list_unlock(lvl);
}

// Takes the task id as a parameter because the caller is not the owner, and var_pop_scope would
// look only at the calling task's scope.
void var_drop_task_scopes(int task) {
    int lvl = var_list_lock();
    diag_scope_t **at = &var_scope_tops;
    while (*at != nullptr && (*at)->vs_task != task) at = &(*at)->vs_peer;
    diag_scope_t *scope = *at;
    // Unlinking the innermost scope detaches the whole stack, as the outer ones hang from it by
    // vs_outer. No lookup can reach them any more, so the freeing below runs without the lock.
    if (scope != nullptr) *at = scope->vs_peer;
    var_list_unlock(lvl);
    while (scope != nullptr) {
        diag_scope_t *outer = scope->vs_outer;
        diag_var_t *head = &scope->vs_list;
        for (diag_var_t *v = head->v_next; v != head;) {
            diag_var_t *next = v->v_next;
            free_var(v);
            v = next;
        }
        sal_free(scope);
        scope = outer;
    }
}

diag_var_t *var_find_list(diag_var_t *list, const char *name) {
    if (list == nullptr || name == nullptr) return nullptr;
    for (diag_var_t *v = list->v_next; v != list; v = v->v_next) {
        if (std::strcmp(v->v_name, name) == 0) return v;
    }
    return nullptr;
}

// The entry is returned after the lock is given back, so it can be relied on only while no task
// unsets it.
diag_var_t *var_find(const char *name, int local, int global) {
    int lvl = var_list_lock();
    diag_var_t *v = find_locked(name, local, global);
    var_list_unlock(lvl);
    return v;
}

const char *var_get(const char *name) {
    diag_var_t *v = var_find(name, 1, 1);
    return v != nullptr ? v->v_value : nullptr;
}

int var_get_copy(const char *name, char *buf, int size) {
    int lvl = var_list_lock();
    diag_var_t *v = find_locked(name, 1, 1);
    int len = -1;
    if (v != nullptr) {
        len = int(std::strlen(v->v_value));
        if (buf != nullptr && size > 0) {
            // One byte is kept for the terminator. For the value "hello" and size 4, n is 3, buf
            // receives "hel" and the result is 5; a result of size or more therefore tells the
            // caller that the text was cut.
            int n = len < size - 1 ? len : size - 1;
            std::memcpy(buf, v->v_value, size_t(n));
            buf[n] = 0;
        }
    }
    var_list_unlock(lvl);
    return len;
}

namespace {

// Sets `name` in `list`, the lock held: nullptr, or the allocation that failed, which the caller
// reports once the lock is given back. A value that is already there is kept as it is: the
// shell sets "?" after every statement, nearly always to what it held.
const char *set_list_locked(diag_var_t *list, const char *name, const char *value) {
    // A null value is stored as empty text, so a linked entry always has a v_value that can be
    // compared, measured and printed.
    if (value == nullptr) value = "";
    diag_var_t *v = var_find_list(list, name);
    if (v != nullptr && std::strcmp(v->v_value, value) == 0) return nullptr;
    // The copy is made before anything changes, so a failed allocation leaves the old value in
    // place. It also allows value to point into the text that is about to be freed.
    char *copy = sal_strdup(value);
    if (copy == nullptr) return "v_value";
    if (v != nullptr) {
        sal_free(v->v_value);
        v->v_value = copy;
        return nullptr;
    }
    diag_var_t *nv = static_cast<diag_var_t *>(sal_alloc(sizeof(diag_var_t), "diag_var"));
    char *name_copy = nv != nullptr ? sal_strdup(name) : nullptr;
    if (name_copy == nullptr) {
        if (nv != nullptr) sal_free(nv);
        sal_free(copy);
        return nv == nullptr ? "v" : "v->v_name";
    }
    nv->v_name = name_copy;
    nv->v_value = copy;
    // Linking in front of the head means appending at the tail, which keeps the entries in order
    // of creation.
    nv->v_next = list;
    nv->v_prev = list->v_prev;
    list->v_prev->v_next = nv;
    list->v_prev = nv;
    return nullptr;
}

int set_result(const char *failed) {
    if (failed == nullptr) return 0;
    VAR_ASSERT_FAILED(failed);
    return -1;
}

}  // namespace

int var_set_list(diag_var_t *list, const char *name, const char *value) {
    if (list == nullptr || name == nullptr) return -1;
    // Allocation, linking and freeing all happen under the lock: a background job's task is
    // never ended while it holds a mutex, so a killed job leaves nothing half made.
    int lvl = var_list_lock();
    const char *failed = set_list_locked(list, name, value);
    var_list_unlock(lvl);
    return set_result(failed);
}

int var_set(const char *name, const char *value, int local, int system) {
    // The name and the flag must agree: "_x" without the system flag is refused, and so is "x"
    // with it. Comparing system with 0 first lets any nonzero flag count as set.
    if (name == nullptr || is_system_name(name) != (system != 0)) return -1;
    // The list is chosen under the same lock: a scope outlives the calls of the task that owns
    // it.
    int lvl = var_list_lock();
    const char *failed = set_list_locked(target_list_locked(local), name, value);
    var_list_unlock(lvl);
    return set_result(failed);
}

int var_set_integer(const char *name, int value, int local, int system) {
    // The decimal text written by hand: this runs after every statement.
    char text[16];
    // Digits come out lowest first, so the text is filled from the end of the buffer towards its
    // start. The longest case, -2147483648, takes 12 of the 16 bytes with its terminator.
    char *p = text + sizeof text;
    *--p = 0;
    // Negating as unsigned avoids the overflow that -value would have for the smallest int. For
    // -45 the magnitude is 45; the loop writes '5', then '4', and the sign goes in front.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    // The test comes after the first digit, so 0 gives "0" and not an empty text.
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return var_set(name, p, local, system);
}

int var_set_system(const char *name, const char *value) {
    if (!is_system_name(name)) return -1;
    // Always the global list, whereas var_set with both the local and the system flag puts the
    // variable into the current scope.
    return var_set_list(&var_global_list, name, value);
}

int var_unset(const char *name, int local, int global, int system) {
    if (name == nullptr || is_system_name(name) != (system != 0)) return -1;
    int lvl = var_list_lock();
    // With both flags set, one call removes the local variable and uncovers a global one of the
    // same name; a second call would remove that too.
    diag_var_t *v = find_locked(name, local, global);
    if (v != nullptr) {
        unlink_var(v);
        free_var(v);
    }
    var_list_unlock(lvl);
    return v == nullptr ? -1 : 0;
}

int var_unset_system(const char *name) {
    if (!is_system_name(name)) return -1;
    int lvl = var_list_lock();
    diag_var_t *v = var_find_list(&var_global_list, name);
    if (v != nullptr) {
        unlink_var(v);
        free_var(v);
    }
    var_list_unlock(lvl);
    // v has been freed by now; only whether an entry was found is tested.
    return v == nullptr ? -1 : 0;
}

void var_display_entry(const diag_var_t *v) {
    printk("%20s = %-20s\n", v->v_name, v->v_value);
}

void var_display_list(const char *title, diag_var_t *list) {
    printk("\n%20s | %-20s\n---------------------+---------------------\n", title, "Value");
    // Listing holds the lock, so that no task frees an entry being printed.
    int lvl = var_list_lock();
    for (diag_var_t *v = list->v_next; v != list; v = v->v_next) var_display_entry(v);
    var_list_unlock(lvl);
    printk("-------------------------------------------\n");
}

namespace {

// The result stays usable after unlocking because it belongs to the calling task, which pops its
// own scopes.
diag_scope_t *current_scope() {
    int lvl = var_list_lock();
    diag_scope_t *s = current_scope_locked();
    var_list_unlock(lvl);
    return s;
}

// Begins in mid-sentence: it is joined as a literal to the end of each usage text below, right
// after the words "begin with".
#define VAR_SYSTEM_NOTE                                                                  \
    "an \"_\". They may be\n\treferenced but not set.  Use printenv to show the system " \
    "variables.\n"

}  // namespace

// A const object at namespace scope is private to its source by default; the extern declarations
// in variable.h give these texts their external linkage.
const char var_local_usage[] =
    "Parameters: <variable> [<value>]\n\tSet variable <variable> to a specific value <value>, in "
    "the local\n\tscope only. Variable in the local scope are not visible in\n\trecursive diag "
    "shells or in rc load files.\n\t\tSystem variables are those that begin with " VAR_SYSTEM_NOTE;
const char var_display_usage[] =
    "Parameters: [local|global|all]\n\tDisplay variables and values. If no options are supplied, "
    "all local\n\tvariables in the current scope and global variables are displayed.\n\tOptions "
    "have the following meanings:\n\t\tlocal\t- display only local variables in the current "
    "scope.\n\t\tglobal\t- display all global (exported) variables\n\t\tall\t- display all "
    "variables in all scopes\n\tSystem variables are those that begin with " VAR_SYSTEM_NOTE;
const char var_export_usage[] =
    "Parameters: <variable> [<value>]\n\tSet variable <variable> to a specific value <value>, and "
    "export it\n\tmaking it visible in all scopes. If <value> is not present, the\n\tvariable is "
    "removed from the global scope.\n\tSystem variables are those that begin with " VAR_SYSTEM_NOTE;

cmd_result_t var_local(int, args_t *a) {
    switch (args_left(a)) {
        case 0:
            if (diag_scope_t *s = current_scope()) var_display_list("Local Variables", &s->vs_list);
            return CMD_OK;
        case 1:
            // The flags limit the removal to the current scope, so a global variable of that name
            // stays and the command fails when there is no local one.
            return var_unset(args_next(a), 1, 0, 0) == 0 ? CMD_OK : CMD_FAIL;
        case 2: {
            // Name and value are fetched in separate statements, since the order in which call
            // arguments are evaluated is not fixed and the two words could change places.
            const char *name = args_next(a);
            const char *value = args_next(a);
            return var_set(name, value, 1, 0) == 0 ? CMD_OK : CMD_FAIL;
        }
        default:
            return CMD_USAGE;
    }
}

cmd_result_t var_export(int, args_t *a) {
    switch (args_left(a)) {
        case 0:
            var_display_list("Global Variables", &var_global_list);
            return CMD_OK;
        case 1:
            return var_unset(args_next(a), 0, 1, 0) == 0 ? CMD_OK : CMD_FAIL;
        case 2: {
            const char *name = args_next(a);
            const char *value = args_next(a);
            // Lookups try the local scope first, so this task will go on reading the local value
            // after the global one is set. The warning does not stop the setting.
            if (var_find(name, 1, 0) != nullptr) {
                printk("%s: Warning: variable %s shadowed by local variable\n",
                       a->arg_command != nullptr ? a->arg_command : "SETENV", name);
            }
            return var_set(name, value, 0, 0) == 0 ? CMD_OK : CMD_FAIL;
        }
        default:
            return CMD_USAGE;
    }
}

cmd_result_t var_display(int, args_t *a) {
    int left = args_left(a);
    if (left > 1) return CMD_FAIL;
    diag_scope_t *s = current_scope();
    if (left == 0) {
        if (s != nullptr) var_display_list("Local Variables", &s->vs_list);
        var_display_list("Global Variables", &var_global_list);
        return CMD_OK;
    }
    const char *word = args_next(a);
    if (sal_strcasecmp(word, "local") == 0) {
        if (s != nullptr) var_display_list("Local Variables", &s->vs_list);
    } else if (sal_strcasecmp(word, "global") == 0) {
        var_display_list("Global Variables", &var_global_list);
    } else if (sal_strcasecmp(word, "all") == 0) {
        char title[32];
        // Levels count outwards: 1 is the current scope, 2 the one around it.
        int level = 1;
        // Only the calling task walks or pops its own scopes, so the chain stays while it prints.
        for (diag_scope_t *o = s; o != nullptr; o = o->vs_outer) {
            sal_snprintf(title, sizeof title, "Scope Level %d", level++);
            var_display_list(title, &o->vs_list);
        }
        var_display_list("Global Variables", &var_global_list);
    }
    return CMD_OK;
}

// Configuration variables: one list, newest first, each name and value a guarded copy.
#include "sal/appl/config.h"

#include <cstdint>
#include <cstring>

#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/libc.h"

// Keeps name=value settings in memory and answers lookups by exact, case-sensitive name. Get, set
// and the stepwise walk share one search over a single linked list, which compares hashes before
// strings. A refresh empties that list and then lets the board's hook fill it again, so values set
// earlier do not survive it. The pair of file names kept alongside is only stored and reported.
void (*sal_config_init_defaults_rtn)();

namespace {

struct config_node_t {
    config_node_t *next;
    char *name;
    char *value;
    uint16_t hash;
};

config_node_t *sal_config_list;
int sal_config_inited;
char *sal_config_file_name;
char *sal_config_temp_name;

// Only speeds up the search; the bytes are taken as signed values.
uint16_t sal_config_hash(const char *name) {
    size_t n = std::strlen(name);
    int first = static_cast<signed char>(name[0]);
    int last = static_cast<signed char>(name[n - 1]);
    return static_cast<uint16_t>((first << 8) | (last << 4) | static_cast<int>(n));
}

char *sal_config_copy(const char *text, const char *desc) {
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(sal_alloc(static_cast<unsigned int>(n), desc));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Stores the predecessor only on a match, and a null one means the match is the list head, which
// removal has to treat separately.
config_node_t *sal_config_find(const char *name, config_node_t **before) {
    uint16_t hash = sal_config_hash(name);
    config_node_t *prev = nullptr;
    for (config_node_t *n = sal_config_list; n != nullptr; prev = n, n = n->next) {
        if (n->hash == hash && std::strcmp(n->name, name) == 0) {
            if (before != nullptr) *before = prev;
            return n;
        }
    }
    return nullptr;
}

void sal_config_release(config_node_t *n) {
    sal_free(n->name);
    sal_free(n->value);
    sal_free(n);
}

}  // namespace

int sal_config_init() {
    // Refresh does not set this flag, so the first init after a bare refresh empties and presets
    // the list once more.
    if (sal_config_inited) return 0;
    sal_config_inited = 1;
    return sal_config_refresh();
}

int sal_config_refresh() {
    while (sal_config_list != nullptr) {
        config_node_t *n = sal_config_list;
        // The head moves on before the release, because the node's link is gone once it is freed.
        sal_config_list = n->next;
        sal_config_release(n);
    }
    if (sal_config_init_defaults_rtn != nullptr) sal_config_init_defaults_rtn();
    return 0;
}

// This board keeps no configuration variables across a restart: nothing to save.
int sal_config_flush() {
    return 0;
}

char *sal_config_get(const char *name) {
    if (name == nullptr || name[0] == 0) return nullptr;
    config_node_t *n = sal_config_find(name, nullptr);
    // The caller gets the list's own text, not a copy; it lasts until that name is set again or
    // removed, or a refresh runs.
    return n != nullptr ? n->value : nullptr;
}

int sal_config_set(const char *name, const char *value) {
    if (name == nullptr || name[0] == 0) return -1;
    config_node_t *before = nullptr;
    config_node_t *n = sal_config_find(name, &before);
    if (n != nullptr) {
        if (value == nullptr) {
            if (before != nullptr)
                before->next = n->next;
            else
                sal_config_list = n->next;
            sal_config_release(n);
            return 0;
        }
        // Copying before freeing keeps the old value when memory runs out, and lets the new value
        // point into the old one.
        char *copy = sal_config_copy(value, "config value");
        if (copy == nullptr) return -1;
        sal_free(n->value);
        n->value = copy;
        return 0;
    }
    // Removing a name that is not in the list is an error.
    if (value == nullptr) return -1;
    n = static_cast<config_node_t *>(sal_alloc(sizeof(config_node_t), "config set"));
    char *name_copy = sal_config_copy(name, "config name");
    char *value_copy = sal_config_copy(value, "config value");
    // Nothing is linked until all three allocations have succeeded, so a failure leaves the list
    // as it was.
    if (n == nullptr || name_copy == nullptr || value_copy == nullptr) {
        if (n != nullptr) sal_free(n);
        if (name_copy != nullptr) sal_free(name_copy);
        if (value_copy != nullptr) sal_free(value_copy);
        return -1;
    }
    n->name = name_copy;
    n->value = value_copy;
    n->hash = sal_config_hash(name);
    n->next = sal_config_list;
    sal_config_list = n;
    return 0;
}

int sal_config_get_next(char **name, char **value) {
    config_node_t *n;
    // A null name starts the walk; later calls pass back the name last returned, which must still
    // be in the list. At the end the result is -1 and both outputs stay unchanged.
    if (*name == nullptr) {
        n = sal_config_list;
    } else {
        config_node_t *cur = sal_config_find(*name, nullptr);
        if (cur == nullptr) {
            _sal_assert("sc", __FILE__, __LINE__);
            return -1;
        }
        n = cur->next;
    }
    if (n == nullptr) return -1;
    *name = n->name;
    *value = n->value;
    return 0;
}

void sal_config_show() {
    for (config_node_t *n = sal_config_list; n != nullptr; n = n->next)
        sal_printf("\t%s=%s\n", n->name, n->value);
}

int sal_config_file_set(const char *fname, const char *tname) {
    if (sal_config_file_name != nullptr) sal_free(sal_config_file_name);
    if (sal_config_temp_name != nullptr) sal_free(sal_config_temp_name);
    sal_config_file_name = nullptr;
    sal_config_temp_name = nullptr;
    if (fname == nullptr) return 0;
    sal_config_file_name = sal_strdup(fname);
    if (sal_config_file_name == nullptr) return -1;
    // An empty file name is kept as such with no temporary name, so the getter then returns "" and
    // the default temporary name.
    if (fname[0] == 0) return 0;
    if (tname == nullptr || tname[0] == 0) return -1;
    sal_config_temp_name = sal_strdup(tname);
    return sal_config_temp_name != nullptr ? 0 : -1;
}

int sal_config_file_get(const char **fname, const char **tname) {
    *fname = sal_config_file_name != nullptr ? sal_config_file_name : "flash:config.dsw";
    *tname = sal_config_temp_name != nullptr ? sal_config_temp_name : "flash:config.tmp";
    return 0;
}

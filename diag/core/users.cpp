// The console's users: lookups in the user table of the configuration record and the Users menu
// (add, edit, remove, list). Only the built-in administrator changes the table; every change is
// saved, then logged; a change whose save fails is undone and its failure logged. Passwords keep
// the record's stored form and are never shown.
#include "diag/core/users.h"

#include <cstring>

#include "diag/core/cli.h"
#include "diag/core/cliInput.h"
#include "diag/core/config.h"
#include "diag/core/menus.h"
#include "diag/core/result.h"
#include "diag/core/syslog.h"
#include "sal/core/libc.h"

namespace {

constexpr int kNameMax = CONFIG_NAME_LEN - 1;  // 15 characters
constexpr int kTyped = 64;                     // a typed answer; longer text is cut

// A name as the table holds it: at most 15 characters.
void readName(const char *prompt, char (&name)[CONFIG_NAME_LEN]) {
    char typed[kTyped];
    cliPuts(prompt);
    if (uartGetS(typed, sizeof typed, 0) == nullptr) typed[0] = 0;
    sal_snprintf(name, sizeof name, "%.*s", kNameMax, typed);
    std::memset(typed, 0, sizeof typed);
}

// A password typed without echo; `length` is what was typed, so a long one can be refused.
struct Password {
    char text[kTyped + 1];
    int length;
    ~Password() { std::memset(text, 0, sizeof text); }
};

void readPassword(const char *prompt, Password &p) {
    cliPuts(prompt);
    p.length = cliGetPass(p.text, kTyped);
}

// The checks that both add and edit make of a new password: 0 when it may be stored, else FAILED
// with its message. `emptyText` is the message for an empty first answer.
bool passwordRefused(const Password &first, const Password &again, bool bothEmpty,
                     const char *emptyText) {
    bool empty = bothEmpty ? (first.length == 0 && again.length == 0) : first.length == 0;
    if (empty) {
        cliPuts(emptyText);
        return true;
    }
    if (first.length > kNameMax) {
        cliPrintf("\nError: password too long. Maximum length is %d characters.\n", kNameMax);
        return true;
    }
    if (first.length != again.length || std::strcmp(first.text, again.text) != 0) {
        cliPuts("\nError: Your password and retyped password do not match.\n");
        return true;
    }
    return false;
}

bool adminRefused() {
    if (is_builtin_admin()) return false;
    cliPuts("Error: Only built-in admin can modify user table.\n");
    return true;
}

bool usageRefused(int argc, char **argv) {
    if (argc < 3) return false;
    cliPrintf("Usage: %s <username>\n", argv[0]);
    return true;
}

// The user an edit or remove names: its argument, else a prompt. A name argument longer than the
// table holds matches no entry.
int namedUser(int argc, char **argv, char (&name)[CONFIG_NAME_LEN], bool &tooLong) {
    tooLong = false;
    if (argc >= 2) {
        tooLong = std::strlen(argv[1]) > size_t(kNameMax);
        sal_snprintf(name, sizeof name, "%.*s", kNameMax, argv[1]);
    } else {
        readName("Enter username: ", name);
    }
    return tooLong ? -1 : get_user_id(name);
}

void copyText(char (&dst)[CONFIG_NAME_LEN], const char *src) {
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, src, strnlen(src, kNameMax));
}

// A change of one user entry: what the entry read before it (wiped when done, as it may hold a
// password), so that a failed save can put it back.
class EntryChange {
  public:
    explicit EntryChange(configUser &e) : entry_(e), before_(e) {}
    ~EntryChange() { std::memset(&before_, 0, sizeof before_); }
    EntryChange(const EntryChange &) = delete;
    EntryChange &operator=(const EntryChange &) = delete;

    // Saves the record and logs `line` once it is in flash; a failed save puts the entry back
    // and logs that the change of user `name` was not made.
    bool saved(const char *line, const char *name) {
        if (config_save_user(&entry_, &before_) == 0) {
            syslogf("Change of user \"%s\" not made: the configuration save failed.", name);
            return false;
        }
        syslog(line);
        return true;
    }

  private:
    configUser &entry_;
    configUser before_;
};

}  // namespace

int is_builtin_admin() {
    int id = cliGetLoggedInUser();
    if (cur_cfg == nullptr || id < 0 || id >= CONFIG_USERS) return 0;
    const configUser &u = cur_cfg->user[id];
    return u.inUse != 0 && u.level == CONFIG_LEVEL_ADMIN ? 1 : 0;
}

int get_user_id(const char *name) {
    if (cur_cfg == nullptr || name == nullptr) return -1;
    for (int u = 0; u < CONFIG_USERS; ++u) {
        const configUser &e = cur_cfg->user[u];
        if (e.inUse != 0 && std::strncmp(e.name, name, CONFIG_NAME_LEN) == 0 &&
            std::strlen(name) < CONFIG_NAME_LEN)
            return u;
    }
    return -1;
}

diagResult diagSystem_useradd(int, char **) {
    if (adminRefused()) return FAILED;
    int slot = -1;
    for (int u = 0; u < CONFIG_USERS && slot < 0; ++u)
        if (cur_cfg->user[u].inUse == 0) slot = u;
    if (slot < 0) {
        cliPuts("Error: can't add new user: user table is full.\n");
        return FAILED;
    }
    char name[CONFIG_NAME_LEN];
    readName("Enter username: ", name);
    if (name[0] == 0) {
        cliPuts("Error: empty username. Please try again.\n");
        return FAILED;
    }
    Password first, again;
    readPassword("Enter password: ", first);
    readPassword("\nRe-enter password: ", again);
    if (passwordRefused(first, again, false, "Error: empty password. Please try again.\n"))
        return FAILED;
    if (get_user_id(name) >= 0) {
        cliPuts(
            "\nError: This username is already in use.\n       Please chose another username.\n");
        return FAILED;
    }
    configUser &e = cur_cfg->user[slot];
    EntryChange change(e);
    std::memset(&e, 0, sizeof e);
    e.inUse = 1;
    e.level = CONFIG_LEVEL_USER;
    copyText(e.name, name);
    copyText(e.password, first.text);
    char line[64];
    sal_snprintf(line, sizeof line, "New user added: %s\n", name);
    return change.saved(line, name) ? DONE : FAILED;
}

diagResult diagSystem_useredit(int argc, char **argv) {
    if (usageRefused(argc, argv) || adminRefused()) return FAILED;
    char name[CONFIG_NAME_LEN];
    bool tooLong;
    int id = namedUser(argc, argv, name, tooLong);
    if (id < 0) {
        cliPrintf("Error: No such user: \"%s\"\n", argc >= 2 ? argv[1] : name);
        return FAILED;
    }
    configUser &e = cur_cfg->user[id];
    char newName[CONFIG_NAME_LEN];
    copyText(newName, e.name);
    if (e.level != CONFIG_LEVEL_ADMIN && e.level != CONFIG_LEVEL_PROTECTED) {
        char prompt[64];
        sal_snprintf(prompt, sizeof prompt, "Enter new username [%s]: ", e.name);
        char typed[CONFIG_NAME_LEN];
        readName(prompt, typed);
        if (typed[0] != 0) copyText(newName, typed);
        int other = get_user_id(newName);
        if (other >= 0 && other != id) {
            cliPuts("Error: this username is already taken.\n");
            return FAILED;
        }
    }
    char prompt[64];
    sal_snprintf(prompt, sizeof prompt, "Enter new password for user %s: ", newName);
    Password first, again;
    readPassword(prompt, first);
    readPassword("\nRe-enter password: ", again);
    if (passwordRefused(first, again, true, "\nPlease enter a non-empty password.\n"))
        return FAILED;
    bool nameChanged = std::strncmp(newName, e.name, CONFIG_NAME_LEN) != 0;
    bool passwordChanged = std::strncmp(first.text, e.password, CONFIG_NAME_LEN) != 0;
    cliPuts("\n");
    if (!nameChanged && !passwordChanged) return DONE;
    char line[96];
    if (nameChanged && passwordChanged)
        sal_snprintf(line, sizeof line,
                     "Username and password changed for user \"%s\" [now \"%s\"] by admin", e.name,
                     newName);
    else if (nameChanged)
        sal_snprintf(line, sizeof line, "Username changed for user \"%s\" [now \"%s\"] by admin.",
                     e.name, newName);
    else
        sal_snprintf(line, sizeof line, "Password changed for user \"%s\" by admin.", e.name);
    EntryChange change(e);
    if (nameChanged) copyText(e.name, newName);
    if (passwordChanged) copyText(e.password, first.text);
    if (!change.saved(line, name)) {
        cliPuts("\n Failed to save new config on flash.\n");
        return FAILED;
    }
    cliPuts("\nSuccess\n");
    return DONE;
}

diagResult diagSystem_userremove(int argc, char **argv) {
    if (usageRefused(argc, argv) || adminRefused()) return FAILED;
    char name[CONFIG_NAME_LEN];
    bool tooLong;
    int id = namedUser(argc, argv, name, tooLong);
    if (id < 0) {
        cliPrintf("Error: No such user: \"%s\".\n", argc >= 2 ? argv[1] : name);
        return FAILED;
    }
    configUser &e = cur_cfg->user[id];
    if (e.level == CONFIG_LEVEL_ADMIN || e.level == CONFIG_LEVEL_PROTECTED) {
        cliPrintf("Error: Cannot remove built-in user %s.\n", e.name);
        return FAILED;
    }
    EntryChange change(e);
    std::memset(&e, 0, sizeof e);
    char line[64];
    sal_snprintf(line, sizeof line, "User \"%s\" removed by admin\n", name);
    return change.saved(line, name) ? DONE : FAILED;
}

diagResult diagSystem_usercur(int, char **) {
    cliPuts("id       Username    \n");
    cliPuts("===  ================\n");
    for (int u = 0; cur_cfg != nullptr && u < CONFIG_USERS; ++u) {
        const configUser &e = cur_cfg->user[u];
        if (e.inUse != 0) cliPrintf("%2d  %16.*s\n", u + 1, CONFIG_NAME_LEN - 1, e.name);
    }
    return DONE;
}

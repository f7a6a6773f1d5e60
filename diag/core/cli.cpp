// The console task: the start-up sequence with its reported steps, then forever a login and the
// menu command line. A line is split into words; each command word is looked up in the current
// menu (any prefix of a keyword) and then in the global menu (the whole keyword), and a command
// runs through the test runner with the words that follow it.
#include "diag/core/cli.h"

#include <array>
#include <cstring>

#include "diag/board/cpld.h"
#include "diag/board/platform.h"
#include "diag/board/vpd.h"
#include "diag/core/cliInput.h"
#include "diag/core/config.h"
#include "diag/core/menus.h"
#include "diag/core/nvram.h"
#include "diag/core/post.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/core/syslog.h"
#include "diag/core/tasks.h"
#include "diag/ports/bringup.h"
#include "diag/ports/pairlink.h"
#include "diag/switch/phyMap.h"
#include "diag/switch/startup.h"
#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "host/os/io/tty.h"
#include "sal/core/libc.h"
#include "sal/shared/parse.h"
#include "soc/drv/init.h"

uint8_t gDiagMode = 0;
uint8_t gPOSTMode = 0;
uint8_t gPOSTFull = 0;
uint8_t gProdMode = 0;
uint8_t gEngrMode = 0;

char EnvPPCBootVersion[32];

namespace {

constexpr std::array<char, 81> kDashLine = [] {
    std::array<char, 81> a{};
    for (int i = 0; i < 80; ++i) a[i] = '-';
    return a;
}();

// Build settings of the image: start-up mode 3 (engineering), no production variant, and no
// start-up command.
constexpr int kStartupMode = 3;
constexpr bool kProductionVariant = false;
constexpr char kStartupCommand[64] = "";

// A heading is "- <text> " and dashes; text and dashes together take this many columns.
constexpr int kHeadingWidth = 75;

// Masks a password in what the history keeps.
constexpr char kSecretMask[] = "****";
// The word of an image transfer command's six-word form that holds the password.
constexpr int kImagePasswordWords = 6;
constexpr int kImagePasswordWord = 4;

const diagMenu *menuStack[CLI_MENU_DEPTH] = {&diagHome_menu};
char argBuffers[CLI_ARGS][CLI_ARG_LEN];
char *argWords[CLI_ARGS];
char lineBuffer[CLI_LINE_SIZE];

void copyBounded(char *dst, const char *src, size_t size) {
    size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

const char *skipBlanks(const char *p) {
    while (isBlank(*p)) ++p;
    return p;
}

// Where a word stood in the line, and whether a '/' ended it.
struct WordPos {
    int start;
    int length;
    bool slash;
};

// Reads the next word at p into out (cut to CLI_ARG_LEN - 1 characters). Blanks, tabs and
// slashes before it are skipped; a word in double quotes runs to the closing quote.
bool nextWord(const char *line, const char *&p, char *out, WordPos *pos) {
    while (isBlank(*p) || *p == '/') ++p;
    if (*p == 0) return false;
    const char *start;
    const char *end;
    pos->slash = false;
    if (*p == '"') {
        start = ++p;
        while (*p != 0 && *p != '"') ++p;
        end = p;
        if (*p == '"') ++p;
    } else {
        start = p;
        while (*p != 0 && !isBlank(*p) && *p != '/') ++p;
        end = p;
        if (*p == '/') {
            pos->slash = true;
            ++p;
        }
    }
    size_t n = static_cast<size_t>(end - start);
    if (n > CLI_ARG_LEN - 1) n = CLI_ARG_LEN - 1;
    std::memcpy(out, start, n);
    out[n] = 0;
    pos->start = static_cast<int>(start - line);
    pos->length = static_cast<int>(end - start);
    return true;
}

const diagMenuItem *findItem(const diagMenu *menu, const char *word, bool prefix) {
    size_t n = std::strlen(word);
    if (menu == nullptr || n == 0) return nullptr;
    for (const diagMenuItem *it = menu->items; it->keyword != nullptr; ++it) {
        if ((it->flags & (DIAG_ITEM_HEADING | DIAG_ITEM_DISABLED)) || it->keyword[0] == 0) continue;
        if (prefix ? std::strncmp(it->keyword, word, n) == 0 : std::strcmp(it->keyword, word) == 0)
            return it;
    }
    return nullptr;
}

// A history line that itself recalls another is never recalled.
bool isRecall(const char *line) {
    return *skipBlanks(line) == '!';
}

// The newest line before `current` that passes `want`.
template <typename Want>
const char *recallBefore(int current, Want want) {
    for (int i = current - 1; i >= histOldest() && i >= 0; --i) {
        const char *line = histGet(i);
        if (line != nullptr && !isRecall(line) && want(line)) return line;
    }
    return nullptr;
}

// The entry a "!" line names, among the lines before it (the "!" line is already in the history).
const char *recallFind(const char *text, int current) {
    if (*text == '!') return recallBefore(current, [](const char *) { return true; });
    if (*text == 0 || isBlank(*text)) {
        cliPuts("Bang !\n");
        return nullptr;
    }
    // Digits alone are an entry number (a number past 32 bits is past every entry); any other text
    // is the start of an earlier line.
    uint32_t n = 0;
    int number = shr_parse_uint(text, SHR_PARSE_DEC, 0xFFFFFFFFu, &n);
    if (number == SHR_PARSE_E_RANGE) return nullptr;
    if (number == SHR_PARSE_OK) {
        if (n == 0 || int64_t(n) - 1 >= current) return nullptr;
        const char *line = histGet(static_cast<int>(n - 1));
        return (line != nullptr && !isRecall(line)) ? line : nullptr;
    }
    size_t len = std::strlen(text);
    return recallBefore(current,
                        [&](const char *line) { return std::strncmp(line, text, len) == 0; });
}

// Replaces a word of the history line by the mask; `shift` follows the earlier masks of the line.
struct HistMask {
    int index;
    int shift;
};

void maskWord(HistMask &m, const WordPos &pos) {
    const char *line = histGet(m.index);
    if (line == nullptr) return;
    int len = static_cast<int>(std::strlen(line));
    int start = pos.start + m.shift;
    if (start < 0 || start > len) return;
    int end = start + pos.length > len ? len : start + pos.length;
    // A mask longer than the password may push the end of a full line out; it is cut there.
    int room = CLI_HIST_LINE_SIZE - 1 - start;
    int maskLen = static_cast<int>(sizeof(kSecretMask) - 1);
    if (maskLen > room) maskLen = room;
    int tail = len - end;
    if (tail > room - maskLen) tail = room - maskLen;
    char masked[CLI_HIST_LINE_SIZE];
    std::memcpy(masked, line, static_cast<size_t>(start));
    std::memcpy(masked + start, kSecretMask, static_cast<size_t>(maskLen));
    std::memcpy(masked + start + maskLen, line + end, static_cast<size_t>(tail));
    masked[start + maskLen + tail] = 0;
    histReplace(m.index, masked);
    m.shift += maskLen - (end - start);
}

bool carriesPassword(const diagMenuItem *item) {
    return item->handler == diagSystem_getImage || item->handler == diagSystem_putImage;
}

// The six-word forms of the image transfer commands carry a password (counted without option
// words): the history keeps it masked; the command runs with it.
void maskImagePassword(HistMask &m, const diagMenuItem *item, int argc, const WordPos *pos) {
    if (!carriesPassword(item)) return;
    int words = 0;
    int password = -1;
    for (int i = 0; i < argc; ++i) {
        if (argBuffers[i][0] == '-') continue;
        if (words == kImagePasswordWord) password = i;
        ++words;
    }
    if (words == kImagePasswordWords && password > 0) maskWord(m, pos[password]);
}

// The start-up mode flags and option words of the build's start-up mode.
void startupModeSet() {
    const char *options = "-2f";
    switch (kStartupMode) {
        case 0:
            gDiagMode = 0;
            options = "-q";
            break;
        case 1:
        case 2:
            if (kProductionVariant) {
                gProdMode = 1;
                gPOSTMode = gPOSTFull = gDiagMode = 0;
                options = "-q";
            } else {
                gPOSTMode = 1;
                gPOSTFull = kStartupMode == 2 ? 1 : 0;
                gProdMode = 0;
                gDiagMode = 1;
            }
            break;
        default:
            gDiagMode = 1;
            gEngrMode = 1;
            break;
    }
    copyBounded(EnvPPCBootVersion, "Failed to read version.", sizeof(EnvPPCBootVersion));
    diagArgsInit();
    char title[] = "KRS Initialization";
    char option[8];
    copyBounded(option, options, sizeof(option));
    char *words[] = {title, option};
    diagOptParse(2, words);
}

}  // namespace

cliState cliRun = {0, 1, 0, 1, 0, kDashLine.data(), nullptr, -1};

void qel_shell(void *) {
    diagModeMain();
}

void diagModeMain() {
    syslog("Start Up");
    diagConfigInit();
    startupModeSet();
    diagText("\nInitializing Production Mode ...\n");

    ++gLevel;
    diagPlainStep("diagCPLD_init()", diagCPLD_init);
    diagPlainStep("initWatchdog()", initWatchdog);
    --gLevel;
    diagText("Watchdog initialized.\n");

    diagDSW_SDK_init(diagHookPutR, diagHookText, gDiagMode, gPOSTMode, gEngrMode);
    diagPlatformEarly();

    ++gLevel;
    diagPlainStep("diagStopInit()", diagStopInit);
    diagPlainStep("diagCLI_init()", diagCLI_init);
    diagPlainStep("diagPOSTInit()", diagPOSTInit);
    --gLevel;

    // The chip driver's unit initialisation gives the ports the board's PHY addresses.
    soc_phy_map_rtn = diag_phy_map;
    diagInit();

    ++gLevel;
    diagPlainStep("xpgaUpdate()", xpgaUpdate);
    --gLevel;

    diagDSW_SDK_final();

    ++gLevel;
    diagPlainStep("tarnix_vpd()", tarnix_vpd);
    diagPlainStep("sys_ip_init()", sys_ip_init);
    diagPlainStep("config_load()", config_load);
    diagPlainStep("PairLinkInit()", PairLinkInit);
    diagPlainStep("packetStatInit()", packetStatInit);
    --gLevel;

    diagPOSTDone();

    char text[160];
    sal_snprintf(text, sizeof(text), "Last reset reason: %s", getLastResetCauseText());
    syslog(text);

    if (kStartupCommand[0] != 0) diagCLI_exec(kStartupCommand);
    diagCLI_run();
}

// An empty step of the start-up: the console key check needs no set-up.
void diagStopInit() {}

void diagCLI_init() {
    menuStack[0] = &diagHome_menu;
    cliRun.depth = 1;
    cliRun.showMenu = 1;
    cliRun.argc = 0;
    for (int i = 0; i < CLI_ARGS; ++i) argWords[i] = argBuffers[i];
    histClear();
}

void diagCLI_run() {
    vx::ioctl(vx::STD_IN, FIOSETOPTIONS, OPT_CRMOD);
    for (;;) {
        if (!diagCLI_login()) continue;
        cliRun.running = 1;
        cliSessionOpen(true);
        while (cliRun.running) {
            diagCLI_showMenu();
            cliPrintf("\nCLI [%s]%c ", cliCurrentMenu()->title, '#');
            const char *line = uartGetS(lineBuffer, sizeof(lineBuffer), 1);
            // A hang-up ends the login: the next one at the console logs in anew.
            if (cliHungUp()) break;
            if (line == nullptr) {
                cliPuts("uartGetS error\n");
                continue;
            }
            diagCLI_parse(lineBuffer);
            if (cliHungUp()) break;
        }
        cliRun.running = 0;
        cliSessionOpen(false);
    }
}

int diagCLI_login() {
    char name[CONFIG_NAME_LEN];
    char password[CONFIG_NAME_LEN];
    do {
        cliPuts("\nEnter username: ");
        if (uartGetS(name, sizeof(name), 0) == nullptr) name[0] = 0;
    } while (name[0] == 0);
    cliPuts("Enter password: ");
    cliGetPass(password, CONFIG_NAME_LEN - 1);

    int found = -1;
    for (int u = 0; cur_cfg != nullptr && u < CONFIG_USERS && found < 0; ++u) {
        const configUser &user = cur_cfg->user[u];
        if (user.inUse != 0 && std::strncmp(user.password, password, CONFIG_NAME_LEN) == 0 &&
            std::strncmp(user.name, name, CONFIG_NAME_LEN) == 0)
            found = u;
    }
    std::memset(password, 0, sizeof(password));
    if (found < 0) {
        cliPuts("\nInvalid userid/password ! Please try again.\n");
        return 0;
    }
    cliPuts("\n");
    char text[80];
    sal_snprintf(text, sizeof(text), "User %s successfuly logged in.", name);
    syslog(text);
    cliRun.loggedInUser = found;
    return 1;
}

void diagCLI_showMenu() {
    bool show = cliRun.showMenu && cliRun.menuListing > 0;
    cliRun.showMenu = 0;
    if (!show) return;
    const diagMenu *menu = cliCurrentMenu();
    cliPrintf("\n[%s Menu]\n", menu->title);
    for (const diagMenuItem *it = menu->items; it->keyword != nullptr; ++it) {
        if (it->flags & (DIAG_ITEM_HIDDEN | DIAG_ITEM_ALIAS | DIAG_ITEM_DISABLED)) continue;
        if (it->flags & DIAG_ITEM_HEADING) {
            if (it->help != nullptr && it->help[0] != 0) {
                int dashes = kHeadingWidth - static_cast<int>(std::strlen(it->help));
                if (dashes < 0) dashes = 0;
                cliPrintf("- %s %s\n", it->help, cliRun.dashLine + 80 - dashes);
            } else {
                cliPuts("\n");
            }
        } else if (it->submenu != nullptr) {
            char title[CLI_ARG_LEN];
            sal_snprintf(title, sizeof(title), "%s Menu", it->submenu->title);
            cliPrintf("    %-8s -  %-48s\n", it->keyword, title);
        } else {
            char post[16] = "";
            char test[32] = "";
            if (it->post != DIAG_NO_POST) sal_snprintf(post, sizeof(post), " (0x%02x)", it->post);
            if (it->number != DIAG_NO_TEST)
                sal_snprintf(test, sizeof(test), " [%d.%d]", static_cast<int>(it->group),
                             static_cast<int>(it->number));
            cliPrintf("    %-8s - %c%-48s%-7s%-8s\n", it->keyword,
                      it->type == DIAG_KIND_TEST ? '*' : ' ', it->help != nullptr ? it->help : "",
                      post, test);
        }
    }
}

void diagCLI_parse(const char *text) {
    if (text == nullptr) return;
    cliRun.showMenu = 0;
    char line[CLI_LINE_SIZE];
    copyBounded(line, text, sizeof(line));
    histAdd(line);
    HistMask mask = {histNewest(), 0};

    const char *p = skipBlanks(line);
    if (*p == '!') {
        const char *entry = recallFind(p + 1, mask.index);
        if (entry == nullptr) {
            cliPrintf("%s: Event not found.\n", p + 1);
            return;
        }
        char again[CLI_LINE_SIZE];
        copyBounded(again, entry, sizeof(again));
        cliPrintf("%s\n", again);
        diagCLI_parse(again);
        return;
    }
    if (std::strcmp(p, "h") == 0 || std::strcmp(p, "hist") == 0 || std::strcmp(p, "history") == 0) {
        histList();
        return;
    }
    if (*p == '/') {
        cliRun.depth = 1;
        while (*p == '/') ++p;
        if (*skipBlanks(p) == 0) {
            cliRun.showMenu = 1;
            return;
        }
    }

    for (;;) {
        char word[CLI_ARG_LEN];
        WordPos pos;
        if (!nextWord(line, p, word, &pos)) return;
        cliRun.context = nullptr;

        bool stay = std::strcmp(word, ".") == 0;
        bool up = std::strcmp(word, "..") == 0;
        bool home = std::strcmp(word, "cd") == 0;
        if (stay || up || home) {
            if (up && cliRun.depth > 1) --cliRun.depth;
            if (home) cliRun.depth = 1;
            if (!pos.slash) {
                cliRun.showMenu = 1;
                return;
            }
            continue;
        }

        const diagMenu *where = cliCurrentMenu();
        const diagMenuItem *item = findItem(where, word, true);
        if (item == nullptr) {
            where = &diagGlobal_menu;
            item = findItem(where, word, false);
        }
        if (item == nullptr) {
            cliPuts("Unknown command \n");
            return;
        }
        cliRun.context = where;

        if (item->submenu != nullptr) {
            if (cliRun.depth < CLI_MENU_DEPTH) menuStack[cliRun.depth++] = item->submenu;
            if (!pos.slash) {
                cliRun.showMenu = 1;
                return;
            }
            continue;
        }
        if (item->handler == nullptr) {
            if (!pos.slash) return;
            continue;
        }

        // The command's words: its keyword, then the words up to one followed by a slash.
        WordPos argPos[CLI_ARGS] = {};
        copyBounded(argBuffers[0], item->keyword, CLI_ARG_LEN);
        int argc = 1;
        bool slash = pos.slash;
        while (!slash) {
            char arg[CLI_ARG_LEN];
            WordPos apos;
            if (!nextWord(line, p, arg, &apos)) break;
            if (argc < CLI_ARGS) {
                std::memcpy(argBuffers[argc], arg, sizeof(arg));
                argPos[argc++] = apos;
            }
            slash = apos.slash;
        }
        for (int i = 0; i < CLI_ARGS; ++i) argWords[i] = argBuffers[i];
        cliRun.argc = argc;
        maskImagePassword(mask, item, argc, argPos);
        diagCmdRow row = diagItemRow(item);
        diagExecRow(&row, argc, argWords);
        if (!slash) return;
    }
}

void diagCLI_exec(const char *line) {
    diagCLI_parse(line);
}

int32_t diagCLI_verbose(int32_t value) {
    cliRun.menuListing = value;
    return value;
}

int cliGetLoggedInUser() {
    return cliRun.loggedInUser;
}

const char *menuContext() {
    return cliRun.context != nullptr && cliRun.context->title != nullptr ? cliRun.context->title
                                                                         : "";
}

const diagMenu *cliCurrentMenu() {
    int depth = cliRun.depth;
    if (depth < 1) depth = 1;
    if (depth > CLI_MENU_DEPTH) depth = CLI_MENU_DEPTH;
    return menuStack[depth - 1];
}

uint32_t diagDisableItem(const diagMenu *menu, const char *keyword, int enable) {
    if (menu == nullptr || keyword == nullptr) return 0;
    size_t n = std::strlen(keyword);
    for (diagMenuItem *it = menu->items; it->keyword != nullptr; ++it) {
        if ((it->flags & DIAG_ITEM_HEADING) || std::strncmp(it->keyword, keyword, n) != 0) continue;
        if (enable)
            it->flags &= ~DIAG_ITEM_DISABLED;
        else
            it->flags |= DIAG_ITEM_DISABLED;
        return it->flags;
    }
    return 0;
}

diagResult diagLinux(int argc, char **argv) {
    (void)argc;
    (void)argv;
    cliPuts("\nLinux system command (use 'q' to quit)\n\n");
    char line[128];
    for (;;) {
        cliPuts("> ");
        if (uartGetS(line, sizeof(line), 0) == nullptr) return DONE;
        if (std::strcmp(line, "q") == 0) return DONE;
        vx::system(line);
    }
}

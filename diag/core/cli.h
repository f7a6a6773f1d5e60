// The console task of the diagnostics: the module's start-up sequence, then the login and the menu
// command line, whose words are looked up in the menu tree and run by the test runner.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// Start-up mode flags, set once by the start-up from the build's start-up mode.
extern uint8_t gDiagMode;
extern uint8_t gPOSTMode;
extern uint8_t gPOSTFull;
extern uint8_t gProdMode;
extern uint8_t gEngrMode;

// The boot loader's version text (32 bytes).
extern char EnvPPCBootVersion[32];

// The menu stack and the argument vector of the command line.
constexpr int CLI_MENU_DEPTH = 16;
constexpr int CLI_ARGS = 24;
constexpr int CLI_ARG_LEN = 128;

// Command-line state.
struct cliState {
    uint8_t running;          // the command loop runs while set; exit clears it
    int32_t menuListing;      // menus are listed only while above 0
    uint8_t showMenu;         // list the menu before the next prompt
    int32_t depth;            // menus on the stack, 1 = the home menu only
    int32_t argc;             // words collected for the current command
    const char *dashLine;     // 80 '-'
    const diagMenu *context;  // the menu where the last command word was found, or null
    int32_t loggedInUser;     // index into the user table, -1 before the first login
};
extern cliState cliRun;

// Task entry of "qelCLI".
void qel_shell(void *arg);

// The start-up sequence, then the command loop; never returns.
void diagModeMain();

void diagCLI_init();
// The endless login and command loop.
void diagCLI_run();
// Asks for a name and a password until they match a user of the configuration record; 1 when
// logged in, 0 when not.
int diagCLI_login();
// Lists the current menu when asked for and listing is on.
void diagCLI_showMenu();
// Parses and runs one command line; the line enters the history.
void diagCLI_parse(const char *line);
void diagCLI_exec(const char *line);
int32_t diagCLI_verbose(int32_t value);

int cliGetLoggedInUser();
// The title of the menu in which the last command word was found, or "".
const char *menuContext();
// The menu on top of the stack.
const diagMenu *cliCurrentMenu();

// Finds an item by keyword prefix (hidden and disabled ones too) and clears or sets its disabled
// flag; returns the new flags, 0 when not found.
uint32_t diagDisableItem(const diagMenu *menu, const char *keyword, int enable);

void diagStopInit();

// The "linux" global command.
diagResult diagLinux(int argc, char **argv);

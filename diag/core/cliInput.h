// Console line input of the diagnostics: single keys, the line editor with its history, password
// entry without echo, and the question prompts of the commands and tests. The console runs with the
// tty in raw mode (line-end translation only), so everything typed is echoed here, with unbuffered
// writes to standard output; all reads are from standard input of the calling task.
#pragma once

#include <cstdarg>
#include <cstdint>

// History: 32 lines of up to 1,023 characters.
constexpr int CLI_HIST_LINES = 32;
constexpr int CLI_HIST_LINE_SIZE = 1024;

// The command loop's line buffer.
constexpr int CLI_LINE_SIZE = 1024;

// Console output: unbuffered writes to standard output.
int cliPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void cliPuts(const char *text);

// One byte from the console (0 to 255). With `wait` it waits for one; without it returns 0 when
// none is pending.
int uartGetC(int wait);

// A login session and the console's hang-up: while a session is open (cliSessionOpen(true) at a
// login, false at its end), the console's far end going away (a terminal server's hang-up, a TCP
// client's close) answers the key being waited for with the byte 0xFF (the line being read ends
// without an answer), once, and cliHungUp() is true until the session ends.
void cliSessionOpen(bool open);
bool cliHungUp();

// Reads one edited line into `buf` (cleared first; at most size - 1 characters) and returns it, or
// null when the byte 0xFF was read. `history` enables recall with Ctrl-P/Ctrl-N and the arrows.
char *uartGetS(char *buf, int size, int history);

// Reads a line without echo into `buf`, which holds max + 1 bytes; keeps the first `max`
// characters and returns how many were kept.
int cliGetPass(char *buf, int max);

// The history. Indexes only grow: a line is valid from histOldest() to histNewest().
void histClear();
void histAdd(const char *text);
void histList();
const char *histGet(int index);            // null when not valid or empty
const char *histFind(const char *prefix);  // the newest line starting with prefix, or null
int histOldest();
int histNewest();  // -1 while the history is empty
// Rewrites a valid line in place (the command line masks secrets in what it keeps).
void histReplace(int index, const char *text);

// The line reader of the chip command shell: editing and history; writes "uartGetS error" when the
// read fails. Returns buf.
char *dsw_diag_shell_getsn(char *buf, int size);

// Yes/no question answered by one key; a line feed gives `dflt`.
int cliAskYesNo(const char *question, int yes, int no, int dflt);
// "Confirm <action> [y/n]: " answered by a line: 1 for yes, 0 for no or a failed read.
int cliConfirm(const char *action);
// Waits for a key (seconds <= 0) or at most `seconds` seconds.
void cliWait(const char *action, int seconds);

// The enable/disable command pattern over a byte flag.
void cliPutEnDis(const char *name, uint8_t value, int lineEnd);
int cliGetEnDis(const char *answer, uint8_t *flag);
int cliEnDis(int count, char **words, uint8_t *flag, const char *name);

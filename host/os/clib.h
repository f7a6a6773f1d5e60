// The target's C library: memory, signals, clocks, environment and buffered stdio over the target's
// own I/O system. Names that the host's C library also has live in namespace vx, so firmware code
// always says which one it means (vx::printf goes to the task's standard output on the target).
#pragma once

#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include "host/os/kernel/kernel.h"

namespace vx {

// ---- memory: the system pool (accounted; fails when the pool is exhausted) ----------------------
void *malloc(size_t size);
void *calloc(size_t count, size_t size);
void *memalign(size_t alignment, size_t size);
void free(void *p);

// ---- signals, per task; delivered on the task's own thread when a kernel call returns ----------
// Signal numbers and the how-values of sigprocmask are the host's (SIGINT, SIGTERM, SIG_BLOCK...).
// Handlers and masks belong to each task; a new task starts with default handlers and nothing
// blocked. A pending signal that is not blocked is delivered when a kernel call of the task
// returns to firmware code (the outermost stand-in call), with interrupts unlocked. A task pended
// or delayed in a kernel call is woken by it: that call fails with errno EINTR and the handler
// runs as it returns (before the caller sees the ERROR); a handler may longjmp out. The handler
// runs with the task's mask unchanged, so leaving it by longjmp leaves nothing blocked. SIG_IGN
// drops the signal; SIG_DFL ends the task (once it is no longer safe from deletion), except for
// SIGCHLD, SIGURG, SIGWINCH and SIGCONT, which it ignores.
using sigset_t = uint32_t;  // bit (signo - 1)
using sighandler_t = void (*)(int);
int sigemptyset(sigset_t *set);
int sigfillset(sigset_t *set);
int sigaddset(sigset_t *set, int signo);
int sigdelset(sigset_t *set, int signo);
int sigismember(const sigset_t *set, int signo);
int sigprocmask(int how, const sigset_t *set, sigset_t *oset);
sighandler_t signal(int signo, sighandler_t handler);  // SIG_DFL ends the task, SIG_IGN drops
int kill(TASK_ID tid, int signo);
int raise(int signo);

// ---- clocks: the board's real-time clock as the OS keeps it ------------------------------------
// CLOCK_REALTIME is settable (the date); CLOCK_MONOTONIC never jumps. Both follow target time.
int clock_gettime(clockid_t clock, struct timespec *tp);
int clock_settime(clockid_t clock, const struct timespec *tp);
time_t time(time_t *t);
time_t mktime(struct tm *tm);  // interprets tm in the zone of TIMEZONE (UTC when unset)
struct tm *gmtime_r(const time_t *t, struct tm *out);
struct tm *localtime_r(const time_t *t, struct tm *out);

// ---- environment and system ---------------------------------------------------------------------
int putenv(const char *text);  // "NAME=value"; the text is copied
const char *getenv(const char *name);
int system(const char *command);  // does nothing on this target; returns 0

// ---- pseudo-random numbers: the C library's generator, 0 to RAND_MAX_ --------------------------
constexpr int RAND_MAX_ = 32767;
int rand();
void srand(unsigned seed);

// ---- stdio over file descriptors of the target I/O system ---------------------------------------
struct FILE;
FILE *stdinFp();  // the calling task's standard streams (fd 0, 1, 2 through its std fds)
FILE *stdoutFp();
FILE *stderrFp();

constexpr int EOF_ = -1;

FILE *fopen(const char *name, const char *mode);
FILE *fdopen(int fd, const char *mode);
int fclose(FILE *fp);
int fileno(FILE *fp);
int fflush(FILE *fp);  // null flushes the caller's standard output
size_t fread(void *buf, size_t size, size_t count, FILE *fp);
size_t fwrite(const void *buf, size_t size, size_t count, FILE *fp);
int fgetc(FILE *fp);
int fputc(int c, FILE *fp);
char *fgets(char *buf, int size, FILE *fp);
int fputs(const char *s, FILE *fp);
int fprintf(FILE *fp, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int vfprintf(FILE *fp, const char *fmt, va_list ap);
int printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char *fmt, va_list ap);
int puts(const char *s);
int putchar(int c);
int getchar();
int feof(FILE *fp);
int ferror(FILE *fp);
void clearerr(FILE *fp);
int fseek(FILE *fp, long offset, int whence);
long ftell(FILE *fp);
int setvbuf(FILE *fp, char *buf, int mode, size_t size);
void perror(const char *text);

}  // namespace vx

// Console file transfer: XMODEM, XMODEM-CRC, XMODEM-1K, YMODEM, YMODEM-G and MODEM7 batch, over
// the calling task's standard input (received bytes) and standard output (sent bytes). Messages
// for the operator go to the standard error stream and, when enabled, to the log "/xmodem.log",
// which resolves through the platform's default path like every received file.
//
// The transfer state is global: one transfer at a time, on the task that runs the command. Every
// failure ends through `error`, which restores the console and jumps back into `Xmodem`.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "host/os/clib.h"
#include "host/os/kernel/kernel.h"

// The command: `count` words after the command name; words[0] the name, words[1] the option word,
// words[2..] the file names. 0 when the transfer completed, -1 after a fatal error or the help.
int Xmodem(int count, char **words);
void xmhelp();
char gettype(int c);
const char *prtype(int type);
void getspeed();

// Protocol characters.
constexpr int SOH = 0x01;
constexpr int STX = 0x02;
constexpr int EOT = 0x04;
constexpr int ACK = 0x06;
constexpr int NAK = 0x15;
constexpr int CAN = 0x18;
constexpr int SUB = 0x1A;
constexpr int CRCCHR = 'C';
constexpr int GCHR = 'G';
constexpr int KCHR = 'K';
constexpr int BAD_NAME = 'u';
constexpr int TIMEOUT = -1;

constexpr const char *XMODEM_VERSION = "3.10.vxW.02 (20 Apr. 1994)";
constexpr const char *XMODEM_LOG_NAME = "xmodem.log";

// ---- the transfer state
// --------------------------------------------------------------------------
extern char XMITTYPE;
extern int RECVFLAG, SENDFLAG, BATCH, YMDMBAT, MDM7BAT, YMODEMG, CRCMODE, LONGPACK, CANCAN, NOEOT,
    TOOBUSY, TIPFLAG, DELAYFLAG, DELFLAG, LOGFLAG, XDEBUG, MOREDEBUG;
extern vx::FILE *LOGFP;
extern int ttyspeed;
extern char filename[256];
extern unsigned char buff[1024];
extern int CHECKLENGTH;
extern long filelength;
extern long fileread;
extern int yfilesleft;
extern long ytotleft;
extern jmp_buf xmEnv;
extern int ttyOptions, ttyNewOptions;
// The data file the sender or receiver holds open (-1: none); a fatal exit closes it.
extern int xmFileFd;

// ---- shared routines
// -----------------------------------------------------------------------------
[[noreturn]] void error(const char *message, int restore);
void onintr(int signo);
void stopsig();
void setmodes();
void restoremodes(int errcall);
int xmSelect(int seconds);
int readbyte(int seconds);
// `count` bytes into out[], each waited for up to `seconds` as readbyte waits (TIMEOUT for one that
// did not come); what the tty already holds comes in one read.
void readbytes(int *out, int count, int seconds);
void sendbyte(int c);
int writebuf(const unsigned char *buf, int count);
void flushin();
void reallyflush();
void napms(int ms);
char *sectdisp(long count, int size, int plusone);
void prtime(long sectors, long seconds, vx::FILE *fp);
void projtime(long sectors, vx::FILE *fp);
void xmdebug(const char *text);
char *stamptime();
void rtcUpdateTime();
long rtcUnixTime(long *result);
char *rtcConvUnixTime(long t);
// The message to the log (with LOGFLAG) and to the standard error stream (with TIPFLAG).
void logitarg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The message to the log only (with LOGFLAG).
void logit(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The message to the standard error stream only (with TIPFLAG).
void tlogit(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Debug line to the log (with XDEBUG).
void dlogit(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
unsigned short updcrc(int c, unsigned short crc);

// ---- send (xmodemSend.cpp)
// -----------------------------------------------------------------------
void sfile(const char *name);
int getbyte(int fd, char *ch);
long countnl(int fd);
void cpmify(const char *path);
void unix_cpm(const char *path);
int send_name(char *name);

// ---- receive (xmodemRecv.cpp)
// --------------------------------------------------------------------
int rfile(char *name);
int readbuf(int bufsize, int seconds, int tmode, int amode, long recvsectcnt, int *checksum,
            int *bufctr);
void unixify(char *name);
void cpm_unix(const unsigned char *name);
// A received name reduced to its final component; 0 when it is refused (see xmodemRecv.cpp).
int xmodemSafeName(char *name);

// The flash file system's write-back, sysSynchFs, when the boot flash provides it; else OK.
STATUS sysSynchFsCall();

// Console file transfer: the transfer state, the fatal exit, terminal set-up and restore, byte
// input and output with timeouts, the time texts, and the command with its options and log.
#include "bsp/xmodem.h"

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bsp/sysLib.h"
#include "host/os/io/fslib.h"
#include "host/os/io/iosys.h"
#include "host/os/io/tty.h"
#include "sal/shared/crc.h"

// The boot flash provides the write-back; until it is linked in, there is nothing to write back.
extern STATUS sysSynchFs() __attribute__((weak));

// Xmodem sets this back to 't' on every run, and an r or s option then stores what gettype
// returns. That is always lower case, which the comparison with 't' in sendBatch relies on.
char XMITTYPE = 't';
int RECVFLAG, SENDFLAG, BATCH, YMDMBAT, MDM7BAT, YMODEMG, CRCMODE, LONGPACK, CANCAN, NOEOT, TOOBUSY,
    TIPFLAG, DELAYFLAG, DELFLAG, LOGFLAG, XDEBUG, MOREDEBUG;
vx::FILE *LOGFP;
int ttyspeed = 9600;
// Shared scratch: Xmodem builds the log path here, and receive later overwrites it with the target
// name. Nothing may count on the log path once the log is open.
char filename[256];
unsigned char buff[1024];
int CHECKLENGTH;
long filelength;
long fileread;
int yfilesleft;
long ytotleft;
// Filled by the setjmp in Xmodem and usable only while that call is still running, so anything
// that can reach error must run beneath Xmodem.
jmp_buf xmEnv;
int ttyOptions, ttyNewOptions;
int xmFileFd = -1;

namespace {

vx::sighandler_t origSignal = SIG_DFL;
bool signalInstalled;
// Whether stopsig has changed the console (so a fatal exit must restore it).
int consoleChanged;

// The time record behind rtcUnixTime; all zero until a time-of-day service answers.
struct RtcTime {
    int32_t year, month, day, hour, minute, second;
    int pm;
} rtcTime;

void vlog(vx::FILE *fp, const char *fmt, va_list ap) {
    vx::vfprintf(fp, fmt, ap);
}

const char *const kHelp[] = {
    "Usage:  \txmodem ",
    " -[rb!rt!ra!sb!st!sa][options] filename\n",
    "Major Commands --",
    "\n\trb <-- Receive Binary",
    "\n\trt <-- Receive Text",
    "\n\tra <-- Receive Apple macintosh text",
    "\n\tsb <-- Send Binary",
    "\n\tst <-- Send Text",
    "\n\tsa <-- Send Apple macintosh text",
    "\nOptions --",
    "\n\ty  <-- Use YMODEM Batch Mode on transmit",
    "\n\tg  <-- Select YMODEM-G Mode on receive",
    "\n\tm  <-- Use MODEM7 Batch Mode on transmit",
    "\n\tk  <-- Use 1K packets on transmit",
    "\n\tc  <-- Select CRC mode on receive",
    "\n\tt  <-- Indicate a TOO BUSY Unix system",
    "\n\td  <-- Delete xmodem.log file before starting",
    "\n\tl  <-- (ell) Turn OFF Log File Entries",
    "\n\tx  <-- Include copious debugging information in log file",
    "\n\tp  <-- Use with SunOS tip ~C command",
    "\n\tw  <-- Wait before initial handshake",
    "\n\te  <-- Supress EOT confirmation",
    "\n\tn  <-- Allow mid-transfer CAN-CAN aborts",
    "\n",
};

// Splits seconds into hours, minutes and seconds and prints the non-zero parts.
void printParts(long s, vx::FILE *fp) {
    // For example, 3725 seconds gives 5 seconds, then 62 % 60 = 2 minutes and 62 / 60 = 1 hour.
    // Zero seconds prints nothing at all.
    int secs = static_cast<int>(s % 60);
    s /= 60;
    int mins = static_cast<int>(s % 60);
    s /= 60;
    int hours = static_cast<int>(s % 24);
    const struct {
        int value;
        const char *unit;
    } parts[] = {{hours, "hour"}, {mins, "minute"}, {secs, "second"}};
    for (const auto &p : parts)
        if (p.value != 0) vx::fprintf(fp, "%d %s%c ", p.value, p.unit, p.value != 1 ? 's' : ' ');
}

void waitSeconds(int seconds) {
    // taskDelay counts clock ticks, hence the multiplication by the tick rate.
    taskDelay(seconds * sysClkRateGet());
}

}  // namespace

STATUS sysSynchFsCall() {
    // An undefined weak symbol has a null address, so the test has to come before the call.
    return sysSynchFs != nullptr ? sysSynchFs() : OK;
}

// ---- messages ----------------------------------------------------------------------------------

void logit(const char *fmt, ...) {
    if (!LOGFLAG || LOGFP == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    vlog(LOGFP, fmt, ap);
    va_end(ap);
}

void tlogit(const char *fmt, ...) {
    if (!TIPFLAG) return;
    va_list ap;
    va_start(ap, fmt);
    vlog(vx::stderrFp(), fmt, ap);
    va_end(ap);
}

void logitarg(const char *fmt, ...) {
    va_list ap;
    // The argument list is started afresh for each destination, because vfprintf leaves a va_list
    // used up.
    if (LOGFLAG && LOGFP != nullptr) {
        va_start(ap, fmt);
        vlog(LOGFP, fmt, ap);
        va_end(ap);
    }
    if (TIPFLAG) {
        va_start(ap, fmt);
        vlog(vx::stderrFp(), fmt, ap);
        va_end(ap);
    }
}

void dlogit(const char *fmt, ...) {
    // LOGFLAG is not tested here: Xmodem turns it on whenever XDEBUG is set, so the log is open by
    // the time debug lines matter.
    if (!XDEBUG || LOGFP == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    vlog(LOGFP, fmt, ap);
    va_end(ap);
}

void xmdebug(const char *text) {
    if (XDEBUG && LOGFP != nullptr) vx::fprintf(LOGFP, "DEBUG: '%s'\n", text);
}

// ---- fatal exit and terminal control -----------------------------------------------------------

void error(const char *message, int restore) {
    // The console comes back first, so the message is printed under the saved options. The
    // argument 1 matters: with 0, a failing restore would call error again.
    if (restore) restoremodes(1);
    vx::fprintf(vx::stderrFp(), "\r\n%s\n", message);
    if ((LOGFLAG || XDEBUG) && LOGFP != nullptr) {
        vx::fprintf(LOGFP, "XMODEM Fatal Error:  %s\n", message);
        vx::fclose(LOGFP);
        // Cleared so that the recovery branch in Xmodem does not close the same stream a second
        // time.
        LOGFP = nullptr;
    }
    // Control continues at the setjmp in Xmodem, which then returns -1. The frames in between are
    // simply dropped, so an open data file must be in xmFileFd for the recovery branch to close
    // it.
    longjmp(xmEnv, -1);
}

// SIGTERM handler from setmodes until restoremodes. It leaves through error and does not return,
// so the interrupted transfer is not resumed.
void onintr(int) {
    error("Kill signal; bailing out", 1);
}

void stopsig() {
    // The options must be read before they are changed, since restoremodes writes back exactly
    // this value. The tty driver's monitor trap reacts to Control-X, the same byte as CAN; with
    // the bit left on, an operator's cancel would trigger the trap and not reach the transfer.
    ttyOptions = vx::ioctl(0, FIOGETOPTIONS, 0);
    ttyNewOptions = ttyOptions & ~OPT_MON_TRAP;
    vx::ioctl(0, FIOSETOPTIONS, ttyNewOptions);
}

void setmodes() {
    waitSeconds(2);
    // Raw mode switches off echo, line editing, CR/LF conversion and XON/XOFF handling, all of
    // which would alter or swallow packet bytes. It replaces the whole option set, including what
    // stopsig wrote.
    vx::ioctl(0, FIOSETOPTIONS, OPT_RAW);
    // A failed flush is only reported; the transfer still goes ahead.
    if (vx::ioctl(0, FIOFLUSH, 0) == ERROR) {
        logit("Can't flush terminal queue\n");
        tlogit("Can't flush terminal queue\n");
    }
    // The previous handler is kept for restoremodes, and signalInstalled tells that there is one
    // to put back.
    origSignal = vx::signal(SIGTERM, onintr);
    signalInstalled = true;
}

// With errcall 0 a failure is a fatal exit of its own; that exit runs restoremodes(1), which
// reports the failure once more as text and goes on, so the two calls never loop.
void restoremodes(int errcall) {
    // Needs an earlier stopsig in the same run, otherwise ttyOptions does not hold this console's
    // settings.
    if (vx::ioctl(0, FIOSETOPTIONS, ttyOptions) == ERROR) {
        if (!errcall) {
            // error does not come back, so the handler is reset before the call. Clearing the flag
            // makes the nested restoremodes(1) leave it alone.
            if (signalInstalled) {
                vx::signal(SIGTERM, origSignal);
                signalInstalled = false;
            }
            error("RESET - Can't restore normal TTY Params", 1);
        }
        vx::printf("RESET - Can't restore normal TTY Params\n");
    }
    if (signalInstalled) {
        vx::signal(SIGTERM, origSignal);
        signalInstalled = false;
    }
}

// ---- line primitives ---------------------------------------------------------------------------

// Waits up to `seconds` for input on standard input: 1 ready, 0 timeout. A failing wait is a
// fatal error, never taken for readiness.
int xmSelect(int seconds) {
    // The wait is passed in clock ticks, not seconds.
    int ready = vx::ioctl(0, FIOSELECT, seconds * sysClkRateGet());
    if (ready == ERROR) error("Read error on stream", 1);
    return ready;
}

void readbytes(int *out, int count, int seconds) {
    // Each pass stores either the bytes read or one TIMEOUT, so out[] always ends up with exactly
    // count entries. With count 10 and only 8 bytes waiting, the first pass takes 8; if nothing
    // more comes, entries 8 and 9 each become TIMEOUT after a wait of their own, so a silent line
    // can cost count times seconds.
    for (int i = 0; i < count;) {
        int n = 0;
        char got[8];
        if (xmSelect(seconds) != 0) {
            // Never asks for more than the caller still wants, so bytes beyond count stay in the
            // tty for the next read.
            n = vx::read(0, got, static_cast<size_t>(std::min<int>(count - i, sizeof got)));
            if (n == ERROR) error("Read error on stream", 1);
            // At 0 the far end has gone: nothing will come within the wait.
            if (n == 0) waitSeconds(seconds);
        }
        if (n == 0) {
            dlogit("DEBUG: readbyte TIMEOUT after %d seconds\n", seconds);
            out[i++] = TIMEOUT;
            continue;
        }
        for (int k = 0; k < n; ++k) {
            dlogit("DEBUG: readbyte %02xh\n", got[k] & 0xff);
            // The mask keeps data apart from TIMEOUT: where char is signed, a received 0xFF would
            // otherwise be stored as -1.
            out[i++] = got[k] & 0xff;
        }
    }
}

int readbyte(int seconds) {
    int c;
    readbytes(&c, 1, seconds);
    return c;
}

void sendbyte(int c) {
    char ch = static_cast<char>(c);
    dlogit("DEBUG: sendbyte %02xh\n", c & 0xff);
    // A short write counts as a failure too; nothing is retried.
    if (vx::write(1, &ch, 1) != 1) error("Write error on stream", 1);
}

int writebuf(const unsigned char *buf, int count) {
    dlogit("DEBUG: writebuf (%d bytes)\n", count);
    if (vx::write(1, reinterpret_cast<const char *>(buf), static_cast<size_t>(count)) != count)
        error("Write error on stream", 1);
    return count;
}

void flushin() {
    // Discards received input only; output still queued for the far end is kept.
    vx::ioctl(0, FIORFLUSH, 0);
}

void reallyflush() {
    dlogit("DEBUG: Waiting for line to clear\n");
    flushin();
    // Ends only after a full second of silence, so a sender that keeps talking holds the caller
    // here.
    while (readbyte(1) != TIMEOUT) {
    }
    dlogit("DEBUG: Line is clear\n");
}

void napms(int ms) {
    if (ms == 0) return;
    dlogit("DEBUG: napping for %d ms\n", ms);
    // The division rounds down to whole ticks. At 60 ticks a second, 100 ms becomes 6 ticks, while
    // 10 ms becomes 0 and merely yields the processor.
    taskDelay(ms * sysClkRateGet() / 1000);
}

// ---- time texts --------------------------------------------------------------------------------

char *sectdisp(long count, int size, int plusone) {
    // The result lives in a static buffer that the next call overwrites, so two results cannot be
    // used in one print call.
    static char text[32];
    // Counts are in 128-byte sectors, and a larger packet covers 8 of them. For size 1024 and
    // count 8 with plusone, count becomes 16 and the text is "9-16". A zero count is printed as
    // plain "0", not as a range starting at -7.
    if (plusone) count += size == 128 ? 1 : 8;
    if (size == 128 || count == 0)
        std::snprintf(text, sizeof text, "%ld", count);
    else
        std::snprintf(text, sizeof text, "%ld-%ld", count - 7, count);
    return text;
}

void prtime(long sectors, long seconds, vx::FILE *fp) {
    if (sectors == 0) return;
    long s = seconds < 0 ? 0 : seconds;
    // Sectors are 128 bytes: 100 sectors in 10 seconds give 1280 characters a second. Zero or
    // negative time skips the division and leaves rate at 0, which also suppresses the rate line
    // below.
    long rate = s > 0 ? sectors * 128 / s : 0;
    vx::fprintf(fp, "%ld Sectors Transfered in ", sectors);
    if (rate == 0)
        vx::fprintf(fp, "0 seconds");
    else
        printParts(s, fp);
    vx::fprintf(fp, "\n");
    if (rate != 0)
        vx::fprintf(fp, "Transfer Rate = %d Characters per Second\n", static_cast<int>(rate));
}

void projtime(long sectors, vx::FILE *fp) {
    if (sectors == 0) return;
    // At 9600, 100 sectors give 142200 / 9600 = 14, plus 1, so 15 seconds. The added second keeps
    // the estimate from being zero, for which printParts would print nothing. ttyspeed is the
    // divisor and must not be 0.
    long s = sectors * 1422 / ttyspeed + 1;
    vx::fprintf(fp, "Estimated transmission time ");
    printParts(s, fp);
    vx::fprintf(fp, "\n");
}

// Reads the time of day into the record. The service's result is not looked at: on this board no
// time-of-day hooks are installed, so it fails and the record keeps its previous values.
void rtcUpdateTime() {
    sysTodGet(&rtcTime.year, &rtcTime.month, &rtcTime.day, &rtcTime.hour, &rtcTime.minute,
              &rtcTime.second);
    rtcTime.pm = rtcTime.hour >= 13;
}

long rtcUnixTime(long *result) {
    static const int monthToDay[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    rtcUpdateTime();
    int32_t year = rtcTime.year;
    // The arithmetic takes year as years since 1980 and counts the leap days of the years already
    // completed: year 0 gives 494 - 494 = 0, year 1 gives 495 - 494 = 1 for 1980 itself, and year
    // 5 gives 2.
    int32_t leap = (year + 1979) / 4 - 494;
    // Months 1-12 and days 1-31 from the service; a zero record counts as day 0 of the year.
    int32_t yday = 0;
    if (rtcTime.month >= 1 && rtcTime.month <= 12) {
        yday = monthToDay[rtcTime.month - 1] + rtcTime.day;
        // The current year's own leap day counts only from March on. Testing every fourth year is
        // correct from 1901 to 2099, as 2000 was a leap year.
        if (rtcTime.month > 2 && (year + 1980) % 4 == 0) ++yday;
    }
    int32_t hour = rtcTime.hour;
    if (rtcTime.pm && hour != 12 && hour < 12) hour += 12;
    // 315532800 is 1 January 1980 in Unix time. The unsigned sum wraps on purpose-sized terms such
    // as yday - 1 = -1, which then takes one day off: an all-zero record yields 315446400,
    // midnight at the start of 31 December 1979.
    uint32_t t = 315532800u + 31536000u * static_cast<uint32_t>(year) +
                 86400u * static_cast<uint32_t>(leap) + 86400u * static_cast<uint32_t>(yday - 1) +
                 3600u * static_cast<uint32_t>(hour) + 60u * static_cast<uint32_t>(rtcTime.minute) +
                 static_cast<uint32_t>(rtcTime.second);
    long value = static_cast<int32_t>(t);
    if (result != nullptr) *result = value;
    return value;
}

char *rtcConvUnixTime(long t) {
    // Static buffer, overwritten by the next call and shared with the callers of stamptime. The
    // text ends in a newline, which the log header in Xmodem depends on.
    static char text[40];
    static const int monthToDay[] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
    static const int monthToDayLeap[] = {31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};
    static const char *const days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char *const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    long daysSince = t / 86400;
    long secs = t % 86400;
    // Division truncates toward zero, so a time before 1970 needs this step back: t = -1 gives day
    // 0 and second -1, corrected to day -1 and second 86399, or 23:59:59 on 31 December 1969.
    if (secs < 0) {
        secs += 86400;
        --daysSince;
    }
    // Day 0, 1 January 1970, was a Thursday, hence the order of the name table. Adding 7 keeps
    // negative days in range: day -1 gives index 6, "Wed".
    int weekday = static_cast<int>(((daysSince % 7) + 7) % 7);
    // Four-year cycles from 1 January 1969 (a leap year is the fourth of each cycle).
    long d = daysSince + 365;
    // A cycle is 4 * 365 + 1 = 1461 days. The correction below again rounds toward the past for
    // negative values.
    long cycle = d / 1461;
    long rest = d % 1461;
    if (rest < 0) {
        rest += 1461;
        --cycle;
    }
    int yearInCycle = static_cast<int>(rest / 365);
    // The last day of a cycle has rest 1460, and 1460 / 365 = 4 would name a fifth year. Held at
    // 3, it becomes day 365 of the leap year, which is 31 December.
    if (yearInCycle == 4) yearInCycle = 3;
    long yday = rest - 365L * yearInCycle;
    int year = static_cast<int>(1969 + cycle * 4 + yearInCycle);
    const int *table = year % 4 == 0 ? monthToDayLeap : monthToDay;
    // The tables hold the days elapsed at the end of each month, and yday counts from 0. For yday
    // 59 an ordinary year gives 1 March (59 - 59 + 1), a leap year 29 February (59 - 31 + 1).
    int month = 0;
    while (month < 11 && yday >= table[month]) ++month;
    int mday = static_cast<int>(yday - (month > 0 ? table[month - 1] : 0)) + 1;
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d\n", days[weekday],
                  months[month], mday, static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60), year);
    return text;
}

char *stamptime() {
    return rtcConvUnixTime(rtcUnixTime(nullptr));
}

// XMODEM-CRC over one more byte (its low 8 bits).
unsigned short updcrc(int c, unsigned short crc) {
    const uint8_t byte = static_cast<uint8_t>(c);
    // The caller keeps the running value: each result is passed back in with the next byte.
    return _shr_crc16_xmodem(crc, &byte, 1);
}

// ---- the command -------------------------------------------------------------------------------

void xmhelp() {
    for (const char *line : kHelp) vx::fprintf(vx::stderrFp(), "%s", line);
}

char gettype(int c) {
    switch (c) {
        case 't':
        case 'T':
            return 't';
        case 'b':
        case 'B':
            return 'b';
        case 'a':
        case 'A':
            return 'a';
        default:
            // Also reached when the option word ends right after r or s, as the terminating 0 is
            // passed in. error does not return, so the parser never steps past the end of the
            // word.
            error("Invalid Send/Receive Parameter - not t or b", consoleChanged);
    }
}

const char *prtype(int type) {
    switch (type) {
        case 't':
        case 'T':
            return "text";
        case 'b':
        case 'B':
            return "binary";
        case 'a':
        case 'A':
            return "apple";
        default:
            // An empty string, not null, so the result can go straight into a %s.
            return "";
    }
}

void getspeed() {
    // The line is not queried; projtime simply assumes this rate.
    ttyspeed = 9600;
}

namespace {

void fatal(const char *message) {
    // The console is restored only once stopsig has run; before that, ttyOptions could still hold
    // the value of an earlier run.
    error(message, consoleChanged);
}

// Letters are read left to right and dashes are skipped anywhere. In "-rbk" the r takes b as its
// type, then k selects long packets. Position matters for t: in "rt" it is the type, in "rbt" it
// sets TOOBUSY.
void parseOptions(const char *word) {
    bool firstX = true;
    for (const char *p = word; *p != 0; ++p) {
        switch (*p) {
            case '-':
                break;
            case 'c':
            case 'C':
                CRCMODE = 1;
                break;
            case 'd':
            case 'D':
                DELFLAG = 1;
                break;
            case 'e':
            case 'E':
                NOEOT = 1;
                break;
            case 'g':
            case 'G':
                YMDMBAT = YMODEMG = CANCAN = CRCMODE = 1;
                break;
            case 'k':
            case 'K':
                LONGPACK = 1;
                break;
            case 'l':
            case 'L':
                LOGFLAG = 0;
                break;
            case 'm':
            case 'M':
                BATCH = MDM7BAT = 1;
                break;
            case 'n':
            case 'N':
                CANCAN = 1;
                break;
            case 'p':
            case 'P':
                TIPFLAG = 1;
                break;
            case 'r':
            case 'R':
                RECVFLAG = 1;
                XMITTYPE = gettype(*++p);
                break;
            case 's':
            case 'S':
                SENDFLAG = 1;
                XMITTYPE = gettype(*++p);
                break;
            case 't':
            case 'T':
                TOOBUSY = 1;
                break;
            case 'w':
            case 'W':
                DELAYFLAG = 1;
                break;
            case 'x':
            case 'X':
                // The first x turns on XDEBUG and a further one in the same word turns on
                // MOREDEBUG.
                if (firstX)
                    XDEBUG = 1;
                else
                    MOREDEBUG = 1;
                firstX = false;
                break;
            case 'y':
            case 'Y':
                BATCH = YMDMBAT = 1;
                break;
            default:
                vx::fprintf(vx::stderrFp(), "Invalid Flag %c ignored\n", *p);
                break;
        }
        if (*p == 0) break;  // a type letter was missing: gettype has already failed
    }
}

bool fileExists(const char *name, long *size) {
    struct vx::stat st;
    // *size is left unset on failure, so callers may use it only after a true result.
    if (vx::stat(name, &st) != OK) return false;
    if (size != nullptr) *size = static_cast<long>(st.st_size);
    return true;
}

void receive(int argc, char **words) {
    // Only the option word was given, so no target name is known and a batch receive is set up.
    if (argc == 2) {
        if (!CRCMODE && !MDM7BAT) CRCMODE = 1;
        vx::fprintf(vx::stderrFp(), "Ready for BATCH RECEIVE");
        vx::fprintf(vx::stderrFp(), " in %s mode\n", prtype(XMITTYPE));
        if (!TIPFLAG) vx::fprintf(vx::stderrFp(), "Send several Control-X characters to cancel\n");
        logit("Batch Receive Started");
        logit(" in %s mode\n", prtype(XMITTYPE));
        std::strcpy(filename, "xmodem.in");
    } else {
        const char *name = words[2];
        // Keeps the strcpy below within the buffer: up to 255 characters fit with the terminator,
        // 256 are refused.
        if (std::strlen(name) >= sizeof filename) fatal("Can't create file for receive");
        if (fileExists(name, nullptr)) {
            logit("Warning -- Target File Exists and is Being Overwritten\n");
            vx::fprintf(vx::stderrFp(), "Warning -- Target File Exists and is Being Overwritten\n");
        }
        vx::fprintf(vx::stderrFp(), "Ready to RECEIVE File %s", name);
        vx::fprintf(vx::stderrFp(), " in %s mode\n", prtype(XMITTYPE));
        if (!TIPFLAG) vx::fprintf(vx::stderrFp(), "Send several Control-X characters to cancel\n");
        logit("Receiving in %s mode\n", prtype(XMITTYPE));
        std::strcpy(filename, name);
    }
    // The wait comes before setmodes, whose flush then discards whatever arrived in the meantime.
    if (DELAYFLAG) waitSeconds(15);
    setmodes();
    // Repeats until rfile returns 0. A fatal error inside it jumps straight to Xmodem and skips
    // the clean-up below, which is why error restores the console itself.
    while (rfile(filename)) {
    }
    flushin();
    restoremodes(0);
}

void sendBatch(int argc, char **words) {
    if (YMDMBAT) {
        yfilesleft = 0;
        ytotleft = 0;
        // The totals must be complete before the first sfile call. Files that cannot be found are
        // left out here just as the sending loop skips them.
        for (int i = 2; i < argc; ++i) {
            long size;
            if (!fileExists(words[i], &size)) continue;
            ++yfilesleft;
            ytotleft += size;
            // Text mode adds what countnl reports for the file. One that cannot be opened still
            // counts with its plain size.
            if (XMITTYPE == 't') {
                int fd = vx::open(words[i], vx::O_RDONLY, 0);
                if (fd >= 0) {
                    ytotleft += countnl(fd);
                    vx::close(fd);
                }
            }
        }
        dlogit("DEBUG YMODEM file count: %d, %ld bytes\n", yfilesleft, ytotleft);
        vx::fprintf(vx::stderrFp(), "Ready to YMODEM BATCH SEND");
        vx::fprintf(vx::stderrFp(), " in %s mode\n", prtype(XMITTYPE));
        logit("YMODEM Batch Send Started");
        logit(" in %s mode\n", prtype(XMITTYPE));
    } else if (MDM7BAT) {
        vx::fprintf(vx::stderrFp(), "Ready to MODEM7 BATCH SEND");
        vx::fprintf(vx::stderrFp(), " in %s mode\n", prtype(XMITTYPE));
        logit("MODEM7 Batch Send Started");
        logit(" in %s mode\n", prtype(XMITTYPE));
    }
    if (!TIPFLAG) vx::fprintf(vx::stderrFp(), "Send several Control-X characters to cancel\n");
    if (DELAYFLAG) waitSeconds(15);
    setmodes();
    for (int i = 2; i < argc; ++i) {
        // A missing file is reported and passed over, so the rest of the batch still goes out.
        if (!fileExists(words[i], nullptr)) {
            logit("\nFile %s not found\n", words[i]);
            tlogit("\nFile %s not found\n", words[i]);
            continue;
        }
        sfile(words[i]);
    }
    // Runs once after the last file, even if none was found; a YMODEM receiver expects a closing
    // block with an empty file name.
    sfile("");
    flushin();
    restoremodes(0);
    logit("Batch Send Complete\n");
    tlogit("Batch Send Complete\n");
}

void sendOne(char **words) {
    // Present because Xmodem refuses a send without a file name. Without a batch option, further
    // names are not looked at.
    const char *name = words[2];
    long size;
    if (!fileExists(name, &size)) fatal("Can't find requested file");
    vx::fprintf(vx::stderrFp(), "File %s Ready to SEND", name);
    vx::fprintf(vx::stderrFp(), " in %s mode\n", prtype(XMITTYPE));
    // The added 1 covers a partly filled last unit, so exact multiples come out one higher: 1280
    // bytes show as 2K and 11 sectors. An empty file counts as 1 sector, so projtime still prints.
    vx::fprintf(vx::stderrFp(), "Estimated File Size %ldK, %ld Sectors, %ld Bytes\n",
                size / 1024 + 1, size / 128 + 1, size);
    projtime(size / 128 + 1, vx::stdoutFp());
    // Packets are written directly to descriptor 1, past the stream's buffer; text still held
    // there could otherwise come out in the middle of the transfer.
    vx::fflush(vx::stdoutFp());
    if (!TIPFLAG) vx::fprintf(vx::stderrFp(), "Send several Control-X characters to cancel\n");
    logit("Sending in %s mode\n", prtype(XMITTYPE));
    setmodes();
    sfile(name);
    flushin();
    restoremodes(0);
}

}  // namespace

int Xmodem(int count, char **words) {
    // Volatile: read again after a fatal exit jumps back here.
    volatile int argc = count + 1;
    // The state is global and survives between runs, so options of the previous command would
    // otherwise carry over.
    XMITTYPE = 't';
    XDEBUG = MOREDEBUG = RECVFLAG = SENDFLAG = BATCH = CRCMODE = DELFLAG = LOGFLAG = LONGPACK = 0;
    MDM7BAT = YMDMBAT = TOOBUSY = TIPFLAG = DELAYFLAG = NOEOT = CANCAN = YMODEMG = 0;
    consoleChanged = 0;
    // This and LOGFP must be reset before the setjmp, as the recovery branch closes whatever they
    // still refer to.
    xmFileFd = -1;
    signalInstalled = false;
    LOGFP = nullptr;
    vx::fprintf(vx::stderrFp(), "XMODEM Version %s", XMODEM_VERSION);
    vx::fprintf(vx::stderrFp(), " -- vxWorks File Transfer Facility\n");
    // Must come before the first call that can reach error. A non-zero result means a fatal exit
    // has jumped here, with the console already restored if it had been changed.
    if (setjmp(xmEnv) != 0) {
        if (LOGFP != nullptr) {
            vx::fclose(LOGFP);
            LOGFP = nullptr;
        }
        if (xmFileFd >= 0) {
            vx::close(xmFileFd);
            xmFileFd = -1;
        }
        vx::fflush(vx::stdoutFp());
        return -1;
    }
    if (argc == 1) {
        xmhelp();
        return -1;
    }
    // stopsig and the flag come before the parsing, because a bad type letter is already fatal and
    // must then restore the console.
    stopsig();
    consoleChanged = 1;
    parseOptions(words[1]);
    // Debug lines go only to the log, so asking for them forces it open.
    if (XDEBUG) LOGFLAG = 1;
    if (LOGFLAG) {
        std::snprintf(filename, sizeof filename, "/%s", XMODEM_LOG_NAME);
        LOGFP = vx::fopen(filename, DELFLAG ? "w" : "a");
        if (LOGFP == nullptr) fatal("XMODEM Fatal Error- Can't Open Log File");
        vx::fprintf(LOGFP, "\n++++++++  %s", stamptime());
        vx::fprintf(LOGFP, "XMODEM Version %s\n", XMODEM_VERSION);
        vx::fprintf(LOGFP, "Command line: %s %s", "Xmodem", words[1]);
        for (int i = 2; i < argc; ++i) vx::fprintf(LOGFP, " %s", words[i]);
        vx::fprintf(LOGFP, "\n");
    }
    getspeed();
    // These checks follow the opening of the log so that their messages are recorded there as
    // well.
    if (RECVFLAG && SENDFLAG)
        fatal("XMODEM Fatal Error- Both Send and Receive Functions Specified");
    if (MDM7BAT && (YMDMBAT || YMODEMG))
        fatal("XMODEM Fatal Error - Both YMODEM and MODEM7 Batch Protocols Specified");
    if (!RECVFLAG && !SENDFLAG)
        fatal("XMODEM Fatal Error - Either Send or Receive Function must be chosen!");
    if (SENDFLAG && argc == 2) fatal("XMODEM Fatal Error - No file specified to send");

    if (RECVFLAG)
        receive(argc, words);
    else if (BATCH)
        sendBatch(argc, words);
    else
        sendOne(words);

    // Reached only on normal completion; a fatal exit closes the log on its own path.
    if (LOGFP != nullptr) {
        vx::fclose(LOGFP);
        LOGFP = nullptr;
    }
    waitSeconds(2);
    return 0;
}

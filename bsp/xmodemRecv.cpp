// Console file transfer, the receiving side: one file per call, XMODEM with 128- or 1,024-byte
// blocks and either check, a YMODEM header block that names the file, a MODEM7 file name sent
// character by character, and YMODEM-G streaming.
//
// A name that the sender chooses is reduced to its final component and must then be a plain
// name of this device (no device prefix, no "..", no control characters, at most 255
// characters); any other name is refused like a file that cannot be created.
#include <cstdio>
#include <cstring>

#include "bsp/xmodem.h"
#include "host/os/io/fslib.h"
#include "host/os/io/iosys.h"
#include "sal/shared/crc.h"

namespace {

void sendCans(int n) {
    for (int i = 0; i < n; ++i) sendbyte(CAN);
}

void timeReport(long sectors, long seconds) {
    if (LOGFLAG && LOGFP != nullptr) prtime(sectors, seconds, LOGFP);
    if (TIPFLAG) prtime(sectors, seconds, vx::stderrFp());
}

void refuseName() {
    sendCans(3);
    error("Can't create file for receive", 1);
}

// The date as the C library's ctime writes it ("Thu Jan  1 00:00:00 1970\n").
const char *ctimeText(long t) {
    static char text[32];
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    vx::localtime_r(&tt, &tm);
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d\n", days[tm.tm_wday % 7],
                  months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900);
    return text;
}

int createFile(const char *name) {
    int fd = vx::creat(name, 0644);
    if (fd < 0) refuseName();
    xmFileFd = fd;
    return fd;
}

void dropFile(int fd, const char *name) {
    vx::close(fd);
    xmFileFd = -1;
    vx::remove(name);
}

}  // namespace

int xmodemSafeName(char *name) {
    const char *base = std::strrchr(name, '/');
    if (base != nullptr) std::memmove(name, base + 1, std::strlen(base + 1) + 1);
    size_t len = std::strlen(name);
    if (len == 0 || len > 255) return 0;
    if (std::strstr(name, "..") != nullptr || std::strchr(name, ':') != nullptr) return 0;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f) return 0;
    }
    return 1;
}

void unixify(char *name) {
    for (char *p = name; *p != 0; ++p) {
        if (*p == '/') *p = ':';
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    size_t len = std::strlen(name);
    if (len > 0 && name[len - 1] == '.') name[len - 1] = 0;
}

void cpm_unix(const unsigned char *name) {
    char c11[11];
    for (int i = 0; i < 11; ++i) {
        char c = static_cast<char>(name[i] & 0x7f);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '/') c = ':';
        c11[i] = c;
    }
    if (c11[0] == ' ' || c11[0] == 0) error("Null file name in MODEM7 batch receive", 1);
    int n = 0;
    for (int i = 0; i < 8 && c11[i] != ' '; ++i) filename[n++] = c11[i];
    if (c11[8] != ' ' || c11[9] != ' ' || c11[10] != ' ') filename[n++] = '.';
    for (int i = 8; i < 11 && c11[i] != ' '; ++i) filename[n++] = c11[i];
    filename[n] = 0;
}

int readbuf(int bufsize, int seconds, int tmode, int amode, long recvsectcnt, int *checksum,
            int *bufctr) {
    char inbuf[1024];
    int count = 0, got = 0;
    unsigned short crc = 0;
    unsigned sum = 0;
    bool subSeen = false;
    while (got < bufsize) {
        if (xmSelect(seconds) == 0) return TIMEOUT;
        int n = vx::read(0, inbuf, static_cast<size_t>(bufsize - got));
        if (n == ERROR) error("Read error on stream", 1);
        if (n == 0) return TIMEOUT;  // the far end has gone
        dlogit("DEBUG: readbuf--read %d characters\n", n);
        // The check covers every byte received, kept or not: one pass over what this read got.
        if (CRCMODE) crc = _shr_crc16_xmodem(crc, reinterpret_cast<const uint8_t *>(inbuf), n);
        for (int i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(inbuf[i]);
            ++fileread;
            if (MOREDEBUG) dlogit("DEBUG: character read %02xh\n", c);
            if (!CRCMODE) sum += c;
            if (CHECKLENGTH && fileread > filelength) continue;
            if (!tmode && !amode) {
                buff[count++] = c;
                continue;
            }
            if (subSeen) continue;
            if (c == SUB) {
                subSeen = true;
                continue;
            }
            if (c == 0 || (tmode && c == '\r')) continue;
            buff[count++] = amode && c == '\r' ? '\n' : static_cast<unsigned char>(c & 0x7f);
        }
        got += n;
        int missing = bufsize - got;
        if (missing > 0 && !TOOBUSY) napms((missing < 100 ? missing : 100) * 9000 / ttyspeed);
    }
    if (CHECKLENGTH && fileread >= filelength && LOGFLAG)
        logit("File end from YMODEM length found in sector %s\n",
              sectdisp(recvsectcnt, bufsize, 1));
    *checksum = CRCMODE ? crc : static_cast<int>(sum & 0xff);
    *bufctr = count;
    return 0;
}

namespace {

// The block's check as sent: two bytes, high first, with CRCMODE, else one; -1 on a timeout.
int readCheck() {
    if (CRCMODE) {
        int check[2];
        readbytes(check, 2, 3);
        if (check[0] < 0 || check[1] < 0) return -1;
        return check[0] << 8 | check[1];
    }
    return readbyte(3);
}

void sendStart(int withK) {
    if (YMODEMG) {
        sendbyte(GCHR);
    } else if (CRCMODE) {
        sendbyte(CRCCHR);
        if (withK) sendbyte(KCHR);
    } else {
        sendbyte(NAK);
    }
}

// One file's reception as it goes: what the protocol states below share.
struct Receiver {
    char *name;
    int tmode, amode;
    long recvsectcnt = 0;
    int wait = 1, errors = 0, attempts = 0, lastsect = 0, bufsize = 128;
    int fd = -1, created = 0, fatal = 0, canIgnored = 0;
    long start = 0;
    // The current block's outcome: an error to recover from, and whether it was a lone EOT.
    int err = 0, wasEot = 0;
};

// What a state leaves the transfer in.
enum class Step { more, fileEnd, batchEnd };

// A block's first byte: SOH, STX, EOT, TIMEOUT, an ACK before the first block (MODEM7) or a CAN
// that is still heeded; other bytes are line noise. An EOT is answered with a NAK and must come
// twice (a lone one is noise, or the start of what follows it); fileEnd when the file has ended.
Step awaitBlockStart(Receiver &r, int *first) {
    int c;
    for (;;) {
        c = readbyte(r.wait);
        if (c == SOH || c == STX || c == EOT || c == TIMEOUT) break;
        if (c == ACK && r.recvsectcnt == 0) break;
        if (c == CAN && !r.canIgnored) break;
    }
    if (c == EOT) {
        if (NOEOT) return Step::fileEnd;
        flushin();
        sendbyte(NAK);
        int next = readbyte(5);
        if (next == EOT) return Step::fileEnd;
        logitarg("Spurious EOT detected; ignored\n");
        if (next == SOH || next == STX || next == TIMEOUT || (next == ACK && r.recvsectcnt == 0) ||
            (next == CAN && !r.canIgnored)) {
            c = next;
        } else {
            c = 0;
            r.err = 1;
            r.wasEot = 1;
        }
    }
    *first = c;
    return Step::more;
}

// A CAN: a second one cancels the transfer (and the partial file); a single one is an error.
void onCancel(Receiver &r) {
    if ((readbyte(3) & 0x7f) == CAN) {
        if (r.created) {
            dropFile(r.fd, r.name);
            error("Reception Canceled by CAN-CAN; partial file deleted", 1);
        }
        error("Reception Canceled by CAN-CAN", 1);
    }
    logitarg("Received single CAN character\n");
    r.err = 1;
}

// An ACK before the first block: a MODEM7 file name, character by character, each acknowledged,
// then its checksum; batchEnd when an EOT comes in its place (the batch is over).
Step onModem7Name(Receiver &r) {
    logitarg("MODEM7 Batch Protocol\n");
    unsigned char cpmName[12];
    int sum = 0;
    for (int i = 0; i < 11 && !r.err; ++i) {
        int ch = readbyte(3);
        if (ch == CAN) {
            if (readbyte(3) == CAN) error("Program Canceled by CAN-CAN", 1);
            logitarg("Received single CAN character in MODEM7 filename\n");
            r.err = 1;
        } else if (ch == EOT && i == 0) {
            sendbyte(ACK);
            logitarg("MODEM7 Batch Receive Complete\n");
            return Step::batchEnd;
        } else if (ch == TIMEOUT) {
            logitarg("Timeout waiting for MODEM7 filename character\n");
            r.err = 1;
        } else if (ch == BAD_NAME) {
            logitarg("Error during MODEM7 filename transfer\n");
            r.err = 1;
        } else {
            cpmName[i] = static_cast<unsigned char>(ch);
            sum += ch;
            sendbyte(ACK);
        }
    }
    if (!r.err && readbyte(3) != SUB) {
        logitarg("Length error in MODEM7 filename\n");
        r.err = 1;
    }
    if (r.err) return Step::more;
    sendbyte((sum + SUB) & 0xff);
    if (readbyte(15) != ACK) {
        logitarg("Checksum error in MODEM7 filename\n");
        r.err = 1;
        return Step::more;
    }
    xmdebug("MODEM7 file name OK");
    cpmName[11] = 0;
    cpm_unix(cpmName);
    if (r.name != filename) std::strcpy(r.name, filename);
    if (!xmodemSafeName(r.name)) refuseName();
    BATCH = 1;
    logitarg("MODEM7 file name: %s\n", r.name);
    r.errors = 0;
    taskDelay(2 * sysClkRateGet());
    return Step::more;
}

// The next block in sequence: its data, its check, then the file's bytes written and the block
// acknowledged (YMODEM-G streams without ACKs, and any error there is fatal).
void onNextBlock(Receiver &r, int sectcurr) {
    dlogit("DEBUG: packet with sector number %d started\n", r.lastsect);
    long readBefore = fileread;
    int checksum = 0, bufctr = 0;
    if (readbuf(r.bufsize, 1, r.tmode, r.amode, r.recvsectcnt, &checksum, &bufctr) == TIMEOUT) {
        logitarg("Timeout while reading sector %s\n", sectdisp(r.recvsectcnt, r.bufsize, 1));
        r.err = 1;
    } else {
        int check = readCheck();
        if (check == checksum) {
            xmdebug("checksum ok");
            r.errors = 0;
            r.recvsectcnt += r.bufsize == 128 ? 1 : 8;
            if (!CANCAN) r.canIgnored = 1;
            r.lastsect = sectcurr;
            if (!r.created) {
                r.fd = createFile(r.name);
                r.created = 1;
                if (!BATCH) logitarg("File Name: %s\n", r.name);
            }
            if (vx::write(r.fd, reinterpret_cast<const char *>(buff),
                          static_cast<size_t>(bufctr)) != bufctr) {
                dropFile(r.fd, r.name);
                error("File Write Error", 1);
            }
            if (TIPFLAG && r.recvsectcnt % 32 == 0)
                vx::fprintf(vx::stderrFp(), "Sector %s received\n",
                            sectdisp(r.recvsectcnt, r.bufsize, 0));
            if (!YMODEMG) {
                flushin();
                sendbyte(ACK);
            }
        } else {
            logitarg("Checksum Error on Sector %s:  ", sectdisp(r.recvsectcnt, r.bufsize, 1));
            logitarg("sent=%x  ", check);
            logitarg("recvd=%x\n", checksum);
            r.err = 1;
        }
    }
    if (r.err) {
        fileread = readBefore;
        if (YMODEMG) r.fatal = 1;
    }
}

// The YMODEM header's attributes after the name: length, date, mode and the rest, logged; a
// length makes the reception stop at the file's end.
void takeYmodemAttributes(Receiver &r, size_t nameLen, int records) {
    char attr[1024];
    size_t attrLen = static_cast<size_t>(r.bufsize) - nameLen - 1;
    std::memcpy(attr, buff + nameLen + 1, attrLen);
    attr[attrLen] = 0;
    long length = 0;
    unsigned long mtime = 0;
    unsigned mode = 0, serial = 0;
    int filesleft = 0, filetype = 0;
    long bytesleft = 0;
    std::sscanf(attr, "%ld%lo%o%o%d%ld%d", &length, &mtime, &mode, &serial, &filesleft, &bytesleft,
                &filetype);
    dlogit("DEBUG: header info: %s\n", attr);
    logitarg("YMODEM file name: %s\n", r.name);
    fileread = 0;
    if (length == 0) {
        if (records != 0) logit("YMODEM estimated file length %d sectors\n", records);
    } else {
        filelength = length;
        CHECKLENGTH = 1;
        logitarg("YMODEM file size: %ld\n", length);
    }
    if (mtime != 0) logit("YMODEM file date: %s", ctimeText(static_cast<long>(mtime)));
    if (mode != 0) logit("YMODEM file mode: %o\n", mode);
    if (filesleft != 0) {
        logit("YMODEM %d file(s) left to receive ", filesleft);
        logit("containing %ld bytes\n", bytesleft);
        tlogit("YMODEM %d file(s) leftto receive ", filesleft);
        tlogit("containing %ld bytes\n", bytesleft);
    }
    if (serial != 0) logit("YMODEM sender's serial number: %d\n", serial);
    if (filetype != 0) logit("YMODEM file type %d\n", filetype);
}

// Block 0 before any data: the YMODEM header with the file's name, attributes, and the record
// count in its last two bytes. An empty name ends the batch (batchEnd); else the file is
// created and the data's start requested.
Step onYmodemHeader(Receiver &r) {
    logitarg("YMODEM Batch Protocol\n");
    int checksum = 0, bufctr = 0;
    if (readbuf(r.bufsize, 1, 0, 0, r.recvsectcnt, &checksum, &bufctr) == TIMEOUT) {
        logitarg("Timeout while reading filename packet\n");
        r.err = 1;
    } else if (readCheck() != checksum) {
        logitarg("checksum error on filename sector\n");
        r.err = 1;
    }
    if (r.err) {
        if (YMODEMG) r.fatal = 1;
        return Step::more;
    }
    size_t nameLen = strnlen(reinterpret_cast<const char *>(buff), static_cast<size_t>(r.bufsize));
    BATCH = 1;
    YMDMBAT = 1;
    int records = static_cast<int16_t>(buff[r.bufsize - 2] | buff[r.bufsize - 1] << 8);
    if (nameLen == 0) {
        flushin();
        sendbyte(ACK);
        logitarg("YMODEM Batch Receive Complete\n");
        return Step::batchEnd;
    }
    if (nameLen > 255) refuseName();
    std::memcpy(r.name, buff, nameLen);
    r.name[nameLen] = 0;
    // The final component only, then the local form of the name.
    const char *base = std::strrchr(r.name, '/');
    if (base != nullptr) std::memmove(r.name, base + 1, std::strlen(base + 1) + 1);
    unixify(r.name);
    if (!xmodemSafeName(r.name)) refuseName();
    takeYmodemAttributes(r, nameLen, records);
    if (!r.created) {
        r.fd = createFile(r.name);
        r.created = 1;
    }
    if (!YMODEMG) {
        flushin();
        sendbyte(ACK);
    }
    sendStart(LONGPACK);
    r.wait = 1;
    r.attempts = 0;
    return Step::more;
}

// A block (SOH: 128 bytes, STX: 1,024): its number and complement, then by its number the next
// block, the YMODEM header, a repeat of the last one (acknowledged and dropped) or a phase error.
Step onBlock(Receiver &r, int c) {
    r.bufsize = c == SOH ? 128 : 1024;
    if (r.recvsectcnt == 0) {
        if (r.bufsize == 1024) logitarg("1K packet mode chosen\n");
        r.start = rtcUnixTime(nullptr);
        r.errors = 0;
        r.wait = 5;
    }
    int sector[2];
    readbytes(sector, 2, 3);
    int sectcurr = sector[0], sectcomp = sector[1];
    if (sectcurr < 0 || sectcomp < 0 || sectcurr + sectcomp != 255) {
        logitarg("Header Sector Number Error on Sector %s\n",
                 sectdisp(r.recvsectcnt, r.bufsize, 1));
        r.err = 1;
        if (YMODEMG)
            r.fatal = 1;
        else
            reallyflush();
    } else if (sectcurr == ((r.lastsect + 1) & 0xff)) {
        onNextBlock(r, sectcurr);
    } else if (sectcurr == 0 && r.recvsectcnt == 0) {
        return onYmodemHeader(r);
    } else if (sectcurr == r.lastsect) {
        logitarg("Duplicate sector %s flushed\n", sectdisp(r.recvsectcnt, r.bufsize, 0));
        if (!YMODEMG) {
            reallyflush();
            sendbyte(ACK);
        } else {
            r.err = 1;
            r.fatal = 1;
        }
    } else {
        logitarg("Phase Error - Expected packet is %s\n", sectdisp(r.recvsectcnt, r.bufsize, 1));
        r.err = 1;
        r.fatal = 1;
    }
    return Step::more;
}

// After an error that is not fatal: during the file, the block asked for again (ten in a row are
// fatal); before it, the start asked for again, switching the check after 30 attempts and giving
// up after 60.
void recover(Receiver &r) {
    if (r.recvsectcnt) {
        if (++r.errors < 10) {
            reallyflush();
            sendbyte(NAK);
        } else {
            r.fatal = 1;
        }
        return;
    }
    if (r.wasEot) return;
    ++r.attempts;
    r.wait = r.attempts + 1;
    if (r.attempts >= 60) {
        r.fatal = 1;
    } else if (CRCMODE && MDM7BAT && !BATCH) {
        sendbyte(NAK);
    } else if (CRCMODE && r.attempts == 30 && !YMDMBAT) {
        CRCMODE = 0;
        logitarg("Sender not accepting CRC request, changing to checksum\n");
        sendbyte(NAK);
    } else if (!CRCMODE && r.attempts == 30 && !YMDMBAT) {
        CRCMODE = 1;
        logitarg("Sender not accepting checksum request, changing to CRC\n");
        sendStart(LONGPACK && !MDM7BAT);
    } else {
        sendStart(LONGPACK && !MDM7BAT);
    }
}

// A fatal error: the sender cancelled (once the file exists) and the partial file dropped.
[[noreturn]] void abortReception(Receiver &r) {
    if (!r.created) {
        reallyflush();
        error("ABORTED -- Remote system is not responding", 1);
    }
    sendCans(5);
    dropFile(r.fd, r.name);
    reallyflush();
    error("ABORTED -- Too Many Errors -- Deleting File", 1);
}

}  // namespace

int rfile(char *name) {
    Receiver r{name, XMITTYPE == 't', XMITTYPE == 'a'};
    logitarg("----\nXMODEM File Receive Function\n");
    if (CRCMODE) logitarg("CRC mode requested on command line\n");
    if (YMODEMG) logitarg("YMODEM-G mode requested on command line\n");
    BATCH = 0;
    filelength = 0;
    fileread = 0;
    CHECKLENGTH = 0;
    flushin();
    r.start = rtcUnixTime(nullptr);

    // The start request: G for YMODEM-G, C (and K for 1K blocks) for CRC, else NAK.
    if (YMODEMG)
        sendbyte(GCHR);
    else if (CRCMODE && !MDM7BAT)
        sendStart(LONGPACK);
    else
        sendbyte(NAK);

    // One block (or EOT, CAN, MODEM7 name, timeout) a turn until the file or the batch ends.
    for (;;) {
        r.err = r.wasEot = 0;
        int c = 0;
        if (awaitBlockStart(r, &c) == Step::fileEnd) break;
        Step step = Step::more;
        if (c == TIMEOUT) {
            if (r.recvsectcnt)
                logitarg("Timeout on Sector %s\n", sectdisp(r.recvsectcnt, r.bufsize, 1));
            r.err = 1;
        } else if (c == CAN) {
            onCancel(r);
        } else if (c == ACK) {
            step = onModem7Name(r);
        } else if (c == SOH || c == STX) {
            step = onBlock(r, c);
        }
        if (step == Step::batchEnd) return 0;
        if (r.err && !r.fatal) recover(r);
        if (r.fatal) abortReception(r);
    }

    // The end of the file: closed, synced, the EOT acknowledged.
    if (r.created) {
        vx::close(r.fd);
        xmFileFd = -1;
        sysSynchFsCall();
    }
    sendbyte(ACK);
    logitarg("Receive Complete\n");
    timeReport(r.recvsectcnt, rtcUnixTime(nullptr) - r.start);
    return BATCH;
}

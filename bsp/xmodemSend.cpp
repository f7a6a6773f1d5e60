// Console file transfer, the sending side: one file per call, XMODEM with 128- or 1,024-byte
// blocks, a YMODEM header block before each file of a YMODEM batch, the MODEM7 name exchange.
#include <cstdio>
#include <cstring>

#include "bsp/xmodem.h"
#include "host/os/io/fslib.h"
#include "host/os/io/iosys.h"

namespace {

int nbchr;  // bytes left in the read buffer
char *bufptr;
char readBuffer[1024];

void sendCans(int n) {
    for (int i = 0; i < n; ++i) sendbyte(CAN);
}

// A second CAN within 3 seconds of the first cancels the transfer.
void checkCanCan() {
    if ((readbyte(3) & 0x7f) == CAN) error("Send Canceled by CAN-CAN", 1);
}

void timeReport(long sectors, long seconds) {
    if (LOGFLAG && LOGFP != nullptr) prtime(sectors, seconds, LOGFP);
    if (TIPFLAG) prtime(sectors, seconds, vx::stderrFp());
}

}  // namespace

int getbyte(int fd, char *ch) {
    if (nbchr == 0) {
        nbchr = vx::read(fd, readBuffer, sizeof readBuffer);
        bufptr = readBuffer;
        if (nbchr < 0) {
            nbchr = 0;
            error("File Read Error", 1);
        }
        if (nbchr == 0) return -1;
    }
    *ch = *bufptr++;
    --nbchr;
    return 0;
}

long countnl(int fd) {
    char piece[1024];
    long count = 0;
    int n;
    while ((n = vx::read(fd, piece, sizeof piece)) > 0)
        for (int i = 0; i < n; ++i)
            if (piece[i] == '\n') ++count;
    vx::ioctl(fd, FIOSEEK, 0);
    dlogit("DEBUG: countnl--%ld newlines counted\n", count);
    return count;
}

void cpmify(const char *path) {
    const char *base = std::strrchr(path, '/');
    base = base != nullptr ? base + 1 : path;
    size_t i = 0;
    for (; base[i] != 0 && i < sizeof filename - 1; ++i) {
        char c = base[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == ':') c = '/';
        filename[i] = c;
    }
    filename[i] = 0;
}

void unix_cpm(const char *path) {
    std::memset(filename, ' ', 11);
    filename[11] = 0;
    const char *p = std::strrchr(path, '/');
    p = p != nullptr ? p + 1 : path;
    while (*p == '.') ++p;
    for (int i = 0; i < 8 && *p != 0 && *p != '.'; ++i) filename[i] = *p++;
    while (*p != 0 && *p != '.') ++p;
    while (*p == '.') ++p;
    for (int i = 8; i < 11 && *p != 0 && *p != '.'; ++i) filename[i] = *p++;
    for (int i = 0; i < 11; ++i) {
        char c = static_cast<char>(filename[i] & 0x7f);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == ':') c = '/';
        filename[i] = c;
    }
    dlogit("DEBUG: File %s sent as %s\n", path, filename);
}

int send_name(char *name) {
    xmdebug("send_name");
    name[11] = SUB;
    name[12] = 0;
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += static_cast<unsigned char>(name[i]);
    sum &= 0xff;
    sendbyte(ACK);
    sendbyte(name[0]);
    for (int i = 1; i < 12; ++i) {
        int c = readbyte(15);
        if (c != ACK) {
            if (c == TIMEOUT)
                logitarg("Timeout while sending MODEM7 filename\n");
            else
                logitarg("Error while sending MODEM7 filename\n");
            sendbyte(BAD_NAME);
            return -1;
        }
        sendbyte(name[i]);
    }
    if (readbyte(16) == sum) {
        sendbyte(ACK);
        return 0;
    }
    logitarg("Bad checksum while sending MODEM7 filename\n");
    sendbyte(BAD_NAME);
    return -1;
}

namespace {

// One file's sending as it goes: what the protocol states below share. An empty name closes a
// YMODEM or MODEM7 batch.
struct Sender {
    const char *name;
    int tmode, amode, closing;
    int fd = -1;
    long size = 0, records = 0, mtime = 0;
    int mode = 0;
    int wish1k = 0, bufsize = 128;
    long blocknum = 1, sentsect = 0;
    int tries = 0, eof = 0, lfpending = 0, dataStarted = 1, small = 0;
    long start = 0;
    unsigned char frame[1024 + 5] = {};
};

// The file opened and its size, records and projected time logged; text mode counts the CRs it
// will add.
void openForSend(Sender &s) {
    logitarg("----\nXMODEM Send Function\n");
    s.fd = vx::open(s.name, vx::O_RDONLY, 0);
    if (s.fd < 0) {
        sendCans(3);
        error("Can't open file for send", 1);
    }
    xmFileFd = s.fd;
    struct vx::stat st {};
    vx::fstat(s.fd, &st);
    s.size = static_cast<long>(st.st_size);
    s.mtime = static_cast<long>(st.st_time);
    s.mode = st.st_mode & 0xffff;
    if (s.tmode) s.size += countnl(s.fd);
    s.records = s.size / 128 + 1;
    logitarg("File Name: %s\n", s.name);
    logitarg("File Size %ldK, %ld Records, %ld Bytes\n", s.size / 1024 + 1, s.records, s.size);
    if (LOGFLAG && LOGFP != nullptr) projtime(s.records, LOGFP);
    if (TIPFLAG) projtime(s.records, vx::stderrFp());
}

// The receiver's start request: NAK (checksum), C (CRC, then K for 1K blocks) or G (YMODEM-G);
// a CAN-CAN cancels, and 121 waits of a second without one give up (after closing a MODEM7 batch
// whose name was not sent).
void awaitReceiverStart(Sender &s, int nameSent) {
    for (int count = 0;;) {
        int c = readbyte(1);
        if (c == NAK) return;
        if (c == CRCCHR) {
            CRCMODE = 1;
            if (!s.closing) logitarg("Receiver invoked CRC mode\n");
            if (readbyte(1) == KCHR) {
                s.wish1k = 1;
                logitarg("Receiver invoked 1K packet mode\n");
            }
            return;
        }
        if (c == GCHR) {
            CRCMODE = YMODEMG = CANCAN = 1;
            if (!s.closing) logitarg("Receiver invoked YMODEM-G and CRC modes\n");
            return;
        }
        if (c == CAN) {
            checkCanCan();
            continue;
        }
        if (++count >= 121) {
            if (MDM7BAT && !nameSent) {
                sendbyte(ACK);
                sendbyte(EOT);
            }
            error("Remote System Not Responding", 1);
        }
    }
}

// Handshake: the receiver's first character chooses the check; MODEM7 exchanges the name first
// and then waits for the receiver again. False when it closed a MODEM7 batch (nothing to send).
bool handshake(Sender &s) {
    for (int nameSent = 0;;) {
        awaitReceiverStart(s, nameSent);
        if (MDM7BAT && s.closing) {
            sendbyte(ACK);
            sendbyte(EOT);
            flushin();
            readbyte(2);
            return false;
        }
        if (MDM7BAT && !nameSent) {
            char cpmName[13];
            unix_cpm(s.name);
            std::memcpy(cpmName, filename, 12);
            if (send_name(cpmName) == 0) nameSent = 1;
            continue;
        }
        return true;
    }
}

// After the YMODEM header, the receiver asks for the data with C, G or NAK (eleven waits of two
// seconds at most).
void awaitDataStart(Sender &s) {
    s.dataStarted = 1;
    s.bufsize = s.wish1k ? 1024 : 128;
    for (;;) {
        int c = readbyte(2);
        if (c == CRCCHR || c == GCHR || c == NAK) break;
        if (c == CAN) {
            checkCanCan();
            continue;
        }
        if (++s.tries >= 11) error("YMODEM protocol botch, C or G expected", 1);
    }
    s.tries = 0;
}

// The YMODEM header block: the file's name and attributes (none when closing the batch), in a
// 1K block when they do not fit in 128 bytes, the record count in its last two bytes.
void fillHeader(Sender &s) {
    std::memset(buff, 0, sizeof buff);
    s.bufsize = 128;
    if (s.closing) return;
    cpmify(s.name);
    size_t nameLen = std::strlen(filename);
    std::memcpy(buff, filename, nameLen);
    char attr[96];
    std::snprintf(attr, sizeof attr, "%lu %lo %o 0 %d %ld 0", static_cast<unsigned long>(s.size),
                  static_cast<unsigned long>(s.mtime), static_cast<unsigned>(s.mode), yfilesleft,
                  ytotleft);
    std::memcpy(buff + nameLen + 1, attr, std::strlen(attr));
    dlogit("DEBUG: YMODEM header information: %s %s\n", filename, attr);
    if (buff[125] != 0) {
        s.bufsize = 1024;
        dlogit("DEBUG: YMODEM header sent in 1024 byte packet\n");
    }
    ytotleft -= s.size;
    yfilesleft -= 1;
    if (yfilesleft <= 0) ytotleft = 0;
    if (ytotleft < 0) ytotleft = 0;
    buff[s.bufsize - 2] = static_cast<unsigned char>(s.records & 0xff);
    buff[s.bufsize - 1] = static_cast<unsigned char>((s.records >> 8) & 0xff);
}

// A data block from the file (text mode sends CR LF, a LF that does not fit goes first in the
// next block; ASCII mode CR alone), filled up with SUB; false at the file's end with nothing
// left to send.
bool fillData(Sender &s) {
    int n = 0;
    if (s.lfpending) {
        buff[n++] = '\n';
        s.lfpending = 0;
    }
    char c;
    while (n < s.bufsize) {
        if (getbyte(s.fd, &c) == -1) {
            s.eof = 1;
            break;
        }
        if (s.tmode && c == '\n') {
            buff[n++] = '\r';
            if (n < s.bufsize)
                buff[n++] = '\n';
            else
                s.lfpending = 1;
        } else if (s.amode && c == '\n') {
            buff[n++] = '\r';
        } else {
            buff[n++] = static_cast<unsigned char>(c);
        }
    }
    if (s.eof && n == 0) return false;
    std::memset(buff + n, SUB, static_cast<size_t>(s.bufsize - n));
    return true;
}

// The block framed: SOH or STX, its number and complement, the data and its check (CRC high
// byte first, or the one-byte sum); its length.
int frameBlock(Sender &s) {
    unsigned char *frame = s.frame;
    const int bufsize = s.bufsize;
    frame[0] = static_cast<unsigned char>(bufsize == 128 ? SOH : STX);
    frame[1] = static_cast<unsigned char>(s.blocknum & 0xff);
    frame[2] = static_cast<unsigned char>(255 - frame[1]);
    std::memcpy(frame + 3, buff, static_cast<size_t>(bufsize));
    if (CRCMODE) {
        unsigned short crc = 0;
        for (int i = 0; i < bufsize; ++i) crc = updcrc(buff[i], crc);
        frame[3 + bufsize] = static_cast<unsigned char>(crc >> 8);
        frame[4 + bufsize] = static_cast<unsigned char>(crc & 0xff);
        return bufsize + 5;
    }
    unsigned sum = 0;
    for (int i = 0; i < bufsize; ++i) sum += buff[i];
    frame[3 + bufsize] = static_cast<unsigned char>(sum & 0xff);
    frame[4 + bufsize] = 0;
    return bufsize + 4;
}

// The framed block sent until it is acknowledged, at most ten times (YMODEM-G does not wait);
// then a cancel and the error.
void sendBlock(Sender &s, int flen) {
    const unsigned char *frame = s.frame;
    s.tries = 0;
    int reply;
    do {
        writebuf(frame, flen);
        if (!YMODEMG) flushin();
        dlogit("DEBUG: %d byte Packet %02xh (%02xh) sent, checksum %02xh %02xh\n", flen, frame[1],
               frame[2], frame[3 + s.bufsize], frame[4 + s.bufsize]);
        ++s.tries;
        reply = YMODEMG ? ACK : readbyte(10);
        if (reply == ACK) break;
        const char *sd = sectdisp(s.sentsect, s.bufsize, 1);
        if (reply == TIMEOUT) {
            logitarg("Timeout on sector %s\n", sd);
            logitarg("Non-ACK on sector %s\n", sd);
        } else if (reply == CAN) {
            if (!CANCAN)
                logitarg("ignored CAN on sector %s\n", sd);
            else
                checkCanCan();
        } else if (reply == NAK) {
            logitarg("NAK on sector %s\n", sd);
        } else {
            logitarg("Non-ACK on sector %s\n", sd);
        }
    } while (s.tries < 10);
    // A block acknowledged on any of its ten tries has gone through.
    if (reply != ACK) {
        sendCans(5);
        error("Too many errors in transmission", 1);
    }
}

// End of file: EOT until it is acknowledged, at most eleven waits.
void finishFile(Sender &s) {
    int fails = 0, acked = 0;
    sendbyte(EOT);
    for (;;) {
        if (readbyte(15) == ACK) {
            acked = 1;
            break;
        }
        ++fails;
        if (fails >= 11) break;
        if (fails >= 2) logitarg("EOT not ACKed, try %d\n", fails);
        sendbyte(EOT);
    }
    // An acknowledged EOT completes the file however many waits it took.
    if (!acked) error("Remote System Not Responding on Completion", 1);
    if (s.fd >= 0) {
        vx::close(s.fd);
        xmFileFd = -1;
    }
    logitarg("Send Complete\n");
    timeReport(s.sentsect, rtcUnixTime(nullptr) - s.start);
}

}  // namespace

void sfile(const char *name) {
    Sender s{name, XMITTYPE == 't', XMITTYPE == 'a', name[0] == 0};
    CRCMODE = 0;
    YMODEMG = 0;
    nbchr = 0;
    if (s.closing && !BATCH) {
        sendCans(3);
        error("NULL file name in send", 1);
    }
    if (!s.closing) {
        openForSend(s);
    } else {
        logit("----\nXMODEM Send Function\n");
        logitarg("Closing down Batch Transmission\n");
    }
    s.wish1k = LONGPACK;
    s.bufsize = s.wish1k ? 1024 : 128;
    if (s.wish1k && !s.closing) logitarg("1K packet mode chosen on command line\n");
    if (!handshake(s)) return;

    // The blocks: a YMODEM batch's header (block 0) first, then the data; 1K blocks drop to 128
    // bytes after six tries of one block and for the file's last kilobyte.
    s.blocknum = YMDMBAT ? 0 : 1;
    s.dataStarted = !YMDMBAT;
    s.start = rtcUnixTime(nullptr);
    for (;;) {
        int header = YMDMBAT && s.blocknum == 0;
        if (YMDMBAT && s.blocknum == 1 && !s.dataStarted) {
            if (s.closing) return;
            awaitDataStart(s);
        }
        if (!header && s.bufsize == 1024 && s.tries >= 6) {
            logitarg("Reducing packet size to 128 due to excessive errors\n");
            s.small = 1;
        }
        if (!header && s.bufsize == 1024 && !s.small && s.records - s.sentsect < 8) {
            logitarg("Reducing packet size to 128 for tail end of file\n");
            s.small = 1;
        }
        if (s.small) s.bufsize = 128;
        if (header)
            fillHeader(s);
        else if (!fillData(s))
            break;
        sendBlock(s, frameBlock(s));
        ++s.blocknum;
        if (!header) s.sentsect += s.bufsize == 128 ? 1 : 8;
        if (TIPFLAG && s.sentsect % 32 == 0)
            vx::fprintf(vx::stderrFp(), "Sector %s sent\n", sectdisp(s.sentsect, s.bufsize, 0));
        if (s.eof) break;
    }
    finishFile(s);
}

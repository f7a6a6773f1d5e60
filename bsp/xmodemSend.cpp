// Console file transfer, the sending side: one file per call, XMODEM with 128- or 1,024-byte
// blocks, a YMODEM header block before each file of a YMODEM batch, the MODEM7 name exchange.
#include <cstdio>
#include <cstring>

#include "bsp/xmodem.h"
#include "host/os/fslib.h"
#include "host/os/iosys.h"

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

void sfile(const char *name) {
    int tmode = XMITTYPE == 't', amode = XMITTYPE == 'a';
    CRCMODE = 0;
    YMODEMG = 0;
    nbchr = 0;
    int closing = name[0] == 0;
    if (closing && !BATCH) {
        sendCans(3);
        error("NULL file name in send", 1);
    }
    int fd = -1;
    long size = 0, records = 0;
    long mtime = 0;
    int mode = 0;
    if (!closing) {
        logitarg("----\nXMODEM Send Function\n");
        fd = vx::open(name, vx::O_RDONLY, 0);
        if (fd < 0) {
            sendCans(3);
            error("Can't open file for send", 1);
        }
        xmFileFd = fd;
        struct vx::stat st {};
        vx::fstat(fd, &st);
        size = static_cast<long>(st.st_size);
        mtime = static_cast<long>(st.st_time);
        mode = st.st_mode & 0xffff;
        if (tmode) size += countnl(fd);
        records = size / 128 + 1;
        logitarg("File Name: %s\n", name);
        logitarg("File Size %ldK, %ld Records, %ld Bytes\n", size / 1024 + 1, records, size);
        if (LOGFLAG && LOGFP != nullptr) projtime(records, LOGFP);
        if (TIPFLAG) projtime(records, vx::stderrFp());
    } else {
        logit("----\nXMODEM Send Function\n");
        logitarg("Closing down Batch Transmission\n");
    }
    int wish1k = LONGPACK;
    int bufsize = wish1k ? 1024 : 128;
    if (wish1k && !closing) logitarg("1K packet mode chosen on command line\n");

    // Handshake: the receiver's first character chooses the check; MODEM7 exchanges the name
    // first and then waits for the receiver again.
    int nameSent = 0;
    for (;;) {
        int count = 0;
        for (;;) {
            int c = readbyte(1);
            if (c == NAK) break;
            if (c == CRCCHR) {
                CRCMODE = 1;
                if (!closing) logitarg("Receiver invoked CRC mode\n");
                if (readbyte(1) == KCHR) {
                    wish1k = 1;
                    logitarg("Receiver invoked 1K packet mode\n");
                }
                break;
            }
            if (c == GCHR) {
                CRCMODE = YMODEMG = CANCAN = 1;
                if (!closing) logitarg("Receiver invoked YMODEM-G and CRC modes\n");
                break;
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
        if (MDM7BAT && closing) {
            sendbyte(ACK);
            sendbyte(EOT);
            flushin();
            readbyte(2);
            return;
        }
        if (MDM7BAT && !nameSent) {
            char cpmName[13];
            unix_cpm(name);
            std::memcpy(cpmName, filename, 12);
            if (send_name(cpmName) == 0) nameSent = 1;
            continue;
        }
        break;
    }

    long blocknum = YMDMBAT ? 0 : 1;
    long sentsect = 0;
    int tries = 0;
    int eof = 0, lfpending = 0, dataStarted = !YMDMBAT, small = 0;
    long start = rtcUnixTime(nullptr);
    unsigned char frame[1024 + 5];
    for (;;) {
        int header = YMDMBAT && blocknum == 0;
        if (YMDMBAT && blocknum == 1 && !dataStarted) {
            if (closing) return;
            dataStarted = 1;
            bufsize = wish1k ? 1024 : 128;
            for (;;) {
                int c = readbyte(2);
                if (c == CRCCHR || c == GCHR || c == NAK) break;
                if (c == CAN) {
                    checkCanCan();
                    continue;
                }
                if (++tries >= 11) error("YMODEM protocol botch, C or G expected", 1);
            }
            tries = 0;
        }
        if (!header && bufsize == 1024 && tries >= 6) {
            logitarg("Reducing packet size to 128 due to excessive errors\n");
            small = 1;
        }
        if (!header && bufsize == 1024 && !small && records - sentsect < 8) {
            logitarg("Reducing packet size to 128 for tail end of file\n");
            small = 1;
        }
        if (small) bufsize = 128;

        if (header) {
            std::memset(buff, 0, sizeof buff);
            bufsize = 128;
            if (!closing) {
                cpmify(name);
                size_t nameLen = std::strlen(filename);
                std::memcpy(buff, filename, nameLen);
                char attr[96];
                std::snprintf(attr, sizeof attr, "%lu %lo %o 0 %d %ld 0",
                              static_cast<unsigned long>(size), static_cast<unsigned long>(mtime),
                              static_cast<unsigned>(mode), yfilesleft, ytotleft);
                std::memcpy(buff + nameLen + 1, attr, std::strlen(attr));
                dlogit("DEBUG: YMODEM header information: %s %s\n", filename, attr);
                if (buff[125] != 0) {
                    bufsize = 1024;
                    dlogit("DEBUG: YMODEM header sent in 1024 byte packet\n");
                }
                ytotleft -= size;
                yfilesleft -= 1;
                if (yfilesleft <= 0) ytotleft = 0;
                if (ytotleft < 0) ytotleft = 0;
                buff[bufsize - 2] = static_cast<unsigned char>(records & 0xff);
                buff[bufsize - 1] = static_cast<unsigned char>((records >> 8) & 0xff);
            }
        } else {
            int n = 0;
            if (lfpending) {
                buff[n++] = '\n';
                lfpending = 0;
            }
            char c;
            while (n < bufsize) {
                if (getbyte(fd, &c) == -1) {
                    eof = 1;
                    break;
                }
                if (tmode && c == '\n') {
                    buff[n++] = '\r';
                    if (n < bufsize)
                        buff[n++] = '\n';
                    else
                        lfpending = 1;
                } else if (amode && c == '\n') {
                    buff[n++] = '\r';
                } else {
                    buff[n++] = static_cast<unsigned char>(c);
                }
            }
            if (eof && n == 0) break;
            std::memset(buff + n, SUB, static_cast<size_t>(bufsize - n));
        }

        frame[0] = static_cast<unsigned char>(bufsize == 128 ? SOH : STX);
        frame[1] = static_cast<unsigned char>(blocknum & 0xff);
        frame[2] = static_cast<unsigned char>(255 - frame[1]);
        std::memcpy(frame + 3, buff, static_cast<size_t>(bufsize));
        int flen;
        if (CRCMODE) {
            unsigned short crc = 0;
            for (int i = 0; i < bufsize; ++i) crc = updcrc(buff[i], crc);
            frame[3 + bufsize] = static_cast<unsigned char>(crc >> 8);
            frame[4 + bufsize] = static_cast<unsigned char>(crc & 0xff);
            flen = bufsize + 5;
        } else {
            unsigned sum = 0;
            for (int i = 0; i < bufsize; ++i) sum += buff[i];
            frame[3 + bufsize] = static_cast<unsigned char>(sum & 0xff);
            frame[4 + bufsize] = 0;
            flen = bufsize + 4;
        }

        tries = 0;
        int reply;
        do {
            writebuf(frame, flen);
            if (!YMODEMG) flushin();
            dlogit("DEBUG: %d byte Packet %02xh (%02xh) sent, checksum %02xh %02xh\n", flen,
                   frame[1], frame[2], frame[3 + bufsize], frame[4 + bufsize]);
            ++tries;
            reply = YMODEMG ? ACK : readbyte(10);
            if (reply == ACK) break;
            const char *sd = sectdisp(sentsect, bufsize, 1);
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
        } while (tries < 10);
        // A block acknowledged on any of its ten tries has gone through.
        if (reply != ACK) {
            sendCans(5);
            error("Too many errors in transmission", 1);
        }
        ++blocknum;
        if (!header) sentsect += bufsize == 128 ? 1 : 8;
        if (TIPFLAG && sentsect % 32 == 0)
            vx::fprintf(vx::stderrFp(), "Sector %s sent\n", sectdisp(sentsect, bufsize, 0));
        if (eof) break;
    }

    // End of file: EOT until it is acknowledged, at most eleven waits.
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
    if (fd >= 0) {
        vx::close(fd);
        xmFileFd = -1;
    }
    logitarg("Send Complete\n");
    timeReport(sentsect, rtcUnixTime(nullptr) - start);
}

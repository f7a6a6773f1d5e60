// Buffered stdio of the target C library over descriptors of the target I/O system.
//
// A stream on a tty is line-buffered, on anything else fully buffered; the standard error stream
// is unbuffered. Each task has its own three standard streams, made at first use on descriptors
// 0, 1 and 2, which the I/O system maps through that task's standard table: a task whose standard
// descriptors are redirected writes through its own stream to its own target. Streams are not
// locked: a stream is used by one task at a time. End of file is sticky until clearerr.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/os/clib.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/io/iosys.h"

namespace vx {

struct FILE {
    int fd = -1;
    bool canRead = false;
    bool canWrite = false;
    bool isStd = false;
    int bufMode = -1;  // _IOFBF, _IOLBF, _IONBF; -1 until the first transfer decides
    bool tty = false;
    char *buf = nullptr;
    size_t size = 0;
    bool ownBuf = false;
    size_t rpos = 0, rend = 0;  // unread input in buf[rpos, rend)
    size_t wlen = 0;            // output waiting in buf[0, wlen)
    bool eof = false;
    bool err = false;

    ~FILE() {
        if (ownBuf) delete[] buf;
    }
};

}  // namespace vx

namespace {

using vx::FILE;

constexpr size_t kTtyBufSize = 1024;
constexpr size_t kFileBufSize = 4096;
constexpr size_t kFormatBufSize = 512;

// The calling task's standard streams; they go with its thread.
struct TaskStreams {
    std::unique_ptr<FILE> s[3];
    FILE *get(int i, bool make) {
        if (!s[i] && make) {
            s[i] = std::make_unique<FILE>();
            s[i]->fd = i;
            s[i]->isStd = true;
            s[i]->canRead = i == vx::STD_IN;
            s[i]->canWrite = i != vx::STD_IN;
        }
        return s[i].get();
    }
};
thread_local TaskStreams taskStreams;

bool setUpBuffer(FILE *fp) {
    if (fp->buf != nullptr) return true;
    if (fp->bufMode < 0) {
        fp->tty = vx::isatty(fp->fd) == TRUE;
        if (fp->isStd && fp->fd == vx::STD_ERR)
            fp->bufMode = _IONBF;
        else
            fp->bufMode = fp->tty ? _IOLBF : _IOFBF;
    }
    if (fp->size == 0)
        fp->size = fp->bufMode == _IONBF ? 1 : (fp->tty ? kTtyBufSize : kFileBufSize);
    fp->buf = new (std::nothrow) char[fp->size];
    if (fp->buf == nullptr) {
        fp->size = 0;
        fp->err = true;
        errno = ENOMEM;
        return false;
    }
    fp->ownBuf = true;
    return true;
}

// Writes all of data straight to the descriptor; false (error set) when it cannot.
bool rawWrite(FILE *fp, const char *data, size_t n) {
    while (n > 0) {
        int w = vx::write(fp->fd, data, n);
        if (w <= 0) {
            fp->err = true;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool flushWrite(FILE *fp) {
    if (fp->wlen == 0) return true;
    bool ok = rawWrite(fp, fp->buf, fp->wlen);
    fp->wlen = 0;  // what could not go out is not kept: the error stays set
    return ok;
}

// Unread input is given back to the file (where the driver can seek) before writing or seeking.
void dropInput(FILE *fp) {
    if (fp->rend > fp->rpos && !fp->tty) {
        int where = vx::ioctl(fp->fd, FIOWHERE, 0);
        if (where >= 0) vx::ioctl(fp->fd, FIOSEEK, where - static_cast<int>(fp->rend - fp->rpos));
    }
    fp->rpos = fp->rend = 0;
}

size_t writeBytes(FILE *fp, const char *data, size_t n) {
    if (fp == nullptr) return 0;
    if (!fp->canWrite) {
        fp->err = true;
        errno = EBADF;
        return 0;
    }
    if (n == 0) return 0;
    dropInput(fp);
    if (!setUpBuffer(fp)) return 0;
    if (fp->bufMode == _IONBF || n >= fp->size) {
        if (!flushWrite(fp) || !rawWrite(fp, data, n)) return 0;
        return n;
    }
    // What waits goes out first when the new text does not fit beside it: the text of one call
    // then leaves in one write, which another task's write never splits.
    if (n > fp->size - fp->wlen && !flushWrite(fp)) return 0;
    std::memcpy(fp->buf + fp->wlen, data, n);
    fp->wlen += n;
    bool lineEnd = fp->bufMode == _IOLBF && std::memchr(data, '\n', n) != nullptr;
    if ((lineEnd || fp->wlen == fp->size) && !flushWrite(fp)) return 0;
    return n;
}

// Reads the next buffer full; false at end of file or on an error.
bool fill(FILE *fp) {
    if (!fp->canRead) {
        fp->err = true;
        errno = EBADF;
        return false;
    }
    if (fp->eof) return false;
    if (!setUpBuffer(fp)) return false;
    if (!flushWrite(fp)) return false;
    if (fp->tty) {
        // Whatever the task has prompted with goes out before it waits for the answer.
        FILE *out = taskStreams.get(vx::STD_OUT, false);
        if (out != nullptr && out != fp) flushWrite(out);
    }
    int n = vx::read(fp->fd, fp->buf, fp->size);
    if (n > 0) {
        fp->rpos = 0;
        fp->rend = static_cast<size_t>(n);
        return true;
    }
    if (n == 0)
        fp->eof = true;
    else
        fp->err = true;
    return false;
}

int getByte(FILE *fp) {
    if (fp == nullptr) return vx::EOF_;
    if (fp->rpos >= fp->rend && !fill(fp)) return vx::EOF_;
    return static_cast<unsigned char>(fp->buf[fp->rpos++]);
}

int formatOut(FILE *fp, const char *fmt, va_list ap) {
    char local[kFormatBufSize];
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(local, sizeof local, fmt, ap);
    if (n < 0) {
        va_end(again);
        fp->err = true;
        return -1;
    }
    const char *text = local;
    std::vector<char> big;
    if (static_cast<size_t>(n) >= sizeof local) {
        big.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, again);
        text = big.data();
    }
    va_end(again);
    return writeBytes(fp, text, static_cast<size_t>(n)) == static_cast<size_t>(n) ? n : -1;
}

int flushStream(FILE *fp) {
    if (fp == nullptr) return vx::EOF_;
    bool ok = flushWrite(fp);
    dropInput(fp);
    return ok ? 0 : vx::EOF_;
}

int openFlags(const char *mode, bool &canRead, bool &canWrite) {
    if (mode == nullptr) return -1;
    int flags;
    switch (mode[0]) {
        case 'r':
            flags = vx::O_RDONLY;
            canRead = true;
            canWrite = false;
            break;
        case 'w':
            flags = vx::O_WRONLY | vx::O_CREAT | vx::O_TRUNC;
            canRead = false;
            canWrite = true;
            break;
        case 'a':
            flags = vx::O_WRONLY | vx::O_CREAT | vx::O_APPEND;
            canRead = false;
            canWrite = true;
            break;
        default:
            return -1;
    }
    for (const char *p = mode + 1; *p; ++p) {
        if (*p == '+') {
            flags = (flags & ~(vx::O_WRONLY | vx::O_RDONLY)) | vx::O_RDWR;
            canRead = canWrite = true;
        } else if (*p != 'b') {
            return -1;
        }
    }
    return flags;
}

FILE *streamOn(int fd, bool canRead, bool canWrite) {
    FILE *fp = new (std::nothrow) FILE;
    if (fp == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    fp->fd = fd;
    fp->canRead = canRead;
    fp->canWrite = canWrite;
    return fp;
}

}  // namespace

namespace vx {

FILE *stdinFp() {
    return taskStreams.get(STD_IN, true);
}
FILE *stdoutFp() {
    return taskStreams.get(STD_OUT, true);
}
FILE *stderrFp() {
    return taskStreams.get(STD_ERR, true);
}

FILE *fopen(const char *name, const char *mode) {
    return host::standInCall([&]() -> FILE * {
        bool canRead, canWrite;
        int flags = openFlags(mode, canRead, canWrite);
        if (flags < 0) {
            errno = EINVAL;
            return nullptr;
        }
        int fd = vx::open(name, flags, 0666);
        if (fd < 0 && (flags & O_CREAT)) fd = vx::creat(name, 0666);  // a driver that only creates
        if (fd < 0) return nullptr;
        FILE *fp = streamOn(fd, canRead, canWrite);
        if (fp == nullptr) vx::close(fd);
        return fp;
    });
}

FILE *fdopen(int fd, const char *mode) {
    bool canRead, canWrite;
    if (fd < 0 || openFlags(mode, canRead, canWrite) < 0) {
        errno = EINVAL;
        return nullptr;
    }
    return streamOn(fd, canRead, canWrite);
}

int fclose(FILE *fp) {
    if (fp == nullptr) return EOF_;
    return host::standInCall([&] {
        bool ok = flushWrite(fp);
        ok = vx::close(fp->fd) == OK && ok;
        if (fp->isStd) {
            // The task's standard stream stays; it starts afresh on its descriptor.
            int fd = fp->fd;
            bool r = fp->canRead, w = fp->canWrite;
            fp->~FILE();
            new (fp) FILE;
            fp->fd = fd;
            fp->isStd = true;
            fp->canRead = r;
            fp->canWrite = w;
        } else {
            delete fp;
        }
        return ok ? 0 : EOF_;
    });
}

int fileno(FILE *fp) {
    if (fp == nullptr) {
        errno = EBADF;
        return ERROR;
    }
    return fp->fd;
}

int fflush(FILE *fp) {
    return host::standInCall([&] { return flushStream(fp != nullptr ? fp : stdoutFp()); });
}

size_t fread(void *buf, size_t size, size_t count, FILE *fp) {
    if (fp == nullptr || size == 0 || count == 0) return 0;
    return host::standInCall([&] {
        char *out = static_cast<char *>(buf);
        size_t want = size * count, got = 0;
        while (got < want) {
            if (fp->rpos >= fp->rend && !fill(fp)) break;
            size_t take = std::min(want - got, fp->rend - fp->rpos);
            std::memcpy(out + got, fp->buf + fp->rpos, take);
            fp->rpos += take;
            got += take;
        }
        return got / size;
    });
}

size_t fwrite(const void *buf, size_t size, size_t count, FILE *fp) {
    if (fp == nullptr || size == 0 || count == 0) return 0;
    return host::standInCall(
        [&] { return writeBytes(fp, static_cast<const char *>(buf), size * count) / size; });
}

int fgetc(FILE *fp) {
    return host::standInCall([&] { return getByte(fp); });
}

int fputc(int c, FILE *fp) {
    char ch = static_cast<char>(c);
    return host::standInCall(
        [&] { return writeBytes(fp, &ch, 1) == 1 ? static_cast<unsigned char>(ch) : EOF_; });
}

char *fgets(char *buf, int size, FILE *fp) {
    if (buf == nullptr || size <= 0 || fp == nullptr) return nullptr;
    return host::standInCall([&]() -> char * {
        int i = 0;
        while (i < size - 1) {
            int c = getByte(fp);
            if (c == EOF_) break;
            buf[i++] = static_cast<char>(c);
            if (c == '\n') break;
        }
        if (i == 0 && size > 1) return nullptr;
        buf[i] = 0;
        return buf;
    });
}

int fputs(const char *s, FILE *fp) {
    size_t n = std::strlen(s);
    return host::standInCall([&] { return writeBytes(fp, s, n) == n ? 0 : EOF_; });
}

int vfprintf(FILE *fp, const char *fmt, va_list ap) {
    if (fp == nullptr) return -1;
    return host::standInCall([&] { return formatOut(fp, fmt, ap); });
}

int fprintf(FILE *fp, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vfprintf(fp, fmt, ap);
    va_end(ap);
    return n;
}

int vprintf(const char *fmt, va_list ap) {
    return vfprintf(stdoutFp(), fmt, ap);
}

int printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vfprintf(stdoutFp(), fmt, ap);
    va_end(ap);
    return n;
}

int puts(const char *s) {
    FILE *fp = stdoutFp();
    size_t n = std::strlen(s);
    return host::standInCall(
        [&] { return writeBytes(fp, s, n) == n && writeBytes(fp, "\n", 1) == 1 ? 0 : EOF_; });
}

int putchar(int c) {
    return fputc(c, stdoutFp());
}

int getchar() {
    return fgetc(stdinFp());
}

int feof(FILE *fp) {
    return fp != nullptr && fp->eof ? 1 : 0;
}

int ferror(FILE *fp) {
    return fp != nullptr && fp->err ? 1 : 0;
}

void clearerr(FILE *fp) {
    if (fp == nullptr) return;
    fp->eof = false;
    fp->err = false;
}

int fseek(FILE *fp, long offset, int whence) {
    if (fp == nullptr) return -1;
    return host::standInCall([&] {
        if (!flushWrite(fp)) return -1;
        long where = vx::ioctl(fp->fd, FIOWHERE, 0);
        if (where < 0) return -1;
        long target;
        switch (whence) {
            case SEEK_SET:
                target = offset;
                break;
            case SEEK_CUR:
                target = where - static_cast<long>(fp->rend - fp->rpos) + offset;
                break;
            case SEEK_END: {
                int left = 0;  // bytes from the driver's position to the end
                if (vx::ioctl(fp->fd, FIONREAD, reinterpret_cast<intptr_t>(&left)) != OK) return -1;
                target = where + left + offset;
                break;
            }
            default:
                errno = EINVAL;
                return -1;
        }
        if (target < 0) {
            errno = EINVAL;
            return -1;
        }
        if (vx::ioctl(fp->fd, FIOSEEK, static_cast<intptr_t>(target)) != OK) return -1;
        fp->rpos = fp->rend = 0;
        fp->eof = false;
        return 0;
    });
}

long ftell(FILE *fp) {
    if (fp == nullptr) return -1;
    return host::standInCall([&]() -> long {
        long where = vx::ioctl(fp->fd, FIOWHERE, 0);
        if (where < 0) return -1;
        return where - static_cast<long>(fp->rend - fp->rpos) + static_cast<long>(fp->wlen);
    });
}

int setvbuf(FILE *fp, char *buf, int mode, size_t size) {
    if (fp == nullptr || (mode != _IOFBF && mode != _IOLBF && mode != _IONBF) ||
        fp->rend > fp->rpos) {
        errno = EINVAL;
        return -1;
    }
    return host::standInCall([&] {
        if (!flushWrite(fp)) return -1;
        if (fp->ownBuf) delete[] fp->buf;
        fp->buf = nullptr;
        fp->ownBuf = false;
        fp->bufMode = mode;
        fp->tty = vx::isatty(fp->fd) == TRUE;
        fp->size = mode == _IONBF ? 1 : size;
        if (mode != _IONBF && buf != nullptr && size > 0) {
            fp->buf = buf;  // the caller's
        } else if (mode != _IONBF && size == 0) {
            fp->size = 0;  // the default size at the next transfer
        }
        return 0;
    });
}

void perror(const char *text) {
    int e = errno;
    char msg[64];
    if (e > 0 && e < 0x10000)
        std::snprintf(msg, sizeof msg, "%s", std::strerror(e));
    else
        std::snprintf(msg, sizeof msg, "errno = %#x", static_cast<unsigned>(e));
    if (text != nullptr && text[0] != 0)
        fprintf(stderrFp(), "%s: %s\n", text, msg);
    else
        fprintf(stderrFp(), "%s\n", msg);
    errno = e;
}

}  // namespace vx

// Remote files over the platform's FTP, TFTP and remote-shell clients.
//
// Names reach the remote side only as data: every remote-shell argument is one single-quoted word
// (names that could become options follow "--"), and names with control characters are refused
// before anything is sent, so no name can add a command (a CR LF in FTP, a newline in a shell).
#include "sal/appl/netio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bsp/sysLib.h"
#include "host/os/net/ftp.h"
#include "host/os/io/iosys.h"
#include "host/os/net/net.h"
#include "host/os/net/rcmd.h"
#include "host/os/net/tftp.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/libc.h"

// Gives remote files, directories and one-shot operations a single interface, with the transport
// (FTP, TFTP or remote shell) chosen from the parsed name. A call that takes a name runs
// netio_breakline, then opens a session with a data descriptor, a second descriptor for replies or
// error text, or both. Open files keep the pair in a shared slot table until netio_close or
// netio_fclose; listings and one-shot operations end their session before returning. The data side
// is finished first, because what then arrives on the second descriptor decides success.
// netio_opendir stores the whole listing here, so reading and rewinding work from memory.
struct netio_dir_t {
    char **names;
    int count;
    int capacity;
    int pos;
};

namespace {

// A get the server refused: its text already waits on the error descriptor. Both are closed then.
bool tftpRefused(int data, int ctrl) {
    vx::fd_set ready;
    vx::fd_zero(&ready);
    vx::fd_add(ctrl, &ready);
    // A zero time-out makes this a poll: a get with nothing waiting on ctrl goes on at once, with
    // both descriptors still open.
    vx::timeval now = {0, 0};
    char text[1];
    if (vx::select(ctrl + 1, &ready, nullptr, nullptr, &now) <= 0 || vx::read(ctrl, text, 1) != 1)
        return false;
    vx::close(data);
    vx::close(ctrl);
    return true;
}

constexpr int kNameMax = 256;
constexpr int kLineMax = 256;  // a reply line: 255 characters
// Limit for a whole quoted command with its terminator. Quoting can grow a name fourfold, so a
// name of 300 single quotes needs 1202 characters and is refused rather than cut.
constexpr int kCommandMax = 1100;
constexpr int kDirStart = 32;
constexpr long kRshWaitSecs = 30;  // for a remote command's error channel to end

// One open remote file. data_fd is the descriptor the caller holds and the key for lookups;
// ctrl_fd carries FTP replies, or the error text of TFTP and remote shell. fp stays null unless
// netio_fopen made a stream.
struct netio_slot_t {
    int in_use;
    int method;
    vx::FILE *fp;
    int ctrl_fd;
    int data_fd;
};

// Starts zeroed, so a free slot has data_fd 0, which could also be a real descriptor. Lookups must
// therefore test in_use first.
netio_slot_t netio_slots[MAX_NETIO_OPEN];
// Owned copies, replaced by netio_defaults; netio_breakline lends these pointers to parsed names.
char *netio_dfl_user;
char *netio_dfl_pass;
char *netio_dfl_host;
char netio_dirent[kNameMax];

// A parsed name; the texts point into `buf`.
struct netio_name_t {
    char buf[kNameMax * 2];
    // user, pass and host may point at the shared defaults instead of buf. A parsed name must
    // therefore not outlive a netio_defaults call, and a plain struct copy would still point into
    // the first one's buf.
    const char *user;
    const char *pass;
    const char *host;
    const char *file;
    int method;
};

const char *method_text(int m) {
    return m == NETIO_METHOD_FTP ? "ftp" : m == NETIO_METHOD_RSH ? "rsh" : "tftp";
}

// Reads bytes as unsigned, so those from 0x80 up pass, while tab, CR, LF and 0x7F are refused.
bool has_control(const char *s) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p)
        if (*p < 0x20 || *p == 0x7F) return true;
    return false;
}

// Cuts a copy of the name in place and fills what is missing from the defaults. For example
// "u%p@h:/d/f" gives user u, password p, host h and file /d/f, hence FTP; "h:f" sets just host and
// file. Returns 0, or -1 with errno ENOENT.
int netio_breakline(const char *name, netio_name_t *n) {
    if (name == nullptr) {
        printk("netio: Null filename\n");
        errno = ENOENT;
        return -1;
    }
    if (std::strlen(name) >= sizeof n->buf - 1) {
        errno = ENOENT;
        return -1;
    }
    std::strcpy(n->buf, name);
    n->user = netio_dfl_user;
    n->pass = netio_dfl_pass ? netio_dfl_pass : "";
    n->host = netio_dfl_host;
    // The first ':' ends the prefix and is cut before '@' and '%' are looked for, so the file part
    // may contain all three characters. The prefix is then cut at its first '@', so a password can
    // hold neither ':' nor '@'.
    char *colon = std::strchr(n->buf, ':');
    char *at = nullptr, *pct = nullptr;
    if (colon) {
        *colon = 0;
        at = std::strchr(n->buf, '@');
        if (at) {
            *at = 0;
            pct = std::strchr(n->buf, '%');
            if (pct) *pct = 0;
        } else if (std::strchr(n->buf, '%')) {
            pct = std::strchr(n->buf, '%');
        }
    } else {
        // Without a ':' the text is a bare file name; an '@' or '%' found here leads to the syntax
        // error below, so such a file name needs a host prefix.
        at = std::strchr(n->buf, '@');
        pct = std::strchr(n->buf, '%');
    }
    if (colon && at && pct) {
        n->user = n->buf;
        n->pass = pct + 1;
        n->host = at + 1;
        n->file = colon + 1;
    } else if (colon && at && !pct) {
        // No password in the name, so the default one stays in force; if it is set, "u@h:f" goes
        // over FTP rather than the remote shell.
        n->user = n->buf;
        n->host = at + 1;
        n->file = colon + 1;
    } else if (colon && !at && !pct) {
        n->host = n->buf;
        n->file = colon + 1;
    } else if (!colon && !at && !pct) {
        n->file = n->buf;
    } else {
        printk("netio: Filename syntax error (user[%%pass]@host:file)\n");
        errno = ENOENT;
        return -1;
    }
    // Catches empty parts as well as absent defaults: ":f" has an empty host and "%p@h:f" an empty
    // user.
    if (n->user == nullptr || n->user[0] == 0 || n->pass == nullptr || n->host == nullptr ||
        n->host[0] == 0 || n->file == nullptr) {
        printk("netio: Insufficient filename spec (user[%%pass]@host:file)\n");
        errno = ENOENT;
        return -1;
    }
    // "h:" means the login directory.
    if (n->file[0] == 0) n->file = ".";
    // Tested on the final parts, so values taken from the defaults are checked too.
    if (has_control(n->user) || has_control(n->pass) || has_control(n->host) ||
        has_control(n->file)) {
        printk("netio: Control characters are not allowed in a remote file name\n");
        errno = ENOENT;
        return -1;
    }
    // A password selects FTP, even for the user "tftp"; without one, that user name selects TFTP
    // and any other the remote shell.
    if (n->pass[0] != 0)
        n->method = NETIO_METHOD_FTP;
    else if (std::strcmp(n->user, "tftp") != 0)
        n->method = NETIO_METHOD_RSH;
    else
        n->method = NETIO_METHOD_TFTP;
    debugk(DK_VERBOSE, "netio_breakline:\n");
    debugk(DK_VERBOSE, "  File:   %s\n", n->file);
    debugk(DK_VERBOSE, "  User:   %s\n", n->user);
    // Shows just whether a password exists, since this text can reach the console and the log
    // file.
    debugk(DK_VERBOSE, "  Pass:   %s\n", n->pass[0] ? "(given)" : "(none)");
    debugk(DK_VERBOSE, "  Host:   %s\n", n->host);
    debugk(DK_VERBOSE, "  Method: %s\n", method_text(n->method));
    return 0;
}

// A setting outside 1 to 65535 falls back to 514, so "70000" gives 514.
int rsh_port() {
    int port = sal_ctoi(sysSettingGet("rsh-port", "514"), nullptr);
    return port > 0 && port < 65536 ? port : 514;
}

// Appends one shell-quoted argument to `cmd`; false when it does not fit or is refused.
bool add_arg(char *cmd, const char *arg) {
    size_t len = std::strlen(cmd);
    if (len + 1 >= static_cast<size_t>(kCommandMax)) return false;
    cmd[len++] = ' ';
    // netio_shell_quote returns the full length even when it had to cut, so the sum below exposes
    // an argument that did not fit. After false, cmd may end in a cut word and must not be sent.
    int q = netio_shell_quote(arg, cmd + len, kCommandMax - static_cast<int>(len));
    return q >= 0 && len + static_cast<size_t>(q) < static_cast<size_t>(kCommandMax);
}

// Appends text without quoting, so it is for fixed command words; anything taken from a name goes
// through add_arg. The separating space is left out while cmd is empty.
bool add_word(char *cmd, const char *word) {
    size_t len = std::strlen(cmd);
    int n =
        sal_snprintf(cmd + len, kCommandMax - static_cast<int>(len), "%s%s", len ? " " : "", word);
    return len + static_cast<size_t>(n) < static_cast<size_t>(kCommandMax);
}

// Runs a remote-shell command; the data socket is returned and the error channel's in *err_fd.
int rsh_run(const netio_name_t *n, const char *cmd, int *err_fd) {
    *err_fd = -1;
    // The same user is passed as the local and the remote name.
    return rcmd(n->host, rsh_port(), n->user, n->user, cmd, err_fd);
}

// Reads a remote command's error channel to its end (a bounded wait). Its first line is kept in
// buf. Returns the number of bytes that came (0: the command reported nothing), -1 on time-out.
int rsh_errors(int err_fd, char *buf, int size) {
    int len = 0, total = 0;
    bool first_line = true;
    buf[0] = 0;
    uint32_t start = tickGet();
    for (;;) {
        // select overwrites the set and may change the time value, so both are built anew on each
        // pass.
        vx::fd_set set;
        vx::fd_zero(&set);
        vx::fd_add(err_fd, &set);
        vx::timeval tv{1, 0};
        int r = vx::select(err_fd + 1, &set, nullptr, nullptr, &tv);
        if (r < 0) return -1;
        if (r == 0) {
            // The limit counts from the start of the call and is tested after a second without
            // data. At 60 ticks per second it is 1800 ticks; the unsigned difference stays right
            // when the tick counter wraps.
            if (tickGet() - start > static_cast<uint32_t>(kRshWaitSecs * sysClkRateGet()))
                return -1;
            continue;
        }
        char chunk[128];
        int got = vx::read(err_fd, chunk, sizeof chunk);
        if (got <= 0) break;
        total += got;
        for (int i = 0; i < got && first_line; ++i) {
            if (chunk[i] == '\n') {
                first_line = false;
            } else if (len < size - 1) {
                buf[len++] = chunk[i];
                buf[len] = 0;
            }
        }
    }
    return total;
}

// Reads and closes a remote command's error channel. False, with the message of operation op,
// when the host reported an error or did not answer.
bool rsh_succeeded(int err_fd, const char *op, const char *host) {
    char text[kLineMax];
    int e = rsh_errors(err_fd, text, sizeof text);
    vx::close(err_fd);
    if (e == 0) return true;
    printk("netio_%s: failed on host %s: %s\n", op, host, e > 0 ? text : "no answer");
    return false;
}

// A reader of lines from a descriptor.
struct line_reader_t {
    int fd;
    char buf[512];
    int pos;
    int end;
};

// The next line without its newline (and CR); false at the end.
bool read_line(line_reader_t *r, char *line, int size) {
    int len = 0;
    bool any = false;
    for (;;) {
        // A reader starts with pos and end both 0, which makes the first call fill the buffer.
        if (r->pos >= r->end) {
            r->end = vx::read(r->fd, r->buf, sizeof r->buf);
            r->pos = 0;
            if (r->end <= 0) {
                // A failed read returns a negative value; resetting it to 0 keeps pos and end
                // consistent if the reader is used again.
                r->end = 0;
                break;
            }
        }
        char c = r->buf[r->pos++];
        any = true;
        if (c == '\n') break;
        if (len < size - 1) line[len++] = c;
    }
    if (len > 0 && line[len - 1] == '\r') --len;
    line[len] = 0;
    return any;
}

void err_print(const char *text) {
    vx::fprintf(vx::stderrFp(), "%s\n", text);
}

// Splits a remote file into its directory and last component.
void split_path(const char *file, char *dir, char *last) {
    const char *slash = std::strrchr(file, '/');
    if (slash == nullptr) {
        std::strcpy(dir, ".");
        std::strcpy(last, file);
    } else if (slash == file) {
        std::strcpy(dir, "/");
        std::strcpy(last, slash + 1);
    } else {
        size_t n = static_cast<size_t>(slash - file);
        std::memcpy(dir, file, n);
        dir[n] = 0;
        std::strcpy(last, slash + 1);
    }
    if (last[0] == 0) std::strcpy(last, ".");
}

// Ends an FTP session: the reply of the finished transfer (when one ran), then QUIT.
int ftp_finish(int ctrl, bool transfer, const char *who) {
    int result = 0;
    // The transfer's reply has to be taken before QUIT is sent, or it would be read as the answer
    // to QUIT.
    if (transfer && ftpReplyGet(ctrl, FALSE) != FTP_COMPLETE) {
        if (who)
            err_print("ERROR receiving FTP reply");
        else
            printk("netio_fclose: Error receiving FTP transfer completion\n");
        result = -1;
    }
    if (ftpCommand(ctrl, "QUIT") != FTP_COMPLETE) {
        if (who)
            err_print("ERROR receiving FTP QUIT completion");
        else
            printk("netio_fclose: Error receiving FTP QUIT completion\n");
        result = -1;
    }
    vx::close(ctrl);
    return result;
}

// Closes a slot whose data descriptor is closed already (data_result: that close's result).
int slot_finish(netio_slot_t *s, int data_result) {
    int result = data_result == OK ? 0 : -1;
    char text[kLineMax];
    switch (s->method) {
        case NETIO_METHOD_FTP:
            if (ftp_finish(s->ctrl_fd, true, nullptr) != 0) result = -1;
            break;
        case NETIO_METHOD_TFTP:
        case NETIO_METHOD_RSH:
            // The transfer's errors come on the control descriptor until it ends.
            if (s->ctrl_fd >= 0) {
                int n = rsh_errors(s->ctrl_fd, text, sizeof text);
                // Any text counts as failure, and so does a time-out (-1).
                if (n != 0) {
                    printk("netio_close: %s\n", n > 0 ? text : "remote side did not finish");
                    result = -1;
                }
                vx::close(s->ctrl_fd);
            }
            break;
    }
    std::memset(s, 0, sizeof *s);
    // Zeroing alone would leave 0, a possible real descriptor.
    s->ctrl_fd = s->data_fd = -1;
    // Set last, so that the calls above cannot overwrite it.
    if (result != 0) errno = EIO;
    return result;
}

netio_slot_t *slot_of_fd(int fd) {
    for (netio_slot_t &s : netio_slots)
        if (s.in_use && s.data_fd == fd) return &s;
    return nullptr;
}

// Frees old before copying, so text must not point into old. A null text clears the value.
char *copy_text(char *old, const char *text) {
    if (old) sal_free(old);
    return text ? sal_strdup(text) : nullptr;
}

// Keeps its own copy of name, because the caller reuses its line buffer. The list doubles when
// full: 32, 64, 128. On failure the entries so far stay intact for netio_closedir to free.
bool dir_add(netio_dir_t *d, const char *name) {
    if (d->count == d->capacity) {
        int cap = d->capacity ? d->capacity * 2 : kDirStart;
        char **list = static_cast<char **>(
            sal_alloc(static_cast<unsigned>(cap * static_cast<int>(sizeof(char *))), "netio dir"));
        if (list == nullptr) return false;
        if (d->names) {
            std::memcpy(list, d->names, static_cast<size_t>(d->count) * sizeof(char *));
            sal_free(d->names);
        }
        d->names = list;
        d->capacity = cap;
    }
    char *copy = sal_strdup(name);
    if (copy == nullptr) return false;
    d->names[d->count++] = copy;
    return true;
}

// Runs a remote shell command whose output is not wanted; what the host reports on the error
// stream fails the operation `op` ("remove", "rename", ...), named in the messages.
int rsh_command(const netio_name_t &n, const char *cmd, const char *op) {
    int err_fd;
    int fd = rsh_run(&n, cmd, &err_fd);
    if (fd < 0) {
        printk("netio_%s: RSH connection failed to host %s\n", op, n.host);
        errno = EIO;
        return -1;
    }
    char buf[256];
    // The output is drained before the error channel is read; a remote command blocked on unread
    // output would not finish, and its error channel would not end.
    while (vx::read(fd, buf, sizeof buf) > 0) {
    }
    vx::close(fd);
    if (!rsh_succeeded(err_fd, op, n.host)) {
        errno = EIO;
        return -1;
    }
    return 0;
}

// What a single remote operation sends for each transport.
struct op_t {
    const char *name;     // for the messages: "remove", "rename", ...
    const char *what;     // for the TFTP refusal: "remove files", "make directories", ...
    const char *ftp_cmd;  // "DELE %s"
    // Sent unquoted, with the quoted file name added after it. The closing "--" keeps a name such
    // as "-r" from being taken as an option.
    const char *rsh_cmd;  // "rm -f --"
};

// Shared body of remove, mkdir and rmdir. It opens a session, sends one command and ends the
// session, without using a slot.
int single_op(const op_t &op, const char *name) {
    netio_name_t n;
    if (netio_breakline(name, &n) < 0) return -1;
    if (n.method == NETIO_METHOD_TFTP) {
        printk("netio_%s: cannot %s on TFTP connections\n", op.name, op.what);
        errno = EIO;
        return -1;
    }
    if (n.method == NETIO_METHOD_FTP) {
        int ctrl = -1;
        // These commands move no file data, so no data descriptor is requested and ftp_finish is
        // told to expect no transfer reply.
        if (ftpXfer(n.host, n.user, n.pass, "", op.ftp_cmd, "", n.file, &ctrl, nullptr) != OK) {
            printk("netio_%s: FTP connection failed to host %s\n", op.name, n.host);
            errno = EIO;
            return -1;
        }
        if (ftp_finish(ctrl, false, op.name) != 0) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    char cmd[kCommandMax] = "";
    if (!add_word(cmd, op.rsh_cmd) || !add_arg(cmd, n.file)) {
        errno = ENOENT;
        return -1;
    }
    return rsh_command(n, cmd, op.name);
}

}  // namespace

// Wraps arg in single quotes and writes each inner quote as '\'' (close, escaped quote, reopen).
// "it's" becomes 'it'\''s' and returns 9, so it needs a size of 10. A smaller buffer gets cut,
// terminated text but the same 9, so a result of size or more means it did not fit. Null or
// control characters give -1 and leave buf untouched.
int netio_shell_quote(const char *arg, char *buf, int size) {
    if (arg == nullptr || has_control(arg)) return -1;
    int len = 0;
    auto put = [&](char c) {
        if (len < size - 1) buf[len] = c;
        ++len;
    };
    put('\'');
    for (const char *p = arg; *p; ++p) {
        if (*p == '\'') {
            put('\'');
            put('\\');
            put('\'');
            put('\'');
        } else {
            put(*p);
        }
    }
    put('\'');
    if (size > 0) buf[len < size - 1 ? len : size - 1] = 0;
    return len;
}

// A null argument leaves that default as it is. Replacing one frees the old text, which parsed
// names may still point at.
void netio_defaults(const char *user, const char *pass, const char *host) {
    if (user) netio_dfl_user = copy_text(netio_dfl_user, user);
    if (pass) netio_dfl_pass = copy_text(netio_dfl_pass, pass);
    if (host) netio_dfl_host = copy_text(netio_dfl_host, host);
}

// Asks about the host alone; the file and the transport play no part. Null returns 0 without the
// message netio_breakline would print.
int netio_reachable(const char *name) {
    netio_name_t n;
    if (name == nullptr || netio_breakline(name, &n) < 0 || n.host == nullptr) return 0;
    return netHostReachable(n.host) ? 1 : 0;
}

// Starts the transfer and returns its data descriptor. The caller must end it with netio_close,
// since a plain close would leave the control descriptor open and the slot taken. mode is not
// passed to the remote side.
int netio_open(const char *name, int flags, int mode) {
    (void)mode;
    // A transfer runs one way, so an open for both reading and writing is refused with EINVAL.
    int access = flags & 3;
    if (access != vx::O_RDONLY && access != vx::O_WRONLY) {
        errno = EINVAL;
        return -1;
    }
    netio_slot_t *slot = nullptr;
    // A slot is found before connecting, so a full table fails with EMFILE before any remote file
    // is touched. It is marked in use only once the transfer has started, so failures need no undo
    // here.
    for (netio_slot_t &s : netio_slots) {
        if (!s.in_use) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) {
        errno = EMFILE;
        return -1;
    }
    netio_name_t n;
    if (netio_breakline(name, &n) < 0) return -1;
    bool reading = access == vx::O_RDONLY;
    bool append = (flags & vx::O_APPEND) != 0;
    int ctrl = -1, data = -1;
    switch (n.method) {
        case NETIO_METHOD_TFTP:
            // tftpXfer takes the data pointer before the control pointer, the reverse of ftpXfer
            // below. tftpRefused runs only after a successful start, when both descriptors are
            // valid.
            if (tftpXfer(n.host, 0, n.file, reading ? "get" : "put", "binary", &data, &ctrl) !=
                    OK ||
                (reading && tftpRefused(data, ctrl))) {
                printk("netio_open: TFTP transfer failed for host %s\n", n.host);
                errno = EIO;
                return -1;
            }
            break;
        case NETIO_METHOD_FTP:
            if (ftpXfer(n.host, n.user, n.pass, "",
                        reading  ? "RETR %s"
                        : append ? "APPE %s"
                                 : "STOR %s",
                        "", n.file, &ctrl, &data) != OK) {
                printk("netio_open: FTP transfer failed for host %s\n", n.host);
                errno = EIO;
                return -1;
            }
            break;
        default: {
            char cmd[kCommandMax] = "";
            // Reading sends cat -- 'f'; writing sends cat > 'f', or >> to append. The name after a
            // redirection is never parsed as an option, so no "--" is needed there.
            bool ok = reading ? add_word(cmd, "cat --") && add_arg(cmd, n.file)
                              : add_word(cmd, append ? "cat >>" : "cat >") && add_arg(cmd, n.file);
            if (!ok) {
                errno = ENOENT;
                return -1;
            }
            data = rsh_run(&n, cmd, &ctrl);
            if (data < 0) {
                printk("netio_open: RSH transfer failed for host %s\n", n.host);
                errno = EIO;
                return -1;
            }
            break;
        }
    }
    slot->in_use = 1;
    slot->method = n.method;
    slot->fp = nullptr;
    slot->ctrl_fd = ctrl;
    slot->data_fd = data;
    return data;
}

int netio_close(int fd) {
    netio_slot_t *s = slot_of_fd(fd);
    if (s == nullptr) {
        errno = EBADF;
        return -1;
    }
    // The data descriptor is closed while the argument is evaluated, before slot_finish waits for
    // the remote side. For an upload that close marks the end of the file.
    return slot_finish(s, vx::close(fd));
}

int netio_valid_fd(int fd) {
    return slot_of_fd(fd) != nullptr ? 1 : 0;
}

// The first letter of mode picks the direction of the transfer; the full text goes to fdopen.
// Streams from here must be closed with netio_fclose.
vx::FILE *netio_fopen(const char *name, const char *mode) {
    if (mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    int flags;
    switch (mode[0]) {
        case 'r':
            flags = vx::O_RDONLY;
            break;
        case 'w':
            flags = vx::O_WRONLY;
            break;
        case 'a':
            flags = vx::O_WRONLY | vx::O_APPEND;
            break;
        default:
            errno = EINVAL;
            return nullptr;
    }
    int fd = netio_open(name, flags, 0);
    if (fd < 0) return nullptr;
    vx::FILE *fp = vx::fdopen(fd, mode);
    if (fp == nullptr) {
        // Printed before netio_close, which can change errno. The remote transfer is already
        // running, so it has to be ended properly here.
        vx::perror("fdopen");
        netio_close(fd);
        return nullptr;
    }
    // The slot exists because netio_open has just registered this fd.
    slot_of_fd(fd)->fp = fp;
    return fp;
}

int netio_fclose(vx::FILE *fp) {
    netio_slot_t *s = nullptr;
    for (netio_slot_t &slot : netio_slots)
        if (fp != nullptr && slot.in_use && slot.fp == fp) s = &slot;
    if (s == nullptr) {
        errno = EBADF;
        return -1;
    }
    // Closing the stream closes the data descriptor (once); then the session is ended.
    int r = vx::fclose(fp);
    return slot_finish(s, r == 0 ? OK : ERROR);
}

int netio_valid_fp(vx::FILE *fp) {
    for (netio_slot_t &s : netio_slots)
        if (fp != nullptr && s.in_use && s.fp == fp) return 1;
    return 0;
}

// Prints the listing as it arrives, so lines may already be on the console when the result turns
// out to be -1.
int netio_ls(const char *name, const char *flags) {
    netio_name_t n;
    if (netio_breakline(name, &n) < 0) return -1;
    if (flags == nullptr) flags = "";
    if (n.method == NETIO_METHOD_TFTP) {
        printk("netio_ls: cannot list files on TFTP connections\n");
        errno = EIO;
        return -1;
    }
    if (has_control(flags)) {
        errno = EINVAL;
        return -1;
    }
    int ctrl = -1, data = -1, err_fd = -1;
    if (n.method == NETIO_METHOD_FTP) {
        char dir[kNameMax], last[kNameMax], arg[kNameMax * 2];
        split_path(n.file, dir, last);
        // For "d/e/f" with flags "-l", the session changes to d/e and sends "NLST -l f".
        sal_snprintf(arg, sizeof arg, "%s%s%s", flags, flags[0] ? " " : "", last);
        if (ftpXfer(n.host, n.user, n.pass, "", "NLST %s", dir, arg, &ctrl, &data) != OK) {
            printk("netio_ls: FTP connection failed to host %s\n", n.host);
            errno = EIO;
            return -1;
        }
    } else {
        char cmd[kCommandMax] = "ls -C";
        // flags becomes one quoted word placed before "--", so it acts as an option; several
        // letters must be joined, as in "-la".
        bool ok =
            (flags[0] == 0 || add_arg(cmd, flags)) && add_word(cmd, "--") && add_arg(cmd, n.file);
        if (!ok || (data = rsh_run(&n, cmd, &err_fd)) < 0) {
            printk("netio_ls: RSH connection failed to host %s\n", n.host);
            errno = EIO;
            return -1;
        }
    }
    // The remote ls -C has already laid out its columns, and long entries fill a line, so both are
    // printed as they come. Plain FTP names are set four to a row.
    bool long_form = n.method == NETIO_METHOD_RSH || std::strchr(flags, 'l') != nullptr;
    line_reader_t r{data, {}, 0, 0};
    char line[kLineMax];
    int count = 0;
    while (read_line(&r, line, sizeof line)) {
        if (long_form) {
            printk("%s\n", line);
        } else {
            printk("%-19s ", line);
            if (++count % 4 == 0) printk("\n");
        }
    }
    // Ends an unfinished row: six names leave two on the second row, so 6 % 4 is 2 and a newline
    // is due.
    if (!long_form && count % 4 != 0) printk("\n");
    vx::close(data);
    int result = 0;
    if (n.method == NETIO_METHOD_FTP) {
        result = ftp_finish(ctrl, true, "ls");
    } else if (!rsh_succeeded(err_fd, "ls", n.host)) {
        result = -1;
    }
    if (result != 0) errno = EIO;
    return result;
}

int netio_remove(const char *name) {
    // With rm -f a missing file is no error, so over the remote shell removing it succeeds.
    return single_op({"remove", "remove files", "DELE %s", "rm -f --"}, name);
}

int netio_mkdir(const char *name) {
    return single_op({"mkdir", "make directories", "MKD %s", "mkdir --"}, name);
}

int netio_rmdir(const char *name) {
    return single_op({"rmdir", "remove directories", "RMD %s", "rmdir --"}, name);
}

// new_name is a plain path on the host of old_name, not another user@host:file text.
int netio_rename(const char *old_name, const char *new_name) {
    netio_name_t n;
    if (netio_breakline(old_name, &n) < 0) return -1;
    if (new_name == nullptr) {
        printk("netio_rename: Null destination filename\n");
        errno = EINVAL;
        return -1;
    }
    if (n.method == NETIO_METHOD_TFTP) {
        printk("netio_rename: cannot rename files on TFTP connections\n");
        errno = EIO;
        return -1;
    }
    if (has_control(new_name)) {
        printk("netio: Control characters are not allowed in a remote file name\n");
        errno = ENOENT;
        return -1;
    }
    if (n.method == NETIO_METHOD_FTP) {
        // Both names are paths from the login directory, as for the remote shell's mv.
        int ctrl = -1;
        if (ftpXfer(n.host, n.user, n.pass, "", "RNFR %s", "", n.file, &ctrl, nullptr) != OK) {
            printk("netio_rename: FTP connection failed to host %s\n", n.host);
            errno = EIO;
            return -1;
        }
        int result = 0;
        // RNTO must follow RNFR on the same control connection. If it fails, the session is still
        // ended below.
        if (ftpCommand(ctrl, "RNTO %s", new_name) != FTP_COMPLETE) {
            printk("netio_rename: FTP completion failed to host %s\n", n.host);
            result = -1;
        }
        if (ftp_finish(ctrl, false, "rename") != 0) result = -1;
        if (result != 0) errno = EIO;
        return result;
    }
    // -f stops mv from asking before it overwrites, a question nobody would answer here.
    char cmd[kCommandMax] = "mv -f --";
    if (!add_arg(cmd, n.file) || !add_arg(cmd, new_name)) {
        errno = ENOENT;
        return -1;
    }
    return rsh_command(n, cmd, "rename");
}

// Reads the full listing and ends the session before returning, so an open directory holds memory
// but no connection or slot. Entries are limited to 255 characters by the line buffer.
netio_dir_t *netio_opendir(const char *name) {
    netio_name_t n;
    if (netio_breakline(name, &n) < 0) return nullptr;
    if (n.method == NETIO_METHOD_TFTP) {
        printk("netio_opendir: cannot open directories on TFTP connections\n");
        errno = EIO;
        return nullptr;
    }
    int ctrl = -1, data = -1, err_fd = -1;
    if (n.method == NETIO_METHOD_FTP) {
        char dir[kNameMax], last[kNameMax];
        split_path(n.file, dir, last);
        if (ftpXfer(n.host, n.user, n.pass, "", "NLST %s", dir, last, &ctrl, &data) != OK) {
            printk("netio_opendir: FTP connection failed to host %s\n", n.host);
            errno = EIO;
            return nullptr;
        }
    } else {
        char cmd[kCommandMax] = "ls -1 --";
        if (!add_arg(cmd, n.file) || (data = rsh_run(&n, cmd, &err_fd)) < 0) {
            printk("netio_opendir: RSH connection failed to host %s\n", n.host);
            errno = EIO;
            return nullptr;
        }
    }
    auto *d = static_cast<netio_dir_t *>(sal_alloc(sizeof(netio_dir_t), "netio dir"));
    bool ok = d != nullptr;
    if (d) std::memset(d, 0, sizeof *d);
    line_reader_t r{data, {}, 0, 0};
    char line[kLineMax];
    // Keeps reading after an allocation failure, so that the remote side can finish and its result
    // can still be collected.
    while (read_line(&r, line, sizeof line))
        if (ok && !dir_add(d, line)) ok = false;
    vx::close(data);
    if (n.method == NETIO_METHOD_FTP) {
        if (ftp_finish(ctrl, true, "opendir") != 0) ok = false;
    } else if (!rsh_succeeded(err_fd, "opendir", n.host)) {
        ok = false;
    }
    if (!ok) {
        // Accepts null as well as a partly filled list; errno is set after the frees.
        netio_closedir(d);
        errno = EIO;
        return nullptr;
    }
    return d;
}

// Returns a static buffer shared by all directories, so the text lasts until the next call for any
// of them. Null means the end, or a null dir.
char *netio_readdir(netio_dir_t *dir) {
    if (dir == nullptr || dir->pos >= dir->count) return nullptr;
    std::strncpy(netio_dirent, dir->names[dir->pos++], sizeof netio_dirent - 1);
    netio_dirent[sizeof netio_dirent - 1] = 0;
    return netio_dirent;
}

int netio_closedir(netio_dir_t *dir) {
    if (dir == nullptr) return 0;
    for (int i = 0; i < dir->count; ++i) sal_free(dir->names[i]);
    if (dir->names) sal_free(dir->names);
    sal_free(dir);
    return 0;
}

// Replays the stored listing; remote changes show up only after a new netio_opendir.
void netio_rewinddir(netio_dir_t *dir) {
    if (dir) dir->pos = 0;
}

// Files, paths and directories of the abstraction layer.
#include "sal/appl/file.h"

#include <cerrno>
#include <cstring>

#include "bsp/bootLine.h"
#include "host/os/bootlib.h"
#include "host/os/io/fslib.h"
#include "host/os/io/iosys.h"
#include "sal/appl/io.h"
#include "sal/appl/netio.h"
#include "sal/core/boot_flags.h"
#include "sal/core/libc.h"

// Names are completed against cwd_path by sal_expand_file and then routed by content: a full name
// with '@' in it goes to the netio layer, the others to the platform's file calls. Local
// operations that can change the volume end with sal_flash_sync, while remote ones return before
// it. The home directory feeds the current one: sal_homedir_set fills defaultdir_path,
// sal_cd(null) reads it through sal_homedir_get and writes cwd_path. A first sal_cd needs a name
// with ':', since later relative names take their device or host from cwd_path. Both paths are
// plain globals, changed here without a lock.
char defaultdir_path[SAL_NAME_MAX];
char cwd_path[SAL_NAME_MAX];

// The handle behind the directory calls. is_netio is fixed when the directory is opened and is the
// only record of what dir really points to, so the later calls choose their cast by it. ent is
// reused by every read.
struct sal_dir_t {
    int is_netio;
    void *dir;  // vx::DIR or netio_dir_t
    sal_dirent ent;
};

namespace {

// The '@' counts wherever it stands, so callers pass the expanded name: "a.txt" is remote when the
// current directory is.
bool is_remote(const char *name) {
    return std::strchr(name, '@') != nullptr;
}

// Copies into a name buffer; false when it does not fit.
bool set_text(char *dst, const char *src) {
    // 255 characters fit and 256 do not, the terminator needing the last byte. dst is left alone
    // on a refusal.
    if (std::strlen(src) >= static_cast<size_t>(SAL_NAME_MAX)) return false;
    std::strcpy(dst, src);
    return true;
}

// dst must already hold a terminated text, and it keeps that text when the addition does not fit.
bool append_text(char *dst, const char *src) {
    size_t len = std::strlen(dst);
    if (len + std::strlen(src) >= static_cast<size_t>(SAL_NAME_MAX)) return false;
    std::strcpy(dst + len, src);
    return true;
}

// Normalises a path in place: see sal_cd.
void normalize(char *path) {
    // Whether the path is absolute decides what ".." may do: "/a/./b/../c" becomes "/a/c" and
    // "/.." stays "/", but the relative "a/../.." becomes "..", because the level above its start
    // is unknown.
    bool absolute = path[0] == '/';
    char out[SAL_NAME_MAX];
    size_t olen = 0;
    if (absolute) out[olen++] = '/';
    // base is 1 for an absolute path and 0 for a relative one, so removing components never eats
    // the leading slash.
    size_t base = olen;  // where the components start
    const char *p = path;
    while (*p) {
        while (*p == '/') ++p;
        if (*p == 0) break;
        const char *start = p;
        while (*p && *p != '/') ++p;
        size_t len = static_cast<size_t>(p - start);
        if (len == 1 && start[0] == '.') continue;
        if (len == 2 && start[0] == '.' && start[1] == '.') {
            // The last written component, if any.
            size_t lastStart = olen;
            while (lastStart > base && out[lastStart - 1] != '/') --lastStart;
            bool nothing = olen == base;
            // A ".." kept earlier is no directory to step back out of: without this test "../.."
            // would cancel itself out.
            bool lastIsUp = !nothing && olen - lastStart == 2 && out[lastStart] == '.' &&
                            out[lastStart + 1] == '.';
            if (nothing && absolute) continue;  // ".." at the root
            if (nothing || lastIsUp) {
                // Kept: nothing to go up from in a relative path.
            } else {
                // The separator goes with the component: in "/a/b" lastStart is 3, so olen becomes
                // 2 and "/a" remains. The first component has only base before it.
                olen = lastStart > base ? lastStart - 1 : base;
                continue;
            }
        }
        // The separator is written before a component, not after it, so the result has no trailing
        // slash; sal_cd adds its own.
        if (olen > base) out[olen++] = '/';
        std::memcpy(out + olen, start, len);
        olen += len;
    }
    // A relative path whose components all cancelled, such as "a/..", still has to name a
    // directory.
    if (olen == 0) out[olen++] = '.';
    out[olen] = 0;
    std::strcpy(path, out);
}

void expand_failed(const char *fmt, const char *name) {
    char shown[SAL_NAME_MAX];
    // The name may hold a password, so it is masked before it reaches the console or the log.
    printk(fmt, sal_path_mask(name ? name : "", shown, sizeof shown));
}

// A free name in the directory of `name` for keeping the destination aside while a file is
// renamed over it: a plain 8.3 name, so that it takes a single directory entry.
bool backup_name(const char *name, char *out) {
    const char *slash = std::strrchr(name, '/');
    const char *colon = std::strrchr(name, ':');
    // The later of the two marks ends the directory part: "flash:a.txt" has only the colon,
    // dir_len is 6 and the first candidate is "flash:QELREN~1.TMP".
    const char *end = slash != nullptr && (colon == nullptr || slash > colon) ? slash : colon;
    int dir_len = end != nullptr ? static_cast<int>(end - name) + 1 : 0;
    for (int i = 1; i < 100; ++i) {
        if (sal_snprintf(out, SAL_NAME_MAX, "%.*sQELREN~%d.TMP", dir_len, name, i) >= SAL_NAME_MAX)
            return false;
        struct vx::stat st;
        // A failing stat is taken to mean that the name is free. After 99 names in use the search
        // gives up.
        if (vx::stat(out, &st) != OK) return true;
    }
    return false;
}

// remove, mkdir and rmdir: the name expanded, then the remote host's operation or the local one,
// the flash file system synced after a local one. 0 or -1.
int name_operation(const char *name, int (*remote)(const char *), int (*local)(const char *)) {
    char full[SAL_NAME_MAX];
    if (sal_expand_file(name, full) < 0) {
        printk("Error: Cannot expand file name\n");
        return -1;
    }
    if (is_remote(full)) return remote(full);
    // The sync follows a failed operation too, and its own result does not reach the caller.
    int r = local(full) == OK ? 0 : -1;
    sal_flash_sync();
    return r;
}

}  // namespace

// "joe%pw@host:f" comes out as "joe%****@host:f". The result can be longer than the text, as a
// one-character password grows to four; what exceeds size - 1 characters is dropped and the rest
// is terminated.
char *sal_path_mask(const char *text, char *buf, int size) {
    if (buf == nullptr || size <= 0) return buf;
    int o = 0;
    auto put = [&](char c) {
        if (o < size - 1) buf[o++] = c;
    };
    for (const char *p = text ? text : ""; *p; ++p) {
        put(*p);
        if (*p != '%') continue;
        // A password runs to the '@' of the same word.
        const char *at = p + 1;
        while (*at && *at != '@' && *at != ' ' && *at != '\t') ++at;
        // A '%' without an '@' in the same word, or with nothing between the two, hides no
        // password and the text is copied on as it is.
        if (*at == '@' && at > p + 1) {
            for (const char *m = "****"; *m; ++m) put(*m);
            // The loop's own step then lands on the '@', which is copied like other characters.
            p = at - 1;
        }
    }
    buf[o] = 0;
    return buf;
}

// With cwd_path "flash:/" the name "a.txt" gives "flash:/a.txt"; this plain joining relies on the
// '/' that sal_cd leaves at the end. An empty name gives the current directory itself. On -1 the
// content of buf is not a usable name.
int sal_expand_file(const char *file, char *buf) {
    if (file == nullptr) return -1;
    if (file[0] == '/' || std::strchr(file, ':') != nullptr) return set_text(buf, file) ? 0 : -1;
    if (!set_text(buf, cwd_path) || !append_text(buf, file)) return -1;
    return 0;
}

int sal_homedir_set(const char *dir) {
    if (dir != nullptr) {
        std::strncpy(defaultdir_path, dir, SAL_NAME_MAX - 1);
        defaultdir_path[SAL_NAME_MAX - 1] = 0;
        return 0;
    }
    BOOT_PARAMS p;
    // Fields that the parser does not fill then read as empty text or zero in the tests below.
    std::memset(&p, 0, sizeof p);
    bootStringToStruct(sysBootLine(), &p);
    char home[SAL_NAME_MAX];
    const char *user = p.usr;
    const char *pass = p.passwd;
    // The boot file is tested before the boot device, as it may name the volume itself.
    // "/flash/img/boot" becomes "flash:/img/boot"; the prefix just matched ends in a slash, so the
    // search for the second one succeeds. With only the device known to be flash, the home is the
    // volume alone.
    if (std::strncmp(p.bootFile, "/flash/", 7) == 0) {
        sal_snprintf(home, sizeof home, "flash:%s", std::strchr(p.bootFile + 1, '/'));
    } else if (std::strncmp(p.bootFile, "flash:", 6) == 0) {
        sal_snprintf(home, sizeof home, "%s", p.bootFile);
    } else if (std::strncmp(p.bootDev, "flash", 5) == 0) {
        sal_snprintf(home, sizeof home, "flash:");
    } else if (std::strncmp(p.bootFile, "flsh:", 5) == 0) {
        sal_snprintf(home, sizeof home, "%s", p.bootFile);
    } else if (std::strncmp(p.bootDev, "flsh", 4) == 0) {
        sal_snprintf(home, sizeof home, "flsh:");
    } else {
        // A boot over TFTP (flag 0x80) means the user "tftp" and no password, whatever the
        // password field holds: with a password the name would go by FTP instead.
        if (static_cast<unsigned>(p.flags) & SYSFLG_TFTP) {
            user = "tftp";
            pass = "";
        }
        // The '%' is written only with a password, giving "joe%pw@host:file" or "joe@host:file".
        sal_snprintf(home, sizeof home, "%s%s%s@%s:%s", user, pass[0] ? "%" : "", pass, p.hostName,
                     p.bootFile);
    }
    // Repeated outside the branch above because the remote defaults need it also when the home
    // directory is on flash.
    if (static_cast<unsigned>(p.flags) & SYSFLG_TFTP) {
        user = "tftp";
        pass = "";
    }
    netio_defaults(user, pass, p.hostName);
    // The file part is cut off after the last '/' or ':', whichever is later: "flash:/img/boot"
    // leaves "flash:/img/" and "flash:boot" leaves "flash:".
    char *cut = std::strrchr(home, '/');
    char *colon = std::strrchr(home, ':');
    if (colon != nullptr && (cut == nullptr || colon > cut)) cut = colon;
    if (cut != nullptr) cut[1] = 0;
    std::strcpy(defaultdir_path, home);
    return 0;
}

char *sal_homedir_get(char *buf, int len) {
    if (buf == nullptr || len <= 0) return buf;
    std::strncpy(buf, defaultdir_path, static_cast<size_t>(len));
    buf[len - 1] = 0;
    // Keeps room for the slash added below: with len 10 at most 8 characters stay, the slash goes
    // to index 8 and the terminator to 9.
    if (len >= 2) buf[len - 2] = 0;
    size_t n = std::strlen(buf);
    if (n == 0 || buf[n - 1] != '/') {
        buf[n] = '/';
        buf[n + 1] = 0;
    }
    return buf;
}

char *sal_getcwd(char *buf, int len) {
    if (buf == nullptr || len <= 0) return buf;
    std::strncpy(buf, cwd_path, static_cast<size_t>(len));
    buf[len - 1] = 0;
    return buf;
}

// From "flash:/a/b/" the argument "../c" leads to "flash:/a/c/". The new path is built in a local
// buffer and replaces cwd_path last, so a failure leaves the current directory as it was. Whether
// the directory exists is not checked.
int sal_cd(const char *dir) {
    char home[SAL_NAME_MAX];
    if (dir == nullptr) dir = sal_homedir_get(home, sizeof home);
    char path[SAL_NAME_MAX];
    if (std::strchr(dir, ':') != nullptr) {
        if (!set_text(path, dir)) return -1;
    } else {
        char *colon = std::strchr(cwd_path, ':');
        if (colon == nullptr) {
            printk("Absolute path required with ':'\n");
            return -1;
        }
        std::strcpy(path, cwd_path);
        // A path from the root keeps only the device or host in front of it: "/c" from "flash:/a/"
        // gives "flash:/c". The offset found in cwd_path holds for path, which is still an exact
        // copy.
        if (dir[0] == '/') path[colon - cwd_path + 1] = 0;
        if (!append_text(path, dir)) return -1;
    }
    char *rest = std::strchr(path, ':');
    // Only the part after the first ':' is normalised, so ".." cannot remove the device or the
    // host.
    normalize(rest != nullptr ? rest + 1 : path);
    if (!append_text(path, "/")) return -1;
    // For the root the normalised "/" and the added one make "//", which the loop reduces to a
    // single slash.
    size_t n = std::strlen(path);
    while (n >= 2 && path[n - 1] == '/' && path[n - 2] == '/') path[--n] = 0;
    std::strcpy(cwd_path, path);
    return 0;
}

int sal_ls(const char *name, const char *flags) {
    char full[SAL_NAME_MAX];
    if (name == nullptr) name = "";
    if (sal_expand_file(name, full) < 0) {
        expand_failed("Failed to expand file name: \"%s\"\n", name);
        printk("ls: Listing failed.\n");
        return -1;
    }
    int r;
    if (is_remote(full)) {
        r = netio_ls(full, flags);
    } else {
        bool long_form = flags != nullptr && std::strchr(flags, 'l') != nullptr;
        r = vx::ls(full, long_form ? TRUE : FALSE) == OK ? 0 : -1;
        // The free space is asked of the volume, opened under its bare name. If that open or query
        // fails, the call returns -1 even though the entries were already listed.
        if (r == 0 && long_form && std::strncmp(full, "flash:", 6) == 0) {
            int fd = vx::open("flash:", vx::O_RDWR, 0);
            unsigned long long free_bytes = 0;
            if (fd >= 0 && vx::ioctl(fd, FIONFREE, reinterpret_cast<intptr_t>(&free_bytes)) == OK)
                printk("Free space: %u bytes\n", static_cast<unsigned>(free_bytes));
            else
                r = -1;
            if (fd >= 0) vx::close(fd);
        }
    }
    if (r != 0) {
        printk("ls: Listing failed.\n");
        return -1;
    }
    return 0;
}

int sal_open(const char *name, int oflag, int mode) {
    char full[SAL_NAME_MAX];
    if (sal_expand_file(name, full) < 0) {
        expand_failed("Error: Cannot expand file name: %s\n", name);
        return -1;
    }
    if (is_remote(full)) return netio_open(full, oflag, mode);
    // The bare volume name is no file. sal_ls, which does need the volume, opens it through
    // vx::open directly.
    if (std::strcmp(full, "flash:") == 0) return -1;
    return vx::open(full, oflag, mode);
}

int sal_close(int fd) {
    // The remote layer is asked first whether the descriptor is its own, so one call closes what
    // sal_open returned from either side.
    if (netio_valid_fd(fd)) return netio_close(fd);
    int r = vx::close(fd);
    sal_flash_sync();
    return r;
}

vx::FILE *sal_fopen(const char *name, const char *mode) {
    char full[SAL_NAME_MAX];
    if (sal_expand_file(name, full) < 0) {
        expand_failed("Error: Cannot expand file name: %s\n", name);
        return nullptr;
    }
    if (is_remote(full)) return netio_fopen(full, mode);
    if (std::strcmp(full, "flash:") == 0) return nullptr;
    return vx::fopen(full, mode);
}

int sal_file_reachable(const char *name) {
    char full[SAL_NAME_MAX];
    if (sal_expand_file(name, full) < 0) return 1;  // sal_fopen says why
    // A local name ends the test at once, without asking the network.
    return !is_remote(full) || netio_reachable(full) ? 1 : 0;
}

int sal_fclose(vx::FILE *fp) {
    // Streams from sal_fopen belong here rather than in vx::fclose: remote ones need the netio
    // close and local ones the sync after it.
    if (netio_valid_fp(fp)) return netio_fclose(fp);
    int r = vx::fclose(fp);
    sal_flash_sync();
    return r;
}

int sal_remove(const char *name) {
    return name_operation(name, netio_remove, vx::remove);
}

int sal_rename(const char *old_name, const char *new_name) {
    char old_full[SAL_NAME_MAX], new_full[SAL_NAME_MAX];
    if (sal_expand_file(old_name, old_full) < 0) {
        printk("Error: Cannot expand file name\n");
        return -1;
    }
    if (new_name == nullptr) return -1;
    if (is_remote(old_full)) {
        // A rename stays on the host of the old name, so the new one is a path there and is passed
        // on without the current directory.
        if (is_remote(new_name)) {
            printk("Error: Destination must be plain pathname\n");
            return -1;
        }
        return netio_rename(old_full, new_name);
    }
    if (is_remote(new_name)) return -1;
    if (std::strchr(new_name, ':') != nullptr) {
        if (!set_text(new_full, new_name)) return -1;
    } else {
        sal_getcwd(new_full, sizeof new_full);
        if (!append_text(new_full, new_name)) return -1;
    }
    int r = vx::rename(old_full, new_full) == OK ? 0 : -1;
    struct vx::stat st;
    // The second stat tells a blocked destination from a missing source. With no source to move,
    // the destination is not touched.
    if (r != 0 && vx::stat(old_full, &st) == OK) {
        // The destination is in the way. It is kept aside, not removed, until the file is in its
        // place, so that a failing second rename loses nothing.
        char aside[SAL_NAME_MAX];
        // aside holds a valid name only when all three steps succeeded. Otherwise the second
        // rename is still tried, with nothing to restore afterwards.
        bool have_aside = vx::stat(new_full, &st) == OK && backup_name(new_full, aside) &&
                          vx::rename(new_full, aside) == OK;
        r = vx::rename(old_full, new_full) == OK ? 0 : -1;
        // Success deletes the old destination; failure gives it its name back.
        if (have_aside) {
            if (r == 0)
                vx::remove(aside);
            else
                vx::rename(aside, new_full);
        }
    }
    sal_flash_sync();
    return r;
}

int sal_mkdir(const char *name) {
    return name_operation(name, netio_mkdir, vx::mkdir);
}

int sal_rmdir(const char *name) {
    return name_operation(name, netio_rmdir, vx::rmdir);
}

sal_dir_t *sal_opendir(const char *name) {
    // The "." is joined to the current directory, so a null or empty name opens that directory.
    if (name == nullptr || name[0] == 0) name = ".";
    char full[SAL_NAME_MAX];
    if (sal_expand_file(name, full) < 0) {
        expand_failed("Error: Cannot expand directory name: %s\n", name);
        return nullptr;
    }
    // The handle belongs to the caller from here until sal_closedir, except when the open below
    // fails and frees it.
    auto *d = static_cast<sal_dir_t *>(vx::calloc(1, sizeof(sal_dir_t)));
    if (d == nullptr) return nullptr;
    d->is_netio = is_remote(full) ? 1 : 0;
    d->dir = d->is_netio ? static_cast<void *>(netio_opendir(full))
                         : static_cast<void *>(vx::opendir(full));
    if (d->dir == nullptr) {
        vx::free(d);
        return nullptr;
    }
    return d;
}

sal_dirent *sal_readdir(sal_dir_t *d) {
    if (d == nullptr) return nullptr;
    const char *name = nullptr;
    if (d->is_netio) {
        name = netio_readdir(static_cast<netio_dir_t *>(d->dir));
    } else if (vx::dirent *e = vx::readdir(static_cast<vx::DIR *>(d->dir))) {
        name = e->d_name;
    }
    if (name == nullptr) return nullptr;
    // The name is copied into the handle, cut to 255 characters. The entry returned is therefore
    // valid until the next sal_readdir or sal_closedir on it.
    std::strncpy(d->ent.d_name, name, SAL_NAME_MAX - 1);
    d->ent.d_name[SAL_NAME_MAX - 1] = 0;
    return &d->ent;
}

int sal_closedir(sal_dir_t *d) {
    if (d == nullptr) return -1;
    int r = d->is_netio ? netio_closedir(static_cast<netio_dir_t *>(d->dir))
                        : vx::closedir(static_cast<vx::DIR *>(d->dir));
    // The handle is freed even when the close reports an error, so it must not be used or closed
    // again.
    vx::free(d);
    return r;
}

// The entry handed out last keeps its text until the next sal_readdir.
void sal_rewinddir(sal_dir_t *d) {
    if (d == nullptr) return;
    if (d->is_netio)
        netio_rewinddir(static_cast<netio_dir_t *>(d->dir));
    else
        vx::rewinddir(static_cast<vx::DIR *>(d->dir));
}

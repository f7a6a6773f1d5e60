// Remote files: "user[%pass]@host:file" used like local files. FTP when a password is given, TFTP
// for the user "tftp", the remote shell otherwise; at most five remote files open at once.
#pragma once

#include "host/os/clib.h"

constexpr int MAX_NETIO_OPEN = 5;

// Transfer methods.
constexpr int NETIO_METHOD_RSH = 1;
constexpr int NETIO_METHOD_TFTP = 2;
constexpr int NETIO_METHOD_FTP = 3;

struct netio_dir_t;

void netio_defaults(const char *user, const char *pass, const char *host);
int netio_open(const char *name, int flags, int mode);
// 1 when the host of a remote name (its own, or the default host) is one the board can reach
// (netHostReachable), else 0; nothing is sent and nothing printed.
int netio_reachable(const char *name);
int netio_close(int fd);
int netio_valid_fd(int fd);
vx::FILE *netio_fopen(const char *name, const char *mode);
int netio_fclose(vx::FILE *fp);
int netio_valid_fp(vx::FILE *fp);
int netio_ls(const char *name, const char *flags);
int netio_remove(const char *name);
int netio_rename(const char *old_name, const char *new_name);
int netio_mkdir(const char *name);
int netio_rmdir(const char *name);
netio_dir_t *netio_opendir(const char *name);
char *netio_readdir(netio_dir_t *dir);
int netio_closedir(netio_dir_t *dir);
void netio_rewinddir(netio_dir_t *dir);

// Shell quoting of one argument for the remote shell: POSIX single quotes, ' as '\''. Returns the
// length of the whole quoted text (written cut to the buffer), or -1 for a text with a control
// character, which is never sent.
int netio_shell_quote(const char *arg, char *buf, int size);

// Files of the driver and the chip shell: names relative to a current directory of their own,
// home and current directories, directory listing and reading, and the file operations, sending
// remote names ("user[%pass]@host:file") to the remote-file layer and others to the platform.
#pragma once

#include "host/os/clib.h"

constexpr int SAL_NAME_MAX = 256;  // a name with its terminator

extern char defaultdir_path[SAL_NAME_MAX];  // the home directory
extern char cwd_path[SAL_NAME_MAX];         // the current directory, ending in '/'

struct sal_dirent {
    char d_name[SAL_NAME_MAX];
};
struct sal_dir_t;

int sal_expand_file(const char *file, char *buf);  // buf of SAL_NAME_MAX bytes
int sal_homedir_set(const char *dir);              // null: from the boot line
char *sal_homedir_get(char *buf, int len);
char *sal_getcwd(char *buf, int len);
int sal_cd(const char *dir);  // null: the home directory
int sal_ls(const char *name, const char *flags);
int sal_open(const char *name, int oflag, int mode);
int sal_close(int fd);
vx::FILE *sal_fopen(const char *name, const char *mode);
// 1 when a name (expanded as sal_fopen expands it) is local, or remote on a host the board can
// reach; 0 for a remote name whose host it cannot reach (nothing sent, nothing printed).
int sal_file_reachable(const char *name);
int sal_fclose(vx::FILE *fp);
int sal_remove(const char *name);
int sal_rename(const char *old_name, const char *new_name);
int sal_mkdir(const char *name);
int sal_rmdir(const char *name);
sal_dir_t *sal_opendir(const char *name);
sal_dirent *sal_readdir(sal_dir_t *dir);
int sal_closedir(sal_dir_t *dir);
void sal_rewinddir(sal_dir_t *dir);

// The text as it may be shown or logged: the password of every "user%pass@host" in it is
// replaced by "****". Returns buf.
char *sal_path_mask(const char *text, char *buf, int size);

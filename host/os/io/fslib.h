// File-system calls of the target C library over the I/O system: rename, directories, directory
// reading, file status and the shell's directory listing. They work on devices whose driver
// answers the file-system requests of iosys.h (dosFs); other devices refuse them (ENOTSUP).
#pragma once

#include <cstdint>
#include "host/os/io/iosys.h"

namespace vx {

constexpr int S_IFMT_ = 0xF000;
constexpr int S_IFDIR_ = 0x4000;
constexpr int S_IFREG_ = 0x8000;

struct stat {
    int st_mode;       // S_IFDIR_ or S_IFREG_, with the permission bits 0777 (0555 read-only)
    uint32_t st_size;  // bytes
    int64_t st_time;   // last change: seconds since 1970 (the stamp taken as UTC)
    int st_attrib;     // the FAT attribute byte
};

struct dirent {
    char d_name[MAX_FILENAME_LENGTH];
};

struct DIR {
    int dd_fd;
    int dd_cookie;  // where the next read goes on, for the driver
    dirent dd_dirent;
};

int rename(const char *oldName, const char *newName);  // both on one device; the new must not exist
int mkdir(const char *name);
int rmdir(const char *name);  // an empty directory
int stat(const char *name, struct stat *st);
int fstat(int fd, struct stat *st);
DIR *opendir(const char *name);
dirent *readdir(DIR *dir);  // null at the end; "." and ".." are not listed
void rewinddir(DIR *dir);
int closedir(DIR *dir);
// Lists a directory (or names one file) on the task's standard output; `doLong` adds size, date
// and time. ERROR when the name cannot be opened.
int ls(const char *name, BOOL doLong);

}  // namespace vx

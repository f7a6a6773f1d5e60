// Files for the shell's file-command tests: a RAM disk for the life of an object, whole files
// written and read through the abstraction layer, and varied test bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/os/clib.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/ramdisk.h"
#include "sal/appl/file.h"

namespace shelltest {

// A RAM disk of `sectors` 512-byte sectors named `name` ("FS1:").
class RamDisk {
  public:
    RamDisk(const char *name, int sectors) {
        blk_ = ramDevCreate(nullptr, 512, 0, sectors, 0);
        EXPECT_NE(blk_, nullptr);
        if (blk_ != nullptr) vol_ = dosFsMkfs(name, blk_);
        EXPECT_NE(vol_, nullptr);
    }
    ~RamDisk() {
        if (vol_ != nullptr) dosFsVolUnmount(vol_);
        if (blk_ != nullptr) ramDevDelete(blk_);
    }
    RamDisk(const RamDisk &) = delete;
    RamDisk &operator=(const RamDisk &) = delete;

  private:
    BLK_DEV *blk_ = nullptr;
    DOS_VOL_DESC_ID vol_ = nullptr;
};

inline bool putFile(const char *name, const std::string &data) {
    vx::FILE *fp = sal_fopen(name, "wb");
    if (fp == nullptr) return false;
    size_t n = vx::fwrite(data.data(), 1, data.size(), fp);
    return sal_fclose(fp) == 0 && n == data.size();
}

constexpr char kNoFile[] = "<none>";

// The file's bytes, or kNoFile when it cannot be opened.
inline std::string getFile(const char *name) {
    vx::FILE *fp = sal_fopen(name, "rb");
    if (fp == nullptr) return kNoFile;
    std::string out;
    char buf[512];
    size_t n;
    while ((n = vx::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
    sal_fclose(fp);
    return out;
}

// Bytes of every value, not periodic in 128 or 1,024.
inline std::string testBytes(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 7;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

}  // namespace shelltest

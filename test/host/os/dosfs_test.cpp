// dosFs over a RAM disk: files, long names, directories and rename, checked against dosfstools
// (fsck.fat, mkfs.fat) and mtools as independent readers and writers of the same images.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/os/clib.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/fslib.h"
#include "host/os/io/iosys.h"
#include "host/os/io/ramdisk.h"
#include "test/support/peers.h"

namespace {

// A RAM disk volume over memory the test owns, so that the image can be dumped and loaded.
class Volume {
  public:
    // The backing memory starts as all zeros, so a new Volume holds no file system: a test calls
    // mkfs(), or load() and then mount(), before it uses a path. Sizes count 512-byte sectors, so
    // 100 blocks are 51200 bytes.
    Volume(const char *name, int blocks) : name_(name), mem_(static_cast<size_t>(blocks) * 512) {
        blk_ = ramDevCreate(mem_.data(), 512, 0, blocks, 0);
    }
    // The order matters: the volume is unmounted while its block device still exists, the device
    // is deleted next, and mem_, which the device reads and writes, is freed only after this body
    // has run.
    ~Volume() {
        unmount();
        ramDevDelete(blk_);
    }
    // Formats the disk and leaves the volume mounted, so files can be written right after it.
    // mount() instead takes the format already in the memory and returns false when there is none.
    bool mkfs() { return (vol_ = dosFsMkfs(name_.c_str(), blk_)) != nullptr; }
    bool mount() { return (vol_ = dosFsDevInit(name_.c_str(), blk_, nullptr)) != nullptr; }
    // Clearing vol_ makes a second call do nothing, which lets a test unmount by hand and the
    // destructor still call this.
    void unmount() {
        if (vol_ != nullptr) dosFsVolUnmount(vol_);
        vol_ = nullptr;
    }
    std::string path(const std::string &rest) const { return name_ + rest; }
    // Copies the memory as it stands, without unmounting first. Dumping a volume that is still
    // mounted therefore also checks that closed files have reached the disk.
    bool dump(const std::string &file) const {
        return qeltest::writeHostFile(file, std::string(mem_.begin(), mem_.end()));
    }
    // An image of another size is refused and the memory left as it was. The bytes are copied into
    // the existing buffer, since the block device was created with its address; load before
    // mounting.
    bool load(const std::string &file) {
        std::string data = qeltest::readHostFile(file);
        if (data.size() != mem_.size()) return false;
        std::memcpy(mem_.data(), data.data(), data.size());
        return true;
    }
    BLK_DEV *blk() const { return blk_; }
    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(mem_.data()); }
    // The 32-byte directory entry whose short name is `raw` (11 characters, blank-padded).
    char *entry(const char *raw) {
        // Directory entries lie on 32-byte boundaries in every sector, so a scan of the whole
        // image finds one in any directory without reading the disk's layout. The first match
        // wins, so the name looked for should occur once.
        for (size_t at = 0; at + 32 <= mem_.size(); at += 32)
            if (std::memcmp(mem_.data() + at, raw, 11) == 0) return mem_.data() + at;
        return nullptr;
    }

  private:
    std::string name_;
    // Never resized after the constructor: blk_ was given the address of this buffer.
    std::vector<char> mem_;
    BLK_DEV *blk_ = nullptr;
    DOS_VOL_DESC_ID vol_ = nullptr;
};

// Succeeds only if every byte was written and the close succeeded too. A caller's flags replace
// the default ones: with 0 or O_APPEND the file is neither created nor truncated, so it must exist
// already.
bool writeFile(const std::string &name, const std::string &data,
               int flags = vx::O_CREAT | vx::O_TRUNC) {
    int fd = vx::open(name.c_str(), vx::O_WRONLY | flags, 0644);
    if (fd < 0) return false;
    int n = vx::write(fd, data.data(), data.size());
    // The close comes first in the condition, so the descriptor is released after a short write as
    // well.
    return vx::close(fd) == OK && n == static_cast<int>(data.size());
}

// Returns false if the open or any read fails; a failed open leaves `out` as it was. A file of
// 3000 bytes arrives as four reads of 700 and one of 200, and the read that returns 0 ends the
// loop.
bool readFile(const std::string &name, std::string &out) {
    int fd = vx::open(name.c_str(), vx::O_RDONLY, 0);
    if (fd < 0) return false;
    out.clear();
    char buf[700];  // not a multiple of the sector size
    int n;
    while ((n = vx::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    vx::close(fd);
    return n == 0;
}

// A set, so order is lost; tests that care about order call readdir themselves. A directory that
// cannot be opened gives the same empty set as an empty one.
std::set<std::string> listDir(const std::string &name) {
    std::set<std::string> names;
    vx::DIR *d = vx::opendir(name.c_str());
    if (d == nullptr) return names;
    while (vx::dirent *e = vx::readdir(d)) names.insert(e->d_name);
    vx::closedir(d);
    return names;
}

// Repeats every 251 bytes, which does not divide a sector, so neighbouring sectors differ and a
// misplaced one shows. With seed 1, sector 0 starts with byte 1 and sector 1 with (512 * 7 + 1) %
// 251 = 71.
std::string pattern(size_t n, int seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 251);
    return s;
}

// mtype stands for the whole of mtools here. mkfs.fat is asked for separately by the test that
// needs it.
bool havePeers() {
    return qeltest::haveProgram("fsck.fat") && qeltest::haveProgram("mtype");
}

// Writes a tree through our dosFs: long and short names, nested directories, a file over many
// clusters, a directory that grows past one cluster, a rename across directories and a remove.
void buildTree(Volume &v) {
    ASSERT_TRUE(writeFile(v.path("/crash_dump"), pattern(300, 1)));
    ASSERT_TRUE(writeFile(v.path("/A Long File Name with spaces.txt"), "long name\n"));
    ASSERT_TRUE(writeFile(v.path("/UPPER.TXT"), "upper\n"));
    ASSERT_TRUE(writeFile(v.path("/lower.txt"), "lower\n"));
    ASSERT_EQ(vx::mkdir(v.path("/logs").c_str()), OK);
    ASSERT_EQ(vx::mkdir(v.path("/logs/old").c_str()), OK);
    ASSERT_TRUE(writeFile(v.path("/logs/day 1.log"), pattern(3000, 2)));
    // Each of these names has 18 or 19 characters and needs two long-name entries of 13 characters
    // plus a short one, 96 bytes in all. Forty of them take 3840 bytes, more than seven sectors.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(writeFile(v.path("/logs/old/entry number " + std::to_string(i) + ".dat"),
                              "entry " + std::to_string(i)));
    ASSERT_EQ(vx::rename(v.path("/lower.txt").c_str(), v.path("/logs/old/moved.txt").c_str()), OK);
    ASSERT_EQ(vx::remove(v.path("/UPPER.TXT").c_str()), OK);
}

TEST(DosFs, TreeWrittenHerePassesFsckAndReadsWithMtools) {
    if (!havePeers()) GTEST_SKIP() << "dosfstools or mtools missing";
    qeltest::TempDir tmp;
    // The number of clusters decides the FAT type: below 4085 it is FAT12, so 100 sectors cannot
    // be anything else.
    for (int blocks : {100, 8192}) {  // the RAM disk of the system task (FAT12) and a FAT16 one
        SCOPED_TRACE(blocks);
        Volume v("T1:", blocks);
        ASSERT_TRUE(v.mkfs());
        buildTree(v);
        std::string img = tmp.file("ours-" + std::to_string(blocks) + ".img");
        ASSERT_TRUE(v.dump(img));
        // With -n fsck.fat changes nothing on the image, and it exits with a non-zero status when
        // it finds errors. The verbose output names the width of the FAT entries, which is checked
        // next.
        qeltest::CommandResult fsck = qeltest::runCommand("fsck.fat -n -v '" + img + "'");
        EXPECT_EQ(fsck.status, 0) << fsck.output;
        EXPECT_NE(fsck.output.find(blocks == 100 ? "12 bit entries" : "16 bit entries"),
                  std::string::npos)
            << fsck.output;
        EXPECT_EQ(fsck.output.find("Free cluster summary wrong"), std::string::npos);

        // MTOOLS_SKIP_CHECK turns off most of mtools' sanity checks of the disk's parameters,
        // which could otherwise refuse so small an image.
        qeltest::CommandResult t =
            qeltest::runCommand("MTOOLS_SKIP_CHECK=1 mtype -i '" + img + "' '::/logs/day 1.log'");
        EXPECT_EQ(t.status, 0) << t.output;
        EXPECT_EQ(t.output, pattern(3000, 2));
        // Two commands in one shell line: their outputs follow each other, so a single comparison
        // covers the renamed file and the long name.
        t = qeltest::runCommand("MTOOLS_SKIP_CHECK=1 mtype -i '" + img +
                                "' '::/logs/old/moved.txt'; MTOOLS_SKIP_CHECK=1 mtype -i '" + img +
                                "' '::/A Long File Name with spaces.txt'");
        EXPECT_EQ(t.output, "lower\nlong name\n");
        t = qeltest::runCommand("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + img + "' ::/logs/old");
        // The last of the forty names lies far into the directory, so the peer has to follow what
        // dosFs added as the directory grew.
        EXPECT_NE(t.output.find("entry number 39.dat"), std::string::npos) << t.output;
        t = qeltest::runCommand("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + img + "' ::/");
        EXPECT_EQ(t.output.find("UPPER"), std::string::npos) << t.output;
    }
}

TEST(DosFs, ReadsAndExtendsVolumesMadeByMkfsFat) {
    if (!havePeers() || !qeltest::haveProgram("mkfs.fat")) GTEST_SKIP() << "dosfstools missing";
    qeltest::TempDir tmp;
    struct Case {
        const char *opts;
        int kbytes;
    } cases[] = {{"-F 12", 1024}, {"-F 16 -s 2", 8192}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opts);
        std::string img = tmp.file("peer" + std::to_string(c.kbytes) + ".img");
        std::string src = tmp.file("src.bin");
        ASSERT_TRUE(qeltest::writeHostFile(src, pattern(5000, 3)));
        // The steps are joined with &&, so a failure in formatting, making the folder or copying
        // shows up in the one status checked below.
        std::string mk = "mkfs.fat " + std::string(c.opts) + " -C '" + img + "' " +
                         std::to_string(c.kbytes) + " && MTOOLS_SKIP_CHECK=1 mmd -i '" + img +
                         "' '::/Some Folder' && MTOOLS_SKIP_CHECK=1 mcopy -i '" + img + "' '" +
                         src + "' '::/Some Folder/peer written file.bin'";
        qeltest::CommandResult r = qeltest::runCommand(mk);
        ASSERT_EQ(r.status, 0) << r.output;

        // Two sectors per kilobyte make the memory exactly as large as the image; load() refuses
        // any other size.
        Volume v("T2:", c.kbytes * 2);
        ASSERT_TRUE(v.load(img));
        ASSERT_TRUE(v.mount()) << errno;
        std::string got;
        ASSERT_TRUE(readFile(v.path("/some folder/PEER WRITTEN FILE.BIN"), got));  // any case
        EXPECT_EQ(got, pattern(5000, 3));
        EXPECT_EQ(listDir(v.path("/Some Folder")),
                  (std::set<std::string>{"peer written file.bin"}));
        ASSERT_TRUE(writeFile(v.path("/Some Folder/ours.txt"), "written by dosFs\n"));
        // Passing only O_APPEND drops the default truncation, so the 5000 bytes written by mcopy
        // stay and the file grows to 5001.
        ASSERT_TRUE(writeFile(v.path("/Some Folder/peer written file.bin"), "x", vx::O_APPEND));
        v.unmount();
        ASSERT_TRUE(v.dump(img));
        r = qeltest::runCommand("fsck.fat -n '" + img + "'");
        EXPECT_EQ(r.status, 0) << r.output;
        r = qeltest::runCommand("MTOOLS_SKIP_CHECK=1 mtype -i '" + img +
                                "' '::/Some Folder/ours.txt'; MTOOLS_SKIP_CHECK=1 mtype -i '" +
                                img + "' '::/Some Folder/peer written file.bin'");
        EXPECT_EQ(r.output, "written by dosFs\n" + pattern(5000, 3) + "x");
    }
}

TEST(DosFs, SurvivesRemountAndRejectsWhatIsNoVolume) {
    Volume v("T3:", 100);
    // The failed mount leaves vol_ null and the block device usable, so mkfs() can follow on the
    // same Volume.
    EXPECT_FALSE(v.mount());  // all zeros: no volume
    ASSERT_TRUE(v.mkfs());
    ASSERT_TRUE(writeFile(v.path("/kept.txt"), "kept"));
    v.unmount();
    EXPECT_LT(vx::open("T3:/kept.txt", vx::O_RDONLY, 0), 0);  // the device is gone
    // The memory outlives the unmount, so this mount has to find the file from the disk image
    // alone.
    ASSERT_TRUE(v.mount());
    std::string got;
    ASSERT_TRUE(readFile(v.path("/kept.txt"), got));
    EXPECT_EQ(got, "kept");
}

TEST(DosFs, FileAndDirectoryErrors) {
    Volume v("T4:", 100);
    ASSERT_TRUE(v.mkfs());
    ASSERT_TRUE(writeFile(v.path("/f"), "data"));
    ASSERT_EQ(vx::mkdir(v.path("/d").c_str()), OK);
    ASSERT_TRUE(writeFile(v.path("/d/inner"), "in"));
    auto P = [&](const char *rest) { return v.path(rest); };
    struct Case {
        const char *what;
        std::function<int()> call;
        int err;
    } cases[] = {
        {"open missing", [&] { return vx::open(P("/missing").c_str(), vx::O_RDONLY, 0); }, ENOENT},
        {"open in missing dir",
         [&] { return vx::open(P("/nodir/x").c_str(), vx::O_CREAT | vx::O_WRONLY, 0); }, ENOENT},
        {"write a directory", [&] { return vx::open(P("/d").c_str(), vx::O_WRONLY, 0); }, EISDIR},
        {"mkdir existing", [&] { return vx::mkdir(P("/d").c_str()); }, EEXIST},
        {"rename onto existing", [&] { return vx::rename(P("/f").c_str(), P("/d/inner").c_str()); },
         EEXIST},
        {"rename into itself", [&] { return vx::rename(P("/d").c_str(), P("/d/sub").c_str()); },
         EINVAL},
        {"rmdir not empty", [&] { return vx::rmdir(P("/d").c_str()); }, ENOTEMPTY},
        {"rmdir a file", [&] { return vx::rmdir(P("/f").c_str()); }, ENOTDIR},
        {"remove a directory", [&] { return vx::remove(P("/d").c_str()); }, EISDIR},
        {"bad name", [&] { return vx::open(P("/a*b").c_str(), vx::O_CREAT | vx::O_WRONLY, 0); },
         EINVAL},
    };
    // The cases share one volume and each must leave it unchanged, since the checks after the loop
    // still need /f, /d and /d/inner. Unlike POSIX rename, this one refuses an existing
    // destination.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that an errno left by the previous case cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(c.call(), ERROR);
        EXPECT_EQ(errno, c.err);
    }
    std::string got;
    ASSERT_TRUE(readFile(v.path("/d/inner"), got));
    EXPECT_EQ(got, "in");  // the failed rename left the destination alone

    // One read-only descriptor serves two checks: a write through it is refused, and the file
    // cannot be removed while it is open, where POSIX would allow the unlink.
    int fd = vx::open(v.path("/f").c_str(), vx::O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(vx::write(fd, "x", 1), ERROR);
    EXPECT_EQ(vx::remove(v.path("/f").c_str()), ERROR);  // open
    EXPECT_EQ(errno, EBUSY);
    vx::close(fd);
    EXPECT_EQ(vx::remove(v.path("/d/inner").c_str()), OK);
    EXPECT_EQ(vx::rmdir(v.path("/d").c_str()), OK);
    EXPECT_EQ(listDir(v.path("/")), (std::set<std::string>{"f"}));
}

TEST(DosFs, PositionsAppendAndStatus) {
    Volume v("T5:", 100);
    ASSERT_TRUE(v.mkfs());
    int fd = vx::open(v.path("/p.bin").c_str(), vx::O_RDWR | vx::O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::string data = pattern(1500, 4);
    ASSERT_EQ(vx::write(fd, data.data(), data.size()), 1500);
    // FIOWHERE gives the position as the call's own result, whereas FIONREAD below stores its
    // answer through the pointer: 1500 - 510 = 990 bytes left.
    EXPECT_EQ(vx::ioctl(fd, FIOWHERE, 0), 1500);
    ASSERT_EQ(vx::ioctl(fd, FIOSEEK, 510), OK);
    int left = 0;
    ASSERT_EQ(vx::ioctl(fd, FIONREAD, reinterpret_cast<intptr_t>(&left)), OK);
    EXPECT_EQ(left, 990);
    // The bytes go to offsets 510 to 513, two on either side of the boundary at 512.
    ASSERT_EQ(vx::write(fd, "ABCD", 4), 4);  // across a sector boundary
    // Seeking past the end is allowed, and the write then extends the file: 1500 bytes of data,
    // 500 zeros and the \"Z\" make 2001 bytes.
    ASSERT_EQ(vx::ioctl(fd, FIOSEEK, 2000), OK);
    ASSERT_EQ(vx::write(fd, "Z", 1), 1);  // past the end: the gap reads as zeros
    vx::close(fd);
    std::string got;
    ASSERT_TRUE(readFile(v.path("/p.bin"), got));
    std::string want = data;
    want.replace(510, 4, "ABCD");
    want += std::string(500, '\0') + "Z";
    EXPECT_EQ(got, want);

    // \"tail\" replaces the first four bytes and leaves the size at 2001; the three appended bytes
    // bring it to the 2004 checked below.
    ASSERT_TRUE(writeFile(v.path("/p.bin"), "tail", 0));  // no truncation: overwrite the start
    ASSERT_TRUE(writeFile(v.path("/p.bin"), "END", vx::O_APPEND));
    struct vx::stat st;
    ASSERT_EQ(vx::stat(v.path("/p.bin").c_str(), &st), OK);
    EXPECT_EQ(st.st_size, 2004u);
    EXPECT_EQ(st.st_mode & vx::S_IFMT_, vx::S_IFREG_);
    // The root has no directory entry of its own, yet it must still report itself as a directory.
    ASSERT_EQ(vx::stat(v.path("/").c_str(), &st), OK);
    EXPECT_EQ(st.st_mode & vx::S_IFMT_, vx::S_IFDIR_);
}

// An open file's clusters looked up out of order, and again after another descriptor truncated it
// and another file took the clusters it gave up: each byte lands in the file's own chain.
TEST(DosFs, OpenFileFindsItsClustersOutOfOrderAndAfterATruncation) {
    Volume v("T10:", 100);
    ASSERT_TRUE(v.mkfs());
    const std::string name = v.path("/chain.bin");
    int fd = vx::open(name.c_str(), vx::O_RDWR | vx::O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::string data = pattern(4000, 6);
    ASSERT_EQ(vx::write(fd, data.data(), data.size()), 4000);
    // The read covers offsets 700 to 2199, which is sectors 1 to 4, and so starts in the middle of
    // the chain. The seeks to 100 and 0 after it go backwards, which a FAT chain, linked forwards
    // only, does not offer directly.
    ASSERT_EQ(vx::ioctl(fd, FIOSEEK, 700), OK);
    std::string got(1500, 0);
    ASSERT_EQ(vx::read(fd, got.data(), got.size()), 1500);
    EXPECT_EQ(got, data.substr(700, 1500));
    ASSERT_EQ(vx::ioctl(fd, FIOSEEK, 100), OK);
    ASSERT_EQ(vx::write(fd, "early", 5), 5);  // the last look-up before the truncation: cluster 0
    ASSERT_EQ(vx::ioctl(fd, FIOSEEK, 0), OK);
    ASSERT_EQ(vx::read(fd, got.data(), 110), 110);
    EXPECT_EQ(got.substr(0, 110), data.substr(0, 100) + "early" + data.substr(105, 5));

    // Opens the file a second time with truncation while `fd` stays open, which shortens it from
    // 4000 bytes to 5.
    ASSERT_TRUE(writeFile(name, "short"));
    std::string other = pattern(3000, 7);
    ASSERT_TRUE(writeFile(v.path("/other.bin"), other));
    // If `fd` still went by the chain it knew before the truncation, \"late\" would land in a
    // cluster that may now belong to other.bin. The gap from 5 to 1999 must read as 1995 zeros,
    // whatever its new clusters held before.
    ASSERT_EQ(vx::ioctl(fd, FIOSEEK, 2000), OK);
    ASSERT_EQ(vx::write(fd, "late", 4), 4);
    vx::close(fd);
    ASSERT_TRUE(readFile(name, got));
    EXPECT_EQ(got, "short" + std::string(1995, '\0') + "late");
    ASSERT_TRUE(readFile(v.path("/other.bin"), got));
    EXPECT_EQ(got, other);
    // Without the tools only the fsck cross-check is left out; everything above has already been
    // tested.
    if (!havePeers()) return;
    qeltest::TempDir tmp;
    std::string img = tmp.file("chain.img");
    ASSERT_TRUE(v.dump(img));
    qeltest::CommandResult fsck = qeltest::runCommand("fsck.fat -n '" + img + "'");
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

TEST(DosFs, FullVolumeKeepsWhatWasWritten) {
    Volume v("T6:", 100);
    ASSERT_TRUE(v.mkfs());
    // Opening the device name alone gives a descriptor for the volume, through which the free
    // space is asked. FIONFREE fills an unsigned long long here, so the variable must have that
    // width.
    int fd = vx::open("T6:", vx::O_RDONLY, 0);
    unsigned long long freeBytes = 0;
    ASSERT_EQ(vx::ioctl(fd, FIONFREE, reinterpret_cast<intptr_t>(&freeBytes)), OK);
    vx::close(fd);
    EXPECT_GT(freeBytes, 40000u);
    std::string big = pattern(static_cast<size_t>(freeBytes) + 1000, 5);
    fd = vx::open("T6:/big", vx::O_WRONLY | vx::O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    int n = vx::write(fd, big.data(), big.size());
    // The count must match exactly: the file's entry goes into the fixed root area of a FAT12 disk
    // and costs no cluster, so every free byte can hold data. The short count is a success; only
    // the next write reports ENOSPC.
    EXPECT_EQ(n, static_cast<int>(freeBytes));  // what fitted
    EXPECT_EQ(vx::write(fd, "x", 1), ERROR);
    EXPECT_EQ(errno, ENOSPC);
    vx::close(fd);
    std::string got;
    ASSERT_TRUE(readFile("T6:/big", got));
    EXPECT_EQ(got, big.substr(0, freeBytes));
    ASSERT_EQ(vx::remove("T6:/big"), OK);
    fd = vx::open("T6:", vx::O_RDONLY, 0);
    unsigned long long after = 0;
    vx::ioctl(fd, FIONFREE, reinterpret_cast<intptr_t>(&after));
    vx::close(fd);
    // Removing the file must give back every cluster, including those taken by the write that ran
    // out of room.
    EXPECT_EQ(after, freeBytes);
}

TEST(DosFs, ReadsDirectoriesAgainAfterRewind) {
    Volume v("T7:", 100);
    ASSERT_TRUE(v.mkfs());
    for (const char *n : {"one", "Two Words", "three.txt"})
        ASSERT_TRUE(writeFile(v.path("/") + n, n));
    vx::DIR *d = vx::opendir("T7:");
    ASSERT_NE(d, nullptr);
    std::vector<std::string> first, second;
    while (vx::dirent *e = vx::readdir(d)) first.push_back(e->d_name);
    // Reading again at the end keeps returning null; only rewinddir starts the listing over.
    EXPECT_EQ(vx::readdir(d), nullptr);
    vx::rewinddir(d);
    while (vx::dirent *e = vx::readdir(d)) second.push_back(e->d_name);
    vx::closedir(d);
    EXPECT_EQ(first, (std::vector<std::string>{"one", "Two Words", "three.txt"}));
    EXPECT_EQ(second, first);
    EXPECT_EQ(vx::opendir("T7:/one"), nullptr);  // a file
}

// A subdirectory over several clusters: the listing gives every name in order (long names,
// short ones, none of the removed, neither "." nor ".."), each one read after another; a long name
// is found by its short alias too.
TEST(DosFs, ListsALongDirectoryInOrderAndFindsShortAliases) {
    Volume v("T12:", 400);
    ASSERT_TRUE(v.mkfs());
    ASSERT_EQ(vx::mkdir("T12:/d"), OK);
    std::vector<std::string> want;
    for (int i = 0; i < 30; ++i) {
        // Every fifth name (4, 9, ... 29) fits the 8.3 form and the rest need long-name entries,
        // so both kinds alternate within the directory.
        std::string name = i % 5 == 4 ? "F" + std::to_string(i) + ".TXT"
                                      : "entry number " + std::to_string(i) + ".dat";
        ASSERT_TRUE(writeFile("T12:/d/" + name, "entry " + std::to_string(i)));
        // Numbers 3, 10, 17 and 24 are removed as soon as they are written. The expected order
        // stays that of creation: F29.TXT comes last although removing F24.TXT freed room for a
        // name of the same form.
        if (i % 7 != 3) {
            want.push_back(name);
            continue;
        }
        ASSERT_EQ(vx::remove(("T12:/d/" + name).c_str()), OK);
    }
    vx::DIR *d = vx::opendir("T12:/d");
    ASSERT_NE(d, nullptr);
    std::vector<std::string> got;
    while (vx::dirent *e = vx::readdir(d)) got.push_back(e->d_name);
    vx::closedir(d);
    EXPECT_EQ(got, want);

    std::string text;
    // The alias keeps the first six letters without the blank, then a number: entries 0, 1 and 2
    // become ENTRYN~1, ~2 and ~3, so ~3 holds \"entry 2\". The last two rows show that a wrong or
    // absent extension must not match.
    const struct {
        const char *alias;
        const char *content;  // nullptr: no such file
    } aliases[] = {{"ENTRYN~1.DAT", "entry 0"},
                   {"ENTRYN~3.DAT", "entry 2"},
                   {"entryn~3.dat", "entry 2"},
                   {"ENTRYN~1.TXT", nullptr},
                   {"ENTRYN~1", nullptr}};
    for (const auto &a : aliases) {
        bool found = readFile(std::string("T12:/d/") + a.alias, text);
        EXPECT_EQ(found, a.content != nullptr) << a.alias;
        if (found && a.content != nullptr) {
            EXPECT_EQ(text, a.content) << a.alias;
        }
    }
}

// A directory whose cluster chain comes back to itself with no end mark in it, as a cut write or
// another host may leave it: a look-up and the listing end with what they found instead of
// walking the loop for ever.
TEST(DosFs, ADirectoryWhoseChainLoopsEnds) {
    Volume v("T13:", 400);
    ASSERT_TRUE(v.mkfs());
    ASSERT_EQ(vx::mkdir("T13:/loop"), OK);
    // The image is edited only while unmounted, so that the mount below starts from the changed
    // bytes.
    v.unmount();
    uint8_t *b = v.bytes();
    // Little-endian fields of the boot sector: sectors per cluster at 13, reserved sectors at 14,
    // number of FATs at 16, root entries at 17 and sectors per FAT at 22.
    const uint32_t secPerClus = b[13], reserved = b[14] | b[15] << 8, nFats = b[16];
    const uint32_t rootEntries = b[17] | b[18] << 8, fatSecs = b[22] | b[23] << 8;
    // Data begins after the reserved sectors, all FAT copies and the root directory, whose entries
    // take 32 bytes each: 112 entries, for example, would fill 7 sectors.
    const uint32_t dataStart = reserved + nFats * fatSecs + rootEntries * 32 / 512;
    char *entry = v.entry("LOOP       ");
    ASSERT_NE(entry, nullptr);
    // Bytes 26 and 27 hold the first cluster. The casts keep a char of 0x80 or more from being
    // sign-extended into the result.
    const uint32_t c = uint8_t(entry[26]) | uint8_t(entry[27]) << 8;
    for (uint32_t f = 0; f < nFats; ++f) {  // FAT12: entry c points at c
        // A FAT12 entry takes a byte and a half, so entry c starts at byte c + c / 2. Entry 2 is
        // the low 12 bits of the word at byte 3, entry 3 the high 12 bits of the word at byte 4;
        // the mask keeps the four bits of the neighbour. Every FAT copy is changed so that they
        // agree.
        uint8_t *e = b + (reserved + f * fatSecs) * 512 + c + c / 2;
        uint16_t w = uint16_t(e[0] | e[1] << 8);
        w = (c & 1) ? uint16_t((w & 0x000F) | c << 4) : uint16_t((w & 0xF000) | c);
        e[0] = uint8_t(w);
        e[1] = uint8_t(w >> 8);
    }
    // Cluster numbers start at 2, hence c - 2.
    uint8_t *dir = b + (dataStart + (c - 2) * secPerClus) * 512;
    for (uint32_t at = 0; at < secPerClus * 512; at += 32) {
        std::memset(dir + at, 'X', 11);
        // 0xE5 in the first byte marks a deleted entry, while 0 would mean that no entries follow
        // and would stop the walk before it came round.
        dir[at] = 0xE5;  // every entry deleted: no end mark
    }
    ASSERT_TRUE(v.mount());
    struct vx::stat st {};
    EXPECT_NE(vx::stat("T13:/loop/none", &st), OK);
    EXPECT_TRUE(listDir("T13:/loop").empty());
    // A new entry takes a deleted one's place; it is found and listed.
    ASSERT_TRUE(writeFile("T13:/loop/new", "x"));
    std::string text;
    EXPECT_TRUE(readFile("T13:/loop/new", text));
    EXPECT_EQ(text, "x");
    EXPECT_EQ(listDir("T13:/loop"), std::set<std::string>{"new"});
}

// Short names as another host writes them: the case flags of the base and the extension (byte 12,
// 0x08 and 0x10), a first byte 0x05 that stands for 0xE5, blanks padding either part.
TEST(DosFs, ShortNamesTakeTheirCaseFlagsAndTheEscapedFirstByte) {
    Volume v("T11:", 100);
    ASSERT_TRUE(v.mkfs());
    for (const char *n : {"BASE.TXT", "EXT.TXT", "BOTH.TXT", "ESC.TXT", "NOEXT", "A.B"})
        ASSERT_TRUE(writeFile(v.path("/") + n, n));
    // The names are written through dosFs first, then altered in the raw image, and the new mount
    // reads them as another host's.
    v.unmount();
    const struct {
        const char *raw;
        uint8_t first, flags;
    } edits[] = {{"BASE    TXT", 'B', 0x08}, {"EXT     TXT", 'E', 0x10},
                 {"BOTH    TXT", 'B', 0x18}, {"ESC     TXT", 0x05, 0x00},
                 {"NOEXT      ", 'N', 0x08}, {"A       B  ", 'A', 0x00}};
    for (const auto &e : edits) {
        // The entry is found by its name as written, before its first byte is replaced; ESC.TXT
        // could not be found by `raw` afterwards.
        char *entry = v.entry(e.raw);
        ASSERT_NE(entry, nullptr) << e.raw;
        entry[0] = static_cast<char>(e.first);
        entry[12] = static_cast<char>(e.flags);
    }
    ASSERT_TRUE(v.mount());
    // 0x08 lowers the base, 0x10 the extension and 0x18 both. The stored 0x05 must be listed as
    // 0xE5, since 0xE5 itself on the disk would mean a deleted entry.
    EXPECT_EQ(listDir(v.path("/")), (std::set<std::string>{"base.TXT", "EXT.txt", "both.txt",
                                                           "\xE5SC.TXT", "noext", "A.B"}));
    // Found by those names in any case, and by no name that differs otherwise.
    std::string text;
    for (const char *n : {"base.TXT", "BASE.TXT", "Base.txt", "ext.txt", "BOTH.TXT", "\xE5sc.txt",
                          "NOEXT", "noext", "a.b"})
        EXPECT_TRUE(readFile(v.path("/") + n, text)) << n;
    // Near misses: a shortened or missing part, a trailing dot, a blank from the padding, the base
    // and extension run together, and ESC.TXT, whose first byte is no longer an 'E'.
    for (const char *n : {"BASE.TX", "BASE", "BASE.TXT.", "BASE .TXT", "ESC.TXT", "NOEXT.", "NOEX",
                          "A.", "AB", "A.BB"})
        EXPECT_FALSE(readFile(v.path("/") + n, text)) << n;
}

TEST(DosFs, StampsFilesWithTheInstalledClock) {
    Volume v("T8:", 100);
    ASSERT_TRUE(v.mkfs());
    // FAT keeps seconds in steps of two, so an even value such as 10 comes back unchanged. The
    // clock is shared by all volumes, which is why it is taken out again right after the write.
    dosFsDateTimeInstall([](DOS_DATE_TIME *dt) { *dt = {2024, 5, 6, 7, 8, 10}; });
    ASSERT_TRUE(writeFile("T8:/stamped", "x"));
    dosFsDateTimeInstall(nullptr);
    struct vx::stat st;
    ASSERT_EQ(vx::stat("T8:/stamped", &st), OK);
    EXPECT_EQ(st.st_time, 1714979290);  // 2024-05-06 07:08:10 UTC
}

TEST(DosFs, OpenFileLimit) {
    Volume v("T9:", 100);
    ASSERT_TRUE(v.mkfs());
    // The limit belongs to the library, not to this volume, so the last line of the test raises it
    // again for whatever runs later. Opening the root directory uses up a descriptor just as a
    // file does.
    ASSERT_EQ(dosFsInit(3), OK);
    std::vector<int> fds;
    for (int i = 0; i < 3; ++i) fds.push_back(vx::open("T9:/", vx::O_RDONLY, 0));
    for (int fd : fds) EXPECT_GE(fd, 0);
    EXPECT_EQ(vx::open("T9:/", vx::O_RDONLY, 0), ERROR);
    EXPECT_EQ(errno, EMFILE);
    for (int fd : fds) vx::close(fd);
    EXPECT_EQ(dosFsInit(20), OK);
}

}  // namespace

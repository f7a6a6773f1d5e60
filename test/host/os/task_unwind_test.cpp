// A task deleted inside a file system call, while it hands the volume over to a waiting task,
// unwinds cleanly: the kernel call made by the volume lock's release must not throw out of it.
#include <gtest/gtest.h>

#include <atomic>

#include "host/os/clib.h"
#include "host/os/kernel/kernel.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/iosys.h"
#include "host/os/io/ramdisk.h"
#include "test/host/os/kernel_fixture.h"

namespace {

// A RAM disk whose next write, once armed, waits at a gate: the writer keeps the volume meanwhile.
struct GatedDisk {
    BLK_DEV dev;
    BLK_DEV *inner;
    SEM_ID gate;
    std::atomic<bool> armed{false};
};

STATUS gatedWrite(BLK_DEV *dev, int startBlk, int numBlks, char *buf) {
    auto *g = reinterpret_cast<GatedDisk *>(dev);
    if (g->armed.exchange(false)) semTake(g->gate, WAIT_FOREVER);
    return g->inner->bd_blkWrt(g->inner, startBlk, numBlks, buf);
}

// The disk whose armed gate holds reads too (writes only otherwise).
GatedDisk *gateReads = nullptr;

STATUS gatedRead(BLK_DEV *dev, int startBlk, int numBlks, char *buf) {
    auto *g = reinterpret_cast<GatedDisk *>(dev);
    if (g == gateReads && g->armed.exchange(false)) semTake(g->gate, WAIT_FOREVER);
    return g->inner->bd_blkRd(g->inner, startBlk, numBlks, buf);
}

STATUS gatedIoctl(BLK_DEV *dev, int function, intptr_t arg) {
    BLK_DEV *inner = reinterpret_cast<GatedDisk *>(dev)->inner;
    return inner->bd_ioctl(inner, function, arg);
}

// A volume "UNW:" on the gated disk for each test.
class UnwindTest : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        disk.inner = ramDevCreate(nullptr, 512, 0, 100, 0);
        ASSERT_NE(disk.inner, nullptr);
        disk.dev = *disk.inner;
        disk.dev.bd_blkRd = gatedRead;
        disk.dev.bd_blkWrt = gatedWrite;
        disk.dev.bd_ioctl = gatedIoctl;
        disk.dev.bd_reset = nullptr;
        disk.dev.bd_statusChk = nullptr;
        disk.gate = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
        vol = dosFsMkfs("UNW:", &disk.dev);
        ASSERT_NE(vol, nullptr);
    }
    void TearDown() override {
        KernelTest::TearDown();
        if (vol != nullptr) dosFsVolUnmount(vol);
        if (disk.inner != nullptr) ramDevDelete(disk.inner);
        if (disk.gate != nullptr) semDelete(disk.gate);
    }
    GatedDisk disk{};
    DOS_VOL_DESC_ID vol = nullptr;
};

TEST_F(UnwindTest, TaskDeletedWhileReleasingTheVolumeToAWaiterUnwinds) {
    int fd = vx::open("UNW:/data", vx::O_CREAT | vx::O_RDWR, 0644);
    ASSERT_GE(fd, 0);

    // The writer keeps the volume at the gate; the more urgent deleter waits for the volume, gets
    // it from the writer's release and deletes the writer right there.
    std::atomic<bool> writerDone{false}, deleterDone{false};
    disk.armed = true;
    TASK_ID writer = spawn("tWriter", 150, [&] {
        char block[512] = {1};
        vx::write(fd, block, sizeof block);
        writerDone = true;
    });
    ASSERT_TRUE(qeltest::waitFor([&] { return !disk.armed.load(); }));
    spawn("tDeleter", 120, [&] {
        int reader = vx::open("UNW:/data", vx::O_RDONLY, 0);
        taskDelete(writer);
        if (reader >= 0) vx::close(reader);
        deleterDone = true;
    });
    semGive(disk.gate);
    EXPECT_TRUE(qeltest::waitFor([&] { return deleterDone.load() && taskIdVerify(writer) != OK; }));
    EXPECT_FALSE(writerDone.load());

    vx::close(fd);
}

// What the delete hook of the reader saw: the reader's FILE is closed there, as a shell job's
// hook closes the script it reads.
struct ReaderEnd {
    TASK_ID reader = 0;
    vx::FILE *fp = nullptr;
    std::atomic<int> linesRead{0};
};
ReaderEnd *readerEnd = nullptr;

void closeReadersFile(TASK_ID tid) {
    if (readerEnd == nullptr || tid != readerEnd->reader) return;
    vx::fclose(readerEnd->fp);
    readerEnd->fp = nullptr;
}

// The reader keeps the volume inside fgets; the more urgent deleter gets the volume from the
// reader's release, which does not unwind, and deletes it there. The delete hook closes the
// reader's FILE only once the reader has left fgets: before, the reader would go on copying into
// the freed buffer (which the sanitizer build reports).
TEST_F(UnwindTest, DeleteHooksWaitUntilTheVictimLeavesItsStdioCall) {
    vx::FILE *out = vx::fopen("UNW:/script", "w");
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 200; ++i) vx::fputs("a line of the script\n", out);
    vx::fclose(out);

    ReaderEnd end;
    end.fp = vx::fopen("UNW:/script", "r");
    ASSERT_NE(end.fp, nullptr);
    readerEnd = &end;
    taskDeleteHookAdd(closeReadersFile);
    std::atomic<bool> deleterDone{false};
    // The reader's first read of the disk waits at the gate with the volume held.
    gateReads = &disk;
    disk.armed = true;
    end.reader = spawn("tReader", 150, [&] {
        char line[64];
        while (vx::fgets(line, sizeof line, end.fp) != nullptr) ++end.linesRead;
    });
    ASSERT_TRUE(qeltest::waitFor([&] { return !disk.armed.load(); }));
    spawn("tDeleter", 120, [&] {
        int other = vx::open("UNW:/script", vx::O_RDONLY, 0);
        taskDelete(end.reader);
        if (other >= 0) vx::close(other);
        deleterDone = true;
    });
    semGive(disk.gate);
    EXPECT_TRUE(
        qeltest::waitFor([&] { return deleterDone.load() && taskIdVerify(end.reader) != OK; }));
    EXPECT_EQ(end.linesRead.load(), 0) << "deleted before the line was counted";
    EXPECT_EQ(end.fp, nullptr);
    taskDeleteHookDelete(closeReadersFile);
    readerEnd = nullptr;
    gateReads = nullptr;
}

}  // namespace

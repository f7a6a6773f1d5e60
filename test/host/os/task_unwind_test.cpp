// A task deleted inside a file system call, while it hands the volume over to a waiting task,
// unwinds cleanly: the kernel call made by the volume lock's release must not throw out of it.
#include <gtest/gtest.h>

#include <atomic>

#include "host/os/clib.h"
#include "host/os/dosfs.h"
#include "host/os/iosys.h"
#include "host/os/ramdisk.h"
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

STATUS gatedRead(BLK_DEV *dev, int startBlk, int numBlks, char *buf) {
    BLK_DEV *inner = reinterpret_cast<GatedDisk *>(dev)->inner;
    return inner->bd_blkRd(inner, startBlk, numBlks, buf);
}

STATUS gatedIoctl(BLK_DEV *dev, int function, intptr_t arg) {
    BLK_DEV *inner = reinterpret_cast<GatedDisk *>(dev)->inner;
    return inner->bd_ioctl(inner, function, arg);
}

using UnwindTest = KernelTest;

TEST_F(UnwindTest, TaskDeletedWhileReleasingTheVolumeToAWaiterUnwinds) {
    GatedDisk disk;
    disk.inner = ramDevCreate(nullptr, 512, 0, 100, 0);
    ASSERT_NE(disk.inner, nullptr);
    disk.dev = *disk.inner;
    disk.dev.bd_blkRd = gatedRead;
    disk.dev.bd_blkWrt = gatedWrite;
    disk.dev.bd_ioctl = gatedIoctl;
    disk.dev.bd_reset = nullptr;
    disk.dev.bd_statusChk = nullptr;
    disk.gate = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    DOS_VOL_DESC_ID vol = dosFsMkfs("UNW:", &disk.dev);
    ASSERT_NE(vol, nullptr);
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
    dosFsVolUnmount(vol);
    ramDevDelete(disk.inner);
    semDelete(disk.gate);
}

}  // namespace

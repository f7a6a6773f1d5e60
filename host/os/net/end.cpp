// END objects, the MUX's device table, network pools, the MIB-II record, the multicast list and
// the network task.
#include "host/os/net/end.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/os/clib.h"
#include "host/os/internal/end_host.h"
#include "host/os/net/net.h"

// ---- network pools ------------------------------------------------------------------------------
struct CL_POOL {
    int clSize = 0;
    int clNum = 0;
    char *area = nullptr;  // the description's memory: a 4-byte word, then header + cluster each
    // Data addresses of the free clusters, used as a stack: the cluster freed last is handed out
    // first.
    std::vector<char *> freeList;
    // One flag per cluster, set while it is handed out; netClFree uses it to tell a second free
    // from a valid one.
    std::vector<uint8_t> inUse;
    uint32_t gets = 0, fails = 0;
    // Address of the data of cluster i, past its header. Neighbours lie clSize + CL_HDR_SZ bytes
    // apart, so with clSize 64 cluster 2 starts 2 * (64 + CL_HDR_SZ) bytes after cluster 0.
    char *cluster(int i) const {
        return area + 4 + size_t(i) * size_t(clSize + CL_HDR_SZ) + CL_HDR_SZ;
    }
    // Inverse of cluster(): the index of the cluster whose data starts exactly at p. An address
    // outside the area, in a header or in the middle of a cluster gives -1.
    int indexOf(const char *p) const {
        if (area == nullptr || p < cluster(0) || p > cluster(clNum - 1)) return -1;
        const size_t off = size_t(p - cluster(0));
        if (off % size_t(clSize + CL_HDR_SZ) != 0) return -1;
        return int(off / size_t(clSize + CL_HDR_SZ));
    }
};

namespace {

// m guards the free lists, the reference counts raised by netMblkDup and the counters. The mblks,
// clblks and clPools vectors must not grow or be reordered after netPoolInit, since the free lists
// and the CL_POOL_ID values given to callers point into them.
struct PoolImpl {
    std::mutex m;
    std::vector<M_BLK> mblks;
    std::vector<CL_BLK> clblks;
    std::vector<M_BLK *> freeMblks;
    CL_BLK *freeClBlks = nullptr;
    int freeClBlkCount = 0;
    std::vector<CL_POOL> clPools;
    uint32_t mblkFails = 0, clBlkFails = 0;
    host::NetPoolFaults faults;
};

// Null for a null pool and for one whose impl is null, as after netPoolDelete; the pool routines
// turn that into their own failure value.
PoolImpl *implOf(NET_POOL_ID pool) {
    return pool != nullptr ? static_cast<PoolImpl *>(pool->impl) : nullptr;
}

}  // namespace

// Holds its own address, so it is non-null with no table behind it; netPoolInit ignores the
// argument in that position.
void *_pNetPoolFuncTbl = &_pNetPoolFuncTbl;

STATUS netPoolInit(NET_POOL_ID pool, M_CL_CONFIG *mClConfig, CL_DESC *clDescTbl,
                   int clDescTblNumEnt, void *) {
    if (pool == nullptr || mClConfig == nullptr || clDescTbl == nullptr || clDescTblNumEnt < 1 ||
        mClConfig->memArea == nullptr || mClConfig->mBlkNum < 1 || mClConfig->clBlkNum < 1) {
        return ERROR;
    }
    // Every description is checked before anything is allocated or written, so a refused call
    // leaves the pool and the cluster memory as they were. Ten clusters of 100 bytes need 10 *
    // (100 + CL_HDR_SZ) + 4 bytes.
    for (int i = 0; i < clDescTblNumEnt; ++i) {
        const CL_DESC &d = clDescTbl[i];
        if (d.memArea == nullptr || d.clSize < 1 || d.clNum < 1 ||
            long(d.memSize) < long(d.clNum) * (d.clSize + CL_HDR_SZ) + 4) {
            return ERROR;
        }
    }
    auto *impl = new PoolImpl;
    // The mBlks and cluster blocks are the library's own records; the configuration's memory
    // stays reserved for them, as the driver sized it.
    impl->mblks.resize(size_t(mClConfig->mBlkNum));
    for (M_BLK &b : impl->mblks) impl->freeMblks.push_back(&b);
    impl->clblks.resize(size_t(mClConfig->clBlkNum));
    for (CL_BLK &c : impl->clblks) {
        c.clNext = impl->freeClBlks;
        impl->freeClBlks = &c;
    }
    impl->freeClBlkCount = mClConfig->clBlkNum;
    for (int i = 0; i < clDescTblNumEnt; ++i) {
        CL_POOL cp;
        cp.clSize = clDescTbl[i].clSize;
        cp.clNum = clDescTbl[i].clNum;
        cp.area = clDescTbl[i].memArea;
        cp.inUse.assign(size_t(cp.clNum), 0);
        std::memcpy(cp.area, "NETP", 4);
        // Filled from the last cluster down, so that cluster 0 ends up at the back of the list and
        // is handed out first. The first 4 bytes of each header get a mark with the index:
        // 0xC1000005 for cluster 5.
        for (int c = cp.clNum - 1; c >= 0; --c) {
            const uint32_t mark = 0xC1000000u | uint32_t(c);
            std::memcpy(cp.cluster(c) - CL_HDR_SZ, &mark, 4);
            cp.freeList.push_back(cp.cluster(c));
        }
        impl->clPools.push_back(std::move(cp));
    }
    // Ascending size lets netClPoolIdGet take the first pool that is large enough as the tightest
    // fit. The sort has to come before any pointer to a CL_POOL is given out, as it moves the
    // elements.
    std::sort(impl->clPools.begin(), impl->clPools.end(),
              [](const CL_POOL &a, const CL_POOL &b) { return a.clSize < b.clSize; });
    pool->impl = impl;
    return OK;
}

// Frees the records but not the cluster memory, which came from the caller's descriptions. Every
// M_BLK, CL_BLK and CL_POOL_ID taken from the pool is invalid afterwards, so nothing may still be
// using it.
STATUS netPoolDelete(NET_POOL_ID pool) {
    PoolImpl *impl = implOf(pool);
    if (impl == nullptr) return ERROR;
    delete impl;
    pool->impl = nullptr;
    return OK;
}

// With pools of 128, 512 and 2048 bytes, size 600 gives the 2048 pool. Size 4000 gives null with
// bestFit and the 2048 pool without it, so in that case the caller gets less room than it asked
// for.
CL_POOL_ID netClPoolIdGet(NET_POOL_ID pool, int size, BOOL bestFit) {
    PoolImpl *impl = implOf(pool);
    if (impl == nullptr) return nullptr;
    for (CL_POOL &cp : impl->clPools) {
        if (cp.clSize >= size) return &cp;
    }
    return bestFit || impl->clPools.empty() ? nullptr : &impl->clPools.back();
}

// Accepts the null that netClPoolIdGet returns when no size fits. An empty pool is counted in
// fails and answered with null at once; nothing waits for a cluster to come back.
char *netClusterGet(NET_POOL_ID pool, CL_POOL_ID clPool) {
    PoolImpl *impl = implOf(pool);
    if (impl == nullptr || clPool == nullptr) return nullptr;
    std::lock_guard<std::mutex> g(impl->m);
    if (clPool->freeList.empty()) {
        ++clPool->fails;
        return nullptr;
    }
    char *c = clPool->freeList.back();
    clPool->freeList.pop_back();
    clPool->inUse[size_t(clPool->indexOf(c))] = 1;
    ++clPool->gets;
    return c;
}

// The caller gives no cluster pool, so each one is asked whether the address is the start of one
// of its clusters. A cluster that is already free is counted and left alone; pushing it twice
// would hand the same memory to two owners.
void netClFree(NET_POOL_ID pool, char *cluster) {
    PoolImpl *impl = implOf(pool);
    if (impl == nullptr || cluster == nullptr) return;
    std::lock_guard<std::mutex> g(impl->m);
    for (CL_POOL &cp : impl->clPools) {
        const int i = cp.indexOf(cluster);
        if (i < 0) continue;
        if (!cp.inUse[size_t(i)]) {
            ++impl->faults.doubleFrees;
            return;
        }
        cp.inUse[size_t(i)] = 0;
        cp.freeList.push_back(cluster);
        return;
    }
    // Not a cluster of this pool: a real pool would take it into its free list and hand it
    // out again; here it is refused and counted.
    ++impl->faults.foreignFrees;
}

// Takes the head of the list and never blocks; the wait argument is ignored. The record comes back
// reset, with no cluster attached, and netTupleGet relies on that when it backs out.
CL_BLK *netClBlkGet(NET_POOL_ID pool, int) {
    PoolImpl *impl = implOf(pool);
    if (impl == nullptr) return nullptr;
    std::lock_guard<std::mutex> g(impl->m);
    CL_BLK *c = impl->freeClBlks;
    if (c == nullptr) {
        ++impl->clBlkFails;
        return nullptr;
    }
    // The link has to be read before the record is reset below.
    impl->freeClBlks = c->clNext;
    --impl->freeClBlkCount;
    *c = CL_BLK{};
    c->pNetPool = pool;
    return c;
}

// Starts the count at one reference. With a freeRtn, the last netClBlkFree calls it with the three
// arguments in place of returning the cluster to the pool; with null, the cluster goes back
// through netClFree.
CL_BLK *netClBlkJoin(CL_BLK *clBlk, char *cluster, int size, FUNCPTR freeRtn, intptr_t arg1,
                     intptr_t arg2, intptr_t arg3) {
    if (clBlk == nullptr || cluster == nullptr) return nullptr;
    clBlk->clNode = cluster;
    clBlk->clSize = size;
    clBlk->clRefCnt = 1;
    clBlk->pClFreeRtn = freeRtn;
    clBlk->clFreeArg1 = arg1;
    clBlk->clFreeArg2 = arg2;
    clBlk->clFreeArg3 = arg3;
    return clBlk;
}

void netClBlkFree(NET_POOL_ID pool, CL_BLK *clBlk) {
    PoolImpl *impl = implOf(pool);
    if (impl == nullptr || clBlk == nullptr) return;
    // While other mBlks still share the cluster, only the count drops. A block that never got a
    // cluster skips the count and goes straight back to the list.
    if (clBlk->clNode != nullptr && --clBlk->clRefCnt > 0) return;
    if (clBlk->clNode != nullptr) {
        if (clBlk->pClFreeRtn != nullptr) {
            clBlk->pClFreeRtn(clBlk->clFreeArg1, clBlk->clFreeArg2, clBlk->clFreeArg3, 0, 0, 0, 0,
                              0, 0, 0);
        } else {
            netClFree(pool, clBlk->clNode);
        }
    }
    // Locked only now because netClFree above takes the same non-recursive mutex, and a driver's
    // free routine may call back into the pool.
    std::lock_guard<std::mutex> g(impl->m);
    clBlk->clNode = nullptr;
    clBlk->clNext = impl->freeClBlks;
    impl->freeClBlks = clBlk;
    ++impl->freeClBlkCount;
}

M_BLK *netMblkGet(NET_POOL_ID pool, int, uint8_t type) {
    PoolImpl *impl = implOf(pool);
    if (impl == nullptr) return nullptr;
    std::lock_guard<std::mutex> g(impl->m);
    if (impl->freeMblks.empty()) {
        ++impl->mblkFails;
        return nullptr;
    }
    M_BLK *b = impl->freeMblks.back();
    impl->freeMblks.pop_back();
    *b = M_BLK{};
    b->mBlkHdr.mType = type;
    b->pNetPool = pool;
    return b;
}

// mLen becomes the full cluster size; whoever fills the cluster sets the real length afterwards.
// M_EXT is what makes netMblkClFree release the cluster block along with the mBlk.
M_BLK *netMblkClJoin(M_BLK *mblk, CL_BLK *clBlk) {
    if (mblk == nullptr || clBlk == nullptr) return nullptr;
    mblk->pClBlk = clBlk;
    mblk->mBlkHdr.mData = clBlk->clNode;
    mblk->mBlkHdr.mLen = clBlk->clSize;
    mblk->mBlkHdr.mFlags |= M_EXT;
    return mblk;
}

// Returns the mBlk alone. A cluster block still joined to it is not released; netMblkClFree does
// both.
void netMblkFree(NET_POOL_ID pool, M_BLK *mblk) {
    PoolImpl *impl = implOf(pool);
    if (impl == nullptr || mblk == nullptr) return;
    std::lock_guard<std::mutex> g(impl->m);
    mblk->mBlkHdr.mType = 0;
    impl->freeMblks.push_back(mblk);
}

M_BLK *netMblkClFree(M_BLK *mblk) {
    if (mblk == nullptr) return nullptr;
    // Link and pool are read first, because once the mBlk is back on the free list another thread
    // may take and reset it.
    M_BLK *next = mblk->mBlkHdr.mNext;
    NET_POOL_ID pool = mblk->pNetPool;
    if ((mblk->mBlkHdr.mFlags & M_EXT) && mblk->pClBlk != nullptr) {
        // The cluster block goes back to its own pool, which after netMblkDup need not be the pool
        // of this mBlk.
        netClBlkFree(mblk->pClBlk->pNetPool, mblk->pClBlk);
    }
    netMblkFree(pool, mblk);
    return next;
}

void netMblkClChainFree(M_BLK *mblk) {
    while (mblk != nullptr) mblk = netMblkClFree(mblk);
}

// Makes dst a second view of the same cluster without copying data, so a write through one is seen
// through the other. dst keeps its own pool and stands alone, with both links cut. The count goes
// from 1 to 2: the first netMblkClFree then leaves the cluster in place and the second releases
// it.
M_BLK *netMblkDup(M_BLK *src, M_BLK *dst) {
    if (src == nullptr || dst == nullptr || src->pClBlk == nullptr) return nullptr;
    NET_POOL_ID pool = dst->pNetPool;
    dst->mBlkHdr = src->mBlkHdr;
    dst->mBlkHdr.mNext = nullptr;
    dst->mBlkHdr.mNextPkt = nullptr;
    dst->mBlkPktHdr = src->mBlkPktHdr;
    dst->pClBlk = src->pClBlk;
    dst->pNetPool = pool;
    PoolImpl *impl = implOf(src->pClBlk->pNetPool);
    std::lock_guard<std::mutex> g(impl->m);
    ++src->pClBlk->clRefCnt;
    return dst;
}

// Takes a cluster, a cluster block and an mBlk, and gives back what it already holds if one of
// them is missing. The mLen of the result is the cluster's size, not the size asked for: 600 bytes
// served from a 2048 pool give 2048.
M_BLK *netTupleGet(NET_POOL_ID pool, int size, int canWait, uint8_t type, BOOL bestFit) {
    char *cluster = netClusterGet(pool, netClPoolIdGet(pool, size, bestFit));
    if (cluster == nullptr) return nullptr;
    CL_BLK *clBlk = netClBlkGet(pool, canWait);
    M_BLK *mblk = clBlk != nullptr ? netMblkGet(pool, canWait, type) : nullptr;
    if (mblk == nullptr) {
        // The cluster is not joined yet, so this returns only the block, and the cluster needs its
        // own free below.
        if (clBlk != nullptr) netClBlkFree(pool, clBlk);
        netClFree(pool, cluster);
        return nullptr;
    }
    // The same lookup already yielded a cluster above, so it cannot be null here.
    CL_POOL_ID cp = netClPoolIdGet(pool, size, bestFit);
    netMblkClJoin(mblk, netClBlkJoin(clBlk, cluster, cp->clSize, nullptr, 0, 0, 0));
    return mblk;
}

// Flattens the chain into buf and returns the byte count. There is no limit on the size, so buf
// must hold the sum of all mLen in the chain.
int netMblkToBufCopy(M_BLK *mblk, char *buf, FUNCPTR) {
    int n = 0;
    for (M_BLK *b = mblk; b != nullptr; b = b->mBlkHdr.mNext) {
        std::memcpy(buf + n, b->mBlkHdr.mData, size_t(b->mBlkHdr.mLen));
        n += b->mBlkHdr.mLen;
    }
    return n;
}

// Unlike netMblkDup this copies the bytes, into a single new mBlk that shares nothing with the
// chain. The length is cut to what follows the offset: of 100 bytes, offset 20 and len 200 give
// 80. An offset equal to the total gives an empty packet.
M_BLK *netMblkChainDup(NET_POOL_ID pool, M_BLK *chain, int offset, int len, int canWait) {
    int total = 0;
    for (M_BLK *b = chain; b != nullptr; b = b->mBlkHdr.mNext) total += b->mBlkHdr.mLen;
    if (offset < 0 || offset > total) return nullptr;
    len = std::min(len, total - offset);
    // The cluster is sized for the whole chain, even when a small part of it is wanted. bestFit
    // TRUE makes this fail instead of returning a cluster that is too small.
    M_BLK *out = netTupleGet(pool, total, canWait, MT_DATA, TRUE);
    if (out == nullptr) return nullptr;
    std::vector<char> bytes(static_cast<size_t>(total));
    netMblkToBufCopy(chain, bytes.data(), nullptr);
    std::memcpy(out->mBlkHdr.mData, bytes.data() + offset, size_t(len));
    out->mBlkHdr.mLen = len;
    out->mBlkHdr.mFlags |= M_PKTHDR;
    out->mBlkPktHdr.len = len;
    return out;
}

void netPoolShow(NET_POOL_ID pool) {
    PoolImpl *impl = implOf(pool);
    if (impl == nullptr) {
        vx::printf("Invalid Net Pool\n");
        return;
    }
    std::lock_guard<std::mutex> g(impl->m);
    vx::printf("type        number\n---------   ------\n");
    vx::printf("FREE    :   %6d\n", int(impl->freeMblks.size()));
    // Whatever is not on the free list counts as DATA, whatever type it was taken with.
    vx::printf("DATA    :   %6d\n", int(impl->mblks.size() - impl->freeMblks.size()));
    vx::printf("TOTAL   :   %6d\n", int(impl->mblks.size()));
    vx::printf("number of mbufs: %d\n", int(impl->mblks.size()));
    vx::printf("number of times failed to find space: %u\n", impl->mblkFails);
    vx::printf("number of cluster blocks: %d free: %d\n", int(impl->clblks.size()),
               impl->freeClBlkCount);
    vx::printf("__________________\nCLUSTER POOL TABLE\n");
    vx::printf("_______________________________________________________________________________\n");
    vx::printf("size     clusters  free      usage\n");
    vx::printf("-------------------------------------------------------------------------------\n");
    for (const CL_POOL &cp : impl->clPools) {
        vx::printf("%-8d %-9d %-9d %u\n", cp.clSize, cp.clNum, int(cp.freeList.size()), cp.gets);
    }
    vx::printf("-------------------------------------------------------------------------------\n");
}

namespace host {

NetPoolFaults netPoolFaults(NET_POOL_ID pool) {
    PoolImpl *impl = implOf(pool);
    if (impl == nullptr) return {};
    std::lock_guard<std::mutex> g(impl->m);
    return impl->faults;
}

NetPoolFree netPoolFree(NET_POOL_ID pool) {
    PoolImpl *impl = implOf(pool);
    if (impl == nullptr) return {};
    std::lock_guard<std::mutex> g(impl->m);
    NetPoolFree f;
    f.mblks = int(impl->freeMblks.size());
    f.clBlks = impl->freeClBlkCount;
    for (const CL_POOL &cp : impl->clPools) f.clusters += int(cp.freeList.size());
    return f;
}

bool netPoolOwns(NET_POOL_ID pool, const void *p) {
    PoolImpl *impl = implOf(pool);
    if (impl == nullptr) return false;
    // Needs no lock: the sizes and addresses that indexOf reads do not change after netPoolInit. A
    // cluster that is currently free counts as owned too.
    for (const CL_POOL &cp : impl->clPools) {
        if (cp.indexOf(static_cast<const char *>(p)) >= 0) return true;
    }
    return false;
}

}  // namespace host

// ---- the network task ---------------------------------------------------------------------------
namespace {

struct NetJob {
    FUNCPTR routine;
    intptr_t a[5];
};
constexpr size_t kNetJobs = 256;
std::mutex jobLock;
NetJob jobs[kNetJobs];
// jobHead is the oldest job and new ones go jobCount slots further, modulo the ring: with head 250
// and 10 jobs waiting, the next one lands in slot 4.
size_t jobHead, jobCount;
// Given once for each job queued, so the network task sleeps while the ring is empty.
SEM_ID jobSem;
TASK_ID netTaskId;

int netTask(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
            intptr_t, intptr_t) {
    for (;;) {
        semTake(jobSem, WAIT_FOREVER);
        NetJob job;
        {
            std::lock_guard<std::mutex> g(jobLock);
            if (jobCount == 0) continue;
            // Copied out so that the routine runs without jobLock; it may then queue further jobs
            // itself, and its slot can be reused at once.
            job = jobs[jobHead];
            jobHead = (jobHead + 1) % kNetJobs;
            --jobCount;
        }
        job.routine(job.a[0], job.a[1], job.a[2], job.a[3], job.a[4], 0, 0, 0, 0, 0);
    }
    return 0;
}

}  // namespace

namespace host {

// Later calls find the task id set and return OK. The semaphore has to exist before the task,
// which takes it straight away. A failed spawn resets the id to 0, so the next call tries again.
STATUS netTaskStart() {
    if (netTaskId != 0) return OK;
    if (jobSem == nullptr) jobSem = semCCreate(SEM_Q_FIFO, 0);
    netTaskId = taskSpawn("tNetTask", 50, 0, 10000, netTask, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (netTaskId == ERROR) netTaskId = 0;
    return netTaskId != 0 ? OK : ERROR;
}

}  // namespace host

STATUS netJobAdd(FUNCPTR routine, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5) {
    if (routine == nullptr) return ERROR;
    // The first job starts the task, but not from interrupt level: there a job is refused until
    // the task is running.
    if (netTaskId == 0 && (intContext() || host::netTaskStart() != OK)) return ERROR;
    {
        std::lock_guard<std::mutex> g(jobLock);
        // A full ring refuses the new job and keeps the old ones, so the caller still owns
        // whatever the arguments refer to.
        if (jobCount == kNetJobs) return ERROR;
        jobs[(jobHead + jobCount) % kNetJobs] = NetJob{routine, {a1, a2, a3, a4, a5}};
        ++jobCount;
    }
    // Given after the job is in the ring, so the woken task finds it there.
    semGive(jobSem);
    return OK;
}

// ---- MIB-II -------------------------------------------------------------------------------------
STATUS mib2Init(M2_INTERFACETBL *mib, int ifType, const uint8_t *phyAddr, int addrLength, int mtu,
                int speed) {
    if (mib == nullptr || addrLength < 0 ||
        addrLength > int(sizeof mib->ifPhysAddress.phyAddress)) {
        return ERROR;
    }
    *mib = M2_INTERFACETBL{};
    mib->ifType = ifType;
    // Without an address the bytes stay zero from the reset above, while addrLength is still
    // recorded as given.
    if (phyAddr != nullptr) std::memcpy(mib->ifPhysAddress.phyAddress, phyAddr, size_t(addrLength));
    mib->ifPhysAddress.addrLength = addrLength;
    mib->ifMtu = mtu;
    mib->ifSpeed = uint32_t(speed);
    mib->ifAdminStatus = 1;
    mib->ifOperStatus = 1;
    mib->ifLastChange = tickGet();
    return OK;
}

// Adds value to one counter of the record. The counters are unsigned and wrap around at their
// limit; an unknown code changes nothing and returns ERROR.
STATUS mib2ErrorAdd(M2_INTERFACETBL *mib, int errCode, int value) {
    if (mib == nullptr) return ERROR;
    switch (errCode) {
        case MIB2_IN_ERRS:
            mib->ifInErrors += uint32_t(value);
            break;
        case MIB2_IN_UCAST:
            mib->ifInUcastPkts += uint32_t(value);
            break;
        case MIB2_OUT_ERRS:
            mib->ifOutErrors += uint32_t(value);
            break;
        case MIB2_OUT_UCAST:
            mib->ifOutUcastPkts += uint32_t(value);
            break;
        default:
            return ERROR;
    }
    return OK;
}

// ---- multicast list -----------------------------------------------------------------------------
int etherMultiAdd(MULTI_LIST *list, const char *addr) {
    if (list == nullptr || addr == nullptr) return ENOMEM_;
    for (ETHER_MULTI *e = list->first; e != nullptr; e = e->next) {
        if (std::memcmp(e->addr, addr, 6) == 0) {
            // An address already in the list gains a user and the result is OK. ENETRESET_ is kept
            // for a change of the list itself, so a driver can tell when its address filter has to
            // be set again.
            ++e->refcount;
            return OK;
        }
    }
    // Allocated with calloc because etherMultiDel and endObjectUnload release entries with free.
    auto *e = static_cast<ETHER_MULTI *>(std::calloc(1, sizeof(ETHER_MULTI)));
    if (e == nullptr) return ENOMEM_;
    std::memcpy(e->addr, addr, 6);
    e->refcount = 1;
    e->next = list->first;
    list->first = e;
    ++list->count;
    return ENETRESET_;
}

int etherMultiDel(MULTI_LIST *list, const char *addr) {
    if (list == nullptr || addr == nullptr) return ENXIO_;
    // p is the link that leads to the entry, so removing the first entry works the same way as
    // removing a later one.
    for (ETHER_MULTI **p = &list->first; *p != nullptr; p = &(*p)->next) {
        ETHER_MULTI *e = *p;
        if (std::memcmp(e->addr, addr, 6) != 0) continue;
        if (--e->refcount > 0) return OK;
        *p = e->next;
        --list->count;
        std::free(e);
        return ENETRESET_;
    }
    return ENXIO_;
}

STATUS etherMultiGet(MULTI_LIST *list, MULTI_TABLE *table) {
    if (list == nullptr || table == nullptr || table->pTable == nullptr) return ERROR;
    int n = 0;
    // tableLen is the room in bytes on entry and the bytes used on return. Only whole addresses
    // are copied: room for 20 bytes takes three of them and returns 18. A list that does not fit
    // is cut short and the result is still OK.
    for (ETHER_MULTI *e = list->first; e != nullptr && n + 6 <= table->tableLen; e = e->next) {
        std::memcpy(table->pTable + n, e->addr, 6);
        n += 6;
    }
    table->tableLen = n;
    return OK;
}

// ---- END objects --------------------------------------------------------------------------------
STATUS endObjInit(END_OBJ *end, DEV_OBJ *dev, const char *name, int unit, NET_FUNCS *funcs,
                  const char *description) {
    if (end == nullptr || name == nullptr || funcs == nullptr) return ERROR;
    // snprintf cuts a name that is too long and still ends it with a zero; endFindByName compares
    // against this stored form.
    std::snprintf(end->devObject.name, sizeof end->devObject.name, "%s", name);
    end->devObject.unit = unit;
    std::snprintf(end->devObject.description, sizeof end->devObject.description, "%s",
                  description != nullptr ? description : "");
    end->devObject.pDevice = dev;
    end->pFuncTable = funcs;
    // Until a receive routine is set, endRcvRtnCall frees each frame that arrives.
    end->receiveRtn = nullptr;
    end->multiList = MULTI_LIST{};
    end->flags = 0;
    return OK;
}

// Replaces the whole word, where endFlagsSet and endFlagsClr touch only the bits given. With flags
// 0x1, endFlagsSet of 0x4 gives 0x5, while this call gives 0x4.
STATUS endObjFlagSet(END_OBJ *end, int flags) {
    if (end == nullptr) return ERROR;
    end->flags = flags;
    return OK;
}
STATUS endFlagsSet(END_OBJ *end, int flags) {
    if (end == nullptr) return ERROR;
    end->flags |= flags;
    return OK;
}
STATUS endFlagsClr(END_OBJ *end, int flags) {
    if (end == nullptr) return ERROR;
    end->flags &= ~flags;
    return OK;
}
int endFlagsGet(END_OBJ *end) {
    return end != nullptr ? end->flags : 0;
}

// Releases the multicast entries only; the END_OBJ itself is not freed here.
STATUS endObjectUnload(END_OBJ *end) {
    if (end == nullptr) return ERROR;
    while (end->multiList.first != nullptr) {
        ETHER_MULTI *e = end->multiList.first;
        end->multiList.first = e->next;
        std::free(e);
    }
    end->multiList.count = 0;
    return OK;
}

ETHER_MULTI *endMultiLstFirst(END_OBJ *end) {
    return end != nullptr ? end->multiList.first : nullptr;
}
ETHER_MULTI *endMultiLstNext(ETHER_MULTI *entry) {
    return entry != nullptr ? entry->next : nullptr;
}

// The frame leaves the caller's hands either way: the receive routine takes it over, or the whole
// chain is freed here.
void endRcvRtnCall(END_OBJ *end, M_BLK *frame) {
    if (end != nullptr && end->receiveRtn != nullptr) {
        end->receiveRtn(end, frame);
        return;
    }
    netMblkClChainFree(frame);
}

// Ethernet addressing routines of the stack's link layer: an Ethernet header in front of the data
// (dst's data: the destination address and the 2-byte type; bcastFlag: to the broadcast
// address), the frame's data past its header, its addresses.
M_BLK *endEtherAddressForm(M_BLK *data, M_BLK *src, M_BLK *dst, BOOL bcastFlag) {
    if (data == nullptr || src == nullptr || dst == nullptr) return nullptr;
    // The header is written in place, so 14 bytes must be free between the start of the cluster
    // and the data. A null result leaves data unchanged and still with the caller.
    if (data->pClBlk == nullptr || data->mBlkHdr.mData - data->pClBlk->clNode < 14) return nullptr;
    data->mBlkHdr.mData -= 14;
    data->mBlkHdr.mLen += 14;
    // The packet length is kept in step with mLen, which covers only the first mBlk of a chain.
    data->mBlkPktHdr.len += 14;
    char *h = data->mBlkHdr.mData;
    if (bcastFlag) {
        std::memset(h, 0xff, 6);
    } else {
        std::memcpy(h, dst->mBlkHdr.mData, 6);
    }
    std::memcpy(h + 6, src->mBlkHdr.mData, 6);
    // The type follows the 6 address bytes in dst and is copied as it stands, so it must already
    // be in network byte order.
    std::memcpy(h + 12, dst->mBlkHdr.mData + 6, 2);
    return data;
}

STATUS endEtherPacketDataGet(M_BLK *frame, void *info) {
    if (frame == nullptr || info == nullptr || frame->mBlkHdr.mLen < 14) return ERROR;
    auto *i = static_cast<host::LinkHeaderInfo *>(info);
    // Points into the frame, so it is good only while the frame is held. The length counts the
    // first mBlk and not the rest of a chain.
    i->data = frame->mBlkHdr.mData + 14;
    i->length = frame->mBlkHdr.mLen - 14;
    // High byte first, as on the wire: 0x08 and 0x00 give 0x0800. The casts keep a byte above 0x7f
    // from being sign-extended.
    i->type =
        uint16_t((uint8_t(frame->mBlkHdr.mData[12]) << 8) | uint8_t(frame->mBlkHdr.mData[13]));
    return OK;
}

STATUS endEtherPacketAddrGet(M_BLK *frame, M_BLK *src, M_BLK *dst, M_BLK *, M_BLK *) {
    if (frame == nullptr || frame->mBlkHdr.mLen < 14) return ERROR;
    if (dst != nullptr) {
        // dst and src are pointed into the frame and nothing is copied, so they must not be used
        // after the frame is freed.
        dst->mBlkHdr.mData = frame->mBlkHdr.mData;
        dst->mBlkHdr.mLen = 6;
    }
    if (src != nullptr) {
        src->mBlkHdr.mData = frame->mBlkHdr.mData + 6;
        src->mBlkHdr.mLen = 6;
    }
    return OK;
}

// ---- MUX ----------------------------------------------------------------------------------------
namespace {

// Guards the two lists below. It is not held across calls into a driver or the IP layer, and
// endFindByName takes it itself, so callers must not hold it.
std::mutex muxLock;
std::vector<END_OBJ *> muxDevices;
std::vector<END_OBJ *> muxUnloaded;  // taken by tests

}  // namespace

// Loads a device in two calls of endLoad. The first must return null and leave the device name in
// the buffer; the second gets the unit and the init string and returns the device. A name and unit
// that are already loaded are refused in between.
void *muxDevLoad(int unit, END_OBJ *(*endLoad)(char *, void *), char *initString, BOOL, void *bsp) {
    if (endLoad == nullptr) return nullptr;
    char name[END_NAME_MAX] = "";
    if (endLoad(name, bsp) != nullptr || name[0] == 0) return nullptr;  // the name query
    if (endFindByName(name, unit) != nullptr) return nullptr;           // already loaded
    // Unit 1 with the init string "abc" gives "1:abc". It goes into a separate buffer because
    // endLoad takes a writable string.
    std::string full = std::to_string(unit) + ":" + (initString != nullptr ? initString : "");
    std::vector<char> buf(full.begin(), full.end());
    buf.push_back(0);
    END_OBJ *end = endLoad(buf.data(), bsp);
    if (end == nullptr) return nullptr;
    std::lock_guard<std::mutex> g(muxLock);
    muxDevices.push_back(end);
    return end;
}

STATUS muxDevStart(void *cookie) {
    auto *end = static_cast<END_OBJ *>(cookie);
    if (end == nullptr || end->pFuncTable == nullptr || end->pFuncTable->start == nullptr) {
        return ERROR;
    }
    // Whatever the driver returns other than OK is reported as ERROR, where muxIoctl and muxSend
    // pass the driver's own value on.
    return end->pFuncTable->start(end) == OK ? OK : ERROR;
}

STATUS muxDevStop(void *cookie) {
    auto *end = static_cast<END_OBJ *>(cookie);
    if (end == nullptr || end->pFuncTable == nullptr || end->pFuncTable->stop == nullptr) {
        return ERROR;
    }
    return end->pFuncTable->stop(end) == OK ? OK : ERROR;
}

STATUS muxDevUnload(const char *name, int unit) {
    END_OBJ *end = endFindByName(name, unit);
    if (end == nullptr) return ERROR;
    // IP is detached before the driver unloads, so that it no longer uses the device. If the
    // driver then refuses, the device stays in the list without IP.
    host::ipDetach(end);
    if (end->pFuncTable->unload != nullptr && end->pFuncTable->unload(end) != OK) return ERROR;
    std::lock_guard<std::mutex> g(muxLock);
    muxDevices.erase(std::remove(muxDevices.begin(), muxDevices.end(), end), muxDevices.end());
    // The object is kept, not freed, until muxTakeUnloaded collects it.
    muxUnloaded.push_back(end);
    return OK;
}

STATUS muxIoctl(void *cookie, int cmd, char *data) {
    auto *end = static_cast<END_OBJ *>(cookie);
    if (end == nullptr || end->pFuncTable == nullptr || end->pFuncTable->ioctl == nullptr) {
        return ERROR;
    }
    return end->pFuncTable->ioctl(end, cmd, data);
}

STATUS muxSend(void *cookie, M_BLK *frame) {
    auto *end = static_cast<END_OBJ *>(cookie);
    if (end == nullptr || end->pFuncTable == nullptr || end->pFuncTable->send == nullptr) {
        // With no send routine to take it, the frame is freed here, so the caller must not touch
        // it after the ERROR. Otherwise the frame and the result are the driver's affair.
        netMblkClChainFree(frame);
        return ERROR;
    }
    return end->pFuncTable->send(end, frame);
}

END_OBJ *endFindByName(const char *name, int unit) {
    if (name == nullptr) return nullptr;
    std::lock_guard<std::mutex> g(muxLock);
    for (END_OBJ *end : muxDevices) {
        if (end->devObject.unit == unit && std::strcmp(end->devObject.name, name) == 0) return end;
    }
    return nullptr;
}

namespace host {

// Empties the table and detaches IP from each device. The drivers' stop and unload routines are
// not called, and the devices are not added to muxUnloaded.
void muxReset() {
    std::vector<END_OBJ *> devices;
    {
        std::lock_guard<std::mutex> g(muxLock);
        // The list is taken out under the lock, so that ipDetach can run without it.
        devices.swap(muxDevices);
    }
    for (END_OBJ *end : devices) ipDetach(end);
}

std::vector<END_OBJ *> muxTakeUnloaded() {
    std::lock_guard<std::mutex> g(muxLock);
    std::vector<END_OBJ *> out;
    out.swap(muxUnloaded);
    return out;
}

}  // namespace host

void muxShow(const char *devName, int unit) {
    std::vector<END_OBJ *> list;
    {
        std::lock_guard<std::mutex> g(muxLock);
        // Printing and ipBound work on a copy, which keeps muxLock free meanwhile. A null devName
        // lists every device and ignores unit.
        list = muxDevices;
    }
    vx::printf("MUX devices:\n");
    for (END_OBJ *end : list) {
        if (devName != nullptr &&
            (std::strcmp(end->devObject.name, devName) != 0 || end->devObject.unit != unit))
            continue;
        vx::printf("  %s%d: %s\n", end->devObject.name, end->devObject.unit,
                   host::ipBound(end) ? "IP" : "no protocol bound");
    }
}

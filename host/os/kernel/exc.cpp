// The exception task, which runs work that interrupt routines hand off, and reboot through the
// board's monitor entry.
#include <atomic>

#include "host/os/kernel/kernel.h"

namespace {

// Zero is the most urgent priority, so a handed-off job goes ahead of ready tasks with larger
// numbers.
constexpr int kExcTaskPriority = 0;
constexpr int kExcTaskStack = 8000;
constexpr int kExcJobs = 50;

// Crosses the queue as raw bytes, so it must stay trivially copyable; whatever a pointer argument
// refers to must outlive the job.
struct ExcJob {
    EXC_JOB func;
    intptr_t args[6];
};

std::atomic<MSG_Q_ID> excQ{nullptr};
std::atomic<int (*)(int)> toMonitorEntry{nullptr};

int excTask(intptr_t queue, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
            intptr_t, intptr_t) {
    auto q = reinterpret_cast<MSG_Q_ID>(queue);
    for (;;) {
        ExcJob job;
        if (msgQReceive(q, reinterpret_cast<char *>(&job), sizeof job, WAIT_FOREVER) !=
            static_cast<int>(sizeof job))
            continue;
        job.func(job.args[0], job.args[1], job.args[2], job.args[3], job.args[4], job.args[5]);
    }
}

}  // namespace

STATUS excInit() {
    if (taskNameToId("tExcTask") != ERROR) return OK;
    // A queue left by an earlier start is reused, along with the jobs still in it.
    MSG_Q_ID q = excQ.load();
    if (q == nullptr) {
        MSG_Q_ID made = msgQCreate(kExcJobs, sizeof(ExcJob), MSG_Q_FIFO);
        if (made == nullptr) return ERROR;
        // On failure the exchange loads the winner's queue into q, so q is valid on both branches.
        if (excQ.compare_exchange_strong(q, made))
            q = made;
        else
            msgQDelete(made);  // another start came first
    }
    return taskSpawn("tExcTask", kExcTaskPriority, VX_UNBREAKABLE, kExcTaskStack, excTask,
                     reinterpret_cast<intptr_t>(q)) == ERROR
               ? ERROR
               : OK;
}

STATUS excJobAdd(EXC_JOB func, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                 intptr_t a6) {
    if (func == nullptr) return ERROR;
    MSG_Q_ID q = excQ.load();
    if (q == nullptr) return ERROR;
    ExcJob job{func, {a1, a2, a3, a4, a5, a6}};
    // Interrupt routines cannot block: with 50 jobs already waiting, the send fails at once and
    // the caller gets ERROR.
    return msgQSend(q, reinterpret_cast<const char *>(&job), sizeof job, NO_WAIT, MSG_PRI_NORMAL);
}

void rebootEntrySet(int (*toMonitor)(int startType)) {
    toMonitorEntry = toMonitor;
}

void reboot(int startType) {
    // One load serves both test and call, so a concurrent rebootEntrySet cannot slip a null
    // between them; with no entry set, reboot simply returns.
    if (int (*entry)(int) = toMonitorEntry.load()) entry(startType);
}

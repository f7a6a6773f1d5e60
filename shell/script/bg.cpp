// Background jobs: a table of 10 slots per unit and a job counter shared by every unit.
#include "shell/script/bg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/os/clib.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "shell/script/variable.h"
#include "soc/drv/control.h"

namespace {

constexpr int kHeld = 64;  // what one line holds at once: statement records and scripts nest

struct held_t {
    void *p;
    void (*release)(void *);
};

struct sh_bg_job_t {
    int unit;
    int slot;
    int job;
    sal_thread_id thread;
    sal_sem_id start;
    char cmd[SH_BG_CMD_SIZE];
    int killing;  // KILL frees the record itself
    int nheld;
    held_t held[kHeld];
};

sh_bg_job_t *sh_bg_jobs[SOC_MAX_NUM_DEVICES][SH_BG_JOBS_PER_UNIT];
int sh_bg_job_count;  // the last job number given
int sh_bg_running;    // occupied slots: the delete hook looks only while some are
sal_mutex_id sh_bg_lock;
bool hook_installed;

thread_local sh_bg_job_t *bg_self;

// False when the caller cannot wait for the lock (a host thread that is no task).
bool table_lock() {
    if (sh_bg_lock == nullptr) sh_bg_lock = sal_mutex_create("bg job table");
    return sh_bg_lock != nullptr && sal_mutex_take(sh_bg_lock, -1) == 0;
}

void table_unlock() {
    sal_mutex_give(sh_bg_lock);
}

void empty_slot(sh_bg_job_t *job) {
    sh_bg_jobs[job->unit][job->slot] = nullptr;
    --sh_bg_running;
}

void free_job(sh_bg_job_t *job) {
    if (job->start != nullptr) sal_sem_destroy(job->start);
    sal_free(job);
}

// The job whose task this is, under the table lock; null for none.
sh_bg_job_t *job_of_task(sal_thread_id tid) {
    for (auto &unit_jobs : sh_bg_jobs)
        for (sh_bg_job_t *job : unit_jobs)
            if (job != nullptr && job->thread == tid) return job;
    return nullptr;
}

// Runs as a task ends: a job's task that did not end by itself releases what its line held.
void sh_bg_delete_hook(TASK_ID tid) {
    if (__atomic_load_n(&sh_bg_running, __ATOMIC_ACQUIRE) == 0 || !table_lock()) return;
    sh_bg_job_t *job = job_of_task(tid);
    if (job != nullptr) {
        while (job->nheld > 0) {
            held_t h = job->held[--job->nheld];
            h.release(h.p);
        }
        var_drop_task_scopes(static_cast<int>(tid));
        if (!job->killing) {
            // Ended from outside the shell (not by KILL): nothing else would free the slot.
            empty_slot(job);
            free_job(job);
        }
    }
    table_unlock();
}

void sh_bg_job(void *arg) {
    sh_bg_job_t *job = static_cast<sh_bg_job_t *>(arg);
    sal_sem_take(job->start, -1);
    bg_self = job;
    diag_scope_t *scope = var_push_scope();
    char line[SH_BG_CMD_SIZE];
    std::memcpy(line, job->cmd, sizeof line);
    int rv = sh_process_command(job->unit, line);
    var_pop_scope(scope);
    if (rv != CMD_OK && rv != CMD_EXIT && rv != CMD_INTR)
        printk("bg: error in job %d: code %d\n", job->job, rv);
    debugk(DK_VERBOSE, "bg: end of job %d\n", job->job);
    vx::fflush(vx::stdoutFp());  // what the job printed is not lost with its task
    table_lock();
    empty_slot(job);
    bg_self = nullptr;
    free_job(job);
    table_unlock();
    sal_thread_exit(rv);
}

}  // namespace

void sh_bg_init() {
    table_lock();
    for (auto &unit_jobs : sh_bg_jobs)
        for (sh_bg_job_t *&job : unit_jobs) job = nullptr;
    sh_bg_running = 0;
    if (!hook_installed) {
        hook_installed = true;
        taskDeleteHookAdd(sh_bg_delete_hook);
    }
    table_unlock();
}

void sh_bg_hold(void *p, void (*release)(void *)) {
    sh_bg_job_t *job = bg_self;
    if (job == nullptr || p == nullptr) return;
    if (job->nheld < kHeld) job->held[job->nheld++] = {p, release};
}

void sh_bg_drop(void *p) {
    sh_bg_job_t *job = bg_self;
    if (job == nullptr || p == nullptr) return;
    for (int i = job->nheld - 1; i >= 0; --i) {
        if (job->held[i].p != p) continue;
        for (int k = i; k + 1 < job->nheld; ++k) job->held[k] = job->held[k + 1];
        --job->nheld;
        return;
    }
}

cmd_result_t sh_bg(int unit, args_t *a) {
    if (args_left(a) != 1) return CMD_USAGE;
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) {
        printk("%s: Error: No default unit\n", a->arg_command);
        return CMD_FAIL;
    }
    const char *line = args_next(a);
    table_lock();
    int slot = 0;
    while (slot < SH_BG_JOBS_PER_UNIT && sh_bg_jobs[unit][slot] != nullptr) ++slot;
    if (slot == SH_BG_JOBS_PER_UNIT) {
        table_unlock();
        printk("bg: ERROR: too many background tasks\n");
        return CMD_FAIL;
    }
    sh_bg_job_t *job = static_cast<sh_bg_job_t *>(sal_alloc(sizeof(sh_bg_job_t), "bg_job"));
    if (job == nullptr) {
        table_unlock();
        printk("bg: cannot allocate job info\n");
        return CMD_FAIL;
    }
    std::memset(job, 0, sizeof *job);
    job->unit = unit;
    job->slot = slot;
    job->job = ++sh_bg_job_count;
    job->thread = SAL_THREAD_ERROR;
    sh_bg_jobs[unit][slot] = job;
    ++sh_bg_running;
    job->start = sal_sem_create("bg_job", 1, 0);
    if (job->start == nullptr) {
        printk("bg: ERROR: cannot create task semaphore\n");
        empty_slot(job);
        free_job(job);
        table_unlock();
        return CMD_FAIL;
    }
    std::snprintf(job->cmd, sizeof job->cmd, "%s", line);
    job->thread = sal_thread_create("dswBG", SH_BG_STACK, SH_BG_PRIORITY, sh_bg_job, job);
    if (job->thread == SAL_THREAD_ERROR) {
        printk("bg: ERROR: cannot create thread\n");
        empty_slot(job);
        free_job(job);
        table_unlock();
        return CMD_FAIL;
    }
    debugk(DK_VERBOSE, "bg: starting job %d\n", job->job);
    sal_sem_give(job->start);
    table_unlock();
    return CMD_OK;
}

cmd_result_t sh_jobs(int unit, args_t *a) {
    args_discard(a);
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) return CMD_OK;
    table_lock();
    for (sh_bg_job_t *job : sh_bg_jobs[unit])
        if (job != nullptr) printk("Job %d: %s\n", job->job, job->cmd);
    table_unlock();
    return CMD_OK;
}

cmd_result_t sh_kill(int unit, args_t *a) {
    const char *word = args_next(a);
    if (word == nullptr) return CMD_USAGE;
    char *end = nullptr;
    unsigned long number = std::strtoul(word, &end, 10);
    table_lock();
    sh_bg_job_t *job = nullptr;
    if (unit >= 0 && unit < SOC_MAX_NUM_DEVICES && end != word && *end == 0) {
        for (sh_bg_job_t *j : sh_bg_jobs[unit])
            if (j != nullptr && static_cast<unsigned long>(j->job) == number) job = j;
    }
    if (job == nullptr) {
        table_unlock();
        printk("Job %lu not found\n", number);
        return CMD_FAIL;
    }
    if (job->thread == sal_thread_self()) {
        // A job ending itself: its delete hook frees the slot as its task leaves.
        table_unlock();
        printk("Job %d killed\n", job->job);
        sal_thread_destroy(job->thread);
        return CMD_OK;
    }
    job->killing = 1;
    // The task stops at its next kernel call that holds no lock; its delete hook releases what
    // its line held.
    sal_thread_destroy(job->thread);
    printk("Job %d killed\n", job->job);
    empty_slot(job);
    free_job(job);
    table_unlock();
    return CMD_OK;
}

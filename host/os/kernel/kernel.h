// Kernel of the simulated target: tasks, semaphores, message queues, ticks, interrupt level,
// exception hooks. One simulated CPU: only the highest-priority ready task runs firmware code, and
// the run token can pass at every kernel call and bus access. Interrupt service routines run on one
// interrupt thread (or, while the CPU is idle, on the thread of a task in a short wait), outside
// the token but excluded by intLock.
#pragma once

#include <cstddef>
#include <cstdint>

using STATUS = int;
using BOOL = int;
constexpr STATUS OK = 0;
constexpr STATUS ERROR = -1;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

constexpr int WAIT_FOREVER = -1;  // any negative timeout waits without limit
constexpr int NO_WAIT = 0;

// errno values the kernel sets (module number in the high half, as on the target).
constexpr int S_taskLib_ILLEGAL_PRIORITY = 0x00030065;
constexpr int S_memLib_NOT_ENOUGH_MEMORY = 0x00110001;
constexpr int S_semLib_INVALID_OPTION = 0x00160066;
constexpr int S_semLib_INVALID_OPERATION = 0x00160068;
constexpr int S_intLib_NOT_ISR_CALLABLE = 0x00360001;
constexpr int S_objLib_OBJ_ID_ERROR = 0x003d0001;
constexpr int S_objLib_OBJ_UNAVAILABLE = 0x003d0002;
constexpr int S_objLib_OBJ_DELETED = 0x003d0003;
constexpr int S_objLib_OBJ_TIMEOUT = 0x003d0004;
constexpr int S_msgQLib_INVALID_MSG_LENGTH = 0x00410001;
constexpr int S_msgQLib_NON_ZERO_TIMEOUT_AT_INT_LEVEL = 0x00410002;
// A pended or delayed call cut short by a signal fails with errno EINTR (the host's value).

// ---- tasks --------------------------------------------------------------------------------------
using TASK_ID = int;  // 32-bit task identifier; never 0 or -1 for a live task
using FUNCPTR = int (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                        intptr_t, intptr_t, intptr_t);
using VOIDFUNCPTR = void (*)(intptr_t);

constexpr int VX_FP_TASK = 0x0008;  // task uses floating point
constexpr int VX_UNBREAKABLE = 0x0002;

enum TASK_STATE { TASK_READY = 0, TASK_PEND = 1, TASK_DELAY = 2, TASK_SUSPEND = 4, TASK_DEAD = 8 };

struct TASK_DESC {
    TASK_ID td_id;
    char td_name[32];
    int td_priority;
    int td_options;
    int td_stackSize;
    int td_stackCurrent;  // bytes of stack in use at the task's last kernel call or bus access
    int td_stackHigh;     // the most it has used so far
    int td_status;        // TASK_STATE bits (PEND | DELAY for a timed pend)
    FUNCPTR td_entry;
    uint32_t td_order;  // creation sequence number, 1 for the first task made
};

// Spawns a task: the name is copied (null gives "tN"), the stack is charged to the system memory
// pool (ERROR when it has no room). A task whose entry returns exits.
TASK_ID taskSpawn(const char *name, int priority, int options, int stackSize, FUNCPTR entry,
                  intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0,
                  intptr_t a5 = 0, intptr_t a6 = 0, intptr_t a7 = 0, intptr_t a8 = 0,
                  intptr_t a9 = 0, intptr_t a10 = 0);
// Deleting another task waits while it is safe (taskSafe, a SEM_DELETE_SAFE mutex held); the task
// then stops at once if blocked, else at its next kernel call. Mutexes it still owns are released.
STATUS taskDelete(TASK_ID tid);  // 0 deletes the caller
STATUS taskDelay(int ticks);     // 0 yields to ready tasks of the same priority
[[noreturn]] void taskExit(int code);
TASK_ID taskIdSelf();  // at interrupt level: the interrupted task (0 when idle)
STATUS taskIdVerify(TASK_ID tid);
const char *taskName(TASK_ID tid);  // null for no such task
TASK_ID taskNameToId(const char *name);
STATUS taskSuspend(TASK_ID tid);  // 0 suspends the caller
STATUS taskResume(TASK_ID tid);
STATUS taskPriorityGet(TASK_ID tid, int *priority);
STATUS taskPrioritySet(TASK_ID tid, int priority);
STATUS taskSafe();
STATUS taskUnsafe();
STATUS taskInfoGet(TASK_ID tid, TASK_DESC *desc);
// The kernel's text of a task's state: "READY", "PEND", "DELAY", "SUSPEND", "PEND+T" for a timed
// pend, "+S" added when also suspended, "DEAD". Fills at least 16 bytes.
STATUS taskStatusString(TASK_ID tid, char *text);
const char *taskStatusText(int status);  // the same text of a TASK_DESC status
// Prints the stack trace of a task to the caller's standard output: the frames of its thread when
// it took its last exception, one a line, innermost first; ERROR for no such task.
STATUS tt(TASK_ID tid);
int taskIdListGet(TASK_ID idList[], int maxTasks);  // live tasks in creation order

// Delete hooks run when a task ends, with its id, before it leaves the task table: on the deleter
// for taskDelete, on the task itself when it exits.
using TASK_HOOK = void (*)(TASK_ID tid);
STATUS taskDeleteHookAdd(TASK_HOOK hook);
STATUS taskDeleteHookDelete(TASK_HOOK hook);

// ---- semaphores ---------------------------------------------------------------------------------
struct semaphore;
using SEM_ID = semaphore *;

constexpr int SEM_Q_FIFO = 0x0;
constexpr int SEM_Q_PRIORITY = 0x1;
constexpr int SEM_DELETE_SAFE = 0x4;
constexpr int SEM_INVERSION_SAFE = 0x8;
enum SEM_B_STATE { SEM_EMPTY = 0, SEM_FULL = 1 };

SEM_ID semBCreate(int options, SEM_B_STATE initialState);
SEM_ID semMCreate(int options);  // mutual exclusion: recursive, owned
SEM_ID semCCreate(int options, int initialCount);
// Blocking calls fail with ERROR at interrupt level, and from host threads that are not tasks
// unless they need not wait.
STATUS semTake(SEM_ID sem, int timeoutTicks);
STATUS semGive(SEM_ID sem);  // binary and counting semaphores may be given at interrupt level
STATUS semFlush(SEM_ID sem);
STATUS semDelete(SEM_ID sem);

// ---- message queues -----------------------------------------------------------------------------
struct msg_q;
using MSG_Q_ID = msg_q *;
constexpr int MSG_Q_FIFO = 0x0;
constexpr int MSG_Q_PRIORITY = 0x1;
constexpr int MSG_PRI_NORMAL = 0;
constexpr int MSG_PRI_URGENT = 1;

MSG_Q_ID msgQCreate(int maxMsgs, int maxMsgLength, int options);
STATUS msgQDelete(MSG_Q_ID q);
STATUS msgQSend(MSG_Q_ID q, const char *buffer, unsigned nBytes, int timeoutTicks, int priority);
int msgQReceive(MSG_Q_ID q, char *buffer, unsigned maxNBytes, int timeoutTicks);  // bytes or ERROR
int msgQNumMsgs(MSG_Q_ID q);

// ---- ticks --------------------------------------------------------------------------------------
uint32_t tickGet();
void tickSet(uint32_t ticks);
void tickAnnounce();  // called by the system clock's interrupt routine
// The system clock's rate: the board support's (sysLib), which drives the tick.
int sysClkRateGet();
STATUS sysClkRateSet(int ticksPerSecond);

// ---- interrupt level ----------------------------------------------------------------------------
// intLock clears the interrupt enable of the calling context's Status and returns the Status it
// had; intUnlock(key) enables interrupts again when that key had them enabled, so locks nest.
int intLock();
void intUnlock(int key);
BOOL intContext();  // TRUE at interrupt level (an interrupt service routine runs)
int intCount();     // interrupt nesting depth
STATUS intConnect(int vector, VOIDFUNCPTR routine, intptr_t parameter);
STATUS intDisconnect(int vector);
// The routine connected to a vector and its parameter; ERROR when none is (a board's dispatcher
// calls the routines of its secondary vectors through it).
STATUS intHandlerGet(int vector, VOIDFUNCPTR *routine, intptr_t *parameter);

// The board's interrupt lines: one row per Cause bit, in the order the lines are taken; a pending
// line whose bit is unmasked in Status runs the routine connected to its vector.
struct PRIO_TABLE {
    uint32_t intCause;  // the line's Cause bit
    uint32_t intVec;    // the vector it reaches
    uint32_t intMask;   // its Status mask bit
    int demux;          // 0: no demultiplexer
};
STATUS intPrioTableSet(const PRIO_TABLE *table, int size);
// The Status that new tasks start with; returns the previous one. Tasks start with interrupts
// enabled; the interrupt mask is the CPU's one Status mask.
uint32_t taskSRInit(uint32_t newSR);

// ---- exceptions ---------------------------------------------------------------------------------
using EXC_HOOK = void (*)(TASK_ID tid, int vector, void *excInfo);
STATUS excHookAdd(EXC_HOOK hook);
// The exception task "tExcTask" (priority 0): runs jobs queued from any level, interrupt level
// included, one at a time in order. excJobAdd fails while the task is not started or its queue
// (50 jobs) is full.
STATUS excInit();
using EXC_JOB = void (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
STATUS excJobAdd(EXC_JOB func, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0,
                 intptr_t a5 = 0, intptr_t a6 = 0);

// ---- reboot -------------------------------------------------------------------------------------
// Returns to the boot monitor through the board's entry (sysToMonitor), which the board support
// installs at its boot entry. A fatal exception (one at interrupt level or outside any task) and
// the console's monitor-trap character reboot with BOOT_WARM_AUTOBOOT.
constexpr int BOOT_WARM_AUTOBOOT = 0x00;
void rebootEntrySet(int (*toMonitor)(int startType));
void reboot(int startType);

// ---- kernel start -------------------------------------------------------------------------------
// Starts the kernel with `root` as the root task "tUsrRoot" (priority 0) and blocks the calling
// host thread until kernelShutdown() is called (by a reset); then every task is stopped and the
// call returns.
void kernelInit(FUNCPTR root, int rootStackSize, intptr_t a1 = 0, intptr_t a2 = 0);
const char *kernelVersion();

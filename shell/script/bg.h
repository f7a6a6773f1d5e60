// Background jobs of the chip shell: BackGround runs one line on a task of its own ("dswBG"),
// JOBS lists a unit's jobs and KILL ends one. The job table is changed under one mutex by
// BackGround, KILL and an ending job; a killed job's task delete hook releases what its line
// held (statement records, script files, its variable scopes).
#pragma once

#include "host/os/kernel/kernel.h"
#include "shell/parse.h"
#include "shell/shell.h"

constexpr int SH_BG_JOBS_PER_UNIT = 10;
constexpr int SH_BG_CMD_SIZE = 4096;
constexpr int SH_BG_STACK = 128 * 1024;
constexpr int SH_BG_PRIORITY = 110;

// Empties the job table and installs the delete hook (once).
void sh_bg_init();

cmd_result_t sh_bg(int unit, args_t *a);
cmd_result_t sh_jobs(int unit, args_t *a);
cmd_result_t sh_kill(int unit, args_t *a);

// On a background job's task: p is held by its line until dropped, and released with release(p)
// when the job is killed before. Elsewhere both do nothing.
void sh_bg_hold(void *p, void (*release)(void *));
void sh_bg_drop(void *p);

// Polled interrupts: one thread, "dswPOLL", calls the interrupt handler of every unit that runs
// without its interrupt line whenever an enabled source of that unit is pending.
#pragma once

using soc_ipoll_handler_fn = void (*)(void *data);

struct soc_ipoll_handler_t {
    soc_ipoll_handler_fn handler;  // null: not connected
    void *data;
    int paused;  // nesting count; polled only at 0
};

extern soc_ipoll_handler_t soc_ipoll_handlers[18];
extern int soc_ipoll_units;

// 0, or -4 for a unit outside 0..17.
int soc_ipoll_connect(int unit, soc_ipoll_handler_fn handler, void *data);
int soc_ipoll_disconnect(int unit);
int soc_ipoll_pause(int unit);
int soc_ipoll_continue(int unit);
// The body of "dswPOLL"; arg is the pause between passes in microseconds (0: yield).
void soc_ipoll_thread(void *arg);

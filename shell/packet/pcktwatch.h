// The packet watcher: a per-unit thread ("dswPW.%d") that captures what the chip sends to the
// CPU, through the receive interface (RX mode) or on DMA channels it arms itself (SOC mode),
// logs the newest packets and reports them; RovodoVovidoz drives it.
#pragma once

#include "dsw/pkt/pkt.h"
#include "shell/shell.h"
#include "soc/dma/dma.h"

cmd_result_t pw_command(int unit, args_t *a);
int pw_init(int unit);
// 0, or -1 when the thread could not be set up; with wait set, returns once it is ready.
int pw_start(int unit, int wait);
// Asks the thread to end; with wait set, returns once it has ended. 0.
int pw_stop(int unit, int wait);
int pw_running(int unit);
// Reports logged packets with the dump mask: n > 0 the n oldest, n < 0 the |n| newest from the
// newest back. 0.
int pw_dump_log(int unit, int n);

int pw_rx_callback(int unit, dsw_pkt_t *pkt, void *cookie);
void pw_esw_done_intr(int unit, dv_t *dv);

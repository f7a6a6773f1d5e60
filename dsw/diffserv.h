// DiffServ's routine outside the dispatch table: the committed rate and burst of a classifier's
// meter, for the port module's ingress-rate query.
#pragma once

#include <cstdint>

int dsw_esw_ds_rate_get(int unit, int dpid, int cfid, uint32_t *kbits_sec, uint32_t *kbits_burst);

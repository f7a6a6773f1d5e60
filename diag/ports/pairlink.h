// The pair-link task's start and the link statistics sampling.
#pragma once

// Posts the start message to the pair-link task.
void PairLinkInit();
// Starts the periodic packets-per-second sampling.
void packetStatInit();
// Tells the pair-link task that configuration enabled or shut down the system port.
void PairLink_portstate_set(int sysport, int enabled);
// Posts a chip port's link change to the pair-link task's queue.
void PortPairLinkFailureCheck(int unit, int port, int link);

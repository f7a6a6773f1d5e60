// The chip's power-on self-test: a frame looped back on a few Fast Ethernet ports by polled
// packet DMA, repeated after a re-initialisation until every port received it cleanly.
#pragma once

// 0 when the test was skipped or finished, else the failing step's code.
int soc_post_init(int unit);
int _soc_rorori_post(int unit);
int _soc_rorori_post_run(int unit, void *tx_pkt);
struct mac_driver_t;
// Probes and initialises the port's PHY and MAC; the MAC driver to *mac (null on a failure).
int _soc_rorori_port_probe(int unit, int port, const mac_driver_t **mac);
// Sends one frame out of the port on the DMA channel, polled; 0 or -9.
int _soc_dma_tx_packet_port(int unit, int channel, int port, void *tx_pkt);
// 0 when the port received frames and none with a bad frame check sequence, else -11.
int _soc_rorori_port_tx_ok(int unit, int port);

// The class-of-service and back-pressure set-up of pass-through operation: queues, priorities,
// scheduling, the chip's buffer limits per port and queue, pause and ingress back-pressure (IBP)
// by port speed, single-port back-pressure and a register dump. All answer 0 or a negative SDK
// code unless said otherwise; failing steps of the whole set-up print
// "<call> : <error>[<code>] at file tarnix_cosq line <n>" under ERRor.
#pragma once

#include <cstdint>

// The configured queue count minus one: the row of the limit tables.
extern int num_cosq_used;
// The system MAC address, source address of every port's pause frames; the pass-through bring-up
// fills it from the VPD first.
extern uint8_t ZV_FP_MAC_DST_val[6];

// The whole set-up on unit 0; 0 or the first failing step's code.
int zv_dsw_reconfig_cosq(int numq);
int zv_dsw_qos_cosq_config(int unit, int numq);
int qos_cosq_config_fbhx(int unit, int numq);
// Pause and IBP by port speed on unit 0 (on below 1000 Mb/s).
int zv_dsw_bp_reconfig();
// IBP off / on for one port; the CPU and IPIC ports are left alone (with, a FAILED line and -1).
// The first failing setter's code.
int dsw_set_port_no_bp(int unit, int port);
int dsw_set_port_with_bp(int unit, int port);
int qos_cosq_ibp_cell_bp_set(int unit, int port, int on);
int qos_cosq_ibp_pkt_bp_set(int unit, int port, int on);
// Limit setters: -4 outside the Zedovira family; the value masked to the field's width.
int qos_cosq_ibp_pkt_limit_set(int unit, int port, int limit);
int qos_cosq_ibp_cell_limit_set(int unit, int port, int limit);
int qos_cosq_ibp_disc_limit_set(int unit, int port, int limit);
int qos_cosq_pkt_limit_set(int unit, int port, int cosq, int limit);
int qos_cosq_cell_limit_set(int unit, int port, int cosq, int limit);
int qos_cosq_cng_pkt_limit_set_fbhx(int unit, int port, int cosq, int red, int yellow);
int qos_cosq_dyn_cell_set(int unit, int port, int limit);
int qos_cosq_total_dyn_set(int unit, int limit);
int qos_cosq_dflt_prio_set(int unit, int port, int priority);
// "<name>.<unit>" = the decimal value; -4 without a name.
int qos_cosq_set_property(int unit, const char *name, int value);
int qos_cosq_cpu_sel_set(int unit, uint32_t cosSel, uint32_t prioSel);
// Prints the CoS registers; 0. Called by name from the target shell.
int qos_cosq_reg_dump(int unit);

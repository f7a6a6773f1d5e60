// Module initialisation of a unit: the module numbers and mask, the per-unit record of the
// modules initialised and the configuration lock that the port, spanning-tree and VLAN code
// take.
#pragma once

#include <cstdint>

#include "dsw/family.h"
#include "sal/core/thread.h"

constexpr int DSW_MODULE_COUNT = 21;
constexpr uint32_t DSW_MODULE_ALL = 0x1fffff;
// Bits of the module mask.
constexpr uint32_t DSW_MODULE_PORT = 0x1;
constexpr uint32_t DSW_MODULE_L2 = 0x2;
constexpr uint32_t DSW_MODULE_VLAN = 0x4;
constexpr uint32_t DSW_MODULE_TRUNK = 0x8;
constexpr uint32_t DSW_MODULE_COSQ = 0x10;
constexpr uint32_t DSW_MODULE_MCAST = 0x20;
constexpr uint32_t DSW_MODULE_LINKSCAN = 0x40;
constexpr uint32_t DSW_MODULE_STAT = 0x80;
constexpr uint32_t DSW_MODULE_FILTER = 0x100;
constexpr uint32_t DSW_MODULE_DIFFSERV = 0x200;
constexpr uint32_t DSW_MODULE_MIRROR = 0x400;
constexpr uint32_t DSW_MODULE_L3 = 0x800;
constexpr uint32_t DSW_MODULE_STACK = 0x1000;
constexpr uint32_t DSW_MODULE_IPMC = 0x2000;
constexpr uint32_t DSW_MODULE_STG = 0x4000;
constexpr uint32_t DSW_MODULE_TX = 0x8000;
constexpr uint32_t DSW_MODULE_DMUX = 0x10000;
constexpr uint32_t DSW_MODULE_AUTH = 0x20000;
constexpr uint32_t DSW_MODULE_RX = 0x40000;
constexpr uint32_t DSW_MODULE_FIELD = 0x80000;
constexpr uint32_t DSW_MODULE_RCPU = 0x100000;

extern const char *const _dsw_module_names[DSW_MODULE_COUNT];
// Per chip unit, the modules whose init succeeded in the sequence; nothing clears a bit.
extern uint32_t _dsw_initialized_flag[DSW_MAX_CHIP_UNITS];
// Per chip unit, the configuration lock "dsw_config_lock", created on first need.
extern sal_mutex_id _dsw_lock[DSW_MAX_CHIP_UNITS];

// 0; -2 Out of memory when the lock cannot be created, -3 Invalid unit beyond the per-unit
// entries.
int _dsw_lock_init(int unit);
// The modules' detach: L2, then link scan; the first failure or 0.
int dsw_esw_detach(int unit);

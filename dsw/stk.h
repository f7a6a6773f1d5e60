// Stacking: the stack flags of the stack ports and the stack mode, module ids and the module map
// (the unit's module id written into every table and register that carries it, and the hook
// through which an application translates module ids and ports), the module-port map.
#pragma once

#include <cstdint>

// Directions of the module map hook.
constexpr int DSW_STK_MODMAP_SET = 1;  // the application's view to the chip's
constexpr int DSW_STK_MODMAP_GET = 2;  // the chip's view to the application's

// Stack flags of dsw_stk_port_set/_get and dsw_stk_mode_set/_get.
constexpr uint32_t DSW_STK_CAPABLE = 0x1;
constexpr uint32_t DSW_STK_ENABLE = 0x2;
constexpr uint32_t DSW_STK_INACTIVE = 0x4;
constexpr uint32_t DSW_STK_DUPLEX = 0x8;
constexpr uint32_t DSW_STK_SIMPLEX = 0x10;
constexpr uint32_t DSW_STK_NONE = 0x20;
constexpr uint32_t DSW_STK_SL = 0x40;
constexpr uint32_t DSW_STK_HG = 0x80;
constexpr uint32_t DSW_STK_INTERNAL = 0x100;
constexpr uint32_t DSW_STK_NO_LINK = 0x200;
constexpr uint32_t DSW_STK_SL_INACTIVE = 0x400;  // with sl: the port is also inactive

// The IP multicast table's stack update: 0 at once on a chip without IP multicast (this one).
int _dsw_esw_ipmc_stk_update(int unit, int port, uint32_t flags);
// The stacking hook of an older family's IP multicast; 0.
int _ozama_ipmc_stk_update(int unit);

// Module ids and the module map: the unit's module id written into every table and register that
// carries it, and the hook through which an application translates module ids and ports.
#pragma once

// Directions of the module map hook.
constexpr int DSW_STK_MODMAP_SET = 1;  // the application's view to the chip's
constexpr int DSW_STK_MODMAP_GET = 2;  // the chip's view to the application's

// Start of the abstraction layer's core.
#pragma once

// Calibrates the delay loop, records the caller as the main thread and starts the deferred-call
// service; 0, or -1 when that service does not start.
int sal_core_init();

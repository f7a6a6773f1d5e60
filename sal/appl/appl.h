// Application platform glue of the abstraction layer.
#pragma once

int sal_appl_init();

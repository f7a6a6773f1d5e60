// The application's task entry points, as the start-up spawns them.
#pragma once

#include "diag/core/tasks.h"

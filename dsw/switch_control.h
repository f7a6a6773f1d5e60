// Switch controls: what the trunk chip layer reads of them.
#pragma once

// The type SwitchModuleType set for a module id (0 until set); 0, or -4 for a module id outside
// 0 to 127.
int _dsw_switch_module_type_get(int unit, int modid, int *type);

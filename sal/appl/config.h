// Configuration variables: name=value texts held in memory, which the driver reads for its
// tunable settings. Nothing is read from or written to a file.
#pragma once

int sal_config_init();
int sal_config_refresh();
int sal_config_flush();
char *sal_config_get(const char *name);
int sal_config_set(const char *name, const char *value);  // a null value removes the name
int sal_config_get_next(char **name, char **value);
void sal_config_show();
int sal_config_file_set(const char *fname, const char *tname);
int sal_config_file_get(const char **fname, const char **tname);

// The board's hook run by every refresh to preset variables (the start-up's
// sal_config_init_defaults), connected by the image; none presets nothing.
extern void (*sal_config_init_defaults_rtn)();

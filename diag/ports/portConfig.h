// The port configuration commands' services that other parts of the console use.
#pragma once

// Sets the enable state of ports of one type; with one argument word ("ena" or "dis") every
// present, valid port of the type. Returns 0.
int diagPortEnable(int argc, char **argv, int type, int enable);

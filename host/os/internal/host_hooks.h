// What qelsim (or a test) installs on the host side: the console channels, a polled console
// write, a reset request and the board's settings (which firmware reads through settings.h).
// Unset hooks do nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include "host/os/settings.h"
#include "host/os/io/sio.h"

namespace host {

void setConsoleChannel(int unit, SIO_CHAN *chan);
SIO_CHAN *consoleChannelOf(int unit);  // null when none is installed

// Polled output to console unit 0, usable at interrupt level and with interrupts locked.
void setPolledWrite(std::function<void(std::string_view)> write);
void polledWrite(std::string_view text);

// A reset of the board: `cold` clears RAM. The hook arranges the restart and stops the kernel.
void setResetHandler(std::function<void(bool cold)> handler);
void resetRequest(bool cold);

}  // namespace host

namespace host {

// Gives the setting `name` (qelsim's --set NAME=VALUE) its value.
void setSetting(const std::string &name, const std::string &value);

}  // namespace host

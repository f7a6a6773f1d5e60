// What the interim board-support routines reach on the host while the board's own devices
// (UARTs, SoC timer and reset control) are not modelled: the console channels, a polled console
// write and a reset request. qelsim (or a test) installs them; unset hooks do nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include "host/os/sio.h"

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

// Settings of this board given to qelsim (--set NAME=VALUE): values the firmware would otherwise
// carry built in, such as default passwords. Returns `fallback` when the setting is not given.
void setSetting(const std::string &name, const std::string &value);
std::string setting(const std::string &name, const std::string &fallback);

}  // namespace host

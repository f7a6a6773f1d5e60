// The simulated board, host side: the bus with its device models, board RAM, the board folder,
// reset, and the control channel. Firmware never includes this header (only bus.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace board {

// A device model on the bus: reads and writes at offsets inside its window.
class Device {
public:
    virtual ~Device() = default;
    virtual uint32_t read(uint32_t offset, int width) = 0;  // width 1, 2 or 4 bytes
    virtual void write(uint32_t offset, uint32_t value, int width) = 0;
};

// Maps a device over [base, base + size). A later mapping that overlaps an earlier one takes
// precedence inside the overlap.
void mapDevice(uintptr_t base, uint32_t size, Device *dev, const char *name);
void unmapDevice(Device *dev);
// Reads and writes outside every mapping: a bus error; counted, reads give all ones.
uint64_t busErrorCount();

// Board RAM. A cold start clears it; a warm restart keeps it.
void ramInit(bool clear);
uint8_t *ramCached();
uint8_t *ramUncached();

// The board folder: flash, EEPROMs and NVRAM as files of their exact device size.
void setFolder(const std::string &path);
const std::string &folder();
// Maps (creating with `fill` bytes when new) a file of `size` bytes in the board folder.
uint8_t *mapFile(const std::string &name, size_t size, uint8_t fill, bool *created = nullptr);

// Reset causes, as qelsim's exit status with --exit-on-reset.
enum class ResetCause : int { none = 0, software = 1, watchdog = 2, bootRom = 3, powerCycle = 4 };
// Requests a restart of the image on this board; `cold` clears RAM. Returns to the caller; the
// restart happens when the kernel has stopped.
void requestReset(ResetCause cause, bool cold);
ResetCause lastResetCause();  // cause of the reset that started this boot
ResetCause pendingReset();

// The control channel: a Unix socket taking text lines; each line is a command and its words.
using ControlHandler = std::function<std::string(const std::vector<std::string> &words)>;
void controlRegister(const std::string &name, const std::string &help, ControlHandler handler);
std::string controlExecute(const std::string &line);  // what the socket answers to one line
bool controlListen(const std::string &socketPath);
void controlStop();

}  // namespace board

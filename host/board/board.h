// The simulated board, host side: the bus with its device models, board RAM, the board folder,
// reset, and the control channel. Firmware never includes this header (only bus.h).
#pragma once

#include <cstddef>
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
    // A copy of `count` bytes from `offset` on, as the CPU's loads would give them (hw_read_bytes),
    // made in one go by a memory-like device while it answers as memory; false leaves it to
    // single loads.
    virtual bool readBytes(uint32_t offset, uint8_t *dst, uint32_t count) {
        (void)offset, (void)dst, (void)count;
        return false;
    }
};

// Maps a device over [base, base + size). Inside an overlap the narrower window answers; of two
// windows of one size, the one mapped later.
void mapDevice(uintptr_t base, uint32_t size, Device *dev, const char *name);
void unmapDevice(Device *dev);  // every mapping of the device

// A mapping for a scope (a test fixture): made on construction and undone on destruction, so that
// a fixture's models lie on the bus only while it lives. Other mappings of the device stay.
class ScopedMapping {
  public:
    ScopedMapping(uintptr_t base, uint32_t size, Device *dev, const char *name);
    ~ScopedMapping();
    ScopedMapping(const ScopedMapping &) = delete;
    ScopedMapping &operator=(const ScopedMapping &) = delete;

  private:
    uint64_t id_;
};
// Reads and writes outside every mapping: a bus error; counted, reads give all ones.
uint64_t busErrorCount();

// Board RAM. A cold start clears it; a warm restart keeps it. `inheritedFd` is the RAM of the image
// before a warm restart (qelsim's --ram-fd); -1 makes new, zeroed RAM. Throws std::runtime_error
// when the host cannot give the memory. Calls after the first only clear (when asked).
void ramInit(bool clear, int inheritedFd = -1);
bool ramKept();  // the RAM of the image before a warm restart was kept
int ramFd();     // the shared-memory object behind both views; -1 before ramInit
uint8_t *ramCached();
uint8_t *ramUncached();
// Hands the bus (bus_ram.cpp) the two views that ramInit mapped.
void ramViewsSet(uint8_t *cached, uint8_t *uncached);

// The board folder: flash, EEPROMs and NVRAM as files of their exact device size. setFolder
// creates the folder when missing; false (with a message on stderr) when it cannot be used.
bool setFolder(const std::string &path);
const std::string &folder();
// Maps (creating with `fill` bytes when new) a file of `size` bytes in the board folder, shared,
// so that every write is in the file at once. `name` is a plain file name inside the folder. An
// existing file of another size is never resized: null, with a message on stderr. Mapping the same
// file again returns the same memory.
uint8_t *mapFile(const std::string &name, size_t size, uint8_t fill, bool *created = nullptr);
// The same for a part whose factory contents are `factory` (its size is the part's): a new file is
// written with them under a temporary name before it is renamed into place.
uint8_t *mapFile(const std::string &name, const std::vector<uint8_t> &factory,
                 bool *created = nullptr);
// True once a part's file could not be made or mapped (the message said why).
bool folderPartFailed();

// Reset causes. With --exit-on-reset qelsim exits with resetExitStatus(cause) = 100 + cause, apart
// from its own failures (1) and bad options (2).
enum class ResetCause : int { none = 0, software = 1, watchdog = 2, bootRom = 3, powerCycle = 4 };
constexpr int kResetExitBase = 100;
int resetExitStatus(ResetCause cause);
// Requests a restart of the image on this board; `cold` clears RAM. Returns to the caller; the
// kernel is told to stop and the restart happens when it has. The first request wins.
void requestReset(ResetCause cause, bool cold);
ResetCause lastResetCause();  // cause of the reset that started this boot; none at power-on
void setLastResetCause(ResetCause cause);
ResetCause pendingReset();  // none while no reset is requested
bool pendingResetCold();
// The restart: qelsim executes itself again with `args` (its own name and options), then
// `internalArgs` (what else the caller hands on, such as the console line), then the internal
// options --reset-cause N, on a warm restart --ram-fd FD, and with a control channel --control-fd
// FD. Never returns (exits 1 when the host refuses).
void setRestartArguments(std::vector<std::string> args);
[[noreturn]] void restartImage(const std::vector<std::string> &internalArgs = {});
// The bench's state over a restart: the far ends, captures and PHY partners the bench plugged and
// the management module's standing requests belong to the chassis, not to the module, so a
// restart of the image keeps them. Each carrier gives its state as lines (no line feeds), keeping
// open across the restart the descriptors they name; the restarted image hands each line back to
// its carrier before the firmware starts. --exit-on-reset ends the process instead: nothing is
// carried.
struct BenchCarrier {
    std::string name;  // one word
    std::function<std::vector<std::string>()> save;
    std::function<void(const std::string &line)> restore;
};
void registerBenchCarrier(BenchCarrier carrier);
// Every carrier's lines as "NAME LINE", a line feed after each.
std::string benchCarry();
// Hands each line of `text` (as benchCarry made it) to its carrier; a line of no carrier is
// reported on standard error and passed over.
void benchRestore(const std::string &text);
// Keeps descriptor `fd` open across the restart (false when the host refuses).
bool benchInherit(int fd);

// A jump of the CPU into the boot ROM: its reset address 0xBFC00000 starts the board cold (RAM
// cleared), its warm entry 0xBFC00008 restarts the image keeping RAM unless the start type asks for
// it to be cleared (BOOT_CLEAR, 2). Either is a reset with the cause bootRom.
void bootRomEntry(uint32_t target, int startType);

// The control channel: a Unix socket taking text lines; each line is a command and its words.
using ControlHandler = std::function<std::string(const std::vector<std::string> &words)>;
// A command: its word, the synopsis of its arguments ("" for none; alternatives between " | "),
// what it does, and its handler. The rows are the one source of `help` (a line per command: the
// word, then "ARGUMENTS: HELP" or the help alone), of every command's usage on a line it does not
// take (usage()), and of the README's table of commands (tools/gen_control_doc.py).
struct ControlCommand {
    std::string word;
    std::string arguments;
    std::string help;
    ControlHandler handler;
    std::string usage() const;     // "error: usage: WORD ARGUMENTS"
    std::string helpLine() const;  // "ARGUMENTS: HELP", or HELP for a command without arguments
};
// Adds a command, or replaces the one with the same word.
void controlRegister(ControlCommand command);
// A command without arguments.
void controlRegister(const std::string &name, const std::string &help, ControlHandler handler);
// Every command, in the order of registration.
std::vector<ControlCommand> controlCommands();
// What the socket answers to one line, before framing. A failure is a text starting "error: ".
std::string controlExecute(const std::string &line);
// Serves the socket at `socketPath` (only to clients of this user or root) on its own host thread;
// handlers run there. `inheritedFd` is the listening socket kept across a restart.
bool controlListen(const std::string &socketPath, int inheritedFd = -1);
void controlStop();   // closes the channel and removes its socket
int controlDetach();  // stops serving and returns the listening socket, left open; -1 for none

}  // namespace board

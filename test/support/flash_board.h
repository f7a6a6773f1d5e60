// Test fixture for the boot flash: one board folder for the test program with the flash chip
// model, on the bus while a fixture holds it, reset to the factory contents for each test, and
// what a reboot does to the firmware's flash layer (its RAM state is gone: cache slots and the
// mounted volume).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/board/board.h"
#include "host/board/flash.h"

namespace qeltest {

// The program's flash chip (made on first use, in a folder removed at exit), with the SoC's
// identity and strap registers answering as this board's: revision 2, a flash (not a PROM).
board::FlashChip *flashBoardChip();
// The flash board on the bus for the life of a fixture that holds one (a member): the chip and
// the SoC's identity registers (over any SoC model) are mapped while it lives, neither after it.
class FlashBoardOnBus {
  public:
    FlashBoardOnBus();

  private:
    std::optional<board::ScopedMapping> chip_, socIds_;
};
// Other answers of the SoC's identity (register 0x00) and strap word (0x04).
void flashBoardSocIds(uint32_t chipId, uint32_t straps);
constexpr uint32_t kBoardSocChipId = 0x0002B218;
const std::string &flashBoardFolder();

// Factory contents, no faults, power on, counters cleared, the board's SoC ids; the firmware's
// flash state forgotten.
void flashBoardFactory();

// The flash as it is now becomes what flashRestore goes back to (a start other than the
// factory's, such as a board that has booted once).
void flashSnapshot();
// flashBoardFactory's state over the contents of the last flashSnapshot: the ranges flashPut
// changed since and the sectors the chip erased or programmed since are copied back (the whole
// flash when it was changed wholesale). Writes into bytes() by other hands are not seen.
// Counters cleared.
void flashRestore();

// As a reset: the firmware's cache slots and its "flash:" volume are dropped without a write.
// With the chip still powered off after a cut, whatever the unmount writes is lost with it.
void flashFirmwareForget();

// The bytes of flash [offset, offset + size).
std::vector<uint8_t> flashBytes(uint32_t offset, uint32_t size);
// Writes `bytes` into the flash as a bench programmer would (no command cycles).
void flashPut(uint32_t offset, const std::vector<uint8_t> &bytes);

// The flash `before` with the first `k` changes of `log` made to it: what a power cut after the
// k-th change leaves.
std::vector<uint8_t> flashReplay(std::vector<uint8_t> before,
                                 const std::vector<board::FlashChip::Change> &log, size_t k);

// The file-system partition of the factory layout (sectors 128 to 254) as a host image file.
bool flashSavePartition(const std::string &path);
bool flashLoadPartition(const std::string &path);

// A file of the target's I/O system ("flash:...") written whole: true when every byte went and
// the close succeeded.
bool writeTargetFile(const std::string &name, const std::string &data);
// A target file's contents, or "<none>" when it cannot be opened.
std::string readTargetFile(const std::string &name);

// The flash layer's start on the next boot: the firmware's flash state forgotten, then
// flashFsLibInit; what it printed goes to `printed` (or is dropped).
int flashFsRestart(std::string *printed = nullptr);

// A file with `data` on the test's RAM disk "/scratch/" (8 MB); its name for the target, or "" when
// it could not be written.
std::string scratchFile(const std::string &name, const std::string &data);

}  // namespace qeltest

// Lines on the control channel, as a test or a person at the lab bench types them: split into
// words and run by the command they name, over the board's device models (nothing booted).
// Lines that reset the board or write its bus (which may reset it) are left out: a reset ends the
// kernel that the fuzzer runs on.
#include <sstream>
#include <string>

#include "host/board/board.h"
#include "host/qelsim/board_models.h"
#include "test/fuzz/fuzz.h"
#include "test/support/peers.h"

namespace {

bool boardUp() {
    static bool up = [] {
        // Removed at the end of the process (qelfuzz::endProcess).
        static auto *folder = new qeltest::TempDir("qel-fuzz-control");
        if (folder->path() == "/tmp" || !board::setFolder(folder->path().c_str())) return false;
        board::ramInit(true);
        qelsim::attachBoardModels();
        return true;
    }();
    return up;
}

bool leftOut(const std::string &line) {
    std::istringstream in(line);
    std::string word, next;
    in >> word;
    if (word == "reset") return true;
    if (word == "bus" || word == "cpld") {
        in >> next;
        if (word == "cpld" && next != "reg") return false;
        std::string value;
        if (word == "cpld") in >> next;
        return static_cast<bool>(in >> value);
    }
    return false;
}

}  // namespace

QEL_FUZZ_TARGET(data, size) {
    if (!boardUp()) return 0;
    // Each input starts without a new-address request of the management module: a request
    // while one is pending waits up to 10 seconds of target time for the firmware to read the
    // register, and no firmware runs here.
    board::controlExecute("mm new-ip off");
    std::string text = qelfuzz::text(data, size, 4096);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!leftOut(line)) board::controlExecute(line);
    return 0;
}

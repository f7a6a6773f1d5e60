// Prints a table of the README from the control channel's rows, as qelsim registers them:
// "commands" gives the control commands, "faults" the switch chip's fault words, "settings"
// qelsim's board settings. The board is
// built in a temporary folder and nothing is booted. tools/gen_control_doc.py puts the tables into
// the README and checks that they are current.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/board/board.h"
#include "host/chip/chip.h"
#include "host/qelsim/board_models.h"
#include "host/qelsim/settings.h"

namespace {

// A table cell: code spans keep their text, a bar is escaped.
std::string cell(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

std::string code(const std::string &text) {
    return "`" + cell(text) + "`";
}

}  // namespace

int main(int argc, char **argv) {
    std::string what = argc == 2 ? argv[1] : "";
    if (what == "settings") {
        std::fputs(qelsim::settingsTable().c_str(), stdout);
        return 0;
    }
    if (what != "commands" && what != "faults") {
        std::fprintf(stderr, "usage: control_doc commands|faults|settings\n");
        return 2;
    }
    char folder[] = "/tmp/qel-control-doc.XXXXXX";
    if (mkdtemp(folder) == nullptr || !board::setFolder(folder)) return 1;
    board::ramInit(true);
    qelsim::attachBoardModels();
    std::string out;
    if (what == "commands") {
        out += "| command | what it does |\n|---|---|\n";
        for (const board::ControlCommand &c : board::controlCommands()) {
            std::string head = c.word + (c.arguments.empty() ? "" : " " + c.arguments);
            // chip-fault's words are in the table of fault words.
            if (c.word == "chip-fault") head = "chip-fault WORD [ARGUMENTS]";
            out += "| " + code(head) + " | " + cell(c.help) + " |\n";
        }
    } else {
        out += "| word | arguments | device | what it does |\n|---|---|---|---|\n";
        for (const chip::SwitchChip::Fault &f : chip::switchChip().faults()) {
            out += "| `" + f.word.word + "` | " +
                   (f.word.arguments.empty() ? "" : code(f.word.arguments)) + " | " + f.device +
                   " | " + cell(f.word.help) + " |\n";
        }
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    std::filesystem::remove_all(folder);
    // The models' threads still run: leave without static destructors.
    std::_Exit(0);
}

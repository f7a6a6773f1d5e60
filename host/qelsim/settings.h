// The board settings qelsim takes (--set NAME=VALUE): their names, defaults and meanings for the
// option summary, the check of each value before the board is built, and the bench commands of
// "i2c-bench", which need the board.
#pragma once

#include <string>

namespace qelsim {

// An empty text when NAME=VALUE is a setting qelsim knows with a value it takes; otherwise the
// message (naming the setting).
std::string settingError(const std::string &name, const std::string &value);

// The settings as the option summary lists them.
std::string settingsSummary();
// The settings as the README's table lists them: a row per setting, its name, default (empty for
// none) and meaning, as markdown.
std::string settingsTable();

// Applies the "i2c-bench" setting's commands to the built board; an empty text, or the message of
// the first command refused.
std::string applyBenchSetting();

}  // namespace qelsim

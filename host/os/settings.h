// Settings of this board (qelsim's --set NAME=VALUE): values the firmware would otherwise carry
// built in, such as default passwords. The board support reads them through sysSettingGet.
#pragma once

#include <string>

namespace host {

// The setting `name`, or `fallback` when it is not given.
std::string setting(const std::string &name, const std::string &fallback);

}  // namespace host

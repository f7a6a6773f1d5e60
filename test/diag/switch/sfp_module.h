// An SFP module's PHY registers behind the diagnostic layer's SFP hooks: registers 0-28, 29 the
// page select and 30 the selected page's data; every access logged ("set R=VVVV", "get R").
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace sfptest {

struct Sfp {
    std::map<int, uint16_t> regs, pages;
    std::vector<std::string> log;
};

inline Sfp &sfp() {
    static Sfp s;
    return s;
}

inline int sfpSet(int, int, uint16_t reg, uint16_t value) {
    char l[32];
    std::snprintf(l, sizeof l, "set %d=%04x", reg, value);
    sfp().log.push_back(l);
    if (reg == 30)
        sfp().pages[sfp().regs[29] & 0x1f] = value;
    else
        sfp().regs[reg] = value;
    return 1;
}

inline int sfpGet(int, int, uint16_t reg, uint16_t *value) {
    sfp().log.push_back("get " + std::to_string(reg));
    *value = reg == 30 ? sfp().pages[sfp().regs[29] & 0x1f] : sfp().regs[reg];
    return 1;
}

}  // namespace sfptest

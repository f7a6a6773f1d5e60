// The chip shell's word parsers over unit 0 (cpu0, ge0-ge52): one input is a line for the
// tokeniser with a few variables set (one refers to itself, one holds a ';'), and the same text
// for parse_pbmp, parse_ip6addr and a keyword table of every value kind. Each call must stay
// inside its buffers and the table must free what it allocated.
#include <cstring>
#include <memory>

#include "bsp/usrConfig.h"
#include "host/board/board.h"
#include "host/chip/chip.h"
#include "sal/appl/bde.h"
#include "sal/appl/io.h"
#include "sal/core/dpc.h"
#include "shell/parse.h"
#include "shell/system/sysconf.h"
#include "shell/util.h"
#include "shell/script/variable.h"
#include "soc/drv/cm.h"
#include "test/fuzz/fuzz.h"

namespace {

int quiet(uint32_t, const char *, va_list) {
    return 0;
}
int none(uint32_t) {
    return 0;
}

bool unitUp() {
    static const bool up = [] {
        board::ramInit(true);
        chip::attachToBoard();
        sal_console_init();
        sal_dpc_init();
        const soc_cm_init_vectors_t hooks = {quiet, none, nullptr};
        soc_cm_init(&hooks);
        bde_create();
        if (soc_cm_device_create(0xb218, 1, nullptr) != 0) return false;
        var_set("x", "1 2", 0, 0);
        var_set("q", "'a b' \"$x\"", 0, 0);
        var_set("semi", "a;b", 0, 0);
        var_set("self", "$self$self", 0, 0);
        parse_user_var_get = diag_user_var_get;
        diag_user_var_unit = 0;
        return sysconf_attach(0) == 0;
    }();
    return up;
}

void checkArgs(const args_t &a) {
    if (a.arg_count < 0 || a.arg_count > ARGS_CNT) __builtin_trap();
    for (int i = 0; i < a.arg_count; ++i) {
        const char *w = a.arg_words[i];
        if (w < a.arg_text || w >= a.arg_text + ARGS_BUFFER) __builtin_trap();
        if (std::memchr(w, 0, size_t(a.arg_text + ARGS_BUFFER - w)) == nullptr) __builtin_trap();
    }
}

}  // namespace

QEL_FUZZ_TARGET(data, size) {
    if (!unitUp()) return 0;
    std::string text = qelfuzz::text(data, size, 8192);
    qelfuzz::ScopedQuiet quietOut;
    auto a = std::make_unique<args_t>();
    const char *rest = text.c_str();
    for (int statements = 0; rest != nullptr && statements < 16; ++statements) {
        if (diag_parse_args(rest, &rest, a.get()) != 0) break;
        checkArgs(*a);
        if (rest != nullptr && (rest < text.c_str() || rest > text.c_str() + text.size())) {
            __builtin_trap();
        }
    }

    pbmp_t pbmp{};
    parse_pbmp(0, text.c_str(), &pbmp);
    char buf[FORMAT_PBMP_MAX + 8];
    std::memset(buf, 0x5a, sizeof buf);
    format_pbmp(0, buf, FORMAT_PBMP_MAX, pbmp);
    if (buf[FORMAT_PBMP_MAX] != 0x5a) __builtin_trap();
    uint8_t ip6[16];
    parse_ip6addr(text.c_str(), ip6);

    // The same text as the words of a keyword table of every kind.
    if (diag_parse_args(text.c_str(), nullptr, a.get()) != 0) return 0;
    a->arg_command = "FUZZ";
    static const char *const choices[] = {"Auto", "ON", "OFF", nullptr};
    int i = 0, h = 0, b = 0, ch = 0, pm = 0, port = 0;
    uint32_t ip = 0;
    char *s = nullptr;
    uint8_t mac[6] = {}, ip6v[16] = {};
    pbmp_t pb{};
    int mp[2] = {};
    parse_table_t pt;
    parse_table_init(0, &pt);
    parse_table_add(&pt, "Int", PARSE_INT, nullptr, &i, nullptr);
    parse_table_add(&pt, "Hex", PARSE_HEX | PARSE_F_BARE_OK, nullptr, &h, nullptr);
    parse_table_add(&pt, "Bool", PARSE_BOOL, nullptr, &b, nullptr);
    parse_table_add(&pt, "String", PARSE_STRING, const_cast<char *>("d"), &s, nullptr);
    parse_table_add(&pt, "IP", PARSE_IPADDR, nullptr, &ip, nullptr);
    parse_table_add(&pt, "Choice", PARSE_CHOICE, nullptr, &ch, choices);
    parse_table_add(&pt, "PortMode", PARSE_PORTMODE, nullptr, &pm, nullptr);
    parse_table_add(&pt, "Port", PARSE_PORT, nullptr, &port, nullptr);
    parse_table_add(&pt, "MAC", PARSE_MACADDR, nullptr, mac, nullptr);
    parse_table_add(&pt, "PortBitMap", PARSE_PBMP, nullptr, &pb, nullptr);
    parse_table_add(&pt, "ModPort", PARSE_MODPORT, nullptr, mp, nullptr);
    parse_table_add(&pt, "IP6", PARSE_IP6ADDR, nullptr, ip6v, nullptr);
    // A lone "=" would prompt on the console: the walk is the pty test's, not the fuzzer's.
    if (args_left(a.get()) > 0 && std::strcmp(args_peek(a.get()), "=") == 0) args_next(a.get());
    int rv = parse_arg_eq(a.get(), &pt);
    if (rv >= 0) parse_eq_format(&pt);
    parse_arg_eq_done(&pt);
    if (s != nullptr) __builtin_trap();  // the table freed its string
    return 0;
}

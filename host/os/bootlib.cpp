// Boot-line parsing and formatting: "dev(unit,proc)host:file e=... b=... h=... g=... u=...
// pw=... f=... tn=... s=... o=...".
#include "host/os/bootlib.h"

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "host/os/clib.h"

namespace {

// Copies characters up to one of `stops` (or the end) into `out` of `size` bytes; the text is
// cut to fit. Returns the position of the stop character.
const char *copyUntil(const char *p, const char *stops, char *out, size_t size) {
    size_t n = 0;
    while (*p && !std::strchr(stops, *p)) {
        // Room is kept for the terminator, so size must be at least 1. Text that does not fit is
        // still passed over: with size 4, "abcdef" stores "abc" and parsing goes on after the f.
        if (n + 1 < size) out[n++] = *p;
        ++p;
    }
    out[n] = 0;
    return p;
}

const char *skipSpace(const char *p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

bool parseInt(const char *p, const char **end, int *value) {
    char *e = nullptr;
    // Base 0 takes the C prefixes: 0x10 is 16 and 010 is 8.
    long v = std::strtol(p, &e, 0);
    if (e == p) return false;
    *value = static_cast<int>(v);
    *end = e;
    return true;
}

struct Field {
    const char *key;
    size_t offset;
    size_t size;
};

// Each size must equal that of the array at its offset, because copyUntil writes up to it. The f
// key is an integer and is handled apart.
const Field kFields[] = {
    {"e", offsetof(BOOT_PARAMS, ead), BOOT_TARGET_ADDR_LEN},
    {"b", offsetof(BOOT_PARAMS, bad), BOOT_TARGET_ADDR_LEN},
    {"h", offsetof(BOOT_PARAMS, had), BOOT_ADDR_LEN},
    {"g", offsetof(BOOT_PARAMS, gad), BOOT_ADDR_LEN},
    {"u", offsetof(BOOT_PARAMS, usr), BOOT_USR_LEN},
    {"pw", offsetof(BOOT_PARAMS, passwd), BOOT_PASSWORD_LEN},
    {"tn", offsetof(BOOT_PARAMS, targetName), BOOT_HOST_LEN},
    {"s", offsetof(BOOT_PARAMS, startupScript), BOOT_FILE_LEN},
    {"o", offsetof(BOOT_PARAMS, other), BOOT_OTHER_LEN},
};

}  // namespace

const char *bootStringToStruct(const char *bootString, BOOT_PARAMS *params) {
    // Parts absent from the line stay empty or 0, and after an early return the parts already read
    // remain set.
    std::memset(params, 0, sizeof(*params));
    const char *p = skipSpace(bootString);

    p = copyUntil(p, "( \t", params->bootDev, sizeof(params->bootDev));
    if (*p == '(') {
        const char *e;
        // Returns the place where the number should start, so that the caret points there.
        if (!parseInt(p + 1, &e, &params->unitNum)) return p + 1;
        p = e;
        if (*p == ',') {
            if (!parseInt(p + 1, &e, &params->procNum)) return p + 1;
            p = e;
        }
        if (*p != ')') return p;
        ++p;
    }
    // A blank right after the device part means that no host is given.
    if (*p && *p != ' ' && *p != '\t') {
        p = copyUntil(p, ": \t", params->hostName, sizeof(params->hostName));
        if (*p == ':') p = copyUntil(p + 1, " \t", params->bootFile, sizeof(params->bootFile));
    }

    for (;;) {
        p = skipSpace(p);
        if (*p == 0) return p;
        // The next '=' may belong to a later word. For "junk e=1" the key length is 6, no key
        // matches, and parsing stops at "junk".
        const char *eq = std::strchr(p, '=');
        if (eq == nullptr) return p;
        size_t klen = static_cast<size_t>(eq - p);
        if (klen == 1 && *p == 'f') {
            const char *e;
            if (!parseInt(eq + 1, &e, &params->flags)) return eq + 1;
            p = e;
            // A number must end at a blank: f=0x8z stops at the z.
            if (*p && *p != ' ' && *p != '\t') return p;
            continue;
        }
        const Field *field = nullptr;
        for (const Field &f : kFields)
            if (std::strlen(f.key) == klen && std::strncmp(f.key, p, klen) == 0) field = &f;
        if (field == nullptr) return p;
        // Only a blank ends a value, so it may contain '='; a repeated key overwrites the earlier
        // value.
        p = copyUntil(eq + 1, " \t", reinterpret_cast<char *>(params) + field->offset, field->size);
    }
}

void bootParamsErrorPrint(const char *bootString, const char *pError) {
    // The width right-aligns the caret: an error at offset 5 gives width 6, under the sixth
    // character. pError must point into bootString.
    vx::printf("Error in boot line:\n%s\n%*c\n", bootString,
               static_cast<int>(pError - bootString) + 1, '^');
}

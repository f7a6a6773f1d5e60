// EEPROM descriptors, product fields, FRU lookups and checksums, and the EEPROM commands.
#include "diag/board/eeprom.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "diag/core/manu.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "sal/core/libc.h"
#include "sal/shared/parse.h"

namespace {

diagEEPromDesc vpdDesc = {"vpd_ee", "vpd", 0xFFFFFFFFu, nullptr, 0};
diagEEPromDesc pldDesc = {"pld_ee", "pld", 0xFFFFFFFFu, nullptr, 0};
diagEEPromDesc nvrDesc = {"nvr_ee", "nv0", 0xFFFFFFFFu, nullptr, 0};

// Cannot clash with a found field: getFRUaddr steps over three header bytes and a type/length
// byte, so its lowest result is 4. A direct field must not lie at address 3, where it would be
// taken for a failure.
constexpr uint32_t kFieldBad = 3;  // what a failed FRU lookup gives
constexpr uint32_t kMaxCopy = 256;
// The largest area that a one-byte length in units of 8 can describe: 2,040 bytes.
constexpr uint32_t kMaxArea = 255 * 8;

uint8_t writeBuffer[DIAG_ARG_SLOTS];  // weep
uint8_t valueBuffer[64];              // diagEFieldSet

// Added in 64 bits because a 32-bit sum could wrap: 0xFFFFFFF0 + 0x20 would become 0x10 and pass.
bool inRange(const diagEEPromDesc *e, uint32_t offset, uint32_t count) {
    return uint64_t(offset) + count <= e->sizeLimit;
}

int readByte(diagEEPromDesc *e, uint32_t offset, uint8_t *b) {
    return diagEEPromRead(e, offset, 1, b);
}

// The EEPROM offset of a field and the start of its area; kFieldBad when a lookup failed.
uint32_t fieldAddress(diagEEPromDesc *e, diagEFieldDesc *f, uint32_t *areaStart) {
    // This path also stores the field's length in the descriptor, so callers must get the address
    // before they use f->length.
    if (f->flags & EFIELD_INDIRECT) return getFRUaddr(e, f, areaStart);
    if (areaStart) *areaStart = f->base;
    return f->base + f->offset;
}

// The table ends at an entry without a name, and a null table counts as empty. The first entry
// with the key is taken.
diagEFieldDesc *fieldOfKey(diagEFieldDesc *table, int key) {
    for (diagEFieldDesc *f = table; f && f->name; ++f)
        if (f->key == key) return f;
    return nullptr;
}

}  // namespace

diagEEPromDesc *vpd_ee = &vpdDesc;
diagEEPromDesc *pld_ee = &pldDesc;
diagEEPromDesc *nvr_ee = &nvrDesc;
diagEEPromDesc *rtc_ee = nullptr;
// The commands search and list this table up to its null end, so a new part must go before the
// null.
diagEEPromDesc *diagEEProm[] = {&vpdDesc, &pldDesc, &nvrDesc, nullptr};

namespace {

// A read or write (what: "Read" or "Write", named in the messages) of count bytes at offset:
// checked against the part's size, the part selected around the bus transfer. 1 or 0.
template <typename Transfer>
int eepromAccess(diagEEPromDesc *e, const char *what, uint32_t offset, uint32_t count,
                 Transfer transfer) {
    if (e == nullptr) return 0;
    unsigned long off = offset, n = count;
    if (gDbug) diagTextf("EEProm %s %s @ 0x%lx (0x%lx bytes)\n", what, e->name, off, n);
    // A refused range returns before the select, so it causes no bus traffic.
    if (!inRange(e, offset, count)) {
        diagTextf("EEProm %s Out Of Range\n", what);
        return 0;
    }
    if (!diagEEPromSelect(e, 1)) {
        diagTextf("EEProm %s Select Error.\n", what);
        return 0;
    }
    // The result is held until the part has been deselected, so a failed transfer does not leave
    // it selected.
    int ok = transfer(e->devName);
    diagEEPromSelect(e, 0);
    if (!ok) diagTextf("EEProm %s ERROR %s @ 0x%lx (0x%lx bytes)\n", what, e->name, off, n);
    return ok;
}

}  // namespace

int diagEEPromRead(diagEEPromDesc *e, uint32_t offset, uint32_t count, uint8_t *buffer) {
    return eepromAccess(e, "Read", offset, count, [&](const char *device) {
        return diagI2Cread(device, offset, count, buffer);
    });
}

int diagEEPromWrite(diagEEPromDesc *e, uint32_t offset, uint32_t count, const uint8_t *data) {
    return eepromAccess(e, "Write", offset, count, [&](const char *device) {
        return diagI2Cwrite(device, offset, count, data);
    });
}

// Reading the byte at offset 0 is the whole test: it shows that the part answers and says nothing
// about its contents.
diagResult diagEEPromTest(diagEEPromDesc *e) {
    uint8_t b;
    return e != nullptr && diagEEPromRead(e, 0, 1, &b) ? PASSED : FAILED;
}

// Follows the pointer byte at f->base to an area, then steps from field to field until number
// f->offset, counted from 1. With pointer 1 the area starts at 8 and the first type/length byte is
// at 11. If that is 0xC4, its 4 data bytes fill 12 to 15 and the second type/length byte is at 16.
// If that is 0xC8, field 2 gives address 17 and length 8.
uint32_t getFRUaddr(diagEEPromDesc *e, diagEFieldDesc *f, uint32_t *areaStart) {
    if (gDbug)
        diagTextf("Field %s off=%ld base=0x%02lx\n", f->name, long(f->offset),
                  static_cast<unsigned long>(f->base));
    uint8_t ptr, format, len, lang, tl;
    if (!readByte(e, f->base, &ptr)) {
        diagText("Read Error - indirect address - base\n");
        return kFieldBad;
    }
    uint32_t start = uint32_t(ptr) * 8;
    // Set before the remaining reads, so a caller can receive an area start together with
    // kFieldBad.
    if (areaStart) *areaStart = start;
    // The format byte, like the language byte below, is read only to see that the read works; its
    // value is not used.
    if (!readByte(e, start, &format)) {
        diagText("Read Error - indirect address - format\n");
        return kFieldBad;
    }
    if (!readByte(e, start + 1, &len)) {
        diagText("Read Error - indirect address - length\n");
        return kFieldBad;
    }
    if (!readByte(e, start + 2, &lang)) {
        diagText("Read Error - indirect address - language\n");
        return kFieldBad;
    }
    uint32_t pos = start + 3;
    // The area's length byte counts units of 8 bytes, and this limit is measured from behind the
    // three header bytes. It bounds both the scan for the first field and the walk after it.
    uint32_t end = pos + uint32_t(len) * 8;
    // The first field's type/length byte: the first non-zero byte. The scan ends with the area.
    do {
        if (pos >= end) {
            diagText("Read Error - indirect address - address out of range\n");
            return kFieldBad;
        }
        // The increment leaves pos just past the type/length byte, on the field's first data byte.
        if (!readByte(e, pos++, &tl)) {
            diagText("Read Error - indirect address - typelen\n");
            return kFieldBad;
        }
    } while (tl == 0);
    // The low six bits are the length, so a field found here has at most 63 bytes and fits the
    // 64-byte buffers of diagEFieldGet and diagEFieldSet.
    uint32_t flen = tl & 0x3Fu;
    if (gDbug) diagTextf("Field %d len=%d (0x%02x)\n", 1, int(flen), tl);
    // Each turn moves from field k to field k + 1, so an offset of 0 or 1 stops at the first
    // field.
    for (uint32_t k = 1; k + 1 <= f->offset; ++k) {
        uint32_t next = pos + flen;
        // Checked before the read, so a damaged length cannot lead the walk out of the area.
        if (next >= end) {
            diagText("Read Error - indirect address - address out of range\n");
            return kFieldBad;
        }
        // Field 13 is the last that can be reached: k = 12 still passes and reads it.
        if (k > 12) {
            diagText("Read Error - indirect address - field out of range\n");
            return kFieldBad;
        }
        if (!readByte(e, next, &tl)) {
            diagText("Read Error - indirect address - typelen\n");
            return kFieldBad;
        }
        pos = next + 1;
        flen = tl & 0x3Fu;
        if (gDbug) diagTextf("Field %d len=%d (0x%02x)\n", int(k + 1), int(flen), tl);
    }
    // Changes the caller's descriptor, and only on success; after a failed lookup the earlier
    // length is still there.
    f->length = flen;
    return pos;
}

// The area's last byte must bring the sum of its bytes to 0 modulo 256: for 0x01 and 0x02 it is
// 0xFD. With write set, a wrong checksum is replaced; a right one is not written again.
diagResult diagEFieldCksumArea(diagEEPromDesc *e, uint32_t start, uint32_t length, int write) {
    // Length 0 means that the area states its own: its second byte, in units of 8.
    if (length == 0) {
        uint8_t b;
        if (!readByte(e, start + 1, &b)) {
            diagText("Read Error - block length\n");
            return FAILED;
        }
        length = uint32_t(b) * 8;
    }
    // Keeps the length between 1 and the size of the buffer below. A length of 0 would make start
    // + length - 1 point before the area.
    if (length == 0 || length > kMaxArea) length = length == 0 ? 1 : kMaxArea;
    // Being static, these 2,040 bytes stay off the stack, but two checks at the same time would
    // share them.
    static uint8_t area[kMaxArea];
    if (!diagEEPromRead(e, start, length, area)) {
        diagText("Read Error - data\n");
        return FAILED;
    }
    uint8_t sum = 0;
    // The last byte is the stored checksum and is left out of the sum.
    for (uint32_t i = 0; i + 1 < length; ++i) sum = uint8_t(sum + area[i]);
    uint8_t computed = uint8_t(-sum);
    uint8_t stored;
    if (!readByte(e, start + length - 1, &stored)) {
        diagText("Read Error - checksum\n");
        return FAILED;
    }
    // A matching checksum is shown only at a sufficient verbosity; a mismatch is printed
    // regardless, even when the write below then corrects it.
    bool shown = !gDots && !gNoneMode && gVerb >= gLevel + 1;
    if (shown || computed != stored)
        diagTextf("  Checksum : %s@[0x%02lx..0x%02lx] = 0x%02x [0x%02x]\n", e->name,
                  static_cast<unsigned long>(start), static_cast<unsigned long>(start + length - 1),
                  computed, stored);
    if (!write) return computed == stored ? PASSED : FAILED;
    if (computed != stored && !diagEEPromWrite(e, start + length - 1, 1, &computed)) {
        diagText("Write Error - checksum\n");
        return FAILED;
    }
    return PASSED;
}

// With indirect set, offset is the place of a pointer byte in units of 8: a pointer of 2 puts the
// area at 16.
diagResult diagEFieldCksum(diagEEPromDesc *e, uint32_t offset, uint32_t length, int indirect,
                           int write) {
    uint32_t start = offset;
    if (indirect) {
        uint8_t ptr;
        if (!readByte(e, offset, &ptr)) {
            diagText("Read Error - indirect address\n");
            return FAILED;
        }
        start = uint32_t(ptr) * 8;
    }
    return diagEFieldCksumArea(e, start, length, write);
}

// The output needs room for length + 1 characters. The text ends at the first zero byte, which
// also drops the padding that diagEFieldSet adds, and bytes outside printable ASCII become '*'.
void eepromText(char *out, const uint8_t *bytes, uint32_t length) {
    uint32_t i = 0;
    for (; i < length && bytes[i] != 0; ++i)
        out[i] = (bytes[i] < 32 || bytes[i] > 126) ? '*' : char(bytes[i]);
    out[i] = 0;
}

diagResult diagEFieldGet(diagEEPromDesc *e, diagEFieldDesc *f, const char *label) {
    if (e == nullptr || f == nullptr || f->name == nullptr) return FAILED;
    // Must come before f->length is used, because an indirect lookup fills that in.
    uint32_t addr = fieldAddress(e, f, nullptr);
    if (gDbug)
        diagTextf("Get %s %s @ 0x%lx (0x%lx bytes)\n", e->name, f->name,
                  static_cast<unsigned long>(addr), static_cast<unsigned long>(f->length));
    char title[64];
    sal_snprintf(title, sizeof title, "%s:", label ? label : f->name);
    diagTextf("%-24s ", title);
    uint8_t bytes[64] = {};
    // At most 63 bytes, which with the terminator fits the 80-character value below.
    uint32_t len = f->length < sizeof bytes ? f->length : uint32_t(sizeof bytes) - 1;
    char value[80];
    diagResult rv = PASSED;
    // After a failed lookup the read is not tried, since kFieldBad is a marker and not an address.
    if (addr == kFieldBad || !diagEEPromRead(e, addr, len, bytes)) {
        sal_snprintf(value, sizeof value, "%s", "Read Error");
        rv = FAILED;  // an unreadable field is not shown as a success
    } else if (f->type == EFIELD_TEXT) {
        eepromText(value, bytes, len);
    } else if (f->type == EFIELD_NUMBER) {
        sal_snprintf(value, sizeof value, "%d", bytes[0]);
    } else {
        sal_snprintf(value, sizeof value, "%s", "Data Type Error");
    }
    diagTextf("%-16s", value);
    diagText("\n");
    return rv;
}

// A missing part or a key that the part's table lacks gives SKIPPED, so an absent field does not
// count as a failure.
diagResult diagEFieldShow(diagEEPromDesc *e, int key, const char *label) {
    if (e == nullptr) return SKIPPED;
    diagEFieldDesc *f = fieldOfKey(diagEFieldInfo(e), key);
    if (f == nullptr) return SKIPPED;
    return diagEFieldGet(e, f, label);
}

// One routine shows and sets: without a value it displays the field, with one it writes the field
// and displays it again. The part comes from the command context, not from the arguments.
diagResult diagEFieldSet(int argc, char **argv, int key) {
    diagEEPromDesc *e = diagEEPromFromContext();
    if (e == nullptr) return SKIPPED;
    diagEFieldDesc *f = fieldOfKey(diagEFieldInfo(e), key);
    if (f == nullptr) return SKIPPED;
    uint32_t areaStart = 0;
    uint32_t addr = fieldAddress(e, f, &areaStart);
    if (argc < 2) return diagEFieldGet(e, f, nullptr);
    if (f->flags & EFIELD_READONLY) {
        diagText("Selected Field is Read-Only.\n");
        return FAILED;
    }
    if (gDbug)
        diagTextf("Set %s %s @ 0x%lx (0x%lx bytes)\n", e->name, f->name,
                  static_cast<unsigned long>(addr), static_cast<unsigned long>(f->length));
    uint32_t len = f->length < sizeof valueBuffer ? f->length : uint32_t(sizeof valueBuffer);
    // Checked only on the way to a write; the display path above makes its own lookup and reports
    // the error itself.
    if (addr == kFieldBad) return FAILED;
    if (f->type == EFIELD_TEXT) {
        // Exactly the field's length: a shorter text is padded with zero bytes, a longer one cut.
        std::memset(valueBuffer, 0, sizeof valueBuffer);
        size_t n = std::strlen(argv[1]);
        std::memcpy(valueBuffer, argv[1], n < len ? n : len);
    } else if (f->type == EFIELD_NUMBER) {
        int32_t v;
        if (shr_parse_int(argv[1], SHR_PARSE_DEC, INT32_MIN, INT32_MAX, &v) < 0) {
            diagText("Input Error\n");
            return FAILED;
        }
        valueBuffer[0] = uint8_t(v);
    } else {
        diagText("Data Type Error\n");
        return FAILED;
    }
    if (!diagEEPromWrite(e, addr, len, valueBuffer)) {
        diagText("Write Error\n");
        return FAILED;
    }
    // Called only after a successful write, with the bytes that were written. The display after it
    // reads the part again, so it shows what was stored and not what was typed.
    diagEFieldChange(e, f, valueBuffer);
    return diagEFieldGet(e, f, nullptr);
}

// Two steps: the word picks an I2C device, then that device's short name must match a descriptor
// in diagEEProm. An I2C device without a descriptor is refused with a message.
diagEEPromDesc *getEEPromFromArg(const char *text) {
    diagI2CDevice_t *row = getI2CFromArg(text);
    if (row == nullptr) return nullptr;
    for (diagEEPromDesc **e = diagEEProm; *e; ++e)
        if (std::strcmp((*e)->devName, row->shortName) == 0) return *e;
    diagText("Device is not an EEProm.\n");
    return nullptr;
}

diagResult diagEField_info(int, char **argv) {
    if (diagEEPromFromContext() == nullptr) return SKIPPED;
    diagText("\n");
    // An argument count of 1 makes diagEFieldSet display and not write. The list sets the order on
    // the console, and results are ignored, so a missing or unreadable field does not stop the
    // rest.
    for (int key : {3, 1, 6, 2, 4, 5, 7}) diagEFieldSet(1, argv, key);
    return PASSED;
}

// This command and its neighbours differ only in the key they pass, which must agree with the keys
// in the parts' field tables.
diagResult diagEField_version(int argc, char **argv) {
    return diagEFieldSet(argc, argv, 1);
}
diagResult diagEField_part(int argc, char **argv) {
    return diagEFieldSet(argc, argv, 2);
}
diagResult diagEField_serial(int argc, char **argv) {
    return diagEFieldSet(argc, argv, 3);
}
diagResult diagEField_fab(int argc, char **argv) {
    // This board's VPD keeps no FAB field: the command says so and skips, with or without a value.
    diagTextf("%s: the board's VPD has no FAB field\n", manuCommandWord(argc, argv, "fab"));
    return SKIPPED;
}
diagResult diagEField_date(int argc, char **argv) {
    return diagEFieldSet(argc, argv, 5);
}
diagResult diagEField_board(int argc, char **argv) {
    return diagEFieldSet(argc, argv, 6);
}
diagResult diagEField_revision(int argc, char **argv) {
    return diagEFieldSet(argc, argv, 7);
}

diagResult diagEEProm_list(int, char **) {
    diagText("\n");
    for (diagEEPromDesc **e = diagEEProm; *e; ++e) {
        diagI2CDevice_t *row = nullptr;
        for (diagI2CDevice_t *r = diagI2CDevice; r->name; ++r)
            if (std::strcmp(r->shortName, (*e)->devName) == 0) row = r;
        diagI2Cinfo(row);
        diagText("\n");
    }
    diagText("\n");
    return DONE;
}

diagResult diagEEProm_read(int argc, char **argv) {
    (void)argc;  // the runner has counted the words
    diagEEPromDesc *e = getEEPromFromArg(argv[1]);
    if (e == nullptr) return FAILED;
    // A word that is not a number reads nothing: offset 0 is no stand-in for it.
    uint32_t off = 0, count = 0;
    for (int i : {2, 3}) {
        if (shr_parse_hex(argv[i], 0xFFFFFFFFu, i == 2 ? &off : &count) < 0) {
            diagTextf("EEP Read Error : bad hex value %s\n", argv[i]);
            return FAILED;
        }
    }
    // No buffer is passed, so this command keeps none of the bytes itself.
    return diagEEPromRead(e, off, count, nullptr) ? PASSED : FAILED;
}

diagResult diagEEProm_write(int argc, char **argv) {
    diagEEPromDesc *e = getEEPromFromArg(argv[1]);
    if (e == nullptr) return FAILED;
    uint32_t off;
    if (shr_parse_hex(argv[2], 0xFFFFFFFFu, &off) < 0) return DIAG_USAGE;
    // The data starts at the fourth word, and the count is limited to what writeBuffer holds.
    int words = argc - 3 < int(sizeof writeBuffer) ? argc - 3 : int(sizeof writeBuffer);
    int bad = 0;
    int n = shr_parse_bytes(words, argv + 3, 0xFFFF, writeBuffer, words, &bad);
    if (n < 0) {
        // The failing word's index counts from the first data word, hence the 3 added to find it
        // in argv.
        diagTextf("EEP Write Error : bad hex value %s\n", argv[3 + bad]);
        return FAILED;
    }
    return diagEEPromWrite(e, off, uint32_t(n), writeBuffer) ? PASSED : FAILED;
}

// The destination and its offset come first, then the source, its offset and the length.
diagResult diagEEProm_copy(int argc, char **argv) {
    (void)argc;  // the runner has counted the words
    diagEEPromDesc *dst = getEEPromFromArg(argv[1]);
    if (dst == nullptr) return FAILED;
    diagEEPromDesc *src = getEEPromFromArg(argv[3]);
    if (src == nullptr) return FAILED;
    uint32_t dstOff, srcOff, len;
    if (shr_parse_hex(argv[2], 0xFFFFFFFFu, &dstOff) < 0 ||
        shr_parse_hex(argv[4], 0xFFFFFFFFu, &srcOff) < 0 ||
        shr_parse_hex(argv[5], 0xFFFFFFFFu, &len) < 0)
        return DIAG_USAGE;
    // A longer request is cut to the size of the stack buffer and still carried out, with a
    // notice.
    if (len > kMaxCopy) {
        len = kMaxCopy;
        diagText("Maximum copy is 256 bytes.\n");
    }
    diagTextf("Copy 0x%lx bytes %s @ 0x%04lx <= %s @ 0x%04lx ...\n",
              static_cast<unsigned long>(len), dst->name, static_cast<unsigned long>(dstOff),
              src->name, static_cast<unsigned long>(srcOff));
    uint8_t buf[kMaxCopy];
    // The whole block is read before anything is written, so a failed read leaves the destination
    // untouched and overlapping ranges within one part copy correctly.
    if (!diagEEPromRead(src, srcOff, len, buf)) return FAILED;
    return diagEEPromWrite(dst, dstOff, len, buf) ? PASSED : FAILED;
}

// The I2C bench: reference-board parts that the control channel fits on the main segment at a
// 7-bit address ("i2c fit KIND ADDR"), lists with what each received ("i2c parts"), drives from
// outside (expander pins, converter volts, a D/A output coupled to an A/D channel, a PD63000 out
// of sync) and takes off again ("i2c unfit ADDR|all"). The qelsim board itself carries none.
#include "host/board/i2c_bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "host/board/i2c_parts.h"

namespace board {
namespace {

// Runs a bench of simulated I2C parts from text commands. benchControl picks the action from the
// words and writes the answer; fit makes a part, hands the bus a raw pointer to it and keeps the
// owning pointer in the list behind fitted(). A part must therefore leave the bus, and any A/D
// channel coupled to it, before its entry is erased, which is the work of unfitOne. benchLock
// guards the list, while bus.locked guards the parts' own state against transfers; where both are
// held, benchLock is taken first.
constexpr uint32_t k24c64Size = 8192;

// A 24C64 as it leaves the bench's shelf: a valid parameter block (the size verified, 0x0070, the
// name "nvram0" and its checksum) so that the firmware's probe finds it formatted, then bytes that
// count up from 12.
class Eeprom24c64 : public Eeprom {
  public:
    // The base is constructed before memory_, so it gets the buffer's address here while the
    // contents are filled in by the body below.
    Eeprom24c64() : Eeprom(memory_, k24c64Size, 2, 32) {
        // The cast wraps every 256 bytes, so offset 0x100 holds 0x00 again. The block and its
        // checksum then overwrite offsets 0 to 11.
        for (uint32_t i = 0; i < k24c64Size; ++i) memory_[i] = uint8_t(i);
        const uint8_t block[10] = {0x17, 0xF4, 0x00, 0x70, 'n', 'v', 'r', 'a', 'm', '0'};
        std::memcpy(memory_, block, sizeof block);
        // b adds up the successive values of a, so it depends on the order of the bytes as well as
        // on their values. After 0x17 and 0xF4, a is 0x0B (0x10B cut to a byte) and b is 0x17 +
        // 0x0B = 0x22.
        uint8_t a = 0, b = 0;  // the driver's running sums over the first ten bytes
        for (uint8_t byte : block) {
            a = uint8_t(a + byte);
            b = uint8_t(b + a);
        }
        // The running sum of sums goes first, the plain sum after it; swapping the two would break
        // the checksum.
        memory_[10] = b;
        memory_[11] = a;
    }

  private:
    uint8_t memory_[k24c64Size];
};

// The part lives on the heap, so the raw pointers held by the bus and by coupled channels stay
// good when the vector moves its entries. The name has to be the one given to bus.add, since
// removal goes by name.
struct Fitted {
    std::string kind;
    uint8_t address;
    std::string name;  // on the bus
    std::unique_ptr<I2cDevice> part;
};

std::mutex benchLock;
// Hold benchLock for any use. References and indices into the list last only until the next
// push_back or erase.
std::vector<Fitted> &fitted() {
    static std::vector<Fitted> f;
    return f;
}

// Used only to list the choices in fit's error answer; make() decides what is accepted, so a new
// kind has to be added in both places.
const char *const kKinds[] = {"pcf8574", "max127",  "ltc1427", "lcd",  "cy2239x",
                              "cy22150", "ltc4258", "pd63000", "24c64"};

// Gives nullptr for an unknown kind, which fit turns into the list of kinds.
std::unique_ptr<I2cDevice> make(const std::string &kind) {
    if (kind == "pcf8574") return std::make_unique<Pcf8574>();
    if (kind == "max127") return std::make_unique<Max127>();
    if (kind == "ltc1427") return std::make_unique<Ltc1427>();
    if (kind == "lcd") return std::make_unique<ByteSink>();
    if (kind == "cy2239x" || kind == "cy22150") return std::make_unique<RegisterFile>();
    if (kind == "ltc4258") {
        auto r = std::make_unique<RegisterFile>();
        // Writing 0xFF to this register leaves 0x0F in it, as the masked-off bits keep their
        // initial zero.
        r->writeMask[0x13] = 0x0F;  // only its low four bits
        return r;
    }
    if (kind == "pd63000") return std::make_unique<Pd63000>();
    if (kind == "24c64") return std::make_unique<Eeprom24c64>();
    return nullptr;
}

// Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so "32", "0x20" and "040" all give
// 32. Empty text needs its own test because strtol stops at its terminator, which looks like a
// complete parse. On failure *out is left unset, so callers must check the result first.
bool number(const std::string &text, long lo, long hi, long *out) {
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// With benchLock held.
Fitted *at(uint8_t address) {
    for (Fitted &f : fitted()) {
        if (f.address == address) return &f;
    }
    return nullptr;
}

// Shows at most the final `last` bytes: 20 bytes with a limit of 16 print as "... " and bytes 4 to
// 19.
std::string hexBytes(const std::vector<uint8_t> &bytes, size_t last) {
    std::string out;
    size_t from = bytes.size() > last ? bytes.size() - last : 0;
    if (from > 0) out += "... ";
    char b[4];
    for (size_t i = from; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        out += b;
        if (i + 1 < bytes.size()) out += ' ';
    }
    return out;
}

// What a part received, with the bus lock held.
std::string received(const Fitted &f) {
    char line[160];
    if (auto *p = dynamic_cast<Pcf8574 *>(f.part.get())) {
        std::snprintf(line, sizeof line, "pins 0x%02x, written [%s]", p->pins,
                      hexBytes(p->written, 16).c_str());
        return line;
    }
    if (auto *p = dynamic_cast<Max127 *>(f.part.get())) {
        std::string out = std::to_string(p->controls.size()) + " control bytes;";
        for (int ch = 0; ch < 8; ++ch) {
            if (p->coupled[ch] != nullptr) {
                std::snprintf(line, sizeof line, " ch%d coupled", ch);
            } else {
                std::snprintf(line, sizeof line, " ch%d %.4f V", ch, p->volts[ch]);
            }
            out += line;
        }
        return out;
    }
    // Ltc1427 derives from ByteSink, so this test must come before the ByteSink one, which would
    // match it too and hide the code and voltage.
    if (auto *p = dynamic_cast<Ltc1427 *>(f.part.get())) {
        std::snprintf(line, sizeof line, "code %d (%.4f V), %zu writes", p->code(), p->output(),
                      p->transactions.size());
        return line;
    }
    if (auto *p = dynamic_cast<ByteSink *>(f.part.get())) {
        return std::to_string(p->bytes().size()) + " bytes [" + hexBytes(p->bytes(), 32) + "]";
    }
    if (auto *p = dynamic_cast<RegisterFile *>(f.part.get())) {
        std::string out = std::to_string(p->writes.size()) + " register writes [";
        // Only the newest 16 writes are listed, though the count in front covers them all.
        size_t from = p->writes.size() > 16 ? p->writes.size() - 16 : 0;
        for (size_t i = from; i < p->writes.size(); ++i) {
            std::snprintf(line, sizeof line, "%s%02x=%02x", i > from ? " " : "", p->writes[i].first,
                          p->writes[i].second);
            out += line;
        }
        return out + "]";
    }
    if (auto *p = dynamic_cast<Pd63000 *>(f.part.get())) {
        std::string out = std::to_string(p->received.size()) + " messages";
        if (!p->received.empty()) out += ", last [" + hexBytes(p->received.back(), 15) + "]";
        if (p->echoSkew) out += ", echo-skew on";
        return out;
    }
    // The EEPROM is the one kind from make() that no cast above matches, so a new kind needs its
    // own branch before this line.
    return "8192 bytes";
}

std::string fit(I2cBus &bus, const std::string &kind, const std::string &addr) {
    long a;
    if (!number(addr, 0x03, 0x77, &a)) return "error: address 0x03 to 0x77";
    std::unique_ptr<I2cDevice> part = make(kind);
    if (part == nullptr) {
        std::string kinds;
        for (const char *k : kKinds) kinds += std::string(kinds.empty() ? "" : ", ") + k;
        return "error: kinds: " + kinds;
    }
    // Held from the address check to the push_back, so that two fits cannot both find the same
    // address free.
    std::lock_guard<std::mutex> g(benchLock);
    if (Fitted *f = at(uint8_t(a))) return "error: " + addr + " holds " + f->kind;
    char name[32];
    std::snprintf(name, sizeof name, "%s@0x%02x", kind.c_str(), unsigned(a));
    // The bus gets the raw pointer before the move below; moving the unique_ptr changes the owner,
    // not the object's address.
    bus.add(name, I2cSegment::main, uint8_t(a), part.get());
    fitted().push_back({kind, uint8_t(a), name, std::move(part)});
    return std::string("fitted ") + name;
}

// With benchLock held: off the bus, and no A/D channel still reads it.
void unfitOne(I2cBus &bus, size_t index) {
    // This reference dies with the erase at the end, so the name and the part pointer are used
    // before it.
    Fitted &f = fitted()[index];
    bus.remove(f.name);
    // A conversion follows the coupled pointer during a transfer, so the pointers are cleared
    // under the bus lock and before the part is destroyed. Such a channel goes back to its own
    // volts.
    bus.locked([&] {
        for (Fitted &other : fitted()) {
            if (auto *adc = dynamic_cast<Max127 *>(other.part.get())) {
                // A reference to the array's pointer, so that the assignment changes the channel
                // itself and not a copy.
                for (const Ltc1427 *&c : adc->coupled) {
                    if (c == f.part.get()) c = nullptr;
                }
            }
        }
    });
    fitted().erase(fitted().begin() + long(index));
}

std::string unfit(I2cBus &bus, const std::string &addr) {
    std::lock_guard<std::mutex> g(benchLock);
    if (addr == "all") {
        while (!fitted().empty()) unfitOne(bus, fitted().size() - 1);
        return "bench empty";
    }
    long a;
    if (!number(addr, 0x03, 0x77, &a)) return "error: address 0x03 to 0x77 or all";
    for (size_t i = 0; i < fitted().size(); ++i) {
        if (fitted()[i].address != a) continue;
        // Copied because unfitOne erases the entry that holds the name.
        std::string name = fitted()[i].name;
        unfitOne(bus, i);
        return "unfitted " + name;
    }
    return "error: nothing fitted at " + addr;
}

// Finds the part at an address if it is of the wanted type; an empty address and a part of another
// type give the same error. Call it with benchLock held, and use the pointer only while holding
// it, since an unfit could destroy the part.
template <class Part>
Part *partAt(const std::string &addr, std::string *error) {
    long a;
    if (!number(addr, 0x03, 0x77, &a)) {
        *error = "error: address 0x03 to 0x77";
        return nullptr;
    }
    Fitted *f = at(uint8_t(a));
    Part *p = f != nullptr ? dynamic_cast<Part *>(f->part.get()) : nullptr;
    if (p == nullptr) *error = "error: no such part at " + addr;
    return p;
}

}  // namespace

const char *const kBenchUsage =
    "fit KIND ADDR | unfit ADDR|all | parts | pins ADDR BYTE | volts ADDR CH VOLTS | couple DAC "
    "ADC CH | pd63000 ADDR echo-skew on|off";

const char *const kBenchHelp =
    "the bench: fit puts a reference-board part (pcf8574, max127, ltc1427, lcd, cy2239x, "
    "cy22150, ltc4258, pd63000, 24c64) on the main segment at a 7-bit address, as KIND@0xAA; "
    "parts lists them with what each received; pins drives a PCF8574's inputs; volts sets a "
    "MAX127 channel (-10 to 10); couple makes a MAX127 channel read the LTC1427's output (1.2 V "
    "less 0.5 mV a code); echo-skew puts a PD63000 out of sync (a stray message with another "
    "echo before each reply)";

// True means the words were a bench command, even when the answer is an error. False, for an
// unknown word or a wrong number of words, leaves *answer untouched. words[1] is the bench word,
// so a fit with its kind and address makes four words.
bool benchControl(I2cBus &bus, const std::vector<std::string> &words, std::string *answer) {
    const size_t n = words.size();
    if (n < 2) return false;
    const std::string &w = words[1];
    std::string error;
    if (w == "fit" && n == 4) {
        *answer = fit(bus, words[2], words[3]);
    } else if (w == "unfit" && n == 3) {
        *answer = unfit(bus, words[2]);
    } else if (w == "parts" && n == 2) {
        std::lock_guard<std::mutex> g(benchLock);
        std::string out;
        bus.locked([&] {
            for (const Fitted &f : fitted()) out += f.name + ": " + received(f) + "\n";
        });
        *answer = out.empty() ? "no parts fitted" : out;
    } else if (w == "pins" && n == 4) {
        std::lock_guard<std::mutex> g(benchLock);
        long v;
        auto *p = partAt<Pcf8574>(words[2], &error);
        if (p == nullptr) {
            *answer = error;
        } else if (!number(words[3], 0, 255, &v)) {
            *answer = "error: pins 0 to 255";
        } else {
            bus.locked([&] { p->pins = uint8_t(v); });
            *answer = "pins " + words[3];
        }
    } else if (w == "volts" && n == 5) {
        std::lock_guard<std::mutex> g(benchLock);
        long ch;
        char *end = nullptr;
        // Parsed here but judged below, after the part and the channel. The range test there is
        // written as a negated "inside" so that "nan", which strtod accepts, is refused too.
        double v = std::strtod(words[4].c_str(), &end);
        auto *p = partAt<Max127>(words[2], &error);
        if (p == nullptr) {
            *answer = error;
        } else if (!number(words[3], 0, 7, &ch)) {
            *answer = "error: channel 0 to 7";
        } else if (words[4].empty() || *end != 0 || !(v >= -10.0 && v <= 10.0)) {
            *answer = "error: volts -10 to 10";
        } else {
            // The coupling is cleared along with the new voltage, because a coupled channel
            // ignores volts.
            bus.locked([&] {
                p->volts[ch] = v;
                p->coupled[ch] = nullptr;
            });
            *answer = "ch" + words[3] + " " + words[4] + " V";
        }
    } else if (w == "couple" && n == 5) {
        std::lock_guard<std::mutex> g(benchLock);
        long ch;
        auto *dac = partAt<Ltc1427>(words[2], &error);
        // Looked up only once the DAC is found, so the error names the first address that failed.
        auto *adc = dac != nullptr ? partAt<Max127>(words[3], &error) : nullptr;
        if (adc == nullptr) {
            *answer = error;
        } else if (!number(words[4], 0, 7, &ch)) {
            *answer = "error: channel 0 to 7";
        } else {
            // The channel borrows the DAC without owning it; unfitOne clears the pointer when the
            // DAC goes.
            bus.locked([&] { adc->coupled[ch] = dac; });
            *answer = "coupled";
        }
    } else if (w == "pd63000" && n == 5 && words[3] == "echo-skew" &&
               (words[4] == "on" || words[4] == "off")) {
        std::lock_guard<std::mutex> g(benchLock);
        auto *p = partAt<Pd63000>(words[2], &error);
        if (p == nullptr) {
            *answer = error;
        } else {
            bus.locked([&] { p->echoSkew = words[4] == "on"; });
            *answer = "echo-skew " + words[4];
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace board

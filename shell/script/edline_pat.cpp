// EDline's patterns: compiling a pattern text into a list of elements, matching it at a position
// of a line (closures backtrack from their longest run), searching a line, reading a replacement
// and substituting within one line.
#include <cstring>

#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "shell/script/edline.h"

namespace {

// Compiles a pattern text into a flat list of elements, matches that list at one position of a
// line and builds the line with its matches replaced. ed_pat_compile makes the list, match_from
// walks it and calls itself for each closure length it tries, and searching and substituting call
// ed_pat_match at successive positions. The groups of a match lie in one shared variable that the
// next ed_pat_match overwrites, so ed_subst_line reads them before it matches again. The last
// pattern is shared too: ed_pat_read hands out the stored pointer, and a later read of a new
// pattern can free it.
enum ed_elem_kind_t {
    EL_LITERAL,
    EL_ANY,
    EL_BOL,
    EL_EOL,
    EL_CLASS,
    EL_NCLASS,
    EL_CLOSURE,  // repeats the element after it
    EL_GOPEN,
    EL_GCLOSE,
};

// Member bits of the character codes 0 to 127.
struct ed_class_t {
    // Codes from this bound on are refused by class_set and class_has, which keeps code >> 5
    // inside the four words of the set.
    int bits;
    uint32_t set[4];
};

// ch matters for EL_LITERAL alone. cls is set for the two class kinds and null otherwise; the
// element owns it, and ed_pat_free releases it.
struct ed_elem_t {
    ed_elem_kind_t kind;
    unsigned char ch;
    ed_class_t *cls;
};

void class_set(ed_class_t *c, int code) {
    if (code < 0 || code >= c->bits) return;
    // The upper bits of the code pick the word and the lower five the bit: 'a' is 97, so word 3,
    // bit 1.
    c->set[code >> 5] |= 1u << (code & 31);
}

bool class_has(const ed_class_t *c, int code) {
    if (code < 0 || code >= c->bits) return false;
    return (c->set[code >> 5] >> (code & 31)) & 1u;
}

// The character of an escape: b n r s t in either case give backspace, line end, carriage return,
// blank and tab; any other character gives itself.
unsigned char escape_char(unsigned char c) {
    switch (c) {
        case 'b':
        case 'B':
            return 8;
        case 'n':
        case 'N':
            return '\n';
        case 'r':
        case 'R':
            return '\r';
        case 's':
        case 'S':
            return ' ';
        case 't':
        case 'T':
            return '\t';
        default:
            return c;
    }
}

// The groups of the match in progress (and, after a match, of that match).
struct ed_groups_t {
    const char *start[ED_GROUPS];
    const char *end[ED_GROUPS];
    int closed;
    bool open;
};
// closed counts the finished groups and is also the index of the one being recorded: the opening
// writes start[closed], the closing writes end[closed] and then raises the count.
ed_groups_t groups;

ed_pat_t *last_pattern;

}  // namespace

struct ed_pat_t {
    int count;
    ed_elem_t elem[ED_PAT_MAX + 1];
};

void ed_pat_free(ed_pat_t *pat) {
    if (pat == nullptr) return;
    // Goes up to count and no further, because the elements beyond it were never initialised.
    for (int i = 0; i < pat->count; ++i)
        if (pat->elem[i].cls != nullptr) sal_free(pat->elem[i].cls);
    sal_free(pat);
}

namespace {

// The members of a class from p (after the '[' and its '^'); *end is left after the closing ']'
// or on the terminator. False when the set cannot be allocated.
bool compile_class(const char *p, const char **end, ed_elem_t *el) {
    auto *c = static_cast<ed_class_t *>(sal_alloc(sizeof(ed_class_t), "edline"));
    if (c == nullptr) {
        printk("Not enough memory for pat\n");
        return false;
    }
    std::memset(c, 0, sizeof *c);
    c->bits = 128;
    el->cls = c;
    // The first ']' ends the set even right after the '[', so "[]" has no members and matches
    // nothing. A set without a ']' runs to the end of the pattern.
    while (*p != 0 && *p != ']') {
        unsigned char from = static_cast<unsigned char>(*p++);
        if (from == '\\' && *p != 0) from = escape_char(static_cast<unsigned char>(*p++));
        // A '-' makes a range only with a member on both sides; in "[a-]" it is an ordinary
        // member.
        if (*p == '-' && p[1] != 0 && p[1] != ']') {
            unsigned char to = static_cast<unsigned char>(p[1]);
            p += 2;
            // The ends may come in either order: "z-a" means the same as "a-z".
            unsigned char lo = from < to ? from : to, hi = from < to ? to : from;
            for (int code = lo; code <= hi; ++code) class_set(c, code);
        } else {
            class_set(c, from);
        }
    }
    if (*p == ']') ++p;
    *end = p;
    return true;
}

}  // namespace

ed_pat_t *ed_pat_compile(const char *text) {
    if (text == nullptr || text[0] == 0 || text[0] == '*') return nullptr;
    auto *pat = static_cast<ed_pat_t *>(sal_alloc(sizeof(ed_pat_t), "edline"));
    if (pat == nullptr) return nullptr;
    pat->count = 0;
    int last = -1;  // the element a star would repeat
    bool after_star = false;
    for (const char *p = text; *p != 0;) {
        if (pat->count >= ED_PAT_MAX) {
            ed_pat_free(pat);
            return nullptr;
        }
        ed_elem_t el{EL_LITERAL, 0, nullptr};
        unsigned char c = static_cast<unsigned char>(*p++);
        if (c == '*') {
            if (after_star || last < 0 || pat->elem[last].kind == EL_BOL) {
                ed_pat_free(pat);
                return nullptr;
            }
            // The closure stands directly before the element it repeats.
            for (int i = pat->count; i > last; --i) pat->elem[i] = pat->elem[i - 1];
            // "ab*" is first a, b with last = 1, then becomes a, closure, b. The shifted copy
            // keeps the class set and this slot gets a null one, so no set is freed twice.
            pat->elem[last] = ed_elem_t{EL_CLOSURE, 0, nullptr};
            ++pat->count;
            after_star = true;
            continue;
        }
        after_star = false;
        switch (c) {
            case '^':
                // An anchor only as the first element: in "a^b", and also after an opening group,
                // '^' is a literal. In the same way '$' is an anchor only as the last character.
                el.kind = pat->count == 0 ? EL_BOL : EL_LITERAL;
                el.ch = c;
                break;
            case '$':
                el.kind = *p == 0 ? EL_EOL : EL_LITERAL;
                el.ch = c;
                break;
            case '.':
                el.kind = EL_ANY;
                break;
            case '[':
                el.kind = EL_CLASS;
                if (*p == '^') {
                    el.kind = EL_NCLASS;
                    ++p;
                }
                if (!compile_class(p, &p, &el)) {
                    ed_pat_free(pat);
                    return nullptr;
                }
                break;
            case '\\':
                if (*p == 0) {
                    el.ch = '\\';
                } else if (*p == '(') {
                    el.kind = EL_GOPEN;
                    ++p;
                } else if (*p == ')') {
                    el.kind = EL_GCLOSE;
                    ++p;
                } else {
                    el.ch = escape_char(static_cast<unsigned char>(*p++));
                }
                break;
            default:
                el.ch = c;
                break;
        }
        last = pat->count;
        pat->elem[pat->count++] = el;
    }
    return pat;
}

namespace {

// One element that consumes a character at pos: the position after it, or null.
const char *match_one(const ed_elem_t &el, const char *pos) {
    unsigned char c = static_cast<unsigned char>(*pos);
    if (c == 0) return nullptr;
    switch (el.kind) {
        case EL_LITERAL:
            return c == el.ch ? pos + 1 : nullptr;
        case EL_ANY:
            return c != '\n' ? pos + 1 : nullptr;
        case EL_CLASS:
            return class_has(el.cls, c) ? pos + 1 : nullptr;
        // Takes codes of 128 and up, which are never members, and also the line end when the set
        // does not name it; only EL_ANY refuses that outright.
        case EL_NCLASS:
            return !class_has(el.cls, c) ? pos + 1 : nullptr;
        default:
            return nullptr;
    }
}

bool consumes(const ed_elem_t &el) {
    return el.kind == EL_LITERAL || el.kind == EL_ANY || el.kind == EL_CLASS ||
           el.kind == EL_NCLASS;
}

// Matches the elements from index at onwards and returns the position after them, or null. It
// changes groups as it goes, and a failed attempt leaves them changed, so a caller that tries
// again must restore them first.
const char *match_from(const ed_pat_t *pat, int at, const char *pos, const char *line_start) {
    for (; at < pat->count; ++at) {
        const ed_elem_t &el = pat->elem[at];
        if (*pos == 0) return nullptr;  // past the line end every element fails
        switch (el.kind) {
            case EL_BOL:
                if (pos != line_start) return nullptr;
                break;
            case EL_EOL:
                if (*pos != '\n') return nullptr;
                break;
            case EL_GOPEN:
                // Groups do not nest: a second opening before the closing fails the match, as does
                // a tenth group.
                if (groups.open || groups.closed >= ED_GROUPS) return nullptr;
                groups.start[groups.closed] = pos;
                groups.open = true;
                break;
            case EL_GCLOSE:
                if (!groups.open) return nullptr;
                groups.end[groups.closed++] = pos;
                groups.open = false;
                break;
            case EL_CLOSURE: {
                const ed_elem_t &rep = pat->elem[at + 1];
                const char *p = pos;
                if (consumes(rep))
                    while (const char *next = match_one(rep, p)) p = next;
                // The rest of the pattern may open or close groups before it fails, so the state
                // at the closure is put back before each shorter run is tried.
                const int closed = groups.closed;
                const bool open = groups.open;
                // Each step gives back one character, which works because a repeated element takes
                // exactly one. For "a*ab" on "aaab" the run first takes three a's and "ab" fails
                // at the 'b'; with two a's it matches.
                for (;; --p) {
                    groups.closed = closed;
                    groups.open = open;
                    if (const char *end = match_from(pat, at + 2, p, line_start)) return end;
                    if (p == pos) return nullptr;
                }
            }
            default:
                pos = match_one(el, pos);
                if (pos == nullptr) return nullptr;
                break;
        }
    }
    // An opening without its closing compiles, but it can never match.
    if (groups.open) return nullptr;
    return pos;
}

}  // namespace

const char *ed_pat_match(ed_pat_t *pat, const char *pos, const char *line_start) {
    if (pat == nullptr || pos == nullptr) return nullptr;
    groups.closed = 0;
    groups.open = false;
    const char *end = match_from(pat, 0, pos, line_start);
    if (end == nullptr) return nullptr;
    // Static because groups keeps pointing at it after the return. A replacement that names a
    // group the pattern lacks then inserts nothing.
    static const char empty[1] = "";
    for (int i = groups.closed; i < ED_GROUPS; ++i) groups.start[i] = groups.end[i] = empty;
    return end;
}

const char *ed_pat_search(const char *text, ed_pat_t *pat) {
    if (pat == nullptr) return nullptr;
    // The line end is tried as a position too, which is how a lone "$" finds a match.
    for (const char *p = text; *p != 0; ++p)
        if (ed_pat_match(pat, p, text) != nullptr) return p;
    return nullptr;
}

ed_pat_t *ed_pat_read(const char **pos) {
    const char *p = *pos;
    const char delim = *p;
    if (delim != 0 && delim != '\n') ++p;
    char text[ED_PAT_MAX + 2];
    int len = 0;
    bool too_long = false;
    while (*p != 0 && *p != '\n' && *p != delim) {
        // A backslash and the character after it are kept as a pair, so an escaped delimiter does
        // not end the pattern; the compiler later reduces "\/" to '/'.
        int take = (*p == '\\' && p[1] != 0 && p[1] != '\n') ? 2 : 1;
        // Storing stops but the scan goes on, so the caller's position still reaches the closing
        // delimiter. The remembered pattern survives in this case.
        if (len + take > ED_PAT_MAX) too_long = true;
        for (int i = 0; i < take; ++i, ++p)
            if (!too_long) text[len++] = *p;
    }
    *pos = p;
    if (too_long) return nullptr;
    text[len] = 0;
    if (len == 0) return last_pattern;
    // The old pattern goes before the new one is compiled, so a pattern that does not compile
    // leaves none remembered.
    ed_pat_free(last_pattern);
    last_pattern = ed_pat_compile(text);
    return last_pattern;
}

void ed_pat_forget() {
    ed_pat_free(last_pattern);
    // Without this, the next read would free the same pattern again.
    last_pattern = nullptr;
}

// ---- replacement and substitution ---------------------------------------------------------------

namespace {

enum ed_repl_kind_t { RP_CHAR, RP_WHOLE, RP_GROUP };

}  // namespace

struct ed_repl_t {
    int count;
    struct {
        ed_repl_kind_t kind;
        unsigned char value;  // the character, or the group number 1-9
    } elem[ED_REPL_MAX];
};

void ed_repl_free(ed_repl_t *repl) {
    if (repl != nullptr) sal_free(repl);
}

ed_repl_t *ed_repl_read(const char **pos) {
    const char *p = *pos;
    const char delim = *p;
    if (delim != 0 && delim != '\n') ++p;
    auto *r = static_cast<ed_repl_t *>(sal_alloc(sizeof(ed_repl_t), "edline"));
    if (r == nullptr) return nullptr;
    r->count = 0;
    bool ended = false;  // a "\0" value ends the replacement; the rest is skipped
    bool refused = false;
    auto add = [&](ed_repl_kind_t kind, unsigned char value) {
        // Checked before the room, so text after the ending value cannot make the replacement too
        // long.
        if (ended) return;
        if (r->count >= ED_REPL_MAX) {
            refused = true;
            return;
        }
        r->elem[r->count].kind = kind;
        r->elem[r->count].value = value;
        ++r->count;
    };
    while (*p != 0 && *p != '\n' && *p != delim) {
        unsigned char c = static_cast<unsigned char>(*p++);
        if (c == '&') {
            add(RP_WHOLE, 0);
        } else if (c != '\\') {
            add(RP_CHAR, c);
        } else if (*p == 0 || *p == '\n') {
            add(RP_CHAR, '\\');
        } else if (*p >= '1' && *p <= '9') {
            add(RP_GROUP, static_cast<unsigned char>(*p++ - '0'));
        } else if (*p == '0') {
            ++p;
            unsigned value = 0;
            // Up to three octal digits follow the 0: "\0101" gives 65, the letter A. The value is
            // cut to eight bits, so "\0400" becomes 0 and ends the replacement as well.
            for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; ++i)
                value = value * 8 + unsigned(*p++ - '0');
            value &= 0xff;
            if (value == 0)
                ended = true;
            else
                add(RP_CHAR, static_cast<unsigned char>(value));
        } else {
            add(RP_CHAR, escape_char(static_cast<unsigned char>(*p++)));
        }
    }
    *pos = p;
    if (refused) {
        sal_free(r);
        return nullptr;
    }
    return r;
}

int ed_subst_line(const char *text, ed_pat_t *pat, const ed_repl_t *repl, int global, char *out,
                  int *count) {
    *count = 0;
    int len = 0;
    bool overflow = false;
    auto put = [&](char c) {
        // Keeps one byte free for the terminator, so out[len] below stays inside the buffer even
        // after an overflow.
        if (len >= ED_TEXT_SIZE - 1)
            overflow = true;
        else
            out[len++] = c;
    };
    const char *prev_end = nullptr;
    for (const char *p = text; *p != 0 && !overflow;) {
        if (global || *count == 0) {
            const char *end = ed_pat_match(pat, p, text);
            // An empty match right where the last match ended is not replaced. With "x*" replaced
            // by "-" globally, "axb" becomes "-a-b-": nothing is inserted between the replaced x
            // and the b.
            if (end != nullptr && end != prev_end) {
                for (int i = 0; i < repl->count; ++i) {
                    const auto &el = repl->elem[i];
                    if (el.kind == RP_CHAR) {
                        put(static_cast<char>(el.value));
                    } else {
                        const char *from = p, *to = end;
                        if (el.kind == RP_GROUP) {
                            from = groups.start[el.value - 1];
                            to = groups.end[el.value - 1];
                        }
                        for (; from < to; ++from) put(*from);
                    }
                }
                ++*count;
                prev_end = end;
                if (end != p) {
                    p = end;
                    continue;
                }
            }
        }
        // Copies a character no match consumed. After an empty match this is also what moves p on,
        // so the loop ends.
        put(*p++);
    }
    out[len] = 0;
    return overflow ? -1 : 0;
}

// The integer infix evaluator: an operand and an operator stack, operators applied by
// precedence (a smaller number binds more tightly, equal numbers group from the left).
#include "shell/script/infix.h"

#include <cstdint>
#include <cstring>

#include "sal/core/libc.h"
#include "shell/util.h"

namespace {

// Evaluates an expression in one pass from left to right with two stacks, one for values and one
// for operators still waiting for their right operand. infix_getop turns operator text into a
// one-character code, and infix_eval decides from the precedences when a waiting operator is
// applied to the values. Errors are mostly recorded in the evaluator's status while the work goes
// on, so there is still a value to hand back; a number that is too wide stops it at once.
struct infix_op_t {
    const char *text;
    int code;
};

// Every two-character operator before the one-character operators that begin it.
const infix_op_t infix_ops[] = {
    {"<<", 'l'}, {">>", 'r'}, {"<=", '['}, {">=", ']'}, {"!=", '!'}, {"==", '='},
    {"&&", 'A'}, {"||", 'O'}, {"(", '('},  {")", ')'},  {"~", '~'},  {"!", 'N'},
    {"*", '*'},  {"/", '/'},  {"%", '%'},  {"+", '+'},  {"-", '-'},  {"&", '&'},
    {"|", '|'},  {"^", '^'},  {"<", '<'},  {">", '>'},
};

int precedence(int code) {
    switch (code) {
        case '(':
            return 0;
        case '~':
        case 'N':
        case 'U':
        case 'P':
            return 1;
        case '*':
        case '/':
        case '%':
            return 2;
        case '+':
        case '-':
            return 3;
        case 'l':
        case 'r':
            return 4;
        case '<':
        case '>':
        case '[':
        case ']':
            return 5;
        case '=':
        case '!':
            return 6;
        case '&':
            return 7;
        case '^':
            return 8;
        case '|':
            return 9;
        case 'A':
            return 10;
        case 'O':
            return 11;
        default:
            // The loosest rank, so a ')' applies every operator waiting back to its '('.
            return 12;  // ')'
    }
}

bool prefix(int code) {
    return code == '~' || code == 'N' || code == 'U' || code == 'P';
}

struct evaluator_t {
    uint32_t values[INFIX_VALUES];
    int nvalues = 0;
    int ops[INFIX_PENDING];
    int nops = 0;
    int status = 0;

    void push(uint32_t v) {
        // A value beyond the room is dropped and the status set, so the array is never overrun.
        if (nvalues >= INFIX_VALUES) {
            status = -1;
            return;
        }
        values[nvalues++] = v;
    }
    uint32_t pop() {
        if (nvalues <= 0) {
            status = -1;
            return 0;
        }
        return values[--nvalues];
    }
    // A pending operator beyond the stack's room is dropped, as a value would be.
    void push_op(int code) {
        // An open '(' takes a place here too, so deep nesting uses up the room as well as waiting
        // operators do.
        if (nops >= INFIX_PENDING) {
            status = -1;
            return;
        }
        ops[nops++] = code;
    }
    void apply(int code) {
        // An unclosed '(' reaches this from the final loop and has no effect: "(1+2" gives 3.
        if (code == '(' || code == ')') return;
        if (prefix(code)) {
            uint32_t v = pop();
            switch (code) {
                case 'U':
                    // Values are unsigned, so -1 is held as 4294967295. Comparisons, division and
                    // right shifts see that number, and "-1 < 1" gives 0.
                    v = 0u - v;
                    break;
                case 'N':
                    v = v == 0 ? 1 : 0;
                    break;
                case '~':
                    v = ~v;
                    break;
                // A unary plus leaves the value as it is, but the pop still reports a missing
                // operand.
                default:
                    break;
            }
            push(v);
            return;
        }
        // The right operand was pushed last and comes off first: for "7-2" r is 2 and l is 7.
        uint32_t r = pop();
        if ((code == '/' || code == '%') && r == 0) {
            status = 1;  // the left operand stays behind
            push(0);
            return;
        }
        uint32_t l = pop();
        uint32_t v = 0;
        switch (code) {
            case 'l':
                // The count is taken modulo 32, since C++ does not define a shift by the full
                // width or more: "1<<33" gives 2.
                v = l << (r & 31);
                break;
            case 'r':
                v = l >> (r & 31);
                break;
            case '[':
                v = l <= r;
                break;
            case ']':
                v = l >= r;
                break;
            case '!':
                v = l != r;
                break;
            case '=':
                v = l == r;
                break;
            case 'A':
                // Both sides have been evaluated by now; there is no short circuit.
                v = l != 0 && r != 0;
                break;
            case 'O':
                v = l != 0 || r != 0;
                break;
            case '*':
                v = l * r;
                break;
            case '/':
                v = l / r;
                break;
            case '%':
                v = l % r;
                break;
            case '+':
                v = l + r;
                break;
            case '-':
                v = l - r;
                break;
            case '&':
                v = l & r;
                break;
            case '|':
                v = l | r;
                break;
            case '^':
                v = l ^ r;
                break;
            case '<':
                v = l < r;
                break;
            case '>':
                v = l > r;
                break;
            default:
                break;
        }
        push(v);
    }
};

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int infix_getop(const char **at) {
    const char *s = *at;
    for (const infix_op_t &op : infix_ops) {
        size_t len = std::strlen(op.text);
        // Table order decides between operators with a common start, so "<=" is found before "<".
        // At the terminator no entry fits.
        if (s[0] != op.text[0] || (len == 2 && s[1] != op.text[1])) continue;
        *at = s + len;
        return op.code;
    }
    return 'x';
}

int infix_eval(const char *text, int *value, const char **wide) {
    evaluator_t e;
    bool operand = true;  // an operand is expected next
    const char *s = text != nullptr ? text : "";
    while (*s != 0) {
        if (space(*s)) {
            ++s;
            continue;
        }
        if (*s >= '0' && *s <= '9') {
            char *end = nullptr;
            uint32_t v = static_cast<uint32_t>(sal_ctoi(s, &end));
            if (!int_fits(s, end)) {
                // A number wider than the values: no result rather than a wrapped one.
                if (wide != nullptr) *wide = s;
                *value = 0;
                return -2;
            }
            e.push(v);
            s = end;
            operand = false;
            continue;
        }
        int code = infix_getop(&s);
        if (code == 'x') {
            e.status = 1;
            break;
        }
        // The position tells sign from operator: in "5--3" the first '-' subtracts, the second
        // negates, and the result is 8.
        if (operand && code == '-') code = 'U';
        if (operand && code == '+') code = 'P';
        // Prefix operators and '(' wait without applying anything. Otherwise the '~' in "~-3"
        // would be applied before its operand had been read.
        if ((operand && prefix(code)) || code == '(') {
            e.push_op(code);
        } else {
            // "8-3-2" applies the first '-' when the second arrives, giving 3. In "1+2*3" the '+'
            // ranks looser than '*' and stays, giving 7.
            while (e.nops > 0 && e.ops[e.nops - 1] != '(' &&
                   precedence(e.ops[e.nops - 1]) <= precedence(code))
                e.apply(e.ops[--e.nops]);
            if (code == ')') {
                if (e.nops > 0 && e.ops[e.nops - 1] == '(') --e.nops;
            } else {
                e.push_op(code);
            }
        }
        // After a ')' a value is complete, so a following '-' subtracts.
        operand = code != ')';
    }
    while (e.nops > 0) e.apply(e.ops[--e.nops]);
    *value = static_cast<int>(e.pop());  // none: 0 and status -1
    // Values left over mean an operator was missing: "1 2" gives 2 with status -1.
    if (e.nvalues > 0) e.status = -1;
    return e.status;
}

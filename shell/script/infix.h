// The integer infix evaluator behind EXPR: unsigned 32-bit values, C-like operators and
// precedence, numbers in decimal, hexadecimal ("0x"), binary ("0b") and octal (leading "0").
#pragma once

constexpr int INFIX_VALUES = 16;  // the operand stack
constexpr int INFIX_PENDING = 6;  // the operator stack

// Evaluates text into *value (written in every case: the result, or 0 when there is none).
// 0 success; 1 when an unknown character ended the scan (what came before is still evaluated)
// or a division or remainder by zero; -1 when the expression was malformed (too few operands,
// no value, values left over, or a stack overflowed); -2 when a number does not fit 32 bits
// (evaluation stops there, *value is 0 and *wide, when given, points at the number).
int infix_eval(const char *text, int *value, const char **wide = nullptr);
// The operator code at *at, moving past it; 'x' (not moving) when none begins there.
int infix_getop(const char **at);

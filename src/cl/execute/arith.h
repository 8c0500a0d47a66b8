// Expressions and the run-time functions of compiled CL code, day numbers, and the value,
// condition and expression instructions of the interpreter.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cl/execute/txcomm.h"

int ARITH();
int TXARRAYFN(int32_t n, int function, int kind);
void TXSIGTEST(int mode, double* result, double a, double b, double c, double* d);
void txJulCal(int type, double* value);
int txRandDraw();

// The code-list and the number-column instructions (the latter in a DATA stage): TXC_GO, or
// TXC_FAULT after the fault report. The position is left to the caller.
int txListOp(const int16_t* w, int op);
int txColumnsOp(const int16_t* w, int op);

// Pushes a test's truth value and reduces; false after the fault report.
bool txPushTruth(int16_t value);

// Appends to the current code list; false (after error 467) when it is full.
bool txAppendCode(int32_t code);

// A record error n with its system variable slot (0 none).
void txRecordError(int n, int slot);

// Adds the pair codes of list B.
void txExpandPairs();

// The code that a single-coded store writes from list A and the else code.
int32_t txSingleCode(bool* several);

// The number in n columns from c by the input field settings; false when undefined.
bool txColumnsNumber(int32_t c, int32_t n, bool real, double* out);

// The value that the whole-number load at w (a column number of a DATA stage, or a 4- or 8-byte
// variable) puts into register A, without its other effects; false for other instructions (out may
// be null to ask only that).
bool txIntLoadValue(const int16_t* w, int64_t* out);

// A decimal number in the n characters of s, as the standard conversion reads it whole: white space
// before it, a sign, digits with at most one point (a digit beside it), an exponent of e or E with
// digits, and nothing after it. The conversion's other forms (hexadecimal, inf, nan) are not numbers.
template <typename Ch> bool txDecimalText(const Ch* s, size_t n) {
    size_t i = 0;
    while (i < n && (s[i] == (Ch)' ' || (s[i] >= (Ch)'\t' && s[i] <= (Ch)'\r')))
        ++i;
    if (i < n && (s[i] == (Ch)'+' || s[i] == (Ch)'-')) ++i;
    size_t digits = 0;
    for (; i < n && s[i] >= (Ch)'0' && s[i] <= (Ch)'9'; ++i)
        ++digits;
    if (i < n && s[i] == (Ch)'.')
        for (++i; i < n && s[i] >= (Ch)'0' && s[i] <= (Ch)'9'; ++i)
            ++digits;
    if (digits == 0) return false;
    if (i < n && (s[i] == (Ch)'e' || s[i] == (Ch)'E')) {
        ++i;
        if (i < n && (s[i] == (Ch)'+' || s[i] == (Ch)'-')) ++i;
        size_t power = 0;
        for (; i < n && s[i] >= (Ch)'0' && s[i] <= (Ch)'9'; ++i)
            ++power;
        if (power == 0) return false;
    }
    return i == n;
}

// Whole-text passes over lines ended by LF, sixteen bytes at a time where the processor has SSE2.
#pragma once
#include <cstddef>
#include <cstdint>

// True when the bytes hold no zero byte and no line ended by an LF runs over `longest` bytes before
// it (its CR counted). A last line without an LF is not measured.
bool LinesPlain(const unsigned char* b, size_t n, size_t longest);

// The positions just after the LFs from `from` on, in order, up to `room` of them; the count. The
// search stops at a zero byte or at n: *next is where the next call goes on, n when done.
size_t LineStarts(const unsigned char* b, size_t from, size_t n, uint32_t* at, size_t room, size_t* next);

// The first CR, LF or zero byte at or after p, else limit.
int RunEndOfLine(const char* b, int p, int limit);

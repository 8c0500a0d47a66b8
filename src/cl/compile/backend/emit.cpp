// Code emission: instructions, word blocks and integer constants of the compiler.
#include "cl/compile/backend/emit.h"

#include <cstdio>
#include <cstring>

#include "cl/compile/listing.h"
#include "cl/compile/rtcomm.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/cl_words.h"
#include "cl/run/work_store.h"

namespace {

// Opcodes whose first operand is a 32-bit address or position, listed as one number.
bool LongFirst(int opcode) {
    static const int list[] = {1,  2,  4,  14, 15,  19,  31,  32,  38,  41,  43,  47,  48,  49, 50,
                               53, 54, 82, 84, 101, 128, 133, 134, 143, 147, 152, 159, 172, 174};
    for (int op : list)
        if (op == opcode) return true;
    return false;
}

// Listing lines need both the FMT_OBJ setting and an open list file.
bool Listing() {
    return FMT(FMT_OBJ) != 0 && RT()->hList != INVALID_HANDLE_VALUE;
}

void ListInstruction(int32_t position, const int16_t* words, int count) {
    char line[200];
    int k = snprintf(line, sizeof line, "%8ld:", (long)position);
    int i = 0;
    k += snprintf(line + k, sizeof line - k, "%7hd", words[i++]);
    // The 32-bit value takes 14 columns, the width of two words, so the operands after it stay in
    // line with those of other instructions. Three words are needed for the opcode and both
    // halves.
    if (count >= 3 && LongFirst(words[0])) {
        int32_t value = ClLong(words + 1);
        k += snprintf(line + k, sizeof line - k, "%14d", value);
        i = 3;
    }
    for (; i < count; ++i)
        k += snprintf(line + k, sizeof line - k, "%7hd", words[i]);
    rtlistline(line);
}

// Writes words at the code position; the position grows even when the code is too long.
int Emit(const int16_t* words, int count) {
    rtcomm* rt = RT();
    int32_t at = rt->nCodePos;
    rt->nCodePos += count;
    // The test is made on the position after the block, so a block that would cross the limit is
    // not written at all, not even in part.
    if (rt->nCodePos > RT_EMIT_MAX) {
        rterror(94);
        rt->nError = 94;
        return 94;
    }
    int32_t next = 0;
    // Code positions count 16-bit words from 1 while the file is addressed in bytes: position 1
    // lies at nCodeStart, position 5 at nCodeStart + 8.
    flputwords(lpads, UNIT_ICF, rt->nCodeStart + 2 * (at - 1), words, count, &next);
    return 0;
}

} // namespace

// Each operand is cut to its low 16 bits, so a 32-bit one must come in as two operands, which is
// what OBJECTL does.
int OBJECT(int opcode, int count, const int32_t* operands) {
    if (count < 0 || count > 13) {
        rterror(50);
        RT()->nError = 50;
        return 50;
    }
    int16_t words[15];
    words[0] = (int16_t)opcode;
    for (int i = 0; i < count; ++i)
        words[i + 1] = (int16_t)operands[i];
    // Listed before Emit, which moves nCodePos on past the instruction.
    if (Listing()) ListInstruction(RT()->nCodePos, words, count + 1);
    return Emit(words, count + 1);
}

int OBJECT0(int opcode) {
    return OBJECT(opcode, 0, nullptr);
}
int OBJECT1(int opcode, int32_t a) {
    return OBJECT(opcode, 1, &a);
}
int OBJECT2(int opcode, int32_t a, int32_t b) {
    int32_t v[2] = {a, b};
    return OBJECT(opcode, 2, v);
}

int OBJECTL(int opcode, std::initializer_list<int32_t> longs, std::initializer_list<int32_t> words) {
    int32_t ops[13];
    int n = 0;
    for (int32_t v : longs) {
        if (n + 2 > 13) break;
        // 0x00012345 becomes 0x2345 and then 1. The unsigned shift keeps a negative value's upper
        // half within 16 bits.
        ops[n++] = v & 0xFFFF;
        ops[n++] = (int32_t)((uint32_t)v >> 16);
    }
    for (int32_t v : words) {
        if (n + 1 > 13) break;
        ops[n++] = v;
    }
    return OBJECT(opcode, n, ops);
}

// Writes bare words with no opcode, such as the doubles that follow OP_VALUEOF, and is not bound
// by the operand limit of OBJECT.
int OBJWORDS(const int16_t* words, int count) {
    if (count < 0) {
        rterror(50);
        RT()->nError = 50;
        return 50;
    }
    if (count == 0) return 0;
    if (Listing())
        for (int i = 0; i < count; i += 10) {
            char line[200];
            // The 16 blanks cover the position, its colon and the opcode column, so the words
            // stand under the operands.
            int k = snprintf(line, sizeof line, "%16s", "");
            for (int j = i; j < count && j < i + 10; ++j)
                k += snprintf(line + k, sizeof line - k, "%7hd", words[j]);
            rtlistline(line);
        }
    return Emit(words, count);
}

// pair picks the row: 0 equal, 1 greater, 2 less, 3 load. Values from -32700 to 32700 take the
// one-word form; 100000 takes the long one, as the words -31072, 1, 0, 0.
int OBJCONST(int64_t value, int pair) {
    static const int opcodes[4][2] = {
        {OP_TESTEQ, OP_TESTEQ64}, {OP_TESTGT, OP_TESTGT64}, {OP_TESTLT, OP_TESTLT64}, {OP_LOADK, OP_LOADK64}};
    if (pair < 0 || pair > 3) {
        rterror(50);
        return 50;
    }
    if (value >= -32700 && value <= 32700) return OBJECT1(opcodes[pair][0], (int32_t)value);
    int32_t w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = (int16_t)((uint64_t)value >> (16 * i));
    return OBJECT(opcodes[pair][1], 4, w);
}

int rtcommit(void* base, int32_t* committed, int32_t needed, int32_t step) {
    while (*committed < needed) {
        // The region at base must be reserved already. Memory grows in whole steps: with 4096
        // committed, 10000 needed and a step of 4096, it ends at 12288. After a failure *committed
        // still counts just the steps that succeeded.
        if (VirtualAlloc(static_cast<BYTE*>(base) + *committed, step, MEM_COMMIT, PAGE_READWRITE) == nullptr)
            return -1;
        *committed += step;
    }
    return 0;
}

// Overwrites one word of code already written, with the same counting from 1 as Emit; nCodePos
// stays where it is.
int rtfill(int32_t word, int16_t value) {
    int32_t next = 0;
    return flputw(lpads, UNIT_ICF, RT()->nCodeStart + 2 * (word - 1), value, &next);
}

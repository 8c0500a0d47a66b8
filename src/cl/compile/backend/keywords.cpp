// Keyword match, name readers and position labels.
#include "cl/compile/backend/keywords.h"

#include <cstdio>
#include <cstring>

#include "cl/compile/backend/emit.h"
#include "cl/compile/label_store.h"
#include "cl/compile/listing.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/run/cl_opcodes.h"

int IsNameChar(char c) {
    unsigned char u = (unsigned char)c;
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
           u >= 0x80;
}

int rtkeyw(const char* text) {
    rtcomm* rt = RT();
    if (RtStopped() || text[0] == 0 || rt->cUpper != text[0]) return 0;
    rtchar(2);
    int n = (int)strlen(text);
    for (int i = 1; i < n; ++i) {
        rtchar(3);
        if (rt->cPeekUpper != text[i]) return 0;
    }
    for (int i = 0; i < n; ++i) {
        rtchar(1);
        if (RtStopped()) return 0;
    }
    return 1;
}

namespace {

// Reads a bare or quoted name of at most most characters into out (zero-terminated).
// upper: bare names upper-cased too. Returns 0, or 1 (error 1 left pending) when empty or too long.
int ReadName(char* out, int most, bool upper) {
    rtcomm* rt = RT();
    int n = 0;
    bool tooLong = false;
    if (rt->cChar == '\'') {
        rtchar(1);
        while (!RtStopped() && rt->cChar != '\'' && rt->cChar != 0x1A) {
            if (n < most)
                out[n++] = rt->cUpper;
            else
                tooLong = true;
            rtchar(1);
        }
        if (rt->cChar == '\'') rtchar(1);
    } else {
        while (!RtStopped() && IsNameChar(rt->cChar)) {
            if (n < most)
                out[n++] = upper ? rt->cUpper : rt->cChar;
            else
                tooLong = true;
            rtchar(1);
        }
    }
    out[n] = 0;
    if (n == 0 || tooLong) {
        rt->nError = 1;
        return 1;
    }
    return 0;
}

} // namespace

int rtnamel(char* out, int most) {
    return ReadName(out, most, false);
}
int rtnamep(char* out) {
    return ReadName(out, 8, true);
}
// A special text's name: bare, at most 3 characters, blank-padded to 3 ("JH ").
int rtnames(char* out) {
    if (RT()->cChar == '\'' || ReadName(out, 3, true) != 0) {
        RT()->nError = 1;
        return 1;
    }
    for (size_t n = strlen(out); n < 3; ++n)
        out[n] = ' ';
    out[3] = 0;
    return 0;
}

int rtposn(int opcode, int use, int source) {
    rtcomm* rt = RT();
    char name[9];
    auto fail = [&](int n) {
        if (source == 0)
            rterror(n);
        else
            rt->nError = (int16_t)n;
        return n;
    };
    if (source == 1) {
        if (rt->cChar == '@') rtchar(1);
        if (rtnamep(name) != 0) return fail(23);
        if (use == 2 && strcmp(name, "FINISH") == 0) return fail(23);
    } else if (source == 0) {
        strcpy(name, "FINISH");
    } else {
        return fail(23);
    }
    memset(rt->cLabelName, ' ', 8);
    memcpy(rt->cLabelName, name, strlen(name));
    int32_t number = 0, dest = 0;
    RTPOSD(1, &number, rt->cLabelName, &dest);
    if (RtStopped()) return 0;
    if (number == 0) {
        number = ++rt->nLabels;
        dest = 0;
        RTPOSD(2, &number, rt->cLabelName, &dest);
    }
    if (use == 2) {
        if (rt->bCondPending) return fail(28);
        if (rt->nIfLevel > 0) rterror(93);
        if (dest != 0) return fail(24);
        dest = rt->nCodePos;
        RTPOSD(2, &number, rt->cLabelName, &dest);
        if (source == 1) OBJECT0(OP_NOP99);
        if (FMT(FMT_OBJ) && rt->hList != INVALID_HANDLE_VALUE) {
            char line[40];
            snprintf(line, sizeof line, "         @%10ld", (long)number);
            rtlistline(line);
        }
        return 0;
    }
    if (dest != 0) {
        if (rt->nStageKind == STAGE_TABLES)
            fail(181);
        else
            rterror(29);
    }
    ++rt->nRefs;
    int32_t word = opcode >= 0 ? rt->nCodePos + 1 : rt->nCodePos;
    RTPOSD(4, &number, nullptr, &word);
    int16_t placeholder = (int16_t)(number % 10000 + 1);
    if (opcode >= 0) return OBJECT2(opcode, placeholder, 0);
    int16_t words[2] = {placeholder, 0};
    return OBJWORDS(words, 2);
}

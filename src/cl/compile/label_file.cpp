// Records of the internal label file: text parts and control records.
#include "cl/compile/label_file.h"

#include <cstring>

#include "cl/compile/listing.h"
#include "cl/compile/rtcomm.h"
#include "cl/run/work_store.h"

// Appends text parts and tagged control records to the internal label file. rtlabel and KATEXT
// both write to unit nIlfUnit at nIlfPos and move that position on after each successful write, so
// a caller that swaps these two fields gets the same records on another unit. FormatRecord gathers
// changed formats and passes them to KATEXT, while rtalign works on the separate .ICF position.
int rtlabel(const char* text, int length, int kind) {
    rtcomm* rt = RT();
    // The head keeps the length without the pad byte: 5 characters store 5 but take 6 bytes after
    // the head.
    int16_t head[2] = {IlfPartTag(kind), (int16_t)length};
    int32_t next = 0;
    if (flputwords(lpads, rt->nIlfUnit, rt->nIlfPos, head, 2, &next) != 0) return -1;
    rt->nIlfPos = next;
    if (length > 0) {
        if (flputchars(lpads, rt->nIlfUnit, rt->nIlfPos, text, length, &next) != 0) return -1;
        rt->nIlfPos = next;
        // The pad byte keeps the next record at an odd position.
        if (length & 1) {
            if (flputchars(lpads, rt->nIlfUnit, rt->nIlfPos, " ", 1, &next) != 0) return -1;
            rt->nIlfPos = next;
        }
    }
    return 0;
}

int KATEXT(int kind, const int16_t* words, int count, int32_t* position) {
    rtcomm* rt = RT();
    static const char tags[] = "FEOCRDH";
    if (kind < 1 || kind > 7) {
        rterror(63);
        return -1;
    }
    // Taken before the first write, so the caller gets the position of the tag word; a bad kind
    // leaves it untouched.
    if (position != nullptr) *position = rt->nIlfPos;
    int16_t buffer[2 + 400 + 4];
    int n = 0;
    // Kind 1 gives F, 5 gives R and 7 gives H; kinds 2, 4 and 7 consist of this tag alone.
    buffer[n++] = IlfTag('%', tags[kind - 1]);
    int32_t next = 0;
    switch (kind) {
    case 1: // count, then (format, value) pairs
        buffer[n++] = (int16_t)count;
        for (int i = 0; i < count && i < 400; ++i)
            buffer[n++] = words[i];
        break;
    case 3: // punch order
        for (int i = 0; i < 12; ++i)
            buffer[n++] = words[i];
        break;
    // The tag and three zero words fill 8 bytes, so the doubles start 8 bytes into the record.
    case 5: // three zero words, then the doubles
        buffer[n++] = 0;
        buffer[n++] = 0;
        buffer[n++] = 0;
        if (flputwords(lpads, rt->nIlfUnit, rt->nIlfPos, buffer, n, &next) != 0) return -1;
        rt->nIlfPos = next;
        if (flputwords(lpads, rt->nIlfUnit, rt->nIlfPos, words, count, &next) != 0) return -1;
        rt->nIlfPos = next;
        return 0;
    case 6: // 100, then the 50 positions of the special texts
        buffer[n++] = 100;
        if (flputwords(lpads, rt->nIlfUnit, rt->nIlfPos, buffer, n, &next) != 0) return -1;
        rt->nIlfPos = next;
        if (flputwords(lpads, rt->nIlfUnit, rt->nIlfPos, words, 100, &next) != 0) return -1;
        rt->nIlfPos = next;
        return 0;
    default:
        break;
    }
    if (flputwords(lpads, rt->nIlfUnit, rt->nIlfPos, buffer, n, &next) != 0) return -1;
    rt->nIlfPos = next;
    return 0;
}

int32_t FormatRecord() {
    int16_t words[400];
    int count = 0;
    // Testing count + 2 keeps a pair from being split at the end of the array.
    for (int f = 0; f < SETFMT_COUNT && count + 2 <= 400; ++f)
        if (lpads->nSetfmtValue[f] != lpads->nSetfmtStartValue[f]) {
            words[count++] = (int16_t)(f + 1);
            words[count++] = lpads->nSetfmtValue[f];
        }
    int32_t position = 0;
    if (count > 0) KATEXT(1, words, count, &position);
    return position;
}

void rtalign() {
    rtcomm* rt = RT();
    // Position 5 stays as it is; position 7 takes a zero word and becomes 9.
    if ((rt->nIcfPos - 1) % 4 == 0) return;
    int32_t next = 0;
    flputw(lpads, UNIT_ICF, rt->nIcfPos, 0, &next);
    rt->nIcfPos = next;
}

// Packing and unpacking of .IDF records.
#include "cl/run/idf_file.h"

#include <cstring>

#include "cl/run/cl_words.h"
#include "cl/run/icf_layout.h"
#include "cl/run/internal_files.h"

// Records are a few words: their copies and fills stay loops here, as the runtime's memcpy and
// memset cost more than the words.
#pragma GCC optimize("no-tree-loop-distribute-patterns")

namespace {

// Two words at a time.
inline uint32_t Pair(const int16_t* at) {
    uint32_t v;
    memcpy(&v, at, 4);
    return v;
}

enum : uint16_t {
    CTL_ZERO = 0x4000,
    CTL_COPY = 0x6000,
    CTL_LAST = 0x8000,
    CTL_LENGTH = 0x1FFF,
};

} // namespace

void IdfCopyWords(int16_t* to, const int16_t* from, int32_t n) {
    int32_t i = 0;
    for (; i + 1 < n; i += 2) {
        const uint32_t v = Pair(from + i);
        memcpy(to + i, &v, 4);
    }
    if (i < n) to[i] = from[i];
}

int32_t IdfPackRecord(const int16_t* record, int32_t count, int16_t* previous, int16_t* out) {
    // Positions are 0-based here; out[0..1] receive the count.
    int32_t n = 0;        // words written after the count
    int32_t lastCtl = -1; // index in out of the last control word
    int16_t* w = out + 2;
    int32_t p = 0;
    while (p < count) {
        const int32_t limit = count - p < IDF_RUN_MAX ? count - p : IDF_RUN_MAX;
        int32_t f = 0;
        while (f < limit && record[p + f] == 0)
            ++f;
        int32_t h = 0;
        while (h < limit && record[p + h] == previous[p + h])
            ++h;
        const bool last = p == count - 1;
        if (h > 0 && h > f && (h > 1 || last || (h == 1 && record[p + 1] == 0))) {
            lastCtl = n;
            w[n++] = (int16_t)(h | CTL_COPY);
            p += h;
            continue;
        }
        if (f > 1 || (f == 1 && (last || record[p + 1] == previous[p + 1]))) {
            lastCtl = n;
            w[n++] = (int16_t)(f | CTL_ZERO);
            for (int32_t i = 0; i < f; ++i)
                previous[p + i] = 0;
            p += f;
            continue;
        }
        // Literal run, its words written after a control word as they are read (and into previous,
        // which is not read behind p). It ends before two zeros or two words as in the previous
        // record, compared as pairs.
        int16_t* lit = w + n + 1;
        lit[0] = previous[p] = record[p];
        int32_t j = p + 1;
        const int32_t end = count - 1 < p + IDF_RUN_MAX ? count - 1 : p + IDF_RUN_MAX;
        while (j < end) {
            const uint32_t r = Pair(record + j);
            if ((r == 0) | (r == Pair(previous + j))) break;
            lit[j - p] = previous[j] = record[j];
            ++j;
        }
        if (j == count - 1 && j - p < IDF_RUN_MAX) {
            lit[j - p] = previous[j] = record[j];
            j = count;
        }
        const int32_t len = j - p;
        if (j < count) {
            lastCtl = n;
            w[n] = (int16_t)len;
            n += 1 + len;
        } else if (lastCtl < 0) {
            w[n] = (int16_t)(len | CTL_LAST);
            n += 1 + len;
        } else {
            // The run reaches the end behind an earlier control word, which marks it instead.
            w[lastCtl] = (int16_t)((uint16_t)w[lastCtl] | CTL_LAST);
            IdfCopyWords(w + n, lit, len);
            n += len;
        }
        p = j;
    }
    ClPutLong(out, n);
    return n + 2;
}

namespace {

// A run's words: short runs (most of them) word by word.
inline void RunWords(int16_t* to, const int16_t* from, int32_t n) {
    if (n > 4) return IdfCopyWords(to, from, n);
    for (int32_t i = 0; i < n; ++i)
        to[i] = from[i];
}

// The runs of a record, from stream word s on, into out (count words), copy runs from previous
// (nothing to copy when it is out): the stream word after the record, or -1 when it is corrupt.
// With open, the words it sets by zero and literal runs are noted there as the record's.
inline int32_t UnpackRuns(const int16_t* in, int32_t inWords, int32_t s, int32_t count,
                          const int16_t* previous, int16_t* out, IdfOpenWords* open = nullptr,
                          int32_t record = 0) {
    int32_t c = 0;
    while (c < count) {
        if (s >= inWords) return -1;
        const uint16_t ctl = (uint16_t)in[s++];
        const int32_t len = ctl & CTL_LENGTH;
        if (len < 1 || len > count - c) return -1;
        switch (ctl & CTL_COPY) {
        case 0:
            if (len > inWords - s) return -1;
            RunWords(out + c, in + s, len);
            s += len;
            break;
        case CTL_ZERO:
            for (int32_t i = 0; i < len; ++i)
                out[c + i] = 0;
            break;
        case CTL_COPY:
            if (previous != out) RunWords(out + c, previous + c, len);
            break;
        default: // bit 13 alone is not a run kind
            return -1;
        }
        if (open != nullptr && (ctl & CTL_COPY) != CTL_COPY && open->left > 0) open->Set(c, len, record);
        c += len;
        if (ctl & CTL_LAST) {
            const int32_t rest = count - c;
            if (rest > inWords - s) return -1;
            RunWords(out + c, in + s, rest);
            if (open != nullptr && open->left > 0) open->Set(c, rest, record);
            s += rest;
            c = count;
        }
    }
    return s;
}

} // namespace

int IdfUnpackRecord(const int16_t* in, int32_t inWords, int32_t count, int layout, int16_t* previous,
                    int16_t* out) {
    int32_t s = 0; // position in the stream
    if (layout <= 1) {
        if (inWords < 1) return -1;
        const int32_t len = (uint16_t)in[0] & 0x7FFF;
        if (len != inWords) return -1;
        s = 1;
        if ((uint16_t)in[0] & 0x8000) {
            if (inWords - 1 < count) return -1;
            IdfCopyWords(out, in + 1, count);
            if (previous != out) IdfCopyWords(previous, out, count);
            return 0;
        }
    }
    if (UnpackRuns(in, inWords, s, count, previous, out) < 0) return -1;
    if (previous != out) IdfCopyWords(previous, out, count);
    return 0;
}

int32_t IdfUnpackRecords(const int16_t* stream, int32_t words, int32_t count, int32_t most,
                         const int16_t* previous, int16_t* out, int32_t records, int32_t* used,
                         IdfOpenWords* open, int32_t firstRecord) {
    int32_t s = 0, k = 0;
    for (; k < records && words - s >= 2; ++k) {
        const int32_t n = ClJoin32(stream[s], stream[s + 1]);
        if (n < 1 || n > most || n > words - s - 2) break;
        int16_t* record = out + (size_t)k * count;
        const int32_t end =
            open != nullptr && open->left > 0
                ? UnpackRuns(stream + s + 2, n, 0, count, previous, record, open, firstRecord + k)
                : UnpackRuns(stream + s + 2, n, 0, count, previous, record);
        if (end < 0) break;
        previous = record;
        s += 2 + n;
    }
    *used = s;
    return k;
}

bool IdfMagicGood(const IDFHEADER* header) {
    return memcmp(header->cMagic + 14, kIdfMagic + 14, 26) == 0;
}

void IdfNewHeader(IDFHEADER* header, const char* version, int vars, int32_t minShow, int32_t wordsPerRecord) {
    memset(header, 0, sizeof *header);
    memcpy(header->cMagic, kIdfMagic, 40);
    IcfVersionText(version, header->cCreated);
    IcfVersionText(version, header->cAdded);
    header->nKind = IDF_KIND_WRITING;
    header->nVars = (int16_t)vars;
    header->nLayout = IDF_LAYOUT;
    header->nTotalWords = IDF_HEADER_WORDS;
    header->nRecords = 0;
    header->nMinShow = minShow;
    header->nWordsPerRec = wordsPerRecord;
}

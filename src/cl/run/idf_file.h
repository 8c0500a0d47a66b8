// The intermediate data file (.IDF): header layout and the packing of its records against the
// record before. The execution phase writes and reads it; the export phase reads it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum : int32_t {
    IDF_HEADER_SIZE = 200,
    IDF_HEADER_WORDS = 100,
    IDF_LAYOUT = 4, // layout written; 1 to 3 are read only
    IDF_RUN_MAX = 8191,
    IDF_KIND_WRITING = 0,
    IDF_KIND_COMPLETE = 1,
    IDF_KIND_MINSHOW = 11,
};

#pragma pack(push, 1)
struct IDFHEADER {
    char cMagic[40];      // kIdfMagic; readers compare bytes 14 to 39
    char cZero1[40];      //
    char cCreated[8];     // "20" + version of the creating program, "." padded
    char cZero2[2];       //
    char cAdded[8];       // the same for the program that last added records
    char cZero3[2];       //
    int16_t nKind;        // IDF_KIND_WRITING, IDF_KIND_COMPLETE, IDF_KIND_MINSHOW
    int16_t nVars;        // questions and variables carried
    int16_t nOldWords;    // words per record in layouts 1 and below; 0 in layout 4
    int16_t nLayout;      // IDF_LAYOUT
    int32_t nTotalWords;  // length of the file in 16-bit words, header included
    int32_t nRecords;     //
    int32_t nMinShow;     //
    int32_t nWordsPerRec; // layouts 2 and above
    char cZero4[76];
};
#pragma pack(pop)
static_assert(sizeof(IDFHEADER) == IDF_HEADER_SIZE, "IDF header");
static_assert(offsetof(IDFHEADER, cCreated) == 80 && offsetof(IDFHEADER, cAdded) == 90);
static_assert(offsetof(IDFHEADER, nKind) == 100 && offsetof(IDFHEADER, nVars) == 102);
static_assert(offsetof(IDFHEADER, nOldWords) == 104 && offsetof(IDFHEADER, nLayout) == 106);
static_assert(offsetof(IDFHEADER, nTotalWords) == 108 && offsetof(IDFHEADER, nRecords) == 112);
static_assert(offsetof(IDFHEADER, nMinShow) == 116 && offsetof(IDFHEADER, nWordsPerRec) == 120);

// Words of a packed record buffer for records of n words: the worst case of one control word per
// 8,191 words, and the 32-bit count.
inline int32_t IdfPackedWords(int32_t n) {
    return n + n / IDF_RUN_MAX + 3;
}

// Copies n words two at a time, forwards (to may lie below from within the words).
void IdfCopyWords(int16_t* to, const int16_t* from, int32_t n);

// Packs the record of count words against previous (count words, updated to the record) into out
// (IdfPackedWords(count) words): the 32-bit count N, low word first, then N words of control
// words and literals. Returns N + 2, the words to write.
int32_t IdfPackRecord(const int16_t* record, int32_t count, int16_t* previous, int16_t* out);

// Unpacks a record of count words from in (inWords words after the record's count, or the whole
// record of layouts 1 and below) against previous, into out, and makes out the previous record
// (out may be previous itself; a refused record then leaves it in part).
// Returns 0, or -1 when the stream is corrupt: a run past the record, a stream that ends early or
// a length that does not match.
int IdfUnpackRecord(const int16_t* in, int32_t inWords, int32_t count, int layout, int16_t* previous,
                    int16_t* out);

// The words of records unpacked before the record ahead of them is known (against zeros): the
// first record that set each word by a zero or literal run (the records' count when none did).
struct IdfOpenWords {
    std::vector<uint32_t> unset; // a bit a word (32-bit words: a shift of one instruction in both builds)
    std::vector<int32_t> first;  // a record a word
    int32_t left = 0;            // words no record has set

    void Reset(int32_t count, int32_t records) {
        unset.assign(((size_t)count + 31) / 32, ~0u);
        if (count % 32) unset.back() = (1u << (count % 32)) - 1;
        first.assign((size_t)count, records);
        left = count;
    }
    // The record set the n words from word p on.
    void Set(int32_t p, int32_t n, int32_t record) {
        for (const int32_t end = p + n; p < end;) {
            const int32_t bit = p % 32, take = end - p < 32 - bit ? end - p : 32 - bit;
            const uint32_t mask = (take == 32 ? ~0u : (1u << take) - 1) << bit;
            uint32_t& word = unset[(size_t)p / 32];
            uint32_t hit = word & mask;
            if (hit != 0) {
                word &= ~mask;
                for (; hit != 0; hit &= hit - 1) {
                    first[(size_t)(p - bit + __builtin_ctz(hit))] = record;
                    --left;
                }
            }
            p += take;
        }
    }
};

// Unpacks the records of layouts 2 and above that lie whole and sound in stream (words words), each
// its 32-bit count N (1 to most), low word first, then N words, one after another into out (count
// words each), the first against previous and each further one against the one before it in out:
// at most records of them. Returns the records unpacked (it stops before the first it cannot
// take), *used the stream words they took. With open, the words each sets are noted there, the
// first record as number firstRecord.
int32_t IdfUnpackRecords(const int16_t* stream, int32_t words, int32_t count, int32_t most,
                         const int16_t* previous, int16_t* out, int32_t records, int32_t* used,
                         IdfOpenWords* open = nullptr, int32_t firstRecord = 0);

// Header helpers: the magic check, and a fresh header.
bool IdfMagicGood(const IDFHEADER* header);
void IdfNewHeader(IDFHEADER* header, const char* version, int vars, int32_t minShow, int32_t wordsPerRecord);

// The export data pass: each packed .IDF record unpacked against the one before and written as one
// output record, or, in the measuring pass, only measured.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cl/export/export_core.h"
#include "cl/run/cl_messages.h"
#include "cl/run/idf_file.h"
#include "cl/run/run_files.h"
#include "common/numbers.h"

// Short copies and fills stay loops here: the runtime's memcpy and memset cost more than the few
// characters of a field.
#pragma GCC optimize("no-tree-loop-distribute-patterns")

namespace {

inline void CopyChars(char* to, const char* from, int n) {
    for (int i = 0; i < n; ++i)
        to[i] = from[i];
}

inline void CopyWords(int16_t* to, const int16_t* from, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        to[i] = from[i];
}

inline void FillChars(char* to, char c, int n) {
    for (int i = 0; i < n; ++i)
        to[i] = c;
}

enum : uint16_t {
    CTL_ZERO = 0x4000,
    CTL_COPY = 0x2000,
    CTL_LAST = 0x8000,
    CTL_LENGTH = 0x1FFF,
};

enum : int32_t {
    WRITE_BLOCK = 65536,
    IDF_READ_BLOCK = 262144,
    TEXT_MAX_UTF8 = 6000,
};

// Output lines gathered into 64 KiB blocks; lines of another encoding go through RunWriteText.
struct SINK {
    EXCOMM* ex;
    HANDLE file;
    const char* name;
    std::vector<char> block;
    bool failed = false;

    bool Flush() {
        if (block.empty() || failed) return !failed;
        DWORD put = 0;
        if (!WriteFile(file, block.data(), (DWORD)block.size(), &put, nullptr) || put != block.size()) {
            MessageFileCL(ex->hwndOwner, 114, name, MB_OK | MB_ICONSTOP);
            failed = true;
        }
        block.clear();
        return !failed;
    }
    bool Line(const char* text, size_t length, int kind) {
        if (failed) return false;
        if (kind == ex->nFileEncoding) {
            if (block.size() + length > WRITE_BLOCK && !Flush()) return false;
            block.insert(block.end(), text, text + length);
            return true;
        }
        if (!Flush()) return false;
        if (RunWriteText(CurrentRunCL(lpads), file, name, kind, ex->nFileEncoding, text, (int)length) < 0)
            failed = true;
        return !failed;
    }
};

// Decimal digits of v at the end of buf (24 bytes); the count.
int UnsignedDigits(uint64_t v, char* end) {
    int n = 0;
    // Nine digits at a time with 32-bit arithmetic: 64-bit division is a library call on 32-bit builds.
    while (v > 0xFFFFFFFFu) {
        uint32_t low = (uint32_t)(v % 1000000000u);
        v /= 1000000000u;
        for (int i = 0; i < 9; ++i) {
            *--end = (char)('0' + low % 10);
            low /= 10;
        }
        n += 9;
    }
    uint32_t w = (uint32_t)v;
    do {
        *--end = (char)('0' + w % 10);
        w /= 10;
        ++n;
    } while (w != 0);
    return n;
}

// A number's text right-aligned in width, '>' across the width when it does not fit (as LongToField).
// Characters of a whole number's text.
int IntegerText(int64_t v) {
    char buf[24];
    return UnsignedDigits(v < 0 ? 0 - (uint64_t)v : (uint64_t)v, buf + 24) + (v < 0 ? 1 : 0);
}

int IntegerField(int64_t v, int width, char* out) {
    char buf[24];
    const uint64_t a = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    int n = UnsignedDigits(a, buf + 24);
    if (v < 0) buf[24 - ++n] = '-';
    if (n > width) {
        FillChars(out, '>', width);
    } else {
        FillChars(out, ' ', width - n);
        CopyChars(out + width - n, buf + 24 - n, n);
    }
    out[width] = 0;
    return width;
}

// The same text as RoundToText: whole numbers of the scaled value formatted directly where the
// scaled value is well inside the exact range and not on a half; RoundToText otherwise.
int RealText(double value, int decimals, char* out) {
    static const double kScale[10] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    static const uint64_t kDiv[10] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};
    if (decimals < 1 || decimals > 9) return RoundToText(value, decimals, out);
    volatile double product = value * kScale[decimals];
    const double p = product;
    if (!(p > -4e15 && p < 4e15)) return RoundToText(value, decimals, out);
    // Round half away from zero; a half exactly is left to RoundToText, which looks at the exact digits.
    int64_t whole = (int64_t)p;
    const double rest = p - (double)whole;
    if (rest == 0.5 || rest == -0.5) return RoundToText(value, decimals, out);
    if (rest > 0.5) ++whole;
    if (rest < -0.5) --whole;
    const uint64_t a = whole < 0 ? 0 - (uint64_t)whole : (uint64_t)whole;
    char buf[48];
    char* end = buf + sizeof buf;
    const uint64_t integer = a <= 0xFFFFFFFFu ? (uint32_t)a / (uint32_t)kDiv[decimals] : a / kDiv[decimals];
    const uint32_t fraction = (uint32_t)(a - integer * kDiv[decimals]);
    int n = UnsignedDigits(fraction, end);
    while (n < decimals)
        *(end - ++n) = '0';
    *(end - ++n) = '.';
    n += UnsignedDigits(integer, end - n);
    if (whole < 0) *(end - ++n) = '-';
    CopyChars(out, end - n, n);
    out[n] = 0;
    return n;
}

int RealField(double value, int width, int decimals, char* out) {
    char text[48];
    const int n = RealText(value, decimals, text);
    if (n > width || width <= 0) return DoubleToField(value, width, decimals, out);
    FillChars(out, ' ', width - n);
    CopyChars(out + width - n, text, n);
    out[width] = 0;
    return width;
}

// A whole number right-aligned in width (>= 1) at out, without a terminator; '>' across the width
// when it does not fit. The same characters as IntegerField.
inline void IntegerPadded(int64_t v, int width, char* out) {
    char buf[24];
    int n = UnsignedDigits(v < 0 ? 0 - (uint64_t)v : (uint64_t)v, buf + 24);
    if (v < 0) buf[24 - ++n] = '-';
    if (n > width) {
        FillChars(out, '>', width);
        return;
    }
    FillChars(out, ' ', width - n);
    CopyChars(out + width - n, buf + 24 - n, n);
}

// The same without the blanks (IntegerField's text trimmed): the characters written.
inline int IntegerTrimmed(int64_t v, int width, char* out) {
    char buf[24];
    int n = UnsignedDigits(v < 0 ? 0 - (uint64_t)v : (uint64_t)v, buf + 24);
    if (v < 0) buf[24 - ++n] = '-';
    if (n > width) {
        FillChars(out, '>', width);
        return width;
    }
    CopyChars(out, buf + 24 - n, n);
    return n;
}

// Fields written straight into the output record, without the work buffer.
enum : char {
    DIRECT_NONE = 0,
    DIRECT_SINGLE,
    DIRECT_ELEMENT, // one code of a spread multi-coded variable: '1' or '0'
    DIRECT_INT32,
    DIRECT_INT64,
    DIRECT_REAL, // when its text fits the width; else through the work buffer
};

bool Bit(const int16_t* record, int32_t word, int32_t bit) {
    return ((uint16_t)record[word + bit / 16] >> (15 - bit % 16)) & 1;
}

} // namespace

int UnpackIdfRecordCL(HWND, EXCOMM* ex, int32_t W, int32_t n) {
    const int16_t* packed = ex->lpPacked;
    int16_t* current = ex->lpCurrent;
    const int16_t* previous = ex->lpPrevious;
    int32_t p = 0, k = 0;
    while (p < W) {
        if (k >= n) return -1;
        const uint16_t c = (uint16_t)packed[k];
        const int32_t r = c & CTL_LENGTH;
        if (r > W - p) return -1;
        if (!(c & CTL_ZERO)) {
            if (k + r >= n) return -1;
            CopyWords(current + p, packed + k + 1, r);
            k += r;
        } else if (c & CTL_COPY) {
            CopyWords(current + p, previous + p, r);
        } else {
            for (int32_t i = 0; i < r; ++i)
                current[p + i] = 0;
        }
        p += r;
        k += 1;
        if (c & CTL_LAST) {
            const int32_t rest = W - p;
            if (k + rest > n) return -1;
            CopyWords(current + p, packed + k, rest);
            p = W;
        }
    }
    CopyWords(ex->lpPrevious, current, W);
    return 0;
}

void CompactExportFieldsCL(EXCOMM* ex) {
    int32_t limit = 1, kept = 0;
    for (int32_t k = 0; k < ex->nFields; ++k) {
        const EXFIELD& f = ex->lpFields[k];
        if (f.nElement <= 1) limit = f.nLargest > 0 ? f.nLargest : 1;
        if (f.nKind == KIND_CODE_LIST && f.nElement > 1 && f.nElement > limit) continue;
        ex->lpFields[kept++] = f;
    }
    if (kept < ex->nFields) memset(&ex->lpFields[kept], 0, sizeof(EXFIELD));
    ex->nFields = kept;
}

int ExportDataPassCL(HWND owner, EXCOMM* ex) {
    clvars* run = CurrentRunCL(lpads);
    const char* idfName = run->szInternal[KFILE_IDF - 1];
    const int32_t W = ex->nWordsPerRecord;
    const int32_t blockWords = W + W / IDF_RUN_MAX + 3;
    const bool measuring = ex->bMeasuring != 0;
    const bool fixed = ex->bFixed != 0;
    const bool fixed80 = ex->nType == EXPORT_FIXED80;
    const bool spssNew = ex->nType == EXPORT_SPSS && ex->nVersion >= 2;
    const bool spssOld = ex->nType == EXPORT_SPSS && ex->nVersion == 1;
    const bool sas = ex->nType == EXPORT_SAS;
    // SPSS reads explicitly delimited data without quotes: texts go bare, the separator blanked.
    const bool bare = ex->nType == EXPORT_SPSS && ex->cSeparator != ',';
    const bool unitext = run->bUnitext != 0;
    const char sep = ex->cSeparator;
    const int32_t recordLength = ex->nLineLimit;
    // The output block holds a whole fixed record, or a delimited line and one field past the limit.
    const int64_t outSize =
        (fixed ? (int64_t)recordLength : (int64_t)ex->nLineLimit + EX_FIELD_TEXT + 80) + 3;

    free(ex->lpPrevious);
    free(ex->lpPacked);
    free(ex->lpCurrent);
    free(ex->lpOutput);
    ex->lpPrevious = static_cast<int16_t*>(calloc((size_t)blockWords, 2));
    ex->lpPacked = static_cast<int16_t*>(calloc((size_t)blockWords, 2));
    ex->lpCurrent = static_cast<int16_t*>(calloc((size_t)blockWords, 2));
    ex->lpOutput = static_cast<char*>(calloc((size_t)outSize, 1));
    char* work = static_cast<char*>(malloc(EX_FIELD_TEXT + 64));
    EXREADER idf{};
    if (ex->lpPrevious == nullptr || ex->lpPacked == nullptr || ex->lpCurrent == nullptr ||
        ex->lpOutput == nullptr || work == nullptr ||
        !ExReaderInit(&idf, run->hInternal[KFILE_IDF - 1], IDF_READ_BLOCK)) {
        free(work);
        ExReaderFree(&idf);
        MessageCL(owner, 102, MB_OK | MB_ICONSTOP);
        return -1;
    }
    ExReaderSeek(&idf, IDF_HEADER_SIZE + 1);
    SINK sink{ex, ex->hOutput, ex->szDataPath, {}};
    sink.block.reserve(WRITE_BLOCK);

    // Code counts of the variables of multi-coded fields, and fields whose value lies outside the
    // record (left empty).
    std::vector<int32_t> codes((size_t)ex->nFields + 1, 0);
    std::vector<char> inside((size_t)ex->nFields + 1, 0);
    for (int32_t k = 0; k < ex->nFields; ++k) {
        const EXFIELD& f = ex->lpFields[k];
        codes[(size_t)k] = f.nCount;
        int32_t words = 1;
        switch (f.nType) {
        case VAR_MULTI: {
            VARDIRENTRY v;
            if (!f.bWhole && ExReadAt(run->hInternal[KFILE_ICF - 1], f.nVarPos, &v, sizeof v))
                codes[(size_t)k] = v.nCount;
            words = (f.nBitOffset + codes[(size_t)k] + 15) / 16;
            break;
        }
        case VAR_REAL:
        case VAR_INT64:
            words = 4;
            break;
        case VAR_INTEGER:
            words = 2;
            break;
        case VAR_TEXT:
            words = unitext ? f.nCount : (f.nCount + 1) / 2;
            break;
        default:
            break;
        }
        inside[(size_t)k] = f.nWordPos >= 1 && codes[(size_t)k] >= 0 && (int64_t)f.nWordPos - 1 + words <= W;
    }
    // Fields of one number or one code, inside the record and (fixed) inside the output record, are
    // written directly; the rest through the work buffer.
    std::vector<char> direct((size_t)ex->nFields + 1, DIRECT_NONE);
    for (int32_t k = 0; k < ex->nFields && !measuring; ++k) {
        const EXFIELD& f = ex->lpFields[k];
        if (!inside[(size_t)k] || f.nWidth < 1) continue;
        char kind = DIRECT_NONE;
        const int32_t shift = 16 - f.nBitOffset - f.nBitCount;
        if (f.nType == VAR_SINGLE && shift >= 0 && f.nBitCount > 0 && f.nBitCount < 17)
            kind = DIRECT_SINGLE;
        else if (f.nType == VAR_MULTI && !f.bWhole && f.nKind != KIND_CODE_LIST && f.nElement >= 1)
            kind = DIRECT_ELEMENT;
        else if (f.nType == VAR_INTEGER)
            kind = DIRECT_INT32;
        else if (f.nType == VAR_INT64)
            kind = DIRECT_INT64;
        else if (f.nType == VAR_REAL)
            kind = DIRECT_REAL;
        const int64_t span = kind == DIRECT_ELEMENT ? 1 : f.nWidth;
        if (fixed && (f.nStart < 1 || (int64_t)f.nStart - 1 + span > recordLength)) kind = DIRECT_NONE;
        direct[(size_t)k] = kind;
    }

    int result = 0;
    char* out = ex->lpOutput;
    int64_t line = 0; // delimited: characters of the current line
    auto endLine = [&](bool recordEnd) {
        if (line == 0) return;
        if (spssNew && out[line - 1] == sep) --line;
        // A blank last field would be no field at all to SPSS: it is written as a point.
        if (spssNew && !bare && out[line - 1] == ' ' && (line == 1 || out[line - 2] == sep))
            out[line - 1] = '.';
        (void)recordEnd;
        out[line++] = '\r';
        out[line++] = '\n';
        sink.Line(out, (size_t)line, TEXT_UTF8);
        line = 0;
    };

    for (int32_t record = 1; record <= ex->nRecords; ++record) {
        if (fixed && !measuring) FillChars(out, ' ', recordLength);
        int32_t n = 0;
        if (!ExReaderRead(&idf, &n, 4)) {
            MessageFileCL(owner, 141, idfName, MB_OK | MB_ICONSTOP);
            result = -1;
            break;
        }
        if (n < 1) {
            MessageFileCL(owner, 751, idfName, MB_OK | MB_ICONSTOP);
            result = -1;
            break;
        }
        if (n > blockWords) {
            MessageFileCL(owner, 113, idfName, MB_OK | MB_ICONSTOP);
            result = -1;
            break;
        }
        if (!ExReaderRead(&idf, ex->lpPacked, n * 2)) {
            MessageFileCL(owner, 141, idfName, MB_OK | MB_ICONSTOP);
            result = -1;
            break;
        }
        if (UnpackIdfRecordCL(owner, ex, W, n) != 0) {
            MessageFileCL(owner, 113, idfName, MB_OK | MB_ICONSTOP);
            result = -1;
            break;
        }
        const int16_t* cur = ex->lpCurrent;
        if (fixed80 && !measuring && recordLength > 100) {
            for (int32_t s = 1; 100 * s < recordLength; ++s) {
                char card[32];
                snprintf(card, sizeof card, "%05ld%02ld", (long)record, (long)s);
                memcpy(out + 100 * s, card, 7);
            }
        }

        for (int32_t k = 0; k < ex->nFields; ++k) {
            EXFIELD& f = ex->lpFields[k];
            const bool in = inside[(size_t)k] != 0;
            const int32_t w0 = f.nWordPos - 1;
            int len = 0;             // characters produced in work
            bool empty = true;       // nothing put in the field
            bool placedWide = false; // fixed: copy len characters instead of the width
            if (measuring) {
                if (!in) continue;
                switch (f.nType) {
                case VAR_MULTI:
                    if (f.nElement <= 1) {
                        int32_t set = 0;
                        for (int32_t c = 0; c < codes[(size_t)k]; ++c)
                            set += Bit(cur, w0, f.nBitOffset + c);
                        if (set > f.nLargest) f.nLargest = set;
                    }
                    break;
                case VAR_REAL: {
                    double d;
                    memcpy(&d, cur + w0, 8);
                    if (d != MISSING_DOUBLE) {
                        len = RealText(d, f.nElement, work);
                        if (len > f.nWidth) f.nWidth = len;
                    }
                    break;
                }
                case VAR_INTEGER: {
                    int32_t v;
                    memcpy(&v, cur + w0, 4);
                    if (v != MISSING_LONG) {
                        len = IntegerText(v);
                        if (len > f.nWidth) f.nWidth = len;
                    }
                    break;
                }
                case VAR_INT64: {
                    int64_t v;
                    memcpy(&v, cur + w0, 8);
                    if (v != MISSING_INT64) {
                        len = IntegerText(v);
                        if (len > f.nWidth) f.nWidth = len;
                    }
                    break;
                }
                default:
                    break;
                }
                continue;
            }

            if (!fixed && line > 0 && line + f.nWidth >= ex->nLineLimit) endLine(false);
            const char kind = direct[(size_t)k];
            if (kind == DIRECT_REAL) {
                double d;
                memcpy(&d, cur + w0, 8);
                char text[48];
                const int n = d == MISSING_DOUBLE ? 0 : RealText(d, f.nElement, text);
                if (d == MISSING_DOUBLE) {
                    if (!fixed) {
                        out[line++] = spssOld ? '.' : ' ';
                        out[line++] = sep;
                    }
                    continue;
                }
                if (n <= f.nWidth) {
                    if (fixed) {
                        char* at = out + f.nStart - 1;
                        FillChars(at, ' ', f.nWidth - n);
                        CopyChars(at + f.nWidth - n, text, n);
                    } else {
                        int a = 0, b = n;
                        while (a < b && text[a] == ' ')
                            ++a;
                        while (b > a && text[b - 1] == ' ')
                            --b;
                        if (a == b) {
                            out[line++] = spssOld ? '.' : ' ';
                        } else {
                            CopyChars(out + line, text + a, b - a);
                            line += b - a;
                        }
                        out[line++] = sep;
                    }
                    continue;
                }
            } else if (kind != DIRECT_NONE) {
                char* at = fixed ? out + f.nStart - 1 : out + line;
                int64_t value = 0;
                bool present = true;
                switch (kind) {
                case DIRECT_SINGLE: {
                    const int32_t shift = 16 - f.nBitOffset - f.nBitCount;
                    value = ((uint32_t)(uint16_t)cur[w0] >> shift) & ((1u << f.nBitCount) - 1);
                    present = value != 0;
                    break;
                }
                case DIRECT_ELEMENT:
                    *at = Bit(cur, w0, f.nBitOffset + f.nElement - 1) ? '1' : '0';
                    if (!fixed) {
                        at[1] = sep;
                        line += 2;
                    }
                    continue;
                case DIRECT_INT32: {
                    int32_t v;
                    memcpy(&v, cur + w0, 4);
                    value = v;
                    present = v != MISSING_LONG;
                    break;
                }
                default: {
                    memcpy(&value, cur + w0, 8);
                    present = value != MISSING_INT64;
                    break;
                }
                }
                if (fixed) {
                    if (present) IntegerPadded(value, f.nWidth, at);
                } else {
                    line += present ? IntegerTrimmed(value, f.nWidth, at) : (*at = spssOld ? '.' : ' ', 1);
                    out[line++] = sep;
                }
                continue;
            }
            if (in) {
                switch (f.nType) {
                case VAR_SINGLE: {
                    const int32_t shift = 16 - f.nBitOffset - f.nBitCount;
                    uint32_t word = (uint16_t)cur[w0];
                    const uint32_t code = shift >= 0 && f.nBitCount > 0 && f.nBitCount < 17
                                              ? (word >> shift) & ((1u << f.nBitCount) - 1)
                                              : 0;
                    if (code != 0) {
                        len = IntegerField(code, f.nWidth, work);
                        empty = false;
                    }
                    break;
                }
                case VAR_MULTI: {
                    const int32_t count = codes[(size_t)k];
                    if (f.bWhole) {
                        int32_t set = 0;
                        for (int32_t c = 0; c < count; ++c)
                            set += Bit(cur, w0, f.nBitOffset + c);
                        if (set == 0) break;
                        empty = false;
                        if (f.nKind == VAR_MULTI) {
                            if (!fixed) work[len++] = '"';
                            for (int32_t c = 0; c < count && len < EX_FIELD_TEXT; ++c)
                                work[len++] = Bit(cur, w0, f.nBitOffset + c) ? '1' : '0';
                            if (!fixed) {
                                work[len++] = '~';
                                work[len++] = '"';
                            }
                            placedWide = true;
                        } else {
                            if (!fixed) work[len++] = '"';
                            int32_t written = 0;
                            for (int32_t c = 0; c < count && len + f.nWidth + 4 < EX_FIELD_TEXT; ++c) {
                                if (!Bit(cur, w0, f.nBitOffset + c)) continue;
                                if (fixed && written >= f.nLargest) break;
                                if (!fixed && written > 0) work[len++] = ';';
                                len += IntegerField(c + 1, f.nWidth, work + len);
                                ++written;
                            }
                            if (!fixed) work[len++] = '"';
                            placedWide = true;
                        }
                    } else if (f.nKind == KIND_CODE_LIST) {
                        int32_t seen = 0;
                        for (int32_t c = 0; c < count; ++c) {
                            if (!Bit(cur, w0, f.nBitOffset + c)) continue;
                            if (++seen == f.nElement) {
                                len = IntegerField(c + 1, f.nWidth, work);
                                empty = false;
                                break;
                            }
                        }
                    } else {
                        work[0] = Bit(cur, w0, f.nBitOffset + f.nElement - 1) ? '1' : '0';
                        len = 1;
                        empty = false;
                    }
                    break;
                }
                case VAR_REAL: {
                    double d;
                    memcpy(&d, cur + w0, 8);
                    if (d != MISSING_DOUBLE) {
                        len = RealField(d, f.nWidth, f.nElement, work);
                        empty = false;
                    }
                    break;
                }
                case VAR_INTEGER: {
                    int32_t v;
                    memcpy(&v, cur + w0, 4);
                    if (v != MISSING_LONG) {
                        len = IntegerField(v, f.nWidth, work);
                        empty = false;
                    }
                    break;
                }
                case VAR_INT64: {
                    int64_t v;
                    memcpy(&v, cur + w0, 8);
                    if (v != MISSING_INT64) {
                        len = IntegerField(v, f.nWidth, work);
                        empty = false;
                    }
                    break;
                }
                case VAR_TEXT: {
                    // The stored text: UTF-16 with UNITEXT, else locale bytes two to a word.
                    static char bytes[EX_FIELD_TEXT * 3 + 8];
                    int nb = 0;
                    if (unitext) {
                        const wchar_t* wide = reinterpret_cast<const wchar_t*>(cur + w0);
                        int chars = 0;
                        while (chars < f.nCount && wide[chars] != 0)
                            ++chars;
                        nb = WideCharToMultiByte(fixed ? CP_ACP : CP_UTF8, 0, wide, chars, bytes,
                                                 sizeof bytes - 1, nullptr, nullptr);
                        if (nb < 0) nb = 0;
                    } else {
                        const char* raw = reinterpret_cast<const char*>(cur + w0);
                        while (nb < f.nCount && raw[nb] != 0)
                            ++nb;
                        CopyChars(bytes, raw, nb);
                        bool ascii = true;
                        for (int i = 0; i < nb && ascii; ++i)
                            ascii = (unsigned char)raw[i] < 0x80;
                        if (!fixed && nb > 0 && !ascii) {
                            static wchar_t wide[EX_FIELD_TEXT + 8];
                            const int nw = MultiByteToWideChar(CP_ACP, 0, raw, nb, wide, EX_FIELD_TEXT);
                            nb = WideCharToMultiByte(CP_UTF8, 0, wide, nw, bytes, sizeof bytes - 1, nullptr,
                                                     nullptr);
                            if (nb < 0) nb = 0;
                        }
                    }
                    bytes[nb] = 0;
                    empty = false;
                    if (fixed) {
                        const int width = f.nCount < EX_FIELD_TEXT ? f.nCount : EX_FIELD_TEXT;
                        FillChars(work, ' ', width);
                        CopyChars(work, bytes, nb < width ? nb : width);
                        len = width;
                    } else {
                        if (nb > TEXT_MAX_UTF8) {
                            nb = TEXT_MAX_UTF8;
                            while (nb > 0 && ((unsigned char)bytes[nb] & 0xC0) == 0x80)
                                --nb;
                        }
                        for (int i = 0; i < nb; ++i)
                            if (bytes[i] == '"' || ((sas || bare) && bytes[i] == sep)) bytes[i] = ' ';
                        while (nb > 0 && (bytes[nb - 1] == ' ' || bytes[nb - 1] == 0))
                            --nb;
                        if (!bare) work[len++] = '"';
                        CopyChars(work + len, bytes, nb);
                        len += nb;
                        if (!bare) work[len++] = '"';
                    }
                    break;
                }
                default:
                    break;
                }
            }

            if (fixed) {
                if (empty) continue;
                int32_t take = placedWide ? len : f.nKind == VAR_TEXT ? f.nCount : f.nWidth;
                if (take > len) take = len;
                const int64_t at = (int64_t)f.nStart - 1;
                if (at < 0 || at >= recordLength) continue;
                if (at + take > recordLength) take = (int32_t)(recordLength - at);
                CopyChars(out + at, work, take);
            } else {
                int a = 0, b = len;
                if (!empty) {
                    while (a < b && work[a] == ' ')
                        ++a;
                    while (b > a && work[b - 1] == ' ')
                        --b;
                }
                if (empty || a == b) {
                    out[line++] = spssOld ? '.' : ' ';
                } else {
                    CopyChars(out + line, work + a, b - a);
                    line += b - a;
                }
                out[line++] = sep;
            }
        }
        if (measuring) continue;
        if (fixed80) {
            for (int32_t s = 1; 100 * s < recordLength; ++s) {
                char* card = out + 100 * s;
                char keep[2] = {card[80], card[81]};
                card[80] = '\r';
                card[81] = '\n';
                sink.Line(card, 82, TEXT_LOCALE);
                card[80] = keep[0];
                card[81] = keep[1];
            }
        } else if (fixed) {
            out[recordLength] = '\r';
            out[recordLength + 1] = '\n';
            sink.Line(out, (size_t)recordLength + 2, TEXT_LOCALE);
        } else {
            endLine(true);
        }
        if (sink.failed) {
            result = -1;
            break;
        }
    }
    if (!sink.Flush()) result = -1;
    free(work);
    ExReaderFree(&idf);
    return result;
}

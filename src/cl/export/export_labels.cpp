// Label records of a variable in the .ILF, and the map file.
#include "cl/export/export_labels.h"

#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "cl/export/export_fields.h"
#include "cl/export/export_text.h"
#include "cl/run/cl_messages.h"
#include "cl/run/run_files.h"
#include "common/numbers.h"

namespace {

constexpr int16_t Tag(char a, char b) {
    return IlfTag(a, b);
}

void ReadFailed(HWND owner) {
    clvars* run = CurrentRunCL(lpads);
    MessageFileCL(owner, 141, run != nullptr ? run->szInternal[KFILE_ILF - 1] : "", MB_OK | MB_ICONSTOP);
}

bool ReadWord(EXCOMM* ex, int16_t* w) {
    return ExReaderRead(&ex->ilf, w, 2);
}

// Length of a prefix of the text of at most limit bytes that ends on a whole character.
int WholeCharacters(const char* text, int length, int limit, bool utf8) {
    if (length <= limit) return length;
    int n = 0;
    if (utf8) {
        n = limit;
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80)
            --n;
        return n;
    }
    while (n < limit) {
        const int step = IsDBCSLeadByte((BYTE)text[n]) && n + 1 < length ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    return n;
}

// Reads the operands of one attribute tag; words used, or -1 when the word is no tag.
int Attribute(EXCOMM* ex, int16_t tag) {
    const char a = (char)(tag & 0xFF), b = (char)((uint16_t)tag >> 8);
    if (tag == Tag('2', 'G')) {
        int32_t v = 0;
        if (!ExReaderRead(&ex->ilf, &v, 4)) return -2;
        ex->nLetter['G' - 'A'] = v;
        return 2;
    }
    if (b == '=' && (a == 'F' || a == 'K' || a == 'T')) {
        int16_t v[2];
        if (!ExReaderRead(&ex->ilf, v, 4)) return -2;
        if (ex->nTriples < EX_TRIPLES) {
            EXTRIPLE& t = ex->triples[ex->nTriples++];
            t.nKind = (int16_t)(a == 'T' ? 1 : a == 'K' ? 2 : 3);
            t.nFirst = v[0];
            t.nSecond = v[1];
        }
        return 2;
    }
    if (a != '<' || !((b >= 'A' && b <= 'Z') || b == '[')) return -1;
    if (b == '[') return 0;
    int32_t& letter = ex->nLetter[b - 'A'];
    switch (b) {
    case 'D':
    case 'G':
    case 'I':
    case 'O': {
        int16_t v = 0;
        if (!ReadWord(ex, &v)) return -2;
        letter = b == 'D' ? v + 1 : letter + v;
        return 1;
    }
    case 'H':
    case 'L':
    case 'V': {
        double d = 0;
        if (!ExReaderRead(&ex->ilf, &d, 8)) return -2;
        (b == 'H' ? ex->dH : b == 'L' ? ex->dL : ex->dV) = d;
        letter = 1;
        return 4;
    }
    default:
        letter = 1;
        return 0;
    }
}

} // namespace

void ResetEntryAttributesCL(HWND, EXCOMM* ex) {
    memset(ex->nLetter, 0, sizeof ex->nLetter);
    ex->nTriples = 0;
    ex->dH = ex->dL = ex->dV = MISSING_DOUBLE;
}

int ReadEntryTextCL(HWND owner, EXCOMM* ex, const char* entry, int check, char* text) {
    text[0] = 0;
    int result = 0;
    int16_t w = 0;
    if (check) {
        if (!ReadWord(ex, &w)) {
            ReadFailed(owner);
            return 0;
        }
        if (w != ILF_TAG_SET) {
            MessageTextCL(owner, 757, entry, MB_OK | MB_ICONEXCLAMATION);
            return 0;
        }
    }
    for (;;) {
        const int64_t noted = ExReaderTell(&ex->ilf);
        if (!ReadWord(ex, &w)) {
            ReadFailed(owner);
            return result;
        }
        if (w == Tag('<', '>')) {
            int16_t count = 0;
            if (!ReadWord(ex, &count)) {
                ReadFailed(owner);
                return result;
            }
            int32_t left = count;
            while (left > 0) {
                int16_t t = 0;
                if (!ReadWord(ex, &t)) {
                    ReadFailed(owner);
                    return result;
                }
                --left;
                const int used = Attribute(ex, t);
                if (used == -2) {
                    ReadFailed(owner);
                    return result;
                }
                if (used > 0) left -= used;
            }
            continue;
        }
        if (result > 0) {
            ExReaderSeek(&ex->ilf, noted);
            return result;
        }
        const char a = (char)(w & 0xFF), b = (char)((uint16_t)w >> 8);
        if (b == '*' && a >= '0' && a <= '5') {
            result = a == '0' ? 1 : a - '0';
            int16_t length = 0;
            if (!ReadWord(ex, &length)) {
                ReadFailed(owner);
                return 0;
            }
            // The whole record is read so that the next one is found; at most 1,024 bytes are kept.
            static char raw[65536 + 2];
            int n = length > 0 ? length : 0;
            if (n > 0 && !ExReaderRead(&ex->ilf, raw, n + (n & 1))) {
                ReadFailed(owner);
                return 0;
            }
            if (n > EX_TEXT_MAX) {
                n = WholeCharacters(raw, n, EX_TEXT_MAX, ex->nTextEncoding == TEXT_UTF8);
                char line[200];
                snprintf(line, sizeof line, "%.36s: a label text over 1,024 bytes was cut to %d bytes", entry,
                         n);
                clvars* run = CurrentRunCL(lpads);
                if (run != nullptr) RunListLine(run, LIST_MESSAGE, line);
            }
            raw[n] = 0;
            char* t = raw;
            if (length >= 2) {
                if (n > 0 && t[n - 1] == ' ') t[--n] = 0;
                if (n > 1 && t[0] == ' ') ++t;
            }
            std::string converted;
            ExportLabelTextCL(owner, ex, 0, t, converted);
            size_t keep = converted.size();
            if (keep > EX_CONVERTED_SIZE - 1)
                keep = (size_t)WholeCharacters(converted.data(), (int)keep, EX_CONVERTED_SIZE - 1,
                                               ex->nTextEncoding == TEXT_UTF8);
            memcpy(text, converted.data(), keep);
            text[keep] = 0;
            continue;
        }
        if (w == ILF_TAG_END_SET) {
            int16_t next = 0;
            if (!ReadWord(ex, &next)) return 0;
            if (next == ILF_TAG_RESERVED) {
                ReadWord(ex, &next);
                continue;
            }
            return 0;
        }
        MessageTextCL(owner, 757, entry, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
}

void DigitOfCL(int32_t number, int n, int32_t* result) {
    int32_t p = 1;
    for (int i = 1; i < n; ++i)
        p *= 10;
    *result = (number / p) % 10;
}

bool ExportPutCL(HWND, EXCOMM* ex, bool* failed, const std::string& text, int kind) {
    if (*failed) return false;
    clvars* run = CurrentRunCL(lpads);
    // A failed write is reported by RunWriteText, with the system's reason.
    if (RunWriteText(run, ex->hOutput, ex->szOutputPath, kind, ex->nFileEncoding, text.data(),
                     (int)text.size()) < 0)
        *failed = true;
    return !*failed;
}

int WriteExportMapCL(HWND, EXCOMM* ex) {
    int result = ExMapText(ex, "\r\nfield name                            type location width repeats\r\n");
    for (int32_t k = 0; k < ex->nFields && result >= 0; ++k) {
        const EXFIELD* f = &ex->lpFields[k];
        if (ex->bFixed && f->nKind == KIND_CODE_LIST && f->nElement > 1) continue;
        char line[200];
        int n = snprintf(line, sizeof line, "%5d %-30s     %c   %6ld %6d", (int)k + 1, f->szName,
                         ExportTypeLetterCL(f->nKind), (long)(ex->bFixed ? f->nStart : k + 1),
                         (int)(f->nKind == VAR_MULTI ? f->nCount : f->nWidth));
        if (ex->bFixed && f->nKind == KIND_CODE_LIST)
            n += snprintf(line + n, sizeof line - (size_t)n, " %6d", (int)f->nLargest);
        snprintf(line + n, sizeof line - (size_t)n, "\r\n");
        result = ExMapText(ex, line);
    }
    return result;
}

// Line sources and targets: memory images, the ZWF image, the held master file, the clipboard.
#include "questionnaire/line_io.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/line_scan.h"
#include "common/messages.h"
#include "questionnaire/entry_store.h"

// Moves text lines between the callers and four places: a memory block, the ZWF image, the open
// master file and clipboard text. EntryLineIn and EntryLineOut pick the place and hand over to its
// own routine. Readers take a byte position from the caller, move it past the line and give -1 at
// the end. ZWF reading works in two layers: ImageLineIn joins physical lines into logical ones,
// and ZWFNextCodedLine gathers these under a line code. The blocks and their sizes are shared
// state, so a handle and its size must change together.
HGLOBAL hglbZWF = nullptr;
// Limit in bytes for reading and growing the image. It is the block size, not the text length;
// ZWFOutText appends at lpads->nZWFLength.
int32_t nZWFSize = 0;
// Replaced when ClipToMem takes a new text. The copy has no closing zero, so nClipInLength is what
// bounds reading.
HGLOBAL hglbClipIn = nullptr;
// May stay null; ZWFNextCodedLine then logs nothing.
int (*pfnCodedLineLog)(ADS* ads, int n, const char* text, int length) = nullptr;
HANDLE hMasterFile = INVALID_HANDLE_VALUE;

namespace {

int32_t nClipInLength = 0;        // length of the text taken from the clipboard
HGLOBAL hglbClipOut = nullptr;    // text collected for the clipboard
int32_t nClipOutSize = 0;         // its block size
int32_t nClipOutUsed = 0;         // and the part in use
char szMasterFileWrite[261] = ""; // path named by message 137 when a write to it fails

// Locks a block, asking message 121 (Retry/Cancel) while that fails.
char* LockRetry(HGLOBAL hglb, const char* name) {
    // A null handle counts as a failed lock, so it also ends in the question. Once a pointer is
    // returned, the caller owes one GlobalUnlock.
    for (;;) {
        char* p = hglb != nullptr ? (char*)GlobalLock(hglb) : nullptr;
        if (p != nullptr) return p;
        if (MessageShowText(nullptr, 121, name, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return nullptr;
    }
}

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

} // namespace

int EntryLineIn(HWND hwnd, int source, HGLOBAL hglb, int* position, char* line, int size) {
    // The whole buffer is cleared, not just its first byte, so no text of an earlier line is left
    // behind the new one.
    if (line != nullptr && size > 0) memset(line, 0, (size_t)size);
    switch (source) {
    case SOURCE_MEMORY:
        // The line readers give a length; here it is reduced to 0 for a line and -1 for none, so
        // an empty line still counts as read.
        return FileLineIn(hglb, position, line, size) < 0 ? -1 : 0;
    case SOURCE_ZWF:
        return ZWFLineIn(position, line, size) < 0 ? -1 : 0;
    case SOURCE_CLIPBOARD:
        return ClipLineIn(position, line, size) < 0 ? -1 : 0;
    default:
        MessageShowText(hwnd, 99, "EntryLineIn", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
}

// Adds CR LF to the line and passes it on. The handle and position serve the memory target alone;
// the other targets keep their own place.
int EntryLineOut(HWND hwnd, int target, HGLOBAL* phglb, int* position, const char* line) {
    std::string text(line != nullptr ? line : "");
    // Cut before CR LF is added, so an overlong line still gets its ending.
    if (text.size() > LINE_OUT_MAX) text.resize(LINE_OUT_MAX);
    text += "\r\n";
    switch (target) {
    case SOURCE_MEMORY:
        return FileLineOut(hwnd, phglb, position, text.c_str());
    case TARGET_MASTER_FILE:
        return MasterFileWrite(hwnd, text.c_str());
    case SOURCE_ZWF:
        return ZWFOutText(text.c_str());
    case TARGET_CLIPBOARD:
        return ClipOutText(text.c_str());
    default:
        MessageShowText(hwnd, 99, "EntryLineOut", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
}

// Gives the stored length, or -1 when a zero byte or the block's end comes before a CR or LF. A
// run of CR and LF is passed over as one ending: with "AB", two CR LF pairs and "CD" CR LF, the
// calls give 2 at position 6, then 2 at position 10, and the blank line is not seen.
int FileLineIn(HGLOBAL hglb, int* position, char* line, int size) {
    if (line != nullptr && size > 0) line[0] = 0;
    if (*position < 0 || hglb == nullptr) return -1;
    const char* img = LockRetry(hglb, "FileLineIn");
    if (img == nullptr) return -1;
    int limit = (int)GlobalSize(hglb);
    int p = *position;
    int n = 0;
    int result = -1;
    while (p < limit) {
        char c = img[p];
        if (c == 0) {
            // Moving to the limit makes later calls with this position give -1 too.
            p = limit;
            break;
        }
        if (c == '\r' || c == '\n') {
            while (p < limit && (img[p] == '\r' || img[p] == '\n'))
                ++p;
            result = n;
            break;
        }
        // Characters beyond the buffer are dropped, but the position still runs to the line's real
        // end, so the next call does not start in the middle of a line.
        if (n < size - 1) line[n++] = c;
        ++p;
    }
    if (line != nullptr && size > 0) line[n < size ? n : size - 1] = 0;
    if (result < 0 && line != nullptr && size > 0) line[0] = 0;
    *position = p;
    GlobalUnlock(hglb);
    return result;
}

int FileLineOut(HWND hwnd, HGLOBAL* phglb, int* position, const char* line) {
    int len = (int)strlen(line);
    SIZE_T need = (SIZE_T)*position + (SIZE_T)len + 2;
    if (*phglb == nullptr || GlobalSize(*phglb) < need) {
        // Leaves 2000 bytes beyond the need, so that not every line causes a reallocation. At
        // position 100 a text of 50 needs 152 and gets 2152.
        SIZE_T grow = (SIZE_T)*position + (SIZE_T)len + 2002;
        HGLOBAL h = *phglb == nullptr ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, grow)
                                      : GlobalReAlloc(*phglb, grow, GMEM_MOVEABLE | GMEM_ZEROINIT);
        // The new handle is stored only after success; on failure the caller's block, text and
        // position are as before.
        if (h == nullptr) {
            MessageShowText(hwnd, 102, "FileLineOut", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        *phglb = h;
    }
    char* img = (char*)GlobalLock(*phglb);
    if (img == nullptr) {
        MessageShowText(hwnd, 121, "FileLineOut", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    memcpy(img + *position, line, (size_t)len);
    // Keep the image ended: growth zero-fills, but a shorter rewrite must not leave old text behind.
    img[*position + len] = 0;
    *position += len;
    GlobalUnlock(*phglb);
    return 0;
}

int MasterFileWrite(HWND hwnd, const char* text) {
    DWORD len = (DWORD)strlen(text);
    for (;;) {
        DWORD written = 0;
        // An unopened file is treated like a failed write, so the operator is asked in both cases
        // and -1 comes back only when Retry is not chosen.
        if (hMasterFile != INVALID_HANDLE_VALUE && WriteFile(hMasterFile, text, len, &written, nullptr) &&
            written == len)
            return 0;
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, szMasterFileWrite, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY)
            return -1;
    }
}

int ZWFAllocate(int size) {
    // The extra byte stays zero after a text of the given size.
    SIZE_T want = size <= 0 ? 1024 : (SIZE_T)size + 1;
    for (;;) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, want);
        if (h != nullptr) {
            hglbZWF = h;
            // Windows may round the block up, so the real size is taken rather than the one asked
            // for.
            nZWFSize = (int32_t)GlobalSize(h);
            return 0;
        }
        if (MessageShowText(nullptr, 102, "ZWFAllocate", MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return -1;
    }
}

namespace {

// Copies the physical line from p to its CR or LF into the line (zero bytes left out, at most size - 1
// characters in all); where it ends.
int TakePhysical(const char* img, int p, int limit, char* line, int size, int* n) {
    // The scan stops at zero bytes as well as at CR and LF. "AB", a zero byte and "CD" become
    // "ABCD" in two rounds. With no room left nothing is copied, but the scan still goes on to the
    // line's end.
    for (;;) {
        const int e = RunEndOfLine(img, p, limit);
        const int room = size - 1 - *n;
        const int k = e - p < room ? e - p : room;
        if (k > 0) {
            memcpy(line + *n, img + p, (size_t)k);
            *n += k;
        }
        if (e >= limit || img[e] != 0) return e;
        p = e + 1;
    }
}

// Builds one logical line. A physical line that does not start with a capital followed by a blank
// or CR continues the one before, joined by a blank. "T one" and "two", followed by "K xy", give
// "T one two" with length 9, and the position is left on the K.
int ImageLineIn(const char* img, int* position, char* line, int size) {
    const int limit = nZWFSize;
    int p = *position;
    int n = -1;
#if defined(__SSE2__) || defined(__i386__)
    // Most lines end within a few blocks, with no zero byte: copied as their end is found.
    if (g_sse2 && size > 0 && p < limit) n = LineCopyWide(img + p, img + limit, line, (size_t)size - 1);
#endif
    // A negative result means the fast copy did not finish; the line is then taken again from the
    // same position with the count back at 0.
    if (n >= 0) {
        p += n;
    } else {
        n = 0;
        p = TakePhysical(img, p, limit, line, size, &n);
    }
    if (p >= limit) {
        // The first physical line runs into the end of the image: no line.
        line[0] = 0;
        *position = limit;
        return -1;
    }
    while (p < limit && (img[p] == '\r' || img[p] == '\n'))
        ++p;
    // Fewer than five remaining bytes are not examined as a continuation.
    while (limit - p >= 5) {
        char c = img[p];
        // A zero byte is the end of the text held in the image, not a continuation.
        if (c == '\r' || c == 0) break;
        if (IsUpper(c) && (img[p + 1] == ' ' || img[p + 1] == '\r')) break;
        if (n < size - 1) line[n++] = ' ';
        // Unlike the first physical line, a continuation that runs into the end of the image is
        // kept.
        p = TakePhysical(img, p, limit, line, size, &n);
        while (p < limit && (img[p] == '\r' || img[p] == '\n'))
            ++p;
    }
    line[n] = 0;
    *position = p;
    return n;
}

} // namespace

int ZWFLineIn(int* position, char* line, int size) {
    if (line != nullptr && size > 0) line[0] = 0;
    if (*position < 0 || hglbZWF == nullptr || nZWFSize <= 0) return -1;
    const char* img = LockRetry(hglbZWF, "ZWFLineIn");
    if (img == nullptr) return -1;
    int n = ImageLineIn(img, position, line, size);
    GlobalUnlock(hglbZWF);
    return n;
}

// For callers that hold the lock over many lines. The pointer must be that of the locked hglbZWF,
// because the limit comes from nZWFSize, and the image must not be grown meanwhile, since that can
// move it.
int ZWFLineInLocked(const char* image, int* position, char* line, int size) {
    if (line != nullptr && size > 0) line[0] = 0;
    if (*position < 0 || hglbZWF == nullptr || nZWFSize <= 0) return -1;
    return ImageLineIn(image, position, line, size);
}

int ZWFOutText(const char* text) {
    if (lpads->nZWFLength < 0) {
        MessageShowText(nullptr, 99, "ZWFOutText", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    int len = (int)strlen(text);
    int need = lpads->nZWFLength + len + 2;
    if (hglbZWF == nullptr || nZWFSize < need) {
        // Rounds up to whole kilobytes, with a full one added on an exact multiple: a need of 1000
        // gives 1024, a need of 1024 gives 2048.
        SIZE_T grow = ((SIZE_T)need / 1024 + 1) * 1024;
        for (;;) {
            HGLOBAL h = hglbZWF == nullptr ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, grow)
                                           : GlobalReAlloc(hglbZWF, grow, GMEM_MOVEABLE | GMEM_ZEROINIT);
            if (h != nullptr) {
                hglbZWF = h;
                int old = nZWFSize > 0 ? nZWFSize : 0;
                nZWFSize = (int32_t)grow;
                char* img = (char*)GlobalLock(h);
                if (img != nullptr) {
                    // Bytes after the text have to be zero, because ImageLineIn takes a zero byte
                    // where a continuation could start as the end of the text.
                    memset(img + old, 0, grow - (SIZE_T)old);
                    GlobalUnlock(h);
                }
                break;
            }
            if (MessageShowText(nullptr, 102, "ZWFOutText", MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
                return -1;
        }
    }
    char* img = LockRetry(hglbZWF, "ZWFOutText");
    if (img == nullptr) return -1;
    memcpy(img + lpads->nZWFLength, text, (size_t)len);
    lpads->nZWFLength += len;
    GlobalUnlock(hglbZWF);
    return 0;
}

namespace {

// Code of a logical line (0 none): the first letter, or for C and K lines the second letter.
int LineCode(const char* line, bool* twoLetter) {
    *twoLetter = false;
    char c = line[0];
    if (!IsUpper(c)) return 0;
    int first = lpads->nLineCodeFirst[c - 'A'];
    // First codes 1 and 7 are no codes of their own but choose the table for the second letter.
    if (first == 1 || first == 7) {
        *twoLetter = true;
        // The blank is tested first, so a line of one letter is never read beyond its ending zero.
        if (line[1] != ' ' || !IsUpper(line[2])) return 0;
        const int16_t* table = first == 1 ? lpads->nLineCodeC : lpads->nLineCodeK;
        return table[line[2] - 'A'];
    }
    return first > 0 ? first : 0;
}

// A line that starts with a coded letter followed by a blank, or that is the letter alone.
bool StartsCoded(const char* line) {
    char c = line[0];
    if (!IsUpper(c)) return false;
    if (line[1] != ' ' && line[1] != 0) return false;
    // The second letter of a C or K line is not looked at. Such a line with an unknown second
    // letter therefore ends the text before it, and the next search then passes over it.
    return lpads->nLineCodeFirst[c - 'A'] > 0;
}

void CutTrailingBlanks(char* s) {
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ')
        s[--n] = 0;
}

} // namespace

// Finds the next line with a code, puts its text without the letters into the buffer and adds the
// uncoded lines that follow. Gives the code, or 99 at the end of the image or for a line whose
// table code is 99.
int ZWFNextCodedLine(int* position, char* text, int size) {
    if (text != nullptr && size > 0) memset(text, 0, (size_t)size);
    char line[LINE_SIZE];
    int code = 0;
    bool logged = false;
    for (;;) {
        if (ZWFLineIn(position, line, sizeof line) < 0) return 99;
        bool two = false;
        code = LineCode(line, &two);
        if (code == 0) {
            // The CL listing exists only while a CL run record does (never in the data-entry kinds).
            if (!logged && lpads->lpclvars != nullptr && pfnCodedLineLog != nullptr) {
                int len = (int)strlen(line);
                pfnCodedLineLog(lpads, 2, line, len < 128 ? len : 128);
            }
            // Set even when nothing was logged, so at most the first uncoded line of a call
            // reaches the log.
            logged = true;
            continue;
        }
        if (code == 99) return 99;
        // Skips "A " or "C T ". The length tests give an empty text when the line ends before that
        // point.
        const char* from = two ? (strlen(line) >= 4 ? line + 4 : "") : (strlen(line) >= 2 ? line + 2 : "");
        lstrcpynA(text, from, size);
        CutTrailingBlanks(text);
        break;
    }
    for (;;) {
        // Reading ahead is the only way to see whether the text goes on, so the position is put
        // back when the line belongs to the next call.
        int keep = *position;
        if (ZWFLineIn(position, line, sizeof line) < 0) {
            *position = keep;
            break;
        }
        if (StartsCoded(line)) {
            *position = keep;
            break;
        }
        CutTrailingBlanks(line);
        // An uncoded line keeps its text, not its letter: "N note" adds "note".
        const char* add = line[0] != 0 && line[1] == ' ' ? line + 2 : line;
        int used = (int)strlen(text);
        // Needs room for the blank and at least one character; otherwise the line is dropped,
        // though its position is still passed.
        if (used + 1 < size - 1) {
            text[used] = ' ';
            lstrcpynA(text + used + 1, add, size - used - 1);
        }
    }
    return code;
}

// Copies the clipboard text into hglbClipIn and gives its length, or 0 when nothing was taken. The
// handle passed back is still the one held here and is released by ClipTextsFree, so the caller
// must not free it.
int ClipToMem(HWND hwnd, HGLOBAL* phglb) {
    if (phglb != nullptr) *phglb = nullptr;
    if (!OpenClipboard(hwnd)) return 0;
    int length = 0;
    HANDLE h = GetClipboardData(CF_TEXT);
    if (h != nullptr) {
        const char* src = (const char*)GlobalLock(h);
        if (src != nullptr) {
            // The block size bounds the search in case the text has no closing zero.
            int len = (int)strnlen(src, GlobalSize(h));
            // Texts of up to four characters are not taken, and an earlier copy then stays in
            // place.
            if (len > 4) {
                FreeGlobalHandle(hwnd, &hglbClipIn, "hglbClipIn");
                hglbClipIn = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T)len);
                char* dst = hglbClipIn != nullptr ? (char*)GlobalLock(hglbClipIn) : nullptr;
                if (dst == nullptr) {
                    MessageShowText(hwnd, 102, "ClipToMem", MB_OK | MB_ICONEXCLAMATION);
                    FreeGlobalHandle(hwnd, &hglbClipIn, "hglbClipIn");
                    nClipInLength = 0;
                } else {
                    // A copy is needed because the clipboard owns its block, which must not be
                    // used after CloseClipboard.
                    memcpy(dst, src, (size_t)len);
                    GlobalUnlock(hglbClipIn);
                    nClipInLength = len;
                    length = len;
                    if (phglb != nullptr) *phglb = hglbClipIn;
                }
            }
            GlobalUnlock(h);
        } else {
            MessageShowText(hwnd, 102, "ClipToMem", MB_OK | MB_ICONEXCLAMATION);
        }
    }
    CloseClipboard();
    return length;
}

// Lines end at CR, and the two bytes of CR LF are stepped over, so blank lines are kept here,
// unlike in FileLineIn. "AB", a blank line and "C" give 2, 0 and 1 at positions 4, 6 and 9.
int ClipLineIn(int* position, char* line, int size) {
    if (line != nullptr && size > 0) line[0] = 0;
    if (*position < 0 || hglbClipIn == nullptr) return -1;
    const char* img = (const char*)GlobalLock(hglbClipIn);
    if (img == nullptr) {
        MessageShowText(nullptr, 121, "ClipLineIn", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    int p = *position;
    int n = 0;
    while (p < nClipInLength && img[p] != '\r') {
        if (n < size - 1) line[n++] = img[p];
        ++p;
    }
    GlobalUnlock(hglbClipIn);
    if (p >= nClipInLength) {
        line[0] = 0;
        *position = nClipInLength;
        return -1;
    }
    line[n] = 0;
    *position = p + 2;
    return n;
}

int ClipOutText(const char* text) {
    int len = (int)strlen(text);
    if (hglbClipOut == nullptr || nClipOutUsed + len + 1 > nClipOutSize) {
        // Counts the closing zero and 1024 spare bytes.
        SIZE_T grow = (SIZE_T)nClipOutUsed + (SIZE_T)len + 1025;
        HGLOBAL h = hglbClipOut == nullptr ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, grow)
                                           : GlobalReAlloc(hglbClipOut, grow, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (h == nullptr) {
            MessageShowText(nullptr, 102, "ClipOutText", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        hglbClipOut = h;
        nClipOutSize = (int32_t)grow;
    }
    char* dst = (char*)GlobalLock(hglbClipOut);
    if (dst == nullptr) {
        MessageShowText(nullptr, 121, "ClipOutText", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    memcpy(dst + nClipOutUsed, text, (size_t)len);
    nClipOutUsed += len;
    // The zero is not counted in nClipOutUsed, so the next text overwrites it and the block stays
    // one zero-ended string.
    dst[nClipOutUsed] = 0;
    GlobalUnlock(hglbClipOut);
    return 0;
}

void ClipTextsFree(HWND hwnd) {
    FreeGlobalHandle(hwnd, &hglbClipIn, "hglbClipIn");
    FreeGlobalHandle(hwnd, &hglbClipOut, "hglbClipOut");
    // The counts must go with the blocks; a kept nClipOutUsed would make the next collected text
    // start at the old offset.
    nClipInLength = nClipOutSize = nClipOutUsed = 0;
}

// Hands out the handle without letting go of it: later ClipOutText calls still append to the same
// block and may change the handle by growing it.
HGLOBAL ClipOutBlock() {
    return hglbClipOut;
}

// Affects only the failure message, as writing goes through hMasterFile; set it for each file
// opened, or the message names the previous one. Paths are cut at 260 characters.
void MasterWriteName(const char* path) {
    lstrcpynA(szMasterFileWrite, path, sizeof szMasterFileWrite);
}

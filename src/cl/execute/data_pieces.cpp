// Text data files read in pieces into one buffer used again and again.
#include "cl/execute/data_pieces.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cl/execute/txcomm.h"
#include "cl/run/cl_messages.h"
#include "common/text_files.h"

namespace {

int32_t gPieceBytes = 0;

// 1 MB, or the bytes ZARPO_PIECE_BYTES names (tests cut small files into pieces with it).
int32_t PieceBytes() {
    if (gPieceBytes <= 0) {
        char text[16] = "";
        const DWORD got = GetEnvironmentVariableA("ZARPO_PIECE_BYTES", text, sizeof text);
        const long n = got > 0 && got < sizeof text ? atol(text) : 0;
        gPieceBytes = n > 0 && n <= (1 << 24) ? (int32_t)n : 1 << 20;
    }
    return gPieceBytes;
}

bool ReadAll(HANDLE h, void* to, DWORD bytes) {
    DWORD got = 0;
    for (DWORD at = 0; at < bytes; at += got)
        if (!ReadFile(h, (char*)to + at, bytes - at, &got, nullptr) || got == 0) return false;
    return true;
}

bool SeekTo(HANDLE h, int64_t at) {
    LARGE_INTEGER to;
    to.QuadPart = at;
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

// Whether the file holds UTF-16 text (bytes converted to UTF-16 are not).
bool StoredWide(const TXPIECES& p) {
    return p.nConvert == 2 || (p.nUnit == 2 && p.nConvert == 0);
}

// A piece of a UTF-16 source is a whole number of characters.
int32_t PieceOf(const TXPIECES& p) {
    const bool wide = p.nUnit == 2 || p.nConvert == 2;
    return wide ? std::max(2, PieceBytes() & ~1) : PieceBytes();
}

bool Room(TXPIECES& p, size_t bytes) {
    if (bytes <= p.nCap) return true;
    const size_t cap = std::max(bytes, p.nCap + p.nCap / 2);
    char* grown = static_cast<char*>(realloc(p.lpBuf, cap));
    if (grown == nullptr) return false;
    p.lpBuf = grown;
    p.nCap = cap;
    return true;
}

bool Failed(TXPIECES& p, const char* name) {
    p.bFailed = true;
    RunSystemError(TxRun(), RUN_MSG_READ, name);
    return false;
}

// Bytes of the source up to and with its last line end (CR or LF; a unit of a UTF-16 source); 0 when
// it has none. A conversion of text cut there gives what the whole text gives.
size_t LineEndCut(const std::vector<char>& raw, bool wide) {
    if (wide) {
        for (size_t at = raw.size() & ~(size_t)1; at >= 2; at -= 2)
            if ((raw[at - 1] == 0) && (raw[at - 2] == '\n' || raw[at - 2] == '\r')) return at;
        return 0;
    }
    for (size_t at = raw.size(); at >= 1; --at)
        if (raw[at - 1] == '\n' || raw[at - 1] == '\r') return at;
    return 0;
}

// Converts the source bytes raw[0, cut) onto the units at hand.
bool ConvertOn(TXPIECES& p, size_t cut) {
    if (cut == 0) return true;
    if (p.nConvert == 1) {
        const int need = MultiByteToWideChar(p.nCodePage, 0, p.raw.data(), (int)cut, nullptr, 0);
        if (need <= 0 || !Room(p, ((size_t)p.nEnd + need) * 2 + 2)) return false;
        MultiByteToWideChar(p.nCodePage, 0, p.raw.data(), (int)cut, (wchar_t*)p.lpBuf + p.nEnd, need);
        p.nEnd += need;
    } else {
        const wchar_t* w = reinterpret_cast<const wchar_t*>(p.raw.data());
        const int need = WideCharToMultiByte(CP_ACP, 0, w, (int)(cut / 2), nullptr, 0, nullptr, nullptr);
        if (need <= 0 || !Room(p, (size_t)p.nEnd + need + 2)) return false;
        WideCharToMultiByte(CP_ACP, 0, w, (int)(cut / 2), p.lpBuf + p.nEnd, need, nullptr, nullptr);
        p.nEnd += need;
    }
    p.raw.erase(p.raw.begin(), p.raw.begin() + (ptrdiff_t)cut);
    return true;
}

// Whether the n bytes hold a zero byte: eight at a time (the runtime's memchr goes byte by byte).
bool HoldsNul(const char* from, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        memcpy(&v, from + i, 8);
        if (((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0) return true;
    }
    for (; i < n; ++i)
        if (from[i] == 0) return true;
    return false;
}

// How many of the n bytes lead up to the first NUL or byte above 0x7F (n when there is none).
size_t PlainAscii(const char* from, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        if (_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, zero))) != 0) break;
    }
#else
    for (uint64_t v; i + 8 <= n; i += 8) {
        memcpy(&v, from + i, 8);
        if (((v - 0x0101010101010101ull) | v) & 0x8080808080808080ull) break;
    }
#endif
    while (i < n && from[i] != 0 && (unsigned char)from[i] < 0x80)
        ++i;
    return i;
}

// Where the last UTF-8 sequence of the n bytes begins: no sequence spans that byte. -1 when the n
// bytes end in four continuation bytes, which no UTF-8 holds.
ptrdiff_t LastSequence(const char* b, size_t n) {
    for (size_t i = n; i > 0 && i + 4 > n; --i)
        if (((unsigned char)b[i - 1] & 0xC0) != 0x80) return (ptrdiff_t)(i - 1);
    return n >= 4 ? -1 : 0;
}

// One pass over the text in parts: whether it holds a NUL, whether it is all UTF-8 (check), and the
// UTF-16 characters it converts to in code page cp (count, cp not 0). 0, or -1 after a failed read.
struct Scan {
    bool nul = false, utf8 = true;
    int64_t units = 0;
};
int ScanText(TXPIECES& p, const char* name, bool check, UINT cp, Scan* out) {
    const bool wide = StoredWide(p);
    if (!SeekTo(p.hFile, p.llFirst)) return Failed(p, name), -1;
    int64_t left = p.llText;
    size_t keep = 0;
    // Read in parts smaller than a piece: the system's copy into a buffer that stays in the
    // processor's cache takes half the time.
    const int32_t piece = std::min(PieceOf(p), 128 * 1024);
    while (left > 0) {
        const DWORD n = (DWORD)std::min<int64_t>(left, piece);
        if (!Room(p, keep + n + 2)) return RunErrorMessage(TxRun(), RUN_MSG_RESOURCE, name), -1;
        if (!ReadAll(p.hFile, p.lpBuf + keep, n)) return Failed(p, name), -1;
        left -= n;
        const char* from = p.lpBuf + keep;
        const size_t plain = wide ? 0 : PlainAscii(from, n);
        if (!wide) {
            if (plain < n && HoldsNul(from + plain, n - plain)) out->nul = true;
        } else {
            for (DWORD i = 0; i + 1 < n && !out->nul; i += 2)
                out->nul = from[i] == 0 && from[i + 1] == 0;
        }
        if (out->nul) return 0;
        if (wide || (!check && cp == 0) || (check && !out->utf8)) {
            keep = 0;
            continue;
        }
        // After plain ASCII only the sequence carried from the part before is left to check.
        if (cp == 0 && plain == n) {
            if (CheckUTF8Text(p.lpBuf, (int)keep, nullptr) != 1) out->utf8 = false;
            keep = 0;
            continue;
        }
        // Counted up to the last line end, checked up to the last sequence's start: the rest goes
        // with the next part.
        const size_t total = keep + n;
        ptrdiff_t cut = (ptrdiff_t)total;
        if (left > 0 && cp == 0) {
            cut = LastSequence(p.lpBuf, total);
        } else if (left > 0) {
            for (; cut > 0 && p.lpBuf[cut - 1] != '\n' && p.lpBuf[cut - 1] != '\r'; --cut) {
            }
        }
        if (check && (cut < 0 || CheckUTF8Text(p.lpBuf, (int)cut, nullptr) != 1)) {
            out->utf8 = false;
            keep = 0;
            continue;
        }
        if (cp != 0 && cut > 0) out->units += MultiByteToWideChar(cp, 0, p.lpBuf, (int)cut, nullptr, 0);
        memmove(p.lpBuf, p.lpBuf + cut, total - (size_t)cut);
        keep = total - (size_t)cut;
    }
    return 0;
}

// The text's bounds: its mark and the Ctrl-Z at its end (byte text). *found: the mark's kind.
int TextBounds(TXPIECES& p, const char* name, int64_t total, int* found) {
    BYTE head[3] = {0, 0, 0};
    if (!ReadAll(p.hFile, head, 3)) return Failed(p, name), -1;
    *found = TEXT_LOCALE;
    p.llFirst = 0;
    if (head[0] == 0xFF && head[1] == 0xFE) {
        *found = TEXT_UTF16;
        p.llFirst = 2;
    } else if (head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        *found = TEXT_UTF8;
        p.llFirst = 3;
    }
    int64_t end = total;
    if (*found != TEXT_UTF16) {
        char tail[4096];
        for (bool more = true; more && end > p.llFirst;) {
            const DWORD n = (DWORD)std::min<int64_t>(end - p.llFirst, sizeof tail);
            if (!SeekTo(p.hFile, end - n) || !ReadAll(p.hFile, tail, n)) return Failed(p, name), -1;
            for (DWORD i = n; i > 0 && (more = tail[i - 1] == 26); --i)
                --end;
        }
    }
    p.llText = end - p.llFirst;
    return 0;
}

} // namespace

void txSetPieceBytes(int32_t bytes) {
    gPieceBytes = bytes;
}

int32_t txPieceBytes() {
    return PieceBytes();
}

int64_t txPiecesOpen(TXPIECES& p, const char* name, int form, bool info) {
    txPiecesClose(p);
    int64_t total = 0;
    if (RunOpenSizedCL(TxRun(), name, &p.hFile, &total) != 0) return -1;
    // Small files, and every case the reading in pieces does not take, are read whole.
    if (total <= std::max<int64_t>(PieceBytes(), 16)) return txPiecesClose(p), -2;
    int found = TEXT_LOCALE;
    if (TextBounds(p, name, total, &found) != 0) return txPiecesClose(p), -1;
    if (p.llText <= 0 || (form == PIECES_LOCALE && found != TEXT_UTF16) ||
        (form == PIECES_BYTES && found == TEXT_UTF16))
        return txPiecesClose(p), -2;
    p.nUnit = 1;
    p.nConvert = 0;
    p.nCode = 0;
    p.nCodePage = found == TEXT_UTF8 ? CP_UTF8 : CP_ACP;
    if (form == PIECES_LOCALE) {
        p.nConvert = 2;
        p.nCode = 2;
    } else if ((form == PIECES_WIDE || form == PIECES_CSV) && found == TEXT_UTF16) {
        p.nUnit = 2;
    } else if (form == PIECES_WIDE || form == PIECES_CSV) {
        p.nUnit = form == PIECES_WIDE ? 2 : 1;
        p.nConvert = form == PIECES_WIDE ? 1 : 0;
        p.nCode = 6;
    }
    if (StoredWide(p)) p.llText &= ~(int64_t)1;
    Scan scan;
    const bool check = p.nCode == 6 && found == TEXT_LOCALE;
    const bool count = info && form == PIECES_CSV && p.nUnit == 1;
    if (ScanText(p, name, check, count && !check ? p.nCodePage : 0, &scan) != 0) return txPiecesClose(p), -1;
    if (scan.nul) return txPiecesClose(p), -2;
    if (check && !scan.utf8) {
        p.nCodePage = CP_ACP;
        p.nCode = 1;
    } else if (check) {
        p.nCodePage = CP_UTF8;
    }
    if (count && check && ScanText(p, name, false, p.nCodePage, &scan) != 0) return txPiecesClose(p), -1;
    if (info && p.nCode != 0) RunListLong(TxRun(), LIST_NORMAL, "File conversion code", p.nCode);
    if (txPiecesRewind(p) != 0) return txPiecesClose(p), -1;
    // As the whole text's length: UTF-16 characters as stored, converted characters and their zero.
    if (count) return scan.units + 1;
    return p.nUnit == 2 && p.nConvert == 0 ? p.llText / 2 : 1;
}

void txPiecesAdopt(TXPIECES& p, void* text, int32_t units, bool wide) {
    txPiecesClose(p);
    p.lpBuf = static_cast<char*>(text);
    p.nUnit = wide ? 2 : 1;
    p.nEnd = units;
    p.bWhole = true;
}

bool txPiecesMore(TXPIECES& p, const char* name) {
    if (p.bWhole || p.bFailed || txPiecesAtEnd(p)) return false;
    const int u = p.nUnit;
    const int32_t keep = p.nEnd - p.nPos;
    if (p.nPos > 0 && keep > 0) memmove(p.lpBuf, p.lpBuf + (size_t)p.nPos * u, (size_t)keep * u);
    p.nPos = 0;
    p.nEnd = keep;
    const int32_t piece = PieceOf(p);
    while (p.nEnd == keep && !txPiecesAtEnd(p)) {
        const DWORD n = (DWORD)std::min<int64_t>(p.llLeft, piece);
        if (p.nConvert == 0) {
            if (!Room(p, (size_t)p.nEnd * u + n + 2))
                return p.bFailed = true, RunErrorMessage(TxRun(), RUN_MSG_RESOURCE, name), false;
            if (!ReadAll(p.hFile, p.lpBuf + (size_t)p.nEnd * u, n)) return Failed(p, name);
            p.llLeft -= n;
            p.nEnd += (int32_t)(n / u);
            continue;
        }
        const size_t had = p.raw.size();
        p.raw.resize(had + n);
        if (!ReadAll(p.hFile, p.raw.data() + had, n)) return Failed(p, name);
        p.llLeft -= n;
        const size_t cut = p.llLeft == 0 ? p.raw.size() : LineEndCut(p.raw, p.nConvert == 2);
        if (!ConvertOn(p, cut))
            return p.bFailed = true, RunErrorMessage(TxRun(), RUN_MSG_RESOURCE, name), false;
        if (p.llLeft == 0) p.raw.clear();
    }
    if (p.lpBuf != nullptr) {
        p.lpBuf[(size_t)p.nEnd * u] = 0;
        p.lpBuf[(size_t)p.nEnd * u + 1] = 0;
    }
    return p.nEnd > keep;
}

int txPiecesRewind(TXPIECES& p) {
    p.nPos = 0;
    if (p.bWhole) return 0;
    p.nEnd = 0;
    p.raw.clear();
    p.bFailed = false;
    p.llLeft = p.llText;
    return SeekTo(p.hFile, p.llFirst) ? 0 : -1;
}

void txPiecesClose(TXPIECES& p) {
    if (p.hFile != INVALID_HANDLE_VALUE) CloseHandle(p.hFile);
    free(p.lpBuf);
    std::vector<char>().swap(p.raw);
    p = TXPIECES();
}

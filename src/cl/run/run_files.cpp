// Run-context file services of the CL engine.
#include "cl/run/run_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cl/run/cl_words.h"
#include "common/file_bytes.h"

namespace {

// The scan stops at the first NUL. Only when there is one is the file opened again by name,
// because its first bytes show the encoding that the text in memory may no longer show. Null text
// counts as faultless.
template <typename Ch> int TextFault(const char* name, const Ch* text, int length, char* out, int size) {
    if (text == nullptr) return 0;
    if (length > 0 && text[length - 1] == 0) --length;
    int at = 0;
    // Sixteen bytes at a time, then four characters at a time, up to those holding the first NUL.
    constexpr uint32_t kOne = sizeof(Ch) == 1 ? 0x01010101u : 0x00010001u;
    constexpr uint32_t kHigh = sizeof(Ch) == 1 ? 0x80808080u : 0x80008000u;
    constexpr int kSixteen = 16 / (int)sizeof(Ch);
    // The word at byte offset i from the current place. After masking with kHigh the result is
    // nonzero exactly when one of its characters is zero: a zero borrows and sets its high bit,
    // while ~v clears the high bit of characters that had it set already. memcpy allows any
    // alignment.
    auto zeros = [&](int i) {
        uint32_t v;
        memcpy(&v, (const char*)(text + at) + i, 4);
        return (v - kOne) & ~v;
    };
    for (; at + kSixteen <= length; at += kSixteen)
        if ((zeros(0) | zeros(4) | zeros(8) | zeros(12)) & kHigh) break;
    // Four wide characters fill eight bytes, so they need the second word; four narrow ones fit in
    // the first.
    for (; at + 4 <= length; at += 4)
        if ((zeros(0) | (sizeof(Ch) == 2 ? zeros(4) : 0)) & kHigh) break;
    while (at < length && text[at] != 0)
        ++at;
    if (at >= length) return 0;
    BYTE head[512];
    DWORD got = 0;
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that cannot be opened or read leaves got at 0. No encoding is then named, and the
    // fault is told by line and column.
    if (h != INVALID_HANDLE_VALUE) {
        if (!ReadFile(h, head, sizeof head, &got, nullptr)) got = 0;
        CloseHandle(h);
    }
    // Latin text in UTF-16 has a zero in nearly every pair: "AB" is 41 00 42 00 little-endian,
    // with the zeros at odd offsets, and 00 41 00 42 big-endian, with them at even offsets.
    int even = 0, odd = 0;
    for (DWORD i = 0; i + 1 < got; i += 2) {
        even += head[i] == 0;
        odd += head[i + 1] == 0;
    }
    const int pairs = (int)got / 2;
    const char* encoding = nullptr;
    // Without a mark, three quarters of the pairs must have their zero on one side and fewer than
    // a quarter on the other. For a full head of 256 pairs that is at least 192 against at most
    // 63, so a file of plain zeros matches neither test.
    if (got >= 2 && head[0] == 0xFE && head[1] == 0xFF)
        encoding = "UTF-16 big-endian text";
    else if (pairs > 0 && even * 4 >= pairs * 3 && odd * 4 < pairs)
        encoding = "UTF-16 big-endian text without its byte-order mark";
    else if (pairs > 0 && odd * 4 >= pairs * 3 && even * 4 < pairs)
        encoding = "UTF-16 text without its byte-order mark";
    if (encoding != nullptr) {
        snprintf(out, (size_t)size,
                 "line 1: %s, not read: save it as UTF-8, or as UTF-16 little-endian with its mark",
                 encoding);
        return 1;
    }
    int line = 1, column = 1;
    for (int i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if (text[i] != '\r') {
            ++column;
        }
    }
    snprintf(out, (size_t)size, "line %d, column %d: a NUL byte, not read", line, column);
    return 1;
}

} // namespace

int RunTextFault(const char* name, const char* text, int length, char* out, int size) {
    return TextFault(name, text, length, out, size);
}

int RunTextFaultW(const char* name, const wchar_t* text, int length, char* out, int size) {
    return TextFault(name, text, length, out, size);
}

int RunDeviceName(const char* path, char* device) {
    device[0] = 0;
    if (path == nullptr) return 0;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    // The name ends at its first dot, and blanks before that dot do not count: "C:\out\nul .txt"
    // gives "nul" and so the device NUL.
    size_t n = strcspn(name, ".");
    while (n > 0 && name[n - 1] == ' ')
        --n;
    if (n < 3 || n > 4) return 0;
    // Zeroed with room for five, so a name of three or four characters stays terminated and the
    // five-byte copy below carries the terminator along.
    char upper[5] = {};
    for (size_t i = 0; i < n; ++i)
        upper[i] = (char)toupper((unsigned char)name[i]);
    const bool plain = n == 3 && (strcmp(upper, "CON") == 0 || strcmp(upper, "PRN") == 0 ||
                                  strcmp(upper, "AUX") == 0 || strcmp(upper, "NUL") == 0);
    const bool port = n == 4 && (strncmp(upper, "COM", 3) == 0 || strncmp(upper, "LPT", 3) == 0) &&
                      upper[3] >= '1' && upper[3] <= '9';
    if (!plain && !port) return 0;
    memcpy(device, upper, 5);
    return 1;
}

namespace {

std::wstring WideOf(const char* text, UINT page) {
    // With length -1 the count includes the terminator, which the resize below cuts off again. A
    // failed conversion gives an empty string.
    const int n = MultiByteToWideChar(page, 0, text, -1, nullptr, 0);
    std::wstring out(n > 0 ? (size_t)n : 1, L'\0');
    if (n > 0) MultiByteToWideChar(page, 0, text, -1, &out[0], n);
    out.resize(wcslen(out.c_str()));
    return out;
}

// Names the locale cannot hold: the stand-in the run's names carry (for a file still to be made
// "~zarpo-name1~", for one that is there its short form), and the name it stands for.
std::vector<std::pair<std::string, std::wstring>> g_standIns;

// The stand-in for the last part of a name to be made; its folder as it is, or in its short form.
bool StandIn(const std::wstring& full, std::string& out) {
    const size_t slash = full.find_last_of(L"\\/");
    std::string folder;
    if (slash != std::wstring::npos) {
        const std::wstring part = full.substr(0, slash);
        if (!RunLocaleText(part, folder)) {
            std::wstring shortName(MAX_PATH + 1, L'\0');
            const DWORD n = GetShortPathNameW(part.c_str(), &shortName[0], MAX_PATH + 1);
            if (n == 0 || n > MAX_PATH || !RunLocaleText(shortName.substr(0, n), folder)) return false;
        }
        folder += '\\';
    }
    std::wstring last = slash == std::wstring::npos ? full : full.substr(slash + 1);
    // An extension the locale holds stays outside: names made from this one (an output base) keep
    // the name given before their own endings.
    std::string extension;
    // A point at the very start does not begin an extension, so such a name is replaced whole. An
    // extension the locale cannot hold also stays part of the replaced name.
    const size_t point = last.find_last_of(L'.');
    if (point != std::wstring::npos && point > 0 && RunLocaleText(last.substr(point), extension))
        last.resize(point);
    else
        extension.clear();
    for (const auto& s : g_standIns)
        if (s.second == last) {
            out = folder + s.first + extension;
            return true;
        }
    // Entries are not removed, so the list's size gives a fresh number. Short forms recorded by
    // RunNameFromWide are counted too, and the numbers can therefore skip.
    g_standIns.push_back({"~zarpo-name" + std::to_string(g_standIns.size() + 1) + "~", last});
    out = folder + g_standIns.back().first + extension;
    return true;
}

} // namespace

// On false, out may still hold the text with default characters in place of the lost ones;
// RunNameFromWide hands that out as its last resort. Empty text counts as held.
bool RunLocaleText(const std::wstring& text, std::string& out) {
    out.clear();
    if (text.empty()) return true;
    BOOL lost = FALSE;
    // Without best-fit mapping a character that only has a look-alike in the code page is reported
    // as lost, so a name cannot silently turn into that of another file.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), (int)text.size(), nullptr, 0,
                                      nullptr, &lost);
    if (n <= 0) return false;
    out.resize((size_t)n);
    lost = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), (int)text.size(), &out[0], n, nullptr,
                        &lost);
    return !lost;
}

std::wstring RunWideName(const char* name) {
    std::wstring wide = WideOf(name != nullptr ? name : "", CP_ACP);
    RunExpandStandIns(wide);
    return wide;
}

std::string RunNameUTF8(const char* name) {
    const std::wstring wide = RunWideName(name);
    // The length is given without a terminator, so n is the exact size of the text, and an empty
    // name gives an empty string.
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), &out[0], n, nullptr, nullptr);
    return out;
}

void RunExpandStandIns(std::wstring& wide) {
    for (const auto& s : g_standIns) {
        const std::wstring from = WideOf(s.first.c_str(), CP_ACP);
        for (size_t at = wide.find(from); at != std::wstring::npos;
             at = wide.find(from, at + s.second.size()))
            wide.replace(at, from.size(), s.second);
    }
}

int RunNameFromWide(const char* folder, const wchar_t* name, char* out, int size, bool base) {
    std::string local;
    const bool whole = RunLocaleText(name, local);
    int result = whole ? 0 : -1;
    if (!whole) {
        std::wstring full = name;
        // A drive letter with its colon or a leading slash means the name is not completed against
        // folder.
        const bool absolute =
            (full.size() > 1 && full[1] == L':') || (!full.empty() && (full[0] == L'\\' || full[0] == L'/'));
        if (!absolute && folder != nullptr && *folder) {
            full = WideOf(folder, CP_ACP);
            if (full.back() != L'\\' && full.back() != L'/') full += L'\\';
            full += name;
        }
        std::wstring shortName(MAX_PATH + 1, L'\0');
        // The call fails for a file that is not there, giving 0, the same value a base gets
        // without asking; both go on to StandIn. A volume without short names can return the long
        // form, which then fails the locale test and goes there too.
        const DWORD n = base ? 0 : GetShortPathNameW(full.c_str(), &shortName[0], MAX_PATH + 1);
        std::string shortLocal;
        if (n > 0 && n <= MAX_PATH && RunLocaleText(shortName.substr(0, n), shortLocal)) {
            local = shortLocal;
            result = 1;
            // The listing names the file as it was given.
            bool known = false;
            for (const auto& standIn : g_standIns)
                known = known || standIn.first == shortLocal;
            // The whole path is recorded here, because the short form replaces the whole path;
            // StandIn records just the last part.
            if (!known) g_standIns.push_back({shortLocal, full});
        } else if (StandIn(full, shortLocal)) {
            local = shortLocal;
            result = 2;
        }
    }
    snprintf(out, (size_t)size, "%s", local.c_str());
    return result;
}

int RunFileExists(const char* path) {
    if (path == nullptr || *path == 0) return 0;
    char device[8];
    // Tested before the attributes are asked for, since the system may answer for a device name as
    // if a file were there.
    if (RunDeviceName(path, device)) return 0;
    // A stand-in is looked for under the name it stands for.
    return GetFileAttributesW(RunWideName(path).c_str()) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

namespace {
// The line's characters, then blanks to size (eight bytes at a time: a line is often far shorter
// than its record).
#pragma GCC push_options
#pragma GCC optimize("no-tree-loop-distribute-patterns")
template <typename Ch, typename Out>
int NextLine(const Ch* text, int length, int* position, Out* buffer, int size, int blankFrom = 0,
             int blankTo = 0) {
    // Returns the number of characters stored, or -1 when nothing is left, and moves position
    // behind the line. Characters beyond size are passed over but not stored. The buffer is
    // blanked in either case, so a call that returns -1 leaves a blank record.
    int pos = *position, copied = 0, got = -1;
    if (text != nullptr && pos >= 0 && pos < length) {
        using Unsigned = std::make_unsigned_t<Ch>;
        while (pos < length) {
            // Characters above 13 (neither NUL, CR nor LF) that fit, without further tests.
            const int end = pos + std::min(length - pos, size - copied);
#if defined(__SSE2__)
            // Bytes to 16-bit units sixteen at a time; from the first of them that is 13 or below on,
            // blanks go in their places (the line's blanks, or written over by what the loop below
            // finds there).
            if constexpr (sizeof(Ch) == 1 && sizeof(Out) == 2) {
                const __m128i thirteen = _mm_set1_epi8(13), zero = _mm_setzero_si128();
                const __m128i blank = _mm_set1_epi8(' ');
                const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
                while (pos + 16 <= end) {
                    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
                    // A byte is 13 or below exactly when its unsigned minimum with 13 is the byte
                    // itself. The mask has one bit per byte, so its lowest set bit is the number
                    // of ordinary characters in front: for "AB" and a CR, n is 2.
                    const unsigned low =
                        (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(b, thirteen), b));
                    const int n = low == 0 ? 16 : __builtin_ctz(low);
                    // Marks the places from n on: none when n is 16, all sixteen when n is 0.
                    const __m128i past = _mm_cmpgt_epi8(index, _mm_set1_epi8((char)(n - 1)));
                    b = _mm_or_si128(_mm_and_si128(past, blank), _mm_andnot_si128(past, b));
                    // Sixteen units are written even when fewer count. They fit, because pos and
                    // copied advance together and pos + 16 <= end therefore implies copied + 16 <=
                    // size.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + copied), _mm_unpacklo_epi8(b, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + copied + 8),
                                     _mm_unpackhi_epi8(b, zero));
                    pos += n;
                    copied += n;
                    if (n < 16) break;
                }
            }
#endif
            // The unsigned type matters for bytes above 127: 0xE9 would be negative as a signed
            // char, fail the test against 13 and widen to 0xFFE9 instead of 233.
            for (Unsigned u; pos < end && (u = (Unsigned)text[pos]) > 13; ++pos)
                buffer[copied++] = (Out)u;
            if (pos >= length) break;
            Ch c = text[pos];
            // position stays on the NUL, so later calls find no characters there and return -1: a
            // NUL ends the text.
            if (c == 0) break;
            if (c == (Ch)'\r' || c == (Ch)'\n') {
                // A run of CR and LF is taken as one line end, so empty lines between others
                // vanish: "A", CR, LF, CR, LF, "B" gives "A" and then "B". Line ends at the very
                // start of the text give one line of length 0.
                while (pos < length && (text[pos] == (Ch)'\r' || text[pos] == (Ch)'\n'))
                    ++pos;
                got = copied;
                break;
            }
            // Reached by a control character such as a tab, which is kept, or by any character
            // once the record is full, which is dropped.
            if (copied < size) buffer[copied++] = (Out)(Unsigned)c;
            ++pos;
        }
        *position = pos;
        // A last line without a line end still counts, provided it has characters.
        if (got < 0 && copied > 0) got = copied;
    }
    constexpr int kEight = 8 / (int)sizeof(Out);
    Out blanks[kEight];
    for (Out& b : blanks)
        b = (Out)' ';
    // Blanks from copied to size, those known aside.
    auto fill = [&](int i, int end) {
        for (; i + kEight <= end; i += kEight)
            memcpy(buffer + i, blanks, 8);
        for (; i < end; ++i)
            buffer[i] = (Out)' ';
    };
    // With size 80, ten characters copied and blanks known from 40 to 72, columns 10 to 39 and 72
    // to 79 are written. With 50 copied, the first fill has nothing to do. The caller must be sure
    // of the known blanks, as they are not checked.
    if (blankFrom < blankTo && blankTo > copied) {
        fill(copied, std::min(blankFrom, size));
        fill(std::max(copied, blankTo), size);
    } else {
        fill(copied, size);
    }
    return got;
}
#pragma GCC pop_options
} // namespace

int RunNextLine(const char* text, int length, int* position, char* buffer, int size) {
    return NextLine(text, length, position, buffer, size);
}

int RunNextLineW(const wchar_t* text, int length, int* position, wchar_t* buffer, int size) {
    return NextLine(text, length, position, buffer, size);
}

int RunNextLine(const char* text, int length, int* position, uint16_t* buffer, int size, int blankFrom,
                int blankTo) {
    return NextLine(text, length, position, buffer, size, blankFrom, blankTo);
}

int RunNextLineW(const wchar_t* text, int length, int* position, uint16_t* buffer, int size, int blankFrom,
                 int blankTo) {
    return NextLine(text, length, position, buffer, size, blankFrom, blankTo);
}

// The block must come from malloc or its relatives. The caller's pointer is cleared, so a second
// call does nothing.
void FreeHeapCL(HWND, void** pointer) {
    if (pointer == nullptr || *pointer == nullptr) return;
    free(*pointer);
    *pointer = nullptr;
}

// The order of the characters does not matter: "AB" and "BA" both give 0x41 ^ 0x42 = 0x03. Null
// and empty text give 0.
BYTE TextXorCL(const char* text) {
    BYTE x = 0;
    if (text != nullptr)
        for (const char* p = text; *p; ++p)
            x ^= (BYTE)*p;
    return x;
}

// Returns 0 with a bitmap the caller owns and must release with DeleteObject, or -1 with *bitmap
// null.
int LoadBitmapFileCL(HWND, const char* name, HDC hdc, HBITMAP* bitmap, int* width, int* height) {
    *bitmap = nullptr;
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size{};
    // The file must hold at least the 14-byte file header and the 40-byte info header, 54 bytes in
    // all. The upper limit keeps the size within the DWORD used below.
    if (!GetFileSizeEx(h, &size) || size.QuadPart < 14 + (LONGLONG)sizeof(BITMAPINFOHEADER) ||
        size.QuadPart > 0x7FFFFFF0) {
        CloseHandle(h);
        return -1;
    }
    DWORD total = (DWORD)size.QuadPart;
    BYTE* data = static_cast<BYTE*>(malloc(total));
    DWORD got = 0;
    bool ok = data != nullptr && ReadUpTo(h, data, total, &got) && got == total;
    CloseHandle(h);
    if (!ok) {
        free(data);
        return -1;
    }
    // The file header stores the offset of the pixels at byte 10, which is not aligned for a
    // DWORD, hence memcpy. The offset must lie behind both headers and within the file.
    DWORD offBits = 0;
    memcpy(&offBits, data + 10, 4);
    if (offBits < 14 + sizeof(BITMAPINFOHEADER) || offBits > total) {
        free(data);
        return -1;
    }
    const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(data + 14);
    // The pixels are copied into the new bitmap, so data can be freed afterwards, but not before
    // the width and height are read from it. A height below zero, which marks rows stored top
    // first, is passed on with its sign.
    HBITMAP bmp = CreateDIBitmap(hdc, &info->bmiHeader, CBM_INIT, data + offBits, info, DIB_RGB_COLORS);
    if (width != nullptr) *width = info->bmiHeader.biWidth;
    if (height != nullptr) *height = info->bmiHeader.biHeight;
    free(data);
    if (bmp == nullptr) return -1;
    *bitmap = bmp;
    return 0;
}

// 0x11112222 becomes 0x22221111. The shifts are done unsigned so that a negative value does not
// drag its sign into the low word.
int32_t SwapLongWords(int32_t value) {
    uint32_t v = (uint32_t)value;
    return (int32_t)((v << 16) | (v >> 16));
}

int32_t WordsToLong(int16_t high, int16_t low) {
    return ClJoin32(low, high);
}

void LongToWords(int32_t value, int16_t* words) {
    words[0] = (int16_t)((uint32_t)value >> 16);
    words[1] = (int16_t)((uint32_t)value & 0xFFFF);
}

double WordsToDouble(const int16_t* words) {
    uint64_t bits = 0;
    // The cast to uint16_t keeps a negative word from setting all the bits above it. The words
    // 0x3FF0, 0, 0, 0 give 1.0.
    for (int i = 0; i < 4; ++i)
        bits = (bits << 16) | (uint16_t)words[i];
    double d;
    memcpy(&d, &bits, 8);
    return d;
}

// Takes the bit pattern of the double, not its value, and fills the words from the last to the
// first; WordsToDouble turns them back.
void DoubleToWords(uint64_t bits, int16_t* words) {
    for (int i = 3; i >= 0; --i) {
        words[i] = (int16_t)(bits & 0xFFFF);
        bits >>= 16;
    }
}

namespace {
// Six characters without trailing blanks and dots, zero-padded to eight.
void StageName(const BYTE* from, BYTE* to) {
    // "AB. " followed by two more blanks leaves "AB" and six zero bytes. A name of blanks and dots
    // alone becomes eight zeros.
    int len = 6;
    while (len > 0 && (from[len - 1] == ' ' || from[len - 1] == '.'))
        --len;
    memset(to, 0, 8);
    memcpy(to, from, (size_t)len);
}
} // namespace

// The headers must be separate blocks of STAGE_HEADER_OLD and STAGE_HEADER_NEW bytes, as the new
// one is cleared before the old one is read. In the tables below each pair is the new byte offset,
// then the old one. New bytes 92 to 99 and 184 to 191 are filled by no step and stay zero.
void ConvertStageHeaderCL(const void* oldHeader, void* newHeader) {
    const BYTE* o = static_cast<const BYTE*>(oldHeader);
    BYTE* n = static_cast<BYTE*>(newHeader);
    memset(n, 0, STAGE_HEADER_NEW);
    StageName(o + 8, n + 0);
    StageName(o + 16, n + 8);
    static const int k32[][2] = {{16, 264}, {20, 272}, {24, 300}, {28, 260}, {32, 308}, {36, 312},
                                 {40, 32},  {44, 284}, {48, 268}, {56, 392}, {60, 408}, {68, 404},
                                 {76, 296}, {80, 396}, {88, 400}, {178, 472}};
    for (const auto& f : k32)
        ClPut32(n, f[0], ClGet32(o, f[1]));
    // Fields of 16 bits in the old header that take 32 bits in the new one; adding one to the
    // wrong table would read or overwrite its neighbour.
    static const int kWiden[][2] = {{52, 278}, {64, 290}, {72, 292}, {84, 282}};
    for (const auto& f : kWiden)
        ClPut32(n, f[0], ClGet16(o, f[1]));
    static const int k16[][2] = {{100, 256}, {102, 276}, {104, 304}, {106, 382}, {108, 306},
                                 {110, 36},  {112, 288}, {114, 378}, {116, 380}, {118, 388},
                                 {120, 412}, {122, 416}, {124, 470}, {182, 280}};
    for (const auto& f : k16)
        ClPut16(n, f[0], ClGet16(o, f[1]));
    // These 52 bytes end at new offset 178, where the last 32-bit field begins, so that field is
    // not aligned to four bytes.
    memcpy(n + 126, o + 418, 52);
}

// Text conversions into fixed-size buffers, wide dialog calls and tag removal.
#include "common/text_convert.h"

#include <cstring>
#include <cwchar>

#include "common/messages.h"

namespace {

const int kWideBufferSize = 4202;
wchar_t g_wideBuffer[kWideBufferSize]; // handed to the UTF-16 calls; valid only during a call

wchar_t* HeapWide(int chars) {
    return static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, ((size_t)chars + 1) * 2));
}
void HeapWideFree(wchar_t* p) {
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

// Byte text to new heap UTF-16; *chars gets its length. nullptr when memory runs out.
wchar_t* ToWide(UINT cp, const char* text, int len, int* chars) {
    int n = len > 0 ? MultiByteToWideChar(cp, 0, text, len, nullptr, 0) : 0;
    wchar_t* w = HeapWide(n);
    if (w != nullptr && n > 0) MultiByteToWideChar(cp, 0, text, len, w, n);
    *chars = w != nullptr ? n : 0;
    return w;
}

// Copies at most limit characters, never half of a surrogate pair.
int CopyWideCut(const wchar_t* w, int n, wchar_t* out, int limit) {
    int k = n <= limit ? n : limit;
    if (k < n && k > 0 && IS_HIGH_SURROGATE(w[k - 1])) --k;
    if (k > 0) memcpy(out, w, (size_t)k * 2);
    return k;
}

// UTF-16 to code page cp in at most limit bytes, never splitting a character; *whole tells whether all
// fitted.
int WideToBytesCut(UINT cp, const wchar_t* w, int n, char* out, int limit, bool* whole) {
    *whole = true;
    if (n <= 0) return 0;
    if (limit <= 0) {
        *whole = false;
        return 0;
    }
    int need = WideCharToMultiByte(cp, 0, w, n, nullptr, 0, nullptr, nullptr);
    if (need <= limit) return WideCharToMultiByte(cp, 0, w, n, out, limit, nullptr, nullptr);
    *whole = false;
    int used = 0, i = 0;
    while (i < n) {
        int k = (IS_HIGH_SURROGATE(w[i]) && i + 1 < n && IS_LOW_SURROGATE(w[i + 1])) ? 2 : 1;
        int b = WideCharToMultiByte(cp, 0, w + i, k, nullptr, 0, nullptr, nullptr);
        if (used + b > limit) break;
        used += b;
        i += k;
    }
    return i > 0 ? WideCharToMultiByte(cp, 0, w, i, out, limit, nullptr, nullptr) : 0;
}

// Zero-terminated byte text to a zero-filled UTF-16 buffer, cut to size minus one.
// Returns characters written (with the terminator when all fitted), -1 when memory runs out.
int BytesToWideBuffer(UINT cp, const char* text, wchar_t* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    memset(out, 0, (size_t)size * 2);
    int len = text != nullptr ? (int)strlen(text) : 0;
    int n = len > 0 ? MultiByteToWideChar(cp, 0, text, len, nullptr, 0) : 0;
    if (n <= size - 1) {
        if (n > 0) MultiByteToWideChar(cp, 0, text, len, out, size - 1);
        return n + 1;
    }
    int chars;
    wchar_t* w = ToWide(cp, text, len, &chars);
    if (w == nullptr) return -1;
    int k = CopyWideCut(w, chars, out, size - 1);
    HeapWideFree(w);
    return k;
}

// Zero-terminated UTF-16 to a zero-filled byte buffer, cut to size minus one.
int WideToBytesBuffer(UINT cp, const wchar_t* text, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    memset(out, 0, size);
    int len = text != nullptr ? (int)wcslen(text) : 0;
    bool whole;
    int k = WideToBytesCut(cp, text, len, out, size - 1, &whole);
    return whole ? k + 1 : k;
}

// Zero-terminated byte text of one code page to another through a UTF-16 heap buffer; -1 when memory runs
// out.
int BytesToBytesBuffer(UINT from, UINT to, const char* text, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    memset(out, 0, size);
    int chars;
    wchar_t* w = ToWide(from, text, text != nullptr ? (int)strlen(text) : 0, &chars);
    if (w == nullptr) return -1;
    bool whole;
    int k = WideToBytesCut(to, w, chars, out, size - 1, &whole);
    HeapWideFree(w);
    return whole ? k + 1 : k;
}

// Counted byte text to UTF-16, at most outSize characters, no terminator.
int CharsToWide(UINT cp, const char* text, int count, wchar_t* out, int outSize) {
    if (text == nullptr || count <= 0 || out == nullptr || outSize <= 0) return 0;
    int n = MultiByteToWideChar(cp, 0, text, count, nullptr, 0);
    if (n <= outSize) return MultiByteToWideChar(cp, 0, text, count, out, outSize);
    int chars;
    wchar_t* w = ToWide(cp, text, count, &chars);
    if (w == nullptr) return 0;
    int k = CopyWideCut(w, chars, out, outSize);
    HeapWideFree(w);
    return k;
}

void MemoryMessage(HWND hwnd, const char* routine) {
    MessageShowText(hwnd, 102, routine, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

int LocaleStringToWide(const char* text, wchar_t* out, int size) {
    int r = BytesToWideBuffer(CP_ACP, text, out, size);
    return r < 0 ? 0 : r;
}

int UTF8StringToWide(const char* text, wchar_t* out, int size) {
    BytesToWideBuffer(CP_UTF8, text, out, size);
    if (out != nullptr && size > 0) out[size - 1] = 0;
    return 0;
}

void LocaleStringToUTF8String(HWND hwnd, const char* text, char* out, int size) {
    if (BytesToBytesBuffer(CP_ACP, CP_UTF8, text, out, size) < 0)
        MemoryMessage(hwnd, "LocaleStringToUTF8String");
}

int LocaleStringToUTF8Len(const char* text, char* out, int size) {
    return BytesToBytesBuffer(CP_ACP, CP_UTF8, text, out, size);
}

void UTF8StringToLocaleString(HWND hwnd, const char* text, char* out, int size) {
    if (BytesToBytesBuffer(CP_UTF8, CP_ACP, text, out, size) < 0)
        MemoryMessage(hwnd, "UTF8StringToLocaleString");
}

int UTF8StringToLocaleLen(const char* text, char* out, int size) {
    return BytesToBytesBuffer(CP_UTF8, CP_ACP, text, out, size);
}

int WideStringToLocale(HWND hwnd, const wchar_t* text, char* out, int size) {
    (void)hwnd;
    return WideToBytesBuffer(CP_ACP, text, out, size);
}

void WideStringToUTF8(const wchar_t* text, char* out, int size) {
    WideToBytesBuffer(CP_UTF8, text, out, size);
}

int LocaleCharsToWide(const char* text, int count, wchar_t* out, int outSize) {
    return CharsToWide(CP_ACP, text, count, out, outSize);
}

int UTF8CharsToWide(const char* text, int count, wchar_t* out, int outSize) {
    return CharsToWide(CP_UTF8, text, count, out, outSize);
}

int WideCharsToLocale(const wchar_t* text, int count, char* out) {
    if (text == nullptr || count <= 0 || out == nullptr) return 0;
    bool whole;
    return WideToBytesCut(CP_ACP, text, count, out, count, &whole);
}

void WideCharToUTF8(wchar_t ch, char* out, int size) {
    wchar_t text[2] = {ch, 0};
    WideStringToUTF8(text, out, size);
}

// The UTF-8 bytes of the UTF-16 character at text (a pair of surrogates is one character; a lone
// one becomes U+FFFD) into b; the UTF-16 units it takes.
int WideCharUTF8(const wchar_t* text, int64_t left, char* b, int& bytes) {
    uint32_t c = (uint16_t)text[0];
    int units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && left > 1 && (uint16_t)text[1] >= 0xDC00 &&
        (uint16_t)text[1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + ((uint16_t)text[1] - 0xDC00);
        units = 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        b[0] = (char)c;
        bytes = 1;
    } else if (c < 0x800) {
        b[0] = (char)(0xC0 | (c >> 6));
        b[1] = (char)(0x80 | (c & 0x3F));
        bytes = 2;
    } else if (c < 0x10000) {
        b[0] = (char)(0xE0 | (c >> 12));
        b[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        b[2] = (char)(0x80 | (c & 0x3F));
        bytes = 3;
    } else {
        b[0] = (char)(0xF0 | (c >> 18));
        b[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        b[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        b[3] = (char)(0x80 | (c & 0x3F));
        bytes = 4;
    }
    return units;
}

char WideCharToAscii(wchar_t ch) {
    char utf8[8];
    WideCharToUTF8(ch, utf8, sizeof utf8);
    return (utf8[0] != 0 && utf8[1] == 0 && (unsigned char)utf8[0] < 0x80) || ch == 0 ? utf8[0] : '?';
}

HWND CreateDialogWide(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC proc, LPARAM param) {
    if (IS_INTRESOURCE(templateName))
        return CreateDialogParamW(instance, MAKEINTRESOURCEW((ULONG_PTR)templateName), owner, proc, param);
    LocaleStringToWide(templateName, g_wideBuffer, kWideBufferSize);
    return CreateDialogParamW(instance, g_wideBuffer, owner, proc, param);
}

BOOL SetDlgItemTextWide(HWND dialog, int control, const char* text) {
    LocaleStringToWide(text, g_wideBuffer, kWideBufferSize);
    return SetDlgItemTextW(dialog, control, g_wideBuffer);
}

void RemoveSubstringW(wchar_t* text, const wchar_t* sub) {
    if (text == nullptr || sub == nullptr || *sub == 0) return;
    const size_t n = wcslen(sub);
    // Search again from the start: a removal can join two halves into a new occurrence.
    for (wchar_t* at = wcsstr(text, sub); at != nullptr; at = wcsstr(text, sub))
        memmove(at, at + n, (wcslen(at + n) + 1) * sizeof(wchar_t));
}

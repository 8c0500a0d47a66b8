// Whole text files: reading in one call with byte-order mark recognition, writing with marks.
#include "common/text_files.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "common/messages.h"
#include "common/sse2.h"

namespace {

const UINT kErrorBox = MB_OK | MB_ICONEXCLAMATION;          // 48
const UINT kRetryBox = MB_RETRYCANCEL | MB_ICONEXCLAMATION; // 53
const int kMsgMemory = 102;
const int kMsgCannotOpen = 107;
const int64_t kMaxText = 0x7FFFFF00; // lengths are ints; larger files count as out of memory

enum Mark { MARK_NONE, MARK_UTF16, MARK_UTF8 };

// Heap text always carries zero bytes beyond what it holds, enough to end it as byte or UTF-16 text.
void* HeapText(size_t bytes) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes + 4);
}
void HeapTextFree(void* p) {
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

void NowAsFileTime(FILETIME* ft) {
    if (ft == nullptr) return;
    SYSTEMTIME st;
    GetLocalTime(&st);
    SystemTimeToFileTime(&st, ft);
}

Mark MarkOf(const unsigned char* b) {
    if (b[0] == 0xFF && b[1] == 0xFE) return MARK_UTF16;
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return MARK_UTF8;
    return MARK_NONE;
}

int MarkLength(Mark m) {
    return m == MARK_UTF16 ? 2 : m == MARK_UTF8 ? 3 : 0;
}

bool Seek(HANDLE h, int64_t pos) {
    LARGE_INTEGER li;
    li.QuadPart = pos;
    return SetFilePointerEx(h, li, nullptr, FILE_BEGIN) != 0;
}

// Reads exactly len bytes; a short read without a system error is given the end-of-file reason.
bool ReadExact(HANDLE h, void* buf, DWORD len) {
    DWORD got = 0;
    if (!ReadFile(h, buf, len, &got, nullptr)) return false;
    if (got == len) return true;
    SetLastError(ERROR_HANDLE_EOF);
    return false;
}

// Writes exactly len bytes; a short write without a system error is given the disk-full reason.
bool WriteExact(HANDLE h, const void* buf, DWORD len) {
    DWORD put = 0;
    if (!WriteFile(h, buf, len, &put, nullptr)) return false;
    if (put == len) return true;
    SetLastError(ERROR_DISK_FULL);
    return false;
}

// Drops trailing Ctrl-Z bytes (old editors' end-of-file marker); returns the new length.
int DropCtrlZ(char* p, int len) {
    while (len > 0 && p[len - 1] == 0x1A)
        p[--len] = 0;
    return len;
}

// Byte text of code page cp to new heap UTF-16 text; returns its characters (no terminator) or -1.
int BytesToWide(UINT cp, const char* s, int len, wchar_t** out) {
    *out = nullptr;
    int n = len > 0 ? MultiByteToWideChar(cp, 0, s, len, nullptr, 0) : 0;
    auto* w = static_cast<wchar_t*>(HeapText((size_t)n * 2));
    if (w == nullptr) return -1;
    if (n > 0) MultiByteToWideChar(cp, 0, s, len, w, n);
    *out = w;
    return n;
}

// UTF-16 text to new heap byte text of code page cp; returns its bytes (no terminator) or -1.
int WideToBytes(UINT cp, const wchar_t* w, int len, char** out) {
    *out = nullptr;
    int n = len > 0 ? WideCharToMultiByte(cp, 0, w, len, nullptr, 0, nullptr, nullptr) : 0;
    auto* s = static_cast<char*>(HeapText(n));
    if (s == nullptr) return -1;
    if (n > 0) WideCharToMultiByte(cp, 0, w, len, s, n, nullptr, nullptr);
    *out = s;
    return n;
}

// Byte text of one code page to another through UTF-16; returns bytes or -1.
int BytesToBytes(UINT from, UINT to, const char* s, int len, char** out) {
    *out = nullptr;
    wchar_t* w = nullptr;
    int n = BytesToWide(from, s, len, &w);
    if (n < 0) return -1;
    int r = WideToBytes(to, w, n, out);
    HeapTextFree(w);
    return r;
}

// Converts counted text between kinds 1, 2, 3 (len in the source's units) into new heap text;
// returns the result's units without the terminator, or -1.
int ConvertCounted(int from, int to, const void* text, int len, void** out) {
    *out = nullptr;
    const UINT cpFrom = from == TEXT_UTF8 ? CP_UTF8 : CP_ACP;
    const UINT cpTo = to == TEXT_UTF8 ? CP_UTF8 : CP_ACP;
    if (to == TEXT_UTF16) return BytesToWide(cpFrom, static_cast<const char*>(text), len, (wchar_t**)out);
    if (from == TEXT_UTF16) return WideToBytes(cpTo, static_cast<const wchar_t*>(text), len, (char**)out);
    return BytesToBytes(cpFrom, cpTo, static_cast<const char*>(text), len, (char**)out);
}

bool ValidKind(int kind) {
    return kind >= TEXT_LOCALE && kind <= TEXT_UTF8;
}

// Writes a block under the file-error convention; a retry starts again where the first try started.
int WriteRetry(HWND hwnd, HANDLE h, const char* file, const void* data, DWORD bytes) {
    LARGE_INTEGER zero{}, start{};
    bool havePos = SetFilePointerEx(h, zero, &start, FILE_CURRENT) != 0;
    for (;;) {
        if (WriteExact(h, data, bytes)) return 0;
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, file, kRetryBox) != IDRETRY) return -1;
        if (havePos) Seek(h, start.QuadPart);
    }
}

// The bytes after the mark as new heap text with two zero bytes after them, len their count. Null when
// seeking or reading fails (the system's reason kept), or with noMemory when the text has no room.
char* ReadAfterMark(HANDLE h, int64_t size, Mark mark, int* len, bool* noMemory) {
    *noMemory = false;
    const int64_t rest = size - MarkLength(mark);
    if (!Seek(h, MarkLength(mark))) return nullptr;
    char* p = rest <= kMaxText ? static_cast<char*>(HeapText((size_t)rest + 2)) : nullptr;
    if (p == nullptr) {
        *noMemory = true;
        return nullptr;
    }
    *len = (int)rest;
    if (*len > 0 && !ReadExact(h, p, (DWORD)*len)) {
        DWORD err = GetLastError();
        HeapTextFree(p);
        SetLastError(err);
        return nullptr;
    }
    return p;
}

// A moveable block for n bytes of text and the two zero bytes after them (the text's own bytes are not
// cleared: they are written over); locked, *p its address. Null when memory runs out. A spare block
// (taken over: used or freed) is resized for it when it is about as large: its pages are in use already,
// where a new block's pages each cost their first use.
HGLOBAL TextBlock(size_t n, char** p, HGLOBAL spare = nullptr) {
    HGLOBAL h = nullptr;
    if (spare != nullptr) {
        const SIZE_T had = GlobalSize(spare);
        if (had / 2 <= n + 2 && n + 2 <= had + 65536) h = GlobalReAlloc(spare, n + 2, GMEM_MOVEABLE);
        if (h == nullptr) GlobalFree(spare);
    }
    if (h == nullptr) h = GlobalAlloc(GMEM_MOVEABLE, n + 2);
    if (h == nullptr) return nullptr;
    *p = static_cast<char*>(GlobalLock(h));
    (*p)[n] = (*p)[n + 1] = 0;
    return h;
}

// UTF-16 (utf16) or UTF-8 text as locale text of code page cp (UTF-8 always the process code page) in a
// new unlocked block, written there directly; its length, or -1 when memory runs out.
int MarkedToLocale(bool utf16, UINT cp, const char* p, int len, HGLOBAL* out) {
    *out = nullptr;
    const wchar_t* w = reinterpret_cast<const wchar_t*>(p);
    int wn = len / 2;
    wchar_t* wide = nullptr;
    if (!utf16) {
        cp = CP_ACP;
        wn = len > 0 ? MultiByteToWideChar(CP_UTF8, 0, p, len, nullptr, 0) : 0;
        wide = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (size_t)wn * 2 + 2));
        if (wide == nullptr) return -1;
        if (wn > 0) MultiByteToWideChar(CP_UTF8, 0, p, len, wide, wn);
        w = wide;
    }
    const int n = wn > 0 ? WideCharToMultiByte(cp, 0, w, wn, nullptr, 0, nullptr, nullptr) : 0;
    char* q = nullptr;
    HGLOBAL h = TextBlock((size_t)n, &q);
    if (h != nullptr) {
        if (n > 0) WideCharToMultiByte(cp, 0, w, wn, q, n, nullptr, nullptr);
        GlobalUnlock(h);
    }
    if (wide != nullptr) HeapFree(GetProcessHeap(), 0, wide);
    *out = h;
    return h != nullptr ? n : -1;
}

} // namespace

#if defined(__SSE2__) || defined(__i386__)
namespace {

// From i on, 16 bytes at a time: the first block with a byte of 0x80 or more, or where fewer than 16
// bytes are left.
SSE2_ENTRY int AsciiRunWide(const unsigned char* b, int i, int length) {
    for (; length - i >= 16; i += 16)
        if (_mm_movemask_epi8(_mm_loadu_si128((const __m128i*)(b + i))) != 0) break;
    return i;
}

} // namespace
#endif

int CheckUTF8Text(const void* bytes, int length, int* allAscii) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    if (allAscii != nullptr) *allAscii = 1;
    int i = 0;
    while (i < length) {
        unsigned c = b[i];
        if (c < 0x80) {
            ++i;
#if defined(__SSE2__) || defined(__i386__)
            if (g_sse2 && length - i >= 64) i = AsciiRunWide(b, i, length);
#endif
            // Plain text eight bytes at a time.
            for (uint64_t w; i + 8 <= length && (memcpy(&w, b + i, 8), (w & 0x8080808080808080ull) == 0);)
                i += 8;
            continue;
        }
        if (allAscii != nullptr) *allAscii = 0;
        int more = (c >= 0xC2 && c <= 0xDF)   ? 1
                   : (c >= 0xE0 && c <= 0xEF) ? 2
                   : (c >= 0xF0 && c <= 0xF4) ? 3
                                              : -1;
        if (more < 0 || i + more >= length) return 0; // not a lead byte, or cut short by the end
        for (int k = 1; k <= more; ++k)
            if (b[i + k] < 0x80 || b[i + k] > 0xBF) return 0;
        i += more + 1;
    }
    return 1;
}

int ReadWholeFileBytes(HWND hwnd, const char* file, int wantedKind, int* kindFound, HANDLE hFile,
                       HGLOBAL spare, FileBytes* out, FILETIME* fileTime) {
    *out = FileBytes{};
    if (kindFound != nullptr) *kindFound = 0;
    NowAsFileTime(fileTime);
    HANDLE h = hFile;
    const bool opened = (h == INVALID_HANDLE_VALUE);
    auto fail = [&](int n, UINT type) {
        MessageShowFile(hwnd, n, file, type);
        if (opened) CloseHandle(h);
        if (spare != nullptr) GlobalFree(spare);
        return -1;
    };
    if (opened && OpenForReadRetry(hwnd, file, &h) != 0) {
        if (spare != nullptr) GlobalFree(spare);
        return -1;
    }

    FILETIME written;
    if (fileTime != nullptr && GetFileTime(h, nullptr, nullptr, &written)) *fileTime = written;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return fail(MSG_FILE_READ, kErrorBox);

    Mark mark = MARK_NONE;
    if (wantedKind != TEXT_BYTES) {
        if (size.QuadPart > 2) {
            unsigned char head[3];
            if (!Seek(h, 0) || !ReadExact(h, head, 3)) return fail(MSG_FILE_READ, kErrorBox);
            mark = MarkOf(head);
        }
        if (kindFound != nullptr) *kindFound = mark == MARK_NONE ? 1 : 2;
    }
    const int64_t rest = size.QuadPart - MarkLength(mark);
    if (!Seek(h, MarkLength(mark))) return fail(MSG_FILE_READ, kErrorBox);

    char* p = nullptr;
    HGLOBAL block = rest <= kMaxText ? TextBlock((size_t)rest, &p, spare) : nullptr;
    if (rest > kMaxText && spare != nullptr) GlobalFree(spare);
    spare = nullptr;
    if (block == nullptr) {
        MessageShowText(nullptr, kMsgMemory, "ReadWholeFile", kErrorBox);
        if (opened) CloseHandle(h);
        return -1;
    }
    int len = (int)rest;
    if (len > 0 && !ReadExact(h, p, (DWORD)len)) {
        int r = fail(MSG_FILE_READ, kErrorBox); // before the unlock, which resets the last error
        GlobalUnlock(block);
        GlobalFree(block);
        return r;
    }
    if (opened) CloseHandle(h);
    out->block = block;
    out->bytes = p;
    out->length = len;
    out->mark = mark == MARK_UTF16 ? TEXT_UTF16 : mark == MARK_UTF8 ? TEXT_UTF8 : TEXT_LOCALE;
    out->wantedKind = wantedKind;
    return len;
}

int FileBytesToText(const char* file, int codePageFlag, FileBytes* in, HGLOBAL* out) {
    HGLOBAL block = in->block;
    char* p = in->bytes;
    const int rest = in->length;
    const int mark = in->mark;
    const bool bytesWanted = in->wantedKind == TEXT_BYTES;
    *in = FileBytes{};
    *out = block;
    int len = rest;
    if (!bytesWanted && mark != TEXT_UTF16) len = DropCtrlZ(p, len);
    // Plain ASCII after a UTF-8 mark is the same bytes in every locale code page.
    int ascii = 0;
    if (mark == TEXT_UTF8) CheckUTF8Text(p, len, &ascii);
    if (mark == TEXT_LOCALE || ascii) {
        GlobalUnlock(block);
        // The block ends two bytes after the text, as a converted one does.
        if (mark == TEXT_LOCALE || len == rest) return len;
        HGLOBAL shrunk = GlobalReAlloc(block, (SIZE_T)len + 2, GMEM_MOVEABLE);
        if (shrunk == nullptr) {
            MessageShowText(nullptr, kMsgMemory, file, kErrorBox);
            return -1;
        }
        *out = shrunk;
        return len;
    }

    // Marked text becomes locale text in a new block.
    HGLOBAL converted = nullptr;
    const int n =
        MarkedToLocale(mark == TEXT_UTF16, codePageFlag > 0 ? CP_THREAD_ACP : CP_ACP, p, len, &converted);
    GlobalUnlock(block);
    if (n < 0) {
        MessageShowText(nullptr, kMsgMemory, file, kErrorBox);
        return -1;
    }
    GlobalFree(block);
    *out = converted;
    return n;
}

int ReadWholeFile(HWND hwnd, const char* file, int codePageFlag, int wantedKind, int* kindFound, HANDLE hFile,
                  HGLOBAL* out, FILETIME* fileTime) {
    // The caller always gets a block to free, even after a failure.
    *out = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 2);
    if (*out == nullptr) {
        if (kindFound != nullptr) *kindFound = 0;
        NowAsFileTime(fileTime);
        MessageShowText(nullptr, kMsgMemory, "ReadWholeFile", kErrorBox);
        return -1;
    }
    FileBytes bytes;
    if (ReadWholeFileBytes(hwnd, file, wantedKind, kindFound, hFile, nullptr, &bytes, fileTime) < 0)
        return -1;
    GlobalFree(*out);
    return FileBytesToText(file, codePageFlag, &bytes, out);
}

int ReadWholeFileConvert(HWND hwnd, const char* file, int wantedKind, void** out, FILETIME* fileTime) {
    *out = nullptr;
    NowAsFileTime(fileTime);
    HANDLE h;
    if (OpenForReadRetry(hwnd, file, &h) != 0) return -1;
    // The boxes after a good open have no owner window.
    auto fail = [&](int n) {
        MessageShowFile(nullptr, n, file, kErrorBox);
        CloseHandle(h);
        return -1;
    };
    FILETIME written;
    if (fileTime != nullptr && GetFileTime(h, nullptr, nullptr, &written)) *fileTime = written;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return fail(MSG_FILE_READ);
    if (size.QuadPart == 0) {
        CloseHandle(h);
        return 0;
    }

    Mark mark = MARK_NONE;
    if (wantedKind != TEXT_BYTES && size.QuadPart > 2) {
        unsigned char head[3];
        DWORD got = 0;
        if (!ReadFile(h, head, 3, &got, nullptr) || got < 3) {
            CloseHandle(h);
            MessageShowText(nullptr, kMsgCannotOpen, file, kErrorBox);
            return -1;
        }
        mark = MarkOf(head);
    }
    int len = 0;
    bool noMemory = false;
    char* p = ReadAfterMark(h, size.QuadPart, mark, &len, &noMemory);
    if (noMemory) {
        CloseHandle(h);
        MessageShowText(nullptr, kMsgMemory, file, kErrorBox);
        return -1;
    }
    if (p == nullptr) return fail(MSG_FILE_READ);
    CloseHandle(h);
    // Ctrl-Z is a byte-text marker; dropping bytes from UTF-16 would break its characters.
    if (mark != MARK_UTF16) len = DropCtrlZ(p, len);

    // The kind the bytes are in, and whether they go to the caller as stored.
    int from = mark == MARK_UTF16 ? TEXT_UTF16 : mark == MARK_UTF8 ? TEXT_UTF8 : TEXT_LOCALE;
    bool asStored = wantedKind <= TEXT_BYTES || wantedKind > TEXT_UTF8 || from == wantedKind;
    if (!asStored && mark == MARK_NONE) {
        if (wantedKind == TEXT_LOCALE)
            asStored = true;
        else if (CheckUTF8Text(p, len, nullptr) == 1)
            from = TEXT_UTF8;
        asStored = asStored || from == wantedKind;
    }
    if (asStored) {
        if (len == 0) { // a mark with nothing after it
            HeapTextFree(p);
            return 0;
        }
        *out = p;
        return wantedKind == TEXT_UTF16 ? len / 2 : len;
    }
    void* converted = nullptr;
    int n = ConvertCounted(from, wantedKind, p, from == TEXT_UTF16 ? len / 2 : len, &converted);
    HeapTextFree(p);
    if (n < 0) {
        MessageShowText(nullptr, kMsgMemory, file, kErrorBox);
        return -1;
    }
    *out = converted;
    return n + 1; // the converter's count, with the terminating zero
}

void FreeTextBuffer(void** text) {
    if (text == nullptr || *text == nullptr) return;
    HeapTextFree(*text);
    *text = nullptr;
}

int ReadWholeFileMB(HWND hwnd, const char* file, HANDLE hFile, int wantedKind, void** out, int* kindFound) {
    *out = nullptr;
    int found = wantedKind;
    if (kindFound != nullptr) *kindFound = found;
    HANDLE h = hFile;
    const bool opened = (h == INVALID_HANDLE_VALUE);
    if (opened && OpenForReadRetry(hwnd, file, &h) != 0) return -1;
    auto fail = [&](int n) {
        MessageShowFile(hwnd, n, file, kErrorBox);
        if (opened) CloseHandle(h);
        return -1;
    };
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return fail(MSG_FILE_READ);
    Mark mark = MARK_NONE;
    if (wantedKind > 0 && size.QuadPart > 2) {
        unsigned char head[3];
        if (!Seek(h, 0) || !ReadExact(h, head, 3)) return fail(MSG_FILE_READ);
        mark = MarkOf(head);
        found = mark == MARK_UTF16 ? TEXT_UTF16 : mark == MARK_UTF8 ? TEXT_UTF8 : TEXT_LOCALE;
    }
    if (kindFound != nullptr) *kindFound = found;
    int len = 0;
    bool noMemory = false;
    char* p = ReadAfterMark(h, size.QuadPart, mark, &len, &noMemory);
    if (noMemory) {
        if (opened) CloseHandle(h);
        MessageShowText(hwnd, kMsgMemory, "ReadWholeFileMB", kErrorBox);
        return -1;
    }
    if (p == nullptr) return fail(MSG_FILE_READ);
    if (opened) CloseHandle(h);
    if (found == TEXT_LOCALE) len = DropCtrlZ(p, len);

    if (found == wantedKind || !ValidKind(wantedKind)) {
        *out = p;
        return found == TEXT_UTF16 ? len / 2 : len;
    }
    void* converted = nullptr;
    int n = ConvertStringEncoding(hwnd, found, wantedKind, p, &converted);
    HeapTextFree(p);
    if (n <= 0) {
        // Both kinds are valid here, so only memory can have failed.
        MessageShowText(hwnd, kMsgMemory, "ReadWholeFileMB", kErrorBox);
        return -1;
    }
    *out = converted;
    return n;
}

int ConvertStringEncoding(HWND hwnd, int fromKind, int toKind, const void* text, void** out) {
    (void)hwnd;
    *out = nullptr;
    if (fromKind == toKind || !ValidKind(fromKind) || !ValidKind(toKind) || text == nullptr) return -1;
    int len = fromKind == TEXT_UTF16 ? (int)wcslen(static_cast<const wchar_t*>(text))
                                     : (int)strlen(static_cast<const char*>(text));
    int n = ConvertCounted(fromKind, toKind, text, len, out);
    return n < 0 ? -1 : n + 1;
}

int WriteTextMark(HWND hwnd, const char* file, int kind, HANDLE hFile) {
    static const unsigned char utf16[] = {0xFF, 0xFE};
    static const unsigned char utf8[] = {0xEF, 0xBB, 0xBF};
    if (kind != TEXT_UTF16 && kind != TEXT_UTF8) return 0;
    const void* mark = kind == TEXT_UTF16 ? (const void*)utf16 : (const void*)utf8;
    const DWORD len = kind == TEXT_UTF16 ? 2 : 3;
    for (;;) {
        if (Seek(hFile, 0) && WriteExact(hFile, mark, len)) return 0;
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, file, kRetryBox) != IDRETRY) {
            CloseHandle(hFile);
            return -1;
        }
    }
}

int CreateTextFile(HWND hwnd, const char* file, int kind, DWORD shareMode, HANDLE* out) {
    *out = INVALID_HANDLE_VALUE;
    HANDLE h;
    for (;;) {
        h = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, file, kRetryBox) != IDRETRY) return -1;
    }
    if (WriteTextMark(hwnd, file, kind, h) != 0) return -1;
    *out = h;
    return 0;
}

int WriteTextMB(HWND hwnd, HANDLE hFile, const char* file, int textKind, int fileKind, const void* text,
                int count) {
    if (textKind == fileKind) {
        if (count <= 0) return 0;
        DWORD bytes = (DWORD)count * (textKind == TEXT_UTF16 ? 2 : 1);
        return WriteRetry(hwnd, hFile, file, text, bytes);
    }
    void* converted = nullptr;
    int n = ConvertStringEncoding(hwnd, textKind, fileKind, text, &converted);
    if (n <= 0) {
        // With valid kinds a failed conversion is out of memory, which the operator is told.
        if (ValidKind(textKind) && ValidKind(fileKind) && text != nullptr)
            MessageShowText(hwnd, kMsgMemory, "WriteTextMB", kErrorBox);
        return -1;
    }
    DWORD bytes = (DWORD)(n - 1) * (fileKind == TEXT_UTF16 ? 2 : 1);
    int r = bytes > 0 ? WriteRetry(hwnd, hFile, file, converted, bytes) : 0;
    FreeTextBuffer(&converted);
    return r;
}

int WriteWholeFileMB(HWND hwnd, const char* file, int textKind, const void* text, int count, int fileKind) {
    if (hwnd == nullptr) hwnd = GetFocus();
    HANDLE h;
    if (CreateTextFile(hwnd, file, fileKind, 0, &h) != 0) return -1;
    auto retry = [&](int n) {
        if (MessageShowFile(hwnd, n, file, kRetryBox) == IDRETRY) return true;
        CloseHandle(h);
        return false;
    };
    if (WriteTextMB(hwnd, h, file, textKind, fileKind, text, count) != 0) {
        CloseHandle(h);
        return -1;
    }
    while (!SetEndOfFile(h))
        if (!retry(MSG_FILE_WRITE)) return -1;
    while (!FlushFileBuffers(h))
        if (!retry(MSG_FILE_FLUSH)) return -1;
    if (!CloseHandle(h)) {
        MessageShowFile(hwnd, MSG_FILE_CLOSE, file, kErrorBox);
        return -1;
    }
    return 0;
}

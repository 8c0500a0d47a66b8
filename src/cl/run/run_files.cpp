// Run-context file services of the CL engine.
#include "cl/run/run_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "cl/run/cl_messages.h"
#include "common/file_bytes.h"
#include "common/messages.h"

namespace {

const BYTE kMarkUTF16[2] = {0xFF, 0xFE};
const BYTE kMarkUTF8[3] = {0xEF, 0xBB, 0xBF};

// A failed file operation: the system's reason, the run message and the file in a Retry/Cancel box
// under the run's title. Returns true when the user asked to retry; background runs give up at once.
bool AskRetry(clvars* run, int n, const char* label, const char* name) {
    DWORD err = GetLastError();
    char title[CL_TITLE_SIZE];
    RunTitleCL(run, n, label, title);
    SetLastError(err);
    char text[CL_FILE_ERROR_SIZE];
    RunFileErrorText(run, n, name, text);
    if (run == nullptr || run->nBackground > 0) return false;
    return ShowMessageBox(RunBoxOwner(run), text, title, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

// Writes all the bytes; nothing to write needs no call.
bool WriteAll(HANDLE h, const void* data, DWORD bytes) {
    return bytes == 0 || WriteAllBytes(h, data, bytes);
}

UINT CodePage(int kind) {
    return kind == TEXT_UTF8 ? CP_UTF8 : CP_ACP;
}

// Narrow text of one code page to UTF-16 into a heap block (count characters, plus a zero).
wchar_t* ToWideHeap(UINT cp, const char* text, int length, int* count) {
    int need = length > 0 ? MultiByteToWideChar(cp, 0, text, length, nullptr, 0) : 0;
    wchar_t* w = static_cast<wchar_t*>(malloc(((size_t)need + 1) * sizeof(wchar_t)));
    if (w == nullptr) return nullptr;
    if (need > 0) MultiByteToWideChar(cp, 0, text, length, w, need);
    w[need] = 0;
    *count = need;
    return w;
}

char* FromWideHeap(UINT cp, const wchar_t* text, int length, int* count) {
    int need = length > 0 ? WideCharToMultiByte(cp, 0, text, length, nullptr, 0, nullptr, nullptr) : 0;
    char* s = static_cast<char*>(malloc((size_t)need + 2));
    if (s == nullptr) return nullptr;
    if (need > 0) WideCharToMultiByte(cp, 0, text, length, s, need, nullptr, nullptr);
    s[need] = 0;
    s[need + 1] = 0;
    *count = need;
    return s;
}

int OpenWithRetry(clvars* run, const char* name, DWORD access, DWORD share, DWORD disposition, int n,
                  const char* label, HANDLE* out) {
    *out = INVALID_HANDLE_VALUE;
    for (;;) {
        HANDLE h = CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            *out = h;
            return 0;
        }
        if (!AskRetry(run, n, label, name)) return -1;
    }
}

} // namespace

int RunWriteMark(clvars* run, const char* name, int kind, HANDLE* handle) {
    const BYTE* mark = kind == TEXT_UTF16 ? kMarkUTF16 : kind == TEXT_UTF8 ? kMarkUTF8 : nullptr;
    DWORD bytes = kind == TEXT_UTF16 ? 2 : kind == TEXT_UTF8 ? 3 : 0;
    for (;;) {
        SetFilePointer(*handle, 0, nullptr, FILE_BEGIN);
        if (mark == nullptr || WriteAll(*handle, mark, bytes)) return 0;
        if (!AskRetry(run, RUN_MSG_WRITE, "File Error", name)) {
            CloseHandle(*handle);
            *handle = INVALID_HANDLE_VALUE;
            return -1;
        }
    }
}

int RunCreateFile(clvars* run, const char* name, int kind, DWORD share, HANDLE* out) {
    if (OpenWithRetry(run, name, GENERIC_READ | GENERIC_WRITE, share, CREATE_ALWAYS, RUN_MSG_WRITE,
                      "File Error", out) != 0)
        return -1;
    return RunWriteMark(run, name, kind, out);
}

int RunOpenAppend(clvars* run, const char* name, int kind, DWORD share, HANDLE* out) {
    if (OpenWithRetry(run, name, GENERIC_READ | GENERIC_WRITE, share, OPEN_ALWAYS, RUN_MSG_WRITE,
                      "File Error", out) != 0)
        return -1;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(*out, &size) && size.QuadPart == 0) {
        if (RunWriteMark(run, name, kind, out) != 0) return -1;
    }
    SetFilePointer(*out, 0, nullptr, FILE_END);
    return 0;
}

int RunOpenRead(clvars* run, const char* name, HANDLE* out) {
    return OpenWithRetry(run, name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                         RUN_MSG_READ, "File error number", out);
}

int RunOpenUpdate(clvars* run, const char* name, HANDLE* out) {
    return OpenWithRetry(run, name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, RUN_MSG_WRITE,
                         "File error number", out);
}

int RunWriteText(clvars* run, HANDLE handle, const char* name, int textKind, int fileKind, const void* text,
                 int length) {
    if (text == nullptr) return 0;
    if (length < 0)
        length = textKind == TEXT_UTF16 ? (int)wcslen(static_cast<const wchar_t*>(text))
                                        : (int)strlen(static_cast<const char*>(text));

    // Short texts are converted in fixed buffers; longer ones on the heap, freed at once.
    wchar_t wideFixed[2501];
    char narrowFixed[5001];
    wchar_t* wideHeap = nullptr;
    char* narrowHeap = nullptr;
    const void* out = text;
    DWORD bytes = (DWORD)length * (textKind == TEXT_UTF16 ? 2 : 1);
    bool noMemory = false;

    if (textKind != fileKind) {
        const wchar_t* wide = nullptr;
        int wideCount = 0;
        if (textKind == TEXT_UTF16) {
            wide = static_cast<const wchar_t*>(text);
            wideCount = length;
        } else {
            const char* narrow = static_cast<const char*>(text);
            UINT cp = CodePage(textKind);
            int need = length > 0 ? MultiByteToWideChar(cp, 0, narrow, length, nullptr, 0) : 0;
            if (need <= 2500) {
                if (need > 0) MultiByteToWideChar(cp, 0, narrow, length, wideFixed, need);
                wide = wideFixed;
                wideCount = need;
            } else {
                wideHeap = ToWideHeap(cp, narrow, length, &wideCount);
                wide = wideHeap;
                noMemory = wideHeap == nullptr;
            }
        }
        if (!noMemory) {
            if (fileKind == TEXT_UTF16) {
                out = wide;
                bytes = (DWORD)wideCount * 2;
            } else {
                UINT cp = CodePage(fileKind);
                int need = wideCount > 0
                               ? WideCharToMultiByte(cp, 0, wide, wideCount, nullptr, 0, nullptr, nullptr)
                               : 0;
                if (need < 5000) {
                    if (need > 0)
                        WideCharToMultiByte(cp, 0, wide, wideCount, narrowFixed, need, nullptr, nullptr);
                    out = narrowFixed;
                    bytes = (DWORD)need;
                } else {
                    int count = 0;
                    narrowHeap = FromWideHeap(cp, wide, wideCount, &count);
                    out = narrowHeap;
                    bytes = (DWORD)count;
                    noMemory = narrowHeap == nullptr;
                }
            }
        }
    }
    int result = 0;
    if (noMemory) {
        RunErrorMessage(run, RUN_MSG_RESOURCE, name);
        result = -1;
    } else {
        while (!WriteAll(handle, out, bytes)) {
            if (!AskRetry(run, RUN_MSG_WRITE, "File Error", name)) {
                result = -1;
                break;
            }
        }
    }
    free(wideHeap);
    free(narrowHeap);
    return result;
}

int RunWriteFileCL(clvars* run, const char* name, int fileKind, const char* text, int length) {
    HANDLE h = INVALID_HANDLE_VALUE;
    if (RunCreateFile(run, name, fileKind, 0, &h) != 0) return -1;
    int result = RunWriteText(run, h, name, TEXT_LOCALE, fileKind, text, length);
    if (result == 0) {
        SetEndOfFile(h);
        if (run != nullptr && run->bInfo) FlushFileBuffers(h);
    }
    CloseHandle(h);
    return result;
}

int ReadWholeFileCL(clvars* run, const char* name, int wanted, void** out) {
    *out = nullptr;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (RunOpenRead(run, name, &h) != 0) return -1;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
        RunSystemError(run, RUN_MSG_READ, name);
        CloseHandle(h);
        return -1;
    }
    if (size.QuadPart > 0x7FFFFFF0) {
        // The reason is ours, not the system's: shown where the system's reason goes.
        char title[CL_TITLE_SIZE];
        RunTitleCL(run, RUN_MSG_READ, "File error number", title);
        char message[501];
        RunMessageText(run, RUN_MSG_READ, message, sizeof message);
        const char* reason = "larger than 2 GB: not supported";
        if (run != nullptr) {
            RunListLine(run, LIST_MESSAGE, reason);
            RunListLine(run, LIST_MESSAGE, message);
            RunListLine(run, LIST_MESSAGE, name);
        }
        if (run != nullptr && run->nBackground <= 0) {
            std::string box = std::string(reason) + "\r\n" + message + "\r\n" + name;
            ShowMessageBox(RunBoxOwner(run), box.c_str(), title, MB_OK | MB_ICONEXCLAMATION);
        }
        CloseHandle(h);
        return -1;
    }
    if (size.QuadPart == 0) {
        CloseHandle(h);
        return 0;
    }
    DWORD total = (DWORD)size.QuadPart;

    // The mark decides the conversion; a UTF-16 file keeps its 0x1A bytes, which may be half a character.
    BYTE head[3] = {0, 0, 0};
    DWORD got = 0;
    DWORD skip = 0;
    int found = TEXT_LOCALE;
    if (wanted != 0 && total > 2) {
        if (!ReadUpTo(h, head, 3, &got) || got != 3) {
            RunSystemError(run, RUN_MSG_READ, name);
            CloseHandle(h);
            return -1;
        }
        if (head[0] == 0xFF && head[1] == 0xFE) {
            found = TEXT_UTF16;
            skip = 2;
        } else if (head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
            found = TEXT_UTF8;
            skip = 3;
        }
    }
    DWORD rest = total - skip;
    BYTE* block = static_cast<BYTE*>(malloc((size_t)rest + 2));
    if (block == nullptr) {
        RunErrorMessage(run, RUN_MSG_RESOURCE, name);
        CloseHandle(h);
        return -1;
    }
    SetFilePointer(h, (LONG)skip, nullptr, FILE_BEGIN);
    if (!ReadUpTo(h, block, rest, &got) || got != rest) {
        RunSystemError(run, RUN_MSG_READ, name);
        free(block);
        CloseHandle(h);
        return -1;
    }
    CloseHandle(h);
    if (found != TEXT_UTF16)
        while (rest > 0 && block[rest - 1] == 26)
            --rest;
    block[rest] = 0;
    block[rest + 1] = 0;

    if (wanted <= 0) {
        *out = block;
        return (int)rest;
    }
    // Conversion codes: 1 locale to UTF-16, 2 UTF-16 to locale, 3 UTF-8 to locale, 4 locale to UTF-8,
    // 5 UTF-16 to UTF-8, 6 UTF-8 to UTF-16; 0 as stored.
    int code = 0;
    if (found == TEXT_UTF16) {
        code = wanted == TEXT_LOCALE ? 2 : wanted == TEXT_UTF8 ? 5 : 0;
    } else if (found == TEXT_UTF8) {
        code = wanted == TEXT_LOCALE ? 3 : wanted == TEXT_UTF16 ? 6 : 0;
    } else if (wanted == TEXT_UTF16) {
        code = CheckUTF8Text(block, (int)rest, nullptr) == 1 ? 6 : 1;
    } else if (wanted == TEXT_UTF8) {
        code = CheckUTF8Text(block, (int)rest, nullptr) == 1 ? 0 : 4;
    }
    if (code == 0) {
        *out = block;
        return found == TEXT_UTF16 && wanted == TEXT_UTF16 ? (int)(rest / 2) : (int)rest;
    }
    if (run != nullptr && run->bInfo) RunListLong(run, LIST_NORMAL, "File conversion code", code);

    int count = 0;
    void* converted = nullptr;
    const char* bytes = reinterpret_cast<const char*>(block);
    if (code == 1 || code == 6) {
        converted = ToWideHeap(code == 6 ? CP_UTF8 : CP_ACP, bytes, (int)rest, &count);
    } else if (code == 2 || code == 5) {
        converted = FromWideHeap(code == 5 ? CP_UTF8 : CP_ACP, reinterpret_cast<const wchar_t*>(block),
                                 (int)(rest / 2), &count);
    } else {
        int wideCount = 0;
        wchar_t* wide = ToWideHeap(code == 3 ? CP_UTF8 : CP_ACP, bytes, (int)rest, &wideCount);
        if (wide != nullptr) {
            converted = FromWideHeap(code == 3 ? CP_ACP : CP_UTF8, wide, wideCount, &count);
            free(wide);
        }
    }
    free(block);
    if (converted == nullptr) {
        RunErrorMessage(run, RUN_MSG_RESOURCE, name);
        return -1;
    }
    *out = converted;
    return count + 1;
}

namespace {

template <typename Ch> int TextFault(const char* name, const Ch* text, int length, char* out, int size) {
    if (text == nullptr) return 0;
    if (length > 0 && text[length - 1] == 0) --length;
    int at = 0;
    while (at < length && text[at] != 0)
        ++at;
    if (at >= length) return 0;
    BYTE head[512];
    DWORD got = 0;
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        if (!ReadFile(h, head, sizeof head, &got, nullptr)) got = 0;
        CloseHandle(h);
    }
    int even = 0, odd = 0;
    for (DWORD i = 0; i + 1 < got; i += 2) {
        even += head[i] == 0;
        odd += head[i + 1] == 0;
    }
    const int pairs = (int)got / 2;
    const char* encoding = nullptr;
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

int RunFileExists(const char* path) {
    if (path == nullptr || *path == 0) return 0;
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

namespace {
template <typename Ch> int NextLine(const Ch* text, int length, int* position, Ch* buffer, int size) {
    for (int i = 0; i < size; ++i)
        buffer[i] = (Ch)' ';
    int pos = *position;
    if (text == nullptr || pos < 0 || pos >= length) return -1;
    int copied = 0;
    while (pos < length) {
        Ch c = text[pos];
        if (c == 0) {
            *position = pos;
            return copied > 0 ? copied : -1;
        }
        if (c == (Ch)'\r' || c == (Ch)'\n') {
            while (pos < length && (text[pos] == (Ch)'\r' || text[pos] == (Ch)'\n'))
                ++pos;
            *position = pos;
            return copied;
        }
        if (copied < size) buffer[copied++] = c;
        ++pos;
    }
    *position = pos;
    return copied > 0 ? copied : -1;
}
} // namespace

int RunNextLine(const char* text, int length, int* position, char* buffer, int size) {
    return NextLine(text, length, position, buffer, size);
}

int RunNextLineW(const wchar_t* text, int length, int* position, wchar_t* buffer, int size) {
    return NextLine(text, length, position, buffer, size);
}

int RunTextToWide(clvars* run, const char* text, int count, wchar_t* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    memset(buffer, 0, (size_t)size * sizeof(wchar_t));
    if (text == nullptr || count <= 0) return 0;
    UINT cp = run != nullptr && run->bUnitext ? CP_UTF8 : CP_ACP;
    int need = MultiByteToWideChar(cp, 0, text, count, nullptr, 0);
    if (need <= 0) return 0;
    if (need < size) return MultiByteToWideChar(cp, 0, text, count, buffer, size - 1);
    int got = 0;
    wchar_t* wide = ToWideHeap(cp, text, count, &got);
    if (wide == nullptr) return 0;
    wmemcpy(buffer, wide, (size_t)size - 1);
    free(wide);
    return size - 1;
}

int RunStringToWide(clvars* run, const char* text, wchar_t* buffer, int size) {
    return RunTextToWide(run, text, text != nullptr ? (int)strlen(text) : 0, buffer, size);
}

void FreeHeapCL(HWND, void** pointer) {
    if (pointer == nullptr || *pointer == nullptr) return;
    free(*pointer);
    *pointer = nullptr;
}

BYTE TextXorCL(const char* text) {
    BYTE x = 0;
    if (text != nullptr)
        for (const char* p = text; *p; ++p)
            x ^= (BYTE)*p;
    return x;
}

int LoadBitmapFileCL(HWND, const char* name, HDC hdc, HBITMAP* bitmap, int* width, int* height) {
    *bitmap = nullptr;
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size{};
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
    DWORD offBits = 0;
    memcpy(&offBits, data + 10, 4);
    if (offBits < 14 + sizeof(BITMAPINFOHEADER) || offBits > total) {
        free(data);
        return -1;
    }
    const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(data + 14);
    HBITMAP bmp = CreateDIBitmap(hdc, &info->bmiHeader, CBM_INIT, data + offBits, info, DIB_RGB_COLORS);
    if (width != nullptr) *width = info->bmiHeader.biWidth;
    if (height != nullptr) *height = info->bmiHeader.biHeight;
    free(data);
    if (bmp == nullptr) return -1;
    *bitmap = bmp;
    return 0;
}

int32_t SwapLongWords(int32_t value) {
    uint32_t v = (uint32_t)value;
    return (int32_t)((v << 16) | (v >> 16));
}

int32_t WordsToLong(int16_t high, int16_t low) {
    return (int32_t)(((uint32_t)(uint16_t)high << 16) | (uint16_t)low);
}

void LongToWords(int32_t value, int16_t* words) {
    words[0] = (int16_t)((uint32_t)value >> 16);
    words[1] = (int16_t)((uint32_t)value & 0xFFFF);
}

double WordsToDouble(const int16_t* words) {
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = (bits << 16) | (uint16_t)words[i];
    double d;
    memcpy(&d, &bits, 8);
    return d;
}

void DoubleToWords(uint64_t bits, int16_t* words) {
    for (int i = 3; i >= 0; --i) {
        words[i] = (int16_t)(bits & 0xFFFF);
        bits >>= 16;
    }
}

namespace {
int32_t Get32(const BYTE* p, int off) {
    int32_t v;
    memcpy(&v, p + off, 4);
    return v;
}
int16_t Get16(const BYTE* p, int off) {
    int16_t v;
    memcpy(&v, p + off, 2);
    return v;
}
void Put32(BYTE* p, int off, int32_t v) {
    memcpy(p + off, &v, 4);
}
void Put16(BYTE* p, int off, int16_t v) {
    memcpy(p + off, &v, 2);
}

// Six characters without trailing blanks and dots, zero-padded to eight.
void StageName(const BYTE* from, BYTE* to) {
    int len = 6;
    while (len > 0 && (from[len - 1] == ' ' || from[len - 1] == '.'))
        --len;
    memset(to, 0, 8);
    memcpy(to, from, (size_t)len);
}
} // namespace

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
        Put32(n, f[0], Get32(o, f[1]));
    static const int kWiden[][2] = {{52, 278}, {64, 290}, {72, 292}, {84, 282}};
    for (const auto& f : kWiden)
        Put32(n, f[0], Get16(o, f[1]));
    static const int k16[][2] = {{100, 256}, {102, 276}, {104, 304}, {106, 382}, {108, 306},
                                 {110, 36},  {112, 288}, {114, 378}, {116, 380}, {118, 388},
                                 {120, 412}, {122, 416}, {124, 470}, {182, 280}};
    for (const auto& f : k16)
        Put16(n, f[0], Get16(o, f[1]));
    memcpy(n + 126, o + 418, 52);
}

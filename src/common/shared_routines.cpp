// Small routines shared by several subsystems.
#include "common/shared_routines.h"

#include <cstring>
#include <vector>

#include "common/ads.h"
#include "common/numbers.h"

// Small helpers that work independently of each other; the one value kept between calls is
// hinstConvert, which SetConvertInstance fills. The CSV readers share one template and move the
// caller's position forward, so a line is read by repeated calls with the same position variable.
// ValidDataColumn reads the project through lpads, which must be set before the call.
// LoadBitmapFile reads and checks a whole file, then hands the caller a bitmap to delete.
HINSTANCE hinstConvert = nullptr;

namespace {

constexpr int LONG_RECORD_COLUMNS = 350000;

// One CSV field from the position; the position ends past the ending comma or at the end.
template <typename Ch> int CSVField(const Ch* line, int* position, int last, Ch* field, int size) {
    int i = *position;
    int n = 0;
    bool taken = false, quoted = false;
    // last is the highest index that may be read; a zero ends the line earlier.
    auto more = [&](int k) { return k <= last && line[k] != 0; };
    while (more(i)) {
        Ch c = line[i];
        if (c == ' ' && !taken) {
            i++;
            continue;
        }
        if (c == '"') {
            if (!quoted) {
                quoted = true;
                i++;
                continue;
            }
            // Inside quotes a doubled quote stands for one character, while a single one closes
            // the quoting: "a""b" gives a"b.
            if (more(i + 1) && line[i + 1] == '"') {
                if (n < size - 1) field[n++] = '"';
                taken = true;
                i += 2;
                continue;
            }
            quoted = false;
            i++;
            continue;
        }
        // A comma inside quotes is text, so "1,5",2 gives 1,5 and then 2.
        if (c == ',' && !quoted) {
            i++;
            break;
        }
        // Characters beyond size - 1 are dropped but still passed over, so the next call starts at
        // the next field.
        if (n < size - 1) field[n++] = c;
        taken = true;
        i++;
    }
    *position = i;
    if (size > 0) field[n] = 0;
    while (n > 0 && field[n - 1] == ' ')
        field[--n] = 0;
    return n;
}

} // namespace

int CSVGetField(HWND, const char* line, int* position, char* field, int size) {
    return CSVField(line, position, INT32_MAX, field, size);
}

void CSVGetFieldW(HWND, const wchar_t* line, int* position, int last, wchar_t* field, int size) {
    CSVField(line, position, last, field, size);
}

void CopyTextTail(char* field, int size, const char* text) {
    if (size <= 0) return;
    memset(field, 0, size);
    size_t len = strlen(text);
    if (len < static_cast<size_t>(size)) {
        memcpy(field, text, len);
    } else {
        memcpy(field, text + len - (size - 1), size - 1);
    }
}

// XORs each byte into one of four byte positions in turn: "abcd" gives 0x64636261, and a fifth
// character falls on the first again. The unsigned cast keeps bytes from 0x80 up out of the higher
// positions.
uint32_t TextHash(const char* text) {
    uint32_t hash = 0;
    for (int i = 0; text[i] != 0; i++)
        hash ^= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * (i % 4));
    return hash;
}

uint32_t TextHashTicks(const char* text) {
    return TextHash(text) ^ GetTickCount();
}

int PairCount(int n) {
    // The product needs 64 bits: for n = 50000 it is 2499950000, though the halved result fits an
    // int.
    return static_cast<int>(static_cast<int64_t>(n) * (n - 1) / 2);
}

// Numbers the unordered pairs of 1 to n from 1, row by row; 0 means no such pair. For n = 4, (2,3)
// and (3,2) both give 3 + 6 - 2 - 3 = 4, after (1,2), (1,3) and (1,4).
int PairNumber(int n, int b, int c) {
    if (n < 2 || b < 1 || b > n || c < 1 || c > n || b == c) return 0;
    int s = b < c ? b : c;
    int t = b < c ? c : b;
    return t + PairCount(n) - s - PairCount(n - s + 1);
}

// Returns 0 with a bitmap, or -1 with a null bitmap and zero sizes. The height is negative for a
// top-down image.
int LoadBitmapFile(const char* file, HDC hdc, HBITMAP* bitmap, int* width, int* height) {
    *bitmap = nullptr;
    *width = 0;
    *height = 0;
    HANDLE h = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    int result = -1;
    DWORD got = 0;
    BITMAPFILEHEADER bfh;
    LARGE_INTEGER fileSize;
    if (GetFileSizeEx(h, &fileSize) && ReadFile(h, &bfh, sizeof(bfh), &got, nullptr) && got == sizeof(bfh)) {
        // The info header and colour table lie between the file header and the bits.
        int64_t headerSize = static_cast<int64_t>(bfh.bfOffBits) - static_cast<int64_t>(sizeof(bfh));
        int64_t bitsSize = fileSize.QuadPart - bfh.bfOffBits;
        // These limits come before the allocations and keep both sizes within a DWORD.
        if (headerSize >= static_cast<int64_t>(sizeof(BITMAPINFOHEADER)) && headerSize < 0x100000 &&
            bitsSize > 0 && bitsSize < 0x40000000) {
            std::vector<BYTE> info(headerSize);
            std::vector<BYTE> bits(bitsSize);
            if (ReadFile(h, info.data(), static_cast<DWORD>(headerSize), &got, nullptr) &&
                got == headerSize && ReadFile(h, bits.data(), static_cast<DWORD>(bitsSize), &got, nullptr) &&
                got == bitsSize) {
                auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
                const BITMAPINFOHEADER& bih = bmi->bmiHeader;
                *width = bih.biWidth;
                *height = bih.biHeight;
                // The header must not promise more colours or bits than the file holds.
                int64_t colours = bih.biClrUsed;
                // A zero count means the full table, 256 colours at 8 bits.
                if (colours == 0 && bih.biBitCount <= 8) colours = int64_t(1) << bih.biBitCount;
                if (bih.biCompression == BI_BITFIELDS) colours += 3;
                // Rows are padded to 4 bytes: 5 pixels of 24 bits take 16 bytes, not 15.
                int64_t rowBytes = ((static_cast<int64_t>(bih.biWidth) * bih.biBitCount + 31) / 32) * 4;
                int64_t rows = bih.biHeight < 0 ? -static_cast<int64_t>(bih.biHeight) : bih.biHeight;
                bool fits = bih.biSize >= sizeof(BITMAPINFOHEADER) && bih.biSize + colours * 4 <= headerSize;
                if (fits && (bih.biCompression == BI_RGB || bih.biCompression == BI_BITFIELDS))
                    fits = bih.biWidth > 0 && rowBytes * rows <= bitsSize;
                if (fits) {
                    *bitmap =
                        CreateDIBitmap(hdc, &bmi->bmiHeader, CBM_INIT, bits.data(), bmi, DIB_RGB_COLORS);
                    if (*bitmap != nullptr) result = 0;
                }
            }
        }
    }
    CloseHandle(h);
    if (result != 0) {
        *width = 0;
        *height = 0;
    }
    return result;
}

// Returns -1, not 1, for a valid column; columns count from 1.
int ValidDataColumn(int column) {
    int last = lpads->cSwitch[11] == 'S' ? LONG_RECORD_COLUMNS : lpads->nRecordLength;
    return column >= 1 && column <= last ? -1 : 0;
}

void SetConvertInstance(HINSTANCE hinst) {
    hinstConvert = hinst;
}

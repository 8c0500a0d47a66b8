// Bitmap files.
#include "common/bitmaps.h"

#include <cstdint>
#include <vector>

// Reads a .bmp file in three steps, file header, info header with colour table, then pixel bits,
// and turns them into a device-dependent bitmap. Sizes taken from the file are checked before
// memory is allocated and again before GDI reads the buffers. On success it returns 0 and the
// caller owns the bitmap; on failure it returns -1 with a null bitmap and zero sizes.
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
        // Bounds both allocations: at least a 40-byte info header but under 1 MiB, and between 1
        // byte and just under 1 GiB of bits.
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
                // A zero count means a full palette at 8 bits or fewer, so 4 bits per pixel gives
                // 16 entries.
                if (colours == 0 && bih.biBitCount <= 8) colours = int64_t(1) << bih.biBitCount;
                if (bih.biCompression == BI_BITFIELDS) colours += 3;
                // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, which round up to
                // 32 bytes.
                int64_t rowBytes = ((static_cast<int64_t>(bih.biWidth) * bih.biBitCount + 31) / 32) * 4;
                // A negative height marks a top-down image, so the row count is its magnitude.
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
    // The sizes were stored before the checks, so a late failure has to clear them again.
    if (result != 0) {
        *width = 0;
        *height = 0;
    }
    return result;
}

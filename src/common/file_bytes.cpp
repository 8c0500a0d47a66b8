// Whole-buffer reads and writes on an open file handle.
#include "common/file_bytes.h"

namespace {

bool SeekTo(HANDLE h, int64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0;
}

} // namespace

bool WriteAllBytes(HANDLE h, const void* data, DWORD bytes) {
    return WriteOnBytes(h, &data, &bytes);
}

bool WriteOnBytes(HANDLE h, const void** data, DWORD* bytes) {
    // A short write (a full disk) is followed by another, which fails with the system's reason.
    while (*bytes > 0) {
        DWORD written = 0;
        if (!WriteFile(h, *data, *bytes, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        *data = static_cast<const BYTE*>(*data) + written;
        *bytes -= written;
    }
    return true;
}

bool WriteAllBytes(HANDLE h, const std::string& bytes) {
    return WriteAllBytes(h, bytes.data(), (DWORD)bytes.size());
}

bool WriteAllBytesAt(HANDLE h, int64_t offset, const void* data, DWORD bytes) {
    return SeekTo(h, offset) && WriteAllBytes(h, data, bytes);
}

bool ReadUpTo(HANDLE h, void* data, DWORD bytes, DWORD* got) {
    *got = 0;
    BYTE* p = static_cast<BYTE*>(data);
    while (*got < bytes) {
        DWORD n = 0;
        if (!ReadFile(h, p + *got, bytes - *got, &n, nullptr)) return false;
        if (n == 0) break;
        *got += n;
    }
    return true;
}

bool ReadUpToAt(HANDLE h, int64_t offset, void* data, DWORD bytes, DWORD* got) {
    *got = 0;
    return SeekTo(h, offset) && ReadUpTo(h, data, bytes, got);
}

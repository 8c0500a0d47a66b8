// Side files of a session. The serial number file hands out serials to several running copies
// under a lock on its first 50 bytes.
#include "records/side_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "common/fault_messages.h"
#include "common/settings.h"

namespace {

// Keeps the side files open, closed and, for the serial number file, locked, working through the
// handles and paths held in VovevDef. A failed open, lock, unlock, write or flush puts up a retry
// message and goes round again until it succeeds or the user gives up, which yields -1. Issuing a
// serial goes through lock, read, write and unlock in that order, so two copies of the program
// can't both read the same last number. The serial file must be open before any of these steps.
const UINT kRetry = MB_RETRYCANCEL | MB_ICONEXCLAMATION;
// Lock and unlock must name the same range, since Windows releases only a region that matches the
// locked one. The longest line written for a non-negative serial, 17 key characters, 19 digits and
// CR LF, is 38 bytes and stays inside it.
const DWORD kLockBytes = 50;

// Without share the file is opened for this handle alone, so a second open fails while it is held.
// OPEN_ALWAYS makes a missing file but keeps the content of an existing one.
int OpenSide(HWND hwnd, HANDLE* handle, const char* path, int create, int share) {
    for (;;) {
        HANDLE h =
            CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0,
                        nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            *handle = h;
            return 0;
        }
        // Giving up stores INVALID_HANDLE_VALUE, which CloseSide later takes as nothing to close.
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, path, kRetry) != IDRETRY) {
            *handle = INVALID_HANDLE_VALUE;
            return -1;
        }
    }
}

// Flush (when asked) and close; the handle is closed in every case.
int CloseSide(HWND hwnd, HANDLE* handle, const char* path, int flush, bool checkClose) {
    if (*handle == INVALID_HANDLE_VALUE || *handle == nullptr) return 0;
    int result = 0;
    if (flush) {
        while (!FlushFileBuffers(*handle)) {
            // Giving up on the flush still goes on to the close; the failure is kept in result.
            if (MessageShowFile(hwnd, MSG_FILE_FLUSH, path, kRetry) != IDRETRY) {
                result = -1;
                break;
            }
        }
    }
    if (!checkClose) {
        CloseHandle(*handle);
    } else {
        while (!CloseHandle(*handle)) {
            if (MessageShowFile(hwnd, MSG_FILE_CLOSE, path, kRetry) != IDRETRY) {
                result = -1;
                break;
            }
        }
    }
    *handle = INVALID_HANDLE_VALUE;
    return result;
}

// Any other method has no key: SerialFileRead then refuses the file, while SerialFileWrite falls
// back to the issue key.
const char* KeyOf(int method) {
    if (method == SERIAL_ISSUE) return "LastIssuedSerial=";
    if (method == SERIAL_REMEMBER) return "LastSerialUsed=";
    return nullptr;
}

// Returns at once when another copy holds the region, so that SerialFileLock can pace the tries
// and ask the user. The zeroed OVERLAPPED puts the start of the region at byte 0.
bool LockRegion(HANDLE h) {
    OVERLAPPED ov = {};
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kLockBytes, 0, &ov) != 0;
}

} // namespace

bool SerialValueText(const char* text, int64_t* value) {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool minus = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int digits = 0;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        // The first test keeps v * 10 from wrapping, the second checks the digit. With v at
        // 922337203685477580 a 7 gives INT64_MAX and is accepted, while an 8 is refused.
        if (v > (uint64_t)INT64_MAX / 10 || v * 10 + (uint64_t)(*p - '0') > (uint64_t)INT64_MAX) return false;
        v = v * 10 + (uint64_t)(*p - '0');
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    // Anything left after the trailing blanks spoils the value: "12 3" stops at the 3 and fails.
    // On failure *value is left untouched.
    if (digits == 0 || *p != 0) return false;
    *value = minus ? -(int64_t)v : (int64_t)v;
    return true;
}

// share must be nonzero if other copies are to have the serial file open at the same time.
int SerialFileOpen(HWND hwnd, VovevDef* def, int create, int share) {
    return OpenSide(hwnd, &def->hSerialFile, def->szSerialFile, create, share);
}
int SampleFileOpen(HWND hwnd, VovevDef* def, int create, int share) {
    return OpenSide(hwnd, &def->hSampleFile, def->szSampleFile, create, share);
}
int SampleIndexOpen(HWND hwnd, VovevDef* def, int create, int share) {
    return OpenSide(hwnd, &def->hSampleIndex, def->szSampleIndex, create, share);
}
int QuotaFileOpen(HWND hwnd, VovevDef* def, int create, int share) {
    return OpenSide(hwnd, &def->hQuotaFile, def->szQuotaFile, create, share);
}
int SerialFileClose(HWND hwnd, VovevDef* def, int flush) {
    return CloseSide(hwnd, &def->hSerialFile, def->szSerialFile, flush, true);
}
int SampleFileClose(HWND hwnd, VovevDef* def, int flush) {
    return CloseSide(hwnd, &def->hSampleFile, def->szSampleFile, flush, true);
}
int SampleIndexClose(HWND hwnd, VovevDef* def, int flush) {
    return CloseSide(hwnd, &def->hSampleIndex, def->szSampleIndex, flush, true);
}
// Unlike the other three closes, this one ignores a failing CloseHandle; a flush given up on still
// returns -1.
int QuotaFileClose(HWND hwnd, VovevDef* def, int flush) {
    return CloseSide(hwnd, &def->hQuotaFile, def->szQuotaFile, flush, false);
}

int SerialFileLock(HWND hwnd, VovevDef* def) {
    static const DWORD waits[] = {0, 50, 100, 150};
    for (;;) {
        // Each round makes four tries, the first at once and the rest after growing waits; a Retry
        // from the user starts a new round.
        for (DWORD wait : waits) {
            if (wait) Sleep(ScaledWait(wait));
            if (LockRegion(def->hSerialFile)) return 0;
        }
        if (MessageShowFile(hwnd, MSG_FILE_LOCK, def->szSerialFile, kRetry) != IDRETRY) return -1;
    }
}

int SerialFileUnlock(HWND hwnd, VovevDef* def) {
    for (;;) {
        if (UnlockFile(def->hSerialFile, 0, 0, kLockBytes, 0)) return 0;
        if (MessageShowFile(hwnd, MSG_FILE_UNLOCK, def->szSerialFile, kRetry) != IDRETRY) return -1;
    }
}

int64_t SerialFileRead(HWND hwnd, VovevDef* def) {
    if (def->hSerialFile == INVALID_HANDLE_VALUE || def->hSerialFile == nullptr) return -1;
    char text[257] = "";
    DWORD got = 0;
    // The zero offset makes the read start at byte 0, wherever earlier calls left the file
    // pointer.
    OVERLAPPED ov = {};
    if (!ReadFile(def->hSerialFile, text, 256, &got, &ov) || got <= 4) {
        // A read that succeeds but brings four bytes or fewer may leave no error code, so end of
        // file is set as the reason.
        if (got <= 4 && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_HANDLE_EOF);
        MessageShowFile(hwnd, MSG_FILE_READ, def->szSerialFile, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    text[got] = 0;
    const char* key = KeyOf(def->nSerialMethod);
    if (key == nullptr) {
        MessageShowText(hwnd, 905, def->szSerialFile, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    const char* at = strstr(text, key);
    if (at == nullptr) {
        // A file written for the other method gets message 445 first, then the general 905.
        const char* other = KeyOf(def->nSerialMethod == SERIAL_ISSUE ? SERIAL_REMEMBER : SERIAL_ISSUE);
        if (strstr(text, other) != nullptr)
            MessageShowText(hwnd, 445, def->szSerialFile, MB_OK | MB_ICONEXCLAMATION);
        MessageShowText(hwnd, 905, def->szSerialFile, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    at += strlen(key);
    // The value must end in a carriage return: "LastIssuedSerial=41" at the very end of the file
    // is refused.
    const char* cr = strchr(at, '\r');
    if (cr == nullptr) {
        MessageShowText(hwnd, 905, def->szSerialFile, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    char value[33] = "";
    size_t len = (size_t)(cr - at);
    if (len > 32) len = 32;
    memcpy(value, at, len);
    // Only a number with blanks around it is a serial: an empty, lettered or overlong value would
    // otherwise read as 0 or a cut number and issue a serial already given out.
    int64_t serial = 0;
    if (!SerialValueText(value, &serial)) {
        MessageShowText(hwnd, MSG_SERIAL_FILE_NOT_NUMBER, def->szSerialFile, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    if (serial < 0) MessageShowText(hwnd, 905, def->szSerialFile, MB_OK | MB_ICONEXCLAMATION);
    return serial;
}

int64_t SerialFileWrite(HWND hwnd, VovevDef* def, int64_t serial) {
    const char* key = KeyOf(def->nSerialMethod);
    if (key == nullptr) key = "LastIssuedSerial=";
    char line[64];
    int len = snprintf(line, sizeof line, "%s%lld\r\n", key, (long long)serial);
    for (;;) {
        DWORD put = 0;
        // Each retry starts again at byte 0 with the whole line, also when the write worked but
        // the cutting of the file failed.
        OVERLAPPED ov = {};
        if (WriteFile(def->hSerialFile, line, (DWORD)len, &put, &ov) && put == (DWORD)len) {
            // A shorter number must not leave the old one's tail behind it.
            LARGE_INTEGER at;
            // SetEndOfFile cuts at the file pointer, so the pointer is set to the line's length
            // first.
            at.QuadPart = len;
            if (SetFilePointerEx(def->hSerialFile, at, nullptr, FILE_BEGIN) && SetEndOfFile(def->hSerialFile))
                return serial;
        } else if (put < (DWORD)len && GetLastError() == ERROR_SUCCESS) {
            SetLastError(ERROR_DISK_FULL);
        }
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, def->szSerialFile, kRetry) != IDRETRY) return -1;
    }
}

int64_t SerialFileIssue(HWND hwnd, VovevDef* def) {
    if (SerialFileLock(hwnd, def) != 0) return -1;
    // With 41 in the file, 42 is written and returned; a negative result from the read leaves the
    // file unchanged. INT64_MAX is caught before adding 1 would overflow.
    int64_t last = SerialFileRead(hwnd, def);
    int64_t issued = -1;
    if (last == INT64_MAX)
        MessageShowText(hwnd, MSG_SERIAL_FILE_AT_END, def->szSerialFile, MB_OK | MB_ICONEXCLAMATION);
    else if (last >= 0)
        issued = SerialFileWrite(hwnd, def, last + 1);
    // Unlocking is tried also after a failed read or write, or the other copies would stay shut
    // out. If it fails, the number just written isn't handed out.
    if (SerialFileUnlock(hwnd, def) != 0) return -1;
    return issued;
}

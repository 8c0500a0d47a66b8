// Paged work-file store of the CL engine.
#include "cl/run/work_store.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cl/run/cl_messages.h"
#include "common/file_bytes.h"
#include "common/messages.h"

namespace {

enum : int {
    FAULT_LADDER_CHAR = 232,
    FAULT_GET = 234,
    FAULT_FLOPEN = 235,
    FAULT_CHANGED_CHAR = 236,
    FAULT_PUT = 238,
    FAULT_NOT_SEQUENTIAL = 239,
};

const BYTE kZeroPage[FL_PAGE_SIZE] = {};

// Store faults go to the run listing and log and, outside background runs, to a CL error box
// (Cancel there stops the run). Without a run record only the box is shown.
void StoreFault(ADS* ads, int n) {
    char field[79];
    ErrorLineCL(ads, n, field, 78);
    field[1] = 'Q';
    int len = 78;
    while (len > 0 && field[len - 1] == ' ')
        --len;
    field[len] = 0;
    HWND owner = ads != nullptr ? ads->hwndMain : nullptr;
    if (CurrentRunCL(ads) != nullptr)
        ErrorBoxCL(owner, 1, field, "");
    else
        ShowMessageBox(owner, field, "ZARPO CL error", MB_OK | MB_ICONEXCLAMATION);
}

bool ReadOnlyMode(int32_t mode) {
    return mode == FL_READ || mode == FL_ATTACH_READ;
}

int64_t PageOffset(int32_t page) {
    return (int64_t)(page - 1) * FL_PAGE_SIZE;
}

BYTE* SlotMemory(FLSTORE& st, int slot) {
    return st.lpPages + (size_t)(slot - 1) * FL_PAGE_SIZE;
}

void Unlink(FLSTORE& st, int s) {
    FLPAGE& p = st.page[s];
    if (p.nNewer != 0)
        st.page[p.nNewer].nOlder = p.nOlder;
    else
        st.nHead = p.nOlder;
    if (p.nOlder != 0)
        st.page[p.nOlder].nNewer = p.nNewer;
    else
        st.nTail = p.nNewer;
    p.nNewer = p.nOlder = 0;
}

void LinkHead(FLSTORE& st, int s) {
    FLPAGE& p = st.page[s];
    p.nOlder = st.nHead;
    p.nNewer = 0;
    if (st.nHead != 0) st.page[st.nHead].nNewer = s;
    st.nHead = s;
    if (st.nTail == 0) st.nTail = s;
}

void LinkTail(FLSTORE& st, int s) {
    FLPAGE& p = st.page[s];
    p.nNewer = st.nTail;
    p.nOlder = 0;
    if (st.nTail != 0) st.page[st.nTail].nOlder = s;
    st.nTail = s;
    if (st.nHead == 0) st.nHead = s;
}

void MoveToHead(FLSTORE& st, int s) {
    if (st.nHead == s) return;
    Unlink(st, s);
    LinkHead(st, s);
}

// Writes zero pages first..last at their places.
int ExtendWithZeros(ADS* ads, int unit, int32_t first, int32_t last) {
    FLUNIT& u = ads->flstore.unit[unit];
    for (int32_t k = first; k <= last; ++k) {
        if (!WriteAllBytesAt(u.hFile, PageOffset(k), kZeroPage, FL_PAGE_SIZE)) {
            MessageFileCL(ads->hwndMain, MSG_FILE_WRITE, u.szName, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
    }
    return 0;
}

int WriteBack(ADS* ads, int unit) {
    FLSTORE& st = ads->flstore;
    FLUNIT& u = st.unit[unit];
    if (!u.bCached) return 0;
    for (int s = st.nTail; s != 0; s = st.page[s].nNewer) {
        FLPAGE& p = st.page[s];
        if (p.nUnit != unit || p.nState != FL_SLOT_CHANGED) continue;
        if (p.nPage > u.nPages + 1) {
            StoreFault(ads, FAULT_NOT_SEQUENTIAL);
            return -1;
        }
        if (!WriteAllBytesAt(u.hFile, PageOffset(p.nPage), SlotMemory(st, s), FL_PAGE_SIZE)) {
            MessageFileCL(ads->hwndMain, MSG_FILE_WRITE, u.szName, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        p.nState = FL_SLOT_LOADED;
        if (p.nPage > u.nPages) u.nPages = p.nPage;
    }
    return 0;
}

int LoadPage(ADS* ads, int unit, int32_t n, int slot) {
    FLSTORE& st = ads->flstore;
    FLUNIT& u = st.unit[unit];
    FLPAGE& p = st.page[slot];
    BYTE* mem = SlotMemory(st, slot);
    int32_t state = FL_SLOT_LOADED;
    if (n > u.nPages && (u.nMode == FL_CREATE || u.nMode == FL_TEMPORARY || u.nMode == FL_ATTACH_WRITE)) {
        if (ExtendWithZeros(ads, unit, u.nPages + 1, n) != 0) return -1;
        u.nPages = n;
        memset(mem, 0, FL_PAGE_SIZE);
        state = FL_SLOT_ZERO;
    } else {
        DWORD got = 0;
        if (!ReadUpToAt(u.hFile, PageOffset(n), mem, FL_PAGE_SIZE, &got)) {
            MessageFileCL(ads->hwndMain, MSG_FILE_READ, u.szName, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        if (got == FL_PAGE_SIZE) {
            // a whole page
        } else if (got > 0) {
            memset(mem + got, 0, FL_PAGE_SIZE - got);
            if (!ReadOnlyMode(u.nMode)) {
                if (!WriteAllBytesAt(u.hFile, PageOffset(n), mem, FL_PAGE_SIZE)) {
                    MessageFileCL(ads->hwndMain, MSG_FILE_WRITE, u.szName, MB_OK | MB_ICONEXCLAMATION);
                    return -1;
                }
                u.nPages = n;
            }
        } else {
            memset(mem, 0, FL_PAGE_SIZE);
            if (!ReadOnlyMode(u.nMode)) {
                LARGE_INTEGER size{};
                GetFileSizeEx(u.hFile, &size);
                int32_t first = (int32_t)((size.QuadPart + FL_PAGE_SIZE - 1) / FL_PAGE_SIZE) + 1;
                if (ExtendWithZeros(ads, unit, first, n) != 0) return -1;
            }
        }
    }
    if (n > u.nPages) u.nPages = n;
    p.nState = state;
    p.nPage = n;
    p.nUnit = unit;
    u.bCached = 1;
    return 0;
}

bool UnitOpen(ADS* ads, int unit) {
    return unit >= 1 && unit < FL_UNITS && ads->flstore.unit[unit].nMode != 0 &&
           ads->flstore.lpPages != nullptr;
}

// Finds or loads the page of the position; sets the current slot, offset and address.
BYTE* Lookup(ADS* ads, int unit, int32_t position, int fault) {
    FLSTORE& st = ads->flstore;
    if (position <= 0 || !UnitOpen(ads, unit)) {
        StoreFault(ads, fault);
        return nullptr;
    }
    int32_t n = (position - 1) / FL_PAGE_SIZE + 1;
    int32_t offset = (position - 1) % FL_PAGE_SIZE;
    FLUNIT& u = st.unit[unit];
    int found = 0;
    int last = u.nLastSlot;
    if (last >= 1 && last <= FL_PAGES && st.page[last].nUnit == unit && st.page[last].nPage == n &&
        st.page[last].nState != FL_SLOT_FREE) {
        found = last;
        MoveToHead(st, found);
    } else {
        for (int s = 1; s <= FL_PAGES; ++s) {
            if (st.page[s].nUnit == unit && st.page[s].nPage == n && st.page[s].nState != FL_SLOT_FREE) {
                found = s;
                break;
            }
        }
        if (found != 0) {
            MoveToHead(st, found);
        } else {
            int s = st.nTail;
            if (s == 0) {
                StoreFault(ads, FAULT_LADDER_CHAR);
                return nullptr;
            }
            if (st.page[s].nState == FL_SLOT_CHANGED && WriteBack(ads, st.page[s].nUnit) != 0) return nullptr;
            st.page[s].nState = FL_SLOT_FREE;
            st.page[s].nUnit = 0;
            st.page[s].nPage = 0;
            if (LoadPage(ads, unit, n, s) != 0) return nullptr;
            MoveToHead(st, s);
            found = s;
        }
        u.nLastSlot = found;
    }
    st.nCurSlot = found;
    st.nCurOffset = offset;
    st.lpCur = SlotMemory(st, found) + offset;
    return st.lpCur;
}

void MarkChanged(ADS* ads) {
    ads->flstore.page[ads->flstore.nCurSlot].nState = FL_SLOT_CHANGED;
}

int32_t AlignWord(int32_t p) {
    return (p & 1) ? p : p + 1;
}
int32_t AlignLong(int32_t p) {
    return p + (int32_t)((5 - (uint32_t)p % 4) % 4);
}

void SetNext(int32_t* next, int32_t value) {
    if (next != nullptr) *next = value;
}

// A byte position in a unit of the store.
struct StoreAt {
    ADS* ads;
    int unit;
    int32_t position;
};

// Copies bytes between the pages from p and a buffer, page by page.
int Transfer(const StoreAt& p, BYTE* buffer, int32_t length, bool put, int fault) {
    ADS* ads = p.ads;
    int32_t done = 0;
    while (done < length) {
        BYTE* at = Lookup(ads, p.unit, p.position + done, fault);
        if (at == nullptr) return -1;
        int32_t room = FL_PAGE_SIZE - ads->flstore.nCurOffset;
        int32_t n = length - done < room ? length - done : room;
        if (put) {
            if (buffer != nullptr)
                memcpy(at, buffer + done, (size_t)n);
            else
                memset(at, 0, (size_t)n);
            MarkChanged(ads);
        } else {
            memcpy(buffer + done, at, (size_t)n);
        }
        done += n;
    }
    return 0;
}

// One value of size bytes at the (aligned) position p, read or written within its page.
int ValueAt(const StoreAt& p, void* value, int size, bool put, int32_t* next) {
    ADS* ads = p.ads;
    BYTE* at = Lookup(ads, p.unit, p.position, put ? FAULT_PUT : FAULT_GET);
    if (at == nullptr) return -1;
    if (put) {
        memcpy(at, value, (size_t)size);
        MarkChanged(ads);
    } else {
        memcpy(value, at, (size_t)size);
    }
    SetNext(next, p.position + size);
    return 0;
}

// length bytes from the (aligned) position p; nothing moves for a length of 0 or below.
int BlockAt(const StoreAt& p, BYTE* buffer, int32_t length, bool put, int32_t* next) {
    if (length > 0 && Transfer(p, buffer, length, put, put ? FAULT_PUT : FAULT_GET) != 0) return -1;
    SetNext(next, p.position + (length > 0 ? length : 0));
    return 0;
}

void ReleaseSlots(ADS* ads, int unit, bool report) {
    FLSTORE& st = ads->flstore;
    bool changed = false;
    for (int s = 1; s <= FL_PAGES; ++s) {
        FLPAGE& p = st.page[s];
        if (p.nUnit != unit) continue;
        if (p.nState == FL_SLOT_CHANGED) changed = true;
        Unlink(st, s);
        LinkTail(st, s);
        p.nState = FL_SLOT_FREE;
        p.nUnit = 0;
        p.nPage = 0;
    }
    if (changed && report) StoreFault(ads, FAULT_CHANGED_CHAR);
}

void ForgetUnit(ADS* ads, int unit) {
    FLUNIT& u = ads->flstore.unit[unit];
    if (u.bOwnHandle && u.hFile != nullptr && u.hFile != INVALID_HANDLE_VALUE) CloseHandle(u.hFile);
    if (u.nMode == FL_TEMPORARY) DeleteFileA(u.szName);
    u.szName[0] = 0;
    u.hFile = INVALID_HANDLE_VALUE;
    u.bOwnHandle = 0;
    u.bCached = 0;
    u.nMode = 0;
    u.nPages = 0;
}

void TakeUnit(ADS* ads, int unit, const char* name, HANDLE h, int mode, bool own) {
    FLUNIT& u = ads->flstore.unit[unit];
    snprintf(u.szName, sizeof u.szName, "%s", name);
    u.hFile = h;
    u.nMode = mode;
    u.bOwnHandle = own ? 1 : 0;
    u.bCached = 0;
    u.nPages = 0;
    u.nLastSlot = 1;
}

} // namespace

int FLOPEN(ADS* ads, int unit, const char* name, int length, int mode) {
    if (unit < 4 || unit > 64 ||
        (mode != FL_READ && mode != FL_CREATE && mode != FL_OPEN_OR_CREATE && mode != FL_TEMPORARY)) {
        StoreFault(ads, FAULT_FLOPEN);
        return -1;
    }
    std::string path;
    if (name != nullptr && length > 0) path.assign(name, strnlen(name, (size_t)length));
    while (!path.empty() && path.back() == ' ')
        path.pop_back();
    if (path.size() >= 260) {
        StoreFault(ads, FAULT_FLOPEN);
        return -1;
    }
    // A unit still open is refused: reopening it would lose its changed pages.
    if (ads->flstore.unit[unit].nMode != 0) {
        StoreFault(ads, FAULT_FLOPEN);
        return -1;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    switch (mode) {
    case FL_READ:
        h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        break;
    case FL_CREATE:
        h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        break;
    case FL_OPEN_OR_CREATE:
        h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        break;
    default: {
        char folder[MAX_PATH + 1] = "";
        char temp[MAX_PATH + 1] = "";
        DWORD len = GetTempPathA(sizeof folder, folder);
        if (len == 0 || len > MAX_PATH || GetTempFileNameA(folder, "zar", 0, temp) == 0) {
            MessageFileCL(ads->hwndMain, MSG_FILE_OPEN, folder, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        path = temp;
        // Gone with its handle, also when the run is killed.
        h = CreateFileA(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD err = GetLastError();
            DeleteFileA(temp);
            SetLastError(err);
        }
        break;
    }
    }
    if (h == INVALID_HANDLE_VALUE) {
        MessageFileCL(ads->hwndMain, MSG_FILE_OPEN, path.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    TakeUnit(ads, unit, path.c_str(), h, mode, true);
    return 0;
}

int flattach(ADS* ads, int unit, const char* name, HANDLE file, int mode) {
    if (unit < 4 || unit > 64 || (mode != FL_ATTACH_READ && mode != FL_ATTACH_WRITE)) {
        StoreFault(ads, FAULT_FLOPEN);
        return -1;
    }
    if (ads->flstore.unit[unit].nMode != 0) {
        StoreFault(ads, FAULT_FLOPEN);
        // Taken over: the old unit's changed pages go to its file first, and none of its pages
        // may be served as pages of the new file.
        if (flclose(ads, unit) != 0) {
            ReleaseSlots(ads, unit, false);
            ForgetUnit(ads, unit);
        }
    }
    TakeUnit(ads, unit, name != nullptr ? name : "", file, mode, false);
    return 0;
}

int flclose(ADS* ads, int unit) {
    if (unit < 1 || unit >= FL_UNITS || ads->flstore.unit[unit].nMode == 0) return -1;
    bool temporary = ads->flstore.unit[unit].nMode == FL_TEMPORARY;
    if (!temporary && ads->flstore.lpPages != nullptr && WriteBack(ads, unit) != 0) return -1;
    ReleaseSlots(ads, unit, !temporary);
    ForgetUnit(ads, unit);
    return 0;
}

int flgetc(ADS* ads, int unit, int32_t position, uint8_t* value, int32_t* next) {
    return ValueAt({ads, unit, position}, value, 1, false, next);
}

int flgetw(ADS* ads, int unit, int32_t position, int16_t* value, int32_t* next) {
    return ValueAt({ads, unit, AlignWord(position)}, value, 2, false, next);
}

int flgetl(ADS* ads, int unit, int32_t position, int32_t* value, int32_t* next) {
    return ValueAt({ads, unit, AlignLong(position)}, value, 4, false, next);
}

int flgetchars(ADS* ads, int unit, int32_t position, void* buffer, int32_t length, int32_t* next) {
    if (position <= 0) {
        StoreFault(ads, FAULT_GET);
        return -1;
    }
    return BlockAt({ads, unit, position}, static_cast<BYTE*>(buffer), length, false, next);
}

int flgetwords(ADS* ads, int unit, int32_t position, int16_t* words, int32_t count, int32_t* next) {
    return BlockAt({ads, unit, AlignWord(position)}, reinterpret_cast<BYTE*>(words), count * 2, false, next);
}

int flgetlongs(ADS* ads, int unit, int32_t position, int32_t* values, int32_t count, int32_t* next) {
    return BlockAt({ads, unit, AlignLong(position)}, reinterpret_cast<BYTE*>(values), count * 4, false, next);
}

int flgetline(ADS* ads, int unit, int32_t position, char* buffer, int32_t size, int32_t* next) {
    if (size > 0) memset(buffer, ' ', (size_t)size);
    if (position <= 0) {
        StoreFault(ads, FAULT_GET);
        return -1;
    }
    int32_t copied = 0;
    int32_t p = position;
    for (;;) {
        uint8_t c = 0;
        if (flgetc(ads, unit, p, &c, nullptr) != 0) return -1;
        ++p;
        if (c == '\n') break;
        if (c == 0) {
            SetNext(next, p);
            return -1;
        }
        if (copied < size) buffer[copied++] = (char)c;
    }
    if (copied > 0 && buffer[copied - 1] == '\r') buffer[copied - 1] = ' ';
    SetNext(next, p);
    return 0;
}

int flgetnum(ADS* ads, int unit, int32_t position, int32_t width, int32_t* value, int32_t* next) {
    *value = 0;
    if (position <= 0) {
        StoreFault(ads, FAULT_GET);
        return -1;
    }
    int32_t p = position;
    uint8_t c = 0;
    if (width <= 0) {
        if (flgetc(ads, unit, p, &c, nullptr) != 0) return -1;
        while (c == ' ') {
            ++p;
            if (flgetc(ads, unit, p, &c, nullptr) != 0) return -1;
        }
        while (c >= '0' && c <= '9') {
            *value = *value * 10 + (c - '0');
            ++p;
            if (flgetc(ads, unit, p, &c, nullptr) != 0) return -1;
        }
        SetNext(next, p);
        return 0;
    }
    std::string field((size_t)width, ' ');
    if (flgetchars(ads, unit, position, field.data(), width, nullptr) != 0) return -1;
    size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9')
        *value = *value * 10 + (field[i++] - '0');
    SetNext(next, position + width);
    return 0;
}

int flputc(ADS* ads, int unit, int32_t position, uint8_t value, int32_t* next) {
    return ValueAt({ads, unit, position}, &value, 1, true, next);
}

int flputw(ADS* ads, int unit, int32_t position, int16_t value, int32_t* next) {
    return ValueAt({ads, unit, AlignWord(position)}, &value, 2, true, next);
}

int flputl(ADS* ads, int unit, int32_t position, int32_t value, int32_t* next) {
    return ValueAt({ads, unit, AlignLong(position)}, &value, 4, true, next);
}

int flputchars(ADS* ads, int unit, int32_t position, const void* buffer, int32_t length, int32_t* next) {
    if (position <= 0) {
        StoreFault(ads, FAULT_PUT);
        return -1;
    }
    return BlockAt({ads, unit, position}, const_cast<BYTE*>(static_cast<const BYTE*>(buffer)), length, true,
                   next);
}

int flputwords(ADS* ads, int unit, int32_t position, const int16_t* words, int32_t count, int32_t* next) {
    if (count <= 0) {
        SetNext(next, position);
        return 0;
    }
    return BlockAt({ads, unit, AlignWord(position)}, (BYTE*)words, count * 2, true, next);
}

int flputlongs(ADS* ads, int unit, int32_t position, const int32_t* values, int32_t count, int32_t* next) {
    return BlockAt({ads, unit, AlignLong(position)}, (BYTE*)values, count * 4, true, next);
}

int flzerowords(ADS* ads, int unit, int32_t position, int32_t count, int32_t* next) {
    return BlockAt({ads, unit, AlignWord(position)}, nullptr, count * 2, true, next);
}

int flputline(ADS* ads, int unit, int32_t position, const char* buffer, int32_t length, int32_t* next) {
    int32_t p = position;
    if (flputchars(ads, unit, p, buffer, length, &p) != 0) return -1;
    return flputcrlf(ads, unit, p, next);
}

int flputcrlf(ADS* ads, int unit, int32_t position, int32_t* next) {
    return flputchars(ads, unit, position, "\r\n", 2, next);
}

int flputnum(ADS* ads, int unit, int32_t position, int32_t width, int32_t value, int32_t* next) {
    char digits[24];
    snprintf(digits, sizeof digits, "%ld", (long)value);
    std::string text(digits);
    if (width > 0) {
        if ((int32_t)text.size() < width)
            text.insert(0, (size_t)(width - (int32_t)text.size()), '0');
        else
            text = text.substr(text.size() - (size_t)width);
    }
    return flputchars(ads, unit, position, text.data(), (int32_t)text.size(), next);
}

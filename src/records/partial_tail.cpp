#include "records/partial_tail.h"

#include <cstdio>
#include <vector>

#include "common/fault_messages.h"
#include "common/messages.h"

bool PartialTailCheck(HWND hwnd, DDS* dds, int32_t* offset) {
    if (dds->hPartialFile == INVALID_HANDLE_VALUE || dds->hPartialFile == nullptr) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(dds->hPartialFile, &size) || size.QuadPart <= 0 || size.QuadPart > INT32_MAX)
        return false;
    // The last line's start: back from the end to the previous line end (within the last 64 KB).
    const int32_t end = (int32_t)size.QuadPart;
    const int32_t from = end > 65536 ? end - 65536 : 0;
    std::vector<char> tail(end - from);
    LARGE_INTEGER at;
    at.QuadPart = from;
    DWORD got = 0;
    if (!SetFilePointerEx(dds->hPartialFile, at, nullptr, FILE_BEGIN) ||
        !ReadFile(dds->hPartialFile, tail.data(), (DWORD)tail.size(), &got, nullptr) || got != tail.size())
        return false;
    if (tail.back() == '\n' || tail.back() == '\r') return false;
    int32_t start = end;
    while (start > from && tail[start - 1 - from] != '\n' && tail[start - 1 - from] != '\r')
        --start;
    if (offset != nullptr) *offset = start;
    if (dds->nPartialCutTold != start + 1) {
        dds->nPartialCutTold = start + 1;
        char extra[400];
        snprintf(extra, sizeof extra, "%s\nOffset %ld", dds->szPartialFile, (long)start);
        MessageShowText(hwnd, MSG_PARTIAL_TAIL_CUT, extra, MB_OK | MB_ICONINFORMATION);
    }
    return true;
}

#include "records/partial_tail.h"

#include <cstdio>
#include <vector>

#include "common/fault_messages.h"
#include "common/messages.h"
#include "records/record_read.h"

void PartialTailTell(HWND hwnd, DDS* dds, int32_t start) {
    if (dds->nPartialCutTold == start + 1) return;
    dds->nPartialCutTold = start + 1;
    char extra[400];
    snprintf(extra, sizeof extra, "%s\nOffset %ld", dds->szPartialFile, (long)start);
    MessageShowText(hwnd, MSG_PARTIAL_TAIL_CUT, extra, MB_OK | MB_ICONINFORMATION);
}

bool PartialTailCheck(HWND hwnd, DDS* dds, int32_t* offset) {
    if (dds->hPartialFile == INVALID_HANDLE_VALUE || dds->hPartialFile == nullptr) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(dds->hPartialFile, &size) || size.QuadPart <= 0 || size.QuadPart > INT32_MAX)
        return false;
    const int32_t end = (int32_t)size.QuadPart;
    const int32_t slot = PartialRecordSize(dds);
    const int32_t remains = slot > 0 ? end % slot : 0;
    // The last line's start: back from the end to the previous line end (within the last 64 KB).
    const int32_t from = end > 65536 ? end - 65536 : 0;
    std::vector<char> tail(end - from);
    LARGE_INTEGER at;
    at.QuadPart = from;
    DWORD got = 0;
    if (!SetFilePointerEx(dds->hPartialFile, at, nullptr, FILE_BEGIN) ||
        !ReadFile(dds->hPartialFile, tail.data(), (DWORD)tail.size(), &got, nullptr) || got != tail.size())
        return false;
    bool cut = tail.back() != '\n' && tail.back() != '\r';
    if (!cut && remains == 0) return false;
    int32_t start = end - remains;
    if (remains == 0) {
        while (start > from && tail[start - 1 - from] != '\n' && tail[start - 1 - from] != '\r')
            --start;
    }
    if (offset != nullptr) *offset = start;
    PartialTailTell(hwnd, dds, start);
    return true;
}

std::string PartialTailFill(int32_t end, int32_t slot, int32_t line, const std::string& remains,
                            int32_t* at) {
    *at = end;
    if (slot <= 0 || end % slot == 0 || (int32_t)remains.size() != end % slot) return std::string();
    const int32_t rest = slot - (int32_t)remains.size();
    // A record's line ends come only at the ends of its lines; a cut line may have been ended since.
    size_t ended = remains.size();
    while (ended > 0 && remains.size() - ended < 2 &&
           (remains[ended - 1] == '\r' || remains[ended - 1] == '\n'))
        --ended;
    bool asRecord = line > 2 && slot % line == 0;
    for (size_t i = 0; i < ended && asRecord; ++i) {
        int32_t inLine = (int32_t)(i % (size_t)line);
        if (remains[i] == '\r')
            asRecord = inLine == line - 2;
        else if (remains[i] == '\n')
            asRecord = inLine == line - 1;
    }
    std::string fill;
    if (asRecord) {
        *at = end - (int32_t)remains.size();
        fill.assign(slot - 2, ' ');
        fill += "\r\n";
    } else if (rest == 1) {
        fill = "\n";
    } else {
        fill.assign(rest - 2, ' ');
        fill += "\r\n";
    }
    return fill;
}

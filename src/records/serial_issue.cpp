// The serial number file may lag behind the data file (restored from a copy, edited by hand): every
// serial it gives is looked up in the serial index before a record is started with it.
#include "records/serial_issue.h"

#include <cstdio>
#include <cstring>

#include "common/ads.h"
#include "common/fault_messages.h"
#include "common/messages.h"
#include "records/serial_index.h"
#include "records/side_files.h"

int64_t SerialIssueNext(HWND hwnd, DDS* dds) {
    VovevDef* def = &dds->vovev;
    if (SerialFileLock(hwnd, def) != 0) return -1;
    int64_t last = SerialFileRead(hwnd, def);
    int64_t serial = -1;
    bool passedOver = false;
    char extra[400];
    while (last >= 0) {
        if (last == INT64_MAX) {
            MessageShowText(hwnd, MSG_SERIAL_FILE_AT_END, def->szSerialFile, MB_OK | MB_ICONEXCLAMATION);
            break;
        }
        int64_t next = last + 1;
        if (SerialFind(hwnd, dds, next, -1) >= 0) {
            passedOver = true;
            last = next;
            continue;
        }
        char digits[32];
        int width = snprintf(digits, sizeof digits, "%lld", (long long)next);
        if (lpads->nSerialWidth > 0 && width > lpads->nSerialWidth) {
            snprintf(extra, sizeof extra, "%s\nSerial number %lld (%d digits), serial field %d digits wide",
                     def->szSerialFile, (long long)next, width, (int)lpads->nSerialWidth);
            MessageShowText(hwnd, MSG_SERIAL_TOO_WIDE, extra, MB_OK | MB_ICONEXCLAMATION);
            break;
        }
        serial = SerialFileWrite(hwnd, def, next);
        break;
    }
    if (SerialFileUnlock(hwnd, def) != 0) return -1;
    if (serial >= 0 && passedOver) {
        snprintf(extra, sizeof extra, "%s\nSerial number issued: %lld", def->szSerialFile, (long long)serial);
        MessageShowText(hwnd, MSG_SERIAL_FILE_BEHIND, extra, MB_OK | MB_ICONINFORMATION);
    }
    return serial;
}

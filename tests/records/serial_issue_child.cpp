// Issues serials from a serial number file: serial_issue_child FILE COUNT OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "records/side_files.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    // A lock still held after the four tries is asked about; an operator answers Retry.
    SetHostCallbacks(nullptr, [](const char* text, UINT) -> const char* {
        if (strstr(text, "Unable to lock the file") != nullptr) return "R";
        fprintf(stderr, "box: %s\n", text);
        return "C";
    });
    VovevDef def = {};
    def.hSerialFile = INVALID_HANDLE_VALUE;
    def.nSerialMethod = SERIAL_ISSUE;
    strncpy(def.szSerialFile, argv[1], sizeof def.szSerialFile - 1);
    if (SerialFileOpen(nullptr, &def, 0, 1) != 0) return 3;
    FILE* out = fopen(argv[3], "w");
    if (out == nullptr) return 4;
    int count = atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        int64_t serial = SerialFileIssue(nullptr, &def);
        if (serial < 0) return 5;
        fprintf(out, "%lld\n", (long long)serial);
    }
    fclose(out);
    SerialFileClose(nullptr, &def, 1);
    return 0;
}

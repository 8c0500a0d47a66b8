// Appends records to a shared data file as one running copy of the program would:
// recio_append_child DATA_FILE HISTORY_FILE FIRST_SERIAL COUNT
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "fixtures/recio/session_fixture.h"
#include "records/data_files.h"
#include "records/record_io.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    SetHostCallbacks(nullptr, [](const char* text, UINT) -> const char* {
        fprintf(stderr, "box: %s\n", text);
        return strstr(text, "Unable to lock") != nullptr ? "R" : "O";
    });
    strcpy(lpads->szLogin, "copy");
    recio::Session s(true, false);
    DDS* dds = s.dds;
    strcpy(dds->szDataFile, argv[1]);
    strcpy(dds->szHistoryFile, argv[2]);
    if (DataOpen(nullptr, dds) != 0) return 3;
    long long first = atoll(argv[3]);
    int count = atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
        s.NewKey(first + i);
        s.Set(recio::ValuesFor(first + i));
        if (PackRecord(nullptr, dds) != 0) return 4;
        if (WriteRecord(nullptr, dds, SERIAL_FILE_MAIN, 0) != 0) return 5;
        dds->nSavedInput++;
    }
    if (DataClose(nullptr, dds, 1) != 0) return 6;
    return 0;
}

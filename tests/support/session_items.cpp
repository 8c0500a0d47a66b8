/*
 * Fills a session record in the order its steps depend on: build the status items, count them,
 * copy them, then prepare the values and system entries.
 */
#include "support/session_items.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "records/items.h"
#include "records/system_entries.h"

int LoadSessionItems(DDS* dds, const std::function<void(int items)>& beforeCopy) {
    dds->nStatusAsZDF = 64;
    dds->StatusAsZDF = (IDS*)calloc(64, sizeof(IDS));
    if (BuildStatusItems(nullptr, dds) != 0) return -1;
    int n = 0;
    // The zeroed block makes a row number of 0 mark the end; a full block stops at 64.
    while (n < 64 && dds->StatusAsZDF[n].nRow != 0)
        ++n;
    dds->nStatusAsZDF = dds->nPdsAll = dds->nPds = n;
    if (beforeCopy) beforeCopy(n);
    dds->pdsAll = (IDS*)calloc(n, sizeof(IDS));
    CopyStatusItems(nullptr, dds);
    dds->lpValues = (unsigned char*)calloc(dds->nValueSize + 8, 1);
    SetMissingValues(nullptr, dds);
    ClearSystemEntries(dds);
    ScanSystemEntries(nullptr, dds);
    return n;
}

void FreeSessionItems(DDS* dds) {
    free(dds->pdsAll);
    free(dds->StatusAsZDF);
    free(dds->lpValues);
    // Cleared pointers make a second call harmless, as free accepts null.
    dds->pdsAll = nullptr;
    dds->StatusAsZDF = nullptr;
    dds->lpValues = nullptr;
}

std::string MasterFixtureText(const char* path) {
    std::ifstream in(std::string(ZARPO_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text;
    for (char c : s.str()) {
        // Existing CR LF pairs stay as they are: "a\nb\r\n" becomes "a\r\nb\r\n".
        if (c == '\n' && (text.empty() || text.back() != '\r')) text += '\r';
        text += c;
    }
    return text;
}

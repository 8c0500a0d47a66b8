// Dials once through TapiCall and prints what came of it; run by the TAPI tests beside a test
// tapi32.dll.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "telephone/dialers.h"
#include "telephone/dialers/dialler_view.h"
#include "telephone/dialers/tapi.h"

namespace {

const char* Box(const char* text, unsigned) {
    std::string line = text;
    for (char& c : line)
        if (c == '\n') c = '|';
    printf("box %s\n", line.c_str());
    return "O";
}

std::string g_statuses;
void Status(DDS*, const char* text) {
    if (*text) g_statuses += std::string(g_statuses.empty() ? "" : ",") + text;
}

} // namespace

int main() {
    SetHostCallbacks(nullptr, Box);
    diallerView.pfnStatus = Status;
    DDS* dds = (DDS*)calloc(1, sizeof(DDS));
    strcpy(dds->szTelNum, "0123456789");
    int rc = TapiCall(nullptr, dds, 1);
    const TapiState& t = TapiStateOf();
    printf("result %d final %d contact %d\n", rc, t.nFinalState, dds->nContactResult);
    printf("status %s\n", g_statuses.c_str());
    for (int i = 0; i < 1000 && t.results[i].nResult != -1; ++i)
        printf("line %d %s\n", i, TapiLineResultText(t.results[i].nResult));
    TapiCall(nullptr, dds, 9);
    return 0;
}

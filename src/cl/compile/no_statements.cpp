// Stand-in until the statement compilers are built: rtpassover for the statements of rtlogic and
// rttext not yet built: the statement whose keyword has just been recognised (codes 1 to 399) is
// passed over up to its comma with the listing line "Statement not compiled in this build: <first
// characters>", and the next statement is recognised; no code is emitted.
#include <cstring>
#include <string>

#include "cl/compile/rtcomm.h"

void rtpassover(bool recognise) {
    rtcomm* rt = RT();
    std::string seen;
    bool quoted = false;
    while (!RtStopped() && rt->cChar != 0x1A && (quoted || rt->cChar != ',')) {
        if (rt->cChar == '\'') quoted = !quoted;
        if (seen.size() < 40) seen += rt->cChar;
        rtchar(quoted ? 0 : 1);
    }
    if (!recognise) return;
    rtlistline(("Statement not compiled in this build: " + seen).c_str());
    if (rt->cChar == ',') rtchar(1);
    rtstmt();
}

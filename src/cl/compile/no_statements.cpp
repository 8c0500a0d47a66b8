// Stand-in until the statement compilers are built. Each entry takes its callers' arguments:
// - rtsimple, rtlogic, rttext (mode), rtprnt: the statement whose keyword has just been recognised
//   (codes 1 to 399) is passed over up to its comma with the listing line
//   "Statement not compiled in this build: <first characters>", and the next statement is recognised;
//   no code is emitted.
// - rtfmt (mode): the FORMAT= options are passed over up to the comma (left current).
// - rtfmtx: sends nothing. rtpass: opens and closes no tables pass.
// - rtidfs (entry): gives the entry record space at the end of the record of values (4 words for a
//   64-bit integer, one byte per character for a text), so system variables get an address.
// - rttfmt (table): leaves the current formats in force.
#include <cstring>
#include <string>

#include "cl/compile/rtcomm.h"

namespace {

void PassOver(bool recognise) {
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

} // namespace

void rtsimple() {
    PassOver(true);
}
void rtlogic() {
    PassOver(true);
}
void rttext(int) {
    PassOver(true);
}
void rtprnt() {
    PassOver(true);
}
void rtfmt(int) {
    PassOver(false);
}
void rtfmtx() {}
void rtpass(int) {}
void rttfmt(const TABLEDIRENTRY*) {}

void rtidfs(VARENTRY* entry) {
    rtcomm* rt = RT();
    int words = entry->d.nType == VAR_INT64 ? 4 : (entry->d.nCount + 1) / 2;
    entry->d.nAddress = rt->nWordsPerRecord;
    entry->d.nFirstBit = 0;
    entry->d.nWidth = 16;
    rt->nWordsPerRecord += words;
    rt->nRecordBits = 16;
}

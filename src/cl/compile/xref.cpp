// Cross reference of a stage and the check of the texts its tables need for printing.
#include "cl/compile/xref.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cl/compile/label_store.h"
#include "cl/compile/listing.h"
#include "cl/compile/rtcomm.h"
#include "cl/compile/formats.h"
#include "cl/run/work_store.h"

namespace {

void Warn(const char* what, const TABLEDIRENTRY& t) {
    rterror(243);
    char line[40];
    snprintf(line, sizeof line, "%s for #%.8s", what, t.cName);
    rtlistline(line);
}

// Source lines of the cross-reference records of one kind and number, in order.
std::vector<int32_t> XrefLines(int kind, int number) {
    rtcomm* rt = RT();
    std::vector<int32_t> lines;
    for (int32_t at = 1; at < rt->nXrefPos; at += 8) {
        int16_t w[2];
        int32_t line = 0, next = 0;
        if (flgetwords(lpads, UNIT_XREF, at, w, 2, &next) != 0) break;
        flgetl(lpads, UNIT_XREF, next, &line, &next);
        if (w[0] == kind && w[1] == number && (lines.empty() || lines.back() != line)) lines.push_back(line);
    }
    return lines;
}

// Numbers after a head, seven (or nine) to a line; further lines start with indent blanks.
void ListNumbers(std::string head, const std::vector<int32_t>& numbers, int perLine, int indent,
                 const char* format) {
    size_t i = 0;
    do {
        std::string line = head;
        for (int k = 0; k < perLine && i < numbers.size(); ++k, ++i) {
            char n[20];
            snprintf(n, sizeof n, format, (long)numbers[i]);
            line += n;
        }
        rtlistline(line.c_str());
        head.assign(indent, ' ');
    } while (i < numbers.size());
}

} // namespace

int rttexts() {
    rtcomm* rt = RT();
    int saved = rt->bXrefOff;
    rt->bXrefOff = 1;
    int missing = 0;
    int16_t formats[SETFMT_COUNT];
    memcpy(formats, lpads->nSetfmtValue, sizeof formats);
    for (int n = rt->nTables - rt->nStageTables + 1; n <= rt->nTables; ++n) {
        TABLEDIRENTRY t = rt->lpTables[n - 1];
        rttfmt(&t);
        if (!FMT(FMT_PTB)) continue;
        const VARENTRY* row = t.nRowVar > 0 && t.nRowVar <= rt->nVars ? &rt->lpVars[t.nRowVar - 1] : nullptr;
        const VARENTRY* col = t.nColVar > 0 && t.nColVar <= rt->nVars ? &rt->lpVars[t.nColVar - 1] : nullptr;
        bool continuation = FMT(FMT_CON) != 0;
        if (t.nRowTexts == 0 && row != nullptr) t.nRowTexts = row->d.nText[VTEXT_V];
        if (t.nRowTexts == 0 && t.nRows > 1 && t.nKind == 1) {
            Warn("V ", t);
            ++missing;
        }
        if (t.nColTexts == 0 && col != nullptr) t.nColTexts = col->d.nText[VTEXT_H];
        if (t.nColTexts == 0 && !continuation && t.nCols > 1) {
            Warn("H ", t);
            ++missing;
        }
        if (!continuation && t.nVT == 0) {
            if (row != nullptr) t.nVT = row->d.nText[VTEXT_VT];
            if (col != nullptr) {
                if (t.nHT == 0) t.nHT = col->d.nText[VTEXT_HT];
                if (t.nColVarTexts == 0) t.nColVarTexts = col->d.nText[VTEXT_V];
            }
        }
        if (t.nBT == 0) {
            if ((FMT(FMT_RTV) || FMT(FMT_BTV)) && row != nullptr)
                t.nBT = row->d.nText[VTEXT_BT];
            else if (FMT(FMT_RTH) && col != nullptr)
                t.nBT = col->d.nText[VTEXT_BT];
        }
        if (t.nFT == 0) t.nFT = row != nullptr ? row->d.nText[VTEXT_FT] : 0;
        if (t.nFT == 0 && col != nullptr) t.nFT = col->d.nText[VTEXT_FT];
        if (!continuation && t.nVT == 0 && t.nIT == 0) {
            Warn("VT", t);
            ++missing;
        }
        rt->lpTables[n - 1] = t;
    }
    memcpy(lpads->nSetfmtValue, formats, sizeof formats);
    rt->bXrefOff = saved;
    return missing;
}

void rtxref() {
    rtcomm* rt = RT();
    rtlistline("Cross reference");
    if (rt->nRefs > 0) {
        rtlistline("Name        Addr");
        rtlistline("----        ----");
        for (int32_t label = 1; label <= rt->nLabels; ++label) {
            char name[9] = "";
            int32_t dest = 0, number = label;
            RTPOSD(0, &number, name, &dest);
            std::vector<int32_t> lines;
            for (int32_t r = 1; r <= rt->nRefs; ++r) {
                int32_t word = r;
                int32_t ref[2] = {0, 0};
                RTPOSD(3, &word, nullptr, ref);
                if (ref[0] == label) lines.push_back(ref[1]);
            }
            char head[40];
            snprintf(head, sizeof head, "%.8s%8ld", name, (long)dest);
            ListNumbers(head, lines, 9, 16, "%7ld");
        }
    }
    if (rt->nVars > 0) {
        rtlistline("Name     T   Len   Address");
        rtlistline("----     -   ---   -------");
        static const char* const letters[] = {"", "S", "M", "W", "I", "L", "F", "C", ""};
        for (int n = 1; n <= rt->nVars; ++n) {
            const VARENTRY& e = rt->lpVars[n - 1];
            if (!e.d.bReferenced) continue;
            int type = e.d.nType >= 0 && e.d.nType <= 8 ? e.d.nType : 0;
            char head[80];
            snprintf(head, sizeof head, "%8s %.1s%6hd%6ld/%3hd", e.d.cName, letters[type], e.d.nCount,
                     (long)e.d.nAddress, e.d.nFirstBit);
            ListNumbers(head, XrefLines(1, n), 7, 26, "%7ld");
        }
    }
    if (rt->nTables > 0) {
        rtlistline("Name     Type  Len   Address");
        rtlistline("----     ----  ---   -------");
        static const char* const kinds[] = {"", "S/U", "S/W", "D/U", "D/W", "D/E"};
        for (int n = 1; n <= rt->nTables; ++n) {
            const TABLEDIRENTRY& t = rt->lpTables[n - 1];
            int kind = t.nCellKind >= 1 && t.nCellKind <= 5 ? t.nCellKind : 0;
            char head[80];
            snprintf(head, sizeof head, "%.8s %.3s%6ld%10ld", t.cName, kinds[kind], (long)t.nRows * t.nCols,
                     (long)t.nStart);
            ListNumbers(head, XrefLines(2, n), 7, 28, "%7ld");
        }
    }
}

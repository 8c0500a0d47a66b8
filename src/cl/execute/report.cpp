// The report file of the execution phase: its lines, line count and page headings.
#include "cl/execute/report.h"

#include <cstdio>
#include <string>

#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"

// Writes report lines and decides where pages break. txReportWrite first has txPageHeading count
// the coming line or start a new page, then passes the text through txReportLineA to txReportLine,
// which drops it when no report is open. Writing a line does not count it: the count changes only
// through txLineCount, which stores it both in TXCOMM and as a system value.
void txReportLine(const wchar_t* text) {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    if (tx->hReport == INVALID_HANDLE_VALUE) return;
    std::wstring line(text);
    // A lone blank skips the trim, so L" " is written as one space, not as an empty line.
    if (line.size() > 1)
        while (!line.empty() && line.back() == L' ')
            line.pop_back();
    line += L"\r\n";
    RunWriteText(run, tx->hReport, tx->szReport, TEXT_UTF16, TEXT_UTF8, line.c_str(), (int)line.size());
}

void txReportLineA(const char* text) {
    std::wstring wide;
    // With length -1 the size includes the terminator: "AB" gives 3. A failed conversion gives 0,
    // and the one null character then yields an empty line.
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    wide.resize(n > 0 ? n : 1);
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
    txReportLine(wide.c_str());
}

// Type 1 sets the count, 2 adds to it, 3 only reads it into value. Just type 2 feeds nLineSum, so
// resetting a page keeps that sum.
int txLineCount(int type, int32_t* value) {
    TXCOMM* tx = TxComm();
    int32_t lines = txSysValue(SV_XRPTLN, tx->nLineCount);
    switch (type) {
    case 1:
        lines = *value;
        break;
    case 2:
        lines += *value;
        tx->nLineSum += *value;
        break;
    case 3:
        *value = lines;
        return 0;
    default:
        return 0;
    }
    tx->nLineCount = lines;
    txSysSet(SV_XRPTLN, lines);
    return 0;
}

void txPageHeading(int type) {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    if (lpads->bStripRpt) return;
    int32_t L = 0;
    txLineCount(3, &L);
    const int32_t P = lpads->nRptLpp;
    int32_t one = 1;
    auto count = [&](int32_t n) {
        txLineCount(2, &n);
        tx->nRuler = (int16_t)(tx->nRuler + n);
    };
    // L counts the lines on the page with the one about to be written: a page holds P lines,
    // P - 2 when a footing follows them.
    if (L > 0) {
        // With P = 60, type 1 simply counts while L is below 58; at 58 and 59 a footing ends the
        // page if one is set, otherwise counting goes on.
        if (type == 1 && L < P - 2) {
            count(1);
            return;
        }
        if (lpads->nRptPage > 0 && tx->sysSlot[SV_XRPTJF] != 0) {
            // Slots and variable numbers are 1-based, with 0 meaning none, hence both
            // subtractions.
            const VARDIRENTRY& v = tx->vars[tx->preserveVar[tx->sysSlot[SV_XRPTJF] - 1] - 1];
            txColumnText(1, tx->index[v.nAddress] + tx->nRecordBase, v.nCount, 1, v.nCount);
            std::wstring text(tx->text1);
            while (!text.empty() && text.back() == L' ')
                text.pop_back();
            txReportLine(L" ");
            if (!text.empty()) txReportLine((std::wstring(15, L' ') + text).c_str());
        } else if (type == 1 && L < P) {
            count(1);
            return;
        }
    }
    // Type 3 stops here, after any footing, without opening a page.
    if (type == 3) return;
    if (lpads->cPrintStyle == 'S')
        txReportLine(L"\f");
    else if (lpads->cPrintStyle == 'F')
        txReportLine(L"1");
    ++lpads->nRptPage;
    txCountEvent(SV_XRPTPG);
    char status[40];
    snprintf(status, sizeof status, "Page %ld ", (long)lpads->nRptPage);
    RunStatusText(run, 2, status);
    txLineCount(1, &one);
    if (tx->sysSlot[SV_XRPTJH] != 0) {
        const VARDIRENTRY& v = tx->vars[tx->preserveVar[tx->sysSlot[SV_XRPTJH] - 1] - 1];
        txColumnText(1, tx->index[v.nAddress] + tx->nRecordBase, v.nCount, 1, v.nCount);
        std::wstring text(tx->text1);
        while (!text.empty() && text.back() == L' ')
            text.pop_back();
        if (lpads->nSetfmtValue[88 - 1]) {
            txReportLine((L" Page " + std::to_wstring(lpads->nRptPage)).c_str());
            count(1);
        }
        if (!text.empty()) {
            txReportLine((L" " + text).c_str());
            count(1);
        }
        txReportLine(L"");
    } else {
        const char* first = lpads->nCLMode == 'I'   ? " Tenvale"
                            : lpads->nCLMode == 'H' ? " KESC   "
                            : lpads->nCLMode == 'F' ? " Harbine"
                                                    : " ZARPO  ";
        std::string title(lpads->szTitle);
        // Pads or cuts the title to 80 characters so the page number stays in place.
        title.resize(80, ' ');
        char page[32];
        snprintf(page, sizeof page, "      Page %ld", (long)lpads->nRptPage);
        txReportLineA((std::string(first) + title + page).c_str());
        txReportLine(L"");
        count(2);
    }
    // Overwrites what the heading lines added; the next count makes it 100.
    tx->nRuler = 99;
    count(1);
}

void txReportWrite(const char* text) {
    txPageHeading(1);
    txReportLineA(text);
}

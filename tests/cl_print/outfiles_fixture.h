// Three small tables as the print phase hands them to the CSV and XtabML writers.
#pragma once
#include "cl/print/pr_outfiles.h"
#include "cl/run/cl_messages.h"

inline PrOutRow OutRow(PrOutRow::Kind kind, const wchar_t* label, std::vector<double> figures,
                       std::vector<double> rtv = {}, std::vector<std::wstring> markers = {}) {
    PrOutRow r;
    r.kind = kind;
    r.label = label;
    r.figures = std::move(figures);
    r.pct[PR_PCT_RTV] = std::move(rtv);
    r.markers = std::move(markers);
    r.pctDecimals = 1;
    return r;
}

inline std::vector<PrOutTable> OutTables() {
    std::vector<PrOutTable> t(3);
    for (int i = 0; i < 3; ++i) {
        t[(size_t)i].ident = "T" + std::to_string(i + 1);
        t[(size_t)i].jh = L"Survey of 2026";
        t[(size_t)i].jhPosition = 20;
        t[(size_t)i].jf = L"Confidential";
        t[(size_t)i].jfPosition = 21;
        t[(size_t)i].columns = {L"Total", L"Yes", L"No"};
        t[(size_t)i].pct[PR_PCT_RTV] = true;
        t[(size_t)i].levelNote = L"Levels 95 and 99";
    }
    t[0].it = L"Question one";
    t[0].groups = {L"", L"Answer", L""};
    t[0].rows = {OutRow(PrOutRow::Total, L"Total", {100, 60, 40}, {100, 100, 100}),
                 OutRow(PrOutRow::Data, L"Often", {30, 24, 6}, {30, 40, 15}, {L"", L"++", L"--"}),
                 OutRow(PrOutRow::Data, L"Tom & \"Jerry\" <b> 'x'", {70, 36, 34}, {70, 60, 85})};
    t[1].it = L"Question two";
    t[1].rows = {OutRow(PrOutRow::Total, L"Total", {50, 25, 25}, {100, 100, 100}),
                 OutRow(PrOutRow::Data, L"Counted only", {20, 10, 10}),
                 OutRow(PrOutRow::Data, L"Both", {30, 15, 15}, {60, 60, 60})};
    t[2].it = L"Scores";
    t[2].rows = {OutRow(PrOutRow::Total, L"Total", {10, 5, 5}, {100, 100, 100}),
                 OutRow(PrOutRow::Data, L"Low", {4, 3, 1}, {40, 60, 20}),
                 OutRow(PrOutRow::Data, L"High", {6, 2, 4}, {60, 40, 80}),
                 OutRow(PrOutRow::Statistic, L"Mean", {1.6, 1.4, 1.8})};
    t[2].rows.back().decimals = 2;
    return t;
}

// The answers, completion-code and response lists of the call dialogs.
#include "telephone/call_lists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "common/numbers.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "questionnaire/project.h"
#include "records/record_io.h"
#include "records/value_text.h"
#include "routing/conditions_eval.h"
#include "telephone/dialers/trellan.h"

namespace {

enum : int { ID_ANSWER_LIST = 1252 };

bool SystemName(const char* name) {
    return _strnicmp(name, "ZZZ", 3) == 0;
}

// Adds a line to the answer list; its index.
int AddLine(HWND list, const std::string& line) {
    return (int)SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)line.c_str());
}

bool NumbersHidden(DDS* dds) {
    if (projset.bHideNumbers) return true;
    if (!dds->vovev.bHasSample) return false;
    int32_t flag;
    memcpy(&flag, dds->vovev.SampleHeader + 32, 4); // hide-numbers flag of the sample index header
    return flag != 0;
}

bool ValidItem(DDS* dds, int item) {
    return item >= 0 && item < dds->nPdsAll && dds->pdsAll != nullptr && dds->lpValues != nullptr;
}

bool CodeType(int type) {
    return type == VALUE_SINGLE || type == VALUE_MULTIPLE;
}

} // namespace

int RecordDataListFill(HWND hdlg, DDS* dds) {
    HWND list = GetDlgItem(hdlg, ID_ANSWER_LIST);
    if (list == nullptr) return -1;
    int stops[5] = {50, 60, 70, 80, 90};
    SendMessageA(list, LB_SETTABSTOPS, 5, (LPARAM)stops);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    const bool hidden = NumbersHidden(dds);
    int selected = -1, lines = 0;
    const int listed = dds->pdsAll ? std::min(RoutingOf(dds)->nItemsListed, dds->nPdsAll) : 0;
    for (int i = 0; i < listed; ++i) {
        const IDS& d = dds->pdsAll[i];
        if (d.nKind != KIND_GRID && d.nKind != KIND_QUESTION) continue;
        if (d.nValueType < VALUE_SINGLE || d.nValueType > VALUE_TIME || d.nValueType == VALUE_DISPLAY)
            continue;
        if (EntryValueMissing(hdlg, dds, i) || SystemName(d.szName)) continue;
        const std::string head = std::string(d.szName) + " \t";
        const unsigned char* slot = dds->lpValues + d.nValueOffset;
        int first = -1;
        if (hidden && _strnicmp(d.szName, "TELNUM", 6) == 0) {
            first = AddLine(list, head + (d.nValueType == VALUE_TEXT ? "NOT SHOWN" : "NOT VALID"));
        } else if (i == dds->nEncryptRow && d.nValueType == VALUE_TEXT &&
                   strspn((const char*)slot, " ") < strlen((const char*)slot)) {
            first = AddLine(list, head + "NOT SHOWN");
        } else {
            char text[5001] = "";
            EDS entry{};
            switch (d.nValueType) {
            case VALUE_SINGLE: {
                int32_t code;
                memcpy(&code, slot, 4);
                EntryGetByNumber(d.nEntry, &entry);
                GetResponseText(hdlg, &entry, code, 0, text, sizeof text);
                first = AddLine(list, head + text);
                break;
            }
            case VALUE_MULTIPLE:
                EntryGetByNumber(d.nEntry, &entry);
                for (int r = 0; r < d.nExtent; ++r) {
                    if (!((slot[r / 8] >> (r % 8)) & 1)) continue;
                    GetResponseText(hdlg, &entry, r + 1, 0, text, sizeof text);
                    int at = AddLine(list, (first < 0 ? head : std::string("..... \t")) + text);
                    if (first < 0) first = at;
                }
                break;
            case VALUE_REAL: {
                double v;
                memcpy(&v, slot, 8);
                DoubleToText(v, text);
                first = AddLine(list, head + text);
                break;
            }
            case VALUE_INTEGER: {
                int64_t v;
                memcpy(&v, slot, 8);
                snprintf(text, sizeof text, "%lld", (long long)v);
                first = AddLine(list, head + text);
                break;
            }
            case VALUE_TEXT:
                first = AddLine(list, head + (const char*)slot);
                break;
            case VALUE_DATE:
            case VALUE_TIME: {
                int32_t v;
                memcpy(&v, slot, 4);
                DateTimeText(hdlg, dds, d.nValueType == VALUE_DATE ? 1 : 2, v, text, sizeof text, nullptr);
                first = AddLine(list, head + text);
                break;
            }
            case VALUE_VERBATIM: {
                static wchar_t wide[VERBATIM_TEXT_SIZE];
                GetVerbatimTextWide(hdlg, dds, i, wide);
                wchar_t name[64] = L"";
                MultiByteToWideChar(CP_ACP, 0, d.szName, -1, name, 64);
                std::wstring line = std::wstring(name) + L" \t";
                line += wide;
                first = (int)SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)line.c_str());
                break;
            }
            }
        }
        if (first >= 0) {
            ++lines;
            if (i == dds->nTelNumRow[0] && selected < 0) selected = first;
        }
    }
    if (lines == 0) AddLine(list, "{no data so far for this serial}");
    SendMessageA(list, LB_SETCURSEL, selected >= 0 ? selected : 0, 0);
    return 0;
}

int TrellanCodeListFill(DDS*, HWND hwndList) {
    SendMessageA(hwndList, LB_RESETCONTENT, 0, 0);
    int n = TrellanCodeListBuild();
    for (int i = 0; i < n; ++i) {
        char text[64] = "";
        TrellanCodeText(TrellanOfferedCode(i), text);
        SendMessageA(hwndList, LB_ADDSTRING, 0, (LPARAM)text);
    }
    return 0;
}

int ResponseListFill(HWND hwnd, DDS* dds, int item, int skipFirst, HWND list) {
    SendMessageA(list, LB_SETCURSEL, (WPARAM)-1, 0);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    if (!ValidItem(dds, item)) return 0;
    const IDS& d = dds->pdsAll[item];
    if (!CodeType(d.nValueType) || d.nKind == KIND_FILTER)
        MessageShowText(hwnd, 607, d.szName, MB_OK | MB_ICONEXCLAMATION);
    EDS index{};
    if (EntryGetByNumber(d.nEntry, &index) < 0) return 0;
    char response[5083];
    int added = 0;
    for (int n = skipFirst ? 2 : 1; n <= index.nResponses; ++n) {
        if (GetResponseText(hwnd, &index, n, 0, response, sizeof response) != 0) continue;
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)response);
        ++added;
    }
    if (added > 0) SendMessageA(list, LB_SETCURSEL, 0, 0);
    return added;
}

// The data window's status rows: the mode, the title's bracket, the record status and the echo field.
#include "datawindow/status_fields.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datawindow/window_state.h"
#include "datawindow_core_ids.h"
#include "datawindow_ids.h"
#include "questionnaire/entry_texts.h"
#include "records/serial_index.h"

namespace {

// Writes the data window's status texts from the session and window state. SetVovevMode sets the
// mode and the flags by which SetDataWindowTitle and ShowRecordStatus choose their texts; it does
// not call them, so callers run them afterwards, as start-up does. Fixed wording comes from string
// resources through DataWindowText, and a status control that does not exist is skipped.
void SetField(DDS* dds, int field, const std::string& text) {
    HWND h = DataWindowOf(dds)->hwndStatus[field];
    if (h != nullptr) SetWindowTextA(h, text.c_str());
}

// The resource text is itself the printf format, so it must hold one conversion that takes a long
// long. Results over 119 characters are cut.
std::string Format(int id, long long value) {
    char buf[120];
    snprintf(buf, sizeof buf, DataWindowText(id).c_str(), value);
    return buf;
}

} // namespace

std::string DataWindowText(int id) {
    // Starts empty, so an id without a resource gives an empty string.
    char buf[400] = "";
    LoadStringA(GetModuleHandleA(nullptr), id, buf, sizeof buf);
    return buf;
}

std::string ModeText(int mode) {
    if (mode < 1 || mode > 6) return std::string();
    return DataWindowText(IDS_DW_MODE_BASE + mode);
}

// Clears all mode flags before setting the one that fits, so no two are on together. Modes 5 and 6
// share bView; mode 0 leaves every flag off, empties the mode field and disables the name list.
// The active record mark is dropped too, so a caller must begin a record again after the switch.
void SetVovevMode(HWND hwnd, DDS* dds, int mode) {
    DataWindowState* w = DataWindowOf(dds);
    w->bRecordActive = 0;
    dds->nMode = mode;
    dds->bTest = mode == 1;
    dds->bView = dds->bUpdate = dds->bInput = dds->bVerify = dds->bQuiet = 0;
    switch (mode) {
    case 2:
        dds->bInput = 1;
        break;
    case 3:
        dds->bVerify = 1;
        break;
    case 4:
        dds->bUpdate = 1;
        break;
    case 5:
    case 6:
        dds->bView = 1;
        break;
    }
    w->nFurthestAnswered = -1;
    SetField(dds, STATUS_MODE, ModeText(mode));
    if (w->hwndNameList != nullptr) EnableWindow(w->hwndNameList, mode > 0);
    if (hwnd != nullptr) InvalidateRect(hwnd, nullptr, TRUE);
}

void SetDataWindowTitle(HWND hwnd, DDS* dds) {
    if (hwnd == nullptr) return;
    // Test mode goes first: its bracket shows even when no data file is open.
    if (dds->bTest)
        SetTitleBracket(hwnd, DataWindowText(IDS_DW_TITLE_TEST).c_str(), 0);
    else if (!dds->bDataOpen)
        SetTitleBracket(hwnd, DataWindowText(IDS_DW_TITLE_NODATA).c_str(), 0);
    else
        SetTitleBracket(hwnd, "", 0);
}

void ShowRecordStatus(HWND, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    bool open = dds->bDataOpen != 0;
    SetField(dds, STATUS_DATAFILE, open ? dds->szDataFile : "");
    bool serial = w->bRecordActive && !dds->bTest && dds->key.nSerial > 0;
    SetField(dds, STATUS_SERIAL, serial ? Format(IDS_DW_SERIAL, dds->key.nSerial) : std::string());
    std::string count, position;
    if (open && dds->nListCount > 0) {
        count = Format(IDS_DW_RECORDS, dds->nListCount);
        if (dds->bInput) {
            // Sample and partial positions count from 0 and are shown from 1, so row 0 reads as 1;
            // nListPos below is shown as it stands.
            if (dds->key.nFileKind == SERIAL_FILE_SAMPLE)
                position = Format(IDS_DW_SAMPLE, (long long)w->nSamplePosition + 1);
            else if (dds->key.nFileKind == SERIAL_FILE_PARTIAL)
                position = Format(IDS_DW_PARTIAL, (long long)dds->nPartRow + 1);
            else
                position = DataWindowText(IDS_DW_NEWSERIAL);
        } else {
            position = Format(IDS_DW_POSITION, dds->nListPos);
        }
    } else if (open) {
        count = DataWindowText(IDS_DW_EMPTYLIST);
    }
    // With the data file closed both texts are still empty, which wipes what an earlier record
    // left.
    SetField(dds, STATUS_RECORDS, count);
    SetField(dds, STATUS_POSITION, position);
}

void ShowEchoText(DDS* dds, const wchar_t* text) {
    HWND h = DataWindowOf(dds)->hwndStatus[STATUS_ECHO];
    if (h == nullptr) return;
    std::wstring t = text != nullptr ? text : L"";
    if (t.size() > 200) t = t.substr(0, 200) + L"...";
    SetWindowTextW(h, t.c_str());
}

void ResponseEchoShow(HWND, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    if (w->hwndRespList == nullptr) return;
    // A list without multiple selection answers with LB_ERR, which is negative, so the echo is
    // emptied as for no selection.
    int n = (int)SendMessageW(w->hwndRespList, LB_GETSELCOUNT, 0, 0);
    std::wstring text;
    if (n > 0) {
        if (n > 30000) n = 30000;
        std::vector<int> rows(n);
        n = (int)SendMessageW(w->hwndRespList, LB_GETSELITEMS, n, (LPARAM)rows.data());
        // Stops once past 400 characters, since ShowEchoText shows only the first 200 and adds
        // dots.
        for (int i = 0; i < n && text.size() <= 400; ++i) {
            int len = (int)SendMessageW(w->hwndRespList, LB_GETTEXTLEN, rows[i], 0);
            if (len <= 0) continue;
            std::wstring line(len + 1, 0);
            SendMessageW(w->hwndRespList, LB_GETTEXT, rows[i], (LPARAM)line.data());
            // The reported length may exceed the real one, so the line is cut at its terminator.
            line.resize(wcslen(line.c_str()));
            // The code text is the row's first word.
            size_t cut = line.find_first_of(L" \t");
            if (!text.empty()) text += L' ';
            // Selected rows "12 Yes" and "15 No" give "12 15". A row without a blank is taken
            // whole, as cut is then npos.
            text += line.substr(0, cut);
        }
    }
    ++w->nBusy;
    ShowEchoText(dds, text.c_str());
    --w->nBusy;
}

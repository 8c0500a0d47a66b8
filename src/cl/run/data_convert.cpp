// Data copy and convert.
#include "cl/run/data_convert.h"

#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/ads.h"
#include "common/file_boxes.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/program.h"
#include "common/punch_codes.h"
#include "data_convert_ids.h"

namespace {

// Copies a raw data file record by record into another data file type, driven by a modal dialog
// with a preview list. DataConvert creates one ConvertWork, runs the dialog on it and frees it
// afterwards; the dialog window keeps the pointer, and the handlers store the user's choices
// there. A changed input setting runs CopyData in preview mode, which writes nothing. The output
// button asks for a name, has ConvertCheckOutput approve it and then runs CopyData to convert.
// Combo box rows serve directly as indexes into kDataFileTypeList, so both must keep the same
// order.
constexpr UINT kWarn = MB_OK | MB_ICONEXCLAMATION;
constexpr UINT kInfo = MB_OK | MB_ICONINFORMATION;
constexpr int kTypeRows = (int)(sizeof kDataFileTypeList / sizeof kDataFileTypeList[0]);

// Pairs of description and pattern, each ended by a zero; the literal's own terminator supplies
// the second zero that closes the list. The third pattern runs over two source lines.
const char kInputFilter[] =
    "Column binary (cba)\0*.cba\0"
    "ASCII 80 (asc)\0*.asc\0"
    "Column binary (other)\0*.cbi;*.cbe;*.cbu;*.cbj;*.cbt;*.cbc;*.cbd;*.cbr;*.cbg;*.csi;"
    "*.csu;*.csj;*.csa;*.cst;*.csg\0"
    "Unknown type (*)\0*.*\0";

// The table row of a type, or -1 if the table lacks it; a caller must not index with the result
// unchecked.
int RowOfType(int type) {
    for (int i = 0; i < kTypeRows; ++i)
        if (kDataFileTypeList[i].nType == type) return i;
    return -1;
}

bool EndsWith(const char* path, const char* ext) {
    size_t n = strlen(path), e = strlen(ext);
    return n >= e && lstrcmpiA(path + n - e, ext) == 0;
}

// Null until InitDialog has stored the pointer, since a dialog receives some messages before
// WM_INITDIALOG.
ConvertWork* WorkOf(HWND hdlg) {
    return reinterpret_cast<ConvertWork*>(GetWindowLongPtrA(hdlg, DWLP_USER));
}

void FileNameError(HWND hwnd, DWORD code) {
    char text[32];
    snprintf(text, sizeof text, "%lu", (unsigned long)code);
    ShowMessageBox(hwnd, "File name error", text, MB_OK | MB_ICONWARNING);
}

void ShowName(HWND hdlg, int id, const ConvertWork* w, const char* path) {
    char shown[MAX_PATH];
    RelativeFileName(shown, sizeof shown, path, w->szFolder);
    SetDlgItemTextA(hdlg, id, shown);
}

// Setting the text sends EN_CHANGE back to the dialog before the call returns. While nQuiet is
// above zero NumberTyped ignores it, so a value set by the program is not taken for typing.
void SetNumber(HWND hdlg, ConvertWork* w, int id, int value) {
    ++w->nQuiet;
    SetDlgItemInt(hdlg, id, (UINT)value, FALSE);
    --w->nQuiet;
}

// Rebuilds the preview from the current settings; without an input file there is nothing to read.
void Refresh(HWND hdlg, ConvertWork* w) {
    if (w->bInputChosen) CopyData(hdlg, 0, w);
}

// Splitting a record matters only when output records are shorter: 80 columns in and 40 out allow
// two records, 80 and 80 only one. The box is only disabled; bMulti keeps its value.
void MultiState(HWND hdlg, const ConvertWork* w) {
    EnableWindow(GetDlgItem(hdlg, IDDX_MULTI), w->nColumnsOut < w->nColumns);
}

// A number field changed: a value within range is stored; anything else beeps and the field shows
// the stored value again. An empty field keeps the stored value until the field is left.
bool NumberTyped(HWND hdlg, ConvertWork* w, int id, int low, int high, int32_t* value) {
    // True is returned only when the stored value really changed, so callers do not read the file
    // again for nothing.
    if (w->nQuiet > 0) return false;
    char text[32] = "";
    GetDlgItemTextA(hdlg, id, text, sizeof text);
    if (text[0] == 0) return false;
    int32_t typed = 0;
    if (ConvertNumberValid(text, low, high, &typed)) {
        bool changed = typed != *value;
        *value = typed;
        return changed;
    }
    MessageBeep(MB_OK);
    SetNumber(hdlg, w, id, *value);
    // The position lies past any text that fits the field, so the caret lands after the last digit
    // and typing can go on.
    SendDlgItemMessageA(hdlg, id, EM_SETSEL, 32, 32);
    return false;
}

// Completes NumberTyped: a field left empty shows the stored value again.
void NumberLeft(HWND hdlg, ConvertWork* w, int id, int value) {
    char text[32] = "";
    GetDlgItemTextA(hdlg, id, text, sizeof text);
    if (text[0] == 0) SetNumber(hdlg, w, id, value);
}

// The open box for the input file; with a name the input is chosen and previewed.
void ChooseInput(HWND hdlg, ConvertWork* w) {
    char file[MAX_PATH] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hdlg;
    ofn.lpstrFilter = kInputFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = w->szFolder[0] ? w->szFolder : nullptr;
    ofn.lpstrDefExt = "cba";
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!OpenFileBox(&ofn)) {
        // A zero code means there is no error to show, as when the user cancels.
        DWORD err = FileBoxError();
        if (err != 0) FileNameError(hdlg, err);
        // Leaving the box without a name also drops an earlier input: name, type choice and
        // preview are cleared together, so the dialog never shows records of a file that is no
        // longer chosen.
        w->bInputChosen = 0;
        w->szInput[0] = 0;
        SetDlgItemTextA(hdlg, IDDX_FILENAMEIN, "");
        EnableWindow(GetDlgItem(hdlg, IDDX_FILETYPEIN), FALSE);
        SendDlgItemMessageA(hdlg, IDDX_DATALOOK, LB_RESETCONTENT, 0, 0);
        return;
    }
    lstrcpynA(w->szInput, file, sizeof w->szInput);
    w->bInputChosen = 1;
    EnableWindow(GetDlgItem(hdlg, IDDX_FILETYPEIN), TRUE);
    ShowName(hdlg, IDDX_FILENAMEIN, w, file);
    // The first table row whose extension matches sets the type. With an unknown extension the
    // type and the combo row stay as they were.
    for (int i = 0; i < kTypeRows; ++i)
        if (EndsWith(file, kDataFileTypeList[i].szExt)) {
            SendDlgItemMessageA(hdlg, IDDX_FILETYPEIN, CB_SETCURSEL, i, 0);
            w->nInputType = kDataFileTypeList[i].nType;
            break;
        }
    if (w->nOutputType > 0) EnableWindow(GetDlgItem(hdlg, IDDX_CONVOUTPUT), TRUE);
    Refresh(hdlg, w);
}

// Without an input the open box comes first. It may select another row by the file's extension, so
// the row is read only after it returns.
void InputType(HWND hdlg, ConvertWork* w) {
    if (!w->bInputChosen) {
        ChooseInput(hdlg, w);
        if (!w->bInputChosen) return;
    }
    LRESULT row = SendDlgItemMessageA(hdlg, IDDX_FILETYPEIN, CB_GETCURSEL, 0, 0);
    w->nInputType = row >= 0 && row < kTypeRows ? kDataFileTypeList[row].nType : 0;
    Refresh(hdlg, w);
}

void OutputType(HWND hdlg, ConvertWork* w) {
    // An output name is tied to the extension of its type, so a new type invalidates the name
    // chosen before.
    w->bOutputChosen = 0;
    w->szOutput[0] = 0;
    SetDlgItemTextA(hdlg, IDDX_FILENAMEOUT, "");
    LRESULT row = SendDlgItemMessageA(hdlg, IDDX_FILETYPEOUT, CB_GETCURSEL, 0, 0);
    if (row >= 0 && row < kTypeRows) {
        w->nOutputType = kDataFileTypeList[row].nType;
        // nOutputRow and nOutputType must change together, because the row gives the extension and
        // the type gives the format. With no valid row the type becomes 0, which disables the
        // output button.
        w->nOutputRow = (int32_t)row;
    } else {
        w->nOutputType = 0;
    }
    EnableWindow(GetDlgItem(hdlg, IDDX_CONVOUTPUT), w->nOutputType > 0);
}

// The output button: the save box, the checks of the chosen name, then the conversion.
void ChooseOutput(HWND hdlg, ConvertWork* w) {
    // Each missing choice is asked for and ends the click; the user presses the button again once
    // it is made.
    if (!w->bInputChosen) {
        ChooseInput(hdlg, w);
        return;
    }
    if (w->nInputType <= 0) {
        SendDlgItemMessageA(hdlg, IDDX_FILETYPEIN, CB_SHOWDROPDOWN, TRUE, 0);
        return;
    }
    if (w->nOutputType <= 0) {
        MessageBeep(MB_OK);
        SetFocus(GetDlgItem(hdlg, IDDX_FILETYPEOUT));
        return;
    }
    // Only a conversion into DFT_ASC from another type asks this question, and Cancel stops before
    // a name is chosen.
    if (w->nOutputType == DFT_ASC && w->nInputType != DFT_ASC &&
        MessageShow(hdlg, 432, MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL)
        return;
    const DataFileTypeRow& row = kDataFileTypeList[w->nOutputRow];
    // The zeros are appended as characters because a zero inside a string literal would end it.
    // The result is the description, a zero, a pattern such as *.cba and two zeros; szExt + 1
    // skips the dot. The string must outlive the save box, which reads it through ofn.
    std::string filter = std::string(row.szDescription) + '\0' + "*." + (row.szExt + 1) + '\0' + '\0';
    char file[MAX_PATH] = "";
    // With different types the input's folder and name are suggested. With equal types that could
    // lead back to the input file itself, so the field starts empty.
    if (w->nOutputType != w->nInputType) {
        char folder[MAX_PATH], name[MAX_PATH];
        SplitPathName(w->szInput, folder, sizeof folder, name, sizeof name, nullptr, 0);
        snprintf(file, sizeof file, "%s%s%s", folder, folder[0] ? "\\" : "", name);
    }
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hdlg;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = w->szFolder[0] ? w->szFolder : nullptr;
    ofn.lpstrDefExt = row.szExt + 1;
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!SaveFileBox(&ofn)) {
        DWORD err = FileBoxError();
        if (err != 0) FileNameError(hdlg, err);
        return;
    }
    // The check may shorten the name in place, so it has to run before the name is copied to
    // szOutput.
    if (ConvertCheckOutput(hdlg, w, file) != 0) {
        w->bOutputChosen = 0;
        w->szOutput[0] = 0;
        SetDlgItemTextA(hdlg, IDDX_FILENAMEOUT, "");
        return;
    }
    lstrcpynA(w->szOutput, file, sizeof w->szOutput);
    w->bOutputChosen = 1;
    ShowName(hdlg, IDDX_FILENAMEOUT, w, file);
    CopyData(hdlg, 1, w);
}

void InitDialog(HWND hdlg, ConvertWork* w) {
    // The pointer is stored before the controls are filled, as filling them already sends
    // notifications that look for it.
    SetWindowLongPtrA(hdlg, DWLP_USER, reinterpret_cast<LONG_PTR>(w));
    // Both boxes get the rows in table order. The handlers use the selected row as a table index,
    // so the boxes must not sort.
    for (int id : {IDDX_FILETYPEIN, IDDX_FILETYPEOUT}) {
        for (const DataFileTypeRow& row : kDataFileTypeList)
            SendDlgItemMessageA(hdlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.szRow));
    }
    // A type missing from the table gives -1, which would clear the selection; row 0 is shown
    // instead.
    SendDlgItemMessageA(hdlg, IDDX_FILETYPEIN, CB_SETCURSEL, std::max(RowOfType(w->nInputType), 0), 0);
    SendDlgItemMessageA(hdlg, IDDX_FILETYPEOUT, CB_SETCURSEL, w->nOutputRow, 0);
    SetNumber(hdlg, w, IDDX_COLUMNS, w->nColumns);
    SetNumber(hdlg, w, IDDX_PADDING, w->nPadding);
    SetNumber(hdlg, w, IDDX_COLUMNSOUT, w->nColumnsOut);
    CheckDlgButton(hdlg, IDDX_MULTI, w->bMulti ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hdlg, IDDX_BLANKS, w->bBlanks ? BST_CHECKED : BST_UNCHECKED);
    // DataConvertBegin sets equal input and output widths, so there is nothing to split yet;
    // MultiState enables the box later.
    EnableWindow(GetDlgItem(hdlg, IDDX_MULTI), FALSE);
    SendDlgItemMessageA(hdlg, IDDX_DATALOOK, WM_SETFONT, reinterpret_cast<WPARAM>(w->hFont), FALSE);
    SendDlgItemMessageA(hdlg, IDDX_DATALOOK, LB_RESETCONTENT, 0, 0);
}

// Routes control notifications. Number fields are handled twice: EN_CHANGE stores each valid value
// while typing, and EN_KILLFOCUS refills a field left empty.
void Command(HWND hdlg, ConvertWork* w, int id, int code) {
    switch (id) {
    case IDDX_CONVINPUT:
        if (code == BN_CLICKED) ChooseInput(hdlg, w);
        break;
    case IDDX_BLANKS:
        w->bBlanks = IsDlgButtonChecked(hdlg, IDDX_BLANKS) == BST_CHECKED;
        Refresh(hdlg, w);
        break;
    case IDDX_MULTI:
        w->bMulti = IsDlgButtonChecked(hdlg, IDDX_MULTI) == BST_CHECKED;
        Refresh(hdlg, w);
        break;
    case IDDX_PADDING:
        if (code == EN_CHANGE && NumberTyped(hdlg, w, id, 0, DATA_UNIT_CAPACITY, &w->nPadding))
            Refresh(hdlg, w);
        if (code == EN_KILLFOCUS) NumberLeft(hdlg, w, id, w->nPadding);
        break;
    case IDDX_COLUMNS:
        // The input width affects both the split box and the preview, so both are brought up to
        // date.
        if (code == EN_CHANGE && NumberTyped(hdlg, w, id, 1, DATA_MAX_COLUMNS, &w->nColumns)) {
            MultiState(hdlg, w);
            Refresh(hdlg, w);
        }
        if (code == EN_KILLFOCUS) NumberLeft(hdlg, w, id, w->nColumns);
        break;
    case IDDX_COLUMNSOUT:
        // No refresh here: the preview shows input columns only, and the output width does not
        // alter them.
        if (code == EN_CHANGE && NumberTyped(hdlg, w, id, 1, DATA_MAX_COLUMNS, &w->nColumnsOut))
            MultiState(hdlg, w);
        if (code == EN_KILLFOCUS) NumberLeft(hdlg, w, id, w->nColumnsOut);
        break;
    case IDDX_FILETYPEIN:
        if (code == CBN_SELCHANGE) InputType(hdlg, w);
        break;
    case IDDX_FILETYPEOUT:
        if (code == CBN_SELCHANGE) OutputType(hdlg, w);
        break;
    case IDDX_CONVOUTPUT:
        if (code == BN_CLICKED) ChooseOutput(hdlg, w);
        break;
    case IDDX_HELP:
        ShowHelpFileTopic(hdlg, w->szHelpFile, HELP_DATACONVERT);
        break;
    case IDDX_CLOSE:
    // Windows also sends IDCANCEL for the Esc key, so Esc closes the dialog like the button.
    case IDCANCEL:
        EndDialog(hdlg, 0);
        break;
    default:
        break;
    }
}

// Without a dialog there is no list, and the line is dropped; CopyData can thus run with a null
// window.
void ListLine(HWND list, const char* text) {
    if (list != nullptr) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

} // namespace

// Accepts digits only, so signs, spaces and an empty text fail, and *value is written only on
// success. "080" within 1 to 100 gives 80.
bool ConvertNumberValid(const char* text, int low, int high, int32_t* value) {
    if (text == nullptr || *text == 0) return false;
    int64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        // Testing after each digit keeps v from overflowing however long the text is: it never
        // exceeds high before the next multiplication. With high 100, "200" passes 2 and 20 and
        // fails at 200.
        if (v > high) return false;
    }
    if (v < low) return false;
    *value = (int32_t)v;
    return true;
}

// Compares full paths without regard to case, so "a.cba" and ".\A.CBA" are the same file. If
// either path cannot be expanded into its buffer, the names are compared as given.
bool ConvertSameFile(const char* a, const char* b) {
    char fa[MAX_PATH * 2], fb[MAX_PATH * 2];
    DWORD na = GetFullPathNameA(a, sizeof fa, fa, nullptr);
    DWORD nb = GetFullPathNameA(b, sizeof fb, fb, nullptr);
    if (na == 0 || na >= sizeof fa || nb == 0 || nb >= sizeof fb) return lstrcmpiA(a, b) == 0;
    return lstrcmpiA(fa, fb) == 0;
}

int ConvertCheckOutput(HWND hwnd, const ConvertWork* w, char* path) {
    const char* ext = kDataFileTypeList[w->nOutputRow].szExt;
    size_t n = strlen(path), e = strlen(ext);
    // Cuts a doubled extension once: "x.cba.cba" has 9 characters, more than 2 * 4, and becomes
    // "x.cba". A path made up of the two extensions alone is left as it is.
    if (n > 2 * e && lstrcmpiA(path + n - 2 * e, (std::string(ext) + ext).c_str()) == 0) path[n - e] = 0;
    // This runs after the shortening, so the name that will really be written is the one compared
    // with the input.
    if (ConvertSameFile(path, w->szInput)) {
        MessageShowText(hwnd, 130, path, kWarn);
        return -1;
    }
    if (!EndsWith(path, ext)) {
        MessageShowText(hwnd, 111, path, kWarn);
        return -1;
    }
    return 0;
}

// Reads the input record by record and fills the preview list; with convert set it also writes the
// output. Returns 0 on success and -1 on failure or when a needed name or type is missing. The
// window may be null.
int CopyData(HWND hwnd, int convert, ConvertWork* w) {
    HWND list = hwnd != nullptr ? GetDlgItem(hwnd, IDDX_DATALOOK) : nullptr;
    if (list != nullptr) SendMessageA(list, LB_RESETCONTENT, 0, 0);
    if (w->szInput[0] == 0 || w->nInputType <= 0) return -1;
    if (convert && (w->szOutput[0] == 0 || w->nOutputType <= 0)) return -1;
    HCURSOR oldCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));

    RawDataUnit* in = new (std::nothrow) RawDataUnit{};
    RawDataUnit* out = convert ? new (std::nothrow) RawDataUnit{} : nullptr;
    if (in == nullptr || (convert && out == nullptr)) {
        delete in;
        delete out;
        SetCursor(oldCursor);
        MessageShowText(hwnd, 102, "CopyData", kWarn);
        return -1;
    }
    // Both handles are marked closed before anything can fail, so cleanup can tell an unopened
    // unit from an open one.
    in->hFile = INVALID_HANDLE_VALUE;
    if (out != nullptr) out->hFile = INVALID_HANDLE_VALUE;
    // From here on each return goes through finish, which closes the input, frees both units and
    // restores the cursor. It does not close the output; that is done before the move.
    auto finish = [&](int result) {
        DataUnitClose(hwnd, in);
        DataUnitFree(in);
        DataUnitFree(out);
        SetCursor(oldCursor);
        return result;
    };
    if (DataUnitOpen(hwnd, in, w->szInput, w->nInputType, DATA_UNIT_READ, DATA_UNIT_CAPACITY) != 0)
        return finish(-1);

    // The output is written under a temporary name beside it and takes its name only when complete.
    char temp[MAX_PATH] = "";
    if (convert) {
        char folder[MAX_PATH] = "";
        SplitPathName(w->szOutput, folder, sizeof folder, nullptr, 0, nullptr, 0);
        // With 0 as its number argument GetTempFileNameA creates the file as well as naming it, so
        // later failures must delete it. Using the output's own folder keeps the final move on one
        // volume.
        if (GetTempFileNameA(folder[0] ? folder : ".", "zcv", 0, temp) == 0) {
            MessageShowFile(hwnd, MSG_FILE_OPEN, w->szOutput, kWarn);
            return finish(-1);
        }
        if (DataUnitOpen(hwnd, out, temp, w->nOutputType, DATA_UNIT_CREATE) != 0) {
            DeleteFileA(temp);
            return finish(-1);
        }
        lstrcpynA(out->szFileName, w->szOutput, sizeof out->szFileName); // messages name the chosen file
    }

    if (list != nullptr) SendMessageA(list, WM_SETREDRAW, FALSE, 0); // drawn once, at the end
    const int columns = w->nColumns, outColumns = w->nColumnsOut;
    const int shown = std::min(columns, (int)CONVERT_PREVIEW_COLUMNS);
    char text[CONVERT_PREVIEW_COLUMNS + 1];
    // Cleared each record: the larger record, and with several output records the whole last one.
    int clear = std::max(columns, outColumns);
    // Rounds the input width up to whole output records. With 80 columns in and 30 out, (80 + 29)
    // / 30 * 30 = 90, so columns 81 to 90 of the third record are written as blanks and not as
    // leftovers.
    if (w->bMulti) clear = std::max(clear, (columns + outColumns - 1) / outColumns * outColumns);
    int blanks = 0, records = 0;
    bool failed = false;
    for (;;) {
        std::fill(w->codes, w->codes + clear, (uint16_t)0);
        if (udread(hwnd, lpads, in, w->codes, columns) != 0) {
            // A read that stops without reaching the end fails a conversion, and the partial
            // output is discarded. A preview just shows what was read.
            failed = convert && !in->bEnd; // stopped before the end of the input
            break;
        }
        // The padding follows every record, so it is skipped before the blank test; otherwise a
        // dropped blank record would put the next read in the wrong place.
        in->nPosition += w->nPadding;
        // A record is blank when all its input columns have code 0. Unless bBlanks is set, it is
        // counted for the closing message and neither written nor listed.
        if (!w->bBlanks && std::all_of(w->codes, w->codes + columns, [](uint16_t c) { return c == 0; })) {
            ++blanks;
            continue;
        }
        ++records;
        if (convert) {
            // With bMulti, 80 columns in and 30 out give records starting at 0, 30 and 60; the
            // loop stops because 60 + 30 reaches 80. Without bMulti only the first is written, and
            // further input columns are left out.
            for (int start = 0;; start += outColumns) {
                if (udwrite(hwnd, lpads, out, w->codes + start, outColumns) != 0) {
                    failed = true;
                    break;
                }
                if (!w->bMulti || start + outColumns >= columns) break;
            }
            // The break above leaves only the inner loop, so a write error has to be tested again
            // here.
            if (failed) break;
        } else if (records > CONVERT_PREVIEW_RECORDS) {
            // One record beyond the limit is read to learn that more follow; it appears as this
            // mark. The limit applies to previews only, while a conversion lists each record it
            // writes.
            ListLine(list, "{...}");
            break;
        }
        PunchToText(lpads, w->codes, shown, text);
        ListLine(list, text);
    }

    int written = 0;
    if (convert) {
        written = out->nWritten;
        // Closing can fail too and then counts as a failed conversion. It must come before the
        // move, since the file is renamed by its path and should not be held open.
        if (DataUnitClose(hwnd, out) != 0) failed = true;
        if (!failed && !MoveFileExA(temp, w->szOutput, MOVEFILE_REPLACE_EXISTING)) {
            MessageShowFile(hwnd, MSG_FILE_MOVE, w->szOutput, kWarn);
            failed = true;
        }
        // Covers failures of reading, writing, closing and moving alike. An existing output file
        // is replaced only by a successful move, so it survives these failures.
        if (failed) DeleteFileA(temp);
    }
    ListLine(list, "{end}");
    if (list != nullptr) {
        SendMessageA(list, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list, nullptr, TRUE);
    }
    // The normal cursor returns before the message boxes open, not only in finish.
    SetCursor(oldCursor);
    if (convert) {
        if (failed) {
            MessageShowText(hwnd, 436, w->szOutput, MB_OK | MB_ICONSTOP);
        } else {
            // Skipped blank records are reported only if there were any.
            if (blanks > 0) MessageShowValue(hwnd, 434, blanks, kInfo);
            MessageShowValue(hwnd, 435, written, kInfo);
            MessageShowText(hwnd, 433, w->szOutput, kInfo);
        }
    }
    return finish(failed ? -1 : 0);
}

// Creates the work record with its defaults: the first table row for both types, 80 columns each
// way and splitting on. The rest starts at zero. The caller passes the result to DataConvertEnd;
// null means memory ran out and the message has been shown.
ConvertWork* DataConvertBegin(HWND hwnd, int kind, const char* helpFile, const char* folder) {
    ConvertWork* w = new (std::nothrow) ConvertWork{};
    if (w == nullptr) {
        MessageShowText(hwnd, 102, "DataConvert", kWarn);
        return nullptr;
    }
    w->nInputType = kDataFileTypeList[0].nType;
    w->nOutputType = kDataFileTypeList[0].nType;
    w->nOutputRow = 0;
    w->nColumns = 80;
    w->nColumnsOut = 80;
    w->bMulti = 1;
    w->nKind = kind;
    lstrcpynA(w->szHelpFile, helpFile ? helpFile : "", sizeof w->szHelpFile);
    lstrcpynA(w->szFolder, folder ? folder : "", sizeof w->szFolder);
    // The negative height asks for a character height rather than a cell height. A fixed-pitch
    // font makes the columns of the preview records line up.
    w->hFont = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
    return w;
}

// Call this only after the dialog has closed, because its list box draws with the font deleted
// here. Null is accepted.
void DataConvertEnd(ConvertWork* w) {
    if (w == nullptr) return;
    if (w->hFont != nullptr) DeleteObject(w->hFont);
    delete w;
}

// The dialog is modal, so the work record outlives every message that uses it. The result is -1
// only if the record could not be created; 0 does not mean that a file was converted.
int DataConvert(HWND hwnd, int kind, const char* helpFile, const char* folder) {
    ConvertWork* w = DataConvertBegin(hwnd, kind, helpFile, folder);
    if (w == nullptr) return -1;
    // The dialog template is taken from hinstConvert if it is set, otherwise from the program's
    // own module.
    HINSTANCE inst = hinstConvert != nullptr ? hinstConvert : GetModuleHandleA(nullptr);
    DialogBoxParamA(inst, "DATACONVERTBOX", hwnd, DataConvertDialog, reinterpret_cast<LPARAM>(w));
    DataConvertEnd(w);
    return 0;
}

INT_PTR CALLBACK DataConvertDialog(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        InitDialog(hdlg, reinterpret_cast<ConvertWork*>(lParam));
        return TRUE;
    case WM_COMMAND: {
        ConvertWork* w = WorkOf(hdlg);
        // Notifications that arrive before the pointer is stored are ignored.
        if (w != nullptr) Command(hdlg, w, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(hdlg, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

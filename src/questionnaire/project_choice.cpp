// Choosing the main file of the build kind and the recent-project list.
#include "questionnaire/project_choice.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>

#include "common/ads.h"
#include "common/file_boxes.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/program.h"
#include "common/settings.h"
#include "project_ids.h"

namespace {

// A folder of the same name does not count as a file, and a path whose attributes cannot be read
// counts as absent, whatever the reason for the failure.
bool FileThere(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// This goes by the program kind, whereas ProjectFileExtension goes by a type. Whatever is not 31,
// 32 or 21 falls through to "zdf", so the result is never null and can go straight into a compare
// or ComposePath.
const char* KindExtension(int kind) {
    return kind == 31 || kind == 32 ? "zif" : kind == 21 ? "zrfx" : "zdf";
}

// Each line, the last one included, gets its CR LF, so RecentLines can split the text back into
// the same lines. An empty list gives an empty text.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

} // namespace

// Types 15 to 20, 23 to 30 and above 32 match no test and get null, which ChooseProjectFile turns
// into -1 before any box opens.
const char* ProjectFileExtension(int type) {
    if (type == 31 || type == 32) return "zif";
    if (type == 21 || type == 22) return "zrfx";
    if (type <= 14) return "zdf";
    return nullptr;
}

// The dot is looked for only after the last separator, so a dot in a folder name is ignored:
// "c:\a.zdf\study" has no suffix and fails. Case does not matter and three letters decide, so
// "study.ZRF" passes for "zrfx".
bool ProjectSuffixMatches(const char* path, const char* extension) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    const char* dot = strrchr(name, '.');
    if (dot == nullptr) return false;
    return _strnicmp(dot + 1, extension, 3) == 0;
}

// The extension of the given path is dropped, then the same folder and name are tried with "zdf"
// and after it "ztf". The first one that exists is returned for the message.
std::string ProjectNameClash(const char* path) {
    char folder[261] = "", name[261] = "";
    SplitPathName(path, folder, sizeof folder, name, sizeof name, nullptr, 0);
    for (const char* ext : {"zdf", "ztf"}) {
        char other[261];
        ComposePath(other, sizeof other, folder, name, ext);
        if (FileThere(other)) return other;
    }
    return "";
}

// The filter and the default extension follow the type argument, while the title follows the
// running program's kind. szFileToOpen is written only on success, so after -1 it still holds its
// former value.
int ChooseProjectFile(HWND hwnd, int type, int mode) {
    const char* ext = ProjectFileExtension(type);
    if (ext == nullptr) return -1;
    const char* filter = type == 31 || type == 32   ? "ZARPO Vovev file (zif)\0*.zif\0"
                         : type == 21 || type == 22 ? "ZARPO Corvane file (zrfx, zrf)\0*.zrfx;*.zrf\0"
                                                    : "ZARPO Project file (zdf)\0*.zdf\0";
    int kind = GetProgramKind();
    const char* title = kind == 31 || kind == 32 ? "Open ZARPO Vovev file"
                        : kind == 21             ? "Open ZARPO Corvane file"
                        : mode == 2              ? "Save ZARPO Project file"
                                                 : "Open ZARPO Project file";
    // Only a name clash brings the loop round again. The path buffer is declared inside it, so the
    // box then opens with an empty file name.
    for (;;) {
        char path[261] = "";
        char fileTitle[30] = "";
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = hwnd;
        ofn.lpstrFilter = filter;
        ofn.lpstrFile = path;
        ofn.nMaxFile = sizeof path;
        ofn.lpstrFileTitle = fileTitle;
        ofn.nMaxFileTitle = sizeof fileTitle;
        ofn.lpstrInitialDir = lpads->szStartDir;
        ofn.lpstrTitle = title;
        ofn.lpstrDefExt = ext;
        ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                    (mode == 0   ? OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST
                     : mode == 1 ? OFN_CREATEPROMPT
                                 : OFN_OVERWRITEPROMPT);
        // The shared depth counter is raised just for the time of the box and lowered before the
        // result is looked at, so every way out leaves it balanced.
        ++nModalDepth;
        BOOL ok = mode == 2 ? SaveFileBox(&ofn) : OpenFileBox(&ofn);
        --nModalDepth;
        if (!ok) {
            // A box that returns false without an error code is taken as a plain cancel and stays
            // silent. Only a nonzero code is shown, in hex, as the caption.
            DWORD err = FileBoxError();
            if (err != 0) {
                char caption[40];
                snprintf(caption, sizeof caption, "Hex error number %lx", (unsigned long)err);
                ShowMessageBox(hwnd, "File name error", caption, MB_OK | MB_ICONEXCLAMATION);
            }
            return -1;
        }
        // The user can type any name over the default extension or the filter, so the suffix is
        // tested again here. A wrong one ends the choice with -1 and does not reopen the box.
        if (!ProjectSuffixMatches(path, ext)) {
            ShowMessageBox(hwnd, "You must use the correct suffix for ZARPO files", path,
                           MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        // The clash test is for saving types 21 and 22 only. It stops a file of this type from
        // getting the same folder and name as an existing zdf or ztf file, and lets the user pick
        // again.
        if (mode == 2 && (type == 21 || type == 22)) {
            std::string clash = ProjectNameClash(path);
            if (!clash.empty()) {
                MessageShowText(hwnd, 760, clash.c_str(), MB_OK | MB_ICONEXCLAMATION);
                continue;
            }
        }
        // Saving keeps an existing file: the master-file writer archives it when it replaces it.
        snprintf(szFileToOpen, sizeof szFileToOpen, "%s", path);
        return 0;
    }
}

// The separator is added only when the folder lacks one at its end. The file name depends on the
// program kind, so it is looked up again on each call.
std::string RecentListPath() {
    char folder[261];
    GetSettingsFolder(folder, sizeof folder);
    std::string f = folder;
    if (!f.empty() && f.back() != '\\') f += "\\";
    return f + RecentListName(GetProgramKind());
}

std::vector<std::string> RecentLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF is taken as one line end by stepping over the LF. "a\r\nb\n\nc" gives the
            // three lines a, b and c, as the empty line between b and c is never stored.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The kept lines stay in their order. Any value of how other than 1 or 3 keeps just the lines
// whose file exists.
std::vector<std::string> RecentTidy(const std::vector<std::string>& lines, int how) {
    std::vector<std::string> kept;
    if (how == 3) return kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        bool keep = true;
        if (how == 1) {
            // A line is dropped when an equal one follows later, without regard to case. Of "A, b,
            // a" the lines "b, a" remain, so the place nearest the end of the list wins.
            for (size_t j = i + 1; j < lines.size() && keep; ++j)
                if (lstrcmpiA(lines[i].c_str(), lines[j].c_str()) == 0) keep = false;
        } else {
            keep = FileThere(lines[i]);
        }
        if (keep) kept.push_back(lines[i]);
    }
    return kept;
}

std::vector<RecentRow> RecentRows(const std::vector<std::string>& lines, int kind, bool extensionTest) {
    std::vector<RecentRow> rows;
    const char* want = KindExtension(kind);
    for (const std::string& l : lines) {
        char folder[261] = "", name[261] = "", ext[261] = "";
        SplitPathName(l.c_str(), folder, sizeof folder, name, sizeof name, ext, sizeof ext);
        // With the test on, a line must have the kind's extension, and kind 21 also takes the
        // older "zrf". The extension is not stored in the row, so OpenProject has to work it out
        // again when a row is chosen.
        if (extensionTest && lstrcmpiA(ext, want) != 0 && !(kind == 21 && lstrcmpiA(ext, "zrf") == 0))
            continue;
        rows.push_back({name, folder});
    }
    return rows;
}

// The file is opened once, without sharing, for both reading and rewriting, so no other program
// can change it between the two. On -1 the caller's kept is left untouched.
int RecentTidyFile(HWND hwnd, int how, std::vector<std::string>* kept) {
    std::string path = RecentListPath();
    HANDLE h;
    for (;;) {
        h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        // A missing list file ends up here as well as one in use, since the open call demands an
        // existing file. The user decides how often to retry.
        if (MessageShowFile(hwnd, 136, path.c_str(), MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return -1;
    }
    std::string text;
    DWORD size = GetFileSize(h, nullptr);
    if (size != INVALID_FILE_SIZE && size > 0) {
        text.resize(size);
        DWORD got = 0;
        // A short read counts as a failure. Going on would write back a part of the list and lose
        // the rest, so the file is left as it was.
        if (!ReadFile(h, &text[0], size, &got, nullptr) || got != size) {
            CloseHandle(h);
            MessageShowText(hwnd, 121, "OpenProject", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
    }
    *kept = RecentTidy(RecentLines(text), how);
    std::string out = JoinLines(*kept);
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    DWORD put = 0;
    if (!out.empty()) WriteFile(h, out.data(), (DWORD)out.size(), &put, nullptr);
    // The new text is never longer than the tidied lines need, so the old tail must be cut off
    // here. With how 3 nothing is written and this cuts the file to zero bytes.
    SetEndOfFile(h);
    CloseHandle(h);
    return 0;
}

namespace {

void FillRecentList(HWND list, const std::vector<RecentRow>& rows) {
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        LVITEMA item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = (int)i;
        item.pszText = const_cast<char*>(rows[i].name.c_str());
        item.iImage = 0;
        // The control reports the index it really gave the row, and the folder text is set on that
        // index and not on i.
        int at = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
        LVITEMA sub = {};
        sub.iSubItem = 1;
        sub.pszText = const_cast<char*>(rows[i].folder.c_str());
        SendMessageA(list, LVM_SETITEMTEXTA, at, (LPARAM)&sub);
    }
    // Scrolls to the last row, which comes from the end of the list file.
    if (!rows.empty()) SendMessageA(list, LVM_ENSUREVISIBLE, rows.size() - 1, FALSE);
}

std::string RowText(HWND list, int row, int column) {
    char text[300] = "";
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&item);
    return text;
}

bool AddColumn(HWND hdlg, HWND list, int column, int width, const char* header) {
    LVCOLUMNA c = {};
    c.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    c.cx = width;
    c.pszText = const_cast<char*>(header);
    c.iSubItem = column;
    if (SendMessageA(list, LVM_INSERTCOLUMNA, column, (LPARAM)&c) == -1) {
        MessageShowText(hdlg, 102, "ListAddColumn", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

} // namespace

// Sets szFileToOpen and ends with 1 when a row was accepted. Problems with a choice or a tidy
// leave the dialog open so that the user can try something else.
INT_PTR CALLBACK OpenProject(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    int kind = GetProgramKind();
    HWND list = GetDlgItem(hdlg, IDD_RECENTLIST);
    switch (msg) {
    case WM_INITDIALOG: {
        AddColumn(hdlg, list, 0, 150, "Project");
        AddColumn(hdlg, list, 1, 500, "Path from startup folder or full path");
        HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 0);
        int icon = kind == 31 || kind == 32 ? 130 : kind == 21 ? 129 : 128;
        HICON h = (HICON)LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(icon), IMAGE_ICON, 16, 16, 0);
        ImageList_AddIcon(images, h);
        // The image list keeps its own copy of the picture, so the icon can be destroyed at once.
        if (h) DestroyIcon(h);
        SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)images);
        if (kind == 31 || kind == 32)
            SetWindowTextA(hdlg, "ZARPO - open existing Vovev file");
        else if (kind == 21)
            SetWindowTextA(hdlg, "ZARPO - open Corvane file (2018.1 or above)");
        std::string path = RecentListPath();
        // Unlike RecentTidyFile this opens the list for shared reading and shows no message. If
        // the file is missing, the dialog simply starts with an empty list.
        HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            std::string text;
            DWORD size = GetFileSize(f, nullptr);
            if (size != INVALID_FILE_SIZE && size > 0) {
                text.resize(size);
                DWORD got = 0;
                if (!ReadFile(f, &text[0], size, &got, nullptr)) got = 0;
                text.resize(got);
            }
            CloseHandle(f);
            FillRecentList(list, RecentRows(RecentLines(text), kind, true));
        }
        return TRUE;
    }
    case WM_NOTIFY: {
        const NMHDR* n = reinterpret_cast<const NMHDR*>(lParam);
        // A double click is posted as the OK command, so it runs through the same checks as the
        // button, including the beep when no row is selected.
        if (n->idFrom == IDD_RECENTLIST && n->code == NM_DBLCLK) PostMessageA(hdlg, WM_COMMAND, IDOK, 0);
        break;
    }
    case WM_CLOSE:
        EndDialog(hdlg, -1);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            // Starting from -1 makes the search cover all rows from the first; a result below 0
            // means that none is selected.
            int row = (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
            if (row < 0) {
                MessageBeep(MB_OK);
                return TRUE;
            }
            std::string name = RowText(list, row, 0), folder = RowText(list, row, 1);
            char path[261];
            ComposePath(path, sizeof path, folder.c_str(), name.c_str(), KindExtension(kind));
            if (!FileThere(path)) {
                char zrf[261];
                ComposePath(zrf, sizeof zrf, folder.c_str(), name.c_str(), "zrf");
                // The row no longer tells whether the file was "zrfx" or "zrf". For kind 21 "zrf"
                // is tried second, so when both exist the "zrfx" file is opened.
                if (kind == 21 && FileThere(zrf)) {
                    strcpy(path, zrf);
                } else {
                    MessageShowText(hdlg, 135, path, MB_OK | MB_ICONEXCLAMATION);
                    return TRUE;
                }
            }
            snprintf(szFileToOpen, sizeof szFileToOpen, "%s", path);
            EndDialog(hdlg, 1);
            return TRUE;
        }
        case IDD_TIDYDUP:
        case IDD_TIDYNOTFOUND:
        case IDD_TIDYALL: {
            int how = LOWORD(wParam) == IDD_TIDYDUP ? 1 : LOWORD(wParam) == IDD_TIDYNOTFOUND ? 2 : 3;
            std::vector<std::string> kept;
            // RecentTidyFile has already told the user about a failure, so the shown list is kept
            // and the dialog goes on.
            if (RecentTidyFile(hdlg, how, &kept) != 0) return TRUE;
            FillRecentList(list, RecentRows(kept, kind, false));
            return TRUE;
        }
        default:
            return DialogCancelOrHelp(hdlg, LOWORD(wParam), IDD_OPENHELP, 4004);
        }
        break;
    }
    return FALSE;
}

int ChooseRecentProject(HWND hwnd) {
    ++nModalDepth;
    INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), "ZAROPENBOX", hwnd, OpenProject, 0);
    --nModalDepth;
    // Only 1 from the dialog means a chosen file. Closing it gives -1, and a dialog that could not
    // be created also ends as -1.
    return r == 1 ? 0 : -1;
}

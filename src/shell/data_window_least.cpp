// LEAST FORM of the data window; see data_window_least.h.
#include "shell/data_window_least.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>

#include "cl/run/work_store.h"
#include "common/ads.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/settings.h"
#include "common/shared_routines.h"
#include "questionnaire/project.h"
#include "questionnaire/reference_check.h"
#include "records/data_files.h"
#include "records/serial_scan.h"
#include "records/session.h"
#include "records/setup.h"
#include "records/side_files.h"
#include "records/users.h"
#include "records/vovev_file.h"
#include "shell/shell.h"

namespace {

int nStartMode;        // start mode handed to CreateDataWindow's window
PictureRecord picture; // the start picture while its window is up

// The start picture: posts IDME_STARTUP2 itself when the picture cannot be loaded.
void ShowStartPicture(HWND hwnd) {
    char path[300];
    snprintf(path, sizeof path, "%s\\VovevS.bmp", lpads->szProgramDir);
    PictureRecord& pic = picture;
    pic = {};
    pic.hwndOwner = hwnd;
    pic.hdc = GetDC(nullptr);
    HBITMAP bmp = nullptr;
    int w = 0, h = 0;
    if (LoadBitmapFile(path, pic.hdc, &bmp, &w, &h) != 0) {
        ReleaseDC(nullptr, pic.hdc);
        pic.hdc = nullptr;
        PostMessageA(hwnd, WM_COMMAND, IDME_STARTUP2, 0);
        return;
    }
    pic.hbmp = bmp;
    pic.nWidth = w;
    pic.nHeight = h;
    if (CreateFullScreenWindow(hwnd, &pic) == nullptr) {
        DeleteObject(pic.hbmp);
        ReleaseDC(nullptr, pic.hdc);
        pic.hbmp = nullptr;
        pic.hdc = nullptr;
        PostMessageA(hwnd, WM_COMMAND, IDME_STARTUP2, 0);
    }
}

void PaintLeast(HWND hwnd, DDS* dds) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    if (dds != nullptr && dds->vovev.szVovevPath[0]) {
        SetBkMode(hdc, TRANSPARENT);
        HGDIOBJ old = hfontDialog ? SelectObject(hdc, hfontDialog) : nullptr;
        const char* labels[3] = {"Input definition: ", "Questionnaire: ", "Data file: "};
        const char* values[3] = {dds->vovev.szVovevPath, dds->vovev.szQuestionnaire, dds->szDataFile};
        for (int i = 0; i < 3; ++i) {
            char line[400];
            snprintf(line, sizeof line, "%s%s", labels[i], values[i]);
            TextOutA(hdc, 10, 10 + 20 * i, line, (int)strlen(line));
        }
        if (old) SelectObject(hdc, old);
    }
    EndPaint(hwnd, &ps);
}

} // namespace

void VovevPathFromCommand(const char* startDir, const char* name, char* out, int size) {
    char joined[600];
    bool absolute = name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
    if (absolute)
        snprintf(joined, sizeof joined, "%s", name);
    else
        snprintf(joined, sizeof joined, "%s\\%s", startDir, name);
    // The extension becomes .zif.
    char* dot = strrchr(joined, '.');
    char* sep = strrchr(joined, '\\');
    char* sep2 = strrchr(joined, '/');
    if (sep2 > sep) sep = sep2;
    if (dot != nullptr && (sep == nullptr || dot > sep)) *dot = 0;
    strcat(joined, ".zif");
    snprintf(out, size, "%s", joined);
}

int ChooseVovevFile(HWND hwnd) {
    char path[261] = "";
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = "ZARPO input definition (zif)\0*.zif\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrInitialDir = lpads->szStartDir;
    ofn.lpstrDefExt = "zif";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    ++nModalDepth;
    BOOL ok = GetOpenFileNameA(&ofn);
    --nModalDepth;
    if (!ok) return -1;
    snprintf(szFileToOpen, sizeof szFileToOpen, "%s", path);
    return 0;
}

int DataWindowStartup(HWND hwnd, DDS* dds) {
    if (CreateSplashWindow(hwnd, 0) == nullptr) return -1;
    if (szFileToOpen[0] == 0 && ChooseVovevFile(hwnd) != 0) return -1;

    VovevDef* def = &dds->vovev;
    char name[261] = "";
    VovevPathFromCommand(lpads->szStartDir, szFileToOpen, def->szVovevPath, sizeof def->szVovevPath);
    SplitPathName(def->szVovevPath, lpads->szStartDir, sizeof lpads->szStartDir, name, sizeof name, nullptr,
                  0);
    ComposePath(szProjectPath, sizeof szProjectPath, lpads->szStartDir, name, "zif");
    snprintf(szProjectName, sizeof szProjectName, "%s.zif", name);
    lpads->hwndMain = hwnd;
    lpads->hInstance = shell.hInstShell;
    strcpy(lpads->szVersion, ZARPO_VERSION);
    strcpy(lpads->szShortVersion, ZARPO_SHORT_VERSION);
    lpads->szDataDir[0] = 0;
    if (flinit(lpads) != 0) return -1;

    SetWindowTextA(hwnd, def->szVovevPath);
    snprintf(def->szQuestionnaire, sizeof def->szQuestionnaire, "%s", def->szVovevPath);
    if (ReadVovevFile(hwnd, def) != 0) return -1;
    if (SerialFileOpen(hwnd, def, 0, 1) != 0) return -1;
    if (def->bHasSample && (SampleIndexOpen(hwnd, def, 0, 1) != 0 || SampleFileOpen(hwnd, def, 0, 1) != 0))
        return -1;
    if (def->bHasQuotas && QuotaFileOpen(hwnd, def, 0, 1) != 0) return -1;

    snprintf(szProjectPath, sizeof szProjectPath, "%s", def->szQuestionnaire);
    SplitPathName(szProjectPath, lpads->szStartDir, sizeof lpads->szStartDir, name, sizeof name, nullptr, 0);
    snprintf(szProjectName, sizeof szProjectName, "%s.zdf", name);
    if (!MasterFileExists()) {
        MessageShowText(hwnd, 135, szProjectPath, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    SetWindowTextA(hwnd, def->szTitle[0] ? def->szTitle : "ZARPO Data");
    snprintf(dds->szDataFile, sizeof dds->szDataFile, "%s", def->szDataFile);
    size_t len = strlen(dds->szDataFile);
    dds->bPartialData =
        lpads->cSwitch[10] == 'F' || (len >= 11 && _strnicmp(dds->szDataFile + len - 11, "Partial.", 8) == 0);
    VerbatimFileName(dds);
    HistoryFileName(hwnd, dds);

    SetGlobalDefaults(lpads);
    SetProjectChanged(hwnd, 0, 0);
    if (MasterFileLoad(hwnd, 0) != 0) return -1;
    if (ScanEntryReferences(hwnd, 0) > 1) return -1;
    if (lpads->cSwitch[0] != 'D') MessageShowText(hwnd, 463, szProjectPath, MB_OK | MB_ICONEXCLAMATION);
    InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
}

// The IDME_STARTUP command, as far as this least form of the data window goes: the window's
// menus, controls and first record come with the data window's own module.
static int StartupCommand(HWND hwnd, DDS* dds) {
    if (DataWindowStartup(hwnd, dds) != 0) return -1;
    if (DataStructureSetup(hwnd, dds, 2) != 0 || DataBuffersAlloc(hwnd, dds) != 0) return -1;
    if (dds->nStartMode < 1 || dds->nStartMode > 3) {
        if (lpads->nStation <= 0 && dds->bHasStation && GetStationNumber(hwnd) != 0) return -1;
        if (lpads->nUser <= 0 && dds->bHasUsers) {
            ++nModalDepth;
            int rc = DataGetUserNumber(hwnd, dds);
            --nModalDepth;
            if (rc != 0) return -1;
        }
    }
    if (DataOpen(hwnd, dds) != 0) return -1;
    if (dds->vovev.nSerialMethod != SERIAL_ISSUE) {
        dds->szScanReport[0] = 0;
        if (SerialScanMain(hwnd, dds, 1) != 0) {
            DataClose(hwnd, dds, 0);
            return -1;
        }
    }
    ShowStartPicture(hwnd);
    return 0;
}

void CreateDataWindow(HWND hwndOwner, int startMode) {
    nStartMode = startMode;
    HWND hwnd = CreateWindowExA(0, CLASS_DATA_WINDOW, "ZARPO Data",
                                WS_POPUP | WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MAXIMIZE, 4, 4, 630, 460,
                                hwndOwner, nullptr, shell.hInstShell, &nStartMode);
    if (hwnd == nullptr) MessageShow(hwndOwner, 118, MB_OK | MB_ICONEXCLAMATION);
}

LRESULT CALLBACK Main(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DDS* dds = (DDS*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    switch (msg) {
    case WM_CREATE: {
        CREATESTRUCTA* cs = (CREATESTRUCTA*)lParam;
        DDS* s = DataStructureAlloc(hwnd);
        if (s == nullptr) return -1;
        s->nStartMode = cs->lpCreateParams ? *(int*)cs->lpCreateParams : 0;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)s);
        ++nDataWindows;
        nModalDepth = 0;
        hwndAccel = hwnd;
        PostMessageA(hwnd, WM_COMMAND, IDME_STARTUP, 0);
        return 0;
    }
    case WM_COMMAND:
        if (dds == nullptr) break;
        switch (LOWORD(wParam)) {
        case IDME_STARTUP:
            if (StartupCommand(hwnd, dds) != 0) DestroyWindow(hwnd);
            return 0;
        case IDME_STARTUP2:
            // The first questionnaire starts here once the data window's own module is in.
            return 0;
        case IDM_EXIT:
            DestroyWindow(hwnd);
            return 0;
        }
        return 0;
    case WM_PAINT:
        PaintLeast(hwnd, dds);
        return 0;
    case WM_CLOSE:
        PostMessageA(hwnd, WM_COMMAND, IDM_EXIT, 0);
        return 0;
    case WM_DESTROY: {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        if (dds != nullptr) {
            DataClose(hwnd, dds, 1);
            SerialFileClose(hwnd, &dds->vovev, 1);
            SampleIndexClose(hwnd, &dds->vovev, 1);
            SampleFileClose(hwnd, &dds->vovev, 1);
            QuotaFileClose(hwnd, &dds->vovev, 1);
            DataStructureFree(hwnd, dds);
        }
        --nDataWindows;
        hwndAccel = nullptr;
        nModalDepth = 1;
        int kind = GetProgramKind();
        if (kind == 31 || kind == 32) {
            FreeProjectMemory(hwnd);
            PostQuitMessage(0);
        }
        return 0;
    }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

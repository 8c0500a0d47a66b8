// Outside program of a display entry, its picture and its video clip.
#include "datawindow/outside_program.h"

#include <vfw.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/bitmaps.h"
#include "common/text_convert.h"
#include "datawindow/entry/entry_texts.h"
#include "datawindow/status_fields.h"
#include "datawindow/window_state.h"
#include "datawindow_core_ids.h"
#include "datawindow_ids.h"
#include "questionnaire/project.h"

namespace {

// A null path counts as length 0, so it matches no real extension. The length test keeps the
// pointer from starting before the string.
bool HasExtension(const char* path, const char* ext) {
    size_t n = path ? strlen(path) : 0, e = strlen(ext);
    return n >= e && _stricmp(path + n - e, ext) == 0;
}

// The text of the first TELNUM entry, "" when the project has none or it is empty.
std::string FirstTelephone(DDS* dds) {
    int row = dds->nTelNumRow[0];
    if (row < 0 || row >= dds->nPdsAll || dds->lpValues == nullptr) return "";
    const IDS& item = dds->pdsAll[row];
    if (item.nValueOffset <= 0 || item.nValueOffset >= dds->nValueSize) return "";
    const char* text = (const char*)dds->lpValues + item.nValueOffset;
    // The read stops at the field width plus one or at the end of the value buffer, whichever
    // comes first. A field of width 12 with 5 bytes left in the buffer is read for at most 5,
    // terminator or not.
    size_t limit = (size_t)(dds->nValueSize - item.nValueOffset);
    return std::string(text,
                       strnlen(text, limit < (size_t)item.nWidth + 1 ? limit : (size_t)item.nWidth + 1));
}

} // namespace

std::string PercentEncode(const std::string& utf8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a byte above 127 held in a signed char would give a negative
    // index into the hex table. A space becomes %20, and the two UTF-8 bytes C3 A9 become %C3%A9.
    for (unsigned char c : utf8) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += (char)c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool IsWebAddress(const char* address) {
    if (address == nullptr) return false;
    const char* rest = nullptr;
    if (_strnicmp(address, "http://", 7) == 0)
        rest = address + 7;
    else if (_strnicmp(address, "https://", 8) == 0)
        rest = address + 8;
    // A host must follow the scheme.
    return rest != nullptr && *rest != 0 && *rest != '/';
}

// Follows the Windows rules for splitting a command line, where backslashes are special only in
// front of a quote. They are therefore counted and written once the next character is known. One
// backslash before a quote comes out as three and the quote, while the one in C:\dir stays single.
std::string QuoteArgument(const std::string& argument) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are doubled, and the quote itself escaped.
            out.append(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(backslashes, '\\');
            out += c;
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled so that it still closes the argument.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

// The program gets its own file name, the serial number, the entry name and the telephone number,
// each quoted so that an empty or spaced value keeps its position. Without a telephone number the
// last argument is "0".
std::string ProcessRecordCommandLine(const char* fileName, int64_t serial, const char* entryName,
                                     const char* telephone) {
    char number[32];
    snprintf(number, sizeof number, "%lld", (long long)serial);
    // RemoveBlanks changes its buffer, so it gets a writable copy. The size includes the
    // terminator, and null is treated as an empty text.
    std::vector<char> tel(strlen(telephone ? telephone : "") + 1);
    memcpy(tel.data(), telephone ? telephone : "", tel.size());
    RemoveBlanks(tel.data());
    std::string last = tel[0] ? std::string(tel.data()) : std::string("0");
    return QuoteArgument(fileName) + " " + QuoteArgument(number) + " " +
           QuoteArgument(entryName ? entryName : "") + " " + QuoteArgument(last);
}

// Copies the template character by character and replaces each name in square brackets by its
// percent-encoded value. Only the values are encoded, so the template's own slashes and question
// marks keep their meaning.
std::string RecordAddressBuild(HWND hwnd, DDS* dds, const char* addressTemplate, int size) {
    std::string out;
    // One character is reserved for a terminator, so size 100 gives at most 99. A size of 0 or
    // less gives an empty result.
    size_t limit = size > 0 ? (size_t)size - 1 : 0;
    const char* p = addressTemplate;
    while (*p && out.size() < limit) {
        // An opening bracket without a closing one is not a token and is copied like any other
        // character.
        const char* close = *p == '[' ? strchr(p, ']') : nullptr;
        if (close == nullptr) {
            out += *p++;
            continue;
        }
        std::string token(p, close - p + 1);
        p = close + 1;
        std::vector<char> value(RECORD_ADDRESS_SIZE + 1, 0);
        TextSubstitute(hwnd, dds, token.c_str(), 0, value.data(), (int)value.size());
        if (token == value.data()) {
            out += token; // not a name of the record: kept as written
            continue;
        }
        std::vector<char> utf8(value.size() * 3 + 1, 0);
        // A value that cannot be converted is replaced by nothing rather than by a half-filled
        // buffer.
        if (LocaleStringToUTF8Len(value.data(), utf8.data(), (int)utf8.size()) < 0) utf8[0] = 0;
        std::string encoded = PercentEncode(utf8.data());
        // An escape is never cut in half.
        size_t room = limit - out.size();
        // An escape takes three characters, so a cut can leave one or two of them. For "a%20%C3"
        // with room for 5 the last kept character is a percent sign, and with room for 6 it is the
        // one before, so both keep "a%20".
        if (encoded.size() > room) {
            size_t keep = room;
            if (keep >= 1 && encoded[keep - 1] == '%')
                keep -= 1;
            else if (keep >= 2 && encoded[keep - 2] == '%')
                keep -= 2;
            encoded.resize(keep);
        }
        out += encoded;
    }
    // A token kept as written is appended without a check against the limit, so the final length
    // is enforced here.
    if (out.size() > limit) out.resize(limit);
    return out;
}

// Code "A" with an address template set opens a web address. Other codes, and "A" without a
// template, run a program named after the code from the start folder. A refused address or a
// program that cannot be started gives -1 after a message.
int ProcessRecord(HWND hwnd, DDS* dds, const char* code) {
    if (code == nullptr) code = "";
    if (strcmp(code, "A") == 0 && projset.szRecordProgram[0] != 0) {
        std::string address = RecordAddressBuild(hwnd, dds, projset.szRecordProgram, RECORD_ADDRESS_SIZE);
        // The test is made on the finished address, after the record's values are filled in,
        // because ShellExecuteA would also open files and programs.
        if (!IsWebAddress(address.c_str())) {
            std::string text = "Only web addresses (http or https) are opened:\n" + address;
            ShowMessageBox(hwnd, text.c_str(), "Unable to open", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        ShellExecuteA(hwnd, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return 0;
    }

    char name[64];
    snprintf(name, sizeof name, "ProcessRecord%s", code);
    char path[MAX_PATH + 1];
    ComposePath(path, sizeof path, lpads->szStartDir, name, "exe");
    std::string fileName = std::string(name) + ".exe";
    DataWindowState* w = DataWindowOf(dds);
    const char* entry = w->szCurrentName;
    // The item's own name stands in when no current name is set. If the index is out of range the
    // entry name stays empty.
    if (entry[0] == 0 && w->nCurrentItem >= 0 && w->nCurrentItem < dds->nPdsAll && dds->pdsAll != nullptr)
        entry = dds->pdsAll[w->nCurrentItem].szName;
    std::string line =
        ProcessRecordCommandLine(fileName.c_str(), dds->key.nSerial, entry, FirstTelephone(dds).c_str());
    // CreateProcessA takes a non-const command line, so it gets a writable copy with its own
    // terminator. The program to run comes from the full path, and the name in the line only
    // serves as the first argument.
    std::vector<char> command(line.begin(), line.end());
    command.push_back(0);

    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(path, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi)) {
        SystemErrorBox(hwnd, "ProcessRecord");
        ShowMessageBox(hwnd, name, "Unable to run", MB_OK | MB_ICONWARNING);
        return -1;
    }
    // The calling thread waits until the program ends, so code after this call can count on it
    // having finished. The exit code is not looked at.
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return 0;
}

bool IsClipPath(const char* path) {
    return HasExtension(path, ".avi") || HasExtension(path, ".wmv");
}

bool IsPicturePath(const char* path) {
    return HasExtension(path, ".bmp");
}

// The static control does not own the bitmap it shows, so it is deleted here and the handle
// cleared. A second call then does nothing.
void PictureRelease(HWND, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    if (w->hbmpPicture != nullptr) {
        // The window must not keep showing a bitmap that is gone.
        if (w->hwndPicture != nullptr) SendMessageA(w->hwndPicture, STM_SETIMAGE, IMAGE_BITMAP, 0);
        DeleteObject(w->hbmpPicture);
        w->hbmpPicture = nullptr;
    }
}

void PictureWindowDestroy(HWND, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    if (w->hwndPicture != nullptr) {
        DestroyWindow(w->hwndPicture);
        // DisplayEntryMedia takes a non-null handle as a picture on screen, so it must be cleared
        // with the window.
        w->hwndPicture = nullptr;
    }
}

void PlayEntryClip(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(hwnd, GWLP_HINSTANCE);
    w->hwndMci = MCIWndCreateA(hwnd, instance, WS_CHILD | WS_VISIBLE, w->szPicturePath);
    if (w->hwndMci == nullptr) return;
    ShowWindow(w->hwndMci, SW_SHOW);
    MCIWndSendString(w->hwndMci, "break on 013");
    // With "wait" the command returns only when playback ends or the break key set above is
    // pressed. The MCI window can therefore be destroyed straight afterwards.
    MCIWndSendString(w->hwndMci, "play fullscreen wait");
    MCIWndDestroy(w->hwndMci);
    w->hwndMci = nullptr;
}

void ShowEntryPicture(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = nullptr;
    int width = 0, height = 0;
    if (LoadBitmapFile(w->szPicturePath, screen, &bitmap, &width, &height) != 0) bitmap = nullptr;
    ReleaseDC(nullptr, screen);
    // The handle is kept even when the window cannot be created, so that the next PictureRelease
    // deletes the bitmap. After a failed load it is null.
    w->hbmpPicture = bitmap;
    RECT outer;
    GetWindowRect(hwnd, &outer);
    // Without a bitmap the window is a text static, so that "Picture not found" shows.
    DWORD style = WS_CHILD | SS_NOTIFY | (bitmap != nullptr ? SS_BITMAP | SS_CENTERIMAGE : SS_CENTER);
    std::string missing = DataWindowText(IDS_DW_PICTURE);
    // The outer size of the parent is at least as large as its client area, so the picture covers
    // all of it. The window is created hidden and shown only after its image and its place above
    // the other child controls are set.
    w->hwndPicture = CreateWindowExA(0, "STATIC", missing.c_str(), style, 0, 0, outer.right - outer.left,
                                     outer.bottom - outer.top, hwnd, (HMENU)(INT_PTR)IDDE_PICTURE,
                                     (HINSTANCE)GetWindowLongPtrA(hwnd, GWLP_HINSTANCE), nullptr);
    if (w->hwndPicture == nullptr) return;
    if (bitmap != nullptr) SendMessageA(w->hwndPicture, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap);
    SetWindowPos(w->hwndPicture, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(w->hwndPicture, SW_SHOW);
}

void PictureWindowStretch(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    if (w->hwndPicture == nullptr) return;
    RECT outer;
    GetWindowRect(hwnd, &outer);
    // Uses the same outer size as ShowEntryPicture, so the picture still covers the data window
    // after a change of size.
    MoveWindow(w->hwndPicture, 0, 0, outer.right - outer.left, outer.bottom - outer.top, TRUE);
}

// Works as a switch for pictures: the first call on a .bmp display entry shows it and returns 1,
// the next one removes it and returns 0. A clip is played to its end within the call, which also
// returns 0. The bitmap is released first, while the picture window still exists to be told to
// drop it.
int DisplayEntryMedia(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    PictureRelease(hwnd, dds);
    bool display = w->nCurrentType == VALUE_DISPLAY;
    if (display && IsClipPath(w->szPicturePath)) PlayEntryClip(hwnd, dds);
    if (w->hwndPicture != nullptr) {
        PictureWindowDestroy(hwnd, dds);
        return 0;
    }
    if (display && IsPicturePath(w->szPicturePath)) {
        ShowEntryPicture(hwnd, dds);
        return 1;
    }
    return 0;
}

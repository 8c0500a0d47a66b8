/*
 * Loads questionnaire files of other programs into memory, hands them out line by line and writes
 * the entries made from them as a new master file. One ImportArea carries the state through all of
 * this: loaded texts, reading positions, the open output, and the fault flags. Output goes to a
 * temporary file, which has to be created before the first line is written. The first source fault
 * is shown and stops further writing. The commit comes last: it closes and checks the temporary
 * file before that file replaces the master file.
 */
#include "questionnaire/import/import_area.h"

#include <commdlg.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/fault_messages.h"
#include "common/file_boxes.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/text_files.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/master_writer.h"
#include "questionnaire/project.h"
#include "questionnaire/reference_check.h"

// A null text is copied as an empty one, and a longer text is cut to fit with its terminator. With
// a size below 1 the buffer is not touched.
void ImportCopy(char* out, int size, const char* text) {
    if (size <= 0) return;
    lstrcpynA(out, text != nullptr ? text : "", size);
}

ImportArea* ImportAreaNew(HWND hwnd) {
    ImportArea* area = new (std::nothrow) ImportArea();
    if (area == nullptr) {
        MessageShow(hwnd, 102, MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    area->recordLayout = 1;
    // Zero would be a valid file index, so -1 marks "no file" in the two fields below, as the
    // invalid handle marks "no output" for the writing and discarding functions.
    area->output = INVALID_HANDLE_VALUE;
    area->lastFile = -1;
    area->entryFile = -1;
    return area;
}

void ImportAreaFree(ImportArea* area) {
    if (area == nullptr) return;
    // An output that was not committed is closed and deleted here. After a commit the handle and
    // the temporary path are already blank, so the master file is not touched.
    ImportOutputDiscard(area);
    delete area;
}

// Gives the file's index, which is the earlier one if the path was loaded before, letter case
// aside. Only a full table gives -1. A file that cannot be opened still takes a slot with an empty
// text, so the index alone does not tell that anything was read.
int ImportLoadFile(HWND hwnd, ImportArea* area, const char* path) {
    for (int i = 0; i < area->fileCount; i++)
        if (lstrcmpiA(area->files[i].name, path) == 0) return i;
    if (area->fileCount >= IMPORT_MAX_FILES) {
        MessageShowText(hwnd, 200, path, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    int index = area->fileCount++;
    ImportFile& f = area->files[index];
    f.length = f.position = f.lineStart = 0;
    // Two zero bytes always stand behind the text, even for an empty file, so there is a
    // terminator at f.length.
    f.text.assign(2, 0);
    ImportCopy(f.name, sizeof f.name, path);
    HANDLE h;
    for (;;) {
        h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return index;
    }
    LARGE_INTEGER size{};
    // The limit keeps the length, and the two bytes added to it, within the signed 32-bit offsets
    // used for positions.
    if (!GetFileSizeEx(h, &size) || size.QuadPart > 0x7FFFFFF0) {
        CloseHandle(h);
        MessageShowText(hwnd, 107, path, MB_OK | MB_ICONEXCLAMATION);
        return index;
    }
    if (size.QuadPart == 0) {
        CloseHandle(h);
        return index;
    }
    // Caught here so that the file handle is closed and the slot goes back to a valid empty text.
    try {
        f.text.assign((size_t)size.QuadPart + 2, 0);
    } catch (...) {
        CloseHandle(h);
        f.text.assign(2, 0);
        MessageShowText(hwnd, 102, path, MB_OK | MB_ICONEXCLAMATION);
        return index;
    }
    DWORD got = 0;
    if (!ReadFile(h, f.text.data(), (DWORD)size.QuadPart, &got, nullptr) || got < (DWORD)size.QuadPart)
        MessageShowText(hwnd, 107, path, MB_OK | MB_ICONEXCLAMATION);
    CloseHandle(h);
    // The length follows the bytes that were really read, then shrinks by what the clean-up
    // removes; the two zeros are therefore set again at the new end.
    f.length = ImportTextEnds(f.text.data(), (int32_t)got);
    f.text[f.length] = 0;
    f.text[f.length + 1] = 0;
    // Comes last because it needs the final text and length. A fault found here is kept in the
    // area, not in the returned index.
    ImportSourceCheck(hwnd, area, index);
    return index;
}

// Works in place and returns the new length; setting a terminator is left to the caller. The bytes
// A, form feed, newline, form feed, B, Ctrl-Z become "A ", newline, "B", with length 4.
int32_t ImportTextEnds(char* text, int32_t length) {
    // Old editors end a text with Ctrl-Z bytes.
    while (length > 0 && text[length - 1] == 0x1A)
        --length;
    // A form feed is a page break: at a line's start it goes, elsewhere it reads as a blank.
    int32_t out = 0;
    // The beginning of the text counts as a line's start, so a leading form feed is dropped.
    bool lineStart = true;
    for (int32_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '\f') {
            // lineStart stays true here, so a whole run of form feeds at a line's start
            // disappears.
            if (lineStart) continue;
            c = ' ';
        }
        lineStart = c == '\n';
        text[out++] = c;
    }
    return out;
}

// Reports at most one fault, at the first line that has one. It sets lastFile and lineStart by
// hand, because ImportSourceFault takes the place to report from them and no line has been read
// yet.
void ImportSourceCheck(HWND hwnd, ImportArea* area, int file) {
    const ImportFile& f = area->files[file];
    const char* t = f.text.data();
    int32_t n = f.length;
    // A UTF-8 mark before the first line is not part of it.
    int32_t start = n >= 3 && memcmp(t, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    if (n >= 2 && (memcmp(t, "\xFF\xFE", 2) == 0 || memcmp(t, "\xFE\xFF", 2) == 0)) {
        area->files[file].lineStart = 0;
        area->lastFile = file;
        ImportSourceFault(hwnd, area,
                          "It is UTF-16 text (it begins with the UTF-16 mark): it is read only as "
                          "UTF-8 or a single-byte code page.");
        return;
    }
    bool utf8 = false;
    if (n > start && t[start] == '<') {
        // The declaration is sought in the first 200 bytes only. Without a closing "?>" there,
        // decl is empty and the file is not held to UTF-8.
        std::string head(t + start, (size_t)std::min<int32_t>(n - start, 200));
        size_t close = head.find("?>");
        std::string decl = head.substr(0, close == std::string::npos ? 0 : close);
        for (char& ch : decl)
            ch = (char)tolower((unsigned char)ch);
        // Only a declared UTF-8 is held to; without a declaration other bytes are read as they are.
        utf8 = decl.find("utf-8") != std::string::npos;
    }
    // Binary data rather than text: control bytes (other than tab, line ends and page breaks) make
    // more than an eighth of the file. One stray byte does not refuse the file.
    int32_t controls = 0, firstControl = -1;
    for (int32_t i = start; i < n; ++i) {
        unsigned char c = (unsigned char)t[i];
        // Zero bytes are left out of the count since the line loop below reports them by
        // themselves. Form feeds need no exception: ImportTextEnds has already removed or replaced
        // them.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != 0) || c == 0x7F) {
            if (firstControl < 0) firstControl = i;
            ++controls;
        }
    }
    // In 1000 bytes, 125 control bytes still pass and 126 make the file binary. The product is
    // taken in 64 bits so that it cannot overflow for a large file.
    bool binary = controls > 0 && (int64_t)controls * 8 > n - start;
    // Running up to n itself lets a last line without a newline be checked too; i < n is tested
    // before t[i] wherever the byte is read. Lines go in order, so a binary file is reported at
    // the line of its first control byte.
    for (int32_t i = start; i <= n; ++i) {
        if (i < n && t[i] != '\n' && t[i] != 0) continue;
        const char* what = nullptr;
        if (i < n && t[i] == 0)
            what = "It holds zero bytes: it is not a text file (or it is UTF-16 without its mark).";
        else if (utf8 && !CheckUTF8Text(t + start, i - start, nullptr))
            what = "The line holds bytes that are not UTF-8, the encoding of the file.";
        else if (binary && firstControl < i)
            what = "It holds control bytes of binary data: it is not a text file (or it is damaged).";
        if (what != nullptr) {
            area->files[file].lineStart = start;
            area->lastFile = file;
            ImportSourceFault(hwnd, area, what);
            return;
        }
        start = i + 1;
    }
}

// Returns the number of bytes copied, so an empty line gives 0 and the end of the file -1. A line
// longer than the buffer is cut and its rest is skipped, not returned by the next call. "AB" with
// CR LF gives 2 and moves the position by 4.
int ImportLineIn(HWND, ImportArea* area, int file, char* buffer, int size) {
    if (size > 0) buffer[0] = 0;
    if (file < 0 || file >= area->fileCount) return -1;
    ImportFile& f = area->files[file];
    area->lastFile = file;
    // Set before the test for the end, so that a fault found after the last line is reported at
    // the end of the file and not at an earlier line.
    f.lineStart = f.position;
    if (f.position >= f.length) return -1;
    const char* p = f.text.data() + f.position;
    const char* end = f.text.data() + f.length;
    const char* lf = (const char*)memchr(p, '\n', end - p);
    const char* lineEnd = lf != nullptr ? lf : end;
    const char* textEnd = lineEnd;
    // A carriage return is dropped only directly before a newline; one that ends the file without
    // a newline stays in the line.
    if (lf != nullptr && textEnd > p && textEnd[-1] == '\r') textEnd--;
    int n = (int)(textEnd - p);
    if (size <= 0)
        n = 0;
    else if (n > size - 1)
        n = size - 1;
    if (size > 0) {
        memcpy(buffer, p, n);
        buffer[n] = 0;
    }
    f.position = (int32_t)((lf != nullptr ? lf + 1 : end) - f.text.data());
    return n;
}

// Returns 0 with the path in chosenFile, or -1 for a cancelled box, an error or an unknown kind.
// The box starts in projectFolder if the caller has filled that in.
int ChooseImportFile(HWND hwnd, ImportArea* area, int kind) {
    const char* title;
    const char* filter;
    // The zero written in each filter and the one the compiler adds make the double zero that ends
    // a filter list.
    static const char ci3[] = "From Ci3 (.alp)\0*.alp\0";
    static const char sss[] = "From SSS (.sss)(.xml)\0*.sss;*.xml\0";
    static const char qsp[] = "Quantum spec file\0*.*\0";
    switch (kind) {
    case 1:
        title = "ZARPO - select Ci3 file for import";
        filter = ci3;
        break;
    case 2:
        title = "ZARPO - select SSS file for import";
        filter = sss;
        break;
    case 3:
        title = "ZARPO - select Quantum spec file for import";
        filter = qsp;
        break;
    default:
        return -1;
    }
    // The box takes its first file name from this buffer, so an earlier choice must be cleared.
    area->chosenFile[0] = 0;
    area->chosenTitle[0] = 0;
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = area->chosenFile;
    ofn.nMaxFile = sizeof area->chosenFile;
    ofn.lpstrFileTitle = area->chosenTitle;
    ofn.nMaxFileTitle = sizeof area->chosenTitle;
    ofn.lpstrInitialDir = area->projectFolder[0] ? area->projectFolder : nullptr;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (OpenFileBox(&ofn)) return 0;
    DWORD err = FileBoxError();
    // A zero code means that the user cancelled, which needs no message.
    if (err != 0) {
        char text[64];
        snprintf(text, sizeof text, "Hex error number %lx", (unsigned long)err);
        MessageShowText(hwnd, 106, text, MB_OK | MB_ICONEXCLAMATION);
    }
    return -1;
}

// Runs work on a fresh area, then done, then frees the area. No pointer to the area may be kept
// after done returns. A failed allocation returns -1 without calling either function.
int ImportRun(HWND hwnd, const std::function<int(ImportArea* area, const std::function<void()>& busy)>& work,
              const std::function<void(ImportArea* area)>& done) {
    ImportArea* area = ImportAreaNew(hwnd);
    if (area == nullptr) return -1;
    int result = -1;
    HCURSOR oldCursor = nullptr;
    bool cursor = false;
    try {
        // The busy function lets work turn on the wait cursor when it chooses, for instance after
        // its boxes. It refers to local variables here, so it must not be called after work
        // returns, and once at most: a second call would record the wait cursor as the old one.
        result = work(area, [&] {
            oldCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
            cursor = true;
        });
    } catch (...) {
        // No exception may leave the import for the window that started it.
        MessageShow(hwnd, 102, MB_OK | MB_ICONEXCLAMATION);
        result = -1;
    }
    // Also called after a failure or an exception, so done has to look at the area's state and
    // cannot assume a finished import.
    if (done) done(area);
    ImportAreaFree(area);
    if (cursor) SetCursor(oldCursor);
    return result;
}

// Uses an area of its own just to run the box, starting in the master file's folder. The path is
// meaningful only when the result is true.
bool ImportChooseSource(HWND hwnd, const char* masterPath, int kind, std::string* path) {
    ImportArea* area = ImportAreaNew(hwnd);
    if (area == nullptr) return false;
    SplitPathName(masterPath, area->projectFolder, sizeof area->projectFolder, nullptr, 0, nullptr, 0);
    int chosen = ChooseImportFile(hwnd, area, kind);
    *path = area->chosenFile;
    ImportAreaFree(area);
    return chosen == 0;
}

int ImportOutputCreate(HWND hwnd, ImportArea* area) {
    // The new file lies beside the master file, "a.zwf" giving "a.zwf.new", so the old master
    // stays whole while the import writes. CREATE_ALWAYS replaces a leftover of the same name.
    snprintf(area->tempPath, sizeof area->tempPath, "%s.new", area->masterPath);
    for (;;) {
        area->output = CreateFileA(area->tempPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (area->output != INVALID_HANDLE_VALUE) return 0;
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, area->masterPath, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY) {
            // With the path blank, a later ImportOutputDiscard does not delete a file that this
            // import failed to open.
            area->tempPath[0] = 0;
            return -1;
        }
    }
}

void ImportOutputDiscard(ImportArea* area) {
    // The file was opened without sharing, so it must be closed before it can be deleted. Both
    // fields are reset afterwards, which makes a second call do nothing.
    if (area->output != INVALID_HANDLE_VALUE) CloseHandle(area->output);
    area->output = INVALID_HANDLE_VALUE;
    if (area->tempPath[0] != 0) DeleteFileA(area->tempPath);
    area->tempPath[0] = 0;
}

// Only the first fault is shown, since later ones often follow from it; each sets the flag that
// stops the writing. With a file index out of range the message names the source or master path
// and no line.
void ImportSourceFaultAt(HWND hwnd, ImportArea* area, int file, int line, const char* what) {
    if (!area->sourceFault) {
        std::string text;
        if (file >= 0 && file < area->fileCount) {
            char head[400];
            snprintf(head, sizeof head, "%s\nLine %d: ", area->files[file].name, line);
            text = head;
        } else {
            text = std::string(area->sourcePath[0] ? area->sourcePath : area->masterPath) + "\n";
        }
        text += what;
        MessageShowText(hwnd, MSG_IMPORT_SOURCE_FAULT, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    area->sourceFault = 1;
}

void ImportSourceFault(HWND hwnd, ImportArea* area, const char* what) {
    ImportSourceFaultAt(hwnd, area, area->lastFile, ImportLineNumber(area, area->lastFile), what);
}

int ImportLineNumberAt(const ImportArea* area, int file, int32_t offset) {
    if (file < 0 || file >= area->fileCount) return 0;
    const ImportFile& f = area->files[file];
    int32_t upTo = offset < f.length ? offset : f.length;
    return 1 + (int)std::count(f.text.data(), f.text.data() + std::max<int32_t>(upTo, 0), '\n');
}

int ImportLineNumber(const ImportArea* area, int file) {
    if (file < 0 || file >= area->fileCount) return 0;
    return ImportLineNumberAt(area, file, area->files[file].lineStart);
}

std::string ImportWideToLocale(const wchar_t* text, int length) {
    std::string out;
    if (GetACP() == CP_UTF8) {
        // The first call measures and the second converts. A length of 0 is kept from both,
        // because Windows treats it as an error.
        int n = length > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr) : 0;
        out.assign((size_t)std::max(n, 0), 0);
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], n, nullptr, nullptr);
        return out;
    }
    // Remembers the bytes of each character already converted, so a repeated one costs no further
    // system call.
    std::map<wchar_t, std::string> known;
    out.reserve((size_t)length);
    for (int i = 0; i < length; i++) {
        wchar_t w = text[i];
        if (w < 0x80) {
            out += (char)w;
            continue;
        }
        if (w >= 0xD800 && w <= 0xDFFF) {
            // A pair stands for a character beyond the code pages: lost as one.
            if (w <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) i++;
            out += IMPORT_LOST_CHARACTER;
            continue;
        }
        auto found = known.find(w);
        if (found == known.end()) {
            char bytes[8];
            BOOL defaulted = FALSE;
            // Without best-fit characters a near lookalike counts as lost instead of being changed
            // unnoticed. The defaulted flag cannot be asked for with UTF-8, which is why that code
            // page is handled apart above.
            int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &w, 1, bytes, sizeof bytes, nullptr,
                                        &defaulted);
            std::string as =
                n > 0 && !defaulted ? std::string(bytes, (size_t)n) : std::string(1, IMPORT_LOST_CHARACTER);
            found = known.emplace(w, as).first;
        }
        out += found->second;
    }
    return out;
}

// Lists what was left out and which entries lost characters, with a blank line between the two
// parts. If both lists are empty, no box appears.
void ImportClosingBox(HWND hwnd, ImportArea* area, const std::vector<std::string>& leftOut) {
    std::string text;
    if (!leftOut.empty()) {
        text = "These variables were not imported:";
        for (const std::string& line : leftOut)
            text += "\n" + line;
    }
    if (!area->lostTexts.empty()) {
        char head[200];
        snprintf(head, sizeof head,
                 "The texts of %d %s hold characters that the code page (%u) cannot hold; each was written "
                 "as \"?\":",
                 (int)area->lostTexts.size(), area->lostTexts.size() == 1 ? "variable" : "variables",
                 (unsigned)GetACP());
        if (!text.empty()) text += "\n\n";
        text += head;
        std::string names;
        for (const std::string& name : area->lostTexts)
            names += (names.empty() ? "" : ", ") + name;
        text += "\n" + names;
    }
    if (!text.empty()) ShowMessageBox(hwnd, text.c_str(), "ZARPO", MB_OK | MB_ICONINFORMATION);
}

namespace {

// The new master file loaded from its temporary name and checked as data entry checks it before keying:
// errors, or a check that could not complete, refuse the import. The store is left empty again (an import
// only runs on a project without entries; its caller reloads the project).
bool ImportResultUsable(HWND hwnd, ImportArea* area) {
    // MasterFileLoad is made to read the temporary file by changing the global project path, so
    // the old path is kept here and put back before the single return.
    char kept[sizeof szProjectPath];
    lstrcpynA(kept, szProjectPath, sizeof kept);
    lstrcpynA(szProjectPath, area->tempPath, sizeof szProjectPath);
    bLoadNoticesOff = 1;
    int loaded = MasterFileLoad(hwnd, 0);
    bLoadNoticesOff = 0;
    // A failed load is ranked 3, like a check that did not finish. Levels 0 and 1 let the import
    // go on; 2 means errors were found.
    int level = loaded == 0 ? EntryReferenceLevel(hwnd) : 3;
    if (level > 1) {
        char extra[600];
        const char* source = area->sourcePath[0]   ? area->sourcePath
                             : area->fileCount > 0 ? area->files[0].name
                                                   : area->masterPath;
        snprintf(extra, sizeof extra, "%s\nReference check: %s", source,
                 level == 2 ? "errors found" : "not completed");
        MessageShowText(hwnd, MSG_IMPORT_RESULT_FAULTY, extra, MB_OK | MB_ICONEXCLAMATION);
        // The list of faults, offered as at every check (it keeps its own copy).
        if (level == 2) ScanEntryReferences(hwnd, 0);
    }
    EntryIndexFree(hwnd);
    FreeGlobalHandle(hwnd, &hglbZWF, "hglbZWF");
    nZWFSize = 0;
    lstrcpynA(szProjectPath, kept, sizeof szProjectPath);
    return level <= 1;
}

} // namespace

// Every step before the move leaves the old master file in place, and each refusal once an output
// is open deletes the temporary file. Without an open output the result is -1 at once.
int ImportOutputCommit(HWND hwnd, ImportArea* area) {
    if (area->output == INVALID_HANDLE_VALUE) return -1;
    if (area->sourceFault || area->writeFailed) {
        ImportOutputDiscard(area);
        return -1;
    }
    if (area->entriesWritten == 0) {
        // Nothing usable came from the source: the old master file stays.
        area->lastFile = -1;
        // With lastFile at -1 the message names the source without a line, as no single line is to
        // blame.
        ImportSourceFault(hwnd, area, "No questions or variables were found in it.");
        ImportOutputDiscard(area);
        return -1;
    }
    // Written through to the disk before it takes the master file's name.
    if (!FlushFileBuffers(area->output)) {
        MessageShowFile(hwnd, MSG_FILE_FLUSH, area->tempPath, MB_OK | MB_ICONEXCLAMATION);
        ImportOutputDiscard(area);
        return -1;
    }
    // The output was opened without sharing, so it has to be closed before the check can load it
    // by name.
    CloseHandle(area->output);
    area->output = INVALID_HANDLE_VALUE;
    if (!ImportResultUsable(hwnd, area)) {
        ImportOutputDiscard(area);
        return -1;
    }
    // The old master file is handed to the archive before it is replaced. If it cannot be opened,
    // as when there is none yet, this step is passed over.
    HANDLE old = CreateFileA(area->masterPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old != INVALID_HANDLE_VALUE) {
        CopyToArchive(hwnd, area->masterPath, nullptr, old);
        CloseHandle(old);
    }
    while (
        !MoveFileExA(area->tempPath, area->masterPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (MessageShowFile(hwnd, MSG_FILE_MOVE, area->masterPath, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY) {
            ImportOutputDiscard(area);
            return -1;
        }
    }
    // The temporary name no longer exists; blanking it tells ImportOutputDiscard that nothing is
    // left to delete.
    area->tempPath[0] = 0;
    return 0;
}

int ImportWriteLine(HWND, ImportArea* area, const char* text) {
    // After a source fault every write fails, so writers that pass on the -1 end early.
    if (area->output == INVALID_HANDLE_VALUE || area->sourceFault) return -1;
    std::string line(text);
    line += "\r\n";
    DWORD written = 0;
    if (!WriteFile(area->output, line.data(), (DWORD)line.size(), &written, nullptr) ||
        written != line.size()) {
        // Remembered in the area, so the commit refuses the file even if a caller overlooks the
        // -1.
        area->writeFailed = 1;
        return -1;
    }
    return 0;
}

namespace {

int Line(HWND hwnd, ImportArea* area, const std::string& text) {
    return ImportWriteLine(hwnd, area, text.c_str());
}

std::string Fmt(const char* format, ...) {
    // The result is cut at 1199 bytes, so long texts are joined as strings instead of passed
    // through here.
    char buf[1200];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// A name or text as it is written: each lost character made the stand-in, and the entry named for the
// closing box.
std::string Kept(ImportArea* area, const char* text, char stand) {
    std::string out(text != nullptr ? text : "");
    bool lost = false;
    for (char& c : out)
        if (c == IMPORT_LOST_CHARACTER) {
            c = stand;
            lost = true;
        }
    // The loss is booked on currentEntry, which NewEntryName sets, so that must run before an
    // entry's texts are passed here. An entry is listed once, however many of its texts are
    // affected.
    if (lost && std::find(area->lostTexts.begin(), area->lostTexts.end(), area->currentEntry) ==
                    area->lostTexts.end())
        area->lostTexts.push_back(area->currentEntry);
    return out;
}

// The source place of the entry being made: the statement the import named, else the line last read.
std::pair<int32_t, int32_t> EntryPlace(const ImportArea* area) {
    // The pair is a file index and a byte offset; ImportLineNumberAt turns the offset into a line
    // when a message needs it.
    if (area->entryFile >= 0) return {area->entryFile, area->entryStart};
    int file = area->lastFile;
    return {file, file >= 0 && file < area->fileCount ? area->files[file].lineStart : 0};
}

// A new entry's name as written. An entry of that name already written (letter case aside) refuses the
// source at the line that makes the second: the load would refuse the master file for it.
bool NewEntryName(HWND hwnd, ImportArea* area, const char* name, std::string* kept) {
    // Set before Kept is called, so a character lost in the name itself is already booked on the
    // new entry.
    area->currentEntry = name != nullptr ? name : "";
    std::replace(area->currentEntry.begin(), area->currentEntry.end(), IMPORT_LOST_CHARACTER, '_');
    *kept = Kept(area, name, '_');
    // The comparison is made in capitals and on the name as written: "q1" and "Q1" clash, and so
    // do two names that differ only in lost characters.
    std::string key = *kept;
    for (char& c : key)
        c = (char)toupper((unsigned char)c);
    std::pair<int32_t, int32_t> here = EntryPlace(area);
    // A control byte in a name is damage: no one could type the name, nor a condition name it.
    for (char ch : *kept)
        if ((unsigned char)ch < 0x20 || ch == 0x7F) {
            ImportSourceFaultAt(hwnd, area, here.first, ImportLineNumberAt(area, here.first, here.second),
                                "The name of an entry made here holds control bytes.");
            return false;
        }
    auto found = area->entryNames.find(key);
    if (found == area->entryNames.end()) {
        // The place is stored with the name so that a later duplicate can point back to the line
        // that made the first.
        area->entryNames.emplace(key, here);
        return true;
    }
    std::string first;
    if (found->second.first >= 0 && found->second.first < area->fileCount) {
        first = Fmt(" (the first was made at line %d",
                    ImportLineNumberAt(area, found->second.first, found->second.second));
        // The file is named only when the first entry came from a different one.
        if (found->second.first != here.first)
            first += std::string(" of ") + area->files[found->second.first].name;
        first += ")";
    }
    ImportSourceFaultAt(
        hwnd, area, here.first, ImportLineNumberAt(area, here.first, here.second),
        Fmt("A second entry named %s would be made here%s.", kept->c_str(), first.c_str()).c_str());
    return false;
}

// Each flag gives one option line for the response whose "R" line the caller has just written; the
// first failed write ends the list. Only V carries a value.
int WriteOptions(HWND hwnd, ImportArea* area, const ImportResponse* r) {
    if (r->flagB && Line(hwnd, area, "O B")) return -1;
    if (r->flagR && Line(hwnd, area, "O R")) return -1;
    if (r->flagE && Line(hwnd, area, "O E")) return -1;
    if (r->flagV) {
        char value[64] = {};
        DoubleToText(r->optionValue, value);
        if (Line(hwnd, area, std::string("O V ") + value)) return -1;
    }
    if (r->flagZ && Line(hwnd, area, "O Z")) return -1;
    if (r->flagS && Line(hwnd, area, "O S")) return -1;
    if (r->flagC && Line(hwnd, area, "O C")) return -1;
    if (r->flagQ && Line(hwnd, area, "O Q")) return -1;
    if (r->flagX && Line(hwnd, area, "O X")) return -1;
    return 0;
}

// Types 1 and 6 share one line. For an unknown type the result is null, and callers then write no
// type line.
const char* TypeLine(int type) {
    switch (type) {
    case 0:
        return "T S";
    case 1:
    case 6:
        return "T M";
    case 2:
        return "T W";
    case 3:
        return "T I";
    case 4:
        return "T C";
    default:
        return nullptr;
    }
}

} // namespace

int ImportWriteHeader(HWND hwnd, ImportArea* area) {
    if (Line(hwnd, area, std::string("C Q [") + area->projectName + "] " + area->description)) return -1;
    // A location and a length are joined by L here and in the lines below: location 1 with length
    // 5 gives "C S 1L5".
    if (area->serialLength > 0 &&
        Line(hwnd, area, Fmt("C S %dL%d", area->serialLocation, area->serialLength)))
        return -1;
    if (area->recordLayout == 2) {
        if (area->cardLength > 0 && Line(hwnd, area, Fmt("C C %dL%d", area->cardLocation, area->cardLength)))
            return -1;
        // All cards up to the highest one flagged are written, gaps included: flags on 1 and 4
        // give four lines, and no flag at all still gives card 1.
        int highest = 1;
        for (int c = 1; c <= 999; c++)
            if (area->cardFlags[c]) highest = c;
        for (int c = 1; c <= highest; c++)
            if (Line(hwnd, area, Fmt("C R %d O", c))) return -1;
    }
    if (Line(hwnd, area, std::string("C O ") + area->codeOrder)) return -1;
    if (Line(hwnd, area, std::string("C U ") + area->switches)) return -1;
    // The record length is always written for other layouts; for layout 2 it is left out when it
    // is 80.
    if (area->recordLayout != 2) {
        if (Line(hwnd, area, Fmt("C L %d", area->highestColumn))) return -1;
    } else if (area->cardRecordLength != 80) {
        if (Line(hwnd, area, Fmt("C L %d", area->cardRecordLength))) return -1;
    }
    if (area->dataFile[0] != 0 && Line(hwnd, area, std::string("C D ") + area->dataFile)) return -1;
    static const char* const fixed[] = {"C V vIMPO", "S P W 78", "S P L 62", "S P C 1",
                                        "S P S 120", "S P R 46", "S P G 5",  "S P N 0"};
    for (const char* f : fixed)
        if (Line(hwnd, area, f)) return -1;
    return 0;
}

// Opens a question and leaves it open: its responses follow, then ImportWriteQuestionEnd. The name
// is registered only after the columns pass, so a question refused for its columns takes no name.
int ImportWriteQuestion(HWND hwnd, ImportArea* area, const ImportQuestion& q) {
    const char *name = q.name, *text = q.text, *second = q.second;
    const int location = q.location, width = q.width, repeat = q.repeat;
    int type = q.type;
    // The last column used is location + width - 1, so location 10 with width 5 ends at 14. The
    // sum is made in 64 bits because a faulty source can give any width.
    if (location < 0 || location > IMPORT_MAX_COLUMN || (int64_t)location + width - 1 > IMPORT_MAX_COLUMN) {
        ImportSourceFault(hwnd, area,
                          Fmt("The question %s has the column %d and width %d, beyond the longest record "
                              "(%d columns).",
                              name, location, width, IMPORT_MAX_COLUMN)
                              .c_str());
        return -1;
    }
    std::string kept;
    if (!NewEntryName(hwnd, area, name, &kept)) return -1;
    std::string shown = Kept(area, text, '?');
    area->entriesWritten++;
    area->responsesInEntry = 0;
    if (Line(hwnd, area, "Q B")) return -1;
    if (Line(hwnd, area, "Q [" + kept + "] " + shown)) return -1;
    if (second != nullptr && second[0] != 0 && Line(hwnd, area, std::string("B [") + second + "] " + shown))
        return -1;
    // A type 3 question of width 9 is written as "T I", one of width 10 as "T C".
    if (type == 3 && width > 9) type = 4;
    const char* t = TypeLine(type);
    if (t != nullptr && Line(hwnd, area, t)) return -1;
    // The repeat is written for type 1 alone: location 20, width 2 and repeat 3 give "L 20L2R3".
    // Type 6 has the same "T M" line but no repeat.
    if (type == 1 && width > 0) return Line(hwnd, area, Fmt("L %dL%dR%d", location, width, repeat));
    return Line(hwnd, area, Fmt("L %dL%d", location, width));
}

namespace {

// More responses than a record has columns cannot be stored: the count came from a faulty source.
bool ResponseCountFits(HWND hwnd, ImportArea* area) {
    // Counts first and then compares, so exactly IMPORT_MAX_COLUMN responses pass. The count
    // starts again with each question or variable.
    if (++area->responsesInEntry <= IMPORT_MAX_COLUMN) return true;
    ImportSourceFault(hwnd, area, Fmt("A question has more than %d responses.", IMPORT_MAX_COLUMN).c_str());
    return false;
}

} // namespace

int ImportWriteResponse(HWND hwnd, ImportArea* area, const ImportResponse* r) {
    if (!ResponseCountFits(hwnd, area)) return -1;
    if (Line(hwnd, area, "R " + Kept(area, r->text, '?'))) return -1;
    if (r->flagU) {
        if (Line(hwnd, area, "T U")) return -1;
    } else if (r->column > 0 && r->punch >= 0 && r->punch < (int)strlen(area->codeOrder)) {
        if (Line(hwnd, area, Fmt("L %d/%c", r->column, area->codeOrder[r->punch]))) return -1;
    }
    return WriteOptions(hwnd, area, r);
}

// Here a "Y" line with the condition takes the place of the column and code. The condition must
// not be null.
int ImportWriteResponseCond(HWND hwnd, ImportArea* area, const ImportResponse* r) {
    if (!ResponseCountFits(hwnd, area)) return -1;
    if (Line(hwnd, area, "R " + Kept(area, r->text, '?'))) return -1;
    if (Line(hwnd, area, std::string("Y ") + r->condition)) return -1;
    return WriteOptions(hwnd, area, r);
}

int ImportWriteQuestionEnd(HWND hwnd, ImportArea* area) {
    return Line(hwnd, area, "Q E");
}

// Opens a variable as ImportWriteQuestion opens a question, but writes no "L" line.
// ImportWriteVariableEnd has to close it.
int ImportWriteVariable(HWND hwnd, ImportArea* area, const char* name, const char* text, const char* second,
                        int type) {
    std::string kept;
    if (!NewEntryName(hwnd, area, name, &kept)) return -1;
    std::string shown = Kept(area, text, '?');
    area->entriesWritten++;
    area->responsesInEntry = 0;
    if (Line(hwnd, area, "V B")) return -1;
    if (Line(hwnd, area, "V [" + kept + "] " + shown)) return -1;
    if (second != nullptr && second[0] != 0 && Line(hwnd, area, std::string("B [") + second + "] " + shown))
        return -1;
    // Type 4 has a line in TypeLine but is not written for a variable, and neither is an unknown
    // type.
    if ((type >= 0 && type <= 3) || type == 6) {
        const char* t = TypeLine(type);
        if (t != nullptr && Line(hwnd, area, t)) return -1;
    }
    return 0;
}

int ImportWriteVariableEnd(HWND hwnd, ImportArea* area) {
    return Line(hwnd, area, "V E");
}

// Writes the whole entry from "F B" to "F E", so unlike questions and variables it needs no
// closing call. The name shares one list with theirs, so a filter cannot repeat the name of a
// question.
int ImportWriteFilter(HWND hwnd, ImportArea* area, const char* name, const char* text,
                      const char* condition) {
    std::string kept;
    if (!NewEntryName(hwnd, area, name, &kept)) return -1;
    area->entriesWritten++;
    if (Line(hwnd, area, "F B")) return -1;
    if (Line(hwnd, area, "F [" + kept + "] " + Kept(area, text, '?'))) return -1;
    if (Line(hwnd, area, std::string("Y ") + condition)) return -1;
    return Line(hwnd, area, "F E");
}

// Belongs after the last entry has been closed and before ImportOutputCommit, which closes the
// output.
int ImportWriteEnd(HWND hwnd, ImportArea* area) {
    return Line(hwnd, area, "Z");
}

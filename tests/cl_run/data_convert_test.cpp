// The data copy-and-convert dialog, created for real and driven with messages; its file boxes are
// answered from a timer while they run.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/ads.h"
#include "cl/run/data_convert.h"
#include "common/data_file_types.h"
#include "common/punch_codes.h"
#include "data_convert_ids.h"
#include "support/box_host.h"
#include "support/file_box_again.h"
#include "support/import_swap.h"
#include "support/scratch.h"

namespace {

using Record = std::vector<uint16_t>;

// Drives the copy-and-convert dialog with the messages that clicks and typing would send, then
// checks its fields, its message boxes and the files it writes. The fixture creates the work
// record and then the dialog that shares it, so tests can read the dialog's state there or fill it
// and call CopyData directly. File boxes are modal and hold up the calling thread, so the object
// answering them must exist before the click that opens them. Message boxes get their answers from
// a BoxHost set up beforehand, which also keeps their texts. Records are written and read back
// through the program's own data units.
Record Text(const std::string& text, int n) {
    Record r((size_t)n);
    TextToPunch(text.c_str(), r.data(), n);
    return r;
}

// An 80-column record of characters, different in every column and record.
std::string Line80(int k) {
    std::string s;
    // Record 0 starts "ABC" and record 1 "BCD", so output shifted by a column or taken from the
    // wrong record does not compare equal.
    for (int i = 0; i < 80; ++i)
        s += (char)('A' + (i + k) % 26);
    return s;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this function, and the
// calling test goes on.
void WriteRecords(const std::string& path, int type, const std::vector<Record>& records) {
    RawDataUnit* u = DataUnitAlloc();
    ASSERT_EQ(DataUnitOpen(nullptr, u, path.c_str(), type, DATA_UNIT_CREATE), 0);
    // Each record is written with its own length; the file type decides how that looks on disk.
    for (const Record& r : records)
        ASSERT_EQ(udwrite(nullptr, lpads, u, r.data(), (int)r.size()), 0);
    DataUnitClose(nullptr, u);
    DataUnitFree(u);
}

// A file that cannot be opened gives an empty list, and any nonzero result ends the reading,
// whether end of file or error. Callers therefore check the number of records first.
std::vector<Record> ReadRecords(const std::string& path, int type, int n) {
    std::vector<Record> out;
    RawDataUnit* u = DataUnitAlloc();
    if (DataUnitOpen(nullptr, u, path.c_str(), type, DATA_UNIT_READ) == 0) {
        Record r((size_t)n);
        while (udread(nullptr, lpads, u, r.data(), n) == 0)
            out.push_back(r);
    }
    DataUnitClose(nullptr, u);
    DataUnitFree(u);
    return out;
}

// Answers the file boxes from a timer: the name box gets the next name and OK (again while it stays
// up idle), a question inside it (replace the file?) gets Yes, and an idle box with no name left is
// cancelled.
struct FileBoxes {
    // Static because the timer and window callbacks are plain functions that get no object. Only
    // one FileBoxes may therefore be in use at a time; the constructor resets what the previous
    // one left.
    static HWND dialog;
    static std::vector<std::string> names;
    static std::vector<std::string> proposed; // the name each box showed when it opened
    static int confirmed;
    static FileBoxAgain pressed; // the box pressed last, pressed again while it stays up idle
    // Called for each top-level window of the thread. It returns FALSE after acting on a box, so
    // at most one box is answered per tick, and TRUE to look further.
    static BOOL CALLBACK Each(HWND h, LPARAM) {
        char cls[32] = "";
        GetClassNameA(h, cls, sizeof cls);
        // The dialog under test is left out by its handle, because it is a "#32770" window like
        // the boxes looked for.
        if (h == dialog || !IsWindowVisible(h) || strcmp(cls, "#32770") != 0) return TRUE;
        if (GetDlgItem(h, 0x47C) != nullptr) {
            // one with a question of its own up (replace the file?) waits for the question's answer
            if (!FileBoxAgain::Idle(h)) return TRUE;
            char text[MAX_PATH] = "";
            GetDlgItemTextA(h, 0x47C, text, sizeof text);
            // Cancelling a box nobody has a name for ends its modal loop; otherwise the test would
            // never get control back.
            if (names.empty()) {
                // Posted, not sent, so the callback returns before the box starts to close.
                PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
                return FALSE;
            }
            // The proposed name was read before Press replaces it with the test's own. The name is
            // then taken off the list, so a second box gets the next one.
            proposed.push_back(text);
            pressed.Press(h, names.front());
            names.erase(names.begin());
            return FALSE;
        }
        if (GetDlgItem(h, IDYES) != nullptr) {
            ++confirmed;
            PostMessageA(h, WM_COMMAND, IDYES, 0);
            return FALSE;
        }
        return TRUE;
    }
    // Runs inside the message loop of whichever box is up. The boxes belong to the test's own
    // thread, so looking through that thread's windows is enough.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (pressed.Waiting()) return;
        EnumThreadWindows(GetCurrentThreadId(), Each, 0);
    }
    UINT_PTR timer;
    FileBoxes(HWND dlg, std::vector<std::string> typed) {
        dialog = dlg;
        names = std::move(typed);
        proposed.clear();
        confirmed = 0;
        pressed.Forget();
        // A timer without a window is delivered through the thread's message queue, which the
        // modal box empties while the test itself waits in Click.
        timer = SetTimer(nullptr, 0, 100, Tick);
    }
    // Stops the timer first, so no tick can come between tests and press a box that belongs to
    // another.
    ~FileBoxes() {
        KillTimer(nullptr, timer);
        pressed.Forget();
    }
};
FileBoxAgain FileBoxes::pressed;
HWND FileBoxes::dialog;
std::vector<std::string> FileBoxes::names, FileBoxes::proposed;
int FileBoxes::confirmed;

// The dialog's picture as a 24-bit BMP, taken from the screen.
void SaveWindowPicture(HWND hwnd, const char* path) {
    // Copies the pixels from the screen, so the dialog must be visible and painted by now, and a
    // window lying over it would be in the picture.
    RECT rc;
    GetWindowRect(hwnd, &rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    // The positive height means rows stored from the bottom up, the order a BMP file uses, so the
    // bits can be written out unchanged.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
    // GDI may hold back drawing; the copy must be finished before the bits are read directly.
    GdiFlush();
    // Rows are padded to a multiple of four bytes: a width of 101 needs 303 bytes and takes 304.
    DWORD stride = ((DWORD)w * 3 + 3) & ~3u, size = stride * (DWORD)h;
    BITMAPFILEHEADER fh{0x4D42, (DWORD)(sizeof fh + sizeof bi.bmiHeader + size), 0, 0,
                        (DWORD)(sizeof fh + sizeof bi.bmiHeader)};
    // A picture that cannot be made is only noted in the output; it does not fail the test.
    FILE* f = bits != nullptr ? fopen(path, "wb") : nullptr;
    printf("    picture %s: %s\n", path, f != nullptr ? "saved" : "not saved");
    if (f != nullptr) {
        fwrite(&fh, sizeof fh, 1, f);
        fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f);
        fwrite(bits, 1, size, f);
        fclose(f);
    }
    // The bitmap has to be out of the device context before it can be deleted.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

// Gives each test a folder, a work record and a live dialog of its own, with helpers that act on
// the controls as a user would.
class DataConvertBox : public ::testing::Test {
  protected:
    // The order counts: the punch table comes before any text is converted, and the work record
    // before the dialog, which receives its address when created. The dialog is modeless, so the
    // test keeps control.
    void SetUp() override {
        PunchTableInit(lpads);
        dir_ = std::make_unique<ScratchDir>("convert");
        work_ = DataConvertBegin(nullptr, 1, "help.chm", dir_->Dir().c_str());
        ASSERT_NE(work_, nullptr);
        dlg_ = CreateDialogParamA(GetModuleHandleA(nullptr), "DATACONVERTBOX", nullptr, DataConvertDialog,
                                  reinterpret_cast<LPARAM>(work_));
        ASSERT_NE(dlg_, nullptr);
        ShowWindow(dlg_, SW_SHOW);
        UpdateWindow(dlg_);
    }
    // Undone in reverse: the dialog goes before the work record it points to, and the folder last.
    void TearDown() override {
        if (dlg_ != nullptr) DestroyWindow(dlg_);
        DataConvertEnd(work_);
        dir_.reset();
    }
    // Sent, so it returns only when the dialog has handled the click, including any file or
    // message box opened on the way.
    void Click(int id) {
        SendMessageA(dlg_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg_, id));
    }
    // Setting a check mark from code sends no notification, so the click message is needed for the
    // dialog to take notice. That message does not itself toggle the mark.
    void Check(int id, bool on) {
        CheckDlgButton(dlg_, id, on ? BST_CHECKED : BST_UNCHECKED);
        Click(id);
    }
    // As with check marks, choosing a row from code does not notify the dialog, so the change
    // message is sent by hand.
    void Pick(int id, int row) {
        SendDlgItemMessageA(dlg_, id, CB_SETCURSEL, row, 0);
        SendMessageA(dlg_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)GetDlgItem(dlg_, id));
    }
    std::string Field(int id) {
        char text[400] = "";
        GetDlgItemTextA(dlg_, id, text, sizeof text);
        return text;
    }
    std::vector<std::string> Preview() {
        std::vector<std::string> out;
        HWND list = GetDlgItem(dlg_, IDDX_DATALOOK);
        int n = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            char text[200] = "";
            SendMessageA(list, LB_GETTEXT, i, (LPARAM)text);
            out.push_back(text);
        }
        return out;
    }
    // The box answerer lives until Click returns, which covers the whole time the open box is up.
    void ChooseInput(const std::string& path) {
        FileBoxes boxes(dlg_, {path});
        Click(IDDX_CONVINPUT);
    }
    std::string Path(const std::string& name) { return dir_->Path(name); }
    bool TempLeft() {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA(Path("*.tmp").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return false;
        FindClose(h);
        return true;
    }

    std::unique_ptr<ScratchDir> dir_;
    // Shared with the dialog: tests read what the controls stored here, or set it by hand before
    // calling CopyData.
    ConvertWork* work_ = nullptr;
    HWND dlg_ = nullptr;
};

} // namespace

// An 80-column .cba file to 40-column .asc: two output lines a record with "Multi per input", one
// without; the blank record skipped and counted; the output read back equals the input.
TEST_F(DataConvertBox, ConvertsThroughTheDialog) {
    std::vector<Record> input;
    for (int k = 0; k < 3; ++k)
        input.push_back(Text(Line80(k), 80));
    // The file gets four records, the blank one second. It is taken out of `input` again after
    // writing, so that list then holds what the output must contain.
    input.insert(input.begin() + 1, Record(80, 0)); // a blank record
    WriteRecords(Path("in.cba"), DFT_CBA, input);
    input.erase(input.begin() + 1);

    ChooseInput(Path("in.cba"));
    EXPECT_EQ(Field(IDDX_FILENAMEIN), "in.cba");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg_, IDDX_FILETYPEIN)));
    EXPECT_EQ(SendDlgItemMessageA(dlg_, IDDX_FILETYPEIN, CB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg_, IDDX_CONVOUTPUT)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg_, IDDX_MULTI)));
    std::vector<std::string> preview = Preview();
    // Three records and the end mark: the blank record does not appear in the preview.
    ASSERT_EQ(preview.size(), 4u);
    EXPECT_EQ(preview[0], Line80(0));
    EXPECT_EQ(preview[2], Line80(2));
    EXPECT_EQ(preview[3], "{end}");

    // Setting the text of an edit field notifies the dialog at once, so the work record already
    // holds 40 on the next line. The "Multi per input" box becomes available because the output is
    // now narrower than the 80 columns read.
    SetDlgItemTextA(dlg_, IDDX_COLUMNSOUT, "40");
    EXPECT_EQ(work_->nColumnsOut, 40);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg_, IDDX_MULTI)));
    EXPECT_EQ(IsDlgButtonChecked(dlg_, IDDX_MULTI), (UINT)BST_CHECKED);
    Pick(IDDX_FILETYPEOUT, 1); // .asc
    // Lets waiting paint messages through for about a tenth of a second, so the picture shows the
    // finished dialog.
    for (int i = 0; i < 5; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        Sleep(20);
    }
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    *strrchr(exe, '\\') = 0;
    SaveWindowPicture(dlg_, (std::string(exe) + "\\data-convert.bmp").c_str());
    printf("    preview: %s | %s | %s | %s\n", preview[0].c_str(), preview[1].c_str(), preview[2].c_str(),
           preview[3].c_str());

    {
        FileBoxes boxes(dlg_, {Path("two.asc")});
        // Four boxes are expected in this order: the remark on the .asc format, the blank records
        // skipped, the records written, and completion.
        BoxHost host({"O", "O", "O", "O"});
        Click(IDDX_CONVOUTPUT);
        ASSERT_EQ(host.Count(), 4u);
        EXPECT_NE(host.Text(0).find("An ASCII character file (asc) holds one character per column"),
                  std::string::npos);
        EXPECT_EQ(host.Text(1), "1\nBlank records were skipped and not copied (the number is shown above).");
        // Three records of 80 columns cut into pieces of 40 give six.
        EXPECT_EQ(host.Text(2), "6\nOutput records written (the number is shown above).");
        EXPECT_EQ(host.Text(3),
                  Path("two.asc") + "\nData conversion complete.  The output file is shown above.");
        for (size_t i = 1; i < 4; ++i)
            printf("    box %zu: %s\n", i, host.Text(i).c_str());
        ASSERT_EQ(FileBoxes::proposed.size(), 1u);
        printf("    save box proposed \"%s\"\n", FileBoxes::proposed[0].c_str());
        EXPECT_NE(FileBoxes::proposed[0].find("in"), std::string::npos);
        // The name proposed for the output is made from the input's, without the old extension.
        EXPECT_EQ(FileBoxes::proposed[0].find(".cba"), std::string::npos);
    }
    EXPECT_EQ(Field(IDDX_FILENAMEOUT), "two.asc");
    std::vector<Record> two = ReadRecords(Path("two.asc"), DFT_ASC, 40);
    ASSERT_EQ(two.size(), 6u);
    // Input record k must appear as output records 2k and 2k + 1, its left half first.
    for (size_t k = 0; k < input.size(); ++k) {
        EXPECT_EQ(two[2 * k], Record(input[k].begin(), input[k].begin() + 40)) << k;
        EXPECT_EQ(two[2 * k + 1], Record(input[k].begin() + 40, input[k].end())) << k;
    }
    // Looks at the raw bytes as well: 40 characters and CR LF make the 42 compared.
    EXPECT_EQ(GetFile(Path("two.asc")).substr(0, 42), Line80(0).substr(0, 40) + "\r\n");

    // Without the mark, columns 41 to 80 are dropped, so the same input gives three records.
    Check(IDDX_MULTI, false);
    {
        FileBoxes boxes(dlg_, {Path("one.asc")});
        BoxHost host({"O", "O", "O", "O"});
        Click(IDDX_CONVOUTPUT);
        ASSERT_EQ(host.Count(), 4u);
        EXPECT_EQ(host.Text(2), "3\nOutput records written (the number is shown above).");
    }
    std::vector<Record> one = ReadRecords(Path("one.asc"), DFT_ASC, 40);
    ASSERT_EQ(one.size(), 3u);
    for (size_t k = 0; k < input.size(); ++k)
        EXPECT_EQ(one[k], Record(input[k].begin(), input[k].begin() + 40)) << k;
    EXPECT_FALSE(TempLeft());
}

// Output names that cannot be used, and a conversion to .asc that is called off.
TEST_F(DataConvertBox, OutputNamesRefused) {
    WriteRecords(Path("in.cba"), DFT_CBA, {Text("AB", 80)});
    ChooseInput(Path("in.cba"));
    // Spells the same file differently, in capitals and with "\\.\\" in the path, so a plain
    // comparison of the two strings would not find them equal.
    std::string other = dir_->Dir();
    for (char& c : other)
        c = (char)toupper((unsigned char)c);
    other += "\\.\\IN.CBA"; // the input under another spelling

    {
        SCOPED_TRACE("the input itself");
        // The output type is made to match the name's extension, so only its being the input can
        // cause the refusal.
        Pick(IDDX_FILETYPEOUT, 0); // .cba
        FileBoxes boxes(dlg_, {other});
        BoxHost host({"O"});
        Click(IDDX_CONVOUTPUT);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("\nYou cannot overwrite the above file, it is being used."),
                  std::string::npos);
        printf("    box: %s\n", host.Text(0).c_str());
        // A refused name must leave no trace, neither in the field nor in the work record.
        EXPECT_EQ(Field(IDDX_FILENAMEOUT), "");
        EXPECT_EQ(work_->bOutputChosen, 0);
    }
    {
        SCOPED_TRACE("another extension");
        Pick(IDDX_FILETYPEOUT, 1); // .asc
        FileBoxes boxes(dlg_, {Path("plain.txt")});
        // The first box is the remark on the .asc format, which comes before the file box; the
        // refusal is the second.
        BoxHost host({"O", "O"});
        Click(IDDX_CONVOUTPUT);
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_EQ(host.Text(1),
                  Path("plain.txt") +
                      "\nThe file shown above has an incorrect suffix and cannot be used for the "
                      "purpose selected.");
        EXPECT_FALSE(FileThere(Path("plain.txt")));
    }
    {
        SCOPED_TRACE("432 cancelled");
        FileBoxes boxes(dlg_, {Path("never.asc")});
        // Cancelling that first remark calls the conversion off before any name is asked for.
        BoxHost host({"C"});
        Click(IDDX_CONVOUTPUT);
        EXPECT_EQ(host.Count(), 1u);
        EXPECT_TRUE(FileBoxes::proposed.empty()); // no save box
        EXPECT_FALSE(FileThere(Path("never.asc")));
    }
    {
        SCOPED_TRACE("doubled extension");
        Pick(IDDX_FILETYPEOUT, 5); // .cbc
        // A name typed with the extension twice is written with it once.
        FileBoxes boxes(dlg_, {Path("twice.cbc.cbc")});
        BoxHost host({"O", "O"});
        Click(IDDX_CONVOUTPUT);
        EXPECT_EQ(host.Count(), 2u);
        EXPECT_TRUE(FileThere(Path("twice.cbc")));
        // Each punched column is a group between slashes: "A" is "&1" and "B" is "&2". The 78
        // blank columns after them are not written.
        EXPECT_EQ(GetFile(Path("twice.cbc")), "/&1//&2/\r\n");
    }
}

// Input and output are compared as full paths without regard to case (Windows drops trailing blanks).
TEST(ConvertSameFile, FullPathsWithoutCase) {
    ScratchDir dir("same");
    char old[MAX_PATH];
    GetCurrentDirectoryA(sizeof old, old);
    // Relative names are resolved against the current folder, so it is moved to the scratch folder
    // for the comparison. No file is created: the names alone decide.
    SetCurrentDirectoryA(dir.Dir().c_str());
    std::string full = dir.Path("in.cba");
    struct Case {
        std::string other;
        bool same;
    } cases[] = {
        {full, true},
        {"in.cba", true},
        {"IN.CBA", true},
        {".\\sub\\..\\In.Cba", true},
        {"in.cbc", false},
        {"sub\\in.cba", false},
        {dir.Path("in.cba "), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertSameFile(c.other.c_str(), full.c_str()), c.same) << c.other;
    // Set back before the scratch folder is removed, since Windows does not delete a folder that
    // is a process's current one.
    SetCurrentDirectoryA(old);
}

// The preview stops after 1,000 records; fixed records with line ends between them need padding.
TEST_F(DataConvertBox, PreviewLimitAndPadding) {
    std::string many;
    for (int i = 1; i <= 1500; ++i)
        many += "R" + std::to_string(i) + "\r\n";
    PutFile(Path("many.asc"), many);
    ChooseInput(Path("many.asc"));
    EXPECT_EQ(SendDlgItemMessageA(dlg_, IDDX_FILETYPEIN, CB_GETCURSEL, 0, 0), 1);
    std::vector<std::string> preview = Preview();
    // 1,000 records, "{...}" for those left out, and "{end}".
    ASSERT_EQ(preview.size(), 1002u);
    EXPECT_EQ(preview[999], "R1000");
    EXPECT_EQ(preview[1000], "{...}");
    EXPECT_EQ(preview[1001], "{end}");

    // .cbj: 160 bytes a record (80 columns), each followed by CR LF.
    std::string fixed;
    for (int k = 0; k < 3; ++k) {
        Record r = Text(Line80(k), 80);
        // Each column is two bytes, the low one first.
        for (uint16_t c : r)
            fixed += std::string{(char)(c & 0xFF), (char)(c >> 8)};
        fixed += "\r\n";
    }
    PutFile(Path("fixed.cbj"), fixed);
    ChooseInput(Path("fixed.cbj"));
    EXPECT_EQ(SendDlgItemMessageA(dlg_, IDDX_FILETYPEIN, CB_GETCURSEL, 0, 0), 9);
    preview = Preview();
    ASSERT_GE(preview.size(), 2u);
    // Records then lie 162 bytes apart but are read 160 at a time, so the second starts two bytes
    // early, on the line end. A padding of 2 closes the gap.
    EXPECT_NE(preview[1], Line80(1)); // out of step without the padding
    SetDlgItemTextA(dlg_, IDDX_PADDING, "2");
    EXPECT_EQ(Preview(), (std::vector<std::string>{Line80(0), Line80(1), Line80(2), "{end}"}));
}

// Column counts outside 1 to 350,000 are refused and the field shows the last good value.
TEST_F(DataConvertBox, ColumnsOutsideTheRecordRefused) {
    struct Case {
        int id;
        const char* typed;
        const char* shown;
    } cases[] = {
        {IDDX_COLUMNS, "350001", "80"},
        {IDDX_COLUMNS, "0", "80"},
        {IDDX_COLUMNS, "99999999999", "80"},
        {IDDX_COLUMNS, "350000", "350000"},
        {IDDX_COLUMNSOUT, "0", "80"},
        {IDDX_COLUMNSOUT, "400000", "80"},
        {IDDX_COLUMNSOUT, "120", "120"},
        {IDDX_PADDING, "358401", "0"},
        {IDDX_PADDING, "2", "2"},
    };
    // All rows work on the same dialog, so their order matters: an accepted value becomes the one
    // shown after a later refusal. The eleven-digit entry is too large for 32 bits and must not
    // wrap into the allowed range.
    for (const Case& c : cases) {
        SetDlgItemTextA(dlg_, c.id, c.typed);
        EXPECT_EQ(Field(c.id), c.shown) << c.typed;
    }
    EXPECT_EQ(work_->nColumns, 350000);
    EXPECT_EQ(work_->nColumnsOut, 120);
    EXPECT_EQ(work_->nPadding, 2);
}

namespace {

// Fault injection: the process's own import of WriteFile fails from the nth call on.
int writeCalls = 0;
// Number of the first call to fail, counted from 1; each later call fails too, so a repeated
// attempt cannot succeed.
int writeFailFrom = 0;
decltype(&WriteFile) realWrite = nullptr;

// Stands in for WriteFile, so its signature and calling convention must be the same. It sets an
// error code as the real function would, for code that asks for the reason.
BOOL WINAPI FailingWrite(HANDLE h, LPCVOID data, DWORD size, LPDWORD put, LPOVERLAPPED ov) {
    if (++writeCalls >= writeFailFrom) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return realWrite(h, data, size, put, ov);
}

} // namespace

// A write that fails part-way: the failure is reported naming the chosen file, the file that stood
// under that name is untouched and no temporary file is left.
TEST_F(DataConvertBox, WriteFailureLeavesNoPartialFile) {
    std::vector<Record> input;
    for (int k = 0; k < 5; ++k)
        input.push_back(Text(Line80(k), 80));
    WriteRecords(Path("in.cba"), DFT_CBA, input);
    PutFile(Path("out.asc"), "old\r\n");
    // Fills the work record directly, so no file box takes part and the writes counted are those
    // of the copy.
    lstrcpyA(work_->szInput, Path("in.cba").c_str());
    lstrcpyA(work_->szOutput, Path("out.asc").c_str());
    work_->nInputType = DFT_CBA;
    work_->nOutputType = DFT_ASC;
    work_->nOutputRow = 1;

    // Taken before the swap, so FailingWrite passes calls on to the real function and not to
    // itself.
    realWrite = &WriteFile;
    writeCalls = 0;
    writeFailFrom = 3; // two records written, the third fails
    void* previous = SwapImport(KernelFunction("WriteFile"), reinterpret_cast<void*>(FailingWrite));
    ASSERT_NE(previous, nullptr);
    int result = 0;
    BoxHost host({"C", "O"});
    result = CopyData(dlg_, 1, work_);
    // Put back before the checks: a failing ASSERT leaves the test at once and would otherwise
    // leave the process unable to write.
    SwapImport(reinterpret_cast<void*>(FailingWrite), previous);
    EXPECT_EQ(result, -1);
    ASSERT_EQ(host.Count(), 2u);
    // rfind from position 0 tests that the text begins with the chosen file's path, so the user
    // sees that name and not a temporary one.
    EXPECT_EQ(host.Text(0).rfind(Path("out.asc") + "\n", 0), 0u) << host.Text(0);
    EXPECT_NE(host.Text(0).find("Unable to write to the file shown above."), std::string::npos);
    EXPECT_EQ(host.Text(1),
              Path("out.asc") +
                  "\nThe data conversion did not finish.  The file shown above has not been written.");
    printf("    box 1: %s\n    box 2: %s\n", host.Text(0).c_str(), host.Text(1).c_str());
    EXPECT_EQ(GetFile(Path("out.asc")), "old\r\n");
    EXPECT_FALSE(TempLeft());
    EXPECT_EQ(Preview().back(), "{end}");

    // Without the fault the same conversion replaces the old file.
    BoxHost ok({"O", "O"});
    // The work record still holds the same settings, so a failed copy must not spoil it for
    // another attempt.
    EXPECT_EQ(CopyData(dlg_, 1, work_), 0);
    EXPECT_EQ(ReadRecords(Path("out.asc"), DFT_ASC, 80), input);
}

// Bad input: a .cbc column group holding a character asks 113 and the record is still copied; a
// record of 350,000 columns cut into 300,000-column records stays within the record buffer.
TEST_F(DataConvertBox, FaultyAndLongInput) {
    PutFile(Path("in.cbc"), "12/&X/5\r\n&-\r\n");
    lstrcpyA(work_->szInput, Path("in.cbc").c_str());
    lstrcpyA(work_->szOutput, Path("out.cba").c_str());
    work_->nInputType = DFT_CBC;
    work_->nOutputType = DFT_CBA;
    work_->nOutputRow = 0;
    {
        BoxHost host({"O", "O", "O"});
        EXPECT_EQ(CopyData(dlg_, 1, work_), 0);
        // One box for the faulty record, one for the number written and one for completion: the
        // fault is reported and the copy goes on.
        ASSERT_EQ(host.Count(), 3u);
        EXPECT_EQ(host.Text(0), Path("in.cbc") + "\nThere is a faulty record in the file shown above.");
        EXPECT_EQ(host.Text(1), "2\nOutput records written (the number is shown above).");
    }
    std::vector<Record> out = ReadRecords(Path("out.cba"), DFT_CBA, 4);
    ASSERT_EQ(out.size(), 2u);
    // The first two columns, "1" and "2", were read before the group with "X" and are kept; the
    // "5" after it is not.
    EXPECT_EQ(out[0], (Record{PunchRowCode(3), PunchRowCode(4), 0, 0})); // the rest of a faulty record is 0
    EXPECT_EQ(out[1], (Record{PunchRowCode(0), PunchRowCode(1), 0, 0}));

    PutFile(Path("long.asc"), std::string(10, 'x') + "\r\n");
    lstrcpyA(work_->szInput, Path("long.asc").c_str());
    lstrcpyA(work_->szOutput, Path("long.cbd").c_str());
    work_->nInputType = DFT_ASC;
    work_->nOutputType = DFT_CBD;
    work_->nOutputRow = 7;
    // The input width is the largest allowed although the line holds ten characters; the remaining
    // columns are blank.
    work_->nColumns = DATA_MAX_COLUMNS;
    work_->nColumnsOut = 300000;
    {
        BoxHost host({"O", "O"});
        EXPECT_EQ(CopyData(dlg_, 1, work_), 0);
        EXPECT_EQ(host.Text(0), "2\nOutput records written (the number is shown above).");
    }
    std::string bytes = GetFile(Path("long.cbd"));
    // 350,000 columns fill one record of 300,000 and 50,000 of a second, which is padded to full
    // width. At one byte a column and without line ends that makes 600,000.
    ASSERT_EQ(bytes.size(), 600000u);
    EXPECT_EQ(bytes.substr(0, 11), "xxxxxxxxxx ");
    EXPECT_EQ(bytes.find_first_not_of(' ', 10), std::string::npos);
}

namespace {

bool closeSeen = false;
int closeTicks = 0;

// Runs from the modal dialog's own message loop, since the test is held inside DataConvert until
// the dialog closes.
void CALLBACK CloseConvertBox(HWND, UINT, UINT_PTR, DWORD) {
    HWND dlg = FindWindowA(nullptr, "Data copy and convert");
    // Shown once the modal loop is idle; closed anyway after 5 s.
    if (dlg == nullptr || (!IsWindowVisible(dlg) && ++closeTicks < 50)) return;
    // Noted before closing, because the window is gone by the time the test can check it.
    closeSeen = IsWindowVisible(dlg) && GetDlgItem(dlg, IDDX_DATALOOK) != nullptr;
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDDX_CLOSE, BN_CLICKED), 0);
}

} // namespace

// The whole dialog runs modally and closes.
TEST(DataConvert, RunsAndCloses) {
    // Must be started before DataConvert is called, as nothing else would close the dialog.
    UINT_PTR timer = SetTimer(nullptr, 0, 100, CloseConvertBox);
    EXPECT_EQ(DataConvert(nullptr, CONVERT_KIND_CL, "help.chm", "C:\\"), 0);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(closeSeen);
    EXPECT_EQ(FindWindowA(nullptr, "Data copy and convert"), nullptr);
}

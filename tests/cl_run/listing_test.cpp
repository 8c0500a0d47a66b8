// CL messages, error boxes, the run listing and log.
#include <gtest/gtest.h>

#include <cstdio>

#include "cl/run/cl_messages.h"
#include "cl/run/run_files.h"
#include "cl_run_fixture.h"
#include "support/box_host.h"

namespace {

// A test opens the log, lists its lines and closes the log before reading the file back. The run,
// not the fixture, holds the handle, so a test that has opened a log must call CloseLog itself.
class Listing : public testing::Test {
  protected:
    void OpenLog(CurrentRun& run) {
        strcpy(run->szLogFile, log.c_str());
        ASSERT_EQ(RunCreateFile(run.get(), log.c_str(), TEXT_UTF8, FILE_SHARE_READ, &run->hLog), 0);
    }
    // Marks the handle as invalid after closing it, so the run does not keep a handle that Windows
    // may give to another file.
    void CloseLog(CurrentRun& run) {
        CloseHandle(run->hLog);
        run->hLog = INVALID_HANDLE_VALUE;
    }
    // Must stay above the log path, which is built from it; members are initialised in the order
    // of their declaration.
    ClScratch dir{"listing"};
    std::string log = dir.Path("run.log");
};

// LB_GETTEXTLEN gives -1 for a missing item, which ends up here as an empty string. The extra
// character makes room for the null that LB_GETTEXT writes, and the last resize drops it again.
std::wstring ItemText(HWND list, int i) {
    int len = (int)SendMessageW(list, LB_GETTEXTLEN, i, 0);
    std::wstring s((size_t)(len > 0 ? len : 0) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, i, (LPARAM)s.data());
    s.resize((size_t)(len > 0 ? len : 0));
    return s;
}

// Without LBS_SORT the items stay in the order they were added, so the tests can use an item's
// index as its place in the listing.
HWND MakeListBox() {
    return CreateWindowExW(0, L"LISTBOX", L"run listing",
                           WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE | LBS_NOTIFY, 0, 0, 400, 300,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// A run window that is not on screen, holding the listing as a visible child: Wine repaints a list box
// on screen at every line, which would make thousands of lines take minutes.
struct RunWindow {
    // The parent lacks WS_VISIBLE while the list has it. A test of the list's visibility must
    // therefore look at its style bit, because IsWindowVisible also asks about the parent.
    HWND parent = CreateWindowExW(0, L"STATIC", L"run", WS_OVERLAPPEDWINDOW, 0, 0, 420, 320, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    HWND list =
        CreateWindowExW(0, L"LISTBOX", L"run listing", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY, 0, 0,
                        400, 300, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Destroying the parent destroys the child list box too, so the list needs no call of its own.
    ~RunWindow() { DestroyWindow(parent); }
};

// The same line gets different prefixes in the two places: the log uses two characters, such as "
// " for both detail and normal lines, while the window puts a tab after the prefix and shows
// details with "..".
TEST_F(Listing, KindsCarryTheirPrefixesInLogAndWindow) {
    CurrentRun run(0);
    HWND list = MakeListBox();
    ASSERT_NE(list, nullptr);
    run->hwndList = list;
    OpenLog(run);
    RunListReset(run.get());
    RunListLine(run.get(), LIST_DETAIL, "detail line");
    RunListLine(run.get(), LIST_NORMAL, "normal line");
    RunListLine(run.get(), LIST_MESSAGE, "message line");
    RunListLine(run.get(), LIST_SUMMARY, "summary line");
    RunListLong(run.get(), LIST_NORMAL, "Data lines read", 1234);
    RunListLineW(run.get(), LIST_NORMAL, L"wide \u00e9\u4e2d");
    CloseLog(run);

    std::vector<std::string> lines = LogLines(log);
    std::vector<std::string> want = {"  detail line",          "  normal line",
                                     ">>message line",         "= summary line",
                                     "  Data lines read 1234", "  wide \xC3\xA9\xE4\xB8\xAD"};
    EXPECT_EQ(lines, want);
    // The log starts with the UTF-8 byte order mark, written when the file is created as
    // TEXT_UTF8.
    EXPECT_EQ(ReadFileBytes(log).substr(0, 3), "\xEF\xBB\xBF");
    std::printf("[ log  ]\n");
    for (const std::string& l : lines)
        std::printf("[ log  ] |%s|\n", l.c_str());

    // Six lines and the one added by RunListReset, which goes to the window but not to the log.
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 7);
    std::vector<std::wstring> shown;
    for (int i = 0; i < 7; ++i)
        shown.push_back(ItemText(list, i));
    std::vector<std::wstring> wantShown = {
        L"\t{background}",  L"..\tdetail line",         L" \tnormal line",      L">>\tmessage line",
        L"=\tsummary line", L" \tData lines read 1234", L" \twide \u00e9\u4e2d"};
    EXPECT_EQ(shown, wantShown);
    // The counts are held by kind and add up to 6: the reset line is not counted. The normal kind
    // has 3, as the number line and the wide line are normal too.
    EXPECT_EQ(run->nListCount[0], 1);
    EXPECT_EQ(run->nListCount[1], 3);
    EXPECT_EQ(run->nListCount[2], 1);
    EXPECT_EQ(run->nListCount[3], 1);
    for (const std::wstring& s : shown) {
        char narrow[200];
        WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
        std::printf("[ list ] |%s|\n", narrow);
    }
    DestroyWindow(list);
}

TEST_F(Listing, ConsoleModePrintsDisplayPrefixes) {
    CurrentRun run(3);
    OpenLog(run);
    // The captured lines are shared between tests, so what earlier ones printed has to go first.
    CapturedOutputLines().clear();
    RunListReset(run.get());
    RunListLine(run.get(), LIST_DETAIL, "d");
    RunListLine(run.get(), LIST_MESSAGE, "m");
    RunListLine(run.get(), LIST_SUMMARY, "s");
    CloseLog(run);
    std::vector<std::string> want = {"\t(background run)", "..\td", ">>\tm", "=\ts"};
    EXPECT_EQ(CapturedOutputLines(), want);
    EXPECT_EQ(LogLines(log), (std::vector<std::string>{"  d", ">>m", "= s"}));
}

TEST_F(Listing, BackgroundModesShowNothingButLogEverything) {
    // With no one to ask, each call returns a fixed answer without a box: 0, 1, IDNO for a
    // question and 0. The texts still reach the log.
    for (int mode : {1, 2, 4}) {
        CurrentRun run(mode);
        HWND list = MakeListBox();
        run->hwndList = list;
        OpenLog(run);
        RunListReset(run.get());
        BoxHost host; // any box fails the test
        RunListLine(run.get(), LIST_NORMAL, "quiet");
        EXPECT_EQ(MessageCL(nullptr, 136, MB_OK), 0);
        EXPECT_EQ(RunErrorMessage(run.get(), 112, "C:\\x.txt"), 1);
        EXPECT_EQ(RunQuestion(run.get(), 113, "go on?"), IDNO);
        EXPECT_EQ(ErrorBoxCL(nullptr, 1, "first", "second"), 0);
        EXPECT_EQ(host.Count(), 0u);
        CloseLog(run);
        // The list window exists and is attached, but the run adds nothing to it after the reset
        // line.
        EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1) << mode; // only "\t{top}"
        EXPECT_EQ(ItemText(list, 0), L"\t{top}");
        std::vector<std::string> lines = LogLines(log);
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[0], "  quiet");
        EXPECT_EQ(lines[1],
                  ">>M00136 Unable to open the file shown above.  The system message that follows the file "
                  "name gives the reason.  Please retry when ready.");
        // The title line pads the number to four digits, so 112 is logged as 0112.
        EXPECT_EQ(lines[2], ">>ZARPO CL 32 25.1 Error number 0112");
        EXPECT_EQ(lines.back(), ">>second");
        DestroyWindow(list);
    }
}

TEST_F(Listing, ThinsAtTwoThousandFiveHundredLines) {
    CurrentRun run(0);
    RunWindow window;
    HWND list = window.list;
    run->hwndList = list;
    OpenLog(run);
    RunListReset(run.get());
    // The scroll check near the end of the test rests on this count, so a zero here would make it
    // meaningless.
    ASSERT_GT(run->nVisibleLines, 0);
    char text[32];
    // 1,100 messages and 1,399 normal lines make 2,499, which with the reset line fills the window
    // to 2,500 items.
    for (int i = 0; i < 1100; ++i) {
        snprintf(text, sizeof text, "m%04d", i);
        RunListLine(run.get(), LIST_MESSAGE, text);
    }
    for (int i = 0; i < 1399; ++i) {
        snprintf(text, sizeof text, "n%04d", i);
        RunListLine(run.get(), LIST_NORMAL, text);
    }
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2500); // reset line + 2,499
    EXPECT_EQ(ItemText(list, 0), L"\t{background}");
    RunListLine(run.get(), LIST_NORMAL, "n1399"); // 2,500th line: window holds 2,501, no thinning yet
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2501);
    RunListLine(run.get(), LIST_NORMAL, "n1400"); // 2,501st line thins

    int count = (int)SendMessageW(list, LB_GETCOUNT, 0, 0);
    // +1 notice, -250 normal lines, -299 message lines (all after the first 201 of the first 500).
    EXPECT_EQ(count, 2502 + 1 - 250 - 299);
    EXPECT_EQ(ItemText(list, 0), L">>>> see log file for complete listing");
    EXPECT_EQ(ItemText(list, 1), L"\t{background}");
    EXPECT_EQ(ItemText(list, 2), L">>\tm0000");
    EXPECT_EQ(ItemText(list, 202), L">>\tm0200");
    // Items 2 to 202 are m0000 to m0200; m0201 to m0499, 299 lines, are gone, so m0500 follows
    // directly.
    EXPECT_EQ(ItemText(list, 203), L">>\tm0500");
    // After the notice and the reset line come 201 + 600 messages, which puts the first normal
    // line at item 803. The oldest 250 normal lines were removed, so it is n0250.
    EXPECT_EQ(ItemText(list, 2 + 201 + 600), L" \tn0250");
    EXPECT_EQ(ItemText(list, count - 1), L" \tn1400");
    // The counts follow the window and not the log: 1100 - 299 = 801 messages and 1401 - 250 =
    // 1151 normal lines. With the notice and the reset line they add up to the 1,954 items.
    EXPECT_EQ(run->nListCount[LIST_MESSAGE], 1100 - 299);
    EXPECT_EQ(run->nListCount[LIST_NORMAL], 1401 - 250);
    EXPECT_TRUE(GetWindowLongPtrW(list, GWL_STYLE) & WS_VISIBLE); // hidden while thinning, shown again
    int top = (int)SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    EXPECT_GE(top + run->nVisibleLines, count - 1); // the last line shows
    std::printf("[ thin ] 2,501st line: window %d lines, first \"%ls\", messages kept %d (first 201 of the "
                "earliest 500), normal %d, visible lines %d, top %d\n",
                count, ItemText(list, 0).c_str(), run->nListCount[LIST_MESSAGE], run->nListCount[LIST_NORMAL],
                run->nVisibleLines, top);

    // Keep going: later thinnings never add the notice again and keep the earliest 201 messages.
    for (int i = 1401; i < 4000; ++i) {
        snprintf(text, sizeof text, "n%04d", i);
        RunListLine(run.get(), i % 3 ? LIST_NORMAL : LIST_DETAIL, text);
    }
    count = (int)SendMessageW(list, LB_GETCOUNT, 0, 0);
    EXPECT_LE(count, 2501);
    int notices = 0;
    for (int i = 0; i < count; ++i)
        if (ItemText(list, i) == L">>>> see log file for complete listing") ++notices;
    EXPECT_EQ(notices, 1);
    // The first 201 messages keep their places through the later thinnings, so this item is the
    // same as before.
    EXPECT_EQ(ItemText(list, 202), L">>\tm0200");
    EXPECT_EQ(ItemText(list, count - 1), L"..\tn3999");
    CloseLog(run);
    // Neither the reset line nor the notice is logged, so the log holds exactly the 1,100 messages
    // and n0000 to n3999.
    EXPECT_EQ(LogLines(log).size(), 1100u + 4000u); // the log keeps every line
    std::printf("[ thin ] after 5,100 lines: window %d lines, one notice, log %zu lines\n", count,
                LogLines(log).size());
}

TEST_F(Listing, LongLinesAreCutAtThreeThousand) {
    CurrentRun run(0);
    HWND list = MakeListBox();
    run->hwndList = list;
    OpenLog(run);
    RunListReset(run.get());
    RunListLine(run.get(), LIST_NORMAL, std::string(3500, 'a').c_str());
    CloseLog(run);
    // The limit applies to the text alone; the prefix comes on top of the 3,000 characters in both
    // the log and the window.
    EXPECT_EQ(LogLines(log)[0], "  " + std::string(3000, 'a'));
    EXPECT_EQ(ItemText(list, 1), L" \t" + std::wstring(3000, L'a'));
    DestroyWindow(list);
}

TEST_F(Listing, ErrorLines) {
    char field[60];
    // The field is filled to the given width with blanks and gets no terminating null, which is
    // why the checks build their strings with an explicit length.
    EXPECT_EQ(ErrorLineCL(lpads, 235, field, 50), 0);
    EXPECT_EQ(std::string(field, 50), "P 235 Disk error, faulty call to FLOPEN           ");
    // An unknown number returns -1 but still fills the field, so a caller that ignores the result
    // has a text to show.
    EXPECT_EQ(ErrorLineCL(lpads, 999, field, 30), -1);
    EXPECT_EQ(std::string(field, 30), "P 999   Unknown error         ");
    // A width too small for the text cuts it: these are the first 20 characters.
    EXPECT_EQ(ErrorLineCL(lpads, 239, field, 20), 0);
    EXPECT_EQ(std::string(field, 20), "P 239 Disk error, no");

    CurrentRun run(0);
    OpenLog(run);
    // The 26 characters are 18 of the name and 8 blanks; the blanks are trimmed before the name is
    // logged on a line of its own above the error text.
    LogErrorCL(lpads, 232, "C:\\Jobs\\survey.stp        ", 26);
    LogErrorNumberCL(lpads, 233);
    ReportErrorNumberCL(nullptr, 999);
    CloseLog(run);
    std::vector<std::string> want = {
        ">>C:\\Jobs\\survey.stp", ">>P 232 Disk error, ladder corrupted (character)",
        ">>P 233 Disk error, ladder corrupted (word)", ">>P 999   Unknown error"};
    EXPECT_EQ(LogLines(log), want);
}

TEST_F(Listing, ErrorBoxCancelStopsTheRun) {
    CurrentRun run(0);
    BoxHost host({"O", "C"});
    EXPECT_EQ(ErrorBoxCL(nullptr, 1, "F 059 File not found", "C:\\x.stp"), IDOK);
    // Only Cancel changes nStop. The call is not given the run, so the box function has to find
    // the current one itself.
    EXPECT_EQ(run->nStop, CL_RUNNING);
    EXPECT_EQ(ErrorBoxCL(nullptr, 1, "again", ""), IDCANCEL);
    EXPECT_EQ(run->nStop, CL_STOPPED);
    EXPECT_EQ(host.Text(0), "F 059 File not found\r\nC:\\x.stp");
    EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_OKCANCEL | MB_ICONEXCLAMATION));
    // With 0 as the second argument no box appears, so the two prepared answers are enough.
    EXPECT_EQ(ErrorBoxCL(nullptr, 0, "no box", ""), 0);
}

TEST_F(Listing, NumberedMessagesOfARun) {
    CurrentRun run(0);
    OpenLog(run);
    BoxHost host({"O", "O", "R", "O"});
    EXPECT_EQ(MessageCL(nullptr, 102, MB_OK), IDOK);
    EXPECT_EQ(MessageCL(nullptr, 102, MB_OK | MB_ICONEXCLAMATION), IDOK);
    // The file message includes the system's reason for the last error, so the error is set
    // directly before the call.
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(MessageFileCL(nullptr, 136, "C:\\nowhere.txt", MB_RETRYCANCEL | MB_ICONEXCLAMATION), IDRETRY);
    EXPECT_EQ(MessageTextCL(nullptr, 443, "Row 2", MB_OK), IDOK);
    CloseLog(run);
    std::vector<std::string> lines = LogLines(log);
    // The file message takes three lines: the name, the system's reason and the numbered text. The
    // two calls before it give one each and the one after it two. The system's own wording in the
    // middle line is not compared.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].substr(0, 16), ">>M00102 Out of ");
    EXPECT_EQ(lines[1].substr(0, 16), "  M00102 Out of "); // the warning bit makes it a normal line
    EXPECT_EQ(lines[2], ">>C:\\nowhere.txt");
    EXPECT_EQ(lines[4].substr(0, 14), ">>M00136 Unabl");
    EXPECT_EQ(lines[5], ">>Row 2");
    EXPECT_EQ(lines[6],
              ">>M00443 The above line contains the wrong number of columns compared to the first line.");
    EXPECT_EQ(host.Text(2).substr(0, 15), "C:\\nowhere.txt\n");
    // MB_OK is 0, so the type that arrives shows that MessageCL and its relatives add
    // MB_SYSTEMMODAL to what the caller passed.
    EXPECT_EQ(host.Seen()[3].type, (unsigned)MB_SYSTEMMODAL);

    char buf[60];
    MessageLoadCL(9999, buf, 60);
    EXPECT_STREQ(buf, "M09999 !!!Message not found!!!");
    // A small buffer gets a shorter form of the text, not one cut at the last byte: size 20 could
    // hold 19 characters but receives 10, and size 5 receives a single mark.
    MessageLoadCL(9999, buf, 20);
    EXPECT_STREQ(buf, "M09999 !!!");
    MessageLoadCL(9999, buf, 5);
    EXPECT_STREQ(buf, "!");
}

TEST_F(Listing, RunMessagesAndTitles) {
    CurrentRun run(0);
    OpenLog(run);
    char text[100];
    EXPECT_GT(RunMessageText(run.get(), 112, text, sizeof text), 0);
    EXPECT_STREQ(text, "Unable to read the following file for the reason given.  Please retry when ready.");
    RunMessageText(run.get(), 9998, text, sizeof text);
    EXPECT_STREQ(text, "!!! string 9998 not found !!!");
    RunMessageText(run.get(), 0, text, 39);
    EXPECT_STREQ(text, "!");

    char title[CL_TITLE_SIZE];
    RunTitleCL(run.get(), 113, "File Error", title);
    EXPECT_STREQ(title, "ZARPO CL 32 25.1 File Error 0113");
    // Number 0 and no label leave the program name alone, without a trailing blank.
    RunTitleCL(run.get(), 0, nullptr, title);
    EXPECT_STREQ(title, "ZARPO CL 32 25.1");

    char body[CL_FILE_ERROR_SIZE];
    // One SetLastError serves both calls below, so RunSystemText has to leave the error code in
    // place or the body would give another reason.
    SetLastError(ERROR_ACCESS_DENIED);
    char reason[300];
    RunSystemText(run.get(), reason, sizeof reason);
    RunFileErrorText(run.get(), 113, "C:\\locked.txt", body);
    EXPECT_EQ(std::string(body),
              std::string(reason) + "\r\nUnable to write to the following file for the reason given.  Please "
                                    "retry when ready.\r\nC:\\locked.txt");

    BoxHost host({"Y", "N", "O", "O"});
    EXPECT_EQ(RunQuestion(run.get(), 113, "Overwrite?"), IDYES);
    EXPECT_EQ(RunQuestion(run.get(), 113, "Overwrite?"), IDNO);
    EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(RunErrorMessage(run.get(), 111, "CSV data"), IDOK);
    EXPECT_EQ(host.Text(2),
              "Unable to allocate a resource.  Please close all running programs and try again.\r\n"
              "CSV data");
    // Set again because the boxes shown in between may have changed the last error.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(RunSystemError(run.get(), 113, "C:\\locked.txt"), 0);
    EXPECT_EQ(host.Text(3), body);
    EXPECT_EQ(host.Seen()[3].type, (unsigned)(MB_OK | MB_ICONEXCLAMATION));
    CloseLog(run);
    std::vector<std::string> lines = LogLines(log);
    EXPECT_EQ(lines[0], ">>ZARPO CL 32 25.1 File Error 0113");
}

TEST_F(Listing, StampStatusAndWindowTitles) {
    CurrentRun run(0);
    OpenLog(run);
    // One hidden popup serves first as the status line and later as the window whose title is
    // changed.
    HWND status =
        CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    run->hwndStatus1 = status;
    run->bInfo = 1;
    RunStatusText(run.get(), 1, "Reading data");
    char got[100];
    GetWindowTextA(status, got, sizeof got);
    EXPECT_STREQ(got, "Reading data");
    // A null text empties the status line, and with bInfo set it is still logged, as a line with
    // only the prefix.
    RunStatusText(run.get(), 1, nullptr);
    GetWindowTextA(status, got, sizeof got);
    EXPECT_STREQ(got, "");
    RunListStamp(run.get());
    CloseLog(run);
    std::vector<std::string> lines = LogLines(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "  Reading data"); // INFO: status texts 1 and 2 become detail lines
    EXPECT_EQ(lines[1], "  ");
    EXPECT_EQ(lines[2].substr(0, 8), "= ----- ");
    std::printf("[ stamp] |%s|\n", lines[2].c_str());

    // The part in braces is replaced and not added to; an empty text removes it with the blanks
    // before it. The program name is put in front only where the title does not begin with it, so
    // repeated calls do not pile it up.
    struct {
        const char* before;
        const char* text;
        const char* after;
    } titles[] = {
        {"Run", "Compile", "ZARPO CL 32 - Run  {Compile}"},
        {"ZARPO CL 32 - Run  {Compile}", "Print", "ZARPO CL 32 - Run  {Print}"},
        {"ZARPO CL 32 - Run  {Print}", "", "ZARPO CL 32 - Run"},
        {"ZARPO CL 32 x", "", "ZARPO CL 32 x"},
        {"{a}", "", "ZARPO CL 32 "},
    };
    for (const auto& t : titles) {
        SetWindowTextA(status, t.before);
        RunWindowTitle(run.get(), status, t.text);
        GetWindowTextA(status, got, sizeof got);
        EXPECT_STREQ(got, t.after) << t.before;
    }
    DestroyWindow(status);
}

} // namespace

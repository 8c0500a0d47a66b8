// Telephone stations (vovev.exe on a copy of the telephone demo, driven with window messages) saving
// complete interviews while another program holds their data file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "call_support.h"
#include "process_windows.h"
#include "shell_ids.h"
#include "support/lock_child.h"

namespace {

using namespace procwin;

const char* kStart = "ZARPO - start of interview with sample file";
const int kLong = 120000;

// A message box's text.
std::string BoxText(HWND box) {
    char text[600] = "";
    if (HWND label = GetDlgItem(box, 0xFFFF)) GetWindowTextA(label, text, sizeof text);
    return text;
}

struct Station {
    PROCESS_INFORMATION pi{};
    HWND main = nullptr;
    ~Station() {
        if (pi.hProcess == nullptr) return;
        if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 9);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    DWORD Pid() const { return pi.dwProcessId; }
};

// Sample, Interview, Q1 answered with the code and Return: the end-of-interview box, or null.
HWND ToEndBox(Station& st, char code, std::string* serial) {
    HWND start = WaitFor(st.Pid(), kStart, kLong);
    if (start == nullptr) return nullptr;
    Press(start, IDD_SAMPLE);
    HWND dial = WaitFor(st.Pid(), "ZARPO - retrieved serial information", kLong);
    if (dial == nullptr) return nullptr;
    std::string title = calltest::Text(dial);
    *serial = title.substr(title.rfind('[') + 1, 4);
    Press(dial, IDD_SUCCESS);
    Gone(dial);
    PostMessageA(st.main, WM_CHAR, code, 0);
    PostMessageA(st.main, WM_COMMAND, IDM_MOVEDOWN, 0);
    return WaitFor(st.Pid(), "ZARPO - end of interview", kLong);
}

// Starts a station on the folder; its data window, or null.
HWND StartStation(Station& st, const ScratchDir& dir) {
    char cmd[1024];
    snprintf(cmd, sizeof cmd, "\"%s\\vovev.exe\" Tel.zif", ZARPO_BINARY_DIR);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (!CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, dir.Dir().c_str(), &si, &st.pi))
        return nullptr;
    st.main = WaitFor(st.Pid(), "ZARPO Data - telephone demonstration survey", kLong, true);
    return st.main;
}

// The region of a sample record of the demo: 1 + (serial - 1001) mod 3, as its sample file holds it.
int RegionOf(const std::string& serial) {
    return 1 + (atoi(serial.c_str()) - 1001) % 3;
}

// The data file's records (100 columns and CR LF): serial and region.
std::vector<std::pair<std::string, int>> Records(const std::string& bytes) {
    std::vector<std::pair<std::string, int>> out;
    for (size_t at = 0; at + 102 <= bytes.size(); at += 102)
        out.push_back({bytes.substr(at + 1, 4), bytes[at + 9] - '0'});
    return out;
}

} // namespace

// Station 1 saves interview A; then, while another program holds the data file, interview B, where the
// write is refused (message 146) and Cancel chosen: B stays on screen, not written and not counted. The
// file let go, station 2 saves interview C, then station 1 saves B. All three are on the data file, each
// once, and the quota file counts each region's saved records.
TEST(Stations, InterviewNotWrittenIsNotCounted) {
    ScratchDir dir("held_data");
    calltest::CopyDemo(dir);
    const std::string quota0 = ReadBytes(dir.Path("Tel Quota.csv"));
    Station one, two;
    ASSERT_NE(StartStation(one, dir), nullptr) << Titles(one.Pid());
    ASSERT_NE(StartStation(two, dir), nullptr) << Titles(two.Pid());

    std::string a, b, c;
    HWND end = ToEndBox(one, '1', &a);
    ASSERT_NE(end, nullptr) << Titles(one.Pid());
    Press(end, IDD_SAVE);
    Gone(end);
    ASSERT_NE(WaitFor(one.Pid(), kStart, kLong), nullptr) << Titles(one.Pid());
    const std::string quotaA = ReadBytes(dir.Path("Tel Quota.csv"));

    PROCESS_INFORMATION holder = HoldRange(dir, dir.Path("Tel.asc"), 0, 100000000, kLong);
    end = ToEndBox(one, '1', &b);
    ASSERT_NE(end, nullptr) << Titles(one.Pid());
    Press(end, IDD_SAVE);
    HWND box = WaitFor(one.Pid(), "M00146", kLong);
    ASSERT_NE(box, nullptr) << Titles(one.Pid());
    EXPECT_NE(BoxText(box).find("Unable to lock the file shown above."), std::string::npos) << BoxText(box);
    Press(box, IDCANCEL);
    Gone(box);
    // Back in the interview: nothing written, and no count saved for it (its claim as finished stays
    // while it is on screen).
    for (int waited = 0; waited < kLong && FindOf(one.Pid(), "M00146") != nullptr; waited += 50)
        Sleep(50);
    EXPECT_EQ(ReadBytes(dir.Path("Tel.asc")).size(), 102u);
    TerminateProcess(holder.hProcess, 0);
    EndChild(holder);

    end = ToEndBox(two, '2', &c);
    ASSERT_NE(end, nullptr) << Titles(two.Pid());
    Press(end, IDD_SAVE);
    Gone(end);
    ASSERT_NE(WaitFor(two.Pid(), kStart, kLong), nullptr) << Titles(two.Pid());
    EXPECT_EQ(ReadBytes(dir.Path("Tel.asc")).size(), 204u);

    // Station 1 goes on to the end of B again and saves it.
    PostMessageA(one.main, WM_COMMAND, IDM_MOVEDOWN, 0);
    end = WaitFor(one.Pid(), "ZARPO - end of interview", kLong);
    ASSERT_NE(end, nullptr) << Titles(one.Pid());
    Press(end, IDD_SAVE);
    Gone(end);
    ASSERT_NE(WaitFor(one.Pid(), kStart, kLong), nullptr) << Titles(one.Pid());
    for (Station* st : {&one, &two}) {
        Press(WaitFor(st->Pid(), kStart, kLong), IDD_CLOSE);
        EXPECT_EQ(WaitForSingleObject(st->pi.hProcess, kLong), WAIT_OBJECT_0) << Titles(st->Pid());
    }

    printf("interviews: A %s (Yes), B %s (Yes, refused once), C %s (No)\n", a.c_str(), b.c_str(), c.c_str());
    printf("quota file after A:\n%s", quotaA.c_str());
    const std::string quota = ReadBytes(dir.Path("Tel Quota.csv"));
    printf("quota file at the end:\n%s", quota.c_str());
    const auto records = Records(ReadBytes(dir.Path("Tel.asc")));
    std::vector<std::string> serials;
    int saved[4] = {0, 0, 0, 0};
    for (const auto& [serial, region] : records) {
        serials.push_back(serial);
        if (region >= 1 && region <= 3) saved[region]++;
    }
    EXPECT_EQ(serials, (std::vector<std::string>{a, c, b}));
    // The demo's quota lines, each region counting its records on file; Q1 Yes counts A and B.
    char want[600];
    snprintf(want, sizeof want,
             "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %%,Progress,"
             "Progress %%\r\n"
             "TARGET,\"REGION\",1,\"North\",10,%d,0,0,0,0,0\r\n"
             "TARGET,\"REGION\",2,\"South\",10,%d,0,0,0,0,0\r\n"
             "TARGET,\"REGION\",3,\"East\",5,%d,0,0,0,0,0\r\n"
             "TARGET,\"Q1\",1,\"Yes\",20,2,0,0,0,0,0\r\n",
             saved[1], saved[2], saved[3]);
    EXPECT_EQ(quota, want);
    // Each record's region is its sample record's.
    for (const auto& [serial, region] : records)
        EXPECT_EQ(region, RegionOf(serial)) << serial;
    EXPECT_NE(quota, quota0);
}

namespace {

// The demo's quota file with B's finished claims (its region and Q1/1) and Q1/1's counts as given.
std::string QuotaWith(int region, int q1Saved, int q1Rejected, int finished) {
    const char* names[] = {"North", "South", "East"};
    const int wanted[] = {10, 10, 5};
    std::string text = "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %,"
                       "Progress,Progress %\r\n";
    char line[200];
    for (int r = 1; r <= 3; ++r) {
        snprintf(line, sizeof line, "TARGET,\"REGION\",%d,\"%s\",%d,0,0,%d,0,0,0\r\n", r, names[r - 1],
                 wanted[r - 1], r == region ? finished : 0);
        text += line;
    }
    snprintf(line, sizeof line, "TARGET,\"Q1\",1,\"Yes\",20,%d,%d,%d,0,0,0\r\n", q1Saved, q1Rejected,
             finished);
    return text + line;
}

// The quota file's bytes read under its lock (bytes 0..999), waiting while a station holds it.
std::string ReadLocked(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    std::string bytes;
    OVERLAPPED at = {};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1000, 0, &at)) {
        bytes.resize(GetFileSize(h, nullptr));
        DWORD got = 0;
        if (!ReadFile(h, bytes.data(), (DWORD)bytes.size(), &got, nullptr)) got = 0;
        bytes.resize(got);
        UnlockFileEx(h, 0, 1000, 0, &at);
    }
    CloseHandle(h);
    return bytes;
}

// The file rewritten as a station writes it: in place, under the lock on bytes 0..999.
bool RewriteLocked(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = LockFile(h, 0, 0, 1000, 0) &&
              WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, nullptr) && written == bytes.size() &&
              SetEndOfFile(h);
    UnlockFile(h, 0, 0, 1000, 0);
    CloseHandle(h);
    return ok;
}

} // namespace

// Interview B reaches the end box with Q1 Yes fitting; another station's saves then fill Q1/1 (20 of
// 20), so the save asks 439 and the answer is No: B is out of quota. Its data write is held and
// cancelled; the hold gone, B is saved again, by moving on to its end or by leaving it (Exit). Its
// refusal counts once on Q1/1, and Saved stays 20.
TEST(Stations, RefusedOutOfQuotaCountsOnceWhenWritten) {
    struct Case {
        const char* how;
        int command;
        int asksAgain; // 439 at the second save: moving on passes the end entry, which checks again
    } cases[] = {{"moved on to the end", IDM_MOVEDOWN, 1}, {"left with Exit", IDM_EXIT, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ScratchDir dir("held_refused");
        calltest::CopyDemo(dir);
        const std::string quotaPath = dir.Path("Tel Quota.csv");
        Station one;
        ASSERT_NE(StartStation(one, dir), nullptr) << Titles(one.Pid());
        std::string b;
        HWND end = ToEndBox(one, '1', &b);
        ASSERT_NE(end, nullptr) << Titles(one.Pid());
        const int region = RegionOf(b);
        ASSERT_EQ(ReadLocked(quotaPath), QuotaWith(region, 0, 0, 1));
        ASSERT_TRUE(RewriteLocked(quotaPath, QuotaWith(region, 20, 0, 1)));

        PROCESS_INFORMATION holder = HoldRange(dir, dir.Path("Tel.asc"), 0, 100000000, kLong);
        Press(end, IDD_SAVE);
        HWND box = WaitFor(one.Pid(), "M00439", kLong);
        ASSERT_NE(box, nullptr) << Titles(one.Pid());
        EXPECT_NE(BoxText(box).find("Q1/1  Yes"), std::string::npos) << BoxText(box);
        Press(box, IDNO);
        box = WaitFor(one.Pid(), "M00146", kLong);
        ASSERT_NE(box, nullptr) << Titles(one.Pid());
        Press(box, IDCANCEL);
        for (int waited = 0; waited < kLong && FindOf(one.Pid(), "M00146") != nullptr; waited += 50)
            Sleep(50);
        TerminateProcess(holder.hProcess, 0);
        EndChild(holder);
        EXPECT_EQ(ReadBytes(dir.Path("Tel.asc")).size(), 0u);
        EXPECT_EQ(ReadLocked(quotaPath), QuotaWith(region, 20, 0, 1));

        // Saved again: 439 answered No whenever asked, then the end box's Save.
        PostMessageA(one.main, WM_COMMAND, c.command, 0);
        int asked = 0;
        for (end = nullptr; end == nullptr;) {
            box = nullptr;
            for (int waited = 0; waited < kLong && box == nullptr && end == nullptr; waited += 50) {
                box = FindOf(one.Pid(), "M00439");
                if (box == nullptr) end = FindOf(one.Pid(), "ZARPO - end of interview");
                if (box == nullptr && end == nullptr) Sleep(50);
            }
            ASSERT_TRUE(box != nullptr || end != nullptr) << Titles(one.Pid());
            if (box != nullptr) {
                ++asked;
                Press(box, IDNO);
                Gone(box);
            }
        }
        Press(end, IDD_SAVE);
        if (c.command == IDM_MOVEDOWN) Press(WaitFor(one.Pid(), kStart, kLong), IDD_CLOSE);
        EXPECT_EQ(WaitForSingleObject(one.pi.hProcess, kLong), WAIT_OBJECT_0) << Titles(one.Pid());
        EXPECT_EQ(asked, c.asksAgain);

        // B on file once, out of quota (ZZZEND, column 53: 2); Q1/1 Saved 20 as it was, Rejected 1.
        const std::string data = ReadBytes(dir.Path("Tel.asc"));
        ASSERT_EQ(data.size(), 102u) << data;
        EXPECT_EQ(data.substr(1, 4), b);
        EXPECT_EQ(data[52], '2') << data;
        EXPECT_EQ(ReadLocked(quotaPath), QuotaWith(region, 20, 1, 0));
    }
}

// The quota file: a round trip of a file byte for byte, its faults, and another reader of the CSV.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/messages.h"
#include "fixtures/sample/sample_session.h"
#include "records/quota_file.h"
#include "questionnaire/project.h"
#include "support/box_host.h"
#include "support/file_box_again.h"
#include "support/scratch.h"

namespace {

const char kHeader[] =
    "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %,Progress,Progress %\r\n";

struct QuotaSession : sample::Session {
    QuotaSession(const char* name) : sample::Session(name) {}
    // Writes the file and opens it as the session's quota file.
    bool Quotas(const std::string& bytes) {
        if (dds->vovev.hQuotaFile != INVALID_HANDLE_VALUE) QuotaFileClose(nullptr, &dds->vovev, 0);
        WriteBytes(quotaPath, bytes);
        strcpy(dds->vovev.szQuotaFile, quotaPath.c_str());
        dds->vovev.bHasQuotas = 1;
        return QuotaFileOpen(nullptr, &dds->vovev, 0, 1) == 0;
    }
    // Lock, read, write, unlock: what a station does with every count.
    int Cycle() {
        VovevDef* def = &dds->vovev;
        if (QuotaFileLock(nullptr, def) != 0) return -1;
        int result = QuotaFileRead(nullptr, def, 0);
        if (result == 0) result = QuotaFileWrite(nullptr, def);
        QuotaFileUnlock(nullptr, def);
        return result;
    }
};

// The Unix path of a file, when the tests run under Wine; empty elsewhere.
std::string UnixPath(const std::string& path) {
    typedef char*(CDECL * ToUnix)(const WCHAR*);
    ToUnix toUnix =
        (ToUnix)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (toUnix == nullptr) return "";
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char* unix = toUnix(wide);
    if (unix == nullptr) return "";
    std::string out = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

} // namespace

// Read and written back: kind words as the program writes them ("Yes" gives TARGET, any other word
// OFF), a quote inside a description becomes a blank, and a faulty line is reported and kept where it
// was. A second round changes nothing.
TEST(QuotaFile, RoundTripByteForByte) {
    QuotaSession s("quota_round");
    ASSERT_TRUE(s.ok);
    const std::string in = std::string(kHeader) + "TARGET,\"REGION\",1,\"North\",10,2,1,0,50,0,25\r\n"
                                                  "Yes,\"REGION\",2,\"South\",5,0,0,1,100,2,50\r\n"
                                                  "all,\"REGION\",3,\"East\",0,0,0,0,0,0,0\r\n"
                                                  "TARGET,\"Q2\",7,\"Seven of five\",5,0,0,0,0,0,0\r\n"
                                                  "NONE,\"Q1\",2,\"No\",0,0,4,0,0,0,0\r\n"
                                                  "target,\"Q1\",1,\"Say \"\"yes\"\" now\",3,1,0,0,0,0,0\r\n"
                                                  "Maybe,\"Q2\",3,\"Other word\",1,0,0,0,0,0,0\r\n";
    const std::string out = std::string(kHeader) + "TARGET,\"REGION\",1,\"North\",10,2,1,0,50,0,25\r\n"
                                                   "TARGET,\"REGION\",2,\"South\",5,0,0,1,100,2,50\r\n"
                                                   "ALL,\"REGION\",3,\"East\",0,0,0,0,0,0,0\r\n"
                                                   "TARGET,\"Q2\",7,\"Seven of five\",5,0,0,0,0,0,0\r\n"
                                                   "NONE,\"Q1\",2,\"No\",0,0,4,0,0,0,0\r\n"
                                                   "TARGET,\"Q1\",1,\"Say  yes  now\",3,1,0,0,0,0,0\r\n"
                                                   "OFF,\"Q2\",3,\"Other word\",1,0,0,0,0,0,0\r\n";
    ASSERT_TRUE(s.Quotas(in));
    {
        BoxHost host({"O"});
        ASSERT_EQ(s.Cycle(), 0);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("There is a faulty record in the file shown above."), std::string::npos);
        EXPECT_EQ(s.dds->vovev.nQuotaLines, 6) << "the faulty line is not a quota line";
    }
    EXPECT_EQ(ReadBytes(s.quotaPath), out);
    {
        BoxHost host({"O"});
        ASSERT_EQ(s.Cycle(), 0);
        EXPECT_EQ(host.Count(), 1u);
    }
    EXPECT_EQ(ReadBytes(s.quotaPath), out) << "a second round changes nothing";
    QuotaLine* lines = (QuotaLine*)GlobalLock(s.dds->vovev.hglbQuotaLines);
    EXPECT_EQ(lines[3].nKind, QUOTA_NONE);
    EXPECT_EQ(lines[3].nResponse, 2);
    EXPECT_STREQ(lines[3].szEntry, "Q1");
    EXPECT_EQ(lines[0].nFinishedPercent, 50);
    EXPECT_EQ(lines[0].nProgressPercent, 25);
    GlobalUnlock(s.dds->vovev.hglbQuotaLines);

    // Another reader: Python's csv module reads every row as 11 fields.
    std::string csv = UnixPath(s.quotaPath), script = s.dir.Path("check.py"),
                report = s.dir.Path("report.txt");
    if (csv.empty() || GetFileAttributesA("Z:\\usr\\bin\\python3") == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no Python beside these tests";
    WriteBytes(script,
               "import csv\n"
               "rows = list(csv.reader(open('" +
                   csv +
                   "', newline='')))\n"
                   "open('" +
                   UnixPath(report) +
                   "', 'w').write(' '.join(str(len(r)) for r in rows) + '\\n' + rows[6][3] + '\\n')\n");
    std::string cmd = "/usr/bin/python3 \"" + UnixPath(script) + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    for (int i = 0; i < 50 && ReadBytes(report).empty(); ++i)
        Sleep(100);
    std::string fields = ReadBytes(report);
    printf("python csv: fields per row: %s", fields.c_str());
    EXPECT_EQ(fields, "11 11 11 11 11 11 11 11\nSay  yes  now\n");
}

// A file with only its header, and a file with no valid lines at all, are refused with message 134.
TEST(QuotaFile, EmptyFilesAreRefused) {
    QuotaSession s("quota_empty");
    ASSERT_TRUE(s.ok);
    for (const std::string& bytes : {std::string(kHeader), std::string()}) {
        ASSERT_TRUE(s.Quotas(bytes));
        BoxHost host({"O"});
        EXPECT_EQ(s.Cycle(), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("completely empty"), std::string::npos) << host.Text(0);
        EXPECT_EQ(ReadBytes(s.quotaPath), bytes) << "left as it was";
    }
}

namespace {

// Answers the quota file box from a timer while it runs modally: what the box offered, then the name typed
// and OK, or Cancel (an empty name); a question of the box's own (a new file to be made) is answered Yes.
struct QuotaBoxDriver {
    static std::string typed, offered, title;
    static FileBoxAgain pressed;
    static bool answered;
    static BOOL CALLBACK AnswerOwned(HWND h, LPARAM box) {
        if (h != (HWND)box && IsWindowVisible(h) && GetWindow(h, GW_OWNER) == (HWND)box) {
            PostMessageA(h, WM_COMMAND, IDYES, 0);
            return FALSE;
        }
        return TRUE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        HWND box = nullptr;
        for (const char* t : {"Open ZARPO quota file", "Save ZARPO quota file"})
            if (box == nullptr && (box = FindOwnDialog(t)) != nullptr) title = t;
        if (box == nullptr || !IsWindowVisible(box)) return;
        if (answered) {
            EnumWindows(AnswerOwned, (LPARAM)box);
            return;
        }
        if (pressed.Waiting()) return;
        char text[300] = "";
        GetDlgItemTextA(box, FileBoxAgain::kNameBox, text, sizeof text);
        offered = text;
        answered = true;
        if (typed.empty())
            PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
        else
            pressed.Press(box, typed);
    }
    UINT_PTR timer;
    explicit QuotaBoxDriver(const std::string& name) {
        typed = name;
        offered = title = "<not opened>";
        answered = false;
        pressed.Forget();
        timer = SetTimer(nullptr, 0, 100, Tick);
    }
    ~QuotaBoxDriver() {
        KillTimer(nullptr, timer);
        pressed.Forget();
    }
};
std::string QuotaBoxDriver::typed, QuotaBoxDriver::offered, QuotaBoxDriver::title;
FileBoxAgain QuotaBoxDriver::pressed;
bool QuotaBoxDriver::answered = false;

} // namespace

// The quota file box as a user meets it: the name it offers, a csv file chosen, a name of another
// extension refused with message 111, Cancel, and the save box taking a new name.
TEST(QuotaFile, ChooseBoxOffersChecksAndTakesTheName) {
    ScratchDir dir("quota_choose");
    WriteBytes(dir.Path("Counts.csv"), kHeader);
    WriteBytes(dir.Path("Counts.txt"), kHeader);
    const std::string project = dir.Path("Study.zdf");
    lstrcpynA(szProjectPath, project.c_str(), sizeof szProjectPath);
    struct Case {
        const char* what;
        int save;
        std::string named;          // the definition's quota file before the box
        std::string typed;          // empty: Cancel
        std::string offered, title; // the name in the box (its folder is the box's)
        int result;
        std::string box;   // the message shown, or none
        std::string after; // the definition's quota file after the box
    } cases[] = {
        {"a csv file chosen", 0, "", dir.Path("Counts.csv"), "Study Quota.csv", "Open ZARPO quota file", 0,
         "", dir.Path("Counts.csv")},
        {"the file named offered", 0, dir.Path("Counts.csv"), dir.Path("Counts.csv"), "Counts.csv",
         "Open ZARPO quota file", 0, "", dir.Path("Counts.csv")},
        {"another extension", 0, "", dir.Path("Counts.txt"), "Study Quota.csv", "Open ZARPO quota file", -1,
         dir.Path("Counts.txt") +
             "\nThe file shown above has an incorrect suffix and cannot be used for the purpose selected.",
         ""},
        {"cancelled", 0, dir.Path("Counts.csv"), "", "Counts.csv", "Open ZARPO quota file", -1, "",
         dir.Path("Counts.csv")},
        {"a new file saved", 1, "", dir.Path("New.csv"), "Study Quota.csv", "Save ZARPO quota file", 0, "",
         dir.Path("New.csv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VovevDef def = {};
        lstrcpynA(def.szQuotaFile, c.named.c_str(), sizeof def.szQuotaFile);
        BoxHost host(c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{"O"});
        int result;
        {
            QuotaBoxDriver driver(c.typed);
            result = QuotaFileChoose(nullptr, &def, c.save);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(QuotaBoxDriver::title, c.title);
        EXPECT_EQ(QuotaBoxDriver::offered, c.offered);
        ASSERT_EQ(host.Count(), c.box.empty() ? 0u : 1u);
        if (!c.box.empty()) {
            EXPECT_EQ(host.Text(0), c.box);
        }
        EXPECT_EQ(std::string(def.szQuotaFile), c.after);
        printf("    %s: box \"%s\" offered \"%s\", result %d%s%s\n", c.what, QuotaBoxDriver::title.c_str(),
               QuotaBoxDriver::offered.c_str(), result,
               c.box.empty() ? "" : ", message: ", c.box.empty() ? "" : host.Text(0).c_str());
    }
    szProjectPath[0] = 0;
}

namespace {

// Records each box and, as a real box may, leaves a system error behind it.
std::vector<SeenBox> g_faultBoxes;
const char* FaultBox(const char* text, unsigned type) {
    g_faultBoxes.push_back({text, type, HostBoxTitle()});
    SetLastError(ERROR_ACCESS_DENIED);
    return "O";
}

} // namespace

// Faults of the file's own carry no system line, even after another box: a wrong header (138), two faulty
// lines (113 each); a file too big to be held gives message 102 with "Quota file area".
TEST(QuotaFile, FaultsOfTheFileItselfNameNoSystemReason) {
    QuotaSession s("quota_faults");
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.Quotas("Quota V1,Entry\r\n"
                         "TARGET,\"Q2\",7,\"Sept \xE9l\xE8ves\",5,0,0,0,0,0,0\r\n"
                         "TARGET,\"NOWHERE\",1,\"Nulle part\",5,0,0,0,0,0,0\r\n"
                         "TARGET,\"Q1\",1,\"Oui\",3,1,0,0,0,0,0\r\n"));
    const std::string path = s.quotaPath + "\n";
    g_faultBoxes.clear();
    SetHostCallbacks(nullptr, FaultBox);
    SetLastError(ERROR_FILE_NOT_FOUND);
    int read = s.Cycle();
    InstallTestHost();
    EXPECT_EQ(read, 0);
    ASSERT_EQ(g_faultBoxes.size(), 3u);
    EXPECT_EQ(g_faultBoxes[0].text,
              path +
                  "The above file contains no valid data, please check that it is the file you requested.");
    EXPECT_EQ(g_faultBoxes[0].title, "M00138");
    for (int i : {1, 2}) {
        EXPECT_EQ(g_faultBoxes[i].text, path + "There is a faulty record in the file shown above.");
        EXPECT_EQ(g_faultBoxes[i].title, "M00113");
    }
    EXPECT_EQ(s.dds->vovev.nQuotaLines, 1);

    // Past 4 GB (a sparse file): no room to hold it.
    HANDLE h = CreateFileA(s.quotaPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER big;
    big.QuadPart = 0x100000010LL;
    DWORD bytes = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &bytes, nullptr);
    ASSERT_TRUE(SetFilePointerEx(h, big, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
    BoxHost host({"O"});
    EXPECT_EQ(s.Cycle(), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0), "Quota file area\nOut of memory (RAM) for requested task.  Please close down any "
                            "other programs which are running, to free memory.");
    DeleteFileA(s.quotaPath.c_str());
}

// One whole call in the real program with each dialler peer, on a copy of the telephone demo: the TCP
// dialler server and the Trellan link (the dialling member, fonra.exe) and TAPI with the test telephony
// library (vovev.exe). Each call runs from the start dialog to its result stored, driven with window
// messages; the bytes the peer logged and the stored record are checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "call_support.h"
#include "dialler_server.h"
#include "process_windows.h"
#include "datawindow_ids.h"
#include "shell_ids.h"
#include "support/scratch.h"

namespace {

using namespace procwin;

// The longest wait for a window or a file the program is about to show or write: only a program that
// hangs reaches it, however loaded the machine.
const int kLong = 120000;

// A process started by the test, ended at the end of the test if it is still running.
struct Process {
    PROCESS_INFORMATION pi{};
    bool Start(const std::string& line, const std::string& folder) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        std::vector<char> cmd(line.begin(), line.end());
        cmd.push_back(0);
        return CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                              &pi);
    }
    bool Ended(int ms) {
        return pi.hProcess != nullptr && WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0;
    }
    ~Process() {
        if (pi.hProcess == nullptr) return;
        if (!Ended(0)) TerminateProcess(pi.hProcess, 9);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
};

std::string Beside(const char* name) {
    return std::string(ZARPO_BINARY_DIR) + "\\" + name;
}

// The demo in the scratch folder, its master file with hidden numbers, the dialler lines and, for the call
// end information, a ZZZCEI entry in place of ZZZUNF (columns 43 to 52).
void DemoCopy(const ScratchDir& dir, const std::string& dialler, bool callEnd) {
    calltest::CopyDemo(dir);
    std::string master = calltest::DemoBytes("Tel.zdf");
    size_t body = master.find("Q B");
    // Numbers hidden: the call dialog leaves the clipboard alone, which the X display shares with the
    // test programs of other lanes.
    master.insert(body, "C T H\r\n" + dialler);
    if (callEnd) {
        const std::string unf = "Q [ZZZUNF] Appointment for";
        master.replace(master.find(unf), unf.size(), "Q [ZZZCEI] Call end");
    }
    WriteBytes(dir.Path("Tel.zdf"), master);
}

std::string Login() {
    char name[256] = "";
    DWORD n = sizeof name;
    GetUserNameA(name, &n);
    return name;
}

const char* kStart = "ZARPO - start of interview with sample file";
const char* kDial = "ZARPO - retrieved serial information";

// Starts the program on the copied demo and waits for its start dialog.
HWND Launch(Process& p, const std::string& exe, const ScratchDir& dir) {
    if (!p.Start("\"" + exe + "\" Tel.zif", dir.Dir())) return nullptr;
    DWORD pid = p.pi.dwProcessId;
    if (HWND picture = WaitFor(pid, "ZARPO 32 full screen bitmap", 3000))
        PostMessageA(picture, WM_CHAR, ' ', 0);
    return WaitFor(pid, kStart, kLong);
}

BOOL CALLBACK MatchAnyState(HWND h, LPARAM lp) {
    Find* f = (Find*)lp;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    char title[300] = "";
    GetWindowTextA(h, title, sizeof title);
    if (pid == f->pid && strncmp(title, f->prefix.c_str(), f->prefix.size()) == 0) {
        f->found = h;
        return FALSE;
    }
    return TRUE;
}

// The data window, disabled under the start dialog.
HWND MainWindow(DWORD pid) {
    Find f{pid, "ZARPO Data - telephone demonstration survey", nullptr, true};
    EnumWindows(MatchAnyState, (LPARAM)&f);
    return f.found;
}

// Keys 1 and Return into each question until the end-of-interview dialog, then saves.
bool KeyAndSave(DWORD pid, HWND main) {
    HWND end = nullptr;
    for (int i = 0; i < 40 && end == nullptr; ++i) {
        PostMessageA(main, WM_CHAR, '1', 0);
        PostMessageA(main, WM_COMMAND, IDM_MOVEDOWN, 0);
        end = WaitFor(pid, "ZARPO - end of interview", 300);
    }
    if (end == nullptr) return false;
    Press(end, IDD_SAVE);
    Gone(end);
    return true;
}

// The serial in the dial dialog's title ("... [1006]").
std::string TitleSerial(HWND dlg) {
    std::string title = calltest::Text(dlg);
    size_t open = title.rfind('[');
    return open == std::string::npos ? "" : title.substr(open + 1, title.find(']', open) - open - 1);
}

// The fixed-width record of a serial in a data or sample file (100 columns and CR LF).
std::string RecordOf(const std::string& bytes, const std::string& serial) {
    for (size_t at = 0; at + 100 <= bytes.size(); at += 102)
        if (std::stoll("0" + bytes.substr(at, 5)) == std::stoll("0" + serial)) return bytes.substr(at, 100);
    return "";
}

BOOL CALLBACK ChildTexts(HWND h, LPARAM lp) {
    char text[300] = "";
    GetWindowTextA(h, text, sizeof text);
    if (text[0] != 0) ((std::vector<std::string>*)lp)->push_back(text);
    return TRUE;
}

// The text of the data window's child control that holds the given text; else all their texts.
std::string FieldWith(HWND main, const std::string& part) {
    std::vector<std::string> texts;
    EnumChildWindows(main, ChildTexts, (LPARAM)&texts);
    std::string all;
    for (const std::string& t : texts) {
        if (t.find(part) != std::string::npos) return t;
        all += "[" + t + "]";
    }
    return all;
}

// Waits until the peer's log file holds the text.
bool LogHolds(const std::string& path, const std::string& text) {
    for (int waited = 0; waited < kLong; waited += 50) {
        if (ReadBytes(path).find(text) != std::string::npos) return true;
        Sleep(50);
    }
    return false;
}

TEST(DiallerCalls, TcpDiallerServerCall) {
    ScratchDir dir("dialler_call_tcp");
    DiallerServer server;
    std::string port = server.Start(dir.Dir(), "Ready|Called,02070000005,\nFinished|EndInfo,ok 42s,\n");
    ASSERT_FALSE(port.empty());
    DemoCopy(dir, "C T S N\r\nC T E\r\nC X P " + port + "\r\nC X Q 127.0.0.1\r\nC X S PC-07\r\n", true);

    Process fonra;
    HWND start = Launch(fonra, Beside("fonra.exe"), dir);
    DWORD pid = fonra.pi.dwProcessId;
    ASSERT_NE(start, nullptr) << Titles(pid);
    HWND main = MainWindow(pid);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(calltest::Shown(start, IDD_PDS));
    // PDS: the server's number is the sample record called.
    Press(start, IDD_PDS);
    HWND dial = WaitFor(pid, kDial, kLong);
    ASSERT_NE(dial, nullptr) << Titles(pid);
    EXPECT_EQ(TitleSerial(dial), "1006");
    EXPECT_FALSE(calltest::Enabled(dial, IDD_NOT)); // offered by the dialler
    Press(dial, IDD_DIAL);
    for (int waited = 0;
         waited < kLong && FieldWith(main, "LIVE (DIAL)").find("LIVE (DIAL)") == std::string::npos;
         waited += 50)
        Sleep(50);
    std::string live = FieldWith(main, "LIVE (DIAL)");
    Press(dial, IDD_SUCCESS);
    Gone(dial);
    // Hang up from the data window during the interview, then the answers and Save.
    PostMessageA(main, WM_COMMAND, IDDE_MAINHANGUP, 0);
    ASSERT_TRUE(KeyAndSave(pid, main)) << Titles(pid);
    start = WaitFor(pid, kStart, kLong);
    ASSERT_NE(start, nullptr) << Titles(pid);
    Press(start, IDD_CLOSE);
    EXPECT_TRUE(fonra.Ended(kLong)) << Titles(pid);

    printf("dialler status during the call: %s\n", live.c_str());
    EXPECT_NE(live.find("LIVE (DIAL)"), std::string::npos);
    std::string login = Login();
    // The server logs a message once it has read it: the last may come a little after the program ended.
    LogHolds(dir.Path("log.bin"), "Close,");
    std::string log = ReadBytes(dir.Path("log.bin"));
    printf("server log:\n%s", log.c_str());
    EXPECT_EQ(log, "Start," + login + ",\nReady," + login + ",PC-07,\nDial,02070000005," + login +
                       ",1006,\nHangup,02070000005," + login + ",PC-07,\nFinished,02070000005," + login +
                       ",\nClose," + login + ",\n");
    // The interview saved with the call end information in ZZZCEI (columns 43 to 52).
    std::string record = RecordOf(ReadBytes(dir.Path("Tel.asc")), "1006");
    printf("main file record: %s\n", record.c_str());
    ASSERT_EQ(record.size(), 100u);
    EXPECT_EQ(record.substr(42, 10), "ok 42s,   ");
    EXPECT_EQ(record[26], '1'); // Q1
    EXPECT_EQ(record[52], '1'); // ZZZEND: complete
}

// A saved interview ends its call: the server hears Hangup when the interview is saved, although the
// operator never pressed Hangup, not only when the program closes.
TEST(DiallerCalls, TcpDiallerHearsTheCallEndWithTheInterview) {
    ScratchDir dir("dialler_call_end");
    DiallerServer server;
    std::string port = server.Start(dir.Dir(), "Ready|Called,02070000005,\n");
    ASSERT_FALSE(port.empty());
    DemoCopy(dir, "C T S N\r\nC X P " + port + "\r\nC X Q 127.0.0.1\r\nC X S PC-07\r\n", false);
    Process fonra;
    HWND start = Launch(fonra, Beside("fonra.exe"), dir);
    DWORD pid = fonra.pi.dwProcessId;
    ASSERT_NE(start, nullptr) << Titles(pid);
    HWND main = MainWindow(pid);
    ASSERT_NE(main, nullptr);
    Press(start, IDD_PDS);
    HWND dial = WaitFor(pid, kDial, kLong);
    ASSERT_NE(dial, nullptr) << Titles(pid);
    Press(dial, IDD_SUCCESS);
    Gone(dial);
    ASSERT_TRUE(KeyAndSave(pid, main)) << Titles(pid);
    start = WaitFor(pid, kStart, kLong);
    ASSERT_NE(start, nullptr) << Titles(pid);
    std::string login = Login();
    std::string hangup = "Hangup,02070000005," + login + ",PC-07,\n";
    EXPECT_TRUE(LogHolds(dir.Path("log.bin"), hangup)) << ReadBytes(dir.Path("log.bin"));
    std::string before = ReadBytes(dir.Path("log.bin"));
    printf("server log before the program closes:\n%s", before.c_str());
    EXPECT_EQ(before, "Start," + login + ",\nReady," + login + ",PC-07,\n" + hangup);
    Press(start, IDD_CLOSE);
    EXPECT_TRUE(fonra.Ended(kLong)) << Titles(pid);
    EXPECT_TRUE(LogHolds(dir.Path("log.bin"), before + "Close," + login + ",\n"))
        << ReadBytes(dir.Path("log.bin"));
}

// No dialler server listening: one box names the server and port it tried, and the program goes on to
// its start dialog, where the operator works without the dialler (Interview after dialling by hand).
TEST(DiallerCalls, TcpDiallerServerNotListening) {
    ScratchDir dir("dialler_call_none");
    // A port that nothing listens on: the server's, once it has ended.
    std::string port;
    {
        DiallerServer server;
        port = server.Start(dir.Dir(), "");
    }
    ASSERT_FALSE(port.empty());
    DemoCopy(dir, "C T S N\r\nC X P " + port + "\r\nC X Q 127.0.0.1\r\nC X S PC-07\r\n", false);
    Process fonra;
    ASSERT_TRUE(fonra.Start("\"" + Beside("fonra.exe") + "\" Tel.zif", dir.Dir()));
    DWORD pid = fonra.pi.dwProcessId;
    HWND box = WaitFor(pid, "Dialler", kLong);
    ASSERT_NE(box, nullptr) << Titles(pid);
    char text[300] = "";
    if (HWND label = GetDlgItem(box, 0xFFFF)) GetWindowTextA(label, text, sizeof text);
    printf("the box: %s\n", text);
    EXPECT_EQ(std::string(text), "Unable to connect to server!\n\nServer 127.0.0.1, port " + port);
    Press(box, IDOK);
    Gone(box);
    if (HWND picture = WaitFor(pid, "ZARPO 32 full screen bitmap", 5000))
        PostMessageA(picture, WM_CHAR, ' ', 0);
    HWND start = WaitFor(pid, kStart, kLong);
    ASSERT_NE(start, nullptr) << Titles(pid);
    EXPECT_EQ(FindOf(pid, "Dialler"), nullptr) << Titles(pid);
    // The start box's Close: the operator was told already, so the "Close," that finds no server ends
    // the program without a further box.
    Press(start, IDD_CLOSE);
    bool toldAgain = false;
    for (int waited = 0; waited < kLong && !fonra.Ended(50); waited += 50) {
        if (HWND closing = FindOf(pid, "Dialler")) {
            toldAgain = true;
            Press(closing, IDOK);
        }
    }
    EXPECT_FALSE(toldAgain);
    EXPECT_TRUE(fonra.Ended(0)) << Titles(pid);
}

TEST(DiallerCalls, TrellanLinkCall) {
    ScratchDir dir("dialler_call_trellan");
    // The dialling member and the link program in one folder; the extension file under ProgramData.
    ASSERT_TRUE(CopyFileA(Beside("fonra.exe").c_str(), dir.Path("fonra.exe").c_str(), FALSE));
    ASSERT_TRUE(
        CopyFileA(Beside("trellan_link_child.exe").c_str(), dir.Path("TrellanLink.exe").c_str(), FALSE));
    CreateDirectoryA(dir.Path("Velto Ltd").c_str(), nullptr);
    PutFile(dir.Path("Velto Ltd\\Fonra Extension.txt"), "4711\r\n");
    PutFile(dir.Path("script.txt"), "read\n"
                                    "send Codes,11,No answer,N,12,Appointment,M,99,Complete,N,\n"
                                    "read\n"
                                    "send CallReady,1006,\n"
                                    "read\n"
                                    "send Dialled,1,\n"
                                    "send CallState,Connected,\n"
                                    "read\n");
    DemoCopy(dir, "C T S I\r\nC X P 5038\r\nC X Q 127.0.0.1\r\nC X S PC-07\r\n", false);
    SetEnvironmentVariableA("ZARPO_TRELLAN_SCRIPT", dir.Path("script.txt").c_str());
    SetEnvironmentVariableA("ZARPO_TRELLAN_LOG", dir.Path("link.log").c_str());
    char programData[MAX_PATH] = "";
    GetEnvironmentVariableA("PROGRAMDATA", programData, sizeof programData);
    SetEnvironmentVariableA("PROGRAMDATA", dir.Dir().c_str());

    Process fonra;
    HWND start = Launch(fonra, dir.Path("fonra.exe"), dir);
    SetEnvironmentVariableA("PROGRAMDATA", programData);
    DWORD pid = fonra.pi.dwProcessId;
    ASSERT_NE(start, nullptr) << Titles(pid);
    HWND main = MainWindow(pid);
    ASSERT_NE(main, nullptr);
    // The link answers the Logon with the codes, which the program's one-second timer reads; until then
    // PDS is refused with a box, which is answered before PDS is pressed again.
    ASSERT_TRUE(LogHolds(dir.Path("link.log"), "\nLogon,")) << ReadBytes(dir.Path("link.log"));
    HWND dial = nullptr;
    for (int presses = 0; presses < 30 && dial == nullptr; ++presses) {
        Press(start, IDD_PDS);
        HWND box = nullptr;
        for (int waited = 0; waited < 20000 && dial == nullptr && box == nullptr; waited += 50) {
            Sleep(50);
            dial = FindOf(pid, kDial);
            box = FindOf(pid, "Waiting for logon");
        }
        if (box == nullptr) break;
        Press(box, IDOK);
        Gone(box);
        Sleep(200);
    }
    ASSERT_NE(dial, nullptr) << Titles(pid);
    EXPECT_EQ(TitleSerial(dial), "1006");
    EXPECT_FALSE(calltest::Enabled(dial, IDD_NOT));
    Press(dial, IDD_DIAL);
    // The link replies once it has read the Dial; the program's one-second timer reads the replies. The
    // status field is read at a gentle pace, which leaves the program's timer alone.
    EXPECT_TRUE(LogHolds(dir.Path("link.log"), "\nDial,")) << ReadBytes(dir.Path("link.log"));
    std::string connected = FieldWith(main, "Connected");
    for (int i = 0; i < 100 && connected.find("Connected") == std::string::npos; ++i) {
        Sleep(200);
        connected = FieldWith(main, "Connected");
    }
    Press(dial, IDD_SUCCESS);
    Gone(dial);
    ASSERT_TRUE(KeyAndSave(pid, main)) << Titles(pid);
    // A record the dialler did not offer (Sample) is previewed to it; Not tried lets it go.
    start = WaitFor(pid, kStart, kLong);
    ASSERT_NE(start, nullptr) << Titles(pid);
    Press(start, IDD_SAMPLE);
    dial = WaitFor(pid, kDial, kLong);
    ASSERT_NE(dial, nullptr) << Titles(pid);
    std::string previewed = TitleSerial(dial);
    Press(dial, IDD_NOT);
    Gone(dial);
    start = WaitFor(pid, kStart, kLong);
    ASSERT_NE(start, nullptr) << Titles(pid);
    Press(start, IDD_CLOSE);
    EXPECT_TRUE(fonra.Ended(kLong)) << Titles(pid);

    printf("dialler status after the call state: %s\n", connected.c_str());
    EXPECT_NE(connected.find("Connected"), std::string::npos);
    // The link logs Logoff when it reads it, which may be a little after the program ended.
    std::string log = ReadBytes(dir.Path("link.log"));
    for (int i = 0; i < 100 && log.find("Logoff,") == std::string::npos; ++i) {
        Sleep(50);
        log = ReadBytes(dir.Path("link.log"));
    }
    printf("link log:\n%s", log.c_str());
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(log.substr(at, nl - at));
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("args 127.0.0.1|5038|", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "|No");
    std::vector<std::string> messages(lines.begin() + 1, lines.end());
    char number[16];
    snprintf(number, sizeof number, "0207%07d", atoi(previewed.c_str()) - 1001);
    std::vector<std::string> expected = {
        "Logon," + Login() + ",PC-07,4711,REGION,,,,", "Ready,", "Dial,1006,02070000005,", "Complete,99,",
        "Preview," + previewed + "," + number + ",",   "Logoff,"};
    EXPECT_EQ(messages, expected);
    std::string record = RecordOf(ReadBytes(dir.Path("Tel.asc")), "1006");
    printf("main file record: %s\n", record.c_str());
    ASSERT_EQ(record.size(), 100u);
    EXPECT_EQ(record[26], '1');
    EXPECT_EQ(record[52], '1');
}

TEST(DiallerCalls, TapiCallWithTheTestLibrary) {
    ScratchDir dir("dialler_call_tapi");
    // The program beside the test library, which Wine takes from the program's folder only through a
    // DLL override for that program.
    ASSERT_TRUE(CopyFileA(Beside("vovev.exe").c_str(), dir.Path("vovevtapi.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(Beside("tapi32_dll.dll").c_str(), dir.Path("tapi32.dll").c_str(), FALSE));
    const char* key = "Software\\Wine\\AppDefaults\\vovevtapi.exe\\DllOverrides";
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr), 0);
    RegSetValueExA(h, "tapi32", 0, REG_SZ, (const BYTE*)"native", 7);
    RegCloseKey(h);
    SetEnvironmentVariableA("ZARPO_TAPI_LINES", "data,voice");
    SetEnvironmentVariableA("ZARPO_TAPI_END", "busy");
    DemoCopy(dir, "", false);

    Process vovev;
    HWND start = Launch(vovev, dir.Path("vovevtapi.exe"), dir);
    DWORD pid = vovev.pi.dwProcessId;
    ASSERT_NE(start, nullptr) << Titles(pid);
    EXPECT_FALSE(calltest::Shown(start, IDD_PDS));
    Press(start, IDD_SAMPLE);
    HWND dial = WaitFor(pid, kDial, kLong);
    ASSERT_NE(dial, nullptr) << Titles(pid);
    std::string serial = TitleSerial(dial);
    Press(dial, IDD_DIAL);
    // The line reports busy; Failure offers Busy as the reason, and the number is dead.
    HWND fail = nullptr;
    for (int i = 0; i < 100 && fail == nullptr; ++i) {
        Sleep(100);
        if (calltest::Enabled(dial, IDD_FAILURE)) {
            Press(dial, IDD_FAILURE);
            fail = WaitFor(pid, "ZARPO - failed contact", 5000);
        }
    }
    ASSERT_NE(fail, nullptr) << Titles(pid);
    int reason = (int)SendDlgItemMessageA(fail, IDD_FAILLIST, LB_GETCURSEL, 0, 0);
    // The list box is the other program's: its text comes as UTF-16.
    wchar_t wide[100] = L"";
    SendDlgItemMessageW(fail, IDD_FAILLIST, LB_GETTEXT, reason, (LPARAM)wide);
    char text[100] = "";
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    Press(fail, IDD_DEAD);
    Gone(fail);
    start = WaitFor(pid, kStart, kLong);
    ASSERT_NE(start, nullptr) << Titles(pid);
    Press(start, IDD_CLOSE);
    EXPECT_TRUE(vovev.Ended(15000)) << Titles(pid);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\vovevtapi.exe");

    printf("serial %s, reason offered after the busy line: %s\n", serial.c_str(), text);
    EXPECT_EQ(std::string(text), "Busy");
    // The sample record: the call's reason (3, Busy) in ZZZSR0, column 84.
    std::string record = RecordOf(ReadBytes(dir.Path("Sample.asc")), serial);
    printf("sample record: %s\n", record.c_str());
    ASSERT_EQ(record.size(), 100u);
    EXPECT_EQ(record[83], '3');
}

} // namespace

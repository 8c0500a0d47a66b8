// The Trellan link against a link program of the tests' own (trellan_link_child, copied beside the
// test program as TrellanLink.exe), over the real named pipe.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/ads.h"
#include "questionnaire/project.h"
#include "shell_ids.h"
#include "support/box_host.h"
#include "support/scratch.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/dialers/dialler_view.h"
#include "telephone/dialers/trellan.h"
#include "telephone_ids.h"

namespace {

// A window that notes the command ids it is sent or posted.
std::vector<int>* g_commands = nullptr;

// The id is the low word of wParam. With g_commands null the window ignores commands, so the
// vector must be set before a test and outlive the window.
LRESULT CALLBACK SinkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && g_commands != nullptr) g_commands->push_back(LOWORD(wParam));
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Cuts the path at its last backslash, so the result has no trailing separator and callers add
// their own.
std::string ProgramFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    *strrchr(path, '\\') = 0;
    return path;
}

// Each test runs against process-wide state (lpdds, lpads, projset and the link itself), which
// SetUp fills and TearDown puts back or clears. One message-only window stands in for every window
// the link reports to.
class Trellan : public ::testing::Test {
  protected:
    void SetUp() override {
        dds = (DDS*)calloc(1, sizeof(DDS));
        for (int& row : dds->nSysRow)
            row = -1;
        lpdds = dds;
        saved_ = *lpads;
        strcpy(lpads->szLogin, "jsmith");
        memset(&projset, 0, sizeof projset);
        strcpy(projset.szStudyName, "PC-07");
        projset.nDiallerKind = 2;
        projset.nDiallerWait = 10;
        WNDCLASSA wc{};
        wc.lpfnWndProc = SinkProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TrellanTestSink";
        // The class is not unregistered, so for a later test in the same process this call fails
        // and the first registration serves; the result is therefore not checked.
        RegisterClassA(&wc);
        g_commands = &commands;
        data = CreateWindowA("TrellanTestSink", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        // Both dialogs and the data window are the same sink, so Got sees a command whichever of
        // them it was addressed to.
        CallFlowOf(dds)->hwndStartDialog = CallFlowOf(dds)->hwndDialDialog = data;
        TrellanLinkOf().hwndData = data;
    }
    void TearDown() override {
        // The link is closed while its window and dds still exist, and the call flow, looked up by
        // dds, is forgotten before dds is freed.
        TrellanLinkClose();
        CallFlowForget(dds);
        DestroyWindow(data);
        g_commands = nullptr;
        *lpads = saved_;
        memset(&projset, 0, sizeof projset);
        lpdds = nullptr;
        free(dds);
    }
    // Handles what the link sends until the condition holds (at most 5 s).
    bool PumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            while (TrellanReceive(data, dds) > 0) {
            }
            MSG msg;
            // Posted commands reach SinkProc only through this dispatch; without it a condition
            // built on Got would miss them.
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            if (done()) return true;
            Sleep(10);
        }
        return false;
    }
    // Looks through everything noted since the last clear and removes nothing, so an earlier
    // command with the same id also satisfies it.
    bool Got(int id) {
        for (int c : commands)
            if (c == id) return true;
        return false;
    }
    // A pipe made by the link code with this process as its client.
    HANDLE PipePair(DWORD linkId) {
        TrellanLink& link = TrellanLinkOf();
        snprintf(link.szSuffix, sizeof link.szSuffix, "t%lx", GetTickCount());
        if (TrellanPipeCreate(data, dds) != 0) return INVALID_HANDLE_VALUE;
        // The process id the link expects of its client. Passing this process's own id gets the
        // client accepted; another id gets it refused.
        link.nProcessId = linkId;
        std::string name = std::string("\\\\.\\pipe\\VeltoTrellan") + link.szSuffix;
        HANDLE client =
            CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD mode = PIPE_READMODE_MESSAGE;
        // A client handle starts in byte mode, where two waiting messages could be read as one;
        // message mode keeps each ReadOne to a single message.
        SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
        return client;
    }
    static std::string ReadOne(HANDLE client) {
        char bytes[4000];
        DWORD got = 0;
        if (!ReadFile(client, bytes, sizeof bytes, &got, nullptr)) return "<none>";
        return std::string(bytes, got);
    }
    static void Write(HANDLE client, const std::string& text) {
        DWORD written = 0;
        WriteFile(client, text.data(), (DWORD)text.size(), &written, nullptr);
    }
    DDS* dds = nullptr;
    HWND data = nullptr;
    std::vector<int> commands;
    ADS saved_;
};

TEST_F(Trellan, OneCallThroughTheLinkProgram) {
    ScratchDir dir("trellan_link");
    std::string exe = ProgramFolder() + "\\TrellanLink.exe";
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\trellan_link_child.exe").c_str(), exe.c_str(), FALSE));
    // Each read holds the script until the program has sent something: Logon is answered by Codes,
    // Ready by CallReady, Dial by Dialled and CallState. The fourth read takes Complete, and the
    // child's closing loop takes Logoff.
    PutFile(dir.Path("script.txt"), "read\n"
                                    "send Codes,11,No answer,N,12,Appointment,M\n"
                                    "read\n"
                                    "send CallReady,123,\n"
                                    "read\n"
                                    "send Dialled,1,\n"
                                    "send CallState,Busy,\n"
                                    "read\n");
    // Set before TrellanStart, because a child process gets its environment when it is created.
    SetEnvironmentVariableA("ZARPO_TRELLAN_SCRIPT", dir.Path("script.txt").c_str());
    SetEnvironmentVariableA("ZARPO_TRELLAN_LOG", dir.Path("link.log").c_str());
    // The space tests the quoting of the command line: unquoted, the host would split in two and
    // the child would log a wrong argument count.
    strcpy(projset.szDiallerHost, "dial host");
    strcpy(projset.szDiallerPort, "5038");
    TrellanLinkOf().szExtension[0] = 0;
    strcpy(TrellanLinkOf().szExtension, "4711");
    BoxHost host({"O"});

    ASSERT_EQ(TrellanStart(data, dds), 0) << "status " << DiallerStatusText() << "; message "
                                          << DiallerMessageText() << "; boxes " << host.Count()
                                          << (host.Count() ? ": " + host.Text(0) : std::string());
    EXPECT_STREQ(DiallerStatusText(), "Open");
    TrellanLink& link = TrellanLinkOf();
    ASSERT_TRUE(PumpUntil([&] { return link.nCodes > 0; }));
    ASSERT_EQ(link.nCodes, 2);
    EXPECT_EQ(link.codes[1].nCode, 12);
    EXPECT_STREQ(link.codes[1].szText, "Appointment");
    // The third field of each code is its kind: the letter M is stored as 3.
    EXPECT_EQ(link.codes[1].nKind, 3);
    EXPECT_TRUE(CallFlowOf(dds)->bLogonDone);

    ASSERT_EQ(TrellanReady(data, dds), 0);
    ASSERT_TRUE(PumpUntil([&] { return Got(IDM_READYDONETRELLAN); }));
    EXPECT_EQ(link.nCallSerial, 123);
    EXPECT_EQ(link.nCallKind, 1);

    dds->key.nSerial = 123;
    strcpy(dds->szTelNum, "0123456789");
    ASSERT_EQ(TrellanDial(data, dds), 0);
    ASSERT_TRUE(PumpUntil([&] { return Got(IDM_FAILEDDIALTRELLAN); }));
    EXPECT_EQ(dds->nTrellanCode, 3);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0), "Dial command failed");
    EXPECT_STREQ(DiallerMessageText(), ">> Dial command failed");

    // The failure's code is sent once.
    dds->nTrellanCode = 11;
    // Both calls return 0, yet the expected log below holds a single Complete line, which shows
    // that the second sent nothing.
    EXPECT_EQ(TrellanComplete(data, dds, "Happened here: DataDial"), 0);
    EXPECT_EQ(TrellanComplete(data, dds, "Happened here: DataDial"), 0);

    // Logoff: the link ends, and the timer then closes the data window.
    CallFlowOf(dds)->hwndDialDialog = nullptr;
    EXPECT_EQ(TrellanLogoff(data, dds), 0);
    // Once the process has ended its log is complete and its exe can be deleted.
    EXPECT_EQ(WaitForSingleObject(link.hProcess, 5000), WAIT_OBJECT_0);
    TrellanTimerProc(nullptr, 0, 0, 0);
    EXPECT_TRUE(Got(IDM_EXIT));

    // The child adds a FAULT line for a missing 0x04 or a zero byte, so an exact match also proves
    // the framing of every message.
    std::string log = GetFile(dir.Path("link.log"));
    std::string expected = "args dial host|5038|" + std::string(link.szSuffix) +
                           "|No\n"
                           "Logon,jsmith,PC-07,4711,,,,,\n"
                           "Ready,\n"
                           "Dial,123,0123456789,\n"
                           "Complete,11,\n"
                           "Logoff,\n";
    EXPECT_EQ(log, expected);
    DeleteFileA(exe.c_str());
}

// Here the test itself plays the link program at the client end, so it can send malformed messages
// and check the raw bytes, 0x04 included.
TEST_F(Trellan, MessagesOverThePipe) {
    HANDLE client = PipePair(GetCurrentProcessId());
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ASSERT_EQ(TrellanPipeConnect(data, dds, 1), 0);

    // A second pipe of the same name is refused.
    {
        BoxHost host({"O"});
        // The whole link state is put back afterwards, so nothing the refused create changes in it
        // can lose the first pipe.
        TrellanLink saved = TrellanLinkOf();
        EXPECT_EQ(TrellanPipeCreate(data, dds), -1);
        EXPECT_EQ(host.Count(), 1u);
        TrellanLinkOf() = saved;
    }

    // Appointment code M: date and 1hhmmss.
    Write(client, "Codes,11,No answer,N,12,Appointment,M,");
    {
        BoxHost host;
        ASSERT_TRUE(PumpUntil([&] { return TrellanLinkOf().nCodes == 2; }));
    }
    CallFlowState* cf = CallFlowOf(dds);
    cf->bAppointmentMade = 1;
    cf->nAppointDate = 20240302;
    cf->nAppointTime = 90507;
    dds->nTrellanCode = 12;
    ASSERT_EQ(TrellanComplete(data, dds, "Happened here: test"), 0);
    // The date goes out unchanged; 90507 (09:05:07) becomes 1090507, the leading 1 keeping the
    // hour's zero.
    EXPECT_EQ(ReadOne(client), "Complete,12,20240302,1090507,\x04");

    // Faulty messages are dropped with their note; the next one is read whole.
    struct Case {
        std::string message, note;
    } cases[] = {
        {"ReadyFailed,", "Missing command text from TrellanLink"},
        {"NoCommaInTheFirstTwenty,", "Faulty command name from TrellanLink"},
        {"Hello,there,", "Unrecognised command text from TrellanLink"},
        {"LinkProblem,line 2 down,", "line 2 down"},
        {"Codes," + std::string(3200, 'x') + ",", "Command text from TrellanLink too big"},
    };
    // In order: nothing after the comma; a first comma only after 23 characters; an unknown
    // command; a problem whose own text is shown; a message of 3207 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 30));
        BoxHost host({"O"});
        // A message larger than the pipe's buffer waits for the reader: written from a thread.
        std::thread writer(Write, client, c.message);
        EXPECT_TRUE(PumpUntil([&] { return host.Count() > 0; }));
        // Joined only after pumping, since the pump empties the pipe; joining first could wait for
        // ever on a blocked write.
        writer.join();
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0), c.note);
    }
    {
        // 111 codes: 110 are kept.
        std::string codes = "Codes";
        for (int i = 1; i <= 111; ++i)
            codes += "," + std::to_string(i) + ",Code " + std::to_string(i) + ",N";
        BoxHost host({"O"});
        std::thread writer(Write, client, codes);
        EXPECT_TRUE(PumpUntil([&] { return host.Count() > 0; }));
        writer.join();
        EXPECT_EQ(TrellanLinkOf().nCodes, 110);
        // Code i sits at index i - 1, so the last one kept is 110 and 111 is dropped.
        EXPECT_EQ(TrellanLinkOf().codes[109].nCode, 110);
    }

    // Ready with a wait of 10: the 11th tick tells the start dialog.
    ASSERT_EQ(TrellanReady(data, dds), 0);
    EXPECT_EQ(ReadOne(client), "Ready,\x04");
    for (int tick = 1; tick <= 10; ++tick)
        TrellanTimerProc(nullptr, 0, 0, 0);
    EXPECT_FALSE(Got(IDM_WAITINGFORTRELLAN));
    TrellanTimerProc(nullptr, 0, 0, 0);
    // Nothing is pumped between the tick and this check, so the command has to be sent straight to
    // the window; a posted one would still be queued.
    EXPECT_TRUE(Got(IDM_WAITINGFORTRELLAN));

    // A state with no wait running only shows.
    TrellanUnready(data, dds);
    // Takes the message sent by TrellanUnready off the pipe; its text is not checked.
    ReadOne(client);
    dds->nTrellanCode = 0;
    // Earlier commands, the waiting one among them, would otherwise fail the check for an empty
    // list below.
    commands.clear();
    Write(client, "CallState,Busy,");
    {
        BoxHost host;
        ASSERT_TRUE(PumpUntil([&] { return std::string(DiallerStatusText()) == "Busy"; }));
    }
    EXPECT_EQ(dds->nTrellanCode, 0);
    EXPECT_TRUE(commands.empty());
    CloseHandle(client);
}

TEST_F(Trellan, AClientOtherThanTheLinkIsRefused) {
    // The client is this process while the link expects id 1, so the two differ.
    HANDLE rogue = PipePair(1);
    ASSERT_NE(rogue, INVALID_HANDLE_VALUE);
    BoxHost host({"O"});
    EXPECT_EQ(TrellanPipeConnect(data, dds, 1), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0), "A program other than TrellanLink opened the pipe: it was disconnected");
    // The rogue's end is cut off and sees nothing sent afterwards.
    EXPECT_EQ(ReadOne(rogue), "<none>");
    CloseHandle(rogue);
}

} // namespace

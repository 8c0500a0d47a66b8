// TAPI dialling under this machine's own telephony library, which offers no lines.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/box_host.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/dialers/tapi.h"

namespace {

TEST(Tapi, WithoutLinesTheDialSaysSo) {
    DDS* dds = (DDS*)calloc(1, sizeof(DDS));
    strcpy(dds->szTelNum, "0123456789");
    BoxHost host({"O", "O"});
    EXPECT_EQ(TapiCall(nullptr, dds, 1), -1);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_EQ(host.Text(0), "No lines available\nUnable to make a call.");
    EXPECT_EQ(host.Text(1), "0123456789\nUnable to make a call.");
    EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(TapiCall(nullptr, dds, 9), 0);
    EXPECT_EQ(TapiStateOf().hApp, 0u);
    CallFlowForget(dds);
    free(dds);
}

} // namespace

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch.h"

namespace {

std::string Beside(const char* name) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    *strrchr(path, '\\') = 0;
    return std::string(path) + "\\" + name;
}

// One dial by tapi_child with a test tapi32.dll beside it. The child takes the library from its own
// folder through a DLL override for that program alone (the test process's environment does not reach
// a child's loader under Wine, its per-program settings do).
std::vector<std::string> DialWithTestLibrary(const ScratchDir& dir, const char* lines, const char* end,
                                             const char* wait = nullptr, const char* showLines = nullptr) {
    SetEnvironmentVariableA("ZARPO_TAPI_LINES", lines);
    SetEnvironmentVariableA("ZARPO_TAPI_END", end);
    SetEnvironmentVariableA("ZARPO_TAPI_WAIT", wait);
    SetEnvironmentVariableA("ZARPO_TAPI_SHOWLINES", showLines);
    ChildRun run = RunChild("\"" + dir.Path("tapi_child.exe") + "\"", 30000, dir.Dir().c_str());
    std::vector<std::string> out;
    for (const auto& line : run.Lines())
        if (!line.empty()) out.push_back(line);
    return out;
}

const char* kOverrideKey = "Software\\Wine\\AppDefaults\\tapi_child.exe\\DllOverrides";

TEST(Tapi, CallStatesFromATestLibrary) {
    ScratchDir dir("tapi_lines");
    ASSERT_TRUE(CopyFileA(Beside("tapi_child.exe").c_str(), dir.Path("tapi_child.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(Beside("tapi32_dll.dll").c_str(), dir.Path("tapi32.dll").c_str(), FALSE));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kOverrideKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              0);
    RegSetValueExA(key, "tapi32", 0, REG_SZ, (const BYTE*)"native", 7);
    RegCloseKey(key);
    const std::string ringing = "status TAPI (2) 30001,LINE (0) 30001,LINE (1) 30001,Dialling,Ringing,";
    const std::string drop = ",Deallocate,Close"; // the disconnected call dropped and its line closed
    const std::vector<std::string> lines = {"line 0 Not a voice line", "line 1 Chosen for call"};
    struct Case {
        const char* end;
        const char* result;
        std::string status;
    } cases[] = {
        {"busy", "result 0 final -4 contact 3", ringing + "Busy" + drop},
        {"noanswer", "result 0 final -3 contact 2", ringing + "No answer" + drop},
        {"reject", "result 0 final -5 contact 4", ringing + "Rejected" + drop},
        {"unavail", "result 0 final -5 contact 4", ringing + "Unavailable" + drop},
        {"unreachable", "result 0 final -5 contact 4", ringing + "Unreachable" + drop},
        {"connect", "result 0 final 2 contact 0", ringing + "Dialed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        std::vector<std::string> out = DialWithTestLibrary(dir, "data,voice", c.end);
        std::vector<std::string> expected = {c.result, c.status};
        expected.insert(expected.end(), lines.begin(), lines.end());
        EXPECT_EQ(out, expected);
    }
    // A refused request and a failed one end in 456 with their reasons.
    std::vector<std::string> refused = DialWithTestLibrary(dir, "voice", "refuse");
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused[0], "box lineMakeCall failed|Unable to make a call.");
    std::vector<std::string> failed = DialWithTestLibrary(dir, "voice", "fail");
    ASSERT_GE(failed.size(), 3u);
    EXPECT_EQ(failed[0], "box Call failed, next messages give TAPI error number|Unable to make a call.");
    EXPECT_EQ(failed[2], "box Hex value is 0x80000005|Unable to make a call.");
    // Only a data-modem line: none is chosen.
    std::vector<std::string> none = DialWithTestLibrary(dir, "data", "busy");
    ASSERT_FALSE(none.empty());
    EXPECT_EQ(none[0], "box No line available|Unable to make a call.");
    // No answer and no other event within the wait (shortened here from 20 s).
    std::vector<std::string> silent = DialWithTestLibrary(dir, "voice", "silent", "300");
    ASSERT_FALSE(silent.empty());
    EXPECT_EQ(silent[0], "box Call timed out|Unable to make a call.");
    EXPECT_EQ(silent[1], "result -1 final 0 contact 0");
    // The lines dialog of a dial: the data-modem line passed over, the voice line chosen and selected.
    std::vector<std::string> shown = DialWithTestLibrary(dir, "data,voice", "connect", nullptr, "1");
    std::vector<std::string> dialog = {"dialog 2 lines checked", "row 0 Not a voice line (version=30001)",
                                       "row 1 Chosen for call (version=30001)", "selected 1"};
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4), dialog);
    EXPECT_EQ(shown[4], "result 0 final 2 contact 0");
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\tapi_child.exe");
}

} // namespace

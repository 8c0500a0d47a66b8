// The files a run's script and command line name: accented and CJK names given in a UTF-8 (UNITEXT)
// script and on the command line reach the data, outputs and exports they name, and names the system
// reserves for devices are refused by name, the run ending at once with a failing exit code. Runs
// clrun.exe as a user does; expected names and values written out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cl_run_fixture.h"
#include "support/child_process.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::wstring Wide(const std::string& utf8) {
    std::wstring w(utf8.size() + 1, L'\0');
    w.resize((size_t)MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &w[0], (int)w.size()));
    return w;
}

std::wstring Wide(const std::string& folder, const std::string& utf8Name) {
    return Wide(folder) + L"\\" + Wide(utf8Name);
}

void PutW(const std::wstring& path, const std::string& bytes) {
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &wrote, nullptr);
    CloseHandle(h);
}

std::string GetW(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(none)";
    std::string bytes(1 << 16, '\0');
    DWORD got = 0;
    ReadFile(h, &bytes[0], (DWORD)bytes.size(), &got, nullptr);
    CloseHandle(h);
    bytes.resize(got);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    return bytes;
}

bool ThereW(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// clrun.exe started with a UTF-16 command line (names the locale does not hold), in the folder; the
// exit code, or -2 when it was still running at the time limit.
long RunWide(const std::wstring& arguments, const std::string& folder) {
    std::wstring line = L"\"" + Wide(ZARPO_BINARY_DIR "/clrun.exe") + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        Wide(folder).c_str(), &si, &pi))
        return -3;
    long result = -2;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        result = (long)code;
    } else {
        TerminateProcess(pi.hProcess, 99);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

// Three card records; the LIST CSV shows the serial and the code of column 7.
const char kData[] = "00001 1\r\n00002 2\r\n00003 1\r\n";
const char kListed[] = "1,1\r\n2,2\r\n3,1\r\n";

std::string Script(const std::string& control) {
    return "START CONTROL,\r\nUNITEXT,\r\n" + control +
           "CE,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n"
           "DEFINE I $N = $1-5,\r\nDEFINE S $Q = $7/1-2,\r\nLIST CSV $N.$Q,\r\nFINISH DATA,\r\n";
}

const std::string kAngstrom = "\xC3\x85ngstr\xC3\xB6m"; // Ångström
const std::string kEte = "Sortie \xC3\xA9t\xC3\xA9";    // Sortie été
const std::string kTokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";  // 東京
const std::string kOutput = "\xE5\x87\xBA\xE5\x8A\x9B"; // 出力

} // namespace

// Accented names in a UNITEXT script: the data file is read, and the listing, the LIST CSV file and an
// export take the output name as written ("Sortie été"), not its UTF-8 bytes read as the locale's.
TEST(FileNames, AccentedNamesOfAUtf8Script) {
    ClScratch dir("latin");
    PutW(Wide(dir.Dir(), kAngstrom + ".asc"), kData);
    WriteFileBytes(dir.Path("s.stp"), Script("C(A)='" + kAngstrom + ".asc',\r\nOUTPUT='" + kEte +
                                             "',\r\nCEX,\r\nEXPORT=CSV,\r\n"));
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(GetW(Wide(dir.Dir(), kEte + " Report.csv")), kListed) << run.output;
    EXPECT_TRUE(ThereW(Wide(dir.Dir(), kEte + " Listing.txt")));
    const std::string exported = GetW(Wide(dir.Dir(), kEte + " CSV.csv"));
    EXPECT_TRUE(Contains(exported, "1,1") && Contains(exported, "2,2")) << exported << run.output;
    // Nothing under the UTF-8 bytes read as the locale's ("Sortie Ã©tÃ©").
    EXPECT_FALSE(ThereW(Wide(dir.Dir(), "Sortie \xC3\x83\xC2\xA9t\xC3\x83\xC2\xA9 Report.csv")));
}

// A CJK data file named in the script and on the command line, and an accented output name on the
// command line, with a UNITEXT script.
TEST(FileNames, CjkDataNamesInTheScriptAndOnTheCommandLine) {
    ClScratch dir("cjk");
    PutW(Wide(dir.Dir(), kTokyo + ".asc"), kData);
    WriteFileBytes(dir.Path("s.stp"), Script("C(A)='" + kTokyo + ".asc',\r\n"));
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(ReadFileBytes(dir.Path("s Report.csv")).substr(3), kListed) << run.output;

    WriteFileBytes(dir.Path("t.stp"), Script(""));
    // A blank inside an RCP word is kept by quotes written \" in the argument.
    EXPECT_EQ(
        RunWide(L"t.stp C(A)=" + Wide(kTokyo) + L".asc \"OUTPUT=\\\"" + Wide(kEte) + L"\\\"\"", dir.Dir()),
        0);
    EXPECT_EQ(GetW(Wide(dir.Dir(), kEte + " Report.csv")), kListed);
    // The script itself named in CJK on the command line.
    PutW(Wide(dir.Dir(), kTokyo + ".stp"), Script("C(A)=" + kTokyo + ".asc,\r\nOUTPUT=u,\r\n"));
    EXPECT_EQ(RunWide(Wide(kTokyo) + L".stp", dir.Dir()), 0);
    EXPECT_EQ(GetW(Wide(dir.Dir(), "u Report.csv")), kListed);
}

// A CJK output name that is also a file there (the chooser's "name.out"): every output takes the
// name given before its own ending, the export names its data file so inside, and no file is left
// under a temporary or short form of the name.
TEST(FileNames, CjkOutputNamedLikeAnExistingFile) {
    ClScratch dir("cjkout");
    PutW(Wide(dir.Dir(), kTokyo + ".asc"), kData);
    PutW(Wide(dir.Dir(), kOutput + ".out"), "old\r\n");
    WriteFileBytes(dir.Path("s.stp"), Script("C(A)='" + kTokyo + ".asc',\r\nOUTPUT='" + kOutput +
                                             ".out',\r\nCEX,\r\nEXPORT=ZARPO,\r\n"));
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(GetW(Wide(dir.Dir(), kOutput + " Report.csv")), kListed) << run.output;
    EXPECT_TRUE(Contains(GetW(Wide(dir.Dir(), kOutput + " ZARPO.zdf")), "C D " + kOutput + " ZARPO.asc\r\n"));
    EXPECT_EQ(GetW(Wide(dir.Dir(), kOutput + ".out")), "old\r\n");
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((Wide(dir.Dir()) + L"\\*").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do
        EXPECT_EQ(wcschr(found.cFileName, L'~'), nullptr) << run.output;
    while (FindNextFileW(find, &found));
    FindClose(find);

    // NEWTAB finds the tables file of that name already there: the run stops at its control step.
    PutW(Wide(dir.Dir(), kOutput + " Tables.txt"), "old\r\n");
    WriteFileBytes(dir.Path("s.stp"), Script("C(A)='" + kTokyo + ".asc',\r\nOUTPUT='" + kOutput +
                                             ".out',\r\nCEP,\r\nNEWTAB,\r\n"));
    run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    EXPECT_EQ(run.exitCode, 1u) << run.output;
    EXPECT_TRUE(Contains(run.output, "File name already in use")) << run.output;
}

// Every device name, with and without an extension, as a data file, an included script, an output
// and a punch file: refused by name, the run ended within the time limit with the result of the
// phase that refused it (1 start-up, 2 compilation) and no run completed.
TEST(FileNames, DeviceNamesAreRefusedByName) {
    std::vector<std::string> devices = {"CON", "PRN", "AUX", "NUL"};
    for (const char* port : {"COM", "LPT"})
        for (char d = '1'; d <= '9'; ++d)
            devices.push_back(std::string(port) + d);
    ClScratch dir("devices");
    WriteFileBytes(dir.Path("d.asc"), kData);
    struct Use {
        const char* what;
        std::string control, body;
        DWORD result; // the failing phase: 1 start-up, 2 compilation
    };
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string& device = devices[i];
        const std::string name =
            i % 2 == 0 ? device : (i % 4 == 1 ? device + ".asc" : "sub\\" + device + ".txt");
        std::vector<Use> uses = {{"data", "C(A)=" + name + ",\r\n", "", 1}};
        // The other uses for a few of the names.
        if (i % 5 == 0) {
            uses.push_back({"include", "C(A)=d.asc,\r\n", "[*INCLUDE " + name + "]\r\n", 2});
            uses.push_back({"output", "C(A)=d.asc,\r\nOUTPUT=" + name + ",\r\n", "", 1});
            uses.push_back({"punch", "C(A)=d.asc,\r\nPUNCH(A)=" + name + ",\r\n", "", 1});
        }
        for (const Use& use : uses) {
            std::string script =
                "START CONTROL,\r\n" + use.control + "FINISH CONTROL,\r\nSTART DATA,\r\n" + use.body +
                "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\nDEFINE S $Q = $7/1-2,\r\n"
                "PUNCH(A) ALL,\r\nFINISH DATA,\r\n";
            WriteFileBytes(dir.Path("s.stp"), script);
            ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 20000, dir.Dir().c_str());
            const std::string at = std::string(use.what) + " " + name + "\n" + run.output;
            EXPECT_FALSE(run.hung) << at;
            EXPECT_EQ(run.exitCode, use.result) << at;
            EXPECT_TRUE(Contains(run.output, device + " is a name the system reserves for a device")) << at;
            EXPECT_FALSE(Contains(run.output, "CL run completed")) << at;
        }
    }
}

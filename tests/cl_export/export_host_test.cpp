// An export-only run of the console host over a setup's internal files.
#include <gtest/gtest.h>

#include "export_fixture.h"

namespace {

// Runs the console host in the folder; its exit code and standard output.
DWORD RunHost(const std::string& dir, const std::string& args, std::string* output) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return 0xFFFF;
    // The child is started with handle inheritance on. It must not get a copy of the read end,
    // which belongs to this side alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string command = "\"" ZARPO_BINARY_DIR "/clrun.exe\" " + args;
    PROCESS_INFORMATION pi{};
    // Stays 0xFFFF when the process can't be started, so a test that expects 0 fails.
    DWORD code = 0xFFFF;
    const BOOL started =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi);
    // The parent's copy has to go before the read loop: while it is open the pipe never reports
    // its end, and ReadFile would wait forever after the child has exited.
    CloseHandle(writeEnd);
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        // Reads until the child's end closes, and only then waits for the process. Waiting first
        // could hang, as a child that fills the pipe blocks in its write.
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            output->append(buffer, got);
        WaitForSingleObject(pi.hProcess, 60000);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(readEnd);
    return code;
}

} // namespace

TEST(ExportHost, ExportOnlyRunWritesEachRequest) {
    ExportFixture fx("host");
    fx.Layout(ExportFixture::AllTypes());
    std::vector<int16_t> r = fx.Record();
    fx.SetInt(r, "IOBS", 1);
    fx.SetSingle(r, "Q1", 2);
    fx.SetMulti(r, "Q5", {2, 5});
    fx.SetText(r, "NAME", "Ann");
    fx.Write({r});
    // The host is a separate process, so this one lets go of its internal files first.
    for (int k = KFILE_ICF; k <= KFILE_ITF; ++k)
        CloseInternalFileCL(fx.Run(), k);
    WriteFileBytes(fx.Path("Job.stp"),
                   "START CONTROL,\r\n*Drinks & more,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n");
    std::string out;
    EXPECT_EQ(0u, RunHost(fx.Dir(), "Job.stp X EXPORT=CSV;SSS;TSXE", &out)) << out;
    EXPECT_NE(std::string::npos, out.find("CL run completed")) << out;
    for (const char* name : {"Job CSV.csv", "Job CSV Map.txt", "Job SSS.xml", "Job SSS.asc",
                             "Job SSS Map.txt", "Job TSXE.xml", "Job TSXE.asc", "Job TSXE Map.txt"})
        EXPECT_TRUE(FileExists(fx.Path(name))) << name << "\n" << out;
    EXPECT_EQ(0u, fx.Lines("Job CSV.csv")[1].find("1,2,0,1,0,0,1,")) << fx.Read("Job CSV.csv");
    EXPECT_NE(std::string::npos, fx.Read("Job SSS.xml").find("<title>Drinks &amp; more"));
    // The same values without separators or a heading line: 1, 2, 01001, then zeros.
    EXPECT_EQ(0u, fx.Lines("Job TSXE.asc")[0].find("12010010000000"));
}

TEST(ExportHost, ScriptCompiledExecutedAndExported) {
    ClScratch dir("cex");
    // No DEFINE here, so the serial number is the only variable exported; the data file is named
    // on the command line instead.
    WriteFileBytes(dir.Path("Job.stp"),
                   "START CONTROL,\r\n*Skeleton,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
                   "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\nFINISH DATA,\r\n");
    WriteFileBytes(dir.Path("demo.asc"),
                   ReadFileBytes(std::string(ZARPO_SOURCE_DIR) + "/tests/keying/expected/demo.asc"));
    std::string out;
    EXPECT_EQ(0u, RunHost(dir.Dir(), "Job.stp CEX EXPORT=CSV;SSS C(A)=demo.asc", &out)) << out;
    EXPECT_NE(std::string::npos, out.find("IDF records 2")) << out;
    // The serial numbers the execution phase gave the records, read back through the export.
    EXPECT_EQ("\xEF\xBB\xBF\"IOBS\"\r\n1,\r\n2,\r\n", ReadFileBytes(dir.Path("Job CSV.csv")));
    const std::string xml = ReadFileBytes(dir.Path("Job SSS.xml"));
    EXPECT_NE(std::string::npos, xml.find("<variable ident=\"1\" type=\"quantity\" use=\"serial\">")) << xml;
    // The serial is read from five columns but written one wide, enough for 1 and 2.
    EXPECT_EQ("1\r\n2\r\n", ReadFileBytes(dir.Path("Job SSS.asc")));
}

// The user's stop (Cancel in a CL error box) while a table is gathered for the tables CSV.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "print_phase_fixture.h"
#include "support/box_host.h"

namespace {

// The files a run writes before putting them in place, left in a folder.
int Temporaries(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\~zarpo*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do
        ++n;
    while (FindNextFileA(find, &found));
    FindClose(find);
    return n;
}

// A cell that refers to the label text at a position (the %TEX form of a value).
double TextReference(int32_t position) {
    uint64_t bits = 0xFFFF00000000FFFFull | ((uint64_t)(uint32_t)position << 16);
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

TEST_F(PrintPhase, UserStopKeepsTheOldTablesFiles) {
    // A label position before the start of the label file raises a store fault box; Cancel there
    // stops the run at the job header or at a cell's text, with or without the total row held back
    // (TTB), with or without the tables CSV. A stopped run keeps none of its tables files: the old
    // CSV and XtabML files stay as they were and no temporary is left.
    const struct {
        const char* what;
        bool inRows;
        bool ttb;
        bool csv;
        std::vector<std::string> replies; // one box for the label that cannot be read
    } cases[] = {
        {"job header", false, false, true, {"Cancel"}},
        {"cell text", true, false, true, {"Cancel"}},
        {"cell text under TTB", true, true, true, {"Cancel"}},
        {"cell text, XtabML only", true, false, false, {"Cancel"}},
    };
    for (const auto& c : cases) {
        Again();
        run->nBackground = 0;
        PrintRunFiles files(run.get(), dir.Dir());
        TableSpec a = T1(), b = T1();
        b.name = "T2";
        a.ft = "Footnote";
        if (c.inRows) a.cells[14] = TextReference(-100);
        if (c.ttb) a.formats.push_back({FMT_TTB, 1});
        files.Write({a, b});
        if (!c.inRows) {
            // The job header's entry in the special-text record points before the file.
            OpenInternalFileCL(run.get(), KFILE_ILF, 0);
            std::string name = run->szInternal[KFILE_ILF - 1];
            CloseInternalFileCL(run.get(), KFILE_ILF);
            std::string ilf = ReadFileBytes(name);
            size_t d = ilf.find(std::string("%D\x64\x00", 4));
            ASSERT_NE(d, std::string::npos);
            int32_t bad = -100;
            memcpy(&ilf[d + 4 + 19 * 4], &bad, 4);
            PutFile(name, ilf);
        }
        const std::string oldCsv = "\xEF\xBB\xBF\"BE\",\"old \xC3\xA9\"\r\n\"EN\"\r\n";
        const std::string oldXml = "<?xml version=\"1.0\"?>\r\n<xtab old=\"1\"></xtab>\r\n";
        PutFile(dir.Path("t1 Tables.csv"), oldCsv);
        PutFile(dir.Path("t1 Tables.xml"), oldXml);
        lpads->nCsvTables = c.csv ? 3 : 0;
        run->bXtabml = 1;
        BoxHost host(c.replies);
        EXPECT_EQ(Print(), -1) << c.what;
        lpads->nCsvTables = 0;
        run->bXtabml = 0;
        EXPECT_EQ(run->nStop, CL_STOPPED) << c.what;
        EXPECT_TRUE(host.AllAnswered()) << c.what;
        EXPECT_NE(host.Text(0).find("Disk error, faulty address"), std::string::npos) << host.Text(0);
        EXPECT_EQ(ReadFileBytes(dir.Path("t1 Tables.csv")), oldCsv) << c.what;
        EXPECT_EQ(ReadFileBytes(dir.Path("t1 Tables.xml")), oldXml) << c.what;
        EXPECT_EQ(Temporaries(dir.Dir()), 0) << c.what;
        run->nBackground = 1;
    }
    run->nStop = 0;
}

// The user's stop (Cancel in a CL error box) while a table is gathered for the tables CSV.
#include <cstring>
#include <string>
#include <vector>

#include "print_phase_fixture.h"
#include "support/box_host.h"

namespace {

// The record codes of a CSV tables file, quotes taken off.
std::vector<std::string> Codes(const std::string& csv) {
    std::vector<std::string> out;
    size_t at = csv.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (size_t nl; (nl = csv.find("\r\n", at)) != std::string::npos; at = nl + 2) {
        std::string code = csv.substr(at, csv.find(',', at) < nl ? csv.find(',', at) - at : nl - at);
        if (code.size() >= 2 && code.front() == '"') code = code.substr(1, code.size() - 2);
        out.push_back(code);
    }
    return out;
}

// A cell that refers to the label text at a position (the %TEX form of a value).
double TextReference(int32_t position) {
    uint64_t bits = 0xFFFF00000000FFFFull | ((uint64_t)(uint32_t)position << 16);
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

TEST_F(PrintPhase, UserStopEndsTheCsvTableWithoutItsEndRecord) {
    // A label position before the start of the label file raises a store fault box; Cancel there
    // stops the run: at the job header the table ends after its headings, at a cell's text after
    // its rows. No "TE", no further table, "EN" still closes the file.
    std::vector<std::string> rows = {"BE", "TB", "VT", "CL", "RT"}; // "VT": the row title
    for (int i = 0; i < 5; ++i)
        rows.insert(rows.end(), {"BL", "RW", "PV"});
    rows.push_back("EN");
    // Under TTB the total row is held back to the table's end, which the stop does not reach.
    std::vector<std::string> heldRows(rows);
    heldRows.erase(heldRows.begin() + 4);
    const struct {
        const char* what;
        bool inRows;
        bool ttb;
        bool csv;
        std::vector<std::string> replies; // one box for the label that cannot be read
        std::vector<std::string> codes;
    } cases[] = {
        {"job header", false, false, true, {"Cancel"}, {"BE", "TB", "VT", "CL", "EN"}},
        {"cell text", true, false, true, {"Cancel"}, rows},
        {"cell text under TTB", true, true, true, {"Cancel"}, heldRows},
        {"cell text, XtabML only", true, false, false, {"Cancel"}, {}},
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
        lpads->nCsvTables = c.csv ? 3 : 0;
        run->bXtabml = 1;
        BoxHost host(c.replies);
        EXPECT_EQ(Print(), -1) << c.what;
        lpads->nCsvTables = 0;
        run->bXtabml = 0;
        EXPECT_EQ(run->nStop, CL_STOPPED) << c.what;
        EXPECT_TRUE(host.AllAnswered()) << c.what;
        EXPECT_NE(host.Text(0).find("Disk error, faulty address"), std::string::npos) << host.Text(0);
        if (c.csv) {
            std::string csv = ReadFileBytes(dir.Path("t1 Tables.csv"));
            EXPECT_EQ(Codes(csv), c.codes) << c.what << "\n" << csv;
        }
        // The XtabML document is started and closed, with no table: the stop came before any.
        std::string xml = ReadFileBytes(dir.Path("t1 Tables.xml"));
        EXPECT_NE(xml.find("<xtab "), std::string::npos) << c.what << "\n" << xml;
        EXPECT_EQ(xml.find("<table"), std::string::npos) << c.what << "\n" << xml;
        EXPECT_EQ(xml.substr(xml.size() > 9 ? xml.size() - 9 : 0), "</xtab>\r\n") << c.what << "\n" << xml;
        run->nBackground = 1;
    }
    run->nStop = 0;
}

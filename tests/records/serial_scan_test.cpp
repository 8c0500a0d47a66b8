#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/recio/session_fixture.h"
#include "records/serial_scan.h"
#include "support/box_host.h"
#include "support/scratch.h"

namespace {

// An ASCII line: the serial, for cards the card number, then filler to the minimum length.
std::string Line(int serial, int card = -1, const char* rest = "abc") {
    char text[64];
    if (card >= 0)
        snprintf(text, sizeof text, "%05d%02d%s\r\n", serial, card, rest);
    else
        snprintf(text, sizeof text, "%05d%s\r\n", serial, rest);
    return text;
}

struct ScanRun {
    recio::Session s;
    ScratchDir dir;
    std::string report;
    int result = 0;
    ScanRun(bool cards, const std::string& content, const char* name) : s(true, cards), dir(name) {
        strcpy(lpads->szStartDir, dir.Dir().c_str());
        std::string path = dir.Path("Main.asc");
        WriteBytes(path, content);
        strcpy(s.dds->szDataFile, path.c_str());
        s.dds->hDataFile =
            CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    }
    void Run() {
        result = SerialScanMain(nullptr, s.dds, 1);
        report = s.dds->szScanReport[0] ? ReadBytes(s.dds->szScanReport) : "";
        if (s.dds->szScanReport[0]) DeleteFileA(s.dds->szScanReport);
    }
    ~ScanRun() {
        CloseHandle(s.dds->hDataFile);
        s.dds->hDataFile = INVALID_HANDLE_VALUE;
    }
    SerialItem Row(int i) {
        SerialItem* rows = (SerialItem*)GlobalLock(s.dds->hglbSerialMain);
        SerialItem r = rows[i];
        GlobalUnlock(s.dds->hglbSerialMain);
        return r;
    }
    bool Has(const std::string& text) { return report.find(text) != std::string::npos; }
};

} // namespace

TEST(SerialScan, DuplicateSerialKeepsTheLaterRecord) {
    ScanRun r(false, Line(1) + Line(2) + Line(2, -1, "xyz"), "scan_dup");
    r.Run();
    EXPECT_EQ(r.result, 0);
    ASSERT_EQ(r.s.dds->nSerialMain, 2);
    EXPECT_TRUE(r.Has("Duplicate serial 2 at line 3 - earlier ignored\r\n")) << r.report;
    EXPECT_EQ(r.Row(1).nFirst, 20);
    EXPECT_EQ(r.Row(1).nLast, 29);
    EXPECT_TRUE(r.Has("Records on file 2\r\n"));
    printf("Scan report:\n%s", r.report.c_str());
}

// Lines of a finished record name its last line, also at the end of the file.
TEST(SerialScan, CardFaultsAreReported) {
    struct Case {
        std::string content;
        int needCard2;
        int records;
        std::vector<std::string> lines;
    } cases[] = {
        {Line(1, 1) + Line(2, 1),
         1,
         2,
         {"Serial 1 at line 1 is missing card 2", "Serial 2 at line 2 is missing card 2"}},
        {Line(1, 1) + Line(1, 0) + Line(1, 2), 0, 1, {"Faulty card 0 for serial 1 ignored at line 2"}},
        {Line(1, 1) + Line(1, 2) + Line(1, 1),
         0,
         1,
         {"Duplicate card 1 for serial 1 at line 3 - previous ignored"}},
        {Line(1, 1) + Line(1, 2) + Line(1, 2),
         0,
         1,
         {"Duplicate serial 1 at line 3 - earlier ignored", "Serial 1 at line 3 is missing card 1"}},
        {Line(1, 1) + std::string("0000A01abc\r\n"), 0, 1, {"Faulty serial [0000A] ignored at line 2"}},
        {Line(1, 1) + Line(2, 9), 0, 1, {"Faulty card 9 for serial 2 ignored at line 2"}},
    };
    for (const Case& c : cases) {
        ScanRun r(true, c.content, "scan_cards");
        lpads->nCardType[1] = c.needCard2 ? CARD_NEEDED : CARD_OPTIONAL;
        r.Run();
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.s.dds->nSerialMain, c.records) << c.content;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(r.Has(line + "\r\n")) << r.report;
    }
    // With cards 1, 2, 2 the index keeps the later record: the third line.
    ScanRun r(true, Line(1, 1) + Line(1, 2) + Line(1, 2), "scan_cards2");
    r.Run();
    EXPECT_EQ(r.Row(0).nFirst, 24);
}

TEST(SerialScan, WastedSpaceAndCleanFiles) {
    std::string half;
    for (int i = 1; i <= 12; ++i)
        half += Line(i) + std::string(8, ' ') + "\r\n";
    ScanRun wasted(false, half, "scan_wasted");
    wasted.Run();
    EXPECT_EQ(wasted.s.dds->nSerialMain, 12);
    EXPECT_TRUE(wasted.Has("Space wasted (updated/deleted) 50.00%\r\n")) << wasted.report;

    std::string clean;
    for (int i = 1; i <= 5; ++i)
        clean += Line(i);
    ScanRun ok(false, clean, "scan_clean");
    ok.Run();
    EXPECT_EQ(ok.s.dds->nSerialMain, 5);
    EXPECT_EQ(ok.report, "");
    EXPECT_EQ(ok.s.dds->szScanReport[0], 0);

    BoxHost host({"O"});
    ScanRun empty(false, "", "scan_empty");
    empty.Run();
    EXPECT_EQ(empty.result, 0);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("completely empty"), std::string::npos);
}

// Records across the piece boundary are read whole; a file ending without CR LF keeps its last record,
// and the missing line end is reported.
TEST(SerialScan, RecordsAcrossPiecesAndLastLineWithoutEnding) {
    std::string content;
    std::vector<int32_t> starts;
    for (int i = 1; i <= 12000; ++i) {
        starts.push_back((int32_t)content.size());
        content += Line(i, -1, "0123456789012345678901");
    }
    content += "12001tail";
    ScanRun r(false, content, "scan_pieces");
    r.Run();
    ASSERT_EQ(r.s.dds->nSerialMain, 12001);
    for (int i = 0; i < 12000; ++i) {
        SerialItem row = r.Row(i);
        ASSERT_EQ(row.nSerial, i + 1);
        ASSERT_EQ(row.nFirst, starts[i]);
        ASSERT_EQ(row.nLast, starts[i] + 28);
    }
    EXPECT_EQ(r.Row(12000).nLast, (int32_t)content.size() - 1);
    char torn[100];
    snprintf(torn, sizeof torn, "Line 12001 at offset %d has no line end (a write cut short?)\r\n",
             (int)content.size() - 9);
    EXPECT_NE(r.report.find(torn), std::string::npos) << r.report.substr(0, 300);
}

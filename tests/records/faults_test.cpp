// Damaged and misnamed files: a data file cut short, serials the serial number file gives twice or too
// wide, one file named twice by the input definition, files left by an interrupted rebuild.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/recio/session_fixture.h"
#include "questionnaire/project.h"
#include "records/data_files.h"
#include "records/partial_file.h"
#include "records/project_files.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "records/serial_index.h"
#include "records/serial_issue.h"
#include "records/serial_scan.h"
#include "records/side_files.h"
#include "support/box_host.h"
#include "support/scratch.h"

namespace {

struct DataRun {
    recio::Session s;
    ScratchDir dir;
    std::string data;
    DataRun(const std::string& content, const char* name) : s(true, false), dir(name) {
        strcpy(lpads->szStartDir, dir.Dir().c_str());
        projset.szJobNumber[0] = 0;
        data = dir.Path("Main.asc");
        WriteBytes(data, content);
        strcpy(s.dds->szDataFile, data.c_str());
        VerbatimFileName(s.dds);
        HistoryFileName(nullptr, s.dds);
        BoxHost host;
        EXPECT_EQ(DataOpen(nullptr, s.dds), 0);
    }
    ~DataRun() { DataClose(nullptr, s.dds, 0); }
    std::string Scan() {
        EXPECT_EQ(SerialScanMain(nullptr, s.dds, 1), 0);
        std::string report = s.dds->szScanReport[0] ? ReadBytes(s.dds->szScanReport) : "";
        if (s.dds->szScanReport[0]) DeleteFileA(s.dds->szScanReport);
        return report;
    }
    int Save(int64_t serial) {
        s.NewKey(serial);
        s.Set(recio::ValuesFor(serial));
        EXPECT_EQ(PackRecord(nullptr, s.dds), 0);
        return WriteRecord(nullptr, s.dds, SERIAL_FILE_MAIN, 0);
    }
};

} // namespace

// A last line without its end (a write cut short) is reported by the scan with its line and offset and
// left out of the index: it never hides a whole copy of its serial nor passes for a record. The next save
// blanks that line out and ends it instead of gluing itself onto it, so later scans pass it over too.
TEST(DataFileFaults, TornTailIsReportedAndNotGluedTo) {
    auto serials = [](DDS* dds) {
        std::vector<int64_t> out;
        SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
        for (int i = 0; i < dds->nSerialMain; ++i)
            out.push_back(rows[i].nSerial);
        if (rows != nullptr) GlobalUnlock(dds->hglbSerialMain);
        return out;
    };
    {
        // The whole record just before the cut line is not taken for cut: its later copy replaces the
        // earlier one.
        DataRun before("00001abc\r\n00002abc\r\n00001xyz\r\n0000", "torn_before");
        std::string report = before.Scan();
        ASSERT_EQ(before.s.dds->nSerialMain, 2);
        SerialItem* rows = (SerialItem*)GlobalLock(before.s.dds->hglbSerialMain);
        EXPECT_EQ(rows[0].nFirst, 20);
        GlobalUnlock(before.s.dds->hglbSerialMain);
        EXPECT_NE(report.find("Duplicate serial 1 at line 3 - earlier ignored\r\n"), std::string::npos)
            << report;
    }
    struct Case {
        const char* name;
        const char* content;
        std::vector<int64_t> indexed; // by the first scan
        int32_t first2;               // where serial 2's row points (-1: no row)
        int line;                     // the cut line
        const char* blanked;          // the file's first bytes after the save of serial 7
    } cases[] = {
        {"torn copy of a serial on file",
         "00001abc\r\n00002abc\r\n00002x",
         {1, 2},
         10,
         3,
         "00001abc\r\n00002abc\r\n      \r\n"},
        {"torn record of a new serial", "00001abc\r\n00002a", {1}, -1, 2, "00001abc\r\n      \r\n"},
        {"torn line shorter than a serial",
         "00001abc\r\n00002abc\r\n0000",
         {1, 2},
         10,
         3,
         "00001abc\r\n00002abc\r\n    \r\n"},
    };
    for (const Case& c : cases) {
        DataRun r(c.content, "torn_tail");
        std::string report = r.Scan();
        EXPECT_EQ(serials(r.s.dds), c.indexed) << c.name;
        if (c.first2 >= 0) {
            SerialItem* rows = (SerialItem*)GlobalLock(r.s.dds->hglbSerialMain);
            EXPECT_EQ(rows[1].nFirst, c.first2) << c.name;
            GlobalUnlock(r.s.dds->hglbSerialMain);
        }
        const int32_t size = (int32_t)strlen(c.content);
        const int32_t lineAt = (int32_t)std::string(c.content).rfind('\n') + 1;
        const std::string line = "Line " + std::to_string(c.line) + " at offset " + std::to_string(lineAt) +
                                 " has no line end (a write cut short?) - not indexed";
        EXPECT_NE(report.find(line + "\r\n"), std::string::npos) << c.name << "\n" << report;
        std::string first;
        EXPECT_EQ(SerialScanFaults(r.s.dds, &first), 1) << c.name;
        EXPECT_EQ(first, line) << c.name;

        BoxHost host({"O"});
        ASSERT_EQ(r.Save(7), 0) << c.name;
        ASSERT_EQ(host.Count(), 1u) << c.name;
        EXPECT_EQ(host.Text(0).rfind(r.data + "\nOffset " + std::to_string(lineAt) + "\n", 0), 0u)
            << host.Text(0);
        EXPECT_NE(host.Text(0).find("incomplete line"), std::string::npos);
        std::string bytes = ReadBytes(r.data);
        const std::string blanked = c.blanked;
        EXPECT_EQ(bytes.substr(0, blanked.size()), blanked) << c.name;
        EXPECT_EQ(r.s.dds->key.nFirst, size + 2) << c.name;
        EXPECT_EQ(bytes.substr(size + 2, 5), "00007") << c.name;
        // A clean end costs no message and adds no line end.
        BoxHost quiet;
        ASSERT_EQ(r.Save(8), 0);
        EXPECT_EQ(quiet.Count(), 0u);
        EXPECT_EQ(ReadBytes(r.data).substr(0, bytes.size()), bytes);
        EXPECT_EQ(ReadBytes(r.data).substr(bytes.size(), 5), "00008");
        // The next scan finds whole records only: the blanked line is passed over.
        report = r.Scan();
        std::vector<int64_t> after = c.indexed;
        after.push_back(7);
        after.push_back(8);
        EXPECT_EQ(serials(r.s.dds), after) << c.name;
        EXPECT_EQ(SerialScanFaults(r.s.dds, nullptr), 0) << c.name << "\n" << report;
    }
}

// The partial (appointments) file is read in whole records. One cut short is told once by its scan (file
// and the record's offset); the next partial save blanks it out to a whole record, which is passed over,
// and goes into the place after it, so every later record stays in its own place.
TEST(DataFileFaults, PartialFileCutRecordIsFilledOutBeforeTheNextRecord) {
    auto partialList = [](DDS* dds) {
        std::vector<int64_t> out;
        SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
        for (int r = 0; r < dds->nSerialPart; ++r)
            out.push_back(rows[r].nSerial);
        GlobalUnlock(dds->hglbSerialPart);
        return out;
    };
    struct Case {
        const char* name;
        int cut;      // bytes of record 2 left after record 1; -1 none; -2 not records of this size
        bool told;    // the scan tells of an incomplete record at the second place
        bool blanked; // that place is blanked whole (else blanks only follow the end)
        std::vector<int64_t> listed; // after the save and a scan
    } cases[] = {
        {"whole", -1, false, false, {7, 1}},
        {"cut in its line", 8, true, true, {7, 1}},
        {"cut before its LF", -3, true, true, {7, 1}},
        {"ended after the cut", -4, true, true, {7, 1}},
        {"not records of this size", -2, true, false, {7, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataRun r("", "partial_cut");
        DDS* dds = r.s.dds;
        std::string partial = r.dir.Path("Main Partial.asc");
        strcpy(dds->szPartialFile, partial.c_str());
        const int size = PartialRecordSize(dds);
        ASSERT_GT(size, 20);
        auto record = [&](const char* serial) { return serial + std::string(size - 7, 'x') + "\r\n"; };
        std::string start = record("00001");
        if (c.cut == -3)
            start += record("00002").substr(0, size - 1);
        else if (c.cut == -4)
            start += "00002a\r\n";
        else if (c.cut == -2)
            start += "00002a\r\n00003b\r\n";
        else if (c.cut > 0)
            start += record("00002").substr(0, c.cut);
        WriteBytes(partial, start);
        BoxHost host({"O"});
        ASSERT_EQ(PartialFileOpen(nullptr, dds, 1), 0);
        EXPECT_EQ(SerialScanPart(nullptr, dds), 0);
        EXPECT_EQ(SerialScanPart(nullptr, dds), 0);
        EXPECT_EQ(partialList(dds), std::vector<int64_t>{1});
        ASSERT_EQ(host.Count(), c.told ? 1u : 0u);
        if (c.told) {
            std::string head = partial + "\nOffset " + std::to_string(size) + "\n";
            EXPECT_EQ(host.Text(0).rfind(head, 0), 0u) << host.Text(0);
            EXPECT_NE(host.Text(0).find("incomplete record"), std::string::npos);
        }
        r.s.NewKey(7);
        r.s.Set(recio::ValuesFor(7));
        ASSERT_EQ(PackRecord(nullptr, dds), 0);
        ASSERT_EQ(WriteRecord(nullptr, dds, SERIAL_FILE_PARTIAL, 0), 0);
        EXPECT_EQ(host.Count(), c.told ? 1u : 0u) << "told once";
        const int place = c.cut == -1 ? size : 2 * size;
        EXPECT_EQ(dds->key.nFirst, place);
        std::string bytes = ReadBytes(partial);
        ASSERT_EQ((int)bytes.size(), place + size);
        EXPECT_EQ(bytes.substr(0, size), record("00001"));
        if (c.blanked) {
            EXPECT_EQ(bytes.substr(size, size), std::string(size - 2, ' ') + "\r\n");
        } else if (c.cut == -2) {
            EXPECT_EQ(bytes.substr(size, size),
                      "00002a\r\n00003b\r\n" + std::string(size - 18, ' ') + "\r\n");
        }
        EXPECT_EQ(bytes.substr(place, 5), "00007");
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        // The scan passes over the blanked place and finds the new record in its own.
        EXPECT_EQ(SerialScanPart(nullptr, dds), 0);
        EXPECT_EQ(partialList(dds), c.listed);
        EXPECT_EQ(host.Count(), c.told ? 1u : 0u);
        PartialFileClose(nullptr, dds, 0);
    }
}

// A duplicate on the last line names that line, and the faults are counted for the start-up message.
TEST(DataFileFaults, StartupMessageCountsFaultsAndNamesTheReport) {
    DataRun r("00001abc\r\n00002abc\r\n0000X\r\n00002xyz\r\n", "scan_faults");
    ASSERT_EQ(SerialScanMain(nullptr, r.s.dds, 1), 0);
    std::string reportPath = r.s.dds->szScanReport;
    ASSERT_FALSE(reportPath.empty());
    std::string report = ReadBytes(reportPath);
    EXPECT_NE(report.find("Duplicate serial 2 at line 4 - earlier ignored"), std::string::npos) << report;
    BoxHost host({"O"});
    ReportScanFaults(nullptr, r.s.dds);
    ASSERT_EQ(host.Count(), 1u);
    const std::string& text = host.Text(0);
    EXPECT_EQ(text.rfind(r.data +
                             "\nFaults found: 2\nFirst: Faulty serial [0000X] ignored at line 3\nReport: " +
                             reportPath + "\n",
                         0),
              0u)
        << text;
    DeleteFileA(reportPath.c_str());
    // A clean file: no message.
    DataRun clean("00001abc\r\n", "scan_clean");
    clean.Scan();
    BoxHost none;
    ReportScanFaults(nullptr, clean.s.dds);
    EXPECT_EQ(none.Count(), 0u);
}

// The serial number file behind the data file: serials on file are passed over, not issued again.
TEST(SerialIssue, PassesOverSerialsOnFileAndRefusesTooWide) {
    struct Case {
        const char* stored;
        std::vector<int64_t> onFile;
        int width;
        int64_t want;
        const char* fileAfter;
        std::vector<const char*> boxes; // a text each box holds
    } cases[] = {
        {"LastIssuedSerial=4\r\n", {1, 2}, 5, 5, "LastIssuedSerial=5\r\n", {}},
        {"LastIssuedSerial=1\r\n", {1, 2, 3, 5}, 5, 4, "LastIssuedSerial=4\r\n", {"Serial number issued: 4"}},
        {"LastIssuedSerial=99\r\n",
         {},
         2,
         -1,
         "LastIssuedSerial=99\r\n",
         {"Serial number 100 (3 digits), serial field 2 digits wide"}},
        {"LastIssuedSerial=98\r\n", {99}, 2, -1, "LastIssuedSerial=98\r\n", {"serial field 2 digits wide"}},
        {"LastIssuedSerial=abc\r\n",
         {1},
         5,
         -1,
         "LastIssuedSerial=abc\r\n",
         {"does not hold a serial number"}},
        {"LastIssuedSerial=9223372036854775806\r\n",
         {9223372036854775807LL},
         0,
         -1,
         "LastIssuedSerial=9223372036854775806\r\n",
         {"highest serial number"}},
    };
    for (const Case& c : cases) {
        recio::Session s(true, false);
        ScratchDir dir("serial_issue_checked");
        std::string path = dir.Path("s.zsn");
        WriteBytes(path, c.stored);
        lpads->nSerialWidth = c.width;
        for (int64_t serial : c.onFile) {
            s.dds->key = SerialItem{};
            s.dds->key.nSerial = serial;
            s.dds->key.nFirst = 0;
            s.dds->key.nLast = 9;
            ASSERT_EQ(SerialListUpdate(nullptr, s.dds), 0);
        }
        VovevDef* def = &s.dds->vovev;
        def->nSerialMethod = SERIAL_ISSUE;
        strcpy(def->szSerialFile, path.c_str());
        ASSERT_EQ(SerialFileOpen(nullptr, def, 0, 1), 0);
        std::vector<std::string> replies(c.boxes.size(), "O");
        BoxHost host(replies);
        EXPECT_EQ(SerialIssueNext(nullptr, s.dds), c.want) << c.stored;
        ASSERT_EQ(host.Count(), c.boxes.size()) << c.stored;
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(host.Text(i).rfind(path, 0), 0u) << host.Text(i);
            EXPECT_NE(host.Text(i).find(c.boxes[i]), std::string::npos) << host.Text(i);
        }
        SerialFileClose(nullptr, def, 0);
        EXPECT_EQ(ReadBytes(path), c.fileAfter) << c.stored;
    }
}

TEST(ProjectFiles, OneFileNamedTwiceIsRefused) {
    ScratchDir dir("same_file");
    WriteBytes(dir.Path("Demo.zif"), "x");
    WriteBytes(dir.Path("Demo.zdf"), "x");
    WriteBytes(dir.Path("Demo.asc"), "");
    WriteBytes(dir.Path("Demo.zsn"), "LastIssuedSerial=0\r\n");
    auto def = [&](const char* data, const char* serial) {
        VovevDef d = {};
        strcpy(d.szVovevPath, dir.Path("Demo.zif").c_str());
        strcpy(d.szQuestionnaire, dir.Path("Demo.zdf").c_str());
        strcpy(d.szDataFile, data);
        strcpy(d.szSerialFile, serial);
        return d;
    };
    std::string asc = dir.Path("Demo.asc"), zsn = dir.Path("Demo.zsn");
    // Another spelling of the same path still names the same file.
    std::string other = dir.Dir() + "\\.\\DEMO.zdf";
    struct Case {
        std::string data, serial;
        const char* first;
        const char* second;
    } cases[] = {
        {asc, zsn, nullptr, nullptr},
        {dir.Path("Demo.zdf"), zsn, "QuestionnaireFile=", "VovevDataFile="},
        {other, zsn, "QuestionnaireFile=", "VovevDataFile="},
        {asc, asc, "VovevDataFile=", "SerialNumberFile="},
        {dir.Path("Demo.zif"), zsn, "Input definition", "VovevDataFile="},
        {dir.Path("New.asc"), dir.Path("new.ASC"), "VovevDataFile=", "SerialNumberFile="},
    };
    for (const Case& c : cases) {
        VovevDef d = def(c.data.c_str(), c.serial.c_str());
        BoxHost host({"O"});
        EXPECT_EQ(ProjectFilesDistinct(nullptr, &d), c.first ? -1 : 0) << c.data;
        ASSERT_EQ(host.Count(), c.first ? 1u : 0u) << c.data;
        if (c.first) {
            EXPECT_NE(host.Text(0).find(std::string(c.first) + " "), std::string::npos) << host.Text(0);
            EXPECT_NE(host.Text(0).find(std::string(c.second) + " "), std::string::npos) << host.Text(0);
            EXPECT_NE(host.Text(0).find("same file"), std::string::npos);
        }
    }
}

TEST(ProjectFiles, RebuildLeftoverIsReportedAndKept) {
    ScratchDir dir("rebuild_left");
    std::string data = dir.Path("Main.asc");
    WriteBytes(data, "00001abc\r\n");
    {
        BoxHost host;
        EXPECT_EQ(RebuildLeftoverCheck(nullptr, data.c_str()), 0);
        EXPECT_EQ(host.Count(), 0u);
    }
    WriteBytes(data + ".rebuild", "0000");
    BoxHost host({"O"});
    EXPECT_EQ(RebuildLeftoverCheck(nullptr, data.c_str()), 1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0).rfind(data + ".rebuild\nData file in use: " + data + "\n", 0), 0u) << host.Text(0);
    EXPECT_EQ(ReadBytes(data + ".rebuild"), "0000");
    EXPECT_EQ(ReadBytes(data), "00001abc\r\n");
}

// The scan shows its progress in the rebuild box: its task, then "All Done"; a box it opened itself
// is gone when it returns.
TEST(DataFileFaults, ScanShowsItsProgressBox) {
    DataRun r("00001abc\r\n00002abc\r\n", "scan_box");
    ASSERT_EQ(hwndRebuild, nullptr);
    ASSERT_EQ(SerialScanMain(nullptr, r.s.dds, 1), 0);
    EXPECT_EQ(hwndRebuild, nullptr);
    // Inside a box already open (a rebuild), the scan names its task there and leaves the box open.
    int opened = RebuildBoxOpen(nullptr, "Rebuilding data file");
    ASSERT_NE(hwndRebuild, nullptr);
    EXPECT_TRUE(IsWindowVisible(hwndRebuild));
    ASSERT_EQ(SerialScanMain(nullptr, r.s.dds, 1), 0);
    ASSERT_NE(hwndRebuild, nullptr);
    char task[128] = "", stage[128] = "";
    GetDlgItemTextA(hwndRebuild, 124, task, sizeof task);
    GetDlgItemTextA(hwndRebuild, 135, stage, sizeof stage);
    EXPECT_STREQ(task, "Scanning data file for serial numbers");
    EXPECT_STREQ(stage, "All Done");
    RebuildBoxClose(opened);
}

// Insert-file merge: scan and copy passes with their report, duplicates skipped or given new serials in
// DATACHANGEBOX, faulty lines reported; the merged records read back equal.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "fixtures/recio/session_fixture.h"
#include "datawindow/modes.h"
#include "questionnaire/project.h"
#include "datawindow/serial_change.h"
#include "records/insert_merge.h"
#include "records/record_io.h"
#include "records/serial_index.h"
#include "records/serial_scan.h"
#include "records_lists_ids.h"
#include "support/box_host.h"
#include "support/scratch.h"

namespace {

struct MergeSession {
    recio::Session s;
    ScratchDir dir;
    std::string data, insert;
    MergeSession(bool ascii, bool cards, const char* name) : s(ascii, cards), dir(name) {
        strcpy(lpads->szStartDir, dir.Dir().c_str());
        projset.szJobNumber[0] = 0;
        data = dir.Path(ascii ? "Main.asc" : "Main.cba");
        insert = dir.Path(ascii ? "Insert.asc" : "Insert.cba");
        strcpy(s.dds->szInsertFile, insert.c_str());
    }
    ~MergeSession() { Close(); }
    void Close() {
        if (s.dds->hDataFile != INVALID_HANDLE_VALUE) CloseHandle(s.dds->hDataFile);
        s.dds->hDataFile = INVALID_HANDLE_VALUE;
    }
    void Open(const std::string& path) {
        Close();
        strcpy(s.dds->szDataFile, path.c_str());
        s.dds->hDataFile = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    }
    // Writes records (serial, values of another serial) to a file through the record writer.
    void Write(const std::string& path, std::vector<std::pair<int64_t, int64_t>> records) {
        Open(path);
        for (auto [serial, values] : records) {
            s.NewKey(serial);
            s.Set(recio::ValuesFor(values));
            ASSERT_EQ(PackRecord(nullptr, s.dds), 0);
            ASSERT_EQ(WriteRecord(nullptr, s.dds, SERIAL_FILE_MAIN, 0), 0);
        }
        Close();
    }
    // Opens the data file and builds its serial index.
    void OpenData() {
        Open(data);
        ASSERT_EQ(SerialScanMain(nullptr, s.dds, 1), 0);
        if (s.dds->szScanReport[0]) DeleteFileA(s.dds->szScanReport);
    }
    std::string Report() const { return ReadBytes(s.dds->szInsertReport); }
    // Every record of the index with the serial whose values it holds.
    std::string Contents() {
        std::string out;
        SerialItem* rows = (SerialItem*)GlobalLock(s.dds->hglbSerialMain);
        std::vector<SerialItem> copy(rows, rows + s.dds->nSerialMain);
        GlobalUnlock(s.dds->hglbSerialMain);
        for (const SerialItem& row : copy) {
            s.dds->key = row;
            s.Set(recio::Values());
            out += std::to_string(row.nSerial);
            if (ReadRecord(nullptr, s.dds, SERIAL_FILE_MAIN) != 0) {
                out += "=unreadable ";
                continue;
            }
            UnpackRecord(nullptr, s.dds);
            recio::Values v = s.Get();
            int64_t from = -1;
            for (int64_t k = 1; k < 200 && from < 0; ++k)
                if (recio::ValuesFor(k) == v) from = k;
            out += "=" + std::to_string(from) + " ";
        }
        return out;
    }
};

std::string Show(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

// Runs the copy pass while another thread answers DATACHANGEBOX.
int CopyWithDialog(DDS* dds, const std::function<void(HWND)>& drive) {
    std::thread driver([&] {
        for (int i = 0; i < 6000; ++i) {
            HWND box = FindWindowA("#32770", "ZARPO - change serial number");
            if (box != nullptr && IsWindowVisible(box)) {
                drive(box);
                return;
            }
            Sleep(10);
        }
    });
    int result = InsertDataFile(nullptr, dds, 12);
    driver.join();
    return result;
}

std::string EditText(HWND box) {
    char text[64] = "";
    GetDlgItemTextA(box, IDC_CHANGE_SERIAL, text, sizeof text);
    return text;
}

void Press(HWND box, int id) {
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(box, id));
}

} // namespace

// Records 1, 2, 3 on file; the insert file holds 2 (another record), 4, 5, a faulty serial and a
// blank line. Scan counts and copy without new serials.
TEST(InsertMerge, ScanThenCopyReportsNewDuplicateAndFaultyRecords) {
    MergeSession m(true, false, "insert_plain");
    m.Write(m.data, {{1, 1}, {2, 2}, {3, 3}});
    m.Write(m.insert, {{4, 4}, {2, 102}, {5, 5}});
    // A faulty serial and a blank line between the records.
    std::string bytes = ReadBytes(m.insert);
    size_t second = bytes.find("\r\n") + 2;
    bytes.insert(second, "12x45" + std::string(20, 'z') + "\r\n" + std::string(30, ' ') + "\r\n");
    WriteBytes(m.insert, bytes);
    m.OpenData();
    DDS* dds = m.s.dds;
    ASSERT_EQ(dds->nSerialMain, 3);

    BoxHost host;
    ASSERT_EQ(InsertDataFile(nullptr, dds, 11), 0);
    EXPECT_EQ(dds->nInsertRecords, 3);
    EXPECT_EQ(dds->nInsertDuplicates, 1);
    EXPECT_EQ(dds->nSerialMain, 3); // the scan writes nothing
    std::string scan = m.Report();
    printf("--- scan report ---\n%s\n", Show(scan).c_str());
    EXPECT_EQ(scan, m.insert + "\r\n\r\n"
                               "Faulty serial [12x45] ignored at line 2\r\n"
                               "Duplicate serial 00002\r\n"
                               "\r\nRecords on insert file 3\r\n"
                               "\r\nDuplicate serial numbers 1\r\n");
    DeleteFileA(dds->szInsertReport);

    dds->bInsertNewSerial = 0;
    ASSERT_EQ(InsertDataFile(nullptr, dds, 12), 0);
    EXPECT_EQ(host.Count(), 0u);
    EXPECT_EQ(dds->nInsertCopied, 2);
    EXPECT_EQ(dds->nInsertIgnored, 1);
    std::string copy = m.Report();
    printf("--- copy report ---\n%s\n", Show(copy).c_str());
    EXPECT_EQ(copy, m.insert + "\r\n\r\n"
                               "Faulty serial [12x45] ignored at line 2\r\n"
                               "Duplicate serial 00002 ignored\r\n"
                               "\r\nRecords copied from insert file 2\r\n"
                               "\r\nDuplicate serial numbers ignored 1\r\n");
    // The index grew by the two new records; every record reads back as written, 2 kept its own.
    EXPECT_EQ(dds->nSerialMain, 5);
    EXPECT_EQ(dds->nHighSerial, 5);
    std::string contents = m.Contents();
    printf("serial=values: %s\n", contents.c_str());
    EXPECT_EQ(contents, "1=1 2=2 3=3 4=4 5=5 ");
    // A fresh scan of the file finds the same.
    m.OpenData();
    EXPECT_EQ(m.Contents(), "1=1 2=2 3=3 4=4 5=5 ");
    DeleteFileA(dds->szInsertReport);
}

// A duplicate given a serial that is on file is refused with message 402 and the next free serial is
// proposed; the record is written under it. A second duplicate is cancelled and so ignored.
TEST(InsertMerge, DuplicateGetsANewSerialInTheChangeDialog) {
    MergeSession m(true, false, "insert_newserial");
    m.Write(m.data, {{1, 1}, {2, 2}, {7, 7}});
    m.Write(m.insert, {{2, 102}, {7, 107}, {9, 9}});
    m.OpenData();
    DDS* dds = m.s.dds;
    dds->bInsertNewSerial = 1;
    dds->pfnNewSerial = AskNewSerial;
    BoxHost host({"O"});
    std::string proposed, shown, secondShown;
    int dialogs = 0;
    int result = CopyWithDialog(dds, [&](HWND box) {
        ++dialogs;
        char text[64] = "";
        GetDlgItemTextA(box, IDC_CHANGE_CURRENT, text, sizeof text);
        shown = text;
        SetDlgItemTextA(box, IDC_CHANGE_SERIAL, "7");
        Press(box, IDOK); // 7 is on file: message 402, 8 proposed
        proposed = EditText(box);
        Press(box, IDOK);
        // The second duplicate's dialog: cancelled.
        for (int i = 0; i < 6000; ++i) {
            HWND next = FindWindowA("#32770", "ZARPO - change serial number");
            if (next != nullptr && next != box && IsWindowVisible(next)) {
                ++dialogs;
                GetDlgItemTextA(next, IDC_CHANGE_CURRENT, text, sizeof text);
                secondShown = text;
                Press(next, IDCANCEL);
                return;
            }
            Sleep(10);
        }
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(shown, "2");
    EXPECT_EQ(secondShown, "7");
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0).rfind("Serial number 7", 0), 0u) << host.Text(0);
    EXPECT_NE(host.Text(0).find("already present in the data file"), std::string::npos);
    EXPECT_EQ(proposed, "8");
    std::string copy = m.Report();
    printf("--- copy report ---\n%s\n", Show(copy).c_str());
    EXPECT_EQ(copy, m.insert + "\r\n\r\n"
                               "Duplicate serial 00002 replaced by 8\r\n"
                               "Duplicate serial 00007 ignored\r\n"
                               "\r\nRecords copied from insert file 2\r\n"
                               "\r\nDuplicate serial numbers ignored 1\r\n");
    EXPECT_EQ(m.Contents(), "1=1 2=2 7=7 8=102 9=9 ");
    DeleteFileA(dds->szInsertReport);
}

// Card layout: a record without its needed card 1, card 1 given twice (the later one counts), a
// faulty card number; in long-record layout one serial on two lines makes two records.
TEST(InsertMerge, CardChecksAndRepeatedSerialLines) {
    {
        MergeSession m(true, true, "insert_cards");
        m.Write(m.data, {{1, 1}});
        m.Write(m.insert, {{3, 3}, {4, 4}, {6, 6}});
        std::string bytes = ReadBytes(m.insert);
        // Lines: 3/1 3/2 4/1 4/2 6/1 6/2, each 80 columns.
        std::vector<std::string> lines;
        for (size_t at = 0; at < bytes.size();) {
            size_t end = bytes.find("\r\n", at) + 2;
            lines.push_back(bytes.substr(at, end - at));
            at = end;
        }
        ASSERT_EQ(lines.size(), 6u);
        std::string faulty = lines[4];
        faulty.replace(5, 2, "07");
        std::string older = lines[2];
        older.replace(19, 2, "99"); // an earlier copy of card 1 of record 4: replaced by the later one
        WriteBytes(m.insert, lines[1] + older + lines[2] + lines[3] + faulty + lines[5]);
        m.OpenData();
        DDS* dds = m.s.dds;
        BoxHost host;
        ASSERT_EQ(InsertDataFile(nullptr, dds, 12), 0);
        std::string copy = m.Report();
        printf("--- card copy report ---\n%s\n", Show(copy).c_str());
        EXPECT_EQ(copy, m.insert + "\r\n\r\n"
                                   "Serial 00003 at line 1 is missing card 1\r\n"
                                   "Duplicate card 1 for serial 00004 at line 3 - previous ignored\r\n"
                                   "Faulty card 7 for serial 00006 ignored at line 5\r\n"
                                   "Serial 00006 at line 6 is missing card 1\r\n"
                                   "\r\nRecords copied from insert file 3\r\n"
                                   "\r\nDuplicate serial numbers ignored 0\r\n");
        EXPECT_EQ(dds->nSerialMain, 4);
        // Record 4 holds the later card 1; 3 and 6 have only their card 2 values.
        std::string contents = m.Contents();
        printf("serial=values: %s\n", contents.c_str());
        EXPECT_EQ(contents.substr(0, 8), "1=1 3=-1");
        EXPECT_NE(contents.find("4=4 "), std::string::npos);
        DeleteFileA(dds->szInsertReport);
    }
    {
        MergeSession m(true, false, "insert_repeat");
        m.Write(m.data, {{1, 1}});
        m.Write(m.insert, {{5, 5}, {5, 105}});
        m.OpenData();
        DDS* dds = m.s.dds;
        BoxHost host;
        ASSERT_EQ(InsertDataFile(nullptr, dds, 11), 0);
        EXPECT_EQ(dds->nInsertRecords, 2);
        EXPECT_EQ(dds->nInsertDuplicates, 0);
        DeleteFileA(dds->szInsertReport);
        ASSERT_EQ(InsertDataFile(nullptr, dds, 12), 0);
        EXPECT_EQ(dds->nInsertCopied, 1);
        EXPECT_EQ(dds->nInsertIgnored, 1);
        EXPECT_EQ(m.Contents(), "1=1 5=5 ");
        DeleteFileA(dds->szInsertReport);
    }
}

TEST(InsertMerge, EmptyOrMissingInsertFile) {
    MergeSession m(true, false, "insert_empty");
    m.Write(m.data, {{1, 1}});
    WriteBytes(m.insert, "");
    m.OpenData();
    DDS* dds = m.s.dds;
    {
        BoxHost host({"O"});
        strcpy(dds->szInsertReport, "old");
        EXPECT_EQ(InsertDataFile(nullptr, dds, 11), 0);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("completely empty"), std::string::npos);
        EXPECT_EQ(dds->szInsertReport[0], 0);
    }
    {
        DeleteFileA(m.insert.c_str());
        BoxHost host({"C"});
        EXPECT_EQ(InsertDataFile(nullptr, dds, 11), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("Unable to open the file"), std::string::npos);
    }
}

namespace {

// Runs DATACHANGEBOX for the current record while another thread drives it.
INT_PTR RunChange(DDS* dds, const std::function<void(HWND)>& drive) {
    std::thread driver([&] {
        for (int i = 0; i < 6000; ++i) {
            HWND box = FindWindowA("#32770", "ZARPO - change serial number");
            if (box != nullptr && IsWindowVisible(box)) {
                drive(box);
                return;
            }
            Sleep(10);
        }
    });
    INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), "DATACHANGEBOX", nullptr, DataChange, (LPARAM)dds);
    driver.join();
    return result;
}

} // namespace

// The Change serial command on a stored record: rewritten in its place under the new serial, the index
// row stays where it was, the highest serial rises. In input mode only the key changes.
TEST(SerialChange, StoredRecordRewrittenInPlaceInputModeOnlyChangesTheKey) {
    MergeSession m(true, false, "serial_change");
    m.Write(m.data, {{3, 3}, {5, 5}, {9, 9}});
    m.OpenData();
    DDS* dds = m.s.dds;
    std::string before = ReadBytes(m.data);
    SerialIndexSelect(nullptr, dds, 1);
    dds->nSerialRow = 1;
    SerialItem old = dds->key;
    ASSERT_EQ(ReadRecord(nullptr, dds, SERIAL_FILE_MAIN), 0);
    UnpackRecord(nullptr, dds);
    m.s.Set(m.s.Get()); // as the window's entry logic leaves a shown record: every value set
    dds->bInput = 0;
    SetVovevMode(nullptr, dds, 4);

    {
        // Typed text is kept to the serial width; OK with the serial unchanged gives -1 without a write.
        BoxHost host;
        std::string cut;
        INT_PTR result = RunChange(dds, [&](HWND box) {
            SetDlgItemTextA(box, IDC_CHANGE_SERIAL, "123456");
            cut = EditText(box);
            SetDlgItemTextA(box, IDC_CHANGE_SERIAL, "5");
            Press(box, IDOK);
        });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(cut, "12345");
        EXPECT_EQ(host.Count(), 0u);
        EXPECT_EQ(ReadBytes(m.data), before);
    }
    BoxHost host;
    INT_PTR result = RunChange(dds, [&](HWND box) {
        SetDlgItemTextA(box, IDC_CHANGE_SERIAL, "12");
        Press(box, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dds->nMode, 4);
    EXPECT_EQ(dds->nHighSerial, 12);
    EXPECT_EQ(dds->key.nFirst, old.nFirst);
    EXPECT_EQ(dds->key.nLast, old.nLast);
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
    std::string order;
    for (int r = 0; r < dds->nSerialMain; ++r)
        order += std::to_string(rows[r].nSerial) + " ";
    GlobalUnlock(dds->hglbSerialMain);
    EXPECT_EQ(order, "3 12 9 ");
    EXPECT_EQ(m.Contents(), "3=3 12=5 9=9 ");
    EXPECT_EQ(ReadBytes(m.data).size(), before.size());

    // Input mode: the key takes the new serial; nothing is written.
    std::string now = ReadBytes(m.data);
    memset(&dds->key, 0, sizeof dds->key);
    dds->key.nSerial = 13;
    dds->key.nFileKind = SERIAL_FILE_MAIN;
    SetVovevMode(nullptr, dds, 2);
    result = RunChange(dds, [&](HWND box) {
        SetDlgItemTextA(box, IDC_CHANGE_SERIAL, "40");
        Press(box, IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dds->key.nSerial, 40);
    EXPECT_EQ(ReadBytes(m.data), now);
    EXPECT_EQ(host.Count(), 0u);
}

// Every data layout: the copied records read back equal to what was keyed into the insert file.
TEST(InsertMerge, EveryLayoutCopiesRecordsThatReadBackEqual) {
    struct Layout {
        bool ascii, cards;
        const char* name;
    } layouts[] = {{true, false, "ASCII long record"},
                   {true, true, "ASCII cards"},
                   {false, false, "column-binary long record"},
                   {false, true, "column-binary cards"}};
    for (const Layout& l : layouts) {
        MergeSession m(l.ascii, l.cards, "insert_layouts");
        m.Write(m.data, {{2, 2}});
        m.Write(m.insert, {{11, 11}, {2, 102}, {7, 7}});
        m.OpenData();
        DDS* dds = m.s.dds;
        BoxHost host;
        ASSERT_EQ(InsertDataFile(nullptr, dds, 11), 0) << l.name;
        EXPECT_EQ(dds->nInsertRecords, 3) << l.name;
        EXPECT_EQ(dds->nInsertDuplicates, 1) << l.name;
        DeleteFileA(dds->szInsertReport);
        ASSERT_EQ(InsertDataFile(nullptr, dds, 12), 0) << l.name;
        EXPECT_EQ(dds->nInsertCopied, 2) << l.name;
        EXPECT_EQ(m.Contents(), "2=2 7=7 11=11 ") << l.name;
        m.OpenData();
        EXPECT_EQ(m.Contents(), "2=2 7=7 11=11 ") << l.name;
        EXPECT_EQ(host.Count(), 0u) << l.name;
        DeleteFileA(dds->szInsertReport);
    }
}

// Several insert files in one command share the report the command keeps open.
TEST(InsertMerge, SharedReportOfSeveralFiles) {
    MergeSession m(true, false, "insert_shared");
    m.Write(m.data, {{1, 1}});
    m.Write(m.insert, {{3, 3}});
    std::string second = m.dir.Path("Second.asc");
    m.Write(second, {{1, 101}, {4, 4}});
    m.OpenData();
    DDS* dds = m.s.dds;
    std::string report = m.dir.Path("shared.txt");
    dds->hInsertReport =
        CreateFileA(report.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    strcpy(dds->szInsertReport, report.c_str());
    BoxHost host;
    for (const std::string& file : {m.insert, second}) {
        strcpy(dds->szInsertFile, file.c_str());
        ASSERT_EQ(InsertDataFile(nullptr, dds, 11), 0);
        ASSERT_EQ(InsertDataFile(nullptr, dds, 12), 0);
    }
    CloseHandle(dds->hInsertReport);
    dds->hInsertReport = INVALID_HANDLE_VALUE;
    EXPECT_EQ(std::string(dds->szInsertReport), report);
    std::string text = ReadBytes(report);
    printf("--- shared report ---\n%s\n", Show(text).c_str());
    EXPECT_EQ(
        text,
        "\r\n====================\r\n" + m.insert +
            "\r\n\r\n\r\nRecords on insert file 1\r\n\r\nDuplicate serial numbers 0\r\n"
            "\r\n" +
            m.insert +
            "\r\n\r\n\r\nRecords copied from insert file 1\r\n\r\nDuplicate serial numbers ignored 0\r\n"
            "\r\n====================\r\n" +
            second +
            "\r\n\r\nDuplicate serial 00001\r\n\r\nRecords on insert file 2\r\n\r\nDuplicate serial "
            "numbers 1\r\n"
            "\r\n" +
            second +
            "\r\n\r\nDuplicate serial 00001 ignored\r\n\r\nRecords copied from insert file 1\r\n\r\n"
            "Duplicate serial numbers ignored 1\r\n");
    EXPECT_EQ(m.Contents(), "1=1 3=3 4=4 ");
}

// Copied records with serials among, below and above those on file (and repeats of both) take the
// rows a fresh scan of the merged file gives; the current row is the last record copied.
TEST(InsertMerge, CopiedSerialsTakeTheirRowsAmongTheOthers) {
    MergeSession m(true, false, "insert_rows");
    std::vector<std::pair<int64_t, int64_t>> main;
    for (int64_t s = 10; s <= 100; s += 10)
        main.push_back({s, s / 10});
    m.Write(m.data, main);
    m.Write(m.insert, {{55, 11}, {5, 12}, {105, 13}, {25, 14}, {55, 15}, {20, 16}, {65, 17}});
    m.OpenData();
    DDS* dds = m.s.dds;
    int32_t alloc = dds->nSerialMainAlloc;
    BoxHost host;
    dds->bInsertNewSerial = 0;
    ASSERT_EQ(InsertDataFile(nullptr, dds, 12), 0);
    DeleteFileA(dds->szInsertReport);
    EXPECT_EQ(dds->nInsertCopied, 5);
    EXPECT_EQ(dds->nInsertIgnored, 2);
    EXPECT_EQ(dds->nSerialMain, 15);
    EXPECT_EQ(dds->nListCount, 15);
    EXPECT_EQ(dds->nListPos, 15);
    EXPECT_EQ(dds->nHighSerial, 105);
    EXPECT_EQ(dds->nSerialMainAlloc, SerialIndexCapacity(alloc, 15));
    auto rowsOf = [](DDS* d) {
        SerialItem* p = (SerialItem*)GlobalLock(d->hglbSerialMain);
        std::vector<SerialItem> v(p, p + d->nSerialMain);
        GlobalUnlock(d->hglbSerialMain);
        return v;
    };
    std::vector<SerialItem> merged = rowsOf(dds);
    ASSERT_GE(dds->nSerialRow, 0);
    EXPECT_EQ(merged[dds->nSerialRow].nSerial, 65);
    EXPECT_EQ(m.Contents(),
              "5=12 10=1 20=2 25=14 30=3 40=4 50=5 55=11 60=6 65=17 70=7 80=8 90=9 100=10 105=13 ");
    m.OpenData();
    std::vector<SerialItem> scanned = rowsOf(dds);
    ASSERT_EQ(merged.size(), scanned.size());
    for (size_t i = 0; i < merged.size(); ++i) {
        EXPECT_EQ(merged[i].nSerial, scanned[i].nSerial) << i;
        EXPECT_EQ(merged[i].nFirst, scanned[i].nFirst) << i;
        EXPECT_EQ(merged[i].nLast, scanned[i].nLast) << i;
        EXPECT_EQ(merged[i].bOnList, scanned[i].bOnList) << i;
        EXPECT_EQ(merged[i].nFileKind, scanned[i].nFileKind) << i;
    }
}

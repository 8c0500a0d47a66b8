// Data-file rebuild: sort and compact into a new file under the old name with an archive copy, and the
// original kept under its name when the rebuild cannot finish.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/recio/session_fixture.h"
#include "questionnaire/project.h"
#include "records/data_files.h"
#include "datawindow/data_file_dialogs.h"
#include "records/data_rebuild.h"
#include "records/record_io.h"
#include "records/serial_index.h"
#include "records/serial_scan.h"
#include "support/box_host.h"
#include "support/file_box_again.h"
#include "support/scratch.h"
#include "fixtures/keyed/keyed_session.h"

namespace {

struct RebuildSession {
    recio::Session s;
    ScratchDir dir;
    std::string data;
    RebuildSession(bool ascii, bool cards, const char* name) : s(ascii, cards), dir(name) {
        strcpy(lpads->szStartDir, dir.Dir().c_str());
        projset.szJobNumber[0] = 0;
        data = dir.Path(ascii ? "Main.asc" : "Main.cba");
        WriteBytes(data, "");
        strcpy(s.dds->szDataFile, data.c_str());
        VerbatimFileName(s.dds);
        HistoryFileName(nullptr, s.dds);
        BoxHost host;
        EXPECT_EQ(DataOpen(nullptr, s.dds), 0);
    }
    ~RebuildSession() { DataClose(nullptr, s.dds, 0); }
    SerialItem Save(int64_t serial, int64_t values, SerialItem* old = nullptr) {
        return Save(serial, recio::ValuesFor(values), old);
    }
    SerialItem Save(int64_t serial, const recio::Values& values, SerialItem* old = nullptr) {
        if (old != nullptr)
            s.dds->key = *old;
        else
            s.NewKey(serial);
        s.Set(values);
        EXPECT_EQ(PackRecord(nullptr, s.dds), 0);
        EXPECT_EQ(WriteRecord(nullptr, s.dds, SERIAL_FILE_MAIN, 0), 0);
        return s.dds->key;
    }
    void Scan() {
        ASSERT_EQ(SerialScanMain(nullptr, s.dds, 1), 0);
        if (s.dds->szScanReport[0]) DeleteFileA(s.dds->szScanReport);
    }
    std::vector<SerialItem> Rows() {
        SerialItem* rows = (SerialItem*)GlobalLock(s.dds->hglbSerialMain);
        std::vector<SerialItem> copy(rows, rows + s.dds->nSerialMain);
        GlobalUnlock(s.dds->hglbSerialMain);
        return copy;
    }
    // serial=values of every record on the index, read from the file.
    std::string Contents() {
        std::string out;
        for (const SerialItem& row : Rows()) {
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

std::string Show(const std::string& bytes) {
    std::string out;
    for (char c : bytes)
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n\n") : std::string(1, c);
    return out;
}

// Records saved out of order, one rewritten longer elsewhere (its old lines wiped) and one wiped.
void Keyed(RebuildSession& r) {
    recio::Values few;
    few.single = 1;
    SerialItem nine = r.Save(9, few);
    r.Save(3, 3);
    r.Save(5, 5);
    r.Save(12, 12);
    SerialItem moved = r.Save(9, 19, &nine); // longer: appended, old range blanked
    EXPECT_NE(moved.nFirst, nine.nFirst);
    (void)moved;
}

} // namespace

TEST(DataRebuild, SortAndCompactDropsWastedLinesAndKeepsAnArchiveCopy) {
    struct Layout {
        bool ascii, cards;
        const char* name;
    } layouts[] = {{true, false, "ASCII long record"},
                   {true, true, "ASCII cards"},
                   {false, true, "column-binary cards"}};
    for (const Layout& l : layouts) {
        RebuildSession r(l.ascii, l.cards, "rebuild_sort");
        DDS* dds = r.s.dds;
        Keyed(r);
        r.Scan();
        std::string before = ReadBytes(r.data);
        std::string contents = r.Contents();
        EXPECT_EQ(contents, "3=3 5=5 9=19 12=12 ") << l.name;
        if (l.ascii && !l.cards) printf("%s before:\n%s", l.name, Show(before).c_str());

        BoxHost host({"O"});
        ASSERT_EQ(RebuildDataFile(nullptr, dds, 0), 0) << l.name;
        ASSERT_EQ(host.Count(), 1u);
        std::string archive = r.dir.Path(l.ascii ? "Archive\\Main_0001.asc" : "Archive\\Main_0001.cba");
        EXPECT_EQ(host.Text(0).rfind(archive, 0), 0u) << host.Text(0); // message 420 names the copy
        EXPECT_NE(host.Text(0).find("copied to Archive"), std::string::npos);
        EXPECT_EQ(std::string(dds->szDataFile), r.data);
        EXPECT_EQ(dds->hDataFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(dds->hRebuildFile, INVALID_HANDLE_VALUE);
        // The archive copy is the file as it was.
        EXPECT_EQ(ReadBytes(archive), before) << l.name;
        std::string after = ReadBytes(r.data);
        if (l.ascii && !l.cards) printf("%s after:\n%s", l.name, Show(after).c_str());
        EXPECT_LT(after.size(), before.size()) << l.name;

        // The new file: no blank line, records in ascending serial order, each as it was.
        BoxHost open;
        ASSERT_EQ(DataOpen(nullptr, dds), 0);
        r.Scan();
        std::vector<SerialItem> rows = r.Rows();
        ASSERT_EQ(rows.size(), 4u);
        int32_t next = 0;
        for (const SerialItem& row : rows) {
            EXPECT_EQ(row.nFirst, next) << l.name << " serial " << row.nSerial; // back to back
            next = row.nLast + 1;
        }
        EXPECT_EQ(next, (int32_t)after.size());
        EXPECT_EQ(after.find("     \r\n"), std::string::npos) << l.name;
        EXPECT_EQ(r.Contents(), contents) << l.name;
        printf("%s: %zu bytes before, %zu after; records %s\n", l.name, before.size(), after.size(),
               r.Contents().c_str());
    }
}

// A record that cannot be read stops the rebuild: the original data goes back under its own name, the
// operator is told, and the session's data file is the original again - never the incomplete file.
TEST(DataRebuild, FailedRebuildKeepsTheOriginalUnderItsName) {
    RebuildSession r(true, false, "rebuild_fail");
    DDS* dds = r.s.dds;
    Keyed(r);
    r.Scan();
    std::vector<SerialItem> rows = r.Rows();
    // Record 9 is wiped behind the index's back (another copy of the program deleted it).
    SerialItem nine = rows[2];
    ASSERT_EQ(nine.nSerial, 9);
    ASSERT_EQ(WipeRecord(nullptr, dds, &nine), 0);
    std::string before = ReadBytes(r.data);

    BoxHost host({"O", "O", "O"});
    EXPECT_EQ(RebuildDataFile(nullptr, dds, 0), -1);
    ASSERT_EQ(host.Count(), 3u);
    std::string archive = r.dir.Path("Archive\\Main_0001.asc");
    EXPECT_NE(host.Text(0).find("copied to Archive"), std::string::npos);                  // 420
    EXPECT_EQ(host.Text(1).rfind("Serial number 9", 0), 0u) << host.Text(1);               // 442
    EXPECT_NE(host.Text(2).find("original data file is still in use"), std::string::npos); // restored
    EXPECT_NE(host.Text(2).find(r.data), std::string::npos);
    EXPECT_NE(host.Text(2).find(archive), std::string::npos);
    printf("Shown after the failed rebuild:\n%s\n", host.Text(2).c_str());
    // Under the data file's name: the original bytes, not the incomplete new file.
    EXPECT_EQ(ReadBytes(r.data), before);
    EXPECT_EQ(ReadBytes(archive), before);
    EXPECT_EQ(std::string(dds->szDataFile), r.data);
    EXPECT_EQ(dds->bDataOpen, 1);
    ASSERT_NE(dds->hDataFile, INVALID_HANDLE_VALUE);
    // The session goes on with the original: its index still fits the file.
    dds->key = rows[0];
    EXPECT_EQ(ReadRecord(nullptr, dds, SERIAL_FILE_MAIN), 0);
    // A record saved now lands in the original file.
    r.Save(20, 20);
    EXPECT_GT(ReadBytes(r.data).size(), before.size());
    EXPECT_EQ(ReadBytes(archive), before);
}

namespace {

// Q2 is asked of adults only.
const char* kCleanMaster = "C Q [Clean] Clean\n"
                           "C L 80\n"
                           "C S 1L5\n"
                           "C U D     AQ E S F      \n"
                           "Q B\nQ [Q1] Age group\nT S\nL 10L0\nR Child\nR Adult\nQ E\n"
                           "F B\nF [ADULT] Adult\nY Q1/2\nF E\n"
                           "Q B\nQ [Q2] Works\nB [ADULT]\nT S\nL 12L0\nR Yes\nR No\nQ E\n"
                           "Q B\nQ [Q3] Pets\nT I\nL 15L3\nQ E\n"
                           "Z \n";

} // namespace

// Clean, sort and compact: every record goes through the entry logic, so an answer whose filter no
// longer passes is blanked in every record; the others stay.
TEST(DataRebuild, CleanBlanksAnswersWhoseFilterFails) {
    keyed::Session k("rebuild_clean", kCleanMaster);
    DDS* dds = k.dds;
    VerbatimFileName(dds);
    HistoryFileName(nullptr, dds);
    struct Record {
        int64_t serial;
        int q1, q2, q3;
        int q2After;
    } records[] = {{4, 1, 1, 7, 0}, {2, 2, 1, 5, 1}, {6, 1, 2, 0, 0}, {3, 2, 2, 9, 2}};
    for (const Record& r : records) {
        k.Code("Q1", r.q1);
        k.Code("Q2", r.q2);
        if (r.q3) k.Integer("Q3", r.q3);
        k.Save(r.serial);
    }
    k.Scan();
    ASSERT_EQ(dds->nSerialMain, 4);
    std::string before = ReadBytes(k.data);
    printf("before:\n%s", Show(before).c_str());
    {
        BoxHost host({"O", "O"});
        ASSERT_EQ(RebuildDataFile(nullptr, dds, 1), 0);
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_NE(host.Text(0).find("remove all stray codes"), std::string::npos); // question 421
        EXPECT_EQ(host.Seen()[0].type & 0xF, (unsigned)MB_OKCANCEL);
    }
    std::string after = ReadBytes(k.data);
    printf("after:\n%s", Show(after).c_str());
    EXPECT_EQ(ReadBytes(k.dir.Path("Archive\\Keyed_0001.asc")), before);
    BoxHost host;
    ASSERT_EQ(DataOpen(nullptr, dds), 0);
    k.Scan();
    ASSERT_EQ(dds->nSerialMain, 4);
    for (int row = 0; row < 4; ++row) {
        SerialIndexSelect(nullptr, dds, row);
        ASSERT_EQ(ReadRecord(nullptr, dds, SERIAL_FILE_MAIN), 0);
        UnpackRecord(nullptr, dds);
        const Record* want = nullptr;
        for (const Record& r : records)
            if (r.serial == dds->key.nSerial) want = &r;
        ASSERT_NE(want, nullptr);
        int32_t q1, q2;
        int64_t q3;
        memcpy(&q1, k.Slot("Q1"), 4);
        memcpy(&q2, k.Slot("Q2"), 4);
        memcpy(&q3, k.Slot("Q3"), 8);
        EXPECT_EQ(q1, want->q1) << want->serial;
        EXPECT_EQ(q2, want->q2After) << want->serial;
        EXPECT_EQ(q3, want->q3 ? want->q3 : MISSING_INT64) << want->serial;
    }
    // Cancel at question 421 leaves everything as it was.
    DataClose(nullptr, dds, 0);
    std::string now = ReadBytes(k.data);
    BoxHost cancel({"C"});
    EXPECT_EQ(RebuildDataFile(nullptr, dds, 1), -1);
    EXPECT_EQ(ReadBytes(k.data), now);
    EXPECT_FALSE(FileThere(k.dir.Path("Archive\\Keyed_0002.asc")));
}

namespace {

// Types a name into the save box from a timer while it runs modally, and presses OK; again while the
// box stays up idle (a box still setting itself up under load may drop the first).
struct SaveBoxDriver {
    static std::string name;
    static FileBoxAgain pressed;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (pressed.Waiting()) return;
        HWND box = FindOwnDialog("Save ZARPO Data file");
        if (box == nullptr || !IsWindowVisible(box) || name.empty()) return;
        pressed.Press(box, name);
    }
    UINT_PTR timer;
    explicit SaveBoxDriver(const std::string& typed) {
        name = typed;
        pressed.Forget();
        timer = SetTimer(nullptr, 0, 100, Tick);
    }
    ~SaveBoxDriver() {
        KillTimer(nullptr, timer);
        pressed.Forget();
    }
};
std::string SaveBoxDriver::name;
FileBoxAgain SaveBoxDriver::pressed;

} // namespace

// Write the listed records to a new file: only list members, in serial order; the data file stays.
TEST(DataRebuild, ListedRecordsToANamedFile) {
    RebuildSession r(true, false, "rebuild_list");
    DDS* dds = r.s.dds;
    lpads->cSwitch[6] = 'A';
    Keyed(r);
    r.Scan();
    std::string before = ReadBytes(r.data);
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
    rows[0].bOnList = 0; // 3
    rows[2].bOnList = 0; // 9
    GlobalUnlock(dds->hglbSerialMain);
    dds->nListCount = 2;
    std::string listed = r.dir.Path("Listed.asc");
    {
        BoxHost host;
        SaveBoxDriver driver(listed);
        ASSERT_EQ(RebuildDataFile(nullptr, dds, 2), 0);
        EXPECT_EQ(host.Count(), 0u);
    }
    EXPECT_EQ(ReadBytes(r.data), before);
    EXPECT_EQ(std::string(dds->szDataFile), r.data);
    std::string out = ReadBytes(listed);
    printf("listed records:\n%s", Show(out).c_str());
    ASSERT_EQ(out.size(), 2u * 62);
    EXPECT_EQ(out.substr(0, 5), "00005");
    EXPECT_EQ(out.substr(62, 5), "00012");

    // An empty list makes an empty file.
    rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
    for (int i = 0; i < dds->nSerialMain; ++i)
        rows[i].bOnList = 0;
    GlobalUnlock(dds->hglbSerialMain);
    dds->nListCount = 0;
    std::string empty = r.dir.Path("None.asc");
    BoxHost host;
    SaveBoxDriver driver(empty);
    ASSERT_EQ(RebuildDataFile(nullptr, dds, 2), 0);
    EXPECT_TRUE(FileThere(empty));
    EXPECT_EQ(ReadBytes(empty), "");
}

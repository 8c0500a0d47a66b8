// Data listings (serial positions, missing serials, record contents in words) and the list filter.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "routing/conditions_eval.h"
#include "routing/entry_order.h"
#include "datawindow/window_state.h"
#include "fixtures/recio/session_fixture.h"
#include "records/data_files.h"
#include "datawindow/modes.h"
#include "datawindow/data_listings.h"
#include "records/items.h"
#include "records/record_io.h"
#include "records/serial_index.h"
#include "records/serial_scan.h"
#include "records/setup.h"
#include "records_lists_ids.h"
#include "fixtures/keyed/keyed_session.h"
#include "records_support.h"

namespace {

// Index rows of the serials (as a scan would leave them) without a data file.
void IndexOf(DDS* dds, const std::vector<int64_t>& serials) {
    for (size_t i = 0; i < serials.size(); ++i) {
        memset(&dds->key, 0, sizeof dds->key);
        dds->key.nSerial = serials[i];
        dds->key.nFirst = (int32_t)i * 62;
        dds->key.nLast = (int32_t)i * 62 + 61;
        ASSERT_EQ(SerialListUpdate(nullptr, dds), 0);
    }
}

// Runs a listing and gives the view file's text; the file is then shown (message 256 here: no viewer).
std::string Listed(const ScratchDir& dir, const std::function<void()>& list) {
    DeleteFileA(dir.Path("view001.txt").c_str());
    BoxHost host({"O"});
    list();
    EXPECT_EQ(host.Count(), 1u);
    return ReadBytes(dir.Path("view001.txt"));
}

} // namespace

TEST(DataListings, SerialPositionsAndMissingSerials) {
    recio::Session s(true, false);
    ScratchDir dir("listings_serials");
    strcpy(lpads->szStartDir, dir.Dir().c_str());
    DDS* dds = s.dds;
    struct Case {
        std::vector<int64_t> serials;
        const char* missing;
    } cases[] = {
        {{1, 2, 5, 9, 10},
         "Records on file 5\r\n\r\nLowest serial 1\r\n\r\nMissing serial 3 through 4\r\nMissing serial 6 "
         "through "
         "8\r\n\r\nHighest serial 10"},
        {{1, 3}, "Records on file 2\r\n\r\nLowest serial 1\r\n\r\nMissing serial 2\r\n\r\nHighest serial 3"},
        {{7}, "Records on file 1\r\n\r\nLowest serial 7\r\n\r\n\r\nHighest serial 7"},
        {{}, "Records on file 0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SerialIndexReset(nullptr, dds);
        IndexOf(dds, c.serials);
        EXPECT_EQ(Listed(dir, [&] { ViewMissingSerials(nullptr, dds); }), c.missing);
    }
    SerialIndexReset(nullptr, dds);
    IndexOf(dds, {4, 8});
    std::string positions = Listed(dir, [&] { ViewSerialPositions(nullptr, dds); });
    printf("%s", positions.c_str());
    EXPECT_EQ(positions,
              "Records on file 2\r\n\r\nSerial 4 at bytes 0 to 61\r\nSerial 8 at bytes 62 to 123\r\n");
    SerialIndexReset(nullptr, dds);
    EXPECT_EQ(Listed(dir, [&] { ViewSerialPositions(nullptr, dds); }), "Records on file 0\r\n\r\n");
}

namespace {

// Columns: serial 1-5, Q1 10, Q2 11-13, Q3 20-22, Q4 24-31, ZZZSEQ 32-35, ZZZPRI 36, Encrypt_Key 40-69.
const char* kMaster = "C Q [Lists] Listings\n"
                      "C L 80\n"
                      "C S 1L5\n"
                      "C U D     AQ E S F      \n"
                      "Q B\nQ [Q1] Colour\nT S\nL 10L0\nR Red\nR Blue\nR Green\nQ E\n"
                      "Q B\nQ [Q2] Pets\nT M\nL 11L0\nR Cat\nR Dog\nR Fish\nQ E\n"
                      "Q B\nQ [Q3] Age\nT I\nL 20L3\nQ E\n"
                      "Q B\nQ [Q4] Name\nT C\nL 24L8\nQ E\n"
                      "Q B\nQ [ZZZSEQ] Sequence\nT I\nL 32L4\nQ E\n"
                      "Q B\nQ [ZZZPRI] Priority\nT S\nL 36L0\nR One\nR Two\nQ E\n"
                      "Q B\nQ [Encrypt_Key] Key\nT C\nL 40L30\nQ E\n"
                      "Z \n";

struct ListSession : keyed::Session {
    explicit ListSession(const char* name) : keyed::Session(name, kMaster) {}
    // Serial 1 answered in full with its key; 2 with system entries only; 3 another colour.
    void ThreeRecords() {
        Clear();
        Code("Q1", 2);
        Multi("Q2", {1, 3});
        Integer("Q3", 42);
        Text("Q4", "Ann");
        Integer("ZZZSEQ", 7);
        Text("Encrypt_Key", "SECRETKEY0123456789ABCDEF");
        Save(1);
        Integer("ZZZSEQ", 8);
        Save(2);
        Code("Q1", 3);
        Code("ZZZPRI", 2);
        Save(3);
        Scan();
    }
};

} // namespace

// Record contents in words; the encryption key's value is never listed; system entries outside view
// and update mode only when they are among those always listed.
TEST(DataListings, RecordContentsInWordsWithoutTheKey) {
    ListSession l("listings_contents");
    l.ThreeRecords();
    DDS* dds = l.dds;
    ASSERT_EQ(dds->nSerialMain, 3);
    std::string all = Listed(l.dir, [&] { ViewRecordContents(nullptr, dds, 2); });
    printf("--- input mode, all records ---\n%s\n", all.c_str());
    EXPECT_EQ(all.find("SECRETKEY"), std::string::npos);
    EXPECT_NE(all.find("Encrypt_KeyNOT SHOWN\r\n"), std::string::npos);
    EXPECT_NE(all.find("\r\nSerial number 1\r\nQ1       "), std::string::npos);
    EXPECT_NE(all.find("Blue\r\nQ2       "), std::string::npos);
    EXPECT_NE(all.find("Cat\r\n         "), std::string::npos); // second response on a line of its own
    EXPECT_NE(all.find("Fish\r\nQ3       42\r\nQ4       Ann\r\n"), std::string::npos);
    EXPECT_EQ(all.find("ZZZSEQ"), std::string::npos);
    EXPECT_NE(all.find("\r\nSerial number 2\r\n{no data for this serial}\r\n"), std::string::npos);
    EXPECT_NE(all.find("\r\nSerial number 3\r\nQ1       "), std::string::npos);
    EXPECT_NE(all.find("ZZZPRI   "), std::string::npos);

    // View mode: every set system entry, still without the key's value.
    SetVovevMode(nullptr, dds, 5);
    std::string view = Listed(l.dir, [&] { ViewRecordContents(nullptr, dds, 2); });
    printf("--- view mode ---\n%s\n", view.c_str());
    EXPECT_NE(view.find("\r\nSerial number 2\r\nZZZSEQ   8\r\n"), std::string::npos);
    EXPECT_EQ(view.find("SECRETKEY"), std::string::npos);

    // The list only, and the current record's values as they are now.
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
    rows[0].bOnList = 0;
    rows[2].bOnList = 0;
    GlobalUnlock(dds->hglbSerialMain);
    dds->nListCount = 1;
    std::string list = Listed(l.dir, [&] { ViewRecordContents(nullptr, dds, 1); });
    EXPECT_EQ(list, "\r\nSerial number 2\r\nZZZSEQ   8\r\n");
    l.Clear();
    dds->key.nSerial = 44;
    l.Integer("Q3", 9);
    l.Text("Encrypt_Key", "ANOTHERKEY0123456789ABCDE");
    std::string current = Listed(l.dir, [&] { ViewRecordContents(nullptr, dds, 0); });
    EXPECT_EQ(current, "\r\nSerial number 44\r\nQ3       9\r\nEncrypt_KeyNOT SHOWN\r\n");
}

namespace {

// Runs DATAFILTERBOX while another thread drives it; gives the dialog's result.
INT_PTR RunFilter(DDS* dds, const std::function<void(HWND)>& drive) {
    std::thread driver([&] {
        for (int i = 0; i < 6000; ++i) {
            HWND box = FindWindowA("#32770", "ZARPO - make a list of questionnaires");
            if (box != nullptr && IsWindowVisible(box)) {
                drive(box);
                return;
            }
            Sleep(10);
        }
    });
    INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), "DATAFILTERBOX", nullptr, DataFilter, (LPARAM)dds);
    driver.join();
    return result;
}

void Press(HWND box, int id) {
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(box, id));
}

std::string Item(HWND box, int id) {
    char text[600] = "";
    GetDlgItemTextA(box, id, text, sizeof text);
    return text;
}

std::string Members(DDS* dds) {
    std::string out;
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
    for (int r = 0; r < dds->nSerialMain; ++r)
        if (rows[r].bOnList) out += std::to_string(rows[r].nSerial) + " ";
    GlobalUnlock(dds->hglbSerialMain);
    return out;
}

} // namespace

TEST(ListFilter, ReplaceAddAndTakeOffByCondition) {
    ListSession l("listings_filter");
    l.ThreeRecords();
    DDS* dds = l.dds;
    RoutingOf(dds)->nMoveKind = MOVE_SERIAL_LIST;
    struct Step {
        int option;
        const char* condition;
        const char* members;
        const char* count;
    } steps[] = {
        {IDC_FILTER_REPLACE, "Q1/2", "1 ", "1"},
        {IDC_FILTER_ADD, "Q1 / 3", "1 3 ", "2"}, // blanks go
        {IDC_FILTER_REMOVE, "Q1/2", "3 ", "1"},
        {IDC_FILTER_REMOVE, "Q3/=99", "3 ", "1"}, // nothing satisfies it: the list stays
    };
    BoxHost host;
    std::string words, typed, countShown;
    INT_PTR result = RunFilter(dds, [&](HWND box) {
        countShown = Item(box, IDC_FILTER_COUNT);
        for (const Step& s : steps) {
            SendMessageA(GetDlgItem(box, IDC_FILTER_CONDITION), WM_SETTEXT, 0, (LPARAM)s.condition);
            CheckRadioButton(box, IDC_FILTER_REPLACE, IDC_FILTER_REMOVE, s.option);
            Press(box, IDC_FILTER_PRODUCE);
            std::string got = Members(dds);
            EXPECT_EQ(got, s.members) << s.condition;
            EXPECT_EQ(Item(box, IDC_FILTER_COUNT), s.count) << s.condition;
        }
        typed = Item(box, IDC_FILTER_CONDITION);
        words = Item(box, IDC_FILTER_WORDS);
        Press(box, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(countShown, "3");
    EXPECT_EQ(typed, "Q3/=99");
    printf("condition %s: %s\n", typed.c_str(), words.c_str());
    EXPECT_STREQ(dds->szListFilter, "Q3/=99");
    EXPECT_EQ(std::string(dds->szListFilterWords), words);
    EXPECT_EQ(dds->nListCount, 1);
    EXPECT_EQ(dds->key.nSerial, 3); // the first member is the current record
    EXPECT_EQ(host.Count(), 0u);

    // Replace with a condition no record meets: message 415. Escape puts the whole file back.
    BoxHost none({"O"});
    result = RunFilter(dds, [&](HWND box) {
        EXPECT_EQ(Item(box, IDC_FILTER_CONDITION), "Q3/=99"); // kept from the last use
        Press(box, IDC_FILTER_PRODUCE);
        EXPECT_EQ(Item(box, IDC_FILTER_COUNT), "0");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(box, IDC_FILTER_REMOVE)));
        Press(box, IDCANCEL);
    });
    EXPECT_EQ(result, -1);
    ASSERT_EQ(none.Count(), 1u);
    EXPECT_NE(none.Text(0).find("Could not find any records"), std::string::npos);
    EXPECT_EQ(Members(dds), "1 2 3 ");
    EXPECT_EQ(dds->nListCount, 3);
    EXPECT_EQ(dds->key.nSerial, 1);
}

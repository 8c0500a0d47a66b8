// Master-file reader: control-section rules and messages, faulty entries, automatic locations, keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/project.h"
#include "questionnaire_support.h"
#include "support/box_host.h"

namespace {

// Feeds short master files to the reader and checks the settings, entries and messages that come
// out. Load writes the text to a scratch folder, points the project at it, sets up the planned
// answers and runs MasterFileLoad; the tests then look at lpads, projset and the index. Where
// response details matter, a test passes the index record's nLineOffset to EntryReadIn and
// afterwards frees the storage it got with EntryStorageFree. The globals outlive a test, so the
// fixture resets them on both sides, and FreshStore also runs between loads whose results must not
// mix.
class Reader : public ::testing::Test {
  protected:
    void SetUp() override { FreshStore(); }
    void TearDown() override { FreshStore(); }

    // Loads a master file made of the lines; the boxes are answered with the replies.
    void Load(const std::string& text, std::vector<std::string> replies = {}) {
        host_.reset();
        dir_.reset(); // the old folder goes before the new one of the same name is made
        dir_ = std::make_unique<QuestDir>("reader");
        std::string path = dir_->Path("R.zdf");
        PutFile(path, text);
        UseProject(path);
        host_ = std::make_unique<BoxHost>(replies);
        // A failed ASSERT leaves just this helper; the calling test runs on after it.
        ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    }
    std::unique_ptr<QuestDir> dir_;
    std::unique_ptr<BoxHost> host_;
};

// Each control line alone: the message it shows (0 none) and what it leaves in the settings.
TEST_F(Reader, ControlSectionLinesAndTheirMessages) {
    // Each row is a file of one control line plus the end line. value is a lambda without
    // captures, so it fits a plain function pointer and reads the setting after the load. A
    // message does not always mean the value is dropped: "1234" falls back to 1234567890, but
    // "1234567891" is reported and kept. Switches left blank can be filled in: "DL" comes out with
    // B at index 6 and M at index 11.
    struct Case {
        const char* line;
        const char* message; // text expected in the one box, or nullptr for none
        std::string (*value)();
        const char* want;
    } cases[] = {
        {"C O 0123456789XV", nullptr, [] { return std::string(lpads->szCodeOrder); }, "0123456789XV"},
        {"C O 1234", "code order is faulty", [] { return std::string(lpads->szCodeOrder); }, "1234567890"},
        {"C O 1234567891", "code order is faulty", [] { return std::string(lpads->szCodeOrder); },
         "1234567891"},
        {"C R 12", "Faulty card number", [] { return std::to_string(lpads->nCardType[11]); }, "0"},
        {"C R 0", "Faulty card number", [] { return std::to_string(lpads->nCardType[0]); }, "0"},
        {"C V 2031.0", "created with the above version", [] { return std::string(lpads->szProjectVersion); },
         "31.0"},
        {"C V 25.0", nullptr, [] { return std::string(lpads->szProjectVersion); }, "25.0"},
        {"C V vIMPO", "vIMP\n", [] { return std::string(lpads->szProjectVersion); }, "vIMPO"},
        {"S P W 1200", "Faulty page width", [] { return std::to_string(lpads->nPage[PAGE_W]); }, "78"},
        {"S P G 3", nullptr, [] { return std::to_string(lpads->nPage[PAGE_G]); }, "3"},
        {"S P N 7", nullptr, [] { return std::to_string(lpads->nPage[PAGE_N]); }, "0"},
        {"C U DL", nullptr, [] { return std::string(lpads->cSwitch, 20); }, "DL    B    M        "},
        {"C U   MDT A", nullptr, [] { return std::string(lpads->cSwitch, 20); }, "   DT A    S        "},
        {"C S 1L25", "Faulty serial number width", [] { return std::to_string(lpads->nSerialWidth); }, "0"},
        {"C S 32000L5", "Faulty location for the serial", [] { return std::to_string(lpads->nSerialWidth); },
         "5"},
        {"C C 6L4", "Faulty card number width", [] { return std::to_string(lpads->nCardWidth); }, "0"},
        {"C L 400000", "Faulty record length", [] { return std::to_string(lpads->nRecordLength); }, "80"},
        {"C T P 5", "PDS wait time", [] { return std::to_string(projset.nDiallerWait); }, "90"},
        {"C T M 241", "Faulty record length", [] { return std::to_string(projset.nTimeSpan); }, "0"},
        {"C D ", "not recognised", [] { return std::string(lpads->szLastDataFile); }, ""},
        {"C Z nonsense", "not recognised", [] { return std::string(); }, ""},
    };
    for (const Case& c : cases) {
        FreshStore();
        Load(std::string(c.line) + "\r\nZ \r\n", {"O"});
        if (c.message == nullptr) {
            EXPECT_EQ(host_->Count(), 0u) << c.line;
        } else {
            ASSERT_EQ(host_->Count(), 1u) << c.line;
            EXPECT_NE(host_->Text(0).find(c.message), std::string::npos) << c.line << ": " << host_->Text(0);
        }
        EXPECT_EQ(c.value(), c.want) << c.line;
        host_.reset();
    }
}

TEST_F(Reader, DuplicateSettingsAndTheTenUnknownLinesLimit) {
    std::string text = "C J [A] One\r\nC J [B] Two\r\n";
    for (int i = 0; i < 12; ++i)
        text += "C Z " + std::to_string(i) + "\r\n";
    // One duplicate and twelve unknown lines are 13 faults but only 11 boxes: 1 for the duplicate
    // and 10 for unknown lines. The other two pass in silence, and the load still succeeds.
    Load(text + "Z \r\n", std::vector<std::string>(11, "O"));
    ASSERT_EQ(host_->Count(), 11u);
    EXPECT_NE(host_->Text(0).find("Duplicate setting"), std::string::npos);
    EXPECT_STREQ(projset.szJobNumber, "B"); // the later line wins
}

TEST_F(Reader, ControlSectionAloneLoadsNoEntries) {
    std::string text = "C Q [R] Title\r\nC O 1234567890\r\n";
    Load(text + "Z \r\n");
    EXPECT_EQ(nEntries, 0);
    // The end line is not counted: the two control lines give 15 + 16 = 31 bytes.
    EXPECT_EQ(lpads->nZWFLength, (int32_t)text.size());
    EXPECT_EQ(host_->Count(), 0u);
}

TEST_F(Reader, AFaultyEntryIsSkippedAndTheNextKeepsItsPlace) {
    Load("C O 1234567890\r\nQ B\r\nQ [Q1] One\r\nT I\r\nL 10L2\r\nQ E\r\n"
         "F B\r\nT H\r\nY Q1=1\r\nF E\r\n" // no "F [" line: faulty
         "Q B\r\nQ [Q3] Three\r\nT I\r\nL 12L2\r\nQ E\r\nZ \r\n");
    ASSERT_EQ(nEntries, 2);
    EDS e{};
    EntryGetByNumber(1, &e);
    EXPECT_STREQ(e.szName, "Q3");
    EXPECT_EQ(host_->Count(), 0u);
}

TEST_F(Reader, EntryCutShortAndUnknownLines) {
    Load(
        "C O 1234567890\r\nQ B\r\nQ [Q1] One\r\nT S\r\nL 10L0\r\nW odd line\r\nW second odd line\r\nR Yes\r\n"
        "F B\r\nF [F1] Filter\r\nY Q1/1\r\nF E\r\nZ \r\n",
        {"O", "O"});
    // Q1 has no "Q E" line; the "F B" that follows ends it, and both entries are kept. Of its two
    // unknown lines only the first is reported, which leaves one box for that and one for the
    // missing end.
    ASSERT_EQ(nEntries, 2);
    ASSERT_EQ(host_->Count(), 2u);
    EXPECT_NE(host_->Text(0).find("W odd line\nThe above entry line was not recognised"), std::string::npos);
    EXPECT_NE(host_->Text(1).find("Q1\nUnexpected end of entry"), std::string::npos);
}

TEST_F(Reader, EntryWithoutANameIsNamedByItsLine) {
    Load("C O 1234567890\r\nQ B\r\nQ [] How old are you?\r\nT I\r\nL 10L2\r\nQ E\r\n"
         "V B\r\nV [ ] Computed\r\nT I\r\nV E\r\nQ B\r\nQ [Q3] Three\r\nT I\r\nL 12L2\r\nQ E\r\nZ \r\n",
         {"O", "O"});
    ASSERT_EQ(host_->Count(), 2u);
    EXPECT_NE(host_->Text(0).find("Q [] How old are you?\nAn entry name must be 1 to 30 characters"),
              std::string::npos)
        << host_->Text(0);
    EXPECT_NE(host_->Text(1).find("V [ ] Computed\n"), std::string::npos) << host_->Text(1);
    // Both nameless entries are reported yet keep their places, so Q3 is entry 2. A name of one
    // blank counts as empty.
    ASSERT_EQ(nEntries, 3);
    EDS e{};
    EntryGetByNumber(2, &e);
    EXPECT_STREQ(e.szName, "Q3");
}

TEST_F(Reader, AutomaticLocationsKeysAndRejectCategories) {
    // Data type B (column binary), one long record: punches 1, 2, ... in the question's column,
    // the next column after the last code-order character; flag U takes no punch and no key.
    std::string responses;
    for (int i = 1; i <= 12; ++i)
        responses += "R Answer " + std::to_string(i) + (i == 2 ? "\r\nT U" : "") + "\r\n";
    Load("C O 1234567890\r\nC U      B    S\r\nQ B\r\nQ [Q1] One\r\nT S\r\nL 20L0\r\n" + responses +
             "R Reject one\r\nT R\r\nR Reject two\r\nT R\r\nQ E\r\nZ \r\n",
         {"O", "O"});
    ASSERT_EQ(host_->Count(), 1u);
    EXPECT_NE(host_->Text(0).find("Q1\nMore than one reject category"), std::string::npos);
    ASSERT_EQ(nEntries, 1); // still loaded
    EDS index{};
    EntryGetByNumber(0, &index);
    EDS w{};
    int32_t pos = index.nLineOffset;
    ASSERT_EQ(EntryReadIn(nullptr, SOURCE_ZWF, nullptr, &pos, &w, &index, 1), 0);
    EXPECT_EQ(host_->Count(), 2u); // every reading of the entry reports it
    // Ten of the eleven punched answers fill column 20. Answer 3 gets punch 2 since answer 2 took
    // none, answer 11 gets punch 10, and answer 12 starts column 21 at punch 1.
    RDS* r = (RDS*)GlobalLock(w.hglbRDS);
    EXPECT_EQ(r[0].nColumn, 20);
    EXPECT_EQ(r[0].nPunch, 1);
    EXPECT_EQ(r[1].nPunch, 0); // flag U
    EXPECT_EQ(r[2].nPunch, 2);
    EXPECT_EQ(r[10].nColumn, 20);
    EXPECT_EQ(r[10].nPunch, 10);
    EXPECT_EQ(r[11].nColumn, 21);
    EXPECT_EQ(r[11].nPunch, 1);
    EXPECT_STREQ(r[0].szKey, "01");
    EXPECT_STREQ(r[1].szKey, "");
    // Keys follow the answer's place in the list, not its punch: answer 3 has punch 2 but key 03.
    EXPECT_STREQ(r[2].szKey, "03");
    GlobalUnlock(w.hglbRDS);
    EntryStorageFree(nullptr, &w);
}

TEST_F(Reader, AsciiMultipleTakesAColumnPerResponse) {
    Load("C O 1234567890\r\nQ B\r\nQ [Q1] One\r\nT M\r\nL 30L0\r\nR A\r\nR B\r\nR C\r\nQ E\r\nZ \r\n");
    EDS index{};
    EntryGetByNumber(0, &index);
    EDS w{};
    int32_t pos = index.nLineOffset;
    ASSERT_EQ(EntryReadIn(nullptr, SOURCE_ZWF, nullptr, &pos, &w, &index, 1), 0);
    RDS* r = (RDS*)GlobalLock(w.hglbRDS);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].nColumn, 30 + i);
        EXPECT_EQ(r[i].nPunch, 1);
    }
    GlobalUnlock(w.hglbRDS);
    EntryStorageFree(nullptr, &w);
    EXPECT_EQ(host_->Count(), 0u);
}

TEST_F(Reader, CardLayoutSkipsTheSerialField) {
    lpads->cSwitch[11] = 'M';
    lpads->nSerialLocation = 1;
    lpads->nSerialWidth = 5;
    lpads->nCardLocation = 0;
    lpads->nCardWidth = 0;
    lpads->nRecordLength = 80;
    // Both values go in as the last place used and come back as the next one. Punch 10 is the end
    // of the ten-character code order, so column 200 leads to 201, which is then moved past the
    // serial field.
    int32_t col = 200, punch = 10;
    NextResponseLocation(KIND_QUESTION, VTYPE_SINGLE, &col, &punch);
    EXPECT_EQ(col, 206); // 201 lies in the serial field (columns 1 to 5 of each card)
    EXPECT_EQ(punch, 1);
    col = 180;
    punch = 10;
    NextResponseLocation(KIND_QUESTION, VTYPE_SINGLE, &col, &punch);
    EXPECT_EQ(col, 206); // past the card length: column 1 of the next card, then past the serial
}

TEST_F(Reader, ReReadingAChangedEntryShows128AndStillReturnsIt) {
    Load("C O 1234567890\r\nQ B\r\nQ [Q1] One\r\nT I\r\nL 10L2\r\nQ E\r\nZ \r\n", {"O", "O"});
    EDS index{};
    EntryGetByNumber(0, &index);
    // Only the test's own record is altered. EntryReadIn checks what it reads against this record,
    // so the mismatch brings the message under the old name, yet w still receives Q1 and the
    // result is 0.
    index.nKind = KIND_FILTER;
    lstrcpynA(index.szName, "OLD", NAME_SIZE);
    EDS w{};
    int32_t pos = index.nLineOffset;
    EXPECT_EQ(EntryReadIn(nullptr, SOURCE_ZWF, nullptr, &pos, &w, &index, 1), 0);
    EXPECT_STREQ(w.szName, "Q1");
    ASSERT_GE(host_->Count(), 1u);
    EXPECT_NE(host_->Text(0).find("OLD\nUnable to load the above entry"), std::string::npos);
    EntryStorageFree(nullptr, &w);
}

TEST_F(Reader, UnmarkedAndUtf16FilesReadTheSame) {
    std::string text =
        "C Q [R] Caf\xE9\r\nC O 1234567890\r\nQ B\r\nQ [Q1] One\r\nT I\r\nL 10L2\r\nQ E\r\nZ \r\n";
    Load(text);
    std::string plain = DumpIndexAndDetails() + DumpSettings();
    // The same text as UTF-16 with its mark.
    std::string u16 = "\xFF\xFE";
    // Each byte goes through the system code page, because the accented letter's UTF-16 value
    // depends on it, and is stored low byte first to match the FF FE mark.
    for (unsigned char c : text) {
        wchar_t w = 0;
        MultiByteToWideChar(CP_ACP, 0, (const char*)&c, 1, &w, 1);
        u16 += (char)(w & 0xFF);
        u16 += (char)(w >> 8);
    }
    FreshStore();
    Load(u16);
    EXPECT_EQ(DumpIndexAndDetails() + DumpSettings(), plain);
    EXPECT_EQ(nEncodingFound, 2);
}

// The field readers' results: the text with its trailing blanks cut, then zero bytes to the field's end
// over whatever the field held. Checked alone, after a load, and from a box the load shows.
std::string FieldReadersFaults() {
    // Faults are gathered as text instead of being asserted here, so the same checks can run
    // inside a message box callback and be judged later. An empty string means that all passed.
    std::string faults;
    auto field = [&](const char* what, const std::vector<char>& f, const std::string& want) {
        // The whole field is compared, so an x left behind the text counts as a fault.
        std::vector<char> expect(f.size(), 0);
        std::copy(want.begin(), want.end(), expect.begin());
        if (f != expect) faults += std::string(what) + " gave \"" + std::string(f.data()) + "\"; ";
    };
    struct Case {
        const char* text;
        int size;
        const char* want;
    };
    // The size includes the closing zero byte: 6 leaves room for "abcde". The cut comes before the
    // trimming, so with size 7 the text "abcd  efgh" first loses its end and then the two blanks,
    // which leaves "abcd".
    for (const Case& c :
         {Case{"Some text  ", 20, "Some text"}, Case{"   ", 8, ""}, Case{"", 8, ""},
          Case{"abcdefghij", 6, "abcde"}, Case{"abcd  efgh", 7, "abcd"},
          Case{"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC ", 16, "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"}}) {
        std::vector<char> f((size_t)c.size, 'x');
        CopyFieldTrimmed(c.text, f.data(), c.size);
        field(c.text, f, c.want);
    }
    struct Named {
        const char* text;
        const char* name;
        const char* rest;
        int rc;
    };
    // A blank before the name stays and the blanks after it go. A name longer than 30 characters
    // is cut, and the text after the bracket is still found. On failure both fields must be
    // cleared, not left as they were.
    for (const Named& c :
         {Named{"[Q1] Question text  ", "Q1", "Question text", 0}, Named{"[ Q2  ]", " Q2", "", 0},
          Named{"no bracket", "", "", -1}, Named{"[open only", "", "", -1},
          Named{"[ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789] Long", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "Long",
                0}}) {
        std::vector<char> name(NAME_SIZE, 'x'), rest(TEXT_SIZE, 'x');
        if (ParseBracketedName(c.text, name.data(), NAME_SIZE, rest.data(), TEXT_SIZE) != c.rc)
            faults += std::string(c.text) + ": result; ";
        field(c.text, name, c.name);
        field(c.text, rest, c.rest);
    }
    for (const Named& c : {Named{"12 Label text ", "", "Label text", 12}, Named{"7", "", "", 7}}) {
        std::vector<char> f(TEXT_SIZE, 'x');
        int32_t n = -1;
        ParseNumberAndText(c.text, &n, f.data(), TEXT_SIZE);
        if (n != c.rc) faults += std::string(c.text) + ": number; ";
        field(c.text, f, c.rest);
    }
    return faults;
}

// Global because the callback captures nothing and needs a place to leave its result.
std::string g_faultsInBox;

TEST_F(Reader, FieldReadersCutTheTextAndClearTheRestOfTheField) {
    EXPECT_EQ(FieldReadersFaults(), "");
    g_faultsInBox = "no box";
    SetHostCallbacks(nullptr, [](const char*, UINT) {
        // Runs the field readers in the middle of a load. After the answer O the load goes on, and
        // the entry count checked afterwards shows whether it was disturbed.
        g_faultsInBox = FieldReadersFaults();
        return "O";
    });
    // An unknown line in an entry: its box is shown in the middle of the load's reading.
    Load("C Q [R] R\r\nC O 1234567890\r\nQ B\r\nQ [Q1] One\r\nW what is this\r\nT I\r\nL 10L2\r\nQ E\r\nZ "
         "\r\n");
    // The callback stays installed until it is replaced, so the test host goes back in before
    // other tests run.
    InstallTestHost();
    EXPECT_EQ(g_faultsInBox, "");
    EXPECT_EQ(nEntries, 1);
    EXPECT_EQ(FieldReadersFaults(), "");
}

} // namespace

/*
 * Checks what leaves the program: command lines for a started program, web addresses with values
 * filled in, and pictures read from files. The string functions are tested alone, the command
 * lines by splitting them again as Windows does. ProcessRecordTest then goes the whole way: it
 * runs a real child program from a scratch directory and reads the arguments that the child wrote
 * to a file. The fixture changes global settings and the environment, so it saves the old settings
 * first and puts them back afterwards. BoxHost records the message boxes, so that tests can count
 * and read them.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "datawindow/outside_program.h"
#include "datawindow/window_state.h"
#include "questionnaire/project.h"
#include "routing/routing_support.h"
#include "support/box_host.h"
#include "support/scratch.h"

namespace {

// The arguments a program started with this command line reads back.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    // A line never has more wide characters than bytes, so its byte count plus one for the
    // terminator is enough. The length of -1 makes the conversion include that terminator.
    std::vector<wchar_t> wide(line.size() + 1);
    MultiByteToWideChar(CP_ACP, 0, line.c_str(), -1, wide.data(), (int)wide.size());
    int n = 0;
    // The first argument is split by simpler rules, without backslash escapes, so callers put a
    // program name in front. An empty line gives the path of the running program and not an empty
    // list.
    LPWSTR* args = CommandLineToArgvW(wide.data(), &n);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        char text[1000];
        WideCharToMultiByte(CP_ACP, 0, args[i], -1, text, sizeof text, nullptr, nullptr);
        out.push_back(text);
    }
    // The array and its strings are one block, so a single LocalFree releases both, and it has to
    // come after the strings are copied.
    LocalFree(args);
    return out;
}

} // namespace

TEST(OutsideProgram, EveryArgumentIsQuotedAndReadsBackUnchanged) {
    const char* cases[] = {
        "plain",          "two words", "",          "tab\there", "say \"hi\"",     "ends in \\",
        "C:\\dir with\\", "a\\\\\"b",  "& | > < ^", "%PATH%",    "x\" && calc \"",
    };
    // The empty string is among the cases because it has to stay an argument of its own, as a pair
    // of quotes, and not vanish between its neighbours.
    for (const char* arg : cases) {
        std::string quoted = QuoteArgument(arg);
        EXPECT_EQ(quoted.front(), '"') << arg;
        EXPECT_EQ(quoted.back(), '"') << arg;
        // The program name first, as a started program sees its command line.
        std::vector<std::string> back = SplitCommandLine("prog.exe " + quoted + " next");
        // The word after the argument reveals a quote that does not close. A backslash right
        // before the closing quote would escape it unless doubled, and "next" would become part of
        // the argument, leaving two instead of three.
        ASSERT_EQ(back.size(), 3u) << quoted;
        EXPECT_EQ(back[1], arg) << quoted;
        EXPECT_EQ(back[2], "next") << quoted;
    }
}

TEST(OutsideProgram, CommandLineCarriesSerialEntryAndTelephoneAsSeparateArguments) {
    struct Case {
        const char* entry;
        const char* telephone;
        std::vector<std::string> want;
    } cases[] = {
        {"Q1", "0123 456 789", {"ProcessRecordX.exe", "42", "Q1", "0123456789"}},
        {"Q1", "", {"ProcessRecordX.exe", "42", "Q1", "0"}},
        {"Q1", " \t ", {"ProcessRecordX.exe", "42", "Q1", "0"}},
        // Names and numbers that would split or run on as one argument without quoting.
        {"Q 1", "1 & del x", {"ProcessRecordX.exe", "42", "Q 1", "1&delx"}},
        {"Q1", "5\" x \"6", {"ProcessRecordX.exe", "42", "Q1", "5\" x \"6"}},
    };
    // Entry names keep their blanks, while telephone numbers lose blanks and tabs, except between
    // double quotes: "1 & del x" becomes "1&delx", but the blanks around the quoted x stay. A
    // number with nothing left is passed as 0, so the program gets the same count of arguments.
    for (const Case& c : cases) {
        std::string line = ProcessRecordCommandLine("ProcessRecordX.exe", 42, c.entry, c.telephone);
        EXPECT_EQ(SplitCommandLine(line), c.want) << line;
    }
    // The serial number lies outside the 32-bit range, so a narrower type on the way would change
    // it.
    EXPECT_EQ(ProcessRecordCommandLine("P.exe", -9000000000LL, "E", "7"),
              "\"P.exe\" \"-9000000000\" \"E\" \"7\"");
}

TEST(OutsideProgram, AddressValuesArePercentEncodedAsUtf8) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"Abc-1.2_3~", "Abc-1.2_3~"},         {"a b", "a%20b"},       {"x&admin=1", "x%26admin%3D1"},
        {"?#/:@%+", "%3F%23%2F%3A%40%25%2B"}, {"\xC3\xA9", "%C3%A9"}, {"", ""},
    };
    // Letters, digits and - . _ ~ stay as they are. Other bytes become a percent sign and two
    // capital hex digits, so = (3D) gives %3D and the two bytes of one accented letter give two
    // escapes.
    for (const Case& c : cases)
        EXPECT_EQ(PercentEncode(c.in), c.want) << c.in;
}

TEST(OutsideProgram, OnlyWebAddressesAreOpened) {
    struct Case {
        const char* address;
        bool web;
    } cases[] = {
        {"http://example.com/a?b=1", true},
        {"HTTPS://example.com", true},
        {"https://", false},
        {"http:///etc", false},
        {"file:///C:/Windows/system32/calc.exe", false},
        {"C:\\Windows\\notepad.exe", false},
        {"\\\\server\\share\\x.exe", false},
        {"javascript:alert(1)", false},
        {"mailto:a@b.c", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
}

// Builds a small questionnaire with a current entry Q1 and serial number 1234, and points the
// program's start directory at a scratch directory. Tests copy the child there under the name that
// ProcessRecord is expected to start.
class ProcessRecordTest : public ::testing::Test {
  protected:
    ScratchDir dir{"process_record"};
    RecordFixture fix;
    DDS* dds = nullptr;
    int q1 = -1, tel = -1, name = -1;
    char savedStart[261] = "";
    char savedTemplate[sizeof projset.szRecordProgram] = "";

    void SetUp() override {
        q1 = fix.Add("Q1", KIND_QUESTION, VALUE_SINGLE, 3);
        name = fix.Add("NAME", KIND_QUESTION, VALUE_TEXT, 20);
        tel = fix.Add("TELNUM", KIND_QUESTION, VALUE_TEXT, 30);
        dds = fix.Build();
        // A row of -1 means that the questionnaire has no such entry. The telephone entry exists
        // but is not assigned, so a test that wants a number must set nTelNumRow[0] itself.
        for (int& r : dds->nSysRow)
            r = -1;
        for (int& r : dds->nTelNumRow)
            r = -1;
        dds->key.nSerial = 1234;
        DataWindowOf(dds)->nCurrentItem = q1;
        DataWindowOf(dds)->bRecordActive = 1;
        strcpy(DataWindowOf(dds)->szCurrentName, "Q1");
        // The global values are saved before they are overwritten, and TearDown copies them back.
        strcpy(savedStart, lpads->szStartDir);
        strcpy(lpads->szStartDir, dir.Dir().c_str());
        strcpy(savedTemplate, projset.szRecordProgram);
        SetEnvironmentVariableA("ZARPO_ARGS_OUT", dir.Path("args.txt").c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableA("ZARPO_ARGS_OUT", nullptr);
        strcpy(lpads->szStartDir, savedStart);
        strcpy(projset.szRecordProgram, savedTemplate);
        DataWindowForget(dds);
    }
    std::vector<std::string> SeenArguments() {
        std::string text = ReadBytes(dir.Path("args.txt"));
        // The line end written after the arguments is not a separator when the line is split, so
        // it would otherwise stick to the last argument.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return SplitCommandLine(text);
    }
};

TEST_F(ProcessRecordTest, RunsTheProgramOfTheCodeWithQuotedArgumentsAndWaits) {
    ASSERT_TRUE(
        CopyFileA(ZARPO_BINARY_DIR "/record_args_child.exe", dir.Path("ProcessRecordB.exe").c_str(), FALSE));
    dds->nTelNumRow[0] = tel;
    // The blanks outside the quotes are dropped and the one inside is kept, so the child must
    // receive 0123"4 5"&x as a single argument.
    fix.Text(tel, "01 23 \"4 5\" & x");
    strcpy(DataWindowOf(dds)->szCurrentName, "Q 1");
    BoxHost host;
    EXPECT_EQ(ProcessRecord(nullptr, dds, "B"), 0);
    // The program has ended when ProcessRecord returns: its arguments are on file.
    std::vector<std::string> want = {"ProcessRecordB.exe", "1234", "Q 1", "0123\"4 5\"&x"};
    EXPECT_EQ(SeenArguments(), want);
    EXPECT_EQ(host.Count(), 0u);
}

TEST_F(ProcessRecordTest, WithoutTelephoneEntryTheLastArgumentIsZero) {
    ASSERT_TRUE(
        CopyFileA(ZARPO_BINARY_DIR "/record_args_child.exe", dir.Path("ProcessRecordA.exe").c_str(), FALSE));
    // Code "A" without an address template runs ProcessRecordA.
    projset.szRecordProgram[0] = 0;
    BoxHost host;
    EXPECT_EQ(ProcessRecord(nullptr, dds, "A"), 0);
    // No telephone row is assigned, so the number is empty and 0 takes its place.
    std::vector<std::string> want = {"ProcessRecordA.exe", "1234", "Q1", "0"};
    EXPECT_EQ(SeenArguments(), want);
}

TEST_F(ProcessRecordTest, AProgramThatCannotStartGivesTwoBoxes) {
    BoxHost host({"O", "O"});
    // No program of this name was copied to the scratch directory. The first box reports the
    // failure and the second gives the program's name without its extension.
    EXPECT_EQ(ProcessRecord(nullptr, dds, "Z"), -1);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_NE(host.Text(0).find("ProcessRecord"), std::string::npos);
    EXPECT_EQ(host.Text(1), "ProcessRecordZ");
}

TEST_F(ProcessRecordTest, AddressValuesAreEncodedAndOtherSchemesRefused) {
    fix.Text(name, "a b&c=d/e");
    // Names in square brackets are replaced by the serial number or by the encoded text of the
    // entry. [x y] matches no entry and is left as it stands, brackets included.
    std::string address =
        RecordAddressBuild(nullptr, dds, "https://survey.example/r?s=[SERIAL]&n=[NAME]&k=[x y]", 1001);
    EXPECT_EQ(address, "https://survey.example/r?s=1234&n=a%20b%26c%3Dd%2Fe&k=[x y]");

    // A value cannot make the address another kind of thing: the scheme is the template's own.
    fix.Text(name, "file:///C:/Windows/notepad.exe");
    EXPECT_FALSE(IsWebAddress(RecordAddressBuild(nullptr, dds, "[NAME]", 1001).c_str()));
    strcpy(projset.szRecordProgram, "[NAME]");
    BoxHost host({"O"});
    // The template is nothing but the value, whose colon and slashes are encoded, so no scheme
    // remains. The address is refused with one box that shows it, and the missing file proves that
    // no program ran instead.
    EXPECT_EQ(ProcessRecord(nullptr, dds, "A"), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("file%3A%2F%2F%2FC%3A"), std::string::npos);
    EXPECT_FALSE(FileThere(dir.Path("args.txt")));

    // The length limit never cuts an escape in half.
    fix.Text(name, "////");
    std::string cut = RecordAddressBuild(nullptr, dds, "http://h/[NAME]", 13);
    EXPECT_EQ(cut, "http://h/%2F");
}

// Upper and lower case count alike and the last extension decides. A name that is just "avi",
// without a dot, is not a clip.
TEST(OutsidePicture, ExtensionsChooseClipOrPicture) {
    EXPECT_TRUE(IsClipPath("C:\\v\\intro.AVI"));
    EXPECT_TRUE(IsClipPath("intro.wmv"));
    EXPECT_FALSE(IsClipPath("intro.bmp"));
    EXPECT_FALSE(IsClipPath("avi"));
    EXPECT_TRUE(IsPicturePath("card.Bmp"));
    EXPECT_FALSE(IsPicturePath("card.bmp.txt"));
}

TEST(OutsidePicture, APictureNeedsTwoGoOnsAndAMissingFileShowsItsText) {
    RecordFixture fix;
    fix.Add("SHOW", KIND_QUESTION, VALUE_DISPLAY, 0);
    DDS* dds = fix.Build();
    HWND hwnd = CreateWindowA("STATIC", "data", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    DataWindowState* w = DataWindowOf(dds);
    w->nCurrentType = VALUE_DISPLAY;

    ScratchDir dir("picture");
    // A 2 x 2 24-bit bitmap.
    std::string bmp("BM", 2);
    // The bytes are appended in memory order, which on Windows is the low byte first, as the
    // bitmap format requires.
    auto put32 = [&](uint32_t v) { bmp.append((const char*)&v, 4); };
    auto put16 = [&](uint16_t v) { bmp.append((const char*)&v, 2); };
    // The file is 70 bytes: 14 and 40 of headers, then the pixels from offset 54. A row of two
    // pixels has 6 bytes and is padded to 8, so two rows make 16.
    put32(14 + 40 + 16), put16(0), put16(0), put32(54);
    put32(40), put32(2), put32(2), put16(1), put16(24), put32(0), put32(16), put32(0), put32(0), put32(0),
        put32(0);
    bmp.append(16, '\x7f');
    PutFile(dir.Path("card.bmp"), bmp);

    for (bool present : {true, false}) {
        strcpy(w->szPicturePath, dir.Path(present ? "card.bmp" : "gone.bmp").c_str());
        // The result 1 means that something is on show and the entry has to wait; 0 lets it go on.
        // A missing file takes the same two steps, with a text in place of the bitmap.
        EXPECT_EQ(DisplayEntryMedia(hwnd, dds), 1);
        ASSERT_NE(w->hwndPicture, nullptr);
        EXPECT_EQ(GetDlgCtrlID(w->hwndPicture), 3035);
        EXPECT_EQ(w->hbmpPicture != nullptr, present);
        char text[64] = "";
        GetWindowTextA(w->hwndPicture, text, sizeof text);
        if (!present) {
            EXPECT_STREQ(text, "Picture not found");
        }
        RECT outer, pic;
        GetWindowRect(hwnd, &outer);
        GetWindowRect(w->hwndPicture, &pic);
        EXPECT_EQ(pic.right - pic.left, outer.right - outer.left);
        // The second go-on removes the picture and goes on.
        EXPECT_EQ(DisplayEntryMedia(hwnd, dds), 0);
        EXPECT_EQ(w->hwndPicture, nullptr);
        EXPECT_EQ(w->hbmpPicture, nullptr);
    }
    DestroyWindow(hwnd);
    DataWindowForget(dds);
}

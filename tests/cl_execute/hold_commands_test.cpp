// The display window's line ring, the reply rules of ACCEPT and the hold command line, on their own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cl/execute/hold_commands.h"

TEST(DisplayRing, KeepsTheNewestFiftyLinesOfAHundredCharacters) {
    DisplayRing ring;
    for (int i = 1; i <= 51; ++i)
        ring.Add(L"line " + std::to_wstring(i));
    ASSERT_EQ(ring.Count(), 50);
    EXPECT_EQ(ring.Line(0), L"line 2"); // the 51st pushed out the first
    EXPECT_EQ(ring.Line(49), L"line 51");

    ring.Clear();
    std::wstring long_text;
    // The letters repeat every 26, so the pieces begin differently: at 0 with a, at 100 with w
    // (100 % 26 = 22) and at 200 with s (18). Pieces swapped or cut one place off would not match.
    for (int i = 0; i < 250; ++i)
        long_text.push_back((wchar_t)(L'a' + i % 26));
    ring.Add(long_text);
    ASSERT_EQ(ring.Count(), 3);
    EXPECT_EQ(ring.Line(0), long_text.substr(0, 100));
    EXPECT_EQ(ring.Line(1), long_text.substr(100, 100));
    EXPECT_EQ(ring.Line(2), long_text.substr(200));
    ring.Add(L"");
    EXPECT_EQ(ring.Count(), 4); // an empty line is a line
}

TEST(AcceptReplies, LettersCodesAndTheirRejections) {
    // Three letters are allowed, A to C, giving 1 to 3. D and "1" are refused with 38, while "AB"
    // gets 37 for its length although both letters are valid. An empty or blank reply is accepted
    // as code 0.
    struct Case {
        const wchar_t* reply;
        int result, code;
    } cases[] = {
        {L"b", 0, 2},   {L"C  ", 0, 3}, {L"", 0, 0},   {L"D", 38, 0},
        {L"AB", 37, 0}, {L"1", 38, 0},  {L"  ", 0, 0},
    };
    for (const Case& c : cases) {
        // Starts at -1 to show that code is written in each case, also for a refused reply, where
        // it becomes 0.
        int code = -1;
        EXPECT_EQ(AcceptLetter(TrimUpper(c.reply), 3, &code), c.result) << c.reply;
        EXPECT_EQ(code, c.code) << c.reply;
    }
    EXPECT_STREQ(AcceptRejection(37), L">> E37 Only one letter please");
    EXPECT_STREQ(AcceptRejection(38), L">> E38 You must enter a valid letter");

    std::vector<int> codes;
    EXPECT_EQ(AcceptLetters(L"CA", 3, &codes), 0);
    // In the order of the reply, not sorted: C is 3, A is 1.
    EXPECT_EQ(codes, (std::vector<int>{3, 1}));
    EXPECT_EQ(AcceptLetters(L"AD", 3, &codes), 40);
    // A was valid, but one bad letter refuses the whole reply and no codes are left from it or
    // from the call before.
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(AcceptLetters(L"", 3, &codes), 0);

    std::vector<int> rows;
    EXPECT_EQ(AcceptPunches(L"&-09", &rows), 0);
    // & gives 1, - gives 2 and a digit d gives d + 3, so 0 is 3 and 9 is 12.
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 12}));
    EXPECT_EQ(AcceptPunches(L"1X", &rows), 39);
    EXPECT_STREQ(AcceptRejection(39), L">> E39 Enter only valid codes (&-0123456789)");

    int32_t whole = 0;
    double real = 0;
    EXPECT_TRUE(ReadWhole(L" -12 ", &whole));
    EXPECT_EQ(whole, -12);
    // Blanks may stand around the number but not inside it. -2147483648 is refused too, although
    // an int32_t could hold it.
    for (const wchar_t* bad : {L"", L"-", L"12a", L"1 2", L"2147483648", L"-2147483648"})
        EXPECT_FALSE(ReadWhole(bad, &whole)) << (int)wcslen(bad);
    EXPECT_TRUE(ReadDecimal(L"2.75", &real));
    EXPECT_EQ(real, 2.75);
    EXPECT_FALSE(ReadDecimal(L"2,75", &real));
}

namespace {

// Two cards of 80 columns as punch codes by absolute column (card * 100 + column).
struct Cards {
    // A column that is not in the map has no punches.
    std::map<int32_t, uint16_t> columns;
    std::vector<std::wstring> shownVariables;
    // Its functions capture this object's address, so a Cards must not be copied or moved after it
    // is built.
    HoldRecord record;
    HoldLocation at{1, 1};
    bool textOnly = false;

    Cards() {
        record.cards = true;
        record.cardWidth = 80;
        record.cardCount = 2;
        // The last column as an absolute number: card 2 * 100 + column 80.
        record.length = 280;
        record.rColumns = {1, 2, 3};
        record.cColumns = {80};
        record.get = [this](int32_t c) { return columns.count(c) ? columns[c] : (uint16_t)0; };
        record.set = [this](int32_t c, uint16_t code) {
            // 4 is 0x2000 >> 4 = 0x0200 and 5 is 0x0100, together 0x0300. Returning false stands
            // for a record that cannot store the code.
            if (code == 0x0300 && textOnly) return false; // 4 and 5 together: no character
            columns[c] = code;
            return true;
        };
        // Covers only what the tests need: a digit d is the one bit 0x2000 >> d, from 0x2000 for 0
        // to 0x0010 for 9. A is row 12 with 1, 0x8000 | 0x1000.
        record.character = [](uint16_t code) -> wchar_t {
            for (int d = 0; d <= 9; ++d)
                if (code == (0x2000 >> d)) return (wchar_t)(L'0' + d);
            return code == 0x9000 ? L'A' : L'?';
        };
        record.showVariable = [this](const std::wstring& name) {
            if (name != L"Q") return false;
            shownVariables.push_back(name);
            return true;
        };
    }
    // The command line moves at and changes the columns, and both stay for the next call, so the
    // order of calls within a test matters.
    HoldOutcome Run(const std::wstring& line, bool checkpoint = false) {
        return HoldCommandLine(line, record, at, checkpoint);
    }
};

} // namespace

TEST(HoldCommands, LocationsAndColumnDisplay) {
    Cards c;
    HoldOutcome o = c.Run(L"205=");
    EXPECT_EQ(o.message, 0);
    EXPECT_EQ(o.state, 1);
    // 205 splits into 205 / 100 = card 2 and 205 % 100 = column 5.
    EXPECT_EQ(c.at.card, 2);
    EXPECT_EQ(c.at.column, 5);
    EXPECT_EQ(HoldLocationText(c.record, c.at), L"205");

    o = c.Run(L"C");
    EXPECT_EQ(o.shown, (std::vector<std::wstring>{L"$205=EMPTY"}));

    // Faulty locations: message 13, the location as it was.
    for (const wchar_t* bad : {L"281=", L"300=", L"200=", L"C281"}) {
        // 281 is column 81 of a card of 80, 300 is on a third card, and 200 has column 0. C281
        // shows that display commands check the location as well.
        o = c.Run(bad);
        EXPECT_EQ(o.message, 13) << (int)wcslen(bad);
        EXPECT_EQ(o.state, 1);
        EXPECT_EQ(HoldLocationText(c.record, c.at), L"205");
    }
    // A column number alone keeps the card.
    c.Run(L"7=");
    EXPECT_EQ(HoldLocationText(c.record, c.at), L"207");

    // Punches from card 2 column 5: 1 in 5, 2 and 3 together in 6.
    c.Run(L"205=,1/23/");
    // Without slashes each character fills one column; between slashes the punches go together
    // into one. Two columns were filled from 205, so the location ends at 207.
    EXPECT_EQ(c.columns[205], 0x1000);
    EXPECT_EQ(c.columns[206], 0x0800 | 0x0400);
    EXPECT_EQ(HoldLocationText(c.record, c.at), L"207");
    o = c.Run(L"C206,C205");
    EXPECT_EQ(o.shown, (std::vector<std::wstring>{L"$206=/23/", L"$205=1"}));

    // B clears a column; & Y V row 12, - X row 11.
    c.Run(L"205=B&X");
    // Three characters, three columns: B empties 205, & goes to 206 and X to 207.
    EXPECT_EQ(c.columns[205], 0);
    EXPECT_EQ(c.columns[206], 0x8000);
    EXPECT_EQ(c.columns[207], 0x4000);
}

TEST(HoldCommands, FaultyCommandsChangeNothing) {
    Cards c;
    c.Run(L"279=");
    // The third column would lie beyond the card: 310, and columns 79 and 80 keep their codes.
    HoldOutcome o = c.Run(L"123");
    EXPECT_EQ(o.message, 310);
    EXPECT_EQ(c.record.get(279), 0);
    EXPECT_EQ(c.record.get(280), 0);
    EXPECT_EQ(HoldLocationText(c.record, c.at), L"279");
    // Commands before the faulty one keep their changes; the rest of the line is not read.
    o = c.Run(L"105=,4,ZORK,Q");
    EXPECT_EQ(o.message, 267);
    // The text runs from the faulty command to the end of the line. Q was not carried out: the
    // state is 1, not the 6 it would give.
    EXPECT_EQ(o.messageText, "ZORK,Q");
    EXPECT_EQ(c.columns[105], 0x0200);
    EXPECT_EQ(o.state, 1);
    EXPECT_FALSE(o.confirm);
    // A combination that a text record cannot hold is refused.
    c.textOnly = true;
    // The 6 before the refused pair is not kept either: column 105 still holds the 4 from the
    // earlier line.
    o = c.Run(L"105=,6/45/");
    EXPECT_EQ(o.message, 267);
    EXPECT_EQ(o.messageText, "/45/");
    EXPECT_EQ(c.columns[105], 0x0200);
    o = c.Run(L"1%");
    EXPECT_EQ(o.message, 267);
    EXPECT_EQ(o.messageText, "%");
    o = c.Run(L"$NOSUCH");
    EXPECT_EQ(o.message, 158);
    EXPECT_EQ(o.messageText, "NOSUCH");
    o = c.Run(L"$Q");
    EXPECT_EQ(o.message, 0);
    EXPECT_EQ(c.shownVariables, (std::vector<std::wstring>{L"Q"}));
}

TEST(HoldCommands, TextCardDisplayAndClosingCommands) {
    Cards c;
    HoldOutcome o = c.Run(L"D2");
    ASSERT_EQ(o.shown.size(), 2u);
    // The first line is a ruler: R and C at the record's rColumns and cColumns, + at column 5, and
    // 1 at column 10 for the tens. Index 79 is column 80.
    EXPECT_EQ(o.shown[0].substr(0, 12), L"RRR.+....1..");
    EXPECT_EQ(o.shown[0].size(), 80u);
    EXPECT_EQ(o.shown[0][79], L'C');
    EXPECT_EQ(o.shown[1], L"EMPTY");
    EXPECT_EQ(HoldLocationText(c.record, c.at), L"201");
    c.Run(L"A 12");
    // Two characters went into 201 and 202, so the location is the column after them.
    EXPECT_EQ(HoldLocationText(c.record, c.at), L"203");
    o = c.Run(L"D");
    EXPECT_EQ(o.shown[1], L"12");

    struct Case {
        const wchar_t* line;
        bool checkpoint;
        int state;
        bool confirm, finish, toCheckpoint;
    } cases[] = {
        {L"G", true, 3, false, false, true},   {L"G", false, 4, false, false, false},
        {L"I", false, 4, false, false, false}, {L"E", false, 5, false, false, false},
        {L"F", false, 4, true, true, false},   {L"Q", false, 6, true, false, false},
    };
    for (const Case& k : cases) {
        o = c.Run(k.line, k.checkpoint);
        EXPECT_EQ(o.message, 0) << (char)k.line[0];
        EXPECT_EQ(o.state, k.state) << (char)k.line[0];
        EXPECT_EQ(o.confirm, k.confirm) << (char)k.line[0];
        EXPECT_EQ(o.finish, k.finish) << (char)k.line[0];
        EXPECT_EQ(o.toCheckpoint, k.toCheckpoint) << (char)k.line[0];
    }
    // One closing command a line.
    o = c.Run(L"I,Q");
    EXPECT_EQ(o.message, 267);
    EXPECT_EQ(o.state, 1);

    // Long-record layout: locations are columns.
    Cards l;
    // Now 115 is simply column 115, not card 1 column 15, and the limit is the length 120.
    l.record.cards = false;
    l.record.length = 120;
    l.at = {0, 1};
    EXPECT_EQ(l.Run(L"115=").message, 0);
    EXPECT_EQ(HoldLocationText(l.record, l.at), L"115");
    EXPECT_EQ(l.Run(L"121=").message, 13);
    // Seven characters from 115 would reach column 121; six would just fit.
    EXPECT_EQ(l.Run(L"A 1234567").message, 310);
    o = l.Run(L"D115");
    // Six places for columns 115 to 120. The + is the fifth place, column 119, so the ruler counts
    // from the column where the display begins.
    EXPECT_EQ(o.shown[0], L"....+."); // to the end of the record
}

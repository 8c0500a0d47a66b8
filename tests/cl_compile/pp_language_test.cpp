// The preprocessor language: commands, names, substitutions, loops, data sets, subroutines and the
// PP report, each case a script and the lines it expands to or the PP error it stops with.
#include "pp_fixture.h"

#include "cl/compile/preprocessor.h"

namespace {

// Feeds scripts to the preprocessor and checks what comes out, from single commands up to whole
// jobs. Most tests hand a table of cases to Check, which expands each one with the preprocessor
// opened anew and compares the lines or the error number. Where several limits share a number, or
// the report itself matters, the test goes on to read lastLog, which holds only the latest
// expansion. Other tests call preprocessor functions directly, run the compiler, or start the
// console program. Files that a script names are written before it is expanded.
class PPLanguage : public PPScript {
  protected:
    // A stop is named by the first number here whose text is in the log, so the order decides when
    // several messages were logged. A stop with none of them comes out as E? and the log.
    PPLanguage() {
        stopErrors = {117, 121, 123, 203, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311,
                      312, 313, 315, 316, 317, 319, 320, 321, 322, 323, 324, 327, 328, 329};
    }
};

TEST_F(PPLanguage, Commands) {
    // %STARTYEAR is taken from here: 1900 + 126 gives the 2026 expected below.
    run->nRunTime[5] = 126; // years since 1900
    WriteFileBytes(dir.Path("chapter.stp"), "CH");
    // Both names are needed: the unquoted my file loses its blank and opens myfile.stp, while the
    // quoted one keeps it.
    WriteFileBytes(dir.Path("myfile.stp"), "MF");
    WriteFileBytes(dir.Path("my file.stp"), "M F");
    WriteFileBytes(dir.Path("empty.stp"), "");
    Check({
        {"[*dsep=;][*DATA d=a;b,c][d.#]", "2"},
        {"[*DSEP = ;][*DATA d=a;b][d.2]", "b"},
        {"A[*HOLD]\r\nB\r\nC", "AB|C"},
        {"[*SET a=5,b='x y',c=%STARTYEAR][a]/[@b]/[c]", "5/x y/2026"},
        {"[*SET n=%ROWS(#T1)]", "E328"},
        {"[*DOO i=1:2][Oi][*END Oi]", "12"},
        {"[*IN chapter]", "E304"},
        {"<[*INCLUDE chapter]>", "<CH>"},
        {"[*INCLUDE my file]", "MF"},
        {"[*INCLUDE 'my file']", "M F"},
        {"a[*INSERT empty]b", "ab"},
        {"[*SET x=1][*LINES n=pp.stp][n]\r\n\r\n", "2"},
        {"[*PPINFO][*NOPPINFO][*PPINCSV][*NOPPINDB][*PPINDB]ok", "ok"},
        {"[*SETT x=1][tx]", "1"},
        {"[*SRT]", "E304"},
        {"[*Q]", "E304"},
        {"[*SET x=%NOW]", "E327"},
    });
    // Check leaves the log of its last case, so the %NOW case has to stay at the end of the table.
    EXPECT_TRUE(Has(lastLog, "%NOW"));
    EXPECT_EQ(Expand("a[*INCLUDE empty]b"), "ab");
}

TEST_F(PPLanguage, Names) {
    // The longest name allowed and one character more.
    std::string name30(30, 'n'), name31(31, 'n');
    // Case keeps only pointers. The strings built inside this call live until the call ends, which
    // is long enough for Check; a table stored in a variable first would be left with dangling
    // pointers. Names ignore case, so ABC+1 reads abc. Text that is a whole number takes part in
    // arithmetic, '0012'+1 giving 13, while '12a' can be printed but not added to. *PUSH sets the
    // loop variable aside, so 9 can be stored in it and *POP brings the round's own value back:
    // 91,92,93.
    Check({
        {"[*SET abc=1][*SET ABC=ABC+1][Abc]", "2"},
        {("[*SET " + name30 + "=4][" + name30 + "]").c_str(), "4"},
        {("[*SET " + name31 + "=4]").c_str(), "E317"},
        {"[*DATA 12=a,b][12.2][*SET 12=1]", "E316"},
        {"[*DATA 12=a,b][*SET n=12][12.2][n.1]", "ba"},
        {"[*DO i=1:3][*SET i=2][*END i]", "E302"},
        {"[*DO i=1:3][*PUSH i][*SET i=9][i][*POP][i],[*END i]", "91,92,93,"},
        {"[*SET t='0012'][t+1]", "13"},
        {"[*SET t=' 12 '][t]", "12"},
        {"[*SET t='12a'][t]", "12a"},
        {"[*SET t='12a'][t+1]", "E311"},
        {"[*SET t='12a'][+t]", "E303"},
        {"[nothere]", "E301"},
        {"[*DATA d=a][*SET d=1]", "E302"},
        {"[*PUSH fresh][*SET fresh=3][*POP][fresh]", "3"},
    });
}

TEST_F(PPLanguage, TenThousandNames) {
    std::string script;
    // These names fill the table exactly. The second expansion starts with an empty table, fills
    // it again and fails on one name more.
    for (int i = 0; i < 10000; ++i)
        script += "[*SET n" + std::to_string(i) + "=1]";
    EXPECT_EQ(Expand(script + "ok"), "ok");
    EXPECT_EQ(Expand(script + "[*SET last=1]"), "E121");
    EXPECT_TRUE(Has(lastLog, "CLPPMAXINDEXES"));
}

TEST_F(PPLanguage, Substitutions) {
    // Ten nested brackets are accepted and eleven are refused.
    std::string parens = "[*SET x=" + std::string(10, '(') + "1" + std::string(10, ')') + "][x]";
    std::string parens11 = "[*SET x=" + std::string(11, '(') + "1" + std::string(11, ')') + "]";
    // Operators work strictly from left to right: 2+3*4 is 20, and 10-7/2+10 goes 3, 1, 11. A
    // leading zero is put in front of the result, so 000i with i=7 prints 0007, and 0-7/2+10 is a
    // zero followed by -3+10, printed as 07. Letters count on past z: 28 is ab, 702 is zz and 703
    // is AAA. A negative result cannot be substituted, so i-8 stops with 310, though negative
    // values may be stored and used, as in the cases with -[n]. [+n] raises n itself, so both
    // prints show 5.
    Check({
        {"[~28] [~1] [~26] [~27] [~702] [&703]", "ab a z aa zz AAA"},
        {"[~0]", "E310"},
        {"[*SET i=7][i] [000i] [i*2+1]", "7 0007 15"},
        {"[*SET i=7][i-8]", "E310"},
        {"[0]", "E304"},
        {"[00]", "E304"},
        {"[05]", "05"},
        {"[2+3*4] [2+(3*4)] [-2+5] [7/2] [10-7/2+10] [0-7/2+10]", "20 14 3 3 11 07"},
        {"[*SET x=0/0][x]", "0"},
        {"[*SET x=10/0]", "E310"},
        {parens.c_str(), "1"},
        {parens11.c_str(), "E121"},
        {"[(1+2]", "E313"},
        {"[*SET n=4][+n] [n]", "5 5"},
        {"[*SET n=4][+n,x]", "E311"},
        {"[*SET a=1,b=2][a,b]", "12"},
        {"[*SET w='Abc'][@w][@~w][@&w]", "AbcabcABC"},
        {"[*SET w='a,b'][@w]", "a,b"},
        {"[*SET k=3][ [k] + 1 ]", "4"},
        {"[1", "E311"},
        {"a]b", "E304"},
        {"[*SET s='abc]", "E315"},
        // A minus before a bracket negates the value the bracket gives.
        {"[*SET n=5][*SET x=-[n]][x+10]", "5"},
        {"[*SET n=5][*SET x=2*-[n]][x+20]", "10"},
        {"[*SET n=5][*SET x=(-[n])][x+6]", "1"},
        {"[*SET n=5][*SET x=--[n]][x]", "5"},
        {"[*SET n=2][*DO i=-[n]:0][i+5],[*END i]", "3,4,5,"},
    });
}

TEST_F(PPLanguage, ApostrophesOfExpansionsAndCellsAreCharacters) {
    WriteFileBytes(dir.Path("a'b.stp"), "AB");
    WriteFileBytes(dir.Path("names.csv"), "O'Brien [n],'x' [n]\r\n");
    // A quote mark typed in the script opens a quoted text, but one that arrives through a bracket
    // is an ordinary character. Here q holds a'b, and the include opens a'b.stp. The CSV cells
    // keep their apostrophes as well, and the [n] in them is expanded when the item is used.
    Check({
        {"[*DATA d=a'b][*SET q=d.1]<[*INCLUDE [q]]>", "<AB>"},
        // A bracket inside a command as the script's last characters, no line end after them.
        {"[*DATA d=a'b][*SET q=d.1][*INCLUDE [q]]", "AB"},
        {"[*SET a=4][*SET b=[a]][b]", "4"},
        {"[*SET a=4][*SET b=[a]]", ""},
        {"[*SET n=5][*DATA d CSV=names][d.1]/[d.2]", "O'Brien 5/'x' 5"},
        {"[*DATA d(M=P)=it's [~1]][d.1]", "it's a"},
        // The script's own quotes still keep blanks.
        {"[*DATA d=a'b][*SET q=d.1][*SET t='[q] c'][@t]", "a'b c"},
    });
}

TEST_F(PPLanguage, IntegerTest) {
    // Decimals pass only when they are zeros, an empty text counts as 0, and a refused text sets
    // the value to 0.
    struct {
        const char* text;
        int result;
        int32_t value;
    } cases[] = {{"12.00", 0, 12}, {"+7", 0, 7},   {"-3", 0, -3},  {" 12 ", 0, 12},
                 {"12.50", -1, 0}, {"- 5", -1, 0}, {"+-5", -1, 0}, {"12a", -1, 0},
                 {"0012", 0, 12},  {"", 0, 0},     {"5 6", -1, 0}, {"1234567890", -1, 0}};
    for (const auto& c : cases) {
        // Starting from 99 shows whether the function writes the value in every case, also when it
        // refuses the text.
        int32_t v = 99;
        EXPECT_EQ(PPParseInteger(run.get(), c.text, &v), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST_F(PPLanguage, BracketExpansionIsBounded) {
    // An item of 4,000 characters gives its first 3,000; two such items in one bracket are refused,
    // never written past the expansion buffer.
    std::string item(4000, 'x');
    EXPECT_EQ(Expand("[*DATA d=" + item + "][d.1]"), std::string(3000, 'x'));
    EXPECT_EQ(Expand("[*DATA d=" + item + "," + item + "][d.1,d.2]"), "E121");
    EXPECT_TRUE(Has(lastLog, "Bracket expansion over 3000 characters"));
    std::string half(2000, 'y');
    // Each text fits alone, but 2,000 + 2,000 characters in one bracket exceed the limit of 3,000.
    EXPECT_EQ(Expand("[*SET a='" + half + "',b='" + half + "'][@a,@b]"), "E121");
    // Two brackets of 2,000 each: the second is held for the next line.
    EXPECT_EQ(Expand("[*SET a='" + half + "'][@a][@a]"), half + "|" + half);
}

TEST_F(PPLanguage, LoopsAndSkips) {
    std::string loops20, ends20, loops21, ends21;
    // The first twenty loops go into loops20, and loops21 holds only the twenty-first, i20. Each
    // *END is put in front of the earlier ones, so that the innermost loop is closed first.
    for (int i = 0; i < 21; ++i) {
        std::string n = "i" + std::to_string(i);
        (i < 20 ? loops20 : loops21) += "[*DO " + n + "=1:1]";
        (i < 20 ? ends20 : ends21) = "[*END " + n + "]" + (i < 20 ? ends20 : ends21);
    }
    // *SKIP leaves the text out when its condition holds, and *BLOCK keeps it then: with k unset,
    // *BLOCK 20 NULL k prints kept. A loop variable is NULL again after its *END. *SLE drops what
    // follows it in the last round, giving 1,4,7 from 1:9:3 without a separator after the final 7.
    // In the case giving 1-23-, round 2 jumps over the dash. A label inside a loop cannot be
    // reached from outside it, and a *PUSH made in a loop must be undone before its *END.
    Check({
        {"[*DO i=1:3]x[i] [*END i][*SKIP 1 NULL i]i set[*1]", "x1 x2 x3 "},
        {"[*DO i=3:1:-1][i][*END i]", "321"},
        {"[*DO i=3:1]", "E306"},
        {"[*DO i=1:3:0]", "E306"},
        {"[*DO i=1:9:3][i][*SLE],[*END i]", "1,4,7,"},
        {"[*DO i=1:3]a[i][*SLE],[*END i]", "a1,a2,a3"},
        {"[*FOR i=5:1:9][i][*SLE];[*END i]", "5;1;9"},
        {"[*DO i=1:2][i][*SLE]-[*DO j=1:2]x[*END j][*END i]", "1-xx2"},
        {"[*DO i=1:2][i][*SLE][*DO j=1:2][*END i]", "E306"},
        {"[*DO i=1:3][i][*SKIP 10 ON i.EQ.2]-[*10][*END i]", "1-23-"},
        {"[*DO i=1:4][*LAST i][i][*END i]", "1"},
        {"[*SET k=1][*BLOCK 20 NULL k]kept[*20]", ""},
        {"[*BLOCK 20 NULL k]kept[*20]", "kept"},
        {"[*SKIP 5]a[*DO j=1:2]b[*5]c[*END j]", "E309"},
        {"[*SKIP 5]a", "E309"},
        {"[*SKIP x]", "E308"},
        {"[*SKIP 5 ON 1.XX.2]", "E304"},
        {"[*SKIP 5 ON 1.LT.2]no[*DO j=1:2]skipped[*END j][*5]yes", "yes"},
        {"[*SKIP 7 STRING 'Abc'.EQ.abc]no[*7]yes", "yes"},
        {"[*SKIP 7 maybe]", "E311"},
        {"[*DO i=1:2]", "E306"},
        {"[*END i]", "E306"},
        {"[*DO i=1:2][*DO j=1:2][*END i]", "E306"},
        {"[*SLE]", "E306"},
        {"[*POP]", "E307"},
        {"[*PUSH]", "E307"},
        {"[*DO i=1:2][*PUSH][*END i]", "E307"},
        {(loops20 + "x" + ends20).c_str(), "x"},
        {(loops20 + loops21 + "x" + ends21 + ends20).c_str(), "E121"},
    });
    // No *END is given here: opening the twenty-first loop is enough to stop the run.
    EXPECT_EQ(Expand(loops20 + loops21), "E121");
    EXPECT_TRUE(Has(lastLog, "CLPPMAXLOOPLEVEL"));
}

TEST_F(PPLanguage, DataSets) {
    // Covers blank lines, a quoted comma, a blank after a closing quote, an empty quoted cell and
    // a bracket. With comma as separator this gives 7 items: the blank lines add none, c,d stays
    // whole, the fifth item is empty and [k] becomes 7 when used.
    WriteFileBytes(dir.Path("f.csv"), "a, b \r\n\r\n\r\n\"c,d\" ,e\r\n\"\",\"x\"\"y\",[k]\r\n");
    WriteFileBytes(dir.Path("g.csv"), "a;b\r\n");
    // L= fixes the length and B= the first position to fill. With L=5 and x stored, B=3 puts y and
    // z at 3 and 4, so the five items print as xyz with positions 2 and 5 empty; B=5 with two
    // items would need a sixth and stops with 323. M=P expands brackets while the set is being
    // defined, giving 3, whereas without it the text [i] is stored and printed as it is. Commas
    // inside brackets do not separate, so a[x,y],b has two items. Positions run from 1 to the
    // count, and both 0 and 4 fail on a set of three.
    Check({
        {"[*DATA d=a,b,c][d.2] [d.#]", "b 3"},
        {"[*DATA d(T=;)=a,b;c][d.#] [d.1] [d.2]", "2 a,b c"},
        {"[*DATA d(;)=a,b;c][d.#] [d.1]", "2 a,b"},
        {"[*DATA d(S=x y,SKIP,T=;)=a,b;c][d.#]", "2"},
        {"[*DATA d=a[x,y],b][d.#]", "2"},
        {"[*DATA d=a b , c]<[d.1]>", "<a b >"},
        {"[*DATA d(L=5)=x][*DATA d(B=3)=y,z][d.#][d.1][d.2][d.3][d.4][d.5]", "5xyz"},
        {"[*DATA d(L=5)=x][*DATA d(B=5)=p,q]", "E323"},
        {"[*DATA d=a,b][*DATA d(L=4)]", "E323"},
        {"[*DATA e(B=2)=x]", "E324"},
        {"[*DATA e(L=0)=x]", "E324"},
        {"[*DATA e(M=Q)=x]", "E203"},
        {"[*SET i=3][*DATA d(M=P)=[i],x][d.1] [*DATA d=[i],x][d.1]", "3 [i]"},
        {"[*DATA d=a,b,c][d.0]", "E312"},
        {"[*DATA d=a,b,c][d.4]", "E312"},
        {"[*DATA 3=p,q][*SET n=3][3.1][n.2]", "pq"},
        {"[*SET k=7][*DATA d CSV=f][d.#]:[d.1]:[d.2]:[d.3]:[d.4]:[d.5]:[d.6]:[d.7]", "7:a:b:c,d:e::x:7"},
        {"[*NOPPINCSV][*DATA d CSV=f][d.7]", "[k]"},
        {"[*DATA d(T=;) CSV=g][d.#][d.2]", "2b"},
        {"[*DATA d CSV=none]", "E123"},
    });
}

// Data sets as the console host expands them: a one-letter separator is taken as written, and a CSV=
// name without an extension gets ".csv" whichever separator its folder is written with.
TEST(PPJob, DataSetSeparatorsAndCsvNames) {
    struct Case {
        const char* command;
        const char* listed; // the comment line after it: the item count and the first item
    } cases[] = {
        {"[*DATA d(x)=pxqxr]", "! 3 p"},      {"[*DATA d(T=x)=pxqxr]", "! 3 p"},
        {"[*DATA d(X)=pxqxr]", "! 1 pxqxr"},  {"[*DATA d(x) CSV=f]", "! 4 a"},
        {"[*DATA d CSV=sub.d\\c2]", "! 3 a"}, {"[*DATA d CSV=sub.d/c2]", "! 3 a"},
    };
    for (const Case& c : cases) {
        // The command stands in a complete job, and the comment line after it carries the results
        // into the listing. With x as separator, the two lines of f.csv give a, b, c and d, hence
        // 4. The folder sub.d has a dot in its name, which must not be taken for the extension of
        // c2.
        HostJob job(
            std::string("START CONTROL,\r\nC,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 10,\r\n") +
                c.command + "\r\n! [d.#] [d.1]\r\nFINISH DATA,\r\n",
            {{"f.csv", "axb\r\ncxd\r\n"}, {"sub.d\\c2.csv", "a,b\r\nc\r\n"}});
        std::string listing = job.File("job Listing.txt");
        // The line ends on both sides make the whole line match, not just a part of it.
        EXPECT_TRUE(Has(listing, std::string("\r\n") + c.listed + "\r\n")) << c.command << "\n"
                                                                           << listing << job.Output();
    }
}

TEST_F(PPLanguage, CsvCellThatIncludesItselfStops) {
    // The only item of d refers to itself, so expanding it starts the same expansion again until
    // the level limit stops it.
    WriteFileBytes(dir.Path("self.csv"), "[d.1]\r\n");
    EXPECT_EQ(Expand("[*DATA d CSV=self][d.1]"), "E121");
    EXPECT_TRUE(Has(lastLog, "CLPPMAXINSLEVEL"));
}

TEST_F(PPLanguage, Subroutines) {
    // Arguments are passed by name, so a change to a parameter reaches the caller's variable: add
    // stores 2+5 in x and a prints 7. Parameter names cannot be shared by two subroutines. In the
    // last case r prints n, raises it and calls itself while n is at most 3, giving 123; with 25
    // in place of 3 the calls nest too deep and stop with 121.
    Check({
        {"[*SBDEF hello]Hello[*SBEND hello]A[*SBCALL hello]B", "AHelloB"},
        {"[*SBDEF add=x,y][*SET x=x+y][*SBEND add][*SET a=2,b=5][*SBCALL add=a,b][a]", "7"},
        {"[*SBDEF add=x,y][*SBEND add][*SET a=1][*SBCALL add=a]", "E321"},
        // The run's first name is an argument like any other.
        {"[*SET first=4][*SBDEF show=x][x][*SBEND show][*SBCALL show=first]", "4"},
        {"[*SBCALL nothere]", "E303"},
        {"[*SBDEF s]x[*SBEND other]", "E320"},
        {"[*SBDEF s]x", "E311"},
        {"[*SBDEF s=p][*SBEND s][*SBDEF t=p][*SBEND t]", "E302"},
        {"[*SBDEF r=n][n][*SET n=n+1][*BLOCK 1 ON n.LE.25][*SBCALL r=n][*1][*SBEND r][*SET k=1][*SBCALL r=k]",
         "E121"},
        {"[*SBDEF r=n][n][*SET n=n+1][*BLOCK 1 ON n.LE.3][*SBCALL r=n][*1][*SBEND r][*SET k=1][*SBCALL r=k]",
         "123"},
    });
}

TEST_F(PPLanguage, LinesAndLevels) {
    // The same text is expanded below under this file's own name, so the file includes itself and
    // is refused with 305 at once, before the level limit matters.
    WriteFileBytes(dir.Path("self.stp"), "s[*INCLUDE self]");
    EXPECT_EQ(Expand("x", "plain.stp"), "x");
    EXPECT_EQ(Expand("s[*INCLUDE self]", "self.stp"), "E305");
    std::string chain;
    // Each file includes the next and none repeats, so only the depth can stop the chain. The last
    // include names l22, which is not written: the limit has to act before that file is looked
    // for.
    for (int i = 1; i <= 21; ++i)
        WriteFileBytes(dir.Path("l" + std::to_string(i) + ".stp"),
                       "[*INCLUDE l" + std::to_string(i + 1) + "]");
    EXPECT_EQ(Expand("[*INCLUDE l1]"), "E121");
    EXPECT_TRUE(Has(lastLog, "CLPPMAXINSLEVEL"));
    EXPECT_EQ(Expand("a [b"), "E311");
    EXPECT_EQ(Expand("a ] b"), "E304");
}

TEST_F(PPLanguage, ReportAndDump) {
    WriteFileBytes(dir.Path("inc.stp"), "line one\r\n[*SET q=1][q+zz]");
    EXPECT_EQ(Expand("[*SET i=5,t='hi'][*DO j=1:2]\r\n[*INCLUDE inc][*END j]"), "E303");
    EXPECT_TRUE(Has(lastLog, "The last few characters parsed by PP were {")) << lastLog;
    EXPECT_TRUE(Has(lastLog, "[*SET q=1][q+zz")) << lastLog;
    EXPECT_TRUE(Has(lastLog, "Error occurred at line 2, position ")) << lastLog;
    EXPECT_TRUE(Has(lastLog, "inc.stp")) << lastLog;
    EXPECT_TRUE(Has(lastLog, "      Called from line 2, position ")) << lastLog;
    EXPECT_TRUE(Has(lastLog, "PP values are as follows")) << lastLog;
    EXPECT_TRUE(Has(lastLog, " Entered PP code at line 2")) << lastLog;
    EXPECT_TRUE(Has(lastLog, " *DO j, current time round is 1, started at line 1, position ")) << lastLog;
    EXPECT_TRUE(Has(lastLog, " i = 5")) << lastLog;
    EXPECT_TRUE(Has(lastLog, " t = \"hi\"")) << lastLog;
    EXPECT_TRUE(Has(lastLog, " zz is NULL")) << lastLog;

    // A dump request lists the values and lets the script go on, so the output is complete.
    EXPECT_EQ(Expand("[*SET n=3]a[*7D]b\r\nc"), "ab|c");
    EXPECT_TRUE(Has(lastLog, " Dump occurred at line 1, position ")) << lastLog;
    EXPECT_TRUE(Has(lastLog, "PP values are as follows for dump request")) << lastLog;
    EXPECT_TRUE(Has(lastLog, " n = 3")) << lastLog;

    // A second fault after the first is not reported again.
    EXPECT_EQ(Expand("[*SET x=10/0]"), "E310");
    size_t first = lastLog.find("PP values are as follows");
    ASSERT_NE(first, std::string::npos);
    // nStop is still set from the expansion above, as only the next one clears it, and an error
    // raised in that state adds nothing to the log. The whole log is searched because lastLog was
    // cut before this call.
    PPError(run.get(), 304, "again");
    EXPECT_FALSE(Has(Log(), "again"));
}

TEST_F(PPLanguage, RunControlNames) {
    ASSERT_EQ(PPInit(run.get()), 0);
    // Names can be made and set before any script is open. The script opened below must see them,
    // so PPInit is not called again in between, and [wave] prints the 3 stored here whatever the
    // case of the letters.
    int index = PPFindName(run.get(), "Wave", 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(PPIndexIsSet(run.get(), index), 0);
    EXPECT_EQ(PPSetIndexNumber(run.get(), index, 1, 3), index);
    EXPECT_EQ(PPIndexIsSet(run.get(), index), 1);
    EXPECT_EQ(PPFindName(run.get(), "WAVE", 0), index);
    // No name has been given the next index, which is reported as -1, unlike the 0 of a name
    // without a value.
    EXPECT_EQ(PPIndexIsSet(run.get(), index + 1), -1);
    WriteFileBytes(dir.Path("rcp.stp"), "wave [wave]");
    ASSERT_EQ(PPOpenScript(run.get(), 1, dir.Path("rcp.stp").c_str()), 0);
    char line[PP_LINE_SIZE];
    PPNextLine(run.get(), nullptr, line);
    EXPECT_STREQ(line, "wave 3");
}

// Twenty TABULATE statements written with *DATA, *DO and *SBCALL compile to the same control and
// label files as the same statements written out by hand.
TEST_F(PPLanguage, FunctionsSeeWhatIsCompiledSoFar) {
    std::string head = "START CONTROL,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
                       "DEFINE S $Q1 = $6/1-5,\r\nDEFINE S $Q2 = $7/1-3,\r\nTABULATE #T0 = $Q1 * $Q2,\r\n";
    // The compiler reads ahead of the statement it compiles: the functions come some lines later.
    for (int i = 0; i < 30; ++i)
        head += "DEFINE S $Z" + std::to_string(i) + " = $8/1,\r\n";
    // Rows and columns count the totals; a later statement shows the values.
    ASSERT_EQ(Run(head + "[*SET r=%ROWS(#T0),c=%COLS(#T0),k=%ITEMS($Q1)]DEFINE S $R[r]C[c]K[k] = $8/1,\r\n"
                         "FINISH DATA,\r\n"),
              0)
        << Log();
    // Q1 has five codes and Q2 three; with a total each, the table has 6 rows and 4 columns, while
    // the items of Q1 are counted without a total: R6C4K5.
    EXPECT_TRUE(Has(Listing(), "DEFINE S $R6C4K5 = $8/1,")) << Listing();
    // Table T1 is not defined anywhere in this script, so the function has nothing to count and
    // the compile fails.
    EXPECT_EQ(Run(head + "[*SET n=%ROWS(#T1)]\r\nFINISH DATA,\r\n"), -1);
    EXPECT_TRUE(Has(Log(), "The function compiler item (variable or table) was not defined")) << Log();
}

TEST_F(PPLanguage, GeneratedTablesCompileAsWrittenByHand) {
    std::string head = "START CONTROL,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n";
    for (int v = 1; v <= 5; ++v)
        head += "DEFINE S $Q" + std::to_string(v) + " = $" + std::to_string(5 + v) + "/1-5,\r\n";
    std::string hand = head;
    int n = 0;
    // Five by five pairs without the five equal ones make 20 tables. The generated script must
    // walk the pairs in this same order, because n alone numbers the tables.
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 5; ++j)
            if (i != j)
                hand += "TABULATE #T" + std::to_string(++n) + " = $Q" + std::to_string(i) + " * $Q" +
                        std::to_string(j) + ",\r\n";
    hand += "FINISH DATA,\r\n";
    // The subroutine uses n from outside its parameters, so the count goes on from call to call.
    // Its arguments are positions: with i=1 and j=2, [v.a] gives Q1 and [v.b] gives Q2. The skip
    // leaves out the call when both are equal.
    std::string made =
        head + "[*DATA v=Q1,Q2,Q3,Q4,Q5][*SET n=1]\r\n"
               "[*SBDEF tab=a,b]TABULATE #T[n] = $[v.a] * $[v.b],\r\n[*SET n=n+1][*SBEND tab]\r\n"
               "[*DO i=1:[v.#]][*DO j=1:5][*SKIP 1 ON i.EQ.j][*SBCALL tab=i,j][*1][*END j][*END i]\r\n"
               "FINISH DATA,\r\n";
    ASSERT_EQ(n, 20);
    ASSERT_EQ(Run(hand), 0) << Listing();
    // Both files are copied now, as the next Run writes them anew.
    std::string icf = Kfile("icf"), ilf = Kfile("ilf");
    ASSERT_EQ(Run(made), 0) << Listing();
    // The last pair with different members is 5 and 4, so it must carry number 20.
    EXPECT_TRUE(Has(Listing(), "TABULATE #T20 = $Q5 * $Q4,")) << Listing();
    // Sizes are compared first for a readable failure, and the contents inside EXPECT_TRUE so that
    // a difference does not print whole files.
    ASSERT_EQ(Kfile("icf").size(), icf.size());
    EXPECT_TRUE(Kfile("icf") == icf);
    EXPECT_TRUE(Kfile("ilf") == ilf);
    EXPECT_EQ(Long(icf, 272), 20) << "tables in the directory";
}

// Scripts as the console host runs them with PPONLY: the lines of " Output.txt" joined with '|'.
TEST(PPJob, ExpandedAsTheHostRunsThem) {
    // The folders job and w lie side by side, and the program runs in job, so the scripts reach
    // the other folder through .. with either kind of slash.
    ClScratch dir("ppjob");
    CreateDirectoryA(dir.Path("w").c_str(), nullptr);
    CreateDirectoryA(dir.Path("job").c_str(), nullptr);
    WriteFileBytes(dir.Path("w\\part.stp"), "PART");
    WriteFileBytes(dir.Path("w\\cells.csv"), "c1,c2\r\n");
    WriteFileBytes(dir.Path("job\\a'b.stp"), "AB");
    WriteFileBytes(dir.Path("job\\names.csv"), "O'Brien [n]\r\n");
    const struct {
        const char* script;
        const char* expected;
        // One case replaces this with an empty text, so that a closing bracket is the very last
        // character of the script.
        const char* lineEnd = "\r\n";
    } cases[] = {
        {"[*SET n=5][*SET x=-[n]][x+10] [*SET y=2*-[n]][y+20] [*SET z=(-[n])][z+6]", "5 10 1"},
        {"[*SET n=2][*DO i=-[n]:0][i+5][*END i]", "345"},
        {"[*DATA d=a'b][*SET q=d.1][*INCLUDE [q]]", "AB"},
        {"[*DATA d=a'b][*SET q=d.1][*INCLUDE [q]]", "AB", ""},
        {"[*SET n=5][*DATA d CSV=names][d.1]", "O'Brien 5"},
        {"<[*INCLUDE ../w/part]>", "<PART>"},
        {"<[*INCLUDE ..\\w\\part]>", "<PART>"},
        {"[*DATA d CSV=../w/cells][d.2]", "c2"},
    };
    for (const auto& c : cases) {
        WriteFileBytes(dir.Path("job\\job.stp"), std::string(c.script) + c.lineEnd);
        // Without this, a run that wrote nothing would be judged by the output of the case before
        // it.
        DeleteFileA(dir.Path("job\\job Output.txt").c_str());
        ChildRun run =
            RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" job.stp PPONLY", 120000, dir.Path("job").c_str());
        std::string out = ReadFileBytes(dir.Path("job\\job Output.txt"));
        // Drops the UTF-8 byte order mark when there is one, as it is no part of the first line.
        if (out.compare(0, 3, "\xEF\xBB\xBF") == 0) out.erase(0, 3);
        std::string lines;
        // Splits at CR LF, hence the step of 2 past each end. A last line without one runs to the
        // end of the text.
        for (size_t at = 0; at < out.size();) {
            size_t end = out.find("\r\n", at);
            if (end == std::string::npos) end = out.size();
            lines += (lines.empty() ? "" : "|") + out.substr(at, end - at);
            at = end + 2;
        }
        EXPECT_EQ(lines, c.expected) << c.script << "\n" << run.output;
    }
}

TEST(PPJob, GeneratedTablesPrintAsWrittenByHand) {
    std::string head =
        "START CONTROL,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
        "SERIAL NUMBER IN COLUMNS 1-5,\r\n";
    // Q1 to Q5 take columns 6 to 10, one digit each after the serial number: the record 0000223451
    // has serial 00002 and the answers 2, 3, 4, 5 and 1.
    for (int v = 1; v <= 5; ++v)
        head += "DEFINE S $Q" + std::to_string(v) + " = $" + std::to_string(5 + v) + "/1-5,\r\n";
    std::string hand = head;
    int n = 0;
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 5; ++j)
            if (i != j)
                hand += "TABULATE #T" + std::to_string(++n) + " = $Q" + std::to_string(i) + " * $Q" +
                        std::to_string(j) + ",\r\n";
    hand += "FINISH DATA,\r\n";
    std::string made =
        head + "[*DATA v=Q1,Q2,Q3,Q4,Q5][*SET n=1]\r\n"
               "[*SBDEF tab=a,b]TABULATE #T[n] = $[v.a] * $[v.b],\r\n[*SET n=n+1][*SBEND tab]\r\n"
               "[*DO i=1:[v.#]][*DO j=1:5][*SKIP 1 ON i.EQ.j][*SBCALL tab=i,j][*1][*END j][*END i]\r\n"
               "FINISH DATA,\r\n";
    const std::string data =
        "0000112345\r\n0000223451\r\n0000334512\r\n0000445123\r\n0000551234\r\n0000611111\r\n";
    std::string byHand = TablesOfJob(hand, data);
    // Makes sure that real tables are compared: a job without a tables file returns its listing,
    // and two such listings could also be equal.
    ASSERT_TRUE(Has(byHand, "Table T20")) << byHand;
    EXPECT_EQ(TablesOfJob(made, data), byHand);
}

} // namespace

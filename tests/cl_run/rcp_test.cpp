/*
 * Follows run control parameters from raw text to the settings of a run. The RcpWords and
 * RcpNumbers tests call the splitter, the word reader and the number reader directly and inspect a
 * table of entries, where the first word for an entry keeps it. The RcpControl tests write a
 * script through a Job, run it inside an Engine and then read lpads, the current run, the log or
 * the captured console lines. The Engine has to come before the Job and outlive the checks,
 * because they read the state it set up. The preprocessor variables and the captured lines are
 * shared between tests, so a test that uses them clears them first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cl/run/rcp_words.h"
#include "cl/run/run_driver.h"
#include "cl/run/run_startup.h"
#include "run_job.h"
#include "support/box_host.h"

namespace {

// Copies the words before giving the array back with the same count. A count of 0 makes an empty
// range, even when words is still null.
std::vector<std::string> Split(const char* text) {
    char** words = nullptr;
    int n = SplitRCPWordsCL(text, &words);
    std::vector<std::string> out(words, words + n);
    FreeRCPWordsCL(words, n);
    return out;
}

// The listing lines of a run record in console mode.
struct Listing {
    // Clears the captured lines, so the object must be made before the call whose output is
    // checked; a second one would discard what the first was to see.
    Listing() { CapturedOutputLines().clear(); }
    // Compares whole lines, with the display prefix and its tab, as in ">>\tNOADDTAB".
    bool Has(const std::string& line) const {
        for (const std::string& l : CapturedOutputLines())
            if (l == line) return true;
        return false;
    }
};

// A preprocessor that knows the variables AGE and SIZE.
std::map<int, std::pair<int, int32_t>> g_vars; // index -> state, value
// -1 means that nothing has been asked; 0 would already be the index of AGE.
int g_asked = -1;
int PPReady(clvars*) {
    return 0;
}
// Gives AGE index 0 and SIZE index 1 in any letter case, and -1 for other names, including an
// empty one.
int PPName(clvars*, const char* name, int) {
    if (_stricmp(name, "AGE") == 0) return 0;
    if (_stricmp(name, "SIZE") == 0) return 1;
    return -1;
}
// Looking up an index that is not in the map adds it as {0, 0}, so a variable that was never set
// reads as state 0.
int PPIsSet(clvars*, int index) {
    return g_vars[index].first;
}
// State 0 stores 0 whatever value comes with it, so an unset variable compares equal to {0, 0}.
int PPSet(clvars*, int index, int state, int32_t value) {
    g_vars[index] = {state, state != 0 ? value : 0};
    return index;
}
void PPAsk(clvars*, int index) {
    g_asked = index;
}

// Replaces just the preprocessor hooks that the variable words use; the other phases stay as
// QuietPhases gives them.
CLPHASES TestPreprocessor() {
    CLPHASES p = QuietPhases();
    p.ppInit = PPReady;
    p.ppFindName = PPName;
    p.ppIndexIsSet = PPIsSet;
    p.ppSetIndexNumber = PPSet;
    p.ppSetAskIndex = PPAsk;
    return p;
}

// For fixed-width fields that are padded with blanks and need not end in a null. Blanks inside a
// name are kept; only those at its end go.
std::string Field(const char* field, size_t width) {
    std::string s(field, width);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

TEST(RcpWords, SplittingTheRcpText) {
    // A slash separates words only at a word's start, so "C/E" stays whole. Quotes are dropped and
    // protect blanks and slashes; text right after a closing quote begins a new word, so O="a /
    // b"X gives two. An open quote runs to the end, less the trailing blanks.
    struct {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"/ADDTAB /CEP OUTPUT=\"My file.out\"", {"ADDTAB", "CEP", "OUTPUT=My file.out"}},
        {"  / //  ", {}},
        {"C/E", {"C/E"}},
        {"O=\"a / b\"X Y", {"O=a / b", "X", "Y"}},
        {"O=\"open to the end  ", {"O=open to the end"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Split(c.text), c.words) << c.text;
    EXPECT_TRUE(Split(nullptr).empty());
}

TEST(RcpWords, KeywordsAndTheEntriesTheyFill) {
    CurrentRun run(3);
    // The rows share one table, so their order matters: CSV2GILM finds the CSV entry already
    // filled and leaves it. State 1 means given, -1 given with NO, and 0 untouched. The entry
    // column is the one inspected, not always the one addressed: PRECEDE=x and QWERTY look at
    // OUTPUT to show that it did not change. P(M) is refused because the punch letters end at L,
    // the twelfth, whose entry stays empty.
    struct {
        const char* word;
        int step;
        int result;
        int entry;
        int state;
        const char* text;
    } cases[] = {
        {"notab", 2, 0, RCP_TAB, -1, "TAB"},
        {"NOTAB", 2, 0, RCP_TAB, -1, "TAB"},
        {"NOADDTAB", 2, 1, RCP_ADDTAB, 0, ""},
        {"CSV", 2, 0, RCP_CSV, 1, "CSV"},
        {"CSV2GILM", 2, 0, RCP_CSV, 1, "CSV"}, // the first word for an entry fills it
        {"CSVDATA", 2, 0, RCP_CSVDATA, 1, "CSVDATA"},
        {"XTABML(R)", 2, 0, RCP_XTABML, 1, "XTABML(R)"},
        {"XREF", 2, 0, RCP_XREF, 1, "XREF"},
        {"P(M)=file", 2, 1, RCP_PUNCH_A + 12 - 1, 0, ""},
        {"PUNCH(C)=out.dat", 2, 0, RCP_PUNCH_A + 2, 1, "out.dat"},
        {"P=first.dat", 2, 0, RCP_PUNCH_A, 1, "first.dat"},
        {"V=72", 2, 0, RCP_CARDCOLS, 1, "72"},
        {"BACKGROUND", 2, 0, RCP_HERE, 1, "BACKGROUND"},
        {"Y", 2, 0, RCP_HERE, 1, "BACKGROUND"},
        {"NOY", 2, 0, RCP_HERE, 1, "BACKGROUND"},
        {"CEP", 2, 0, RCP_STEPS, 1, "CEP"},
        {"PPONLY(STRIP)", 2, 0, RCP_PPONLY, 1, "PPONLY(STRIP)"},
        {"MARKERSEP=3", 2, 0, RCP_MARKERSEP, 1, "3"},
        {"Output=Mixed Case.out", 2, 0, RCP_OUTPUT, 1, "Mixed Case.out"},
        {"O=b.out", 2, 0, RCP_OUTPUT, 1, "Mixed Case.out"},
        {"c(b)=second.csv", 2, 0, RCP_C_B, 1, "second.csv"},
        {"I=first.csv", 2, 0, RCP_C_A, 1, "first.csv"},
        {"CARDS(D)=d.asc", 2, 0, RCP_C_D, 1, "d.asc"},
        {"NOPPINCSV", 2, 0, RCP_PPINCSV, -1, "PPINCSV"},
        {"PPINCSV", 1, 0, RCP_PPINCSV, -1, "PPINCSV"},
        {"PPINCSV", 2, 1, RCP_PPINCSV, -1, "PPINCSV"},
        {"PRECEDE=x", 2, 0, RCP_OUTPUT, 1, "Mixed Case.out"},
        {"!comment", 2, 0, RCP_OUTPUT, 1, "Mixed Case.out"},
        {"QWERTY", 2, 1, RCP_OUTPUT, 1, "Mixed Case.out"},
    };
    // The vector zeroes its entries, which gives state 0 and an empty text to start from.
    std::vector<CLPENTRY> clp(RCP_ENTRIES);
    for (const auto& c : cases) {
        EXPECT_EQ(RCPWordCL(nullptr, c.step, clp.data(), c.word), c.result) << c.word;
        EXPECT_EQ(clp[c.entry].nState, c.state) << c.word;
        EXPECT_STREQ(clp[c.entry].szText, c.text) << c.word;
    }
}

TEST(RcpWords, FaultyWordsAreReportedWithTheWord) {
    CurrentRun run(3);
    Listing listing;
    std::vector<CLPENTRY> clp(RCP_ENTRIES);
    EXPECT_EQ(RCPWordCL(nullptr, 2, clp.data(), "NOADDTAB"), 1);
    EXPECT_TRUE(listing.Has(">>\tNOADDTAB"));
    EXPECT_TRUE(listing.Has(">>\tA 150 Faulty RCP"));
    // A word beyond 2,000 characters is named by its keyword and records nothing.
    std::string longWord = "OUTPUT=" + std::string(2100, 'x');
    EXPECT_EQ(RCPWordCL(nullptr, 2, clp.data(), longWord.c_str()), 1);
    EXPECT_TRUE(listing.Has(">>\tOUTPUT"));
    EXPECT_EQ(clp[RCP_OUTPUT].nState, 0);
    // "OUTPUT=" takes 7 characters, so this word has exactly RCP_WORD_MAX and must still be
    // accepted in full. It can fill the entry only because the refused word left its state at 0.
    std::string longest = "OUTPUT=" + std::string(RCP_WORD_MAX - 7, 'y');
    EXPECT_EQ(RCPWordCL(nullptr, 2, clp.data(), longest.c_str()), 0);
    EXPECT_EQ(strlen(clp[RCP_OUTPUT].szText), (size_t)RCP_WORD_MAX - 7);
    // The deprecated forms say so.
    RCPWordCL(nullptr, 2, clp.data(), "NOPPINDB");
    EXPECT_TRUE(
        listing.Has(" \tRCP NOPPINDB is deprecated. Please use PP command [*NOPPINDB] after control stage "
                    "instead"));
}

TEST(RcpWords, PreprocessorVariablesFromTheControlStep) {
    Engine engine(TestPreprocessor());
    // Mode 3 sends the listing lines to the console, where Listing can see them.
    engine.Run()->nBackground = 3;
    Listing listing;
    g_vars.clear();
    std::vector<CLPENTRY> clp(RCP_ENTRIES);
    // The extension decides whether the preprocessor settings count: .stp uses them and .STPN,
    // further down, does not.
    strcpy(lpads->szScriptPath, "C:\\jobs\\job.stp");
    // In step 1 the word is accepted but sets nothing; the setting happens in step 2.
    EXPECT_EQ(RCPWordCL(nullptr, 1, clp.data(), "PPAGE=3"), 0);
    EXPECT_EQ(g_vars[0].first, 0);
    EXPECT_EQ(RCPWordCL(nullptr, 2, clp.data(), "PPAGE=3"), 0);
    EXPECT_EQ(g_vars[0], std::make_pair(1, 3));
    EXPECT_TRUE(listing.Has(" \tRCP PP index=value is deprecated. Please use PP command [*SET] after control "
                            "stage instead"));
    EXPECT_EQ(RCPWordCL(nullptr, 2, clp.data(), "PPAGE=9"), 0); // already set
    EXPECT_EQ(g_vars[0].second, 3);
    // The blank is skipped and the number is held at the lowest 32-bit value, which stands for a
    // missing value, so the variable ends up unset with value 0.
    EXPECT_EQ(RCPWordCL(nullptr, 2, clp.data(), "PPSIZE= -99999999999"), 0);
    EXPECT_EQ(g_vars[1], std::make_pair(0, 0)); // the missing marker: not set
    EXPECT_EQ(RCPWordCL(nullptr, 2, clp.data(), "PPSIZE=+12abc"), 0);
    EXPECT_EQ(g_vars[1], std::make_pair(1, 12));
    EXPECT_EQ(RCPWordCL(nullptr, 2, clp.data(), "PPCOLOUR=1"), 1);
    EXPECT_EQ(RCPWordCL(nullptr, 2, clp.data(), "PPAGE"), 1);
    EXPECT_EQ(RCPWordCL(nullptr, 2, clp.data(), "PP=1"), 1);
    EXPECT_TRUE(listing.Has(">>\tF 544 PP error - Index name too long"));
    // Scripts without the preprocessor ignore the settings.
    strcpy(lpads->szScriptPath, "C:\\jobs\\job.STPN");
    // AGE has to be unset again, because a variable that is already set would keep its value and
    // hide whether the word was ignored.
    g_vars.clear();
    EXPECT_EQ(RCPWordCL(nullptr, 2, clp.data(), "PPAGE=4"), 0);
    EXPECT_EQ(g_vars[0].first, 0);
    // PPname=<> asks with the value dialog; a background run does not ask, and a dialog that
    // cannot be shown leaves the variable unset.
    strcpy(lpads->szScriptPath, "C:\\jobs\\job.stp");
    engine.Run()->nBackground = 1;
    EXPECT_EQ(RCPWordCL(nullptr, 2, clp.data(), "PPAGE=<>"), 0);
    EXPECT_EQ(g_asked, -1);
    engine.Run()->nBackground = 3;
    // AGE is given a value first to show that <> clears it, unlike PPAGE=9 above, which left the
    // earlier value alone.
    g_vars[0] = {1, 5};
    EXPECT_EQ(RCPWordCL(nullptr, 2, clp.data(), "PPAGE=<>"), 1);
    EXPECT_EQ(g_vars[0].first, 0);
    EXPECT_TRUE(listing.Has(">>\tF 506 PP error - reference to unset or faulty type of index"));
}

TEST(RcpNumbers, DecimalWholeNumbers) {
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // not a digit, so "- 5" gives 0. Numbers out of range are held at the 32-bit limits, not
    // wrapped.
    struct {
        const char* text;
        int32_t value;
    } cases[] = {{"12", 12},
                 {"  -7x", -7},
                 {"+", 0},
                 {"", 0},
                 {"abc", 0},
                 {"99999999999", INT32_MAX},
                 {"-99999999999", INT32_MIN},
                 {"2147483647", INT32_MAX},
                 {"- 5", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RCPNumberCL(c.text), c.value) << c.text;
}

namespace {

// One run of a script: control holds the lines of the control section, rcp the text given with the
// run and stage the line that starts the stage. prepare runs after the Job is made and before the
// run, so it can add files or replace the script.
struct RunCase {
    const char* what;
    std::string control;
    // May point into a temporary string built in the table, as with the long OUTPUT= and C(A)=
    // texts: such a temporary lives until the end of the full expression, and so until RunCases
    // returns. A table kept in a variable would need its own strings.
    const char* rcp;
    const char* stage;
    int result;
    std::function<void(Job&)> check;
    std::function<void(Job&)> prepare = nullptr;
};

void RunCases(const std::vector<RunCase>& cases, int mode = 1) {
    for (const RunCase& c : cases) {
        // A new Engine and Job for every case, so no setting carries over from the case before.
        Engine engine;
        // The project's own minimum, against which the MINSHOW cases are measured.
        lpads->nMinShow = 5;
        Job job(c.control, c.stage);
        if (c.prepare) c.prepare(job);
        EXPECT_EQ(job.Run(c.rcp, mode), c.result) << c.what;
        c.check(job);
        // HasFailure looks at the whole test and does not reset, so the loop stops at the first
        // failing case after adding that run's log; going on would dump the logs of good cases
        // too.
        if (::testing::Test::HasFailure()) {
            for (const std::string& line : job.Log())
                ADD_FAILURE() << c.what << ": " << line;
            return;
        }
    }
}

} // namespace

TEST(RcpControl, ControlSectionAndItsScan) {
    // Unquoted values in the control section lose their blanks and become capitals, so my file.out
    // gives MYFILE, while single quotes keep both. The output base takes the name of the OUTPUT
    // file with the extension .stp.
    RunCases({
        {"RCP text beats the control section", "C,\r\nOUTPUT=b.out,\r\n", "OUTPUT=a.out", "START DATA,", 0,
         [](Job& j) { EXPECT_EQ(std::string(lpads->szOutputBase), j.Dir() + "\\a.stp"); }},
        {"unquoted value", "C,\r\nOUTPUT=my file.out,\r\n", "", "START DATA,", 0,
         [](Job& j) { EXPECT_EQ(std::string(lpads->szOutputBase), j.Dir() + "\\MYFILE.stp"); }},
        {"single quotes keep blanks and case", "C,\r\nOUTPUT='my file.out',\r\n", "", "START DATA,", 0,
         [](Job& j) {
             EXPECT_EQ(std::string(lpads->szOutputBase), j.Dir() + "\\my file.stp");
             EXPECT_TRUE(j.Logged("  OUTPUT=my file.out"));
         }},
        {"comments, brackets and two words a line", "! note\r\nC, ADDTAB, ! trailing\r\n", "", "START DATA,",
         0, [](Job&) { EXPECT_EQ(lpads->bAddTab, 1); }},
        {"title and stage kinds", "*My tables\r\nC,\r\n", "", "START DATA(NOREAD),", 0,
         [](Job&) {
             EXPECT_STREQ(lpads->szTitle, "My tables");
             EXPECT_EQ(lpads->nStageKind, 1);
             EXPECT_EQ(lpads->bNoRead, 1);
         }},
        {"START DECK", "C,\r\n", "", "START DECK,", 0, [](Job&) { EXPECT_EQ(lpads->nStageKind, 6); }},
        {"unknown stage goes on", "C,\r\n", "", "START SUMMARY,", 0,
         [](Job&) { EXPECT_EQ(lpads->nStageKind, 0); }},
        {"PPONLY skips the control section", "CARDCOLS=5,\r\nCEPX,\r\n", "PPONLY", "START DATA,", 0,
         [](Job&) {
             // CARDCOLS=5 would be refused if the section were read; the run still finishes and
             // nCardCols stays 80, so PPONLY must have passed over it.
             EXPECT_EQ(lpads->bStepC, 1);
             EXPECT_EQ(lpads->bStepE + lpads->bStepP + lpads->bStepX, 0);
             EXPECT_EQ(CurrentRunCL(lpads)->nPpOnly, 1);
             EXPECT_EQ(lpads->nCardCols, 80);
         }},
        {"UNITEXT script read as UTF-8", "", "", "", 0,
         [](Job&) {
             EXPECT_STREQ(lpads->szTitle, "Caf\xC3\xA9");
             EXPECT_EQ(CurrentRunCL(lpads)->bUnitext, 1);
         },
         [](Job& j) {
             // The title stands before UNITEXT in the section, yet szTitle must hold its UTF-8
             // bytes, so the encoding has to be known by the time the title is stored.
             j.Script(
                 "START CONTROL,\r\n*Caf\xC3\xA9\r\nUNITEXT,\r\nC,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n");
         }},
    });
}

TEST(RcpControl, FaultyControlSectionsEndTheStartUp) {
    struct {
        const char* what;
        const char* script;
        const char* line;
    } cases[] = {
        {"title before START CONTROL", "*Title first\r\nSTART CONTROL,\r\nFINISH CONTROL,\r\n",
         ">>\tA 136 Missing START CONTROL"},
        {"two titles", "START CONTROL,\r\n*One\r\n*Two\r\nFINISH CONTROL,\r\n",
         ">>\tA 137 Duplicate header ignored"},
        {"no FINISH CONTROL", "START CONTROL,\r\nC,\r\nSTART DATA,\r\n", ">>\tA 139 Missing FINISH CONTROL"},
    };
    for (const auto& c : cases) {
        Engine engine;
        Job job;
        job.Script(c.script);
        // Made after the set-up and before the run, so that it holds the lines of this run alone.
        Listing listing;
        EXPECT_EQ(job.Run("", 3), RUN_FAILED_CONTROL) << c.what;
        EXPECT_TRUE(listing.Has(c.line)) << c.what;
        EXPECT_TRUE(listing.Has(">>\tCL run failed and aborted")) << c.what;
        // A start-up that fails must also let go of the script it had opened.
        EXPECT_EQ(engine.Run()->lpScript, nullptr) << c.what;
    }
}

TEST(RcpControl, CsvWithoutTwoIsTreatedAsCsv2) {
    for (const char* word : {"CSVPMTF", "CSV", "CSV2"}) {
        Engine engine;
        Job job("C,\r\n");
        Listing listing;
        EXPECT_EQ(job.Run(word, 3), RUN_FINISHED) << word;
        EXPECT_EQ(lpads->nCsvTables, 3) << word;
        // The notice is due exactly when the word has no 2 in it, so CSV and CSVPMTF bring it and
        // CSV2 does not; the setting is 3 in all three cases.
        bool told =
            listing.Has(">>\tThis Run Control Parameter will be treated as CSV2.  Please use CSV2 instead.");
        EXPECT_EQ(told, strchr(word, '2') == nullptr) << word;
    }
}

TEST(RcpControl, DefaultsAndCheckedValues) {
    // Two cases on each side of a limit fix the range: CARDCOLS takes 10 to 99 and refuses 9 and
    // 100. A result of 1 is a start-up that was refused; some faulty values, such as an unknown
    // CHARSET, are only reported and the run goes on.
    RunCases({
        {"no RCPs at all", "", "", "START DATA(NOREAD),", 0,
         [](Job& j) {
             EXPECT_EQ(lpads->nCardCols, 80);
             EXPECT_EQ(lpads->nMaxPpOut, 255);
             EXPECT_EQ(std::string(lpads->cPrinter, 8), "STANDARD");
             EXPECT_EQ(CurrentRunCL(lpads)->nCharSet, 1);
             EXPECT_EQ(lpads->nMarkerSep, 1);
             EXPECT_EQ(lpads->bIdfAnew, 1);
             EXPECT_EQ(lpads->bNewTabOff, 1);
             EXPECT_EQ(std::string(lpads->szOutputBase), j.ScriptPath());
             EXPECT_EQ(CurrentRunCL(lpads)->nExportCount, 0);
             // Without any step word, compiling, execution and printing are all switched on; the
             // sum works because the flags are 0 or 1.
             EXPECT_EQ(lpads->bStepC + lpads->bStepE + lpads->bStepP, 3);
             EXPECT_EQ(lpads->bStepX, 0);
         },
         [](Job& j) { WriteFileBytes(j.Path("x.csv"), "a\r\n"); }},
        {"CARDCOLS=9", "C,\r\nCARDCOLS=9,\r\n", "", "START DATA,", 1,
         [](Job& j) { EXPECT_TRUE(j.Logged(">>CARDCOLS")); }},
        {"CARDCOLS=10", "C,\r\nCARDCOLS=10,\r\n", "", "START DATA,", 0,
         [](Job&) { EXPECT_EQ(lpads->nCardCols, 10); }},
        {"CARDCOLS=99", "C,\r\nCARDCOLS=99,\r\n", "", "START DATA,", 0,
         [](Job&) { EXPECT_EQ(lpads->nCardCols, 99); }},
        {"CARDCOLS=100", "C,\r\nCARDCOLS=100,\r\n", "", "START DATA,", 1,
         [](Job& j) { EXPECT_TRUE(j.Logged(">>A 150 Faulty RCP")); }},
        {"MINSHOW raised to the project's", "C,\r\nMINSHOW=0,\r\n", "", "START DATA,", 0,
         [](Job& j) {
             // The request for 0 is raised to the project's 5, while the log still shows the word
             // as it was given.
             EXPECT_EQ(CurrentRunCL(lpads)->nMinShow, 5);
             EXPECT_TRUE(j.Logged("  MINSHOW=0"));
         }},
        {"MINSHOW above the project's", "C,\r\nMINSHOW=8,\r\n", "", "START DATA,", 0,
         [](Job&) { EXPECT_EQ(CurrentRunCL(lpads)->nMinShow, 8); }},
        {"MINSHOW=-1", "C,\r\nMINSHOW=-1,\r\n", "", "START DATA,", 1,
         [](Job& j) { EXPECT_TRUE(j.Logged(">>MINSHOW")); }},
        {"MAXPPOUT beyond 16 bits", "C,\r\nMAXPPOUT=65536,\r\n", "", "START DATA,", 1, [](Job&) {}},
        {"CSV options", "C,\r\nCSV2F2P1O0Z,\r\n", "", "START DATA,", 0,
         [](Job& j) {
             EXPECT_EQ(lpads->nCsvTables, 3);
             // Decimals are stored one higher than written, so F2 gives 3, P1 gives 2 and O0 gives
             // 1. That leaves 0 for "not given", which is also what the unaccepted F17 in the next
             // case leaves behind.
             EXPECT_EQ(lpads->nDecimals[0], 3);
             EXPECT_EQ(lpads->nDecimals[1], 2);
             EXPECT_EQ(lpads->nDecimals[2], 1);
             EXPECT_EQ(lpads->bCsvOption[5], 1);
             EXPECT_TRUE(
                 j.Logged("  CSV 2002 style + Zero as formats + Round figure DPs to 2 + Round percentage DPs "
                          "to 1 + Round other DPs to 0"));
         }},
        {"CSV2F17", "C,\r\nCSV2F17,\r\n", "", "START DATA,", 0,
         [](Job&) { EXPECT_EQ(lpads->nDecimals[0], 0); }},
        {"UNICODE16", "C,\r\nUNICODE16,\r\n", "", "START DATA,", 0,
         [](Job&) {
             EXPECT_EQ(CurrentRunCL(lpads)->nOutputEncoding, 2);
             EXPECT_EQ(CurrentRunCL(lpads)->cListSeparator, '\t');
         }},
        {"MARKERSEP=0", "C,\r\nMARKERSEP=0,\r\n", "", "START DATA,", 0,
         [](Job&) {
             // Differs from MARKERSEP alone in both fields: the bare word gives a value of 1 and
             // sets the given flag, and =0 leaves both at 0.
             EXPECT_EQ(lpads->nMarkerSep, 0);
             EXPECT_EQ(lpads->bMarkerSepGiven, 0);
         }},
        {"MARKERSEP alone", "C,\r\nMARKERSEP,\r\n", "", "START DATA,", 0,
         [](Job& j) {
             EXPECT_EQ(lpads->nMarkerSep, 1);
             EXPECT_EQ(lpads->bMarkerSepGiven, 1);
             EXPECT_TRUE(j.Logged("  MARKERSEP"));
         }},
        {"NOTAB and TAB", "C,\r\nNOTAB,\r\nNODIS,\r\n", "", "START DATA,", 0,
         [](Job& j) {
             EXPECT_EQ(lpads->bNoTab, 1);
             EXPECT_EQ(lpads->bNoDis, 1);
             EXPECT_TRUE(j.Logged("  NOTAB"));
         }},
        {"CC=fortran is faulty", "C,\r\nCC='fortran',\r\n", "", "START DATA,", 0,
         [](Job& j) {
             // The quotes keep the small letters, which are not recognised, so the default stays
             // and the run goes on. The unquoted form would have become capitals. The field is 8
             // characters wide and padded with blanks, hence the explicit length.
             EXPECT_EQ(std::string(lpads->cPrinter, 8), "STANDARD");
             EXPECT_TRUE(j.Logged(">>F 134 Faulty printer control"));
         }},
        {"CC=FORTRAN", "C,\r\nCC=FORTRAN,\r\n", "", "START DATA,", 0,
         [](Job& j) {
             EXPECT_EQ(std::string(lpads->cPrinter, 8), "FORTRAN ");
             EXPECT_TRUE(j.Logged("  CC=FORTRAN"));
         }},
        {"CHARSET", "C,\r\nCHARSET=DOUBLE,\r\n", "", "START DATA,", 0,
         [](Job&) { EXPECT_EQ(CurrentRunCL(lpads)->nCharSet, 2); }},
        {"CHARSET faulty goes on", "C,\r\nCHARSET=WIDE,\r\n", "", "START DATA,", 0,
         [](Job& j) { EXPECT_TRUE(j.Logged(">>F 135 Faulty character set")); }},
        {"INTPRT in a background run", "C,\r\nINTPRT,\r\n", "", "START DATA,", 0,
         [](Job&) { EXPECT_EQ(lpads->bIntprt, 1); }},
        {"execution without a compiled setup", "E,\r\n", "", "START DATA(NOREAD),", 1,
         [](Job& j) {
             // Only the E step was asked for, so the compiled setup must already exist; the log
             // names the kfile path where it was expected.
             EXPECT_TRUE(j.Logged(">>A 142 Cannot proceed, compilation failed"));
             EXPECT_TRUE(j.Logged(">>" + j.Dir() + "\\kfile\\job.icf"));
         }},
        {"both data kinds", "C,\r\nCSVDATA,\r\nBINARYDATA,\r\n", "", "START DATA,", 1,
         [](Job& j) { EXPECT_TRUE(j.Logged(">>You cannot use both CSVDATA and BINARYDATA RCPs")); }},
    });
}

// Uses mode -1, the foreground; in the background mode of the other cases the same word sets
// bIntprt to 1.
TEST(RcpControl, InteractiveRcpsInAForegroundRun) {
    RunCases({{"INTPRT dropped", "C,\r\nINTPRT,\r\n", "", "START DATA,", 0,
               [](Job&) { EXPECT_EQ(lpads->bIntprt, 0); }}},
             -1);
}

TEST(RcpControl, ExportRequests) {
    auto requests = [](std::vector<std::pair<int, int>> expected) {
        // Captures the list by value, because the check runs long after the parameter is gone.
        return [expected](Job&) {
            clvars* run = CurrentRunCL(lpads);
            // An ASSERT, so that a wrong count ends the check before the loop reads rows that were
            // not filled.
            ASSERT_EQ(run->nExportCount, (int)expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(run->nExport[i][0], expected[i].first);
                EXPECT_EQ(run->nExport[i][1], expected[i].second);
            }
        };
    };
    // Matches the error's title line, whose number has four digits, and leaves the explaining text
    // open.
    auto refused = [](const char* number) {
        return [number](Job& j) {
            EXPECT_GE(j.Find(std::string(">>ZARPO CL 32 25.1 Error number ") + number), 0);
        };
    };
    // Each request is a pair, such as {4, 4} for SPSS. Letter case and extra characters do not
    // matter, so spss16 gives the same pair. Two requests can clash even with different names, as
    // CORVANE and TENVALE do with 0602. A semicolon at the end leaves an empty name, which is
    // refused with 0601 like an unknown one.
    RunCases({
        {"SPSS;SAS", "C,\r\nEXPORT=SPSS;SAS,\r\n", "", "START DATA,", 0, requests({{4, 4}, {5, 2}})},
        {"names in any case, longer words", "C,\r\n", "EXPORT=spss16;Tsxe;<>", "START DATA,", 0,
         requests({{4, 4}, {12, 1}, {0, 0}})},
        {"SPSS;SPSS", "C,\r\nEXPORT=SPSS;SPSS,\r\n", "", "START DATA,", 1, refused("0602")},
        {"CORVANE;TENVALE", "C,\r\nEXPORT=CORVANE;TENVALE,\r\n", "", "START DATA,", 1, refused("0602")},
        {"XML", "C,\r\nEXPORT=XML,\r\n", "", "START DATA,", 1, refused("0601")},
        {"SPSS;", "C,\r\nEXPORT=SPSS;,\r\n", "", "START DATA,", 1, refused("0601")},
        {"DTV missing", "C,\r\nEXPORT=QUANTUM(DTV='my list'),\r\n", "", "START DATA,", 1,
         [](Job& j) {
             EXPECT_GE(j.Find(">>ZARPO CL 32 25.1 Error number 0604"), 0);
             EXPECT_TRUE(j.Logged(">>" + j.Dir() + "\\my list.dtv"));
         }},
        {"DTV there", "C,\r\nEXPORT=QUANTUM(DTV='my list');CSV,\r\n", "", "START DATA,", 0,
         [](Job& j) {
             clvars* run = CurrentRunCL(lpads);
             ASSERT_EQ(run->nExportCount, 2);
             EXPECT_EQ(run->nExport[0][0], 6);
             // The list file's full path is kept as text in the same row, from the third integer
             // on, which is why it is read through a cast.
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(run->nExport[0] + 2)),
                       j.Dir() + "\\my list.dtv");
             EXPECT_EQ(run->nExport[1][0], 3);
         },
         [](Job& j) { WriteFileBytes(j.Path("my list.dtv"), "x"); }},
        {"DTV without its bracket", "C,\r\n", "EXPORT=QUANTUM(DTV=list", "START DATA,", 1, refused("0601")},
        {"DTV name too long", "C,\r\n", ("EXPORT=QUANTUM(DTV=" + std::string(261, 'd') + ")").c_str(),
         "START DATA,", 1, refused("0601")},
        {"no DTV= inside the bracket", "C,\r\nEXPORT=SAS(X),\r\n", "", "START DATA,", 1, refused("0601")},
        {"export given, no steps", "", "EXPORT=CSV", "START DATA(NOREAD),", 0,
         [](Job&) { EXPECT_EQ(lpads->bStepC + lpads->bStepE + lpads->bStepP + lpads->bStepX, 4); }},
    });
}

TEST(RcpControl, DataAndPunchFiles) {
    auto data = [](Job& j) {
        // files.csv is the one name here that begins with f, so it alone gets the heading and two
        // data names; the rest hold one short line.
        for (const char* name : {"a.asc", "b.asc", "data.csv", "x.cba", "files.csv", "out.dat"})
            WriteFileBytes(j.Path(name), name[0] == 'f' ? "DATAFILE\r\na.asc\r\nb.asc\r\n" : "1\r\n");
    };
    // Seventeen names with sixteen semicolons between them, a number that the start-up refuses.
    std::string seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen += (i ? ";" : "") + std::string("a.asc");
    RunCases({
        {"two names", "CE,\r\nC(A)=a.asc;b.asc,\r\n", "", "START DATA,", 0,
         [](Job& j) {
             EXPECT_EQ(lpads->nDataCountA, 2);
             EXPECT_EQ(std::string(lpads->cDataNameA[1]), j.Dir() + "\\B.ASC");
             EXPECT_TRUE(j.Logged("  C(A)=" + j.Dir() + "\\A.ASC"));
         },
         data},
        {"seventeen names", "CE,\r\n", ("C(A)=" + seventeen).c_str(), "START DATA,", 1,
         [](Job& j) { EXPECT_GE(j.Find("  M00820 Too many data files."), 0); }, data},
        {"list file with its heading", "CE,\r\nC(A)=<files.csv>,\r\n", "", "START DATA,", 0,
         [](Job& j) {
             // The negative count marks a list file, and 3 is its number of lines: the DATAFILE
             // heading and two names. Because the heading is included, bDataHeadingA must tell
             // readers to pass over the first line, and the log must not show it as data.
             EXPECT_EQ(lpads->nDataCountA, -3);
             EXPECT_EQ(lpads->bDataHeadingA, 1);
             EXPECT_TRUE(j.Logged("  C(A)<listdata>=" + j.Dir() + "\\FILES.CSV"));
             EXPECT_TRUE(j.Logged("  C(A)=a.asc"));
             EXPECT_TRUE(j.Logged("  C(A)=b.asc"));
             EXPECT_EQ(j.Find("  C(A)=DATAFILE"), -1);
         },
         data},
        {"CSVDATA refuses a column-binary file; no chooser in background",
         "CE,\r\nCSVDATA,\r\nC(A)=x.cba,\r\n", "", "START DATA,", 1,
         [](Job& j) {
             EXPECT_GE(j.Find("  M00111 "), 0);
             EXPECT_GE(j.Find("  M00810 "), 0);
         },
         data},
        {"no C(B) asks nothing", "CE,\r\nC(A)=data.csv,\r\n", "", "START DATA,", 0,
         [](Job&) {
             EXPECT_EQ(lpads->nDataCountB, 0);
             // CSVDATA was not given; the .csv data file alone is enough to switch this on.
             EXPECT_EQ(lpads->bCsvData, 1);
         },
         data},
        {"punch file added to", "CE,\r\nC(A)=a.asc,\r\nPUNCH(B)=out.dat(ADD),\r\n", "", "START DATA,", 0,
         [](Job& j) {
             // The (ADD) is taken off the name and kept as bPunchAnew 0. Letter B is index 1; the
             // untouched A at index 0 keeps its default of 1, a new file.
             EXPECT_EQ(Field(lpads->cPunchFile[1], 260), "OUT.DAT");
             EXPECT_EQ(lpads->bPunchAnew[1], 0);
             EXPECT_EQ(lpads->bPunchAnew[0], 1);
             EXPECT_TRUE(j.Logged("  P(B)=OUT.DAT"));
         },
         data},
        {"new punch file that exists", "CE,\r\nC(A)=a.asc,\r\nPUNCH(B)=out.dat(NEW),\r\n", "", "START DATA,",
         1, [](Job& j) { EXPECT_TRUE(j.Logged(">>W 180 File name already in use")); }, data},
        {"punch file over a data file", "CE,\r\nC(A)=a.asc,\r\nP(C)=a.asc,\r\n", "", "START DATA,", 1,
         [](Job& j) { EXPECT_GE(j.Find("  M00152 Using the same one twice"), 0); }, data},
        {"names beyond the list's room", "CE,\r\n", ("C(A)=" + std::string(2001, 'n')).c_str(), "START DATA,",
         1, [](Job& j) { EXPECT_TRUE(j.Logged(">>C(A)")); }, data},
        {"C(B) beyond 1,000 characters", "CE,\r\nC(A)=a.asc,\r\n", ("C(B)=" + std::string(1001, 'n')).c_str(),
         "START DATA,", 1, [](Job& j) { EXPECT_TRUE(j.Logged(">>C(B)")); }, data},
    });
}

TEST(RcpControl, OutputNamesNeverMeetTheRunsOwnFiles) {
    RunCases({
        {"OLDNAMES names this run's log", "C,\r\nOLDNAMES,\r\n", "", "START DATA,", 0,
         [](Job& j) {
             EXPECT_TRUE(FileExists(j.Path("job.stp.log")));
             EXPECT_FALSE(FileExists(j.Path("job Log.txt")));
         }},
        {"OLDNAMES tables CSV over the data", "CEP,\r\nOLDNAMES,\r\nC(A)=job.csv,\r\n", "", "START DATA,", 1,
         [](Job& j) {
             // Read under its old-style name, since OLDNAMES changes the log's name for this run.
             std::vector<std::string> log = j.LogOf("job.stp.log");
             bool named = false;
             // Looks for the file name and the message on neighbouring lines, so that another
             // file's M00152 would not count. Writing the bound as i + 1 < size also keeps an
             // empty log from wrapping around.
             for (size_t i = 0; i + 1 < log.size(); ++i)
                 named |= log[i] == ">>" + j.Dir() + "\\JOB.CSV" && log[i + 1].rfind("  M00152 ", 0) == 0;
             EXPECT_TRUE(named);
             // The refusal must come before anything is written, so the data file still has its
             // old bytes.
             EXPECT_EQ(ReadFileBytes(j.Path("job.csv")), "1\r\n");
         },
         [](Job& j) { WriteFileBytes(j.Path("job.csv"), "1\r\n"); }},
        {"output base too long", "C,\r\n", ("OUTPUT=" + std::string(250, 'o')).c_str(), "START DATA,", 1,
         [](Job& j) { EXPECT_TRUE(j.Logged(">>OUTPUT")); }},
        {"NEWTAB with tables there", "CP,\r\nNEWTAB,\r\n", "", "START DATA,", 1,
         [](Job& j) { EXPECT_TRUE(j.Logged(">>W 180 File name already in use")); },
         [](Job& j) {
             WriteFileBytes(j.Path("job Tables.txt"), "old");
             // The folder has to exist first, because the .itf is written into it on the next
             // line.
             CreateDirectoryA(j.Path("kfile").c_str(), nullptr);
             WriteFileBytes(j.Path("kfile\\job.itf"), "");
         }},
    });
}

TEST(RcpControl, SetupFilesOfATablesStage) {
    // s1 has its three files in kfile, while s2 has two beside the script and no .idf. That is
    // enough for the compiling case but makes the executing case fail with M00135.
    auto setups = [](Job& j) {
        CreateDirectoryA(j.Path("kfile").c_str(), nullptr);
        for (const char* name : {"kfile\\s1.icf", "kfile\\s1.ilf", "kfile\\s1.idf", "s2.icf", "s2.ilf"})
            WriteFileBytes(j.Path(name), "x");
    };
    // The same setup seventeen times: the number of names is what counts, though the files exist.
    std::string names;
    for (int i = 0; i < 17; ++i)
        names += (i ? ";" : "") + std::string("s1");
    RunCases({
        {"two setups", "C,\r\nIDF=s1;s2,\r\n", "", "START TABLES,", 0,
         [](Job&) {
             EXPECT_EQ(lpads->nIdfCount, 2);
             EXPECT_EQ(Field(lpads->cIdfFile[1], 260), "S2");
         },
         setups},
        {"executing needs the data file", "CE,\r\nIDF=s2,\r\n", "", "START TABLES,", 1,
         [](Job& j) { EXPECT_GE(j.Find("  M00135 "), 0); }, setups},
        {"seventeen setups", "C,\r\n", ("IDF=" + names).c_str(), "START TABLES,", 1,
         [](Job& j) { EXPECT_TRUE(j.Logged(">>IDF")); }, setups},
        {"setup name too long", "C,\r\n", ("IDF=" + std::string(261, 's')).c_str(), "START TABLES,", 1,
         [](Job& j) { EXPECT_TRUE(j.Logged(">>IDF")); }, setups},
    });
}

TEST(RcpControl, LookOnlyStepSetsItsThreeSettingsAndShowsTheTitle) {
    Engine engine;
    lpads->nMinShow = 5;
    Job job("*Look only\r\nMINSHOW=2,\r\n");
    // Set by hand because StartupCL is called directly and not through job.Run.
    strcpy(lpads->szScriptPath, job.ScriptPath().c_str());
    HWND title = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    engine.Run()->hwndTitle = title;
    EXPECT_EQ(StartupCL(nullptr, 0, "UNITEXT OLDNAMES"), 0);
    EXPECT_EQ(engine.Run()->bUnitext, 1);
    EXPECT_EQ(engine.Run()->bOldNames, 1);
    // The script asks for 2, which is below the project's 5.
    EXPECT_EQ(engine.Run()->nMinShow, 5); // raised to the project's value
    wchar_t shown[64] = L"";
    GetWindowTextW(title, shown, 64);
    EXPECT_STREQ(shown, L"Look only");
    EXPECT_EQ(StartupCL(nullptr, 0, "MINSHOW=9"), 0);
    // The RCP text's 9 beats the 2 in the control section and, being above 5, is taken as it is.
    EXPECT_EQ(engine.Run()->nMinShow, 9);
    // OLDNAMES was given to the earlier call only, so each look-only step has to set this afresh
    // and not keep the last answer.
    EXPECT_EQ(engine.Run()->bOldNames, 0);
    // Cleared before the window is destroyed, so that the run does not keep a handle to a window
    // that is gone.
    engine.Run()->hwndTitle = nullptr;
    DestroyWindow(title);
}

// The look-only step has read the first script by the time the second is run, so the title shows
// whether anything kept from that reading was used again in place of the second script.
TEST(RcpControl, ARunReadsItsOwnScriptAfterALookOnlyStep) {
    Engine engine;
    Job first("*First\r\nC,\r\n");
    strcpy(lpads->szScriptPath, first.ScriptPath().c_str());
    EXPECT_EQ(StartupCL(nullptr, 0, ""), 0);
    Job second("*Second\r\nC,\r\n");
    EXPECT_EQ(second.Run(), RUN_FINISHED);
    EXPECT_STREQ(lpads->szTitle, "Second");
}

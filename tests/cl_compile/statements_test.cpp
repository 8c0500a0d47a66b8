// Conditional and definition statements compiled from scripts.
#include "cl_compile_fixture.h"

namespace {

// Compiles scripts of definitions, conditions and variable texts, and checks the variable
// directory in the .ICF, the texts in the .ILF, or the fault lines in the listing. Tests on the
// fixture add their statements to the opening below, run the script and then read what that run
// left. The last test runs a whole job over column-binary data instead and compares the punches in
// the records it writes.
const std::string kHead =
    "START CONTROL,\r\n*Statements,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n";

// The var directory entries of the first stage: name, type and code count.
struct Entry {
    std::string name;
    int16_t type, count;
};
std::vector<Entry> Vars(const std::string& icf) {
    std::vector<Entry> out;
    int32_t stage = Long(icf, 280);
    int32_t dir = Long(icf, stage - 1 + 20);
    int16_t n = Word(icf, stage - 1 + 102);
    // A directory address of 0 or less gives an empty list. Entries are 80 bytes apart, each with
    // its name at the front, its type at byte 64 and its code count at byte 66.
    for (int i = 0; i < n && dir > 0; ++i) {
        size_t at = (size_t)dir - 1 + 80 * (size_t)i;
        // The name is read up to its first zero byte, so the filling behind it does not get into
        // the comparison.
        out.push_back({std::string(icf.c_str() + at), Word(icf, at + 64), Word(icf, at + 66)});
    }
    return out;
}

TEST_F(Compile, DefineListsGiveTheirCodeCounts) {
    ASSERT_EQ(Run(kHead + "DEFINE S $Q1 = $5/1-5,\r\nDEFINE S $Q2 = $6/1, $6/2, $6/3,\r\n"
                          "DEFINE M $M = $7/1, $7/2..4, T*2, $Q1/1-2,\r\nDEFINE S $P = $Q1 .BY. $Q2,\r\n"
                          "DEFINE W $W = $Q1 * 2.5,\r\nORDEFINE M $M = $8/1, $8/2,\r\nFINISH DATA,\r\n"),
              0)
        << Listing();
    std::vector<Entry> vars = Vars(Kfile("icf"));
    // Six DEFINEs and ORDEFINEs leave five entries, because ORDEFINE M works on the $M already
    // there.
    ASSERT_EQ(vars.size(), 5u);
    // $M has 6 codes: one for $7/1, one for the range $7/2..4, two for T*2 and two for $Q1/1-2.
    // The two codes of its ORDEFINE leave that count alone. $P crosses its operands, 5 * 3 = 15.
    const Entry expect[] = {{"Q1", VAR_SINGLE, 5},
                            {"Q2", VAR_SINGLE, 3},
                            {"M", VAR_MULTI, 6},
                            {"P", VAR_SINGLE, 15},
                            {"W", VAR_REAL, 1}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(vars[i].name, expect[i].name);
        EXPECT_EQ(vars[i].type, expect[i].type) << expect[i].name;
        EXPECT_EQ(vars[i].count, expect[i].count) << expect[i].name;
    }
}

TEST_F(Compile, BlockIfsCompile) {
    // ELSE,UNLESS with THEN carries on the outer block without opening a new one, so two ENDIFs
    // close everything. The later UNLESS has no THEN and governs just the statement after it, with
    // no ENDIF.
    EXPECT_EQ(Run(kHead +
                  "DEFINE S $A = $5/1-3,\r\nIF $A/1, THEN,\r\nIF $A/2+3, THEN,\r\nELSEIF $A/3, THEN,\r\n"
                  "ELSE,\r\nENDIF,\r\nELSE,UNLESS $A/2, THEN,\r\nENDIF,\r\nUNLESS $A/1,\r\nFILTER $A/2,\r\n"
                  "FILTER OFF,\r\nCHECK 'bad' $A/1..2,\r\nFINISH DATA,\r\n"),
              0)
        << Listing();
}

TEST_F(Compile, StatementFaults) {
    std::string deep = "DEFINE S $A = $5/1-3,\r\n";
    // Seventeen blocks opened inside one another go past the nesting limit.
    for (int i = 0; i < 17; ++i)
        deep += "IF $A/1, THEN,\r\n";
    // An IF without THEN needs an ordinary statement after it, so another IF or an ENDIF there is
    // fault 333, inside a block as well as outside. The .BY. case would need 200 * 151 = 30200
    // codes. $Q = $Q/1 fails because a variable is not yet defined while its own list is read.
    const struct {
        std::string body, line;
    } cases[] = {
        {deep, ">>F 392 Too many nested block-IFs"},
        {"ELSE,\r\n", ">>F 348 ELSE, ELSEIF or ENDIF out of order"},
        {"ENDIF,\r\n", ">>F 348 ELSE, ELSEIF or ENDIF out of order"},
        {"DEFINE S $A = $5/1-3,\r\nIF $A/1,\r\nIF $A/2,\r\n",
         ">>F 333 IF/UNLESS, ELSE and ENDIF cannot follow IF/UNLESS"},
        {"DEFINE S $A = $5/1-3,\r\nIF $A/1, THEN,\r\nIF $A/2,\r\nENDIF,\r\n",
         ">>F 333 IF/UNLESS, ELSE and ENDIF cannot follow IF/UNLESS"},
        {"DEFINE S $A = $5/1-3,\r\nORDEFINE S $A = $5/1,\r\n", ">>F 304 Faulty variable redefinition"},
        {"DEFINE S $A = $5/1-3,\r\nIF $A/3..1,\r\nENDIF,\r\n", ">>F 312 Backward range test (using ..)"},
        {"DEFINE S $A = $5/1-3,\r\nIF $A.EQ3,\r\n", ">>F 572 Relational operator not followed by '.'"},
        {"DEFINE S $A(200),\r\nDEFINE S $B(151),\r\nDEFINE S $C = $A .BY. $B,\r\n",
         ">>F 307 Variable definition too long"},
        {"DEFINE S $A(3),\r\nDEFINE S $A = $5/1-4,\r\n", ">>F 304 Faulty variable redefinition"},
        {"DEFINE S $Q = $Q/1,\r\n", ">>F 302 Variable referenced before definition"},
        {"IF $NONE/1,\r\n", ">>F 302 Variable referenced before definition"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(kHead + c.body + "FINISH DATA,\r\n"), -1) << c.line;
        EXPECT_TRUE(Has(Listing(), c.line)) << c.line << "\n" << Listing();
    }
    // $A is not defined in this script, yet the fault expected is the one for the stage.
    EXPECT_EQ(Run(kHead + "FINISH DATA,\r\nSTART TABLES,\r\nCHECK $A/1,\r\nFINISH TABLES,\r\n"), -1);
    EXPECT_TRUE(Has(Listing(), ">>F 347 Statement type not allowed in this stage")) << Listing();
}

TEST_F(Compile, VariableTexts) {
    // The script of a first survey: its definitions and texts compile without a fault.
    EXPECT_EQ(Run("START CONTROL,\r\n*Survey,\r\nC(A)=survey.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
                  "RECORD LENGTH 80,\r\nDEFINE S $Q1 = $5/1-5,\r\nDEFINE S $Q2 = $6/1-3,\r\n"
                  "X $Q1='One;Two;Three;Four;Five',\r\nX $Q2='Yes;No;Maybe',\r\nVT $Q1='Question 1',\r\n"
                  "FINISH DATA,\r\nSTART TABLES,\r\nTABULATE #T1 = $Q1 * $Q2,\r\nFINISH TABLES,\r\n"),
              0)
        << Listing();
    std::string list = Listing();
    // Rules out warnings as well as faults, since both kinds of line begin with these marks; a
    // return of 0 would still allow warnings.
    EXPECT_FALSE(Has(list, ">>")) << list;
    // The .ILF holds the item texts, one item record each.
    std::string ilf = Kfile("ilf");
    EXPECT_TRUE(Has(ilf, "Three")) << ilf.size();
    EXPECT_TRUE(Has(ilf, "Question 1"));

    // $Q has three codes, so a V text with two items falls short. Each '*' starts a new line of
    // text: the numbers 1 to 21 make 21 lines, which is too many, and six in a row exceed the five
    // allowed.
    const struct {
        std::string body, line;
    } cases[] = {
        {"V $Q='Yes;No',", "2 items, $Q has 3"},
        {"V $Q='a******b',", ">>F 574 More than five line delimiters in a row"},
        {"VT $Q='a;b',", ">>F 423 Item, header and over-header delimiters only allowed in V,H text"},
        {"VT $Q='" + std::string(21 * 2, '*').substr(0, 0) +
             "1*2*3*4*5*6*7*8*9*10*11*12*13*14*15*16*17*18*19*20*21',",
         ">>F 422 Too many lines of text"},
        {"V $5='a',", ">>F 401 Text may not be assigned to cols or fields"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(kHead + "DEFINE S $Q = $5/1-3,\r\n" + c.body + "\r\nFINISH DATA,\r\n"), -1) << c.line;
        EXPECT_TRUE(Has(Listing(), c.line)) << c.line << "\n" << Listing();
    }
}

// ORDEFINE on a punch column adds its codes to the punches the column has; DEFINE replaces the codes
// of its list. Column-binary records (two characters a column): serial 00001 with a '1' punch in
// column 7, serial 00002 with a '2' punch there; the four codes of each list are rows 12, 11, 0 and 1.
TEST(HostJobs, OrdefineAddsToThePunchesOfAColumn) {
    // Each record is 20 characters for 10 columns, with the serial number in columns 1 to 5 and
    // column 8 blank. A character is 0x20 plus its rows: '$' is 0x24 for row 1, '"' is 0x22 for
    // row 2 and '(' is 0x28 for row 0.
    const std::string data = "( ( ( ( $   $       \r\n( ( ( ( \"   \"       \r\n";
    struct Case {
        const char* statement;
        const char* first; // column 7 of each record written: row 12 adds 0x20 to the first character
        // Column 1 holds a 0 punch in both records, so $1/0 is true and sets row 12: 0x24 becomes
        // 'D' (0x44) and 0x22 becomes 'B' (0x42). DEFINE also clears row 1, as the last of its
        // four codes is false, which leaves '@' (0x40). The 2 punch is outside the four rows and
        // survives either statement.
        const char* second;
    } cases[] = {
        {"ORDEFINE $7 = $8/1, $8/2, $8/3, $8/4,", "$ ", "\" "},
        {"ORDEFINE $7 = $1/0, $8/2, $8/3, $8/4,", "D ", "B "},
        {"DEFINE $7 = $8/1, $8/2, $8/3, $8/4,", "  ", "\" "},
        {"DEFINE $7 = $1/0, $8/2, $8/3, $8/4,", "@ ", "B "},
    };
    for (const Case& c : cases) {
        HostJob job(
            std::string("START CONTROL,\r\nC(A)=d.cba,\r\nP(A)=out.cba,\r\nBINARYDATA,\r\nFINISH CONTROL,\r\n"
                        "START DATA,\r\nRECORD LENGTH 10,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n") +
                c.statement + "\r\nPUNCH $1-10,\r\nFINISH DATA,\r\n",
            {{"d.cba", data}});
        std::vector<std::string> lines;
        std::string out = job.File("OUT.CBA");
        // Text after the last line end is not taken. The 20 blanks added keep the later substr
        // calls within the string and make a line without its trailing blanks compare like a full
        // one.
        for (size_t at = 0, end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(out.substr(at, end - at) + std::string(20, ' '));
        ASSERT_EQ(lines.size(), 2u) << c.statement << "\n" << job.Output();
        // Column 7 begins at character (7 - 1) * 2 = 12.
        EXPECT_EQ(lines[0].substr(12, 2), c.first) << c.statement;
        EXPECT_EQ(lines[1].substr(12, 2), c.second) << c.statement;
        // Columns 1 to 5 must come out as they went in, so the statement changed nothing in the
        // serial number.
        EXPECT_EQ(lines[0].substr(0, 10), "( ( ( ( $ ") << c.statement;
    }
}

} // namespace

// Label texts and text code: items and lines in the .ILF, label controls and directives, joins,
// global texts, the code texts of DEFINE lists, text literals, text targets and text tests.
#include <algorithm>

#include "cl/run/format_table.h"
#include "cl_compile_fixture.h"

namespace {

using Words = std::vector<int16_t>;

const std::string kHead =
    "START CONTROL,\r\n*Texts,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
    "DEFINE S $Q(3),\r\n";

class Texts : public Compile {
  protected:
    void SetUp() override {
        Compile::SetUp();
        LoadFormatTableCL();
    }
    std::string Icf() { return Kfile("icf"); }
    Words Code() {
        std::string icf = Icf();
        int32_t stage = Long(icf, 280) - 1;
        int32_t start = Long(icf, stage + 16), end = Long(icf, stage + 48);
        Words w;
        for (int32_t i = 1; i < end; ++i)
            w.push_back(Word(icf, start - 1 + 2 * (i - 1)));
        return w;
    }
    // The first stage's var directory entry of the name: its 80 bytes.
    std::string Entry(const std::string& name) {
        std::string icf = Icf();
        int32_t stage = Long(icf, 280) - 1;
        int32_t dir = Long(icf, stage + 20) - 1;
        int16_t n = Word(icf, stage + 102);
        for (int i = 0; i < n; ++i) {
            std::string e = icf.substr(dir + 80 * (size_t)i, 80);
            if (std::string(e.c_str()) == name) return e;
        }
        return "";
    }
    // The records of the text set at the .ILF position: "k:text" for a line of break kind k, "<>"
    // and the words of a control group, "%E" at the end.
    std::vector<std::string> Set(int32_t position) {
        std::string ilf = Kfile("ilf");
        std::vector<std::string> out;
        size_t at = (size_t)position - 1;
        while (at + 2 <= ilf.size() && out.size() < 200) {
            char a = ilf[at], b = ilf[at + 1];
            if (a == '%' && b == 'H') {
                at += 2;
            } else if (a == '%' && b == 'E') {
                out.push_back("%E");
                break;
            } else if (b == '*') {
                int16_t length = Word(ilf, at + 2);
                out.push_back(std::string(1, a) + ":" + ilf.substr(at + 4, length));
                at += 4 + length + (length & 1);
            } else if (a == '<' && b == '>') {
                int16_t length = Word(ilf, at + 2);
                std::string g = "<>";
                for (int i = 0; i < length; ++i) {
                    int16_t w = Word(ilf, at + 4 + 2 * i);
                    char c0 = (char)(w & 0xFF), c1 = (char)((w >> 8) & 0xFF);
                    if (isprint((unsigned char)c0) && isprint((unsigned char)c1) &&
                        (c1 == '=' || c0 == '<' || c0 == '2'))
                        g += std::string(" ") + c0 + c1;
                    else
                        g += " " + std::to_string(w);
                }
                out.push_back(g);
                at += 4 + 2 * (size_t)length;
            } else {
                out.push_back("?");
                break;
            }
        }
        return out;
    }
    std::vector<std::string> TextOf(const std::string& var, int slot) {
        std::string e = Entry(var);
        if (e.empty()) return {"no variable " + var};
        return Set(Long(e, 32 + 4 * slot));
    }
};

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v)
        s += "[" + x + "]";
    return s;
}

int Find(const Words& code, const Words& part) {
    auto at = std::search(code.begin(), code.end(), part.begin(), part.end());
    return at == code.end() ? -1 : (int)(at - code.begin());
}

std::string Show(const Words& w) {
    std::string s;
    for (int16_t v : w)
        s += std::to_string(v) + " ";
    return s;
}

TEST_F(Texts, ItemsLinesAndDirectives) {
    const struct {
        std::string statement;
        int slot;
        std::string records;
    } cases[] = {
        {"V $Q='Yes;No;Maybe',", VTEXT_V, "[2:Yes][2:No][2:Maybe][%E]"},
        {"V $Q='A**B;C',", VTEXT_V, "[2:A][2:B][2:C][%E]"},
        {"VT $Q='A*B',", VTEXT_VT, "[1:A][2:B][%E]"},
        {"V $Q='<3>X;<(ab)2>;a<<b',", VTEXT_V, "[2:   X][2:abab][2:a<<b][%E]"},
        {"V $Q='a<G1E><G2B>;b<G3N>;c<D2>',", VTEXT_V, "[2:a][<> <G 12][2:b][<> <G 300][2:c][<> <D 2][%E]"},
        {"V $Q='a<JR>;b<&x=Ab>;c',", VTEXT_V, "[2:a<JR>][2:b<&X=Ab>][2:c][%E]"},
        {"X $Q='a\\b;c;d',", VTEXT_H, "[3:a][2:b][2:c][2:d][%E]"},
        // A '+' joins the items of both texts into one set.
        {"V $Q='a;b'+'c',", VTEXT_V, "[2:a][2:b][2:c][%E]"},
        {"FL $Q='Filter',", VTEXT_FL, "[2:Filter][%E]"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run(kHead + c.statement + "\r\nFINISH DATA,\r\n"), 0) << c.statement << "\n" << Listing();
        EXPECT_EQ(Join(TextOf("Q", c.slot)), c.records) << c.statement;
    }
    // A V text is the FL text as well; a variable item takes the texts of another variable.
    ASSERT_EQ(Run(kHead + "V $Q='a;b;c',\r\nDEFINE S $R = $6/1-3,\r\nV $R=$Q,\r\nFINISH DATA,\r\n"), 0)
        << Listing();
    EXPECT_EQ(Join(TextOf("Q", VTEXT_FL)), "[2:a][2:b][2:c][%E]");
    EXPECT_EQ(Join(TextOf("R", VTEXT_V)), "[2:a][2:b][2:c][%E]");
}

TEST_F(Texts, LongLinesAreSplitAndCapitalised) {
    std::string words;
    while (words.size() < 300)
        words += "word, ";
    ASSERT_EQ(Run(kHead + "VT $Q='" + words + "',\r\nFINISH DATA,\r\n"), 0) << Listing();
    EXPECT_TRUE(Has(Listing(), ">>W 547 Text string too long - new line added")) << Listing();
    std::vector<std::string> set = TextOf("Q", VTEXT_VT);
    ASSERT_EQ(set.size(), 3u) << Join(set);
    // The cut falls after the last comma followed by a blank within the width.
    EXPECT_EQ(set[0].size(), 2u + 251);
    EXPECT_EQ(set[0].substr(set[0].size() - 5), "word,");

    ASSERT_EQ(Run(kHead + "FORMAT=CAP,\r\nVT $Q='  first*second',\r\nFINISH DATA,\r\n"), 0) << Listing();
    EXPECT_EQ(Join(TextOf("Q", VTEXT_VT)), "[1:  First][2:Second][%E]");
}

TEST_F(Texts, TextFaults) {
    const struct {
        std::string body, line;
    } cases[] = {
        {"V $Q='Yes;No',", "2 items, $Q has 3"},
        {"V $Q='a;b'+'c;d',", "4 items, $Q has 3"},
        {"VT $Q='a;b',", ">>F 423 Item, header and over-header delimiters only allowed in V,H text"},
        {"VT $Q='1*2*3*4*5*6*7*8*9*10*11*12*13*14*15*16*17*18*19*20*21',", ">>F 422 Too many lines of text"},
        {"V $Q='a<N>;b;c',", ">>F 419 Unrecognised label control"},
        {"V $Q='a<D1><D2>;b;c',", ">>F 430 Label control already set in text item"},
        {"V $Q='a;b<K=DPT 1>;c',", ">>F 403 <K> may only appear on first element of V/H text"},
        {"V $Q='a<G9E>;b;c',", ">>F 426 Faulty ranking control"},
        {"V $Q='a<U;b;c',", ">>F 492 Expected '>' not found"},
        {"VT $Q='a<Y>',", ">>W 427 Label control ignored"},
        {"IT $Q='a',", ">>F 409 IT specified for variable"},
        {"V $Q=$NONE,", ">>F 302 Variable referenced before definition"},
        {"DEFINE S $R(3),\r\nV $Q=$R,", ">>F 408 No text allocated to referenced table/variable"},
        {"V $Q=5,", ">>F 412 Expected name or text not found"},
        {"%XYZ='a',", ">>F 374 Faulty special text name"},
        {"%PTR='a;b',", ">>F 423 Item, header"},
    };
    for (const auto& c : cases) {
        Run(kHead + c.body + "\r\nFINISH DATA,\r\n");
        EXPECT_TRUE(Has(Listing(), c.line)) << c.body << "\n" << Listing();
    }
    // A special text named in the IGNORE list is read and kept nowhere.
    EXPECT_EQ(Run(kHead + "IGNORE %XYZ,\r\n%XYZ='a',\r\n%PTR='All',\r\nFINISH DATA,\r\n"), 0) << Listing();
    EXPECT_TRUE(Has(Kfile("ilf"), "All"));
}

TEST_F(Texts, CheckKeepsItsMessageAndStatement) {
    ASSERT_EQ(Run(kHead + "FORMAT=CKT,\r\nCHECK 'Bad answer'. $Q/1..2,\r\nFINISH DATA,\r\n"), 0) << Listing();
    Words code = Code();
    // 141 with the counter position and kind 6, then the statement text and the message.
    int at = Find(code, {141, 1, 0, 6, 0, 0, 0, 145});
    ASSERT_GE(at, 0) << Show(code);
    EXPECT_EQ(code[at + 10], 145);
    int32_t statement = (uint16_t)code[at + 8] | ((uint16_t)code[at + 9] << 16);
    int32_t message = (uint16_t)code[at + 11] | ((uint16_t)code[at + 12] << 16);
    EXPECT_EQ(Join(Set(statement)), "[3:$Q/1..2][%E]");
    EXPECT_EQ(Join(Set(message)), "[2:Bad answer][%E]");
}

TEST_F(Texts, TablesTakeTheirTexts) {
    const std::string tables = "DEFINE S $Q1 = $5/1-5,\r\nDEFINE S $Q2 = $6/1-3,\r\nFINISH DATA,\r\n"
                               "START TABLES,\r\nTABULATE #T1 = $Q1 * $Q2,\r\n";
    ASSERT_EQ(Run(kHead + tables +
                  "V #T1='a;b;c;d;e',\r\nH #T1='x;y;z',\r\nIT #T1='Identity',\r\nVT #T1='Title',\r\n"
                  "LIST #T1,\r\nFINISH TABLES,\r\n"),
              0)
        << Listing();
    std::string icf = Icf();
    int32_t stage = Long(icf, 284) - 1;
    std::string entry = icf.substr((size_t)Long(icf, stage + 24) - 1, 80);
    ASSERT_EQ(entry.substr(0, 8), "T1      ");
    int32_t base = Long(entry, 32);
    EXPECT_EQ(Join(Set(base + Long(entry, 36))), "[2:a][2:b][2:c][2:d][2:e][%E]");
    EXPECT_EQ(Join(Set(base + Long(entry, 40))), "[2:x][2:y][2:z][%E]");
    EXPECT_EQ(Join(Set(base + Long(entry, 44))), "[2:Title][%E]");
    EXPECT_EQ(Join(Set(base + Long(entry, 60))), "[2:Identity][%E]");
    // LIST of a table: 147 with its start, columns, rows and name.
    int32_t start = Long(icf, stage + 16), end = Long(icf, stage + 48);
    Words w;
    for (int32_t i = 1; i < end; ++i)
        w.push_back(Word(icf, start - 1 + 2 * (i - 1)));
    int at = Find(w, {147});
    ASSERT_GE(at, 0) << Show(w);
    EXPECT_EQ(w[at + 3], 4);
    EXPECT_EQ(w[at + 4], 6);
    EXPECT_EQ(w[at + 5], 'T' | '1' << 8);

    // A table cell in a text: its first 8 characters (153).
    ASSERT_EQ(Run(kHead + tables + "DEFINE C $T = #T1(C2,R2) // 'x',\r\nFINISH TABLES,\r\n"), 0) << Listing();
    icf = Icf();
    stage = Long(icf, 284) - 1;
    start = Long(icf, stage + 16);
    end = Long(icf, stage + 48);
    w.clear();
    for (int32_t i = 1; i < end; ++i)
        w.push_back(Word(icf, start - 1 + 2 * (i - 1)));
    EXPECT_GE(Find(w, {121, 127, 153, 175, 170, 1, 1, 'x', 179, 174}), 0) << Show(w);

    // Table cells in conditions: on the left held as a double, on the right after 136.
    ASSERT_EQ(Run(kHead + "DEFINE W $W = 1,\r\n" + tables +
                  "IF #T1(C2,R2).GT.5, THEN,\r\nENDIF,\r\nIF $W.EQ.#T1(C1,R1), THEN,\r\nENDIF,\r\n"
                  "FINISH TABLES,\r\n"),
              0)
        << Listing();
    icf = Icf();
    stage = Long(icf, 284) - 1;
    start = Long(icf, stage + 16);
    end = Long(icf, stage + 48);
    w.clear();
    for (int32_t i = 1; i < end; ++i)
        w.push_back(Word(icf, start - 1 + 2 * (i - 1)));
    EXPECT_GE(Find(w, {121, 127, 136, 135}), 0) << Show(w);
    int gt = Find(w, {166});
    int eq = Find(w, {136, 128});
    EXPECT_GE(gt, 0) << Show(w);
    ASSERT_GE(eq, 0) << Show(w);
    EXPECT_EQ(w[eq - 3], 133);
    EXPECT_GE(Find(w, {121, 127, 165}), 0) << Show(w);

    const struct {
        std::string body, line;
    } cases[] = {
        {"V #T1='a;b',", "2 items, #T1       has 5L"},
        {"H #T1='a',", "1 items, #T1       has 3L"},
        {"X #T1='a',", ">>F 409 IT specified for variable"},
        {"FL #T1='a',", ">>F 409 IT specified for variable"},
        {"V #T9='a',", ">>F 365 Table not previously defined"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(kHead + tables + c.body + "\r\nFINISH TABLES,\r\n"), -1) << c.body;
        EXPECT_TRUE(Has(Listing(), c.line)) << c.body << "\n" << Listing();
    }
}

TEST_F(Texts, GlobalTextsAreTakenByNewVariables) {
    ASSERT_EQ(Run(kHead +
                  "GLOBALV $='One;Two',\r\nGLOBALVT $='Title',\r\nDEFINE S $A(2),\r\nDEFINE S $B(3),\r\n"
                  "GLOBALV $ UNSET,\r\nDEFINE S $C(2),\r\nFINISH DATA,\r\n"),
              0)
        << Listing();
    EXPECT_EQ(Join(TextOf("A", VTEXT_V)), "[2:One][2:Two][%E]");
    EXPECT_EQ(Join(TextOf("A", VTEXT_VT)), "[2:Title][%E]");
    // $B has three codes, the global V text two items: only the title is taken.
    EXPECT_EQ(Long(Entry("B"), 32 + 4 * VTEXT_V), 0);
    EXPECT_EQ(Join(TextOf("B", VTEXT_VT)), "[2:Title][%E]");
    EXPECT_EQ(Long(Entry("C"), 32 + 4 * VTEXT_V), 0);
}

TEST_F(Texts, CodeTextsOfADefineList) {
    ASSERT_EQ(Run(kHead + "DEFINE S $A = $6/1:'One', $6/2-3:'Two;Three',\r\n"
                          "DEFINE S V FL $B = $7/1:'Yes':'Y', $7/2:'No':'N',\r\nFINISH DATA,\r\n"),
              0)
        << Listing();
    EXPECT_EQ(Join(TextOf("A", VTEXT_V)), "[2:One][2:Two][2:Three][%E]");
    EXPECT_EQ(Join(TextOf("A", VTEXT_H)), "[2:One][2:Two][2:Three][%E]");
    EXPECT_EQ(Join(TextOf("B", VTEXT_V)), "[2:Yes][2:No][%E]");
    EXPECT_EQ(Join(TextOf("B", VTEXT_FL)), "[2:Y][2:N][%E]");
    EXPECT_EQ(Long(Entry("B"), 32 + 4 * VTEXT_H), 0);

    const struct {
        std::string body, line;
    } cases[] = {
        {"DEFINE S $A = $6/1-2:'One',", "1 items, $A has 2"},
        {"DEFINE S V $A = $6/1:'a':'b',", ">>F 428 Too much text"},
        {"DEFINE S V FL $A = $6/1:'a',", ">>F 338 Text string empty or missing"},
        {"DEFINE S $A = $6/1:,", ">>F 338 Text string empty or missing"},
        {"DEFINE S $A = $6/1:'a', $6/2,", "1 items, $A has 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(kHead + c.body + "\r\nFINISH DATA,\r\n"), -1) << c.body;
        EXPECT_TRUE(Has(Listing(), c.line)) << c.body << "\n" << Listing();
    }
}

TEST_F(Texts, LiteralsTextTargetsAndTextTests) {
    ASSERT_EQ(Run(kHead + "DEFINE C $T = 'abc' // 'de',\r\nDEFINE C $U(4),\r\nDEFINE $U = %STR($Q),\r\n"
                          "IF $T/'abc', THEN,\r\nENDIF,\r\nIF $1-3.NE.'xyz', THEN,\r\nENDIF,\r\n"
                          "IF $T(2:3).EQ.$U, THEN,\r\nENDIF,\r\nIF $T/B, THEN,\r\nENDIF,\r\n"
                          "DEFINE $1-3 = 'abc',\r\nDEFINE $4-6 = $1-3,\r\nFINISH DATA,\r\n"),
              0)
        << Listing();
    std::string t = Entry("T");
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(Word(t, 64), VAR_TEXT);
    EXPECT_EQ(Word(t, 66), 5); // the length of the joined text
    int16_t tAddr = (int16_t)Long(t, 60), uAddr = (int16_t)Long(Entry("U"), 60);
    Words code = Code();
    // 'abc' // 'de': 170 with words and bytes, 175, the second literal, 179, then the store.
    Words concat = {170, 2, 3, 'a' | 'b' << 8, 'c', 175, 170, 1, 2, 'd' | 'e' << 8, 179, 174, tAddr, 0,
                    1,   5, 5};
    EXPECT_GE(Find(code, concat), 0) << Show(code);
    EXPECT_GE(Find(code, {130, 201, 174, uAddr, 0, 1, 4, 4}), 0) << Show(code);
    EXPECT_GE(Find(code, {172, tAddr, 0, 1, 5, 5, 175, 170, 2, 3, 'a' | 'b' << 8, 'c', 176}), 0)
        << Show(code);
    EXPECT_GE(Find(code, {171, 1, 0, 3, 0, 175, 170, 2, 3, 'x' | 'y' << 8, 'z', 23, 176}), 0) << Show(code);
    EXPECT_GE(Find(code, {172, tAddr, 0, 2, 3, 5, 175, 172, uAddr, 0, 1, 4, 4, 176}), 0) << Show(code);
    EXPECT_GE(Find(code, {170, 0, 0, 176}), 0) << Show(code);
    EXPECT_GE(Find(code, {170, 2, 3, 'a' | 'b' << 8, 'c', 173, 1, 0, 3, 0}), 0) << Show(code);
    EXPECT_GE(Find(code, {72, 1, 0, 4, 0, 3, 0}), 0) << Show(code);

    const struct {
        std::string body, line;
    } cases[] = {
        {"DEFINE C $T = '" + std::string(2001, 'a') + "',", ">>F 337 Literal or cvar too long"},
        {"DEFINE C $T = %STR(5),", ">>F 381 First definition of cvar must fix length"},
        {"DEFINE C $T(3),\r\nDEFINE $T = %CLEN($T),", ">>F 495 Faulty function putdown"},
        {"IF $1-3/'ab',", ">>F 320 Wrong number of characters in data locations test"},
        {"IF $Q/'ab',", ">>F 303 Variable wrong type"},
        {"DEFINE $1-3 = 'ab',", ">>F 320 Wrong number of characters in data locations test"},
        {"DEFINE $1-3 = $4-5,", ">>F 320 Wrong number of characters in data locations test"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(kHead + c.body + "\r\nFINISH DATA,\r\n"), -1) << c.body;
        EXPECT_TRUE(Has(Listing(), c.line)) << c.body << "\n" << Listing();
    }
}

TEST_F(Texts, CurrentCsvFieldInAText) {
    lpads->bCsvData = 1;
    ASSERT_EQ(Run(kHead + "DEFINE C $T(5),\r\nDEFINE $T = $* // 'x',\r\nFINISH DATA,\r\n"), 0) << Listing();
    int16_t number = 0;
    {
        std::string icf = Icf();
        int32_t stage = Long(icf, 280) - 1;
        int32_t dir = Long(icf, stage + 20) - 1;
        for (int16_t i = 0; i < Word(icf, stage + 102); ++i)
            if (std::string(icf.c_str() + dir + 80 * i) == "T") number = (int16_t)(i + 1);
    }
    ASSERT_GT(number, 0);
    Words code = Code();
    // $* of a text target: 199 with its number and 7.
    EXPECT_GE(Find(code, {199, number, 7, 175, 170, 1, 1, 'x', 179, 174}), 0) << Show(code);
}

TEST_F(Texts, MakeSetsAndClearsCodes) {
    ASSERT_EQ(Run(kHead +
                  "DEFINE M $M(20),\r\nMAKE $Q/2.$M/3.N4.B,\r\nMAKE $Q/N2,\r\nMAKE $5/X,\r\nMAKE $6/B,\r\n"
                  "FINISH DATA,\r\n"),
              0)
        << Listing();
    std::string q = Entry("Q"), m = Entry("M");
    int16_t qAddr = (int16_t)Long(q, 60), qBit = Word(q, 68), qWidth = Word(q, 70);
    int16_t mAddr = (int16_t)Long(m, 60), mBit = Word(m, 68);
    int shift = 16 - qBit - qWidth;
    int16_t keep = (int16_t)(~(((1 << qWidth) - 1) << shift) & 0xFFFF);
    Words code = Code();
    EXPECT_GE(Find(code, {53, qAddr, 0, (int16_t)shift, keep, 2}), 0) << Show(code);
    int place3 = mBit + 2, place4 = mBit + 3;
    EXPECT_GE(Find(code, {48, (int16_t)(mAddr + place3 / 16), 0, (int16_t)(0x8000u >> (place3 % 16))}), 0)
        << Show(code);
    EXPECT_GE(Find(code, {49, (int16_t)(mAddr + place4 / 16), 0, (int16_t) ~(0x8000u >> (place4 % 16))}), 0)
        << Show(code);
    EXPECT_GE(Find(code, {36, 44, 0, 20, 14, mAddr, 0, mBit, 20}), 0) << Show(code);
    EXPECT_GE(Find(code, {31, qAddr, 0, qBit, (int16_t)(16 - qWidth), 54, qAddr, 0, keep, 2}), 0)
        << Show(code);
    // A punch on a character column is written as its character: X as '-'.
    EXPECT_GE(Find(code, {170, 1, 1, '-' | ' ' << 8, 173, 5, 0, 1, 0}), 0) << Show(code);
    EXPECT_GE(Find(code, {81, 6, 0, 1, 0}), 0) << Show(code);

    const struct {
        std::string body, line;
    } cases[] = {
        {"MAKE $Q/4,", ">>F 311"},
        {"MAKE $Q/N0,", ">>F 317 Faulty use of B, R, T, F, or shorters"},
        {"MAKE $5/NX,", ">>F 571 N cannot be used before a punch written as a character"},
        {"MAKE $5/12,", ">>F 488"},
        {"MAKE $Q=2,", ">>F 487 Expected '/' not found"},
        {"DEFINE W $W = 1,\r\nMAKE $W/1,", ">>F 303 Variable wrong type"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(kHead + c.body + "\r\nFINISH DATA,\r\n"), -1) << c.body;
        EXPECT_TRUE(Has(Listing(), c.line)) << c.body << "\n" << Listing();
    }
}

TEST_F(Texts, ArraysAndEms) {
    ASSERT_EQ(Run(kHead + "ARRAYTEMP S $AR(10,2)(300),\r\nARRAYTEMP I $AI(5),\r\nZERO $AI,\r\n"
                          "FORMAT=EMS,\r\nDEFINE S $E = $6/1-2,\r\nFINISH DATA,\r\n"),
              0)
        << Listing();
    std::string ar = Entry("AR"), ai = Entry("AI");
    ASSERT_FALSE(ar.empty());
    EXPECT_EQ(Word(ar, 66), 300);
    EXPECT_EQ(Word(ar, 70), 16); // 300 codes take two bytes an element
    EXPECT_EQ(Long(ai, 60), 1 + 40);
    Words code = Code();
    // ZERO of an array clears its bytes; EMS gives the new list the variable's number.
    EXPECT_GE(Find(code, {70, 40, 0, 20, 0}), 0) << Show(code);
    EXPECT_GE(Find(code, {37, 4}), 0) << Show(code);

    // Elements: the subscripts, then 140 to address the element; inside an expression
    // 140 comes first and its subscripts follow as arguments.
    ASSERT_EQ(
        Run(kHead +
            "ARRAYTEMP W $AW(3,2),\r\nARRAYTEMP S $AS(4)(3),\r\nARRAYTEMP M $AM(2)(10),\r\n"
            "DEFINE $AW(1,2) = 5,\r\nDEFINE W $X = $AW(2,1) + 1,\r\nIF $AW(1,1).EQ.2, THEN,\r\nENDIF,\r\n"
            "DEFINE $AS(2) = $5/1-3,\r\nIF $AS(1)/3, THEN,\r\nENDIF,\r\nIF $AM(2)/3..4, THEN,\r\nENDIF,\r\n"
            "FINISH DATA,\r\n"),
        0)
        << Listing();
    code = Code();
    // type, position (32 bits), element size, dimensions and the three sizes (1 where unused)
    const Words aw = {3, 0, 0, 8, 2, 3, 2, 1}, as = {1, 48, 0, 1, 1, 4, 1, 1}, am = {2, 52, 0, 3, 1, 2, 1, 1};
    // Each subscript after a mark of its own.
    auto sub = [](int16_t k) { return Words{182, 137, k, 189}; };
    auto cat = [](std::initializer_list<Words> parts) {
        Words w;
        for (const Words& p : parts)
            w.insert(w.end(), p.begin(), p.end());
        return w;
    };
    const Words expected[] = {
        cat({sub(1), sub(2), {140, 2}, aw, {137, 5, 189, 181, 139, 2}}),
        cat({{140, 3}, aw, {182, 137, 2, 189, 182, 137, 1, 189, 190, 184, 137, 1, 189, 181, 134}}),
        cat({sub(1), sub(1), {140, 1}, aw, {139, 1, 136, 135}}),
        cat({sub(2), {140, 2}, as, {36}}),
        cat({{139, 2}}),
        cat({sub(1), {140, 1}, as, {139, 1, 6, 3}}),
        cat({sub(2), {140, 1}, am, {138, 2, 3, 2}}),
    };
    for (const Words& w : expected)
        EXPECT_GE(Find(code, w), 0) << Show(w) << "\n" << Show(code);

    EXPECT_EQ(Run(kHead + "FINISH DATA,\r\nSTART TABLES,\r\nARRAYTEMP S $A(3)(2),\r\nFINISH TABLES,\r\n"),
              -1);
    EXPECT_TRUE(Has(Listing(), ">>F 347 Statement type not allowed in this stage")) << Listing();
    EXPECT_EQ(Run(kHead + "ARRAYTEMP C $A(3),\r\nFINISH DATA,\r\n"), -1);
    EXPECT_TRUE(Has(Listing(), ">>F 303 Variable wrong type")) << Listing();
}

} // namespace

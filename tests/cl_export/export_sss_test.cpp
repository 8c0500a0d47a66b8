// Label-text conversion and the Triple-S and TSXE metadata files.
#include <gtest/gtest.h>

#include "cl/export/export_text.h"
#include "export_fixture.h"

namespace {

std::string Convert(int type, int version, const char* text) {
    EXCOMM ex{};
    ex.nType = type;
    ex.nVersion = version;
    ex.nTextEncoding = 1;
    std::string out;
    ExportLabelTextCL(nullptr, &ex, 0, text, out);
    return out;
}

// The variables of every type, one record, and a Triple-S or TSXE export of them.
void AllTypesExport(ExportFixture& fx, int type, int version, std::vector<FxVar> extra = {}) {
    std::vector<FxVar> vars = ExportFixture::AllTypes();
    for (FxVar& v : extra)
        vars.push_back(v);
    fx.Layout(vars);
    std::vector<int16_t> r = fx.Record();
    fx.SetInt(r, "IOBS", 1);
    fx.SetSingle(r, "Q1", 2);
    fx.SetMulti(r, "Q5", {2, 5});
    fx.SetReal(r, "SCORE", 12.5);
    fx.SetInt(r, "AGE", 7);
    fx.SetText(r, "NAME", "Ann");
    fx.Write({r});
    ASSERT_EQ(0, fx.Export(type, version));
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

} // namespace

TEST(ExportLabelText, EscapesAndPrintCodesByForm) {
    struct Case {
        int type, version;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {EXPORT_SSS, 4, "a<<b", "a&lt;b"},
        {EXPORT_SSS, 4, "it''s & \"so\"", "it&apos;s &amp; &quot;so&quot;"},
        {EXPORT_SSS, 4, "`_x_y", "_xy"},
        {EXPORT_SSS, 4, "<JC>mid<MLW 5>dle", "middle"},
        {EXPORT_TSXE, 1, "<JC>mid", "<centre_line/>mid"},
        {EXPORT_TSXE, 1, "<MLW 5>x", "<left_indent_overflow>5</left_indent_overflow>x"},
        {EXPORT_TSXE, 1, "< m l  a&b >z", "<left_indent>a&amp;b</left_indent>z"},
        {EXPORT_TSXE, 1, "<&L*>", "<print_ch>*</print_ch>"},
        {EXPORT_TSXE, 1, "<&TID>t", "t"},
        {EXPORT_TSXE, 1, "<it's>", "&lt;it&apos;s&gt;"},
        // Control characters: none in XML but TAB, CR and LF; a blank in a quoted text of the others.
        {EXPORT_SSS, 4,
         "a\x01"
         "b\tc\r\nd\x1F",
         "ab\tc\r\nd"},
        {EXPORT_TSXE, 1,
         "a\x02"
         "b",
         "ab"},
        {EXPORT_SSS, 2,
         "a\x01"
         "b\r\nc",
         "a b  c"},
        {EXPORT_SPSS, 4, "a\r\n\" . x", "a  \"\" . x"},
        {EXPORT_SAS, 2, "a\nb\x01", "a b "},
        {EXPORT_QUANTUM, 1, "a\nb", "a b"},
        // A print code that cannot be completed is text.
        {EXPORT_TSXE, 1, "<&CONTINUATION=2>c", "&lt;&amp;CONTINUATION=2&gt;c"},
        {EXPORT_SSS, 4, "<ML 5", "&lt;ML 5"},
        {EXPORT_SSS, 2, "say \"{hi}\"", "say {\"}{{}hi}{\"}"},
        {EXPORT_SPSS, 4, "say \"hi\"", "say \"\"hi\"\""},
        {EXPORT_CSV, 2, "a&b<JC>", "a&b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, Convert(c.type, c.version, c.in)) << c.in;
}

TEST(ExportTripleS, Xml12HeadVariablesAndRanges) {
    ExportFixture fx("sss12");
    strcpy(lpads->szTitle, "Drinks & \"more\" <it's>");
    AllTypesExport(fx, EXPORT_SSS, 4);
    std::vector<std::string> x = fx.Lines("Job SSS.xml");
    ASSERT_GT(x.size(), 10u) << fx.Log();
    EXPECT_EQ("<?xml version=\"1.0\"?>", x[0]);
    EXPECT_EQ("<!DOCTYPE sss PUBLIC \"-//triple-s//DTD Survey Interchange v1.2//EN\" "
              "\"http://www.triple-s.org/dtd/sss_v12.dtd\">",
              x[1]);
    EXPECT_EQ("<sss version=\"1.2\" options=\"standardnames\">", x[2]);
    EXPECT_EQ(0u, x[3].find("  <date>"));
    EXPECT_EQ("  <origin>ZARPO</origin>", x[5]);
    EXPECT_EQ("    <title>Drinks &amp; &quot;more&quot; &lt;it&apos;s&gt;</title>", x[9]);
    EXPECT_EQ("    <record ident=\"A\">", x[10]);
    EXPECT_EQ("      <variable ident=\"1\" type=\"quantity\" use=\"serial\">", x[11]);
    EXPECT_EQ("        <label>Serial Number</label>", x[13]);
    EXPECT_TRUE(Has(x, "        <label>Gender &amp; &quot;sex&quot; &lt;it&apos;s&gt;</label>"));
    EXPECT_TRUE(Has(x, "          <value code=\"3\">Other {x}</value>"));
    EXPECT_TRUE(Has(x, "        <label>Drinks liked<br/>all that apply</label>"));
    EXPECT_TRUE(Has(x, "        <position start=\"3\" finish=\"14\" />"));
    EXPECT_TRUE(Has(x, "      <variable ident=\"8\" type=\"quantity\" use=\"weight\">"));
    EXPECT_EQ("</sss>", x.back());
    // The data beside it at the positions given.
    std::vector<std::string> asc = fx.Lines("Job SSS.asc");
    ASSERT_EQ(1u, asc.size());
    EXPECT_EQ("12010010000000", asc[0].substr(0, 14));
}

TEST(ExportTripleS, RangesFromWidths) {
    ExportFixture fx("ranges");
    std::vector<FxVar> vars = {FxVar{"R9", VAR_REAL}, FxVar{"R6", VAR_REAL}, FxVar{"I3", VAR_INTEGER},
                               FxVar{"I1", VAR_INTEGER}};
    fx.Layout(vars);
    fx.Write({fx.Record()});
    WriteFileBytes(fx.Path("w.dtv"),
                   "R9,W,1,W,9,4,0,\r\nR6,W,1,W,6,4,0,\r\nI3,I,1,I,3,0,0,\r\nI1,I,1,I,1,0,0,\r\n");
    ASSERT_EQ(0, fx.Export(EXPORT_SSS, 4, fx.Path("w.dtv")));
    std::vector<std::string> x = fx.Lines("Job SSS.xml");
    EXPECT_TRUE(Has(x, "          <range from=\"-999.9999\" to=\"9999.9999\" />")) << fx.Read("Job SSS.xml");
    EXPECT_TRUE(Has(x, "          <range from=\"0.0000\" to=\"9.9999\" />"));
    EXPECT_TRUE(Has(x, "          <range from=\"-99\" to=\"999\" />"));
    EXPECT_TRUE(Has(x, "          <range from=\"0\" to=\"9\" />"));
}

TEST(ExportTripleS, SerialUseAndStandardNamesByVersion) {
    {
        ExportFixture fx("sss11");
        AllTypesExport(fx, EXPORT_SSS, 3);
        std::vector<std::string> x = fx.Lines("Job SSS.xml");
        ASSERT_GT(x.size(), 12u);
        EXPECT_EQ("<sss version=\"1.1\" options=\"standardnames\">", x[1]);
        EXPECT_TRUE(Has(x, "      <variable ident=\"1\" type=\"quantity\">"));
        EXPECT_TRUE(Has(x, "        <label>Drinks liked{NL}all that apply</label>"));
    }
    {
        ExportFixture fx("sss20");
        FxVar longName{"LONGNAME9", VAR_SINGLE, 2, 2};
        longName.title = {{1, "Long"}};
        longName.values = {{2, "Yes"}, {0, "", AttrV(2.5)}, {2, "No"}};
        AllTypesExport(fx, EXPORT_SSS, 5, {longName});
        std::vector<std::string> x = fx.Lines("Job SSS.xml");
        ASSERT_GT(x.size(), 12u);
        EXPECT_EQ("<sss version=\"2.0\">", x[2]);
        EXPECT_TRUE(Has(x, "      <variable ident=\"1\" type=\"quantity\" use=\"serial\">"));
        EXPECT_TRUE(Has(x, "          <value code=\"1\" score=\"2.5\">Yes</value>"))
            << fx.Read("Job SSS.xml");
        EXPECT_TRUE(Has(x, "          <value code=\"2\">No</value>"));
    }
}

TEST(ExportTripleS, TextFormEscapesQuotesAndBraces) {
    ExportFixture fx("ssstext");
    AllTypesExport(fx, EXPORT_SSS, 2);
    std::vector<std::string> s = fx.Lines("Job SSS.sss");
    ASSERT_GT(s.size(), 10u) << fx.Log();
    EXPECT_EQ("SSS", s[0]);
    EXPECT_EQ("  VERSION 1.1", s[1]);
    EXPECT_EQ(0u, s[3].find("  DATE \""));
    EXPECT_EQ("  ORIGIN \"ZARPO\"", s[5]);
    EXPECT_EQ("    TITLE \"From ZARPO\"", s[9]);
    EXPECT_TRUE(Has(s, "        LABEL \"Gender & {\"}sex{\"} <it's>\""));
    EXPECT_TRUE(Has(s, "        TYPE SINGLE"));
    EXPECT_TRUE(Has(s, "          3 \"Other {{}x}\""));
    EXPECT_TRUE(Has(s, "        POSITION 3 TO 14"));
    EXPECT_EQ("END SSS", s.back());
    EXPECT_TRUE(FileExists(fx.Path("Job SSS.asc")));

    // Version 1.0: quantities and texts give their size and no position.
    ExportFixture fx10("sss10");
    AllTypesExport(fx10, EXPORT_SSS, 1);
    std::vector<std::string> t = fx10.Lines("Job SSS.sss");
    EXPECT_TRUE(Has(t, "  VERSION 1.0"));
    EXPECT_TRUE(Has(t, "        SIZE 10"));
    EXPECT_TRUE(Has(t, "        SIZE 0 to 9"));
}

TEST(ExportTsxe, PrintCodesLevelsAndValueAttributes) {
    ExportFixture fx("tsxe");
    FxVar lv{"LV", VAR_SINGLE, 2, 2};
    lv.levels = (int16_t)0xA000; // levels 0 and 2
    lv.title = {{1, "Levels"}};
    lv.base = {{1, "All asked"}};
    lv.values = {{3, "Head"}, {2, "Yes"}, {0, "", {IlfTag('<', 'B'), IlfTag('<', 'D'), 2}}, {2, "No"}};
    AllTypesExport(fx, EXPORT_TSXE, 1, {lv});
    std::vector<std::string> x = fx.Lines("Job TSXE.xml");
    ASSERT_GT(x.size(), 10u) << fx.Log();
    EXPECT_EQ("<TSXE version=\"1.2\" options=\"standardnames\">", x[1]);
    EXPECT_TRUE(Has(
        x, "        <label>Drinks <centre_line/>liked<br/><left_indent_overflow>5</left_indent_overflow>all "
           "that apply</label>"));
    EXPECT_TRUE(Has(x, "        <levels>0,2</levels>"));
    EXPECT_TRUE(Has(x, "        <base_title>All asked</base_title>"));
    EXPECT_TRUE(Has(x, "          <value code=\"1\">Yes<rebase_table/><decimal>2</decimal>"))
        << fx.Read("Job TSXE.xml");
    EXPECT_TRUE(Has(x, "          <header>Head</header>"));
    EXPECT_TRUE(Has(x, "          <value code=\"2\">No</value>"));
    EXPECT_EQ("</TSXE>", x.back());
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_support.h"
#include "questionnaire/import/import_sss.h"
#include "support/box_host.h"

namespace {

const char* const kVersionBox = "vIMP\nThis project was created with the above version";

// Imports the source into proj.zdf of the folder; the boxes are answered with the replies.
std::string RunSSS(const ImportDir& d, const std::string& sourceName, const std::string& source,
                   std::vector<std::string> replies = {}, int expect = 0,
                   std::vector<std::string>* texts = nullptr) {
    PutFile(d.Path(sourceName), source);
    BoxHost host(replies);
    EXPECT_EQ(ImportSSSFile(nullptr, d.Path("proj.zdf").c_str(), d.Path(sourceName).c_str()), expect);
    EXPECT_TRUE(host.AllAnswered());
    if (texts != nullptr)
        for (size_t i = 0; i < host.Count(); i++)
            texts->push_back(host.Text(i));
    return GetFile(d.Path("proj.zdf"));
}

std::string Plain(const std::vector<std::string>& lines) {
    std::string s = "SSS\r\nVERSION 1.1\r\n";
    for (auto& l : lines)
        s += l + "\r\n";
    return s + "END SSS\r\n";
}

// The entry lines of a master file (after the fixed control lines).
std::string Entries(const std::string& master) {
    size_t p = master.find("S P N 0\r\n");
    return p == std::string::npos ? master : master.substr(p + 9);
}

void ExpectLoads(const std::string& path, const std::string& summary) {
    LoadResult r = LoadAndCheck(path);
    EXPECT_EQ(r.load, 0);
    EXPECT_LE(r.check, 1);
    EXPECT_EQ(r.summary, summary);
    EXPECT_EQ(r.boxes.rfind(kVersionBox, 0), 0u) << r.boxes;
}

} // namespace

// Every type and keyword of the plain form; the master file loads and passes the reference check.
const char* const kVisitLeftOut =
    "These variables were not imported:\nCONSENT (logical): false (0) cannot be held (response n is code n)"
    "\nVISIT (date): its type is not read";

TEST(ImportSSS, PlainFixtureGivesTheExpectedMasterFile) {
    ImportDir d("plain");
    std::vector<std::string> texts;
    std::string out = RunSSS(d, "survey.sss", Fixture("survey.sss"), {"OK"}, 0, &texts);
    EXPECT_EQ(texts, std::vector<std::string>{kVisitLeftOut});
    EXPECT_EQ(out, Fixture("survey_sss.zdf"));
    ExpectLoads(d.Path("proj.zdf"), "Q1 2/5\nQ1_2 2/2\nYAGE 2/0\nINCOME 2/0\nCITY 2/0\nYEARS 2/2\n"
                                    "POSTCODE 2/0\nRATING 2/3\nSEEN 2/8\nWEIGHT 2/0\n");
    EXPECT_EQ(FolderList(d.Dir()), "proj.zdf,survey.sss");
}

TEST(ImportSSS, XmlFixtureGivesTheExpectedMasterFile) {
    ImportDir d("xml");
    std::vector<std::string> texts;
    std::string out = RunSSS(d, "survey.xml", Fixture("survey.xml"), {"OK"}, 0, &texts);
    EXPECT_EQ(texts, std::vector<std::string>{kVisitLeftOut});
    EXPECT_EQ(out, Fixture("survey_xml.zdf"));
    ExpectLoads(d.Path("proj.zdf"),
                "REGION 2/12\nBRANDS 2/2\nYAGE 2/0\nCOMMENT 2/0\nRATING 2/3\nSEEN 2/4\nREGION_2 2/1\n");
}

// A byte-order mark before "<?" is still the XML form.
TEST(ImportSSS, ByteOrderMarkBeforeXmlIsReadAsXml) {
    ImportDir d("bom");
    std::string out = RunSSS(d, "survey.xml", "\xEF\xBB\xBF" + Fixture("survey.xml"), {"OK"});
    EXPECT_EQ(out, Fixture("survey_xml.zdf"));
}

// "Up to 10 years" is a label, not a range: the highest code stays 2 and the single takes 1 column. A
// range's codes up to its bound are responses.
TEST(ImportSSS, ToInsideALabelLeavesTheHighestCode) {
    ImportDir d("upto");
    std::string out = RunSSS(
        d, "s.sss",
        Plain({"VARIABLE 1",           "NAME \"A\"", "TYPE SINGLE",       "VALUES",     "1 \"Less\"",
               "2 \"Up to 10 years\"", "END VALUES", "END VARIABLE",      "VARIABLE 2", "NAME \"B\"",
               "TYPE SINGLE",          "VALUES",     "1 TO 12 \"Range\"", "END VALUES", "END VARIABLE",
               "VARIABLE 3",           "NAME \"C\"", "TYPE CHARACTER",    "SIZE 2",     "END VARIABLE"}));
    EXPECT_EQ(Entries(out), "Q B\r\nQ [A] \r\nT S\r\nL 1L1\r\nR Less\r\nR Up to 10 years\r\nQ E\r\n"
                            "Q B\r\nQ [B] \r\nT S\r\nL 2L2\r\nR Range\r\nR <?> 2\r\nR <?> 3\r\nR <?> 4\r\n"
                            "R <?> 5\r\nR <?> 6\r\nR <?> 7\r\nR <?> 8\r\nR <?> 9\r\nR <?> 10\r\n"
                            "R <?> 11\r\nR <?> 12\r\nQ E\r\n"
                            "Q B\r\nQ [C] \r\nT C\r\nL 4L2\r\nQ E\r\nZ\r\n");
    EXPECT_NE(out.find("C L 5\r\n"), std::string::npos);
}

TEST(ImportSSS, NameRules) {
    ImportDir d("names");
    std::string thirty(30, 'N');
    std::vector<std::string> lines;
    for (const char* n : {"q1", "Q1", "q1", "Xage"}) {
        lines.insert(lines.end(), {"VARIABLE", std::string("NAME \"") + n + "\"", "TYPE CHARACTER", "SIZE 1",
                                   "END VARIABLE"});
    }
    std::string out = RunSSS(d, "s.sss", Plain(lines));
    for (const char* n : {"Q [Q1] ", "Q [Q1_2] ", "Q [Q1_3] ", "Q [YAGE] "})
        EXPECT_NE(out.find(n), std::string::npos) << n;
    // XML names may have 30 characters: a repeat keeps 28 and ends in _2.
    std::string xml = "<?xml version=\"1.0\"?>\r\n<sss>\r\n";
    for (int i = 0; i < 2; i++)
        xml += "<variable ident=\"1\" type=\"character\">\r\n<name>" + thirty +
               "</name>\r\n<size>1</size>\r\n</variable>\r\n";
    out = RunSSS(d, "s.xml", xml + "</sss>\r\n");
    EXPECT_NE(out.find("Q [" + thirty + "] "), std::string::npos);
    EXPECT_NE(out.find("Q [" + std::string(28, 'N') + "_2] "), std::string::npos);
}

// Lines without quotes take the whole line. A position that ends before it starts is refused naming its
// line (ImportFaults): no location line could hold it.
TEST(ImportSSS, PlainLinesWithoutQuotesAndFaultyPositions) {
    ImportDir d("noquote");
    std::vector<std::string> texts;
    std::string out =
        RunSSS(d, "s.sss",
               Plain({"VARIABLE 1", "  NAME Q9", "  LABEL Plain words", "  TYPE SINGLE",
                      "  POSITION 9 TO 30009", "  VALUES", "  1 Yes", "  END VALUES", "END VARIABLE"}),
               {"OK"}, 0, &texts);
    EXPECT_EQ(Entries(out),
              "Q B\r\nQ [NAME Q9] LABEL Plain words\r\nT S\r\nL 9L30001\r\nR 1 Yes\r\nQ E\r\nZ\r\n");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "POSITION9TO30009\nThe above command was not found or was faulty.");
}

// A source without the SSS mark, or declaring version 1.0, is refused: the old master file stays.
TEST(ImportSSS, RefusedSourcesLeaveTheOldMasterFile) {
    struct Case {
        std::string source, word;
    } cases[] = {
        {"VERSION 1.1\r\nVARIABLE 1\r\nEND VARIABLE\r\n", "SSS"},
        {"SSS\r\nVERSION 1.0\r\nVARIABLE 1\r\nEND VARIABLE\r\n", "VERSION"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<survey>\r\n</survey>\r\n", "SSS"},
    };
    for (auto& c : cases) {
        ImportDir d("refused");
        PutFile(d.Path("proj.zdf"), "old\r\n");
        std::vector<std::string> texts;
        EXPECT_EQ(RunSSS(d, "s.sss", c.source, {"OK"}, -1, &texts), "old\r\n");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.word + "\nThe above command was not found or was faulty.");
        EXPECT_EQ(FolderList(d.Dir()), "proj.zdf,s.sss");
    }
}

TEST(ImportSSS, SuccessfulImportArchivesTheOldMasterFile) {
    ImportDir d("archive");
    PutFile(d.Path("proj.zdf"), "C Q [proj] old\r\nZ\r\n");
    RunSSS(d, "survey.sss", Fixture("survey.sss"), {"OK"});
    EXPECT_EQ(GetFile(d.Path("proj.zdf")), Fixture("survey_sss.zdf"));
    EXPECT_EQ(GetFile(d.Path("Archive\\proj_0001.zdf")), "C Q [proj] old\r\nZ\r\n");
}

TEST(ImportSSS, MissingSourceShows107) {
    ImportDir d("missing");
    BoxHost host({"OK"});
    EXPECT_EQ(ImportSSSFile(nullptr, d.Path("proj.zdf").c_str(), d.Path("none.sss").c_str()), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0).find(d.Path("none.sss")), 0u);
    EXPECT_FALSE(FileThere(d.Path("proj.zdf")));
}

TEST(ImportSSS, TextReaders) {
    char buf[64];
    struct Q {
        const char* in;
        const char* out;
    } quoted[] = {
        {"NAME \"q1\" x", "q1"}, {"NAME q1", "NAME q1"}, {"\"a{\"}b\"", "a\"b"}, {"\"open", "open"}};
    for (auto& q : quoted) {
        ImportQuotedText(nullptr, q.in, buf, sizeof buf);
        EXPECT_STREQ(buf, q.out) << q.in;
    }
    EXPECT_EQ(
        ImportAttribute(nullptr, nullptr, "positionstart=\"4\"finish=\"5\"/", "FINISH", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "5");
    EXPECT_EQ(ImportAttribute(nullptr, nullptr, "position", "start", buf, sizeof buf), -1);
    EXPECT_EQ(ImportAttribute(nullptr, nullptr, "valuecode='12'/", "CODE", buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "12");
    ImportDir d("readers");
    PutFile(d.Path("x.xml"), "<a>\r\n <label>Two\r\n lines</label> <b>\r\n<c x=\"1 2\">\r\n");
    ImportArea* area = ImportAreaNew(nullptr);
    int f = ImportLoadFile(nullptr, area, d.Path("x.xml").c_str());
    EXPECT_EQ(ImportTagIn(nullptr, area, f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(ImportTagIn(nullptr, area, f, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "label");
    area->files[f].position = area->files[f].lineStart;
    EXPECT_EQ(ImportElementText(nullptr, area, f, "LABEL", buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "Two lines");
    EXPECT_EQ(ImportTagIn(nullptr, area, f, buf, sizeof buf), 1); // the rest of the closing tag's line
    EXPECT_STREQ(buf, "b");
    EXPECT_EQ(ImportTagIn(nullptr, area, f, buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "cx=\"1 2\"");
    EXPECT_EQ(ImportTagIn(nullptr, area, f, buf, sizeof buf), -1);
    ImportAreaFree(area);
}

namespace {

const char* const kNotImported = "These variables were not imported:";

// Imports the fixture with its data file beside it; returns the closing box's text ("" for none).
std::string ImportFixture(const ImportDir& d, const std::string& definition, const std::string& data) {
    PutFile(d.Path(definition), Fixture(definition.c_str()));
    PutFile(d.Path(data), Fixture(data.c_str()));
    BoxHost host({"OK"});
    EXPECT_EQ(ImportSSSFile(nullptr, d.Path("proj.zdf").c_str(), d.Path(definition).c_str()), 0)
        << definition;
    return host.Count() > 0 ? host.Text(0) : std::string();
}

} // namespace

// Triple-S files of versions 1.1 (plain), 1.2, 2.0 and 3.0 (XML) in windows-1252, ISO-8859-1 and UTF-8:
// the project's layout reads every record of the data as a reader of the standard does (the .answers
// files, written by sss_answers.py from the definitions and the data). What the project cannot hold is
// named in the closing box.
TEST(ImportSSS, EachVersionReadsItsDataRight) {
    struct Case {
        const char *definition, *data, *answers, *box;
    } cases[] = {
        {"v11.sss", "v11.asc", "v11.answers",
         "\nSATIS (single): a code below 1 cannot be held (response n is code n)"
         "\nVISIT (date): its type is not read"},
        {"v12.xml", "v12.asc", "v12.answers",
         "\nAGAIN (logical): false (0) cannot be held (response n is code n)"},
        {"v20.xml", "v20.asc", "v20.answers",
         "\nREGION (single): its codes are letters (literal), not numbers"
         "\nSTART (time): its type is not read\nBORN (date): its type is not read"},
        {"v30.xml", "v30.asc", "v30.answers",
         "\nLOYAL (single): a code below 1 cannot be held (response n is code n)"},
    };
    for (const Case& c : cases) {
        ImportDir d("versions");
        std::string box = ImportFixture(d, c.definition, c.data);
        EXPECT_EQ(box, c.box == nullptr ? std::string() : kNotImported + std::string(c.box)) << c.definition;
        EXPECT_EQ(ReadThroughLayout(d.Path("proj.zdf"), d.Path(c.data)), Fixture(c.answers)) << c.definition;
    }
}

// An XML file that declares no encoding and is not UTF-8 is read byte for byte, not refused.
TEST(ImportSSS, XmlWithoutDeclarationThatIsNotUtf8IsReadAsItIs) {
    ImportDir d("bytes");
    std::string out =
        RunSSS(d, "s.xml",
               "<?xml version=\"1.0\"?>\r\n<sss version=\"1.2\"><survey><record ident=\"A\">\r\n"
               "<variable ident=\"1\" type=\"character\"><name>Q</name><label>D\xE9j\xE0 venu"
               "</label><position start=\"1\" finish=\"2\"/></variable>\r\n</record></survey></sss>\r\n");
    EXPECT_EQ(Entries(out), "Q B\r\nQ [Q] D\xE9j\xE0 venu\r\nT C\r\nL 1L2\r\nQ E\r\nZ\r\n");
}

// Question texts: the element's own text or its first <text> alternative, references decoded, in the
// locale code page whatever the source's encoding.
TEST(ImportSSS, ElementTextsAndEncodings) {
    struct Case {
        const char *definition, *data, *line;
    } cases[] = {
        {"v11.sss", "v11.asc", "Q [PRICE] Prix pay\xE9 en \x80\r\n"},
        {"v12.xml", "v12.asc", "Q [PLACE] \"Chez L\xE9on\" & fils <Lyon>\r\n"},
        {"v12.xml", "v12.asc",
         "R Dans l'ann\xE9"
         "e \xE9"
         "coul\xE9"
         "e\r\n"},
        {"v20.xml", "v20.asc", "Q [AGE] \xC2ge du r\xE9pondant\r\n"},
        {"v20.xml", "v20.asc", "Q [SERIAL] Num\xE9ro\r\n"},
        {"v20.xml", "v20.asc", "R 30 \xE0 59 ans\r\n"},
        {"v30.xml", "v30.asc", "Q [ID] Num\xE9ro\r\n"},
        {"v30.xml", "v30.asc", "Q [BOUGHT] Achats \x96 l\x92\xE9t\xE9 dernier\r\n"},
        {"v30.xml", "v30.asc", "Q [BUDGET] Quel budget ? (en \x80)\r\n"},
    };
    for (const Case& c : cases) {
        ImportDir d("texts");
        ImportFixture(d, c.definition, c.data);
        std::string master = GetFile(d.Path("proj.zdf"));
        EXPECT_NE(master.find(c.line), std::string::npos) << c.definition << ": " << c.line;
        EXPECT_EQ(master.find("<text"), std::string::npos) << c.definition;
    }
}

// Codes out of order keep their texts; a single or multiple with a code 0 or letter codes, and a date or
// time, is left out and named.
TEST(ImportSSS, CodesNeverShiftTheirTexts) {
    ImportDir d("codes");
    std::vector<std::string> texts;
    std::string out = RunSSS(
        d, "s.xml",
        "<?xml version=\"1.0\"?>\r\n<sss version=\"2.0\"><survey><record ident=\"A\">\r\n"
        "<variable ident=\"1\" type=\"single\"><name>A</name><position start=\"1\"/><values>"
        "<value code=\"3\">three</value><value code=\"1\">one</value></values></variable>\r\n"
        "<variable ident=\"2\" type=\"multiple\"><name>B</name><position start=\"2\" finish=\"3\"/><values>"
        "<value code=\"0\">none</value><value code=\"1\">one</value></values></variable>\r\n"
        "<variable ident=\"3\" type=\"single\"><name>C</name><position start=\"4\"/><values>"
        "<range from=\"0\" to=\"3\"/></values></variable>\r\n"
        "</record></survey></sss>\r\n",
        {"OK"}, 0, &texts);
    EXPECT_EQ(Entries(out), "Q B\r\nQ [A] \r\nT S\r\nL 1L1\r\nR one\r\nR <?> 2\r\nR three\r\nQ E\r\nZ\r\n");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], std::string(kNotImported) +
                            "\nB (multiple): a code below 1 cannot be held (response n is code n)"
                            "\nC (single): a code below 1 cannot be held (response n is code n)");
}

// XML allows attribute values in single quotes: codes so written are numbers like any others. A variable
// left in a comment is no variable.
TEST(ImportSSS, SingleQuotesAndCommentsAreRead) {
    ImportDir d("quotes");
    std::vector<std::string> texts;
    std::string out = RunSSS(d, "s.xml",
                             "<?xml version='1.0' encoding='UTF-8'?>\r\n<sss version='2.0'><survey>"
                             "<record ident='A'>\r\n<!-- <variable ident='0' type='single'> -->\r\n<variable "
                             "ident='1' type='single'><name>A</name>"
                             "<position start='2' finish='3'/><values><range from='1' to='12'/>"
                             "<value code='12'>douze</value><value code='1'>un</value></values>"
                             "</variable>\r\n</record></survey></sss>\r\n",
                             {}, 0, &texts);
    std::string want = "Q B\r\nQ [A] \r\nT S\r\nL 2L2\r\nR un\r\n";
    for (int c = 2; c <= 11; c++)
        want += "R <?> " + std::to_string(c) + "\r\n";
    want += "R douze\r\nQ E\r\nZ\r\n";
    EXPECT_EQ(Entries(out), want);
    EXPECT_TRUE(texts.empty()) << texts[0];
}

// A record of CSV data is refused: its positions are field numbers. The old master file stays.
TEST(ImportSSS, CsvRecordIsRefused) {
    ImportDir d("csv");
    PutFile(d.Path("proj.zdf"), "old\r\n");
    std::vector<std::string> texts;
    std::string out = RunSSS(d, "s.xml",
                             "<?xml version=\"1.0\"?>\r\n<sss version=\"2.0\">\r\n<survey>\r\n"
                             "<record ident=\"A\" format=\"csv\" skip=\"1\">\r\n"
                             "<variable ident=\"1\" type=\"quantity\"><name>Q1</name>"
                             "<position start=\"1\"/><values><range from=\"1\" to=\"9\"/></values>"
                             "</variable>\r\n</record>\r\n</survey>\r\n</sss>\r\n",
                             {"OK"}, -1, &texts);
    EXPECT_EQ(out, "old\r\n");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(
        texts[0].rfind(d.Path("s.xml") +
                           "\nLine 4: Its data is declared format=\"csv\": CSV-format data is not read.",
                       0),
        0u)
        << texts[0];
    EXPECT_EQ(FolderList(d.Dir()), "proj.zdf,s.xml");
}

/*
 * Runs whole imports of Triple-S definitions, in the XML and the plain form, and checks what
 * reaches the user and the project. Each case writes its source to a folder, calls ImportSSSFile
 * with a BoxHost ready to answer the message box, then compares the return value, the box text and
 * the master file proj.zdf. Where data matters, the .asc file is read back through the layout of
 * the new master file, so a wrong column or code shows up as a wrong answer. Refused sources must
 * instead return -1 and leave an existing master file as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_support.h"
#include "questionnaire/import/import_sss.h"
#include "support/box_host.h"

namespace {

// Has no line break at its end: each variable named after it brings its own leading "\n", so the
// expected boxes are built by joining.
const char* const kNotImported = "These variables were not imported:";
// Follows a variable's name and one space, as in "DONGY (logical): ...". Response n stands for
// code n and responses start at 1, so a code 0 has no response to stand for it.
const char* const kLogical = "(logical): false (0) cannot be held (response n is code n)";

// An XML definition of one record: the lines given are lines 5 onward.
std::string Xml(const std::vector<std::string>& lines) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<sss version=\"2.0\">\r\n<survey>\r\n"
                    "<record ident=\"A\">\r\n";
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s + "</record>\r\n</survey>\r\n</sss>\r\n";
}

// A plain definition: the lines given are lines 3 onward.
std::string Plain(const std::vector<std::string>& lines, const char* end = "END SSS\r\n") {
    std::string s = "SSS\r\nVERSION 1.1\r\n";
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s + end;
}

// Puts the little-endian byte-order mark in front and widens each byte to two. Only ASCII becomes
// true UTF-16 this way, as a UTF-8 letter of several bytes gives one unit for each byte; the
// refusal it serves names the mark, not the text.
std::string Utf16(const std::string& text) {
    std::string wide = "\xFF\xFE";
    for (char c : text) {
        wide += c;
        // Appended as a char so that a real zero byte is stored; the string literal "\0" would
        // count as empty and add nothing.
        wide += '\0';
    }
    return wide;
}

// One complete variable, the smallest content for a whole file. It opens no SURVEY or RECORD
// block, so no END line beyond its own is due.
const std::vector<std::string> kQuantity = {"VARIABLE 1", "NAME \"Q1\"", "TYPE QUANTITY", "POSITION 1 TO 2",
                                            "END VARIABLE"};

} // namespace

// Definitions written to hold what users' files hold (Vietnamese and accented texts, ranges whose codes
// have no texts, logicals, a single without codes, an unnamed time, multiples wider than their columns,
// a plain range line without texts): the project reads every record as sss_answers.py reads the
// definition and data, and the closing box names each variable left out.
TEST(ImportSSSKept, EveryVariableReadsItsDataOrIsNamed) {
    // The three names are fixtures: the definition, its data and the expected answers. The box is
    // compared in full, so the order of the variables counts too. TINHNANG, for example, is left
    // out because 3 subfields of 3 columns need 9 columns and its position has 6. The unnamed time
    // variable is listed by its ident.
    struct Case {
        const char *definition, *data, *answers;
        std::string box;
    } cases[] = {
        {"kept.xml", "kept.asc", "kept.answers",
         std::string(kNotImported) + "\nDONGY " + kLogical +
             "\nVUNG (single): it has neither values nor a size" +
             "\nident 4 (time): its type is not read\nHANG (multiple): its codes up to 4 pass its 3 columns" +
             "\nTINHNANG (multiple): its spread of 3 subfields of 3 columns passes its 6 columns" +
             "\n\nThe texts of 4 variables hold characters that the code page (1252) cannot hold; each was "
             "written as \"?\":\nDICHVU, MUA, TUOI, MUC"},
        {"keptp.sss", "keptp.asc", "keptp.answers",
         std::string(kNotImported) +
             "\nFEATURES2 (multiple): its spread of 3 subfields of 3 columns passes its 6 columns\nOUVERT " +
             kLogical},
    };
    for (const Case& c : cases) {
        ImportDir d("kept");
        PutFile(d.Path(c.definition), Fixture(c.definition));
        PutFile(d.Path(c.data), Fixture(c.data));
        // Must exist before the import starts, as it answers the box the import shows. The single
        // reply matches the single closing box expected.
        BoxHost host({"OK"});
        EXPECT_EQ(ImportSSSFile(nullptr, d.Path("proj.zdf").c_str(), d.Path(c.definition).c_str()), 0)
            << c.definition << ": " << (host.Count() ? host.Text(0) : "");
        // ASSERT and not EXPECT, because the next check reads box 0. A failure here leaves the
        // whole test, so the cases after it do not run.
        ASSERT_EQ(host.Count(), 1u) << c.definition;
        EXPECT_EQ(host.Text(0), c.box);
        // Reads the data by the columns and codes written to proj.zdf, which shows that the
        // variables kept did not move when others were left out.
        EXPECT_EQ(ReadThroughLayout(d.Path("proj.zdf"), d.Path(c.data)), Fixture(c.answers)) << c.definition;
    }
}

// Damaged or unusual sources that no project reads right are refused, naming what the file holds and its
// line; the old master file stays.
TEST(ImportSSSKept, RefusalsNameWhatTheFileHoldsAndItsLine) {
    // A sound second variable with a label of its own. In the damaged-label cases it follows the
    // broken one, so a search for </label> that ran past the end of its variable would find this
    // one and miss the damage.
    const std::string quantity2 =
        "<variable ident=\"2\" type=\"quantity\"><name>Q2</name><label>Thu nhập</label>"
        "<position start=\"3\" finish=\"4\"/></variable>";
    struct Case {
        const char* name;
        std::string file, source, says; // says: what follows the source's path and a line break
    } cases[] = {
        {"two records", "s.xml",
         "<?xml version=\"1.0\"?>\r\n<sss version=\"2.0\">\r\n<survey>\r\n<record ident=\"A\">\r\n"
         "<variable ident=\"1\" type=\"quantity\"><name>Q1</name><position start=\"1\" finish=\"2\"/>"
         "</variable>\r\n</record>\r\n<record ident=\"B\">\r\n" +
             quantity2 + "\r\n</record>\r\n</survey>\r\n</sss>\r\n",
         "Line 7: It holds 2 records: A, B. Only a file of one record can be imported."},
        {"hierarchy", "s.xml",
         "<?xml version=\"1.0\"?>\r\n<sss version=\"2.0\">\r\n<hierarchy ident=\"H\">\r\n"
         "<record ident=\"A\"/>\r\n</hierarchy>\r\n</sss>\r\n",
         "Line 3: It holds a hierarchy definition (records of a hierarchical file): only a file of one "
         "record "
         "can be imported."},
        {"closing label tag damaged", "s.xml",
         Xml({"<variable ident=\"1\" type=\"quantity\"><name>Q1</name>", "<label>Tuổi<\x08/label>",
              "<position start=\"1\" finish=\"2\"/></variable>", quantity2}),
         "Line 6: The <label> element is not closed inside its variable: the file is damaged."},
        {"opening label tag damaged", "s.xml",
         Xml({"<variable ident=\"1\" type=\"quantity\"><name>Q1</name>",
              "<la\x0C"
              "bel>Tuổi</label>",
              "<position start=\"1\" finish=\"2\"/></variable>", quantity2}),
         "Line 6: The <label> element is not closed inside its variable: the file is damaged."},
        {"position without start", "s.xml",
         Xml({"<variable ident=\"1\" type=\"quantity\"><name>Q1</name><position finish=\"2\"/></variable>"}),
         "Line 5: The position gives no start column: the variable's columns are not known."},
        {"quantity without position", "s.xml",
         Xml({"<variable ident=\"1\" type=\"quantity\"><name>Age</name>", "<label>Âge</label>",
              "</variable>"}),
         "Line 7: The variable AGE has no position and no size: its columns are not known."},
        {"plain position without a number", "s.sss",
         Plain({"VARIABLE 1", "NAME \"Q1\"", "TYPE QUANTITY", "POSITION x", "END VARIABLE"}),
         "Line 6: The position gives no start column: the variable's columns are not known."},
        {"plain position without its finish", "s.sss",
         Plain({"VARIABLE 1", "NAME \"Q1\"", "TYPE QUANTITY", "POSITION 4 TO", "END VARIABLE"}),
         "Line 6: The position gives no finish column after TO: the variable's columns are not known."},
        {"value after its values list", "s.xml",
         Xml({"<variable ident=\"1\" type=\"multiple\"><name>M</name><position start=\"1\" finish=\"2\"/>",
              "<values><value code=\"1\">Có</value><value code=\"2\">Không</value></values>",
              "<value code=\"3\">Khác</value>", "</variable>"}),
         "Line 7: A <value> or <range> stands outside the <values> list of its variable."},
        {"plain value line after its values list", "s.sss",
         Plain({"VARIABLE 1", "NAME \"S\"", "TYPE SINGLE", "POSITION 1", "VALUES", "1 \"A\"", "END VALUES",
                "2 \"B\"", "END VARIABLE"}),
         "Line 10: A value line stands outside the VALUES list of its variable."},
        {"range without its top", "s.xml",
         Xml({"<variable ident=\"1\" type=\"single\"><name>S</name><position start=\"1\"/><values>",
              "<range from=\"1\"/></values></variable>"}),
         "Line 6: The <range> lacks its from or to attribute: its codes are not known."},
        {"value without code", "s.xml",
         Xml({"<variable ident=\"1\" type=\"single\"><name>S</name><position start=\"1\"/>",
              "<values><value code=\"1\">Có</value>", "<value>Không</value></values></variable>"}),
         "Line 7: The <value> has no code attribute: its code is not known."},
        {"literal multiple alone", "s.xml",
         Xml({"<variable ident=\"1\" type=\"multiple\"><name>L</name><position start=\"1\" finish=\"2\"/>",
              "<values><value code=\"a\">A</value><value code=\"b\">B</value></values></variable>"}),
         "None of its variables can be imported:\nL (multiple): its codes are letters (literal), not "
         "numbers"},
        {"UTF-16 with its mark", "s.xml", Utf16(Xml({quantity2})),
         "Line 1: It is UTF-16 text (it begins with the UTF-16 mark): it is read only as UTF-8 or a "
         "single-byte code page."},
        {"XML cut before its SSS mark", "s.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ss",
         "Line 2: The file ends before its SSS mark: it has been cut short or damaged."},
        {"plain cut before its SSS mark", "s.sss", "S",
         "Line 1: The file ends before its SSS mark: it has been cut short or damaged."},
        {"plain cut between variables", "s.sss",
         Plain({"SURVEY", "RECORD A", "VARIABLE 1", "NAME \"Q1\"", "TYPE QUANTITY", "POSITION 1 TO 2",
                "END VARIABLE"},
               "VARI"),
         "Line 10: The file ends after a variable without the END lines that close the definition: it has "
         "been cut short or damaged."},
        {"plain cut at a variable's end", "s.sss",
         Plain({"SURVEY", "RECORD A", "VARIABLE 1", "NAME \"Q1\"", "TYPE QUANTITY", "POSITION 1 TO 2",
                "END VARIABLE"},
               ""),
         "Line 9: The file ends after a variable without the END lines that close the definition: it has "
         "been cut short or damaged."},
    };
    for (const Case& c : cases) {
        ImportDir d("kept_refused");
        // Written before the import, so that the last check of the loop can tell an untouched
        // master file from one replaced or emptied.
        PutFile(d.Path("proj.zdf"), "old master\r\n");
        PutFile(d.Path(c.file), c.source);
        BoxHost host({"OK"});
        EXPECT_EQ(ImportSSSFile(nullptr, d.Path("proj.zdf").c_str(), d.Path(c.file).c_str()), -1) << c.name;
        ASSERT_EQ(host.Count(), 1u) << c.name;
        // rfind with start 0 can match only at the front, so this is a prefix test: the box must
        // begin with the path, a line break and the expected words, and may go on after them.
        EXPECT_EQ(host.Text(0).rfind(d.Path(c.file) + "\n" + c.says, 0), 0u)
            << c.name << ": " << host.Text(0);
        EXPECT_EQ(GetFile(d.Path("proj.zdf")), "old master\r\n") << c.name;
    }
}

// A whole plain file without END SURVEY or END SSS, and one with the blocks it opens closed, are read.
TEST(ImportSSSKept, WholePlainFilesAreRead) {
    // Neither source has END SSS. The first opens no block; the second opens SURVEY and RECORD and
    // closes both. The same lines without END RECORD and END SURVEY are refused in the test above,
    // so the END lines are needed just for blocks that were opened.
    for (const std::string& source :
         {Plain(kQuantity, ""), Plain({"SURVEY", "RECORD A", kQuantity[0], kQuantity[1], kQuantity[2],
                                       kQuantity[3], kQuantity[4], "END RECORD", "END SURVEY"},
                                      "")}) {
        ImportDir d("kept_whole");
        PutFile(d.Path("s.sss"), source);
        // No reply is prepared, since neither source holds a variable that has to be left out.
        BoxHost host(std::vector<std::string>{});
        EXPECT_EQ(ImportSSSFile(nullptr, d.Path("proj.zdf").c_str(), d.Path("s.sss").c_str()), 0) << source;
        // POSITION 1 TO 2 becomes "L 1L2": start column 1, width 2. The space after [Q1] stays
        // although there is no label. Only this block is looked for, not the whole master file.
        EXPECT_NE(GetFile(d.Path("proj.zdf")).find("Q B\r\nQ [Q1] \r\nT I\r\nL 1L2\r\nQ E\r\n"),
                  std::string::npos);
    }
}

// Declarations that disagree with each other or hold nothing: a size past its position, a range given
// from its top, an empty values list. Each variable reads its own columns as the position gives them, or is
// named in the closing box (answers written by hand from the positions and codes of each source).
TEST(ImportSSSKept, DeclarationsThatDisagreeReadTheirOwnColumnsOrAreNamed) {
    // Takes columns 4 to 5, just behind the variable under test. If that one were given too many
    // columns, or if leaving it out shifted the layout, Q would no longer read 12 and 34.
    const std::string quantity = "<variable ident=\"2\" type=\"quantity\"><name>Q</name>"
                                 "<position start=\"4\" finish=\"5\"/></variable>";
    const std::string noCodes = std::string(kNotImported) + "\nS (single): it has neither values nor a size";
    // An empty box means that none is shown. For the range from 5 to 1 the codes are 1 to 5: the
    // first record's 5 has no text and reads "<?> 5", while the second record's 1 reads "Có",
    // whose last letter is the byte F3 in code page 1252.
    struct Case {
        const char* name;
        std::string file, source, box, answers;
    } cases[] = {
        {"character whose size passes its position", "s.xml",
         Xml({"<variable ident=\"1\" type=\"character\"><name>C</name><position start=\"1\" finish=\"3\"/>"
              "<size>10</size></variable>",
              quantity}),
         "", "C=5bc | Q=12\nC=1yz | Q=34\n"},
        {"plain character whose size passes its position", "s.sss",
         Plain({"VARIABLE 1", "NAME \"C\"", "TYPE CHARACTER", "POSITION 1 TO 3", "SIZE 10", "END VARIABLE",
                "VARIABLE 2", "NAME \"Q\"", "TYPE QUANTITY", "POSITION 4 TO 5", "END VARIABLE"}),
         "", "C=5bc | Q=12\nC=1yz | Q=34\n"},
        {"range from its top", "s.xml",
         Xml({"<variable ident=\"1\" type=\"single\"><name>S</name><position start=\"1\"/>"
              "<values><range from=\"5\" to=\"1\"/><value code=\"1\">Có</value></values></variable>",
              quantity}),
         "", "S=5 <?> 5 | Q=12\nS=1 C\xF3 | Q=34\n"},
        {"empty values list", "s.xml",
         Xml({"<variable ident=\"1\" type=\"single\"><name>S</name><position start=\"1\"/><values>",
              "</values></variable>", quantity}),
         noCodes, "Q=12\nQ=34\n"},
        {"values list closed at once", "s.xml",
         Xml({"<variable ident=\"1\" type=\"single\"><name>S</name><position "
              "start=\"1\"/><values/></variable>",
              quantity}),
         noCodes, "Q=12\nQ=34\n"},
        {"plain empty values list", "s.sss",
         Plain({"VARIABLE 1", "NAME \"S\"", "TYPE SINGLE", "POSITION 1", "VALUES", "END VALUES",
                "END VARIABLE", "VARIABLE 2", "NAME \"Q\"", "TYPE QUANTITY", "POSITION 4 TO 5",
                "END VARIABLE"}),
         noCodes, "Q=12\nQ=34\n"},
    };
    for (const Case& c : cases) {
        ImportDir d("kept_columns");
        PutFile(d.Path(c.file), c.source);
        // Two records of five columns. In "5bc12" column 1 is "5", columns 1 to 3 are "5bc" and
        // columns 4 to 5 are "12"; a size of 10 taken at its word would run past the end of the
        // record.
        PutFile(d.Path("s.asc"), "5bc12\r\n1yz34\r\n");
        BoxHost host({"OK"});
        EXPECT_EQ(ImportSSSFile(nullptr, d.Path("proj.zdf").c_str(), d.Path(c.file).c_str()), 0)
            << c.name << ": " << (host.Count() ? host.Text(0) : "");
        // No box counts as "", so cases with and without a closing box share one check, and box 0
        // is read only when there is one.
        EXPECT_EQ(host.Count() ? host.Text(0) : "", c.box) << c.name;
        // Where S is left out, the answers hold Q alone, still read from its own columns.
        EXPECT_EQ(ReadThroughLayout(d.Path("proj.zdf"), d.Path("s.asc")), c.answers) << c.name;
    }
}

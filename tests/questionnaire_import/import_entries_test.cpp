// What the imports make of names and texts: two entries of one name refused at the source line that
// makes the second, texts outside the code page named in the closing box, and the base condition of a
// Quantum axis counted in the record and cards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "import_support.h"
#include "questionnaire/import/import_ci3.h"
#include "questionnaire/import/import_quantum.h"
#include "questionnaire/import/import_sss.h"
#include "support/box_host.h"

namespace {

const char* const kVersionBox = "vIMP\nThis project was created with the above version";

struct Imported {
    int result;
    std::vector<std::string> boxes;
};

Imported RunImport(const ImportDir& d, const std::string& source, const std::string& bytes, int quantumKind,
                   std::vector<std::string> replies) {
    PutFile(d.Path(source), bytes);
    BoxHost host(replies);
    Imported out;
    out.result =
        quantumKind != 0
            ? ImportQuantumFile(nullptr, d.Path("proj.zdf").c_str(), d.Path(source).c_str(), quantumKind)
            : ImportSSSFile(nullptr, d.Path("proj.zdf").c_str(), d.Path(source).c_str());
    EXPECT_TRUE(host.AllAnswered()) << source;
    for (size_t i = 0; i < host.Count(); i++)
        out.boxes.push_back(host.Text(i));
    return out;
}

} // namespace

// A doubled values list (XML and plain) and a repeated Quantum axis would make a second entry of a name:
// refused naming the source line and the name, the master file kept.
TEST(ImportEntries, SecondEntryOfANameIsRefusedAtItsSourceLine) {
    const struct {
        const char *source, *bytes;
        int quantumKind;
        const char* says;
    } cases[] = {
        {"s.xml",
         "<?xml version=\"1.0\"?>\r\n<sss version=\"2.0\">\r\n<survey>\r\n<record ident=\"A\">\r\n"
         "<variable ident=\"1\" type=\"single\">\r\n<name>HTYPE</name>\r\n<position start=\"1\"/>\r\n"
         "<values>\r\n<value code=\"1\">Own</value>\r\n</values>\r\n"
         "<values>\r\n<value code=\"2\">Rent</value>\r\n</values>\r\n"
         "</variable>\r\n</record>\r\n</survey>\r\n</sss>\r\n",
         0, "Line 11: A second entry named HTYPE would be made here (the first was made at line 8)."},
        {"s.sss",
         "SSS\r\nVERSION 1.1\r\nVARIABLE 1\r\n  NAME \"HTYPE\"\r\n  TYPE SINGLE\r\n  POSITION 1\r\n"
         "  VALUES\r\n  1 \"Own\"\r\n  VALUES\r\n  2 \"Rent\"\r\n  END VALUES\r\nEND VARIABLE\r\nEND SSS\r\n",
         0, "Line 9: A second entry named HTYPE would be made here (the first was made at line 7)."},
        {"spec.q",
         "l sex\nn01Male;c=c12'1'\nn01Female;c=c12'2'\n\nl age\nn01Young;c=c13'1'\nl sex\n"
         "n01Women;c=c12'2'\n",
         1, "Line 7: A second entry named SEX would be made here (the first was made at line 1)."},
    };
    for (const auto& c : cases) {
        ImportDir d("twice");
        PutFile(d.Path("proj.zdf"), "old master\r\n");
        Imported r = RunImport(d, c.source, c.bytes, c.quantumKind, {"OK"});
        EXPECT_EQ(r.result, -1) << c.source;
        ASSERT_EQ(r.boxes.size(), 1u) << c.source;
        EXPECT_EQ(r.boxes[0].rfind(d.Path(c.source) + "\n" + c.says, 0), 0u) << r.boxes[0];
        EXPECT_EQ(r.boxes[0].find(".new"), std::string::npos) << r.boxes[0];
        EXPECT_EQ(GetFile(d.Path("proj.zdf")), "old master\r\n") << c.source;
        EXPECT_EQ(FolderList(d.Dir()), "proj.zdf," + std::string(c.source)) << c.source;
    }
}

// Texts in UTF-8 (XML and plain) with letters the code page 1252 lacks: each such letter is written as "?",
// and the closing box counts and names the variables whose texts lost letters; the rest read as written.
TEST(ImportEntries, TextsOutsideTheCodePageAreNamed) {
    const char* const xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<sss version=\"2.0\"><survey><record ident=\"A\">\r\n"
        "<variable ident=\"1\" type=\"single\"><name>INSURER</name><label>Công ty</label>"
        "<position start=\"1\"/><values><value code=\"1\">Bảo Việt</value><value code=\"2\">Café</value>"
        "</values></variable>\r\n"
        "<variable ident=\"2\" type=\"single\"><name>AGREE</name><label>Ý kiến</label><position start=\"2\"/>"
        "<values><value code=\"1\">Đồng ý</value><value code=\"2\">Không</value></values></variable>\r\n"
        "<variable ident=\"3\" type=\"single\"><name>PLAIN</name><label>Café</label><position start=\"3\"/>"
        "<values><value code=\"1\">Oui</value></values></variable>\r\n</record></survey></sss>\r\n";
    const char* const plain =
        "SSS\r\nVERSION 1.1\r\nVARIABLE 1\r\n NAME \"INSURER\"\r\n LABEL \"Công ty\"\r\n TYPE SINGLE\r\n"
        " POSITION 1\r\n VALUES\r\n  1 \"Bảo Việt\"\r\n  2 \"Café\"\r\n END VALUES\r\nEND VARIABLE\r\n"
        "VARIABLE 2\r\n NAME \"AGREE\"\r\n LABEL \"Ý kiến\"\r\n TYPE SINGLE\r\n POSITION 2\r\n VALUES\r\n"
        "  1 \"Đồng ý\"\r\n  2 \"Không\"\r\n END VALUES\r\nEND VARIABLE\r\nVARIABLE 3\r\n NAME \"PLAIN\"\r\n"
        " LABEL \"Café\"\r\n TYPE SINGLE\r\n POSITION 3\r\n VALUES\r\n  1 \"Oui\"\r\n END VALUES\r\n"
        "END VARIABLE\r\nEND SSS\r\n";
    for (const char* source : {"s.xml", "s.sss"}) {
        ImportDir d("codepage");
        Imported r = RunImport(d, source, source[2] == 'x' ? xml : plain, 0, {"OK"});
        EXPECT_EQ(r.result, 0) << source;
        EXPECT_EQ(r.boxes,
                  std::vector<std::string>{
                      "The texts of 2 variables hold characters that the code page (1252) cannot "
                      "hold; each was written as \"?\":\nINSURER, AGREE"})
            << source;
        std::string master = GetFile(d.Path("proj.zdf"));
        EXPECT_NE(master.find("Q [INSURER] C\xF4ng ty\r\nT S\r\nL 1L1\r\nR B?o Vi?t\r\nR Caf\xE9\r\n"),
                  std::string::npos)
            << master;
        EXPECT_NE(master.find("Q [AGREE] \xDD ki?n\r\nT S\r\nL 2L1\r\nR ??ng \xFD\r\nR Kh\xF4ng\r\n"),
                  std::string::npos)
            << master;
        PutFile(d.Path("s.asc"), "121\r\n211\r\n");
        EXPECT_EQ(ReadThroughLayout(d.Path("proj.zdf"), d.Path("s.asc")),
                  "INSURER=1 B?o Vi?t | AGREE=2 Kh\xF4ng | PLAIN=1 Oui\n"
                  "INSURER=2 Caf\xE9 | AGREE=1 ??ng \xFD | PLAIN=1 Oui\n")
            << source;
    }
}

// An element between one variable's end and the next variable (a line moved) belongs to no variable: the
// first keeps its own name, the second is as unnamed as its own lines leave it.
TEST(ImportEntries, ElementsAfterAVariablesEndBelongToNone) {
    const char* const xml =
        "<?xml version=\"1.0\"?>\r\n<sss version=\"2.0\"><survey><record ident=\"A\">\r\n"
        "<variable ident=\"1\" type=\"single\">\r\n<name>AGE</name>\r\n<position start=\"1\"/>\r\n"
        "<values><value code=\"1\">Young</value><value code=\"2\">Old</value></values>\r\n</variable>\r\n"
        "<name>REGION</name>\r\n"
        "<variable ident=\"2\" type=\"single\" format=\"literal\">\r\n<position start=\"2\"/>\r\n"
        "<values><value code=\"N\">Nord</value></values>\r\n</variable>\r\n</record></survey></sss>\r\n";
    ImportDir d("outside");
    Imported r = RunImport(d, "s.xml", xml, 0, {"OK"});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.boxes,
              std::vector<std::string>{"These variables were not imported:\nident 2 (single): its codes "
                                       "are letters (literal), not numbers"});
    PutFile(d.Path("s.asc"), "1N\r\n2S\r\n");
    EXPECT_EQ(ReadThroughLayout(d.Path("proj.zdf"), d.Path("s.asc")), "AGE=1 Young\nAGE=2 Old\n");
}

// The columns of an axis's base condition belong to the record (long record) and flag their card (cards):
// the imported project loads without asking, its base filter kept with the code entry it tests.
TEST(ImportEntries, QuantumBaseColumnsAreInTheControlSection) {
    const struct {
        int kind;
        const char *spec, *control, *summary;
    } cases[] = {
        {1, "l age;c=c15'1'\nn01Young;c=c12'1'\nn01Old;c=c12'2'\n",
         "C Q [proj] From Quantum spec\r\nC S 1L5\r\nC O 1234567890XV\r\nC U  L    A  E S F\r\nC L 15\r\n",
         "_L15_1 2/1\nF_0000 3/1\nAGE 2/2\n"},
        {2, "l age;c=c305'1'\nn01Young;c=c112'1'\nn01Old;c=c112'2'\n",
         "C Q [proj] From Quantum spec\r\nC S 1L5\r\nC C 6L2\r\nC R 1 O\r\nC R 2 O\r\nC R 3 O\r\n"
         "C O 1234567890XV\r\nC U  L    B  E M F\r\nC L 99\r\n",
         "_L305_1 2/1\nF_0000 3/1\nAGE 2/2\n"},
    };
    for (const auto& c : cases) {
        ImportDir d("base");
        Imported r = RunImport(d, "spec.q", c.spec, c.kind, {});
        EXPECT_EQ(r.result, 0) << c.spec;
        EXPECT_TRUE(r.boxes.empty()) << r.boxes[0];
        std::string master = GetFile(d.Path("proj.zdf"));
        EXPECT_EQ(master.substr(0, master.find("C V ")), c.control);
        EXPECT_NE(
            master.find("F [F_0000] Base\r\nY $_L" + std::string(c.kind == 1 ? "15" : "305") + "_1/1\r\n"),
            std::string::npos)
            << master;
        LoadResult l = LoadAndCheck(d.Path("proj.zdf"));
        EXPECT_EQ(l.load, 0);
        EXPECT_LE(l.check, 1);
        EXPECT_EQ(l.summary, c.summary);
        // The version note alone: nothing asked.
        EXPECT_EQ(l.boxes.rfind(kVersionBox, 0), 0u) << l.boxes;
        EXPECT_EQ(std::count(l.boxes.begin(), l.boxes.end(), '|'), 1) << l.boxes;
    }
}

// Damage the generated copies found: a Ci3 name without its columns, or a column field that is not a
// range, is refused at its line (as are two names that become one when cut to 30 characters); a Quantum axis
// without elements, and a Ci3 choice with neither labels nor codes in the data, are named as left out; a
// control byte in an axis name is refused at the axis line.
TEST(ImportEntries, DamagedSourcesAreRefusedOrNamed) {
    const std::string alp = "\"Q1 Gender\"\r\n2\r\n\"1 Male\"\r\n\"2 Female\"\r\n";
    const struct {
        const char *tab, *spec;
        int result;
        const char* says; // the refusal's line and reason, or the closing box
    } cases[] = {
        {"DATA LIST FILE=INLINE RECORDS=1\r\n ID 1-5 Q1 6\r\n AGE\r\n.\r\nBEGIN DATA.\r\n000011\r\nEND "
         "DATA.\r\n",
         nullptr, -1, "set.tab\nLine 3: The variable AGE has no columns."},
        {"DATA LIST FILE=INLINE RECORDS=1\r\n ID 1-5 Q1 6 AGE 7-\b9\r\n.\r\nBEGIN DATA.\r\n000011\r\nEND "
         "DATA.\r\n",
         nullptr, -1, "set.tab\nLine 2: The column field 7-\b9 is not a column or a range of columns."},
        {"DATA LIST FILE=INLINE RECORDS=1\r\n ID 1-5 Q1 6 Q2 7\r\n.\r\nBEGIN DATA.\r\n0000110\r\nEND "
         "DATA.\r\n",
         nullptr, 0, "These variables were not imported:\nQ2: it has neither labels nor codes in the data"},
        // The list's full stop on its last field: read as the field, the list ends at BEGIN DATA.
        {"DATA LIST FILE=INLINE RECORDS=1\r\n ID 1-5 Q1 6 Q2 7.\r\nBEGIN DATA.\r\n0000110\r\nEND DATA.\r\n",
         nullptr, 0, "These variables were not imported:\nQ2: it has neither labels nor codes in the data"},
        // Names kept to their last 30 characters that become one: told at the DATA LIST lines.
        {"DATA LIST FILE=INLINE RECORDS=1\r\n ID 1-5\r\n AAPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP 6\r\n"
         " BBPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP 7\r\n.\r\nBEGIN DATA.\r\n0000111\r\nEND DATA.\r\n",
         nullptr, -1,
         "set.tab\nLine 4: A second entry named PPPPPPPPPPPPPPPPPPPPPPPPPPPPPP would be made here (the first "
         "was made at line 3)."},
        {nullptr, "l sex\nn01Male;c=c12'1'\nl empty\nttlNothing here\n", 0,
         "These variables were not imported:\nEMPTY: the axis has no elements that can be read"},
        {nullptr,
         "l sex\nn01Male;c=c12'1'\nl a\x1f"
         "ge\nn01Young;c=c13'1'\n",
         -1, "spec.q\nLine 3: The name of an entry made here holds control bytes."},
    };
    for (const auto& c : cases) {
        ImportDir d("damaged");
        PutFile(d.Path("proj.zdf"), "old master\r\n");
        std::vector<std::string> boxes;
        int result;
        {
            BoxHost host({"OK"});
            if (c.tab != nullptr) {
                PutFile(d.Path("set.tab"), c.tab);
                PutFile(d.Path("set.alp"), alp);
                PutFile(d.Path("set.asc"), "");
                result = ImportCi3File(nullptr, d.Path("proj.zdf").c_str(), d.Path("set.alp").c_str());
            } else {
                PutFile(d.Path("spec.q"), c.spec);
                result = ImportQuantumFile(nullptr, d.Path("proj.zdf").c_str(), d.Path("spec.q").c_str(), 1);
            }
            EXPECT_TRUE(host.AllAnswered()) << c.says;
            for (size_t i = 0; i < host.Count(); i++)
                boxes.push_back(host.Text(i));
        }
        EXPECT_EQ(result, c.result) << c.says;
        ASSERT_EQ(boxes.size(), 1u) << c.says;
        if (c.result != 0) {
            EXPECT_EQ(boxes[0].rfind(d.Path(""), 0), 0u) << boxes[0];
            EXPECT_NE(boxes[0].find(c.says), std::string::npos) << boxes[0];
            EXPECT_EQ(GetFile(d.Path("proj.zdf")), "old master\r\n");
            continue;
        }
        EXPECT_EQ(boxes[0], c.says);
        LoadResult l = LoadAndCheck(d.Path("proj.zdf"));
        EXPECT_EQ(l.load, 0);
        EXPECT_LE(l.check, 1);
        EXPECT_EQ(std::count(l.boxes.begin(), l.boxes.end(), '|'), 1) << l.boxes;
    }
}

// Faulty sources never replace the master file: counts and widths beyond the file or the record, files
// cut short, empty or unreadable sources. Each is told once, naming the source file (and line).
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "import_support.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/import/import_ci3.h"
#include "questionnaire/import/import_quantum.h"
#include "questionnaire/import/import_sss.h"
#include "support/box_host.h"

namespace {

struct FaultCase {
    const char* name;
    std::function<void(const ImportDir&)> put; // writes the source files
    std::function<int(const ImportDir&)> run;  // runs the import
    const char* source;                        // the file the message names
    const char* says;                          // and what it says
};

int Ci3(const ImportDir& d) {
    return ImportCi3File(nullptr, d.Path("proj.zdf").c_str(), d.Path("set.alp").c_str());
}
int Sss(const ImportDir& d, const char* name) {
    return ImportSSSFile(nullptr, d.Path("proj.zdf").c_str(), d.Path(name).c_str());
}
int Quantum(const ImportDir& d) {
    return ImportQuantumFile(nullptr, d.Path("proj.zdf").c_str(), d.Path("spec.q").c_str(), 1);
}

void PutCi3(const ImportDir& d, const std::string& tab, const std::string& alp) {
    PutFile(d.Path("set.tab"), tab);
    PutFile(d.Path("set.alp"), alp);
    PutFile(d.Path("set.asc"), "");
}

const std::string kTab =
    "DATA LIST FILE=INLINE RECORDS=1\r\n ID 1-5 Q1 6\r\n.\r\nBEGIN DATA.\r\n000011\r\nEND DATA.\r\n";

} // namespace

TEST(ImportFaults, FaultySourcesKeepTheMasterFile) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\r\n<sss version=\"2.0\">\r\n<survey>\r\n<record ident=\"A\">\r\n"
        "<variable ident=\"1\" type=\"single\">\r\n<name>Q1</name>\r\n"
        "<position start=\"1\" finish=\"1\"/>\r\n<values>\r\n<value code=\"1\">Yes</value>\r\n";
    const std::string plain = "SSS\r\nVERSION 1.1\r\nVARIABLE 1\r\n  NAME \"Q1\"\r\n  TYPE SINGLE\r\n"
                              "  POSITION 1\r\n  VALUES\r\n  1 \"Yes\"\r\n";
    FaultCase cases[] = {
        {"Ci3 label count beyond the file",
         [](const ImportDir& d) { PutCi3(d, kTab, "\"Q1 Question\"\r\n2147483647\r\n\"1 Yes\"\r\n"); }, Ci3,
         "set.alp", "Line 4: The file ends after 1 of the 2147483647 labels of Q1."},
        {"Ci3 negative label count", [](const ImportDir& d) { PutCi3(d, kTab, "\"Q1 Question\"\r\n-3\r\n"); },
         Ci3, "set.alp", "Line 2: The label count is below 0."},
        {"Ci3 field width beyond any line",
         [](const ImportDir& d) {
             PutCi3(d,
                    "DATA LIST FILE=INLINE RECORDS=1\r\n ID 1-5 Q1 1-2147483647\r\n.\r\nBEGIN DATA.\r\nEND "
                    "DATA.\r\n",
                    "");
         },
         Ci3, "set.tab", "Line 2: The column field 1-2147483647 lies outside columns 1 to 8191."},
        {"Triple-S XML root never closed", [&](const ImportDir& d) { PutFile(d.Path("s.xml"), xml); },
         [](const ImportDir& d) { return Sss(d, "s.xml"); }, "s.xml",
         "closing </sss> tag: it has been cut short or damaged."},
        {"Triple-S plain cut inside a variable", [&](const ImportDir& d) { PutFile(d.Path("s.sss"), plain); },
         [](const ImportDir& d) { return Sss(d, "s.sss"); }, "s.sss", "ends inside a variable"},
        {"Triple-S plain variable with an empty name",
         [&](const ImportDir& d) {
             PutFile(d.Path("s.sss"),
                     "SSS\r\nVERSION 1.1\r\nVARIABLE 1\r\n  NAME \"\"\r\n  LABEL \"How old are "
                     "you?\"\r\n  TYPE QUANTITY\r\n  POSITION 1 TO 2\r\nEND VARIABLE\r\nEND SSS\r\n");
         },
         [](const ImportDir& d) { return Sss(d, "s.sss"); }, "s.sss",
         "Line 4: The variable's name is empty."},
        {"Triple-S plain variable without a name",
         [&](const ImportDir& d) {
             PutFile(d.Path("s.sss"),
                     "SSS\r\nVERSION 1.1\r\nVARIABLE 1\r\n  TYPE QUANTITY\r\n  POSITION 1 TO "
                     "2\r\nEND VARIABLE\r\nEND SSS\r\n");
         },
         [](const ImportDir& d) { return Sss(d, "s.sss"); }, "s.sss", "Line 6: The variable has no name."},
        {"Triple-S XML variable with an empty name",
         [&](const ImportDir& d) {
             PutFile(d.Path("s.xml"),
                     "<?xml version=\"1.0\"?>\r\n<sss version=\"2.0\">\r\n<survey>\r\n<record "
                     "ident=\"A\">\r\n<variable ident=\"1\" type=\"quantity\">\r\n<name> "
                     "</name>\r\n<position start=\"1\" finish=\"2\"/>\r\n</variable>\r\n</record>"
                     "\r\n</survey>\r\n</sss>\r\n");
         },
         [](const ImportDir& d) { return Sss(d, "s.xml"); }, "s.xml",
         "Line 6: The variable's name is empty."},
        {"Triple-S plain position ending before it starts",
         [&](const ImportDir& d) {
             PutFile(d.Path("s.sss"),
                     "SSS\r\nVERSION 1.1\r\nVARIABLE 1\r\n  NAME \"Q1\"\r\n  TYPE QUANTITY\r\n"
                     "  POSITION 5 TO 3\r\nEND VARIABLE\r\nEND SSS\r\n");
         },
         [](const ImportDir& d) { return Sss(d, "s.sss"); }, "s.sss",
         "Line 6: The position 5 to 3 ends before it starts."},
        {"Triple-S choice of 2147483647 codes",
         [&](const ImportDir& d) {
             PutFile(d.Path("s.sss"), "SSS\r\nVERSION 1.1\r\nVARIABLE 1\r\n  NAME \"Q1\"\r\n  TYPE SINGLE\r\n"
                                      "  POSITION 1\r\n  SIZE 2147483647\r\nEND VARIABLE\r\nEND SSS\r\n");
         },
         [](const ImportDir& d) { return Sss(d, "s.sss"); }, "s.sss", "more than 350000 responses"},
        {"Ci3 listing of binary bytes", [](const ImportDir& d) { PutCi3(d, kTab, "\x1B\x02\x7F\x01\r\n"); },
         Ci3, "set.alp", "Line 1: It holds control bytes of binary data"},
        {"Quantum empty spec", [](const ImportDir& d) { PutFile(d.Path("spec.q"), ""); }, Quantum, "spec.q",
         "No questions or variables were found"},
        {"Quantum UTF-16 spec",
         [](const ImportDir& d) {
             std::string wide = "\xFF\xFE";
             for (char c : std::string("l q1;col(a)=1\r\nn01Yes;c=1\r\n")) {
                 wide += c;
                 wide += '\0';
             }
             PutFile(d.Path("spec.q"), wide);
         },
         Quantum, "spec.q", "Line 1: It is UTF-16 text (it begins with the UTF-16 mark)"},
    };
    for (const FaultCase& c : cases) {
        ImportDir d("import_fault");
        PutFile(d.Path("proj.zdf"), "old master\r\n");
        c.put(d);
        BoxHost host({"O", "O", "O"});
        EXPECT_EQ(c.run(d), -1) << c.name;
        // One message for the fault (the refused source), however the import got there.
        bool told = false;
        for (size_t i = 0; i < host.Count(); i++) {
            const std::string& t = host.Text(i);
            if (t.find(c.says) != std::string::npos) {
                told = true;
                EXPECT_EQ(t.rfind(d.Path(c.source), 0), 0u) << c.name << ": " << t;
                printf("%s:\n%s\n\n", c.name, t.c_str());
            }
        }
        EXPECT_TRUE(told) << c.name << ": " << (host.Count() ? host.Text(0) : std::string("no box"));
        EXPECT_EQ(GetFile(d.Path("proj.zdf")), "old master\r\n") << c.name;
        EXPECT_EQ(GetFileAttributesA(d.Path("proj.zdf.new").c_str()), INVALID_FILE_ATTRIBUTES) << c.name;
    }
}

// A Ci3 import refused after the operator agreed to replace the data file leaves that file as it was.
TEST(ImportFaults, RefusedCi3ImportKeepsTheDataFile) {
    ImportDir d("import_fault_data");
    PutFile(d.Path("proj.zdf"), "old master\r\n");
    PutFile(d.Path("proj.asc"), "old data\r\n");
    PutCi3(d, kTab, "\"Q1 Question\"\r\n3\r\n\"1 Yes\"\r\n");
    BoxHost host({"O", "Y", "O"});
    EXPECT_EQ(Ci3(d), -1);
    ASSERT_EQ(host.Count(), 3u);
    EXPECT_NE(host.Text(2).find("The file ends after 1 of the 3 labels of Q1."), std::string::npos)
        << host.Text(2);
    EXPECT_EQ(GetFile(d.Path("proj.asc")), "old data\r\n");
    EXPECT_EQ(GetFile(d.Path("proj.zdf")), "old master\r\n");
    EXPECT_EQ(FolderList(d.Dir()), "proj.asc,proj.zdf,set.alp,set.asc,set.tab");
}

// An import whose questionnaire fails the reference check with errors is refused before it replaces the
// master file: the message names the source, the list of faults is offered, nothing is left behind. A
// result with warnings only is imported.
TEST(ImportFaults, ResultWithFaultyReferencesKeepsTheMasterFile) {
    ImportDir d("import_refs");
    PutFile(d.Path("proj.zdf"), "old master\r\n");
    // A's response tests column 12, which no entry holds, and column 20: the condition made of it is
    // faulty (".$C/1").
    PutFile(d.Path("spec.q"), "l a\nn01Yes;c=c12'1'.and.c20'1'\nl c\nn01X;c=c20'1'\n");
    {
        BoxHost host({"O", "N"});
        EXPECT_EQ(Quantum(d), -1);
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_EQ(host.Text(0).rfind(d.Path("spec.q") + "\nReference check: errors found\n", 0), 0u)
            << host.Text(0);
        EXPECT_NE(host.Text(0).find("nothing has been imported.  The master file has not been changed."),
                  std::string::npos);
        EXPECT_NE(host.Text(1).find("faulty references"), std::string::npos) << host.Text(1);
        printf("Refused import:\n%s\n", host.Text(0).c_str());
    }
    EXPECT_EQ(GetFile(d.Path("proj.zdf")), "old master\r\n");
    EXPECT_EQ(FolderList(d.Dir()), "proj.zdf,spec.q");

    // Both columns held by earlier axes: imported, and the store is left empty for the caller's reload.
    PutFile(d.Path("spec.q"), "l b\nn01Y;c=c12'1'\nl c\nn01X;c=c20'1'\nl a\nn01Yes;c=c12'1'.and.c20'1'\n");
    BoxHost host;
    EXPECT_EQ(Quantum(d), 0);
    EXPECT_EQ(host.Count(), 0u) << (host.Count() ? host.Text(0) : std::string());
    EXPECT_EQ(nEntries, 0);
    LoadResult r = LoadAndCheck(d.Path("proj.zdf"));
    EXPECT_EQ(r.load, 0);
    EXPECT_LE(r.check, 1);
    EXPECT_GE(r.entries, 2);
}

namespace {

std::string WithoutLastLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// The text with `line` put in before line n (from 0).
std::string LineBefore(const std::string& text, int n, const std::string& line) {
    size_t at = 0;
    for (int i = 0; i < n; ++i)
        at = text.find('\n', at) + 1;
    return text.substr(0, at) + line + text.substr(at);
}

// Every label line of a listing indented by two blanks.
std::string IndentedLabels(const std::string& alp) {
    std::string out;
    for (size_t at = 0; at < alp.size();) {
        size_t end = alp.find('\n', at);
        end = end == std::string::npos ? alp.size() : end + 1;
        std::string line = alp.substr(at, end - at);
        if (line.size() > 1 && line[0] == '"' && isdigit((unsigned char)line[1])) line = "  " + line;
        out += line;
        at = end;
    }
    return out;
}

} // namespace

// Sources as users keep them are read: a last line without its line end, a line that begins with a
// letter outside ASCII where the reader passes over such lines, labels indented in a Ci3 listing. Each
// gives the master file of the fixture it was made from.
TEST(ImportFaults, SourcesUsersKeepAreRead) {
    const std::string asked = "\xC2\xBF"
                              "Cu\xC3\xA1ntos a\xC3\xB1os tiene?\n";
    const struct {
        const char* name;
        std::function<void(const ImportDir&)> put;
        std::function<int(const ImportDir&)> run;
        const char* master;
    } cases[] = {
        {"Ci3 set, no file ending its last line",
         [](const ImportDir& d) {
             PutFile(d.Path("set.tab"), WithoutLastLineEnd(Fixture("set.tab")));
             PutFile(d.Path("set.alp"), WithoutLastLineEnd(Fixture("set.alp")));
             PutFile(d.Path("set.asc"), WithoutLastLineEnd(Fixture("set.asc")));
         },
         Ci3, "set_ci3.zdf"},
        {"Ci3 listing with a line that is no question and indented labels",
         [&](const ImportDir& d) {
             PutFile(d.Path("set.tab"), Fixture("set.tab"));
             PutFile(d.Path("set.alp"), IndentedLabels(asked + Fixture("set.alp")));
             PutFile(d.Path("set.asc"), Fixture("set.asc"));
         },
         Ci3, "set_ci3.zdf"},
        {"Triple-S plain without its last line end",
         [](const ImportDir& d) { PutFile(d.Path("survey.sss"), WithoutLastLineEnd(Fixture("survey.sss"))); },
         [](const ImportDir& d) { return Sss(d, "survey.sss"); }, "survey_sss.zdf"},
        {"Triple-S plain with a line of a non-ASCII letter",
         [&](const ImportDir& d) {
             PutFile(d.Path("survey.sss"), LineBefore(Fixture("survey.sss"), 2, asked));
         },
         [](const ImportDir& d) { return Sss(d, "survey.sss"); }, "survey_sss.zdf"},
        {"Triple-S plain with a line longer than the readers take, outside any variable",
         [](const ImportDir& d) {
             PutFile(d.Path("survey.sss"),
                     LineBefore(Fixture("survey.sss"), 2, std::string(10000, 'x') + "\r\n"));
         },
         [](const ImportDir& d) { return Sss(d, "survey.sss"); }, "survey_sss.zdf"},
        {"Triple-S XML without its last line end",
         [](const ImportDir& d) { PutFile(d.Path("survey.xml"), WithoutLastLineEnd(Fixture("survey.xml"))); },
         [](const ImportDir& d) { return Sss(d, "survey.xml"); }, "survey_xml.zdf"},
        {"Quantum spec and include without their last line ends, a line of a non-ASCII letter first",
         [&](const ImportDir& d) {
             PutFile(d.Path("spec.q"), asked + WithoutLastLineEnd(Fixture("spec.q")));
             PutFile(d.Path("sub.q"), WithoutLastLineEnd(Fixture("sub.q")));
         },
         Quantum, "spec_q.zdf"},
    };
    for (const auto& c : cases) {
        ImportDir d("import_kept");
        c.put(d);
        // The Triple-S fixtures' date variable is named as not imported, in one box.
        bool sss = std::string(c.master).rfind("survey", 0) == 0;
        BoxHost host(sss ? std::vector<std::string>{"OK"} : std::vector<std::string>{});
        EXPECT_EQ(c.run(d), 0) << c.name << ": " << (host.Count() ? host.Text(0) : std::string());
        EXPECT_EQ(host.Count(), sss ? 1u : 0u) << c.name;
        if (sss && host.Count() == 1) {
            EXPECT_EQ(host.Text(0), "These variables were not imported:\nCONSENT (logical): false (0) cannot "
                                    "be held (response n is code n)"
                                    "\nVISIT (date): its type is not read");
        }
        std::string master = GetFile(d.Path("proj.zdf"));
        size_t data = master.find(d.Path("proj.asc"));
        if (data != std::string::npos) master.replace(data, d.Path("proj.asc").size(), "<data>");
        EXPECT_EQ(master, Fixture(c.master)) << c.name;
        if (std::string(c.master) == "set_ci3.zdf") {
            EXPECT_EQ(GetFile(d.Path("proj.asc")), Fixture("set_ci3.asc")) << c.name;
        }
    }
}

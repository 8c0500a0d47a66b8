// Corrupted inputs of every class, each read by a copy of the program of its own: none may crash or
// hang it, be taken without a word, or be changed by the reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/scratch.h"

namespace {

using Files = std::map<std::string, std::string>;

std::string Fixture(const char* name) {
    std::ifstream in(std::string(ZARPO_SOURCE_DIR) + "/tests/questionnaire_import/fixtures/" + name,
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    bool crashed = false, hung = false, accepted = false;
    int boxes = 0;
    std::string first;
    std::string how; // for a crash: whether it started, its exit code and its output
};

Outcome RunChild(const std::string& kind, const std::string& dir) {
    std::string cmd =
        std::string("\"") + ZARPO_BINARY_DIR + "\\corrupt_child.exe\" " + kind + " \"" + dir + "\"";
    Outcome o;
    ChildRun run = ::RunChild(cmd, 30000);
    o.hung = run.hung;
    if (!run.started) {
        o.crashed = true;
        o.how = "not started, error " + std::to_string(run.startError);
        return o;
    }
    const std::string& out = run.output;
    const DWORD code = run.exitCode;
    size_t at = out.rfind("accepted ");
    size_t refused = out.rfind("refused ");
    if (!o.hung && (code != 0 || (at == std::string::npos && refused == std::string::npos))) {
        o.crashed = true;
        char hex[16];
        snprintf(hex, sizeof hex, "%08lX", (unsigned long)code);
        o.how = std::string("exit code ") + hex + ", output [" + out + "]";
        return o;
    }
    std::string line = out.substr(at != std::string::npos ? at : refused);
    o.accepted = at != std::string::npos;
    o.boxes = atoi(line.c_str() + line.find(' ') + 1);
    size_t text = line.find(' ', line.find(' ') + 1);
    o.first = text == std::string::npos ? "" : line.substr(text + 1);
    while (!o.first.empty() && (o.first.back() == '\n' || o.first.back() == '\r'))
        o.first.pop_back();
    return o;
}

std::string Utf16(const std::string& s, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "";
    for (char c : s) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

// The start of the line holding position at (line codes, keys, serial fields, tags).
size_t LineStart(const std::string& b, size_t at) {
    if (at >= b.size()) return 0;
    size_t nl = b.rfind('\n', at);
    return nl == std::string::npos ? 0 : nl + 1;
}

struct Mutation {
    std::string name;
    std::function<bool(std::string&)> apply; // false: the file is removed
};

std::vector<Mutation> Generic() {
    auto cut = [](double share) {
        return [share](std::string& b) {
            b.resize((size_t)(b.size() * share));
            return true;
        };
    };
    auto lineByte = [](double share, char byte) {
        return [share, byte](std::string& b) {
            for (double s : {share, share + 0.25}) {
                size_t at = LineStart(b, (size_t)(b.size() * s));
                if (at < b.size()) b[at] = byte;
            }
            return true;
        };
    };
    return {
        {"empty", [](std::string& b) { return b.clear(), true; }},
        {"missing", [](std::string&) { return false; }},
        {"cut at 1/3", cut(1.0 / 3)},
        {"cut at 2/3", cut(2.0 / 3)},
        {"last line cut", [](std::string& b) { return b.resize(b.size() > 5 ? b.size() - 5 : 0), true; }},
        {"line starts zeroed", lineByte(0.3, '\0')},
        {"line starts flipped to 0xFF", lineByte(0.4, '\xFF')},
        {"huge line",
         [](std::string& b) {
             b.insert(LineStart(b, b.size() / 2), std::string(1000000, 'X') + "\r\n");
             return true;
         }},
        {"UTF-16 without its mark", [](std::string& b) { return b = Utf16(b, false), true; }},
        {"UTF-16 big-endian", [](std::string& b) { return b = Utf16(b, true), true; }},
    };
}

Mutation Replace(const std::string& name, const std::string& from, const std::string& to) {
    return {name, [from, to](std::string& b) {
                size_t at = b.find(from);
                if (at != std::string::npos) b.replace(at, from.size(), to);
                return true;
            }};
}

struct InputClass {
    std::string name, kind;
    Files files;
    std::vector<std::string> targets; // the files that are corrupted, one at a time
    std::vector<Mutation> extra;      // huge counts and the like, applied to the first target
    std::string output;               // a file the reader may write (not an input)
};

struct Row {
    std::string name;
    int inputs = 0, refused = 0, warned = 0, silent = 0, crashes = 0, hangs = 0, changed = 0;
    std::string message;               // the first refusal
    std::vector<std::string> messages; // the refusals of the class's own damage (huge counts and the like)
    std::vector<std::string> silentOnes;
    std::vector<std::string> readOnes; // imports reading what a user's text file may hold
};

// The imports read a source whose last line has no line end (cut anywhere) and keep the bytes of a
// line that starts with a letter beyond ASCII: such a file is one a user may have, not damage.
bool ImportReadsIt(const std::string& kind, const std::string& mutation) {
    // The import's line reader cuts a line past its buffer and skips the rest, in every source.
    if (mutation == "huge line") return kind == "ci3" || kind == "sss" || kind == "xml" || kind == "quantum";
    bool import = kind == "ci3" || kind == "sss" || kind == "quantum";
    return import && (mutation == "cut at 1/3" || mutation == "cut at 2/3" || mutation == "last line cut" ||
                      mutation == "line starts flipped to 0xFF");
}

} // namespace

TEST(CorruptInputs, NoCrashNoHangNoSilentAcceptanceNoChange) {
    const std::string zif = "QuestionnaireFile=Demo\r\nVovevTitle=Demo\r\nVovevDataFile=Demo.asc\r\n"
                            "VovevSerialMethod=ISSUE\r\nSerialNumberFile=Demo.zsn\r\n";
    // As the program writes master files: UTF-8 with its mark.
    const std::string zdf = "\xEF\xBB\xBF"
                            "C Q [Study] Study\r\nC L 60\r\nC S 1L5\r\nQ B\r\nQ [Q1] One\r\nT S\r\nL 10L0\r\n"
                            "R Yes\r\nR No\r\nQ E\r\nQ B\r\nQ [Q2] Two\r\nT I\r\nL 20L4\r\nQ E\r\nZ \r\n";
    std::string data;
    for (int i = 1; i <= 30; ++i) {
        char line[80];
        snprintf(line, sizeof line, "%05d 1 2 3 4 record %d\r\n", i, i);
        data += line;
    }
    std::string hugeSerial = "LastIssuedSerial=" + std::string(25, '9') + "\r\n";
    std::vector<InputClass> classes = {
        {".zif input definition",
         "zif",
         {{"Demo.zif", zif}, {"Demo.zdf", zdf}, {"Demo.asc", data}, {"Demo.zsn", "LastIssuedSerial=1\r\n"}},
         {"Demo.zif"},
         {Replace("data file named like the master", "Demo.asc", "Demo.zdf"),
          Replace("300-character data file name", "Demo.asc", std::string(300, 'D') + ".asc")},
         ""},
        {".zdf master file",
         "zdf",
         {{"Study.zdf", zdf}},
         {"Study.zdf"},
         {Replace("two entries of one name", "Q [Q2]", "Q [Q1]"),
          Replace("huge location", "L 20L4", "L 20L2147483647")},
         ""},
        {"data file",
         "data",
         {{"Main.asc", data}},
         {"Main.asc"},
         {Replace("duplicate serial", "00007", "00006"), Replace("serial of letters", "00009", "0000X")},
         ""},
        {"serial number file",
         "zsn",
         {{"Demo.zsn", "LastIssuedSerial=41\r\n"}},
         {"Demo.zsn"},
         {Replace("letters for the number", "41", "abc"),
          Replace("no number", "41", ""),
          {"number beyond 64 bits", [&](std::string& b) { return b = hugeSerial, true; }},
          Replace("the other method's key", "LastIssuedSerial", "LastSerialUsed")},
         ""},
        {"Ci3 import",
         "ci3",
         {{"set.alp", Fixture("set.alp")},
          {"set.tab", Fixture("set.tab")},
          {"set.asc", Fixture("set.asc")},
          {"proj.zdf", "old master\r\n"}},
         {"set.alp", "set.tab"},
         {Replace("label count 2147483647", "\r\n2\r\n", "\r\n2147483647\r\n")},
         "proj.zdf"},
        {"Triple-S import",
         "sss",
         {{"survey.sss", Fixture("survey.sss")}, {"proj.zdf", "old master\r\n"}},
         {"survey.sss"},
         {Replace("END VARIABLE lost", "END VARIABLE", "")},
         "proj.zdf"},
        {"Triple-S XML import",
         "xml",
         {{"survey.xml", Fixture("survey.xml")}, {"proj.zdf", "old master\r\n"}},
         {"survey.xml"},
         {Replace("root never closed", "</sss>", "")},
         "proj.zdf"},
        {"Quantum import",
         "quantum",
         {{"spec.q", Fixture("spec.q")}, {"sub.q", Fixture("sub.q")}, {"proj.zdf", "old master\r\n"}},
         {"spec.q"},
         {},
         "proj.zdf"},
    };
    // Ci3 field width: a column field beyond any line.
    classes[4].extra.push_back({"field width 1-2147483647", [](std::string&) { return true; }});

    // Every input is read by a child of its own; the children run side by side, the results are counted in
    // order afterwards.
    struct Job {
        size_t cls = 0;
        bool clean = false;
        std::string target;
        Mutation m;
        Files files;
        Outcome o;
        std::vector<std::string> changed;
    };
    std::vector<Job> jobs;
    for (size_t k = 0; k < classes.size(); ++k) {
        const InputClass& ic = classes[k];
        // The clean input is taken without a word: the mutations below are what makes it faulty.
        Job clean;
        clean.cls = k;
        clean.clean = true;
        clean.files = ic.files;
        jobs.push_back(clean);
        std::vector<std::pair<std::string, Mutation>> cases;
        for (const std::string& target : ic.targets)
            for (const Mutation& m : Generic()) {
                // Not damage: an input definition in UTF-16 big-endian is read as meant, and a Ci3 set may
                // come without question texts.
                if ((ic.kind == "zif" && m.name == "UTF-16 big-endian") ||
                    (target == "set.alp" && m.name == "empty"))
                    continue;
                cases.push_back({target, m});
            }
        for (const Mutation& m : ic.extra)
            cases.push_back({ic.targets[0], m});
        for (const auto& c : cases) {
            Job j;
            j.cls = k;
            j.target = c.first;
            j.m = c.second;
            j.files = ic.files;
            if (ic.kind == "ci3" && j.m.name == "field width 1-2147483647") {
                std::string& tab = j.files["set.tab"];
                tab.replace(tab.find("AGE 10-13"), 9, "AGE 1-2147483647");
            }
            std::string bytes = j.files[j.target];
            bool keep = j.m.apply(bytes);
            j.files[j.target] = bytes;
            if (!keep) j.files.erase(j.target);
            jobs.push_back(std::move(j));
        }
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < jobs.size();) {
            Job& j = jobs[i];
            const InputClass& ic = classes[j.cls];
            ScratchDir dir(("corrupt_" + std::to_string(i)).c_str());
            for (const auto& f : j.files)
                WriteBytes(dir.Path(f.first), f.second);
            j.o = RunChild(ic.kind, dir.Dir());
            // Reading never changes an input; a refused import leaves the old master file.
            for (const auto& f : j.files) {
                if (f.first == ic.output && j.o.accepted) continue;
                if (ReadBytes(dir.Path(f.first)) != f.second) j.changed.push_back(f.first);
            }
        }
    };
    std::vector<std::thread> workers;
    unsigned n = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < n; ++i)
        workers.emplace_back(work);
    for (std::thread& t : workers)
        t.join();

    std::vector<Row> rows(classes.size());
    int total = 0;
    for (const Job& j : jobs) {
        const InputClass& ic = classes[j.cls];
        Row& row = rows[j.cls];
        row.name = ic.name;
        const Outcome& o = j.o;
        if (j.clean) {
            // The survey's date variable is left out of a Triple-S import, and its closing box says so.
            const bool leftOutNamed =
                o.boxes == 1 && o.first.rfind("These variables were not imported:", 0) == 0;
            EXPECT_TRUE(o.accepted && (o.boxes == 0 || leftOutNamed)) << ic.name << ": " << o.first;
            continue;
        }
        row.inputs++;
        total++;
        std::string label = j.target + ": " + j.m.name;
        if (o.hung) {
            row.hangs++;
            ADD_FAILURE() << ic.name << " hangs on " << label;
        } else if (o.crashed) {
            row.crashes++;
            ADD_FAILURE() << ic.name << " crashes on " << label << ": " << o.how;
        } else if (o.accepted && o.boxes == 0 && ImportReadsIt(ic.kind, j.m.name)) {
            row.readOnes.push_back(label);
        } else if (o.accepted && o.boxes == 0) {
            row.silent++;
            row.silentOnes.push_back(label);
        } else if (o.accepted) {
            row.warned++;
        } else {
            row.refused++;
            if (row.message.empty() && !o.first.empty()) row.message = label + " -> " + o.first;
            bool own = false;
            for (const Mutation& m : ic.extra)
                own = own || m.name == j.m.name;
            if (own) row.messages.push_back(label + " -> " + o.first);
        }
        for (const std::string& f : j.changed) {
            row.changed++;
            ADD_FAILURE() << ic.name << ": " << label << " changed " << f;
        }
    }

    printf("\n%-24s %6s %7s %6s %6s %7s %5s %7s\n", "Class", "inputs", "refused", "warned", "silent",
           "crashes", "hangs", "changed");
    Row sum;
    for (const Row& r : rows) {
        printf("%-24s %6d %7d %6d %6d %7d %5d %7d\n", r.name.c_str(), r.inputs, r.refused, r.warned, r.silent,
               r.crashes, r.hangs, r.changed);
        sum.inputs += r.inputs, sum.refused += r.refused, sum.warned += r.warned, sum.silent += r.silent;
        sum.crashes += r.crashes, sum.hangs += r.hangs, sum.changed += r.changed;
    }
    printf("%-24s %6d %7d %6d %6d %7d %5d %7d\n\n", "All", sum.inputs, sum.refused, sum.warned, sum.silent,
           sum.crashes, sum.hangs, sum.changed);
    for (const Row& r : rows) {
        printf("%s: %s\n", r.name.c_str(), r.message.c_str());
        for (const std::string& m : r.messages)
            printf("  %s\n", m.c_str());
        for (const std::string& s : r.silentOnes)
            printf("  taken without a word: %s\n", s.c_str());
        for (const std::string& s : r.readOnes)
            printf("  read as a user's file: %s\n", s.c_str());
    }
    EXPECT_EQ(sum.crashes, 0);
    EXPECT_EQ(sum.hangs, 0);
    EXPECT_EQ(sum.silent, 0);
    EXPECT_EQ(sum.changed, 0);
    EXPECT_EQ(sum.inputs, total);
}

namespace {

// Seeds of the CL runs: a script over CSV data and one over fixed-column card data, each tabulating a
// single-coded $Q1 (codes 1 and 2) by itself.
const char kClCsvScript[] =
    "START CONTROL,\r\nCSVDATA,\r\nC(A)=data.csv,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
    "SERIAL NUMBER,\r\nDEFINE I $CQ1,\r\nDEFINE I $CQ1 = $*,\r\n"
    "DEFINE S $Q1 = $CQ1/1, $CQ1/2,\r\nFINISH DATA,\r\nSTART TABLES,\r\n"
    "TABULATE #T1 = $Q1 * $Q1,\r\nFINISH TABLES,\r\n";
const char kClCardScript[] =
    "START CONTROL,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
    "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\nDEFINE S $Q1 = $10/1-2,\r\n"
    "FINISH DATA,\r\nSTART TABLES,\r\nTABULATE #T1 = $Q1 * $Q1,\r\nFINISH TABLES,\r\n";

// The data's text as lines: UTF-16 with its mark decoded (its characters are ASCII here), a UTF-8 mark
// dropped, any line end.
std::vector<std::string> DataLines(const std::string& bytes) {
    std::string text = bytes;
    if (text.compare(0, 2, "\xFF\xFE") == 0) {
        std::string narrow;
        for (size_t i = 2; i + 1 < text.size(); i += 2)
            narrow += text[i];
        text = narrow;
    } else if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Serial columns 1-5 of a card: digits with blanks only before or after them.
bool GoodSerial(const std::string& line) {
    std::string s = (line + "     ").substr(0, 5);
    size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
    if (first == std::string::npos) return false;
    for (size_t i = first; i <= last; ++i)
        if (!isdigit((unsigned char)s[i])) return false;
    return true;
}

// T1's Total row as the data should give it, counted here: "Total <records> <code 1> <code 2>".
// CSV: every line after the header whose fields are not all empty is a record, its second field the
// code. Cards: every line not blank is a record (the serials are all different), column 10 the code;
// with rules, a card whose serial is faulty is a data error and its record is left out.
std::string ExpectedTotal(const std::string& bytes, bool csv, bool rules = true) {
    std::vector<std::string> lines = DataLines(bytes);
    int records = 0, one = 0, two = 0;
    for (size_t i = csv ? 1 : 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        std::string code;
        if (csv) {
            if (l.find_first_not_of(",") == std::string::npos) continue;
            size_t comma = l.find(',');
            if (comma != std::string::npos) code = l.substr(comma + 1, l.find(',', comma + 1) - comma - 1);
        } else {
            if (l.find_first_not_of(' ') == std::string::npos) continue;
            if (rules && !GoodSerial(l)) continue;
            if (l.size() >= 10) code = l.substr(9, 1);
        }
        ++records;
        one += code == "1";
        two += code == "2";
    }
    return "Total " + std::to_string(records) + " " + std::to_string(one) + " " + std::to_string(two);
}

// T1's Total row in the tables file, blanks squeezed.
std::string TablesTotal(const std::string& tables) {
    size_t at = tables.find("Table T1");
    if (at == std::string::npos) return "no table T1";
    at = tables.find("\nTotal", at);
    if (at == std::string::npos) return "no Total row";
    std::string line = tables.substr(at + 1, tables.find('\n', at + 1) - at - 1), squeezed;
    for (char c : line)
        if (c != '\r' && (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')))
            squeezed += c == '-' ? '0' : c; // an empty cell is shown as a dash
    while (!squeezed.empty() && squeezed.back() == ' ')
        squeezed.pop_back();
    return squeezed;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

// A line of the output that names the file and a line in it ("line 12").
bool NamesFileAndLine(const std::string& output, const std::string& file) {
    std::istringstream in(Lower(output));
    const std::string name = Lower(file);
    for (std::string line; std::getline(in, line);) {
        if (line.find(name) == std::string::npos) continue;
        for (size_t at = line.find("line "); at != std::string::npos; at = line.find("line ", at + 1))
            if (at + 5 < line.size() && isdigit((unsigned char)line[at + 5])) return true;
    }
    return false;
}

} // namespace

// A table of mutations over the seed scripts and data files, each run by the console host as a user runs
// it: none may crash it or hang it, and each either gives the tables its data holds or fails with a
// failing exit code and a message naming the file and the line (a file that is missing, empty or a
// folder has no line: its name is enough).
TEST(CorruptInputs, ClRunsGiveTheirTablesOrFailNamingFileAndLine) {
    struct Seed {
        std::string name, script, dataName, data;
    };
    std::string csv = "serial,cq1\r\n", cards;
    for (int i = 1; i <= 30; ++i) {
        char line[40];
        csv += std::to_string(i) + "," + std::to_string(i % 3 == 0 ? 1 : 2) + "\r\n";
        snprintf(line, sizeof line, "%05d    %d record %d\r\n", i, i % 3 == 0 ? 1 : 2, i);
        cards += line;
    }
    const std::vector<Seed> seeds = {{"CSV", kClCsvScript, "data.csv", csv},
                                     {"cards", kClCardScript, "data.asc", cards}};
    struct ClMutation {
        std::string name;
        std::function<bool(std::string&)> apply; // false: the file is removed
        bool folder = false;                     // a folder in the file's place
        bool script = true, data = true;         // the targets it applies to
    };
    std::vector<ClMutation> mutations;
    for (const Mutation& m : Generic())
        mutations.push_back({m.name, m.apply});
    auto onScript = [](ClMutation m) {
        m.data = false;
        return m;
    };
    mutations.push_back(
        {"UTF-16 with its mark", [](std::string& b) { return b = "\xFF\xFE" + Utf16(b, false), true; }});
    mutations.push_back({"LF line ends", [](std::string& b) {
                             std::string out;
                             for (char c : b)
                                 if (c != '\r') out += c;
                             return b = out, true;
                         }});
    mutations.push_back({"NUL in the middle of a line", [](std::string& b) {
                             size_t at = LineStart(b, b.size() / 2);
                             b.insert(at + 3 < b.size() ? at + 3 : at, 1, '\0');
                             return true;
                         }});
    mutations.push_back({"a folder in its place", [](std::string&) { return true; }, true});
    mutations.push_back(
        onScript({"statement cut at the end", [](std::string& b) { return b += "STA", true; }}));
    mutations.push_back(onScript({"tables stage cut to its first word", [](std::string& b) {
                                      b = b.substr(0, b.find("START TABLES")) + "STA";
                                      return true;
                                  }}));
    mutations.push_back(onScript({"range ending before it starts",
                                  Replace("", "FINISH DATA,", "DEFINE I $V = $9-7,\r\nFINISH DATA,").apply}));
    mutations.push_back(
        onScript({"range ending at a negative column",
                  Replace("", "FINISH DATA,", "DEFINE I $V = $7--1,\r\nFINISH DATA,").apply}));
    mutations.push_back(onScript(
        {"OUTPUT= too long",
         Replace("", "FINISH CONTROL,", "OUTPUT=" + std::string(300, 'o') + ",\r\nFINISH CONTROL,").apply}));
    mutations.push_back(
        onScript({"unknown RCP", Replace("", "FINISH CONTROL,", "NOLOOPS,\r\nFINISH CONTROL,").apply}));
    mutations.push_back(
        onScript({"unknown statement", Replace("", "FINISH DATA,", "DEFINE Q,\r\nFINISH DATA,").apply}));

    struct Job {
        const Seed* seed;
        bool clean = false;
        std::string target, mutation, script, data;
        bool folder = false, removed = false;
        ChildRun run;
        std::string listing, tables, report;
    };
    std::vector<Job> jobs;
    for (const Seed& s : seeds) {
        Job clean;
        clean.seed = &s;
        clean.clean = true;
        clean.script = s.script;
        clean.data = s.data;
        jobs.push_back(clean);
        for (const std::string& target : {std::string("s.stp"), s.dataName})
            for (const ClMutation& m : mutations) {
                bool onScriptFile = target == "s.stp";
                if ((onScriptFile && !m.script) || (!onScriptFile && !m.data)) continue;
                Job j;
                j.seed = &s;
                j.target = target;
                j.mutation = m.name;
                j.script = s.script;
                j.data = s.data;
                std::string& bytes = onScriptFile ? j.script : j.data;
                j.removed = !m.apply(bytes);
                j.folder = m.folder;
                jobs.push_back(j);
            }
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < jobs.size();) {
            Job& j = jobs[i];
            ScratchDir dir(("clcorrupt_" + std::to_string(i)).c_str());
            const std::string dataName = j.seed->dataName;
            for (const auto& f :
                 {std::make_pair(std::string("s.stp"), j.script), std::make_pair(dataName, j.data)}) {
                if (f.first != j.target || (!j.removed && !j.folder)) WriteBytes(dir.Path(f.first), f.second);
                if (f.first == j.target && j.folder) CreateDirectoryA(dir.Path(f.first).c_str(), nullptr);
            }
            j.run = RunChild("\"" ZARPO_BINARY_DIR "\\clrun.exe\" s.stp", 60000, dir.Dir().c_str());
            j.listing = ReadBytes(dir.Path("s Listing.txt"));
            j.tables = ReadBytes(dir.Path("s Tables.txt"));
            j.report = ReadBytes(dir.Path("s Report.txt"));
        }
    };
    std::vector<std::thread> workers;
    unsigned n = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < n; ++i)
        workers.emplace_back(work);
    for (std::thread& t : workers)
        t.join();

    std::map<std::string, int> outcomes;
    std::map<std::string, std::vector<std::string>> which;
    int total = 0;
    for (const Job& j : jobs) {
        const std::string label = j.seed->name + " " + (j.clean ? "seed" : j.target + ": " + j.mutation);
        const ChildRun& r = j.run;
        const bool ended = r.output.find("CL run completed") != std::string::npos ||
                           r.output.find("CL run failed and aborted") != std::string::npos;
        std::string outcome;
        if (r.hung) {
            outcome = "hangs";
            ADD_FAILURE() << label << " hangs:\n" << r.output;
        } else if (!r.started || r.exitCode > 5 || !ended) {
            outcome = "crashes";
            ADD_FAILURE() << label << " crashes, exit code " << r.exitCode << ":\n" << r.output;
        } else if (r.exitCode == 0) {
            const std::string want = ExpectedTotal(j.data, j.seed->dataName == "data.csv");
            const std::string got = TablesTotal(j.tables);
            const bool dataErrors = want != ExpectedTotal(j.data, j.seed->dataName == "data.csv", false);
            if (got == want && r.output.find("CL run completed") != std::string::npos) {
                outcome = "correct run";
                // Records with data errors are left out, each reported with its data line.
                if (dataErrors) outcome += ", faulty records reported and left out";
                if (dataErrors && j.report.find("' position=") == std::string::npos)
                    ADD_FAILURE() << label << ": records left out without a report line";
            } else {
                outcome = "completed with other tables";
                ADD_FAILURE() << label << ": tables " << got << ", the data holds " << want << "\n"
                              << r.output;
            }
        } else if (NamesFileAndLine(r.output + j.listing, j.target.empty() ? "s.stp" : j.target)) {
            outcome = "failed naming file and line";
        } else if ((j.removed || j.folder || j.mutation == "empty") &&
                   Lower(r.output).find(Lower(j.target)) != std::string::npos) {
            outcome = "failed naming the file (no line in it)";
        } else {
            outcome = "failed without naming file and line";
            ADD_FAILURE() << label << " fails without naming file and line:\n" << r.output;
        }
        if (j.clean) {
            EXPECT_EQ(outcome, "correct run") << label;
            continue;
        }
        ++outcomes[outcome];
        ++total;
        which[outcome].push_back(label);
    }
    printf("\nCL runs over mutated scripts and data: %d\n", total);
    for (const auto& o : outcomes)
        printf("  %-58s %4d\n", o.first.c_str(), o.second);
    for (const auto& w : which) {
        printf("%s:\n", w.first.c_str());
        for (const std::string& label : w.second)
            printf("  %s\n", label.c_str());
    }
    EXPECT_EQ(outcomes["crashes"], 0);
    EXPECT_EQ(outcomes["hangs"], 0);
    EXPECT_EQ(outcomes["completed with other tables"], 0);
    EXPECT_EQ(outcomes["failed without naming file and line"], 0);
}

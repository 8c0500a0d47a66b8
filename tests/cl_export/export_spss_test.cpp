// SPSS syntax and SAS programs. check_spss.py runs WritesFilesForPspp with ZARPO_EXPORT_OUT naming
// a folder, runs the syntax in pspp and parses the SAS program; run alone, the cases check the lines.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cl/run/run_files.h"
#include "export_fixture.h"

namespace {

// A code's score: the attribute block after the code's text.
FxText Score(double v) {
    return FxText(0, "", AttrV(v));
}

std::vector<FxVar> SpssVars() {
    std::vector<FxVar> v;
    FxVar iobs{"IOBS", VAR_INTEGER};
    iobs.noTitle = true;
    v.push_back(iobs);
    FxVar q1{"Q1", VAR_SINGLE, 3, 4};
    q1.title = {{1, "Gender \"sex\" Caf\xE9"}};
    q1.values = {{2, "Male"}, Score(1.5), {2, "Female"}, Score(2.5), {2, "Other"}};
    v.push_back(q1);
    FxVar q5{"Q5", VAR_MULTI, 4};
    q5.title = {{1, "Drinks"}};
    q5.values = {{2, "Tea"}, Score(3), {2, "Coffee"}, {2, "Milk"}, Score(0.5), {2, "Juice"}};
    v.push_back(q5);
    FxVar score{"SCORE", VAR_REAL};
    score.title = {{1, "Score"}};
    v.push_back(score);
    FxVar by{"BY", VAR_INTEGER};
    by.title = {{1, "By"}};
    v.push_back(by);
    FxVar first{"1st", VAR_INTEGER};
    first.title = {{1, "First"}};
    v.push_back(first);
    FxVar qdot{"Q.", VAR_SINGLE, 2, 2};
    qdot.title = {{1, "Q dot"}};
    qdot.values = {{2, "Yes"}, {2, "No"}};
    v.push_back(qdot);
    FxVar ab{"a/b", VAR_INTEGER};
    ab.title = {{1, "A over B"}};
    v.push_back(ab);
    FxVar longName{"LONGNAME1", VAR_MULTI, 3};
    longName.title = {{1, "Long"}};
    longName.values = {{2, "L1"}, {2, "L2"}, {2, "L3"}};
    v.push_back(longName);
    FxVar name{"NAME", VAR_TEXT, 10};
    name.title = {{1, "Name's"}};
    v.push_back(name);
    FxVar note{"NOTE", VAR_TEXT, 600};
    note.title = {{1, "Note"}};
    v.push_back(note);
    FxVar note2{"NOTE2", VAR_TEXT, 600};
    note2.title = {{1, "<?hidden"}};
    v.push_back(note2);
    FxVar weight{"WEIGHT", VAR_REAL};
    weight.title = {{1, "Weight"}};
    v.push_back(weight);
    return v;
}

struct Row {
    int iobs, q1;
    std::vector<int> q5;
    double score;
    int32_t by, first;
    int qdot;
    int32_t ab;
    std::vector<int> longName;
    std::string name, note, note2;
    double weight;
};

std::vector<Row> Rows() {
    return {
        {1, 2, {1, 3}, 12.5, 7, 8, 1, 9, {2}, "Ann & Co", std::string(599, 'n'), std::string(580, 'm'), 1.25},
        {2, 1, {4}, -3.25, 12345, -5, 2, 0, {1, 3}, "Bob", "short", "", 0.5},
        {3, 0, {}, MISSING_DOUBLE, MISSING_LONG, MISSING_LONG, 0, MISSING_LONG, {}, "", "", "", 2},
    };
}

void Fill(ExportFixture& fx) {
    fx.Layout(SpssVars());
    std::vector<std::vector<int16_t>> records;
    for (const Row& row : Rows()) {
        std::vector<int16_t> r = fx.Record();
        fx.SetInt(r, "IOBS", row.iobs);
        if (row.q1) fx.SetSingle(r, "Q1", row.q1);
        fx.SetMulti(r, "Q5", row.q5);
        fx.SetReal(r, "SCORE", row.score);
        fx.SetInt(r, "BY", row.by);
        fx.SetInt(r, "1st", row.first);
        if (row.qdot) fx.SetSingle(r, "Q.", row.qdot);
        fx.SetInt(r, "a/b", row.ab);
        fx.SetMulti(r, "LONGNAME1", row.longName);
        fx.SetText(r, "NAME", row.name);
        fx.SetText(r, "NOTE", row.note);
        fx.SetText(r, "NOTE2", row.note2);
        fx.SetReal(r, "WEIGHT", row.weight);
        records.push_back(r);
    }
    fx.Write(records);
}

// Exports into a folder of its own, so that each file keeps its name.
int ExportInto(ExportFixture& fx, const std::string& folder, int type, int version) {
    CreateDirectoryA(folder.c_str(), nullptr);
    snprintf(lpads->szOutputBase, sizeof lpads->szOutputBase, "%s\\Job.stp", folder.c_str());
    return fx.Export(type, version);
}

std::string ReadPath(const std::string& path) {
    return ReadFileBytes(path);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The user's list separator set for the life of the object.
class ListSeparator {
  public:
    explicit ListSeparator(const char* sep) {
        GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, saved_, sizeof saved_);
        SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, sep);
    }
    ~ListSeparator() { SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, saved_); }

  private:
    char saved_[8] = ",";
};

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string ExpectedJson() {
    std::string j = "[";
    auto num = [](double d) {
        if (d == MISSING_DOUBLE) return std::string("null");
        char b[64];
        snprintf(b, sizeof b, "%.4f", d);
        return std::string(b);
    };
    auto lng = [](int32_t i) { return i == MISSING_LONG ? std::string("null") : std::to_string(i); };
    auto list = [](const std::vector<int>& codes) {
        std::string s = "[";
        for (size_t i = 0; i < codes.size(); ++i)
            s += (i ? "," : "") + std::to_string(codes[i]);
        return s + "]";
    };
    for (const Row& r : Rows()) {
        if (j.size() > 1) j += ",";
        j += "{\"IOBS\":" + std::to_string(r.iobs) + ",\"Q1\":" + (r.q1 ? std::to_string(r.q1) : "null") +
             ",\"Q5\":" + list(r.q5) + ",\"SCORE\":" + num(r.score) + ",\"BY\":" + lng(r.by) +
             ",\"1st\":" + lng(r.first) + ",\"Q.\":" + (r.qdot ? std::to_string(r.qdot) : "null") +
             ",\"a/b\":" + lng(r.ab) + ",\"LONGNAME1\":" + list(r.longName) +
             ",\"NAME\":" + JsonText(r.name) + ",\"NOTE\":" + JsonText(r.note) +
             ",\"NOTE2\":" + JsonText(r.note2) + ",\"WEIGHT\":" + num(r.weight) + "}";
    }
    return j + "]";
}

std::string OutFolder(ExportFixture& fx) {
    const char* out = getenv("ZARPO_EXPORT_OUT");
    return out != nullptr && *out != 0 ? std::string(out) : fx.Dir();
}

} // namespace

TEST(ExportSpss, WritesFilesForPspp) {
    ExportFixture fx("spss");
    Fill(fx);
    const std::string out = OutFolder(fx);
    for (int version = 1; version <= 4; ++version)
        ASSERT_EQ(0,
                  ExportInto(fx, out + "\\v" + std::to_string(version) + " O'Brien", EXPORT_SPSS, version));
    {
        ListSeparator semicolon(";");
        ASSERT_EQ(0, ExportInto(fx, out + "\\semi", EXPORT_SPSS, 3));
        ASSERT_EQ(0, ExportInto(fx, out + "\\sas semi", EXPORT_SAS, 1));
    }
    ASSERT_EQ(0, ExportInto(fx, out + "\\sas", EXPORT_SAS, 1));
    WriteFileBytes(out + "\\expected.json", ExpectedJson());

    const std::string v1 = out + "\\v1 O'Brien\\Job SPSS";
    const std::string sps = ReadPath(v1 + ".sps"), map = ReadPath(v1 + " Map.txt");
    // Names renamed with a map line; a name only mended keeps no line.
    EXPECT_TRUE(Has(map, "BY Renamed @1\r\n")) << map;
    EXPECT_TRUE(Has(map, "1st Renamed @2\r\n")) << map;
    EXPECT_TRUE(Has(map, "LONGNAME1 Renamed @3\r\n")) << map;
    EXPECT_FALSE(Has(map, "Q# Renamed")) << map;
    EXPECT_FALSE(Has(ReadPath(out + "\\v4 O'Brien\\Job SPSS Map.txt"), "LONGNAME1 Renamed"));
    for (const char* line :
         {"TITLE 'job'.\r\n", "O''Brien\\Job SPSS.txt' FREE /\r\n", " Q1 (f10.0)\r\n", " Q5_1 (n1)\r\n",
          " NAME (a10)\r\n", " Q# (f10.0)\r\n", " a#b (f10.0)\r\n", " Q1 \"Gender \"\"sex\"\" Caf\xE9\"\r\n",
          " Q5_2 \"Drinks - Coffee\"\r\n",
          "VALUE LABELS\r\n /Q1\r\n   1 \"Male\"\r\n   2 \"Female\"\r\n   3 \"Other\"\r\n",
          " /Q5_1\r\n   0 \"Not Tea\"\r\n   1 \"Tea\"\r\n /Q5_2\r\n   0 \"Not Coffee\"\r\n",
          "\r\nRECODE Q1 (1=1.5) (2=2.5) (ELSE = SYSMIS) INTO Q1SCORE.\r\n",
          "\r\n\r\nIF (Q5_1 = 1) Q5SCORE = 3.0 .\r\nIF (Q5_3 = 1) Q5SCORE = 0.5 .\r\n\r\nEXECUTE.\r\n"})
        EXPECT_TRUE(Has(sps, line)) << line << "\n" << sps;
    EXPECT_FALSE(Has(sps, "hidden"));
    EXPECT_EQ(0u,
              ReadPath(out + "\\v2 O'Brien\\Job SPSS.sps").find("SET MXMEMORY=64000.\r\nTITLE 'job'.\r\n"));
    EXPECT_TRUE(Has(ReadPath(out + "\\semi\\Job SPSS.sps"), "FREE (\";\") /\r\n"));
    // Version 3 starts a line where a field would pass 1,000 characters: the long text of row 1.
    const std::string data = ReadPath(out + "\\v3 O'Brien\\Job SPSS.txt");
    EXPECT_TRUE(Has(data, ",\"" + std::string(599, 'n') + "\"\r\n\"" + std::string(580, 'm') + "\",1.25"))
        << data;

    const std::string sas = ReadPath(out + "\\sas\\Job SAS.sas");
    for (const char* line :
         {"PROC FORMAT;\r\n  VALUE ff0002f\r\n   1= 'Male'\r\n", "   0= 'Not Tea'\r\n",
          "   ;\r\nrun;\r\nDATA job;\r\n", "\\sas\\Job SAS.txt' lrecl=32767 dlm=',' dsd;\r\n",
          "  FORMAT\r\n   Q1 ff0002f.\r\n", "   NAME :$012.\r\n", "   a_b \r\n", "   Q_ \r\n",
          "   Q1='Gender ''sex'' Caf\xE9'\r\n", "   NAME='Name''s'\r\n"})
        EXPECT_TRUE(Has(sas, line)) << line << "\n" << sas;
    EXPECT_TRUE(Has(ReadPath(out + "\\sas semi\\Job SAS.sas"), "lrecl=32767 dlm=';' dsd;\r\n"));
}

TEST(ExportSpss, SplitsLongSyntaxIntoParts) {
    // Version 2 syntax passing 27,000 bytes goes on in " part 2.sps", " part 3.sps" ...; the data
    // file and the map keep the first file's name.
    ExportFixture fx("spsssplit");
    std::vector<FxVar> vars;
    FxVar iobs{"IOBS", VAR_INTEGER};
    iobs.noTitle = true;
    vars.push_back(iobs);
    for (int k = 1; k <= 8; ++k) {
        FxVar q{"Q" + std::to_string(k), VAR_SINGLE, 200, 8};
        q.title = {{1, "Question " + std::to_string(k)}};
        for (int c = 1; c <= 200; ++c)
            q.values.push_back({2, "Answer " + std::to_string(c) + " " + std::string(40, 'a' + k)});
        vars.push_back(q);
    }
    fx.Layout(vars);
    std::vector<int16_t> r = fx.Record();
    fx.SetInt(r, "IOBS", 1);
    fx.SetSingle(r, "Q3", 150);
    fx.Write({r});
    const std::string out = OutFolder(fx);
    ASSERT_EQ(0, ExportInto(fx, out + "\\split", EXPORT_SPSS, 2));
    const std::string base = out + "\\split\\Job SPSS";
    const std::string first = ReadPath(base + ".sps"), second = ReadPath(base + " part 2.sps"),
                      third = ReadPath(base + " part 3.sps");
    ASSERT_FALSE(second.empty());
    ASSERT_FALSE(third.empty());
    EXPECT_TRUE(RunFileExists((base + ".txt").c_str()));
    EXPECT_TRUE(RunFileExists((base + " Map.txt").c_str()));
    EXPECT_FALSE(RunFileExists((base + " part 2.txt").c_str()));
    EXPECT_EQ(".\r\n", first.substr(first.size() - 3));
    EXPECT_EQ(0u, second.find("VALUE LABELS\r\n /Q"));
    EXPECT_EQ(0u, third.find("VALUE LABELS\r\n /Q"));
    EXPECT_LE(first.size(), 27000u + 12000u);
    EXPECT_TRUE(fx.Logged("part 2.sps")) << fx.Log();
}

TEST(ExportSpss, LabelsCutAt256KeepWholeCharacters) {
    // UTF-8 labels (UNITEXT) are cut on a character; a doubled quote cut in two loses its first half.
    ExportFixture fx("spsscut");
    fx.Run()->bUnitext = 1;
    std::string accents = "a";
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9";
    std::vector<FxVar> vars;
    FxVar u{"U", VAR_INTEGER};
    u.title = {{1, accents}};
    vars.push_back(u);
    FxVar q{"Q", VAR_INTEGER};
    q.title = {{1, std::string(255, 'x') + "\"tail"}};
    vars.push_back(q);
    fx.Layout(vars);
    fx.Write({fx.Record()});
    ASSERT_EQ(0, fx.Export(EXPORT_SPSS, 4));
    // The files of a UNITEXT run are UTF-8, as its labels are.
    std::string cut;
    for (int i = 0; i < 127; ++i)
        cut += "\xC3\xA9";
    const std::string sps = fx.Read("Job SPSS.sps");
    EXPECT_EQ(0u, sps.find("\xEF\xBB\xBF"));
    EXPECT_TRUE(Has(sps, " U \"a" + cut + "\"\r\n")) << sps;
    EXPECT_TRUE(Has(sps, " Q \"" + std::string(255, 'x') + "\"\r\n")) << sps;
    ASSERT_EQ(0, fx.Export(EXPORT_SAS, 1));
    EXPECT_TRUE(Has(fx.Read("Job SAS.sas"), "   U='a" + cut + "'\r\n"));
}

/*
 * Writes small .zif definition files into scratch folders, has ReadVovevFile parse them and checks
 * the return code, the paths and settings filled into VovevDef, and the message boxes shown. Most
 * tests go through ReadZif, which starts from a zeroed definition, so a setting that was not taken
 * reads as 0. Files usually begin with kBase, the lines that make a definition acceptable,
 * followed by the lines under test. A BoxHost has to be alive before a read that may show a box,
 * because it supplies the answer and records the text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "records/vovev_file.h"
#include "support/box_host.h"
#include "support/scratch.h"

namespace {

// The return code and the filled definition of one read, kept together so a test can check both.
struct Read {
    int rc;
    VovevDef def;
};

// The folder part of zifName must already exist. The path goes into both szVovevPath and
// szQuestionnaire; the reader replaces the second with the questionnaire path, so it goes in
// ending in .zif and comes out ending in .zdf.
Read ReadZif(const ScratchDir& dir, const std::string& zifName, const std::string& content) {
    std::string zif = dir.Path(zifName);
    WriteBytes(zif, content);
    Read r = {};
    strcpy(r.def.szVovevPath, zif.c_str());
    strcpy(r.def.szQuestionnaire, zif.c_str());
    r.rc = ReadVovevFile(nullptr, &r.def);
    return r;
}

// Every line here has its line end, so a test can append its own lines directly. ISSUE gives
// serial method 1, which is why the switch table expects method 1 in each row.
const char* kBase = "VovevDataFile=Demo.asc\r\nSerialNumberFile=Demo.zsn\r\nVovevSerialMethod=ISSUE\r\n";

} // namespace

TEST(ReadVovevFile, PathsAreTakenAgainstTheDefinitionsFolder) {
    ScratchDir dir("zif_paths");
    // Created first because the definition is written inside it.
    CreateDirectoryA(dir.Path("Wave3").c_str(), nullptr);
    Read r =
        ReadZif(dir, "Wave3\\Wave3.zif",
                std::string(kBase) + "VovevSampleFile=Sample.txt\r\nVovevQuotaFile=..\\Q\\quota.csv\r\n");
    ASSERT_EQ(r.rc, 0);
    // With no QuestionnaireFile line the definition's own path is used, its extension changed to
    // .zdf.
    EXPECT_EQ(std::string(r.def.szQuestionnaire), dir.Path("Wave3\\Wave3.zdf"));
    EXPECT_EQ(std::string(r.def.szDataFile), dir.Path("Wave3\\Demo.asc"));
    EXPECT_EQ(std::string(r.def.szSerialFile), dir.Path("Wave3\\Demo.zsn"));
    EXPECT_EQ(std::string(r.def.szSampleFile), dir.Path("Wave3\\Sample.txt"));
    // No line names the index; it is the sample file's path with the extension .zsp.
    EXPECT_EQ(std::string(r.def.szSampleIndex), dir.Path("Wave3\\Sample.zsp"));
    // The ".." is resolved against Wave3 and disappears from the result. The folder Q is never
    // created here, so the path needn't exist.
    EXPECT_EQ(std::string(r.def.szQuotaFile), dir.Path("Q\\quota.csv"));

    Read q =
        ReadZif(dir, "Wave3\\Wave3.zif", std::string(kBase) + "QuestionnaireFile=..\\Main\\Study.qq\r\n");
    ASSERT_EQ(q.rc, 0);
    // The extension written in the file, .qq, gives way to .zdf.
    EXPECT_EQ(std::string(q.def.szQuestionnaire), dir.Path("Main\\Study.zdf"));
    // RemoveDirectory only removes an empty folder, so the file has to go first.
    DeleteFileA(dir.Path("Wave3\\Wave3.zif").c_str());
    RemoveDirectoryA(dir.Path("Wave3").c_str());
}

// The value's first characters name the word (as many as the word has), letter case ignored; a key
// counts only at a line start.
TEST(ReadVovevFile, SwitchesTakeTheirWordsFirstCharactersAtLineStarts) {
    struct Case {
        const char* lines;
        // Expected settings in the order they are checked below. Types are 1 for paper, 2 for CAPI
        // and 3 for CATI or telephone; locations are 1 for local and 2 for remote; 0 means the
        // value was not recognised or not given.
        int type, sample, quotas, method, location, log;
    } cases[] = {
        {"VovevType=Paper\r\n", 1, 0, 0, 1, 0, 0},
        {"VovevType=cati\r\n", 3, 0, 0, 1, 0, 0},
        {"VovevType=TELEPHONE\r\nVovevLocation=REMOTE\r\n", 3, 0, 0, 1, 2, 0},
        {"VovevType=CAPI\r\nHasSample=YES\r\nHasQuotas=YES\r\nLogUsage=YES\r\nVovevLocation=LOCAL\r\n", 2, 1,
         1, 1, 1, 1},
        {"HasSample=YESTERDAY\r\n", 0, 1, 0, 1, 0, 0},
        {"HasSample=YES - sample of 2025\r\nHasQuotas=No quotas\r\nLogUsage=yes\r\n", 0, 1, 0, 1, 0, 1},
        {"HasSample=YES\r\nHasSample=NO\r\n", 0, 1, 0, 1, 0, 0}, // the first occurrence counts
        {"HasSample=Y\r\nHasQuotas=N\r\n", 0, 0, 0, 1, 0, 0},    // shorter than the word
        {"VovevLocation=Remote site\r\n", 0, 0, 0, 1, 2, 0},
        {"VovevLocation=LOCA\r\n", 0, 0, 0, 1, 0, 0},
        {"VovevTitle=HasSample=YES\r\n", 0, 0, 0, 1, 0, 0}, // a key inside another value
        {"LogUsage=YES", 0, 0, 0, 1, 0, 0},                 // no line end: not taken
        {"VovevType=PAPERBACK\r\n", 1, 0, 0, 1, 0, 0},
        {"VovevType=CAP\r\n", 0, 0, 0, 1, 0, 0},
    };
    ScratchDir dir("zif_switches");
    for (const Case& c : cases) {
        // A last line without its end is told (the file may have been cut short).
        bool ended = c.lines[strlen(c.lines) - 1] == '\n';
        // Only a row without a final line end gets an answer for a box, and only there is exactly
        // one box expected. The read still succeeds; just that line is left out.
        BoxHost told(ended ? std::vector<std::string>{} : std::vector<std::string>{"O"});
        Read r = ReadZif(dir, "s.zif", std::string(kBase) + c.lines);
        if (!ended) {
            ASSERT_EQ(told.Count(), 1u);
            EXPECT_NE(told.Text(0).find("has no line end and has not been read"), std::string::npos);
        }
        ASSERT_EQ(r.rc, 0) << c.lines;
        EXPECT_EQ(r.def.nVovevType, c.type) << c.lines;
        EXPECT_EQ(r.def.bHasSample, c.sample) << c.lines;
        EXPECT_EQ(r.def.bHasQuotas, c.quotas) << c.lines;
        EXPECT_EQ(r.def.nSerialMethod, c.method) << c.lines;
        EXPECT_EQ(r.def.nLocation, c.location) << c.lines;
        EXPECT_EQ(r.def.bLogUsage, c.log) << c.lines;
    }
    // The key ends at the first "=", so later ones stay in the title.
    Read t = ReadZif(dir, "s.zif", std::string(kBase) + "VovevTitle=Wave 3 = spring\r\n");
    EXPECT_STREQ(t.def.szTitle, "Wave 3 = spring");
}

TEST(ReadVovevFile, UnusableDefinitionsAreRefused) {
    ScratchDir dir("zif_refused");
    struct Case {
        const char* content;
        const char* inBox;
    } cases[] = {
        {"", "Unable to open the above file."},
        {"SerialNumberFile=Demo.zsn\r\nVovevSerialMethod=ISSUE\r\n", "VovevDataFile="},
        {"VovevDataFile=Demo.asc\r\nVovevSerialMethod=REMEMBER\r\n", "SerialNumberFile="},
    };
    // Each definition is refused with return code 1 and exactly one box. An empty file is reported
    // as one that can't be opened; the other two boxes name the key whose line is missing.
    for (const Case& c : cases) {
        std::string zif = dir.Path("bad.zif");
        WriteBytes(zif, c.content);
        VovevDef def = {};
        strcpy(def.szVovevPath, zif.c_str());
        strcpy(def.szQuestionnaire, zif.c_str());
        BoxHost host({"O"});
        EXPECT_EQ(ReadVovevFile(nullptr, &def), 1) << c.content;
        ASSERT_EQ(host.Count(), 1u) << c.content;
        EXPECT_NE(host.Text(0).find(c.inBox), std::string::npos) << host.Text(0);
    }
}

// Definitions written on other systems are read the same: LF or CR line ends, UTF-16 either way round.
TEST(ReadVovevFile, LineEndsAndEncodingsOfOtherSystems) {
    // Puts the byte order mark first, then pairs every character with a zero byte: "V" becomes 00
    // 56 in big-endian and 56 00 in little-endian order. This holds for plain ASCII text, which is
    // all the test passes.
    auto utf16 = [](const std::string& s, bool big) {
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : s) {
            out += big ? '\0' : c;
            out += big ? c : '\0';
        }
        return out;
    };
    std::string lf = "VovevDataFile=Demo.asc\nSerialNumberFile=Demo.zsn\nVovevSerialMethod=ISSUE\n";
    std::string cr = lf;
    for (char& c : cr)
        if (c == '\n') c = '\r';
    ScratchDir dir("zif_ends");
    // Five spellings of the same three lines, so all must give identical results and show no box.
    for (const std::string& content : {std::string(kBase), lf, cr, utf16(kBase, true), utf16(kBase, false)}) {
        BoxHost none;
        Read r = ReadZif(dir, "e.zif", content);
        ASSERT_EQ(r.rc, 0) << content;
        EXPECT_EQ(std::string(r.def.szDataFile), dir.Path("Demo.asc")) << content;
        EXPECT_EQ(std::string(r.def.szSerialFile), dir.Path("Demo.zsn")) << content;
        EXPECT_EQ(r.def.nSerialMethod, SERIAL_ISSUE) << content;
        EXPECT_EQ(none.Count(), 0u);
    }
    // A name longer than a path may be: told as such, naming the definition.
    BoxHost host({"O"});
    // 300 letters plus ".asc" make 304 characters, above the limit of 260 before any folder is
    // added.
    Read r = ReadZif(dir, "long.zif", "VovevDataFile=" + std::string(300, 'D') + ".asc\r\n");
    EXPECT_NE(r.rc, 0);
    ASSERT_EQ(host.Count(), 1u);
    // rfind with position 0 can match only at the start, so the box must open with the
    // definition's path on a line of its own.
    EXPECT_EQ(host.Text(0).rfind(dir.Path("long.zif") + "\n", 0), 0u);
    EXPECT_NE(host.Text(0).find("longer than the 260 characters"), std::string::npos);
}

// The definition file's edge cases, each read from a .zif of its own.
TEST(ReadVovevFile, EdgeCasesOfTheDefinition) {
    ScratchDir dir("zif_edges");
    CreateDirectoryA(dir.Path("Jobs").c_str(), nullptr);
    CreateDirectoryA(dir.Path("Jobs\\Wave3").c_str(), nullptr);
    // Has no VovevSerialMethod line, so most rows also show that a definition without one is
    // accepted.
    const std::string data = "VovevDataFile=Demo.asc\r\nSerialNumberFile=Demo.zsn\r\n";
    // The values double as indexes into the numbers array below; keep both in the same order.
    enum Field { QUESTIONNAIRE, SAMPLE_INDEX, TYPE, SAMPLE, LOG, METHOD };
    struct Case {
        const char* zif;
        std::string lines;
        Field field;
        std::string want; // a path under the scratch folder, or the setting's number
    } cases[] = {
        {"Jobs\\Wave3\\Wave3.zif", data, QUESTIONNAIRE, "Jobs\\Wave3\\Wave3.zdf"},
        {"Jobs\\Wave3\\Wave3.zif", data + "QuestionnaireFile=..\\Main\\Study.qq\r\n", QUESTIONNAIRE,
         "Jobs\\Main\\Study.zdf"},
        {"Jobs\\s.zif", data + "VovevSampleFile=Sample.txt\r\n", SAMPLE_INDEX, "Jobs\\Sample.zsp"},
        {"Jobs\\s.zif", data + "VovevType=Paper\r\n", TYPE, "1"},
        {"Jobs\\s.zif", data + "VovevType=cati\r\n", TYPE, "3"},
        {"Jobs\\s.zif", data + "LogUsage=YES", LOG, "0"},
        {"Jobs\\s.zif", data + "HasSample=YESTERDAY\r\n", SAMPLE, "1"},
        {"Jobs\\s.zif", data + "VovevSerialMethod=REMEMBER me\r\n", METHOD, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        BoxHost host({"O"}); // the line without its end is told
        Read r = ReadZif(dir, c.zif, c.lines);
        ASSERT_EQ(r.rc, 0);
        // The first two places are fillers for the path fields, which are compared as strings, so
        // that TYPE, with value 2, lands on nVovevType.
        const int32_t numbers[] = {
            0, 0, r.def.nVovevType, r.def.bHasSample, r.def.bLogUsage, r.def.nSerialMethod};
        if (c.field == QUESTIONNAIRE)
            EXPECT_EQ(std::string(r.def.szQuestionnaire), dir.Path(c.want));
        else if (c.field == SAMPLE_INDEX)
            EXPECT_EQ(std::string(r.def.szSampleIndex), dir.Path(c.want));
        else
            EXPECT_EQ(std::to_string(numbers[c.field]), c.want);
        // Leaves the folders empty, as their removal at the end requires; the inner folder is
        // removed before the outer one.
        DeleteFileA(dir.Path(c.zif).c_str());
    }
    RemoveDirectoryA(dir.Path("Jobs\\Wave3").c_str());
    RemoveDirectoryA(dir.Path("Jobs").c_str());
}

/*
 * Checks how paths are joined, split, shortened and turned into the names of output and data
 * files. Most tests run a table of inputs through one function and compare the complete result.
 * ComposePath, SplitPathName and their like use zero-terminated strings, while discom_,
 * BuildFileName and BuildKfileName fill blank-padded fields without a terminator, which the tests
 * compare over their full width. Where a warning box is expected, a BoxHost must be set up before
 * the call to answer it. The data file tests work through the shared state behind lpads, which
 * their fixture changes and puts back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/paths.h"
#include "support/box_host.h"

namespace {

// A blank-padded field of the given width holding the text.
std::string Field(const std::string& text, size_t width) {
    // Text longer than the width is cut, as a fixed field would do, so a row of a table must fit
    // its width to arrive whole.
    std::string f = text.substr(0, std::min(text.size(), width));
    f.resize(width, ' ');
    return f;
}

} // namespace

TEST(OutputFileNames, BothFormsReplaceTheNamesExtension) {
    // The shared signature lets one table drive these functions; the int chooses the form, 1 for a
    // new extension and 0 for a word added to the name.
    typedef int (*Namer)(HWND, const char*, int, char*);
    // The log is the exception in the extension form: it keeps .stp and becomes survey.stp.log.
    // The report and tables CSV names are both survey.csv in that form and differ only in the
    // suffix form.
    struct Case {
        Namer namer;
        const char* extensionForm;
        const char* suffixForm;
    } cases[] = {
        {ContentsFileName, "C:\\Jobs\\survey.toc", "C:\\Jobs\\survey Contents.txt"},
        {IndexFileName, "C:\\Jobs\\survey.inx", "C:\\Jobs\\survey Index.txt"},
        {ListingFileName, "C:\\Jobs\\survey.lst", "C:\\Jobs\\survey Listing.txt"},
        {LogFileName, "C:\\Jobs\\survey.stp.log", "C:\\Jobs\\survey Log.txt"},
        {ReportFileName, "C:\\Jobs\\survey.rpt", "C:\\Jobs\\survey Report.txt"},
        {ReportCSVFileName, "C:\\Jobs\\survey.csv", "C:\\Jobs\\survey Report.csv"},
        {TablesFileName, "C:\\Jobs\\survey.tab", "C:\\Jobs\\survey Tables.txt"},
        {TablesCSVFileName, "C:\\Jobs\\survey.csv", "C:\\Jobs\\survey Tables.csv"},
        {TablesXMLFileName, "C:\\Jobs\\survey.xml", "C:\\Jobs\\survey Tables.xml"},
    };
    for (const Case& c : cases) {
        char out[300];
        EXPECT_EQ(c.namer(nullptr, "C:\\Jobs\\survey.stp", 1, out), 0);
        EXPECT_STREQ(out, c.extensionForm);
        EXPECT_EQ(c.namer(nullptr, "C:\\Jobs\\survey.stp", 0, out), 0);
        EXPECT_STREQ(out, c.suffixForm);
    }
    char out[300];
    EXPECT_EQ(QuestionnaireFileName(nullptr, "C:\\Jobs\\survey.stp", out), 0);
    EXPECT_STREQ(out, "C:\\Jobs\\survey Questionnaire.txt");
    // A point in a folder name is not an extension.
    TablesFileName(nullptr, "C:\\My.Jobs\\survey", 1, out);
    // The last point lies before the last backslash, so nothing is cut and the extension is added
    // to the name.
    EXPECT_STREQ(out, "C:\\My.Jobs\\survey.tab");
    QuestionnaireFileName(nullptr, "C:\\My.Jobs\\survey", out);
    EXPECT_STREQ(out, "C:\\My.Jobs\\survey Questionnaire.txt");
}

TEST(OutputFileNames, BaseCutTo260AndRoomForTheLongestSuffix) {
    std::string base = "C:\\" + std::string(300, 'a');
    // 260 characters of base, 18 for " Questionnaire.txt" and one for the terminating zero, 279
    // bytes in all. A caller's buffer needs this much for the longest name.
    char out[260 + 18 + 1];
    memset(out, 'x', sizeof out);
    QuestionnaireFileName(nullptr, base.c_str(), out);
    EXPECT_EQ(std::string(out), base.substr(0, 260) + " Questionnaire.txt");
}

// Unlike the output file names, this cut does not stop at a backslash: for a name without
// extension it takes the folder's point, and "C:\My.Folder\report" shrinks to "C:\My". The path is
// changed in place and its new length returned.
TEST(RemoveExtension, CutsAtTheLastPointAnywhere) {
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"C:\\My.Folder\\report", "C:\\My"},
        {"C:\\Jobs\\survey.stp", "C:\\Jobs\\survey"},
        {"C:\\Jobs\\a.b.c", "C:\\Jobs\\a.b"},
        {"C:\\Jobs\\survey", "C:\\Jobs\\survey"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char buf[100];
        strcpy(buf, c.path);
        EXPECT_EQ(RemoveExtension(buf), (int)strlen(c.want)) << c.path;
        EXPECT_STREQ(buf, c.want);
    }
}

// Forward slashes become backslashes, "." parts vanish and ".." takes away the folder before it.
// Separators depend on what is present: without a name the extension goes straight onto the
// folder, as "C:\Data.txt", and an empty folder still leaves the backslash in front of the name.
TEST(ComposePath, JoinsAndTidies) {
    struct Case {
        const char* folder;
        const char* name;
        const char* ext;
        const char* want;
    } cases[] = {
        {"C:\\Data\\", "IniWhere", "txt", "C:\\Data\\IniWhere.txt"},
        {"C:\\Data", "IniWhere", "txt", "C:\\Data\\IniWhere.txt"},
        {"C:\\Data/", "IniWhere", "txt", "C:\\Data\\IniWhere.txt"},
        {"C:\\Data\\.\\Sub", "x", "asc", "C:\\Data\\Sub\\x.asc"},
        {"C:\\Data\\.", "x", "asc", "C:\\Data\\x.asc"},
        {"C:\\Data\\Old\\..\\New", "x", "asc", "C:\\Data\\New\\x.asc"},
        {"C:\\Data\\A\\B\\..\\..", "x", "asc", "C:\\Data\\x.asc"},
        {"C:\\Data", "", "txt", "C:\\Data.txt"},
        {"C:\\Data", "x", "", "C:\\Data\\x"},
        {"C:\\Data", "", "", "C:\\Data"},
        {"", "x", "txt", "\\x.txt"},
    };
    for (const Case& c : cases) {
        char out[300];
        int len = ComposePath(out, sizeof out, c.folder, c.name, c.ext);
        EXPECT_STREQ(out, c.want) << c.folder << " | " << c.name << " | " << c.ext;
        EXPECT_EQ(len, (int)strlen(c.want));
    }
}

TEST(ComposePath, CutsToTheOutBufferAnd259Characters) {
    char out[300];
    memset(out, 'x', sizeof out);
    // The size includes the terminating zero, so 8 keeps seven characters. The length returned is
    // that of the cut text, not of the full path, so it does not tell the caller how much room was
    // needed.
    EXPECT_EQ(ComposePath(out, 8, "C:\\Data", "IniWhere", "txt"), 7);
    EXPECT_STREQ(out, "C:\\Data");
    EXPECT_EQ(ComposePath(out, 1, "C:\\Data", "IniWhere", "txt"), 0);
    EXPECT_STREQ(out, "");

    // 250 characters, a backslash and eight letters of the name make 259, so the limit holds
    // although the buffer has room for more.
    std::string folder = "C:\\" + std::string(247, 'f'); // 250 characters
    ComposePath(out, sizeof out, folder.c_str(), "abcdefghijkl", "txt");
    EXPECT_EQ(std::string(out), folder + "\\abcdefgh"); // 259: the extension found no room
}

// A last extension is removed only when the one before it is the same. The point in the folder
// name "a.b" must not count as an extension.
TEST(CutDoubleExtension, RepairsADoubledExtensionOnly) {
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"C:\\a.b\\data.cba.cba", "C:\\a.b\\data.cba"},
        {"C:\\a.b\\data.cba", "C:\\a.b\\data.cba"},
        {"C:\\a.b\\data", "C:\\a.b\\data"},
        {"data.asc.asc", "data.asc"},
    };
    for (const Case& c : cases) {
        char buf[100];
        strcpy(buf, c.path);
        EXPECT_EQ(CutDoubleExtension(buf), (int)strlen(c.want)) << c.path;
        EXPECT_STREQ(buf, c.want);
    }
}

// Folders are compared without regard to case, and a match must end at a backslash, so Project2 is
// not inside Proj. Outside the folder but on the same drive only the drive is dropped; on another
// drive or share the path stays whole. A path equal to the folder is not inside it and gives
// "\Proj".
TEST(RelativeFileName, InsideFolderSameDriveOrWhole) {
    struct Case {
        const char* path;
        const char* folder;
        const char* want;
    } cases[] = {
        {"C:\\Proj\\data\\x.asc", "c:\\proj", "data\\x.asc"},
        {"C:\\Proj\\data\\x.asc", "c:\\proj\\", "data\\x.asc"},
        {"C:\\Proj\\data\\x.asc", "C:\\Other", "\\Proj\\data\\x.asc"},
        {"C:\\Proj\\data\\x.asc", "D:\\Proj", "C:\\Proj\\data\\x.asc"},
        {"C:\\Project2\\x.asc", "C:\\Proj", "\\Project2\\x.asc"},
        {"C:\\Proj", "C:\\Proj", "\\Proj"},
        {"\\\\srv\\share\\x.asc", "\\\\srv\\share", "x.asc"},
        {"\\\\srv\\share\\x.asc", "\\\\srv\\other", "\\\\srv\\share\\x.asc"},
        {"\\data\\x.asc", "", "\\data\\x.asc"}, // no folder: kept whole
    };
    for (const Case& c : cases) {
        char out[300];
        EXPECT_EQ(RelativeFileName(out, sizeof out, c.path, c.folder), (int)strlen(c.want));
        EXPECT_STREQ(out, c.want) << c.path << " against " << c.folder;
    }
    char small[6];
    // Six bytes hold five characters and the zero, and the result is the cut length.
    EXPECT_EQ(RelativeFileName(small, sizeof small, "C:\\Proj\\data\\x.asc", "C:\\Proj"), 5);
    EXPECT_STREQ(small, "data\\");
    EXPECT_EQ(RelativeFileName(nullptr, 10, "C:\\Proj\\x", "C:\\Proj"), 0);
}

// The folder comes back without its trailing backslash, even for a root, where "C:\x.txt" gives
// "C:". The last point divides name and extension, so "file.name.ext" keeps "file.name", and
// ".txt" is all extension with an empty name.
TEST(SplitPathName, FolderNameAndExtension) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* ext;
    } cases[] = {
        {"C:/dir/file.name.ext", "C:\\dir", "file.name", "ext"},
        {"C:\\x.txt", "C:", "x", "txt"},
        {"C:\\dir.old\\file", "C:\\dir.old", "file", ""},
        {"C:", "C:", "", ""},
        {"C:x.txt", "C:", "x", "txt"},
        {"C:\\a\\.\\b\\f.zif", "C:\\a\\b", "f", "zif"},
        {"\\\\srv\\share\\f.zif", "\\\\srv\\share", "f", "zif"},
        {"file.zdf", "", "file", "zdf"},
        {".txt", "", "", "txt"},
        {"C:\\dir\\", "C:\\dir", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        char folder[300], name[300], ext[300];
        // The filling makes an output that was never written fail the comparison, where leftover
        // zeros could pass for an empty part.
        memset(folder, 'x', sizeof folder);
        memset(name, 'x', sizeof name);
        memset(ext, 'x', sizeof ext);
        EXPECT_EQ(SplitPathName(c.path, folder, sizeof folder, name, sizeof name, ext, sizeof ext), 0);
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
}

TEST(SplitPathName, OutputsOptionalAndCutToTheirSizes) {
    char folder[5], name[4], ext[3];
    // Each size includes the terminating zero, so the parts keep 4, 3 and 2 characters.
    SplitPathName("C:\\Jobs\\survey.stpx", folder, sizeof folder, name, sizeof name, ext, sizeof ext);
    EXPECT_STREQ(folder, "C:\\J");
    EXPECT_STREQ(name, "sur");
    EXPECT_STREQ(ext, "st");
    char only[300];
    // A null pointer with size 0 means that part is not wanted.
    SplitPathName("C:\\Jobs\\survey.stp", only, sizeof only, nullptr, 0, nullptr, 0);
    EXPECT_STREQ(only, "C:\\Jobs");
    SplitPathName("C:\\Jobs\\survey.stp", nullptr, 0, only, sizeof only, nullptr, 0);
    EXPECT_STREQ(only, "survey");
}

TEST(Discom, SplitsIntoBlankPaddedFields) {
    // The file field has no terminator: its width and trailing blanks end it.
    std::string file = Field("C:\\Jobs\\survey.stp", 30) + "garbage";
    char folder[12], name[10], ext[5];
    // The result is the length of the extension without its padding, here 3. The folder field
    // keeps its trailing backslash, which SplitPathName drops.
    EXPECT_EQ(discom_(file.data(), 30, folder, sizeof folder, name, sizeof name, ext, sizeof ext), 3);
    EXPECT_EQ(std::string(folder, sizeof folder), Field("C:\\Jobs\\", 12));
    EXPECT_EQ(std::string(name, sizeof name), Field("survey", 10));
    EXPECT_EQ(std::string(ext, sizeof ext), Field("stp", 5));

    // Fields narrower than their parts are cut.
    char f2[4], n2[3], e2[2];
    // Widths here are used to the last byte, with no place for a zero: a folder width of 4 holds
    // "C:\J", for which SplitPathName needs 5. The result 2 is the extension's length after the
    // cut.
    EXPECT_EQ(discom_("C:\\Jobs\\survey.stp", 18, f2, sizeof f2, n2, sizeof n2, e2, sizeof e2), 2);
    EXPECT_EQ(std::string(f2, 4), "C:\\J");
    EXPECT_EQ(std::string(n2, 3), "sur");
    EXPECT_EQ(std::string(e2, 2), "st");
}

TEST(Discom, SplitFailureWarnsAndFillsTheFields) {
    // A single folder name of 300 characters is more than the split accepts.
    std::string file = "C:\\" + std::string(300, 'd') + "\\survey.stp";
    BoxHost host({"OK"});
    char folder[10], name[10], ext[5];
    memset(folder, 'x', sizeof folder);
    discom_(file.c_str(), (int)file.size(), folder, sizeof folder, name, sizeof name, ext, sizeof ext);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0), file);
    EXPECT_EQ(host.Seen()[0].type, 48u);
    EXPECT_EQ(std::string(folder, sizeof folder).find('x'), std::string::npos); // filled all the same
}

// The kind of file name decides how much of the base is used. A drive or share replaces it
// entirely, a leading backslash keeps just its drive, and each ".." removes one folder. A blank
// extension leaves the file's own, and a missing name becomes "unknown". With an empty base there
// is nothing to climb, so ".." stays in the result.
TEST(BuildFileName, PlacesTheFileAgainstTheBase) {
    struct Case {
        const char* base;
        const char* file;
        const char* ext;
        const char* want;
    } cases[] = {
        {"C:\\Jobs\\Wave1", "..\\Wave2\\job.stp", "icf", "C:\\Jobs\\Wave2\\job.icf"},
        {"C:\\Jobs\\Wave1\\", "..\\Wave2\\job.stp", "icf", "C:\\Jobs\\Wave2\\job.icf"},
        {"C:\\a\\b\\c", "..\\..\\x.stp", "icf", "C:\\a\\x.icf"},
        {"C:\\Jobs\\Wave1", "\\Other\\job.stp", "icf", "C:\\Other\\job.icf"},
        {"C:\\Jobs\\Wave1", "D:\\x\\job.stp", "   ", "D:\\x\\job.stp"},
        {"C:\\Jobs\\Wave1", "D:\\x\\job.stp", "", "D:\\x\\job.stp"},
        {"C:\\Jobs\\Wave1", "\\\\srv\\share\\job.stp", "idf", "\\\\srv\\share\\job.idf"},
        {"C:\\Jobs\\Wave1", "job.stp", "zdf", "C:\\Jobs\\Wave1\\job.zdf"},
        {"C:\\Jobs\\Wave1\\", "sub\\job", "ilf", "C:\\Jobs\\Wave1\\sub\\job.ilf"},
        {"C:\\Jobs", "job", "", "C:\\Jobs\\job"},
        {"C:\\Jobs", "", "zdf", "C:\\Jobs\\unknown.zdf"},
        {"C:\\Jobs", "sub\\", "zdf", "C:\\Jobs\\sub\\unknown.zdf"},
        {"", "job.stp", "icf", "job.icf"},
        {"", "..\\x\\job.stp", "icf", "..\\x\\job.icf"},
    };
    for (const Case& c : cases) {
        // Both arrive padded to 40, so the trailing blanks must be dropped before the parts are
        // joined.
        std::string base = Field(c.base, 40), file = Field(c.file, 40);
        char out[50];
        EXPECT_EQ(BuildFileName(base.data(), 40, file.data(), 40, c.ext, out, sizeof out), 0) << c.file;
        EXPECT_EQ(std::string(out, sizeof out), Field(c.want, sizeof out)) << c.base << " + " << c.file;
    }
}

// The folder "kfile" goes between the file's folder and its name. Of the extension exactly three
// characters are read, so "itfXYZ" gives .itf, and three blanks keep the file's own. Climbing
// needs the base's trailing backslash: from "Jobs\" the first ".." uses up Jobs and the second
// remains in front of the result.
TEST(BuildKfileName, InternalFileInTheKfileFolder) {
    struct Case {
        const char* base;
        const char* file;
        const char* ext; // a three-character field
        const char* want;
    } cases[] = {
        {"C:\\Jobs\\", "survey.stp", "icf", "C:\\Jobs\\kfile\\survey.icf"},
        {"C:\\Jobs\\", "..\\other\\survey.stp", "ilf", "C:\\other\\kfile\\survey.ilf"},
        // A base without its trailing backslash leaves the climb to the system.
        {"C:\\Jobs", "..\\other\\survey.stp", "icf", "C:\\Jobs\\..\\other\\kfile\\survey.icf"},
        {"C:\\Jobs\\", "survey.stp", "   ", "C:\\Jobs\\kfile\\survey.stp"},
        {"C:\\Jobs\\", "survey.stp", "itfXYZ", "C:\\Jobs\\kfile\\survey.itf"},
        {"C:\\Jobs\\", "D:\\Other\\survey.stp", "idf", "D:\\Other\\kfile\\survey.idf"},
        {"C:\\Jobs\\", "\\Other\\survey.stp", "idf", "C:\\Other\\kfile\\survey.idf"},
        {"C:\\Jobs\\", "", "icf", "C:\\Jobs\\kfile\\unknown.icf"},
        {"Jobs\\", "..\\..\\x\\survey.stp", "icf", "..\\x\\kfile\\survey.icf"},
    };
    for (const Case& c : cases) {
        std::string base = Field(c.base, 40), file = Field(c.file, 40);
        char out[50];
        EXPECT_EQ(BuildKfileName(base.data(), 40, file.data(), 40, c.ext, out, sizeof out), 0) << c.file;
        EXPECT_EQ(std::string(out, sizeof out), Field(c.want, sizeof out)) << c.base << " + " << c.file;
    }
}

// A path that does not fit the out field is refused, never cut into the name of another file.
TEST(BuildFileName, RefusesAPathLongerThanTheOutField) {
    const char* base = "C:\\Jobs\\Wave1";
    const char* file = "..\\Wave2\\job.stp";
    char out[30];
    memset(out, 'x', sizeof out);
    // The full path needs 21 characters. With a width of 12 the field is blanked, so no part of a
    // name is left for a caller that ignores the result.
    EXPECT_EQ(BuildFileName(base, 13, file, 16, "icf", out, 12), PATH_TOO_LONG);
    EXPECT_EQ(std::string(out, 12), std::string(12, ' '));
    EXPECT_EQ(out[12], 'x'); // nothing beyond the width touched

    // Exactly fitting is fine: C:\Jobs\Wave2\job.icf has 21 characters.
    EXPECT_EQ(BuildFileName(base, 13, file, 16, "icf", out, 21), 0);
    EXPECT_EQ(std::string(out, 21), "C:\\Jobs\\Wave2\\job.icf");
    EXPECT_EQ(BuildFileName(base, 13, file, 16, "icf", out, 20), PATH_TOO_LONG);

    // Filling again proves that the blanks below come from this call and not from the one before.
    memset(out, 'x', sizeof out);
    EXPECT_EQ(BuildKfileName("C:\\Jobs\\", 8, "survey.stp", 10, "icf", out, 23), PATH_TOO_LONG);
    EXPECT_EQ(std::string(out, 23), std::string(23, ' '));
    // 8 characters of base, 6 for "kfile\" and 10 for the name make 24. The field has no
    // terminator, so a width of 24 is enough.
    EXPECT_EQ(BuildKfileName("C:\\Jobs\\", 8, "survey.stp", 10, "icf", out, 24), 0);
    EXPECT_EQ(std::string(out, 24), "C:\\Jobs\\kfile\\survey.icf");
}

TEST(BuildFileName, RefusesAPathBeyond260EvenInAWideField) {
    std::string base = "C:\\" + std::string(250, 'b'); // 253 characters
    static char out[400];
    EXPECT_EQ(BuildFileName(base.c_str(), (int)base.size(), "job.stp", 7, "icf", out, sizeof out),
              PATH_TOO_LONG);
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, ' '));
    // 253 + "\abc.icf" = 261; one character shorter fits.
    EXPECT_EQ(BuildFileName(base.c_str(), (int)base.size(), "abc.stp", 7, "icf", out, sizeof out),
              PATH_TOO_LONG);
    // 253 and "\ab.icf" make exactly 260, the longest path accepted.
    EXPECT_EQ(BuildFileName(base.c_str(), (int)base.size(), "ab.stp", 6, "icf", out, sizeof out), 0);
    EXPECT_EQ(std::string(out, 261), base + "\\ab.icf ");
    // The same name that just fitted is too long here, because "kfile\" adds six characters.
    EXPECT_EQ(BuildKfileName(base.c_str(), (int)base.size(), "ab.stp", 6, "icf", out, sizeof out),
              PATH_TOO_LONG);
}

// A name that cannot be split yields no parts, and an empty name would normally become "unknown";
// the call has to fail instead of naming that file. Each of the two calls shows its own warning,
// so two replies are needed.
TEST(BuildFileName, UnsplittableFileNameIsRefusedAfterTheWarning) {
    std::string file = std::string(300, 'n') + ".stp";
    BoxHost host({"OK", "OK"});
    char out[20];
    EXPECT_EQ(BuildFileName("C:\\Jobs", 7, file.c_str(), (int)file.size(), "icf", out, sizeof out), -1);
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, ' ')); // not "unknown"
    EXPECT_EQ(BuildKfileName("C:\\Jobs", 7, file.c_str(), (int)file.size(), "icf", out, sizeof out), -1);
    EXPECT_EQ(host.Count(), 2u);
}

// Data files of the three data kinds, in a folder made for the test.
class DataFilePathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The whole structure is copied, but TearDown puts back only the start folder and the
        // switches, the two things these tests change. A test that changes another field has to
        // restore it too.
        saved_ = *lpads;
        char cwd[MAX_PATH];
        GetCurrentDirectoryA(sizeof cwd, cwd);
        folder_ = std::string(cwd) + "\\paths_data_test";
        CreateDirectoryA(folder_.c_str(), nullptr);
        for (const char* f : {"a1.asc", "a2.uni", "b1.cba", "c1.zrf", "c2.zrfx", "c2.zrf", "c3.zrf"})
            Touch(f);
        // A folder with a data file's name, for the case that existence alone is not enough.
        CreateDirectoryA((folder_ + "\\dir.asc").c_str(), nullptr);
        strcpy(lpads->szStartDir, folder_.c_str());
        // Blank switches are the starting point; Check then sets the two that choose the kind of
        // data.
        memset(lpads->cSwitch, ' ', sizeof lpads->cSwitch);
    }
    void TearDown() override {
        // Files go first, since RemoveDirectoryA removes only empty folders. The list must match
        // the one in SetUp, or the folder stays behind.
        for (const char* f : {"a1.asc", "a2.uni", "b1.cba", "c1.zrf", "c2.zrfx", "c2.zrf", "c3.zrf"})
            DeleteFileA((folder_ + "\\" + f).c_str());
        RemoveDirectoryA((folder_ + "\\dir.asc").c_str());
        RemoveDirectoryA(folder_.c_str());
        strcpy(lpads->szStartDir, saved_.szStartDir);
        memcpy(lpads->cSwitch, saved_.cSwitch, sizeof lpads->cSwitch);
    }
    void Touch(const char* name) {
        HANDLE h = CreateFileA((folder_ + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // A failed ASSERT leaves only this helper, not SetUp, so the remaining files are still
        // made.
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
    // One name as typed and the outcome expected. The name shown can differ from the typed one,
    // because a missing suffix is filled in before the message is made.
    struct Case {
        const char* name;
        int message;       // 0 accepted, else 107 or 111
        const char* shown; // file named in the message, relative to the folder
    };
    // Switch 2 set to 'M' selects the Corvane suffixes; otherwise switch 6 chooses between 'A' for
    // .asc and .uni and 'B' for .cba.
    void Check(char mode, char dataType, const std::vector<Case>& cases) {
        lpads->cSwitch[2] = mode;
        lpads->cSwitch[6] = dataType;
        for (const Case& c : cases) {
            // An accepted file must show no box, so that host gets no reply and its count has to
            // stay 0.
            BoxHost host(c.message ? std::vector<std::string>{"OK"} : std::vector<std::string>{});
            EXPECT_EQ(DataFilePath(nullptr, c.name), c.message ? -1 : 0) << c.name;
            ASSERT_EQ(host.Count(), c.message ? 1u : 0u) << c.name;
            if (c.message == 0) continue;
            // The newline at the end makes the comparison cover the complete file name: "c4.zrf"
            // would otherwise also match "c4.zrfx".
            std::string want = folder_ + "\\" + c.shown + "\n";
            EXPECT_EQ(host.Text(0).substr(0, want.size()), want) << c.name;
            const char* text = c.message == 107 ? "Unable to open the above file." : "incorrect suffix";
            EXPECT_NE(host.Text(0).find(text), std::string::npos) << c.name;
            EXPECT_EQ(host.Seen()[0].type, 48u);
        }
    }
    ADS saved_;
    std::string folder_;
};

// A name without a suffix is tried as .asc only: a2.uni exists, but "a2" is reported as a2.asc. A
// wrong suffix gives 111 even though the file b1.cba is there, so the suffix matters apart from
// existence.
TEST_F(DataFilePathTest, AsciiData) {
    Check(' ', 'A',
          {
              {"a1", 0, ""},
              {"a1.asc", 0, ""},
              {"A1.ASC", 0, ""},
              {"a2.uni", 0, ""},
              {"a2", 107, "a2.asc"},
              {"a3.uni", 107, "a3.uni"},
              {"b1.cba", 111, "b1.cba"},
              {"dir", 107, "dir.asc"}, // a folder is not a data file
          });
}

// The mirror of the ASCII case: .cba is filled in when no suffix is typed, and a1.asc is refused
// with 111 although it exists.
TEST_F(DataFilePathTest, BinaryData) {
    Check(' ', 'B',
          {
              {"b1", 0, ""},
              {"b1.cba", 0, ""},
              {"a1.asc", 111, "a1.asc"},
              {"b2", 107, "b2.cba"},
          });
}

// Without a suffix either .zrfx or .zrf will do, and if both are absent the message names .zrfx. A
// typed suffix is never exchanged: c3.zrfx fails although c3.zrf is there.
TEST_F(DataFilePathTest, CorvaneData) {
    Check('M', 'A',
          {
              {"c1", 0, ""}, // only .zrf there
              {"c2", 0, ""}, // .zrfx first
              {"c2.zrfx", 0, ""},
              {"c3.zrf", 0, ""},
              {"c4", 107, "c4.zrfx"},
              {"c4.zrf", 107, "c4.zrf"},
              {"c3.zrfx", 107, "c3.zrfx"},
              {"a1.asc", 111, "a1.asc"},
          });
}

TEST_F(DataFilePathTest, FullPathsAreTakenAsTheyAre) {
    lpads->cSwitch[6] = 'A';
    std::string full = folder_ + "\\a1.asc";
    // The start folder points elsewhere, so the file can be found only if the full path is used
    // without it.
    strcpy(lpads->szStartDir, "C:\\nowhere");
    EXPECT_EQ(DataFilePath(nullptr, full.c_str()), 0);
    // The folder "sub" was never made; the ".." cancels it, and "a1" still gets its .asc, which
    // leads back to a1.asc.
    strcpy(lpads->szStartDir, (folder_ + "\\sub").c_str());
    EXPECT_EQ(DataFilePath(nullptr, "..\\a1"), 0);
}

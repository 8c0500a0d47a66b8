// The four internal files: names, heads, temporary files, fallbacks; label sets of the .ILF.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "cl/run/cl_messages.h"
#include "cl/run/internal_files.h"
#include "cl/run/work_store.h"
#include "cl_run_fixture.h"
#include "support/box_host.h"

namespace {

// Each test runs between flinit and flterm on the shared lpads, so work units left behind by one
// test cannot reach the next.
class InternalFiles : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(flinit(lpads), 0); }
    void TearDown() override {
        // A failed ASSERT leaves a test before its own flclose, so units 4 to 64 are swept here;
        // nMode 0 marks a unit that is not in use.
        for (int u = 4; u <= 64; ++u)
            if (lpads->flstore.unit[u].nMode != 0) flclose(lpads, u);
        flterm(lpads);
    }
    // Sets only the folder and name from which the internal names are built, so kind KFILE_ICF
    // becomes kfile\survey.icf; the script itself is not written.
    void Script(CurrentRun& run) {
        strcpy(run->szScriptDir, dir.Dir().c_str());
        strcpy(run->szScriptName, "survey.stp");
    }
    ClScratch dir{"kfile"};
};

// Rewinds first, because the handle may stand anywhere. The result is cut to the bytes really
// read, so a short file shows up as a wrong size and a failed read as an empty string.
std::string FirstBytes(HANDLE h, DWORD n) {
    std::string s(n, '\0');
    DWORD got = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    ReadFile(h, s.data(), n, &got, nullptr);
    s.resize(got);
    return s;
}

TEST_F(InternalFiles, CreatedWithTheirHeadsAndReopened) {
    CurrentRun run(0);
    Script(run);
    ASSERT_EQ(MakeKfileFolderCL(dir.Dir().c_str()), 0);
    ASSERT_EQ(MakeKfileFolderCL((dir.Dir() + "\\").c_str()), 0); // already there: no error

    // Kinds count from 1 while szInternal and hInternal count from 0, hence kind - 1 below. Both
    // check bounds are inclusive: 8 to 15 is 8 bytes, 14 to 39 is 26.
    struct {
        int kind;
        const char* ext;
        const char* head;
        int headLength;
        int checkFrom, checkTo; // bytes that readers compare
        int unit;
    } files[] = {
        {KFILE_ICF, "icf", kIcfTag, 16, 8, 15, 50},
        {KFILE_ILF, "ilf", kIlfTag, 16, 8, 15, 52},
        {KFILE_IDF, "idf", kIdfMagic, 40, 14, 39, 60},
        {KFILE_ITF, "itf", kItfMagic, 40, 14, 39, 61},
    };
    for (const auto& f : files) {
        ASSERT_EQ(OpenInternalFileCL(run.get(), f.kind, 1), 0) << f.ext;
        std::string want = dir.Path(std::string("kfile\\survey.") + f.ext);
        EXPECT_STREQ(run->szInternal[f.kind - 1], want.c_str());
        // The phases write through work units attached to the open files.
        ASSERT_EQ(
            flattach(lpads, f.unit, run->szInternal[f.kind - 1], run->hInternal[f.kind - 1], FL_ATTACH_WRITE),
            0);
        ASSERT_EQ(flputchars(lpads, f.unit, 1, f.head, f.headLength, nullptr), 0);
        // Positions count from 1 and the length is in two-byte words. For a 16-byte head, (2048 -
        // 16) / 2 = 1016 words from position 17 fill the first 2,048 bytes; the head length must
        // be even for this to come out.
        ASSERT_EQ(flzerowords(lpads, f.unit, 1 + f.headLength, (2048 - f.headLength) / 2, nullptr), 0);
        // The unit goes first, while the handle it is attached to is still open; the run's own
        // close follows and marks the slot as closed.
        ASSERT_EQ(flclose(lpads, f.unit), 0);
        EXPECT_EQ(CloseInternalFileCL(run.get(), f.kind), 0);
        EXPECT_EQ(run->hInternal[f.kind - 1], INVALID_HANDLE_VALUE);
    }
    for (const auto& f : files) {
        ASSERT_EQ(OpenInternalFileCL(run.get(), f.kind, 0), 0) << f.ext;
        std::string head = FirstBytes(run->hInternal[f.kind - 1], 2048);
        ASSERT_EQ(head.size(), 2048u);
        // std::string(f.head) runs to the terminating null, so this also fails if headLength and
        // the real length of the constant differ.
        EXPECT_EQ(head.substr(0, (size_t)f.headLength), std::string(f.head)) << f.ext;
        EXPECT_EQ(head.substr((size_t)f.checkFrom, (size_t)(f.checkTo - f.checkFrom + 1)),
                  std::string(f.head).substr((size_t)f.checkFrom, (size_t)(f.checkTo - f.checkFrom + 1)));
        EXPECT_EQ(head.find_first_not_of('\0', (size_t)f.headLength), std::string::npos);
        std::printf("[ kfile] %-40s head \"%s\" (%d bytes), bytes %d-%d \"%s\"\n",
                    run->szInternal[f.kind - 1], head.substr(0, (size_t)f.headLength).c_str(), f.headLength,
                    f.checkFrom, f.checkTo,
                    head.substr((size_t)f.checkFrom, (size_t)(f.checkTo - f.checkFrom + 1)).c_str());
        CloseInternalFileCL(run.get(), f.kind);
    }
    // The .ICF and .ILF are shared for reading; the .IDF and .ITF opened for update are not.
    ASSERT_EQ(OpenInternalFileCL(run.get(), KFILE_ICF, 0), 0);
    // The second opener shares reading alone, so Windows lets it in only if the run's handle
    // shares reading and holds no write access itself.
    HANDLE second =
        CreateFileA(run->szInternal[0], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(second);
    ASSERT_EQ(OpenInternalFileCL(run.get(), KFILE_ITF, 2), 0);
    // Here the second opener shares everything, so the refusal can come only from the share mode
    // of the run's own handle.
    second = CreateFileA(run->szInternal[3], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    for (int k = 1; k <= 4; ++k)
        CloseInternalFileCL(run.get(), k);
}

TEST_F(InternalFiles, OpenIsKeptAndScriptFolderFallback) {
    CurrentRun run(0);
    Script(run);
    MakeKfileFolderCL(dir.Dir().c_str());
    WriteFileBytes(dir.Path("survey.icf"), kIcfTag); // only beside the script
    WriteFileBytes(dir.Path("kfile\\survey.idf"), kIdfMagic);
    // There is no kfile\survey.icf, so the open falls back to the script's folder, and szInternal
    // must name the file really opened.
    ASSERT_EQ(OpenInternalFileCL(run.get(), KFILE_ICF, 0), 0);
    EXPECT_STREQ(run->szInternal[0], dir.Path("survey.icf").c_str());

    ASSERT_EQ(OpenInternalFileCL(run.get(), KFILE_IDF, 0), 0);
    HANDLE h = run->hInternal[2];
    EXPECT_EQ(OpenInternalFileCL(run.get(), KFILE_IDF, 0), 0); // already open: kept
    EXPECT_EQ(run->hInternal[2], h);

    CloseInternalFileCL(run.get(), KFILE_ICF);
    ASSERT_EQ(OpenInternalFileCL(run.get(), KFILE_ICF, 1), 0); // a new one always goes to kfile
    EXPECT_STREQ(run->szInternal[0], dir.Path("kfile\\survey.icf").c_str());
    CloseInternalFileCL(run.get(), KFILE_ICF);
    // Creating the new file in kfile must leave the older one beside the script untouched.
    EXPECT_EQ(ReadFileBytes(dir.Path("survey.icf")), kIcfTag);

    BoxHost host({"O"});
    EXPECT_EQ(OpenInternalFileCL(run.get(), KFILE_ILF, 0), -1); // nowhere
    ASSERT_EQ(host.Count(), 1u);
    // The box names the kfile path, not the fallback path beside the script that was tried as
    // well.
    EXPECT_EQ(host.Text(0).substr(0, dir.Path("kfile\\survey.ilf").size()), dir.Path("kfile\\survey.ilf"));
    EXPECT_NE(host.Text(0).find("Unable to open the file shown above."), std::string::npos);
    // Kind 7 is outside 1 to 4 and gives 0, the same answer as a successful close.
    EXPECT_EQ(CloseInternalFileCL(run.get(), 7), 0);
    for (int k = 1; k <= 4; ++k)
        CloseInternalFileCL(run.get(), k);
}

// MakeKfileFolderCL is left out on purpose: opening for creation does not make the folder, so it
// must fail with one box and -1.
TEST_F(InternalFiles, CreateFailsWithoutTheKfileFolder) {
    CurrentRun run(0);
    Script(run);
    BoxHost host({"O"});
    EXPECT_EQ(OpenInternalFileCL(run.get(), KFILE_ITF, 1), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("Unable to write to the file shown above."), std::string::npos);
}

TEST_F(InternalFiles, TidyFilesAreTemporaryAndVanish) {
    CurrentRun run(0);
    Script(run);
    // Must be set before the opens, since the choice between a temporary file and one in kfile is
    // made there.
    run->bTidy = 1;
    std::string names[4];
    for (int k = 1; k <= 4; ++k) {
        ASSERT_EQ(OpenInternalFileCL(run.get(), k, 1), 0);
        names[k - 1] = run->szInternal[k - 1];
        EXPECT_EQ(run->bDeleteOnClose[k - 1], 1);
        std::string file = names[k - 1].substr(names[k - 1].find_last_of('\\') + 1);
        EXPECT_EQ(file.substr(0, 3), "zar");
        EXPECT_TRUE(FileExists(names[k - 1]));
    }
    EXPECT_FALSE(FileExists(dir.Path("kfile")));
    // The close removes the file and also clears its delete flag, so the slot carries nothing over
    // to a later open.
    for (int k = 1; k <= 4; ++k) {
        CloseInternalFileCL(run.get(), k);
        EXPECT_FALSE(FileExists(names[k - 1]));
        EXPECT_EQ(run->bDeleteOnClose[k - 1], 0);
    }
}

// Label records, little-endian words.
struct Ilf {
    std::string bytes;
    // Takes exactly two characters and no terminating null.
    Ilf& Tag(const char* t) {
        bytes.append(t, 2);
        return *this;
    }
    Ilf& Word(int v) {
        int16_t w = (int16_t)v;
        bytes.append((const char*)&w, 2);
        return *this;
    }
    Ilf& Double(double d) {
        bytes.append((const char*)&d, 8);
        return *this;
    }
    // The length word holds the real length and a blank then pads odd texts, so "abc" is stored as
    // length 3 and four bytes. This keeps the next tag on an even offset from the start of the
    // set.
    Ilf& Text(const char* tag, const std::string& text) {
        Tag(tag).Word((int)text.size());
        bytes += text;
        if (text.size() % 2) bytes += ' ';
        return *this;
    }
};

TEST_F(InternalFiles, LabelSet) {
    Ilf f;
    f.bytes = std::string(6, 'h'); // the set starts at offset 6
    f.Tag("%H").Text("1*", "abc").Text("2*", "defgh");
    // The word after "<>" counts the words that follow for the entry: D 2, G 2, H 5 (tag and
    // 8-byte double), F= 3, T= 3 and A 1 make 16. In the third entry three items of 3 words make
    // 9.
    f.Tag("<>").Word(16).Tag("<D").Word(4).Tag("<G").Word(7).Tag("<H").Double(2.5);
    f.Tag("F=").Word(10).Word(20).Tag("T=").Word(3).Word(4).Tag("<A");
    f.Text("3*", "x   ");
    f.Text("2*", "yy")
        .Tag("<>")
        .Word(9)
        .Tag("T=")
        .Word(5)
        .Word(6)
        .Tag("K=")
        .Word(7)
        .Word(8)
        .Tag("2G")
        .Word(1)
        .Word(1);
    f.Tag("%E");
    std::string name = dir.Path("survey.ilf");
    WriteFileBytes(name, f.bytes);
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LABELSET set{};
    ASSERT_EQ(ReadLabelSetCL(nullptr, h, name.c_str(), 6, &set), 0);
    ASSERT_EQ(set.nEntries, 3);
    EXPECT_EQ(set.nKind2Count, 2);
    const LABELENTRY& e0 = set.lpEntries[0];
    EXPECT_EQ(e0.nKind, 2);
    // nKind2 numbers the entries of kind 2 in order, so this one is 1, the third entry is 2 and
    // nKind2Count ends at 2. The "1*" text only adds to the entry that "2*" completes.
    EXPECT_EQ(e0.nKind2, 1);
    EXPECT_EQ(e0.nTexts, 2);
    // D is stored one higher than its word (4 gives 5), G as it stands, and A, which has no value,
    // as 1.
    EXPECT_EQ(e0.nMarkup['D' - 'A'], 5);
    EXPECT_EQ(e0.nMarkup['G' - 'A'], 7);
    EXPECT_EQ(e0.nMarkup['A' - 'A'], 1);
    EXPECT_EQ(e0.dH, 2.5);
    EXPECT_EQ(e0.nFirstItem, 0);
    EXPECT_EQ(e0.nItemPairs, 2);
    const LABELENTRY& e1 = set.lpEntries[1];
    EXPECT_EQ(e1.nKind, 3);
    EXPECT_EQ(e1.nFirstItem, 0); // unchanged formats, no T= pairs: the earlier F= list
    EXPECT_EQ(e1.nItemPairs, 1);
    const LABELENTRY& e2 = set.lpEntries[2];
    EXPECT_EQ(e2.nKind2, 2);
    // nFirstItem counts single values and nItemPairs counts pairs: (10,20) and (3,4) take places 0
    // to 3, so (5,6) starts at 4. The K= pair (7,8) belongs to the whole set and starts at 6.
    EXPECT_EQ(e2.nFirstItem, 4);
    EXPECT_EQ(e2.nItemPairs, 1);
    EXPECT_EQ(e2.nMarkup['G' - 'A'], 65537); // "2G": 32-bit, low word first
    EXPECT_EQ(set.nSetStart, 6);
    EXPECT_EQ(set.nSetPairs, 1);
    EXPECT_EQ(std::vector<int32_t>(set.lpItems, set.lpItems + 8),
              (std::vector<int32_t>{10, 20, 3, 4, 5, 6, 7, 8}));

    char buf[16];
    int kind = -1, kind2 = -1;
    // The joined text has 3 + 3 + 5 = 11 characters, so a size of 12 just holds it with its null;
    // a size of 4 below leaves "abc".
    LabelSetTextCL(&set, 0, buf, 12, &kind, &kind2);
    EXPECT_STREQ(buf, "abc * defgh");
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(kind2, 1);
    LabelSetTextCL(&set, 0, buf, 4, nullptr, nullptr);
    EXPECT_STREQ(buf, "abc");
    LabelSetTextCL(&set, 1, buf, 16, nullptr, nullptr);
    EXPECT_STREQ(buf, "x");
    // Index 3 equals nEntries and is one past the last entry.
    LabelSetTextCL(&set, 3, buf, 16, &kind, &kind2);
    EXPECT_STREQ(buf, "??");
    EXPECT_EQ(kind, 0);

    // Faults: not a set, an unknown item, a cut-off set.
    {
        BoxHost host({"O", "O", "O", "O"});
        // Offset 0 holds the filler bytes, not the "%H" that opens a set.
        EXPECT_EQ(ReadLabelSetCL(nullptr, h, name.c_str(), 0, &set), -1);
        Ilf bad;
        bad.Tag("%H").Text("1*", "a").Tag("<>").Word(1).Tag("ZZ");
        WriteFileBytes(dir.Path("bad.ilf"), bad.bytes);
        HANDLE hb = CreateFileA(dir.Path("bad.ilf").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(ReadLabelSetCL(nullptr, hb, "bad.ilf", 0, &set), -1);
        CloseHandle(hb);
        Ilf cut;
        cut.Tag("%H").Text("1*", "a");
        WriteFileBytes(dir.Path("cut.ilf"), cut.bytes);
        hb = CreateFileA(dir.Path("cut.ilf").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         0, nullptr);
        EXPECT_EQ(ReadLabelSetCL(nullptr, hb, "cut.ilf", 0, &set), -1);
        CloseHandle(hb);
        // Three failed reads give four boxes, because one of them adds a box of its own that
        // begins with ILF.
        ASSERT_EQ(host.Count(), 4u);
        EXPECT_EQ(host.Text(0), name + "\nLabel text could not be retrieved.");
        EXPECT_EQ(host.Text(1), "bad.ilf\nLabel text could not be retrieved.");
        EXPECT_EQ(host.Text(2).substr(0, 4), "ILF\n");
        EXPECT_EQ(host.Text(3), "cut.ilf\nLabel text could not be retrieved.");
    }
    CloseHandle(h);
    FreeLabelSetCL(&set);
    EXPECT_EQ(set.lpEntries, nullptr);
    EXPECT_EQ(set.nEntries, 0);
}

} // namespace

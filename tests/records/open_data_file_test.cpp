/*
 * Opens data files by path through OpenChosenDataFile and checks the state left in the session and
 * the settings. One test first produces its file with the record writer, so packing, writing,
 * listing and loading are covered as a round trip; the other starts from a file of no bytes. Both
 * point the start directory at a scratch directory before opening and finish through the same
 * cleanup.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixtures/recio/session_fixture.h"
#include "records/data_files.h"
#include "datawindow/open_data_file.h"
#include "records/record_io.h"
#include "support/box_host.h"
#include "support/scratch.h"

namespace {

// The order matters: the file is closed before deletion, and RemoveDirectoryA removes only an
// empty directory, so the history file goes first.
void Cleanup(DDS* dds, const ScratchDir& dir) {
    DataClose(nullptr, dds, 0);
    DeleteFileA(dds->szHistoryFile);
    RemoveDirectoryA(dir.Path("History").c_str());
}

} // namespace

TEST(OpenDataFile, PartialNameOpensAsPartialDataAndShowsTheFirstRecord) {
    recio::Session s(true, false);
    ScratchDir dir("open_partial");
    strcpy(lpads->szStartDir, dir.Dir().c_str());
    lpads->cSwitch[0] = 'D';
    std::string path = dir.Path("Study Partial.asc");
    // Two records written through the writer, serials 8 and 5.
    WriteBytes(path, "");
    DDS* dds = s.dds;
    strcpy(dds->szDataFile, path.c_str());
    // OPEN_EXISTING fails on an absent file, which is why the empty one is written beforehand.
    dds->hDataFile = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // Serial 8 is written before 5 so that file order and serial order differ.
    for (int64_t serial : {8, 5}) {
        s.NewKey(serial);
        s.Set(recio::ValuesFor(serial));
        ASSERT_EQ(PackRecord(nullptr, dds), 0);
        ASSERT_EQ(WriteRecord(nullptr, dds, SERIAL_FILE_MAIN, 0), 0);
    }
    CloseHandle(dds->hDataFile);
    dds->hDataFile = INVALID_HANDLE_VALUE;
    // The session still holds the answers of serial 5 from the last write; blanking them proves
    // that the values compared below come from the file.
    s.Set(recio::Values());
    ASSERT_EQ(OpenChosenDataFile(nullptr, dds, path.c_str()), 0);
    EXPECT_EQ(dds->bPartialData, 1);
    EXPECT_EQ(dds->bDataOpen, 1);
    // Both records are counted in the main list, although the file is opened as partial data.
    EXPECT_EQ(dds->nSerialMain, 2);
    EXPECT_EQ(dds->bView, 1);
    EXPECT_EQ(dds->key.nSerial, 5); // first of the list in serial order
    EXPECT_EQ(s.Get(), recio::ValuesFor(5));
    EXPECT_EQ(std::string(lpads->szLastDataFile), path);
    EXPECT_EQ(std::string(dds->szVerbatimFile), dir.Path("Study Partial Verbatim.csv"));
    Cleanup(dds, dir);
}

TEST(OpenDataFile, EmptyFileSetsTheEmptyFlagAndKeepsTheMode) {
    recio::Session s(true, false);
    ScratchDir dir("open_empty");
    strcpy(lpads->szStartDir, dir.Dir().c_str());
    lpads->cSwitch[0] = ' ';
    std::string path = dir.Path("Main.asc");
    WriteBytes(path, "");
    DDS* dds = s.dds;
    // Set beforehand so that an open which changed the mode would show.
    dds->nMode = 2;
    BoxHost host({"O", "O"});
    ASSERT_EQ(OpenChosenDataFile(nullptr, dds, path.c_str()), 0);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_NE(host.Text(0).find("[Data files exist]"), std::string::npos); // message 463 first
    EXPECT_NE(host.Text(1).find("completely empty"), std::string::npos);
    EXPECT_EQ(dds->bDataEmpty, 1);
    EXPECT_EQ(dds->bPartialData, 0);
    EXPECT_EQ(dds->nMode, 2);
    Cleanup(dds, dir);
}

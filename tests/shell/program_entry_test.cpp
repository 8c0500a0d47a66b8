/*
 * Checks the steps that turn a command line into a project path, and the refusal of an unknown
 * program kind at start. The three path functions write into a buffer of the caller with its size
 * given, and are run through tables of input and wanted text. ProgramStart is called for real,
 * with BoxHost answering its error box.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ads.h"
#include "datawindow/startup.h"
#include "shell/shell.h"
#include "support/box_host.h"

TEST(CommandLineFile, OnePathQuotesStrippedTrailingBlanksCut) {
    struct Case {
        const char* cmd;
        const char* want;
    } cases[] = {
        {"\"C:\\My Surveys\\Wave 3.zif\"", "C:\\My Surveys\\Wave 3.zif"}, // quoted, blanks inside
        {"\"C:\\My Surveys\\Wave 3.zif\"  extra",
         "C:\\My Surveys\\Wave 3.zif"},                                // text after the quote dropped
        {"C:\\My Surveys\\Wave3.zif   ", "C:\\My Surveys\\Wave3.zif"}, // unquoted, trailing blanks
        {"Demo.zif", "Demo.zif"},
        {"\"C:\\Open quote\\Demo.zif  ", "C:\\Open quote\\Demo.zif"}, // quote never closed
        {"\"", ""},
        {"", ""},
        {"   ", ""},
        {"\"\"", ""},
    };
    for (const Case& c : cases) {
        char out[261];
        // Filled with x so that an output left unwritten or without its end mark fails the
        // compare.
        memset(out, 'x', sizeof out);
        CommandLineFile(c.cmd, out, sizeof out);
        EXPECT_STREQ(out, c.want) << "[" << c.cmd << "]";
    }
    char out[261] = "x";
    CommandLineFile(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST(CommandLineFile, LongerThanAPathIsCut) {
    std::string cmd(400, 'a');
    char out[261];
    CommandLineFile(cmd.c_str(), out, sizeof out);
    // 260 characters and the terminator fill the 261 bytes exactly.
    EXPECT_EQ(strlen(out), 260u);
}

// A lone backslash is kept, since dropping it would leave an empty folder.
TEST(StartupFolderFrom, DropsTrailingBackslashUnlessSingleCharacter) {
    struct Case {
        const char* current;
        const char* want;
    } cases[] = {
        {"C:\\", "C:"},
        {"\\", "\\"},
        {"C:\\Jobs\\Wave3", "C:\\Jobs\\Wave3"},
        {"C:\\Jobs\\Wave3\\", "C:\\Jobs\\Wave3"},
    };
    for (const Case& c : cases) {
        char out[261];
        StartupFolderFrom(c.current, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.current;
    }
}

// Only a dot in the last part of the path counts as an extension: Wave.3 keeps its dot while
// Demo.txt becomes Demo.zif. A name with its own drive ignores the start folder.
TEST(VovevPathFromCommand, JoinsStartFolderAndSetsZifExtension) {
    struct Case {
        const char* start;
        const char* name;
        const char* want;
    } cases[] = {
        {"C:\\Jobs", "Demo.zif", "C:\\Jobs\\Demo.zif"},
        {"C:\\Jobs", "Demo", "C:\\Jobs\\Demo.zif"},
        {"C:\\Jobs", "Wave.3\\Demo.txt", "C:\\Jobs\\Wave.3\\Demo.zif"},
        {"C:\\Jobs", "D:\\Other\\Demo.zif", "D:\\Other\\Demo.zif"},
    };
    for (const Case& c : cases) {
        char out[261];
        VovevPathFromCommand(c.start, c.name, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.name;
    }
}

TEST(ProgramStart, KindOutside10To32EndsAfterConfigurationError) {
    // The nearest values on either side of the accepted range.
    for (int kind : {9, 33}) {
        BoxHost host({"O"});
        // Starts at a value the call must overwrite, so the 0 below is known to come from
        // ProgramStart; its return value 1 goes with the ended start.
        int exitCode = -5;
        EXPECT_EQ(ProgramStart(GetModuleHandleA(nullptr), "Demo.zif", kind, &exitCode), 1);
        EXPECT_EQ(exitCode, 0);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0), "ZARPO fatal error");
        EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_OK | MB_ICONEXCLAMATION));
        // The record was cleared and its versions and kind stored before the refusal.
        EXPECT_STREQ(lpads->szVersion, "25.1h");
        EXPECT_EQ(lpads->nProgramKind, kind);
        EXPECT_EQ(lpads->lpclvars, nullptr);
    }
    // The refused kind 33 is still stored after the loop, so a valid one is set for the tests that
    // follow.
    SetProgramKind(31);
    lpads->nProgramKind = 31;
}

// A script compiled by the compilation phase and run by the execution phase over a data file of
// the data-entry program.
#include <gtest/gtest.h>

#include "cl/compile/compile.h"
#include "cl/compile/pp/pp.h"
#include "cl/run/idf_file.h"
#include "cl_execute_fixture.h"

// Takes one script through both phases in a single process. The kfile folder has to exist before
// COMRTI compiles into it; PPEnd and the closing of the internal files then end the compilation,
// and Execute runs what was written. The two records of the data file must show up in the listing
// and in the .idf.
TEST(ExecuteCompiled, SkeletonScriptOverLongRecords) {
    StageRun r("compiled");
    ASSERT_EQ(MakeKfileFolderCL(r.Dir().c_str()), 0);
    strcpy(r.run()->szDialect, "ZARPO CL");
    lpads->nSetfmtStartValue[27 - 1] = '!';   // CPC
    lpads->nSetfmtStartValue[40 - 1] = 10000; // EMU
    WriteFileBytes(r.Path("s.stp"), "START CONTROL,\r\n*Skeleton,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
                                    "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\nFINISH DATA,\r\n"
                                    "START TABLES,\r\nFINISH TABLES,\r\n");
    WriteFileBytes(r.Path("demo.asc"),
                   ReadFileBytes(std::string(ZARPO_SOURCE_DIR) + "/tests/keying/expected/demo.asc"));
    r.SetDataA({"demo.asc"});
    ASSERT_EQ(COMRTI(nullptr), 0);
    PPEnd(r.run());
    // The compilation leaves these files open in the same run record that Execute goes on to use.
    for (int k = 1; k <= 4; ++k)
        CloseInternalFileCL(r.run(), k);
    EXPECT_EQ(r.Execute(), 0);
    EXPECT_TRUE(r.Listed(" Data lines read 2"));
    EXPECT_TRUE(r.Listed("Write commands accepted 2"));
    const std::string idf = r.Idf();
    ASSERT_GE(idf.size(), (size_t)IDF_HEADER_SIZE);
    EXPECT_EQ(idf[100], 1);
    EXPECT_EQ(idf[112], 2);
    EXPECT_TRUE(r.Listed("Stage 2 (tables)"));
    EXPECT_TRUE(r.Listed("Passes needed 1"));
}
